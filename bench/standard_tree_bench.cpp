// The tree with columns against Qt's tree view, on Qt's offscreen platform:
// 100,000 top-level items inserted last, against QStandardItemModel::appendRow
// of the same texts with a QTreeView attached; one item with 10,000 children
// expanded and collapsed again, against QTreeView::expand and collapse of
// the same model item. 10,000 siblings sorted by column 0 in the "C"
// locale, against std::stable_sort of the same strings by the same
// collation; one client area of 50 rows and 5 columns (lines, buttons,
// images) painted into an image, against QTreeView::render of those rows.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QStandardItemModel>
#include <QTreeView>
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "mfc/standard/standard.h"
#include "platform/win/qtwin.h"

namespace {

// Measures CExTreeCtrl beside QTreeView for inserting, expanding, collapsing and painting, and
// beside std::stable_sort for sorting. Each pair gets the same texts and shape from shared helpers
// and constants. Steps that merely restore the starting state, such as collapsing after a timed
// expand, run with the timer paused. The trees are children of one host window that is created on
// demand, and main starts Qt before any benchmark runs and deletes that host before stopping Qt.
constexpr int kTop = 100000, kChildren = 10000;

std::vector<std::string> Texts(int n) {
  std::vector<std::string> t;
  for (int i = 0; i < n; ++i) t.push_back("item " + std::to_string(i));
  return t;
}

// Owned by this namespace and deleted in main. It stays null when the chosen benchmarks never call
// Host(), and deleting null does nothing.
CWnd* g_host = nullptr;

CWnd& Host() {
  if (g_host == nullptr) {
    g_host = new CWnd;
    g_host->CreateEx(0, nullptr, "host", WS_POPUP | WS_VISIBLE, CRect(0, 0, 800, 600), nullptr, 0);
  }
  return *g_host;
}

void BM_TreeInsertLast(benchmark::State& state) {
  const auto texts = Texts(kTop);
  for (auto _ : state) {
    CExTreeCtrl tree;
    tree.Create(WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS, CRect(0, 0, 800, 600), &Host(), 1, TVOXS_COLUMNHDR);
    for (const auto& t : texts) tree.InsertItem(t.c_str(), nullptr, TVI_LAST);
    benchmark::DoNotOptimize(tree.GetVisibleCount());
    // Tearing down the window with its 100,000 items is kept out of the insert time.
    state.PauseTiming();
    tree.DestroyWindow();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_TreeInsertLast)->Unit(benchmark::kMillisecond);

void BM_QtAppendRow(benchmark::State& state) {
  const auto texts = Texts(kTop);
  for (auto _ : state) {
    QStandardItemModel model;
    QTreeView view;
    // The view is attached before the rows arrive, so it is notified of each append. It is also
    // declared after the model and therefore destroyed first.
    view.setModel(&model);
    view.resize(800, 600);
    // appendRow hands the item to the model, which deletes it; that is why there is no delete
    // here.
    for (const auto& t : texts) model.appendRow(new QStandardItem(QString::fromStdString(t)));
    benchmark::DoNotOptimize(model.rowCount());
  }
}
BENCHMARK(BM_QtAppendRow)->Unit(benchmark::kMillisecond);

// One parent with 10,000 children between two siblings. The "after" item lies below the parent, so
// expanding or collapsing changes its row position by 10,000.
struct TreeFixture {
  CExTreeCtrl tree;
  HTREEITEM parent;
  TreeFixture() {
    tree.Create(WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS, CRect(0, 0, 800, 600), &Host(), 2, TVOXS_COLUMNHDR);
    tree.InsertItem("before");
    parent = tree.InsertItem("parent");
    for (const auto& t : Texts(kChildren)) tree.InsertItem(t.c_str(), parent);
    tree.InsertItem("after");
  }
  ~TreeFixture() { tree.DestroyWindow(); }
};

void BM_TreeExpand(benchmark::State& state) {
  TreeFixture f;
  for (auto _ : state) {
    f.tree.Expand(f.parent, TVE_EXPAND);
    // The item must be collapsed again before the next pass, or the next Expand would find it
    // already open and measure nothing.
    state.PauseTiming();
    f.tree.Expand(f.parent, TVE_COLLAPSE);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_TreeExpand)->Unit(benchmark::kMillisecond);

void BM_TreeCollapse(benchmark::State& state) {
  TreeFixture f;
  for (auto _ : state) {
    state.PauseTiming();
    f.tree.Expand(f.parent, TVE_EXPAND);
    state.ResumeTiming();
    f.tree.Expand(f.parent, TVE_COLLAPSE);
  }
}
BENCHMARK(BM_TreeCollapse)->Unit(benchmark::kMillisecond);

// The Qt counterpart of TreeFixture, with the same three top-level items and 10,000 children. The
// model is declared before the view so that it outlives it.
struct QtFixture {
  QStandardItemModel model;
  QTreeView view;
  QModelIndex parent;
  QtFixture() {
    view.setModel(&model);
    view.resize(800, 600);
    model.appendRow(new QStandardItem("before"));
    auto* p = new QStandardItem("parent");
    for (const auto& t : Texts(kChildren)) p->appendRow(new QStandardItem(QString::fromStdString(t)));
    model.appendRow(p);
    model.appendRow(new QStandardItem("after"));
    // An item has a valid index only once it belongs to a model, so this has to follow
    // appendRow(p). The index stays usable because no rows are added or removed afterwards.
    parent = p->index();
    view.show();
  }
};

// Qt lays its rows out lazily; the layout is asked for, as the list's rows are.
void QtLayout(QtFixture& f) {
  // indexAt needs row positions, so it forces a pending layout to be carried out now; the index it
  // returns is of no interest.
  benchmark::DoNotOptimize(f.view.indexAt(QPoint(1, 1)));
  // Handles events queued by the step just made, so that their cost does not slip into the next
  // one.
  QCoreApplication::processEvents();
}

void BM_QtExpand(benchmark::State& state) {
  QtFixture f;
  for (auto _ : state) {
    f.view.expand(f.parent);
    QtLayout(f);
    state.PauseTiming();
    f.view.collapse(f.parent);
    // Laying out inside the pause keeps the collapse's deferred work out of the next timed expand.
    QtLayout(f);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_QtExpand)->Unit(benchmark::kMillisecond);

void BM_QtCollapse(benchmark::State& state) {
  QtFixture f;
  for (auto _ : state) {
    state.PauseTiming();
    f.view.expand(f.parent);
    QtLayout(f);
    state.ResumeTiming();
    f.view.collapse(f.parent);
    QtLayout(f);
  }
}
BENCHMARK(BM_QtCollapse)->Unit(benchmark::kMillisecond);

// Shuffled texts, the same for both sides.
std::vector<std::string> Shuffled(int n) {
  auto t = Texts(n);
  // The fixed seed gives both sort benchmarks the same starting order on every run.
  std::shuffle(t.begin(), t.end(), std::mt19937(7));
  return t;
}

void BM_TreeSortChildren(benchmark::State& state) {
  // Both sort benchmarks set the collation locale themselves, so neither depends on which ran
  // earlier. In "C" the comparison is by character code, which puts "item 10" before "item 2".
  AfxSetCollationLocale("C");
  CExTreeCtrl tree;
  tree.Create(WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS, CRect(0, 0, 800, 600), &Host(), 3, TVOXS_COLUMNHDR);
  for (const auto& t : Shuffled(kChildren)) tree.InsertItem(t.c_str());
  bool ascending = true;
  for (auto _ : state) {
    // Each run turns the order round: every sort moves every item.
    tree.SortChildren(nullptr, 0, ascending, nullptr, 0);
    ascending = !ascending;
  }
  tree.DestroyWindow();
}
BENCHMARK(BM_TreeSortChildren)->Unit(benchmark::kMillisecond);

void BM_StableSortCollated(benchmark::State& state) {
  AfxSetCollationLocale("C");
  std::vector<CString> texts;
  for (const auto& t : Shuffled(kChildren)) texts.emplace_back(t.c_str());
  bool ascending = true;
  for (auto _ : state) {
    // Multiplying by -1 turns a positive Collate result negative, so the larger string comes
    // first. Equal strings give 0 in both directions, which keeps the comparison strict, as
    // stable_sort requires.
    const int direction = ascending ? 1 : -1;
    std::stable_sort(texts.begin(), texts.end(),
                     [direction](const CString& a, const CString& b) { return a.Collate(b.GetString()) * direction < 0; });
    benchmark::DoNotOptimize(texts.data());
    ascending = !ascending;
  }
}
BENCHMARK(BM_StableSortCollated)->Unit(benchmark::kMillisecond);

constexpr int kParents = 10, kKids = 4, kColumns = 5;  // 50 rows

void BM_TreePaint(benchmark::State& state) {
  CImageList images;
  images.Create(16, 16, ILC_COLOR24 | ILC_MASK, 2, 1);
  images.Add(AfxLoadSysIcon(IDI_INFORMATION));
  images.Add(AfxLoadSysIcon(IDI_WARNING));
  CExTreeCtrl tree;
  // The height is 20 + 17 * 10 * 5 = 870 for the 50 rows. BM_QtTreeRender uses the same formula
  // and the same width of 600, so change both together.
  tree.Create(WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT,
              CRect(0, 0, 600, 20 + 17 * kParents * (kKids + 1)), &Host(), 4, TVOXS_COLUMNHDR);
  // Column 0 is already there and is just resized. Its 200 pixels and the four inserted columns of
  // 100 fill the width of 600.
  tree.SetColumnWidth(0, 200);
  for (int c = 1; c < kColumns; ++c) tree.InsertColumn(c, ("col " + std::to_string(c)).c_str(), LVCFMT_LEFT, 100);
  tree.SetImageList(&images, TVSIL_NORMAL);
  for (int p = 0; p < kParents; ++p) {
    HTREEITEM parent = tree.InsertItem(("parent " + std::to_string(p)).c_str());
    tree.SetItemImage(parent, 0, 1);
    for (int k = 0; k < kKids; ++k) {
      HTREEITEM kid = tree.InsertItem(("child " + std::to_string(k)).c_str(), parent);
      tree.SetItemImage(kid, 1, 1);
      for (int c = 1; c < kColumns; ++c) tree.SetItemText(kid, ("cell " + std::to_string(c)).c_str(), c);
    }
    // Without expanding, the 40 child rows would stay hidden and 10 rows would be painted instead
    // of 50.
    tree.Expand(parent, TVE_EXPAND);
  }
  for (auto _ : state) AfxQtRender(&tree);
  tree.SetImageList(nullptr, TVSIL_NORMAL);
  tree.DestroyWindow();
}
BENCHMARK(BM_TreePaint)->Unit(benchmark::kMillisecond);

void BM_QtTreeRender(benchmark::State& state) {
  QStandardItemModel model(0, kColumns);
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::blue);
  QIcon icon(pixmap);
  for (int p = 0; p < kParents; ++p) {
    auto* parent = new QStandardItem(icon, QString("parent %1").arg(p));
    for (int k = 0; k < kKids; ++k) {
      // The first entry is the child in column 0; the four cells added next fill columns 1 to 4 of
      // the same row.
      QList<QStandardItem*> row{new QStandardItem(icon, QString("child %1").arg(k))};
      for (int c = 1; c < kColumns; ++c) row.append(new QStandardItem(QString("cell %1").arg(c)));
      parent->appendRow(row);
    }
    model.appendRow(parent);
  }
  QTreeView view;
  view.setModel(&model);
  view.resize(600, 20 + 17 * kParents * (kKids + 1));
  // Expansion applies to rows that exist, so the model is filled and attached first.
  view.expandAll();
  view.show();
  // Showing the view queues events; handling them here keeps that one-time work out of the first
  // timed render.
  QCoreApplication::processEvents();
  for (auto _ : state) {
    // Allocating the image is part of each timed pass.
    QImage image(view.size(), QImage::Format_RGB32);
    view.render(&image);
    benchmark::DoNotOptimize(image.bits());
  }
}
BENCHMARK(BM_QtTreeRender)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Qt picks its platform plugin when the application object is created, so the variable must be
  // set before AfxQtStart. The final 1 replaces any value already in the environment.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (!AfxQtStart(argc, argv)) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  delete g_host;  // before the back end goes
  AfxQtStop();
  return 0;
}
