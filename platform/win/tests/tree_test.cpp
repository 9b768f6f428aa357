// The tree view "SysTreeView32" by its messages without a display: items
// and navigation, deletion, expansion by message and by the user with the
// parent's notifications, selection, hit tests, keys, info tips, drawing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win/imagelist.h"
#include "platform/win/tree.h"
#include "platform/win/win.h"
#include "platform/win/win32.h"

namespace {

// Exercises the tree control through window messages and checks both its answers and what it tells
// its parent. The Tree fixture creates a parent window whose procedure, ParentProc, turns each
// WM_NOTIFY into a Heard entry in g_heard, then creates the control inside it. Tests clear g_heard
// before the step they measure, since entries otherwise pile up from earlier steps. Later steps
// build on the rows, caret and expansion left by earlier ones, so their order matters.
struct Heard {
  UINT code;
  UINT action;
  HTREEITEM oldItem, newItem;
};
std::vector<Heard> g_heard;
bool g_refuseExpand = false;

// Info tips and key presses carry records of their own, so they are handled first; only the
// remaining codes are read as NMTREEVIEW. For a key press, action holds the key code.
LRESULT CALLBACK ParentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NOTIFY) {
    const auto* h = reinterpret_cast<const NMHDR*>(lParam);
    if (h->code == TVN_GETINFOTIPA) {
      auto* tip = reinterpret_cast<NMTVGETINFOTIPA*>(lParam);
      // Copied first because the same buffer is both source and target of the snprintf below.
      std::string label = tip->pszText;  // the item's text, given in the buffer
      snprintf(tip->pszText, static_cast<size_t>(tip->cchTextMax), "tip of %s", label.c_str());
      g_heard.push_back({h->code, 0, nullptr, tip->hItem});
      return 0;
    }
    if (h->code == TVN_KEYDOWN) {
      g_heard.push_back({h->code, reinterpret_cast<const NMTVKEYDOWN*>(lParam)->wVKey, nullptr, nullptr});
      return 0;
    }
    const auto* n = reinterpret_cast<const NMTREEVIEW*>(lParam);
    g_heard.push_back({h->code, n->action, n->itemOld.hItem, n->itemNew.hItem});
    // The entry is logged before the answer, so a refused expansion still shows up in g_heard.
    // TRUE refuses it.
    return h->code == TVN_ITEMEXPANDINGA && g_refuseExpand ? TRUE : 0;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

struct Tree {
  HWND parent = nullptr, tree = nullptr;
  explicit Tree(DWORD style = TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS | TVS_INFOTIP) {
    AfxWinInit();
    // A static initialiser registers the class once per process; a second registration under the
    // same name would fail and break every later fixture.
    static bool registered = [] {
      WNDCLASSEXA wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = &ParentProc;
      wc.lpszClassName = "TreeTestParent";
      return RegisterClassExA(&wc) != 0;
    }();
    EXPECT_TRUE(registered);
    parent = CreateWindowExA(0, "TreeTestParent", "", WS_POPUP, 0, 0, 300, 300, nullptr, nullptr, nullptr, nullptr);
    tree = CreateWindowExA(0, "SysTreeView32", "", WS_CHILD | WS_VISIBLE | style, 0, 0, 280, 280, parent,
                           reinterpret_cast<HMENU>(static_cast<uintptr_t>(5)), nullptr, nullptr);
    // Cleared after both windows exist, so a test starts without anything heard during creation or
    // from the previous fixture.
    g_heard.clear();
    g_refuseExpand = false;
  }
  // Destroying the parent destroys the tree window with it.
  ~Tree() { DestroyWindow(parent); }
  // Appends an item as the last one under its parent and returns null when the insertion is
  // refused. The children argument only declares that the item has children; no child need exist.
  HTREEITEM Add(HTREEITEM under, const char* text, LPARAM param = 0, int children = 0) const {
    TVINSERTSTRUCT ins{under, TVI_LAST, {}};
    ins.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_CHILDREN;
    ins.item.pszText = const_cast<char*>(text);
    ins.item.lParam = param;
    // Two different nonzero indexes, so a mix-up of the images or an unset field shows.
    ins.item.iImage = 1, ins.item.iSelectedImage = 2;
    ins.item.cChildren = children;
    return reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&ins)));
  }
  HTREEITEM Next(HTREEITEM item, UINT code) const {
    return reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(item)));
  }
  // The buffer starts zeroed, so a refused item reads as an empty text; labels are cut at 63
  // characters.
  std::string Text(HTREEITEM item) const {
    char text[64] = {};
    TVITEM it{TVIF_TEXT, item, 0, 0, text, sizeof text, 0, 0, 0, 0};
    SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&it));
    return text;
  }
  UINT State(HTREEITEM item) const {
    TVITEM it{TVIF_STATE, item, 0, 0xFFFF, nullptr, 0, 0, 0, 0, 0};
    SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&it));
    return it.state;
  }
  std::vector<UINT> Codes() const {
    std::vector<UINT> out;
    for (const Heard& h : g_heard) out.push_back(h.code);
    return out;
  }
};

TEST(TreeView, ItemsNavigationAndDeletion) {
  Tree t;
  HTREEITEM a = t.Add(TVI_ROOT, "a", 10), b = t.Add(TVI_ROOT, "b", 20);
  HTREEITEM a1 = t.Add(a, "a1"), a2 = t.Add(a, "a2"), a21 = t.Add(a2, "a21");
  // Inserted last but placed first, which tells sibling order from insertion order.
  TVINSERTSTRUCT first{TVI_ROOT, TVI_FIRST, {TVIF_TEXT, nullptr, 0, 0, const_cast<char*>("zero"), 0, 0, 0, 0, 0}};
  HTREEITEM zero = reinterpret_cast<HTREEITEM>(SendMessageA(t.tree, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&first)));
  EXPECT_EQ(SendMessageA(t.tree, TVM_GETCOUNT, 0, 0), 6);
  EXPECT_EQ(t.Next(nullptr, TVGN_ROOT), zero);
  EXPECT_EQ(t.Next(zero, TVGN_NEXT), a);
  EXPECT_EQ(t.Next(a, TVGN_PREVIOUS), zero);
  EXPECT_EQ(t.Next(b, TVGN_NEXT), nullptr);
  EXPECT_EQ(t.Next(a, TVGN_CHILD), a1);
  EXPECT_EQ(t.Next(a21, TVGN_PARENT), a2);
  EXPECT_EQ(t.Next(a, TVGN_PARENT), nullptr);  // a top item's parent is none
  EXPECT_EQ(t.Next(TVI_ROOT, TVGN_CHILD), zero);
  EXPECT_EQ(t.Text(a21), "a21");
  TVITEM it{TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_CHILDREN, b, 0, 0, nullptr, 0, 0, 0, 0, 0};
  ASSERT_TRUE(SendMessageA(t.tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&it)));
  EXPECT_EQ(it.lParam, 20);
  EXPECT_EQ(it.iImage, 1);
  EXPECT_EQ(it.iSelectedImage, 2);
  EXPECT_EQ(it.cChildren, 0);
  TVITEM set{TVIF_TEXT | TVIF_CHILDREN, b, 0, 0, const_cast<char*>("b - (busy)"), 0, 0, 0, 1, 0};
  EXPECT_TRUE(SendMessageA(t.tree, TVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&set)));
  EXPECT_EQ(t.Text(b), "b - (busy)");
  // A short buffer gets a cut text.
  char small[3];
  // Three bytes hold two characters and the terminating zero, so "b - (busy)" is cut to "b ".
  TVITEM cut{TVIF_TEXT, b, 0, 0, small, sizeof small, 0, 0, 0, 0};
  SendMessageA(t.tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&cut));
  EXPECT_STREQ(small, "b ");
  // One item goes with its descendants, each told; its handle is refused after.
  g_heard.clear();
  EXPECT_TRUE(SendMessageA(t.tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(a2)));
  EXPECT_EQ(t.Codes(), (std::vector<UINT>{TVN_DELETEITEMA, TVN_DELETEITEMA}));
  EXPECT_EQ(g_heard[0].oldItem, a21);  // children first
  // The handle of a deleted item must be recognised as stale, both when read and when given as a
  // parent.
  TVITEM gone{TVIF_TEXT, a2, 0, 0, small, sizeof small, 0, 0, 0, 0};
  EXPECT_FALSE(SendMessageA(t.tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&gone)));
  EXPECT_EQ(t.Add(a2, "orphan"), nullptr);
  // a1 was followed by a2, so its link must now end the list.
  EXPECT_EQ(t.Next(a1, TVGN_NEXT), nullptr);
  EXPECT_TRUE(SendMessageA(t.tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT)));
  EXPECT_EQ(SendMessageA(t.tree, TVM_GETCOUNT, 0, 0), 0);
  EXPECT_EQ(t.Next(nullptr, TVGN_ROOT), nullptr);
}

TEST(TreeView, ExpansionSelectionHitTestsAndKeys) {
  Tree t;
  // The item a is declared to have children before it has one, and can be expanded all the same.
  HTREEITEM a = t.Add(TVI_ROOT, "a", 0, 1), b = t.Add(TVI_ROOT, "b");
  // By message: no notification.
  EXPECT_TRUE(SendMessageA(t.tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(a)));
  EXPECT_NE(t.State(a) & TVIS_EXPANDED, 0u);
  EXPECT_TRUE(g_heard.empty());
  SendMessageA(t.tree, TVM_EXPAND, TVE_COLLAPSE, reinterpret_cast<LPARAM>(a));
  // Added while a is collapsed, so the visible rows are still a and b.
  HTREEITEM a1 = t.Add(a, "a1");
  // Rows of 18 pixels; with lines at the root the first level is indented once.
  struct Hit {
    int x, y;
    HTREEITEM item;
    UINT flags;
  };
  // The button sits in the indent left of x0 and the label starts at x0, as no images are set.
  // Rows come from y / 18: 9 is row 0, 27 is row 1, and 60 is row 3, below the two visible rows.
  const int x0 = CTreeCtrl::kIndent;
  for (Hit h : {Hit{x0 - 9, 9, a, TVHT_ONITEMBUTTON}, Hit{x0 + 5, 9, a, TVHT_ONITEMLABEL},
                Hit{x0 + 200, 27, b, TVHT_ONITEMRIGHT}, Hit{x0 + 5, 60, nullptr, TVHT_NOWHERE}}) {
    TVHITTESTINFO info{CPoint(h.x, h.y), 0, nullptr};
    EXPECT_EQ(reinterpret_cast<HTREEITEM>(SendMessageA(t.tree, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info))), h.item)
        << h.x << "," << h.y;
    EXPECT_EQ(info.flags, h.flags) << h.x << "," << h.y;
  }
  // A press on the button: expanding, then expanded; the parent may refuse.
  g_refuseExpand = true;
  // Refused by the parent: the first notice is sent, the second is not, and the state stays
  // collapsed.
  SendMessageA(t.tree, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x0 - 9, 9));
  EXPECT_EQ(t.Codes(), (std::vector<UINT>{TVN_ITEMEXPANDINGA}));
  EXPECT_EQ(t.State(a) & TVIS_EXPANDED, 0u);
  g_refuseExpand = false;
  g_heard.clear();
  SendMessageA(t.tree, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x0 - 9, 9));
  EXPECT_EQ(t.Codes(), (std::vector<UINT>{TVN_ITEMEXPANDINGA, TVN_ITEMEXPANDEDA}));
  EXPECT_EQ(g_heard[0].action, TVE_EXPAND);
  EXPECT_EQ(g_heard[0].newItem, a);
  // A press on b's label selects it by mouse; the second row is now a1.
  g_heard.clear();
  // y is 45, and 45 / 18 gives row 2: a, a1, b now that a is expanded.
  SendMessageA(t.tree, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x0 + 5, 18 * 2 + 9));
  SendMessageA(t.tree, WM_LBUTTONUP, 0, MAKELPARAM(x0 + 5, 18 * 2 + 9));
  ASSERT_EQ(t.Codes(), (std::vector<UINT>{TVN_SELCHANGINGA, TVN_SELCHANGEDA}));
  EXPECT_EQ(g_heard[1].action, TVC_BYMOUSE);
  EXPECT_EQ(g_heard[1].newItem, b);
  EXPECT_EQ(t.Next(nullptr, TVGN_CARET), b);
  EXPECT_NE(t.State(b) & TVIS_SELECTED, 0u);
  EXPECT_EQ(t.Next(a, TVGN_NEXTVISIBLE), a1);
  // Keys: Up to a1, Left to its parent, Left collapses, + expands, Down.
  struct Key {
    UINT key;
    HTREEITEM caret;
    bool expanded;
  };
  // Each key starts from the caret and expansion the previous one left, with b selected at the
  // start. Left acts twice: from a1 it goes to the parent, and from the expanded a it collapses.
  // Right on the expanded a enters its first child.
  for (Key k : {Key{VK_UP, a1, true}, Key{VK_LEFT, a, true}, Key{VK_LEFT, a, false}, Key{0x6B, a, true},
                Key{VK_RIGHT, a1, true}, Key{VK_DOWN, b, true}}) {
    g_heard.clear();
    SendMessageA(t.tree, WM_KEYDOWN, k.key, 0);
    ASSERT_FALSE(g_heard.empty());
    EXPECT_EQ(g_heard[0].code, TVN_KEYDOWN);
    EXPECT_EQ(g_heard[0].action, k.key);
    EXPECT_EQ(t.Next(nullptr, TVGN_CARET), k.caret) << k.key;
    EXPECT_EQ((t.State(a) & TVIS_EXPANDED) != 0, k.expanded) << k.key;
  }
  // Collapsing the caret's parent moves the caret up to it.
  SendMessageA(t.tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(a1));
  // The caret may not stay on a hidden row.
  SendMessageA(t.tree, TVM_EXPAND, TVE_COLLAPSE, reinterpret_cast<LPARAM>(a));
  EXPECT_EQ(t.Next(nullptr, TVGN_CARET), a);
  // A drag from a pressed item, past 4 pixels.
  g_heard.clear();
  SendMessageA(t.tree, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x0 + 5, 18 + 9));
  // Only 2 and 1 pixels from the press, so no drag yet; the next move is 10 and 11 pixels away and
  // starts one.
  SendMessageA(t.tree, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x0 + 7, 18 + 10));
  SendMessageA(t.tree, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x0 + 15, 18 + 20));
  ASSERT_FALSE(g_heard.empty());
  EXPECT_EQ(g_heard.back().code, TVN_BEGINDRAGA);
  // The dragged item is the one pressed, not the one under the pointer: y is 38 by then, row 2,
  // below the last visible row.
  EXPECT_EQ(g_heard.back().newItem, b);
  SendMessageA(t.tree, WM_LBUTTONUP, 0, 0);
  // The info tip of the item under the pointer comes from the parent.
  g_heard.clear();
  // Without a button held a move is hovering, and the answer is the text ParentProc wrote over the
  // label "a".
  SendMessageA(t.tree, WM_MOUSEMOVE, 0, MAKELPARAM(x0 + 5, 9));
  EXPECT_EQ(t.Codes(), (std::vector<UINT>{TVN_GETINFOTIPA}));
  EXPECT_STREQ(static_cast<CTreeCtrl*>(CWnd::FromHandle(t.tree))->GetInfoTip().GetString(), "tip of a");
}

TEST(TreeView, DrawsRowsWithButtonsImagesAndTheCaret) {
  Tree t;
  CImageList images;
  images.Create(16, 16, ILC_COLOR32 | ILC_MASK, 3, 0);
  // Tree::Add gives every item images 1 and 2, so the list needs three entries for both indexes to
  // exist.
  for (int i = 0; i < 3; ++i) {
    CBitmap b;
    b.CreateBitmap(16, 16, 1, 32, nullptr);
    images.Add(&b, RGB(255, 0, 255));
  }
  SendMessageA(t.tree, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(&images));
  HTREEITEM a = t.Add(TVI_ROOT, "schema", 0, 1);
  t.Add(a, "table");
  t.Add(TVI_ROOT, "other");
  SendMessageA(t.tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(a));
  SendMessageA(t.tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(a));
  CRecordingDC dc;
  CWnd::FromHandle(t.tree)->PaintTo(dc);
  std::vector<std::string> texts;
  for (const auto& c : dc.Of("text")) texts.push_back(c.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"schema", "table", "other"}));
  // Two indents, one for the root level and one for the depth of "table", then the 16-pixel image
  // and the gaps.
  EXPECT_EQ(dc.Of("text")[1].rect.left, 2 * CTreeCtrl::kIndent + 16 + 3 + 2);  // one level deeper
  EXPECT_EQ(dc.Of("image").size(), 3u);
  // Only "schema" was declared with children, so the other two rows draw no button.
  EXPECT_EQ(dc.Of("frame").size(), 1u);  // the one button
  bool lit = false;
  // Looks for a button-face fill in the first row. It depends on TVS_SHOWSELALWAYS in the
  // fixture's default style, as the window has no focus.
  for (const auto& c : dc.Of("fill")) lit = lit || (c.colour == GetSysColor(COLOR_BTNFACE) && c.rect.top == 1);
  EXPECT_TRUE(lit);  // the caret without focus, shown always
  CImageList* drag = reinterpret_cast<CImageList*>(SendMessageA(t.tree, TVM_CREATEDRAGIMAGE, 0, reinterpret_cast<LPARAM>(a)));
  ASSERT_NE(drag, nullptr);
  EXPECT_EQ(drag->GetImageCount(), 1);
}

TEST(TreeView, ScrollsByTheBarTheWheelAndToTheCaret) {
  Tree t(TVS_HASBUTTONS | WS_VSCROLL);
  std::vector<HTREEITEM> items;
  for (int i = 0; i < 40; ++i) items.push_back(t.Add(TVI_ROOT, ("item " + std::to_string(i)).c_str()));
  auto* tree = static_cast<CTreeCtrl*>(CWnd::FromHandle(t.tree));
  RECT client;
  GetClientRect(t.tree, &client);
  // Whole rows only: a client area 280 pixels high with rows of 18 gives 15, and the cut row at
  // the bottom does not count.
  const int page = static_cast<int>(client.bottom) / CTreeCtrl::kRowHeight;
  struct Step {
    UINT message;
    WPARAM wParam;
    int top;
  };
  // Steps add up. With a page of 15 the top row goes 1, 16, then 25 instead of 31, because the
  // last page must stay full (40 - 15). It stays 25 at the end, one wheel notch takes it back 3
  // rows to 22, and a line up to 21.
  for (Step s : {Step{WM_VSCROLL, SB_LINEDOWN, 1}, Step{WM_VSCROLL, SB_PAGEDOWN, 1 + page},
                 Step{WM_VSCROLL, SB_PAGEDOWN, 40 - page}, Step{WM_VSCROLL, SB_LINEDOWN, 40 - page},
                 Step{WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 40 - page - 3}, Step{WM_VSCROLL, SB_LINEUP, 40 - page - 4}}) {
    SendMessageA(t.tree, s.message, s.wParam, 0);
    EXPECT_EQ(tree->GetTopRow(), s.top) << s.message << " " << s.wParam;
  }
  TVHITTESTINFO info{CPoint(25, 5), 0, nullptr};
  SendMessageA(t.tree, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info));
  // The point lies in the first row shown, so the hit test has to add the scroll position to the
  // row it computes.
  EXPECT_EQ(info.hItem, items[static_cast<size_t>(tree->GetTopRow())]);
  CRecordingDC dc;
  tree->PaintTo(dc);
  ASSERT_FALSE(dc.Of("text").empty());
  // Rows scrolled off the top are not drawn, so the first text belongs to the top row.
  EXPECT_EQ(dc.Of("text")[0].text, "item " + std::to_string(tree->GetTopRow()));
  // The caret kept in view.
  SendMessageA(t.tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(items[0]));
  EXPECT_EQ(tree->GetTopRow(), 0);
  // The caret starts at item 0 with items 0 to page - 1 in full view. After page presses it is on
  // item page, one row below, so the view moves by exactly one.
  for (int i = 0; i < page; ++i) SendMessageA(t.tree, WM_KEYDOWN, VK_DOWN, 0);
  EXPECT_EQ(tree->GetTopRow(), 1);
}

}  // namespace
