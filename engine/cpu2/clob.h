// The large-object store's compressor state and its LZW coder: the code
// stream of the Unix compress utility (9 to 16 bits, block-mode CLEAR, no
// file header). The coder and decoder work over byte sources and sinks, so
// the store decides where the stream lives (the work page, chunks, the
// value store) and tests run them without a database.
#pragma once

#include <cstdint>

#include "engine/str2/vsval.h"
#include "engine/vm/vm.h"

constexpr uint32_t kLobRawMax = 127;        // longer values are compressed
constexpr uint32_t kLzwTableSize = 69001;
constexpr uint32_t kLzwMaxCode = 65536;     // codes stay below it
constexpr uint32_t kLzwClear = 256;
constexpr uint32_t kLzwFirst = 257;

// Where the coder's bytes go and where the decoder's come from.
struct LzwIo {
  void* ctx;
  void (*write)(void* ctx, const uint8_t* bytes, uint32_t n);
  // Up to n further stream bytes into buf; 0 at the end of the stream.
  uint32_t (*read)(void* ctx, uint8_t* buf, uint32_t n);
};

// One per session (col_lgen), one object at a time.
struct LGEN {
  VID LDV;           // the store's chunk set while writing
  VID valvec;        // the object's chunk vector; 0 before the first spill
  VID segvec;        // the chunk vector being read
  uint32_t bufmax;   // reading: codes start below this bit offset
  uint32_t bufoff;   // bit offset in codebuf
  uint8_t* lobbytes;  // the work page
  uint8_t* lobputp;
  uint8_t* lobgetp;
  uint8_t* lobendp;
  VSVAL sdval;       // the value-store part still to be read
  LzwIo io;
  uint32_t nbits;    // the code width
  uint64_t out;      // stream bytes flushed so far
  uint8_t codebuf[16];
  uint32_t codetab[kLzwTableSize];
  uint32_t hashtab[kLzwTableSize];
};

// Writes code in numbits bits after the block's current offset; a full
// block of numbits bytes goes to the sink. Answers the bytes flushed.
uint32_t put_code(LGEN* lgenp, uint32_t code, uint32_t numbits);
// The next code of numbits bits, or -1 at the end of the stream.
int64_t get_code(LGEN* lgenp, uint32_t numbits);

// The stream of n > 127 bytes into lgenp->io; answers its length in bytes.
uint64_t lobs_lzw_compress(LGEN* lgenp, const uint8_t* in, uint64_t n);
// Decodes lgenp->io's stream into out, at most outlen bytes; answers the
// bytes written. *damaged is set (and a trace line written) for a code the
// stream cannot hold: above the next free code, or a first code that is no
// byte; the bytes before it stay written.
uint64_t lobs_lzw_decode(LGEN* lgenp, uint8_t* out, uint64_t outlen, bool* damaged);

// ---- the store ----
// A damaged stored object: its stream decodes to fewer bytes than its
// length, or its stored bytes disagree with the length map.
constexpr int64_t LOBS_DAMAGED = -826;
constexpr int64_t LOB_NOTINDOM = -801;

// Appends the non-null values of valary as objects numbered on from the
// store's count; answers the nulls, which get no number.
uint64_t lobs_load(CVID LRV, const VAL* valary, uint32_t cnt);
// Object bid into bufp, at most flen bytes, a NUL after it whenever fewer
// than flen were written: a raw object's stored length, a compressed one's
// bytes written, or LOBS_DAMAGED (traced).
int64_t lobs_get1(CVID LRV, ELT bid, char* bufp, uint64_t flen);
// Deletes the objects of B_s (bids); the others are numbered 1, 2, ...
// in their order again.
void lobs_delete(CVID LRV, CVID B_s);
// The stream of object bid decoded into outbuf, at most outlen bytes:
// its chunks in place, then its value-store bytes (open contexts).
uint64_t lobs_lzw_decompress(CVID LSV, CVID LDV, CCTX ctxLOV, CCTX ctxSDV, ELT bid, uint8_t* outbuf,
                             uint64_t outlen, bool* damaged);
// A batch of documents into a text domain open with mask 0x7F: stored,
// parsed (names from vals->coldom when given), their words added to the
// domain's dictionary (its base) and indexed; the entities appended to the
// empty map toks. The count of nulls, or -101 without a dictionary.
struct CSTATS;
struct VALS;
int64_t txt_load(uint32_t dbcnum, CVID toks, CSTATS* dom, const VALS* vals);
