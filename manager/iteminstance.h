// Instance nodes below a database: the common base CItemInstance (columns,
// the scope text, the taskpad page with its message log, the service's
// notifications, the credentials of service operations, the shared command
// states) and the engine instance CItemVDB with its commands.
//
// Everything here runs on the console's thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "manager/eventhandler.h"
#include "manager/itemtalvo.h"
#include "manager/logctl.h"
#include "platform/com/comimpl.h"

class CItemDB;

// Colours of the notification lines.
inline constexpr COLORREF CEM_LOG_SUCCESS = RGB(0, 0, 192), CEM_LOG_FAILURE = RGB(192, 0, 0);

// Receiver indexes of the instance page: its fields (0-10), its actions
// (20 start, 21 shutdown, 22 keep change, 23 kill).
enum : LONG { CEM_VDB_START = 20, CEM_VDB_SHUTDOWN = 21, CEM_VDB_KEEP = 22, CEM_VDB_KILL = 23 };

// The notification line of an event type (the server's label for "%s");
// false for a type without one.
bool CemNotificationLine(int32_t type, const std::u16string& server, std::u16string* text, COLORREF* colour);
// Running instances' names joined as the warning lists them: ", ", or
// ",\n" where the running length (each name plus 2) passes 32.
std::u16string CemJoinInstanceNames(const std::vector<std::u16string>& names);

class CItemInstance : public CItemTalvo,
                      public CItemResultImpl<CMmcXNodeResultChild>,
                      public CEventReactions,
                      public IXReceiver {
 public:
  // Values from the service (after RefreshInstance).
  virtual void RefreshInstance() = 0;
  virtual int32_t Port() = 0;
  virtual std::u16string ConnectionName() = 0;
  virtual int32_t Type() = 0;  // 0 to 3
  virtual int32_t State() = 0;
  virtual int32_t EntryPoint() = 0;  // negative: "current"
  virtual int32_t RunningEntryPoint() = 0;
  virtual bool AutoStart() = 0;
  virtual int32_t RunMode() { return 0; }
  virtual bool IsSkarvel() { return false; }

  std::u16string GetColumnText(int column) override;
  // A persistent instance's scope text carries its snapshot.
  HRESULT FillScopeItem(SCOPEDATAITEM* item, BOOL insert) override;
  HRESULT SetColumns(IHeaderCtrl2* header) override;
  // The taskpad page (the lines the handler kept taken over first) while
  // its flag is set; the message view while a service error is set.
  HRESULT GetResultViewType(IXComponentResult* view, LPOLESTR* viewType, LONG* options) override;
  HRESULT OnRestoreView(IXComponentResult* view, LPARAM arg) override;
  void RestoreView(LPCOLESTR description) { m_taskpad = description != nullptr && *description != 0; }
  HRESULT OnShow(IXComponentResult* view, BOOL show) override;
  void OnDetach() override;

  // IXReceiver.
  HRESULT GetName(LONG index, BSTR* text) override;
  HRESULT GetFlag(LONG index, LONG* flag) override;
  HRESULT OnClick(LONG index) override;
  HRESULT RegisterLog(LONG action, LONG cookie, IUnknown* listener) override;
  HRESULT Reserved1() override { return E_NOTIMPL; }
  HRESULT Reserved2() override { return E_NOTIMPL; }
  HRESULT Reserved3() override { return E_NOTIMPL; }

  // CEventReactions.
  void AddInstanceLogLine(const std::u16string& text, COLORREF colour) override;
  void TakeInstanceLog(std::vector<CLogStr> lines) override;
  void OnNotification(int32_t eventType) override;
  void RefreshFromService() override { RefreshInstance(); }

  HRESULT GetCommandState(LONG command, UINT* state, BOOL multi1, BOOL multi2) override;
  HRESULT OnCommand(LONG command) override;
  HRESULT GetCommandState(IXComponentResult*, LONG command, UINT* state, BOOL multi1, BOOL multi2) override {
    return GetCommandState(command, state, multi1, multi2);
  }
  HRESULT OnCommand(IXComponentResult*, LONG command) override { return OnCommand(command); }

  // The credentials of service operations: shown, the dialog; quiet, the
  // remembered ones. Without them the user is "DBA" and false.
  bool QueryCredentials(bool show);
  // 0: no other instance of the database runs; 1: the user goes on; 2: not.
  int ListRunningInstances(const std::u16string& operation);

  bool IsMain() const { return m_main; }
  bool Running() const { return m_running; }
  bool Real() const { return m_real; }
  bool Delta() const { return m_delta; }
  bool Persistent() const { return m_persistent; }
  bool TaskpadShown() const { return m_taskpad; }
  const std::u16string& UserName() const { return m_user; }
  const std::u16string& Password() const { return m_password; }
  const std::vector<CLogStr>& Log() const { return m_log; }
  DWORD ReceiverNumber() const { return m_receiver; }
  CItemDB* Database() const;

 protected:
  CItemInstance(CemNode kind, CItemTalvo* parent);
  ~CItemInstance() override;
  CemNode ResultKind() override { return Kind(); }
  void Views();

  bool m_persistent = false, m_real = false, m_delta = false, m_main = false, m_running = false;
  bool m_taskpad = true;
  std::u16string m_user, m_password;

 private:
  std::vector<CLogStr> m_log;
  std::vector<ComPtr<IMessageLog>> m_listeners;
  std::u16string m_scopeText;
  DWORD m_receiver = 0;
};

// An engine instance ("view") of the database.
class CItemVDB : public ComObjectRoot, public CItemInstance {
 public:
  static const ComInterfaceEntry* Interfaces();
  explicit CItemVDB(CItemTalvo* parent);

  // Keeps the view (owned) and its handle, refreshes, asks the remembered
  // credentials.
  void Init(CDatabaseView* view);

  void RefreshInstance() override;
  int32_t Port() override;
  std::u16string ConnectionName() override;
  int32_t Type() override;
  int32_t State() override;
  int32_t EntryPoint() override;
  int32_t RunningEntryPoint() override;
  bool AutoStart() override;

  HRESULT GetName(LONG index, BSTR* text) override;
  HRESULT GetCommandState(LONG command, UINT* state, BOOL multi1, BOOL multi2) override;
  HRESULT OnCommand(LONG command) override;

  CDatabaseView* View() const { return m_view.get(); }
  CDatabaseViewEntry* Entry() const { return m_entry.get(); }

 protected:
  ~CItemVDB() override = default;

 private:
  template <class T, class F>
  T Read(F read, T otherwise);
  void Settings();
  void Delete();
  void Shutdown();
  void KeepChange();
  void ApplyChange(LONG command);
  void Terminate();
  bool AskKeepChangeLoss();

  std::unique_ptr<CDatabaseView> m_view;
  std::unique_ptr<CDatabaseViewEntry> m_entry;
};

// ---------------------------------------------------------------- layers to come (pending.cpp)

// The ODBC connection node for "dsn://<connection>/<instance>" below the
// instance, added when it connects.
void CemConnectInstance(CItemInstance* instance);
// The instance's ODBC connection nodes disconnected and removed, last first.
void CemDisconnectInstance(CItemInstance* instance);
