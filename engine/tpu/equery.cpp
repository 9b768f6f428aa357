// The query language's token reader, its checking pass and the tree.
//
// The checking pass reads tokens left to right and refuses, at the first
// offending token, what evaluation cannot handle: forbidden successions,
// unbalanced parentheses, more than 49 entries on the evaluation stack
// (every operand and every and, or, not and "(" takes one; a proximity
// operator merges its right operand into the left one), more than 49
// proximity operators. Only a text that passes is built into a tree, by
// recursive descent whose depth those two bounds limit.
#include "engine/tpu/equery.h"

#include <cstring>

#include "engine/tpu/eword.h"

namespace {

struct Tok {
  uint32_t code = QT_END;
  uint32_t arg = 0;
  uint64_t pos = 0, len = 0;  // quoted text or number
};

bool blank(uint8_t c) { return c == ' ' || c == '\t' || c == '\n'; }
bool digit(uint8_t c) { return c >= '0' && c <= '9'; }
uint8_t lower(uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 32) : c; }

struct Keyword {
  const char* text;
  uint32_t code;
};
// "notnear" before "not".
constexpr Keyword KEYWORDS[] = {
    {"notnear", QT_NOTNEAR}, {"not", QT_NOT},         {"near", QT_NEAR},     {"before", QT_BEFORE},
    {"after", QT_AFTER},     {"and", QT_AND},         {"or", QT_OR},         {"search", QT_SEARCH},
    {"phonic", QT_PHONIC},   {"fuzzy", QT_FUZZY},     {"concept", QT_CONCEPT}, {"stem", QT_STEM},
    {"between", QT_BETWEEN},
};

bool is_prox(uint32_t t) { return t >= QT_NOTNEAR && t <= QT_AFTER; }
bool is_sop(uint32_t t) { return t == QT_SEARCH || t == QT_PHONIC || t == QT_FUZZY || t == QT_CONCEPT || t == QT_STEM; }
bool is_infix(uint32_t t) { return is_prox(t) || t == QT_AND || t == QT_OR; }

class Lexer {
 public:
  Lexer(const uint8_t* s, uint64_t n, PCPW pw) : s_(s), n_(n), pw_(pw) {}
  uint64_t p = 0;

  // The next token, or an error code.
  int32_t next(Tok* t) {
    while (p < n_ && blank(s_[p])) p++;
    *t = Tok{};
    if (p >= n_) return 0;
    const uint8_t c = s_[p];
    if (c == '(' || c == ')') {
      t->code = c == '(' ? QT_OPEN : QT_CLOSE;
      p++;
      return 0;
    }
    if (c == '"') {
      const uint64_t b = ++p;
      while (p < n_ && !(s_[p] == '"' && s_[p - 1] != '\\')) p++;
      if (p >= n_) return QERR_STRUCTURE;
      t->code = QT_QUOTED, t->pos = b, t->len = p - b;
      p++;
      return 0;
    }
    if (digit(c) || c == '+' || c == '-' || c == '.') return number(t);
    for (const Keyword& k : KEYWORDS) {
      const uint64_t kl = strlen(k.text);
      if (n_ - p < kl) continue;
      uint64_t i = 0;
      while (i < kl && lower(s_[p + i]) == static_cast<uint8_t>(k.text[i])) i++;
      if (i < kl) continue;
      p += kl;
      t->code = k.code;
      if (k.code == QT_FUZZY || is_prox(k.code)) {
        while (p < n_ && blank(s_[p])) p++;
        if (p >= n_ || s_[p] != '/') return QERR_SYNTAX;
        p++;
        while (p < n_ && blank(s_[p])) p++;
        if (p >= n_ || !digit(s_[p])) return QERR_SYNTAX;
        t->arg = s_[p++] - '0';
        if (k.code == QT_FUZZY && t->arg == 0) return QERR_SYNTAX;
      }
      return 0;
    }
    return QERR_SYNTAX;
  }

 private:
  // Pairs of minus signs and plus signs go; the rest must be one numeric
  // word of the splitter, starting right there.
  int32_t number(Tok* t) {
    for (;;) {
      if (p + 1 < n_ && s_[p] == '-' && s_[p + 1] == '-')
        p += 2;
      else if (p < n_ && s_[p] == '+')
        p++;
      else
        break;
    }
    uint8_t out[TXT_OUTLEN + 1];
    CP_WORD cw = word_cursor(s_ + p, n_ - p, out, false);
    if (!pw_(&cw) || cw.dposn != 1 || !cw.numf) return QERR_STRUCTURE;
    t->code = QT_NUMBER, t->pos = p, t->len = cw.from;
    p += cw.from;
    return 0;
  }

  const uint8_t* s_;
  uint64_t n_;
  PCPW pw_;
};

// The checking pass. Kept tokens (numbers outside between are dropped) go
// to toks; between becomes {between, number, number}.
int32_t check(std::vector<Tok>* toks, const uint8_t* crit, uint64_t len, PCPW pw) {
  Lexer lx(crit, len, pw);
  enum Prev { START, OPEN, OPERAND, INFIX, PROX, NOT, SOP };
  Prev prev = START;
  int64_t opnds = 0;
  uint32_t stk = 0, prox = 0;
  bool proxpend = false;
  struct Frame {
    uint32_t base;
    bool proxpend;
  };
  std::vector<Frame> frames;
  auto push = [&] { return ++stk > QRY_STACK - 1 ? QERR_STACK : 0; };
  // An operand is complete: merged into a pending proximity, else pushed.
  auto operand = [&]() -> int32_t {
    if (proxpend) {
      proxpend = false;
      return 0;
    }
    return push();
  };
  for (;;) {
    Tok t;
    if (const int32_t e = lx.next(&t)) return e;
    if (prev == SOP && t.code != QT_QUOTED) return QERR_SYNTAX;
    if (t.code == QT_END) break;
    if (t.code == QT_NUMBER) continue;  // skipped outside between
    if (is_infix(t.code)) {
      if (prev != OPERAND) return QERR_SYNTAX;
      if (is_prox(t.code)) {
        if (++prox > QRY_MAXPROX) return QERR_STACK;
        proxpend = true;
      } else if (const int32_t e = push()) {
        return e;
      }
      opnds--;
      prev = is_prox(t.code) ? PROX : INFIX;
      toks->push_back(t);
      continue;
    }
    switch (t.code) {
      case QT_NOT:
        if (prev == PROX) return QERR_SYNTAX;
        if (const int32_t e = push()) return e;
        prev = NOT;
        toks->push_back(t);
        continue;
      case QT_CLOSE: {
        if (prev == INFIX || prev == PROX || prev == NOT) return QERR_SYNTAX;
        if (frames.empty()) return QERR_STRUCTURE;
        const Frame f = frames.back();
        frames.pop_back();
        stk = f.base;
        proxpend = f.proxpend;
        if (const int32_t e = operand()) return e;
        prev = OPERAND;
        toks->push_back(t);
        continue;
      }
      default:
        break;
    }
    // "(", a quoted text, a search operator or between.
    if (prev == OPERAND) return QERR_SYNTAX;
    if (t.code == QT_OPEN) {
      frames.push_back(Frame{stk, proxpend});
      proxpend = false;
      if (const int32_t e = push()) return e;
      prev = OPEN;
      toks->push_back(t);
      continue;
    }
    if (is_sop(t.code)) {
      prev = SOP;
      toks->push_back(t);
      continue;
    }
    toks->push_back(t);
    if (t.code == QT_BETWEEN) {
      Tok a, k, b;
      if (const int32_t e = lx.next(&a)) return e;
      if (a.code != QT_NUMBER) return QERR_STRUCTURE;
      if (const int32_t e = lx.next(&k)) return e;
      if (k.code != QT_AND) return QERR_STRUCTURE;
      if (const int32_t e = lx.next(&b)) return e;
      if (b.code != QT_NUMBER) return QERR_STRUCTURE;
      toks->push_back(a);
      toks->push_back(b);
    }
    if (const int32_t e = operand()) return e;
    opnds++;
    prev = OPERAND;
  }
  if (!frames.empty() || opnds != 1) return QERR_STRUCTURE;
  return 0;
}

// Recursive descent over checked tokens; a structure the checks let
// through but the grammar refuses is a missing operand.
class Builder {
 public:
  Builder(QTREE* t, const std::vector<Tok>& toks) : t_(t), k_(toks) {}
  int32_t run() {
    const int32_t r = orx();
    if (r < 0) return r;
    if (i_ != k_.size()) return QERR_STRUCTURE;
    t_->root = r;
    return 0;
  }

 private:
  uint32_t peek() const { return i_ < k_.size() ? k_[i_].code : QT_END; }
  int32_t node(const QNODE& n) {
    t_->nodes.push_back(n);
    return static_cast<int32_t>(t_->nodes.size() - 1);
  }
  int32_t binary(uint32_t op, int32_t (Builder::*sub)()) {
    int32_t l = (this->*sub)();
    while (l >= 0 && peek() == op) {
      i_++;
      const int32_t r = (this->*sub)();
      if (r < 0) return r;
      l = node(QNODE{op, 0, 0, 0, 0, 0, l, r, 1});
    }
    return l;
  }
  int32_t orx() { return binary(QT_OR, &Builder::andx); }
  int32_t andx() { return binary(QT_AND, &Builder::notx); }
  int32_t notx() {
    if (peek() != QT_NOT) return prox();
    i_++;
    const int32_t l = notx();
    if (l < 0) return l;
    return node(QNODE{QT_NOT, 0, 0, 0, 0, 0, l, -1, 1});
  }
  int32_t prox() {
    int32_t l = prim();
    while (l >= 0 && is_prox(peek())) {
      const Tok op = k_[i_++];
      const int32_t r = prim();
      if (r < 0) return r;
      if (t_->nodes[l].docf || t_->nodes[r].docf) return QERR_STRUCTURE;
      l = node(QNODE{op.code, op.arg, 0, 0, 0, 0, l, r, 0});
    }
    return l;
  }
  int32_t prim() {
    if (i_ >= k_.size()) return QERR_STRUCTURE;
    const Tok t = k_[i_++];
    switch (t.code) {
      case QT_QUOTED:
        return node(QNODE{QT_SEARCH, 0, t.pos, t.len, 0, 0, -1, -1, 0});
      case QT_BETWEEN: {
        const Tok a = k_[i_], b = k_[i_ + 1];
        i_ += 2;
        return node(QNODE{QT_BETWEEN, 0, a.pos, a.len, b.pos, b.len, -1, -1, 0});
      }
      case QT_OPEN: {
        const int32_t r = orx();
        if (r < 0) return r;
        if (peek() != QT_CLOSE) return QERR_STRUCTURE;
        i_++;
        // A group is reduced on its own: a not around it does not cancel.
        if (t_->nodes[static_cast<size_t>(r)].tok == QT_NOT) t_->nodes[static_cast<size_t>(r)].arg = 1;
        return r;
      }
      default:
        if (is_sop(t.code) && peek() == QT_QUOTED) {
          const Tok q = k_[i_++];
          return node(QNODE{t.code, t.arg, q.pos, q.len, 0, 0, -1, -1, 0});
        }
        return QERR_STRUCTURE;
    }
  }

  QTREE* t_;
  const std::vector<Tok>& k_;
  size_t i_ = 0;
};

}  // namespace

int32_t qry_parse(QTREE* tree, const uint8_t* crit, uint64_t len, PCPW parse_word, uint32_t stemf) {
  tree->nodes.clear();
  tree->root = -1;
  std::vector<Tok> toks;
  if (const int32_t e = check(&toks, crit, len, parse_word)) return e;
  if (const int32_t e = Builder(tree, toks).run()) {
    tree->nodes.clear();
    return e;
  }
  if (!stemf)
    for (const QNODE& n : tree->nodes)
      if (n.tok == QT_STEM) {
        tree->nodes.clear();
        tree->root = -1;
        return QERR_NOSTEM;
      }
  return 0;
}
