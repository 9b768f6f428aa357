// Window classes and procedures as procedure-style code uses them: classes
// registered by name with a procedure and window-extra bytes, windows made
// by class name, window words, properties, subclassing, messages by handle
// (send, post, peek, a program's own loop), the caret, and drawing by
// device-context handle. One kind of window underneath: a window made here
// is a CWnd of the layer whose current procedure is its class's, so these
// windows and the class-library ones mix (a procedure window may be a child
// of a CDialog, a CListCtrl may be subclassed by a procedure).
//
// Window DCs draw on a surface (headless the window's pixels, under Qt its
// back buffer, kept until a repaint is asked for); `SetROP2` applies to
// pattern fills (`R2_NOTXORPEN` twice undoes one); opaque `TextOutA` fills
// its background. Non-client strips: what a procedure's `WM_NCCALCSIZE`
// answer takes beyond the standard frame (`AfxWindowWords::ncInsets`) shrinks
// the client area; `WM_NCPAINT` comes before the next paint after a frame or
// size change and draws through `GetWindowDC` on a window-sized surface
// (under Qt a strip widget beneath the window's own); pointer input there
// arrives as `WM_NC*` with hit code and screen coordinates (client messages
// while a capture holds). Handle calls cover the clipboard and menus
// (`OpenClipboard` ..., `AfxStandardEditMenu`; item records by position or
// command with `GetMenuItemInfoA`/`InsertMenuItemA`, which carry check-mark
// bitmaps and data; `OutputDebugStringA` reaches a sink only when one is
// set); a procedure window's pop-up menus get no update-command-UI pass. The
// rich edit ("RichEdit20A"; `EM_SETTARGETDEVICE` with no device draws its
// lines wrapped at words), tab control ("SysTabControl32", with `TCS_BOTTOM`
// and tab images) and list view (items, texts, states, styles by `LVM_*`)
// answer their messages too. The gauge windows (`controls/gaugeview/windows`)
// are such classes (state in a property, the layer's timers, pixels in memory
// DCs via `GetPixel`, `BitBlt` and `DrawImage` skipping `AFX_NO_PIXEL`). A
// block transfer reads its source before writing, so one onto its own bitmap
// is exact.
#pragma once

#include <functional>

#include "platform/afx/afxres.h"
#include "platform/win/dc.h"
#include "platform/win/gdi.h"
#include "platform/win/wnd.h"

#define CALLBACK

using ATOM = WORD;
using HANDLE = void*;
// Device-context and drawing-object handles: each is its object's address
// (a CDC, CBrush, CPen, CFont; a bitmap's HBITMAP as gdi.h makes it).
struct HDC__;
using HDC = HDC__*;
struct HBRUSH__;
using HBRUSH = HBRUSH__*;
struct HPEN__;
using HPEN = HPEN__*;
struct HFONT__;
using HFONT = HFONT__*;
using HGDIOBJ = void*;
struct HRGN__;
using HRGN = HRGN__*;

inline CDC* AfxDCOf(HDC dc) { return reinterpret_cast<CDC*>(dc); }
inline HDC AfxHandleOf(CDC* dc) { return reinterpret_cast<HDC>(dc); }
inline CBrush* AfxBrushOf(HBRUSH brush) { return reinterpret_cast<CBrush*>(brush); }

// Mouse positions in lParam: signed 16-bit halves.
constexpr int GET_X_LPARAM(LPARAM l) { return static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(l))); }
constexpr int GET_Y_LPARAM(LPARAM l) { return static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(l))); }
constexpr LONG MAKELONG(WORD lo, WORD hi) { return static_cast<LONG>(static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16)); }

// --- errors ---------------------------------------------------------------------

// The calling thread's last error of these functions (0: none).
DWORD GetLastError();
void SetLastError(DWORD error);
constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400, ERROR_CANNOT_FIND_WND_CLASS = 1407,
                ERROR_CLASS_ALREADY_EXISTS = 1410, ERROR_CLASS_DOES_NOT_EXIST = 1411, ERROR_INVALID_INDEX = 1413;

// --- classes --------------------------------------------------------------------

constexpr UINT CS_OWNDC = 0x20, CS_CLASSDC = 0x40, CS_PARENTDC = 0x80, CS_GLOBALCLASS = 0x4000;
struct WNDCLASSEXA {
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;  // a brush, or (HBRUSH)(COLOR_* + 1)
  const char* lpszMenuName;
  const char* lpszClassName;
  HICON hIconSm;
};

// Enters a class by name (compared without regard to ASCII case) in the one
// class table AfxRegisterClass fills: its style, procedure, window-extra
// bytes (zeroed for each window), background and cursor. A name already
// entered answers 0 with ERROR_CLASS_ALREADY_EXISTS, the first entry
// staying; a record without a name or procedure answers 0. The module is
// not part of the key.
ATOM RegisterClassExA(const WNDCLASSEXA* wndClass);
// Takes a class out; FALSE (ERROR_CLASS_DOES_NOT_EXIST) when unknown.
// Windows of it keep their procedure.
BOOL UnregisterClassA(const char* name, HINSTANCE module);
// The entry of a name; FALSE (ERROR_CANNOT_FIND_WND_CLASS) when unknown.
BOOL GetClassInfoExA(HINSTANCE module, const char* name, WNDCLASSEXA* wndClass);
inline int GetClassNameA(HWND hwnd, char* buffer, int size) { return GetClassName(hwnd, buffer, size); }

// --- windows --------------------------------------------------------------------

using CREATESTRUCTA = CREATESTRUCT;
constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000);

// Makes a window of a registered class: its current procedure is the
// class's, which hears WM_NCCREATE (0 refuses: null, nothing left),
// WM_NCCALCSIZE, WM_CREATE (-1 refuses and destroys), all with the
// CREATESTRUCTA whose lpCreateParams is param; then WM_SIZE, and it shows
// with WS_VISIBLE. The layer's own controls ("BUTTON", "EDIT", "STATIC",
// "SysListView32", "SysTabControl32", "COMBOBOX", "RICHEDIT", "SCROLLBAR")
// are made as their classes. `menu` is a child's number. A window made here
// frees itself after WM_NCDESTROY (a control: its parent owns it). Null
// with ERROR_CANNOT_FIND_WND_CLASS for an unknown class, ERROR_INVALID_WINDOW_HANDLE
// for a child without a live parent.
HWND CreateWindowExA(DWORD exStyle, const char* className, const char* windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE module, LPVOID param);
// WM_DESTROY to the window, then to its children (each followed by its
// children), WM_NCDESTROY last; FALSE for no window.
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
// The layer's default handling of a message (CWnd::DefWindowProc of the
// window; WM_NCCREATE answers TRUE, WM_ERASEBKGND lays the class's
// background, WM_SETCURSOR asks the parent, then sets the class's cursor
// over the client area); 0 for no window.
LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
inline LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return CallWindowProc(proc, hwnd, message, wParam, lParam);
}
// The class library's object of a class window made from a template or by
// CreateWindowExA: a plain window whose current procedure is the class's;
// null when the class has no procedure of its own (AfxRegisterClass).
std::unique_ptr<CWnd> AfxMakeClassWindow(const char* className);

// Window words. Negative indexes: GWL_STYLE and GWL_EXSTYLE (set through
// ModifyStyle(Ex), so WM_STYLECHANGED is sent; the frame is recomputed only
// by SetWindowPos with SWP_FRAMECHANGED), GWL_ID, GWLP_USERDATA,
// GWLP_WNDPROC (set returns the previous procedure: subclassing; the
// procedure set sees every message first and reaches the earlier one with
// CallWindowProcA). On a dialog ("#32770") DWLP_MSGRESULT, DWLP_DLGPROC and
// DWLP_USER. Other indexes are byte offsets into the window-extra bytes (8
// bytes a Ptr word, 4 a LONG). An index outside answers 0 with
// ERROR_INVALID_INDEX. Set returns the previous value.
constexpr int GWLP_USERDATA = -21, GWL_USERDATA = -21, GWL_ID = -12, GWLP_ID = -12, GWLP_HINSTANCE = -6;
constexpr int DWLP_MSGRESULT = 0, DWLP_DLGPROC = 8, DWLP_USER = 16;
constexpr int DWL_MSGRESULT = DWLP_MSGRESULT, DWL_DLGPROC = DWLP_DLGPROC, DWL_USER = DWLP_USER;
inline LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value) { return SetWindowLongPtr(hwnd, index, value); }
inline LONG_PTR GetWindowLongPtrA(HWND hwnd, int index) { return GetWindowLongPtr(hwnd, index); }
LONG SetWindowLongA(HWND hwnd, int index, LONG value);
LONG GetWindowLongA(HWND hwnd, int index);

// Properties: data hung on a window under an 8-bit name (compared without
// regard to ASCII case); they go with the window (after WM_NCDESTROY).
// SetPropA replaces; RemovePropA returns the data it took (null if none).
BOOL SetPropA(HWND hwnd, const char* name, HANDLE data);
HANDLE GetPropA(HWND hwnd, const char* name);
HANDLE RemovePropA(HWND hwnd, const char* name);

// --- messages -----------------------------------------------------------------

// As CWnd::SendMessage and PostMessage: through the window's current
// procedure; a send from another thread runs on the GUI thread while the
// caller waits; a gone window answers 0 (FALSE for a post). PostMessageA
// with a null window posts a thread message only a peek or GetMessageA
// takes. Pointers in wParam and lParam are full width.
LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// The oldest posted message for hwnd (null: any, thread messages too) whose
// number lies in [first, last] (both 0: any); WM_QUIT when PostQuitMessage
// asked and nothing else matches. PM_REMOVE takes it out. FALSE when none.
constexpr UINT PM_NOREMOVE = 0x0, PM_REMOVE = 0x1;
BOOL PeekMessageA(MSG* msg, HWND hwnd, UINT first, UINT last, UINT remove);
// A program's own loop: waits (running the layer's loop meanwhile: sends
// from other threads, timers, the back end's events, posted messages the
// filter leaves) for a posted message the filter takes and removes it;
// FALSE for WM_QUIT (msg->wParam its code), -1 for a window filter that is
// no window.
BOOL GetMessageA(MSG* msg, HWND hwnd, UINT first, UINT last);
// Keys arrive as WM_KEYDOWN and WM_CHAR from the back end already: nothing
// to translate (FALSE).
BOOL TranslateMessage(const MSG* msg);
// Delivers to the message's window; its answer, 0 for no window.
LRESULT DispatchMessageA(const MSG* msg);
void PostQuitMessage(int code);
// A message number for a name (without regard to ASCII case): the same
// number for the same name in a process, from 0xC000 up; 0 for no name.
UINT RegisterWindowMessageA(const char* name);

// --- geometry, focus, capture --------------------------------------------------

HWND GetParent(HWND hwnd);
BOOL GetClientRect(HWND hwnd, RECT* rect);
BOOL GetWindowRect(HWND hwnd, RECT* rect);
BOOL ClientToScreen(HWND hwnd, POINT* point);
BOOL ScreenToClient(HWND hwnd, POINT* point);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int width, int height, UINT flags);
BOOL ShowWindow(HWND hwnd, int command);
BOOL IsWindowVisible(HWND hwnd);
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsWindowEnabled(HWND hwnd);
// Timers by handle, as CWnd::SetTimer and KillTimer (a window's timer
// sends WM_TIMER; its procedure is not used). A null window makes a thread
// timer (AfxSetThreadTimer: id is ignored, the new number is returned) and
// KillTimer(nullptr, number) ends it.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC timerProc);
BOOL KillTimer(HWND hwnd, UINT_PTR id);
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL UpdateWindow(HWND hwnd);
int GetDlgCtrlID(HWND hwnd);
HWND SetFocus(HWND hwnd);
HWND GetFocus();
HWND SetCapture(HWND hwnd);
HWND GetCapture();
inline HCURSOR LoadCursorA(HINSTANCE module, const char* name) { return LoadCursor(module, name); }
BOOL SetWindowTextA(HWND hwnd, const char* text);
int GetWindowTextA(HWND hwnd, char* buffer, int size);
// Every descendant of parent, each child before its own children, in the
// children's order, until proc answers FALSE.
using WNDENUMPROC = BOOL (*)(HWND, LPARAM);
BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam);

// --- dialogs with procedures ----------------------------------------------------

// A dialog procedure: non-zero when it handled the message. Its answer to
// WM_INITDIALOG (set the focus), WM_CTLCOLOR*, WM_COMPAREITEM, WM_VKEYTOITEM,
// WM_CHARTOITEM and WM_QUERYDRAGICON is the message's result; for any other
// handled message the result is DWLP_MSGRESULT. Unhandled messages get the
// dialog's default handling, which ends nothing by itself (IDOK and IDCANCEL
// need EndDialog).
using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

// A dialog ("#32770") from a template of the module (MAKEINTRESOURCE; a
// module without it: any module's) whose messages go to proc first; the
// procedure hears WM_INITDIALOG with lParam = param. Modeless: hidden unless
// the template says WS_VISIBLE, freed after WM_NCDESTROY; null when there is
// no such template.
HWND CreateDialogParamA(HINSTANCE module, const char* templateName, HWND parent, DLGPROC proc, LPARAM param);
// The same from a template record instead of a resource.
HWND CreateDialogIndirectParamA(HINSTANCE module, const AfxDlgTemplate* dialogTemplate, HWND parent, DLGPROC proc,
                                LPARAM param);
// Modal: shows it (CDialog::SetModalHook runs once it shows), runs the GUI
// loop until EndDialog and answers EndDialog's value; -1 without template.
INT_PTR DialogBoxParamA(HINSTANCE module, const char* templateName, HWND parent, DLGPROC proc, LPARAM param);
INT_PTR DialogBoxIndirectParamA(HINSTANCE module, const AfxDlgTemplate* dialogTemplate, HWND parent, DLGPROC proc,
                                LPARAM param);
// Ends a modal dialog with the value (a modeless one is hidden); FALSE for a
// window that is no dialog.
BOOL EndDialog(HWND dialog, INT_PTR result);

// Controls of a dialog by number.
HWND GetDlgItem(HWND dialog, int id);
LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
BOOL SetDlgItemTextA(HWND dialog, int id, const char* text);
UINT GetDlgItemTextA(HWND dialog, int id, char* buffer, int size);
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
// The control's text as a decimal number: spaces before it skipped, a "-"
// allowed when signed; *translated FALSE (answer 0) for no digits, anything
// after them, or a number that does not fit 32 bits.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned);

// A string resource of the module: string id of the RT_STRING_BLOCK
// id / 16 + 1 (a UTF-16 table) as UTF-8, else its RT_STRING id (a UTF-8
// text, as a language bundle holds), else the text CString::LoadString
// finds. Copies at most size - 1 bytes and a NUL; the
// length copied, 0 when there is none.
int LoadStringA(HINSTANCE module, UINT id, char* buffer, int size);

// --- caret ----------------------------------------------------------------------

// One caret per GUI thread, owned by one window: made hidden (ShowCaret
// shows it; hides and shows are counted), drawn by the layer over the
// window's paint as an inverted width x height block at its position
// (client coordinates); it blinks under the Qt back end only. A window that
// ends takes its caret with it. bitmap is not used (a solid caret).
BOOL CreateCaret(HWND hwnd, HBITMAP bitmap, int width, int height);
BOOL DestroyCaret();
BOOL SetCaretPos(int x, int y);
BOOL GetCaretPos(POINT* point);
// FALSE when hwnd (null: the caret's own window) does not own the caret.
BOOL ShowCaret(HWND hwnd);
BOOL HideCaret(HWND hwnd);
UINT GetCaretBlinkTime();
// Under the Qt back end: every blink interval the caret's phase flips and
// its block is repainted.
void AfxBlinkCaret();
// Whether the caret shows now (owned, not hidden, its blink phase on), and
// its block in its window's client coordinates.
bool AfxCaretShown(HWND* owner, RECT* block);

// --- drawing by handle ----------------------------------------------------------

// A DC over the window's client area outside a paint: headless it draws
// into a pixel surface of the window's own (made, and painted through
// WM_PAINT, when first asked or when the window waits for a repaint), with
// the Qt back end into the window's back buffer, shown at ReleaseDC. The
// same surface keeps what earlier DCs drew, so drawing with R2_NOTXORPEN
// twice gives the pixels back. DCX_PARENTCLIP (drawing may cover the
// window's children) draws on the same surface. Null for no window.
constexpr DWORD DCX_WINDOW = 0x1, DCX_CACHE = 0x2, DCX_CLIPCHILDREN = 0x8, DCX_CLIPSIBLINGS = 0x10,
                DCX_PARENTCLIP = 0x20;
// DCX_WINDOW (and GetWindowDC) draws in window coordinates on a window-sized
// surface of its own: the strips a procedure's WM_NCCALCSIZE took from the
// window beyond the standard frame are shown from it (the back end shows
// them at ReleaseDC); what lies under the client area is never shown.
HDC GetDC(HWND hwnd);
HDC GetDCEx(HWND hwnd, HRGN clip, DWORD flags);
HDC GetWindowDC(HWND hwnd);
const AfxBitmapData* AfxWindowNcSurface(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC dc);
// The surface a headless window DC draws into (null before the first DC).
const AfxBitmapData* AfxWindowSurface(HWND hwnd);
// Tests: while set, window DCs are recording DCs (the surface still
// selected) whose calls are appended to *sink at ReleaseDC. Null ends it.
void AfxSetWindowDCRecording(std::vector<CRecordingDC::Call>* sink);

// The paint in progress (inside WM_PAINT): its DC and the area it covers
// (the client rectangle when nothing smaller was asked); the class
// background is already laid (fErase FALSE).
struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
};
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint);

// Objects. Brushes, pens and bitmaps made here are freed with DeleteObject;
// stock objects are never freed. SelectObject returns what the DC held of
// that kind before (a handle SelectObject takes back), null on failure.
HBRUSH CreateSolidBrush(COLORREF colour);
// From the bitmap's top-left 8 x 8 pixels (a monochrome one draws its
// black in the DC's text colour and its white in the background colour).
HBRUSH CreatePatternBrush(HBITMAP bitmap);
HBRUSH CreateHatchBrush(int style, COLORREF colour);
HBRUSH GetSysColorBrush(int index);
HPEN CreatePen(int style, int width, COLORREF colour);
// rows of `bits`: 16-bit aligned, as CBitmap::CreateBitmap reads them.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
HGDIOBJ GetStockObject(int object);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
HGDIOBJ SelectObject(HDC dc, HBRUSH brush);
HGDIOBJ SelectObject(HDC dc, HPEN pen);
HGDIOBJ SelectObject(HDC dc, HFONT font);
HGDIOBJ SelectObject(HDC dc, HBITMAP bitmap);
BOOL DeleteObject(HGDIOBJ object);
// A memory DC like CDC::CreateCompatibleDC (no bitmap until one is
// selected), freed by DeleteDC (print.h: also a printing DC's end).
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
BOOL AfxDeleteMemoryDC(HDC dc);
// As CDC::BitBlt from the source DC's selected bitmap.
BOOL BitBlt(HDC dc, int x, int y, int width, int height, HDC source, int xSource, int ySource, DWORD rop);
int SetROP2(HDC dc, int mode);
int GetROP2(HDC dc);
COLORREF SetTextColor(HDC dc, COLORREF colour);
COLORREF SetBkColor(HDC dc, COLORREF colour);
int SetBkMode(HDC dc, int mode);
// PatBlt with the selected brush; PATCOPY goes through the DC's raster mode
// (dc.h). FillRect is PatBlt PATCOPY with the brush given.
BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
BOOL MoveToEx(HDC dc, int x, int y, POINT* previous);
BOOL LineTo(HDC dc, int x, int y);

// --- text and fonts by handle ---------------------------------------------------

// A font of the description (height below 0: character height in pixels);
// freed with DeleteObject. Weight, character set and face are kept; the
// quality and precision of the description mean nothing to the back ends.
HFONT CreateFontIndirectA(const LOGFONT* logFont);
// The same from its fields: height, width, escapement, orientation, weight,
// italic, character set, pitch and face are kept; underline, strike-out,
// output and clip precision and quality are not.
HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, const char* face);
// The DC's font writes length bytes (UTF-8) at x, y (top left); in the
// OPAQUE background mode (the default) over its extent in the background
// colour (ExtTextOut with ETO_OPAQUE).
BOOL TextOutA(HDC dc, int x, int y, const char* text, int length);
BOOL GetTextExtentPoint32A(HDC dc, const char* text, int length, CSize* size);
BOOL GetTextMetricsA(HDC dc, TEXTMETRIC* metrics);
int GetDeviceCaps(HDC dc, int index);
// FALSE only when the rectangle lies wholly outside the DC's bitmap (a DC
// without one, the Qt painter's, sees everything).
BOOL RectVisible(HDC dc, const RECT* rect);
// a * b / c rounded half away from zero; -1 for c = 0.
int MulDiv(int a, int b, int c);

// --- scroll bars by handle ------------------------------------------------------

// As CWnd::SetScrollInfo: the position as kept (clamped to the range less
// the page). SIF_DISABLENOSCROLL keeps a bar that cannot scroll shown.
int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* info, BOOL redraw);
BOOL GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info);

// --- code pages -----------------------------------------------------------------

// The ANSI code page is UTF-8 (65001), the OEM one 437.
constexpr UINT CP_ACP = 0, CP_OEMCP = 1, CP_THREAD_ACP = 3, CP_UTF8 = 65001;
UINT GetACP();
UINT GetOEMCP();
constexpr int MAX_DEFAULTCHAR = 2, MAX_LEADBYTES = 12, MAX_PATH = 260;
struct CPINFOEXA {
  UINT MaxCharSize;
  BYTE DefaultChar[MAX_DEFAULTCHAR];
  BYTE LeadByte[MAX_LEADBYTES];
  wchar_t UnicodeDefaultChar;
  UINT CodePage;
  char CodePageName[MAX_PATH];
};
// CP_ACP and CP_THREAD_ACP: 65001; CP_OEMCP: 437; those two by number too;
// FALSE for another.
BOOL GetCPInfoExA(UINT codePage, DWORD flags, CPINFOEXA* info);

// --- rich-edit records ----------------------------------------------------------

constexpr UINT EM_GETMODIFY = 0x00B8, EM_SETMODIFY = 0x00B9, EM_CANUNDO = 0x00C6, EM_UNDO = 0x00C7,
               WM_UNDO = 0x0304, EM_EXGETSEL = 0x0434, EM_GETSELTEXT = 0x043E, EM_REDO = 0x0454,
               EM_CANREDO = 0x0455;
constexpr UINT EM_EXSETSEL = 0x0437, EM_GETEVENTMASK = 0x043B, EM_SETEVENTMASK = 0x0445, EM_GETSCROLLPOS = 0x04DD;
constexpr UINT EN_SELCHANGE = 0x0702;
constexpr WORD SEL_EMPTY = 0, SEL_TEXT = 1;
constexpr LRESULT HTLEFT = 10;
struct CHARRANGE {
  LONG cpMin;
  LONG cpMax;
};
struct SELCHANGE {
  NMHDR nmhdr;
  CHARRANGE chrg;
  WORD seltyp;
};

// --- clipboard by handle --------------------------------------------------------

// Over the layer's clipboard service (text only, UTF-8). CF_TEXT,
// CF_OEMTEXT and CF_UNICODETEXT are each available while it holds text.
constexpr UINT CF_TEXT = 1, CF_OEMTEXT = 7, CF_UNICODETEXT = 13;
BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
BOOL EmptyClipboard();
BOOL IsClipboardFormatAvailable(UINT format);
// CF_TEXT: the block's NUL-ended text becomes the clipboard's; the block is
// the system's from then on (freed here). Null for another format or a
// clipboard not open.
HANDLE SetClipboardData(UINT format, HANDLE block);
// CF_TEXT: a block holding the text and its NUL, the clipboard's (valid
// until the clipboard closes); null when there is none.
HANDLE GetClipboardData(UINT format);

// --- menus by handle ------------------------------------------------------------

// The system's edit-control context menu as a new pop-up (the caller frees
// it with DestroyMenu): 0 "&Undo" WM_UNDO, 1 separator, 2 "Cu&t" WM_CUT,
// 3 "&Copy" WM_COPY, 4 "&Paste" WM_PASTE, 5 "&Delete" WM_CLEAR, 6 separator,
// 7 "Select &All" EM_SETSEL, then four items of the layer's own (8 a
// separator, 9-11 reading-order and control-character commands).
HMENU AfxStandardEditMenu();
// Frees a menu the layer made by handle (AfxStandardEditMenu); FALSE for
// another.
BOOL DestroyMenu(HMENU menu);
HMENU GetSubMenu(HMENU menu, int position);
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags);
// Debugger output: silent unless a sink is set (tests set one); returns the
// previous sink.
using AfxDebugOutputSink = void (*)(const char* text);
AfxDebugOutputSink AfxSetDebugOutputSink(AfxDebugOutputSink sink);
void OutputDebugStringA(const char* text);

int GetMenuItemCount(HMENU menu);
// The command id at a position; -1 (as UINT) for a sub-menu or no item.
UINT GetMenuItemID(HMENU menu, int position);
// Menu item records, by position or by command: the fields fMask names.
constexpr UINT MIIM_STATE = 0x1, MIIM_ID = 0x2, MIIM_SUBMENU = 0x4, MIIM_CHECKMARKS = 0x8, MIIM_TYPE = 0x10,
               MIIM_DATA = 0x20, MIIM_STRING = 0x40, MIIM_FTYPE = 0x100;
constexpr UINT MFT_STRING = 0x0, MFT_SEPARATOR = 0x800, MFS_GRAYED = 0x3, MFS_DISABLED = 0x3, MFS_CHECKED = 0x8,
               MFS_ENABLED = 0x0;
struct MENUITEMINFOA {
  UINT cbSize;
  UINT fMask;
  UINT fType;
  UINT fState;
  UINT wID;
  HMENU hSubMenu;
  HBITMAP hbmpChecked;
  HBITMAP hbmpUnchecked;
  ULONG_PTR dwItemData;
  char* dwTypeData;  // the text (MIIM_TYPE with MFT_STRING, or MIIM_STRING)
  UINT cch;          // in: the buffer's size; out: the text's length
};
// Reading: the text is copied into dwTypeData (cch bytes with its NUL) when
// given, and cch answers its length. FALSE for no such item.
BOOL GetMenuItemInfoA(HMENU menu, UINT item, BOOL byPosition, MENUITEMINFOA* info);
// Inserts before the item (by position: the end when past it).
BOOL InsertMenuItemA(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFOA* info);
BOOL EnableMenuItem(HMENU menu, UINT id, UINT flags);
// As CMenu::TrackPopupMenu (x, y in screen coordinates).
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* rect);

// --- find records ---------------------------------------------------------------

// The rich edit ("RichEdit20A", the layer's CRichEditCtrl) answers by
// message: EM_SETSEL, EM_EXSETSEL, EM_EXGETSEL, EM_GETSELTEXT (the
// selection, line breaks as CR LF), EM_REPLACESEL, EM_FINDTEXT(EX) (FR_DOWN
// searches cpMin..cpMax forward; without it backward from cpMin, cpMax -1
// the text's start; FR_MATCHCASE; FR_WHOLEWORD: letters, digits, "_" and
// bytes 0x80 up are word bytes), EM_GETSCROLLPOS, EM_SETEVENTMASK (kept),
// EM_SETREADONLY, WM_COPY, WM_SETTEXT, WM_GETTEXTLENGTH. Offsets count one a
// line break.
constexpr DWORD FR_DOWN = 0x1, FR_WHOLEWORD = 0x2, FR_MATCHCASE = 0x4, FR_FINDNEXT = 0x8, FR_REPLACE = 0x10,
                FR_REPLACEALL = 0x20, FR_DIALOGTERM = 0x40;
constexpr UINT EM_FINDTEXT = 0x0438, EM_FINDTEXTEX = 0x044F;
struct FINDTEXTA {
  CHARRANGE chrg;
  const char* lpstrText;
};
struct FINDTEXTEXA {
  CHARRANGE chrg;
  const char* lpstrText;
  CHARRANGE chrgText;
};
struct FINDREPLACEA {
  DWORD lStructSize;
  HWND hwndOwner;
  HINSTANCE hInstance;
  DWORD Flags;
  char* lpstrFindWhat;
  char* lpstrReplaceWith;
  WORD wFindWhatLen;
  WORD wReplaceWithLen;
  LPARAM lCustData;
  void* lpfnHook;
  const char* lpTemplateName;
};

// --- animation -------------------------------------------------------------------

constexpr DWORD AW_HIDE = 0x10000, AW_ACTIVATE = 0x20000, AW_BLEND = 0x80000;
// Shows the window (without activating it unless AW_ACTIVATE) or hides it
// (AW_HIDE). With AW_BLEND a top-level window fades in or out over `time`
// ms (at most 10 s) under the Qt back end, the call returning after it (no
// input is delivered meanwhile); headless, and for the other effects, at
// once. FALSE for no window.
BOOL AnimateWindow(HWND hwnd, DWORD time, DWORD flags);

// --- libraries by name ----------------------------------------------------------

// The layer's stand-ins for the system libraries procedure-style code loads
// at run time: "hhctrl.ocx" (the HTML help control: HtmlHelpA, by name or
// at ordinal 14), "user32" (AnimateWindow, by name). Names compare without ASCII case; other libraries do not
// load. A loader service (tests) may say a library is missing.
using HMODULE = HINSTANCE;
using FARPROC = void (*)();
class CModuleLoaderA {
 public:
  // Whether the named library can be loaded now.
  virtual bool Available(const char* name) = 0;

 protected:
  ~CModuleLoaderA() = default;
};
// Returns the previous service; null: every stand-in is available.
CModuleLoaderA* AfxSetModuleLoader(CModuleLoaderA* loader);
HMODULE LoadLibraryA(const char* name);
// By name, or by ordinal (MAKEINTRESOURCE); null when the library has none.
FARPROC GetProcAddress(HMODULE module, const char* name);
BOOL FreeLibrary(HMODULE module);
