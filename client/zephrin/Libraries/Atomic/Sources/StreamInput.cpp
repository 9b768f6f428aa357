// The base behaviour of InputStream.
#include "client/zephrin/Libraries/Atomic/Sources/AtomicException.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicStreams.h"

namespace Atomic::IO {

uint32_t InputStream::Skip(uint32_t count) {
  uint8_t scratch[64];
  uint32_t skipped = 0;
  while (count > 0) {
    uint32_t got = Read(scratch, count < 64 ? count : 64);
    if (got == 0) break;
    skipped += got;
    count -= got;
  }
  return skipped;
}

void InputStream::Reset() { throw new NotImplementedException(THROW_AT, nullptr); }

}  // namespace Atomic::IO
