// The batch splitter's state machine: one table of byte classes a state.
#include "worksheet/results/sxsplit.h"

#include <array>
#include <cctype>
#include <cstring>

namespace {

// kCopy must stay first: it is 0, the value the splitter compares against to tell a closing quote
// from a literal's byte.
enum Class : unsigned char { kCopy, kBlank, kSeparator, kDouble, kSingle, kDash, kDrop, kEndComment };
enum State { kNormal, kInDouble, kInSingle, kInComment };

// The range is filled first and the special bytes are set over it, so the order matters. Bytes 128
// to 254 are copied, which lets non-ASCII text through. A space is classed kCopy here; the
// splitter tests for it by value.
constexpr std::array<unsigned char, 256> NormalTable() {
  std::array<unsigned char, 256> t{};
  for (int b = 0; b < 256; ++b) t[static_cast<size_t>(b)] = b >= 32 && b <= 254 ? kCopy : kDrop;
  t['\t'] = t['\r'] = t['\n'] = kBlank;
  t[';'] = kSeparator;
  t['"'] = kDouble;
  t['\''] = kSingle;
  t['-'] = kDash;
  return t;
}
// Inside quotes every byte is the literal's; the quote itself ends it.
constexpr std::array<unsigned char, 256> QuoteTable(unsigned char quote) {
  std::array<unsigned char, 256> t{};
  for (int b = 0; b < 256; ++b) t[static_cast<size_t>(b)] = kCopy;
  t[quote] = quote == '"' ? kDouble : kSingle;
  return t;
}
constexpr std::array<unsigned char, 256> CommentTable() {
  std::array<unsigned char, 256> t{};
  for (int b = 0; b < 256; ++b) t[static_cast<size_t>(b)] = kDrop;
  t['\r'] = t['\n'] = kEndComment;
  return t;
}

constexpr auto kNormalClasses = NormalTable();
constexpr auto kDoubleClasses = QuoteTable('"');
constexpr auto kSingleClasses = QuoteTable('\'');
constexpr auto kCommentClasses = CommentTable();

}  // namespace

// Works in two passes. The scan writes the cleaned text into one string and notes where the
// separators fell; the second pass cuts that string into pieces and matches directives. A quote
// left open runs to the end of the text, so later semicolons stay inside its piece.
std::vector<SxPiece> SxSplitBatch(std::string_view text, const ResultViewDirective* directives, size_t count) {
  std::string out;
  out.reserve(text.size());
  std::vector<size_t> boundaries;  // where separators fell in out
  State state = kNormal;
  bool blankBefore = false;  // the last byte written outside quotes was a blank
  for (size_t i = 0; i < text.size(); ++i) {
    auto b = static_cast<unsigned char>(text[i]);
    switch (state) {
      case kNormal:
        switch (kNormalClasses[b]) {
          case kCopy: case kBlank:
            // Blank runs outside quotes collapse to one.
            if (b == ' ' || kNormalClasses[b] == kBlank) {
              // For example, "a", blank, TAB, LF, "b" comes out as "a b": the first blank is
              // written and the next two find blankBefore set.
              if (!blankBefore) out += ' ';
              blankBefore = true;
            } else {
              out += static_cast<char>(b);
              blankBefore = false;
            }
            break;
          case kSeparator:
            // The offset is taken in out, not text, because dropped and collapsed bytes make the
            // two differ. The ";" itself is not written; the second pass puts it back.
            boundaries.push_back(out.size());
            blankBefore = false;
            break;
          case kDouble:
            out += '"';
            state = kInDouble;
            blankBefore = false;
            break;
          case kSingle:
            out += '\'';
            state = kInSingle;
            blankBefore = false;
            break;
          case kDash:
            // The length test keeps a dash that is the text's last byte from reading past the end;
            // such a dash is copied as an ordinary one.
            if (i + 1 < text.size() && text[i + 1] == '-') {
              state = kInComment;
              ++i;
            } else {
              out += '-';
              blankBefore = false;
            }
            break;
          default: break;
        }
        break;
      case kInDouble: case kInSingle: {
        const auto& classes = state == kInDouble ? kDoubleClasses : kSingleClasses;
        // Written before the state changes, so the closing quote is kept. A doubled quote, as in
        // 'it''s', closes the literal and opens it again at once, and comes out unchanged.
        out += static_cast<char>(b);
        if (classes[b] != kCopy) state = kNormal;
        blankBefore = false;
        break;
      }
      case kInComment:
        if (kCommentClasses[b] == kEndComment) state = kNormal;
        break;
    }
  }
  // Closes the text after the last separator. When the text ends in ";" this piece is empty and is
  // skipped below.
  boundaries.push_back(out.size());
  std::vector<SxPiece> pieces;
  size_t start = 0;
  for (size_t end : boundaries) {
    std::string piece = out.substr(start, end - start);
    start = end;
    size_t first = piece.find_first_not_of(' ');
    // start has already moved on, so a skipped piece does not leak into the next. Past this point
    // piece is not empty, which back() relies on.
    if (first == std::string::npos) continue;
    piece.erase(0, first);
    if (piece.back() != ';') piece += ';';
    SxPiece p;
    p.text = piece;
    if (piece.size() > 1 && piece[0] == '.' && std::isalnum(static_cast<unsigned char>(piece[1])) != 0) {
      p.directive = true;
      std::string lower = piece;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      for (size_t k = 0; k < count; ++k) {
        const char* name = directives[k].name;
        size_t n = strnlen(name, sizeof directives[k].name);
        // Compares just after the dot and only for the name's length, so the first entry that is a
        // prefix wins: "ex" listed before "exit" would take ".exit". Only the piece is lowered, so
        // names must be lower case to match. An empty name would match everything, hence the test
        // on n.
        if (n > 0 && lower.compare(1, n, name, n) == 0) {
          p.matched = static_cast<int>(k);
          break;
        }
      }
    }
    pieces.push_back(std::move(p));
  }
  return pieces;
}
