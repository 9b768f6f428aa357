// Placeholders of layers that have not landed, each named by the issue that
// deletes it.
#include "manager/cem.h"
#include "manager/eventhandler.h"
#include "manager/itemdb.h"
#include "manager/iteminstance.h"
#include "platform/com/comimpl.h"

namespace {

// S40f deletes this: a service-manager section below a database is an
// instance node of its kind reading only its name, state and main flag
// until its node class lands.
class CPlaceholderSkarvel : public ComObjectRoot, public CItemInstance {
 public:
  static const ComInterfaceEntry* Interfaces() {
    static const ComInterfaceEntry rows[] = {ComEntry<CPlaceholderSkarvel, IDataObject>(IID_IDataObject),
                                             ComEntry<CPlaceholderSkarvel, IXExtendContextMenu>(IID_IXExtendContextMenu),
                                             ComEntry<CPlaceholderSkarvel, IXNode>(IID_IXNode),
                                             ComEntry<CPlaceholderSkarvel, IXNodeResult>(IID_IXNodeResult),
                                             ComEntry<CPlaceholderSkarvel, IXReceiver>(IID_IXReceiver),
                                             {nullptr, nullptr}};
    return rows;
  }
  CPlaceholderSkarvel(CItemTalvo* parent, CDatabaseSkarvel* section)
      : CItemInstance(CemNode::SkarvelInstance, parent), m_section(section) {
    SetHandle(m_section->getHandle());
    RefreshInstance();
  }
  void RefreshInstance() override {
    try {
      std::unique_ptr<CDatabaseSkarvelEntry> entry(m_section->getEntry());
      if (!entry) return;
      SetName(CemWideFromJava(entry->getName()));
      m_main = entry->isMainView();
      m_state = entry->getState();
      m_running = m_state == 1;
    } catch (const CTalvoError& e) {
      SetServiceError(e);
    }
  }
  int32_t Port() override { return 0; }
  std::u16string ConnectionName() override { return u""; }
  int32_t Type() override { return 0; }
  int32_t State() override { return m_state; }
  int32_t EntryPoint() override { return -1; }
  int32_t RunningEntryPoint() override { return -1; }
  bool AutoStart() override { return false; }
  bool IsSkarvel() override { return true; }

 private:
  std::unique_ptr<CDatabaseSkarvel> m_section;
  int32_t m_state = 0;
};

}  // namespace

HRESULT CemNewSkarvelNode(CItemDB* database, CDatabaseSkarvel* section, IXNode** node) {
  if (node == nullptr) return E_POINTER;
  *node = nullptr;
  if (section == nullptr) return E_INVALIDARG;
  ComObject<CPlaceholderSkarvel>* made = nullptr;
  HRESULT hr = ComObject<CPlaceholderSkarvel>::New(nullptr, nullptr, &made, database, section);
  *node = made;
  return hr;
}

// S40f deletes this: a snapshot database is a database node of its kind
// until its node class lands.
CItemDB* CemNewSnapshotDatabaseNode() {
  ComObject<CItemDB>* made = nullptr;
  return SUCCEEDED(ComObject<CItemDB>::New(nullptr, nullptr, &made, CemNode::PVDB)) ? made : nullptr;
}

// S40f deletes these: the database and instance dialogs are not built yet.
int CemNewDatabaseDialog(CItemDBS*, CDatabaseEntry*) {
  ShowMessageBox(u"The new database dialog is not available.", u"Warning", MB_ICONEXCLAMATION);
  return IDCANCEL;
}
int CemInstanceDialog(CItemDB*, CItemTalvo*, int, CDatabaseViewEntry** view, CDatabaseSkarvelEntry** section) {
  if (view != nullptr) *view = nullptr;
  if (section != nullptr) *section = nullptr;
  ShowMessageBox(u"The instance dialog is not available.", u"Warning", MB_ICONEXCLAMATION);
  return IDCANCEL;
}
int CemInstanceSettingsDialog(CItemDB*, CItemInstance*, CDatabaseViewEntry*) {
  ShowMessageBox(u"The instance dialog is not available.", u"Warning", MB_ICONEXCLAMATION);
  return IDCANCEL;
}
// S40f deletes these: the ODBC connection nodes are not built yet.
void CemConnectInstance(CItemInstance*) {
  ShowMessageBox(u"ODBC connections are not available.", u"Warning", MB_ICONEXCLAMATION);
}
void CemDisconnectInstance(CItemInstance*) {}
// S40f deletes this: the drive configuration dialog is not built yet.
void CemDriveConfigurationDialog(CItemDB*, bool) {
  ShowMessageBox(u"The drive configuration dialog is not available.", u"Warning", MB_ICONEXCLAMATION);
}

// S40f deletes this: the manager makes no ODBC data sources yet.
int RemoveDatabaseDataSources(CItemTalvo*) { return 0; }
