// The HTML page builder over libxslt, and the private page folder.
#include "explorer/snapin/ruxhtml.h"

#include <fcntl.h>
#include <libxml/parser.h>
#include <libxslt/transform.h>
#include <libxslt/variables.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <new>
#include <sstream>

#include "explorer/kernel/xstring/xstring.h"
#include "explorer/snapin/mmcx/mmcx.h"
#include "platform/lang/lang.h"

namespace {

constexpr UINT kHtmlType = 23;
constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\r\n";
constexpr const char* kTrailer =
    "\r\n\r\n\r\n<!-- Corvane Analytic Explorer 8.1.3498.0, built " __DATE__ " " __TIME__ " -->\r\n<!-- Ascii -->\r\n";

// The code point of the UTF-8 sequence at *p (advanced past it); a byte
// that starts no valid sequence stands for itself.
uint32_t nextCodePoint(const unsigned char*& p) {
  // The lead byte gives the count of continuation bytes, and 0x3F >> more masks its payload bits.
  // For C3 A9, more is 1, C3 & 1F is 3, and (3 << 6) | 0x29 is 0xE9, code point 233.
  uint32_t c = *p++;
  int more = c >= 0xF0 && c < 0xF8 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
  if (c < 0x80 || more == 0) return c;
  uint32_t v = c & (0x3F >> more);
  const unsigned char* q = p;
  for (int i = 0; i < more; ++i, ++q) {
    // The terminating NUL fails this test too, so a sequence cut short by the end of the string is
    // never read past it. p has moved by one byte only, so the caller goes on right after the lead
    // byte.
    if ((*q & 0xC0) != 0x80) return c;
    v = (v << 6) | (*q & 0x3F);
  }
  p = q;
  return v;
}

std::string reference(uint32_t c) { return "&#" + std::to_string(c) + ";"; }

// lstat does not follow a symbolic link, so a link in the folder's place fails S_ISDIR. Any
// permission bit for group or others also rejects the folder.
bool ownedPrivateFolder(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
         (st.st_mode & 077) == 0;
}

}  // namespace

std::string RuxHtmlEscape(const char* text) {
  std::string out;
  for (const auto* p = reinterpret_cast<const unsigned char*>(text != nullptr ? text : ""); *p != 0;) {
    switch (*p) {
      case '&': out += "&amp;"; ++p; continue;
      case '<': out += "&lt;"; ++p; continue;
      case '>': out += "&gt;"; ++p; continue;
      case '"': out += "&quot;"; ++p; continue;
      case '\'': out += "&apos;"; ++p; continue;
      default: break;
    }
    if (*p < 0x80) {
      out.push_back(static_cast<char>(*p++));
      continue;
    }
    out += reference(nextCodePoint(p));
  }
  return out;
}

std::string RuxHtmlCData(const char* text) {
  std::string out = "<![CDATA[";
  for (const auto* p = reinterpret_cast<const unsigned char*>(text != nullptr ? text : ""); *p != 0;) {
    if (p[0] == ']' && p[1] == ']' && p[2] == '>') {
      // The two brackets stay in the section being closed and the > starts the next, so neither
      // holds the full terminator: a]]>b is split into a]] and >b.
      out += "]]]]><![CDATA[>";
      p += 3;
    } else if (*p < 0x80) {
      out.push_back(static_cast<char>(*p++));
    } else {
      // Character references are not recognised inside CDATA, so the reference has to stand
      // between two sections.
      out += "]]>" + reference(nextCodePoint(p)) + "<![CDATA[";
    }
  }
  return out + "]]>";
}

// The folder is remembered but checked again on each call, since it may have been deleted or
// changed meanwhile; then another is made. A failure leaves folder empty, so the next call tries
// again.
std::string RuxPageFolder() {
  static std::mutex lock;
  static std::string folder;
  std::lock_guard<std::mutex> g(lock);
  if (!folder.empty() && ownedPrivateFolder(folder)) return folder;
  folder.clear();
  if (const char* run = getenv("XDG_RUNTIME_DIR"); run != nullptr && *run == '/') {
    std::string path = std::string(run) + "/corvconsole-" + std::to_string(getpid());
    // An existing folder of this name, perhaps left by an earlier process with the same pid, is
    // accepted only if it passes the owner and mode check; otherwise the temporary folder is
    // tried.
    if ((mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) && ownedPrivateFolder(path)) return folder = path;
  }
  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") + "/corvconsole-XXXXXX";
  if (mkdtemp(pattern.data()) != nullptr) folder = pattern;
  return folder;
}

CRuxHtmlResult::CRuxHtmlResult() {
  const LangFile* file = LangFindFile(MmcXResourceModule(), kHtmlType, "RESOURCE.XSL");
  if (file == nullptr) return;
  std::ifstream in(file->path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // A file that did not open has its fail bit set, so m_style stays null and Transform reports the
  // failure later.
  if (in) LoadStyleSheet(text.str());
}

CRuxHtmlResult::CRuxHtmlResult(const std::string& styleSheet) { LoadStyleSheet(styleSheet); }

CRuxHtmlResult::~CRuxHtmlResult() {
  if (m_style != nullptr) xsltFreeStylesheet(m_style);
}

void CRuxHtmlResult::LoadStyleSheet(const std::string& text) {
  xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "RESOURCE.XSL", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (doc == nullptr) return;
  m_style = xsltParseStylesheetDoc(doc);  // owns the document from here
  // When compiling fails the document still belongs to this function and must be freed here.
  if (m_style == nullptr) xmlFreeDoc(doc);
}

HRESULT CRuxHtmlResult::Reset() {
  m_text.clear();
  return Append(kDeclaration);
}

HRESULT CRuxHtmlResult::Append(const char* text) {
  if (text == nullptr) return S_OK;
  try {
    size_t need = m_text.size() + strlen(text);
    // Capacity grows in steps of 1024 bytes, so that many short lines do not each reallocate: a
    // need of 1500 reserves 2523 / 1024 * 1024 = 2048.
    if (need > m_text.capacity()) m_text.reserve((need + 1023) / 1024 * 1024);
    m_text += text;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// The formatted text is appended as it stands. Nothing is escaped, so string arguments meant as
// XML text must go through RuxHtmlEscape or RuxHtmlCData first.
HRESULT CRuxHtmlResult::AppendFormat(const char* format, ...) {
  if (format == nullptr) return E_POINTER;
  LPOLESTR wide = nullptr;
  HRESULT hr = AnsiToCoTaskW(format, &wide);
  if (FAILED(hr)) return hr;
  va_list args;
  va_start(args, format);
  ComPtr<IXString> text(XStringFormatV(wide, args), false);
  va_end(args);
  CoTaskMemFree(wide);
  char* ascii = nullptr;
  if (!text || FAILED(text->GetAsciiString(&ascii))) return E_OUTOFMEMORY;
  return Append(ascii);
}

HRESULT CRuxHtmlResult::AddProperty(const char* label, const char* value) {
  return Append(("<PROPERTY NAME=\"" + RuxHtmlEscape(label) + "\" VALUE=\"" + RuxHtmlEscape(value) + "\" />\r\n")
                    .c_str());
}

HRESULT CRuxHtmlResult::AddAction(const char* label, const char* image, const char* script) {
  return Append(("<PROPERTY_WITH_ACTION NAME=\"" + RuxHtmlEscape(label) + "\" IMAGE=\"" + RuxHtmlEscape(image) +
                 "\" ONCLICK=\"" + RuxHtmlEscape(script) + "\" />\r\n")
                    .c_str());
}

// The element stays open: without the caller's closing tag the document does not parse in
// Transform.
HRESULT CRuxHtmlResult::BeginSection(const char* title, UINT order) {
  return Append(("<SECTION NAME=\"" + RuxHtmlEscape(title) + "\" ORDER=\"" + std::to_string(order) + "\">\r\n").c_str());
}

HRESULT CRuxHtmlResult::AddPropertyById(UINT labelId, const char* value) {
  char* label = nullptr;
  HRESULT hr = LoadResourceStringA(labelId, &label);
  if (FAILED(hr)) return hr;
  hr = AddProperty(label, value);
  free(label);
  return hr;
}

HRESULT CRuxHtmlResult::AddActionById(UINT labelId, const char* image, const char* script) {
  char* label = nullptr;
  HRESULT hr = LoadResourceStringA(labelId, &label);
  if (FAILED(hr)) return hr;
  hr = AddAction(label, image, script);
  free(label);
  return hr;
}

HRESULT CRuxHtmlResult::BeginSectionById(UINT titleId) {
  char* title = nullptr;
  HRESULT hr = LoadResourceStringA(titleId, &title);
  if (FAILED(hr)) return hr;
  hr = BeginSection(title, 0);
  free(title);
  return hr;
}

// The page is parsed, transformed and serialised in memory before a file is created, so a failed
// transformation leaves no file behind. path is written on success alone.
HRESULT CRuxHtmlResult::Transform(char* path, size_t size) {
  if (path == nullptr) return E_POINTER;
  if (m_style == nullptr) return E_UNEXPECTED;
  // The page's entities are its own: no DTD is read, nothing is fetched.
  xmlDocPtr doc = xmlReadMemory(m_text.data(), static_cast<int>(m_text.size()), "page.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (doc == nullptr) return E_UNEXPECTED;
  xsltTransformContextPtr context = xsltNewTransformContext(m_style, doc);
  if (context == nullptr) {
    xmlFreeDoc(doc);
    return E_UNEXPECTED;
  }
  std::string library = LangBundlePath(MmcXResourceModule());
  // Quoting passes the path as a literal string; an unquoted parameter would be evaluated as an
  // XPath expression.
  xsltQuoteOneUserParam(context, BAD_CAST "respath", BAD_CAST library.c_str());
  xmlDocPtr result = xsltApplyStylesheetUser(m_style, doc, nullptr, nullptr, nullptr, context);
  xmlChar* html = nullptr;
  int length = 0;
  int saved = result != nullptr ? xsltSaveResultToString(&html, &length, result, m_style) : -1;
  xsltFreeTransformContext(context);
  if (result != nullptr) xmlFreeDoc(result);
  xmlFreeDoc(doc);
  if (saved != 0 || html == nullptr) {
    xmlFree(html);
    return E_UNEXPECTED;
  }
  std::string folder = RuxPageFolder();
  HRESULT hr = E_UNEXPECTED;
  if (!folder.empty()) {
    // The object's address plus a page counter spreads the starting names over builders and
    // successive pages. It need not be unique, since a collision just costs another try.
    uint32_t number = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this)) + m_pages++;
    // A taken name gets the next number; never another's file.
    for (int tries = 0; tries < 0x10000 && hr == E_UNEXPECTED; ++tries, ++number) {
      char name[16];
      // The mask leaves at most four hex digits, so the longest name, /RuxFFFF.htm, takes 13 bytes
      // with its NUL. The 0x10000 tries cover each 16-bit value once.
      snprintf(name, sizeof name, "/Rux%X.htm", static_cast<unsigned>(number & 0xFFFF));
      std::string file = folder + name;
      int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd < 0) {
        // O_CREAT with O_EXCL reports a taken name as EEXIST, the one error that another number
        // can cure; others end the loop.
        if (errno == EEXIST) continue;
        break;
      }
      ssize_t wrote = write(fd, html, static_cast<size_t>(length));
      if (wrote > 0) (void)!write(fd, kTrailer, strlen(kTrailer));
      close(fd);
      // size counts the terminating NUL, so 260 bytes hold a path of 259 characters. A file whose
      // name cannot be handed back is removed.
      if (wrote <= 0 || file.size() + 1 > size) {
        unlink(file.c_str());
        break;
      }
      memcpy(path, file.c_str(), file.size() + 1);
      hr = S_OK;
    }
  }
  xmlFree(html);
  return hr;
}
