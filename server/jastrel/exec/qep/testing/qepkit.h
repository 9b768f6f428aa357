// The executor's plan kit, for tests: a hand-built plan's thread segment and
// data segment laid out as the plan generator lays them out, the nodes
// written through the test blob's stream writer, and the plan mapped and
// run through the query-descriptor doubles, over the bridge's fake engine
// (FakeRun) or over the real engine (RealDb, qepkitreal.h). Tests only.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "server/jastrel/exec/qep/format/testing/qeptestblob.h"
#include "server/jastrel/exec/qep/qepexec.h"
#include "server/jastrel/exec/qep/qepto.h"

// The value written behind every buffer of the thread segment; checked
// after close.
constexpr uint64_t kQepKitCanary = 0xC0FFEE00DEADBEEFull;

class QepKit {
 public:
  QepKit();

  // ---- Thread segment (word 0 is the handle) ----
  // A host variable's value slot of the type; its value is written at run.
  int64_t hostVar(int64_t type, const std::string& slot);
  // An 8-byte word (a table's selection, a column's attribute), holding
  // initial when the plan is primed.
  int64_t word(uint64_t initial = 0);
  // A buffer of bytes (a result slot, a conversion buffer).
  int64_t buffer(int64_t bytes);
  // A state object of the kind and counts (qepStateObjSize).
  int64_t state(int64_t kind, int64_t n);
  int64_t thrSize() const { return thr_; }

  // ---- Data segment ----
  // A constant's value slot of the type (indicator and value), by the
  // value-slot rule; returns its data-segment offset.
  int64_t constant(int64_t type, const std::string& slot);
  // A contiguous stored expression tree.
  int64_t data(const void* bytes, int64_t size);

  // ---- Nodes ----
  // A node of opcode whose record takes recordBytes (trailing arrays
  // included), zeroed, with a statistics record of its own.
  qepNode* node(int64_t opcode, int64_t recordBytes);
  template <class R>
  static R* rec(qepNode* n) {
    return reinterpret_cast<R*>(n->op.pstN2qlso);
  }
  // The result-row node over sub with n columns and its state object.
  qepNode* n2ql(int64_t n, qepNode* sub);
  // The projection node with n columns and its state object.
  qepNode* nqry(int64_t n);
  // The CASE node with n branches (the last the ELSE) over the result
  // domain, its state object, result attribute and expression selection
  // words.
  qepNode* ncase(int64_t n, uint64_t resultDom);
  // The aggregate node of code over the source attribute word srcOff, with
  // its state object and result word; the other words as given (0: none).
  qepNode* aggr(int64_t code, uint64_t resultDom, int64_t srcOff, int64_t groupOff, int64_t selOff, int64_t ridOff,
                int64_t multiOff = 0, qepNode* sub = nullptr);
  // The count-star node with its state object and result word.
  qepNode* cdstar(uint64_t resultDom, int64_t groupOff, int64_t selOff, int64_t ridOff, int64_t multiOff = 0);
  // The multi-operation node of kind op over subs, its record at recOff,
  // then the duplicate-expression nodes dups (entries may be null).
  qepNode* multi(int64_t op, int64_t recOff, const std::vector<qepNode*>& subs, const std::vector<qepNode*>& dups = {});

  // The blob of the plan under root.
  char* blob(qepNode* root);
  // Host variables' values and canaries into a mapped plan's thread memory.
  void prime(char* pcThrmem) const;
  // Offsets whose canary is not intact.
  std::vector<int64_t> brokenCanaries(const char* pcThrmem) const;

 private:
  int64_t reserve(int64_t bytes);
  QepTestArena arena_;
  int64_t thr_ = QEP_THRMEM_FIRST_SLOT;
  std::vector<int64_t> canaries_;
  std::vector<std::pair<int64_t, std::string>> hostVars_;
  std::vector<std::string> data_;
  int64_t dataEnd_ = 0;
  std::unique_ptr<QepTestBlob> blob_;
};

// A mapped plan on a descriptor of the doubles; runs actions through
// QepAction.
class QepRun {
 public:
  // Maps the kit's plan under root; raises like qepMapQep.
  QepRun(envblock* env, QepKit& kit, qepNode* root);
  ~QepRun();
  qepSo* so() const;
  void open();
  // One fetch: true when a row was delivered (state 2).
  bool fetch(int64_t orientation = QEP_FETCH_NEXT, int64_t row = 0);
  void close();
  char* thr() const { return so()->pcThrmem; }
  // The result slot at offset: its indicator and the value bytes after it.
  int64_t indicator(int64_t off) const;
  template <class T>
  T value(int64_t off) const {
    T v;
    memcpy(&v, thr() + off + 8, sizeof v);
    return v;
  }
  std::vector<int64_t> brokenCanaries() const { return kit_.brokenCanaries(thr()); }

 private:
  envblock* env_;
  QepKit& kit_;
  int64_t qd_ = -1;
};
