// Client settings: the CORVANE environment list, then corvane.ini in the
// folder that its SUPPORT entry names (sections OVERRIDE, the one asked for,
// DEFAULT), and the key=value lists of connection strings.
#include <strings.h>

#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/library/clisupport.h"
#include "client/library/support/cliinternal.h"

namespace {

// A lookup such as CliConfigGet answers with one number: a negative code from this list, 0 when
// there is no value to give, or the value's length plus one. An empty value therefore gives 1 and
// stays apart from a missing one. kErrNoSection and kErrNoKey also steer the lookup: on these two
// it goes on to the next place.
constexpr int32_t kErrMemory = -3;
constexpr int32_t kErrParam = -4;
constexpr int32_t kErrOpenFile = -101;
constexpr int32_t kErrNoFile = -102;
constexpr int32_t kErrNoSection = -103;
constexpr int32_t kErrNoKey = -104;
constexpr int32_t kErrSyntax = -105;
constexpr int32_t kErrValue = -106;
constexpr int32_t kErrFileName = -107;
constexpr int32_t kErrAccess = -108;
constexpr int32_t kErrReadFile = -109;

// Keeps size + 1 within int32_t in prepare, which passes that count to CliRead. A larger file ends
// as kErrSyntax.
constexpr int64_t kMaxFile = 1073741824;
// With 242 characters of folder, a '/' and the 11 of corvane.ini, the path built in CliIniPathGet
// has at most 254 characters before its NUL.
constexpr int32_t kMaxFolder = 242;
// Chains of @INCLUDE and @USE deeper than this are cycles or mistakes.
constexpr int32_t kMaxDepth = 16;
// Further files still work but are read again at each lookup, as long as no entry is free.
constexpr size_t kCacheEntries = 16;

// One settings file as search walks it: logical lines without trailing blanks. Quotes are still in
// place, because CliIniItemGet needs them to tell quoted text from delimiters and ${...}.
struct Prepared {
  std::string path;
  std::vector<std::string> lines;
};

std::mutex cacheLock;
// Entries are filled in order and not replaced, so a text handed out by textOf keeps its address
// until CliConfigCacheReset empties them.
std::array<std::unique_ptr<Prepared>, kCacheEntries> cache;

bool isBlankOrTab(char c) { return c == ' ' || c == '\t'; }

// Reads a value up to a character that `stop` accepts outside quotes. A
// quote opens a stretch that the same quote closes; the quotes are dropped
// and a doubled quote inside gives one. *quoted: the value's length up to the
// end of its last quoted stretch (trimming stops there). False when a quote
// is left open.
template <class Stop>
bool readValue(const char** at, std::string* value, size_t* quoted, Stop stop) {
  // Example with ';' as the stop: from 'a;b' c; the value becomes a;b c, *quoted is 3 and *at is
  // left on the final ';'.
  const char* p = *at;
  char quote = 0;
  for (; *p; ++p) {
    if (quote) {
      if (*p == quote) {
        if (p[1] != quote) {
          quote = 0;
          *quoted = value->size();
          continue;
        }
        ++p;
      }
      value->push_back(*p);
    } else if (*p == '\'' || *p == '"') {
      quote = *p;
    } else if (stop(*p)) {
      break;
    } else {
      value->push_back(*p);
    }
  }
  *at = p;
  return quote == 0;
}

// The values of ${1} to ${9} for one file: the caller's at the outermost search, then those listed
// behind the @INCLUDE that led to the file. The arrays are borrowed and must outlive the search.
struct Args {
  int32_t count = 0;
  const char (*values)[kCliIniArgSize] = nullptr;
  const int32_t* lengths = nullptr;
};

// Loads a file and splits it into logical lines. Known codes of the file layer are turned into the
// codes above, others pass through. After a negative result *out may hold part of the lines and
// must not be used.
int32_t prepare(const std::string& path, Prepared* out) {
  int fd = CliOpen(path.c_str(), 0, 1);
  if (fd < 0) {
    switch (fd) {
      case -601: return kErrAccess;
      case -604: return kErrNoFile;
      case -605: return kErrFileName;
      case -603: return kErrOpenFile;
      default: return fd;
    }
  }
  int64_t size = CliFileSize(fd);
  if (size > kMaxFile) {
    CliClose(fd);
    return kErrSyntax;
  }
  std::string raw;
  try {
    raw.resize(static_cast<size_t>(size) + 3);
  } catch (const std::bad_alloc&) {
    CliClose(fd);
    return kErrMemory;
  }
  // Asks for one byte more than the size just taken, so that a file that grew in between shows up
  // as n > size.
  int32_t n = CliRead(fd, raw.data(), static_cast<int32_t>(size) + 1);
  CliClose(fd);
  if (n < 0) return n == -606 ? kErrReadFile : n;
  if (n > size) return -1;  // grew while being read
  raw.resize(static_cast<size_t>(n));
  raw.resize(std::strlen(raw.c_str()));

  std::string line;
  char quote = 0;
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    // Carriage returns go before quotes are looked at, so files with CR LF give the same lines,
    // even for values that run over several lines.
    if (c == '\r') continue;
    if (quote) {
      line.push_back(c);
      if (c == quote) {
        // A doubled quote stays doubled here and keeps the stretch open; CliIniItemGet later makes
        // one of the two.
        if (i + 1 < raw.size() && raw[i + 1] == quote) {
          line.push_back(raw[++i]);
        } else {
          quote = 0;
        }
      }
      continue;
    }
    // Reached outside quotes only, so a quoted value may span several lines of the file and still
    // be one entry.
    if (c == '\n') {
      while (!line.empty() && isBlankOrTab(line.back())) line.pop_back();
      out->lines.push_back(std::move(line));
      // A moved-from string has no specified content, hence the clear before the next line is
      // collected.
      line.clear();
      continue;
    }
    if (c == '\'' || c == '"') quote = c;
    line.push_back(c);
  }
  if (quote) return kErrSyntax;
  while (!line.empty() && isBlankOrTab(line.back())) line.pop_back();
  out->lines.push_back(std::move(line));
  out->path = path;
  return 0;
}

// The prepared text of a file: from the cache, or read now (and cached when
// an entry is free). `owned` keeps a text that found no entry.
int32_t textOf(const std::string& path, const Prepared** text, std::unique_ptr<Prepared>* owned) {
  // Call with cacheLock held. Paths are compared byte for byte, so two spellings of one file take
  // two entries.
  auto cached = [&]() -> const Prepared* {
    for (auto& e : cache)
      if (e && e->path == path) return e.get();
    return nullptr;
  };
  {
    std::lock_guard<std::mutex> guard(cacheLock);
    if ((*text = cached())) return 0;
  }
  // Read without the lock: the file layer's calls reach the system trace,
  // whose opening reads settings in turn.
  auto fresh = std::make_unique<Prepared>();
  int32_t r = prepare(path, fresh.get());
  // A failure is not remembered: a file that appears later is found by the next lookup.
  if (r < 0) return r;
  // The cache must be searched again, as the lock was free during prepare. Otherwise two threads
  // could store one path twice and use up entries.
  std::lock_guard<std::mutex> guard(cacheLock);
  if ((*text = cached())) return 0;  // another thread was quicker
  for (auto& e : cache) {
    if (!e) {
      e = std::move(fresh);
      *text = e.get();
      return 0;
    }
  }
  *owned = std::move(fresh);
  *text = owned->get();
  return 0;
}

// The blank or tab behind the word keeps @USER from passing for @USE. Reading p[n] stays in
// bounds, because n characters have matched before it.
bool startsDirective(const char* p, const char* word) {
  size_t n = std::strlen(word);
  return strncasecmp(p, word, n) == 0 && isBlankOrTab(p[n]);
}

// "[ CONNECTION   Main ]" against "connection main": word by word.
bool headerMatches(const char* header, const char* section) {
  const char* h = header + 1;
  const char* s = section;
  for (;;) {
    while (*h == ' ' || *h == '\t') ++h;
    while (*s == ' ') ++s;
    bool hEnd = *h == '\0' || *h == ']';
    bool sEnd = *s == '\0';
    // Both sides must run out of words together: [main] does not match "main two", nor the
    // reverse. The end of the line closes a header just as ']' does.
    if (hEnd || sEnd) return hEnd && sEnd;
    while (*h && *h != ']' && *h != ' ' && *h != '\t' && *s && *s != ' ') {
      if (std::tolower(static_cast<unsigned char>(*h)) != std::tolower(static_cast<unsigned char>(*s)))
        return false;
      ++h, ++s;
    }
    // The loop above also stops when one side's word is shorter; asking for both ends keeps "conn"
    // from matching "connection".
    bool hWordEnd = *h == '\0' || *h == ']' || *h == ' ' || *h == '\t';
    bool sWordEnd = *s == '\0' || *s == ' ';
    if (!hWordEnd || !sWordEnd) return false;
  }
}

// CliIniItemGet into a std::string. Its result counts the final NUL, hence r - 1, and the text is
// cut to most - 1 bytes, so it fits a buffer of most bytes.
std::string item(const char* text, int32_t length, int32_t* next, char delimiter, const Args& args,
                 int32_t most = kCliIniArgSize) {
  std::string out(static_cast<size_t>(most), '\0');
  int32_t r = CliIniItemGet(out.data(), most, text, length, next, delimiter, args.count, args.values,
                            args.lengths);
  out.resize(r > 0 ? static_cast<size_t>(r - 1) : 0);
  return out;
}

int32_t search(char* out, int32_t outSize, const std::string& file, const char* section, const char* key,
               int32_t occurrence, const Args& args, int32_t depth);

// The result of a nested search as the search that made it sees it.
bool nestedEnds(int32_t r) { return r != kErrNoSection && r != kErrNoKey; }

// Walks the lines of one file until the wanted occurrence of the key turns up, and calls itself
// with depth + 1 for @INCLUDE (another file) and @USE (another section or key). The result is the
// value's length plus one, 0 for a key without '=', or a negative code.
int32_t search(char* out, int32_t outSize, const std::string& file, const char* section, const char* key,
               int32_t occurrence, const Args& args, int32_t depth) {
  if (out && outSize < 1) return kErrParam;
  if (file.empty()) return kErrNoFile;
  if (!section || !*section) return kErrNoSection;
  if (!key || !*key) return kErrNoKey;
  // Depths 0 to 16 may run. A ring of files or sections ends here as kErrSyntax instead of
  // exhausting the stack.
  if (depth > kMaxDepth) return kErrSyntax;
  const Prepared* text = nullptr;
  std::unique_ptr<Prepared> owned;
  int32_t r = textOf(file, &text, &owned);
  if (r < 0) return r;

  bool inSection = false;
  // Counted per call: matches inside an included file or a used section do not add to this count.
  int32_t matches = 0;
  for (const std::string& whole : text->lines) {
    const char* line = whole.c_str();
    while (isBlankOrTab(*line)) ++line;
    if (*line == '\0') continue;
    // Followed wherever it stands, before the section or within it. The order of lines thus
    // decides whether an included value wins over one written here.
    if (startsDirective(line, "@INCLUDE")) {
      const char* rest = line + 9;
      int32_t restLen = static_cast<int32_t>(std::strlen(rest));
      int32_t next = 0;
      std::string name = item(rest, restLen, &next, ',', args);
      char values[9][kCliIniArgSize];
      int32_t lengths[9];
      int32_t count = 0;
      while (next > 0 && count < 9) {
        // item counts next from the text it is given, so the offset is added back. In " a.ini, x,
        // y" the first next is 8; the call on "x, y" gives 3, and 3 + 8 = 11 is the place of y. A
        // 0 means that nothing follows and must stay 0.
        int32_t at = next;
        std::string arg = item(rest + at, restLen - at, &next, ',', args);
        if (next > 0) next += at;
        if (arg.empty()) break;
        std::memcpy(values[count], arg.c_str(), arg.size() + 1);
        lengths[count++] = static_cast<int32_t>(arg.size());
      }
      // A file that includes itself is skipped; longer rings are left to the depth limit.
      if (strcasecmp(name.c_str(), file.c_str()) == 0) continue;
      Args inner{count, values, lengths};
      r = search(out, outSize, name, section, key, occurrence, inner, depth + 1);
      if (!nestedEnds(r)) continue;
      // 0 says that the key stands there without '='. It is passed on as not found, so that
      // CliConfigGet goes on to its next section.
      if (r == 0) return inSection ? kErrNoKey : kErrNoSection;
      return r;
    }
    if (inSection && startsDirective(line, "@USE")) {
      // A line "@USE Other" borrows the entries of Other at this point: for a first occurrence,
      // lines above it win and lines below it are the fallback.
      std::string other = item(line + 5, -1, nullptr, 0, args, 129);
      if (strcasecmp(other.c_str(), section) == 0) continue;
      r = search(out, outSize, file, other.c_str(), key, occurrence, args, depth + 1);
      if (!nestedEnds(r)) continue;
      return r == 0 ? kErrNoKey : r;
    }
    if (*line == '#') continue;
    if (*line == '[') {
      // The next header ends the search, so a second section of the same name further down is not
      // looked at.
      if (inSection) return kErrNoKey;
      if (headerMatches(line, section)) inSection = true;
      continue;
    }
    if (!inSection) continue;
    const char* k = line;
    while (*k && *k != '\t' && *k != '=' && *k != '\n' && *k != ' ') ++k;
    std::string lineKey(line, static_cast<size_t>(k - line > 256 ? 256 : k - line));
    if (strcasecmp(lineKey.c_str(), key) != 0) continue;
    if (++matches < occurrence) continue;
    while (isBlankOrTab(*k)) ++k;
    if (*k == '\0') return 0;
    if (*k != '=') return kErrSyntax;
    ++k;
    while (isBlankOrTab(*k)) ++k;
    if (startsDirective(k, "@USE")) {
      // "@USE Main.Server" gives first = Main and next > 0, so Server is read from section Main.
      // "@USE Server" has no dot and stays in the current section.
      const char* ref = k + 5;
      int32_t next = 0;
      std::string first = item(ref, -1, &next, '.', args);
      std::string refSection = section, refKey = first;
      if (next > 0) {
        refSection = first;
        refKey = item(ref + next, -1, nullptr, 0, args);
      }
      // A key that refers to itself counts as empty (length 0 plus one) instead of running into
      // the depth limit.
      if (strcasecmp(refSection.c_str(), section) == 0 && strcasecmp(refKey.c_str(), key) == 0) {
        if (out) out[0] = '\0';
        return 1;
      }
      return search(out, outSize, file, refSection.c_str(), refKey.c_str(), 1, args, depth + 1);
    }
    const char* end = std::strchr(k, '#');
    if (!end) end = k + std::strlen(k);
    while (end > k && isBlankOrTab(end[-1])) --end;
    return CliIniItemGet(out, outSize, k, static_cast<int32_t>(end - k), nullptr, 0, args.count,
                         args.values, args.lengths);
  }
  return inSection ? kErrNoKey : kErrNoSection;
}

}  // namespace

// Works in two passes: the first finds the item's end, minding quotes; the second copies it, drops
// the quotes and fills in ${...}. With out null nothing is written and the result is the size a
// buffer needs. If out is too small, the text is cut and the result counts what was placed.
int32_t CliIniItemGet(char* out, int32_t outSize, const char* text, int32_t textLength, int32_t* nextPos,
                      char delimiter, int32_t argCount, const char (*args)[kCliIniArgSize],
                      const int32_t* argLengths) {
  if (nextPos) *nextPos = 0;
  if (out && outSize > 0) out[0] = '\0';
  if (!text) return 1;
  int32_t length = textLength < 0 ? static_cast<int32_t>(std::strlen(text)) : textLength;
  int32_t p = 0;
  while (p < length && isBlankOrTab(text[p])) ++p;
  int32_t end = p;
  char quote = 0;
  while (end < length) {
    char c = text[end];
    if (quote) {
      // Doubled quotes need no case here: the first closes, the second opens again, and a
      // delimiter behind them stays protected.
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (delimiter && c == delimiter) {
      break;
    }
    ++end;
  }
  if (end < length && nextPos) {
    int32_t q = end + 1;
    while (q < length && (isBlankOrTab(text[q]) || text[q] == '\n')) ++q;
    *nextPos = q < length ? q : 0;
  }
  int32_t last = end;
  while (last > p && isBlankOrTab(text[last - 1])) --last;

  int32_t room = out ? outSize - 1 : INT32_MAX;
  int32_t placed = 0;
  auto put = [&](char c) {
    if (placed >= room) return;
    if (out) out[placed] = c;
    ++placed;
  };
  quote = 0;
  for (int32_t i = p; i < last; ++i) {
    char c = text[i];
    if (quote) {
      if (c == quote) {
        if (i + 1 < last && text[i + 1] == quote) {
          put(c);
          ++i;
        } else {
          quote = 0;
        }
      } else {
        put(c);
      }
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
      continue;
    }
    // Quoted text has taken the branch above, so ${...} is replaced outside quotes only. Inserted
    // text is copied as it is, without a second look at quotes or ${...} in it. Without a closing
    // brace the '$' is an ordinary character.
    if (c == '$' && i + 1 < last && text[i + 1] == '{') {
      int32_t close = i + 2;
      while (close < last && text[close] != '}') ++close;
      if (close < last) {
        std::string name(text + i + 2, static_cast<size_t>(close - i - 2));
        if (name.size() > 256) name.resize(256);
        // An argument that was not passed leaves nothing in its place, like an unset variable.
        // ${10} has two characters and is looked up in the environment.
        if (name.size() == 1 && name[0] >= '1' && name[0] <= '9') {
          int32_t n = name[0] - '0';
          if (n <= argCount && args) {
            int32_t len = argLengths ? argLengths[n - 1] : static_cast<int32_t>(std::strlen(args[n - 1]));
            for (int32_t j = 0; j < len && args[n - 1][j]; ++j) put(args[n - 1][j]);
          }
        } else if (const char* value = std::getenv(name.c_str())) {
          for (const char* v = value; *v; ++v) put(*v);
        }
        i = close;
        continue;
      }
    }
    put(c);
  }
  if (out && outSize > 0) out[placed] = '\0';
  return placed + 1;
}

// Walks name:value pairs parted by white space, as in "SUPPORT:/srv/corvane B:2". A value too long
// for out is cut, and the result counts the cut text.
int32_t CliEnvValueGet(char* out, int32_t outSize, const char* list, const char* key) {
  if (out && outSize < 1) return kErrParam;
  if (out) out[0] = '\0';
  if (!list || !*list || !key || !*key) return kErrParam;
  auto white = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  const char* p = list;
  for (;;) {
    while (white(*p)) ++p;
    if (*p == '\0') return kErrNoKey;
    const char* nameStart = p;
    while (*p && !white(*p) && *p != ':') ++p;
    std::string name(nameStart, static_cast<size_t>(p - nameStart > 256 ? 256 : p - nameStart));
    while (white(*p)) ++p;
    if (*p != ':') continue;
    ++p;
    while (white(*p)) ++p;
    // Blanks after the colon are already skipped, so an empty value needs quotes: in "A: B:2" the
    // value of A is B:2, in "A:'' B:2" it is empty.
    std::string value;
    size_t quoted = 0;
    readValue(&p, &value, &quoted, white);
    if (strcasecmp(name.c_str(), key) != 0) continue;
    if (out && static_cast<int32_t>(value.size()) > outSize - 1) value.resize(static_cast<size_t>(outSize - 1));
    while (!value.empty() && isBlankOrTab(value.back())) value.pop_back();
    if (out) std::memcpy(out, value.c_str(), value.size() + 1);
    return static_cast<int32_t>(value.size()) + 1;
  }
}

// 0 means success here. With mustExist 0 the path comes back even if no file is there, which lets
// CliSettingsHint name it.
int32_t CliIniPathGet(char* out, int32_t mustExist) {
  const char* corvane = std::getenv("CORVANE");
  if (!corvane) return kErrNoFile;
  char folder[kCliPathSize];
  // Without SUPPORT there is no folder: never guess the root of the file system.
  if (CliEnvValueGet(folder, sizeof folder, corvane, "SUPPORT") < 0 || folder[0] == '\0') return kErrNoFile;
  if (std::strlen(folder) > static_cast<size_t>(kMaxFolder)) return kErrNoFile;
  std::string path = folder;
  if (path.back() != '/') path += '/';
  path += "corvane.ini";
  if (mustExist && !CliAccess(path.c_str())) return kErrNoFile;
  if (out) std::memcpy(out, path.c_str(), path.size() + 1);
  return 0;
}

// Repeats the steps of a lookup one by one, so that the message names the first that fails: the
// variable, its SUPPORT entry or the file.
std::string CliSettingsHint() {
  const char* how = "after scripts/run, '. var/client.env' sets CORVANE to its settings";
  char path[kCliPathSize];
  if (!std::getenv("CORVANE")) return std::string("  CORVANE is not set: it names the folder of corvane.ini (SUPPORT:<folder>); ") + how + ".\n";
  if (CliIniPathGet(path, 0) != 0) return std::string("  CORVANE names no SUPPORT folder of corvane.ini; ") + how + ".\n";
  if (!CliAccess(path)) return std::string("  ") + path + " (from CORVANE's SUPPORT) is missing; " + how + ".\n";
  return std::string("  The settings were read from ") + path + " (from CORVANE's SUPPORT).\n";
}

// A negative fileLength means a NUL-terminated name, read up to 256 bytes. A null occurrence, or
// one below 2, asks for the first match.
int32_t CliIniLookup(char* out, int32_t outSize, const char* file, int32_t fileLength, const char* section,
                     const char* key, const int32_t* occurrence, int32_t argCount,
                     const char (*args)[kCliIniArgSize], const int32_t* argLengths) {
  if (out && outSize < 1) return kErrParam;
  if (!file) return kErrNoFile;
  size_t n = fileLength < 0 ? strnlen(file, 256) : static_cast<size_t>(fileLength);
  int32_t occ = occurrence && *occurrence > 1 ? *occurrence : 1;
  return search(out, outSize, std::string(file, n), section, key, occ, Args{argCount, args, argLengths}, 0);
}

int32_t CliIniLookupV(char* out, int32_t outSize, const char* file, const char* section, const char* key,
                      int32_t occurrence) {
  int32_t occ = occurrence < 1 ? 1 : occurrence;
  return CliIniLookup(out, outSize, file, -1, section, key, &occ, 0, nullptr, nullptr);
}

int32_t CliIniFileGet(char* out, const char* file, const char* section, const char* key) {
  if (!out) return kErrParam;
  return CliIniLookupV(out, kCliIniArgSize, file, section, key, 1);
}

int32_t CliConfigGet(char* out, int32_t outSize, const char* section, const char* key, int32_t occurrence) {
  if (out && outSize > 0) out[0] = '\0';
  const char* corvane = std::getenv("CORVANE");
  if (!corvane) return 0;
  // CliEnvValueGet stops at the first match, so later occurrences are sought in the file alone.
  if (occurrence <= 1) {
    int32_t r = CliEnvValueGet(out, outSize, corvane, key);
    if (r >= 0) return r;
  }
  char path[kCliPathSize];
  int32_t r = CliIniPathGet(path, 1);
  if (r < 0) return r;
  int32_t occ = occurrence < 1 ? 1 : occurrence;
  const char* sections[] = {"OVERRIDE", section, "DEFAULT"};
  bool sectionWithoutKey = false;
  for (const char* s : sections) {
    if (!s) continue;
    r = CliIniLookupV(out, outSize, path, s, key, occ);
    // Other errors, such as bad syntax, end the lookup here, so that a later section does not hide
    // them.
    if (r != kErrNoSection && r != kErrNoKey) return r;
    if (r == kErrNoKey) sectionWithoutKey = true;
  }
  // A section that exists but lacks the key is what the caller must hear of,
  // not a later section that does not exist.
  return sectionWithoutKey ? kErrNoKey : r;
}

int32_t CliConfigGetString(char* out, const char* section, const char* key) {
  return CliConfigGet(out, kCliIniArgSize, section, key, 1);
}

int32_t CliConfigGetN(char* out, const char* section, const char* key, int32_t occurrence) {
  return CliConfigGet(out, kCliIniArgSize, section, key, occurrence);
}

int32_t CliConfigGetBuf(char* out, int32_t outSize, const char* section, const char* key) {
  return CliConfigGet(out, outSize, section, key, 1);
}

// The result mixes number and status. Zero or more is the number itself; a negative number gives
// its text length plus one, so "-5" returns 3 and has to be taken from *value. 0 may also mean a
// missing or empty setting, and a negative result is an error.
int32_t CliConfigGetIntN(int32_t* value, const char* section, const char* key, int32_t occurrence) {
  char text[kCliIniArgSize];
  int32_t r = CliConfigGet(text, sizeof text, section, key, occurrence);
  int32_t result = r;
  int32_t v = 0;
  if (r > 0 && text[0] != '\0') {
    int64_t parsed = 0;
    if (!CliParseInt64(&parsed, text) || parsed < -2147483647 || parsed > 2147483646) {
      result = kErrValue;
    } else {
      v = static_cast<int32_t>(parsed);
      result = v >= 0 ? v : static_cast<int32_t>(std::strlen(text)) + 1;
    }
  } else if (r >= 0) {
    result = 0;
  }
  if (value) *value = v;
  return result;
}

int32_t CliConfigGetInt(int32_t* value, const char* section, const char* key) {
  return CliConfigGetIntN(value, section, key, 1);
}

// out needs 257 bytes, since longer values are refused, not cut. Pairs are checked in order up to
// the key, so a syntax error before it is reported and one behind it is not noticed.
int32_t CliKeyValueGet(char* out, const char* list, const char* key) {
  if (!out) return -1;
  out[0] = '\0';
  if (!list || !*list || !key) return kErrNoKey;
  auto white = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
  const char* p = list;
  for (;;) {
    while (white(*p)) ++p;
    if (*p == '\0') return kErrNoKey;
    const char* nameStart = p;
    while (*p && !white(*p) && *p != ';' && *p != '=') ++p;
    std::string name(nameStart, static_cast<size_t>(p - nameStart > 256 ? 256 : p - nameStart));
    while (white(*p)) ++p;
    std::string value;
    if (*p == '=') {
      ++p;
      while (white(*p)) ++p;
      // Keeps quoted blanks from the trimming: for 'ab ' followed by a blank and ';', quoted is 3
      // and the value keeps its own blank but loses the one outside.
      size_t quoted = 0;
      bool closed = readValue(&p, &value, &quoted, [](char c) { return c == ';'; });
      if (!closed || value.size() > 256) return kErrValue;
      while (value.size() > quoted && isBlankOrTab(value.back())) value.pop_back();
    } else if (*p != ';' && *p != '\0') {
      return kErrSyntax;
    }
    if (strcasecmp(name.c_str(), key) == 0) {
      std::memcpy(out, value.c_str(), value.size() + 1);
      return 0;
    }
    while (*p == ';') ++p;
  }
}

// Until this runs a cached file is not read again, so changes on disk stay unseen by the process.
void CliConfigCacheReset() {
  std::lock_guard<std::mutex> guard(cacheLock);
  for (auto& e : cache) e.reset();
}
