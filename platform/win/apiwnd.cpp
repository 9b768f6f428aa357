// Window classes by name, windows made by class name, window words,
// properties, messages by handle and a program's own message loop.
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/win/ctrls.h"
#include "platform/win/internal.h"
#include "platform/win/menu.h"
#include "platform/win/win32.h"

namespace {

// Each thread has its own code, so a failure on one thread does not show on another. Calls in here
// that succeed leave it alone, so it means something only right after a call that failed.
thread_local DWORD t_lastError = 0;

// One class in two layouts, so that AfxGetRegisteredClass and GetClassInfoExA can each answer in
// their own structure whichever call entered it. The name pointer in both is null; the text lives
// in name.
struct ClassEntry {
  std::string name;
  WNDCLASS wc;        // as AfxRegisterClass keeps it (no name)
  bool procedure;     // entered by RegisterClassExA: its windows run its procedure
  WNDCLASSEXA ex;     // the same, as RegisterClassExA was given it (no name)
  // Taken from ClassTable::next, which only counts up, so unregistering a class does not free its
  // number for the next one.
  ATOM atom;
};

// The lock guards both the entries and the counter. A pointer into entries holds only while the
// lock is held, since adding or erasing moves the elements.
struct ClassTable {
  std::mutex lock;
  std::vector<ClassEntry> entries;
  ATOM next = 0xC001;
};
// Built on first use, so a class can be registered while other statics are still being set up.
ClassTable& Classes() {
  static ClassTable t;
  return t;
}

// The caller must hold t.lock, and the pointer is good until the next insert or erase. Case does
// not count: "Panel" and "PANEL" are one class.
ClassEntry* FindClass(ClassTable& t, const char* name) {
  if (name == nullptr) return nullptr;
  for (ClassEntry& e : t.entries)
    if (strcasecmp(e.name.c_str(), name) == 0) return &e;
  return nullptr;
}

// Copies the entry out, so the caller works without the lock. Creating a window runs the program's
// procedure, which may register a class itself; with this non-recursive mutex still held, that
// would hang.
bool LookUpClass(const char* name, ClassEntry* out) {
  ClassTable& t = Classes();
  std::lock_guard<std::mutex> g(t.lock);
  const ClassEntry* e = FindClass(t, name);
  if (e == nullptr) return false;
  *out = *e;
  return true;
}

// A window made for a class with a procedure of its own; one made by
// CreateWindowExA frees itself after its last message, one made from a
// dialog template belongs to the dialog.
class CClassWnd final : public CWnd {
 public:
  explicit CClassWnd(bool freeSelf) : m_bFreeSelf(freeSelf) {}

 protected:
  // The object is gone after afx_delete, so nothing may touch it later. It pairs with afx_new in
  // CreateWindowExA; a window from AfxMakeClassWindow is held by a unique_ptr and would be freed
  // twice here.
  void PostNcDestroy() override {
    if (m_bFreeSelf) afx_delete(this);
  }

 private:
  bool m_bFreeSelf;
};

// Has to run before the window is created, so that the first messages already reach the class's
// procedure and find the extra bytes zeroed. The values are copied, so a later UnregisterClassA
// does not change the window.
void TakeClass(CWnd* wnd, const ClassEntry& e) {
  AfxWndAccess::SetProcedure(wnd, e.ex.lpfnWndProc);
  AfxWindowWords& w = wnd->ApiWords();
  w.extra.assign(static_cast<size_t>(std::max(0, e.ex.cbWndExtra)), 0);
  w.background = e.ex.hbrBackground;
  w.cursor = e.ex.hCursor;
  w.classStyle = e.ex.style;
}

// Top-level controls made by CreateWindowExA: nobody else owns them.
std::vector<std::unique_ptr<CWnd>>& Orphans() {
  static std::vector<std::unique_ptr<CWnd>> orphans;
  return orphans;
}

// "#32770" is the class name Win32 gives dialogs. The word functions ask because a dialog's DWLP_
// indexes are not negative and would otherwise be taken for offsets into the extra bytes.
bool IsDialog(const CWnd* w) { return AfxWndAccess::ClassName(w) == "#32770"; }

// The window-extra bytes at index (null, ERROR_INVALID_INDEX, outside).
BYTE* ExtraSlot(CWnd* w, int index, size_t width) {
  // The whole value must fit: with 8 extra bytes, index 4 passes for a width of 4 (4 + 4 = 8) but
  // not for 8 (12 > 8). The negative test comes first because the cast would turn -1 into a huge
  // number. The slot may be unaligned, so callers go through memcpy.
  std::vector<BYTE>& extra = w->ApiWords().extra;
  if (index < 0 || static_cast<size_t>(index) + width > extra.size()) {
    SetLastError(ERROR_INVALID_INDEX);
    return nullptr;
  }
  return extra.data() + index;
}

// The word functions return 0 both for a failure and for a stored 0; the error set here is what
// tells them apart, provided the program cleared it beforehand.
CWnd* LiveWindow(HWND hwnd) {
  CWnd* w = CWnd::FromHandle(hwnd);
  if (w == nullptr) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return w;
}

}  // namespace

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD error) { t_lastError = error; }

// --- classes -----------------------------------------------------------------------

BOOL AfxRegisterClass(WNDCLASS* wndClass) {
  // A missing or empty name is refused with FALSE alone; the last error is not set.
  if (wndClass == nullptr || wndClass->lpszClassName == nullptr || *wndClass->lpszClassName == 0) return FALSE;
  ClassTable& t = Classes();
  std::lock_guard<std::mutex> g(t.lock);
  // A known name counts as success and the first registration stays as it was; the new values are
  // dropped. RegisterClassExA treats the same case as an error.
  if (FindClass(t, wndClass->lpszClassName) != nullptr) return TRUE;
  // procedure is false even if the caller filled in lpfnWndProc, so CreateWindowExA passes such a
  // name on to AfxMakeControl.
  ClassEntry e{wndClass->lpszClassName, *wndClass, false, WNDCLASSEXA{}, t.next++};
  // The caller's string may not outlive this call; e.name holds the copy.
  e.wc.lpszClassName = nullptr;
  // Only these fields are carried over; the others, such as the procedure and the instance, read
  // as zero through GetClassInfoExA.
  e.ex.cbSize = sizeof(WNDCLASSEXA);
  e.ex.style = wndClass->style;
  e.ex.cbWndExtra = wndClass->cbWndExtra;
  e.ex.hCursor = wndClass->hCursor;
  e.ex.hbrBackground = static_cast<HBRUSH>(wndClass->hbrBackground);
  t.entries.push_back(e);
  return TRUE;
}

// A null wndClass just asks whether the name is registered. The structure handed back has a null
// lpszClassName, and a miss sets no last error.
bool AfxGetRegisteredClass(const char* name, WNDCLASS* wndClass) {
  ClassEntry e;
  if (!LookUpClass(name, &e)) return false;
  if (wndClass != nullptr) *wndClass = e.wc;
  return true;
}

// Needs a name, a procedure and an extra-byte count that is not negative; TakeClass later sizes
// the window's extra bytes by that count.
ATOM RegisterClassExA(const WNDCLASSEXA* wndClass) {
  if (wndClass == nullptr || wndClass->lpszClassName == nullptr || *wndClass->lpszClassName == 0 ||
      wndClass->lpfnWndProc == nullptr || wndClass->cbWndExtra < 0) {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  ClassTable& t = Classes();
  std::lock_guard<std::mutex> g(t.lock);
  // Names entered by AfxRegisterClass collide too. Search and insert happen under one lock, so two
  // threads cannot both enter the same name.
  if (FindClass(t, wndClass->lpszClassName) != nullptr) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  // The atom is drawn only after the checks, so a refused registration uses up no number.
  ClassEntry e{wndClass->lpszClassName, WNDCLASS{}, true, *wndClass, t.next++};
  e.ex.lpszClassName = nullptr;
  e.wc.style = wndClass->style;
  e.wc.lpfnWndProc = wndClass->lpfnWndProc;
  e.wc.cbWndExtra = wndClass->cbWndExtra;
  e.wc.hInstance = wndClass->hInstance;
  e.wc.hCursor = wndClass->hCursor;
  e.wc.hbrBackground = wndClass->hbrBackground;
  t.entries.push_back(e);
  return e.atom;
}

// Windows already made keep running, since TakeClass gave them their own copy of the procedure and
// the words. The instance is ignored: names are shared by the whole program.
BOOL UnregisterClassA(const char* name, HINSTANCE) {
  ClassTable& t = Classes();
  std::lock_guard<std::mutex> g(t.lock);
  ClassEntry* e = FindClass(t, name);
  if (e == nullptr) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  // e points into the vector, so its distance from data() is the index to erase; e itself must not
  // be used afterwards.
  t.entries.erase(t.entries.begin() + (e - t.entries.data()));
  return TRUE;
}

// Finds classes from both registration calls; for one from AfxRegisterClass the procedure comes
// back null.
BOOL GetClassInfoExA(HINSTANCE, const char* name, WNDCLASSEXA* wndClass) {
  ClassEntry e;
  if (!LookUpClass(name, &e)) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return FALSE;
  }
  if (wndClass != nullptr) {
    *wndClass = e.ex;
    // Set afresh, because RegisterClassExA stores whatever size the program passed without
    // checking it.
    wndClass->cbSize = sizeof(WNDCLASSEXA);
    // The stored pointer is null, so the caller gets its own string back, which lives as long as
    // the caller keeps it.
    wndClass->lpszClassName = name;
  }
  return TRUE;
}

// Gives an object that is not yet created as a window; the caller owns it and creates it. Null
// means the name is unknown or has no procedure of its own, and the caller has to look elsewhere.
std::unique_ptr<CWnd> AfxMakeClassWindow(const char* className) {
  ClassEntry e;
  if (!LookUpClass(className, &e) || !e.procedure) return nullptr;
  auto w = std::make_unique<CClassWnd>(false);
  TakeClass(w.get(), e);
  return w;
}

// --- windows -----------------------------------------------------------------------

HWND CreateWindowExA(DWORD exStyle, const char* className, const char* windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE, LPVOID param) {
  CWnd* p = parent != nullptr ? CWnd::FromHandle(parent) : nullptr;
  // Refuses a parent handle that is no longer a window, and a child style without a parent.
  if ((parent != nullptr && p == nullptr) || ((style & WS_CHILD) != 0 && p == nullptr)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // The default in x or width decides for its partner too: x = CW_USEDEFAULT with y = 50 gives 0,
  // 0. This must come before the rectangle is built, or the marker would count as a real
  // coordinate.
  if (x == CW_USEDEFAULT) x = 0, y = 0;
  if (width == CW_USEDEFAULT) width = 640, height = 480;
  CRect rect(x, y, x + width, y + height);
  // For a child window the menu argument carries the control id, as in Win32; other windows get id
  // 0.
  UINT id = (style & WS_CHILD) != 0 ? static_cast<UINT>(reinterpret_cast<uintptr_t>(menu)) : 0;
  ClassEntry e;
  // Registered classes are asked before the built-in controls, so a program's own class wins over
  // a control of the same name.
  if (LookUpClass(className, &e) && e.procedure) {
    CClassWnd* w = afx_new<CClassWnd>(true);
    TakeClass(w, e);
    // The handle is the address of the CWnd part, hence the cast. It is taken before CreateEx
    // because the program's procedure may end the window during creation, and then w is already
    // freed.
    HWND h = reinterpret_cast<HWND>(static_cast<CWnd*>(w));
    // Every refusal ends the window, which frees itself.
    if (!w->CreateEx(exStyle, e.name.c_str(), windowName, style, rect, p, id, param)) return nullptr;
    return h;
  }
  // Reached by unregistered names and by classes that AfxRegisterClass entered, which have no
  // procedure.
  std::unique_ptr<CWnd> c = AfxMakeControl(className);
  if (!c) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  // c is empty after the move, so the plain pointer is taken first. The control gets its owner,
  // parent or Orphans, before CreateEx runs; a failed creation therefore needs no delete here.
  CWnd* raw = c.get();
  if (p != nullptr) AfxWndAccess::Adopt(p, std::move(c));
  else Orphans().push_back(std::move(c));
  if (!raw->CreateEx(exStyle, className, windowName, style, rect, p, id, param)) return nullptr;
  return raw->GetSafeHwnd();
}

// A window made by CreateWindowExA for a registered class frees itself in this call, so w must not
// be used after it.
BOOL DestroyWindow(HWND hwnd) {
  CWnd* w = CWnd::FromHandle(hwnd);
  return w != nullptr && w->DestroyWindow();
}

BOOL IsWindow(HWND hwnd) { return CWnd::IsWindow(hwnd); }

// Goes straight to the window's DefWindowProc, which controls such as CComboBox override, instead
// of sending the message a second time.
LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  CWnd* w = CWnd::FromHandle(hwnd);
  return w != nullptr ? w->DefWindowProc(message, wParam, lParam) : 0;
}

// --- words -------------------------------------------------------------------------

LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value) {
  CWnd* w = LiveWindow(hwnd);
  if (w == nullptr) return 0;
  AfxWindowWords& words = w->m_words;
  // Read before the switch, because the cases below overwrite it and the previous value is what
  // the caller gets back.
  LONG_PTR old = GetWindowLongPtr(hwnd, index);
  switch (index) {
    case GWL_WNDPROC: {
      // A null procedure is refused and the current one stays in place.
      if (value == 0) return 0;
      auto proc = reinterpret_cast<WNDPROC>(value);
      // Null stands for the standard procedure, and GetWindowLongPtr turns it back into
      // AfxWndProc. So a program that reads the procedure, sets its own and later writes the old
      // value back leaves m_pfnWndProc null as before.
      w->m_pfnWndProc = proc == &AfxWndProc ? nullptr : proc;
      return old;
    }
    // Taking away all bits and adding those of value replaces the style as a whole instead of
    // merging into it.
    case GWL_STYLE:
      // Visibility is the window's state, not a style to set this way.
      w->ModifyStyle(~static_cast<DWORD>(0), static_cast<DWORD>(value));
      return old;
    case GWL_EXSTYLE: w->ModifyStyleEx(~static_cast<DWORD>(0), static_cast<DWORD>(value)); return old;
    case GWL_ID: w->m_nID = static_cast<UINT>(value); return old;
    case GWLP_USERDATA: words.userData = value; return old;
    default: break;
  }
  // Must come before the extra bytes: on a dialog these indexes name its own words, on another
  // window the same numbers are plain offsets.
  if (IsDialog(w) && (index == DWLP_MSGRESULT || index == DWLP_DLGPROC || index == DWLP_USER)) {
    (index == DWLP_MSGRESULT ? words.dlgMsgResult : index == DWLP_DLGPROC ? words.dlgProc : words.dlgUser) = value;
    return old;
  }
  BYTE* at = ExtraSlot(w, index, sizeof(LONG_PTR));
  if (at == nullptr) return 0;
  memcpy(at, &value, sizeof value);
  return old;
}

LONG_PTR GetWindowLongPtr(HWND hwnd, int index) {
  CWnd* w = LiveWindow(hwnd);
  if (w == nullptr) return 0;
  const AfxWindowWords& words = w->m_words;
  switch (index) {
    // A window without its own procedure reports AfxWndProc, never null, so the result can be
    // stored and set again.
    case GWL_WNDPROC: return reinterpret_cast<LONG_PTR>(w->m_pfnWndProc != nullptr ? w->m_pfnWndProc : &AfxWndProc);
    // The step through DWORD keeps the top bit from spreading where LONG_PTR has 64 bits: WS_POPUP
    // reads as 0x80000000, not 0xFFFFFFFF80000000.
    case GWL_STYLE: return static_cast<LONG_PTR>(static_cast<DWORD>(w->m_style));
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(static_cast<DWORD>(w->m_exStyle));
    case GWL_ID: return static_cast<LONG_PTR>(w->m_nID);
    case GWLP_USERDATA: return words.userData;
    // Can be read but not set: SetWindowLongPtr has no case for it and refuses it as a negative
    // index.
    case GWLP_HINSTANCE: return 0;
    default: break;
  }
  if (IsDialog(w) && (index == DWLP_MSGRESULT || index == DWLP_DLGPROC || index == DWLP_USER))
    return index == DWLP_MSGRESULT ? words.dlgMsgResult : index == DWLP_DLGPROC ? words.dlgProc : words.dlgUser;
  BYTE* at = ExtraSlot(w, index, sizeof(LONG_PTR));
  if (at == nullptr) return 0;
  LONG_PTR v = 0;
  memcpy(&v, at, sizeof v);
  return v;
}

LONG SetWindowLongA(HWND hwnd, int index, LONG value) {
  CWnd* w = LiveWindow(hwnd);
  if (w == nullptr) return 0;
  // A procedure does not fit 32 bits.
  if (index == GWL_WNDPROC) {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  // The fixed words go through the wide version. The value is widened with its sign, so -1 stays
  // -1, and the old value comes back cut to its low 32 bits.
  if (index < 0 || (IsDialog(w) && index <= DWLP_USER))
    return static_cast<LONG>(SetWindowLongPtr(hwnd, index, static_cast<LONG_PTR>(value)));
  // Only sizeof(LONG) bytes are touched, so two LONGs can sit side by side where SetWindowLongPtr
  // would overwrite both.
  BYTE* at = ExtraSlot(w, index, sizeof(LONG));
  if (at == nullptr) return 0;
  LONG old = 0;
  memcpy(&old, at, sizeof old);
  memcpy(at, &value, sizeof value);
  return old;
}

LONG GetWindowLongA(HWND hwnd, int index) {
  CWnd* w = LiveWindow(hwnd);
  if (w == nullptr) return 0;
  if (index == GWL_WNDPROC) {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  if (index < 0 || (IsDialog(w) && index <= DWLP_USER)) return static_cast<LONG>(GetWindowLongPtr(hwnd, index));
  BYTE* at = ExtraSlot(w, index, sizeof(LONG));
  if (at == nullptr) return 0;
  LONG v = 0;
  memcpy(&v, at, sizeof v);
  return v;
}

// --- properties ----------------------------------------------------------------------

BOOL SetPropA(HWND hwnd, const char* name, HANDLE data) {
  CWnd* w = CWnd::FromHandle(hwnd);
  if (w == nullptr || name == nullptr) return FALSE;
  // A name occurs once at most, whatever its case: setting it again replaces the value in place.
  // The old data is neither freed nor returned, so a caller that owns it has to fetch it first.
  auto& props = w->ApiWords().props;
  for (auto& [key, value] : props)
    if (strcasecmp(key.c_str(), name) == 0) {
      value = data;
      return TRUE;
    }
  props.emplace_back(name, data);
  return TRUE;
}

// Null can mean no window, no such name, or a null stored under it.
HANDLE GetPropA(HWND hwnd, const char* name) {
  CWnd* w = CWnd::FromHandle(hwnd);
  if (w == nullptr || name == nullptr) return nullptr;
  for (const auto& [key, value] : w->ApiWords().props)
    if (strcasecmp(key.c_str(), name) == 0) return value;
  return nullptr;
}

// Only the entry goes; the data is returned because freeing it is the caller's business.
HANDLE RemovePropA(HWND hwnd, const char* name) {
  CWnd* w = CWnd::FromHandle(hwnd);
  if (w == nullptr || name == nullptr) return nullptr;
  auto& props = w->ApiWords().props;
  for (auto at = props.begin(); at != props.end(); ++at)
    if (strcasecmp(at->first.c_str(), name) == 0) {
      HANDLE data = at->second;
      props.erase(at);
      return data;
    }
  return nullptr;
}

// Drops what programs attached to the window. Property data is forgotten, not freed, and with the
// extra bytes emptied any later offset gives ERROR_INVALID_INDEX. Background, cursor and class
// style stay.
void AfxForgetApiWindow(CWnd* wnd) {
  AfxWindowWords& w = wnd->ApiWords();
  w.props.clear();
  w.extra.clear();
  w.surface.reset();
  w.userData = w.dlgMsgResult = w.dlgProc = w.dlgUser = 0;
  AfxForgetCaretOf(reinterpret_cast<HWND>(wnd));
}

// --- messages ----------------------------------------------------------------------

LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (AfxIsGuiThread()) {
    CWnd* w = CWnd::FromHandle(hwnd);
    return w != nullptr ? w->SendMessage(message, wParam, lParam) : 0;
  }
  // The lambda writes r by reference, so this depends on AfxCallOnGuiThread returning only after
  // the lambda has run. The handle is looked up inside it, on the GUI thread, as the window may
  // have ended by then.
  LRESULT r = 0;
  AfxCallOnGuiThread([&] {
    if (CWnd* w = CWnd::FromHandle(hwnd)) r = w->SendMessage(message, wParam, lParam);
  });
  return r;
}

BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // A null handle is allowed and posts a message that belongs to no window.
  if (hwnd != nullptr && !CWnd::IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Returns before the message is handled, so whatever wParam or lParam point to must live until
  // then.
  AfxPostRecord(MSG{hwnd, message, wParam, lParam});
  return TRUE;
}

// Only PM_REMOVE is looked at; without it the message stays queued.
BOOL PeekMessageA(MSG* msg, HWND hwnd, UINT first, UINT last, UINT remove) {
  return AfxPeekRecord(msg, hwnd, first, last, (remove & PM_REMOVE) != 0);
}

BOOL GetMessageA(MSG* msg, HWND hwnd, UINT first, UINT last) {
  // The result has three values: 1 for a message, 0 for WM_QUIT and -1 for an error. A loop has to
  // test for more than 0, since -1 also counts as true.
  if (msg == nullptr) return -1;
  for (;;) {
    // Tested again on each turn, because the window may end while the call waits and nothing more
    // would arrive for it.
    if (hwnd != nullptr && !CWnd::IsWindow(hwnd)) return -1;
    if (AfxPeekRecord(msg, hwnd, first, last, true)) return msg->message != WM_QUIT;
    // Waiting, the loop leaves what this call takes.
    AfxRecordFilter filter{hwnd, first, last};
    // Puts back the claim that was there before, so a GetMessageA nested in a handler does not
    // drop the outer one's. It is declared after filter and so is destroyed first; the claim never
    // points at a dead filter.
    struct Claim {
      const AfxRecordFilter* previous;
      ~Claim() { AfxSetRecordClaim(previous); }
    } claim{AfxSetRecordClaim(&filter)};
    // The condition only looks and takes nothing. The next turn of the loop takes the message,
    // which keeps the WM_QUIT test in one place.
    AfxGetGuiLoop()->RunUntil([&] {
      return AfxPeekRecord(nullptr, hwnd, first, last, false) || (hwnd != nullptr && !CWnd::IsWindow(hwnd));
    });
  }
}

// Posts nothing and reports that nothing was translated; a usual loop can still call it before
// DispatchMessageA.
BOOL TranslateMessage(const MSG*) { return FALSE; }

// A message whose window has ended since it was posted is dropped with 0.
LRESULT DispatchMessageA(const MSG* msg) {
  if (msg == nullptr) return 0;
  CWnd* w = CWnd::FromHandle(msg->hwnd);
  return w != nullptr ? w->SendMessage(msg->message, msg->wParam, msg->lParam) : 0;
}

void PostQuitMessage(int code) { AfxPostQuitRecord(code); }

UINT RegisterWindowMessageA(const char* name) {
  // 0 is the failure value; real numbers start at 0xC000.
  if (name == nullptr || *name == 0) return 0;
  static std::mutex lock;
  static std::map<std::string, UINT> numbers;
  static UINT next = 0xC000;
  std::string key(name);
  // Folds only A to Z, independent of the locale, so "Refresh" and "REFRESH" share one number.
  for (char& c : key) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  std::lock_guard<std::mutex> g(lock);
  // emplace leaves a known name as it is, and next moves on only for a new one: the first name
  // gets 0xC000, the second 0xC001, and the first asked again 0xC000.
  auto [at, added] = numbers.emplace(key, next);
  if (added) ++next;
  return at->second;
}

// --- geometry, focus, capture ------------------------------------------------------

namespace {
// Runs f on the window of a live handle; FALSE for none.
template <class F>
BOOL OnWindow(HWND hwnd, F f) {
  // TRUE says only that the handle was live; whatever the call inside f returned is lost.
  CWnd* w = CWnd::FromHandle(hwnd);
  if (w == nullptr) return FALSE;
  f(*w);
  return TRUE;
}
}  // namespace

HWND GetParent(HWND hwnd) {
  CWnd* w = CWnd::FromHandle(hwnd);
  CWnd* p = w != nullptr ? w->GetParent() : nullptr;
  return p != nullptr ? p->GetSafeHwnd() : nullptr;
}

// The null test comes first in this and the next three functions, so the window is not asked
// without a place for the answer.
BOOL GetClientRect(HWND hwnd, RECT* rect) {
  return rect != nullptr && OnWindow(hwnd, [&](CWnd& w) { w.GetClientRect(rect); });
}
BOOL GetWindowRect(HWND hwnd, RECT* rect) {
  return rect != nullptr && OnWindow(hwnd, [&](CWnd& w) { w.GetWindowRect(rect); });
}
BOOL ClientToScreen(HWND hwnd, POINT* point) {
  return point != nullptr && OnWindow(hwnd, [&](CWnd& w) { w.ClientToScreen(point); });
}
BOOL ScreenToClient(HWND hwnd, POINT* point) {
  return point != nullptr && OnWindow(hwnd, [&](CWnd& w) { w.ScreenToClient(point); });
}
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  return OnWindow(hwnd, [&](CWnd& w) { w.MoveWindow(x, y, width, height, repaint); });
}
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
  return OnWindow(hwnd, [&](CWnd& w) { w.InvalidateRect(rect, erase); });
}
// Sent as a message, so the class's own handling sees it; CComboBox, for one, passes the text on
// to its edit child.
BOOL SetWindowTextA(HWND hwnd, const char* text) {
  return OnWindow(hwnd, [&](CWnd& w) { w.SendMessage(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)); });
}

BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int width, int height, UINT flags) {
  CWnd* w = CWnd::FromHandle(hwnd);
  return w != nullptr && w->SetWindowPos(CWnd::FromHandle(after), x, y, width, height, flags);
}

BOOL ShowWindow(HWND hwnd, int command) {
  CWnd* w = CWnd::FromHandle(hwnd);
  return w != nullptr && w->ShowWindow(command);
}

BOOL IsWindowVisible(HWND hwnd) {
  CWnd* w = CWnd::FromHandle(hwnd);
  return w != nullptr && w->IsWindowVisible();
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
  CWnd* w = CWnd::FromHandle(hwnd);
  return w != nullptr && w->EnableWindow(enable);
}

// Paints nothing itself; the result tells only whether the handle is live.
BOOL UpdateWindow(HWND hwnd) { return CWnd::IsWindow(hwnd); }

int GetDlgCtrlID(HWND hwnd) {
  CWnd* w = CWnd::FromHandle(hwnd);
  return w != nullptr ? w->GetDlgCtrlID() : 0;
}

// Keeps the old holder's handle, not its pointer, and tests it at the end, because handlers run by
// the change may destroy that window. If hwnd is no window, the focus stays where it is.
HWND SetFocus(HWND hwnd) {
  CWnd* old = CWnd::GetFocus();
  HWND before = old != nullptr ? old->GetSafeHwnd() : nullptr;
  if (CWnd* w = CWnd::FromHandle(hwnd)) w->SetFocus();
  return CWnd::IsWindow(before) ? before : nullptr;
}

HWND GetFocus() {
  CWnd* f = CWnd::GetFocus();
  return f != nullptr ? f->GetSafeHwnd() : nullptr;
}

// Same pattern as SetFocus: the former holder is returned only if it is still a window.
HWND SetCapture(HWND hwnd) {
  CWnd* old = CWnd::GetCapture();
  HWND before = old != nullptr ? old->GetSafeHwnd() : nullptr;
  if (CWnd* w = CWnd::FromHandle(hwnd)) w->SetCapture();
  return CWnd::IsWindow(before) ? before : nullptr;
}

HWND GetCapture() {
  CWnd* c = CWnd::GetCapture();
  return c != nullptr ? c->GetSafeHwnd() : nullptr;
}

// size counts the terminating zero, as WM_GETTEXT does.
int GetWindowTextA(HWND hwnd, char* buffer, int size) {
  CWnd* w = CWnd::FromHandle(hwnd);
  if (w == nullptr || buffer == nullptr || size <= 0) return 0;
  return static_cast<int>(w->SendMessage(WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}

namespace {
// Goes depth first: a window, all below it, then its next sibling. A false from proc is handed up
// through every level and ends the whole walk.
bool EnumUnder(CWnd* parent, WNDENUMPROC proc, LPARAM lParam) {
  std::vector<CWnd*> kids = parent->GetChildren();
  for (CWnd* c : kids) {
    HWND h = c->GetSafeHwnd();
    if (!CWnd::IsWindow(h)) continue;
    if (!proc(h, lParam)) return false;
    // proc may have destroyed the window, so it is looked up again by handle before going down
    // into it.
    if (CWnd* again = CWnd::FromHandle(h); again != nullptr && !EnumUnder(again, proc, lParam)) return false;
  }
  return true;
}
}  // namespace

BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam) {
  CWnd* p = CWnd::FromHandle(parent);
  if (p == nullptr || proc == nullptr) return FALSE;
  // The walk's result is dropped: TRUE comes back even when proc stopped early. The parent itself
  // is not passed to proc.
  EnumUnder(p, proc, lParam);
  return TRUE;
}

// --- scroll bars and code pages -----------------------------------------------------

int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* info, BOOL redraw) {
  CWnd* w = CWnd::FromHandle(hwnd);
  if (w == nullptr || info == nullptr) return 0;
  // SetScrollInfo of the window takes a pointer it could write through; the copy keeps the
  // caller's structure unchanged.
  SCROLLINFO copy = *info;
  w->SetScrollInfo(bar, &copy, redraw);
  // Read back from the window, so the caller learns the position in force, which may differ from
  // the one asked for.
  return w->GetScrollPos(bar);
}

BOOL GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info) {
  CWnd* w = CWnd::FromHandle(hwnd);
  // The caller must set fMask beforehand; it chooses what is filled in.
  return w != nullptr && info != nullptr && w->GetScrollInfo(bar, info, info->fMask);
}

UINT GetACP() { return CP_UTF8; }
UINT GetOEMCP() { return 437; }

BOOL GetCPInfoExA(UINT codePage, DWORD, CPINFOEXA* info) {
  if (info == nullptr) return FALSE;
  // The aliases are resolved first, so the answer names the real page: CP_ACP reports 65001,
  // CP_OEMCP 437. Other pages are refused.
  if (codePage == CP_ACP || codePage == CP_THREAD_ACP) codePage = GetACP();
  else if (codePage == CP_OEMCP) codePage = GetOEMCP();
  if (codePage != CP_UTF8 && codePage != 437) return FALSE;
  *info = CPINFOEXA{};
  // A UTF-8 character takes up to 4 bytes. The lead-byte table stays zero from the reset above,
  // which means no lead-byte ranges.
  info->MaxCharSize = codePage == CP_UTF8 ? 4 : 1;
  info->DefaultChar[0] = '?';
  info->UnicodeDefaultChar = L'?';
  info->CodePage = codePage;
  snprintf(info->CodePageName, sizeof info->CodePageName, "%s",
           codePage == CP_UTF8 ? "65001 (UTF-8)" : "437 (OEM - United States)");
  return TRUE;
}

// --- clipboard ------------------------------------------------------------------------

namespace {
bool g_clipboardOpen = false;    // GUI thread
HGLOBAL g_clipboardBlock = nullptr;  // the text GetClipboardData handed out
void DropClipboardBlock() {
  // GlobalFree returns null on success, so the assignment also clears the pointer and a second
  // call does nothing.
  if (g_clipboardBlock != nullptr) g_clipboardBlock = GlobalFree(g_clipboardBlock);
}
}  // namespace

// One holder at a time: a second open fails until CloseClipboard, even within the same program.
BOOL OpenClipboard(HWND) {
  if (g_clipboardOpen) return FALSE;
  g_clipboardOpen = true;
  return TRUE;
}

// Also frees the block from GetClipboardData, so a program must copy the text before it closes.
BOOL CloseClipboard() {
  if (!g_clipboardOpen) return FALSE;
  g_clipboardOpen = false;
  DropClipboardBlock();
  return TRUE;
}

// Stores an empty text, which the two query functions treat as no data.
BOOL EmptyClipboard() { return g_clipboardOpen && AfxSetClipboardText(CString()); }

BOOL IsClipboardFormatAvailable(UINT format) {
  if (format != CF_TEXT && format != CF_OEMTEXT && format != CF_UNICODETEXT) return FALSE;
  CString text;
  return AfxGetClipboardText(text) && !text.IsEmpty();
}

HANDLE SetClipboardData(UINT format, HANDLE block) {
  if (!g_clipboardOpen || format != CF_TEXT || block == nullptr) return nullptr;
  auto h = static_cast<HGLOBAL>(block);
  const auto* text = static_cast<const char*>(GlobalLock(h));
  // The scan is bounded by the block's size, so a text without a terminating zero ends with the
  // block.
  std::string s(text, strnlen(text, GlobalSize(h)));
  GlobalUnlock(h);
  GlobalFree(h);
  return AfxSetClipboardText(CString(s.c_str())) ? block : nullptr;
}

HANDLE GetClipboardData(UINT format) {
  if (!g_clipboardOpen || format != CF_TEXT) return nullptr;
  CString text;
  if (!AfxGetClipboardText(text) || text.IsEmpty()) return nullptr;
  // One block exists at a time: each successful call ends the handle given out by the one before.
  // The program does not free it; CloseClipboard does.
  DropClipboardBlock();
  // One byte more for the terminating zero: "abc" needs 4.
  g_clipboardBlock = GlobalAlloc(GMEM_MOVEABLE, static_cast<size_t>(text.GetLength()) + 1);
  if (g_clipboardBlock == nullptr) return nullptr;
  memcpy(GlobalLock(g_clipboardBlock), text.GetString(), static_cast<size_t>(text.GetLength()) + 1);
  GlobalUnlock(g_clipboardBlock);
  return g_clipboardBlock;
}

// --- menus by handle ------------------------------------------------------------------

namespace {
// Owns the menus made here, keyed by handle; DestroyMenu releases only what it finds in this map.
std::map<HMENU, std::unique_ptr<CMenu>>& MadeMenus() {
  static std::map<HMENU, std::unique_ptr<CMenu>> menus;  // GUI thread
  return menus;
}
}  // namespace

HMENU AfxStandardEditMenu() {
  auto m = std::make_unique<CMenu>();
  m->CreatePopupMenu();
  // The edit commands use the message numbers themselves as item ids, so a chosen id names the
  // message to send.
  m->AppendMenu(MF_STRING, WM_UNDO, "&Undo");
  m->AppendMenu(MF_SEPARATOR);
  m->AppendMenu(MF_STRING, WM_CUT, "Cu&t");
  m->AppendMenu(MF_STRING, WM_COPY, "&Copy");
  m->AppendMenu(MF_STRING, WM_PASTE, "&Paste");
  m->AppendMenu(MF_STRING, WM_CLEAR, "&Delete");
  m->AppendMenu(MF_SEPARATOR);
  m->AppendMenu(MF_STRING, EM_SETSEL, "Select &All");
  m->AppendMenu(MF_SEPARATOR);
  m->AppendMenu(MF_STRING, 32768, "&Right to Left Reading Order");
  m->AppendMenu(MF_STRING, 32769, "&Show Control Characters");
  m->AppendMenu(MF_STRING, 32770, "&Insert Control Character");
  // Taken before the move, after which m is empty. The menu lives until DestroyMenu is called with
  // this handle.
  HMENU h = m->GetSafeHmenu();
  MadeMenus()[h] = std::move(m);
  return h;
}

BOOL DestroyMenu(HMENU menu) {
  auto at = MadeMenus().find(menu);
  if (at == MadeMenus().end()) return FALSE;
  at->second->DestroyMenu();
  MadeMenus().erase(at);
  return TRUE;
}

HMENU GetSubMenu(HMENU menu, int position) {
  CMenu* sub = menu != nullptr ? CMenu::FromHandle(menu)->GetSubMenu(position) : nullptr;
  return sub != nullptr ? sub->GetSafeHmenu() : nullptr;
}

BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) {
  return menu != nullptr && CMenu::FromHandle(menu)->DeleteMenu(position, flags);
}

namespace {
std::atomic<AfxDebugOutputSink> g_debugSink{nullptr};
}  // namespace

// Returns the former sink so that the caller can put it back later; null switches the output off.
AfxDebugOutputSink AfxSetDebugOutputSink(AfxDebugOutputSink sink) { return g_debugSink.exchange(sink); }

void OutputDebugStringA(const char* text) {
  // The sink is loaded once into a local, so a change between test and call cannot lead to a null
  // call. The old sink may still get one last text.
  if (AfxDebugOutputSink sink = g_debugSink.load(); sink != nullptr && text != nullptr) sink(text);
}

int GetMenuItemCount(HMENU menu) { return menu != nullptr ? CMenu::FromHandle(menu)->GetMenuItemCount() : -1; }

UINT GetMenuItemID(HMENU menu, int position) {
  return menu != nullptr ? CMenu::FromHandle(menu)->GetMenuItemID(position) : static_cast<UINT>(-1);
}

namespace {
// The position of an item given by position or by command; -1 none.
int MenuPosition(const CMenu& m, UINT item, BOOL byPosition) {
  if (byPosition != FALSE) return item < m.Items().size() ? static_cast<int>(item) : -1;
  // Popups and separators are skipped, because a popup's id holds its submenu handle and could
  // match a command by chance. Submenus are not searched, and the first match wins.
  for (size_t i = 0; i < m.Items().size(); ++i)
    if ((m.Items()[i].flags & (MF_POPUP | MF_SEPARATOR)) == 0 && m.Items()[i].id == item) return static_cast<int>(i);
  return -1;
}
}  // namespace

BOOL GetMenuItemInfoA(HMENU menu, UINT item, BOOL byPosition, MENUITEMINFOA* info) {
  if (menu == nullptr || info == nullptr) return FALSE;
  const CMenu& m = *CMenu::FromHandle(menu);
  // Relies on ItemAt giving null for the -1 that MenuPosition returns when nothing fits.
  const CMenu::Item* it = m.ItemAt(MenuPosition(m, item, byPosition));
  if (it == nullptr) return FALSE;
  const bool popup = (it->flags & MF_POPUP) != 0;
  // Only what fMask asks for is written; the other fields keep the caller's values.
  if ((info->fMask & MIIM_STATE) != 0) info->fState = it->flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED);
  if ((info->fMask & MIIM_ID) != 0) info->wID = popup ? 0 : static_cast<UINT>(it->id);
  if ((info->fMask & MIIM_SUBMENU) != 0) info->hSubMenu = popup ? reinterpret_cast<HMENU>(it->id) : nullptr;
  if ((info->fMask & MIIM_CHECKMARKS) != 0) info->hbmpChecked = it->checked, info->hbmpUnchecked = it->unchecked;
  if ((info->fMask & (MIIM_TYPE | MIIM_FTYPE)) != 0) info->fType = it->flags & MF_SEPARATOR;
  if ((info->fMask & MIIM_DATA) != 0) info->dwItemData = it->data;
  if ((info->fMask & (MIIM_TYPE | MIIM_STRING)) != 0) {
    const auto length = static_cast<UINT>(it->text.GetLength());
    // cch is the buffer size going in and the full text length coming out. For "Paste" with cch 4,
    // the buffer gets "Pas" and cch becomes 5. The test for 0 keeps cch - 1 from wrapping round.
    if (info->dwTypeData != nullptr && info->cch > 0) {
      UINT n = std::min(length, info->cch - 1);
      memcpy(info->dwTypeData, it->text.GetString(), n);
      info->dwTypeData[n] = '\0';
    }
    info->cch = length;
  }
  return TRUE;
}

BOOL InsertMenuItemA(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFOA* info) {
  if (menu == nullptr || info == nullptr) return FALSE;
  CMenu& m = *CMenu::FromHandle(menu);
  // A position past the end appends: 99 in a menu of three items becomes 3. A command that is not
  // found fails instead.
  int at = byPosition != FALSE ? static_cast<int>(std::min<size_t>(item, m.Items().size())) : MenuPosition(m, item, FALSE);
  if (at < 0) return FALSE;
  CMenu::Item it{0, 0, CString()};
  if ((info->fMask & (MIIM_TYPE | MIIM_FTYPE)) != 0) it.flags |= info->fType & MF_SEPARATOR;
  if ((info->fMask & MIIM_STATE) != 0) it.flags |= info->fState & (MF_GRAYED | MF_DISABLED | MF_CHECKED);
  if ((info->fMask & MIIM_ID) != 0) it.id = info->wID;
  // Comes after the id, since for a popup the submenu handle replaces it.
  if ((info->fMask & MIIM_SUBMENU) != 0 && info->hSubMenu != nullptr) {
    it.flags |= MF_POPUP;
    it.id = reinterpret_cast<UINT_PTR>(info->hSubMenu);
  }
  if ((info->fMask & MIIM_CHECKMARKS) != 0) it.checked = info->hbmpChecked, it.unchecked = info->hbmpUnchecked;
  if ((info->fMask & MIIM_DATA) != 0) it.data = info->dwItemData;
  if ((info->fMask & (MIIM_TYPE | MIIM_STRING)) != 0 && (it.flags & MF_SEPARATOR) == 0 && info->dwTypeData != nullptr)
    it.text = info->dwTypeData;
  if ((it.flags & MF_SEPARATOR) != 0) it.id = 0;
  return m.InsertItem(at, it);
}

BOOL EnableMenuItem(HMENU menu, UINT id, UINT flags) {
  return menu != nullptr ? static_cast<BOOL>(CMenu::FromHandle(menu)->EnableMenuItem(id, flags)) : -1;
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT* rect) {
  if (menu == nullptr) return FALSE;
  return CMenu::FromHandle(menu)->TrackPopupMenu(flags, x, y, CWnd::FromHandle(owner), rect);
}

BOOL IsWindowEnabled(HWND hwnd) {
  CWnd* w = CWnd::FromHandle(hwnd);
  return w != nullptr && w->IsWindowEnabled();
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC timerProc) {
  // A timer without a window gets its id from the returned value, not from id; KillTimer needs
  // that value together with a null handle.
  if (hwnd == nullptr) return AfxSetThreadTimer(elapse, timerProc);
  CWnd* w = CWnd::FromHandle(hwnd);
  return w != nullptr ? w->SetTimer(id, elapse) : 0;
}

BOOL AnimateWindow(HWND hwnd, DWORD time, DWORD flags) {
  CWnd* w = CWnd::FromHandle(hwnd);
  if (w == nullptr) return FALSE;
  // Only a top-level window with AW_BLEND fades; in the other cases peer is null and the window
  // shows or hides at once.
  CWndPeerA* peer = (flags & AW_BLEND) != 0 && (w->GetStyle() & WS_CHILD) == 0 ? AfxWndAccess::Peer(w) : nullptr;
  // Held to 10 seconds before the cast, as a very large DWORD would turn negative.
  int ms = static_cast<int>(std::min<DWORD>(time, 10000));
  if ((flags & AW_HIDE) != 0) {
    if (peer != nullptr) peer->Blend(100, 0, ms);
    w->ShowWindow(SW_HIDE);
    // Goes back to full opacity once hidden, or the next plain ShowWindow would bring up an
    // invisible window.
    if (peer != nullptr) peer->Blend(100, 100, 0);
    return TRUE;
  }
  // Made transparent before it is shown, so it does not flash at full strength ahead of the fade.
  if (peer != nullptr) peer->Blend(0, 0, 0);
  w->ShowWindow((flags & AW_ACTIVATE) != 0 ? SW_SHOW : SW_SHOWNA);
  if (peer != nullptr) peer->Blend(0, 100, ms);
  return TRUE;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  if (hwnd == nullptr) return AfxKillThreadTimer(id);
  CWnd* w = CWnd::FromHandle(hwnd);
  return w != nullptr && w->KillTimer(id);
}
