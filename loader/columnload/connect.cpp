// The session's login: a client session of the caller's, or one of its own
// (with the exclusive load transaction when asked), and its logout.
#include <string.h>

#include <string>

#include "loader/columnload/dclint.h"

namespace loader {

namespace {

bool retryable(int32_t rc) { return rc == -282 || rc == -382; }

// Whether a busy answer is asked again: only with the retry flag, never
// once the caller cancelled, and from the eleventh repetition on after a
// pause, so that a server that stays busy does not spin a core.
bool repeatBusy(int32_t flags, int32_t rc, const int32_t* pbCancel, int32_t* repetitions) {
  if (!(flags & kDclRetryLogin) || !retryable(rc)) return false;
  auto cancelled = [&] { return pbCancel && __atomic_load_n(pbCancel, __ATOMIC_RELAXED) != 0; };
  if (cancelled()) return false;
  if (++*repetitions > 10) DclWait(100);
  return !cancelled();
}

}  // namespace

int32_t DclServerFail(SESSION_PARAMS* s, const engapica& ca, int32_t rc) {
  DclStepReport report{ca.szError, ca.szSQLState, ca.szMessage};
  DclRecordStep(s, rc, &report, false);
  return rc;
}

int32_t DCL_Connect(SESSION_PARAMS* s, DCL_HANDLE* h, const DCL_PARAMS* p, const int32_t* pbCancel) {
  int32_t f = p->Flags;
  NETINFO& n = s->NetInfo;
  int32_t rc = kDclOk;
  uint32_t receipt = s->Receipt;
  if (f & kDclUseReceipt) {
    h->OwnsLogin = 0;
    bool asked = !((f & kDclDdlFile) && s->Receipt == 0);
    engapica ca{};
    ca.Receipt = s->Receipt;
    if (!asked || EngApiNetinfo(&ca, &n) < 0) memset(&n, 0, sizeof n);
  } else {
    h->OwnsLogin = 1;
    n.LoadFlags = (f & kDclExclusive) ? 90 : 0;
    engapica ca{};
    int32_t repetitions = 0;
    do {
      ca = engapica{};
      rc = EngApiLogin(&ca, &n, 0, const_cast<int32_t*>(pbCancel));
    } while (repeatBusy(f, rc, pbCancel, &repetitions));
    if (rc < 0) {
      DclServerFail(s, ca, rc);
      h->OwnsLogin = 0;
    } else {
      receipt = ca.Receipt;
      if (f & kDclExclusive) {
        std::string sql = "SET TRANSACTION ISOLATION LEVEL EXCLUSIVE";
        if (f & kDclImmediate) sql += " IMMEDIATE";
        engapica cc{};
        repetitions = 0;
        do {
          cc = engapica{};
          cc.Receipt = receipt;
          rc = EngApiCommand(&cc, sql.c_str());
        } while (repeatBusy(f, rc, pbCancel, &repetitions));
        if (rc < 0) {
          DclServerFail(s, cc, rc);
          engapica lo{};
          lo.Receipt = receipt;
          EngApiLogout(&lo);
          h->OwnsLogin = 0;
        } else {
          if (rc > 0) {
            engapica qe{};
            qe.Receipt = receipt;
            EngApiQend(&qe, static_cast<uint32_t>(rc));
          }
          rc = kDclOk;
        }
      } else {
        rc = kDclOk;
      }
    }
  }
  memset(n.szPWD, 0, sizeof n.szPWD);
  memset(n.szPWD2, 0, sizeof n.szPWD2);
  memset(n.szNewPWD, 0, sizeof n.szNewPWD);
  if (rc < 0) return rc;
  h->Receipt = static_cast<int32_t>(receipt);
  h->ServerType = n.ServerType;
  memcpy(h->ServerVersion, n.ServerVersion, sizeof h->ServerVersion);
  h->QelTimestamp = n.bQELTimestamp;
  return kDclOk;
}

void DCL_Disconnect(SESSION_PARAMS*, DCL_HANDLE* h) {
  if (h->OwnsLogin) {
    engapica ca{};
    ca.Receipt = static_cast<uint32_t>(h->Receipt);
    EngApiLogout(&ca);
  }
  h->Receipt = 0;
  h->OwnsLogin = 0;
}

}  // namespace loader
