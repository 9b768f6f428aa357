// Stand-ins for layers that are not built yet; see standin.h.
#include "server/jastrel/util/standin.h"

#include <cstring>
#include <map>
#include <mutex>

#include "server/jastrel/util/capblob.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"

namespace {

struct Catalog {
  // Guards blobs alone; the diagnostics records below are read and written without it.
  std::mutex mutex;
  std::map<int64_t, std::string> blobs;
};

Catalog& catalog() {
  // Built on the first call, so a static initializer in another source file can already store
  // blobs.
  static Catalog c;
  return c;
}

StandinCond last_cond;
DiagCondition first_cond;
std::string last_objname;
int64_t last_diag_kind = 0;
int64_t rollback_count = 0;

}  // namespace

void diagAddCond(envblock* env, const char* sqlstate, int64_t objtype, int64_t objid, const char* objname,
                 const char* schema, int64_t optid, const char* text) {
  // Without a transaction and its area nothing is recorded, so the previous condition stays
  // readable.
  if (!env->xactive || !env->xactive->pstDiag) return;
  // The test sees the count before the increment: the first call goes 0 to 1 and fills first_cond,
  // the second goes 1 to 2 and leaves it alone.
  if (env->xactive->pstDiag->sNumber++ == 0)
    first_cond = DiagCondition{sqlstate ? sqlstate : "", text ? text : "", schema ? schema : "", objname ? objname : "", ""};
  last_objname = objname ? objname : "";
  last_cond = StandinCond{sqlstate ? sqlstate : "", objtype, text ? text : "", objid, schema ? schema : "", optid};
}

const StandinCond& standinLastCond() { return last_cond; }
// The pointer refers to the one static record, which the next area's first condition overwrites;
// copy what must outlast that.
const DiagCondition* diagFirstCondition(envblock* env) {
  if (!env->xactive || !env->xactive->pstDiag || env->xactive->pstDiag->sNumber == 0) return nullptr;
  return &first_cond;
}
const std::string& standinLastCondObjname() { return last_objname; }

void diagInit(envblock* env, int64_t kind) {
  last_diag_kind = kind;
  // Zeroing the count is enough to retire first_cond, since diagFirstCondition answers null at 0;
  // last_cond survives.
  if (env->xactive && env->xactive->pstDiag) env->xactive->pstDiag->sNumber = 0;
}

int64_t standinLastDiagKind() { return last_diag_kind; }

void internal_xrollbak(envblock* /*env*/, int64_t /*qd*/) { rollback_count++; }
int64_t standinRollbackCount() { return rollback_count; }

void utlSqlstateOfCode(envblock* /*env*/, int64_t code, errSqlstate* out) {
  out->sqlcode = code;
  // Six bytes: the five characters and their terminating NUL.
  memcpy(out->sqlstate, "HY000", 6);
  out->text[0] = '\0';
}

void utlCatalogBlobQuery(envblock* env, int64_t blobid, CapBlobData* out) {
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
    // Copied under the lock, so the allocation below runs without it and a later put or reset
    // cannot alter the answer.
    bytes = it->second;
  }
  // One byte more than the blob for a NUL that liBytes leaves out: a 3-byte blob takes 4 bytes and
  // reports 3, an empty one still gets a non-null pointer.
  auto* p = static_cast<char*>(hpAlloc(env, x_CallHeap, static_cast<int64_t>(bytes.size()) + 1));
  memcpy(p, bytes.data(), bytes.size());
  p[bytes.size()] = '\0';
  out->liBytes = static_cast<int64_t>(bytes.size());
  out->pcData = p;
}

void standinBlobPut(int64_t blobid, const std::string& bytes) {
  Catalog& c = catalog();
  std::lock_guard<std::mutex> g(c.mutex);
  c.blobs[blobid] = bytes;
}

void standinBlobReset() {
  Catalog& c = catalog();
  std::lock_guard<std::mutex> g(c.mutex);
  c.blobs.clear();
  // Object name, diagnostics kind and rollback count carry over a reset, so compare the count with
  // a value read beforehand.
  last_cond = StandinCond{};
}
