// The database list, the database node and the task library's start.
#include "manager/itemdb.h"

#include <dlfcn.h>

#include <cstdio>
#include <mutex>

#include "manager/cem.h"
#include "manager/dlgnewdb.h"
#include "manager/dlgvdb.h"
#include "manager/itempvdb.h"
#include "manager/talvoclient.h"
#include "platform/lang/lang.h"

namespace {

std::u16string formatted(const char16_t* format, const std::u16string& value) {
  std::u16string out = format;
  size_t at = out.find(u"%s");
  if (at != std::u16string::npos) out.replace(at, 2, value);
  return out;
}

bool equalsNoCase(const std::u16string& a, const char16_t* b) {
  std::u16string lower;
  for (char16_t c : a) lower += (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
  return lower == b;
}


std::mutex g_taskLibraryLock;
std::string g_taskLibrary;

}  // namespace

// ---------------------------------------------------------------- the list

const ComInterfaceEntry* CItemDBS::Interfaces() {
  static const ComInterfaceEntry rows[] = {ComEntry<CItemDBS, IDataObject>(IID_IDataObject),
                                           ComEntry<CItemDBS, IXExtendContextMenu>(IID_IXExtendContextMenu),
                                           ComEntry<CItemDBS, IXNode>(IID_IXNode),
                                           ComEntry<CItemDBS, IXNodeResult>(IID_IXNodeResult),
                                           {nullptr, nullptr}};
  return rows;
}

CItemDBS::CItemDBS(CItemTalvo* parent, int32_t handle)
    : CItemTalvo(CemNode::Databases, u"Databases", CemNodeTypeOf(CemNode::Databases).menu, parent),
      CItemResultImpl<CMmcXNodeResultChild>(CemNodeTypeOf(CemNode::Databases).toolbar) {
  SetImages(CemNodeTypeOf(CemNode::Databases).image, CemNodeTypeOf(CemNode::Databases).openImage);
  SetHandle(handle);
}

void CItemDBS::Populate() {
  CDatabaseStorage* storage = GetStorage();
  if (storage == nullptr) return;
  m_odbc.LoadSetupLibrary();
  try {
    for (CDatabaseN* database = storage->getFirstDatabase(); database != nullptr; database = storage->getNextDatabase())
      AddDatabaseNode(database);
  } catch (const CTalvoError& e) {
    ShowTalvoError(e, u"Service Message");
  }
}

CItemDB* CItemDBS::AddDatabaseNode(CDatabaseN* database) {
  std::unique_ptr<CDatabaseN> owned(database);
  if (!owned) return nullptr;
  int32_t state = 0;
  std::u16string name;
  try {
    std::unique_ptr<CDatabaseEntry> entry(owned->getEntry());
    if (entry) {
      state = entry->getPvdbState();
      name = CemWideFromJava(entry->getName());
    }
  } catch (const CTalvoError& e) {
    ShowTalvoError(e, u"Service Message");
    return nullptr;
  }
  CItemDB* node = nullptr;
  if (state == 1) {
    ComObject<CItemDB>* made = nullptr;
    if (FAILED(ComObject<CItemDB>::New(nullptr, nullptr, &made, CemNode::Database))) return nullptr;
    node = made;
  } else if (state == 2) {
    ComObject<CItemPVDB>* made = nullptr;
    if (FAILED(ComObject<CItemPVDB>::New(nullptr, nullptr, &made))) return nullptr;
    node = made;
  } else {
    ShowMessageBox(formatted(u"Database type %s is not supported", name).c_str(), u"Warning", MB_ICONEXCLAMATION);
    return nullptr;
  }
  if (node == nullptr) return nullptr;
  ComPtr<IXNode> holder(node, false);  // the maker's reference
  if (!node->Init(owned.release(), this)) return nullptr;
  AddChild(holder.get());
  return node;
}

CItemDB* CItemDBS::AddDatabaseByHandle(int32_t handle) {
  ClearServiceError();
  CDatabaseStorage* storage = GetStorage();
  if (storage == nullptr) return nullptr;
  try {
    for (CDatabaseN* database = storage->getFirstDatabase(); database != nullptr; database = storage->getNextDatabase()) {
      std::unique_ptr<CDatabaseN> owned(database);
      if (owned->getHandle() == handle) return AddDatabaseNode(owned.release());
    }
  } catch (const CTalvoError& e) {
    ShowTalvoError(e, u"Service Message");
  }
  return nullptr;
}

CItemDB* CItemDBS::FindByConfigurationHandle(int32_t handle) {
  for (CItemTalvo* child : TalvoChildren()) {
    auto* database = dynamic_cast<CItemDB*>(child);
    if (database != nullptr && database->ConfigurationHandle() == handle) return database;
  }
  return nullptr;
}

void CItemDBS::RefreshFromService() {
  try {
    for (CItemTalvo* child : TalvoChildren())
      if (auto* database = dynamic_cast<CItemDB*>(child)) database->RefreshState();
  } catch (const CTalvoError& e) {
    SetServiceError(e);
  }
  if (CItemTalvo::m_component) UpdateViews();
}

HRESULT CItemDBS::SetColumns(IHeaderCtrl2* header) {
  if (header == nullptr) return E_POINTER;
  header->InsertColumn(0, u"Name", LVCFMT_LEFT, 100);
  header->InsertColumn(1, u"Location", LVCFMT_LEFT, 250);
  header->InsertColumn(2, u"Host", LVCFMT_LEFT, 80);
  header->InsertColumn(3, u"Primary file size (in MB)", LVCFMT_LEFT, -1);
  return S_OK;
}

HRESULT CItemDBS::GetCommandState(LONG command, UINT* state, BOOL, BOOL) {
  if (state == nullptr) return E_POINTER;
  switch (command) {
    case ID_CEM_NEW_DATABASE:
    case ID_CEM_ADD_DATABASE: *state = ENABLED; break;
    case ID_CEM_IMPORT_EXPORT: *state = Count() > 0 ? ENABLED : INDETERMINATE; break;
    default: *state = INDETERMINATE; break;
  }
  return S_OK;
}

HRESULT CItemDBS::OnCommand(LONG command) {
  CemModuleStateGuard module;
  try {
    switch (command) {
      case ID_CEM_NEW_DATABASE: NewDatabase(); return S_OK;
      case ID_CEM_ADD_DATABASE: AddExistingDatabase(); return S_OK;
      case ID_CEM_IMPORT_EXPORT: ExecuteTaskLibrary(); return S_OK;
      default: return S_FALSE;
    }
  } catch (const CTalvoError& e) {
    ShowTalvoError(e, u"Service Message");
  }
  return S_OK;
}

void CItemDBS::NewDatabase() {
  CDatabaseStorage* storage = GetStorage();
  if (storage == nullptr) return;
  CemBusyCursor busy;
  std::unique_ptr<CDatabaseEntry> entry(storage->lockNewDatabase());
  if (!entry) return;
  CDlgNewDB dialog(entry.get(), this, CemMainWindow());
  bool ok = dialog.DoModal() == IDOK;
  if (ok) SetStatusText(formatted(u"Creating database %s ...", CemWideFromJava(entry->getName())).c_str());
  storage->unlockNewDatabase(entry.get(), ok, false);
}

void CItemDBS::AddExistingDatabase() {
  CDatabaseStorage* storage = GetStorage();
  if (storage == nullptr) return;
  CemBusyCursor busy;
  std::unique_ptr<CDatabaseEntry> entry(storage->lockNewDatabase());
  if (!entry) return;
  const std::vector<RemoteFilter> filters = {
      {u"Database files (*.n00)", u"*.n00"}, {u"Time Travel files (*.tree)", u"*.tree"}, {u"All files", u"*.*"}};
  bool accepted = false;
  std::u16string path;
  // The entry is unlocked whatever escapes: the service keeps it locked otherwise.
  try {
    while (BrowseRemoteFile(&path, 0, u"Add existing database", filters)) {
      std::u16string drive, dir, name, ext;
      CemSplitRemotePath(path, &drive, &dir, &name, &ext);
      bool tree = equalsNoCase(ext, u".tree");
      if (!tree && !equalsNoCase(ext, u".n00")) {
        ShowMessageBox(formatted(u"The selected file\n%s\nis not a database file.", path).c_str(), u"Attention !!!",
                       MB_ICONEXCLAMATION);
        continue;
      }
      std::u16string folder;
      MakeRemotePath(&folder, drive, dir, u"", u"");
      entry->setName(name.c_str());
      entry->setPath(folder.c_str());
      if (tree) entry->setPvdbState();
      SetStatusText(formatted(u"Creating database %s ...", name).c_str());
      accepted = true;
      break;
    }
  } catch (const CTalvoError&) {
    storage->unlockNewDatabase(entry.get(), false, true);
    throw;
  }
  storage->unlockNewDatabase(entry.get(), accepted, true);
}

HRESULT CemNewDatabasesNode(CItemTalvo* parent, int32_t handle, IXNode** node) {
  if (node == nullptr) return E_POINTER;
  ComObject<CItemDBS>* made = nullptr;
  HRESULT hr = ComObject<CItemDBS>::New(nullptr, nullptr, &made, parent, handle);
  *node = made;
  return hr;
}

int RemoveDatabaseDataSources(CItemTalvo* database) {
  auto* node = dynamic_cast<CItemDB*>(database);
  CItemDBS* list = node != nullptr ? node->List() : nullptr;
  return list != nullptr ? list->Odbc().RemoveDatabaseDataSources(node->GetHostName(), node->Name()) : -1;
}

// ---------------------------------------------------------------- a database

const ComInterfaceEntry* CItemDB::Interfaces() {
  static const ComInterfaceEntry rows[] = {ComEntry<CItemDB, IDataObject>(IID_IDataObject),
                                           ComEntry<CItemDB, IXExtendContextMenu>(IID_IXExtendContextMenu),
                                           ComEntry<CItemDB, IXNode>(IID_IXNode),
                                           ComEntry<CItemDB, IXNodeResult>(IID_IXNodeResult),
                                           {nullptr, nullptr}};
  return rows;
}

CItemDB::CItemDB(CemNode kind)
    : CItemTalvo(kind, u"", CemNodeTypeOf(kind).menu, nullptr),
      CItemResultImpl<CMmcXNodeResultChild>(CemNodeTypeOf(kind).toolbar) {
  SetImages(CemNodeTypeOf(kind).image, CemNodeTypeOf(kind).openImage);
}

CItemDB::~CItemDB() = default;

bool CItemDB::Init(CDatabaseN* database, CItemTalvo* parent) {
  m_parent = parent;
  m_database.reset(database);
  try {
    SetHandle(m_database->getHandle());
    m_entry.reset(m_database->getEntry());
    m_config.reset(m_database->getConfig());
    if (m_config) m_configEntry.reset(m_config->getEntry());
    if (m_entry) SetName(CemWideFromJava(m_entry->getName()));
    RefreshState();
  } catch (const CTalvoError& e) {
    ShowTalvoError(e, u"Service Message");
    return false;
  }
  return true;
}

void CItemDB::RefreshState() {
  for (CItemTalvo* child : TalvoChildren())
    if (auto* r = dynamic_cast<CEventReactions*>(child)) r->RefreshFromService();
  m_busy = m_database->isLocked();
  if (!m_busy && m_configEntry) m_busy = m_configEntry->getState() < 0;
}

void CItemDB::RefreshFromService() {
  ClearServiceError();
  try {
    // Fresh entries: the service's edits reach the columns.
    if (std::unique_ptr<CDatabaseEntry> entry(m_database->getEntry()); entry) {
      m_entry = std::move(entry);
      SetName(CemWideFromJava(m_entry->getName()));
    }
    if (m_config)
      if (std::unique_ptr<CDatabaseConfigEntry> entry(m_config->getEntry()); entry) m_configEntry = std::move(entry);
    RefreshState();
  } catch (const CTalvoError& e) {
    SetServiceError(e);
  }
  if (CItemTalvo::m_component) UpdateViews();
}

int32_t CItemDB::ConfigurationHandle() {
  try {
    return m_config ? m_config->getHandle() : -1;
  } catch (const CTalvoError&) {
    return -1;
  }
}

std::u16string CItemDB::GetColumnText(int column) {
  try {
    switch (column) {
      case 0: return Name();
      case 1: return m_entry ? CemWideFromJava(m_entry->getPath()) : u"";
      case 2: return m_entry ? CemWideFromJava(m_entry->getHost()) : u"";
      case 3: {
        if (!m_entry) return u"";
        int32_t state = m_entry->getState();
        if (state == 0) return u"Unknown Database state";
        if (state == 3) return u"Missing file(s)";
        char text[64];
        snprintf(text, sizeof text, "%6.2f", m_entry->getPrimaryFileSize());
        return AfxUtf16FromUtf8(text);
      }
      default: return u"undefined name";
    }
  } catch (const CTalvoError&) {
    return u"";
  }
}

void CItemDB::AdoptInstance(IXNode* instance) {
  if (instance == nullptr) return;
  AddChild(instance);
  auto* node = dynamic_cast<CItemTalvo*>(instance);
  if (node != nullptr && CemIsMainInstance(node)) m_main = node;
}

void CItemDB::Populate() {
  try {
    for (CDatabaseView* view = m_database->getFirstView(); view != nullptr; view = m_database->getNextView()) {
      if (Kind() == CemNode::PVDB) {
        // A snapshot database never lists its main view.
        std::unique_ptr<CDatabaseView> owned(view);
        std::unique_ptr<CDatabaseViewEntry> entry(owned->getEntry());
        if (entry && entry->isMainView()) continue;
        view = owned.release();
      }
      ComPtr<IXNode> node;
      if (SUCCEEDED(CemNewViewNode(this, view, node.out()))) AdoptInstance(node.get());
    }
    for (CDatabaseSkarvel* section = m_database->getFirstSkarvel(); section != nullptr;
         section = m_database->getNextSkarvel()) {
      ComPtr<IXNode> node;
      if (SUCCEEDED(CemNewSkarvelNode(this, section, node.out()))) AdoptInstance(node.get());
    }
  } catch (const CTalvoError& e) {
    ShowTalvoError(e, u"Service Message");
  }
}

void CItemDB::AddInstanceByHandle(int32_t handle) {
  try {
    ComPtr<IXNode> node;
    for (CDatabaseView* view = m_database->getFirstView(); view != nullptr && !node; view = m_database->getNextView()) {
      std::unique_ptr<CDatabaseView> owned(view);
      if (owned->getHandle() == handle) CemNewViewNode(this, owned.release(), node.out());
    }
    for (CDatabaseSkarvel* section = node ? nullptr : m_database->getFirstSkarvel(); section != nullptr && !node;
         section = m_database->getNextSkarvel()) {
      std::unique_ptr<CDatabaseSkarvel> owned(section);
      if (owned->getHandle() == handle) CemNewSkarvelNode(this, owned.release(), node.out());
    }
    AdoptInstance(node.get());
  } catch (const CTalvoError& e) {
    ShowTalvoError(e, u"Service Message");
  }
}

int32_t CItemDB::FindInstanceHandle(const std::u16string& name) {
  for (CItemTalvo* child : TalvoChildren())
    if (child->Name() == name) return child->GetHandle();
  return 0;
}

std::u16string CItemDB::MakeUniqueInstanceName() {
  for (int n = 1; n <= 79999; ++n) {
    std::u16string candidate = Name() + u"_" + AfxUtf16FromUtf8(std::to_string(n));
    if (FindInstanceHandle(candidate) == 0) return candidate;
  }
  return u"";
}

HRESULT CItemDB::SetColumns(IHeaderCtrl2* header) { return CemInstanceColumns(header); }

HRESULT CemInstanceColumns(IHeaderCtrl2* header) {
  if (header == nullptr) return E_POINTER;
  header->InsertColumn(0, u"Instance Name", LVCFMT_LEFT, 110);
  header->InsertColumn(1, u"Type", LVCFMT_LEFT, 90);
  header->InsertColumn(2, u"State", LVCFMT_LEFT, 90);
  header->InsertColumn(3, u"Connection Name", LVCFMT_LEFT, 100);
  header->InsertColumn(4, u"Port Number", LVCFMT_LEFT, 80);
  return S_OK;
}

HRESULT CItemDB::GetCommandState(LONG command, UINT* state, BOOL, BOOL) {
  if (state == nullptr) return E_POINTER;
  switch (command) {
    case ID_CEM_DRIVE_CONFIGURATION:
    case ID_CEM_NEW_INSTANCE: *state = ENABLED; break;
    case ID_CEM_COMPACT: *state = m_main != nullptr && !m_busy ? ENABLED : INDETERMINATE; break;
    case ID_CEM_DELETE_DATABASE:
      try {
        *state = m_database->isLocked() ? INDETERMINATE : ENABLED;
      } catch (const CTalvoError&) {
        *state = INDETERMINATE;
      }
      break;
    default: *state = INDETERMINATE; break;
  }
  return S_OK;
}

HRESULT CItemDB::OnCommand(LONG command) {
  CemModuleStateGuard module;
  try {
    switch (command) {
      case ID_CEM_DRIVE_CONFIGURATION: CemDriveConfigurationDialog(this, m_database->isLocked()); return S_OK;
      case ID_CEM_NEW_INSTANCE: NewInstance(); return S_OK;
      case ID_CEM_COMPACT: Compact(); return S_OK;
      case ID_CEM_DELETE_DATABASE: DeleteDatabase(); return S_OK;
      default: return S_FALSE;
    }
  } catch (const CTalvoError& e) {
    ShowTalvoError(e, u"Service Message");
  }
  return S_OK;
}

void CItemDB::NewInstance() {
  CemBusyCursor busy;
  CDlgVDB dialog(this, nullptr, nullptr, -1, CemMainWindow());
  const bool ok = dialog.DoModal() == IDOK;
  std::unique_ptr<CDatabaseViewEntry> viewEntry(dialog.TakeNewView());
  std::unique_ptr<CDatabaseSkarvelEntry> sectionEntry(dialog.TakeNewSection());
  if (ok) SetStatusText(u"Creating virtual instance...");
  if (viewEntry) m_database->unlockNewView(viewEntry.get(), ok);
  if (sectionEntry) m_database->unlockNewSkarvel(sectionEntry.get(), ok);
}

void CItemDB::Compact() {
  if (m_main == nullptr) return;
  int answer = ShowMessageBox(u"The time required to compact a database varies, depending\n"
                              u"on the database size and the amount of unused space.\n\nDo you wish to continue?",
                              u"Warning", MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2);
  if (answer != IDYES) return;
  if (CDatabaseView* view = CemInstanceView(m_main)) view->compact();
}

void CItemDB::DeleteDatabase() {
  CemBusyCursor busy;
  int answer = ShowMessageBox(formatted(u"Do you really want to delete database <%s> ?", Name()).c_str(), u"Attention",
                              MB_YESNO | MB_ICONEXCLAMATION);
  if (answer != IDYES) return;
  SetStatusText(formatted(u"Deleting database <%s>", Name()).c_str());
  m_database->deleteDatabase();
}

// ---------------------------------------------------------------- the task library

void CemSetTaskLibraryFile(const std::string& file) {
  std::lock_guard<std::mutex> g(g_taskLibraryLock);
  g_taskLibrary = file;
}

void ExecuteTaskLibrary() {
  std::string file;
  {
    std::lock_guard<std::mutex> g(g_taskLibraryLock);
    file = g_taskLibrary.empty() ? "libtaskcore.so" : g_taskLibrary;
  }
  const std::u16string name = AfxUtf16FromUtf8(file);
  void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    ShowMessageBox(formatted(u"Cannot load %s.\nThe file was not found", name).c_str(), u"Error", MB_ICONSTOP);
    return;
  }
  using Entry = bool (*)(const char*);
  auto entry = reinterpret_cast<Entry>(dlsym(library, "Executetaskcore"));
  if (entry == nullptr) {
    ShowMessageBox((u"Cannot find entry Executetaskcore\nin module " + name).c_str(), u"Error", MB_ICONSTOP);
    dlclose(library);
    return;
  }
  (void)entry("");
  dlclose(library);
}
