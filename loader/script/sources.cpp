// Where a script's data comes from: pipe names, file patterns, the header
// skip, the CSV header row, the NULL indicator's hexadecimal form and the
// protected target tables.
#include <ctype.h>
#include <limits.h>
#include <stdio.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "loader/script/record.h"
#include "loader/script/script.h"
#include "loader/script/sources.h"

namespace loader {

// Accepts the prefix in either letter case, followed by a name of at least one character, with
// fewer than 260 characters in total. The name may hold printable ASCII only, with no blank, no
// further backslash and at most one point: \\.\pipe\load.1 passes, while \\.\pipe\a.b.c fails at
// its second point.
bool IsPipeName(const char* text) {
  static const char kPrefix[] = "\\\\.\\pipe\\";
  const size_t prefix = sizeof kPrefix - 1;
  size_t n = strlen(text);
  if (n <= prefix || n >= 260 || StrNICmp(text, kPrefix, prefix) != 0) return false;
  int points = 0;
  for (const char* p = text + prefix; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c <= 32 || c >= 127 || strchr("\"*/:<>?\\|", c)) return false;
    if (c == '.' && ++points > 1) return false;
  }
  return true;
}

namespace {

const char* const kSystemTables[] = {
    "SYSTEM.AUTHORIZATIONS", "SYSTEM.DATABASES",  "SYSTEM.SCHEMAS",        "SYSTEM.DOMAINS",
    "SYSTEM.DATATYPES",      "SYSTEM.TABLES",     "SYSTEM.COLUMNS",        "SYSTEM.VIEWTEXT",
    "SYSTEM.VIEWSEM",        "SYSTEM.VIEWCOLS",   "SYSTEM.CONSTRAINTS",    "SYSTEM.CONSTRAINTCOLS",
    "SYSTEM.DBAPRIVS",       "SYSTEM.SCHEMAPRIVS", "SYSTEM.DOMAINPRIVS",   "SYSTEM.TABPRIVS",
    "SYSTEM.COLPRIVS",       "SYSTEM.ERRORS",     "SYSTEM.CONNECTIONS",    "SYSTEM.REMOTETABS",
};

bool IsHexDigit(int c) { return isxdigit(c) != 0; }

}  // namespace

bool IsSystemTable(const char* name) {
  // Quoting must not hide a protected name: each part is taken as the
  // server would see it.
  std::string normal;
  const char* p = name;
  while (*p) {
    if (*p == '"') {
      ++p;
      // A doubled quote inside quotes stands for one quote character and does not end the part; a
      // quote that is never closed runs to the end of the name.
      while (*p && !(*p == '"' && p[1] != '"')) {
        normal += *p;
        p += *p == '"' ? 2 : 1;
      }
      if (*p) ++p;
    } else if (*p == '.') {
      normal += '.';
      ++p;
    } else {
      while (*p && *p != '.' && *p != '"') normal += static_cast<char>(toupper(static_cast<unsigned char>(*p++)));
    }
  }
  for (const char* t : kSystemTables)
    if (normal == t) return true;
  return false;
}

// Turns a hexadecimal indicator into its bytes, in place, and updates the length; text that does
// not qualify keeps its length. The first two characters are skipped as the prefix, so 0x4E41 with
// length 6 becomes NA with length 2.
void DecodeNullIndicator(char* text, int32_t* length) {
  int32_t n = *length;
  if (n < 4 || n % 2 != 0 || (text[0] != '\\' && text[0] != '0')) return;
  bool allHex = true;
  for (int32_t i = 2; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (!IsHexDigit(c)) {
      allHex = false;
      break;
    }
    text[i] = static_cast<char>(toupper(c));
  }
  if (!allHex) return;
  int32_t out = 0;
  // The output index stays behind the pair being read, so writing into the same buffer is
  // harmless. A 00 pair ends the value, which makes 0x00 an empty indicator of length 0.
  for (int32_t i = 2; i + 1 < n; i += 2) {
    char pair[3] = {text[i], text[i + 1], 0};
    uint8_t byte = static_cast<uint8_t>(strtoul(pair, nullptr, 16));
    if (byte == 0) break;
    text[out++] = static_cast<char>(byte);
  }
  text[out] = 0;
  *length = out;
}

// Returns the file offset just past the count-th occurrence of text, so that loading can start
// there. With fewer occurrences it is the offset past the last one found, and 0 when there is none
// or the file cannot be opened. For a line feed and a count of 2, the data a, LF, b, LF, c gives
// 4.
int64_t HeaderSkipLength(const char* path, const char* text, int32_t length, int32_t count) {
  if (length <= 0 || count <= 0) return 0;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  // The search runs over a bounded window that keeps length - 1 bytes of
  // the previous piece, so a match across pieces is found.
  const int64_t limit = static_cast<int64_t>(count) * (length + 16613376LL);
  const size_t piece = 1 << 20;
  // At most length - 1 bytes are carried over, so a full piece always fits behind them.
  std::vector<char> window(piece + static_cast<size_t>(length));
  size_t kept = 0;
  int64_t windowStart = 0;  // file offset of window[0]
  int64_t readTotal = 0;
  int64_t result = 0;
  int32_t found = 0;
  size_t searchFrom = 0;  // in the window
  bool stop = false;
  // The limit bounds the bytes read, not the result: a count of 1 and a length of 2 stop the
  // reading after 16,613,378 bytes. End of file and a read error both end the loop with the result
  // so far.
  while (!stop && readTotal < limit && found < count) {
    size_t want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(piece), limit - readTotal));
    ssize_t got = read(fd, window.data() + kept, want);
    if (got <= 0) break;
    size_t have = kept + static_cast<size_t>(got);
    readTotal += got;
    // The search stops at a zero byte in the data.
    const void* zero = memchr(window.data() + kept, 0, static_cast<size_t>(got));
    // Bytes before the zero are still searched in this round; only further reading is given up.
    if (zero) {
      have = static_cast<size_t>(static_cast<const char*>(zero) - window.data());
      stop = true;
    }
    while (found < count && searchFrom + static_cast<size_t>(length) <= have) {
      const void* at = memmem(window.data() + searchFrom, have - searchFrom, text,
                              static_cast<size_t>(length));
      if (!at) break;
      size_t off = static_cast<size_t>(static_cast<const char*>(at) - window.data()) +
                   static_cast<size_t>(length);
      result = windowStart + static_cast<int64_t>(off);
      // Going on behind the match keeps occurrences from overlapping: aa is found twice in aaaa,
      // not three times.
      searchFrom = off;
      ++found;
    }
    // Keep the tail that may start a match, never bytes already matched.
    size_t keep = std::min(have, static_cast<size_t>(length - 1));
    // With a two-byte text whose first byte ends this piece, one byte is kept and the match
    // completes in the next round. The offset of the window must move by exactly the bytes
    // dropped, or later results would be wrong.
    size_t from = std::max(have - keep, searchFrom);
    if (from > have) from = have;
    memmove(window.data(), window.data() + from, have - from);
    windowStart += static_cast<int64_t>(from);
    kept = have - from;
    searchFrom = 0;
  }
  close(fd);
  return result;
}

// Counts the fields of the first row and, with collect, appends their names to the list. A null
// path reads standard input. The result is 0 when nothing can be read or a field is too long;
// names added before such a failure stay in the list, so use it only with a nonzero result.
int32_t ReadCsvHeaderRow(const char* path, const std::string& fieldSeparator,
                         const std::string& recordSeparator, bool collect,
                         std::vector<std::string>* names) {
  // An upper bound for the bytes examined: with one-byte separators and collect it is 1 + 4096 +
  // 532480 = 536577.
  const int64_t size = static_cast<int64_t>(recordSeparator.size() + fieldSeparator.size() * 4096) +
                       (collect ? 532480 : 16613376);
  std::vector<char> buf;
  if (path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    buf.resize(static_cast<size_t>(size));
    size_t have = 0;
    while (have < buf.size()) {
      ssize_t got = read(fd, buf.data() + have, buf.size() - have);
      if (got <= 0) break;
      have += static_cast<size_t>(got);
    }
    close(fd);
    buf.resize(have);
  } else {
    // One byte at a time: what follows the header row stays for the loader.
    const char end = recordSeparator.empty() ? '\n' : recordSeparator[0];
    char c;
    while (static_cast<int64_t>(buf.size()) < size && read(0, &c, 1) == 1) {
      buf.push_back(c);
      if (c == end) break;
    }
  }
  if (buf.empty()) return 0;
  const char* p = buf.data();
  const char* e = p + buf.size();
  int32_t count = 0;
  // An empty separator never matches. If it did, an empty field separator would advance by zero
  // bytes and the scan would not end.
  auto at = [&](const char* q, const std::string& s) {
    return !s.empty() && static_cast<size_t>(e - q) >= s.size() && memcmp(q, s.data(), s.size()) == 0;
  };
  const char* start = p;
  // Counts the quotes since the field began; an odd count means the position is inside quotes. In
  // "a,b",c the first comma is met at count 1 and belongs to the field, the second at count 2 and
  // separates. A doubled quote adds two and leaves the state as it was.
  int quotes = 0;
  // Closes the field that began at start; false means it is too long. When collecting, one outer
  // pair of quotes is removed first and up to 129 bytes may remain. Otherwise the raw field may
  // have 8192 bytes plus one for each quote in it.
  auto endField = [&](const char* fieldEnd) -> bool {
    ++count;
    if (collect) {
      const char* b = start;
      const char* f = fieldEnd;
      if (f - b >= 2 && *b == '"' && f[-1] == '"') {
        ++b;
        --f;
      }
      if (f - b >= 130) return false;
      if (names) names->emplace_back(b, f);
    } else if (fieldEnd - start > 8192 + quotes) {
      return false;
    }
    return true;
  };
  while (p < e) {
    if (*p == '"') {
      ++quotes;
      ++p;
      continue;
    }
    if (quotes % 2 == 0 && at(p, recordSeparator)) {
      if (!endField(p)) return 0;
      return count;
    }
    if (quotes % 2 == 0 && at(p, fieldSeparator)) {
      if (!endField(p)) return 0;
      p += fieldSeparator.size();
      start = p;
      quotes = 0;
      continue;
    }
    ++p;
  }
  // The data ended without a record separator, so what remains counts as the last field.
  if (!endField(e)) return 0;
  return count;
}

// ------------------------------------------------------------ file patterns

namespace {

bool HasWildcard(const char* name) { return strpbrk(name, "*?") != nullptr; }

// Despite the name, nonzero marks the entries other than the two dot directories.
int SkipDots(const char* name) { return strcmp(name, ".") != 0 && strcmp(name, "..") != 0; }
int CompareBytes(const char* a, const char* b) { return strcmp(a, b); }

}  // namespace

// Appends the files a pattern stands for and returns how many were added. Wildcards work in the
// last path component only; one in the directory part gives 0. A plain name is added just as
// written if it exists and is not a directory.
int ExpandInputPattern(const char* pattern, std::vector<std::string>* out) {
  std::string text = pattern;
  size_t slash = text.rfind('/');
  std::string dir = slash == std::string::npos ? "" : text.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
  if (!HasWildcard(name.c_str())) {
    struct stat st;
    if (stat(pattern, &st) != 0 || S_ISDIR(st.st_mode)) return 0;
    out->push_back(text);
    return 1;
  }
  if (HasWildcard(dir.c_str())) return 0;
  char** names = nullptr;
  int n = ListDirectory(text.c_str(), &names, SkipDots, CompareBytes);
  int added = 0;
  for (int i = 0; i < n; ++i) {
    std::string full = dir + names[i];
    struct stat st;
    // Follows symbolic links, so a link to a directory or to nothing is left out.
    if (stat(full.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
      out->push_back(full);
      ++added;
    }
    free(names[i]);
  }
  free(names);
  // Sorts only the names added by this call; entries already in the list keep their places.
  std::sort(out->end() - added, out->end());
  return added;
}

}  // namespace loader

// ------------------------------------------------------------ hand-over

namespace loader {

// The settings own the rejected-rows stream; the inputs hold copies of the same pointer and must
// not close it.
LoaderInputSettings::~LoaderInputSettings() {
  if (badFile) fclose(badFile);
}

// Maps a script type to the operation number the loader uses; 0 stands for a type without one.
int LoaderOperation(int scriptType) {
  switch (scriptType) {
    case kScriptImport: return 9;
    case kScriptExport: return 10;
    case kScriptExecSql: return 11;
    case kScriptOdbcImport: return 12;
    case 5: return 18;
    case kScriptKvfImport: return 20;
    case kScriptKvfExport: return 21;
    default: return 0;
  }
}

namespace {

// True when the two paths name one file (or, for one not existing yet, the
// same absolute path).
bool SourcesSameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  // Device and inode also catch two different spellings or links to one file. If either path
  // cannot be examined, the absolute paths are compared as plain text.
  if (stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0)
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  auto absolute = [](const std::string& p) {
    if (p.empty() || p[0] == '/') return p;
    char cwd[PATH_MAX];
    return getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + p : p;
  };
  return !a.empty() && absolute(a) == absolute(b);
}

}  // namespace

// Fills the input list and opens the rejected-rows file named after the first input. An ODBC
// import, or a script that names no data file, uses the script file itself as first input; further
// inputs are added for the other types only.
void CreateInputFileList(const CSyntBlock& script, LoaderInputSettings& loader) {
  const ScriptSettings& s = script.Settings();
  loader.operation = LoaderOperation(script.GetScriptType());
  loader.inputs.clear();
  std::string first = script.GetScriptType() == kScriptOdbcImport || s.firstDataFile.empty()
                          ? loader.scriptFile
                          : s.firstDataFile;
  loader.inputs.push_back({first, s.firstKey, nullptr, -1});
  if (script.GetScriptType() != kScriptOdbcImport)
    for (const InputName& n : s.further) loader.inputs.push_back({n.name, n.key, nullptr, -1});
  char bad[kMaxPath];
  MakeBadFileName(first.c_str(), bad);
  loader.badFileName = bad;
  // A rejected-rows file that names an input would truncate it before it
  // is read: it is treated as one that cannot be opened.
  bool namesInput = false;
  for (const LoaderInput& in : loader.inputs) namesInput = namesInput || SourcesSameFile(bad, in.name);
  if (loader.badFile) fclose(loader.badFile);
  // Opening with "wb" empties the file at once, so the input list must be complete and checked
  // before this point. A failure is reported but does not stop the setup: the stream stays null.
  loader.badFile = namesInput ? nullptr : fopen(bad, "wb");
  if (!loader.badFile) {
    fprintf(stdout, "ERROR 30119: cannot open file '%s'\n", bad);
    fflush(stdout);
  }
  for (LoaderInput& in : loader.inputs) in.badFile = loader.badFile;
  loader.inputCount = static_cast<int32_t>(loader.inputs.size());
  loader.kvfExportFile = s.kvfFile;
  // A name already set in the loader wins over the one from the script.
  if (loader.ddlFile.empty()) loader.ddlFile = s.ddlFile;
  loader.cryptoLevel = s.cryptoLevel;
  loader.firstKey = s.firstKey;
  loader.loadFlag = s.loadFlag;
  loader.dsn = s.dsnText;
  loader.current = 0;
}

// Merges the script's settings into the loader's. For the numeric options a negative loader value
// means not given: a skip of 5 stays, while -1 takes the script's value.
void ApplyScriptToLoader(CSyntBlock& script, LoaderInputSettings& loader) {
  const ScriptSettings& s = script.Settings();
  if (script.GetFirstSourceKind() == kSourcePipe) {
    loader.pipeMode = true;
    loader.singleReader = true;
  }
  if (script.GetFirstSourceKind() == kSourceStdin) loader.stdinMode = true;
  const CRecordDesc& rec = script.Record();
  loader.csv = s.csv;
  // CSV input never counts as fixed length, whatever length the record description reports.
  loader.fixedKnown = !s.csv && rec.FixedLength() > 0;
  loader.fixedLength = loader.fixedKnown ? rec.FixedLength() : 0;
  auto unset = [](int32_t& field, int32_t value) {
    if (field < 0) field = value;
  };
  unset(loader.ignore, s.ignore);
  unset(loader.skip, s.skip);
  unset(loader.process, s.process);
  unset(loader.maxErr, s.maxErr);
  unset(loader.errInc, s.errInc);
  if (loader.selfRef < 0) loader.selfRef = s.selfRef ? 1 : 0;
  if (loader.nullGiven) {
    std::vector<char> text(loader.nullIndicator.begin(), loader.nullIndicator.end());
    // The decoder ends its result with a zero byte, and the buffer is sized to include one.
    text.push_back(0);
    int32_t n = static_cast<int32_t>(loader.nullIndicator.size());
    DecodeNullIndicator(text.data(), &n);
    loader.nullIndicator.assign(text.data(), static_cast<size_t>(n));
    // The loader's own indicator takes precedence, so its decoded form is handed back to the
    // script and both sides compare with the same bytes.
    script.SetNullString(loader.nullIndicator.data(), n);
  } else if (s.nullGiven) {
    loader.nullGiven = true;
    loader.nullIndicator = s.nullIndicator;
  }
  loader.delimiterTotal = s.totalDelimiterLength;
}

// Copies the record's layout program into the export map and ends it with 255. A fixed entry holds
// a code, a skip and a length, of which the code and the length are kept: fixed, 3, 10 becomes
// fixed, 10, 255.
void BuildLoaderColumnMap(const CSyntBlock& script, LoaderInputSettings& loader) {
  const std::vector<uint32_t>& program = script.Record().Program();
  // One more than the program is always enough, since entries are copied or dropped but only the
  // end mark is added.
  loader.exportMap.assign(program.size() + 1, 0);
  size_t out = 0;
  for (size_t i = 0; i < program.size(); ++i) {
    uint32_t c = program[i];
    loader.exportMap[out++] = c;
    if (c == kLayoutFixed && i + 2 < program.size()) {
      loader.exportMap[out++] = program[i + 2];  // the length; the skip is dropped
      // Steps over both operands so that neither is taken for a layout code.
      i += 2;
    }
  }
  loader.exportMap[out++] = 255;
  loader.exportMap.resize(out);
}

}  // namespace loader
