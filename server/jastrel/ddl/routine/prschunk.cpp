#include "server/jastrel/ddl/routine/prschunk.h"

#include "server/jastrel/util/except.h"

void prsEmitChunk(envblock* env, parsecb* pstParse, RP rpRoot) {
  env->x_symbtype = -1;
  pstParse->nofhostvars = 0;
  prsPopChunk(env, pstParse, rpRoot, 0);
}

void prsPopChunk(envblock* env, parsecb* pstParse, RP rpRoot, RP rpPushed) {
  MOB mob = pstParse->Mob;
  int64_t tree = mobVirtualSize(mob) - rpPushed;
  auto* hdr = static_cast<prsChunkHdr*>(mobAlloc(env, mob, sizeof(prsChunkHdr)));
  if (memStoringChunks(pstParse->Chunkmgr)) {
    // Links in the tree are addresses: the object must not move when compacted.
    XASSERT(mobFragments(mob) == 1);
    RP rootV = mobVirtualAddr(env, mob, reinterpret_cast<void*>(rpRoot));
    RP hdrV = mobVirtualAddr(env, mob, hdr);
    auto* base = static_cast<char*>(mobCompact(env, mob, rpPushed));
    hdr = reinterpret_cast<prsChunkHdr*>(base + (hdrV - rpPushed));
    hdr->rpBase = reinterpret_cast<RP>(base);
    hdr->rpRoot = reinterpret_cast<RP>(base + (rootV - rpPushed));
    memWriteChunk(env, pstParse->Chunkmgr, base, hdrV - rpPushed + static_cast<int64_t>(sizeof(prsChunkHdr)));
    mobReset(env, mob, rpPushed);
    return;
  }
  // In memory a chunk is bookkeeping: a range that ends with the header.
  hdr->rpBase = reinterpret_cast<RP>(hdr) + static_cast<RP>(sizeof(prsChunkHdr)) - tree;
  hdr->rpRoot = rpRoot;
  memWriteChunk(env, pstParse->Chunkmgr, reinterpret_cast<void*>(hdr->rpBase), tree);
}

int64_t prsReadChunk(envblock* env, CHUNK Chunkmgr, void** ppvBuffer, prsChunkHdr** ppstHdr) {
  char* chunk = nullptr;
  int64_t size = 0;
  if (!memReadChunk(env, Chunkmgr, &chunk, &size)) return 0;
  *ppvBuffer = chunk;
  *ppstHdr = reinterpret_cast<prsChunkHdr*>(chunk + size - static_cast<int64_t>(sizeof(prsChunkHdr)));
  return 1;
}

const int64_t* prsStatementRoot(envblock* env, CHUNK Chunkmgr, const char** base) {
  void* buffer = nullptr;
  prsChunkHdr* hdr = nullptr;
  if (prsReadChunk(env, Chunkmgr, &buffer, &hdr) != 1) {
    snprintf(env->errvl1, sizeof env->errvl1, "Chunk Manager");
    excRaiseError(env, -213, "Failed To Read a Chunk");
  }
  // On integers: an in-memory chunk's base is 0 and its links addresses.
  *base = reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(buffer) - static_cast<uintptr_t>(hdr->rpBase));
  return reinterpret_cast<const int64_t*>(prsLinkAt(*base, hdr->rpRoot));
}
