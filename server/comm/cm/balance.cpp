// The start-up session and the admission check of logins.
#include <cstdio>

#include "server/comm/cm/cm.h"
#include "server/comm/memres/memres.h"
#include "server/jastrel/session/security/intrcpt.h"
#include "server/lib/cosi/wdbini.h"

std::atomic<int32_t> x_bLoadBalanceActive{0};
std::atomic<int32_t> x_bLDAP_Mode{0};

namespace {

// The login's bulk-flag word for the server's own session: 1 directory
// roles, 2 the data-protection library.
constexpr int16_t kBulkLdap = 0x01, kBulkPci = 0x02;

// Relaxed order is enough, as the mask only selects what is traced.
uint64_t level() { return x_ulGeneralTraceLevel.load(std::memory_order_relaxed); }

}  // namespace

// A failed login returns at once, with no receipt to give back. After a successful one, every path
// reaches EngApiQutrcpt.
int64_t LoadBalanceInit(const char* pcDbSect) {
  EngApiCA ca{};
  char user[] = "PUBLIC";
  char password[] = "";
  mpasswd pw{};
  pw.username = user;
  pw.password = password;
  pw.receipt = SecInternalReceipt();
  int64_t rc = EngApiGetrcpt(&ca, nullptr, sconfig.wdbpath, &pw, 0);
  if (rc < 0) {
    WdbTrace(level(), WDBTRACE_ERRS, "CommsX", "Startup", "Start-up session login failed with %ld: %s",
             static_cast<long>(rc), ca.acHardError);
    return 0;
  }
  // The modes are taken before the open, so they stand even if it fails. A flag word of 3 sets
  // both, and a clear bit leaves its mode as it was.
  if (ca.sBulkFlag & kBulkLdap) x_bLDAP_Mode = 1;
  if (ca.sBulkFlag & kBulkPci) x_bPciMode = 1;

  int64_t result = 0;
  rc = EngApiOpen(&ca, sconfig.wdbpath, "SYSTEM");
  if (rc < 0) {
    WdbTrace(level(), WDBTRACE_ERRS, "CommsX", "Startup", "Database open failed with %ld: %s",
             static_cast<long>(rc), ca.acHardError);
  } else {
    const int64_t level2 = WdbIniIntegerGet("corvane.ini", pcDbSect, "StartBGGC");
    // With StartBGGC at 0 or below nothing starts. A value of 5 sets level 5 and then starts the
    // collection, while 1 or 11 starts it without setting a level.
    if (level2 > 0) {
      if (level2 >= 2 && level2 <= 10) {
        char text[64];
        std::snprintf(text, sizeof text, "ALTER SESSION SET BGGCLEVEL = %ld", static_cast<long>(level2));
        EngApiCommand(&ca, text);
      }
      EngApiCommand(&ca, "ALTER SESSION START BGGC");
    }
    // Depends on the open alone: the results of the two ALTER SESSION commands do not change it.
    result = CM_START_SESSION_OK;
  }
  EngApiQutrcpt(&ca, ca.receipt);
  return result;
}

int64_t LoadBalanceServer() { return 1; }

int64_t LoadBalanceTerm() { return 1; }
