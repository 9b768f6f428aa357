// The editor window: its class record, creation and end, and the message
// table (the input messages are the input units').
#include <cstring>
#include <new>

#include "worksheet/editor/sqleditor.h"
#include "worksheet/editor/sqlview.h"

using namespace sqleditor;

namespace {

// Good for one creation: Create clears it when it takes effect.
bool g_failNextCreation = false;

// Null before Create has stored the view and after the window's destruction; EditorProc then
// leaves messages to DefWindowProcA.
CTextViewPortWindow* ViewOf(HWND hwnd) { return static_cast<CTextViewPortWindow*>(GetPropA(hwnd, "TCEALGO_VIEW")); }

// The pattern bitmap doubles as the flag for the margin; Create makes it when SES_SELECTIONMARGIN
// is set.
bool HasMargin(const CTextViewPortWindow& v) { return v.m_marginPattern != nullptr; }

// Handles WM_NCCREATE, where answering 0 makes the window's creation fail. The objects are built
// and stored in window properties before any call that sends the window further messages.
LRESULT Create(HWND hwnd, WPARAM wParam, LPARAM lParam) {
  const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
  const DWORD bits = cs != nullptr ? static_cast<DWORD>(cs->style) & 0xFFFF : 0;
  if (g_failNextCreation) {
    g_failNextCreation = false;
    return 0;
  }
  auto* text = new (std::nothrow) CText;
  if (text == nullptr) return 0;
  auto* view = new (std::nothrow) CTextViewPortWindow(text, hwnd);
  if (view == nullptr) {
    // The text does not own a view yet, so it is the one thing to free.
    delete text;
    return 0;
  }
  // From here the text owns the view. The window owns the text through its property, and the view
  // property is just a way to find the view.
  text->AddView(std::unique_ptr<CTextView>(view));
  SetPropA(hwnd, "TCEALGO_TEXT", text);
  SetPropA(hwnd, "TCEALGO_VIEW", view);
  view->m_readOnly = (bits & SES_READONLY) != 0;
  if ((bits & SES_SELECTIONMARGIN) != 0) {
    // 8 x 8, rows alternately 0x55 and 0xAA (16-bit aligned rows).
    static const BYTE rows[16] = {0x55, 0, 0xAA, 0, 0x55, 0, 0xAA, 0, 0x55, 0, 0xAA, 0, 0x55, 0, 0xAA, 0};
    view->m_marginPattern = CreateBitmap(8, 8, 1, 1, rows);
    // The layer has no right-pointing arrow: its arrow serves.
    view->m_marginCursor = LoadCursorA(nullptr, IDC_ARROW);
  }
  // The margin (when asked) is known before the frame is recomputed.
  DWORD style = static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE));
  style = (style & ~WS_CLIPCHILDREN) | WS_CLIPSIBLINGS | WS_VSCROLL | WS_HSCROLL;
  SetWindowLongA(hwnd, GWL_STYLE, static_cast<LONG>(style));
  // Changed style bits affect the frame only once it is recomputed, which SWP_FRAMECHANGED asks
  // for; position, size and order stay.
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
  text->SetLanguage(MakeLanguage(bits & SES_LANGUAGE));
  LOGFONT lf{};
  CDC screen;
  // Ten points in pixels: at 96 dots per inch, 10 * 96 / 72 rounds to 13, so the height is -13.
  // The minus sign asks for character height and not cell height.
  lf.lfHeight = -MulDiv(10, screen.GetDeviceCaps(LOGPIXELSY), 72);
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = DEFAULT_CHARSET;
  snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", "Courier New");
  // The property owns the font; WM_SETFONT deletes it when another replaces it, and
  // SqleditwndDestroy at the end.
  SetPropA(hwnd, "TCEWIN_FONT", CreateFontIndirectA(&lf));
  SetPropA(hwnd, "ALTERNATE_FONT", nullptr);
  view->Refresh();
  // The find dialog's message number is assigned at run time, so EditorProc compares it in its
  // default branch and not as a case.
  view->m_findMessage = RegisterWindowMessageA("commdlg_FindReplace");
  return DefWindowProcA(hwnd, WM_NCCREATE, wParam, lParam);
}

void SqleditwndDestroy(HWND hwnd) {
  auto* text = static_cast<CText*>(RemovePropA(hwnd, "TCEALGO_TEXT"));
  // The text deletes its views; the view takes its property with it.
  delete text;
  // Deleted after the text and its views, so no view is left that could use the font.
  if (HGDIOBJ font = RemovePropA(hwnd, "TCEWIN_FONT")) DeleteObject(font);
  RemovePropA(hwnd, "ALTERNATE_FONT");
}

// The anchor and end offsets, or the caret's twice without a selection.
void SelectionOffsets(const CTextViewPortWindow& v, uint32_t* anchor, uint32_t* end) {
  if (v.m_sel.active) {
    *anchor = v.m_text->PosToOffset(v.m_sel.anchorLine, v.m_sel.anchorColumn);
    *end = v.m_text->PosToOffset(v.m_sel.endLine, v.m_sel.endColumn);
  } else {
    *anchor = *end = v.CaretOffset();
  }
}

// Creation comes first because there is no view yet. Other messages need one, and those that
// arrive before creation or after destruction go to the default procedure.
LRESULT CALLBACK EditorProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) return Create(hwnd, wParam, lParam);
  CTextViewPortWindow* v = ViewOf(hwnd);
  if (v == nullptr) return DefWindowProcA(hwnd, message, wParam, lParam);
  CText& text = *v->m_text;
  switch (message) {
    // This deletes both the text and the view, so v and text must not be used afterwards.
    case WM_DESTROY: SqleditwndDestroy(hwnd); return 0;
    case WM_NCCALCSIZE: {
      LRESULT r = DefWindowProcA(hwnd, message, wParam, lParam);
      // The margin is taken from the client area's left side, so its points have negative client x
      // coordinates, which is what WM_NCHITTEST looks for.
      if (HasMargin(*v) && wParam == FALSE && lParam != 0) reinterpret_cast<RECT*>(lParam)->left += kSelectionMarginWidth;
      return r;
    }
    case WM_NCPAINT:
      DefWindowProcA(hwnd, message, wParam, lParam);
      v->PaintMargin();
      return 0;
    case WM_NCHITTEST: {
      LRESULT r = DefWindowProcA(hwnd, message, wParam, lParam);
      if (r == HTNOWHERE || !HasMargin(*v)) return r;
      POINT p(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      ScreenToClient(hwnd, &p);
      // Client x from -20 to -1 is the margin. Calling it HTLEFT lets WM_SETCURSOR pick the
      // margin's cursor and makes clicks there arrive as the non-client mouse messages handled
      // below.
      return p.x < 0 && p.x >= -kSelectionMarginWidth ? HTLEFT : r;
    }
    case WM_SETCURSOR:
      // The window under the mouse may be another one, which is left to the default. TRUE ends the
      // handling, so that the cursor set here stays.
      if (reinterpret_cast<HWND>(wParam) == hwnd) {
        WORD hit = LOWORD(static_cast<uintptr_t>(lParam));
        if (hit == HTLEFT && v->m_marginCursor != nullptr) {
          SetCursor(v->m_marginCursor);
          return TRUE;
        }
        if (hit == HTCLIENT) {
          SetCursor(v->m_ibeam);
          return TRUE;
        }
      }
      return DefWindowProcA(hwnd, message, wParam, lParam);
    case WM_SETFOCUS:
      // The caret is shared by the windows of a thread, so it exists just while the editor has the
      // focus. A new caret is hidden, which allows placing it before it is shown.
      CreateCaret(hwnd, nullptr, 1, v->Metrics().tmHeight);
      v->UpdateCaret();
      ShowCaret(hwnd);
      return 0;
    case WM_KILLFOCUS: DestroyCaret(); return 0;
    case WM_SIZE: v->OnSize(); return 0;
    case WM_PAINT: v->Paint(); return 0;
    case WM_VSCROLL: v->OnScroll(SB_VERT, wParam); return 0;
    case WM_HSCROLL: v->OnScroll(SB_HORZ, wParam); return 0;
    case WM_SETFONT: {
      // The editor owns the fonts it is given.
      HGDIOBJ old = GetPropA(hwnd, "TCEWIN_FONT");
      // Setting the same font again must not delete it, as the property goes on holding it. A
      // sender gives up its font here and must not delete it later.
      if (old != nullptr && old != reinterpret_cast<HGDIOBJ>(wParam)) DeleteObject(old);
      SetPropA(hwnd, "TCEWIN_FONT", reinterpret_cast<HANDLE>(wParam));
      // Comes after the property is set, so that the new font is the one measured.
      v->Remeasure();
      InvalidateRect(hwnd, nullptr, FALSE);
      v->PostOnce(SEDM_RECALCWIDTH);
      v->PostOnce(WM_SIZE);
      return 0;
    }
    case WM_SETTEXT: {
      const char* s = reinterpret_cast<const char*>(lParam);
      text.SetText(s != nullptr ? s : "");
      v->SetCaret(0, 0);
      // Cleared before Refresh, so that loading a text is not announced to the parent as an
      // EN_CHANGE.
      v->m_changeLatch = false;
      v->Refresh();
      v->PostOnce(WM_SIZE);
      InvalidateRect(hwnd, nullptr, FALSE);
      v->m_sel.active = false;
      return 1;
    }
    case WM_GETTEXT: {
      auto* out = reinterpret_cast<char*>(lParam);
      if (out == nullptr || wParam == 0) return 0;
      std::string all = text.GetRangeText(0, 0, text.GetLineCount() - 1, kNoPosition);
      // wParam counts the NUL: with a size of 5, "abcdefg" is cut to "abcd" and the answer is 4.
      size_t n = std::min(all.size(), static_cast<size_t>(wParam) - 1);
      memcpy(out, all.data(), n);
      out[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: return text.GetTextLength();
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTTAB | DLGC_WANTALLKEYS | DLGC_HASSETSEL | DLGC_WANTCHARS;
    case EM_GETSEL: {
      uint32_t anchor, end;
      SelectionOffsets(*v, &anchor, &end);
      if (wParam != 0) *reinterpret_cast<DWORD*>(wParam) = anchor;
      if (lParam != 0) *reinterpret_cast<DWORD*>(lParam) = end;
      // The answer has 16 bits for each offset, so from 65536 on it is -1; the full values have
      // already been stored through the pointers.
      if (anchor >= 0x10000 || end >= 0x10000) return -1;
      return MAKELONG(static_cast<WORD>(anchor), static_cast<WORD>(end));
    }
    case EM_SETSEL: {
      uint32_t anchorLine, anchorColumn, endLine, endColumn;
      text.OffsetToPos(static_cast<uint32_t>(wParam), &anchorLine, &anchorColumn);
      text.OffsetToPos(static_cast<uint32_t>(lParam), &endLine, &endColumn);
      // The caret goes to the end of the selection, not to its anchor.
      v->SetCaret(endLine, endColumn);
      // Selection's fields run columns first, then lines, unlike the line and column order used
      // elsewhere.
      v->m_sel = Selection{true, anchorColumn, endColumn, anchorLine, endLine};
      v->NormaliseSelection();
      v->Refresh();
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    }
    case EM_GETMODIFY: return text.IsModified();
    case EM_SETMODIFY: text.SetModified(wParam != 0); return 0;
    case EM_REPLACESEL: {
      const char* s = reinterpret_cast<const char*>(lParam);
      DeleteSelection(*v);
      // A null string counts as empty, so the message then just deletes the selection. The
      // read-only flag is not looked at, as with the other editing messages from the host.
      InsertAtCaret(*v, s != nullptr ? s : "");
      v->Refresh();
      return 0;
    }
    case EM_CANUNDO: return text.CanUndo();
    case EM_UNDO: case WM_UNDO: UndoEdit(*v); v->Refresh(); return 0;
    case EM_REDO: RedoEdit(*v); v->Refresh(); return 0;
    case EM_CANREDO: return text.CanRedo();
    case EM_SETREADONLY:
      v->m_readOnly = wParam != 0;
      InvalidateRect(hwnd, nullptr, FALSE);
      return 1;
    case EM_EXGETSEL: {
      uint32_t anchor, end;
      SelectionOffsets(*v, &anchor, &end);
      if (auto* r = reinterpret_cast<CHARRANGE*>(lParam)) r->cpMin = static_cast<LONG>(anchor), r->cpMax = static_cast<LONG>(end);
      return 0;
    }
    case EM_GETSELTEXT: {
      auto* out = reinterpret_cast<char*>(lParam);
      if (!v->m_sel.active || out == nullptr) {
        if (out != nullptr) *out = 0;
        return 0;
      }
      OrderedRange r = Ordered(v->m_sel);
      std::string s = text.GetRangeText(r.firstLine, r.firstColumn, r.lastLine, r.lastColumn);
      // The message carries no buffer size: the sender must provide room for the whole selection
      // and its NUL.
      memcpy(out, s.c_str(), s.size() + 1);
      return static_cast<LRESULT>(s.size());
    }
    case SEDM_ADDKEYWORD: {
      const auto* word = reinterpret_cast<const char* const*>(lParam);
      // lParam is the address of a pointer, so both levels are checked. Without a language there
      // is nowhere to put the word and it is ignored.
      if (word != nullptr && *word != nullptr && text.GetLanguage() != nullptr) text.GetLanguage()->AddKeyword(*word);
      return 0;
    }
    case SEDM_GETCARETPOS:
      if (wParam != 0) *reinterpret_cast<DWORD*>(wParam) = v->m_caretLine;
      // This is the column as displayed, which can differ from the caret's byte column, for
      // instance after tabs.
      if (lParam != 0) *reinterpret_cast<DWORD*>(lParam) = v->m_caretDisplay;
      return 1;
    case SEDM_SETSHOWSPACES: {
      bool was = v->m_showSpaces;
      v->m_showSpaces = wParam != 0;
      // Measuring and repainting are needed just when the setting really changes.
      if (was != v->m_showSpaces) {
        v->Remeasure();
        InvalidateRect(hwnd, nullptr, FALSE);
      }
      return was;
    }
    case SEDM_GETSHOWSPACES: return v->m_showSpaces;
    case SEDM_CHARFROMPOINT: {
      uint32_t line, display, column;
      v->PointToPos(static_cast<int>(static_cast<intptr_t>(wParam)), static_cast<int>(lParam), &line, &display, &column);
      // The position uses the byte column; the display column that PointToPos also gives is not
      // needed here.
      return text.PosToOffset(line, column);
    }
    case SEDM_ISFINDOPEN: return v->m_findDialog != nullptr;
    case SEDM_SELCHANGED: v->SendSelChange(); return 0;
    case SEDM_RECALCWIDTH: v->RecalcWidth(); return 0;
    // Input.
    case WM_KEYDOWN:
      // Keys the editor does not handle are passed to the parent, so the host can act on them.
      if (!OnKeyDown(*v, wParam)) SendMessageA(GetParent(hwnd), WM_KEYDOWN, wParam, lParam);
      return 0;
    case WM_KEYUP:
      // The modifier keys are sampled on release too, before the parent hears of the key.
      SampleModifiers(*v);
      SendMessageA(GetParent(hwnd), WM_KEYUP, wParam, lParam);
      return 0;
    case WM_CHAR: OnChar(*v, wParam); return 0;
    case WM_LBUTTONDOWN: case WM_MOUSEMOVE: case WM_LBUTTONUP: case WM_LBUTTONDBLCLK: case WM_MOUSEWHEEL:
      OnMouse(*v, message, wParam, lParam);
      return 0;
    case WM_NCLBUTTONDOWN: case WM_NCMOUSEMOVE: case WM_NCLBUTTONUP:
      // These come from the margin, which is outside the client area; what OnMarginMouse does not
      // take, such as clicks on scroll bars, gets the default handling.
      if (OnMarginMouse(*v, message, wParam, lParam)) return 0;
      return DefWindowProcA(hwnd, message, wParam, lParam);
    // The clipboard and the menu: the host's messages edit a read-only editor too.
    case WM_COPY: CopyToClipboard(*v); return 0;
    case WM_CUT:
      // Copied first, because the deletion removes the very text to be copied.
      CopyToClipboard(*v);
      DeleteSelection(*v);
      v->Refresh();
      return 0;
    case WM_PASTE:
      PasteFromClipboard(*v);
      v->Refresh();
      return 0;
    case WM_CLEAR:
      DeleteSelection(*v);
      v->Refresh();
      return 0;
    case WM_CONTEXTMENU: OnContextMenu(*v, lParam); return 0;
    case SEDM_GETEDITMENU: return reinterpret_cast<LRESULT>(BuildEditMenu(*v));
    // Search.
    case EM_FINDTEXTEX: return FindText(*v, wParam, reinterpret_cast<FINDTEXTEXA*>(lParam));
    case EM_FINDTEXT: {
      const auto* find = reinterpret_cast<const FINDTEXTA*>(lParam);
      if (find == nullptr) return -1;
      // The request is widened to the extended form so that one search serves both messages; the
      // range found, set to -1 beforehand, is dropped and just the result is returned.
      FINDTEXTEXA ex{find->chrg, find->lpstrText, {-1, -1}};
      return FindText(*v, wParam, &ex);
    }
    default:
      // A failed registration leaves the number 0, which is WM_NULL; the second test keeps that
      // from being taken for the find message.
      if (message == v->m_findMessage && message != 0) {
        OnFindReplace(*v, reinterpret_cast<const FINDREPLACEA*>(lParam));
        return 0;
      }
      return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

}  // namespace

// Fields not named here stay zero, so the host adds its instance itself. There is no class cursor
// because WM_SETCURSOR chooses it.
void SqlEditorFillClass(WNDCLASSEXA* wc) {
  if (wc == nullptr) return;
  *wc = WNDCLASSEXA{};
  wc->cbSize = sizeof *wc;
  wc->style = CS_DBLCLKS;
  wc->lpfnWndProc = &EditorProc;
  wc->cbWndExtra = 20;
  wc->lpszClassName = kSqlEditorClass;
}

// One matching page is enough: OEM 437 with ANSI 1252 gives "Courier New", 932 with 932 gives
// "Tahoma".
const char* SqlEditorFaceFor(UINT oemCodePage, UINT ansiCodePage) {
  return oemCodePage == 936 || oemCodePage == 949 || ansiCodePage == 1252 ? "Courier New" : "Tahoma";
}

void SqlEditorFailNextCreation() { g_failNextCreation = true; }
