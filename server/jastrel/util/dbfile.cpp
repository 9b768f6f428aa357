#include "server/jastrel/util/dbfile.h"

#include <cstdio>

const char* utlDataFileExt(int64_t fileNo) {
  // The engine names data file n "<name>.N" and n in at least two hex digits.
  static thread_local char ext[16];
  snprintf(ext, sizeof ext, ".N%02x", static_cast<unsigned>(fileNo));
  return ext;
}
