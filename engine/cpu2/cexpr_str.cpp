// The string routines of the expressions and the conversions between text
// and numbers, datetimes and intervals. Every walk over a value stops at its
// length: stored values and cut strings may end inside a UTF-8 sequence,
// which then counts as one character ending there.
#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "engine/cmp/cmp.h"
#include "engine/cpu2/cexpr.h"
#include "engine/mm/mmblock.h"
#include "engine/str2/scheck.h"
#include "engine/str2/strtab.h"

namespace {

constexpr int64_t POS_LIMIT = int64_t{1} << 62;  // positions beyond any value

// A result of len bytes (at most EXPR_MAX_FLEN) written by fill into the
// byte vector dst, followed by a NUL.
template <class Fill>
int put_result(CVID dst, uint64_t len, Fill fill) {
  if (len > EXPR_MAX_FLEN) return EX_BADLEN;
  dst->vflag &= ~NOADDR_VFLAG;
  BYTE* b = reinterpret_cast<BYTE*>(vec_create(dst, BYTE_TYPE, static_cast<PELT>(len + 1), 1)) + 4;
  fill(b);
  b[len] = 0;
  dst->vflag |= DIRTY_VFLAG;
  freeaddr(dst);
  return 0;
}

int put_bytes(CVID dst, const uint8_t* p, uint64_t len) {
  return put_result(dst, len, [&](BYTE* b) {
    if (len) std::memcpy(b, p, len);
  });
}

// Continuation bytes still to pass after byte b, by arithmetic (a select
// here becomes a branch that random text mispredicts).
inline unsigned next_skip(unsigned skip, unsigned lead, uint8_t b) {
  const unsigned mask = 0u - lead;  // all ones at a lead byte
  return ((utf8_charlen(b) - 1) & mask) | ((skip - 1) & ~mask);
}

// The characters of the eight bytes at p, which start a character, when
// they hold only one-byte characters and whole two-byte ones; else 0 (the
// caller walks them byte by byte).
inline uint64_t word_chars(const uint8_t* p) {
  constexpr uint64_t H = 0x8080808080808080ull;
  uint64_t w;
  std::memcpy(&w, p, 8);
  const uint64_t hi = w & H, b6 = (w << 1) & H, b5 = (w << 2) & H;  // bits 7, 6, 5 of each byte
  const uint64_t cont = hi & ~b6, lead2 = hi & b6 & ~b5;
  if ((hi & b6 & b5) || cont != (lead2 << 8) || (lead2 >> 56)) return 0;
  return 8 - static_cast<uint64_t>(std::popcount(cont));
}

// Characters of the bytes [p, end).
uint64_t utf8_count(const uint8_t* p, const uint8_t* end) {
  uint64_t n = 0;
  unsigned skip = 0;  // continuation bytes still to pass
  while (p < end) {
    if (skip == 0 && end - p >= 8) {
      const uint64_t c = word_chars(p);
      if (c) {
        n += c;
        p += 8;
        continue;
      }
    }
    const unsigned lead = skip == 0;
    n += lead;
    skip = next_skip(skip, lead, *p++);
  }
  return n;
}

// The first byte after k characters from p (end at most).
const uint8_t* utf8_skip(const uint8_t* p, const uint8_t* end, uint64_t k) {
  unsigned skip = 0;
  while (p < end) {
    if (skip == 0 && k >= 4 && end - p >= 8) {  // a word holds 4 characters or more
      const uint64_t c = word_chars(p);
      if (c && c <= k) {
        k -= c;
        p += 8;
        continue;
      }
    }
    const unsigned lead = skip == 0;
    if (lead & (k == 0)) break;
    k -= lead;
    skip = next_skip(skip, lead, *p++);
  }
  return p;
}

// One whole character: a lead byte with its continuation bytes.
bool one_char(const VSVAL& c, bool utf8) {
  if (c.len == 0 || !c.ptr) return false;
  if (!utf8) return c.len == 1;
  if (utf8_charlen(c.ptr[0]) != c.len) return false;
  for (uint32_t i = 1; i < c.len; i++)
    if ((c.ptr[i] & 0xC0) != 0x80) return false;
  return true;
}

inline bool blank_after(const uint8_t* p, uint64_t from, uint64_t len) {
  for (uint64_t i = from; i < len; i++)
    if (p[i] != ' ') return false;
  return true;
}

uint64_t without_trailing_blanks(const uint8_t* p, uint64_t len) {
  while (len && p[len - 1] == ' ') len--;
  return len;
}

// A start or length from a column row (a decimal), limited to POS_LIMIT
// either way.
int row_number(const VSVAL& v, int64_t* out) {
  const CNUM* x = v.ptr;
  if (!x || !x[0]) return EX_BADNUM;
  int64_t r = 0;
  const MSTAT st = ctml2slb(&r, x);
  if (st & MS_UNDEF) return EX_BADNUM;
  if (st & MS_OVERFLOW) r = x[0] > 0x80 ? POS_LIMIT : -POS_LIMIT;
  *out = std::clamp(r, -POS_LIMIT, POS_LIMIT);
  return 0;
}

// A literal start or length (a decimal) for the preparation.
int literal_number(const CNUM* x, int64_t* out) {
  VSVAL v{x, 0};
  return row_number(v, out);
}

// The text between leading and trailing blanks, checked for the
// conversions' length limit.
int trimmed_text(const VSVAL& v, char* buf) {
  const uint8_t* p = v.ptr;
  uint64_t n = p ? v.len : 0;
  while (n && *p == ' ') p++, n--;
  while (n && p[n - 1] == ' ') n--;
  if (n > EXPR_MAX_CONV) return EX_BADLEN;
  if (n) std::memcpy(buf, p, n);
  buf[n] = 0;
  return 0;
}

// The text padded with blanks to width w (0: unchanged).
int put_width(CVID dst, const char* text, UINT w) {
  const uint64_t n = std::strlen(text);
  if (w == 0) return put_bytes(dst, reinterpret_cast<const uint8_t*>(text), n);
  if (w < n) return EX_BADLEN;
  return put_result(dst, w, [&](BYTE* b) {
    std::memcpy(b, text, n);
    std::memset(b + n, ' ', w - n);
  });
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// [+-] (digits [. digits] | . digit digits) [(E|e) [+-] digit digits]
bool number_grammar(const char* s) {
  if (*s == '+' || *s == '-') s++;
  int ip = 0, fp = 0;
  while (is_digit(*s)) s++, ip++;
  if (*s == '.') {
    s++;
    while (is_digit(*s)) s++, fp++;
  }
  if (ip == 0 && fp == 0) return false;
  if (*s == 'E' || *s == 'e') {
    s++;
    if (*s == '+' || *s == '-') s++;
    if (!is_digit(*s)) return false;
    while (is_digit(*s)) s++;
  }
  return *s == 0;
}

// The trim character of a row (or the prepared literal), checked.
int trim_char(const STRINFO* a) {
  if (a->s2litf) return 0;
  return one_char(a->src2, a->utf8f) ? 0 : EX_BADTRIM;
}

// Bytes left after removing c from the front of [p, p + n).
const uint8_t* trim_front(const uint8_t* p, const uint8_t* end, const VSVAL& c) {
  if (c.len == 1) {
    const uint8_t ch = c.ptr[0];
    while (p < end && *p == ch) p++;
    return p;
  }
  while (static_cast<uint64_t>(end - p) >= c.len && std::memcmp(p, c.ptr, c.len) == 0) p += c.len;
  return p;
}

const uint8_t* trim_back(const uint8_t* p, const uint8_t* end, const VSVAL& c) {
  if (c.len == 1) {
    const uint8_t ch = c.ptr[0];
    while (end > p && end[-1] == ch) end--;
    return end;
  }
  while (static_cast<uint64_t>(end - p) >= c.len && std::memcmp(end - c.len, c.ptr, c.len) == 0) end -= c.len;
  return end;
}

}  // namespace

// ---- counts and codes ----

// Other types count bytes (564 becomes 565 for them).
int echrcnt(const STRINFO* a) {
  const uint8_t* p = a->src1.ptr;
  if (!a->utf8f || !p) return estrlen(a);
  return ctml2cpu(ulb2ctml(a->numbuf, utf8_count(p, p + a->src1.len)));
}

int estrlen(const STRINFO* a) { return ctml2cpu(ulb2ctml(a->numbuf, a->src1.len)); }

int estr2code(const STRINFO* a) {
  const VSVAL v = a->src1;
  return ctml2cpu(uin2ctml(a->numbuf, v.ptr ? str_encode(&v) : 0));
}

// ---- fixed length and translation ----

int estr2str(const STRINFO* a) {
  const uint8_t* p = a->src1.ptr;
  const uint64_t s = p ? a->src1.len : 0;
  const uint64_t l = a->param1;
  if (l == 0) {
    const uint64_t keep = std::min<uint64_t>(s, EXPR_MAX_FLEN);
    const int rc = put_bytes(a->dst, p, keep);
    return rc ? rc : (blank_after(p, keep, s) ? 0 : EX_CUTLOST);
  }
  if (l >= s) {
    return put_result(a->dst, l, [&](BYTE* b) {
      if (s) std::memcpy(b, p, s);
      std::memset(b + s, ' ', l - s);
    });
  }
  const int rc = put_bytes(a->dst, p, l);
  return rc ? rc : (blank_after(p, l, s) ? 0 : EX_CUTLOST);
}

int estrxlate(const STRINFO* a) {
  const uint8_t* t = a->soptbl;
  if (!t) return EX_UNSUPPORTED;
  const uint8_t* p = a->src1.ptr;
  const uint64_t n = p ? a->src1.len : 0;
  return put_result(a->dst, n, [&](BYTE* b) {
    for (uint64_t i = 0; i < n; i++) b[i] = t[p[i]];
  });
}

// ---- conversions ----

int convertstr(CNUM* numbuf, const char* text, UINT length) {
  numbuf[0] = 0;
  char buf[EXPR_MAX_CONV + 1];
  const int rc = trimmed_text(VSVAL{reinterpret_cast<const uint8_t*>(text), length}, buf);
  if (rc) return rc;
  if (!number_grammar(buf)) return EX_BADNUM;
  const int st = ctml2cpu(asc2ctml(numbuf, buf));
  if (st) numbuf[0] = 0;
  return st;
}

int estr2num(const STRINFO* a) {
  return convertstr(a->numbuf, reinterpret_cast<const char*>(a->src1.ptr), a->src1.ptr ? a->src1.len : 0);
}

int estr2dtz(const STRINFO* a) {
  a->numbuf[0] = 0;
  char buf[EXPR_MAX_CONV + 1];
  const int rc = trimmed_text(a->src1, buf);
  if (rc) return rc;
  CNUM tz[CNUM_LEN];
  UINT dtc = 0;
  if (!buf[0] || asc2dt(a->numbuf, tz, &dtc, buf, 4)) {
    a->numbuf[0] = 0;
    return EX_BADNUM;
  }
  return 0;
}

int estr2dtv(const STRINFO* a) {
  a->numbuf[0] = 0;
  char buf[EXPR_MAX_CONV + 1];
  const int rc = trimmed_text(a->src1, buf);
  if (rc) return rc;
  if (!buf[0] || asc2dtv(a->numbuf, buf)) {
    a->numbuf[0] = 0;
    return EX_BADNUM;
  }
  return 0;
}

int enum2str(const STRINFO* a) {
  const UINT w = a->param1, p = a->param2;
  if (w > 1024 || p > 1024) return EX_BADLEN;
  std::string buf(std::max(w, p) + 96, '\0');
  const int rc = ctml2cpu(ctml2asc(buf.data(), a->src1.ptr, static_cast<int>(w), static_cast<int>(p)));
  if (rc) return rc;
  return put_width(a->dst, buf.data(), a->param3);
}

int edtz2str(const STRINFO* a) {
  char buf[96] = {};
  if (!a->src1.ptr || dt2asc(buf, a->src1.ptr, nullptr, 4)) return EX_BADNUM;
  return put_width(a->dst, buf, a->param1);
}

int edtv2str(const STRINFO* a) {
  char buf[96] = {};
  if (!a->src1.ptr || dtv2asc(buf, a->src1.ptr)) return EX_BADNUM;
  return put_width(a->dst, buf, a->param1);
}

// ---- position, trims, substring, concatenation ----

int estrpos(const STRINFO* a) {
  const uint8_t* h = a->src1.ptr;
  const uint8_t* nd = a->src2.ptr;
  const uint64_t n = h ? a->src1.len : 0, m = nd ? a->src2.len : 0;
  uint64_t pos = 0;
  if (m == 0) {
    pos = 1;
  } else if (n >= m) {
    const uint8_t* end = h + (n - m) + 1;  // last start + 1
    const uint8_t* q = h;
    for (;;) {
      q = static_cast<const uint8_t*>(std::memchr(q, nd[0], static_cast<size_t>(end - q)));
      if (!q || std::memcmp(q, nd, m) == 0) break;
      q++;
      if (q >= end) {
        q = nullptr;
        break;
      }
    }
    if (q) {
      if (!a->utf8f) {
        pos = static_cast<uint64_t>(q - h) + 1;
      } else {
        pos = 1;
        for (const uint8_t* r = h; r < q; r++) pos += (*r & 0xC0) != 0x80;
      }
    }
  }
  return ctml2cpu(ulb2ctml(a->numbuf, pos));
}

namespace {
// The trims once the trim character is checked: from the front, the back or
// both (a multi-byte trim character goes from both ends as well).
int trim_result(const STRINFO* a, bool front, bool back) {
  const uint8_t* q = a->src1.ptr;
  const uint8_t* e = q ? q + a->src1.len : q;
  if (q && front) q = trim_front(q, e, a->src2);
  if (q && back) e = trim_back(q, e, a->src2);
  return put_bytes(a->dst, q, static_cast<uint64_t>(e - q));
}
}  // namespace

int estrtleft(const STRINFO* a) {
  const int rc = trim_char(a);
  return rc ? rc : trim_result(a, true, false);
}

int estrtright(const STRINFO* a) {
  if (a->s2litf) {
    if (a->src2.len != 1) return EX_UNSUPPORTED;
  } else {
    if (!one_char(a->src2, a->utf8f)) return EX_BADTRIM;
    if (a->utf8f) return EX_UNSUPPORTED;
  }
  return trim_result(a, false, true);
}

int estrtboth(const STRINFO* a) {
  const int rc = trim_char(a);
  return rc ? rc : trim_result(a, true, true);
}

int estrsub(const STRINFO* a) {
  int64_t s = a->start, l = a->length;
  if (!a->s2litf) {
    const int rc = row_number(a->src2, &s);
    if (rc) return rc;
  }
  if (!a->s3litf) {
    const int rc = row_number(a->src3, &l);
    if (rc) return rc;
    if (l < 0) return EX_BADLEN;
  }
  if (s < 1) {
    l = std::max<int64_t>(0, l - (1 - s));
    s = 1;
  }
  const uint8_t* p = a->src1.ptr;
  const uint64_t n = p ? a->src1.len : 0;
  if (!a->utf8f) {
    const uint64_t from = static_cast<uint64_t>(s - 1);
    if (from >= n) return put_bytes(a->dst, p, 0);
    return put_bytes(a->dst, p + from, std::min<uint64_t>(n - from, static_cast<uint64_t>(l)));
  }
  const uint8_t* end = p + n;
  const uint8_t* b = utf8_skip(p, end, static_cast<uint64_t>(s - 1));
  const uint8_t* e = utf8_skip(b, end, static_cast<uint64_t>(l));
  return put_bytes(a->dst, b, static_cast<uint64_t>(e - b));
}

int estrcat(const STRINFO* a) {
  const VSVAL* v[3] = {&a->src1, &a->src2, &a->src3};
  const UINT w[3] = {a->param1, a->param2, a->param3};
  uint64_t b[3], pad[3];
  for (int i = 0; i < 3; i++) {
    b[i] = v[i]->ptr ? v[i]->len : 0;
    const uint64_t c = a->utf8f && w[i] && b[i] ? utf8_count(v[i]->ptr, v[i]->ptr + b[i]) : b[i];
    pad[i] = w[i] > c ? w[i] - c : 0;
  }
  constexpr uint64_t M = EXPR_MAX_FLEN;
  uint64_t A = b[0] + pad[0] + b[1] + pad[1];
  uint64_t T;
  bool to_step4 = false;
  if (A > M && !(w[0] && w[1])) {
    pad[1] -= std::min(pad[1], A - M);
    if (b[0] + pad[0] + b[1] + pad[1] > M) b[1] = without_trailing_blanks(v[1]->ptr, b[1]);
    A = b[0] + pad[0] + b[1] + pad[1];
    to_step4 = A + b[2] + pad[2] > M;
  } else {
    T = A + b[2] + pad[2];
    if (T > M) {
      if (w[0] && w[1] && w[2]) return EX_BADLEN;
      to_step4 = true;
    }
  }
  if (to_step4) {
    T = A + b[2] + pad[2];
    bool done = false;
    if (pad[2]) {
      pad[2] -= std::min(pad[2], T - M);
      T = A + b[2] + pad[2];
      if (T <= M || b[2] == 0) {
        if (T > M) return EX_BADLEN;
        done = true;
      }
    } else if (b[2] == 0) {
      return EX_BADLEN;
    }
    if (!done) {
      b[2] = without_trailing_blanks(v[2]->ptr, b[2]);
      if (A + pad[2] + b[2] > M) return EX_BADLEN;
    }
  }
  const uint64_t len = b[0] + pad[0] + b[1] + pad[1] + b[2] + pad[2];
  return put_result(a->dst, len, [&](BYTE* out) {
    for (int i = 0; i < 3; i++) {
      if (b[i]) std::memcpy(out, v[i]->ptr, b[i]);
      out += b[i];
      std::memset(out, ' ', pad[i]);
      out += pad[i];
    }
  });
}

// ---- dispatch ----

const STR_FNP str_fns[89] = {
    // 513-525 constants, 526-563 decimal and date routines
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 513-522
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 523-532
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 533-542
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 543-552
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 553-562
    nullptr,                                                                                     // 563
    echrcnt, estrlen, estr2code, estr2str, estr2num, estr2dtz, estr2dtv,                        // 564-570
    enum2str, edtz2str, edtv2str, nullptr, nullptr, estrxlate, estrxlate,                       // 571-577
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 578-587
    nullptr, nullptr, nullptr, nullptr, nullptr,                                                // 588-592
    estrpos, estrxlate, estrtleft, estrtright, estrtboth, estrsub, estrsub, estrcat,            // 593-600
    nullptr,                                                                                     // 601
};

STR_FNP expr_strfn(UINT op) { return op >= OP_FIRST && op <= OP_LAST ? str_fns[op - OP_FIRST] : nullptr; }

// ---- preparation before the rows ----

namespace {
// Collation class of the types 165-176.
constexpr uint8_t cexpr_str_ccol2scol[12] = {0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 0, 0};
bool utf8_type(UINT type) { return type == 175 || type == 176; }
}  // namespace

void expr_strinit_uni(STRINFO* si, UINT op, UINT type, UINT p1, UINT p2, UINT p3) {
  si->param1 = p1, si->param2 = p2, si->param3 = p3;
  si->utf8f = utf8_type(type);
  si->s2litf = si->s3litf = 0;
  si->soptbl = nullptr;
  si->crc = 0;
  if (op == 576 || op == 577) {
    const uint8_t cls = type >= 165 && type <= 176 ? cexpr_str_ccol2scol[type - 165] : 0;
    si->soptbl = op == 576 ? str_ucaseary[cls] : str_lcaseary[cls];
  }
}

void expr_strinit_bin(STRINFO* si, UINT op, UINT type, const VSVAL* lit2) {
  si->param1 = si->param2 = si->param3 = 0;
  si->utf8f = utf8_type(type);
  si->s2litf = lit2 != nullptr;
  si->s3litf = 0;
  si->soptbl = nullptr;
  si->crc = 0;
  if (op < 593 || op > 598) {
    si->crc = EX_UNSUPPORTED;
    return;
  }
  if (lit2) si->src2 = *lit2;
  switch (op) {
    case 594:
      if (!lit2) si->crc = EX_UNSUPPORTED;
      else if (lit2->len != 256) si->crc = EX_BADLEN;
      else si->soptbl = lit2->ptr;
      break;
    case 595: case 596: case 597:
      if (lit2 && !one_char(*lit2, si->utf8f)) si->crc = EX_BADTRIM;
      break;
    case 598: {
      si->length = EXPR_TO_END;
      si->s3litf = 1;
      if (lit2) {
        int64_t s = 0;
        si->crc = literal_number(lit2->ptr, &s);
        si->start = s < 1 ? 1 : s;
      }
      break;
    }
    default: break;
  }
}

void expr_strinit_tri(STRINFO* si, UINT op, UINT type, const CNUM* lit2, const CNUM* lit3, UINT w1, UINT w2,
                      UINT w3) {
  si->param1 = si->param2 = si->param3 = 0;
  si->utf8f = utf8_type(type);
  si->s2litf = si->s3litf = 0;
  si->soptbl = nullptr;
  si->crc = 0;
  if (op == 600) {
    si->param1 = w1, si->param2 = w2, si->param3 = w3;
    return;
  }
  if (op != 599) {
    si->crc = EX_UNSUPPORTED;
    return;
  }
  int64_t s = 1, l = 0;
  if (lit2) {
    if ((si->crc = literal_number(lit2, &s))) return;
    si->s2litf = 1;
  }
  if (lit3) {
    if ((si->crc = literal_number(lit3, &l))) return;
    if (l < 0) {
      si->crc = EX_BADLEN;
      return;
    }
    si->s3litf = 1;
  }
  // Both literal: the shortfall of the start is taken once, here; a start
  // alone keeps its value so that each row's length loses the shortfall.
  if (lit2 && lit3 && s < 1) {
    l = std::max<int64_t>(0, l - (1 - s));
    s = 1;
  }
  si->start = s;
  si->length = l;
}
