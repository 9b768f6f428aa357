// The tree view "SysTreeView32": items with a text, an image, a selected
// image, a children flag and a value, under the invisible root, answered
// through the TVM_* messages and records of winmsg.h. It draws its visible
// rows (indent, lines, buttons, images, texts, the caret highlighted),
// tells its parent by WM_NOTIFY (expanding and expanded, selection
// changing and changed, drag begun, keys, info tips) and takes the mouse
// (buttons and double clicks expand, a press selects, a drag begins past
// 4 pixels) and the keyboard (arrows, + and -, Left and Right).
#pragma once

#include <memory>
#include <unordered_set>

#include "platform/win/imagelist.h"
#include "platform/win/wnd.h"

class CTreeCtrl : public CWnd {
  DECLARE_DYNAMIC(CTreeCtrl)
 public:
  static constexpr int kRowHeight = 18, kIndent = 19;
  CTreeCtrl();
  ~CTreeCtrl() override;

  // hParent TVI_ROOT or null: a top item; hInsertAfter TVI_FIRST first,
  // else last (TVI_LAST, TVI_SORT and sibling handles alike). Null when the
  // parent is no item of this tree.
  HTREEITEM InsertItem(const TVINSERTSTRUCT* insert);
  // One item with its descendants (TVN_DELETEITEMA each), or all with
  // TVI_ROOT (or null).
  BOOL DeleteItem(HTREEITEM item);
  // TVE_EXPAND, TVE_COLLAPSE, TVE_TOGGLE: TVN_ITEMEXPANDINGA first (TRUE
  // from the parent keeps the state), then TVN_ITEMEXPANDEDA.
  BOOL Expand(HTREEITEM item, UINT code);
  HTREEITEM GetNextItem(HTREEITEM item, UINT code) const;
  // TVGN_CARET: the caret item (null: none), TVN_SELCHANGINGA/CHANGEDA.
  BOOL SelectItem(HTREEITEM item, UINT action = TVC_UNKNOWN);
  BOOL GetItem(TVITEM* item) const;
  BOOL SetItem(const TVITEM* item);
  UINT GetCount() const { return static_cast<UINT>(m_nodes.size()); }
  // TVSIL_NORMAL only; the list stays the caller's. Returns the old one.
  CImageList* SetImageList(CImageList* images, int kind);
  CImageList* GetImageList() const { return m_images; }
  HTREEITEM HitTest(CPoint point, UINT* flags) const;
  // The row of a visible item in client coordinates (FALSE when hidden).
  BOOL GetItemRect(HTREEITEM item, CRect* rect, BOOL textOnly) const;
  // An image list of one picture, the item's image (the tree keeps it
  // until the next call or its end); null for no item or no images.
  CImageList* CreateDragImage(HTREEITEM item);
  // With TVS_INFOTIP: the tip the parent gave (TVN_GETINFOTIPA) for the item
  // under the pointer; empty when none.
  const CString& GetInfoTip() const { return m_tip; }
  // With WS_VSCROLL: the first row shown (rows scroll by the window's bar,
  // the wheel, and to keep the caret in view).
  int GetTopRow() const { return m_top; }

 protected:
  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void Draw(CDC& dc) override;

 private:
  struct Node;
  Node* Find(HTREEITEM item) const;
  static HTREEITEM Handle(Node* node) { return reinterpret_cast<HTREEITEM>(node); }
  void Free(Node* node);
  void Unlink(Node* node);
  void Fill(const Node& node, TVITEM* item) const;
  bool Visible(const Node* node) const;
  bool HasChildren(const Node& node) const;
  int Depth(const Node& node) const;
  Node* NextVisible(const Node* node) const;
  Node* PreviousVisible(const Node* node) const;
  LRESULT NotifyTree(UINT code, UINT action, const Node* oldNode, const Node* newNode, CPoint at = CPoint(0, 0));
  void OnKey(UINT key);
  void OnPress(CPoint p, bool doubleClick);
  Node* FirstVisible() const;
  int RowOf(const Node* node) const;  // -1 when hidden
  int PageRows() const;
  // Clamps the first row and sets the bar (with WS_VSCROLL).
  void UpdateScroll();
  void EnsureVisible(const Node* node);

  std::unique_ptr<Node> m_root;
  std::unordered_set<const Node*> m_nodes;  // the live items
  Node* m_caret = nullptr;
  Node* m_tipItem = nullptr;
  Node* m_pressed = nullptr;
  CPoint m_pressAt{0, 0};
  bool m_focused = false;
  int m_top = 0;
  CImageList* m_images = nullptr;
  std::unique_ptr<CImageList> m_dragImage;
  CString m_tip;
};
