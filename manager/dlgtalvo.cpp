// The snap-in's dialog base, the required-text exchange and the dialogs'
// texts to and from the service.
#include "manager/cem.h"

INT_PTR CDlgTalvo::DoModal() {
  CemModuleStateGuard state;
  m_error.reset();
  INT_PTR result = CDialog::DoModal();
  if (!m_error) return result;
  // Shown once the dialog's window is gone, so the details dialog is not
  // parented on a dialog that has ended.
  std::unique_ptr<CTalvoError> error = std::move(m_error);
  ShowTalvoError(*error, u"Service Message");
  return IDCANCEL;
}

LRESULT CDlgTalvo::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  try {
    return CDialog::WindowProc(message, wParam, lParam);
  } catch (const CTalvoError& e) {
    if (!m_error) m_error = std::make_unique<CTalvoError>(e);
    EndDialog(IDCANCEL);
    return 0;
  }
}

void RequireText(CDataExchange* dx, int id, CString& text) {
  DDX_Text(dx, id, text);
  if (!dx->m_bSaveAndValidate || !text.IsEmpty()) return;
  ShowMessageBox(u"This field may not be left empty.", u"Warning", MB_ICONEXCLAMATION);
  if (CWnd* field = dx->m_pDlgWnd->GetDlgItem(id)) field->SetFocus();
  dx->Fail();
}

std::u16string CemWideFromJava(JavaString text) {
  const char16_t* t = text.GetBuffer();
  return t == nullptr ? std::u16string() : std::u16string(t);
}

CString CemFromJava(JavaString text) {
  const TalvoWChar* wide = text.GetBuffer();
  return CString(AfxUtf8FromUtf16(wide != nullptr ? std::u16string_view(wide) : std::u16string_view()));
}

std::u16string CemToJava(const CString& text) {
  return AfxUtf16FromUtf8(std::string_view(text.GetString(), static_cast<size_t>(text.GetLength())));
}
