// What the runtime support uses of layers that are not built yet: the
// diagnostics area, the SQLSTATE records and catalog query 3. Each is a
// stand-in (standin.cpp) that its owner replaces with the real call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "server/jastrel/util/envblock.h"

struct CapBlobData;

// diagAddCond: appends one condition to the request's diagnostics area.
void diagAddCond(envblock* env, const char* sqlstate, int64_t objtype, int64_t objid, const char* objname,
                 const char* schema, int64_t optid, const char* text);
// diagFirstCondition: the first condition of the request's area (object
// name as table), or null when it holds none.
struct DiagCondition {
  std::string sqlstate, text, schema, table, column;
};
const DiagCondition* diagFirstCondition(envblock* env);
// Last condition the stand-in recorded (tests).
struct StandinCond {
  std::string sqlstate;
  int64_t objtype;
  std::string text;
  int64_t objid = 0;
  std::string schema;
  int64_t optid = 0;
};
const StandinCond& standinLastCond();
// Object name of that condition (tests).
const std::string& standinLastCondObjname();
// internal_xrollbak: ends the user's transaction on the SQL side for the
// query descriptor (-1 none). The stand-in only counts the calls (tests).
void internal_xrollbak(envblock* env, int64_t qd);
int64_t standinRollbackCount();
// internal_xcommit: commits the user's transaction on the SQL side (query
// descriptor -1 none); 0 or a negative code. Defined where it is used until
// the dispatch is built.
int64_t internal_xcommit(envblock* env, int64_t qd);

// diagInit: starts a fresh diagnostics area for a statement kind (-1 none).
void diagInit(envblock* env, int64_t kind);
// Kind of the last area the stand-in started (tests).
int64_t standinLastDiagKind();

// The SQLSTATE record of an SQL code as excRunErr takes it until the
// dictionary installs its reader (excSetSqlstateReader). The stand-in knows
// no texts: the code alone, SQLSTATE "HY000".
void utlSqlstateOfCode(envblock* env, int64_t code, struct errSqlstate* out);

// Catalog query 3 ("SELECT BlobData FROM system.blobs WHERE BlobId = :blobid"):
// fills the descriptor with the blob's bytes; raises when the blob is unknown.
void utlCatalogBlobQuery(envblock* env, int64_t blobid, CapBlobData* out);
// Blobs the stand-in catalog serves (tests); an empty reset forgets them all.
void standinBlobPut(int64_t blobid, const std::string& bytes);
void standinBlobReset();
