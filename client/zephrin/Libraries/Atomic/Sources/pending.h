// Placeholders until their layers land; pending.cpp names the issue that deletes each.
#pragma once

#include <cstdint>

namespace Atomic {
namespace IO {
class Writer;
}
namespace Private {

uint32_t PendingWriteBigEndian(IO::Writer* writer, uint32_t kind, const void* text, uint32_t count);

}  // namespace Private
}  // namespace Atomic
