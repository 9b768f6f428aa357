// The catalog tree panes against the scripted ODBC driver, headless: the
// functions tree by masks and failures, the structure tree's schemas,
// tables, views and columns, names and SELECT statements, the busy state
// and the end of a slow fill; the main window's menu and tree helpers.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/win/imagelist.h"
#include "platform/win/menu.h"
#include "platform/win/tree.h"
#include "platform/win/win.h"
#include "worksheet/app/wshelpers.h"
#include "worksheet/app/wstrees.h"
#include "worksheet/testing/scriptodbc/scriptconnect.h"

namespace {

// Runs the functions and structure trees over scripted connections and reads the outcome back from
// the tree window itself. Attaching or expanding starts a fill on another thread, so a test
// settles the tree before comparing labels, except where the busy state is what it checks. Pane
// holds the window and images, Connection the ODBC handle; both are declared before the tree that
// uses them and so outlive it. The counter here is shared with the debug output sink and must be
// reset before a count. The last test covers menu copying and tree stepping without a connection.
int g_deleted = 0;
// Compares the whole line with its line end, so other debug output leaves the count alone.
void CountDeleted(const char* text) {
  if (std::string(text) == "deleted a tree item\r\n") ++g_deleted;
}

// Owns the window and the image list that the tree under test is given by handle and address, so
// it has to live longer than that tree.
struct Pane {
  HWND tree = nullptr;
  CImageList images;
  explicit Pane(const char* title) {
    AfxWinInit();
    // Nine is the initial room, and no picture is added. Image() reads back the index stored in an
    // item, which needs no picture behind it.
    images.Create(16, 16, ILC_COLOR32 | ILC_MASK, 9, 0);
    tree = CreateWindowExA(0, "SysTreeView32", title, WS_POPUP | TVS_HASBUTTONS | TVS_LINESATROOT, 0, 0, 300, 400,
                           nullptr, nullptr, nullptr, nullptr);
  }
  ~Pane() { DestroyWindow(tree); }
  HTREEITEM Step(HTREEITEM item, UINT code) const {
    return reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(item)));
  }
  std::string Label(HTREEITEM item) const {
    char text[1024] = {};
    TVITEM it{TVIF_TEXT, item, 0, 0, text, sizeof text, 0, 0, 0, 0};
    SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&it));
    return text;
  }
  int Image(HTREEITEM item) const {
    TVITEM it{TVIF_IMAGE, item, 0, 0, nullptr, 0, 0, 0, 0, 0};
    SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&it));
    return it.iImage;
  }
  // A null item stands for the top level, so Children(nullptr) lists the root items.
  std::vector<HTREEITEM> Children(HTREEITEM item) const {
    std::vector<HTREEITEM> out;
    for (HTREEITEM c = Step(item, TVGN_CHILD); c != nullptr; c = Step(c, TVGN_NEXT)) out.push_back(c);
    return out;
  }
  std::vector<std::string> Labels(HTREEITEM item) const {
    std::vector<std::string> out;
    for (HTREEITEM c : Children(item)) out.push_back(Label(c));
    return out;
  }
  // Returns the first match. Where a label occurs twice, as S1 does among the schemas, an item has
  // to be picked by position instead.
  HTREEITEM Child(HTREEITEM item, const std::string& label) const {
    for (HTREEITEM c : Children(item))
      if (Label(c) == label) return c;
    return nullptr;
  }
};

// Waits, serving the filling thread's sends, until the tree is idle and
// its thread has ended.
void Settle(CatalogTree& t) {
  // Running into the 10 seconds is not reported here; it shows as missing items in the checks that
  // follow.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  AfxWaitServing([&] { return t.IsBusy() == 0 || std::chrono::steady_clock::now() > until; });
  t.EndBusy();
}

struct Connection {
  void* h;
  explicit Connection(const std::string& script) : h(ScriptOdbcConnect(script)) {}
  ~Connection() { ScriptOdbcDisconnect(h); }
};

// Twenty-four names for the 24 bits set in 0xFFFFFF. The comparison is by position, so the
// alphabetical order is part of what is expected.
const std::vector<std::string> kAllNumeric = {"ABS",  "ACOS",  "ASIN",    "ATAN",  "ATAN2", "CEILING", "COS",  "COT",
                                              "DEGREES", "EXP", "FLOOR", "LOG", "LOG10", "MOD", "PI", "POWER", "RADIANS",
                                              "RAND", "ROUND", "SIGN", "SIN", "SQRT", "TAN", "TRUNCATE"};
// Stands as the only child of a category when its mask is zero or cannot be read.
const char kNote[] = "The datasource does not support any of these functions.";

TEST(FunctionsTree, CategoriesByTheSourcesMasks) {
  struct Case {
    const char* what;
    std::string script;
    std::vector<std::string> aggregate, string;
  };
  // Masks are read bit by bit: 0x5 is 0x1 and 0x4, giving AVG and MAX, while 0x40 alone stands for
  // all six aggregates. When info 50 fails, the string category falls back on info 164, where the
  // eight bits of 0xFF give eight names. The note appears there only if both fail.
  const std::vector<Case> cases = {
      {"SQL_AF_ALL alone", "info 169 0x40\ninfo 50 0x1\n", {"AVG", "COUNT", "DISTINCT", "MAX", "MIN", "SUM"}, {"CONCAT"}},
      {"two aggregates", "info 169 0x5\ninfo 50 0xFFFFFFFF\n", {"AVG", "MAX"},
       {"ASCII",   "BIT LENGTH", "CHAR", "CHAR LENGTH", "CHARACTER LENGTH", "CONCAT", "DIFFERENCE", "INSERT",
        "LOWER",   "LEFT",       "LENGTH", "LOCATE",    "LTRIM",            "OCTET LENGTH", "POSSTR", "REPEAT",
        "REPLACE", "RIGHT",      "RTRIM",  "SOUNDEX",   "SPACE",            "SUBSTR",       "UPPER"}},
      {"string functions failing, SQL-92 answered", "info 169 0\ninfo 50 fail\ninfo 164 0xFF\n", {kNote},
       {"CONVERT", "LOWER", "UPPER", "SUBSTR", "TRANSLATE", "BOTH", "LEADING", "TRAILING"}},
      {"both failing", "info 50 fail\ninfo 164 fail\n", {kNote}, {kNote}},
  };
  for (const Case& k : cases) {
    Pane p("Datasource Functions");
    // The numeric mask is added to every script, so that category must come out the same whatever
    // happens to the others.
    Connection c(k.script + "info 49 0xFFFFFF\n");
    ASSERT_NE(c.h, nullptr) << k.what;
    FunctionsTree t(p.tree, 0, &p.images);
    EXPECT_EQ(t.AttachConnection(c.h, true), 1u);
    Settle(t);
    HTREEITEM root = t.Root();
    EXPECT_EQ(p.Label(root), "Datasource Functions");
    EXPECT_EQ(p.Labels(root), (std::vector<std::string>{"Functions, Aggregate", "Functions, Numeric",
                                                        "Functions, Date and Time", "Functions, String"}))
        << k.what;
    auto categories = p.Children(root);
    // Stops the test here if a category is missing, since the lines below index all four.
    ASSERT_EQ(categories.size(), 4u);
    EXPECT_EQ(p.Labels(categories[0]), k.aggregate) << k.what;
    EXPECT_EQ(p.Labels(categories[1]), kAllNumeric) << k.what;
    EXPECT_EQ(p.Labels(categories[2]), std::vector<std::string>{kNote}) << k.what;  // not scripted: fails
    EXPECT_EQ(p.Labels(categories[3]), k.string) << k.what;
    EXPECT_EQ(p.Image(p.Children(categories[2])[0]), kTreeImageNote);
  }
}

TEST(FunctionsTree, ItemDataTipsAndADetach) {
  CImageList shared;
  ASSERT_TRUE(LoadTreeImages(&shared));
  EXPECT_EQ(shared.GetImageCount(), 9);
  Pane p("Datasource Functions");
  // One bit in each mask gives one function each, AVG and ATAN2. The date and string categories
  // have no scripted answer and get a note, which leads to the eight deletions counted at the end.
  Connection c("info 169 0x1\ninfo 49 0x10\n");
  FunctionsTree t(p.tree, 7, &p.images);
  EXPECT_EQ(t.GetTag(), 7u);
  EXPECT_FALSE(t.Refresh(nullptr));  // no connection: the root only
  EXPECT_EQ(p.Children(t.Root()).size(), 0u);
  t.AttachConnection(c.h, true);
  Settle(t);
  HTREEITEM numeric = p.Children(t.Root())[1];
  HTREEITEM atan2 = p.Child(numeric, "ATAN2");
  ASSERT_NE(atan2, nullptr);
  TreeItemData* d = t.DataOf(atan2);
  ASSERT_NE(d, nullptr);
  // The tip carries the argument list, while the text beside it is the bare function name.
  EXPECT_EQ(d->tip, "ATAN2  ( expression, expression )");
  EXPECT_EQ(d->text, "ATAN2");
  EXPECT_EQ(d->kind, kTreeFunction);
  EXPECT_EQ(p.Image(atan2), kTreeImageFunction);
  EXPECT_EQ(t.DataOf(numeric), nullptr);  // categories carry none
  // The connection closes: EndBusy, then detach with refresh empties it,
  // each item's data freed and told to the debugger output.
  g_deleted = 0;
  AfxDebugOutputSink previous = AfxSetDebugOutputSink(&CountDeleted);
  // An attach during a fill is refused, so the detach can only work once the tree is idle.
  t.EndBusy();
  EXPECT_EQ(t.AttachConnection(nullptr, true), 0u);
  // Put back before the tree and pane go out of scope, so deletions made during their cleanup are
  // not counted.
  AfxSetDebugOutputSink(previous);
  EXPECT_EQ(g_deleted, 4 + 2 + 2);  // categories, AVG and ATAN2, two notes
  EXPECT_EQ(p.Children(nullptr), std::vector<HTREEITEM>{t.Root()});  // the root alone
  EXPECT_EQ(p.Labels(t.Root()), std::vector<std::string>{});
  EXPECT_EQ(p.Label(t.Root()), "Datasource Functions");
}

// Table rows give schema, name and type; column rows give schema, table, name, type and
// nullability, where 1 is nullable, 0 is not and 2 is unknown. The order of rows matters, as T3
// coming after S2 makes S1 appear a second time. Schema E has only a SYSTEM row, neither table nor
// view, and T3 has no column rows.
const char kCatalog[] =
    "table S1 T1 TABLE\n"
    "table S1 V1 VIEW\n"
    "table S2 T2 TABLE\n"
    "table S1 T3 TABLE\n"
    "table E X SYSTEM\n"
    "table Q a\"b TABLE\n"
    "column S1 T1 NAME VARCHAR 1\n"
    "column S1 T1 ID INTEGER 0\n"
    "column S1 T1 ODD CHAR 2\n"
    "column S1 V1 C INTEGER 1\n"
    "column Q a\"b x\"y INTEGER 1\n";

TEST(StructureTree, SchemasTablesViewsAndColumns) {
  Pane p("Datasource Structure");
  Connection c(kCatalog);
  StructureTree t(p.tree, 0, &p.images);
  t.AttachConnection(c.h, true);
  Settle(t);
  HTREEITEM root = t.Root();
  EXPECT_EQ(p.Image(root), kTreeImageStructureRoot);
  // Rows S1, S1, S2, S1: S1 twice (another schema's rows came between).
  EXPECT_EQ(p.Labels(root), (std::vector<std::string>{"S1", "S2", "S1", "E", "Q"}));
  HTREEITEM s1 = p.Children(root)[0];
  ASSERT_EQ(t.DataOf(s1)->kind, kTreeSchema);
  // Zero lets the tree control go on with the expansion. The loaded mark is already set when the
  // call returns, before the fill has been waited for.
  EXPECT_EQ(t.OnItemExpanding(s1, TVE_EXPAND), 0);
  EXPECT_EQ(t.DataOf(s1)->loaded, 1u);
  Settle(t);
  // V1 comes between T1 and T3 in the script but is listed last. T3 is found here although its row
  // produced the second S1 item, because the fill goes by schema name.
  EXPECT_EQ(p.Labels(s1), (std::vector<std::string>{"T1", "T3", "V1"}));  // tables, then views
  EXPECT_EQ(p.Image(p.Child(s1, "V1")), kTreeImageView);
  EXPECT_EQ(p.Label(s1), "S1");  // "Refreshing" gone again
  // A schema with neither tables nor views.
  HTREEITEM e = p.Children(root)[3];
  t.OnItemExpanding(e, TVE_EXPAND);
  Settle(t);
  EXPECT_EQ(p.Labels(e), std::vector<std::string>{"(empty)"});
  // Columns: labels by nullability; a table without columns shows nothing.
  HTREEITEM t1 = p.Child(s1, "T1");
  t.OnItemExpanding(t1, TVE_EXPAND);
  Settle(t);
  EXPECT_EQ(p.Labels(t1), (std::vector<std::string>{"NAME [VARCHAR, NULLABLE]", "ID [INTEGER, NO NULLS]",
                                                    "ODD [CHAR, NULLABLE UNKNOWN]"}));
  // The data keeps the bare column name, so statements need not take the label apart.
  EXPECT_EQ(t.DataOf(p.Child(t1, "NAME [VARCHAR, NULLABLE]"))->text, "NAME");
  HTREEITEM t3 = p.Child(s1, "T3");
  t.OnItemExpanding(t3, TVE_EXPAND);
  Settle(t);
  EXPECT_TRUE(p.Children(t3).empty());
  // Expanding again reads nothing more; a collapse is no fill.
  uint64_t inserted = t.WorkerInsertions();
  // No settle follows: the item is already loaded, so no thread starts and the tree must be idle
  // at once.
  t.OnItemExpanding(t1, TVE_EXPAND);
  t.OnItemExpanding(t3, TVE_COLLAPSE);
  EXPECT_EQ(t.IsBusy(), 0u);
  EXPECT_EQ(t.WorkerInsertions(), inserted);

  // Names and statements.
  HTREEITEM name = p.Child(t1, "NAME [VARCHAR, NULLABLE]");
  struct Text {
    HTREEITEM item;
    std::string qualified, select;
  };
  HTREEITEM v1 = p.Child(s1, "V1");
  // A column is qualified by its table alone, yet its statement names schema and table. A schema
  // has a name but no statement. V1 does have a column in the script, but statements are built
  // from items already in the tree, so its column list stays empty and nothing is fetched.
  const std::vector<Text> texts = {
      {s1, "\"S1\"", ""},
      {t1, "\"S1\".\"T1\"", "select\r\n\t\"NAME\",\r\n\t\"ID\",\r\n\t\"ODD\"\r\nfrom\r\n\t\"S1\".\"T1\";"},
      {name, "\"T1\".\"NAME\"", "select \"NAME\" from \"S1\".\"T1\";"},
      {v1, "\"S1\".\"V1\"", "select\r\n\t\r\nfrom\r\n\t\"S1\".\"V1\";"},  // columns never loaded
      {root, "", ""},
      {p.Children(e)[0], "", ""},  // the note
  };
  for (const Text& x : texts) {
    EXPECT_EQ(t.QualifiedName(x.item), x.qualified) << p.Label(x.item);
    EXPECT_EQ(t.SelectStatement(x.item), x.select) << p.Label(x.item);
  }
  // A name holding a double quote is doubled inside its quotes.
  HTREEITEM q = p.Children(root)[4];
  t.OnItemExpanding(q, TVE_EXPAND);
  Settle(t);
  HTREEITEM odd = p.Child(q, "a\"b");
  ASSERT_NE(odd, nullptr);
  t.OnItemExpanding(odd, TVE_EXPAND);
  Settle(t);
  // The name a"b becomes "a""b", the SQL way of writing a quote inside a quoted identifier. The
  // same must hold in the column list and the from clause.
  EXPECT_EQ(t.QualifiedName(odd), "\"Q\".\"a\"\"b\"");
  EXPECT_EQ(t.SelectStatement(odd), "select\r\n\t\"x\"\"y\"\r\nfrom\r\n\t\"Q\".\"a\"\"b\";");
  EXPECT_EQ(t.SelectStatement(p.Children(odd)[0]), "select \"x\"\"y\" from \"Q\".\"a\"\"b\";");
}

TEST(StructureTree, OneFillAtATimeAndEndBusyWaitsForTheThread) {
  Pane p("Datasource Structure");
  // Both connections serve the same catalog. The quick one fills the schemas, and the slow one
  // then takes over without a refresh, so those items stay and only the later fetches are slow.
  Connection quick(kCatalog), c(std::string(kCatalog) + "delay 200\n");
  StructureTree t(p.tree, 0, &p.images);
  t.AttachConnection(quick.h, true);
  Settle(t);
  t.AttachConnection(c.h, false);  // each fetch of this one takes 200 ms
  auto schemas = p.Children(t.Root());
  HTREEITEM s1 = schemas[0], s2 = schemas[1];
  const uint64_t before = t.WorkerInsertions();
  t.OnItemExpanding(s1, TVE_EXPAND);
  EXPECT_EQ(t.IsBusy(), 1u);
  EXPECT_EQ(t.AttachConnection(nullptr, false), 1u);  // refused while busy
  EXPECT_EQ(t.Connection(), c.h);
  // A second schema while the first fills: nothing fetched, not loaded.
  t.OnItemExpanding(s2, TVE_EXPAND);
  // Leaving the mark at 0 matters: a schema marked loaded without a fetch would stay empty on
  // every later expansion.
  EXPECT_EQ(t.DataOf(s2)->loaded, 0u);
  EXPECT_FALSE(t.Refresh(nullptr));
  // EndBusy returns once the thread has ended; nothing is inserted after.
  t.EndBusy();
  EXPECT_EQ(t.IsBusy(), 0u);
  uint64_t inserted = t.WorkerInsertions();
  // A complete fill of S1 inserts three items, T1, T3 and V1, so fewer than three shows it was cut
  // short.
  EXPECT_LT(inserted - before, 3u);  // stopped during its first fetch
  // 500 ms is longer than two of the 200 ms fetches, and the wait serves sends, so a thread still
  // alive would have time to insert something.
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  AfxWaitServing([&] { return std::chrono::steady_clock::now() > until; });
  EXPECT_EQ(t.WorkerInsertions(), inserted);
  // A fill shows "Refreshing" on its item; the plain label must come back even when the fill is
  // stopped early.
  EXPECT_EQ(p.Label(s1), "S1");
  // Detached now, the tree shows its root alone.
  EXPECT_EQ(t.AttachConnection(nullptr, true), 0u);
  EXPECT_TRUE(p.Children(t.Root()).empty());
}

TEST(WorksheetHelpers, MenusAndTreeSteps) {
  AfxWinInit();
  CMenu empty, target, source, sub;
  empty.CreatePopupMenu();
  // Minus one means not found, since 0 is a valid position.
  EXPECT_EQ(MenuPositionOf(empty.GetSafeHmenu(), 5), -1);
  EXPECT_EQ(AppendMenuCopy(empty.GetSafeHmenu(), empty.GetSafeHmenu(), 0, true), 0);
  target.CreatePopupMenu();
  target.AppendMenu(MF_STRING, 10, "Ten");
  target.AppendMenu(MF_STRING, 20, "Twenty");
  sub.CreatePopupMenu();
  source.CreatePopupMenu();
  source.AppendMenu(MF_STRING | MF_GRAYED, 31, "&Copy");
  source.AppendMenu(MF_SEPARATOR);
  source.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(sub.GetSafeHmenu()), "More");
  EXPECT_EQ(MenuPositionOf(target.GetSafeHmenu(), 20), 1);
  // With true, the 1 is a position: the three source items go in before "Twenty", giving Ten,
  // Copy, separator, More, Twenty. The result is the number of items copied.
  EXPECT_EQ(AppendMenuCopy(target.GetSafeHmenu(), source.GetSafeHmenu(), 1, true), 3);
  ASSERT_EQ(target.GetMenuItemCount(), 5);
  EXPECT_EQ(target.GetMenuItemID(1), 31u);
  EXPECT_NE(target.GetMenuState(1, MF_BYPOSITION) & MF_GRAYED, 0u);
  EXPECT_NE(target.GetMenuState(2, MF_BYPOSITION) & MF_SEPARATOR, 0u);
  // The popup itself is shared, not duplicated: the copied entry leads to the same submenu object
  // as the source.
  EXPECT_EQ(target.GetSubMenu(3), &sub);
  EXPECT_EQ(target.GetMenuItemID(4), 20u);
  CString text;
  target.GetMenuString(3, text, MF_BYPOSITION);
  EXPECT_STREQ(text.GetString(), "More");
  // By command: before the item with id 10.
  EXPECT_EQ(AppendMenuCopy(target.GetSafeHmenu(), source.GetSafeHmenu(), 10, false), 3);
  ASSERT_EQ(target.GetMenuItemCount(), 8);
  EXPECT_EQ(target.GetMenuItemID(0), 31u);
  EXPECT_EQ(target.GetMenuItemID(3), 10u);
  RECT none = WindowRect(nullptr);
  EXPECT_EQ(none.left + none.top + none.right + none.bottom, 0);

  // r > a > (a1 > a11), a2;  r > b
  Pane p("steps");
  auto add = [&](HTREEITEM under, const char* text) {
    // TVI_LAST keeps siblings in the order they are added, which the expected walk relies on. The
    // cast is there because the structure has a non-const text pointer, though an insert only
    // reads it.
    TVINSERTSTRUCT ins{under, TVI_LAST, {TVIF_TEXT, nullptr, 0, 0, const_cast<char*>(text), 0, 0, 0, 0, 0}};
    return reinterpret_cast<HTREEITEM>(SendMessageA(p.tree, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&ins)));
  };
  // Declarators are initialized from left to right, so each parent exists by the time it is used.
  HTREEITEM r = add(TVI_ROOT, "r"), a = add(r, "a"), a1 = add(a, "a1"), a11 = add(a1, "a11"), a2 = add(a, "a2"),
            b = add(r, "b");
  const std::vector<HTREEITEM> order = {r, a, a1, a11, a2, b};
  for (size_t i = 0; i < order.size(); ++i) {
    // The order is parent, then children, then the next sibling, and it wraps: after b comes r
    // again through the modulo. From a11 the step has to climb past a1 to reach a2. The previous
    // step must undo each of these, so r leads back to b.
    EXPECT_EQ(NextTreeItem(p.tree, order[i], 0), order[(i + 1) % order.size()]) << p.Label(order[i]);
    EXPECT_EQ(PreviousTreeItem(p.tree, order[(i + 1) % order.size()]), order[i]) << p.Label(order[i]);
  }
  // The search follows the last child at each level, so a gives a2 and not the deeper a11. An item
  // without children is its own last descendant.
  EXPECT_EQ(LastDescendant(p.tree, a), a2);
  EXPECT_EQ(LastDescendant(p.tree, b), b);
}

}  // namespace
