// CREATE DOMAIN: the statement read into a domain descriptor, the engine
// domain, its system.domains row, default blob, collation and flags.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "server/jastrel/cat/cat.h"
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/dd/ddservices.h"
#include "server/jastrel/ddl/coldefault.h"
#include "server/jastrel/ddl/db/ddldb.h"
#include "server/jastrel/ddl/db/domain.h"
#include "server/jastrel/ddl/ddl.h"
#include "server/jastrel/ddl/table/ddltable.h"
#include "server/jastrel/util/capblob.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/sqlstate.h"
#include "server/jastrel/util/wdbtype.h"
#include "server/lib/cosi/cosi.h"
#include "common/protocol/engrequest.h"

using namespace ddltab;
using ddldom::domainError;

namespace {

constexpr int64_t kDomainType = 1;  // a type given by a reference
constexpr int64_t kNotIndexed = 1157;
// Inclusive upper limits for the sizes ddlConvertDomainDataType accepts. kCharMax is also the
// length of a VARCHAR given without a size.
constexpr int64_t kBlobMax = 0xFFFFFFF, kCharMax = 4056, kDecimalMax = 50;

// Query numbers for catRunQuery. The lookups in this file read a result of 0 as no row found and
// anything else as a match.
constexpr int64_t qBlobInsert = 2, qTypeByName = 1660, qDomainInsert = 2410, qTypeOfDomain = 2460,
                  qDomainOfSchema = 2470, qCollation = 2480, qDefault = 2500, qFlags = 2520, qPartitionOfView = 5580;

// What the statement says of the new domain.
struct DomainInfo {
  ddlColDesc col{};  // pszColName and pszSchemaName the domain's names
  // A -1 left by ddlCollectDomainInfo is not raised there; ddlCreateDomain turns it into the -169
  // error.
  int64_t type = -1;       // system.datatypes' number; -1: none
  // A 0 is stored in the catalog as DDL_COLL_BINARY.
  int64_t collation = 0;   // as parsed
  int64_t flags = 0;
  int64_t partition = -1;  // -1: none
  // Offset in the query text from which ddlCreateDimDomain copies the rest of the statement behind
  // the quoted name.
  int64_t textOffset = 0;
  int64_t schemaId = 0;
};

// The parsed statement is a tree of 64-bit slots, and a slot holds either a number or the address
// of another node. Optional slots are 0 when absent, so test them before following them.
const int64_t* node(int64_t w) { return reinterpret_cast<const int64_t*>(w); }

// A size node: a SMALLINT constant (slot 1 its type, slot 3 its value).
bool smallSize(const int64_t* size, int64_t* value) {
  // On a constant of another type the value is left untouched; callers raise instead of using it.
  if (static_cast<WdbDataType>(size[1]) != smallintT) return false;
  *value = size[3];
  return true;
}

// Reports a bad size under the domain's own name, so col's two names must be filled before the
// type is converted. Callers rely on it not returning: they go on to use the size as checked.
[[noreturn]] void badSize(envblock* env, const ddlColDesc* col, const char* sqlstate, int64_t code, const char* text) {
  domainError(env, sqlstate, 0, col->pszColName, col->pszSchemaName, code, text);
}

// The type record into pszColType, shLen and shScale.
void ddlConvertDomainDataType(envblock* envptr, const int64_t* rpType, ddlColDesc* pstCol) {
  // Only the decimal cases below put another scale here.
  pstCol->shScale = 0;
  // With no type record the name becomes a blank, which typeNumber then looks up like any other
  // name.
  if (!rpType) {
    pstCol->pszColType = const_cast<char*>(" ");
    pstCol->shLen = 0;
    return;
  }
  const auto code = static_cast<WdbDataType>(rpType[0]);
  // For kDomainType slot 1 holds the type reference and not a size, so neither slot may be read as
  // a size node.
  const int64_t* first = rpType[1] && code != kDomainType ? node(rpType[1]) : nullptr;
  const int64_t* second = rpType[2] && code != kDomainType ? node(rpType[2]) : nullptr;
  struct Fixed {
    WdbDataType code;
    const char* name;
    int64_t length;
  };
  // These types have one length whatever sizes were written, and they match on the full code,
  // before TypeType reduces it for the sized types.
  static constexpr Fixed kFixed[] = {{smallintT, "SMALLINT", 2}, {integerT, "INTEGER", 8},  {double_floatT, "FLOAT", 8},
                                     {floatT, "REAL", 4},         {dateT, "DATE", 6},        {timeT, "TIME", 3},
                                     {timestampT, "TIMESTAMP", 12}, {unsignedT, "UNSIGNED", 8}, {booleanT, "BOOLEAN", 1}};
  for (const Fixed& f : kFixed) {
    if (f.code != code) continue;
    pstCol->pszColType = const_cast<char*>(f.name);
    pstCol->shLen = f.length;
    return;
  }
  int64_t n = 0;
  switch (TypeType(code)) {
    case decimalT:
      if (first) {
        // The first size is the precision and the second the scale, which may not exceed it: sizes
        // 10 and 2 give shLen 10 and shScale 2, while 5 and 6 raise -179 because 6 is above 5.
        if (!smallSize(first, &n) || n < 1 || n > kDecimalMax)
          badSize(envptr, pstCol, SQLSTATE_DOMAIN_BAD_PRECISION, -178, "invalid preccision");
        int64_t s = 0;
        if (second && (!smallSize(second, &s) || s < 0 || s > n))
          badSize(envptr, pstCol, SQLSTATE_DOMAIN_BAD_SCALE, -179, "invalid scale");
        pstCol->pszColType = const_cast<char*>("DECIMAL");
        pstCol->shLen = n;
        pstCol->shScale = s;
      } else if (second) {
        // A second size without a first makes a FLOAT: the length is fixed at 8 and the precision,
        // 1 to kDecimalMax, travels in shScale.
        if (!smallSize(second, &n) || n < 1 || n > kDecimalMax)
          badSize(envptr, pstCol, SQLSTATE_DOMAIN_BAD_PRECISION, -178, "invalid preccision");
        pstCol->pszColType = const_cast<char*>("FLOAT");
        pstCol->shLen = 8;
        pstCol->shScale = n;
      } else {
        // Without sizes a DECIMAL gets length 5 and keeps the scale 0 set at the top.
        pstCol->pszColType = const_cast<char*>("DECIMAL");
        pstCol->shLen = 5;
      }
      return;
    case characterT:
    case varcharT: {
      const bool isChar = TypeType(code) == characterT;
      // The default applies when no size was given: 1 for CHAR, kCharMax for VARCHAR. smallSize
      // overwrites it when there is one.
      n = isChar ? 1 : kCharMax;
      if (first && (!smallSize(first, &n) || n < 1 || n > kCharMax)) {
        if (isChar) snprintf(envptr->errvl1, sizeof envptr->errvl1, "%s", pstCol->pszColName);
        badSize(envptr, pstCol, SQLSTATE_DOMAIN_BAD_VARCHAR, -60, "illegal var char size");
      }
      pstCol->pszColType = const_cast<char*>(isChar ? "CHAR" : "VARCHAR");
      pstCol->shLen = n;
      return;
    }
    case binaryT:
    case varbinaryT: {
      n = 0;
      // A blob size may be a SMALLINT or an INTEGER constant, since kBlobMax is beyond what a
      // SMALLINT holds. With no size the length stays 0, which is also accepted when written out.
      const auto t = first ? static_cast<WdbDataType>(first[1]) : nullT;
      if (first && (t == smallintT || t == integerT)) {
        n = first[3];
        if (n < 0 || n > kBlobMax) badSize(envptr, pstCol, SQLSTATE_DOMAIN_BAD_VARCHAR, -60, "illegal blob size");
      }
      pstCol->pszColType = const_cast<char*>("BLOB");
      pstCol->shLen = n;
      return;
    }
    default: break;
  }
  // A type given by reference: its name, no size.
  const int64_t* ref = rpType[1] ? node(rpType[1]) : nullptr;
  const char* name = ref && ref[0] ? reinterpret_cast<const char*>(ref[0]) : " ";
  // StringUpper changes text in place, so it gets a copy and the name in the statement's tree
  // stays as written.
  pstCol->pszColType = StringUpper(heapCopy(envptr, name, 9));
  pstCol->shLen = 0;
}

// Tries the type names first and the domain query second, and returns the number from the first
// query that finds a row. The length of each text is ORed into its varcharT parameter type. If
// neither finds a row the result is a plain -1, whatever the queries left in type.
int64_t typeNumber(envblock* env, const char* typeName, const char* domainName) {
  int64_t type = -1;
  if (catRunQuery(env, qTypeByName, 1, varcharT | static_cast<WdbDataType>(strlen(typeName)), typeName, 1, integerT,
                  &type, 8) != 0)
    return type;
  if (catRunQuery(env, qTypeOfDomain, 1, varcharT | static_cast<WdbDataType>(strlen(domainName)), domainName, 1,
                  integerT, &type, 8) != 0)
    return type;
  return -1;
}

// The view and then the partition of a DIMENSION OF reference.
int64_t partitionOf(envblock* env, const int64_t* ref) {
  // A positive PartnView in the transaction is taken as the view and no name is looked up;
  // otherwise the reference's name and schema decide.
  int64_t view = env->xactive ? env->xactive->PartnView : 0;
  if (view <= 0) {
    auto* name = reinterpret_cast<char*>(ref[0]);
    auto* schema = reinterpret_cast<char*>(ref[1]);
    // The current id is copied because the schema text is upper-cased in place below.
    if (!schema) schema = heapCopy(env, env->xactive ? env->xactive->achCurrentSqlid : "", kNameMax);
    StringUpper(name);
    StringUpper(schema);
    ddTable* t = ddLookupTableByName(env, nullptr, schema, name);
    if (!t) {
      diagAddCond(env, SQLSTATE_UNKNOWN_TABLE, diagObjectTypes::Table, 0, name, schema, -1, nullptr);
      raise(env, -28, "View not found");
    }
    // The id has to be read before caUnpin gives the descriptor back; after that t must not be
    // used.
    view = t->Obid[0];
    caUnpin(env, t, false);
  }
  int64_t partition = 0;
  // From here both ways of finding the view meet. A view without a partition is an error, so the
  // caller never gets a made-up partition number.
  if (catRunQuery(env, qPartitionOfView, 1, integerT, &view, 8, 1, integerT, &partition, 8) == 0) {
    diagAddCond(env, SQLSTATE_UNKNOWN_TABLE, diagObjectTypes::Message, -1, nullptr, nullptr, -1,
                "Partition not found.");
    raise(env, -28, "Partition not found.");
  }
  return partition;
}

// Reads the statement into info; every check that needs no change.
void ddlCollectDomainInfo(envblock* envptr, memChunkSource* Chunkmgr, DomainInfo* info) {
  // Slots of the root: 1 the name reference, 2 the type, 3 the default, 4 the dimension reference,
  // 5 the collation, 6 the text offset, 7 the index option. Slot 1 must be set; 2, 3 and 4 may be
  // 0.
  const int64_t* root = statementRoot(envptr, Chunkmgr, "ddl/crdomain");
  if (root[4]) info->partition = partitionOf(envptr, node(root[4]));
  info->collation = root[5];
  info->textOffset = root[6];
  info->flags = root[7] == kNotIndexed ? DDL_DOMAIN_NOT_INDEXED : 0;

  const int64_t* ref = node(root[1]);
  // Name and schema are settled before the checks, because every domainError below reports them.
  info->col.pszColName = StringUpper(heapCopy(envptr, reinterpret_cast<const char*>(ref[0]), kNameMax));
  const char* schema = ref[1] ? reinterpret_cast<const char*>(ref[1])
                              : (envptr->xactive ? envptr->xactive->achCurrentSqlid : "");
  info->col.pszSchemaName = StringUpper(heapCopy(envptr, schema, kNameMax));
  ddlColDesc* col = &info->col;
  if (col->pszColName[0] == '_')
    domainError(envptr, SQLSTATE_DOMAIN_NAME_RESERVED, 0, col->pszColName, col->pszSchemaName, -20,
                "domain name is reserved");
  // Besides checking the privilege this fills schemaId, which the duplicate check below and the
  // system.domains row both need.
  if (!ddlCheckPrivOnSchema(envptr, col->pszSchemaName, &info->schemaId))
    domainError(envptr, SQLSTATE_DOMAIN_NOT_USABLE, 0, col->pszColName, col->pszSchemaName, -201,
                "no priv to create a domain in this schema");

  ddlConvertDomainDataType(envptr, root[2] ? node(root[2]) : nullptr, col);
  info->type = typeNumber(envptr, col->pszColType, col->pszColName);
  // Only types 6 and 9, the two that also carry a collation, can be declared not indexed. With
  // another type the number is dropped to -1, so the statement ends in the -169 error.
  if (info->flags && info->type != 6 && info->type != 9) info->type = -1;
  // Leaves before the default and the duplicate check, so an unknown type is reported even when
  // the domain's name is already taken.
  if (info->type == -1) return;
  if (root[3]) {
    // The type number goes into col first because ddlProcessDefault is handed col to work on.
    col->lColType = info->type;
    const int64_t* deflt = node(root[3]);
    ddlProcessDefault(envptr, deflt[2] ? node(deflt[2]) : nullptr, col, diagObjectTypes::Domain, 0, col->pszColName,
                      col->pszSchemaName, -1, nullptr);
  }
  int64_t id = 0, schemaId = info->schemaId;
  // The lookup takes name and schema id together, so the same name in another schema is no
  // conflict.
  if (catRunQuery(envptr, qDomainOfSchema, 2, varcharT | static_cast<WdbDataType>(strlen(col->pszColName)),
                  col->pszColName, integerT, &schemaId, 8, 1, integerT, &id, 8) != 0)
    domainError(envptr, SQLSTATE_DOMAIN_EXISTS, 0, col->pszColName, col->pszSchemaName, -281, "Domain already exists");
}

// One copy of a dimension domain: filled before its thread starts, read only
// after the thread ended.
struct DimDomainCopy {
  int64_t ConnId = 0;
  // Each copy has its own, so the threads share no connection state.
  EngApiCA stCA{};
  // Borrowed from the statement string in ddlCreateDimDomain, which outlives the threads because
  // they are waited for there.
  const char* pszStmt = nullptr;
  THREADHANDLE hThread = 0;
  // Set only after the thread start succeeded; it decides which handles are waited for and which
  // results count.
  bool started = false;
  int64_t ThreadRet = 0;
  char acSqlErrMsg[1024] = {};
};

// Thread body for one partition. It works on its own record alone and does not touch the envblock,
// so failure is passed back as a negative ThreadRet with its text, and the starting thread raises
// the error later.
void* mthreadDimDomain(void* arg) {
  auto* r = static_cast<DimDomainCopy*>(arg);
  r->ThreadRet = ddUp().EngApiCommand(&r->stCA, r->pszStmt);
  if (r->ThreadRet < 0) {
    x_dgeterr(&r->stCA, r->ThreadRet, r->acSqlErrMsg);
    r->acSqlErrMsg[sizeof r->acSqlErrMsg - 1] = '\0';
  }
  return nullptr;
}

}  // namespace

// Maps a catalog type number and collation to the engine's domain kind. The collation matters for
// types 6 and 9 only: type 6 with DDL_COLL_LATIN02 gives 173, and with a collation not listed 169.
// An unknown type gives 0.
int64_t ddlGetCorType(envblock*, int64_t lType, int64_t lColTab, int64_t, int64_t) {
  switch (lType) {
    case 1: case 2: return 164;
    case 3: case 8: case 15: return 165;
    case 4: return 166;
    case 7: case 11: return 167;
    case 14: case 21: return 163;
    case 23: return 161;
    case 6:
    case 9:
      switch (lColTab) {
        case DDL_COLL_BINARY_UPCASE: return 170;
        case DDL_COLL_LATIN01: return 171;
        case DDL_COLL_LATIN01_UPCASE: return 172;
        case DDL_COLL_LATIN02: return 173;
        case DDL_COLL_LATIN02_UPCASE: return 174;
        default: return 169;
      }
    default: return 0;
  }
}

// Creates the domain in a fixed order: ddlCollectDomainInfo raises on bad input before anything is
// changed, then the engine domain is made, and its number keys each catalog row that follows.
// Copies on other partitions come last, after the local rows are written. Returns 1; failures are
// raised.
int64_t ddlCreateDomain(envblock* envptr, memChunkSource* Chunkmgr, const char* pszQuery) {
  DomainInfo info;
  ddlCollectDomainInfo(envptr, Chunkmgr, &info);
  ddlColDesc* col = &info.col;
  if (info.type == -1)
    domainError(envptr, SQLSTATE_DOMAIN_NOT_CREATED, 0, col->pszColName, col->pszSchemaName, -169,
                "Cannot find data type info for corvane domains");
  int64_t vtype = ddlGetCorType(envptr, info.type, info.collation, col->shLen, col->shScale);
  // The flag goes to two places: into the engine's kind here and into the catalog through qFlags
  // below.
  if (info.flags & DDL_DOMAIN_NOT_INDEXED) vtype |= DDL_VTYPE_NOT_INDEXED;
  int64_t domainId = static_cast<int64_t>(al_rel_create_dom(envptr, static_cast<ARG>(vtype), REL_CREATE_SQL));

  char* name = col->pszColName;
  int64_t type = info.type, length = col->shLen, scale = col->shScale, schemaId = info.schemaId;
  // Without a transaction the creator is recorded as 0.
  int64_t creator = envptr->xactive ? envptr->xactive->userID : 0;
  catRunQuery(envptr, qDomainInsert, 7, varcharT | static_cast<WdbDataType>(strlen(name)), name, integerT, &type, 8,
              integerT, &length, 8, smallintT, &scale, 8, integerT, &domainId, 8, integerT, &schemaId, 8, integerT,
              &creator, 8);
  if (const ddlColDefault* d = col->pstDefaultVal) {
    // The 32 bytes stand for the fields before acData. For a default of 4 bytes the block is 36
    // long. If those fields ever grow past 32 bytes, this number must grow too, or the memcpy runs
    // over the end.
    int64_t size = d->shDefLen + 32;
    auto* bytes = static_cast<char*>(hpAlloc(envptr, x_CallHeap, size));
    // Cleared first, so the bytes behind the copied default are zeros in the stored blob.
    memset(bytes, 0, static_cast<size_t>(size));
    memcpy(bytes, d, offsetof(ddlColDefault, acData) + static_cast<size_t>(d->shDefLen));
    int64_t blobId = utlCorObid(envptr, "BLOBS", "SYSTEM");
    CapBlobData blob{size, bytes};
    catRunQuery(envptr, qBlobInsert, 3, integerT, &blobId, 8, integerT, &size, 8, binaryT, &blob);
    // Ties the blob to the domain. It uses the same id and size as the insert above.
    catRunQuery(envptr, qDefault, 3, integerT, &blobId, 8, integerT, &size, 8, integerT, &domainId, 8);
    // Freed only after the queries, as the blob parameter merely points at these bytes.
    hpFree(envptr, x_CallHeap, bytes);
  }
  if (type == 6 || type == 9) {
    int64_t collation = info.collation ? info.collation : DDL_COLL_BINARY;
    catRunQuery(envptr, qCollation, 2, integerT, &collation, 8, integerT, &domainId, 8);
  }
  if (info.flags) {
    int64_t flags = info.flags;
    catRunQuery(envptr, qFlags, 2, integerT, &flags, 8, integerT, &domainId, 8);
  }
  if (info.partition != -1)
    ddlCreateDimDomain(envptr, col->pszSchemaName, name, pszQuery, info.textOffset, info.partition);
  return 1;
}

// Repeats the CREATE DOMAIN on each connection of the partition, one thread per connection, and
// returns when all started threads have ended. Any failed start or remote error becomes a single
// -169 raised at the end.
void ddlCreateDimDomain(envblock* env, const char* pszSchemaName, const char* pszName, const char* pszQuery,
                        int64_t textOffset, int64_t partition) {
  constexpr int64_t qPartitionConnCount = 590, qPartitionConns = 595;
  constexpr uint64_t kStack = 262144;
  const size_t length = pszQuery ? strlen(pszQuery) : 0;
  const size_t at = textOffset > 0 ? static_cast<size_t>(textOffset) : 0;
  // The name is rebuilt with its schema and the rest is copied from the offset. For "CREATE DOMAIN
  // d VARCHAR(10)" and offset 16 the tail is "VARCHAR(10)". An offset at or past the end gives an
  // empty tail, and a negative one counts as 0.
  const std::string stmt = "CREATE DOMAIN " + quotedName(pszSchemaName, pszName) + " " +
                           (at < length ? pszQuery + at : "");
  int64_t count = 0, part = partition;
  catRunQuery(env, qPartitionConnCount, 1, integerT, &part, 8, 1, integerT, &count, 8);
  // A partition without connections needs no copies and is not an error.
  if (count <= 0) return;
  // Sized once and never resized: the threads hold addresses of its elements.
  std::vector<DimDomainCopy> recs(static_cast<size_t>(count));
  {
    int64_t conn = 0;
    size_t i = 0;
    QUERYH q = catRunQueryMultRows(env, qPartitionConns, 1, integerT, &part, 8, 1, integerT, &conn, 8);
    // Read to its end, which gives the query back.
    for (; q && catGetNextRow(env, q); i++)
      if (i < recs.size()) recs[i].ConnId = conn;
    if (i != recs.size()) excAssertFail("i == PCount", "ddl/crdomain", __LINE__);
  }
  bool failed = false;
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        // All connections are made on this thread before the first copy starts, since connecting
        // uses env.
        for (DimDomainCopy& r : recs) {
          ddUp().rmtConnect(env, &r.stCA, r.ConnId);
          r.pszStmt = stmt.c_str();
        }
        const ddlThreadStartFn start = ddlThreadStart();
        for (size_t i = 0; i < recs.size(); i++) {
          if (start(&recs[i].hThread, mthreadDimDomain, kStack, nullptr, &recs[i], "mthreadDimDomain") != COSI_OK) {
            char message[64];
            snprintf(message, sizeof message, "Create Domain Subordinate %zu did not start", i);
            diagAddCond(env, SQLSTATE_THREAD_NOT_STARTED, diagObjectTypes::Message, 0, nullptr, nullptr, -1, message);
            // Remembered and not raised here, so that the threads already running are waited for
            // and their errors collected first.
            failed = true;
            break;
          }
          recs[i].started = true;
        }
      },
      excNoHandler,
      [&](excStatus_t&) {
        // Runs also when something above raised. Leaving without the wait would destroy recs and
        // stmt while threads still use them.
        for (DimDomainCopy& r : recs)
          if (r.started) WdbThreadWait(r.hThread);
      });
  bool reported = false;
  for (const DimDomainCopy& r : recs) {
    // A record whose thread never started holds no result; its failure is already noted in failed.
    if (!r.started || r.ThreadRet >= 0) continue;
    failed = true;
    // Only the first remote message goes into the diagnostics; further ones just count as failure.
    if (!reported)
      diagAddCond(env, SQLSTATE_REMOTE_FAILED, diagObjectTypes::Message, 0, nullptr, nullptr, -1, r.acSqlErrMsg);
    reported = true;
  }
  if (failed) raise(env, -169, "Create domain error");
}
