// The three-phase load's target session over the column load engine.
#include "loader/columnload/columnload.h"
#include "loader/driver/driver.h"

namespace loader {

namespace {

SessionResult resultOf(const SESSION_PARAMS* s, int32_t rc) { return {rc < 0 ? rc : 0, s->szState, s->szError}; }

}  // namespace

SessionResult DclTargetSession::Commit() { return resultOf(session_, DCL_Commit(session_)); }
SessionResult DclTargetSession::Rollback() { return resultOf(session_, DCL_Rollback(session_)); }
bool DclTargetSession::AsksRollback() { return session_->Handle != nullptr; }
void DclTargetSession::End() {
  if (session_->Handle) DCL_End(session_);
}

}  // namespace loader
