// The tree with columns against Qt's tree view, on Qt's offscreen platform:
// 100,000 top-level items inserted last, against QStandardItemModel::appendRow
// of the same texts with a QTreeView attached; one item with 10,000 children
// expanded and collapsed again, against QTreeView::expand and collapse of
// the same model item.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>

#include <QApplication>
#include <QStandardItemModel>
#include <QTreeView>
#include <string>
#include <vector>

#include "mfc/standard/standard.h"
#include "platform/win/qtwin.h"

namespace {

constexpr int kTop = 100000, kChildren = 10000;

std::vector<std::string> Texts(int n) {
  std::vector<std::string> t;
  for (int i = 0; i < n; ++i) t.push_back("item " + std::to_string(i));
  return t;
}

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
    view.setModel(&model);
    view.resize(800, 600);
    for (const auto& t : texts) model.appendRow(new QStandardItem(QString::fromStdString(t)));
    benchmark::DoNotOptimize(model.rowCount());
  }
}
BENCHMARK(BM_QtAppendRow)->Unit(benchmark::kMillisecond);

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
    parent = p->index();
    view.show();
  }
};

// Qt lays its rows out lazily; the layout is asked for, as the list's rows are.
void QtLayout(QtFixture& f) {
  benchmark::DoNotOptimize(f.view.indexAt(QPoint(1, 1)));
  QCoreApplication::processEvents();
}

void BM_QtExpand(benchmark::State& state) {
  QtFixture f;
  for (auto _ : state) {
    f.view.expand(f.parent);
    QtLayout(f);
    state.PauseTiming();
    f.view.collapse(f.parent);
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

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (!AfxQtStart(argc, argv)) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  delete g_host;  // before the back end goes
  AfxQtStop();
  return 0;
}
