// Scope parts of a node: plain, container (sorted children with marks) and
// expandable (children shown in the console's scope pane).
#include <strings.h>

#include <algorithm>

#include "explorer/snapin/mmcx/mmcxnode.h"

// The caller passes a valid out pointer and owns the copy it receives. The string from
// GetOleString is only read here, not freed.
HRESULT MmcXDupText(IXString* text, LPOLESTR* out) {
  *out = nullptr;
  LPOLESTR wide = nullptr;
  if (text == nullptr || FAILED(text->GetOleString(&wide)) || wide == nullptr) return E_FAIL;
  return CoTaskDupW(wide, out);
}

// ---------------------------------------------------------------- plain

CMmcXNodeImpl::~CMmcXNodeImpl() = default;

// The result of GetConsoleNameSpace is not passed on; callers test the returned pointer, which
// covers both a detached node and a component that yields nothing.
ComPtr<IConsoleNameSpace2> CMmcXNodeImpl::NameSpace() {
  ComPtr<IConsoleNameSpace2> space;
  if (m_component) m_component->GetConsoleNameSpace(space.out());
  return space;
}

ComPtr<IConsole2> CMmcXNodeImpl::Console() {
  ComPtr<IConsole2> console;
  if (m_component) m_component->GetConsole(console.out());
  return console;
}

// The pointer from NodeTypeGuid is handed on without a copy, so the GUID behind it has to outlive
// this call.
HRESULT CMmcXNodeImpl::GetNodeType(const GUID** type) {
  if (type == nullptr) return E_POINTER;
  *type = NodeTypeGuid();
  return S_OK;
}

HRESULT CMmcXNodeImpl::GetSnapinClassId(const CLSID** clsid) {
  if (clsid == nullptr) return E_POINTER;
  *clsid = nullptr;
  if (!m_component) return E_UNEXPECTED;
  return m_component->GetSnapinClassId(clsid);
}

HRESULT CMmcXNodeImpl::GetComponent(IXComponent** component) {
  if (component == nullptr) return E_POINTER;
  *component = m_component.get();
  if (*component == nullptr) return E_UNEXPECTED;
  (*component)->AddRef();
  return S_OK;
}

// With insert set, the method chooses the mask itself and leaves the text to a later callback.
// Without it, the caller's mask says which fields to fill and the other fields stay as they were.
HRESULT CMmcXNodeImpl::FillScopeItem(SCOPEDATAITEM* item, BOOL insert) {
  if (item == nullptr) return E_POINTER;
  if (insert) {
    *item = SCOPEDATAITEM{};
    item->mask = SDI_STR | SDI_PARAM;
  }
  if (item->mask & SDI_STR) {
    if (insert) {
      item->displayname = MMC_CALLBACK;
    } else {
      ComPtr<IXString> text;
      LPOLESTR wide = nullptr;
      // Each successful call replaces m_text and drops the reference to the former string, so a
      // displayname from an earlier call must not be relied on after the next one.
      if (SUCCEEDED(GetDisplayText(text.out(), 0)) && text && SUCCEEDED(text->GetOleString(&wide))) {
        m_text = text;  // the console keeps the pointer
        item->displayname = wide;
      } else {
        item->displayname = nullptr;
      }
    }
  }
  if (item->mask & SDI_PARAM) item->lParam = reinterpret_cast<LPARAM>(Node());
  if (item->mask & SDI_CHILDREN) {
    IXNode** children = nullptr;
    LONG count = 0;
    // A plain node's GetChildren answers E_NOTIMPL, which gives 0 here; a container with three
    // children gives 1, since this is a flag and not a count.
    item->cChildren = SUCCEEDED(GetChildren(&children, &count)) && children != nullptr && count > 0 ? 1 : 0;
  }
  // UpdateScopeItem depends on this: SetItem finds the item to change by its ID.
  if (insert) item->ID = m_item;
  return S_OK;
}

HRESULT CMmcXNodeImpl::GetScopeItem(HSCOPEITEM* item) {
  if (item == nullptr) return E_POINTER;
  *item = m_item;
  return S_OK;
}

HRESULT CMmcXNodeImpl::SetScopeItem(HSCOPEITEM item) {
  m_item = item;
  return S_OK;
}

HRESULT CMmcXNodeImpl::GetResultNode(IXComponentResult*, IXNodeResult** result) {
  if (result == nullptr) return E_POINTER;
  // The scope part and the result part belong to one object, so the query on the node reaches its
  // own result part and gives the caller a reference.
  return Node()->QueryInterface(IID_IXNodeResult, reinterpret_cast<void**>(result));
}

// Missing text leaves the result at 0, the same as equal texts, and still returns S_OK.
// InsertPosition uses just the sign: "alpha" against "Beta" is negative whatever the case of the
// letters.
HRESULT CMmcXNodeImpl::CompareTo(IXNode* other, int column, int* result) {
  if (result == nullptr) return E_POINTER;
  *result = 0;
  if (other == nullptr) return S_OK;
  ComPtr<IXString> mine, theirs;
  char *a = nullptr, *b = nullptr;
  if (FAILED(GetDisplayText(mine.out(), column)) || !mine || FAILED(mine->GetAsciiString(&a)) || a == nullptr)
    return S_OK;
  if (FAILED(other->GetDisplayText(theirs.out(), column)) || !theirs || FAILED(theirs->GetAsciiString(&b)) ||
      b == nullptr)
    return S_OK;
  *result = strcasecmp(a, b);
  return S_OK;
}

HRESULT CMmcXNodeImpl::GetParent(IXNode** parent) {
  if (parent == nullptr) return E_POINTER;
  *parent = nullptr;
  ComPtr<IConsoleNameSpace2> space = NameSpace();
  if (!space) return E_UNEXPECTED;
  HSCOPEITEM item = 0;
  MMC_COOKIE cookie = 0;
  // The console is asked for the parent; its cookie is the parent's IXNode pointer, which is why
  // the lParam of a scope item must be the node.
  if (FAILED(space->GetParentItem(m_item, &item, &cookie))) return E_UNEXPECTED;
  if (cookie != 0) {
    *parent = reinterpret_cast<IXNode*>(cookie);
    (*parent)->AddRef();
    return S_OK;
  }
  // m_component is set at this point, because NameSpace returned a pointer. The root node stands
  // in for a parent item without a cookie.
  return m_component->GetRootNode(parent);
}

HRESULT CMmcXNodeImpl::UpdateScopeItem() {
  ComPtr<IConsoleNameSpace2> space = NameSpace();
  if (!space) return E_FAIL;
  SCOPEDATAITEM item;
  // With TRUE the whole structure is reset first, so it needs no initialiser here.
  FillScopeItem(&item, TRUE);
  return space->SetItem(&item);
}

HRESULT CMmcXNodeImpl::UpdateViews() {
  ComPtr<IConsole2> console = Console();
  if (!console) return E_UNEXPECTED;
  return console->UpdateAllViews(nullptr, static_cast<LPARAM>(m_item), 1000);
}

HRESULT CMmcXNodeImpl::UpdateResultLists() {
  ComPtr<IConsole2> console = Console();
  if (!console) return E_UNEXPECTED;
  return console->UpdateAllViews(nullptr, static_cast<LPARAM>(m_item), 1002);
}

// The results of the first two calls are ignored on purpose of the flow: a plain node answers
// E_NOTIMPL to both and still gets its item and views updated.
HRESULT CMmcXNodeImpl::Refresh() {
  if (NameSpace()) {
    RemoveAllChildren();
    OnExpand(TRUE);
  }
  HRESULT hr = UpdateScopeItem();
  if (SUCCEEDED(hr)) hr = UpdateViews();
  return hr;
}

HRESULT CMmcXNodeImpl::GetDefaultVerb(MMC_CONSOLE_VERB* verb) {
  if (verb == nullptr) return E_POINTER;
  *verb = MMC_VERB_NONE;
  return S_OK;
}

HRESULT CMmcXNodeImpl::OnNotify(UINT event, LPARAM arg, LPARAM param) {
  switch (event) {
    case MMCN_BTN_CLICK:
      return OnButtonClick(static_cast<MMC_CONSOLE_VERB>(param));
    case MMCN_DELETE:
      return OnDelete();
    case MMCN_EXPAND:
      // The scope item and the flags are stored before OnExpand, because children added there are
      // attached and inserted under m_item. With m_expanded already true, EnsureExpanded returns
      // at once instead of asking the console to expand the item again.
      m_item = static_cast<HSCOPEITEM>(param);
      m_expanded = true;
      m_everExpanded = true;
      return OnExpand(static_cast<BOOL>(arg));
    case MMCN_REMOVE_CHILDREN:
      return OnRemoveChildren();
    case MMCN_RENAME:
      return OnRename(reinterpret_cast<LPOLESTR>(param));
    case MMCN_PRELOAD:
      m_item = static_cast<HSCOPEITEM>(arg);
      return OnPreload();
    default:
      return OnOtherNotify(event, arg, param);
  }
}

HRESULT CMmcXNodeImpl::IsPrimary() { return m_component ? m_component->IsPrimary() : E_UNEXPECTED; }

HRESULT CMmcXNodeImpl::Attach(IXComponent* component, HSCOPEITEM parent) {
  m_component = ComPtr<IXComponent>(component);
  m_parentItem = parent;
  ComPtr<IXNodeResult> result;
  if (SUCCEEDED(Node()->QueryInterface(IID_IXNodeResult, result.outVoid()))) result->Attach(component, Node());
  return S_OK;
}

HRESULT CMmcXNodeImpl::Detach() {
  // Runs first, while m_component is still set, so that an override can still reach the console.
  OnDetach();
  ComPtr<IXNodeResult> result;
  // The local reference keeps the object alive while the result part gives up its own, so clearing
  // m_component below still works on a live object even if that was the last other reference.
  if (SUCCEEDED(Node()->QueryInterface(IID_IXNodeResult, result.outVoid()))) result->Detach();
  m_component = ComPtr<IXComponent>();
  return S_OK;
}

// A container parent detaches and releases this node on the way, so a caller that goes on using
// the node needs its own reference.
HRESULT CMmcXNodeImpl::RemoveFromParent() {
  ComPtr<IXNode> parent;
  HRESULT hr = GetParent(parent.out());
  if (FAILED(hr)) return hr;
  return parent->RemoveChild(Node());
}

// ---------------------------------------------------------------- container

CMmcXNodeContainer::~CMmcXNodeContainer() {
  // After Detach the count is 0 and there is nothing to do. Children still held here are released
  // without a Detach.
  for (LONG i = 0; i < m_count; ++i) ComRelease(m_children[i]);
  delete[] m_children;
  delete[] m_marks;
}

// Grows both arrays together, since m_marks[i] belongs to m_children[i]. The old arrays are kept
// until both allocations have succeeded, so E_OUTOFMEMORY leaves the container unchanged.
HRESULT CMmcXNodeContainer::Reserve(LONG count) {
  if (count <= m_capacity) return S_OK;
  // The first child gives max(5, 1) = 5 slots; the sixth asks for 6 and gets 11, the twelfth gets
  // 17.
  LONG capacity = m_capacity == 0 ? std::max<LONG>(5, count) : count + 5;
  auto* children = new (std::nothrow) IXNode*[capacity];
  auto* marks = new (std::nothrow) BYTE[capacity];
  if (children == nullptr || marks == nullptr) {
    delete[] children;
    delete[] marks;
    return E_OUTOFMEMORY;
  }
  std::copy(m_children, m_children + m_count, children);
  std::copy(m_marks, m_marks + m_count, marks);
  delete[] m_children;
  delete[] m_marks;
  m_children = children;
  m_marks = marks;
  m_capacity = capacity;
  return S_OK;
}

// Binary search over the sorted children. Inserting E into B, D, F: D at 1 is smaller, so low
// becomes 1; D is met again with a gap of 1, so low becomes 2; F is greater and low equals high,
// so the result is 1 and E goes after D.
LONG CMmcXNodeContainer::InsertPosition(IXNode* child) {
  if (m_count == 0) return -1;
  if (KeepInsertionOrder()) return m_count - 1;
  LONG low = 0, high = m_count - 1;
  for (;;) {
    LONG mid = low + (high - low) / 2;
    int c = 0;
    child->CompareTo(m_children[mid], 0, &c);
    if (c < 0) {
      if (low == high) return mid - 1;
      high = mid;
    } else if (c == 0 || low == high) {
      // An equal text ends the search at once, so a duplicate goes right after whichever equal
      // entry was met first.
      return mid;
    } else if ((high - low) / 2 > 0) {
      low = mid;
    } else {
      // With a gap of 1, mid equals low, and setting low to mid would repeat the same step
      // forever.
      low = high;
    }
  }
}

HRESULT CMmcXNodeContainer::AddChild(IXNode* child) {
  if (child == nullptr) return E_POINTER;
  if (!m_component) return E_FAIL;
  // Room is made before the child is touched, so a failed allocation needs no undoing.
  HRESULT hr = Reserve(m_count + 1);
  if (FAILED(hr)) return hr;
  child->AddRef();
  child->Attach(m_component.get(), m_item);
  LONG after = InsertPosition(child);
  // The console comes before the arrays are shifted: `after` still indexes the existing siblings,
  // and a failure needs just the child's Detach and Release.
  hr = InsertInConsole(child, after);
  if (FAILED(hr)) {
    child->Detach();
    child->Release();
    return hr;
  }
  // The tail moves one slot right, copied from the end because the ranges overlap. With three
  // children and after = 0, slots 1 and 2 move to 2 and 3 and the new child takes slot 1.
  std::copy_backward(m_children + after + 1, m_children + m_count, m_children + m_count + 1);
  std::copy_backward(m_marks + after + 1, m_marks + m_count, m_marks + m_count + 1);
  m_children[after + 1] = child;
  // A new child counts as marked, so a following RemoveUnmarked keeps it.
  m_marks[after + 1] = 1;
  ++m_count;
  return S_OK;
}

LONG CMmcXNodeContainer::IndexOf(IXNode* child) const {
  for (LONG i = 0; i < m_count; ++i)
    if (m_children[i] == child) return i;
  return -1;
}

HRESULT CMmcXNodeContainer::RemoveAt(LONG index) {
  if (index < 0 || index >= m_count) return S_FALSE;
  IXNode* child = m_children[index];
  if (child != nullptr) {
    // The console item goes while the child is still attached. Its result is ignored, so the child
    // leaves the arrays in either case.
    RemoveFromConsole(child);
    child->Detach();
    child->Release();
  }
  std::copy(m_children + index + 1, m_children + m_count, m_children + index);
  std::copy(m_marks + index + 1, m_marks + m_count, m_marks + index);
  --m_count;
  // Keeps NextUnmarked on the same child after the shift: with the cursor at 3, removing index 1
  // moves it to 2. Removing the child at the cursor itself needs no change, as its successor
  // slides into that slot.
  if (m_cursor > index) --m_cursor;
  return S_OK;
}

HRESULT CMmcXNodeContainer::RemoveChild(IXNode* child) {
  LONG i = IndexOf(child);
  return i < 0 ? S_FALSE : RemoveAt(i);
}

HRESULT CMmcXNodeContainer::RemoveAllChildren() {
  // Going from the end, a removal does not shift the children still to be visited.
  for (LONG i = m_count - 1; i >= 0; --i) RemoveAt(i);
  m_expanded = false;
  m_everExpanded = false;
  return S_OK;
}

HRESULT CMmcXNodeContainer::GetChildren(IXNode*** children, LONG* count) {
  if (children == nullptr || count == nullptr) return E_POINTER;
  *children = m_children;
  *count = m_count;
  return S_OK;
}

// Unlike RemoveAllChildren, this leaves the console's items and the expanded flags alone. Each
// child clears its own subtree before it is detached.
HRESULT CMmcXNodeContainer::OnRemoveChildren() {
  for (LONG i = 0; i < m_count; ++i) {
    IXNode* child = m_children[i];
    if (child == nullptr) continue;
    try {
      child->OnRemoveChildren();
      child->Detach();
    } catch (...) {
      // The child's slot goes; the others are still cleared.
    }
    // The slot is emptied before the release, so the array does not hold a pointer to a child that
    // may be gone.
    m_children[i] = nullptr;
    child->Release();
  }
  delete[] m_children;
  delete[] m_marks;
  m_children = nullptr;
  m_marks = nullptr;
  // With null arrays and zero counts a second call does nothing, as when Detach follows
  // MMCN_REMOVE_CHILDREN.
  m_count = m_capacity = m_cursor = 0;
  return S_OK;
}

HRESULT CMmcXNodeContainer::Detach() {
  // The children go first, while this node still has its component.
  OnRemoveChildren();
  return CMmcXNodeImpl::Detach();
}

// Serves to bring children in step with a source: clear the marks, mark each child still present,
// add those not found, then call RemoveUnmarked. With A, B and C, marking A and C leaves B to be
// removed.
HRESULT CMmcXNodeContainer::Mark(IXFilter* filter, IXNode** found) {
  if (found != nullptr) *found = nullptr;
  if (filter == nullptr) {
    std::fill(m_marks, m_marks + m_count, BYTE{0});
    return S_OK;
  }
  for (LONG i = 0; i < m_count; ++i) {
    if (m_children[i] != nullptr && filter->Match(m_children[i]) == S_OK) {
      m_marks[i] = 1;
      if (found != nullptr) {
        *found = m_children[i];
        (*found)->AddRef();
      }
      return S_OK;
    }
  }
  return S_FALSE;
}

HRESULT CMmcXNodeContainer::RemoveUnmarked() {
  for (LONG i = m_count - 1; i >= 0; --i)
    if (m_marks[i] == 0) RemoveAt(i);
  return S_OK;
}

HRESULT CMmcXNodeContainer::NextUnmarked(IXNode** child) {
  if (child == nullptr) {
    m_cursor = 0;
    return S_OK;
  }
  *child = nullptr;
  // The cursor is kept between calls and steps past the child it returns. At the end it stays
  // there, so a new pass needs the call with null first.
  for (; m_cursor < m_count; ++m_cursor) {
    if (m_marks[m_cursor] == 0 && m_children[m_cursor] != nullptr) {
      *child = m_children[m_cursor++];
      (*child)->AddRef();
      return S_OK;
    }
  }
  return S_FALSE;
}

// ---------------------------------------------------------------- expandable

HRESULT CMmcXNodeExpandable::EnsureExpanded() {
  if (m_expanded) return S_OK;
  ComPtr<IConsoleNameSpace2> space = NameSpace();
  if (!space) return E_UNEXPECTED;
  HRESULT hr = space->Expand(m_item);
  // Set on success alone, so a failed Expand is tried again on the next call.
  if (SUCCEEDED(hr)) m_expanded = true;
  return hr;
}

HRESULT CMmcXNodeExpandable::InsertInConsole(IXNode* child, LONG after) {
  ComPtr<IConsoleNameSpace2> space = NameSpace();
  if (!space) return E_UNEXPECTED;
  EnsureExpanded();
  SCOPEDATAITEM item{};
  // This mask asks the child for its images and children flag; FillScopeItem with FALSE respects
  // it and does not clear the item.
  item.mask = SDI_IMAGE | SDI_OPENIMAGE | SDI_CHILDREN;
  child->FillScopeItem(&item, FALSE);
  // Set after FillScopeItem so that these values win over anything the child's override wrote
  // there.
  item.lParam = reinterpret_cast<LPARAM>(child);
  item.displayname = MMC_CALLBACK;
  item.mask |= SDI_STR | SDI_PARAM | SDI_IMAGE;
  if (after < 0) {
    item.relativeID = m_item;
    item.mask |= SDI_FIRST;
  } else {
    // The new child is not in the array yet, so `after` names its future left neighbour: after = 1
    // places it behind the item of m_children[1].
    m_children[after]->GetScopeItem(&item.relativeID);
    item.mask |= SDI_PREVIOUS;
  }
  HRESULT hr = space->InsertItem(&item);
  // The console returns the new ID in the item. The child must keep it, as RemoveFromConsole,
  // RemoveByScopeItem and the insertion of a next sibling look it up.
  if (SUCCEEDED(hr)) child->SetScopeItem(item.ID);
  return hr;
}

HRESULT CMmcXNodeExpandable::RemoveFromConsole(IXNode* child) {
  ComPtr<IConsoleNameSpace2> space = NameSpace();
  if (!space) return E_UNEXPECTED;
  HSCOPEITEM item = 0;
  child->GetScopeItem(&item);
  // TRUE deletes the item itself along with everything below it.
  return space->DeleteItem(item, TRUE);
}

HRESULT CMmcXNodeExpandable::RemoveByScopeItem(HSCOPEITEM item) {
  for (LONG i = 0; i < m_count; ++i) {
    HSCOPEITEM own = 0;
    // Returns straight after the removal, so the shifted array is not walked any further.
    if (m_children[i] != nullptr && SUCCEEDED(m_children[i]->GetScopeItem(&own)) && own == item) return RemoveAt(i);
  }
  return S_FALSE;
}
