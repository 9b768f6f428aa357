// Placeholders of layers that have not landed, each named by the issue that
// deletes it.
#include "manager/cem.h"
#include "manager/eventhandler.h"
#include "manager/itemdb.h"
#include "platform/com/comimpl.h"

namespace {

// S40f deletes this: an instance below a database is a named node holding
// its service object until the instance node classes land.
template <class Service, class Entry>
class CPlaceholderInstance : public ComObjectRoot,
                             public CItemTalvo,
                             public CItemResultImpl<CMmcXNodeResultChild>,
                             public CEventReactions {
 public:
  static const ComInterfaceEntry* Interfaces() {
    static const ComInterfaceEntry rows[] = {ComEntry<CPlaceholderInstance, IDataObject>(IID_IDataObject),
                                             ComEntry<CPlaceholderInstance, IXExtendContextMenu>(IID_IXExtendContextMenu),
                                             ComEntry<CPlaceholderInstance, IXNode>(IID_IXNode),
                                             ComEntry<CPlaceholderInstance, IXNodeResult>(IID_IXNodeResult),
                                             {nullptr, nullptr}};
    return rows;
  }
  CPlaceholderInstance(CemNode kind, CItemTalvo* parent, Service* service)
      : CItemTalvo(kind, u"", CemNodeTypeOf(kind).menu, parent),
        CItemResultImpl<CMmcXNodeResultChild>(CemNodeTypeOf(kind).toolbar),
        m_service(service) {
    SetImages(CemNodeTypeOf(kind).image, CemNodeTypeOf(kind).openImage);
    SetHandle(m_service->getHandle());
    RefreshFromService();
  }
  void RefreshFromService() override {
    try {
      std::unique_ptr<Entry> entry(m_service->getEntry());
      if (!entry) return;
      SetName(CemWideFromJava(entry->getName()));
      m_main = entry->isMainView();
    } catch (const CTalvoError& e) {
      SetServiceError(e);
    }
  }
  Service* ServiceObject() const { return m_service.get(); }
  bool m_main = false;

 protected:
  CemNode ResultKind() override { return Kind(); }
  std::unique_ptr<Service> m_service;
};

using CPlaceholderView = CPlaceholderInstance<CDatabaseView, CDatabaseViewEntry>;
using CPlaceholderSkarvel = CPlaceholderInstance<CDatabaseSkarvel, CDatabaseSkarvelEntry>;

template <class Node, class Service>
HRESULT newInstance(CemNode kind, CItemDB* database, Service* service, IXNode** node) {
  if (node == nullptr) return E_POINTER;
  *node = nullptr;
  if (service == nullptr) return E_INVALIDARG;
  ComObject<Node>* made = nullptr;
  HRESULT hr = ComObject<Node>::New(nullptr, nullptr, &made, kind, database, service);
  *node = made;
  return hr;
}

}  // namespace

// S40f deletes these: the instance node classes replace them.
HRESULT CemNewViewNode(CItemDB* database, CDatabaseView* view, IXNode** node) {
  return newInstance<CPlaceholderView>(CemNode::Instance, database, view, node);
}
HRESULT CemNewSkarvelNode(CItemDB* database, CDatabaseSkarvel* section, IXNode** node) {
  return newInstance<CPlaceholderSkarvel>(CemNode::SkarvelInstance, database, section, node);
}
bool CemIsMainInstance(CItemTalvo* instance) {
  if (auto* view = dynamic_cast<CPlaceholderView*>(instance)) return view->m_main;
  if (auto* section = dynamic_cast<CPlaceholderSkarvel*>(instance)) return section->m_main;
  return false;
}
CDatabaseView* CemInstanceView(CItemTalvo* instance) {
  auto* view = dynamic_cast<CPlaceholderView*>(instance);
  return view != nullptr ? view->ServiceObject() : nullptr;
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
// S40f deletes this: the drive configuration dialog is not built yet.
void CemDriveConfigurationDialog(CItemDB*, bool) {
  ShowMessageBox(u"The drive configuration dialog is not available.", u"Warning", MB_ICONEXCLAMATION);
}

// S40f deletes this: the manager makes no ODBC data sources yet.
int RemoveDatabaseDataSources(CItemTalvo*) { return 0; }
