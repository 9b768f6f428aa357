// Result parts of a node: the base (list or message view), the child list,
// the filled list and the auto list of the node's children.
#include <vector>

#include "explorer/snapin/mmcx/mmcxnode.h"

namespace {

// Events the console's enumeration does not name.
constexpr UINT kRestoreView = 0x801D, kListPad = 0x8020, kColumnsChanged = 0x8022;
// The view option that lets several rows of the list be selected at once.
constexpr LONG kMultiSelect = 2;

// Gives an empty pointer for a null view, a failed GetConsole or a console without IResultData, so
// callers have one thing to test.
ComPtr<IResultData> resultDataOf(IXComponentResult* view) {
  ComPtr<IConsole2> console;
  ComPtr<IResultData> results;
  if (view != nullptr && SUCCEEDED(view->GetConsole(console.out())) && console)
    console->QueryInterface(IID_IResultData, results.outVoid());
  return results;
}

// Every result item's lParam, by index from 0 until none is left.
std::vector<LPARAM> resultParams(IResultData* results) {
  // The values are copied out, so a caller can delete rows afterwards without upsetting the walk
  // by index.
  std::vector<LPARAM> params;
  for (int i = 0;; ++i) {
    RESULTDATAITEM item{};
    item.mask = RDI_PARAM | RDI_INDEX;
    item.nIndex = i;
    if (results->GetItem(&item) != S_OK) break;
    params.push_back(item.lParam);
  }
  return params;
}

// Adds one row for a child. The row's lParam is a raw IXNode pointer that owns one reference, so
// code that removes rows has to release it, as the auto list's OnShow and OnResultItemsChanged do.
HRESULT insertChild(IResultData* results, IXNode* child) {
  RESULTDATAITEM item{};
  item.mask = RDI_STR | RDI_PARAM;
  // No text is stored in the row: the console asks for it when it draws, and GetDisplayInfo
  // answers.
  item.str = MMC_CALLBACK;
  item.lParam = reinterpret_cast<LPARAM>(child);
  child->AddRef();  // the item's
  HRESULT hr = results->InsertItem(&item);
  if (FAILED(hr)) child->Release();
  return hr;
}

}  // namespace

// ---------------------------------------------------------------- base

HRESULT CMmcXNodeResultImpl::GetResultViewType(IXComponentResult*, LPOLESTR* viewType, LONG* options) {
  if (viewType == nullptr || options == nullptr) return E_POINTER;
  *viewType = nullptr;
  *options = 0;
  // A null view type stands for the console's ordinary list.
  if (UsesListView()) return S_OK;
  std::string id = MmcXGuidToString(CLSID_MessageView);
  HRESULT hr = AnsiToCoTaskW(id.c_str(), viewType);
  if (FAILED(hr)) return hr;
  // OnShow reads this flag here and in the derived lists, so the console has to ask for the view
  // type before it shows the node.
  m_messageView = true;
  return S_OK;
}

// With insert set, it prepares a fresh item with image, node pointer and callback text; otherwise
// it fills the fields the mask names. E_NOTIMPL at the end says that no text was supplied, while
// image and lParam may well have been filled.
HRESULT CMmcXNodeResultImpl::GetDisplayInfo(IXComponentResult*, RESULTDATAITEM* item, BOOL insert) {
  if (item == nullptr) return E_POINTER;
  if (insert) {
    *item = RESULTDATAITEM{};
    item->mask = RDI_STR | RDI_IMAGE | RDI_PARAM;
    item->str = MMC_CALLBACK;
  }
  if (item->mask & RDI_IMAGE) {
    // Image 0 stays when there is no node or when its FillScopeItem fails; otherwise the row shows
    // the node's picture from the scope tree.
    item->nImage = 0;
    if (m_node) {
      SCOPEDATAITEM scope{};
      scope.mask = SDI_IMAGE;
      if (SUCCEEDED(m_node->FillScopeItem(&scope, FALSE))) item->nImage = scope.nImage;
    }
  }
  // The pointer is handed out without a reference of its own, unlike the one insertChild stores.
  if (item->mask & RDI_PARAM) item->lParam = reinterpret_cast<LPARAM>(m_node.get());
  if (insert || !(item->mask & RDI_STR)) return E_NOTIMPL;
  ComPtr<IXString> text;
  if (!m_node || FAILED(m_node->GetDisplayText(text.out(), item->nCol)) || !text)
    text = ComPtr<IXString>(NewXStringStatic(u"(deleted)"), false);
  LPOLESTR wide = nullptr;
  text->GetOleString(&wide);
  // Keeps the string object alive after this call returns, since item->str goes out without a copy
  // made here. The next request for a text replaces it.
  m_text = text;
  item->str = wide;
  return S_OK;
}

// This handler and the four after it pass the call to the node, and answer E_NOTIMPL when none is
// attached.
HRESULT CMmcXNodeResultImpl::OnButtonClick(IXComponentResult*, MMC_CONSOLE_VERB verb) {
  return m_node ? m_node->OnButtonClick(verb) : E_NOTIMPL;
}

HRESULT CMmcXNodeResultImpl::OnDelete(IXComponentResult*) { return m_node ? m_node->OnDelete() : E_NOTIMPL; }

HRESULT CMmcXNodeResultImpl::OnRename(IXComponentResult*, LPOLESTR name) {
  return m_node ? m_node->OnRename(name) : E_NOTIMPL;
}

HRESULT CMmcXNodeResultImpl::OnCommand(IXComponentResult*, LONG command) {
  return m_node ? m_node->OnCommand(command) : E_NOTIMPL;
}

HRESULT CMmcXNodeResultImpl::GetCommandState(IXComponentResult*, LONG command, UINT* state, BOOL multi1,
                                             BOOL multi2) {
  return m_node ? m_node->GetCommandState(command, state, multi1, multi2) : E_NOTIMPL;
}

// Sets the console's verbs for the selected node. A deselection changes none of them and returns
// S_FALSE.
HRESULT CMmcXNodeResultImpl::OnSelect(IXComponentResult* view, BOOL, BOOL select) {
  if (!select) return S_FALSE;
  if (!m_node) return S_OK;
  ComPtr<IConsoleVerb> verbs;
  if (view == nullptr || FAILED(view->GetConsoleVerb(verbs.out())) || !verbs) return S_OK;
  // The loop relies on the console numbering its verbs without gaps from open to cut.
  for (UINT v = MMC_VERB_OPEN; v <= MMC_VERB_CUT; ++v) {
    // The result of GetCommandState is not looked at: a verb the node does not answer for keeps
    // this value and stays hidden.
    UINT state = HIDDEN;
    GetCommandState(view, static_cast<LONG>(v), &state, FALSE, FALSE);
    verbs->SetVerbState(static_cast<MMC_CONSOLE_VERB>(v), static_cast<MMC_BUTTON_STATE>(state), TRUE);
  }
  MMC_CONSOLE_VERB verb = MMC_VERB_NONE;
  if (SUCCEEDED(m_node->GetDefaultVerb(&verb))) verbs->SetDefaultVerb(verb);
  return S_OK;
}

HRESULT CMmcXNodeResultImpl::OnShow(IXComponentResult* view, BOOL show) {
  // A list view is not filled here; the derived classes do that in their own OnShow and come here
  // for a message view.
  if (!m_messageView) return E_NOTIMPL;
  if (!show) return S_OK;
  ComPtr<IUnknown> control;
  ComPtr<IMessageView> message;
  if (view == nullptr || FAILED(view->GetResultView(control.out())) || !control ||
      FAILED(control->QueryInterface(IID_IMessageView, message.outVoid())))
    return E_UNEXPECTED;
  IconIdentifier icon = Icon_None;
  // Both texts become this method's to free. They start as null and are freed after a failure too,
  // which is fine because CoTaskMemFree ignores null.
  LPOLESTR title = nullptr, body = nullptr;
  HRESULT hr = GetMessageViewText(&icon, &title, &body);
  if (SUCCEEDED(hr)) {
    message->SetIcon(icon);
    message->SetTitleText(title != nullptr ? title : u"");
    message->SetBodyText(body != nullptr ? body : u"");
  }
  CoTaskMemFree(title);
  CoTaskMemFree(body);
  return hr;
}

// The change is told to a node that may not be the one meant, so data is compared with the node's
// own scope handle. On a match that item is selected again; otherwise nothing happens.
HRESULT CMmcXNodeResultImpl::OnViewChange(IXComponentResult* view, LPARAM data) {
  if (!m_node) return S_OK;
  HSCOPEITEM own = 0;
  m_node->GetScopeItem(&own);
  if (static_cast<HSCOPEITEM>(data) != own) return S_OK;
  ComPtr<IConsole2> console;
  if (view == nullptr || FAILED(view->GetConsole(console.out())) || !console) return E_UNEXPECTED;
  return console->SelectScopeItem(own);
}

// Turns an event into a typed handler call. What arg and param carry depends on the event: the new
// name and the clicked verb come in param, the show and activate flags in arg.
HRESULT CMmcXNodeResultImpl::OnNotify(IXComponentResult* view, UINT event, LPARAM arg, LPARAM param) {
  switch (event) {
    case MMCN_ACTIVATE: return OnActivate(view, static_cast<BOOL>(arg));
    case MMCN_ADD_IMAGES: return OnAddImages(reinterpret_cast<IImageList*>(arg));
    case MMCN_BTN_CLICK: return OnButtonClick(view, static_cast<MMC_CONSOLE_VERB>(param));
    case MMCN_COLUMN_CLICK: return OnColumnClick(view, static_cast<int>(arg), static_cast<DWORD>(param));
    case MMCN_DBLCLICK: return OnDoubleClick(view);
    case MMCN_DELETE: return OnDelete(view);
    case MMCN_DESELECT_ALL: return OnDeselectAll(view);
    case MMCN_MINIMIZED: return OnMinimized(view, arg);
    case MMCN_PASTE: return OnPaste(view, arg);
    case MMCN_QUERY_PASTE: return OnPasteQuery(view, arg);
    case MMCN_REFRESH: return OnRefresh(view);
    case MMCN_RENAME: return OnRename(view, reinterpret_cast<LPOLESTR>(param));
    // The low word tells whether the item is in the scope tree, the high word whether it is being
    // selected: 65537 (0x10001) gives TRUE and TRUE, 65536 gives FALSE and TRUE.
    case MMCN_SELECT: return OnSelect(view, static_cast<BOOL>(arg & 0xFFFF), static_cast<BOOL>((arg >> 16) & 0xFFFF));
    case MMCN_SHOW: return OnShow(view, static_cast<BOOL>(arg));
    case MMCN_CONTEXTHELP: return OnContextHelp(view);
    case MMCN_INITOCX: return OnInitOCX(reinterpret_cast<IUnknown*>(param));
    case kRestoreView: return OnRestoreView(view, arg);
    case MMCN_PRINT: return OnPrint(view);
    case kListPad: return OnListPad(view, arg);
    case kColumnsChanged: return OnColumnsChanged(view, param);
    default: return OnOtherNotify(view, event, arg, param);
  }
}

// A pointer already set is kept, so a second Attach changes nothing until Detach has cleared both.
HRESULT CMmcXNodeResultImpl::Attach(IXComponent* component, IXNode* node) {
  if (!m_component) m_component = ComPtr<IXComponent>(component);
  if (!m_node) m_node = ComPtr<IXNode>(node);
  return S_OK;
}

HRESULT CMmcXNodeResultImpl::Detach() {
  // The last reference may be the one to this object: drop it last.
  ComPtr<IXNode> node = std::move(m_node);
  // The last member touched: the local node is released at the closing brace, and this object may
  // be gone after that.
  m_component = ComPtr<IXComponent>();
  return S_OK;
}

// The caller gets a reference of its own to release. A detached result part gives null and
// E_UNEXPECTED.
HRESULT CMmcXNodeResultImpl::GetNode(IXNode** node) {
  if (node == nullptr) return E_POINTER;
  *node = m_node.get();
  if (*node == nullptr) return E_UNEXPECTED;
  (*node)->AddRef();
  return S_OK;
}

// ---------------------------------------------------------------- child list

HRESULT CMmcXNodeResultChild::GetResultViewType(IXComponentResult* view, LPOLESTR* viewType, LONG* options) {
  HRESULT hr = CMmcXNodeResultImpl::GetResultViewType(view, viewType, options);
  // Several rows can be selected in a list; for a message view the options stay at the 0 the base
  // wrote.
  if (SUCCEEDED(hr) && UsesListView()) *options = kMultiSelect;
  return hr;
}

HRESULT CMmcXNodeResultChild::OnAddImages(IImageList* images) {
  return m_component ? m_component->AddImages(images) : E_UNEXPECTED;
}

HRESULT CMmcXNodeResultChild::OnShow(IXComponentResult* view, BOOL show) {
  if (m_messageView) return CMmcXNodeResultImpl::OnShow(view, show);
  if (!show) return S_OK;
  ComPtr<IConsole2> console;
  ComPtr<IHeaderCtrl2> header;
  if (view == nullptr || FAILED(view->GetConsole(console.out())) || !console ||
      FAILED(console->QueryInterface(IID_IHeaderCtrl2, header.outVoid())))
    return E_UNEXPECTED;
  // Showing sets the columns and no rows; this class leaves the rows to others.
  return SetColumns(header.get());
}

// ---------------------------------------------------------------- filled lists

HRESULT CMmcXNodeResultList::OnAddImages(IImageList* images) {
  return m_component ? m_component->AddImages(images) : E_UNEXPECTED;
}

HRESULT CMmcXNodeResultList::OnShow(IXComponentResult* view, BOOL show) {
  if (m_messageView) return CMmcXNodeResultImpl::OnShow(view, show);
  if (!show) return S_OK;
  ComPtr<IConsole2> console;
  ComPtr<IHeaderCtrl2> header;
  if (view == nullptr || FAILED(view->GetConsole(console.out())) || !console) return E_UNEXPECTED;
  // The headers go in before the rows. A console without a header control is no error, and the
  // rows are still filled.
  if (SUCCEEDED(console->QueryInterface(IID_IHeaderCtrl2, header.outVoid()))) SetColumns(header.get());
  ComPtr<IResultData> results = resultDataOf(view);
  if (!results) return E_UNEXPECTED;
  // Clears what an earlier showing left, so showing the node twice does not double its rows.
  results->DeleteAllRsltItems();
  return FillResultItems(results.get());
}

HRESULT CMmcXNodeResultAutoList::SetColumns(IHeaderCtrl2* header) {
  return header->InsertColumn(0, u"?", LVCFMT_LEFT, 150);
}

HRESULT CMmcXNodeResultAutoList::FillResultItems(IResultData* results) {
  IXNode** children = nullptr;
  LONG count = 0;
  // A node without children, or no node at all, makes an empty list and not an error.
  if (!m_node || FAILED(m_node->GetChildren(&children, &count)) || children == nullptr) return S_OK;
  for (LONG i = 0; i < count; ++i)
    if (children[i] != nullptr) insertChild(results, children[i]);
  return S_OK;
}

HRESULT CMmcXNodeResultAutoList::OnShow(IXComponentResult* view, BOOL show) {
  // Hiding gives back the reference insertChild took for each row, read from the rows themselves.
  // A message view has no such rows.
  if (!show && !m_messageView) {
    if (ComPtr<IResultData> results = resultDataOf(view)) {
      for (LPARAM p : resultParams(results.get()))
        if (p != 0) reinterpret_cast<IXNode*>(p)->Release();
    }
  }
  return CMmcXNodeResultList::OnShow(view, show);
}

// Brings the rows in line with the children without a rebuild. With rows A and B and children B
// and C, the row of A is deleted and A released, B is left alone and C is inserted.
HRESULT CMmcXNodeResultAutoList::OnResultItemsChanged(IXComponentResult* view, LPARAM) {
  ComPtr<IResultData> results = resultDataOf(view);
  if (!results || !m_node) return S_OK;
  IXNode** children = nullptr;
  LONG count = 0;
  // Without a child array the count is 0, so the loop below finds every row stale and the list is
  // emptied.
  if (FAILED(m_node->GetChildren(&children, &count)) || children == nullptr) count = 0;
  std::vector<bool> present(static_cast<size_t>(count), false);
  std::vector<LPARAM> stale;
  for (LPARAM p : resultParams(results.get())) {
    bool found = false;
    for (LONG i = 0; i < count && !found; ++i) {
      // Rows and children are matched by pointer, so a new node with the same text as an old one
      // counts as a different child.
      if (reinterpret_cast<LPARAM>(children[i]) == p) {
        present[static_cast<size_t>(i)] = true;
        found = true;
      }
    }
    if (!found) stale.push_back(p);
  }
  for (LPARAM p : stale) {
    HRESULTITEM item = 0;
    // The row is looked up by its lParam, because indexes noted during the walk would shift with
    // each deletion.
    if (SUCCEEDED(results->FindItemByLParam(p, &item))) results->DeleteItem(item, 0);
    // Comes after the deletion, so the row does not point to a node that this release may have
    // destroyed.
    if (p != 0) reinterpret_cast<IXNode*>(p)->Release();
  }
  for (LONG i = 0; i < count; ++i)
    if (!present[static_cast<size_t>(i)] && children[i] != nullptr) insertChild(results.get(), children[i]);
  return S_OK;
}
