// Placeholders of layers that have not landed, each named by the issue that
// deletes it.
#include "explorer/kernel/xstring/xstring.h"
#include "manager/cem.h"
#include "manager/eventhandler.h"
#include "manager/talvoclient.h"
#include "platform/com/comimpl.h"

namespace {

// S40f deletes this: the root's database list is a plain named node with
// its menu until its node class lands.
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
  CPlaceholderItem(CemNode kind, const char16_t* name, CItemTalvo* parent, int32_t handle)
      : CItemTalvo(kind, name, CemNodeTypeOf(kind).menu, parent),
        CItemResultImpl<CMmcXNodeResultChild>(CemNodeTypeOf(kind).toolbar) {
    SetImages(CemNodeTypeOf(kind).image, CemNodeTypeOf(kind).openImage);
    SetHandle(handle);
  }

 protected:
  CemNode ResultKind() override { return Kind(); }
};

HRESULT newPlaceholder(CemNode kind, const char16_t* name, CItemTalvo* parent, int32_t handle, IXNode** node) {
  if (node == nullptr) return E_POINTER;
  ComObject<CPlaceholderItem>* made = nullptr;
  HRESULT hr = ComObject<CPlaceholderItem>::New(nullptr, nullptr, &made, kind, name, parent, handle);
  *node = made;
  return hr;
}

}  // namespace

HRESULT CemNewDatabasesNode(CItemTalvo* parent, int32_t handle, IXNode** node) {
  return newPlaceholder(CemNode::Databases, u"Databases", parent, handle, node);
}

// S40f deletes this: the manager makes no ODBC data sources yet.
int RemoveDatabaseDataSources(CItemTalvo*) { return 0; }

// S40f deletes this: the task library's wizard is not loaded yet.
void CemStartTaskLibrary(CItemTalvo*) {
  ShowMessageBox(u"The Import/Export Wizard is not available.", u"Warning", MB_ICONEXCLAMATION);
}
