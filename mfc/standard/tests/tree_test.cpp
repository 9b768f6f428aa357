// The tree with columns: its rows checked against the tree's own pre-order
// after random sequences of operations, the notifications it sends to its
// parent, attributes, navigation and styles.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "mfc/standard/standard.h"
#include "mfc/standard/tests/recording.h"
#include "platform/win/testing/testclock.h"

namespace {

// One notification as the parent received it. The fields are copied when the message arrives, so
// later changes to the tree's own structure don't alter the record. `action` is filled for the two
// expansion codes and is 0 for the others. `mask` shows which members the tree marked as valid or
// asked for.
struct Note {
  UINT code;
  UINT action;
  HTREEITEM item;
  UINT mask;
};

// The parent: records the tree's notifications, may refuse expansions and
// answers the callback members it is asked for.
class TreeParent : public CWnd {
 public:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_NOTIFY) {
      auto* hdr = reinterpret_cast<NMHDR*>(lParam);
      if (hdr->code == LVN_KEYDOWN) ++keys;
      // The TVN codes are negative numbers held in an unsigned type, so they run backwards:
      // TVN_DELETEITEMA is the lowest of this group and TVN_GETDISPINFOA the highest. The range
      // takes in the delete, expand and display-info codes. LVN_KEYDOWN lies outside it, so a key
      // is counted above and still goes to the base class.
      if (hdr->code >= TVN_DELETEITEMA && hdr->code <= TVN_GETDISPINFOA) {
        auto* tv = reinterpret_cast<NMTREEVIEW*>(lParam);
        auto* di = reinterpret_cast<NMTVDISPINFO*>(lParam);
        switch (hdr->code) {
          case TVN_ITEMEXPANDINGA:
            notes.push_back({hdr->code, tv->action, tv->itemNew.hItem, tv->itemNew.mask});
            // A nonzero answer to the "expanding" notification refuses the change. The note is
            // recorded before the answer, so a refused attempt still shows up in `notes`, without
            // a matching "expanded" note after it.
            return refuse ? 1 : 0;
          case TVN_ITEMEXPANDEDA: notes.push_back({hdr->code, tv->action, tv->itemNew.hItem, tv->itemNew.mask}); break;
          case TVN_DELETEITEMA:
            notes.push_back({hdr->code, 0, tv->itemOld.hItem, tv->itemOld.mask});
            // The text is copied while the message is being handled, because the item is on its
            // way out. LPSTR_TEXTCALLBACK is a marker value and no readable address, so it must be
            // ruled out before a string is built from the pointer. Both it and null are recorded
            // as an empty text.
            deletedText = tv->itemOld.pszText != nullptr && tv->itemOld.pszText != LPSTR_TEXTCALLBACK
                              ? tv->itemOld.pszText
                              : "";
            break;
          case TVN_GETDISPINFOA:
          case TVN_SETDISPINFOA:
            notes.push_back({hdr->code, 0, di->item.hItem, di->item.mask});
            if (hdr->code == TVN_GETDISPINFOA) {
              // The answers are fixed and differ from each other, so a test can tell which member
              // was asked for. "asked" is a string literal and stays valid after this handler
              // returns, as the tree reads the pointer only then. Image 4 is for the normal state,
              // 5 for the selected one.
              if ((di->item.mask & TVIF_TEXT) != 0) di->item.pszText = const_cast<char*>("asked");
              if ((di->item.mask & TVIF_IMAGE) != 0) di->item.iImage = 4;
              if ((di->item.mask & TVIF_SELECTEDIMAGE) != 0) di->item.iSelectedImage = 5;
            }
            break;
        }
        return 0;
      }
    }
    if (message == WM_MEASUREITEM) ++measures;
    return CWnd::WindowProc(message, wParam, lParam);
  }
  // Only the codes, in order of arrival, so that a whole sequence can be compared in one
  // assertion. Tests clear `notes` just before the step they look at; otherwise the notes of the
  // set-up would be in the list too.
  std::vector<UINT> Codes() const {
    std::vector<UINT> c;
    for (const Note& n : notes) c.push_back(n.code);
    return c;
  }
  std::vector<Note> notes;
  bool refuse = false;
  std::string deletedText;
  int measures = 0;
  int keys = 0;
};

// Keeps the WM_SETREDRAW messages that really reach the window, true for drawing on.
// RedrawNestsAndResumesOnce compares them with the calls made to see which calls were only
// counted.
class CountingTree : public CExTreeCtrl {
 public:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_SETREDRAW) redraws.push_back(wParam != 0);
    return CExTreeCtrl::WindowProc(message, wParam, lParam);
  }
  std::vector<bool> redraws;
};

// The tree fills the top left 300 by 300 pixels of a 400 by 400 parent, with a column header,
// buttons, and lines at the root. The pixel positions in the tests below rest on these sizes.
// Destroying the frame in TearDown also destroys the tree's window, as it is a child, while both
// C++ objects still exist.
class TreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(frame.CreateEx(0, "AfxWnd", "frame", WS_POPUP | WS_VISIBLE, CRect(0, 0, 400, 400), nullptr, 0));
    ASSERT_TRUE(tree.Create(WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT,
                            CRect(0, 0, 300, 300), &frame, 7, TVOXS_COLUMNHDR));
  }
  void TearDown() override { frame.DestroyWindow(); }
  HTREEITEM Add(const char* text, HTREEITEM parent = nullptr, HTREEITEM after = TVI_LAST) {
    return tree.InsertItem(text, parent, after);
  }
  // The texts of the rows, in row order.
  std::vector<std::string> Rows() {
    std::vector<std::string> r;
    // Goes from row index to item to text, so a wrong link between a row and its item shows as a
    // wrong text. Items without a row, those hidden or under a collapsed parent, don't appear.
    for (int i = 0; i < tree.GetItemCount(); ++i)
      r.push_back(tree.GetItemText(tree.GetItemFromIndex(i)).GetString());
    return r;
  }
  bool Expanded(HTREEITEM h) { return (tree.GetItemState(h, TVIS_EXPANDED) & TVIS_EXPANDED) != 0; }
  TreeParent frame;
  CountingTree tree;
};

// --- the rows follow the tree ------------------------------------------------------

uint64_t Seed() {
  // A nonempty CORVANE_SEED is read as a decimal number; unset or empty, the clock supplies the
  // seed. The value used is printed in either case, so that a failed random run can be repeated by
  // setting the variable to it.
  const char* s = std::getenv("CORVANE_SEED");
  uint64_t seed = s != nullptr && *s != 0 ? std::strtoull(s, nullptr, 10)
                                          : static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  std::printf("CORVANE_SEED=%llu\n", static_cast<unsigned long long>(seed));
  return seed;
}

// Walks the tree through its navigation only: the visible items in
// pre-order, and the number of live items.
void Visible(CExTreeCtrl& tree, HTREEITEM parent, bool shown, std::vector<HTREEITEM>& rows, int& live,
             std::vector<HTREEITEM>* all = nullptr) {
  for (HTREEITEM h = tree.GetChildItem(parent); h != nullptr; h = tree.GetNextSiblingItem(h)) {
    ++live;
    if (all != nullptr) all->push_back(h);
    // An item has a row only if it is not hidden itself and `shown` came down true from above. The
    // walk goes on below hidden and collapsed items with `shown` false, so their descendants still
    // count in `live` and `all`. Example: an expanded item with one child, when hidden, adds 2 to
    // `live` and nothing to `rows`.
    bool mine = shown && !tree.IsItemHidden(h);
    if (mine) rows.push_back(h);
    bool open = (tree.GetItemState(h, TVIS_EXPANDED) & TVIS_EXPANDED) != 0;
    Visible(tree, h, mine && open, rows, live, all);
  }
}

// Counts `h` itself, so a leaf gives 1. RunModel uses the result as the number of items that a
// recursive copy adds.
int SubtreeCount(CExTreeCtrl& tree, HTREEITEM h) {
  int n = 1;
  for (HTREEITEM c = tree.GetChildItem(h); c != nullptr; c = tree.GetNextSiblingItem(c)) n += SubtreeCount(tree, c);
  return n;
}

bool Under(CExTreeCtrl& tree, HTREEITEM h, HTREEITEM top) {
  // The climb starts at `h`, so an item counts as being under itself. Copying or moving an item
  // onto itself is thereby treated like putting it into its own subtree.
  for (HTREEITEM p = h; p != nullptr; p = tree.GetParentItem(p))
    if (p == top) return true;
  return false;
}

// Siblings in order by column-0 text, by the fixed locale's collation.
void ExpectSorted(CExTreeCtrl& tree, HTREEITEM parent, bool ascending, bool deep) {
  HTREEITEM prev = nullptr;
  for (HTREEITEM h = tree.GetChildItem(parent); h != nullptr; h = tree.GetNextSiblingItem(h)) {
    // Comparing each item with the one before it is enough to check the whole sibling list. Equal
    // texts pass in both directions, which matters because the random texts contain duplicates.
    // With `deep` the same check is made for the children of each item.
    if (prev != nullptr) {
      int cmp = tree.GetItemText(prev).Collate(tree.GetItemText(h));
      ASSERT_TRUE(ascending ? cmp <= 0 : cmp >= 0) << tree.GetItemText(prev).str() << " before " << tree.GetItemText(h).str();
    }
    if (deep) ExpectSorted(tree, h, ascending, deep);
    prev = h;
  }
}

// Runs random operations and keeps beside the tree a plain list of the handles that should be
// alive. After each step the tree is walked through its navigation, and the result is compared
// with its counters, its rows and that list. The function returns void because the ASSERT macros
// leave it with a bare return. The tree must be empty at the start, as the list begins empty.
void RunModel(TreeTest* t, CExTreeCtrl& tree, uint64_t seed, int steps) {
  SCOPED_TRACE("CORVANE_SEED=" + std::to_string(seed));
  std::mt19937_64 rng(seed);
  std::vector<HTREEITEM> items;  // live items, in no order
  // Must not be called with an empty list, since the remainder by a size of 0 is undefined. The
  // callers test for that first, and with fewer than 20 items only insertions are chosen.
  auto pick = [&]() -> HTREEITEM { return items[rng() % items.size()]; };
  // Has to run before the tree deletes anything, because it climbs from every known item through
  // GetParentItem, and the handles must still be alive for that. `gone` is always dropped along
  // with its descendants. Operations that keep the item itself, such as a collapse-reset, put it
  // back into the list afterwards.
  auto forget = [&](HTREEITEM gone) {
    // Removes the items of gone's subtree (gone included when asked).
    std::vector<HTREEITEM> keep;
    for (HTREEITEM h : items) {
      bool under = false;
      for (HTREEITEM p = h; p != nullptr && p != tree.GetRootItem(); p = tree.GetParentItem(p))
        if (p == gone) under = true;
      if (!under) keep.push_back(h);
    }
    items = keep;
  };
  // The list has one word twice, one in capitals and an empty one, so sorting meets equal keys,
  // mixed case and the empty text. About half of the inserted texts also get a running number,
  // which makes them distinct.
  const char* words[] = {"delta", "alpha", "Echo", "", "bravo", "charlie", "alpha"};
  int n = 0;
  for (int step = 0; step < steps; ++step) {
    int op = static_cast<int>(rng() % 18);
    int expectedLive = -1;  // when a copy adds items the model does not name
    // Below 20 items the operation is drawn again from 0 to 3, which are all insertions. The other
    // operations therefore work on a tree of some size, and after a "delete all" the tree is first
    // filled up again.
    if (items.empty() || items.size() < 20) op = static_cast<int>(rng() % 4);
    HTREEITEM h = items.empty() ? nullptr : pick();
    std::string what;
    switch (op) {
      case 0: case 1: case 2: case 3: {
        HTREEITEM parent = items.empty() || rng() % 4 == 0 ? nullptr : pick();
        HTREEITEM after = TVI_LAST;
        int how = static_cast<int>(rng() % 4);
        if (how == 1) after = TVI_FIRST;
        if (how == 2) after = TVI_SORT;
        if (how == 3) {
          // Inserts after a named sibling, here the parent's first child. A null parent means top
          // level, whose children are reached through the root item. If there is no child yet,
          // `after` keeps TVI_LAST.
          HTREEITEM c = tree.GetChildItem(parent == nullptr ? tree.GetRootItem() : parent);
          if (c != nullptr) after = c;
        }
        std::string text = std::string(words[rng() % 7]) + (rng() % 2 ? std::to_string(n++) : "");
        HTREEITEM made = tree.InsertItem(text.c_str(), parent, after);
        ASSERT_NE(made, nullptr);
        items.push_back(made);
        what = "insert";
        break;
      }
      case 4:
        forget(h);
        ASSERT_TRUE(tree.DeleteItem(h));
        what = "delete";
        break;
      case 5: tree.Expand(h, TVE_EXPAND), what = "expand"; break;
      case 6: tree.Expand(h, TVE_COLLAPSE), what = "collapse"; break;
      case 7: tree.Expand(h, TVE_TOGGLE), what = "toggle"; break;
      case 8:
        if (rng() % 4 == 0) {
          // A collapse-reset deletes the descendants and keeps the item, so the model forgets the
          // subtree and then takes the item back. The order matters: after the call the
          // descendants' handles could no longer be climbed from.
          forget(h);
          items.push_back(h);
          tree.Expand(h, TVE_COLLAPSERESET);
          what = "collapse-reset";
        } else {
          tree.Expand(h, TVE_EXPAND);
          what = "expand";
        }
        break;
      case 9: case 10: tree.HideItem(h, rng() % 2 == 0), what = "hide/show"; break;
      case 11: {
        TVITEM rec{};
        rec.mask = TVIF_STATE | TVIF_TEXT;
        rec.hItem = h;
        rec.pszText = const_cast<char*>("set");
        // The mask names both bits, but `state` holds TVIS_EXPANDED or nothing. So the call always
        // asks for the item to be unselected, and about half the time for it to be expanded,
        // otherwise collapsed. No item comes or goes, and the model list stays as it is.
        rec.stateMask = TVIS_EXPANDED | TVIS_SELECTED;
        rec.state = rng() % 2 ? TVIS_EXPANDED : 0;
        tree.SetItem(&rec);
        what = "set item";
        break;
      }
      case 12:
        forget(h);
        items.push_back(h);
        tree.DeleteChildrenItems(h);
        what = "delete children";
        break;
      case 14: {
        // The root sorts every level; any other item its children only.
        bool ascending = rng() % 2 == 0;
        HTREEITEM target = rng() % 3 == 0 ? nullptr : h;
        ASSERT_TRUE(tree.SortChildren(target, 0, ascending, nullptr, 0));
        ExpectSorted(tree, target == nullptr ? tree.GetRootItem() : target, ascending, target == nullptr);
        what = "sort";
        break;
      }
      case 15: {
        HTREEITEM parent = rng() % 4 == 0 ? tree.GetRootItem() : pick();
        bool recursive = rng() % 2 == 0;
        // Taken before the copy, since the copy changes the tree. A recursive copy into the item's
        // own subtree must be refused, while a copy of the single item may go there.
        bool inside = Under(tree, parent, h);
        int before = static_cast<int>(tree.GetCount());
        BOOL copied = tree.CopyItem(h, parent, rng() % 2 ? TVI_FIRST : TVI_LAST, recursive);
        ASSERT_EQ(copied, !(recursive && inside));
        // Example with 20 live items and an item that has 2 descendants: a recursive copy must
        // give 23, a single one 21, a refused one 20. Counting the source after the copy is right,
        // because a recursive copy that succeeded did not land in the source's own subtree.
        expectedLive = before + (copied ? (recursive ? SubtreeCount(tree, h) : 1) : 0);
        what = "copy";
        break;
      }
      case 16: {
        HTREEITEM parent = rng() % 4 == 0 ? tree.GetRootItem() : pick();
        bool inside = Under(tree, parent, h);
        // A move keeps the item's handle, so the model list needs no change. It is refused only
        // for a target inside the moved subtree. A moved item also loses its hidden state, which
        // the next lines check.
        ASSERT_EQ(tree.MoveItem(h, parent, rng() % 2 ? TVI_FIRST : TVI_LAST), !inside);
        if (!inside) {
          ASSERT_FALSE(tree.IsItemHidden(h));
        }
        what = "move";
        break;
      }
      case 17:
        ASSERT_TRUE(tree.EnsureVisible(h));
        // Whatever ancestors were collapsed or hidden before, the item must have a row afterwards;
        // an index of -1 would mean that the path to it was not opened.
        ASSERT_GE(tree.GetItemIndex(h), 0);
        what = "ensure visible";
        break;
      case 13:
        // Everything is deleted in about one of ten of these steps. In the others a drop mark is
        // set, so that later deletions also strike marked items and their ancestors.
        if (rng() % 10 == 0) {
          tree.DeleteAllItems();
          items.clear();
          what = "delete all";
        } else {
          tree.SelectDropTarget(h);
          what = "drop target";
        }
        break;
    }
    // The trace covers the checks below up to the end of this step, so a failure among them names
    // the step and the operation. Together with the seed that is enough to get to the same state
    // again.
    SCOPED_TRACE("step " + std::to_string(step) + ": " + what);
    std::vector<HTREEITEM> rows, all;
    int live = 0;
    Visible(tree, tree.GetRootItem(), true, rows, live, &all);
    ASSERT_EQ(static_cast<int>(tree.GetCount()), live);
    if (expectedLive >= 0) {
      ASSERT_EQ(live, expectedLive);
      // CopyItem returns only success or failure, so the handles it made are unknown here. Once
      // the total has been checked against the prediction, the model takes over the handles found
      // by the walk. This must come before the size comparison, which would otherwise still see
      // the old list.
      items = all;
    }
    ASSERT_EQ(live, static_cast<int>(items.size()));
    ASSERT_EQ(static_cast<int>(tree.GetVisibleCount()), static_cast<int>(rows.size()));
    for (size_t r = 0; r < rows.size(); ++r) {
      ASSERT_EQ(tree.GetItemFromIndex(static_cast<int>(r)), rows[r]) << "row " << r;
      // The qualified call goes past the tree to the list underneath. There the row's data must be
      // the item's handle, so the tree's own lookup and the list's stored data are checked
      // separately for each row.
      ASSERT_EQ(tree.CListCtrl::GetItemData(static_cast<int>(r)), reinterpret_cast<DWORD_PTR>(rows[r]));
    }
  }
  (void)t;
}

// Seeded (CORVANE_SEED, printed); RowsFollowTheTreeLong runs 20 longer ones.
TEST_F(TreeTest, RowsAreThePreOrderOfVisibleItemsAfterEveryStep) {
  ASSERT_TRUE(AfxSetCollationLocale("C"));
  RunModel(this, tree, Seed(), 600);
}

TEST_F(TreeTest, RowsFollowTheTreeLong) {
  const char* on = std::getenv("CORVANE_LONG");
  if (on == nullptr || *on == 0) GTEST_SKIP() << "set CORVANE_LONG=1";
  ASSERT_TRUE(AfxSetCollationLocale("C"));
  uint64_t seed = Seed();
  for (int run = 0; run < 20; ++run) {
    // RunModel expects an empty tree, so the items of the previous run are removed first. Each run
    // has its own seed, the base plus the run's number, and the trace inside RunModel names that
    // sum.
    tree.DeleteAllItems();
    RunModel(this, tree, seed + static_cast<uint64_t>(run), 3000);
  }
}

// --- expansion ------------------------------------------------------------------------

TEST_F(TreeTest, ChildUnderCollapsedParentGivesAButtonAndItsRowOnExpanding) {
  HTREEITEM a = Add("a"), b = Add("b");
  HTREEITEM c = Add("c", a);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"a", "b"}));
  TVITEM rec{};
  rec.mask = TVIF_CHILDREN;
  rec.hItem = a;
  tree.GetItem(&rec);
  EXPECT_EQ(rec.cChildren, 1);
  // An item under a collapsed parent exists but has no row, which is what index -1 says. Its
  // parent already reports a child, so the button can be drawn before the first expansion.
  EXPECT_EQ(tree.GetItemIndex(c), -1);
  EXPECT_TRUE(tree.Expand(a, TVE_EXPAND));
  EXPECT_EQ(Rows(), (std::vector<std::string>{"a", "c", "b"}));
  (void)b;
}

TEST_F(TreeTest, ExpandingBelowCollapsedAncestorsOpensThePathWithOneNotificationPair) {
  HTREEITEM a = Add("a");
  HTREEITEM b = Add("b", a);
  Add("c", b);
  Add("z");
  frame.notes.clear();
  EXPECT_TRUE(tree.Expand(b, TVE_EXPAND));
  EXPECT_EQ(Rows(), (std::vector<std::string>{"a", "b", "c", "z"}));
  EXPECT_TRUE(Expanded(a));
  ASSERT_EQ(frame.Codes(), (std::vector<UINT>{TVN_ITEMEXPANDINGA, TVN_ITEMEXPANDEDA}));
  // Expanding b also had to open a, yet the only pair of notifications names b. The parent isn't
  // told about ancestors that are opened on the way, and so can't refuse them one by one.
  EXPECT_EQ(frame.notes[0].item, b);
  EXPECT_EQ(frame.notes[0].action, TVE_EXPAND);
  EXPECT_NE(frame.notes[0].mask & TVIF_HANDLE, 0u);

  // An expanded ancestor under a collapsed one ends the climb: only the item.
  HTREEITEM p = Add("p");
  HTREEITEM q = Add("q", p);
  HTREEITEM r = Add("r", q);
  Add("s", r);
  tree.Expand(p, TVE_EXPAND);
  tree.Expand(q, TVE_EXPAND);
  tree.Expand(p, TVE_COLLAPSE);
  size_t before = tree.GetVisibleCount();
  // Here r is collapsed, q expanded and p collapsed. The climb from r meets q, finds it open and
  // stops there, so p stays closed. The state of r changes, but no row appears, which is why the
  // count must equal `before`.
  EXPECT_TRUE(tree.Expand(r, TVE_EXPAND));
  EXPECT_TRUE(Expanded(r));
  EXPECT_FALSE(Expanded(p));
  EXPECT_EQ(tree.GetVisibleCount(), before);
}

TEST_F(TreeTest, ExpandNotifiesAlwaysAndARefusalKeepsEverything) {
  HTREEITEM a = Add("a");
  Add("b", a);
  tree.Expand(a, TVE_EXPAND);
  frame.notes.clear();
  // a is open already, so nothing changes, but the call still sends both notifications and reports
  // success.
  EXPECT_TRUE(tree.Expand(a, TVE_EXPAND));
  EXPECT_EQ(frame.Codes(), (std::vector<UINT>{TVN_ITEMEXPANDINGA, TVN_ITEMEXPANDEDA}));
  EXPECT_EQ(tree.GetVisibleCount(), 2u);

  frame.refuse = true;
  frame.notes.clear();
  // After a refusal Expand returns FALSE, and the "expanded" notification isn't sent. The item
  // stays open and its child keeps its row.
  EXPECT_FALSE(tree.Expand(a, TVE_COLLAPSE));
  EXPECT_EQ(frame.Codes(), (std::vector<UINT>{TVN_ITEMEXPANDINGA}));
  EXPECT_TRUE(Expanded(a));
  EXPECT_EQ(tree.GetVisibleCount(), 2u);
}

TEST_F(TreeTest, CollapseResetDeletesDescendantsSilentlyAndAnUnknownCodeChangesNothing) {
  HTREEITEM a = Add("a");
  HTREEITEM b = Add("b", a);
  Add("c", b);
  Add("d", a);
  tree.Expand(a, TVE_EXPAND);
  ASSERT_EQ(tree.GetCount(), 4u);

  // The two flags combined form a code this tree doesn't know, although the common control accepts
  // the pair. The call must leave items, expansion and rows alone; only TVE_COLLAPSERESET by
  // itself deletes the descendants.
  tree.Expand(a, TVE_COLLAPSE | TVE_COLLAPSERESET);
  EXPECT_EQ(tree.GetCount(), 4u);
  EXPECT_TRUE(Expanded(a));
  EXPECT_EQ(Rows(), (std::vector<std::string>{"a", "b", "d"}));

  frame.notes.clear();
  EXPECT_TRUE(tree.Expand(a, TVE_COLLAPSERESET));
  // The three descendants vanish without a delete notification; the parent sees only the expansion
  // pair. Both TVIS_EXPANDED and TVIS_EXPANDEDONCE are cleared as well, so the item looks as if it
  // had never been opened.
  EXPECT_EQ(frame.Codes(), (std::vector<UINT>{TVN_ITEMEXPANDINGA, TVN_ITEMEXPANDEDA}));
  EXPECT_EQ(tree.GetCount(), 1u);
  EXPECT_EQ(tree.GetChildItem(a), nullptr);
  EXPECT_EQ(tree.GetItemState(a, TVIS_EXPANDED | TVIS_EXPANDEDONCE), 0u);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"a"}));
}

// --- deleting and hiding --------------------------------------------------------------

TEST_F(TreeTest, DeletingCountsTheSubtreeAndNotifiesOnceForTheItemNamed) {
  HTREEITEM a = Add("a");
  HTREEITEM b = Add("b", a);
  Add("c", b);
  Add("d", a);
  Add("e");
  tree.Expand(a, TVE_EXPAND);
  frame.notes.clear();
  EXPECT_TRUE(tree.DeleteItem(a));
  // Of five items a, b, c and d go, and e is left. The single delete notification names a, so a
  // parent that keeps data for each item has to deal with the descendants of the named item
  // itself.
  EXPECT_EQ(tree.GetCount(), 1u);
  ASSERT_EQ(frame.Codes(), (std::vector<UINT>{TVN_DELETEITEMA}));
  EXPECT_EQ(frame.notes[0].item, a);
  EXPECT_EQ(frame.deletedText, "a");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"e"}));

  Add("f", TVI_ROOT);
  frame.notes.clear();
  EXPECT_TRUE(tree.DeleteAllItems());
  // DeleteAllItems sends no delete notification at all, unlike DeleteItem.
  EXPECT_TRUE(frame.notes.empty());
  EXPECT_EQ(tree.GetCount(), 0u);
  EXPECT_EQ(tree.GetVisibleCount(), 0u);
  // TVI_FIRST is a place among siblings and no parent. Passed as the parent it makes the insertion
  // fail with null.
  EXPECT_EQ(tree.InsertItem("x", TVI_FIRST), nullptr);
}

TEST_F(TreeTest, HidingAnExpandedItemTakesItsRowsAndShowingPutsThemBack) {
  HTREEITEM a = Add("a");
  HTREEITEM b = Add("b");
  Add("b1", b);
  HTREEITEM b2 = Add("b2", b);
  Add("b21", b2);
  Add("c");
  tree.Expand(b, TVE_EXPAND);
  tree.Expand(b2, TVE_EXPAND);
  const std::vector<std::string> all{"a", "b", "b1", "b2", "b21", "c"};
  ASSERT_EQ(Rows(), all);
  // Hiding takes away the rows of b and of everything below it but leaves the expansion states
  // alone. That is why showing b again brings back b1, b2 and b21 in one step, without any further
  // Expand.
  EXPECT_TRUE(tree.HideItem(b, TRUE));
  EXPECT_EQ(Rows(), (std::vector<std::string>{"a", "c"}));
  EXPECT_TRUE(tree.IsItemHidden(b));
  EXPECT_EQ(tree.GetFirstHiddenItem(), b);
  EXPECT_EQ(tree.GetNextHiddenItem(b), nullptr);
  EXPECT_EQ(tree.GetPrevHiddenItem(tree.GetNextSiblingItem(b)), b);
  EXPECT_TRUE(tree.HideItem(b, FALSE));
  EXPECT_EQ(Rows(), all);
  EXPECT_EQ(tree.GetFirstHiddenItem(), nullptr);
  (void)a;
}

TEST_F(TreeTest, RepaintsCoverTheChangedRowsAndTheLinesAboveThem) {
  // Rows: a, a1, a2, b, b1, c (17 pixels each below the 20-pixel header).
  HTREEITEM a = Add("a");
  Add("a1", a);
  HTREEITEM a2 = Add("a2", a);
  HTREEITEM b = Add("b");
  Add("b1", b);
  HTREEITEM c = Add("c");
  tree.Expand(a, TVE_EXPAND);
  tree.Expand(b, TVE_EXPAND);
  // Top edge of a row in client pixels. Row 0 starts at 20, just below the header, row 2 at 54 and
  // row 3 at 71. As rows touch, top(row + 1) is also the bottom edge of a row.
  auto top = [](int row) { return 20 + 17 * row; };
  CRect r;
  // Hiding b: its rows go (repainted from b's row down) and the lines from
  // a's row to a2's, the previous sibling's and the previous row's, too.
  tree.ValidateRect(nullptr);
  // ValidateRect(nullptr) empties the update region before each step, so GetUpdateRect reports
  // just what that step invalidated. Without it the areas of earlier steps would add up and hide a
  // repaint that is too small.
  ASSERT_TRUE(tree.HideItem(b, TRUE));
  ASSERT_TRUE(tree.GetUpdateRect(&r));
  EXPECT_EQ(r.top, top(0));
  EXPECT_EQ(r.bottom, 300);
  tree.ValidateRect(nullptr);
  ASSERT_TRUE(tree.HideItem(b, FALSE));
  tree.GetUpdateRect(&r);
  EXPECT_EQ(r.top, top(0));
  // Hiding c, whose previous sibling b is the previous row's parent: rows 3 to 4.
  tree.ValidateRect(nullptr);
  ASSERT_TRUE(tree.HideItem(c, TRUE));
  tree.GetUpdateRect(&r);
  EXPECT_EQ(r.top, top(3));
  // A cell, a colour or the selection repaint their row only.
  tree.ValidateRect(nullptr);
  tree.SetSubItem(a2, 1, 8, "x");
  tree.GetUpdateRect(&r);
  EXPECT_EQ(r, CRect(0, top(2), 300, top(3)));
  tree.ValidateRect(nullptr);
  tree.SelectItem(b);
  tree.GetUpdateRect(&r);
  EXPECT_EQ(r, CRect(0, top(3), 300, top(4)));
  tree.ValidateRect(nullptr);
  // The two items are given in reverse order, b in row 3 and a in row 0. The range is still
  // covered from the top of row 0 to the bottom of row 3, that is from 20 to 88.
  EXPECT_TRUE(tree.RedrawTreeItems(b, a));
  tree.GetUpdateRect(&r);
  EXPECT_EQ(r, CRect(0, top(0), 300, top(4)));
  EXPECT_FALSE(tree.RedrawTreeItems(c, a));  // c has no row
}

TEST_F(TreeTest, DropMarkOnADeletedItemIsForgotten) {
  struct Case {
    const char* what;
    std::function<void(CExTreeCtrl&, HTREEITEM parent, HTREEITEM target)> destroy;
  };
  const Case cases[] = {
      {"directly", [](CExTreeCtrl& t, HTREEITEM, HTREEITEM x) { t.DeleteItem(x); }},
      {"with its parent", [](CExTreeCtrl& t, HTREEITEM p, HTREEITEM) { t.DeleteItem(p); }},
      {"by deleting the children", [](CExTreeCtrl& t, HTREEITEM p, HTREEITEM) { t.DeleteChildrenItems(p); }},
      {"by a collapse-reset", [](CExTreeCtrl& t, HTREEITEM p, HTREEITEM) { t.Expand(p, TVE_COLLAPSERESET); }},
      {"by deleting everything", [](CExTreeCtrl& t, HTREEITEM, HTREEITEM) { t.DeleteAllItems(); }},
  };
  // Each case destroys the marked item x by another route, most of them through its parent or the
  // whole tree. The mark must be gone in each case. Moving a mark clears the state of its former
  // holder, so marking y afterwards would touch the dead item if its handle had been kept.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tree.DeleteAllItems();
    HTREEITEM p = Add("p");
    HTREEITEM x = Add("x", p);
    tree.Expand(p, TVE_EXPAND);
    ASSERT_TRUE(tree.SelectDropTarget(x));
    ASSERT_EQ(tree.GetDropHilightItem(), x);
    c.destroy(tree, p, x);
    EXPECT_EQ(tree.GetDropHilightItem(), nullptr);
    HTREEITEM y = Add("y");
    EXPECT_TRUE(tree.SelectDropTarget(y));
    EXPECT_EQ(tree.GetDropHilightItem(), y);
    EXPECT_TRUE(tree.SelectDropTarget(nullptr));
    EXPECT_EQ(tree.GetDropHilightItem(), nullptr);
  }
}

TEST_F(TreeTest, DropMarkMovesBetweenItems) {
  HTREEITEM a = Add("a"), b = Add("b");
  tree.SelectDropTarget(a);
  tree.SelectDropTarget(b);
  EXPECT_EQ(tree.GetItemState(a, TVIS_DROPHILITED), 0u);
  EXPECT_EQ(tree.GetNextItem(TVI_ROOT, TVGN_DROPHILITE), b);
  // The root item can't carry the mark, so the call fails. It still takes the mark off b, as the
  // next line shows.
  EXPECT_FALSE(tree.Select(tree.GetRootItem(), TVGN_DROPHILITE));
  EXPECT_EQ(tree.GetDropHilightItem(), nullptr);
}

// --- sorting, copying, moving, making visible ---------------------------------------------

int ByData(LPARAM a, LPARAM b, LPARAM) { return static_cast<int>(a / 10 - b / 10); }

TEST_F(TreeTest, SortingTurnsVerdictsRoundKeepsEqualKeysAndFollowsTheHeader) {
  ASSERT_TRUE(AfxSetCollationLocale("C"));
  // Data 10, 21, 20, 30 under the root: 21 and 20 are equal keys.
  HTREEITEM items[4];
  // ByData divides by 10 before comparing, so the keys are 1, 2, 2 and 3. The values 21 and 20
  // thus count as equal, and only a sort that keeps the order of equal keys leaves 21 in front of
  // 20 in both directions.
  const LPARAM data[] = {10, 21, 20, 30};
  for (int i = 0; i < 4; ++i) {
    items[i] = Add(("t" + std::to_string(i)).c_str());
    tree.SetItemData(items[i], static_cast<DWORD_PTR>(data[i]));
  }
  HTREEITEM kid2 = Add("z", items[0]);
  Add("y", items[0]);
  // These lower levels get no data of their own. Under ByData they therefore compare as equal and
  // must stay in insertion order: z before y, b before a.
  Add("b", kid2), Add("a", kid2);
  tree.Expand(items[0], TVE_EXPAND);
  tree.Expand(kid2, TVE_EXPAND);
  ASSERT_TRUE(tree.SortChildren(nullptr, 2, FALSE, ByData, 0));
  // Descending by the function; 21 stays before 20; every level sorted.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"t3", "t1", "t2", "t0", "z", "b", "a", "y"}));
  // The tree has only one column at this point. The column number is handed on and remembered as
  // given, and the function alone decides the order.
  EXPECT_EQ(tree.GetSortCol(), 2);
  EXPECT_EQ(tree.GetSortOrder(), -1);
  // By text, ascending, one item's children only: its grandchildren keep theirs.
  ASSERT_TRUE(tree.SortChildren(items[0], 0, TRUE, nullptr, 0));
  EXPECT_EQ(Rows(), (std::vector<std::string>{"t3", "t1", "t2", "t0", "y", "z", "b", "a"}));
  EXPECT_EQ(tree.GetSortOrder(), 1);
  EXPECT_EQ(tree.GetSortCol(), 0);
  ASSERT_TRUE(tree.SortChildren(nullptr, 0, TRUE, nullptr, 0));
  EXPECT_EQ(Rows(), (std::vector<std::string>{"t0", "y", "z", "a", "b", "t1", "t2", "t3"}));
  // The callback form sorts the children of the item named in the structure. The second argument
  // is the column to remember, as with SortChildren.
  TVSORTCB cb{items[0], ByData, 0};
  EXPECT_TRUE(tree.SortChildrenCB(&cb, 1));
  EXPECT_EQ(tree.GetSortCol(), 1);

  // The header's sort column is the owner-drawn one.
  tree.InsertColumn(1, "B", LVCFMT_RIGHT, 50);
  tree.InsertColumn(2, "C", LVCFMT_LEFT, 50);
  CExTreeHeader& header = tree.GetTreeHeader();
  HDITEM item{};
  item.mask = HDI_FORMAT;
  header.SortColumn(1, 1);
  // Sorting by column 2 moves the mark there from column 1. Column 1 must then be back to a plain
  // string heading with its right alignment kept, so the format has to be restored and not just
  // overwritten.
  header.SortColumn(2, -1);
  ASSERT_TRUE(header.GetItem(2, &item));
  EXPECT_EQ(item.fmt & HDF_OWNERDRAW, HDF_OWNERDRAW);
  ASSERT_TRUE(header.GetItem(1, &item));
  EXPECT_EQ(item.fmt, HDF_STRING | HDF_RIGHT);
  // Column -1 means that no column is sorted. The order becomes 0 although 1 is passed, and the
  // owner-drawn flag leaves column 2.
  header.SortColumn(-1, 1);
  EXPECT_EQ(header.GetSortOrder(), 0);
  ASSERT_TRUE(header.GetItem(2, &item));
  EXPECT_EQ(item.fmt & HDF_OWNERDRAW, 0);
}

TEST_F(TreeTest, CopyingAndMoving) {
  HTREEITEM a = Add("a"), b = Add("b");
  HTREEITEM a1 = Add("a1", a);
  Add("a11", a1);
  tree.SetSubItem(a1, 1, 8 | 4, "cell", 0, nullptr, RGB(1, 2, 3));
  tree.Expand(a, TVE_EXPAND);
  tree.Expand(a1, TVE_EXPAND);
  tree.Expand(b, TVE_EXPAND);
  frame.notes.clear();
  // Recursively under b: attributes, cells and expansion come along.
  ASSERT_TRUE(tree.CopyItem(a1, b, TVI_LAST, TRUE));
  // Four items plus a1 and a11 copied make 6. The copy sends the parent no notifications, even
  // though it also takes over the expansion state.
  EXPECT_EQ(tree.GetCount(), 6u);
  EXPECT_TRUE(frame.notes.empty());
  EXPECT_EQ(Rows(), (std::vector<std::string>{"a", "a1", "a11", "b", "a1", "a11"}));
  HTREEITEM copy = tree.GetChildItem(b);
  EXPECT_NE(copy, a1);
  EXPECT_EQ(tree.GetItemText(copy, 1), "cell");
  EXPECT_EQ(tree.GetItemColor(copy, 1), RGB(1, 2, 3));
  EXPECT_TRUE(Expanded(copy));
  // Not into its own subtree when recursive; one item alone may go there.
  EXPECT_FALSE(tree.CopyItem(a, a1, TVI_LAST, TRUE));
  ASSERT_TRUE(tree.CopyItem(a, a1, TVI_FIRST, FALSE));
  EXPECT_EQ(tree.GetCount(), 7u);
  // The single copy of a stands as the first child of a1, without the children of the original.
  // Count 7 is the 6 from before plus this one item.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"a", "a1", "a", "a11", "b", "a1", "a11"}));
  // To the root: the copy's rows at their place.
  ASSERT_TRUE(tree.CopyItem(b, nullptr, TVI_FIRST, TRUE));
  EXPECT_EQ(tree.GetCount(), 10u);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"b", "a1", "a11", "a", "a1", "a", "a11", "b", "a1", "a11"}));

  tree.DeleteAllItems();
  HTREEITEM p = Add("p"), q = Add("q");
  HTREEITEM p1 = Add("p1", p);
  tree.Expand(p, TVE_EXPAND);
  tree.Expand(q, TVE_EXPAND);
  // Naming the moved item itself as the sibling to follow counts as success and changes nothing,
  // so p1 stays under p although q was given as the parent.
  EXPECT_TRUE(tree.MoveItem(p1, q, p1));  // after itself: nothing
  EXPECT_EQ(tree.GetParentItem(p1), p);
  EXPECT_FALSE(tree.MoveItem(p, p1, TVI_LAST));
  tree.HideItem(p1, TRUE);
  ASSERT_TRUE(tree.MoveItem(p1, q, TVI_LAST));
  EXPECT_FALSE(tree.IsItemHidden(p1));
  EXPECT_EQ(Rows(), (std::vector<std::string>{"p", "q", "p1"}));
  EXPECT_EQ(tree.GetCount(), 3u);
}

TEST_F(TreeTest, EnsureVisibleOpensThePathFromTheOutermostDown) {
  for (int i = 0; i < 30; ++i) Add(("top" + std::to_string(i)).c_str());
  HTREEITEM a = Add("a");
  HTREEITEM b = Add("b", a);
  HTREEITEM c = Add("c", b);
  HTREEITEM d = Add("d", c);
  // Only c is left expanded on the path: a and b are collapsed again below, and b is hidden too.
  // EnsureVisible(d) must therefore deal with collapsed, hidden and already open ancestors in one
  // call.
  tree.Expand(c, TVE_EXPAND);  // which opens b and a too
  tree.Expand(b, TVE_COLLAPSE);
  tree.Expand(a, TVE_COLLAPSE);
  tree.HideItem(b, TRUE);
  frame.notes.clear();
  ASSERT_TRUE(tree.EnsureVisible(d));
  EXPECT_FALSE(tree.IsItemHidden(b));
  // a, b and d were collapsed (c, expanded, is not asked): a first.
  std::vector<HTREEITEM> expanded;
  for (const Note& n : frame.notes)
    if (n.code == TVN_ITEMEXPANDINGA) expanded.push_back(n.item);
  EXPECT_EQ(expanded, (std::vector<HTREEITEM>{a, b, d}));
  int row = tree.GetItemIndex(d);
  // Thirty top-level rows take the indexes 0 to 29, then a, b and c take 30 to 32, so d must be in
  // row 33.
  ASSERT_EQ(row, 33);
  EXPECT_GE(row, tree.GetTopIndex());
  EXPECT_LT(row, tree.GetTopIndex() + tree.GetCountPerPage());
  HTREEITEM fifth = tree.GetItemFromIndex(5);
  ASSERT_TRUE(tree.EnsureFirstVisible(fifth));
  EXPECT_EQ(tree.GetTopIndex(), 5);
  // Near the end the list keeps a full page: as far as it scrolls.
  ASSERT_TRUE(tree.EnsureFirstVisible(b));
  EXPECT_EQ(tree.GetTopIndex(), tree.GetItemCount() - tree.GetCountPerPage());
  // The root item has no row, and the TVI constants are no real items. Both calls have to refuse
  // them with FALSE.
  EXPECT_FALSE(tree.EnsureVisible(tree.GetRootItem()));
  EXPECT_FALSE(tree.EnsureVisible(TVI_ROOT));
  EXPECT_FALSE(tree.EnsureVisible(TVI_LAST));
  EXPECT_FALSE(tree.EnsureFirstVisible(TVI_FIRST));
}

class HeldKeys final : public CKeyStateA {
 public:
  // Replaces the source of key states for as long as the object lives and puts the former one back
  // at the end. Objects of this kind must be destroyed in reverse order of creation. With `held`
  // at 0 no key counts as pressed.
  HeldKeys() { m_prev = AfxSetKeyState(this); }
  ~HeldKeys() { AfxSetKeyState(m_prev); }
  bool IsKeyDown(int vk) override { return vk == held; }
  int held = 0;

 private:
  CKeyStateA* m_prev;
};

TEST_F(TreeTest, TypeAheadFindsTheTextTypedWithinHalfASecond) {
  wintest::TestClock clock;
  HeldKeys keys;
  for (const char* t : {"alpha", "Abacus", "beta", "abc", "", "Alps"}) Add(t);
  // The virtual key codes of letters equal their capital ASCII letters, so this helper must be
  // given capitals. The tree matches without regard to case, which is how 'A' finds both "Abacus"
  // and "alpha".
  auto type = [&](char c) { CWnd::AfxDispatchInput(&tree, WM_KEYDOWN, static_cast<WPARAM>(c), 0); };
  auto selected = [&] { return tree.GetItemText(tree.GetSelectedItem()).str(); };
  tree.SetFocus();
  tree.SelectItem(tree.GetItemFromIndex(0));  // "alpha" focused
  frame.keys = 0;
  // A then B: from the focused row inclusive once two letters are typed.
  type('A');
  EXPECT_EQ(selected(), "Abacus");  // one letter: from the next row
  // The test clock stands still unless it is moved here, and AfxRunDueTimers then runs the timers
  // that have become due. After 200 ms the B still joins the A to make "AB"; the steps of 600 ms
  // further down are past the half second, so each letter stands alone.
  clock.now += 200;
  AfxRunDueTimers();
  type('B');
  EXPECT_EQ(selected(), "Abacus");  // "AB" matches the focused row itself
  EXPECT_EQ(frame.keys, 2);         // the parent still hears each key
  EXPECT_EQ(tree.GetNextItem(nullptr, 0x30), tree.GetSelectedItem());
  EXPECT_EQ(tree.GetNextItem(tree.GetSelectedItem(), 0x31), nullptr);  // one selection
  // After more than half a second it starts over from the next row, wrapping.
  clock.now += 600;
  AfxRunDueTimers();
  type('A');
  // The search starts behind "Abacus" and passes over "beta" to reach "abc" in row 3. The next A
  // passes over the empty row and finds "Alps", and the one after that comes round to row 0.
  EXPECT_EQ(selected(), "abc");
  clock.now += 600;
  AfxRunDueTimers();
  type('A');
  EXPECT_EQ(selected(), "Alps");
  clock.now += 600;
  AfxRunDueTimers();
  type('A');
  EXPECT_EQ(selected(), "alpha");  // round to the first row
  // Ctrl or Alt held: nothing.
  clock.now += 600;
  AfxRunDueTimers();
  for (int held : {VK_CONTROL, VK_MENU}) {
    keys.held = held;
    type('B');
    EXPECT_EQ(selected(), "alpha");
  }
  keys.held = 0;
  // The clock has not moved since the two B presses with Ctrl and Alt. If those had been
  // collected, the typed text would now be "BBB" and would match nothing, so finding "beta" also
  // shows that they were dropped.
  type('B');
  EXPECT_EQ(selected(), "beta");
  // Fewer than two rows: nothing.
  tree.DeleteAllItems();
  HTREEITEM only = Add("bob");
  clock.now += 600;
  AfxRunDueTimers();
  type('B');
  EXPECT_EQ(tree.GetSelectedItem(), nullptr);
  (void)only;
}

// --- drawing, hit tests, clicks ------------------------------------------------------------

class OpenTree : public CExTreeCtrl {
 public:
  using CExTreeCtrl::CalcBtnRect;
};

TEST_F(TreeTest, ButtonsAreHalfTheRowAndAtLeastNinePixels) {
  const std::pair<int, int> cases[] = {{22, 11}, {14, 9}, {17, 9}, {30, 15}};
  OpenTree t;
  for (auto [height, side] : cases) {
    // The expected side is half the height with a lower limit of 9: 22 gives 11, while 14 would
    // give 7 and is raised to 9. The rest is split with the larger part in front, so a side of 9
    // in a slot 19 wide starts at (19 - 9 + 1) / 2 = 5. The tree has no window here; the rectangle
    // comes from the arguments.
    CRect b = t.CalcBtnRect(CRect(0, 0, 19, height), height);
    EXPECT_EQ(b.Width(), side) << height;
    EXPECT_EQ(b.Height(), side) << height;
    EXPECT_EQ(b.left, (19 - side + 1) / 2) << height;
    EXPECT_EQ(b.top, (height - side + 1) / 2) << height;
  }
}

// The dotted lines of a paint, as (x1, y1, x2, y2).
std::vector<CRect> DottedLines(const CRecordingDC& dc) {
  std::vector<CRect> out;
  // For recorded lines the `rop` field holds the pen style, and PS_ALTERNATE is the one used for
  // the tree's connecting lines. The rectangles keep start and end point in drawing order, so a
  // line drawn upwards has a bottom smaller than its top.
  for (const auto& c : dc.Of("lineto"))
    if (c.rop == PS_ALTERNATE) out.push_back(c.rect);
  return out;
}

TEST_F(TreeTest, LinesButtonsAndTheSelectionLook) {
  // Rows of 17 pixels below the 20-pixel header; indentation 19.
  HTREEITEM a = Add("a");
  Add("a1", a);
  HTREEITEM a2 = Add("a2", a);
  Add("b");
  tree.Expand(a, TVE_EXPAND);
  CRecordingDC dc;
  tree.PaintTo(dc);
  // a (row 0): up from the bottom to the middle; a1: through; a2, the last:
  // down to the middle; each then right to the slot's edge; a's vertical
  // line goes on beside its children (b follows it); b is the last.
  const std::vector<CRect> lines{{9, 37, 9, 28},  {9, 28, 19, 28},  {28, 37, 28, 54}, {28, 45, 38, 45},
                                 {9, 37, 9, 54},  {28, 54, 28, 62}, {28, 62, 38, 62}, {9, 54, 9, 71},
                                 {9, 71, 9, 79},  {9, 79, 19, 79}};
  EXPECT_EQ(DottedLines(dc), lines);
  // a's button: 9 pixels (17 * 5 / 10 is less), a minus only (expanded).
  std::vector<CRect> solid;
  for (const auto& c : dc.Of("lineto"))
    if (c.rop == PS_SOLID && c.colour == GetSysColor(COLOR_BTNSHADOW)) solid.push_back(c.rect);
  // Four edges of the frame plus the minus make five solid lines. The collapsed button further
  // down has six, because the plus needs a second bar.
  ASSERT_EQ(solid.size(), 5u);
  EXPECT_EQ(solid[0], CRect(5, 24, 13, 24));   // the frame's top edge, 9 wide
  EXPECT_EQ(solid[4], CRect(7, 28, 12, 28));   // the minus
  tree.Expand(a, TVE_COLLAPSE);
  CRecordingDC closed;
  tree.PaintTo(closed);
  size_t bars = 0;
  for (const auto& c : closed.Of("lineto"))
    if (c.rop == PS_SOLID && c.colour == GetSysColor(COLOR_BTNSHADOW)) ++bars;
  EXPECT_EQ(bars, 6u);  // and the plus's bar
  tree.Expand(a, TVE_EXPAND);
  // Without TVS_LINESATROOT top-level items have no indentation: their
  // lines and buttons fall left of the row.
  tree.ModifyStyle(TVS_LINESATROOT, 0);
  CRecordingDC rootless;
  tree.PaintTo(rootless);
  // The vertical line of a top-level item lies at x = 9 inside a slot 19 wide. Without the root's
  // indentation the slot begins at -19, so the line lands at -10.
  EXPECT_EQ(DottedLines(rootless).front(), CRect(-10, 37, -10, 28));
  tree.ModifyStyle(0, TVS_LINESATROOT);

  // Label-only look: "a2" (12 pixels) + 2 each side, in the highlight.
  tree.SelectItem(a2);
  auto highlighted = [&](CRecordingDC& d) {
    std::vector<CRect> r;
    for (const auto& c : d.Of("fill"))
      if (c.colour == GetSysColor(COLOR_HIGHLIGHT)) r.push_back(c.rect);
    return r;
  };
  CRecordingDC unfocused;
  tree.PaintTo(unfocused);
  EXPECT_TRUE(highlighted(unfocused).empty());  // no focus, no TVS_SHOWSELALWAYS
  tree.SetFocus();
  CRecordingDC label;
  tree.PaintTo(label);
  // a2 is in row 2, from 54 to 71, and two levels of 19 pixels put its text at 38. The width of 16
  // is the text's 12 and 2 on each side.
  EXPECT_EQ(highlighted(label), (std::vector<CRect>{{38, 54, 54, 71}}));
  ASSERT_EQ(label.Of("focusrect").size(), 1u);
  EXPECT_EQ(label.Of("focusrect")[0].rect, CRect(38, 54, 54, 71));
  // Whole-row look: every cell filled, the focus mark from the text to the end.
  tree.InsertColumn(1, "B", LVCFMT_LEFT, 50);
  tree.ModifyExStyle(0, TVOXS_ROWSEL);
  CRecordingDC row;
  tree.PaintTo(row);
  const int width0 = tree.GetColumnWidth(0);
  // The fills come cell by cell: first the whole cell, then its text part. The cell in column 1
  // has no text, so its text part is just the two margins, 4 pixels wide.
  EXPECT_EQ(highlighted(row), (std::vector<CRect>{{38, 54, width0, 71}, {38, 54, 54, 71}, {width0, 54, width0 + 50, 71},
                                                  {width0, 54, width0 + 4, 71}}));
  ASSERT_EQ(row.Of("focusrect").size(), 1u);
  EXPECT_EQ(row.Of("focusrect")[0].rect, CRect(38, 54, width0 + 50, 71));
}

TEST_F(TreeTest, GridLinesDisabledItemsAndTruncation) {
  HTREEITEM a = Add("a");
  HTREEITEM b = Add("b", a);
  tree.Expand(a, TVE_EXPAND);
  tree.InsertColumn(1, "B", LVCFMT_RIGHT, 40);
  tree.ModifyExStyle(0, TVOXS_HGRID | TVOXS_VGRID);
  tree.DisableItem(b, TRUE);
  tree.SetItemDrawEllipsis(a, 0);
  CRecordingDC dc;
  tree.PaintTo(dc);
  const int w0 = tree.GetColumnWidth(0);
  std::vector<CRect> grid;
  // Grid lines are told apart from the other lines by their colour, COLOR_BTNFACE. Connecting
  // lines and buttons are drawn by the same "lineto" calls and must be left out.
  for (const auto& c : dc.Of("lineto"))
    if (c.colour == GetSysColor(COLOR_BTNFACE)) grid.push_back(c.rect);
  // Per row: each cell's right edge, then the line under the row from the
  // indentation (b's is 38).
  EXPECT_EQ(grid, (std::vector<CRect>{{w0 - 1, 20, w0 - 1, 37}, {w0 + 39, 20, w0 + 39, 37}, {19, 36, w0 + 40, 36},
                                       {w0 - 1, 37, w0 - 1, 54}, {w0 + 39, 37, w0 + 39, 54}, {38, 53, w0 + 40, 53}}));
  tree.ModifyExStyle(0, TVOXS_FLGRID);
  CRecordingDC full;
  tree.PaintTo(full);
  bool fromEdge = false;
  // With the full grid the line under b starts at x = 0 instead of at its indentation of 38. One
  // such line is enough to show it.
  for (const auto& c : full.Of("lineto")) fromEdge |= c.colour == GetSysColor(COLOR_BTNFACE) && c.rect == CRect(0, 53, w0 + 40, 53);
  EXPECT_TRUE(fromEdge);
  auto texts = dc.Of("text");
  // Each row gives one text record per column, empty cells included. Index 0 is therefore a in
  // column 0, index 1 its empty cell in column 1, and index 2 is b.
  ASSERT_GE(texts.size(), 3u);
  EXPECT_EQ(texts[0].text, "a");
  EXPECT_EQ(texts[0].format & DT_END_ELLIPSIS, 0u);  // flags 0: clipped only
  EXPECT_EQ(texts[2].text, "b");
  EXPECT_EQ(texts[2].format & DT_END_ELLIPSIS, DT_END_ELLIPSIS);
  EXPECT_EQ(texts[2].colour, GetSysColor(COLOR_BTNSHADOW));
  EXPECT_EQ(texts[1].format & DT_RIGHT, DT_RIGHT);  // the column's format
}

TEST_F(TreeTest, ImagesAndCallbackImagesFromTheParent) {
  CImageList small, state;
  small.Create(16, 16, ILC_COLOR24, 4, 1);
  state.Create(12, 12, ILC_COLOR24, 4, 1);
  for (int i = 0; i < 3; ++i) small.Add(AfxLoadSysIcon(IDI_WARNING)), state.Add(AfxLoadSysIcon(IDI_WARNING));
  tree.SetImageList(&small, TVSIL_NORMAL);
  tree.SetImageList(&state, TVSIL_STATE);
  HTREEITEM a = Add("a");  // images -1: asked
  tree.SetItemState(a, INDEXTOSTATEIMAGEMASK(2), TVIS_STATEIMAGEMASK);
  frame.notes.clear();
  CRecordingDC dc;
  tree.PaintTo(dc);
  bool asked = false;
  for (const Note& n : frame.notes) asked |= n.code == TVN_GETDISPINFOA && (n.mask & TVIF_IMAGE) != 0;
  EXPECT_TRUE(asked);
  // The text part starts after the state image (12) and the image (16).
  CRect text;
  ASSERT_TRUE(tree.GetItemRect(a, &text, TRUE));
  // The indentation of 19, the state image of 12 and the image of 16 put the text part at 47. One
  // letter of 6 pixels ends it at 53. The fitted column below adds a margin of 4 to the same sum,
  // which gives 57.
  EXPECT_EQ(text, CRect(19 + 12 + 16, 20, 19 + 28 + 6, 37));
  UINT flags = 0;
  EXPECT_EQ(tree.HitTest(CPoint(19 + 5, 30), &flags), 0);
  EXPECT_EQ(flags, TVHT_ONITEM);  // the state image
  EXPECT_EQ(tree.ResizeColToFit(0), TRUE);
  EXPECT_EQ(tree.GetColumnWidth(0), 19 + 12 + 16 + 6 + 4);
  // A cell image in the selected whole-row look is blended with the
  // highlight; column 0's state image stays transparent (the parent's
  // selected image, 5, is not in the list).
  tree.InsertColumn(1, "B", LVCFMT_LEFT, 40);
  tree.SetSubItem(a, 1, 1 | 8, "x", 2);
  tree.ModifyExStyle(0, TVOXS_ROWSEL);
  tree.SetFocus();
  tree.SelectItem(a);
  CRecordingDC lit;
  tree.PaintTo(lit);
  std::vector<UINT> styles;
  for (const auto& c : lit.Of("image")) styles.push_back(c.format);
  // Both image lists hold three images, so index 5 draws nothing while index 2 of the cell does.
  // Two records remain: the state image, then the blended cell image.
  EXPECT_EQ(styles, (std::vector<UINT>{ILD_TRANSPARENT, ILD_BLEND25}));
  // The image lists are locals of this test and end before TearDown destroys the tree's window.
  // The tree must let go of them first, or it would be left with pointers to dead objects.
  tree.SetImageList(nullptr, TVSIL_NORMAL);
  tree.SetImageList(nullptr, TVSIL_STATE);
}

TEST_F(TreeTest, HitTestsAndClicks) {
  HTREEITEM a = Add("a");
  Add("a1", a);
  Add("b");
  UINT flags = 0;
  // a's row: 20 to 37; its label from 19, 6 wide; its button 5..13 x 24..32.
  EXPECT_EQ(tree.HitTest(CPoint(21, 25), &flags), 0);
  EXPECT_EQ(flags, 0x46u);
  tree.HitTest(CPoint(9, 28), &flags);
  // The button keeps the bits of a hit on the item, 0x46, and adds 0x10. Beyond the label the same
  // base gets 0x400 instead, giving 0x446. In each case the return value is the row, so the flags
  // alone tell the parts of a row apart.
  EXPECT_EQ(flags, 0x56u);
  tree.HitTest(CPoint(150, 25), &flags);
  EXPECT_EQ(flags, 0x446u);
  // The two rows end at 54, so y = 200 is inside the client area but on no item. The points after
  // it lie outside the client area, and their flags name the side.
  EXPECT_EQ(tree.HitTest(CPoint(150, 200), &flags), -1);
  EXPECT_EQ(flags, TVHT_NOWHERE);
  tree.HitTest(CPoint(150, 320), &flags);
  EXPECT_EQ(flags, TVHT_BELOW);
  tree.HitTest(CPoint(-3, 200), &flags);
  EXPECT_EQ(flags, TVHT_TOLEFT);
  CRect r;
  EXPECT_TRUE(tree.GetItemRect(a, &r, FALSE));
  EXPECT_EQ(r, CRect(0, 20, tree.GetColumnWidth(0), 37));
  EXPECT_FALSE(tree.GetItemRect(tree.GetChildItem(a), &r, FALSE));  // no row

  // A press on the button toggles and leaves the selection.
  tree.SendMessage(WM_LBUTTONDOWN, 0, MAKELPARAM(9, 28));
  EXPECT_TRUE(Expanded(a));
  EXPECT_EQ(tree.GetSelectedItem(), nullptr);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"a", "a1", "b"}));
  // A press on the label selects (the list's own handling); a double-click
  // on the row toggles once.
  auto selected = [&] { return tree.GetSelectedItem(); };  // the pressed row is focused too
  tree.SendMessage(WM_LBUTTONDOWN, 0, MAKELPARAM(21, 25));
  EXPECT_EQ(selected(), a);
  // The double-click must toggle only once. a was opened by the button press above, so it has to
  // be closed now; toggling twice would leave it open.
  tree.SendMessage(WM_LBUTTONDBLCLK, 0, MAKELPARAM(21, 25));
  EXPECT_FALSE(Expanded(a));
  // Beyond the row's end: nothing, unless any point of the row picks it.
  tree.SetColumnWidth(0, 100);
  tree.SelectItem(nullptr);
  tree.SendMessage(WM_LBUTTONDOWN, 0, MAKELPARAM(150, 40));
  EXPECT_EQ(selected(), nullptr);
  tree.ModifyExStyle(0, TVOXS_PICKANYWHERE);
  // With a closed again, y = 40 falls on b in row 1, and x = 150 is past the only column, now 100
  // wide. The same press that selected nothing before picks the row once TVOXS_PICKANYWHERE is
  // set.
  tree.SendMessage(WM_LBUTTONDOWN, 0, MAKELPARAM(150, 40));
  EXPECT_EQ(selected(), tree.GetNextSiblingItem(a));
}

TEST_F(TreeTest, ColumnsSizeToTheirContent) {
  EXPECT_TRUE(tree.ResizeColToFit(0));
  EXPECT_EQ(tree.GetColumnWidth(0), 4);  // no rows
  EXPECT_FALSE(tree.ResizeColToFit(1));  // no such column
  tree.InsertColumn(1, "B", LVCFMT_LEFT, 10);
  HTREEITEM a = Add("abc");
  HTREEITEM b = Add("child", a);
  tree.SetItemText(a, "hello", 1);
  tree.Expand(a, TVE_EXPAND);
  EXPECT_TRUE(tree.ResizeColToFit(0));
  // The widest row decides: "child" needs 38 of indentation, 30 for five letters and 4 of margin,
  // 72 in all. The shorter "abc" one level higher would need only 19 + 18 + 4 = 41.
  EXPECT_EQ(tree.GetColumnWidth(0), 38 + 30 + 4);  // the child's indentation and text
  EXPECT_TRUE(tree.ResizeColToFit(1));
  EXPECT_EQ(tree.GetColumnWidth(1), 30 + 4);
  (void)b;
}

NEEDITEMTIPINFO TipAt(CExTreeCtrl& tree, int x, int y) {
  NEEDITEMTIPINFO info{};
  info.pt = CPoint(x, y);
  // Row and column start at -1, so a test sees only values the tree has filled in. `nTextMax` has
  // to be set too, since the tree copies the text into the caller's buffer. The handler is called
  // directly, without a message.
  info.row = info.col = -1;
  info.nTextMax = sizeof info.szText;
  tree.OnNeedItemTip(0, reinterpret_cast<LPARAM>(&info));
  return info;
}

TEST_F(TreeTest, ItemTipsForCutCells) {
  // Column 0 of 200, column 1 of 30 (cut texts), column 2 of 90 reaching
  // past the client's right edge (300).
  tree.SetColumnWidth(0, 200);
  tree.InsertColumn(1, "B", LVCFMT_LEFT, 30);
  tree.InsertColumn(2, "C", LVCFMT_RIGHT, 90);
  HTREEITEM a = Add("a");
  Add("b");
  tree.SetItemText(a, "a long cell text", 1);
  tree.SetItemText(a, "abcd", 2);
  tree.SetItemColor(a, RGB(1, 2, 3), 1);
  // Wider than its column: a tip as wide as the text, offset 2.
  NEEDITEMTIPINFO cut = TipAt(tree, 205, 25);
  EXPECT_EQ(cut.nResult, ITEMTIP_SHOW);
  EXPECT_EQ(cut.row, 0);
  EXPECT_EQ(cut.col, 1);
  EXPECT_STREQ(cut.szText, "a long cell text");
  // Sixteen letters of 6 pixels make 96. The tip starts at the column's left edge, 200, and ends 2
  // pixels after the text that begins at 202, so it reaches well past the column's own end at 230.
  EXPECT_EQ(cut.rectItem, CRect(200, 20, 202 + 96 + 2, 37));
  EXPECT_EQ(cut.nOffset, 2);
  EXPECT_EQ(cut.nAlignment, 0);
  EXPECT_EQ(cut.clrText, RGB(1, 2, 3));
  EXPECT_EQ(cut.clrBackground, static_cast<COLORREF>(-1));
  // Fitting but partly out of the client area (right-aligned to 318): a tip
  // over the cell's text part.
  NEEDITEMTIPINFO out = TipAt(tree, 240, 25);
  EXPECT_EQ(out.nResult, ITEMTIP_SHOW);
  EXPECT_EQ(out.nAlignment, 2);
  // Column 2 runs from 230 to 320 while the client area ends at 300. "abcd" fits into the column,
  // but its right-aligned end is out of sight, so the tip covers the whole column.
  EXPECT_EQ(out.rectItem, CRect(230, 20, 320, 37));
  // Fitting and in view: none. A column without a cell: 6. Left of the
  // text (the indentation): 4. No row: 3, and 2 or 3 given stay.
  EXPECT_EQ(TipAt(tree, 25, 25).nResult, ITEMTIP_NOTNEEDED);
  EXPECT_EQ(TipAt(tree, 205, 42).nResult, 6);
  EXPECT_EQ(TipAt(tree, 5, 25).nResult, ITEMTIP_NOTONTEXT);
  EXPECT_EQ(TipAt(tree, 25, 200).nResult, ITEMTIP_NOITEM);
  NEEDITEMTIPINFO kept{};
  kept.pt = CPoint(205, 25);
  // A result that is already set on entry is an earlier decision and must be kept, even though
  // this point would otherwise give a tip like the first one above.
  kept.nResult = ITEMTIP_NOTREPORTVIEW;
  tree.OnNeedItemTip(0, reinterpret_cast<LPARAM>(&kept));
  EXPECT_EQ(kept.nResult, ITEMTIP_NOTREPORTVIEW);
  // The item tip's own request reaches the tree by its message too.
  NEEDITEMTIPINFO sent{};
  sent.pt = CPoint(205, 25);
  sent.nTextMax = sizeof sent.szText;
  tree.SendMessage(EXITM_NEEDITEMTIP, 0, reinterpret_cast<LPARAM>(&sent));
  EXPECT_EQ(sent.nResult, ITEMTIP_SHOW);
}

// Records the rows drawn and how.
class DragTree : public CExTreeCtrl {
 public:
  void DrawItem(LPDRAWITEMSTRUCT dis) override {
    // Recorded before the base class draws, so the state and rectangle are those handed in. The
    // drag images are made through the same DrawItem as the normal rows, which is why an override
    // can watch them.
    drawn.push_back({static_cast<int>(dis->itemID), dis->itemState, dis->rcItem});
    CExTreeCtrl::DrawItem(dis);
  }
  struct Row {
    int row;
    UINT state;
    CRect rect;
  };
  std::vector<Row> drawn;
};

TEST_F(TreeTest, DragImagesOfOneAndOfTheSelectedItems) {
  DragTree t;
  ASSERT_TRUE(t.Create(WS_CHILD | WS_VISIBLE | TVS_HASLINES, CRect(0, 0, 200, 200), &frame, 11, TVOXS_MULTISEL));
  t.SetColumnWidth(0, 120);
  HTREEITEM items[4];
  for (int i = 0; i < 4; ++i) items[i] = t.InsertItem(("i" + std::to_string(i)).c_str());
  EXPECT_EQ(t.CreateDragImage(t.InsertItem("hidden", items[0])), nullptr);  // no row
  // The caller owns the image list it gets and has to delete it, hence the unique_ptr. An item
  // without a row gives null, as the line before shows.
  std::unique_ptr<CImageList> one(t.CreateDragImage(items[1]));
  ASSERT_NE(one, nullptr);
  int cx = 0, cy = 0;
  one->GetIconSize(&cx, &cy);
  EXPECT_EQ(cx, 120);
  EXPECT_EQ(cy, 17);
  EXPECT_EQ(one->GetImageCount(), 1);
  ASSERT_EQ(t.drawn.size(), 1u);
  EXPECT_EQ(t.drawn[0].row, 1);
  EXPECT_EQ(t.drawn[0].state, 0x20u);
  // Row 1 is drawn at the top left corner of the image and not at its place in the window. With
  // several items the rectangles are stacked: the third begins at 2 x 17 = 34.
  EXPECT_EQ(t.drawn[0].rect, CRect(0, 0, 120, 17));
  // Three selected, drawn one below the other in row order.
  for (int i : {3, 0, 2}) t.CListCtrl::SetItemState(i, LVIS_SELECTED, LVIS_SELECTED);
  t.drawn.clear();
  std::unique_ptr<CImageList> three(t.CreateDragImage(items[2], TRUE));
  three->GetIconSize(&cx, &cy);
  EXPECT_EQ(cx, 120);
  EXPECT_EQ(cy, 51);
  ASSERT_EQ(t.drawn.size(), 3u);
  EXPECT_EQ(t.drawn[0].row, 0);
  EXPECT_EQ(t.drawn[1].row, 2);
  EXPECT_EQ(t.drawn[2].rect, CRect(0, 34, 120, 51));
  // This tree is a local object and ends before the fixture destroys the frame, so its window is
  // destroyed here, while the object is still whole.
  t.DestroyWindow();
}

// --- attributes --------------------------------------------------------------------------

TEST_F(TreeTest, CallbackMembersAreAskedOfTheParent) {
  HTREEITEM a = Add("a");
  HTREEITEM cb = Add(LPSTR_TEXTCALLBACK);
  frame.notes.clear();
  TVITEM rec{};
  rec.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM | TVIF_HANDLE;
  rec.hItem = a;
  EXPECT_TRUE(tree.GetItem(&rec));
  ASSERT_EQ(frame.Codes(), (std::vector<UINT>{TVN_GETDISPINFOA}));
  // The parent is asked only for the two images, which were never set for a. TVIF_PARAM and
  // TVIF_HANDLE don't need the parent and are left out of the request.
  EXPECT_EQ(frame.notes[0].mask, TVIF_IMAGE | TVIF_SELECTEDIMAGE);
  EXPECT_EQ(rec.mask, TVIF_IMAGE | TVIF_SELECTEDIMAGE);  // left reduced
  EXPECT_EQ(rec.iImage, 4);
  EXPECT_EQ(rec.iSelectedImage, 5);

  frame.notes.clear();
  EXPECT_EQ(tree.GetItemText(cb), "asked");
  ASSERT_EQ(frame.Codes(), (std::vector<UINT>{TVN_GETDISPINFOA}));
  EXPECT_EQ(frame.notes[0].mask, TVIF_TEXT);

  // Text is cut to the caller's buffer.
  char small[3];
  rec = TVITEM{};
  rec.mask = TVIF_TEXT;
  rec.hItem = Add("long text");
  rec.pszText = small;
  // The size includes the terminating null, so a buffer of three holds two letters and "long text"
  // becomes "lo".
  rec.cchTextMax = sizeof small;
  tree.GetItem(&rec);
  EXPECT_STREQ(small, "lo");
}

TEST_F(TreeTest, SetItemWithACallbackImageTellsTheParentAndStillSelects) {
  HTREEITEM a = Add("a");
  frame.notes.clear();
  TVITEM rec{};
  rec.mask = TVIF_IMAGE | TVIF_STATE | TVIF_PARAM;
  rec.hItem = a;
  // An image of -1 stands for "ask the parent". Setting it sends the parent a TVN_SETDISPINFOA for
  // that one member, while state and data from the same record are stored by the tree as usual.
  rec.iImage = -1;
  rec.state = TVIS_SELECTED;
  rec.stateMask = TVIS_SELECTED;
  rec.lParam = 77;
  EXPECT_TRUE(tree.SetItem(&rec));
  ASSERT_EQ(frame.Codes(), (std::vector<UINT>{TVN_SETDISPINFOA}));
  EXPECT_EQ(frame.notes[0].mask, TVIF_IMAGE);
  EXPECT_NE(tree.CListCtrl::GetItemState(0, LVIS_SELECTED), 0u);
  EXPECT_EQ(tree.GetItemData(a), 77u);
}

TEST_F(TreeTest, StateBitsReachTheRow) {
  HTREEITEM a = Add("a");
  HTREEITEM hidden = Add("h", a);
  // Any overlay bit sets all four.
  tree.SetItemState(a, 0x0100, TVIS_OVERLAYMASK);
  EXPECT_EQ(tree.GetItemState(a, TVIS_OVERLAYMASK), TVIS_OVERLAYMASK);
  EXPECT_EQ(tree.CListCtrl::GetItemState(0, LVIS_OVERLAYMASK), LVIS_OVERLAYMASK);
  tree.SetItemState(a, INDEXTOSTATEIMAGEMASK(2) | TVIS_CUT, TVIS_STATEIMAGEMASK | TVIS_CUT);
  EXPECT_EQ(tree.CListCtrl::GetItemState(0, LVIS_STATEIMAGEMASK | LVIS_CUT), INDEXTOSTATEIMAGEMASK(2) | LVIS_CUT);
  // An item without a row is neither expanded nor collapsed by the state.
  Add("hh", hidden);
  tree.SetItemState(hidden, TVIS_EXPANDED, TVIS_EXPANDED);
  // The name only says that the item has no row: it sits under the collapsed a and was never
  // hidden by HideItem. Setting TVIS_EXPANDED on it must not open a, which Expand would do.
  EXPECT_FALSE(tree.IsItemHidden(hidden));
  EXPECT_EQ(tree.GetItemIndex(hidden), -1);
  EXPECT_EQ(tree.GetVisibleCount(), 1u);
  EXPECT_FALSE(Expanded(a));
  // With a row it expands, with the notifications.
  frame.notes.clear();
  tree.SetItemState(a, TVIS_EXPANDED, TVIS_EXPANDED);
  EXPECT_EQ(frame.Codes(), (std::vector<UINT>{TVN_ITEMEXPANDINGA, TVN_ITEMEXPANDEDA}));
  EXPECT_EQ(tree.GetVisibleCount(), 2u);
}

TEST_F(TreeTest, InsertStructRecordIsCompletedForTheCaller) {
  TVINSERTSTRUCT ins{};
  ins.hParent = nullptr;
  ins.hInsertAfter = TVI_LAST;
  ins.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_IMAGE;
  ins.item.pszText = const_cast<char*>("made");
  ins.item.lParam = 9;
  ins.item.iImage = 2;
  // The record is written back as well as read: the null parent becomes TVI_ROOT, and the new
  // handle is stored with TVIF_HANDLE set in the mask. Callers that reuse the structure must
  // expect those members to have changed.
  HTREEITEM h = tree.InsertItem(&ins);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(ins.hParent, TVI_ROOT);
  EXPECT_EQ(ins.item.hItem, h);
  EXPECT_NE(ins.item.mask & TVIF_HANDLE, 0u);
  EXPECT_EQ(tree.GetItemData(h), 9u);
  EXPECT_EQ(tree.GetItemText(h), "made");
  LVITEM lv{};
  lv.mask = LVIF_IMAGE;
  lv.iItem = 0;
  tree.CListCtrl::GetItem(&lv);
  EXPECT_EQ(lv.iImage, 2);
}

TEST_F(TreeTest, CellsColoursFontsAndModes) {
  HTREEITEM a = Add("a");
  tree.InsertColumn(1, "Value", LVCFMT_LEFT, 80);
  EXPECT_EQ(tree.GetColumnsCount(), 2);
  EXPECT_FALSE(tree.SetSubItem(a, 0, 8, "no"));
  EXPECT_FALSE(tree.SetItemText(a, "no", -1));
  // Colours belong to an existing cell, so column 1 needs a text or another attribute first. After
  // SetItemText has made the cell, the same call succeeds.
  EXPECT_FALSE(tree.SetItemColor(a, RGB(1, 2, 3), 1));  // no cell yet
  EXPECT_TRUE(tree.SetItemText(a, "v", 1));
  EXPECT_EQ(tree.GetItemText(a, 1), "v");
  EXPECT_EQ(tree.GetItemText(a, 2), "");
  EXPECT_TRUE(tree.SetItemColor(a, RGB(1, 2, 3), 1));
  EXPECT_EQ(tree.GetItemColor(a, 1), RGB(1, 2, 3));
  EXPECT_EQ(tree.GetItemColor(a, 0), GetSysColor(COLOR_BTNTEXT));
  int image = 0, selected = 1;
  EXPECT_FALSE(tree.GetItemImage(a, image, selected, 1));
  tree.SetItemImage(a, 3, 0, 1);
  EXPECT_TRUE(tree.GetItemImage(a, image, selected, 1));
  EXPECT_EQ(image, 3);
  EXPECT_EQ(selected, 0);
  CFont font;
  font.CreatePointFont(100, "Sans");
  // Column 0 doesn't accept a null font, but a further column does and then has no font of its
  // own. A real font is copied, so the caller's CFont may go away afterwards.
  EXPECT_FALSE(tree.SetItemFont(a, nullptr, 0));
  EXPECT_TRUE(tree.SetItemFont(a, &font, 0));
  ASSERT_NE(tree.GetItemFont(a, 0), nullptr);
  EXPECT_NE(tree.GetItemFont(a, 0), &font);  // a private copy
  EXPECT_TRUE(tree.SetItemFont(a, nullptr, 1));
  EXPECT_EQ(tree.GetItemFont(a, 1), nullptr);
  UINT flags = 0;
  tree.GetItemDrawEllipsis(a, flags, 5);
  // Column 5 has no cell, and the answer is the default, cutting with an ellipsis.
  EXPECT_EQ(flags, DT_END_ELLIPSIS);
  CStringArray choices;
  choices.Add("one");
  tree.SetEditMode(a, 1, choices, 1);
  EXPECT_EQ(tree.GetEditMode(a, 1), 1u);
  tree.SetEditMode(a, 4, choices, 0);
  // Mode 4 isn't taken over, so column 0 keeps mode 0.
  EXPECT_EQ(tree.GetEditMode(a, 0), 0u);
  EXPECT_TRUE(tree.DisableItem(a, TRUE));
  EXPECT_TRUE(tree.IsItemDisabled(a));
}

// --- navigation ------------------------------------------------------------------------------

TEST_F(TreeTest, NavigationCodes) {
  HTREEITEM a = Add("a");
  HTREEITEM a1 = Add("a1", a);
  HTREEITEM a2 = Add("a2", a);
  HTREEITEM b = Add("b");
  tree.Expand(a, TVE_EXPAND);  // rows a, a1, a2, b
  tree.SelectItem(a2);
  tree.SelectItem(b);  // single selection: b selected and focused
  struct Case {
    HTREEITEM from;
    UINT code;
    HTREEITEM want;
  };
  // Each row of the table reads: from this item, with this code, expect that item. TVGN_ROOT gives
  // the first item of the same level and not the root, so a2 leads to a1 and b to a. The parent of
  // a top-level item is the root item, while null marks the end of a chain.
  const Case cases[] = {
      {a1, TVGN_ROOT, a1},      {a2, TVGN_ROOT, a1},     {b, TVGN_ROOT, a},           {TVI_ROOT, TVGN_ROOT, nullptr},
      {a, TVGN_NEXT, b},        {b, TVGN_NEXT, nullptr}, {a2, TVGN_PREVIOUS, a1},     {a1, TVGN_PARENT, a},
      {a, TVGN_PARENT, tree.GetRootItem()},              {a, TVGN_CHILD, a1},         {TVI_ROOT, TVGN_CHILD, a},
      {a, TVGN_FIRSTVISIBLE, a}, {a1, TVGN_NEXTVISIBLE, a2}, {a2, TVGN_NEXTVISIBLE, b}, {b, TVGN_NEXTVISIBLE, nullptr},
      {a1, TVGN_PREVIOUSVISIBLE, a}, {a, TVGN_PREVIOUSVISIBLE, nullptr}, {TVI_ROOT, TVGN_CARET, b},
      {TVI_ROOT, 0x30, b},      {a, 0x31, b},            {b, 0x31, nullptr},          {a, 0x0A, nullptr},
      {TVI_FIRST, TVGN_NEXT, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("code " + std::to_string(c.code));
    EXPECT_EQ(tree.GetNextItem(c.from, c.code), c.want);
  }
  EXPECT_EQ(tree.GetSelectedItem(), b);
  EXPECT_EQ(tree.GetFocusedItem(), b);
  // The caret is null when the focused row's item is not selected.
  tree.CListCtrl::SetItemState(3, 0, LVIS_SELECTED);
  EXPECT_EQ(tree.GetNextItem(TVI_ROOT, TVGN_CARET), nullptr);
  EXPECT_EQ(tree.GetFocusedItem(), b);
  EXPECT_FALSE(tree.SelectSetFirstVisible(a));

  // Collapsed: the walkers skip items without rows; hidden walkers too.
  tree.Expand(a, TVE_COLLAPSE);
  EXPECT_EQ(tree.GetNextVisibleItem(a, FALSE), b);
  EXPECT_EQ(tree.GetNextVisibleItem(a1, FALSE), b);
  // Both children have lost their rows. Looking back from a2 must pass over a1 and reach a, and
  // looking forward from a1 must pass over a2 and reach b.
  EXPECT_EQ(tree.GetPrevVisibleItem(a2, FALSE), a);
  // Selecting an item without a row opens its ancestors.
  EXPECT_TRUE(tree.SelectItem(a2));
  EXPECT_TRUE(Expanded(a));
  EXPECT_EQ(tree.GetFocusedItem(), a2);
}

TEST_F(TreeTest, VisibleWalkersInViewStopAtTheClientsEdge) {
  // 300 pixels: the header of 20 and 16 rows of 17 fit.
  std::vector<HTREEITEM> items;
  for (int i = 0; i < 40; ++i) items.push_back(Add(("i" + std::to_string(i)).c_str()));
  int fit = -1;
  // Finds the first item whose successor is no longer in view. The next lines ask the same item
  // again without the limit and must get its real neighbour, which shows that the null came from
  // the client's edge and not from the end of the tree.
  for (int i = 0; i + 1 < 40; ++i)
    if (tree.GetNextVisibleItem(items[static_cast<size_t>(i)], TRUE) == nullptr) {
      fit = i;
      break;
    }
  ASSERT_GT(fit, 0);
  EXPECT_EQ(tree.GetNextVisibleItem(items[static_cast<size_t>(fit)], FALSE), items[static_cast<size_t>(fit) + 1]);
  EXPECT_LE(fit, tree.GetCountPerPage() + 1);
}

// --- styles and geometry ------------------------------------------------------------------------

TEST_F(TreeTest, StylesMapOntoTheList) {
  CExTreeCtrl t;
  ASSERT_TRUE(t.Create(WS_CHILD | TVS_EDITLABELS | TVS_SHOWSELALWAYS | TVS_HASBUTTONS, CRect(0, 0, 100, 100), &frame,
                       8, TVOXS_NOSCROLL | TVOXS_NOSORTHEADER));
  DWORD s = t.CWnd::GetStyle();
  // The mask lists all the bits of interest, and the comparison also proves that
  // LVS_SHAREIMAGELISTS is off, since it is missing on the right. Some bits are inverse: no
  // TVOXS_MULTISEL gives LVS_SINGLESEL, and no TVOXS_COLUMNHDR gives LVS_NOCOLUMNHEADER.
  EXPECT_EQ(s & (LVS_REPORT | LVS_OWNERDRAWFIXED | LVS_EDITLABELS | LVS_SHOWSELALWAYS | LVS_SINGLESEL |
                 LVS_NOCOLUMNHEADER | LVS_NOSCROLL | LVS_NOSORTHEADER | LVS_SHAREIMAGELISTS),
            LVS_REPORT | LVS_OWNERDRAWFIXED | LVS_EDITLABELS | LVS_SHOWSELALWAYS | LVS_SINGLESEL |
                LVS_NOCOLUMNHEADER | LVS_NOSCROLL | LVS_NOSORTHEADER);
  EXPECT_TRUE(t.HasButtons());
  EXPECT_TRUE(t.GetShowSelAlways());
  EXPECT_FALSE(t.IsHeaderSorting());
  EXPECT_EQ(t.GetColumnsCount(), 1);

  EXPECT_EQ(t.GetHeaderCtrlHandle(), nullptr);
  // The first argument is what to remove, the second what to add. The header window doesn't exist
  // until TVOXS_COLUMNHDR is added, so this call has to create it and attach it to the tree's own
  // header object.
  EXPECT_TRUE(t.ModifyExStyle(TVOXS_NOSCROLL, TVOXS_MULTISEL | TVOXS_COLUMNHDR | TVOXS_ITEMTIPS));
  // The header made now is told and taken over.
  EXPECT_EQ(t.GetHeaderCtrlHandle(), &t.GetTreeHeader());
  EXPECT_EQ(t.GetHeaderCtrl(), &t.GetTreeHeader());
  s = t.CWnd::GetStyle();
  EXPECT_EQ(s & (LVS_SINGLESEL | LVS_NOCOLUMNHEADER | LVS_NOSCROLL), 0u);
  EXPECT_EQ(t.GetExStyle(), TVOXS_NOSORTHEADER | TVOXS_MULTISEL | TVOXS_COLUMNHDR | TVOXS_ITEMTIPS);
  EXPECT_TRUE(t.ModifyExStyle(TVOXS_NOSORTHEADER, 0));
  EXPECT_TRUE(t.IsHeaderSorting());
  EXPECT_TRUE(t.ModifyExStyle(TVOXS_ITEMTIPS, 0));

  // TVS_EDITLABELS is translated to the list's own bit, and 0x00100000 goes to the window style
  // unchanged. The tree keeps its TVS bits apart, as the two GetStyle calls show.
  EXPECT_TRUE(t.ModifyStyle(TVS_EDITLABELS, TVS_HASLINES | 0x00100000));
  s = t.CWnd::GetStyle();
  EXPECT_EQ(s & LVS_EDITLABELS, 0u);
  EXPECT_NE(s & 0x00100000, 0u);
  EXPECT_TRUE(t.HasLines());
  EXPECT_EQ(t.GetStyle() & TVS_EDITLABELS, 0u);
  t.DestroyWindow();
}

class SubclassedTree : public CExTreeCtrl {
 public:
  using CExTreeCtrl::PreSubclassWindow;
};

TEST_F(TreeTest, SubclassingDerivesTheStylesAndTurnsItemTipsOn) {
  SubclassedTree t;
  // The window is made as a bare list control, past the tree's own Create. So the tree has to read
  // its styles back from the LVS bits in PreSubclassWindow: no LVS_NOCOLUMNHEADER, for example,
  // yields TVOXS_COLUMNHDR.
  ASSERT_TRUE(t.CreateEx(0, "SysListView32", "", WS_CHILD | LVS_REPORT | LVS_OWNERDRAWFIXED | LVS_SINGLESEL |
                                                     LVS_EDITLABELS | LVS_NOSCROLL,
                         CRect(0, 0, 100, 100), &frame, 9));
  t.PreSubclassWindow();
  EXPECT_EQ(t.GetHeaderCtrlHandle(), &t.GetTreeHeader());  // there already: taken over
  EXPECT_EQ(t.GetStyle(), TVS_EDITLABELS);
  EXPECT_EQ(t.GetExStyle(), TVOXS_COLUMNHDR | TVOXS_NOSCROLL | TVOXS_ITEMTIPS);
  EXPECT_EQ(t.GetColumnsCount(), 1);
  t.PreSubclassWindow();  // the initialisation runs once
  EXPECT_EQ(t.GetColumnsCount(), 1);
  t.DestroyWindow();
}

TEST_F(TreeTest, IndentItemHeightAndImageLists) {
  tree.SetIndent(5);
  // 19 is the smallest indentation; 5 is raised to it, and 20 is taken as given. A level is one
  // such step, so b at the second level gets 40. Without lines at the root each item moves one
  // step to the left.
  EXPECT_EQ(tree.GetIndent(), 19u);
  tree.SetIndent(20);
  EXPECT_EQ(tree.GetIndent(), 20u);
  HTREEITEM a = Add("a");
  HTREEITEM b = Add("b", a);
  EXPECT_EQ(tree.GetItemIndent(a), 20);
  EXPECT_EQ(tree.GetItemIndent(b), 40);
  tree.ModifyStyle(TVS_LINESATROOT, 0);
  EXPECT_EQ(tree.GetItemIndent(a), 0);

  int asked = frame.measures;
  tree.SetItemHeight(24);
  // A new height works only if the list asks its owner again through WM_MEASUREITEM. The counter
  // in the parent shows that the question was asked, and GetRowHeight shows that the answer was
  // used.
  EXPECT_GT(frame.measures, asked);
  EXPECT_EQ(tree.GetItemHeight(), 24u);
  EXPECT_EQ(tree.GetRowHeight(), 24);  // the list measured again

  CImageList normal, state;
  normal.Create(16, 16, ILC_COLOR24, 1, 1);
  state.Create(16, 16, ILC_COLOR24, 1, 1);
  EXPECT_EQ(tree.SetImageList(&normal, TVSIL_NORMAL), nullptr);
  EXPECT_EQ(tree.SetImageList(&state, TVSIL_STATE), nullptr);
  EXPECT_EQ(tree.SetImageList(&state, 1), nullptr);
  EXPECT_EQ(tree.GetImageList(TVSIL_NORMAL), &normal);
  // The state images are kept by the list, and the tree's own getter doesn't return them. List
  // type 1 is not stored either, so the call above returned null.
  EXPECT_EQ(tree.GetImageList(TVSIL_STATE), nullptr);
  EXPECT_EQ(tree.CListCtrl::GetImageList(LVSIL_STATE), &state);
  tree.SetImageList(nullptr, TVSIL_NORMAL);
  tree.SetImageList(nullptr, TVSIL_STATE);
}

TEST_F(TreeTest, UnsetItemHeightTakesTheListsProposal) {
  EXPECT_EQ(tree.GetItemHeight(), static_cast<UINT>(CListCtrl::RowHeight()));
}

TEST_F(TreeTest, RedrawNestsAndResumesOnce) {
  tree.redraws.clear();
  // Suspensions are counted, and the window hears only the first one and the last release. The
  // count goes to 2 here, Expand raises and lowers it again, the first TRUE leaves 1 without a
  // message, and the second reaches 0 and turns drawing on.
  tree.SetRedraw(FALSE);
  tree.SetRedraw(FALSE);
  HTREEITEM a = Add("a");
  Add("b", a);
  tree.Expand(a, TVE_EXPAND);  // its own suspension shares the count
  tree.SetRedraw(TRUE);
  EXPECT_EQ(tree.redraws, (std::vector<bool>{false}));
  tree.SetRedraw(TRUE);
  EXPECT_EQ(tree.redraws, (std::vector<bool>{false, true}));
  tree.SetRedraw(TRUE);  // nothing at 0
  EXPECT_EQ(tree.redraws.size(), 2u);
  EXPECT_EQ(tree.GetRedrawCount(), 0);
}

TEST_F(TreeTest, SortedInsertionCollatesInTheLocale) {
  ASSERT_TRUE(AfxSetCollationLocale("C"));
  for (const char* t : {"b", "D", "a", "c", "B", ""}) Add(t, nullptr, TVI_SORT);
  // In "C" capitals come first; the empty text goes last.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"B", "D", "a", "b", "c", ""}));
  // The German locale may not be installed, and then this part is left out. There the small letter
  // comes before its capital and the umlaut stands next to "a", whereas "C" goes by byte values.
  if (AfxSetCollationLocale("de_DE.utf8")) {
    tree.DeleteAllItems();
    for (const char* t : {"b", "D", "a", "c", "B", "\xC3\xA4", ""}) Add(t, nullptr, TVI_SORT);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"a", "\xC3\xA4", "b", "B", "c", "D", ""}));
  }
  // An empty sibling collates below every text: a new one goes after it.
  ASSERT_TRUE(AfxSetCollationLocale("C"));
  tree.DeleteAllItems();
  for (const char* t : {"b", "", "a"}) Add(t, nullptr, TVI_SORT);
  // The "a" goes behind the empty sibling and so also behind "b". TVI_SORT finds a place for the
  // new item only; it doesn't put the existing siblings in order.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"b", "", "a"}));
  AfxSetCollationLocale(nullptr);
}

TEST_F(TreeTest, ScrollingTakesTheFocus) {
  for (int i = 0; i < 40; ++i) Add("row");
  frame.SetFocus();
  // The frame holds the focus before the message, so finding it on the tree shows that scrolling
  // moved it there.
  tree.SendMessage(WM_VSCROLL, SB_LINEDOWN);
  EXPECT_EQ(CWnd::GetFocus(), &tree);
}

TEST_F(TreeTest, KeysMoveTheFocusedRow) {
  for (int i = 0; i < 30; ++i) Add(("row " + std::to_string(i)).c_str());
  tree.SelectItem(tree.GetItemFromIndex(0));
  for (int i = 0; i < 25; ++i) CWnd::AfxDispatchInput(&tree, WM_KEYDOWN, VK_DOWN, 0);
  EXPECT_EQ(tree.GetFocusedItem(), tree.GetItemFromIndex(25));
  EXPECT_EQ(tree.GetSelectedItem(), tree.GetItemFromIndex(25));
  EXPECT_GE(25, tree.GetTopIndex());
  EXPECT_LT(25, tree.GetTopIndex() + tree.GetCountPerPage());
  CWnd::AfxDispatchInput(&tree, WM_KEYDOWN, VK_HOME, 0);
  EXPECT_EQ(tree.GetSelectedItem(), tree.GetItemFromIndex(0));
  CWnd::AfxDispatchInput(&tree, WM_KEYDOWN, VK_NEXT, 0);
  // Page Down from row 0 goes one full page ahead, to the row whose index equals the number of
  // rows per page. End then goes to row 29, and Up from there to row 28.
  EXPECT_EQ(tree.GetSelectedItem(), tree.GetItemFromIndex(tree.GetCountPerPage()));
  CWnd::AfxDispatchInput(&tree, WM_KEYDOWN, VK_END, 0);
  EXPECT_EQ(tree.GetSelectedItem(), tree.GetItemFromIndex(29));
  CWnd::AfxDispatchInput(&tree, WM_KEYDOWN, VK_UP, 0);
  EXPECT_EQ(tree.GetSelectedItem(), tree.GetItemFromIndex(28));
}

}  // namespace

namespace {

// --- the header's clicks and its sort mark -------------------------------------------

void HeaderPress(CWnd& header, int x, UINT message = WM_LBUTTONDOWN) {
  // MK_LBUTTON is left out for a release, because by then the button is no longer down. The fixed
  // y of 10 is in the middle of the header, which is 20 pixels high.
  CWnd::AfxDispatchInput(&header, message, message == WM_LBUTTONUP ? 0 : MK_LBUTTON, MAKELPARAM(x, 10));
}

std::vector<std::pair<CRect, COLORREF>> MarkLines(CWnd& header) {
  CRecordingDC dc;
  // Paints the header into a recorder and returns its lines with their colours, in drawing order.
  // The sort mark is made of such lines, so the tests can compare its shape and which edges are
  // light or dark.
  header.PaintTo(dc);
  std::vector<std::pair<CRect, COLORREF>> out;
  for (const auto& c : dc.Of("lineto")) out.emplace_back(c.rect, c.colour);
  return out;
}

TEST_F(TreeTest, HeaderClicksSortTheTreeAndTheDividerSizes) {
  ASSERT_TRUE(AfxSetCollationLocale("C"));
  tree.InsertColumn(1, "Size", LVCFMT_RIGHT, 60);
  HTREEITEM b = Add("b");
  Add("a"), Add("c");
  tree.SetItemText(b, "a much longer cell text", 1);
  CExTreeHeader& header = tree.GetTreeHeader();
  const int w0 = tree.GetColumnWidth(0), mid = w0 / 2;
  HDHITTESTINFO hit{CPoint(w0 - 2, 5), 0, -1};
  EXPECT_EQ(header.SendMessage(HDM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), 0);
  // A point just left of a column's right edge belongs to the divider, and the returned index is
  // the column it sizes. The middle of the column is the heading itself, where a click sorts.
  EXPECT_EQ(hit.flags, HHT_ONDIVIDER);
  hit.pt = CPoint(mid, 5);
  header.SendMessage(HDM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
  EXPECT_EQ(hit.flags, HHT_ONHEADER);
  char text[3];
  HDITEM heading{};
  heading.mask = HDI_TEXT;
  heading.pszText = text;
  heading.cchTextMax = 3;
  ASSERT_TRUE(header.GetItem(1, &heading));
  EXPECT_STREQ(text, "Si");  // cut to the buffer
  hit.pt = CPoint(w0 + 100, 5);
  EXPECT_EQ(header.SendMessage(HDM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), -1);
  EXPECT_EQ(hit.flags, HHT_NOWHERE);

  // First click: ascending, the tree takes the focus; second: descending.

  HeaderPress(header, mid);
  // The press alone already moves the focus to the tree. Sorting is checked only after the
  // release, so press and release must both be sent to get a click.
  EXPECT_EQ(CWnd::GetFocus(), &tree);
  HeaderPress(header, mid, WM_LBUTTONUP);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(tree.GetSortOrder(), 1);
  // R = w0, B = 20, s = 2 x 6: the apex-up triangle.
  const COLORREF hl = GetSysColor(COLOR_BTNHIGHLIGHT), sh = GetSysColor(COLOR_BTNSHADOW);
  const int R = w0;
  EXPECT_EQ(MarkLines(header), (std::vector<std::pair<CRect, COLORREF>>{{CRect(R - 24, 11, R - 18, 8), hl},
                                                                         {CRect(R - 18, 8, R - 32, 8), hl},
                                                                         {CRect(R - 31, 7, R - 24, 10), sh}}));
  HeaderPress(header, mid);
  // While pressed the heading moves one right and two down.
  {
    CRecordingDC dc;
    header.PaintTo(dc);
    auto texts = dc.Of("text");
    ASSERT_FALSE(texts.empty());
    // The expected values show the shift: 12 + 1 and R - 48 + 1 across, and 2 to 22 down instead
    // of 0 to 20. The right side stays 48 pixels short of the column to leave room for the sort
    // mark.
    EXPECT_EQ(texts[0].rect, CRect(12 + 1, 2, R - 48 + 1, 22));
    EXPECT_EQ(texts[0].format, DT_END_ELLIPSIS | DT_NOPREFIX | DT_NOCLIP | DT_SINGLELINE | DT_VCENTER);
  }
  HeaderPress(header, mid, WM_LBUTTONUP);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"c", "b", "a"}));
  EXPECT_EQ(tree.GetSortOrder(), -1);
  EXPECT_EQ(MarkLines(header), (std::vector<std::pair<CRect, COLORREF>>{{CRect(R - 18, 11, R - 25, 9), hl},
                                                                         {CRect(R - 25, 8, R - 31, 11), sh},
                                                                         {CRect(R - 31, 11, R - 18, 11), sh}}));
  // A click on a divider does not sort; a double-click there sizes the column.
  HeaderPress(header, w0 - 1);
  HeaderPress(header, w0 - 1, WM_LBUTTONUP);
  EXPECT_EQ(tree.GetSortOrder(), -1);
  // Column 1 is 60 wide, so w0 + 59 is its last pixel and lies on its divider. The width found by
  // the double-click is then compared with that of ResizeColToFit, which must agree.
  HeaderPress(header, w0 + 59, WM_LBUTTONDBLCLK);
  const int fitted = tree.GetColumnWidth(1);
  EXPECT_GT(fitted, 60);
  tree.SetColumnWidth(1, 60);
  ASSERT_TRUE(tree.ResizeColToFit(1));
  EXPECT_EQ(tree.GetColumnWidth(1), fitted);
  // Another column starts ascending; with header sorting off clicks do not sort.
  HeaderPress(header, w0 + 20);
  HeaderPress(header, w0 + 20, WM_LBUTTONUP);
  EXPECT_EQ(tree.GetSortCol(), 1);
  EXPECT_EQ(tree.GetSortOrder(), 1);
  ASSERT_TRUE(tree.ModifyExStyle(0, TVOXS_NOSORTHEADER));
  HeaderPress(header, mid);
  HeaderPress(header, mid, WM_LBUTTONUP);
  EXPECT_EQ(tree.GetSortCol(), 1);
  // A press on the header captures the mouse; after the last release nobody may hold it, including
  // with sorting turned off.
  EXPECT_EQ(CWnd::GetCapture(), nullptr);
}

}  // namespace

namespace {

// --- in-place editors ----------------------------------------------------------------

// The parent of an edited tree: every end-of-edit notification it is passed.
class EditParent : public CWnd {
 public:
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override {
    // The base class goes first, which gives the tree the chance to handle its own notification.
    // Only what it leaves unhandled is recorded. So `begins` staying at 0 means that the tree
    // dealt with each start of an edit itself, and an end note with "(null)" is a cancelled edit.
    BOOL handled = CWnd::OnNotify(wParam, lParam, result);
    auto* info = reinterpret_cast<NMLVDISPINFO*>(lParam);
    if (!handled && info->hdr.code == LVN_ENDLABELEDITA)
      ends.push_back({info->hdr.hwndFrom, info->hdr.idFrom, info->item.iItem, info->item.iSubItem,
                      info->item.pszText != nullptr ? info->item.pszText : "(null)"});
    if (!handled && info->hdr.code == LVN_BEGINLABELEDITA) ++begins;
    return handled;
  }
  struct End {
    HWND from;
    UINT_PTR id;
    int row, col;
    std::string text;
    // Compares all members, so that a whole record can be checked in a single EXPECT_EQ.
    bool operator==(const End&) const = default;
  };
  std::vector<End> ends;
  int begins = 0;
};

// Three columns of 100, 80 and 100 pixels and two items. The first item has a cell of each kind:
// plain text in column 0, a choice list in column 1 and a date with a lower bound in column 2. The
// second has only its label, for the cases where no cell exists.
class TreeEdit : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(frame.CreateEx(0, "AfxWnd", "frame", WS_POPUP | WS_VISIBLE, CRect(0, 0, 400, 300), nullptr, 0));
    ASSERT_TRUE(tree.Create(WS_CHILD | WS_VISIBLE | TVS_EDITLABELS, CRect(0, 0, 300, 200), &frame, 7, TVOXS_COLUMNHDR));
    tree.SetColumnWidth(0, 100);
    tree.InsertColumn(1, "Kind", LVCFMT_CENTER, 80);
    tree.InsertColumn(2, "Due", LVCFMT_CENTER, 100);
    a = tree.InsertItem("alpha", nullptr, TVI_LAST);
    b = tree.InsertItem("beta", nullptr, TVI_LAST);
    tree.SetItemText(a, "red", 1);
    tree.SetItemText(a, "1/5/2025", 2);
    CStringArray kinds;
    kinds.Add("blue"), kinds.Add("Red"), kinds.Add("green");
    ASSERT_TRUE(tree.SetEditMode(a, 1, kinds, 1));
    CStringArray bounds;
    bounds.Add("1/1/2000");
    ASSERT_TRUE(tree.SetEditMode(a, 2, bounds, 2));
  }
  void TearDown() override { frame.DestroyWindow(); }
  // A press records the click point, then the list begins its label edit.
  LRESULT BeginAt(int x, int y, int row) {
    CWnd::AfxDispatchInput(&tree, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    CWnd::AfxDispatchInput(&tree, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
    // The message carries a row but no column, so the tree has to take the column from the last
    // click. That is why the press must come first, at the point where the cell is. The result is
    // 0 when no edit begins.
    return tree.SendMessage(LVM_EDITLABEL, static_cast<WPARAM>(row));
  }
  EditParent frame;
  CExTreeCtrl tree;
  HTREEITEM a = nullptr, b = nullptr;
};

TEST_F(TreeEdit, WhichCellsOpenAnEditor) {
  CRect text;
  tree.GetItemRect(a, &text, TRUE);
  const int y = (text.top + text.bottom) / 2;
  // Left of the text (the indentation): nothing; on it: the plain editor.
  EXPECT_EQ(BeginAt(text.left - 3, y, 0), 0);
  EXPECT_EQ(tree.GetEditControl(), nullptr);
  EXPECT_NE(BeginAt(text.left + 2, y, 0), 0);
  ASSERT_NE(tree.GetEditControl(), nullptr);
  // Escape closes the editor, so the following cases start without one. An editor left open would
  // change where the next begin is handled.
  CWnd::AfxDispatchInput(tree.GetEditControl(), WM_KEYDOWN, VK_ESCAPE, 1);
  // A column without a cell, a disabled item, edit mode 3: refused.
  EXPECT_EQ(BeginAt(100 + 10, (text.top + text.bottom) / 2 + 17, 1), 0);  // beta has no cell in column 1
  CStringArray none;
  // The arguments are the item, the mode, the choices and the column. Mode 3 keeps the cell from
  // being edited, and mode 0 set afterwards allows the plain editor again, so that the disabled
  // state is the sole reason for the next refusal.
  ASSERT_TRUE(tree.SetEditMode(a, 3, none, 0));
  EXPECT_EQ(BeginAt(text.left + 2, y, 0), 0);
  ASSERT_TRUE(tree.SetEditMode(a, 0, none, 0));
  tree.DisableItem(a, TRUE);
  EXPECT_EQ(BeginAt(text.left + 2, y, 0), 0);
  tree.DisableItem(a, FALSE);
  EXPECT_EQ(frame.begins, 0);  // all handled by the tree
  // A text part narrower than 6 pixels (here empty) is hit within 4 pixels of it.
  tree.SetItemText(b, "");
  CRect narrow;
  tree.GetItemRect(b, &narrow, TRUE);
  EXPECT_EQ(BeginAt(narrow.right + 5, (narrow.top + narrow.bottom) / 2, 1), 0);
  // Three pixels right of the empty text still count as a hit, five don't. Without this margin an
  // empty label could hardly be clicked to give it a text.
  EXPECT_NE(BeginAt(narrow.right + 3, (narrow.top + narrow.bottom) / 2, 1), 0);
  EXPECT_NE(tree.GetEditControl(), nullptr);
}

TEST_F(TreeEdit, ThePlainEditorGrowsAtItsAnchorAndSetsTheCell) {
  CEdit* edit = tree.EditLabel(a, 0);
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->GetWindowText(), "alpha");
  CRect text, placed;
  tree.GetItemRect(a, &text, TRUE);
  edit->GetWindowRect(&placed);
  tree.ScreenToClient(&placed);
  // "alpha": 30 pixels + 14 by 13 + 6, at the text's left edge.
  EXPECT_EQ(placed, CRect(text.left, text.top, text.left + 44, text.top + 19));
  edit->SetWindowText("alphabet");
  edit->GetWindowRect(&placed);
  tree.ScreenToClient(&placed);
  // Eight letters of 6 pixels plus 14 make 62. The width follows each change of the text, while
  // the left edge stays at the anchor.
  EXPECT_EQ(placed.Width(), 48 + 14);
  EXPECT_EQ(placed.left, text.left);
  CWnd::AfxDispatchInput(edit, WM_KEYDOWN, VK_RETURN, 1);
  EXPECT_EQ(tree.GetItemText(a), "alphabet");
  ASSERT_EQ(frame.ends.size(), 1u);
  EXPECT_EQ(frame.ends[0].row, 0);
  EXPECT_EQ(frame.ends[0].text, "alphabet");
  // Centred: stays centred on the anchor as the text grows, never past the client width.
  CStringArray none;
  tree.SetItemText(b, "x", 2);
  ASSERT_TRUE(tree.SetEditMode(b, 0, none, 2));
  edit = tree.EditLabel(b, 2);
  ASSERT_NE(edit, nullptr);
  edit->GetWindowRect(&placed);
  tree.ScreenToClient(&placed);
  const int anchor = (placed.left + placed.right) / 2;
  EXPECT_EQ(edit->GetStyle() & ES_CENTER, static_cast<DWORD>(ES_CENTER));
  edit->SetWindowText("a longer text");
  edit->GetWindowRect(&placed);
  tree.ScreenToClient(&placed);
  // Half the sum of the edges may be off by one when the width is odd, hence the tolerance.
  EXPECT_NEAR((placed.left + placed.right) / 2, anchor, 1);
  // Eighty letters need 480 pixels, more than the client's 300. The centred editor must then be
  // held inside both edges of the client area.
  edit->SetWindowText(std::string(80, 'w').c_str());
  edit->GetWindowRect(&placed);
  tree.ScreenToClient(&placed);
  EXPECT_GE(placed.left, 0);
  CRect client;
  tree.GetClientRect(&client);
  EXPECT_LE(placed.right, client.right);
  CWnd::AfxDispatchInput(edit, WM_KEYDOWN, VK_ESCAPE, 1);
  // Escape leaves the cell as it was, and the parent is told with a null text instead of the typed
  // one.
  EXPECT_EQ(tree.GetItemText(b, 2), "x");
  EXPECT_EQ(frame.ends.back().text, "(null)");
}

TEST_F(TreeEdit, AnAnchorLeftOfTheClientAreaIsScrolledToZero) {
  tree.MoveWindow(CRect(0, 0, 150, 200));  // 280 pixels of columns: room to scroll
  tree.Scroll(CSize(50, 0));
  ASSERT_EQ(tree.GetScrollX(), 50);
  CRect text;
  tree.GetItemRect(a, &text, TRUE);
  ASSERT_LT(text.left, 0);
  CEdit* edit = tree.EditLabel(a, 0);
  ASSERT_NE(edit, nullptr);
  // The text's left edge is negative here, so adding it to the old position scrolls back by just
  // the part that was cut off. The editor can then open at x = 0.
  EXPECT_EQ(tree.GetScrollX(), 50 + text.left);
  CRect placed;
  edit->GetWindowRect(&placed);
  tree.ScreenToClient(&placed);
  EXPECT_EQ(placed.left, 0);
}

TEST_F(TreeEdit, TheListEditorChoosesCommitsOrCancels) {
  // EditLabel can return only a CEdit, so for the other editors it gives null even though one was
  // opened. The combo box is found as the tree's child with the number 100.
  EXPECT_EQ(tree.EditLabel(a, 1), nullptr);  // not a plain edit
  auto* combo = dynamic_cast<CComboBox*>(tree.GetDlgItem(100));
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->GetCount(), 3);
  EXPECT_EQ(combo->GetCurSel(), 1);  // "Red" begins with "red", any case
  EXPECT_EQ(CWnd::GetFocus(), combo);
  combo->SetCurSel(2);
  CWnd::AfxDispatchInput(combo, WM_KEYDOWN, VK_RETURN, 1);
  EXPECT_EQ(tree.GetItemText(a, 1), "green");
  EXPECT_EQ(tree.GetDlgItem(100), nullptr);
  // Committing destroys the combo box, which loses the focus on the way. That loss would commit
  // too if it weren't held back, so a single end notification is the point of this check.
  ASSERT_EQ(frame.ends.size(), 1u);  // the destruction sent nothing more
  EXPECT_EQ(frame.ends[0], (EditParent::End{tree.GetSafeHwnd(), 100, 0, 1, "green"}));
  // Escape: row -1, the cell kept; the loss of focus commits.
  tree.EditLabel(a, 1);
  combo = dynamic_cast<CComboBox*>(tree.GetDlgItem(100));
  ASSERT_NE(combo, nullptr);
  combo->SetCurSel(0);
  CWnd::AfxDispatchInput(combo, WM_KEYDOWN, VK_ESCAPE, 1);
  EXPECT_EQ(tree.GetItemText(a, 1), "green");
  // A cancelled choice is reported with row -1, where the plain editor sends a null text. Parents
  // must check the row before they use it.
  EXPECT_EQ(frame.ends.back().row, -1);
  tree.EditLabel(a, 1);
  combo = dynamic_cast<CComboBox*>(tree.GetDlgItem(100));
  ASSERT_NE(combo, nullptr);
  combo->SetCurSel(0);
  tree.SetFocus();
  EXPECT_EQ(tree.GetItemText(a, 1), "blue");
  EXPECT_EQ(frame.ends.size(), 3u);
  // With an editor still open the begin is the parent's.
  tree.EditLabel(a, 1);
  ASSERT_NE(tree.GetDlgItem(100), nullptr);
  EXPECT_EQ(frame.begins, 0);
  // The combo box of the first item is still open. The tree then passes the begin on instead of
  // opening a second editor, and the parent's counter rises for the first time.
  tree.SendMessage(LVM_EDITLABEL, 1);
  EXPECT_EQ(frame.begins, 1);
}

TEST_F(TreeEdit, TheDateEditorTakesItsBoundsAndEndsOnce) {
  EXPECT_EQ(tree.EditLabel(a, 2), nullptr);
  // The number 7 is looked up among the tree's children, so it is the calendar and not the tree,
  // which has the same number within the frame.
  auto* cal = dynamic_cast<CExCalendar*>(tree.GetDlgItem(7));
  ASSERT_NE(cal, nullptr);
  COleDateTime lower, upper;
  cal->GetDateRange(lower, upper);
  EXPECT_EQ(lower.Format("%Y-%m-%d"), "2000-01-01");
  // Only a lower bound was given, so the upper one stays at the latest date.
  EXPECT_EQ(upper.Format("%Y-%m-%d"), "9999-12-31");
  EXPECT_EQ(cal->GetEdit().GetWindowText(), "1/5/2025");
  EXPECT_EQ(CWnd::GetFocus(), &cal->GetEdit());
  cal->GetEdit().SetWindowText("2/3/2026");
  CWnd::AfxDispatchInput(&cal->GetEdit(), WM_KEYDOWN, VK_RETURN, 1);
  EXPECT_EQ(tree.GetDlgItem(7), nullptr);
  ASSERT_EQ(frame.ends.size(), 1u);
  EXPECT_EQ(frame.ends[0].id, 7u);
  EXPECT_EQ(frame.ends[0].col, 2);
  EXPECT_EQ(frame.ends[0].row, 0);
  EXPECT_EQ(tree.GetItemText(a, 2).str(), frame.ends[0].text);
  // The typed "2/3/2026" is parsed as a date and written back in its own format, month first and
  // with leading zeros. The cell therefore gets the formatted text and not the typed one.
  EXPECT_NE(frame.ends[0].text.find("02/03/"), std::string::npos);  // read and written back
  // Unparsable bounds keep the previous range; a focus loss with a date commits once.
  CStringArray bad;
  bad.Add("soon");
  ASSERT_TRUE(tree.SetEditMode(a, 2, bad, 2));
  tree.EditLabel(a, 2);
  cal = dynamic_cast<CExCalendar*>(tree.GetDlgItem(7));
  ASSERT_NE(cal, nullptr);
  cal->GetDateRange(lower, upper);
  // "soon" can't be read as a date, so the range from before stays in force instead of being
  // emptied.
  EXPECT_EQ(lower.Format("%Y-%m-%d"), "2000-01-01");
  tree.SetFocus();
  EXPECT_EQ(tree.GetDlgItem(7), nullptr);
  // Closing the calendar on the loss of focus moves the focus again, yet just one more
  // notification may arrive: two in all, the first from the Enter key above.
  EXPECT_EQ(frame.ends.size(), 2u);
  EXPECT_EQ(frame.ends[1].row, 0);
}

}  // namespace
