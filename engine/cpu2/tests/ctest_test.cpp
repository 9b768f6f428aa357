// Consistency reports, object listings, exchanges and limits.
#include <cstdarg>
#include <cstdio>
#include <string>
#include <thread>

#include "engine/bit/bit.h"
#include "engine/cpu2/cvalid.h"
#include "engine/cpu2/tests/cpu_fixture.h"
#include "engine/cpu2/tests/cpu_objects.h"
#include "engine/str2/sops.h"
#include "engine/tst/terror.h"

namespace {

// Runs the column and domain checks on small hand-built objects and compares the text they print
// with the exact report expected. The checks print through tst_support.vtest_print, which the
// fixture points at grab for the length of a test; grab appends to g_out, and report() clears that
// string, runs one call and returns what it gathered. Most fault cases build a sound object,
// damage one child and read the report. Lock words are then compared with zero to show that a
// check released its object. The last tests compare return codes and stored children for listings,
// swaps and size limits.
std::string g_out;
// Text longer than TST_LINE is cut in the buffer, while the returned count is the full length that
// vsnprintf worked out.
int grab(const char* fmt, va_list ap) {
  char line[TST_LINE];
  const int n = vsnprintf(line, sizeof line, fmt, ap);
  g_out += line;
  return n;
}

class CheckTest : public SessionColTest {
 protected:
  void SetUp() override {
    SessionColTest::SetUp();
    // The old printer has to be saved before the next line overwrites it, because TearDown has no
    // other way to get it back.
    saved_ = tst_support.vtest_print;
    tst_support.vtest_print = grab;
    g_out.clear();
  }
  void TearDown() override {
    // The hook goes back before the base class tears down, so nothing printed from there on lands
    // in g_out.
    tst_support.vtest_print = saved_;
    SessionColTest::TearDown();
  }
  // What one report printed.
  template <class F>
  static std::string report(F&& f) {
    // g_out is shared by the whole file, so a report() inside another one would wipe what the
    // outer call had gathered.
    g_out.clear();
    f();
    return g_out;
  }
  static std::string col_report(CID c) {
    return report([&] { col_check(c); });
  }
  static std::string dom_report(CID d) {
    return report([&] { dom_check(d); });
  }
  static std::string id(CID c) { return std::to_string(c); }
  int (*saved_)(const char*, va_list) = nullptr;
};

// Tuples 1 and 2 share entity 3, tuple 4 has entity 8 and tuple 9 has entity 5. In tuple order EUV
// is therefore {3, 3, 8, 5}, and ESV in ascending order is {3, 5, 8}. RUV 1 then lists tuples 1
// and 2, RUV 2 lists tuple 9 and RUV 3 lists tuple 4. The RUV numbers and EIDs in the reports
// below follow from these positions.
const std::vector<std::pair<TID, EID>> kTuples = {{1, 3}, {2, 3}, {4, 8}, {9, 5}};

TEST_F(CheckTest, ConsistentColumnsOfEachTypeReportNothingWrong) {
  const CID distinct = build_column(db_, {CT_META, {{1, 3}, {2, 4}}, {5}, 1});
  const CID meta = build_column(db_, {CT_META, kTuples, {5}, 1});
  const CID metaf = build_column(db_, {CT_META_F, kTuples, {5}, 1});
  const CID metag = build_column(db_, {CT_META_G, {{1, 1}, {2, 2}, {3, 1}}, {}, 1});
  const CID metai = build_column(db_, {CT_META_I, kTuples, {}, 1});
  const CID logical = build_logical(db_, {2, 3});
  const CID empty = col_create_i(db_, 1, 17, 1);
  const std::pair<CID, const char*> rows[] = {{distinct, "META"}, {meta, "META"},   {metaf, "META_F"}, {metag, "META_G"},
                                              {metai, "META_I"},  {logical, "LOGICAL"}, {empty, "EMPTY"}};
  for (auto [c, name] : rows) {
    // The whole text is compared, so a single ERROR line between header and closing line fails the
    // row.
    EXPECT_EQ(col_report(c), "REPORT FOR " + std::string(name) + " COLUMN " + id(c) + "\nend COLUMN check\n") << c;
    EXPECT_EQ(col_check2(c), 0) << c;
    EXPECT_EQ(col_lock_word(db_, c), 0u) << c;
  }
}

// Columns broken one invariant at a time, with the report each gives.
TEST_F(CheckTest, BrokenColumnsReportEachFault) {
  // brk damages a freshly built column. errors holds the expected messages in print order, without
  // the "ERROR: " prefix and the line end, which the loop adds.
  struct Row {
    const char* what;
    std::function<void(CID)> brk;
    std::vector<std::string> errors;
  };
  // One damaged child often gives several messages. In "orphan tuple", RSV {1, 2, 9} has lost
  // tuple 4, so tuple 9 moves to position 3 and picks up EUV[3], which is 8; RUV 2 expected 5, and
  // RUV 3 held nothing but tuple 4. In "null entity", tuples 1 and 2 of RUV 1 now give entities 3
  // and 0, hence the extra EIDs. In "overlap", tuple 2 is in both RSV and NSV.
  const Row rows[] = {
      {"overlap", [&](CID c) { set_child_bits(db_, c, CRV_NSV, {2, 5}); }, {"RSV and NSV are not disjoint"}},
      {"ESV longer than RUS", [&](CID c) { set_child_bits(db_, c, CRV_ESV, {3, 5, 8, 20}); },
       {"ESV not consistent with RUS length", "ESV contains unreferenced EIDs"}},
      {"orphan EID", [&](CID c) { set_child_map(db_, c, CRV_EUV, {3, 3, 8, 7}); },
       {"ESV contains unreferenced EIDs", "EUV contains orphan EIDs", "RUV 2 (EID 5) refers to wrong EID 7"}},
      {"null entity", [&](CID c) { set_child_map(db_, c, CRV_EUV, {3, 0, 8, 5}); }, {"EUV has 1 NULLs", "RUV 1 (EID 3) refers to extra EIDs"}},
      {"short EUV", [&](CID c) { set_child_map(db_, c, CRV_EUV, {3, 3, 8}); },
       {"ESV contains unreferenced EIDs", "RSV not consistent with EUV length"}},
      {"tuple in no RUV", [&](CID c) { set_child_bits(db_, c, CRV_RSV, {1, 2, 4, 9, 11}); },
       {"RSV not consistent with EUV length", "RSV contains unreferenced TIDs"}},
      {"orphan tuple", [&](CID c) { set_child_bits(db_, c, CRV_RSV, {1, 2, 9}); },
       {"RSV not consistent with EUV length", "RUS contains orphan TIDs", "RUV 2 (EID 5) refers to wrong EID 8",
        "RUV 3 TIDs are all orphans"}},
  };
  for (const Row& r : rows) {
    // Each row gets its own column, so one row's damage cannot add messages to the next.
    const CID c = build_column(db_, {CT_META, kTuples, {5}, 1});
    r.brk(c);
    std::string want = "REPORT FOR META COLUMN " + id(c) + "\n";
    for (const std::string& e : r.errors) want += "ERROR: " + e + "\n";
    want += "end COLUMN check\n";
    EXPECT_EQ(col_report(c), want) << r.what;
    // The lock must also be gone after a report that found errors.
    EXPECT_EQ(col_lock_word(db_, c), 0u) << r.what;
  }
  // An empty RUV, and a RUV with an orphan among its tuples.
  const CID c = build_column(db_, {CT_META_I, kTuples, {}, 1});
  {
    CSTATS cs{};
    // type2mask is indexed from column type 17, and the mask selects which children are opened
    // into cs. They stay open until col_stats_free.
    col_stats_get(&cs, db_, c, type2mask[CT_META_I - 17]);
    VID r1 = vec_get(cs.RUS, 1);
    // Tuple 30 is not in RSV, so it is an orphan both for RUS as a whole and for RUV 1.
    bit_setclr(r1, 30, 1);
    vec_release(r1);
    VID r3 = vec_get(cs.RUS, 3);
    // Emptying RUV 3 also leaves its tuple in RSV with no list naming it, which gives the
    // unreferenced TIDs message besides the EMPTY one.
    vec_remove(r3, 2);
    vec_release(r3);
    col_stats_free(&cs);
  }
  EXPECT_EQ(col_report(c), "REPORT FOR META_I COLUMN " + id(c) +
                               "\nERROR: RSV contains unreferenced TIDs\nERROR: RUS contains orphan TIDs\n"
                               "ERROR: RUV 1 contains orphan TIDs\nERROR: RUV 3 is EMPTY\nend COLUMN check\n");
  // The other shapes: children of EMPTY and LOGICAL columns.
  const CID e = col_create_i(db_, 1, 17, 1);
  {
    CSTATS cs{};
    // With mask 0 the CRV itself is still open, and it is all this step edits.
    col_stats_get(&cs, db_, e, 0);
    insertelt(cs.CRV, 1, 2);
    col_stats_free(&cs);
  }
  EXPECT_EQ(col_report(e), "REPORT FOR EMPTY COLUMN " + id(e) + "\nERROR: CRV has 2 elts\nend COLUMN check\n");
  const CID l = build_logical(db_, {1});
  {
    CSTATS cs{};
    col_stats_get(&cs, db_, l, 0);
    VID rsv = vec_get(cs.CRV, 1);
    // The old contents go first, then a map is created in the same place, so RSV is of the wrong
    // vector type and the report prints that type as 5.
    vec_remove(rsv, 2);
    map_create(rsv, 2, 1);
    vec_release(rsv);
    col_stats_free(&cs);
  }
  EXPECT_EQ(col_report(l), "REPORT FOR LOGICAL COLUMN " + id(l) + "\nERROR: RSV is VTYPE 5\nend COLUMN check\n");
}

TEST_F(CheckTest, CommonStartRefusals) {
  const CID dom = col_create_i(db_, 2, 169, 1);
  const CID col = build_logical(db_, {1});
  const CID bad = col_create_i(db_, 1, 17, 1);
  col_set_flagbit(db_, bad, 0x10);  // no column carries it
  // The word is read back rather than written out here, so the expected line holds whatever the
  // flag produced, printed in hex as the check prints it.
  const uint64_t badword = col_get_attrval(db_, bad);
  char badline[100];
  snprintf(badline, sizeof badline, "ERROR: CID %lu has invalid attrval %lx\n", static_cast<unsigned long>(bad),
           static_cast<unsigned long>(badword));
  EXPECT_EQ(col_report(0), "ERROR: <col> is zero\n");
  EXPECT_EQ(col_report(5000), "ERROR: <col> GT max CID\n");
  EXPECT_EQ(col_report(bad), badline);
  // Each check names the kind it met: col_check refuses a domain and dom_check refuses a column.
  EXPECT_EQ(col_report(dom), "ERROR: CID " + id(dom) + " is a DOMAIN\n");
  EXPECT_EQ(dom_report(col), "ERROR: CID " + id(col) + " is a COLUMN\n");
  EXPECT_EQ(dom_report(0), "ERROR: <dom> is zero\n");
  EXPECT_EQ(report([&] { EXPECT_EQ(dom_c0_check(5000), 1); }), "ERROR: <dom> GT max CID\n");
  // Removal comes after the lines that need the column alive. From here its id is in range but
  // names no object, which is a different refusal from an id above the maximum.
  ASSERT_EQ(col_remove_i(db_, col, 0), 0);
  EXPECT_EQ(col_report(col), "ERROR: <col> is not valid\n");
  EXPECT_EQ(dom_report(col), "ERROR: <dom> is not valid\n");
  for (CID c : {dom, bad}) EXPECT_EQ(col_lock_word(db_, c), 0u) << c;
  // A new thread has no session. It is joined at once, so g_out is never written by two threads
  // together.
  std::thread([&] {
    EXPECT_EQ(report([&] { col_check(dom); }), "ERROR: USER NOT ATTACHED\n");
    EXPECT_EQ(report([&] { EXPECT_EQ(col_check2(dom), 1); }),
              "ERROR: USER NOT ATTACHED\nERROR REPORT ABOVE FOR COLUMN " + id(dom) + "\n");
  }).join();
  // col_check2 passes on the refusal text, adds its own line with the CID and returns 1.
  EXPECT_EQ(report([&] { EXPECT_EQ(col_check2(0), 1); }), "ERROR: <col> is zero\nERROR REPORT ABOVE FOR COLUMN 0\n");
}

TEST_F(CheckTest, AssertionFormEndsTheProcessAtAFault) {
  const CID c = build_column(db_, {CT_META, kTuples, {5}, 1});
  // Tuple 2 is already in RSV, so putting it in NSV breaks the rule that the two share no tuple.
  set_child_bits(db_, c, CRV_NSV, {2});
  EXPECT_FATAL(col_check2(c), "RSV and NSV are not disjoint");
  const CID w = build_column(db_, {CT_META, kTuples, {5}, 1});
  // The last entity changes from 5 to 8, so nothing refers to entry 5 of ESV any more.
  set_child_map(db_, w, CRV_EUV, {3, 3, 8, 8});
  EXPECT_FATAL(col_check2(w), "FATAL ERROR: ESV contains unreferenced EIDs");
  // Two tuple lists exchanged: the lists name the wrong entities.
  const CID r = build_column(db_, {CT_META, kTuples, {5}, 1});
  {
    CSTATS cs{};
    col_stats_get(&cs, db_, r, type2mask[CT_META - 17]);
    // RUV 2 gets tuple 4 in place of 9, and RUV 3 gets 9 in place of 4. Each tuple is still in
    // exactly one list and the lengths still agree, so the fault shows only when a list's entity
    // is compared with EUV: tuple 4 has entity 8, while RUV 2 stands for 5.
    VID r2 = vec_get(cs.RUS, 2), r3 = vec_get(cs.RUS, 3);
    const BITS four = 4, nine = 9;
    vec_remove(r2, 2);
    cast_int2bit(r2, &four, 1, 0);
    vec_remove(r3, 2);
    cast_int2bit(r3, &nine, 1, 0);
    vec_release(r3);
    vec_release(r2);
    col_stats_free(&cs);
  }
  EXPECT_EQ(col_report(r), "REPORT FOR META COLUMN " + id(r) +
                               "\nERROR: RUV 2 (EID 5) refers to wrong EID 8\n"
                               "ERROR: RUV 3 (EID 8) refers to wrong EID 5\nend COLUMN check\n");
  // The process ends at RUV 2, so RUV 3 is not reached, and this form's message leaves out the
  // EIDs that the report prints.
  EXPECT_FATAL(col_check2(r), "FATAL ERROR: RUV 2 refers to wrong EID\n");
  const CID dom = col_create_i(db_, 2, 163, 1);
  EXPECT_FATAL(col_check2(dom), "CID " + id(dom) + " is a DOMAIN");
}

TEST_F(CheckTest, DomainReports) {
  const CID q = build_domain(db_, {163, {4, 9}, {}, 1});
  EXPECT_EQ(dom_report(q), "REPORT FOR QUASI-BINARY DOMAIN " + id(q) + "\nend DOMAIN check\n");
  // Entities 10, 20 and 30 are named "b", "c" and "a". By name order their ranks are 2, 3 and 1,
  // which is EUV; RUS turns that round and gives the entity of each rank, {30, 10, 20}.
  const CID s = build_domain(db_, {169, {10, 20, 30}, {"b", "c", "a"}, 1});
  const std::string head = "REPORT FOR NATIVE DOMAIN " + id(s) + "\n";
  EXPECT_EQ(dom_report(s), head + "end DOMAIN check\n");
  const std::vector<MVAL> euv = child_map(db_, s, CRV_EUV), rus = child_map(db_, s, CRV_RUS);
  // A bad transpose: two entities' ranks exchanged in RUS only.
  std::vector<MVAL> swapped = rus;
  std::swap(swapped[0], swapped[1]);
  set_child_map(db_, s, CRV_RUS, swapped);
  std::string want = head;
  // A transpose is right when RUS at the rank of entity k leads back to that entity, here k * 10.
  // With RUS {10, 30, 20}, entity 10 has rank 2 and finds 30, entity 20 has rank 3 and finds 20,
  // and entity 30 has rank 1 and finds 10, so two lines are expected.
  for (size_t k = 1; k <= 3; k++) {
    const MVAL l = euv[k - 1];
    if (swapped[l - 1] != k * 10)
      want += "ERROR: bad transpose: ndx: " + std::to_string(k) + " EID: " + std::to_string(k * 10) + " LID: " +
              std::to_string(l) + "\n";
  }
  EXPECT_EQ(dom_report(s), want + "end DOMAIN check\n");
  // The same domain is damaged again below, so RUS must first be whole.
  set_child_map(db_, s, CRV_RUS, rus);
  // A gap in the ranks and a repeated one.
  ASSERT_EQ(euv, (std::vector<MVAL>{2, 3, 1}));
  ASSERT_EQ(rus, (std::vector<MVAL>{30, 10, 20}));
  // Rank 3 appears twice and rank 2 is missing. Entity 20 still leads back to itself through rank
  // 3, so only positions 1 and 3 give a bad transpose.
  set_child_map(db_, s, CRV_EUV, {1, 3, 3});
  EXPECT_EQ(dom_report(s), head +
                               "ERROR: EUV[3] (LID 3) isa duplicate\nERROR: LIDs are not dense\n"
                               "ERROR: bad transpose: ndx: 1 EID: 10 LID: 1\n"
                               "ERROR: bad transpose: ndx: 3 EID: 30 LID: 3\nend DOMAIN check\n");
  // A null rank and entity, an unnamed and an orphan entity.
  set_child_map(db_, s, CRV_EUV, {2, 0, 1});
  // Entity 20 is in RSV but no longer in RUS, so it is unreferenced; entity 40 is in RUS but not
  // in RSV, so it is an orphan. Entities 10 and 30 still lead back to themselves.
  set_child_map(db_, s, CRV_RUS, {30, 10, 0, 40});
  EXPECT_EQ(dom_report(s), head +
                               "ERROR: EUV[2] is NULL\nERROR: RUS[3] is NULL\n"
                               "ERROR: RSV contains unreferenced EIDs\nERROR: RUS contains these orphan EIDs\n"
                               "ERROR: bad transpose: ndx: 2 EID: 20 LID: 0\nend DOMAIN check\n");
  const CID e = build_domain(db_, {176, {}, {}, 1});
  // A domain with no names at all is reported as an error, not as an empty but sound domain.
  EXPECT_EQ(dom_report(e), "REPORT FOR UTF-8 COLLATE DOMAIN " + id(e) + "\nERROR: no LIDs\nend DOMAIN check\n");
  EXPECT_EQ(col_lock_word(db_, s), 0u);
}

TEST_F(CheckTest, TrieAndValueStoreChecks) {
  const CID s = build_domain(db_, {171, {}, {"x", "y"}, 1});
  // The trie check's own report.
  const std::string trie = report([&] { EXPECT_EQ(dom_c0_check(s), 0); });
  // rfind with position 0 tests for a prefix. The text between the header and the totals is not
  // compared.
  EXPECT_EQ(trie.rfind("REPORT FOR VALUE-SET ", 0), 0u) << trie;
  EXPECT_NE(trie.find("\nLIDs: 2  levels: 2\nend VALUE-SET check\n"), std::string::npos) << trie;
  const CID nd = build_domain(db_, {169 + 0x40, {}, {}, 1});
  EXPECT_EQ(report([&] { EXPECT_EQ(dom_c0_check(nd), 1); }), "ERROR: <dom> is NOINDEX\n");
  const CID q = build_domain(db_, {164, {1}, {}, 1});
  EXPECT_EQ(report([&] { EXPECT_EQ(dom_c0_check(q), 1); }), "ERROR: CID " + id(q) + " is QUASI-BINARY DOMAIN\n");
  const CID c = build_logical(db_, {1});
  EXPECT_EQ(report([&] { EXPECT_EQ(dom_c0_check(c), 1); }), "ERROR: CID " + id(c) + " is a COLUMN\n");
  // An encrypted store: refused without the session's key, checked with it.
  const CID k = build_domain(db_, {169, {}, {}, 1});
  {
    CSTATS cs{};
    col_stats_get(&cs, db_, k, 0x20);
    // The store is encrypted while its child is open, and the flag that marks the domain is set
    // only after it is closed again.
    str_encrypt(cs.VSV);
    col_stats_free(&cs);
  }
  col_set_flagbit(db_, k, 0x08);
  EXPECT_EQ(report([&] { EXPECT_EQ(dom_c0_check(k), 1); }), "ERROR: <dom> key not set\n");
  CPU_ENV* env = env_of(db_);
  const uint8_t key[32] = {1, 2, 3};
  // The session learns the key in two places: COL_KDOMVEC marks the domain, and COL_KVALVEC holds
  // the address of the key buffer as an integer.
  bit_setclr(env->COL_KDOMVEC, k, 1);
  map_put(env->COL_KVALVEC, 1, reinterpret_cast<uint64_t>(col_keybuf_put(env, key)));
  EXPECT_EQ(report([&] { EXPECT_EQ(dom_c0_check(k), 0); }).find("ERROR"), std::string::npos);
  for (CID x : {s, nd, q, c, k}) EXPECT_EQ(col_lock_word(db_, x), 0u) << x;

  EXPECT_EQ(report([&] { dom_nondx_check(nd); }),
            "REPORT FOR NONDX VALUE-STORE " + id(nd) + "\nBIDs: 0\nend NONDX VALUE-STORE check\n");
  EXPECT_EQ(report([&] { dom_nondx_check(s); }), "ERROR: <dom> is INDEX'd\n");
  EXPECT_EQ(report([&] { dom_nondx_check(0); }), "ERROR: <dom> is zero\n");
  const CID nq = build_domain(db_, {163, {1}, {}, 1});
  // With the flag set, the refusal rests on the quasi-binary type and not on the domain being
  // indexed.
  col_set_flagbit(db_, nq, 0x10);
  EXPECT_EQ(report([&] { dom_nondx_check(nq); }), "ERROR: CID " + id(nq) + " is QUASI-BINARY DOMAIN\n");
  const CID nn = build_domain(db_, {165 + 0x40, {}, {}, 1});
  EXPECT_EQ(report([&] { dom_nondx_check(nn); }), "ERROR: CID " + id(nn) + " not STRING DOMAIN\n");
  for (CID x : {nd, nq, nn}) EXPECT_EQ(col_lock_word(db_, x), 0u) << x;
  // A store with values, then an offset map one element longer whose last
  // offset lies past the longest value.
  const CID nv = build_domain(db_, {172 + 0x40, {}, {"abc", "de"}, 1});
  const std::string head = "REPORT FOR NONDX VALUE-STORE " + id(nv) + "\n";
  EXPECT_EQ(report([&] { dom_nondx_check(nv); }), head + "BIDs: 2\nend NONDX VALUE-STORE check\n");
  {
    CSTATS cs{};
    col_stats_get(&cs, db_, nv, 0x20);
    VID lov = vec_get(cs.VSV, 3);
    // Putting element 3 into a map of two makes it longer than the string data: BIDs becomes 3
    // while the other side of the mismatch stays at 2.
    map_put(lov, 3, 2000000);
    vec_release(lov);
    col_stats_free(&cs);
  }
  EXPECT_EQ(report([&] { dom_nondx_check(nv); }), head +
                                                     "BIDs: 3\nERROR: LOV/SDV mismatch: 3/2\n"
                                                     "ERROR: VALUE 3 offset 2000000 GT MAX_LEN\n"
                                                     "end NONDX VALUE-STORE check\n");
  EXPECT_EQ(col_lock_word(db_, nv), 0u);
}

TEST_F(CheckTest, CountsAndListings) {
  // The test counts objects exactly, so it relies on a session that starts with none.
  EXPECT_EQ(col_obj_cnt(), 0);
  const CID a = build_logical(db_, {1}), b = col_create_i(db_, 2, 163, 1), sel = col_create_i(db_, 1, 17, 3);
  const CID gone = col_create_i(db_, 1, 17, 1);
  // The removed column must not be counted, which leaves a, b and sel.
  ASSERT_EQ(col_remove_i(db_, gone, 0), 0);
  EXPECT_EQ(col_obj_cnt(), 3);
  EXPECT_EQ(col_objlist(sel), 0);
  // The listing is written into its own destination, so sel is in the list, and so is the domain
  // b. The EMPTY column of type 17 has become one of type 18.
  EXPECT_EQ(child_bits(db_, sel, CRV_RSV), (std::vector<BITS>{a, b, sel}));
  EXPECT_EQ(attr_ctype(col_get_attrval(db_, sel)), 18u);
  EXPECT_EQ(col_objlist(b), COL_SRCNOTCOL);
  EXPECT_EQ(col_objlist(0), COL_IDZERO);
  std::thread([] {
    EXPECT_EQ(col_obj_cnt(), COL_NOSESSION);
    EXPECT_EQ(col_objlist(1), COL_NOSESSION);
  }).join();
}

TEST_F(CheckTest, SwapsExchangeWholeObjects) {
  const CID base = build_column(db_, {CT_META, {{1, 1}}, {}, 1});
  const CID d = build_column(db_, {CT_META, {{2, 2}}, {}, 1});
  // The base link and flag 0x01 together make d a delta of base, which is what the refusals below
  // depend on.
  col_set_basecol(db_, d, base);
  col_set_flagbit(db_, d, 0x01);
  const CID x = build_logical(db_, {7, 8}, 2);
  // An object with deltas is refused on either side of the exchange.
  EXPECT_EQ(col_swapcols(db_, base, x), COL_HASDELTAS);
  EXPECT_EQ(col_swapcols(db_, x, base), COL_HASDELTAS);
  const uint64_t wd = col_get_attrval(db_, d), wx = col_get_attrval(db_, x);
  ASSERT_EQ(col_swapcols(db_, d, x), 0);
  EXPECT_EQ(col_get_attrval(db_, d), wx);
  EXPECT_EQ(col_get_attrval(db_, x), wd);
  EXPECT_EQ(child_bits(db_, d, CRV_RSV), (std::vector<BITS>{7, 8}));
  EXPECT_EQ(child_bits(db_, x, CRV_RSV), (std::vector<BITS>{2}));
  // The base link travels with the contents, so x is now the delta, and a search from base finds x
  // instead of d.
  EXPECT_EQ(col_get_basecol(db_, x), base);
  VID list = vec_gettemp(db_);
  EXPECT_EQ(col_delta_cnt(db_, list, base), 1u);
  EXPECT_EQ(bit_index2(list, 1), x);
  // The temporary list is emptied before it is handed back.
  vec_remove(list, 1);
  vec_freetemp(list);
  for (CID c : {d, x}) EXPECT_EQ(col_lock_word(db_, c), 0u);

  // col_swap: an object moves to a new id and leaves an EMPTY column.
  const uint64_t fresh = col_swap(d, 0);
  // A second argument of 0 asks for a new id, which is the return value. Exchanging with an id the
  // caller names returns 0 instead.
  ASSERT_GT(fresh, x);
  ASSERT_NE(fresh, (uint64_t{1} << 63) - 1);
  EXPECT_EQ(col_get_attrval(db_, fresh), wx);
  EXPECT_EQ(child_bits(db_, fresh, CRV_RSV), (std::vector<BITS>{7, 8}));
  // The word of an EMPTY column carries type 17, which is 0x11.
  EXPECT_EQ(col_get_attrval(db_, d), 0x110101u);
  EXPECT_EQ(col_check2(d), 0);
  EXPECT_EQ(col_swap(d, fresh), 0u);
  EXPECT_EQ(child_bits(db_, d, CRV_RSV), (std::vector<BITS>{7, 8}));
  // A free id above the highest becomes a usable EMPTY column at once.
  const CID free_id = cdata.col_maxcid + 5;
  EXPECT_EQ(col_swap(free_id, 0), 0u);
  EXPECT_EQ(cdata.col_maxcid.load(), free_id);
  EXPECT_EQ(col_valid_obj(db_, free_id), 0x110101);
  EXPECT_EQ(col_create_i(db_, 1, 17, 1) == free_id, false);  // no longer free
  ITERCTX c{};
  // A scan over the new column starts and finds nothing, which shows that its children exist as
  // well as its word.
  EXPECT_EQ(col_scan_init(free_id, &c), 0u);
  EXPECT_EQ(col_scan_fini(&c), 0);
  // The result is unsigned, so failure is a large value, 2^63 - 1, and not a negative code.
  const uint64_t kFail = (uint64_t{1} << 63) - 1;
  EXPECT_EQ(col_swap(c_length(env_of(db_)->COL_ROOTVEC) + 1, 0), kFail);  // outside the object vector
  EXPECT_EQ(col_swap(0, 0), kFail);
  EXPECT_EQ(col_swap(uint64_t{1} << 63, 0), kFail);
  // base still has a delta, now x, so it is refused as in the col_swapcols calls above.
  EXPECT_EQ(col_swap(base, x), kFail);  // -407
  std::thread([&] { EXPECT_EQ(col_swap(d, 0), kFail); }).join();
}

TEST_F(CheckTest, Limits) {
  EXPECT_EQ(col_alloc_max(), 1048545u);
  EXPECT_EQ(col_MAX_FLEN(), 1048571u);
  const CID m = build_column(db_, {CT_META, {{1, 1}}, {}, 1});
  CSTATS cs{};
  col_stats_get(&cs, db_, m, 0x08);
  // This is 2^17 - 1. With flag 0x02 set the same call gives 8191, which is 2^13 - 1.
  EXPECT_EQ(col_rus_segsize(cs.RUS), 131071u);
  col_stats_free(&cs);
  col_set_flagbit(db_, m, 0x02);  // refers to a value-coded domain: small segments
  // The children were closed before the flag changed and are opened again here, so the segment
  // size is asked of a new RUS handle.
  col_stats_get(&cs, db_, m, 0x08);
  EXPECT_EQ(col_rus_segsize(cs.RUS), 8191u);
  col_stats_free(&cs);
}

}  // namespace
