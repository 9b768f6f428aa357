// frmBrowse, the browse dialog's behaviour: its controls as state, its
// events as calls, the rules of acceptance, folder navigation and the
// entry list. The window (browsewnd) mirrors this state into controls and
// turns their notices into these calls; tests call them directly.
//
// Every service call goes to BrowseStateOfThread().Service; the dialog's
// outcome is written to that state. Message boxes go through
// AfxShowMessageBox (owner: the view's window), beeps through MessageBeep,
// the wait pointer through SetCursor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "reports/corvbrowse/general.h"

class CWnd;

// What the window does for the form; without a view the form only records
// (Closed(), LabelEditRow()).
class CBrowseFormView {
 public:
  virtual void CloseForm() = 0;             // end the modal dialog
  virtual void BeginLabelEdit(int row) = 0;  // start editing a list item's name
  virtual void CancelLabelEdit() = 0;
  virtual void PumpEvents() = 0;  // let pending window events run
  virtual void Refresh() = 0;     // the state changed: redraw the controls
  virtual CWnd* Owner() = 0;      // the message boxes' owner

 protected:
  ~CBrowseFormView() = default;
};

// An item of the path box icPathList.
struct BrowsePathItem {
  std::u16string key;  // a root's "[" + root + "]"; empty for a folder
  std::u16string text;
  std::u16string image, selectedImage;
  int indent = 0;
};

// An item of the entry list lvFileList.
struct BrowseListItem {
  std::u16string key;  // "_" + name
  std::u16string text;
  std::u16string smallImage;  // "Dir" or "File"
  std::u16string size, type, modified, attributes;
};

class CBrowseForm {
 public:
  // ---- the controls, as the window shows them
  std::u16string caption = u"Open File";
  std::u16string pathLabel = u"Look &in:", fileNameLabel = u"File &name:", fileTypeLabel = u"Files of &type:";
  std::u16string openText = u"&Open";
  bool fileTypeVisible = true;
  std::vector<BrowsePathItem> pathItems;  // positions count from 1
  int pathSelected = 0;                   // 0: none
  std::vector<BrowseListItem> listItems;  // positions count from 0
  int listSelected = -1;
  bool detailsView = false;       // list view (false) or details
  std::u16string pressedViewKey = u"Vw-list";
  std::u16string fileName;        // txtFileName
  std::vector<std::u16string> fileTypes;  // comboFileType
  std::u16string fileTypeText;

  // ---- the form variables
  std::vector<std::u16string> PathParts;
  std::u16string PathSeparator = u"/";
  int16_t DriveItemIndex = 0;
  float LastMouseX = 0, LastMouseY = 0;
  bool EditingNewFolder = false;
  int16_t EditedItemIndex = 0;

  void SetView(CBrowseFormView* view) { m_view = view; }
  // Set when a close was asked (by the form or the view); Load clears it.
  bool Closed() const { return m_closed; }
  // The list item whose name is edited in place, or -1.
  int LabelEditRow() const { return m_labelEditRow; }

  // ---- window events
  void Load();
  // True when the dialog closed at once (ResultCode 380, 20477 or 32765).
  bool Activate();
  // fromMenu: the window menu or the close box.
  void QueryUnload(bool fromMenu);
  void Unload();
  // A close the form did not ask for: fromMenu the window menu or close
  // box, else from outside (the result stays cdlDialogFailure).
  void CloseFromWindow(bool fromMenu);
  void CancelClick();
  void OpenClick();
  // A character typed anywhere (the dialog sees it before its controls).
  void KeyPress(int code);

  // ---- path box (icPathList)
  void PathClick();
  void PathChoose(int position);  // the user picked an item, then the click
  void PathKeyPress(int code);

  // ---- entry list (lvFileList)
  void ListMouseUp(float x, float y);
  // hit: whether an item lies at (LastMouseX, LastMouseY).
  void ListDblClick(bool hit);
  void ListItemClick(int row);
  void ListKeyPress(int code);
  void ListValidate();
  // The end of an in-place edit with the new name (the list's event).
  void ListAfterLabelEdit(const std::u16string& name);

  // ---- file-name box, toolbar, file types
  void FileNameChange(const std::u16string& text);
  void FileNameKeyPress(int code);
  void ToolbarClick(const std::u16string& key);
  void FileTypeClick(const std::u16string& text);

  // ---- public operations (hosts; the component never calls them)
  // "name|pattern": the name joins the type box, then AddFilter; false on
  // a failure (no "|": after the name was added).
  bool FilterAdd(const std::u16string& filterName);
  bool FilterRemove(int16_t FilterIndex);

  // ---- the dialog's procedures, open to tests
  int32_t PrepareDialog();
  void StoreSelection();
  void FillDrives();
  void FillFileTypes();
  void FillFileList();
  bool ShowCurrentPath();
  void RemoveFolderItems();
  void SelectPathItem(int position);
  std::u16string MatchItemKey(const std::u16string& key) const;
  void ChangeDirectory(std::u16string path, int16_t level, const std::u16string& child);
  bool IsFolderSelected() const;
  void OpenSelectedFolder();
  void TakeSelectedFileName();
  std::u16string NewFolderName() const;
  void ApplyTypedPattern();

  static std::u16string DriveItemText(const std::u16string& root) { return u"[" + root + u"]"; }
  static std::u16string DriveFromItemText(const std::u16string& text);
  // Size * 1,000,000 as the number's default text form.
  static std::u16string SizeText(double size);

 private:
  int pathItemByKey(const std::u16string& key) const;  // position, 0 for none
  int listItemByKey(const std::u16string& key) const;  // row, -1 for none
  void close();
  void accept();
  void endNewFolderEdit(const std::u16string& name);
  void removeSelectedListItem();
  int ask(const std::u16string& text, const std::u16string& title, UINT type);
  void refresh();

  CBrowseFormView* m_view = nullptr;
  bool m_closed = false;
  int m_labelEditRow = -1;
};

// The title of the component's own messages.
inline constexpr char16_t kBrowseDefaultTitle[] = u"corvbrowse";
