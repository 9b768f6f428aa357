// Stand-ins for layers that are not built yet; see standin.h.
#include "server/jastrel/util/standin.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "server/jastrel/util/capblob.h"
#include "server/jastrel/util/except.h"

namespace {

struct Block {
  std::unique_ptr<std::max_align_t[]> mem;
};

struct CallHeap {
  std::mutex mutex;
  std::map<int64_t, std::vector<Block>> users;
};

CallHeap& call_heap() {
  static CallHeap h;
  return h;
}

struct Catalog {
  std::mutex mutex;
  std::map<int64_t, std::string> blobs;
};

Catalog& catalog() {
  static Catalog c;
  return c;
}

StandinCond last_cond;

}  // namespace

void* utlCallHeapAlloc(envblock* env, size_t size) {
  size_t n = (size + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
  Block b{std::make_unique<std::max_align_t[]>(n ? n : 1)};
  void* p = b.mem.get();
  CallHeap& h = call_heap();
  std::lock_guard<std::mutex> g(h.mutex);
  h.users[env->curusr].push_back(std::move(b));
  return p;
}

void utlCallHeapFreeUser(envblock* env) {
  CallHeap& h = call_heap();
  std::lock_guard<std::mutex> g(h.mutex);
  h.users.erase(env->curusr);
}

size_t utlCallHeapCount(int64_t user) {
  CallHeap& h = call_heap();
  std::lock_guard<std::mutex> g(h.mutex);
  auto it = h.users.find(user);
  return it == h.users.end() ? 0 : it->second.size();
}

void utlFreeMob(envblock* /*env*/, mobCB* /*mob*/) {}

void diagAddCond(envblock* env, const char* sqlstate, int64_t objtype, int64_t /*objid*/, const char* /*objname*/,
                 const char* /*schema*/, int64_t /*optid*/, const char* text) {
  if (!env->xactive || !env->xactive->pstDiag) return;
  env->xactive->pstDiag->sNumber++;
  last_cond = StandinCond{sqlstate ? sqlstate : "", objtype, text ? text : ""};
}

const StandinCond& standinLastCond() { return last_cond; }

void utlSqlstateOfCode(envblock* /*env*/, int64_t code, errSqlstate* out) {
  out->sqlcode = code;
  memcpy(out->sqlstate, "HY000", 6);
  out->text[0] = '\0';
}

void utlRtnLinkInArea(envblock* /*env*/, void* /*rtndesc*/, errSqlstate* /*rec*/) {}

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
    bytes = it->second;
  }
  auto* p = static_cast<char*>(utlCallHeapAlloc(env, bytes.size() + 1));
  memcpy(p, bytes.data(), bytes.size());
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
  last_cond = StandinCond{};
}
