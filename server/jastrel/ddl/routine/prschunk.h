// Parse chunks: the hand-over of parsed statements from the parser to the
// request dispatch, the DDL handlers and the semantic phase. A chunk is a
// part of the parse memory object followed by its header.
#pragma once

#include <cstddef>
#include <cstdint>

#include "server/jastrel/prs/parsecb.h"

struct prsChunkHdr {
  RP rpBase;  // writer-side address of the chunk's first byte
  RP rpRoot;  // writer-side address of the chunk's root node
};
static_assert(sizeof(prsChunkHdr) == 16 && offsetof(prsChunkHdr, rpRoot) == 8);

// Writes the whole statement (from mark 0) with its root; a new statement
// starts: keyword context -1, no host variables.
void prsEmitChunk(envblock* env, parsecb* pstParse, RP rpRoot);

// Writes the part of the parse memory object from the mark rpPushed (a
// virtual size recorded earlier) to its end as one chunk rooted at rpRoot.
void prsPopChunk(envblock* env, parsecb* pstParse, RP rpRoot, RP rpPushed);

// 1 with the next chunk's address and header, 0 when none is left. The
// reading phase of the source must have begun.
int64_t prsReadChunk(envblock* env, CHUNK Chunkmgr, void** ppvBuffer, prsChunkHdr** ppstHdr);

// The next chunk's root node, *base the chunk's writer-side base (links in
// the tree are offsets from it). No chunk left: errvl1 "Chunk Manager" and
// -213 "Failed To Read a Chunk" raised.
const int64_t* prsStatementRoot(envblock* env, CHUNK Chunkmgr, const char** base);
// The address link names in a chunk whose base is base, on integers: an
// in-memory chunk's base is 0, and arithmetic on a null pointer is
// undefined (an optimiser may drop it).
inline const char* prsLinkAt(const char* base, int64_t link) {
  return reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(base) + static_cast<uintptr_t>(link));
}
