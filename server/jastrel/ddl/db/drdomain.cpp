// ALTER DOMAIN ADD and DROP DICTIONARY, RENAME DOMAIN and DROP DOMAIN.
#include <atomic>
#include <cstring>
#include <string>

#include "server/jastrel/cat/cat.h"
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/ddl/db/ddldb.h"
#include "server/jastrel/ddl/db/domain.h"
#include "server/jastrel/ddl/ddl.h"
#include "server/jastrel/ddl/table/ddltable.h"
#include "server/jastrel/util/cache.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/sqlstate.h"

using namespace ddltab;
using ddldom::domainError;

namespace {

constexpr int64_t kAddDictionary = 2027, kCascade = 2051;
constexpr int64_t qColumnsOfDomain = 1040, qDomainPrivsDelete = 2200, qDomainDelete = 2400,
                  qDictionaryUse = 2475, qCollation = 2480, qCollationNull = 2481, qRename = 2510,
                  qDomainOfSchema = 2470;

const int64_t* node(int64_t w) { return reinterpret_cast<const int64_t*>(w); }

// What a statement needs of a cached domain (the cache's copy is unpinned at once).
struct Found {
  int64_t id = 0;
  std::string name, schema, type;
  int64_t length = 0, flags = 0, schemaId = 0, collation = 0;
  bool blob() const { return type == "BLOB"; }
  bool system() const { return !name.empty() && name[0] == '_'; }
};

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return s;
}

bool lookup(envblock* env, const char* db, const char* schema, const char* name, Found* out) {
  ddDomain* d = ddLookupDomainByName(env, db, schema, name);
  if (!d) return false;
  out->id = d->DomId;
  out->name = d->pszName;
  out->schema = d->pszSchemaName;
  out->type = upper(d->acDataType);
  out->length = d->sLength;
  out->flags = d->sFlags;
  out->schemaId = d->lSchemaId;
  out->collation = d->lCollation;
  caUnpin(env, d, false);
  return true;
}

// The names of a domain reference: database as written (else the open one), schema (else the current one).
struct Names {
  const char* db;
  char* schema;
  char* name;
};
Names namesOf(envblock* env, const int64_t* ref) {
  Names n{};
  n.name = StringUpper(heapCopy(env, reinterpret_cast<const char*>(ref[0]), kNameMax));
  const char* schema = ref[1] ? reinterpret_cast<const char*>(ref[1]) : (env->xactive ? env->xactive->achCurrentSqlid : "");
  n.schema = StringUpper(heapCopy(env, schema, kNameMax));
  n.db = ref[2] ? reinterpret_cast<const char*>(ref[2]) : nullptr;
  return n;
}

Found existing(envblock* env, const Names& n) {
  Found f;
  if (!lookup(env, n.db, n.schema, n.name, &f))
    domainError(env, SQLSTATE_NO_SUCH_DOMAIN, 0, n.name, n.schema, -280, "Domain does not exist");
  return f;
}

void requireSchemaPriv(envblock* env, const Found& f) {
  char* schema = heapCopy(env, f.schema.c_str(), kNameMax);
  if (ddlCheckPrivOnSchema(env, schema, nullptr)) return;
  diagAddCond(env, SQLSTATE_NO_SCHEMA_PRIVILEGE, kDiagSchema, f.schemaId, schema, nullptr, -1, nullptr);
  raise(env, -91, "No privilege on schema");
}

[[noreturn]] void refuse(envblock* env, const Found& f, const char* sqlstate, int64_t code, const char* text) {
  domainError(env, sqlstate, f.id, f.name.c_str(), f.schema.c_str(), code, text);
}

// The statement's domain (slot 1): found, the schema right held, not one of the system's.
Found userDomain(envblock* env, const int64_t* root, const char* systemState, const char* systemText) {
  const Found f = existing(env, namesOf(env, node(root[1])));
  requireSchemaPriv(env, f);
  if (f.system()) refuse(env, f, systemState, -397, systemText);
  return f;
}

void forget(envblock* env, int64_t id) {
  if (env->pDDCache) caDelete(env, env->pDDCache, sizeof id, &id, ddDOMAIN_OBJ);
}

int64_t countOf(envblock* env, int64_t query, int64_t key) {
  int64_t n = 0;
  if (catRunQuery(env, query, 1, integerT, &key, 8, 1, integerT, &n, 8) == 0) return 0;
  return n;
}

void commit(envblock* env) {
  const int64_t rc = alUp().internal_xcommit(env, -1);
  if (rc < 0) raise(env, rc, "commit failed");
}

}  // namespace

int64_t ddlAlterDomain(envblock* envptr, memChunkSource* Chunkmgr) {
  dbdesc* db = envptr->curdb >= 0 ? &x_dbdesc[envptr->curdb] : nullptr;
  // Only the holder changes dblock, so the holder's own test needs no lock.
  if (!db || dbLockOf(*db).load(std::memory_order_relaxed) != envptr->curusr + 1) {
    diagAddCond(envptr, SQLSTATE_DOMAIN_IN_USE, kDiagDatabase, -1, db ? db->acLocationName : nullptr, nullptr, -1,
                nullptr);
    raise(envptr, -91, "not exclusive");
  }
  const int64_t* root = statementRoot(envptr, Chunkmgr, "ddl/drdomain");
  Names n = namesOf(envptr, node(root[1]));
  if (!n.db) n.db = db->acLocationName;
  const Found blob = existing(envptr, n);
  if (!blob.blob()) refuse(envptr, blob, SQLSTATE_DOMAIN_NOT_LOB, -397, "Cannot alter a non blob domain");
  requireSchemaPriv(envptr, blob);
  if (blob.system()) refuse(envptr, blob, SQLSTATE_SYSTEM_DOMAIN_ALTER, -397, "Cannot alter a system domain");

  int64_t blobId = blob.id;
  if (root[2] == kAddDictionary) {
    if (blob.collation > 0) refuse(envptr, blob, SQLSTATE_DOMAIN_ALREADY_TEXT, -397, "already a text domain");
    Names dn = namesOf(envptr, node(root[3]));
    dn.db = n.db;
    const Found dict = existing(envptr, dn);
    if (dict.type != "VARCHAR") refuse(envptr, dict, SQLSTATE_DICTIONARY_BAD_TYPE, -58, "wrong type for dictionary");
    if (dict.length != 4056) refuse(envptr, dict, SQLSTATE_DICTIONARY_BAD_LENGTH, -60, "wrong length for dictionary");
    if (dict.collation != DDL_COLL_BINARY_UPCASE && dict.collation != DDL_COLL_LATIN01_UPCASE &&
        dict.collation != DDL_COLL_LATIN02_UPCASE)
      refuse(envptr, dict, SQLSTATE_DICTIONARY_BAD_COLLATION, -58, "wrong collation type for dictionary");
    if (dict.flags & DDL_DOMAIN_NOT_INDEXED) {
      diagAddCond(envptr, SQLSTATE_NOT_SUPPORTED, diagObjectTypes::Message, -1, nullptr, nullptr, -1,
                  "dictionary domain not indexed");
      raise(envptr, -58, "dictionary domain not indexed");
    }
    Found names;
    if (!lookup(envptr, n.db, "SYSTEM", "_NAMES", &names))
      domainError(envptr, SQLSTATE_NO_SUCH_DOMAIN, 0, "_NAMES", "SYSTEM", -280, "Domain does not exist");
    al_rel_index_txt(envptr, static_cast<DID>(blob.id), static_cast<DID>(dict.id), static_cast<DID>(names.id),
                     static_cast<ARG>(root[4]));
    int64_t dictId = dict.id;
    catRunQuery(envptr, qCollation, 2, integerT, &dictId, 8, integerT, &blobId, 8);
  } else {
    if (blob.collation <= 0) refuse(envptr, blob, SQLSTATE_DOMAIN_NOT_TEXT, -397, "not a text domain");
    al_rel_index_txt(envptr, static_cast<DID>(blob.id), 0, 0, 0);
    catRunQuery(envptr, qCollationNull, 1, integerT, &blobId, 8);
  }
  commit(envptr);
  forget(envptr, blob.id);
  return 1;
}

int64_t ddlRenameDomain(envblock* envptr, memChunkSource* Chunkmgr) {
  const int64_t* root = statementRoot(envptr, Chunkmgr, "ddl/drdomain");
  const Found f = userDomain(envptr, root, SQLSTATE_SYSTEM_DOMAIN_RENAME, "Cannot rename a system domain");
  char* newName = StringUpper(heapCopy(envptr, reinterpret_cast<const char*>(root[2]), kNameMax));
  int64_t other = 0, schemaId = f.schemaId;
  if (catRunQuery(envptr, qDomainOfSchema, 2, varcharT | static_cast<WdbDataType>(strlen(newName)), newName, integerT,
                  &schemaId, 8, 1, integerT, &other, 8) != 0)
    domainError(envptr, SQLSTATE_DOMAIN_NAME_IN_USE, 0, newName, f.schema.c_str(), -55,
                "New domain name is already in use");
  int64_t id = f.id;
  catRunQuery(envptr, qRename, 2, varcharT | static_cast<WdbDataType>(strlen(newName)), newName, integerT, &id, 8);
  forget(envptr, f.id);
  return 1;
}

int64_t ddlDropDomain(envblock* envptr, memChunkSource* Chunkmgr) {
  const int64_t* root = statementRoot(envptr, Chunkmgr, "ddl/drdomain");
  const Found f = userDomain(envptr, root, SQLSTATE_SYSTEM_DOMAIN_DROP, "Cannot drop a system domain");
  if (root[2] == kCascade) raise(envptr, -64, "CASCADE not yet supported");
  if (countOf(envptr, qColumnsOfDomain, f.id) > 0 || countOf(envptr, qDictionaryUse, f.id) > 0 ||
      (f.blob() && f.collation > 0))
    refuse(envptr, f, SQLSTATE_DOMAIN_HAS_DEPENDENTS, -397, "Dependent objects exist");

  TempPoolRemove(envptr);
  al_rel_remove(envptr, static_cast<EID>(f.id), REL_REMOVE_DOMAIN);
  int64_t id = f.id, schemaId = f.schemaId;
  catRunQuery(envptr, qDomainPrivsDelete, 1, integerT, &id, 8);
  const char* name = f.name.c_str();
  catRunQuery(envptr, qDomainDelete, 2, varcharT | static_cast<WdbDataType>(strlen(name)), name, integerT, &schemaId,
              8);
  forget(envptr, f.id);
  return 1;
}
