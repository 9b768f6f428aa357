// The tree view: items, their messages, layout, drawing, mouse and keys.
#include "platform/win/tree.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// Keeps a tree of owned nodes whose addresses serve as item handles, and answers window messages,
// keys and mouse input from it. Handles pass through Find, which checks them against the set of
// live nodes, before they are used. Rows are not stored: drawing, hit testing and scrolling walk
// the expanded nodes in display order and count them from the first top item, less m_top. User
// actions go through OnPress and OnKey, which ask the parent first; since the parent may delete
// items or end the window while it answers, both are checked again afterwards. Changes to items
// only invalidate, and the next Draw brings the scroll position up to date.
IMPLEMENT_DYNAMIC(CTreeCtrl, CWnd)

struct CTreeCtrl::Node {
  CString text;
  // children is the caller's claim that the item has children, whatever kids holds; HasChildren
  // honours either.
  int image = 0, selectedImage = 0, children = 0;
  LPARAM param = 0;
  // TVIS_* bits except TVIS_SELECTED, which is never stored: Fill and GetItem derive it from
  // m_caret, so two items cannot both claim it.
  UINT state = 0;
  // Null only in the root, which ends every upward walk.
  Node* parent = nullptr;
  // Owns the children, in display order. The vector may move its pointers when it grows, but the
  // nodes stay where they are, so handles made from their addresses remain good.
  std::vector<std::unique_ptr<Node>> kids;
};

namespace {
// kImage is the fixed width reserved for an icon when an image list is set. kButton is odd so that
// a button has a middle pixel, with 4 on each side, for its strokes.
constexpr int kImage = 16, kButton = 9;
constexpr COLORREF kLines = RGB(160, 160, 160);
}  // namespace

// The root is not entered in m_nodes, so Find never returns it and GetCount leaves it out. Methods
// that accept TVI_ROOT or null test for them before calling Find.
CTreeCtrl::CTreeCtrl() : m_root(std::make_unique<Node>()) {}
// Defined here because unique_ptr<Node> needs the complete Node to destroy it. The nodes go
// without TVN_DELETEITEMA; only Free sends that.
CTreeCtrl::~CTreeCtrl() = default;

// The address is looked up in the set before anything reads through it, so the handle of a deleted
// item gives null. Callers also use this after a notification to learn whether a node survived.
CTreeCtrl::Node* CTreeCtrl::Find(HTREEITEM item) const {
  auto* n = reinterpret_cast<Node*>(item);
  return n != nullptr && m_nodes.count(n) != 0 ? n : nullptr;
}

// Only the fields named in the mask are taken, the others keep the defaults of Node. The text is
// copied, so the caller's buffer need not outlive the call.
HTREEITEM CTreeCtrl::InsertItem(const TVINSERTSTRUCT* insert) {
  if (insert == nullptr) return nullptr;
  Node* parent = insert->hParent == nullptr || insert->hParent == TVI_ROOT ? m_root.get() : Find(insert->hParent);
  if (parent == nullptr) return nullptr;
  auto node = std::make_unique<Node>();
  node->parent = parent;
  const TVITEM& it = insert->item;
  if ((it.mask & TVIF_TEXT) != 0 && it.pszText != nullptr) node->text = it.pszText;
  if ((it.mask & TVIF_IMAGE) != 0) node->image = it.iImage;
  if ((it.mask & TVIF_SELECTEDIMAGE) != 0) node->selectedImage = it.iSelectedImage;
  if ((it.mask & TVIF_PARAM) != 0) node->param = it.lParam;
  if ((it.mask & TVIF_CHILDREN) != 0) node->children = it.cChildren;
  // Selection cannot be set by inserting: it has to go through SelectItem, which tells the parent
  // and keeps a single caret.
  if ((it.mask & TVIF_STATE) != 0) node->state = it.state & it.stateMask & ~static_cast<UINT>(TVIS_SELECTED);
  // The address is taken before the unique_ptr is moved into the parent's list, after which node
  // is empty.
  Node* raw = node.get();
  m_nodes.insert(raw);
  if (insert->hInsertAfter == TVI_FIRST) parent->kids.insert(parent->kids.begin(), std::move(node));
  else parent->kids.push_back(std::move(node));
  Invalidate();
  return Handle(raw);
}

// Announces and forgets a whole subtree, children before their parent, but releases no memory: the
// caller must then erase the node from its parent's kids. The node is still in m_nodes while the
// parent hears TVN_DELETEITEMA, so the handle can still be queried then.
void CTreeCtrl::Free(Node* node) {
  for (auto& kid : node->kids) Free(kid.get());
  NMTREEVIEW n{};
  n.itemOld.mask = TVIF_HANDLE | TVIF_PARAM;
  n.itemOld.hItem = Handle(node);
  n.itemOld.lParam = node->param;
  n.hdr.code = TVN_DELETEITEMA;
  NotifyParent(n.hdr);
  // These three pointers do not own their node and must be cleared before it is destroyed. A
  // deleted caret simply becomes none; no selection change is sent for it.
  if (m_caret == node) m_caret = nullptr;
  if (m_tipItem == node) m_tipItem = nullptr;
  if (m_pressed == node) m_pressed = nullptr;
  m_nodes.erase(node);
}

BOOL CTreeCtrl::DeleteItem(HTREEITEM item) {
  if (item == nullptr || item == TVI_ROOT) {
    for (auto& kid : m_root->kids) Free(kid.get());
    m_root->kids.clear();
    Invalidate();
    return TRUE;
  }
  Node* node = Find(item);
  if (node == nullptr) return FALSE;
  // Free comes before the erase because it reads the node and its descendants, which the erase
  // destroys.
  Free(node);
  auto& kids = node->parent->kids;
  kids.erase(std::find_if(kids.begin(), kids.end(), [&](const auto& k) { return k.get() == node; }));
  Invalidate();
  return TRUE;
}

// An item with no kids but a non-zero children flag counts too. It gets a button and can be
// expanded, which lets a parent insert the children when TVN_ITEMEXPANDINGA arrives.
bool CTreeCtrl::HasChildren(const Node& node) const { return !node.kids.empty() || node.children != 0; }

// Counts the ancestors below the root: 0 for a top item, 1 for its child.
int CTreeCtrl::Depth(const Node& node) const {
  int d = 0;
  for (const Node* p = node.parent; p != nullptr && p != m_root.get(); p = p->parent) ++d;
  return d;
}

// Changes the state without sending the expanding and expanded notifications; OnPress and OnKey
// send those around their calls. A message from the program therefore expands without asking the
// parent.
BOOL CTreeCtrl::Expand(HTREEITEM item, UINT code) {
  Node* node = Find(item);
  if (node == nullptr) return FALSE;
  // The low two bits hold the action: 1 collapse, 2 expand, 3 toggle. TVE_COLLAPSERESET is a
  // separate higher bit, so it has to be masked off before comparing.
  bool expand = (code & 3) == TVE_EXPAND || ((code & 3) == TVE_TOGGLE && (node->state & TVIS_EXPANDED) == 0);
  if ((code & 3) == 0) return FALSE;
  if (expand) node->state |= TVIS_EXPANDED | TVIS_EXPANDEDONCE;
  else node->state &= ~static_cast<UINT>(TVIS_EXPANDED);
  // Collapsing with reset also deletes the children, each announced by Free. If the caret was
  // among them it is null by the time of the test below.
  if ((code & TVE_COLLAPSERESET) != 0 && !expand) {
    for (auto& kid : node->kids) Free(kid.get());
    node->kids.clear();
  }
  // A caret inside a collapsed item moves up to it.
  if (!expand && m_caret != nullptr && !Visible(m_caret)) SelectItem(item, TVC_UNKNOWN);
  Invalidate();
  return TRUE;
}

// Null stands for the root only with TVGN_CHILD; with the other relations it finds no item. The
// root is never handed out, so the parent of a top item is null.
HTREEITEM CTreeCtrl::GetNextItem(HTREEITEM item, UINT code) const {
  if (code == TVGN_ROOT) return m_root->kids.empty() ? nullptr : Handle(m_root->kids.front().get());
  if (code == TVGN_CARET) return Handle(m_caret);
  if (code == TVGN_FIRSTVISIBLE) return m_root->kids.empty() ? nullptr : Handle(m_root->kids.front().get());
  Node* node = item == TVI_ROOT || (item == nullptr && code == TVGN_CHILD) ? m_root.get() : Find(item);
  if (node == nullptr) return nullptr;
  // Finds the node in its parent's list and steps by one. The index is signed, so stepping back
  // from the first gives -1 and, like stepping past the last, null.
  auto sibling = [&](int step) -> Node* {
    if (node->parent == nullptr) return nullptr;
    auto& kids = node->parent->kids;
    auto at = std::find_if(kids.begin(), kids.end(), [&](const auto& k) { return k.get() == node; });
    auto index = (at - kids.begin()) + step;
    return index >= 0 && index < static_cast<long>(kids.size()) ? kids[static_cast<size_t>(index)].get() : nullptr;
  };
  switch (code) {
    case TVGN_CHILD: return node->kids.empty() ? nullptr : Handle(node->kids.front().get());
    case TVGN_NEXT: return Handle(sibling(1));
    case TVGN_PREVIOUS: return Handle(sibling(-1));
    case TVGN_PARENT: return node->parent == m_root.get() ? nullptr : Handle(node->parent);
    case TVGN_NEXTVISIBLE: return Visible(node) ? Handle(NextVisible(node)) : nullptr;
    case TVGN_PREVIOUSVISIBLE: return Visible(node) ? Handle(PreviousVisible(node)) : nullptr;
    default: return nullptr;
  }
}

// The mask leaves out TVIF_TEXT: a parent that wants the text from a notification must ask for it
// with TVM_GETITEMA. cChildren is only 0 or 1, not a count.
void CTreeCtrl::Fill(const Node& node, TVITEM* item) const {
  *item = TVITEM{};
  item->mask = TVIF_HANDLE | TVIF_PARAM | TVIF_STATE | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_CHILDREN;
  item->hItem = Handle(const_cast<Node*>(&node));
  item->state = node.state | (&node == m_caret ? TVIS_SELECTED : 0);
  item->stateMask = 0xFFFF;
  item->iImage = node.image, item->iSelectedImage = node.selectedImage;
  item->cChildren = HasChildren(node) ? 1 : 0;
  item->lParam = node.param;
}

// Fills the record from the nodes before sending, so both must be alive at the call; a null one
// leaves its half zeroed. The parent's answer is returned, and non-zero refuses in the "changing"
// and "expanding" cases.
LRESULT CTreeCtrl::NotifyTree(UINT code, UINT action, const Node* oldNode, const Node* newNode, CPoint at) {
  NMTREEVIEW n{};
  n.hdr.code = code;
  n.action = action;
  if (oldNode != nullptr) Fill(*oldNode, &n.itemOld);
  if (newNode != nullptr) Fill(*newNode, &n.itemNew);
  n.ptDrag = at;
  return NotifyParent(n.hdr);
}

// Selecting the present caret again succeeds without notifying. Otherwise the parent may refuse,
// and nothing is changed until it has agreed.
BOOL CTreeCtrl::SelectItem(HTREEITEM item, UINT action) {
  Node* node = item == nullptr ? nullptr : Find(item);
  if (item != nullptr && node == nullptr) return FALSE;
  if (node == m_caret) return TRUE;
  Node* old = m_caret;
  // Remembered so that a window destroyed during the notification is noticed before more work is
  // done on it.
  HWND self = m_hWnd;
  if (NotifyTree(TVN_SELCHANGINGA, action, old, node) != 0 || m_hWnd != self) return FALSE;
  // For a null item Find also gives null, equal to node, so clearing the selection passes this
  // test.
  if (Find(item) != node) return FALSE;  // deleted by the parent meanwhile
  // The caret's ancestors open so it can be seen.
  for (Node* p = node != nullptr ? node->parent : nullptr; p != nullptr && p != m_root.get(); p = p->parent)
    p->state |= TVIS_EXPANDED;
  m_caret = node;
  // Must follow the opening of the ancestors: RowOf gives -1 for a hidden node and nothing would
  // scroll.
  if (node != nullptr) EnsureVisible(node);
  Invalidate();
  // The old caret may have been deleted while the parent handled the first notification, so it is
  // reported only if still in the live set.
  NotifyTree(TVN_SELCHANGEDA, action, old != nullptr && m_nodes.count(old) != 0 ? old : nullptr, node);
  return TRUE;
}

BOOL CTreeCtrl::GetItem(TVITEM* item) const {
  if (item == nullptr) return FALSE;
  const Node* node = Find(item->hItem);
  if (node == nullptr) return FALSE;
  if ((item->mask & TVIF_TEXT) != 0 && item->pszText != nullptr && item->cchTextMax > 0) {
    // One byte is kept for the NUL: a text of 10 bytes with cchTextMax 8 copies 7 and ends at
    // index 7.
    size_t n = std::min(static_cast<size_t>(node->text.GetLength()), static_cast<size_t>(item->cchTextMax) - 1);
    memcpy(item->pszText, node->text.GetString(), n);
    item->pszText[n] = '\0';
  }
  if ((item->mask & TVIF_IMAGE) != 0) item->iImage = node->image;
  if ((item->mask & TVIF_SELECTEDIMAGE) != 0) item->iSelectedImage = node->selectedImage;
  if ((item->mask & TVIF_PARAM) != 0) item->lParam = node->param;
  if ((item->mask & TVIF_CHILDREN) != 0) item->cChildren = HasChildren(*node) ? 1 : 0;
  if ((item->mask & TVIF_STATE) != 0) item->state = (node->state | (node == m_caret ? TVIS_SELECTED : 0)) & item->stateMask;
  return TRUE;
}

BOOL CTreeCtrl::SetItem(const TVITEM* item) {
  if (item == nullptr) return FALSE;
  Node* node = Find(item->hItem);
  if (node == nullptr) return FALSE;
  if ((item->mask & TVIF_TEXT) != 0) node->text = item->pszText != nullptr ? item->pszText : "";
  if ((item->mask & TVIF_IMAGE) != 0) node->image = item->iImage;
  if ((item->mask & TVIF_SELECTEDIMAGE) != 0) node->selectedImage = item->iSelectedImage;
  if ((item->mask & TVIF_PARAM) != 0) node->param = item->lParam;
  if ((item->mask & TVIF_CHILDREN) != 0) node->children = item->cChildren;
  if ((item->mask & TVIF_STATE) != 0) {
    // Only bits in stateMask change, and never the selected one. With state 0x20 (expanded), a
    // mask and value of 0x10 (bold) give 0x30; the same mask with value 0 takes it back to 0x20.
    UINT mask = item->stateMask & ~static_cast<UINT>(TVIS_SELECTED);
    node->state = (node->state & ~mask) | (item->state & mask);
  }
  Invalidate();
  return TRUE;
}

CImageList* CTreeCtrl::SetImageList(CImageList* images, int kind) {
  if (kind != TVSIL_NORMAL) return nullptr;
  CImageList* old = m_images;
  m_images = images;
  Invalidate();
  return old;
}

// Visible means that every ancestor is expanded, not that the row is scrolled into view. The root
// itself is not visible.
bool CTreeCtrl::Visible(const Node* node) const {
  if (node == nullptr || node == m_root.get()) return false;
  for (const Node* p = node->parent; p != m_root.get(); p = p->parent)
    if (p == nullptr || (p->state & TVIS_EXPANDED) == 0) return false;
  return true;
}

// The next row in display order: the first child of an open node, else the next sibling of the
// nearest node on the way up that has one. Null after the last row. The starting node should
// itself be visible.
CTreeCtrl::Node* CTreeCtrl::NextVisible(const Node* node) const {
  if ((node->state & TVIS_EXPANDED) != 0 && !node->kids.empty()) return node->kids.front().get();
  for (const Node* n = node; n != nullptr && n != m_root.get(); n = n->parent) {
    auto& kids = n->parent->kids;
    auto at = std::find_if(kids.begin(), kids.end(), [&](const auto& k) { return k.get() == n; });
    if (at + 1 != kids.end()) return (at + 1)->get();
  }
  return nullptr;
}

// The reverse of NextVisible: a first child goes to its parent, any other node to the deepest last
// open descendant of the sibling before it. The node must have a parent, so the root may not be
// passed.
CTreeCtrl::Node* CTreeCtrl::PreviousVisible(const Node* node) const {
  auto& kids = node->parent->kids;
  auto at = std::find_if(kids.begin(), kids.end(), [&](const auto& k) { return k.get() == node; });
  if (at == kids.begin()) return node->parent == m_root.get() ? nullptr : node->parent;
  Node* n = (at - 1)->get();
  while ((n->state & TVIS_EXPANDED) != 0 && !n->kids.empty()) n = n->kids.back().get();
  return n;
}

CTreeCtrl::Node* CTreeCtrl::FirstVisible() const { return m_root->kids.empty() ? nullptr : m_root->kids.front().get(); }

// Counts from the first top item, 0 based and without regard to scrolling; callers subtract m_top
// for a place on screen. The walk makes the cost grow with the rows above.
int CTreeCtrl::RowOf(const Node* node) const {
  if (!Visible(node)) return -1;
  int row = 0;
  for (const Node* n = FirstVisible(); n != nullptr && n != node; n = NextVisible(n)) ++row;
  return row;
}

// Whole rows only: a client height of 100 gives 100 / 18 = 5. At least 1, so paging always moves
// and EnsureVisible has a row to aim at.
int CTreeCtrl::PageRows() const {
  CRect client;
  GetClientRect(&client);
  return std::max<int>(1, client.bottom / kRowHeight);
}

void CTreeCtrl::UpdateScroll() {
  if ((m_style & WS_VSCROLL) == 0) {
    m_top = 0;
    return;
  }
  int rows = 0;
  for (const Node* n = FirstVisible(); n != nullptr; n = NextVisible(n)) ++rows;
  const int page = PageRows();
  // The last page stays full: 20 rows and a page of 5 allow m_top 0 to 15. The inner max keeps the
  // upper bound from falling below 0 when everything fits, as std::clamp requires.
  m_top = std::clamp(m_top, 0, std::max(0, rows - page));
  SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, std::max(0, rows - 1), static_cast<UINT>(page), m_top, 0};
  SetScrollInfo(SB_VERT, &si, FALSE);
}

// Scrolls as little as needed: a row above the view becomes the first, one below it the last. With
// a page of 5 and m_top 0, row 12 sets m_top to 8, showing 8 to 12.
void CTreeCtrl::EnsureVisible(const Node* node) {
  const int row = RowOf(node);
  if (row < 0 || (m_style & WS_VSCROLL) == 0) return;
  if (row < m_top) m_top = row;
  else if (row >= m_top + PageRows()) m_top = row - PageRows() + 1;
  UpdateScroll();
}

BOOL CTreeCtrl::GetItemRect(HTREEITEM item, CRect* rect, BOOL textOnly) const {
  const Node* node = Find(item);
  if (node == nullptr || rect == nullptr || !Visible(node)) return FALSE;
  // May be negative or past the client's bottom, for an item scrolled out of view still gets a
  // rectangle. Row 5 with m_top 3 lies at y 36 to 54.
  const int row = RowOf(node) - m_top;
  CRect client;
  GetClientRect(&client);
  // The left edge of an item's content. HitTest and Draw repeat this arithmetic and must stay in
  // step with it: depth 1 with TVS_LINESATROOT gives x0 = 38, and the text starts at 57 with
  // images or 40 without.
  const int x0 = (Depth(*node) + ((m_style & TVS_LINESATROOT) != 0 ? 1 : 0)) * kIndent;
  const int textX = x0 + (m_images != nullptr ? kImage + 3 : 2);
  if (textOnly) *rect = CRect(textX, row * kRowHeight, textX + AfxGetTextExtent(node->text).cx + 4, (row + 1) * kRowHeight);
  else *rect = CRect(0, row * kRowHeight, client.right, (row + 1) * kRowHeight);
  return TRUE;
}

// Sets one flag for the place hit. The item is returned for any x in its row, even right of the
// text; only the flag tells the difference.
HTREEITEM CTreeCtrl::HitTest(CPoint p, UINT* flags) const {
  UINT f = TVHT_NOWHERE;
  Node* hit = nullptr;
  if (p.y >= 0) {
    // With y = 40 and m_top = 3 this is 2 + 3 = 5, so the loop below takes five steps from the
    // first row. Running out of rows leaves TVHT_NOWHERE.
    int row = p.y / kRowHeight + m_top;
    Node* n = FirstVisible();
    for (; n != nullptr && row > 0; --row) n = NextVisible(n);
    if (n != nullptr) {
      hit = n;
      const int x0 = (Depth(*n) + ((m_style & TVS_LINESATROOT) != 0 ? 1 : 0)) * kIndent;
      const int textX = x0 + (m_images != nullptr ? kImage + 3 : 2);
      const int textEnd = textX + AfxGetTextExtent(n->text).cx + 4;
      // The button owns the whole indent column left of the content, not just its drawn box. A top
      // item without TVS_LINESATROOT has x0 = 0, so its column lies outside the client area.
      if (p.x >= x0 - kIndent && p.x < x0 && HasChildren(*n) && (m_style & TVS_HASBUTTONS) != 0) f = TVHT_ONITEMBUTTON;
      else if (p.x < x0) f = TVHT_ONITEMINDENT;
      else if (m_images != nullptr && p.x < x0 + kImage) f = TVHT_ONITEMICON;
      else if (p.x < textX) f = TVHT_ONITEMICON;
      else if (p.x < textEnd) f = TVHT_ONITEMLABEL;
      else f = TVHT_ONITEMRIGHT;
    }
  } else {
    f = TVHT_ABOVE;
  }
  if (flags != nullptr) *flags = f;
  return Handle(hit);
}

// Draws the item's normal image over a key colour and builds a masked list from it. The new list
// replaces m_dragImage, which ends the one returned before.
CImageList* CTreeCtrl::CreateDragImage(HTREEITEM item) {
  const Node* node = Find(item);
  int cx = 0, cy = 0;
  if (node == nullptr || m_images == nullptr || !m_images->GetIconSize(&cx, &cy)) return nullptr;
  auto list = std::make_unique<CImageList>();
  list->Create(cx, cy, ILC_COLOR32 | ILC_MASK, 1, 0);
  CBitmap picture;
  picture.CreateBitmap(cx, cy, 1, 32, nullptr);
  CDC dc;
  dc.CreateCompatibleDC(nullptr);
  dc.SelectObject(&picture);
  // Pixels the image leaves untouched keep this colour, and Add below turns them into the mask, so
  // the two colours must be equal.
  dc.FillSolidRect(CRect(0, 0, cx, cy), RGB(255, 0, 255));
  m_images->Draw(&dc, node->image, CPoint(0, 0), ILD_TRANSPARENT);
  // The bitmap is taken out of the DC before the list reads it; a bitmap should not be added while
  // still selected.
  dc.SelectObject(static_cast<CBitmap*>(nullptr));
  list->Add(&picture, RGB(255, 0, 255));
  m_dragImage = std::move(list);
  return m_dragImage.get();
}

// A user's expansion: the parent hears it first and may keep the state.
namespace {
// Settles a toggle into a definite direction before the parent is told, so that the notification's
// action says expand or collapse.
UINT ToggleCode(UINT state, UINT code) {
  if (code == TVE_TOGGLE) return (state & TVIS_EXPANDED) != 0 ? TVE_COLLAPSE : TVE_EXPAND;
  return code;
}
}  // namespace

void CTreeCtrl::OnPress(CPoint p, bool doubleClick) {
  UINT flags = 0;
  Node* hit = Find(HitTest(p, &flags));
  if (hit == nullptr) return;
  // Ask, check, act, report: the window and the item are tested again after the parent's answer,
  // before hit is used.
  auto userExpand = [&](UINT code) {
    code = ToggleCode(hit->state, code);
    if (!HasChildren(*hit)) return;
    HWND self = m_hWnd;
    if (NotifyTree(TVN_ITEMEXPANDINGA, code, nullptr, hit) != 0 || m_hWnd != self || Find(Handle(hit)) == nullptr) return;
    Expand(Handle(hit), code);
    NotifyTree(TVN_ITEMEXPANDEDA, code, nullptr, hit);
  };
  // A press on the button only expands or collapses; the caret stays unless Expand has to move it
  // out of the closed branch.
  if (flags == TVHT_ONITEMBUTTON) {
    userExpand(TVE_TOGGLE);
    return;
  }
  SelectItem(Handle(hit), TVC_BYMOUSE);
  if (doubleClick && Find(Handle(hit)) != nullptr) userExpand(TVE_TOGGLE);
  else m_pressed = hit, m_pressAt = p;
}

void CTreeCtrl::OnKey(UINT key) {
  NMTVKEYDOWN k{};
  k.hdr.code = TVN_KEYDOWN;
  k.wVKey = static_cast<WORD>(key);
  HWND self = m_hWnd;
  // The parent hears each key first and its answer is not used. The caret is read only afterwards,
  // because the parent may have moved or deleted it.
  NotifyParent(k.hdr);
  if (m_hWnd != self) return;
  Node* c = m_caret;
  if (c == nullptr) {
    // With no caret, Up and Down both start at the first top item; other keys do nothing.
    if (!m_root->kids.empty() && (key == VK_DOWN || key == VK_UP)) SelectItem(Handle(m_root->kids.front().get()), TVC_BYKEYBOARD);
    return;
  }
  auto userExpand = [&](UINT code) {
    if (!HasChildren(*c)) return;
    if (NotifyTree(TVN_ITEMEXPANDINGA, code, nullptr, c) != 0 || m_hWnd != self || Find(Handle(c)) == nullptr) return;
    Expand(Handle(c), code);
    NotifyTree(TVN_ITEMEXPANDEDA, code, nullptr, c);
  };
  const bool expanded = (c->state & TVIS_EXPANDED) != 0;
  switch (key) {
    case VK_DOWN:
      if (Node* n = NextVisible(c)) SelectItem(Handle(n), TVC_BYKEYBOARD);
      break;
    case VK_UP:
      if (Node* n = PreviousVisible(c)) SelectItem(Handle(n), TVC_BYKEYBOARD);
      break;
    case VK_RIGHT:
      // Right opens a closed item and, pressed again, steps to its first child. Left mirrors this:
      // it closes an open item, then goes to the parent, but never to the root.
      if (!expanded) userExpand(TVE_EXPAND);
      else if (!c->kids.empty()) SelectItem(Handle(c->kids.front().get()), TVC_BYKEYBOARD);
      break;
    case VK_LEFT:
      if (expanded) userExpand(TVE_COLLAPSE);
      else if (c->parent != m_root.get()) SelectItem(Handle(c->parent), TVC_BYKEYBOARD);
      break;
    case 0x6B: case 0xBB: if (!expanded) userExpand(TVE_EXPAND); break;    // + (keypad, main)
    case 0x6D: case 0xBD: if (expanded) userExpand(TVE_COLLAPSE); break;   // - (keypad, main)
    default: break;
  }
}

LRESULT CTreeCtrl::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // The halves are signed, so a pointer left of or above the client area gives negative values:
  // 0xFFFF is -1. p has meaning only for the mouse button and move messages.
  const CPoint p(static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam))),
                 static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lParam))));
  switch (message) {
    case TVM_INSERTITEMA: return reinterpret_cast<LRESULT>(InsertItem(reinterpret_cast<const TVINSERTSTRUCT*>(lParam)));
    case TVM_DELETEITEM: return DeleteItem(reinterpret_cast<HTREEITEM>(lParam));
    case TVM_EXPAND: return Expand(reinterpret_cast<HTREEITEM>(lParam), static_cast<UINT>(wParam));
    case TVM_GETITEMRECT: {
      auto* r = reinterpret_cast<RECT*>(lParam);
      if (r == nullptr) return FALSE;
      HTREEITEM item;
      memcpy(&item, r, sizeof item);  // the item travels in the rectangle's first bytes
      // A separate result, so that on failure the caller's rectangle still holds the item it
      // passed in.
      CRect out;
      if (!GetItemRect(item, &out, wParam != 0)) return FALSE;
      *r = out;
      return TRUE;
    }
    case TVM_GETCOUNT: return GetCount();
    case TVM_SETIMAGELIST:
      // lParam is taken as the address of a CImageList object, and the previous list's address is
      // returned the same way.
      return reinterpret_cast<LRESULT>(SetImageList(reinterpret_cast<CImageList*>(lParam), static_cast<int>(wParam)));
    case TVM_GETNEXTITEM: return reinterpret_cast<LRESULT>(GetNextItem(reinterpret_cast<HTREEITEM>(lParam), static_cast<UINT>(wParam)));
    case TVM_SELECTITEM:
      // Only the caret can be set by this message; other wParam values answer FALSE.
      return wParam == TVGN_CARET ? SelectItem(reinterpret_cast<HTREEITEM>(lParam), TVC_UNKNOWN) : FALSE;
    case TVM_GETITEMA: return GetItem(reinterpret_cast<TVITEM*>(lParam));
    case TVM_SETITEMA: return SetItem(reinterpret_cast<const TVITEM*>(lParam));
    case TVM_HITTEST: {
      auto* h = reinterpret_cast<TVHITTESTINFO*>(lParam);
      if (h == nullptr) return 0;
      h->hItem = HitTest(h->pt, &h->flags);
      return reinterpret_cast<LRESULT>(h->hItem);
    }
    case TVM_CREATEDRAGIMAGE: return reinterpret_cast<LRESULT>(CreateDragImage(reinterpret_cast<HTREEITEM>(lParam)));
    // Makes a dialog leave the arrow keys to the tree instead of moving the focus with them.
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case WM_SETFOCUS: case WM_KILLFOCUS:
      m_focused = message == WM_SETFOCUS;
      Invalidate();
      return CWnd::DefWindowProc(message, wParam, lParam);
    case WM_LBUTTONDOWN: case WM_LBUTTONDBLCLK:
      // Focus is taken before the press is handled, so the focus change comes ahead of any
      // selection notification.
      if (GetFocus() != this) SetFocus();
      OnPress(p, message == WM_LBUTTONDBLCLK);
      return 0;
    case WM_LBUTTONUP: m_pressed = nullptr; return 0;
    case WM_MOUSEMOVE: {
      // A drag starts only beyond 4 pixels on either axis: from x = 10, moving to 14 is still a
      // click and 15 is a drag.
      if (m_pressed != nullptr && (wParam & MK_LBUTTON) != 0 &&
          (std::abs(p.x - m_pressAt.x) > 4 || std::abs(p.y - m_pressAt.y) > 4)) {
        Node* dragged = m_pressed;
        // Cleared before the parent is told, so one press begins at most one drag even if further
        // moves arrive during the notification. The point reported is where the press was, not
        // where the pointer is now.
        m_pressed = nullptr;
        NotifyTree(TVN_BEGINDRAGA, 0, nullptr, dragged, m_pressAt);
        return 0;
      }
      if ((m_style & TVS_INFOTIP) == 0) return 0;
      UINT flags = 0;
      Node* over = Find(HitTest(p, &flags));
      // TVHT_ONITEM covers icon and label, so the indent, the button and the space right of the
      // text give no tip.
      if ((flags & TVHT_ONITEM) == 0) over = nullptr;
      // The parent is asked once on entering an item, not at every move within it.
      if (over == m_tipItem) return 0;
      m_tipItem = over;
      if (over != nullptr) {
        char text[1024];
        // The item's own text is the tip unless the parent writes another into this buffer. Longer
        // texts are cut to 1023 bytes and a NUL.
        snprintf(text, sizeof text, "%s", over->text.GetString());
        NMTVGETINFOTIPA tip{{}, text, static_cast<int>(sizeof text), Handle(over), over->param};
        tip.hdr.code = TVN_GETINFOTIPA;
        NotifyParent(tip.hdr);
        m_tip = text;
      } else {
        m_tip.Empty();
      }
      return 0;
    }
    case WM_KEYDOWN: OnKey(static_cast<UINT>(wParam)); return 0;
    case WM_VSCROLL: case WM_MOUSEWHEEL: {
      SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
      GetScrollInfo(SB_VERT, &si);
      int top = m_top;
      if (message == WM_MOUSEWHEEL) {
        // A wheel notch is 120 and moves three rows: a delta of -240 gives -2, so top grows by 6.
        top -= 3 * (static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(wParam))) / 120);
      } else {
        switch (LOWORD(wParam)) {
          case SB_LINEUP: --top; break;
          case SB_LINEDOWN: ++top; break;
          case SB_PAGEUP: top -= PageRows(); break;
          case SB_PAGEDOWN: top += PageRows(); break;
          // The position is read from the scroll record because the message itself carries only 16
          // bits of it.
          case SB_THUMBTRACK: case SB_THUMBPOSITION: top = si.nTrackPos; break;
          default: return 0;
        }
      }
      // May be out of range here; UpdateScroll clamps it at once, or sets it to 0 without
      // WS_VSCROLL.
      m_top = top;
      UpdateScroll();
      Invalidate();
      return 0;
    }
    default: return CWnd::DefWindowProc(message, wParam, lParam);
  }
}

void CTreeCtrl::Draw(CDC& dc) {
  CRect client;
  GetClientRect(&client);
  dc.FillSolidRect(client, GetSysColor(COLOR_WINDOW));
  const bool atRoot = (m_style & TVS_LINESATROOT) != 0;
  // Needed before the first row is chosen: inserting, deleting and collapsing only invalidate, so
  // m_top may point past the rows that are left.
  UpdateScroll();
  Node* first = FirstVisible();
  for (int skip = 0; first != nullptr && skip < m_top; ++skip) first = NextVisible(first);
  int row = 0;
  // Goes on while a row's top is inside the client area, so a partly visible last row is drawn
  // too.
  for (Node* n = first; n != nullptr && row * kRowHeight < client.bottom; n = NextVisible(n), ++row) {
    const int top = row * kRowHeight, mid = top + kRowHeight / 2;
    const int level = Depth(*n) + (atRoot ? 1 : 0);
    // The middle of the indent column left of the content: level 1 gives x0 = 19 and centre = 19 -
    // 9 = 10.
    const int x0 = level * kIndent, centre = x0 - kIndent / 2;
    if ((m_style & TVS_HASLINES) != 0 && level > 0) {
      dc.Line(CPoint(centre, mid), CPoint(x0, mid), kLines);
      // Below the last child the vertical line stops at the middle of the row, forming a corner;
      // otherwise it runs on to the next sibling.
      bool last = n->parent->kids.back().get() == n;
      dc.Line(CPoint(centre, top), CPoint(centre, last ? mid : top + kRowHeight), kLines);
      // Lines of the ancestors that have siblings below.
      int x = centre;
      // One column to the left for each ancestor. At depth 2 without TVS_LINESATROOT the centre is
      // 29, the parent's column 10, and the top item's would be -9, where the loop stops.
      for (const Node* a = n->parent; a != m_root.get() && a->parent != nullptr; a = a->parent) {
        x -= kIndent;
        if (x < 0) break;
        if (a->parent->kids.back().get() != a) dc.Line(CPoint(x, top), CPoint(x, top + kRowHeight), kLines);
      }
    }
    if ((m_style & TVS_HASBUTTONS) != 0 && level > 0 && HasChildren(*n)) {
      CRect box(centre - kButton / 2, mid - kButton / 2, centre - kButton / 2 + kButton, mid - kButton / 2 + kButton);
      // The box is filled after the lines are drawn, so it covers them where they cross. With
      // centre 10 it spans 6 to 15.
      dc.FillSolidRect(box, GetSysColor(COLOR_WINDOW));
      dc.FrameRect(box, kLines);
      dc.Line(CPoint(box.left + 2, mid), CPoint(box.right - 2, mid), RGB(0, 0, 0));
      // The vertical stroke turns the minus into a plus for a closed item.
      if ((n->state & TVIS_EXPANDED) == 0) dc.Line(CPoint(centre, box.top + 2), CPoint(centre, box.bottom - 2), RGB(0, 0, 0));
    }
    int textX = x0 + 2;
    if (m_images != nullptr) {
      m_images->Draw(&dc, n == m_caret ? n->selectedImage : n->image, CPoint(x0, top + 1), ILD_TRANSPARENT);
      textX = x0 + kImage + 3;
    }
    CRect label(textX, top + 1, textX + AfxGetTextExtent(n->text).cx + 4, top + kRowHeight - 1);
    // Without focus the caret is marked only under TVS_SHOWSELALWAYS, and then with the button
    // face colour and normal text.
    const bool lit = n == m_caret && (m_focused || (m_style & TVS_SHOWSELALWAYS) != 0);
    if (lit) dc.FillSolidRect(label, GetSysColor(m_focused ? COLOR_HIGHLIGHT : COLOR_BTNFACE));
    dc.SetTextColor(GetSysColor(lit && m_focused ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    // DT_NOPREFIX shows an "&" in an item's text as it is instead of underlining the next letter.
    dc.DrawText(n->text, CRect(label.left + 2, label.top, label.right, label.bottom), DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  }
}
