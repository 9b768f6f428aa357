/*
 * Runs one SQL text through the real parser and then through the DDL entry that the table of
 * statement kinds names for it. The adapters bring entries with other parameters to the one
 * signature the table holds, and add the parser's headings or begin the chunk reading where the
 * entry needs it. INSERT and DELETE go to a recorder instead of an executor. The parse being
 * dispatched is shared with the adapters through currentParse, which is set only while a dispatch
 * runs. The installer resets the table and the recorded changes and must run before the dictionary
 * can call the dispatch.
 */
#include "server/jastrel/ddl/table/testing/dispatch.h"

#include "server/jastrel/api/api.h"
#include "server/jastrel/api/apistmt.h"
#include "server/jastrel/dd/testing/neighbours.h"
#include "server/jastrel/ddl/db/ddldb.h"
#include "server/jastrel/ddl/ddl.h"
#include "server/jastrel/ddl/table/ddltable.h"
#include "server/jastrel/ddl/routine/ddlroutine.h"
#include "server/jastrel/ddl/routine/prschunk.h"
#include "server/jastrel/prs/parsecb.h"
#include "server/jastrel/sem/tree/semtree.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/mob.h"

namespace {

// The statement being dispatched: CREATE VIEW and CREATE TABLE AS SELECT
// take its headings.
parsecb* currentParse = nullptr;

// Answers the parsed statement's headings as one C string, or null when the parser collected none.
// The adapters evaluate it as an argument or before the call, so it is read before the entry
// starts; a dispatch started inside the entry would point currentParse at its own parse and then
// set it to null.
char* currentHeadings(envblock* envptr) {
  if (!currentParse || !currentParse->Headings) return nullptr;
  // The terminator goes in before the compaction, so that the compacted text ends with it.
  mobPutChar(envptr, currentParse->Headings, '\0');
  return static_cast<char*>(mobCompact(envptr, currentParse->Headings, 0));
}

int64_t createView(envblock* envptr, CHUNK Chunkmgr, const char* pszQuery) {
  return ddlCreateView(envptr, Chunkmgr, pszQuery, currentHeadings(envptr));
}
// The statement's tree record: its headings (the parse's memory object
// stays the dispatch's to free).
int64_t createSelect(envblock* envptr, CHUNK Chunkmgr, const char* pszQuery) {
  // The other members of the record stay zero; the entry gets nothing of the tree but the
  // headings.
  semTreeInfo tree{};
  tree.psnProjNames = currentHeadings(envptr);
  return ddlCreSelect(envptr, Chunkmgr, &tree, pszQuery);
}
int64_t dropView(envblock* envptr, CHUNK Chunkmgr, const char*) { return ddlDropView(envptr, Chunkmgr); }
int64_t createSnapshot(envblock* envptr, CHUNK Chunkmgr, const char* pszQuery) {
  return ddlCreateSnapshot(envptr, Chunkmgr, pszQuery, currentHeadings(envptr));
}
int64_t refreshSnapshot(envblock* envptr, CHUNK Chunkmgr, const char*) { return ddlRefreshSnapshot(envptr, Chunkmgr); }
int64_t dropSnapshot(envblock* envptr, CHUNK Chunkmgr, const char*) { return ddlDropSnapshot(envptr, Chunkmgr); }
// An INSERT or DELETE the DDL runs as the system: recorded, answered as set.
int64_t dataChange(envblock* envptr, CHUNK, const char* pszQuery) {
  DdlTestChanges& c = ddlTestChanges();
  // Without a session block the schema is recorded as empty and the superuser flag as 0.
  c.seen.push_back({pszQuery, envptr->xactive ? envptr->xactive->achCurrentSqlid : "",
                    envptr->xactive ? envptr->xactive->supper : 0});
  // The change is already in the list, so the size is its own number counted from 1. With failAt 2
  // the first change answers 1, the second raises failCode and the third answers 1 again; failAt 0
  // matches none.
  if (c.failAt == static_cast<int64_t>(c.seen.size()))
    excJump(envptr->exceptions, excError(envptr, c.failCode, "data change failed"));
  return 1;
}

int64_t setIsolation(envblock* envptr, CHUNK Chunkmgr, const char*) {
  // This adapter, the two privilege ones and reading<> begin the chunk reading themselves, while
  // the others pass the source on as ParseSQL left it.
  memBeginReadingChunks(envptr, Chunkmgr);
  dclSetIsolation(envptr, Chunkmgr);
  return 1;
}

int64_t grantPriv(envblock* envptr, CHUNK Chunkmgr, const char*) {
  memBeginReadingChunks(envptr, Chunkmgr);
  return ddlGrantPriv(envptr, Chunkmgr);
}
int64_t revokePriv(envblock* envptr, CHUNK Chunkmgr, const char*) {
  memBeginReadingChunks(envptr, Chunkmgr);
  return ddlRevokePriv(envptr, Chunkmgr);
}
int64_t compileFile(envblock* envptr, CHUNK Chunkmgr, const char*) { return cmdCompileFile(envptr, Chunkmgr); }
// The routine entries read their one chunk.
template <int64_t (*Entry)(envblock*, memChunkSource*)>
int64_t reading(envblock* envptr, CHUNK Chunkmgr, const char*) {
  memBeginReadingChunks(envptr, Chunkmgr);
  return Entry(envptr, Chunkmgr);
}
int64_t alterDomain(envblock* envptr, CHUNK Chunkmgr, const char*) { return ddlAlterDomain(envptr, Chunkmgr); }
int64_t renameDomain(envblock* envptr, CHUNK Chunkmgr, const char*) { return ddlRenameDomain(envptr, Chunkmgr); }
int64_t dropDomain(envblock* envptr, CHUNK Chunkmgr, const char*) { return ddlDropDomain(envptr, Chunkmgr); }
int64_t setSchema(envblock* envptr, CHUNK Chunkmgr, const char*) { return dclSetSchema(envptr, Chunkmgr); }
int64_t dropSchema(envblock* envptr, CHUNK Chunkmgr, const char*) { return ddlDropSchema(envptr, Chunkmgr); }
int64_t renameTable(envblock* envptr, CHUNK Chunkmgr, const char*) { return ddlRenameTable(envptr, Chunkmgr); }
int64_t createRemote(envblock* envptr, CHUNK Chunkmgr, const char*) { return ddlCreateRemote(envptr, Chunkmgr); }
int64_t createConnect(envblock* envptr, CHUNK Chunkmgr, const char*) { return ddlCreateConnect(envptr, Chunkmgr); }
int64_t dropConnect(envblock* envptr, CHUNK Chunkmgr, const char*) { return ddlDropConnect(envptr, Chunkmgr); }
int64_t createDimension(envblock* envptr, CHUNK Chunkmgr, const char* pszQuery) {
  return ddlCreateDimension(envptr, Chunkmgr, pszQuery);
}
int64_t dropDimension(envblock* envptr, CHUNK Chunkmgr, const char*) { return ddlDropDimension(envptr, Chunkmgr); }
int64_t refreshDimension(envblock* envptr, CHUNK Chunkmgr, const char*) { return ddlRefreshDimension(envptr, Chunkmgr); }

// Entries that already have the DdlTestEntry signature stand here directly, the others through
// their adapters. Several kinds may share an entry or a completion code, as 2010 and 2047 do, but
// a kind has one row, because the search stops at the first match. A new statement kind needs a
// row here, or its dispatch answers -1.
const std::vector<DdlTestStatement> kStatements = {
    {2010, ddlCreateTable, 10006},
    {2047, ddlCreateTable, 10006},
    {2022, createSelect, 10009},
    {2012, ddlDropTable, 10010},
    {2026, ddlAlterTable, 10005},
    {2253, renameTable, 10012},
    {2023, createRemote, 10006},
    {2024, createConnect, 10079},
    {2025, dropConnect, 10080},
    {1059, createView, 10013},
    {2021, ddlCreatePartition, 10089},
    {2031, createDimension, 10006},
    {2034, ddlCreSelectDimn, 10009},
    {2032, dropDimension, 10010},
    {2019, refreshDimension, 10005},
    {1100, dropView, 10014},
    {1081, createSnapshot, 10076},
    {2018, refreshSnapshot, 10078},
    {1083, dropSnapshot, 10077},
    {2015, dataChange, 10007},
    {2033, dataChange, 10007},
    {2017, dataChange, 10001},
    {2509, setIsolation, 10027},
    {352, grantPriv, 10015},
    {353, revokePriv, 10016},
    {2091, ddlCreateRoutine, 10062},
    {2092, ddlCreateRoutine, 10062},
    {2080, ddlCreateTrigger, 10056},
    {2099, compileFile, 10063},
    {2097, reading<cmdCallRoutine>, 10064},
    {2161, reading<cmdRecompileRoutine>, 10067},
    {2112, reading<ddlDropRoutine>, 10065},
    {2214, ddlCreateDomain, 10061},
    {2256, alterDomain, 10081},
    {2254, renameDomain, 10075},
    {2230, dropDomain, 10070},
    {2150, ddlCreateSchema, 10066},
    {2508, setSchema, 10042},
    {2229, dropSchema, 10072},
};

}  // namespace

DdlTestChanges& ddlTestChanges() {
  static DdlTestChanges c;
  return c;
}

std::vector<DdlTestStatement>& ddlTestStatements() {
  // A copy of the constant rows, so a test can change or add rows and the installer can still
  // restore them.
  static std::vector<DdlTestStatement> table = kStatements;
  return table;
}

// Parses, runs the matching entry and turns the outcome into one number. A kind 2012 whose entry
// returns gives 10010; one whose entry raises an error with code -61 gives -61. The chunk source
// and the parse block are declared outside the excTry because its body fills them and its last
// handler frees them.
int64_t ddlTestDispatch(envblock* envptr, const char* pszQuery) {
  CHUNK chunks = nullptr;
  parsecb pcb{};
  int64_t result = -1;
  excStatus_t st;
  excTry(
      envptr->exceptions, st,
      [&] {
        currentParse = &pcb;
        const int64_t kind = ParseSQL(envptr, pszQuery, &chunks, &pcb);
        for (const DdlTestStatement& s : ddlTestStatements()) {
          if (s.tag != kind) continue;
          // The entry's own return value is dropped: an entry reports failure here only by
          // raising.
          s.entry(envptr, chunks, pszQuery);
          // Set after the entry has returned, so a statement that raised never shows its
          // completion code.
          result = s.completion;
          break;
        }
      },
      [&](excStatus_t& s) {
        // The cast to excERROR holds only for that exception type, so the type is tested first and
        // other exceptions give -1.
        result = s.eType == excERROR ? reinterpret_cast<struct excERROR*>(s.peType)->error : -1;
        s.peType = nullptr;
      },
      [&](excStatus_t&) {
        currentParse = nullptr;
        // The parser may raise before it has made the chunk source or the memory objects, so each
        // is tested before it is freed.
        if (chunks) memDestroyChunkSource(envptr, chunks);
        // The entry received its headings from this object, which makes them usable only until the
        // dispatch ends.
        if (pcb.Headings) mobFree(envptr, pcb.Headings, false);
        if (pcb.Mob) mobFree(envptr, pcb.Mob, false);
      });
  return result;
}

void ddlTestDispatchInstall() {
  // Rows a previous test changed would otherwise stay, since the table is static.
  ddlTestStatements() = kStatements;
  ddlTestChanges() = DdlTestChanges{};
  ddNeighbours().dispatch = ddlTestDispatch;
}
