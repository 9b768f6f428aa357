// The process-wide handle registry: which addresses are live handles of
// which kind. Entries live in chunks of 8192 (the first one static, the
// others allocated on demand and never freed); beside them an address index
// and per-chunk occupancy bits keep check, add and remove independent of
// the number of live handles.
//
// A check takes no lock: it reads a separate open-addressing table of
// (address | kind) words through acquire loads. Add and remove change that
// table under the registry lock; a full table is replaced by one twice the
// size, published atomically, and the old one is kept until the registry is
// released at unload, since a check may still be reading it (the tables
// retired this way add up to less than the live one).
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

#include "client/odbc/odbcdriver.h"

namespace {

struct RegistryEntry {
  void* Object;  // null: free
  int32_t Kind;
};

constexpr int32_t kWordsPerChunk = kRegistryChunkEntries / 64;

struct RegistryChunk {
  RegistryEntry Entries[kRegistryChunkEntries];
  RegistryChunk* Next;
  int32_t Live;
  uint64_t Used[kWordsPerChunk];  // bit set: entry taken
};

struct HandleRegistry {
  int32_t State = 0;  // 0 not yet initialised, 1 ready
  // Never taken twice by one thread and held only for a walk: a plain mutex,
  // cheaper than the recursive handle locks on the path of every call.
  std::mutex Lock;
  RegistryChunk* First = nullptr;
  int32_t Chunks = 0;
  bool FailNextChunk = false;
  // Address to entry. Addresses are unique among live entries, so the
  // first-match rule holds: an address is never indexed twice.
  // The kind rides along so that a check reads no entry.
  struct Indexed {
    RegistryEntry* entry;
    int32_t kind;
  };
  std::unordered_map<const void*, Indexed> Index;
};

RegistryChunk gFirstChunk;

// Slot words: 0 empty, kTombstone a removed entry (reused by a later add; a
// check walks over it), else the address with the kind in its low three
// bits (handle objects are at least 8-byte aligned).
constexpr uint64_t kTombstone = 7;
constexpr int32_t kFirstCheckBits = 10;

struct CheckTable {
  CheckTable* Retired;  // the table this one replaced
  uint64_t Mask;
  int32_t Bits;
  int32_t Live;
  std::atomic<uint64_t>* Slots;
};

std::atomic<CheckTable*> gCheckTable{nullptr};

uint64_t checkHome(uint64_t address, int32_t bits) {
  return ((address >> 3) * 0x9E3779B97F4A7C15ull) >> (64 - bits);
}

CheckTable* checkTableMake(int32_t bits) {
  uint64_t slots = uint64_t{1} << bits;
  size_t bytes = sizeof(CheckTable) + slots * sizeof(std::atomic<uint64_t>);
  void* memory = CliMemAlloc(int32_t(bytes));
  if (!memory) return nullptr;
  auto* table = new (memory) CheckTable{nullptr, slots - 1, bits, 0, nullptr};
  table->Slots = reinterpret_cast<std::atomic<uint64_t>*>(table + 1);
  for (uint64_t i = 0; i < slots; ++i) new (&table->Slots[i]) std::atomic<uint64_t>(0);
  return table;
}

// Under the registry lock. A word is stored at the first slot along its
// probe path that holds no live entry.
void checkTableInsert(CheckTable* table, uint64_t word) {
  for (uint64_t i = checkHome(word, table->Bits);; i = (i + 1) & table->Mask) {
    uint64_t seen = table->Slots[i].load(std::memory_order_relaxed);
    if (seen == 0 || seen == kTombstone) {
      table->Slots[i].store(word, std::memory_order_release);
      ++table->Live;
      return;
    }
  }
}

// Under the registry lock: room for one more word, the table grown (and the
// old one retired) when live entries would pass a quarter of the slots. A
// quarter keeps the walk to a live entry short however many tombstones lie
// about. False when memory is short.
bool checkTableReserve() {
  CheckTable* table = gCheckTable.load(std::memory_order_relaxed);
  if (table && uint64_t(table->Live + 1) * 4 <= table->Mask + 1) return true;
  CheckTable* grown = checkTableMake(table ? table->Bits + 1 : kFirstCheckBits);
  if (!grown) return false;
  if (table) {
    for (uint64_t i = 0; i <= table->Mask; ++i) {
      uint64_t word = table->Slots[i].load(std::memory_order_relaxed);
      if (word != 0 && word != kTombstone) checkTableInsert(grown, word);
    }
  }
  grown->Retired = table;
  gCheckTable.store(grown, std::memory_order_release);
  return true;
}

void checkTableRemove(uint64_t word) {
  CheckTable* table = gCheckTable.load(std::memory_order_relaxed);
  if (!table) return;
  uint64_t i = checkHome(word, table->Bits);
  for (uint64_t n = 0; n <= table->Mask; ++n, i = (i + 1) & table->Mask) {
    uint64_t seen = table->Slots[i].load(std::memory_order_relaxed);
    if (seen == word) {
      table->Slots[i].store(kTombstone, std::memory_order_release);
      --table->Live;
      return;
    }
    if (seen == 0) return;
  }
}

void checkTablesFree() {
  CheckTable* table = gCheckTable.exchange(nullptr, std::memory_order_acq_rel);
  while (table) {
    CheckTable* retired = table->Retired;
    CliMemFree(table);
    table = retired;
  }
}

// Never destroyed: a handle check during the process's exit stays safe.
alignas(HandleRegistry) unsigned char gRegistryStorage[sizeof(HandleRegistry)];

HandleRegistry* registry() {
  static HandleRegistry* r = [] {
    auto* made = new (gRegistryStorage) HandleRegistry();
    std::memset(&gFirstChunk, 0, sizeof gFirstChunk);
    made->First = &gFirstChunk;
    made->Chunks = 1;
    made->Index.reserve(1024);
    made->State = 1;
    return made;
  }();
  return r;
}

struct RegistryHold {
  explicit RegistryHold(HandleRegistry* r) : reg(r) { reg->Lock.lock(); }
  ~RegistryHold() { reg->Lock.unlock(); }
  RegistryHold(const RegistryHold&) = delete;
  RegistryHold& operator=(const RegistryHold&) = delete;
  HandleRegistry* reg;
};

// The first free entry of a chunk that has one.
int32_t firstFree(const RegistryChunk* chunk) {
  for (int32_t w = 0; w < kWordsPerChunk; ++w) {
    uint64_t freeBits = ~chunk->Used[w];
    if (freeBits) return w * 64 + __builtin_ctzll(freeBits);
  }
  return -1;
}

}  // namespace

int32_t RegistryAdd(DiagArea* area, void* object, int32_t kind) {
  HandleRegistry* reg = registry();
  RegistryHold hold(reg);
  RegistryChunk* chunk = reg->First;
  for (;;) {
    if (chunk->Live < kRegistryChunkEntries) break;
    if (!chunk->Next) {
      void* grown = reg->FailNextChunk ? nullptr : CliMemAlloc(int32_t(sizeof(RegistryChunk)));
      reg->FailNextChunk = false;
      if (!grown) {
        DiagPostState(area, kStateHY001);
        return -1;
      }
      std::memset(grown, 0, sizeof(RegistryChunk));
      chunk->Next = static_cast<RegistryChunk*>(grown);
      ++reg->Chunks;
    }
    chunk = chunk->Next;
  }
  int32_t slot = firstFree(chunk);
  RegistryEntry* entry = &chunk->Entries[slot];
  auto word = reinterpret_cast<uint64_t>(object);
  if (word & kTombstone) {
    DiagPostState(area, kStateHY000);
    return -1;
  }
  if (!checkTableReserve()) {
    DiagPostState(area, kStateHY001);
    return -1;
  }
  try {
    if (!reg->Index.emplace(object, HandleRegistry::Indexed{entry, kind}).second)
      return 0;  // already registered
  } catch (const std::bad_alloc&) {
    DiagPostState(area, kStateHY001);
    return -1;
  }
  entry->Object = object;
  entry->Kind = kind;
  checkTableInsert(gCheckTable.load(std::memory_order_relaxed), word | uint64_t(kind));
  chunk->Used[slot / 64] |= uint64_t{1} << (slot % 64);
  ++chunk->Live;
  return 0;
}

bool RegistryCheck(const void* object, int32_t kind) {
  auto address = reinterpret_cast<uint64_t>(object);
  if (!address || (address & kTombstone) || kind < SQL_HANDLE_ENV || kind > SQL_HANDLE_DESC)
    return false;
  const CheckTable* table = gCheckTable.load(std::memory_order_acquire);
  if (!table) return false;
  uint64_t want = address | uint64_t(kind);
  uint64_t i = checkHome(want, table->Bits);
  // Bounded by the table's size: tombstones may leave no empty slot.
  for (uint64_t n = 0; n <= table->Mask; ++n, i = (i + 1) & table->Mask) {
    uint64_t seen = table->Slots[i].load(std::memory_order_acquire);
    if (seen == want) return *static_cast<const uint32_t*>(object) == uint32_t(kind);
    if (seen == 0) return false;
  }
  return false;
}

bool RegistryRemove(const void* object, int32_t kind) {
  if (!object) return false;
  HandleRegistry* reg = registry();
  RegistryHold hold(reg);
  auto found = reg->Index.find(object);
  if (found == reg->Index.end() || found->second.kind != kind) return false;
  RegistryEntry* entry = found->second.entry;
  reg->Index.erase(found);
  checkTableRemove(reinterpret_cast<uint64_t>(object) | uint64_t(kind));
  entry->Object = nullptr;
  entry->Kind = 0;
  for (RegistryChunk* chunk = reg->First; chunk; chunk = chunk->Next) {
    if (entry < chunk->Entries || entry >= chunk->Entries + kRegistryChunkEntries) continue;
    auto slot = int32_t(entry - chunk->Entries);
    chunk->Used[slot / 64] &= ~(uint64_t{1} << (slot % 64));
    --chunk->Live;
    break;
  }
  return true;
}

int32_t RegistrySlot(const void* object) {
  HandleRegistry* reg = registry();
  RegistryHold hold(reg);
  auto found = reg->Index.find(object);
  if (found == reg->Index.end()) return -1;
  int32_t base = 0;
  for (RegistryChunk* chunk = reg->First; chunk; chunk = chunk->Next, base += kRegistryChunkEntries) {
    const RegistryEntry* entry = found->second.entry;
    if (entry >= chunk->Entries && entry < chunk->Entries + kRegistryChunkEntries)
      return base + int32_t(entry - chunk->Entries);
  }
  return -1;
}

void RegistryRelease() {
  HandleRegistry* reg = registry();
  RegistryHold hold(reg);
  for (RegistryChunk* chunk = reg->First; chunk; chunk = chunk->Next)
    if (chunk->Live) return;
  RegistryChunk* chunk = reg->First->Next;
  while (chunk) {
    RegistryChunk* next = chunk->Next;
    CliMemFree(chunk);
    chunk = next;
  }
  reg->First->Next = nullptr;
  reg->Chunks = 1;
  std::unordered_map<const void*, HandleRegistry::Indexed>().swap(reg->Index);
  checkTablesFree();
}

int32_t RegistryChunkCount() {
  HandleRegistry* reg = registry();
  RegistryHold hold(reg);
  return reg->Chunks;
}

void RegistryFailNextChunk() {
  HandleRegistry* reg = registry();
  RegistryHold hold(reg);
  reg->FailNextChunk = true;
}
