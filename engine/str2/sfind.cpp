// String conditions and search: comparisons and literal prefixes through the
// trie, patterns, regular expressions (TRE), edit distances and sound-alike
// codes value by value over the candidates.
#include "engine/str2/sfind.h"

#include <tre/tre.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "engine/bit/bit.h"
#include "engine/bit/bmap.h"
#include "engine/str2/c0trie.h"
#include "engine/str2/sblob.h"
#include "engine/str2/scheck.h"
#include "engine/str2/sops.h"
#include "engine/str2/strtab.h"
#include "engine/tst/tdebug.h"
#include "engine/tst/terror.h"

namespace {

int (*regexec_hook)(const char*, int) = nullptr;
void (*regcomp_hook)(const char*) = nullptr;
constexpr UBINT LENCHK_MIN = 16777216;
UBINT lenchk_min = LENCHK_MIN;

bool traced(UINT level) { return cor_debugary['S'] && testd('S', 'O', level) != 0; }

// One call's open domain and its value readers.
struct Dom {
  VSET v;
  UINT db;
  ELT n;
  CTXREG* cu() const { return v.VUV->ctxreg; }
  CTXREG* cl() const { return v.LOV->ctxreg; }
  CTXREG* cs() const { return v.SDV->ctxreg; }
  void open() { vs_open(cu(), cl(), cs()); }
  void close() { vs_close(cu(), cl(), cs()); }
  VSVAL get(ELT id) { return vs_next(cu(), cl(), cs(), id); }
  void open_domain(CVID VSV, CVID VXV, UINT dbnum) {
    str_get(&v, VSV, VXV);
    db = dbnum;
    n = map_length(v.VUV);
  }
};

bool empty_set(CVID vec) { return vec->vtype == ATOMIC_TYPE ? vec->vvalue == 0 : bit_onesXL(vec) == 0; }

// vec = the ids lo to hi (none when lo > hi).
void set_range(CVID vec, ELT lo, ELT hi) {
  if (lo > hi) vec_atomic(vec, 0);
  else if (lo == hi) vec_atomic(vec, lo);
  else bit_mask(vec, lo, hi - lo + 1);
}

// The answer's ids as they are found, ascending, in a growing map of 4-byte
// entries; finish turns them into a bit vector.
class Collector {
 public:
  Collector(UINT db, ELT n) : list_(vec_gettemp(db)) {
    const ELT step = n == 0 ? 1 : std::min<ELT>(n, 16384);
    map_create(list_, step - 1, 4);
    ctx_ = list_->ctxreg;
    ctx_->base_vec = list_;
    mreg_open(ctx_);
    ctx_->end_count = step;
    ctx_->bit_index = 0;
  }
  void add(ELT id) { mreg_putnext(ctx_, ++count_, id); }
  void finish(CVID bit) {
    mreg_close(ctx_);
    if (count_ == 0) vec_atomic(bit, 0);
    else map2bit_mis(bit, list_);
    vec_freetemp(list_);
  }

 private:
  VID list_;
  CTXREG* ctx_ = nullptr;
  ELT count_ = 0;
};

// The candidates of dst (ids past the domain's end are no values) through
// test, in ascending order; dst becomes those that pass.
template <class Test>
void scan(Dom& d, CVID dst, Test test) {
  Collector col(d.db, d.n);
  if (!empty_set(dst) && d.n > 0) {
    CTXREG* cc = dst->ctxreg;
    cc->base_vec = dst;
    breg_open(cc);
    d.open();
    for (BITS r = 1;; r++) {
      const POSN id = breg_nextpos(cc, r);
      if (id == 0 || id > d.n) break;
      if (test(d.get(id))) col.add(id);
    }
    d.close();
    breg_close(cc);
  }
  col.finish(dst);
}

// ---- trie searches ----

// 1 when a value equal to the key under the collation exists; *p its id,
// else the id the key would take. The ids are the values in the trie's
// order (the collated bytes, shorter ones padded with zeros), so the place
// is found by bisection over them: a few reads of the store, where the
// trie's bottom level was walked entry by entry from the key's branch on
// (a prefix before every value of a domain of all the database's texts,
// 10^7 of them, took seconds).
bool trie_search(Dom& d, const uint8_t* key, UINT len, ELT* p) {
  const UINT ctn = d.v.collation;
  // The empty string, when held, is id 1, before the trie's values (it and
  // a value of zero weights compare alike).
  ELT lo = d.v.mty_str != 0 ? 2 : 1, hi = d.n + 1;  // the first value not below the key is in [lo, hi]
  d.open();
  while (lo < hi) {
    const ELT mid = lo + (hi - lo) / 2;
    const VSVAL v = d.get(mid);
    // Odd: the key is greater (the value below it).
    if (c0_compare_keys(key, len, v.ptr, v.len, ctn, ctn, 1) & 1)
      lo = mid + 1;
    else
      hi = mid;
  }
  bool found = false;
  if (lo <= d.n) {
    const VSVAL v = d.get(lo);
    found = c0_compare_keys(key, len, v.ptr, v.len, ctn, ctn, 1) == 0;
  }
  d.close();
  *p = lo;
  return found;
}

bool begins_with(const VSVAL& v, const uint8_t* yp, UINT len, const uint8_t* w) {
  if (v.len < len) return false;
  for (UINT t = 0; t < len; t++)
    if (w[v.ptr[t]] != w[yp[t]]) return false;
  return true;
}

// The ids [*b, *e) of the values that begin with the len bytes at yp under
// the domain's collation. The first is the trie's place for the prefix or,
// when the value there is the prefix itself short of trailing zero weights,
// the next one; the end is found by galloping and bisection over the ids,
// which no collation's weights can fool (the prefix with its last byte
// raised can sort too early, or wrap).
void prefix_bounds(Dom& d, const uint8_t* yp, UINT len, ELT* pb, ELT* pe) {
  ELT b = d.n + 1, e = b;
  if (len > 0 && d.n > 0) {
    trie_search(d, yp, len, &b);
    const uint8_t* w = str_ctary[d.v.collation];
    d.open();
    if (b <= d.n && !begins_with(d.get(b), yp, len, w)) b++;
    if (b <= d.n && begins_with(d.get(b), yp, len, w)) {
      // Galloping first, so that a short range costs few reads.
      ELT lo = b, hi = d.n + 1;
      for (ELT step = 1; lo + step <= d.n; step *= 2) {
        if (!begins_with(d.get(lo + step), yp, len, w)) {
          hi = lo + step;
          break;
        }
        lo += step;
      }
      while (hi - lo > 1) {
        const ELT mid = lo + (hi - lo) / 2;
        if (begins_with(d.get(mid), yp, len, w)) lo = mid;
        else hi = mid;
      }
      e = hi;
    } else {
      b = e = d.n + 1;
    }
    d.close();
  }
  *pb = b;
  *pe = e;
}

// dst = the values that begin with the len bytes at yp (all of them when dst
// is empty on entry, else those of dst).
void prefix_range(Dom& d, CVID dst, const uint8_t* yp, UINT len) {
  ELT b = 0, e = 0;
  prefix_bounds(d, yp, len, &b, &e);
  if (empty_set(dst)) {
    set_range(dst, b, e - 1);
    return;
  }
  VID range = vec_gettemp(d.db);
  set_range(range, b, e - 1);
  bit_boolop(dst, dst, range, BOOL_AND);
  vec_freetemp(range);
}

// ---- regular expressions ----

// Escaped bytes TRE takes literally: punctuation, except the word-boundary
// and buffer assertions.
bool literal_escape(uint8_t b) {
  return b < 0x80 && std::ispunct(b) && b != '<' && b != '>' && b != '`' && b != '\'';
}

// The literal prefix every match of the expression begins with, into buf (at
// most cap bytes); 0 when the expression is not anchored or no prefix is
// sure. Conservative: a shorter prefix only narrows less. The scan goes on
// past cap bytes: a quantifier after them can still cut the prefix back.
UINT str_build_sstr(uint8_t* buf, UINT cap, const uint8_t* ex, UINT len) {
  constexpr UINT NONE = ~UINT{0};
  UINT plen = 0, closed = NONE;
  bool anchored = false;
  std::vector<UINT> groups;  // prefix length at each open "("
  auto put = [&](uint8_t b) {
    if (plen < cap) buf[plen] = b;
    plen++;
  };
  UINT i = 0;
  for (; i < len; i++) {
    const uint8_t b = ex[i];
    const UINT after_group = closed;
    closed = NONE;
    bool stop = false;
    switch (b) {
      case 0:  // TRE reads the expression up to its first zero byte
        stop = true;
        break;
      case '\\':
        if (i + 1 < len && literal_escape(ex[i + 1])) put(ex[++i]);
        else stop = true;
        break;
      case '(':
        groups.push_back(plen);
        break;
      case ')':
        if (groups.empty()) {
          stop = true;
        } else {
          closed = groups.back();
          groups.pop_back();
        }
        break;
      case '$':
      case '+':
      case '.':
      case '[':
      case ']':
        stop = true;
        break;
      case '?':
      case '*':
      case '{':
        // The atom before it becomes optional or counted: a closed group
        // from its start, else the last byte.
        if (after_group != NONE) plen = after_group;
        else if (plen == 0) return 0;
        else plen--;
        stop = true;
        break;
      case '^':
        if (plen == 0) anchored = true;
        else if (anchored) stop = true;
        else return 0;
        break;
      case '|':
        if (groups.empty()) return 0;
        plen = groups.front();
        stop = true;
        break;
      default:
        put(b);
        break;
    }
    if (stop) break;
  }
  // A group still open may yet be made optional or be one of several
  // alternatives: nothing from its start on is sure.
  if (!groups.empty()) plen = std::min(plen, groups.front());
  return anchored ? std::min(plen, cap) : 0;
}

// How TRE reads an extended expression, as far as its structure goes: the
// kind of the element at i and the offset after it. len stops at the
// expression's first zero byte (TRE reads no further); depth is the number
// of groups open before i (a ")" outside any is a literal byte to TRE).
// Elements TRE refuses to compile may be read any way: they never reach a
// value.
enum class Ere : uint8_t { atom, quoted, escape, backref, open, flags, close, alt, repeat, bound, anchor };
struct EreTok {
  Ere kind;
  UINT end;
};

EreTok ere_next(const uint8_t* ex, UINT len, UINT i, UINT depth) {
  auto find = [&](UINT from, uint8_t b) {
    while (from < len && ex[from] != b) from++;
    return from;
  };
  switch (ex[i]) {
    case '\\': {
      if (i + 1 >= len) return {Ere::atom, len};
      const uint8_t b = ex[i + 1];
      if (b == 'Q') {  // literal bytes up to "\E"
        UINT j = i + 2;
        while (j + 1 < len && !(ex[j] == '\\' && ex[j + 1] == 'E')) j++;
        return {Ere::quoted, j + 1 < len ? j + 2 : len};
      }
      if (b >= '0' && b <= '9') return {Ere::backref, i + 2};
      if (b == 'x' && i + 2 < len && ex[i + 2] == '{') {
        const UINT j = find(i + 3, '}');
        return {Ere::escape, j < len ? j + 1 : len};
      }
      UINT j = i + 2;
      if (b == 'x')
        while (j < len && j < i + 4 && std::isxdigit(ex[j])) j++;
      return {Ere::escape, j};
    }
    case '[': {
      // "]" first (after "^") is a member; "x-y" a range; "[:name:]" a class.
      UINT j = i + 1;
      if (j < len && ex[j] == '^') j++;
      const UINT first = j;
      while (j < len) {
        if (ex[j] == ']' && j > first) return {Ere::atom, j + 1};
        if (j + 2 < len && ex[j + 1] == '-' && ex[j + 2] != ']') {
          j += 3;
        } else if (j + 1 < len && ex[j] == '[' && ex[j + 1] == ':') {
          const UINT c = find(j + 2, ':');
          j = c < len ? c + 2 : len;
        } else {
          j++;
        }
      }
      return {Ere::atom, len};
    }
    case '(': {
      if (i + 1 >= len || ex[i + 1] != '?') return {Ere::open, i + 1};
      // "(?flags:" opens a group; "(?flags)" and "(?#comment)" open none.
      UINT j = i + 2;
      while (j < len && (ex[j] == 'i' || ex[j] == 'n' || ex[j] == 'r' || ex[j] == 'U' || ex[j] == '-')) j++;
      if (j < len && ex[j] == ':') return {Ere::open, j + 1};
      if (j < len && ex[j] == '#') j = find(j, ')');
      return {Ere::flags, j < len ? j + 1 : len};
    }
    case ')':
      return {depth > 0 ? Ere::close : Ere::atom, i + 1};
    case '|':
      return {Ere::alt, i + 1};
    case '*':
    case '+':
    case '?':
      return {Ere::repeat, i + 1};
    case '{': {
      const UINT j = find(i + 1, '}');
      return {Ere::bound, j < len ? j + 1 : len};
    }
    case '^':
    case '$':
      return {Ere::anchor, i + 1};
    default:
      return {Ere::atom, i + 1};
  }
}

// The expression's length as TRE reads it: up to its first zero byte.
UINT ere_length(const uint8_t* ex, UINT len) {
  const void* z = std::memchr(ex, 0, len);
  return z ? UINT(static_cast<const uint8_t*>(z) - ex) : len;
}

// The literal prefix every match begins with (str_build_sstr on each
// top-level branch, all anchored, cut to what they share), into buf (at
// most cap bytes); 0 when there is none.
UINT regex_prefix(uint8_t* buf, UINT cap, const uint8_t* ex, UINT len) {
  UINT depth = 0, from = 0, plen = 0;
  bool first = true;
  std::vector<uint8_t> other;
  for (UINT i = 0;;) {
    const EreTok t = i < len ? ere_next(ex, len, i, depth) : EreTok{Ere::alt, len};
    if (t.kind == Ere::open) depth++;
    if (t.kind == Ere::close) depth--;
    if (t.kind == Ere::alt && depth == 0) {
      if (first) {
        plen = str_build_sstr(buf, cap, ex + from, i - from);
        first = false;
      } else {
        other.resize(plen);
        const UINT n = str_build_sstr(other.data(), plen, ex + from, i - from);
        plen = UINT(std::mismatch(buf, buf + std::min(plen, n), other.data()).first - buf);
      }
      if (plen == 0 || i >= len) return plen;
      from = t.end;
    }
    i = t.end;
  }
}

// Expressions TRE must not be given, found before it sees them, in one
// pass that stops at the first reason: back references (TRE matches them by
// backtracking, exponential in the value's length, and extended syntax has
// none), groups nested deeper than REGEX_MAXDEPTH, and more than
// REGEX_MAXPOS positions (each literal, bracket, "." and escape one,
// counted repetitions multiplied out as TRE expands them): TRE's matcher
// takes about 50 bytes of the thread's stack per position.
constexpr uint64_t REGEX_MAXPOS = 6144;
constexpr UINT REGEX_MAXDEPTH = 256;

bool regex_refused(const uint8_t* ex, UINT len) {
  constexpr uint64_t CAP = REGEX_MAXPOS + 1;
  std::vector<uint64_t> sizes{0};  // positions in each open group so far
  uint64_t total = 0;              // of all of them
  uint64_t last = 0;               // positions of the atom before a quantifier
  for (UINT i = 0; i < len;) {
    const EreTok t = ere_next(ex, len, i, UINT(sizes.size() - 1));
    switch (t.kind) {
      case Ere::backref:
        return true;
      case Ere::open:
        if (sizes.size() > REGEX_MAXDEPTH) return true;
        sizes.push_back(0);
        last = 0;
        break;
      case Ere::close:
        last = sizes.back();
        sizes.pop_back();
        sizes.back() += last;
        break;
      case Ere::atom:
      case Ere::escape:
      case Ere::quoted:
        last = t.kind == Ere::quoted ? t.end - i : 1;
        sizes.back() += last;
        total += last;
        break;
      case Ere::bound: {
        // {m}: m copies; {m,n}: n; {m,}: m + 1.
        uint64_t m = 0, n = 0;
        bool comma = false, upper = false;
        for (UINT j = i + 1; j < t.end && ex[j] != '}'; j++) {
          if (ex[j] == ',') comma = true;
          if (ex[j] < '0' || ex[j] > '9') continue;
          uint64_t& x = comma ? n : m;
          x = std::min<uint64_t>(x * 10 + (ex[j] - '0'), CAP);
          upper = upper || comma;
        }
        const uint64_t copies = std::max<uint64_t>(comma ? (upper ? n : m + 1) : m, 1);
        const uint64_t more = std::min(last * (copies - 1), CAP);
        sizes.back() += more;
        total += more;
        last = std::min(last * copies, CAP);
        break;
      }
      case Ere::alt:
        last = 0;
        break;
      default:
        break;
    }
    if (total > REGEX_MAXPOS) return true;
    i = t.end;
  }
  return false;
}

int find_regex(Dom& d, CVID dst, const VSVAL* crit) {
  if (!crit->ptr) {
    vec_atomic(dst, 0);
    return 0;
  }
  if (crit->len == 0) {
    // Only the empty string matches the empty expression.
    const bool hit = d.v.mty_str && !empty_set(dst) &&
                     (dst->vtype == ATOMIC_TYPE ? dst->vvalue == 1 : bit_pos2cnt(dst, 1) != 0);
    vec_atomic(dst, hit ? 1 : 0);
    return 0;
  }
  BYTE* page = vec_datapage(d.db);
  const UINT size = vec_datasize();
  const UINT len = ere_length(crit->ptr, crit->len);
  if (crit->len >= size || regex_refused(crit->ptr, len)) {
    vec_atomic(dst, 0);
    return STR_REGEX_BAD;
  }
  std::memcpy(page, crit->ptr, crit->len);
  page[crit->len] = 0;
  regex_t re;
  if (regcomp_hook) regcomp_hook(reinterpret_cast<const char*>(page));
  if (tre_regcomp(&re, reinterpret_cast<const char*>(page), REG_EXTENDED | REG_NOSUB) != REG_OK) {
    vec_atomic(dst, 0);
    return STR_REGEX_BAD;
  }
  if (!empty_set(dst)) {
    UINT auxsiz = 0;
    uint8_t* aux = static_cast<uint8_t*>(vec_auxbuf(d.db, &auxsiz));
    const UINT plen = regex_prefix(aux, auxsiz * 8, crit->ptr, len);
    if (plen > 0) prefix_range(d, dst, aux, plen);
  }
  int status = 0;
  scan(d, dst, [&](const VSVAL& v) {
    if (v.len == 0) return false;
    const UINT n = std::min(v.len, size - 1);
    std::memcpy(page, v.ptr, n);
    page[n] = 0;
    const char* s = reinterpret_cast<const char*>(page);
    int a = tre_regexec(&re, s, 0, nullptr, 0);
    if (regexec_hook) a = regexec_hook(s, a);
    if (a == REG_OK) return true;
    if (a != REG_NOMATCH) status = STR_REGEX_FAILED;
    return false;
  });
  tre_regfree(&re);
  return status;
}

// ---- the value-by-value conditions ----

void find_sounds(Dom& d, CVID dst, const VSVAL* crit) {
  char cp[STR_CODE_LEN], ca[STR_CODE_LEN];
  const bool calt = str_encode1(cp, ca, crit) > 0;
  scan(d, dst, [&](const VSVAL& v) {
    char vp[STR_CODE_LEN], va[STR_CODE_LEN];
    const bool valt = str_encode1(vp, va, &v) > 0;
    return !std::strcmp(vp, cp) || (calt && !std::strcmp(vp, ca)) ||
           (valt && (!std::strcmp(va, cp) || (calt && !std::strcmp(va, ca))));
  });
}

void find_fuzzy(Dom& d, CVID dst, const VSVAL* crit, UINT f) {
  uint32_t* cols = reinterpret_cast<uint32_t*>(vec_datapage(d.db));
  const uint32_t clen = vec_datasize() / 4;
  scan(d, dst, [&](const VSVAL& v) { return edit_dist_calc(&v, crit, cols, clen, f) == 1; });
}

// A pattern whose first k bytes are literal: only the values that begin
// with them, and only their bytes after them.
void find_pattern(Dom& d, CVID dst, const VSVAL* crit, UINT k) {
  if (empty_set(dst)) return;
  prefix_range(d, dst, crit->ptr, k);
  const VSVAL rest{crit->ptr + k, crit->len - k};
  const WcMatcher m(&rest, d.v.collation);
  scan(d, dst, [&](const VSVAL& v) {
    if (v.len < k) return false;
    const VSVAL tail{v.ptr + k, v.len - k};
    return m.check(&tail) == 1;
  });
}

// Entries of a large sort buffer for c candidates.
UBINT bigbuf_entries(UBINT c) {
  if (c > 536870912) return 67108864;
  if (c > 268435456) return 33554432;
  if (c > 67108864) return 16777216;
  if (c > 16777216) return 8388608;
  return c / 4;
}

// Candidates up to which a leading-wildcard scan pairs each id with its
// element in memory (16 bytes each) rather than through map vectors.
constexpr UBINT kPairedScanMax = 1 << 20;

// find_wildscan over few candidates: each id paired with its element (one
// read of the unit map), the pairs sorted by element, the values read in
// that order and the matching ids collected and sorted.
void wildscan_paired(Dom& d, CVID dst, CVID cand, UBINT c, const VSVAL* crit) {
  std::vector<SORTWORK8> pairs;
  pairs.reserve(static_cast<size_t>(c));
  CTXREG* cc = cand->ctxreg;
  cc->base_vec = cand;
  POSN pos = 0;
  OnesRun runs[512];
  breg_openrunsXL(cc, &pos);
  for (UINT got; (got = breg_runsXL(cc, &pos, runs, 512)) != 0;)
    for (UINT u = 0; u < got; u++)
      for (POSN id = runs[u].first; id < runs[u].first + runs[u].count; id++) pairs.push_back(SORTWORK8{id, id});
  breg_closeXL(cc);
  mreg_open(d.cu());
  mreg_get_multi_s8(d.cu(), pairs.data(), static_cast<UINT>(pairs.size()));
  mreg_close(d.cu());
  corsort_s8(pairs.data(), static_cast<UINT>(pairs.size()), 1);
  const WcMatcher m(crit, d.v.collation);
  std::vector<BITS> hits;
  vs_open(nullptr, d.cl(), d.cs());
  for (const SORTWORK8& p : pairs) {
    const VSVAL v = vs_next(nullptr, d.cl(), d.cs(), p.eid);
    if (m.check(&v)) hits.push_back(p.tid);
  }
  vs_close(nullptr, d.cl(), d.cs());
  std::sort(hits.begin(), hits.end());
  if (hits.empty())
    vec_atomic(dst, 0);
  else
    cast_int2bit(dst, hits.data(), static_cast<UINT>(hits.size()), 0);
}

// A pattern that begins with a wildcard: every candidate, read in storage
// order (elements), the matches translated back to value ids.
void find_wildscan(Dom& d, CVID dst, const VSVAL* crit) {
  if (d.n == 0 || empty_set(dst)) {
    vec_atomic(dst, 0);
    return;
  }
  const UINT db = d.db;
  VID cand = vec_gettemp(db), E_s = vec_gettemp(db), CE = vec_gettemp(db), EUV = vec_gettemp(db);
  VID kept = vec_gettemp(db), kept2 = vec_gettemp(db), M = vec_gettemp(db);
  bit_mask(cand, 1, d.n);
  bit_boolop(cand, dst, cand, BOOL_AND);
  const UBINT c = bit_onesXL(cand);
  if (c > 0 && c <= kPairedScanMax && c < lenchk_min) {
    wildscan_paired(d, dst, cand, c, crit);
    for (VID t : {M, kept2, kept, EUV, CE, E_s, cand}) vec_freetemp(t);
    return;
  }
  UINT sortsiz = 0, bigsiz = 0;
  vec_sortbuf(db, &sortsiz);
  const UBINT want = bigbuf_entries(c);
  const bool took = want > sortsiz && !vec_bigbuf(db, &bigsiz);
  if (took) vec_bigbuf_alloc(db, want);
  vec_atomic(dst, 0);
  if (c > 0) {
    map2bit_ndx(E_s, d.v.VUV, cand);
    map_sel(CE, d.v.VUV, cand);
    map_inverse(EUV, E_s, cand, CE);
    VID scanset = E_s;
    if (c >= lenchk_min && crit->len >= 8) {
      // Stored lengths that cannot match are skipped unread (AES-keyed
      // stores keep padded lengths: only the lower bound holds there).
      const bool star = std::memchr(crit->ptr, STR_WILDN, crit->len) != nullptr;
      vs_lenchk(kept, d.v.LOV, d.v.SDV, E_s, wc_minlen(crit->ptr, crit->len), 0);
      scanset = kept;
      if (!star && byte_getkey(d.v.SDV) != 0xFFFFFFFF) {
        vs_lenchk(kept2, d.v.LOV, d.v.SDV, kept, crit->len, 1);
        scanset = kept2;
      }
    }
    Collector col(db, c);
    const WcMatcher m(crit, d.v.collation);
    CTXREG* cc = scanset->ctxreg;
    cc->base_vec = scanset;
    breg_open(cc);
    vs_open(nullptr, d.cl(), d.cs());
    for (BITS r = 1;; r++) {
      const POSN elt = breg_nextpos(cc, r);
      if (elt == 0) break;
      const VSVAL v = vs_next(nullptr, d.cl(), d.cs(), elt);
      if (m.check(&v)) col.add(elt);
    }
    vs_close(nullptr, d.cl(), d.cs());
    breg_close(cc);
    col.finish(M);
    map2bit_sel(dst, E_s, EUV, M);
  }
  if (took) vec_bigbuf_free(db);
  for (VID t : {M, kept2, kept, EUV, CE, E_s, cand}) vec_freetemp(t);
}

enum class Method { compare, prefix, all, pattern, wildscan, sounds, fuzzy, regex };

// How cond on crit (a null pointer already made empty) is answered; *k the
// bytes the trie searches (the literal ones of a prefix or a pattern).
Method method_of(const VSVAL* crit, UINT cond, UINT* k) {
  *k = crit->len;
  if (cond == STR_SOUNDS) return Method::sounds;
  if (cond >= STR_DIST1) return Method::fuzzy;
  if (cond == STR_REGEX) return Method::regex;
  if ((cond != STR_NE && cond != STR_EQ) || *k == 0) return Method::compare;
  UINT i = 0;
  while (i < *k && crit->ptr[i] != STR_WILD1 && crit->ptr[i] != STR_WILDN) i++;
  if (i == *k) return Method::compare;
  Method how;
  if (i == *k - 1 && crit->ptr[i] == STR_WILDN) how = i == 0 ? Method::all : Method::prefix;
  else how = i > 0 ? Method::pattern : Method::wildscan;
  if (how == Method::prefix || how == Method::pattern) *k = i;
  return how;
}

}  // namespace

void str_find_search_range(CVID dst, FARG* args, const uint8_t* yp, UINT len) {
  Dom d{*args->vecs, dst->dbcnum, map_length(args->vecs->VUV)};
  prefix_range(d, dst, yp, len);
}

int str_find_range(CVID VSV, CVID VXV, const VSVAL* crit, UINT cond, ELT* lo, ELT* hi) {
  if (cond < STR_LT || cond > STR_DIST9) cond = STR_EQ_LIT;
  const VSVAL cv{crit->ptr, crit->ptr ? crit->len : 0};
  UINT k = 0;
  const Method how = method_of(&cv, cond, &k);
  Dom d;
  d.open_domain(VSV, VXV, VSV->dbcnum);
  ELT b = 1, e = d.n + 1;
  if (how == Method::prefix || how == Method::pattern) prefix_bounds(d, cv.ptr, k, &b, &e);
  str_free(&d.v);
  *lo = b;
  *hi = e - 1;
  return how == Method::prefix;
}

void str_find_set_regexec_hook(int (*hook)(const char*, int)) { regexec_hook = hook; }
void str_find_set_regcomp_hook(void (*hook)(const char*)) { regcomp_hook = hook; }
void str_find_set_lenchk_min(UBINT n) { lenchk_min = n ? n : LENCHK_MIN; }

int str_find_cc(CVID dst, CVID VSV, CVID VXV, const VSVAL* crit, UINT cond) {
  if (traced(3))
    printd(cor_debugary['S'] - 1, 'O', 3, "str_find_cc(%u %u %u %p %u): enter\n", dst->regnum, VSV->regnum,
           VXV->regnum, static_cast<const void*>(crit), cond);
  if (cond < STR_LT || cond > STR_DIST9) cond = STR_EQ_LIT;
  // A null pointer never has bytes, whatever length it comes with.
  const VSVAL cv{crit->ptr, crit->ptr ? crit->len : 0};
  crit = &cv;
  UINT k = 0;
  const Method how = method_of(crit, cond, &k);
  Dom d;
  d.open_domain(VSV, VXV, dst->dbcnum);
  int status = 0;
  switch (how) {
    case Method::compare: {
      // p: the first id not below the criterion; q: the first above it.
      ELT p = 1;
      bool found = d.v.mty_str != 0;
      if (k > 0) found = trie_search(d, crit->ptr, k, &p);
      const ELT q = found ? p + 1 : p;
      switch (cond) {
        case STR_LT: set_range(dst, 1, p - 1); break;
        case STR_LE: set_range(dst, 1, q - 1); break;
        case STR_GT: set_range(dst, q, d.n); break;
        case STR_GE: set_range(dst, p, d.n); break;
        default: vec_atomic(dst, found ? p : 0); break;
      }
      break;
    }
    case Method::prefix:
      vec_atomic(dst, 0);
      prefix_range(d, dst, crit->ptr, k);
      break;
    case Method::all:
      set_range(dst, 1, d.n);
      break;
    case Method::pattern:
      find_pattern(d, dst, crit, k);
      break;
    case Method::wildscan:
      find_wildscan(d, dst, crit);
      break;
    case Method::sounds:
      find_sounds(d, dst, crit);
      break;
    case Method::fuzzy:
      find_fuzzy(d, dst, crit, cond - 9);
      break;
    case Method::regex:
      status = find_regex(d, dst, crit);
      break;
  }
  str_free(&d.v);
  if (cond == STR_NE) {
    VID all = vec_gettemp(d.db);
    set_range(all, 1, d.n);
    bit_boolop(dst, all, dst, BOOL_ANDNOT);
    vec_freetemp(all);
  }
  if (traced(4)) printd(cor_debugary['S'] - 1, 'O', 4, "str_find_cc(): return %d\n", status);
  return status;
}
