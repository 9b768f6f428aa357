// The phonetic coder: primary and alternate sound codes of a byte string by
// the Double Metaphone rules. Bytes are seen through strtab3 (a to z as A to
// Z); only A to Z are coded, every other byte is stepped over but takes part
// in the tests that reach across it.
#include <cstring>
#include <initializer_list>

#include "engine/str2/scheck.h"
#include "engine/str2/strtab.h"
#include "engine/tst/terror.h"

void code_add(char* c1, char* c2, const char* first, const char* second) {
  // a code stops at four characters: longer ones are cut to four anyway
  for (char* c : {c1, c2}) {
    if (!c) continue;
    const char* s = c == c1 ? first : second;
    size_t n = strlen(c);
    while (*s && n < 4) c[n++] = *s++;
    c[n] = 0;
  }
}

namespace {

class Coder {
 public:
  Coder(const VSVAL* v, char* c1, char* c2) : p_(v->ptr), n_((int)v->len), c1_(c1), c2_(c2) {}

  int run();

 private:
  // The mapped byte at i; 0 outside the value.
  uint8_t at(int i) const { return i >= 0 && i < n_ ? strtab3[p_[i]] : 0; }
  bool is(int i, const char* set) const {
    uint8_t b = at(i);
    return b && strchr(set, b);
  }
  bool vowel(int i) const { return is(i, "AEIOUY"); }
  // s stands at position i (false when it leaves the value).
  bool str(int i, const char* s) const {
    int len = (int)strlen(s);
    if (i < 0 || i + len > n_) return false;
    for (int k = 0; k < len; k++)
      if (at(i + k) != (uint8_t)s[k]) return false;
    return true;
  }
  template <typename... T>
  bool any(int i, T... s) const {
    return (str(i, s) || ...);
  }
  void add(const char* both) { code_add(c1_, c2_, both, both); }
  void add(const char* first, const char* second) { code_add(c1_, c2_, first, second); }
  bool more() const { return strlen(c1_) < 4 || (c2_ && strlen(c2_) < 4); }
  bool starts_van_von_sch() const { return any(0, "VAN ", "VON ", "SCH"); }

  int code_c(int i);
  int code_g(int i);
  int code_j(int i);
  int code_s(int i);
  int code_w(int i);

  const uint8_t* p_;
  int n_;
  char* c1_;
  char* c2_;
  bool slavo_ = false;
};

int Coder::code_c(int i) {
  if (i > 1 && !vowel(i - 2) && str(i - 1, "ACH") && at(i + 2) != 'I' &&
      (at(i + 2) != 'E' || any(i - 2, "BACHER", "MACHER"))) {
    add("K");
    return 2;
  }
  if (i == 0 && str(0, "CAESAR")) {
    add("S");
    return 2;
  }
  if (str(i, "CHIA")) {
    add("K");
    return 2;
  }
  if (str(i, "CH")) {
    if (i > 0 && str(i, "CHAE")) {
      add("K", "X");
      return 2;
    }
    if (i == 0 && any(i + 1, "HARAC", "HARIS", "HOR", "HYM", "HIA", "HEM") && !str(0, "CHORE")) {
      add("K");
      return 2;
    }
    if (starts_van_von_sch() || any(i - 2, "ORCHES", "ARCHIT", "ORCHID") || is(i + 2, "TS") ||
        ((is(i - 1, "AOUE") || i == 0) && is(i + 2, "LRNMBHFVW "))) {
      add("K");
      return 2;
    }
    if (i > 0) {
      if (str(0, "MC"))
        add("K");
      else
        add("X", "K");
    } else {
      add("X");
    }
    return 2;
  }
  if (str(i, "CZ") && !str(i - 2, "WI")) {
    add("S", "X");
    return 2;
  }
  if (str(i + 1, "CIA")) {
    add("X");
    return 3;
  }
  if (str(i, "CC") && !(i == 1 && at(0) == 'M')) {
    if (is(i + 2, "IEH") && !str(i + 2, "HU")) {
      if ((i == 1 && at(i - 1) == 'A') || any(i - 1, "UCCEE", "UCCES"))
        add("KS");
      else
        add("X");
      return 3;
    }
    add("K");
    return 2;
  }
  if (any(i, "CK", "CG", "CQ")) {
    add("K");
    return 2;
  }
  if (any(i, "CI", "CE", "CY")) {
    if (any(i, "CIO", "CIE", "CIA"))
      add("S", "X");
    else
      add("S");
    return 2;
  }
  add("K");
  if (any(i + 1, " C", " Q", " G")) return 3;
  if (is(i + 1, "CKQ") && !any(i + 1, "CE", "CI")) return 2;
  return 1;
}

int Coder::code_g(int i) {
  if (at(i + 1) == 'H') {
    if (i > 0 && !vowel(i - 1)) {
      add("K");
    } else if (i == 0) {
      add(at(i + 2) == 'I' ? "J" : "K");
    } else if ((i > 1 && is(i - 2, "BHD")) || (i > 2 && is(i - 3, "BHD")) || (i > 3 && is(i - 4, "BH"))) {
      // silent
    } else if (i > 2 && at(i - 1) == 'U' && is(i - 3, "CGLRT")) {
      add("F");
    } else if (i > 0 && at(i - 1) != 'I') {
      add("K");
    }
    return 2;
  }
  if (at(i + 1) == 'N') {
    if (i == 1 && vowel(0) && !slavo_)
      add("KN", "N");
    else if (!str(i + 2, "EY") && !slavo_)
      add("N", "KN");
    else
      add("KN");
    return 2;
  }
  if (str(i + 1, "LI") && !slavo_) {
    add("KL", "L");
    return 2;
  }
  if (i == 0 && (at(i + 1) == 'Y' || any(i + 1, "ES", "EP", "EB", "EL", "EY", "IB", "IL", "IN", "IE", "EI", "ER"))) {
    add("K", "J");
    return 2;
  }
  if ((str(i + 1, "ER") || at(i + 1) == 'Y') && !any(0, "DANGER", "RANGER", "MANGER") && !is(i - 1, "EI") &&
      !any(i - 1, "RGY", "OGY")) {
    add("K", "J");
    return 2;
  }
  if (is(i + 1, "EIY") || any(i - 1, "AGGI", "OGGI")) {
    if (starts_van_von_sch() || str(i + 1, "ET"))
      add("K");
    else if (str(i + 1, "IER") && (i + 4 == n_ || at(i + 4) == ' '))  // the end counts as a space here only
      add("J");
    else
      add("J", "K");
    return 2;
  }
  add("K");
  return at(i + 1) == 'G' ? 2 : 1;
}

int Coder::code_j(int i) {
  if (str(i, "JOSE") || str(0, "SAN ")) {
    if ((i == 0 && at(i + 4) == ' ') || str(0, "SAN "))
      add("H");
    else
      add("J", "H");
    return 1;
  }
  if (i == 0)
    add("J", "A");
  else if (vowel(i - 1) && !slavo_ && is(i + 1, "AO"))
    add("J", "H");
  else if (i == n_ - 1)
    add("J", " ");
  else if (!is(i + 1, "LTKSNMBZ") && !is(i - 1, "SKL"))
    add("J");
  return at(i + 1) == 'J' ? 2 : 1;
}

int Coder::code_s(int i) {
  if (any(i - 1, "ISL", "YSL")) return 1;
  if (i == 0 && str(0, "SUGAR")) {
    add("X", "S");
    return 1;
  }
  if (str(i, "SH")) {
    add(any(i + 1, "HEIM", "HOEK", "HOLM", "HOLZ") ? "S" : "X");
    return 2;
  }
  if (any(i, "SIO", "SIA")) {
    if (slavo_)
      add("S");
    else
      add("S", "X");
    return 3;
  }
  if ((i == 0 && is(i + 1, "MNLW")) || at(i + 1) == 'Z') {
    add("S", "X");
    return at(i + 1) == 'Z' ? 2 : 1;
  }
  if (str(i, "SC")) {
    if (at(i + 2) == 'H') {
      if (any(i + 3, "OO", "ER", "EN", "UY", "ED", "EM")) {
        if (any(i + 3, "ER", "EN"))
          add("X", "SK");
        else
          add("SK");
      } else if (i == 0 && !vowel(3) && at(3) != 'W') {
        add("X", "S");
      } else {
        add("X");
      }
      return 3;
    }
    add(is(i + 2, "IEY") ? "S" : "SK");
    return 3;
  }
  if (i == n_ - 1 && any(i - 2, "AI", "OI"))
    add("", "S");
  else
    add("S");
  return is(i + 1, "SZ") ? 2 : 1;
}

int Coder::code_w(int i) {
  if (str(i, "WR")) {
    add("R");
    return 2;
  }
  if (i == 0 && (vowel(i + 1) || str(i, "WH"))) {
    if (vowel(i + 1))
      add("A", "F");
    else
      add("A");
  }
  if ((i == n_ - 1 && vowel(i - 1)) || any(i - 1, "EWSKI", "EWSKY", "OWSKI", "OWSKY") || str(0, "SCH")) {
    add("", "F");
    return 1;
  }
  if (any(i, "WICZ", "WITZ")) {
    add("TS", "FX");
    return 4;
  }
  return 1;
}

int Coder::run() {
  c1_[0] = 0;
  if (c2_) c2_[0] = 0;
  if (n_ == 0) return 0;
  for (int k = 0; k < n_; k++)
    if (is(k, "WK") || str(k, "CZ") || str(k, "WITZ")) slavo_ = true;
  int i = 0;
  if (any(0, "GN", "KN", "PN", "WR", "PS")) i = 1;
  if (at(0) == 'X') {
    add("S");
    i = 1;
  }
  while (more() && i < n_) {
    const uint8_t b = at(i);
    int step = 1;
    switch (b) {
      case 'A': case 'E': case 'I': case 'O': case 'U': case 'Y':
        if (i == 0) add("A");
        break;
      case 'B': add("P"); step = at(i + 1) == 'B' ? 2 : 1; break;
      case 'C': step = code_c(i); break;
      case 'D':
        if (str(i, "DG")) {
          if (is(i + 2, "IEY")) {
            add("J");
            step = 3;
          } else {
            add("TK");
            step = 2;
          }
        } else {
          add("T");
          step = any(i, "DT", "DD") ? 2 : 1;
        }
        break;
      case 'F': add("F"); step = at(i + 1) == 'F' ? 2 : 1; break;
      case 'G': step = code_g(i); break;
      case 'H':
        if ((i == 0 || vowel(i - 1)) && vowel(i + 1)) {
          add("H");
          step = 2;
        }
        break;
      case 'J': step = code_j(i); break;
      case 'K': add("K"); step = at(i + 1) == 'K' ? 2 : 1; break;
      case 'L':
        if (at(i + 1) == 'L') {
          if ((i == n_ - 3 && any(i - 1, "ILLO", "ILLA", "ALLE")) ||
              ((any(n_ - 2, "AS", "OS") || is(n_ - 1, "AO")) && str(i - 1, "ALLE")))
            add("L", " ");
          else
            add("L");
          step = 2;
        } else {
          add("L");
        }
        break;
      case 'M':
        add("M");
        step = (str(i - 1, "UMB") && (i + 1 == n_ - 1 || str(i + 2, "ER"))) || at(i + 1) == 'M' ? 2 : 1;
        break;
      case 'N': add("N"); step = at(i + 1) == 'N' ? 2 : 1; break;
      case 'P':
        if (at(i + 1) == 'H') {
          add("F");
          step = 2;
        } else {
          add("P");
          step = is(i + 1, "PB") ? 2 : 1;
        }
        break;
      case 'Q': add("K"); step = at(i + 1) == 'Q' ? 2 : 1; break;
      case 'R':
        if (i == n_ - 1 && !slavo_ && str(i - 2, "IE") && !any(i - 4, "ME", "MA"))
          add("", "R");
        else
          add("R");
        step = at(i + 1) == 'R' ? 2 : 1;
        break;
      case 'S': step = code_s(i); break;
      case 'T':
        if (str(i, "TION") || any(i, "TIA", "TCH")) {
          add("X");
          step = 3;
        } else if (any(i, "TH", "TTH")) {
          if (any(i + 2, "OM", "AM") || starts_van_von_sch())
            add("T");
          else
            add("0", "T");
          step = 2;
        } else {
          add("T");
          step = is(i + 1, "TD") ? 2 : 1;
        }
        break;
      case 'V': add("F"); step = at(i + 1) == 'V' ? 2 : 1; break;
      case 'W': step = code_w(i); break;
      case 'X':
        if (!(i == n_ - 1 && (any(i - 3, "IAU", "EAU") || any(i - 2, "AU", "OU")))) add("KS");
        step = is(i + 1, "CX") ? 2 : 1;
        break;
      case 'Z':
        if (at(i + 1) == 'H') {
          add("J");
          step = 2;
        } else {
          if (any(i + 1, "ZO", "ZI", "ZA") || (slavo_ && i > 0 && at(i - 1) != 'T'))
            add("S", "TS");
          else
            add("S");
          step = at(i + 1) == 'Z' ? 2 : 1;
        }
        break;
      default: break;
    }
    i += step;
  }
  if (c2_ && c1_[0] && strcmp(c1_, c2_) == 0) c2_[0] = 0;
  return c2_ ? (int)strlen(c2_) : 0;
}

}  // namespace

int str_encode1(char* code1, char* code2, const VSVAL* val) { return Coder(val, code1, code2).run(); }

// ---- the pattern matcher ----

const CHECK_STATE check_tbl[2][2][2][4] = {
    {{{FOUND, NOTFOUND, ADV_CRIT, NOTFOUND}, {NOTFOUND, ADV_BOTH, ADV_CRIT, CCHK}},
     {{FOUND, NOTFOUND, ADV_CRIT, NOTFOUND}, {FOUND, ADV_BOTH, ADV_CRIT, CHK_CAND}}},
    {{{FOUND, NOTFOUND, ADV_CRIT, NOTFOUND}, {NOTFOUND, ADV_BOTH, ADV_CRIT, CCHK}},
     {{FOUND, NOTFOUND, ADV_CRIT, NOTFOUND}, {FOUND, ADV_BOTH, ADV_CRIT, CHK_CAND}}},
};

uint32_t wc_minlen(const uint8_t* crit, uint32_t len) {
  uint32_t m = 0;
  for (uint32_t j = 0; j < len; j++) m += crit[j] != 5;
  return m;
}

int str_wc_check(const VSVAL* data, const VSVAL* crit, int cand, unsigned ctn) {
  const uint8_t* w = str_ctary[ctn < STR_NCOLL ? ctn : 0];
  const uint8_t* d = data->ptr;
  const uint8_t* c = crit->ptr;
  const uint32_t n = data->len, k = crit->len;
  uint32_t i = 0, j = 0, m = 0;
  // rest: the bytes other than 5 from j to the end, so that the minimum
  // length after a wildcard costs nothing to find.
  uint32_t rest = wc_minlen(c, k);
  bool wc = false;
  int cf = cand ? 1 : 0;
  // The literal matched after the most recent multi-character wildcard:
  // where it was tried, so that a mismatch later on retries it one data
  // byte further (what a recursive check per candidate byte would do,
  // without its stack or its cost). Older wildcards need no retry: the
  // most recent one can absorb whatever they could.
  struct Resume {
    bool set;
    uint32_t i, j, m, rest;
    int cf;
  } r{false, 0, 0, 0, 0, 0};
  for (;;) {
    const unsigned cls = j == k ? 0 : c[j] == 4 ? 1 : c[j] == 5 ? 2 : 3;
    if (cls == 2) m = rest;
    bool fail = false;
    switch (check_tbl[cf][wc][i < n][cls]) {
      case FOUND:
        return 1;
      case NOTFOUND:
        fail = true;
        break;
      case ADV_BOTH:
        i++, j++, rest--;
        if (m > 0) m--;
        break;
      case ADV_CRIT:
        j++;
        wc = true;
        r.set = false;
        break;
      case CCHK:
        if (w[d[i]] != w[c[j]]) fail = true;
        else i++, j++, rest--;
        break;
      case CHK_CAND:
        if (w[d[i]] == w[c[j]]) {
          r = Resume{true, i, j, m, rest, cf};
          i++, j++, rest--;
          wc = false;
          cf = 1;
          m = 0;
        } else {
          i++;
        }
        break;
    }
    if (!fail && n - i >= m) continue;
    if (!r.set) return 0;
    i = r.i + 1, j = r.j, m = r.m, rest = r.rest, cf = r.cf;
    wc = true;
    r.set = false;
    if (n - i < m) return 0;
  }
}

namespace {

// How common a byte is in text, higher the more: the blank, then lower-case
// letters by their English frequency, upper-case ones below them, digits
// and punctuation below those. Only the speed of a search depends on it.
uint8_t commonness(uint8_t b) {
  static constexpr char kLetters[] = "zqxjkvbpygfwmucldrhsnioate";
  if (b == ' ') return 255;
  if (b >= 'a' && b <= 'z') return static_cast<uint8_t>(100 + 4 * (std::strchr(kLetters, b) - kLetters));
  if (b >= 'A' && b <= 'Z') return static_cast<uint8_t>(60 + std::strchr(kLetters, b - 'A' + 'a') - kLetters);
  if (b >= '0' && b <= '9') return 50;
  return b < 128 ? 40 : 30;
}

// The offset of the first of the least common bytes of p[0, n).
uint32_t rarest(const uint8_t* p, uint32_t n) {
  uint32_t r = 0;
  for (uint32_t i = 1; i < n; i++)
    if (commonness(p[i]) < commonness(p[r])) r = i;
  return r;
}

}  // namespace

WcMatcher::WcMatcher(const VSVAL* crit, unsigned ctn)
    : crit_(*crit), ctn_(ctn), w_(str_ctary[ctn < STR_NCOLL ? ctn : 0]) {
  raw_ = true;
  for (unsigned b = 0; b < 256; b++) raw_ = raw_ && w_[b] == b;
  const uint8_t* c = crit_.ptr;
  const uint32_t k = crit_.len;
  bool star = false, one = false;
  for (uint32_t j = 0; j < k; j++) {
    star = star || c[j] == 5;
    one = one || c[j] == 4;
  }
  plain_ = star && !one;
  if (!plain_) return;
  lead_ = c[0] == 5;
  trail_ = c[k - 1] == 5;
  for (uint32_t j = 0; j < k;) {
    if (c[j] == 5) {
      j++;
      continue;
    }
    uint32_t e = j;
    while (e < k && c[e] != 5) e++;
    pieces_.push_back(Piece{j, e - j, rarest(c + j, e - j)});
    minlen_ += e - j;
    j = e;
  }
}

bool WcMatcher::same(const uint8_t* d, const Piece& p) const {
  const uint8_t* c = crit_.ptr + p.at;
  if (raw_) return std::memcmp(d, c, p.len) == 0;
  for (uint32_t t = 0; t < p.len; t++)
    if (w_[d[t]] != w_[c[t]]) return false;
  return true;
}

// The piece's leftmost place in d[*pos, n): *pos after it.
bool WcMatcher::find(const uint8_t* d, uint32_t n, uint32_t* pos, const Piece& p) const {
  if (n - *pos < p.len) return false;
  if (raw_) {
    // The piece's least common byte by memchr, the rest compared: values
    // are short, and a general substring search costs more to set up than
    // it saves. Each place the byte stands is a start r bytes before, in
    // order, so the first start that fits is the leftmost.
    const uint8_t* c = crit_.ptr + p.at;
    const uint32_t r = p.rare;
    const uint8_t* at = d + *pos + r;
    const uint8_t* const stop = d + n - p.len + r;  // the byte of the last place it may start
    while (at <= stop) {
      at = static_cast<const uint8_t*>(std::memchr(at, c[r], static_cast<size_t>(stop - at) + 1));
      if (at == nullptr) return false;
      const uint8_t* s = at - r;
      if (s[0] == c[0] && s[p.len - 1] == c[p.len - 1] && std::memcmp(s, c, p.len) == 0) {
        *pos = static_cast<uint32_t>(s - d) + p.len;
        return true;
      }
      at++;
    }
    return false;
  }
  const uint8_t first = w_[crit_.ptr[p.at]];
  for (uint32_t i = *pos; i + p.len <= n; i++)
    if (w_[d[i]] == first && same(d + i, p)) {
      *pos = i + p.len;
      return true;
    }
  return false;
}

int WcMatcher::check(const VSVAL* data) const {
  if (!plain_) return str_wc_check(data, &crit_, 0, ctn_);
  const uint8_t* d = data->ptr;
  const uint32_t n = data->len;
  if (n < minlen_) return 0;
  size_t first = 0, last = pieces_.size();
  uint32_t pos = 0, end = n;
  if (!lead_) {
    // The criterion starts with a literal (there is one: a wildcard stands
    // somewhere, and the criterion does not start with it).
    if (!same(d, pieces_[0])) return 0;
    pos = pieces_[0].len;
    first = 1;
  }
  if (!trail_ && last > first) {
    const Piece& p = pieces_[last - 1];
    if (n - pos < p.len || !same(d + n - p.len, p)) return 0;
    end = n - p.len;
    last--;
  }
  for (size_t q = first; q < last; q++)
    if (!find(d, end, &pos, pieces_[q])) return 0;
  return 1;
}

// ---- the edit distance ----

int edit_dist_calc(const VSVAL* val1, const VSVAL* val2, uint32_t* cols, uint32_t clen, uint32_t fuzz) {
  const uint32_t n = val1->len, m = val2->len;
  if (n == 0) return fuzz >= m;
  if (m == 0) return fuzz >= n;
  if ((n > m ? n - m : m - n) > fuzz) return 0;
  if (fuzz >= (n > m ? n : m)) return 1;
  // Column i keeps rows i - f .. i + f (slot s is row i - f + s) and one
  // slot more, so that the previous column's row j is slot s + 1.
  const uint32_t f = fuzz, width = 2 * f + 2;
  if (clen / 2 < width)
    cor::error("edit_dist_calc(): %u counters cannot hold two columns of %u\n", clen, width);
  uint32_t* prev = cols + clen / 2;
  uint32_t* cur = cols;
  const uint32_t inf = f + 1;
  const uint8_t* w = strtab3;
  for (uint32_t s = 0; s < width; s++) prev[s] = s >= f && s - f <= m ? s - f : inf;
  const uint32_t dslot = m + f - n;  // the final cell's diagonal
  for (uint32_t i = 1; i <= n; i++) {
    const uint8_t a = w[val1->ptr[i - 1]];
    uint32_t least = inf;
    for (uint32_t s = 0; s + 1 < width; s++) {
      const int64_t j = int64_t{i} - f + s;
      uint32_t v = inf;
      if (j == 0) {
        v = i;
      } else if (j > 0 && j <= m) {
        v = prev[s] + (a != w[val2->ptr[j - 1]]);
        if (s > 0 && cur[s - 1] + 1 < v) v = cur[s - 1] + 1;
        if (prev[s + 1] + 1 < v) v = prev[s + 1] + 1;
      }
      cur[s] = v < inf ? v : inf;
      if (cur[s] < least) least = cur[s];
    }
    cur[width - 1] = inf;
    if (least > f || (i + m >= n && cur[dslot] > f)) return 0;
    uint32_t* t = prev;
    prev = cur;
    cur = t;
  }
  return 1;
}
