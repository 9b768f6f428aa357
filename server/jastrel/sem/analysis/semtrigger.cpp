// Trigger headers met during routine body analysis: the create right, the
// trigger's routine, its subject table, the refusal of WHEN and the header
// record.
#include <cstdio>
#include <cstring>

#include "server/jastrel/sem/analysis/semexprint.h"
#include "server/jastrel/sem/analysis/semroutine.h"
#include "server/jastrel/util/cache.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"

namespace {

constexpr int64_t kDiagTable = 10, kDiagTrigger = 11;
constexpr int64_t kRecordWords = 6;

// A parse link on integers: an in-memory chunk's base is 0.
const char* text(const char* base, XLONG link) {
  return link ? reinterpret_cast<const char*>(reinterpret_cast<intptr_t>(base) + link) : nullptr;
}

}  // namespace

void semBuildWhenCond(envblock* envptr, const int64_t* /*TableId*/, const XLONG* /*pcExpr*/, char* /*pcName*/) {
  semBareError(envptr, -64, "WHEN condition not currently supported");
}

void InsertTrigger(envblock*, const char*, const char*, int64_t, const int64_t*, const char*, const XLONG*) {}

void semChkTriggerHdr(envblock* envptr, SemanHdr* pstSemHdr, const char* pcBase, XLONG* rpRoot, XLONG chunktype,
                      XLONG* pshFlag, MOB Blobmgr) {
  envblock* env = envptr;
  const auto* nameNode = reinterpret_cast<const XLONG*>(text(pcBase, rpRoot[1]));
  const auto* tableNode = reinterpret_cast<const XLONG*>(text(pcBase, rpRoot[4]));
  XCHECK(env, nameNode != nullptr && tableNode != nullptr);
  const char* name = text(pcBase, nameNode[0]);
  const char* given = text(pcBase, nameNode[1]);
  char schema[136];
  snprintf(schema, sizeof schema, "%s",
           given && *given ? given : env->xactive ? env->xactive->achCurrentSqlid : "");
  if (!env->secuoff && !env->sysman) {
    diagAddCond(env, SQLSTATE_BAD_PRIVILEGE, kDiagTrigger, 0, name, nullptr, 0, nullptr);
    semBareError(env, -91, "no trigger create privilege");
  }
  char routine[136];
  snprintf(routine, sizeof routine, "_%s", name ? name : "");
  const int64_t id = Insert_Routine(env, routine, schema, static_cast<WdbDataType>(-1), *pshFlag);
  // The lookup trims and upper-cases in place: it works on copies.
  char tschema[136], tname[136];
  snprintf(tschema, sizeof tschema, "%s", schema);
  const char* tableName = text(pcBase, tableNode[0]);
  snprintf(tname, sizeof tname, "%s", tableName ? tableName : "");
  ddTable* table = ddLookupTableByName(env, nullptr, tschema, tname);
  if (!table) {
    static constexpr const char* kText = "Table does not exist";
    diagAddCond(env, SQLSTATE_UNKNOWN_TABLE, kDiagTable, 0, tableName, schema, 0, kText);
    semBareError(env, -28, kText);
  }
  excStatus_t st{};
  excTry(
      env->exceptions, st,
      [&] {
        const int64_t tableId[2] = {table->Obid[0], table->Obid[1]};
        if (rpRoot[8]) {
          const auto* when = reinterpret_cast<const XLONG*>(text(pcBase, rpRoot[8]));
          semBuildWhenCond(env, tableId, reinterpret_cast<const XLONG*>(text(pcBase, when[0])), routine);
        }
        InsertTrigger(env, name, schema, id, tableId, nullptr, rpRoot);
        pstSemHdr->sRtype = -1;
        pstSemHdr->TrigId = id;
        auto* record = static_cast<XLONG*>(mobAlloc(env, Blobmgr, kRecordWords * 8));
        memset(record, 0, kRecordWords * 8);
        record[0] = chunktype;
        record[1] = id;
        semEmitSemanChunk(env, pstSemHdr, Blobmgr, kRecordWords * 8);
      },
      excNoHandler, [&](excStatus_t&) { caUnpin(env, table, false); });
}
