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

int64_t qepValueSlotSize(int64_t lType) {
  const auto t = static_cast<uint32_t>(lType);
  const uint32_t cls = t & 0xF0000000u;
  const int64_t len = t & 0x0FFFFFFFu;
  if (t == 0xFFFFFFFFu) return 8;
  if (t >= characterT) {
    int64_t n = len + 8;
    if (cls != binaryT && cls != varbinaryT) n += 1;  // the terminating zero
    if (t > 0x5FFFFFFFu) n += 4;                      // the length word
    if (t == binaryT) n += 16;                        // a large object's descriptor
    return n;
  }
  if (cls == decimalT || cls == intervalT) return 36;
  if (t == timeT) return 11;
  if (t == dateT) return 14;
  if (t == timestampT) return 20;
  if (cls != 0) return len + 8;
  return ((t >> 16) & 0xFF) + 8;
}
