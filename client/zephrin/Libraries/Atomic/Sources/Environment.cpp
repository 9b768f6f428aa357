// The library environment: the record and its slots, memory, the keyed
// locks, modules with their cleanups, start-up and shutdown.
#include <cstdlib>
#include <cstring>
#include <vector>

#include <unistd.h>

#include "client/zephrin/Libraries/Atomic/Sources/AtomicEnvironment.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicException.h"
#include "client/zephrin/Libraries/Atomic/Sources/Posix/EnvRecord.h"
#include "client/zephrin/Libraries/Atomic/Sources/Posix/ModulePosix.h"

namespace Atomic {

namespace Private {

namespace {

// Every block carries this header. Blocks of an environment are on its list
// (under m_hLock) so that shutdown can return them; blocks made without
// one have no owner.
struct BlockHeader {
  BlockHeader* prev;
  BlockHeader* next;
  Data* owner;
  uint64_t magic;
};
static_assert(sizeof(BlockHeader) % 16 == 0);
constexpr uint64_t kMagic = 0x41746F6D69634231ULL;

// The record and what this build keeps behind it.
struct DataImpl {
  Data data;
  BlockHeader blocks;  // the list's sentinel
  uint32_t mainThread;
  pthread_mutex_t lock;
};

BlockHeader* HeaderOf(void* block) { return static_cast<BlockHeader*>(block) - 1; }
DataImpl* Impl(Data* d) { return reinterpret_cast<DataImpl*>(d); }

void Link(Data* d, BlockHeader* h) {
  BlockHeader* head = &Impl(d)->blocks;
  h->owner = d;
  h->prev = head;
  h->next = head->next;
  head->next->prev = h;
  head->next = h;
}

void Unlink(BlockHeader* h) {
  h->prev->next = h->next;
  h->next->prev = h->prev;
}

void* RawAllocate(Data* d, size_t size) {
  auto* h = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size));
  if (h == nullptr) return nullptr;
  h->magic = kMagic;
  h->owner = nullptr;
  h->prev = h->next = nullptr;
  if (d != nullptr) {
    pthread_mutex_lock(d->m_hLock);
    Link(d, h);
    pthread_mutex_unlock(d->m_hLock);
  }
  return h + 1;
}

void RawFree(void* block) {
  BlockHeader* h = HeaderOf(block);
  if (h->owner != nullptr) {
    Data* d = h->owner;
    pthread_mutex_lock(d->m_hLock);
    Unlink(h);
    pthread_mutex_unlock(d->m_hLock);
  }
  h->magic = 0;
  std::free(h);
}

void* RawReallocate(Data* d, void* block, size_t size) {
  if (block == nullptr) return RawAllocate(d, size);
  BlockHeader* h = HeaderOf(block);
  Data* owner = h->owner;
  if (owner == nullptr) {
    auto* moved = static_cast<BlockHeader*>(std::realloc(h, sizeof(BlockHeader) + size));
    return moved != nullptr ? moved + 1 : nullptr;
  }
  pthread_mutex_lock(owner->m_hLock);
  Unlink(h);
  auto* moved = static_cast<BlockHeader*>(std::realloc(h, sizeof(BlockHeader) + size));
  Link(owner, moved != nullptr ? moved : h);
  pthread_mutex_unlock(owner->m_hLock);
  return moved != nullptr ? moved + 1 : nullptr;
}

// The slots of this library's environment.
void* SlotAllocate(Data* d, size_t size) { return RawAllocate(d, size); }
void* SlotReallocate(Data* d, void* block, size_t size) { return RawReallocate(d, block, size); }
void SlotFree(Data*, void* block) { RawFree(block); }
void* SlotBlockOf(Data*, const void*) { return nullptr; }
uintptr_t SlotQuery(Data*, const void*) { return 0; }
void SlotRegisterFinalizer(Data*, void*, void (*)(void*, uintptr_t), uintptr_t, void (**)(void*, uintptr_t),
                           uintptr_t*) {}
void SlotNothing3(Data*, void*, void*, void*) {}
void SlotNothing1(Data*, void*) {}
void SlotOnThreadAttach(Data*) {}
void SlotOnThreadDetach(Data*, uint32_t) {}
uint32_t SlotGetMainThreadId(Data* d) { return Impl(d)->mainThread; }

void DestroyEntry(KeyedLock* e) {
  pthread_mutex_destroy(e->mutex);
  std::free(e->mutex);
  std::free(e);
}

void SlotShutdown(Data* d) {
  for (uint32_t i = 0; i < d->m_spareCount; i++) DestroyEntry(d->m_spares[i]);
  d->m_spareCount = 0;
  for (KeyedLock*& head : d->m_buckets) {
    while (head != nullptr) {
      KeyedLock* next = head->next;
      DestroyEntry(head);
      head = next;
    }
  }
  // Every block still held goes back to the heap; no object is destroyed.
  BlockHeader* sentinel = &Impl(d)->blocks;
  for (BlockHeader* h = sentinel->next; h != sentinel;) {
    BlockHeader* next = h->next;
    h->magic = 0;
    std::free(h);
    h = next;
  }
  pthread_mutex_destroy(d->m_hLock);
  std::free(Impl(d));
}

uintptr_t SlotStartThread(Data*, void* security, size_t stackSize, ThreadRoutine routine, void* argument,
                          uint32_t flags, uint32_t* threadId) {
  return StartThreadPosix(security, stackSize, routine, argument, flags, threadId);
}

constexpr DataSlots kSlots = {
    SlotAllocate,   SlotAllocate,        SlotAllocate,       SlotReallocate,      SlotFree,
    SlotBlockOf,    SlotQuery,           SlotRegisterFinalizer, SlotNothing3,     SlotNothing3,
    SlotNothing3,   SlotNothing3,        SlotNothing1,       SlotShutdown,        SlotGetMainThreadId,
    SlotOnThreadAttach, SlotOnThreadDetach, SlotStartThread,
};

// The globals of this module (one copy of the library per program or
// shared object): its environment, its module object, the main thread.
struct ModuleGlobals {
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  Data* data = nullptr;
  ModulePosix* current = nullptr;
  bool mainRecorded = false;
  uint32_t mainThread = 0;
};
ModuleGlobals g;

Data* Create() {
  auto* impl = static_cast<DataImpl*>(std::calloc(1, sizeof(DataImpl)));
  Data* d = &impl->data;
  d->m_slots = &kSlots;
  d->m_reserved = 1;
  d->m_attached = 1;
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&impl->lock, &attr);
  pthread_mutexattr_destroy(&attr);
  d->m_hLock = &impl->lock;
  impl->blocks.prev = impl->blocks.next = &impl->blocks;
  impl->mainThread = g.mainThread;
  return d;
}

// Unlinks the entry of key from its chain when its last holder leaves, and
// keeps it as a spare or destroys it.
void Retire(Data* d, KeyedLock* e, KeyedLock** link) {
  *link = e->next;
  e->next = nullptr;
  e->key = nullptr;
  if (d->m_spareCount < 32) {
    d->m_spares[d->m_spareCount++] = e;
  } else {
    DestroyEntry(e);
  }
}

KeyedLock** FindLink(Data* d, const void* key) {
  KeyedLock** link = &d->m_buckets[(reinterpret_cast<uintptr_t>(key) / 8) % 256];
  while (*link != nullptr && (*link)->key != key) link = &(*link)->next;
  return link;
}

KeyedLock* FindOrCreate(Data* d, const void* key) {
  KeyedLock** link = FindLink(d, key);
  if (*link != nullptr) return *link;
  KeyedLock* e;
  if (d->m_spareCount > 0) {
    e = d->m_spares[0];
    d->m_spareCount--;
    std::memmove(&d->m_spares[0], &d->m_spares[1], d->m_spareCount * sizeof(KeyedLock*));
    d->m_spares[d->m_spareCount] = nullptr;
  } else {
    e = static_cast<KeyedLock*>(std::calloc(1, sizeof(KeyedLock)));
    e->mutex = static_cast<pthread_mutex_t*>(std::malloc(sizeof(pthread_mutex_t)));
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(e->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
  }
  e->key = key;
  e->holders = 0;
  KeyedLock** head = &d->m_buckets[(reinterpret_cast<uintptr_t>(key) / 8) % 256];
  e->next = *head;
  *head = e;
  return e;
}

}  // namespace

Data* CurrentData() { return __atomic_load_n(&g.data, __ATOMIC_ACQUIRE); }

void ModuleImpl::AddCleanup(CleanupFunction function, void* argument) {
  LockKey(&m_cleanups);
  m_cleanups.Insert(CleanupEntry{function, argument});
  UnlockKey(&m_cleanups);
}

void ModuleImpl::RemoveCleanup(CleanupFunction function, void* argument) {
  LockKey(&m_cleanups);
  for (uint32_t i = 0; i < m_cleanups.Count(); i++) {
    if (m_cleanups.At(i).function == function && m_cleanups.At(i).argument == argument) {
      m_cleanups.RemoveAt(i);
      break;
    }
  }
  UnlockKey(&m_cleanups);
}

void ModuleImpl::RunCleanups() {
  LockKey(&m_cleanups);
  // A cleanup may remove or add entries while the list runs: the entries
  // registered when the run began run once each.
  std::vector<CleanupEntry> entries(m_cleanups.Storage(), m_cleanups.Storage() + m_cleanups.Count());
  for (const CleanupEntry& e : entries) e.function(e.argument);
  m_cleanups.Clear();
  UnlockKey(&m_cleanups);
}

}  // namespace Private

using Private::Data;
using Private::g;

Data* InitEnvironment(ModuleHandle module, uint32_t flags) {
  if (module == nullptr) module = Private::ProgramHandle();
  pthread_mutex_lock(&g.lock);
  if (g.data != nullptr) {
    pthread_mutex_unlock(&g.lock);
    return g.data;
  }
  bool shared = (flags & Environment_Private) == 0;
  ZephrinAtomicEnvRecord& record = zephrin_atomic_env_record;
  if (shared) pthread_mutex_lock(&record.mutex);
  Data* d = nullptr;
  if (shared && record.environment != nullptr && record.pid == getpid()) {
    d = static_cast<Data*>(record.environment);
    AtomicIncrement(&d->m_attached);
    __atomic_store_n(&g.data, d, __ATOMIC_RELEASE);
    g.current = new Private::ModulePosix(module);
    LockEnvironment();
    d->m_modules->InsertAt(g.current, 0xFFFFFFFF);
    UnlockEnvironment();
  } else {
    if (!g.mainRecorded) {
      g.mainThread = static_cast<uint32_t>(gettid());
      g.mainRecorded = true;
    }
    d = Private::Create();
    __atomic_store_n(&g.data, d, __ATOMIC_RELEASE);
    g.current = new Private::ModulePosix(module);
    d->m_modules = new Private::PointerVector(0, 5, false);
    d->m_modules->InsertAt(g.current, 0xFFFFFFFF);
    d->m_roots = new Private::PointerVector(0, 5, false);
    if (shared) {
      record.pid = getpid();
      record.environment = d;
    }
  }
  if (shared) pthread_mutex_unlock(&record.mutex);
  pthread_mutex_unlock(&g.lock);
  return d;
}

Data* InitEnvironment(ModuleHandle module) { return InitEnvironment(module, 0); }

void TermEnvironment() {
  pthread_mutex_lock(&g.lock);
  if (g.current != nullptr) g.current->RunCleanups();
  Data* d = g.data;
  if (d != nullptr) {
    ZephrinAtomicEnvRecord& record = zephrin_atomic_env_record;
    pthread_mutex_lock(&record.mutex);
    if (AtomicDecrement(&d->m_attached) == 0) {
      // Only the record that names this environment is withdrawn: a private
      // environment ending leaves what another module published.
      if (record.environment == d) {
        record.environment = nullptr;
        record.pid = 0;
      }
      d->m_slots->Shutdown(d);
    } else if (g.current != nullptr) {
      // The environment lives on in other modules: this module's object
      // leaves the list before its code may be unloaded.
      LockEnvironment();
      d->m_modules->Remove(g.current);
      UnlockEnvironment();
      delete g.current;
    }
    pthread_mutex_unlock(&record.mutex);
  }
  __atomic_store_n(&g.data, static_cast<Data*>(nullptr), __ATOMIC_RELEASE);
  g.current = nullptr;
  pthread_mutex_unlock(&g.lock);
}

void LockEnvironment() {
  Data* d = Private::CurrentData();
  if (d != nullptr) pthread_mutex_lock(d->m_hLock);
}

void UnlockEnvironment() {
  Data* d = Private::CurrentData();
  if (d == nullptr) return;
  int rc = pthread_mutex_unlock(d->m_hLock);
  if (rc != 0) {
    throw new Exception(static_cast<uint32_t>(rc), THROW_AT,
                        String::FromStatic(u"ReleaseMutex(pAtomicData->m_hLock {$[08x]0}) == FALSE"),
                        FormatArg_UInt32, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(d->m_hLock)),
                        FormatArg_End);
  }
}

void LockKey(const void* key) {
  Data* d = Private::CurrentData();
  if (d == nullptr) return;
  LockEnvironment();
  Private::KeyedLock* e = Private::FindOrCreate(d, key);
  e->holders++;
  UnlockEnvironment();
  pthread_mutex_lock(e->mutex);
}

void UnlockKey(const void* key) {
  Data* d = Private::CurrentData();
  if (d == nullptr) return;
  LockEnvironment();
  Private::KeyedLock** link = Private::FindLink(d, key);
  if (Private::KeyedLock* e = *link) {
    e->holders--;
    pthread_mutex_unlock(e->mutex);
    if (e->holders == 0) Private::Retire(d, e, link);
  }
  UnlockEnvironment();
}

void* Allocate(size_t size) {
  Data* d = Private::CurrentData();
  return d != nullptr ? d->m_slots->Allocate(d, size) : Private::RawAllocate(nullptr, size);
}

void* AllocatePlain(size_t size) {
  Data* d = Private::CurrentData();
  return d != nullptr ? d->m_slots->AllocatePlain(d, size) : Private::RawAllocate(nullptr, size);
}

void* AllocateFixed(size_t size) {
  Data* d = Private::CurrentData();
  return d != nullptr ? d->m_slots->AllocateFixed(d, size) : Private::RawAllocate(nullptr, size);
}

void* Reallocate(void* block, size_t size) {
  if (block == nullptr) return Allocate(size);
  Data* owner = Private::HeaderOf(block)->owner;
  return owner != nullptr ? owner->m_slots->Reallocate(owner, block, size)
                          : Private::RawReallocate(nullptr, block, size);
}

void Free(void* block) {
  if (block == nullptr) return;
  Data* owner = Private::HeaderOf(block)->owner;
  if (owner != nullptr) {
    owner->m_slots->Free(owner, block);
  } else {
    Private::RawFree(block);
  }
}

void AddRoot(const void* address) {
  Data* d = Private::CurrentData();
  if (d == nullptr) return;
  if (void* block = d->m_slots->BlockOf(d, address)) {
    LockEnvironment();
    d->m_roots->InsertAt(block, 0xFFFFFFFF);
    UnlockEnvironment();
  }
}

void RemoveRoot(const void* address) {
  Data* d = Private::CurrentData();
  if (d == nullptr) return;
  if (void* block = d->m_slots->BlockOf(d, address)) {
    LockEnvironment();
    d->m_roots->Remove(block);
    UnlockEnvironment();
  }
}

namespace {

// Runs the destructor of the object at offset inside block, memory kept.
void Finalize(void* block, uintptr_t offset) {
  reinterpret_cast<Object*>(static_cast<char*>(block) + offset)->~Object();
}

}  // namespace

void RegisterForFinalization(Object* object) {
  Data* d = Private::CurrentData();
  if (d == nullptr) return;
  void* block = d->m_slots->BlockOf(d, object);
  if (block == nullptr) return;
  uintptr_t offset = reinterpret_cast<uintptr_t>(object) - reinterpret_cast<uintptr_t>(block);
  void (*previous)(void*, uintptr_t) = nullptr;
  uintptr_t previousData = 0;
  d->m_slots->RegisterFinalizer(d, block, Finalize, offset, &previous, &previousData);
  if (previous != nullptr) d->m_slots->RegisterFinalizer(d, block, previous, previousData, nullptr, nullptr);
}

uintptr_t StartThread(void* security, size_t stackSize, ThreadRoutine routine, void* argument, uint32_t flags,
                      uint32_t* threadId) {
  Data* d = Private::CurrentData();
  if (d == nullptr) return Private::StartThreadPosix(security, stackSize, routine, argument, flags, threadId);
  return d->m_slots->StartThread(d, security, stackSize, routine, argument, flags, threadId);
}

uint32_t GetMainThreadId() {
  Data* d = Private::CurrentData();
  return d != nullptr ? d->m_slots->GetMainThreadId(d) : g.mainThread;
}

uint32_t AtomicIncrement(uint32_t* value) { return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST); }
uint32_t AtomicDecrement(uint32_t* value) { return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST); }
void StorePointer(void** slot, void* value) { __atomic_store_n(slot, value, __ATOMIC_SEQ_CST); }

Module* Module::GetCurrent() { return g.current; }

}  // namespace Atomic
