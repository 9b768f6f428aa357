// The program's service tables, over the real layers. This unit is its own
// library (jastrel_apistart): it names the optimizer and the cost model,
// which the dispatch library must not link (its tests link a plan layer of
// their own), so it sits above both and only programs and whole-stack tests
// link it.
#include "server/jastrel/api/apistart.h"

#include "server/comm/memres/memres.h"
#include "server/jastrel/api/api.h"
#include "server/jastrel/cat/cat.h"
#include "server/jastrel/cost/cost.h"
#include "server/jastrel/dcl/dcl.h"
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/dd/ddservices.h"
#include "server/jastrel/ddl/db/ddldb.h"
#include "server/jastrel/ddl/ddl.h"
#include "server/jastrel/ddl/ddlsem.h"
#include "server/jastrel/ddl/sysdb/ddlsysdb.h"
#include "server/jastrel/ddl/table/ddltable.h"
#include "server/jastrel/exec/expr/expeval.h"
#include "server/jastrel/exec/psm/rtnexec.h"
#include "server/jastrel/exec/qep.h"
#include "server/jastrel/exec/qep/qepqd.h"
#include "server/jastrel/exec/rtn.h"
#include "server/jastrel/exec/qep/qepexec.h"
#include "server/jastrel/exec/qep/qepto.h"
#include "server/jastrel/exec/qep/rmt.h"
#include "server/jastrel/opt/opt.h"
#include "server/jastrel/psm/psm.h"
#include "server/jastrel/psm/psmcomp.h"
#include "server/jastrel/sem/analysis/seman.h"
#include "server/jastrel/sem/rewrite/semopt.h"
#include "server/jastrel/util/cache.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/session/security/ldaprole.h"
#include "server/jastrel/session/security/pci.h"
#include "server/jastrel/session/security/security.h"

namespace {

// The bridge's two dictionary questions.
int64_t domainIdByName(envblock* env, const char* schema, const char* name) {
  ddDomain* d = ddLookupDomainByName(env, nullptr, schema, name);
  if (!d) return -1;
  // The id is read before the unpin, since the entry must not be used after its pin is gone.
  const int64_t id = d->DomId;
  caUnpin(env, d, false);
  return id;
}
// The lookup pins the entry it finds, so even a plain yes has to unpin it.
bool schemaExists(envblock* env, const char* name) {
  ddSchema* s = ddLookupSchemaByName(env, name);
  if (!s) return false;
  caUnpin(env, s, false);
  return true;
}

// Starts from the dictionary's defaults and replaces entries by assignment, so order matters: what
// is set after a fill function wins over what that function put in the same field.
ddServices dictionaryTable() {
  ddServices t = ddDefaultServices();
  t.xopen0 = xopen0;
  t.xclose0 = xclose0;
  apiFillDdServices(&t);
  t.IsSchemaSystem = IsSchemaSystem;
  t.ddlPopulateCache = ddlPopulateCache;
  costFillDdServices(&t);
  // The dictionary asks for a recompile with the stored statement text, so this entry goes to
  // apiRecompileQep, which analyses the text before it calls the optimizer.
  t.optRecompileQep = apiRecompileQep;
  t.rmtConnect = rmtConnect;
  t.rmtCheckCycle = rmtCheckCycle;
  t.rmtLookupLink = rmtLookupLink;
  t.rmtDCDesc = rmtDCDesc;
  t.EngApiPrepare = [](EngApiCA* ca, const char* text) { return EngApiPrepare(ca, text); };
  t.EngApiQend = [](EngApiCA* ca, int32_t qd) { return EngApiQend(ca, qd); };
  t.EngApiCommand = [](EngApiCA* ca, const char* text) { return EngApiCommand(ca, text); };
  // The table's signature has an environment that the real function does not take; the wrapper
  // drops it.
  t.XSecEncryptPassword = [](envblock*, const char* password, char* out, const uint8_t* keyTs) {
    XSecEncryptPassword(password, out, keyTs);
  };
  t.qepEvalChk = qepEvalChk;
  t.rtnCallRoutine = rtnCallRoutine;
  t.psmCodeGenerator = psmCodeGenerator;
  t.xStopBgmj = xStopBgmj;
  return t;
}

alServices bridgeTable() {
  // Entries that neither the lines below nor apiFillAlServices set stay null.
  alServices t{};
  t.ddDomainIdByName = domainIdByName;
  t.ddSchemaExists = schemaExists;
  t.xStopBggc = xStopBggc;
  t.xCheckRestartBggc = xCheckRestartBggc;
  apiFillAlServices(&t);
  return t;
}

// The entries are matched to the fields by position, so their order must follow the declaration of
// catServices. The wrappers drop the unused pointer argument and prepare and execute without an
// sqlda, which limits execution to statements without parameters.
const catServices kCat{
    qepQdGetAvailSlot,
    qepQdFreeQep,
    QepAction,
    [](envblock* env, const char* sql, void*, MOB* out) { apiParseAndSem(env, sql, nullptr, out); },
    [](envblock* env, const char* sql, void*) { return new_internal_WdbPrepareVar(env, sql, nullptr); },
    [](envblock* env, int64_t slot, void*, int64_t flags) { return new_internal_xexecvar(env, slot, nullptr, flags); },
    new_internal_xmoveget,
    GenerateQEP,
    qepProcHdr,
    qepThreadMemAlloc,
    qepQdGet,
};
const secLoginServices kLogin{ddlDbGetSystemDbInfo, semIsDBAUser};
const dclServices kDcl{XOpenGetOpenInfo, ddlOpenCorDatabase, ddlCloseCorDatabase};
const ddlCatalogServices kCatalog{ddlCrtSystemObjects, ddlInsertDatabases, ddlUpdateSystemDatabase};
const qepFileServices kFiles{semIsDBAUser, nullptr};

// A check constraint's enabled flag: catalog query 1522.
char constraintEnabled(envblock* env, int64_t constraintId) {
  char flag[8] = {};
  // No row gives 0, which differs from any flag character the query can deliver.
  if (catRunQuery(env, 1522, 1, integerT, &constraintId, 8, 1, characterT | 1, flag) == 0) return 0;
  return flag[0];
}

}  // namespace

// Connects the layers by handing each one the functions it needs from the others, so it has to run
// before work that goes through these tables.
void apiInstallServices() {
  // The tables are static because their addresses are handed out and must stay good after this
  // function returns. They are built on the first call only; a later call installs the same ones
  // again.
  static const ddServices dd = dictionaryTable();
  static const alServices al = bridgeTable();
  ddSetServices(&dd);
  alSetServices(&al);
  catSetServices(&kCat);
  apiFillQdServices();
  secSetLoginServices(&kLogin);
  secSetDirectory(ldapDirectoryProvider());
  secSetProtection(pciProtectionProvider());
  dclSetServices(&kDcl);
  ddlSetCatalogServices(&kCatalog);
  qepSetFileServices(&kFiles);
  qepSetEnabledReader(constraintEnabled);
  qepSetTriggerCall(rtnExecCall);
  static const qepCipherServices cipher{GetEncryptKey, GetDecryptKey, DataEncrypt, DataDecrypt};
  qepSetCipherServices(&cipher);
  qepSetRemoteNode(qepNremote);
  expSetRoutineCall(rtnExprCall);
  semSetRemoteTreeBuilder(semBuildRemoteTree);
  semSetRemoteConnect(rmtConnect);
  // The same rmtConnect also serves the dictionary table and the semantic layer, so a change to it
  // reaches all three.
  static const costRemoteServices remote{rmtSizeTable, rmtConnect};
  costSetRemoteServices(&remote);
}
