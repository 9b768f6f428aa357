#include <unistd.h>

#include <cstdlib>

#include "skarvel/logger.h"
#include "skarvel/oddb.h"
#include "skarvel/procstart.h"
#include "skarvel/sem.h"

namespace {

struct PortReservation {
  llLink link;
  uint32_t owner;
  uint16_t port;
  int cache;
};

struct Pool {
  MutexSlot lock{};
  llLink* head = nullptr;
};
Pool& pool() {
  static Pool p;
  return p;
}

PortReservation* of(llLink* l) { return reinterpret_cast<PortReservation*>(l); }

template <typename Match>
void freeMatching(Match match) {
  MutexGuard hold(&pool().lock);
  for (llLink* l = pool().head; l;) {
    if (match(of(l))) {
      if (of(l)->cache) OddbReleaseCache(of(l)->cache);
      l = llRemoveLink(&pool().head, l);
    } else {
      l = l->Next;
    }
  }
}

}  // namespace

uint32_t PortOwnerSelf() { return static_cast<uint32_t>(gettid()); }

void PortPoolInit() {
  if (!pool().lock.Created) MutexCreate(&pool().lock);
}

int PortReserveEx(uint32_t owner, int startPort, int cache) {
  PortPoolInit();
  // A caller that books cache holds the lock already (recursive either way).
  MutexGuard hold(&pool().lock);
  int port = startPort;
  llLink* before = nullptr;  // first reservation above the chosen port
  llLink* l = pool().head;
  while (l && of(l)->port < port) l = l->Next;
  while (l && of(l)->port == port) {
    ++port;
    l = l->Next;
    while (l && of(l)->port < port) l = l->Next;
  }
  before = l;
  auto* r = static_cast<PortReservation*>(std::malloc(sizeof(PortReservation)));
  if (!r) {
    LogWrite("Fatal error :Out of memory reserving a port\n");
    std::exit(-1);
  }
  llInitLink(r, sizeof *r);
  r->owner = owner;
  r->port = static_cast<uint16_t>(port);
  r->cache = cache;
  if (before)
    llInsertBefore(&pool().head, before, &r->link);
  else
    llAddLink(&pool().head, &r->link);
  return port;
}

void PortPoolLock() {
  PortPoolInit();
  MUTEX_LOCK(&pool().lock);
}
void PortPoolUnlock() { MUTEX_UNLOCK(&pool().lock); }

int PortReserve(uint32_t owner, int startPort) { return PortReserveEx(owner, startPort, 0); }

void PortFree(int port) {
  PortPoolInit();
  freeMatching([port](PortReservation* r) { return r->port == port; });
}

void PortFreeAll(int owner) {
  PortPoolInit();
  freeMatching([owner](PortReservation* r) { return owner == -1 || r->owner == static_cast<uint32_t>(owner); });
}
