// The script text: the lines of the main file with every "#include @file"
// directive replaced by that file's lines, and where each line came from.
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "loader/script/script.h"

namespace loader {
namespace {

constexpr size_t kLineBuffer = 16384;  // a longer physical line is split
constexpr int kMaxIncludeDepth = 64;
constexpr size_t kMaxNameLength = 259;

// One file on an include path: its name as written, its resolved path, the
// file that included it (-1 for the main script) and its depth.
struct Origin {
  std::string name;
  std::string real;
  int parent = -1;
  int depth = 0;
};

struct Line {
  std::string text;
  int origin = 0;
  int local = 0;     // 0-based within its file
  int physical = 0;  // 1-based line of the expanded text as the scanner counts it
};

struct ScriptText {
  std::vector<Origin> origins;
  std::vector<Line> lines;
  int errorFlag = 0;
  std::string errorPath;
};

ScriptText& Text() {
  static ScriptText text;
  return text;
}

// 1 read, 0 cannot be opened, -1 cannot be read.
int ReadWholeFile(const char* path, std::string* out) {
  FILE* f = fopen(path, "rb");
  if (!f) return 0;
  out->clear();
  char buf[65536];
  for (;;) {
    size_t n = fread(buf, 1, sizeof buf, f);
    out->append(buf, n);
    if (n < sizeof buf) break;
  }
  bool bad = ferror(f) != 0;
  fclose(f);
  return bad ? -1 : 1;
}

// Splits as a line reader with a 16,384-byte buffer would: pieces end after a
// line feed or at 16,383 bytes.
void SplitLines(const std::string& data, int origin, std::vector<Line>* out) {
  size_t pos = 0;
  int local = 0;
  while (pos < data.size()) {
    size_t limit = std::min(data.size(), pos + kLineBuffer - 1);
    size_t nl = data.find('\n', pos);
    size_t end = nl != std::string::npos && nl < limit ? nl + 1 : limit;
    out->push_back(Line{data.substr(pos, end - pos), origin, local++, 0});
    pos = end;
  }
}

bool IsSpaceChar(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The name of an include directive, or false when the line is none.
bool IncludeName(const std::string& line, std::string* name) {
  size_t b = 0, e = line.size();
  while (b < e && IsSpaceChar(line[b])) ++b;
  while (e > b && IsSpaceChar(line[e - 1])) --e;
  if (e - b <= 9) return false;
  if (strncasecmp(line.data() + b, "#include", 8) != 0) return false;
  size_t p = b + 8;
  size_t blanks = 0;
  while (p < e && IsSpaceChar(line[p])) ++p, ++blanks;
  if (p >= e || line[p] != '@') return false;
  ++p;
  size_t room = blanks < kMaxNameLength ? kMaxNameLength - blanks : 0;
  *name = line.substr(p, std::min(e - p, room));
  return true;
}

std::string RealPath(const std::string& name) {
  char buf[PATH_MAX];
  if (!realpath(name.c_str(), buf)) return std::string();
  return buf;
}

void Fail(ScriptText& t, int flag, const std::string& path) {
  t.lines.clear();
  t.origins.clear();
  t.errorFlag = flag;
  t.errorPath = path;
}

void Renumber(ScriptText& t) {
  int physical = 1;
  for (Line& l : t.lines) {
    l.physical = physical;
    physical += static_cast<int>(std::count(l.text.begin(), l.text.end(), '\n'));
  }
}

}  // namespace

void ClearScriptText() {
  ScriptText& t = Text();
  t.lines.clear();
  t.origins.clear();
  t.errorFlag = 0;
  t.errorPath.clear();
}

int LoadScriptText(const char* path) {
  ScriptText& t = Text();
  ClearScriptText();
  std::string data;
  int rc = ReadWholeFile(path, &data);
  if (rc <= 0) {
    Fail(t, rc == 0 ? 1 : 2, path);
    return kScriptTextFailed;
  }
  t.origins.push_back(Origin{path, RealPath(path), -1, 0});
  SplitLines(data, 0, &t.lines);
  // Earlier lines never hold a directive, so the search goes on where the
  // last one was expanded.
  for (size_t i = 0; i < t.lines.size(); ++i) {
    std::string name;
    if (!IncludeName(t.lines[i].text, &name)) continue;
    int from = t.lines[i].origin;
    std::string real = RealPath(name);
    if (!real.empty()) {
      for (int o = from; o >= 0; o = t.origins[static_cast<size_t>(o)].parent)
        if (t.origins[static_cast<size_t>(o)].real == real) {
          ClearScriptText();
          return kScriptTextRecursive;
        }
    }
    int depth = t.origins[static_cast<size_t>(from)].depth + 1;
    if (depth > kMaxIncludeDepth) {
      ClearScriptText();
      return kScriptTextRecursive;
    }
    rc = ReadWholeFile(name.c_str(), &data);
    if (rc <= 0) {
      Fail(t, rc == 0 ? 1 : 2, name);
      return kScriptTextFailed;
    }
    int origin = static_cast<int>(t.origins.size());
    t.origins.push_back(Origin{name, real, from, depth});
    std::vector<Line> added;
    SplitLines(data, origin, &added);
    // A last line without its line feed would run into the next line.
    if (!added.empty() && added.back().text.back() != '\n' && i + 1 < t.lines.size())
      added.back().text.push_back('\n');
    t.lines.erase(t.lines.begin() + static_cast<std::ptrdiff_t>(i));
    t.lines.insert(t.lines.begin() + static_cast<std::ptrdiff_t>(i), added.begin(), added.end());
    --i;  // the first inserted line may itself be a directive
  }
  Renumber(t);
  return kScriptTextDone;
}

int64_t GetScriptTextLength() {
  int64_t n = 0;
  for (const Line& l : Text().lines) n += static_cast<int64_t>(l.text.size());
  return n;
}

int64_t CopyScriptText(char* buffer) {
  int64_t n = 0;
  for (const Line& l : Text().lines) {
    memcpy(buffer + n, l.text.data(), l.text.size());
    n += static_cast<int64_t>(l.text.size());
  }
  buffer[n] = 0;
  return n;
}

const char* GetLineOrigin(int globalNumber, int* outLine) {
  const ScriptText& t = Text();
  if (t.lines.empty()) return nullptr;
  size_t i = globalNumber >= 0 && static_cast<size_t>(globalNumber) < t.lines.size()
                 ? static_cast<size_t>(globalNumber)
                 : t.lines.size() - 1;
  if (outLine) *outLine = t.lines[i].local;
  return t.origins[static_cast<size_t>(t.lines[i].origin)].name.c_str();
}

const char* GetScannerLineOrigin(int scannerLine, int* outLine) {
  const ScriptText& t = Text();
  if (t.lines.empty()) {
    if (outLine) *outLine = scannerLine;
    return "";
  }
  // The first piece that starts on that line; a split line counts as two.
  auto it = std::lower_bound(t.lines.begin(), t.lines.end(), scannerLine,
                             [](const Line& l, int v) { return l.physical < v; });
  size_t i = it == t.lines.end() ? t.lines.size() - 1 : static_cast<size_t>(it - t.lines.begin());
  if (outLine) *outLine = t.lines[i].local + 1;
  return t.origins[static_cast<size_t>(t.lines[i].origin)].name.c_str();
}

int GetScriptTextError(const char** path) {
  if (path) *path = Text().errorPath.c_str();
  return Text().errorFlag;
}

int FormatScriptTextError(char* buffer, size_t size) {
  const ScriptText& t = Text();
  if (!size) return 0;
  if (!t.errorFlag) {
    buffer[0] = 0;
    return 0;
  }
  int n = snprintf(buffer, size, "Error %s '%s'", t.errorFlag == 1 ? "opening" : "reading",
                   t.errorPath.c_str());
  return std::min(n, static_cast<int>(size) - 1);
}

}  // namespace loader
