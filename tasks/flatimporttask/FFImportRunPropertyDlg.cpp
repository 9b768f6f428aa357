#include "tasks/flatimporttask/FFImportRunPropertyDlg.h"

#include <iterator>
#include <memory>

#include "tasks/flatimporttask/FFImport.h"
#include "tasks/flatimporttask/flatimporttask.h"

namespace {

constexpr const char* kFFImportRunPropertyDlgUnit = "FFImportRunPropertyDlg";
constexpr UINT kBadFileChooser = 27815, kBadFileText = 27838;
constexpr DWORD kBadFileChild = WS_CHILD | WS_VISIBLE;

const AfxDlgItem kBadFileItems[] = {
    {"STATIC", "File Name:", 0xFFFF, 7, 7, 34, 8, kBadFileChild, 0},
    {"COMBOBOX", "", kBadFileChooser, 47, 7, 172, 102, kBadFileChild | WS_TABSTOP | CBS_DROPDOWNLIST | WS_VSCROLL, 0},
    {"RICHEDIT", "", kBadFileText, 7, 22, 212, 87,
     kBadFileChild | WS_TABSTOP | ES_READONLY | ES_MULTILINE | WS_VSCROLL | WS_HSCROLL, 0},
};
const AfxDlgTemplate kBadFileTemplate = {nullptr, WS_CHILD | DS_CONTROL | WS_CLIPCHILDREN, WS_EX_CONTROLPARENT,
                                         0, 0, 226, 116, "MS Sans Serif", 8, kBadFileItems,
                                         static_cast<int>(std::size(kBadFileItems))};
const AfxResource kBadFileRes(GetFlatimporttaskInstance(), RT_DIALOG, 27807, &kBadFileTemplate);

}  // namespace

CRunPropertyTextTTPageDlg::CRunPropertyTextTTPageDlg(CFFImportTask* task) : m_pTask(task) {
  CFont* font = GetPreviewFont();
  if (font != nullptr && font->GetSafeHandle() != nullptr) SetTextFont(font);
}

bool CRunPropertyTYLDPageDlg::UpdateCtrls() {
  if (m_pTask == nullptr) {
    FF_INTERNAL_ERROR(kFFImportRunPropertyDlgUnit);
    return false;
  }
  SetText(m_pTask->GetTYLDScript());
  return true;
}

bool CRunPropertyDDLPageDlg::UpdateCtrls() {
  if (m_pTask == nullptr) {
    FF_INTERNAL_ERROR(kFFImportRunPropertyDlgUnit);
    return false;
  }
  SetText(m_pTask->GetSQLStatementToCreateTableD(true, true));
  return true;
}

// --- rejected rows -------------------------------------------------------

BEGIN_MESSAGE_MAP(CRunPropertyBadFilePageDlg, CRunPropertyPageDlg)
  ON_WM_SIZE()
  ON_CBN_SELCHANGE(kBadFileChooser, ShowSelectedFile)
END_MESSAGE_MAP()

bool CRunPropertyBadFilePageDlg::SetFiles(const CStorageLogArray* files) {
  if (files == nullptr) {
    FF_INTERNAL_ERROR(kFFImportRunPropertyDlgUnit);
    return false;
  }
  m_pFiles = files;
  return true;
}

void CRunPropertyBadFilePageDlg::DoDataExchange(CDataExchange* dx) {
  CRunPropertyPageDlg::DoDataExchange(dx);
  DDX_Control(dx, kBadFileText, m_ctrlText);
  DDX_Control(dx, kBadFileChooser, m_ctrlFiles);
}

BOOL CRunPropertyBadFilePageDlg::OnInitDialog() {
  CRunPropertyPageDlg::OnInitDialog();
  if (m_ctrlText.GetSafeHwnd() == nullptr || m_ctrlFiles.GetSafeHwnd() == nullptr) {
    FF_INTERNAL_ERROR(kFFImportRunPropertyDlgUnit);
    EndDialog(IDCANCEL);
    return TRUE;
  }
  m_ctrlText.SetBackgroundColor(FALSE, GetSysColor(COLOR_BTNFACE));
  if (m_pFiles != nullptr && m_pFiles->GetSize() > 0) {
    for (INT_PTR i = 0; i < m_pFiles->GetSize(); ++i) {
      const int item = m_ctrlFiles.AddString((*m_pFiles)[i].GetFileName().GetString());
      if (item < 0) {
        FF_INTERNAL_ERROR(kFFImportRunPropertyDlgUnit);
        EndDialog(IDCANCEL);
        return TRUE;
      }
      m_ctrlFiles.SetItemData(item, static_cast<DWORD_PTR>(i));
    }
    m_ctrlFiles.EnableWindow(TRUE);
    m_ctrlFiles.SetCurSel(0);
  } else {
    m_ctrlFiles.EnableWindow(FALSE);
  }
  CRect client, chooser = GetChildRect(this, m_ctrlFiles), text = GetChildRect(this, m_ctrlText);
  GetClientRect(&client);
  m_nLeftMargin = client.left - text.left;
  m_nTopMargin = client.top - chooser.top;
  m_nRightMargin = client.right - text.right;
  m_nBottomMargin = client.bottom - text.bottom;
  m_MinMaxLimits.m_bFixed = false;
  ShowSelectedFile();
  Layout(-1, -1);
  return TRUE;
}

void CRunPropertyBadFilePageDlg::ShowSelectedFile() {
  if (m_ctrlText.GetSafeHwnd() == nullptr || m_pFiles == nullptr) {
    FF_INTERNAL_ERROR(kFFImportRunPropertyDlgUnit);
    return;
  }
  const int item = m_ctrlFiles.GetCurSel();
  if (item < 0) return;
  const INT_PTR index = static_cast<INT_PTR>(m_ctrlFiles.GetItemData(item));
  if (index < 0 || index >= m_pFiles->GetSize()) {
    FF_INTERNAL_ERROR(kFFImportRunPropertyDlgUnit);
    return;
  }
  m_ctrlText.SetText(ReplaceNToNR((*m_pFiles)[index].GetData()).GetString());
}

void CRunPropertyBadFilePageDlg::OnSize(UINT, int cx, int cy) {
  Default();
  Layout(cx, cy);
}

void CRunPropertyBadFilePageDlg::Layout(int cx, int cy) {
  if (m_ctrlText.GetSafeHwnd() == nullptr || m_ctrlFiles.GetSafeHwnd() == nullptr) return;
  CRect client;
  GetClientRect(&client);
  if (cx == -1) cx = client.Width();
  if (cy == -1) cy = client.Height();
  CRect chooser = GetChildRect(this, m_ctrlFiles), text = GetChildRect(this, m_ctrlText);
  chooser.right = text.right = cx - m_nRightMargin;
  text.bottom = cy - m_nBottomMargin;
  CWindowsMoving moving;
  moving.Add(&m_ctrlFiles, chooser);
  moving.Add(&m_ctrlText, text);
  moving.Move();
}

// --- the dialog ----------------------------------------------------------

bool CFFImportRunPropertyDlg::SetTaskRun(CFFImportTaskRun* run) {
  m_pTaskRun = run;
  m_pTask = run != nullptr ? run->GetImportTask() : nullptr;
  return SetTaskRunI(GetTaskRun());
}

BOOL CFFImportRunPropertyDlg::OnInitDialog() {
  CBasicRunPropertyDlg::OnInitDialog();
  return TRUE;
}

bool CFFImportRunPropertyDlg::CreateAllPages() {
  if (!CBasicRunPropertyDlg::CreateAllPages() || m_pTask == nullptr) {
    FF_INTERNAL_ERROR(kFFImportRunPropertyDlgUnit);
    return false;
  }
  auto tyld = std::make_unique<CRunPropertyTYLDPageDlg>(m_pTask);
  if (!tyld->CreateDlg(this) || !AddPage(tyld.release())) {
    FF_INTERNAL_ERROR(kFFImportRunPropertyDlgUnit);
    return false;
  }
  if (!m_pTask->IsDestTableExist()) {
    auto ddl = std::make_unique<CRunPropertyDDLPageDlg>(m_pTask);
    if (!ddl->CreateDlg(this) || !AddPage(ddl.release())) {
      FF_INTERNAL_ERROR(kFFImportRunPropertyDlgUnit);
      return false;
    }
  }
  if (!AddResultPages()) {
    FF_INTERNAL_ERROR(kFFImportRunPropertyDlgUnit);
    return false;
  }
  return true;
}

bool CFFImportRunPropertyDlg::Update() {
  if (!AddResultPages()) {
    FF_INTERNAL_ERROR(kFFImportRunPropertyDlgUnit);
    return false;
  }
  return CBasicRunPropertyDlg::Update();
}

bool CFFImportRunPropertyDlg::AddResultPages() {
  if (m_pTaskRun == nullptr || m_pTaskRun->GetRunningState() != DONE || m_bResultPagesAdded) return true;
  m_bResultPagesAdded = true;
  const CCORVLOADResultFiles& files = m_pTaskRun->GetResultFiles();
  auto log = std::make_unique<CRunPropertyFilePageDlg>();
  log->SetName("Log");
  log->SetFileName(files.m_Log.GetFileName());
  log->SetText(files.m_Log.GetData());
  if (!log->CreateDlg(this) || !AddPage(log.release())) {
    FF_INTERNAL_ERROR(kFFImportRunPropertyDlgUnit);
    return false;
  }
  auto bad = std::make_unique<CRunPropertyBadFilePageDlg>();
  bad->SetName("Bad");
  if (!bad->SetFiles(&files.m_Rejects) || !bad->CreateDlg(this) || !AddPage(bad.release())) {
    FF_INTERNAL_ERROR(kFFImportRunPropertyDlgUnit);
    return false;
  }
  auto timing = std::make_unique<CRunPropertyFilePageDlg>();
  timing->SetName("Timing");
  timing->SetFileName(files.m_Timing.GetFileName());
  timing->SetText(files.m_Timing.GetData());
  if (!timing->CreateDlg(this) || !AddPage(timing.release())) {
    FF_INTERNAL_ERROR(kFFImportRunPropertyDlgUnit);
    return false;
  }
  return true;
}
