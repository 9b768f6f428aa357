// The instance base and the engine instance node.
#include "manager/iteminstance.h"

#include <cstdio>

#include "manager/cem.h"
#include "manager/dlgclientconnect.h"
#include "manager/dlgvdb.h"
#include "manager/itemdb.h"
#include "manager/talvoclient.h"
#include "platform/lang/lang.h"

namespace {

std::u16string number(int32_t value) { return AfxUtf16FromUtf8(std::to_string(value)); }

std::u16string replaceAll(std::u16string text, const char16_t* what, const std::u16string& with) {
  const std::u16string w = what;
  for (size_t at = text.find(w); at != std::u16string::npos; at = text.find(w, at + with.size()))
    text.replace(at, w.size(), with);
  return text;
}

const char16_t* typeName(int32_t type) {
  static const char16_t* const names[] = {u"Unknown", u"Real", u"Virtual", u"Persistent"};
  return type >= 0 && type <= 3 ? names[type] : u"Unknown";
}
const char16_t* stateName(int32_t state) {
  static const char16_t* const names[] = {u"Unknown", u"Started", u"Stopped", u"New"};
  return state >= 0 && state <= 3 ? names[state] : u"Unknown";
}
const char16_t* runModeName(int32_t mode) {
  static const char16_t* const names[] = {u"Read Only", u"Private Update", u"Public Update"};
  return mode >= 0 && mode <= 2 ? names[mode] : u"";
}

HRESULT bstrOf(const std::u16string& value, BSTR* text) {
  if (text == nullptr) return E_POINTER;
  *text = SysAllocStringLen(value.data(), static_cast<UINT>(value.size()));
  return *text != nullptr ? S_OK : E_OUTOFMEMORY;
}

constexpr char16_t kKeepChangeLoss[] =
    u"If you perform this operation without issuing a keep change\nyou will lose all modifications since the last "
    u"startup.\n\nDo you wish to continue?\n";

// The refusal of a keep or apply change on an instance that does not qualify.
void showNotQualified(const char16_t* operation) {
  ShowMessageBox(replaceAll(u"Unable to perfom the %s operation.\nThis operation may be perfomed on the master instance "
                            u"when running in VIRTUAL mode\ninstances running in PERSISTANT mode.\n",
                            u"%s", operation)
                     .c_str(),
                 u"Error", MB_ICONSTOP);
}

}  // namespace

bool CemNotificationLine(int32_t type, const std::u16string& server, std::u16string* text, COLORREF* colour) {
  struct Line {
    int32_t type;
    const char16_t* text;
    bool ok;
  };
  static const Line lines[] = {
      {0, u"\n<Instance settings were modified sucessfully.>\n", true},
      {1, u"\n<Instance start successful. %s is running.>\n", true},
      {2, u"<Instance start failed. %s could not be started.>\n", false},
      {3, u"<Instance termintated. %s was killed.>\n", true},
      {4, u"<Instance stopped. %s was successfully stopped.>\n", true},
      {20, u"<corvisqlm operation in progress.>\n", true},
      {21, u"<Failed to start corvisqlm.>\n", false},
      {22, u"<Shutdown successful.>\n", true},
      {31, u"<Shutdown successful.>\n", true},
      {23, u"<Shutdown failed.>\n", false},
      {24, u"<Keep change successful.>\n", true},
      {25, u"<Keep change failed.>\n", false},
      {26, u"<Apply change successful.>\n", true},
      {27, u"<Undo change successful.>\n", true},
      {28, u"<Apply change failed.>\n", false},
      {29, u"<Apply change failed. The System failed to terminate one or more conflicting instances.>\n", false},
      {30, u"<Apply change failed. There are running instances which conflict with this operation.>\n", false},
      {32, u"<Shutdown failed. corvisqlm failed to shutdown corvaned.>\n", false},
      {33, u"<corvisqlm operation complete. corvisqlm process terminated.>\n", true},
      {50, u"<Compact start successful.>\n", true},
      {51, u"<Compact start failed.>\n", false},
      {52, u"<Compact operation complete.>\n", true},
      {53, u"<Compact operation failed.>\n", false},
      {61, u"<skarstop started successfully.>\n", true},
      {62, u"<skarstop could not be started.>\n", false},
      {63, u"<skarstop was killed.>\n", true},
      {64, u"<skarstop terminated.>\n", true},
      {71, u"<skarrefresh started successfully.>\n", true},
      {72, u"<skarrefresh could not be started.>\n", false},
      {73, u"<skarrefresh was killed.>\n", true},
      {74, u"<skarrefresh terminated.>\n", true},
      {81, u"<Skarrolllllog started successfully.>\n", true},
      {82, u"<Skarrolllllog could not be started.>\n", false},
      {83, u"<Skarrollog was killed.>\n", true},
      {84, u"<Skarrolllog terminated.>\n", true},
  };
  for (const Line& l : lines) {
    if (l.type != type) continue;
    *text = replaceAll(l.text, u"%s", server);
    *colour = l.ok ? CEM_LOG_SUCCESS : CEM_LOG_FAILURE;
    return true;
  }
  return false;
}

std::u16string CemJoinInstanceNames(const std::vector<std::u16string>& names) {
  std::u16string out;
  size_t length = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    length += names[i].size() + 2;
    if (i > 0) {
      if (length > 32) {
        out += u",\n";
        length = 0;
      } else {
        out += u", ";
      }
    }
    out += names[i];
  }
  return out;
}

// ---------------------------------------------------------------- the base

CItemInstance::CItemInstance(CemNode kind, CItemTalvo* parent)
    : CItemTalvo(kind, u"", CemNodeTypeOf(kind).menu, parent),
      CItemResultImpl<CMmcXNodeResultChild>(CemNodeTypeOf(kind).toolbar) {
  SetImages(CemNodeTypeOf(kind).image, CemNodeTypeOf(kind).openImage);
}

CItemInstance::~CItemInstance() {
  for (ComPtr<IMessageLog>& listener : m_listeners) {
    BSTR none = SysAllocString(u"#0");
    listener->SetReceiver(none);
    SysFreeString(none);
  }
  m_listeners.clear();
  if (m_receiver != 0) MmcRevokeReceiver(m_receiver);
}

CItemDB* CItemInstance::Database() const { return dynamic_cast<CItemDB*>(m_parent); }

void CItemInstance::Views() {
  if (!CItemTalvo::m_component) return;
  UpdateScopeItem();
  UpdateViews();
}

std::u16string CItemInstance::GetColumnText(int column) {
  switch (column) {
    case 0: return Name();
    case 1: return typeName(Type());
    case 2:
      if (IsSkarvel()) return std::u16string(stateName(State())) + u" (" + runModeName(RunMode()) + u")";
      if (!m_running) return u"Stopped";
      return m_real || m_delta ? u"Started" : u"Started (Non-Master)";
    case 3: return ConnectionName();
    case 4: return number(Port());
    case 5: {
      const int32_t entry = EntryPoint();
      const std::u16string entryText = entry < 0 ? u"Current" : number(entry);
      if (!m_running) return entryText;
      const int32_t running = RunningEntryPoint();
      if (entry >= 0 && running == entry) return number(running);
      return number(running) + u" (" + entryText + u")";
    }
    default: return u"undefined name";
  }
}

HRESULT CItemInstance::FillScopeItem(SCOPEDATAITEM* item, BOOL insert) {
  HRESULT hr = CItemTalvo::FillScopeItem(item, insert);
  if (FAILED(hr) || insert || !m_persistent || (item->mask & SDI_STR) == 0) return hr;
  const int32_t entry = EntryPoint();
  std::u16string snapshot;
  if (m_running)
    snapshot = entry < 0 ? number(RunningEntryPoint()) + u":Current" : number(RunningEntryPoint());
  else
    snapshot = entry < 0 ? u"Current" : number(entry);
  m_scopeText = Name() + u" [" + snapshot + u"]";  // the console keeps the pointer until the next
  item->displayname = const_cast<LPOLESTR>(reinterpret_cast<LPCOLESTR>(m_scopeText.c_str()));
  return hr;
}

HRESULT CItemInstance::SetColumns(IHeaderCtrl2* header) { return CemInstanceColumns(header); }

HRESULT CItemInstance::GetResultViewType(IXComponentResult* view, LPOLESTR* viewType, LONG* options) {
  if (viewType == nullptr || options == nullptr) return E_POINTER;
  if (!UsesListView() || !m_taskpad)
    return CItemResultImpl<CMmcXNodeResultChild>::GetResultViewType(view, viewType, options);
  if (CEventHandler* events = GetEventHandler()) events->HandOverBufferedLogs(this);
  if (m_receiver == 0 && FAILED(MmcRegisterReceiver(this, &m_receiver))) m_receiver = 0;
  *options = MMC_VIEW_OPTIONS_NOLISTVIEWS;
  return CoTaskDupW(CemTaskpadUrl("vdb.htm", m_receiver).c_str(), viewType);
}

HRESULT CItemInstance::OnRestoreView(IXComponentResult*, LPARAM arg) {
  RestoreView(reinterpret_cast<LPCOLESTR>(arg));
  return S_OK;
}

HRESULT CItemInstance::OnShow(IXComponentResult* view, BOOL show) {
  if (m_taskpad && UsesListView()) {
    m_visible += show ? 1 : -1;
    if (m_visible < 0) m_visible = 0;
    return S_OK;
  }
  return CItemResultImpl<CMmcXNodeResultChild>::OnShow(view, show);
}

void CItemInstance::OnDetach() {
  if (m_receiver != 0) MmcRevokeReceiver(m_receiver);
  m_receiver = 0;
}

HRESULT CItemInstance::GetName(LONG index, BSTR* text) {
  switch (index) {
    case 0: return bstrOf(Name(), text);
    case 1: return bstrOf(GetColumnText(1), text);
    case 2: return bstrOf(GetColumnText(2), text);
    case 3: return bstrOf(GetColumnText(5), text);
    case 4: return bstrOf(GetColumnText(3), text);
    case 5: return bstrOf(GetColumnText(4), text);
    case 10: return bstrOf(AutoStart() ? u"On" : u"Off", text);
    default: return bstrOf(u"undefined field", text);
  }
}

HRESULT CItemInstance::GetFlag(LONG index, LONG* flag) {
  if (flag == nullptr) return E_POINTER;
  bool on = false;
  switch (index) {
    case 1:
    case 2:
    case 4:
    case 5:
    case 10: on = true; break;
    case 3: on = m_persistent; break;
    case 6:
    case 7:
    case 9: on = !IsSkarvel(); break;
    case CEM_VDB_START: on = !m_running; break;
    case CEM_VDB_SHUTDOWN: on = m_running && (m_real || IsSkarvel()); break;
    case CEM_VDB_KEEP: on = m_running && m_delta && !IsSkarvel(); break;
    case CEM_VDB_KILL: on = m_running; break;
    default: break;
  }
  *flag = on ? 1 : 0;
  return S_OK;
}

HRESULT CItemInstance::OnClick(LONG index) {
  LONG flag = 0;
  GetFlag(index, &flag);
  if (flag == 0) return S_OK;
  switch (index) {
    case CEM_VDB_START: return OnCommand(ID_CEM_START);
    case CEM_VDB_SHUTDOWN: return OnCommand(ID_CEM_SHUTDOWN);
    case CEM_VDB_KEEP: return OnCommand(ID_CEM_SHUTDOWN_KEEP);
    case CEM_VDB_KILL: return OnCommand(ID_CEM_TERMINATE);
    default: return S_OK;
  }
}

HRESULT CItemInstance::RegisterLog(LONG action, LONG cookie, IUnknown* listener) {
  if (cookie != -1) return E_NOTIMPL;
  ComPtr<IMessageLog> log;
  if (listener != nullptr) listener->QueryInterface(IID_IMessageLog, log.outVoid());
  switch (action) {
    case 0:
      for (auto l = m_listeners.begin(); l != m_listeners.end(); ++l)
        if (log && l->get() == log.get()) {
          m_listeners.erase(l);
          break;
        }
      break;
    case 1:
      if (!log) break;
      m_listeners.push_back(log);
      for (const CLogStr& line : m_log) {
        LONG count = 0;
        log->get_LineCount(&count);
        BSTR text = SysAllocStringLen(line.text.data(), static_cast<UINT>(line.text.size()));
        log->AddLine(text, line.colour);
        SysFreeString(text);
      }
      break;
    case 3: m_log.clear(); break;
    default: break;
  }
  return S_OK;
}

void CItemInstance::AddInstanceLogLine(const std::u16string& text, COLORREF colour) {
  m_log.push_back({text, colour});
  // A listener may leave while it is told (its window ending): a copy is walked.
  std::vector<ComPtr<IMessageLog>> listeners = m_listeners;
  for (ComPtr<IMessageLog>& l : listeners) {
    BSTR line = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    l->AddLine(line, colour);
    SysFreeString(line);
  }
}

void CItemInstance::TakeInstanceLog(std::vector<CLogStr> lines) {
  m_log.clear();
  for (const CLogStr& line : lines) AddInstanceLogLine(line.text, line.colour);
}

void CItemInstance::OnNotification(int32_t eventType) {
  if (CItemDB* database = Database()) {
    try {
      database->RefreshState();
    } catch (const CTalvoError& e) {
      database->SetServiceError(e);
    }
  } else {
    RefreshInstance();
  }
  std::u16string text;
  COLORREF colour = 0;
  if (CemNotificationLine(eventType, IsSkarvel() ? u"Skarvel" : u"corvaned", &text, &colour))
    AddInstanceLogLine(text, colour);
  if (eventType == 0 || eventType == 1 || eventType == 4 || eventType == 21 || eventType == 33) Views();
}

bool CItemInstance::QueryCredentials(bool show) {
  m_user.clear();
  m_password.clear();
  CTalvo* talvo = GetTalvo();
  CItemDB* database = Database();
  if (talvo != nullptr) {
    CDlgClientConnect dialog(talvo, AfxUtf8FromUtf16(GetHostName()).c_str(),
                             AfxUtf8FromUtf16(database != nullptr ? database->Name() : u"").c_str(),
                             AfxUtf8FromUtf16(Name()).c_str(), CemMainWindow());
    bool taken = false;
    if (show) {
      taken = dialog.DoModal() == IDOK;
    } else {
      dialog.LoadCredentials();
      taken = !dialog.m_userName.IsEmpty() && dialog.m_remember != 0;
    }
    if (taken) {
      m_user = AfxUtf16FromUtf8(dialog.m_userName.GetString());
      std::u16string clear = AfxUtf16FromUtf8(dialog.m_password.GetString());
      m_password = CemWideFromJava(talvo->encryptPassword(clear.c_str()));
      return true;
    }
  }
  m_user = u"DBA";
  return false;
}

int CItemInstance::ListRunningInstances(const std::u16string& operation) {
  std::vector<std::u16string> names;
  if (m_parent != nullptr)
    for (CItemTalvo* child : m_parent->TalvoChildren()) {
      auto* other = dynamic_cast<CItemInstance*>(child);
      if (other != nullptr && other != this && other->Running()) names.push_back(other->Name());
    }
  if (names.empty()) return 0;
  std::u16string text = replaceAll(u"The following running virtual instances will prevent\nthe %s operation from "
                                   u"completing:\n%l.\n\nContinue with the operation?\n",
                                   u"%s", operation);
  text = replaceAll(text, u"%l", CemJoinInstanceNames(names));
  return ShowMessageBox(text.c_str(), u"Attention", MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2) == IDYES ? 1 : 2;
}

HRESULT CItemInstance::GetCommandState(LONG command, UINT* state, BOOL, BOOL) {
  if (state == nullptr) return E_POINTER;
  switch (command) {
    case ID_CEM_DELETE_INSTANCE: *state = m_main ? HIDDEN : m_running ? INDETERMINATE : ENABLED; break;
    case ID_CEM_START: *state = m_running ? INDETERMINATE : ENABLED; break;
    case ID_CEM_SHUTDOWN: *state = !(m_real || IsSkarvel()) ? HIDDEN : m_running ? ENABLED : INDETERMINATE; break;
    case ID_CEM_TERMINATE: *state = m_running ? ENABLED : INDETERMINATE; break;
    case ID_CEM_TASKPAD: *state = m_taskpad ? (ENABLED | CHECKED) : ENABLED; break;
    case ID_CEM_INSTANCE_CONNECT: *state = m_running ? ENABLED : HIDDEN; break;
    default: return E_NOTIMPL;
  }
  return S_OK;
}

HRESULT CItemInstance::OnCommand(LONG command) {
  switch (command) {
    case ID_CEM_TASKPAD:
      m_taskpad = !m_taskpad;
      if (CItemTalvo::m_component) UpdateViews();
      return S_OK;
    case ID_CEM_INSTANCE_CONNECT: CemConnectInstance(this); return S_OK;
    default: return S_FALSE;
  }
}

// ---------------------------------------------------------------- an engine instance

const ComInterfaceEntry* CItemVDB::Interfaces() {
  static const ComInterfaceEntry rows[] = {ComEntry<CItemVDB, IDataObject>(IID_IDataObject),
                                           ComEntry<CItemVDB, IXExtendContextMenu>(IID_IXExtendContextMenu),
                                           ComEntry<CItemVDB, IXNode>(IID_IXNode),
                                           ComEntry<CItemVDB, IXNodeResult>(IID_IXNodeResult),
                                           ComEntry<CItemVDB, IXReceiver>(IID_IXReceiver),
                                           {nullptr, nullptr}};
  return rows;
}

CItemVDB::CItemVDB(CItemTalvo* parent) : CItemInstance(CemNode::Instance, parent) {}

void CItemVDB::Init(CDatabaseView* view) {
  m_view.reset(view);
  SetHandle(m_view->getHandle());
  RefreshInstance();
  QueryCredentials(false);
  CItemDB* database = Database();
  CItemDBS* list = database != nullptr ? database->List() : nullptr;
  if (list == nullptr) return;
  try {
    std::unique_ptr<CDatabaseViewEntry> entry(m_view->getEntry());
    if (!entry) return;
    // Without a connection name there is no data source to name.
    std::u16string connection = CemWideFromJava(entry->getConnection());
    if (!connection.empty())
      list->Odbc().UpdateInstanceDataSource(CemWideFromJava(entry->getHost()), Name(), connection, entry->getPort(), u"");
  } catch (const CTalvoError& e) {
    SetServiceError(e);
  }
}

void CItemVDB::RefreshInstance() {
  ClearServiceError();
  try {
    m_entry.reset(m_view->getEntry());
    if (!m_entry) return;
    SetName(CemWideFromJava(m_entry->getName()));
    m_running = m_entry->getState() == 2;
    m_main = m_entry->isMainView();
    const int32_t type = m_entry->getType();
    m_real = type == 1;
    m_persistent = type == 3;
    m_delta = (m_main && type != 1) || type == 3;
    const int image = m_real ? (m_running ? 8 : 7) : (m_running ? 10 : 9);
    SetImages(image, image);
  } catch (const CTalvoError& e) {
    SetServiceError(e);
  }
}

template <class T, class F>
T CItemVDB::Read(F read, T otherwise) {
  if (!m_entry) return otherwise;
  try {
    return read(*m_entry);
  } catch (const CTalvoError&) {
    return otherwise;
  }
}

int32_t CItemVDB::Port() { return Read([](CDatabaseViewEntry& e) { return e.getPort(); }, int32_t{0}); }
std::u16string CItemVDB::ConnectionName() {
  return Read([](CDatabaseViewEntry& e) { return CemWideFromJava(e.getConnection()); }, std::u16string());
}
int32_t CItemVDB::Type() { return Read([](CDatabaseViewEntry& e) { return e.getType(); }, int32_t{0}); }
int32_t CItemVDB::State() { return Read([](CDatabaseViewEntry& e) { return e.getState(); }, int32_t{0}); }
int32_t CItemVDB::EntryPoint() { return Read([](CDatabaseViewEntry& e) { return e.getEntryPoint(); }, int32_t{-1}); }
int32_t CItemVDB::RunningEntryPoint() {
  return Read([](CDatabaseViewEntry& e) { return e.getRunningEntryPoint(); }, int32_t{-1});
}
bool CItemVDB::AutoStart() { return Read([](CDatabaseViewEntry& e) { return e.isAutoStartUp(); }, false); }

HRESULT CItemVDB::GetName(LONG index, BSTR* text) {
  switch (index) {
    case 6: return bstrOf(number(Read([](CDatabaseViewEntry& e) { return e.getCache(); }, int32_t{0})), text);
    case 7: return bstrOf(Read([](CDatabaseViewEntry& e) { return CemWideFromJava(e.getTF()); }, std::u16string()), text);
    case 8:
    case 9: {
      const int32_t ratio = Read([](CDatabaseViewEntry& e) { return e.getMtfr(); }, int32_t{0});
      if (index == 8)
        return bstrOf(ratio > 0 ? u"Maximum size of delta file (as % of database size)"
                                : u"Maximum size of delta file (in Megabytes)",
                      text);
      const int32_t value = ratio > 0 ? ratio : Read([](CDatabaseViewEntry& e) { return e.getMtfs(); }, int32_t{0});
      return bstrOf(value > 0 ? number(value) : u"Unlimited", text);
    }
    default: return CItemInstance::GetName(index, text);
  }
}

HRESULT CItemVDB::GetCommandState(LONG command, UINT* state, BOOL multi1, BOOL multi2) {
  if (state == nullptr) return E_POINTER;
  const UINT applyRule = (m_persistent || m_running || !m_delta) ? INDETERMINATE : ENABLED;
  switch (command) {
    case ID_CEM_INSTANCE_SETTINGS:
      try {
        *state = m_view->isLocked() ? INDETERMINATE : ENABLED;
      } catch (const CTalvoError&) {
        *state = INDETERMINATE;
      }
      return S_OK;
    case ID_CEM_SHUTDOWN_KEEP: *state = m_running && m_delta ? ENABLED : INDETERMINATE; return S_OK;
    case ID_CEM_ABANDON_KEEP:
    case ID_CEM_APPLY_LAST: {
      bool empty = true;
      if (m_main) empty = Read([](CDatabaseViewEntry& e) { return e.isUpdateFileNameEmpty(); }, true);
      *state = !m_main || empty ? HIDDEN : applyRule;
      return S_OK;
    }
    case ID_CEM_APPLY_FILE: *state = !m_main ? HIDDEN : applyRule; return S_OK;
    default: return CItemInstance::GetCommandState(command, state, multi1, multi2);
  }
}

HRESULT CItemVDB::OnCommand(LONG command) {
  CemModuleStateGuard module;
  try {
    switch (command) {
      case ID_CEM_INSTANCE_SETTINGS: Settings(); return S_OK;
      case ID_CEM_DELETE_INSTANCE: Delete(); return S_OK;
      case ID_CEM_START:
        SetStatusText(u"Starting instance...");
        m_view->startup();
        return S_OK;
      case ID_CEM_SHUTDOWN: Shutdown(); return S_OK;
      case ID_CEM_SHUTDOWN_KEEP: KeepChange(); return S_OK;
      case ID_CEM_ABANDON_KEEP:
      case ID_CEM_APPLY_LAST:
      case ID_CEM_APPLY_FILE: ApplyChange(command); return S_OK;
      case ID_CEM_TERMINATE: Terminate(); return S_OK;
      default: return CItemInstance::OnCommand(command);
    }
  } catch (const CTalvoError& e) {
    ShowTalvoError(e, u"Service Message");
  }
  return S_OK;
}

void CItemVDB::Settings() {
  CemBusyCursor busy;
  std::unique_ptr<CDatabaseViewEntry> entry(m_view->lock());
  if (!entry) return;
  bool ok = false;
  try {
    CDlgVDB dialog(Database(), entry.get(), nullptr, -1, CemMainWindow());
    ok = dialog.DoModal() == IDOK;
  } catch (const CTalvoError&) {
    m_view->unlock(entry.get(), false);
    throw;
  }
  SetStatusText(ok ? u"Modifying Virtual instance ..." : u"");
  m_view->unlock(entry.get(), ok);
}

void CItemVDB::Delete() {
  std::u16string text = replaceAll(u"Do you really want to delete instance:\n%s ?", u"%s", Name());
  if (ShowMessageBox(text.c_str(), u"Attention", MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2) != IDYES) return;
  SetStatusText(u"Deleting instance ...");
  m_view->deleteView();
}

bool CItemVDB::AskKeepChangeLoss() {
  return ShowMessageBox(kKeepChangeLoss, u"Attention", MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2) == IDYES;
}

void CItemVDB::Shutdown() {
  if (m_delta && !AskKeepChangeLoss()) return;
  if (!QueryCredentials(true)) return;
  SetStatusText(u"Shutting down instance...");
  CemDisconnectInstance(this);
  m_view->shutdown(m_user.c_str(), m_password.c_str(), false);
}

void CItemVDB::KeepChange() {
  if (!m_delta) {
    showNotQualified(u"KEEP CHANGE");
    return;
  }
  if (ListRunningInstances(u"KEEP CHANGE") == 2) return;
  if (!QueryCredentials(true)) return;
  SetStatusText(u"KEEP CHANGE operation in progress ...");
  m_view->keepChange(m_user.c_str(), m_password.c_str(), 1, false);
}

void CItemVDB::ApplyChange(LONG command) {
  if (!m_main) {
    showNotQualified(u"APPLY CHANGE");
    return;
  }
  SetStatusText(u"APPLY CHANGE operation in progress ...");
  if (command == ID_CEM_ABANDON_KEEP) {
    m_view->applyChange(2);
    return;
  }
  if (ListRunningInstances(u"APPLY CHANGE") == 2) return;
  if (command == ID_CEM_APPLY_LAST) {
    m_view->applyChange(1);
    return;
  }
  std::u16string start;
  if (m_entry && !m_entry->isUpdateFileNameEmpty()) {
    start = CemWideFromJava(m_entry->getUpdateFileName());
  } else if (m_entry) {
    start = CemWideFromJava(m_entry->getTF());
    while (!start.empty() && (start.back() == u' ' || start.back() == u'\\' || start.back() == u'/')) start.pop_back();
    start += GetSeparator();
  }
  if (BrowseRemoteFile(&start, 0, u"Open Change File", {{u"Change Files (*.C*)", u"*.C*"}, {u"All files (*.*)", u"*.*"}}))
    m_view->applyChange1(1, start.c_str());
}

void CItemVDB::Terminate() {
  if (m_real &&
      ShowMessageBox(u"Killing Vorn Analytic Server while mounted in REAL mode can cause undesirable effects.\nYou will "
                     u"need to re-mount your database to return it to a consistent state.\n\nDo you wish to continue?\n",
                     u"Attention", MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2) != IDYES)
    return;
  if (m_delta && !AskKeepChangeLoss()) return;
  SetStatusText(u"Terminate running instance");
  m_view->kill();
}

// ---------------------------------------------------------------- what the database asks

HRESULT CemNewViewNode(CItemDB* database, CDatabaseView* view, IXNode** node) {
  if (node == nullptr) return E_POINTER;
  *node = nullptr;
  std::unique_ptr<CDatabaseView> owned(view);
  if (!owned) return E_INVALIDARG;
  ComObject<CItemVDB>* made = nullptr;
  HRESULT hr = ComObject<CItemVDB>::New(nullptr, nullptr, &made, database);
  if (FAILED(hr)) return hr;
  made->Init(owned.release());
  *node = made;
  return S_OK;
}

bool CemIsMainInstance(CItemTalvo* instance) {
  auto* i = dynamic_cast<CItemInstance*>(instance);
  return i != nullptr && i->IsMain();
}

CDatabaseView* CemInstanceView(CItemTalvo* instance) {
  auto* vdb = dynamic_cast<CItemVDB*>(instance);
  return vdb != nullptr ? vdb->View() : nullptr;
}
