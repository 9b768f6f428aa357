// Snapshot tables: a table of kind 'N' filled from a query, kept like a
// view for its text and dependencies, refreshed by running the stored text
// again under the schema that was current at its creation.
#include <cstring>
#include <string>
#include <vector>

#include "server/jastrel/api/api.h"
#include "server/jastrel/cat/cat.h"
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/ddl/table/ddltable.h"
#include "server/jastrel/prs/parsecb.h"
#include "server/jastrel/sem/analysis/seman.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/mob.h"

#include "server/jastrel/ddl/table/tabquery.h"
#include "server/jastrel/util/sqlstate.h"

using namespace ddltab;

namespace {

constexpr int64_t kAsBuilt = 4;  // semQuery: the tree neither compacted nor matched
constexpr int64_t kCascade = 2051, kRestrict = 2050;
constexpr int64_t kTextLine = 80;
constexpr WdbDataType kNameOut = varcharT | 128, kLineOut = varcharT | 80;
constexpr int64_t qSchemaName = 5060, qSchemaIdByName = 5080, qFirstView = 5670, qViewSemDelete = 5800, qSnapshotSchemaInsert = 5821, qSnapshotSchema = 5822, qViewText = 5860;

bool isView(char type) { return type == ddTABLE_VIEW_READONLY || type == ddTABLE_VIEW_UPDATABLE; }

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The names of REFRESH and DROP: the table found, the schema privilege held.
void findTable(envblock* env, memChunkSource* chunks, ddlTabDesc* d, const char* notFound, int64_t* behaviour) {
  const int64_t* root = statementRoot(env, chunks, "ddl/crsnapshot");
  ddlInitData(env, d);
  dropTargetNames(env, reinterpret_cast<const int64_t*>(root[1]), d);
  // Anything that is not an explicit CASCADE counts as RESTRICT, the choice that refuses to drop a
  // table with dependents.
  if (behaviour) *behaviour = root[2] == kCascade ? kCascade : kRestrict;
  if (ddlGetTable(env, d) != 1) {
    setToken(env, d->pszTableName);
    tableError(env, d, SQLSTATE_UNKNOWN_TABLE, -28, notFound);
  }
  // Checked only after the table was found, so an unknown table is reported as such even to a user
  // without rights on the schema. The call also fills SchemaId.
  if (!ddlCheckPrivOnSchema(env, d->pszSchemaName, &d->SchemaId)) {
    diagAddCond(env, SQLSTATE_NO_SCHEMA_PRIVILEGE, kDiagSchema, 0, d->pszSchemaName, nullptr, -1, nullptr);
    raise(env, -91, "No privilege on schema");
  }
}

// The stored lines in line order.
std::vector<std::string> storedLines(envblock* env, int64_t viewId) {
  std::vector<std::string> lines;
  // One byte more than a stored line and zeroed, so a full line of 80 characters still ends inside
  // the buffer.
  char line[kTextLine + 1] = {};
  int64_t id = viewId;
  QUERYH q = catRunQueryMultRows(env, qViewText, 1, integerT, &id, 8, 1, kLineOut, line);
  while (q && catGetNextRow(env, q)) lines.emplace_back(line, strnlen(line, kTextLine));
  return lines;
}

// The name of the schema current at the snapshot's creation, or empty.
std::string creationSchema(envblock* env, int64_t viewId) {
  int64_t id = viewId, schemaId = 0;
  // An empty result means that no schema was recorded or that its row is gone; ddlRefreshSnapshot
  // then leaves the session's current schema as it is.
  if (catRunQuery(env, qSnapshotSchema, 1, integerT, &id, 8, 1, integerT, &schemaId, 8) == 0) return {};
  char name[kNameMax + 1] = {};
  if (catRunQuery(env, qSchemaName, 1, integerT, &schemaId, 8, 1, kNameOut, name) == 0) return {};
  std::string out(name, strnlen(name, kNameMax));
  // Trailing blanks go: for "ABC  " the last other character is at 2 and the cut starts at 3. A
  // name of blanks only gives npos, which plus one is 0, so everything is erased.
  out.erase(out.find_last_not_of(' ') + 1);
  return out;
}

// The stored query analysed with the session's own rights: a user who may
// not read a base table fails here, before a row is deleted.
void analyseAsTheUser(envblock* env, const std::string& text) {
  // These handles start empty because the cleanup looks at each of them: a failure in ParseSQL may
  // leave some set and others not.
  CHUNK chunks = nullptr;
  parsecb pcb{};
  MOB mob = nullptr;
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        ParseSQL(env, text.c_str(), &chunks, &pcb);
        // The terminator has to go in before compaction, as the compacted headings are handed on
        // as one character block.
        mobPutChar(env, pcb.Headings, '\0');
        char* headings = static_cast<char*>(mobCompact(env, pcb.Headings, 0));
        // The resulting tree is thrown away; the call matters for the error it raises when the
        // user lacks a right or the text no longer fits its tables.
        semQuery(env, chunks, headings, kAsBuilt, &mob, nullptr);
      },
      excNoHandler,
      [&](excStatus_t&) {
        if (mob) mobFree(env, mob, false);
        if (pcb.Headings) mobFree(env, pcb.Headings, false);
        if (pcb.Mob) mobFree(env, pcb.Mob, false);
        if (chunks) memDestroyChunkSource(env, chunks);
      });
}

void runAsSystem(envblock* env, const std::string& text) {
  const int64_t rc = SysExec(env, text.c_str());
  // The negative return code of the statement becomes the code of the error raised.
  if (rc < 0) raise(env, rc, "snapshot refresh failed");
}

}  // namespace

int64_t ddlQueryTextStart(envblock* envptr, memChunkSource* Chunkmgr, const char* cmdstr) {
  const auto* node = statementRoot(envptr, Chunkmgr, "ddl/crsnapshot");
  // Of a UNION the leftmost query holds the first token of the text, so the walk goes down the
  // left side through any nesting.
  while (node && (node[union_op_tag] == semTAG_UNION || node[union_op_tag] == semTAG_UNION_ALL))
    node = reinterpret_cast<const int64_t*>(node[union_op_rpLeft]);
  // Without a query node to give a position, the text itself is searched for the first SELECT.
  if (!node || node[query_tag] != semTAG_QUERY) return ddlMatch(cmdstr, "SELECT");
  const int64_t length = static_cast<int64_t>(strlen(cmdstr));
  // The loop below steps back over blanks and opening parentheses. In "as ( (select" the token is
  // at 6; the parentheses at 5 and 3 move the start to 3, and the s at 1 ends the walk.
  int64_t start = node[query_sFirstTokenPos];
  if (start < 0 || start > length) excAssertFail("sFirstTokenPos <= strlen(cmdstr)", "ddl/crsnapshot", __LINE__);
  // AS ((SELECT ...)): the parentheses belong to the query, so that the
  // stored text closes what it opens.
  for (int64_t at = start - 1; at >= 0 && (blank(cmdstr[at]) || cmdstr[at] == '('); at--)
    if (cmdstr[at] == '(') start = at;
  return start;
}

// The lines are joined with nothing between them, because a stored line may break off inside a
// word; an added blank would change the query.
std::string ddlRefreshText(const char* pszSchemaName, const char* pszTableName, const std::vector<std::string>& lines) {
  const std::string head = "insert into " + quotedName(pszSchemaName, pszTableName) + " ";
  size_t size = head.size();
  for (const std::string& l : lines) size += l.size();
  std::string text;
  text.reserve(size);
  text += head;
  for (const std::string& l : lines) text += l;
  return text;
}

// The query is analysed with the user's own rights first, the snapshot is recorded like a view,
// and only the fill runs with supper raised. The text stored by ddlInsertView is the same one that
// ddlPopulate runs.
int64_t ddlCreateSnapshot(envblock* envptr, memChunkSource* Chunkmgr, const char* cmdstr, char* psnProjNames) {
  userctrl* user = envptr->xactive;
  const int64_t supper = user->supper;
  MOB mob = nullptr;
  excStatus_t st;
  excTry(
      envptr->exceptions, st,
      [&] {
        // The query's own text: its first "SELECT" may lie in a name before it.
        const char* text = cmdstr + ddlQueryTextStart(envptr, Chunkmgr, cmdstr);
        ddlTabDesc desc;
        ddlInitData(envptr, &desc);
        char* query = semQuery(envptr, Chunkmgr, psnProjNames, kAsBuilt, &mob, nullptr);
        const int64_t n = reinterpret_cast<XLONG*>(query)[semQUERY_nProjFields];
        desc.pstColDesc = heapArray<ddlColDesc>(envptr, n);
        desc.shNcols = n;
        const int64_t* root = statementAfterQuery(envptr, Chunkmgr, "ddl/crsnapshot");
        bool expr = false;
        // The 0 must agree with kAsBuilt above: the tree is not compacted, so source domains come
        // from symbol nodes and not from array indexes.
        ddlBldSelCol(envptr, query, desc.pstColDesc, &expr, 0);
        ddlChkTabDef(envptr, root, &desc);
        for (int64_t i = 0; i < n; i++) desc.pstColDesc[i].pszSchemaName = desc.pszSchemaName;
        // An explicit column list is handled before the test for repeated names, so that test sees
        // the names as the list leaves them.
        if (root[2]) ddlChkColumnsListForView(envptr, root, &desc);
        ddlChkProjNameRepetition(envptr, &desc);
        desc.cType = ddTABLE_SNAPSHOT;
        ddlInsertView(envptr, text, query, &desc);
        // The schema id stays 0 when no schema is current or its name is not found; the row is
        // inserted all the same.
        int64_t view = desc.TableId, schemaId = 0;
        const char* current = user->achCurrentSqlid;
        if (current[0])
          catRunQuery(envptr, qSchemaIdByName, 1, characterT | static_cast<WdbDataType>(strlen(current)), current, 1,
                      integerT, &schemaId, 8);
        catRunQuery(envptr, qSnapshotSchemaInsert, 2, integerT, &view, 8, integerT, &schemaId, 8);
        // Raised as late as possible, so that everything before it is still checked against the
        // user.
        user->supper = 1;
        ddlPopulate(envptr, text, &desc);
      },
      excNoHandler,
      [&](excStatus_t&) {
        // Restored on success too, and harmless if the failure came before supper was raised,
        // since the saved value is then the current one.
        user->supper = supper;
        if (mob) mobFree(envptr, mob, false);
      });
  return 1;
}

int64_t ddlRefreshSnapshot(envblock* envptr, memChunkSource* Chunkmgr) {
  userctrl* user = envptr->xactive;
  const int64_t supper = user->supper;
  ddlTabDesc desc;
  findTable(envptr, Chunkmgr, &desc, "Table not found", nullptr);
  // The kind is checked before any session state changes, so these errors need no restoring.
  if (isView(desc.cType)) tableError(envptr, &desc, SQLSTATE_NOT_SNAPSHOT, -399, "Cannot refresh a view");
  if (desc.cType != ddTABLE_SNAPSHOT)
    tableError(envptr, &desc, SQLSTATE_NOT_SNAPSHOT, -138, "Table is not a snapshot table");
  // Read whole: a schema name longer than a view-text line must not make
  // another schema (its prefix) current.
  const std::string schema = creationSchema(envptr, desc.TableId);
  char saved[sizeof user->achCurrentSqlid];
  memcpy(saved, user->achCurrentSqlid, sizeof saved);
  excStatus_t st;
  excTry(
      envptr->exceptions, st,
      [&] {
        // The stored text may hold names without a schema, and those must mean what they meant at
        // creation.
        if (!schema.empty()) snprintf(user->achCurrentSqlid, sizeof user->achCurrentSqlid, "%s", schema.c_str());
        // Read once and used twice, so the text that is analysed is the text that refills the
        // table.
        const std::vector<std::string> lines = storedLines(envptr, desc.TableId);
        std::string select;
        for (const std::string& l : lines) select += l;
        // This order matters: the analysis runs under the user's rights, before supper is raised
        // and before the old rows are deleted. Swapped, a query that no longer works would fail
        // only after the delete.
        analyseAsTheUser(envptr, select);
        user->supper = 1;
        runAsSystem(envptr, "delete from " + quotedName(desc.pszSchemaName, desc.pszTableName));
        runAsSystem(envptr, ddlRefreshText(desc.pszSchemaName, desc.pszTableName, lines));
      },
      excNoHandler,
      [&](excStatus_t&) {
        user->supper = supper;
        // The whole array is copied back, not just the string, so the session's schema is byte for
        // byte what it was.
        memcpy(user->achCurrentSqlid, saved, sizeof saved);
      });
  return 1;
}

int64_t ddlDropSnapshot(envblock* envptr, memChunkSource* Chunkmgr) {
  ddlTabDesc desc;
  int64_t behaviour = kRestrict;
  findTable(envptr, Chunkmgr, &desc, "Snapshot table not found", &behaviour);
  if (isView(desc.cType))
    tableError(envptr, &desc, SQLSTATE_DROP_SNAPSHOT_WRONG_KIND, -399, "Can not drop table with this command");
  if (desc.cType != ddTABLE_SNAPSHOT)
    tableError(envptr, &desc, SQLSTATE_DROP_SNAPSHOT_WRONG_KIND, -138, "Can not drop view with this command");
  int64_t id = desc.TableId;
  // RESTRICT stops at the first dependent view, routine or plan, before anything is changed.
  // CASCADE skips these queries and goes straight to the deletions.
  if (behaviour == kRestrict) {
    int64_t found = 0;
    if (catRunQuery(envptr, qFirstView, 1, integerT, &id, 8, 1, integerT, &found, 8) != 0)
      tableError(envptr, &desc, SQLSTATE_TABLE_HAS_DEPENDENTS, -397, "Referenced by view");
    // The answer -1 means that nothing depends on the table; any other value names a dependent.
    if (ddlQueryRoutdeps(envptr, id, 'T') != -1)
      tableError(envptr, &desc, SQLSTATE_TABLE_HAS_DEPENDENTS, -397, "Referenced by routines");
    if (ddlQueryQepdeps(envptr, id, 'T') != -1)
      tableError(envptr, &desc, SQLSTATE_TABLE_HAS_DEPENDENTS, -397, "Referenced by qeps");
  }
  ddlDelDepQeps(envptr, id, 'T');
  ddlDelDepViews(envptr, id);
  al_rel_remove(envptr, static_cast<EID>(id), REL_REMOVE_RELATION);
  const int64_t key[2] = {id, currentLocation(envptr)};
  // The cached objects go together with the relation, so that no later lookup finds a table whose
  // relation is gone.
  ddEradicateTableInfo(envptr, key);
  // The viewsem row holds a schema id where a view's holds a blob id: gone
  // first, ddlDeleteViewCatalog never deletes the blob of that number.
  byId(envptr, qViewSemDelete, id);
  ddlDeleteTableCatalog(envptr, &desc, behaviour);
  ddlDeleteViewCatalog(envptr, id, behaviour);
  return 1;
}
