// The string cache: 1028 buckets of blocks, each block one string-table
// resource of one module (16 counted UTF-16 strings) converted to UTF-8.
#include <atomic>
#include <mutex>
#include <string>

#include "worksheet/app/wsmessages.h"

namespace {

constexpr size_t kBuckets = 1028;

struct Block {
  Block* next;
  HINSTANCE module;
  UINT number;
  const char* texts[16];
  std::string storage;  // the sixteen texts, each NUL-ended
};

struct Cache {
  std::mutex lock;
  Block* buckets[kBuckets] = {};
};

// Made on first use, kept to the process end (workers may still ask).
Cache* g_cache = nullptr;
std::once_flag g_made;
std::atomic<size_t> g_reads{0};

size_t BucketOf(HINSTANCE module, UINT number) {
  return ((number % kBuckets) + (reinterpret_cast<uintptr_t>(module) % kBuckets)) % kBuckets;
}

// A block from its resource: 16 counted UTF-16 strings; none for a missing
// resource.
Block* Load(HINSTANCE module, UINT number) {
  const auto* units = static_cast<const char16_t*>(AfxFindResource(module, RT_STRING_BLOCK, number + 1));
  if (units == nullptr) return nullptr;
  ++g_reads;
  auto* b = new Block{nullptr, module, number, {}, {}};
  size_t places[16];
  bool present[16] = {};
  for (int i = 0; i < 16; ++i) {
    size_t n = *units++;
    if (n > 0) {
      places[i] = b->storage.size();
      present[i] = true;
      b->storage += AfxUtf8FromUtf16(std::u16string_view(units, n));
      b->storage += '\0';
    }
    units += n;
  }
  for (int i = 0; i < 16; ++i) b->texts[i] = present[i] ? b->storage.data() + places[i] : nullptr;
  return b;
}

}  // namespace

const char* GetString(HINSTANCE module, UINT id) {
  std::call_once(g_made, [] { g_cache = new Cache; });
  std::lock_guard<std::mutex> g(g_cache->lock);
  const UINT number = id / 16;
  Block*& head = g_cache->buckets[BucketOf(module, number)];
  for (Block* b = head; b != nullptr; b = b->next)
    if (b->module == module && b->number == number) return b->texts[id % 16];
  Block* b = Load(module, number);
  if (b == nullptr) return nullptr;
  b->next = head;
  head = b;
  return b->texts[id % 16];
}

void FreeStringCache() {
  if (g_cache == nullptr) return;
  std::lock_guard<std::mutex> g(g_cache->lock);
  for (Block*& head : g_cache->buckets)
    while (head != nullptr) {
      Block* next = head->next;
      delete head;
      head = next;
    }
}

size_t StringBlockReads() { return g_reads.load(); }
