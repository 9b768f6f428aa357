// The diagnostics recorder and the blob reader of the tests; see standin.h.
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
  // Held for each use of blobs, and also while the reader is installed or removed.
  std::mutex mutex;
  std::map<int64_t, std::string> blobs;
};

Catalog& catalog() {
  static Catalog c;
  return c;
}

StandinCond last_cond;
std::string last_objname;
int64_t last_diag_kind = 0;
// True while a reader installed by standinBlobPut is in place; tells the reset whether there is
// one to take out.
bool serving_blobs = false;

const char* orEmpty(const char* s) { return s ? s : ""; }

// A test's bare header (no records) counts its conditions, as tests read them.
bool bare(const diagHeader* d) { return d && !d->mobDiag && !d->pstFirstCond; }

void addCond(envblock* env, const char* sqlstate, int64_t objtype, int64_t objid, const char* objname,
             const char* schema, int64_t optid, const char* text) {
  // A request without a transaction gives null, which bare() rejects: the count is skipped but the
  // condition is still kept for the accessors.
  diagHeader* d = env->xactive ? env->xactive->pstDiag : nullptr;
  if (bare(d)) d->sNumber++;
  last_objname = orEmpty(objname);
  last_cond = StandinCond{orEmpty(sqlstate), objtype, orEmpty(text), objid, orEmpty(schema), optid};
}

void init(envblock* env, int64_t kind) {
  last_diag_kind = kind;
  diagHeader* d = env->xactive ? env->xactive->pstDiag : nullptr;
  // Headers that hold real records are left untouched, as their count belongs to the real area.
  if (bare(d)) d->sNumber = 0;
}

// Nothing kept here depends on this event, so the recorder's slot gets an empty function.
void resInit(envblock*) {}

constexpr diagRecorder kRecorder{addCond, init, resInit};
// A recorder of its own a test library installed first stays (it calls this one).
const bool installed = (diagCurrentRecorder() ? void() : diagSetRecorder(&kRecorder), true);

void blobQuery(envblock* env, int64_t blobid, CapBlobData* out) {
  std::string bytes;
  {
    Catalog& c = catalog();
    std::lock_guard<std::mutex> g(c.mutex);
    auto it = c.blobs.find(blobid);
    if (it == c.blobs.end()) {
      // The descriptor is emptied before the raise, so a handler that looks at it finds no bytes
      // rather than an earlier blob's.
      out->liBytes = 0;
      out->pcData = nullptr;
      excJump(env->exceptions, excError(env, -1, "blob not found in system.blobs"));
      return;
    }
    // The private copy lets the lock go before heap memory is requested.
    bytes = it->second;
  }
  // The result lives in the request's x_CallHeap, not in the catalog, so a reset leaves it intact.
  // The extra byte holds a NUL not counted in liBytes.
  auto* p = static_cast<char*>(hpAlloc(env, x_CallHeap, static_cast<int64_t>(bytes.size()) + 1));
  memcpy(p, bytes.data(), bytes.size());
  p[bytes.size()] = '\0';
  out->liBytes = static_cast<int64_t>(bytes.size());
  out->pcData = p;
}

}  // namespace

const diagRecorder& standinRecorder() {
  (void)installed;
  // A constexpr object needs no run-time initialization, so the reference is usable even from
  // another file's static initializer.
  return kRecorder;
}
const StandinCond& standinLastCond() { return last_cond; }
const std::string& standinLastCondObjname() { return last_objname; }
int64_t standinLastDiagKind() { return last_diag_kind; }

void standinBlobPut(int64_t blobid, const std::string& bytes) {
  Catalog& c = catalog();
  std::lock_guard<std::mutex> g(c.mutex);
  c.blobs[blobid] = bytes;
  // Repeated on each put, which also brings the reader back after a reset took it out.
  XSetBlobQuery(blobQuery);
  serving_blobs = true;
}

void standinBlobReset() {
  Catalog& c = catalog();
  std::lock_guard<std::mutex> g(c.mutex);
  c.blobs.clear();
  last_cond = StandinCond{};
  // Without the flag, a reset in a test that stored no blob would clear a reader someone else had
  // set.
  if (serving_blobs) XSetBlobQuery(nullptr);
  serving_blobs = false;
}

void standinTables() {
  // Static storage keeps the slots alive after the return; a second call finds x_dbdesc set and
  // changes nothing.
  static dbdesc slots[4];
  if (!x_dbdesc) x_dbdesc = slots;
}
