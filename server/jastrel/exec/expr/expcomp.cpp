// Value comparison: the routing of the comparison operators, the comparison
// functions by type pair, the collation tables and the engine's text matches.
#include <array>
#include <cmath>
#include <cstring>

#include "engine/rpu2/rpu.h"
#include "server/jastrel/exec/expr/expeval.h"
#include "server/jastrel/exec/expr/expfunc.h"
#include "server/jastrel/sem/tree/semtype.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/corvane/frame.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/sqlstate.h"
#include "server/jastrel/util/wdbtype.h"

namespace {

using RankTable = std::array<uint8_t, 256>;

constexpr RankTable identity_table() {
  RankTable t{};
  for (int i = 0; i < 256; ++i) t[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  return t;
}

// Letters a to z rank as their capitals.
constexpr RankTable upper_table() {
  RankTable t = identity_table();
  for (int c = 'a'; c <= 'z'; ++c) t[static_cast<size_t>(c)] = static_cast<uint8_t>(c - 0x20);
  return t;
}

// Indexed by the unsigned byte. It serves sequence 171 and is also the base of strtab4, so a
// changed entry here moves both orders.
constexpr RankTable strtab3 = {{
    0x00, 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE,
    0xCF, 0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE,
    0x01, 0x09, 0x1C, 0x32, 0x2C, 0x33, 0x31, 0x1B, 0x1F, 0x20, 0x2F, 0x34, 0x06, 0x05, 0x0E, 0x0D,
    0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x08, 0x07, 0xB8, 0xB9, 0xBA, 0x0B,
    0x29, 0x79, 0x81, 0x82, 0x84, 0x86, 0x8B, 0x8C, 0x8D, 0x8E, 0x93, 0x94, 0x95, 0x96, 0x97, 0x99,
    0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA6, 0xAB, 0xAC, 0xAD, 0xAE, 0xB0, 0x21, 0x30, 0x22, 0xB3, 0x02,
    0xB2, 0x3D, 0x46, 0x47, 0x49, 0x4B, 0x50, 0x51, 0x52, 0x53, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5E,
    0x66, 0x67, 0x68, 0x69, 0x6B, 0x6D, 0x72, 0x73, 0x74, 0x75, 0x78, 0x23, 0xBC, 0x24, 0xB5, 0xDF,
    0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF,
    0x36, 0x0A, 0x2B, 0x2D, 0x2A, 0x2E, 0xBD, 0x25, 0xB4, 0x27, 0x3E, 0x1D, 0xBB, 0x04, 0x28, 0x03,
    0xBE, 0x35, 0x3B, 0x3C, 0xB1, 0xBF, 0x26, 0x19, 0x1A, 0x3A, 0x5F, 0x1E, 0x37, 0x38, 0x39, 0x0C,
    0x7B, 0x7A, 0x7C, 0x7D, 0x7E, 0x7F, 0x80, 0x83, 0x88, 0x87, 0x89, 0x8A, 0x90, 0x8F, 0x91, 0x92,
    0x85, 0x98, 0x9B, 0x9A, 0x9C, 0x9D, 0x9E, 0xB7, 0x9F, 0xA8, 0xA7, 0xA9, 0xAA, 0xAF, 0xA5, 0x6A,
    0x40, 0x3F, 0x41, 0x42, 0x43, 0x44, 0x45, 0x48, 0x4D, 0x4C, 0x4E, 0x4F, 0x55, 0x54, 0x56, 0x57,
    0x4A, 0x5D, 0x61, 0x60, 0x62, 0x63, 0x64, 0xB6, 0x65, 0x6F, 0x6E, 0x70, 0x71, 0x76, 0x6C, 0x77,
}};

// Ranks repeat in this table, and bytes that share a rank compare as equal; the order among them
// is left open.
constexpr RankTable strtab5 = {{
    0x00, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F, 0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87,
    0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E, 0x8F, 0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97,
    0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10,
    0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16,
    0x17, 0x5A, 0x5B, 0x5C, 0x5F, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B,
    0x6C, 0x6D, 0x6E, 0x6F, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x18, 0x19, 0x1A, 0x1B, 0x1C,
    0x1D, 0x3B, 0x3C, 0x3D, 0x40, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C,
    0x4D, 0x4E, 0x4F, 0x50, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x1E, 0x1F, 0x20, 0x21, 0x98,
    0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8,
    0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8,
    0x22, 0x5A, 0x23, 0x68, 0x24, 0x68, 0x6F, 0x25, 0x26, 0x70, 0x6F, 0x71, 0x77, 0x27, 0x78, 0x77,
    0x28, 0x3B, 0x29, 0x49, 0x2A, 0x49, 0x50, 0x2B, 0x2C, 0x51, 0x50, 0x52, 0x58, 0x2D, 0x59, 0x58,
    0x6E, 0x5A, 0x5A, 0x5A, 0x5A, 0x68, 0x5E, 0x5C, 0x5D, 0x61, 0x61, 0x61, 0x61, 0x65, 0x65, 0x5F,
    0x60, 0x6A, 0x6A, 0x6B, 0x6B, 0x6B, 0x6B, 0x2E, 0x6E, 0x72, 0x72, 0x72, 0x72, 0x76, 0x71, 0x50,
    0x4F, 0x3B, 0x3B, 0x3B, 0x3B, 0x49, 0x3F, 0x3D, 0x3E, 0x42, 0x42, 0x42, 0x42, 0x46, 0x46, 0x40,
    0x41, 0x4B, 0x4B, 0x4C, 0x4C, 0x4C, 0x4C, 0x2F, 0x4F, 0x53, 0x53, 0x53, 0x53, 0x57, 0x52, 0x30,
}};

constexpr RankTable strtab6 = {{
    0x00, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F, 0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87,
    0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E, 0x8F, 0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97,
    0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10,
    0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16,
    0x17, 0x5A, 0x5B, 0x5C, 0x5F, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B,
    0x6C, 0x6D, 0x6E, 0x6F, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x18, 0x19, 0x1A, 0x1B, 0x1C,
    0x1D, 0x5A, 0x5B, 0x5C, 0x5F, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B,
    0x6C, 0x6D, 0x6E, 0x6F, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x1E, 0x1F, 0x20, 0x21, 0x98,
    0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8,
    0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8,
    0x22, 0x5A, 0x23, 0x68, 0x24, 0x68, 0x6F, 0x25, 0x26, 0x70, 0x6F, 0x71, 0x77, 0x27, 0x78, 0x77,
    0x28, 0x5A, 0x29, 0x68, 0x2A, 0x68, 0x6F, 0x2B, 0x2C, 0x70, 0x6F, 0x71, 0x77, 0x2D, 0x78, 0x77,
    0x6E, 0x5A, 0x5A, 0x5A, 0x5A, 0x68, 0x5E, 0x5C, 0x5D, 0x61, 0x61, 0x61, 0x61, 0x65, 0x65, 0x5F,
    0x60, 0x6A, 0x6A, 0x6B, 0x6B, 0x6B, 0x6B, 0x2E, 0x6E, 0x72, 0x72, 0x72, 0x72, 0x76, 0x71, 0x6F,
    0x6E, 0x5A, 0x5A, 0x5A, 0x5A, 0x68, 0x5E, 0x5C, 0x5D, 0x61, 0x61, 0x61, 0x61, 0x65, 0x65, 0x5F,
    0x60, 0x6A, 0x6A, 0x6B, 0x6B, 0x6B, 0x6B, 0x2F, 0x6E, 0x72, 0x72, 0x72, 0x72, 0x76, 0x71, 0x30,
}};

// strtab3 with every lower-case letter (Latin-1) ranked as its capital.
constexpr RankTable fold_table(const RankTable& base) {
  RankTable t = base;
  // The capital of a Latin-1 letter lies 0x20 below it. 0xF7 is the division sign and not a
  // letter, and 0xFF has no capital in Latin-1, so both keep their own rank.
  for (int c = 0; c < 256; ++c)
    if ((c >= 0x61 && c <= 0x7A) || (c >= 0xE0 && c <= 0xFE && c != 0xF7))
      t[static_cast<size_t>(c)] = base[static_cast<size_t>(c - 0x20)];
  return t;
}

constexpr RankTable kIdentity = identity_table();
constexpr RankTable strtab2 = upper_table();
constexpr RankTable strtab4 = fold_table(strtab3);
// Checked while compiling: an accented letter takes its capital's rank, and the sign in the middle
// of the letter range does not move.
static_assert(strtab4[0xE9] == strtab3[0xC9] && strtab4[0xF7] == strtab3[0xF7]);

// Tolerances by the session's precision; index 11 is 1e-12 as well.
constexpr float kLimiter[16] = {1.0f,  0.1f,  0.01f, 0.001f, 1e-4f,  1e-5f,  1e-6f,  1e-7f,
                                1e-8f, 1e-9f, 1e-10f, 1e-12f, 1e-12f, 1e-13f, 1e-14f, 0.0f};

uint32_t code_of(int64_t type) { return static_cast<uint32_t>(type); }
// Character and decimal codes carry lengths in their low bits, so two codes of one kind can
// differ. The kind alone picks the comparison, and expSetCompFunc takes the length from the rest.
uint32_t kind_of(uint32_t code) { return (code & 0xF0000000) ? code & 0xF0000000 : code; }

// Copies instead of casting the pointer, since values may lie at addresses not aligned for T, such
// as the text behind a four-byte length.
template <typename T>
T load(const void* p) {
  T v;
  memcpy(&v, p, sizeof v);
  return v;
}

// A slot begins with an eight-byte word, nonzero for null; the value starts at byte 8.
bool is_null(const char* slot) { return load<int64_t>(slot) != 0; }

// Gives exactly -1, 0 or 1. expFldComp tests for those very numbers, and 2 is reserved for a null
// operand, so a plain difference would not do.
template <typename T>
int order(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// The shared rule of texts and bytes: ranks over the common part, then the
// lengths without the blanks that follow it.
template <bool Ranked>
int compare_bytes(const uint8_t* a, int64_t la, const uint8_t* b, int64_t lb, const uint8_t* rank) {
  const int64_t common = la < lb ? la : lb;
  for (int64_t i = 0; i < common; ++i) {
    // Bytes with equal ranks count as the same and the scan goes on, which is how a folding table
    // makes "Ab" equal to "aB".
    const uint8_t x = Ranked ? rank[a[i]] : a[i];
    const uint8_t y = Ranked ? rank[b[i]] : b[i];
    if (x != y) return x > y ? 1 : -1;
  }
  // "ab" and "ab" with two trailing blanks are equal: the longer length drops from 4 to 2. For "ab
  // c" against "ab" one blank is taken off, 3 remains against 2, and the longer text is greater.
  // The blanks are tested as raw bytes, not by rank.
  int64_t ra = la, rb = lb;
  for (int64_t i = common; i < la && a[i] == ' '; ++i) --ra;
  for (int64_t i = common; i < lb && b[i] == ' '; ++i) --rb;
  return order(ra, rb);
}

const uint8_t* first(const expCompare* c) { return static_cast<const uint8_t*>(c->pvData1); }
const uint8_t* second(const expCompare* c) { return static_cast<const uint8_t*>(c->pvData2); }

// A varying value: its 32-bit length, then the bytes.
void unprefix(const void** data, int64_t* len) {
  // Rewrites the pointer and length in place, so a comparison of varying values may run once per
  // expSetCompFunc; a second run on the same record would take text for a length. A negative
  // length counts as empty.
  const int32_t n = load<int32_t>(*data);
  *len = n < 0 ? 0 : n;
  *data = static_cast<const uint8_t*>(*data) + 4;
}

int expUnsigned(expCompare* c) { return order(load<uint64_t>(c->pvData1), load<uint64_t>(c->pvData2)); }
int expSmallInteger(expCompare* c) { return order(load<int16_t>(c->pvData1), load<int16_t>(c->pvData2)); }
int expLongInteger(expCompare* c) { return order(load<int64_t>(c->pvData1), load<int64_t>(c->pvData2)); }

// Values closer than the tolerance are equal: at precision 2 the limit is 0.01, so 1.0 equals
// 1.005 but not 1.02. This equality does not carry over from pair to pair: 1.000 matches 1.008 and
// 1.008 matches 1.016, yet 1.000 and 1.016 differ.
int expShortFloat(expCompare* c) {
  const float a = load<float>(c->pvData1), b = load<float>(c->pvData2);
  const float d = a - b;
  if (kLimiter[c->sPrec] > std::fabs(d) || a == b) return 0;
  return a < b ? -1 : 1;
}

int expDoubleFloat(expCompare* c) {
  const double a = load<double>(c->pvData1), b = load<double>(c->pvData2);
  const double d = a - b;
  // The a == b test is needed besides the tolerance. At precision 15 the limit is 0, which no
  // difference falls below, and two equal infinities have NaN as their difference.
  if (static_cast<double>(kLimiter[c->sPrec]) > std::fabs(d) || a == b) return 0;
  return a < b ? -1 : 1;
}

int expTime(expCompare* c) {
  for (int i = 0; i < 3; ++i)
    if (first(c)[i] != second(c)[i]) return first(c)[i] < second(c)[i] ? -1 : 1;
  return 0;
}

// Compared as signed 16-bit numbers in the order year, month, day. A bytewise comparison would go
// wrong on a little-endian machine, where the low byte of the year comes first.
int expDate(expCompare* c) {
  for (int i = 0; i < 3; ++i) {
    const int o = order(load<int16_t>(first(c) + 2 * i), load<int16_t>(second(c) + 2 * i));
    if (o) return o;
  }
  return 0;
}

// Year, month, day, hour, minute, second, then the fraction; byte 8 is padding.
int expTimestampCompare(const uint8_t* a, const uint8_t* b) {
  int o = order(load<int16_t>(a), load<int16_t>(b));
  // Bytes 2 to 6 are single-byte fields, taken in falling weight until one differs; the fraction
  // is read only when all of them agree.
  for (int i = 2; i < 7 && !o; ++i) o = order(a[i], b[i]);
  return o ? o : order(load<int32_t>(a + 8), load<int32_t>(b + 8));
}

int expTimestamp(expCompare* c) { return expTimestampCompare(first(c), second(c)); }

// Decimals order by their bytes, up to the terminating NUL.
int expDecimal(expCompare* c) {
  // The first differing byte decides, unsigned, within at most 28 bytes. The lengths in the record
  // play no part, so both values must already have the same form.
  for (int i = 0; i < 28; ++i) {
    const uint8_t x = first(c)[i], y = second(c)[i];
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
  return 0;
}

// Needs pbyRank, which expSetCompFunc sets for pairs of texts only. The bit-data functions compare
// raw bytes and can do without it.
int expCharacter(expCompare* c) { return compare_bytes<true>(first(c), c->lLen1, second(c), c->lLen2, c->pbyRank); }
int expBitData(expCompare* c) { return compare_bytes<false>(first(c), c->lLen1, second(c), c->lLen2, nullptr); }

// The wrappers from here on differ only in which side has a length prefix to take off and in
// whether ranks apply afterwards.
int expCharVarchar(expCompare* c) {
  unprefix(&c->pvData2, &c->lLen2);
  return expCharacter(c);
}
int expVarchar(expCompare* c) {
  unprefix(&c->pvData1, &c->lLen1);
  unprefix(&c->pvData2, &c->lLen2);
  return expCharacter(c);
}
int expVarcharChar(expCompare* c) {
  unprefix(&c->pvData1, &c->lLen1);
  return expCharacter(c);
}
int expCharVarcharBitData(expCompare* c) {
  unprefix(&c->pvData2, &c->lLen2);
  return expBitData(c);
}
int expVarcharCharBitData(expCompare* c) {
  unprefix(&c->pvData1, &c->lLen1);
  return expBitData(c);
}
int expVarcharBitData(expCompare* c) {
  unprefix(&c->pvData1, &c->lLen1);
  unprefix(&c->pvData2, &c->lLen2);
  return expBitData(c);
}

// Kept within 0 to 15 because the result indexes the 16 entries of kLimiter. Without a session it
// is 15, whose limit of 0 leaves exact equality.
int64_t session_precision(envblock* env) {
  const int64_t p = env && env->xactive ? env->xactive->precision : 15;
  return p < 0 ? 0 : p > 15 ? 15 : p;
}

// Tells expFldComp whether the left operand may need a common type. Decimals and intervals are
// recognised by kind, as their codes carry more than the type.
bool numeric_code(uint32_t code) {
  return (code > 0x1000000 && code <= 0x402FFFF) || kind_of(code) == decimalT || kind_of(code) == intervalT;
}

// The text of a character slot: behind the null word, and behind the length
// of a varying value.
const char* text_of(const char* slot, int64_t type) {
  return slot + 8 + (kind_of(code_of(type)) == varcharT || kind_of(code_of(type)) == varbinaryT ? 4 : 0);
}

constexpr uint32_t kValueArray = 257;

}  // namespace

// Types 170 to 174 name a fixed table; any other value means the current database's order. The
// caller does not own the result: it points into a static table or the database's descriptor.
const uint8_t* expRankTable(envblock* envptr, int64_t vType) {
  switch (vType) {
    case 170: return strtab2.data();
    case 171: return strtab3.data();
    case 172: return strtab4.data();
    case 173: return strtab5.data();
    case 174: return strtab6.data();
    default: {
      // Sequences 0 and 1 get the identity when the database opens; reading
      // it from the descriptor would trust a table nobody may have filled.
      const dbdesc* db = envptr && envptr->curdb >= 0 ? &x_dbdesc[envptr->curdb] : nullptr;
      return db && db->iSortSequence >= 2 ? db->abSortArray : kIdentity.data();
    }
  }
}

// Prepares the record and picks the function that compares its two values. Null words are skipped
// and not looked at, so the caller must have ruled out nulls, as expFieldCompare does.
expCompFunc expSetCompFunc(envblock* envptr, expCompare* pstCompInfo, const char* item1, const char* item2,
                           int64_t Type1, int64_t Type2, int64_t vType) {
  const uint32_t t1 = code_of(Type1), t2 = code_of(Type2);
  const uint32_t k1 = kind_of(t1), k2 = kind_of(t2);
  expCompare& c = *pstCompInfo;
  c.pvData1 = item1 + 8;
  c.pvData2 = item2 + 8;
  // The low 28 bits are the length of a fixed text or byte string. For a varying value this is
  // just a first setting, replaced by the length stored with the data when the comparison runs.
  c.lLen1 = t1 & 0x0FFFFFFF;
  c.lLen2 = t2 & 0x0FFFFFFF;
  c.sPrec = 0;
  c.pbyRank = nullptr;
  const bool same = k1 == k2;
  const auto ranked = [&](expCompFunc f) {
    // The table is looked up only on the routes that use it. A binary operand on either side leads
    // to plain byte order, whatever vType says.
    c.pbyRank = expRankTable(envptr, vType);
    return f;
  };
  switch (k1) {
    // Numbers and times compare only within their own kind; an integer against a smallint has no
    // function here. expFldComp brings mixed numbers to a common type beforehand.
    case unsignedT: if (same) return expUnsigned; break;
    case smallintT: if (same) return expSmallInteger; break;
    case integerT: if (same) return expLongInteger; break;
    case floatT:
      if (!same) break;
      c.sPrec = session_precision(envptr);
      return expShortFloat;
    case double_floatT:
      if (!same) break;
      c.sPrec = session_precision(envptr);
      return expDoubleFloat;
    case timeT: if (same) return expTime; break;
    case dateT: if (same) return expDate; break;
    case timestampT: if (same) return expTimestamp; break;
    case decimalT:
    case intervalT:
      if (!same) break;
      c.lLen1 = t1 & 0xFFFF;
      c.lLen2 = t2 & 0xFFFF;
      return expDecimal;
    case characterT:
      if (k2 == characterT) return ranked(expCharacter);
      if (k2 == varcharT) return ranked(expCharVarchar);
      if (k2 == binaryT) return expBitData;
      break;
    case binaryT:
      if (k2 == binaryT || k2 == characterT) return expBitData;
      if (k2 == varbinaryT || k2 == varcharT) return expCharVarcharBitData;
      break;
    case varcharT:
      if (k2 == varcharT) return ranked(expVarchar);
      if (k2 == characterT) return ranked(expVarcharChar);
      if (k2 == binaryT) return expVarcharCharBitData;
      break;
    case varbinaryT:
      if (k2 == varbinaryT || k2 == varcharT) return expVarcharBitData;
      if (k2 == binaryT || k2 == characterT) return expVarcharCharBitData;
      break;
    default:
      break;
  }
  // Only the plan generator could bring another pair.
  bool bKnownTypePair = false;
  XASSERT(bKnownTypePair);
  return expBitData;
}

int expFieldCompare(envblock* envptr, const char* item1, const char* item2, int64_t Type1, int64_t Type2,
                    int64_t vType) {
  // The 2 lies outside the -1, 0 and 1 of the comparison functions, so callers can tell an unknown
  // result from an ordering.
  if (is_null(item1) || is_null(item2)) return 2;
  expCompare info;
  const expCompFunc f = expSetCompFunc(envptr, &info, item1, item2, Type1, Type2, vType);
  return f(&info);
}

// Lets the engine do the match: item 1 becomes the only value of a temporary relation, item 2 is
// searched for as the pattern, and a surviving row means a match. Returns 0 for a match and 1 for
// none, the same sense as xmatch. Both texts must end in NUL, as their lengths come from strlen.
int expCorvaneCompare(envblock* envptr, const char* pcItem1, int64_t lType1, const char* pcItem2, int64_t /*lType2*/,
                      int64_t lOp) {
  int result = 1;
  alWithTempRel(
      envptr,
      [&](RID rel) {
        // The attribute gets the domain of item 1's type. The value is entered there, and the
        // search below runs over that same domain's column.
        const AID att = qep_rel_create_att(envptr, rel, utlGetDomainId(envptr, static_cast<WdbDataType>(lType1)),
                                           REL_ATT_NORMAL);
        const CID col = qep_rel_info(envptr, att, WHAT_ATT_REL_COLS);
        const DID dom = qep_rel_info(envptr, att, WHAT_ATT_REL_DOMS);
        const CID domcol = qep_rel_info(envptr, dom, WHAT_DOM_REL_COLS);
        VAL text{strlen(pcItem1), reinterpret_cast<const uint8_t*>(pcItem1)};
        const EID value = al_dom_ent1(envptr, domcol, DOM_ENT_ENTER, &text);
        al_col_assign1(envptr, col, 0, 1, value);
        CID work[3];
        for (CID& w : work) w = qep_rel_info(envptr, qep_rel_create_att(envptr, rel, 0, REL_ATT_NORMAL), WHAT_ATT_REL_COLS);
        // The search works on entities, not rows: first the entities present in the column, then
        // those among them that fit the pattern, and last the rows holding one of these.
        al_col_entities(envptr, work[0], col, 0);
        VALS pattern{};
        pattern.argc = 1;
        pattern.arytype = kValueArray;
        pattern.u.vals[0] = VAL{strlen(pcItem2), reinterpret_cast<const uint8_t*>(pcItem2)};
        al_dom_find_cc(envptr, work[1], domcol, work[0], static_cast<ARG>(lOp), &pattern);
        const CID found = qep_rel_info(envptr, qep_rel_create_att(envptr, rel, 0, REL_ATT_NORMAL), WHAT_ATT_REL_COLS);
        al_col_select(envptr, found, col, 0, work[1], COL_SELECT_IN);
        // Only whether the selection is empty matters, since the relation holds a single row.
        result = al_col_info(envptr, found, COL_INFO_TYPE) == COL_TYPE_EMPTY ? 1 : 0;
      },
      excNoHandler);
  return result;
}

// Evaluates one comparison to 1 for true, 0 for false or 2 for unknown. The meaning of lParam
// depends on the comparator: its low byte goes to xmatch for 11 and 12, it is added to the
// engine's code for 17 and 18, and it selects the rank table for the ordering ones.
int expFldComp(envblock* envptr, const char* pcItem1, int64_t comparator, const char* pcItem2, int64_t lType1,
               int64_t lType2, int64_t lParam) {
  switch (comparator) {
    // Null tests come first and look at item 1 alone; they never answer 2.
    case 1: return is_null(pcItem1) ? 1 : 0;
    case 2: return is_null(pcItem1) ? 0 : 1;
    case 11:
    case 12: {
      if (is_null(pcItem1) || is_null(pcItem2)) return 2;
      // The operands change places: xmatch takes item 2, the pattern, before item 1. 12 is the
      // negation of 11, so with r = 1 it compares false with false and yields 1.
      const int r = xmatch(envptr, text_of(pcItem2, lType2), text_of(pcItem1, lType1), lParam & 0xFF, 0);
      return (comparator == 11) == (r == 0) ? 1 : 0;
    }
    case 19:
    case 20:
      // Text indexes match whole columns only; a single value has none.
      semTypeError(envptr, SQLSTATE_NOT_SUPPORTED, -64, "text match is not supported for single values");
    case 13: case 14: case 15: case 16: case 17: case 18: {
      if (is_null(pcItem1) || is_null(pcItem2)) return 2;
      // Comparators 13 and 14 share 1296, 15 and 16 share 1297, and 17 and 18 add lParam, so 2
      // gives 1299. In each pair the odd number asks for a match and the even one for its absence.
      const int64_t code = comparator <= 14 ? 1296 : comparator <= 16 ? 1297 : 1297 + lParam;
      const int r = expCorvaneCompare(envptr, text_of(pcItem1, lType1), lType1, text_of(pcItem2, lType2), lType2, code);
      return (comparator % 2 == 1) == (r == 0) ? 1 : 0;
    }
    default:
      break;
  }
  const char* a = pcItem1;
  const char* b = pcItem2;
  int64_t ta = lType1, tb = lType2;
  // Declared outside the conversion block because a and b may point into them until
  // expFieldCompare has run.
  d_type ca, cb;
  // Texts of different lengths also have different type codes, but they skip the conversion: the
  // comparison functions handle unequal lengths themselves.
  if (ta != tb && numeric_code(code_of(ta))) {
    const int64_t common =
        semGetComparisonType(envptr, static_cast<WdbDataType>(ta), static_cast<WdbDataType>(tb));
    if (ta != common) {
      expConvertVal(envptr, a, ta, common, &ca);
      a = reinterpret_cast<const char*>(&ca);
      ta = common;
    }
    if (tb != common) {
      expConvertVal(envptr, b, tb, common, &cb);
      b = reinterpret_cast<const char*>(&cb);
      tb = common;
    }
  }
  const int o = expFieldCompare(envptr, a, b, ta, tb, lParam);
  // With a null operand 21 to 26 count as true, while 5 to 10 stay unknown: 8 and 21 both test for
  // inequality, but null against 5 gives 2 for the first and 1 for the second.
  if (o == 2) return comparator >= 21 && comparator <= 26 ? 1 : 2;
  switch (comparator) {
    case 5: case 24: return o == 0;
    case 6: case 25: return o == 1;
    case 7: case 26: return o == -1;
    case 8: case 21: return o != 0;
    case 9: case 22: return o <= 0;
    case 10: case 23: return o >= 0;
    default: {
      bool bKnownComparator = false;
      XASSERT(bKnownComparator);
      return 2;
    }
  }
}
