// Field pictures: alternatives of removal elements and a main pattern.
#include <string.h>

#include "loader/script/record.h"

namespace loader {
namespace {

// Compiles a field picture and applies it to values. CompilePicture splits the text into tokens,
// cuts them at ";" into alternatives, and gives each alternative a list of removals and a main
// pattern. ApplyPicture tries the alternatives in order: it strips the removals from a copy of the
// value, checks the length and walks the main pattern to build the output. The first alternative
// that fits wins, so their order matters.
bool IsClassChar(char c) { return strchr("#$%?^_", c) != nullptr && c != 0; }
bool IsOperator(char c) { return c == '+' || c == '-' || c == '/' || c == '\\'; }

bool IsLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool PictureIsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// '^' takes ASCII bytes that are neither letter, digit nor blank, control bytes included. Bytes of
// 128 and above belong to no class.
bool InClass(char cls, unsigned char c) {
  switch (cls) {
    case '#': return PictureIsDigit(c);
    case '$': return IsLetter(c);
    case '%': return IsLetter(c) || PictureIsDigit(c);
    case '?': return c == ' ' || IsLetter(c) || PictureIsDigit(c);
    case '^': return c < 128 && !IsLetter(c) && !PictureIsDigit(c) && c != ' ';
    case '_': return c == ' ';
    default: return static_cast<char>(c) == cls;
  }
}

// A byte of a quoted text: class characters act as classes.
bool MatchTextByte(char t, unsigned char c) { return IsClassChar(t) ? InClass(t, c) : static_cast<char>(c) == t; }

bool MatchElement(const CPicElement& e, unsigned char c) {
  return e.isClass ? InClass(e.ch, c) : static_cast<char>(c) == e.ch;
}

struct Token {
  int kind;  // 0 character, 1 literal, 2 ";"
  char ch;
  std::string literal;
};

// Blanks are dropped everywhere, inside quotes too, so 'a b' is the literal "ab". A double quote
// must be written twice and gives one character. Inside single quotes two of them stand for one.
// An open or empty literal makes the picture invalid.
bool Tokenise(const char* text, int32_t length, std::vector<Token>* out) {
  for (int32_t i = 0; i < length; ++i) {
    char c = text[i];
    if (c == ' ') continue;
    if (c == '"') {
      if (i + 1 >= length || text[i + 1] != '"') return false;
      out->push_back({0, '"', {}});
      ++i;
    } else if (c == '\'') {
      std::string lit;
      bool closed = false;
      for (++i; i < length; ++i) {
        if (text[i] == ' ') continue;
        if (text[i] == '\'') {
          if (i + 1 < length && text[i + 1] == '\'') {
            lit += '\'';
            ++i;
            continue;
          }
          closed = true;
          break;
        }
        lit += text[i];
      }
      if (!closed || lit.empty()) return false;
      out->push_back({1, 0, std::move(lit)});
    } else {
      out->push_back({c == ';' ? 2 : 0, c, {}});
    }
  }
  return true;
}

// A character without an operator goes to the main pattern as it is. An operator takes the token
// after it as its operand. "/#" requires a digit, while "/##" requires the character '#' itself.
bool CompileAlternative(const std::vector<Token>& t, CPicAlternative* alt, uint32_t* flags) {
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i].kind == 1) return false;  // a quote outside an operand
    char c = t[i].ch;
    CPicElement e;
    if (!IsOperator(c)) {
      e.ch = c;
      alt->main.push_back(e);
      alt->minLength += 1;
      continue;
    }
    e.op = c;
    if (i + 1 >= t.size()) return false;  // an operator at the end
    const Token& o = t[++i];
    if (o.kind == 1) {
      e.literal = o.literal;
    } else {
      char x = o.ch;
      bool doubled = i + 1 < t.size() && t[i + 1].kind == 0 && t[i + 1].ch == x;
      if (IsOperator(x)) {
        // Doubled it stands for itself; a last operand stands for itself too.
        if (doubled) ++i;
        else if (i + 1 < t.size()) return false;
        e.ch = x;
      } else if (IsClassChar(x)) {
        if (doubled) ++i;
        e.ch = x;
        e.isClass = !doubled;
      } else {
        e.ch = x;
      }
    }
    if (c == '\\') {
      // "\_" removes blanks: the class stands for the blank.
      alt->removal.push_back(e);
      *flags |= kPicRemove;
      continue;
    }
    if (c == '+') *flags |= kPicInsert;
    else if (c == '-') *flags |= kPicDelete;
    else *flags |= kPicRequire;
    // minLength counts the bytes of the value that the pattern walks over. An insertion takes
    // none.
    if (c != '+') alt->minLength += e.literal.empty() ? 1 : static_cast<int32_t>(e.literal.size());
    alt->main.push_back(std::move(e));
  }
  bool removesQ = false, removesH = false, removesD = false;
  for (const CPicElement& e : alt->removal)
    if (e.isClass) {
      removesQ |= e.ch == '?';
      removesH |= e.ch == '^';
      removesD |= e.ch == '#' || e.ch == '%';
    }
  // '?' and '^' with '#' or '%' together are treated as removing the whole value. Nothing is then
  // left to walk over, so the main pattern may hold insertions alone.
  alt->removesAll = removesQ && removesH && removesD;
  if (alt->removesAll)
    for (const CPicElement& e : alt->main)
      if (e.op == 0 || e.op == '/' || e.op == '-') return false;
  return true;
}

}  // namespace

bool CompilePicture(const char* text, int32_t length, bool dropRest, CPicture* out) {
  std::vector<Token> tokens;
  if (!Tokenise(text, length, &tokens) || tokens.empty()) return false;
  if (tokens.front().kind == 2 || tokens.back().kind == 2) return false;
  *out = CPicture{};
  std::vector<Token> current;
  // The caller's flag governs the first alternative. A "~" just before a ";" sets the flag of the
  // alternative that follows, not of the one it ends.
  bool nextDropRest = dropRest;
  int removeAll = 0;
  auto finish = [&](bool flagForNext) {
    CPicAlternative alt;
    alt.dropRest = nextDropRest;
    if (!CompileAlternative(current, &alt, &out->opFlags)) return false;
    for (const CPicElement& e : alt.main) out->usesRequire |= e.op == '/';
    removeAll += alt.removesAll;
    out->alternatives.push_back(std::move(alt));
    current.clear();
    nextDropRest = flagForNext;
    return true;
  };
  for (const Token& t : tokens) {
    if (t.kind != 2) {
      current.push_back(t);
      continue;
    }
    bool flag = !current.empty() && current.back().kind == 0 && current.back().ch == '~';
    if (flag) current.pop_back();
    if (!finish(flag)) return false;
  }
  if (!finish(false)) return false;
  // At most one alternative may remove everything.
  return removeAll <= 1;
}

// Returns 0 with the result in out, or, when no alternative fits, 2 if the picture has a '/'
// element and 1 if not. For example "/#/#+-" turns "123" into "12-3": two digits are required, the
// '-' is inserted and the rest is appended. With dropRest the result is "12-".
int ApplyPicture(const CPicture& picture, const char* value, int32_t length, std::string* out, std::string* work) {
  for (const CPicAlternative& alt : picture.alternatives) {
    work->assign(value, static_cast<size_t>(length));
    if (alt.removesAll) {
      work->clear();
    } else {
      for (const CPicElement& e : alt.removal) {
        std::string& w = *work;
        size_t k = 0;
        if (e.literal.empty()) {
          // The kept bytes move down in place. k cannot pass i, so no byte is overwritten before
          // it has been read.
          for (size_t i = 0; i < w.size(); ++i)
            if (!MatchElement(e, static_cast<unsigned char>(w[i]))) w[k++] = w[i];
        } else {
          const size_t ln = e.literal.size();
          for (size_t i = 0; i < w.size();) {
            bool all = i + ln <= w.size();
            for (size_t j = 0; all && j < ln; ++j) all = MatchTextByte(e.literal[j], static_cast<unsigned char>(w[i + j]));
            if (all) {
              i += ln;
            } else {
              w[k++] = w[i++];
            }
          }
        }
        w.resize(k);
      }
    }
    const bool removed = work->size() < static_cast<size_t>(length);
    const std::string& v = *work;
    // Each element below moves i by no more than its share of minLength, so this test keeps i
    // within v and v.size() - i from wrapping.
    if (static_cast<int32_t>(v.size()) < alt.minLength) continue;
    // An alternative of removals alone fits only if it took something out. Otherwise the next one
    // gets its turn.
    if (alt.main.empty() && !removed) continue;
    out->clear();
    size_t i = 0;
    bool failed = false;
    for (const CPicElement& e : alt.main) {
      if (e.op == 0) {
        *out += e.ch;
        // A plain character replaces the byte of the value at its place.
        ++i;
      } else if (e.op == '+') {
        if (e.literal.empty()) *out += e.ch;
        else *out += e.literal;
      } else if (e.op == '/') {
        if (e.literal.empty()) {
          if (i >= v.size() || !MatchElement(e, static_cast<unsigned char>(v[i]))) {
            failed = true;
            break;
          }
          *out += v[i++];
        } else {
          for (char t : e.literal) {
            if (i >= v.size() || !MatchTextByte(t, static_cast<unsigned char>(v[i]))) {
              failed = true;
              break;
            }
            *out += v[i++];
          }
          if (failed) break;
        }
      } else {  // '-'
        if (e.literal.empty()) {
          if (i < v.size() && MatchElement(e, static_cast<unsigned char>(v[i]))) ++i;
          else if (i < v.size()) *out += v[i++];
        } else {
          const size_t ln = e.literal.size();
          bool all = i + ln <= v.size();
          for (size_t j = 0; all && j < ln; ++j) all = MatchTextByte(e.literal[j], static_cast<unsigned char>(v[i + j]));
          if (all) {
            i += ln;
          } else {
            size_t keep = std::min(ln, v.size() - i);
            out->append(v, i, keep);
            i += keep;
          }
        }
      }
    }
    if (failed) continue;
    if (!alt.dropRest && i < v.size()) out->append(v, i, std::string::npos);
    return 0;
  }
  return picture.usesRequire ? 2 : 1;
}

}  // namespace loader
