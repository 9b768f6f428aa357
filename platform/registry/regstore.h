// The stored form of one root's registry and its atomic replacement.
//
// File: "CVRG", version (u32, 1), key count (u32), then per key its path
// (u32 length, bytes; "\"-separated, no leading or trailing separator; the
// root itself is the empty path and stored only when it holds values) and
// its values (u32 count; per value u32 name length, name, u32 type, u32 size,
// data), keys in order of their case-folded paths, values in the order they
// were first set; last the CRC-32 (IEEE) of everything before it. All
// integers little-endian.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/afx/afxtypes.h"

namespace regstore {

struct Value {
  std::string name;
  DWORD type;
  std::string data;
};

struct Key {
  std::string path;  // as created, case kept
  std::vector<Value> values;
};

// Keys by case-folded path; the root ("") always exists.
struct Store {
  std::map<std::string, Key> keys;
};

std::string fold(const std::string& s);
Value* find_value(Key& key, const std::string& name);

std::string encode(const Store& store);
// False when the bytes are not a whole, undamaged store.
bool decode(const std::string& bytes, Store* store);

// Results are the registry's error codes.
LONG load(const std::string& file, Store* store);
// Writes file.tmp, syncs it, renames it over file and syncs the folder.
LONG replace(const std::string& file, const Store& store, bool machineWide);

// An exclusive lock of a store for one read-change-write, on file.lock.
class WriteLock {
 public:
  explicit WriteLock(const std::string& file, bool machineWide);
  ~WriteLock();
  WriteLock(const WriteLock&) = delete;
  WriteLock& operator=(const WriteLock&) = delete;
  LONG status() const { return m_status; }

 private:
  int m_fd = -1;
  LONG m_status;
};

}  // namespace regstore
