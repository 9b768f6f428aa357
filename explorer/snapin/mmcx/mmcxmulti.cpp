// The data object of a multiple selection, and a snap-in module's start.
#include <mutex>

#include "explorer/snapin/mmcx/mmcx.h"
#include "platform/afx/afxwin.h"
#include "platform/lang/lang.h"

namespace {

// Not a node: its formats are its own (WriteCustomFormat), also for GetDataHere.
class Multi : public ComObjectRoot, public CMmcXDataObjectImpl, public CMmcXNotImplNodeResult {
 public:
  // The function-local table is built on the first call and shared by every Multi; the row of two
  // nulls ends it.
  static const ComInterfaceEntry* Interfaces() {
    static const ComInterfaceEntry rows[] = {ComEntry<Multi, IDataObject>(IID_IDataObject),
                                             ComEntry<Multi, IXNodeResult>(IID_IXNodeResult), {nullptr, nullptr}};
    return rows;
  }
  std::vector<ComPtr<IXNodeResult>> items;  // reserved 5 at a time

  HRESULT GetDataHere(FORMATETC* format, STGMEDIUM* medium) override {
    if (format == nullptr || medium == nullptr || medium->tymed != TYMED_HGLOBAL) return E_INVALIDARG;
    ComPtr<IStream> s;
    // FALSE leaves the memory with the caller: releasing the stream at the end of this method does
    // not free medium->hGlobal.
    HRESULT hr = CreateStreamOnHGlobal(medium->hGlobal, FALSE, s.out());
    return SUCCEEDED(hr) ? WriteCustomFormat(s.get(), format->cfFormat) : hr;
  }
  // Answers two formats. The first is a plain 32-bit 1; the second is a 32-bit count followed by
  // one 16-byte GUID per item, so three items give 4 + 3 * 16 = 52 bytes.
  HRESULT WriteCustomFormat(IStream* s, CLIPFORMAT f) override {
    if (f == RegisterClipboardFormatA(CCF_MMC_MULTISELECT_DATAOBJECT)) {
      uint32_t one = 1;
      return s->Write(&one, 4, nullptr);
    }
    if (f != RegisterClipboardFormatA(CCF_OBJECT_TYPES_IN_MULTI_SELECT)) return E_NOTIMPL;
    uint32_t n = static_cast<uint32_t>(items.size());
    HRESULT hr = s->Write(&n, 4, nullptr);
    for (const ComPtr<IXNodeResult>& item : items) {
      // Declared inside the loop so that an item without a node type does not inherit the GUID of
      // the one before. It still gets its 16 bytes, which keeps the count and the list in step.
      GUID type{};  // zeros for an item that is no node
      ComPtr<IXNode> node;
      const GUID* t = nullptr;
      if (SUCCEEDED(item->GetNode(node.out())) && node && SUCCEEDED(node->GetNodeType(&t)) && t != nullptr) type = *t;
      // After a failed write the loop runs on without writing, and the first error is what the
      // caller gets.
      if (SUCCEEDED(hr)) hr = s->Write(&type, 16, nullptr);
    }
    return hr;
  }

  HRESULT OnNotify(IXComponentResult* view, UINT event, LPARAM, LPARAM) override {
    if (event == MMCN_DELETE) {
      for (ComPtr<IXNodeResult>& item : items) item->OnDelete(view);
      return S_OK;
    }
    if (event != MMCN_SELECT) return E_NOTIMPL;
    ComPtr<IConsoleVerb> verbs;
    if (view == nullptr || FAILED(view->GetConsoleVerb(verbs.out())) || !verbs) return E_FAIL;
    for (MMC_CONSOLE_VERB verb : {MMC_VERB_COPY, MMC_VERB_PASTE, MMC_VERB_DELETE, MMC_VERB_PRINT, MMC_VERB_CUT}) {
      // An empty selection starts as false, so no verb is offered for it.
      bool all = !items.empty();
      for (ComPtr<IXNodeResult>& item : items) {
        // The state starts at 0 for each item, so an item that leaves it untouched counts against
        // the verb. With two items, one ENABLED and one still 0, the verb is hidden.
        UINT state = 0;
        item->GetCommandState(view, static_cast<LONG>(verb), &state, TRUE, TRUE);
        all = all && state == ENABLED;
      }
      // Both states are set each time, so nothing remains from the previous selection.
      verbs->SetVerbState(verb, ENABLED, all);
      verbs->SetVerbState(verb, HIDDEN, !all);
    }
    return S_OK;
  }
  HRESULT Detach() override { return S_OK; }
};

// Held for the whole of MmcXModuleAttach; guards g_attached.
std::mutex g_attachLock;
bool g_attached = false;

}  // namespace

HRESULT MmcXNewMultiSelection(IXComponentResult* view, IResultData* results, IDataObject** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (results == nullptr) return E_INVALIDARG;
  ComObject<Multi>* multi = nullptr;
  HRESULT hr = ComObject<Multi>::New(nullptr, nullptr, &multi);
  if (FAILED(hr)) return hr;
  RESULTDATAITEM item{};
  // Index -1 starts the search before the first item. GetNextItem writes the found index back, so
  // the same structure carries the walk forward.
  item.nIndex = -1;
  item.nState = LVIS_SELECTED_ITEM;
  while (results->GetNextItem(&item) == S_OK) {
    ComPtr<IXNodeResult> r;
    // Items with no lParam or no result node are left out, so the object may hold fewer entries
    // than the list has selected.
    if (item.lParam != 0 && SUCCEEDED(MmcXQueryNodeInterface(view, reinterpret_cast<IUnknown*>(item.lParam), r.out())) &&
        r) {
      if (multi->items.size() == multi->items.capacity()) multi->items.reserve(multi->items.size() + 5);
      multi->items.push_back(r);
    }
  }
  *out = static_cast<IDataObject*>(multi);
  return S_OK;
}

HRESULT MmcXModuleAttach(const std::string& modulePath, bool registering, const char* noLanguage) {
  std::lock_guard<std::mutex> g(g_attachLock);
  // A later call does nothing once one has succeeded. The failure path below leaves the flag
  // false, so the next call tries again.
  if (g_attached) return S_OK;
  std::string error;
  HINSTANCE bundle = LangOpenForModule(modulePath, LangUserLanguage(), &error);
  // While registering, a missing language library is accepted: the null handle is passed on and
  // the module counts as attached.
  if (bundle == nullptr && !registering) {
    AfxShowMessageBox(nullptr, CString(noLanguage != nullptr ? noLanguage : ""), CString(""),
                      MB_ICONERROR | MB_TOPMOST);
    return E_FAIL;
  }
  MmcXSetResourceModule(bundle);
  g_attached = true;
  return S_OK;
}
