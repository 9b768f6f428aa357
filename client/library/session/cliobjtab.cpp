// Numbered object tables: the session table and each session's statement
// table. Numbers only grow while the table lives.
#include <atomic>
#include <cstdint>
#include <iterator>
#include <list>
#include <memory>
#include <new>

#include "client/library/clisupport.h"

struct CliObjectTable {
  struct Entry {
    void* object;
    int32_t number;
  };
  std::list<Entry> entries;  // newest first
  CliMutex lock;
  std::atomic<int32_t> nextNumber{0};
  std::atomic<int32_t>* counter = &nextNumber;  // or one shared beyond the table's life
  int32_t index = 0;  // of the walk by CliObjectTableNext
};

namespace {

class Held {
 public:
  explicit Held(CliObjectTable* table) : table_(table) { CliMutexLock(&table_->lock); }
  ~Held() { CliMutexUnlock(&table_->lock); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

 private:
  CliObjectTable* table_;
};

int32_t clearEntries(CliObjectTable* table, CliObjectCallback callback, void* argument) {
  int32_t result = 0;
  for (auto& e : table->entries)
    if (callback) result = callback(e.object, argument, 1);
  table->entries.clear();
  return result;
}

}  // namespace

CliObjectTable* CliObjectTableCreate(int32_t firstNumber) {
  try {
    auto table = std::make_unique<CliObjectTable>();
    CliMutexCreate(&table->lock);
    if (!table->lock.valid) return nullptr;
    table->nextNumber = firstNumber;
    return table.release();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void CliObjectTableUseCounter(CliObjectTable* table, std::atomic<int32_t>* counter) {
  if (!table) return;
  Held held(table);
  table->counter = counter ? counter : &table->nextNumber;
}

int32_t CliObjectTableAdd(CliObjectTable* table, void* object) {
  if (!table) return -1;
  Held held(table);
  try {
    int32_t number = table->counter->fetch_add(1);
    table->entries.push_front({object, number});
    return number;
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

int32_t CliObjectTableRemove(CliObjectTable* table, int32_t number, CliObjectCallback release,
                             void* argument) {
  if (!table) return 0;
  Held held(table);
  for (auto it = table->entries.begin(); it != table->entries.end(); ++it) {
    if (it->number != number) continue;
    void* object = it->object;
    table->entries.erase(it);
    return release ? release(object, argument, 1) : 0;
  }
  return 0;
}

int32_t CliObjectTableClear(CliObjectTable* table, CliObjectCallback callback, void* argument) {
  if (!table) return 0;
  Held held(table);
  return clearEntries(table, callback, argument);
}

int32_t CliObjectTableDestroy(CliObjectTable* table, CliObjectCallback callback, void* argument) {
  if (!table) return 0;
  std::unique_ptr<CliObjectTable> owned(table);
  int32_t result = clearEntries(table, callback, argument);
  CliMutexDestroy(&table->lock);
  return result;
}

int32_t CliObjectTableFindFirst(CliObjectTable* table, CliObjectCallback predicate, void* argument) {
  if (!table || !predicate) return 0;
  for (auto& e : table->entries)
    if (predicate(e.object, argument, 1) >= 0) return 1;
  return 0;
}

int32_t CliObjectTableIsEmpty(CliObjectTable* table) { return !table || table->entries.empty(); }

void CliObjectTableLock(CliObjectTable* table) {
  if (!table) return;
  CliMutexLock(&table->lock);
  table->index = 0;
}

void CliObjectTableUnlock(CliObjectTable* table) {
  if (table) CliMutexUnlock(&table->lock);
}

void* CliObjectTableNext(CliObjectTable* table) {
  if (!table || table->index >= static_cast<int32_t>(table->entries.size())) return nullptr;
  auto it = std::next(table->entries.rbegin(), table->index++);
  return it->object;
}

void* CliObjectTableFind(CliObjectTable* table, int32_t number) {
  if (!table) return nullptr;
  Held held(table);
  for (auto& e : table->entries)
    if (e.number == number) return e.object;
  return nullptr;
}
