/*
 * Turns keyboard and focus messages into one end-of-edit notice for the parent. The key handlers
 * of the cell edit and the combo box first clear the recorded state. An ending key then goes
 * through End, which stores it and sends the message, and the parent can read GetEndKey while
 * handling it. In a combo box with an inner edit, CEditH passes ending characters to the combo
 * box, whose OnChar ends the edit.
 */
#include "mfc/standard/OxGridCtrl/ExCellEditors.h"

#include <cctype>
#include <string>

IMPLEMENT_DYNAMIC(CExCellEdit, CEdit)

namespace {
bool EndsEdit(UINT ch) { return ch == VK_TAB || ch == VK_RETURN || ch == VK_ESCAPE; }
void Record(UINT key, UINT& endKey, BOOL& shift, BOOL& ctrl, BOOL& ending) {
  endKey = key;
  // A negative GetKeyState means the key was down as of the message being handled.
  shift = GetKeyState(VK_SHIFT) < 0;
  ctrl = GetKeyState(VK_CONTROL) < 0;
  ending = TRUE;
}
}  // namespace

// --- CExCellEdit ---------------------------------------------------------------

BEGIN_MESSAGE_MAP(CExCellEdit, CEdit)
  ON_WM_GETDLGCODE()
  ON_WM_SETFOCUS()
  ON_WM_CHAR()
  ON_WM_KEYDOWN()
  ON_WM_KILLFOCUS()
END_MESSAGE_MAP()

void CExCellEdit::Initialize() { m_nEndKey = 0, m_bShift = FALSE, m_bCtrl = FALSE, m_bEnding = FALSE; }

BOOL CExCellEdit::GetEndKey(UINT& key, BOOL& shift, BOOL& ctrl) const {
  key = m_nEndKey, shift = m_bShift, ctrl = m_bCtrl;
  return m_nEndKey != 0;
}

// Without DLGC_WANTALLKEYS a dialog would take Tab, Return and Escape itself, and OnChar would not
// see them.
UINT CExCellEdit::OnGetDlgCode() { return DLGC_WANTALLKEYS; }

void CExCellEdit::OnSetFocus(CWnd*) {
  Default();
  Initialize();
}

void CExCellEdit::End(UINT key) {
  // Store first, then send: during SendMessage the parent may read GetEndKey or close the edit,
  // and m_bEnding must already be set to silence that focus loss.
  Record(key, m_nEndKey, m_bShift, m_bCtrl, m_bEnding);
  if (CWnd* parent = GetParent()) parent->SendMessage(EXGM_ENDCELLEDIT);
}

void CExCellEdit::OnChar(UINT nChar, UINT, UINT) {
  Initialize();
  if (EndsEdit(nChar)) return End(nChar);
  Default();
}

void CExCellEdit::OnKeyDown(UINT nChar, UINT, UINT) {
  Initialize();
  // Arrow keys produce no WM_CHAR, so they end the edit here. In OnChar their codes would clash
  // with characters: VK_UP equals '&' and VK_DOWN equals '('.
  if (nChar == VK_UP || nChar == VK_DOWN) End(nChar);
  // The parent may have closed the edit (its window is gone).
  if (m_hWnd != nullptr) Default();
}

void CExCellEdit::OnKillFocus(CWnd*) {
  Default();
  // When no ending key was recorded, losing the focus counts as Return.
  if (m_bEnding) return;
  End(VK_RETURN);
}

// --- CEditH ------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CEditH, CEdit)
  ON_WM_GETDLGCODE()
  ON_WM_CHAR()
END_MESSAGE_MAP()

void CEditH::OnChar(UINT nChar, UINT, UINT) {
  if (EndsEdit(nChar)) {
    if (m_pOwner != nullptr && m_pOwner->GetSafeHwnd() != nullptr) m_pOwner->SendMessage(WM_CHAR, nChar);
    return;
  }
  Default();
}

// --- CExComboBox ---------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CExComboBox, CComboBox)
  ON_WM_CREATE()
  ON_WM_SETFOCUS()
  ON_WM_KILLFOCUS()
  ON_WM_KEYDOWN()
  ON_WM_CHAR()
  ON_WM_GETDLGCODE()
  ON_CONTROL_REFLECT(CBN_KILLFOCUS, OnListKillFocus)
  ON_CONTROL_REFLECT(CBN_SETFOCUS, OnListSetFocus)
END_MESSAGE_MAP()

CExComboBox::CExComboBox() : m_pInnerEdit(std::make_unique<CEditH>()) { Clear(); }

CExComboBox::~CExComboBox() {
  // The window has to end here, while the inner edit object still exists.
  if (m_hWnd != nullptr) DestroyWindow();
}

void CExComboBox::Clear() {
  m_nEndKey = 0, m_bShift = FALSE, m_bCtrl = FALSE, m_bEnding = FALSE, m_bListFocusLost = FALSE;
}

BOOL CExComboBox::GetEndKey(UINT& key, BOOL& shift, BOOL& ctrl) const {
  key = m_nEndKey, shift = m_bShift, ctrl = m_bCtrl;
  return m_nEndKey != 0;
}

void CExComboBox::End(UINT key) {
  Record(key, m_nEndKey, m_bShift, m_bCtrl, m_bEnding);
  if (CWnd* parent = GetParent()) parent->SendMessage(EXGM_ENDCOMBOEDIT);
}

int CExComboBox::OnCreate(CREATESTRUCT*) {
  if (Default() == -1) return -1;
  if ((GetStyle() & 0x3) == CBS_DROPDOWNLIST) return 0;
  CWnd* child = GetWindow(GW_CHILD);
  if (child == nullptr) return 0;
  char name[1000];
  GetClassName(child->GetSafeHwnd(), name, sizeof name);
  std::string upper(name);
  for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  if (upper != "EDIT") return 0;
  m_bInnerAttached = false;
  // Subclassing routes the child's messages through CEditH, which needs m_pOwner to forward ending
  // characters.
  if (m_pInnerEdit->SubclassDlgItem(static_cast<UINT>(child->GetDlgCtrlID()), this)) {
    m_pInnerEdit->m_pOwner = this;
    m_bInnerAttached = true;
  }
  return 0;
}

BOOL CExComboBox::DestroyWindow() {
  // The inner edit's window ends with the combo box's.
  if (m_bInnerAttached && m_pInnerEdit->GetSafeHwnd() != nullptr) m_bInnerAttached = false;
  return CComboBox::DestroyWindow();
}

void CExComboBox::OnSetFocus(CWnd*) {
  Default();
  Clear();
}

void CExComboBox::OnKeyDown(UINT, UINT, UINT) {
  Clear();
  Default();
}

void CExComboBox::OnChar(UINT nChar, UINT, UINT) {
  Clear();
  if (EndsEdit(nChar)) return End(nChar);
  Default();
}

void CExComboBox::OnListKillFocus() {
  if (!m_bEnding) m_bListFocusLost = TRUE;
}

void CExComboBox::OnKillFocus(CWnd*) {
  // Default can send CBN_KILLFOCUS, which sets m_bListFocusLost through OnListKillFocus, so it
  // runs before the test.
  Default();
  if (!m_bEnding && m_bListFocusLost) End(VK_RETURN);
}
