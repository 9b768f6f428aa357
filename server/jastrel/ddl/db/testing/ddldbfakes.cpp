// Doubles of the dispatch's and the trace's calls; see ddldbfakes.h.
#include "server/jastrel/ddl/db/testing/ddldbfakes.h"

#include <cstdio>
#include <cstring>

#include "server/jastrel/dcl/dcl.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"

// One instance for the whole process, created at first use; the doubles below and the tests share
// it, so each test should begin with ddlDbFakesReset.
DdlDbFakes& ddlDbFakes() {
  static DdlDbFakes f;
  return f;
}

void ddlDbFakesReset() { ddlDbFakes() = DdlDbFakes{}; }

int64_t al_fs_init(envblock* /*env*/, const FSENV* fsenv) {
  ddlDbFakes().calls.emplace_back("al_fs_init");
  // Stored by value, because the caller's FSENV is a local that ends with ddlOpenCorDatabase.
  ddlDbFakes().inits.push_back(*fsenv);
  return 0;
}

int64_t al_fs_use_snapshot(envblock* /*env*/, const char* dbname, uint32_t major, uint32_t minor) {
  DdlDbFakes& f = ddlDbFakes();
  f.calls.emplace_back("al_fs_use_snapshot");
  f.uses.push_back({dbname, major, minor});
  // The call is recorded first, but a negative result then ends the process, so a test sees the
  // exit code and not a return value.
  if (f.useResult < 0) {
    fprintf(stderr, "snapshot refused\n");
    exitProcess(31);
  }
  return f.useResult;
}

void al_fs_getversion(envblock* /*env*/, uint32_t* version) {
  ddlDbFakes().calls.emplace_back("al_fs_getversion");
  *version = ddlDbFakes().version;
}

int64_t al_fs_applyupdate(envblock* /*env*/, const char* dbname, const char* changefile) {
  DdlDbFakes& f = ddlDbFakes();
  f.calls.emplace_back("al_fs_applyupdate");
  f.applies.push_back({dbname, changefile});
  if (f.applyResult < 0) {
    fprintf(stderr, "change file refused\n");
    exitProcess(32);
  }
  return f.applyResult;
}

int64_t al_fs_commitupdate(envblock* /*env*/, const char* dbname, const char* keepchange, uint32_t* version,
                           int64_t setCurrent) {
  DdlDbFakes& f = ddlDbFakes();
  f.calls.emplace_back("al_fs_commitupdate");
  f.commits.push_back({dbname, keepchange, setCurrent});
  // On failure the version is left alone, so ddlCloseCorDatabase keeps the 0 it started with.
  if (f.commitResult >= 0) *version = f.commitVersion;
  return f.commitResult;
}

// The text is allocated on x_CallHeap and passes to the caller; setHardError frees it. Codes other
// than the three listed share one general message.
void dclGetPvdbErrMsg(envblock* env, int64_t code, char** out) {
  const char* text = code == -3212   ? "ERROR 3212: Cannot execute KEEP CHANGE for a non-master instance"
                     : code == -3210 ? "ERROR 3210: KEEP CHANGE cannot be used in Real Mode"
                     : code == -3241 ? "ERROR 3241: invalid snapshot number"
                                     : "ERROR: snapshot failure";
  *out = static_cast<char*>(hpAlloc(env, x_CallHeap, 128));
  snprintf(*out, 128, "%s", text);
}

int64_t internal_xopen(envblock* env, const char* name, const char* schema) {
  DdlDbFakes& f = ddlDbFakes();
  f.calls.emplace_back("internal_xopen");
  f.opens.push_back({name, schema});
  // A refused open changes neither slot nor user, so after it ddlSetdb has no second database to
  // close.
  if (f.openResult < 0) return f.openResult;
  env->curdb = f.openSlot;
  env->xactive->userID = f.openUserId;
  return f.openResult;
}

int64_t internal_xclose(envblock* env, int64_t /*closeType*/) {
  DdlDbFakes& f = ddlDbFakes();
  f.calls.emplace_back("internal_xclose");
  // Taken at the moment of the call, which shows whose database was closed. With the default
  // answers and slot 0 as the old one, a switch records slot 0 with the old user; if that close
  // fails, slot 1 with user 77 follows.
  f.closes.push_back({env->curdb, env->xactive->userID});
  // Each call uses up one queued answer. With -5 alone in the queue, the close of the old database
  // fails and the clean-up close of the new one answers 0.
  if (f.closeResults.empty()) return 0;
  const int64_t rc = f.closeResults.front();
  f.closeResults.erase(f.closeResults.begin());
  return rc;
}
