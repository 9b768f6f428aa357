/*
 * Builds the browse dialog from an in-memory template and keeps its controls in step with a
 * CBrowseForm. Commands, list notices and a few keys become form calls; the form changes its own
 * state and calls back through CBrowseFormView, and Refresh copies that state into the controls.
 * m_refreshing keeps notices raised by that copying away from the form, and m_editing marks an
 * in-place edit the form asked for. Closing goes through the form too, and BrowseRunModal informs
 * it afterwards if the window ended without it.
 */
#include "reports/corvbrowse/browsewnd.h"

#include <iterator>

namespace {

// Twips to dialog units (15 twips a pixel, a dialog unit about 1.5 pixels).
constexpr int du(int twips) { return twips / 22; }

const AfxDlgItem kItems[] = {
    {"STATIC", "Look &in:", IDC_BROWSE_PATHLABEL, du(240), du(60), du(900), du(192), SS_LEFT | WS_VISIBLE, 0},
    {"COMBOBOX", "", IDC_BROWSE_PATHLIST, du(1200), du(60), du(3255), du(1800),
     CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | WS_VISIBLE, 0},
    {"BUTTON", "Up", IDC_BROWSE_UP, du(4560), du(60), du(453), du(312), WS_TABSTOP | WS_VISIBLE, 0},
    {"BUTTON", "New", IDC_BROWSE_NEWFOLDER, du(5013), du(60), du(453), du(312), WS_TABSTOP | WS_VISIBLE, 0},
    {"BUTTON", "List", IDC_BROWSE_VIEWLIST, du(5466), du(60), du(453), du(312), WS_TABSTOP | WS_VISIBLE, 0},
    {"BUTTON", "Details", IDC_BROWSE_VIEWDETAILS, du(5919), du(60), du(453), du(312), WS_TABSTOP | WS_VISIBLE, 0},
    {"SysListView32", "", IDC_BROWSE_FILELIST, du(120), du(525), du(6615), du(2010),
     LVS_REPORT | LVS_SINGLESEL | LVS_EDITLABELS | WS_BORDER | WS_TABSTOP | WS_VISIBLE, 0},
    {"STATIC", "File &name:", IDC_BROWSE_NAMELABEL, du(120), du(2640), du(1100), du(192), SS_LEFT | WS_VISIBLE, 0},
    {"EDIT", "", IDC_BROWSE_FILENAME, du(1320), du(2640), du(3732), du(288),
     ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_VISIBLE, 0},
    {"STATIC", "Files of &type:", IDC_BROWSE_TYPELABEL, du(120), du(3050), du(1150), du(192), SS_LEFT | WS_VISIBLE,
     0},
    {"COMBOBOX", "", IDC_BROWSE_FILETYPE, du(1320), du(3050), du(3732), du(1500),
     CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | WS_VISIBLE, 0},
    {"BUTTON", "&Open", IDC_BROWSE_OPEN, du(5400), du(2640), du(1212), du(330), WS_TABSTOP | WS_VISIBLE, 0},
    {"BUTTON", "Cancel", IDCANCEL, du(5400), du(3050), du(1212), du(330), WS_TABSTOP | WS_VISIBLE, 0},
};
const AfxDlgTemplate kTemplate{"Open File", WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_CENTER, 0, 0, 0, du(6855),
                               du(3540), nullptr, 0, kItems, static_cast<int>(std::size(kItems))};

std::string utf8(const std::u16string& s) { return AfxUtf8FromUtf16(s); }

std::u16string textOf(CWnd* w) {
  CString t;
  if (w != nullptr) w->GetWindowText(t);
  return AfxUtf16FromUtf8(t.GetString());
}

}  // namespace

// The form is held by reference and must outlive the window; the destructor detaches the view so
// that the form keeps no pointer to a dead window.
CBrowseWnd::CBrowseWnd(CBrowseForm& form) : m_form(form) {
  InitModalIndirect(&kTemplate, nullptr);
  m_form.SetView(this);
}

CBrowseWnd::~CBrowseWnd() { m_form.SetView(nullptr); }

BOOL CBrowseWnd::OnInitDialog() {
  CDialog::OnInitDialog();
  auto* list = static_cast<CListCtrl*>(GetDlgItem(IDC_BROWSE_FILELIST));
  const char* headings[] = {"Name", "Size", "Type", "Modified", "Attributes"};
  for (int i = 0; i < 5; ++i) list->InsertColumn(i, headings[i], i == 1 ? LVCFMT_RIGHT : LVCFMT_LEFT, i == 0 ? 160 : 80);
  // The columns must exist by now, because Refresh writes cells 1 to 4 of each row. Activate
  // returns true when the dialog has already closed, and the controls are then left unfilled.
  m_form.Load();
  if (!m_form.Activate()) Refresh();
  return TRUE;
}

void CBrowseWnd::CloseForm() {
  // A repeated close request must not end the modal loop twice. The code IDCANCEL carries no
  // outcome, as BrowseRunModal ignores it.
  if (!IsModalEnded()) EndDialog(IDCANCEL);
}

void CBrowseWnd::BeginLabelEdit(int row) {
  auto* list = static_cast<CListCtrl*>(GetDlgItem(IDC_BROWSE_FILELIST));
  list->SetFocus();
  // Set before EditLabel, which sends LVN_BEGINLABELEDIT before it returns; with the flag still
  // false OnNotify would refuse the edit.
  m_editing = true;
  list->EditLabel(row);
}

void CBrowseWnd::CancelLabelEdit() {
  auto* list = static_cast<CListCtrl*>(GetDlgItem(IDC_BROWSE_FILELIST));
  if (CEdit* edit = list->GetEditControl(); edit != nullptr && m_editing) {
    // Cleared before the focus moves: losing focus ends the edit, and the end notice must find the
    // flag false so that the name is not passed to ListAfterLabelEdit.
    m_editing = false;
    list->SetFocus();
  }
}

void CBrowseWnd::Refresh() {
  // Does nothing before the window exists or inside a running refresh. Filling controls raises
  // notices such as EN_CHANGE, which would look like user input if the flag did not divert them.
  if (m_hWnd == nullptr || m_refreshing) return;
  m_refreshing = true;
  SetWindowText(utf8(m_form.caption).c_str());
  GetDlgItem(IDC_BROWSE_PATHLABEL)->SetWindowText(utf8(m_form.pathLabel).c_str());
  GetDlgItem(IDC_BROWSE_NAMELABEL)->SetWindowText(utf8(m_form.fileNameLabel).c_str());
  GetDlgItem(IDC_BROWSE_TYPELABEL)->SetWindowText(utf8(m_form.fileTypeLabel).c_str());
  GetDlgItem(IDC_BROWSE_OPEN)->SetWindowText(utf8(m_form.openText).c_str());
  GetDlgItem(IDC_BROWSE_TYPELABEL)->ShowWindow(m_form.fileTypeVisible ? SW_SHOW : SW_HIDE);
  GetDlgItem(IDC_BROWSE_FILETYPE)->ShowWindow(m_form.fileTypeVisible ? SW_SHOW : SW_HIDE);
  // The path box: folders indented by their level.
  auto* path = static_cast<CComboBox*>(GetDlgItem(IDC_BROWSE_PATHLIST));
  path->ResetContent();
  for (const BrowsePathItem& item : m_form.pathItems)
    path->AddString((std::string(static_cast<size_t>(item.indent) * 2, ' ') + utf8(item.text)).c_str());
  // Positions count from 1 and combo rows from 0; position 0, none, becomes -1, which clears the
  // selection.
  path->SetCurSel(m_form.pathSelected - 1);
  auto* list = static_cast<CListCtrl*>(GetDlgItem(IDC_BROWSE_FILELIST));
  // While a name is being edited the rows stay untouched, since deleting them would end the edit
  // under the user.
  if (list->GetEditControl() == nullptr) {
    list->DeleteAllItems();
    for (size_t i = 0; i < m_form.listItems.size(); ++i) {
      const BrowseListItem& item = m_form.listItems[i];
      int row = list->InsertItem(static_cast<int>(i), utf8((item.smallImage == u"Dir" ? u"[" : u"") + item.text +
                                                               (item.smallImage == u"Dir" ? u"]" : u""))
                                                          .c_str());
      list->SetItemText(row, 1, utf8(item.size).c_str());
      list->SetItemText(row, 2, utf8(item.type).c_str());
      list->SetItemText(row, 3, utf8(item.modified).c_str());
      list->SetItemText(row, 4, utf8(item.attributes).c_str());
    }
    if (m_form.listSelected >= 0) list->SetItemState(m_form.listSelected, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  }
  CWnd* name = GetDlgItem(IDC_BROWSE_FILENAME);
  // Written only when different, because setting the text again would move the caret while the
  // user types.
  if (textOf(name) != m_form.fileName) name->SetWindowText(utf8(m_form.fileName).c_str());
  auto* types = static_cast<CComboBox*>(GetDlgItem(IDC_BROWSE_FILETYPE));
  types->ResetContent();
  int chosen = -1;
  for (size_t i = 0; i < m_form.fileTypes.size(); ++i) {
    types->AddString(utf8(m_form.fileTypes[i]).c_str());
    // With duplicate texts the last match wins; without a match -1 leaves the box blank.
    if (m_form.fileTypes[i] == m_form.fileTypeText) chosen = static_cast<int>(i);
  }
  types->SetCurSel(chosen);
  m_refreshing = false;
}

void CBrowseWnd::OnCancel() { m_form.CancelClick(); }

BOOL CBrowseWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam), code = HIWORD(wParam);
  if (m_refreshing) return CDialog::OnCommand(wParam, lParam);
  switch (id) {
    case IDC_BROWSE_OPEN:
      if (code == BN_CLICKED) m_form.OpenClick();
      return TRUE;
    case IDC_BROWSE_UP:
    case IDC_BROWSE_NEWFOLDER:
    case IDC_BROWSE_VIEWLIST:
    case IDC_BROWSE_VIEWDETAILS: {
      static const char16_t* const keys[] = {u"1LevelUp", u"NewFolder", u"Vw-list", u"Vw-dtls"};
      // The four button numbers are consecutive, so the difference picks the key:
      // IDC_BROWSE_VIEWLIST, 1013, less 1011 gives 2, "Vw-list". The enum and keys must keep the
      // same order.
      if (code == BN_CLICKED) m_form.ToolbarClick(keys[id - IDC_BROWSE_UP]);
      return TRUE;
    }
    case IDC_BROWSE_FILENAME:
      if (code == EN_CHANGE) m_form.FileNameChange(textOf(GetDlgItem(IDC_BROWSE_FILENAME)));
      return TRUE;
    case IDC_BROWSE_PATHLIST:
      if (code == CBN_SELCHANGE)
        m_form.PathChoose(static_cast<CComboBox*>(GetDlgItem(IDC_BROWSE_PATHLIST))->GetCurSel() + 1);
      return TRUE;
    case IDC_BROWSE_FILETYPE:
      if (code == CBN_SELCHANGE) {
        auto* types = static_cast<CComboBox*>(GetDlgItem(IDC_BROWSE_FILETYPE));
        int at = types->GetCurSel();
        if (at >= 0) m_form.FileTypeClick(AfxUtf16FromUtf8(types->GetLBText(at).GetString()));
      }
      return TRUE;
    default:
      return CDialog::OnCommand(wParam, lParam);
  }
}

BOOL CBrowseWnd::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  auto* hdr = reinterpret_cast<NMHDR*>(lParam);
  if (hdr == nullptr || hdr->idFrom != IDC_BROWSE_FILELIST || m_refreshing)
    return CDialog::OnNotify(wParam, lParam, result);
  switch (hdr->code) {
    case NM_CLICK: {
      auto* hit = reinterpret_cast<NMITEMACTIVATE*>(lParam);
      // The position is passed before the item click. A click on empty space has iItem -1 and goes
      // no further.
      m_form.ListMouseUp(static_cast<float>(hit->ptAction.x), static_cast<float>(hit->ptAction.y));
      if (hit->iItem >= 0) m_form.ListItemClick(hit->iItem);
      return TRUE;
    }
    case NM_DBLCLK: {
      auto* hit = reinterpret_cast<NMITEMACTIVATE*>(lParam);
      m_form.ListMouseUp(static_cast<float>(hit->ptAction.x), static_cast<float>(hit->ptAction.y));
      if (hit->iItem >= 0) m_form.listSelected = hit->iItem;
      m_form.ListDblClick(hit->iItem >= 0);
      return TRUE;
    }
    case LVN_KEYDOWN: {
      auto* key = reinterpret_cast<NMLVKEYDOWN*>(lParam);
      if (key->wVKey == VK_RETURN) m_form.ListKeyPress(13);
      if (key->wVKey == VK_BACK) m_form.ListKeyPress(8);
      return TRUE;
    }
    case LVN_BEGINLABELEDITA:
      // Names are edited in place only when the dialog starts the edit.
      *result = m_editing ? 0 : 1;
      return TRUE;
    case LVN_ENDLABELEDITA: {
      auto* info = reinterpret_cast<NMLVDISPINFO*>(lParam);
      // Saved and cleared first, so that an edit started from within ListAfterLabelEdit keeps its
      // own flag.
      const bool was = m_editing;
      m_editing = false;
      *result = 0;
      if (was && m_form.EditingNewFolder) {
        // A null pszText means the edit was cancelled; the folder then takes the name in the
        // form's row, so EditedItemIndex must be a valid row.
        std::u16string name = info->item.pszText != nullptr
                                  ? AfxUtf16FromUtf8(info->item.pszText)
                                  : m_form.listItems[static_cast<size_t>(m_form.EditedItemIndex)].text;
        m_form.ListAfterLabelEdit(name);
      }
      Refresh();
      return TRUE;
    }
    default:
      return CDialog::OnNotify(wParam, lParam, result);
  }
}

BOOL CBrowseWnd::PreTranslateMessage(MSG* msg) {
  if (msg->message == WM_CHAR && msg->wParam == 18) {
    m_form.KeyPress(18);
    return TRUE;
  }
  // Enter is caught here because the dialog's own key handling would otherwise turn it into a
  // button command.
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN) {
    CWnd* focus = GetFocus();
    if (focus == GetDlgItem(IDC_BROWSE_FILENAME)) {
      m_form.FileNameKeyPress(13);
      return TRUE;
    }
    if (focus == GetDlgItem(IDC_BROWSE_PATHLIST)) {
      m_form.PathKeyPress(13);
      return TRUE;
    }
  }
  return CDialog::PreTranslateMessage(msg);
}

LRESULT CBrowseWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CLOSE) {
    m_form.CloseFromWindow(true);
    return 0;
  }
  return CDialog::WindowProc(message, wParam, lParam);
}

// The window lives until the function ends, so the form still has its view during the late
// CloseFromWindow; CloseForm then finds the modal loop already ended.
void BrowseRunModal(CBrowseForm& form) {
  CBrowseWnd window(form);
  window.DoModal();
  // A window destroyed from outside (no close through the form): the
  // outcome is still stored.
  if (!form.Closed()) form.CloseFromWindow(false);
}
