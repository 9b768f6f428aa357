// A join node laid out by the plan kit for the join tests: every key's
// attribute and selector slots, the meta, foreign-key and table slots are
// words of their own; the tables' list lives in the builder until the plan
// is mapped.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "server/jastrel/exec/qep/testing/qepkit.h"
#include "server/jastrel/exec/qep/qepto.h"

namespace qep_test {

class JoinBuilder {
 public:
  // One equality key per pair of attributes (slots primed with them and
  // with the selectors), tables tables of which the first outer are the
  // outer side's; an inner join.
  qepNode* join(QepKit& kit, const std::vector<uint64_t>& outerAtts, const std::vector<uint64_t>& innerAtts, int64_t tables,
                int64_t outer, uint64_t outerSel = 0, uint64_t innerSel = 0) {
    const auto keys = static_cast<int64_t>(outerAtts.size());
    qepNode* n = kit.node(QEP_OP_JOIN, static_cast<int64_t>(sizeof(qepNjso) + keys * sizeof(qepNjKeyso)));
    qepNjso* r = n->op.pstNjso;
    r->lThread = kit.buffer(qepStateObjSize(QEP_OP_JOIN, keys, tables));
    r->sNKeys = keys;
    r->sNtravs = tables;
    r->sNOutr = outer;
    r->lMetaOutrOff = kit.word();
    r->lMetaInnrOff = kit.word();
    r->lFkJoinOff = kit.word();
    r->JoinType = r->CompoundType = QEP_JOIN_INNER;
    for (int64_t k = 0; k < keys; k++)
      r->astKeys()[k] = {nullptr,
                         nullptr,
                         kit.word(outerAtts[static_cast<size_t>(k)]),
                         kit.word(innerAtts[static_cast<size_t>(k)]),
                         kit.word(outerSel),
                         kit.word(innerSel),
                         QEP_NR_EQ};
    std::vector<qepNjTabso>& tabs = tables_.emplace_back();
    for (int64_t i = 0; i < tables; i++) tabs.push_back({kit.word(), kit.word()});
    r->astTables = tabs.data();
    return n;
  }

  static uint64_t word(const char* thr, int64_t off) {
    uint64_t v;
    memcpy(&v, thr + off, 8);
    return v;
  }
  static void put(char* thr, int64_t off, uint64_t v) { memcpy(thr + off, &v, 8); }

 private:
  std::deque<std::vector<qepNjTabso>> tables_;
};

}  // namespace qep_test
