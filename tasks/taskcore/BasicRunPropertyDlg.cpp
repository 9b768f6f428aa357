/*
 * Builds the tabbed window that shows a run's state and result, together with the General, file
 * and text pages that sit on its tabs. OnInitDialog creates the pages, merges their size limits
 * and picks a start tab, and each page change ends in the layout code. The dialog owns its pages
 * in m_arrPages, where a page's index equals its tab's index, and the tab code relies on that
 * match. Run data is pulled, not pushed: Update asks each page to read its source again. The
 * dialog and its General page hold plain pointers to the run, so the run has to outlive them or be
 * replaced.
 */
#include "tasks/taskcore/BasicRunPropertyDlg.h"

#include <algorithm>
#include <iterator>

#include "tasks/taskcore/Taskcore.h"

namespace {

constexpr char kBasicRunPropertyDlgUnit[] = "BasicRunPropertyDlg";
// kRichEdit serves both the file and the text page. Control numbers need to be unique only within
// one dialog window, so the two do not clash.
constexpr UINT kBasicRunPropertyDlgTab = 27256, kKind = 27170, kBasicRunPropertyDlgDescription = 27164, kBasicRunPropertyDlgName = 27171, kResult = 27178,
               kExplanation = 27113, kResultLabel = 27239, kProgress = 27202, kState = 27179, kRichEdit = 27189,
               kFileName = 27169;
constexpr DWORD kBasicRunPropertyDlgChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kReadOnly = kBasicRunPropertyDlgChild | WS_TABSTOP | ES_READONLY | ES_AUTOHSCROLL;
constexpr DWORD kPageStyle = WS_CHILD | DS_CONTROL | WS_CLIPCHILDREN;

// Positions and sizes are in dialog units. The tab control leaves a margin of 7 on each side of
// the 226 by 157 dialog: 7 + 212 + 7 = 226 and 7 + 143 + 7 = 157.
const AfxDlgItem kDialogItems[] = {{"SysTabControl32", "", kBasicRunPropertyDlgTab, 7, 7, 212, 143, kBasicRunPropertyDlgChild | WS_TABSTOP, 0}};
// The result label, the result edit and the explanation button lack WS_VISIBLE, so they stay
// hidden until UpdateCtrls finds the run done.
const AfxDlgItem kBasicRunPropertyDlgGeneralItems[] = {
    {"STATIC", "Name:", 27231, 7, 7, 40, 8, kBasicRunPropertyDlgChild, 0},
    {"EDIT", "", kBasicRunPropertyDlgName, 49, 7, 170, 12, kReadOnly, WS_EX_CLIENTEDGE},
    {"STATIC", "Description:", 27222, 7, 22, 60, 8, kBasicRunPropertyDlgChild, 0},
    {"EDIT", "", kBasicRunPropertyDlgDescription, 7, 31, 212, 26, kBasicRunPropertyDlgChild | WS_TABSTOP | ES_READONLY | ES_MULTILINE, WS_EX_CLIENTEDGE},
    {"EDIT", "", kKind, 7, 62, 212, 12, kReadOnly, WS_EX_CLIENTEDGE},
    {"STATIC", "State:", 27240, 7, 82, 24, 8, kBasicRunPropertyDlgChild, 0},
    {"EDIT", "", kState, 32, 82, 62, 12, kReadOnly, WS_EX_CLIENTEDGE},
    {"msctls_progress32", "", kProgress, 98, 82, 121, 12, kBasicRunPropertyDlgChild, 0},
    {"STATIC", "Result:", kResultLabel, 7, 97, 24, 8, WS_CHILD, 0},
    {"EDIT", "", kResult, 32, 97, 62, 12, WS_CHILD | WS_TABSTOP | ES_READONLY, WS_EX_CLIENTEDGE},
    {"BUTTON", "Show Explanation", kExplanation, 97, 95, 68, 14, WS_CHILD | WS_TABSTOP, 0},
};
const AfxDlgItem kFileItems[] = {
    {"STATIC", "File Name:", 0xFFFF, 7, 7, 36, 8, kBasicRunPropertyDlgChild, 0},
    {"EDIT", "", kFileName, 44, 7, 175, 12, kReadOnly, WS_EX_CLIENTEDGE},
    {"RICHEDIT", "", kRichEdit, 7, 20, 212, 89, kBasicRunPropertyDlgChild | WS_TABSTOP | ES_READONLY | ES_MULTILINE | WS_VSCROLL | WS_HSCROLL,
     WS_EX_CLIENTEDGE},
};
const AfxDlgItem kTextItems[] = {
    {"RICHEDIT", "", kRichEdit, 7, 7, 212, 102, kBasicRunPropertyDlgChild | WS_TABSTOP | ES_READONLY | ES_MULTILINE | WS_VSCROLL | WS_HSCROLL,
     WS_EX_CLIENTEDGE},
};
const AfxDlgTemplate kDialogTemplate = {nullptr, kPageStyle, WS_EX_CONTROLPARENT, 0, 0, 226, 157, "MS Sans Serif", 8,
                                        kDialogItems, 1};
// The same dialog for a host that gives no parent: a window of its own.
const AfxDlgTemplate kDialogPopupTemplate = {nullptr, WS_POPUP | WS_CAPTION | WS_THICKFRAME | WS_CLIPCHILDREN,
                                             WS_EX_CONTROLPARENT, 0, 0, 226, 157, "MS Sans Serif", 8, kDialogItems, 1};
const AfxDlgTemplate kBasePageTemplate = {nullptr, WS_CHILD | DS_CONTROL, WS_EX_CONTROLPARENT, 0, 0, 186, 95,
                                          "MS Sans Serif", 8, nullptr, 0};
const AfxDlgTemplate kBasicRunPropertyDlgGeneralTemplate = {nullptr, kPageStyle, WS_EX_CONTROLPARENT, 0, 0, 226, 116, "MS Sans Serif", 8,
                                         kBasicRunPropertyDlgGeneralItems, static_cast<int>(std::size(kBasicRunPropertyDlgGeneralItems))};
const AfxDlgTemplate kFileTemplate = {nullptr, kPageStyle, WS_EX_CONTROLPARENT, 0, 0, 226, 116, "MS Sans Serif", 8,
                                      kFileItems, static_cast<int>(std::size(kFileItems))};
const AfxDlgTemplate kTextTemplate = {nullptr, kPageStyle, WS_EX_CONTROLPARENT, 0, 0, 226, 116, "MS Sans Serif", 8,
                                      kTextItems, 1};
// These numbers tie the templates to the page and dialog classes: the constructors and CreateDlg
// methods pass the same values, so a number changed here must change there too.
const AfxResource kDialogRes(GetTaskcoreInstance(), RT_DIALOG, 27100, &kDialogTemplate);
const AfxResource kBasePageRes(GetTaskcoreInstance(), RT_DIALOG, 27124, &kBasePageTemplate);
const AfxResource kBasicRunPropertyDlgGeneralRes(GetTaskcoreInstance(), RT_DIALOG, 27123, &kBasicRunPropertyDlgGeneralTemplate);
const AfxResource kFileRes(GetTaskcoreInstance(), RT_DIALOG, 27122, &kFileTemplate);
const AfxResource kTextRes(GetTaskcoreInstance(), RT_DIALOG, 27127, &kTextTemplate);

// The handle check lets UpdateCtrls run before the controls exist, as it does when AddGeneralPage
// sets the run ahead of creating the window.
void Show(CWnd& w, bool show) {
  if (w.GetSafeHwnd() != nullptr) w.ShowWindow(show ? SW_SHOW : SW_HIDE);
}

}  // namespace

// The loop does not stop at a match, so with duplicate texts the last one wins. With tabs
// "General" and "Log" and lastName "log", lastPage becomes 1 and 1 is returned. With no match and
// lastPage 5, the result is 1, the last tab, and lastPage stays 5. With no tabs the result may be
// -1, so the caller has to check the count before using it.
int ChooseStartTab(const CTabCtrl& tab, int& lastPage, const CString& lastName) {
  for (int i = 0; i < tab.GetItemCount(); ++i)
    if (tab.GetItemText(i).CompareNoCase(lastName) == 0) lastPage = i;
  return lastPage < 0 ? 0 : std::min(lastPage, tab.GetItemCount() - 1);
}

// A default object (0 by 0, fixed) changes nothing when merged, which makes it the right start for
// a sum. For example, 300 by 200 fixed plus 250 by 240 growable gives 300 by 240 growable.
CMinMaxLimits& CMinMaxLimits::operator+=(const CMinMaxLimits& o) {
  m_nMinWidth = std::max(m_nMinWidth, o.m_nMinWidth);
  m_nMinHeight = std::max(m_nMinHeight, o.m_nMinHeight);
  m_bFixed = m_bFixed && o.m_bFixed;
  return *this;
}

// Sets the limits to fixed each time, so a page that can grow must clear m_bFixed after calling
// this, not before.
BOOL CRunPropertyPageDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  CRect r;
  GetWindowRect(&r);
  m_MinMaxLimits = CMinMaxLimits(r.Width(), r.Height(), true);
  return TRUE;
}

// --- the General page ----------------------------------------------------------

BEGIN_MESSAGE_MAP(CRunPropertyGeneralPageDlg, CRunPropertyPageDlg)
  ON_BN_CLICKED(kExplanation, OnButtonExplanation)
  ON_WM_SIZE()
END_MESSAGE_MAP()

void CRunPropertyGeneralPageDlg::DoDataExchange(CDataExchange* dx) {
  // The DDX_Control lines attach the members to their windows. Until they have run, the members
  // have no handle and the checks elsewhere in this class skip them.
  DDX_Control(dx, kKind, m_editKind);
  DDX_Control(dx, kBasicRunPropertyDlgDescription, m_editDescription);
  DDX_Control(dx, kBasicRunPropertyDlgName, m_editName);
  DDX_Control(dx, kResult, m_editResult);
  DDX_Control(dx, kExplanation, m_btnExplanation);
  DDX_Control(dx, kResultLabel, m_ctrlResultLabel);
  DDX_Control(dx, kProgress, m_ctrlProgress);
  DDX_Text(dx, kBasicRunPropertyDlgDescription, m_strDescription);
  DDX_Text(dx, kKind, m_strKind);
  DDX_Text(dx, kBasicRunPropertyDlgName, m_strName);
  DDX_Text(dx, kState, m_strState);
  DDX_Text(dx, kResult, m_strResult);
}

// The base call attaches the controls and copies the strings to them. UpdateCtrls must still run
// afterwards, because showing and hiding had no effect while the controls had no windows.
BOOL CRunPropertyGeneralPageDlg::OnInitDialog() {
  CRunPropertyPageDlg::OnInitDialog();
  if (!InitCtrls() || !UpdateCtrls()) {
    ST_INTERNAL_ERROR(kBasicRunPropertyDlgUnit);
    EndDialog(IDCANCEL);
  }
  return TRUE;
}

bool CRunPropertyGeneralPageDlg::InitCtrls() {
  if (m_ctrlProgress.GetSafeHwnd() == nullptr) return false;
  // The range matches the whole percentages that UpdateCtrls sets.
  m_ctrlProgress.SetRange(0, 100);
  m_ctrlProgress.SetStep(1);
  return true;
}

// Works with or without a window: the strings are filled now and reach the controls when the
// window is initialised. The page keeps its own pointer to the run and does not own it.
bool CRunPropertyGeneralPageDlg::SetData(CTaskRunI* run) {
  m_pRun = run;
  return UpdateCtrls();
}

bool CRunPropertyGeneralPageDlg::UpdateCtrls() {
  if (m_pRun == nullptr) return true;
  m_strName = m_pRun->GetName();
  // A multiline edit control breaks lines at CR LF, not at a lone line feed.
  m_strDescription = ReplaceNToNR(m_pRun->GetDescription());
  m_strKind = m_pRun->IsGroup() ? StringFormat(GetTaskcoreMsg(87), m_pRun->GetCountSubTaskRun()) : CString("Simple task");
  const TRunningState state = m_pRun->GetRunningState();
  m_strState = CTaskRunI::StateToStr(state);
  const bool running = state == RUNNING, done = state == DONE;
  // The run reports a fraction, so 0.425 becomes position 42; the cast drops the rest.
  if (running) m_ctrlProgress.SetPos(static_cast<int>(m_pRun->GetPercentOfWorkDone() * 100));
  Show(m_ctrlProgress, running);
  // While the run is not done the old result text is left as it is, which does not show because
  // its label and edit are hidden below.
  if (done) m_strResult = CTaskRunI::StateToStr(m_pRun->GetResultState());
  Show(m_ctrlResultLabel, done);
  Show(m_editResult, done);
  // The button appears only when there is an explanation to show, so OnButtonExplanation does not
  // open an empty box in normal use.
  Show(m_btnExplanation, done && !m_pRun->GetResultDescription().IsEmpty());
  if (GetSafeHwnd() != nullptr) UpdateData(FALSE);
  return true;
}

void CRunPropertyGeneralPageDlg::OnButtonExplanation() {
  if (m_pRun != nullptr) CMessageBox::Show(m_pRun->GetResultDescription(), MB_ICONERROR, this);
}

void CRunPropertyGeneralPageDlg::OnSize(UINT, int cx, int) {
  Default();
  // WM_SIZE can arrive while the window is being created, before DoDataExchange has attached the
  // controls.
  if (m_editDescription.GetSafeHwnd() == nullptr) return;
  // The description's left margin is reused as the right margin. With its left edge at 11 and a
  // width of 400, the four controls end at 389; their left edges, tops and heights stay put.
  const int right = cx - GetChildRect(this, m_editDescription).left;
  CWindowsMoving moving;
  for (CWnd* w : {static_cast<CWnd*>(&m_editName), static_cast<CWnd*>(&m_editDescription),
                  static_cast<CWnd*>(&m_editKind), static_cast<CWnd*>(&m_ctrlProgress)}) {
    CRect r = GetChildRect(this, *w);
    r.right = right;
    moving.Add(w, r);
  }
  moving.Move();
}

// --- file and text pages ---------------------------------------------------------

BEGIN_MESSAGE_MAP(CRunPropertyFilePageDlg, CRunPropertyPageDlg)
  ON_WM_SIZE()
END_MESSAGE_MAP()

void CRunPropertyFilePageDlg::DoDataExchange(CDataExchange* dx) {
  DDX_Control(dx, kRichEdit, m_ctrlText);
  DDX_Control(dx, kFileName, m_editFileName);
}

// Copies the stored strings to the controls that exist. The setters may therefore be called before
// the window is made; OnInitDialog calls this again to deliver what they stored.
void CRunPropertyFilePageDlg::Transfer() {
  if (GetSafeHwnd() == nullptr) return;
  if (m_editFileName.GetSafeHwnd() != nullptr) m_editFileName.SetWindowText(m_strFileName);
  if (m_ctrlText.GetSafeHwnd() != nullptr) m_ctrlText.SetText(m_strText);
}

bool CRunPropertyFilePageDlg::SetFileName(const CString& name) {
  m_strFileName = name;
  Transfer();
  return true;
}

bool CRunPropertyFilePageDlg::SetText(const CString& text) {
  m_strText = ReplaceNToNR(text);
  Transfer();
  return true;
}

BOOL CRunPropertyFilePageDlg::OnInitDialog() {
  CRunPropertyPageDlg::OnInitDialog();
  if (m_ctrlText.GetSafeHwnd() == nullptr) {
    ST_INTERNAL_ERROR(kBasicRunPropertyDlgUnit);
    EndDialog(IDCANCEL);
    return TRUE;
  }
  // FALSE selects the given colour instead of the system window colour, so the read-only text
  // blends with the dialog.
  m_ctrlText.SetBackgroundColor(FALSE, GetSysColor(COLOR_BTNFACE));
  CRect client, text = GetChildRect(this, m_ctrlText);
  GetClientRect(&client);
  // The margins must be measured while the controls still have their template positions, before
  // the first Layout. With a client width of 340 and the text ending at 329, the margin is 11, and
  // at width 500 the text then ends at 489.
  m_nRightMargin = client.right - text.right;
  m_nBottomMargin = client.bottom - text.bottom;
  // Has to follow the base OnInitDialog, which sets the limits to fixed. The minimum size stays
  // the template size.
  m_MinMaxLimits.m_bFixed = false;
  Transfer();
  Layout(client.Width(), client.Height());
  return TRUE;
}

void CRunPropertyFilePageDlg::OnSize(UINT, int cx, int cy) {
  Default();
  Layout(cx, cy);
}

// The file name only widens, while the text grows both ways. Both share the right margin measured
// from the text control.
void CRunPropertyFilePageDlg::Layout(int cx, int cy) {
  if (m_ctrlText.GetSafeHwnd() == nullptr || m_editFileName.GetSafeHwnd() == nullptr) return;
  CRect name = GetChildRect(this, m_editFileName), text = GetChildRect(this, m_ctrlText);
  name.right = text.right = cx - m_nRightMargin;
  text.bottom = cy - m_nBottomMargin;
  CWindowsMoving moving;
  moving.Add(&m_editFileName, name);
  moving.Add(&m_ctrlText, text);
  moving.Move();
}

BEGIN_MESSAGE_MAP(CRunPropertyTextPageDlg, CRunPropertyPageDlg)
  ON_WM_SIZE()
END_MESSAGE_MAP()

void CRunPropertyTextPageDlg::DoDataExchange(CDataExchange* dx) { DDX_Control(dx, kRichEdit, m_ctrlText); }

// Shows the stored text again. An override that fetches new text is reached from both Update and
// OnInitDialog, since the call is virtual.
bool CRunPropertyTextPageDlg::UpdateCtrls() {
  if (m_ctrlText.GetSafeHwnd() != nullptr) m_ctrlText.SetText(m_strText);
  return true;
}

// Unlike the file page's setter, this reports an error and returns false without a window. The
// text is stored first even so, and the base UpdateCtrls shows it when the page is initialised.
bool CRunPropertyTextPageDlg::SetText(const CString& text) {
  m_strText = ReplaceNToNR(text);
  if (m_ctrlText.GetSafeHwnd() == nullptr) {
    ST_INTERNAL_ERROR(kBasicRunPropertyDlgUnit);
    return false;
  }
  m_ctrlText.SetText(m_strText);
  return true;
}

bool CRunPropertyTextPageDlg::SetTextFont(CFont* font) {
  if (font == nullptr || font->GetSafeHandle() == nullptr) {
    ST_INTERNAL_ERROR(kBasicRunPropertyDlgUnit);
    return false;
  }
  // Only the pointer is kept, so the font must stay alive as long as the page uses it. A font set
  // before the window exists is applied in OnInitDialog.
  m_pFont = font;
  if (m_ctrlText.GetSafeHwnd() != nullptr) m_ctrlText.SetFont(font);
  return true;
}

BOOL CRunPropertyTextPageDlg::OnInitDialog() {
  CRunPropertyPageDlg::OnInitDialog();
  if (m_ctrlText.GetSafeHwnd() == nullptr) {
    ST_INTERNAL_ERROR(kBasicRunPropertyDlgUnit);
    EndDialog(IDCANCEL);
    return TRUE;
  }
  m_ctrlText.SetBackgroundColor(FALSE, GetSysColor(COLOR_BTNFACE));
  if (m_pFont != nullptr && m_pFont->GetSafeHandle() != nullptr) m_ctrlText.SetFont(m_pFont);
  CRect client, text = GetChildRect(this, m_ctrlText);
  GetClientRect(&client);
  // Holds four distances, not a rectangle: right and bottom count inwards from the client edge.
  // They must be taken before Layout moves the control.
  m_rectMargins = CRect(text.left, text.top, client.right - text.right, client.bottom - text.bottom);
  UpdateCtrls();
  m_MinMaxLimits.m_bFixed = false;
  Layout(client.Width(), client.Height());
  return TRUE;
}

void CRunPropertyTextPageDlg::OnSize(UINT, int cx, int cy) {
  Default();
  Layout(cx, cy);
}

// With margins of 11 on each side and a 400 by 200 client, the text fills 11, 11 to 389, 189.
void CRunPropertyTextPageDlg::Layout(int cx, int cy) {
  if (m_ctrlText.GetSafeHwnd() == nullptr) return;
  m_ctrlText.MoveWindow(
      CRect(m_rectMargins.left, m_rectMargins.top, cx - m_rectMargins.right, cy - m_rectMargins.bottom));
}

// --- the dialog -------------------------------------------------------------------

int CBasicRunPropertyDlg::m_nLastPage = 0;
// Static like m_nLastPage, so shared by all these dialogs. Dialogs can have different tabs, which
// is why the text is tried first and the index serves as the fallback.
CString CBasicRunPropertyDlg::m_strLastPageName;

BEGIN_MESSAGE_MAP(CBasicRunPropertyDlg, CDialog)
  ON_WM_SIZE()
  ON_NOTIFY(TCN_SELCHANGE, kBasicRunPropertyDlgTab, OnSelchangeTab)
  ON_WM_GETMINMAXINFO()
  ON_MESSAGE(27109, OnUpdateProperty)
END_MESSAGE_MAP()

CBasicRunPropertyDlg::~CBasicRunPropertyDlg() { RemoveAll(); }

bool CBasicRunPropertyDlg::CreateDlg(CWnd* parent) {
  // Template 27100 has WS_CHILD, and Windows will not create a child window without a parent,
  // hence the popup template below.
  if (parent != nullptr) return Create(27100, parent) != FALSE;
  return CreateIndirect(&kDialogPopupTemplate, nullptr) != FALSE;
}

CString CBasicRunPropertyDlg::GetTabPageName(const CTabCtrl& tab, int index) { return tab.GetItemText(index).Left(255); }

void CBasicRunPropertyDlg::DoDataExchange(CDataExchange* dx) { DDX_Control(dx, kBasicRunPropertyDlgTab, m_ctrlTab); }

// The order matters: pages come first, since both the limits and the tab choice are worked out
// from them. The run must be set before the dialog is created, because without one no pages are
// made, InitTabCtrl finds no tab and the dialog is ended.
BOOL CBasicRunPropertyDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  if (m_pTaskRun != nullptr && !CreateAllPages()) {
    ST_INTERNAL_ERROR(kBasicRunPropertyDlgUnit);
    EndDialog(IDCANCEL);
    return TRUE;
  }
  CalculateMinMaxLimits();
  if (!InitTabCtrl()) {
    ST_INTERNAL_ERROR(kBasicRunPropertyDlgUnit);
    EndDialog(IDCANCEL);
    return TRUE;
  }
  OnSizeWorking(-1, -1);
  return TRUE;
}

bool CBasicRunPropertyDlg::CreateAllPages() { return AddGeneralPage(); }

bool CBasicRunPropertyDlg::AddGeneralPage() {
  auto page = std::make_unique<CRunPropertyGeneralPageDlg>();
  // The run is set before the window is made, so the page's first initialisation already has data
  // to show.
  page->SetData(GetTaskRunI());
  if (!page->CreateDlg(this)) {
    ST_INTERNAL_ERROR(kBasicRunPropertyDlgUnit);
    return false;
  }
  // Ownership passes to AddPage with release, and AddPage deletes the page itself on failure.
  if (!AddPage(page.release())) {
    ST_INTERNAL_ERROR(kBasicRunPropertyDlgUnit);
    return false;
  }
  return true;
}

bool CBasicRunPropertyDlg::AddPage(CRunPropertyPageDlg* page) {
  // Takes ownership before any check, so each failing return deletes the page and the caller must
  // not touch it afterwards.
  std::unique_ptr<CRunPropertyPageDlg> owned(page);
  if (page == nullptr || m_ctrlTab.GetSafeHwnd() == nullptr) {
    ST_INTERNAL_ERROR(kBasicRunPropertyDlgUnit);
    return false;
  }
  const int index = static_cast<int>(m_arrPages.size());
  // The tab text is read once, here, so a page with a settable name needs it before this call.
  const int tab = m_ctrlTab.InsertItem(m_ctrlTab.GetItemCount(), page->GetName());
  // A tab at any other index than the page's place in m_arrPages would make OnChangeCurrentPage
  // show the wrong page. InsertItem gives -1 on failure, in which case there is no tab to take
  // back.
  if (tab < 0 || tab != index) {
    ST_INTERNAL_ERROR(kBasicRunPropertyDlgUnit);
    if (tab >= 0) m_ctrlTab.DeleteItem(tab);
    if (page->GetSafeHwnd() != nullptr) page->DestroyWindow();
    return false;
  }
  // Pages wait hidden until OnChangeCurrentPage shows the selected one.
  if (page->GetSafeHwnd() != nullptr) page->ShowWindow(SW_HIDE);
  m_arrPages.push_back(std::move(owned));
  return true;
}

// The windows are destroyed before their objects are deleted. The tab control is checked because
// the destructor also comes here, when its window may be gone. m_pCurrentPage points into
// m_arrPages and must be cleared with it.
bool CBasicRunPropertyDlg::RemoveAll() {
  for (auto& page : m_arrPages)
    if (page->GetSafeHwnd() != nullptr) page->DestroyWindow();
  m_arrPages.clear();
  if (m_ctrlTab.GetSafeHwnd() != nullptr) m_ctrlTab.DeleteAllItems();
  m_pCurrentPage = nullptr;
  m_nCurrentPage = -1;
  return true;
}

bool CBasicRunPropertyDlg::CalculateMinMaxLimits() {
  CMinMaxLimits all;
  for (const auto& page : m_arrPages) {
    CMinMaxLimits one;
    if (!page->GetMinMaxLimits(one)) {
      ST_INTERNAL_ERROR(kBasicRunPropertyDlgUnit);
      return false;
    }
    all += one;
  }
  // Assigned only after each page has answered, so a failure leaves the previous limits in place.
  m_MinMaxLimits = all;
  return true;
}

bool CBasicRunPropertyDlg::InitTabCtrl() {
  const int select = ChooseStartTab(m_ctrlTab, m_nLastPage, m_strLastPageName);
  if (m_ctrlTab.GetItemCount() == 0) return false;
  m_ctrlTab.SetCurSel(select);
  if (m_ctrlTab.GetCurSel() != select) return false;
  // SetCurSel does not send TCN_SELCHANGE, so the page change has to be made by hand here and in
  // SetCurrentTab.
  return OnChangeCurrentPage();
}

// Brings the page in line with the selected tab, whether the user or the code selected it. It also
// records the choice for the next dialog.
bool CBasicRunPropertyDlg::OnChangeCurrentPage() {
  const int tab = m_ctrlTab.GetCurSel();
  if (tab < 0 || tab >= GetPageCount()) return false;
  m_nLastPage = tab;
  m_strLastPageName = GetTabPageName(m_ctrlTab, tab);
  CRunPropertyPageDlg* page = m_arrPages[static_cast<size_t>(tab)].get();
  if (page->GetSafeHwnd() != nullptr) {
    // Pages are made as the dialog's children, so it is their parent already.
    page->SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    page->ShowWindow(SW_SHOW);
  }
  // The comparison with page matters when the same tab is chosen again: without it the page just
  // shown would be hidden.
  if (m_pCurrentPage != nullptr && m_pCurrentPage != page && m_pCurrentPage->GetSafeHwnd() != nullptr)
    m_pCurrentPage->ShowWindow(SW_HIDE);
  m_pCurrentPage = page;
  m_nCurrentPage = tab;
  // Only the current page is laid out on a resize, so a page shown after one still has its old
  // size and must be fitted now.
  OnSizeWorking(-1, -1);
  return true;
}

bool CBasicRunPropertyDlg::SetCurrentTab(int index) {
  if (index < 0 || index >= m_ctrlTab.GetItemCount()) return false;
  m_ctrlTab.SetCurSel(index);
  return m_ctrlTab.GetCurSel() == index && OnChangeCurrentPage();
}

bool CBasicRunPropertyDlg::Update() {
  for (auto& page : m_arrPages) page->Update();
  return true;
}

LRESULT CBasicRunPropertyDlg::OnUpdateProperty(WPARAM, LPARAM) {
  // The message's parameters are ignored; the pages read the current values themselves.
  Update();
  return 0;
}

void CBasicRunPropertyDlg::OnSelchangeTab(NMHDR*, LRESULT* result) {
  OnChangeCurrentPage();
  *result = 0;
}

// Turns the page limits into a window size by adding what surrounds the page. With a page minimum
// of 340, a client 12 wider than the page and a frame of 16, the minimum width is 340 + 12 + 16 =
// 368. Before a page is current, the space around it counts as 0.
void CBasicRunPropertyDlg::OnGetMinMaxInfo(MINMAXINFO* info) {
  CRect window, client, page;
  GetWindowRect(&window);
  GetClientRect(&client);
  int pageW = 0, pageH = 0;
  if (m_pCurrentPage != nullptr && m_pCurrentPage->GetSafeHwnd() != nullptr) {
    m_pCurrentPage->GetWindowRect(&page);
    pageW = client.Width() - page.Width();
    pageH = client.Height() - page.Height();
  }
  const int w = m_MinMaxLimits.m_nMinWidth + pageW + (window.Width() - client.Width());
  const int h = m_MinMaxLimits.m_nMinHeight + pageH + (window.Height() - client.Height());
  info->ptMinTrackSize = CPoint(w, h);
  // An equal minimum and maximum leave the user no size to drag to.
  if (m_MinMaxLimits.m_bFixed) {
    info->ptMaxSize = CPoint(w, h);
    info->ptMaxTrackSize = CPoint(w, h);
  }
  Default();
}

void CBasicRunPropertyDlg::OnSize(UINT, int cx, int cy) {
  Default();
  OnSizeWorking(cx, cy);
}

// A value of -1 means keep the present client size in that direction, so -1, -1 simply lays out
// again.
void CBasicRunPropertyDlg::OnSizeWorking(int cx, int cy) {
  if (GetSafeHwnd() == nullptr) return;
  CRect client;
  GetClientRect(&client);
  if (cx != -1) client.right = client.left + cx;
  if (cy != -1) client.bottom = client.top + cy;
  OnSizeWorking(client);
}

void CBasicRunPropertyDlg::OnSizeWorking(CRect rect) {
  if (m_ctrlTab.GetSafeHwnd() == nullptr) return;
  rect.DeflateRect(5, 5);
  // In a very small window the margins cross over. A client 6 wide shrinks to 5..1, and the swap
  // turns that into 1..5, so no negative width is passed on.
  if (rect.left > rect.right) std::swap(rect.left, rect.right);
  if (rect.top > rect.bottom) std::swap(rect.top, rect.bottom);
  CWindowsMoving moving;
  moving.Add(&m_ctrlTab, rect);
  if (m_pCurrentPage != nullptr && m_pCurrentPage->GetSafeHwnd() != nullptr) {
    CRect first;
    const int tabHeight = m_ctrlTab.GetItemRect(0, &first) ? first.Height() : CTabCtrl::TabHeight();
    // Places the page inside the tab control's frame, below the tabs. A 400 by 300 client gives
    // the tab control 5, 5 to 395, 295; with tabs 20 high the page gets 6, 28 to 394, 294. The
    // page is thus 12 narrower than the client at normal sizes, the constant difference
    // OnGetMinMaxInfo relies on.
    moving.Add(m_pCurrentPage, CRect(rect.left + 1, rect.top + tabHeight + 3, rect.right - 1, rect.bottom - 1));
  }
  moving.Move();
}
