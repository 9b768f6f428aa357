#include "loadsim/lsdlgwnd.h"

#include <functional>
#include <iterator>

#include "platform/win/ctrls.h"
#include "platform/win/filedlg.h"
#include "loadsim/pending.h"

namespace {

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
constexpr DWORD kCheck = kChild | BS_AUTOCHECKBOX;
constexpr DWORD kRadio = WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON;
constexpr DWORD kGroupBox = WS_CHILD | WS_VISIBLE | BS_GROUPBOX;
constexpr DWORD kFrame = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
constexpr DWORD kCreatePrompt = 0x2000;

// One dialog over a model: init shows the model, clicked takes a click of
// a control, ok reads the controls into the model and answers whether the
// dialog may close.
class ModelDialog : public CDialog {
 public:
  ModelDialog(const AfxDlgTemplate& t, CWnd* parent) : CDialog(0, parent) { InitModalIndirect(&t, parent); }
  std::function<void(ModelDialog&)> init;
  std::function<void(ModelDialog&, UINT)> clicked;
  std::function<bool(ModelDialog&)> ok;

  bool Checked(UINT id) const { return Item(id)->SendMessage(BM_GETCHECK) == BST_CHECKED; }
  void Show(UINT id, const DlgCheck& c) {
    Item(id)->SendMessage(BM_SETCHECK, c.checked ? BST_CHECKED : BST_UNCHECKED);
    Item(id)->EnableWindow(c.enabled);
  }
  void Check(UINT id, bool on) { Item(id)->SendMessage(BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED); }
  std::string Text(UINT id) const {
    CString t;
    Item(id)->GetWindowText(t);
    return t.str();
  }
  void SetText(UINT id, const std::string& t) { Item(id)->SetWindowText(t.c_str()); }
  CWnd* Item(UINT id) const { return GetDlgItem(static_cast<int>(id)); }

 protected:
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    if (init) init(*this);
    return TRUE;
  }
  void OnOK() override {
    if (!ok || ok(*this)) EndDialog(IDOK);
  }
  BOOL OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) override {
    if (code == static_cast<int>(BN_CLICKED) && handlerInfo == nullptr && clicked && id != IDOK && id != IDCANCEL &&
        Item(id) != nullptr)
      clicked(*this, id);
    return CDialog::OnCmdMsg(id, code, extra, handlerInfo);
  }
};

// ---- Go To
constexpr UINT kGoToEdit = 1030;
const AfxDlgItem kGoToItems[] = {
    {"STATIC", "Enter line number:", 1029, 7, 9, 70, 8, WS_CHILD | WS_VISIBLE, 0},
    {"EDIT", "", kGoToEdit, 80, 7, 80, 12, kChild | ES_AUTOHSCROLL | ES_NUMBER, WS_EX_CLIENTEDGE},
    {"BUTTON", "OK", IDOK, 56, 28, 50, 14, kChild | BS_DEFPUSHBUTTON, 0},
    {"BUTTON", "Cancel", IDCANCEL, 110, 28, 50, 14, kChild, 0},
};
const AfxDlgTemplate kGoTo = {"Go To", kFrame, 0, 0, 0, 168, 49, "MS Sans Serif", 8, kGoToItems,
                              static_cast<int>(std::size(kGoToItems))};

// ---- Rejected By
constexpr UINT kRejSkipIf = 1024, kRejPicture = 1025;
const AfxDlgItem kRejItems[] = {
    {"BUTTON", "SKIPIF", kRejSkipIf, 10, 8, 70, 10, kCheck, 0},
    {"BUTTON", "PICTURE", kRejPicture, 10, 22, 70, 10, kCheck, 0},
    {"BUTTON", "OK", IDOK, 90, 7, 50, 14, kChild | BS_DEFPUSHBUTTON, 0},
    {"BUTTON", "Cancel", IDCANCEL, 90, 24, 50, 14, kChild, 0},
};
const AfxDlgTemplate kRejectedBy = {"Rejected By", kFrame, 0, 0, 0, 148, 45, "MS Sans Serif", 8, kRejItems,
                                    static_cast<int>(std::size(kRejItems))};

// ---- Options
constexpr UINT kOptRecord = 1073, kOptTable = 1074, kOptNullIf = 1009, kOptMissingIf = 1010, kOptPicture = 1011,
               kOptSkipIf = 1012, kOptReject = 1015, kOptReplace = 1016, kOptKeep = 1017, kOptRemove = 1019,
               kOptKeepBlanks = 1020, kOptNull = 1023;
const AfxDlgItem kOptItems[] = {
    {"BUTTON", "&Default view:", 1072, 7, 4, 90, 38, kGroupBox, 0},
    {"BUTTON", "Record", kOptRecord, 14, 15, 70, 10, kRadio | WS_GROUP | WS_TABSTOP, 0},
    {"BUTTON", "Table", kOptTable, 14, 28, 70, 10, kRadio, 0},
    {"BUTTON", "&Enable operations: ", 1008, 104, 4, 90, 64, kGroupBox, 0},
    {"BUTTON", "NULLIF", kOptNullIf, 111, 15, 70, 10, kCheck | WS_GROUP, 0},
    {"BUTTON", "MISSINGIF", kOptMissingIf, 111, 28, 70, 10, kCheck, 0},
    {"BUTTON", "PICTURE", kOptPicture, 111, 41, 70, 10, kCheck, 0},
    {"BUTTON", "SKIPIF", kOptSkipIf, 111, 54, 70, 10, kCheck, 0},
    {"BUTTON", "&Unprintable characters:", 1013, 7, 72, 90, 51, kGroupBox, 0},
    {"BUTTON", "Reject", kOptReject, 14, 83, 70, 10, kRadio | WS_GROUP | WS_TABSTOP, 0},
    {"BUTTON", "Replace", kOptReplace, 14, 96, 70, 10, kRadio, 0},
    {"BUTTON", "Keep", kOptKeep, 14, 109, 70, 10, kRadio, 0},
    {"BUTTON", "&Leading blanks:", 1018, 104, 72, 90, 38, kGroupBox, 0},
    {"BUTTON", "Remove", kOptRemove, 111, 83, 70, 10, kRadio | WS_GROUP | WS_TABSTOP, 0},
    {"BUTTON", "Keep", kOptKeepBlanks, 111, 96, 70, 10, kRadio, 0},
    {"STATIC", "&Null string:", 1022, 7, 131, 45, 8, WS_CHILD | WS_VISIBLE, 0},
    {"EDIT", "", kOptNull, 55, 129, 139, 12, kChild | ES_AUTOHSCROLL | WS_GROUP, WS_EX_CLIENTEDGE},
    {"BUTTON", "OK", IDOK, 90, 150, 50, 14, kChild | BS_DEFPUSHBUTTON | WS_GROUP, 0},
    {"BUTTON", "Cancel", IDCANCEL, 144, 150, 50, 14, kChild, 0},
};
const AfxDlgTemplate kOptions = {"Options", kFrame, 0, 0, 0, 201, 171, "MS Sans Serif", 8, kOptItems,
                                 static_cast<int>(std::size(kOptItems))};

// ---- Save As (data)
constexpr UINT kSavePath = 1056, kSaveBrowse = 1050, kSaveOther = 1061, kSaveError = 1058, kSaveMissingIf = 1063,
               kSaveNullIf = 1062, kSavePicture = 1064, kSaveRejPicture = 1059, kSaveRejSkipIf = 1060;
const AfxDlgItem kSaveItems[] = {
    {"BUTTON", "To &File :", 1055, 7, 4, 230, 30, kGroupBox, 0},
    {"EDIT", "", kSavePath, 14, 15, 160, 12, kChild | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE},
    {"BUTTON", "&Browse >>", kSaveBrowse, 180, 14, 50, 14, kChild, 0},
    {"BUTTON", "&Filter :", 1057, 7, 38, 230, 70, kGroupBox, 0},
    {"BUTTON", "Other", kSaveOther, 14, 49, 100, 10, kCheck, 0},
    {"BUTTON", "Error", kSaveError, 14, 62, 100, 10, kCheck, 0},
    {"BUTTON", "MISSINGIF", kSaveMissingIf, 14, 75, 100, 10, kCheck, 0},
    {"BUTTON", "NULLIF ", kSaveNullIf, 14, 88, 100, 10, kCheck, 0},
    {"BUTTON", "PICTURE", kSavePicture, 124, 49, 100, 10, kCheck, 0},
    {"BUTTON", "Rejected by PICTURE", kSaveRejPicture, 124, 62, 100, 10, kCheck, 0},
    {"BUTTON", "Rejected by SKIPIF", kSaveRejSkipIf, 124, 75, 100, 10, kCheck, 0},
    {"BUTTON", "OK", IDOK, 133, 114, 50, 14, kChild | BS_DEFPUSHBUTTON, 0},
    {"BUTTON", "Cancel", IDCANCEL, 187, 114, 50, 14, kChild, 0},
};
const AfxDlgTemplate kSaveAs = {"Save As", kFrame, 0, 0, 0, 244, 135, "MS Sans Serif", 8, kSaveItems,
                                static_cast<int>(std::size(kSaveItems))};

struct FilterBox {
  UINT id;
  DlgCheck FilterChecks::*check;
};
constexpr FilterBox kFilterBoxes[] = {
    {kSaveOther, &FilterChecks::other},           {kSaveError, &FilterChecks::error},
    {kSaveMissingIf, &FilterChecks::missingIf},   {kSaveNullIf, &FilterChecks::nullIf},
    {kSavePicture, &FilterChecks::picture},       {kSaveRejPicture, &FilterChecks::rejectedPicture},
    {kSaveRejSkipIf, &FilterChecks::rejectedSkipIf}};

}  // namespace

bool RunGoToWindow(CGoToDlg& model, CWnd* parent) {
  ModelDialog d(kGoTo, parent);
  d.init = [&](ModelDialog& w) {
    w.SetText(kGoToEdit, model.text);
    w.Item(kGoToEdit)->SendMessage(EM_SETSEL, 0, -1);
    w.Item(kGoToEdit)->SetFocus();
  };
  d.ok = [&](ModelDialog& w) {
    model.text = w.Text(kGoToEdit);
    return true;
  };
  return d.DoModal() == IDOK;
}

bool RunRejectedByWindow(CFindRejMaskDlg& model, CWnd* parent) {
  ModelDialog d(kRejectedBy, parent);
  d.init = [&](ModelDialog& w) {
    w.Show(kRejSkipIf, model.skipIf);
    w.Show(kRejPicture, model.picture);
  };
  d.ok = [&](ModelDialog& w) {
    model.skipIf.checked = w.Checked(kRejSkipIf);
    model.picture.checked = w.Checked(kRejPicture);
    return true;
  };
  return d.DoModal() == IDOK;
}

bool RunOptionsWindow(COptionsDialog& model, CWnd* parent) {
  ModelDialog d(kOptions, parent);
  d.init = [&](ModelDialog& w) {
    w.Check(model.viewMode == 1 ? kOptTable : kOptRecord, true);
    w.Show(kOptNullIf, model.nullIf);
    w.Show(kOptMissingIf, model.missingIf);
    w.Show(kOptPicture, model.picture);
    w.Show(kOptSkipIf, model.skipIf);
    w.Check(model.unprintable == 1 ? kOptReject : model.unprintable == 2 ? kOptReplace : kOptKeep, true);
    w.Check(model.leadingBlanks == 1 ? kOptRemove : kOptKeepBlanks, true);
    w.SetText(kOptNull, model.nullText);
    w.Item(kOptNull)->SendMessage(EM_LIMITTEXT, 255);
    w.Item(kOptNull)->SendMessage(EM_SETREADONLY, model.nullReadOnly);
  };
  d.clicked = [&](ModelDialog& w, UINT id) {
    if (id != kOptNullIf) return;
    model.nullIf.checked = !w.Checked(kOptNullIf);  // the model toggles it back
    model.ClickNullIf();
    w.Item(kOptNull)->SendMessage(EM_SETREADONLY, model.nullReadOnly);
  };
  d.ok = [&](ModelDialog& w) {
    model.viewMode = w.Checked(kOptTable) ? 1 : 0;
    model.nullIf.checked = w.Checked(kOptNullIf);
    model.missingIf.checked = w.Checked(kOptMissingIf);
    model.picture.checked = w.Checked(kOptPicture);
    model.skipIf.checked = w.Checked(kOptSkipIf);
    model.unprintable = w.Checked(kOptReject) ? 1 : w.Checked(kOptReplace) ? 2 : 0;
    model.leadingBlanks = w.Checked(kOptRemove) ? 1 : 0;
    model.nullText = w.Text(kOptNull).substr(0, 255);
    return true;  // the caller stores the model
  };
  return d.DoModal() == IDOK;
}

bool RunSaveDataWindow(CSaveToDlg& model, CWnd* parent) {
  ModelDialog d(kSaveAs, parent);
  std::string shown;  // the path as Browse or the start left it
  d.init = [&](ModelDialog& w) {
    w.SetText(kSavePath, model.path);
    shown = model.path;
    for (const FilterBox& b : kFilterBoxes) {
      const DlgCheck& c = model.filter.*b.check;
      w.Show(b.id, c);
      if (!c.tabStop) w.Item(b.id)->ModifyStyle(WS_TABSTOP, 0);
    }
  };
  d.clicked = [&](ModelDialog& w, UINT id) {
    if (id != kSaveBrowse) return;
    CFileDialog f(FALSE, "dat", w.Text(kSavePath).c_str(),
                  OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | kCreatePrompt,
                  "Data files(*.dat;*.txt)|*.dat;*.txt|All files(*.*)|*.*||", &w);
    if (f.DoModal() != IDOK) return;
    model.Browsed(f.GetPathName().str());
    w.SetText(kSavePath, model.path);
    shown = model.path;
  };
  d.ok = [&](ModelDialog& w) {
    const std::string typed = w.Text(kSavePath);
    if (typed != shown) model.pathModified = true;
    model.path = typed;
    for (const FilterBox& b : kFilterBoxes) (model.filter.*b.check).checked = w.Checked(b.id);
    if (model.OnOK()) return true;
    w.Item(kSavePath)->SetFocus();
    return false;
  };
  return d.DoModal() == IDOK;
}

void ConnectDialogWindows(CChildView& view, CWnd* parent) {
  view.runGoToDialog = [parent](CGoToDlg& m) { return RunGoToWindow(m, parent); };
  view.runRejectedDialog = [parent](CFindRejMaskDlg& m) { return RunRejectedByWindow(m, parent); };
  view.runOptionsDialog = [parent](COptionsDialog& m) { return RunOptionsWindow(m, parent); };
  view.runSaveDataDialog = [parent](CSaveToDlg& m) { return RunSaveDataWindow(m, parent); };
  view.runExtractDialog = [parent](CExtractToFileDlg& m) { return RunExtractToWindow(m, parent); };
}
