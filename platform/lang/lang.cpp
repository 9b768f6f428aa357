/*
 * Loads language bundles, text files that describe strings, menus, toolbars, dialogs and outside
 * files, and publishes them as resources. LangOpen checks size and encoding, then has Parser fill
 * a Bundle; the first fault is thrown and becomes a path:line message. After a complete parse the
 * collected records become AfxResource entries, and the bundle joins the locked list in open(),
 * its address serving as the handle. FILE statements make no such entry and are found through
 * LangFindFile. Records hold bare pointers into their Bundle, so they, like the LangFile pointers
 * handed out, must not be used after LangClose.
 */
#include "platform/lang/lang.h"

#include <limits.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

namespace {

// 16u << 20 is 16777216 bytes. A bundle of exactly that size is accepted, and its whole text is
// held in memory during the parse.
constexpr size_t kMaxBundleBytes = 16u << 20;
constexpr int kMaxMenuDepth = 16;

// What a bundle owns: every text and record its resources point into.
// Deques keep their elements in place as they grow.
struct Bundle {
  std::string path;
  std::string folder;  // the real path of the bundle's folder
  std::deque<std::string> texts;
  std::deque<std::vector<AfxMenuItemTemplate>> menuItems;
  std::deque<AfxMenuTemplate> menus;
  std::deque<std::vector<UINT>> toolbarItems;
  std::deque<AfxToolbarResource> toolbars;
  std::deque<std::vector<AfxDlgItem>> dialogItems;
  std::deque<AfxDlgTemplate> dialogs;
  std::vector<LangFile> files;
  std::vector<std::pair<UINT, UINT>> pending;  // (type, id) in entry order
  // Runs parallel to pending: element i is the data for the (type, id) pair i, so both must grow
  // together.
  std::vector<const void*> pendingData;
  // Declared last so that it is destroyed first, while the texts and records its entries point to
  // still exist.
  std::vector<std::unique_ptr<AfxResource>> entries;
};

struct Open {
  std::mutex lock;
  std::vector<std::unique_ptr<Bundle>> bundles;
};
Open& open() {
  // Built on the first call, so it is ready even for code that runs during static initialisation.
  static Open o;
  return o;
}

bool isFile(const std::string& path) {
  struct stat st;
  // stat follows links, so a link to a regular file counts; a folder or a missing path does not.
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// One line's fault: the parse stops at the first.
struct Fault {
  int line;
  std::string reason;
};

enum class Tok { End, Word, Text, Open, Close };
struct Token {
  Tok kind = Tok::End;
  std::string text;
  int line = 0;
};

class Parser {
 public:
  Parser(const std::string& src, Bundle& b) : m_src(src), m_b(b) {}

  void Run() {
    Next();
    while (m_tok.kind != Tok::End) {
      if (m_tok.kind != Tok::Word) Fail("a keyword expected");
      // Keyword and line are saved before Next replaces the token. A fault noticed later, such as
      // a duplicate id, is then reported where the statement began and not where it ended.
      // Keywords are matched with their exact case.
      std::string kw = m_tok.text;
      m_kwLine = m_tok.line;
      Next();
      if (kw == "STRING") String();
      else if (kw == "MENU") Menu();
      else if (kw == "TOOLBAR") Toolbar();
      else if (kw == "FILE") File();
      else if (kw == "DIALOG") Dialog();
      else Fail(m_kwLine, "unknown keyword \"" + kw + "\"");
    }
  }

 private:
  [[noreturn]] void Fail(const std::string& reason) { Fail(m_tok.line, reason); }
  // Throwing leaves any depth of parsing at once; LangOpen catches the fault and drops the
  // half-filled bundle.
  [[noreturn]] void Fail(int line, const std::string& reason) { throw Fault{line, reason}; }

  // Keeps one token of lookahead in m_tok. At the end of the source the kind stays End, however
  // often this is called, so a loop waiting for a closing brace has to treat End as a fault or it
  // would spin.
  void Next() {
    SkipSpace();
    m_tok = Token{};
    m_tok.line = m_line;
    if (m_pos >= m_src.size()) return;
    char c = m_src[m_pos];
    if (c == '{' || c == '}') {
      m_tok.kind = c == '{' ? Tok::Open : Tok::Close;
      ++m_pos;
      return;
    }
    if (c == '"') {
      m_tok.kind = Tok::Text;
      ++m_pos;
      for (;;) {
        // A text may not run over a line end, so SkipSpace is the only place that has to count
        // lines.
        if (m_pos >= m_src.size() || m_src[m_pos] == '\n') Fail("unterminated text");
        char d = m_src[m_pos++];
        if (d == '"') return;
        if (d != '\\') {
          m_tok.text += d;
          continue;
        }
        // A backslash as the very last byte yields '\0' here and ends in the unknown-escape fault,
        // without reading past the source.
        char e = m_pos < m_src.size() ? m_src[m_pos++] : '\0';
        switch (e) {
          case 't': m_tok.text += '\t'; break;
          case 'n': m_tok.text += '\n'; break;
          case '"': m_tok.text += '"'; break;
          case '\\': m_tok.text += '\\'; break;
          default: Fail("unknown escape in text");
        }
      }
    }
    m_tok.kind = Tok::Word;
    while (m_pos < m_src.size()) {
      char d = m_src[m_pos];
      // A bar is not among these delimiters, so 0x10|0x2 arrives as one word for Style to split,
      // while spaces around the bar would break it up.
      if (d == ' ' || d == '\t' || d == '\r' || d == '\n' || d == '{' || d == '}' || d == '"' || d == '#') break;
      m_tok.text += d;
      ++m_pos;
    }
  }

  // A comment is skipped up to its newline but not over it, so the newline branch still counts
  // that line.
  void SkipSpace() {
    while (m_pos < m_src.size()) {
      char c = m_src[m_pos];
      if (c == '\n') {
        ++m_line;
        ++m_pos;
      } else if (c == ' ' || c == '\t' || c == '\r') {
        ++m_pos;
      } else if (c == '#') {
        while (m_pos < m_src.size() && m_src[m_pos] != '\n') ++m_pos;
      } else {
        break;
      }
    }
  }

  static bool ParseNumber(const std::string& s, long long* out) {
    if (s.empty()) return false;
    size_t i = 0;
    bool neg = false;
    if (s[0] == '-') {
      neg = true;
      i = 1;
    }
    int base = 10;
    // Wants at least one character after the x. A bare "0x" is therefore read as decimal and
    // refused at the x, while "-0x10" gives -16.
    if (s.size() > i + 2 && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
      base = 16;
      i += 2;
    }
    // At most ten digits, leading zeros included, so v cannot overflow: ten hex digits stay below
    // 2^40.
    if (i >= s.size() || s.size() - i > 10) return false;
    long long v = 0;
    for (; i < s.size(); ++i) {
      int d;
      char c = s[i];
      if (c >= '0' && c <= '9') d = c - '0';
      else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else return false;
      v = v * base + d;
    }
    *out = neg ? -v : v;
    return true;
  }

  bool IsNumber() const {
    long long v;
    return m_tok.kind == Tok::Word && ParseNumber(m_tok.text, &v);
  }

  // Checks the range on the wide value before callers narrow it, then moves on. The token is
  // consumed only on success, so the message can still quote it.
  long long Number(const char* what, long long lo, long long hi) {
    long long v;
    if (m_tok.kind != Tok::Word || !ParseNumber(m_tok.text, &v) || v < lo || v > hi)
      Fail(std::string("bad ") + what + (m_tok.kind == Tok::Word ? " \"" + m_tok.text + "\"" : ""));
    Next();
    return v;
  }
  UINT Id(const char* what = "id") { return static_cast<UINT>(Number(what, 1, 0xFFFF)); }
  int Coord(const char* what) { return static_cast<int>(Number(what, -32768, 32767)); }

  // Combines numbers joined by bars: "0x50000000|0x3" gives 0x50000003. An empty part, as in
  // "1||2" or after a trailing bar, fails in ParseNumber, and so does a symbolic name.
  DWORD Style(const char* what) {
    if (m_tok.kind != Tok::Word) Fail(std::string("bad ") + what);
    DWORD v = 0;
    std::string s = m_tok.text;
    size_t start = 0;
    for (;;) {
      size_t bar = s.find('|', start);
      long long part;
      if (!ParseNumber(s.substr(start, bar == std::string::npos ? std::string::npos : bar - start), &part) ||
          part < 0 || part > 0xFFFFFFFFLL)
        Fail(std::string("bad ") + what + " \"" + s + "\"");
      v |= static_cast<DWORD>(part);
      if (bar == std::string::npos) break;
      start = bar + 1;
    }
    Next();
    return v;
  }

  // Copies the token into the bundle before Next overwrites it. The pointer returned stays valid
  // while the bundle lives, because a deque does not move its elements when it grows at the end.
  const char* Text(const char* what) {
    if (m_tok.kind != Tok::Text) Fail(std::string("a text expected for the ") + what);
    m_b.texts.push_back(m_tok.text);
    Next();
    return m_b.texts.back().c_str();
  }

  void Expect(Tok kind, const char* what) {
    if (m_tok.kind != kind) Fail(std::string("\"") + what + "\" expected");
    Next();
  }

  // Records a finished resource without publishing it, so a fault further down leaves nothing
  // registered. Ids need to be unique only within a type: STRING 5 and MENU 5 can coexist, a
  // second MENU 5 cannot.
  void Enter(UINT type, UINT id, const void* data, int line, const char* kind) {
    for (const auto& p : m_b.pending)
      if (p.first == type && p.second == id) Fail(line, std::string("duplicate ") + kind + " " + std::to_string(id));
    m_b.pending.emplace_back(type, id);
    m_b.pendingData.push_back(data);
  }

  void String() {
    int line = m_kwLine;
    UINT id = Id();
    // For a string the entry's data is the text itself; menus, toolbars and dialogs pass the
    // address of a record.
    const char* text = Text("string");
    Enter(RT_STRING, id, text, line, "STRING");
  }

  // Parses one braced level and calls itself for each POPUP. A nested level is stored in the
  // bundle before its parent, so the parent's item can already point to the finished array and
  // carry its count.
  const AfxMenuItemTemplate* MenuItems(int depth, int* count) {
    // Menu starts at depth 1, so 16 levels are accepted and the 17th fails. The limit also bounds
    // the recursion on the stack.
    if (depth > kMaxMenuDepth) Fail("menu nested too deep");
    Expect(Tok::Open, "{");
    std::vector<AfxMenuItemTemplate> items;
    while (m_tok.kind != Tok::Close) {
      if (m_tok.kind != Tok::Word) Fail("ITEM, POPUP or SEPARATOR expected");
      std::string kw = m_tok.text;
      int kwLine = m_tok.line;
      Next();
      AfxMenuItemTemplate item{};
      if (kw == "ITEM") {
        item.kind = AFX_MENU_ITEM;
        item.text = Text("item");
        item.id = Id("command");
      } else if (kw == "SEPARATOR") {
        item.kind = AFX_MENU_SEPARATOR;
      } else if (kw == "POPUP") {
        item.kind = AFX_MENU_POPUP;
        item.text = Text("pop-up");
        item.items = MenuItems(depth + 1, &item.count);
      } else {
        Fail(kwLine, "ITEM, POPUP or SEPARATOR expected, not \"" + kw + "\"");
      }
      items.push_back(item);
    }
    Next();
    // The items are gathered in a local vector and moved into the bundle only when complete.
    // Taking data() earlier would leave a dangling pointer after the next growth.
    m_b.menuItems.push_back(std::move(items));
    *count = static_cast<int>(m_b.menuItems.back().size());
    return m_b.menuItems.back().data();
  }

  void Menu() {
    int line = m_kwLine;
    UINT id = Id();
    AfxMenuTemplate menu{};
    menu.items = MenuItems(1, &menu.count);
    // The address handed to Enter must be that of the stored copy, not of the local record that
    // ends with this method.
    m_b.menus.push_back(menu);
    Enter(RT_MENU, id, &m_b.menus.back(), line, "MENU");
  }

  void Toolbar() {
    int line = m_kwLine;
    UINT id = Id();
    AfxToolbarResource bar{};
    bar.width = static_cast<WORD>(Number("button width", 1, 256));
    bar.height = static_cast<WORD>(Number("button height", 1, 256));
    // The list has no braces and ends at the first token that is not a number, usually the next
    // keyword. Command 0 is accepted here, although Id refuses it.
    std::vector<UINT> items;
    while (IsNumber()) items.push_back(static_cast<UINT>(Number("command", 0, 0xFFFF)));
    m_b.toolbarItems.push_back(std::move(items));
    bar.items = m_b.toolbarItems.back().data();
    bar.count = static_cast<int>(m_b.toolbarItems.back().size());
    m_b.toolbars.push_back(bar);
    Enter(RT_TOOLBAR, id, &m_b.toolbars.back(), line, "TOOLBAR");
  }

  void File() {
    int line = m_kwLine;
    LangFile f{};
    if (m_tok.kind != Tok::Word) Fail("bad file type");
    static const std::pair<const char*, UINT> names[] = {{"BITMAP", RT_BITMAP}, {"ICON", RT_ICON}, {"HTML", RT_HTML}};
    // Type names match in any case. If none does, the type is still 0 and the token must be a
    // number from 1 to 65535.
    for (const auto& n : names)
      if (strcasecmp(m_tok.text.c_str(), n.first) == 0) f.type = n.second;
    if (f.type != 0) Next();
    else f.type = static_cast<UINT>(Number("file type", 1, 0xFFFF));
    // A bare number is an id, and any other word is a name. Quoting forces a name, so "12" in
    // quotes is the name 12 and not the id.
    if (m_tok.kind == Tok::Text || (m_tok.kind == Tok::Word && !IsNumber())) {
      if (m_tok.text.empty()) Fail("empty file name");
      f.name = m_tok.text;
      Next();
    } else {
      f.id = Id();
    }
    if (m_tok.kind != Tok::Text) Fail("a text expected for the file's path");
    std::string rel = m_tok.text;
    Next();
    f.path = Inside(rel, line);
    // The width is optional: a number here belongs to this statement, since a new statement has to
    // begin with a keyword.
    if (IsNumber()) f.stripWidth = static_cast<int>(Number("strip width", 1, 65535));
    // Files given by id share an empty name and named files share the default id, so this one
    // comparison finds duplicates of both sorts. Names differing only in case collide, matching
    // how LangFindFile compares them.
    for (const LangFile& g : m_b.files)
      if (g.type == f.type && g.id == f.id && strcasecmp(g.name.c_str(), f.name.c_str()) == 0)
        Fail(line, "duplicate FILE " + (f.name.empty() ? std::to_string(f.id) : f.name));
    m_b.files.push_back(std::move(f));
  }

  // The absolute path of a file named relative to the bundle's folder, which
  // it may not leave (by "..", an absolute path or a link).
  std::string Inside(const std::string& rel, int line) {
    if (rel.empty() || rel[0] == '/') Fail(line, "the path \"" + rel + "\" leaves the bundle's folder");
    // Compares whole components, so "a/../b" is refused even though it would stay inside, while a
    // file called "..a" passes.
    size_t start = 0;
    for (;;) {
      size_t slash = rel.find('/', start);
      if (rel.compare(start, slash == std::string::npos ? std::string::npos : slash - start, "..") == 0 &&
          (slash == std::string::npos ? rel.size() - start : slash - start) == 2)
        Fail(line, "the path \"" + rel + "\" leaves the bundle's folder");
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
    // realpath resolves links, so the comparison below judges where the file really is and not how
    // the bundle spells it.
    std::string joined = m_b.folder + "/" + rel;
    char real[PATH_MAX];
    if (realpath(joined.c_str(), real) == nullptr || !isFile(real)) Fail(line, "no file \"" + rel + "\"");
    std::string r = real;
    // The slash is part of the prefix: with the folder /x/lang, the path /x/language/f must not
    // count as inside.
    if (r.compare(0, m_b.folder.size() + 1, m_b.folder + "/") != 0)
      Fail(line, "the path \"" + rel + "\" leaves the bundle's folder");
    return r;
  }

  void Dialog() {
    int line = m_kwLine;
    UINT id = Id();
    // The header fields are read strictly in the order they are written in the bundle, as nothing
    // in the text labels them.
    AfxDlgTemplate t{};
    t.caption = Text("caption");
    t.style = Style("style");
    t.exStyle = Style("extended style");
    t.x = Coord("x");
    t.y = Coord("y");
    t.cx = Coord("width");
    t.cy = Coord("height");
    t.font = Text("font");
    t.pointSize = static_cast<int>(Number("point size", 1, 72));
    Expect(Tok::Open, "{");
    std::vector<AfxDlgItem> items;
    while (m_tok.kind != Tok::Close) {
      if (m_tok.kind != Tok::Word || m_tok.text != "CONTROL")
        Fail("CONTROL expected" + (m_tok.kind == Tok::Word ? ", not \"" + m_tok.text + "\"" : std::string()));
      Next();
      AfxDlgItem item{};
      item.className = Text("control class");
      item.text = Text("control text");
      long long cid = Number("control id", -1, 0xFFFF);
      // -1 is stored as 0xFFFF, the same value that an explicit 65535 gives. Control ids are not
      // checked for duplicates.
      item.id = cid < 0 ? 0xFFFFu : static_cast<UINT>(cid);
      item.x = Coord("x");
      item.y = Coord("y");
      item.cx = Coord("width");
      item.cy = Coord("height");
      item.style = Style("style");
      item.exStyle = Style("extended style");
      items.push_back(item);
    }
    Next();
    m_b.dialogItems.push_back(std::move(items));
    t.items = m_b.dialogItems.back().data();
    t.count = static_cast<int>(m_b.dialogItems.back().size());
    m_b.dialogs.push_back(t);
    Enter(RT_DIALOG, id, &m_b.dialogs.back(), line, "DIALOG");
  }

  // Only a reference is kept, so the source text must outlive the parser.
  const std::string& m_src;
  Bundle& m_b;
  size_t m_pos = 0;
  int m_line = 1, m_kwLine = 1;
  Token m_tok;
};

// The line of the first byte that is no UTF-8, or 0.
int badUtf8Line(const std::string& s) {
  // Lines count from 1, which leaves 0 free to mean that the whole text is valid.
  int line = 1;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '\n') ++line;
    // The sequence length comes from the lead byte's top bits; 0 marks a stray continuation byte
    // or an impossible lead.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // Also refuses a sequence cut off by the end of the text, before the loop below could index
    // past it. C0 and C1 could only encode ASCII in two bytes.
    if (n == 0 || i + n > s.size() || (n == 2 && c < 0xC2) || (n == 4 && c > 0xF4)) return line;
    // The mask keeps the lead byte's payload, 0x1F for two bytes. C3 A9 gives 3, then (3 << 6) |
    // 0x29 = 0xE9.
    uint32_t cp = n == 1 ? c : c & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
      unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return line;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Rejects characters written longer than needed, surrogates, and values above 10FFFF.
    if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp < 0xE000))) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
      return line;
    i += n;
  }
  return 0;
}

// Replaces the module's extension by the language part: /app/calc.dll with 0x0407 gives
// /app/calc.07.lang, since the mask drops the sublanguage bits.
std::string withSuffix(const std::string& modulePath, UINT langId) {
  size_t slash = modulePath.rfind('/');
  size_t dot = modulePath.rfind('.');
  // A dot before the last slash belongs to a folder, so a module without an extension yields an
  // empty path, which callers must test.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
  char part[16];
  snprintf(part, sizeof part, ".%02x.lang", langId & 0x3FF);
  return modulePath.substr(0, dot) + part;
}

}  // namespace

// Tries the wanted language, then English. It checks only that the file exists, so the path
// returned may still fail to parse in LangOpen.
std::string LangFindBundle(const std::string& modulePath, UINT langId) {
  for (UINT id : {langId, LANG_ENGLISH}) {
    std::string path = withSuffix(modulePath, id);
    if (!path.empty() && isFile(path)) return path;
  }
  return std::string();
}

HINSTANCE LangOpen(const std::string& path, std::string* error) {
  auto fail = [&](int line, const std::string& reason) -> HINSTANCE {
    if (error != nullptr) *error = path + ":" + std::to_string(line) + ": " + reason;
    return nullptr;
  };
  if (!isFile(path)) return fail(0, "no such bundle");
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(0, "cannot be read");
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  if (size < 0 || static_cast<size_t>(size) > kMaxBundleBytes) return fail(0, "larger than 16 MiB");
  in.seekg(0);
  std::string src(static_cast<size_t>(size), '\0');
  if (!in.read(src.data(), size)) return fail(0, "cannot be read");
  // Checked before parsing, so the parser can work byte by byte and copy texts through unchanged.
  if (int line = badUtf8Line(src)) return fail(line, "not UTF-8");

  auto bundle = std::make_unique<Bundle>();
  bundle->path = path;
  // A path without a slash lies in the current folder; one directly under the root leaves an empty
  // string, which becomes "/".
  std::string dir = path.rfind('/') == std::string::npos ? "." : path.substr(0, path.rfind('/'));
  if (dir.empty()) dir = "/";
  char real[PATH_MAX];
  if (realpath(dir.c_str(), real) == nullptr) return fail(0, "its folder cannot be resolved");
  bundle->folder = real;
  // Inside appends a slash to the folder. For the root that would make "//", which no resolved
  // path would match, so the root is kept as an empty string.
  if (bundle->folder == "/") bundle->folder.clear();
  try {
    Parser(src, *bundle).Run();
  } catch (const Fault& f) {
    return fail(f.line, f.reason);
  }
  // Taken before the pointer moves into the list; the move does not change the Bundle's address,
  // so the handle stays valid.
  HINSTANCE handle = reinterpret_cast<HINSTANCE>(bundle.get());
  for (size_t i = 0; i < bundle->pending.size(); ++i)
    bundle->entries.push_back(std::make_unique<AfxResource>(handle, bundle->pending[i].first,
                                                            bundle->pending[i].second, bundle->pendingData[i]));
  // The entries are already built here, so the list's lock covers only the insertion.
  std::lock_guard<std::mutex> g(open().lock);
  open().bundles.push_back(std::move(bundle));
  return handle;
}

// Falls back to English also when the module's own bundle exists but does not parse. In that case
// error keeps the first fault even if the English bundle opens. If neither file exists, null is
// returned and error is left untouched.
HINSTANCE LangOpenForModule(const std::string& modulePath, UINT langId, std::string* error) {
  std::string own = withSuffix(modulePath, langId), english = withSuffix(modulePath, LANG_ENGLISH);
  if (!own.empty() && isFile(own))
    if (HINSTANCE h = LangOpen(own, error)) return h;
  // The comparison avoids parsing the same file again when English was the language asked for.
  if (english != own && !english.empty() && isFile(english)) return LangOpen(english, error);
  return nullptr;
}

// The open bundle of a handle (the list's lock held), or its end.
static std::vector<std::unique_ptr<Bundle>>::iterator findOpen(HINSTANCE handle) {
  // Handles are only compared, never dereferenced, so one that was already closed is simply not
  // found.
  auto& v = open().bundles;
  for (auto it = v.begin(); it != v.end(); ++it)
    if (reinterpret_cast<HINSTANCE>(it->get()) == handle) return it;
  return v.end();
}

void LangClose(HINSTANCE handle) {
  std::unique_ptr<Bundle> gone;  // freed after the lock: its entries take the table's
  std::lock_guard<std::mutex> g(open().lock);
  auto it = findOpen(handle);
  // Null, unknown and already closed handles are ignored.
  if (it == open().bundles.end()) return;
  gone = std::move(*it);
  open().bundles.erase(it);
}

// Returns a copy made under the lock, so it stays usable after the bundle is closed; an unknown
// handle gives an empty string.
std::string LangBundlePath(HINSTANCE handle) {
  std::lock_guard<std::mutex> g(open().lock);
  auto it = findOpen(handle);
  return it != open().bundles.end() ? (*it)->path : std::string();
}

UINT LangUserLanguage() {
  const char* value = nullptr;
  // The first variable that is set and not empty decides alone. With LC_ALL=C and LANG=de_DE the
  // result is English, as "c" is not in the table.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = getenv(name);
    if (v != nullptr && *v != '\0') {
      value = v;
      break;
    }
  }
  if (value == nullptr) return LANG_ENGLISH;
  std::string ll;
  // Collects up to three letters so that a longer code cannot pass for a short one: "de_DE.UTF-8"
  // gives "de", but "deu" stays "deu" and falls back to English.
  for (const char* p = value; *p != '\0' && *p != '_' && *p != '.' && *p != '@' && ll.size() < 3; ++p)
    ll += static_cast<char>(*p >= 'A' && *p <= 'Z' ? *p - 'A' + 'a' : *p);
  static const std::pair<const char*, UINT> known[] = {{"de", 0x07}, {"en", 0x09}, {"es", 0x0A},
                                                       {"fr", 0x0C}, {"it", 0x10}, {"pt", 0x16}};
  for (const auto& k : known)
    if (ll == k.first) return k.second;
  return LANG_ENGLISH;
}

namespace {

// Searches one bundle, or all of them in the order they were opened if the handle is null; the
// first match wins. The pointer outlives the lock but not the bundle. The file list no longer
// grows once the parse is done, so the address stays put until LangClose.
template <class Match>
const LangFile* findFile(HINSTANCE handle, Match match) {
  std::lock_guard<std::mutex> g(open().lock);
  for (const auto& b : open().bundles) {
    if (handle != nullptr && reinterpret_cast<HINSTANCE>(b.get()) != handle) continue;
    for (const LangFile& f : b->files)
      if (match(f)) return &f;
  }
  return nullptr;
}

}  // namespace

const LangFile* LangFindFile(HINSTANCE bundle, UINT type, UINT id) {
  // The name must be empty, or a named file could be returned through the id it never set.
  return findFile(bundle, [&](const LangFile& f) { return f.type == type && f.name.empty() && f.id == id; });
}

const LangFile* LangFindFile(HINSTANCE bundle, UINT type, const char* name) {
  // strcasecmp needs a real string, so a null name ends the search before it starts.
  if (name == nullptr) return nullptr;
  return findFile(bundle,
                  [&](const LangFile& f) { return f.type == type && !f.name.empty() && strcasecmp(f.name.c_str(), name) == 0; });
}
