#include "tasks/taskcore/TYLD/CORVLOADSetupCORVLOADPageDlg.h"

#include <iterator>

#include "tasks/taskcore/Taskcore.h"

namespace {

constexpr UINT kExclusive = 1001, kWarnings = 1002, kParallel = 1003, kThreads = 1004, kBuffer = 1005,
               kBufferEdit = 1006, kRows = 1007, kRowsEdit = 1008, kSkip = 1009, kSkipEdit = 1010;
constexpr DWORD kCORVLOADSetupCORVLOADPageDlgChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kCORVLOADSetupCORVLOADPageDlgBox = kCORVLOADSetupCORVLOADPageDlgChild | WS_TABSTOP | BS_AUTOCHECKBOX;
constexpr DWORD kNumber = kCORVLOADSetupCORVLOADPageDlgChild | WS_TABSTOP | ES_AUTOHSCROLL | ES_NUMBER;
const AfxDlgItem kCORVLOADSetupCORVLOADPageDlgItems[] = {
    {"BUTTON", "Options", CCORVLOADSetupCORVLOADPageDlg::kGroupId, 7, 7, 243, 113, kCORVLOADSetupCORVLOADPageDlgChild | BS_GROUPBOX, 0},
    {"BUTTON", "&Exclusive", kExclusive, 15, 20, 150, 10, kCORVLOADSetupCORVLOADPageDlgBox | WS_GROUP, 0},
    {"BUTTON", "Warning &messages", kWarnings, 15, 34, 150, 10, kCORVLOADSetupCORVLOADPageDlgBox, 0},
    {"BUTTON", "Parallel loader, number of threads:", kParallel, 15, 50, 150, 10, kCORVLOADSetupCORVLOADPageDlgBox, 0},
    {"EDIT", "", kThreads, 170, 48, 70, 14, kNumber, WS_EX_CLIENTEDGE},
    {"BUTTON", "Specify corvload input &buffer (KB):", kBuffer, 15, 66, 150, 10, kCORVLOADSetupCORVLOADPageDlgBox, 0},
    {"EDIT", "", kBufferEdit, 170, 64, 70, 14, kNumber, WS_EX_CLIENTEDGE},
    {"BUTTON", "Specify &number of rows to process:", kRows, 15, 82, 150, 10, kCORVLOADSetupCORVLOADPageDlgBox, 0},
    {"EDIT", "", kRowsEdit, 170, 80, 70, 14, kNumber, WS_EX_CLIENTEDGE},
    {"BUTTON", "Specify skip rows:", kSkip, 15, 98, 150, 10, kCORVLOADSetupCORVLOADPageDlgBox, 0},
    {"EDIT", "", kSkipEdit, 170, 96, 70, 14, kNumber, WS_EX_CLIENTEDGE},
};
const AfxDlgTemplate kCORVLOADSetupCORVLOADPageDlgTemplate = {nullptr, WS_CHILD | DS_CONTROL, WS_EX_CONTROLPARENT, 0, 0, 257, 234,
                                  "MS Sans Serif", 8, kCORVLOADSetupCORVLOADPageDlgItems, static_cast<int>(std::size(kCORVLOADSetupCORVLOADPageDlgItems))};
const AfxResource kCORVLOADSetupCORVLOADPageDlgRes(GetTaskcoreInstance(), RT_DIALOG, 27118, &kCORVLOADSetupCORVLOADPageDlgTemplate);

void SetNumber(CEdit& edit, int value) {
  CString text;
  text.Format("%d", value);
  edit.SetWindowText(text);
}

// A cleared box: its number can be neither edited nor focused.
void EnableNumber(CEdit& edit, const CButton& box) {
  const bool on = box.GetCheck() != BST_UNCHECKED;
  edit.SetReadOnly(on ? FALSE : TRUE);
  edit.EnableWindow(on ? TRUE : FALSE);
}

}  // namespace

BEGIN_MESSAGE_MAP(CCORVLOADSetupCORVLOADPageDlg, CCORVLOADSetupPageDlg)
  ON_BN_CLICKED(kExclusive, OnExclusive)
  ON_BN_CLICKED(kWarnings, OnWarnings)
  ON_BN_CLICKED(kParallel, OnParallel)
  ON_BN_CLICKED(kBuffer, OnBuffer)
  ON_BN_CLICKED(kRows, OnRows)
  ON_BN_CLICKED(kSkip, OnSkip)
  ON_EN_CHANGE(kThreads, OnChangeThreads)
  ON_EN_CHANGE(kBufferEdit, OnChangeBuffer)
  ON_EN_CHANGE(kRowsEdit, OnChangeRows)
  ON_EN_CHANGE(kSkipEdit, OnChangeSkip)
END_MESSAGE_MAP()

void CCORVLOADSetupCORVLOADPageDlg::DoDataExchange(CDataExchange* dx) {
  CCORVLOADSetupPageDlg::DoDataExchange(dx);
  DDX_Control(dx, kExclusive, m_btnExclusive);
  DDX_Control(dx, kWarnings, m_btnWarnings);
  DDX_Control(dx, kParallel, m_btnParallel);
  DDX_Control(dx, kThreads, m_editThreads);
  DDX_Control(dx, kBuffer, m_btnBuffer);
  DDX_Control(dx, kBufferEdit, m_editBuffer);
  DDX_Control(dx, kRows, m_btnRows);
  DDX_Control(dx, kRowsEdit, m_editRows);
  DDX_Control(dx, kSkip, m_btnSkip);
  DDX_Control(dx, kSkipEdit, m_editSkip);
  if (!dx->m_bSaveAndValidate) return;
  // Only a number whose box is not cleared is read and checked; the hidden
  // skip rows of a reduced setup are the user's to see first.
  if (!IsCleared(m_btnParallel)) {
    DDX_Text(dx, kThreads, m_nThreads);
    DDV_MinMaxInt(dx, m_nThreads, kMinThreads, kMaxThreads);
  }
  if (!IsCleared(m_btnBuffer)) {
    DDX_Text(dx, kBufferEdit, m_nBuffer);
    DDV_MinMaxInt(dx, m_nBuffer, kMinBuffer, kMaxBuffer);
  }
  if (!IsCleared(m_btnRows)) {
    DDX_Text(dx, kRowsEdit, m_nRows);
    DDV_MinMaxInt(dx, m_nRows, kMinRows, kMaxRows);
  }
  if (!m_bReduced && !IsCleared(m_btnSkip)) {
    DDX_Text(dx, kSkipEdit, m_nSkip);
    DDV_MinMaxInt(dx, m_nSkip, kMinRows, kMaxRows);
  }
}

BOOL CCORVLOADSetupCORVLOADPageDlg::OnInitDialog() {
  CCORVLOADSetupPageDlg::OnInitDialog();
  SetData(m_Set, m_bReduced, m_bParallelLocked);
  return TRUE;
}

bool CCORVLOADSetupCORVLOADPageDlg::SetData(const CCORVLOADSettingsSet& set, bool reduced, bool parallelLocked) {
  m_bFilled = false;
  m_Set = set;
  m_bReduced = reduced;
  m_bParallelLocked = parallelLocked;
  if (GetSafeHwnd() == nullptr) return true;
  ShowCheck(m_btnExclusive, cfExclusive, m_Set.m_bExclusive);
  ShowCheck(m_btnWarnings, cfWarnings, m_Set.m_bWarnings);
  ShowCheck(m_btnParallel, cfParallelLoader, m_Set.m_bParallelLoader);
  ShowCheck(m_btnBuffer, cfInputBuffer, m_Set.m_bInputBuffer);
  ShowCheck(m_btnRows, cfRowsToProcessFlag, m_Set.m_bRowsToProcess);
  ShowCheck(m_btnSkip, cfSkipRowsFlag, m_Set.m_bSkipRows);
  auto shown = [&](ECORVLOADField f, int value, int start) { return m_Set.Flag(f).m_bSame ? value : start; };
  SetNumber(m_editThreads, shown(cfThreadCount, m_Set.m_nThreadCount, kStartThreads));
  SetNumber(m_editBuffer, shown(cfInputBufferSize, m_Set.m_nInputBufferSize, kStartBuffer));
  SetNumber(m_editRows, shown(cfRowsToProcess, m_Set.m_nRowsToProcess, kStartRows));
  SetNumber(m_editSkip, shown(cfRowsToSkip, m_Set.m_nRowsToSkip, kStartSkip));
  UpdateCtrls();
  m_bFilled = true;
  return true;
}

bool CCORVLOADSetupCORVLOADPageDlg::GetData(CCORVLOADSettingsSet& set, bool validate) {
  if (GetSafeHwnd() != nullptr) {
    struct {
      CButton& box;
      CEdit& edit;
      int& exchanged;
      int32_t& value;
    } numbers[] = {{m_btnParallel, m_editThreads, m_nThreads, m_Set.m_nThreadCount},
                   {m_btnBuffer, m_editBuffer, m_nBuffer, m_Set.m_nInputBufferSize},
                   {m_btnRows, m_editRows, m_nRows, m_Set.m_nRowsToProcess},
                   {m_btnSkip, m_editSkip, m_nSkip, m_Set.m_nRowsToSkip}};
    if (validate && !UpdateData(TRUE)) return false;
    for (auto& n : numbers) {
      if (IsCleared(n.box) || (m_bReduced && &n.box == &m_btnSkip)) continue;
      if (validate) {
        n.value = n.exchanged;
      } else {
        int32_t v = 0;
        if (!ParseNumber(n.edit.GetWindowText(), &v)) return false;
        n.value = v;
      }
    }
  }
  Take(set, cfExclusive, &CCORVLOADSettings::m_bExclusive);
  Take(set, cfWarnings, &CCORVLOADSettings::m_bWarnings);
  Take(set, cfParallelLoader, &CCORVLOADSettings::m_bParallelLoader);
  Take(set, cfThreadCount, &CCORVLOADSettings::m_nThreadCount);
  Take(set, cfInputBuffer, &CCORVLOADSettings::m_bInputBuffer);
  Take(set, cfInputBufferSize, &CCORVLOADSettings::m_nInputBufferSize);
  Take(set, cfRowsToProcessFlag, &CCORVLOADSettings::m_bRowsToProcess);
  Take(set, cfRowsToProcess, &CCORVLOADSettings::m_nRowsToProcess);
  Take(set, cfSkipRowsFlag, &CCORVLOADSettings::m_bSkipRows);
  Take(set, cfRowsToSkip, &CCORVLOADSettings::m_nRowsToSkip);
  return true;
}

int CCORVLOADSetupCORVLOADPageDlg::FieldOfEdit(HWND hwnd) const {
  if (hwnd == m_editThreads.GetSafeHwnd()) return cfThreadCount;
  if (hwnd == m_editBuffer.GetSafeHwnd()) return cfInputBufferSize;
  if (hwnd == m_editRows.GetSafeHwnd()) return cfRowsToProcess;
  if (hwnd == m_editSkip.GetSafeHwnd()) return cfRowsToSkip;
  return -1;
}

bool CCORVLOADSetupCORVLOADPageDlg::UpdateCtrls() {
  if (GetSafeHwnd() == nullptr) return false;
  EnableNumber(m_editThreads, m_btnParallel);
  EnableNumber(m_editBuffer, m_btnBuffer);
  EnableNumber(m_editRows, m_btnRows);
  EnableNumber(m_editSkip, m_btnSkip);
  m_btnSkip.ShowWindow(m_bReduced ? SW_HIDE : SW_SHOW);
  m_editSkip.ShowWindow(m_bReduced ? SW_HIDE : SW_SHOW);
  m_btnParallel.EnableWindow(m_bParallelLocked ? FALSE : TRUE);
  LayoutGroup();
  return true;
}

void CCORVLOADSetupCORVLOADPageDlg::LayoutGroup() {
  CWnd* group = GetOptionsGroup();
  CEdit& last = m_bReduced ? m_editRows : m_editSkip;
  if (group == nullptr || last.GetSafeHwnd() == nullptr) {
    ST_INTERNAL_ERROR("TYLD/CORVLOADSetupCORVLOADPageDlg");
    return;
  }
  CRect box, edit;
  group->GetWindowRect(&box);
  ScreenToClient(&box);
  last.GetWindowRect(&edit);
  ScreenToClient(&edit);
  box.bottom = edit.bottom + (box.right - edit.right);
  group->MoveWindow(box);
}

void CCORVLOADSetupCORVLOADPageDlg::OnExclusive() {
  TakeCheck(m_btnExclusive, cfExclusive, m_Set.m_bExclusive);
  NotifyChanged();
}

void CCORVLOADSetupCORVLOADPageDlg::OnWarnings() {
  TakeCheck(m_btnWarnings, cfWarnings, m_Set.m_bWarnings);
  NotifyChanged();
}

void CCORVLOADSetupCORVLOADPageDlg::OnParallel() {
  TakeCheck(m_btnParallel, cfParallelLoader, m_Set.m_bParallelLoader);
  UpdateCtrls();
  NotifyChanged();
}

void CCORVLOADSetupCORVLOADPageDlg::OnBuffer() {
  TakeCheck(m_btnBuffer, cfInputBuffer, m_Set.m_bInputBuffer);
  UpdateCtrls();
  NotifyChanged();
}

void CCORVLOADSetupCORVLOADPageDlg::OnRows() {
  TakeCheck(m_btnRows, cfRowsToProcessFlag, m_Set.m_bRowsToProcess);
  UpdateCtrls();
  NotifyChanged();
}

void CCORVLOADSetupCORVLOADPageDlg::OnSkip() {
  TakeCheck(m_btnSkip, cfSkipRowsFlag, m_Set.m_bSkipRows);
  UpdateCtrls();
  NotifyChanged();
}

void CCORVLOADSetupCORVLOADPageDlg::OnChangeThreads() { TakeNumber(m_editThreads, cfThreadCount, m_Set.m_nThreadCount); }
void CCORVLOADSetupCORVLOADPageDlg::OnChangeBuffer() {
  TakeNumber(m_editBuffer, cfInputBufferSize, m_Set.m_nInputBufferSize);
}
void CCORVLOADSetupCORVLOADPageDlg::OnChangeRows() { TakeNumber(m_editRows, cfRowsToProcess, m_Set.m_nRowsToProcess); }
void CCORVLOADSetupCORVLOADPageDlg::OnChangeSkip() { TakeNumber(m_editSkip, cfRowsToSkip, m_Set.m_nRowsToSkip); }
