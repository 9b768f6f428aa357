// The root node and session: the Java machine's start-up, the client
// object, connect and disconnect, the root's display, children, commands,
// result view and taskpad receiver.
#include "manager/talvoclient.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "manager/cem.h"
#include "manager/cemcomponent.h"
#include "manager/cemsnapin.h"
#include "manager/dlgconnection.h"
#include "manager/itemdb.h"
#include "platform/registry/registry.h"

// ---------------------------------------------------------------- the Java machine

namespace {

// A text value of an open key; false with the store's error.
bool readText(HKEY key, const char* name, std::string* out, LONG* error) {
  // The first query passes no buffer and only learns type and size, so the string can be sized
  // before the second query fills it.
  DWORD type = 0, size = 0;
  LONG r = RegQueryValueEx(key, name, nullptr, &type, nullptr, &size);
  // A value of another type counts as missing, so callers take the same fallback or error path as
  // for an absent one.
  if (r == ERROR_SUCCESS && type != REG_SZ) r = ERROR_FILE_NOT_FOUND;
  if (r != ERROR_SUCCESS) return *error = r, false;
  std::string text(size, '\0');
  r = RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size);
  if (r != ERROR_SUCCESS) return *error = r, false;
  // The size may count the terminating null: "abc" stored in 4 bytes is cut to 3 characters here.
  // The bound on strnlen also covers a value stored without a terminator.
  text.resize(strnlen(text.c_str(), size));
  *out = text;
  return true;
}

// The registered Java runtime's value ("RuntimeLib", "JavaHome").
bool runtimeValue(const char* name, std::string* out) {
  HKEY jre = nullptr, version = nullptr;
  LONG error = 0;
  std::string current;
  bool found = false;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\JavaSoft\\Java Runtime Environment", 0, KEY_READ, &jre) ==
      ERROR_SUCCESS) {
    // CurrentVersion names a subkey: with "1.8" there, the value is read from the key "1.8" below
    // this one. Errors end here; the caller only learns that nothing was found and tries its next
    // source.
    if (readText(jre, "CurrentVersion", &current, &error) &&
        RegOpenKeyEx(jre, current.c_str(), 0, KEY_READ, &version) == ERROR_SUCCESS) {
      found = readText(version, name, out, &error);
      RegCloseKey(version);
    }
    RegCloseKey(jre);
  }
  return found;
}

// The runtime folder of this machine: $JAVA_HOME, else the system's default.
std::string runtimeFolder() {
  const char* home = std::getenv("JAVA_HOME");
  // An empty JAVA_HOME counts as unset; otherwise the paths built on it would become relative.
  if (home != nullptr && *home != 0) return home;
  return "/usr/lib/jvm/default-java";
}

}  // namespace

// The values are gathered in a local struct and copied to *out at the very end, so a failed read
// leaves the caller's struct as it was. The machine and its classes have fallbacks; the two
// service values have none and decide the result.
bool CemReadJavaSettings(CemJavaSettings* out, std::u16string* message) {
  std::string product = ProductKey().GetString();
  HKEY java = nullptr;
  LONG error = RegOpenKeyEx(HKEY_LOCAL_MACHINE, (product + "\\Java").c_str(), 0, KEY_READ, &java);
  bool ok = error == ERROR_SUCCESS;
  CemJavaSettings s;
  if (ok) {
    // Errors of the values with a fallback go here, so that error keeps the one that belongs in
    // the message.
    LONG ignored = 0;
    if (!readText(java, "Virtual Machine", &s.machine, &ignored) && !runtimeValue("RuntimeLib", &s.machine))
      s.machine = (std::filesystem::path(runtimeFolder()) / "lib/server/libjvm.so").string();
    if (!readText(java, "Virtual Machine Classes", &s.classes, &ignored)) {
      std::string home;
      if (runtimeValue("JavaHome", &home)) {
        s.classes = home + "/lib/rt.jar";
      } else {
        // Modular runtimes have no rt.jar: then no class path of the runtime.
        std::filesystem::path jar = std::filesystem::path(runtimeFolder()) / "lib/rt.jar";
        // With an error_code the file test answers false instead of throwing; s.classes then stays
        // empty and the read still goes on.
        std::error_code ec;
        if (std::filesystem::is_regular_file(jar, ec)) s.classes = jar.string();
      }
    }
    // The && stops at the first value that can't be read, so error describes that one and isn't
    // overwritten by the next.
    ok = readText(java, "Enterprise Service Api", &s.serviceApi, &error) &&
         readText(java, "Enterprise Service Api Classes", &s.serviceApiClasses, &error);
    RegCloseKey(java);
  }
  if (!ok) {
    char text[256] = "";
    // This strerror_r returns the text's address, which need not be the buffer passed in, so the
    // message uses reason and not text.
    const char* reason = strerror_r(static_cast<int>(error), text, sizeof text);
    std::string m = "Cannot read java startup info from key '" + product + "\\Java', Error " + reason + ".";
    if (message != nullptr) *message = AfxUtf16FromUtf8(m);
    return false;
  }
  *out = s;
  return true;
}

bool CemStartJava() {
  if (CemJavaStarted()) return true;
  if (!InitProductKey())
    ShowMessageBox(u"Cannot read \"HELP\" registry key.", u"Error", MB_ICONSTOP);
  CemJavaSettings settings;
  std::u16string message;
  if (!CemReadJavaSettings(&settings, &message)) {
    ShowMessageBox(message.c_str(), u"Error", MB_ICONSTOP);
    return false;
  }
  try {
    CTalvo::initialize(settings.machine.c_str(), settings.classes.c_str(), settings.serviceApi.c_str(),
                       settings.serviceApiClasses.c_str(), "true");
  } catch (const CTalvoError& e) {
    ShowTalvoError(e, u"Service Message");
    return false;
  }
  // Set only after initialize has returned without throwing. The earlier failure exits leave the
  // flag alone, which is what lets a later call run the whole sequence again.
  CemSetJavaStarted(true);
  return true;
}

// ---------------------------------------------------------------- the root

const ComInterfaceEntry* CTalvoClient::Interfaces() {
  // The null pair ends the table, so new rows go before it.
  static const ComInterfaceEntry rows[] = {ComEntry<CTalvoClient, IDataObject>(IID_IDataObject),
                                           ComEntry<CTalvoClient, IXExtendContextMenu>(IID_IXExtendContextMenu),
                                           ComEntry<CTalvoClient, IXNode>(IID_IXNode),
                                           ComEntry<CTalvoClient, IXNodeResult>(IID_IXNodeResult),
                                           ComEntry<CTalvoClient, IXReceiver>(IID_IXReceiver),
                                           {nullptr, nullptr}};
  return rows;
}

CTalvoClient::CTalvoClient() : CItemTalvo(CemNode::TalvoClient, u"Enterprise Manager", IDR_CEM_ROOT, nullptr) {
  SetImages(1, 1);
}

HRESULT CTalvoClient::FinalConstruct() {
  // Java has to run before CTalvo::create. A failure here leaves both m_events and m_talvo null,
  // and CemStartJava has already shown the reason.
  if (!CemStartJava()) return E_FAIL;
  m_events = new CEventHandler(this);
  try {
    m_talvo = CTalvo::create();
    if (m_talvo != nullptr && m_talvo->checkVersion()) return S_OK;
    ShowMessageBox(u"Incompatible version of talvoserver.jar and corvmanager.dll !!!", u"Error", MB_ICONSTOP);
  } catch (const CTalvoError& e) {
    ShowTalvoError(e, u"Service Message");
  }
  // Reached by a null client, a version mismatch and an exception alike. The pointers are nulled
  // after deletion because the destructor deletes them too.
  delete m_events;
  m_events = nullptr;
  delete m_talvo;
  m_talvo = nullptr;
  return E_FAIL;
}

CTalvoClient::~CTalvoClient() {
  // Disconnect needs m_talvo and ClearConnection needs m_events, so both run before those are
  // deleted. After a Disconnect the second ClearConnection finds null pointers and does nothing
  // harmful.
  if (m_connected) Disconnect();
  ClearConnection();
  delete m_events;
  delete m_talvo;
  if (m_msgWnd.GetSafeHwnd() != nullptr) m_msgWnd.DestroyWindow();
}

void CTalvoClient::ClearConnection() {
  // The listener has to be removed while the storage still exists. Connect also calls this before
  // a new session and after a failed one, so it must work with some or all of the pointers null.
  if (m_storage != nullptr && m_listening) {
    try {
      m_storage->removeListener();
    } catch (const CTalvoError&) {
      // The listener goes with the storage either way.
    }
  }
  m_listening = false;
  // Events still queued find no node; the list goes with the connection.
  if (m_events != nullptr) m_events->AttachToNode(nullptr);
  delete m_storage;
  m_storage = nullptr;
  delete m_directories;
  m_directories = nullptr;
  delete m_file;
  m_file = nullptr;
  m_connected = false;
}

void CTalvoClient::ShowState() {
  // Connect fills m_host before it calls this. The disconnected name and images repeat those set
  // by the constructor.
  if (m_connected) {
    SetName(m_host);
    SetImages(2, 2);
  } else {
    SetName(u"Enterprise Manager");
    SetImages(1, 1);
  }
  if (CItemTalvo::m_component) Refresh();
}

bool CTalvoClient::Connect() {
  if (m_connected || m_talvo == nullptr) return false;
  // From here on, each return is preceded by MmcXBusyCursorTimer; a new exit needs the call as
  // well.
  MmcXBusyCursorOn();
  ClearConnection();
  CDlgConnection dialog(m_talvo, CemMainWindow());
  bool showDialog = true;
  // This branch runs once, since the flag is cleared before anything can return. Without
  // m_connectAutomatically the first call ends with no dialog. With it, a complete saved
  // connection goes straight to the service, and an incomplete one still opens the dialog.
  if (m_firstConnect) {
    m_firstConnect = false;
    dialog.LoadSchemeList();
    if (!dialog.m_connectAutomatically) {
      MmcXBusyCursorTimer();
      return false;
    }
    showDialog = !dialog.IsConnectionComplete();
  }
  if (showDialog && dialog.DoModal() != IDOK) {
    MmcXBusyCursorTimer();
    return false;
  }
  SetStatusText(u"Connecting to VORN Enterprise Service");
  m_domain = CemToJava(dialog.m_domain);
  m_host = CemToJava(dialog.m_hostName);
  m_port = dialog.m_port;
  m_user = CemToJava(dialog.m_userName);
  // Unlike domain, host, port and user, the code is kept in no member, so a later Connect takes it
  // from its dialog again.
  const std::u16string code = CemToJava(dialog.m_code);
  try {
    m_client = m_talvo->connect(m_domain.c_str(), m_user.c_str(), code.c_str(), m_host.c_str(), m_port);
    SetHandle(m_client);
    m_storage = m_talvo->getDatabaseStorage();
    m_directories = m_talvo->getDirectoryManager();
    m_file = m_talvo->getFile();
    if (m_directories != nullptr) m_separator = static_cast<char16_t>(m_directories->getSeparatorCharacter());
    // Set last, so a throw from the getters above leaves it false, and the handler's
    // ClearConnection deletes the managers already fetched.
    m_connected = true;
  } catch (const CTalvoError& e) {
    MmcXBusyCursorTimer();
    ShowTalvoError(e, u"Service Message");
    ClearConnection();
    return false;
  }
  MmcXBusyCursorTimer();
  ShowState();
  return true;
}

bool CTalvoClient::Disconnect() {
  if (!m_connected) return false;
  // The managers go before the session they came from. This also clears m_connected, so the root
  // shows as disconnected even when the service refuses the call below.
  ClearConnection();
  try {
    m_talvo->disconnect();
  } catch (const CTalvoError& e) {
    ShowTalvoError(e, u"Service Message");
  }
  ShowState();
  return true;
}

HRESULT CTalvoClient::OnExpand(BOOL expanding) {
  // The window is made before the first connection attempt, so that a deferred connect has
  // somewhere to be posted. OnClick creates it too if this didn't happen.
  if (expanding && m_firstConnect && m_msgWnd.GetSafeHwnd() == nullptr) m_msgWnd.Create(CemMainWindow());
  return CItemTalvo::OnExpand(expanding);
}

void CTalvoClient::Populate() {
  if (!m_connected) return;
  try {
    ComPtr<IXNode> child;
    if (SUCCEEDED(CemNewDatabasesNode(this, m_storage != nullptr ? m_storage->getHandle() : -1, child.out()))) {
      AddChild(child.get());
      // Attached before the listener is added, so the first event already finds its node. The
      // factory hands out an IXNode, hence the cast.
      m_events->AttachToNode(dynamic_cast<CItemTalvo*>(child.get()));
      // Populate may run again on the same connection; m_listening keeps the listener from being
      // added twice. ClearConnection resets it for the next storage.
      if (m_storage != nullptr && !m_listening) {
        m_storage->addListener(m_events);
        m_listening = true;
      }
    }
    // Drops this function's reference to the previous child before out() is used again.
    child = ComPtr<IXNode>();
    if (SUCCEEDED(CemNewSecurityNode(this, m_talvo->getAccountManager(), child.out()))) AddChild(child.get());
    child = ComPtr<IXNode>();
    if (SUCCEEDED(CemNewSystemLogNode(this, m_talvo->getLogManager(), child.out()))) AddChild(child.get());
  } catch (const CTalvoError& e) {
    ShowTalvoError(e, u"Service Message");
  }
}

HRESULT CTalvoClient::GetCommandState(LONG command, UINT* state, BOOL, BOOL) {
  if (state == nullptr) return E_POINTER;
  switch (command) {
    // Connect and disconnect are never both visible: one is hidden whenever the other is enabled.
    case ID_CEM_CONNECT: *state = m_connected ? HIDDEN : ENABLED; break;
    case ID_CEM_DISCONNECT: *state = m_connected ? ENABLED : HIDDEN; break;
    case ID_CEM_TASKPAD: *state = m_taskpad ? (ENABLED | CHECKED) : ENABLED; break;
    case ID_CEM_ROOT_IMPORT_EXPORT: *state = ENABLED; break;
    default: *state = INDETERMINATE; break;
  }
  return S_OK;
}

HRESULT CTalvoClient::OnCommand(LONG command) {
  switch (command) {
    case ID_CEM_CONNECT: Connect(); return S_OK;
    case ID_CEM_DISCONNECT: Disconnect(); return S_OK;
    case ID_CEM_TASKPAD:
      m_taskpad = !m_taskpad;
      if (CItemTalvo::m_component) UpdateViews();
      return S_OK;
    case ID_CEM_ROOT_IMPORT_EXPORT: ExecuteTaskLibrary(); return S_OK;
    default: return S_FALSE;
  }
}

HRESULT CTalvoClient::OnCommand(IXComponentResult*, LONG command) { return OnCommand(command); }

HRESULT CTalvoClient::GetCommandState(IXComponentResult*, LONG command, UINT* state, BOOL multi1, BOOL multi2) {
  return GetCommandState(command, state, multi1, multi2);
}

void CTalvoClient::OnDetach() {
  if (m_receiver != 0) MmcRevokeReceiver(m_receiver);
  // Zero makes the next GetResultViewType register a new receiver instead of naming the revoked
  // one.
  m_receiver = 0;
}

HRESULT CTalvoClient::GetResultViewType(IXComponentResult* view, LPOLESTR* viewType, LONG* options) {
  if (viewType == nullptr || options == nullptr) return E_POINTER;
  // The taskpad appears only when the list view would be used and m_taskpad is set; otherwise the
  // base class decides.
  if (!UsesListView() || !m_taskpad) return CItemResultImpl<CMmcXNodeResultChild>::GetResultViewType(view, viewType, options);
  m_messageView = false;
  // Registered on first use and then kept until OnDetach. The number ends the page's URL in hex,
  // so receiver 26 gives "#1a"; a failed registration gives "#0".
  if (m_receiver == 0 && FAILED(MmcRegisterReceiver(this, &m_receiver))) m_receiver = 0;
  *options = MMC_VIEW_OPTIONS_NOLISTVIEWS;
  return CoTaskDupW(CemTaskpadUrl("service.htm", m_receiver).c_str(), viewType);
}

// The text itself isn't examined: null or empty selects the list, anything else the taskpad.
void CTalvoClient::RestoreView(LPCOLESTR description) { m_taskpad = description != nullptr && *description != 0; }

HRESULT CTalvoClient::OnRestoreView(IXComponentResult*, LPARAM arg) {
  RestoreView(reinterpret_cast<LPCOLESTR>(arg));
  return S_OK;
}

HRESULT CTalvoClient::OnShow(IXComponentResult* view, BOOL show) {
  if (m_taskpad && UsesListView()) {
    m_visible += show ? 1 : -1;
    // A hide without a matching show would take the count from 0 to -1, and the next show would
    // then leave it at 0.
    if (m_visible < 0) m_visible = 0;
    return S_OK;
  }
  return CItemResultImpl<CMmcXNodeResultChild>::OnShow(view, show);
}

HRESULT CTalvoClient::GetName(LONG index, BSTR* text) {
  if (text == nullptr) return E_POINTER;
  std::u16string value;
  switch (index) {
    case 0: value = m_domain; break;
    case 1: value = m_host; break;
    case 2: value = AfxUtf16FromUtf8(std::to_string(m_port)); break;
    case 3: value = m_user; break;
    default: value = u"undefined field"; break;
  }
  *text = SysAllocStringLen(value.data(), static_cast<UINT>(value.size()));
  // An empty value still gives a zero-length string, so null here means that memory ran out.
  return *text != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CTalvoClient::GetFlag(LONG, LONG* flag) {
  if (flag == nullptr) return E_POINTER;
  *flag = m_connected ? 1 : 0;
  return S_OK;
}

HRESULT CTalvoClient::OnClick(LONG index) {
  switch (index) {
    case CEM_SERVICE_CONNECT: Connect(); break;
    case CEM_SERVICE_DISCONNECT: Disconnect(); break;
    case 2:
    case 3: ShowMessageBox(u"Unsupported task", u"Warning", MB_ICONEXCLAMATION); break;
    case CEM_SERVICE_LOADED:
      if (m_firstConnect) {
        if (m_msgWnd.GetSafeHwnd() == nullptr) m_msgWnd.Create(CemMainWindow());
        // Posted rather than called, because Connect may open a modal dialog and the page's call
        // should return first. Once Connect has cleared m_firstConnect, reloading the page posts
        // nothing.
        m_msgWnd.PostDeferredCommand(this, ID_CEM_CONNECT);
      }
      break;
    default: break;
  }
  return S_OK;
}

void CTalvoClient::OnDeferredCommand(LONG command) {
  if (command == ID_CEM_CONNECT) Connect();
}

HRESULT CemNewRootNode(IXNode** node) {
  if (node == nullptr) return E_POINTER;
  *node = nullptr;
  ComObject<CTalvoClient>* made = nullptr;
  HRESULT hr = ComObject<CTalvoClient>::New(nullptr, nullptr, &made);
  // Whatever code the creation failed with, the caller gets E_FAIL and a null *node.
  if (FAILED(hr)) return E_FAIL;
  *node = made;
  return S_OK;
}
