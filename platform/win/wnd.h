// CWnd and its message maps, the GUI thread's loop, frames and the services
// a window needs from its back end. A window keeps its own state (rectangle,
// style, text, children) so every behaviour runs without a display; when the
// Qt back end is started (qtwin.h) each window also gets a QWidget peer that
// mirrors that state and turns user input into messages.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/afx/afx.h"
#include "platform/win/dc.h"
#include "platform/win/winmsg.h"

class CWnd;
class CCmdUI;

// One entry of a message map. pfn calls the handler on self and reports
// whether it handled the message (the _EX reflections may decline).
struct AFX_MSGMAP_ENTRY {
  UINT nMessage;
  UINT nCode;
  UINT nID;
  UINT nLastID;
  BOOL (*pfn)(CWnd* self, WPARAM wParam, LPARAM lParam, LRESULT* result);
};

struct AFX_MSGMAP {
  const AFX_MSGMAP* (*pfnGetBaseMap)();
  const AFX_MSGMAP_ENTRY* lpEntries;
};

// The code of the update-command-UI pass through OnCmdMsg.
constexpr UINT CN_UPDATE_COMMAND_UI = 0xFFFFFFFFu;
constexpr UINT CN_COMMAND = 0;

#define DECLARE_MESSAGE_MAP()                  \
 protected:                                    \
  static const AFX_MSGMAP* GetThisMessageMap(); \
  const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                          \
  const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); }   \
  const AFX_MSGMAP* theClass::GetThisMessageMap() {                                    \
    using ThisClass = theClass;                                                         \
    using TheBaseClass = baseClass;                                                     \
    static const AFX_MSGMAP_ENTRY entries[] = {
#define END_MESSAGE_MAP()                                                 \
  {0, 0, 0, 0, nullptr}};                                                 \
  static const AFX_MSGMAP map = {&TheBaseClass::GetThisMessageMap, entries}; \
  return &map;                                                            \
  }

#define AFX_SELF static_cast<ThisClass*>(self)
#define AFX_ENTRY(msg, code, id, last, body) \
  {msg, code, id, last, [](CWnd* self, WPARAM wParam, LPARAM lParam, LRESULT* result) -> BOOL { body }},
#define AFX_UNUSED_ARGS (void)wParam, (void)lParam, (void)result

#define ON_MESSAGE(msg, fn) AFX_ENTRY(msg, 0, 0, 0, *result = AFX_SELF->fn(wParam, lParam); return TRUE;)
#define ON_WM_CREATE() \
  AFX_ENTRY(WM_CREATE, 0, 0, 0, (void)wParam; *result = AFX_SELF->OnCreate(reinterpret_cast<CREATESTRUCT*>(lParam)); return TRUE;)
#define ON_WM_DESTROY() AFX_ENTRY(WM_DESTROY, 0, 0, 0, AFX_UNUSED_ARGS; AFX_SELF->OnDestroy(); return TRUE;)
#define ON_WM_CLOSE() AFX_ENTRY(WM_CLOSE, 0, 0, 0, AFX_UNUSED_ARGS; AFX_SELF->OnClose(); return TRUE;)
#define ON_WM_PAINT() AFX_ENTRY(WM_PAINT, 0, 0, 0, AFX_UNUSED_ARGS; AFX_SELF->OnPaint(); return TRUE;)
#define ON_WM_SIZE()                                                                           \
  AFX_ENTRY(WM_SIZE, 0, 0, 0, (void)result;                                                    \
            AFX_SELF->OnSize(static_cast<UINT>(wParam), LOWORD(static_cast<uintptr_t>(lParam)), \
                             HIWORD(static_cast<uintptr_t>(lParam))); return TRUE;)
#define ON_WM_ERASEBKGND() \
  AFX_ENTRY(WM_ERASEBKGND, 0, 0, 0, (void)lParam; *result = AFX_SELF->OnEraseBkgnd(reinterpret_cast<CDC*>(wParam)); return TRUE;)
#define ON_WM_NCHITTEST()                                                                              \
  AFX_ENTRY(WM_NCHITTEST, 0, 0, 0, (void)wParam;                                                       \
            *result = AFX_SELF->OnNcHitTest(CPoint(static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam))), \
                                                   static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lParam))))); return TRUE;)
#define ON_WM_CHAR()                                                                               \
  AFX_ENTRY(WM_CHAR, 0, 0, 0, (void)result;                                                        \
            AFX_SELF->OnChar(static_cast<UINT>(wParam), LOWORD(static_cast<uintptr_t>(lParam)),     \
                             HIWORD(static_cast<uintptr_t>(lParam))); return TRUE;)
#define ON_WM_GETMINMAXINFO() \
  AFX_ENTRY(WM_GETMINMAXINFO, 0, 0, 0, (void)wParam; (void)result; AFX_SELF->OnGetMinMaxInfo(reinterpret_cast<MINMAXINFO*>(lParam)); return TRUE;)
#define ON_WM_HELPINFO() \
  AFX_ENTRY(WM_HELP, 0, 0, 0, (void)wParam; *result = AFX_SELF->OnHelpInfo(reinterpret_cast<HELPINFO*>(lParam)); return TRUE;)
#define ON_WM_CONTEXTMENU()                                                                  \
  AFX_ENTRY(WM_CONTEXTMENU, 0, 0, 0, (void)result;                                           \
            AFX_SELF->OnContextMenu(CWnd::FromHandle(reinterpret_cast<HWND>(wParam)),        \
                                    CPoint(LOWORD(static_cast<uintptr_t>(lParam)), HIWORD(static_cast<uintptr_t>(lParam)))); return TRUE;)
#define ON_WM_TIMER() AFX_ENTRY(WM_TIMER, 0, 0, 0, (void)lParam; (void)result; AFX_SELF->OnTimer(static_cast<UINT_PTR>(wParam)); return TRUE;)
#define ON_WM_SETFOCUS() \
  AFX_ENTRY(WM_SETFOCUS, 0, 0, 0, (void)lParam; (void)result; AFX_SELF->OnSetFocus(CWnd::FromHandle(reinterpret_cast<HWND>(wParam))); return TRUE;)
#define ON_WM_KILLFOCUS() \
  AFX_ENTRY(WM_KILLFOCUS, 0, 0, 0, (void)lParam; (void)result; AFX_SELF->OnKillFocus(CWnd::FromHandle(reinterpret_cast<HWND>(wParam))); return TRUE;)
#define ON_WM_ACTIVATE()                                                                          \
  AFX_ENTRY(WM_ACTIVATE, 0, 0, 0, (void)result;                                                   \
            AFX_SELF->OnActivate(LOWORD(wParam), CWnd::FromHandle(reinterpret_cast<HWND>(lParam)), \
                                 HIWORD(wParam) != 0); return TRUE;)
#define ON_WM_GETDLGCODE() AFX_ENTRY(WM_GETDLGCODE, 0, 0, 0, (void)wParam; (void)lParam; *result = static_cast<LRESULT>(AFX_SELF->OnGetDlgCode()); return TRUE;)
#define AFX_SCROLL_ENTRY(msg, fn)                                                                          \
  AFX_ENTRY(msg, 0, 0, 0, (void)result;                                                                    \
            AFX_SELF->fn(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<CScrollBar*>(CWnd::FromHandle(reinterpret_cast<HWND>(lParam)))); return TRUE;)
#define ON_WM_VSCROLL() AFX_SCROLL_ENTRY(WM_VSCROLL, OnVScroll)
#define ON_WM_HSCROLL() AFX_SCROLL_ENTRY(WM_HSCROLL, OnHScroll)
#define AFX_MOUSE_ENTRY(msg, fn)                                                                            \
  AFX_ENTRY(msg, 0, 0, 0, (void)result;                                                                     \
            AFX_SELF->fn(static_cast<UINT>(wParam), CPoint(static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam))), \
                                                           static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lParam))))); return TRUE;)
#define ON_WM_LBUTTONDOWN() AFX_MOUSE_ENTRY(WM_LBUTTONDOWN, OnLButtonDown)
#define ON_WM_LBUTTONUP() AFX_MOUSE_ENTRY(WM_LBUTTONUP, OnLButtonUp)
#define ON_WM_MOUSEMOVE() AFX_MOUSE_ENTRY(WM_MOUSEMOVE, OnMouseMove)
#define ON_WM_LBUTTONDBLCLK() AFX_MOUSE_ENTRY(WM_LBUTTONDBLCLK, OnLButtonDblClk)
#define ON_WM_RBUTTONDOWN() AFX_MOUSE_ENTRY(WM_RBUTTONDOWN, OnRButtonDown)
#define ON_WM_RBUTTONUP() AFX_MOUSE_ENTRY(WM_RBUTTONUP, OnRButtonUp)
#define ON_WM_RBUTTONDBLCLK() AFX_MOUSE_ENTRY(WM_RBUTTONDBLCLK, OnRButtonDblClk)
#define ON_WM_KEYDOWN()                                                                             \
  AFX_ENTRY(WM_KEYDOWN, 0, 0, 0, (void)result;                                                      \
            AFX_SELF->OnKeyDown(static_cast<UINT>(wParam), LOWORD(static_cast<uintptr_t>(lParam)),   \
                                HIWORD(static_cast<uintptr_t>(lParam))); return TRUE;)
#define ON_WM_KEYUP()                                                                             \
  AFX_ENTRY(WM_KEYUP, 0, 0, 0, (void)result;                                                      \
            AFX_SELF->OnKeyUp(static_cast<UINT>(wParam), LOWORD(static_cast<uintptr_t>(lParam)),   \
                              HIWORD(static_cast<uintptr_t>(lParam))); return TRUE;)
#define ON_COMMAND_RANGE(id, last, fn) \
  AFX_ENTRY(WM_COMMAND, CN_COMMAND, id, last, (void)lParam; (void)result; AFX_SELF->fn(static_cast<UINT>(wParam)); return TRUE;)
#define ON_UPDATE_COMMAND_UI_RANGE(id, last, fn) \
  AFX_ENTRY(WM_COMMAND, CN_UPDATE_COMMAND_UI, id, last, (void)wParam; (void)result; AFX_SELF->fn(reinterpret_cast<CCmdUI*>(lParam)); return TRUE;)
#define ON_EN_CHANGE(id, fn) AFX_ENTRY(WM_COMMAND, EN_CHANGE, id, id, AFX_UNUSED_ARGS; AFX_SELF->fn(); return TRUE;)
#define ON_EN_KILLFOCUS(id, fn) AFX_ENTRY(WM_COMMAND, EN_KILLFOCUS, id, id, AFX_UNUSED_ARGS; AFX_SELF->fn(); return TRUE;)
#define ON_EN_SETFOCUS(id, fn) AFX_ENTRY(WM_COMMAND, EN_SETFOCUS, id, id, AFX_UNUSED_ARGS; AFX_SELF->fn(); return TRUE;)
#define ON_EN_UPDATE(id, fn) AFX_ENTRY(WM_COMMAND, EN_UPDATE, id, id, AFX_UNUSED_ARGS; AFX_SELF->fn(); return TRUE;)
#define ON_COMMAND(id, fn) AFX_ENTRY(WM_COMMAND, CN_COMMAND, id, id, AFX_UNUSED_ARGS; AFX_SELF->fn(); return TRUE;)
#define ON_BN_CLICKED(id, fn) AFX_ENTRY(WM_COMMAND, BN_CLICKED, id, id, AFX_UNUSED_ARGS; AFX_SELF->fn(); return TRUE;)
#define ON_CBN_SELCHANGE(id, fn) AFX_ENTRY(WM_COMMAND, CBN_SELCHANGE, id, id, AFX_UNUSED_ARGS; AFX_SELF->fn(); return TRUE;)
#define ON_UPDATE_COMMAND_UI(id, fn) \
  AFX_ENTRY(WM_COMMAND, CN_UPDATE_COMMAND_UI, id, id, (void)wParam; (void)result; AFX_SELF->fn(reinterpret_cast<CCmdUI*>(lParam)); return TRUE;)
#define ON_NOTIFY(code, id, fn) \
  AFX_ENTRY(WM_NOTIFY, code, id, id, (void)wParam; AFX_SELF->fn(reinterpret_cast<NMHDR*>(lParam), result); return TRUE;)
// A control's own WM_COMMAND notification, reflected back to it; the
// parent's entry does not see it.
#define ON_CONTROL_REFLECT(code, fn) \
  AFX_ENTRY(WM_REFLECT_BASE + WM_COMMAND, code, 0, 0, AFX_UNUSED_ARGS; AFX_SELF->fn(); return TRUE;)
// The same, the handler's answer deciding: FALSE lets the parent see it too.
#define ON_CONTROL_REFLECT_EX(code, fn) \
  AFX_ENTRY(WM_REFLECT_BASE + WM_COMMAND, code, 0, 0, AFX_UNUSED_ARGS; return AFX_SELF->fn();)
// A control's colour request (WM_CTLCOLOREDIT to its parent) answered by the
// control itself when the parent's map has no entry for it:
// CBrush* CtlColor(CDC* dc, UINT kind).
#define ON_WM_CTLCOLOR_REFLECT()                                                                     \
  AFX_ENTRY(WM_REFLECT_BASE + WM_CTLCOLOR, 0, 0, 0,                                                    \
            *result = reinterpret_cast<LRESULT>(AFX_SELF->CtlColor(reinterpret_cast<CDC*>(wParam),    \
                                                                   static_cast<UINT>(lParam))); return TRUE;)
#define ON_NOTIFY_REFLECT(code, fn) \
  AFX_ENTRY(WM_REFLECT_BASE + WM_NOTIFY, code, 0, 0, (void)wParam; AFX_SELF->fn(reinterpret_cast<NMHDR*>(lParam), result); return TRUE;)
#define ON_NOTIFY_REFLECT_EX(code, fn) \
  AFX_ENTRY(WM_REFLECT_BASE + WM_NOTIFY, code, 0, 0, (void)wParam; return AFX_SELF->fn(reinterpret_cast<NMHDR*>(lParam), result);)

// What the back end mirrors of a window.
class CWndPeerA {
 public:
  enum { geometry = 1, text = 2, visibility = 4, style = 8, paint = 16, focus = 32, capture = 64 };
  virtual ~CWndPeerA() = default;
  virtual void Update(UINT what) = 0;
  // Moves what is painted (and the children) by dx, dy.
  virtual void Scroll(int, int) { Update(paint); }
  // Repaints a part of the window (client coordinates).
  virtual void UpdateRect(const CRect&) { Update(paint); }
  // A DC over what the window shows now (its back buffer), for drawing
  // outside a paint (GetDC); null when the peer keeps none. EndSurface
  // shows what was drawn and frees the DC.
  virtual CDC* BeginSurface() { return nullptr; }
  virtual void EndSurface(CDC*) {}
  // The non-client strips (AfxWindowWords::ncInsets) were drawn or moved:
  // show them anew from the window's non-client surface.
  virtual void UpdateNonClient() {}
  // A top-level window's opacity goes from one percentage to the other over
  // ms milliseconds (0: at once), the loop served meanwhile without input.
  virtual void Blend(int, int, int) {}
};

class CWndBackendA {
 public:
  virtual std::unique_ptr<CWndPeerA> MakePeer(CWnd& wnd) = 0;
  // The extent of a text in the windows' font.
  virtual CSize TextExtent(const CString& text) = 0;
  // Draws a text into a device bitmap (what a memory DC holds), as the
  // back end's DC would draw it; false when it has no glyphs.
  virtual bool DrawTextInto(AfxBitmapData&, const CString&, const CRect&, UINT, COLORREF, CFont*) { return false; }

 protected:
  ~CWndBackendA() = default;
};

// The GUI thread's loop. Headless it is a queue the GUI thread pumps
// (AfxPumpMessages, modal loops); the Qt back end replaces it by Qt's loop.
class CGuiLoopA {
 public:
  virtual void Post(std::function<void()> task) = 0;
  // Runs the GUI thread's work until done() holds.
  virtual void RunUntil(const std::function<bool()>& done) = 0;

 protected:
  ~CGuiLoopA() = default;
};

// The thread that called AfxWinInit (else the first to create a window).
void AfxWinInit();
bool AfxIsGuiThread();
// Runs a task on the GUI thread and waits for it; a direct call there.
void AfxCallOnGuiThread(const std::function<void()>& task);
// Waits until finished() holds, running meanwhile on the GUI thread only the
// messages other threads send it (no posted ones, no timers): the way to
// wait there for a worker that may send to a window. Any thread may call it
// (off the GUI thread it only waits).
void AfxWaitServing(const std::function<bool()>& finished);
// Runs the queued work of the headless loop; returns how many tasks ran.
int AfxPumpMessages();
// True when nothing waits for the GUI thread in the layer's queue: no posted
// message (thread messages too) and no message another thread is sending.
// Under Qt, input Qt holds and has not delivered yet is not seen.
bool AfxIsQueueIdle();
CGuiLoopA* AfxSetGuiLoop(CGuiLoopA* loop);
// The GUI thread's input filter (a pop-up's own modal loop); returns the
// previous one.
class CWnd;
using AfxInputFilter = std::function<bool(CWnd* target, UINT message, WPARAM wParam, LPARAM lParam)>;
AfxInputFilter AfxSetInputFilter(AfxInputFilter filter);
CGuiLoopA* AfxGetGuiLoop();
// True while a back end's loop serves the GUI thread (Qt started): work
// of other threads can then be run there without the GUI thread asking.
bool AfxIsGuiLoopInstalled();
CWndBackendA* AfxSetWndBackend(CWndBackendA* backend);

// Screen and metrics: 1024 x 768 headless, the primary screen with Qt.
struct AfxScreenMetrics {
  CRect desktop{0, 0, 1024, 768};
  CRect workArea{0, 0, 0, 0};  // empty: the whole desktop
  int caption = 20;
  int frame = 4;
  int scroll = 16;
  CSize dialogBase{6, 13};  // pixels of 4 horizontal and 8 vertical dialog units
  // The display is another machine's (SM_REMOTESESSION): under Qt an X
  // display named with a host ("host:10.0", as ssh forwards it).
  bool remoteSession = false;
};
AfxScreenMetrics AfxGetScreenMetrics();
// A program started by another that waits for its first window (bootsplash
// watching the program it started) finds in this variable the number of a
// socket it inherited: when a window of this process first becomes active,
// one byte goes there and the socket is closed. AfxQtStart takes the
// variable out of the environment (children do not inherit it) and keeps the
// socket only when the number is one (close-on-exec from then on).
constexpr char AFX_STARTER_VARIABLE[] = "CORVANE_ACTIVE_FD";
void AfxTakeStarterSocket();
void AfxSetScreenMetrics(const AfxScreenMetrics& metrics);
int GetSystemMetrics(int index);
// The extent of one line of text in the windows' font: 6 x 13 pixels a
// character headless, the application font's metrics with Qt.
CSize AfxGetTextExtent(const CString& text);

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// What WM_DRAWITEM carries to an owner-drawn control's parent; a parent
// that does not answer it hands it to the control (DrawItem). hDC is the
// DC of the paint in progress.
struct DRAWITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  UINT itemID;
  UINT itemAction;
  UINT itemState;
  HWND hwndItem;
  CDC* hDC;
  CRect rcItem;
  DWORD_PTR itemData;
};
using LPDRAWITEMSTRUCT = DRAWITEMSTRUCT*;

class CFont {
 public:
  CFont() = default;
  explicit CFont(CString face, int pointSize) { CreatePointFont(pointSize * 10, face); }
  bool CreatePointFont(int tenthsOfPoint, const char* face);
  // Takes the description; a height of 0 means the default size (8 points).
  bool CreateFontIndirect(const LOGFONT* logFont);
  // Copies the description; 0 for a font never created.
  int GetLogFont(LOGFONT* logFont) const;
  // A font without a handle is one never created.
  void* GetSafeHandle() const { return m_created ? const_cast<CFont*>(this) : nullptr; }
  CString Face() const { return CString(m_logFont.lfFaceName); }
  int PointSize() const { return m_points; }
  BOOL DeleteObject() {
    m_created = false;
    return TRUE;
  }

 private:
  LOGFONT m_logFont{};
  int m_points = 0;
  bool m_created = false;
};

// A stock font (DEFAULT_GUI_FONT, ANSI_VAR_FONT); null for any other number.
CFont* AfxGetStockFont(int object);

// A polygon region (the size grip's triangle).
class CRgn {
 public:
  bool CreatePolygonRgn(const CPoint* points, int count, int) {
    m_points.assign(points, points + count);
    return count >= 3;
  }
  void DeleteObject() { m_points.clear(); }
  void* GetSafeHandle() const { return m_points.empty() ? nullptr : const_cast<CRgn*>(this); }
  bool PtInRegion(CPoint p) const;
  const std::vector<CPoint>& Points() const { return m_points; }

 private:
  std::vector<CPoint> m_points;
};

class CScrollBar;

// The state of one of a window's own scroll bars (WS_HSCROLL, WS_VSCROLL).
struct AfxScrollBarState {
  int nMin = 0;
  int nMax = 100;
  UINT nPage = 0;
  int nPos = 0;
  int nTrackPos = 0;
  bool enabled = true;
  bool pressed = false;   // the left button went down on the bar
  bool tracking = false;  // the thumb is being dragged
  int grab = 0;           // where on the thumb it was taken
};

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

// What procedure-style code (win32.h) hangs on a window: the class's
// window-extra bytes, properties, the user words, the class's background,
// cursor and style, and the pixels window DCs draw into without a display.
struct AfxWindowWords {
  std::vector<BYTE> extra;
  std::vector<std::pair<std::string, void*>> props;
  LONG_PTR userData = 0;
  LONG_PTR dlgMsgResult = 0, dlgProc = 0, dlgUser = 0;
  void* background = nullptr;  // a CBrush*, or a COLOR_* index + 1
  HCURSOR cursor = nullptr;
  UINT classStyle = 0;
  CRect paintRect;  // the update area the paint in progress covers
  std::unique_ptr<CBitmap> surface;
  // What a procedure's WM_NCCALCSIZE answer takes from the window beyond
  // the standard frame (left, top, right, bottom strips; none by default);
  // the strips are painted through WM_NCPAINT on the window-sized surface.
  CRect ncInsets;
  bool ncStale = false;  // WM_NCPAINT owed before the next paint
  std::unique_ptr<CBitmap> ncSurface;
};

class CWnd : public CCmdTarget {
  DECLARE_DYNAMIC(CWnd)
 public:
  CWnd();
  ~CWnd() override;
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  static CWnd* FromHandle(HWND hwnd);
  // True for a handle of a live window; any thread may ask.
  static bool IsWindow(HWND hwnd);
  HWND GetSafeHwnd() const { return m_hWnd; }

  virtual BOOL CreateEx(DWORD exStyle, const char* className, const char* name, DWORD style, const CRect& rect,
                        CWnd* parent, UINT id, LPVOID param = nullptr);
  virtual BOOL Create(const char* className, const char* name, DWORD style, const CRect& rect, CWnd* parent,
                      UINT id);
  virtual BOOL DestroyWindow();
  // Makes this object the window of the parent's child with that number.
  BOOL SubclassDlgItem(UINT id, CWnd* parent);
  // The same for a child window given by its handle: the old object's
  // window ends (without its children) and this object's takes its place,
  // rectangle, styles, text, number and place among the siblings.
  BOOL SubclassWindow(HWND hwnd);

  // Messages: a direct call on the GUI thread, else a blocking call run
  // there; a window gone by then answers 0. PostMessage queues in order.
  // Both go through the window's current procedure (GWL_WNDPROC), by
  // default AfxWndProc, which calls WindowProc.
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // The default handling of the message being handled.
  LRESULT Default();
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);
  virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  virtual BOOL OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo);
  virtual BOOL PreTranslateMessage(MSG* msg);
  // Keyboard and mouse input from the back end (or a test): offered to
  // PreTranslateMessage from the target up to its top-level window, then sent.
  // An installed input filter sees each message first (a pointer message
  // already turned to the capturing window); true consumes it.
  static void AfxDispatchInput(CWnd* target, UINT message, WPARAM wParam, LPARAM lParam);
  // Update-command-UI of every child control with a number, against target.
  void UpdateDialogControls(CCmdTarget* target, BOOL disableIfNoHandler);

  int GetDlgCtrlID() const { return static_cast<int>(m_nID); }
  CWnd* GetDlgItem(int id) const;
  CWnd* GetParent() const { return m_pParent; }
  // The owner set (a live window), else the parent.
  CWnd* GetOwner() const;
  void SetOwner(CWnd* owner) { m_hWndOwner = owner != nullptr ? owner->m_hWnd : nullptr; }
  // The active window: the top-level window last shown with activation
  // (SW_SHOW, SW_SHOWNORMAL), set active, holding the focus or activated by
  // the window system; null when none or gone. A change tells the window
  // that loses it WM_ACTIVATE (WA_INACTIVE, the new one), then the one that
  // gains it (WA_ACTIVE, the old one); hiding the active window leaves none
  // active, and a window being destroyed is told nothing.
  static CWnd* GetActiveWindow();
  CWnd* SetActiveWindow();
  // A window object standing for the screen: its rectangle is the desktop's.
  static CWnd* GetDesktopWindow();
  // SetWindowPos's insert-after for topmost (WS_EX_TOPMOST) and back.
  static const CWnd wndTopMost;
  static const CWnd wndNoTopMost;
  // GW_CHILD: the first child; null for none or another command.
  CWnd* GetWindow(UINT command) const;
  CWnd* GetTopLevelParent();
  const std::vector<CWnd*>& GetChildren() const { return m_children; }

  void SetWindowText(const char* text);
  CString GetWindowText() const { return m_text; }
  void GetWindowText(CString& text) const { text = m_text; }
  int GetWindowTextLength() const { return m_text.GetLength(); }
  void GetWindowRect(CRect* rect) const;
  void GetClientRect(CRect* rect) const;
  // The client area with its scroll bars.
  void GetInnerRect(CRect* rect) const;
  void ScreenToClient(CRect* rect) const;
  void ClientToScreen(CRect* rect) const;
  void MoveWindow(const CRect& rect, BOOL repaint = TRUE);
  void MoveWindow(int x, int y, int cx, int cy, BOOL repaint = TRUE);
  BOOL SetWindowPos(const CWnd* after, int x, int y, int cx, int cy, UINT flags);
  BOOL ShowWindow(int command);
  BOOL IsWindowVisible() const;
  BOOL EnableWindow(BOOL enable = TRUE);
  BOOL IsWindowEnabled() const { return (m_style & WS_DISABLED) == 0; }
  DWORD GetStyle() const { return m_style; }
  DWORD GetExStyle() const { return m_exStyle; }
  BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0);
  BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT flags = 0);
  void SetFont(CFont* font, BOOL redraw = TRUE);
  CFont* GetFont() const { return m_pFont; }
  HICON SetIcon(HICON icon, BOOL big);
  HICON GetIcon(BOOL big) const { return big ? m_hIconBig : m_hIconSmall; }
  int SetWindowRgn(const CRgn* region, BOOL redraw);
  const CRgn& GetWindowRgn() const { return m_region; }
  void Invalidate(BOOL erase = TRUE);
  // Adds a client rectangle (null: the client area) to the update area, the
  // bounds of what the next paint must cover; a paint empties it. While
  // WM_SETREDRAW holds repaints the area grows and is painted on resuming.
  void InvalidateRect(const CRect* rect, BOOL erase = TRUE);
  // Empties the update area (null, or a rectangle covering it).
  void ValidateRect(const CRect* rect);
  // The update area; FALSE when it is empty.
  BOOL GetUpdateRect(CRect* rect, BOOL erase = FALSE) const;
  void UpdateWindow() {}
  // Every flag asks the peer for a repaint (the layer keeps no update region).
  BOOL RedrawWindow(const CRect* = nullptr, CRgn* = nullptr, UINT = 0) {
    Invalidate();
    return TRUE;
  }
  // Size of the frame around the client area (caption, borders, and the
  // strips a procedure's WM_NCCALCSIZE took).
  CSize GetFrameExtra() const;
  // The same per side: from the window's edges to the client area with its
  // scroll bars.
  CRect GetFrameInsets() const;
  // Dialog units to pixels with the layer's base units.
  void MapDialogRect(CRect* rect) const;

  // Paints the window (and its children) into dc: what a WM_PAINT draws.
  void PaintTo(CDC& dc);
  // A tracker (a sizing line): inverts the rectangle over what the window
  // paints, the same rectangle again erases it. An overlay the paint adds
  // last, so it survives repaints until erased.
  void InvertTracker(const CRect& rect);
  const std::vector<CRect>& GetTrackers() const { return m_trackers; }
  // The device context of the paint in progress; outside a paint a context
  // that draws nothing.
  CDC& GetPaintDC();

  int MessageBox(const char* text, const char* caption = nullptr, UINT type = MB_OK);
  LRESULT SendMessageToDescendants(UINT message, WPARAM wParam, LPARAM lParam);

  // Keyboard focus: one window of the GUI thread holds it. The window that
  // loses it gets WM_KILLFOCUS with the new one, the new one WM_SETFOCUS
  // with the old one. Returns the window that had it.
  CWnd* SetFocus();
  static CWnd* GetFocus();
  // The next (or previous) visible, enabled child with WS_TABSTOP after
  // control, in the children's order, wrapping round; control when none.
  CWnd* GetNextDlgTabItem(CWnd* control, BOOL previous = FALSE) const;
  // Moves the focus to the next (previous) tab stop of this dialog.
  void NextDlgCtrl();
  void PrevDlgCtrl();

  // Timers: WM_TIMER every elapse milliseconds of the layer's clock (at
  // least 10), until KillTimer or the window's end. Setting a number again
  // restarts it.
  UINT_PTR SetTimer(UINT_PTR id, UINT elapse, void* timerProc = nullptr);
  BOOL KillTimer(UINT_PTR id);

  // Mouse capture: pointer messages go to the capturing window wherever
  // the pointer is, in its client coordinates.
  CWnd* SetCapture();
  static CWnd* GetCapture();
  // The deepest visible window under a screen point; of top-level windows
  // the topmost ones first, then the one shown last.
  static CWnd* WindowFromPoint(CPoint point);
  void ClientToScreen(CPoint* point) const;
  void ScreenToClient(CPoint* point) const;
  // Pointer cursor while a long operation runs (counted).
  void BeginWaitCursor();
  void EndWaitCursor();

  // The window's own scroll bars. A shown bar takes its strip of the
  // client area (right or bottom); its state is kept while hidden.
  void ShowScrollBar(UINT bar, BOOL show = TRUE);
  void EnableScrollBarCtrl(int bar, BOOL enable = TRUE);
  BOOL EnableScrollBar(int bar, UINT arrows = ESB_ENABLE_BOTH);
  BOOL SetScrollInfo(int bar, LPSCROLLINFO info, BOOL redraw = TRUE);
  BOOL GetScrollInfo(int bar, LPSCROLLINFO info, UINT mask = SIF_ALL) const;
  int SetScrollPos(int bar, int pos, BOOL redraw = TRUE);
  int GetScrollPos(int bar) const;
  void SetScrollRange(int bar, int minPos, int maxPos, BOOL redraw = TRUE);
  void GetScrollRange(int bar, int* minPos, int* maxPos) const;
  BOOL IsScrollBarShown(int bar) const;
  // Moves the painted content and the children by dx, dy.
  void ScrollWindow(int dx, int dy, const CRect* rect = nullptr, const CRect* clip = nullptr);
  // The bar's rectangle in client coordinates (right of or below the
  // client rectangle); empty when hidden.
  CRect GetScrollBarRect(int bar) const;
  // A press, move or release of the left button at a client point: when on
  // one of the window's bars, sends the WM_HSCROLL/WM_VSCROLL codes of its
  // arrows, page areas and thumb and answers true.
  bool ScrollBarInput(UINT message, CPoint point);

  HWND m_hWnd = nullptr;
  AfxWindowWords& ApiWords() { return m_words; }

 protected:
  static const AFX_MSGMAP* GetThisMessageMap();
  virtual const AFX_MSGMAP* GetMessageMap() const;
  // The window's own look, drawn by the default WM_PAINT handling.
  virtual void Draw(CDC& dc);
  virtual void PostNcDestroy() {}
  virtual void PreSubclassWindow() {}
  // False for controls that scroll their view themselves: WS_HSCROLL and
  // WS_VSCROLL then give them no layer scroll bars.
  virtual bool HasWindowScrollBars() const { return true; }
  void DrawScrollBars(CDC& dc);
  CWndPeerA* Peer() const { return m_peer.get(); }
  void NotifyPeer(UINT what) const;
  // A control made from a dialog template; the parent owns it.
  void AdoptChild(std::unique_ptr<CWnd> child);
  // Sends a WM_NOTIFY record to the parent.
  LRESULT NotifyParent(NMHDR& header);

  CWnd* m_pParent = nullptr;
  std::vector<CWnd*> m_children;
  std::vector<std::unique_ptr<CWnd>> m_owned;
  CRect m_rect;  // screen for top-level windows, the parent's client for children
  DWORD m_style = 0;
  DWORD m_exStyle = 0;
  CString m_text;
  CString m_className;  // as given to CreateEx
  UINT m_nID = 0;
  CFont* m_pFont = nullptr;
  HICON m_hIconBig = nullptr, m_hIconSmall = nullptr;
  CRgn m_region;
  AfxScrollBarState m_bars[2];
  // A window of the layer only: the back end gives it no peer.
  bool m_bNoPeer = false;
  // WM_SETREDRAW FALSE: repaints are held, one is owed when asked meanwhile.
  bool m_bRedrawOff = false;
  bool m_bPaintPending = false;
  CRect m_updateRect;
  bool m_bUpdateAll = false;

 private:
  friend LONG_PTR SetWindowLongPtr(HWND, int, LONG_PTR);
  friend LONG_PTR GetWindowLongPtr(HWND, int);
  friend struct AfxWndAccess;
  LRESULT Deliver(UINT message, WPARAM wParam, LPARAM lParam);
  WNDPROC m_pfnWndProc = nullptr;  // null: AfxWndProc
  HWND m_hWndOwner = nullptr;
  uint64_t m_zOrder = 0;  // top-level windows: when last shown
  void DestroyInternal(bool callPostNcDestroy);
  void Detach();
  void AfterGeometryChange(bool sized);
  std::unique_ptr<CWndPeerA> m_peer;
  std::vector<CRect> m_trackers;
  AfxWindowWords m_words;
  // Ends a creation refused by WM_NCCREATE: only WM_NCDESTROY is sent.
  void AbortCreate();
  // Sends WM_NCCALCSIZE for a proposed rectangle (the parent's client
  // coordinates) and keeps what the answer takes beyond the standard frame;
  // true when that changed.
  bool CalcNonClient(const CRect& proposed);
  friend class CWndQtPeer;
  friend int GetClassName(HWND, char*, int);

 public:
  // The messages being handled on this thread, innermost first. Not kept
  // in the window: a handler may free its window (PostNcDestroy).
  struct Current {
    const CWnd* wnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    Current* prev;
  };
};

// Window procedures. AfxWndProc is the platform's own: the object's
// WindowProc. GWL_WNDPROC replaces (SetWindowLongPtr returns the previous
// procedure) and reads the window's current one; 0 for no window.
constexpr int GWL_WNDPROC = -4, GWLP_WNDPROC = -4;
LRESULT AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value);
LONG_PTR GetWindowLongPtr(HWND hwnd, int index);
inline LONG_PTR SetWindowLong(HWND hwnd, int index, LONG_PTR value) { return SetWindowLongPtr(hwnd, index, value); }
LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// The thread's record of the message in hand (the innermost; hwnd null when
// none): what CWnd::Default continues with.
MSG AfxGetCurrentMessage();
// Sets the record for a scope and restores the previous one at its end.
class AfxCurrentMessageScope {
 public:
  AfxCurrentMessageScope(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  ~AfxCurrentMessageScope();
  AfxCurrentMessageScope(const AfxCurrentMessageScope&) = delete;
  AfxCurrentMessageScope& operator=(const AfxCurrentMessageScope&) = delete;

 private:
  CWnd::Current m_record;
};

// SPI_GETWORKAREA: the screen's available area into param (a CRect/RECT).
BOOL SystemParametersInfo(UINT action, UINT uiParam, void* param, UINT winIni);

// The class name a window was created with (cut to fit, zero-ended); the
// length copied, 0 for no window.
int GetClassName(HWND hwnd, char* buffer, int size);

// --- Input services (input.cpp) ---------------------------------------------

// The clipboard's text. The default keeps it in the process; the Qt back
// end uses the desktop's clipboard.
class CClipboardA {
 public:
  virtual bool SetText(const CString& text) = 0;
  virtual bool GetText(CString& text) = 0;

 protected:
  ~CClipboardA() = default;
};
CClipboardA* AfxSetClipboard(CClipboardA* clipboard);
bool AfxSetClipboardText(const CString& text);
bool AfxGetClipboardText(CString& text);

// Beeps (refused keys); headless nothing sounds.
class CBeepServiceA {
 public:
  virtual void Beep(UINT type) = 0;

 protected:
  ~CBeepServiceA() = default;
};
CBeepServiceA* AfxSetBeepService(CBeepServiceA* service);
BOOL MessageBeep(UINT type);

// The pointer: cursor shapes and the position. The layer keeps the cursor
// and the last position the back end (or a test) reported.
class CPointerServiceA {
 public:
  virtual void SetCursor(UINT cursorId) = 0;
  virtual void Capture(CWnd* wnd) = 0;  // null releases

 protected:
  ~CPointerServiceA() = default;
};
CPointerServiceA* AfxSetPointerService(CPointerServiceA* service);
// A standard cursor (IDC_*), or a module's cursor resource (RT_CURSOR): its
// data is the UINT of the standard shape it is drawn as.
HCURSOR LoadCursor(HINSTANCE module, const char* name);
// Returns the previous cursor.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
// The standard cursor's number of a handle (IDC_*_ID); 0 for none.
UINT AfxCursorId(HCURSOR cursor);
BOOL ReleaseCapture();
BOOL GetCursorPos(CPoint* point);
// Where the back end saw the pointer, in screen coordinates.
void AfxSetCursorPos(CPoint point);
// Confines the reported pointer positions to a screen rectangle (null: no
// more). A desktop toolkit cannot hold the pointer itself.
BOOL ClipCursor(const CRect* rect);
CPoint AfxClampToCursorClip(CPoint screen);
// Leave tracking: the window asking is sent WM_MOUSELEAVE once when the
// pointer has left it (a pointer message for another window, or the back
// end's leave event through AfxNotifyPointerLeft). One window at a time.
constexpr DWORD TME_LEAVE = 0x2, TME_CANCEL = 0x80000000;
struct TRACKMOUSEEVENT {
  DWORD cbSize;
  DWORD dwFlags;
  HWND hwndTrack;
  DWORD dwHoverTime;
};
BOOL TrackMouseEvent(TRACKMOUSEEVENT* track);
void AfxNotifyPointerLeft(CWnd* wnd);

// Timers: one queue on the GUI thread ordered by deadline, measured by the
// layer's clock (AfxSetClock). The back end sleeps until the earliest one.
// Runs the timers that are due, earliest first; returns how many fired.
int AfxRunDueTimers();
// Timers of no window: the procedure is called (window null, WM_TIMER, the
// timer's number, the clock's ticks) every elapse milliseconds until
// AfxKillThreadTimer. Returns the new timer's number (never 0).
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);
UINT_PTR AfxSetThreadTimer(UINT elapse, TIMERPROC proc);
BOOL AfxKillThreadTimer(UINT_PTR id);
// Milliseconds until the earliest deadline (0 when one is due), -1 without timers.
int AfxNextTimerDelay();
// Called on the GUI thread whenever the earliest deadline may have changed.
void AfxSetTimerWake(std::function<void()> wake);

// Runs one delivery of the back end. A CException thrown by pointer out of a
// handler ends there: it is reported through the message-box service and
// deleted, and the program goes on.
void AfxDeliverReporting(const std::function<void()>& deliver);

// A DC of a window's client area for measuring: extents in the windows'
// font (AfxGetTextExtent); what is drawn on it goes nowhere.
class CClientDC final : public CDC {
 public:
  explicit CClientDC(CWnd*) {}
  using CDC::DrawText;
  void FillSolidRect(const CRect&, COLORREF) override {}
  void FrameRect(const CRect&, COLORREF) override {}
  void Line(CPoint, CPoint, COLORREF) override {}
  void DrawText(const CString&, const CRect&, UINT) override {}
  void Polygon(const CPoint*, int, COLORREF) override {}
  CSize GetTextExtent(const CString& text) override { return AfxGetTextExtent(text); }
  int GetLineHeight() override { return AfxGetTextExtent("x").cy; }
};

class CCmdUI {
 public:
  virtual ~CCmdUI() = default;
  virtual void Enable(BOOL on = TRUE);
  virtual void SetCheck(int check = 1);
  virtual void SetText(const char* text);
  // Offers the update to target; false when nobody handled it.
  BOOL DoUpdate(CCmdTarget* target, BOOL disableIfNoHandler);
  UINT m_nID = 0;
  CWnd* m_pOther = nullptr;
  // The menu item the update is for (by position), when it is one.
  class CMenu* m_pMenu = nullptr;
  UINT m_nIndex = 0;
  BOOL m_bEnableChanged = FALSE;
};

class CFrameWnd : public CWnd {
  DECLARE_DYNCREATE(CFrameWnd)
 public:
  BOOL Create(const char* className, const char* title, DWORD style, const CRect& rect, CWnd* parent = nullptr,
              const char* menu = nullptr, DWORD exStyle = 0);
  BOOL OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) override;

 protected:
  // Frames made on the heap end with their window.
  void PostNcDestroy() override;
  int OnCreate(CREATESTRUCT* cs);
  void OnClose();
  DECLARE_MESSAGE_MAP()
};

// A small floating frame with a thin caption.
class CMiniFrameWnd : public CFrameWnd {
  DECLARE_DYNCREATE(CMiniFrameWnd)
 public:
  BOOL CreateEx(DWORD exStyle, const char* className, const char* title, DWORD style, const CRect& rect,
                CWnd* parent = nullptr, UINT id = 0, LPVOID param = nullptr) override;
};

// The application's main window (set by the program; null when none or
// gone). Returns the previous one.
CWnd* AfxGetMainWnd();
CWnd* AfxSetMainWnd(CWnd* wnd);
// The live windows that are not children (GUI thread).
std::vector<CWnd*> AfxGetTopLevelWindows();

// Registers a window class name; the layer has one kind of window, so this
// only tells that the name is known.
const char* AfxRegisterWndClass(UINT style, void* cursor = nullptr, void* background = nullptr, HICON icon = nullptr);

// A window class a library registers by name, so that dialog templates can
// name it: the template's control of that class is a plain CWnd, which the
// library's object takes over with SubclassDlgItem. The class keeps its
// styles and background brush; its procedure is the default one.
constexpr UINT CS_VREDRAW = 0x1, CS_HREDRAW = 0x2, CS_DBLCLKS = 0x8, CS_SAVEBITS = 0x800;
struct WNDCLASS {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  void* hbrBackground;  // a CBrush* (a stock brush of SelectStockObject's numbers is GetStockBrush's)
  const char* lpszMenuName;
  const char* lpszClassName;
};
// TRUE when entered (again: TRUE, the first entry stays).
BOOL AfxRegisterClass(WNDCLASS* wndClass);
// The entry of a registered name; false when unknown.
bool AfxGetRegisteredClass(const char* name, WNDCLASS* wndClass);
// The stock brushes (WHITE_BRUSH ... NULL_BRUSH) as objects; null otherwise.
class CBrush* AfxGetStockBrush(int object);
