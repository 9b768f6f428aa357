// Doubles of the open's calls up; see dclfakes.h.
#include "server/jastrel/dcl/testing/dclfakes.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "server/jastrel/dcl/dcl.h"
#include "server/jastrel/dd/ddservices.h"
#include "server/jastrel/dd/testing/neighbours.h"
#include "server/jastrel/util/except.h"

// Answers the open's calls from the one DclFakes record, which the test fills beforehand and reads
// afterwards. The resolution looks names up in databases, and mount and dismount log each call
// before they answer with the scripted result. dclFakesReset clears the record and installs the
// doubles, so a test resets first and scripts second.
int64_t dclFakeOpenInfo(envblock* env, const char* name, dbdesc* db, int64_t* dbid) {
  DclFakes& f = dclFakes();
  {
    // The resolution runs before the table lock: sessions may meet here.
    static std::mutex m;
    std::lock_guard<std::mutex> g(m);
    f.resolved.emplace_back(name);
  }
  for (const auto& [known, d] : f.databases) {
    if (strcasecmp(known.c_str(), name) != 0) continue;
    if (d.result < 0) return d.result;
    snprintf(db->acLocationName, sizeof db->acLocationName, "%s", known.c_str());
    snprintf(db->acDDFileName, sizeof db->acDDFileName, "%s", known.c_str());
    if (d.folder.empty()) snprintf(db->dbpath, sizeof db->dbpath, "/db/%s/", known.c_str());
    else snprintf(db->dbpath, sizeof db->dbpath, "%s", d.folder.c_str());
    *dbid = d.locId;
    return d.result;
  }
  snprintf(env->errvl1, sizeof env->errvl1, "%s", name);
  return -122;
}

namespace {

int64_t mount(envblock* env, int64_t slot) {
  DclFakes& f = dclFakes();
  if (f.onMount) f.onMount(env);
  // Logged before the raise, so a refused mount still shows in mounts.
  f.mounts.push_back(slot);
  if (f.mountRaises) excJump(env->exceptions, excError(env, -1, "mount refused"));
  return f.mountResult;
}

int64_t dismount(envblock* env, int64_t slot, const char* keep, int64_t setCurrent) {
  DclFakes& f = dclFakes();
  f.dismounts.push_back({slot, env->curdb, keep ? keep : "", keep != nullptr, setCurrent});
  // The nth dismount takes the nth scripted answer: with {-5} the first fails and the second gives
  // 0.
  const size_t i = f.dismounts.size() - 1;
  return i < f.dismountResults.size() ? f.dismountResults[i] : 0;
}

constexpr dclServices kFakes{dclFakeOpenInfo, mount, dismount};

}  // namespace

DclFakes& dclFakes() {
  static DclFakes f;
  return f;
}

void dclFakesReset() {
  dclFakes() = DclFakes{};
  FS_Major = FS_Minor = 0xFFFFFFFF;
  // Replaces any table set before, so a test with its own services installs them after the reset.
  dclSetServices(&kFakes);
}

void ddNeighboursOpenEntries(ddServices& t) {
  t.xopen0 = xopen0;
  t.xclose0 = xclose0;
}
