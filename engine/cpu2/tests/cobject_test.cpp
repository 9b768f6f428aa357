// Objects and their vectors: creation, emptying, links, removal, the open
// vectors, and the temporaries that mount and dismount remove.
#include <algorithm>
#include <mutex>
#include <thread>

#include "engine/bit/bit.h"
#include "engine/cpu2/cvalid.h"
#include "engine/cpu2/tests/cpu_fixture.h"
#include "engine/cpu2/tests/cpu_objects.h"
#include "engine/mm/tests/mcrash.h"
#include "engine/tst/tmutex.h"

namespace {

// Adds short access to the environment of the test thread's session and to the count of free ids.
// Expected ids are literal numbers because the inherited setup mounts a fresh database for each
// test, so numbering starts at 1.
class ObjTest : public SessionColTest {
 protected:
  CPU_ENV* env() const { return col_env(db_); }
  // Counts the set bits of the root's free vector, one bit per id that can be handed out. The
  // register from vec_get is released before returning, so a call leaves nothing open.
  uint64_t free_ones() {
    VID f = vec_get(env()->DB_ROOTVEC, DBR_FREE);
    const uint64_t n = bit_ones(f);
    vec_release(f);
    return n;
  }
};

TEST_F(ObjTest, CreationAppendsABlockAndHandsOutFreeIdsAscending) {
  EXPECT_EQ(cdata.col_maxcid.load(), 0u);
  EXPECT_EQ(free_ones(), 0u);  // a new database's root has no ids yet
  // The first id appended, the rest of its block free, taken ascending.
  EXPECT_EQ(col_create_i(db_, 1, 17, 1), 1u);
  // Ids are added 131071 at a time. Id 1 is taken at once, which leaves 131071 - 1 = 131070 free.
  EXPECT_EQ(c_length(env()->COL_ROOTVEC), 131071u);
  EXPECT_EQ(free_ones(), 131070u);
  EXPECT_EQ(col_create_i(db_, 2, 163, 1), 2u);
  EXPECT_EQ(cdata.col_maxcid.load(), 2u);
  // The attribute word holds the object type in bits 0 to 7, the scope in bits 8 to 15, the stored
  // type in bits 16 to 23 and the flags from bit 24 up.
  EXPECT_EQ(col_get_attrval(db_, 1), 1u | 1u << 8 | 17ull << 16);
  EXPECT_EQ(col_get_attrval(db_, 2), 2u | 1u << 8 | 163ull << 16);
  VID f = vec_get(env()->DB_ROOTVEC, DBR_FREE);
  vec_remove(f, 2);  // as if every id were in use
  vec_release(f);
  // With the free list emptied the create must append a block, and its first id follows the old
  // end: 131071 + 1 = 131072. Ids 3 to 131071 are now neither free nor in use, so the free count
  // is again that of one block less one.
  const CID next = col_create_i(db_, 1, 17, 2);
  EXPECT_EQ(next, 131072u);
  EXPECT_EQ(c_length(env()->COL_ROOTVEC), 2u * 131071u);
  EXPECT_EQ(free_ones(), 131070u);
  EXPECT_EQ(cdata.col_maxcid.load(), 131072u);
  EXPECT_EQ(col_create_i(db_, 1, 17, 1), 131073u);
  EXPECT_EQ(col_create_i(db_, 1, 17, 1), 131074u);
  // A freed id is handed out again, smallest first.
  EXPECT_EQ(col_remove_i(db_, 2, 0), 0);
  // Id 2 lies below the free ids of the second block, so it is taken before 131075.
  EXPECT_EQ(col_create_i(db_, 1, 17, 1), 2u);
}

// Children of CRV after col_empty_i, and the kinds col_stats_get accepts.
TEST_F(ObjTest, EmptyGivesEachTypeItsChildren) {
  // One type to create and the length its CRV must have afterwards.
  struct Row {
    uint32_t otype, etype;
    ELT kids;
  };
  // Adding 0x40 to a domain type asks for a variant: the bit is not kept in the stored type, but
  // the VSV then has three elements.
  const Row rows[] = {{1, 17, 0},  {1, 18, 1},  {1, 19, 7},  {1, 20, 3},  {1, 21, 7},  {1, 22, 7},
                      {2, 163, 1}, {2, 164, 1}, {2, 165, 7}, {2, 168, 7}, {2, 169, 7}, {2, 176, 7},
                      {2, 169 + 0x40, 7}, {2, 172 + 0x40, 7}};
  for (const Row& r : rows) {
    const CID id = col_create_i(db_, r.otype, r.etype, 1);
    // The type expected back, without the variant bit: 169 + 0x40 is still stored as 169.
    const uint32_t t = r.etype & ~0x40u;
    EXPECT_EQ(attr_ctype(col_get_attrval(db_, id)), t) << r.etype;
    CSTATS cs{};
    // The mask must name children the type has. Columns look theirs up by type, counted from 17; a
    // domain with one child takes bit 0x01 and one with seven takes all seven bits, 0x7F.
    const uint32_t mask = r.otype == 1 ? type2mask[t - 17] : (r.kids == 1 ? 0x01u : 0x7Fu);
    col_stats_get(&cs, db_, id, mask);
    EXPECT_EQ(c_length(cs.CRV), r.kids) << r.etype;
    EXPECT_EQ(cs.ctype, t);
    if (t == 19 || t == 20 || t == 21) {
      ASSERT_NE(cs.EUV, nullptr);
      EXPECT_EQ(vec_logic_type(cs.EUV), MAP_TYPE) << r.etype;
    }
    if (t == 19 || t == 21 || t == 22) {
      ASSERT_NE(cs.RUS, nullptr);
      EXPECT_EQ(vec_logic_type(cs.RUS), CMPND_TYPE) << r.etype;
    }
    if (r.otype == 2 && r.kids == 7) {
      EXPECT_EQ(vec_logic_type(cs.RUS), MAP_TYPE) << r.etype;
      EXPECT_EQ(vec_logic_type(cs.VSV), CMPND_TYPE) << r.etype;
      if (r.etype & 0x40) {
        EXPECT_EQ(c_length(cs.VSV), 3u);
      }
    }
    col_stats_free(&cs);
    // Freeing sets self to all ones, which marks the structure as closed; 0 would not do, as it is
    // a value callers pass as an id.
    EXPECT_EQ(cs.self, ~CID{0});
    // Back to EMPTY: no children.
    if (r.otype == 1) {
      ASSERT_EQ(col_empty_i(db_, id, 17), 0);
      col_stats_get(&cs, db_, id, 0);
      EXPECT_EQ(c_length(cs.CRV), 0u);
      col_stats_free(&cs);
    }
  }
  // 162 (0xa2) is not a column type, and object 1 is a column, so the call stops instead of
  // writing a root of an unknown kind.
  EXPECT_FATAL(col_empty_i(db_, 1, 162), "col_empty_i\\(1\\): bad VTYPE: 0xa2");
}

// Ids are 1 for the base and 2 and 3 for its deltas. The link is set on the delta, and the counts
// on the base must follow from it.
TEST_F(ObjTest, DeltaLinksBothWaysAndRemovalOrder) {
  const CID base = col_create_i(db_, 1, 19, 1);
  const CID d1 = col_create_i(db_, 1, 19, 1), d2 = col_create_i(db_, 1, 19, 1);
  for (CID d : {d1, d2}) {
    col_set_basecol(db_, d, base);
    col_set_flagbit(db_, d, 0x01);
  }
  EXPECT_EQ(col_get_basecol(db_, d1), base);
  // With no list the call just counts; with one it also fills in the deltas' ids, ascending.
  EXPECT_EQ(col_delta_cnt(db_, nullptr, base), 2u);
  VID list = vec_gettemp(db_);
  EXPECT_EQ(col_delta_cnt(db_, list, base), 2u);
  EXPECT_EQ(bit_index2(list, 1), d1);
  EXPECT_EQ(bit_index2(list, 2), d2);
  // Asking about an id with no deltas also clears the list, so ids from the previous call do not
  // linger in it.
  EXPECT_EQ(col_delta_cnt(db_, list, d1 + 100), 0u);
  EXPECT_EQ(bit_ones(list), 0u);
  vec_remove(list, 1);
  vec_freetemp(list);

  // The base is refused while deltas point at it. Mode 2 on the same column reports the wrong kind
  // instead, so the kind is tested before the deltas.
  EXPECT_EQ(col_remove_i(db_, base, 0), COL_HASDELTAS);
  EXPECT_EQ(col_remove_i(db_, base, 2), COL_NOTDOMAIN);
  EXPECT_EQ(col_remove_i(db_, 0, 0), COL_IDZERO);
  // 1000 is inside the object vector's 131071 slots but above 3, the highest id handed out. The
  // limit is therefore not the vector's length.
  EXPECT_EQ(col_remove_i(db_, 1000, 0), COL_IDTOOBIG);
  EXPECT_EQ(col_remove_i(db_, d1, 0), 0);
  EXPECT_EQ(col_get_attrval(db_, d1), 0u);
  // The id is still in range, but its attribute word is 0 after the first removal, which gives a
  // different code from an id that is too big.
  EXPECT_EQ(col_remove_i(db_, d1, 0), COL_NOOBJ);
  EXPECT_EQ(col_delta_cnt(db_, nullptr, base), 1u);
  // Base 0 unlinks the delta without removing it. The base then has no deltas left and can go,
  // while d2 stays as an object of its own.
  col_set_basecol(db_, d2, 0);
  EXPECT_EQ(col_get_basecol(db_, d2), 0u);
  EXPECT_EQ(col_delta_cnt(db_, nullptr, base), 0u);
  col_clr_flagbit(db_, d2, 0x01);
  EXPECT_EQ(col_remove_i(db_, base, 1), 0);
}

// Removal by list differs from single removal: a base may go together with its deltas, and a base
// with a delta outside the list is skipped rather than failing the call.
TEST_F(ObjTest, RemoveByListKeepsBasesWithDeltasOutside) {
  const CID b1 = col_create_i(db_, 1, 19, 1), d11 = col_create_i(db_, 1, 19, 1);
  const CID b2 = col_create_i(db_, 1, 19, 1), d21 = col_create_i(db_, 1, 19, 1), d22 = col_create_i(db_, 1, 19, 1);
  for (auto [d, b] : {std::pair{d11, b1}, {d21, b2}, {d22, b2}}) {
    col_set_basecol(db_, d, b);
    col_set_flagbit(db_, d, 0x01);
  }
  const CID dom = col_create_i(db_, 2, 169, 1);
  const CID it = col_create_i(db_, 1, 18, 1);
  // On a column, flag 0x20 means an iterator is open on it. One such column in the list refuses
  // the whole list, so the test is made before anything is removed.
  col_set_flagbit(db_, it, 0x20);
  VID objs = vec_gettemp(db_);
  // An iterating column: nothing is removed.
  const BITS withit[] = {b1, d11, it};
  cast_int2bit(objs, withit, 3, 0);
  EXPECT_EQ(col_removesel_i(db_, objs), COL_ITERATING);
  EXPECT_NE(col_get_attrval(db_, b1), 0u);
  EXPECT_NE(col_get_attrval(db_, d11), 0u);
  // The changed mark of a domain is not an iterator.
  col_set_flagbit(db_, dom, 0x20);
  const BITS list[] = {b1, d11, b2, d21, dom};
  // The cast replaces the earlier selection. Column it still carries its flag, so the call below
  // could not return 0 if it were still listed.
  cast_int2bit(objs, list, 5, 0);
  const uint64_t before = free_ones();
  EXPECT_EQ(col_removesel_i(db_, objs), 0);
  // Of the five listed, b1, d11, d21 and dom go. b2 stays because d22 still points at it, so the
  // free list grows by four and b2's delta count drops from two to one.
  for (CID id : {b1, d11, d21, dom}) EXPECT_EQ(col_get_attrval(db_, id), 0u) << id;
  EXPECT_NE(col_get_attrval(db_, b2), 0u);
  EXPECT_EQ(col_delta_cnt(db_, nullptr, b2), 1u);
  EXPECT_EQ(free_ones(), before + 4);
  VID f = vec_get(env()->DB_ROOTVEC, DBR_FREE);
  EXPECT_EQ(bit_pos2cnt(f, b2), 0u);
  vec_release(f);
  vec_remove(objs, 1);
  vec_freetemp(objs);
}

// A column of type 17 has no children, so when it has deltas and children are asked for, the open
// gives an empty prototype of the type that col_set_proto chose. Bit 0x100 of cflag tells a caller
// that this happened.
TEST_F(ObjTest, EmptyBaseWithDeltasOpensItsPrototype) {
  const CID base = col_create_i(db_, 1, 17, 1), d = col_create_i(db_, 1, 19, 1);
  col_set_proto(db_, base, 1);  // META_F
  col_set_basecol(db_, d, base);
  CSTATS cs{};
  // The mask is not 0, which is what makes the prototype stand in. The stored type is 17 all
  // along, as the open with mask 0 further down shows.
  col_stats_get(&cs, db_, base, 0x1F);
  EXPECT_EQ(cs.ctype, 20u);
  EXPECT_EQ(cs.cflag & 0x100, 0x100u);
  EXPECT_EQ(c_length(cs.CRV), 3u);
  EXPECT_EQ(vec_logic_type(cs.EUV), MAP_TYPE);
  col_stats_free(&cs);
  col_set_proto(db_, base, 0);  // META: 7 children with an RUS
  col_stats_get(&cs, db_, base, 0x1F);
  EXPECT_EQ(cs.ctype, 19u);
  EXPECT_EQ(c_length(cs.CRV), 7u);
  EXPECT_EQ(vec_logic_type(cs.RUS), CMPND_TYPE);
  col_stats_free(&cs);
  // With mask 0 the base's own (empty) root.
  col_stats_get(&cs, db_, base, 0);
  EXPECT_EQ(cs.ctype, 17u);
  EXPECT_EQ(cs.cflag & 0x100, 0u);
  col_stats_free(&cs);
}

// Puts a compound vector where a map belongs, then opens the column with that child asked for.
TEST_F(ObjTest, WrongVectorKindIsFatal) {
  const CID c = col_create_i(db_, 1, 20, 1);
  CSTATS cs{};
  // Mask 0 opens the root without its children, so the child can be changed through CRV.
  col_stats_get(&cs, db_, c, 0);
  VID euv = vec_get(cs.CRV, CRV_EUV);
  c_create(euv, 1);
  vec_release(euv);
  col_stats_free(&cs);
  // Bit 0x04 of the mask asks for the EUV, whose logical type is then checked and found not to be
  // a map.
  EXPECT_FATAL(col_stats_get(&cs, db_, c, 0x04), "col_stats_get\\(\\): EUV REGNUM: [0-9]+: wrong logical VTYPE");
}

TEST_F(ObjTest, SettersAndDomainTypes) {
  const CID c = col_create_i(db_, 1, 17, 1), dm = col_create_i(db_, 2, 164, 1);
  col_set_flagbit(db_, c, 0x04);
  const uint64_t w = col_get_attrval(db_, c);
  col_set_flagbit(db_, c, 0x04);  // already set: nothing changes
  EXPECT_EQ(col_get_attrval(db_, c), w);
  // 0x04 is set already and 0x10 is not, so a test for any bit of the mask being set would wrongly
  // skip the write. Both must be set: 0x04 | 0x10 = 0x14.
  col_set_flagbit(db_, c, 0x04 | 0x10);  // a two-bit mask sets both
  EXPECT_EQ(col_get_attrval(db_, c) >> 24, 0x14u);
  col_clr_flagbit(db_, c, 0x20);  // none set: nothing changes
  EXPECT_EQ(col_get_attrval(db_, c) >> 24, 0x14u);
  col_clr_flagbit(db_, c, 0x14);
  EXPECT_EQ(col_get_attrval(db_, c), w & ~ATTR_LOADFORM);
  // 3 is the highest scope accepted; 4 is fatal below.
  col_set_scope(db_, c, 3);
  EXPECT_EQ(attr_scope(col_get_attrval(db_, c)), 3u);
  // qbdf tells the two kinds of zero type apart: id 0 gives vtyp 0 with qbdf 1, while an id far
  // past the end gives 0 for both.
  const DOMTYPE d0 = col_domtype(db_, 0), d1 = col_domtype(db_, dm), far = col_domtype(db_, 1u << 30);
  EXPECT_EQ(d0.vtyp, 0u);
  EXPECT_EQ(d0.qbdf, 1u);
  EXPECT_EQ(d1.vtyp, 164u);
  EXPECT_EQ(d1.qbdf, 1u);
  EXPECT_EQ(far.vtyp, 0u);
  EXPECT_EQ(far.qbdf, 0u);
  uint64_t ids[] = {c, 0, 1u << 30, dm};
  // The ids are overwritten in place by their attribute words. Id 0 and an id out of range become
  // 0 and do not stop the others from being read.
  col_get_attrvals(db_, ids, 4);
  EXPECT_EQ(ids[1], 0u);
  EXPECT_EQ(ids[2], 0u);
  EXPECT_EQ(attr_ctype(ids[3]), 164u);
  EXPECT_FATAL(col_set_scope(db_, c, 4), "col_set_scope\\(\\): obj: 1 bad scope: 4");
  EXPECT_FATAL(col_set_proto(db_, dm, 1), "col_set_proto\\(\\): col: 2 bad proto: 1");
  // Column types are refused on a domain. The message prints the type in hexadecimal, so 19
  // appears as 13.
  EXPECT_FATAL(col_set_ctype(db_, dm, 19), "col_set_ctype\\(\\): obj: 2 bad ctype: 13\\(2\\)");
}

TEST_F(ObjTest, GenLogicalMovesTheSelectionIn) {
  const CID c = col_create_i(db_, 1, 17, 1);
  VID sel = vec_gettemp(db_);
  const BITS tids[] = {3, 9, 200};
  cast_int2bit(sel, tids, 3, 0);
  // The selection becomes the column's RSV and sel is left empty, which the second call relies on.
  col_gen_logical(db_, c, sel);
  EXPECT_EQ(attr_ctype(col_get_attrval(db_, c)), 18u);
  CSTATS cs{};
  col_stats_get(&cs, db_, c, 0x01);
  EXPECT_EQ(bit_ones(cs.RSV), 3u);
  EXPECT_EQ(bit_index2(cs.RSV, 3), 200u);
  col_stats_free(&cs);
  col_gen_logical(db_, c, sel);  // an empty selection: back to EMPTY
  EXPECT_EQ(attr_ctype(col_get_attrval(db_, c)), 17u);
  col_stats_get(&cs, db_, c, 0);
  EXPECT_EQ(c_length(cs.CRV), 0u);
  col_stats_free(&cs);
  EXPECT_EQ(col_lock_word(db_, c), 0u);
  vec_freetemp(sel);
  EXPECT_EQ(col_atomval(~uint64_t{0}), ~uint64_t{0} >> 1);
}

// col_get_attrval must give the same word as map_get on an opened register, whatever element width
// or layout the attribute map has at that moment.
TEST_F(ObjTest, InPlaceReadsFollowTheMapAsItChanges) {
  std::vector<CID> ids;
  for (int i = 0; i < 40; i++) ids.push_back(col_create_i(db_, 1 + i % 2, i % 2 ? 164 : 17, 1));
  // 262143 is the last position of the map's first block, so 262144 is past the end and must read
  // as 0.
  auto agree = [&] {
    VID a = vec_get(env()->DB_ROOTVEC, DBR_ATTRS);
    for (CID id : {CID{1}, CID{7}, CID{40}, CID{41}, CID{262143}})
      EXPECT_EQ(col_get_attrval(db_, id), map_get(a, id)) << id;
    EXPECT_EQ(col_get_attrval(db_, 262144), 0u);
    vec_release(a);
  };
  agree();
  // A word that widens the map's elements rewrites its block.
  col_set_attrval(db_, 41, uint64_t{1} << 40);
  EXPECT_EQ(col_get_attrval(db_, 41), uint64_t{1} << 40);
  agree();
  col_set_attrval(db_, 41, 0);
  agree();
  // Past one block the map is segmented: the words read agree with it, also
  // after a word widened in a later block.
  col_set_attrval(db_, 600000, 0x130101);
  auto agree_all = [&] {
    VID a = vec_get(env()->DB_ROOTVEC, DBR_ATTRS);
    ASSERT_EQ(a->vtype, CONNECT_TYPE);
    const ELT len = map_length(a);
    // The ids sit on both sides of the joins: 262143 and 262144, then 524286 (2 * 262143) and
    // 524287, and finally the map's last position.
    for (CID id : {CID{1}, CID{40}, CID{262143}, CID{262144}, CID{524286}, CID{524287}, CID{599999}, CID{600000}, len})
      EXPECT_EQ(col_get_attrval(db_, id), map_get(a, id)) << id;
    EXPECT_EQ(col_get_attrval(db_, len + 1), 0u);
    vec_release(a);
  };
  agree_all();
  EXPECT_EQ(col_get_attrval(db_, 600000), 0x130101u);
  col_set_attrval(db_, 524290, uint64_t{1} << 44);
  agree_all();
  EXPECT_EQ(col_get_attrval(db_, 524290), uint64_t{1} << 44);
  col_set_attrval(db_, 524290, 0);
  col_set_attrval(db_, 600000, 0);
  agree_all();
}

// A temporary's vectors lie in the temporary pool: building one writes no
// permanent block, and after a crash its root element, which names blocks
// no checkpoint kept, is cleared unread.
TEST_F(ObjTest, TemporaryVectorsLieInTheTemporaryPool) {
  // Adds up the allocated blocks of the permanent pools. The temporary pool is left out, so a
  // vector put in the wrong pool shows as a higher count.
  auto permanent_blocks = [] {
    size_t n = 0;
    for (int pool : {DEFAULT_POOL, CONNECT_POOL, VSINDEX_POOL, VSBYTES_POOL, CPUVECS_POOL}) n += allocated_blocks(pool).size();
    return n;
  };
  const CID keep = build_column(db_, {CT_META, {{1, 1}, {2, 2}}, {}, 1});
  const CID t0 = col_create_i(db_, 1, 17, 3);
  // Counted after keep and t0 exist, because creating the first object also lays down blocks for
  // the root's own vectors.
  const size_t before = permanent_blocks();
  const CID t1 = build_column(db_, {CT_META, {{1, 5}, {2, 6}, {900, 5}}, {3}, 3});
  const CID t2 = build_logical(db_, {4, 5, 6}, 3);
  EXPECT_EQ(permanent_blocks(), before);
  EXPECT_EQ(child_bits(db_, t1, CRV_RSV), (std::vector<BITS>{1, 2, 900}));
  snapshot(1);
  ASSERT_EQ(col_detach(), 0);
  ASSERT_EQ(col_crash(), 0);
  ASSERT_EQ(col_mount(path_.c_str()), 0);
  // Attaching must give the same session number as before, since the rest of the test goes on
  // using db_.
  ASSERT_EQ(col_attach(), static_cast<int>(db_));
  for (CID id : {t0, t1, t2}) EXPECT_EQ(col_get_attrval(db_, id), 0u) << id;
  EXPECT_EQ(child_bits(db_, keep, CRV_RSV), (std::vector<BITS>{1, 2}));
  // The ids serve again, permanent or temporary.
  EXPECT_EQ(build_column(db_, {CT_META, {{7, 1}}, {}, 1}), t0);
  EXPECT_EQ(build_logical(db_, {8}, 3), t1);
  EXPECT_EQ(child_bits(db_, t0, CRV_RSV), (std::vector<BITS>{7}));
  EXPECT_EQ(child_bits(db_, t1, CRV_RSV), (std::vector<BITS>{8}));
  ASSERT_EQ(col_detach(), 0);
  ASSERT_EQ(col_dismount(), 0);
  ASSERT_EQ(col_mount(path_.c_str()), 0);
  ASSERT_EQ(col_attach(), static_cast<int>(db_));
  EXPECT_EQ(col_get_attrval(db_, t1), 0u);
  EXPECT_EQ(child_bits(db_, t0, CRV_RSV), (std::vector<BITS>{7}));
}

// A temporary selection made into a permanent LOGICAL column is copied
// out of the temporary pool: it survives a crash after a checkpoint.
TEST_F(ObjTest, LogicalFromATemporarySelectionSurvivesACrash) {
  const CID c = build_logical(db_, {3, 4, 1000});
  snapshot(1);
  ASSERT_EQ(col_detach(), 0);
  ASSERT_EQ(col_crash(), 0);
  ASSERT_EQ(col_mount(path_.c_str()), 0);
  ASSERT_EQ(col_attach(), static_cast<int>(db_));
  EXPECT_EQ(child_bits(db_, c, CRV_RSV), (std::vector<BITS>{3, 4, 1000}));
}

// A shadow element names its source's block instead of copying it, so two elements of c lead to
// one block. An atomic source has no block to name and its value is stored in the element.
TEST_F(ObjTest, ShadowElementNamesTheSourceBlock) {
  VID c = vec_gettemp(db_);
  c_create(c, 3);
  VID m = vec_get(c, 1);
  map_assign(m, {5, 6, 7});
  col_vec_shadow(c, 2, m);
  // Element 2 holds exactly the reference built from m's frame, offset and type, which proves
  // nothing was copied.
  EXPECT_EQ(getcmpelt(c, 2), uelt_child(m->vframe, m->voffs, m->vtype).ueltval);
  VID k = vec_get(c, 2);
  EXPECT_EQ(map_values(k), (std::vector<MVAL>{5, 6, 7}));
  vec_release(k);
  VID a = vec_gettemp(db_);
  vec_atomic(a, 42);
  col_vec_shadow(c, 3, a);
  EXPECT_EQ(vtoi(c, 3), 42u);
  col_vec_shadow(c, 3, nullptr);
  col_vec_shadow(c, 2, nullptr);  // cleared before its source goes
  EXPECT_EQ(getcmpelt(c, 2), 0u);
  EXPECT_EQ(getcmpelt(c, 3), 0u);
  vec_release(m);
  vec_freetemp(a);
  vec_remove(c, 1);
  vec_freetemp(c);
}

// The builder the operators' tests use: every child laid out as the layer stores it.
TEST_F(ObjTest, BuilderWritesEveryChildOfEachType) {
  // The tuples are out of order on purpose. Sorted by tuple id they are 5, 6, 9, so the EUV reads
  // 3, 3, 7, the ESV holds the distinct 3 and 7, and RUS has {5, 6} for the first value and {9}
  // for the second.
  const std::vector<std::pair<TID, EID>> tuples = {{9, 7}, {5, 3}, {6, 3}};
  const CID meta = build_column(db_, {CT_META, tuples, {7}, 1});
  EXPECT_EQ(child_bits(db_, meta, CRV_RSV), (std::vector<BITS>{5, 6, 9}));
  EXPECT_EQ(child_bits(db_, meta, CRV_NSV), (std::vector<BITS>{7}));
  EXPECT_EQ(child_map(db_, meta, CRV_EUV), (std::vector<MVAL>{3, 3, 7}));
  EXPECT_EQ(child_bits(db_, meta, CRV_ESV), (std::vector<BITS>{3, 7}));
  CSTATS cs{};
  col_stats_get(&cs, db_, meta, type2mask[CT_META - 17]);
  ASSERT_EQ(cs.rus_len, 2u);
  for (auto [k, want] : {std::pair{1u, std::vector<BITS>{5, 6}}, {2u, std::vector<BITS>{9}}}) {
    VID ruv = vec_get(cs.RUS, k);
    EXPECT_EQ(bits_of(ruv), want) << k;
    vec_release(ruv);
  }
  col_stats_free(&cs);
  const CID mi = build_column(db_, {CT_META_I, tuples, {}, 1});
  EXPECT_EQ(child_bits(db_, mi, CRV_ESV), (std::vector<BITS>{3, 7}));
  col_stats_get(&cs, db_, mi, type2mask[CT_META_I - 17]);
  EXPECT_EQ(cs.rus_len, 2u);
  EXPECT_EQ(cs.EUV, nullptr);
  col_stats_free(&cs);
  const CID g = build_column(db_, {CT_META_G, {{1, 1}, {2, 2}, {3, 1}}, {}, 1});
  // The VSV here holds a count per value: value 1 occurs in tuples 1 and 3, value 2 in tuple 2.
  EXPECT_EQ(child_map(db_, g, CRV_VSV), (std::vector<MVAL>{2, 1}));
  const CID f = build_column(db_, {CT_META_F, tuples, {}, 1});
  EXPECT_EQ(child_map(db_, f, CRV_EUV), (std::vector<MVAL>{3, 3, 7}));
  EXPECT_EQ(attr_ctype(col_get_attrval(db_, build_logical(db_, {}))), 17u);

  const CID q = build_domain(db_, {163, {4, 2}, {}, 1});
  EXPECT_EQ(child_bits(db_, q, CRV_RSV), (std::vector<BITS>{2, 4}));
  const CID s = build_domain(db_, {169, {10, 20, 30}, {"b", "c", "a"}, 1});
  EXPECT_EQ(child_bits(db_, s, CRV_RSV), (std::vector<BITS>{10, 20, 30}));
  const std::vector<MVAL> euv = child_map(db_, s, CRV_EUV), rus = child_map(db_, s, CRV_RUS);
  ASSERT_EQ(euv.size(), 3u);
  // Ranks in value order: "a" < "b" < "c", and RUS their inverse.
  EXPECT_LT(euv[2], euv[0]);
  EXPECT_LT(euv[0], euv[1]);
  // With ranks from 1, "b" has rank 2, so RUS position 2 must lead back to its id, 10. Array
  // indexes start at 0, hence the - 1.
  for (size_t k = 0; k < 3; k++) EXPECT_EQ(rus[euv[k] - 1], (k + 1) * 10) << k;

  // A session per thread, each building its own object.
  std::vector<CID> made(3);
  // The vector has its full size beforehand and each thread writes its own slot, so no lock is
  // needed.
  in_sessions(3, [&](uint32_t db, int i) { made[i] = build_logical(db, {static_cast<TID>(i + 1)}); });
  for (int i = 0; i < 3; i++) EXPECT_EQ(child_bits(db_, made[i], CRV_RSV), (std::vector<BITS>{static_cast<BITS>(i + 1)}));
}

TEST_F(ObjTest, TemporariesGoAtMountAfterACrashAndAtDismount) {
  const CID keep = col_create_i(db_, 1, 19, 1);
  const CID t1 = col_create_i(db_, 1, 19, 3), t2 = col_create_i(db_, 2, 169, 3);
  EXPECT_EQ(cdata.col_maxcid.load(), t2);
  snapshot(1);
  ASSERT_EQ(col_detach(), 0);
  ASSERT_EQ(col_crash(), 0);
  ASSERT_EQ(col_mount(path_.c_str()), 0);
  // Checked before attaching: mount itself removes the temporaries and lowers the highest id from
  // t2 back to keep.
  EXPECT_EQ(cdata.col_maxcid.load(), keep);
  ASSERT_EQ(col_attach(), static_cast<int>(db_));
  for (CID id : {t1, t2}) EXPECT_EQ(col_get_attrval(db_, id), 0u);
  EXPECT_EQ(col_create_i(db_, 1, 17, 3), t1);  // the freed ids come back
  ASSERT_EQ(col_detach(), 0);
  ASSERT_EQ(col_dismount(), 0);
  ASSERT_EQ(col_mount(path_.c_str()), 0);
  ASSERT_EQ(col_attach(), static_cast<int>(db_));
  EXPECT_EQ(col_get_attrval(db_, t1), 0u);
  EXPECT_NE(col_get_attrval(db_, keep), 0u);
}

// A root grown over several segments is cut back at dismount to the
// segment holding the highest id in use; ids past the object vector's new
// end leave the free list; the objects below survive a remount.
TEST_F(ObjTest, DismountTruncatesSegmentedRootVectors) {
  // Empties the free list so that the next create has to append a block, which grows the root
  // without creating 131071 objects.
  auto take_all_free = [&] {
    VID f = vec_get(env()->DB_ROOTVEC, DBR_FREE);
    vec_remove(f, 2);
    vec_release(f);
  };
  // Length and layout of one root child. Maps and compound vectors measure their length with
  // different calls, so the logical type decides.
  auto root_len = [&](UINT child) {
    VID v = vec_get(env()->DB_ROOTVEC, child);
    const ELT n = vec_logic_type(v) == MAP_TYPE ? map_length(v) : c_length(v);
    const bool seg = v->vtype == CONNECT_TYPE;
    vec_release(v);
    return std::pair<ELT, bool>{n, seg};
  };
  const CID a = col_create_i(db_, 1, 19, 1);
  take_all_free();
  const CID b = col_create_i(db_, 2, 169, 1);
  const CID c = col_create_i(db_, 1, 17, 1);
  take_all_free();
  const CID d = col_create_i(db_, 1, 19, 1);
  // The ids are a = 1, b = 131072, c = 131073 and d = 262143, the first of the third block.
  ASSERT_EQ(d, 2u * 131071u + 1);
  ASSERT_EQ(c_length(env()->COL_ROOTVEC), 3u * 131071u);
  // The maps go past one block too (their length stays a multiple of 262,143).
  for (UINT child : {UINT{DBR_ATTRS}, UINT{DBR_LOCKS}, UINT{DBR_DELTAS}}) {
    VID v = vec_get(env()->DB_ROOTVEC, child);
    if (child == DBR_DELTAS) insertelt(v, c_length(v) + 1, 3u * 131071u - c_length(v));
    else insertelt(v, map_length(v) + 1, 4u * 262143u - map_length(v));
    vec_release(v);
    ASSERT_TRUE(root_len(child).second) << child;
  }
  ASSERT_TRUE(env()->COL_ROOTVEC->vtype == CONNECT_TYPE);
  // Without d the highest id in use is c, so the third block holds no object and can be cut.
  ASSERT_EQ(col_remove_i(db_, d, 0), 0);
  const ELT colcnt = c_length(env()->COL_ROOTVEC);

  // A vector of one block keeps its length unless asked for nothing.
  VID t = vec_gettemp(db_);
  map_create(t, 10, 1);
  // The result is the number of elements cut: 0 when the block is kept, 10 when all go.
  EXPECT_EQ(col_shrink_vec(t, 3), 0u);
  EXPECT_EQ(map_length(t), 10u);
  EXPECT_EQ(col_shrink_vec(t, 0), 10u);
  EXPECT_EQ(map_length(t), 0u);
  vec_remove(t, 1);
  vec_freetemp(t);

  {
    // Two free ids below the cut besides d's block above it.
    VID f = vec_get(env()->DB_ROOTVEC, DBR_FREE);
    bit_setclr(f, 2, 1);
    bit_setclr(f, 131071, 1);
    // The two bits set here plus the whole third block: the 131070 ids left after d was created,
    // and d itself.
    ASSERT_EQ(bit_ones(f), 2u + 131071u);
    vec_release(f);
  }
  // c is passed as the highest id in use, so no root vector may become shorter than c.
  col_dismount_shrink(env(), db_, c);
  const ELT len = c_length(env()->COL_ROOTVEC);
  EXPECT_GE(len, c);
  EXPECT_LT(len, colcnt);
  for (UINT child : {UINT{DBR_ATTRS}, UINT{DBR_LOCKS}, UINT{DBR_DELTAS}}) {
    EXPECT_GE(root_len(child).first, c) << child;
    EXPECT_LT(root_len(child).first, child == DBR_DELTAS ? colcnt : 4u * 262143u) << child;
  }
  {
    VID f = vec_get(env()->DB_ROOTVEC, DBR_FREE);
    EXPECT_LE(bit_final(f), len);
    EXPECT_EQ(bit_ones(f), 2u);
    // The ids of the cut block are gone from the free list, or a later create could hand out an id
    // with no slot. 2 and 131071 lie below the cut and stay.
    EXPECT_EQ(bit_final(f), 131071u);
    vec_release(f);
  }

  ASSERT_EQ(col_detach(), 0);
  ASSERT_EQ(col_dismount(), 0);
  ASSERT_EQ(col_mount(path_.c_str()), 0);
  ASSERT_EQ(col_attach(), static_cast<int>(db_));
  EXPECT_EQ(cdata.col_maxcid.load(), c);
  EXPECT_EQ(c_length(env()->COL_ROOTVEC) % 131071u, 0u);
  EXPECT_LT(c_length(env()->COL_ROOTVEC), colcnt);
  for (CID id : {a, b, c}) EXPECT_NE(col_get_attrval(db_, id), 0u) << id;
  EXPECT_EQ(col_get_attrval(db_, d), 0u);
  EXPECT_EQ(col_create_i(db_, 1, 17, 1), 2u);

  // Dismount itself cuts a root that grew again.
  take_all_free();
  const CID e = col_create_i(db_, 1, 17, 1);
  // Growing by one block gives the earlier length again, so the dismount that follows has the same
  // third block to cut and must arrive at len.
  ASSERT_EQ(c_length(env()->COL_ROOTVEC), colcnt);
  ASSERT_EQ(col_remove_i(db_, e, 0), 0);
  ASSERT_EQ(col_detach(), 0);
  ASSERT_EQ(col_dismount(), 0);
  ASSERT_EQ(col_mount(path_.c_str()), 0);
  ASSERT_EQ(col_attach(), static_cast<int>(db_));
  EXPECT_EQ(c_length(env()->COL_ROOTVEC), len);
  EXPECT_EQ(col_get_attrval(db_, e), 0u);
  EXPECT_NE(col_get_attrval(db_, c), 0u);
}

// Sessions creating and removing objects at once: each takes its ids from
// the free list as it stands, never from a copy another session changed.
TEST_F(ObjTest, SessionsCreateAndRemoveAtOnce) {
  std::mutex mu;
  std::vector<CID> kept;
  in_sessions(4, [&](uint32_t db, int index) {
    std::vector<CID> mine;
    for (int round = 0; round < 3; round++) {
      // Sessions differ in type by parity and in scope by index % 3, so session 2 makes
      // temporaries (scope 3) while the others make objects of scope 1 or 2.
      for (int i = 0; i < 60; i++) mine.push_back(col_create_i(db, 1, index % 2 ? CT_META : CT_LOGICAL, 1 + index % 3));
      // Removing the even positions leaves 30, then 45, then 52 objects after the three rounds, so
      // freed ids keep going back while other sessions create.
      for (size_t i = 0; i < mine.size(); i += 2) EXPECT_EQ(col_remove_i(db, mine[i], 0), 0);
      std::vector<CID> left;
      for (size_t i = 1; i < mine.size(); i += 2) left.push_back(mine[i]);
      mine = left;
    }
    for (CID id : mine) EXPECT_EQ(attr_ctype(col_get_attrval(db, id)), index % 2 ? CT_META : CT_LOGICAL) << id;
    std::lock_guard<std::mutex> g(mu);
    kept.insert(kept.end(), mine.begin(), mine.end());
  });
  // Sorting puts equal ids side by side, so an id given to two sessions is found. The total must
  // match too, as the database was empty at the start.
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(std::adjacent_find(kept.begin(), kept.end()), kept.end());
  EXPECT_EQ(col_obj_cnt(), static_cast<int64_t>(kept.size()));
}

// One session grows the object vector again and again (past one block, so
// it becomes segmented) while others create, open and remove objects.
TEST_F(ObjTest, ObjectVectorGrowsUnderOtherSessions) {
  in_sessions(3, [&](uint32_t db, int index) {
    // Taken from the thread's own session number; the fixture's env() belongs to the test thread.
    CPU_ENV* env = cdata.sesstbl[db].load();
    std::vector<CID> mine;
    for (int round = 0; round < 3; round++) {
      if (index == 0) {
        {
          // The free list is shared, so it is emptied under the exclusive lock. The inner braces
          // release the lock before col_create_i runs.
          ColRwl g(CPU_FREERWL, true);
          VID f = vec_get(env->DB_ROOTVEC, DBR_FREE);
          vec_remove(f, 2);
          vec_release(f);
        }
        mine.push_back(col_create_i(db, 1, CT_META, 1));
      }
      for (int i = 0; i < 40; i++) mine.push_back(col_create_i(db, 1, CT_LOGICAL, 1));
      for (CID id : mine) {
        CSTATS cs{};
        col_stats_get(&cs, db, id, 0x01);
        // An open during a change from one block to segments must still reach its own object, not
        // a neighbour or an old copy of the vector.
        EXPECT_EQ(cs.self, id);
        col_stats_free(&cs);
      }
      for (size_t i = 0; i < mine.size(); i += 3) EXPECT_EQ(col_remove_i(db, mine[i], 0), 0);
      std::vector<CID> left;
      for (size_t i = 0; i < mine.size(); i++)
        if (i % 3) left.push_back(mine[i]);
      mine = left;
    }
    for (CID id : mine) EXPECT_NE(col_get_attrval(db, id), 0u) << id;
  });
  // Either sign of growth will do: the vector is segmented, or it is longer than the 131071 slots
  // of one block.
  EXPECT_EQ(env()->COL_ROOTVEC->vtype == CONNECT_TYPE || c_length(col_objvec(env())) > 131071u, true);
}

}  // namespace
