// Inside the open and close: the table lock, the request record and codes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "server/jastrel/dcl/dcl.h"
#include "server/jastrel/util/xsem.h"

struct EngApiCA;

constexpr int64_t DCL_NO_SLOT = -117;
constexpr int64_t DCL_LOCKED = -292;
constexpr int64_t DCL_OTHER_DATABASE = -97;
constexpr size_t DCL_DBNAME_SIZE = 130;  // a database name or folder and its NUL

// mtxDbDesc for a scope, released at its end or earlier by release().
struct DbDescLock {
  explicit DbDescLock(envblock* env);
  ~DbDescLock() { release(); }
  DbDescLock(const DbDescLock&) = delete;
  DbDescLock& operator=(const DbDescLock&) = delete;
  void release();
  envblock* env;
  bool held = false;
};

// The communication area of the request the context runs, or null.
EngApiCA* dclRequestArea(envblock* env);

// Whether a row-wise or three-phase load of the session is unfinished; the
// close rolls them back (the loaders' own calls: load/load.h's, load/load3.h's).
void XApiLoadChkClose(envblock* env);
void XApi3PhazeChkClose(envblock* env);
bool XApiLoadLeaveJoined(envblock* env);
