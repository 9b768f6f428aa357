// Text helpers the component's units share.
#pragma once

#include <cstddef>
#include <cstring>

namespace sysdb {

// Copies at most max characters of src and terminates.
inline void copyCut(char* dst, const char* src, size_t max) {
  size_t n = strnlen(src, max);
  memcpy(dst, src, n);
  dst[n] = '\0';
}

// Appends '/' when the folder (in a buffer of size bytes) does not end in one.
inline void addSlash(char* folder, size_t size) {
  size_t n = strlen(folder);
  if ((n == 0 || folder[n - 1] != '/') && n + 1 < size) {
    folder[n] = '/';
    folder[n + 1] = '\0';
  }
}

}  // namespace sysdb
