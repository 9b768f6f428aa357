// CTalvoClient: the root of the enterprise manager's tree and its session
// with the remote administration service (the Java machine started once per
// process, the client object, connect and disconnect, the connection's
// managers, the event handler), the receiver of its taskpad page and the
// target of its deferred commands.
//
// Everything here runs on the console's thread.
#pragma once

#include <memory>
#include <string>

#include "manager/eventhandler.h"
#include "manager/itemtalvo.h"
#include "manager/msgwnd.h"
#include "platform/com/comimpl.h"

// ---------------------------------------------------------------- the Java machine

// The start-up values of the machine's settings ("<product key>\Java" of
// the machine's store), in initialize's order.
struct CemJavaSettings {
  std::string machine;      // "Virtual Machine", else the runtime's library
  std::string classes;      // "Virtual Machine Classes", else the runtime's class path
  std::string serviceApi;   // "Enterprise Service Api"
  std::string serviceApiClasses;  // "Enterprise Service Api Classes"
};
// Reads the settings. A missing "Virtual Machine" (or its classes) takes the
// registered Java runtime ("Software\JavaSoft\Java Runtime Environment",
// "CurrentVersion": "RuntimeLib", "JavaHome" + "/lib/rt.jar"), and without
// one the runtime folder $JAVA_HOME, else /usr/lib/jvm/default-java
// ("lib/server/libjvm.so" below it; the class path the folder's rt.jar, none
// when it has none). False with the message to show when a value is missing.
bool CemReadJavaSettings(CemJavaSettings* out, std::u16string* message);
// The machine started once per process (CemJavaStarted): the product key
// first (its absence shown, then on), the settings, CTalvo::initialize.
// False after the failure has been shown; a later call tries again.
bool CemStartJava();

// ---------------------------------------------------------------- the root

class CTalvoClient : public ComObjectRoot,
                     public CItemTalvo,
                     public CItemResultImpl<CMmcXNodeResultChild>,
                     public IXReceiver,
                     public CDeferredCommandTarget {
 public:
  static const ComInterfaceEntry* Interfaces();
  CTalvoClient();
  ~CTalvoClient() override;
  // The session: the Java machine, the event handler, the client object and
  // its version check. E_FAIL once the failure has been shown (the console
  // goes on without the snap-in).
  HRESULT FinalConstruct();

  // True when this call connected; false when connected already, cancelled
  // or refused (the refusal shown).
  bool Connect();
  // False when not connected; else disconnected (a refusal of the service
  // shown) and true.
  bool Disconnect();

  bool IsConnected() const { return m_connected; }
  bool FirstConnect() const { return m_firstConnect; }
  bool TaskpadShown() const { return m_taskpad; }
  CTalvo* Talvo() const { return m_talvo; }
  CDatabaseStorage* Storage() const { return m_storage; }
  CDirectoryManager* Directories() const { return m_directories; }
  CFileN* FileN() const { return m_file; }
  CEventHandler* EventHandler() const { return m_events; }
  char16_t Separator() const { return m_separator; }
  const std::u16string& Domain() const { return m_domain; }
  const std::u16string& HostName() const { return m_host; }
  int32_t PortNumber() const { return m_port; }
  const std::u16string& UserName() const { return m_user; }
  int32_t ClientHandle() const { return m_client; }
  CMsgWnd& MessageWindow() { return m_msgWnd; }
  // The number of the taskpad's receiver in the console's table (0: none).
  DWORD ReceiverNumber() const { return m_receiver; }
  // The saved view description the console restores (empty: the list).
  void RestoreView(LPCOLESTR description);

  // Node.
  HRESULT OnExpand(BOOL expanding) override;
  void Populate() override;
  HRESULT GetCommandState(LONG command, UINT* state, BOOL multi1, BOOL multi2) override;
  HRESULT OnCommand(LONG command) override;
  void OnDetach() override;
  // Result part: the message view, the taskpad or the child list.
  HRESULT GetResultViewType(IXComponentResult* view, LPOLESTR* viewType, LONG* options) override;
  HRESULT OnRestoreView(IXComponentResult* view, LPARAM arg) override;
  HRESULT OnShow(IXComponentResult* view, BOOL show) override;
  HRESULT OnCommand(IXComponentResult* view, LONG command) override;
  HRESULT GetCommandState(IXComponentResult* view, LONG command, UINT* state, BOOL multi1, BOOL multi2) override;

  // The taskpad's receiver.
  HRESULT GetName(LONG index, BSTR* text) override;
  HRESULT OnClick(LONG index) override;
  HRESULT GetFlag(LONG index, LONG* flag) override;
  HRESULT RegisterLog(LONG, LONG, IUnknown*) override { return E_NOTIMPL; }
  HRESULT Reserved1() override { return E_NOTIMPL; }
  HRESULT Reserved2() override { return E_NOTIMPL; }
  HRESULT Reserved3() override { return E_NOTIMPL; }

  void OnDeferredCommand(LONG command) override;

 protected:
  CemNode ResultKind() override { return CemNode::TalvoClient; }

 private:
  // Deletes the connection's managers (the listener removed first); the
  // service is not told.
  void ClearConnection();
  void ShowState();

  CTalvo* m_talvo = nullptr;
  CDatabaseStorage* m_storage = nullptr;
  CDirectoryManager* m_directories = nullptr;
  CFileN* m_file = nullptr;
  CEventHandler* m_events = nullptr;
  CMsgWnd m_msgWnd;
  std::u16string m_domain, m_host, m_user;
  int32_t m_port = 0;
  int32_t m_client = -1;
  bool m_connected = false;
  bool m_firstConnect = true;
  bool m_taskpad = true;
  bool m_listening = false;
  char16_t m_separator = u'/';
  DWORD m_receiver = 0;
};

// The page's actions and the receiver's indexes of the root's taskpad.
enum : LONG {
  CEM_SERVICE_CONNECT = 0,
  CEM_SERVICE_DISCONNECT = 1,
  CEM_SERVICE_LOADED = 4,
};

// The URL of a taskpad page of the snap-in's module:
// "res://<module>/Reload.htm#<page>#<receiver number, hex>".
std::u16string CemTaskpadUrl(const char* page, DWORD receiver);
// The module file whose page bundle the console reads (the snap-in's own
// file unless set; an empty path restores that).
std::string CemTaskpadModule();
void CemSetTaskpadModule(const std::string& path);

// ---------------------------------------------------------------- the root's children

// Security (owning the account manager), the system log (owning the log
// manager); the database list is itemdb.h's.
HRESULT CemNewSecurityNode(CItemTalvo* parent, CAccountManager* accounts, IXNode** node);
HRESULT CemNewSystemLogNode(CItemTalvo* parent, CLogManager* log, IXNode** node);
