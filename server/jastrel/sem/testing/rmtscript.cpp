// The script's links in a cache of its own, so the callers' releases are
// the real ones; the connection hook counting calls.
#include "server/jastrel/sem/testing/rmtscript.h"

#include <cstdio>

#include "server/jastrel/dd/dd.h"
#include "server/jastrel/sem/rewrite/semopt.h"
#include "server/jastrel/sem/tree/semtree.h"
#include "server/jastrel/util/cache.h"

namespace {

// Serves scripted remote links to code under test and counts its connection attempts. install
// creates the cache and sets the hook, addLink and addLinkBack fill the cache, link and linkBack
// look entries up, and reset undoes it all. The state is global, so install must come before any
// link is added.
CACHEID g_remotes = nullptr;
std::map<int64_t, int64_t> g_connects;
int64_t g_srvType = 1;

// The conn field separates the two directions: -1 for a link found by table, the connection id for
// a link back. Table 7 on connection 3 is stored as {7, 0, -1} or {7, 0, 3}, and both can coexist.
struct RemoteKey {
  int64_t table, loc, conn;
};

void add(envblock* env, const RemoteKey& key, int64_t conn, const char* schema, const char* name) {
  struct Image {
    ddRemote r;
    char names[2][136];
  };
  struct Stored {
    Image i;
    RemoteKey k;
  } stored{};
  stored.i.r.TableId[0] = key.table;
  stored.i.r.ConnId = conn;
  snprintf(stored.i.names[0], 136, "%s", schema);
  snprintf(stored.i.names[1], 136, "%s", name);
  stored.k = key;
  // Gives the key's length and its offset within Stored, so the key must directly follow the
  // image.
  const caKeyInfo keys[] = {{static_cast<int64_t>(sizeof key), static_cast<int64_t>(sizeof(Image))}};
  int64_t status = 0;
  auto* s = static_cast<Stored*>(caInsert(env, g_remotes, 1, keys, ddREMOTE_OBJ, sizeof stored, &stored, &status, 0));
  // The name pointers are set in the cached object, because the local copy ends with this call.
  s->i.r.pszRemoteSchema = s->i.names[0];
  s->i.r.pszRemoteName = s->i.names[1];
  caUnpin(env, s, false);
}

// The entry is not unpinned here; that is left to the caller.
ddRemote* lookup(envblock* env, const RemoteKey& key) {
  if (!g_remotes) return nullptr;
  return static_cast<ddRemote*>(caLookup(env, g_remotes, sizeof key, &key, ddREMOTE_OBJ, 0));
}

int64_t scriptedConnect(envblock*, EngApiCA*, int64_t connId) {
  ++g_connects[connId];
  return g_srvType;
}

}  // namespace

namespace rmtscript {
ddRemote* link(envblock* env, const int64_t* TableId) { return lookup(env, RemoteKey{TableId[0], TableId[1], -1}); }
ddRemote* linkBack(envblock* env, int64_t ConnId, const int64_t* pcTable) {
  return lookup(env, RemoteKey{pcTable[semTABLE_obid], pcTable[semTABLE_locid], ConnId});
}
void install(envblock* env, int64_t srvType) {
  // An existing cache is kept with its links; only the counts and the server type start anew.
  if (!g_remotes) g_remotes = caCreate(env, 1 << 20, 1 << 16, 1 << 16, 0, false);
  g_connects.clear();
  g_srvType = srvType;
  semSetRemoteConnect(scriptedConnect);
}
void reset(envblock* env) {
  if (g_remotes) caDestroy(env, g_remotes);
  g_remotes = nullptr;
  g_connects.clear();
  semSetRemoteConnect(nullptr);
}
void addLink(envblock* env, int64_t table, int64_t conn, const char* schema, const char* name) {
  add(env, RemoteKey{table, 0, -1}, conn, schema, name);
}
void addLinkBack(envblock* env, int64_t table, int64_t conn, const char* schema, const char* name) {
  add(env, RemoteKey{table, 0, conn}, conn, schema, name);
}
const std::map<int64_t, int64_t>& connects() { return g_connects; }
}  // namespace rmtscript
