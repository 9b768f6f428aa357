/*
 * Generates the eight TPC-H tables as '|'-separated .tbl files and supplies their column lists,
 * row counts and CREATE TABLE statements. Each field is a hash of its column's stream, the row's
 * key and a draw number, so a row can be made on its own, in whatever order, and the output does
 * not depend on the number of threads. The row writers append text to strings, taking comments
 * from one shared pool of generated sentences. tpchGenerate builds that pool first, then has
 * worker threads turn ranges of keys into text, and itself writes the finished ranges in key
 * order. Failures are reported through the result's why string, and generation stops early once it
 * is set.
 */
#include "bench/tpch/tpchgen.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "bench/tpch/tpchlists.h"

namespace tpch {

namespace {

// ---- values from hashes --------------------------------------------------

uint64_t mix(uint64_t z) {
  // Each step here can be undone (adding a constant, xoring with a right shift, multiplying by an
  // odd number), so two different inputs never give the same result.
  z += 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// One stream per column that draws; a draw is a hash of the stream, the row
// and the draw's number within the row.
enum Stream : uint64_t {
  // The numbers feed the hash, so inserting or moving a name renumbers those after it and changes
  // the data in their columns. A new stream goes at the end if existing output is to stay the
  // same.
  kPName = 1, kPMfgr, kPBrand, kPType, kPSize, kPContainer, kPComment,
  kSAddress, kSNation, kSPhone, kSAcctbal, kSComment, kSBbb,
  kPsQty, kPsCost, kPsComment,
  kCAddress, kCNation, kCPhone, kCAcctbal, kCSegment, kCComment,
  kOCust, kODate, kOPriority, kOClerk, kOComment, kOLines,
  kLPart, kLSupp, kLQty, kLDiscount, kLTax, kLShip, kLCommit, kLReceipt, kLFlag, kLInstruct, kLMode, kLComment,
  kNComment, kRComment, kPool,
};

// The stream and draw number are scattered by the inner mix before the row is xored in. If k were
// simply added to the row, draw 1 of row 5 would repeat draw 0 of row 6. Callers that need several
// values for one field must give each its own k.
uint64_t draw(uint64_t stream, uint64_t row, uint64_t k = 0) {
  return mix(mix(stream * 0xD1B54A32D192ED03ull + k) ^ row);
}
// Both ends are included, so lo 1 and hi 5 take the hash modulo 5 and add 1. hi must not be below
// lo: with hi = lo - 1 the divisor would be zero. The slight bias of the modulo is negligible for
// ranges this small against 64 bits.
int64_t uniform(uint64_t stream, uint64_t row, int64_t lo, int64_t hi, uint64_t k = 0) {
  return lo + static_cast<int64_t>(draw(stream, row, k) % static_cast<uint64_t>(hi - lo + 1));
}

// ---- the specification's lists ---------------------------------------------

struct Weighted {
  const char* text;
  int weight;
};

// The text grammar's word lists with their weights.
const Weighted kNouns[] = {
    {"packages", 40}, {"requests", 40}, {"accounts", 40}, {"deposits", 40}, {"foxes", 20}, {"ideas", 20},
    {"theodolites", 20}, {"pinto beans", 20}, {"instructions", 20}, {"dependencies", 10}, {"excuses", 10},
    {"platelets", 10}, {"asymptotes", 10}, {"courts", 5}, {"dolphins", 5}, {"multipliers", 1}, {"sauternes", 1},
    {"warthogs", 1}, {"frets", 1}, {"dinos", 1}, {"attainments", 1}, {"somas", 1}, {"Tiresias", 1},
    {"patterns", 1}, {"forges", 1}, {"braids", 1}, {"frays", 1}, {"warhorses", 1}, {"dugouts", 1},
    {"notornis", 1}, {"epitaphs", 1}, {"pearls", 1}, {"tithes", 1}, {"waters", 1}, {"orbits", 1}, {"gifts", 1},
    {"sheaves", 1}, {"depths", 1}, {"sentiments", 1}, {"decoys", 1}, {"realms", 1}, {"pains", 1},
    {"grouches", 1}, {"escapades", 1}, {"hockey players", 1},
};
const Weighted kVerbs[] = {
    {"sleep", 20}, {"wake", 20}, {"are", 20}, {"cajole", 20}, {"haggle", 20}, {"nag", 10}, {"use", 10},
    {"boost", 10}, {"affix", 5}, {"detect", 5}, {"integrate", 5}, {"maintain", 1}, {"nod", 1}, {"was", 1},
    {"lose", 1}, {"sublate", 1}, {"solve", 1}, {"thrash", 1}, {"promise", 1}, {"engage", 1}, {"hinder", 1},
    {"print", 1}, {"x-ray", 1}, {"breach", 1}, {"eat", 1}, {"grow", 1}, {"impress", 1}, {"mold", 1},
    {"poach", 1}, {"serve", 1}, {"run", 1}, {"dazzle", 1}, {"snooze", 1}, {"doze", 1}, {"unwind", 1},
    {"kindle", 1}, {"play", 1}, {"hang", 1}, {"believe", 1}, {"doubt", 1},
};
const Weighted kAdjectives[] = {
    {"special", 20}, {"pending", 20}, {"unusual", 20}, {"express", 20}, {"furious", 1}, {"sly", 1},
    {"careful", 1}, {"blithe", 1}, {"quick", 1}, {"fluffy", 1}, {"slow", 1}, {"quiet", 1}, {"ruthless", 1},
    {"thin", 1}, {"close", 1}, {"dogged", 1}, {"daring", 1}, {"brave", 1}, {"stealthy", 1}, {"permanent", 1},
    {"enticing", 1}, {"idle", 1}, {"busy", 1}, {"regular", 50}, {"final", 40}, {"ironic", 40}, {"even", 30},
    {"bold", 20}, {"silent", 10},
};
const Weighted kAdverbs[] = {
    {"sometimes", 1}, {"always", 1}, {"never", 1}, {"furiously", 50}, {"slyly", 50}, {"carefully", 50},
    {"blithely", 40}, {"quickly", 30}, {"fluffily", 20}, {"slowly", 1}, {"quietly", 1}, {"ruthlessly", 1},
    {"thinly", 1}, {"closely", 1}, {"doggedly", 1}, {"daringly", 1}, {"bravely", 1}, {"stealthily", 1},
    {"permanently", 1}, {"enticingly", 1}, {"idly", 1}, {"busily", 1}, {"regularly", 1}, {"finally", 1},
    {"ironically", 1}, {"evenly", 1}, {"boldly", 1}, {"silently", 1},
};
const Weighted kPrepositions[] = {
    {"about", 50}, {"above", 50}, {"according to", 50}, {"across", 50}, {"after", 50}, {"against", 40},
    {"along", 40}, {"alongside of", 30}, {"among", 30}, {"around", 20}, {"at", 10}, {"atop", 1}, {"before", 1},
    {"behind", 1}, {"beneath", 1}, {"beside", 1}, {"besides", 1}, {"between", 1}, {"beyond", 1}, {"by", 1},
    {"despite", 1}, {"during", 1}, {"except", 1}, {"for", 1}, {"from", 1}, {"in place of", 1}, {"inside", 1},
    {"instead of", 1}, {"into", 1}, {"near", 1}, {"of", 1}, {"on", 1}, {"outside", 1}, {"over", 1},
    {"past", 1}, {"since", 1}, {"through", 1}, {"throughout", 1}, {"to", 1}, {"toward", 1}, {"under", 1},
    {"until", 1}, {"up", 1}, {"upon", 1}, {"without", 1}, {"with", 1}, {"within", 1},
};
const Weighted kAuxiliaries[] = {
    {"do", 1}, {"may", 1}, {"might", 1}, {"shall", 1}, {"will", 1}, {"would", 1}, {"can", 1}, {"could", 1},
    {"should", 1}, {"ought to", 1}, {"must", 1}, {"will have to", 1}, {"shall have to", 1},
    {"could have to", 1}, {"should have to", 1}, {"must have to", 1}, {"need to", 1}, {"try to", 1},
};
const Weighted kTerminators[] = {{".", 50}, {";", 1}, {":", 1}, {"?", 1}, {"!", 1}, {"--", 1}};

// N is deduced from the array, so the index stays inside the list whatever its length, and every
// entry is equally likely. Changing a list's length changes most of the picks made from it.
template <size_t N>
const char* pick(const char* const (&list)[N], uint64_t stream, uint64_t row, uint64_t k = 0) {
  return list[draw(stream, row, k) % N];
}

// ---- the text pool -----------------------------------------------------------

// A sequence of sentences of the grammar; comments are substrings of it at
// random offsets.
class TextPool {
 public:
  // The draws are numbered by a plain counter, so the pool is the same on every run. The last
  // sentence usually passes kSize, which the extra 256 bytes of capacity allow for, and resize
  // then cuts the text to exactly kSize, possibly in the middle of a word.
  TextPool() {
    text_.reserve(kSize + 256);
    uint64_t n = 0;
    auto next = [&] { return draw(kPool, n++); };
    while (text_.size() < kSize) sentence(next);
    text_.resize(kSize);
  }
  // A text of random length in [lo, hi] from the pool.
  void append(std::string& out, uint64_t stream, uint64_t row, int lo, int hi) const {
    // Never a blank at either end: a loader may trim it.
    const int64_t len = uniform(stream, row, lo, hi, 0);
    // The 2 held back leaves room for both blank adjustments below: the start may move on by one
    // and the length may grow by one, and the last character read is then at kSize - 1 at the
    // furthest. The result can thus be hi + 1 characters long, which is why p_comment asks for at
    // most 22 and its column is VARCHAR(23).
    size_t at = static_cast<size_t>(uniform(stream, row, 0, static_cast<int64_t>(kSize) - len - 2, 1));
    if (text_[at] == ' ') at++;
    size_t n = static_cast<size_t>(len);
    if (text_[at + n - 1] == ' ') n++;  // the pool never holds two blanks in a row
    out.append(text_, at, n);
  }
  const std::string& text() const { return text_; }

 private:
  static constexpr size_t kSize = size_t{8} << 20;
  template <size_t N, class Next>
  void word(const Weighted (&list)[N], Next& next) {
    // Draws r below the sum of the weights and walks the list, taking each weight off until r
    // falls inside one. For the terminators the sum is 55: r = 52 becomes 2 after ".", 1 after ";"
    // and 0 after ":", so "?" is chosen. As r starts below the sum, the loop always returns from
    // inside.
    int total = 0;
    for (const Weighted& w : list) total += w.weight;
    int r = static_cast<int>(next() % static_cast<uint64_t>(total));
    for (const Weighted& w : list) {
      if (r < w.weight) {
        text_ += w.text;
        return;
      }
      r -= w.weight;
    }
  }
  // The ranges of form carry the weights: 0-9 noun, 10-29 adjective noun, 30-39 adjective,
  // adjective noun, 40-49 adverb adjective noun. No phrase begins or ends with a blank; the
  // callers put single blanks between phrases, which TextPool::append relies on.
  template <class Next>
  void nounPhrase(Next& next) {
    // noun 10, adjective noun 20, adjective, adjective noun 10, adverb adjective noun 10
    const uint64_t form = next() % 50;
    if (form >= 40) {
      word(kAdverbs, next);
      text_ += ' ';
    }
    if (form >= 10) {
      word(kAdjectives, next);
      text_ += form < 30 || form >= 40 ? " " : ", ";
    }
    if (form >= 30 && form < 40) {
      word(kAdjectives, next);
      text_ += ' ';
    }
    word(kNouns, next);
  }
  // form 0-29 is a lone verb, 30 adds an auxiliary, 31-70 add an adverb and 71 adds both. That is
  // why the auxiliary test names two single values while the adverb test is a simple threshold.
  template <class Next>
  void verbPhrase(Next& next) {
    // verb 30, auxiliary verb 1, verb adverb 40, auxiliary verb adverb 1
    const uint64_t form = next() % 72;
    if (form == 30 || form == 71) {
      word(kAuxiliaries, next);
      text_ += ' ';
    }
    word(kVerbs, next);
    if (form > 30) {
      text_ += ' ';
      word(kAdverbs, next);
    }
  }
  template <class Next>
  void prepositionalPhrase(Next& next) {
    word(kPrepositions, next);
    text_ += " the ";
    nounPhrase(next);
  }
  // After the noun phrase, form 0-2 adds a verb phrase, 3-5 a verb and a prepositional phrase, 6-8
  // a verb phrase and an object, 9 and 10 a prepositional phrase ahead of the verb phrase. The
  // terminator follows the last word directly, and the one blank after it separates the sentence
  // from the next.
  template <class Next>
  void sentence(Next& next) {
    const uint64_t form = next() % 11;  // weights 3, 3, 3, 1, 1
    nounPhrase(next);
    text_ += ' ';
    if (form < 3) {
      verbPhrase(next);
    } else if (form < 6) {
      verbPhrase(next);
      text_ += ' ';
      prepositionalPhrase(next);
    } else if (form < 9) {
      verbPhrase(next);
      text_ += ' ';
      nounPhrase(next);
    } else if (form < 10) {
      prepositionalPhrase(next);
      text_ += ' ';
      verbPhrase(next);
      text_ += ' ';
      nounPhrase(next);
    } else {
      prepositionalPhrase(next);
      text_ += ' ';
      verbPhrase(next);
      text_ += ' ';
      prepositionalPhrase(next);
    }
    word(kTerminators, next);
    text_ += ' ';
  }
  std::string text_;
};

// The static is built on the first call and only read afterwards, so threads can share it without
// a lock.
const TextPool& pool() {
  static const TextPool p;
  return p;
}

// ---- field writers -------------------------------------------------------------

void putInt(std::string& out, int64_t v) {
  // snprintf returns the length the whole text would need even when it had to cut it, and that
  // length is passed on to append. The buffer must therefore hold the longest possible value; an
  // int64_t needs at most 20 characters and the final zero byte.
  char b[24];
  const int n = std::snprintf(b, sizeof b, "%lld", static_cast<long long>(v));
  out.append(b, static_cast<size_t>(n));
}
// Writes a count of cents as a decimal with two places. The sign is written separately because the
// whole part alone would lose it: -5 cents gives 0 and 5, hence "-0.05".
void putCents(std::string& out, int64_t c) {
  char b[32];
  const int64_t a = c < 0 ? -c : c;
  const int n = std::snprintf(b, sizeof b, "%s%lld.%02lld", c < 0 ? "-" : "", static_cast<long long>(a / 100),
                              static_cast<long long>(a % 100));
  out.append(b, static_cast<size_t>(n));
}
void putDate(std::string& out, int32_t days) { out += tpchDate(days); }
// Pads the key with zeros to nine digits, so key 42 with prefix "Supplier" becomes
// "Supplier#000000042". Longer keys are not cut. The prefix, the '#' and the digits must together
// fit the buffer.
void putKeyName(std::string& out, const char* prefix, int64_t key) {
  char b[48];
  const int n = std::snprintf(b, sizeof b, "%s#%09lld", prefix, static_cast<long long>(key));
  out.append(b, static_cast<size_t>(n));
}
// A random string of alphanumerics, commas and stops, of length in [lo, hi].
void putVString(std::string& out, uint64_t stream, uint64_t row, int lo, int hi) {
  // The alphabet has exactly 64 characters, matching the modulo below, and leaves out '|', which
  // would split the field. Draw 0 sets the length, so the characters use draws from 1 upwards.
  static const char kAlpha[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ,.";
  const int64_t len = uniform(stream, row, lo, hi, 0);
  for (int64_t i = 0; i < len; i++) out += kAlpha[draw(stream, row, 1 + static_cast<uint64_t>(i)) % 64];
}
// The country code is the nation key plus 10, so callers must pass the same nation they wrote in
// the row. With nations 0-24 the result has 15 characters, the width of the phone columns.
void putPhone(std::string& out, uint64_t stream, uint64_t row, int nation) {
  char b[24];
  const int n = std::snprintf(b, sizeof b, "%02d-%03lld-%03lld-%04lld", nation + 10,
                              static_cast<long long>(uniform(stream, row, 100, 999, 0)),
                              static_cast<long long>(uniform(stream, row, 100, 999, 1)),
                              static_cast<long long>(uniform(stream, row, 1000, 9999, 2)));
  out.append(b, static_cast<size_t>(n));
}

// ---- scale -------------------------------------------------------------------

struct Scale {
  // Every count is rounded and kept at 1 or more, so that even a tiny scale factor leaves no empty
  // key range to draw from. A factor of 0.01 gives 2000 parts, 100 suppliers, 1500 customers,
  // 15000 orders, 10 clerks and, since 0.05 rounds to 0, a bbb of 1.
  explicit Scale(double sf)
      : parts(std::max<int64_t>(1, std::llround(sf * 200000))),
        suppliers(std::max<int64_t>(1, std::llround(sf * 10000))),
        customers(std::max<int64_t>(1, std::llround(sf * 150000))),
        orders(std::max<int64_t>(1, std::llround(sf * 1500000))),
        clerks(std::max<int64_t>(1, std::llround(sf * 1000))),
        // Suppliers whose comments name customers' complaints or
        // recommendations: SF * 5 each, at least one.
        bbb(std::max<int64_t>(1, std::llround(sf * 5))) {}
  int64_t parts, suppliers, customers, orders, clerks, bbb;
};

// Dates are handled as day numbers counted from 1970-01-01, so that they can be compared and
// shifted by plain integer arithmetic; putDate turns them into text.
const int32_t kStartDate = tpchDays(1992, 1, 1);
const int32_t kCurrentDate = tpchDays(1995, 6, 17);
const int32_t kEndDate = tpchDays(1998, 12, 31);

// The price follows from the key alone, so orderRows can price a line without looking the part up.
// Key 1234 gives 90000 + 123 + 23400 = 113523 cents, or 1135.23.
int64_t retailCents(int64_t partkey) { return 90000 + (partkey / 10) % 20001 + 100 * (partkey % 1000); }

// The i-th (0..3) supplier of a part.
int64_t partSupplier(const Scale& s, int64_t partkey, int64_t i) {
  // The step between a part's suppliers is about a quarter of them and grows by one each time the
  // part keys pass another n. With 100 suppliers, part 1 gets 2, 27, 52 and 77, while part 101 has
  // step 26 and gets 2, 28, 54 and 80. partsuppRows and orderRows both use this function, so a
  // line's part and supplier always appear together in partsupp.
  const int64_t n = s.suppliers;
  return (partkey + i * (n / 4 + (partkey - 1) / n)) % n + 1;
}

// The order key of the i-th order (1-based): eight of every 32 keys used.
int64_t orderKey(int64_t i) { return ((i - 1) / 8) * 32 + (i - 1) % 8 + 1; }

// ---- the rows of each table --------------------------------------------------

void partRow(const Scale&, int64_t k, std::string& o) {
  putInt(o, k);
  o += '|';
  // Five distinct colours.
  int chosen[5];
  // tries also goes up on a rejected colour, so the next draw is a new one; repeating the same
  // draw would loop forever. Only the first w entries of chosen are set and searched. The index
  // runs to 91, so kColors must have at least 92 entries.
  for (int w = 0, tries = 0; w < 5; tries++) {
    const int c = static_cast<int>(draw(kPName, static_cast<uint64_t>(k), static_cast<uint64_t>(tries)) % 92);
    if (std::find(chosen, chosen + w, c) != chosen + w) continue;
    chosen[w] = c;
    if (w) o += ' ';
    o += kColors[c];
    w++;
  }
  o += '|';
  const int64_t m = uniform(kPMfgr, static_cast<uint64_t>(k), 1, 5);
  o += "Manufacturer#";
  putInt(o, m);
  o += "|Brand#";
  // The brand's first digit repeats the manufacturer's number: manufacturer 3 with a draw of 4
  // gives Brand#34.
  putInt(o, m);
  putInt(o, uniform(kPBrand, static_cast<uint64_t>(k), 1, 5));
  o += '|';
  o += pick(kTypes1, kPType, static_cast<uint64_t>(k), 0);
  o += ' ';
  o += pick(kTypes2, kPType, static_cast<uint64_t>(k), 1);
  o += ' ';
  o += pick(kTypes3, kPType, static_cast<uint64_t>(k), 2);
  o += '|';
  putInt(o, uniform(kPSize, static_cast<uint64_t>(k), 1, 50));
  o += '|';
  o += pick(kContainers1, kPContainer, static_cast<uint64_t>(k), 0);
  o += ' ';
  o += pick(kContainers2, kPContainer, static_cast<uint64_t>(k), 1);
  o += '|';
  putCents(o, retailCents(k));
  o += '|';
  pool().append(o, kPComment, static_cast<uint64_t>(k), 5, 22);
  o += '\n';
}

// Which suppliers' comments carry "Customer ... Complaints" (1) or
// "Customer ... Recommends" (2): one of each in every stretch of
// suppliers / bbb keys, at random places in its halves.
int bbbKind(const Scale& s, int64_t k) {
  // At scale factor 1 a stretch is 10000 / 5 = 2000 keys, with one complaint among the first 1000
  // and one recommendation among the rest. The places are drawn from the stretch's number j and
  // not from the key, so every key in a stretch is tested against the same two places. A stretch
  // below 2 has no first half and would make the modulo divide by zero. Keys left over after the
  // last full stretch get 0.
  const int64_t stretch = s.suppliers / s.bbb;
  if (stretch < 2) return 0;
  const int64_t j = (k - 1) / stretch, at = (k - 1) % stretch, half = stretch / 2;
  if (j >= s.bbb) return 0;
  if (at == static_cast<int64_t>(draw(kSBbb, static_cast<uint64_t>(j), 0) % static_cast<uint64_t>(half))) return 1;
  if (at == half + static_cast<int64_t>(draw(kSBbb, static_cast<uint64_t>(j), 1) % static_cast<uint64_t>(stretch - half)))
    return 2;
  return 0;
}

void supplierRow(const Scale& s, int64_t k, std::string& o) {
  const uint64_t r = static_cast<uint64_t>(k);
  putInt(o, k);
  o += '|';
  putKeyName(o, "Supplier", k);
  o += '|';
  putVString(o, kSAddress, r, 10, 40);
  o += '|';
  const int nation = static_cast<int>(uniform(kSNation, r, 0, 24));
  putInt(o, nation);
  o += '|';
  putPhone(o, kSPhone, r, nation);
  o += '|';
  putCents(o, uniform(kSAcctbal, r, -99999, 999999));
  o += '|';
  // The comment is built apart from the row so that the replacements below can count positions
  // from its own start.
  std::string c;
  pool().append(c, kSComment, r, 25, 100);
  if (const int kind = bbbKind(s, k)) {
    const char* tail = kind == 1 ? "Complaints" : "Recommends";
    const int64_t len = static_cast<int64_t>(c.size());
    // The two fragments take 9 + 10 = 19 characters, and the comment has at least 25, so both
    // ranges are valid. For length 30 and a gap of 4, at is at most 7: "Customer " then starts at
    // 7 and the tail fills 20 to 29. Each replacement keeps the length, so the column width still
    // holds. Draws 2 and 3 are used because bbbKind takes 0 and 1 from the same stream.
    const int64_t gap = uniform(kSBbb, r, 0, len - 19, 2);
    const int64_t at = uniform(kSBbb, r, 0, len - 19 - gap, 3);
    c.replace(static_cast<size_t>(at), 9, "Customer ");
    c.replace(static_cast<size_t>(at + 9 + gap), 10, tail);
  }
  o += c;
  o += '\n';
}

void partsuppRows(const Scale& s, int64_t part, std::string& o) {
  for (int64_t i = 0; i < 4; i++) {
    // Four consecutive numbers per part give each partsupp row its own draws, with no overlap
    // between parts.
    const uint64_t r = static_cast<uint64_t>(part * 4 + i);
    putInt(o, part);
    o += '|';
    putInt(o, partSupplier(s, part, i));
    o += '|';
    putInt(o, uniform(kPsQty, r, 1, 9999));
    o += '|';
    putCents(o, uniform(kPsCost, r, 100, 100000));
    o += '|';
    pool().append(o, kPsComment, r, 49, 198);
    o += '\n';
  }
}

void customerRow(const Scale&, int64_t k, std::string& o) {
  const uint64_t r = static_cast<uint64_t>(k);
  putInt(o, k);
  o += '|';
  putKeyName(o, "Customer", k);
  o += '|';
  putVString(o, kCAddress, r, 10, 40);
  o += '|';
  const int nation = static_cast<int>(uniform(kCNation, r, 0, 24));
  putInt(o, nation);
  o += '|';
  putPhone(o, kCPhone, r, nation);
  o += '|';
  putCents(o, uniform(kCAcctbal, r, -99999, 999999));
  o += '|';
  o += pick(kSegments, kCSegment, r);
  o += '|';
  pool().append(o, kCComment, r, 29, 116);
  o += '\n';
}

// The i-th order and its lines; the number of lines into *lines.
void orderRows(const Scale& s, int64_t i, std::string& orders, std::string& lineitem, int64_t* lines) {
  const uint64_t r = static_cast<uint64_t>(i);
  const int64_t key = orderKey(i);
  int64_t cust = 0;
  // Customers whose key is a multiple of 3 never get an order, so a third of them have none. Each
  // retry needs a new draw number t, or the same key would come back for ever.
  for (uint64_t t = 0;; t++) {
    cust = uniform(kOCust, r, 1, s.customers, t);
    if (cust % 3 != 0 || s.customers < 3) break;
  }
  // The latest order date is 151 days before the end date because a line may ship 121 days after
  // the order and arrive 30 days after that. The last possible receipt is then kEndDate itself.
  const int32_t date = static_cast<int32_t>(uniform(kODate, r, kStartDate, kEndDate - 151));
  const int64_t n = uniform(kOLines, r, 1, 7);
  int64_t total = 0;
  int shipped = 0;  // lines with status F
  for (int64_t l = 1; l <= n; l++) {
    // l runs from 1 to 7, so multiplying by 8 keeps the line numbers of different orders apart.
    // Raising the maximum above 7 would let them run into the next order's.
    const uint64_t lr = r * 8 + static_cast<uint64_t>(l);
    const int64_t part = uniform(kLPart, lr, 1, s.parts);
    const int64_t supp = partSupplier(s, part, uniform(kLSupp, lr, 0, 3));
    const int64_t qty = uniform(kLQty, lr, 1, 50);
    const int64_t disc = uniform(kLDiscount, lr, 0, 10);
    const int64_t tax = uniform(kLTax, lr, 0, 8);
    const int64_t ext = qty * retailCents(part);
    // Integer arithmetic from left to right, cutting off fractions of a cent after the discount
    // and again after the tax. An ext of 90100 with 5% discount and 8% tax becomes 85595 and then
    // 92442 cents. Reordering the factors would change some totals.
    total += ext * (100 - disc) / 100 * (100 + tax) / 100;
    const int32_t ship = date + static_cast<int32_t>(uniform(kLShip, lr, 1, 121));
    const int32_t commit = date + static_cast<int32_t>(uniform(kLCommit, lr, 30, 90));
    const int32_t receipt = ship + static_cast<int32_t>(uniform(kLReceipt, lr, 1, 30));
    // A line received after the current date has flag N; earlier ones are R or A by the lowest bit
    // of a draw. Receipt comes at least a day after shipping, so status O always goes with N, but
    // a line shipped by the current date and still on its way is F with N.
    const char flag = receipt <= kCurrentDate ? (draw(kLFlag, lr) & 1 ? 'R' : 'A') : 'N';
    const char status = ship > kCurrentDate ? 'O' : 'F';
    shipped += status == 'F';
    std::string& o = lineitem;
    putInt(o, key);
    o += '|';
    putInt(o, part);
    o += '|';
    putInt(o, supp);
    o += '|';
    putInt(o, l);
    o += '|';
    putInt(o, qty);
    o += '|';
    putCents(o, ext);
    o += "|0.";
    // The discount, 0-10, is written as two digits after "0.", so 10 becomes 0.10. The tax, 0-8,
    // needs just one digit after "0.0"; a tax of 10 or more would not give a digit here.
    o += static_cast<char>('0' + disc / 10);
    o += static_cast<char>('0' + disc % 10);
    o += "|0.0";
    o += static_cast<char>('0' + tax);
    o += '|';
    o += flag;
    o += '|';
    o += status;
    o += '|';
    putDate(o, ship);
    o += '|';
    putDate(o, commit);
    o += '|';
    putDate(o, receipt);
    o += '|';
    o += pick(kInstructions, kLInstruct, lr);
    o += '|';
    o += pick(kModes, kLMode, lr);
    o += '|';
    pool().append(o, kLComment, lr, 10, 43);
    o += '\n';
  }
  *lines = n;
  // The order's row has to wait until the lines are done, since its total and status are summed up
  // from them. The status is F when every line has shipped, O when none has and P otherwise; n is
  // at least 1, so the first two cannot both hold.
  std::string& o = orders;
  putInt(o, key);
  o += '|';
  putInt(o, cust);
  o += '|';
  o += shipped == n ? 'F' : shipped == 0 ? 'O' : 'P';
  o += '|';
  putCents(o, total);
  o += '|';
  putDate(o, date);
  o += '|';
  o += pick(kPriorities, kOPriority, r);
  o += '|';
  putKeyName(o, "Clerk", uniform(kOClerk, r, 1, s.clerks));
  o += "|0|";
  pool().append(o, kOComment, r, 19, 78);
  o += '\n';
}

// ---- the files -----------------------------------------------------------------

struct Out {
  std::FILE* f = nullptr;
  std::string path;
  ~Out() {
    if (f) std::fclose(f);
  }
};

}  // namespace

int32_t tpchDays(int y, int m, int d) {
  // Days from civil (proleptic Gregorian), 1970-01-01 = 0.
  y -= m <= 2;
  // Years are counted from March, which puts the leap day last, and grouped into eras of 400 years
  // or 146097 days. Subtracting 399 makes the division round down for negative years. For
  // 1970-01-01 the year is 1969, era 4, year of era 369 and day of year 306, giving 584388 +
  // 135080 - 719468 = 0.
  const int era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * static_cast<unsigned>(m + (m > 2 ? -3 : 9)) + 2) / 5 + static_cast<unsigned>(d) - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int32_t>(doe) - 719468;
}

// The inverse of tpchDays, giving YYYY-MM-DD.
std::string tpchDate(int32_t days) {
  const int32_t z = days + 719468;
  const int era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Leap days are taken out before dividing by 365. The last term matters on the final day of an
  // era: for 146096 the dividend is 145999, giving year 399, where without that term it would be
  // 146000 and give 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  const int y = static_cast<int>(yoe) + era * 400 + (m <= 2);
  char b[48];
  std::snprintf(b, sizeof b, "%04d-%02u-%02u", y, m, d);
  return b;
}

// For lineitem this is an estimate, since an order has 1 to 7 lines and so 4 on average; the exact
// number is known only after generation, in Generated::rows. A name matching none of the tests
// gets 5, the count for region.
int64_t Table::rows(double sf) const {
  const Scale s(sf);
  const std::string n = name;
  if (n == "part") return s.parts;
  if (n == "supplier") return s.suppliers;
  if (n == "partsupp") return s.parts * 4;
  if (n == "customer") return s.customers;
  if (n == "orders") return s.orders;
  if (n == "lineitem") return s.orders * 4;
  if (n == "nation") return 25;
  return 5;
}

// tpchGenerate refers to these tables by position, 0 for part to 7 for region, so their order must
// match the indexes used there. The columns must likewise be in the order in which the row writers
// put out their fields.
const std::vector<Table>& tpchTables() {
  static const std::vector<Table> tables = {
      {"part",
       {{"p_partkey", "INTEGER NOT NULL"},
        {"p_name", "VARCHAR(55) NOT NULL"},
        {"p_mfgr", "CHAR(25) NOT NULL"},
        {"p_brand", "CHAR(10) NOT NULL"},
        {"p_type", "VARCHAR(25) NOT NULL"},
        {"p_size", "INTEGER NOT NULL"},
        {"p_container", "CHAR(10) NOT NULL"},
        {"p_retailprice", "DECIMAL(15,2) NOT NULL"},
        {"p_comment", "VARCHAR(23) NOT NULL"}}},
      {"supplier",
       {{"s_suppkey", "INTEGER NOT NULL"},
        {"s_name", "CHAR(25) NOT NULL"},
        {"s_address", "VARCHAR(40) NOT NULL"},
        {"s_nationkey", "INTEGER NOT NULL"},
        {"s_phone", "CHAR(15) NOT NULL"},
        {"s_acctbal", "DECIMAL(15,2) NOT NULL"},
        {"s_comment", "VARCHAR(101) NOT NULL"}}},
      {"partsupp",
       {{"ps_partkey", "INTEGER NOT NULL"},
        {"ps_suppkey", "INTEGER NOT NULL"},
        {"ps_availqty", "INTEGER NOT NULL"},
        {"ps_supplycost", "DECIMAL(15,2) NOT NULL"},
        {"ps_comment", "VARCHAR(199) NOT NULL"}}},
      {"customer",
       {{"c_custkey", "INTEGER NOT NULL"},
        {"c_name", "VARCHAR(25) NOT NULL"},
        {"c_address", "VARCHAR(40) NOT NULL"},
        {"c_nationkey", "INTEGER NOT NULL"},
        {"c_phone", "CHAR(15) NOT NULL"},
        {"c_acctbal", "DECIMAL(15,2) NOT NULL"},
        {"c_mktsegment", "CHAR(10) NOT NULL"},
        {"c_comment", "VARCHAR(117) NOT NULL"}}},
      {"orders",
       {{"o_orderkey", "INTEGER NOT NULL"},
        {"o_custkey", "INTEGER NOT NULL"},
        {"o_orderstatus", "CHAR(1) NOT NULL"},
        {"o_totalprice", "DECIMAL(15,2) NOT NULL"},
        {"o_orderdate", "DATE NOT NULL"},
        {"o_orderpriority", "CHAR(15) NOT NULL"},
        {"o_clerk", "CHAR(15) NOT NULL"},
        {"o_shippriority", "INTEGER NOT NULL"},
        {"o_comment", "VARCHAR(79) NOT NULL"}}},
      {"lineitem",
       {{"l_orderkey", "INTEGER NOT NULL"},
        {"l_partkey", "INTEGER NOT NULL"},
        {"l_suppkey", "INTEGER NOT NULL"},
        {"l_linenumber", "INTEGER NOT NULL"},
        {"l_quantity", "DECIMAL(15,2) NOT NULL"},
        {"l_extendedprice", "DECIMAL(15,2) NOT NULL"},
        {"l_discount", "DECIMAL(15,2) NOT NULL"},
        {"l_tax", "DECIMAL(15,2) NOT NULL"},
        {"l_returnflag", "CHAR(1) NOT NULL"},
        {"l_linestatus", "CHAR(1) NOT NULL"},
        {"l_shipdate", "DATE NOT NULL"},
        {"l_commitdate", "DATE NOT NULL"},
        {"l_receiptdate", "DATE NOT NULL"},
        {"l_shipinstruct", "CHAR(25) NOT NULL"},
        {"l_shipmode", "CHAR(10) NOT NULL"},
        {"l_comment", "VARCHAR(44) NOT NULL"}}},
      {"nation",
       {{"n_nationkey", "INTEGER NOT NULL"},
        {"n_name", "CHAR(25) NOT NULL"},
        {"n_regionkey", "INTEGER NOT NULL"},
        {"n_comment", "VARCHAR(152)"}}},
      {"region", {{"r_regionkey", "INTEGER NOT NULL"}, {"r_name", "CHAR(25) NOT NULL"}, {"r_comment", "VARCHAR(152)"}}},
  };
  return tables;
}

// Puts the columns in table order and adds no closing semicolon.
std::string tpchCreate(const Table& t) {
  std::string s = std::string("CREATE TABLE ") + t.name + " (";
  for (size_t i = 0; i < t.columns.size(); i++)
    s += std::string(i ? ", " : "") + t.columns[i].name + " " + t.columns[i].type;
  return s + ")";
}

Generated tpchGenerate(double sf, const std::string& dir, int threads) {
  Generated g;
  // Written as a negation so that a NaN, for which every comparison is false, is rejected as well.
  if (!(sf > 0)) {
    g.why = "the scale factor must be above 0";
    return g;
  }
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    g.why = "cannot make " + dir + ": " + ec.message();
    return g;
  }
  // hardware_concurrency may return 0 when the number is unknown, hence the minimum of 1.
  if (threads <= 0) threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const Scale s(sf);
  pool();  // made once, before the threads share it
  const auto& tables = tpchTables();
  std::vector<Out> outs(tables.size());
  for (size_t t = 0; t < tables.size(); t++) {
    outs[t].path = dir + "/" + tables[t].name + ".tbl";
    // Existing files are emptied. If a later one cannot be opened, the return closes those already
    // open and leaves them behind empty.
    outs[t].f = std::fopen(outs[t].path.c_str(), "w");
    if (!outs[t].f) {
      g.why = "cannot write " + outs[t].path;
      return g;
    }
  }
  g.rows.assign(tables.size(), 0);
  // Called on the generating thread only, after the workers have been joined, so the error text
  // and byte count need no lock. After the first failure further text is dropped and the first
  // message is kept.
  auto write = [&](size_t t, const std::string& text) {
    if (!g.why.empty()) return;
    if (std::fwrite(text.data(), 1, text.size(), outs[t].f) != text.size()) g.why = "cannot write " + outs[t].path;
    g.bytes += static_cast<int64_t>(text.size());
  };

  // Rows in chunks of keys, made side by side and written in key order: a
  // chunk's texts per table (orders and lineitem come from one pass).
  struct Chunk {
    std::string text[2];
    int64_t rows[2] = {0, 0};
  };
  auto run = [&](int64_t count, int64_t per, size_t first, size_t second,
                 void (*rows)(const Scale&, int64_t, Chunk&)) {
    // Rounds up, so 30000 keys at 20000 per chunk make two chunks, the second holding keys 20001
    // to 30000. Each round makes at most one chunk per thread and writes them before the next
    // begins, which limits the text held in memory.
    const int64_t chunks = (count + per - 1) / per;
    for (int64_t base = 0; base < chunks && g.why.empty(); base += threads) {
      const int64_t n = std::min<int64_t>(threads, chunks - base);
      // Sized before the threads start, so the elements do not move while in use, and each worker
      // fills only its own. w is captured by value because the loop goes on changing it.
      std::vector<Chunk> made(static_cast<size_t>(n));
      std::vector<std::thread> workers;
      for (int64_t w = 0; w < n; w++)
        workers.emplace_back([&, w] {
          const int64_t lo = (base + w) * per + 1, hi = std::min(count, lo + per - 1);
          for (int64_t k = lo; k <= hi; k++) rows(s, k, made[static_cast<size_t>(w)]);
        });
      for (auto& w : workers) w.join();
      for (Chunk& c : made) {
        write(first, c.text[0]);
        g.rows[first] += c.rows[0];
        // Passing the same index twice means that rows fills a single table, and text[1] is left
        // out.
        if (second != first) {
          write(second, c.text[1]);
          g.rows[second] += c.rows[1];
        }
      }
    }
  };
  run(s.parts, 20000, 0, 2, [](const Scale& s, int64_t k, Chunk& c) {
    partRow(s, k, c.text[0]);
    partsuppRows(s, k, c.text[1]);
    c.rows[0]++;
    c.rows[1] += 4;
  });
  run(s.suppliers, 20000, 1, 1, [](const Scale& s, int64_t k, Chunk& c) {
    supplierRow(s, k, c.text[0]);
    c.rows[0]++;
  });
  run(s.customers, 20000, 3, 3, [](const Scale& s, int64_t k, Chunk& c) {
    customerRow(s, k, c.text[0]);
    c.rows[0]++;
  });
  // k is the order's ordinal here, from 1 to s.orders; orderRows turns it into the sparse order
  // key.
  run(s.orders, 20000, 4, 5, [](const Scale& s, int64_t k, Chunk& c) {
    int64_t lines = 0;
    orderRows(s, k, c.text[0], c.text[1], &lines);
    c.rows[0]++;
    c.rows[1] += lines;
  });
  // The last two tables are small enough to be built here in one string each. Their keys count
  // from 0, so a nation's key is its index in kNations, in line with the 0-24 drawn for suppliers
  // and customers.
  std::string text;
  for (int n = 0; n < 25; n++) {
    putInt(text, n);
    text += '|';
    text += kNations[n].name;
    text += '|';
    putInt(text, kNations[n].region);
    text += '|';
    pool().append(text, kNComment, static_cast<uint64_t>(n), 31, 114);
    text += '\n';
  }
  write(6, text);
  g.rows[6] = 25;
  text.clear();
  for (int n = 0; n < 5; n++) {
    putInt(text, n);
    text += '|';
    text += kRegions[n];
    text += '|';
    pool().append(text, kRComment, static_cast<uint64_t>(n), 31, 115);
    text += '\n';
  }
  write(7, text);
  g.rows[7] = 5;
  for (Out& o : outs) {
    // fclose writes out what is still buffered, so a full disk may show up only now and has to be
    // checked. Clearing the pointer keeps the destructor from closing the file a second time.
    if (std::fclose(o.f) != 0 && g.why.empty()) g.why = "cannot write " + o.path;
    o.f = nullptr;
  }
  return g;
}

}  // namespace tpch
