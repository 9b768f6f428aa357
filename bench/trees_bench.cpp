// Filling the structure tree's root and one schema of 2,000 tables from the
// scripted ODBC driver (no fetch delay) through the filling thread and its
// synchronous cross-thread inserts, against the same 2,000 TVM_INSERTITEMA
// sends made on the window's own thread: the price of the hand-over.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/win/imagelist.h"
#include "platform/win/tree.h"
#include "platform/win/win.h"
#include "worksheet/app/wstrees.h"
#include "worksheet/testing/scriptodbc/scriptconnect.h"

namespace {

constexpr int kTables = 2000;

// Each table gets one line of the script, and all lines name the schema APP: i = 0 gives "table
// APP T0 TABLE". One schema therefore holds all kTables tables.
std::string Script() {
  std::string s;
  for (int i = 0; i < kTables; ++i) s += "table APP T" + std::to_string(i) + " TABLE\n";
  return s;
}

HWND MakeTree() {
  AfxWinInit();
  return CreateWindowExA(0, "SysTreeView32", "Datasource Structure", WS_POPUP, 0, 0, 300, 400, nullptr, nullptr,
                         nullptr, nullptr);
}

// The filling thread's inserts are synchronous sends to the tree, which the calling thread made,
// so this wait has to keep serving messages; a plain blocking wait would leave both threads
// waiting for each other. EndBusy runs only once the busy count is back to zero.
void Settle(CatalogTree& t) {
  AfxWaitServing([&] { return t.IsBusy() == 0; });
  t.EndBusy();
}

void BM_FillASchemaThroughTheThread(benchmark::State& state) {
  HWND tree = MakeTree();
  CImageList images;
  images.Create(16, 16, ILC_COLOR32 | ILC_MASK, 9, 0);
  void* dbc = ScriptOdbcConnect(Script());
  {
    // The inner scope destroys the StructureTree before the connection, the window and the image
    // list it was given go away.
    StructureTree t(tree, 0, &images);
    for (auto _ : state) {
      t.AttachConnection(dbc, true);
      Settle(t);
      // The schema is the root's first child, and it can be read only after the first Settle, when
      // the root has been filled. The handle is fetched again in each pass because the tree is
      // attached anew.
      HTREEITEM schema = reinterpret_cast<HTREEITEM>(
          SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(t.Root())));
      // The handler is called directly: the control was created without a parent window that could
      // receive its expanding notification.
      t.OnItemExpanding(schema, TVE_EXPAND);
      Settle(t);
    }
    t.AttachConnection(nullptr, true);
  }
  ScriptOdbcDisconnect(dbc);
  DestroyWindow(tree);
}
BENCHMARK(BM_FillASchemaThroughTheThread)->Unit(benchmark::kMillisecond);

void BM_InsertOnTheWindowsThread(benchmark::State& state) {
  HWND tree = MakeTree();
  // The names are formatted before the loop, so the timed part holds only the sends and the
  // setting up of their structures.
  std::string names[kTables];
  for (int i = 0; i < kTables; ++i) names[i] = "T" + std::to_string(i);
  for (auto _ : state) {
    // Emptying the control keeps each pass at one parent and 2,000 children; the deletion is timed
    // along with the inserts.
    SendMessageA(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
    TVINSERTSTRUCT root{TVI_ROOT, TVI_LAST, {TVIF_TEXT, nullptr, 0, 0, const_cast<char*>("APP"), 0, 0, 0, 1, 0}};
    auto parent = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&root)));
    for (int i = 0; i < kTables; ++i) {
      TVINSERTSTRUCT ins{parent, TVI_LAST, {}};
      // The control reads only the fields named in the mask. TVIF_PARAM passes the zero left by
      // the empty initialiser, and cChildren = 1 shows an expand button although the item has no
      // children yet.
      ins.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM | TVIF_CHILDREN;
      ins.item.pszText = names[i].data();
      ins.item.iImage = ins.item.iSelectedImage = 2;
      ins.item.cChildren = 1;
      SendMessageA(tree, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&ins));
    }
  }
  DestroyWindow(tree);
}
BENCHMARK(BM_InsertOnTheWindowsThread)->Unit(benchmark::kMillisecond);

}  // namespace
