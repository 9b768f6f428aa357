// Recently-used lists: short lists of strings, newest first, kept per user
// in the registry (HKEY_CURRENT_USER, the key
// "Software\Vorn Technology\Vorn Analytic Server\8.1\RecentlyUsedList\<name>"
// with "MaxItems" REG_DWORD and "ValueItems" REG_MULTI_SZ), and the
// multi-string operations they are made of.
//
// A multi-string is its strings one after another, each ending with a NUL,
// and one more NUL after the last (the empty one is two NULs); here a
// std::string holding exactly those bytes. An empty string cannot be an
// item (it would end the multi-string).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace recentlist {

std::string EmptyMultiString();
// The number of strings (0 for the empty one).
size_t Count(std::string_view multi);
// The string lengths plus one NUL each, plus the final NUL (2 when empty).
size_t TotalSize(std::string_view multi);
// Item i; none when i is not below the count.
std::optional<std::string> Item(std::string_view multi, size_t i);
// The index of the first item equal to s byte for byte; -1 when none.
int Find(std::string_view multi, std::string_view s);
// Without item i (an index that names no item removes nothing).
std::string Remove(std::string_view multi, int i);
// With s placed before item i (at the end when i is not below the count).
std::string Insert(std::string_view multi, std::string_view s, size_t i);

}  // namespace recentlist

// One list. Registry failures are silent: a key that cannot be opened or
// made leaves an empty list without a name, whose Save and Delete do
// nothing. Adding and clearing reach the registry only through Save.
class CRecentlyUsedList {
 public:
  // Opens the list's key; when it is missing and createWhenMissing is set,
  // makes it with the default maximum and an empty list. With a key the
  // maximum and the items are read from it.
  CRecentlyUsedList(const char* name, bool createWhenMissing, uint32_t defaultMaximum);
  // Writes both values into the existing key (never makes it).
  void Save() const;
  // Deletes the list's key.
  void Delete() const;
  // Enabled only: an item already there moves to the front; otherwise, with
  // the maximum or more items, the one at position maximum - 1 goes first
  // (so a list above its maximum stays there, and a maximum of 0 never
  // removes anything), then the string goes to the front.
  void AddItem(const char* item);
  // Enabled only: a copy of the item (none beyond the list); a disabled
  // list leaves *item as it was. Answers 0.
  int GetItem(uint32_t index, std::optional<std::string>* item) const;
  // The number of items; 0 while disabled.
  void GetCount(uint32_t* count) const;
  // Enabled with items storage: empties the list in memory and answers 1;
  // else 0.
  int Clear();
  // Answers the previous flag. Lists start disabled.
  bool SetEnabled(bool enabled);
  bool IsEnabled() const { return m_enabled; }
  uint32_t GetMaximum() const { return m_maximum; }
  bool HasName() const { return m_name.has_value(); }

 private:
  std::string KeyPath() const;
  uint32_t m_maximum = 0;
  std::string m_items;
  std::optional<std::string> m_name;
  bool m_enabled = false;
};
