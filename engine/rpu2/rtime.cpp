// Each connection's deadline clock: the deadline in seconds of the column
// layer's clock (conn_toeval, 0 for none), the bracket of a column operation
// that may be timed out (conn_intoe_f), and the interruption of a running
// collector unit by a connection it is in the way of.
#include "engine/rpu2/rpuint.h"
#include "engine/tst/tmutex.h"

namespace {

constexpr EID FAR_AHEAD = 2147483647;  // a negative delta: practically never

// A negative delta (as the caller's signed seconds) counts as far ahead.
EID ahead(ARG delta) { return static_cast<int32_t>(delta) < 0 ? FAR_AHEAD : delta; }

// A deadline equal to now has passed: mode 36 sets the collector's to now
// so that its next check stops it.
bool passed(const RPU_ENV* e, int64_t now) {
  return e->conn_toeval != 0 && static_cast<int64_t>(e->conn_toeval) <= now;
}

bool is_collector(const RPU_ENV* e) { return rdata.bggc_dbc >= 0 && static_cast<UINT>(rdata.bggc_dbc) == e->dbc; }

}  // namespace

BOOL rel_abort_trusted(ARG delta, ARG mode) {
  RPU_ENV* e = rel_get_env();
  const int64_t now = col_now();
  if (mode == REL_TO_INTERRUPT_GC) {
    RPU_ENV* gc = rdata.bggc_env;
    if (gc == nullptr || rdata.bggc_interrupted_f) return 0;
    rdata.bggc_old_toeval = gc->conn_toeval;
    rdata.bggc_interrupted_f = 1;
    gc->conn_toeval = static_cast<EID>(now);
    if (gc->conn_intoe_f) col_interrupt(static_cast<uint32_t>(rdata.bggc_dbc));
    return 0;
  }
  if (e == nullptr) return 0;
  switch (mode) {
    case REL_TO_START:
      if (is_collector(e)) {
        rdata.bggc_old_toeval = e->conn_toeval;
        return 0;
      }
      e->conn_toeval = static_cast<EID>(now) + ahead(delta);
      if (e->conn_intoe_f) col_timeout(static_cast<int32_t>(delta) < 0 ? FAR_AHEAD : (delta == 0 ? 1 : delta));
      return 0;
    case REL_TO_CLEAR:
      if (e->conn_toeval == 0) return 0;
      e->conn_toeval = 0;
      if (e->conn_intoe_f) col_timeout(0);
      return 0;
    case REL_TO_ENTER:
      if (passed(e, now)) return 1;
      e->conn_intoe_f = 1;
      if (e->conn_toeval != 0) col_timeout(static_cast<uint32_t>(static_cast<int64_t>(e->conn_toeval) - now));
      return 0;
    case REL_TO_LEAVE:
      e->conn_intoe_f = 0;
      col_timeout(0);
      return passed(e, now) ? 1 : 0;
    default:  // 33, and every other mode
      return passed(e, now) ? 1 : 0;
  }
}

BOOL rel_abort(ARG delta, ARG mode) {
  RelLockGuard g(34);
  return rel_abort_trusted(delta, mode);
}

int rel_timeout(ARG delta) {
  col_timeout(0);
  if (rpu_state(0) < 4) return RPU_E_NOT_ATTACHED;
  RPU_ENV* e = rel_get_env();
  if (e == nullptr) return RPU_E_NOT_ATTACHED;
  RelLockGuard g(34);
  if (delta != 0) {
    if (is_collector(e)) {
      rdata.bggc_old_toeval = e->conn_toeval;
      return 0;
    }
    e->conn_toeval = static_cast<EID>(col_now()) + ahead(delta);
    if (e->conn_intoe_f) col_timeout(static_cast<uint32_t>(ahead(delta)));
  } else if (e->conn_toeval != 0) {
    e->conn_toeval = 0;
    if (e->conn_intoe_f) col_timeout(0);
  }
  return 0;
}
