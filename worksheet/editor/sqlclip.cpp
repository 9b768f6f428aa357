// The clipboard (text) and the edit popup menu.
#include <cstring>

#include "worksheet/editor/sqleditor.h"
#include "worksheet/editor/sqlview.h"

namespace sqleditor {

// Without a selection the caret's line is copied. An empty text returns before the clipboard is
// opened, so its former contents stay.
void CopyToClipboard(CTextViewPortWindow& v) {
  std::string text;
  if (v.m_sel.active) {
    OrderedRange r = Ordered(v.m_sel);
    text = v.m_text->GetRangeText(r.firstLine, r.firstColumn, r.lastLine, r.lastColumn);
  } else {
    text = v.m_text->GetLineText(v.m_caretLine, 0, kNoPosition);
  }
  if (text.empty()) return;
  // The clipboard takes a movable block, and CF_TEXT ends with a NUL, hence the extra byte.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
  if (block == nullptr) return;
  memcpy(GlobalLock(block), text.c_str(), text.size() + 1);
  GlobalUnlock(block);
  if (!OpenClipboard(nullptr)) {
    // The clipboard has not taken the block, so it is still ours to free.
    GlobalFree(block);
    return;
  }
  EmptyClipboard();
  // On success the system owns the block, which is why it is not freed here.
  SetClipboardData(CF_TEXT, block);
  CloseClipboard();
}

void PasteFromClipboard(CTextViewPortWindow& v) {
  if (!IsClipboardFormatAvailable(CF_TEXT) || !OpenClipboard(nullptr)) return;
  std::string text;
  if (auto block = static_cast<HGLOBAL>(GetClipboardData(CF_TEXT))) {
    const auto* p = static_cast<const char*>(GlobalLock(block));
    // The block belongs to the clipboard, so it is copied before closing; its size bounds the
    // search for a NUL it may lack.
    text.assign(p, strnlen(p, GlobalSize(block)));
    GlobalUnlock(block);
  }
  CloseClipboard();
  if (text.empty()) return;
  // Reached with text in hand, so a paste that brings nothing leaves the selection alone.
  DeleteSelection(v);
  InsertAtCaret(v, text);
}

// The caller owns the menu: OnContextMenu destroys it after use.
HMENU BuildEditMenu(CTextViewPortWindow& v) {
  HMENU menu = AfxStandardEditMenu();
  // From the highest position down, since each deletion moves the later items up.
  for (UINT position : {11u, 10u, 9u, 8u}) DeleteMenu(menu, position, MF_BYPOSITION);
  for (UINT position = 1; position <= 5; ++position) EnableMenuItem(menu, position, MF_BYPOSITION | MF_GRAYED);
  auto enable = [&](UINT position, bool on) {
    EnableMenuItem(menu, position, MF_BYPOSITION | (on ? MF_ENABLED : MF_GRAYED));
  };
  const bool selection = v.m_sel.active;
  if (!v.m_readOnly) {
    if (selection) enable(2, true), enable(3, true), enable(5, true);
    enable(0, v.m_text->CanUndo());
    if (IsClipboardFormatAvailable(CF_OEMTEXT) || IsClipboardFormatAvailable(CF_UNICODETEXT) ||
        IsClipboardFormatAvailable(CF_TEXT))
      enable(4, true);
  } else {
    enable(0, false);
    if (selection) enable(3, true);
  }
  return menu;
}

void OnContextMenu(CTextViewPortWindow& v, LPARAM lParam) {
  HMENU menu = BuildEditMenu(v);
  // The coordinates as unsigned 16-bit values.
  int x = LOWORD(static_cast<uintptr_t>(lParam)), y = HIWORD(static_cast<uintptr_t>(lParam));
  UINT chosen = static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, x, y, 0, v.m_hwnd, nullptr));
  DestroyMenu(menu);
  // The chosen command id is itself the message to post, 0 meaning that nothing was chosen.
  // EM_SETSEL gets offsets 0 and 0xFFFFFFFF.
  if (chosen != 0)
    PostMessageA(v.m_hwnd, chosen, 0, chosen == EM_SETSEL ? static_cast<LPARAM>(0xFFFFFFFF) : 0);
}

}  // namespace sqleditor
