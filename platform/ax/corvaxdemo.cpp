// corvaxdemo: shows one registered control in a container window and
// drives it through its dispatch interface, as a host would.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ax/axcontrol.h"
#include "platform/win/qtwin.h"
#include "platform/win/win32.h"

namespace {

const char kUsage[] =
    "usage: corvaxdemo [--size <width>x<height>] [--screenshot <file.png>] <ProgID or {CLSID}> [<call>...]\n"
    "  <call>  Name=value puts a property; Name:arg,arg... (or Name:) calls a method; a\n"
    "          number goes as a 32-bit integer, any other text as a string\n"
    "  --size        the window's client size in pixels (400x360)\n"
    "  --screenshot  saves a picture of the window after the calls and ends\n"
    "The control must be registered (corvregsvr <module.so>).\n";

// One parsed command-line call. A put holds exactly one argument, a method call any number, in the
// order typed.
struct Call {
  std::string name;
  bool put = false;
  std::vector<std::string> args;
};

// Reads "400x360": strtol stops at the 'x', and the second number must reach the end of the text.
// Each side must lie between 16 and 8192. The outputs are written only on success, so the defaults
// survive a refusal.
bool ParseSize(const char* text, int* width, int* height) {
  char* end = nullptr;
  // strtol reports overflow only through errno and does not reset it, so it must be cleared first.
  errno = 0;
  long w = strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != 'x') return false;
  const char* rest = end + 1;
  long h = strtol(rest, &end, 10);
  if (errno != 0 || end == rest || *end != '\0' || w < 16 || h < 16 || w > 8192 || h > 8192) return false;
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  return true;
}

// The first '=' or ':' decides the kind, so "Name=a:b" is a put of "a:b". An empty name or a text
// with neither sign is refused.
bool ParseCall(const std::string& text, Call* call) {
  size_t at = text.find_first_of("=:");
  if (at == std::string::npos || at == 0) return false;
  call->name = text.substr(0, at);
  call->put = text[at] == '=';
  std::string rest = text.substr(at + 1);
  // The value of a put is taken whole, commas included.
  if (call->put) {
    call->args.push_back(rest);
    return true;
  }
  // "Name:" means no arguments; without this test the loop would add one empty string.
  if (rest.empty()) return true;
  // Empty pieces are kept: "1,,2" gives "1", "" and "2".
  for (size_t from = 0;;) {
    size_t comma = rest.find(',', from);
    call->args.push_back(rest.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    if (comma == std::string::npos) return true;
    from = comma + 1;
  }
}

// A whole decimal 32-bit number, else a string.
VARIANT Argument(const std::string& text) {
  VARIANT v;
  VariantInit(&v);
  char* end = nullptr;
  errno = 0;
  long long n = strtoll(text.c_str(), &end, 10);
  // "42" goes as VT_I4; "42px" stops early and "3000000000" exceeds INT_MAX, so both go as
  // strings. The empty test is needed because strtoll also stops at the terminator for "". The
  // caller must clear the VARIANT, which may own a BSTR.
  if (!text.empty() && errno == 0 && *end == '\0' && n >= INT_MIN && n <= INT_MAX) {
    v.vt = VT_I4;
    v.lVal = static_cast<LONG>(n);
  } else {
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(AfxUtf16FromUtf8(text).c_str());
  }
  return v;
}

std::string ResultText(HRESULT hr) {
  if (const char* name = ComResultName(hr)) return name;
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return text;
}

// Looks the name up, then invokes it as a put or a method. A method's result is cleared unseen;
// only the HRESULT goes back to Show.
HRESULT Perform(IDispatch* dispatch, const Call& call) {
  std::u16string name = AfxUtf16FromUtf8(call.name);
  LPOLESTR names[] = {name.data()};
  DISPID id = 0;
  HRESULT hr = dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
  if (FAILED(hr)) return hr;
  std::vector<VARIANT> args;
  // DISPPARAMS wants the arguments last to first, so "Name:1,2" is passed as 2, 1.
  for (auto it = call.args.rbegin(); it != call.args.rend(); ++it) args.push_back(Argument(*it));
  DISPID named = DISPID_PROPERTYPUT;
  // Only a put has a named argument, and it must be DISPID_PROPERTYPUT.
  DISPPARAMS params{args.data(), call.put ? &named : nullptr, static_cast<UINT>(args.size()), call.put ? 1u : 0u};
  VARIANT result;
  VariantInit(&result);
  hr = dispatch->Invoke(id, IID_NULL, 0, call.put ? DISPATCH_PROPERTYPUT : DISPATCH_METHOD, &params, &result,
                        nullptr, nullptr);
  VariantClear(&result);
  for (VARIANT& v : args) VariantClear(&v);
  return hr;
}

// The control in its window; 0, or 1 with the reason on standard error.
int Show(const CLSID& clsid, const std::string& title, int width, int height, const std::vector<Call>& calls,
         const char* screenshot) {
  CAxContainerWnd host;
  CRect place(40, 40, 40 + width, 40 + height);
  if (!host.CreateEx(0, nullptr, title.c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE, place, nullptr, 0)) {
    std::fprintf(stderr, "corvaxdemo: no window could be made\n");
    return 1;
  }
  HRESULT hr = host.CreateControl(clsid);
  if (SUCCEEDED(hr)) hr = host.Activate();
  if (FAILED(hr)) {
    std::fprintf(stderr, "corvaxdemo: %s cannot be shown: %s\n", title.c_str(), ResultText(hr).c_str());
    return 1;
  }
  // Declared after `host`, so it is released before the host is destroyed.
  ComPtr<IDispatch> dispatch;
  hr = host.Control()->QueryInterface(IID_IDispatch, dispatch.outVoid());
  for (const Call& call : calls) {
    // `hr` still holds the QueryInterface result on the first pass. If that failed, Perform is
    // skipped, so no null pointer is used, and the failure is reported under the first call's
    // name.
    if (SUCCEEDED(hr)) hr = Perform(dispatch.get(), call);
    if (FAILED(hr)) {
      std::fprintf(stderr, "corvaxdemo: %s: %s\n", call.name.c_str(), ResultText(hr).c_str());
      host.Deactivate();
      return 1;
    }
  }
  int rc = 0;
  if (screenshot != nullptr) {
    // Lets pending events run first, so that what the calls changed can reach the window before
    // the picture is taken.
    AfxQtProcessEvents();
    if (!AfxQtGrab(&host, screenshot)) {
      std::fprintf(stderr, "corvaxdemo: cannot write %s\n", screenshot);
      rc = 1;
    }
  } else {
    HWND window = host.GetSafeHwnd();
    // The lambda holds a copy of the handle and asks whether that window still exists, so the wait
    // ends when it is destroyed.
    AfxGetGuiLoop()->RunUntil([window] { return !IsWindow(window); });
  }
  host.Deactivate();
  return rc;
}

}  // namespace

// Returns 0 on success or for help, 1 when the control cannot be found, shown or driven, and 2 for
// a command line it cannot read.
int main(int argc, char** argv) {
  int width = 400, height = 360;
  const char* screenshot = nullptr;
  const char* control = nullptr;
  std::vector<Call> calls;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    bool ok = true;
    // Options count only before the control's name; after it every argument but --help and -h is
    // read as a call. An option that lacks its value falls through to the last branch and is
    // refused.
    if (control == nullptr && std::strcmp(a, "--size") == 0 && i + 1 < argc) ok = ParseSize(argv[++i], &width, &height);
    else if (control == nullptr && std::strcmp(a, "--screenshot") == 0 && i + 1 < argc) screenshot = argv[++i];
    else if (control == nullptr && a[0] != '-') control = a;
    else if (control != nullptr) ok = ParseCall(a, &calls.emplace_back());
    else ok = false;
    if (!ok) {
      std::fprintf(stderr, "corvaxdemo: cannot read '%s'\n%s", a, kUsage);
      return 2;
    }
  }
  if (control == nullptr) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::u16string name = AfxUtf16FromUtf8(control);
  CLSID clsid{};
  // An opening brace marks a CLSID; anything else is looked up as a ProgID. This runs before the
  // display is started, so an unknown name is reported without one.
  HRESULT hr = control[0] == '{' ? CLSIDFromString(name.c_str(), &clsid) : CLSIDFromProgID(name.c_str(), &clsid);
  if (FAILED(hr)) {
    std::fprintf(stderr, "corvaxdemo: no control is registered as %s\n", control);
    return 1;
  }
  AfxWinInit();
  if (!AfxQtStart(argc, argv)) {
    std::fprintf(stderr, "corvaxdemo: no display to show the control on\n");
    return 1;
  }
  int rc = Show(clsid, control, width, height, calls, screenshot);
  AfxQtStop();
  // Comes after Show has returned, when its host and dispatch pointer are gone and no longer keep
  // the control's module in use.
  CoFreeUnusedLibraries();
  return rc;
}
