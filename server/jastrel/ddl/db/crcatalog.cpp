// The catalog of a new database: the tables of schema SYSTEM made from the
// column sets of catcols.cpp, the first schemas, authorizations and
// privileges, the data types, the error messages of the support folder's
// errmap.sql, the privilege-filtered views of schema PUBLIC, and the shared
// domains of schema SYSTEM with the name and synonym dictionaries.
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "server/jastrel/cat/cat.h"
#include "server/jastrel/cat/catcols.h"
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/ddl/db/ddldb.h"
#include "server/jastrel/ddl/ddl.h"
#include "server/jastrel/exec/expr/expfunc.h"
#include "server/jastrel/prs/parser.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/session/security/security.h"
#include "server/jastrel/util/xstring.h"
#include "server/jastrel/util/xtrace.h"
#include "server/lib/cosi/wdbini.h"

namespace {

// Builds the SQL text and rows of a new database's catalog and runs them through the engine.
// ddlCrtSystemObjects drives the work: it turns column sets into CREATE TABLE statements with
// ddlCatalogTableText, sends them through runStatement, and fills rows with numbered catalog
// queries as soon as the table they need exists. CatalogMode holds the bootstrap flags and default
// domains around that run and puts them back at its end. Only the system database gets the
// authorization tables and the views that read them. The domain step comes after the tables,
// because it writes rows to system.domains and then loads two dictionaries through DictBuffers.
// Small statement failures travel back as negative results, while dictionary failures are raised
// and a failure in the first tables ends the process.
constexpr int64_t kInsertAuthorization = 230;
constexpr int64_t kSetPassword = 340;
constexpr int64_t kSetPasswordAndChange = 350;
constexpr int64_t kInsertDatabase = 1600;
constexpr int64_t kUpdateDatabase = 1605;
constexpr int64_t kTouchSchemas = 1606;
constexpr int64_t kInsertDataType = 1650;
constexpr int64_t kInsertError = 2600;
constexpr int64_t kInsertSchema = 5010;
constexpr int64_t kInsertDomain = 2410;
constexpr int64_t kSetCollation = 2480;

// Also the grantee id the view predicates accept for every user: they test Grantee = 0 as a
// literal, so this value and the predicates must change together.
constexpr int64_t kPublicAuthId = 0;
constexpr int64_t kSystemAuthId = 1;
// The one schema id that is fixed in advance; ddlInsertSchema draws a new id for every other
// schema.
constexpr int64_t kSystemSchemaId = 2;
constexpr int kExitOther = 255;  // -1 as a process status
constexpr size_t kErrorLine = 160;  // 159 characters and the NUL
constexpr size_t kSqlstateMax = 5;
constexpr size_t kMessageMax = 80;

// Indexes into CatTables: the first eight, the plans' two, the system
// database's four, the data types; the rest follow, the governor last.
constexpr int64_t kFirstGroup = 8;
// CatTables is addressed by position, so its order is part of the contract. Indexes 0 to 9 are
// made in every database, 10 to 13 only in the system database, 14 in every database, then 15 up
// to the last but one, and the last again only in the system database. A table inserted in the
// middle shifts these constants.
constexpr int64_t kAuthorizations = 10;
constexpr int64_t kErrors = 13;
constexpr int64_t kDataTypes = 14;

// The codes are stored as they stand and are not consecutive. ddlCreateSoupDomains uses 8 and 9
// from this list for the domains it inserts by hand.
constexpr struct {
  int64_t code;
  const char* name;
} kDataTypeRows[] = {{1, "SMALLINT"}, {2, "INTEGER"}, {3, "FLOAT"},      {4, "DATE"},  {6, "CHAR"},     {7, "TIME"},
                     {8, "DECIMAL"},  {9, "VARCHAR"}, {11, "TIMESTAMP"}, {15, "REAL"}, {21, "UNSIGNED"}, {23, "BLOB"}};

// Column names the grammar reserves, delimited in the statements.
bool reservedName(const char* name) {
  // The comparison is exact in case: "Default" is delimited but "default" would not be, so an
  // entry must be spelled as in the column sets.
  for (const char* r : {"Default", "Check", "DESC"})
    if (strcmp(name, r) == 0) return true;
  return false;
}

std::string typeText(WdbDataType t) {
  // The switch looks at the bare type; the length is read from the full value and spelled out only
  // for char and varchar. Single and double floats both become "real".
  switch (TypeType(t)) {
    case integerT:
      return "integer";
    case smallintT:
      return "smallint";
    case floatT:
    case double_floatT:
      return "real";
    case timestampT:
      return "timestamp";
    case timeT:
      return "time";
    case dateT:
      return "date";
    case characterT:
      return "char(" + std::to_string(WdbTypeLength(t)) + ")";
    case varcharT:
      return "varchar(" + std::to_string(WdbTypeLength(t)) + ")";
    case binaryT:
      return "blob";
    default:
      XASSERT(0 && "catalog column of a type the creation cannot spell");
      return "";
  }
}

// Used for the table and for the view over it, so that a reserved column such as Check is written
// "Check" with its quotes in both statements.
std::string columnName(const char* name) {
  return reservedName(name) ? std::string("\"") + name + "\"" : std::string(name);
}

// The views' predicates over the row X, for the current user USER.
#define ME "(SELECT A.AuthId FROM system.authorizations A WHERE A.Name = USER)"
// True or false for the whole query, since it does not mention the row X: a user with a row in
// dbaprivs sees everything a view guarded by it can show.
#define IS_DBA \
  "EXISTS (SELECT * FROM system.dbaprivs D, system.authorizations A WHERE D.Grantee = A.AuthId AND A.Name = USER)"
// Schemas owned by PUBLIC count as owned by everyone, which is why the PUBLIC schema, inserted
// with owner 0, is visible to each user.
#define OWN(s)                                                                                                 \
  s " IN (SELECT S.SchemaId FROM system.schemas S, system.authorizations A WHERE S.AuthId = A.AuthId AND " \
    "(A.Name = 'PUBLIC' OR A.Name = USER))"
#define SCHEMA_GRANT(s) s " IN (SELECT P.SchemaId FROM system.schemaprivs P WHERE P.Grantee = 0 OR P.Grantee IN " ME ")"
#define TABLE_GRANT(t) t " IN (SELECT P.TableId FROM system.tabprivs P WHERE P.Grantee = 0 OR P.Grantee IN " ME ")"
// A privilege on a single column is enough to make its table visible. The columns view does not
// use this macro but also matches ColNo, so there the same privilege shows just that column.
#define COLUMN_GRANT(t) t " IN (SELECT P.TableId FROM system.colprivs P WHERE P.Grantee = 0 OR P.Grantee IN " ME ")"
#define GRANTEE "(X.Grantee = 0 OR X.Grantee IN " ME ")"
// Opens its own alias T, and the nested OWN and SCHEMA_GRANT must be given T.SchemaId, not a
// column of X. The test goes through the table's schema because the rows it guards carry only a
// table id.
#define IN_VISIBLE_SCHEMA(t) \
  t " IN (SELECT T.TableId FROM system.tables T WHERE " OWN("T.SchemaId") " OR " SCHEMA_GRANT("T.SchemaId") ")"
// A constraint is visible through its schema or through a privilege on its table. The rows guarded
// by it hold only the constraint id, so schema and table are looked up through alias K.
#define OF_VISIBLE_CONSTRAINT(c)                                                                                  \
  c " IN (SELECT K.ConstraintId FROM system.constraints K WHERE " OWN("K.SchemaId") " OR " SCHEMA_GRANT( \
      "K.SchemaId") " OR " TABLE_GRANT("K.TableId") ")"

// The views of schema PUBLIC in creation order: the table they show (its
// columns, or those listed) and the rows' condition (null: every row).
struct CatalogView {
  const char* name;
  const char* columns;
  const char* where;
};
// Each name is used twice, for the view in PUBLIC and for the table in SYSTEM it reads, so it must
// be the name of a catalog table. Conditions refer to the row as X, the alias ddlCatalogViewText
// gives the table.
constexpr CatalogView kViews[] = {
    {"schemas", nullptr, nullptr},
    {"tables", nullptr,
     IS_DBA " OR " OWN("X.SchemaId") " OR " SCHEMA_GRANT("X.SchemaId") " OR " TABLE_GRANT("X.TableId") " OR " COLUMN_GRANT(
         "X.TableId")},
    {"columns", nullptr,
     IS_DBA " OR " IN_VISIBLE_SCHEMA("X.TableId") " OR " TABLE_GRANT(
         "X.TableId") " OR EXISTS (SELECT * FROM system.colprivs P WHERE P.TableId = X.TableId AND P.ColNo = X.ColNo "
                      "AND (P.Grantee = 0 OR P.Grantee IN " ME "))"},
    {"domains", nullptr,
     IS_DBA " OR " OWN("X.SchemaId") " OR " SCHEMA_GRANT(
         "X.SchemaId") " OR X.DomainId IN (SELECT P.DomainId FROM system.domainprivs P WHERE P.Grantee = 0 OR "
                       "P.Grantee IN " ME ")"},
    {"constraints", nullptr,
     IS_DBA " OR " OWN("X.SchemaId") " OR " SCHEMA_GRANT("X.SchemaId") " OR " TABLE_GRANT("X.TableId")},
    {"constraintcols", nullptr, IS_DBA " OR " OF_VISIBLE_CONSTRAINT("X.ConstraintId")},
    {"foreignkeys", nullptr, IS_DBA " OR " OF_VISIBLE_CONSTRAINT("X.constraintId")},
    {"authorizations", "name, authid, defaultdb, defaultschema, creator, created, passwordchange", nullptr},
    {"schemaprivs", nullptr, IS_DBA " OR " GRANTEE},
    {"tabprivs", nullptr, IS_DBA " OR " GRANTEE},
    {"colprivs", nullptr, IS_DBA " OR " GRANTEE},
    {"datatypes", nullptr, nullptr},
    {"viewtext", nullptr, IS_DBA " OR " IN_VISIBLE_SCHEMA("X.ViewID") " OR " TABLE_GRANT("X.ViewID")},
    {"domainprivs", nullptr, IS_DBA " OR " GRANTEE},
};
// Adding or removing a view breaks the build until this count is changed too.
static_assert(std::size(kViews) == 14);

#undef ME
#undef IS_DBA
#undef OWN
#undef SCHEMA_GRANT
#undef TABLE_GRANT
#undef COLUMN_GRANT
#undef GRANTEE
#undef IN_VISIBLE_SCHEMA
#undef OF_VISIBLE_CONSTRAINT

bool isSystemDatabase(const ModifyDatabaseInfo* info) {
  // A missing name on either side means "not the system database"; the comparison ignores case.
  return pszSystemDatabaseName && info->pszDatabaseName &&
         strcasecmp(info->pszDatabaseName, pszSystemDatabaseName) == 0;
}

// Catalog mode with the bootstrap domains, put back as found on every path.
class CatalogMode {
 public:
  // The whole flag mask is saved, not just the one bit, so a flag that someone else changes while
  // the object lives is lost when it is destroyed.
  explicit CatalogMode(envblock* env) : env_(env), flags_(env->lFlagsMask), domains_(env->defaultDomains) {
    env_->lFlagsMask |= ddlCATALOG_BUILD;
    env_->defaultDomains = defaultBootDomains;
  }
  ~CatalogMode() {
    env_->lFlagsMask = flags_;
    env_->defaultDomains = domains_;
  }
  // The default-domain table the request keeps afterwards.
  void leaveWith(const DefaultDomainStruct* domains) { domains_ = domains; }
  // A copy would run the destructor's restore a second time, possibly after later changes to the
  // environment.
  CatalogMode(const CatalogMode&) = delete;
  CatalogMode& operator=(const CatalogMode&) = delete;

 private:
  envblock* env_;
  int64_t flags_;
  const DefaultDomainStruct* domains_;
};

constexpr const char* kSystemProcedures[] = {"ddlCrtSynonym", "ddlDropSynonym", "ddlCrtAlias", "ddlDropAlias",
                                              "ddlDropLocation"};

// Runs one statement of the creation; a failure is traced with its text.
int64_t runStatement(envblock* env, const std::string& sql) {
  const int64_t rc = SysExec(env, sql.c_str());
  // The trace shows at most the first 100 characters of the statement; a negative result is the
  // sign of failure throughout.
  if (rc < 0) XTracePrintf(env, "Catalog creation: %ld from %.100s\n", static_cast<long>(rc), sql.c_str());
  return rc;
}
int64_t createTable(envblock* env, int64_t index) { return runStatement(env, ddlCatalogTableText(index)); }

// The password of DBA a new system database is given: corvane.ini only.
std::string configuredDbaPassword(const char* dbname) {
  char section[160];
  snprintf(section, sizeof section, "Database %s", dbname);
  char value[WDB_ENVLINE_MAX + 1] = {};
  const int64_t n = WdbIniStringGetEx("corvane.ini", section, "DbaPassword", value, sizeof value, false);
  std::string out = n > 0 ? std::string(value) : std::string();
  explicit_bzero(value, sizeof value);
  return out;
}

void stripLineEnd(char* s) {
  // Removes line ends of either kind: "ab\r\n" becomes "ab", and a line without an end is left as
  // it is.
  size_t n = strlen(s);
  while (n > 0 && (s[n - 1] == '\n' || s[n - 1] == '\r')) s[--n] = '\0';
}

// The path of a file of the support folder; no SUPPORT token raises -3.
std::string supportFile(envblock* env, const char* name) {
  char support[WDB_SUPPORT_MAX + 1] = {};
  // A token that is set but empty counts as missing; otherwise path.back() below would be applied
  // to an empty string.
  if (XGetEnvironString("SUPPORT", support) <= 0 || !support[0])
    excRaiseState(env, SQLSTATE_SUPPORT_MISSING, -3, "Must define SUPPORT environment variable");
  std::string path = support;
  // Accepts the folder with or without its final slash, so both forms lead to the same file.
  if (path.back() != '/') path += '/';
  return path + name;
}

// The dictionary files: "thesaurus_raw" (synonym groups) and
// "good_surnames" (names).
constexpr ARG kIntervalKind = 168;
constexpr ARG kDictionaryKind = 170;
constexpr ARG kDictionaryAlter = 528;
constexpr ARG kValueColumn = 258;
constexpr uint32_t kSynonymArray = 261;
// An array type for DictBuffers, not a column; it merely has the same number as kValueColumn,
// which goes to qep_rel_info.
constexpr uint32_t kNamesArray = 258;
constexpr int64_t kDictSlots = 4096;
constexpr size_t kSlotBytes = 88;  // 87 letters and the NUL
constexpr size_t kNameUsed = 80;
constexpr size_t kDictLine = 160;  // 159 characters and the NUL

struct FileCloser {
  void operator()(FILE* f) const { fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Never returns a null file to its callers: a file that cannot be opened raises -426 with the
// given text. The returned File closes itself.
File openDictionary(envblock* env, const char* name, const char* failure) {
  File f(fopen(supportFile(env, name).c_str(), "r"));
  if (!f) excRaiseState(env, SQLSTATE_DICTIONARY_NOT_LOADED, -426, failure);
  return f;
}

// The word slots and the value array of one load, from the call heap.
class DictBuffers {
 public:
  // Allocates for a full batch at once: 4096 slots of 88 bytes are 360448 bytes, plus one VAL for
  // each slot. Both blocks live in the call heap, so that heap must not be released as a whole
  // while this object exists.
  DictBuffers(envblock* env, uint32_t arytype) : env_(env) {
    words_ = static_cast<char*>(hpAlloc(env, x_CallHeap, kDictSlots * static_cast<int64_t>(kSlotBytes)));
    vals_ = static_cast<VALS*>(
        hpAlloc(env, x_CallHeap, static_cast<int64_t>(sizeof(VALS) + kDictSlots * sizeof(VAL))));
    vals_->argc = 0;
    vals_->arytype = arytype;
    vals_->coldom = 0;
  }
  ~DictBuffers() {
    hpFree(env_, x_CallHeap, vals_);
    hpFree(env_, x_CallHeap, words_);
  }
  DictBuffers(const DictBuffers&) = delete;
  DictBuffers& operator=(const DictBuffers&) = delete;
  char* slot(int64_t i) { return words_ + i * static_cast<int64_t>(kSlotBytes); }
  // Loads slots 0..n-1 into the value column; the engine's result.
  int64_t load(CID column, int64_t n) {
    vals_->argc = static_cast<uint32_t>(n);
    for (int64_t i = 0; i < n; i++) {
      const char* w = slot(i);
      // The entry points into the slot and takes no copy, so slots may be overwritten only after
      // al_dom_load has returned.
      vals_->u.vals[i] = VAL{strlen(w), reinterpret_cast<const uint8_t*>(w)};
    }
    return al_dom_load(env_, 0, column, vals_);
  }

 private:
  envblock* env_;
  char* words_ = nullptr;
  VALS* vals_ = nullptr;
};

// ASCII case folding, whatever the locale.
int foldedCompare(const char* a, const char* b) {
  for (;; a++, b++) {
    // Letters a to z are moved to capitals, other bytes are compared as unsigned values. So 'b'
    // (98) counts as 66 and equals 'B', and bytes above 127 sort after the ASCII characters.
    const int x = (*a >= 'a' && *a <= 'z') ? *a - 32 : static_cast<unsigned char>(*a);
    const int y = (*b >= 'a' && *b <= 'z') ? *b - 32 : static_cast<unsigned char>(*b);
    if (x != y || !x) return x - y;
  }
}

// Any other character ends a word in the synonym file, so "ice-cream" is read as the two words
// "ice" and "cream".
bool cAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

// For a column A of type integer that may not be null and a nullable B of five characters the
// result is CREATE TABLE system.t (A integer NOT NULL, B char(5)).
std::string ddlCatalogTableText(int64_t index) {
  XASSERT(index >= 0 && index < CatTablesCount);
  const CatTableDef& t = CatTables[index];
  std::string sql = std::string("CREATE TABLE system.") + t.name + " (";
  for (int64_t c = 0; c < t.count; c++) {
    const CatColumnDef& col = t.cols[c];
    if (c) sql += ", ";
    sql += columnName(col.name) + " " + typeText(col.type);
    if (!col.nullable) sql += " NOT NULL";
  }
  return sql + ")";
}

int64_t ddlCatalogViewCount() { return static_cast<int64_t>(std::size(kViews)); }

std::string ddlCatalogViewText(int64_t index) {
  XASSERT(index >= 0 && index < ddlCatalogViewCount());
  const CatalogView& v = kViews[index];
  std::string cols;
  // A listed column set is copied as written; without one the columns come from the table's
  // definition, each prefixed with X, so the view follows the column sets when they change.
  if (v.columns) {
    cols = v.columns;
  } else {
    const CatTableDef* t = catTableDef(v.name);
    XASSERT(t);
    for (int64_t c = 0; c < t->count; c++) cols += (c ? ", X." : "X.") + columnName(t->cols[c].name);
  }
  std::string sql = std::string("CREATE VIEW public.") + v.name + " AS SELECT " + cols + " FROM system." + v.name + " X";
  if (v.where) sql += std::string(" WHERE ") + v.where;
  return sql;
}

int64_t ddlInsertSchema(envblock* env, const char* pszName, int64_t lDbId, int64_t lSchemaId, int64_t lAuthId) {
  // Any id but that of schema SYSTEM is ignored and replaced by a new object id; callers pass 0
  // for the others and take the real id from the result.
  int64_t id = lSchemaId == kSystemSchemaId ? lSchemaId : utlCorObid(env, nullptr, nullptr);
  catRunQuery(env, kInsertSchema, 4, varcharT | 128, pszName, integerT, &lDbId, 8, integerT, &id, 8, integerT,
              &lAuthId, 8);
  return id;
}

void ddlInsertDataTypesTable(envblock* env) {
  for (const auto& row : kDataTypeRows) {
    // The query is given the address of a 64-bit variable, so the constant is copied into one
    // first.
    int64_t code = row.code;
    // Nine is the length of TIMESTAMP, the longest name in the list; a longer one would need a
    // larger length here.
    catRunQuery(env, kInsertDataType, 2, integerT, &code, 8, varcharT | 9, row.name);
  }
}

// Creates the table with the given statement and fills it from the support folder. A failed
// creation returns its negative result, and an absent file leaves the table empty and still counts
// as success.
int64_t ddlProcessErrorsTable(envblock* env, const char* pszCreate) {
  const int64_t rc = runStatement(env, pszCreate);
  if (rc < 0) return rc;
  const std::string path = supportFile(env, "errmap.sql");
  FILE* f = fopen(path.c_str(), "r");
  if (!f) return 0;
  char line[kErrorLine];
  int64_t lineNo = 0;
  bool partial = false;  // the previous read did not reach a line's end
  while (fgets(line, sizeof line, f)) {
    // The last line may lack its newline; the end-of-file test makes it count as complete.
    const bool whole = strchr(line, '\n') != nullptr || feof(f);
    const bool continuation = partial;
    partial = !whole;
    // Skipped before lineNo is raised, so traces give the line numbers an editor shows even after
    // an over-long line.
    if (continuation) continue;  // the rest of an over-long line
    lineNo++;
    // Two hash signs anywhere in a line end the reading; nothing after that line is loaded.
    if (strstr(line, "##")) break;
    stripLineEnd(line);
    char* state = line;
    // The fields are cut in place: "42000^-5^Some text^more" gives state "42000", code "-5" and
    // message "Some text", and what follows a third '^' is dropped. A line with fewer than two
    // '^', an empty one included, is traced and skipped.
    char* code = strchr(state, '^');
    char* message = code ? strchr(code + 1, '^') : nullptr;
    if (!code || !message) {
      XTracePrintf(env, "errmap.sql line %ld: format error, line skipped\n", static_cast<long>(lineNo));
      continue;
    }
    *code++ = '\0';
    *message++ = '\0';
    if (char* end = strchr(message, '^')) *end = '\0';
    // State and message are cut to 5 and 80 characters rather than refused.
    if (strlen(state) > kSqlstateMax) state[kSqlstateMax] = '\0';
    if (strlen(message) > kMessageMax) message[kMessageMax] = '\0';
    char* endp = nullptr;
    int64_t errorCode = strtol(code, &endp, 10);
    // endp == code means that no digits were read. An empty state is refused in the same way, so
    // neither reaches the table.
    if (endp == code || !state[0]) {
      XTracePrintf(env, "errmap.sql line %ld: format error, line skipped\n", static_cast<long>(lineNo));
      continue;
    }
    catRunQuery(env, kInsertError, 3, smallintT, &errorCode, 8, characterT | 5, state, varcharT | 128, message);
  }
  fclose(f);
  return 0;
}

void ddlAuthSetPass(envblock* env, const char* pszPassword, const uint8_t* pcTS, int64_t lAuthId, int64_t lFlag) {
  // A null password is treated as the empty one and is encrypted and stored like any other.
  const char* pw = pszPassword ? pszPassword : "";
  // Checked before encryption; a password longer than XSEC_STORED_PASSWORD adds a condition to the
  // diagnostics and leaves through excJump, so no row is touched.
  if (strlen(pw) > static_cast<size_t>(XSEC_STORED_PASSWORD)) {
    diagAddCond(env, SQLSTATE_BAD_LOGIN, diagObjectTypes::Message, -1, nullptr, nullptr, -1, "Password too long");
    excJump(env->exceptions, excError(env, -279, "Password too long"));
  }
  char stored[XSEC_STORED_PASSWORD + 1];
  XSecEncryptPassword(pw, stored, pcTS);
  CapBlobData* blob = utlCapBlob(env, stored, XSEC_STORED_PASSWORD);
  // With lFlag set, the time stamp used for the encryption is stored together with the password;
  // without it only the password is written.
  if (lFlag)
    catRunQuery(env, kSetPasswordAndChange, 3, binaryT, blob, timestampT, pcTS, integerT, &lAuthId, 8);
  else
    catRunQuery(env, kSetPassword, 2, binaryT, blob, integerT, &lAuthId, 8);
  explicit_bzero(stored, sizeof stored);
}

int64_t ddlCrtSystemObjects(envblock* env, ModifyDatabaseInfo* info, int64_t dbIndex, int64_t converting) {
  int64_t rc = 0;
  {
    CatalogMode mode(env);
    x_bAllNewEngine = 0;
    const bool sysdb = isSystemDatabase(info);
    // Must come before creator is read: in the system database the owner of the first schemas, the
    // DBA row and the first privileges is thereby id 1, whoever runs the creation.
    if (sysdb) env->xactive->userID = kSystemAuthId;
    int64_t creator = env->xactive->userID;
    int64_t dbId = x_dbdesc[dbIndex].LocId;

    ddlCrtCorvaneObjects(env, dbIndex, converting);
    catMakeBootstrapQeps(env);

    // These eight tables are the ground for everything later, so a failure here ends the process
    // instead of returning a result.
    for (int64_t i = 0; i < kFirstGroup; i++) {
      if (i == 2) TempPoolRemove(env);
      if (createTable(env, i) < 0) {
        XTracePrintf(env, "\nCannot create system table %s\n", CatTables[i].name);
        exitProcess(kExitOther);
      }
    }
    ddlInsertSchema(env, "SYSTEM", dbId, kSystemSchemaId, creator);
    // The new id is kept for the privilege row that is written once schemaprivs exists.
    const int64_t publicSchema = ddlInsertSchema(env, "PUBLIC", dbId, 0, kPublicAuthId);
    ddlInsertSchema(env, "DBA", dbId, 0, creator);

    // From here the first failure ends the creation with its result.
    char sql[256];
    // Records each result in rc and tells whether to go on. Together with the && chains this means
    // that nothing after the first failure runs and rc keeps that failure's value.
    auto step = [&](int64_t r) {
      rc = r;
      return r >= 0;
    };
    bool ok = step(createTable(env, kFirstGroup)) && step(createTable(env, kFirstGroup + 1));
    if (ok && sysdb) {
      ok = step(createTable(env, kAuthorizations));
      if (ok) {
        int64_t id = kPublicAuthId;
        // PUBLIC gets id 0 and DBA the creator's id. The view predicates find the current user by
        // these names, so the rows must exist before a view can show owned objects.
        catRunQuery(env, kInsertAuthorization, 2, varcharT | 128, "PUBLIC", integerT, &id, 8);
        catRunQuery(env, kInsertAuthorization, 2, varcharT | 128, "DBA", integerT, &creator, 8);
        std::string pw = configuredDbaPassword(info->pszDatabaseName);
        // Without an entry in the ini file no password is set here for DBA. A password that is
        // found is wiped from memory after it has been stored.
        if (!pw.empty()) {
          uint8_t ts[12] = {};
          xgetcurts(ts);
          ddlAuthSetPass(env, pw.c_str(), ts, creator, 1);
          explicit_bzero(pw.data(), pw.size());
        }
      }
      ok = ok && step(createTable(env, kAuthorizations + 1));
      if (ok) {
        // Grants the creator DBA rights; the views' DBA test looks for this row. The table at
        // index 11 must have been created just before.
        snprintf(sql, sizeof sql, "INSERT INTO system.dbaprivs VALUES(%ld, %ld, CURRENT TIMESTAMP, 'Y')",
                 static_cast<long>(creator), static_cast<long>(creator));
        ok = step(runStatement(env, sql));
      }
      ok = ok && step(createTable(env, kAuthorizations + 2));
      ok = ok && step(ddlProcessErrorsTable(env, ddlCatalogTableText(kErrors).c_str()));
    }
    if (ok) {
      ok = step(createTable(env, kDataTypes));
      if (ok) ddlInsertDataTypesTable(env);
    }
    // The governor belongs to the system database alone and comes last.
    const int64_t last = CatTablesCount - 1;
    // Starts after the data types, so in an ordinary database indexes 10 to 13 are never touched.
    for (int64_t i = kDataTypes + 1; ok && i < last; i++) {
      ok = step(createTable(env, i));
      // The row can be written only now that its table exists. It gives grantee 0, and so every
      // user, a privilege on schema PUBLIC.
      if (ok && strcmp(CatTables[i].name, "schemaprivs") == 0) {
        snprintf(sql, sizeof sql, "INSERT INTO system.schemaprivs VALUES(%ld, %ld, %ld, 'A', 'Y', CURRENT TIMESTAMP)",
                 static_cast<long>(creator), static_cast<long>(kPublicAuthId), static_cast<long>(publicSchema));
        ok = step(runStatement(env, sql));
      }
    }
    if (ok && sysdb) ok = step(createTable(env, last));
    hpFreeAll(env, x_CallHeap);
    // The views read the authorizations and DBA privileges, which only the
    // system database holds.
    for (int64_t v = 0; ok && sysdb && v < ddlCatalogViewCount(); v++) ok = step(runStatement(env, ddlCatalogViewText(v)));
    // Comes before the domains are made, because the dictionary loads keep their word slots in
    // this same heap.
    hpFreeAll(env, x_CallHeap);
    if (ok) ok = step(ddlCreateSoupDomains(env));
    if (ok) {
      // Set twice on purpose: directly, so that catCompileAllQeps already sees the new domains,
      // and through leaveWith, so that the destructor does not bring the earlier table back.
      env->defaultDomains = defaultSoupDomains;
      mode.leaveWith(defaultSoupDomains);
      catCompileAllQeps(env);
    }
    // The system procedures the dispatch runs by name, compiled like any
    // routine: each takes the user record's receipt.
    for (const char* name : kSystemProcedures) {
      if (!ok) break;
      snprintf(sql, sizeof sql, "CREATE PROCEDURE SYSTEM.%s (IN receipt INTEGER) BEGIN END", name);
      ok = step(runStatement(env, sql));
    }
  }
  // The result of the last step run, so callers should test for a negative value; a success need
  // not be 0.
  return rc;
}

int64_t ddlInsertDatabases(envblock* env, ModifyDatabaseInfo* info) {
  // Other databases write no row and report success.
  if (!isSystemDatabase(info)) return 0;
  char name[129] = {};
  snprintf(name, sizeof name, "%s", info->pszDatabaseName);
  // The name is stored in capitals, so "payroll" becomes "PAYROLL". The cast to unsigned char is
  // needed because toupper is undefined for negative values other than EOF.
  for (char* p = name; *p; p++) *p = static_cast<char>(toupper(static_cast<unsigned char>(*p)));
  int64_t dbId = info->DbId;
  int64_t creator = env->xactive->userID;
  catRunQuery(env, kInsertDatabase, 4, varcharT | 128, name, integerT, &dbId, 8, varcharT | 255,
              info->pszDatabasePath ? info->pszDatabasePath : "", integerT, &creator, 8);
  return 0;
}

int64_t ddlUpdateSystemDatabase(envblock* env, ModifyDatabaseInfo* info) {
  {
    // The block limits catalog mode to making the bootstrap plans; the two queries below run with
    // the flags and domains the request came with.
    CatalogMode mode(env);
    catMakeBootstrapQeps(env);
  }
  char name[129] = {};
  snprintf(name, sizeof name, "%s", info->pszDatabaseName ? info->pszDatabaseName : "");
  for (char* p = name; *p; p++) *p = static_cast<char>(toupper(static_cast<unsigned char>(*p)));
  int64_t dbId = info->DbId;
  int64_t creator = env->xactive->userID;
  catRunQuery(env, kUpdateDatabase, 5, varcharT | 128, name, integerT, &dbId, 8, varcharT | 255,
              info->pszDatabasePath ? info->pszDatabasePath : "", integerT, &creator, 8, integerT, &dbId, 8);
  return static_cast<int64_t>(catRunQuery(env, kTouchSchemas, 0));
}

// Loads one group of synonyms at a time: lines of words, closed by a line that starts with '-'.
// Format errors are traced and the faulty part is skipped; only a failed load or index raises
// -426. With checkOnly set it merely proves that the file can be opened.
int64_t ddlProcessSynFile(envblock* env, int64_t domainId, int64_t checkOnly) {
  File f = openDictionary(env, "thesaurus_raw", "thesaurus_raw file open failure");
  if (checkOnly) return 0;
  const CID column = static_cast<CID>(qep_rel_info(env, static_cast<EID>(domainId), kValueColumn));
  bool formatError = false, loadFailed = false, indexFailed = false;
  {
    DictBuffers buf(env, kSynonymArray);
    int64_t words = 0;
    size_t len = 0;            // letters of the word being read
    bool longWord = false;     // it has more than 87: skipped
    bool overflow = false;     // the group passed 4096 words: skipped to its '-'
    // Finishes the word in the current slot, if there is one. With 4096 words stored, the next
    // word finds no slot and sets overflow, which drops the whole group instead of loading part of
    // it.
    auto endWord = [&] {
      if (len == 0) return;
      if (longWord) {
        formatError = true;
      } else if (!overflow && words == kDictSlots) {
        overflow = true;
        formatError = true;
      } else if (!overflow) {
        buf.slot(words++)[len] = '\0';
      }
      len = 0;
      longWord = false;
    };
    // A group needs at least two words to be loaded. One word alone is a format error, and an
    // empty group is passed over silently.
    auto endGroup = [&] {
      if (overflow) {
        // already marked; the whole group is skipped
      } else if (words >= 2) {
        if (buf.load(column, words) < 0) loadFailed = true;
      } else if (words == 1) {
        formatError = true;
      }
      words = 0;
      overflow = false;
    };
    char line[kDictLine];
    bool lineStart = true;
    while (!loadFailed && fgets(line, sizeof line, f.get())) {
      const bool whole = strchr(line, '\n') != nullptr;
      const bool atStart = lineStart;
      lineStart = whole;
      // The marks '#' and '-' count only at the true start of a line. In the second part of a line
      // longer than 159 characters they are ordinary separators.
      if (atStart && line[0] == '#') {
        // A comment ends with its line, however long.
        while (!lineStart && fgets(line, sizeof line, f.get())) lineStart = strchr(line, '\n') != nullptr;
        lineStart = true;
        continue;
      }
      if (atStart && line[0] == '-') {
        endWord();
        endGroup();
        while (!lineStart && fgets(line, sizeof line, f.get())) lineStart = strchr(line, '\n') != nullptr;
        lineStart = true;
        continue;
      }
      for (const char* p = line; *p; p++) {
        if (!cAlpha(*p)) {
          endWord();
        } else if (len == kSlotBytes - 1) {
          longWord = true;
        } else if (!longWord) {
          // The letter is stored only while a free slot exists, yet len grows in either case; that
          // is how endWord notices word 4097.
          if (!overflow && words < kDictSlots) buf.slot(words)[len] = *p;
          len++;
        }
      }
      // A read that stopped in the middle of a line leaves the word open, so a word split between
      // two reads is joined again.
      if (whole) endWord();
    }
    if (!loadFailed) {
      endWord();
      if (words > 0 || overflow) formatError = true;  // no '-' closes the last group
    }
    if (formatError) XTracePrintf(env, "thesaurus_raw file format error\n");
    if (loadFailed) XTracePrintf(env, "syn dict dom_load failure\n");
    if (al_dom_index(env, column) < 0) {
      indexFailed = true;
      XTracePrintf(env, "syn dict dom_index failure\n");
    }
  }
  // The buffers have gone with the block above and the file is closed here, so both are released
  // before the error is raised.
  f.reset();
  if (loadFailed || indexFailed) excRaiseState(env, SQLSTATE_DICTIONARY_NOT_LOADED, -426, "syn dict load failure");
  return 0;
}

// Loads names in batches of 4096 from lines such as "5 SMITH": a length, one blank and the name.
// With 5000 names there is one load of 4096 and one of 904, then a single index run. The file must
// be in ascending order without regard to case; the first name out of order stops the load and
// raises -426.
int64_t ddlProcessNamesFile(envblock* env, int64_t domainId, int64_t checkOnly) {
  File f = openDictionary(env, "good_surnames", "good_surnames file open failure");
  if (checkOnly) return 0;
  const CID column = static_cast<CID>(qep_rel_info(env, static_cast<EID>(domainId), kValueColumn));
  bool formatError = false, loadFailed = false, indexFailed = false, unsorted = false;
  {
    DictBuffers buf(env, kNamesArray);
    int64_t names = 0;
    char previous[kNameUsed + 1] = {};
    bool havePrevious = false;
    char line[kDictLine];
    bool partial = false;  // the previous read did not reach a line's end
    while (fgets(line, sizeof line, f.get())) {
      const bool whole = strchr(line, '\n') != nullptr || feof(f.get());
      const bool continuation = partial;
      partial = !whole;
      if (continuation || line[0] == '#') continue;
      stripLineEnd(line);
      char* end = nullptr;
      const long stated = strtol(line, &end, 10);
      // The number must be followed at once by a blank and at least one more character. A bad line
      // is skipped and traced once at the end.
      if (end == line || *end != ' ' || !end[1]) {
        formatError = true;
        continue;
      }
      char* name = end + 1;
      size_t len = strlen(name);
      // The stated length is only checked and traced; the real length is used and the name is
      // kept.
      if (stated < 0 || static_cast<size_t>(stated) != len) XTracePrintf(env, "Name length mismatch\n");
      if (len > kNameUsed) name[len = kNameUsed] = '\0';
      // Equal neighbours pass, so duplicates are accepted. The previous name has its own buffer
      // because the slots are reused after each batch, and the order must hold across batches too.
      if (havePrevious && foldedCompare(previous, name) > 0) {
        XTracePrintf(env, "'%s' > '%s'\n", previous, name);
        unsorted = true;
        break;
      }
      memcpy(previous, name, len + 1);
      havePrevious = true;
      memcpy(buf.slot(names++), name, len + 1);
      if (names == kDictSlots) {
        const bool ok = buf.load(column, names) >= 0;
        names = 0;
        if (!ok) {
          loadFailed = true;
          break;
        }
      }
    }
    // Loads what is left of the last batch, and nothing when the count was an exact multiple of
    // 4096.
    if (!unsorted && !loadFailed && names > 0 && buf.load(column, names) < 0) loadFailed = true;
    if (formatError) XTracePrintf(env, "good_surnames file format error\n");
    if (loadFailed) XTracePrintf(env, "names domain dom_load failure\n");
    if (!unsorted && al_dom_index(env, column) < 0) {
      indexFailed = true;
      XTracePrintf(env, "names domain dom_index failure\n");
    }
  }
  f.reset();
  if (unsorted || loadFailed || indexFailed) excRaiseState(env, SQLSTATE_DICTIONARY_NOT_LOADED, -426, "names domain load failure");
  return 0;
}

int64_t ddlCreateSoupDomains(envblock* env) {
  static constexpr struct {
    const char* name;
    const char* type;
  } kSqlDomains[] = {{"_STRING", "varchar(1)"}, {"_NUMBER", "float"}, {"_TIME", "timestamp"},
                     {"_DATE", "date"},         {"_BLOB", "blob"}};
  // CREATE DOMAIN refuses names beginning with '_': made as "D_..." and renamed.
  for (const auto& d : kSqlDomains) {
    // For "_STRING" this makes D_STRING as varchar(1), and the update below renames it. If the
    // rename fails, the negative result ends the function at once.
    int64_t rc = runStatement(env, std::string("CREATE DOMAIN system.D") + d.name + " AS " + d.type);
    if (rc < 0) return rc;
    rc = runStatement(env, "UPDATE system.domains SET Name = " + xQuote(d.name, '\'') +
                               " WHERE Name = " + xQuote(std::string("D") + d.name, '\''));
    if (rc < 0) return rc;
  }
  // The rows are owned by user 0 when no user is active.
  int64_t creator = env->xactive ? env->xactive->userID : 0;
  auto insertRow = [&](const char* name, int64_t type, int64_t length, int64_t scale, int64_t domainId) {
    int64_t schemaId = kSystemSchemaId;
    catRunQuery(env, kInsertDomain, 7, varcharT | static_cast<WdbDataType>(strlen(name)), name, integerT, &type, 8,
                integerT, &length, 8, smallintT, &scale, 8, integerT, &domainId, 8, integerT, &schemaId, 8, integerT,
                &creator, 8);
  };
  // Written as a row rather than with CREATE DOMAIN, over a relation made directly in the engine.
  // Type 8 is the code kDataTypeRows gives for DECIMAL, here with length 20 and scale 6.
  insertRow("_INTERVAL", 8, 20, 6, static_cast<int64_t>(al_rel_create_dom(env, kIntervalKind, REL_CREATE_SQL)));
  static constexpr struct {
    const char* name;
    int64_t (*load)(envblock*, int64_t, int64_t);
  } kDictionaries[] = {{"_NAMES", ddlProcessNamesFile}, {"_SYNDICT", ddlProcessSynFile}};
  for (const auto& d : kDictionaries) {
    int64_t domainId = static_cast<int64_t>(al_rel_create_dom(env, kDictionaryKind, REL_CREATE_SQL));
    al_rel_alter(env, static_cast<EID>(domainId), kDictionaryAlter, 0);
    insertRow(d.name, 9, 4056, 0, domainId);
    int64_t collation = DDL_COLL_BINARY_UPCASE;
    catRunQuery(env, kSetCollation, 2, integerT, &collation, 8, integerT, &domainId, 8);
    // The loaders report failure by raising an error, so their result, 0 whenever they return, is
    // not tested. A missing dictionary file therefore stops the creation.
    d.load(env, domainId, 0);
  }
  return 0;
}

// Brings an older system database up to date: versions up to 24 get the partition tables and the
// new column, while 25 and later return 0 untouched.
int64_t ddlCrtNewSystemObjects(envblock* env, int64_t version) {
  constexpr int64_t kLastWithoutPartitions = 24;
  if (version > kLastWithoutPartitions) return 0;
  // The stored plans of the queries whose tables changed are dropped, so
  // they are compiled again; their results do not matter.
  auto dropPlans = [&](const std::vector<int>& ids) {
    std::string list;
    for (int id : ids) list += (list.empty() ? "" : ", ") + std::to_string(id);
    // The blobs go first because they are found through catalogqeps; with the order reversed the
    // inner query would find no ids and the blobs would stay behind.
    runStatement(env, "DELETE FROM system.blobs WHERE BlobId IN (SELECT CatQepId FROM system.catalogqeps WHERE "
                      "QueryId IN (" + list + "))");
    runStatement(env, "DELETE FROM system.catalogqeps WHERE QueryId IN (" + list + ")");
  };
  dropPlans({1500, 1465, 5220, 1020, 1430, 1250});
  dropPlans({5280, 1050, 1080, 1400, 2020, 5330, 3480, 4730});
  int64_t rc = 0;
  {
    CatalogMode mode(env);
    for (const char* name : {"partitions", "partitioncols", "partitiontabs", "dimensions"}) {
      // Found by name, so this step does not depend on the positions in CatTables.
      for (int64_t i = 0; i < CatTablesCount; i++)
        if (strcmp(CatTables[i].name, name) == 0) rc = createTable(env, i);
      if (rc < 0) break;
    }
    if (rc >= 0) rc = runStatement(env, "ALTER TABLE system.authorizations ADD COLUMN DefaultPartn integer");
  }
  // Like the first tables of a new database, these are required: a failure ends the process with
  // status 255 instead of returning.
  if (rc < 0) {
    XTracePrintf(env, "\nCannot create new system tables\n");
    exitProcess(kExitOther);
  }
  return rc;
}
