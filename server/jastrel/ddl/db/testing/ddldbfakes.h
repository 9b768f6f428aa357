// Doubles of the database open, close and snapshot calls (jastrel_dcl's
// al_fs_*, dclGetPvdbErrMsg, internal_xopen and internal_xclose) for this
// folder's tests over the fake engine, where the real ones find no engine
// snapshot state; never linked with jastrel_dcl. Each records its arguments
// and answers as the test sets; the snapshot calls end the process with 31
// and 32 where the real ones do. Tests only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "server/jastrel/ddl/db/ddldb.h"

struct DdlDbFakes {
  std::vector<std::string> calls;  // names in order ("al_fs_init", ...)
  std::vector<FSENV> inits;
  struct Use {
    std::string file;
    uint32_t major, minor;
  };
  std::vector<Use> uses;
  int64_t useResult = 0;  // negative: the process ends with 31
  uint32_t version = 0x00010002;  // what al_fs_getversion answers
  struct Apply {
    std::string file, change;
  };
  std::vector<Apply> applies;
  int64_t applyResult = 0;  // negative: the process ends with 32
  struct Commit {
    std::string file, keep;
    int64_t setCurrent;
  };
  std::vector<Commit> commits;
  int64_t commitResult = 0;
  uint32_t commitVersion = 0x00010002;
  // internal_xopen: makes openSlot current and sets the user's id to
  // openUserId (1 answered); openResult < 0 is answered instead.
  struct Open {
    std::string name, schema;
  };
  std::vector<Open> opens;
  int64_t openResult = 1;
  int64_t openSlot = 1;
  int64_t openUserId = 77;
  // internal_xclose: the slot and user id it saw, in order; the answers
  // queued in closeResults (0 when none is left).
  struct Close {
    int64_t slot, userId;
  };
  std::vector<Close> closes;
  std::vector<int64_t> closeResults;
};
DdlDbFakes& ddlDbFakes();
void ddlDbFakesReset();
