// The tree with columns: a tree of items in memory over an owner-drawn
// report list, one list row per visible item in pre-order, spoken to in the
// tree-view model (HTREEITEM, TVITEM, TVGN_/TVE_/TVIF_/TVIS_, TVN_ to the
// parent). Handles are item addresses and are not checked.
#pragma once

#include <memory>
#include <vector>

#include "mfc/standard/ExCalendar.h"
#include "mfc/standard/ExItemTip.h"
#include "platform/afx/afxcoll.h"
#include "platform/win/ctrls.h"
#include "platform/win/gdi.h"

class CExTreeCtrl;

// Extended styles of the tree (the control's own bits).
constexpr DWORD TVOXS_MULTISEL = 0x00080000, TVOXS_COLUMNHDR = 0x00100000, TVOXS_ROWSEL = 0x00200000,
                TVOXS_HGRID = 0x00400000, TVOXS_VGRID = 0x00800000, TVOXS_FLGRID = 0x01000000,
                TVOXS_PICKANYWHERE = 0x02000000, TVOXS_NOSCROLL = 0x04000000, TVOXS_NOSORTHEADER = 0x08000000,
                TVOXS_SHAREIMAGELISTS = 0x10000000, TVOXS_ITEMTIPS = 0x20000000;

// One cell of a column above 0.
struct CExTreeSubItem {
  CString text;
  int nCol = -1;
  UINT flags = 0;  // 1 image, 2 font, 4 colour, 8 text
  int nImage = -1;
  UINT drawFlags = 0x8000;
  CStringArray textList;
  UINT editMode = 0;
  std::unique_ptr<CFont> font;
  COLORREF colour = 0;
};

class CExTreeItem {
 public:
  // No text, images 0, mask TVIF_HANDLE.
  CExTreeItem();
  // A copy of text (or the callback marker), images -1.
  explicit CExTreeItem(const char* text);
  // Unlinks, destroys the descendants, cells and text.
  ~CExTreeItem();
  CExTreeItem(const CExTreeItem&) = delete;
  // Attributes, cells, fonts and text lists; never the links or the handle.
  CExTreeItem& operator=(const CExTreeItem& other);

  HTREEITEM Handle() const { return reinterpret_cast<HTREEITEM>(const_cast<CExTreeItem*>(this)); }
  BOOL IsExpanded() const { return m_bExpanded; }
  BOOL IsExpandedOnce() const { return m_bExpandedOnce; }
  void SetExpand(BOOL expand);
  BOOL IsHidden() const { return (m_flags & 1) == 0; }
  void SetHidden(BOOL hide);
  BOOL IsDisabled() const { return (m_flags & 2) != 0; }
  void SetDisabled(BOOL disable);
  void SetColor(COLORREF colour);
  BOOL ItemHasChildren() const { return m_pFirstChild != nullptr; }
  int GetChildrenCount() const;
  // Direct children, hidden ones only with bAll; the first argument is unused.
  int GetChildOffset(CExTreeItem*, BOOL bAll) const;
  CExTreeItem* GetLastChild() const { return m_pLastChild; }
  // Ancestors counted, the root included.
  int GetItemLevel() const;
  BOOL IsLastUnhidden() const;
  BOOL NeedDrawButton() const;
  CExTreeItem* GetNextInTree() const;
  CExTreeItem* GetPrevInTree() const;
  // Shown, and every ancestor shown and expanded.
  BOOL IsVisible() const;
  void Unlink();
  // after: null or TVI_LAST, TVI_FIRST, or one of this item's children.
  void AddChild(CExTreeItem* child, HTREEITEM after);
  // Exchanges item with its next sibling.
  void Swap(CExTreeItem* item);
  void DeleteChildren();
  // The child to link a new text after (TVI_FIRST when none, TVI_LAST for an
  // empty text ascending), by locale collation.
  HTREEITEM FindItemToInsertAfter(const char* text, BOOL bAscending) const;
  // Changes the expansion and the rows; FALSE for an unknown code.
  BOOL Expand(UINT code, CExTreeCtrl* ctrl);
  // Sorts the children stably (then theirs, unless bNoRecursion): by pfn
  // on the items' data, its verdict turned round when descending, else by
  // Compare on column col.
  void SortChildren(int col, BOOL bNoRecursion, BOOL bAscending, PFNTVCOMPARE pfn, LPARAM lParam);
  // Positive when this item belongs after other: the column texts (column
  // 0 the item text, a callback text as empty; above 0 the cell's) by
  // locale collation, case-sensitive, turned round when descending.
  int Compare(CExTreeItem* other, int col, BOOL bAscending) const;
  // A copy of source (its attributes, and its children's copies with
  // bRecursive) linked after after; the new item.
  CExTreeItem* CopyChild(CExTreeItem* source, HTREEITEM after, BOOL bRecursive);

  CExTreeSubItem* GetSubItem(int col) const;
  int GetSubitemsCount() const { return static_cast<int>(m_cells.size()); }
  BOOL SetSubItem(int col, UINT uFlags, const char* text, int nImage, CFont* font, COLORREF colour);
  void SetSubItemText(const char* text, int col);
  CString GetSubItemText(int col) const;
  int GetSubItemImage(int col) const;
  int GetItemImg(int col, int flag) const;
  BOOL HasColor(int col) const;
  COLORREF GetItemColor(int col) const;
  BOOL HasFont(int col) const;
  BOOL SetFont(int col, CFont* font);
  CFont* GetItemFont(int col) const;
  void SetDrawEllipsis(UINT flags, int col);
  UINT GetDrawEllipsis(int col) const;
  void SetEditMode(UINT mode, const CStringArray& list, int col);
  UINT GetEditMode(int col) const;
  void SetTextEx(const CStringArray& list, int col);
  const CStringArray* GetTextEx(int col) const;

  std::unique_ptr<CFont> m_font;
  COLORREF m_clr = 0;
  TVITEM m_item{};
  UINT m_drawFlags = 0x8000;
  DWORD m_flags = 1;  // bit 0 shown, 1 disabled, 2 has colour, 3 has font
  BOOL m_bExpanded = FALSE, m_bExpandedOnce = FALSE;
  CExTreeItem* m_pParent = nullptr;
  CExTreeItem* m_pNext = nullptr;
  CExTreeItem* m_pPrev = nullptr;
  CExTreeItem* m_pFirstChild = nullptr;
  // Kept beside the first child so appending does not walk the siblings.
  CExTreeItem* m_pLastChild = nullptr;
  // Set while the item has a list row, so that items without one are never
  // searched for.
  bool m_bHasRow = false;
  std::vector<std::unique_ptr<CExTreeSubItem>> m_cells;
  CStringArray m_textList;
  UINT m_editMode = 0;

 protected:
  friend class CExTreeCtrl;
  // Rows for the shown children (and theirs) from row on; the next free row.
  int AddChildrenToCtrl(CExTreeCtrl* ctrl, int row);
  void RemoveChildrenFromCtrl(CExTreeCtrl* ctrl);
  CExTreeSubItem* Cell(int col);
  void SetText(const char* text);
};

// The tree's header: the list's header window, taken over by the tree when
// it exists at initialisation or as its creation is told (WM_PARENTNOTIFY).
// It keeps the sort column and order; the sort column's item is the one
// owner-drawn with the sort mark; a heading's click sorts when the tree
// sorts by its header.
class CExTreeHeader : public CHeaderCtrl {
  DECLARE_DYNAMIC(CExTreeHeader)
 public:
  // order 1 ascending, -1 descending, 0 none; column -1 forces 0. A new
  // column takes HDF_OWNERDRAW (when ordered) from the previous one, which
  // goes back to HDF_STRING.
  BOOL SortColumn(int col, int order);
  int GetSortCol() const { return m_nSortCol; }
  int GetSortOrder() const { return m_nSortOrder; }
  // The sort column (the only owner-drawn item): its heading, narrowed on
  // the right for the mark, and the mark, a triangle apex up (ascending) or
  // down (descending) in highlight and shadow lines.
  void DrawItem(LPDRAWITEMSTRUCT dis) override;

 protected:
  // A press gives the tree the focus; its release on a heading (not a
  // divider) sorts the whole tree by that column while header sorting is
  // on (the same column again: the other way round); a double-click on a
  // divider sizes the column to its content.
  void OnLButtonDown(UINT flags, CPoint point);
  void OnLButtonUp(UINT flags, CPoint point);
  void OnLButtonDblClk(UINT flags, CPoint point);
  class CExTreeCtrl* Tree() const;

 private:
  int m_nSortCol = -1;
  int m_nSortOrder = 0;
  BOOL m_bPressed = FALSE;
  DECLARE_MESSAGE_MAP()
};

// The plain cell editor: the list's own label edit, taken over, sized to
// its text (+14 by the text height +6) and kept at an anchor (left, centre
// or right of it) within bounds, never left of 0.
class CExTreeEdit : public CEdit {
 public:
  void Init() { m_bKeepPos = m_bKeepBounds = FALSE, m_nAlign = 0; }
  // alignment 0 left, 1 centre, 2 right.
  void KeepPos(CPoint anchor, DWORD alignment);
  void KeepBounds(CSize bounds) { m_szBounds = bounds, m_bKeepBounds = TRUE; }

 protected:
  LRESULT OnWindowPosChanging(WPARAM wParam, LPARAM lParam);
  int m_nWidthPad = 14, m_nHeightPad = 6;
  BOOL m_bKeepPos = FALSE, m_bKeepBounds = FALSE;
  CPoint m_ptAnchor;
  DWORD m_nAlign = 0;
  CSize m_szBounds;
  DECLARE_MESSAGE_MAP()
};

// The list-choice cell editor (child 100 of the tree, one session).
class CExTreeCombo : public CComboBox {
 public:
  void Init(HTREEITEM h, int row, int col);
  // Sends the end notification once (row, or -1 without bCommit), then
  // destroys the window.
  void FinishEdit(BOOL bCommit);
  BOOL PreTranslateMessage(MSG* msg) override;

 protected:
  void OnKillFocus(CWnd* newWnd);
  int m_nRow = -1, m_nCol = 0;
  BOOL m_bEnded = FALSE;
  DECLARE_MESSAGE_MAP()
};

// The date cell editor (child 7 of the tree, one session): bounds from the
// cell's text list.
class CExTreeCal : public CExCalendar {
 public:
  BOOL Create(DWORD style, const CRect& rect, CWnd* parent, UINT id) { return CExCalendar::Create(style, rect, parent, id); }
  void Init(HTREEITEM h, int row, int col);
  void FinishEdit(BOOL bCommit);
  BOOL PreTranslateMessage(MSG* msg) override;

 protected:
  void OnKillFocus(CWnd* newWnd);
  void OnKillFocusCalEdit();
  int m_nRow = -1, m_nCol = 0;
  BOOL m_bEnded = FALSE;
  DECLARE_MESSAGE_MAP()
};

class CExTreeCtrl : public CListCtrl {
  DECLARE_DYNAMIC(CExTreeCtrl)
 public:
  CExTreeCtrl();
  ~CExTreeCtrl() override;

  // Creation and styles. dwStyle's low word is the tree style, its high
  // word window styles; dwExStyle the TVOXS_ bits (mapped onto list styles).
  BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParent, UINT nID, DWORD dwExStyle = 0);
  DWORD GetStyle() const { return m_dwTreeStyle; }
  DWORD GetExStyle() const { return m_dwExStyle; }
  BOOL HasButtons() const { return (m_dwTreeStyle & TVS_HASBUTTONS) != 0; }
  BOOL HasLines() const { return (m_dwTreeStyle & TVS_HASLINES) != 0; }
  BOOL HasLinesAtRoot() const { return (m_dwTreeStyle & TVS_LINESATROOT) != 0; }
  BOOL GetShowSelAlways() const { return (m_dwTreeStyle & TVS_SHOWSELALWAYS) != 0; }
  BOOL GetPickAnywhere() const { return (m_dwExStyle & TVOXS_PICKANYWHERE) != 0; }
  BOOL GetDrawGridFullLength() const { return (m_dwExStyle & TVOXS_FLGRID) != 0; }
  BOOL HasGrid(UINT bits) const { return (m_dwExStyle & bits) != 0; }
  // TVS_EDITLABELS, TVS_SHOWSELALWAYS and the high word reach the window.
  BOOL ModifyStyle(DWORD remove, DWORD add, UINT nFlags = 0);
  // FALSE when the window's style cannot change; 0x20000000 attaches or
  // detaches the item tip.
  BOOL ModifyExStyle(DWORD remove, DWORD add, UINT nFlags = 0);
  BOOL IsHeaderSorting() const {
    return (m_dwExStyle & TVOXS_COLUMNHDR) != 0 && (m_dwExStyle & TVOXS_NOSORTHEADER) == 0;
  }
  // The list's header window (child 0), or null.
  CWnd* GetHeaderCtrlHandle();
  // The tree's header object; its window is the header's once taken over.
  CExTreeHeader& GetTreeHeader() { return m_wndHeader; }

  using CListCtrl::InsertColumn;
  int GetColumnsCount() const;

  // Items. A null parent is the root; hAfter TVI_FIRST, TVI_LAST, TVI_SORT
  // or a child of the parent. Null when the parent is no item.
  HTREEITEM InsertItem(const char* text, HTREEITEM hParent = nullptr, HTREEITEM hAfter = TVI_LAST);
  // A null hParent becomes TVI_ROOT in the caller's record, which also gets
  // TVIF_HANDLE and the new handle.
  HTREEITEM InsertItem(TVINSERTSTRUCT* ins);
  // One TVN_DELETEITEM for the item named (none for its descendants); the
  // root or TVI_ROOT deletes everything without notifications.
  BOOL DeleteItem(HTREEITEM h);
  BOOL DeleteAllItems() { return DeleteItem(GetRootItem()); }
  BOOL DeleteChildrenItems(HTREEITEM h);
  BOOL DeleteChildrenItems(CExTreeItem* item);
  // Callback members (text, images) are asked with TVN_GETDISPINFO; the
  // caller's mask stays reduced to them.
  BOOL GetItem(TVITEM* item);
  // Callback members stored are told with TVN_SETDISPINFO; the row follows
  // images and state; TVIS_EXPANDED expands or collapses an item with a row.
  BOOL SetItem(TVITEM* item);
  BOOL SetItem(HTREEITEM h, UINT nMask, const char* text, int nImage, int nSelectedImage, UINT nState,
               UINT nStateMask, LPARAM lParam);
  // Column 0 through a 300-byte buffer (at most 299 bytes).
  CString GetItemText(HTREEITEM h, int col = 0);
  BOOL SetItemText(HTREEITEM h, const char* text, int col = 0);
  BOOL GetItemImage(HTREEITEM h, int& nImage, int& nSelectedImage, int col = 0);
  BOOL SetItemImage(HTREEITEM h, int nImage, int nSelectedImage, int col = 0);
  UINT GetItemState(HTREEITEM h, UINT nStateMask);
  BOOL SetItemState(HTREEITEM h, UINT nState, UINT nStateMask);
  DWORD_PTR GetItemData(HTREEITEM h);
  BOOL SetItemData(HTREEITEM h, DWORD_PTR data);
  // col at least 1; uFlags 1 image, 2 font, 4 colour, 8 text.
  BOOL SetSubItem(HTREEITEM h, int col, UINT uFlags, const char* text, int nImage = 0, CFont* font = nullptr,
                  COLORREF colour = 0);
  BOOL SetItemColor(HTREEITEM h, COLORREF colour, int col = 0);
  // COLOR_BTNTEXT when none is set; 0 for no item.
  COLORREF GetItemColor(HTREEITEM h, int col = 0);
  BOOL SetItemFont(HTREEITEM h, CFont* font, int col = 0);
  CFont* GetItemFont(HTREEITEM h, int col = 0);
  BOOL SetItemDrawEllipsis(HTREEITEM h, UINT flags, int col = 0);
  BOOL GetItemDrawEllipsis(HTREEITEM h, UINT& flags, int col = 0);
  BOOL DisableItem(HTREEITEM h, BOOL bDisable);
  BOOL IsItemDisabled(HTREEITEM h);
  BOOL HideItem(HTREEITEM h, BOOL bHide);
  BOOL IsItemHidden(HTREEITEM h);
  HTREEITEM GetFirstHiddenItem();
  HTREEITEM GetNextHiddenItem(HTREEITEM h);
  HTREEITEM GetPrevHiddenItem(HTREEITEM h);
  // Modes 0 plain, 1 list, 2 date, 3 none; a cell above 0 must exist.
  BOOL SetEditMode(HTREEITEM h, UINT mode, const CStringArray& list, int col = 0);
  BOOL SetPlainEditMode(HTREEITEM h, int col = 0);
  BOOL SetNoEditMode(HTREEITEM h, int col = 0);
  BOOL SetItemTextEx(HTREEITEM h, const CStringArray& list, int col = 0);
  CStringArray* GetItemTextEx(HTREEITEM h, int col = 0);
  UINT GetEditMode(HTREEITEM h, int col = 0);

  // TVI_ROOT: the root; TVI_FIRST, TVI_LAST: null; any other: that item.
  CExTreeItem* GetXItem(HTREEITEM h);
  int GetItemIndex(HTREEITEM h);
  HTREEITEM GetItemFromIndex(int row) const;
  int GetItemIndent(HTREEITEM h);
  int GetItemIndent(CExTreeItem* item) const;
  UINT GetCount() const { return m_nItemsCount; }
  UINT GetVisibleCount() const { return static_cast<UINT>(GetItemCount()); }

  // Navigation.
  HTREEITEM GetRootItem() { return m_root.Handle(); }
  HTREEITEM GetParentItem(HTREEITEM h);
  HTREEITEM GetChildItem(HTREEITEM h);
  HTREEITEM GetNextSiblingItem(HTREEITEM h);
  HTREEITEM GetPrevSiblingItem(HTREEITEM h);
  BOOL ItemHasChildren(HTREEITEM h);
  HTREEITEM GetNextItem(HTREEITEM h, UINT code);
  HTREEITEM GetSelectedItem() { return GetNextItem(TVI_ROOT, TVGN_CARET); }
  HTREEITEM GetDropHilightItem();
  HTREEITEM GetFocusedItem();
  BOOL SetFocusedItem(HTREEITEM h);
  HTREEITEM GetFirstVisibleItem();
  // With bInView, null when the row lies wholly outside the band from the
  // top row to the client's bottom.
  HTREEITEM GetNextVisibleItem(HTREEITEM h, BOOL bInView = TRUE);
  HTREEITEM GetPrevVisibleItem(HTREEITEM h, BOOL bInView = TRUE);

  // Expansion, selection, visibility. FALSE when the parent refuses.
  BOOL Expand(HTREEITEM h, UINT code);
  BOOL Select(HTREEITEM h, UINT code);
  BOOL SelectItem(HTREEITEM h) { return Select(h, TVGN_CARET); }
  BOOL SelectDropTarget(HTREEITEM h) { return Select(h, TVGN_DROPHILITE); }
  BOOL SelectSetFirstVisible(HTREEITEM h) { return Select(h, TVGN_FIRSTVISIBLE); }
  BOOL RedrawTreeItems(HTREEITEM h1, HTREEITEM h2);
  // Shows hidden ancestors (and the item), expands the collapsed ones from
  // the outermost down, then scrolls the row wholly into view. FALSE for
  // the root or no item.
  BOOL EnsureVisible(HTREEITEM h);
  // EnsureVisible, then the item's row becomes the top row.
  BOOL EnsureFirstVisible(HTREEITEM h);

  // Sorting, copying, moving. A null handle sorts the root, whole tree
  // level by level; any other item only its children. The header shows
  // the column and order.
  virtual BOOL SortChildren(HTREEITEM h, int col, BOOL bAscending, PFNTVCOMPARE pfn, LPARAM lParam);
  BOOL SortChildrenCB(TVSORTCB* sort, int col) {
    return SortChildren(sort->hParent, col, TRUE, sort->lpfnCompare, sort->lParam);
  }
  int GetSortCol() const { return m_wndHeader.GetSortCol(); }
  int GetSortOrder() const { return m_wndHeader.GetSortOrder(); }
  // No notification; the new items are counted and the new parent's rows
  // built again. FALSE for a recursive copy into the item's own subtree.
  BOOL CopyItem(HTREEITEM hItem, HTREEITEM hNewParent, HTREEITEM hAfter, BOOL bRecursive = TRUE);
  // The item ends shown under its new parent. hAfter equal to the item does
  // nothing; FALSE for a move into the item's own subtree.
  BOOL MoveItem(HTREEITEM hItem, HTREEITEM hNewParent, HTREEITEM hAfter = TVI_LAST);
  // Nestable; painting comes back with one repaint when the count reaches 0.
  void SetRedraw(BOOL bRedraw = TRUE);
  int GetRedrawCount() const { return m_nRedrawCount; }

  // Geometry and images.
  UINT GetIndent() const { return m_nIndent; }
  // Below 20 is kept as 19.
  void SetIndent(UINT indent);
  UINT GetItemHeight() const { return m_nItemHeight; }
  // The list measures its rows again.
  void SetItemHeight(UINT height);
  CImageList* SetImageList(CImageList* images, int type);
  CImageList* GetImageList(UINT type) const;

  // Paints a row: indentation with lines and button, images, each column's
  // text in its colour, font and truncation, the selection look (label
  // only, or the whole row with TVOXS_ROWSEL), grid lines. A pure focus
  // change (ODA_FOCUS) paints nothing.
  void DrawItem(LPDRAWITEMSTRUCT dis) override;
  void MeasureItem(LPMEASUREITEMSTRUCT mis) override;

  // Parts of an item for GetItemPartRect.
  enum eItemPartRect { ePartButton = 0, ePartImage = 1, ePartStateImage = 2, ePartText = 3 };
  using CListCtrl::GetItemRect;
  // The row's rectangle, or its column-0 text part; FALSE without a row.
  BOOL GetItemRect(HTREEITEM h, RECT* rect, BOOL bTextOnly);
  // The row under the point (-1 for none); with pFlags the TVHT_ flags:
  // 0x46 on the label or images, 0x56 on the button, 0x446 elsewhere in
  // the row, TVHT_NOWHERE outside; without a row the list's, translated.
  int HitTest(CPoint point, UINT* pFlags = nullptr);
  // The column's width becomes its widest content; FALSE for no column.
  BOOL ResizeColToFit(int col);
  // Edits the cell in place: the plain editor (the list's edit) or null.
  CEdit* EditLabel(HTREEITEM h, int col = 0);
  int GetEditColumnIndex() const { return m_nEditColumn; }
  // A new image list (the caller's) of the item's column 0, or of all the
  // selected items' stacked in row order; null without a row.
  CImageList* CreateDragImage(HTREEITEM h, BOOL bMultiple = FALSE);
  // Answers the item tip's request (a NEEDITEMTIPINFO): a tip over a cell
  // whose text is cut by its column or the client area; 6 for a column
  // above 0 without a cell. Returns 0.
  virtual LRESULT OnNeedItemTip(WPARAM wParam, LPARAM request);

 protected:
  void PreSubclassWindow() override;
  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  void PostNcDestroy() override { m_bInit = FALSE; }
  BOOL Init();
  void DrawLines(CDC* dc, const CRect& area, CExTreeItem* item, int level, int row);
  void DrawButton(CDC* dc, const CRect& button, CExTreeItem* item);
  CRect CalcBtnRect(const CRect& slot, int height) const;
  void DrawItemImages(CDC* dc, CExTreeItem* item, int row, CRect& rect, int col, BOOL bSelected);
  void DrawItemText(CDC* dc, const CString& text, const CRect& cell, int format, BOOL bFocus, COLORREF cellColour,
                    UINT flags);
  // A *pIndent of -1 (or no pIndent) is the item's indentation.
  void GetItemPartRect(eItemPartRect part, CExTreeItem* item, CRect* rect, int* pIndent = nullptr);
  CSize GetColTextExtent(int row, int col);
  int GetFullColumnWidth(int col);
  // The column the last click (or EditLabel) points at, when on the cell's
  // text part (rect), else -1.
  int GetEditColumn(CExTreeItem* item, CRect* rect);
  CWnd* StartEditSubItem(HWND hEdit, CExTreeItem* item, CRect& rect, int col, LRESULT* pResult);
  // The cell's left edge (scrolling applied) and width, its image skipped.
  CRect EditorRect(CExTreeItem* item, int col);
  // The row's state image index (bits 12 to 15 less 1), -1 for none.
  int GetItemStateIndex(int row) const;
  int GetItemIndexInternal(CExTreeItem* item);
  BOOL AddItemToCtrl(CExTreeItem* item);
  int SetItemAtPos(int row, CExTreeItem* item);
  void RefreshFocusItem();
  LRESULT SendItemExpandingNotify(CExTreeItem* item, UINT code);
  LRESULT SendItemExpandedNotify(CExTreeItem* item, UINT code);
  void SendDeleteItemNotify(const TVITEM& old);
  void SendGetDispInfoNotify(TVITEM* item);
  void SendSetDispInfoNotify(TVITEM* item);

 private:
  friend class CExTreeItem;
  LRESULT Notify(UINT code, NMHDR* hdr);
  // The item's row by its item data, whatever its flags say now.
  int FindRow(CExTreeItem* item);
  // Removes the rows of the item's descendants (they follow its row).
  void RemoveDescendantRows(CExTreeItem* item);
  // Destroys the item's subtree (the item itself only with free), counts
  // it and forgets a drop mark in it.
  int DestroyCounted(CExTreeItem* item, bool free = true);
  void ForgetDropMark(CExTreeItem* gone);
  CExTreeItem* ItemOf(HTREEITEM h) const { return reinterpret_cast<CExTreeItem*>(h); }
  void Repaint() { Invalidate(); }
  // The item's row alone, when it has one.
  void RepaintRow(CExTreeItem* item);
  // Takes the list's header window over unless already done.
  void AttachHeader();

  // Type-ahead: a key's letter joins the text typed within half a second;
  // the first row from the focused one whose column-0 text begins with it
  // (any letter case) is selected and shown.
  void TypeAhead(UINT key);
  static constexpr UINT_PTR kTypeAheadTimer = 237;

  // The text background rows are drawn on (COLOR_BTNFACE when disabled).
  COLORREF RowBackground() const;
  CString ColumnText(CExTreeItem* item, int col);

  BOOL m_bInit = FALSE;
  CPoint m_ptLastClick;
  BOOL m_bDrawingDragImage = FALSE;
  UINT_PTR m_nTypeAheadTimer = 0;
  CString m_strTypeAhead;
  DWORD m_dwTreeStyle = 0;
  DWORD m_dwExStyle = 0;
  UINT m_nIndent = 19;
  CExTreeItem m_root;
  UINT m_nItemHeight = 0;
  UINT m_nItemsCount = 0;
  CExTreeItem* m_pDropItem = nullptr;
  CExItemTip m_itemTip;
  BOOL m_bItemTipPending = TRUE;
  int m_nRedrawCount = 0;
  int m_nLastRow = -1;  // a hint for the next row looked for
  CPen m_linePen;
  CExTreeHeader m_wndHeader;
  CExTreeEdit m_wndEdit;
  CExTreeCombo m_wndCombo;
  CExTreeCal m_wndCal;
  int m_nEditColumn = -1;
  HWND m_hEditLast = nullptr;
};
