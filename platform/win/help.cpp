/*
 * Turns a help request into the path of an HTML page and has the desktop open it. HtmlHelpA calls
 * the installed service, or the built-in one while g_help is null; the built-in one gets its path
 * from AfxHtmlHelpPage and goes on only if that names a regular file.
 */
#include "platform/win/help.h"

#include <sys/stat.h>

#include <atomic>
#include <string>

#include "platform/win/shell.h"

namespace {

class OpenerHelp final : public CHtmlHelpServiceA {
 public:
  bool Show(HWND, const char* file, UINT command, DWORD_PTR data) override {
    CString page = AfxHtmlHelpPage(file, command, data);
    struct stat st;
    if (page.IsEmpty() || stat(page, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // The page is an argument of the opener, never taken for an option.
    std::string arg = page.str();
    if (arg[0] != '/') arg.insert(0, "./");
    return AfxOpenWithDesktop(arg);
  }
};

OpenerHelp g_opener;
// Borrowed pointer: nothing here deletes the service, so it must outlive its time as the installed
// one.
std::atomic<CHtmlHelpServiceA*> g_help{nullptr};

}  // namespace

CHtmlHelpServiceA* AfxSetHtmlHelpService(CHtmlHelpServiceA* service) { return g_help.exchange(service); }

CString AfxHtmlHelpPage(const char* file, UINT command, DWORD_PTR data) {
  CString path = file ? file : "";
  path.Replace('\\', '/');
  int dot = path.ReverseFind('.');
  int slash = path.ReverseFind('/');
  // The extension is cut only if the last dot follows the last slash: "docs/guide.chm" gives
  // "docs/guide", but "v1.2/guide" stays whole.
  CString folder = dot > slash ? path.Left(dot) : path;
  // Stays empty for a command not handled below, which the built-in service reports as not shown.
  CString page;
  if (command == HH_DISPLAY_TOC) page = folder + "/index.html";
  else if (command == HH_HELP_CONTEXT) page.Format("%s/%lu.html", folder.GetString(), static_cast<unsigned long>(data));
  else if (command == HH_DISPLAY_TOPIC) {
    CString topic = data != 0 ? reinterpret_cast<const char*>(data) : "";
    topic.Replace('\\', '/');
    while (topic.Left(1) == "/") topic = topic.Mid(1);
    if (topic.IsEmpty()) return folder + "/index.html";
    // The topic stays inside the help's folder.
    if (topic == ".." || topic.Left(3) == "../" || topic.Find("/../") >= 0 || topic.Right(3) == "/..") return CString();
    page = folder + "/" + topic;
  }
  return page;
}

HWND HtmlHelpA(HWND caller, const char* file, UINT command, DWORD_PTR data) {
  CHtmlHelpServiceA* s = g_help.load();
  bool shown = (s ? *s : static_cast<CHtmlHelpServiceA&>(g_opener)).Show(caller, file, command, data);
  return shown ? caller : nullptr;
}
