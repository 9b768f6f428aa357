// The listings of the server's users and totals (commands 11, 16, 17, 31).
// Only the count takes the receipt mutex: a user logging in or out while a
// listing runs may or may not appear in it.
#include <bit>
#include <cstdio>
#include <cstring>

#include "server/jastrel/exec/misc/xstatus.h"
#include "server/jastrel/exec/qep/qepqd.h"
#include "server/jastrel/session/misc/misc.h"
#include "server/jastrel/util/xsem.h"

namespace {

int64_t maxUsers() { return x_active ? x_startup.maxusers : 0; }

bool loggedIn(userctrl& u) { return receiptOf(u).load(std::memory_order_acquire) != 0; }

int64_t openQueries(int64_t slot) {
  return static_cast<int64_t>(qepQdOpenOf(slot).size());
}

// A text into a fixed field: cut, NUL-terminated, the rest zero.
template <size_t N>
void copyText(char (&to)[N], const char* from) {
  memset(to, 0, N);
  if (from) memcpy(to, from, strnlen(from, N - 1));
}

const char* databaseOf(const userctrl& u) {
  if (u.dbid < 0 || !x_dbdesc || u.dbid >= x_startup.maxdbs) return "";
  return x_dbdesc[u.dbid].acLocationName;
}

}  // namespace

int64_t internal_xnumuser(envblock* envptr) {
  int64_t n = 0;
  XSemMutexGet(envptr, &x_ReceiptMutex, 1);
  for (int64_t i = 0; i < maxUsers(); i++) n += loggedIn(x_active[i]) ? 1 : 0;
  XSemMutexRelease(envptr, &x_ReceiptMutex);
  return n;
}

int64_t internal_xnextuser(envblock* /*envptr*/, int64_t* thisuser, userctrl* usrcntrl) {
  const int64_t max = maxUsers();
  for (int64_t i = *thisuser < 0 ? 0 : *thisuser + 1; i < max; i++) {
    if (!loggedIn(x_active[i])) continue;
    *thisuser = i;
    *usrcntrl = x_active[i];
    return usrcntrl->bInServer;
  }
  *thisuser = x_startup.maxusers;
  return 0;
}

int64_t internal_xallusr(envblock* /*envptr*/, usrstat* usrstru, int64_t room) {
  int64_t n = 0;
  for (int64_t slot = 0; n < room && slot < maxUsers(); slot++) {
    const userctrl& u = x_active[slot];  // read in place: a whole copy is 50 times the entry
    if (!loggedIn(x_active[slot])) continue;
    usrstat& e = usrstru[n++];
    e.active = u.bInServer ? 1 : 0;
    copyText(e.name, u.achUserName);
    copyText(e.node, u.achNodeName);
    copyText(e.acLocationName, databaseOf(u));
    memset(e.pad1, 0, sizeof e.pad1);
    e.ilevel = u.lIsoLevel;
    e.autocom = u.autocom;
    memcpy(e.datetime, u.datetime, sizeof e.datetime);
    memset(e.pad2, 0, sizeof e.pad2);
  }
  return n;
}

int64_t internal_xresources(envblock* /*envptr*/, userresources* pstUserResources, int64_t room) {
  if (room <= 0) return 0;
  memset(static_cast<void*>(pstUserResources), 0, static_cast<size_t>(room) * sizeof(userresources));
  int64_t n = 0;
  for (int64_t slot = 0; n < room && slot < maxUsers(); slot++) {
    const userctrl& u = x_active[slot];
    if (!loggedIn(x_active[slot])) continue;
    userresources& e = pstUserResources[n++];
    e.wQds = openQueries(slot);
    copyText(e.acUserName, u.achUserName);
    copyText(e.acNodeName, u.achNodeName);
  }
  return n;
}

int64_t internal_xsinfout(envblock* envptr, srvinfout* out) {
  *out = srvinfout{};
  out->totusers = internal_xnumuser(envptr);
  for (int64_t i = 0; x_dbdesc && i < x_startup.maxdbs; i++) out->totdbs += x_dbdesc[i].relfd == 1 ? 1 : 0;
  for (int64_t i = 0; i < maxUsers(); i++) {
    if (!loggedIn(x_active[i])) continue;
    out->totquery += openQueries(i);
    out->actusers += x_active[i].bInServer ? 1 : 0;
  }
  return 0;
}
