#include "explorer/kernel/ui/errordlg.h"

#include <algorithm>
#include <string>

#include "explorer/kernel/ruxmodule.h"
#include "explorer/kernel/ui/framedlg.h"
#include "explorer/kernel/ui/kernelwindows.h"
#include "platform/win/dlg.h"

namespace {

constexpr UINT kSetTargetDevice = 0x0448;  // EM_SETTARGETDEVICE

std::string textOf(IRuxError* item, HRESULT (IRuxError::*get)(BSTR*)) {
  BSTR b = nullptr;
  if (item == nullptr || FAILED((item->*get)(&b))) return {};
  std::string s = AfxUtf8FromUtf16(std::u16string_view(b != nullptr ? b : u"", SysStringLen(b)));
  SysFreeString(b);
  return s;
}

// The text's extent with tabs expanded to 8 columns.
CSize tabbedExtent(HDC dc, const std::string& text) {
  std::string expanded;
  size_t column = 0;
  for (char c : text) {
    if (c == '\t') {
      size_t n = 8 - column % 8;
      expanded.append(n, ' ');
      column += n;
    } else {
      expanded += c;
      column = c == '\n' ? 0 : column + 1;
    }
  }
  CSize size(0, 0);
  GetTextExtentPoint32A(dc, expanded.c_str(), static_cast<int>(expanded.size()), &size);
  return size;
}

}  // namespace

CRuxErrorDialog::CRuxErrorDialog(HINSTANCE module, IRuxError* item)
    : PropertyPage(module, RUX_IDD_ERROR, 0), m_item(item) {
  if (m_item != nullptr) m_item->AddRef();
}

CRuxErrorDialog::~CRuxErrorDialog() {
  if (m_item != nullptr) m_item->Release();
}

BOOL CRuxErrorDialog::OnInitDialog() {
  if (auto* icon = dynamic_cast<CStatic*>(CWnd::FromHandle(GetDlgItem(m_hwnd, RUX_IDC_ERROR_ICON))))
    icon->SetIcon(AfxLoadSysIcon(IDI_ERROR));
  HWND text = GetDlgItem(m_hwnd, RUX_IDC_ERROR_TEXT);
  if (text == nullptr) return TRUE;
  const std::string message = textOf(m_item, &IRuxError::get_Text);
  SetWindowTextA(text, message.c_str());
  HDC dc = GetDC(text);
  const CSize extent = tabbedExtent(dc, message);
  ReleaseDC(text, dc);
  RECT r{};
  GetWindowRect(text, &r);
  const int controlWidth = std::max<int>(1, r.right - r.left);
  const int width = controlWidth + 75;
  const int height = std::max<int>(32, extent.cy * (extent.cx / controlWidth)) + 25;
  SetWindowPos(m_hwnd, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // The message gets the page's height below its top.
  POINT top{r.left, r.top};
  ScreenToClient(m_hwnd, &top);
  SetWindowPos(text, nullptr, 0, 0, controlWidth, std::max<int>(r.bottom - r.top, height - top.y - 5),
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  return TRUE;
}

void CRuxErrorDialog::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* messageResult,
                                INT_PTR* procedureResult) {
  switch (message) {
    case FRAME_QUERYOK: {
      HWND frame = reinterpret_cast<HWND>(wParam);
      if (HWND details = frame != nullptr ? GetDlgItem(frame, FRAME_ID_DETAILS) : nullptr; details != nullptr)
        SetDlgItemTextA(details, RUX_IDC_STATEMENT, textOf(m_item, &IRuxError::get_Stmt).c_str());
      *messageResult = TRUE;
      *procedureResult = TRUE;
      return;
    }
    case WM_COMMAND:
      // Anything a control reports may change whether OK is allowed.
      PostMessageA(GetParent(m_hwnd), FRAMEM_UPDATEOK, 0, 0);
      *procedureResult = TRUE;
      return;
    default:
      (void)lParam;
      return;
  }
}

BOOL CRuxDetailsDialog::OnInitDialog() {
  HWND statement = GetDlgItem(m_hwnd, RUX_IDC_STATEMENT);
  if (statement == nullptr) return TRUE;
  SendMessageA(statement, kSetTargetDevice, 0, 0);
  if (HWND main = GetDlgItem(GetParent(m_hwnd), FRAME_ID_MAIN); main != nullptr)
    SendMessageA(main, WM_COMMAND, MAKEWPARAM(RUX_IDC_STATEMENT, EN_CHANGE), reinterpret_cast<LPARAM>(statement));
  return TRUE;
}

void CRuxDetailsDialog::OnMessage(UINT message, WPARAM, LPARAM lParam, LRESULT* messageResult,
                                  INT_PTR* procedureResult) {
  switch (message) {
    case WM_SIZE: {
      HWND statement = GetDlgItem(m_hwnd, RUX_IDC_STATEMENT);
      if (statement == nullptr) return;
      RECT r{};
      GetWindowRect(statement, &r);
      POINT at{r.left, r.top};
      ScreenToClient(m_hwnd, &at);
      const int cx = LOWORD(static_cast<uintptr_t>(lParam)), cy = HIWORD(static_cast<uintptr_t>(lParam));
      MoveWindow(statement, at.x, at.y, std::max(0, cx - 2 * static_cast<int>(at.x)),
                 std::max(0, cy - static_cast<int>(at.y)), TRUE);
      return;
    }
    case FRAME_QUERYOK:
      *messageResult = TRUE;
      *procedureResult = TRUE;
      return;
    default:
      return;
  }
}

INT_PTR RuxErrorDialogBox(HWND owner, IRuxError* item) {
  const HINSTANCE resources = RuxResourceModule();
  CRuxErrorDialog error(resources, item);
  CRuxDetailsDialog details(resources);
  // The pages' procedures read their objects from these records.
  PROPSHEETPAGEA errorRecord{}, detailsRecord{};
  error.FillPageRecord(&errorRecord);
  details.FillPageRecord(&detailsRecord);
  FrameDialogParams p{};
  p.size = sizeof p;
  p.flags = FRAME_SPRING | FRAME_CONTEXT_HELP | FRAME_FLASH | FRAME_BALLOON;
  p.instance = resources;
  p.owner = owner;
  p.mainPage = {0, errorRecord.pszTemplate, errorRecord.pfnDlgProc, reinterpret_cast<LPARAM>(&errorRecord)};
  p.detailsPage = {0, detailsRecord.pszTemplate, detailsRecord.pfnDlgProc, reinterpret_cast<LPARAM>(&detailsRecord)};
  p.titleId = 151;
  p.okLabelId = 152;
  p.balloonTitleId = 156;
  p.balloonTextId = 155;
  p.balloonIcon = 1;  // information
  p.springClass = kRuxSpringClass;
  return FrameDialogBox(&p);
}
