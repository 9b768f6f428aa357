// The connection table: claiming an entry at login, finding one by receipt,
// publishing a login, freeing an entry.
#include <exception>
#include <utility>

#include "server/comm/clnpk/clnpk.h"
#include "server/comm/clnpk/redirstate.h"

namespace {

constexpr int64_t kReceiptBits = 0x1FFFFFFF;

// The index is not checked here: callers must keep it from 0 to lMaxUsers - 1.
clientblock& entryAt(int64_t index) { return Redir().x_pGlobalEnv[static_cast<size_t>(index)]; }

// The entry's user mutex, created when missing; null without memory.
std::mutex* userMutex(clientblock& e) {
  // Callers hold tableLock, so two threads cannot both create the mutex.
  if (!e.hMutexUser) {
    try {
      e.hMutexUser = std::make_unique<std::mutex>();
    } catch (const std::exception&) {
      return nullptr;
    }
  }
  return e.hMutexUser.get();
}

}  // namespace

// On CLNPK_OK the entry's user mutex is left locked, and the caller must unlock it.
int64_t SetLocalEnvByReceipt(int64_t receipt, clientblock** ppCB) {
  RedirGlobals& g = Redir();
  *ppCB = nullptr;
  const int64_t r = receipt & kReceiptBits;
  // Receipts start at 2: with lMaxUsers 100, receipts 2 to 101 name entries 0 to 99.
  if (r < 2 || r >= g.settings.lMaxUsers + 2) return REDIR_RC_INVALID_RECEIPT;
  clientblock& e = entryAt(r - 2);
  std::mutex* m = nullptr;
  {
    std::lock_guard<std::mutex> table(g.tableLock);
    if (!e.bEntryUsed || e.lUserReceipt != r) return REDIR_RC_INVALID_RECEIPT;
    m = userMutex(e);
  }
  if (!m) return CLNPK_RC_NO_MEMORY;
  // Waited for without tableLock, so one busy user does not block the whole table. The pointer
  // stays valid because RedirFreeEntry keeps the mutex.
  m->lock();
  // A logout may have freed the entry while this call waited.
  {
    std::lock_guard<std::mutex> table(g.tableLock);
    if (!e.bEntryUsed || e.lUserReceipt != r) {
      m->unlock();
      return REDIR_RC_INVALID_RECEIPT;
    }
  }
  *ppCB = &e;
  return CLNPK_OK;
}

int64_t CIUniqIDGet() {
  RedirGlobals& g = Redir();
  std::lock_guard<std::mutex> table(g.tableLock);
  for (int64_t i = 0; i < g.settings.lMaxUsers; ++i) {
    clientblock& e = entryAt(i);
    if (e.bEntryUsed) continue;
    // Set under the same lock as the test, so two logins cannot claim one entry.
    e.bEntryUsed = true;
    e.lUserReceipt = 0;  // claimed: no receipt finds it yet
    return i;
  }
  return REDIR_RC_TOO_MANY_USERS;
}

void RedirFreeEntry(int64_t index) {
  RedirGlobals& g = Redir();
  if (index < 0 || index >= g.settings.lMaxUsers) return;
  clientblock& e = entryAt(index);
  std::lock_guard<std::mutex> table(g.tableLock);
  // The mutex outlives the reset because another thread may be waiting on it or holding it.
  std::unique_ptr<std::mutex> keep = std::move(e.hMutexUser);
  e = clientblock{};
  e.hMutexUser = std::move(keep);
}

// pLocal->lUniqID must be an index claimed through CIUniqIDGet. The entry is returned with its
// user mutex locked, or null when no mutex could be made.
clientblock* MoveLocalEnvToGlobal(clientblock* pLocal) {
  RedirGlobals& g = Redir();
  clientblock& e = entryAt(pLocal->lUniqID);
  std::mutex* m = nullptr;
  {
    std::lock_guard<std::mutex> table(g.tableLock);
    m = userMutex(e);
  }
  if (!m) return nullptr;
  m->lock();
  std::lock_guard<std::mutex> table(g.tableLock);
  // The assignment below replaces every member, so the locked mutex travels through pLocal and
  // lands back in the entry instead of being destroyed.
  pLocal->hMutexUser = std::move(e.hMutexUser);
  e = std::move(*pLocal);
  e.bEntryUsed = true;
  return &e;
}

int64_t RedirUsedEntries() {
  RedirGlobals& g = Redir();
  std::lock_guard<std::mutex> table(g.tableLock);
  int64_t n = 0;
  for (int64_t i = 0; i < g.settings.lMaxUsers; ++i) n += entryAt(i).bEntryUsed ? 1 : 0;
  return n;
}
