/*
 * Builds the opcode table from the node list and looks opcodes up in it by binary search, so
 * qepnodes.def must list its kinds in ascending order of opcode.
 */
#include "server/jastrel/exec/qep/format/qepfmt.h"

#include <algorithm>

#include "server/jastrel/util/wdbtype.h"

const qepOpcodeEntry qepOpcodeTable[QEP_NUM_OPCODES] = {
#define QEP_NODE(kind, opcode, name, ...) {QEP_OP_##kind, name},
#include "server/jastrel/exec/qep/qepnodes.def"
};

namespace {

bool opcodeBefore(const qepOpcodeEntry& e, int64_t sOpcode) { return e.sOpcode < sOpcode; }

}  // namespace

int64_t qepOpcodeIndex(int64_t sOpcode) {
  const qepOpcodeEntry* end = qepOpcodeTable + QEP_NUM_OPCODES;
  const qepOpcodeEntry* at = std::lower_bound(qepOpcodeTable, end, sOpcode, opcodeBefore);
  // A missing opcode stops at the next higher entry or at end, so both are checked.
  return at != end && at->sOpcode == sOpcode ? at - qepOpcodeTable : -1;
}

const char* qepOpcodeName(int64_t sOpcode) {
  int64_t i = qepOpcodeIndex(sOpcode);
  return i < 0 ? nullptr : qepOpcodeTable[i].pcName;
}

