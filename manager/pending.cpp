// Placeholders of layers that have not landed, each named by the issue that
// deletes it.
#include "explorer/snapin/mmcx/mmcxnode.h"
#include "manager/cem.h"
#include "manager/cemcomponent.h"
#include "platform/com/comimpl.h"

// S40c deletes this: the root node is the service's client node
// (CTalvoClient). Until it lands the root is a plain named node with the
// root's menu and no children.
namespace {

class CPlaceholderRoot : public ComObjectRoot,
                         public CMmcXDataObjectImpl,
                         public CMmcXNodeMenuResource,
                         public CMmcXNodeImpl,
                         public CMmcXNodeResultImpl {
 public:
  static const ComInterfaceEntry* Interfaces() {
    static const ComInterfaceEntry rows[] = {ComEntry<CPlaceholderRoot, IDataObject>(IID_IDataObject),
                                             ComEntry<CPlaceholderRoot, IXExtendContextMenu>(IID_IXExtendContextMenu),
                                             ComEntry<CPlaceholderRoot, IXNode>(IID_IXNode),
                                             ComEntry<CPlaceholderRoot, IXNodeResult>(IID_IXNodeResult),
                                             {nullptr, nullptr}};
    return rows;
  }
  HRESULT GetDisplayText(IXString** text, int column) override {
    if (text == nullptr) return E_POINTER;
    *text = NewXStringStatic(column == 0 ? u"Enterprise Manager" : u"");
    return *text != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  const GUID* NodeTypeGuid() override { return &kType; }
  HRESULT GetMenu(CMenu* menu) override { return menu->LoadMenu(CemModule(), IDR_CEM_ROOT) ? S_OK : E_FAIL; }
  HRESULT FillScopeItem(SCOPEDATAITEM* item, BOOL insert) override {
    HRESULT hr = CMmcXNodeImpl::FillScopeItem(item, insert);
    item->mask |= SDI_IMAGE | SDI_OPENIMAGE;
    item->nImage = item->nOpenImage = CemNodeTypeOf(CemNode::TalvoClient).image;
    return hr;
  }

 private:
  static constexpr GUID kType = CemNodeTypeId(CemNode::TalvoClient);
};

}  // namespace

HRESULT CemNewRootNode(IXNode** node) {
  if (node == nullptr) return E_POINTER;
  ComObject<CPlaceholderRoot>* made = nullptr;
  HRESULT hr = ComObject<CPlaceholderRoot>::New(nullptr, nullptr, &made);
  *node = made;
  return hr;
}
