// ODBC escape clauses ({d ...}, {t ...}, {ts ...}, {oj ...}, {fn ...},
// {escape ...}, {SOURCEFILE ...}) rewritten into the server's SQL. The
// statement is re-emitted token by token, so comments vanish and a few
// spellings are normalised on the way.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "client/library/clisupport.h"
#include "client/library/support/cliinternal.h"

namespace {

constexpr int32_t kErrMemory = -3;
constexpr int32_t kErrClause = -202;
// Kept below the int32_t maximum, because reserve() narrows the capacity to int32_t for the
// allocator.
constexpr int64_t kMaxResult = 0x7FFFFFF0;

// The text between two quotes, each quote inside doubled.
std::string enclosed(const std::string& text, char quote) {
  // Text it's in single quotes becomes 'it''s'; an empty text becomes a bare pair of quotes.
  std::string q(1, quote);
  for (char c : text) {
    q.push_back(c);
    if (c == quote) q.push_back(c);
  }
  q.push_back(quote);
  return q;
}

// The result: grows as needed, never written beyond what it holds.
class Output {
 public:
  // Frees the buffer unless release() gave it away; in that case the pointer is null here.
  ~Output() { CliMemFree(data_); }
  // Allocates and copies before freeing, so after a failure the old contents and capacity are
  // still valid.
  bool reserve(int64_t capacity) {
    if (capacity <= capacity_) return true;
    if (capacity > kMaxResult) return false;
    auto* grown = static_cast<char*>(CliMemAlloc(static_cast<int32_t>(capacity)));
    if (!grown) return false;
    if (size_ > 0) std::memcpy(grown, data_, static_cast<size_t>(size_));
    CliMemFree(data_);
    data_ = grown;
    capacity_ = capacity;
    return true;
  }
  bool append(const char* text, int64_t n) {
    // The extra byte keeps room for the NUL that release() writes without checking.
    if (size_ + n + 1 > capacity_) {
      // Doubles, or takes the exact need if that is larger: capacity 100 holding 90 bytes grows to
      // 200 for 20 more. When doubling would pass the limit, the exact need is tried instead.
      int64_t want = capacity_ * 2 > size_ + n + 1 ? capacity_ * 2 : size_ + n + 1;
      if (want > kMaxResult) want = size_ + n + 1;
      if (!reserve(want)) return false;
    }
    std::memcpy(data_ + size_, text, static_cast<size_t>(n));
    size_ += n;
    return true;
  }
  bool append(const std::string& text) {
    return append(text.data(), static_cast<int64_t>(text.size()));
  }
  // Between single quotes, every quote doubled.
  bool quoted(const std::string& text) { return append(enclosed(text, '\'')); }
  int64_t size() const { return size_; }
  // Takes back output written since an earlier size(). It is meant for shrinking only, as it
  // checks nothing.
  void cut(int64_t size) { size_ = size; }
  char last() const { return size_ > 0 ? data_[size_ - 1] : '\0'; }
  // Hands the buffer to the caller, who then owns it. Some reserve() must have succeeded before,
  // since the NUL is written even for an empty result.
  char* release() {
    data_[size_] = '\0';
    char* d = data_;
    data_ = nullptr;
    return d;
  }

 private:
  char* data_ = nullptr;
  int64_t size_ = 0;
  int64_t capacity_ = 0;
};

struct Token {
  int32_t kind;
  // Holds the token reader's form of the token. String literals are read from the statement itself
  // through start and pos_, not from here.
  char text[kCliTokenTextSize];
  int32_t start;  // where the token begins in the statement
};

// Recursive rewriter over one statement. pos_ is the read position shared by all methods, and
// clauses call back into tokens() for their contents, so nesting works. It keeps the pointers it
// is given; the text, pictures and database name must outlive it.
class Translator {
 public:
  Translator(const char* text, const CliDatePicture* date, const CliTimePicture* time,
             int32_t plainIdentifiers, int32_t escapesOn, const char* database)
      : text_(text),
        date_(date),
        time_(time),
        plain_(plainIdentifiers),
        escapes_(escapesOn),
        database_(database ? database : "") {}

  Output out;

  int32_t run() { return tokens(false); }

 private:
  // White space up to the next token: tab as a blank, line feed as is,
  // carriage return dropped.
  bool white() {
    for (;; ++pos_) {
      char c = text_[pos_];
      if (c == ' ' || c == '\t') {
        if (!out.append(" ", 1)) return false;
      } else if (c == '\n') {
        if (!out.append("\n", 1)) return false;
      } else if (c != '\r') {
        return true;
      }
    }
  }

  void skipWhite() {
    while (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r')
      ++pos_;
  }

  // Reads one token and leaves pos_ just behind it. write() and literal() use pos_ as the token's
  // end, so they must run before the next call.
  int32_t next(Token* t) {
    skipWhite();
    int32_t start = pos_;
    if (!CliSqlSkipBlank(text_, &pos_)) return kCliErrParser;
    // A comment between two words leaves a blank so that they stay apart.
    if (pos_ != start && out.size() > 0 && out.last() != ' ' && out.last() != '\n' &&
        !out.append(" ", 1))
      return kErrMemory;
    t->start = pos_;
    t->kind = CliSqlNextToken(t->text, text_, &pos_);
    return t->kind < 0 ? t->kind : 0;
  }

  // The literal of a String token, its doubled quotes undone.
  std::string literal(const Token& t) const {
    std::string s;
    // The bounds leave out the outer quotes. After copying a quote the loop skips its twin, so
    // 'it''s' yields it's.
    for (int32_t i = t.start + 1; i < pos_ - 1; ++i) {
      s.push_back(text_[i]);
      if (text_[i] == '\'') ++i;
    }
    return s;
  }

  int32_t write(const Token& t) {
    bool ok = true;
    if (t.kind == kCliTokenString) {
      // Copied straight from the statement, with its doubled quotes intact.
      ok = out.append(text_ + t.start, pos_ - t.start);
    } else if (t.kind == kCliTokenQuotedIdentifier && !plain_) {
      // Written in double quotes whatever delimiters the source used; with plain_ set it goes out
      // bare.
      ok = out.append(enclosed(t.text, '"'));
    } else {
      ok = out.append(t.text, static_cast<int64_t>(std::strlen(t.text)));
    }
    return ok ? 0 : kErrMemory;
  }

  // The statement up to its end, or a clause up to the brace that closes it
  // (not written). White space before either end is dropped.
  int32_t tokens(bool inClause) {
    for (;;) {
      // Remembered so that white space, or a blank left by a comment, can be cut again if the end
      // follows.
      int64_t before = out.size();
      if (!white()) return kErrMemory;
      Token t;
      int32_t r = next(&t);
      if (r < 0) return r;
      // The statement ended before the clause was closed.
      if (t.kind == kCliTokenEnd && inClause) return kErrClause;
      if (t.kind == kCliTokenEnd || (inClause && t.kind == kCliTokenCloseBrace)) {
        out.cut(before);
        return 0;
      }
      // clause() consumes everything through its own closing brace, so an inner brace never ends
      // the outer clause. Outside a clause a closing brace is written like any other token.
      r = t.kind == kCliTokenOpenBrace ? clause() : write(t);
      if (r < 0) return r;
    }
  }

  int32_t passThrough() { return tokens(true); }

  // With escapes off the clause goes out as written, braces included.
  int32_t copyClause(int32_t open) {
    // The scan starts on the opening brace itself, which raises the depth to 1. Braces inside
    // quotes do not count; a doubled quote closes and reopens the quoted part at once, which
    // changes nothing.
    int32_t depth = 0;
    char quote = 0;
    int32_t p = open;
    for (;; ++p) {
      char c = text_[p];
      if (c == '\0') return kCliErrParser;
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '\'' || c == '"') {
        quote = c;
      } else if (c == '{') {
        ++depth;
      } else if (c == '}' && --depth == 0) {
        break;
      }
    }
    if (!out.append(text_ + open, p + 1 - open)) return kErrMemory;
    pos_ = p + 1;
    return 0;
  }

  int32_t literalClause(const char* word) {
    Token value, close;
    int32_t r = next(&value);
    if (r < 0) return r;
    if (value.kind != kCliTokenString && value.kind != kCliTokenQuestion) return kErrClause;
    // Must be taken before the closing brace is read, because literal() relies on pos_.
    std::string text = value.kind == kCliTokenString ? literal(value) : "";
    if ((r = next(&close)) < 0) return r;
    if (close.kind != kCliTokenCloseBrace) return kErrClause;
    // A parameter marker has no value to convert, so {d ?} becomes a plain ?.
    if (value.kind == kCliTokenQuestion) return out.append("?", 1) ? 0 : kErrMemory;
    std::string formatted;
    if (strcasecmp(word, "d") == 0) {
      CliDate d;
      char buffer[kCliDateTextSize];
      if (!CliDateParse(&d, nullptr, text.c_str()) || !CliDateFormat(buffer, date_, &d))
        return kErrClause;
      formatted = buffer;
    } else if (strcasecmp(word, "t") == 0) {
      CliTimeOfDay t;
      char buffer[kCliTimeTextSize];
      if (!CliTimeParse(&t, nullptr, text.c_str()) || !CliTimeFormat(buffer, time_, &t))
        return kErrClause;
      formatted = buffer;
    } else {
      CliTimestampUs ts;
      if (!CliTimestampParseUs(&ts, text.c_str())) return kErrClause;
      char buffer[64];
      // Timestamps have one fixed form and ignore the pictures: 5 March 2024, 10:20:30 becomes
      // '2024-03-05-10.20.30.000000'.
      std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d-%02d.%02d.%02d.%06d", ts.year, ts.month,
                    ts.day, ts.hour, ts.minute, ts.second, ts.fraction);
      formatted = buffer;
    }
    return out.quoted(formatted) ? 0 : kErrMemory;
  }

  // Looks ahead for exactly DATABASE ( ) and the closing brace, and replaces the call with the
  // database name as a string literal. Any other function keeps its text and loses only the
  // wrapper.
  int32_t function() {
    int32_t saved = pos_;
    int64_t savedSize = out.size();
    Token t[4];
    bool database = true;
    static constexpr int32_t kinds[4] = {kCliTokenIdentifier, kCliTokenOpenParen,
                                         kCliTokenCloseParen, kCliTokenCloseBrace};
    for (int i = 0; i < 4 && database; ++i) {
      int32_t r = next(&t[i]);
      if (r < 0) return r;
      // The first token that does not fit ends the look-ahead.
      database = t[i].kind == kinds[i] && (i > 0 || strcasecmp(t[0].text, "DATABASE") == 0);
    }
    if (database) {
      std::string name(database_, static_cast<size_t>(CliStrnLen(database_, 254)));
      return out.quoted(name) ? 0 : kErrMemory;
    }
    // Both the position and the output are wound back, as next() may already have written a blank
    // for a comment.
    pos_ = saved;
    out.cut(savedSize);
    skipWhite();
    return passThrough();
  }

  int32_t clause() {
    // The opening brace has just been read, so it lies directly before pos_.
    int32_t open = pos_ - 1;
    if (!escapes_) return copyClause(open);
    Token word;
    int32_t r = next(&word);
    if (r < 0) return r;
    if (word.kind != kCliTokenIdentifier) return kErrClause;
    const char* w = word.text;
    if (strcasecmp(w, "d") == 0 || strcasecmp(w, "t") == 0 || strcasecmp(w, "ts") == 0)
      return literalClause(w);
    // Drops the white space after the keyword, which tokens() would otherwise copy: {oj a} gives
    // (a), not ( a).
    skipWhite();
    if (strcasecmp(w, "oj") == 0) {
      if (!out.append("(", 1)) return kErrMemory;
      if ((r = passThrough()) < 0) return r;
      return out.append(")", 1) ? 0 : kErrMemory;
    }
    if (strcasecmp(w, "fn") == 0) return function();
    if (strcasecmp(w, "escape") == 0) {
      // The keyword stays, in the spelling of the source, and only the braces go.
      if (!out.append(std::string(w) + " ")) return kErrMemory;
      return passThrough();
    }
    if (strcasecmp(w, "SOURCEFILE") == 0) {
      // The braces are kept for this clause, but its contents are still translated.
      if (!out.append("{SOURCEFILE ", 12)) return kErrMemory;
      if ((r = passThrough()) < 0) return r;
      return out.append("}", 1) ? 0 : kErrMemory;
    }
    return kErrClause;
  }

  const char* text_;
  const CliDatePicture* date_;
  const CliTimePicture* time_;
  int32_t plain_;
  int32_t escapes_;
  const char* database_;
  int32_t pos_ = 0;
};

}  // namespace

int32_t CliEscapeTranslate(char** result, const char* text, int32_t length,
                           const CliDatePicture* datePicture, const CliTimePicture* timePicture,
                           int32_t bracketOption, int32_t plainIdentifierOption, int32_t escapesOn,
                           int32_t serverFlag, const char* databaseName) {
  (void)bracketOption;  // the token reader always reads [name]
  (void)serverFlag;
  // Cleared first, so the caller sees null after any later failure.
  if (result) *result = nullptr;
  if (!result || !text) return -1;
  if (length == kCliNullTerminated) {
    length = static_cast<int32_t>(std::strlen(text));
  } else if (length < 0) {
    return -2;
  }
  // The token reader needs a NUL-terminated text, which a counted input may not be. The copy must
  // outlive the Translator, which keeps a pointer into it.
  std::string copy(text, static_cast<size_t>(length));
  copy.resize(std::strlen(copy.c_str()));  // a NUL inside ends the statement
  Translator t(copy.c_str(), datePicture, timePicture, plainIdentifierOption, escapesOn,
               databaseName);
  int64_t n = static_cast<int64_t>(copy.size());
  // Reserves the length plus the larger of twice the length and 131072, plus one: 100000 bytes
  // reserve 300001. It also guarantees a buffer for release() when the statement is empty.
  if (!t.out.reserve(n + (2 * n > 131072 ? 2 * n : 131072) + 1)) return kErrMemory;
  int32_t r = t.run();
  // The partial output is freed by the destructor of Output.
  if (r < 0) return r;
  *result = t.out.release();
  return 0;
}
