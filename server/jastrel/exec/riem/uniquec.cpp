/*
 * Turns unique-key descriptors into engine read-set entries, resolving each column number to its
 * attribute through the dictionary, one column at a time.
 */
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/exec/qeprec.h"
#include "server/jastrel/exec/riem/riem.h"
#include "server/jastrel/util/cache.h"
#include "server/jastrel/util/corvane/corvane.h"

namespace {

constexpr ARG kAllTuples = 118;
constexpr int64_t kRecordKeys = 0x8;

void recordColumn(envblock* env, const int64_t* tableId, int64_t sColId) {
  AID aid = 0;
  if (ddColumn* c = ddLookupColumnByNumber(env, tableId, sColId)) {
    aid = static_cast<AID>(c->lAid);
    // The attribute is copied out first, because c must not be read once its pin is given back.
    caUnpin(env, c, false);
  }
  al_rel_readset(env, aid, 0, kAllTuples);
}

}  // namespace

void ucReadSet(envblock* env, int64_t lTabId, int64_t NumConstraints, const qepUniqDesc* astUniqDesc) {
  const int64_t tableId[2] = {lTabId, env->curdb >= 0 ? x_dbdesc[env->curdb].LocId : 0};
  // This tests the count, not the flags: with two descriptors that both lack bit 8, nothing is
  // recorded, not even column 1.
  if (NumConstraints == 0) {
    recordColumn(env, tableId, 1);
    return;
  }
  for (int64_t i = 0; i < NumConstraints; i++) {
    const qepUniqDesc& u = astUniqDesc[i];
    if (!(u.sFlags & kRecordKeys)) continue;
    for (int64_t k = 0; k < u.sNkeys; k++) recordColumn(env, tableId, u.pastKeyDesc[k].sColId);
  }
}
