// The delete root over the plan that selects its rows: the foreign keys
// referencing the target with their action plans (the update root is
// genupd.cpp's).
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "server/jastrel/dd/dd.h"
#include "server/jastrel/exec/qep.h"
#include "server/jastrel/opt/opt.h"
#include "server/jastrel/opt/gen/genemit.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"

namespace {

// The referencing keys of the target's first referenced key.
const ddParentConstraint* firstKey(const ddParentConstraintsOnTable* parent) {
  // Null stands for both no description and an empty one, so the caller tests only once.
  return parent && parent->NumConstraints > 0 ? parent->apConstraints[0] : nullptr;
}

// The member comes zeroed: the words a RESTRICT key does not write stay 0.
optSegMem_t* newNode(envblock* env, optPlanInfo_t* st, int64_t opcode, int64_t size, int64_t* off) {
  // The offset is known as soon as the member is inserted, while the caller still fills the body
  // through the returned pointer.
  optSegMem_t* m = psmMakeSegElem(env, st->mobMemSrc, size);
  m->lType = opcode;
  m->lDataLength = size;
  *off = psmInsertSegMember(env, &st->Code, m);
  return m;
}

}  // namespace

// pInfo must be a DeleteInfo_t. Its four description pointers are given up by the cleanup below,
// so they must not be relied on after the call.
int64_t EmitNDelete(envblock* env, optPlanInfo_t* st, int64_t lStateObjOff, QEP_t* pstSubTree, void* pInfo) {
  auto* del = static_cast<DeleteInfo_t*>(pInfo);
  // Declared outside the lambda so that the offset set in the body can be returned after excTry.
  int64_t off = 0;
  excStatus_t es{};
  excTry(
      env->exceptions, es,
      [&] {
        const ddParentConstraint* key = firstKey(del->astParentConstInfo);
        const int64_t nRefs = key ? key->NumChildren : 0;
        // Six leading and two closing words take 64 bytes and each referencing key four words, or
        // 32: three keys give 160, none gives 64.
        const int64_t size = (nRefs + 2) * 32;
        optSegMem_t* m = newNode(env, st, QEP_OP_DEL, size, &off);
        // The sub-plan is emitted before lCurSel and lQryRidOff are read, as its emission may set
        // them; reading earlier could store stale offsets.
        const int64_t sub = pstSubTree ? EmitNode(env, st, pstSubTree) : 0;
        const TableInfo_t* t = del->pstTable;
        auto* w = reinterpret_cast<int64_t*>(m->aData);
        *w++ = QEP_OP_DEL;
        *w++ = psmEmitBuffer(env, st->mobMemSrc, &st->Thread, QEP_STATS_SIZE);
        *w++ = nRefs;
        *w++ = lStateObjOff;
        *w++ = t->lCurSel;
        *w++ = t->u.TableId;
        for (int64_t i = 0; i < nRefs; i++) {
          const ddParentsChildInfo& r = key->aChildren[i];
          *w++ = r.ChildConstraintId[0];
          *w++ = r.OnDelId;
          *w++ = r.OnUpdId;
          *w++ = r.OrphanId;
        }
        *w++ = sub;
        *w++ = st->lQryRidOff;
        XCHECK(env, size >= reinterpret_cast<char*>(w) - reinterpret_cast<char*>(m->aData));
      },
      excNoHandler,
      [&](excStatus_t&) {
        // The pointers are copied and cleared before the release, so del never points at
        // descriptions already released, even if the release itself fails.
        void* desc[4] = {del->pstUniqConstInfo, del->astChildConstInfo, del->astParentConstInfo, del->astTriggers};
        del->pstUniqConstInfo = nullptr;
        del->astChildConstInfo = nullptr;
        del->astParentConstInfo = nullptr;
        del->astTriggers = nullptr;
        optReleaseDescriptions(env, desc, 4);
      });
  return off;
}
