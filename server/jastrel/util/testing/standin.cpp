// Doubles of the diagnostics area and the blob reader; see standin.h.
#include "server/jastrel/util/testing/standin.h"

#include <cstring>
#include <map>
#include <mutex>

#include "server/jastrel/util/capblob.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/xtrace.h"

namespace {

struct Catalog {
  std::mutex mutex;
  std::map<int64_t, std::string> blobs;
};

Catalog& catalog() {
  static Catalog c;
  return c;
}

StandinCond last_cond;
DiagCondition first_cond;
std::string last_objname;
int64_t last_diag_kind = 0;
bool serving_blobs = false;

const char* orEmpty(const char* s) { return s ? s : ""; }

void addCond(envblock* env, const char* sqlstate, int64_t objtype, int64_t objid, const char* objname,
             const char* schema, int64_t optid, const char* text) {
  if (!env->xactive || !env->xactive->pstDiag) return;
  if (env->xactive->pstDiag->sNumber++ == 0)
    first_cond = DiagCondition{orEmpty(sqlstate), orEmpty(text), orEmpty(schema), orEmpty(objname), ""};
  last_objname = orEmpty(objname);
  last_cond = StandinCond{orEmpty(sqlstate), objtype, orEmpty(text), objid, orEmpty(schema), optid};
}

void init(envblock* env, int64_t kind) {
  last_diag_kind = kind;
  if (env->xactive && env->xactive->pstDiag) env->xactive->pstDiag->sNumber = 0;
}

const DiagCondition* firstCondition(envblock* env) {
  if (!env->xactive || !env->xactive->pstDiag || env->xactive->pstDiag->sNumber == 0) return nullptr;
  return &first_cond;
}

void conflict(envblock* env, int64_t /*sOpcode*/) {
  addCond(env, "23000", -1, 0, nullptr, nullptr, 0, nullptr);
  excJump(env->exceptions, excError(env, -1, "integrity constraint violation"));
}

void resInitDiag(envblock* env) { init(env, -1); }

constexpr diagServices kDouble{addCond, init, firstCondition, conflict, resInitDiag};
const bool installed = (diagSetServices(&kDouble), true);

void blobQuery(envblock* env, int64_t blobid, CapBlobData* out) {
  std::string bytes;
  {
    Catalog& c = catalog();
    std::lock_guard<std::mutex> g(c.mutex);
    auto it = c.blobs.find(blobid);
    if (it == c.blobs.end()) {
      out->liBytes = 0;
      out->pcData = nullptr;
      excJump(env->exceptions, excError(env, -1, "blob not found in system.blobs"));
      return;
    }
    bytes = it->second;
  }
  auto* p = static_cast<char*>(hpAlloc(env, x_CallHeap, static_cast<int64_t>(bytes.size()) + 1));
  memcpy(p, bytes.data(), bytes.size());
  p[bytes.size()] = '\0';
  out->liBytes = static_cast<int64_t>(bytes.size());
  out->pcData = p;
}

}  // namespace

const diagServices& standinDiagServices() {
  (void)installed;
  return kDouble;
}
const StandinCond& standinLastCond() { return last_cond; }
const std::string& standinLastCondObjname() { return last_objname; }
int64_t standinLastDiagKind() { return last_diag_kind; }

void standinBlobPut(int64_t blobid, const std::string& bytes) {
  Catalog& c = catalog();
  std::lock_guard<std::mutex> g(c.mutex);
  c.blobs[blobid] = bytes;
  XSetBlobQuery(blobQuery);
  serving_blobs = true;
}

void standinBlobReset() {
  Catalog& c = catalog();
  std::lock_guard<std::mutex> g(c.mutex);
  c.blobs.clear();
  last_cond = StandinCond{};
  if (serving_blobs) XSetBlobQuery(nullptr);
  serving_blobs = false;
}

void standinTables() {
  static dbdesc slots[4];
  if (!x_dbdesc) x_dbdesc = slots;
}
