#include "explorer/kernel/ui/framedlg.h"

#include <cstdio>
#include <string>

#include "explorer/kernel/ui/spring.h"
#include "platform/win/propsheet.h"

namespace {

// Messages of the window layer the frame hears when a back end sends them.
constexpr UINT kWmActivate = 0x0006, kWmMoving = 0x0216;
constexpr WORD kWaInactive = 0;
constexpr DWORD kEtchedHorizontal = 0x10;  // SS_ETCHEDHORZ
constexpr size_t kLabelMax = 127, kBalloonMax = 1023;

FrameDialogParams* blockOf(HWND hwnd) {
  return reinterpret_cast<FrameDialogParams*>(GetWindowLongPtrA(hwnd, DWLP_USER));
}

HWND child(HWND frame, int id) { return GetDlgItem(frame, id); }

// A string of the module (a language bundle: one UTF-8 text per number),
// cut to max bytes at a character boundary; false when there is none.
bool loadString(HINSTANCE module, UINT id, size_t max, std::string* out) {
  const auto* text = module != nullptr ? static_cast<const char*>(AfxFindResource(module, RT_STRING, id)) : nullptr;
  if (text == nullptr) return false;
  std::string s(text);
  if (s.size() > max) {
    size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    s.resize(n);
  }
  *out = std::move(s);
  return true;
}

HWND makeChild(HWND frame, const FrameDialogParams* p, const char* className, DWORD style, int cx, int cy, int id) {
  HWND h = CreateWindowExA(0, className, "", WS_CHILD | WS_VISIBLE | style, 0, 0, cx, cy, frame,
                           reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), p->instance, nullptr);
  if (h != nullptr && p->font != nullptr) SendMessageA(h, WM_SETFONT, reinterpret_cast<WPARAM>(p->font), 0);
  return h;
}

HWND makeButton(HWND frame, const FrameDialogParams* p, int id, UINT label) {
  HWND h = makeChild(frame, p, "BUTTON", WS_TABSTOP, 155, 25, id);
  if (h != nullptr) SetTextFromResource(p->instance, label, h);
  return h;
}

bool isSpring(const FrameDialogParams* p) { return (p->flags & FRAME_SPRING) != 0; }

// Makes a page as the frame's child with the given number.
HWND makePage(HWND frame, const FrameDialogParams* p, const FramePage& page, int id, int y, RECT* stored) {
  HWND h = CreateDialogParamA(p->instance, page.dialogTemplate, frame, page.proc, page.param);
  if (h == nullptr) return nullptr;
  SetWindowPos(h, nullptr, 0, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  GetClientRect(h, stored);
  SetWindowLongA(h, GWL_ID, id);
  SetWindowLongA(h, GWL_STYLE, GetWindowLongA(h, GWL_STYLE) | static_cast<LONG>(WS_TABSTOP));
  SetWindowLongA(h, GWL_EXSTYLE, GetWindowLongA(h, GWL_EXSTYLE) | static_cast<LONG>(WS_EX_CONTROLPARENT));
  return h;
}

CSize labelSize(HDC dc, HWND button) {
  CSize size(0, 0);
  if (button == nullptr) return size;
  char text[kLabelMax + 1] = {};
  int n = GetWindowTextA(button, text, sizeof text);
  GetTextExtentPoint32A(dc, text, n, &size);
  return size;
}

bool detailsShown(HWND frame) {
  HWND details = child(frame, FRAME_ID_DETAILS);
  return details != nullptr && IsWindowVisible(details);
}

void place(HWND h, const CRect& r) {
  if (h != nullptr) MoveWindow(h, r.left, r.top, r.Width(), r.Height(), TRUE);
}

void layout(HWND frame, FrameDialogParams* p) {
  FrameLayoutInput in{};
  in.flags = p->flags;
  in.margin = p->margin;
  in.detailsShown = detailsShown(frame);
  HDC dc = GetDC(frame);
  HGDIOBJ old = p->font != nullptr ? SelectObject(dc, p->font) : nullptr;
  in.ok = labelSize(dc, child(frame, FRAME_ID_OK));
  in.cancel = labelSize(dc, child(frame, FRAME_ID_CANCEL));
  in.help = labelSize(dc, child(frame, FRAME_ID_HELP));
  if (!isSpring(p)) in.details = labelSize(dc, child(frame, FRAME_ID_TOGGLE));
  in.extra = labelSize(dc, child(frame, FRAME_ID_EXTRA));
  if (old != nullptr) SelectObject(dc, old);
  ReleaseDC(frame, dc);
  in.mainPage = CSize(p->mainRect.right - p->mainRect.left, p->mainRect.bottom - p->mainRect.top);
  in.detailsPage = CSize(p->detailsRect.right - p->detailsRect.left, p->detailsRect.bottom - p->detailsRect.top);
  const FrameLayout out = FrameDialogLayout(in);

  place(child(frame, FRAME_ID_OK), out.ok);
  place(child(frame, FRAME_ID_CANCEL), out.cancel);
  place(child(frame, FRAME_ID_HELP), out.help);
  place(child(frame, FRAME_ID_EXTRA), out.extra);
  place(child(frame, FRAME_ID_SEPARATOR), out.separator);
  if (HWND toggle = child(frame, FRAME_ID_TOGGLE); toggle != nullptr) {
    if (out.toggleVisible) place(toggle, out.toggle);
    ShowWindow(toggle, out.toggleVisible ? SW_SHOWNA : SW_HIDE);
  }
  place(child(frame, FRAME_ID_MAIN), out.mainPage);
  if (in.detailsShown) place(child(frame, FRAME_ID_DETAILS), out.detailsPage);
  // The client area becomes the layout's: the frame's own strips are kept.
  RECT window{}, client{};
  GetWindowRect(frame, &window);
  GetClientRect(frame, &client);
  const int extraW = (window.right - window.left) - (client.right - client.left);
  const int extraH = (window.bottom - window.top) - (client.bottom - client.top);
  SetWindowPos(frame, nullptr, 0, 0, out.client.cx + extraW, out.client.cy + extraH,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void setDirection(HWND spring, DWORD direction) {
  DWORD style = static_cast<DWORD>(GetWindowLongA(spring, GWL_STYLE));
  SetWindowLongA(spring, GWL_STYLE, static_cast<LONG>((style & ~SPRS_DIRECTION) | direction));
  InvalidateRect(spring, nullptr, TRUE);
}

void showDetails(HWND frame, FrameDialogParams* p, LPARAM lParam) {
  HWND details = child(frame, FRAME_ID_DETAILS);
  if (details == nullptr) {
    RECT main{};
    GetClientRect(child(frame, FRAME_ID_MAIN), &main);
    details = makePage(frame, p, p->detailsPage, FRAME_ID_DETAILS, main.bottom, &p->detailsRect);
    if (details == nullptr) return;
  }
  if (lParam == FRAME_CREATE_ONLY) {
    ShowWindow(details, SW_HIDE);
    return;
  }
  ShowWindow(details, SW_SHOWNA);
  HWND toggle = child(frame, FRAME_ID_TOGGLE);
  if (isSpring(p)) {
    setDirection(toggle, SPRS_UP);
    if (p->flags & FRAME_FLASH) SendMessageA(toggle, SPRM_FLASH, 1, 250);
  } else {
    SetTextFromResource(p->instance, p->detailsShownLabelId, toggle);
  }
  layout(frame, p);
}

void hideDetails(HWND frame, FrameDialogParams* p) {
  if (HWND details = child(frame, FRAME_ID_DETAILS); details != nullptr) ShowWindow(details, SW_HIDE);
  HWND toggle = child(frame, FRAME_ID_TOGGLE);
  if (isSpring(p)) {
    setDirection(toggle, SPRS_DOWN);
    if (p->flags & FRAME_FLASH) SendMessageA(toggle, SPRM_FLASH, 1, 250);
  } else {
    SetTextFromResource(p->instance, p->detailsHiddenLabelId, toggle);
  }
  layout(frame, p);
}

void updateOk(HWND frame) {
  HWND main = child(frame, FRAME_ID_MAIN), details = child(frame, FRAME_ID_DETAILS);
  bool allowed = main != nullptr &&
                 SendMessageA(main, FRAME_QUERYOK, reinterpret_cast<WPARAM>(frame), reinterpret_cast<LPARAM>(details)) != 0;
  if (allowed && details != nullptr)
    allowed = SendMessageA(details, FRAME_QUERYOK, reinterpret_cast<WPARAM>(frame), reinterpret_cast<LPARAM>(main)) != 0;
  EnableWindow(child(frame, FRAME_ID_OK), allowed ? TRUE : FALSE);
}

// Tells each page in turn; true when one answers non-zero.
bool notifyPages(HWND frame, UINT code) {
  for (int id : {FRAME_ID_MAIN, FRAME_ID_DETAILS}) {
    HWND page = child(frame, id);
    if (page == nullptr) continue;
    PSHNOTIFY n{};
    n.hdr.hwndFrom = frame;
    n.hdr.idFrom = 0;
    n.hdr.code = code;
    if (SendMessageA(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n)) != 0) return true;
  }
  return false;
}

void cancelBalloon(HWND frame) {
  KillTimer(frame, FRAME_TIMER_BALLOON_FLASH);
  KillTimer(frame, FRAME_TIMER_BALLOON_SHOW);
}

void onCommand(HWND frame, FrameDialogParams* p, WPARAM wParam, LPARAM lParam) {
  cancelBalloon(frame);
  switch (LOWORD(wParam)) {
    case FRAME_ID_OK:
      if (!notifyPages(frame, PSN_APPLY)) EndDialog(frame, IDOK);
      return;
    case FRAME_ID_CANCEL:
      if (notifyPages(frame, PSN_QUERYCANCEL)) return;
      notifyPages(frame, PSN_RESET);
      EndDialog(frame, IDCANCEL);
      return;
    case FRAME_ID_HELP: {
      HELPINFO info{};
      info.cbSize = 28;
      SendMessageA(child(frame, FRAME_ID_MAIN), WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
      return;
    }
    case FRAME_ID_TOGGLE:
      PostMessageA(frame, FRAMEM_TOGGLE, 0, 0);
      return;
    default:
      if (HWND main = child(frame, FRAME_ID_MAIN); main != nullptr) PostMessageA(main, WM_COMMAND, wParam, lParam);
      (void)p;
      return;
  }
}

// A control's help request goes to its parent's procedure; the frame's own
// controls' to the main page's.
void onHelp(HWND frame, FrameDialogParams* p, WPARAM wParam, LPARAM lParam) {
  const auto* info = reinterpret_cast<const HELPINFO*>(lParam);
  HWND parent = info != nullptr && info->hItemHandle != nullptr ? GetParent(info->hItemHandle) : frame;
  if (parent == nullptr || parent == frame) {
    if (HWND main = child(frame, FRAME_ID_MAIN); main != nullptr && p->mainPage.proc != nullptr)
      p->mainPage.proc(main, WM_HELP, wParam, lParam);
    return;
  }
  if (auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtrA(parent, DWLP_DLGPROC)); proc != nullptr)
    proc(parent, WM_HELP, wParam, lParam);
}

BOOL onInit(HWND frame, FrameDialogParams* p) {
  SetWindowLongPtrA(frame, DWLP_USER, reinterpret_cast<LONG_PTR>(p));
  if (p->titleId != 0) SetTextFromResource(p->instance, p->titleId, frame);
  else SetWindowTextA(frame, p->title != nullptr ? p->title : "");
  makeButton(frame, p, FRAME_ID_OK, p->okLabelId);
  if (p->flags & FRAME_CANCEL) makeButton(frame, p, FRAME_ID_CANCEL, p->cancelLabelId);
  if (p->flags & FRAME_HELP) makeButton(frame, p, FRAME_ID_HELP, p->helpLabelId);
  if (isSpring(p)) {
    HWND spring = makeChild(frame, p, p->springClass, SPRS_HOVERCLICK, 155, 15, FRAME_ID_TOGGLE);
    if (spring != nullptr && (p->flags & FRAME_FLASH)) SendMessageA(spring, SPRM_FLASH, 2, 250);
    if (spring != nullptr && (p->flags & FRAME_BALLOON)) {
      std::string title, text;
      loadString(p->instance, p->balloonTitleId, kBalloonMax, &title);
      loadString(p->instance, p->balloonTextId, kBalloonMax, &text);
      SendMessageA(spring, SPRM_SETBALLOONTITLE, 0, reinterpret_cast<LPARAM>(title.c_str()));
      SendMessageA(spring, SPRM_SETBALLOONTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
      SendMessageA(spring, SPRM_SETBALLOONICON, static_cast<WPARAM>(p->balloonIcon), 0);
      p->balloonSpring = spring;
      SetTimer(frame, FRAME_TIMER_BALLOON_FLASH, 4000, nullptr);
    }
  } else {
    makeButton(frame, p, FRAME_ID_TOGGLE, p->detailsHiddenLabelId);
  }
  if (p->flags & FRAME_EXTRA) makeButton(frame, p, FRAME_ID_EXTRA, p->extraLabelId);
  if ((p->flags & FRAME_BUTTON_ROW) && (p->flags & FRAME_SEPARATOR))
    makeChild(frame, p, "STATIC", kEtchedHorizontal, 155, 3, FRAME_ID_SEPARATOR);
  HWND main = makePage(frame, p, p->mainPage, FRAME_ID_MAIN, 0, &p->mainRect);
  if (main == nullptr) {
    EndDialog(frame, -1);
    return FALSE;
  }
  if (p->flags & FRAME_CREATE_DETAILS) SendMessageA(frame, FRAMEM_SHOWDETAILS, 0, FRAME_CREATE_ONLY);
  SendMessageA(frame, FRAMEM_LAYOUT, 0, 0);
  ShowWindow(main, SW_SHOWNA);
  if (CWnd* page = CWnd::FromHandle(main); page != nullptr) {
    if (CWnd* first = page->GetNextDlgTabItem(nullptr); first != nullptr) first->SetFocus();
    else page->SetFocus();
  }
  return FALSE;
}

INT_PTR CALLBACK FrameProc(HWND frame, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) return onInit(frame, reinterpret_cast<FrameDialogParams*>(lParam));
  FrameDialogParams* p = blockOf(frame);
  if (p == nullptr) return FALSE;
  switch (message) {
    case FRAMEM_LAYOUT: layout(frame, p); return TRUE;
    case FRAMEM_TOGGLE:
      if (detailsShown(frame)) hideDetails(frame, p);
      else showDetails(frame, p, 0);
      return TRUE;
    case FRAMEM_SHOWDETAILS: showDetails(frame, p, lParam); return TRUE;
    case FRAMEM_HIDEDETAILS: hideDetails(frame, p); return TRUE;
    case FRAMEM_UPDATEOK: updateOk(frame); return TRUE;
    case FRAMEM_CANCELBALLOON: cancelBalloon(frame); return TRUE;
    case WM_COMMAND: onCommand(frame, p, wParam, lParam); return TRUE;
    case WM_HELP: onHelp(frame, p, wParam, lParam); return TRUE;
    case WM_TIMER:
      if (wParam == FRAME_TIMER_BALLOON_FLASH) {
        if (HWND spring = child(frame, FRAME_ID_TOGGLE); spring != nullptr) SendMessageA(spring, SPRM_FLASH, 3, 100);
        KillTimer(frame, FRAME_TIMER_BALLOON_FLASH);
        SetTimer(frame, FRAME_TIMER_BALLOON_SHOW, 300, nullptr);
        return TRUE;
      }
      if (wParam == FRAME_TIMER_BALLOON_SHOW) {
        if (HWND spring = child(frame, FRAME_ID_TOGGLE); spring != nullptr)
          SendMessageA(spring, SPRM_SHOWBALLOON, 1, 4000);
        KillTimer(frame, FRAME_TIMER_BALLOON_SHOW);
        return TRUE;
      }
      return FALSE;
    case WM_MOVE: case kWmMoving:
      if (p->balloonSpring != nullptr) PostMessageA(p->balloonSpring, SPRM_MOVEBALLOON, 0, 0);
      return FALSE;
    case kWmActivate:
      if (LOWORD(wParam) == kWaInactive && p->balloonSpring != nullptr) {
        SendMessageA(p->balloonSpring, SPRM_SHOWBALLOON, 0, 0);
        p->balloonSpring = nullptr;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

HFONT CreateDialogFont() {
  LOGFONT lf{};
  HDC screen = GetDC(nullptr);
  lf.lfHeight = -MulDiv(8, screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 96, 72);
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  lf.lfWeight = 0;
  lf.lfCharSet = 0;  // ANSI_CHARSET
  std::snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", "Tahoma");
  return CreateFontIndirectA(&lf);
}

BOOL SetTextFromResource(HINSTANCE module, UINT id, HWND window) {
  std::string text;
  if (!loadString(module, id, kLabelMax, &text)) return FALSE;
  return SetWindowTextA(window, text.c_str());
}

INT_PTR FrameDialogBox(FrameDialogParams* p) {
  if (p == nullptr) return -1;
  DWORD style = WS_CAPTION | DS_MODALFRAME | DS_SETFONT | DS_CENTER;
  if (p->flags & FRAME_CANCEL) style |= WS_SYSMENU;
  if (p->flags & FRAME_CONTEXT_HELP) style |= DS_CONTEXTHELP;
  const AfxDlgTemplate frame{"", style, 0, 0, 0, 330, 39, "Tahoma", 8, nullptr, 0};
  HFONT made = nullptr;
  if (p->font == nullptr) p->font = made = CreateDialogFont();
  if (p->margin < 5 || p->margin > 10) p->margin = 5;
  if (isSpring(p) && p->springClass == nullptr) p->springClass = kSpringDefaultClass;
  INT_PTR result = DialogBoxIndirectParamA(p->instance, &frame, p->owner, FrameProc, reinterpret_cast<LPARAM>(p));
  if (made != nullptr) {
    p->font = nullptr;
    DeleteObject(made);
  }
  return result;
}
