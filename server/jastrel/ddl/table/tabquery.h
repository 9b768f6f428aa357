// What the table statements built from a query share: the statement node
// behind the query's chunk, the links of an analysed tree, and a column
// descriptor from a projected item. Not a public header.
#pragma once

#include <cstring>

#include "server/jastrel/sem/analysis/seman.h"
#include "server/jastrel/sem/tree/semtree.h"
#include "server/jastrel/sem/tree/semtype.h"

#include "server/jastrel/ddl/table/tabcommon.h"

namespace ddltab {

// The node a relative link of word w leads to, or null.
inline XLONG* linked(const XLONG* n, XLONG w) {
  return n[w] ? reinterpret_cast<XLONG*>(reinterpret_cast<char*>(const_cast<XLONG*>(n)) + n[w]) : nullptr;
}

// The statement node: the source's second chunk, after the query's; a
// source without it is an internal fault of the unit named.
inline const int64_t* statementAfterQuery(envblock* env, memChunkSource* chunks, const char* unit) {
  memBeginReadingChunks(env, chunks);
  void* buffer = nullptr;
  prsChunkHdr* hdr = nullptr;
  for (int i = 0; i < 2; i++)
    if (prsReadChunk(env, chunks, &buffer, &hdr) != 1) excAssertFail("iretval == 1", unit, __LINE__);
  return reinterpret_cast<const int64_t*>(static_cast<char*>(buffer) - hdr->rpBase + hdr->rpRoot);
}

// Calls f(item, column) for each projected item of the block and its
// zeroed descriptor, numbered from 1 and holding the heading after its last
// '.', the type's name, client type, length and scale; an internal fault
// when the block holds fewer items than it counts.
template <class F>
void eachProjectedColumn(envblock* env, const XLONG* q, ddlColDesc* cols, F&& f) {
  const int64_t n = q[semQUERY_nProjFields];
  int64_t i = 0;
  for (XLONG* p = semGetNextProjNode(env, q, nullptr); p && i < n; p = semGetNextProjNode(env, q, p), i++) {
    ddlColDesc& c = cols[i];
    c = ddlColDesc{};
    const auto* heading = reinterpret_cast<const char*>(linked(p, semPROJNODE_rpszHeading));
    if (!heading) heading = "";
    if (const char* dot = strrchr(heading, '.')) heading = dot + 1;
    c.pszColName = heapCopy(env, heading, kNameMax);
    const auto type = static_cast<WdbDataType>(p[semPROJNODE_type]);
    c.pszColType = heapCopy(env, gettypeinstr(env, type), kNameMax);
    setColumnType(env, type, &c);
    c.shColid = i + 1;
    f(p, c);
  }
  XASSERT(i == n);
}

}  // namespace ddltab
