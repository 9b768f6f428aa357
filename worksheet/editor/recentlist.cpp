/*
 * Keeps a list of strings, latest first, as one multi-string and stores it with its maximum length
 * in the current user's registry. The helper functions do not edit in place: they split the text
 * into views, change the vector and join a new string. The constructor loads the list, AddItem and
 * Clear change it in memory only, and Save writes it back. An object left without a name still
 * works in memory, but Save and Delete then do nothing.
 */
#include "worksheet/editor/recentlist.h"

#include <algorithm>
#include <vector>

#include "platform/registry/registry.h"

namespace recentlist {

namespace {

// The items' views, in order.
std::vector<std::string_view> Split(std::string_view multi) {
  // The views point into multi, so its buffer has to outlive them; callers join or copy before
  // replacing it.
  std::vector<std::string_view> items;
  size_t at = 0;
  // An empty item reads as the end of the list, so empty strings cannot be stored.
  while (at < multi.size() && multi[at] != 0) {
    size_t end = multi.find('\0', at);
    // A last item without its NUL is accepted: both "a\0b" and "a\0b\0\0" give a and b.
    if (end == std::string_view::npos) end = multi.size();
    items.push_back(multi.substr(at, end - at));
    at = end + 1;
  }
  return items;
}

std::string Join(const std::vector<std::string_view>& items) {
  std::string multi;
  for (std::string_view s : items) {
    multi += s;
    multi += '\0';
  }
  // An empty list is written as two NULs. The items a and b become "a\0b\0\0", 5 bytes.
  if (items.empty()) multi += '\0';
  multi += '\0';
  return multi;
}

}  // namespace

std::string EmptyMultiString() { return std::string(2, '\0'); }

size_t Count(std::string_view multi) { return Split(multi).size(); }

size_t TotalSize(std::string_view multi) {
  const std::vector<std::string_view> items = Split(multi);
  if (items.empty()) return 2;
  // Counts what Join would produce: the closing NUL plus each item with its own, so a and b give 1
  // + 2 + 2 = 5.
  size_t n = 1;
  for (std::string_view s : items) n += s.size() + 1;
  return n;
}

std::optional<std::string> Item(std::string_view multi, size_t i) {
  const std::vector<std::string_view> items = Split(multi);
  if (i >= items.size()) return std::nullopt;
  return std::string(items[i]);
}

int Find(std::string_view multi, std::string_view s) {
  const std::vector<std::string_view> items = Split(multi);
  // The comparison is exact, so items that differ only in case are separate entries.
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i] == s) return static_cast<int>(i);
  return -1;
}

std::string Remove(std::string_view multi, int i) {
  std::vector<std::string_view> items = Split(multi);
  // An index out of range removes nothing, yet the string is still rebuilt; the constructor relies
  // on this with -1.
  if (i >= 0 && static_cast<size_t>(i) < items.size()) items.erase(items.begin() + i);
  return Join(items);
}

std::string Insert(std::string_view multi, std::string_view s, size_t i) {
  std::vector<std::string_view> items = Split(multi);
  // A position past the end is clamped and appends.
  items.insert(items.begin() + static_cast<std::ptrdiff_t>(std::min(i, items.size())), s);
  return Join(items);
}

}  // namespace recentlist

namespace {

constexpr const char* kListsKey = "Software\\Vorn Technology\\Vorn Analytic Server\\8.1\\RecentlyUsedList\\";

void WriteValues(HKEY key, uint32_t maximum, const std::string& items) {
  DWORD m = maximum;
  RegSetValueEx(key, "MaxItems", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&m), sizeof m);
  // REG_MULTI_SZ data has to include its closing NULs in the byte count, which TotalSize does.
  RegSetValueEx(key, "ValueItems", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(items.data()),
                static_cast<DWORD>(recentlist::TotalSize(items)));
}

}  // namespace

std::string CRecentlyUsedList::KeyPath() const { return std::string(kListsKey) + (m_name ? *m_name : ""); }

CRecentlyUsedList::CRecentlyUsedList(const char* name, bool createWhenMissing, uint32_t defaultMaximum)
    : m_items(recentlist::EmptyMultiString()) {
  if (name == nullptr) return;
  m_name = name;
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_CURRENT_USER, KeyPath().c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) {
    key = nullptr;
    DWORD disposition = 0;
    // Defaults are written only to a key created here; an existing key keeps its values. Both
    // cases then continue with the reads below.
    if (createWhenMissing &&
        RegCreateKeyEx(HKEY_CURRENT_USER, KeyPath().c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                       nullptr, &key, &disposition) == ERROR_SUCCESS) {
      m_maximum = defaultMaximum;
      WriteValues(key, m_maximum, m_items);
    } else {
      key = nullptr;
    }
  }
  if (key == nullptr) {
    // Dropping the name is what turns Save and Delete into no-ops when no key could be opened or
    // created.
    m_name.reset();
    return;
  }
  DWORD maximum = 0, size = sizeof maximum, type = 0;
  // A value of another size is ignored and m_maximum stays as it was.
  if (RegQueryValueEx(key, "MaxItems", nullptr, &type, reinterpret_cast<BYTE*>(&maximum), &size) == ERROR_SUCCESS &&
      size == sizeof maximum)
    m_maximum = maximum;
  // A small read first; the reported size when the value is longer.
  std::string buffer(2, '\0');
  // Two bytes are exactly an empty list, so that case needs no second read. For longer data the
  // call reports ERROR_MORE_DATA and puts the needed length into size.
  size = 2;
  LONG r = RegQueryValueEx(key, "ValueItems", nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size);
  if (r == ERROR_MORE_DATA) {
    buffer.assign(size, '\0');
    r = RegQueryValueEx(key, "ValueItems", nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size);
  }
  if (r == ERROR_SUCCESS) {
    buffer.resize(size);
    // Removing nothing rebuilds it: a value stored without its final NULs
    // still becomes a whole multi-string.
    m_items = recentlist::Remove(buffer, -1);
  }
  RegCloseKey(key);
}

void CRecentlyUsedList::Save() const {
  if (!m_name) return;
  HKEY key = nullptr;
  // Opens without creating, so once Delete has removed the key, Save does not bring it back.
  if (RegOpenKeyEx(HKEY_CURRENT_USER, KeyPath().c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
  WriteValues(key, m_maximum, m_items);
  RegCloseKey(key);
}

void CRecentlyUsedList::Delete() const {
  if (m_name) RegDeleteKey(HKEY_CURRENT_USER, KeyPath().c_str());
}

void CRecentlyUsedList::AddItem(const char* item) {
  if (!m_enabled || item == nullptr || *item == 0) return;
  const int at = recentlist::Find(m_items, item);
  // A known item is moved, and nothing is dropped for it. With maximum 3 and a, b, c, adding b
  // gives b, a, c; adding d then drops c and gives d, b, a.
  if (at >= 0) {
    m_items = recentlist::Remove(m_items, at);
  } else if (recentlist::Count(m_items) >= m_maximum) {
    m_items = recentlist::Remove(m_items, static_cast<int>(m_maximum) - 1);
  }
  m_items = recentlist::Insert(m_items, item, 0);
}

int CRecentlyUsedList::GetItem(uint32_t index, std::optional<std::string>* item) const {
  // While disabled the caller's value is left untouched; an index past the end sets it to nullopt.
  // The return value is 0 either way.
  if (m_enabled && item != nullptr) *item = recentlist::Item(m_items, index);
  return 0;
}

void CRecentlyUsedList::GetCount(uint32_t* count) const {
  if (count != nullptr) *count = m_enabled ? static_cast<uint32_t>(recentlist::Count(m_items)) : 0;
}

int CRecentlyUsedList::Clear() {
  if (!m_enabled) return 0;
  // The stored list stays in the registry until Save.
  m_items = recentlist::EmptyMultiString();
  return 1;
}

bool CRecentlyUsedList::SetEnabled(bool enabled) {
  // The former state is returned so that a caller can restore it later.
  const bool was = m_enabled;
  m_enabled = enabled;
  return was;
}
