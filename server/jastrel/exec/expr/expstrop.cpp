// String operators of expCal's table. Each result is written NUL-terminated
// into the node's result buffer (thread memory at the row's word; the call
// heap when folding) and typed as a text of its length, so that string
// functions nest.
#include <atomic>
#include <cstdio>
#include <cstring>

#include "server/jastrel/exec/expr/expcipher.h"
#include "server/jastrel/exec/expr/expconv.h"
#include "server/jastrel/exec/expr/expfunc.h"
#include "server/jastrel/exec/expr/expint.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/wdbtype.h"
#include "server/lib/wdbu/xdate.h"
#include "server/lib/wdbu/xpicture.h"

namespace expint {

namespace {

// Limits the length of a padded text, and with it the two stack copies in pad_from_copies.
constexpr int64_t kMaxPad = 4056;
// Applies to the start position and to the length of MID alike.
constexpr int64_t kMaxMid = 32766;
constexpr size_t kKeyBytes = 32;

bool failed(envblock* env, MSTAT st) { return expChkRc(env, st) != 0; }

// Lengths, positions and character codes are returned as working decimals, not as integers, so all
// functions that count end here.
void set_count(envblock* env, Expr_t* ret, int64_t x) {
  failed(env, slb2ctml(ret->uValue.dec, x));
  ret->sType = EXP_WORK_DECIMAL;
}

std::atomic<void (*)(const uint8_t*, size_t)> key_wiped_hook{nullptr};

// The column key for one evaluation: wiped on every way out, errors included.
struct ColumnKey {
  uint8_t key[kKeyBytes];
  // The key starts out as zeros, so the object never holds leftover stack bytes if fetching the
  // key fails.
  ColumnKey() { explicit_bzero(key, sizeof key); }
  ~ColumnKey() {
    // A plain memset on storage about to die may be optimised away; explicit_bzero may not.
    explicit_bzero(key, sizeof key);
    // Runs after the wipe, so the hook is handed the cleared bytes, and while the object's storage
    // still exists.
    if (auto hook = key_wiped_hook.load()) hook(key, sizeof key);
  }
  ColumnKey(const ColumnKey&) = delete;
  ColumnKey& operator=(const ColumnKey&) = delete;
};

// The installed column keys and cipher.
const qepCipherServices& ciphers(envblock* env) {
  const qepCipherServices* c = qepCipher();
  // The dereference that follows relies on excRaiseError not returning.
  if (!c) excRaiseError(env, -1, "qepCipherServices not set up");
  return *c;
}

}  // namespace

void expSetKeyWipedHook(void (*hook)(const uint8_t* key, size_t n)) { key_wiped_hook.store(hook); }

// Reports the length carried by the working value without looking at the bytes, so a NUL inside
// the text does not shorten it.
void str_length(envblock* env, const char* /*node*/, const Expr_t* v, Expr_t* ret, void* /*thread*/,
                int64_t /*arg*/) {
  if (!character_class(code_of(v[0].sType))) {
    env->error = EXP_NOT_EVALUATED;
    return;
  }
  set_count(env, ret, v[0].sLength);
}

void str_index(envblock* env, const char* /*node*/, const Expr_t* v, Expr_t* ret, void* /*thread*/,
               int64_t /*arg*/) {
  const char *s = nullptr, *t = nullptr;
  int64_t ns = 0, nt = 0;
  if (!text_of(env, v[0], &s, &ns) || !text_of(env, v[1], &t, &nt)) return;
  const void* at = memmem(s, static_cast<size_t>(ns), t, static_cast<size_t>(nt));
  // Positions count from 1, and 0 means not found: "cd" in "abcd" gives 3. An empty search text is
  // found at 1, since memmem then returns the start.
  set_count(env, ret, at ? static_cast<const char*>(at) - s + 1 : 0);
}

// The first character of operand 1 that occurs (FINDANY) or does not occur
// (FINDNOTIN, notIn set) in operand 2.
void str_find(envblock* env, const char* /*node*/, const Expr_t* v, Expr_t* ret, void* /*thread*/, int64_t notIn) {
  const char *s = nullptr, *set = nullptr;
  int64_t ns = 0, nset = 0;
  if (!text_of(env, v[0], &s, &ns) || !text_of(env, v[1], &set, &nset)) return;
  // One flag per byte value, so the operands are each passed over once whatever their lengths.
  bool member[256] = {};
  for (int64_t i = 0; i < nset; ++i) member[static_cast<unsigned char>(set[i])] = true;
  int64_t at = 0;
  // Stops at the first match because at becomes non-zero. With "aab" and the set "a", FINDANY
  // gives 1 and FINDNOTIN gives 3. The casts keep bytes above 127 from becoming negative indexes.
  for (int64_t i = 0; i < ns && !at; ++i)
    if (member[static_cast<unsigned char>(s[i])] != (notIn != 0)) at = i + 1;
  set_count(env, ret, at);
}

void str_ascii(envblock* env, const char* /*node*/, const Expr_t* v, Expr_t* ret, void* /*thread*/,
               int64_t /*arg*/) {
  const char* s = nullptr;
  int64_t n = 0;
  if (!text_of(env, v[0], &s, &n)) return;
  // The byte is taken as unsigned, so 0xE9 gives 233 and not a negative number. An empty text
  // gives 0.
  set_count(env, ret, n ? static_cast<unsigned char>(s[0]) : 0);
}

void str_chr(envblock* env, const char* node, const Expr_t* v, Expr_t* ret, void* thread, int64_t /*arg*/) {
  int32_t code = 0;
  if (!work_int32(env, v[0], &code)) return;
  // Checked before the cast to char, which would otherwise wrap: 321 would quietly become 65.
  if (code < 0 || code > 255) {
    env->error = 4;
    return;
  }
  char* out = result_buffer(env, node, 2, thread, 2);
  out[0] = static_cast<char>(code);
  out[1] = 0;
  // The length is given as 1 and not measured, so code 0 also yields a text of one character.
  set_text(ret, out, 1);
}

// UPPER (576) and LOWER (577): one engine call per value on one constant source.
void str_case(envblock* env, const char* node, const Expr_t* v, Expr_t* ret, void* thread, int64_t operation) {
  const char* s = nullptr;
  int64_t n = 0;
  if (!text_of(env, v[0], &s, &n)) return;
  // Sized by the value's full length, not by n, because the engine call below works on all sLength
  // bytes.
  char* out = result_buffer(env, node, 2, thread, v[0].sLength + 1);
  CEX cex{};
  cex.param1 = static_cast<uint32_t>(v[0].sLength);
  cex.src1.col = 0;
  cex.src1.dom = utlQlType2N(static_cast<WdbDataType>(characterT | v[0].sLength));
  cex.src1.val = VAL{static_cast<uint64_t>(v[0].sLength), reinterpret_cast<const uint8_t*>(s)};
  // VAL holds a pointer to const, yet this one describes the output: al_col_expr writes the
  // converted text through it.
  VAL result{static_cast<uint64_t>(v[0].sLength + 1), reinterpret_cast<const uint8_t*>(out)};
  al_col_expr(env, 0, 0, &cex, &result, static_cast<ARG>(operation));
  out[v[0].sLength] = 0;
  set_text(ret, out, v[0].sLength);
}

void str_initcap(envblock* env, const char* node, const Expr_t* v, Expr_t* ret, void* thread, int64_t /*arg*/) {
  const char* s = nullptr;
  int64_t n = 0;
  if (!text_of(env, v[0], &s, &n)) return;
  char* out = result_buffer(env, node, 2, thread, v[0].sLength + 1);
  // The operand can already lie in the result buffer when string functions are nested, so the
  // ranges may overlap.
  memmove(out, s, static_cast<size_t>(n));
  // Must come before XengInitCap, which gets no length and has only this NUL to find the end.
  out[n] = 0;
  XengInitCap(out, out);  // in place: each byte is read before it is written
  set_text(ret, out, v[0].sLength < n ? v[0].sLength : n);
}

// Shows the bytes of a value as two hex digits each. A text gives its own characters, so "A"
// becomes "41"; any other value is first brought to the type in the node and then dumped in memory
// order.
void str_hex(envblock* env, const char* node, const Expr_t* v, Expr_t* ret, void* thread, int64_t /*arg*/) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const int64_t type = code_of(word(node, 3));
  const uint8_t* bytes = nullptr;
  int64_t n = 0;
  d_type r;
  memset(&r, 0, sizeof r);
  if (character_class(code_of(v[0].sType))) {
    bytes = reinterpret_cast<const uint8_t*>(v[0].uValue.p);
    n = v[0].sLength;
  } else {
    expRecover(env, type, &r, &v[0]);
    if (env->error) return;
    bytes = reinterpret_cast<const uint8_t*>(&r.uVal);
    n = word(node, 4);
    // A length word outside the value union is cut to the union's size, so the loop stays within
    // r.
    if (n < 0 || n > static_cast<int64_t>(sizeof r.uVal)) n = sizeof r.uVal;
  }
  char* out = result_buffer(env, node, 2, thread, 2 * n + 1);
  for (int64_t i = 0; i < n; ++i) {
    // High four bits first, then the low four, so byte 0x4F is written as "4F".
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 0xF];
  }
  out[2 * n] = 0;
  set_text(ret, out, 2 * n);
}

void str_encrypt(envblock* env, const char* node, const Expr_t* v, Expr_t* ret, void* thread, int64_t /*arg*/) {
  const char* s = nullptr;
  int64_t n = 0;
  if (!text_of(env, v[0], &s, &n)) return;
  // The length depends on the operand's declared length alone, not on its content. For 10: 10 + 35
  // = 45, rounded down to 32, plus 2 is 34, doubled 68. For 29 it is already 132.
  const int64_t length = 2 * (((v[0].sLength + 35) & ~int64_t{31}) + 2);
  ColumnKey k;
  // The key is fetched into an object that clears itself, so no return below needs to wipe it.
  ciphers(env).GetEncryptKey(env, k.key);
  char* out = result_buffer(env, node, 2, thread, length + 1);
  ciphers(env).DataEncrypt(env, k.key, s, n, out, length + 1);
  // Fixes the end at the computed length, whatever the cipher wrote after it.
  out[length] = 0;
  set_text(ret, out, length);
}

void str_decrypt(envblock* env, const char* node, const Expr_t* v, Expr_t* ret, void* thread, int64_t /*arg*/) {
  const char* s = nullptr;
  int64_t n = 0;
  if (!text_of(env, v[0], &s, &n)) return;
  const int64_t L = v[0].sLength;
  // The most characters an encrypted text of length L can hold, going back from the formula in
  // str_encrypt: L = 68 gives 64 / 2 - 4 = 28, and 28 is the longest text that encrypts to 68.
  const int64_t bound = L <= 12 ? 1 : (L - 4) / 2 - 4;
  ColumnKey k;
  ciphers(env).GetDecryptKey(env, k.key);
  char* out = result_buffer(env, node, 2, thread, bound + 1);
  // Cleared first: the length is the plain text's own, and a cipher that
  // writes no terminator brings no earlier value back.
  memset(out, 0, static_cast<size_t>(bound + 1));
  int64_t isNull = 0;
  ciphers(env).DataDecrypt(env, k.key, s, n, out, bound + 1, &isNull);
  // The cipher can report a null, which is then passed on as the result and the buffer is ignored.
  if (isNull) {
    ret->lIsNull = 1;
    return;
  }
  // Together with the clearing above this makes strnlen stop within the buffer even if the plain
  // text fills it.
  out[bound] = 0;
  set_text(ret, out, static_cast<int64_t>(strnlen(out, static_cast<size_t>(bound))));
}

// TRIM (ends 3), LEADTRIM (1), TRAILTRIM (2) of the one character of operand 2.
void str_trim(envblock* env, const char* node, const Expr_t* v, Expr_t* ret, void* thread, int64_t ends) {
  const char* s = nullptr;
  int64_t n = 0;
  if (!text_of(env, v[0], &s, &n)) return;
  // The trim operand is its one byte: its text's length is never needed.
  if (!character_class(code_of(v[1].sType))) {
    env->error = EXP_NOT_EVALUATED;
    return;
  }
  // Trimming by more than one character, or by none, is refused with error 4.
  if (v[1].sLength != 1) {
    env->error = 4;
    return;
  }
  const char c = v[1].uValue.p[0];
  // The result is s[from, to). Bit 1 of ends moves from and bit 2 moves to: "xxabx" trimmed of x
  // at both ends leaves from 2, to 4 and the text "ab".
  int64_t from = 0, to = n;
  if (ends & 1)
    while (from < to && s[from] == c) ++from;
  if (ends & 2)
    while (to > from && s[to - 1] == c) --to;
  // Allocated after trimming, when the final length is known. A text made up of trim characters
  // alone gives length 0 and just the NUL.
  char* out = result_buffer(env, node, 3, thread, to - from + 1);
  memmove(out, s + from, static_cast<size_t>(to - from));
  out[to - from] = 0;
  set_text(ret, out, to - from);
}

namespace {

// A text inside the result buffer is copied out first (out of line: the
// copies' stack stays out of the common path's frame).
[[gnu::noinline]] void pad_from_copies(char* out, const char* s, int64_t ns, int64_t n, const char* pad, int64_t kp,
                                       int64_t op) {
  // Large enough because str_pad has limited n to kMaxPad and passes at most n characters of
  // either text.
  char in[kMaxPad + 1], fill[kMaxPad + 1];
  memcpy(in, s, static_cast<size_t>(ns));
  memcpy(fill, pad, static_cast<size_t>(kp));
  XengPadText(out, in, ns, n, fill, kp, op);
}

}  // namespace

// Pads or cuts the input to exactly n characters. The input and the pad text may both be results
// of nested functions, so it first finds out whether either lies in the output buffer.
void str_pad(envblock* env, const char* node, const Expr_t* v, Expr_t* ret, void* thread, int64_t op) {
  const char *s = nullptr, *pad = nullptr;
  int64_t ns = 0, npad = 0;
  int32_t n = 0;
  if (!character_class(code_of(v[0].sType))) {
    env->error = EXP_NOT_EVALUATED;
    return;
  }
  if (!work_int32(env, v[1], &n) || !text_of(env, v[2], &pad, &npad)) return;
  // Tested before n is used as a scan limit and a buffer size; it also keeps the stack copies
  // within bounds.
  if (n <= 0 || n > kMaxPad) {
    env->error = 4;
    return;
  }
  // An empty pad text could never fill the missing characters.
  if (npad == 0) {
    env->error = 86;
    return;
  }
  // Only n characters of each text matter: the input's NUL is looked for
  // in its first n bytes.
  text_of(env, v[0], &s, &ns, n);
  const int64_t kp = npad < n ? npad : n;
  char* out = result_buffer(env, node, 6, thread, n + 1);
  // True if the k bytes at p share none with the n + 1 bytes of the output, its NUL included.
  // Compared as integers, because ordering pointers into unrelated objects has no defined result.
  const auto apart = [&](const char* p, int64_t k) {
    const auto a = reinterpret_cast<uintptr_t>(p), o = reinterpret_cast<uintptr_t>(out);
    return a + static_cast<uintptr_t>(k) <= o || a >= o + static_cast<uintptr_t>(n) + 1;
  };
  // The usual case writes directly; the copies are paid for only when an input would be
  // overwritten while it is still being read.
  if (apart(s, ns) && apart(pad, kp))
    XengPadText(out, s, ns, n, pad, kp, op);
  else
    pad_from_copies(out, s, ns, n, pad, kp, op);
  set_text(ret, out, n);
}

// MID (threeOperands 0, to the end) and MID3.
void str_mid(envblock* env, const char* node, const Expr_t* v, Expr_t* ret, void* thread, int64_t threeOperands) {
  int32_t start32 = 0, len32 = -1;
  if (!character_class(code_of(v[0].sType))) {
    env->error = EXP_NOT_EVALUATED;
    return;
  }
  if (!work_int32(env, v[1], &start32)) return;
  // Only the upper end is checked. Zero and negative starts are allowed and handled below.
  if (start32 > kMaxMid) {
    env->error = 4;
    return;
  }
  // From here on start counts from 0, and a len of -1 stands for up to the end.
  int64_t start = static_cast<int64_t>(start32) - 1, len = -1;
  if (threeOperands) {
    if (!work_int32(env, v[2], &len32)) return;
    if (len32 < 0 || len32 > kMaxMid) {
      env->error = 4;
      return;
    }
    len = len32;
  }
  // A start before the text uses up part of the length: start -1 with length 5 becomes -2 here,
  // and 3 characters from the first one remain. If nothing remains, start stays negative and the
  // result is empty.
  if (start < 0) {
    if (len < 0) {
      start = 0;
    } else if (start + len > 0) {
      len = start + len;
      start = 0;
    }
  }
  // The text ends at its first NUL: it is looked for only up to the last
  // byte the result may take.
  const int64_t size = v[0].sLength;
  int64_t k = 0;
  const char* s = v[0].uValue.p;
  if (start >= 0 && start < size) {
    int64_t ns = 0;
    // For start 3 and length 2 in "abcdef", start is 2 and the scan covers 4 bytes, which gives ns
    // = 4 and "cd". The test against size - start keeps the limit within the text.
    text_of(env, v[0], &s, &ns, len < 0 || len > size - start ? size : start + len);
    // If the text ends before the start position, k stays 0 and an empty text is returned.
    if (start < ns) k = ns - start;
  }
  char* out = result_buffer(env, node, 4, thread, k + 1);
  if (k) memmove(out, s + start, static_cast<size_t>(k));
  out[k] = 0;
  set_text(ret, out, k);
}

// The repeat count is a constant in the node, not an evaluated operand; a negative one is error 4
// and 0 gives an empty text.
void str_replicate(envblock* env, const char* node, const Expr_t* v, Expr_t* ret, void* thread, int64_t /*arg*/) {
  const char* s = nullptr;
  int64_t n = 0;
  if (!text_of(env, v[0], &s, &n)) return;
  const int64_t count = word(node, 4);
  if (count < 0) {
    env->error = 4;
    return;
  }
  char* out = result_buffer(env, node, 3, thread, count * n + 1);
  // Copy i goes to i * n: "ab" three times fills offsets 0, 2 and 4, and the NUL lands on 6.
  for (int64_t i = 0; i < count; ++i) memcpy(out + i * n, s, static_cast<size_t>(n));
  out[count * n] = 0;
  set_text(ret, out, count * n);
}

// Writes the digits of a number without sign or point, filled with zeros to the width of its type.
// A decimal of precision 7 and scale 2 holding 12.50 gives "0001250".
void str_digits(envblock* env, const char* node, const Expr_t* v, Expr_t* ret, void* thread, int64_t /*arg*/) {
  const uint32_t type = code_of(word(node, 2));
  int w = 0, f = 0;
  switch (kind_of(type)) {
    case decimalT:
    case intervalT:
      w = static_cast<int>(WdbTypePrecision(type)), f = static_cast<int>(WdbTypeScale(type));
      break;
    case unsignedT: w = 19; break;
    case integerT: w = 10; break;
    case smallintT: w = 5; break;
    default:
      env->error = 4;
      return;
  }
  CNUM d[XCNUM_LEN + 8];
  if (!work_decimal(env, v[0], d)) return;
  char text[128];
  if (failed(env, expCtml2asc(text, d, w, f))) return;
  // Digits before the point (or the end), counted up to w.
  int i = 0;
  const char* p = text;
  while (*p == ' ' || *p == '-' || *p == '+') ++p;
  // Counts the digits before the point, after any blanks and sign have been skipped.
  for (const char* q = p; *q >= '0' && *q <= '9' && i < w; ++q) ++i;
  char* out = result_buffer(env, node, 3, thread, w + 1);
  int k = 0;
  // The f digits after the point take their places too, so 7 - (2 + 2) = 3 zeros go in front in
  // the example above.
  for (int z = w - (i + f); z > 0 && k < w; --z) out[k++] = '0';
  // Passes over the point, and stops at w digits so that out is never overrun.
  for (; *p && k < w; ++p)
    if (*p >= '0' && *p <= '9') out[k++] = *p;
  while (k < w) out[k++] = '0';
  out[w] = 0;
  set_text(ret, out, w);
}

// Writes the value as text without leading blanks and sets n to its length. Callers give a buffer
// of 128 bytes, the size of the work text it is copied from. On false the error is in env.
bool value_text(envblock* env, const Expr_t& v, uint32_t type, char* out, int64_t* n) {
  int w = 0, f = 0;
  switch (kind_of(type)) {
    case dateT:
    case timeT:
    case timestampT:
      // Dates and times are not converted between types here: the value must already have exactly
      // the wanted one.
      if (code_of(v.sType) != type) {
        env->error = 4;
        return false;
      }
      expAllToChar(env, &v.uValue, out, type, -1);
      *n = static_cast<int64_t>(strlen(out));
      return true;
    case smallintT: w = 5; break;
    case integerT: w = 10; break;
    case unsignedT: w = 20; break;
    case decimalT:
    case intervalT:
      w = static_cast<int>(WdbTypePrecision(type)), f = static_cast<int>(WdbTypeScale(type));
      break;
    case floatT: f = 8; break;
    case double_floatT: f = 16; break;
    default:
      env->error = 4;
      return false;
  }
  CNUM d[XCNUM_LEN + 8];
  char text[128];
  // The two floating types leave w at 0, and 50 is used as their width; their number of decimals
  // was set in the switch.
  if (!work_decimal(env, v, d) || failed(env, expCtml2asc(text, d, w ? w : 50, f))) return false;
  const char* p = text;
  while (*p == ' ') ++p;
  *n = static_cast<int64_t>(strlen(p));
  // The extra byte takes the NUL along.
  memmove(out, p, static_cast<size_t>(*n) + 1);
  return true;
}

// CHAR (byPicture 0) and CHAR with a picture (operand 2) of a date or time.
void str_char(envblock* env, const char* node, const Expr_t* v, Expr_t* ret, void* thread, int64_t byPicture) {
  // The picture adds an operand word to the node, so the type and the result offset each lie one
  // word further on.
  const uint32_t type = code_of(word(node, byPicture ? 3 : 2));
  char text[128] = "";
  int64_t n = 0;
  const uint32_t t = code_of(v[0].sType);
  // The picture is applied to dates and times alone; a timestamp or a number takes the other
  // branch and the picture is ignored.
  if (byPicture && (t == dateT || t == timeT)) {
    const char* pic = nullptr;
    int64_t np = 0;
    if (!text_of(env, v[1], &pic, &np)) return;
    char picture[81];
    // A picture is cut at 80 characters and given a NUL, because xparsepic gets no length.
    np = np < 80 ? np : 80;
    memcpy(picture, pic, static_cast<size_t>(np));
    picture[np] = 0;
    uint16_t compiled[XPIC_WORDS] = {};
    // The formatted text must leave room for its NUL in the 128 bytes, so a picture that yields
    // more than 127 is refused before anything is formatted.
    if (xparsepic(picture, t == dateT ? XPIC_DATE : XPIC_TIME, compiled) < 0 || xpicsize(compiled) > 127) {
      env->error = 4;
      return;
    }
    const int rc = t == dateT ? ext_date(text, v[0].uValue.dt[2], v[0].uValue.dt[1], v[0].uValue.dt[0], compiled)
                              : ext_time(text, v[0].uValue.tm[0], v[0].uValue.tm[1], v[0].uValue.tm[2], compiled);
    if (rc < 0) {
      env->error = 4;
      return;
    }
    n = static_cast<int64_t>(strlen(text));
  } else if (!value_text(env, v[0], t == dateT || t == timeT || t == timestampT ? t : type, text, &n)) {
    return;
  }
  char* out = result_buffer(env, node, byPicture ? 4 : 3, thread, n + 1);
  // n + 1 bytes, so that the NUL comes along.
  memcpy(out, text, static_cast<size_t>(n) + 1);
  set_text(ret, out, n);
}

}  // namespace expint
