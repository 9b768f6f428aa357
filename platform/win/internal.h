// What the units of the window layer share and nothing outside it uses: the
// posted-message records, the queue of messages sent by other threads, and
// the hooks the core (wnd.cpp) calls in the procedure-style units.
#pragma once

#include "platform/win/dlg.h"
#include "platform/win/win32.h"
#include "platform/win/wnd.h"

// Posted messages are records (so a peek can see them); each post also
// queues a task of the GUI loop that delivers the oldest record not claimed
// by a waiting GetMessageA. A record with a null window is a thread message:
// only a peek or GetMessageA takes it.
void AfxPostRecord(const MSG& msg);
// The first record for hwnd (null: any) within [first, last] (both 0: any);
// WM_QUIT after them once PostQuitMessage asked. Removes it when told.
bool AfxPeekRecord(MSG* msg, HWND hwnd, UINT first, UINT last, bool remove);
void AfxPostQuitRecord(int code);
// While set (GetMessageA waiting), records matching the filter are left for
// it; null clears it.
struct AfxRecordFilter {
  HWND hwnd;
  UINT first, last;
};
// Returns the claim it replaces (GetMessageA may wait inside a dispatch).
const AfxRecordFilter* AfxSetRecordClaim(const AfxRecordFilter* filter);

// Runs the messages other threads are sending (waiting for), oldest first.
void AfxRunSentMessages();

// Makes hwnd (a top-level window, or null) the active window, with the
// WM_ACTIVATE messages of the change (the window system's activation).
void AfxActivate(HWND hwnd);

// The window is gone (after WM_NCDESTROY): caret, properties, words.
void AfxForgetApiWindow(CWnd* wnd);
// The window is gone: its caret with it.
void AfxForgetCaretOf(HWND hwnd);
// Draws the caret over a paint of its window when shown.
void AfxPaintCaret(CWnd* wnd, CDC& dc);
// Fills with a class background (a CBrush*, or a COLOR_* index + 1).
void AfxFillBackground(CDC& dc, const CRect& rect, void* background);

// The window internals the procedure-style units set.
struct AfxWndAccess {
  static void SetProcedure(CWnd* wnd, WNDPROC proc) { wnd->m_pfnWndProc = proc; }
  static WNDPROC Procedure(const CWnd* wnd) { return wnd->m_pfnWndProc; }
  static void Adopt(CWnd* parent, std::unique_ptr<CWnd> child) { parent->AdoptChild(std::move(child)); }
  static const CString& ClassName(const CWnd* wnd) { return wnd->m_className; }
  static CWndPeerA* Peer(const CWnd* wnd) { return wnd->Peer(); }
};

// A dialog run by a dialog procedure (win32.h's CreateDialogParamA and
// DialogBoxParamA, property pages): the procedure sees each message first;
// what it leaves gets CDialog's handling without its OK and Cancel ends.
class AfxProcDialog : public CDialog {
 public:
  AfxProcDialog(const AfxDlgTemplate* dialogTemplate, DLGPROC proc, LPARAM param, bool selfDelete);
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void SetSelfDelete() { m_selfDelete = true; }
  // A page (a child dialog) leaves Enter and Escape to its sheet.
  BOOL PreTranslateMessage(MSG* msg) override;

 protected:
  void OnOK() override {}
  void OnCancel() override {}
  void PostNcDestroy() override;

 private:
  DLGPROC m_proc;
  LPARAM m_param;
  bool m_selfDelete;
};
// The template of the module (a module without it: any module's); null.
const AfxDlgTemplate* AfxFindDialogTemplate(HINSTANCE module, const char* templateName);
