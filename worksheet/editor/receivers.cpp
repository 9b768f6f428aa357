/*
 * Connects windows made from dialog templates to C++ objects and runs property sheets over such
 * objects. DialogProc and PageProc take the object from the creation data at WM_INITDIALOG, bind
 * it to the window and look it up there for later messages; both then hand over to Dispatch.
 * PropertyPages has each page make a handle, shows the sheet and frees the handle array
 * afterwards. PageCallback counts the references to a page across its handles, and the last
 * release may delete the page object.
 */
#include "worksheet/editor/receivers.h"

#include <memory>

namespace Receivers {

namespace {

Receiver* Bound(HWND hwnd) { return reinterpret_cast<Receiver*>(GetWindowLongPtrA(hwnd, DWLP_USER)); }

// Binds the object to the window at WM_INITDIALOG.
template <class T>
void Bind(T* object, HWND hwnd, HWND* slot) {
  *slot = hwnd;
  // The pointer is converted to Receiver* before it becomes an integer because Bound reads it back
  // as exactly that type; storing a T* would break if the base lay at another address.
  SetWindowLongPtrA(hwnd, DWLP_USER, reinterpret_cast<LONG_PTR>(static_cast<Receiver*>(object)));
}

}  // namespace

INT_PTR Dialog::Dispatch(Receiver* object, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT messageResult = 0;
  INT_PTR procedureResult = 0;
  object->OnMessage(message, wParam, lParam, &messageResult, &procedureResult);
  // Stored after OnMessage and right before returning, since messages handled inside OnMessage may
  // write the same slot. The object is no longer touched at this point.
  SetWindowLongPtrA(hwnd, DWLP_MSGRESULT, messageResult);
  return procedureResult;
}

INT_PTR CALLBACK Dialog::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Receiver* object = nullptr;
  if (message == WM_INITDIALOG) {
    auto* dialog = reinterpret_cast<Dialog*>(lParam);
    if (dialog != nullptr) {
      // Binding precedes OnInitDialog so that the override can already use m_hwnd, and so that
      // messages it causes reach the object.
      Bind(dialog, hwnd, &dialog->m_hwnd);
      dialog->OnInitDialog();
    }
    object = dialog;
  } else {
    object = Bound(hwnd);
  }
  return object != nullptr ? Dispatch(object, hwnd, message, wParam, lParam) : 0;
}

HWND Dialog::Create(HWND parent) {
  return CreateDialogParamA(m_module, MAKEINTRESOURCE(m_templateId), parent, DialogProc,
                            reinterpret_cast<LPARAM>(this));
}

INT_PTR Dialog::DoModal(HWND parent) {
  return DialogBoxParamA(m_module, MAKEINTRESOURCE(m_templateId), parent, DialogProc,
                         reinterpret_cast<LPARAM>(this));
}

BOOL Dialog::End(INT_PTR result) { return EndDialog(m_hwnd, result); }

// --- PropertyPage -----------------------------------------------------------

void PropertyPage::SetTitleText(const char* text) {
  // Null removes the title, whereas an empty string is kept and still counts as a title in
  // FillPageRecord.
  if (text != nullptr) m_titleText = text;
  else m_titleText.reset();
}

HPROPSHEETPAGE PropertyPage::CreatePage() {
  PROPSHEETPAGEA record{};
  FillPageRecord(&record);
  HPROPSHEETPAGE page = CreatePropertySheetPageA(&record);
  OnPageCreated(&record);
  return page;
}

void PropertyPage::FillPageRecord(PROPSHEETPAGEA* record) {
  record->dwSize = PROPSHEETPAGEA_V2_SIZE;
  record->dwFlags = PSP_USECALLBACK;
  record->hInstance = m_module;
  record->pszTemplate = MAKEINTRESOURCE(m_templateId);
  record->pfnDlgProc = PageProc;
  record->lParam = reinterpret_cast<LPARAM>(this);
  record->pfnCallback = PageCallback;
  if (m_titleId != 0 || m_titleText) {
    record->dwFlags = PSP_USECALLBACK | PSP_USETITLE;
    record->pszTitle = m_titleId != 0 ? MAKEINTRESOURCE(m_titleId) : m_titleText->c_str();
  }
}

void PropertyPage::SetModified() {
  SendMessageA(GetParent(m_hwnd), PSM_CHANGED, reinterpret_cast<WPARAM>(m_hwnd), 0);
}

void PropertyPage::OnLastRelease() {
  if (!m_autoDelete) return;
  // The slot is cleared first, so messages that still arrive find no object and are answered with
  // 0 instead of reaching freed memory.
  if (m_hwnd != nullptr && IsWindow(m_hwnd)) SetWindowLongPtrA(m_hwnd, DWLP_USER, 0);
  // The object deletes itself when this scope ends, so an auto-delete page must come from new, and
  // callers may not use it after this call.
  std::unique_ptr<PropertyPage> owner(this);
}

void PropertyPage::OnControlNotify(HWND control, UINT, UINT code) {
  bool changed = false;
  switch (code) {
    case EN_CHANGE:
    case 5:  // CBN_EDITCHANGE
    case 1:  // CBN_SELCHANGE, LBN_SELCHANGE
      changed = true;
      break;
    // The mask tests the button type bits: an automatic check box is 3, and 3 & 6 = 2 marks a
    // change; an automatic radio button is 9, and 9 & 6 = 0 does not.
    case BN_CLICKED: changed = (GetWindowLongA(control, GWL_STYLE) & 0x6) != 0; break;
    default: break;
  }
  if (changed) SetModified();
}

INT_PTR CALLBACK PropertyPage::PageProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Receiver* object = nullptr;
  if (message == WM_INITDIALOG) {
    const auto* record = reinterpret_cast<const PROPSHEETPAGEA*>(lParam);
    // A page gets its PROPSHEETPAGE record here, not the object itself as a dialog does; the
    // object is in the record's lParam.
    auto* page = record != nullptr ? reinterpret_cast<PropertyPage*>(record->lParam) : nullptr;
    if (page != nullptr) {
      Bind(page, hwnd, &page->m_hwnd);
      page->OnInitDialog();
    }
    object = page;
  } else {
    object = Bound(hwnd);
    // The cast holds because PageProc binds nothing but PropertyPage objects.
    if (message == WM_DESTROY && object != nullptr) static_cast<PropertyPage*>(object)->OnDestroy();
  }
  return object != nullptr ? Dispatch(object, hwnd, message, wParam, lParam) : 0;
}

UINT CALLBACK PropertyPage::PageCallback(HWND, UINT code, PROPSHEETPAGEA* record) {
  auto* page = record != nullptr ? reinterpret_cast<PropertyPage*>(record->lParam) : nullptr;
  // Non-zero at PSPCB_CREATE lets the page window be created; 0 would refuse it.
  if (page == nullptr) return code == PSPCB_CREATE ? 1 : 0;
  switch (code) {
    case PSPCB_ADDREF:
      // With two handles alive the count runs 0, 1, 2, 1, 0, so OnFirstReference and OnLastRelease
      // are called once each.
      if (++page->m_refCount == 1) page->OnFirstReference();
      return 0;
    case PSPCB_RELEASE:
      // A release at count 0 is ignored. The page may be gone after OnLastRelease, so only a
      // constant is returned.
      if (page->m_refCount > 0 && --page->m_refCount == 0) page->OnLastRelease();
      return 0;
    case PSPCB_CREATE: return 1;
    default: return 0;
  }
}

// --- PropertyPages ----------------------------------------------------------

void PropertyPages::SetCaption(const char* text) {
  if (text != nullptr) m_caption = text;
  else m_caption.reset();
}

int PropertyPages::AddPage(PropertyPage* page) {
  m_pages.push_back(page);
  return static_cast<int>(m_pages.size());
}

void PropertyPages::FillSheetRecord(PROPSHEETHEADERA* record) {
  record->dwSize = PROPSHEETHEADERA_V2_SIZE;
  record->dwFlags = m_flags | (m_propertyTitle ? PSH_PROPTITLE : 0);
  record->hInstance = m_module;
  record->pszCaption = m_captionId != 0 ? MAKEINTRESOURCE(m_captionId) : (m_caption ? m_caption->c_str() : nullptr);
  record->nPages = static_cast<UINT>(m_pages.size());
  // The extra element keeps the array non-empty for a sheet without pages; nPages does not count
  // it.
  auto handles = std::make_unique<HPROPSHEETPAGE[]>(m_pages.size() + 1);
  for (size_t i = 0; i < m_pages.size(); ++i) handles[i] = m_pages[i]->CreatePage();
  // Ownership passes to the record, so each FillSheetRecord needs a matching FreeSheetRecord.
  record->phpage = handles.release();
}

void PropertyPages::FreeSheetRecord(PROPSHEETHEADERA* record) {
  // Frees the array alone; the page handles belong to the sheet once it has been shown.
  std::unique_ptr<HPROPSHEETPAGE[]> handles(record->phpage);
  record->phpage = nullptr;
}

void PropertyPages::Show(HWND parent, bool atPage, UINT startPage) {
  PROPSHEETHEADERA record{};
  record.hwndParent = parent;
  FillSheetRecord(&record);
  // Set after FillSheetRecord, so it overrides whatever that left there; otherwise the zero-filled
  // record opens the first page.
  if (atPage) record.nStartPage = startPage;
  PropertySheetA(&record);
  FreeSheetRecord(&record);
}

void PropertyPages::DoModal(HWND parent) { Show(parent, false, 0); }

void PropertyPages::DoModalAtPage(HWND parent, UINT startPage) { Show(parent, true, startPage); }

}  // namespace Receivers
