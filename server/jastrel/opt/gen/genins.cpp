// The insert root: where each target column's value comes from, the
// target's constraints and triggers, the plan's dependencies on them; the
// target-column entry the update root shares; trigger action records.
#include <algorithm>
#include <cstring>

#include "server/jastrel/dd/dd.h"
#include "server/jastrel/exec/qep.h"
#include "server/jastrel/exec/qep/format/qepfmt.h"
#include "server/jastrel/opt/gen/genemit.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/sem/tree/semutl.h"
#include "server/jastrel/util/cache.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/except.h"

using opt::linked;
using opt::word;

namespace {

// Builds the insert node in two passes: EmitNInsert first sums the node's exact layout into a
// size, then writes it word by word through one cursor that its helpers advance. Each target
// column becomes a nine-word entry from optEmitValueCol, which puts constants into the data
// segment by way of a shared room and stores only their offsets. Constraints and triggers follow
// as counted lists, and each object the plan relies on is passed to optRecordDep as it is written.
// The pinned descriptions in the insert info are handed to optReleaseDescriptions at the end.
constexpr int64_t kWord = 8;

// Bytes of a constant's copy: a non-null BLOB value of the bare BLOB types
// keeps its bytes behind the slot, which holds only its length.
int64_t constantSize(int64_t type, const char* image) {
  // The null indicator is the image's first word and the length follows it: eight bytes wide for
  // binaryT, four for varbinaryT. A varbinaryT value of length 10 therefore gives slot + 10, while
  // a null one gives the slot alone, its length never being read.
  const int64_t slot = qepValueSlotSize(type);
  const auto t = static_cast<uint32_t>(type);
  if (t != static_cast<uint32_t>(binaryT) && t != static_cast<uint32_t>(varbinaryT)) return slot;
  int64_t isNull = 0;
  memcpy(&isNull, image, kWord);
  if (isNull != 0) return slot;
  if (t == static_cast<uint32_t>(varbinaryT)) {
    int32_t n = 0;
    memcpy(&n, image + kWord, sizeof n);
    return slot + n;
  }
  int64_t n = 0;
  memcpy(&n, image + kWord, kWord);
  return slot + n;
}

// The value of a constant value node (its null indicator first).
const char* constantImage(char* pcValue) { return linked(pcValue, semPROJNODE_rpArg) + semPCON_isnull * kWord; }

// Room taken at a time for the constants still to come: as many members as
// the current one, up to this many bytes.
constexpr int64_t kRoomBytes = 4096;

// Copies a constant into its own data member, carved from room: the member
// is what psmMakeSegElem would give (record, data, zeroed padding), so the
// written plan is the same.
int64_t emitConstant(envblock* env, optPlanInfo_t* st, optConstRoom* room, int64_t lPos, const char* image,
                     int64_t size) {
  // The room is carved in whole words so that the next member starts aligned, while lDataLength
  // keeps the unrounded size.
  const int64_t words = qepWordSize(size);
  const auto bytes = static_cast<int64_t>(sizeof(optSegMem_t)) + words;
  // Without a room, or without a memory source to carve one from, the constant takes the ordinary
  // route.
  if (!room || !st->mobMemSrc) return EmitConstant(env, st, image, size);
  // What is left of the old room is abandoned when the next member does not fit. With members of
  // 64 bytes, 10 values and lPos 2, the new room is 8 * 64 = 512 bytes; with 100 values still to
  // come it stops at 4096. A member larger than that gets a room of exactly its own size.
  if (room->pcEnd - room->pcNext < bytes) {
    const int64_t left = std::max<int64_t>(room->lValues - lPos, 1);
    const int64_t take = std::max(bytes, std::min(left * bytes, kRoomBytes));
    room->pcNext = static_cast<char*>(mobAlloc(env, st->mobMemSrc, take));
    room->pcEnd = room->pcNext + take;
  }
  auto* m = reinterpret_cast<optSegMem_t*>(room->pcNext);
  room->pcNext += bytes;
  m->pstNextMember = nullptr;
  m->lDataLength = size;
  m->lType = SEGMEM_QEP_CONSTANT;
  // The last word is cleared before the copy, so bytes past size stay zero instead of holding
  // whatever the allocation contained. Clearing after the copy would wipe the tail of the value.
  if (words > 0) memset(m->aData + words - kWord, 0, kWord);
  memcpy(m->aData, image, static_cast<size_t>(size));
  return psmInsertSegMember(env, &st->Data, m);
}

}  // namespace

// Adds the seen bit to self-referencing constraints only; other flags pass through unchanged.
int64_t optRefFlags(int64_t lFlags) { return (lFlags & ddCONS_SELF_REF) ? lFlags | optCONS_SELF_REF_SEEN : lFlags; }

void optRecordDep(envblock* env, optPlanInfo_t* st, int64_t lId, int64_t lLocId, char cType) {
  // With no dependency list the call does nothing, and sDepCount stays in step with the insertions
  // made.
  if (!st->mobDepends) return;
  const int64_t id[2] = {lId, lLocId};
  depInsertDep(env, st->mobDepends, id, cType);
  st->sDepCount++;
}

// Writes one entry of nine words (72 bytes) at *ppw, moves *ppw past it and returns the flags. The
// caller must have reserved the room. The eSource argument decides how pcValue is read, and pRoom
// matters only for constants.
int64_t optEmitValueCol(envblock* env, optPlanInfo_t* st, char* pcValue, char* pcInto, int64_t lPos,
                        optValueSource eSource, int64_t lDomId, int64_t** ppw, optConstRoom* pRoom) {
  const int64_t tag = word(pcValue, semPROJNODE_tag);
  const int64_t type = word(pcValue, semPROJNODE_type);
  optNcol col{};
  int64_t flags = 0;
  int64_t offset = 0;
  // Values from a subplan are found by position: the item's kind supplies the flags and the index
  // from which the column is resolved. No offset is written for them, and a kind of 0 is refused.
  if (eSource == optValueSource::Query) {
    int64_t index = 0;
    optResultItemKind(pcValue, lPos, &flags, &index);
    XCHECK(env, flags != 0);
    GetNProjCol(env, st, tag, index, &col, 0);
  } else {
    const bool set = eSource == optValueSource::Set;
    // In this switch bit 0x1 is set in exactly the cases that fill offset: 0x9, 0x1 and 0x5. The
    // others leave offset 0.
    switch (tag) {
      case semTAG_PROJEXPR:
        // Only a Set source with a non-constant expression is read as a column; otherwise the
        // expression tree is emitted and referred to by offset.
        if (!set || optProjIsCon(reinterpret_cast<const XLONG*>(pcValue))) {
          offset = EmitExprTree(env, st, linked(pcValue, semPROJNODE_rpArg));
          flags = 0x9;
        } else {
          GetNcol(env, st, linked(pcValue, semPROJNODE_rpArg), &col);
          flags = 0x8;
        }
        break;
      case semTAG_PROJEXPR_AGG:
      case semTAG_OPT_PROJAGG:
        // An aggregate cannot be the source of a Set column; for Values it is flagged without a
        // column reference.
        XCHECK(env, !set);
        flags = 0x8;
        break;
      case semTAG_OPT_PROJCOL:
        // Only Set resolves the column here. For Values the three column words stay zero.
        if (set) GetNProjCol(env, st, semTAG_OPT_PROJCOL, word(pcValue, semPROJNODE_rpArg), &col, 1);
        flags = 0x10;
        break;
      case semTAG_PROJCON: {
        const char* image = constantImage(pcValue);
        offset = emitConstant(env, st, pRoom, lPos, image, constantSize(type, image));
        flags = 0x1;
        break;
      }
      case semTAG_PROJVAR: {
        const auto* vars = reinterpret_cast<const int64_t*>(st->astVarSymTab);
        // The symbol table is read as triples of words, and the third word is the variable's
        // offset: variable 2 is found at vars[8].
        offset = vars[3 * word(pcValue, semPROJNODE_rpArg) + 2];
        flags = 0x5;
        break;
      }
      default:
        XCHECK(env, 0);
        break;
    }
  }
  const int64_t into = word(pcInto, semINTO_flags);
  // These two bits describe the target, so they are added whatever the source was: a constant
  // going into a column that refuses nulls ends as 0x1 | 0x2 = 0x3.
  if (!(into & optINTO_NULL_ALLOWED)) flags |= 0x2;
  if (eSource == optValueSource::Set && (into & optINTO_FROMFILE)) flags |= 0x20;
  int64_t* w = *ppw;
  *w++ = flags;
  *w++ = lDomId;
  *w++ = type;
  *w++ = word(pcInto, semINTO_aid);
  *w++ = offset;
  *w++ = word(pcValue, semPROJNODE_origtype);
  *w++ = col.lAtt;
  *w++ = col.lSel;
  *w++ = col.lSub;
  *ppw = w;
  return flags;
}

// The record is a header of two words, the routine and the parameter count, then three words for
// each parameter that are reserved but not filled here. Two parameters take 16 + 48 = 64 bytes.
// The result is the record's offset in the data segment.
int64_t CreateTrigActRec(envblock* env, optPlanInfo_t* st, ddTrigger* pstTrigger) {
  const int64_t n = pstTrigger->NumParams;
  const int64_t size = 16 + 24 * n;
  optSegMem_t* m = psmMakeSegElem(env, st->mobMemSrc, size);
  m->lType = SEGMEM_QEP_CALL_REC;
  m->lDataLength = size;
  auto* w = reinterpret_cast<int64_t*>(m->aData);
  w[0] = pstTrigger->RoutineId;
  w[1] = n;
  return psmInsertSegMember(env, &st->Data, m);
}

// Writes two words and moves the caller's cursor past them; EmitNInsert counts these 16 bytes for
// each trigger.
void EmitTriggerDesc(envblock* env, optPlanInfo_t* st, ddTrigger* pstTrigger, char** ppDataDestination) {
  auto* w = reinterpret_cast<int64_t*>(*ppDataDestination);
  *w++ = CreateTrigActRec(env, st, pstTrigger);
  *w++ = 0;  // no trigger condition is planned
  *ppDataDestination = reinterpret_cast<char*>(w);
}

// Empty slots are skipped, and a slot is cleared before its description is unpinned, so a second
// pass over the same array unpins nothing twice.
void optReleaseDescriptions(envblock* env, void** apDesc, int64_t n) {
  for (int64_t i = 0; i < n; i++) {
    if (!apDesc[i]) continue;
    void* d = apDesc[i];
    apDesc[i] = nullptr;
    caUnpin(env, d, false);
  }
}

int64_t EmitNInsert(envblock* env, optPlanInfo_t* st, int64_t lStateObjOff, QEP_t* pstSubTree, void* pInfo,
                    char* pcSem) {
  auto* ins = static_cast<InsertInfo_t*>(pInfo);
  // Declared outside excTry because the body sets it and the return comes after the cleanup.
  int64_t off = 0;
  excStatus_t es{};
  excTry(
      env->exceptions, es,
      [&] {
        ddUniqConstraintsOnTable* uniq = ins->pstUniqConstInfo;
        ddChildConstraintsOnTable* child = ins->astChildConstInfo;
        ddParentConstraintsOnTable* parent = ins->astParentConstInfo;
        ddCheckConstraintsOnTable* check = ins->astCheckConst;
        ddTriggersOnTable* trig = ins->astTriggers;
        const int64_t nVals = ins->sNumInsertValues;
        // A missing description counts as no constraints, which keeps the loops below from
        // touching a null pointer.
        const int64_t nChild = child ? child->NumConstraints : 0;
        const int64_t nParent = parent ? parent->NumConstraints : 0;
        const int64_t nCheck = check ? check->NumConstraints : 0;
        const int64_t nUniq = uniq ? uniq->sNumConstraints : 0;
        // The fixed 136 bytes are 17 words: four at the head, the row id word, the counts of the
        // four constraint lists and the four trigger classes, and four at the tail. Two values and
        // one unique constraint on one column give 136 + 144 + 40 = 320. A word added to the
        // layout below must be added to this sum too.
        int64_t size = 136 + 72 * nVals + 16 * nCheck;
        for (int64_t i = 0; i < nChild; i++) size += 32 + 24 * child->apConstraints[i]->NumColumns;
        for (int64_t i = 0; i < nParent; i++) {
          const ddParentConstraint* p = parent->apConstraints[i];
          size += 32 + 24 * p->NumColumns + 16 * p->NumChildren;
        }
        for (int64_t i = 0; i < nUniq; i++) size += 32 + 8 * uniq->astConstraints[i]->sNumKeyCols;
        const int64_t nTrig =
            trig ? trig->NumBefStmt + trig->NumBefRow + trig->NumAftRow + trig->NumAftStmt : 0;
        size += 16 * nTrig;

        optSegMem_t* m = psmMakeSegElem(env, st->mobMemSrc, size);
        m->lType = QEP_OP_INSERT;
        m->lDataLength = size;
        // The node enters the code segment before its subplan is emitted; its words are filled in
        // afterwards through m.
        off = psmInsertSegMember(env, &st->Code, m);

        // Stays 0 for an insert of listed values, which has no subplan.
        int64_t source = 0;
        if (pstSubTree) {
          char* pcUnion = linked(pcSem, semQUERY_rpUnionExpr);
          source = pcUnion ? EmitNunion(env, st, pstSubTree, pcUnion, pcSem) : EmitNqry(env, st, pstSubTree, pcSem, 0);
        }
        const optValueSource src = pstSubTree ? optValueSource::Query : optValueSource::Values;

        auto* w = reinterpret_cast<int64_t*>(m->aData);
        *w++ = QEP_OP_INSERT;
        *w++ = psmEmitBuffer(env, st->mobMemSrc, &st->Thread, QEP_STATS_SIZE);
        *w++ = nVals;
        *w++ = lStateObjOff;
        optRecordDep(env, st, ins->TableId, ins->LocationId, 'T');
        char* value = ins->pcInsertValues;
        char* into = ins->pcInsertCols;
        // One room serves the whole value list, so small constants share an allocation.
        optConstRoom room{nVals};
        for (int64_t i = 0; i < nVals; i++) {
          // Both lists are walked in step, and each must hold at least nVals entries.
          XCHECK(env, value && into);
          const EID dom = qep_rel_info(env, static_cast<EID>(word(into, semINTO_aid)), WHAT_ATT_REL_DOMS);
          optEmitValueCol(env, st, value, into, i, src, static_cast<int64_t>(dom), &w, &room);
          value = linked(value, semPROJNODE_next);
          into = linked(into, semINTO_next);
        }
        *w++ = st->lQryRidOff;

        *w++ = nChild;
        for (int64_t i = 0; i < nChild; i++) {
          ddChildConstraint* c = child->apConstraints[i];
          *w++ = optRefFlags(c->Flags);
          *w++ = c->ConstraintId[0];
          optRecordDep(env, st, c->ConstraintId[0], c->ConstraintId[1], depCONSTRAINT);
          *w++ = c->NumColumns;
          // The cursor must still step over these words, as the size includes them and OrphanId
          // comes after them.
          w += 3 * c->NumColumns;  // offset, size and type: the executor's
          *w++ = c->OrphanId;
        }
        *w++ = nParent;
        for (int64_t i = 0; i < nParent; i++) {
          ddParentConstraint* p = parent->apConstraints[i];
          *w++ = 0;
          *w++ = p->KeyId[0];
          // The dependency is on the parent key; the child constraints listed under it are written
          // without one of their own.
          optRecordDep(env, st, p->KeyId[0], p->KeyId[1], depCONSTRAINT);
          *w++ = p->NumColumns;
          w += 3 * p->NumColumns;
          *w++ = p->NumChildren;
          for (int64_t j = 0; j < p->NumChildren; j++) {
            *w++ = p->aChildren[j].ChildConstraintId[0];
            *w++ = optRefFlags(p->aChildren[j].Flags);
          }
        }
        *w++ = nCheck;
        for (int64_t i = 0; i < nCheck; i++) {
          const ddCheckConstraint& c = check->aConstraints[i];
          *w++ = c.ConstraintId[0];
          *w++ = c.QepId;
          optRecordDep(env, st, c.ConstraintId[0], c.ConstraintId[1], depCONSTRAINT);
        }
        *w++ = nUniq;
        for (int64_t i = 0; i < nUniq; i++) {
          ddUniqConstraint* u = uniq->astConstraints[i];
          *w++ = 0x8;
          *w++ = u->ConstraintId[0];
          *w++ = u->QepId;
          optRecordDep(env, st, u->ConstraintId[0], u->ConstraintId[1], depCONSTRAINT);
          *w++ = u->sNumKeyCols;
          for (int64_t k = 0; k < u->sNumKeyCols; k++) *w++ = u->aKeyColIds()[k];
        }
        // The order of the four classes is part of the node's layout. Each writes its count even
        // when it is zero, so a table without triggers gives four zero words.
        const struct {
          int64_t n;
          ddTrigger* list;
        } classes[4] = {{trig ? trig->NumBefStmt : 0, trig ? trig->pstBefStmt : nullptr},
                        {trig ? trig->NumBefRow : 0, trig ? trig->pstBefRow : nullptr},
                        {trig ? trig->NumAftRow : 0, trig ? trig->pstAftRow : nullptr},
                        {trig ? trig->NumAftStmt : 0, trig ? trig->pstAftStmt : nullptr}};
        for (const auto& c : classes) {
          *w++ = c.n;
          for (int64_t i = 0; i < c.n; i++) {
            char* pos = reinterpret_cast<char*>(w);
            EmitTriggerDesc(env, st, &c.list[i], &pos);
            w = reinterpret_cast<int64_t*>(pos);
            // The dependency names the trigger's routine, paired with the location of the target
            // table.
            optRecordDep(env, st, c.list[i].RoutineId, ins->LocationId, depTRIGGER_ROUTINE);
          }
        }
        *w++ = ins->TableId;
        *w++ = ins->LocationId;
        *w++ = ins->sInconsistFlags;
        *w++ = source;
        // Compares the words written with the size summed before emission, so a layout change made
        // in only one of the two places can show up here.
        XCHECK(env, size >= reinterpret_cast<char*>(w) - reinterpret_cast<char*>(m->aData));
      },
      excNoHandler,
      [&](excStatus_t&) {
        // The descriptions are moved out of the insert info before they are unpinned, so it keeps
        // no pointer to an entry whose pin has been given up. They must not be read through ins
        // after this point.
        void* desc[5] = {ins->pstUniqConstInfo, ins->astChildConstInfo, ins->astParentConstInfo, ins->astCheckConst,
                         ins->astTriggers};
        ins->pstUniqConstInfo = nullptr;
        ins->astChildConstInfo = nullptr;
        ins->astParentConstInfo = nullptr;
        ins->astCheckConst = nullptr;
        ins->astTriggers = nullptr;
        optReleaseDescriptions(env, desc, 5);
      });
  return off;
}
