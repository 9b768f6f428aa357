// The caret: one per GUI thread, drawn by the layer over its window's paint.
#include "platform/win/internal.h"
#include "platform/win/win32.h"

namespace {

struct Caret {
  HWND owner = nullptr;
  int width = 0, height = 0;
  CPoint pos;
  int hidden = 0;     // hides not yet shown again; shown at 0
  bool phase = true;  // the blink's on half
};
Caret g_caret;  // GUI thread

CRect Block() {
  return CRect(g_caret.pos.x, g_caret.pos.y, g_caret.pos.x + g_caret.width, g_caret.pos.y + g_caret.height);
}

bool Visible() { return g_caret.owner != nullptr && g_caret.hidden == 0 && g_caret.phase; }

// Asks a repaint of where the caret is (or was).
void Refresh() {
  if (g_caret.owner == nullptr) return;
  if (CWnd* w = CWnd::FromHandle(g_caret.owner)) {
    CRect b = Block();
    w->InvalidateRect(&b, FALSE);
  }
}

// A null window matches whichever window owns the caret, but nothing matches while there is no
// owner.
bool Owns(HWND hwnd) { return g_caret.owner != nullptr && (hwnd == nullptr || hwnd == g_caret.owner); }

}  // namespace

BOOL CreateCaret(HWND hwnd, HBITMAP, int width, int height) {
  if (!CWnd::IsWindow(hwnd)) return FALSE;
  DestroyCaret();
  g_caret.owner = hwnd;
  g_caret.width = width > 0 ? width : 1;
  g_caret.height = height > 0 ? height : AfxGetTextExtent("x").cy;
  g_caret.pos = CPoint();
  // Starts hidden once, so the caret appears only at the first ShowCaret.
  g_caret.hidden = 1;
  g_caret.phase = true;
  return TRUE;
}

BOOL DestroyCaret() {
  if (g_caret.owner == nullptr) return FALSE;
  // The repaint is asked for before the owner is cleared, since Refresh does nothing without one.
  if (Visible()) Refresh();
  g_caret.owner = nullptr;
  return TRUE;
}

BOOL SetCaretPos(int x, int y) {
  if (g_caret.owner == nullptr) return FALSE;
  if (g_caret.pos == CPoint(x, y)) return TRUE;
  // The old block is repainted first, while pos still names it. Turning the blink on before the
  // second Refresh makes a moved caret show at once, even if it was in its off half.
  if (Visible()) Refresh();
  g_caret.pos = CPoint(x, y);
  g_caret.phase = true;
  if (Visible()) Refresh();
  return TRUE;
}

BOOL GetCaretPos(POINT* point) {
  if (point == nullptr) return FALSE;
  *point = g_caret.pos;
  return TRUE;
}

BOOL ShowCaret(HWND hwnd) {
  if (!Owns(hwnd) || g_caret.hidden == 0) return FALSE;
  // Hides add up: after two HideCaret calls the first ShowCaret only lowers the count, and the
  // second brings the caret back.
  if (--g_caret.hidden == 0) {
    g_caret.phase = true;
    Refresh();
  }
  return TRUE;
}

BOOL HideCaret(HWND hwnd) {
  if (!Owns(hwnd)) return FALSE;
  // Has to come before the count goes up, as Visible is false from then on and the block would
  // stay on screen.
  if (Visible()) Refresh();
  ++g_caret.hidden;
  return TRUE;
}

UINT GetCaretBlinkTime() { return 530; }

void AfxBlinkCaret() {
  if (g_caret.owner == nullptr || g_caret.hidden != 0) return;
  g_caret.phase = !g_caret.phase;
  // Not tied to Visible: the off half needs a repaint too, to take the block away.
  Refresh();
}

bool AfxCaretShown(HWND* owner, RECT* block) {
  if (owner != nullptr) *owner = g_caret.owner;
  if (block != nullptr) *block = Block();
  return Visible();
}

void AfxForgetCaretOf(HWND hwnd) {
  if (g_caret.owner == hwnd) g_caret.owner = nullptr;
}

void AfxPaintCaret(CWnd* wnd, CDC& dc) {
  // Inverting twice restores the pixels, so this must run once over each finished paint.
  if (Visible() && g_caret.owner == wnd->GetSafeHwnd()) dc.InvertRect(Block());
}
