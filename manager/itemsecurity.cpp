// The security node and its two account items.
#include "manager/itemsecurity.h"

#include "manager/dlgaccount.h"
#include "manager/talvoclient.h"

// ---------------------------------------------------------------- an account

const ComInterfaceEntry* CItemAccount::Interfaces() {
  static const ComInterfaceEntry rows[] = {ComEntry<CItemAccount, IDataObject>(IID_IDataObject),
                                           ComEntry<CItemAccount, IXExtendContextMenu>(IID_IXExtendContextMenu),
                                           ComEntry<CItemAccount, IXNodeResult>(IID_IXNodeResult),
                                           {nullptr, nullptr}};
  return rows;
}

void CItemAccount::Init(CItemSecurity* owner, CAccountManager* accounts, LONG command) {
  m_owner = owner;
  m_accounts = accounts;
  m_command = command;
  m_index = command == ID_CEM_ADMIN_ACCOUNT ? 1 : 2;
  m_description = m_index == 1 ? u"Administrator account" : u"Built in account for VORN Enterprise Service";
  std::unique_ptr<CAccountEntry> entry(accounts->getAccount(m_index));
  if (!entry) return;
  m_user = CemWideFromJava(entry->getName());
  m_domain = CemWideFromJava(entry->getDomainName());
}

std::u16string CItemAccount::ColumnText(int column) const {
  switch (column) {
    case 0: return m_user;
    case 1: return m_domain;
    case 2: return m_description;
    default: return u"unknown name";
  }
}

HRESULT CItemAccount::GetCommandState(IXComponentResult*, LONG command, UINT* state, BOOL, BOOL) {
  if (state == nullptr) return E_POINTER;
  if (command != ID_CEM_ADMIN_ACCOUNT && command != ID_CEM_SERVICE_ACCOUNT) return E_NOTIMPL;
  *state = command == m_command ? static_cast<UINT>(ENABLED) : static_cast<UINT>(HIDDEN);
  return S_OK;
}

HRESULT CItemAccount::OnCommand(IXComponentResult*, LONG command) {
  if (command != ID_CEM_ADMIN_ACCOUNT && command != ID_CEM_SERVICE_ACCOUNT) return E_NOTIMPL;
  const int32_t index = command == ID_CEM_ADMIN_ACCOUNT ? 1 : 2;
  const bool service = command == ID_CEM_SERVICE_ACCOUNT;
  CDlgAccountSetting dialog(m_accounts, index, service, CemMainWindow());
  if (dialog.DoModal() == IDOK && service)
    ShowMessageBox(u"The operation you requested will require the network administrator\n"
                   u"to restart VORN Enterprise Service before the will take effect.\n\n",
                   u"Warning", MB_ICONEXCLAMATION);
  if (m_owner != nullptr) m_owner->Views();
  return S_OK;
}

HRESULT CItemAccount::GetMenu(CMenu* menu) {
  return menu->LoadMenu(CemModule(), CemNodeTypeOf(CemNode::Security).menu) ? S_OK : E_FAIL;
}

// ---------------------------------------------------------------- the node

const ComInterfaceEntry* CItemSecurity::Interfaces() {
  static const ComInterfaceEntry rows[] = {ComEntry<CItemSecurity, IDataObject>(IID_IDataObject),
                                           ComEntry<CItemSecurity, IXExtendContextMenu>(IID_IXExtendContextMenu),
                                           ComEntry<CItemSecurity, IXNode>(IID_IXNode),
                                           ComEntry<CItemSecurity, IXNodeResult>(IID_IXNodeResult),
                                           {nullptr, nullptr}};
  return rows;
}

CItemSecurity::CItemSecurity(CItemTalvo* parent, CAccountManager* accounts)
    : CItemTalvo(CemNode::Security, u"Security", CemNodeTypeOf(CemNode::Security).menu, parent),
      CItemResultImpl<CMmcXNodeResultList>(CemNodeTypeOf(CemNode::Security).toolbar),
      m_accounts(accounts) {
  SetImages(CemNodeTypeOf(CemNode::Security).image, CemNodeTypeOf(CemNode::Security).openImage);
}

CItemSecurity::~CItemSecurity() {
  for (CItemAccount*& a : m_account) {
    if (a != nullptr) static_cast<IXNodeResult*>(a)->Release();
    a = nullptr;
  }
}

bool CItemSecurity::Init() {
  const LONG commands[2] = {ID_CEM_ADMIN_ACCOUNT, ID_CEM_SERVICE_ACCOUNT};
  for (int i = 0; i < 2; ++i) {
    ComObject<CItemAccount>* made = nullptr;
    if (FAILED(ComObject<CItemAccount>::New(nullptr, nullptr, &made))) return false;
    m_account[i] = made;  // New's reference
  }
  // Each account is read on its own: a failed first one leaves the second
  // its command and texts. The first error is shown.
  std::unique_ptr<CTalvoError> failed;
  for (int i = 0; i < 2; ++i) {
    try {
      m_account[i]->Init(this, m_accounts.get(), commands[i]);
    } catch (const CTalvoError& e) {
      if (!failed) failed = std::make_unique<CTalvoError>(e);
    }
  }
  if (failed) ShowTalvoError(*failed, u"Service Message");
  return !failed;
}

HRESULT CItemSecurity::SetColumns(IHeaderCtrl2* header) {
  if (header == nullptr) return E_POINTER;
  header->InsertColumn(0, u"User Name", LVCFMT_LEFT, 250);
  header->InsertColumn(1, u"Domain", LVCFMT_LEFT, 200);
  header->InsertColumn(2, u"Account Description", LVCFMT_LEFT, 150);
  return S_OK;
}

HRESULT CItemSecurity::FillResultItems(IResultData* results) {
  for (CItemAccount* a : m_account) {
    if (a == nullptr || results == nullptr) continue;
    RESULTDATAITEM record{};
    a->GetDisplayInfo(nullptr, &record, TRUE);
    results->InsertItem(&record);
  }
  return S_OK;
}

CItemAccount* CItemSecurity::AccountOf(LONG command) const {
  if (command == ID_CEM_ADMIN_ACCOUNT) return m_account[0];
  if (command == ID_CEM_SERVICE_ACCOUNT) return m_account[1];
  return nullptr;
}

HRESULT CItemSecurity::GetCommandState(LONG command, UINT* state, BOOL multi1, BOOL multi2) {
  CItemAccount* a = AccountOf(command);
  return a != nullptr ? a->GetCommandState(nullptr, command, state, multi1, multi2) : E_NOTIMPL;
}

HRESULT CItemSecurity::OnCommand(LONG command) {
  CItemAccount* a = AccountOf(command);
  return a != nullptr ? a->OnCommand(nullptr, command) : E_NOTIMPL;
}

void CItemSecurity::Views() {
  if (CItemTalvo::m_component) UpdateViews();
}

HRESULT CemNewSecurityNode(CItemTalvo* parent, CAccountManager* accounts, IXNode** node) {
  if (node == nullptr) return E_POINTER;
  ComObject<CItemSecurity>* made = nullptr;
  HRESULT hr = ComObject<CItemSecurity>::New(nullptr, nullptr, &made, parent, accounts);
  if (SUCCEEDED(hr)) made->Init();
  *node = made;
  return hr;
}
