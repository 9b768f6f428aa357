// The service-manager section node.
#include "manager/itemskarvel.h"

#include "manager/cem.h"
#include "manager/dlgvdb.h"
#include "manager/itemdb.h"

namespace {

HRESULT textOut(const std::u16string& value, IXString** out) {
  if (out == nullptr) return E_POINTER;
  *out = NewXString(value.c_str());
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

const ComInterfaceEntry* CItemSkarvelVDB::Interfaces() {
  static const ComInterfaceEntry rows[] = {ComEntry<CItemSkarvelVDB, IDataObject>(IID_IDataObject),
                                           ComEntry<CItemSkarvelVDB, IXExtendContextMenu>(IID_IXExtendContextMenu),
                                           ComEntry<CItemSkarvelVDB, IXNode>(IID_IXNode),
                                           ComEntry<CItemSkarvelVDB, IXNodeResult>(IID_IXNodeResult),
                                           ComEntry<CItemSkarvelVDB, IXReceiver>(IID_IXReceiver),
                                           ComEntry<CItemSkarvelVDB, IEnumDataProvider>(IID_IEnumDataProvider),
                                           ComEntry<CItemSkarvelVDB, IDataProvider>(IID_IDataProvider),
                                           {nullptr, nullptr}};
  return rows;
}

CItemSkarvelVDB::CItemSkarvelVDB(CItemTalvo* parent) : CItemInstance(CemNode::SkarvelInstance, parent) {}

void CItemSkarvelVDB::Init(CDatabaseSkarvel* section) {
  m_section.reset(section);
  SetHandle(m_section->getHandle());
  RefreshInstance();
  QueryCredentials(false);
}

void CItemSkarvelVDB::RefreshInstance() {
  ClearServiceError();
  try {
    m_entry.reset(m_section->getEntry());
    if (!m_entry) return;
    SetName(CemWideFromJava(m_entry->getName()));
    m_running = m_entry->isRunning();
    m_main = m_entry->isMainView();
    m_real = false;
    m_persistent = m_entry->getType() == 3;
    m_delta = m_main || m_persistent;
    SetImages(m_running ? 17 : 16, m_running ? 17 : 16);
  } catch (const CTalvoError& e) {
    SetServiceError(e);
  }
}

template <class T, class F>
T CItemSkarvelVDB::Read(F read, T otherwise) {
  if (!m_entry) return otherwise;
  try {
    return read(*m_entry);
  } catch (const CTalvoError&) {
    return otherwise;
  }
}

int32_t CItemSkarvelVDB::Port() { return Read([](CDatabaseSkarvelEntry& e) { return e.getPort(); }, int32_t{0}); }
std::u16string CItemSkarvelVDB::ConnectionName() {
  return Read([](CDatabaseSkarvelEntry& e) { return CemWideFromJava(e.getConnection()); }, std::u16string());
}
int32_t CItemSkarvelVDB::Type() { return Read([](CDatabaseSkarvelEntry& e) { return e.getType(); }, int32_t{0}); }
int32_t CItemSkarvelVDB::State() { return Read([](CDatabaseSkarvelEntry& e) { return e.getState(); }, int32_t{0}); }
int32_t CItemSkarvelVDB::RunMode() { return Read([](CDatabaseSkarvelEntry& e) { return e.getExecMode(); }, int32_t{0}); }
int32_t CItemSkarvelVDB::EntryPoint() {
  return Read([](CDatabaseSkarvelEntry& e) { return e.getEntryPoint(); }, int32_t{-1});
}
int32_t CItemSkarvelVDB::RunningEntryPoint() {
  return Read([](CDatabaseSkarvelEntry& e) { return e.getRunningEntryPoint(); }, int32_t{-1});
}
bool CItemSkarvelVDB::AutoStart() { return Read([](CDatabaseSkarvelEntry& e) { return e.isAutoStartUp(); }, false); }

HRESULT CItemSkarvelVDB::GetCommandState(LONG command, UINT* state, BOOL multi1, BOOL multi2) {
  if (state == nullptr) return E_POINTER;
  switch (command) {
    case ID_CEM_INSTANCE_SETTINGS:
      try {
        *state = m_section->isLocked() ? INDETERMINATE : ENABLED;
      } catch (const CTalvoError&) {
        *state = INDETERMINATE;
      }
      return S_OK;
    case ID_CEM_REFRESH_SKARVEL:
    case ID_CEM_ROLL_LOG: *state = m_running ? ENABLED : INDETERMINATE; return S_OK;
    default: return CItemInstance::GetCommandState(command, state, multi1, multi2);
  }
}

bool CItemSkarvelVDB::Credentials() { return QueryCredentials(true); }

HRESULT CItemSkarvelVDB::OnCommand(LONG command) {
  CemModuleStateGuard module;
  try {
    switch (command) {
      case ID_CEM_INSTANCE_SETTINGS: Settings(); return S_OK;
      case ID_CEM_DELETE_INSTANCE: {
        std::u16string text = u"Do you really want to delete instance:\n" + Name() + u" ?";
        if (ShowMessageBox(text.c_str(), u"Attention", MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2) != IDYES)
          return S_OK;
        SetStatusText(u"Deleting instance ...");
        m_section->deleteSkarvel();
        return S_OK;
      }
      case ID_CEM_START:
        SetStatusText(u"Starting Skarvel...");
        m_section->startup();
        return S_OK;
      case ID_CEM_SHUTDOWN:
        if (!Credentials()) return S_OK;
        SetStatusText(u"Shutting down Skarvel...");
        CemDisconnectInstance(this);
        m_section->shutdown(m_user.c_str(), m_password.c_str());
        return S_OK;
      case ID_CEM_TERMINATE:
        if (m_delta &&
            ShowMessageBox(u"If you perform this operation without issuing a keep change\nyou will lose all "
                           u"modifications since the last mount.\n\nDo you wish to continue?\n",
                           u"Attention", MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2) != IDYES)
          return S_OK;
        SetStatusText(u"Terminating Skarvel instance...");
        m_section->kill();
        return S_OK;
      case ID_CEM_REFRESH_SKARVEL:
        if (!Credentials()) return S_OK;
        SetStatusText(u"Refreshing Skarvel instance...");
        m_section->refresh(m_user.c_str(), m_password.c_str());
        return S_OK;
      case ID_CEM_ROLL_LOG:
        if (!Credentials()) return S_OK;
        SetStatusText(u"Recycling Skarvel log files ...");
        m_section->rollLog(m_user.c_str(), m_password.c_str());
        return S_OK;
      default: return CItemInstance::OnCommand(command);
    }
  } catch (const CTalvoError& e) {
    ShowTalvoError(e, u"Service Message");
  }
  return S_OK;
}

void CItemSkarvelVDB::Settings() {
  CemBusyCursor busy;
  std::unique_ptr<CDatabaseSkarvelEntry> entry(m_section->lock());
  if (!entry) return;
  bool ok = false;
  try {
    CDlgVDB dialog(Database(), nullptr, entry.get(), -1, CemMainWindow());
    ok = dialog.DoModal() == IDOK;
  } catch (const CTalvoError&) {
    m_section->unlock(entry.get(), false);
    throw;
  }
  SetStatusText(ok ? u"Modifying Skarvel instance ..." : u"");
  m_section->unlock(entry.get(), ok);
}

HRESULT CItemSkarvelVDB::GetFirstProvider(IDataProvider** out) {
  if (out == nullptr) return E_POINTER;
  *out = static_cast<IDataProvider*>(this);
  (*out)->AddRef();
  return S_OK;
}

HRESULT CItemSkarvelVDB::GetNextProvider(IDataProvider** out) {
  if (out != nullptr) *out = nullptr;
  return S_FALSE;
}

HRESULT CItemSkarvelVDB::GetNewProvider(IDataProvider** out) {
  if (out != nullptr) *out = nullptr;
  return S_FALSE;
}

HRESULT CItemSkarvelVDB::get_ProviderName(IXString** out) { return textOut(u"Console", out); }
HRESULT CItemSkarvelVDB::get_ConnName(IXString** out) { return textOut(ConnectionName(), out); }
HRESULT CItemSkarvelVDB::get_Username(IXString** out) { return textOut(m_user, out); }
HRESULT CItemSkarvelVDB::get_Password(IXString** out) { return textOut(u"", out); }

HRESULT CItemSkarvelVDB::get_RememberPwd(BYTE* out) {
  if (out == nullptr) return E_POINTER;
  *out = 1;
  return S_OK;
}

HRESULT CItemSkarvelVDB::get_AutoConnect(BYTE* out) {
  if (out == nullptr) return E_POINTER;
  *out = 0;
  return S_OK;
}

HRESULT CemNewSkarvelNode(CItemDB* database, CDatabaseSkarvel* section, IXNode** node) {
  if (node == nullptr) return E_POINTER;
  *node = nullptr;
  std::unique_ptr<CDatabaseSkarvel> owned(section);
  if (!owned) return E_INVALIDARG;
  ComObject<CItemSkarvelVDB>* made = nullptr;
  HRESULT hr = ComObject<CItemSkarvelVDB>::New(nullptr, nullptr, &made, database);
  if (FAILED(hr)) return hr;
  made->Init(owned.release());
  *node = made;
  return S_OK;
}
