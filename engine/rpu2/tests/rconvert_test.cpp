// Converting a format-4.3 database at mount. The builder turns a new
// database's layout into 4.3's: attributes 60-69 are today's 61-70 at their
// own column ids, attribute 70 an attribute 4.4 no longer has, and no
// KEY_REL_TRIGGERMVS.
#include <functional>
#include <string>

#include "engine/mm/tests/mcrash.h"
#include "engine/rpu2/tests/rel_fixture.h"
#include "engine/tst/terror.h"

namespace rconvert_test {
namespace {

constexpr AID OLD_ATT = 70;

// The mounted columns of a new database's layout become 4.3's; false when
// the column layer refused a step.
bool make_43(const std::function<void()>& more) {
  for (CID c = 60; c <= OLD_ATT; c++) {
    if (col_remove(c) != 0 || col_swap(c, 0) != 0) return false;
    col_promote(c, c < OLD_ATT ? rel_att_etype(c + 1) : 20);
    rcol_ass1(ATT_REL_COLS, c, c);
    rcol_ass1(ATT_REL_RELS, c, c < OLD_ATT ? rel_sysatt_rel(c + 1) : VER_REL);
    rcol_ass1(ATT_REL_OTYPES, c, 1);
  }
  rcol_ass1(60, 3, 42);   // KATT_REL_KEYS
  rcol_ass1(69, 1, 200);  // VER_REL_MVS
  rcol_ass1(OLD_ATT, 1, 7);
  rcol_ass1(STATE_REL_ATT, 2, 3);
  more();
  return true;
}

// A cleanly dismounted database of format 4.3 at db, one generation.
bool build_43_at(const std::string& db, const std::function<void()>& more = [] {}) {
  if (rel_mount(db.c_str(), 417) != 0 || rel_dismount() != 0) return false;
  if (col_mount(db.c_str()) != 0 || col_attach() < 0) return false;
  const bool ok = make_43(more);
  rcol_checkpoint();
  col_detach();
  return col_dismount() == 0 && ok;
}

class RelConvert : public RelTest {
 protected:
  // Runs fn on the database through the column layer alone.
  void on_columns(const std::function<void()>& fn) {
    ASSERT_EQ(col_mount(path_.c_str()), 0);
    ASSERT_GE(col_attach(), 0);
    fn();
    rcol_checkpoint();
    col_detach();
    ASSERT_EQ(col_dismount(), 0);
  }
  void build_43(const std::function<void()>& more = [] {}) { ASSERT_TRUE(build_43_at(path_, more)); }
};

TEST_F(RelConvert, PlainDatabaseConvertsOnceAndPassesTheCheck) {
  build_43();
  ASSERT_EQ(rel_mount(path_.c_str(), 417), RPU_I_CONVERTED);
  attach();
  EXPECT_EQ(rcol_ent1(STATE_REL_ATT, 1), 4u);
  EXPECT_EQ(rcol_ent1(STATE_REL_ATT, 2), 4u);
  EXPECT_EQ(rel_convert_check(), 0);
  // The new attribute: its column at its own id, empty; its tuple filled.
  EXPECT_EQ(rcol_info(KEY_REL_TRIGGERMVS, 50), rel_att_etype(KEY_REL_TRIGGERMVS));
  EXPECT_TRUE(rcol_empty(KEY_REL_TRIGGERMVS));
  EXPECT_EQ(rcol_ent1(ATT_REL_RELS, KEY_REL_TRIGGERMVS), KEY_REL);
  EXPECT_EQ(rcol_ent1(ATT_REL_OTYPES, KEY_REL_TRIGGERMVS), 1u);
  EXPECT_EQ(rcol_ent1(rel_mask_col(ATT_REL), KEY_REL_TRIGGERMVS), 1u);
  // The moved attributes at their new ids with their values and types.
  for (AID a = 61; a <= 70; a++) {
    EXPECT_EQ(rcol_info(a, 50), rel_att_etype(a)) << a;
    EXPECT_EQ(rcol_ent1(ATT_REL_RELS, a), rel_sysatt_rel(a)) << a;
    EXPECT_EQ(rcol_ent1(ATT_REL_COLS, a), a) << a;
  }
  EXPECT_EQ(rcol_ent1(KATT_REL_KEYS, 3), 42u);
  EXPECT_EQ(rcol_ent1(VER_REL_MVS, 1), 200u);
  detach(attached_.back());
  ASSERT_EQ(rel_dismount(), 0);
  EXPECT_EQ(rel_mount(path_.c_str(), 417), 0);
  attach();
  EXPECT_EQ(rcol_ent1(VER_REL_MVS, 1), 200u);
}

TEST_F(RelConvert, RefusalsChangeNothing) {
  struct Case {
    const char* what;
    std::function<void()> spoil;
    int want;
  } cases[] = {
      {"two generations", [] { rcol_ass1(GEN_REL_SEEDCOLS, 2, ATT_REL_COLS); }, RPU_E_NOT_CLEAN},
      {"a transaction", [] { rcol_ass1(TRAN_REL_XTYPES, 1, 178); }, RPU_E_NOT_CLEAN},
      {"not dismounted", [] { rcol_ass1(STATE_REL_ATT, 3, 1); }, RPU_E_NOT_CLEAN},
      {"format 4.2", [] { rcol_ass1(STATE_REL_ATT, 2, 2); }, RPU_E_TOO_OLD},
  };
  for (const Case& c : cases) {
    path_ = dir_.file(std::string("db") + std::to_string(++dbs_) + ".N00");
    RelDbBuilder::create_database(path_);
    build_43(c.spoil);
    EXPECT_EQ(rel_mount(path_.c_str(), 417), c.want) << c.what;
    EXPECT_EQ(rpu_state(0), 2);
    on_columns([&] {
      EXPECT_EQ(rcol_ent1(STATE_REL_ATT, 1), 4u) << c.what;
      EXPECT_NE(rcol_ent1(STATE_REL_ATT, 2), 4u) << c.what;
      EXPECT_EQ(rcol_ent1(OLD_ATT, 1), 7u) << c.what;
      EXPECT_EQ(rcol_ent1(60, 3), 42u) << c.what;
    });
  }
}

// Three keys in 4.3 numbering (key attributes 60-62, versions 66-69): key 1
// a foreign key of relation 129 onto key 3 of relation 130 with index 131,
// its pair over one domain; key 2 a foreign key with index 132 (version 1)
// whose pair has two domains. Each index has one dependency tuple.
void keys_43() {
  const auto in = [](RID r, TID t) {
    rcol_ass1(r + 98, t, 1);
    rcol_ass1(r + 86, t, 1);
  };
  for (TID k : {1, 2, 3}) in(KEY_REL, k);
  for (RID r : {129, 130, 131, 132}) in(REL_REL, r);
  rcol_ass1(KEY_REL_RELS, 1, 129);
  rcol_ass1(KEY_REL_RELS, 2, 129);
  rcol_ass1(KEY_REL_RELS, 3, 130);
  rcol_ass1(KEY_REL_REFS, 1, 3);
  rcol_ass1(KEY_REL_REFS, 2, 3);
  rcol_ass1(KEY_REL_FKNDXS, 1, 131);
  rcol_ass1(KEY_REL_FKNDXS, 2, 132);
  const AID pairs[2][3] = {{1, 1025, 1027}, {2, 1026, 1028}};
  for (TID t = 1; t <= 2; t++) {
    in(KATT_REL, t);
    for (CID c = 60; c <= 62; c++) rcol_ass1(c, t, pairs[t - 1][c - 60]);
  }
  for (AID a : {1025, 1026, 1027}) rcol_ass1(ATT_REL_DOMS, a, 1);
  rcol_ass1(ATT_REL_DOMS, 1028, 2);
  for (TID t = 1; t <= 2; t++) {
    in(MVD_REL, t);
    rcol_ass1(MVD_REL_DEPRELS, t, 130 + t);
    rcol_ass1(MVD_REL_AGGRBITS, t, 1);
    rcol_ass1(MVD_REL_VIEW_BASIS, t, rcol_create(1, 20));
  }
  in(VER_REL, 1);
  rcol_ass1(REL_REL_VERS, 132, 1);
}

TEST_F(RelConvert, ForeignKeysDroppedOrGivenTriggerViews) {
  build_43(keys_43);
  ASSERT_EQ(rel_mount(path_.c_str(), 417), 10103);
  attach();
  rel_env_update(RPU_FIRST_GEN, 1);
  const auto in_mask = [](RID r, TID t) { return rcol_ent1(r + 98, t) == 1 && rcol_ent1(r + 86, t) == 1; };
  const auto gone = [](RID r, TID t) { return rcol_ent1(r + 98, t) == 0 && rcol_ent1(r + 86, t) == 0; };
  // Key 2 and everything of its index.
  EXPECT_TRUE(gone(KEY_REL, 2));
  EXPECT_TRUE(gone(KATT_REL, 2));
  EXPECT_TRUE(gone(MVD_REL, 2));
  EXPECT_TRUE(gone(VER_REL, 1));
  EXPECT_TRUE(gone(REL_REL, 132));
  EXPECT_TRUE(in_mask(KEY_REL, 1) && in_mask(KEY_REL, 3) && in_mask(KATT_REL, 1));
  // Key 1's trigger view, its version and its dependency on the referred
  // attribute.
  const RID mv = rcol_ent1(KEY_REL_TRIGGERMVS, 1);
  ASSERT_NE(mv, 0u);
  EXPECT_EQ(rcol_ent1(KEY_REL_TRIGGERMVS, 3), 0u);
  EXPECT_TRUE(in_mask(REL_REL, mv));
  EXPECT_EQ(rcol_ent1(col_of(REL_REL_OTYPES), mv), 0x20u);
  const TID ver = rcol_ent1(col_of(REL_REL_VERS), mv);
  ASSERT_NE(ver, 0u);
  EXPECT_TRUE(in_mask(VER_REL, ver));
  EXPECT_EQ(rcol_ent1(VER_REL_MVS, ver), mv);
  EXPECT_EQ(rcol_ent1(VER_REL_OUTDATEBITS, ver), 1u);
  EXPECT_EQ(rcol_info(rcol_ent1(col_of(REL_REL_MASKS), mv), 50), RPU_ETYPE_SEL);
  TID dep = 0;
  for (TID t = 1; t <= 8; t++)
    if (rcol_ent1(MVD_REL_DEPRELS, t) == mv) dep = t;
  ASSERT_NE(dep, 0u);
  EXPECT_TRUE(in_mask(MVD_REL, dep));
  EXPECT_EQ(rcol_ent1(MVD_REL_BASEATTS, dep), 1027u);
  EXPECT_EQ(rcol_ent1(MVD_REL_BASERELS, dep), 130u);
  EXPECT_EQ(rcol_ent1(MVD_REL_BASEDOMS, dep), 1u);
  EXPECT_EQ(rcol_ent1(MVD_REL_AGGRBITS, dep), 1u);
  EXPECT_NE(rcol_ent1(col_of(MVD_REL_VIEW_BASIS), dep), 0u);
  // The index's own dependency loses its aggregate bit and view basis.
  EXPECT_EQ(rcol_ent1(MVD_REL_AGGRBITS, 1), 0u);
  EXPECT_EQ(rcol_ent1(col_of(MVD_REL_VIEW_BASIS), 1), 0u);
  EXPECT_EQ(rel_convert_check(), 0);
}

using RelConvertDeath = RelConvert;

// A key that cannot be dropped whole ends the process before anything is
// on disk: the database keeps format 4.3.
TEST_F(RelConvertDeath, FailedDeletionOfADroppedKeyIsFatal) {
  build_43([] {
    keys_43();
    col_remove(KATT_REL + 86);
  });
  EXPECT_DEATH(rel_mount(path_.c_str(), 417), "rel_convert\\(\\): dropping foreign key 2 failed");
  on_columns([] { EXPECT_EQ(rcol_ent1(STATE_REL_ATT, 2), 3u); });
}

TEST_F(RelConvertDeath, CheckEndsInEachMessage) {
  start_in_first_gen();
  const CID att_mask = ATT_REL + 98, att_tusc = ATT_REL + 86;
  struct Case {
    std::function<void()> spoil;
    const char* message;
  } cases[] = {
      {[&] { rcol_ass1(att_mask, 5, 0); }, "rel_convert_check\\(ATT_REL\\): system objects missing from mask 103"},
      {[&] { rcol_ass1(att_mask, 500, 1); }, "rel_convert_check\\(ATT_REL\\): objects in blanks 103"},
      {[] { rcol_ass1(REL_REL + 86, 3, 0); }, "rel_convert_check\\(REL_REL\\): system objects missing from tusc 90"},
      {[&] { rcol_ass1(att_tusc, 900, 0); }, "rel_convert_check\\(ATT_REL\\): blanks missing from tusc 91"},
      {[] { rcol_ass1(ATT_REL_DOMS, 200, 1); }, "rel_convert_check\\(ATT_REL_DOMS\\): blanks filled in 29"},
      {[] { rcol_ass1(col_of(ATT_REL_OTYPES), ATT_REL_RELS, 2); }, "att ATT_REL_RELS has bad otype 2 \\(not 1\\)"},
      {[] { rcol_ass1(col_of(REL_REL_OTYPES), 4, 1); }, "rel REL_REL has bad otype 1 \\(not 2\\)"},
      {[] { rcol_ass1(TRAN_REL + 98, 1, 1); }, "rel_convert_check\\(\\): rel TRAN_REL is not empty"},
      {[] { rcol_ass1(KEY_REL_RELS, 1, 5); }, "att KEY_REL_RELS/51 has uncoverted RID/AID"},
  };
  for (const Case& c : cases) EXPECT_DEATH({ c.spoil(); rel_convert_check(); }, c.message);
}

// A child builds a 4.3 database, converts it and mounts it again until it
// is killed; the next mount finds the layout, the 4.3 database (and
// converts it) or the converted one, each with the same values.
void crash_work(const std::string&, const std::string& db, uint64_t) {
  if (!build_43_at(db)) _exit(5);
  if (rel_mount(db.c_str(), 417) != RPU_I_CONVERTED || rel_dismount() != 0) _exit(6);
  if (rel_mount(db.c_str(), 417) != 0) _exit(7);
}

void crash_check(const std::string&, uint32_t, const char* when) {
  ASSERT_GE(rel_attach(0), 0) << when;
  EXPECT_EQ(rel_convert_check(), 0) << when;
  EXPECT_EQ(col_ent1(STATE_REL_ATT, 1), 4u) << when;
  EXPECT_EQ(col_ent1(STATE_REL_ATT, 2), 4u) << when;
  EXPECT_EQ(col_info(KEY_REL_TRIGGERMVS, 50), rel_att_etype(KEY_REL_TRIGGERMVS)) << when;
  const EID keys = col_ent1(KATT_REL_KEYS, 3), mvs = col_ent1(VER_REL_MVS, 1);
  EXPECT_TRUE((keys == 0 && mvs == 0) || (keys == 42 && mvs == 200)) << when << " " << keys << " " << mvs;
  EXPECT_EQ(rel_detach(), 0) << when;
}

const CrashUpperLoad conversion_load{rel_crash_mount, rel_crash_dismount, rel_crash_stop,
                                     crash_work,      crash_check,        rel_crash_forget};

using RelConvertCrash = RelTest;

// The ordinary run kills in half the rounds of its Long twin.
TEST_F(RelConvertCrash, KilledConversionConvertsAgainToTheSameResult) {
  EXPECT_GT(mm_crash_rounds(dir_.path(), 31, 3, CrashKill::at_write, CrashLoad::upper, &conversion_load), 0);
  EXPECT_GT(mm_crash_rounds(dir_.path(), 6001, 3, CrashKill::sigkill, CrashLoad::upper, &conversion_load), 0);
  EXPECT_GT(mm_crash_rounds(dir_.path(), 7001, 3, CrashKill::torn_config, CrashLoad::upper, &conversion_load), 0);
}

TEST_F(RelConvertCrash, KilledConversionConvertsAgainToTheSameResultLong) {
  SKIP_UNLESS_LONG();
  EXPECT_GT(mm_crash_rounds(dir_.path(), 31, 6, CrashKill::at_write, CrashLoad::upper, &conversion_load), 0);
  EXPECT_GT(mm_crash_rounds(dir_.path(), 6001, 6, CrashKill::sigkill, CrashLoad::upper, &conversion_load), 0);
}

}  // namespace
}  // namespace rconvert_test
