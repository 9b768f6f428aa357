// corvane.ini and CORVANE reader.
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "server/lib/cosi/cosi.h"
#include "server/lib/cosi/wdbini.h"

namespace {

// Callers get no result for the conditions reported here. exit does not unwind the stack, so the
// destructors of any IniFile or IniText on it do not run.
[[noreturn]] void ini_exit(int code, const std::string& msg) {
  fprintf(stderr, "%s\n", msg.c_str());
  fflush(stderr);
  exit(code);
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool equal_nocase(std::string_view a, std::string_view b) {
  // The sizes are compared first, so a name never matches a longer one that merely starts with it.
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The file text, released on every path.
class IniText {
 public:
  IniText() = default;
  ~IniText() { WdbFree(text_); }
  IniText(const IniText&) = delete;
  IniText& operator=(const IniText&) = delete;
  // Keeps a single pointer, so it is to be called once per object. The memory goes back when the
  // object leaves its scope, and views of the text must not outlive that.
  char* allocate(size_t n) { return text_ = static_cast<char*>(WdbMalloc(n)); }

 private:
  char* text_ = nullptr;
};

class IniFile {
 public:
  IniFile() = default;
  ~IniFile() {
    if (open_) WdbFileClose(&fh_);
  }
  IniFile(const IniFile&) = delete;
  IniFile& operator=(const IniFile&) = delete;
  // The file calls answer 0 for success, unlike COSI_OK, which is 1. open_ records the outcome so
  // that the destructor closes only a handle that was really opened.
  bool open(const char* path) { return open_ = WdbFileOpen(path, &fh_, WDB_GENERIC_READ, WDB_OPEN_EXISTING, 0) == 0; }
  FILEHANDLE handle() const { return fh_; }

 private:
  FILEHANDLE fh_ = 0;
  bool open_ = false;
};

// Next line of the text at `pos` (a CR, an LF or a CR LF ends it), whole.
bool next_line(std::string_view text, size_t& pos, std::string_view& line) {
  if (pos >= text.size()) return false;
  size_t end = text.find_first_of("\r\n", pos);
  if (end == std::string_view::npos) end = text.size();
  line = text.substr(pos, end - pos);
  pos = end;
  // CR LF counts as one line end, so no empty line appears between the two bytes. A line end at
  // the very end of the text adds no further line.
  if (pos < text.size()) pos += text.compare(pos, 2, "\r\n") == 0 ? 2 : 1;
  return true;
}

// Number (from 1) of the line that holds the byte at `at`.
int line_of(std::string_view text, size_t at) {
  // After next_line, pos is the start of the following line, so counting goes on while that start
  // is not past the byte. In "a\nb" with at = 2, pos becomes 2, then 3, and the answer is 2.
  int line = 1;
  size_t pos = 0;
  std::string_view l;
  while (next_line(text, pos, l) && pos <= at) line++;
  return line;
}

std::string_view skip_blanks(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && is_blank(s[i])) i++;
  return s.substr(i);
}

// Finds the item in the text; INI_SECTION_NOT_FOUND, INI_ITEM_NOT_FOUND, or 0 with its raw value.
int64_t find_item(std::string_view text, std::string_view section, std::string_view item, std::string_view& value) {
  // Both loops share this cursor: the first stops just behind the section header and the second
  // goes on from there. Only the first section of that name is searched, and the value returned is
  // a view into text.
  size_t pos = 0;
  std::string_view line;
  bool in_section = false;
  while (next_line(text, pos, line)) {
    line = skip_blanks(line);
    if (line.empty() || line[0] != '[') continue;
    size_t close = line.find(']');
    // In "[Trace]" the bracket closes at index 6, so 5 characters from index 1 are taken. Without
    // a closing bracket the name runs to the end of the line.
    std::string_view name = line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
    if (equal_nocase(name, section)) {
      in_section = true;
      break;
    }
  }
  if (!in_section) return INI_SECTION_NOT_FOUND;
  while (next_line(text, pos, line)) {
    line = skip_blanks(line);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') break;
    size_t eq = line.find('=');
    // A line that is neither a comment nor an item ends the section.
    if (eq == std::string_view::npos) break;
    size_t blank = line.find(' ');
    // The name ends at the first space or at the equals sign, whichever comes first. With no
    // space, blank is npos, the largest value, and eq is taken.
    size_t name_end = blank < eq ? blank : eq;
    if (!equal_nocase(line.substr(0, name_end), item)) continue;
    // Leading blanks and tabs must go first, because the next tab ends the value and hides
    // whatever follows it. Whitespace is trimmed after that, and last at most one double quote at
    // each end, so blanks inside the quotes survive.
    std::string_view v = skip_blanks(line.substr(eq + 1));
    size_t tab = v.find('\t');
    if (tab != std::string_view::npos) v = v.substr(0, tab);
    while (!v.empty() && (v.front() == ' ' || (v.front() >= '\t' && v.front() <= '\r'))) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || (v.back() >= '\t' && v.back() <= '\r'))) v.remove_suffix(1);
    if (!v.empty() && v.front() == '"') v.remove_prefix(1);
    if (!v.empty() && v.back() == '"') v.remove_suffix(1);
    value = v;
    return 0;
  }
  return INI_ITEM_NOT_FOUND;
}

int64_t copy_value(std::string_view v, char* buf, size_t size) {
  // An empty value leaves the buffer as the caller prepared it. Otherwise the length must stay
  // below size to make room for the NUL: 24 characters fit in 25 bytes, 25 give INI_TOO_LONG.
  if (v.empty()) return 0;
  if (v.size() >= size) return INI_TOO_LONG;
  memcpy(buf, v.data(), v.size());
  buf[v.size()] = '\0';
  return static_cast<int64_t>(v.size());
}

}  // namespace

// Unset and empty both give 0. A value that does not fit leaves the buffer empty and returns its
// length plus 1, which is above size, so the caller can tell.
int64_t WdbEnvVarGet(const char* pszName, char* pszBuffer, size_t size) {
  if (size > 0) pszBuffer[0] = '\0';
  // There is no profile here: the process environment is the only source.
  const char* v = getenv(pszName);
  if (!v) return 0;
  size_t len = strlen(v);
  if (len >= size) return static_cast<int64_t>(len + 1);
  memcpy(pszBuffer, v, len + 1);
  return static_cast<int64_t>(len);
}

// Reads a KEY:value token from a blank-separated line, ignoring the case of the key. Blanks may
// stand on either side of the colon, and a quoted value runs to the matching quote. A value longer
// than size - 1 is cut; 0 means absent or empty.
int64_t GetCorvaneParamter(const char* pszLine, const char* pszKey, char* pszBuffer, size_t size) {
  if (size > 0) pszBuffer[0] = '\0';
  size_t L = strlen(pszLine);
  size_t K = strlen(pszKey);
  if (L < K || size == 0) return 0;
  size_t i = 0;
  // L - K cannot wrap, because a line shorter than the key has already been turned away.
  while (i < L - K) {
    while (i < L && pszLine[i] == ' ') i++;
    char delim = ' ';
    if (strncasecmp(pszLine + i, pszKey, K) == 0) {
      size_t j = i + K;
      while (j < L && pszLine[j] == ' ') j++;
      if (j < L && pszLine[j] == ':') {
        j++;
        while (j < L && pszLine[j] == ' ') j++;
        if (j < L && (pszLine[j] == '\'' || pszLine[j] == '"')) delim = pszLine[j++];
        size_t n = 0;
        while (j < L && pszLine[j] != delim && n < size - 1) pszBuffer[n++] = pszLine[j++];
        pszBuffer[n] = '\0';
        return static_cast<int64_t>(n);
      }
    }
    // Step over this token; a quote makes blanks part of it.
    while (i < L && pszLine[i] != delim) {
      // From here only the matching quote ends the token, so a key inside quoted text is not
      // found. Looking for B in A:'x B:1' B:2 steps over the quoted part and gives 2.
      if (delim == ' ' && (pszLine[i] == '\'' || pszLine[i] == '"')) delim = pszLine[i];
      i++;
    }
    i++;
  }
  return 0;
}

int64_t WdbIniStringGet(const char* pszFile, const char* pszSection, const char* pszItem, char* pszBuffer,
                        size_t size) {
  return WdbIniStringGetEx(pszFile, pszSection, pszItem, pszBuffer, size, true);
}

int64_t WdbIniStringGetEx(const char* pszFile, const char* pszSection, const char* pszItem, char* pszBuffer,
                          size_t size, bool bEnvOverride) {
  // Every later return without a value relies on this: the caller then finds an empty string.
  memset(pszBuffer, 0, size);
  char env[WDB_ENVLINE_MAX + 1];
  int64_t envlen = WdbEnvVarGet("CORVANE", env, sizeof env);
  if (envlen <= 0) ini_exit(2, "Exit code 2: Could not find the CORVANE environment variable");
  if (envlen > static_cast<int64_t>(WDB_ENVLINE_MAX))
    ini_exit(2, "Exit code 2: The CORVANE environment variable is longer than " + std::to_string(WDB_ENVLINE_MAX) +
                    " characters");
  char support[WDB_SUPPORT_MAX + 1];
  if (GetCorvaneParamter(env, "SUPPORT", support, sizeof support) <= 0)
    ini_exit(3, "Exit code 3: The parameter SUPPORT was not found in the CORVANE environment variable");

  if (bEnvOverride) {
    // Sized by the line, so that no override is cut short.
    char value[WDB_ENVLINE_MAX + 1];
    // The override goes by item name alone; section and file play no part, so it applies to that
    // item in every section. The file is not looked at when an override is found, though SUPPORT
    // must still be present.
    int64_t n = GetCorvaneParamter(env, pszItem, value, sizeof value);
    if (n > 0) {
      if (static_cast<size_t>(n) >= size) return INI_TOO_LONG;
      // A lone - stands for an empty value: the result is 0 and the file is not asked.
      if (strcmp(value, "-") == 0) return 0;
      memcpy(pszBuffer, value, static_cast<size_t>(n) + 1);
      return n;
    }
  }

  std::string path = std::string(support) + "/" + pszFile;
  if (WdbFileExist(path.c_str()) != 1)
    ini_exit(4, std::string("Exit code 4: The corvane.ini file was not found at '") + support +
                    "'.  Check the parameter SUPPORT in the CORVANE environment variable");

  IniFile file;
  // A file we may not read is a failure to load, never an empty value.
  if (!file.open(path.c_str())) return INI_LOAD_FAILED;
  // The limit serves as the read size if fstat fails. The cast below uses the handle as a file
  // descriptor.
  int64_t fsize = WDB_INIFILE_MAX;
  struct stat st;
  if (fstat(static_cast<int>(file.handle()), &st) == 0) {
    fsize = st.st_size;
    if (fsize > WDB_INIFILE_MAX)
      ini_exit(5, "Exit code 5: The size of the initialization file should be less than " +
                      std::to_string(WDB_INIFILE_MAX));
    // A reported size of 0 still leads to a read of one byte.
    if (fsize == 0) fsize = 1;
  }
  IniText holder;
  // The byte beyond the read size makes room for the NUL at text[got], even when the whole request
  // is filled.
  char* text = holder.allocate(static_cast<size_t>(fsize) + 1);
  if (!text) return INI_LOAD_FAILED;
  uint64_t got = 0;
  if (WdbFileRead(file.handle(), text, static_cast<uint64_t>(fsize), &got) != 0) return INI_LOAD_FAILED;
  text[got] = '\0';
  // A NUL byte would hide the rest of the file: the file is damaged.
  if (const char* nul = static_cast<const char*>(memchr(text, 0, got))) {
    fprintf(stderr, "The file '%s' is damaged: line %d holds a NUL byte\n", path.c_str(),
            line_of(std::string_view(text, got), static_cast<size_t>(nul - text)));
    return INI_LOAD_FAILED;
  }

  std::string_view value;
  // The value points into the memory of holder, so it has to be copied out before this function
  // returns.
  int64_t rc = find_item(std::string_view(text, got), pszSection, pszItem, value);
  if (rc < 0) return rc;
  return copy_value(value, pszBuffer, size);
}

int64_t WdbIniIntegerGet(const char* pszFile, const char* pszSection, const char* pszItem) {
  return WdbIniIntegerGetEx(pszFile, pszSection, pszItem, true);
}

int64_t WdbIniIntegerGetEx(const char* pszFile, const char* pszSection, const char* pszItem, bool bEnvOverride) {
  char buf[25];
  int64_t n = WdbIniStringGetEx(pszFile, pszSection, pszItem, buf, sizeof buf, bEnvOverride);
  if (n < 0) return n;
  // An empty value, which includes the override -, is not taken as the number 0.
  if (n == 0) return INI_LOAD_FAILED;
  // Eleven digits at most keep v well inside 64 bits, so the range can be tested once at the end.
  // Signs are not accepted: -5 gives INI_INVALID_DATA.
  if (n > 11) return INI_INVALID_DATA;
  int64_t v = 0;
  for (int64_t i = 0; i < n; i++) {
    if (buf[i] < '0' || buf[i] > '9') return INI_INVALID_DATA;
    v = v * 10 + (buf[i] - '0');
  }
  return v > 2147483647 ? INI_INVALID_DATA : v;
}

void IniErrorHandler(int64_t code, const char* pszFile, const char* pszSection, const char* pszItem,
                     char* pszBuffer, size_t size) {
  if (!pszBuffer || size == 0) return;
  // Code 0 has a message too, because the string getters return it for an item with an empty
  // value. Messages longer than the buffer are cut by snprintf.
  switch (code) {
    case 0:
      snprintf(pszBuffer, size, "Item %s had no associated string in %s section [%s]", pszItem, pszFile, pszSection);
      break;
    case -1: snprintf(pszBuffer, size, "%s file not found.", pszFile); break;
    case INI_SECTION_NOT_FOUND: snprintf(pszBuffer, size, "[%s] section was not found in %s", pszSection, pszFile); break;
    case INI_ITEM_NOT_FOUND:
      snprintf(pszBuffer, size, "Item %s was not found in section [%s] of %s", pszItem, pszSection, pszFile);
      break;
    case INI_TOO_LONG: snprintf(pszBuffer, size, "The string associated with item %s is too long.", pszItem); break;
    case INI_INVALID_DATA:
      snprintf(pszBuffer, size, "File %s : Section [%s] : Item '%s' has invalid data.", pszFile, pszSection, pszItem);
      break;
    default: snprintf(pszBuffer, size, "General error."); break;
  }
}
