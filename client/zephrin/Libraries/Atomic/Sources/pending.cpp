// Placeholders, each named by the issue that deletes it.
#include "client/zephrin/Libraries/Atomic/Sources/pending.h"

#include "client/zephrin/Libraries/Atomic/Sources/AtomicException.h"

namespace Atomic::Private {

// S28d: Writer::WriteText of the big-endian kinds 18, 20 and 22 (read back
// through their readers).
uint32_t PendingWriteBigEndian(IO::Writer*, uint32_t, const void*, uint32_t) {
  throw new NotImplementedException(THROW_AT, nullptr);
}

}  // namespace Atomic::Private
