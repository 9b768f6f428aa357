// INSERT ... SELECT into a remote table: the select planned and run here,
// its rows sent through the remote server's row-wise load with the one-copy
// machinery of the dimension loads. The select's prepare, describe, run and
// fetch are the dispatch's, reached through the dictionary's entries (the
// dispatch lies above this library).
#include <cinttypes>
#include <cstring>
#include <string>
#include <vector>

#include "server/jastrel/dd/dd.h"
#include "server/jastrel/dd/ddservices.h"
#include "server/jastrel/exec/qep/xapidim.h"
#include "server/jastrel/exec/qep/qepqd.h"
#include "server/jastrel/exec/qep/rmt.h"
#include "server/jastrel/opt/opt.h"
#include "server/jastrel/sem/tree/semcompact.h"
#include "server/jastrel/sem/analysis/semrewrite.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/sem/tree/semtree.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/xstring.h"
#include "server/jastrel/util/xtrace.h"

namespace {


std::string quotedName(const char* schema, const char* name) {
  return xQuote(schema ? schema : "", '"') + "." + xQuote(name ? name : "", '"');
}

}  // namespace

int64_t XApiLinkedInsSel(envblock* env, char* pcRoot, MOB mob) {
  auto* q = reinterpret_cast<XLONG*>(pcRoot);
  const int64_t savedSysman = env->sysman;
  const int64_t id[2] = {q[semQUERY_subjectTableId], q[semQUERY_subjectLocId]};
  ddTable* t = ddLookupTableById(env, id);
  if (!t) excAssertFail("the remote target is in the dictionary", "exec/qep/xapilinked", __LINE__);
  const std::string local = quotedName(t->pszSchema, t->pszName);
  caUnpin(env, t, false);
  if (XTraced(1)) XTracePrintf(env, "Remote Insert Select\n    Remote Table: %" PRId64 "\n", id[0]);

  qepDimensionArgs rec;
  memset(static_cast<void*>(&rec), 0, sizeof rec);
  ddRemote* link = ddLookupRemoteById(env, id);
  if (!link) excAssertFail("the remote target has its link", "exec/qep/xapilinked", __LINE__);
  rec.ConnId = link->ConnId;
  const std::string remote = quotedName(link->pszRemoteSchema, link->pszRemoteName);
  caUnpin(env, link, false);

  const int64_t n = q[semQUERY_nProjFields] > 0 ? q[semQUERY_nProjFields] : 1;
  std::vector<char> area(SQLDASIZE(static_cast<int>(n)));
  auto* da = reinterpret_cast<sqlda*>(area.data());
  int64_t described = -1, selected = -1;
  bool begun = false;
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        rmtConnect(env, &rec.stCA, rec.ConnId);
        described = ddUp().new_internal_WdbPrepareVar(env, ("SELECT * FROM " + local).c_str(), nullptr);
        memcpy(da->sqldaid, "SQLDA   ", 8);
        da->sqlabc = static_cast<int32_t>(48 * n + 32);
        da->sqln = static_cast<int16_t>(n);
        da->sqld = 0;
        ddUp().new_internal_xdescrib(env, described, da);
        q[semQUERY_tag] = semTAG_QUERY;
        semOpt(env, q, mob);
        char* root = semCompactTree(env, pcRoot, mob);
        env->sysman = 1;
        selected = optBuildAndMapQep(env, root);
        env->sysman = savedSysman;
        env->error = 0;
        XApiDimLoadbegin(env, 1, &rec, remote.c_str(), da, false);
        begun = true;
        ddUp().new_internal_xexecvar(env, selected, nullptr, 0);
        while (ddUp().new_internal_xnext(env, selected) > 0) XApiDimLoaddata(env, 1, &rec, da, selected);
      },
      excNoHandler,
      [&](excStatus_t& s) {
        env->sysman = savedSysman;
        // Once begun the remote load is always ended; its failure is the
        // statement's only when nothing failed before (the rows would not be
        // committed there).
        const int64_t ended = begun ? XApiDimLoadindex(env, 1, &rec) : 1;
        if (selected >= 0) qepQdFreeQep(env, selected, 0);
        if (described >= 0) qepQdFreeQep(env, described, 0);
        if (!s.peType && ended < 0) excRaiseError(env, -169, "Dimension Load Index error");
      });
  return 0;
}
