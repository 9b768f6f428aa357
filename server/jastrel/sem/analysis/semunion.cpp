// UNION and UNION ALL: the members other than the outermost block analysed
// against one profile, grouped into union nodes, the outermost block's
// projections given the unified types and names.
#include <cstdio>
#include <cstring>
#include <vector>

#include "server/jastrel/dd/dd.h"
#include "server/jastrel/sem/analysis/seman.h"
#include "server/jastrel/sem/analysis/semqueryint.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/diagmng.h"

namespace {


bool isUnionOp(const XLONG* n) { return n[union_op_tag] == semTAG_UNION || n[union_op_tag] == semTAG_UNION_ALL; }

// A further member analysed as a block of the statement against the profile.
XLONG* analyseMember(envblock* env, XLONG* member, semTreeInfo* parse, ddColumn** profile, const sqlda* sqlda,
                     void* vst, semTreeInfo* sem) {
  auto* master = reinterpret_cast<XLONG*>(sem->pcRoot);
  auto* outer = reinterpret_cast<XLONG*>(parse->pcRoot);
  if (outer[query_tag] == semTAG_INSERT_SELECT) {
    member[query_rpSubjectTable] = outer[query_rpSubjectTable];
    member[query_rpInto] = outer[query_rpInto];
  }
  if (member[query_rpOrderBy])
    excRaiseState(env, SQLSTATE_ORDER_BY_NOT_LAST, -85, "only the last query block can have order by");
  if (member[query_rpWithSample])
    excRaiseState(env, SQLSTATE_SAMPLE_NOT_LAST, -20, "only the last query block can have with sample of");
  if (member[query_rpFetchFirst])
    excRaiseState(env, SQLSTATE_FETCH_FIRST_NOT_LAST, -20, "only the last query block can have fetch first only");
  parse->pcRoot = reinterpret_cast<char*>(member);
  XLONG* q = nullptr;
  excStatus_t st{};
  excTry(
      env->exceptions, st, [&] { q = semPsmQuery(env, parse, profile, sqlda, vst, nullptr, sem); }, excNoHandler,
      [&](excStatus_t&) { parse->pcRoot = reinterpret_cast<char*>(outer); });
  if (q[semQUERY_nProjFields] != master[semQUERY_nProjFields])
    excRaiseState(env, SQLSTATE_UNION_WIDTHS_DIFFER, -82,
                  "all query blocks of a union must project the same number of fields");
  return q;
}

}  // namespace

void semCheckUnionOrderBy(envblock* envptr, const XLONG* pcRoot) {
  const XLONG* order = semParseWord(pcRoot, query_rpOrderBy);
  if (!order) return;
  for (const XLONG* item = semParseWord(order, ord_by_clause_rpList); item; item = semParseWord(item, 1)) {
    const XLONG* e = semParseWord(item, 2);
    if (!e || e[semPCON_tag] != semTAG_PCON || e[semPCON_type] != smallintT)
      excRaiseState(envptr, SQLSTATE_ORDER_BY_NOT_LAST, -70, "must order unions by number");
  }
}

void semCreateUnionProfile(envblock* envptr, semTreeInfo* pstSemanticTree, ddColumn*** papProjProfile) {
  auto* master = reinterpret_cast<XLONG*>(pstSemanticTree->pcRoot);
  ddColumn** given = *papProjProfile;
  std::vector<XLONG*> proj;
  for (XLONG* p = semLinked(master, semQUERY_rpProj); p; p = semLinked(p, semPROJNODE_next)) proj.push_back(p);
  auto** profile = static_cast<ddColumn**>(
      hpAlloc(envptr, x_CallHeap, static_cast<int64_t>((proj.size() + 1) * sizeof(ddColumn*))));
  for (size_t i = 0; i < proj.size(); ++i) {
    // The name is held in the record, not behind it as its heading's length would ask.
    auto* c = static_cast<ddColumn*>(hpAlloc(envptr, x_CallHeap, sizeof(ddColumn)));
    memset(c, 0, sizeof *c);
    const char* heading = semTableText(proj[i], semPROJNODE_rpszHeading);
    snprintf(c->acName, sizeof c->acName, "%s", heading ? heading : "");
    if (given && *given) {
      c->stype = (*given)->stype;
      c->lDomainId = (*given)->lDomainId;
      c->sFlags = 0x21;
      ++given;
    } else {
      given = nullptr;
      c->stype = proj[i][semPROJNODE_type];
      c->lDomainId = proj[i][semPROJNODE_domain];
      c->sFlags = 0x31;
    }
    profile[i] = c;
  }
  profile[proj.size()] = nullptr;
  *papProjProfile = profile;
}

static XLONG* semBuildUnionNode(envblock* envptr, semTreeInfo* pstSemanticTree, XLONG op, const std::vector<XLONG*>& members,
                         ddColumn** apProfile) {
  XASSERT(apProfile && apProfile[0]);
  MOB Mob = pstSemanticTree->Mob;
  const auto n = static_cast<int64_t>(members.size());
  auto* table = static_cast<XLONG*>(mobAlloc(envptr, Mob, (n > 0 ? n : 1) * 8));
  for (int64_t i = 0; i < n; ++i) {
    table[i] = 0;
    if (members[static_cast<size_t>(i)]) semSetLink(&table[i], 0, members[static_cast<size_t>(i)]);
  }
  XLONG *first = nullptr, *last = nullptr;
  for (ddColumn** c = apProfile; c && *c; ++c) {
    auto* p = static_cast<XLONG*>(mobAlloc(envptr, Mob, semPROJCOL_Size * 8));
    memset(p, 0, semPROJCOL_Size * 8);
    p[semPROJNODE_tag] = semTAG_PROJEXPR;
    p[semPROJNODE_type] = (*c)->stype;
    p[semPROJNODE_origtype] = (*c)->stype;
    p[semPROJNODE_domain] = (*c)->lDomainId;
    if (last)
      semSetLink(last, semPROJNODE_next, p);
    else
      first = p;
    last = p;
  }
  auto* u = static_cast<XLONG*>(mobAlloc(envptr, Mob, semUNION_Size * 8));
  memset(u, 0, semUNION_Size * 8);
  u[semUNION_op] = op;
  semSetLink(u, semUNION_rpProj, first);
  semSetLink(u, semUNION_rpQueryTable, table);
  u[semUNION_nItems] = n;
  return u;
}

XLONG* semCheckUnionExpr(envblock* envptr, semTreeInfo* pstParseTree, ddColumn** apProjProfile, const sqlda* pstSqlda,
                         void* pstVarSymTab, semTreeInfo* pstSemanticTree) {
  auto* outer = reinterpret_cast<XLONG*>(pstParseTree->pcRoot);
  std::vector<XLONG*> unionAll, group;
  bool building = false;
  // Pre-order over the parse union tree, left operand first; a UNION that
  // starts a group is visited again after its operands.
  struct Frame {
    XLONG* node;
    bool again;
  };
  std::vector<Frame> work{{semParseWord(outer, query_rpUnionExpr), false}};
  while (!work.empty()) {
    const Frame f = work.back();
    work.pop_back();
    XLONG* n = f.node;
    if (isUnionOp(n)) {
      if (f.again) {
        unionAll.push_back(semBuildUnionNode(envptr, pstSemanticTree, semTAG_UNION, group, apProjProfile));
        group.clear();
        building = false;
        continue;
      }
      if (n[union_op_tag] == semTAG_UNION && !building) {
        building = true;
        work.push_back({n, true});
      }
      work.push_back({semParseWord(n, union_op_rpRight), false});
      work.push_back({semParseWord(n, union_op_rpLeft), false});
      continue;
    }
    XLONG* entry = n == outer ? nullptr
                              : analyseMember(envptr, n, pstParseTree, apProjProfile, pstSqlda, pstVarSymTab,
                                              pstSemanticTree);
    (building ? group : unionAll).push_back(entry);
  }
  if (unionAll.size() < 2) return unionAll.empty() ? nullptr : unionAll[0];
  return semBuildUnionNode(envptr, pstSemanticTree, semTAG_UNION_ALL, unionAll, apProjProfile);
}

void semSetUnionProjType(envblock* envptr, semTreeInfo* pstSemanticTree, ddColumn** apProjProfile) {
  MOB Mob = pstSemanticTree->Mob;
  auto* master = reinterpret_cast<XLONG*>(pstSemanticTree->pcRoot);
  size_t room = 0;
  for (ddColumn** c = apProjProfile; c && *c; ++c) room += strlen((*c)->acName) + 1;
  auto* names = static_cast<char*>(mobAlloc(envptr, Mob, static_cast<int64_t>((room + 8) & ~size_t{7})));
  XLONG* p = semLinked(master, semQUERY_rpProj);
  for (int64_t i = 0; p && i < master[semQUERY_nProjFields] && apProjProfile[i];
       ++i, p = semLinked(p, semPROJNODE_next)) {
    const ddColumn* c = apProjProfile[i];
    if (p[semPROJNODE_tag] == semTAG_PROJCON) {
      XLONG* con = semLinked(p, semPROJCON_rpExpr);
      if (con[semPCON_type] != c->stype) {
        const semResult_t r{static_cast<WdbDataType>(c->stype), semRESULT_SCALAR, con};
        p[semPROJNODE_tag] = semTAG_PROJEXPR;
        semSetLink(p, semPROJEXPR_rpExpr, semWrapInPsmExpr(envptr, Mob, &r));
      }
    }
    p[semPROJNODE_type] = c->stype;
    p[semPROJNODE_domain] = c->lDomainId;
    const size_t len = strlen(c->acName) + 1;
    memcpy(names, c->acName, len);
    semSetLink(p, semPROJNODE_rpszHeading, names);
    names += len;
  }
}
