// Argument validation of the public relation calls: the calling
// connection's transaction for a class of calls and for the management
// calls, the kind of operation against an object's type, the versions of
// materialized objects, the objects and argument lists; the compatibility of
// two domains' value types. Nothing here changes anything but the caches
// the lookups fill; the first failing check answers.
#include <algorithm>
#include <vector>

#include "engine/rpu2/rpuint.h"
#include "engine/tst/terror.h"

namespace {

// An object with none of these bits is temporary to the checks below: rel_valid_op lets it be
// changed without a writing transaction.
constexpr EID KIND_BITS = OT_GLOBAL | OT_PERGEN | OT_PERMANENT | OT_MATERIALIZED;
// Relations, selections and attributes with one of these bits are answered as if they did not
// exist; domains are not filtered this way.
constexpr EID SYSTEM_BITS = OT_GLOBAL | OT_PERGEN;
constexpr ARG RVALID_SEL_IN = 65;

bool rvalid_is_value(EID v) { return v != RPU_UNSET && !rpu_is_status(v); }
EID rvalid_val_or0(EID v) { return rvalid_is_value(v) ? v : 0; }
bool well_formed(EID id) { return id != 0 && id <= RPU_MAXID; }
// Puts a negative code into the unsigned id type, where rpu_is_status recognises it. Callers
// returning int cast back through int64_t to recover the code.
EID rpu_status(int rc) { return static_cast<EID>(static_cast<int64_t>(rc)); }

// What the checks read of the calling connection's transaction.
struct TranView {
  // A copy taken once per check. Without an environment the flags are all off, so a change to a
  // permanent object still ends in a refusal, RPU_E_READONLY at the latest.
  RPU_ENV* e;
  EID at;  // activity bits
  bool quiet, loading, writing;
};
TranView tran_view() {
  RPU_ENV* e = rel_get_env();
  if (e == nullptr) return {nullptr, 0, false, false, false};
  return {e, e->tran_atype, e->conn_quiet_f != 0, e->tran_xtype == XTYPE_LOAD || e->tran_xtype == XTYPE_LOAD_SHARED,
          e->tran_writebit != 0};
}

// The type of an existing user-visible object (exist: 264, 286, 317), or
// RPU_UNSET when it does not exist. A cached node answers both at once.
EID live_type(EID obj, ARG exist, ARG type) {
  // Ids up to RPU_NSYSATTS skip the cache shortcut and take the two lookups below.
  if (obj > RPU_NSYSATTS) {
    const auto* e = static_cast<const RPU_ENV*>(col_envptr());
    if (const EID t = rel_cached_info(e, 0, obj, type); t != RPU_UNSET) return rvalid_val_or0(t);
  }
  // An object that exists without a readable type yields 0, which is different from RPU_UNSET: it
  // passes as an object without any type bits.
  if (rvalid_val_or0(rel_info_i(0, obj, exist)) == 0) return RPU_UNSET;
  return rvalid_val_or0(rel_info_i(0, obj, type));
}
bool absent_or_system(EID t) { return t == RPU_UNSET || (t & SYSTEM_BITS) != 0; }

// The last three checks of a change, and the parallel check before them.
int change_checks(const TranView& v, bool parallel_check) {
  // Parallel loaders are legal, so loading passes false here. The order decides which code the
  // caller sees: a prepared read-only transaction is told RPU_E_PREPARED.
  if (parallel_check && (v.at & AT_PARALLEL)) return RPU_E_PARALLEL;
  if (rel_conn_updating_mv()) return RPU_E_MVUPDATE;
  if (v.at & AT_PREPARED) return RPU_E_PREPARED;
  if (!v.writing) return RPU_E_READONLY;
  return 0;
}

// The operation and, for a materialized object, the version check.
int op_and_version(EID obj, RID sysrel, ARG optype, EID otype) {
  // The operation is judged first. For loading this matters: rel_valid_op can accept 69 on a
  // materialized object, and rel_valid_mv then refuses it.
  if (const int rc = rel_valid_op(optype, otype); rc < 0) return rc;
  if (otype & OT_MATERIALIZED) return rel_valid_mv(obj, sysrel, optype);
  return 0;
}

// A relation or selection: -10202 / nf / op and version; the type.
EID valid_relobj(EID obj, ARG optype, int nf) {
  if (!well_formed(obj)) return rpu_status(RPU_E_BAD_ID);
  const EID t = live_type(obj, WHAT_REL_EXISTS, WHAT_REL_REL_OTYPES);
  if (absent_or_system(t)) return rpu_status(nf);
  if (const int rc = op_and_version(obj, REL_REL, optype, t); rc < 0) return rpu_status(rc);
  return t;
}

// Returns the mask column of the selection. The result 0 is reserved for an allowed null
// selection, so a real selection without a mask is turned into RPU_E_BAD_ID and cannot be mistaken
// for one.
EID valid_sel_i(SID sel, BOOL null_f, ARG mask_code) {
  if (sel == 0 && null_f) return 0;
  const EID t = valid_relobj(sel, 67, RPU_E_NO_SEL);
  if (rpu_is_status(t)) return t;
  // A user relation has a mask as well, but it is not a selection. Only rel_valid_masksel, which
  // asks for the relation mask, lets it through.
  if (mask_code == WHAT_SEL_MASK && (t & OT_USER)) return rpu_status(RPU_E_BAD_ID);
  const EID mask = rvalid_val_or0(rel_info_i(0, sel, mask_code));
  return mask == 0 ? rpu_status(RPU_E_BAD_ID) : mask;
}

// An attribute as rel_valid_att, with nf for a missing one.
EID valid_att_i(RID rel, AID att, ARG optype, int nf) {
  if (!well_formed(att)) return rpu_status(RPU_E_BAD_ID);
  const EID t = live_type(att, WHAT_ATT_EXISTS, WHAT_ATT_REL_OTYPES);
  if (absent_or_system(t)) return rpu_status(nf);
  if (const int rc = op_and_version(att, ATT_REL, optype, t); rc < 0) return rpu_status(rc);
  // With rel 0 the caller accepts an attribute of any relation and compares the relations itself.
  if (rel != 0 && rvalid_val_or0(rel_info_i(0, att, WHAT_ATT_REL_RELS)) != rel) return rpu_status(RPU_E_NOT_OF_REL);
  return t;
}

EID att_rel(AID att) { return rvalid_val_or0(rel_info_i(0, att, WHAT_ATT_REL_RELS)); }
EID att_dom(AID att) { return rvalid_val_or0(rel_info_i(0, att, WHAT_ATT_REL_DOMS)); }

}  // namespace

// Returns 0 or the first refusal. Class 51, for instance, needs a connection that is not quiet and
// a transaction that is neither marked for rollback nor prepared, with no statement, version
// update or parallel phase open. Class 55 stops earlier: outside a load transaction it passes even
// within a statement.
int rel_valid_tran(ARG cls) {
  const TranView v = tran_view();
  if (v.e == nullptr || v.e->tran > RPU_MAXID) return RPU_E_NOT_ATTACHED;
  if (v.e->tran == 0 || (v.at & AT_ENDED)) return RPU_E_NO_TRAN;
  if (cls == 57) {
    if (!v.quiet) return RPU_E_NOT_QUIET;
  } else {
    if (v.quiet) return RPU_E_QUIET;
    if ((v.at & AT_MUST_ROLLBACK) && cls != 50 && cls != 52) return RPU_E_MUST_ROLLBACK;
    // Class 52 passes with both bits set, but with AT_PREPARED alone it falls to the check below
    // and gets RPU_E_PREPARED.
    if (cls == 52 && (v.at & (AT_MUST_ROLLBACK | AT_PREPARED)) == (AT_MUST_ROLLBACK | AT_PREPARED)) return 0;
  }
  if (v.at & AT_PREPARED) {
    if (cls == 54 || cls == 57) return 0;
    if (cls != 49 && cls != 50) return RPU_E_PREPARED;
  } else {
    switch (cls) {
      case 49:
        // Class 49 expects a prepared transaction; one that writes nothing may come unprepared.
        if (v.writing) return RPU_E_NOT_PREPARED;
        break;
      case 55: return v.loading ? RPU_E_IN_LOAD_TRAN : 0;
      case 53: return v.e->tran_xtype == XTYPE_EXCLUSIVE ? 0 : RPU_E_NEED_EXCLUSIVE;
      case 48:
      case 50:
      case 51: break;
      // Classes 52, 54 and 56 end here and skip the checks for a statement, a version update and a
      // parallel phase.
      default: return 0;
    }
  }
  if (v.at & AT_STATEMENT) return RPU_E_IN_STATEMENT;
  if (rel_conn_updating_mv()) return RPU_E_MVUPDATE;
  if (v.at & AT_PARALLEL) return RPU_E_PARALLEL;
  return 0;
}

// info names the activity the caller wants to manage: 1 a statement, 8 a version update, 32 a
// parallel phase. The innermost must end first: with a statement open in a parallel phase, 32 gets
// RPU_E_IN_STATEMENT, and 0 once the statement is over.
int rel_valid_tran_man(EID info) {
  const TranView v = tran_view();
  if (v.e == nullptr || v.e->tran > RPU_MAXID) return RPU_E_NOT_ATTACHED;
  if (v.e->tran == 0 || (v.at & AT_ENDED)) return RPU_E_NO_TRAN;
  if (v.quiet) return RPU_E_QUIET;
  if (v.at & AT_MUST_ROLLBACK) return RPU_E_MUST_ROLLBACK;
  if (v.at & AT_PREPARED) return RPU_E_PREPARED;
  if (v.at & AT_STATEMENT) return info == 1 ? 0 : RPU_E_IN_STATEMENT;
  if (rel_conn_updating_mv()) return info == 8 ? 0 : RPU_E_MVUPDATE;
  if (v.at & AT_PARALLEL) return info == 32 ? 0 : RPU_E_PARALLEL;
  // No activity is open here, so asking for one of the three is an error, while any other value of
  // info passes.
  switch (info) {
    case 1: return RPU_E_NO_STATEMENT;
    case 8: return RPU_E_VER_NOT_HELD;
    case 32: return RPU_E_NOT_PARALLEL;
    default: return 0;
  }
}

int rel_valid_op(ARG optype, EID otype) {
  const bool mat = (otype & OT_MATERIALIZED) != 0;
  // Operations 67 and 68 pass whatever the transaction is doing; for a materialized object the
  // version check still follows in op_and_version.
  if (optype == 67 || optype == 68) {
    if (!(mat && optype == 70)) return 0;
  }
  const TranView v = tran_view();
  // On a materialized object 70 follows the rules of 65 from here on. The caller's own 70 still
  // reaches rel_valid_mv, where it is treated differently.
  if (mat && optype == 70) {
    if (v.at & AT_MUST_ROLLBACK) return RPU_E_MUST_ROLLBACK;
    optype = 65;
  } else if (v.at & AT_MUST_ROLLBACK) {
    return RPU_E_MUST_ROLLBACK;
  }
  if (!mat) {
    if (optype == 66 && (otype & KIND_BITS)) return RPU_E_NO_JOIN_READ;
    if (optype == 70) return RPU_E_NOT_MATERIALIZED;
    // Temporary objects stop here, so even 69 on them needs no load transaction.
    if ((otype & KIND_BITS) == 0) return 0;
    if (optype != 69) {
      if (v.loading) return RPU_E_IN_LOAD_TRAN;
      return change_checks(v, true);
    }
  } else if (optype != 69) {
    if (v.loading) return RPU_E_IN_LOAD_TRAN;
    if (v.at & AT_STATEMENT) return RPU_E_IN_STATEMENT;
    if (optype == 64) return change_checks(v, true);
    // The write bit is not asked for here, so a read-only transaction passes too; whether the
    // object may be changed is left to the version lock in rel_valid_mv. A prepared transaction
    // goes on and is refused by change_checks.
    if ((optype == 65 || optype == 66) && !(v.at & AT_PREPARED)) return 0;
    return change_checks(v, true);
  }
  // Loading and indexing.
  if (!v.loading) return RPU_E_NEED_LOAD_TRAN;
  if (v.at & AT_STATEMENT) return RPU_E_IN_STATEMENT;
  // This acceptance is not final for callers that also run the version check, which refuses 69.
  // rel_valid_domindex_args calls rel_valid_op alone and therefore refuses materialized domains
  // itself.
  if (mat && !(v.at & AT_PREPARED)) return 0;
  return change_checks(v, false);
}

// An outdated version belongs to the connection holding its lock: others can neither read nor
// change it. A version that is not outdated may be read by all but not changed with 65 or 66.
int rel_valid_mv(EID obj, RID sysrel, ARG optype) {
  if (optype == 64) return 0;
  if (optype == 69) return RPU_E_NOT_ALLOWED;
  // Versions are kept per relation, so an attribute is judged by its relation and an MVD_REL tuple
  // by the relation it names in WHAT_MVD_REL_DEPRELS.
  const EID rel = sysrel == ATT_REL   ? att_rel(obj)
                  : sysrel == MVD_REL ? rvalid_val_or0(rel_info_i(0, obj, WHAT_MVD_REL_DEPRELS))
                                      : obj;
  const EID ver = rel == 0 ? 0 : rvalid_val_or0(rel_info_i(0, rel, WHAT_REL_REL_VERS));
  const bool outdated = ver != 0 && rvalid_val_or0(rel_info_i(0, ver, WHAT_VER_REL_OUTDATEBITS)) != 0;
  // A relation without a version entry takes this path as well and counts as not outdated.
  if (!outdated) return optype == 67 || optype == 68 || optype == 70 ? 0 : RPU_E_VER_NOT_HELD;
  // The lock records the connection number + 1; null: nobody holds it.
  const EID lock = rel_lookup_info(0, ver, WHAT_VER_LOCKCONN);
  // Only a reader learns that the lookup failed. For the other operations the holder becomes 0 and
  // the answer is RPU_E_VER_LOCKED.
  if (lock != RPU_UNSET && rpu_is_status(lock) && optype == 67) return RPU_E_VER_LOOKUP;
  const EID holder = rvalid_is_value(lock) ? lock : 0;
  // Connection 4 is recorded as 5 and connection 0 as 1, so a holder of 0 matches no connection
  // and an unlocked outdated version is refused too.
  if (holder != EID{rel_env_connid()} + 1 || rel_get_env() == nullptr) return RPU_E_VER_LOCKED;
  const bool full = rvalid_val_or0(rel_info_i(0, ver, WHAT_VER_REL_FORCEFULLBITS)) != 0;
  // The force-full bit splits the holder's changes: 65 is accepted only without it and 66 only
  // with it. Reading is open to the holder in both cases.
  if (optype == 65 && full) return RPU_E_FORCED_FULL;
  if (optype == 66 && !full) return RPU_E_NOT_FORCED_FULL;
  return 0;
}

// Returns the type bits or a status. For a key the bits are those of its relation, so callers must
// not take them for the key's own.
EID rel_valid_obj(RID sysrel, EID obj, ARG optype) {
  if (!well_formed(obj)) return rpu_status(RPU_E_BAD_ID);
  EID t = 0;
  EID vobj = obj;  // the object the version check reads
  RID vrel = sysrel;
  switch (sysrel) {
    case ATT_REL:
      t = live_type(obj, WHAT_ATT_EXISTS, WHAT_ATT_REL_OTYPES);
      if (absent_or_system(t)) return rpu_status(RPU_E_NO_ATT);
      break;
    case DOM_REL:
      t = live_type(obj, WHAT_DOM_EXISTS, WHAT_DOM_REL_OTYPES);
      // Unlike the other kinds, a domain with system bits is accepted, since only a missing one is
      // refused.
      if (t == RPU_UNSET) return rpu_status(RPU_E_NO_DOM);
      break;
    case REL_REL:
      t = live_type(obj, WHAT_REL_EXISTS, WHAT_REL_REL_OTYPES);
      if (absent_or_system(t)) return rpu_status(RPU_E_NO_REL);
      break;
    case KEY_REL: {
      if (rvalid_val_or0(rel_info_i(0, obj, WHAT_KEY_EXISTS)) == 0) return rpu_status(RPU_E_NO_KEY);
      // The key's relation stands for it, also in the version check.
      const EID rel = rvalid_val_or0(rel_info_i(0, obj, WHAT_KEY_REL_RELS));
      // A key whose relation cannot be read is given RPU_UNSET, so the next line reports
      // RPU_E_NO_REL.
      t = rel == 0 ? RPU_UNSET : rvalid_val_or0(rel_info_i(0, rel, WHAT_REL_REL_OTYPES));
      if (absent_or_system(t)) return rpu_status(RPU_E_NO_REL);
      vobj = rel;
      vrel = REL_REL;
      break;
    }
    default: {
      if (sysrel < 1 || sysrel > RPU_NSYSRELS) cor::error("rel_valid_obj(): invalid sysrel %lu\n", sysrel);
      // The remaining system relations have no existence code here, so presence is tested
      // directly: relations typed OT_GLOBAL against their own column, the others against the mask
      // visible to this connection.
      const CID in = rel_sysrel_otype(sysrel) == OT_GLOBAL ? rel_tusc_col(sysrel)
                                                           : rvalid_val_or0(rel_info_i(0, sysrel, WHAT_REL_REL_MASKS));
      bool found = in != 0 && rvalid_val_or0(rcol_ent1(in, obj)) != 0;
      // A generation marked as garbage may still have its tuple, so the presence test alone would
      // accept it.
      if (found && sysrel == GEN_REL) found = rvalid_val_or0(rel_info_i(0, obj, WHAT_GEN_REL_OTYPES)) != OT_GARBAGE;
      if (!found) {
        switch (sysrel) {
          case GEN_REL: return rpu_status(RPU_E_NO_GEN);
          case TRAN_REL: cor::error("rel_valid_obj(): tran does not exist %lu\n", obj);
          // Their codes are public: a stale tuple is the caller's mistake.
          case MVD_REL:
          case NDX_REL: return rpu_status(RPU_E_BAD_ID);
          default: cor::error("rel_valid_obj(): invalid sysrel %lu\n", sysrel);
        }
      }
      // Returns before the operation check: optype has no influence on the answer for a
      // generation.
      if (sysrel == GEN_REL) return rvalid_val_or0(rel_info_i(0, obj, WHAT_GEN_REL_OTYPES));
      if (sysrel == MVD_REL) {
        // Carries the materialized bit so that the version check below runs, on the relation the
        // tuple belongs to.
        t = OT_MATERIALIZED;
      } else if (sysrel == NDX_REL) {
        // An index description has no type of its own: no kind bits, so its
        // tuple number is never taken for a relation.
        t = 0;
      } else {
        cor::error("rel_valid_obj(): sysrel %lu has no otypes att\n", sysrel);
      }
    }
  }
  if (const int rc = op_and_version(vobj, vrel, optype, t); rc < 0) return rpu_status(rc);
  return t;
}

// Something that is neither a user relation nor materialized, such as a plain selection, gets
// RPU_E_NO_REL. The operation is checked before that, so its code wins if both apply.
EID rel_valid_usrrel(RID rel, ARG optype) {
  const EID t = valid_relobj(rel, optype, RPU_E_NO_REL);
  if (rpu_is_status(t)) return t;
  return (t & (OT_MATERIALIZED | OT_USER)) != 0 ? t : rpu_status(RPU_E_NO_REL);
}

EID rel_valid_sel(SID sel, BOOL null_f) { return valid_sel_i(sel, null_f, WHAT_SEL_MASK); }
EID rel_valid_masksel(SID sel, BOOL null_f) { return valid_sel_i(sel, null_f, WHAT_REL_REL_MASKS); }

EID rel_valid_att_full(RID rel, AID att, ARG optype) { return valid_att_i(rel, att, optype, RPU_E_NO_ATT); }

// Returns the one relation all attributes share. With attributes 7, 9, 7 of one relation, the
// third round finds 7 again at j = 0 and answers RPU_E_ATT_TWICE.
EID rel_valid_atts(const RPAIRS* atts, UINT what) {
  if (atts == nullptr) return rpu_status(RPU_E_BAD_ID);
  if (atts->argc == 0) return rpu_status(RPU_E_EMPTY_LIST);
  EID rel = 0, last = 0;
  for (ARG i = 0; i < atts->argc; i++) {
    const AID a = atts->pairs[i].fst;
    last = rel_valid_att(0, a, static_cast<ARG>(what));
    if (rpu_is_status(last)) return last;
    const EID r = att_rel(a);
    if (i == 0) rel = r;
    else if (r != rel) return rpu_status(RPU_E_NOT_OF_REL);
    for (ARG j = 0; j < i; j++)
      if (atts->pairs[j].fst == a) return rpu_status(RPU_E_ATT_TWICE);
  }
  // The version belongs to the shared relation, so one check covers the whole list and the last
  // attribute's type can stand for the others.
  if (last & OT_MATERIALIZED)
    if (const int rc = rel_valid_mv(rel, REL_REL, static_cast<ARG>(what)); rc < 0) return rpu_status(rc);
  return rel;
}

// An empty list passes and returns 0, which is no status. Callers that need a destination test
// argc themselves.
EID rel_valid_insdsts(const RPAIRS* atts, ARG optype) {
  if (atts == nullptr) return rpu_status(RPU_E_BAD_ID);
  // A repeated destination is refused before any attribute is looked up.
  std::vector<EID> dsts(atts->argc);
  for (ARG i = 0; i < atts->argc; i++) dsts[i] = atts->pairs[i].fst;
  // Sorting a copy brings equal ids together: 9, 4, 9 becomes 4, 9, 9 and the neighbours match.
  // The caller's pairs keep their order, which ties each destination to its source.
  std::sort(dsts.begin(), dsts.end());
  if (std::adjacent_find(dsts.begin(), dsts.end()) != dsts.end()) return rpu_status(RPU_E_DST_TWICE);
  EID rel = 0;
  for (ARG i = 0; i < atts->argc; i++) {
    const AID a = atts->pairs[i].fst;
    if (const EID t = valid_att_i(0, a, optype, RPU_E_NO_DST_ATT); rpu_is_status(t)) return t;
    const EID r = att_rel(a);
    if (i == 0) rel = r;
    else if (r != rel) return rpu_status(RPU_E_DST_RELS);
  }
  return rel;
}

// Returns the relation the rows come from. Source attributes with kind bits must share one
// relation, the master; temporary ones may come from several. With a source in permanent relation
// 20 and another in temporary 31, the result is 20 in either order.
EID rel_valid_inssrcs(const RPAIRS* atts, CID ssel, BOOL domeqf) {
  if (atts == nullptr) return rpu_status(RPU_E_BAD_ID);
  EID master = 0, last = 0;
  std::vector<EID> rels;
  for (ARG i = 0; i < atts->argc; i++) {
    const AID s = atts->pairs[i].snd;
    if (!well_formed(s)) return rpu_status(RPU_E_BAD_ID);
    const EID t = live_type(s, WHAT_ATT_EXISTS, WHAT_ATT_REL_OTYPES);
    if (absent_or_system(t)) return rpu_status(RPU_E_NO_SRC_ATT);
    if (const int rc = op_and_version(s, ATT_REL, 67, t); rc < 0) return rpu_status(rc);
    last = att_rel(s);
    if (t & KIND_BITS) {
      if (master == 0) master = last;
      else if (master != last) return rpu_status(RPU_E_SRC_RELS);
    }
    rels.push_back(last);
    const DID dd = att_dom(atts->pairs[i].fst), sd = att_dom(s);
    // A domain that cannot be read gives 0 and is not compared. With domeqf the domains must be
    // identical; without it, differing ones pass if their values can be translated.
    if (dd != 0 && sd != 0 && dd != sd) {
      if (domeqf) return rpu_status(RPU_E_DOMAINS);
      const int rc = rel_doms_compatible(dd, sd);
      if (rc == RPU_E_XLATE) return rpu_status(RPU_E_DOMAINS);
      if (rc < 0) return rpu_status(rc);
    }
  }
  if (ssel != 0) {
    // With a master only its mask must contain the selection. Without one the selection must lie
    // within the mask of each source relation, because rows are read from all of them.
    if (master != 0) rels.assign(1, master);
    for (EID r : rels) {
      const CID mask = rvalid_val_or0(rel_info_i(0, r, WHAT_REL_REL_MASKS));
      if (mask == 0 || !rcol_included(ssel, mask)) return rpu_status(RPU_E_SRC_SEL);
    }
  }
  return master != 0 ? master : last;
}

// Here snd holds values, not attributes. The value 0 stands for null and passes without a domain
// check.
int rel_valid_insvals(const RPAIRS* insvals) {
  if (insvals == nullptr) return RPU_E_BAD_ID;
  for (ARG i = 0; i < insvals->argc; i++) {
    const EID v = insvals->pairs[i].snd;
    if (v == 0) continue;
    if (!well_formed(v)) return RPU_E_BAD_ID;
    const DID dom = att_dom(insvals->pairs[i].fst);
    const CID dcol = dom == 0 ? 0 : rvalid_val_or0(rel_info_i(0, dom, WHAT_DOM_REL_COLS));
    // Called without a buffer, since only the sign of the answer matters: a negative one means the
    // domain has no such value.
    if (dcol != 0 && dom_val1(dcol, v, nullptr, 0) < 0) return RPU_E_NOT_IN_DOMAIN;
  }
  return 0;
}

// Returns the destination relation. vals runs parallel to the pairs, and its first list sets the
// row count: lengths 1000, 1000, 999 give RPU_E_LENGTHS. The array must have at least argc
// entries, as each is read.
EID rel_valid_loadargs(const RPAIRS* pairs, const VALS* const* vals) {
  if (pairs == nullptr) return rpu_status(RPU_E_BAD_ID);
  if (pairs->argc == 0) return rpu_status(RPU_E_EMPTY_LIST);
  if (vals == nullptr || vals[0] == nullptr) return rpu_status(RPU_E_BAD_ID);
  if (vals[0]->argc == 0) return rpu_status(RPU_E_EMPTY_VALS);
  if (pairs->what != 272) return rpu_status(RPU_E_BAD_CODE);
  // Operation 69 demands a load transaction for permanent relations, while temporary ones can be
  // loaded in an ordinary transaction.
  const EID rel = rel_valid_insdsts(pairs, 69);
  if (rpu_is_status(rel)) return rel;
  for (ARG i = 1; i < pairs->argc; i++) {
    if (vals[i] == nullptr) return rpu_status(RPU_E_BAD_ID);
    if (vals[i]->argc != vals[0]->argc) return rpu_status(RPU_E_LENGTHS);
  }
  return rel;
}

int rel_valid_domindex_args(const RPAIRS* pairs) {
  if (pairs == nullptr) return RPU_E_BAD_ID;
  if (pairs->argc == 0) return RPU_E_EMPTY_LIST;
  if (pairs->what != 274) return RPU_E_BAD_CODE;
  for (ARG i = 0; i < pairs->argc; i++) {
    const DID d = pairs->pairs[i].fst;
    if (!well_formed(d)) return RPU_E_BAD_ID;
    const EID t = live_type(d, WHAT_DOM_EXISTS, WHAT_DOM_REL_OTYPES);
    if (t == RPU_UNSET) return RPU_E_NO_DOM;
    if (const int rc = rel_valid_op(69, t); rc < 0) return rc;
    if (t & OT_MATERIALIZED) return RPU_E_NOT_ALLOWED;
    // Runs after the checks of the domain itself, so a repeated domain that is also invalid
    // reports the invalidity.
    for (ARG j = 0; j < i; j++)
      if (pairs->pairs[j].fst == d) return RPU_E_DST_TWICE;
  }
  return 0;
}

// Operation 70 turns away relations that are not materialized. Of the rest, only those with a
// tuple in NDX_REL count as indexes.
int rel_valid_index(RID ndx) {
  const EID t = valid_relobj(ndx, 70, RPU_E_NO_REL);
  if (rpu_is_status(t)) return static_cast<int>(static_cast<int64_t>(t));
  const CID found = rcol_get_temp(RPU_ETYPE_SEL);
  rel_select_i(found, 0, NDX_REL_NDXS, 0, 0, ndx, 1, RVALID_SEL_IN);
  const bool described = !rcol_empty(found);
  rcol_free_temp(found);
  return described ? 0 : RPU_E_NO_INDEX_DESC;
}

// A savepoint is a generation recorded for the caller's own transaction. Generations of other
// transactions exist but get RPU_E_NOT_SAVEPOINT.
int rel_valid_sp(GID gen) {
  if (!well_formed(gen)) return RPU_E_BAD_ID;
  if (rvalid_val_or0(rcol_ent1(rel_tusc_col(GEN_REL), gen)) == 0 ||
      rvalid_val_or0(rel_info_i(0, gen, WHAT_GEN_REL_OTYPES)) == OT_GARBAGE)
    return RPU_E_NO_GEN;
  const RPU_ENV* e = rel_get_env();
  const EID tran = rvalid_val_or0(rel_info_i(0, gen, WHAT_GEN_REL_TRANS));
  return e != nullptr && e->tran != 0 && tran == e->tran ? 0 : RPU_E_NOT_SAVEPOINT;
}

// Returns the type bits for a new object. For a temporary object that is not a relation this is 0,
// a valid answer, so test for a status and not for zero.
EID rel_valid_stype(RID sys, ARG stype) {
  switch (stype) {
    case REL_CREATE_TEMPORARY: return sys == REL_REL ? OT_USER : 0;
    case 50: return sys == REL_REL ? OT_MATERIALIZED : rpu_status(RPU_E_BAD_CODE);
    case 51: return sys == REL_REL ? (OT_USER | OT_OWNED | OT_PERMANENT) : OT_PERMANENT;
    default: return rpu_status(RPU_E_BAD_CODE);
  }
}

EID rel_valid_type(ARG type) {
  switch (type) {
    case 33:
    // Codes 33 and 37 both lead to REL_REL, so the original code cannot be recovered from the
    // result.
    case 37: return REL_REL;
    case 34: return ATT_REL;
    case 35: return DOM_REL;
    case 36: return KEY_REL;
    case 38: return GEN_REL;
    default: return rpu_status(RPU_E_BAD_CODE);
  }
}

// Each argument has its own set of codes, with 0 accepted in both: (92, 97) passes, (97, 0) does
// not.
int rel_valid_state(ARG enable, ARG deferred) {
  const bool e = enable == 0 || enable == 92 || enable == 93;
  const bool d = deferred == 0 || deferred == 97 || deferred == 98;
  return e && d ? 0 : RPU_E_BAD_CODE;
}

// ---- value types of two domains ----

int check_vtype(ARG first, ARG second) {
  // Bounds of the table below, which is indexed by the distance from 161. For 163 and 165 it reads
  // row 2, letter 4, an f: the first is translated. Swapped, row 4, letter 2 is a t, the same side
  // again. Any new entry needs its mirror with f and t exchanged.
  constexpr ARG LO = 161, HI = 176;
  if (first < LO || first > HI || second < LO || second > HI) return -1;
  // One row per first type 161..176, one letter per second type: - none,
  // s same kind, f translate the first, t translate the second.
  static constexpr const char* rows[16] = {
      "----------------",  // 161 LOB
      "----------------",  // 162 TEXT
      "--sff-----------",  // 163 NATURAL
      "--tsf-----------",  // 164 INTEGER
      "--tts-----------",  // 165 NUMSTR
      "-----s----------",  // 166 DATETIME
      "------s---------",  // 167 DATETIME+TZ
      "-------s--------",  // 168 INTERVAL
      "--------sttttt--",  // 169 NATIVE
      "--------fsft----",  // 170 NATIVE UPCASE
      "--------ftst----",  // 171 LATIN-1
      "--------fffs----",  // 172 LATIN-1 UPCASE
      "--------f---st--",  // 173 LATIN-2
      "--------f---fs--",  // 174 LATIN-2 UPCASE
      "--------------s-",  // 175 UTF-8 BINARY
      "---------------s",  // 176 UTF-8 COLLATE
  };
  switch (rows[first - LO][second - LO]) {
    case 's': return 2;
    case 'f': return 0;
    case 't': return 1;
    default: return -1;
  }
}

// Returns 2 when no translation is needed, 0 or 1 for the side to translate, or RPU_E_XLATE. Note
// that 0 is also the answer when a domain has no readable column and neither is marked noindex.
int rel_doms_compatible(DID dom1, DID dom2) {
  const CID c1 = rvalid_val_or0(rel_info_i(0, dom1, WHAT_DOM_REL_COLS));
  const CID c2 = rvalid_val_or0(rel_info_i(0, dom2, WHAT_DOM_REL_COLS));
  const auto noindex = [](CID c) { return c != 0 && rvalid_val_or0(dom_info(c, 183)) != 0; };
  if (c1 == 0 || c2 == 0) return noindex(c1) || noindex(c2) ? RPU_E_XLATE : 0;
  const int c = check_vtype(static_cast<ARG>(dom_info(c1, 178)), static_cast<ARG>(dom_info(c2, 178)));
  if (c < 0) return RPU_E_XLATE;
  if (c == 2) return 2;
  // Translation is refused if either domain is noindex. Domains of the same kind have already
  // returned 2, so the mark does not hinder them.
  return noindex(c1) || noindex(c2) ? RPU_E_XLATE : c;
}
