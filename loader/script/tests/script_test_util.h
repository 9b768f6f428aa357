// Shared helpers of the script language tests.
#pragma once

#include <stdint.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "loader/script/lexer.h"

namespace loader::test {

namespace modes {
constexpr unsigned kWord = 1, kPosOff = 2, kNull = 4, kSql = 8, kBrace = 16, kDotted = 32;
constexpr unsigned kFirstOnly = 0x100;  // the modes hold for the first symbol only
constexpr unsigned kAll = 63;
}  // namespace modes

struct Sym {
  int kind;  // a negative kind is the lexical error state, negated
  std::string text;
  bool operator==(const Sym&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Sym& s) {
  return os << "{" << s.kind << ", \"" << s.text << "\"}";
}

inline void SetModes(CScriptLex& lex, unsigned m) {
  using namespace modes;
  m & kWord ? lex.WordModeOn() : lex.WordModeOff();
  m & kPosOff ? lex.PositionRangesOff() : lex.PositionRangesOn();
  m & kNull ? lex.NullStringModeOn() : lex.NullStringModeOff();
  m & kSql ? lex.SqlCommandModeOn() : lex.SqlCommandModeOff();
  m & kBrace ? lex.BraceBlockModeOn() : lex.BraceBlockModeOff();
  m & kDotted ? lex.DottedWordModeOn() : lex.DottedWordModeOff();
}

// Scans the text with the modes on to the end of input or the first error;
// at most limit symbols.
inline std::vector<Sym> Scan(const std::string& text, unsigned m, int limit = 64) {
  auto lex = std::make_unique<CScriptLex>();
  std::vector<Sym> out;
  // Init reads the first symbol with every mode off: switch them on and read
  // it again.
  lex->Init(text.data(), static_cast<int64_t>(text.size()));
  SetModes(*lex, m);
  lex->SetLexError(kLexOk);
  lex->Rewind();
  int r = lex->GetSymbol();
  while (static_cast<int>(out.size()) < limit) {
    if (r != 0) {
      out.push_back({-lex->LexError(), lex->Text()});
      break;
    }
    out.push_back({lex->Kind(), std::string(lex->Text(), static_cast<size_t>(lex->TextLength()))});
    if (lex->Kind() == kSymEnd) break;
    if (m & modes::kFirstOnly) SetModes(*lex, 0);
    r = lex->GetSymbol();
  }
  return out;
}

}  // namespace loader::test
