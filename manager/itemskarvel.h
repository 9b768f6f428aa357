// A service-manager section below a database (CItemSkarvelVDB): an instance
// node with the service manager's commands, answering the saved-connection
// interfaces for its own connection.
//
// Everything here runs on the console's thread.
#pragma once

#include <memory>

#include "controls/skarconnect/skarconnect.h"
#include "manager/iteminstance.h"

class CItemSkarvelVDB : public ComObjectRoot, public CItemInstance, public IEnumDataProvider, public IDataProvider {
 public:
  static const ComInterfaceEntry* Interfaces();
  explicit CItemSkarvelVDB(CItemTalvo* parent);

  // Keeps the section (owned) and its handle, refreshes, asks the
  // remembered credentials.
  void Init(CDatabaseSkarvel* section);

  void RefreshInstance() override;
  int32_t Port() override;
  std::u16string ConnectionName() override;
  int32_t Type() override;
  int32_t State() override;
  int32_t EntryPoint() override;
  int32_t RunningEntryPoint() override;
  bool AutoStart() override;
  int32_t RunMode() override;
  bool IsSkarvel() override { return true; }

  HRESULT GetCommandState(LONG command, UINT* state, BOOL multi1, BOOL multi2) override;
  HRESULT OnCommand(LONG command) override;

  // IEnumDataProvider: the node's own connection only.
  HRESULT GetFirstProvider(IDataProvider** out) override;
  HRESULT GetNextProvider(IDataProvider** out) override;
  HRESULT GetNewProvider(IDataProvider** out) override;
  HRESULT Init(IUnknown*, IXString*) override { return S_OK; }
  // IDataProvider: read only; the password is never handed out.
  HRESULT get_ProviderName(IXString** out) override;
  HRESULT put_ProviderName(IXString*) override { return E_FAIL; }
  HRESULT get_ConnName(IXString** out) override;
  HRESULT put_ConnName(IXString*) override { return E_FAIL; }
  HRESULT get_Username(IXString** out) override;
  HRESULT put_Username(IXString*) override { return E_FAIL; }
  HRESULT get_Password(IXString** out) override;
  HRESULT put_Password(IXString*) override { return E_FAIL; }
  HRESULT get_RememberPwd(BYTE* out) override;
  HRESULT put_RememberPwd(BYTE) override { return E_FAIL; }
  HRESULT get_AutoConnect(BYTE* out) override;
  HRESULT put_AutoConnect(BYTE) override { return E_FAIL; }
  HRESULT Persist() override { return S_OK; }
  HRESULT Load() override { return S_OK; }
  HRESULT Delete() override { return S_OK; }

  CDatabaseSkarvel* Section() const { return m_section.get(); }

 protected:
  ~CItemSkarvelVDB() override = default;

 private:
  template <class T, class F>
  T Read(F read, T otherwise);
  bool Credentials();
  void Settings();

  std::unique_ptr<CDatabaseSkarvel> m_section;
  std::unique_ptr<CDatabaseSkarvelEntry> m_entry;
};
