/*
 * Edits the loader settings of one or several selected items on a tabbed dialog, with a custom
 * command field and a command-line preview below the loader pages. UpdateControls merges the
 * items' records into one settings set, and SetData hands that set to the pages and the custom
 * field. Edits mark fields as changed in the set, and the preview is rebuilt from it after each
 * reported change. UpdateSettings collects the pages' data with validation and writes only the
 * changed fields back to each record. The add-options tab exists only while every item's
 * destination table does.
 */
#include "tasks/taskcore/TYLD/CORVLOADSettingsDlg.h"

#include <algorithm>
#include <iterator>
#include <memory>

#include "tasks/taskcore/Setup/MultiItemEditUtils.h"
#include "tasks/taskcore/Taskcore.h"

namespace {

constexpr char kCORVLOADSettingsDlgUnit[] = "TYLD/CORVLOADSettingsDlg";
constexpr DWORD kCORVLOADSettingsDlgChild = WS_CHILD | WS_VISIBLE;
// The boxes switch their own state on a click, so the click handlers read the new state and never
// set it.
constexpr DWORD kBox = kCORVLOADSettingsDlgChild | WS_TABSTOP | BS_AUTOCHECKBOX;

// --- the output page -----------------------------------------------------------

constexpr UINT kResult = 1201, kScripts = 1202, kTYLD = 1203, kDDL = 1204, kSQL = 1205, kLogs = 1206,
               kTaskLog = 1207, kBadLog = 1208, kMarking = 1209, kTiming = 1210;
// The "Logs" group and its boxes have no WS_VISIBLE.
constexpr DWORD kHiddenBox = WS_CHILD | WS_TABSTOP | BS_AUTOCHECKBOX;
// Marking is indented under the bad log (27 against 15) because it depends on it, and UpdateCtrls
// enforces that. The log boxes aren't visible, yet they are still created, filled and read, so
// their fields pass through this page like the others.
const AfxDlgItem kResultItems[] = {
    {"BUTTON", "Create result files", kResult, 15, 10, 150, 10, kBox | WS_GROUP, 0},
    {"BUTTON", "Scripts", kScripts, 7, 26, 243, 56, kCORVLOADSettingsDlgChild | BS_GROUPBOX, 0},
    {"BUTTON", "Create &TYLD-script", kTYLD, 15, 38, 150, 10, kBox, 0},
    {"BUTTON", "Create &DDL-script", kDDL, 15, 52, 150, 10, kBox, 0},
    {"BUTTON", "Create &SQL-script", kSQL, 15, 66, 150, 10, kBox, 0},
    {"BUTTON", "Logs", kLogs, 7, 88, 243, 70, WS_CHILD | BS_GROUPBOX, 0},
    {"BUTTON", "&Task log", kTaskLog, 15, 100, 150, 10, kHiddenBox, 0},
    {"BUTTON", "&Bad log", kBadLog, 15, 114, 150, 10, kHiddenBox, 0},
    {"BUTTON", "&Marking", kMarking, 27, 128, 150, 10, kHiddenBox, 0},
    {"BUTTON", "T&iming file", kTiming, 15, 142, 150, 10, kHiddenBox, 0},
};
const AfxDlgTemplate kResultTemplate = {nullptr, WS_CHILD | DS_CONTROL, WS_EX_CONTROLPARENT, 0, 0, 257, 234,
                                        "MS Sans Serif", 8, kResultItems, static_cast<int>(std::size(kResultItems))};
const AfxResource kResultRes(GetTaskcoreInstance(), RT_DIALOG, 27119, &kResultTemplate);

// --- the add-options page ------------------------------------------------------

constexpr UINT kDestGroup = 1300, kAppend = 1301, kDelete = 1302;
// WS_GROUP on the first radio button starts the group and the second one continues it. That lets
// Windows clear one button when the other is clicked, which OnRadio relies on.
const AfxDlgItem kAddItems[] = {
    {"BUTTON", "Destination Table Exists", kDestGroup, 7, 7, 243, 44, kCORVLOADSettingsDlgChild | BS_GROUPBOX, 0},
    {"BUTTON", "&Append Rows to Destination Table", kAppend, 15, 20, 220, 10,
     kCORVLOADSettingsDlgChild | WS_GROUP | WS_TABSTOP | BS_AUTORADIOBUTTON, 0},
    {"BUTTON", "&Delete Existing Rows in Destination Table", kDelete, 15, 34, 220, 10, kCORVLOADSettingsDlgChild | BS_AUTORADIOBUTTON,
     0},
};
const AfxDlgTemplate kAddTemplate = {nullptr, WS_CHILD | DS_CONTROL, WS_EX_CONTROLPARENT, 0, 0, 257, 234,
                                     "MS Sans Serif", 8, kAddItems, static_cast<int>(std::size(kAddItems))};
const AfxResource kAddRes(GetTaskcoreInstance(), RT_DIALOG, 27116, &kAddTemplate);

// --- the editor --------------------------------------------------------------

constexpr UINT kTab = 27256, kCustomLabel = 27219, kCustomEdit = 27161, kLineLabel = 27215, kLineEdit = 27157;
const AfxDlgItem kDlgItems[] = {
    {"SysTabControl32", "", kTab, 0, 0, 265, 238, kCORVLOADSettingsDlgChild | WS_TABSTOP, 0},
    {"STATIC", "Custom command:", kCustomLabel, 0, 242, 60, 8, kCORVLOADSettingsDlgChild, 0},
    {"EDIT", "", kCustomEdit, 0, 252, 265, 30,
     kCORVLOADSettingsDlgChild | WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_VSCROLL, WS_EX_CLIENTEDGE},
    {"STATIC", "Command line:", kLineLabel, 0, 286, 60, 8, kCORVLOADSettingsDlgChild, 0},
    {"EDIT", "", kLineEdit, 0, 296, 265, 36, kCORVLOADSettingsDlgChild | WS_TABSTOP | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL,
     WS_EX_CLIENTEDGE},
};
const AfxDlgTemplate kDlgTemplate = {nullptr, WS_CHILD | DS_CONTROL | WS_CLIPCHILDREN, WS_EX_CONTROLPARENT, 0, 0,
                                     265, 332, "MS Sans Serif", 8, kDlgItems, static_cast<int>(std::size(kDlgItems))};
// The number must match the one CreateDlg passes to Create.
const AfxResource kDlgRes(GetTaskcoreInstance(), RT_DIALOG, 27115, &kDlgTemplate);
// The order matters to the layout code: labels sit at even positions and edits at odd ones, the
// first entry is the top of the block and the last one its bottom.
constexpr UINT kBlockIds[4] = {kCustomLabel, kCustomEdit, kLineLabel, kLineEdit};

}  // namespace

// --- the output page -----------------------------------------------------------

BEGIN_MESSAGE_MAP(CCORVLOADSetupResultPageDlg, CCORVLOADSetupPageDlg)
  ON_BN_CLICKED(kResult, OnResult)
  ON_BN_CLICKED(kTYLD, OnTYLD)
  ON_BN_CLICKED(kDDL, OnDDL)
  ON_BN_CLICKED(kSQL, OnSQL)
  ON_BN_CLICKED(kTaskLog, OnTaskLog)
  ON_BN_CLICKED(kBadLog, OnBadLog)
  ON_BN_CLICKED(kMarking, OnMarking)
  ON_BN_CLICKED(kTiming, OnTiming)
END_MESSAGE_MAP()

void CCORVLOADSetupResultPageDlg::DoDataExchange(CDataExchange* dx) {
  CCORVLOADSetupPageDlg::DoDataExchange(dx);
  // The button members have no window until these calls run during the base OnInitDialog, so
  // nothing may fill them earlier.
  DDX_Control(dx, kResult, m_btnResult);
  DDX_Control(dx, kTYLD, m_btnTYLD);
  DDX_Control(dx, kDDL, m_btnDDL);
  DDX_Control(dx, kSQL, m_btnSQL);
  DDX_Control(dx, kTaskLog, m_btnTaskLog);
  DDX_Control(dx, kBadLog, m_btnBadLog);
  DDX_Control(dx, kMarking, m_btnMarking);
  DDX_Control(dx, kTiming, m_btnTiming);
}

BOOL CCORVLOADSetupResultPageDlg::OnInitDialog() {
  CCORVLOADSetupPageDlg::OnInitDialog();
  // Settings handed over before the window existed were only stored; this shows them now.
  SetData(m_Set);
  return TRUE;
}

// Works with or without a window. The set is stored first, so an early call isn't lost, and the
// controls are filled only if they exist.
bool CCORVLOADSetupResultPageDlg::SetData(const CCORVLOADSettingsSet& set) {
  m_bFilled = false;
  m_Set = set;
  if (GetSafeHwnd() == nullptr) return true;
  ShowCheck(m_btnResult, cfResultFiles, m_Set.m_bResultFiles);
  ShowCheck(m_btnTYLD, cfKeepTYLDScript, m_Set.m_bKeepTYLDScript);
  ShowCheck(m_btnDDL, cfKeepDDLScript, m_Set.m_bKeepDDLScript);
  ShowCheck(m_btnSQL, cfKeepSQLScript, m_Set.m_bKeepSQLScript);
  ShowCheck(m_btnTaskLog, cfKeepTaskLog, m_Set.m_bKeepTaskLog);
  ShowCheck(m_btnBadLog, cfKeepBadLog, m_Set.m_bKeepBadLog);
  ShowCheck(m_btnMarking, cfMarkBadPosition, m_Set.m_bMarkBadPosition);
  ShowCheck(m_btnTiming, cfKeepTimingFile, m_Set.m_bKeepTimingFile);
  // Has to follow the checks, because the enabling is worked out from the boxes' states and not
  // from the set.
  UpdateCtrls();
  m_bFilled = true;
  return true;
}

// Needs no validation and so can't fail; the second parameter is ignored.
bool CCORVLOADSetupResultPageDlg::GetData(CCORVLOADSettingsSet& set, bool) {
  // Marking positions makes sense only with a bad log. With Marking checked and Bad log cleared
  // the value becomes false, while the Marking box keeps its check for when the bad log is turned
  // on again. The changed flag isn't touched here.
  if (GetSafeHwnd() != nullptr) m_Set.m_bMarkBadPosition = IsSet(m_btnMarking) && IsSet(m_btnBadLog);
  Take(set, cfResultFiles, &CCORVLOADSettings::m_bResultFiles);
  Take(set, cfKeepTYLDScript, &CCORVLOADSettings::m_bKeepTYLDScript);
  Take(set, cfKeepDDLScript, &CCORVLOADSettings::m_bKeepDDLScript);
  Take(set, cfKeepSQLScript, &CCORVLOADSettings::m_bKeepSQLScript);
  Take(set, cfKeepTaskLog, &CCORVLOADSettings::m_bKeepTaskLog);
  Take(set, cfKeepBadLog, &CCORVLOADSettings::m_bKeepBadLog);
  Take(set, cfMarkBadPosition, &CCORVLOADSettings::m_bMarkBadPosition);
  Take(set, cfKeepTimingFile, &CCORVLOADSettings::m_bKeepTimingFile);
  // The preview's timing option; the items' own flags stay (not changed).
  set.m_bTimingFile = true;
  return true;
}

bool CCORVLOADSetupResultPageDlg::UpdateCtrls() {
  if (GetSafeHwnd() == nullptr) return false;
  // A box that is neither set nor cleared, as when the records differ, still leaves the dependent
  // boxes usable. Marking below is stricter and needs both of its parents definitely set.
  const bool result = !IsCleared(m_btnResult);
  for (CButton* b : {&m_btnTYLD, &m_btnDDL, &m_btnSQL, &m_btnTaskLog, &m_btnBadLog, &m_btnTiming})
    b->EnableWindow(result ? TRUE : FALSE);
  m_btnMarking.EnableWindow(IsSet(m_btnResult) && IsSet(m_btnBadLog) ? TRUE : FALSE);
  return true;
}

void CCORVLOADSetupResultPageDlg::OnResult() {
  TakeCheck(m_btnResult, cfResultFiles, m_Set.m_bResultFiles);
  // The other boxes depend on this one, so their enabling is refreshed before the change is
  // reported.
  UpdateCtrls();
  NotifyChanged();
}

void CCORVLOADSetupResultPageDlg::OnTYLD() {
  TakeCheck(m_btnTYLD, cfKeepTYLDScript, m_Set.m_bKeepTYLDScript);
  NotifyChanged();
}

void CCORVLOADSetupResultPageDlg::OnDDL() {
  TakeCheck(m_btnDDL, cfKeepDDLScript, m_Set.m_bKeepDDLScript);
  NotifyChanged();
}

void CCORVLOADSetupResultPageDlg::OnSQL() {
  TakeCheck(m_btnSQL, cfKeepSQLScript, m_Set.m_bKeepSQLScript);
  NotifyChanged();
}

void CCORVLOADSetupResultPageDlg::OnTaskLog() {
  TakeCheck(m_btnTaskLog, cfKeepTaskLog, m_Set.m_bKeepTaskLog);
  NotifyChanged();
}

void CCORVLOADSetupResultPageDlg::OnBadLog() {
  TakeCheck(m_btnBadLog, cfKeepBadLog, m_Set.m_bKeepBadLog);
  // Only Marking depends on the bad log, but the shared routine recomputes the whole page.
  UpdateCtrls();
  NotifyChanged();
}

void CCORVLOADSetupResultPageDlg::OnMarking() {
  TakeCheck(m_btnMarking, cfMarkBadPosition, m_Set.m_bMarkBadPosition);
  NotifyChanged();
}

void CCORVLOADSetupResultPageDlg::OnTiming() {
  TakeCheck(m_btnTiming, cfKeepTimingFile, m_Set.m_bKeepTimingFile);
  NotifyChanged();
}

// --- the add-options page ------------------------------------------------------

BEGIN_MESSAGE_MAP(CCORVLOADSetupAddOptionsPageDlg, CCORVLOADSetupPageDlg)
  ON_BN_CLICKED(kAppend, OnRadio)
  ON_BN_CLICKED(kDelete, OnRadio)
END_MESSAGE_MAP()

void CCORVLOADSetupAddOptionsPageDlg::DoDataExchange(CDataExchange* dx) {
  CCORVLOADSetupPageDlg::DoDataExchange(dx);
  DDX_Control(dx, kAppend, m_btnAppend);
  DDX_Control(dx, kDelete, m_btnDelete);
}

BOOL CCORVLOADSetupAddOptionsPageDlg::OnInitDialog() {
  CCORVLOADSetupPageDlg::OnInitDialog();
  SetData(m_Set);
  return TRUE;
}

bool CCORVLOADSetupAddOptionsPageDlg::SetData(const CCORVLOADSettingsSet& set) {
  m_bFilled = false;
  m_Set = set;
  if (GetSafeHwnd() == nullptr) return true;
  // If the records disagree, neither button is checked. The merged value alone would mislead: its
  // neutral value is true, which would show Append as if it had been chosen.
  const bool same = m_Set.Flag(cfAppend).m_bSame;
  m_btnAppend.SetCheck(same && m_Set.m_bAppend ? BST_CHECKED : BST_UNCHECKED);
  m_btnDelete.SetCheck(same && !m_Set.m_bAppend ? BST_CHECKED : BST_UNCHECKED);
  m_bFilled = true;
  return true;
}

bool CCORVLOADSetupAddOptionsPageDlg::GetData(CCORVLOADSettingsSet& set, bool) {
  Take(set, cfAppend, &CCORVLOADSettings::m_bAppend);
  return true;
}

// Serves both buttons. Windows has already moved the check when the click arrives, so the state of
// Append alone tells which one was chosen.
void CCORVLOADSetupAddOptionsPageDlg::OnRadio() {
  // Without this mark SetTo would leave the records' own append mode in place.
  m_Set.Flag(cfAppend).m_bChanged = true;
  m_Set.m_bAppend = m_btnAppend.GetCheck() == BST_CHECKED;
  NotifyChanged();
}

// --- the editor --------------------------------------------------------------

BEGIN_MESSAGE_MAP(CCORVLOADSettingsDlg, CBasicPropertyDlg)
  ON_EN_CHANGE(kCustomEdit, OnChangeAddOptions)
  ON_MESSAGE(WM_CTLCOLOREDIT, OnCtlColorEdit)
  ON_MESSAGE(WM_CORVLOAD_SETTINGS_CHANGED, OnSettingsChanged)
END_MESSAGE_MAP()

bool CCORVLOADSettingsDlg::CreateDlg(CWnd* parent) {
  // Comes before Create because OnInitDialog runs inside it and already passes this set to
  // SetData.
  m_Set.Init();
  return CDlgWithHelp::Create(27115, parent) != FALSE;
}

void CCORVLOADSettingsDlg::DoDataExchange(CDataExchange* dx) {
  CBasicPropertyDlg::DoDataExchange(dx);
  DDX_Control(dx, kCustomEdit, m_editAddOptions);
  DDX_Control(dx, kLineEdit, m_editCommandLine);
}

BOOL CCORVLOADSettingsDlg::OnInitDialog() {
  // The block's layout as the template has it, before anything moves.
  CRect parts[4];
  // If one of the four controls is missing, the block has no usable measurements and OnSizeWorking
  // leaves the layout to the base class.
  m_bBlockKnown = true;
  for (int i = 0; i < 4; ++i) {
    CWnd* w = GetDlgItem(static_cast<int>(kBlockIds[i]));
    if (w == nullptr) {
      m_bBlockKnown = false;
      continue;
    }
    w->GetWindowRect(&parts[i]);
    ScreenToClient(&parts[i]);
  }
  for (int i = 0; i < 4 && m_bBlockKnown; ++i) {
    // Distances are kept from the block's bottom edge, so the block can later be hung from any
    // working area. In template units the bottom is 296 + 36 = 332, which puts the four controls
    // 90, 80, 46 and 36 above it; the stored values are the same distances in pixels.
    m_Block[i].fromBottom = parts[3].bottom - parts[i].top;
    m_Block[i].height = parts[i].Height();
  }
  // Change notices from the custom field during setup must not count as user edits; SetData sets
  // the flag again once the text is in place.
  m_bFilled = false;
  CBasicPropertyDlg::OnInitDialog();
  SetData(m_Set);
  return TRUE;
}

bool CCORVLOADSettingsDlg::CreateAllPages() {
  if (!CBasicPropertyDlg::CreateAllPages()) return false;
  if (IsReducedSetup() && GetGeneralPage() != nullptr) GetGeneralPage()->SetEnableFlags(14);
  // Taken after the base pages exist and before the loader's are added, so it is also the index of
  // the first loader page. With three base pages the loader pages start at index 3.
  m_nFrameworkPages = GetPageCount();
  return AddCORVLOADPages();
}

bool CCORVLOADSettingsDlg::AddCORVLOADPages() {
  // Created and added in tab order; a page that cannot be added stops the
  // adding (AddPage deletes it).
  auto add = [&](auto page, auto** member) -> bool {
    // Remembers the address before ownership moves on. Until release the unique_ptr deletes the
    // page on a failure, and the member is assigned only after AddPage succeeded, so a page that
    // wasn't added leaves its member null.
    auto* raw = page.get();
    if (!page->CreateDlg(this)) {
      ST_INTERNAL_ERROR(kCORVLOADSettingsDlgUnit);
      EndDialog(IDCANCEL);
      return false;
    }
    if (AddPage(page.release()) == -1) {
      ST_INTERNAL_ERROR(kCORVLOADSettingsDlgUnit);
      return false;
    }
    *member = raw;
    return true;
  };
  // The chain stops at the first failure, and the later pages are then not even created.
  return add(std::make_unique<CCORVLOADSetupCORVLOADPageDlg>(), &m_pCORVLOADPage) &&
         add(std::make_unique<CCORVLOADSetupConvertDataPageDlg>(), &m_pConvertPage) &&
         add(std::make_unique<CCORVLOADSetupResultPageDlg>(), &m_pResultPage) &&
         add(std::make_unique<CCORVLOADSetupAddOptionsPageDlg>(), &m_pAddOptionsPage);
}

bool CCORVLOADSettingsDlg::RemoveAllPages() {
  const bool ok = CBasicPropertyDlg::RemoveAllPages();
  // These pointers don't own the pages. Clearing them makes SetData and GetDataFromAllPages skip
  // the pages after removal.
  m_pCORVLOADPage = nullptr;
  m_pConvertPage = nullptr;
  m_pResultPage = nullptr;
  m_pAddOptionsPage = nullptr;
  m_nFrameworkPages = 0;
  return ok;
}

bool CCORVLOADSettingsDlg::IsLoaderPageCurrent() const {
  // The first test covers the time before the pages are built and after they are removed, when the
  // count is 0 and any tab index would otherwise pass.
  return m_nFrameworkPages > 0 && GetCurrentTab() >= m_nFrameworkPages;
}

// The custom command and preview controls belong to the dialog and not to a page, so they have to
// be shown or hidden on each tab change.
bool CCORVLOADSettingsDlg::OnChangeCurrentPage() {
  const bool ok = CBasicPropertyDlg::OnChangeCurrentPage();
  const int show = IsLoaderPageCurrent() ? SW_SHOW : SW_HIDE;
  for (UINT id : kBlockIds)
    if (CWnd* w = GetDlgItem(static_cast<int>(id))) w->ShowWindow(show);
  return ok;
}

bool CCORVLOADSettingsDlg::OnSizeWorking(CRect rect) {
  if (GetSafeHwnd() == nullptr || m_ctrlTab.GetSafeHwnd() == nullptr) return false;
  // An all-zero rectangle stands for the whole client area.
  if (rect == CRect()) GetClientRect(&rect);
  if (!IsLoaderPageCurrent() || !m_bBlockKnown) return CBasicPropertyDlg::OnSizeWorking(rect);
  // The block keeps its sizes and spacing, the command line ending at the
  // working area's bottom; the edits span the width, the labels keep theirs.
  CWindowsMoving moving;
  // Stays at the bottom edge if the first label is missing, so the pages then get nearly the full
  // height.
  int top = rect.bottom;
  for (int i = 0; i < 4; ++i) {
    CWnd* w = GetDlgItem(static_cast<int>(kBlockIds[i]));
    if (w == nullptr) continue;
    CRect at;
    w->GetWindowRect(&at);
    const int width = (i % 2) == 1 ? rect.Width() : at.Width();
    // With the area's bottom at 600 and the first label stored 90 above it, the label goes to 510
    // and the pages end at 508.
    const int y = rect.bottom - m_Block[i].fromBottom;
    if (i == 0) top = y;
    moving.Add(w, CRect(rect.left, y, rect.left + width, y + m_Block[i].height));
  }
  moving.Move();
  // In a very low area the block may reach above the top; the limit keeps the page rectangle from
  // getting a negative height.
  return CBasicPropertyDlg::OnSizeWorking(CRect(rect.left, rect.top, rect.right, std::max(rect.top, top - 2)));
}

bool CCORVLOADSettingsDlg::UpdateControls() {
  if (!CBasicPropertyDlg::UpdateControls()) return false;
  CCORVLOADSettingsSet set;
  set.Init();
  // The first usable record starts the merge and later ones are compared with it. It stays true
  // past items without a record, so one of those in front doesn't make the merge start from
  // defaults.
  bool first = true;
  bool allTablesExist = true;
  for (INT_PTR i = 0; i < m_arrItems.GetSize(); ++i) {
    CCORVLOADSettingsDlgItem* view = m_arrItems[i] != nullptr ? GetSettingsDlgItem(m_arrItems[i]) : nullptr;
    CCORVLOADSettings* record = view != nullptr ? view->GetSettings() : nullptr;
    if (record == nullptr) {
      ST_INTERNAL_ERROR(kCORVLOADSettingsDlgUnit);
      continue;
    }
    if (first) set.Set(*record);
    else set.Add(*record);
    first = false;
    if (!view->IsDestTableExist()) allTablesExist = false;
  }
  // Read before aInitControls, which may delete the tab that is current.
  const int current = GetCurrentTab();
  if (!aInitControls(allTablesExist)) {
    ST_INTERNAL_ERROR(kCORVLOADSettingsDlgUnit);
    EndDialog(IDCANCEL);
    return false;
  }
  const int last = m_ctrlTab.GetItemCount() - 1;
  // If the seventh tab (index 6) was current and has been removed, the last index is 5 and that
  // tab is selected. No current tab, a negative index, selects the first one.
  SetCurrentTab(current < 0 ? 0 : std::min(current, last));
  return SetData(set);
}

// Puts the add-options page on the tab control or takes it off. A page index of -1 marks a page
// that has no tab, so repeated calls with the same argument change nothing.
bool CCORVLOADSettingsDlg::aInitControls(bool allTablesExist) {
  CCORVLOADSetupAddOptionsPageDlg* page = m_pAddOptionsPage;
  if (page == nullptr || m_ctrlTab.GetSafeHwnd() == nullptr) return false;
  const int tab = page->GetPageIndex();
  if (allTablesExist) return tab != -1 || TabAddPage(page) != -1;
  if (tab == -1) return true;
  if (!m_ctrlTab.DeleteItem(tab)) return false;
  // Only the tab goes; the page object and its window remain, so TabAddPage can bring it back for
  // another selection. A hidden page must not stay the current one either.
  page->SetPageIndex(-1);
  if (page->GetSafeHwnd() != nullptr) page->ShowWindow(SW_HIDE);
  if (m_pCurrentPage == page) m_pCurrentPage = nullptr;
  return true;
}

// The set is stored before the pages get it, and pages that don't exist yet are skipped;
// OnInitDialog calls this again when the dialog's own controls are ready.
bool CCORVLOADSettingsDlg::SetData(const CCORVLOADSettingsSet& set) {
  m_Set = set;
  if (m_pResultPage != nullptr) m_pResultPage->SetData(m_Set);
  if (m_pCORVLOADPage != nullptr) m_pCORVLOADPage->SetData(m_Set, IsReducedSetup(), IsParallelLoaderLocked());
  if (m_pConvertPage != nullptr) m_pConvertPage->SetData(m_Set);
  if (m_pAddOptionsPage != nullptr) m_pAddOptionsPage->SetData(m_Set);
  m_strAddOptions = m_Set.Flag(cfAddOptions).m_bSame ? m_Set.m_strAddOptions : m_Set.AddOptionsDefaultText();
  if (m_editAddOptions.GetSafeHwnd() != nullptr) {
    // OnChangeAddOptions ignores notices while this is false. Otherwise filling the field could
    // mark it as changed and push one text into all records. The preview is therefore refreshed
    // explicitly afterwards.
    m_bFilled = false;
    m_editAddOptions.SetWindowText(m_strAddOptions);
    m_bFilled = true;
    UpdateCommandLine();
  }
  return true;
}

// Stops at the first page that refuses, by which time earlier pages have already put their data
// into the set. The failing index is written only in that case, so callers preset it.
bool CCORVLOADSettingsDlg::GetDataFromAllPages(bool validate, int* failedPage) {
  CCORVLOADSetupPageDlg* pages[] = {m_pCORVLOADPage, m_pConvertPage, m_pResultPage, m_pAddOptionsPage};
  for (CCORVLOADSetupPageDlg* page : pages) {
    if (page == nullptr) continue;
    if (!page->GetData(m_Set, validate)) {
      if (failedPage != nullptr) *failedPage = page->GetPageIndex();
      return false;
    }
  }
  return true;
}

bool CCORVLOADSettingsDlg::SelectPageAndHilightError(int page) {
  // A page without a tab has index -1 and can't be selected.
  if (page < 0) return false;
  return SetCurrentTab(page);
}

bool CCORVLOADSettingsDlg::GetData(CCORVLOADSettingsSet& set) {
  int failed = -1;
  if (!GetDataFromAllPages(true, &failed)) {
    SelectPageAndHilightError(failed);
    return false;
  }
  // The caller's set is assigned only after every page accepted its data.
  set = m_Set;
  return true;
}

bool CCORVLOADSettingsDlg::UpdateSettings() {
  if (!CBasicPropertyDlg::UpdateSettings()) return false;
  CCORVLOADSettingsSet set;
  // Validation comes before the loop, so a refused page leaves all records untouched.
  if (!GetData(set)) return false;
  for (INT_PTR i = 0; i < m_arrItems.GetSize(); ++i) {
    CCORVLOADSettingsDlgItem* view = m_arrItems[i] != nullptr ? GetSettingsDlgItem(m_arrItems[i]) : nullptr;
    CCORVLOADSettings* record = view != nullptr ? view->GetSettings() : nullptr;
    if (record == nullptr) {
      ST_INTERNAL_ERROR(kCORVLOADSettingsDlgUnit);
      continue;
    }
    // Each record keeps its own values for fields nobody edited. With buffer sizes 1024 and 2048
    // and only the thread count changed to 4, both records get 4 and their sizes stay different.
    set.SetTo(*record);
  }
  return true;
}

bool CCORVLOADSettingsDlg::UpdateCommandLine() {
  CString text;
  // Called without validation, because this runs while the user is still typing. It must come
  // before the test for differing records, which reads the set that the pages fill here.
  if (!GetDataFromAllPages(false, nullptr)) {
    text = GetTaskcoreMsg(98);
  } else if (m_Set.IsMultipleSettings()) {
    text = GetTaskcoreMsg(99);
  } else {
    // Placeholders only: no real login or path reaches the preview.
    CFileManager files;
    files.m_strLogFileName = "<LOG_FILE>";
    files.m_strTimingFileName = "<TIMING_FILE>";
    files.m_arrBadFileNames.Add("<REJECT_FILE>");
    CDBConnectInfo connection;
    connection.m_strConnection = "<SERVER_NAME>";
    connection.m_strDatabase = "<DB_NAME>";
    connection.m_strUser = "<USER_NAME>";
    connection.m_strPassword = "<PASSWORD>";
    CCORVLOADOptions options;
    options.Init(&m_Set, &files, &connection);
    // The unmasked form is used because the password is itself a placeholder; the masked form
    // would show asterisks in its place.
    text = options.GetStringOfCORVLOADOptions();
  }
  // Setting equal text again would needlessly reset the field's selection and scroll position.
  if (m_editCommandLine.GetSafeHwnd() != nullptr && m_editCommandLine.GetWindowText() != text)
    m_editCommandLine.SetWindowText(text);
  return true;
}

void CCORVLOADSettingsDlg::OnChangeAddOptions() {
  if (!m_bFilled || m_editAddOptions.GetSafeHwnd() == nullptr) return;
  CMultiEditFlag& flag = m_Set.Flag(cfAddOptions);
  // The field's colouring takes this flag, so one repaint is enough when it first turns true;
  // later keystrokes skip it.
  if (!flag.m_bChanged) {
    flag.m_bChanged = true;
    m_editAddOptions.Invalidate();
  }
  m_strAddOptions = m_editAddOptions.GetWindowText();
  // The set has to hold the new text before the preview is rebuilt, since the preview reads the
  // set and not the edit control.
  m_Set.m_strAddOptions = m_strAddOptions;
  UpdateCommandLine();
}

LRESULT CCORVLOADSettingsDlg::OnCtlColorEdit(WPARAM wParam, LPARAM lParam) {
  const HWND from = reinterpret_cast<HWND>(lParam);
  // Only the custom command field is coloured by its edit state; other edit controls are left as
  // they are.
  if (from != nullptr && from == m_editAddOptions.GetSafeHwnd())
    CMultiItemEditUtils::UpdateEdit(m_editAddOptions, m_Set.Flag(cfAddOptions), reinterpret_cast<CDC*>(wParam));
  return 0;
}

// Pages keep their edits in their own copies of the set, so the preview has to collect from them
// again after a change.
LRESULT CCORVLOADSettingsDlg::OnSettingsChanged(WPARAM, LPARAM) {
  UpdateCommandLine();
  return 0;
}
