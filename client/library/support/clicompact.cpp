// Statement texts: compaction for older servers (white space folded, quoted
// texts and comments kept as written) and the password mask of the traces.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "client/library/clisupport.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

char* CliSqlCompact(const char* text) {
  if (!text) return nullptr;
  size_t length = std::strlen(text);
  if (length >= INT32_MAX) return nullptr;
  auto* out = static_cast<char*>(CliMemAlloc(static_cast<int32_t>(length + 1)));
  if (!out) return nullptr;
  enum class Mode { Normal, Quoted, Line, Block } mode = Mode::Normal;
  char quote = 0;
  int depth = 0;
  size_t n = 0;
  for (size_t i = 0; i < length; ++i) {
    char c = text[i];
    char next = text[i + 1];
    switch (mode) {
      case Mode::Normal:
        if (c == '\r') break;
        if (c == ' ' || c == '\t' || c == '\n') {
          if (n > 0 && out[n - 1] != ' ') out[n++] = ' ';
          break;
        }
        out[n++] = c;
        if (c == '\'' || c == '"') {
          mode = Mode::Quoted, quote = c;
        } else if (c == '-' && next == '-') {
          out[n++] = next, ++i, mode = Mode::Line;
        } else if (c == '/' && next == '*') {
          out[n++] = next, ++i, mode = Mode::Block, depth = 1;
        }
        break;
      case Mode::Quoted:
        out[n++] = c;
        if (c == quote) {
          if (next == quote) {
            out[n++] = next, ++i;
          } else {
            mode = Mode::Normal;
          }
        }
        break;
      case Mode::Line:
        if (c == '\r') break;
        out[n++] = c == '\t' ? ' ' : c;
        if (c == '\n') mode = Mode::Normal;
        break;
      case Mode::Block:
        if (c == '\r') break;
        out[n++] = c;
        if (c == '/' && next == '*') {
          out[n++] = next, ++i, ++depth;
        } else if (c == '*' && next == '/') {
          out[n++] = next, ++i;
          if (--depth == 0) mode = Mode::Normal;
        }
        break;
    }
  }
  while (n > 0 && isBlank(out[n - 1])) --n;
  if (n > 0 && out[n - 1] == ';') {
    size_t semicolon = n - 1;
    size_t keep = semicolon;
    while (keep > 0 && isBlank(out[keep - 1])) --keep;
    out[keep] = ';';
    n = keep + 1;
  }
  out[n] = '\0';
  return out;
}

namespace {

bool isWordChar(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         c == '#' || c == '@' || c >= 0x80;
}

// Just past a quoted token opened at `at` (its quote doubled inside); an open
// quote runs to the end of the text.
size_t quotedEnd(const char* text, size_t length, size_t at) {
  char quote = text[at];
  for (size_t i = at + 1; i < length; ++i) {
    if (text[i] != quote) continue;
    if (i + 1 < length && text[i + 1] == quote) {
      ++i;
      continue;
    }
    return i + 1;
  }
  return length;
}

// Just past the secret that starts at `at`: a quoted literal, or a run up to a
// blank, a line break, ';', ',' or ')'.
size_t secretEnd(const char* text, size_t length, size_t at) {
  if (text[at] == '\'' || text[at] == '"') return quotedEnd(text, length, at);
  size_t i = at;
  while (i < length && !isBlank(text[i]) && text[i] != ';' && text[i] != ',' && text[i] != ')') ++i;
  return i;
}

bool sameWord(const char* text, size_t from, size_t to, const char* word) {
  size_t n = std::strlen(word);
  if (to - from != n) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = text[from + i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != word[i]) return false;
  }
  return true;
}

enum class Lead { Other, Create, Alter, Authorization, Connection, Full, Session, Set };

Lead leadOf(const char* text, size_t from, size_t to) {
  static const struct {
    const char* word;
    Lead lead;
  } kWords[] = {{"CREATE", Lead::Create},         {"ALTER", Lead::Alter}, {"AUTHORIZATION", Lead::Authorization},
                {"CONNECTION", Lead::Connection}, {"FULL", Lead::Full},   {"SESSION", Lead::Session},
                {"SET", Lead::Set}};
  for (const auto& entry : kWords)
    if (sameWord(text, from, to, entry.word)) return entry.lead;
  return Lead::Other;
}

// Whether the last three tokens (oldest first) open a statement whose
// "name / password" form carries a password. Looked for wherever they stand,
// so that a text with anything in front of them is masked too.
bool opensSlashForm(const Lead (&w)[3]) {
  if (w[1] == Lead::Create || w[1] == Lead::Alter)
    if (w[2] == Lead::Authorization || (w[1] == Lead::Create && w[2] == Lead::Connection)) return true;
  return (w[0] == Lead::Create && w[1] == Lead::Full && w[2] == Lead::Connection) ||
         (w[0] == Lead::Alter && w[1] == Lead::Session && w[2] == Lead::Set);
}

// Just past a comment opened at `at` ("--" to the line's end, "/*" to the
// first "*/" or the text's end), or `at` itself when none opens there.
size_t commentEnd(const char* text, size_t length, size_t at) {
  if (at + 1 >= length) return at;
  if (text[at] == '-' && text[at + 1] == '-') {
    const void* nl = std::memchr(text + at, '\n', length - at);
    return nl ? static_cast<size_t>(static_cast<const char*>(nl) - text) : length;
  }
  if (text[at] == '/' && text[at + 1] == '*') {
    const char* close = std::strstr(text + at + 2, "*/");
    return close ? static_cast<size_t>(close - text) + 2 : length;
  }
  return at;
}

}  // namespace

namespace {

// Walks `text` as the mask reads it: each password token's span goes to
// `secret`, every other run of the text to `kept`.
template <class Kept, class OnSecret>
void scanPasswords(const char* text, Kept kept, OnSecret secret) {
  size_t length = std::strlen(text);
  Lead last[3] = {};  // the last three tokens
  bool slashForm = false;
  bool afterName = false;  // the last token could be a user name
  enum class Next { Plain, Secret, SecretAfterEqual } next = Next::Plain;
  size_t i = 0;
  while (i < length) {
    char c = text[i];
    if (isBlank(c)) {
      kept(text + i, 1);
      ++i;
      continue;
    }
    // Comments count as blanks: they neither end a password's wait nor
    // hide the password after them.
    if (size_t end = commentEnd(text, length, i); end > i) {
      kept(text + i, end - i);
      i = end;
      continue;
    }
    if (next != Next::Plain) {
      if (c == '=' && next == Next::Secret) {
        // PASSWORD = 'x': the '=' is kept, the token after it withheld.
        kept(text + i, 1);
        ++i;
        next = Next::SecretAfterEqual;
        continue;
      }
      next = Next::Plain;
      size_t end = secretEnd(text, length, i);
      if (end > i) {
        secret(text + i, end - i);
        i = end;
        last[0] = last[1];
        last[1] = last[2];
        last[2] = Lead::Other;
        afterName = false;
        continue;
      }
    }
    size_t end = i + 1;
    bool word = isWordChar(static_cast<unsigned char>(c));
    if (word) {
      while (end < length && isWordChar(static_cast<unsigned char>(text[end]))) ++end;
    } else if (c == '\'' || c == '"') {
      end = quotedEnd(text, length, i);
    }
    last[0] = last[1];
    last[1] = last[2];
    last[2] = word ? leadOf(text, i, end) : Lead::Other;
    if (c == ';') slashForm = false;
    else if (opensSlashForm(last)) slashForm = true;
    if (word && sameWord(text, i, end, "PASSWORD")) next = Next::Secret;
    if (c == '/' && slashForm && afterName) next = Next::SecretAfterEqual;
    afterName = word || c == '\'' || c == '"';
    kept(text + i, end - i);
    i = end;
  }
}

}  // namespace

std::string CliMaskPasswordLiterals(const char* text) {
  std::string out;
  if (!text) return out;
  out.reserve(std::strlen(text));
  scanPasswords(
      text, [&](const char* run, size_t n) { out.append(run, n); }, [&](const char*, size_t) { out += "******"; });
  return out;
}

std::string CliMaskStatementSecrets(const char* statement, const char* message) {
  std::string out = message ? message : "";
  if (!statement) return out;
  std::vector<std::string> secrets;
  scanPasswords(
      statement, [](const char*, size_t) {},
      [&](const char* token, size_t n) {
        secrets.emplace_back(token, n);
        // A quoted one may be quoted back without its quotes.
        if (n > 2 && (token[0] == '\'' || token[0] == '"') && token[n - 1] == token[0])
          secrets.emplace_back(token + 1, n - 2);
      });
  // The longer first: a shorter one may lie inside it.
  std::sort(secrets.begin(), secrets.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& secret : secrets) {
    for (size_t at = out.find(secret); at != std::string::npos; at = out.find(secret, at + 6))
      out.replace(at, secret.size(), "******");
  }
  return out;
}
