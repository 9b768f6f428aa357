// The cost model's fixture: the real dictionary (catalog double, fake engine)
// with this library's statistics and table sizes installed, the engine's
// counts of a table's columns, hand-built expression nodes of the compacted
// tree, plan nodes and a predicate manager holding hand-made predicates.
#pragma once

#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "server/jastrel/cost/cost.h"
#include "server/jastrel/dd/ddservices.h"
#include "server/jastrel/dd/tests/dd_fixture.h"
#include "server/jastrel/opt/testing/costneighbours.h"
#include "server/jastrel/util/corvane/testing/fake_engine.h"
#include "server/jastrel/cost/pm/predmgr.h"

namespace cost_test {

using namespace dd_test;

constexpr int64_t kTable = 200;
constexpr EID kMask = 77;  // the table's mask column

// Nodes of a compacted tree in one block of words: links are relative byte
// offsets from the holding node, as in the optimizer's form.
class Tree {
 public:
  explicit Tree(size_t nWords = 4096) { w_.reserve(nWords); }
  char* node(std::initializer_list<XLONG> words) { return node(std::vector<XLONG>(words)); }
  char* node(const std::vector<XLONG>& words) {
    const size_t at = w_.size();
    w_.insert(w_.end(), words.begin(), words.end());
    EXPECT_LE(w_.size(), w_.capacity());  // never moves: addresses stay valid
    return reinterpret_cast<char*>(&w_[at]);
  }
  static void link(char* from, XLONG word, const char* to) {
    reinterpret_cast<XLONG*>(from)[word] = to ? to - from : 0;
  }
  // Shapes.
  char* col(CSN csn) { return wrap(node({2107, csn, 2})); }
  char* con() { return wrap(node({1043, 0, 0})); }
  char* wrap(char* e) {
    char* p = node({2105, 2, 0, 0, 0, 0});
    link(p, semPSM_EXPR_rpExpr, e);
    return p;
  }
  char* cmp(XLONG op, char* left, char* right, XLONG fifth = 0) {
    char* p = node({1034, 0, 0, op, fifth, 0});
    link(p, semPREDEXPR_rpLeftExpr, left);
    link(p, semPREDEXPR_rpRightExpr, right);
    return p;
  }
  char* inList(char* left, int n, XLONG op, XLONG quant) {
    char* p = node({1067, 0, 0, op, quant, 0});
    link(p, semPREDEXPR_rpLeftExpr, left);
    char* prev = nullptr;
    for (int i = 0; i < n; i++) {
      char* item = node({2125, 0, 0, 0, 0, 0, 0, 0, 0});
      if (prev) link(prev, semPROJNODE_next, item);
      else link(p, semPREDINLIST_rpConstList, item);
      prev = item;
    }
    return p;
  }
  char* andN(std::vector<char*> ops) {
    std::vector<XLONG> w{1193, static_cast<XLONG>(ops.size())};
    w.resize(2 + ops.size());
    char* p = node(w);
    for (size_t i = 0; i < ops.size(); i++) link(p, semPANDN_rpFirst + static_cast<XLONG>(i), ops[i]);
    return p;
  }
  char* orOf(char* a, char* b) {
    char* p = node({1029, 0, 0});
    link(p, 1, a);
    link(p, 2, b);
    return p;
  }
  char* notOf(char* a) {
    char* p = node({1125, 0});
    link(p, semPNOT_rpExpr, a);
    return p;
  }
  // A range on a column: lo and hi the same node for one value, null for none.
  char* range(CSN csn, XLONG flags, bool oneValue) {
    char* p = node({2146, csn, 2, 0, 0, flags, 1});
    char* lo = con();
    link(p, semPREDRANGE_rpLoValue, lo);
    link(p, semPREDRANGE_rpHiValue, oneValue ? lo : con());
    return p;
  }
  char* exists(QSN qsn) { return node({2201, qsn}); }

 private:
  std::vector<XLONG> w_;
};

class CostFixture : public Dd {
 protected:
  void SetUp() override {
    Dd::SetUp();
    services_ = ddUp();
    costFillDdServices(&services_);
    ddSetServices(&services_);
    costNeighboursReset();
    catalog();
  }
  // A table of nCols integer columns (1..nCols) and its rows in the engine.
  void table(int64_t id, int64_t nCols, uint64_t rows, const char* type = "T", EID mask = kMask) {
    addTable(id == kTable ? "T1" : ("T" + std::to_string(id)).c_str(), id, 10, type);
    for (int64_t c = 1; c <= nCols; c++) addColumn(id, c, ("C" + std::to_string(c)).c_str());
    fakeSetRelInfo(static_cast<EID>(id), 276, static_cast<int64_t>(mask));
    fakeSetInfo(mask, 39, static_cast<int64_t>(rows));
  }
  // The engine's counts of column colNo of kTable (attribute 1000 + colNo,
  // engine column 500 + colNo).
  static CID engineCol(int64_t colNo) { return static_cast<CID>(500 + colNo); }
  void counts(int64_t colNo, int64_t nulls, int64_t values, int64_t distinct) {
    fakeSetRelInfo(static_cast<EID>(1000 + colNo), 306, static_cast<int64_t>(engineCol(colNo)));
    fakeSetInfo(engineCol(colNo), 38, nulls);
    fakeSetInfo(engineCol(colNo), 39, values);
    fakeSetInfo(engineCol(colNo), 37, distinct);
  }
  // A column symbol of kTable.
  static semCST_t symbol(int64_t colNo, TIN tin = 0, int64_t tableId = kTable) {
    semCST_t c{};
    c.sColId = colNo;
    c.TableId = tableId;
    c.LocId = 0;
    c.shInstanceNum = tin;
    c.lAid = 1000 + colNo;
    c.UniqueCol = -1;
    return c;
  }
  // A predicate manager over the symbols, holding the given predicates.
  PREDMGR* manager(std::vector<semCST_t> cst, std::vector<semPredicate> preds) {
    cst_ = std::move(cst);
    preds_ = std::move(preds);
    pm_ = PREDMGR{};
    pm_.aColSymTab = cst_.data();
    pm_.aPredInfoTable = preds_.data();
    pm_.NumPreds = static_cast<PREDID>(preds_.size());
    pm_.maxCSN = static_cast<CSN>(cst_.size());
    return &pm_;
  }
  static semPredicate pred(char* expr, ePredClass cls = RESTRICTION) {
    semPredicate p{};
    p.pcExpr = expr;
    p.eClass = cls;
    p.hiCol = p.loCol = -1;
    p.hiTin = p.loTin = -1;
    return p;
  }
  // A predicate whose selectivity and evaluation time are known already.
  static semPredicate known(double sel, double time = 0.0) {
    semPredicate p = pred(nullptr);
    p.dSel = sel;
    p.cFlags = pmAPPLIED;
    p.predCost.dExpectedTime = time;
    return p;
  }
  // A plan node with room for n children.
  QEP_t* qep(optNodeType kind, void* data, std::vector<QEP_t*> kids = {}) {
    const size_t bytes = sizeof(QEP_t) + (kids.size() > 1 ? (kids.size() - 1) * sizeof(QEP_t*) : 0);
    nodes_.emplace_back(new char[bytes]());
    auto* n = reinterpret_cast<QEP_t*>(nodes_.back().get());
    n->eOpType = kind;
    n->Data = data;
    n->nChilds = static_cast<int64_t>(kids.size());
    QEP_t** slots = n->apstChildNodes;
    for (size_t i = 0; i < kids.size(); i++) slots[i] = kids[i];
    return n;
  }
  // A node whose profile is given (already costed).
  QEP_t* costed(optNodeType kind, void* data, float rows, double time = 0.0, int64_t tabs = 1) {
    QEP_t* n = qep(kind, data);
    n->stCost = COST_t{time, rows, 0, tabs};
    n->bCosted = 1;
    return n;
  }
  template <class T>
  T* rec(T value = T{}) {
    recs_.emplace_back(std::make_unique<Holder<T>>(value));
    return &static_cast<Holder<T>*>(recs_.back().get())->v;
  }
  // A data exception's message, or "".
  std::string dataError(const std::function<void()>& f) {
    std::string msg;
    excStatus_t st;
    excTry(
        &stack_, st, [&] { f(); },
        [&](excStatus_t& s) {
          if (s.peType->eType == excDATA) msg = s.peType->acMessage;
          s.peType = nullptr;
        },
        excNoFinally);
    return msg;
  }

  ddServices services_{};
  Tree tree_;
  std::vector<semCST_t> cst_;
  std::vector<semPredicate> preds_;
  PREDMGR pm_{};

 private:
  struct AnyHolder {
    virtual ~AnyHolder() = default;
  };
  template <class T>
  struct Holder : AnyHolder {
    explicit Holder(T x) : v(x) {}
    T v;
  };
  std::vector<std::unique_ptr<char[]>> nodes_;
  std::vector<std::unique_ptr<AnyHolder>> recs_;
};

}  // namespace cost_test
