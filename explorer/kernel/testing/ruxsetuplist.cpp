/*
 * Stands in for the setup entries with a list held by the test, counting opens and releases so
 * leaks show up. The callbacks reach the list through g_list, so only one SetupList should live at
 * a time.
 */
#include "explorer/kernel/testing/ruxsetuplist.h"

#include <algorithm>

#include "explorer/kernel/ruxdatasource.h"

namespace ruxtest {
namespace {

SetupList* g_list = nullptr;
struct Cursor {
  size_t next = 0;
};

void* init(DWORD) {
  if (g_list == nullptr || !g_list->available) return nullptr;
  ++g_list->opened;
  return new Cursor;
}
BOOL next(void* handle, char16_t* buffer, int capacity) {
  auto* c = static_cast<Cursor*>(handle);
  if (c == nullptr || c->next >= g_list->records.size()) return FALSE;
  const std::u16string& r = g_list->records[c->next++];
  // One place is kept for the terminator: capacity 4 cuts "abcdef" to "abc".
  const size_t n = std::min(r.size(), static_cast<size_t>(capacity - 1));
  std::copy_n(r.data(), n, buffer);
  buffer[n] = 0;
  return TRUE;
}
void release(void* handle) {
  if (handle == nullptr) return;
  ++g_list->freed;
  delete static_cast<Cursor*>(handle);
}
const RuxSetupEntries kEntries{init, next, release, nullptr};

}  // namespace

SetupList::SetupList() {
  g_list = this;
  RuxSetSetupEntries(&kEntries);
}

SetupList::~SetupList() {
  // Uninstalled before g_list is cleared, because next and release dereference it.
  RuxSetSetupEntries(nullptr);
  g_list = nullptr;
}

}  // namespace ruxtest
