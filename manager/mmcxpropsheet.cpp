// The framework's property pages over the window layer's page records.
#include "manager/cem.h"

// Ties a C++ page object to a Win32 property page and settles who deletes it. CreatePage puts the
// object's address in the page record, and PageDialogProc moves it to the window's user data on
// WM_INITDIALOG, then routes later messages to the object. The object is deleted at WM_DESTROY if
// its window was made, otherwise in the release callback; clearing the record's lParam keeps the
// two from both doing it.
CMmcXPropertySheet::CMmcXPropertySheet(IUnknown* owner, LONG_PTR notifyHandle, bool notOwned)
    : m_owner(owner), m_notifyHandle(notifyHandle), m_notOwned(notOwned) {
  if (m_owner != nullptr) m_owner->AddRef();
}

// A notify handle may be freed just once, so among pages sharing one, a single page is built with
// notOwned false.
CMmcXPropertySheet::~CMmcXPropertySheet() {
  if (m_owner != nullptr) m_owner->Release();
  if (!m_notOwned && m_notifyHandle != 0) MMCFreeNotifyHandle(m_notifyHandle);
}

LRESULT CMmcXPropertySheet::OnApply() {
  MMCPropertyChangeNotify(m_notifyHandle, reinterpret_cast<LPARAM>(m_owner));
  return PSNRET_NOERROR;
}

HPROPSHEETPAGE CMmcXPropertySheet::CreatePage() {
  PROPSHEETPAGEA page{};
  page.dwSize = PROPSHEETPAGEA_V2_SIZE;
  page.hInstance = MmcXResourceModule();
  page.lParam = reinterpret_cast<LPARAM>(this);
  page.pfnDlgProc = PageDialogProc;
  // The callback frees a page that was never shown: its window's end
  // (WM_DESTROY) is where a shown page goes.
  page.dwFlags = PSP_USECALLBACK;
  page.pfnCallback = PageCallback;
  // The derived page completes the record here and can refuse by returning false. The title flag
  // has to wait until after this call, since the title may be set in it.
  if (!FillPageRecord(&page)) return nullptr;
  if (page.pszTitle != nullptr) page.dwFlags |= PSP_USETITLE;
  HPROPSHEETPAGE handle = CreatePropertySheetPageA(&page);
  if (handle != nullptr) OnCreated(handle);
  return handle;
}

UINT CMmcXPropertySheet::PageCallback(HWND, UINT message, PROPSHEETPAGEA* page) {
  // A zero answer to PSPCB_CREATE would stop the page from being created.
  if (message == PSPCB_CREATE) return 1;
  if (message == PSPCB_RELEASE && page != nullptr && page->lParam != 0) {
    delete reinterpret_cast<CMmcXPropertySheet*>(page->lParam);
    page->lParam = 0;
  }
  return 0;
}

INT_PTR PageDialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* record = reinterpret_cast<PROPSHEETPAGEA*>(lParam);
    auto* page = record != nullptr ? reinterpret_cast<CMmcXPropertySheet*>(record->lParam) : nullptr;
    if (page == nullptr) return TRUE;
    page->m_hWnd = hwnd;
    page->m_record = record;
    SetWindowLongPtr(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(page));
    page->OnInitDialog();
    return TRUE;
  }
  auto* page = reinterpret_cast<CMmcXPropertySheet*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
  // Messages that arrive before WM_INITDIALOG, or after WM_DESTROY cleared the user data, have no
  // page to go to.
  if (page == nullptr) return 0;
  if (message == WM_COMMAND) {
    const UINT code = HIWORD(wParam);
    // PSM_CHANGED marks the page as modified, which enables the sheet's Apply button.
    if (code == 0 || code == 1 || code == EN_CHANGE)
      SendMessageA(GetParent(hwnd), PSM_CHANGED, reinterpret_cast<WPARAM>(hwnd), 0);
  }
  if (message == WM_NOTIFY && lParam != 0 && reinterpret_cast<const NMHDR*>(lParam)->code == PSN_APPLY) {
    // A dialog procedure hands back a notification's result through DWLP_MSGRESULT; returning TRUE
    // tells the sheet to read it there.
    SetWindowLongPtr(hwnd, DWLP_MSGRESULT, page->OnApply());
    return TRUE;
  }
  LRESULT result = 0;
  const bool handled = page->OnMessage(hwnd, message, wParam, lParam, &result);
  if (message == WM_DESTROY) {
    SetWindowLongPtr(hwnd, GWLP_USERDATA, 0);
    // The handle outlives the window: its release must not free the page again.
    if (page->m_record != nullptr) page->m_record->lParam = 0;
    delete page;
    return 0;
  }
  return handled ? result : 0;
}
