// The tables of CREATE SCHEMA in two steps: the tables with their foreign
// keys deferred, then the keys resolved against tables made later.
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/ddl/cons/ddlcons.h"
#include "server/jastrel/ddl/table/ddltable.h"
#include "server/jastrel/util/cache.h"

#include "server/jastrel/ddl/table/tabcommon.h"

using namespace ddltab;

namespace {

constexpr int64_t kColumnDef = 1008, kForeign = 2041, kDeferred = 2250;

int64_t* mutableNode(int64_t w) { return reinterpret_cast<int64_t*>(w); }

// Rewrites the kind in place and leaves other kinds alone, so a node already marked stays marked
// and a second walk changes nothing.
void defer(int64_t* n) {
  if (n[0] == kForeign) n[0] = kDeferred;
}

void dropCached(envblock* env, const ddlTabDesc* d) {
  // The id stays 0 from ddlInitData until the table's relation exists; a failure before that has
  // no id to drop anything by.
  if (d->TableId == 0) return;
  const int64_t key[2] = {d->TableId, currentLocation(env)};
  ddEradicateTableInfo(env, key);
}

// The failure travels on once the table's cached objects are gone.
template <class F>
void dropCachedOnFailure(envblock* env, const ddlTabDesc* d, F&& body) {
  excStatus_t st;
  excTry(env->exceptions, st, body, excNoHandler, [&](excStatus_t& s) {
    // This part runs after a success too; only a set peType means that the body failed.
    if (s.peType) dropCached(env, d);
  });
}

}  // namespace

void ddlWalkSchemaTab(envblock* envptr, memChunkSource* Chunkmgr) {
  memBeginReadingChunks(envptr, Chunkmgr);
  void* buffer = nullptr;
  prsChunkHdr* hdr = nullptr;
  if (prsReadChunk(envptr, Chunkmgr, &buffer, &hdr) != 1) excAssertFail("retval == 1", "ddl/crtable", __LINE__);
  // rpRoot counts from rpBase, not from the buffer: with rpBase 1000 and rpRoot 1040 the root lies
  // 40 bytes into the buffer.
  const auto* root = reinterpret_cast<const int64_t*>(static_cast<char*>(buffer) - hdr->rpBase + hdr->rpRoot);
  // Parse nodes are read elsewhere, never changed; the kind of these is the deferral's mark.
  for (int64_t e = root[2]; e; e = mutableNode(e)[1]) {
    int64_t* element = mutableNode(e);
    defer(element);
    if (element[0] != kColumnDef) continue;
    for (int64_t o = element[4]; o; o = mutableNode(o)[1]) defer(mutableNode(o));
  }
}

void ddlCreateSchemaTab(envblock* envptr, memChunkSource* Chunkmgr, const char* pszQuery, ddlTabDesc* pstTabDesc) {
  const int64_t* root = statementRoot(envptr, Chunkmgr, "ddl/crtable");
  ddlInitData(envptr, pstTabDesc);
  dropCachedOnFailure(envptr, pstTabDesc, [&] {
    pstTabDesc->cType = 'B';
    ddlChkTabDef(envptr, root, pstTabDesc);
    ddlChkColDef(envptr, root, pstTabDesc, nullptr, pszQuery, root[0]);
    ddlChkConstraint(envptr, reinterpret_cast<const int64_t*>(root[2]), pstTabDesc, pszQuery);
    ddlInsertCatalog(envptr, pstTabDesc);
    ddlBldUnqConstraints(envptr, pstTabDesc);
  });
}

void ddlCreateSchemaTabRI(envblock* envptr, ddlTabDesc* pstTabDesc) {
  // The whole list is taken off and relinked one key at a time, so ddlChkSameForeign sees the new
  // key at the head and behind it just those already resolved. Keys A, B, C end up linked as C, B,
  // A.
  ddlForeignDesc* taken = pstTabDesc->pstFkeyDesc;
  pstTabDesc->pstFkeyDesc = nullptr;
  dropCachedOnFailure(envptr, pstTabDesc, [&] {
    for (ddlForeignDesc* fk = taken; fk;) {
      // Read before the relinking below overwrites fk->next, which would lose the rest of the
      // list.
      ddlForeignDesc* next = fk->next;
      ddlChkParentTable(envptr, pstTabDesc, fk);
      // Built after ddlChkParentTable so that ptabid is the value that check leaves in fk. An
      // object cached earlier for the parent would not know of this key.
      const int64_t key[2] = {fk->ptabid, currentLocation(envptr)};
      caDelete(envptr, envptr->pDDCache, sizeof key, key, ddCONSTRAINT_RIPARENT_OBJ);
      fk->next = pstTabDesc->pstFkeyDesc;
      pstTabDesc->pstFkeyDesc = fk;
      ddlChkSameForeign(envptr, pstTabDesc);
      fk = next;
    }
    if (pstTabDesc->pstFkeyDesc) ddlBuildCorFkCons(envptr, pstTabDesc);
    ddlCheckCondition(envptr, pstTabDesc);
  });
}
