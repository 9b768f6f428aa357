#include "tasks/taskcore/TYLD/CORVLOADSetupConvertDataPageDlg.h"

#include <iterator>

#include "tasks/taskcore/Setup/MultiItemEditUtils.h"
#include "tasks/taskcore/Taskcore.h"

namespace {

constexpr char kCORVLOADSetupConvertDataPageDlgUnit[] = "TYLD/CORVLOADSetupConvertDataPageDlg";
constexpr UINT kCaseGroup = 1100, kConvert = 1101, kUpper = 1102, kLower = 1103, kUnprintableGroup = 1104,
               kUnprintable = 1105, kReject = 1106, kReplace = 1107, kStrip = 1108, kNull = 1109, kNullEdit = 1110,
               kHex = 1111;
// Case conversion: uppercase 2, lowercase 1; unprintable bytes: reject 1,
// replace by blanks 2.
constexpr int kUpperValue = 2, kLowerValue = 1, kRejectValue = 1, kReplaceValue = 2;
constexpr DWORD kCORVLOADSetupConvertDataPageDlgChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kCORVLOADSetupConvertDataPageDlgBox = kCORVLOADSetupConvertDataPageDlgChild | WS_TABSTOP | BS_AUTOCHECKBOX;
constexpr DWORD kRadio = kCORVLOADSetupConvertDataPageDlgChild | BS_AUTORADIOBUTTON;
// A group box with WS_GROUP ends the radio group before it.
const AfxDlgItem kCORVLOADSetupConvertDataPageDlgItems[] = {
    {"BUTTON", "Case Conversion", kCaseGroup, 7, 7, 243, 50, kCORVLOADSetupConvertDataPageDlgChild | WS_GROUP | BS_GROUPBOX, 0},
    {"BUTTON", "&Convert data", kConvert, 15, 19, 150, 10, kCORVLOADSetupConvertDataPageDlgBox | WS_GROUP, 0},
    {"BUTTON", "&uppercase", kUpper, 27, 31, 150, 10, kRadio | WS_GROUP | WS_TABSTOP, 0},
    {"BUTTON", "&lowercase", kLower, 27, 43, 150, 10, kRadio, 0},
    {"BUTTON", "Unprintable characters", kUnprintableGroup, 7, 62, 243, 50, kCORVLOADSetupConvertDataPageDlgChild | WS_GROUP | BS_GROUPBOX, 0},
    {"BUTTON", "Un&printable character processing", kUnprintable, 15, 74, 200, 10, kCORVLOADSetupConvertDataPageDlgBox | WS_GROUP, 0},
    {"BUTTON", "r&eject rows containing unprintable characters", kReject, 27, 86, 220, 10,
     kRadio | WS_GROUP | WS_TABSTOP, 0},
    {"BUTTON", "replace unprintable characters with &ASCII space characters", kReplace, 27, 98, 220, 10, kRadio, 0},
    {"BUTTON", "Strip leading spaces", kStrip, 15, 118, 150, 10, kCORVLOADSetupConvertDataPageDlgBox | WS_GROUP, 0},
    {"BUTTON", "Specify NULL-string:", kNull, 15, 134, 90, 10, kCORVLOADSetupConvertDataPageDlgBox, 0},
    {"EDIT", "", kNullEdit, 105, 132, 110, 14, kCORVLOADSetupConvertDataPageDlgChild | WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE},
    {"BUTTON", "HEX", kHex, 220, 132, 30, 14, kCORVLOADSetupConvertDataPageDlgChild | WS_TABSTOP | BS_AUTOCHECKBOX | BS_PUSHLIKE, 0},
};
const AfxDlgTemplate kCORVLOADSetupConvertDataPageDlgTemplate = {nullptr, WS_CHILD | DS_CONTROL, WS_EX_CONTROLPARENT, 0, 0, 257, 234,
                                  "MS Sans Serif", 8, kCORVLOADSetupConvertDataPageDlgItems, static_cast<int>(std::size(kCORVLOADSetupConvertDataPageDlgItems))};
const AfxResource kCORVLOADSetupConvertDataPageDlgRes(GetTaskcoreInstance(), RT_DIALOG, 27117, &kCORVLOADSetupConvertDataPageDlgTemplate);

}  // namespace

const char CCORVLOADSetupConvertDataPageDlg::kNullStringMessage[] =
    "The next symbols ('\\r'=0x0D, '\\n'=0x0A, double quotas=0x22, binary 0) are not accessible in the null-string.";

BEGIN_MESSAGE_MAP(CCORVLOADSetupConvertDataPageDlg, CCORVLOADSetupPageDlg)
  ON_BN_CLICKED(kConvert, OnConvert)
  ON_BN_CLICKED(kUpper, OnCaseRadio)
  ON_BN_CLICKED(kLower, OnCaseRadio)
  ON_BN_CLICKED(kUnprintable, OnUnprintable)
  ON_BN_CLICKED(kReject, OnUnprintableRadio)
  ON_BN_CLICKED(kReplace, OnUnprintableRadio)
  ON_BN_CLICKED(kStrip, OnStrip)
  ON_BN_CLICKED(kNull, OnNull)
  ON_BN_CLICKED(kHex, OnHex)
  ON_EN_CHANGE(kNullEdit, OnChangeNull)
END_MESSAGE_MAP()

void CCORVLOADSetupConvertDataPageDlg::DoDataExchange(CDataExchange* dx) {
  CCORVLOADSetupPageDlg::DoDataExchange(dx);
  DDX_Control(dx, kConvert, m_btnConvert);
  DDX_Control(dx, kUpper, m_btnUpper);
  DDX_Control(dx, kLower, m_btnLower);
  DDX_Control(dx, kUnprintable, m_btnUnprintable);
  DDX_Control(dx, kReject, m_btnReject);
  DDX_Control(dx, kReplace, m_btnReplace);
  DDX_Control(dx, kStrip, m_btnStrip);
  DDX_Control(dx, kNull, m_btnNull);
}

BOOL CCORVLOADSetupConvertDataPageDlg::OnInitDialog() {
  CCORVLOADSetupPageDlg::OnInitDialog();
  m_bHexReady = m_HexTool.Init(kNullEdit, kHex, this);
  if (!m_bHexReady) ST_INTERNAL_ERROR(kCORVLOADSetupConvertDataPageDlgUnit);
  SetData(m_Set);
  return TRUE;
}

CButton* CCORVLOADSetupConvertDataPageDlg::GetHexButton() { return dynamic_cast<CButton*>(GetDlgItem(kHex)); }

void CCORVLOADSetupConvertDataPageDlg::ShowMode(CButton& box, CButton& first, CButton& second, ECORVLOADField field,
                                                int mode, int, int secondValue) {
  ShowCheck(box, field, mode != 0);
  const bool same = m_Set.Flag(field).m_bSame;
  // Off shows the first radio, ready for when the box is set.
  first.SetCheck(same && mode != secondValue ? BST_CHECKED : BST_UNCHECKED);
  second.SetCheck(same && mode == secondValue ? BST_CHECKED : BST_UNCHECKED);
}

int CCORVLOADSetupConvertDataPageDlg::ReadMode(CButton& box, CButton&, CButton& second, int firstValue,
                                               int secondValue) const {
  if (IsCleared(box)) return 0;
  return second.GetCheck() == BST_CHECKED ? secondValue : firstValue;
}

bool CCORVLOADSetupConvertDataPageDlg::SetData(const CCORVLOADSettingsSet& set) {
  m_bFilled = false;
  m_Set = set;
  if (GetSafeHwnd() == nullptr) return true;
  ShowMode(m_btnConvert, m_btnUpper, m_btnLower, cfCaseConvert, m_Set.m_nCaseConvert, kUpperValue, kLowerValue);
  ShowMode(m_btnUnprintable, m_btnReject, m_btnReplace, cfUnprintable, m_Set.m_nUnprintable, kRejectValue,
           kReplaceValue);
  ShowCheck(m_btnStrip, cfStripLeadingSpaces, m_Set.m_bStripLeadingSpaces);
  ShowCheck(m_btnNull, cfNullStringFlag, m_Set.m_bNullString);
  if (m_bHexReady) m_HexTool.SetData(m_Set.Flag(cfNullValue).m_bSame ? m_Set.m_NullValue : CNullValue());
  UpdateCtrls();
  m_bFilled = true;
  return true;
}

bool CCORVLOADSetupConvertDataPageDlg::GetData(CCORVLOADSettingsSet& set, bool validate) {
  if (validate && !m_Set.m_NullValue.IsValid()) {
    CMessageBox::Show(kNullStringMessage, MB_ICONERROR, this);
    if (m_bHexReady && m_HexTool.GetEdit()->GetSafeHwnd() != nullptr) {
      m_HexTool.GetEdit()->SetFocus();
      m_HexTool.EditSetSel(0, -1);
    }
    return false;
  }
  Take(set, cfCaseConvert, &CCORVLOADSettings::m_nCaseConvert);
  Take(set, cfUnprintable, &CCORVLOADSettings::m_nUnprintable);
  Take(set, cfStripLeadingSpaces, &CCORVLOADSettings::m_bStripLeadingSpaces);
  Take(set, cfNullStringFlag, &CCORVLOADSettings::m_bNullString);
  Take(set, cfNullValue, &CCORVLOADSettings::m_NullValue);
  return true;
}

int CCORVLOADSetupConvertDataPageDlg::FieldOfEdit(HWND hwnd) const {
  const CWnd* edit = GetDlgItem(kNullEdit);
  return edit != nullptr && edit->GetSafeHwnd() == hwnd ? cfNullValue : -1;
}

bool CCORVLOADSetupConvertDataPageDlg::UpdateCtrls() {
  if (GetSafeHwnd() == nullptr) return false;
  const BOOL convert = IsSet(m_btnConvert) ? TRUE : FALSE;
  m_btnUpper.EnableWindow(convert);
  m_btnLower.EnableWindow(convert);
  const BOOL unprintable = IsSet(m_btnUnprintable) ? TRUE : FALSE;
  m_btnReject.EnableWindow(unprintable);
  m_btnReplace.EnableWindow(unprintable);
  if (!m_bHexReady) return false;
  // The tool enables the toggle unless a byte forces the hex view; the box
  // has the last word.
  const bool null = IsSet(m_btnNull);
  m_HexTool.GetEdit()->SetReadOnly(null ? FALSE : TRUE);
  if (CButton* hex = GetHexButton(); hex != nullptr && !null) hex->EnableWindow(FALSE);
  return true;
}

void CCORVLOADSetupConvertDataPageDlg::OnConvert() {
  CMultiItemEditUtils::UpdateButton(m_btnConvert);
  m_Set.Flag(cfCaseConvert).m_bChanged = true;
  if (IsSet(m_btnConvert) && m_btnUpper.GetCheck() != BST_CHECKED && m_btnLower.GetCheck() != BST_CHECKED)
    m_btnUpper.SetCheck(BST_CHECKED);
  m_Set.m_nCaseConvert = ReadMode(m_btnConvert, m_btnUpper, m_btnLower, kUpperValue, kLowerValue);
  UpdateCtrls();
  NotifyChanged();
}

void CCORVLOADSetupConvertDataPageDlg::OnCaseRadio() {
  m_Set.Flag(cfCaseConvert).m_bChanged = true;
  m_Set.m_nCaseConvert = ReadMode(m_btnConvert, m_btnUpper, m_btnLower, kUpperValue, kLowerValue);
  NotifyChanged();
}

void CCORVLOADSetupConvertDataPageDlg::OnUnprintable() {
  CMultiItemEditUtils::UpdateButton(m_btnUnprintable);
  m_Set.Flag(cfUnprintable).m_bChanged = true;
  if (IsSet(m_btnUnprintable) && m_btnReject.GetCheck() != BST_CHECKED && m_btnReplace.GetCheck() != BST_CHECKED)
    m_btnReject.SetCheck(BST_CHECKED);
  m_Set.m_nUnprintable = ReadMode(m_btnUnprintable, m_btnReject, m_btnReplace, kRejectValue, kReplaceValue);
  UpdateCtrls();
  NotifyChanged();
}

void CCORVLOADSetupConvertDataPageDlg::OnUnprintableRadio() {
  m_Set.Flag(cfUnprintable).m_bChanged = true;
  m_Set.m_nUnprintable = ReadMode(m_btnUnprintable, m_btnReject, m_btnReplace, kRejectValue, kReplaceValue);
  NotifyChanged();
}

void CCORVLOADSetupConvertDataPageDlg::OnStrip() {
  TakeCheck(m_btnStrip, cfStripLeadingSpaces, m_Set.m_bStripLeadingSpaces);
  NotifyChanged();
}

void CCORVLOADSetupConvertDataPageDlg::OnNull() {
  TakeCheck(m_btnNull, cfNullStringFlag, m_Set.m_bNullString);
  if (m_bHexReady) m_HexTool.OnCheckHex();  // the toggle's state anew before the box's word
  UpdateCtrls();
  NotifyChanged();
}

void CCORVLOADSetupConvertDataPageDlg::OnHex() {
  if (!m_bHexReady) return;
  m_bFilled = false;  // the view changes, not the value
  m_HexTool.OnCheckHex();
  UpdateCtrls();
  m_bFilled = true;
}

void CCORVLOADSetupConvertDataPageDlg::OnChangeNull() {
  if (!m_bHexReady || !m_HexTool.OnChangeEdit() || !m_bFilled) return;
  CMultiEditFlag& flag = m_Set.Flag(cfNullValue);
  if (!flag.m_bChanged) {
    flag.m_bChanged = true;
    m_HexTool.GetEdit()->Invalidate();
  }
  m_HexTool.GetData(m_Set.m_NullValue);
  UpdateCtrls();
  NotifyChanged();
}
