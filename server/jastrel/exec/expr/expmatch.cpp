// LIKE matching, its one-character comparison, and the small text, catalog
// and path routines.
#include <cstring>

#include "server/jastrel/exec/expr/expfunc.h"
#include "server/jastrel/util/xstring.h"

namespace {

constexpr unsigned char kShiftOut = 0x0E;

// The current database's collation, or sequence 0 without one.
struct Collation {
  int64_t sequence = 0;
  const uint8_t* table = nullptr;
};

Collation collation_of(const envblock* envptr) {
  if (!envptr || envptr->curdb < 0) return {};
  const dbdesc& db = x_dbdesc[envptr->curdb];
  return {db.iSortSequence, db.abSortArray};
}

bool ebcdic_mode(const Collation& c, int64_t flag) { return flag && c.sequence == 2; }

// xstrncmp's comparison type for a sort sequence: 0 and 1 order plain bytes
// (the database gets the identity table for both; xstrncmp's type 0 would
// fold case).
int compare_type(int64_t sequence) { return sequence <= 1 ? XSTR_EXACT : static_cast<int>(sequence); }

// Byte equality as xchncmp of length 1 decides it, resolved once per match.
struct ByteEq {
  const uint8_t* rank = nullptr;  // null: plain bytes
  bool always = false;            // a comparison type xstrncmp finds always equal
  bool operator()(unsigned char a, unsigned char b) const {
    if (always) return true;
    return rank ? rank[a] == rank[b] : a == b;
  }
};

ByteEq byte_eq(const Collation& c, bool ebcdic) {
  if (ebcdic) return {};
  switch (compare_type(c.sequence)) {
    case XSTR_EXACT: return {};
    case XSTR_RANK:
    case XSTR_RANK2: return {c.table, false};
    default: return {nullptr, true};
  }
}

const unsigned char* skip_shift_out(const unsigned char* p) {
  while (*p == kShiftOut) p++;
  return p;
}

// After the end of one text: only blanks and shift-outs may remain of the other.
bool only_blanks_left(const unsigned char* p, unsigned char blank) {
  while (*p == blank || *p == kShiftOut) p++;
  return *p == 0;
}

}  // namespace

// Greedy with one backtracking point, the last '%' met: when the rest of
// the pattern after a later '%' fails from every position, no earlier '%'
// can help either, since it could only start that rest further right. So
// the answer is the recursive definition's, in O(|fs| * |ss|) steps.
int xmatch(envblock* envptr, const char* fs, const char* ss, int64_t iEscapeChar, int64_t bPossibleEbcdicData) {
  const Collation coll = collation_of(envptr);
  const bool ebcdic = ebcdic_mode(coll, bPossibleEbcdicData);
  const ByteEq eq = byte_eq(coll, ebcdic);
  const bool plain = !eq.rank && !eq.always;
  const unsigned char blank = ebcdic ? 0x40 : ' ';
  const unsigned char one = '_', any = '%';
  const unsigned char oneE = ebcdic ? 0x6D : '_', anyE = ebcdic ? 0x6C : '%';
  const auto escape = static_cast<unsigned char>(iEscapeChar);

  auto p = reinterpret_cast<const unsigned char*>(fs);
  auto s = reinterpret_cast<const unsigned char*>(ss);
  const unsigned char* starP = nullptr;  // pattern behind the last '%' run
  const unsigned char* starS = nullptr;  // where its rest was last tried
  // The plain byte the rest begins with, or 0: then only the positions that
  // hold it need a try (a shift-out's try is the next byte's). Not for a
  // blank, which also matches the end of the string.
  unsigned char starByte = 0;
  auto next_try = [&](const unsigned char* t) {
    if (!starByte) return t;
    const char* at = strchr(reinterpret_cast<const char*>(t), starByte);
    return at ? reinterpret_cast<const unsigned char*>(at) : t + strlen(reinterpret_cast<const char*>(t));
  };

  for (;;) {
    p = skip_shift_out(p);
    s = skip_shift_out(s);
    bool literal = false;
    unsigned char c = *p;
    if (escape && c == escape) {
      p++;
      c = *p;
      literal = c != 0;
    }
    bool failed = false;
    if (c == 0) {
      if (only_blanks_left(s, blank)) return 0;
      failed = true;
    } else if (!literal && (c == one || c == oneE)) {
      if (*s == 0) {
        failed = true;
      } else {
        p++;
        s++;
      }
    } else if (!literal && (c == any || c == anyE)) {
      while (p[1] == c) p++;
      p++;
      if (*p == 0) return 0;
      starP = p;
      const unsigned char b = *p;
      const bool special = b == kShiftOut || b == blank || b == one || b == oneE || b == any || b == anyE ||
                           (escape && b == escape);
      starByte = plain && !special ? b : 0;
      s = starS = next_try(s);
    } else if (*s != 0) {
      if (eq(c, *s)) {
        p++;
        s++;
      } else {
        failed = true;
      }
    } else {
      if (c == blank && only_blanks_left(p, blank)) return 0;
      failed = true;
    }
    if (!failed) continue;
    if (!starP || *starS == 0) return 1;
    starS = next_try(starS + 1);
    p = starP;
    s = starS;
  }
}

int xchncmp(envblock* envptr, const char* item1, const char* item2, int64_t length, int64_t bIsEbcdicData) {
  const Collation coll = collation_of(envptr);
  if (ebcdic_mode(coll, bIsEbcdicData)) {
    for (int64_t i = 0; i < length; i++) {
      const auto a = static_cast<unsigned char>(item1[i]), b = static_cast<unsigned char>(item2[i]);
      if (a != b) return a < b ? -1 : 1;
    }
    return 0;
  }
  return xstrncmp(item1, item2, compare_type(coll.sequence), reinterpret_cast<const int8_t*>(coll.table), length);
}

void XengInitCap(const char* pszInbuf, char* pszOutbuf) {
  bool capitalise = true;
  for (; *pszInbuf; pszInbuf++, pszOutbuf++) {
    const auto c = static_cast<unsigned char>(*pszInbuf);
    if (capitalise && xisalpha(c)) {
      *pszOutbuf = static_cast<char>(xtoupper(c));
      capitalise = false;
    } else {
      *pszOutbuf = static_cast<char>(xtolower(c));
      if (c == ' ') capitalise = true;
    }
  }
  *pszOutbuf = 0;
}

namespace {

// fill bytes at out: the pad text repeated from its first byte.
void fill_cyclic(char* out, int64_t fill, const char* pad, int64_t padLength) {
  if (padLength == 1) {
    memset(out, pad[0], static_cast<size_t>(fill));
    return;
  }
  if (padLength <= 8 && fill >= 8) {
    // Eight bytes of the pattern in a word, stored at multiples of the
    // pattern's length (the largest that fits in eight bytes), then the
    // tail from the word's start.
    static constexpr int8_t kStep[9] = {0, 8, 8, 6, 8, 5, 6, 7, 8};
    uint64_t w = 0;
    for (int i = 0, j = 0; i < 8; ++i) {
      w |= static_cast<uint64_t>(static_cast<uint8_t>(pad[j])) << (8 * i);
      j = j + 1 == padLength ? 0 : j + 1;
    }
    const int64_t step = kStep[padLength];
    int64_t at = 0;
    for (; at + 8 <= fill; at += step) memcpy(out + at, &w, 8);
    const int64_t rest = fill - at;
    if (rest & 4) {
      memcpy(out + at, &w, 4);
      at += 4, w >>= 32;
    }
    if (rest & 2) {
      memcpy(out + at, &w, 2);
      at += 2, w >>= 16;
    }
    if (rest & 1) out[at] = static_cast<char>(w);
    return;
  }
  if (fill <= 64) {
    for (int64_t i = 0, j = 0; i < fill; ++i) {
      out[i] = pad[j];
      j = j + 1 == padLength ? 0 : j + 1;
    }
    return;
  }
  // The pattern once, then what is written so far copied after itself: each
  // run starts at a multiple of the pattern's length.
  int64_t done = fill < padLength ? fill : padLength;
  memcpy(out, pad, static_cast<size_t>(done));
  while (done < fill) {
    const int64_t k = done < fill - done ? done : fill - done;
    memcpy(out + done, out, static_cast<size_t>(k));
    done += k;
  }
}

}  // namespace

char* XengPadText(char* pszOutbuf, const char* pcIn, int64_t length, int64_t Strlen, const char* pcPad,
                  int64_t padLength, int64_t Op) {
  const int64_t n = Strlen < 0 ? 0 : Strlen;
  char* out = pszOutbuf;
  if (length >= n) {
    memcpy(out, pcIn, static_cast<size_t>(n));
    out[n] = 0;
    return out + n;
  }
  const int64_t fill = padLength ? n - length : 0;
  if (Op == 1210) {
    fill_cyclic(out, fill, pcPad, padLength);
    out += fill;
  }
  memcpy(out, pcIn, static_cast<size_t>(length));
  out += length;
  if (Op != 1210) {
    fill_cyclic(out, fill, pcPad, padLength);
    out += fill;
  }
  *out = 0;
  return out;
}

char* XengPadString(char* pszOutbuf, const char* pszInbuf, int64_t Strlen, const char* pszPadbuf, int64_t Op) {
  return XengPadText(pszOutbuf, pszInbuf, static_cast<int64_t>(strlen(pszInbuf)), Strlen, pszPadbuf,
                     static_cast<int64_t>(strlen(pszPadbuf)), Op);
}

namespace {

constexpr const char* kDataType[24] = {
    "", "SMALLINT", "INTEGER", "FLOAT", "DATE", "", "CHAR", "TIME", "DECIMAL", "VARCHAR", "", "TIMESTAMP",
    "", "",         "",        "REAL",  "",     "", "",     "",     "",        "UNSIGNED", "", "BLOB",
};

}  // namespace

const char* xgttype(int64_t type) {
  if (type < 0) return "CHAR";
  return type < 24 ? kDataType[type] : "";
}

int isuserch(int64_t type) {
  switch (type) {
    case 6: case 9: case 10: case 16: case 17: case 18: case 22: return 1;
    default: return 0;
  }
}

int addelim(char* inbuf) {
  const size_t n = strlen(inbuf);
  if (n > 0 && inbuf[n - 1] != XPATH_DELIM) {
    inbuf[n] = XPATH_DELIM;
    inbuf[n + 1] = 0;
  }
  return 0;
}
