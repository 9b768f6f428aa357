// Suffix-stripping stemmer (Porter's algorithm with this index's own rules:
// the two-byte stem limit of step 1b, the extra step-2 and step-4 suffixes,
// the "ion" test at the carried position J and the double-consonant rule of
// step 5).
#include "engine/tpu/stemmer.h"

#include <cstring>

namespace {

inline int low(char c) {
  unsigned char u = (unsigned char)c;
  return (u >= 'A' && u <= 'Z') ? u + ('a' - 'A') : u;
}

inline bool is_vowel_letter(int c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; }

struct Word {
  char* b;
  int k;  // current length
  int J;  // stem length of the last step-2/3 match, else the length passed in
};

// Case-blind test that the word ends with s; answers the stem length or -1.
int ends(const Word& w, const char* s) {
  int n = (int)strlen(s);
  if (n > w.k) return -1;
  for (int i = 0; i < n; i++)
    if (low(w.b[w.k - n + i]) != s[i]) return -1;
  return w.k - n;
}

// Writes s in lower case from position j on.
void setto(Word& w, int j, const char* s) {
  int n = (int)strlen(s);
  memcpy(w.b + j, s, (size_t)n);
  w.k = j + n;
}

// Kind of byte i from the kind of byte i-1 (forward scans stay linear).
inline int cons_next(const char* b, int i, int prev) {
  int c = low(b[i]);
  if (c == 'y') return i == 0 ? 1 : !prev;
  return is_vowel_letter(c) ? 0 : 1;
}

bool vowel_in(const char* b, int j) {
  int prev = 1;
  for (int i = 0; i < j; i++) {
    prev = cons_next(b, i, prev);
    if (!prev) return true;
  }
  return false;
}

// The first j bytes end in two equal consonants.
bool dblcons(const char* b, int j) { return j >= 2 && low(b[j - 1]) == low(b[j - 2]) && stem_cons(b, j - 1); }

void step1ab(Word& w) {
  if (low(w.b[w.k - 1]) == 's') {
    if (ends(w, "sses") >= 0)
      w.k -= 2;
    else if (int j = ends(w, "ies"); j >= 0)
      setto(w, j, "i");
    else if (w.k >= 2 && low(w.b[w.k - 2]) != 's')
      w.k--;
  }
  if (int j = ends(w, "eed"); j >= 0) {
    if (stem_meas(w.b, j) > 0) w.k--;
    return;
  }
  int j = ends(w, "ed");
  if (j < 0) j = ends(w, "ing");
  if (j < 2 || !vowel_in(w.b, j)) return;
  w.k = j;
  if (int s = ends(w, "at"); s >= 0) {
    setto(w, s, "ate");
  } else if (int s2 = ends(w, "bl"); s2 >= 0) {
    setto(w, s2, "ble");
  } else if (int s3 = ends(w, "iz"); s3 >= 0) {
    setto(w, s3, "ize");
  } else if (dblcons(w.b, w.k)) {
    int c = low(w.b[w.k - 1]);
    if (c != 'l' && c != 's' && c != 'z') w.k--;
  } else if (stem_meas(w.b, w.k) == 1 && stem_cvc(w.b, w.k - 1)) {
    setto(w, w.k, "e");
  }
}

void step1c(Word& w) {
  if (low(w.b[w.k - 1]) == 'y' && vowel_in(w.b, w.k - 1)) w.b[w.k - 1] = 'i';
}

struct Rule {
  const char* suffix;
  const char* repl;
};

// First matching suffix of the list; replaced when m(stem) > 0; J follows.
void replace_first(Word& w, const Rule* rules, size_t n) {
  for (size_t i = 0; i < n; i++) {
    int j = ends(w, rules[i].suffix);
    if (j < 0) continue;
    w.J = j;
    if (stem_meas(w.b, j) > 0) setto(w, j, rules[i].repl);
    return;
  }
}

constexpr Rule step2_rules[] = {
    {"ational", "ate"}, {"tional", "tion"}, {"enci", "ence"},  {"anci", "ance"},  {"izer", "ize"},
    {"bli", "ble"},     {"alli", "al"},     {"entli", "ent"},  {"eli", "e"},      {"ousli", "ous"},
    {"nessli", "nes"},  {"fulli", "ful"},   {"pli", "ple"},    {"ization", "ize"}, {"ation", "ate"},
    {"ator", "ate"},    {"alism", "al"},    {"iveness", "ive"}, {"fulness", "ful"}, {"ousness", "ous"},
    {"aliti", "al"},    {"iviti", "ive"},   {"biliti", "ble"}, {"logi", "log"},
};

constexpr Rule step3_rules[] = {
    {"icate", "ic"}, {"ative", ""}, {"alize", "al"}, {"iciti", "ic"}, {"ical", "ic"}, {"ful", ""}, {"ness", ""},
};

constexpr const char* step4_suffixes[] = {"al",  "ance", "ence", "er",  "ic",  "able", "ible",
                                          "li",  "ant",  "ement", "ment", "ent", "ion", "ou",
                                          "ism", "ate",  "iti",  "ous", "ive", "ize"};

void step4(Word& w) {
  for (const char* s : step4_suffixes) {
    int j = ends(w, s);
    if (j < 0) continue;
    if (strcmp(s, "ion") == 0) {
      int c = w.J >= 1 ? low(w.b[w.J - 1]) : 0;
      if (c != 's' && c != 't') continue;
    }
    if (stem_meas(w.b, j) > 1) w.k = j;
    return;
  }
}

void step5(Word& w) {
  int a = stem_meas(w.b, w.k);
  if (low(w.b[w.k - 1]) == 'e') {
    if (a > 1) {
      w.k--;
      if (dblcons(w.b, w.k)) w.k--;
    } else if (a == 1 && !stem_cvc(w.b, w.k - 2)) {
      w.k--;
    }
    return;
  }
  if (a > 1 && low(w.b[w.k - 1]) != 's' && dblcons(w.b, w.k)) w.k--;
}

}  // namespace

int stem_cons(const char* b, int i) {
  // y flips the kind of the byte before it; walk back over a run of y
  int p = i;
  while (p > 0 && low(b[p]) == 'y') p--;
  int c = low(b[p]);
  int base;
  if (c == 'y')
    base = 1;  // a y that starts the word
  else
    base = is_vowel_letter(c) ? 0 : 1;
  return ((i - p) % 2) ? !base : base;
}

int stem_meas(const char* b, int j) {
  int n = 0, prev = 1;
  bool in_vowels = false;
  for (int i = 0; i < j; i++) {
    int c = cons_next(b, i, prev);
    if (!c) in_vowels = true;
    else if (in_vowels) n++, in_vowels = false;
    prev = c;
  }
  return n;
}

int stem_cvc(const char* b, int i) {
  if (i < 2) return 0;
  if (!stem_cons(b, i) || stem_cons(b, i - 1) || !stem_cons(b, i - 2)) return 0;
  int c = low(b[i]);
  return (c == 'w' || c == 'x' || c == 'y') ? 0 : 1;
}

uint32_t stemmer(char* b, uint32_t len) {
  if (len <= 2 || len > (uint32_t)INT32_MAX) return len;
  Word w{b, (int)len, (int)len};
  step1ab(w);
  if (w.k > 0) step1c(w);
  if (w.k > 1) replace_first(w, step2_rules, sizeof step2_rules / sizeof step2_rules[0]);
  if (w.k > 0) replace_first(w, step3_rules, sizeof step3_rules / sizeof step3_rules[0]);
  if (w.k > 1) step4(w);
  if (w.k > 0) step5(w);
  return (uint32_t)w.k;
}
