// The LZW coder of large objects: compress(1)'s code stream, block by
// block, over the session's LGEN tables.
#include <cstring>

#include "engine/cpu2/ckern.h"
#include "engine/cpu2/clob.h"
#include "engine/cpu2/cpuint.h"

namespace {

// Cannot equal a real key: the byte sits in bits 16 to 23, so keys stay below 2 to the 24th.
constexpr uint32_t kEmpty = 0xFFFFFFFFu;
constexpr uint32_t kCheckGap = 10000;
constexpr uint32_t kInitBits = 9;
constexpr uint32_t kMaxBits = 16;
constexpr uint32_t kSuffixBytes = 65536;

// The highest code that fits the width, 511 for 9 bits. At 16 bits it is 65536 instead, which the
// next free code cannot exceed, so the width stops growing there.
uint32_t MaxCode(uint32_t bits) { return bits >= kMaxBits ? kLzwMaxCode : (1u << bits) - 1; }

// Table size and hash shift by input length. Each size exceeds the number of pairs its inputs can
// enter (at most 4094 for 4095 bytes, and 65279 once codes run out), so a probe always meets an
// empty slot and ends.
struct HashClass {
  uint64_t upTo;
  uint32_t size;
  uint32_t shift;
};
constexpr HashClass kClasses[] = {{4095, 5003, 4},   {8191, 9001, 5},   {16383, 18013, 6},
                                  {32767, 35023, 7}, {46999, 50021, 7}, {~0ull, 69001, 8}};

// Flushes the block's bytes (whole, or only those its codes need).
uint32_t FlushBlock(LGEN* g, uint32_t bytes) {
  // The block is zeroed even when no byte is written, because put_code ORs into its first byte.
  if (bytes) g->io.write(g->io.ctx, g->codebuf, bytes);
  g->out += bytes;
  g->bufoff = 0;
  memset(g->codebuf, 0, sizeof g->codebuf);
  return bytes;
}

}  // namespace

uint32_t lob_lgen_size() { return sizeof(LGEN); }

// At 9 bits the second code starts at offset 9: byte 1, shift 1. It is ORed into byte 1 and its
// upper bits go to byte 2. Eight codes of numbits bits fill exactly numbits bytes, which is when
// the block is flushed.
uint32_t put_code(LGEN* g, uint32_t code, uint32_t numbits) {
  uint32_t off = g->bufoff;
  // Least significant bit first, upwards from the offset; the bits below it
  // in the first byte stay (the block starts zeroed).
  uint8_t* p = g->codebuf + (off >> 3);
  uint32_t shift = off & 7;
  uint32_t v = (code & ((1u << numbits) - 1)) << shift;
  p[0] = static_cast<uint8_t>(p[0] | v);
  p[1] = static_cast<uint8_t>(v >> 8);
  if (shift + numbits > 16) p[2] = static_cast<uint8_t>(v >> 16);
  g->bufoff = off + numbits;
  return g->bufoff == 8 * numbits ? FlushBlock(g, numbits) : 0;
}

// ent is the code of the longest string matched so far. A known pair of ent and next byte extends
// it; an unknown one emits ent, enters the pair and starts again from that byte. The input needs
// at least one byte, as in[0] is read unconditionally.
uint64_t lobs_lzw_compress(LGEN* g, const uint8_t* in, uint64_t n) {
  uint32_t hsize = 0, shift = 0;
  for (const HashClass& c : kClasses)
    if (n <= c.upTo) {
      hsize = c.size;
      shift = c.shift;
      break;
    }
  auto clear = [&] {
    for (uint32_t i = 0; i < hsize; ++i) g->hashtab[i] = kEmpty;
  };
  clear();
  g->bufoff = 0;
  g->out = 0;
  memset(g->codebuf, 0, sizeof g->codebuf);
  uint32_t ent = in[0], freeEnt = kLzwFirst, w = kInitBits, maxcode = MaxCode(w);
  uint32_t ratio = 0;
  uint64_t checkpoint = kCheckGap;
  // Whenever the width changes the block ends: the reader learns the new
  // width only after the codes of the old one.
  auto widen = [&](uint32_t newWidth) {
    if (g->bufoff) FlushBlock(g, w);
    w = newWidth;
    maxcode = MaxCode(w);
  };
  for (uint64_t k = 1; k < n; ++k) {
    uint32_t c = in[k];
    uint64_t consumed = k + 1;
    // ent stays below 65536, so byte and code do not overlap and the key identifies the pair
    // exactly.
    uint32_t fcode = (c << 16) + ent;
    // The index folded into the emptied part of the table, so a probe meets
    // only pairs entered since the last clear.
    uint32_t i = (c << shift) ^ ent;
    if (i >= hsize) i %= hsize;
    if (g->hashtab[i] == fcode) {
      ent = g->codetab[i];
      continue;
    }
    if (g->hashtab[i] != kEmpty) {
      // The probe step is fixed by the first slot, moving down and wrapping round. In a table of
      // 5003, slot 5000 steps by 3 to 4997, while slot 100 steps by 4903 and wraps to 200.
      uint32_t disp = i == 0 ? 1 : hsize - i;
      bool found = false;
      do {
        i = i >= disp ? i - disp : i + hsize - disp;
        if (g->hashtab[i] == fcode) {
          found = true;
          break;
        }
      } while (g->hashtab[i] != kEmpty);
      if (found) {
        ent = g->codetab[i];
        continue;
      }
    }
    put_code(g, ent, w);
    ent = c;
    if (freeEnt < kLzwMaxCode) {
      // i is the empty slot where the search ended, so the new pair goes where a later lookup will
      // find it.
      g->codetab[i] = freeEnt;
      g->hashtab[i] = fcode;
      // Code 512 is entered after the 256th code, so the 257th is the first of 10 bits. The
      // decoder's next free code reaches 512 after the same 256 codes, and it widens at the same
      // place.
      if (freeEnt > maxcode) widen(w + 1);
      ++freeEnt;
    } else if (consumed >= checkpoint) {
      checkpoint = consumed + kCheckGap;
      uint64_t rat;
      if (consumed <= 16777215)
        rat = g->out ? consumed * 256 / g->out : 0xFFFFFFFFu;
      else
        rat = static_cast<uint32_t>(g->out / 256) == 0 ? 0xFFFFFFFFu : consumed / (g->out / 256);
      uint32_t r = static_cast<uint32_t>(rat);
      // Only with a full table, and at least 10000 input bytes apart, is the ratio (256 times
      // input over output) tested: 100000 bytes in and 40000 out give 640. While it improves, the
      // table is kept; otherwise CLEAR starts a new one.
      if (r > ratio) {
        ratio = r;
      } else {
        put_code(g, kLzwClear, w);
        // The whole block goes out, filler included, since the decoder skips to the next block
        // after CLEAR.
        if (g->bufoff) FlushBlock(g, w);
        clear();
        freeEnt = kLzwFirst;
        w = kInitBits;
        maxcode = MaxCode(w);
        ratio = 0;
      }
    }
  }
  put_code(g, ent, w);
  // Only the bytes holding codes are written: three 9-bit codes are 27 bits, hence 4 bytes. If
  // put_code has just flushed, this is 0 bytes.
  FlushBlock(g, (g->bufoff + 7) / 8);
  return g->out;
}

// ---------------------------------------------------------------- decoding

namespace {

// Reads the next block of width bytes; false at the end of the stream.
bool NextBlock(LGEN* g, uint32_t width) {
  uint32_t got = 0;
  // The source may deliver less than asked at a piece's end, so blocks can span chunks; only a 0
  // ends the stream.
  while (got < width) {
    uint32_t r = g->io.read(g->io.ctx, g->codebuf + got, width - got);
    if (r == 0) break;
    got += r;
  }
  g->bufoff = 0;
  // One byte cannot hold a code of 9 bits or more.
  if (got < 2) {
    g->bufmax = 0;
    return false;
  }
  memset(g->codebuf + got, 0, sizeof g->codebuf - got);
  // The limit below which a whole code still fits. Four bytes at width 9 give 24, so codes start
  // at 0, 9 and 18, but not at 27. With at least 2 bytes and at most 16 bits it is 1 or more and
  // cannot wrap.
  g->bufmax = 8 * got - (width - 1);
  return true;
}

}  // namespace

int64_t get_code(LGEN* g, uint32_t numbits) {
  if (g->bufoff >= g->bufmax && !NextBlock(g, numbits)) return -1;
  uint32_t off = g->bufoff;
  const uint8_t* p = g->codebuf + (off >> 3);
  uint32_t shift = off & 7;
  uint32_t v = p[0] | static_cast<uint32_t>(p[1]) << 8;
  if (shift + numbits > 16) v |= static_cast<uint32_t>(p[2]) << 16;
  g->bufoff = off + numbits;
  return (v >> shift) & ((1u << numbits) - 1);
}

uint64_t lobs_lzw_decode(LGEN* g, uint8_t* out, uint64_t outlen, bool* damaged) {
  *damaged = false;
  // The coder's tables are reused: codetab for prefixes, the first 65536 bytes of hashtab for
  // suffixes, and the rest as the stack. One LGEN therefore cannot compress and decode at the same
  // time.
  uint32_t* prefix = g->codetab;
  auto* suffix = reinterpret_cast<uint8_t*>(g->hashtab);
  uint8_t* stack = suffix + kSuffixBytes;
  uint8_t* stackEnd = reinterpret_cast<uint8_t*>(g->hashtab) + sizeof g->hashtab;
  for (uint32_t b = 0; b < 256; ++b) {
    prefix[b] = 0;
    suffix[b] = static_cast<uint8_t>(b);
  }
  g->bufoff = g->bufmax = 0;
  uint32_t w = kInitBits, maxcode = MaxCode(w), freeEnt = kLzwFirst;
  uint64_t written = 0;
  if (outlen == 0) return 0;
  auto fail = [&](uint32_t code) {
    *damaged = true;
    COL_TRACE(1, "lobs_lzw_decompress(): damaged stream: code %u with %u codes entered, %lu bytes written\n",
              code, freeEnt, static_cast<unsigned long>(written));
    return written;
  };
  int64_t first = get_code(g, w);
  if (first < 0) return 0;
  if (first > 255) return fail(static_cast<uint32_t>(first));
  uint32_t oldcode = static_cast<uint32_t>(first), finchar = oldcode;
  out[written++] = static_cast<uint8_t>(finchar);
  while (written < outlen) {
    // A new width starts a new block.
    if (freeEnt > maxcode) {
      ++w;
      maxcode = MaxCode(w);
      // Marks the block as used up, so that get_code fetches the next one at the new width.
      g->bufoff = g->bufmax;
    }
    int64_t next = get_code(g, w);
    if (next < 0) break;
    uint32_t code = static_cast<uint32_t>(next);
    if (code == kLzwClear) {
      for (uint32_t b = 0; b < 256; ++b) prefix[b] = 0;
      // One below the usual start: the code after CLEAR has no predecessor, and its entry lands
      // unused in slot 256. The next real entry is then 257, as in the coder.
      freeEnt = kLzwFirst - 1;
      w = kInitBits;
      maxcode = MaxCode(w);
      g->bufoff = g->bufmax;  // the rest of the block is filler
      next = get_code(g, w);
      if (next < 0) break;
      code = static_cast<uint32_t>(next);
    }
    uint32_t incode = code;
    uint8_t* sp = stack;
    if (code > freeEnt || (code == freeEnt && freeEnt == kLzwFirst - 1)) return fail(code);
    // The code is the entry about to be made: the previous string plus its own first byte. For
    // "aaa" the codes are 97 and 257; 257 is not yet entered, so the walk goes through 97 and
    // yields "aa".
    if (code == freeEnt) {
      *sp++ = static_cast<uint8_t>(finchar);
      code = oldcode;
    }
    // The string comes out last byte first, hence the stack. Prefixes are smaller than the codes
    // they belong to, so the walk reaches a plain byte.
    while (code > 255) {
      if (sp >= stackEnd - 1) return fail(incode);
      *sp++ = suffix[code];
      code = prefix[code];
    }
    finchar = suffix[code];
    *sp++ = static_cast<uint8_t>(finchar);
    while (sp > stack && written < outlen) out[written++] = *--sp;
    // Enters the previous string extended by this one's first byte, one code later than the coder
    // did. A full table stays as it is until CLEAR.
    if (freeEnt < kLzwMaxCode) {
      prefix[freeEnt] = oldcode;
      suffix[freeEnt] = static_cast<uint8_t>(finchar);
      ++freeEnt;
    }
    oldcode = incode;
  }
  return written;
}
