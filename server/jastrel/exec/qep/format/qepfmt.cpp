#include "server/jastrel/exec/qep/format/qepfmt.h"

#include <algorithm>

#include "server/jastrel/util/wdbtype.h"

const qepOpcodeEntry qepOpcodeTable[QEP_NUM_OPCODES] = {
    {QEP_OP_N2QL, "N2QL"},
    {QEP_OP_RESTR, "restriction"},
    {QEP_OP_LOGOP, "logical operator"},
    {QEP_OP_JOIN, "join"},
    {QEP_OP_TRAV, "traverse"},
    {QEP_OP_SUB, "subquery"},
    {QEP_OP_COLCMP, "column comparison"},
    {QEP_OP_AGGR, "aggregate"},
    {QEP_OP_GRP, "group"},
    {QEP_OP_MAP, "column map"},
    {QEP_OP_CDSTAR, "count of rows"},
    {QEP_OP_SELDST, "select distinct"},
    {QEP_OP_QRY, "query"},
    {QEP_OP_ORDER, "order"},
    {QEP_OP_UNION, "union"},
    {QEP_OP_SEMI, "semijoin"},
    {QEP_OP_LINK, "link"},
    {QEP_OP_EXPR, "arithmetic expression"},
    {QEP_OP_CASE, "case"},
    {QEP_OP_WIND, "window"},
    {QEP_OP_SAMPLE, "sample"},
    {QEP_OP_REMOTE, "remote table"},
    {QEP_OP_MULTI, "multi-operation"},
    {QEP_OP_JNDX, "materialized join"},
    {QEP_OP_INSERT, "insert"},
    {QEP_OP_DEL, "delete"},
    {QEP_OP_UPD, "update"},
};

namespace {

bool opcodeBefore(const qepOpcodeEntry& e, int64_t sOpcode) { return e.sOpcode < sOpcode; }

}  // namespace

int64_t qepOpcodeIndex(int64_t sOpcode) {
  const qepOpcodeEntry* end = qepOpcodeTable + QEP_NUM_OPCODES;
  const qepOpcodeEntry* at = std::lower_bound(qepOpcodeTable, end, sOpcode, opcodeBefore);
  return at != end && at->sOpcode == sOpcode ? at - qepOpcodeTable : -1;
}

const char* qepOpcodeName(int64_t sOpcode) {
  int64_t i = qepOpcodeIndex(sOpcode);
  return i < 0 ? nullptr : qepOpcodeTable[i].pcName;
}

