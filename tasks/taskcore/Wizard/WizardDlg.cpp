/*
 * Steps a dialog through a list of pages, showing one at a time. OnNext and OnBack first take the
 * current page's data; SetCurrentPage then gives the target page its data, shows it and hides the
 * old one, and a refusal leaves the wizard where it is. Pages have to be added before the dialog
 * starts, because OnInitDialog builds their windows. Each page passes questions, commands and data
 * calls to a setup page lying below an information strip. Button states and positions are worked
 * out by functions on plain values, and a timer or a posted message triggers the refresh.
 */
#include "tasks/taskcore/Wizard/WizardDlg.h"

#include <iterator>

#include "tasks/taskcore/Taskcore.h"

namespace {

constexpr char kUnit[] = "Wizard/WizardDlg";
constexpr UINT kSettings = 27117, kBack = 27101, kNext = 27201, kFinish = 27192, kHelp = 9, kPageArea = 27235;
constexpr UINT kTimer = 1, kTickMs = 200, kInfoID = 32001, kSeparatorID = 0xFFFF;
// In pixels, unlike the template coordinates below, which are dialog units.
constexpr int kInfoHeight = 60;
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

// Next is the default button, so Enter goes forward. Finish starts without WS_VISIBLE: on the last
// page the Next button takes the text "&Finish" and OnNext ends the wizard.
const AfxDlgItem kWizardItems[] = {
    {"BUTTON", "&Settings...", kSettings, 6, 292, 52, 14, kChild | WS_TABSTOP, 0},
    {"BUTTON", "< &Back", kBack, 225, 292, 50, 14, kChild | WS_TABSTOP, 0},
    {"BUTTON", "&Next >", kNext, 275, 292, 50, 14, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 0},
    {"BUTTON", "&Finish", kFinish, 279, 282, 50, 14, WS_CHILD | WS_TABSTOP, 0},
    {"BUTTON", "Cancel", IDCANCEL, 337, 292, 50, 14, kChild | WS_TABSTOP, 0},
    {"BUTTON", "&Help", kHelp, 395, 292, 50, 14, kChild | WS_TABSTOP, 0},
    {"STATIC", "No Pages", kPageArea, 0, 0, 32, 8, kChild, 0},
};
const AfxDlgTemplate kWizardTemplate = {"Wizard", WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_CLIPCHILDREN |
                                                      DS_CONTEXTHELP,
                                        WS_EX_CONTEXTHELP, 0, 0, 451, 308, "MS Sans Serif", 8, kWizardItems,
                                        static_cast<int>(std::size(kWizardItems))};
// Holds no controls, since CWizardPageDlg::OnInitDialog creates the children in code. WS_VISIBLE
// is left out on purpose: InitPages expects new pages to be hidden and reports one that is not.
const AfxDlgTemplate kPageTemplate = {nullptr, WS_CHILD | DS_CONTROL, WS_EX_CONTROLPARENT, 0, 0, 186, 95,
                                      "MS Sans Serif", 8, nullptr, 0};
const AfxResource kWizardRes(GetTaskcoreInstance(), RT_DIALOG, 27133, &kWizardTemplate);
// CWizardPageDlg's constructor and CreatePage both name 27400, so the three have to change
// together.
const AfxResource kPageRes(GetTaskcoreInstance(), RT_DIALOG, 27400, &kPageTemplate);

// The caller owns the result. A failed Create frees the object and gives null.
CExSeparator* NewSeparator(CWnd* parent) {
  auto separator = std::make_unique<CExSeparator>();
  if (!separator->Create("STATIC", "", WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), parent, kSeparatorID)) return nullptr;
  return separator.release();
}

}  // namespace

// --- rules --------------------------------------------------------------------

CWizardLayout WizardLayout(const CRect& client, const CRect (&buttons)[CWizardLayout::bCount], const CRect& marker) {
  CWizardLayout out;
  const CRect& help = buttons[CWizardLayout::bHelp];
  const int dx = client.right - help.right - 10, dy = client.bottom - help.bottom - 5;
  for (int i = 0; i < CWizardLayout::bCount; ++i) {
    out.buttons[i] = buttons[i];
    out.buttons[i].OffsetRect(dx, dy);
  }
  const int above = out.buttons[CWizardLayout::bCancel].top - 10;
  out.separator = CRect(client.left, above, client.right, above + 12);
  // The top comes from the marker's present place, which therefore has to survive each layout
  // unchanged.
  out.pageArea = CRect(client.left, marker.top, client.right, above);
  return out;
}

// Stacks the information strip, a 2-pixel separator and the setup page. For a rectangle from 0 to
// 300 high they take 0 to 60, 60 to 62 and 62 to 300.
CWizardPageLayout WizardPageLayout(const CRect& r) {
  CWizardPageLayout out;
  out.separator = CRect(r.left, r.top + kInfoHeight, r.right, r.top + kInfoHeight + 2);
  out.info = CRect(r.left, r.top, r.right, r.top + kInfoHeight);
  out.setup = CRect(r.left, r.top + kInfoHeight + 2, r.right, r.bottom);
  return out;
}

// Switching the commands off disables all four buttons while there is a page. Without a page
// Cancel stays enabled whatever the flag says, so the user is not left with no enabled way out.
CWizardButtons WizardButtons(const CWizardState& s) {
  CWizardButtons b;
  b.next = s.hasPage && s.commands && s.readyNext;
  b.back = s.hasPage && s.commands && s.hasPrev && s.readyPrev;
  b.cancel = !s.hasPage || (s.commands && s.enableCancel);
  b.help = s.commands;
  b.nextText = s.last ? "&Finish" : "&Next >";
  return b;
}

// --- the information window ------------------------------------------------------

BEGIN_MESSAGE_MAP(CPageInfoWnd, CWnd)
  ON_WM_CREATE()
  ON_WM_PAINT()
  ON_MESSAGE(WM_TASKCORE_IDLEUPDATE, OnIdleUpdateCmdUI)
END_MESSAGE_MAP()

CPageInfoWnd::CPageInfoWnd() : m_strTitle("PageInfoWnd"), m_strText("TextLine1\nTextLine2") {}

// Only stores the source of the picture; OnCreate loads it once the window is being made.
CPageInfoWnd::CPageInfoWnd(UINT bitmapID, HINSTANCE module) : m_nBitmapID(bitmapID), m_hModule(module) {}

CPageInfoWnd::~CPageInfoWnd() = default;

// The class has no background brush because Draw covers the whole client area itself. CS_HREDRAW
// and CS_VREDRAW repaint everything on a size change, which the proportional layout in Draw needs.
bool CPageInfoWnd::CreateWnd(DWORD style, const CRect& rect, CWnd* parent, UINT id) {
  static const char* const className =
      AfxRegisterWndClass(CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, LoadCursor(nullptr, IDC_ARROW), nullptr, nullptr);
  return CreateEx(0, className, "CPageInfoWnd", style, rect, parent, id) != FALSE;
}

int CPageInfoWnd::OnCreate(CREATESTRUCT*) {
  Default();
  // Has to exist before LoadBitmap, which fails on a null picture object. SetBitmap also takes
  // null here to mean that the window was not made yet.
  m_pBitmap = std::make_unique<CExDIB>();
  if (m_nBitmapID != 0 && !LoadBitmap()) {
    ST_INTERNAL_ERROR(kUnit);
    // Returning -1 makes the window creation fail, so CreateWnd gives false. An ID of 0 means no
    // picture and is no failure.
    return -1;
  }
  LOGFONT font{};
  GetLogFontDefault(font);
  m_fontText.CreateFontIndirect(&font);
  // The title uses the same font as the text, only in bold, so the one LOGFONT serves twice.
  font.lfWeight = 700;
  m_fontTitle.CreateFontIndirect(&font);
  return 0;
}

bool CPageInfoWnd::LoadBitmap() { return m_pBitmap != nullptr && m_pBitmap->LoadResource(m_nBitmapID, m_hModule) != 0; }

// ID 0 removes the picture, and a null module keeps the one set before. Before the window exists
// the call just records the values and returns true; a picture that cannot be loaded then shows up
// as a failure in OnCreate.
bool CPageInfoWnd::SetBitmap(UINT bitmapID, HINSTANCE module) {
  m_nBitmapID = bitmapID;
  if (module != nullptr) m_hModule = module;
  if (m_pBitmap == nullptr) return true;  // loaded when the window is made
  const bool loaded = bitmapID == 0 ? (m_pBitmap->Empty(), true) : LoadBitmap();
  if (GetSafeHwnd() != nullptr) Invalidate();
  return loaded;
}

bool CPageInfoWnd::SetTitle(const CString& title) {
  m_strTitle = title;
  if (GetSafeHwnd() != nullptr) Invalidate();
  return true;
}

bool CPageInfoWnd::SetText(const CString& text) {
  m_strText = text;
  if (GetSafeHwnd() != nullptr) Invalidate();
  return true;
}

void CPageInfoWnd::OnPaint() {
  CDC& dc = GetPaintDC();
  CRect client;
  GetClientRect(&client);
  Draw(dc, client);
}

// Shared by both Draw versions, which differ in background and rectangles. The background mode is
// transparent so that a picture shows between the letters.
void CPageInfoWnd::DrawTexts(CDC& dc, const CRect& title, const CRect& text) {
  CFont* old = dc.SelectObject(&m_fontTitle);
  dc.SetBkMode(TRANSPARENT);
  // Copies, because DrawText takes a pointer to a rectangle it may write to.
  CRect t = title, x = text;
  dc.DrawText(m_strTitle, &t, DT_SINGLELINE | DT_VCENTER);
  dc.SelectObject(&m_fontText);
  dc.DrawText(m_strText, &x, DT_WORDBREAK);
  dc.SetBkMode(OPAQUE);
  // Puts the first font back, so that no member font stays selected in the device context after
  // drawing.
  dc.SelectObject(old);
}

// Stretches the picture over the whole area, or fills it white, and places the texts by
// percentages cut to whole pixels. Example: 400 x 60 gives margins of 3 above and below, a title
// from 3 to 20 between x 20 and 380, and text from 21 to 57 between x 8 and 392.
void CPageInfoWnd::Draw(CDC& dc, const CRect& client) {
  CRect r = client;
  if (m_pBitmap != nullptr && !m_pBitmap->IsEmpty()) {
    const CSize size = m_pBitmap->GetSize();
    m_pBitmap->Paint(&dc, r, CRect(0, 0, size.cx, size.cy));
  } else {
    dc.FillSolidRect(r, RGB(255, 255, 255));
  }
  const int w = r.Width(), h = r.Height();
  r.top += static_cast<int>(h * 0.05);
  r.bottom -= static_cast<int>(h * 0.05);
  CRect title(r.left, r.top, r.right, r.top + static_cast<int>(r.Height() * 0.33));
  title.left += static_cast<int>(w * 0.05);
  title.right -= static_cast<int>(w * 0.05);
  CRect text(r.left + static_cast<int>(w * 0.02), title.bottom + 1, r.right - static_cast<int>(w * 0.02), r.bottom);
  DrawTexts(dc, title, text);
}

// Draws the picture in its own size at the right, centred vertically, and gives the texts what is
// left. Example: client 400 x 60 with a 48 x 48 picture puts it at x 347 to 395, y 6 to 54; the
// texts share the width up to 342, which after the margins becomes 6 to 336, and the text lines
// start at x 15.
void CTaskcorePageInfoWnd::Draw(CDC& dc, const CRect& client) {
  CRect area = client;
  // Filled first in every case, as the picture covers just part of the area.
  dc.FillSolidRect(client, RGB(255, 255, 255));
  if (m_pBitmap != nullptr && !m_pBitmap->IsEmpty()) {
    const CSize size = m_pBitmap->GetSize();
    // A picture higher than the window gets a top above the client area, so it is cut equally at
    // both ends.
    const int right = client.right - 5, top = client.top + (client.Height() - size.cy) / 2;
    m_pBitmap->Paint(&dc, CRect(right - size.cx, top, right, top + size.cy), CRect(0, 0, size.cx, size.cy));
    area.right = right - size.cx - 5;
  }
  const int dw = static_cast<int>(area.Width() * 0.02), dh = static_cast<int>(area.Height() * 0.05);
  area.DeflateRect(dw, dh);
  CRect title(area.left, area.top, area.right, area.top + static_cast<int>(area.Height() * 0.33));
  CRect text(area.left + static_cast<int>(area.Width() * 0.03), title.bottom + 1, area.right, area.bottom);
  DrawTexts(dc, title, text);
}

LRESULT CPageInfoWnd::OnIdleUpdateCmdUI(WPARAM, LPARAM) {
  UpdateDialogControls(this, FALSE);
  return 0;
}

// --- a page ------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CWizardPageDlg, CDlgWithHelp)
  ON_WM_SIZE()
  ON_MESSAGE(WM_TASKCORE_IDLEUPDATE, OnIdleUpdateCmdUI)
END_MESSAGE_MAP()

CWizardPageDlg::CWizardPageDlg() : CDlgWithHelp(27400, nullptr) {}

// The page owns its three child objects; the creating functions hand them over with release().
CWizardPageDlg::~CWizardPageDlg() {
  afx_delete(m_pSeparator);
  afx_delete(m_pInfoWnd);
  afx_delete(m_pSetupPage);
}

// Forms the whole body of the forwarding methods below. The setup page is made in OnInitDialog, so
// a call before that reports an internal error and answers false, which the wizard reads as a
// refusal.
#define WITH_SETUP_PAGE(call)             \
  if (m_pSetupPage == nullptr) {          \
    ST_INTERNAL_ERROR(kUnit);             \
    return false;                         \
  }                                       \
  return m_pSetupPage->call

bool CWizardPageDlg::IsReadyToDoNext() { WITH_SETUP_PAGE(IsReadyToDoNext()); }
bool CWizardPageDlg::IsReadyToDoPrev() { WITH_SETUP_PAGE(IsReadyToDoPrev()); }
bool CWizardPageDlg::OnSetData(bool forward) { WITH_SETUP_PAGE(OnSetData(forward)); }
bool CWizardPageDlg::OnGetData(bool forward) { WITH_SETUP_PAGE(OnGetData(forward)); }
bool CWizardPageDlg::Activate() { WITH_SETUP_PAGE(Activate()); }
bool CWizardPageDlg::EnableAllCommands(bool enable) { WITH_SETUP_PAGE(EnableAllCommands(enable)); }
bool CWizardPageDlg::IsEnableCancel() { WITH_SETUP_PAGE(IsEnableCancel()); }
#undef WITH_SETUP_PAGE

CPageSetupDlg* CWizardPageDlg::CreatePageSetupDlg() {
  auto page = std::make_unique<CPageSetupDlg>();
  // The size is a placeholder; OnSizeWorking sets the real one when CreatePage moves the page.
  if (!page->CreateDlg(CRect(0, 0, 9, 9), this)) return nullptr;
  // The setup template lacks WS_VISIBLE, so the window must be shown here. It still stays off the
  // screen until the wizard shows the page around it.
  page->ShowWindow(SW_SHOW);
  return page.release();
}

CPageInfoWnd* CWizardPageDlg::CreatePageInfoWnd() {
  auto info = std::make_unique<CPageInfoWnd>();
  if (!info->CreateWnd(WS_CHILD | WS_VISIBLE, CRect(0, 0, 9, 9), this, kInfoID)) return nullptr;
  return info.release();
}

bool CWizardPageDlg::CreatePage(CWizardDlg* wizard, const CRect& rect) {
  // Set before Create, which runs OnInitDialog and with it builds the setup page.
  m_pWizard = wizard;
  if (!Create(27400, wizard)) return false;
  MoveWindow(rect, TRUE);
  // Keeps the page from painting over its children. ModifyStyle gives FALSE when nothing changes,
  // so adding WS_CLIPCHILDREN to kPageTemplate would make this step fail.
  if (!ModifyStyle(0, WS_CLIPCHILDREN)) {
    ST_INTERNAL_ERROR(kUnit);
    return false;
  }
  return true;
}

BOOL CWizardPageDlg::OnInitDialog() {
  CDlgWithHelp::OnInitDialog();
  afx_delete(m_pSetupPage);
  m_pSetupPage = CreatePageSetupDlg();
  afx_delete(m_pInfoWnd);
  // Each part is made only when the one before it succeeded, so the single test of the separator
  // below covers a failure of any of the three.
  m_pInfoWnd = m_pSetupPage != nullptr ? CreatePageInfoWnd() : nullptr;
  afx_delete(m_pSeparator);
  m_pSeparator = m_pInfoWnd != nullptr ? NewSeparator(this) : nullptr;
  if (m_pSeparator == nullptr) {
    ST_INTERNAL_ERROR(kUnit);
    EndDialog(IDCANCEL);
  }
  return TRUE;
}

// Passes the event on as a command, which ends in the setup page's own OnOK. Not calling the base
// class matters: the page is a child, and closing is the wizard's job.
void CWizardPageDlg::OnOK() {
  if (m_pSetupPage != nullptr && m_pSetupPage->GetSafeHwnd() != nullptr) m_pSetupPage->SendMessage(WM_COMMAND, IDOK);
}

void CWizardPageDlg::OnCancel() {
  if (m_pSetupPage != nullptr && m_pSetupPage->GetSafeHwnd() != nullptr)
    m_pSetupPage->SendMessage(WM_COMMAND, IDCANCEL);
}

void CWizardPageDlg::OnSize(UINT, int cx, int cy) {
  Default();
  OnSizeWorking(CRect(0, 0, cx, cy));
}

void CWizardPageDlg::OnSizeWorking(CRect rect) {
  // Sizing can arrive while Create is still running and the children are not there yet.
  if (m_pInfoWnd == nullptr || m_pSetupPage == nullptr) return;
  const CWizardPageLayout layout = WizardPageLayout(rect);
  if (m_pSeparator != nullptr) m_pSeparator->MoveWindow(layout.separator);
  m_pInfoWnd->MoveWindow(layout.info);
  m_pSetupPage->MoveWindow(layout.setup);
}

// The setup page gets the first chance at commands and update requests, the page itself the
// second.
BOOL CWizardPageDlg::OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) {
  if (m_pSetupPage != nullptr && m_pSetupPage->GetSafeHwnd() != nullptr &&
      m_pSetupPage->OnCmdMsg(id, code, extra, handlerInfo))
    return TRUE;
  return CDlgWithHelp::OnCmdMsg(id, code, extra, handlerInfo);
}

LRESULT CWizardPageDlg::OnIdleUpdateCmdUI(WPARAM, LPARAM) {
  // The wizard holds all its pages as windows at once; a hidden one needs no refresh.
  if (!IsWindowVisible()) return 0;
  UpdateDialogControls(this, FALSE);
  // Sent, not posted, so the setup page and the information strip are refreshed in the same pass.
  if (m_pSetupPage != nullptr && m_pSetupPage->GetSafeHwnd() != nullptr)
    m_pSetupPage->SendMessage(WM_TASKCORE_IDLEUPDATE);
  if (m_pInfoWnd != nullptr && m_pInfoWnd->GetSafeHwnd() != nullptr) m_pInfoWnd->SendMessage(WM_TASKCORE_IDLEUPDATE);
  return 0;
}

// Deletes the page objects as well as their entries. A null entry is reported and skipped, so the
// remaining pages are still freed.
void CWizardPageArray::DeleteAll() {
  for (INT_PTR i = 0; i < GetSize(); ++i) {
    CWizardPageDlg* page = GetAt(i);
    if (page == nullptr) {
      ST_INTERNAL_ERROR(kUnit);
      continue;
    }
    // The window goes first, while the C++ object that handles its messages is still complete.
    if (page->GetSafeHwnd() != nullptr) page->DestroyWindow();
    afx_delete(page);
  }
  RemoveAll();
}

// --- the wizard ----------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CWizardDlg, CDlgWithHelp)
  ON_WM_SIZE()
  ON_BN_CLICKED(kBack, OnBack)
  ON_BN_CLICKED(kNext, OnNext)
  ON_WM_CREATE()
  ON_WM_TIMER()
  ON_UPDATE_COMMAND_UI(kNext, OnUpdateNext)
  ON_UPDATE_COMMAND_UI(kBack, OnUpdateBack)
  ON_UPDATE_COMMAND_UI(IDCANCEL, OnUpdateCancel)
  ON_UPDATE_COMMAND_UI(kHelp, OnUpdateHelp)
  ON_WM_CLOSE()
  ON_MESSAGE(WM_TASKCORE_IDLEUPDATE, OnIdleUpdateCmdUI)
END_MESSAGE_MAP()

CWizardDlg::CWizardDlg(CWnd* parent, UINT templateID)
    : CDlgWithHelp(templateID, parent), m_pPages(std::make_unique<CWizardPageArray>()) {}

CWizardDlg::~CWizardDlg() {
  afx_delete(m_pSeparator);
  m_pPages.reset();
}

void CWizardDlg::DoDataExchange(CDataExchange* dx) {
  CDlgWithHelp::DoDataExchange(dx);
  DDX_Control(dx, kHelp, m_btnHelp);
  DDX_Control(dx, kBack, m_btnBack);
  DDX_Control(dx, kNext, m_btnNext);
  DDX_Control(dx, kPageArea, m_ctrlPageArea);
  DDX_Control(dx, IDCANCEL, m_btnCancel);
}

// The separator is made here, ahead of OnInitDialog, because the layout there does nothing without
// it.
int CWizardDlg::OnCreate(CREATESTRUCT*) {
  Default();
  afx_delete(m_pSeparator);
  m_pSeparator = NewSeparator(this);
  if (m_pSeparator == nullptr) {
    ST_INTERNAL_ERROR(kUnit);
    EndDialog(IDCANCEL);
  }
  return 0;
}

BOOL CWizardDlg::OnInitDialog() {
  CDlgWithHelp::OnInitDialog();
  SetTimer(kTimer, kTickMs);
  // Comes before InitPages, which reads the page area from the marker that this layout has just
  // moved.
  OnSizeWorking(-1, -1);
  // Without a first page SetCurrentPage fails, so a wizard with no pages ends at once.
  if (!InitPages() || !SetCurrentPage(0, true)) {
    ST_INTERNAL_ERROR(kUnit);
    EndDialog(IDCANCEL);
    return TRUE;
  }
  UpdateInterface();
  return TRUE;
}

BOOL CWizardDlg::DestroyWindow() {
  if (GetSafeHwnd() != nullptr) KillTimer(kTimer);
  return CDlgWithHelp::DestroyWindow();
}

// Takes over the page and returns its index. When memory runs out the page is deleted and -1
// returned, so the caller must not touch it afterwards.
int CWizardDlg::AddPage(CWizardPageDlg* page) {
  try {
    return static_cast<int>(m_pPages->Add(page));
  } catch (CMemoryException* e) {
    e->Delete();
    CMessageBox::Show(GetTaskcoreMsg(92), MB_ICONERROR, this);
    ST_INTERNAL_ERROR(kUnit);
    afx_delete(page);
    return -1;
  }
}

// Takes the entry out of the list without deleting the page object or its window. Later pages move
// down by one index.
bool CWizardDlg::DelPage(int index) {
  if (!IsValidNumberPage(index)) return false;
  m_pPages->RemoveAt(index);
  return true;
}

// Reports a bad index or a null entry as an internal error, so callers for whom either is normal
// have to test beforehand.
CWizardPageDlg* CWizardDlg::GetPage(int index) {
  if (!IsValidNumberPage(index) || m_pPages->GetAt(index) == nullptr) {
    ST_INTERNAL_ERROR(kUnit);
    return nullptr;
  }
  return m_pPages->GetAt(index);
}

const CWizardPageDlg* CWizardDlg::GetPage(int index) const { return const_cast<CWizardDlg*>(this)->GetPage(index); }

bool CWizardDlg::InitPages() {
  if (m_ctrlPageArea.GetSafeHwnd() == nullptr) {
    ST_INTERNAL_ERROR(kUnit);
    return false;
  }
  const CRect area = GetChildRect(this, m_ctrlPageArea);
  // The marker's text "No Pages" is meant for an empty wizard; the control stays in use as the
  // record of the page area.
  if (GetCountPages() > 0) m_ctrlPageArea.ShowWindow(SW_HIDE);
  for (int i = 0; i < GetCountPages(); ++i) {
    CWizardPageDlg* page = m_pPages->GetAt(i);
    if (page == nullptr || !page->CreatePage(this, area)) {
      ST_INTERNAL_ERROR(kUnit);
      return false;
    }
    // Changes only the stacking order: the page goes behind Cancel, and as dialogs tab in that
    // order, its controls follow that button.
    page->SetWindowPos(&m_btnCancel, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOREDRAW | SWP_NOACTIVATE);
    if (page->IsWindowVisible()) {
      ST_INTERNAL_ERROR(kUnit);
      page->ShowWindow(SW_HIDE);
    }
  }
  return true;
}

// False means either that there is no such page or that the page refused the data. GetPage reports
// a null entry itself, so the report here is limited to a bad index and nothing is reported twice.
bool CWizardDlg::SetDataToPage(int index, bool forward) {
  CWizardPageDlg* page = IsValidNumberPage(index) ? GetPage(index) : nullptr;
  if (page == nullptr) {
    if (!IsValidNumberPage(index)) ST_INTERNAL_ERROR(kUnit);
    return false;
  }
  return page->OnSetData(forward);
}

// Asks the page to give up its data before it is left; false keeps the user on it. The direction
// lets a page treat Back more mildly than Next.
bool CWizardDlg::GetDataFromPage(int index, bool forward) {
  CWizardPageDlg* page = IsValidNumberPage(index) ? GetPage(index) : nullptr;
  if (page == nullptr) {
    if (!IsValidNumberPage(index)) ST_INTERNAL_ERROR(kUnit);
    return false;
  }
  return page->OnGetData(forward);
}

void CWizardDlg::OnSetCurrentPage(int index) {
  if (CWizardPageDlg* page = GetPage(index)) page->Activate();
}

// Gives -1 both at the end of the list and while no page is current; GetPrevPage does the same at
// the start.
int CWizardDlg::GetNextPage() const {
  if (m_nCurrentPage < 0) return -1;
  return IsValidNumberPage(m_nCurrentPage + 1) ? m_nCurrentPage + 1 : -1;
}

int CWizardDlg::GetPrevPage() const {
  if (m_nCurrentPage < 0) return -1;
  return IsValidNumberPage(m_nCurrentPage - 1) ? m_nCurrentPage - 1 : -1;
}

CString CWizardDlg::GetTitle() const {
  if (m_nCurrentPage < 0) return "Wizard";
  // Counts from 1 for the reader: index 0 of three pages passes 1 and 3 to the format.
  return StringFormat(GetTaskcoreMsg(93), m_nCurrentPage + 1, GetCountPages());
}

bool CWizardDlg::ShowPage(int index, bool show) {
  CWizardPageDlg* page = GetPage(index);
  if (page == nullptr || page->GetSafeHwnd() == nullptr) return false;
  page->ShowWindow(show ? SW_SHOW : SW_HIDE);
  return true;
}

// The target page gets its data while still hidden, and a refusal leaves the shown page and the
// index untouched. The index changes only after both windows were switched, and OnSetCurrentPage
// and UpdateTitle follow because they depend on it. Choosing the page already shown does not hide
// it.
bool CWizardDlg::SetCurrentPage(int index, bool forward) {
  if (!SetDataToPage(index, forward)) return false;
  if (!ShowPage(index, true) || (m_nCurrentPage >= 0 && m_nCurrentPage != index && !ShowPage(m_nCurrentPage, false))) {
    ST_INTERNAL_ERROR(kUnit);
    return false;
  }
  m_nCurrentPage = index;
  OnSetCurrentPage(index);
  UpdateTitle();
  return true;
}

void CWizardDlg::OnNext() {
  if (m_nCurrentPage < 0) {
    ST_INTERNAL_ERROR(kUnit);
    return;
  }
  // A page that refuses keeps the wizard in place. The buttons are refreshed in either case, since
  // the page's answers may have changed.
  if (GetDataFromPage(m_nCurrentPage, true)) {
    const int next = GetNextPage();
    if (next != -1) SetCurrentPage(next, true);
    else if (IsLastCurrentPage()) OnFinish();
    else ST_INTERNAL_ERROR(kUnit);
  }
  UpdateInterface();
}

void CWizardDlg::OnBack() {
  if (m_nCurrentPage < 0) {
    ST_INTERNAL_ERROR(kUnit);
    return;
  }
  // Going back collects the data too, with forward false, so a page can refuse this step as well.
  if (GetDataFromPage(m_nCurrentPage, false)) {
    const int prev = GetPrevPage();
    if (prev != -1) SetCurrentPage(prev, false);
    else ST_INTERNAL_ERROR(kUnit);
  }
  UpdateInterface();
}

void CWizardDlg::OnFinish() {
  if (!IsLastCurrentPage()) {
    ST_INTERNAL_ERROR(kUnit);
    return;
  }
  OnOK();
  UpdateInterface();
}

// Tells all pages, not just the current one, and has to run before the base class ends the dialog.
void CWizardDlg::PagesNotify_OnOK() {
  for (int i = 0; i < GetCountPages(); ++i)
    if (CWizardPageDlg* page = GetPage(i)) page->OnOK();
}

void CWizardDlg::PagesNotify_OnCancel() {
  for (int i = 0; i < GetCountPages(); ++i)
    if (CWizardPageDlg* page = GetPage(i)) page->OnCancel();
}

void CWizardDlg::OnOK() {
  PagesNotify_OnOK();
  CDlgWithHelp::OnOK();
}

void CWizardDlg::OnCancel() {
  // While the commands are off, cancelling is an internal error. OnClose tests the flag first, so
  // the window's close button is then ignored without a report.
  if (!m_bEnableAllCommands) {
    ST_INTERNAL_ERROR(kUnit);
    return;
  }
  PagesNotify_OnCancel();
  CDlgWithHelp::OnCancel();
}

void CWizardDlg::OnClose() {
  if (m_bEnableAllCommands) OnCancel();
}

// The flag is stored first and stays stored even if the page fails. Of the pages only the current
// one is told.
bool CWizardDlg::EnableAllCommands(bool enable) {
  m_bEnableAllCommands = enable;
  if (m_nCurrentPage >= 0) {
    CWizardPageDlg* page = GetPage(m_nCurrentPage);
    if (page == nullptr || !page->EnableAllCommands(enable)) {
      ST_INTERNAL_ERROR(kUnit);
      return false;
    }
  }
  UpdateInterface();
  return true;
}

bool CWizardDlg::UpdateInterface() {
  // Posted, so a handler can call this freely and the update runs after it has returned.
  if (GetSafeHwnd() != nullptr) PostMessage(WM_TASKCORE_IDLEUPDATE);
  return true;
}

void CWizardDlg::UpdateTitle() {
  const CString title = GetTitle();
  // Compared first because this runs on each timer refresh; setting an equal title would redraw
  // the caption for nothing.
  if (GetWindowText() != title) SetWindowText(title);
}

void CWizardDlg::OnTimer(UINT_PTR id) {
  UpdateInterface();
  (void)id;
  Default();
}

LRESULT CWizardDlg::OnIdleUpdateCmdUI(WPARAM, LPARAM) {
  // No refresh while another window, such as a message box, is active.
  if (!IsWindowVisible() || GetActiveWindow() != this) return 0;
  UpdateDialogControls(this, FALSE);
  // While the commands are off the title is left alone, so text set by a running operation stays.
  if (m_bEnableAllCommands) UpdateTitle();
  if (m_nCurrentPage >= 0)
    if (CWizardPageDlg* page = GetPage(m_nCurrentPage); page != nullptr && page->GetSafeHwnd() != nullptr)
      page->SendMessage(WM_TASKCORE_IDLEUPDATE);
  return 0;
}

// Collects the state from the wizard and the current page, then leaves the decision to
// WizardButtons. Each button's update handler calls it anew, so the page's readiness questions are
// asked several times per refresh and should be quick and free of side effects.
CWizardButtons CWizardDlg::GetButtons() const {
  // The page's questions are not const methods, hence the cast.
  auto* self = const_cast<CWizardDlg*>(this);
  CWizardPageDlg* page = m_nCurrentPage >= 0 ? self->GetPage(m_nCurrentPage) : nullptr;
  CWizardState s{};
  s.hasPage = page != nullptr;
  s.commands = m_bEnableAllCommands;
  s.hasPrev = GetPrevPage() != -1;
  s.last = IsLastCurrentPage();
  if (page != nullptr) {
    // Only asked where the rule looks at them.
    s.readyNext = s.commands && page->IsReadyToDoNext();
    s.readyPrev = s.commands && s.hasPrev && page->IsReadyToDoPrev();
    s.enableCancel = s.commands && page->IsEnableCancel();
  }
  return WizardButtons(s);
}

void CWizardDlg::OnUpdateNext(CCmdUI* ui) {
  const CWizardButtons b = GetButtons();
  ui->Enable(b.next);
  ui->SetText(b.nextText);
}

void CWizardDlg::OnUpdateBack(CCmdUI* ui) { ui->Enable(GetButtons().back); }

void CWizardDlg::OnUpdateCancel(CCmdUI* ui) { ui->Enable(GetButtons().cancel); }

void CWizardDlg::OnUpdateHelp(CCmdUI* ui) { ui->Enable(m_bEnableAllCommands); }

// The wizard's own handlers come first, then those of the current page, which tries its setup page
// before itself. That is how controls reach handlers in a setup page.
BOOL CWizardDlg::OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) {
  if (CDlgWithHelp::OnCmdMsg(id, code, extra, handlerInfo)) return TRUE;
  if (m_nCurrentPage >= 0 && IsValidNumberPage(m_nCurrentPage)) {
    CWizardPageDlg* page = m_pPages->GetAt(m_nCurrentPage);
    if (page != nullptr && page->GetSafeHwnd() != nullptr) return page->OnCmdMsg(id, code, extra, handlerInfo);
  }
  return FALSE;
}

void CWizardDlg::OnSize(UINT, int cx, int cy) {
  Default();
  OnSizeWorking(cx, cy);
}

// A value of -1 keeps the window's present size in that direction; OnInitDialog uses it for both.
void CWizardDlg::OnSizeWorking(int cx, int cy) {
  CRect client;
  if (GetSafeHwnd() == nullptr) return;
  GetClientRect(&client);
  if (cx != -1) client.right = client.left + cx;
  if (cy != -1) client.bottom = client.top + cy;
  OnSizeWorking(client);
}

void CWizardDlg::OnSizeWorking(const CRect& client) {
  // Size messages can come before the separator is made or the buttons are attached.
  if (m_pSeparator == nullptr || m_pSeparator->GetSafeHwnd() == nullptr || m_btnCancel.GetSafeHwnd() == nullptr)
    return;
  CWnd* settings = GetDlgItem(kSettings);
  // The order has to match the index names of CWizardLayout, because WizardLayout picks Help and
  // Cancel by index.
  CWnd* controls[CWizardLayout::bCount] = {&m_btnCancel, &m_btnBack, &m_btnNext, &m_btnHelp, settings};
  CRect rects[CWizardLayout::bCount];
  // A control that does not exist keeps an empty rectangle, and the second loop skips it again.
  // All places are read before anything moves.
  for (int i = 0; i < CWizardLayout::bCount; ++i)
    if (controls[i] != nullptr && controls[i]->GetSafeHwnd() != nullptr) rects[i] = GetChildRect(this, *controls[i]);
  const CWizardLayout layout = WizardLayout(client, rects, GetChildRect(this, m_ctrlPageArea));
  m_pSeparator->MoveWindow(layout.separator);
  m_ctrlPageArea.MoveWindow(layout.pageArea);
  for (int i = 0; i < CWizardLayout::bCount; ++i)
    if (controls[i] != nullptr && controls[i]->GetSafeHwnd() != nullptr) controls[i]->MoveWindow(layout.buttons[i]);
  // Hidden pages are sized too, so SetCurrentPage can show one without a new layout.
  for (int i = 0; i < GetCountPages(); ++i) {
    CWizardPageDlg* page = m_pPages->GetAt(i);
    if (page != nullptr && page->GetSafeHwnd() != nullptr) page->MoveWindow(layout.pageArea);
  }
}
