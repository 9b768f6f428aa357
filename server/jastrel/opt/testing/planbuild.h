// Plans built by hand for the emitters' tests, before the optimizer can make
// them. PlanBuild prepares the plan-building state of a compacted statement
// exactly as the driver does (counts, symbol tables, memory object, the
// three segments, bCollectMultiOps and bUseMatJoins 1, then InitQEP's table
// array, over a query's UNION too, and predicate manager), then what emission's entry and translation
// would set before the first node (thread word 0, the host variables'
// slots, each instance's selection words, each column's attribute word, the
// block's per-column counters), so that a test can call one emitter at a
// time over optimizer nodes it makes with the node helpers. Tests only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "server/jastrel/exec/qep.h"
#include "server/jastrel/opt/optrec.h"
#include "server/jastrel/cost/pm/predmgr.h"
#include "server/jastrel/util/envblock.h"

// Analysis without rewriting (as these tests run it; a prepare rewrites,
// which flattens) keeps a left-nested AND as one conjunct: the compacted
// block's WHERE clause made one AND of all its leaves (in mob), so that each
// leaf is a predicate of its own.
void planFlattenWhere(envblock* env, MOB mob, char* pcQuery);

class PlanBuild {
 public:
  // pcRoot: a compacted query block (or data-change root) analysed over
  // the dictionary the test set up. Raises what InitQEP raises.
  PlanBuild(envblock* env, char* pcRoot);
  ~PlanBuild();
  PlanBuild(const PlanBuild&) = delete;
  PlanBuild& operator=(const PlanBuild&) = delete;

  optPlanInfo_t& st() { return st_; }
  char* root() const { return root_; }
  envblock* env() const { return env_; }

  // What translation gives before the first node: thread word 0, one value
  // slot per host variable (its offset into the variable table), per
  // instance lSelOff = lCurSel, per column lBaseAttOff = lAttOff and no per-group value; the
  // current block is pcQuery (its expression columns zeroed, nProj of them).
  void prepare(char* pcQuery, int64_t nProj);

  // Analysis without rewriting keeps a left-nested AND as one conjunct: the
  // predicate manager's table replaced by one predicate per leaf comparison of the
  // restrictions of instance t, in tree order; their ids.
  std::vector<PREDID> leafPredicates(TIN t);
  // The same for the HAVING predicates: their leaf conditions, as the
  // optimizer hands a conjunctive HAVING over.
  std::vector<PREDID> havingPredicates();

  // Optimizer nodes in the statement's memory object.
  QEP_t* node(optNodeType kind, void* data, std::vector<QEP_t*> children);
  QEP_t* scan(TIN t);
  // A filter of the given predicates; over a scan it restricts the scan's instance.
  QEP_t* filter(QEP_t* input, std::vector<PREDID> preds);
  // A join that runs before grouping (node and merge record agree).
  QEP_t* join(QEP_t* outer, QEP_t* inner, int64_t lFlags, float fRows);
  // Candidate join trees, kept as long as the builder.
  JoinPlan* leaf(TIN t);
  JoinPlan* tree(JoinPlan* l, JoinPlan* r);

  // The data-change records as the optimizer fills them from the root
  // (statement memory object), every dictionary set looked up, so pinned,
  // in the dictionary the test set up; the update's trigger subset empty.
  InsertInfo_t* insertInfo();
  DeleteInfo_t* deleteInfo();
  UpdateInfo_t* updateInfo();

  // The bytes of a segment's members in order (data of code and data
  // members; a thread segment gives its members' kinds and sizes instead).
  std::vector<int64_t> words(const optQepSeg_t& seg) const;
  // The data of the member at offset off of seg, lDataLength bytes.
  std::vector<int64_t> member(const optQepSeg_t& seg, int64_t off) const;
  // The kind and size of the thread member at off, or {-1, -1}.
  std::pair<int64_t, int64_t> threadMember(int64_t off) const;
  // The code node at off mapped back by the executors' mapper, over the code
  // and data segments laid out as the stored blob lays them out (behind a
  // header of the plan's size); valid until the next call.
  qepNode* mapBack(int64_t off);

 private:
  void cacheDeclaredKeys();
  std::vector<PREDID> leaves(std::vector<char*> work, bool having);
  envblock* env_;
  char* root_;
  optPlanInfo_t st_{};
  std::vector<semPredicate> leaves_;
  std::vector<std::unique_ptr<JoinPlan>> trees_;
  std::string blob_;
  MOB mapMob_ = nullptr;
};
