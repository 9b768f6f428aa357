// Shared helpers of the component object tests: a private registry and the
// test server module beside the test program.
#pragma once

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/com/comimpl.h"
#include "platform/com/tests/com_test_env.h"
#include "platform/registry/registry.h"

namespace comtest {

// Every key below `key` and its values ("  name=text (size)"), one line
// each, keys in order, depth first.
inline void DumpKeys(HKEY root, const std::string& key, std::vector<std::string>* out) {
  HKEY k = nullptr;
  if (RegOpenKeyEx(root, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return;
  out->push_back(key);
  char name[256];
  BYTE data[512];
  for (DWORD i = 0;; ++i) {
    DWORD n = sizeof name, size = sizeof data, type = 0;
    if (RegEnumValue(k, i, name, &n, nullptr, &type, data, &size) != ERROR_SUCCESS) break;
    std::string v(reinterpret_cast<char*>(data), size);
    while (!v.empty() && v.back() == 0) v.pop_back();
    out->push_back("  " + std::string(name, n) + "=" + v + " (" + std::to_string(size) + ")");
  }
  std::vector<std::string> children;
  for (DWORD i = 0;; ++i) {
    DWORD n = sizeof name;
    if (RegEnumKeyEx(k, i, name, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    children.emplace_back(name, n);
  }
  RegCloseKey(k);
  for (const std::string& c : children) DumpKeys(root, key + "\\" + c, out);
}

// The text of a class-root value, "<none>" when missing.
inline std::string ClassText(const std::string& key, const char* name = nullptr) {
  HKEY k = nullptr;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return "<none>";
  char v[4096];
  DWORD size = sizeof v;
  DWORD type = 0;
  LONG rc = RegQueryValueEx(k, name, nullptr, &type, reinterpret_cast<BYTE*>(v), &size);
  RegCloseKey(k);
  if (rc != ERROR_SUCCESS) return "<none>";
  if (type == REG_DWORD && size == 4) {
    DWORD d;
    memcpy(&d, v, 4);
    return "dword:" + std::to_string(d);
  }
  std::string text(v, size);
  while (!text.empty() && text.back() == 0) text.pop_back();
  return text;
}

inline bool ClassKeyExists(const std::string& key) {
  HKEY k = nullptr;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
  RegCloseKey(k);
  return true;
}

// What an object saves into a fresh memory stream.
inline std::string SavedBytes(IPersistStream* object) {
  ComPtr<IStream> s;
  EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, s.out()), S_OK);
  EXPECT_EQ(object->Save(s.get(), TRUE), S_OK);
  LARGE_INTEGER zero{0};
  s->Seek(zero, STREAM_SEEK_SET, nullptr);
  std::string out;
  char buf[256];
  ULONG n = 0;
  while (SUCCEEDED(s->Read(buf, sizeof buf, &n)) && n > 0) out.append(buf, n);
  return out;
}

}  // namespace comtest
