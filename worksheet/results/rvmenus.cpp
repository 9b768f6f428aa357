// The result view's menus, copies, context menus, the History drag, client
// edges, and the subclass its panes share (keys, focus, context menus).
#include <cstring>

#include "platform/win/dragimg.h"
#include "worksheet/results/gridcontainer.h"
#include "worksheet/results/rvstate.h"

namespace rv {

namespace {

// Puts one window procedure in front of the view's tab control and panes, and carries out the
// commands their menus send. A key, a focus change or a context menu in a pane reaches PaneProc
// first, which passes it to the view and, where needed, on to the procedure it replaced, kept as a
// window property. A menu choice comes back to the view as WM_COMMAND and ends in OnCommand, so
// the ids in BuildMenus and OnCommand must agree.
constexpr char kPrevProp[] = "SqlResultViewPane";

// The lowest bit of GetKeyState is the toggle state, which stays set after a key is released, so
// it is masked out before the test.
bool Down(int vk) { return (static_cast<unsigned short>(GetKeyState(vk)) & ~1u) != 0; }

ResultView* ViewOfChild(HWND child) { return Of(GetParent(child)); }

void PutOnClipboard(const std::string& text) {
  if (!text.empty()) AfxSetClipboardText(CString(text.c_str()));
}

LRESULT CALLBACK PaneProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto previous = reinterpret_cast<WNDPROC>(GetPropA(hwnd, kPrevProp));
  ResultView* v = ViewOfChild(hwnd);
  // The view is gone from its parent's property once Destroy has run, while the children still get
  // messages; they then go straight to the replaced procedure.
  if (v == nullptr || previous == nullptr) return previous != nullptr ? CallWindowProcA(previous, hwnd, message, wParam, lParam)
                                                                      : DefWindowProcA(hwnd, message, wParam, lParam);
  switch (message) {
    case WM_SETFOCUS: case WM_KILLFOCUS: {
      // The control handles the focus change itself before the view hears of it. A loss is
      // reported as 0, so the view's lastFocus is empty until another pane gains the focus.
      LRESULT r = CallWindowProcA(previous, hwnd, message, wParam, lParam);
      SendMessageA(v->hwnd, SRVM_CHILDFOCUS, 0, message == WM_SETFOCUS ? reinterpret_cast<LPARAM>(hwnd) : 0);
      return r;
    }
    case WM_KEYDOWN:
      if (Down(VK_CONTROL) && (wParam == 'C' || wParam == 'c' || wParam == VK_INSERT)) {
        // The history is a list view without a copy of its own, so its selected statements are
        // gathered here; the other panes answer WM_COPY.
        if (hwnd == v->history) CopyHistorySql(*v);
        else SendMessageA(hwnd, WM_COPY, 0, 0);
      }
      // Every key is offered to the view (and its parent) first.
      if (SendMessageA(v->hwnd, WM_KEYDOWN, wParam, lParam) != 0) return 0;
      return CallWindowProcA(previous, hwnd, message, wParam, lParam);
    case WM_CONTEXTMENU: return SendMessageA(v->hwnd, message, wParam, lParam);
    case WM_NOTIFY:
      if (reinterpret_cast<const NMHDR*>(lParam)->code == static_cast<UINT>(-15)) {
        SendMessageA(GetParent(v->hwnd), WM_NOTIFY, wParam, lParam);
        return 0;
      }
      break;
    default: break;
  }
  return CallWindowProcA(previous, hwnd, message, wParam, lParam);
}

void Popup(CMenu& menu, std::initializer_list<std::pair<UINT, const char*>> items) {
  menu.CreatePopupMenu();
  for (const auto& [id, text] : items) {
    if (id == 0) menu.AppendMenu(MF_SEPARATOR);
    else menu.AppendMenu(MF_STRING, id, text);
  }
}

}  // namespace

// Keeps the replaced procedure as a property of the child. It must be called once per child: a
// second call would store PaneProc as its own predecessor and calls would never end.
void Subclass(ResultView&, HWND child) {
  LONG_PTR previous = SetWindowLongPtrA(child, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&PaneProc));
  SetPropA(child, kPrevProp, reinterpret_cast<HANDLE>(previous));
}

// The index is fixed by MenuOfChild: 0 History, 1 Results, 2 Messages, 3 Grid. An id of 0 makes a
// separator.
void BuildMenus(ResultView& v) {
  Popup(v.menus[0], {{240, "Copy Sql"}, {244, "Clear"}, {0, nullptr}, {251, "Select All"}});
  Popup(v.menus[1], {{241, "Copy"}, {245, "Clear"}, {0, nullptr}, {250, "Select All"}});
  Popup(v.menus[2], {{243, "Copy"}, {246, "Clear"}, {0, nullptr}, {249, "Select All"}});
  Popup(v.menus[3], {{242, "Copy"}, {0, nullptr}, {248, "Select All"}});
}

HMENU MenuOfChild(ResultView& v, HWND child) {
  if (child == nullptr) return nullptr;
  if (child == v.grid) return v.menus[3].GetSafeHmenu();
  if (child == v.history) return v.menus[0].GetSafeHmenu();
  if (child == v.results) return v.menus[1].GetSafeHmenu();
  if (child == v.messages) return v.menus[2].GetSafeHmenu();
  return nullptr;
}

// Walks the selected rows from the top, starting at -1 so that row 0 is included. The separator
// follows each statement, the last too: "a" and "b" with ";" give "a;b;". The buffer takes at most
// 2047 characters of a statement.
std::string SelectedHistorySql(ResultView& v, const char* separator) {
  std::string out;
  for (int row = -1; (row = static_cast<int>(SendMessageA(v.history, LVM_GETNEXTITEM, static_cast<WPARAM>(row),
                                                             LVNI_SELECTED))) >= 0;) {
    char text[2048] = {};
    LVITEM item{0, 0, 1, 0, 0, text, sizeof text, 0, 0};
    SendMessageA(v.history, LVM_GETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    out += text;
    out += separator;
  }
  return out;
}

void CopyHistorySql(ResultView& v) { PutOnClipboard(SelectedHistorySql(v, "\r\n")); }

bool OnCommand(ResultView& v, UINT id) {
  switch (id) {
    case 240: CopyHistorySql(v); return true;
    case 241: SendMessageA(v.results, WM_COPY, 0, 0); return true;
    case 243: SendMessageA(v.messages, WM_COPY, 0, 0); return true;
    case 242:
      if (HWND grid = GridContainerCurrent(v.grid)) SendMessageA(grid, WM_COPY, 0, 0);
      return true;
    case 248:  // a click on the corner selects the whole grid
      if (HWND grid = GridContainerCurrent(v.grid)) {
        SendMessageA(grid, WM_LBUTTONDOWN, MK_LBUTTON, 0);
        SendMessageA(grid, WM_LBUTTONUP, 0, 0);
      }
      return true;
    case 247: PrintResults(v); return true;
    case 244: SendMessageA(v.history, LVM_DELETEALLITEMS, 0, 0); return true;
    case 245: SendMessageA(v.results, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("")); return true;
    case 246: SendMessageA(v.messages, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("")); return true;
    case 249: SendMessageA(v.messages, EM_SETSEL, 0, -1); return true;
    case 250: SendMessageA(v.results, EM_SETSEL, 0, -1); return true;
    case 251: {
      LVITEM all{0, 0, 0, LVIS_SELECTED, LVIS_SELECTED, nullptr, 0, 0, 0};
      // Row -1 applies the state to all rows at once.
      SendMessageA(v.history, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&all));
      return true;
    }
    default: return false;
  }
}

// Goes by the cursor, not by the message's coordinates: with the pointer outside the active pane
// no menu opens. The choice is posted to the view as WM_COMMAND.
void OnContextMenu(ResultView& v, LPARAM) {
  if (v.active == nullptr) return;
  CPoint p;
  GetCursorPos(&p);
  RECT r;
  GetWindowRect(v.active, &r);
  if (!CRect(r).PtInRect(p)) return;
  HMENU menu = MenuOfChild(v, v.active);
  if (menu != nullptr) TrackPopupMenu(menu, TPM_RIGHTBUTTON, p.x, p.y, 0, v.hwnd, nullptr);
}

// The capture goes to the view's parent, which therefore gets the mouse messages of the drag and
// ends it with SRVM_ENDDRAG. The null window makes the image's position a screen position.
void BeginHistoryDrag(ResultView& v) {
  v.drag = 1;
  SetCapture(GetParent(v.hwnd));
  CPoint p;
  GetCursorPos(&p);
  ImageList_BeginDrag(v.dragImage.GetSafeHandle(), 0, 0, 0);
  ImageList_DragEnter(nullptr, p.x, p.y);
}

// Returns 1 when no drag is on and 0 when it ended one. The drag flag keeps a stray call from
// releasing a capture somebody else holds.
LRESULT EndDrag(ResultView& v) {
  if (v.drag == 0) return 1;
  ImageList_DragLeave(nullptr);
  ImageList_EndDrag();
  ReleaseCapture();
  v.drag = 0;
  return 0;
}

void SetClientEdges(ResultView& v, bool on) {
  v.clientEdges = on;
  EnumChildWindows(
      v.hwnd,
      [](HWND child, LPARAM set) -> BOOL {
        DWORD ex = static_cast<DWORD>(GetWindowLongA(child, GWL_EXSTYLE));
        ex = set != 0 ? ex | WS_EX_CLIENTEDGE : ex & ~WS_EX_CLIENTEDGE;
        SetWindowLongA(child, GWL_EXSTYLE, static_cast<LONG>(ex));
        // Windows caches the frame, so a changed edge style shows only after SWP_FRAMECHANGED.
        SetWindowPos(child, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
        InvalidateRect(child, nullptr, TRUE);
        return TRUE;
      },
      on ? 1 : 0);
  // The height left for the panes depends on clientEdges, so they are laid out again.
  Layout(v);
}

}  // namespace rv
