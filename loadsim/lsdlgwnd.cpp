/*
 * Shows the load simulator's dialog models in modal windows built from the templates in this file.
 * Each Run function makes a ModelDialog, gives it handlers that refer to the caller's model, and
 * runs it until OK or Cancel. On the way in, init copies the model to the controls; clicks that
 * affect other controls go through the model; on OK the controls are read back. The extract and
 * save windows let the model refuse OK and stay open, while the others just store the values for
 * the caller to apply. ConnectDialogWindows hands these functions to the data view, which starts
 * them through its callbacks.
 */
#include "loadsim/lsdlgwnd.h"

#include <functional>
#include <iterator>

#include "platform/win/ctrls.h"
#include "platform/win/filedlg.h"

namespace {

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
constexpr DWORD kCheck = kChild | BS_AUTOCHECKBOX;
// There is no tab stop here: the first button of each radio group adds it together with WS_GROUP,
// so Tab enters a group once and the arrow keys move inside it.
constexpr DWORD kRadio = WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON;
constexpr DWORD kGroupBox = WS_CHILD | WS_VISIBLE | BS_GROUPBOX;
constexpr DWORD kFrame = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
constexpr DWORD kCreatePrompt = 0x2000;

// One dialog over a model: init shows the model, clicked takes a click of
// a control, ok reads the controls into the model and answers whether the
// dialog may close.
class ModelDialog : public CDialog {
 public:
  // The window itself is created in DoModal, so the three handlers must be set between
  // construction and that call. The template is passed by address; those used here are constants
  // that outlive the dialog.
  ModelDialog(const AfxDlgTemplate& t, CWnd* parent) : CDialog(0, parent) { InitModalIndirect(&t, parent); }
  std::function<void(ModelDialog&)> init;
  std::function<void(ModelDialog&, UINT)> clicked;
  std::function<bool(ModelDialog&)> ok;

  // The control is used without a null test, here and in the other helpers, so an id must belong
  // to the dialog's template.
  bool Checked(UINT id) const { return Item(id)->SendMessage(BM_GETCHECK) == BST_CHECKED; }
  // Applies the checked and enabled states only. Callers that care about tabStop change the window
  // style themselves.
  void Show(UINT id, const DlgCheck& c) {
    Item(id)->SendMessage(BM_SETCHECK, c.checked ? BST_CHECKED : BST_UNCHECKED);
    Item(id)->EnableWindow(c.enabled);
  }
  // Leaves the enabled state alone. It sets just the named button, so selecting a radio button
  // this way does not clear the others of its group.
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
    // The controls exist by now, so init may set their texts and states.
    if (init) init(*this);
    return TRUE;
  }
  // The dialog closes only when the ok handler agrees, or when there is none. Cancel does not come
  // through here, so a model then keeps its values except for what clicks have already changed.
  void OnOK() override {
    if (!ok || ok(*this)) EndDialog(IDOK);
  }
  BOOL OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) override {
    // A non-null handlerInfo means the framework is only asking who would handle the command, so
    // nothing may run. OK and Cancel stay with the base class, and the Item test drops commands
    // that come from no control of this dialog.
    if (code == static_cast<int>(BN_CLICKED) && handlerInfo == nullptr && clicked && id != IDOK && id != IDCANCEL &&
        Item(id) != nullptr)
      clicked(*this, id);
    return CDialog::OnCmdMsg(id, code, extra, handlerInfo);
  }
};

// ---- Go To
constexpr UINT kGoToEdit = 1030;
// ES_NUMBER lets only digits be typed, so a minus sign cannot be entered from the keyboard.
const AfxDlgItem kGoToItems[] = {
    {"STATIC", "Enter line number:", 1029, 7, 9, 70, 8, WS_CHILD | WS_VISIBLE, 0},
    {"EDIT", "", kGoToEdit, 80, 7, 80, 12, kChild | ES_AUTOHSCROLL | ES_NUMBER, WS_EX_CLIENTEDGE},
    {"BUTTON", "OK", IDOK, 56, 28, 50, 14, kChild | BS_DEFPUSHBUTTON, 0},
    {"BUTTON", "Cancel", IDCANCEL, 110, 28, 50, 14, kChild, 0},
};
// The item count is computed from the table, so a new row needs no second change here.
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
// WS_GROUP starts a new group and ends the one before it. Without it on Reject, Remove or the
// following controls, radio buttons of different questions could clear each other. The order of
// the rows is also the tab order.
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
// The ids of the path, Browse and filter controls are used again in the extract dialog, so the
// shared helpers below work on either window.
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

// ---- Extract To
constexpr UINT kExtSelected = 1053, kExtFrom = 1048, kExtTo = 1047, kExtAppend = 1065;
// The ids for Selected, From, To and the path equal the values the model stores in its focus
// member, which is passed straight to Item. Changing one side alone would send the focus to a
// wrong or absent control.
const AfxDlgItem kExtItems[] = {
    {"BUTTON", "Extract Rows :", 1049, 7, 4, 230, 30, kGroupBox, 0},
    {"BUTTON", "&Selected", kExtSelected, 14, 16, 50, 10, kCheck, 0},
    {"STATIC", "Fro&m :", 1043, 70, 17, 25, 8, WS_CHILD | WS_VISIBLE, 0},
    {"EDIT", "", kExtFrom, 96, 15, 50, 12, kChild | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE},
    {"STATIC", "&To :", 1046, 154, 17, 20, 8, WS_CHILD | WS_VISIBLE, 0},
    {"EDIT", "", kExtTo, 176, 15, 54, 12, kChild | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE},
    {"BUTTON", "&Filter :", 1057, 7, 38, 230, 70, kGroupBox, 0},
    {"BUTTON", "Other", kSaveOther, 14, 49, 100, 10, kCheck, 0},
    {"BUTTON", "Error", kSaveError, 14, 62, 100, 10, kCheck, 0},
    {"BUTTON", "MISSINGIF", kSaveMissingIf, 14, 75, 100, 10, kCheck, 0},
    {"BUTTON", "NULLIF ", kSaveNullIf, 14, 88, 100, 10, kCheck, 0},
    {"BUTTON", "PICTURE", kSavePicture, 124, 49, 100, 10, kCheck, 0},
    {"BUTTON", "Rejected by PICTURE", kSaveRejPicture, 124, 62, 100, 10, kCheck, 0},
    {"BUTTON", "Rejected by SKIPIF", kSaveRejSkipIf, 124, 75, 100, 10, kCheck, 0},
    {"BUTTON", "To &File :", 1055, 7, 112, 230, 44, kGroupBox, 0},
    {"EDIT", "", kSavePath, 14, 123, 160, 12, kChild | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE},
    {"BUTTON", "&Browse >>", kSaveBrowse, 180, 122, 50, 14, kChild, 0},
    {"BUTTON", "&Append To", kExtAppend, 14, 140, 80, 10, kCheck, 0},
    {"BUTTON", "OK", IDOK, 133, 162, 50, 14, kChild | BS_DEFPUSHBUTTON, 0},
    {"BUTTON", "Cancel", IDCANCEL, 187, 162, 50, 14, kChild, 0},
};
const AfxDlgTemplate kExtractTo = {"Extract To", kFrame, 0, 0, 0, 244, 183, "MS Sans Serif", 8, kExtItems,
                                   static_cast<int>(std::size(kExtItems))};

// Ties a control to a member of FilterChecks, so one loop can serve every filter box.
struct FilterBox {
  UINT id;
  DlgCheck FilterChecks::*check;
};
// Both showing and reading go through this table. A new filter box needs a row here, or it is
// neither filled nor read.
constexpr FilterBox kFilterBoxes[] = {
    {kSaveOther, &FilterChecks::other},           {kSaveError, &FilterChecks::error},
    {kSaveMissingIf, &FilterChecks::missingIf},   {kSaveNullIf, &FilterChecks::nullIf},
    {kSavePicture, &FilterChecks::picture},       {kSaveRejPicture, &FilterChecks::rejectedPicture},
    {kSaveRejSkipIf, &FilterChecks::rejectedSkipIf}};

void ShowFilter(ModelDialog& w, const FilterChecks& filter) {
  for (const FilterBox& b : kFilterBoxes) {
    const DlgCheck& c = filter.*b.check;
    w.Show(b.id, c);
    // The tab stop is only ever removed, which is enough because the filter is shown once, when
    // the window opens.
    if (!c.tabStop) w.Item(b.id)->ModifyStyle(WS_TABSTOP, 0);
  }
}

void ReadFilter(ModelDialog& w, FilterChecks& filter) {
  // Only the checked state is read. A disabled box was shown unchecked and cannot be clicked, so
  // its filter bit stays off.
  for (const FilterBox& b : kFilterBoxes) (filter.*b.check).checked = w.Checked(b.id);
}

// Browse >>: the chosen path, or "" for Cancel. Appending asks nothing
// before an existing file.
std::string BrowseDataFile(ModelDialog& w, bool append) {
  // FALSE makes this a save dialog, starting from the text now in the path box. The overwrite
  // question is asked here, and the model then treats the path as not modified, so OK does not ask
  // it again.
  CFileDialog f(FALSE, "dat", w.Text(kSavePath).c_str(),
                OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | kCreatePrompt | (append ? 0 : OFN_OVERWRITEPROMPT),
                "Data files(*.dat;*.txt)|*.dat;*.txt|All files(*.*)|*.*||", &w);
  return f.DoModal() == IDOK ? f.GetPathName().str() : std::string();
}

// From and To follow the Selected box: read-only, disabled and out of the
// tab order while it is checked.
void ShowRange(ModelDialog& w, const CExtractToFileDlg& m) {
  for (UINT id : {kExtFrom, kExtTo}) {
    w.Item(id)->SendMessage(EM_SETREADONLY, !m.rangeEnabled);
    w.Item(id)->EnableWindow(m.rangeEnabled);
    // The first argument is the style to remove and the second the style to add. With Selected
    // checked, WS_TABSTOP is removed; once it is unchecked, the style is added again.
    w.Item(id)->ModifyStyle(m.rangeEnabled ? 0 : WS_TABSTOP, m.rangeEnabled ? WS_TABSTOP : 0);
  }
}

}  // namespace

bool RunExtractToWindow(CExtractToFileDlg& model, CWnd* parent) {
  ModelDialog d(kExtractTo, parent);
  // Holds the path last put in the box by the program, so that OK can tell whether the user has
  // typed over it.
  std::string shown;
  d.init = [&](ModelDialog& w) {
    w.Show(kExtSelected, model.selected);
    if (!model.selected.tabStop) w.Item(kExtSelected)->ModifyStyle(WS_TABSTOP, 0);
    w.SetText(kExtFrom, model.fromText);
    w.SetText(kExtTo, model.toText);
    ShowRange(w, model);
    ShowFilter(w, model.filter);
    w.SetText(kSavePath, model.path);
    shown = model.path;
    w.Show(kExtAppend, model.append);
    // The model's constructor chose this control: Selected when there is a selection, otherwise
    // From.
    w.Item(static_cast<UINT>(model.focus))->SetFocus();
  };
  d.clicked = [&](ModelDialog& w, UINT id) {
    if (id == kExtSelected) {
      // The automatic check box has already changed when the click arrives. If it is now checked,
      // the model is set to unchecked and ClickSelected turns it to checked and locks the range,
      // so both agree again.
      model.selected.checked = !w.Checked(kExtSelected);  // the model toggles it back
      model.ClickSelected();
      ShowRange(w, model);
    } else if (id == kSaveBrowse) {
      const std::string chosen = BrowseDataFile(w, w.Checked(kExtAppend));
      // Cancel in the file dialog leaves the path, the append box and the model untouched.
      if (chosen.empty()) return;
      model.Browsed(chosen);
      w.SetText(kSavePath, model.path);
      // Browsed has set append again from whether the chosen file exists, so the box must follow
      // the model.
      w.Check(kExtAppend, model.append.checked);
      shown = model.path;
    }
  };
  d.ok = [&](ModelDialog& w) {
    const std::string typed = w.Text(kSavePath);
    // The flag is only raised here; Browsed is what clears it. It starts as true in the model, so
    // an untouched starting path still leads to the replace question.
    if (typed != shown) model.pathModified = true;
    model.path = typed;
    model.fromText = w.Text(kExtFrom);
    model.toText = w.Text(kExtTo);
    // Everything must be in the model before OnOK runs, because it checks the model's members and
    // not the controls. The Selected box is not read again, as each click has already passed it
    // on.
    model.append.checked = w.Checked(kExtAppend);
    ReadFilter(w, model.filter);
    if (model.OnOK()) return true;
    // The model has already shown its message or question; what remains is to put the focus on the
    // control it named.
    w.Item(static_cast<UINT>(model.focus))->SetFocus();
    return false;
  };
  return d.DoModal() == IDOK;
}

bool RunGoToWindow(CGoToDlg& model, CWnd* parent) {
  ModelDialog d(kGoTo, parent);
  d.init = [&](ModelDialog& w) {
    w.SetText(kGoToEdit, model.text);
    // The whole number is selected, so the first digit typed replaces it.
    w.Item(kGoToEdit)->SendMessage(EM_SETSEL, 0, -1);
    w.Item(kGoToEdit)->SetFocus();
  };
  d.ok = [&](ModelDialog& w) {
    // Only the text is stored. The row number comes from the model's own OnOK, which is not called
    // here.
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
  // The boxes are copied to the model, but the caller's mask changes only when the model's OnOK is
  // called after this function returns true.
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
    // One button is set in each of the three radio groups, which is enough because a new dialog
    // starts with all of them unchecked.
    w.Check(model.viewMode == 1 ? kOptTable : kOptRecord, true);
    w.Show(kOptNullIf, model.nullIf);
    w.Show(kOptMissingIf, model.missingIf);
    w.Show(kOptPicture, model.picture);
    w.Show(kOptSkipIf, model.skipIf);
    w.Check(model.unprintable == 1 ? kOptReject : model.unprintable == 2 ? kOptReplace : kOptKeep, true);
    w.Check(model.leadingBlanks == 1 ? kOptRemove : kOptKeepBlanks, true);
    w.SetText(kOptNull, model.nullText);
    // The limit matches the cut to 255 bytes made when the text is read back and again when the
    // model stores it.
    w.Item(kOptNull)->SendMessage(EM_LIMITTEXT, 255);
    // The box is made read-only instead of disabled, so its text can still be selected and copied.
    w.Item(kOptNull)->SendMessage(EM_SETREADONLY, model.nullReadOnly);
  };
  d.clicked = [&](ModelDialog& w, UINT id) {
    // NULLIF is the one control here that affects another; the rest are read when OK is pressed.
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
    // Reject is tested first, then Replace; with neither checked the value is 0, the Keep choice.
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
    ShowFilter(w, model.filter);
  };
  d.clicked = [&](ModelDialog& w, UINT id) {
    if (id != kSaveBrowse) return;
    // There is no append choice in this window, so the file dialog always asks before an existing
    // file.
    const std::string chosen = BrowseDataFile(w, false);
    if (chosen.empty()) return;
    model.Browsed(chosen);
    w.SetText(kSavePath, model.path);
    shown = model.path;
  };
  d.ok = [&](ModelDialog& w) {
    const std::string typed = w.Text(kSavePath);
    if (typed != shown) model.pathModified = true;
    model.path = typed;
    ReadFilter(w, model.filter);
    if (model.OnOK()) return true;
    // Both refusals in the model concern the path, so the focus can go there without asking the
    // model.
    w.Item(kSavePath)->SetFocus();
    return false;
  };
  return d.DoModal() == IDOK;
}

// The callbacks keep the parent pointer, so that window must live as long as the view may open a
// dialog. Each returns true for OK and false for Cancel, with the user's values left in the model
// it was given.
void ConnectDialogWindows(CChildView& view, CWnd* parent) {
  view.runGoToDialog = [parent](CGoToDlg& m) { return RunGoToWindow(m, parent); };
  view.runRejectedDialog = [parent](CFindRejMaskDlg& m) { return RunRejectedByWindow(m, parent); };
  view.runOptionsDialog = [parent](COptionsDialog& m) { return RunOptionsWindow(m, parent); };
  view.runSaveDataDialog = [parent](CSaveToDlg& m) { return RunSaveDataWindow(m, parent); };
  view.runExtractDialog = [parent](CExtractToFileDlg& m) { return RunExtractToWindow(m, parent); };
}
