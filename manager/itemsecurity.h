// "Security": the service's two built-in accounts (the management account
// and the account the service runs under) and their settings dialog.
//
// Everything here runs on the console's thread.
#pragma once

#include <memory>
#include <string>

#include "manager/itemtalvo.h"
#include "platform/com/comimpl.h"

class CItemSecurity;

// One account as a result item: user name, domain, description; it offers
// only its own settings command.
class CItemAccount : public ComObjectRoot, public CItemResultRow {
 public:
  static const ComInterfaceEntry* Interfaces();
  CItemAccount() = default;
  // Command 32802 (index 1, "Administrator account") or 32803 (index 2,
  // "Built in account for VORN Enterprise Service"); user and domain from
  // the service (a CTalvoError escapes, the texts kept empty).
  void Init(CItemSecurity* owner, CAccountManager* accounts, LONG command);

  std::u16string ColumnText(int column) const override;
  int RowImage() const override { return 4; }
  HRESULT GetCommandState(IXComponentResult* view, LONG command, UINT* state, BOOL, BOOL) override;
  HRESULT OnCommand(IXComponentResult* view, LONG command) override;
  HRESULT GetMenu(CMenu* menu) override;

  LONG Command() const { return m_command; }
  int32_t Index() const { return m_index; }

 protected:
  ~CItemAccount() override = default;

 private:
  std::u16string m_user, m_domain, m_description;
  int32_t m_index = 0;
  LONG m_command = 0;
  CItemSecurity* m_owner = nullptr;
  CAccountManager* m_accounts = nullptr;
};

// The leaf node listing the two accounts (User Name, Domain, Account
// Description); its commands go to the account of the same command.
class CItemSecurity : public ComObjectRoot, public CItemTalvo, public CItemResultImpl<CMmcXNodeResultList> {
 public:
  static const ComInterfaceEntry* Interfaces();
  // Owns accounts.
  CItemSecurity(CItemTalvo* parent, CAccountManager* accounts);
  // Makes and reads the two accounts; a CTalvoError is shown ("Service
  // Message") and gives false (the node stays usable).
  bool Init();

  HRESULT SetColumns(IHeaderCtrl2* header) override;
  HRESULT FillResultItems(IResultData* results) override;
  HRESULT GetCommandState(LONG command, UINT* state, BOOL multi1, BOOL multi2) override;
  HRESULT OnCommand(LONG command) override;
  HRESULT GetCommandState(IXComponentResult*, LONG command, UINT* state, BOOL multi1, BOOL multi2) override {
    return GetCommandState(command, state, multi1, multi2);
  }
  HRESULT OnCommand(IXComponentResult*, LONG command) override { return OnCommand(command); }

  CItemAccount* Account(int i) const { return m_account[i]; }
  void Views();

 protected:
  ~CItemSecurity() override;
  CemNode ResultKind() override { return Kind(); }

 private:
  CItemAccount* AccountOf(LONG command) const;

  std::unique_ptr<CAccountManager> m_accounts;
  CItemAccount* m_account[2] = {nullptr, nullptr};  // one reference each
};
