// The catalog's shape and version in the engine.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "server/jastrel/cat/cat.h"
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/ddl/sysdb/ddlsysdb.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/xtrace.h"

namespace {

// Reads and writes the catalog's version, kept as decimal text in one tuple of an engine relation,
// and rebuilds the stored plans of the catalog's queries. The check and the update both find their
// columns through versionColumns and their tuple through firstTuple. The selection firstTuple
// returns belongs to the caller, which must remove it.
constexpr ARG kAssignPairs = 273, kAssignMode = 466;
constexpr int kExitOther = 255;  // -1 as a process status
constexpr uint64_t kVersionText = 31;
constexpr int64_t kCatalogBuild = 0x1;  // lFlagsMask: the catalog is being built

// The value column and the column of VERSION_AID.
void versionColumns(envblock* env, CID* domcol, CID* col) {
  *col = qep_rel_info(env, VERSION_AID, WHAT_ATT_REL_COLS);
  const EID dom = qep_rel_info(env, VERSION_AID, WHAT_ATT_REL_DOMS);
  *domcol = qep_rel_info(env, dom, WHAT_DOM_REL_COLS);
}

// A selection of the catalog's one tuple: the first of the version
// relation's tuples (none for a creation that did not finish).
SID firstTuple(envblock* env) {
  const SID sel = qep_rel_create_sel(env);
  const CID tuples = static_cast<CID>(al_rel_info(env, VERSION_OBID, WHAT_REL_REL_MASKS));
  al_col_count(env, qep_rel_info(env, sel, WHAT_SEL_MASK), tuples, 1, 1);
  return sel;
}

}  // namespace

int64_t ddlCheckCatVersion(envblock* env) {
  CID domcol = 0, col = 0;
  versionColumns(env, &domcol, &col);
  // Zeroed first, so that a retrieve that finds no tuple leaves an empty text, which is taken
  // below as an unfinished creation.
  char text[kVersionText + 1] = {};
  const SID sel = firstTuple(env);
  al_dom_retrieve(env, domcol, col, qep_rel_info(env, sel, WHAT_SEL_MASK), text, sizeof text, kVersionText);
  qep_rel_remove(env, sel, REL_REMOVE_SELECTOR);
  text[kVersionText] = '\0';
  if (text[0] == '\0') {
    XTracePrintf(env, "Database creation did not finish: remove the database files\n");
    exitProcess(kExitOther);
  }
  return strtol(text, nullptr, 10);
}

int64_t catUpdateCatalogVer(envblock* env) {
  char text[16];
  const int n = snprintf(text, sizeof text, "%d", static_cast<int>(CATALOG_VERSION));
  CID domcol = 0, col = 0;
  versionColumns(env, &domcol, &col);
  VAL value{static_cast<uint64_t>(n), reinterpret_cast<const uint8_t*>(text)};
  // The text is entered in the domain first, because the assignment takes an entity and not the
  // characters. The length leaves out the terminator.
  const EID entity = al_dom_ent1(env, domcol, DOM_ENT_ENTER, &value);
  const SID sel = firstTuple(env);
  alignas(RPAIRS) unsigned char buf[rpairs_size(1)] = {};
  RPAIRS* pairs = reinterpret_cast<RPAIRS*>(buf);
  pairs->argc = 1;
  pairs->what = kAssignPairs;
  pairs->pairs[0].fst = VERSION_AID;
  pairs->pairs[0].snd = entity;
  al_rel_assign(env, sel, 0, pairs, kAssignMode);
  qep_rel_remove(env, sel, REL_REMOVE_SELECTOR);
  return alUp().internal_xcommit(env, -1);
}

void catRebuildAllQeps(envblock* env) {
  // The blobs go first, since their ids are found through catalogqeps; in the other order the
  // subquery would be empty and the old blobs would stay.
  SysExec(env, "DELETE FROM system.blobs WHERE BlobId IN (SELECT CatQepId FROM system.catalogqeps)");
  SysExec(env, "DELETE FROM system.catalogqeps");
  env->lFlagsMask |= kCatalogBuild;
  // The bootstrap plans are made with the boot domains, and the others are compiled with the soup
  // domains, so each assignment must stay before its call.
  env->defaultDomains = defaultBootDomains;
  catMakeBootstrapQeps(env);
  env->defaultDomains = defaultSoupDomains;
  catCompileAllQeps(env);
  env->lFlagsMask &= ~kCatalogBuild;
  hpFreeAll(env, x_CallHeap);
}
