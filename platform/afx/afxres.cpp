/*
 * Keeps a process-wide list of resource records behind a mutex: constructing an AfxResource
 * appends its key and data pointer, destroying it takes them out, and AfxFindResource scans from
 * the oldest entry.
 */
#include "platform/afx/afxres.h"

#include <mutex>
#include <vector>

namespace {

struct Entry {
  HINSTANCE module;
  UINT type, id;
  const void* data;
};
struct Table {
  std::mutex lock;
  std::vector<Entry> entries;
};
// Built on first use, so static AfxResource objects elsewhere can register during start-up
// whatever their initialisation order.
Table& table() {
  static Table t;
  return t;
}

}  // namespace

AfxResource::AfxResource(HINSTANCE module, UINT type, UINT id, const void* data)
    : m_module(module), m_type(type), m_id(id), m_data(data) {
  std::lock_guard<std::mutex> g(table().lock);
  table().entries.push_back({module, type, id, data});
}

AfxResource::~AfxResource() {
  std::lock_guard<std::mutex> g(table().lock);
  auto& e = table().entries;
  for (auto it = e.begin(); it != e.end(); ++it)
    if (it->module == m_module && it->type == m_type && it->id == m_id && it->data == m_data) {
      e.erase(it);
      return;
    }
}

const void* AfxFindResource(HINSTANCE module, UINT type, UINT id) {
  std::lock_guard<std::mutex> g(table().lock);
  for (const Entry& e : table().entries)
    if ((module == nullptr || e.module == module) && e.type == type && e.id == id) return e.data;
  return nullptr;
}
