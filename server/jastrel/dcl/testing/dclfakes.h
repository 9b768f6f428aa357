// Doubles of what the open and close call up: the catalog's resolution of a
// name (XOpenGetOpenInfo) over the databases a test registers, and the
// engine mount and dismount, which record their calls and answer as the test
// scripts. dclFakesReset installs them (dclSetServices) and forgets the
// version cache. The dictionary's neighbours of a program that links this
// library open and close through the real xopen0 and xclose0. Tests only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct envblock;
struct dbdesc;

struct DclFakes {
  // The databases the resolution knows (by name, any case): the result it
  // answers and the catalog id; any other name answers -122.
  struct Db {
    int64_t result = 1;
    int64_t locId = 0;
    std::string folder;  // dbpath ("" for "/db/<name>/")
  };
  std::map<std::string, Db> databases;
  std::vector<std::string> resolved;  // names asked, in order
  // Mounts: the slots mounted; mountResult < 0 fails, mountRaises raises.
  std::vector<int64_t> mounts;
  int64_t mountResult = 0;
  bool mountRaises = false;
  struct Dismount {
    int64_t slot, envCurdb;
    std::string keep;  // "" for none
    bool keepGiven;
    int64_t setCurrent;
  };
  std::vector<Dismount> dismounts;
  std::vector<int64_t> dismountResults;  // answered in order, then 0
  std::function<void(envblock*)> onMount;  // runs at each mount first
};
DclFakes& dclFakes();
void dclFakesReset();
// The resolution double alone, for a table whose mount is the real one.
int64_t dclFakeOpenInfo(envblock* env, const char* name, dbdesc* db, int64_t* dbid);
