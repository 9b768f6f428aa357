// Doubles of the dictionary's neighbours; see neighbours.h.
#include "server/jastrel/dd/testing/neighbours.h"

#include <strings.h>

#include <cstring>
#include <vector>

#include "server/jastrel/dd/dd.h"
#include "server/jastrel/dd/ddobj.h"
#include "server/jastrel/dd/ddservices.h"
#include "server/jastrel/ddl/ddl.h"
#include "server/jastrel/exec/qep/rmt.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/sqlstate.h"
#include "server/jastrel/util/testing/standin.h"
#include "common/protocol/engrequest.h"

namespace {

// The service table points at this variable, so a value set through bExplainPlanOnly shows up in
// the statements ProcCmd records.
int64_t explain_plan_only = 0;

DdNeighbours& state() {
  static DdNeighbours n;
  return n;
}

bool rmtCheckCycle(envblock* /*env*/, EngApiCA* /*ca*/) { return state().cycle; }

void rmtLookupLink(envblock* env, EngApiCA* /*ca*/, char* schema, char* name, const char* hostName,
                   const int64_t* /*pcTable*/) {
  DdNeighbours& n = state();
  // The call is recorded before it can fail, so a test sees failed look-ups too.
  n.linkLookups++;
  n.lastHost = hostName;
  if (!n.linkError.empty()) {
    // The condition has to be added first, since excJump does not come back.
    diagAddCond(env, SQLSTATE_REMOTE_FAILED, 6, 0, nullptr, nullptr, 0, n.linkError.c_str());
    excJump(env->exceptions, excError(env, -355, n.linkError.c_str()));
  }
  // strncpy fills all 128 bytes, padding with zeros, so both buffers need at least that much room.
  // An empty setting leaves the caller's text alone.
  if (!n.linkSchema.empty()) strncpy(schema, n.linkSchema.c_str(), 128);
  if (!n.linkName.empty()) strncpy(name, n.linkName.c_str(), 128);
}

int64_t ProcCmd(envblock* env, const char* cmdstr) {
  DdNeighbours& n = state();
  // Recorded before dispatch runs, so a statement comes ahead of those its own dispatch issues,
  // together with the settings in force at its start.
  n.statements.push_back({cmdstr, env->sysman, env->xactive->lDuration, explain_plan_only, env->xactive->bQuietInit});
  if (n.dispatch) return n.dispatch(env, cmdstr);
  return n.procResult;
}

bool isIntegerClass(uint32_t t) { return t == smallintT || t == integerT || t == unsignedT; }
int64_t utlHostConvertInto(envblock* /*env*/, const void* src, uint32_t srcType, void* dest, uint32_t destType) {
  DdNeighbours& n = state();
  // The counter is raised first: with failConversion 2 the second call fails, and with 0 none
  // does, as the count starts at 1.
  if (++n.conversions == n.failConversion) return -1;
  if (isIntegerClass(srcType) && isIntegerClass(destType)) {
    int64_t v = 0;
    // A smallint is 2 bytes wide and is widened with its sign; the other two integer types are
    // read as 8 bytes.
    if (srcType == smallintT) {
      int16_t s = 0;
      memcpy(&s, src, sizeof s);
      v = s;
    } else {
      memcpy(&v, src, sizeof v);
    }
    // A negative value has no unsigned form: smallint -5 into unsignedT answers -58 and leaves
    // dest untouched.
    if (destType == unsignedT && v < 0) return -58;
    if (destType == smallintT) {
      auto s = static_cast<int16_t>(v);
      memcpy(dest, &s, sizeof s);
    } else {
      memcpy(dest, &v, sizeof v);
    }
    return 0;
  }
  // Outside the integer types nothing is converted; equal types are copied at the width
  // WdbTypeBytes gives.
  if (srcType != destType) return -1;
  memcpy(dest, src, WdbTypeBytes(srcType));
  return 0;
}

int64_t rtnCallRoutine(envblock* env, int64_t RoutineId, rtnParms* parms, mobCB* mob) {
  DdNeighbours& n = state();
  n.routineCalls.push_back(RoutineId);
  // The image is loaded through the dictionary and unpinned at once, so the call leaves no pin
  // behind.
  void* image = ddInstRtn(env, RoutineId);
  caUnpin(env, image, false);
  if (!parms) return 1;  // a call without arguments
  // Values are read from a flat copy of the block, while results are written into the block itself
  // through mobPtr, at the same offsets.
  std::vector<char> flat(static_cast<size_t>(mobVirtualSize(mob)));
  mobCopy(env, mob, flat.data());
  for (int64_t i = 0; i < parms->sNparms; i++) {
    const rtnPent& e = parms->pstPents[i];
    // Parameters skipped here are left unchanged. If the first one is skipped, firstArgs gets no
    // entry for the call and is then shorter than routineCalls.
    if (e.Type != integerT || e.lSize == 0) continue;
    int64_t v = 0;
    memcpy(&v, flat.data() + e.lOffset + WDB_SLOT_VALUE, sizeof v);
    if (i == 0) n.firstArgs.push_back(v);
    // An argument of 41 is recorded as 41 and handed back as 42.
    v++;
    memcpy(static_cast<char*>(mobPtr(env, mob, e.lOffset)) + WDB_SLOT_VALUE, &v, sizeof v);
  }
  return 1;
}

ddServices table() {
  // Starting from the defaults keeps every entry that is not replaced below.
  ddServices t = ddDefaultServices();
  ddNeighboursOpenEntries(t);
  t.ProcCmd = ProcCmd;
  t.bExplainPlanOnly = &explain_plan_only;
  t.utlHostConvertInto = utlHostConvertInto;
  t.ddlPopulateCache = ddlPopulateCache;
  t.IsSchemaSystem = IsSchemaSystem;
  ddStatsDoubles(&t);
  t.rmtConnect = ddNeighboursConnect;
  t.rmtCheckCycle = rmtCheckCycle;
  t.rmtLookupLink = rmtLookupLink;
  t.rtnCallRoutine = rtnCallRoutine;
  // The entries from here on look up their hook at each call, so a test may set or change one
  // after the table is installed. They capture nothing, which lets them be stored as plain
  // function pointers.
  t.qepEvalChk = [](envblock* env, const int64_t* QepId) -> int64_t {
    return state().evalChk ? state().evalChk(env, QepId) : 0;
  };
  t.apiCompileQep = [](envblock* env, const char* sql) -> int64_t {
    // An unset hook falls through to the default entry, not to whatever table is installed; asking
    // the installed one would lead back here.
    return state().compile ? state().compile(env, sql) : ddDefaultServices().apiCompileQep(env, sql);
  };
  t.new_internal_WdbPrepareVar = [](envblock* env, const char* sql, sqlda* da) -> int64_t {
    return state().prepareVar ? state().prepareVar(env, sql, da)
                              : ddDefaultServices().new_internal_WdbPrepareVar(env, sql, da);
  };
  t.new_internal_xdescrib = [](envblock* env, int64_t qd, sqlda* da) -> int64_t {
    return state().describe ? state().describe(env, qd, da) : ddDefaultServices().new_internal_xdescrib(env, qd, da);
  };
  t.new_internal_xexecvar = [](envblock* env, int64_t qd, sqlda* da, int64_t network) -> int64_t {
    return state().execute ? state().execute(env, qd, da, network)
                           : ddDefaultServices().new_internal_xexecvar(env, qd, da, network);
  };
  t.new_internal_xnext = [](envblock* env, int64_t qd) -> int64_t {
    return state().next ? state().next(env, qd) : ddDefaultServices().new_internal_xnext(env, qd);
  };
  t.XApiDimLoadbegin = [](envblock* env, int64_t n, qepDimensionArgs* a, const char* name, sqlda* da, bool del) {
    // The two load entries without a result test for the missing hook first and leave early;
    // otherwise they work like the others.
    if (!state().dimLoadbegin) return ddDefaultServices().XApiDimLoadbegin(env, n, a, name, da, del);
    state().dimLoadbegin(env, n, a, name, da, del);
  };
  t.XApiDimLoaddata = [](envblock* env, int64_t n, qepDimensionArgs* a, sqlda* da, int64_t qd) {
    if (!state().dimLoaddata) return ddDefaultServices().XApiDimLoaddata(env, n, a, da, qd);
    state().dimLoaddata(env, n, a, da, qd);
  };
  t.XApiDimLoadindex = [](envblock* env, int64_t n, qepDimensionArgs* a) -> int64_t {
    return state().dimLoadindex ? state().dimLoadindex(env, n, a) : ddDefaultServices().XApiDimLoadindex(env, n, a);
  };
  t.XApiDimensionCommand = [](envblock* env, int64_t table, int64_t n, const char* text) -> int64_t {
    return state().dimCommand ? state().dimCommand(env, table, n, text)
                              : ddDefaultServices().XApiDimensionCommand(env, table, n, text);
  };
  t.XApiPartitionCreate = [](envblock* env, char* root, const char* text) -> int64_t {
    return state().partitionCreate ? state().partitionCreate(env, root, text)
                                   : ddDefaultServices().XApiPartitionCreate(env, root, text);
  };
  t.XApiPartitionCreSel = [](envblock* env, char* q, int64_t p, const char* schema, const char* name) -> int64_t {
    return state().partitionCreSel ? state().partitionCreSel(env, q, p, schema, name)
                                   : ddDefaultServices().XApiPartitionCreSel(env, q, p, schema, name);
  };
  t.XApiPartitionDrop = [](envblock* env, int64_t view, int64_t p) -> int64_t {
    return state().partitionDrop ? state().partitionDrop(env, view, p) : ddDefaultServices().XApiPartitionDrop(env, view, p);
  };
  return t;
}

}  // namespace

int64_t ddNeighboursConnect(envblock* env, EngApiCA* ca, int64_t connId) {
  DdNeighbours& n = state();
  // Noted before the possible raise, so refused connections are listed too.
  n.connects.push_back(connId);
  if (n.connectRaises) excJump(env->exceptions, excError(env, -1, "cannot connect"));
  // The server id is simply the connection id: connecting to 7 sets lServerId to 7, while the
  // answer is the configured serverType.
  ca->lServerId = connId;
  return n.serverType;
}

DdNeighbours& ddNeighbours() { return state(); }

void ddNeighboursReset() {
  // Assigning in place keeps references obtained from ddNeighbours() valid, but clears hooks and
  // settings along with the records. Set them after the reset.
  state() = DdNeighbours{};
  explain_plan_only = 0;
  // Built at the first reset and kept for the whole run, because the dictionary is given its
  // address. Later resets install the same table again, replacing one installed by
  // ddRecompileFakeInstall.
  static const ddServices kTable = table();
  ddSetServices(&kTable);
}
