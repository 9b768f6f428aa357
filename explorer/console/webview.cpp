#include "explorer/console/webview.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/win/ctrls.h"

namespace {

// ---------------------------------------------------------------- the HTML text

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

void appendUtf8(std::string* out, uint32_t cp) {
  if (cp < 0x80) {
    *out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out += static_cast<char>(0xC0 | (cp >> 6));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out += static_cast<char>(0xE0 | (cp >> 12));
    *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x110000) {
    *out += static_cast<char>(0xF0 | (cp >> 18));
    *out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Character references: the five named ones, nbsp, decimal and hexadecimal.
std::string decodeEntities(const std::string& in) {
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '&') {
      out += in[i];
      continue;
    }
    size_t semi = in.find(';', i);
    if (semi == std::string::npos || semi - i > 10) {
      out += '&';
      continue;
    }
    std::string name = in.substr(i + 1, semi - i - 1);
    static const std::pair<const char*, uint32_t> named[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'},
                                                             {"apos", '\''}, {"nbsp", ' '}};
    uint32_t cp = 0;
    bool known = false;
    for (const auto& n : named)
      if (name == n.first) cp = n.second, known = true;
    if (!known && name.size() > 1 && name[0] == '#') {
      char* end = nullptr;
      const bool hex = name[1] == 'x' || name[1] == 'X';
      unsigned long v = std::strtoul(name.c_str() + (hex ? 2 : 1), &end, hex ? 16 : 10);
      if (end != nullptr && *end == 0 && v > 0 && v < 0x110000) cp = static_cast<uint32_t>(v), known = true;
    }
    if (!known) {
      out += '&';
      continue;
    }
    appendUtf8(&out, cp);
    i = semi;
  }
  return out;
}

struct Tag {
  std::string name;  // lower case, without "/"
  bool closing = false;
  std::vector<std::pair<std::string, std::string>> attributes;  // names lower case, values decoded
  std::string Attribute(const char* n) const {
    for (const auto& a : attributes)
      if (a.first == n) return a.second;
    return {};
  }
};

// The tag at html[at] ('<'); *end past its '>'.
Tag parseTag(const std::string& html, size_t at, size_t* end) {
  Tag t;
  size_t i = at + 1;
  if (i < html.size() && html[i] == '/') t.closing = true, ++i;
  size_t start = i;
  while (i < html.size() && (std::isalnum(static_cast<unsigned char>(html[i])) || html[i] == '-')) ++i;
  t.name = lower(html.substr(start, i - start));
  while (i < html.size() && html[i] != '>') {
    if (std::isspace(static_cast<unsigned char>(html[i])) || html[i] == '/') {
      ++i;
      continue;
    }
    size_t ns = i;
    while (i < html.size() && html[i] != '=' && html[i] != '>' && !std::isspace(static_cast<unsigned char>(html[i])))
      ++i;
    std::string name = lower(html.substr(ns, i - ns)), value;
    while (i < html.size() && std::isspace(static_cast<unsigned char>(html[i]))) ++i;
    if (i < html.size() && html[i] == '=') {
      ++i;
      while (i < html.size() && std::isspace(static_cast<unsigned char>(html[i]))) ++i;
      if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
        char q = html[i++];
        size_t vs = i;
        while (i < html.size() && html[i] != q) ++i;
        value = html.substr(vs, i - vs);
        if (i < html.size()) ++i;
      } else {
        size_t vs = i;
        while (i < html.size() && html[i] != '>' && !std::isspace(static_cast<unsigned char>(html[i]))) ++i;
        value = html.substr(vs, i - vs);
      }
    }
    if (!name.empty()) t.attributes.push_back({name, decodeEntities(value)});
  }
  *end = i < html.size() ? i + 1 : html.size();
  return t;
}

bool isBlock(const std::string& n) {
  static const char* const blocks[] = {"br", "p", "div", "tr", "li", "table", "h1", "h2", "h3", "h4", "h5", "h6",
                                       "ul", "ol", "hr", "body", "title"};
  for (const char* b : blocks)
    if (n == b) return true;
  return false;
}

std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

}  // namespace

WebPage WebParseHtml(const std::string& html) {
  WebPage page;
  std::string line;
  bool space = false;  // a blank is owed before the next word
  struct Pending {
    std::string tag;
    int depth;
    std::string script;
    std::string label;
  };
  std::vector<Pending> pending;
  bool inTitle = false;
  auto addText = [&](const std::string& raw) {
    std::string text = decodeEntities(raw);
    for (char c : text) {
      if (std::isspace(static_cast<unsigned char>(c))) {
        space = true;
        continue;
      }
      std::string& target = inTitle ? page.title : line;
      std::string piece;
      if (space && !target.empty() && target.back() != '\t') piece += ' ';
      space = false;
      piece += c;
      target += piece;
      if (inTitle) continue;
      for (Pending& p : pending) p.label += piece;
    }
  };
  auto breakLine = [&] {
    std::string t = trim(line);
    if (!t.empty()) page.lines.push_back(t);
    line.clear();
    space = false;
  };
  size_t i = 0;
  while (i < html.size()) {
    if (html[i] != '<') {
      size_t next = html.find('<', i);
      if (next == std::string::npos) next = html.size();
      addText(html.substr(i, next - i));
      i = next;
      continue;
    }
    if (html.compare(i, 4, "<!--") == 0) {
      size_t e = html.find("-->", i + 4);
      i = e == std::string::npos ? html.size() : e + 3;
      continue;
    }
    size_t end = 0;
    Tag t = parseTag(html, i, &end);
    i = end;
    if (t.name.empty()) continue;
    if (!t.closing && (t.name == "script" || t.name == "style")) {
      size_t e = lower(html).find("</" + t.name, i);
      i = e == std::string::npos ? html.size() : html.find('>', e) + 1;
      continue;
    }
    if (t.name == "title") inTitle = !t.closing;
    if (isBlock(t.name)) breakLine();
    if ((t.name == "td" || t.name == "th") && !t.closing && !trim(line).empty()) line += '\t', space = false;
    if (!t.closing) {
      for (Pending& p : pending)
        if (p.tag == t.name) ++p.depth;
      std::string script = t.Attribute("onclick");
      std::string href = t.Attribute("href");
      if (script.empty() && t.name == "a" && lower(href).rfind("javascript:", 0) == 0) script = href;
      if (!script.empty()) pending.push_back({t.name, 1, script, ""});
      if (t.name == "img" && !t.Attribute("alt").empty()) addText(t.Attribute("alt"));
    } else {
      for (size_t k = pending.size(); k-- > 0;) {
        if (pending[k].tag != t.name || --pending[k].depth > 0) continue;
        page.actions.push_back({trim(pending[k].label), pending[k].script});
        pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(k));
        break;
      }
    }
  }
  breakLine();
  for (Pending& p : pending) page.actions.push_back({trim(p.label), p.script});
  page.title = trim(page.title);
  return page;
}

bool WebParseScript(const std::string& script, WebCall* call, std::string* why) {
  auto refuse = [&](const std::string& r) {
    if (why != nullptr) *why = r + ": " + script;
    return false;
  };
  std::string s = trim(script);
  for (const char* prefix : {"javascript:", "window.external.", "external."})
    if (lower(s).rfind(prefix, 0) == 0) s = trim(s.substr(std::char_traits<char>::length(prefix)));
  size_t i = 0;
  while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_')) ++i;
  if (i == 0 || std::isdigit(static_cast<unsigned char>(s[0]))) return refuse("not a call");
  WebCall c;
  c.name = s.substr(0, i);
  auto skip = [&] {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  };
  skip();
  if (i >= s.size() || s[i] != '(') return refuse("not a call");
  ++i;
  skip();
  if (i < s.size() && s[i] == ')') {
    ++i;
  } else {
    for (;;) {
      skip();
      if (i >= s.size()) return refuse("unfinished call");
      if (s[i] == '\'') {
        std::string text;
        ++i;
        for (;; ++i) {
          if (i >= s.size()) return refuse("unfinished text");
          if (s[i] == '\'') break;
          if (s[i] == '\\') {
            if (i + 1 >= s.size() || (s[i + 1] != '\\' && s[i + 1] != '\'')) return refuse("unknown escape");
            ++i;
          }
          text += s[i];
        }
        ++i;
        c.arguments.push_back({true, AfxUtf16FromUtf8(text), 0});
      } else if (s[i] == '-' || std::isdigit(static_cast<unsigned char>(s[i]))) {
        size_t start = i;
        if (s[i] == '-') ++i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
        std::string digits = s.substr(start, i - start);
        if (digits == "-" || digits.size() > 11) return refuse("not a number");
        long long v = std::stoll(digits);
        if (v < INT32_MIN || v > INT32_MAX) return refuse("number out of range");
        c.arguments.push_back({false, u"", static_cast<int32_t>(v)});
      } else {
        return refuse("an argument that is neither a text nor a number");
      }
      skip();
      if (i < s.size() && s[i] == ',') {
        ++i;
        continue;
      }
      if (i < s.size() && s[i] == ')') {
        ++i;
        break;
      }
      return refuse("unfinished call");
    }
  }
  skip();
  if (i < s.size() && s[i] == ';') ++i;
  skip();
  if (i != s.size()) return refuse("more than one call");
  *call = std::move(c);
  return true;
}

std::string WebFilePath(const std::u16string& url) {
  std::string u = AfxUtf8FromUtf16(url);
  if (lower(u).rfind("file://", 0) != 0) return {};
  std::string path;
  for (size_t i = 7; i < u.size(); ++i) {
    if (u[i] == '%' && i + 2 < u.size() && std::isxdigit(static_cast<unsigned char>(u[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(u[i + 2]))) {
      path += static_cast<char>(std::stoi(u.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      path += u[i];
    }
  }
  return path;
}

// ---------------------------------------------------------------- the browser

namespace {

constexpr UINT kNavigate = WM_APP + 0x41;

class WebDocument : public ComObjectRoot, public ComDispatchTable<WebDocument>, public ICustomDoc {
 public:
  static const ComInterfaceEntry* Interfaces() {
    static const ComInterfaceEntry rows[] = {ComEntry<WebDocument, IDispatch>(IID_IDispatch),
                                             ComEntry<WebDocument, ICustomDoc>(IID_ICustomDoc), {nullptr, nullptr}};
    return rows;
  }
  static std::pair<const DispMember*, size_t> DispatchMembers() { return {nullptr, 0}; }
  HRESULT SetUIHandler(IDocHostUIHandler* handler) override {
    this->handler = ComPtr<IDocHostUIHandler>(handler);
    return S_OK;
  }
  ComPtr<IDocHostUIHandler> handler;
};
using WebDocumentObject = ComObject<WebDocument>;

// The rich edit the page is drawn in; it also runs the posted navigation.
class WebWindow : public CRichEditCtrl {
 public:
  explicit WebWindow(WebBrowser* browser) : m_browser(browser) {}
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  WebBrowser* m_browser;
};

}  // namespace

class WebBrowser : public ComObjectRoot, public ComDispatchTable<WebBrowser, IWebBrowser2>, public ComConnectionPoints {
 public:
  static const ComInterfaceEntry* Interfaces() {
    static const ComInterfaceEntry rows[] = {
        ComEntry<WebBrowser, IWebBrowser2>(IID_IWebBrowser2), ComEntry<WebBrowser, IDispatch>(IID_IDispatch),
        ComEntry<WebBrowser, IConnectionPointContainer>(IID_IConnectionPointContainer), {nullptr, nullptr}};
    return rows;
  }
  static std::pair<const DispMember*, size_t> DispatchMembers() { return {nullptr, 0}; }
  WebBrowser() { m_events = AddConnectionPoint(DIID_DWebBrowserEvents2); }

  HRESULT get_Document(IDispatch** document) override {
    if (document == nullptr) return E_POINTER;
    *document = m_document.get();
    if (*document == nullptr) return S_FALSE;
    (*document)->AddRef();
    return S_OK;
  }
  HRESULT get_LocationURL(BSTR* url) override {
    if (url == nullptr) return E_POINTER;
    *url = SysAllocStringLen(m_url.c_str(), static_cast<UINT>(m_url.size()));
    return S_OK;
  }
  HRESULT Navigate(BSTR url) override {
    m_url.assign(url != nullptr ? url : u"", SysStringLen(url));
    return Refresh();
  }
  HRESULT Refresh() override {
    if (!window || !window->GetSafeHwnd()) return E_UNEXPECTED;
    window->PostMessage(kNavigate);
    return S_OK;
  }

  // Reads and shows the page, makes a new document, tells the sinks.
  void Load() {
    page = WebPage{};
    error.clear();
    const std::string path = WebFilePath(m_url);
    std::ifstream in(path, std::ios::binary);
    if (path.empty() || !in) {
      error = "cannot read " + (path.empty() ? AfxUtf8FromUtf16(m_url) : path);
    } else {
      std::stringstream text;
      text << in.rdbuf();
      page = WebParseHtml(text.str());
    }
    std::string shown = page.title.empty() ? "" : page.title + "\n\n";
    for (const std::string& l : page.lines) shown += l + "\n";
    if (window) window->SetText(shown.c_str());
    // A new document: a handler given to the old one is gone with it.
    WebDocumentObject* d = nullptr;
    if (SUCCEEDED(WebDocumentObject::New(nullptr, nullptr, &d)))
      m_document = ComPtr<IDispatch>(static_cast<IDispatch*>(d), false), document = d;
    loaded = true;
    m_events->FireDispatchEvent(DISPID_DOWNLOADCOMPLETE);
  }

  std::unique_ptr<WebWindow> window;
  WebPage page;
  std::string error;
  bool loaded = false;
  WebDocument* document = nullptr;

 private:
  std::u16string m_url;
  ComPtr<IDispatch> m_document;
  ComConnectionPoint* m_events;
};
using WebBrowserObject = ComObject<WebBrowser>;

LRESULT WebWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kNavigate) {
    m_browser->Load();
    return 0;
  }
  return CRichEditCtrl::WindowProc(message, wParam, lParam);
}

ConsoleWebView::ConsoleWebView(CWnd* pane, const std::u16string& url) : m_browser(nullptr) {
  WebBrowserObject* b = nullptr;
  if (FAILED(WebBrowserObject::New(nullptr, nullptr, &b))) return;
  m_browserRef = ComPtr<IUnknown>(static_cast<IWebBrowser2*>(b), false);
  m_browser = b;
  b->window = std::make_unique<WebWindow>(b);
  CRect r;
  pane->GetClientRect(&r);
  b->window->CreateEx(0, "RICHEDIT", "", WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_READONLY, r, pane, 2);
  b->window->SendMessage(0x0448, 0, 0);  // EM_SETTARGETDEVICE: wrapped to the window
  BSTR u = SysAllocStringLen(url.c_str(), static_cast<UINT>(url.size()));
  b->Navigate(u);
  SysFreeString(u);
}

ConsoleWebView::~ConsoleWebView() {
  if (m_browser != nullptr && m_browser->window) {
    m_browser->window->DestroyWindow();
    m_browser->window.reset();
  }
}

IUnknown* ConsoleWebView::Browser() const { return m_browserRef.get(); }

const WebPage& ConsoleWebView::Page() const {
  static const WebPage none;
  return m_browser != nullptr ? m_browser->page : none;
}

const std::string& ConsoleWebView::Error() const {
  static const std::string none = "no browser";
  return m_browser != nullptr ? m_browser->error : none;
}

bool ConsoleWebView::Loaded() const { return m_browser != nullptr && m_browser->loaded; }

CWnd* ConsoleWebView::Window() const { return m_browser != nullptr ? m_browser->window.get() : nullptr; }

bool ConsoleWebView::Click(const std::string& label, std::string* why) {
  auto refuse = [&](const std::string& r) {
    if (why != nullptr) *why = r;
    return false;
  };
  if (!Loaded()) return refuse("no page");
  const WebAction* action = nullptr;
  for (const WebAction& a : m_browser->page.actions)
    if (a.label == label) action = &a;
  if (action == nullptr) return refuse("no action \"" + label + "\"");
  WebCall call;
  std::string reason;
  if (!WebParseScript(action->script, &call, &reason)) return refuse("script refused (" + reason + ")");
  ComPtr<IDispatch> external;
  WebDocument* d = m_browser->document;
  if (d == nullptr || !d->handler || FAILED(d->handler->GetExternal(external.out())) || !external)
    return refuse("the page has no external object");
  std::u16string name = AfxUtf16FromUtf8(call.name);
  LPOLESTR names[] = {name.data()};
  DISPID id = DISPID_UNKNOWN;
  if (FAILED(external->GetIDsOfNames(IID_NULL, names, 1, 0, &id))) return refuse("no method " + call.name);
  // Arguments go in reverse order.
  std::vector<VARIANT> args(call.arguments.size());
  for (size_t k = 0; k < call.arguments.size(); ++k) {
    const WebArgument& a = call.arguments[call.arguments.size() - 1 - k];
    VariantInit(&args[k]);
    if (a.isText) {
      args[k].vt = VT_BSTR;
      args[k].bstrVal = SysAllocStringLen(a.text.c_str(), static_cast<UINT>(a.text.size()));
    } else {
      args[k].vt = VT_I4;
      args[k].lVal = a.number;
    }
  }
  DISPPARAMS params{args.data(), nullptr, static_cast<UINT>(args.size()), 0};
  VARIANT result;
  VariantInit(&result);
  HRESULT hr = external->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
  for (VARIANT& v : args) VariantClear(&v);
  VariantClear(&result);
  if (FAILED(hr)) {
    char b[16];
    snprintf(b, sizeof b, "0x%08X", static_cast<unsigned>(hr));
    return refuse(call.name + " failed: " + b);
  }
  return true;
}
