// The browse dialog's behaviour: acceptance, folder navigation and the
// entry list. A service failure inside a procedure is a ServiceError: the
// steps that ignore errors catch it each on its own; the others pass it on.
#include "reports/corvbrowse/browseform.h"

#include <cstdio>

#include "platform/afx/afxwin.h"
#include "platform/win/locale.h"
#include "platform/win/wnd.h"

namespace {

struct ServiceError {
  std::u16string description;
};

// A BSTR owned for one call.
class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(const std::u16string& s) : m_b(SysAllocStringLen(s.data(), static_cast<UINT>(s.size()))) {}
  ~Bstr() { SysFreeString(m_b); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  BSTR get() const { return m_b; }
  BSTR* out() {
    SysFreeString(m_b);
    m_b = nullptr;
    return &m_b;
  }
  std::u16string str() const { return m_b != nullptr ? std::u16string(m_b, SysStringLen(m_b)) : std::u16string(); }

 private:
  BSTR m_b = nullptr;
};

std::u16string takeDescription() {
  ComPtr<IErrorInfo> info;
  Bstr text;
  if (GetErrorInfo(0, info.out()) == S_OK && info && SUCCEEDED(info->GetDescription(text.out())))
    return text.str();
  return {};
}

void check(HRESULT hr) {
  if (FAILED(hr)) {
    std::u16string d = takeDescription();
    if (d.empty()) d = u"The remote file service failed.";
    throw ServiceError{d};
  }
}

RemoteFileService* svc() {
  RemoteFileService* s = BrowseStateOfThread().Service.get();
  if (s == nullptr) throw ServiceError{u"There is no remote file service."};
  return s;
}

template <class F>
void ignoring(F f) {
  try {
    f();
  } catch (const ServiceError&) {
  }
}

std::u16string currentPath() {
  Bstr p;
  check(svc()->GetCurrentPath(p.out()));
  return p.str();
}

bool folderExists(const std::u16string& name) {
  VARIANT_BOOL b = VARIANT_FALSE;
  check(svc()->FolderExists(Bstr(name).get(), &b));
  return b != VARIANT_FALSE;
}

bool fileExists(const std::u16string& name) {
  VARIANT_BOOL b = VARIANT_FALSE;
  check(svc()->FileExists(Bstr(name).get(), &b));
  return b != VARIANT_FALSE;
}

// The strings of a one-dimensional BSTR array variant, lowest index first.
std::vector<std::u16string> strings(HRESULT (RemoteFileService::*get)(VARIANT*)) {
  VARIANT v;
  VariantInit(&v);
  check((svc()->*get)(&v));
  std::vector<std::u16string> out;
  if (v.vt == (VT_ARRAY | VT_BSTR) && v.parray != nullptr) {
    LONG lo = 0, hi = -1;
    SafeArrayGetLBound(v.parray, 1, &lo);
    SafeArrayGetUBound(v.parray, 1, &hi);
    for (LONG i = lo; i <= hi; ++i) {
      Bstr e;
      if (SUCCEEDED(SafeArrayGetElement(v.parray, &i, e.out()))) out.push_back(e.str());
    }
  }
  VariantClear(&v);
  return out;
}

std::u16string lower(std::u16string s) {
  for (char16_t& c : s)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return s;
}

std::u16string upper(std::u16string s) {
  for (char16_t& c : s)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return s;
}

std::u16string entryText(BSTR b) {
  std::u16string s = b != nullptr ? std::u16string(b, SysStringLen(b)) : std::u16string();
  SysFreeString(b);
  return s;
}

}  // namespace

// ---------------------------------------------------------------- window

int32_t CBrowseForm::PrepareDialog() {
  BrowseState& st = BrowseStateOfThread();
  static const struct {
    const char16_t *caption, *path, *name, *type, *open;
    bool typeShown;
  } kModes[] = {{u"Open File", u"Look &in:", u"File &name:", u"Files of &type:", u"&Open", true},
                {u"Save File As", u"Save &in:", u"File &name:", u"Save as &type:", u"&Save", true},
                {u"Browse", u"Look &in:", u"&Path:", u"Files of &type:", u"&Open", false}};
  const auto& m = kModes[st.DialogMode >= 0 && st.DialogMode <= 2 ? st.DialogMode : 0];
  caption = m.caption;
  pathLabel = m.path;
  fileNameLabel = m.name;
  fileTypeLabel = m.type;
  openText = m.open;
  fileTypeVisible = m.typeShown;
  if (!st.DialogTitle.empty()) caption = st.DialogTitle;
  bool failed = false;
  if (!st.DirPath.empty()) {
    try {
      check(svc()->SetCurrentPath(Bstr(st.DirPath).get()));
    } catch (const ServiceError&) {
      failed = true;
    }
  }
  if (failed) {
    if (st.RaiseError != VARIANT_FALSE) return cdlInvalidPropertyValue;
    st.DirPath.clear();
  }
  if (!st.FileName.empty()) {
    bool exists = false;
    ignoring([&] { exists = fileExists(st.FileName); });
    if (!exists) {
      if (st.RaiseError != VARIANT_FALSE) return cdlInvalidFileName;
      st.FileName.clear();
    }
  }
  return 0;
}

void CBrowseForm::Load() {
  BrowseState& st = BrowseStateOfThread();
  m_closed = false;
  m_labelEditRow = -1;
  EditingNewFolder = false;
  pathItems.clear();
  pathSelected = 0;
  listItems.clear();
  listSelected = -1;
  fileTypes.clear();
  fileTypeText.clear();
  fileName.clear();
  PathParts.clear();
  DriveItemIndex = 0;
  st.ResultCode = PrepareDialog();
  if (st.ResultCode != 0) return;
  st.ResultCode = cdlDialogFailure;
  try {
    LONG code = '/';
    check(svc()->GetSeparatorChar(&code));
    PathSeparator = std::u16string(1, static_cast<char16_t>(code));
    FillDrives();
    FillFileTypes();
    ShowCurrentPath();
    if (st.DialogMode != kModeBrowse) fileName = st.FileName;
  } catch (const ServiceError&) {
  }
  refresh();
}

bool CBrowseForm::Activate() {
  int32_t r = BrowseStateOfThread().ResultCode;
  if (r == cdlInvalidPropertyValue || r == cdlInvalidFileName || r == cdlInitialization) {
    close();
    return true;
  }
  return false;
}

void CBrowseForm::QueryUnload(bool fromMenu) {
  if (fromMenu) BrowseStateOfThread().ResultCode = cdlCloseMenu;
}

void CBrowseForm::Unload() { StoreSelection(); }

void CBrowseForm::CloseFromWindow(bool fromMenu) {
  QueryUnload(fromMenu);
  close();
}

void CBrowseForm::StoreSelection() {
  BrowseState& st = BrowseStateOfThread();
  ignoring([&] { st.DirPath = currentPath(); });
  st.FileName = fileName;
}

void CBrowseForm::close() {
  if (m_closed) return;
  m_closed = true;
  Unload();
  if (m_view != nullptr) m_view->CloseForm();
}

void CBrowseForm::accept() {
  close();
  BrowseStateOfThread().ResultCode = cdlOK;
}

void CBrowseForm::CancelClick() {
  BrowseStateOfThread().ResultCode = cdlCancel;
  close();
}

void CBrowseForm::KeyPress(int code) {
  if (code == 18) ignoring([&] { FillFileList(); });
  refresh();
}

int CBrowseForm::ask(const std::u16string& text, const std::u16string& title, UINT type) {
  return AfxShowMessageBox(m_view != nullptr ? m_view->Owner() : nullptr, AfxUtf8FromUtf16(text).c_str(),
                           AfxUtf8FromUtf16(title).c_str(), type);
}

void CBrowseForm::refresh() {
  if (m_view != nullptr && !m_closed) m_view->Refresh();
}

void CBrowseForm::OpenClick() {
  BrowseState& st = BrowseStateOfThread();
  const std::u16string t = fileName;
  const int32_t flags = st.Flags;
  // A failing service call leaves the dialog open; its text is shown.
  try {
    if (st.DialogMode == kModeSave) {
      if (t.empty()) return;
      if (fileExists(t) && (flags & cdlOFNOverwritePrompt) != 0 &&
          ask(t + u" already exists.\r\nDo you want to replace it?", caption,
              MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2) != IDYES)
        return;
      accept();
      return;
    }
    if (st.DialogMode == kModeBrowse) {
      if (t.empty() || (flags & cdlOFNPathMustExist) == 0) {
        accept();
        return;
      }
      if (folderExists(t)) {
        ChangeDirectory(t, -1, u"");
        accept();
        return;
      }
      if (ask(t + u" does not exist.\r\nDo you want to create it?", caption,
              MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2) == IDYES) {
        check(svc()->CreateFolder(Bstr(t).get()));
        ChangeDirectory(t, -1, u"");
      }
      accept();
      return;
    }
    if (t.empty()) {
      if (IsFolderSelected()) OpenSelectedFolder();
    } else if (folderExists(t)) {
      ChangeDirectory(t, -1, u"");
    } else if (bool exists = fileExists(t); (flags & cdlOFNFileMustExist) == 0 || exists) {
      accept();
    } else if (IsFolderSelected()) {
      OpenSelectedFolder();
    } else {
      ask(t + u"\r\nFile not found.\r\nPlease verify the correct file name was given.", caption,
          MB_OK | MB_ICONEXCLAMATION);
    }
  } catch (const ServiceError& e) {
    ask(e.description, kBrowseDefaultTitle, MB_OK | MB_ICONEXCLAMATION);
  }
  refresh();
}

// ---------------------------------------------------------------- folders

std::u16string CBrowseForm::DriveFromItemText(const std::u16string& text) {
  return text.size() >= 2 ? text.substr(1, text.size() - 2) : std::u16string();
}

int CBrowseForm::pathItemByKey(const std::u16string& key) const {
  for (size_t i = 0; i < pathItems.size(); ++i)
    if (!pathItems[i].key.empty() && pathItems[i].key == key) return static_cast<int>(i) + 1;
  return 0;
}

void CBrowseForm::FillDrives() {
  pathItems.clear();
  pathSelected = 0;
  for (const std::u16string& root : strings(&RemoteFileService::GetDrives))
    pathItems.push_back({DriveItemText(root), DriveItemText(root), u"Drive", u"Drive", 0});
}

std::u16string CBrowseForm::MatchItemKey(const std::u16string& key) const {
  for (const std::u16string& form : {key, lower(key), upper(key)})
    if (pathItemByKey(form) != 0) return form;
  return upper(key);
}

bool CBrowseForm::ShowCurrentPath() {
  PathParts = strings(&RemoteFileService::GetPathParts);
  if (PathParts.empty()) throw ServiceError{u"The service gave no current path."};
  std::u16string key = DriveItemText(PathParts[0]);
  if (PathSeparator == u"\\") key = MatchItemKey(key);
  int at = pathItemByKey(key);
  // A root the path box does not hold: the rebuild stops, the box as it is.
  if (at == 0) throw ServiceError{u"The root " + PathParts[0] + u" is not among the host's roots."};
  DriveItemIndex = static_cast<int16_t>(at);
  const size_t last = PathParts.size() - 1;
  for (size_t i = 1; i <= last; ++i)
    pathItems.insert(pathItems.begin() + DriveItemIndex + static_cast<long>(i) - 1,
                     {u"", PathParts[i], u"Dir", u"Dir", static_cast<int>(i)});
  SelectPathItem(DriveItemIndex + static_cast<int>(last));
  FillFileList();
  if (BrowseStateOfThread().DialogMode == kModeBrowse) fileName = currentPath();
  return true;
}

void CBrowseForm::RemoveFolderItems() {
  size_t levels = PathParts.empty() ? 0 : PathParts.size() - 1;
  for (size_t i = 0; i < levels; ++i) {
    size_t at = static_cast<size_t>(DriveItemIndex);  // position DriveItemIndex + 1, 0-based
    if (DriveItemIndex >= 1 && at < pathItems.size()) {
      pathItems.erase(pathItems.begin() + static_cast<long>(at));
      if (pathSelected == static_cast<int>(at) + 1) pathSelected = 0;
      else if (pathSelected > static_cast<int>(at) + 1) --pathSelected;
    }
  }
}

void CBrowseForm::SelectPathItem(int position) {
  if (position < 1 || position > static_cast<int>(pathItems.size())) return;
  pathSelected = position;
  BrowsePathItem& item = pathItems[static_cast<size_t>(position) - 1];
  if (item.image == u"Dir") item.selectedImage = u"Dir.Sel";
}

void CBrowseForm::ChangeDirectory(std::u16string path, int16_t level, const std::u16string& child) {
  HCURSOR before = SetCursor(LoadCursor(nullptr, IDC_WAIT));
  RemoveFolderItems();
  if (path.empty()) {
    if (level >= 0) {
      PathParts.resize(static_cast<size_t>(level) + 1);
      if (!child.empty()) PathParts.back() = child;
    }
    if (PathParts.size() == 1) {
      path = PathParts[0] + PathSeparator;
    } else {
      for (size_t i = 0; i < PathParts.size(); ++i) path += (i > 0 ? PathSeparator : u"") + PathParts[i];
    }
  }
  const std::u16string twice = PathSeparator + PathSeparator;
  for (size_t at = path.find(twice); at != std::u16string::npos; at = path.find(twice, at + 1))
    path.replace(at, twice.size(), PathSeparator);
  try {
    check(svc()->SetCurrentPath(Bstr(path).get()));
  } catch (const ServiceError& e) {
    ask(e.description, kBrowseDefaultTitle, MB_OK | MB_ICONEXCLAMATION);
  }
  ignoring([&] { ShowCurrentPath(); });
  SetCursor(before);
  refresh();
}

void CBrowseForm::PathClick() {
  if (pathSelected == 0) pathSelected = DriveItemIndex;
  if (pathSelected < 1 || pathSelected > static_cast<int>(pathItems.size())) return;
  const BrowsePathItem& item = pathItems[static_cast<size_t>(pathSelected) - 1];
  if (item.image == u"Drive")
    ChangeDirectory(DriveFromItemText(item.text) + PathSeparator, -1, u"");
  else
    ChangeDirectory(u"", static_cast<int16_t>(pathSelected - DriveItemIndex), u"");
}

void CBrowseForm::PathChoose(int position) {
  if (position >= 1 && position <= static_cast<int>(pathItems.size())) pathSelected = position;
  PathClick();
}

void CBrowseForm::PathKeyPress(int code) {
  if (code == 13) PathClick();
}

// ---------------------------------------------------------------- entries

std::u16string CBrowseForm::SizeText(double size) {
  char text[40];
  std::snprintf(text, sizeof text, "%.15G", size * 1000000.0);
  std::u16string out;
  const char decimal = AfxGetLocaleFormats().decimal;
  for (const char* p = text; *p != 0; ++p) out += static_cast<char16_t>(*p == '.' ? decimal : *p);
  return out;
}

int CBrowseForm::listItemByKey(const std::u16string& key) const {
  for (size_t i = 0; i < listItems.size(); ++i)
    if (listItems[i].key == key) return static_cast<int>(i);
  return -1;
}

void CBrowseForm::FillFileList() {
  ComPtr<RemoteFileEntry> entry;
  check(svc()->FirstEntry(entry.out()));
  listItems.clear();
  listSelected = -1;
  m_labelEditRow = -1;
  while (entry) {
    std::u16string name = entryText(entry->Name());
    bool folder = entry->IsFolder() != VARIANT_FALSE;
    BrowseListItem item{u"_" + name, name, folder ? u"Dir" : u"File", {}, {}, {}, {}};
    item.size = folder ? u"" : SizeText(entry->Size());
    item.type = folder ? u"Folder" : u"File";
    item.modified = entryText(entry->Modified());
    item.attributes = entry->IsWritable() == VARIANT_FALSE ? u"R" : u"";
    listItems.push_back(std::move(item));
    check(svc()->NextEntry(entry.out()));
  }
  TakeSelectedFileName();
}

void CBrowseForm::TakeSelectedFileName() {
  if (listSelected >= 0 && listSelected < static_cast<int>(listItems.size()) &&
      listItems[static_cast<size_t>(listSelected)].smallImage == u"File")
    fileName = listItems[static_cast<size_t>(listSelected)].text;
}

bool CBrowseForm::IsFolderSelected() const {
  return listSelected >= 0 && listSelected < static_cast<int>(listItems.size()) &&
         listItems[static_cast<size_t>(listSelected)].smallImage == u"Dir";
}

void CBrowseForm::OpenSelectedFolder() {
  if (!IsFolderSelected()) return;
  std::u16string child = listItems[static_cast<size_t>(listSelected)].text;
  ChangeDirectory(u"", static_cast<int16_t>(PathParts.size()), child);
}

void CBrowseForm::ListMouseUp(float x, float y) {
  LastMouseX = x;
  LastMouseY = y;
}

void CBrowseForm::ListDblClick(bool hit) {
  if (!hit) {
    MessageBeep(0);
    return;
  }
  if (listSelected >= 0 && listSelected < static_cast<int>(listItems.size()) &&
      listItems[static_cast<size_t>(listSelected)].smallImage == u"File")
    OpenClick();
  else
    OpenSelectedFolder();
}

void CBrowseForm::ListItemClick(int row) {
  if (EditingNewFolder && EditedItemIndex >= 0 && EditedItemIndex < static_cast<int>(listItems.size()))
    endNewFolderEdit(listItems[static_cast<size_t>(EditedItemIndex)].text);
  if (row < 0 || row >= static_cast<int>(listItems.size())) return;
  listSelected = row;
  if (listItems[static_cast<size_t>(row)].smallImage == u"File") {
    fileName = listItems[static_cast<size_t>(row)].text;
    int at = listItemByKey(u"_" + fileName);
    if (at >= 0) listSelected = at;
  }
  refresh();
}

void CBrowseForm::ListKeyPress(int code) {
  if (code == 13) {
    if (EditingNewFolder)
      ListValidate();
    else if (IsFolderSelected())
      OpenSelectedFolder();
  } else if (code == 8) {
    ChangeDirectory(u"", static_cast<int16_t>(static_cast<int>(PathParts.size()) - 2), u"");
  }
}

void CBrowseForm::ListValidate() {
  if (EditingNewFolder && EditedItemIndex >= 0 && EditedItemIndex < static_cast<int>(listItems.size()))
    endNewFolderEdit(listItems[static_cast<size_t>(EditedItemIndex)].text);
}

void CBrowseForm::ListAfterLabelEdit(const std::u16string& name) {
  if (!EditingNewFolder) return;
  endNewFolderEdit(name);
}

void CBrowseForm::removeSelectedListItem() {
  if (listSelected >= 0 && listSelected < static_cast<int>(listItems.size()))
    listItems.erase(listItems.begin() + listSelected);
  listSelected = -1;
}

void CBrowseForm::endNewFolderEdit(const std::u16string& name) {
  auto cancelEdit = [&] {
    m_labelEditRow = -1;
    if (m_view != nullptr) m_view->CancelLabelEdit();
    MessageBeep(0);
  };
  try {
    if (folderExists(name) || fileExists(name)) {
      cancelEdit();
      ask(u"Cannot rename New Folder: A file with the name you specified already exists. Specify a different "
          u"filename.",
          u"Error Renaming File", MB_OK | MB_ICONERROR);
      removeSelectedListItem();
      EditingNewFolder = false;
    } else {
      check(svc()->CreateFolder(Bstr(name).get()));
      EditingNewFolder = false;
      m_labelEditRow = -1;
      FillFileList();
    }
  } catch (const ServiceError& e) {
    cancelEdit();
    ask(e.description, kBrowseDefaultTitle, MB_OK | MB_ICONEXCLAMATION);
    removeSelectedListItem();
    EditingNewFolder = false;
  }
  refresh();
}

std::u16string CBrowseForm::NewFolderName() const {
  std::u16string n;
  for (;;) {
    std::u16string candidate = u"New_Folder" + n;
    bool taken = false;
    for (const BrowseListItem& item : listItems) taken = taken || lower(item.text) == lower(candidate);
    if (!taken) return candidate;
    int16_t next = n.empty() ? 0 : static_cast<int16_t>(std::stoi(AfxUtf8FromUtf16(n)));
    // Past 32767 no further name is tried: the last candidate is offered.
    if (next == INT16_MAX) return candidate;
    n = AfxUtf16FromUtf8(std::to_string(next + 1));
  }
}

// ---------------------------------------------------------------- file-name box, toolbar, types

void CBrowseForm::FileNameChange(const std::u16string& text) {
  fileName = text;
  int at = listItemByKey(u"_" + text);
  if (at >= 0) listSelected = at;
}

void CBrowseForm::FileNameKeyPress(int code) {
  if (code != 13) return;
  if (fileName.find(u'*') != std::u16string::npos)
    ApplyTypedPattern();
  else if (IsFolderSelected())
    OpenSelectedFolder();
}

void CBrowseForm::ApplyTypedPattern() {
  const std::u16string t = fileName;
  ignoring([&] { check(svc()->AddFilter(Bstr(t).get(), Bstr(t).get())); });
  ignoring([&] { check(svc()->SelectFilter(Bstr(t).get())); });
  ignoring([&] { RemoveFolderItems(); });
  ignoring([&] { ShowCurrentPath(); });
  refresh();
}

void CBrowseForm::ToolbarClick(const std::u16string& key) {
  if (key == u"1LevelUp") {
    ChangeDirectory(u"", static_cast<int16_t>(static_cast<int>(PathParts.size()) - 2), u"");
  } else if (key == u"NewFolder") {
    std::u16string name = NewFolderName();
    listItems.push_back({name, name, u"Dir", {}, {}, {}, {}});
    listSelected = static_cast<int>(listItems.size()) - 1;
    EditedItemIndex = static_cast<int16_t>(listSelected);
    EditingNewFolder = true;
    refresh();
    if (m_view != nullptr) m_view->PumpEvents();
    m_labelEditRow = EditedItemIndex;
    if (m_view != nullptr) m_view->BeginLabelEdit(EditedItemIndex);
  } else if (key == u"Vw-list") {
    detailsView = false;
  } else if (key == u"Vw-dtls") {
    detailsView = true;
  }
  pressedViewKey = detailsView ? u"Vw-dtls" : u"Vw-list";
  refresh();
}

void CBrowseForm::FillFileTypes() {
  if (BrowseStateOfThread().DialogMode == kModeBrowse) {
    check(svc()->SelectFilter(Bstr(kDirectoriesFilter).get()));
    return;
  }
  fileTypes.clear();
  for (const std::u16string& name : strings(&RemoteFileService::GetFilterNames))
    if (name != kDirectoriesFilter) fileTypes.push_back(name);
  Bstr current;
  check(svc()->GetCurrentFilter(current.out()));
  fileTypeText = current.str();
}

void CBrowseForm::FileTypeClick(const std::u16string& text) {
  fileTypeText = text;
  try {
    check(svc()->SelectFilter(Bstr(text).get()));
    FillFileList();
  } catch (const ServiceError& e) {
    ask(e.description, kBrowseDefaultTitle, MB_OK | MB_ICONEXCLAMATION);
  }
  refresh();
}

bool CBrowseForm::FilterAdd(const std::u16string& filterName) {
  size_t bar = filterName.find(u'|');
  fileTypes.push_back(filterName.substr(0, bar));
  refresh();
  if (bar == std::u16string::npos) return false;
  try {
    check(svc()->AddFilter(Bstr(filterName.substr(0, bar)).get(), Bstr(filterName.substr(bar + 1)).get()));
  } catch (const ServiceError&) {
    return false;
  }
  return true;
}

bool CBrowseForm::FilterRemove(int16_t FilterIndex) {
  if (FilterIndex < 0 || FilterIndex >= static_cast<int>(fileTypes.size())) return false;
  std::u16string name = fileTypes[static_cast<size_t>(FilterIndex)];
  fileTypes.erase(fileTypes.begin() + FilterIndex);
  refresh();
  try {
    check(svc()->RemoveFilter(Bstr(name).get()));
  } catch (const ServiceError&) {
    return false;
  }
  return true;
}
