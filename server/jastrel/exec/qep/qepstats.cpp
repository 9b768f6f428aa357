// The statistics' clock, resource use and row counts.
#include <sys/resource.h>

#include <array>
#include <cstddef>
#include <ctime>

#include "server/jastrel/exec/qep/format/qepfmt.h"
#include "server/jastrel/exec/qep/qepexec.h"
#include "server/jastrel/psm/psm.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/xtrace.h"

// Supplies the plan statistics with wall-clock time, process resource use and the row count of a
// node. Row counts go through a table indexed by opcode: the node's function names the columns
// that describe its result, and qepStatsCalcRows asks the engine for their size. The table starts
// as a compile-time copy of the node definitions and can be changed entry by entry and reset.
static_assert(sizeof(qepRusage) == sizeof(alRusage) && offsetof(qepRusage, ru_utime) == offsetof(alRusage, ru_utime) &&
              offsetof(qepRusage, ru_stime) == offsetof(alRusage, ru_stime) &&
              offsetof(qepRusage, ru_inblock) == offsetof(alRusage, ru_inblock) &&
              offsetof(qepRusage, ru_oublock) == offsetof(alRusage, ru_oublock));

namespace {

constexpr int64_t kSlots = QEP_OP_UPD + 1;
constexpr int64_t kExecutingPlan = 0x8;    // envblock::shUseNewEngine
constexpr ARG kRowsOfGroup = 37;

using Table = std::array<qepRowSourceFn, kSlots>;

constexpr Table builtIn() {
  Table t{};
// Each row of the included list expands to one assignment; an opcode without a row keeps null and
// so reports an unknown count.
#define QEP_NODE(kind, opcode, name, record, member, thread, executor, rows, ...) t[QEP_OP_##kind] = QEP_NODE_FN rows;
#include "server/jastrel/exec/qep/qepnodes.def"
  return t;
}

constexpr Table kBuiltIn = builtIn();
Table sources = kBuiltIn;

}  // namespace

qepRowSourceFn qepSetRowSource(int64_t sOpcode, qepRowSourceFn fn) {
  XASSERT(qepIsValidOpcode(sOpcode));
  auto& slot = sources[static_cast<size_t>(sOpcode)];
  qepRowSourceFn old = slot;
  slot = fn;
  // The former function goes back to the caller, who can install it again to undo just this
  // change.
  return old;
}

void qepResetRowSources() { sources = kBuiltIn; }

void qepTimeNow(qepTimeb* out) {
  alTime t{};
  alGetTime(&t);
  const auto secs = static_cast<time_t>(t.sec);
  tm local{};
  localtime_r(&secs, &local);
  out->time = t.sec;
  out->millitm = static_cast<uint16_t>(t.msec);
  // tm_gmtoff counts seconds east of UTC, this field minutes west: -18000 becomes 300, and 3600
  // becomes -60.
  out->timezone = static_cast<int16_t>(-local.tm_gmtoff / 60);
  out->dstflag = static_cast<int16_t>(local.tm_isdst > 0 ? 1 : 0);
}

void qepProcessUsage(qepRusage* out) {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  out->ru_utime = {static_cast<int32_t>(ru.ru_utime.tv_sec), static_cast<int32_t>(ru.ru_utime.tv_usec)};
  out->ru_stime = {static_cast<int32_t>(ru.ru_stime.tv_sec), static_cast<int32_t>(ru.ru_stime.tv_usec)};
  out->ru_inblock = static_cast<int32_t>(ru.ru_inblock);
  out->ru_oublock = static_cast<int32_t>(ru.ru_oublock);
}

uint64_t qepStatsCalcRows(envblock* env, qepSo* so, qepNode* pstCurNode) {
  if (!qepStatsWanted() || !(env->shUseNewEngine & kExecutingPlan)) return QEP_ROWS_UNKNOWN;
  const int64_t opc = pstCurNode->sOpcode;
  // The range test comes before the lookup, so an opcode outside the table counts as unknown
  // instead of reading past it.
  qepRowSourceFn fn = opc >= 0 && opc < kSlots ? sources[static_cast<size_t>(opc)] : nullptr;
  if (!fn) return QEP_ROWS_UNKNOWN;
  const qepRowSource r = fn(env, so, pstCurNode);
  if (!qepValidId(r.C)) return QEP_ROWS_UNKNOWN;
  // A group column wins over a selection, and a selection over the column's own row count.
  const ARG what = r.bGroup ? kRowsOfGroup : qepValidId(r.S) ? COL_INFO_SET : COL_INFO_ROWS;
  return static_cast<uint64_t>(al_col_info(env, r.C, what));
}
