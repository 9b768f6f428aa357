#include "tasks/taskcore/Tasks/TaskcoreUtils.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

CFont* GetPreviewFont() {
  static CFont font;
  if (font.GetSafeHandle() == nullptr) {
    LOGFONT lf{};
    lf.lfHeight = 16;
    lf.lfPitchAndFamily = 0x31;  // fixed pitch, modern family
    std::strncpy(lf.lfFaceName, "Courier New", LF_FACESIZE - 1);
    font.CreateFontIndirect(&lf);
  }
  return &font;
}

CString GetStartTaskNameForLog(const CString& text) { return CString("----- ") + text + " -----" + "\n"; }

bool CSTDTextStream::AddString(const CString& text) {
  std::fputs(text.GetString(), stdout);
  return true;
}

const CString CProgressString::m_strSequence("\\/-");

char CProgressString::GetNextChar() {
  const int n = m_strSequence.GetLength();
  if (m_nIndex < 0 || m_nIndex >= n) m_nIndex = 0;
  const char c = m_strSequence.GetString()[m_nIndex];
  m_nIndex = (m_nIndex + 1) % n;
  return c;
}

CString CProgressString::GetProgressString() {
  const char s[3] = {'\b', GetNextChar(), '\0'};
  return CString(s);
}

bool CArrayTextStreamEx::AddTitle(const CString& title) {
  int fill = m_nTitleWidth - (title.GetLength() + 1);
  if (fill <= 4) fill = 5;
  CString line = title + " ";
  for (int i = 0; i < fill; ++i) line += m_cFill;
  return AddString(line + "\n");
}

CString MemToHexStr(const void* data, int count) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  const BYTE* bytes = static_cast<const BYTE*>(data);
  for (int i = 0; i < count; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return CString(std::move(text));
}

CString StrToHexStr(const CString& text) { return MemToHexStr(text.GetString(), text.GetLength()); }

BYTE htoi(char digit) {
  if (digit >= '0' && digit <= '9') return static_cast<BYTE>(digit - '0');
  if (digit >= 'A' && digit <= 'F') return static_cast<BYTE>(digit - 'A' + 10);
  if (digit >= 'a' && digit <= 'f') return static_cast<BYTE>(digit - 'a' + 10);
  return 0;
}

int HexStrToMem(const CString& hex, void* out, int capacity) {
  if (out == nullptr) {
    ST_INTERNAL_ERROR("TaskcoreUtils");
    return -1;
  }
  CString digits = hex;
  if (digits.GetLength() % 2 != 0) digits += "0";
  const int n = digits.GetLength() / 2;
  if (n <= capacity) {
    const char* d = digits.GetString();
    BYTE* bytes = static_cast<BYTE*>(out);
    for (int k = 0; k < n; ++k) bytes[k] = static_cast<BYTE>(16 * htoi(d[2 * k]) + htoi(d[2 * k + 1]));
  }
  return n;
}

CString HexStrToStr(const CString& hex) {
  std::string bytes(static_cast<size_t>(hex.GetLength() / 2 + 1), '\0');
  const int n = HexStrToMem(hex, bytes.data(), static_cast<int>(bytes.size()));
  bytes.resize(static_cast<size_t>(std::max(n, 0)));
  return CString(std::move(bytes));
}

// --- CHexEditTool ------------------------------------------------------------

namespace {
constexpr char kHexUnit[] = "TaskcoreUtils";
}  // namespace

CString CHexEditTool::GetMask() {
  CString mask;
  for (int i = 0; i < 32; ++i) mask += i == 0 ? "HH" : "_HH";
  return mask;
}

bool CHexEditTool::Init(UINT editId, UINT checkBoxId, CWnd* dialog) {
  if (dialog == nullptr || dialog->GetDlgItem(static_cast<int>(editId)) == nullptr ||
      !m_btnHex.SubclassDlgItem(checkBoxId, dialog)) {
    ST_INTERNAL_ERROR(kHexUnit);
    return false;
  }
  m_pDialog = dialog;
  m_nEditId = editId;
  CEdit& edit = IsHexEnabled() ? static_cast<CEdit&>(m_HexEdit) : m_TextEdit;
  edit.SubclassDlgItem(editId, dialog);
  m_HexEdit.SetMask(GetMask());
  m_HexEdit.SetPromptSymbol(' ');
  m_bBusy = true;
  aOnCheckHex(true);
  m_bBusy = false;
  return true;
}

bool CHexEditTool::SetData(const CStrItem& data) {
  m_Data.Set(data);
  if (m_pDialog == nullptr) return true;
  return aOnCheckHex(true);
}

bool CHexEditTool::SetData(const CString& data) {
  CStrItem item;
  item.Set(data);
  return SetData(item);
}

bool CHexEditTool::GetData(CStrItem& data) const {
  data.Set(m_Data);
  return true;
}

bool CHexEditTool::GetData(CString& data) const {
  data = m_Data.GetStr();
  return true;
}

bool CHexEditTool::IsHexEnabled() const { return m_btnHex.GetSafeHwnd() != nullptr && m_btnHex.GetCheck() == BST_CHECKED; }

bool CHexEditTool::IsExistUnprintableSymbol() const {
  for (INT_PTR i = 0; i < m_Data.GetSize(); ++i)
    if (m_Data[i] < 0x20 || m_Data[i] > 0x7F) return true;
  return false;
}

CEdit* CHexEditTool::GetEdit() { return IsHexEnabled() ? static_cast<CEdit*>(&m_HexEdit) : &m_TextEdit; }

bool CHexEditTool::UpdateHexButtonState() {
  if (m_btnHex.GetSafeHwnd() == nullptr) return false;
  if (IsExistUnprintableSymbol()) {
    m_btnHex.SetCheck(BST_CHECKED);
    m_btnHex.EnableWindow(FALSE);
  } else {
    m_btnHex.EnableWindow(TRUE);
  }
  m_btnHex.SetWindowText(IsHexEnabled() ? "HEX" : "CHAR");
  return true;
}

bool CHexEditTool::UpdateEditCtrl() {
  if (IsHexEnabled()) m_HexEdit.SetInputData(m_Data.GetHexStr(), 0, TRUE);
  else m_TextEdit.SetWindowText(m_Data.GetStr());
  return true;
}

bool CHexEditTool::aOnCheckHex(bool refill) {
  const bool wasBusy = m_bBusy;
  m_bBusy = true;
  UpdateHexButtonState();
  const bool hex = IsHexEnabled();
  CEdit& wanted = hex ? static_cast<CEdit&>(m_HexEdit) : m_TextEdit;
  CEdit& other = hex ? m_TextEdit : static_cast<CEdit&>(m_HexEdit);
  bool ok = true;
  if (wanted.GetSafeHwnd() == nullptr) {
    // The other object holds the dialog's control: it passes over.
    if (other.GetSafeHwnd() == nullptr || !wanted.SubclassDlgItem(m_nEditId, m_pDialog)) {
      ST_INTERNAL_ERROR(kHexUnit);
      ok = false;
    }
  }
  if (ok && refill) UpdateEditCtrl();
  m_bBusy = wasBusy;
  return ok;
}

bool CHexEditTool::OnCheckHex() { return aOnCheckHex(true); }

void CHexEditTool::PrepareHexStr(CString& hex) {
  hex.TrimRight(" ");
  hex.Replace(" ", "0");
}

bool CHexEditTool::OnChangeEdit() {
  if (m_bBusy) return false;
  m_bBusy = true;
  if (IsHexEnabled()) {
    CString digits = m_HexEdit.GetInputData();
    PrepareHexStr(digits);
    std::vector<BYTE> bytes(static_cast<size_t>(digits.GetLength() / 2 + 1));
    const int n = HexStrToMem(digits, bytes.data(), static_cast<int>(bytes.size()));
    m_Data.Set(bytes.data(), std::max(n, 0));
    aOnCheckHex(false);
  } else {
    m_Data.Set(m_TextEdit.GetWindowText());
  }
  m_bBusy = false;
  return true;
}

bool CHexEditTool::EditSetSel(int start, int end) {
  if (IsHexEnabled()) {
    if (end == -1) end = static_cast<int>(m_Data.GetSize());
    int realEnd = m_HexEdit.LPtoRP(2 * end);
    if (realEnd < 0) realEnd = m_HexEdit.GetWindowText().GetLength();
    m_HexEdit.SetSel(m_HexEdit.LPtoRP(start) < 0 ? 0 : m_HexEdit.LPtoRP(start), realEnd);
  } else {
    m_TextEdit.SetSel(start, end);
  }
  return true;
}
