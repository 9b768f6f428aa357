// The process-wide handle registry: which addresses are live handles of
// which kind. Entries live in chunks of 8192 (the first one static, the
// others allocated on demand and never freed); beside them an address index
// and per-chunk occupancy bits keep check, add and remove independent of
// the number of live handles.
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
  try {
    if (!reg->Index.emplace(object, HandleRegistry::Indexed{entry, kind}).second)
      return 0;  // already registered
  } catch (const std::bad_alloc&) {
    DiagPostState(area, kStateHY001);
    return -1;
  }
  entry->Object = object;
  entry->Kind = kind;
  chunk->Used[slot / 64] |= uint64_t{1} << (slot % 64);
  ++chunk->Live;
  return 0;
}

bool RegistryCheck(const void* object, int32_t kind) {
  if (!object) return false;
  HandleRegistry* reg = registry();
  RegistryHold hold(reg);
  auto found = reg->Index.find(object);
  if (found == reg->Index.end()) return false;
  if (found->second.kind != kind || kind < SQL_HANDLE_ENV || kind > SQL_HANDLE_DESC) return false;
  return *static_cast<const uint32_t*>(object) == uint32_t(kind);
}

bool RegistryRemove(const void* object, int32_t kind) {
  if (!object) return false;
  HandleRegistry* reg = registry();
  RegistryHold hold(reg);
  auto found = reg->Index.find(object);
  if (found == reg->Index.end() || found->second.kind != kind) return false;
  RegistryEntry* entry = found->second.entry;
  reg->Index.erase(found);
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
