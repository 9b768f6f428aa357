// Statements parsed outside the one being compiled: SQL text the rewrites
// write (a remote query, an inner query) parsed, and analysed again.
#include <cstring>

#include "server/jastrel/ddl/routine/prschunk.h"
#include "server/jastrel/prs/parser.h"
#include "server/jastrel/sem/rewrite/semopt.h"
#include "server/jastrel/util/chunk.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"

void rmtParse(envblock* envptr, const char* pszQuery, semTreeInfo* pstParseTree) {
  // The parser refuses a text without a statement as a syntax error; here
  // it is no command, as when the parse leaves no chunk.
  if (pszQuery[std::strspn(pszQuery, " \t\r\n")] == '\0') excRaiseError(envptr, -10, "no command!");
  CHUNK chunks = memCreateChunkSource(envptr, nullptr, nullptr, 1);
  parsecb pcb{};
  pcb.Mob = mobInstantiate(envptr, 4000, 2000, x_CallHeap);
  pcb.Headings = mobInstantiate(envptr, 400, 200, x_CallHeap);
  pcb.Chunkmgr = chunks;
  envptr->error = 0;
  envptr->shUseNewEngine = 3;
  // The parse tree points into the text: a copy that lives with the tree.
  const size_t n = std::strlen(pszQuery) + 1;
  pcb.cmdstr = static_cast<char*>(mobAlloc(envptr, pcb.Mob, static_cast<int64_t>(n)));
  std::memcpy(pcb.cmdstr, pszQuery, n);
  MOB headings = pcb.Headings;
  struct Release {
    envblock* env;
    CHUNK* chunks;
    MOB* headings;
    ~Release() {
      if (*headings) mobFree(env, *headings, false);
      if (*chunks) memDestroyChunkSource(env, *chunks);
    }
  } release{envptr, &chunks, &headings};
  xparser(envptr, pcb.cmdstr, &pcb);
  memBeginReadingChunks(envptr, chunks);
  void* buffer = nullptr;
  prsChunkHdr* hdr = nullptr;
  if (prsReadChunk(envptr, chunks, &buffer, &hdr) != 1) {
    mobFree(envptr, pcb.Mob, false);
    excRaiseError(envptr, -10, "no command!");
  }
  // The headings, ended by an empty one, beside the tree.
  mobPutChar(envptr, headings, '\0');
  const int64_t size = mobVirtualSize(headings);
  auto* names = static_cast<char*>(mobAlloc(envptr, pcb.Mob, size + 1));
  std::memcpy(names, mobCompact(envptr, headings, 0), static_cast<size_t>(size));
  names[size] = '\0';
  *pstParseTree = semTreeInfo{};
  pstParseTree->Mob = pcb.Mob;
  pstParseTree->ePtrType = semBasedPtr;
  pstParseTree->pcBase = static_cast<char*>(buffer) - hdr->rpBase;
  pstParseTree->pcRoot = pstParseTree->pcBase + hdr->rpRoot;
  pstParseTree->psnProjNames = names;
}

XLONG* rmtParseAndSem(envblock* envptr, const char* pszQuery, MOB Mob) {
  semTreeInfo parse{};
  rmtParse(envptr, pszQuery, &parse);
  struct Release {
    envblock* env;
    MOB mob;
    ~Release() { mobFree(env, mob, false); }
  } release{envptr, parse.Mob};
  semTreeInfo tree{};
  tree.Mob = Mob;
  tree.ePtrType = semRelativePtr;
  return semAn().semBuildIntermediateTree(envptr, &parse, 4, nullptr, &tree, nullptr);
}
