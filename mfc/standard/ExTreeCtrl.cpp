/*
 * Shows a tree in a report-mode list view. The items form a linked tree under m_root, and an item
 * gets a list row, whose data points back to it, while it is unhidden and its ancestors are
 * expanded. Expanding, hiding, sorting, copying and moving change the links or flags and then
 * remove or insert rows to match, inside nested SetRedraw pairs. Painting is owner-drawn from the
 * items, and the parent hears tree-view notifications. Label editing starts from the list's own
 * notification, opens an edit, list or date editor over the last clicked cell, and stores the text
 * when the end-edit notification is reflected back.
 */
#include "mfc/standard/ExTreeCtrl.h"

#include <algorithm>
#include <cstring>

#include "platform/win/dc.h"
#include "platform/win/imagelist.h"

IMPLEMENT_DYNAMIC(CExTreeCtrl, CListCtrl)
IMPLEMENT_DYNAMIC(CExTreeHeader, CHeaderCtrl)

BOOL CExTreeHeader::SortColumn(int col, int order) {
  // No column means no order either, so no arrow is left behind.
  if (col == -1) order = 0;
  if (col != m_nSortCol) {
    HDITEM item{};
    item.mask = HDI_FORMAT;
    // The format is read, changed and written back, so the column's alignment bits survive. The
    // old sort column returns to plain text drawing; the new one becomes owner-drawn, which is
    // what brings DrawItem in to paint the arrow.
    if (m_nSortCol >= 0 && GetItem(m_nSortCol, &item)) {
      item.fmt = (item.fmt & ~HDF_OWNERDRAW) | HDF_STRING;
      SetItem(m_nSortCol, &item);
    }
    if (order != 0 && col >= 0 && GetItem(col, &item)) {
      item.fmt |= HDF_OWNERDRAW;
      SetItem(col, &item);
    }
    Invalidate();
  }
  m_nSortCol = col;
  m_nSortOrder = order;
  return TRUE;
}

BEGIN_MESSAGE_MAP(CExTreeHeader, CHeaderCtrl)
  ON_WM_LBUTTONDOWN()
  ON_WM_LBUTTONUP()
  ON_WM_LBUTTONDBLCLK()
END_MESSAGE_MAP()

CExTreeCtrl* CExTreeHeader::Tree() const { return dynamic_cast<CExTreeCtrl*>(GetParent()); }

void CExTreeHeader::OnLButtonDown(UINT, CPoint) {
  CExTreeCtrl* tree = Tree();
  // The tree takes the focus before the header handles the press, and OnLButtonUp sorts only if
  // the tree still has it then.
  if (tree != nullptr && GetFocus() != tree) tree->SetFocus();
  m_bPressed = TRUE;
  Default();
}

void CExTreeHeader::OnLButtonUp(UINT, CPoint point) {
  Default();
  CExTreeCtrl* tree = Tree();
  // A sort needs the press to have begun on the header, so a button released here after a press
  // elsewhere does nothing.
  if (m_bPressed && tree != nullptr && GetFocus() == tree && tree->IsHeaderSorting()) {
    HDHITTESTINFO hit{point, 0, -1};
    SendMessage(HDM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
    // A release on a divider is the end of a width drag, not a request to sort.
    if ((hit.flags & HHT_ONHEADER) != 0 && (hit.flags & HHT_ONDIVIDER) == 0 && hit.iItem >= 0 &&
        hit.iItem < GetItemCount()) {
      // A click on the sorted column turns its order round, 1 to -1 and back; another column
      // starts ascending. The tree's SortChildren records the new column and order through
      // SortColumn.
      int order = hit.iItem == m_nSortCol && m_nSortOrder != 0 ? -m_nSortOrder : 1;
      tree->SortChildren(nullptr, hit.iItem, order == 1, nullptr, 0);
    }
  }
  m_bPressed = FALSE;
}

void CExTreeHeader::OnLButtonDblClk(UINT, CPoint point) {
  HDHITTESTINFO hit{point, 0, -1};
  SendMessage(HDM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
  CExTreeCtrl* tree = Tree();
  // On a divider the column is fitted to its content and the default handling is skipped;
  // elsewhere the double-click goes on to the header.
  if ((hit.flags & HHT_ONDIVIDER) != 0 && hit.iItem >= 0 && hit.iItem < GetItemCount() && tree != nullptr) {
    tree->ResizeColToFit(hit.iItem);
    return;
  }
  Default();
}

void CExTreeHeader::DrawItem(LPDRAWITEMSTRUCT dis) {
  if (dis == nullptr || dis->hDC == nullptr) return;
  CDC& dc = *dis->hDC;
  const CRect rc = dis->rcItem;
  dc.FillSolidRect(rc, GetSysColor(COLOR_BTNFACE));
  CFont* font = GetFont();
  CFont* oldFont = font != nullptr ? dc.SelectObject(font) : nullptr;
  // The layout is measured in spaces of the header font. With a space 4 wide, s is 8: in a column
  // from 0 to 100 the text gets 8 to 92, or 8 to 68 in the sort column, where the three further
  // steps leave room for the arrow.
  const int u = dc.GetTextExtent(" ").cx, s = 2 * u;
  char text[256] = {};
  HDITEM item{};
  item.mask = HDI_TEXT | HDI_FORMAT;
  item.pszText = text;
  item.cchTextMax = 256;
  GetItem(static_cast<int>(dis->itemID), &item);
  const bool sortCol = static_cast<int>(dis->itemID) == m_nSortCol;
  CRect textRect(rc.left + s, rc.top, rc.right - s - (sortCol ? 3 * s : 0), rc.bottom);
  // A pressed header shifts its text to look pushed in.
  if ((dis->itemState & ODS_SELECTED) != 0) textRect.OffsetRect(1, 2);
  UINT format = DT_END_ELLIPSIS | DT_NOPREFIX | DT_NOCLIP | DT_SINGLELINE | DT_VCENTER;
  if ((item.fmt & HDF_CENTER) != 0) format |= DT_CENTER;
  else if ((item.fmt & HDF_RIGHT) != 0) format |= DT_RIGHT;
  if (!textRect.IsRectEmpty()) {
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(GetSysColor(COLOR_BTNTEXT));
    dc.DrawText(text, textRect, format);
  }
  if (sortCol && m_nSortOrder != 0) {
    const int R = rc.right, B = rc.bottom, half = s / 2;
    CPen light(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
    CPen shadow(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
    CPen* oldPen = dc.SelectObject(&light);
    // Ascending draws a triangle with its tip at the top, descending one with its tip at the
    // bottom. The right side is light and the left side dark in both, which gives the raised look.
    // With s 8, right edge 100 and bottom 20, the upward tip is at (84, 7) and the base runs along
    // y 12.
    if (m_nSortOrder > 0) {
      dc.MoveTo(R - 2 * s, s - 1);
      dc.LineTo(R - s - half, B - s);
      dc.LineTo(R - 2 * s - half - 2, B - s);
      dc.SelectObject(&shadow);
      dc.MoveTo(R - 2 * s - half - 1, B - s - 1);
      dc.LineTo(R - 2 * s, s - 2);
    } else {
      dc.MoveTo(R - s - half, s - 1);
      dc.LineTo(R - 2 * s - 1, B - s + 1);
      dc.SelectObject(&shadow);
      dc.MoveTo(R - 2 * s - 1, B - s);
      dc.LineTo(R - 2 * s - half - 1, s - 1);
      dc.LineTo(R - s - half, s - 1);
    }
    dc.SelectObject(oldPen);
  }
  if (oldFont != nullptr) dc.SelectObject(oldFont);
}

namespace {

// Bits of an item's m_flags. The flags of a CExTreeSubItem use the same numbers for other things:
// 1 image, 2 font, 4 colour, 8 text. The two sets must not be mixed.
constexpr DWORD kShown = 1, kDisabled = 2, kHasColour = 4, kHasFont = 8;

// LPSTR_TEXTCALLBACK is a marker, not an address of text: it must be tested for before a text
// pointer is read, measured or deleted.
bool IsCallbackText(const char* text) { return text == LPSTR_TEXTCALLBACK; }

// Items keep fonts of their own, rebuilt from the description of the one passed in, so the caller
// may destroy its font afterwards. Null gives null, which stands for no font.
std::unique_ptr<CFont> CopyFont(CFont* font) {
  if (font == nullptr) return nullptr;
  LOGFONT lf{};
  font->GetLogFont(&lf);
  auto copy = std::make_unique<CFont>();
  copy->CreateFontIndirect(&lf);
  return copy;
}

}  // namespace

// --- items --------------------------------------------------------------------

CExTreeItem::CExTreeItem() {
  m_item.mask = TVIF_HANDLE;
  m_item.hItem = Handle();
}

CExTreeItem::CExTreeItem(const char* text) {
  m_item.mask = TVIF_TEXT | TVIF_HANDLE;
  m_item.hItem = Handle();
  // An image of -1 makes the control's GetItem ask the parent for it.
  m_item.iImage = m_item.iSelectedImage = -1;
  SetText(text);
}

CExTreeItem::~CExTreeItem() {
  // Unlinked first, so that the parent and the siblings no longer point here while the children
  // and the text are freed.
  Unlink();
  DeleteChildren();
  SetText(nullptr);
}

// Owns a copy of the text, except for null and the callback marker, which are stored as they are.
// The old buffer is freed before the new text is read, so the text passed in must not be the
// item's own buffer.
void CExTreeItem::SetText(const char* text) {
  if (m_item.pszText != nullptr && !IsCallbackText(m_item.pszText)) delete[] m_item.pszText;
  m_item.pszText = nullptr;
  if (text == nullptr || IsCallbackText(text)) {
    m_item.pszText = const_cast<char*>(text);
    return;
  }
  size_t n = std::strlen(text);
  m_item.pszText = new char[n + 1];
  std::memcpy(m_item.pszText, text, n + 1);
}

// Copies the content but not the place: parent, siblings, children and the row flag stay those of
// this item. CopyChild relies on that, as it assigns to an unlinked item and then links it. Fonts,
// cells and lists are duplicated, so the two items share no memory.
CExTreeItem& CExTreeItem::operator=(const CExTreeItem& other) {
  if (this == &other) return *this;
  m_font = other.m_font ? CopyFont(other.m_font.get()) : nullptr;
  m_clr = other.m_clr;
  char* keepText = m_item.pszText;
  m_item.pszText = nullptr;
  TVITEM copy = other.m_item;
  // The handle is the item's identity and must stay its own. The text pointer is emptied in the
  // copy as well, or both items would free the same buffer; SetText then makes a separate one.
  copy.hItem = Handle();
  copy.pszText = nullptr;
  m_item = copy;
  if (keepText != nullptr && !IsCallbackText(keepText)) delete[] keepText;
  SetText(other.m_item.pszText);
  m_drawFlags = other.m_drawFlags;
  m_flags = other.m_flags;
  m_bExpanded = other.m_bExpanded;
  m_bExpandedOnce = other.m_bExpandedOnce;
  m_cells.clear();
  for (const auto& c : other.m_cells) {
    auto cell = std::make_unique<CExTreeSubItem>();
    cell->text = c->text;
    cell->nCol = c->nCol;
    cell->flags = c->flags;
    cell->nImage = c->nImage;
    cell->drawFlags = c->drawFlags;
    cell->textList.Copy(c->textList);
    cell->editMode = c->editMode;
    cell->font = c->font ? CopyFont(c->font.get()) : nullptr;
    cell->colour = c->colour;
    m_cells.push_back(std::move(cell));
  }
  m_textList.Copy(other.m_textList);
  m_editMode = other.m_editMode;
  return *this;
}

void CExTreeItem::SetExpand(BOOL expand) {
  m_bExpanded = expand;
  // Having been expanded once is remembered through later collapses; TVE_COLLAPSERESET clears it.
  // This setter touches flags only and leaves the rows to the caller.
  if (expand) m_bExpandedOnce = TRUE;
}

// Hidden is stored as the absence of kShown, so the bit works the other way round from kDisabled.
void CExTreeItem::SetHidden(BOOL hide) { m_flags = hide ? (m_flags & ~kShown) : (m_flags | kShown); }
void CExTreeItem::SetDisabled(BOOL disable) {
  m_flags = disable ? (m_flags | kDisabled) : (m_flags & ~kDisabled);
}
void CExTreeItem::SetColor(COLORREF colour) {
  m_clr = colour;
  m_flags |= kHasColour;
}

int CExTreeItem::GetChildrenCount() const {
  int n = 0;
  for (CExTreeItem* c = m_pFirstChild; c != nullptr; c = c->m_pNext) ++n;
  return n;
}

int CExTreeItem::GetChildOffset(CExTreeItem*, BOOL bAll) const {
  int n = 0;
  for (CExTreeItem* c = m_pFirstChild; c != nullptr; c = c->m_pNext)
    if (bAll || !c->IsHidden()) ++n;
  return n;
}

// Counts the ancestors. The root has level 0 and the items shown at the top have level 1;
// GetItemIndent builds on this.
int CExTreeItem::GetItemLevel() const {
  int n = 0;
  for (CExTreeItem* p = m_pParent; p != nullptr; p = p->m_pParent) ++n;
  return n;
}

// Hidden siblings further down do not count, so the connecting line ends at the last item that can
// be seen.
BOOL CExTreeItem::IsLastUnhidden() const {
  for (CExTreeItem* s = m_pNext; s != nullptr; s = s->m_pNext)
    if (!s->IsHidden()) return FALSE;
  return TRUE;
}

BOOL CExTreeItem::NeedDrawButton() const {
  // A positive cChildren asks for a button even when no child has been linked yet, which lets a
  // parent window supply the children when the item expands.
  if (m_item.cChildren > 0) return TRUE;
  for (CExTreeItem* c = m_pFirstChild; c != nullptr; c = c->m_pNext)
    if (!c->IsHidden()) return TRUE;
  return FALSE;
}

CExTreeItem* CExTreeItem::GetNextInTree() const {
  // Next in pre-order: the first child, else the next sibling of the nearest item, from here
  // upwards, that has one. With A holding A1 and A2, and B after A, the walk is A, A1, A2, B and
  // then null. Hidden and collapsed parts are included.
  if (m_pFirstChild != nullptr) return m_pFirstChild;
  for (const CExTreeItem* p = this; p != nullptr; p = p->m_pParent)
    if (p->m_pNext != nullptr) return p->m_pNext;
  return nullptr;
}

CExTreeItem* CExTreeItem::GetPrevInTree() const {
  // The reverse of GetNextInTree: a first child goes back to its parent, another item to the
  // deepest last descendant of its previous sibling. In A (A1, A2), B the step back from B gives
  // A2. The walk ends at the root, whose own predecessor is null.
  if (m_pPrev == nullptr) return m_pParent;
  CExTreeItem* p = m_pPrev;
  while (p->m_pLastChild != nullptr) p = p->m_pLastChild;
  return p;
}

// Tells whether the item is due a row, not whether it is scrolled into view. The item's own
// expansion does not matter, but that of its ancestors does, the root included, which is why the
// control's constructor expands the root.
BOOL CExTreeItem::IsVisible() const {
  if (IsHidden()) return FALSE;
  for (const CExTreeItem* p = m_pParent; p != nullptr; p = p->m_pParent)
    if (p->IsHidden() || !p->m_bExpanded) return FALSE;
  return TRUE;
}

// Takes the item out of its parent's list with its own children still attached. The parent's end
// pointers are corrected while m_pNext and m_pPrev still hold the neighbours; the links are
// cleared last, so a second call changes nothing.
void CExTreeItem::Unlink() {
  if (m_pParent != nullptr) {
    if (m_pParent->m_pFirstChild == this) m_pParent->m_pFirstChild = m_pNext;
    if (m_pParent->m_pLastChild == this) m_pParent->m_pLastChild = m_pPrev;
  }
  if (m_pPrev != nullptr) m_pPrev->m_pNext = m_pNext;
  if (m_pNext != nullptr) m_pNext->m_pPrev = m_pPrev;
  m_pParent = m_pNext = m_pPrev = nullptr;
}

// The child must be unlinked, since the branches set just the links they need and expect the
// others to be null. A sibling given as the place must be a child of this item, and TVI_SORT must
// have been resolved by FindItemToInsertAfter first: here it would be taken for an item pointer.
void CExTreeItem::AddChild(CExTreeItem* child, HTREEITEM after) {
  child->m_pParent = this;
  // The first child needs no place, so the one asked for is ignored.
  if (m_pFirstChild == nullptr) {
    m_pFirstChild = m_pLastChild = child;
    return;
  }
  if (after == nullptr || after == TVI_LAST) {
    child->m_pPrev = m_pLastChild;
    m_pLastChild->m_pNext = child;
    m_pLastChild = child;
  } else if (after == TVI_FIRST) {
    child->m_pNext = m_pFirstChild;
    m_pFirstChild->m_pPrev = child;
    m_pFirstChild = child;
  } else {
    auto* a = reinterpret_cast<CExTreeItem*>(after);
    child->m_pPrev = a;
    child->m_pNext = a->m_pNext;
    if (a->m_pNext != nullptr) a->m_pNext->m_pPrev = child;
    a->m_pNext = child;
    if (m_pLastChild == a) m_pLastChild = child;
  }
}

// Moves the item one place down by linking it again behind its next sibling. A last child stays
// where it is.
void CExTreeItem::Swap(CExTreeItem* item) {
  CExTreeItem* next = item->m_pNext;
  if (next == nullptr) return;
  CExTreeItem* parent = item->m_pParent;
  CExTreeItem* before = item->m_pPrev;
  item->Unlink();
  parent->AddChild(item, next->Handle());
  if (before == nullptr && parent->m_pFirstChild != next) parent->m_pFirstChild = next;
}

// The destructor of the deleted child unlinks it and so moves m_pFirstChild on; that is what ends
// the loop.
void CExTreeItem::DeleteChildren() {
  while (m_pFirstChild != nullptr) delete m_pFirstChild;
}

// Scans the children for the one the new text should follow: ascending, the greatest that is still
// smaller. With "apple" and "pear" present, "kiwi" goes after "apple". If none is smaller the
// answer is TVI_FIRST. The comparison is strict, so a text equal to a child's goes before that
// child.
HTREEITEM CExTreeItem::FindItemToInsertAfter(const char* text, BOOL bAscending) const {
  if (text == nullptr || IsCallbackText(text) || *text == 0) return bAscending ? TVI_LAST : TVI_FIRST;
  CExTreeItem* best = nullptr;
  CString key(text);
  for (CExTreeItem* c = m_pFirstChild; c != nullptr; c = c->m_pNext) {
    const char* t = c->m_item.pszText;
    CString childText(t == nullptr || IsCallbackText(t) ? "" : t);
    int cmp = childText.Collate(key);  // child against the new text
    if (bAscending) {
      if (cmp < 0 && (best == nullptr || childText.Collate(best->m_item.pszText) > 0)) best = c;
    } else {
      if (cmp > 0 && (best == nullptr || childText.Collate(best->m_item.pszText) < 0)) best = c;
    }
  }
  return best != nullptr ? best->Handle() : TVI_FIRST;
}

// Inserts rows for the shown descendants from the given row on and returns the next free row. For
// an item in row 4 with children a (expanded, holding a1) and b, the call with 5 puts a in 5, a1
// in 6, b in 7 and returns 8. Hidden children are passed over with their subtrees.
int CExTreeItem::AddChildrenToCtrl(CExTreeCtrl* ctrl, int row) {
  if (IsHidden() || !m_bExpanded) return row;
  for (CExTreeItem* c = m_pFirstChild; c != nullptr; c = c->m_pNext) {
    if (c->IsHidden()) continue;
    if (ctrl->SetItemAtPos(row, c) < 0) return row;
    row = c->AddChildrenToCtrl(ctrl, row + 1);
  }
  return row;
}

void CExTreeItem::RemoveChildrenFromCtrl(CExTreeCtrl* ctrl) { ctrl->RemoveDescendantRows(this); }

BOOL CExTreeItem::Expand(UINT code, CExTreeCtrl* ctrl) {
  // Taken before the flag changes. A collapse of an item that had no row needs no work on the
  // rows, as its descendants had none either.
  BOOL wasVisible = IsVisible();
  BOOL was = m_bExpanded;
  switch (code) {
    case TVE_COLLAPSE:
      // An item already in the wanted state is left alone; inserting its children's rows again
      // would show them twice.
      if (!m_bExpanded) return TRUE;
      m_bExpanded = FALSE;
      break;
    case TVE_EXPAND:
      if (m_bExpanded) return TRUE;
      m_bExpanded = TRUE;
      break;
    case TVE_TOGGLE: m_bExpanded = !m_bExpanded; break;
    case TVE_COLLAPSERESET:
      // The children are destroyed, not just put away, so the item counts as never expanded and
      // can be filled afresh.
      ctrl->DeleteChildrenItems(this);
      m_bExpanded = m_bExpandedOnce = FALSE;
      return TRUE;
    default: return FALSE;
  }
  if (m_bExpanded) m_bExpandedOnce = TRUE;
  if (!wasVisible && !m_bExpanded) return TRUE;
  if (IsVisible()) {
    if (m_bExpanded && !was) {
      // The root has no row, so its children start at 0; those of another item start just below
      // it.
      int row = m_pParent == nullptr ? 0 : ctrl->GetItemIndexInternal(this) + 1;
      AddChildrenToCtrl(ctrl, row);
    } else if (!m_bExpanded && was) {
      RemoveChildrenFromCtrl(ctrl);
    }
  } else if (m_bExpanded && m_pParent != nullptr) {
    // Expanding under a collapsed parent opens the parent too, and so on upwards. This item's flag
    // is already set, so when the topmost collapsed ancestor adds its rows the recursion in
    // AddChildrenToCtrl brings in this item's children as well.
    m_pParent->Expand(TVE_EXPAND, ctrl);
  }
  return TRUE;
}

int CExTreeItem::Compare(CExTreeItem* other, int col, BOOL bAscending) const {
  auto text = [col](const CExTreeItem* it) {
    if (col != 0) return it->GetSubItemText(col);
    const char* t = it->m_item.pszText;
    // A missing or callback text compares as empty; the parent is not asked for it while sorting.
    return CString(t == nullptr || IsCallbackText(t) ? "" : t);
  };
  int cmp = text(this).Collate(text(other));
  return bAscending ? cmp : -cmp;
}

// Reorders the links and leaves the rows alone; the control's SortChildren takes the rows away
// before and inserts them again after.
void CExTreeItem::SortChildren(int col, BOOL bNoRecursion, BOOL bAscending, PFNTVCOMPARE pfn, LPARAM lParam) {
  if (m_pFirstChild == nullptr) return;
  std::vector<CExTreeItem*> kids;
  for (CExTreeItem* c = m_pFirstChild; c != nullptr; c = c->m_pNext) kids.push_back(c);
  // Bubble passes exchange a pair when it is out of order and stop when none
  // is: the stable order of the same verdicts, reached here at once.
  const int direction = bAscending ? 1 : -1;
  if (pfn != nullptr) {
    std::stable_sort(kids.begin(), kids.end(), [&](CExTreeItem* a, CExTreeItem* b) {
      // The arguments are turned round: a goes first if b compares greater. Equal items give false
      // both ways, as a strict ordering must, and so keep their order. A descending sort flips the
      // sign of the verdict.
      return pfn(b->m_item.lParam, a->m_item.lParam, lParam) * direction > 0;
    });
  } else {
    // Compare's verdicts, each child's text taken once; positions move.
    std::vector<CString> keys;
    keys.reserve(kids.size());
    for (CExTreeItem* c : kids) {
      const char* t = c->m_item.pszText;
      keys.push_back(col != 0 ? c->GetSubItemText(col) : CString(t == nullptr || IsCallbackText(t) ? "" : t));
    }
    // Indices are sorted rather than the items, since the keys stay where they are. For "b", "a",
    // "c" the order becomes 1, 0, 2, and the loop below picks the children by it.
    std::vector<int> order(kids.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    std::stable_sort(order.begin(), order.end(), [&keys, direction](int a, int b) {
      return keys[static_cast<size_t>(b)].Collate(keys[static_cast<size_t>(a)].GetString()) * direction > 0;
    });
    std::vector<CExTreeItem*> sorted(kids.size());
    for (size_t i = 0; i < order.size(); ++i) sorted[i] = kids[static_cast<size_t>(order[i])];
    kids.swap(sorted);
  }
  // The sibling links are rebuilt from the sorted list; the parents do not change.
  CExTreeItem* prev = nullptr;
  for (CExTreeItem* c : kids) {
    c->m_pPrev = prev;
    c->m_pNext = nullptr;
    if (prev != nullptr) prev->m_pNext = c;
    prev = c;
  }
  m_pFirstChild = kids.front();
  m_pLastChild = kids.back();
  // FALSE is passed down, so the sort reaches the whole subtree.
  if (!bNoRecursion)
    for (CExTreeItem* c : kids) c->SortChildren(col, FALSE, bAscending, pfn, lParam);
}

// The source must not contain this item when copying recursively, or the loop would go on copying
// what it has just added; CopyItem checks that. The copy belongs to this item. Rows and the item
// count are left to the caller.
CExTreeItem* CExTreeItem::CopyChild(CExTreeItem* source, HTREEITEM after, BOOL bRecursive) {
  auto* copy = new CExTreeItem();
  *copy = *source;
  AddChild(copy, after);
  if (bRecursive)
    for (CExTreeItem* c = source->m_pFirstChild; c != nullptr; c = c->m_pNext) copy->CopyChild(c, TVI_LAST, TRUE);
  return copy;
}

CExTreeSubItem* CExTreeItem::GetSubItem(int col) const {
  for (const auto& c : m_cells)
    if (c->nCol == col) return c.get();
  return nullptr;
}

// Finds the cell of a column or makes an empty one. The cells are held by pointer, so a returned
// address stays good when m_cells grows.
CExTreeSubItem* CExTreeItem::Cell(int col) {
  if (CExTreeSubItem* c = GetSubItem(col)) return c;
  auto cell = std::make_unique<CExTreeSubItem>();
  cell->nCol = col;
  m_cells.push_back(std::move(cell));
  return m_cells.back().get();
}

// Changes the parts named in uFlags (1 image, 2 font, 4 colour, 8 text) and leaves the others.
// Column 0 is refused because it lives in the item itself. This is the call that creates a cell;
// SetFont, SetDrawEllipsis, SetEditMode and SetTextEx pass over a column that has none, so the
// cell must be set first.
BOOL CExTreeItem::SetSubItem(int col, UINT uFlags, const char* text, int nImage, CFont* font, COLORREF colour) {
  if (col < 1) return FALSE;
  CExTreeSubItem* c = Cell(col);
  if ((uFlags & 1) != 0) c->flags |= 1, c->nImage = nImage;
  if ((uFlags & 2) != 0) {
    c->font = CopyFont(font);
    // A null font with bit 2 takes the cell's font away, and the column is drawn in the default
    // one again.
    c->flags = font != nullptr ? (c->flags | 2) : (c->flags & ~2u);
  }
  if ((uFlags & 4) != 0) c->flags |= 4, c->colour = colour;
  if ((uFlags & 8) != 0) c->flags |= 8, c->text = text != nullptr ? text : "";
  return TRUE;
}

void CExTreeItem::SetSubItemText(const char* text, int col) { SetSubItem(col, 8, text, 0, nullptr, 0); }

CString CExTreeItem::GetSubItemText(int col) const {
  CExTreeSubItem* c = GetSubItem(col);
  return c != nullptr ? c->text : CString();
}

int CExTreeItem::GetSubItemImage(int col) const {
  CExTreeSubItem* c = GetSubItem(col);
  // -1 stands for no image, whether the cell is missing or has never been given one.
  return c != nullptr && (c->flags & 1) != 0 ? c->nImage : -1;
}

int CExTreeItem::GetItemImg(int col, int flag) const {
  // For column 0 flag 0 picks the selected image and other values the normal one; cells have a
  // single image and ignore it.
  if (col == 0) return flag == 0 ? m_item.iSelectedImage : m_item.iImage;
  return GetSubItemImage(col);
}

BOOL CExTreeItem::HasColor(int col) const {
  if (col == 0) return (m_flags & kHasColour) != 0;
  CExTreeSubItem* c = GetSubItem(col);
  return c != nullptr && (c->flags & 4) != 0;
}

COLORREF CExTreeItem::GetItemColor(int col) const {
  if (col == 0) return m_clr;
  CExTreeSubItem* c = GetSubItem(col);
  // An unset colour cannot be told from black here, so HasColor is to be asked first.
  return c != nullptr ? c->colour : 0;
}

BOOL CExTreeItem::HasFont(int col) const {
  if (col == 0) return (m_flags & kHasFont) != 0;
  CExTreeSubItem* c = GetSubItem(col);
  return c != nullptr && (c->flags & 2) != 0;
}

BOOL CExTreeItem::SetFont(int col, CFont* font) {
  if (col == 0) {
    // Column 0 refuses a null font, whereas a cell takes it as a request to drop its font.
    if (font == nullptr) return FALSE;
    m_font = CopyFont(font);
    m_flags |= kHasFont;
    return TRUE;
  }
  CExTreeSubItem* c = GetSubItem(col);
  if (c == nullptr) return FALSE;
  c->font = CopyFont(font);
  c->flags = font != nullptr ? (c->flags | 2) : (c->flags & ~2u);
  return TRUE;
}

CFont* CExTreeItem::GetItemFont(int col) const {
  if (col == 0) return m_font.get();
  CExTreeSubItem* c = GetSubItem(col);
  return c != nullptr ? c->font.get() : nullptr;
}

void CExTreeItem::SetDrawEllipsis(UINT flags, int col) {
  if (col == 0) {
    m_drawFlags = flags;
  } else if (CExTreeSubItem* c = GetSubItem(col)) {
    c->drawFlags = flags;
  }
}

UINT CExTreeItem::GetDrawEllipsis(int col) const {
  if (col == 0) return m_drawFlags;
  CExTreeSubItem* c = GetSubItem(col);
  return c != nullptr ? c->drawFlags : DT_END_ELLIPSIS;
}

void CExTreeItem::SetEditMode(UINT mode, const CStringArray& list, int col) {
  // The modes are those StartEditSubItem tells apart: 0 the plain edit, 1 a choice from the list,
  // 2 a date; 3 bars editing. For a choice the strings are the entries, for a date its lower and
  // upper bounds.
  if (mode > 3) return;
  if (col == 0) {
    m_editMode = mode;
    m_textList.Copy(list);
  } else if (CExTreeSubItem* c = GetSubItem(col)) {
    c->editMode = mode;
    c->textList.Copy(list);
  }
}

UINT CExTreeItem::GetEditMode(int col) const {
  if (col == 0) return m_editMode;
  CExTreeSubItem* c = GetSubItem(col);
  return c != nullptr ? c->editMode : 0;
}

void CExTreeItem::SetTextEx(const CStringArray& list, int col) {
  if (col == 0) {
    m_textList.Copy(list);
  } else if (CExTreeSubItem* c = GetSubItem(col)) {
    c->textList.Copy(list);
  }
}

const CStringArray* CExTreeItem::GetTextEx(int col) const {
  // The result points into the item or its cell and lasts no longer than that.
  if (col == 0) return &m_textList;
  CExTreeSubItem* c = GetSubItem(col);
  return c != nullptr ? &c->textList : nullptr;
}

// --- the control: creation and styles ------------------------------------------

CExTreeCtrl::CExTreeCtrl() {
  // The root has no row but must be expanded, or IsVisible would fail for the items below it.
  m_root.SetExpand(TRUE);
}

CExTreeCtrl::~CExTreeCtrl() {
  m_pDropItem = nullptr;
  m_root.DeleteChildren();
  if (m_itemTip.IsHooked()) m_itemTip.Detach();
}

BOOL CExTreeCtrl::Create(DWORD dwStyle, const RECT& rect, CWnd* pParent, UINT nID, DWORD dwExStyle) {
  // The low half of the style word holds the tree's own bits, which the list view would read as
  // different ones. They are kept in m_dwTreeStyle and translated one by one; the high half, the
  // general window styles, goes through unchanged.
  m_dwTreeStyle = dwStyle & 0xFFFF;
  m_dwExStyle = dwExStyle;
  DWORD style = LVS_REPORT | LVS_OWNERDRAWFIXED | (dwStyle & 0xFFFF0000);
  if ((dwStyle & TVS_SHOWSELALWAYS) != 0) style |= LVS_SHOWSELALWAYS;
  if ((dwStyle & TVS_EDITLABELS) != 0) style |= LVS_EDITLABELS;
  // The list view states this and the column header the other way round: its bit is set when the
  // tree's is missing.
  if ((dwExStyle & TVOXS_MULTISEL) == 0) style |= LVS_SINGLESEL;
  if ((dwExStyle & TVOXS_COLUMNHDR) == 0) style |= LVS_NOCOLUMNHEADER;
  if ((dwExStyle & TVOXS_NOSCROLL) != 0) style |= LVS_NOSCROLL;
  if ((dwExStyle & TVOXS_NOSORTHEADER) != 0) style |= LVS_NOSORTHEADER;
  if ((dwExStyle & TVOXS_SHAREIMAGELISTS) != 0) style |= LVS_SHAREIMAGELISTS;
  if (!CreateEx(0, "SysListView32", "", style, CRect(rect), pParent, nID)) return FALSE;
  SetBkColor(GetSysColor(COLOR_WINDOW));
  SetTextBkColor(GetSysColor(COLOR_WINDOW));
  // Returns at once if PreSubclassWindow has already done the set-up.
  return Init();
}

void CExTreeCtrl::PreSubclassWindow() {
  Init();
  // For a list view that already exists the tree's styles are read back from the list's, the
  // reverse of what Create does.
  DWORD s = CWnd::GetStyle();
  if ((s & LVS_SHOWSELALWAYS) != 0) m_dwTreeStyle |= TVS_SHOWSELALWAYS;
  if ((s & LVS_EDITLABELS) != 0) m_dwTreeStyle |= TVS_EDITLABELS;
  auto setIf = [this](bool on, DWORD bits) { m_dwExStyle = on ? (m_dwExStyle | bits) : (m_dwExStyle & ~bits); };
  setIf((s & LVS_NOCOLUMNHEADER) == 0, TVOXS_COLUMNHDR);
  setIf((s & LVS_SINGLESEL) == 0, TVOXS_MULTISEL);
  setIf((s & LVS_NOSCROLL) != 0, TVOXS_NOSCROLL);
  setIf((s & LVS_NOSORTHEADER) != 0, TVOXS_NOSORTHEADER);
  setIf((s & LVS_SHAREIMAGELISTS) != 0, TVOXS_SHAREIMAGELISTS);
  m_dwExStyle |= TVOXS_ITEMTIPS;
}

BOOL CExTreeCtrl::Init() {
  // Create and PreSubclassWindow both come here. The flag is set at the very end, so a failed
  // attempt is not taken for a finished one.
  if (m_bInit) return TRUE;
  // The dotted pen is preferred for the connecting lines; where it cannot be made a solid one
  // serves.
  if (!m_linePen.CreatePen(PS_ALTERNATE, 1, GetSysColor(COLOR_BTNSHADOW)) &&
      !m_linePen.CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW)))
    return FALSE;
  CRect client;
  GetClientRect(&client);
  // Column 0 carries the tree and has to exist before rows can show; it starts as wide as the
  // client area.
  if (CListCtrl::InsertColumn(0, "", LVCFMT_LEFT, client.Width()) < 0) return FALSE;
  SetTextBkColor(GetSysColor(COLOR_WINDOW));
  AttachHeader();
  m_bInit = TRUE;
  return TRUE;
}

void CExTreeCtrl::AttachHeader() {
  auto header = reinterpret_cast<HWND>(SendMessage(LVM_GETHEADER));
  // Comparing the handles keeps the same header from being subclassed twice.
  if (header != nullptr && header != m_wndHeader.GetSafeHwnd()) m_wndHeader.SubclassWindow(header);
}

LRESULT CExTreeCtrl::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // The item tip is attached with the first message that finds a window. The flag is cleared
  // before Attach, so messages sent meanwhile do not start it again.
  if (m_bItemTipPending && (m_dwExStyle & TVOXS_ITEMTIPS) != 0 && m_itemTip.GetHookedWnd() != this &&
      GetSafeHwnd() != nullptr) {
    m_bItemTipPending = FALSE;
    m_itemTip.Attach(this);
  }
  if (message == WM_TIMER && wParam == kTypeAheadTimer) {
    // The text typed so far is forgotten; the timer stops with it.
    m_strTypeAhead.Empty();
    KillTimer(kTypeAheadTimer);
    m_nTypeAheadTimer = 0;
    return 0;
  }
  if (message == WM_DESTROY && m_nTypeAheadTimer != 0) {
    KillTimer(kTypeAheadTimer);
    m_nTypeAheadTimer = 0;
  }
  // A header created later must be subclassed too, or its sorting clicks and arrow would be
  // missing.
  if (message == WM_PARENTNOTIFY && LOWORD(wParam) == WM_CREATE &&
      reinterpret_cast<HWND>(lParam) == reinterpret_cast<HWND>(SendMessage(LVM_GETHEADER))) {
    AttachHeader();
    return 0;
  }
  if (message == EXITM_NEEDITEMTIP) return OnNeedItemTip(wParam, lParam);
  if (message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK) {
    // The halves are sign-extended: a point left of or above the client area has negative
    // coordinates.
    CPoint p(static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam))),
             static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lParam))));
    // GetEditColumn later uses this point to decide which cell a label edit is meant for.
    if (message == WM_LBUTTONDOWN) m_ptLastClick = p;
    if (GetFocus() != this) SetFocus();
    UINT flags = 0;
    int row = HitTest(p, &flags);
    HTREEITEM h = row >= 0 ? GetItemFromIndex(row) : nullptr;
    if (message == WM_LBUTTONDOWN) {
      if (row < 0) return CListCtrl::DefWindowProc(message, wParam, lParam);
      // The button is tested before the item, because HitTest reports TVHT_ONITEM along with
      // TVHT_ONITEMBUTTON.
      if ((flags & TVHT_ONITEMBUTTON) != 0) {
        // Toggled without the list's handling: the selection stays.
        Expand(h, TVE_TOGGLE);
        RepaintRow(ItemOf(h));
        return 0;
      }
      if ((flags & TVHT_ONITEM) != 0) return CListCtrl::DefWindowProc(message, wParam, lParam);
      CRect r;
      CListCtrl::GetItemRect(row, &r, LVIR_BOUNDS);
      if (GetPickAnywhere() && p.x > r.left + GetItemIndent(ItemOf(h)))
        return CListCtrl::DefWindowProc(message, wParam, lParam);
      return 0;
    }
    if (row >= 0 && ((flags & (TVHT_ONITEM | TVHT_ONITEMBUTTON)) != 0 ||
                     (GetPickAnywhere() && (flags & TVHT_NOWHERE) == 0))) {
      Expand(h, TVE_TOGGLE);
      RepaintRow(ItemOf(h));
    }
    return CListCtrl::DefWindowProc(message, wParam, lParam);
  }
  // A click on a scroll bar takes the focus first (ending an open editor).
  if ((message == WM_VSCROLL || message == WM_HSCROLL) && GetFocus() != this) SetFocus();
  return CListCtrl::DefWindowProc(message, wParam, lParam);
}

BOOL CExTreeCtrl::ModifyStyle(DWORD remove, DWORD add, UINT nFlags) {
  auto map = [](DWORD s) {
    DWORD r = s & 0xFFFF0000;
    if ((s & TVS_EDITLABELS) != 0) r |= LVS_EDITLABELS;
    if ((s & TVS_SHOWSELALWAYS) != 0) r |= LVS_SHOWSELALWAYS;
    return r;
  };
  // Just the two low bits the list view shares in meaning are passed on, with the whole high half.
  // The tree's own copy is kept in m_dwTreeStyle, and a change there repaints, since lines and
  // buttons depend on it.
  DWORD lr = map(remove), la = map(add);
  if (lr != 0 || la != 0) CWnd::ModifyStyle(lr, la, nFlags);
  DWORD old = m_dwTreeStyle;
  // A bit named in both arguments ends up removed.
  m_dwTreeStyle = (old | add) & ~remove;
  if (old != m_dwTreeStyle) Repaint();
  return TRUE;
}

BOOL CExTreeCtrl::ModifyExStyle(DWORD remove, DWORD add, UINT nFlags) {
  DWORD lr = 0, la = 0;
  // These two styles have opposites in the list view: adding TVOXS_MULTISEL removes LVS_SINGLESEL,
  // and adding TVOXS_COLUMNHDR removes LVS_NOCOLUMNHEADER. The three in the table below go the
  // same way in both.
  if ((add & TVOXS_MULTISEL) != 0) lr |= LVS_SINGLESEL;
  if ((remove & TVOXS_MULTISEL) != 0) la |= LVS_SINGLESEL;
  if ((add & TVOXS_COLUMNHDR) != 0) lr |= LVS_NOCOLUMNHEADER;
  if ((remove & TVOXS_COLUMNHDR) != 0) la |= LVS_NOCOLUMNHEADER;
  const DWORD direct[][2] = {{TVOXS_NOSCROLL, LVS_NOSCROLL},
                             {TVOXS_NOSORTHEADER, LVS_NOSORTHEADER},
                             {TVOXS_SHAREIMAGELISTS, LVS_SHAREIMAGELISTS}};
  for (const auto& d : direct) {
    if ((add & d[0]) != 0) la |= d[1];
    if ((remove & d[0]) != 0) lr |= d[1];
  }
  if ((lr | la) != 0) {
    // Refused before m_dwExStyle changes, so the tree's styles and the list's do not drift apart.
    if (GetSafeHwnd() == nullptr) return FALSE;
    CWnd::ModifyStyle(lr, la, nFlags);
  }
  bool tipOn = (m_dwExStyle & TVOXS_ITEMTIPS) != 0;
  if ((add & TVOXS_ITEMTIPS) != 0 && !tipOn) {
    m_itemTip.Attach(this);
    m_bItemTipPending = FALSE;
  } else if ((remove & TVOXS_ITEMTIPS) != 0 && tipOn) {
    m_itemTip.Detach();
  }
  DWORD old = m_dwExStyle;
  m_dwExStyle = (old | add) & ~remove;
  if (old != m_dwExStyle) Repaint();
  return TRUE;
}

CWnd* CExTreeCtrl::GetHeaderCtrlHandle() {
  return GetSafeHwnd() != nullptr ? CWnd::FromHandle(reinterpret_cast<HWND>(SendMessage(LVM_GETHEADER))) : nullptr;
}

int CExTreeCtrl::GetColumnsCount() const {
  // Asks for columns 0, 1, 2 and so on until one is missing; the first failure is the count.
  int n = 0;
  LVCOLUMN col{};
  col.mask = LVCF_WIDTH;
  while (GetColumn(n, &col)) ++n;
  return n;
}

// --- rows ---------------------------------------------------------------------

int CExTreeCtrl::GetItemIndexInternal(CExTreeItem* item) {
  // The flag answers for items without a row and saves them a search through the list. The root is
  // reported as -1 too, so callers have to treat it apart from an item that is out of sight.
  if (item == nullptr || item == &m_root || !item->m_bHasRow) return -1;
  return FindRow(item);
}

int CExTreeCtrl::FindRow(CExTreeItem* item) {
  auto data = reinterpret_cast<DWORD_PTR>(item);
  int count = GetItemCount();
  // Appending and walking rows in order ask for the rows near the last one.
  for (int r : {m_nLastRow, m_nLastRow + 1, m_nLastRow - 1, count - 1}) {
    if (r >= 0 && r < count && CListCtrl::GetItemData(r) == data) return m_nLastRow = r;
  }
  // m_nLastRow is a hint, checked against the row's data above; a stale value costs a full search
  // but cannot give a wrong row.
  LVFINDINFO info{LVFI_PARAM, nullptr, static_cast<LPARAM>(data)};
  int r = FindItem(&info);
  if (r >= 0) m_nLastRow = r;
  return r;
}

int CExTreeCtrl::SetItemAtPos(int row, CExTreeItem* item) {
  LVITEM lv{};
  lv.mask = LVIF_TEXT | LVIF_PARAM;
  lv.iItem = row;
  // The row holds no text of its own: painting takes it from the item, so a changed text need not
  // be copied here. lParam is the link by which a row leads back to its item.
  lv.pszText = LPSTR_TEXTCALLBACK;
  lv.lParam = reinterpret_cast<LPARAM>(item);
  // Negative images are not passed on; DrawItemImages asks for those when it paints.
  if (item->m_item.iImage >= 0) lv.mask |= LVIF_IMAGE, lv.iImage = item->m_item.iImage;
  if ((item->m_item.state & TVIS_STATEIMAGEMASK) != 0) {
    lv.mask |= LVIF_STATE;
    lv.state = item->m_item.state & TVIS_STATEIMAGEMASK;
    lv.stateMask = LVIS_STATEIMAGEMASK;
  }
  int r = CListCtrl::InsertItem(&lv);
  if (r >= 0) {
    // New rows are often added in order, so the next search will likely start near this one. A row
    // made here carries just the state image; selection and focus live in the list and are not
    // restored.
    m_nLastRow = r;
    item->m_bHasRow = true;
  }
  return r;
}

// Gives a linked item its row, right after the nearest item before it that is visible. If A is
// expanded and ends with A2, a new sibling after A goes below A2; if A is collapsed, A2 is passed
// over and it goes below A. Rows for the item's own children are left to the caller.
BOOL CExTreeCtrl::AddItemToCtrl(CExTreeItem* item) {
  // A count of 0 becomes 1, so the parent shows its button; another value, set by the user of the
  // control, is kept.
  if (item->m_pParent != nullptr && item->m_pParent->m_item.cChildren == 0) item->m_pParent->m_item.cChildren = 1;
  if (!item->IsVisible()) return TRUE;
  CExTreeItem* prev = item->GetPrevInTree();
  while (prev != nullptr && prev != &m_root && !prev->IsVisible()) prev = prev->GetPrevInTree();
  // The walk back reaches the root at the latest, unless the item is not linked into this tree.
  if (prev == nullptr) return FALSE;
  int row = prev == &m_root ? 0 : GetItemIndexInternal(prev) + 1;
  return SetItemAtPos(row, item) >= 0;
}

void CExTreeCtrl::RemoveDescendantRows(CExTreeItem* item) {
  // A missing row gives -1 + 1 = 0, which the next line tells apart from the root's genuine 0.
  int first = item == &m_root ? 0 : FindRow(item) + 1;
  if (item != &m_root && first == 0) return;
  int count = GetItemCount(), last = first;
  // The rows of the descendants follow the item's row without a gap.
  while (last < count) {
    auto* it = reinterpret_cast<CExTreeItem*>(CListCtrl::GetItemData(last));
    bool below = false;
    // Whether a row belongs below the item is read from the parent links, so this must run before
    // the item or its descendants are unlinked or deleted.
    for (CExTreeItem* p = it->m_pParent; p != nullptr; p = p->m_pParent)
      if (p == item) {
        below = true;
        break;
      }
    if (!below) break;
    it->m_bHasRow = false;
    ++last;
  }
  // The rows go in one block: for an item in row 3 with two descendants shown, first is 4, last
  // ends at 6 and two rows are deleted. The flags were cleared on the way, while the rows could
  // still be read.
  if (last > first) DeleteItems(first, last - first);
  m_nLastRow = first - 1;
}

// Clears the drop mark if it lies on the given item or below it. It must run while the parent
// links are whole and before the item is freed, or m_pDropItem would point at freed memory.
void CExTreeCtrl::ForgetDropMark(CExTreeItem* gone) {
  for (CExTreeItem* p = m_pDropItem; p != nullptr; p = p->m_pParent)
    if (p == gone) {
      m_pDropItem = nullptr;
      return;
    }
}

// Takes the item and its subtree out of the tree and returns how many items that was, itself
// included, for m_nItemsCount. With free unset the item survives, unlinked and childless, for
// DeleteItem to report. The rows must be gone already, as their data points at these items.
int CExTreeCtrl::DestroyCounted(CExTreeItem* item, bool free) {
  int n = 1;
  for (CExTreeItem* it = item->m_pFirstChild; it != nullptr;) {
    // Counting walks the subtree once in pre-order, staying inside it.
    ++n;
    if (it->m_pFirstChild != nullptr) {
      it = it->m_pFirstChild;
      continue;
    }
    while (it != item && it->m_pNext == nullptr) it = it->m_pParent;
    it = it == item ? nullptr : it->m_pNext;
  }
  ForgetDropMark(item);
  if (free) {
    delete item;
  } else {
    item->Unlink();
    item->DeleteChildren();
  }
  return n;
}

// --- items ----------------------------------------------------------------------

CExTreeItem* CExTreeCtrl::GetXItem(HTREEITEM h) {
  // TVI_ROOT leads to m_root; TVI_FIRST and TVI_LAST are places, not items, and must not be turned
  // into pointers. Other values are taken to be handles of live items.
  if (h == TVI_ROOT) return &m_root;
  if (h == TVI_FIRST || h == TVI_LAST) return nullptr;
  return ItemOf(h);
}

HTREEITEM CExTreeCtrl::InsertItem(const char* text, HTREEITEM hParent, HTREEITEM hAfter) {
  CExTreeItem* parent = hParent == nullptr ? &m_root : GetXItem(hParent);
  if (parent == nullptr) return nullptr;
  // Turned into a definite place here, because AddChild knows no sorting.
  if (hAfter == TVI_SORT) hAfter = parent->FindItemToInsertAfter(text, TRUE);
  auto* item = new CExTreeItem(text);
  // Read before the child is linked: a first child can give the parent a button, and the parent's
  // row then has to be painted again.
  bool button = parent->NeedDrawButton();
  parent->AddChild(item, hAfter);
  AddItemToCtrl(item);
  if (HasButtons() && button != static_cast<bool>(parent->NeedDrawButton())) RepaintRow(parent);
  // Counts items, not rows, so hidden ones and those under collapsed parents are included.
  ++m_nItemsCount;
  return item->Handle();
}

HTREEITEM CExTreeCtrl::InsertItem(TVINSERTSTRUCT* ins) {
  // The caller's record is written to: a null parent becomes TVI_ROOT, and the new handle is
  // filled in below.
  if (ins->hParent == nullptr) ins->hParent = TVI_ROOT;
  CExTreeItem* parent = GetXItem(ins->hParent);
  if (parent == nullptr) return nullptr;
  const char* text = (ins->item.mask & TVIF_TEXT) != 0 ? ins->item.pszText : "";
  HTREEITEM after = ins->hInsertAfter;
  if (after == TVI_SORT) after = parent->FindItemToInsertAfter(text, TRUE);
  auto* item = new CExTreeItem(text);
  bool button = parent->NeedDrawButton();
  parent->AddChild(item, after);
  ins->item.mask |= TVIF_HANDLE;
  ins->item.hItem = item->Handle();
  // Set before the item gets its row, so that SetItemAtPos finds the image and state already
  // there. Without a row SetItem skips its steps on the list, among them expanding by
  // TVIS_EXPANDED.
  SetItem(&ins->item);
  AddItemToCtrl(item);
  if (HasButtons() && button != static_cast<bool>(parent->NeedDrawButton())) RepaintRow(parent);
  ++m_nItemsCount;
  return item->Handle();
}

BOOL CExTreeCtrl::DeleteItem(HTREEITEM h) {
  CExTreeItem* item = GetXItem(h);
  if (item == nullptr) return FALSE;
  // Deleting the root empties the whole control in one go: items first, then the rows.
  if (item == &m_root) {
    m_pDropItem = nullptr;
    m_root.DeleteChildren();
    m_nItemsCount = 0;
    m_nLastRow = -1;
    return CListCtrl::DeleteAllItems();
  }
  // Hiding removes the item's row and those of its shown descendants, while the links
  // RemoveDescendantRows needs are still in place.
  if (!HideItem(h, TRUE)) return FALSE;
  CExTreeItem* parent = item->m_pParent;
  // Asks whether this is the last child. A cChildren of 1, as AddItemToCtrl sets it, then returns
  // to 0 and the button disappears; other values are left as the caller set them.
  if (parent != nullptr && (parent->m_pFirstChild == nullptr || parent->m_pFirstChild->m_pNext == nullptr) &&
      parent->m_item.cChildren == 1)
    parent->m_item.cChildren = 0;
  // The item is out of the tree and counted off before the parent hears of
  // it; its memory (and so the record's text) lasts until the reply.
  std::unique_ptr<CExTreeItem> gone(item);
  // The descendants are freed and counted here without a notification; the parent hears of the
  // item itself.
  m_nItemsCount -= static_cast<UINT>(DestroyCounted(item, false));
  TVITEM old = item->m_item;
  old.mask |= TVIF_HANDLE;
  old.hItem = h;
  SendDeleteItemNotify(old);
  return TRUE;
}

BOOL CExTreeCtrl::DeleteChildrenItems(HTREEITEM h) {
  CExTreeItem* item = GetXItem(h);
  return item != nullptr && DeleteChildrenItems(item);
}

BOOL CExTreeCtrl::DeleteChildrenItems(CExTreeItem* item) {
  // The rows go first, as they point at the items the loop frees. Where the item is out of sight
  // or collapsed there are none.
  if (item->IsVisible() && item->m_bExpanded) RemoveDescendantRows(item);
  while (item->m_pFirstChild != nullptr) m_nItemsCount -= static_cast<UINT>(DestroyCounted(item->m_pFirstChild));
  item->m_item.cChildren = 0;
  return TRUE;
}

BOOL CExTreeCtrl::GetItem(TVITEM* rec) {
  CExTreeItem* item = GetXItem(rec->hItem);
  if (item == nullptr) return FALSE;
  // Collects the fields whose value the parent supplies, so that one TVN_GETDISPINFO at the end
  // can ask for them together.
  UINT callbacks = 0;
  if ((rec->mask & TVIF_TEXT) != 0) {
    if (IsCallbackText(item->m_item.pszText)) {
      callbacks |= TVIF_TEXT;
    } else if (item->m_item.pszText != nullptr && rec->pszText != nullptr && rec->cchTextMax > 0) {
      // The text is cut to the caller's buffer, terminator included: with cchTextMax 300 at most
      // 299 characters are copied.
      size_t n = std::strlen(item->m_item.pszText), room = static_cast<size_t>(rec->cchTextMax - 1);
      if (n > room) n = room;
      std::memcpy(rec->pszText, item->m_item.pszText, n);
      rec->pszText[n] = 0;
    }
  }
  if ((rec->mask & TVIF_IMAGE) != 0) {
    rec->iImage = item->m_item.iImage;
    if (rec->iImage == -1) callbacks |= TVIF_IMAGE;
  }
  if ((rec->mask & TVIF_PARAM) != 0) rec->lParam = item->m_item.lParam;
  if ((rec->mask & TVIF_SELECTEDIMAGE) != 0) {
    rec->iSelectedImage = item->m_item.iSelectedImage;
    if (rec->iSelectedImage == -1) callbacks |= TVIF_SELECTEDIMAGE;
  }
  if ((rec->mask & TVIF_STATE) != 0) {
    // Focus and selection are read from the row, and expansion from the item's flags, because the
    // stored state may be out of date on these. The merged state is stored back before the
    // caller's mask is applied.
    UINT s = item->m_item.state & ~(TVIS_FOCUSED | TVIS_SELECTED | TVIS_EXPANDED | TVIS_EXPANDEDONCE);
    int row = GetItemIndexInternal(item);
    if (row >= 0) s |= CListCtrl::GetItemState(row, LVIS_FOCUSED | LVIS_SELECTED);
    if (item->m_bExpanded) s |= TVIS_EXPANDED;
    if (item->m_bExpandedOnce) s |= TVIS_EXPANDEDONCE;
    item->m_item.state = s;
    rec->state = s & rec->stateMask;
  }
  if ((rec->mask & TVIF_CHILDREN) != 0) rec->cChildren = item->m_item.cChildren;
  if (callbacks != 0) {
    // The caller's mask is narrowed to the fields that were asked of the parent and is not put
    // back.
    rec->mask = callbacks;
    SendGetDispInfoNotify(rec);
  }
  return TRUE;
}

BOOL CExTreeCtrl::SetItem(TVITEM* rec) {
  CExTreeItem* item = GetXItem(rec->hItem);
  if (item == nullptr) return FALSE;
  UINT callbacks = 0;
  if ((rec->mask & TVIF_IMAGE) != 0) {
    item->m_item.iImage = rec->iImage;
    if (rec->iImage == -1) callbacks |= TVIF_IMAGE;
  }
  if ((rec->mask & TVIF_TEXT) != 0) {
    item->SetText(rec->pszText);
    if (IsCallbackText(rec->pszText)) callbacks |= TVIF_TEXT;
  }
  if ((rec->mask & TVIF_STATE) != 0) {
    // Bits outside the mask keep their old value.
    UINT s = (item->m_item.state & ~rec->stateMask) | (rec->state & rec->stateMask);
    if ((rec->stateMask & TVIS_OVERLAYMASK) != 0 && (rec->state & TVIS_OVERLAYMASK) != 0) s |= TVIS_OVERLAYMASK;
    item->m_item.state = s;
  }
  if ((rec->mask & TVIF_PARAM) != 0) item->m_item.lParam = rec->lParam;
  if ((rec->mask & TVIF_SELECTEDIMAGE) != 0) {
    item->m_item.iSelectedImage = rec->iSelectedImage;
    if (rec->iSelectedImage == -1) callbacks |= TVIF_SELECTEDIMAGE;
  }
  if ((rec->mask & TVIF_CHILDREN) != 0) item->m_item.cChildren = rec->cChildren;
  if (callbacks != 0) {
    // A field set to its callback value is announced to the parent with TVN_SETDISPINFO. A copy
    // goes out, so the caller's mask stays whole for the steps below.
    TVITEM copy = *rec;
    copy.mask = callbacks;
    SendSetDispInfoNotify(&copy);
  }
  int row = GetItemIndexInternal(item);
  // The item holds the new values by now; what follows brings its row into line. An item out of
  // sight has none, and SetItemAtPos will copy the image and state image when it gets one.
  if (row >= 0) {
    if ((rec->mask & TVIF_IMAGE) != 0) {
      LVITEM lv{};
      lv.mask = LVIF_IMAGE;
      lv.iItem = row;
      lv.iImage = rec->iImage;
      if (!CListCtrl::SetItem(&lv)) return FALSE;
    }
    if ((rec->mask & TVIF_STATE) != 0) {
      // These bits have the same values in tree and list views, so they can be handed on
      // unchanged.
      UINT mask = rec->stateMask & (TVIS_STATEIMAGEMASK | TVIS_SELECTED | TVIS_CUT | TVIS_DROPHILITED);
      UINT state = rec->state & mask;
      if ((rec->stateMask & TVIS_OVERLAYMASK) != 0) {
        mask |= LVIS_OVERLAYMASK;
        if ((rec->state & TVIS_OVERLAYMASK) != 0) state |= LVIS_OVERLAYMASK;
      }
      if (mask != 0 && !CListCtrl::SetItemState(row, state, mask)) return FALSE;
      // Goes through the control's Expand, so the parent is notified and can refuse.
      if ((rec->stateMask & TVIS_EXPANDED) != 0)
        Expand(item->Handle(), (rec->state & TVIS_EXPANDED) != 0 ? TVE_EXPAND : TVE_COLLAPSE);
    }
  }
  // One item at a time carries the drop highlight. The new one is recorded before the old one is
  // cleared; the call for the old one has an empty state and so does not enter this block again.
  if ((rec->mask & TVIF_STATE) != 0 && (rec->stateMask & rec->state & TVIS_DROPHILITED) != 0 && row >= 0 &&
      item != m_pDropItem) {
    CExTreeItem* prev = m_pDropItem;
    m_pDropItem = item;
    if (prev != nullptr) SetItemState(prev->Handle(), 0, TVIS_DROPHILITED);
    Repaint();
  }
  return TRUE;
}

BOOL CExTreeCtrl::SetItem(HTREEITEM h, UINT nMask, const char* text, int nImage, int nSelectedImage, UINT nState,
                          UINT nStateMask, LPARAM lParam) {
  TVITEM rec{};
  rec.mask = nMask;
  rec.hItem = h;
  rec.pszText = const_cast<char*>(text);
  rec.iImage = nImage;
  rec.iSelectedImage = nSelectedImage;
  rec.state = nState;
  rec.stateMask = nStateMask;
  rec.lParam = lParam;
  return SetItem(&rec);
}

CString CExTreeCtrl::GetItemText(HTREEITEM h, int col) {
  CExTreeItem* item = GetXItem(h);
  if (item == nullptr) return CString();
  if (col > 0) return item->GetSubItemText(col);
  static char buffer[300];
  // Column 0 goes through GetItem, so a callback text is fetched from the parent. The result is
  // cut to 299 characters and copied out of the shared buffer before the next call can overwrite
  // it. Cell texts are returned whole.
  buffer[0] = 0;
  TVITEM rec{};
  rec.mask = TVIF_TEXT | TVIF_HANDLE;
  rec.hItem = h;
  rec.pszText = buffer;
  rec.cchTextMax = sizeof buffer;
  GetItem(&rec);
  return CString(rec.pszText != nullptr && !IsCallbackText(rec.pszText) ? rec.pszText : "");
}

BOOL CExTreeCtrl::SetItemText(HTREEITEM h, const char* text, int col) {
  CExTreeItem* item = GetXItem(h);
  if (item == nullptr || col < 0) return FALSE;
  if (col == 0) return SetItem(h, TVIF_TEXT, text, 0, 0, 0, 0, 0);
  item->SetSubItemText(text, col);
  return TRUE;
}

BOOL CExTreeCtrl::GetItemImage(HTREEITEM h, int& nImage, int& nSelectedImage, int col) {
  CExTreeItem* item = GetXItem(h);
  if (item == nullptr) return FALSE;
  if (col > 0) {
    CExTreeSubItem* c = item->GetSubItem(col);
    // A cell without an image gives FALSE and leaves both results untouched. Cells have no
    // selected image, hence the 0.
    if (c == nullptr || (c->flags & 1) == 0) return FALSE;
    nImage = c->nImage;
    nSelectedImage = 0;
    return TRUE;
  }
  TVITEM rec{};
  rec.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_HANDLE;
  rec.hItem = h;
  BOOL ok = GetItem(&rec);
  nImage = rec.iImage;
  nSelectedImage = rec.iSelectedImage;
  return ok;
}

BOOL CExTreeCtrl::SetItemImage(HTREEITEM h, int nImage, int nSelectedImage, int col) {
  if (col == 0) return SetItem(h, TVIF_IMAGE | TVIF_SELECTEDIMAGE, nullptr, nImage, nSelectedImage, 0, 0, 0);
  return SetSubItem(h, col, 1, nullptr, nImage);
}

UINT CExTreeCtrl::GetItemState(HTREEITEM h, UINT nStateMask) {
  TVITEM rec{};
  rec.mask = TVIF_STATE | TVIF_HANDLE;
  rec.hItem = h;
  rec.stateMask = nStateMask;
  // An unknown item leaves the zeroed record as it is, so the answer is 0.
  GetItem(&rec);
  return rec.state;
}

BOOL CExTreeCtrl::SetItemState(HTREEITEM h, UINT nState, UINT nStateMask) {
  return SetItem(h, TVIF_STATE, nullptr, 0, 0, nState, nStateMask, 0);
}

DWORD_PTR CExTreeCtrl::GetItemData(HTREEITEM h) {
  TVITEM rec{};
  rec.mask = TVIF_PARAM | TVIF_HANDLE;
  rec.hItem = h;
  GetItem(&rec);
  return static_cast<DWORD_PTR>(rec.lParam);
}

BOOL CExTreeCtrl::SetItemData(HTREEITEM h, DWORD_PTR data) {
  return SetItem(h, TVIF_PARAM, nullptr, 0, 0, 0, 0, static_cast<LPARAM>(data));
}

BOOL CExTreeCtrl::SetSubItem(HTREEITEM h, int col, UINT uFlags, const char* text, int nImage, CFont* font,
                             COLORREF colour) {
  CExTreeItem* item = GetXItem(h);
  if (item == nullptr || !item->SetSubItem(col, uFlags, text, nImage, font, colour)) return FALSE;
  RepaintRow(item);
  return TRUE;
}

BOOL CExTreeCtrl::SetItemColor(HTREEITEM h, COLORREF colour, int col) {
  CExTreeItem* item = GetXItem(h);
  if (item == nullptr) return FALSE;
  if (col == 0) {
    item->SetColor(colour);
  } else {
    CExTreeSubItem* c = item->GetSubItem(col);
    // A colour needs an existing cell; unlike SetSubItem this call does not make one.
    if (c == nullptr) return FALSE;
    c->colour = colour;
    c->flags |= 4;
  }
  RepaintRow(item);
  return TRUE;
}

COLORREF CExTreeCtrl::GetItemColor(HTREEITEM h, int col) {
  CExTreeItem* item = GetXItem(h);
  if (item == nullptr) return 0;
  return item->HasColor(col) ? item->GetItemColor(col) : GetSysColor(COLOR_BTNTEXT);
}

BOOL CExTreeCtrl::SetItemFont(HTREEITEM h, CFont* font, int col) {
  CExTreeItem* item = GetXItem(h);
  if (item == nullptr || !item->SetFont(col, font)) return FALSE;
  RepaintRow(item);
  return TRUE;
}

CFont* CExTreeCtrl::GetItemFont(HTREEITEM h, int col) {
  CExTreeItem* item = GetXItem(h);
  return item != nullptr ? item->GetItemFont(col) : nullptr;
}

BOOL CExTreeCtrl::SetItemDrawEllipsis(HTREEITEM h, UINT flags, int col) {
  CExTreeItem* item = GetXItem(h);
  if (item == nullptr) return FALSE;
  item->SetDrawEllipsis(flags, col);
  return TRUE;
}

BOOL CExTreeCtrl::GetItemDrawEllipsis(HTREEITEM h, UINT& flags, int col) {
  CExTreeItem* item = GetXItem(h);
  if (item == nullptr) return FALSE;
  flags = item->GetDrawEllipsis(col);
  return TRUE;
}

BOOL CExTreeCtrl::DisableItem(HTREEITEM h, BOOL bDisable) {
  CExTreeItem* item = GetXItem(h);
  if (item == nullptr) return FALSE;
  // Both sides are compared as truth values, and an unchanged state costs no repaint. A disabled
  // item is drawn grey and its labels cannot be edited.
  if (static_cast<bool>(item->IsDisabled()) == static_cast<bool>(bDisable)) return TRUE;
  item->SetDisabled(bDisable);
  RepaintRow(item);
  return TRUE;
}

BOOL CExTreeCtrl::IsItemDisabled(HTREEITEM h) {
  CExTreeItem* item = GetXItem(h);
  return item != nullptr && item->IsDisabled();
}

// Adds or removes the rows of an item and its shown descendants along with the flag. DeleteItem,
// CopyItem and MoveItem use it to keep the list in step with the links. An item already in the
// wanted state returns TRUE with nothing done.
BOOL CExTreeCtrl::HideItem(HTREEITEM h, BOOL bHide) {
  CExTreeItem* item = GetXItem(h);
  if (item == nullptr) return FALSE;
  if (static_cast<bool>(item->IsHidden()) == static_cast<bool>(bHide)) return TRUE;
  BeginWaitCursor();
  SetRedraw(FALSE);
  BOOL result = TRUE;
  // The row above and the item's own row are looked up before the flag changes, as IsVisible
  // depends on it.
  CExTreeItem* prevRow = item->GetPrevInTree();
  while (prevRow != nullptr && prevRow != &m_root && !prevRow->IsVisible())
    prevRow = prevRow->GetPrevInTree();
  CExTreeItem* prevSibling = item->m_pPrev;
  int row = GetItemIndexInternal(item);
  item->SetHidden(bHide);
  if (bHide) {
    if (row >= 0) {
      // The descendants' rows go before the item's own, because they are found by counting on from
      // it.
      if (item->m_bExpanded) RemoveDescendantRows(item);
      result = CListCtrl::DeleteItem(row);
      item->m_bHasRow = false;
      m_nLastRow = -1;
    }
  } else if (item->IsVisible()) {
    if (!AddItemToCtrl(item)) {
      result = FALSE;
    } else if (item->m_bExpanded) {
      // The item was given one row; if it is expanded, its children follow directly below.
      item->AddChildrenToCtrl(this, GetItemIndexInternal(item) + 1);
    }
  }
  // Hiding or showing an item can change which sibling is the last one seen. The rows from the
  // previous sibling down to the one above are painted again, so that their connecting lines end
  // or go on correctly.
  if (prevRow != nullptr && prevRow != &m_root && prevSibling != nullptr) RedrawTreeItems(prevSibling->Handle(),
                                                                                            prevRow->Handle());
  SetRedraw(TRUE);
  EndWaitCursor();
  return result;
}

BOOL CExTreeCtrl::IsItemHidden(HTREEITEM h) {
  CExTreeItem* item = GetXItem(h);
  return item != nullptr && item->IsHidden();
}

HTREEITEM CExTreeCtrl::GetFirstHiddenItem() { return GetNextHiddenItem(m_root.Handle()); }

HTREEITEM CExTreeCtrl::GetNextHiddenItem(HTREEITEM h) {
  CExTreeItem* item = GetXItem(h);
  // Starts behind the given item and walks the whole tree, collapsed parts included, so it finds
  // hidden items that would have no row anyway.
  for (CExTreeItem* it = item != nullptr ? item->GetNextInTree() : nullptr; it != nullptr; it = it->GetNextInTree())
    if (it->IsHidden()) return it->Handle();
  return nullptr;
}

HTREEITEM CExTreeCtrl::GetPrevHiddenItem(HTREEITEM h) {
  CExTreeItem* item = GetXItem(h);
  for (CExTreeItem* it = item != nullptr ? item->GetPrevInTree() : nullptr; it != nullptr && it != &m_root;
       it = it->GetPrevInTree())
    if (it->IsHidden()) return it->Handle();
  return nullptr;
}

BOOL CExTreeCtrl::SetEditMode(HTREEITEM h, UINT mode, const CStringArray& list, int col) {
  CExTreeItem* item = GetXItem(h);
  if (item == nullptr) return FALSE;
  item->SetEditMode(mode, list, col);
  return TRUE;
}

// The empty list replaces the one stored before, here and in the next method.
BOOL CExTreeCtrl::SetPlainEditMode(HTREEITEM h, int col) { return SetEditMode(h, 0, CStringArray(), col); }
BOOL CExTreeCtrl::SetNoEditMode(HTREEITEM h, int col) { return SetEditMode(h, 3, CStringArray(), col); }

BOOL CExTreeCtrl::SetItemTextEx(HTREEITEM h, const CStringArray& list, int col) {
  CExTreeItem* item = GetXItem(h);
  if (item == nullptr) return FALSE;
  item->SetTextEx(list, col);
  return TRUE;
}

CStringArray* CExTreeCtrl::GetItemTextEx(HTREEITEM h, int col) {
  CExTreeItem* item = GetXItem(h);
  // A pointer to the item's own list: changes made through it take effect directly, and it must
  // not be kept once the item or its cell is gone.
  return item != nullptr ? const_cast<CStringArray*>(item->GetTextEx(col)) : nullptr;
}

UINT CExTreeCtrl::GetEditMode(HTREEITEM h, int col) {
  CExTreeItem* item = GetXItem(h);
  return item != nullptr ? item->GetEditMode(col) : 0;
}

int CExTreeCtrl::GetItemIndex(HTREEITEM h) { return GetItemIndexInternal(GetXItem(h)); }

HTREEITEM CExTreeCtrl::GetItemFromIndex(int row) const {
  // -1 leads back to the root, matching what GetItemIndexInternal gives for it.
  if (row == -1) return const_cast<CExTreeItem&>(m_root).Handle();
  return reinterpret_cast<HTREEITEM>(CListCtrl::GetItemData(row));
}

int CExTreeCtrl::GetItemIndent(HTREEITEM h) {
  CExTreeItem* item = GetXItem(h);
  return item != nullptr ? GetItemIndent(item) : 0;
}

int CExTreeCtrl::GetItemIndent(CExTreeItem* item) const {
  int level = item->GetItemLevel();
  // Top items have level 1. They get a step of indent when lines or buttons are shown at the root;
  // otherwise the whole tree moves one step left. With an indent of 19 a top item starts at 19 or
  // 0, and its child at 38 or 19.
  if ((m_dwTreeStyle & (TVS_HASLINES | TVS_HASBUTTONS)) == 0 || (m_dwTreeStyle & TVS_LINESATROOT) == 0) --level;
  return level * static_cast<int>(m_nIndent);
}

// --- navigation -------------------------------------------------------------------

HTREEITEM CExTreeCtrl::GetParentItem(HTREEITEM h) {
  CExTreeItem* item = GetXItem(h);
  return item != nullptr && item->m_pParent != nullptr ? item->m_pParent->Handle() : nullptr;
}

HTREEITEM CExTreeCtrl::GetChildItem(HTREEITEM h) {
  CExTreeItem* item = GetXItem(h);
  return item != nullptr && item->m_pFirstChild != nullptr ? item->m_pFirstChild->Handle() : nullptr;
}

HTREEITEM CExTreeCtrl::GetNextSiblingItem(HTREEITEM h) {
  CExTreeItem* item = GetXItem(h);
  return item != nullptr && item->m_pNext != nullptr ? item->m_pNext->Handle() : nullptr;
}

HTREEITEM CExTreeCtrl::GetPrevSiblingItem(HTREEITEM h) {
  CExTreeItem* item = GetXItem(h);
  return item != nullptr && item->m_pPrev != nullptr ? item->m_pPrev->Handle() : nullptr;
}

BOOL CExTreeCtrl::ItemHasChildren(HTREEITEM h) {
  CExTreeItem* item = GetXItem(h);
  return item != nullptr && item->ItemHasChildren();
}

HTREEITEM CExTreeCtrl::GetNextItem(HTREEITEM h, UINT code) {
  CExTreeItem* item = GetXItem(h);
  auto itemOfRow = [this](int row) { return row >= 0 ? GetItemFromIndex(row) : nullptr; };
  switch (code) {
    case TVGN_ROOT:
      return item != nullptr && item->m_pParent != nullptr ? item->m_pParent->m_pFirstChild->Handle() : nullptr;
    case TVGN_NEXT: return GetNextSiblingItem(h);
    case TVGN_PREVIOUS: return GetPrevSiblingItem(h);
    case TVGN_PARENT: return GetParentItem(h);
    case TVGN_CHILD: return GetChildItem(h);
    case TVGN_FIRSTVISIBLE: return GetFirstVisibleItem();
    case TVGN_NEXTVISIBLE: return GetNextVisibleItem(h, TRUE);
    case TVGN_PREVIOUSVISIBLE: return GetPrevVisibleItem(h, TRUE);
    case TVGN_DROPHILITE: {
      // The list is searched from its beginning when no item or the root is given, otherwise from
      // behind the item's row.
      int from = item == nullptr || item == &m_root ? -1 : GetItemIndexInternal(item);
      return itemOfRow(CListCtrl::GetNextItem(from, LVNI_DROPHILITED));
    }
    case TVGN_CARET: {
      HTREEITEM f = itemOfRow(CListCtrl::GetNextItem(-1, LVNI_FOCUSED));
      // The focused item counts as the caret only if it is selected too.
      return f != nullptr && (GetItemState(f, TVIS_SELECTED) & TVIS_SELECTED) != 0 ? f : nullptr;
    }
    case 0x30: return itemOfRow(CListCtrl::GetNextItem(-1, LVNI_SELECTED));
    case 0x31: {
      int row = GetItemIndexInternal(item);
      return row < 0 ? nullptr : itemOfRow(CListCtrl::GetNextItem(row, LVNI_SELECTED));
    }
    default: return nullptr;
  }
}

HTREEITEM CExTreeCtrl::GetDropHilightItem() {
  int row = CListCtrl::GetNextItem(-1, LVNI_DROPHILITED);
  return row >= 0 ? GetItemFromIndex(row) : nullptr;
}

HTREEITEM CExTreeCtrl::GetFocusedItem() {
  int row = CListCtrl::GetNextItem(-1, LVNI_FOCUSED);
  return row >= 0 ? GetItemFromIndex(row) : nullptr;
}

BOOL CExTreeCtrl::SetFocusedItem(HTREEITEM h) {
  int row = GetItemIndexInternal(GetXItem(h));
  // An item out of sight cannot take the focus; this is not reported as a failure.
  if (row < 0) return TRUE;
  return CListCtrl::SetItemState(row, LVIS_FOCUSED, LVIS_FOCUSED);
}

HTREEITEM CExTreeCtrl::GetFirstVisibleItem() {
  int top = GetTopIndex();
  return top >= 0 && top < GetItemCount() ? GetItemFromIndex(top) : nullptr;
}

HTREEITEM CExTreeCtrl::GetNextVisibleItem(HTREEITEM h, BOOL bInView) {
  CExTreeItem* item = GetXItem(h);
  if (item == nullptr) return nullptr;
  int row = GetItemIndexInternal(item), next = -1;
  // With a row the next one is simply row + 1, and the root's -1 gives row 0. An item without a
  // row has to be followed through the tree until a visible one turns up.
  if (row >= 0 || item == &m_root) {
    next = row + 1 < GetItemCount() ? row + 1 : -1;
  } else {
    for (CExTreeItem* it = item->GetNextInTree(); it != nullptr && next < 0; it = it->GetNextInTree())
      if (it->IsVisible()) next = GetItemIndexInternal(it);
  }
  if (next < 0) return nullptr;
  if (bInView) {
    CRect r, top, client;
    GetItemRect(next, &r, LVIR_BOUNDS);
    GetItemRect(GetTopIndex(), &top, LVIR_BOUNDS);
    GetClientRect(&client);
    // In view means touching the area between the top row's upper edge and the bottom of the
    // client area. Measuring from the top row leaves out the column header.
    if (r.bottom <= top.top || r.top >= client.bottom) return nullptr;
  }
  return GetItemFromIndex(next);
}

HTREEITEM CExTreeCtrl::GetPrevVisibleItem(HTREEITEM h, BOOL bInView) {
  CExTreeItem* item = GetXItem(h);
  // The root stands before row 0, so nothing comes before it.
  if (item == nullptr || item == &m_root) return nullptr;
  int row = GetItemIndexInternal(item), prev = -1;
  if (row >= 0) {
    prev = row - 1;
  } else {
    for (CExTreeItem* it = item->GetPrevInTree(); it != nullptr && it != &m_root && prev < 0;
         it = it->GetPrevInTree())
      if (it->IsVisible()) prev = GetItemIndexInternal(it);
  }
  if (prev < 0) return nullptr;
  if (bInView) {
    CRect r, top, client;
    GetItemRect(prev, &r, LVIR_BOUNDS);
    GetItemRect(GetTopIndex(), &top, LVIR_BOUNDS);
    GetClientRect(&client);
    if (r.bottom <= top.top || r.top >= client.bottom) return nullptr;
  }
  return GetItemFromIndex(prev);
}

// --- expansion, selection -----------------------------------------------------------

BOOL CExTreeCtrl::Expand(HTREEITEM h, UINT code) {
  CExTreeItem* item = GetXItem(h);
  if (item == nullptr) return FALSE;
  // A nonzero reply forbids the change. The parent may also use this moment to add children, as
  // the rows are made afterwards; the item itself must still exist when the reply comes back.
  if (SendItemExpandingNotify(item, code) != 0) return FALSE;
  BeginWaitCursor();
  // The rows are inserted or removed with painting off. The item's own row is painted separately,
  // since its button changes from plus to minus or back.
  SetRedraw(FALSE);
  item->Expand(code, this);
  SetRedraw(TRUE);
  RepaintRow(item);
  EndWaitCursor();
  SendItemExpandedNotify(item, code);
  return TRUE;
}

BOOL CExTreeCtrl::Select(HTREEITEM h, UINT code) {
  if (code == TVGN_FIRSTVISIBLE) return FALSE;
  CExTreeItem* item = h == nullptr ? nullptr : GetXItem(h);
  // Without an item the call clears: the drop mark for TVGN_DROPHILITE, the whole selection for
  // TVGN_CARET.
  if (item == nullptr || item == &m_root) {
    if (code == TVGN_DROPHILITE) {
      if (m_pDropItem != nullptr) {
        CExTreeItem* prev = m_pDropItem;
        // Forgotten before its highlight is removed, so m_pDropItem does not name an item whose
        // highlight is going.
        m_pDropItem = nullptr;
        SetItemState(prev->Handle(), 0, TVIS_DROPHILITED);
      }
      Repaint();
      return item == nullptr;
    }
    if (code == TVGN_CARET && item == nullptr) {
      for (int r = CListCtrl::GetNextItem(-1, LVNI_SELECTED); r >= 0; r = CListCtrl::GetNextItem(r, LVNI_SELECTED))
        SetItemState(GetItemFromIndex(r), 0, TVIS_SELECTED);
      return TRUE;
    }
    return FALSE;
  }
  if (code == TVGN_DROPHILITE) return SetItemState(h, TVIS_DROPHILITED, TVIS_DROPHILITED);
  if (code != TVGN_CARET) return FALSE;
  // An item without a row cannot be selected in the list, so its ancestors are expanded first.
  // Should it still have none, because it is hidden or the parent refused, the focus step is left
  // out.
  if (GetItemIndexInternal(item) < 0)
    for (CExTreeItem* p = item->m_pParent; p != nullptr && p != &m_root; p = p->m_pParent)
      Expand(p->Handle(), TVE_EXPAND);
  BOOL focused = TRUE;
  int row = GetItemIndexInternal(item);
  if (row >= 0) focused = CListCtrl::SetItemState(row, LVIS_FOCUSED, LVIS_FOCUSED);
  return SetItemState(h, TVIS_SELECTED, TVIS_SELECTED) && focused;
}

BOOL CExTreeCtrl::RedrawTreeItems(HTREEITEM h1, HTREEITEM h2) {
  if (h1 == nullptr || h2 == nullptr) return FALSE;
  int r1 = GetItemIndexInternal(GetXItem(h1)), r2 = GetItemIndexInternal(GetXItem(h2));
  if (r1 < 0 || r2 < 0) return FALSE;
  return RedrawItems(std::min(r1, r2), std::max(r1, r2));
}

BOOL CExTreeCtrl::EnsureVisible(HTREEITEM h) {
  CExTreeItem* item = GetXItem(h);
  if (item == nullptr || item == &m_root) return FALSE;
  if (!item->IsVisible()) {
    // Walks up to the nearest ancestor that is visible and expanded, showing hidden items on the
    // way and noting the collapsed ones, the item itself included. They are expanded from the top
    // down, so each has its row by then and the parent window is notified in that order.
    std::vector<CExTreeItem*> collapsed;
    for (CExTreeItem* p = item; p != &m_root && p != nullptr; p = p->m_pParent) {
      if (p != item && p->IsVisible() && p->m_bExpanded) break;
      if (p->IsHidden()) HideItem(p->Handle(), FALSE);
      if (!p->m_bExpanded) collapsed.push_back(p);
    }
    for (auto it = collapsed.rbegin(); it != collapsed.rend(); ++it) Expand((*it)->Handle(), TVE_EXPAND);
  }
  int row = GetItemIndexInternal(item);
  return row >= 0 ? static_cast<BOOL>(SendMessage(LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE)) : FALSE;
}

BOOL CExTreeCtrl::EnsureFirstVisible(HTREEITEM h) {
  if (!EnsureVisible(h)) return FALSE;
  int row = GetItemIndexInternal(GetXItem(h)), top = GetTopIndex();
  if (row != top) {
    CRect r;
    GetItemRect(row, &r, LVIR_BOUNDS);
    // Scrolls by whole rows: with the item in row 12, row 5 at the top and rows 18 high, that is
    // 126 pixels.
    Scroll(CSize(0, r.Height() * (row - top)));
  }
  return TRUE;
}

BOOL CExTreeCtrl::SortChildren(HTREEITEM h, int col, BOOL bAscending, PFNTVCOMPARE pfn, LPARAM lParam) {
  // The header is told first, so its arrow and the direction for the next click match this sort,
  // including one asked for by the program.
  m_wndHeader.SortColumn(col, bAscending ? 1 : -1);
  BeginWaitCursor();
  SetRedraw(FALSE);
  CExTreeItem* item = h == nullptr ? &m_root : GetXItem(h);
  if (item != nullptr) {
    // Rows exist to be rebuilt only when the item is expanded and visible. They are removed before
    // the links change and inserted afterwards in the new order; as they are new rows, selection
    // and focus do not carry over.
    bool rebuild = item->m_bExpanded && item->IsVisible();
    if (rebuild) {
      item->m_bExpanded = FALSE;
      RemoveDescendantRows(item);
    }
    // Sorting the root goes through all levels, sorting another item stops at its direct children.
    item->SortChildren(col, item != &m_root, bAscending, pfn, lParam);
    if (rebuild) {
      item->SetExpand(TRUE);
      item->AddChildrenToCtrl(this, item == &m_root ? 0 : GetItemIndexInternal(item) + 1);
    }
  }
  SetRedraw(TRUE);
  EndWaitCursor();
  return TRUE;
}

namespace {

// An item counts as lying in its own subtree, so CopyItem and MoveItem refuse the item itself as
// the new parent too.
bool IsInSubtree(const CExTreeItem* item, const CExTreeItem* top) {
  for (const CExTreeItem* p = item; p != nullptr; p = p->m_pParent)
    if (p == top) return true;
  return false;
}

UINT SubtreeSize(const CExTreeItem* item) {
  UINT n = 1;
  for (const CExTreeItem* c = item->m_pFirstChild; c != nullptr; c = c->m_pNext) n += SubtreeSize(c);
  return n;
}

}  // namespace

BOOL CExTreeCtrl::CopyItem(HTREEITEM hItem, HTREEITEM hNewParent, HTREEITEM hAfter, BOOL bRecursive) {
  CExTreeItem* item = GetXItem(hItem);
  CExTreeItem* parent = hNewParent == nullptr ? &m_root : GetXItem(hNewParent);
  if (item == nullptr || item == &m_root || parent == nullptr) return FALSE;
  // A recursive copy into its own subtree would find its own copies as further children and not
  // end. A copy without the children has no such limit.
  if (bRecursive && IsInSubtree(parent, item)) return FALSE;
  CExTreeItem* copy = parent->CopyChild(item, hAfter, bRecursive);
  // Counted from the finished copy, hidden items included, so that later deletions subtract the
  // same number.
  m_nItemsCount += SubtreeSize(copy);
  if (parent->IsHidden()) return TRUE;
  SetRedraw(FALSE);
  // The root has no row that could be hidden and shown, so here the copy gets its row directly,
  // followed by those of its children if it is expanded.
  if (parent == &m_root) {
    if (AddItemToCtrl(copy) && copy->m_bHasRow && copy->m_bExpanded)
      copy->AddChildrenToCtrl(this, GetItemIndexInternal(copy) + 1);
  } else {
    // Hidden and shown again: its visible subtree's rows are made anew.
    HideItem(parent->Handle(), TRUE);
    HideItem(parent->Handle(), FALSE);
  }
  SetRedraw(TRUE);
  return TRUE;
}

BOOL CExTreeCtrl::MoveItem(HTREEITEM hItem, HTREEITEM hNewParent, HTREEITEM hAfter) {
  if (hAfter == hItem) return TRUE;
  CExTreeItem* item = GetXItem(hItem);
  CExTreeItem* parent = hNewParent == nullptr ? &m_root : GetXItem(hNewParent);
  if (item == nullptr || item == &m_root || parent == nullptr) return FALSE;
  // Linking an item below itself would cut the whole branch off from the root.
  if (IsInSubtree(parent, item)) return FALSE;
  SetRedraw(FALSE);
  // Hidden while still in its old place, so its rows can be found; then linked anew and shown,
  // which makes the rows where they now belong. The item is shown afterwards even if it was hidden
  // before. Items are neither made nor freed, so the count and the handles stay the same.
  HideItem(hItem, TRUE);
  item->Unlink();
  parent->AddChild(item, hAfter);
  HideItem(hItem, FALSE);
  SetRedraw(TRUE);
  return TRUE;
}

void CExTreeCtrl::TypeAhead(UINT key) {
  // Keys held with Ctrl or Alt are commands, and with fewer than two rows there is nowhere to go.
  if (GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_MENU) < 0 || GetItemCount() < 2) return;
  if (m_nTypeAheadTimer != 0) KillTimer(kTypeAheadTimer);
  m_nTypeAheadTimer = 0;
  // The codes of letter and digit keys equal their upper-case characters, which suits the
  // comparison in upper case.
  m_strTypeAhead += static_cast<char>(key & 0xFF);
  CString wanted = m_strTypeAhead;
  wanted.MakeUpper();
  const int count = GetItemCount();
  const int focused = CListCtrl::GetNextItem(-1, LVNI_FOCUSED);
  auto matches = [&](int row) {
    CString text = GetItemText(GetItemFromIndex(row));
    text.MakeUpper();
    return !text.IsEmpty() && std::strncmp(text.GetString(), wanted.GetString(), static_cast<size_t>(wanted.GetLength())) == 0;
  };
  int found = -1;
  if (focused < 0) {
    for (int r = 0; r < count && found < 0; ++r)
      if (matches(r)) found = r;
  } else {
    // From the focused row itself once two letters are typed, else from the
    // next; round to the focused row.
    int r = wanted.GetLength() >= 2 ? focused : (focused + 1) % count;
    for (int seen = 0; found < 0 && seen < count; ++seen, r = (r + 1) % count) {
      if (seen > 0 && r == focused) break;
      if (matches(r)) found = r;
    }
  }
  if (found >= 0) {
    HTREEITEM h = GetItemFromIndex(found);
    // The old selection is cleared explicitly, as in multiple selection the new item would
    // otherwise be added to it.
    SelectItem(nullptr);
    SelectItem(h);
    EnsureVisible(h);
  }
  // Half a second without a key ends the word: DefWindowProc then empties m_strTypeAhead. The
  // timer was stopped above, so the time runs from the latest key.
  m_nTypeAheadTimer = SetTimer(kTypeAheadTimer, 500);
}

void CExTreeCtrl::RepaintRow(CExTreeItem* item) {
  int row = GetItemIndexInternal(item);
  if (row >= 0) RedrawItems(row, row);
}

void CExTreeCtrl::SetRedraw(BOOL bRedraw) {
  // Calls nest, as when MoveItem calls HideItem within its own pair. Just the outermost pair
  // reaches the window, so painting does not come back halfway through. A TRUE without its FALSE
  // is ignored.
  if (!bRedraw) {
    if (m_nRedrawCount++ == 0) SendMessage(WM_SETREDRAW, FALSE);
  } else if (m_nRedrawCount > 0 && --m_nRedrawCount == 0) {
    SendMessage(WM_SETREDRAW, TRUE);
  }
}

void CExTreeCtrl::RefreshFocusItem() {
  // The highlight depends on whether the tree has the focus, so gaining or losing it means
  // painting the selected rows again.
  for (int r = CListCtrl::GetNextItem(-1, LVNI_SELECTED); r >= 0; r = CListCtrl::GetNextItem(r, LVNI_SELECTED))
    RedrawItems(r, r);
}

// --- geometry and images --------------------------------------------------------------

void CExTreeCtrl::SetIndent(UINT indent) {
  // The indent does not go below 19, which leaves room for the button.
  m_nIndent = indent < 20 ? 19 : indent;
  Repaint();
}

void CExTreeCtrl::SetItemHeight(UINT height) {
  m_nItemHeight = height;
  if (GetSafeHwnd() == nullptr) return;
  CRect r;
  GetWindowRect(&r);
  WINDOWPOS pos{};
  pos.hwnd = GetSafeHwnd();
  pos.cx = r.Width();
  pos.cy = r.Height();
  pos.flags = SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOOWNERZORDER;
  // An owner-drawn list view asks for its row height when it is told of a new window position.
  // This message reports the present size, so nothing moves, but MeasureItem is called and hands
  // over the new height.
  SendMessage(WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
}

void CExTreeCtrl::MeasureItem(LPMEASUREITEMSTRUCT mis) {
  if (m_nItemHeight != 0) {
    mis->itemHeight = m_nItemHeight;
  } else {
    // With no height set, the list's own proposal is accepted and remembered.
    m_nItemHeight = mis->itemHeight;
  }
}

CImageList* CExTreeCtrl::SetImageList(CImageList* images, int type) {
  // The tree's normal images are the list's small ones, the size report view shows beside the
  // text.
  if (type == TVSIL_NORMAL) return CListCtrl::SetImageList(images, LVSIL_SMALL);
  if (type == TVSIL_STATE) return CListCtrl::SetImageList(images, LVSIL_STATE);
  return nullptr;
}

CImageList* CExTreeCtrl::GetImageList(UINT type) const {
  return type == TVSIL_NORMAL ? CListCtrl::GetImageList(LVSIL_SMALL) : nullptr;
}

namespace {

CSize ImageSize(const CImageList* images, int index = 0) {
  IMAGEINFO info{};
  // No list or no such image gives a size of 0 by 0, so callers can add the width without a test
  // of their own.
  if (images == nullptr || !images->GetImageInfo(index, &info)) return CSize(0, 0);
  return CSize(info.rcImage.Width(), info.rcImage.Height());
}

// A DC that knows no clip region (nothing selected) clips nothing.
bool InClip(CDC* dc, const CRect& rect) {
  CRect clip, both;
  if (dc->GetClipBox(&clip) != 2 || clip.IsRectEmpty()) return true;
  return both.IntersectRect(&clip, &rect);
}

}  // namespace

COLORREF CExTreeCtrl::RowBackground() const {
  if (!IsWindowEnabled()) return GetSysColor(COLOR_BTNFACE);
  // CLR_NONE is no colour that could be filled with, so the window colour takes its place.
  COLORREF bk = GetTextBkColor();
  return bk != CLR_NONE ? bk : GetSysColor(COLOR_WINDOW);
}

CString CExTreeCtrl::ColumnText(CExTreeItem* item, int col) {
  // Column 0 may have to ask the parent for its text; the other columns are read from their cells.
  return col == 0 ? GetItemText(item->Handle()) : item->GetSubItemText(col);
}

int CExTreeCtrl::GetItemStateIndex(int row) const {
  LVITEM lv{};
  lv.mask = LVIF_STATE;
  lv.iItem = row;
  lv.stateMask = 0xF000;
  if (!CListCtrl::GetItem(&lv)) return -1;
  // The state image sits in bits 12 to 15 and counts from 1, with 0 for none: 0x2000 gives index
  // 1, and an empty field gives -1.
  return static_cast<int>((lv.state & 0xF000) >> 12) - 1;
}

CRect CExTreeCtrl::CalcBtnRect(const CRect& slot, int height) const {
  // Half the row height, but at least 9, placed in the middle of the slot. A row 18 high with a
  // slot 19 wide gives a side of 9, set in by 5 from the left and the top.
  int side = std::max(height * 5 / 10, 9);
  int left = slot.left + (slot.Width() - side + 1) / 2, top = slot.top + (height - side + 1) / 2;
  return CRect(left, top, left + side, top + side);
}

void CExTreeCtrl::DrawButton(CDC* dc, const CRect& b, CExTreeItem* item) {
  dc->Rectangle(b.left, b.top, b.right, b.bottom);
  // The inside is filled, so the connecting lines do not run through the sign. The horizontal
  // stroke makes a minus; a collapsed item adds the vertical one for a plus.
  dc->FillSolidRect(CRect(b.left + 1, b.top + 1, b.right - 1, b.bottom - 1), RowBackground());
  int midY = b.top + b.Height() / 2, midX = b.left + b.Width() / 2;
  dc->MoveTo(b.left + 2, midY);
  dc->LineTo(b.right - 2, midY);
  if (!item->IsExpanded()) {
    dc->MoveTo(midX, b.top + 2);
    dc->LineTo(midX, b.bottom - 2);
  }
}

void CExTreeCtrl::DrawLines(CDC* dc, const CRect& area, CExTreeItem* item, int level, int row) {
  dc->FillSolidRect(area, RowBackground());
  const int ind = static_cast<int>(m_nIndent);
  // The strip one indent wide directly before the item holds its own branch and button; the strips
  // to the left of it belong to its ancestors.
  CRect slot(area.right - ind, area.top, area.right, area.bottom);
  if (HasLines()) {
    CPen* old = dc->SelectObject(&m_linePen);
    int x = slot.left + slot.Width() / 2, mid = slot.top + slot.Height() / 2;
    // The vertical stroke shows what the item is joined to: row 0 has nothing above it and starts
    // at the middle, a last sibling ends there, and others go through.
    if (row == 0) dc->MoveTo(x, slot.bottom), dc->LineTo(x, mid);
    else if (item->IsLastUnhidden()) dc->MoveTo(x, slot.top), dc->LineTo(x, mid);
    else dc->MoveTo(x, slot.top), dc->LineTo(x, slot.bottom);
    dc->MoveTo(x, mid);
    dc->LineTo(slot.right, mid);
    dc->SelectObject(old);
  }
  // Drawn after the item's lines so that the button covers them.
  if (HasButtons() && item->NeedDrawButton()) {
    CPen pen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
    CPen* old = dc->SelectObject(&pen);
    DrawButton(dc, CalcBtnRect(slot, slot.Height()), item);
    dc->SelectObject(old);
  }
  if (HasLines()) {
    CPen* old = dc->SelectObject(&m_linePen);
    CRect s = slot;
    int n = 0;
    // One step left for each ancestor. A line passes through a strip only if that ancestor has an
    // unhidden sibling further down; the root has none and so draws nothing.
    for (CExTreeItem* p = item->m_pParent; p != nullptr && n < level; p = p->m_pParent, ++n) {
      s.OffsetRect(-ind, 0);
      if (!p->IsLastUnhidden()) {
        int x = s.left + s.Width() / 2;
        dc->MoveTo(x, s.top);
        dc->LineTo(x, s.bottom);
      }
    }
    dc->SelectObject(old);
  }
}

// Draws the images of one cell and moves rect.left past each, so what is left of the rectangle on
// return is the space for the text.
void CExTreeCtrl::DrawItemImages(CDC* dc, CExTreeItem* item, int row, CRect& rect, int col, BOOL bSelected) {
  const int h = rect.Height();
  auto put = [&](const CImageList* images, int index, bool selected) {
    CSize size = ImageSize(images, index);
    CRect place(rect.left, rect.top, rect.left + size.cx, rect.bottom);
    dc->FillSolidRect(place, selected ? GetSysColor(COLOR_HIGHLIGHT) : RowBackground());
    int y = size.cy < h ? rect.top + (h - size.cy) / 2 : rect.top;
    if (selected) {
      auto* list = const_cast<CImageList*>(images);
      // The image list belongs to the control and is used for other rows as well, so its
      // background colour is put back after the highlighted drawing.
      COLORREF old = list->SetBkColor(GetSysColor(COLOR_HIGHLIGHT));
      list->Draw(dc, index, CPoint(rect.left, y), ILD_BLEND25);
      list->SetBkColor(old);
    } else {
      images->Draw(dc, index, CPoint(rect.left, y), ILD_TRANSPARENT);
    }
    rect.left += size.cx;
  };
  CImageList* small = CListCtrl::GetImageList(LVSIL_SMALL);
  if (col > 0) {
    int image = item->GetSubItemImage(col);
    if (image >= 0 && small != nullptr) put(small, image, bSelected != FALSE);
    return;
  }
  CImageList* state = CListCtrl::GetImageList(LVSIL_STATE);
  int stateIndex = GetItemStateIndex(row);
  // The state image comes first, then the item's own; GetItemPartRect and the hit test count on
  // this order.
  if (state != nullptr && stateIndex >= 0) put(state, stateIndex, false);
  if (small == nullptr) return;
  // Read as a caller would: a callback image is asked of the parent.
  TVITEM rec{};
  rec.mask = TVIF_STATE | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_HANDLE;
  rec.hItem = item->Handle();
  rec.stateMask = TVIS_SELECTED;
  GetItem(&rec);
  int image = (rec.state & TVIS_SELECTED) != 0 ? rec.iSelectedImage : rec.iImage;
  if (image != -1) put(small, image, false);
}

void CExTreeCtrl::DrawItemText(CDC* dc, const CString& text, const CRect& cell, int format, BOOL bFocus,
                               COLORREF cellColour, UINT flags) {
  // A cell outside the clip region is skipped before the text is measured.
  if (!InClip(dc, cell)) return;
  dc->FillSolidRect(cell, cellColour);
  CRect inner(cell.left + 2, cell.top, cell.right - 2, cell.bottom);
  CRect measure = inner;
  dc->DrawText(text, &measure, DT_CALCRECT | DT_NOPREFIX | DT_SINGLELINE | DT_VCENTER | flags);
  // The label box is the text plus 2 pixels on either side, cut to the cell. In a cell from 100 to
  // 200 a text 30 wide gets a box of 34: 100 to 134 at the left, 166 to 200 at the right, 133 to
  // 167 in the centre.
  int w = measure.Width() + 4;
  CRect label(cell.left, cell.top, std::min<LONG>(cell.left + w, cell.right), cell.bottom);
  int align = format & LVCFMT_JUSTIFYMASK;
  if (align == LVCFMT_RIGHT) {
    label = CRect(std::max<LONG>(cell.right - w, cell.left), cell.top, cell.right, cell.bottom);
  } else if (align == LVCFMT_CENTER) {
    // The odd pixel goes to the right.
    int left = cell.left + (cell.Width() - w) / 2;
    label = CRect(std::max<LONG>(left, cell.left), cell.top, std::min<LONG>(left + w, cell.right), cell.bottom);
  }
  // The DC's background colour is the label's colour, so the caller must have set it. The cell was
  // filled with cellColour before, which lets column 0 show a highlighted label in a plain cell.
  dc->FillSolidRect(label, dc->GetBkColor());
  int mode = dc->SetBkMode(TRANSPARENT);
  UINT a = align == LVCFMT_RIGHT ? DT_RIGHT : align == LVCFMT_CENTER ? DT_CENTER : 0;
  dc->DrawText(text, inner, DT_NOPREFIX | DT_SINGLELINE | DT_VCENTER | flags | a);
  dc->SetBkMode(mode);
  if (bFocus) dc->DrawFocusRect(label);
}

void CExTreeCtrl::DrawItem(LPDRAWITEMSTRUCT dis) {
  CDC* dc = dis->hDC;
  const int row = static_cast<int>(dis->itemID);
  if (dc == nullptr || row < 0 || row >= GetItemCount()) return;
  auto* item = ItemOf(GetItemFromIndex(row));
  // A change of focus alone is not drawn here.
  if ((dis->itemAction & (ODA_DRAWENTIRE | ODA_SELECT)) == 0) return;
  const int level = item->GetItemLevel();
  CPen grid(PS_SOLID, 1, GetSysColor(COLOR_BTNFACE));
  CPen* oldPen = dc->SelectObject(&grid);
  COLORREF oldText = dc->GetTextColor(), oldBk = dc->GetBkColor();
  CFont* oldFont = dc->GetCurrentFont();
  const CRect rowRect = dis->rcItem;
  LVCOLUMN info{};
  info.mask = LVCF_FMT | LVCF_WIDTH;
  auto textColour = [&](int col) {
    // Grey for a disabled item wins over its own colour, which in turn wins over the control's.
    if (item->IsDisabled()) return GetSysColor(COLOR_BTNSHADOW);
    return item->HasColor(col) ? item->GetItemColor(col) : GetTextColor();
  };
  auto fontOf = [&](int col) {
    CFont* f = item->GetItemFont(col);
    // The font the DC came with serves items without one. It is selected again for each cell, so
    // the font of one column does not run on into the next.
    return f != nullptr ? f : oldFont;
  };

  // CreateDragImage sets this flag while it draws into its bitmap: column 0 alone, from x 0,
  // without lines, highlight or focus frame.
  if (m_bDrawingDragImage) {
    if (!GetColumn(0, &info)) info.cx = rowRect.Width();
    CRect cell(0, rowRect.top, info.cx, rowRect.bottom);
    DrawItemImages(dc, item, row, cell, 0, FALSE);
    dc->SetTextColor(textColour(0));
    dc->SetBkColor(RowBackground());
    dc->SelectObject(fontOf(0));
    DrawItemText(dc, ColumnText(item, 0), cell, info.fmt, FALSE, RowBackground(), item->GetDrawEllipsis(0));
  } else {
    const bool focus = GetFocus() == this;
    // The drop target is drawn like a selected item. Without the focus neither shows, unless the
    // selection is to be shown always.
    const bool selected = (GetShowSelAlways() || focus) &&
                          ((dis->itemState & ODS_SELECTED) != 0 || (item->m_item.state & TVIS_DROPHILITED) != 0);
    const bool wholeRow = (m_dwExStyle & TVOXS_ROWSEL) != 0;
    const int indent = GetItemIndent(item);
    DrawLines(dc, CRect(rowRect.left, rowRect.top, rowRect.left + indent, rowRect.bottom), item, level, row);
    int x = rowRect.left, textStart = rowRect.left + indent;
    for (int col = 0; GetColumn(col, &info); ++col) {
      // Column 0 starts behind the indent that DrawLines has filled; x itself advances by whole
      // column widths, so the later columns are not shifted.
      CRect cell(col == 0 ? x + indent : x, rowRect.top, x + info.cx, rowRect.bottom);
      x += info.cx;
      if (!InClip(dc, cell)) continue;
      DrawItemImages(dc, item, row, cell, col, selected && wholeRow);
      // DrawItemImages has moved the left edge past the images; the focus frame of a whole row
      // starts here.
      if (col == 0) textStart = cell.left;
      const bool lit = selected && (col == 0 || wholeRow);
      dc->SetTextColor(lit ? GetSysColor(COLOR_HIGHLIGHTTEXT) : textColour(col));
      dc->SetBkColor(lit ? GetSysColor(COLOR_HIGHLIGHT) : RowBackground());
      dc->SelectObject(fontOf(col));
      COLORREF cellColour = selected && wholeRow ? GetSysColor(COLOR_HIGHLIGHT) : RowBackground();
      // The focus frame goes round the label of column 0, or, with whole-row selection, once round
      // the row further down.
      BOOL cellFocus = col == 0 && (dis->itemState & ODS_FOCUS) != 0 && focus && !wholeRow;
      DrawItemText(dc, ColumnText(item, col), cell, info.fmt, cellFocus, cellColour, item->GetDrawEllipsis(col));
      if (HasGrid(TVOXS_VGRID)) {
        dc->MoveTo(cell.right - 1, cell.top);
        dc->LineTo(cell.right - 1, cell.bottom);
      }
    }
    if (HasGrid(TVOXS_HGRID)) {
      int from = GetDrawGridFullLength() ? 0 : rowRect.left + indent;
      dc->MoveTo(from, rowRect.bottom - 1);
      dc->LineTo(rowRect.right, rowRect.bottom - 1);
    }
    if (wholeRow && (dis->itemState & ODS_FOCUS) != 0 && focus)
      dc->DrawFocusRect(CRect(textStart, rowRect.top, rowRect.right, rowRect.bottom));
  }
  // What the DC held on entry goes back, the pen included, before the local grid pen is destroyed.
  dc->SelectObject(oldFont);
  dc->SetTextColor(oldText);
  dc->SetBkColor(oldBk);
  dc->SelectObject(oldPen);
}

void CExTreeCtrl::GetItemPartRect(eItemPartRect part, CExTreeItem* item, CRect* rect, int* pIndent) {
  *rect = CRect();
  int row = GetItemIndexInternal(item);
  // An item without a row has no parts; the rectangle stays empty and so cannot be hit.
  if (row < 0) return;
  CRect r;
  CListCtrl::GetItemRect(row, &r, LVIR_BOUNDS);
  // A caller may pass -1 to have the indent worked out and returned, and then hand the value back
  // in for the next part.
  int indent = pIndent == nullptr || *pIndent == -1 ? GetItemIndent(item) : *pIndent;
  if (pIndent != nullptr && *pIndent == -1) *pIndent = indent;
  const int h = r.Height(), ind = static_cast<int>(m_nIndent);
  CRect slot(r.left + indent - ind, r.top, r.left + indent, r.bottom);
  CImageList* small = CListCtrl::GetImageList(LVSIL_SMALL);
  CImageList* state = CListCtrl::GetImageList(LVSIL_STATE);
  const bool rowState = state != nullptr && GetItemStateIndex(row) >= 0;
  // The state image takes up room only in rows that have one, and the parts behind it shift
  // accordingly.
  const int stateW = rowState ? ImageSize(state).cx : 0;
  switch (part) {
    case ePartButton: {
      if (!HasButtons()) return;
      int b = h * 5 / 10, dx = (slot.Width() - b) / 2, dy = (h - b) / 2;
      *rect = CRect(slot.left + dx, r.top + dy, slot.right - dx, r.bottom - dy);
      return;
    }
    case ePartImage: {
      if (small == nullptr) return;
      CSize size = ImageSize(small);
      int left = r.left + indent + stateW;
      *rect = CRect(left, r.bottom - size.cy, left + size.cx, r.bottom);
      return;
    }
    case ePartStateImage: {
      if (state == nullptr) return;
      CSize size = ImageSize(state);
      *rect = CRect(r.left + indent, r.bottom - size.cy, r.left + indent + size.cx, r.bottom);
      return;
    }
    case ePartText: {
      int images = (small != nullptr ? ImageSize(small).cx : 0) + stateW;
      int left = r.left + indent + images;
      int room = GetColumnWidth(0) - indent - images;
      // The text ends at the column's edge at the latest. In a column too narrow for the indent
      // and images the room is negative, and the width is held at 0.
      int w = std::min<int>(GetColTextExtent(row, 0).cx, room);
      *rect = CRect(left, r.top, left + std::max(w, 0), r.bottom);
      return;
    }
  }
}

CSize CExTreeCtrl::GetColTextExtent(int row, int col) {
  auto* item = ItemOf(GetItemFromIndex(row));
  if (item == nullptr) return CSize(0, 0);
  CClientDC dc(this);
  // Measured in the font DrawItem would use, or the width would not match the drawn text.
  CFont* font = item->GetItemFont(col) != nullptr ? item->GetItemFont(col) : GetFont();
  CFont* old = dc.SelectObject(font);
  CSize size = dc.GetTextExtent(ColumnText(item, col));
  dc.SelectObject(old);
  // No wider than the column; GetFullColumnWidth measures for itself for this reason.
  size.cx = std::min<LONG>(size.cx, GetColumnWidth(col));
  return size;
}

BOOL CExTreeCtrl::GetItemRect(HTREEITEM h, RECT* rect, BOOL bTextOnly) {
  CExTreeItem* item = GetXItem(h);
  int row = GetItemIndexInternal(item);
  if (row < 0 || rect == nullptr) return FALSE;
  if (bTextOnly) GetItemPartRect(ePartText, item, rect);
  else CListCtrl::GetItemRect(row, rect, LVIR_BOUNDS);
  return TRUE;
}

int CExTreeCtrl::HitTest(CPoint point, UINT* pFlags) {
  int row = CListCtrl::HitTest(point);
  if (pFlags == nullptr) return row;
  // Beside the rows the list's own verdict is translated into the tree-view flag, the first that
  // applies.
  if (row < 0) {
    LVHITTESTINFO info{};
    info.pt = point;
    CListCtrl::HitTest(&info);
    UINT f = info.flags;
    *pFlags = (f & LVHT_ABOVE) != 0      ? TVHT_ABOVE
              : (f & LVHT_BELOW) != 0    ? TVHT_BELOW
              : (f & LVHT_TOLEFT) != 0   ? TVHT_TOLEFT
              : (f & LVHT_TORIGHT) != 0  ? TVHT_TORIGHT
              : (f & LVHT_NOWHERE) != 0  ? TVHT_NOWHERE
                                         : 0;
    return row;
  }
  auto* item = ItemOf(GetItemFromIndex(row));
  const std::pair<eItemPartRect, UINT> parts[] = {{ePartText, TVHT_ONITEMLABEL},
                                                  {ePartImage, TVHT_ONITEMICON},
                                                  {ePartStateImage, TVHT_ONITEMSTATEICON},
                                                  {ePartButton, TVHT_ONITEMBUTTON}};
  UINT flags = TVHT_ONITEM;
  bool found = false;
  // The parts do not overlap, so the first one holding the point decides. Its bit is added to
  // TVHT_ONITEM, for the button as well.
  for (const auto& [part, bit] : parts) {
    CRect r;
    GetItemPartRect(part, item, &r);
    if (r.PtInRect(point)) {
      flags |= bit;
      found = true;
      break;
    }
  }
  if (!found) {
    CRect r;
    CListCtrl::GetItemRect(row, &r, LVIR_BOUNDS);
    flags = r.PtInRect(point) ? flags | TVHT_TORIGHT : TVHT_NOWHERE;
  }
  *pFlags = flags;
  return row;
}

int CExTreeCtrl::GetFullColumnWidth(int col) {
  // An empty tree still gets the 4 pixels that DrawItemText sets aside around a text.
  if (GetItemCount() == 0) return 4;
  CImageList* small = CListCtrl::GetImageList(LVSIL_SMALL);
  CImageList* state = CListCtrl::GetImageList(LVSIL_STATE);
  const int smallW = small != nullptr && small->GetImageCount() > 0 ? ImageSize(small).cx : 0;
  const int stateW = state != nullptr && state->GetImageCount() > 0 ? ImageSize(state).cx : 0;
  int widest = 0;
  // Goes over the rows, so items under collapsed parents do not widen the column. An indent of 19,
  // an image 16 wide and a text of 50 need 19 + 16 + 50 + 4 = 89.
  for (int row = 0; row < GetItemCount(); ++row) {
    auto* item = ItemOf(GetItemFromIndex(row));
    int w = 0;
    if (col == 0) {
      w = GetItemIndent(item) + (GetItemStateIndex(row) >= 0 ? stateW : 0) + smallW;
    } else if (item->GetSubItemImage(col) >= 0) {
      w = smallW;
    }
    // The text's whole width, not cut to the column as GetColTextExtent's.
    CClientDC dc(this);
    CFont* font = item->GetItemFont(col) != nullptr ? item->GetItemFont(col) : GetFont();
    CFont* old = dc.SelectObject(font);
    w += dc.GetTextExtent(ColumnText(item, col)).cx + 4;
    dc.SelectObject(old);
    widest = std::max(widest, w);
  }
  return widest;
}

// Decides whether the text under the pointer needs a tip and fills in the request; the answer is
// in nResult, not in the return value.
LRESULT CExTreeCtrl::OnNeedItemTip(WPARAM, LPARAM request) {
  auto* info = reinterpret_cast<NEEDITEMTIPINFO*>(request);
  if (info == nullptr || info->nResult == ITEMTIP_NOTREPORTVIEW || info->nResult == ITEMTIP_NOITEM) return 0;
  CPoint pt(info->pt.x, info->pt.y);
  int row = CListCtrl::HitTest(pt);
  if (row < 0) {
    info->nResult = ITEMTIP_NOITEM;
    return 0;
  }
  info->row = row;
  auto* item = ItemOf(GetItemFromIndex(row));
  CRect bounds;
  CListCtrl::GetItemRect(row, &bounds, LVIR_BOUNDS);
  LVCOLUMN column{};
  column.mask = LVCF_FMT | LVCF_WIDTH;
  int col = 0, x = bounds.left;
  for (;; ++col) {
    if (!GetColumn(col, &column)) {
      info->nResult = ITEMTIP_NOITEM;
      return 0;
    }
    // The columns are walked from the row's left edge, which already reflects horizontal
    // scrolling, until one holds the point.
    if (pt.x >= x && pt.x < x + column.cx) break;
    x += column.cx;
  }
  if (col > 0 && item->GetSubItem(col) == nullptr) {
    info->nResult = 6;
    return 0;
  }
  info->col = col;
  CRect cell(x, bounds.top, x + column.cx, bounds.bottom);
  int textLeft = cell.left;
  CImageList* small = CListCtrl::GetImageList(LVSIL_SMALL);
  if (small != nullptr && item->GetItemImg(col, 0) >= 0) textLeft += ImageSize(small).cx;
  if (col == 0) {
    CImageList* state = CListCtrl::GetImageList(LVSIL_STATE);
    if (state != nullptr && GetItemStateIndex(row) >= 0) textLeft += ImageSize(state).cx;
    textLeft += GetItemIndent(item);
  }
  // The indent and the images are not text; the pointer has to be further right.
  if (pt.x < textLeft) {
    info->nResult = ITEMTIP_NOTONTEXT;
    return 0;
  }
  info->clrText = item->IsDisabled() ? GetSysColor(COLOR_BTNSHADOW)
                  : item->HasColor(col) ? item->GetItemColor(col)
                                        : GetTextColor();
  info->clrBackground = static_cast<COLORREF>(-1);
  CString text = ColumnText(item, col);
  if (text.IsEmpty()) {
    info->nResult = ITEMTIP_NOTNEEDED;
    return 0;
  }
  // The smaller of the two sizes, less the terminator and never below 0.
  int room = std::max(0, std::min<int>(info->nTextMax, static_cast<int>(sizeof info->szText)) - 1);
  int n = std::min(text.GetLength(), room);
  std::memcpy(info->szText, text.GetString(), static_cast<size_t>(n));
  info->szText[n] = 0;
  info->pFont = item->GetItemFont(col) != nullptr ? item->GetItemFont(col) : GetFont();
  CRect target(textLeft + 2, cell.top, cell.right - 2, cell.bottom);
  CClientDC dc(this);
  CFont* old = dc.SelectObject(info->pFont);
  CRect measure = target;
  dc.DrawText(text, &measure, DT_CALCRECT | DT_SINGLELINE);
  dc.SelectObject(old);
  const int w = measure.Width();
  int align = column.fmt & LVCFMT_JUSTIFYMASK;
  info->nAlignment = align == LVCFMT_CENTER ? 1 : align == LVCFMT_RIGHT ? 2 : 0;
  int spanLeft = info->nAlignment == 0   ? target.left
                 : info->nAlignment == 2 ? target.right - w
                                         : target.left + (target.Width() - w) / 2;
  CRect client;
  GetClientRect(&client);
  // No tip is needed when the text fits its column and the whole of it lies within the client
  // area; a column partly scrolled out of view can still need one.
  if (w <= target.Width() && spanLeft >= client.left && spanLeft + w <= client.right) {
    info->nResult = ITEMTIP_NOTNEEDED;
    return 0;
  }
  // Example: a target from 100 to 160 with a text 80 wide is stretched to 180, and the tip's
  // rectangle becomes 98 to 182. The 2 pixels either side match the text margin in DrawItemText.
  if (w > target.Width()) target.right = target.left + w;
  info->rectItem = CRect(target.left - 2, target.top, target.right + 2, target.bottom);
  info->nOffset = 2;
  info->nResult = ITEMTIP_SHOW;
  return 0;
}

// Draws one row or the selected rows, one below the other, into an image list. The list is
// allocated here and goes to the caller, who has to delete it. An item without a row gives null.
CImageList* CExTreeCtrl::CreateDragImage(HTREEITEM h, BOOL bMultiple) {
  int row = GetItemIndexInternal(GetXItem(h));
  if (row < 0) return nullptr;
  m_bDrawingDragImage = TRUE;
  std::vector<int> rows;
  if (bMultiple)
    for (int r = CListCtrl::GetNextItem(-1, LVNI_SELECTED); r >= 0; r = CListCtrl::GetNextItem(r, LVNI_SELECTED))
      rows.push_back(r);
  // With nothing selected, or for a single item, the given row is used.
  if (rows.empty()) rows.push_back(row);
  CRect bounds;
  CListCtrl::GetItemRect(row, &bounds, LVIR_BOUNDS);
  const int width = std::max(1, GetColumnWidth(0)), rowHeight = bounds.Height();
  // No taller than the screen, however many rows are selected; rows beyond that fall outside the
  // bitmap.
  const int height = std::max(1, std::min(rowHeight * static_cast<int>(rows.size()), GetSystemMetrics(SM_CYSCREEN)));
  auto* images = new CImageList();
  images->Create(width, height, ILC_MASK, 0, 1);
  CDC mem;
  mem.CreateCompatibleDC(nullptr);
  CBitmap bitmap;
  bitmap.CreateBitmap(width, height, 1, 32, nullptr);
  CBitmap* oldBitmap = mem.SelectObject(&bitmap);
  CFont* oldFont = mem.SelectObject(GetFont());
  for (size_t i = 0; i < rows.size(); ++i) {
    int top = rowHeight * static_cast<int>(i);
    DRAWITEMSTRUCT dis{ODT_LISTVIEW, static_cast<UINT>(GetDlgCtrlID()), static_cast<UINT>(rows[i]), ODA_DRAWENTIRE, 0x20,
                       GetSafeHwnd(), &mem, CRect(0, top, width, top + rowHeight),
                       CListCtrl::GetItemData(rows[i])};
    // The normal row painting is reused, with m_bDrawingDragImage switching it to the reduced
    // form.
    DrawItem(&dis);
  }
  mem.SelectObject(oldFont);
  // The bitmap has to leave the DC before the image list can read it. The row background serves as
  // the mask colour and becomes transparent.
  mem.SelectObject(oldBitmap);
  images->Add(&bitmap, RowBackground());
  m_bDrawingDragImage = FALSE;
  return images;
}

BOOL CExTreeCtrl::ResizeColToFit(int col) {
  if (col < 0 || col >= GetColumnsCount()) return FALSE;
  return SetColumnWidth(col, GetFullColumnWidth(col));
}

// --- notifications ---------------------------------------------------------------------

LRESULT CExTreeCtrl::Notify(UINT code, NMHDR* hdr) {
  hdr->hwndFrom = GetSafeHwnd();
  hdr->idFrom = static_cast<UINT_PTR>(GetDlgCtrlID());
  hdr->code = code;
  CWnd* parent = GetParent();
  // Without a parent the reply is 0, which Expand takes as permission.
  if (parent == nullptr) return 0;
  return parent->SendMessage(WM_NOTIFY, static_cast<WPARAM>(GetDlgCtrlID()), reinterpret_cast<LPARAM>(hdr));
}

LRESULT CExTreeCtrl::SendItemExpandingNotify(CExTreeItem* item, UINT code) {
  NMTREEVIEW nm{};
  nm.action = code;
  // The parent gets a copy of the item's record, lParam included; changes it makes there do not
  // come back.
  nm.itemNew = item->m_item;
  nm.itemNew.mask |= TVIF_HANDLE;
  nm.itemNew.hItem = item->Handle();
  return Notify(TVN_ITEMEXPANDINGA, &nm.hdr);
}

LRESULT CExTreeCtrl::SendItemExpandedNotify(CExTreeItem* item, UINT code) {
  NMTREEVIEW nm{};
  nm.action = code;
  nm.itemNew = item->m_item;
  nm.itemNew.mask |= TVIF_HANDLE;
  nm.itemNew.hItem = item->Handle();
  return Notify(TVN_ITEMEXPANDEDA, &nm.hdr);
}

void CExTreeCtrl::SendDeleteItemNotify(const TVITEM& old) {
  NMTREEVIEW nm{};
  nm.itemOld = old;
  Notify(TVN_DELETEITEMA, &nm.hdr);
}

void CExTreeCtrl::SendGetDispInfoNotify(TVITEM* item) {
  NMTVDISPINFO nm{};
  nm.item = *item;
  Notify(TVN_GETDISPINFOA, &nm.hdr);
  // The parent may write into the buffer it was given or point pszText at a text of its own. In
  // the second case the text is copied and cut to the buffer, so the caller need not keep the
  // parent's pointer.
  if ((item->mask & TVIF_TEXT) != 0 && nm.item.pszText != item->pszText && nm.item.pszText != nullptr &&
      item->pszText != nullptr && item->cchTextMax > 0) {
    size_t n = std::strlen(nm.item.pszText), room = static_cast<size_t>(item->cchTextMax - 1);
    if (n > room) n = room;
    std::memmove(item->pszText, nm.item.pszText, n);
    item->pszText[n] = 0;
  }
  if ((item->mask & TVIF_IMAGE) != 0) item->iImage = nm.item.iImage;
  if ((item->mask & TVIF_SELECTEDIMAGE) != 0) item->iSelectedImage = nm.item.iSelectedImage;
}

void CExTreeCtrl::SendSetDispInfoNotify(TVITEM* item) {
  NMTVDISPINFO nm{};
  nm.item = *item;
  Notify(TVN_SETDISPINFOA, &nm.hdr);
}

// Handles the list's notifications after the parent has reflected them to the tree. Returning
// FALSE leaves the message to the parent.
BOOL CExTreeCtrl::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (message == WM_NOTIFY) {
    auto* hdr = reinterpret_cast<NMHDR*>(lParam);
    if (hdr->code == NM_SETFOCUS || hdr->code == NM_KILLFOCUS) RefreshFocusItem();
    if (hdr->code == LVN_KEYDOWN) TypeAhead(reinterpret_cast<NMLVKEYDOWN*>(lParam)->wVKey);
    if (hdr->code == LVN_BEGINLABELEDITA) {
      // An editor still open: the parent decides.
      if (m_hEditLast != nullptr && CWnd::FromHandle(m_hEditLast) != nullptr) return FALSE;
      auto* info = reinterpret_cast<NMLVDISPINFO*>(lParam);
      CExTreeItem* item = GetXItem(GetItemFromIndex(info->item.iItem));
      // A reply of 1 stops the list's own label edit, 0 lets it go on. It stays 1 for a disabled
      // item, a click beside the text and a cell that bars editing.
      LRESULT reply = 1;
      if (item != nullptr && !item->IsDisabled()) {
        CRect rect;
        int col = GetEditColumn(item, &rect);
        if (col >= 0 && item->GetEditMode(col) != 3) {
          // Remembered for the end of the edit, where the new text is stored in this column.
          m_nEditColumn = col;
          reply = 0;
          auto hEdit = reinterpret_cast<HWND>(SendMessage(LVM_GETEDITCONTROL));
          CWnd* editor = StartEditSubItem(hEdit, item, rect, col, &reply);
          m_hEditLast = editor != nullptr ? editor->GetSafeHwnd() : nullptr;
        }
      }
      if (result != nullptr) *result = reply;
      return TRUE;
    }
    if (hdr->code == LVN_ENDLABELEDITA) {
      auto* info = reinterpret_cast<NMLVDISPINFO*>(lParam);
      // A null text or a row of -1 means the edit was given up; SendEndEdit uses the -1 for this.
      // FALSE is returned either way, so the parent can handle the end of the edit too.
      if (info->item.pszText != nullptr && info->item.iItem != -1 && m_nEditColumn >= 0)
        SetItemText(GetItemFromIndex(info->item.iItem), info->item.pszText, m_nEditColumn);
      return FALSE;
    }
  }
  return CListCtrl::OnChildNotify(message, wParam, lParam, result);
}

// --- in-place editors ----------------------------------------------------------------

namespace {

// LVN_ENDLABELEDITA of a list or date editor: to the tree's parent, from
// the tree, under the editor's own ID (the parent reflects it to the tree).
void SendEndEdit(CWnd* editor, int row, int col, CString text) {
  CWnd* tree = editor->GetParent();
  CWnd* parent = tree != nullptr ? tree->GetParent() : nullptr;
  if (parent == nullptr) return;
  NMLVDISPINFO nm{};
  nm.hdr.hwndFrom = tree->GetSafeHwnd();
  nm.hdr.idFrom = static_cast<UINT_PTR>(editor->GetDlgCtrlID());
  nm.hdr.code = LVN_ENDLABELEDITA;
  nm.item.mask = LVIF_TEXT;
  nm.item.iItem = row;
  nm.item.iSubItem = col;
  // The text is a copy held by this function, so the editor may be destroyed while the parent
  // handles the message; SendMessage returns before it goes.
  nm.item.pszText = text.GetBuffer();
  nm.item.cchTextMax = text.GetLength();
  parent->SendMessage(WM_NOTIFY, static_cast<WPARAM>(tree->GetDlgCtrlID()), reinterpret_cast<LPARAM>(&nm));
}

}  // namespace

BEGIN_MESSAGE_MAP(CExTreeEdit, CEdit)
  ON_MESSAGE(WM_WINDOWPOSCHANGING, OnWindowPosChanging)
END_MESSAGE_MAP()

void CExTreeEdit::KeepPos(CPoint anchor, DWORD alignment) {
  // The anchor is the point that stays put while the edit grows with its text: its left edge for
  // alignment 0, its centre for 1, its right edge for 2.
  m_ptAnchor = anchor, m_nAlign = alignment, m_bKeepPos = TRUE;
  if (m_hWnd == nullptr) return;
  static const DWORD styles[3] = {ES_LEFT, ES_CENTER, ES_RIGHT};
  ModifyStyle(ES_LEFT | ES_CENTER | ES_RIGHT, styles[alignment <= 2 ? alignment : 0] | WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL);
}

// Overrides the size and place proposed for the edit with ones fitted to its present text, so the
// box follows the typing.
LRESULT CExTreeEdit::OnWindowPosChanging(WPARAM, LPARAM lParam) {
  Default();
  auto* pos = reinterpret_cast<WINDOWPOS*>(lParam);
  if (pos == nullptr) return 0;
  CString text = GetWindowText();
  CClientDC dc(this);
  if (GetFont() != nullptr) dc.SelectObject(GetFont());
  // An empty text is measured as one "W", so that there is still a box to type in.
  CSize extent = dc.GetTextExtent(text.IsEmpty() ? CString("W") : text);
  pos->cx = extent.cx + m_nWidthPad;
  pos->cy = extent.cy + m_nHeightPad;
  if (m_bKeepPos) {
    // Example: anchored at 200 with a width of 60 the edit starts at 200, 170 or 140 for
    // alignments 0, 1 and 2.
    pos->x = m_nAlign == 1 ? m_ptAnchor.x - pos->cx / 2 : m_nAlign == 2 ? m_ptAnchor.x - pos->cx : m_ptAnchor.x;
    pos->y = m_ptAnchor.y;
  }
  pos->x = std::max(pos->x, 0);
  // The right edge stops at the client area: with bounds of 300, a start of 280 and a width of 60,
  // the edit is cut to 20.
  if (m_bKeepBounds && pos->x + pos->cx > m_szBounds.cx) pos->cx = std::max(0, static_cast<int>(m_szBounds.cx) - pos->x);
  return 0;
}

BEGIN_MESSAGE_MAP(CExTreeCombo, CComboBox)
  ON_WM_KILLFOCUS()
END_MESSAGE_MAP()

void CExTreeCombo::Init(HTREEITEM h, int row, int col) {
  // The same object serves one edit after another, so the mark of the last one is cleared.
  m_nRow = row, m_nCol = col, m_bEnded = FALSE;
  auto* tree = dynamic_cast<CExTreeCtrl*>(GetParent());
  CExTreeItem* item = tree != nullptr ? tree->GetXItem(h) : nullptr;
  if (item == nullptr) return;
  if (const CStringArray* list = item->GetTextEx(col))
    for (int i = 0; i < list->GetSize(); ++i) AddString((*list)[i]);
  // Preselects the first entry that begins with the cell's present text; if there is none, nothing
  // is selected.
  int found = FindString(-1, tree->GetItemText(h, col));
  if (found >= 0) SetCurSel(found);
}

// Enter and Escape are caught before normal key handling, where a dialog would take them for its
// own buttons.
BOOL CExTreeCombo::PreTranslateMessage(MSG* msg) {
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN) {
    ShowDropDown(FALSE);
    FinishEdit(TRUE);
    return TRUE;
  }
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE) {
    FinishEdit(FALSE);
    return TRUE;
  }
  return CComboBox::PreTranslateMessage(msg);
}

void CExTreeCombo::OnKillFocus(CWnd*) {
  Default();
  // Leaving the list keeps the choice; Escape is the way to drop it.
  FinishEdit(TRUE);
}

void CExTreeCombo::FinishEdit(BOOL bCommit) {
  if (m_hWnd == nullptr) return;
  // The text is read while the window still exists.
  int sel = GetCurSel();
  CString text = sel >= 0 ? GetLBText(sel) : GetWindowText();
  // Ended before telling: the handler's focus moves, and the destruction,
  // must not end it again.
  if (!m_bEnded) {
    m_bEnded = TRUE;
    SendEndEdit(this, bCommit ? m_nRow : -1, m_nCol, text);
  }
  // Tested again, because handling the notification may have destroyed the window already.
  if (m_hWnd != nullptr) DestroyWindow();
}

BEGIN_MESSAGE_MAP(CExTreeCal, CExCalendar)
  ON_WM_KILLFOCUS()
  ON_EN_KILLFOCUS(100, OnKillFocusCalEdit)
END_MESSAGE_MAP()

void CExTreeCal::Init(HTREEITEM h, int row, int col) {
  m_nRow = row, m_nCol = col, m_bEnded = FALSE;
  auto* tree = dynamic_cast<CExTreeCtrl*>(GetParent());
  CExTreeItem* item = tree != nullptr ? tree->GetXItem(h) : nullptr;
  if (item == nullptr) return;
  GetEdit().SetWindowText(tree->GetItemText(h, col));
  const CStringArray* list = item->GetTextEx(col);
  if (list == nullptr || list->GetSize() == 0) return;
  // The first string is the earliest date and the second the latest; without a second the range
  // runs to the end of 9999. An empty list sets no range.
  COleDateTime lower, upper(9999, 12, 31, 0, 0, 0);
  lower.ParseDateTime((*list)[0]);
  if (list->GetSize() > 1) upper.ParseDateTime((*list)[1]);
  SetDateRange(lower, upper);
}

BOOL CExTreeCal::PreTranslateMessage(MSG* msg) {
  if (msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE) &&
      msg->hwnd == GetEdit().GetSafeHwnd()) {
    if (msg->wParam == VK_RETURN) {
      // The calendar's own handling of a finished edit runs before FinishEdit reads the text.
      CExCalendar::OnKillFocusEdit();
      FinishEdit(TRUE);
    } else {
      FinishEdit(FALSE);
    }
    return TRUE;
  }
  return CExCalendar::PreTranslateMessage(msg);
}

void CExTreeCal::OnKillFocus(CWnd* newWnd) {
  // Focus moving between the calendar, its edit and its popup is still the same edit. A null
  // window, as when the focus leaves for another program, does not end it either.
  if (newWnd == nullptr || newWnd == &GetEdit() || newWnd == &GetPopup() || m_bEnded) return;
  FinishEdit(TRUE);
}

void CExTreeCal::OnKillFocusCalEdit() {
  CWnd* now = GetFocus();
  // The date is read before the base class handles the loss of focus, so an invalid entry is
  // noticed and the edit ends without storing it.
  COleDateTime read = GetCurrentDate();
  CExCalendar::OnKillFocusEdit();
  if (now == this || now == &GetPopup() || m_bEnded) return;
  FinishEdit(read.GetStatus() == COleDateTime::valid);
}

void CExTreeCal::FinishEdit(BOOL bCommit) {
  if (m_hWnd == nullptr) return;
  CString text = GetEdit().GetWindowText();
  if (!m_bEnded) {
    m_bEnded = TRUE;
    SendEndEdit(this, bCommit ? m_nRow : -1, m_nCol, text);
  }
  if (m_hWnd != nullptr) DestroyWindow();
}

CRect CExTreeCtrl::EditorRect(CExTreeItem* item, int col) {
  int row = GetItemIndexInternal(item);
  CRect bounds;
  CListCtrl::GetItemRect(row, &bounds, LVIR_BOUNDS);
  // Column positions are summed from the scrolled origin, so the rectangle is in client
  // coordinates.
  int left = -GetScrollX();
  for (int c = 0; c < col; ++c) left += GetColumnWidth(c);
  CRect r(left, bounds.top, left + GetColumnWidth(col), bounds.bottom);
  CImageList* small = CListCtrl::GetImageList(LVSIL_SMALL);
  if (small != nullptr && item->GetItemImg(col, 0) >= 0) r.left += ImageSize(small).cx;
  CRect client;
  GetClientRect(&client);
  if (r.right > client.right) {
    // A cell reaching past the right edge is scrolled into view and the rectangle moved along:
    // with a client edge of 300 and a cell ending at 340, both shift by 40.
    int excess = r.right - client.right;
    Scroll(CSize(excess, 0));
    r.OffsetRect(-excess, 0);
  }
  return r;
}

// Finds the cell under the last click and the rectangle of its text. The answer is -1 when the
// item has no row, the column has no cell, or the click missed the text.
int CExTreeCtrl::GetEditColumn(CExTreeItem* item, CRect* rect) {
  int row = GetItemIndexInternal(item);
  if (row < 0) return -1;
  CRect bounds;
  CListCtrl::GetItemRect(row, &bounds, LVIR_BOUNDS);
  int col = -1, left = bounds.left;
  for (int c = 0; c < GetColumnsCount(); ++c) {
    int w = GetColumnWidth(c);
    if (m_ptLastClick.x >= left && m_ptLastClick.x <= left + w) {
      col = c;
      break;
    }
    left += w;
  }
  if (col < 0 || (col > 0 && item->GetSubItem(col) == nullptr)) return -1;
  const int width = GetColumnWidth(col), indent = col == 0 ? GetItemIndent(item) : 0;
  int images = 0;
  if (CImageList* small = CListCtrl::GetImageList(LVSIL_SMALL); small != nullptr && item->GetItemImg(col, 0) >= 0)
    images += ImageSize(small).cx;
  if (CImageList* state = CListCtrl::GetImageList(LVSIL_STATE); col == 0 && state != nullptr && GetItemStateIndex(row) >= 0)
    images += ImageSize(state).cx;
  const int room = std::max(0, width - indent - images);
  // Measured as drawn: the indent and the state image belong to column 0, and the text is cut to
  // the room that is left.
  const int textWidth = std::min<int>(GetColTextExtent(row, col).cx, room);
  LVCOLUMN info{};
  info.mask = LVCF_FMT;
  GetColumn(col, &info);
  const int start = left + indent + images;
  CRect part(start, bounds.top, start + textWidth, bounds.bottom);
  if ((info.fmt & LVCFMT_JUSTIFYMASK) == LVCFMT_RIGHT) {
    part = CRect(left + width - textWidth, bounds.top, left + width, bounds.bottom);
  } else if ((info.fmt & LVCFMT_JUSTIFYMASK) == LVCFMT_CENTER) {
    int x = start + room / 2 - textWidth / 2;
    part = CRect(x, bounds.top, x + textWidth, bounds.bottom);
  }
  if (rect != nullptr) *rect = part;
  CRect test = part;
  // A very short or empty text would be next to impossible to hit, so the test area grows by 4
  // pixels on each side. The rectangle handed back keeps its true size.
  if (test.Width() < 6) test.InflateRect(4, 4);
  return test.PtInRect(m_ptLastClick) ? col : -1;
}

// Opens the editor the cell's mode asks for and returns it, or null. The plain edit takes over the
// list's own edit control and leaves the reply at 0; the list and date editors are windows of
// their own and set it to 1, so that the list drops its edit.
CWnd* CExTreeCtrl::StartEditSubItem(HWND hEdit, CExTreeItem* item, CRect& rect, int col, LRESULT* pResult) {
  const int row = GetItemIndexInternal(item);
  CRect client;
  GetClientRect(&client);
  switch (item->GetEditMode(col)) {
    case 0: {
      if (hEdit == nullptr || !m_wndEdit.SubclassWindow(hEdit)) return nullptr;
      m_wndEdit.Init();
      LVCOLUMN info{};
      info.mask = LVCF_FMT;
      GetColumn(col, &info);
      int fmt = info.fmt & LVCFMT_JUSTIFYMASK;
      DWORD align = fmt == LVCFMT_RIGHT ? 2 : fmt == LVCFMT_CENTER ? 1 : 0;
      CPoint anchor(align == 2 ? rect.right : align == 1 ? (rect.left + rect.right) / 2 : rect.left, rect.top);
      // Out of view: scrolled so that the anchor comes into the client area.
      if (anchor.x < 0) {
        // An anchor at -30 scrolls the list by -30 and becomes 0.
        Scroll(CSize(anchor.x, 0));
        anchor.x = 0;
      } else if (anchor.x > client.right) {
        int by = anchor.x - client.right;
        Scroll(CSize(by, 0));
        anchor.x -= by;
      }
      m_wndEdit.KeepPos(anchor, align);
      m_wndEdit.KeepBounds(CSize(client.Width(), client.Height()));
      m_wndEdit.SetWindowText(GetItemText(item->Handle(), col));
      // Changes nothing by itself, but makes the window receive WM_WINDOWPOSCHANGING, where the
      // new anchor and text are turned into a size and place.
      m_wndEdit.SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      return &m_wndEdit;
    }
    case 1: {
      CRect r = EditorRect(item, col);
      *pResult = 1;
      // The height given to a drop-down combo box includes its open list, here five rows.
      r.bottom += 5 * GetRowHeight();
      // A window left from an earlier edit has to go before the object can create another.
      if (m_wndCombo.GetSafeHwnd() != nullptr) m_wndCombo.DestroyWindow();
      if (!m_wndCombo.Create(WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | CBS_DROPDOWNLIST, r, this, 100))
        return nullptr;
      m_wndCombo.SetFont(GetFont());
      m_wndCombo.Init(item->Handle(), row, col);
      m_wndCombo.SetFocus();
      return &m_wndCombo;
    }
    case 2: {
      CRect r = EditorRect(item, col);
      *pResult = 1;
      if (m_wndCal.GetSafeHwnd() != nullptr) m_wndCal.DestroyWindow();
      if (!m_wndCal.Create(WS_CHILD | WS_VISIBLE | WS_BORDER, r, this, 7)) return nullptr;
      m_wndCal.Init(item->Handle(), row, col);
      m_wndCal.SetFocus();
      return &m_wndCal;
    }
    default: return nullptr;
  }
}

// Starts an edit from the program. It sets m_ptLastClick as though the user had clicked the cell,
// because GetEditColumn chooses the column by that point, and then asks the list to edit the row.
// The list's notification comes back to OnChildNotify, which opens the editor.
CEdit* CExTreeCtrl::EditLabel(HTREEITEM h, int col) {
  if ((m_dwTreeStyle & TVS_EDITLABELS) == 0) return nullptr;
  CExTreeItem* item = GetXItem(h);
  if (item == nullptr || col < 0 || col >= GetColumnsCount()) return nullptr;
  int row = GetItemIndexInternal(item);
  if (row < 0) return nullptr;
  CRect text;
  GetItemPartRect(ePartText, item, &text);
  if (col == 0) {
    m_ptLastClick = CPoint((text.left + text.right) / 2, (text.top + text.bottom) / 2);
  } else {
    int left = -GetScrollX();
    for (int c = 0; c < col; ++c) left += GetColumnWidth(c);
    m_ptLastClick = CPoint(left + GetColumnWidth(col) / 2, (text.top + text.bottom) / 2);
  }
  // The focus is taken before editing starts, as an editor open elsewhere ends when it loses it.
  SetFocus();
  auto edit = reinterpret_cast<HWND>(SendMessage(LVM_EDITLABEL, static_cast<WPARAM>(row)));
  // Null unless the list's own edit was started; the list and date editors refuse it and are not
  // returned here.
  return dynamic_cast<CEdit*>(CWnd::FromHandle(edit));
}
