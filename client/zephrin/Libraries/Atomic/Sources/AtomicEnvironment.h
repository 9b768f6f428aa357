// The library environment: one record per process (unless a module asks for
// a private one) through which every module of the library allocates,
// locks shared state, keeps its modules and starts threads.
//
// A module is a program or shared object that links this library. It calls
// InitEnvironment before any other use and TermEnvironment last. A module
// that is not private adopts the environment another module of this process
// published, or creates and publishes one; publishing goes through the
// process-wide record of libzephrin_atomicenv.so (never through the process
// environment, which exec carries into another program). The last module to
// end shuts the environment down and frees every block it still holds
// (objects are not destroyed then, only their memory returned).
#pragma once

#include <pthread.h>

#include "client/zephrin/Libraries/Atomic/Sources/AtomicVectorBase.h"

namespace Atomic {

// A module's handle: the load address of the program or shared object
// (ModuleHandleOf); null stands for the program.
using ModuleHandle = void*;
ModuleHandle ModuleHandleOf(const void* addressInModule);

inline constexpr uint32_t Environment_Private = 1;

using ThreadRoutine = uint32_t (*)(void* argument);
using CleanupFunction = void (*)(void* argument);

namespace Private {

struct Data;

// Keyed-lock entry: in a bucket chain while held or waited for, else a spare.
struct KeyedLock {
  KeyedLock* next;
  const void* key;
  uint32_t holders;
  pthread_mutex_t* mutex;  // recursive: a holder may lock its key again
};

// The environment's module and root lists: a VectorBase of pointers and
// whether its storage is AllocatePlain memory.
struct PointerVector : public VectorBase<void*> {
  PointerVector(uint32_t capacity, uint32_t step, bool plain) : VectorBase<void*>(capacity, step), m_plain(plain) {}
  uint32_t Find(const void* element) const;
  bool RemoveAt(uint32_t index, void** removed);
  bool Remove(const void* element);
  bool m_plain;
};

// The slots, in their fixed order.
struct DataSlots {
  void* (*Allocate)(Data*, size_t size);                            // 0
  void* (*AllocatePlain)(Data*, size_t size);                       // 1
  void* (*AllocateFixed)(Data*, size_t size);                       // 2
  void* (*Reallocate)(Data*, void* block, size_t size);             // 3
  void (*Free)(Data*, void* block);                                 // 4
  void* (*BlockOf)(Data*, const void* address);                     // 5
  uintptr_t (*Query)(Data*, const void* address);                   // 6
  void (*RegisterFinalizer)(Data*, void* block, void (*function)(void*, uintptr_t), uintptr_t data,
                            void (**previousFunction)(void*, uintptr_t), uintptr_t* previousData);  // 7
  void (*Reserved8)(Data*, void*, void*, void*);                    // 8
  void (*Reserved9)(Data*, void*, void*, void*);                    // 9
  void (*Reserved10)(Data*, void*, void*, void*);                   // 10
  void (*Reserved11)(Data*, void*, void*, void*);                   // 11
  void (*Reserved12)(Data*, void*);                                 // 12
  void (*Shutdown)(Data*);                                          // 13
  uint32_t (*GetMainThreadId)(Data*);                               // 14
  void (*OnThreadAttach)(Data*);                                    // 15
  void (*OnThreadDetach)(Data*, uint32_t threadId);                 // 16
  uintptr_t (*StartThread)(Data*, void* security, size_t stackSize, ThreadRoutine routine, void* argument,
                           uint32_t flags, uint32_t* threadId);     // 17
};

// The environment record. Modules reach it by address, so the fields and
// the slot order are a binary contract and stay fixed.
struct Data : public GarbageCollected {
  const DataSlots* m_slots;
  uint32_t m_reserved;        // 1 at creation; nothing reads it
  uint32_t m_attached;        // modules attached; changed only atomically
  pthread_mutex_t* m_hLock;   // recursive; guards the lock table, the spares, the lists, the blocks
  KeyedLock* m_buckets[256];  // chains by (key / 8) mod 256
  KeyedLock* m_spares[32];
  uint32_t m_spareCount;
  PointerVector* m_modules;
  PointerVector* m_roots;
};
static_assert(offsetof(Data, m_slots) == 0);
static_assert(offsetof(Data, m_reserved) == 8);
static_assert(offsetof(Data, m_attached) == 12);
static_assert(offsetof(Data, m_hLock) == 16);
static_assert(offsetof(Data, m_buckets) == 24);
static_assert(offsetof(Data, m_spares) == 24 + 256 * 8);
static_assert(offsetof(Data, m_spareCount) == 24 + 288 * 8);
static_assert(offsetof(Data, m_modules) == 24 + 288 * 8 + 8);
static_assert(offsetof(Data, m_roots) == 24 + 288 * 8 + 16);

// The environment of the calling module, or null.
Data* CurrentData();

struct CleanupEntry {
  CleanupFunction function;
  void* argument;
};

}  // namespace Private

// Creates or adopts the module's environment; with Environment_Private the
// module neither adopts nor publishes. A second call returns the
// environment the module already has.
Private::Data* InitEnvironment(ModuleHandle module, uint32_t flags);
Private::Data* InitEnvironment(ModuleHandle module);
// Runs the module's cleanups and detaches it; the last module shuts the
// environment down. The module forgets its environment either way.
void TermEnvironment();
// The start and end under the names the SQL editor control uses.
inline Private::Data* AtomicStartup(ModuleHandle module) { return InitEnvironment(module, 0); }
inline void AtomicShutdown() { TermEnvironment(); }

// The environment lock. UnlockEnvironment raises Atomic::Exception when the
// release fails (the calling thread does not hold it).
void LockEnvironment();
void UnlockEnvironment();
// A lock per address, held across the guarded work; a holder may lock its
// key again (and unlocks it as often). Waits have no time limit.
void LockKey(const void* key);
void UnlockKey(const void* key);

// Memory through the environment's slots (the run-time heap without one).
// Every block is freed with Free.
void* Allocate(size_t size);
void* AllocatePlain(size_t size);
void* AllocateFixed(size_t size);
void* Reallocate(void* block, size_t size);
void Free(void* block);

// Roots and finalisation: nothing in this library's environment, which
// knows no block by address.
void AddRoot(const void* address);
void RemoveRoot(const void* address);
void RegisterForFinalization(Object* object);

// A thread through slot 17: the stack size is raised to PTHREAD_STACK_MIN
// when smaller (0 takes the default); threadId receives its kernel thread
// id. The result is the pthread_t, which the caller joins or detaches; 0
// when the thread could not start (errno set).
uintptr_t StartThread(void* security, size_t stackSize, ThreadRoutine routine, void* argument, uint32_t flags,
                      uint32_t* threadId);
// The kernel thread id of the thread that first created an environment in the creating module.
uint32_t GetMainThreadId();

// Increment and decrement with a full barrier, giving the new value.
uint32_t AtomicIncrement(uint32_t* value);
uint32_t AtomicDecrement(uint32_t* value);
void StorePointer(void** slot, void* value);

class Module : public Object {
 public:
  static Module* GetCurrent();
  uint32_t AddRef() { return AtomicIncrement(&m_refCount); }
  uint32_t Release() { return AtomicDecrement(&m_refCount); }
  uint32_t GetRefCount() const { return __atomic_load_n(&m_refCount, __ATOMIC_SEQ_CST); }
  // The same pair may be registered more than once.
  virtual void AddCleanup(CleanupFunction function, void* argument) = 0;
  // Removes the first entry of that pair; nothing when there is none.
  virtual void RemoveCleanup(CleanupFunction function, void* argument) = 0;

 private:
  uint32_t m_refCount = 0;
};

namespace Private {

class ModuleImpl : public Module {
 public:
  ModuleImpl() : m_cleanups(0, 5) {}
  void AddCleanup(CleanupFunction function, void* argument) override;
  void RemoveCleanup(CleanupFunction function, void* argument) override;
  // Each cleanup in registration order, under the list's keyed lock; the list is empty after.
  void RunCleanups();
  const FermelVector<CleanupEntry>& Cleanups() const { return m_cleanups; }

 private:
  FermelVector<CleanupEntry> m_cleanups;
};

class ModulePosix : public ModuleImpl {
 public:
  explicit ModulePosix(ModuleHandle handle) : m_handle(handle) {}
  ModuleHandle GetHandle() const { return m_handle; }

 private:
  ModuleHandle m_handle;
};

}  // namespace Private

}  // namespace Atomic
