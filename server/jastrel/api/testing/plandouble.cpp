/*
 * Keeps one static state that the test's calls, the mapping and the scripted executor share. A
 * script waits in it until optBuildAndMapQep copies it beside the descriptor it fills and binds
 * the root's opcode to scripted. When the plan runs, scripted looks its copy up by the
 * descriptor's address, so a script set in between does not touch plans already mapped. A reset
 * drops these copies, after which earlier descriptors can no longer run here.
 */
#include "server/jastrel/api/testing/plandouble.h"

#include <cstring>
#include <map>
#include <mutex>

#include "engine/math/cnum.h"
#include "server/jastrel/api/api.h"
#include "server/jastrel/exec/expr/expeval.h"
#include "server/jastrel/exec/qep/qepexec.h"
#include "server/jastrel/exec/qep/qepto.h"
#include "server/jastrel/exec/qeprec.h"
#include "server/jastrel/opt/opt.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/mob.h"
#include "server/lib/wdbu/xdecimal.h"

namespace {

struct Mapped {
  ApiPlanScript script;
  int64_t qd = -1;
  // Index from 0 of the row the next fetch delivers.
  size_t row = 0;
};

struct Double {
  std::mutex mutex;
  ApiPlanScript next;
  std::map<const qepSo*, Mapped> plans;
  std::vector<std::string> steps;
  std::vector<std::string> inputs;
  int64_t maps = 0;
  int64_t lastSysman = -1;
  int64_t stored = 0;
};
Double& dbl() {
  static Double d;
  return d;
}

// Rounds up to a multiple of 8: 9 gives 16, while 8 stays 8.
int64_t round8(int64_t n) { return (n + 7) & ~int64_t{7}; }

[[noreturn]] void raise(envblock* env, int64_t code) {
  excJump(env->exceptions, excError(env, code, "scripted plan failure"));
  excTerminate(nullptr, nullptr);
}

// lThread is a byte offset into the thread memory, laid out in optBuildAndMapQep; only a root with
// a pstN2qlso node has this state.
qepN2QLto* resultState(qepSo* so) {
  return reinterpret_cast<qepN2QLto*>(so->pcThrmem + so->pstRoot->op.pstN2qlso->lThread);
}

void step(const char* what, int64_t qd) { dbl().steps.push_back(std::string(what) + " " + std::to_string(qd)); }

void scripted(envblock* env, qepSo* so) {
  Mapped* m = nullptr;
  {
    std::lock_guard<std::mutex> g(dbl().mutex);
    auto it = dbl().plans.find(so);
    // The pointer outlives the lock because a std::map does not move its entries when others are
    // added; only a reset invalidates it.
    if (it != dbl().plans.end()) m = &it->second;
  }
  XASSERT(m && "a plan the double did not map");
  const ApiPlanScript& s = m->script;
  const qepHdr* h = so->pstHdr;
  switch (so->sOp) {
    case QEPSTART:
      step("open", m->qd);
      dbl().inputs.clear();
      // Each slot is copied with an explicit length, so zero bytes in the flag or value do not cut
      // it short.
      for (int64_t i = 0; i < h->sNins; i++)
        dbl().inputs.emplace_back(so->pcThrmem + h->plstIns[i].lOffset,
                                  static_cast<size_t>(apiPlanSlotBytes(static_cast<WdbDataType>(h->plstIns[i].lDatatype))));
      if (s.opensStatement) env->bInStmtBlock = 1;
      // A failed open has already recorded its step and inputs and set bInStmtBlock, but leaves
      // the row position and sState as they were.
      if (s.failOpen) raise(env, s.failOpen);
      m->row = 0;
      so->sState = QEP_STATE_OPENED;
      if (so->pstRoot->op.pstN2qlso) {
        qepN2QLto* rs = resultState(so);
        // lRecNum runs one ahead of the delivered rows: 1 after the open, 2 once the first row is
        // out.
        rs->lRecNum = 1;
        rs->lNumRecs = s.rows.size();
      }
      return;
    case QEPFETCH:
      step("fetch", m->qd);
      if (s.failRun) raise(env, s.failRun);
      // A data change has no rows to deliver: the fetch reports its count in env->rows and leaves
      // sState alone.
      if (s.root != QEP_OP_N2QL) {
        env->rows = static_cast<uint64_t>(s.changed);
        return;
      }
      if (so->sOrientation == QEP_FETCH_FIRST) m->row = 0;
      // lRecOff counts from 1, so 3 selects index 2. Zero or a negative offset moves past the last
      // row, and the test below then answers with no row.
      if (so->sOrientation == QEP_FETCH_DIRECT) m->row = so->lRecOff > 0 ? static_cast<size_t>(so->lRecOff - 1) : s.rows.size();
      if (m->row >= s.rows.size()) {
        so->sState = QEP_STATE_NOROW;
        return;
      }
      // A scripted row may be shorter than the output list; the outputs beyond its cells keep what
      // their slots held.
      for (int64_t i = 0; i < h->sNouts && i < static_cast<int64_t>(s.rows[m->row].size()); i++) {
        char* slot = so->pcThrmem + h->plstOuts[i].lOffset;
        // The first WDB_SLOT_VALUE bytes of a slot are the null flag, all zero for a value and all
        // 0xFF for NULL. The value bytes behind it are written in both cases.
        memset(slot, 0, WDB_SLOT_VALUE);
        for (const auto& [r, c] : s.nulls)
          if (r == m->row && c == static_cast<size_t>(i)) memset(slot, 0xFF, WDB_SLOT_VALUE);
        // The value is copied by its own byte count, so a scripted cell must fit the value part of
        // its slot.
        const std::string& v = s.rows[m->row][i];
        const auto type = static_cast<WdbDataType>(h->plstOuts[i].lDatatype);
        char text[XDEC_MAXPREC + 16];
        // A script's decimal is packed, as the client reads it; the plan
        // holds the engine's decimal.
        if (TypeType(type) == decimalT && WdbTypePrecision(type) != 0 &&
            xdectos(reinterpret_cast<const uint8_t*>(v.data()), type & 0xFFFF, text) >= 0)
          asc2ctml(reinterpret_cast<CNUM*>(slot + WDB_SLOT_VALUE), text);
        else
          memcpy(slot + WDB_SLOT_VALUE, v.data(), v.size());
      }
      m->row++;
      if (so->pstRoot->op.pstN2qlso) resultState(so)->lRecNum = m->row + 1;
      so->sState = QEP_STATE_ROW;
      return;
    case QEPCLOSE:
      step("close", m->qd);
      // Set before the possible raise, so a close that fails still leaves the plan closed.
      so->sState = QEP_STATE_CLOSED;
      if (s.failClose) raise(env, s.failClose);
      return;
    default:
      return;
  }
}

int64_t columnCount(const ApiPlanScript& s) {
  return static_cast<int64_t>(s.columns.empty() ? s.outs.size() : s.columns.size());
}

// One allocation holds the n entries and, behind them, their names with terminators. For names "A"
// and "BC" and a third column without a name, the text takes 2 + 3 + 1 = 6 bytes.
namelist* columns(envblock* env, const ApiPlanScript& s) {
  const int64_t n = columnCount(s);
  int64_t bytes = n * static_cast<int64_t>(sizeof(namelist));
  for (int64_t i = 0; i < n; i++) bytes += static_cast<int64_t>(i < static_cast<int64_t>(s.names.size()) ? s.names[i].size() + 1 : 1);
  auto* list = static_cast<namelist*>(hpAlloc(env, x_SessHeap, bytes));
  char* text = reinterpret_cast<char*>(list + n);
  for (int64_t i = 0; i < n; i++) {
    const std::string name = i < static_cast<int64_t>(s.names.size()) ? s.names[i] : "";
    memcpy(text, name.c_str(), name.size() + 1);
    namelist& c = list[i];
    c = namelist{};
    c.name = text;
    text += name.size() + 1;
    // The descriptions hold positions from 0, as the optimizer's.
    c.fldnum = (s.columns.empty() ? i + 1 : s.columns[static_cast<size_t>(i)]) - 1;
    // The type is that of the output the column refers to: with columns {2, 1} the first entry has
    // fldnum 1 and the type of outs[1]. Column numbers must therefore lie between 1 and the number
    // of outputs.
    c.type = utlEngToUserType(env, s.outs[static_cast<size_t>(c.fldnum)], &c.length);
    c.colno = i + 1;
    c.tid = s.tables.empty() ? 0 : s.tables[0].first;
  }
  return list;
}

}  // namespace

// The executor's value-slot rule, each slot on a word boundary.
int64_t apiPlanSlotBytes(WdbDataType type) { return round8(expSlotSize(type)); }

// Builds the descriptor around one running offset: inputs, outputs, the root's statistics and, for
// a result root, its run state take consecutive places in thread memory. The memory can be
// allocated only when the last piece is placed.
int64_t optBuildAndMapQep(envblock* env, char* /*pcRoot*/) {
  ApiPlanScript s;
  {
    std::lock_guard<std::mutex> g(dbl().mutex);
    s = dbl().next;
    dbl().maps++;
    dbl().lastSysman = env->sysman;
  }
  int64_t qd = -1;
  apiGetAvailSlot(env, &qd);
  qepSo* so = x_qeps[qd];
  // The header, slot lists and nodes come from this mob, which the header records; the column and
  // table lists come from x_SessHeap instead.
  MOB mob = mobInstantiate(env, 1024, 1024, x_SessHeap);
  auto* h = static_cast<qepHdr*>(mobAlloc(env, mob, sizeof(qepHdr)));
  *h = qepHdr{};
  h->lQepId = QEP_TRANSIENT_ID;
  h->lVersion = QEP_VERSION;
  h->Mob = mob;
  int64_t off = QEP_THRMEM_FIRST_SLOT;
  // Gives each type the next free offset: from 64, slots of 16 and 24 bytes land at 64 and 80, and
  // off becomes 104. An empty list yields a null pointer and leaves off unchanged.
  auto lay = [&](const std::vector<WdbDataType>& types, int64_t* count) -> qepInt* {
    *count = static_cast<int64_t>(types.size());
    if (types.empty()) return nullptr;
    auto* list = static_cast<qepInt*>(mobAlloc(env, mob, *count * static_cast<int64_t>(sizeof(qepInt))));
    for (int64_t i = 0; i < *count; i++) {
      list[i] = qepInt{types[i], apiPlanSlotBytes(types[i]), off};
      off += list[i].lSize;
    }
    return list;
  };
  h->plstIns = lay(s.ins, &h->sNins);
  h->plstOuts = lay(s.outs, &h->sNouts);
  auto* root = static_cast<qepNode*>(mobAlloc(env, mob, sizeof(qepNode)));
  *root = qepNode{};
  root->sOpcode = s.root;
  root->lStatsOffset = off;
  off += QEP_STATS_SIZE;
  if (s.root == QEP_OP_N2QL) {
    auto* n2ql = static_cast<qepN2QLso*>(mobAlloc(env, mob, sizeof(qepN2QLso)));
    memset(static_cast<void*>(n2ql), 0, sizeof *n2ql);
    n2ql->sNCols = h->sNouts;
    n2ql->lThread = off;
    off += round8(qepN2QLtoSize(h->sNouts));
    root->op.pstN2qlso = n2ql;
  }
  if (s.root == QEP_OP_INSERT) {
    auto* ins = static_cast<qepNinsertso*>(mobAlloc(env, mob, sizeof(qepNinsertso)));
    memset(static_cast<void*>(ins), 0, sizeof *ins);
    if (s.fromQuery) ins->pstSub = root;  // any node: only its presence is read
    root->op.pstNinsso = ins;
  }
  // The offset now stands just past the last piece, which makes it the total size.
  h->lThrSize = off;
  so->pstHdr = h;
  so->pstRoot = root;
  so->pcThrmem = qepThreadMemAlloc(env, h->lThrSize, so);
  qepSetExecutor(s.root, scripted);
  if (s.root == QEP_OP_N2QL) {
    so->astSelListNames = s.outs.empty() ? nullptr : columns(env, s);
    so->nProjCount = columnCount(s);
    so->nTables = static_cast<int64_t>(s.tables.size());
    if (so->nTables) {
      // Each table takes two 8-byte integers, its number at 2 * i and its location at 2 * i + 1.
      so->astTableIds = static_cast<int64_t*>(hpAlloc(env, x_SessHeap, so->nTables * 16));
      for (int64_t i = 0; i < so->nTables; i++) {
        so->astTableIds[2 * i] = s.tables[i].first;
        so->astTableIds[2 * i + 1] = s.tables[i].second;
      }
    }
  }
  env->cols = so->nProjCount;
  std::lock_guard<std::mutex> g(dbl().mutex);
  // scripted asserts that this entry exists, so it must be in place before the plan is run;
  // assigning also replaces an entry left under the same address.
  dbl().plans[so] = Mapped{s, qd, 0};
  return qd;
}

int64_t optBuildAndStoreQep(envblock* /*env*/, char* /*pcRoot*/) {
  std::lock_guard<std::mutex> g(dbl().mutex);
  // The count is raised first, so the first number after a reset is 1001.
  return 1000 + ++dbl().stored;
}

void apiPlanScript(ApiPlanScript script) {
  std::lock_guard<std::mutex> g(dbl().mutex);
  dbl().next = std::move(script);
}
const std::vector<std::string>& apiPlanSteps() { return dbl().steps; }
const std::vector<std::string>& apiPlanInputs() { return dbl().inputs; }
int64_t apiPlanMaps() { return dbl().maps; }
int64_t apiPlanLastSysman() { return dbl().lastSysman; }
int64_t apiPlanStored() { return dbl().stored; }

void apiPlanReset() {
  std::lock_guard<std::mutex> g(dbl().mutex);
  dbl().next = ApiPlanScript{};
  dbl().plans.clear();
  dbl().steps.clear();
  dbl().inputs.clear();
  dbl().maps = 0;
  dbl().lastSysman = -1;
  dbl().stored = 0;
  qepResetExecutors();
}
