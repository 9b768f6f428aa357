// Placeholders of layers that have not landed, each named by the issue that
// deletes it.
#include "explorer/kernel/xstring/xstring.h"
#include "manager/cem.h"
#include "manager/eventhandler.h"
#include "manager/talvoclient.h"
#include "platform/com/comimpl.h"

namespace {

// S40f and S40i delete this: the root's children (the database list,
// security, the system log) are plain named nodes with their menus until
// their node classes land. A manager handed over is kept for the life of
// the node.
class CPlaceholderItem : public ComObjectRoot, public CItemTalvo, public CItemResultImpl<CMmcXNodeResultChild> {
 public:
  static const ComInterfaceEntry* Interfaces() {
    static const ComInterfaceEntry rows[] = {ComEntry<CPlaceholderItem, IDataObject>(IID_IDataObject),
                                             ComEntry<CPlaceholderItem, IXExtendContextMenu>(IID_IXExtendContextMenu),
                                             ComEntry<CPlaceholderItem, IXNode>(IID_IXNode),
                                             ComEntry<CPlaceholderItem, IXNodeResult>(IID_IXNodeResult),
                                             {nullptr, nullptr}};
    return rows;
  }
  CPlaceholderItem(CemNode kind, const char16_t* name, CItemTalvo* parent, int32_t handle, CAccountManager* accounts,
                   CLogManager* log)
      : CItemTalvo(kind, name, CemNodeTypeOf(kind).menu, parent),
        CItemResultImpl<CMmcXNodeResultChild>(CemNodeTypeOf(kind).toolbar),
        m_accounts(accounts),
        m_log(log) {
    SetImages(CemNodeTypeOf(kind).image, CemNodeTypeOf(kind).openImage);
    SetHandle(handle);
  }
  ~CPlaceholderItem() override {
    delete m_accounts;
    delete m_log;
  }

 protected:
  CemNode ResultKind() override { return Kind(); }

 private:
  CAccountManager* m_accounts;
  CLogManager* m_log;
};

HRESULT newPlaceholder(CemNode kind, const char16_t* name, CItemTalvo* parent, int32_t handle,
                       CAccountManager* accounts, CLogManager* log, IXNode** node) {
  if (node == nullptr) return E_POINTER;
  ComObject<CPlaceholderItem>* made = nullptr;
  HRESULT hr = ComObject<CPlaceholderItem>::New(nullptr, nullptr, &made, kind, name, parent, handle, accounts, log);
  *node = made;
  return hr;
}

}  // namespace

HRESULT CemNewDatabasesNode(CItemTalvo* parent, int32_t handle, IXNode** node) {
  return newPlaceholder(CemNode::Databases, u"Databases", parent, handle, nullptr, nullptr, node);
}
HRESULT CemNewSecurityNode(CItemTalvo* parent, CAccountManager* accounts, IXNode** node) {
  return newPlaceholder(CemNode::Security, u"Security", parent, -1, accounts, nullptr, node);
}

// S40f deletes this: the manager makes no ODBC data sources yet.
int RemoveDatabaseDataSources(CItemTalvo*) { return 0; }

// S40f deletes this: the task library's wizard is not loaded yet.
void CemStartTaskLibrary(CItemTalvo*) {
  ShowMessageBox(u"The Import/Export Wizard is not available.", u"Warning", MB_ICONEXCLAMATION);
}
