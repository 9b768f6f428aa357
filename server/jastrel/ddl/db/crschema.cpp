// CREATE SCHEMA with its elements, and SET SCHEMA.
#include <cstdio>
#include <cstring>
#include <new>

#include "server/jastrel/cat/cat.h"
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/ddl/db/ddldb.h"
#include "server/jastrel/ddl/ddl.h"
#include "server/jastrel/ddl/routine/ddlroutine.h"
#include "server/jastrel/ddl/routine/prschunk.h"
#include "server/jastrel/ddl/table/ddltable.h"
#include "server/jastrel/ddl/table/tabcommon.h"
#include "server/jastrel/sem/analysis/seman.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/sem/tree/semtree.h"
#include "server/jastrel/util/cache.h"
#include "server/jastrel/util/chunk.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/sqlstate.h"

using namespace ddltab;

namespace {

// The markers that close an element are the six consecutive tags 2244 to 2249, one per kind.
// ddlCreateSchema tests for them as a range and Lists::of maps each to its list, so a new marker
// has to fit both.
constexpr int64_t kCreateSchema = 2150, kFirstMarker = 2244, kLastMarker = 2249;
constexpr int64_t kDomain = 2214, kTable = 2010, kView = 1059, kGrant = 352;
constexpr int64_t qSchemaOfDb = 5050, qSchemaInsert = 5010;

const int64_t* node(int64_t w) { return reinterpret_cast<const int64_t*>(w); }

// The root node of a chunk read back (its header is its last 16 bytes).
const int64_t* chunkRoot(char* chunk, int64_t size) {
  const auto* hdr = reinterpret_cast<const prsChunkHdr*>(chunk + size - static_cast<int64_t>(sizeof(prsChunkHdr)));
  // rpRoot minus rpBase is the root's distance from the chunk's start, which holds wherever the
  // chunk now lies: with rpBase 1000 and rpRoot 1040 the root is 40 bytes in.
  return reinterpret_cast<const int64_t*>(chunk - hdr->rpBase + hdr->rpRoot);
}

// Names go into the session's 128-character fields: a longer one is
// refused before anything is copied.
void requireNameFits(envblock* env, const char* name) {
  // A null name passes; dclSetSchema turns it into an empty text afterwards. The limit is
  // inclusive: 128 characters are accepted, 129 raise -273.
  if (!name || strlen(name) <= static_cast<size_t>(kNameMax)) return;
  setToken(env, "authorization name too long");
  diagAddCond(env, SQLSTATE_SYNTAX_OR_ACCESS, diagObjectTypes::Schema, -1, nullptr, nullptr, -1, nullptr);
  raise(env, -273, "authid name too big");
}

bool isDba(envblock* env) {
  // The two flags are tested first, so semIsDBAUser is asked only for a session that has neither.
  return env->sysman || env->xactive->supper || semIsDBAUser(env, env->xactive->userID);
}

void setCurrent(envblock* env, const char* name) {
  snprintf(env->xactive->achCurrentSqlid, sizeof env->xactive->achCurrentSqlid, "%s", name);
}

// The element lists of one statement, by kind of marker.
struct Lists {
  ChunkList* domains = nullptr;
  ChunkList* tables = nullptr;
  ChunkList* views = nullptr;
  ChunkList* routines = nullptr;
  ChunkList* triggers = nullptr;
  ChunkList* grants = nullptr;
  // Returns the address of the list head, so that the caller can put an entry in front. The
  // default case stands for 2249 and relies on the caller having checked the marker's range.
  ChunkList** of(int64_t marker) {
    switch (marker) {
      case 2244: return &domains;
      case 2245: return &tables;
      case 2246: return &views;
      case 2247: return &routines;
      case 2248: return &triggers;
      default: return &grants;
    }
  }
  bool empty() const { return !domains && !tables && !views && !routines && !triggers && !grants; }
  template <class F>
  void each(F&& f) {
    // The link is read after f returns, so f may release what an entry owns but not the entry
    // itself.
    for (ChunkList* l : {domains, tables, views, routines, triggers, grants})
      for (ChunkList* e = l; e; e = e->pstNext) f(e);
  }
};

ChunkList* openEntry(envblock* env) {
  // The braces zero the entry, so it starts unlinked, not executed and without text.
  auto* e = new (hpAlloc(env, x_CallHeap, sizeof(ChunkList))) ChunkList{};
  e->SchemaChunk = memCreateChunkSource(env, nullptr, nullptr, 4);
  e->lCmdType = -1;
  return e;
}

// A marker's end offset lies after the token that follows the element (the
// parser's look-ahead): the previous element's text ends where the next
// one starts, trailing blanks dropped.
void cutAt(ChunkList* prev, int64_t prevStart, int64_t nextStart) {
  // Offsets that run backwards leave the text alone, as a negative difference would become a huge
  // size_t below.
  if (!prev || !prev->pzSrcSql || nextStart < prevStart) return;
  size_t n = static_cast<size_t>(nextStart - prevStart);
  // A text no longer than the distance already ends before the next element. Otherwise, with
  // starts 20 and 50, n is 30: blanks just before position 30 are dropped and the text ends there.
  if (n >= strlen(prev->pzSrcSql)) return;
  while (n > 0 && strchr(" \t\r\n", prev->pzSrcSql[n - 1])) --n;
  prev->pzSrcSql[n] = '\0';
}

}  // namespace

void ddlParseSchemaCmd(envblock* envptr, ChunkList* pstEntry, const int64_t* rpRoot, const char* pszQuery) {
  const int64_t length = static_cast<int64_t>(strlen(pszQuery));
  int64_t start = rpRoot[1] < 0 ? 0 : rpRoot[1], end = rpRoot[2];
  // Both offsets are clamped before the copy: with a query of 60 characters and offsets 20 and 70,
  // end becomes 60 and 40 bytes are copied. A start beyond the end gives an empty text.
  if (end > length) end = length;
  if (start > end) start = end;
  auto* text = static_cast<char*>(hpAlloc(envptr, x_CallHeap, end - start + 1));
  memcpy(text, pszQuery + start, static_cast<size_t>(end - start));
  text[end - start] = '\0';
  pstEntry->pzSrcSql = text;
  pstEntry->lCmdType = rpRoot[3];
  // Only the address is kept, so the names have to stay in memory until the element has run.
  pstEntry->psnProjNames = reinterpret_cast<char*>(rpRoot[4]);
}

void ddlExecSchemaCmd(envblock* envptr, ChunkList* pstEntry, const char* pszQuery) {
  const int64_t kind = pstEntry->lCmdType;
  memChunkSource* chunks = pstEntry->SchemaChunk;
  excStatus_t st;
  excTry(
      envptr->exceptions, st,
      [&] {
        switch (kind) {
          case kDomain: ddlCreateDomain(envptr, chunks, pstEntry->pzSrcSql); break;
          // Both table forms get the whole statement's text, not the element's own copy, so the
          // end that cutAt sets does not reach them.
          case kTable: ddlCreateSchemaTab(envptr, chunks, pszQuery, &pstEntry->stTabDesc); break;
          case semTAG_CREATE_TABLE_AS: {
            semTreeInfo tree{};
            tree.ePtrType = semBasedPtr;
            tree.psnProjNames = pstEntry->psnProjNames;
            ddlCreSelect(envptr, chunks, &tree, pszQuery);
            break;
          }
          case kView: ddlCreateView(envptr, chunks, pstEntry->pzSrcSql, pstEntry->psnProjNames); break;
          case semTAG_PROCEDURE:
          case semTAG_FUNCTION_DECL: ddlCreateRoutine(envptr, chunks, pstEntry->pzSrcSql); break;
          case semTAG_TRIGGER: ddlCreateTrigger(envptr, chunks, pstEntry->pzSrcSql); break;
          case kGrant: ddlGrantPriv(envptr, chunks); break;
          default: raise(envptr, -213, "Invalid Node Type");
        }
        // Reached only when the creating call returned normally; a failed element keeps 0, which
        // is how ddlExecSchemaChunkList knows to try it again.
        pstEntry->lExecuted = 1;
      },
      [&](excStatus_t& s) {
        // What may refer to an element made later waits for the next pass.
        if (kind == kView || kind == semTAG_CREATE_TABLE_AS || kind == semTAG_PROCEDURE || kind == semTAG_FUNCTION_DECL)
          s.peType = nullptr;
      },
      excNoFinally);
}

// Entries are put in front of their list, so elements are first tried in the reverse of their
// order in the statement. If view v2 reads v1, the list is v2, v1: the first pass fails v2 and
// makes v1 (done 1, failed 1), the second makes v2. An empty list returns after one pass.
void ddlExecSchemaChunkList(envblock* envptr, ChunkList* pstList, const char* pszQuery) {
  for (;;) {
    int64_t done = 0, failed = 0;
    for (ChunkList* e = pstList; e; e = e->pstNext) {
      if (e->lExecuted) continue;
      // A retried element has been read before, so reading is started anew for each attempt.
      memBeginReadingChunks(envptr, e->SchemaChunk);
      ddlExecSchemaCmd(envptr, e, pszQuery);
      (e->lExecuted ? done : failed)++;
    }
    if (!failed) return;
    // This bounds the loop: another pass is made only if the last one left fewer elements to run.
    if (!done) raise(envptr, -169, "Failed Creating Schema Objects");
  }
}

void ddlWalkTableRI(envblock* envptr, ChunkList* pstList) {
  for (ChunkList* e = pstList; e; e = e->pstNext) {
    // CREATE TABLE AS SELECT entries share this list, but only a kTable entry gets its stTabDesc
    // filled, so both referential steps pass over the others.
    if (e->lCmdType != kTable) continue;
    memBeginReadingChunks(envptr, e->SchemaChunk);
    ddlWalkSchemaTab(envptr, e->SchemaChunk);
  }
}

// Needs the descriptors that ddlExecSchemaCmd filled, so it runs after the whole table list. Two
// tables that refer to each other can be handled, as both exist by now.
void ddlExecTableRI(envblock* envptr, ChunkList* pstList) {
  for (ChunkList* e = pstList; e; e = e->pstNext)
    if (e->lCmdType == kTable) ddlCreateSchemaTabRI(envptr, &e->stTabDesc);
}

void ddlSchemaInsert(envblock* envptr, const char* pszSchemaName, int64_t lSchemaId) {
  char* name = StringUpper(heapCopy(envptr, pszSchemaName, kNameMax));
  // A session without a current database (negative curdb) uses database id 0.
  int64_t dbId = envptr->curdb >= 0 ? x_dbdesc[envptr->curdb].LocId : 0;
  int64_t owner = envptr->xactive->userID;
  char found[kNameMax + 1] = {};
  // The length is carried in the type value: a name of 5 characters is passed as varcharT | 5.
  const auto nameType = varcharT | static_cast<WdbDataType>(strlen(name));
  // The lookup comes before the insert so that a duplicate name gets its own SQLSTATE, with no
  // schema row written yet.
  if (catRunQuery(envptr, qSchemaOfDb, 2, integerT, &dbId, 8, nameType, name, 1, varcharT | kNameMax, found,
                  sizeof found)) {
    diagAddCond(envptr, SQLSTATE_SCHEMA_EXISTS, diagObjectTypes::Schema, lSchemaId, name, name, -1, nullptr);
    raise(envptr, -18, "Unique constraint violated");
  }
  // The owner is the session's userID, which ddlCreateSchema has by then switched to the
  // statement's authorization.
  catRunQuery(envptr, qSchemaInsert, 4, nameType, name, integerT, &dbId, 8, integerT, &lSchemaId, 8, integerT, &owner, 8);
  setCurrent(envptr, name);
}

// Works in two phases: the chunks are first sorted into one list per element kind without running
// anything; then names and rights are checked, the session takes on the authorization and the
// lists run. The flags record how far this got, so that the final block undoes just the steps that
// were taken.
int64_t ddlCreateSchema(envblock* envptr, memChunkSource* Chunkmgr, const char* pszQuery) {
  userctrl* user = envptr->xactive;
  Lists lists;
  const char* schema = nullptr;
  const char* auth = nullptr;
  char savedUser[sizeof user->achUserName] = {};
  char savedSchema[sizeof user->achCurrentSqlid] = {};
  int64_t savedId = 0;
  bool switched = false, savedCurrent = false, began = false, ok = false;
  ChunkList* open = nullptr;  // the element being read, until its marker
  excStatus_t st;
  excTry(
      envptr->exceptions, st,
      [&] {
        memBeginReadingChunks(envptr, Chunkmgr);
        ChunkList* prev = nullptr;
        int64_t prevStart = 0;
        char* chunk = nullptr;
        int64_t size = 0;
        while (memReadChunk(envptr, Chunkmgr, &chunk, &size) == 1) {
          const int64_t* root = chunkRoot(chunk, size);
          // The statement's own root carries the two names and belongs to no element; a name not
          // given is null and gets its default after the loop.
          if (root[0] == kCreateSchema) {
            const int64_t* names = node(root[1]);
            schema = reinterpret_cast<const char*>(names[1]);
            auth = reinterpret_cast<const char*>(names[2]);
            continue;
          }
          if (!open) open = openEntry(envptr);
          if (root[0] >= kFirstMarker && root[0] <= kLastMarker) {
            // The marker closes the open element and is not written to its source, which holds
            // just the chunks that came before it.
            ddlParseSchemaCmd(envptr, open, root, pszQuery);
            // The previous entry is already in its list, but the list links the same entry, so its
            // text can still be cut. This has to happen before prev moves on.
            cutAt(prev, prevStart, root[1]);
            prev = open, prevStart = root[1];
            memEndWritingChunks(envptr, open->SchemaChunk);
            ChunkList** list = lists.of(root[0]);
            open->pstNext = *list;
            *list = open;
            open = nullptr;
            continue;
          }
          memWriteChunk(envptr, open->SchemaChunk, chunk, size);
        }
        // The order of the two defaults matters, as the second uses the first: with only
        // authorization bob given, the schema becomes BOB.
        if (!auth) auth = user->achUserName;
        // When neither name is given, schema points into achUserName itself. The overwriting below
        // then changes only its letter case, which ddlSchemaInsert folds anyway.
        if (!schema) schema = auth;
        requireNameFits(envptr, auth);
        requireNameFits(envptr, schema);

        // Acting as another authorization is a DBA's right.
        char authName[kNameMax + 1];
        snprintf(authName, sizeof authName, "%s", auth);
        StringUpper(authName);
        char own[kNameMax + 1];
        snprintf(own, sizeof own, "%s", user->achUserName);
        StringUpper(own);
        // Both sides are upper-cased, so naming oneself in any letter case needs no DBA right.
        if (strcmp(authName, own) != 0 && !isDba(envptr)) {
          diagAddCond(envptr, SQLSTATE_OTHER_AUTH_NEEDS_DBA, diagObjectTypes::Authorization, -1, authName, nullptr, -1,
                      nullptr);
          raise(envptr, -121, "User is not DBA");
        }
        // Looked up before anything is switched: an unknown name raises while the session still
        // has its own user.
        const int64_t authId = ddlLoadAuthIdByName(envptr, authName);
        memcpy(savedUser, user->achUserName, sizeof savedUser);
        savedId = user->userID;
        // Set after both old values are saved and before the first is overwritten, so the final
        // block restores neither too early nor too late.
        switched = true;
        user->userID = authId;
        snprintf(user->achUserName, sizeof user->achUserName, "%s", authName);

        const int64_t schemaId = utlCorObid(envptr, "SCHEMAID", "SYSTEM");
        memcpy(savedSchema, user->achCurrentSqlid, sizeof savedSchema);
        savedCurrent = true;
        // A schema without elements skips both the refusal under PartnView and the savepoint.
        if (!lists.empty()) {
          if (user->PartnView > 0) {
            const char* text = "Compound create schema statements are not supported in MPP mode.";
            diagAddCond(envptr, SQLSTATE_NOT_SUPPORTED, diagObjectTypes::Schema, -1, schema, schema, -1, text);
            raise(envptr, -64, text);
          }
          began = ddlTabSavepoint(envptr, nullptr) == 1;
        }
        // The order follows what elements can refer to. The schema comes first and becomes
        // current, domains precede the tables whose columns may use them, foreign keys wait for
        // every table, and grants come last, when their objects exist.
        ddlSchemaInsert(envptr, schema, schemaId);
        ddlExecSchemaChunkList(envptr, lists.domains, pszQuery);
        ddlWalkTableRI(envptr, lists.tables);
        ddlExecSchemaChunkList(envptr, lists.tables, pszQuery);
        ddlExecTableRI(envptr, lists.tables);
        ddlExecSchemaChunkList(envptr, lists.views, pszQuery);
        ddlExecSchemaChunkList(envptr, lists.routines, pszQuery);
        ddlExecSchemaChunkList(envptr, lists.triggers, pszQuery);
        ddlExecSchemaChunkList(envptr, lists.grants, pszQuery);
        ok = true;
      },
      excNoHandler,
      [&](excStatus_t&) {
        // This runs after success too, so the new schema is current only while its elements are
        // made.
        if (savedCurrent) memcpy(user->achCurrentSqlid, savedSchema, sizeof savedSchema);
        if (switched) {
          memcpy(user->achUserName, savedUser, sizeof savedUser);
          user->userID = savedId;
        }
        // An element without its marker never runs.
        if (open) memDestroyChunkSource(envptr, open->SchemaChunk);
        // Only the chunk sources are released here; the entries themselves stay on the call heap.
        lists.each([&](ChunkList* e) { memDestroyChunkSource(envptr, e->SchemaChunk); });
        // Only a savepoint begun here is ended, with 0 after success and 1 after a failure.
        if (began) ddlTabRollback(envptr, 1, ok ? 0 : 1);
        if (!ok) utlCacheFlush(envptr);
      });
  return 1;
}

int64_t dclSetSchema(envblock* envptr, memChunkSource* Chunkmgr) {
  memBeginReadingChunks(envptr, Chunkmgr);
  void* buffer = nullptr;
  prsChunkHdr* hdr = nullptr;
  if (prsReadChunk(envptr, Chunkmgr, &buffer, &hdr) != 1) {
    setToken(envptr, "Chunk Manager");
    raise(envptr, -213, "Failed To Read a Chunk");
  }
  const int64_t* root =
      reinterpret_cast<const int64_t*>(static_cast<char*>(buffer) - hdr->rpBase + hdr->rpRoot);
  const char* given = reinterpret_cast<const char*>(root[1]);
  requireNameFits(envptr, given);
  char name[kNameMax + 1];
  snprintf(name, sizeof name, "%s", given ? given : "");
  StringUpper(name);
  ddSchema* s = ddLookupSchemaByName(envptr, name);
  if (!s) {
    setToken(envptr, name, 143);
    diagAddCond(envptr, SQLSTATE_CANNOT_OPEN, diagObjectTypes::Schema, -1, name, name, -1, nullptr);
    raise(envptr, -280, "Could Not Find Schema");
  }
  // The entry was wanted only as proof that the schema exists, so its pin is given back unused.
  caUnpin(envptr, s, false);
  // Reached only for a schema that was found, so a refused statement leaves the current schema as
  // it was.
  setCurrent(envptr, name);
  return 10042;
}
