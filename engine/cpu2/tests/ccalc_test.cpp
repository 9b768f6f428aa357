// The calculation calls col_expr, col_aggr and col_olap: their type tables,
// the refusals in check order (nothing changed, no lock left, not
// counted), the EMPTY rule, the lock sets at the work step, statistics,
// trace lines, the pending kernels' status passing through, and the result
// assembly from kernel output.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/cpu2/cbasic.h"
#include "engine/cpu2/ccalc.h"
#include "engine/cpu2/tests/cpu_fixture.h"
#include "engine/cpu2/tests/cpu_objects.h"

namespace {

// ---- The type tables ----

TEST(CalcTables, DomainTypeRows) {
  // By type 161..176: mask bit, refusal, result class, value kind, bias, date-time flag.
  const struct {
    // The mask values skip 4. That bit belongs to no type: in the operand masks it admits a column
    // given without a domain, which EveryRowBlockTakesItsMasks checks.
    uint32_t type, mask;
    int err;
    uint32_t equiv, kind;
    uint64_t bias;
    uint32_t dtv;
  } rows[] = {{161, 1, -427, 0, 0, 99, 0},   {162, 2, -427, 0, 0, 99, 0},   {163, 8, -428, 1, 0, 1, 0},
              {164, 16, -429, 1, 1, 1ull << 31, 0}, {165, 32, -430, 1, 2, 99, 0}, {166, 64, -431, 2, 2, 99, 1},
              {167, 128, -432, 3, 2, 99, 1}, {168, 256, -433, 4, 2, 99, 1}};
  for (const auto& r : rows) {
    const uint32_t i = r.type - 161;
    EXPECT_EQ(dom_type2mask[i], r.mask) << r.type;
    EXPECT_EQ(dom_vtype_errs[i], r.err) << r.type;
    EXPECT_EQ(dom_equiv[i], r.equiv) << r.type;
    EXPECT_EQ(dom_class[i], r.kind) << r.type;
    EXPECT_EQ(dom_bias[i], r.bias) << r.type;
    EXPECT_EQ(dtv_op[i], r.dtv) << r.type;
  }
  // The types from 169 up share one row: a single mask bit, 512, one result class and one value
  // kind. A mask can thus admit strings only as a whole; where two strings must have the same
  // type, that takes a separate check.
  for (uint32_t t = 169; t <= 176; t++) {
    const uint32_t i = t - 161;
    EXPECT_EQ(dom_type2mask[i], 512u);
    EXPECT_EQ(dom_vtype_errs[i], -434);
    EXPECT_EQ(dom_equiv[i], 5u);
    EXPECT_EQ(dom_class[i], 3u);
    EXPECT_EQ(dom_bias[i], 99u);
    EXPECT_EQ(dtv_op[i], 0u);
  }
  // This table starts at type 165, not 161, so index 5 is type 170. Types 170 to 174 map to 1 to
  // 5; the others in its range map to 0.
  const uint32_t scol[12] = {0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 0, 0};  // 165..176
  EXPECT_EQ(0, std::memcmp(ccol2scol, scol, sizeof scol));
}

TEST(CalcTables, ExpressionRowBlocks) {
  // Each row holds the mask of the result and of up to three operands, built from the type bits
  // checked above. 60 is 4+8+16+32, a missing domain or one of the number types; 448 is
  // 64+128+256, the date-time types and the interval; 515 is 512+2+1, strings, TEXT and LOB. A 0
  // means the place isn't used.
  const struct {
    uint32_t first, last, d, s1, s2, s3;
  } blocks[] = {{513, 525, 60, 0, 0, 0},     {526, 554, 60, 60, 0, 0},    {555, 563, 60, 448, 0, 0},
                {564, 564, 60, 512, 0, 0},   {565, 565, 60, 515, 0, 0},   {566, 566, 60, 512, 0, 0},
                {567, 567, 512, 512, 0, 0},  {568, 568, 60, 512, 0, 0},   {569, 569, 192, 512, 0, 0},
                {570, 570, 256, 512, 0, 0},  {571, 571, 512, 60, 0, 0},   {572, 572, 512, 192, 0, 0},
                {573, 573, 512, 256, 0, 0},  {574, 574, 256, 60, 0, 0},   {575, 575, 60, 256, 0, 0},
                {576, 577, 512, 512, 0, 0},  {578, 579, 508, 508, 508, 0}, {580, 580, 316, 316, 316, 0},
                {581, 581, 316, 316, 60, 0}, {582, 592, 60, 60, 60, 0},   {593, 593, 60, 512, 512, 0},
                {594, 597, 512, 512, 512, 0}, {598, 598, 515, 515, 60, 0}, {599, 599, 515, 515, 60, 60},
                {600, 600, 515, 515, 515, 515}, {601, 601, 32, 2, 512, 512}};
  // Each block must start right after the one before, and the last must end at 601. A code left
  // out or listed twice in the blocks therefore fails here and can't go untested.
  uint32_t next = 513;
  for (const auto& b : blocks) {
    ASSERT_EQ(b.first, next);
    for (uint32_t op = b.first; op <= b.last; op++) {
      const uint32_t* r = edomtbl[op - 513];
      EXPECT_EQ(r[0], b.d) << op;
      EXPECT_EQ(r[1], b.s1) << op;
      EXPECT_EQ(r[2], b.s2) << op;
      EXPECT_EQ(r[3], b.s3) << op;
      EXPECT_EQ(r[4], 0u) << op;
    }
    next = b.last + 1;
  }
  EXPECT_EQ(next, 602u);
}

TEST(CalcTables, ArithmeticResultClasses) {
  // Exactly the listed pairs are allowed; every other entry is 6.
  const struct {
    // Each entry is the class of the left operand, that of the right one, and the class of the
    // result, using the classes of dom_equiv. For example {2, 2, 4} under subtraction says that
    // DATETIME minus DATETIME gives an INTERVAL.
    const uint32_t (*tbl)[6];
    std::vector<std::array<uint32_t, 3>> pairs;
  } ops[] = {
      {add_check, {{1, 1, 1}, {1, 2, 2}, {1, 3, 3}, {2, 1, 2}, {2, 4, 2}, {3, 1, 3}, {3, 4, 3}, {4, 2, 2}, {4, 3, 3}, {4, 4, 4}}},
      {sub_check, {{1, 1, 1}, {2, 1, 2}, {2, 2, 4}, {2, 4, 2}, {3, 1, 3}, {3, 3, 4}, {3, 4, 3}, {4, 4, 4}}},
      {mul_check, {{1, 1, 1}, {1, 4, 4}, {4, 1, 4}}},
      {div_check, {{1, 1, 1}, {4, 1, 4}}},
  };
  for (const auto& o : ops)
    for (uint32_t a = 0; a < 6; a++)
      for (uint32_t b = 0; b < 6; b++) {
        // 6 stands for a refused pair, and the search below replaces it only for a listed one. All
        // 36 entries of a table are compared, so a pair allowed by mistake fails as surely as a
        // missing one.
        uint32_t want = 6;
        for (const auto& p : o.pairs)
          if (p[0] == a && p[1] == b) want = p[2];
        EXPECT_EQ(o.tbl[a][b], want) << a << " " << b;
      }
}

TEST(CalcTables, AggregateAndOlapRows) {
  using Row = std::array<uint32_t, 8>;
  // Column 1 is 0 for codes that take no source, such as 769 and 1031. Column 4 is the mask of the
  // result domain: the 32 of 1026 and 1029 admits NUMSTR only, not even a missing domain, while
  // 1020 admits everything except LOB and TEXT.
  const struct {
    uint32_t first, last;
    Row row;
  } aggr[] = {{769, 769, {2, 0, 2, 2, 60, 0, 0, 0}},
              {770, 772, {2, 2, 1, 2, 60, 0, 0, 0}},
              {773, 776, {2, 2, 1, 1, 1020, 1, 1020, 1}},
              {777, 780, {2, 2, 1, 1, 316, 1, 316, 1}},
              {781, 792, {2, 2, 1, 1, 60, 1, 60, 0}}},
    olap[] = {{1025, 1025, {2, 0, 2, 1, 60, 0, 0, 0}},      {1026, 1026, {2, 0, 2, 2, 32, 0, 0, 0}},
              {1027, 1028, {2, 0, 2, 1, 60, 0, 0, 0}},      {1029, 1029, {2, 0, 2, 2, 32, 0, 0, 0}},
              {1030, 1030, {2, 0, 2, 1, 60, 0, 0, 0}},      {1031, 1031, {2, 0, 2, 2, 60, 0, 0, 0}},
              {1032, 1032, {2, 2, 2, 2, 60, 0, 0, 0}},      {1033, 1034, {2, 2, 2, 1, 1020, 1, 1020, 1}},
              {1035, 1038, {2, 2, 2, 1, 316, 1, 316, 1}},   {1039, 1040, {2, 2, 2, 1, 1020, 1, 1020, 1}}};
  for (const auto& b : aggr)
    for (uint32_t op = b.first; op <= b.last; op++)
      for (int c = 0; c < 8; c++) EXPECT_EQ(aggrtbl[op - 769][c], b.row[c]) << op << " col " << c;
  for (const auto& b : olap)
    for (uint32_t op = b.first; op <= b.last; op++)
      for (int c = 0; c < 8; c++) EXPECT_EQ(olaptbl[op - 1025][c], b.row[c]) << op << " col " << c;
}

// ---- The calls ----

std::vector<std::string> g_steps;
// One entry per run of the hook, holding the lock words of g_watch in its order. A test compares
// whole vectors, so the order in which it fills g_watch is the order of its expected values.
std::vector<std::vector<uint32_t>> g_words;
std::vector<CID> g_watch;
// Runs inside the call at its work step, when the locks are held. Reading the words after the call
// would show only zeros, which is what no_locks checks.
void record_step(const char* call) {
  g_steps.push_back(call);
  std::vector<uint32_t> w;
  for (CID id : g_watch) w.push_back(col_lock_word(0, id));
  g_words.push_back(w);
}

// The fixture builds one object of each kind that the checks tell apart, so a refusal case can
// name it directly. The case tables rely on these shapes: the plain columns hold tuples 1 and 2
// with entities 1 and 2, and the special domains differ from a usable one by a single flag bit.
class CalcTest : public OpColTest {
 protected:
  void SetUp() override {
    OpColTest::SetUp();
    // dom is indexed by the type number itself, so its entries below 161 stay 0. The loop makes a
    // domain without values for each type, and the types whose values are read get a filled one
    // below.
    for (uint32_t t = 163; t <= 176; t++) dom[t] = col_create_i(db_, OBJ_DOMAIN, t, 1);
    dom[161] = word_domain(DT_LOB);
    dom[162] = word_domain(DT_TEXT);
    // The domains the aggregation frame reads before its pending kernels.
    dom[164] = build_domain(db_, DomainData{164, {1, 2}, {}, 1});
    dom[165] = build_domain(db_, DomainData{165, {1, 2}, {decimal_of("1"), decimal_of("2")}, 1});
    dom[169] = build_domain(db_, DomainData{169, {1, 2}, {"a", "b"}, 1});
    // A second domain of a type that already has one. Some rules compare types and others compare
    // domain ids, and a pair with equal types but different ids is needed to reach each of them
    // alone.
    dom2 = col_create_i(db_, OBJ_DOMAIN, 169, 1);
    dtz2 = col_create_i(db_, OBJ_DOMAIN, 166, 1);
    noindex = col_create_i(db_, OBJ_DOMAIN, 165, 1);
    // The flag bits decide the refusals: 0x10 gives COL_DICTNOINDEX, 0x08 gives COL_NOKEY and 0x04
    // gives COL_SRCLOADFORM. All three domains are NUMSTR, a type the number codes accept, so
    // nothing but the flag can refuse them.
    col_set_flagbit(db_, noindex, 0x10);
    crypt = col_create_i(db_, OBJ_DOMAIN, 165, 1);
    col_set_flagbit(db_, crypt, 0x08);
    loadform = col_create_i(db_, OBJ_DOMAIN, 165, 1);
    col_set_flagbit(db_, loadform, 0x04);
    a = column();
    b = column();
    c = column();
    empty = col_create_i(db_, OBJ_COLUMN, CT_EMPTY, 1);
    lg = build_logical(db_, {1, 2});
    emptysel = col_create_i(db_, OBJ_COLUMN, CT_EMPTY, 1);
    grp = build_column(db_, ColumnData{CT_META_G, {{1, 1}, {2, 1}}, {}, 1});
    inv = build_column(db_, ColumnData{CT_META_I, {{1, 1}, {2, 2}}, {}, 1});
    fun = build_column(db_, ColumnData{CT_META_F, {{1, 4}, {2, 5}}, {}, 1});
    dst = column();
    base = column();
    delta = column();
    // A delta is made by hand in two steps, the link to its base and the flag bit 0x01.
    col_set_basecol(db_, delta, base);
    col_set_flagbit(db_, delta, 0x01);
    ebase = column();
    // This delta has no tuples of its own, but its base has two. It must be treated as a column
    // with tuples, unlike the plain EMPTY column above, which makes a call's result EMPTY.
    edelta = col_create_i(db_, OBJ_COLUMN, CT_EMPTY, 1);
    col_set_basecol(db_, edelta, ebase);
    col_set_flagbit(db_, edelta, 0x01);
    // The hook's records live at file scope and outlast a test, so they are cleared for each one.
    // Otherwise the counts of recorded steps would include those of an earlier test.
    g_steps.clear();
    g_words.clear();
    g_watch.clear();
  }
  void TearDown() override {
    col_set_work_hook(nullptr);
    OpColTest::TearDown();
  }
  // A LOB or TEXT domain's store is not built: the checks read only the
  // attribute word.
  CID word_domain(uint32_t type) {
    // The object is created as a string domain and then only its type is overwritten.
    const CID id = col_create_i(db_, OBJ_DOMAIN, 169, 1);
    col_set_ctype(db_, id, type);
    return id;
  }
  CID column() { return build_column(db_, ColumnData{CT_META, {{1, 1}, {2, 2}}, {}, 1}); }
  uint32_t type_of(CID id) { return attr_ctype(col_get_attrval(db_, id)); }
  const CPU_STATS& stats() { return env_of(static_cast<int>(db_))->stats; }
  // No object of the test holds a lock.
  void no_locks() {
    // Walks each id up to the current highest, so objects created by a call are covered too, not
    // only those of the fixture. The assertion ends only this helper at the first held lock; the
    // calling test goes on.
    for (CID id = 1; id <= cdata.col_maxcid.load(); id++) ASSERT_EQ(col_lock_word(db_, id), 0u) << id;
  }

  CID dom[177] = {};
  CID dom2 = 0, dtz2 = 0, noindex = 0, crypt = 0, loadform = 0;
  CID a = 0, b = 0, c = 0, empty = 0, lg = 0, emptysel = 0, grp = 0, inv = 0, fun = 0, dst = 0, base = 0, delta = 0, ebase = 0, edelta = 0;
};

// The second field has two meanings. With a column it is the id of the operand's domain, 0 for
// none; in a literal, where the column is 0, it is the type number.
CEXV colv(CID col, CID d) { return CEXV{col, d, VAL{0, nullptr}}; }
const uint8_t kText[] = "12";
uint8_t g_table[256];
// Length and bytes can be set apart from each other, which lets the refusal cases make a literal
// without bytes or one that is too long. The default text "12" is two bytes and reads as a number
// or as a string.
CEXV lit(uint32_t type, uint64_t len = 2, const uint8_t* p = kText) { return CEXV{0, type, VAL{len, p}}; }
// The arguments are reordered: a case names its operands first and leaves out the parameters,
// while CEX stores the parameters first. The default 273 is a range code the calls accept; 276 is
// refused in the cases below.
CEX cex(CEXV s1 = {}, CEXV s2 = {}, CEXV s3 = {}, uint32_t p1 = 0, uint32_t p2 = 0, uint32_t p3 = 273) {
  return CEX{p1, p2, p3, s1, s2, s3};
}

TEST_F(CalcTest, EveryRowBlockTakesItsMasks) {
  // For each code and each place of its row: a literal operand of every
  // type, and a result domain of every type, accepted exactly when the mask
  // has the type's bit, else refused with the type's status (LOB and TEXT
  // domains with -427 either way where the mask lacks them).
  for (uint32_t op = 513; op <= 601; op++) {
    const uint32_t* row = edomtbl[op - 513];
    for (uint32_t t = 161; t <= 176; t++) {
      const bool in = (row[0] & dom_type2mask[t - 161]) != 0;
      // On success calc_dom_type returns the type itself, on refusal a negative status, so a
      // single comparison covers both outcomes.
      const int want = in ? static_cast<int>(t) : dom_vtype_errs[t - 161];
      ASSERT_EQ(calc_dom_type(db_, dom[t], row[0]), want) << op << " result " << t;
      for (uint32_t ndx = 1; ndx <= 3; ndx++) {
        if (row[ndx] == 0) continue;
        const VAL v{2, kText};
        SRCINFO si{0, t, 0, t, 0, 0, &v};
        const bool ok = (row[ndx] & dom_type2mask[t - 161]) != 0;
        ASSERT_EQ(col_expr_validarg(db_, &si, op, ndx), ok ? 0 : dom_vtype_errs[t - 161]) << op << " " << ndx;
        if (ok) {
          EXPECT_EQ(si.dtyp, t);
        }
      }
    }
    // Without a domain: a column operand needs the bit of value 4.
    for (uint32_t ndx = 1; ndx <= 3; ndx++) {
      if (row[ndx] == 0) continue;
      // The operand is a column with its domain field at 0. Only bit 4 of the row's mask decides:
      // 526 has it in 60 and accepts, 567 has 512 and answers COL_DOMREQUIRED.
      SRCINFO si{1, 0, a, 0, 0, 0, nullptr};
      ASSERT_EQ(col_expr_validarg(db_, &si, op, ndx), (row[ndx] & 4) ? 0 : COL_DOMREQUIRED) << op << " " << ndx;
    }
  }
  no_locks();
}

TEST_F(CalcTest, ExprRefusalsInCheckOrder) {
  uint8_t buf[16];
  // The last argument is used in two ways. In column mode the first field is the id of the
  // selection, 0 for all tuples, and the pointer must be null. In value mode it is the size of a
  // result buffer and its address.
  const VAL colsel{0, nullptr}, valsel{sizeof buf, buf};
  const CID N = dom[165], I = dom[164], DT = dom[166], IV = dom[168], S = dom[169], U = dom[175], T = dom[162];
  // The TEXT domain's dictionary and the domains 601 reads.
  const CID text = word_domain(DT_TEXT), dict = col_create_i(db_, OBJ_DOMAIN, 169, 1);
  col_set_basecol(db_, text, dict);
  col_set_flagbit(db_, text, 0x01);
  const CID keyed = word_domain(DT_TEXT), kdict = col_create_i(db_, OBJ_DOMAIN, 169, 1);
  col_set_basecol(db_, keyed, kdict);
  col_set_flagbit(db_, keyed, 0x01);
  col_set_flagbit(db_, kdict, 0x08);
  const CID ndict = word_domain(DT_TEXT), nxdict = col_create_i(db_, OBJ_DOMAIN, 169, 1);
  col_set_basecol(db_, ndict, nxdict);
  col_set_flagbit(db_, ndict, 0x01);
  col_set_flagbit(db_, nxdict, 0x10);
  const CID numdict = word_domain(DT_TEXT);
  col_set_basecol(db_, numdict, N);
  col_set_flagbit(db_, numdict, 0x01);
  const CID textnx = word_domain(DT_TEXT);
  col_set_flagbit(db_, textnx, 0x10);
  // This is one past the highest id, so it must be taken after the last object is made. A column
  // or domain created after this line could get the id and turn the "too big" cases into something
  // else.
  const CID big = cdata.col_maxcid.load() + 1;
  const std::string longtext(COL_MAX_FLEN + 1, 'x');
  const uint8_t* lp = reinterpret_cast<const uint8_t*>(longtext.data());
  const VAL nobuf{8, nullptr}, zerobuf{0, buf}, hugebuf{COL_MAX_FLEN + 1, buf};
  const VAL withbuf{sizeof buf, buf};
  const VAL selsel{lg, nullptr}, seldst{dst, nullptr}, selsrc{a, nullptr}, selmeta{b, nullptr};
  // Some rows break more than one rule and so pin the order. "selection dst" also uses its
  // operand's domain for the result, yet answers COL_SELISARG: the selection is checked before the
  // domains. The later rows put the result into I, because with N they would stop at COL_SAMEOBJ.
  const struct {
    const char* what;
    uint32_t op;
    CID dst, ddom;
    CEX x;
    VAL sel;
    int rc;
  } cases[] = {
      {"code below", 512, dst, N, cex(), colsel, COL_EXPRCODE},
      {"code above", 602, dst, N, cex(), colsel, COL_EXPRCODE},
      {"column mode with a buffer", 526, dst, N, cex(colv(a, N)), withbuf, COL_SELBUF},
      {"value mode without a buffer", 526, 0, 0, cex(lit(165)), nobuf, COL_NULLARG},
      {"value mode, size 0", 526, 0, 0, cex(lit(165)), zerobuf, COL_ZEROBUF},
      {"value mode, buffer too long", 526, 0, 0, cex(lit(165)), hugebuf, COL_VALTOOLONG},
      {"601 without a column", 601, 0, 0, cex(lit(162), lit(169), lit(169)), valsel, COL_UNSUPPORTED},
      {"601 with a column src3", 601, dst, dom[165], cex(colv(a, text), {}, colv(b, S)), colsel, COL_UNSUPPORTED},
      {"594 with a column table", 594, dst, S, cex(colv(a, S), colv(b, S)), colsel, COL_UNSUPPORTED},
      {"594 table of 255 bytes", 594, dst, S, cex(colv(a, S), lit(169, 255, g_table)), colsel, COL_XLATELEN},
      {"result not a domain", 526, dst, b, cex(colv(a, N)), colsel, COL_NOTDOMAIN},
      {"result id too big", 526, dst, big, cex(colv(a, N)), colsel, COL_IDTOOBIG},
      {"result LOB", 526, dst, dom[161], cex(colv(a, N)), colsel, COL_LOBTEXT},
      {"result in load form", 526, dst, loadform, cex(colv(a, N)), colsel, COL_SRCLOADFORM},
      {"result keyed, no key", 526, dst, crypt, cex(colv(a, N)), colsel, COL_NOKEY},
      {"result NOINDEX", 526, dst, noindex, cex(colv(a, N)), colsel, COL_DICTNOINDEX},
      {"result DATETIME for a number", 526, dst, DT, cex(colv(a, N)), colsel, -431},
      {"result string for a number", 526, dst, S, cex(colv(a, N)), colsel, -434},
      {"no result domain for a string", 567, dst, 0, cex(colv(a, S)), colsel, COL_DOMREQUIRED},
      {"operand without a domain for a string", 567, dst, S, cex(colv(a, 0)), colsel, COL_DOMREQUIRED},
      {"operand NATURAL for a string", 564, dst, N, cex(colv(a, dom[163])), colsel, -428},
      {"operand INTEGER for a string", 564, dst, N, cex(colv(a, I)), colsel, -429},
      {"operand NUMSTR for a string", 564, dst, N, cex(colv(a, N)), colsel, -430},
      {"operand TEXT for a string", 564, dst, N, cex(colv(a, T)), colsel, COL_LOBTEXT},
      {"operand DATETIME+TZ for a number", 526, dst, N, cex(colv(a, dom[167])), colsel, -432},
      {"operand INTERVAL for a number", 526, dst, N, cex(colv(a, IV)), colsel, -433},
      {"operand NOINDEX", 526, dst, N, cex(colv(a, noindex)), colsel, COL_DICTNOINDEX},
      {"operand column a domain", 526, dst, N, cex(colv(S, N)), colsel, COL_SRCNOTCOL},
      {"operand column too big", 526, dst, N, cex(colv(big, N)), colsel, COL_IDTOOBIG},
      {"operand LOGICAL", 526, dst, N, cex(colv(lg, N)), colsel, COL_BADSRCTYPE},
      {"operand META_G", 526, dst, N, cex(colv(grp, N)), colsel, COL_UNSUPPORTED},
      {"operand META_I", 526, dst, N, cex(colv(inv, N)), colsel, COL_UNSUPPORTED},
      {"literal type 160", 582, dst, N, cex(colv(a, N), lit(160)), colsel, COL_LITTYPE},
      {"literal type 177", 582, dst, N, cex(colv(a, N), lit(177)), colsel, COL_LITTYPE},
      {"literal string for a number", 582, dst, N, cex(colv(a, N), lit(169)), colsel, -434},
      {"literal without bytes", 582, dst, N, cex(colv(a, N), lit(165, 2, nullptr)), colsel, COL_NULLARG},
      {"literal too long", 582, dst, N, cex(colv(a, N), lit(165, longtext.size(), lp)), colsel, COL_VALTOOLONG},
      {"string result of another type", 567, dst, dom2, cex(colv(a, U)), colsel, COL_TYPEMISFIT},
      {"DATETIME + DATETIME", 578, dst, DT, cex(colv(a, DT), colv(b, dtz2)), colsel, COL_TYPEMISFIT},
      {"DATETIME - DATETIME into DATETIME", 579, dst, DT, cex(colv(a, DT), colv(b, dtz2)), colsel, COL_TYPEMISFIT},
      {"DATETIME + INTERVAL without a domain", 578, dst, 0, cex(colv(a, DT), colv(b, IV)), colsel, COL_TYPEMISFIT},
      {"INTERVAL / INTERVAL", 581, dst, IV, cex(colv(a, IV), lit(168)), colsel, -433},
      {"position in another type", 593, dst, N, cex(colv(a, S), colv(b, U)), colsel, COL_TYPEMISFIT},
      {"trim result of another type", 595, dst, dom2, cex(colv(a, U), lit(175)), colsel, COL_TYPEMISFIT},
      {"concatenation of three types", 600, dst, S, cex(colv(a, S), colv(b, dom2), lit(175)), colsel,
       COL_TYPEMISFIT},
      {"first code of UTF-8", 566, dst, N, cex(colv(a, U)), colsel, COL_LITTYPE},
      {"translation of UTF-8", 594, dst, dom[176], cex(colv(a, dom[176]), lit(176, 256, g_table)), colsel,
       COL_LITTYPE},
      {"dst an operand", 526, a, N, cex(colv(a, N)), colsel, COL_SAMEOBJ},
      {"selection dst", 526, dst, N, cex(colv(a, N)), seldst, COL_SELISARG},
      {"selection an operand", 526, dst, N, cex(colv(a, N)), selsrc, COL_SELISARG},
      {"result domain an operand's", 526, dst, N, cex(colv(a, N)), colsel, COL_SAMEOBJ},
      {"dst 0", 526, 0, I, cex(colv(a, N)), colsel, COL_IDZERO},
      {"dst a domain", 526, S, I, cex(colv(a, N)), colsel, COL_NOTCOLUMN},
      {"dst a delta", 526, delta, I, cex(colv(a, N)), colsel, COL_ISDELTA},
      {"dst with deltas", 526, base, I, cex(colv(a, N)), colsel, COL_HASDELTAS},
      {"selection META", 526, dst, I, cex(colv(a, N)), selmeta, COL_BADSEL},
      {"10 digits, 12 after the point", 526, dst, I, cex(colv(a, N), {}, {}, 10, 12), colsel, COL_FEWDIGITS},
      {"53 digits", 526, dst, I, cex(colv(a, N), {}, {}, 53), colsel, COL_MANYDIGITS},
      {"53 fraction digits", 526, dst, I, cex(colv(a, N), {}, {}, 0, 53), colsel, COL_MANYDIGITS},
      {"field without digits", 555, dst, I, cex(colv(a, DT)), colsel, COL_NEEDDIGITS},
      {"interval to number without digits", 575, dst, 0, cex(colv(a, IV)), colsel, COL_NEEDDIGITS},
      {"range check 276", 526, dst, I, cex(colv(a, N), {}, {}, 10, 0, 276), colsel, COL_RANGECODE},
      {"601 names column", 601, dst, N, cex(colv(a, text), colv(b, S), lit(169)), colsel, COL_UNSUPPORTED},
      {"601 over a string domain", 601, dst, N, cex(colv(a, S), colv(0, S), lit(169)), colsel, -434},
      {"601 over domain 0", 601, dst, N, cex(colv(a, 0), colv(0, S), lit(169)), colsel, COL_IDZERO},
      {"601 over a column", 601, dst, N, cex(colv(a, b), colv(0, S), lit(169)), colsel, COL_NOTDOM},
      {"601 over a NOINDEX text", 601, dst, N, cex(colv(a, textnx), colv(0, S), lit(169)), colsel,
       COL_DICTNOINDEX},
      {"601 keyed dictionary", 601, dst, N, cex(colv(a, keyed), colv(0, S), lit(169)), colsel, COL_NOKEY},
      {"601 NOINDEX dictionary", 601, dst, N, cex(colv(a, ndict), colv(0, S), lit(169)), colsel, COL_DICTNOINDEX},
      {"601 numeric dictionary", 601, dst, N, cex(colv(a, numdict), colv(0, S), lit(169)), colsel,
       COL_NOTSTRDICT},
      {"601 numeric names", 601, dst, N, cex(colv(a, text), colv(0, I), lit(169)), colsel, -429},
      {"601 NOINDEX names", 601, dst, N, cex(colv(a, text), colv(0, noindex), lit(169)), colsel, COL_DICTNOINDEX},
      {"601 numeric query", 601, dst, N, cex(colv(a, text), colv(0, S), lit(165)), colsel, -430},
      {"601 into an INTEGER", 601, dst, I, cex(colv(a, text), colv(0, S), lit(169)), colsel, -429},
  };
  // Slot 32 counts col_expr. It is read once before the table and compared after it, so a single
  // refusal that was counted would show.
  const uint64_t counted = stats().fnstats[32];
  for (const auto& k : cases) {
    // The call takes pointers to data it may change, so each case works on copies and the table
    // stays as written.
    CEX x = k.x;
    VAL sel = k.sel;
    EXPECT_EQ(col_expr(k.dst, k.ddom, &x, &sel, k.op), k.rc) << k.what;
    // Checked after each case rather than once at the end, so that a lock left behind is found
    // right after the case that left it.
    no_locks();
  }
  EXPECT_EQ(col_expr(dst, N, nullptr, &const_cast<VAL&>(colsel), 526), COL_NULLARG);
  CEX x = cex(colv(a, N));
  EXPECT_EQ(col_expr(dst, N, &x, nullptr, 526), COL_NULLARG);
  // Refused before the count; dst and its entities untouched.
  EXPECT_EQ(stats().fnstats[32], counted);
  EXPECT_EQ(read_column(db_, dst).vals, (std::map<TID, EID>{{1, 1}, {2, 2}}));
  EXPECT_EQ(read_column(db_, a).vals, (std::map<TID, EID>{{1, 1}, {2, 2}}));
  (void)selsel;
}

TEST_F(CalcTest, ExprAcceptedReachesTheEvaluator) {
  uint8_t buf[8];
  const CID N = dom[165], I = dom[164], DT = dom[166], IV = dom[168], S = dom[169];
  const CID text = word_domain(DT_TEXT), dict = col_create_i(db_, OBJ_DOMAIN, 169, 1);
  col_set_basecol(db_, text, dict);
  col_set_flagbit(db_, text, 0x01);
  // These are second domains of a type already used by an operand. The result domain may not be
  // the operand's own, even where the types are meant to be equal, as for an interval times a
  // number.
  const CID iv2 = col_create_i(db_, OBJ_DOMAIN, 168, 1), text2 = word_domain(DT_TEXT);
  const struct {
    const char* what;
    uint32_t op;
    CID dst, ddom;
    CEX x;
    bool colmode;
  } cases[] = {
      {"constant in value mode", 513, 0, 0, cex(), false},
      {"two literals in value mode", 585, 0, 0, cex(lit(165), lit(163)), false},
      {"number without a result domain", 526, dst, 0, cex(colv(a, N)), true},
      {"DATETIME + INTERVAL", 578, dst, dtz2, cex(colv(a, DT), colv(b, IV)), true},
      {"INTERVAL + DATETIME", 578, dst, dtz2, cex(colv(a, IV), colv(b, DT)), true},
      {"DATETIME - DATETIME into INTERVAL", 579, dst, IV, cex(colv(a, DT), colv(b, dtz2)), true},
      {"INTERVAL * number", 580, dst, iv2, cex(colv(a, IV), lit(165)), true},
      {"length of a LOB", 565, dst, I, cex(colv(a, dom[161])), true},
      {"substring of a TEXT", 598, dst, text2, cex(colv(a, dom[162]), lit(165)), true},
      {"translation table", 594, dst, S, cex(colv(a, dom2), lit(169, 256, g_table)), true},
      {"digits and a range check", 526, dst, I, cex(colv(a, N), {}, {}, 10, 0, 275), true},
      {"field with digits", 555, dst, N, cex(colv(a, DT), {}, {}, 4), true},
      {"relevance", 601, dst, N, cex(colv(a, text), colv(0, S), lit(169)), true},
      {"relevance without names", 601, dst, N, cex(colv(a, text), colv(0, 0), lit(169)), true},
      {"relevance reads no bytes of src2", 601, dst, N,
       cex(colv(a, text), CEXV{0, S, VAL{COL_MAX_FLEN + 5, nullptr}}, lit(169)), true},
      {"a delta operand", 526, dst, N, cex(colv(delta, I)), true},
      {"an EMPTY delta over tuples", 526, dst, N, cex(colv(edelta, I)), true},
      {"operands the code does not read", 526, 0, 0, cex(lit(165), colv(cdata.col_maxcid + 1, 0)), false},
  };
  for (const auto& k : cases) {
    CEX x = k.x;
    VAL sel = k.colmode ? VAL{lg, nullptr} : VAL{sizeof buf, buf};
    // Each code has its own counter at op - 513, and it must rise although the call is stopped.
    // The count thus comes after the checks and before the evaluation.
    const uint64_t n = stats().exprops[k.op - 513];
    // The attribute word of the result domain is kept to show that a stopped call leaves it as it
    // was. Value mode and the case without a result domain have none to compare.
    const uint64_t word = k.ddom != 0 ? col_get_attrval(db_, k.ddom) : 0;
    // Stopped by the deadline as the evaluator begins: the operands here
    // are only shapes, their entities are in no domain.
    col_set_timelimit(db_, 1);
    // COL_DEADLINE is the sign of acceptance here: a refused call would have returned its own
    // status before it came to the evaluator.
    EXPECT_EQ(col_expr(k.dst, k.ddom, &x, &sel, k.op), COL_DEADLINE) << k.what;
    // The limit belongs to the session and not to the call, so it is lifted again before anything
    // else runs.
    col_set_timelimit(db_, 0);
    if (k.ddom != 0) {
      EXPECT_EQ(col_get_attrval(db_, k.ddom), word) << k.what;
    }
    EXPECT_EQ(stats().exprops[k.op - 513], n + 1) << k.what;
    no_locks();
  }
  EXPECT_EQ(read_column(db_, dst).vals, (std::map<TID, EID>{{1, 1}, {2, 2}}));
}

TEST_F(CalcTest, ExprEmptyOperandsAndLockSets) {
  const CID N = dom[165], I = dom[164];
  const uint64_t f32 = stats().fnstats[32], e = stats().exprops[526 - 513];
  // An EMPTY operand is no error. The call answers 0 and the destination loses its two tuples and
  // becomes EMPTY; the same follows from an EMPTY selection below.
  CEX x = cex(colv(empty, N));
  VAL all{0, nullptr};
  EXPECT_EQ(col_expr(dst, I, &x, &all, 526), 0);
  EXPECT_EQ(type_of(dst), CT_EMPTY);
  // A new column with tuples is needed because dst is EMPTY by now and could not show that the
  // second call emptied its destination.
  const CID d2 = column();
  x = cex(colv(a, N));
  VAL esel{emptysel, nullptr};
  EXPECT_EQ(col_expr(d2, I, &x, &esel, 526), 0);
  EXPECT_EQ(type_of(d2), CT_EMPTY);
  EXPECT_EQ(stats().fnstats[32], f32 + 2);
  EXPECT_EQ(stats().exprops[526 - 513], e + 2);
  no_locks();

  // At the work step: ddom written, the delta operand, its base, the other
  // operand, the selection and the operand domains read once each.
  col_set_work_hook(record_step);
  // The call names only the delta, but its base must be locked too, since tuples are read through
  // to it. The destination d2 comes last in the list and must show 0: at the work step it is not
  // locked yet.
  g_watch = {I, delta, base, b, lg, N, dom[163], d2};
  x = cex(colv(delta, N), colv(b, dom[163]));
  VAL sel{lg, nullptr};
  col_set_timelimit(db_, 1);
  EXPECT_EQ(col_expr(d2, I, &x, &sel, 582), COL_DEADLINE);
  col_set_timelimit(db_, 0);
  ASSERT_EQ(g_words.size(), 1u);
  // The first word is that of a writer, 0x80 with the session's number; the 1s are a single reader
  // each.
  EXPECT_EQ(g_words[0], (std::vector<uint32_t>{0x80 | db_, 1, 1, 1, 1, 1, 1, 0}));
  no_locks();
}

TEST_F(CalcTest, ExprTraceLines) {
  CEX x = cex(colv(a, dom[165]));
  VAL sel{0, nullptr};
  const std::vector<std::string> lines = traced_lines('Y', [&] { col_expr(dst, 0, &x, &sel, 602); });
  // The trace prints the addresses of the operand block and the selection, so the expected line
  // can only be put together at run time from the same objects.
  char enter[128];
  std::snprintf(enter, sizeof enter, "3 col_expr(%lu 0 %p %p 602): enter\n", static_cast<unsigned long>(dst),
                static_cast<void*>(&x), static_cast<void*>(&sel));
  EXPECT_EQ(lines, (std::vector<std::string>{enter, "4 col_expr(): return -307\n"}));
  // The result generation of an evaluation without result tuples.
  ColTemp E(db_), V(db_), R(db_), N(db_), U(db_);
  EIV e{};
  e.E_s = E, e.vals = V, e.selRSV = R, e.selNSV = N, e.genRUS = U;
  e.dst = dst, e.exprop = 526, e.ddtyp = 163, e.dscope = 1;
  const std::vector<std::string> gen = traced_lines('Y', [&] { EXPECT_EQ(col_expr_gencol(db_, &e), 0); });
  EXPECT_EQ(gen, (std::vector<std::string>{"3 col_expr_gencol(" + std::to_string(dst) + " 526 163 1 0 0): enter\n",
                                           "4 col_expr_gencol(): return 0\n"}));
  EXPECT_EQ(type_of(dst), CT_EMPTY);
  no_locks();
}

TEST_F(CalcTest, AggrRefusalsInCheckOrder) {
  const CID N = dom[165], I = dom[164], DT = dom[166], S = dom[169];
  // The order of the arguments is destination, result domain, source, groups, source domain and
  // code. Zeros matter: groups 0 is refused for 769, which has only the groups to count, but
  // accepted for a sum over the whole source.
  const struct {
    const char* what;
    CID dst, ddom, src, grps, sdom;
    uint32_t op;
    int rc;
  } cases[] = {
      {"code below", dst, I, a, lg, N, 768, COL_AGGRCODE},
      {"code above", dst, I, a, lg, N, 793, COL_AGGRCODE},
      {"dst the source", a, I, a, lg, N, 777, COL_SAMEOBJ},
      {"dst the groups", lg, I, a, lg, N, 777, COL_SAMEOBJ},
      {"source the groups", dst, I, a, a, N, 777, COL_SELISARG},
      {"dst 0", 0, I, a, lg, N, 777, COL_IDZERO},
      {"dst a domain", S, I, a, lg, N, 777, COL_NOTCOLUMN},
      {"dst a delta", delta, I, a, lg, N, 777, COL_ISDELTA},
      {"source 0", dst, I, 0, lg, 0, 770, COL_IDZERO},
      {"source LOGICAL", dst, I, lg, 0, 0, 770, COL_BADSRCTYPE},
      {"source a domain", dst, I, S, 0, 0, 770, COL_SRCNOTCOL},
      {"source META_G", dst, I, grp, 0, 0, 770, COL_UNSUPPORTED},
      {"source META_I", dst, I, inv, 0, 0, 770, COL_UNSUPPORTED},
      {"769 without groups", dst, I, 0, 0, 0, 769, COL_IDZERO},
      {"groups META", dst, I, a, b, N, 777, COL_BADTYPE},
      {"groups META_F", dst, I, a, fun, N, 777, COL_BADTYPE},
      {"groups a domain", dst, I, a, S, 0, 770, COL_SRCNOTCOL},
      {"source domain DATETIME for a sum", dst, I, a, lg, DT, 777, -431},
      {"source domain NOINDEX", dst, I, a, lg, noindex, 777, COL_DICTNOINDEX},
      {"result not a domain", dst, b, a, lg, N, 777, COL_NOTDOMAIN},
      {"count into a string", dst, S, a, 0, 0, 770, -434},
      {"minimum across kinds", dst, S, a, lg, N, 773, COL_TYPEMISFIT},
      {"minimum of strings into no domain", dst, 0, a, lg, S, 773, COL_TYPEMISFIT},
      {"median of DATETIME", dst, I, a, lg, DT, 781, -431},
  };
  // Slot 33 counts col_aggr. As with col_expr, the checks must all come before the count, and the
  // destination must keep its two tuples through the whole table.
  const uint64_t counted = stats().fnstats[33];
  for (const auto& k : cases) {
    EXPECT_EQ(col_aggr(k.dst, k.ddom, k.src, k.grps, k.sdom, k.op), k.rc) << k.what;
    no_locks();
  }
  EXPECT_EQ(stats().fnstats[33], counted);
  EXPECT_EQ(read_column(db_, dst).vals, (std::map<TID, EID>{{1, 1}, {2, 2}}));
}

TEST_F(CalcTest, AggrAcceptedEmptyAndLocks) {
  const CID N = dom[165], I = dom[164], S = dom[169];
  const struct {
    const char* what;
    CID ddom, src, grps, sdom;
    uint32_t op;
  } ok[] = {
      {"count without source", 0, 0, lg, 0, 769},
      {"count over META_I groups", I, 0, inv, 0, 769},
      {"nulls over META_I groups", I, a, inv, 0, 771},
      {"any value over META_I groups", S, a, inv, S, 776},
      {"distinct values over META_I groups", I, a, inv, 0, 770},
      {"minimum over META_I groups", N, a, inv, N, 773},
      {"sum over META_I groups", N, a, inv, N, 777},
      {"sum of NUMSTR into INTEGER", I, a, lg, N, 777},
      {"sum without groups", N, a, 0, N, 777},
      {"maximum over a group column", N, a, grp, N, 774},
      {"median", N, delta, 0, N, 781},
      {"distinct values of an EMPTY delta over tuples", I, edelta, 0, 0, 770},
  };
  for (const auto& k : ok) {
    const uint64_t n = stats().aggrops[k.op - 769];
    // Each case writes to a new column, so dst keeps its tuples for the EMPTY checks that follow.
    const CID d = column();
    EXPECT_EQ(col_aggr(d, k.ddom, k.src, k.grps, k.sdom, k.op), 0) << k.what;
    EXPECT_EQ(stats().aggrops[k.op - 769], n + 1) << k.what;
    no_locks();
  }

  // An EMPTY source or grouping column: dst EMPTY, 0, counted.
  const uint64_t f33 = stats().fnstats[33];
  // An EMPTY source empties the destination, and so does an EMPTY grouping for 769, which has no
  // source. Both answer 0 and both are counted, so the shortcut comes after the checks and the
  // count.
  EXPECT_EQ(col_aggr(dst, I, empty, lg, N, 777), 0);
  EXPECT_EQ(type_of(dst), CT_EMPTY);
  const CID d2 = column();
  EXPECT_EQ(col_aggr(d2, I, 0, empty, 0, 769), 0);
  EXPECT_EQ(type_of(d2), CT_EMPTY);
  EXPECT_EQ(stats().fnstats[33], f33 + 2);

  // 774 into its source's domain only reads it; 777 writes its result domain.
  col_set_work_hook(record_step);
  g_watch = {N, delta, base, lg, I};
  EXPECT_EQ(col_aggr(d2, N, delta, lg, N, 774), 0);
  EXPECT_EQ(col_aggr(column(), I, delta, lg, N, 777), 0);
  ASSERT_EQ(g_words.size(), 2u);
  EXPECT_EQ(g_words[0], (std::vector<uint32_t>{1, 1, 1, 1, 0}));
  EXPECT_EQ(g_words[1], (std::vector<uint32_t>{1, 1, 1, 1, 0x80 | db_}));
  no_locks();
}

TEST_F(CalcTest, OlapChecks) {
  const CID N = dom[165], I = dom[164], S = dom[169];
  // A frame is a mode with a lower and an upper bound counted from the current tuple, so rows
  // reaches from one tuple before to one after. A lower bound above the upper one, such as 2 and
  // 1, is refused.
  const CWF none{COL_WF_NONE, 0, 0}, rows{COL_WF_TUPLES, -1, 1};
  // The second field of the CAP is the number of tiles for 1030 and the third the distance for
  // 1039 and 1040. They are 0 in the refused rows, while the accepted rows further down have 4
  // tiles and a lag of 1.
  const struct {
    const char* what;
    CID dst, ddom, src, grps, sdom;
    CAP cap;
    int rc;
  } cases[] = {
      {"code below", dst, 0, 0, grp, 0, {1024, 0, 0, 0, none}, COL_OLAPCODE},
      {"code above", dst, 0, 0, grp, 0, {1041, 0, 0, 0, none}, COL_OLAPCODE},
      {"n-tile of 0 tiles", dst, 0, 0, grp, 0, {1030, 0, 0, 0, none}, COL_ZEROCOUNT},
      {"lag by 0", dst, N, a, grp, N, {1039, 0, 0, 0, none}, COL_ZEROCOUNT},
      {"lead by 0", dst, N, a, grp, N, {1040, 0, 0, 0, none}, COL_ZEROCOUNT},
      {"frame mode 288", dst, 0, 0, grp, 0, {1027, 0, 0, 0, {288, 0, 0}}, COL_FRAMEMODE},
      {"frame mode 292", dst, 0, 0, grp, 0, {1027, 0, 0, 0, {292, 0, 0}}, COL_FRAMEMODE},
      {"sum without a frame", dst, N, a, grp, N, {1035, 0, 0, 0, none}, COL_FRAMEMODE},
      {"frame mode 291", dst, 0, 0, grp, 0, {1027, 0, 0, 0, {291, 0, 0}}, COL_UNSUPPORTED},
      {"upper below lower", dst, N, a, grp, N, {1035, 0, 0, 0, {290, 2, 1}}, COL_FRAMEBOUNDS},
      {"dst the source", a, N, a, grp, N, {1035, 0, 0, 0, rows}, COL_SAMEOBJ},
      {"dst the groups", grp, N, a, grp, N, {1035, 0, 0, 0, rows}, COL_SAMEOBJ},
      {"source the groups", dst, N, a, a, N, {1035, 0, 0, 0, rows}, COL_SELISARG},
      {"dst 0", 0, 0, 0, grp, 0, {1025, 0, 0, 0, none}, COL_IDZERO},
      {"source LOGICAL", dst, N, lg, grp, N, {1033, 0, 0, 0, rows}, COL_BADSRCTYPE},
      {"source META_I", dst, N, inv, grp, N, {1033, 0, 0, 0, rows}, COL_UNSUPPORTED},
      {"groups 0", dst, 0, 0, 0, 0, {1025, 0, 0, 0, none}, COL_IDZERO},
      {"groups META", dst, 0, 0, b, 0, {1025, 0, 0, 0, none}, COL_BADTYPE},
      {"groups META_F", dst, 0, 0, fun, 0, {1025, 0, 0, 0, none}, COL_BADTYPE},
      {"groups META_I for a count", dst, 0, 0, inv, 0, {1031, 0, 0, 0, rows}, COL_BADTYPE},
      {"cumulative distribution without a domain", dst, 0, 0, grp, 0, {1026, 0, 0, 0, none}, COL_DOMREQUIRED},
      {"cumulative distribution into INTEGER", dst, I, 0, grp, 0, {1026, 0, 0, 0, none}, -429},
      {"result not a domain", dst, b, 0, grp, 0, {1025, 0, 0, 0, none}, COL_NOTDOMAIN},
      {"minimum across kinds", dst, S, a, grp, N, {1033, 0, 0, 0, rows}, COL_TYPEMISFIT},
  };
  const uint64_t counted = stats().fnstats[34];
  for (const auto& k : cases) {
    CAP cap = k.cap;
    EXPECT_EQ(col_olap(k.dst, k.ddom, k.src, k.grps, k.sdom, &cap), k.rc) << k.what;
    no_locks();
  }
  EXPECT_EQ(col_olap(dst, 0, 0, grp, 0, nullptr), COL_NULLARG);
  // A group column whose word holds a type outside 17-22 (restored after).
  const uint64_t word = col_get_attrval(db_, grp);
  // Only the type byte is replaced, by a value that no column type uses. The rest of the word
  // stays valid, so the refusal can come from the type alone. The word has to be put back before
  // grp is used again below.
  col_set_attrval(db_, grp, (word & ~(0xFFull << ATTR_TYPE_SHIFT)) | (uint64_t{23} << ATTR_TYPE_SHIFT));
  CAP rank{1025, 0, 0, 0, none};
  EXPECT_EQ(col_olap(dst, 0, 0, grp, 0, &rank), COL_BADSRCTYPE);
  col_set_attrval(db_, grp, word);
  // Slot 34 counts col_olap. The comparison comes after the null argument and the odd type word,
  // so these two refusals are covered along with the table.
  EXPECT_EQ(stats().fnstats[34], counted);

  // Accepted: the rank family over every grouping kind, lag with a frame
  // too; the pending kernel's status comes back, counted per code.
  const struct {
    CID ddom, src, grps, sdom;
    CAP cap;
  } ok[] = {{0, 0, grp, 0, {1027, 0, 0, 0, none}},  {0, 0, inv, 0, {1027, 0, 0, 0, none}},
            {0, 0, lg, 0, {1030, 4, 0, 0, rows}},   {N, 0, grp, 0, {1029, 0, 0, 0, none}},
            {N, a, grp, N, {1039, 0, 1, 0, none}},  {I, a, lg, N, {1037, 0, 0, 0, rows}},
            {N, delta, grp, 0, {1032, 0, 0, 0, rows}}};
  for (const auto& k : ok) {
    CAP cap = k.cap;
    const uint64_t n = stats().olapops[cap.olapop - 1025];
    EXPECT_EQ(col_olap(column(), k.ddom, k.src, k.grps, k.sdom, &cap), 0) << cap.olapop;
    EXPECT_EQ(stats().olapops[cap.olapop - 1025], n + 1);
    no_locks();
  }

  // An EMPTY grouping column gives an EMPTY dst for every code.
  for (uint32_t op = 1025; op <= 1040; op++) {
    const CID d = column();
    const bool framed = op >= 1031 && op <= 1038;
    // The counts 2 and 1 are nonzero because 1030 refuses 0 tiles and 1039 and 1040 refuse a
    // distance of 0. The other codes get them as well and must not mind.
    CAP cap{op, 2, 1, 0, framed ? rows : none};
    const bool src = olaptbl[op - 1025][1] != 0;
    const CID dd = op == 1026 || op == 1029 ? N : 0;
    EXPECT_EQ(col_olap(d, dd, src ? a : 0, empty, 0, &cap), 0) << op;
    EXPECT_EQ(type_of(d), CT_EMPTY) << op;
  }
  no_locks();
}

TEST_F(CalcTest, AggrAndOlapTraceLines) {
  const std::string d = std::to_string(dst), s = std::to_string(a), g = std::to_string(lg);
  // A call refused for its code still writes both lines, so a trace shows failed calls with their
  // arguments and status. Code 793 lies one above the last aggregate and 1024 one below the first
  // of the other table.
  std::vector<std::string> lines = traced_lines('Y', [&] { col_aggr(dst, 0, a, lg, 0, 793); });
  EXPECT_EQ(lines, (std::vector<std::string>{"3 col_aggr(" + d + " 0 " + s + " " + g + " 0 793): enter\n",
                                             "4 col_aggr(): return -305\n"}));
  CAP cap{1024, 0, 0, 0, {289, 0, 0}};
  lines = traced_lines('Y', [&] { col_olap(dst, 0, a, lg, 0, &cap); });
  char enter[160];
  std::snprintf(enter, sizeof enter, "3 col_olap(%s 0 %s %s 0 %p): enter\n", d.c_str(), s.c_str(), g.c_str(),
                static_cast<void*>(&cap));
  EXPECT_EQ(lines, (std::vector<std::string>{enter, "4 col_olap(): return -308\n"}));
}

// ---- The result assembly from kernel output ----

TEST_F(CalcTest, AggrResultColumn) {
  // Three groups, the second without a result.
  TempSet E(db_);
  // The position in the map is the group number, and an entity of 0 means no result. Group 2
  // therefore ends up among the nulls of the column and not among its values.
  map_assign(E, {5, 0, 7});
  const std::vector<std::string> lines =
      traced_lines('Y', [&] { EXPECT_EQ(col_aggr_gencol(db_, dst, 777, E, 3, 1), 0); });
  EXPECT_EQ(lines, (std::vector<std::string>{"3 col_aggr_gencol(" + std::to_string(dst) + " 777 3 1): enter\n",
                                             "4 col_aggr_gencol(): exit\n"}));
  EXPECT_EQ(type_of(dst), CT_META_F);
  const ColModel m = read_column(db_, dst);
  EXPECT_EQ(m.vals, (std::map<TID, EID>{{1, 5}, {3, 7}}));
  EXPECT_EQ(m.nulls, (std::set<TID>{2}));
  // No groups: a META_F column without tuples.
  TempSet none(db_);
  // The destination still holds the first result, and the generation replaces it whole. Without
  // groups the type is still META_F, unlike the EMPTY column that an EMPTY grouping gives through
  // the call.
  EXPECT_EQ(col_aggr_gencol(db_, dst, 769, none, 0, 0), 0);
  EXPECT_EQ(type_of(dst), CT_META_F);
  EXPECT_TRUE(read_column(db_, dst).vals.empty());
  no_locks();
}

TEST_F(CalcTest, OlapResultColumn) {
  // Group positions from the group column's entity map; position 3 has no
  // result (a null).
  const CID g = build_column(db_, ColumnData{CT_META_G, {{2, 1}, {4, 2}, {5, 1}, {9, 3}}, {}, 1});
  // T stays empty for now, which means that the positions come from the grouping itself. It is
  // filled only for the rank family below.
  TempSet E(db_), T(db_);
  map_assign(E, {10, 20});
  std::vector<std::string> lines;
  {
    // The grouping is opened in a block of its own, so it is closed again before the result is
    // read and before no_locks looks at the lock words.
    ColOpen o(db_, g, 0x05);
    lines = traced_lines('Y', [&] { EXPECT_EQ(col_olap_gencol(db_, dst, &o.cs, 1035, E, T, 0), 0); });
  }
  const std::string d = std::to_string(dst);
  EXPECT_EQ(lines, (std::vector<std::string>{"3 col_olap_gencol(" + d + " 1035 21 0 1 0): enter\n",
                                             "3 col_olap_gencol(): T_s: 4 N_s: 1\n", "4 col_olap_gencol(): exit\n"}));
  ColModel m = read_column(db_, dst);
  // Tuples 2 and 5 are both at position 1 and take 10; tuple 4 is at position 2 and takes 20.
  // Tuple 9 is at position 3, past the two results, hence the one null the trace reports.
  EXPECT_EQ(m.vals, (std::map<TID, EID>{{2, 10}, {4, 20}, {5, 10}}));
  EXPECT_EQ(m.nulls, (std::set<TID>{9}));

  // A LOGICAL grouping: the tuples in order.
  const CID l = build_logical(db_, {3, 6});
  {
    ColOpen o(db_, l, 0x01);
    EXPECT_EQ(col_olap_gencol(db_, dst, &o.cs, 1031, E, T, 0), 0);
  }
  EXPECT_EQ(read_column(db_, dst).vals, (std::map<TID, EID>{{3, 10}, {6, 20}}));

  // The rank family: the kernel's positions name the tuples; tuple 6 is at
  // position 1, tuple 3 at 2, tuple 8 nowhere.
  const CID l3 = build_logical(db_, {3, 6, 8});
  map_assign(T, {6, 3});
  {
    ColOpen o(db_, l3, 0x01);
    EXPECT_EQ(col_olap_gencol(db_, dst, &o.cs, 1027, E, T, 0), 0);
  }
  m = read_column(db_, dst);
  // Here the map runs from position to tuple: T is {6, 3}, so the first result, 10, goes to tuple
  // 6 and the second, 20, to tuple 3. Taking the tuples in their own order, as the case before
  // does, would swap the two.
  EXPECT_EQ(m.vals, (std::map<TID, EID>{{3, 20}, {6, 10}}));
  EXPECT_EQ(m.nulls, (std::set<TID>{8}));

  // More results than are read into memory at once: the same gather
  // through the result map.
  const ELT many = (ELT{1} << 20) + 1;
  std::vector<MVAL> big(many, 5);
  big[0] = 10;
  big[many - 1] = 20;
  TempSet B(db_);
  map_assign(B, big);
  const CID gb = build_column(db_, ColumnData{CT_META_G, {{2, 1}, {4, many}, {7, many + 4}}, {}, 1});
  {
    ColOpen o(db_, gb, 0x05);
    EXPECT_EQ(col_olap_gencol(db_, dst, &o.cs, 1035, B, T, 0), 0);
  }
  m = read_column(db_, dst);
  EXPECT_EQ(m.vals, (std::map<TID, EID>{{2, 10}, {4, 20}}));
  EXPECT_EQ(m.nulls, (std::set<TID>{7}));
  no_locks();
}

}  // namespace

namespace {

TEST_F(CalcTest, WithoutASession) {
  CEX x = cex(colv(a, dom[165]));
  VAL sel{0, nullptr};
  CAP cap{1025, 0, 0, 0, {COL_WF_NONE, 0, 0}};
  int rc[3] = {};
  // The new thread never attached, so the calls have no session to work in and answer
  // COL_NOSESSION. After a detach the main thread gets a different status, COL_NOTATTACHED.
  std::thread t([&] {
    rc[0] = col_expr(dst, 0, &x, &sel, 526);
    rc[1] = col_aggr(dst, 0, 0, lg, 0, 769);
    rc[2] = col_olap(dst, 0, 0, lg, 0, &cap);
  });
  t.join();
  for (int r : rc) EXPECT_EQ(r, COL_NOSESSION);
  ASSERT_EQ(col_detach(), 0);
  EXPECT_EQ(col_expr(dst, 0, &x, &sel, 526), COL_NOTATTACHED);
  EXPECT_EQ(col_aggr(dst, 0, 0, lg, 0, 769), COL_NOTATTACHED);
  EXPECT_EQ(col_olap(dst, 0, 0, lg, 0, &cap), COL_NOTATTACHED);
}

}  // namespace

namespace {

TEST_F(CalcTest, CallsWaitForAWriterOfTheirOperands) {
  // Another session writes the operand: the call waits for it before its
  // kernel; interrupted while waiting it answers -803 holding nothing.
  std::atomic<int> stage{0};
  std::atomic<bool> released{false};
  // Starts at a number that no session has. The caller stores its own before it sets stage 2, so
  // the number is valid when the writer interrupts it after stage 5.
  std::atomic<uint32_t> caller{COL_NSESS};
  int waited = 0, stopped = 0;
  in_sessions(2, [&](uint32_t db, int index) {
    if (index == 0) {
      ASSERT_EQ(col_lockcol_i(db, a, LK_WRITE), 0);
      stage = 1;
      while (stage.load() < 2) std::this_thread::yield();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      // Set before the lock is given up, not after. A call that returns with the flag still false
      // can't have waited for the release, so the caller's check cannot fail by bad timing.
      released = true;
      col_lockcol_i(db, a, LK_RELEASE);
      while (stage.load() < 3) std::this_thread::yield();
      ASSERT_EQ(col_lockcol_i(db, a, LK_WRITE), 0);
      stage = 4;
      while (stage.load() < 5) std::this_thread::yield();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      // The pause gives the second call time to reach its wait, and the interrupt then ends that
      // wait. The writer keeps the lock until stage 6, so the call has no other way to return
      // COL_DEADLINE than by being stopped.
      EXPECT_EQ(col_interrupt(caller.load()), 0);
      while (stage.load() < 6) std::this_thread::yield();
      col_lockcol_i(db, a, LK_RELEASE);
      return;
    }
    caller = db;
    while (stage.load() < 1) std::this_thread::yield();
    CEX x = cex(colv(a, dom[165]));
    VAL sel{0, nullptr};
    stage = 2;
    waited = col_expr(dst, dom[164], &x, &sel, 526);
    EXPECT_TRUE(released.load());
    stage = 3;
    while (stage.load() < 4) std::this_thread::yield();
    stage = 5;
    stopped = col_aggr(dst, 0, a, lg, 0, 770);
    // Looked at while the writer still holds a, which is why a is not in the list. The other
    // objects of the stopped call must be free at once and not only when the writer lets go.
    for (CID id : {dst, lg, dom[164]}) EXPECT_EQ(col_lock_word(db, id), 0u) << id;
    stage = 6;
  });
  EXPECT_EQ(waited, 0);
  EXPECT_EQ(stopped, COL_DEADLINE);
  no_locks();
}

}  // namespace

// Through the calls to their kernels: the tuple count of the one group and
// the row numbers of its two tuples, as entities of the INTEGER domain
// (value + 2^31).
TEST_F(CalcTest, AggrAndOlapEndToEnd) {
  const CID I = dom[164];
  const CID counts = column();
  ASSERT_EQ(col_aggr(counts, I, 0, grp, 0, 769), 0);
  // The only group has two tuples, so the count is 2 and its entity 2147483648 + 2. The row
  // numbers below are 1 and 2, with the same 2^31 added.
  EXPECT_EQ(read_column(db_, counts).vals, (std::map<TID, EID>{{1, 2147483650u}}));
  const CWF none{COL_WF_NONE, 0, 0};
  CAP rowNumber{1025, 0, 0, 0, none};
  const CID numbers = column();
  ASSERT_EQ(col_olap(numbers, I, 0, grp, 0, &rowNumber), 0);
  EXPECT_EQ(read_column(db_, numbers).vals, (std::map<TID, EID>{{1, 2147483649u}, {2, 2147483650u}}));
  no_locks();
}

// The ranks over an inverted-only grouping, as a window's partitions
// refined by its order leave it unlinearized: each partition numbered on
// its own (values 1, 2, 1, 2, 2 refined into two partitions), every tuple
// of a partition a peer.
TEST_F(CalcTest, RanksRestartInEachPartitionOfAnInvertedOnlyGrouping) {
  const CID nat = dom[163], I = dom[164], all = build_logical(db_, {1, 2, 3, 4, 5});
  const CID g = col_create(1);
  Texts vals({"1", "2", "1", "2", "2"});
  ASSERT_EQ(col_load(g, all, nat, vals.get()), 0);
  ASSERT_EQ(col_index(g), 0);
  ASSERT_EQ(col_index(g), 0);
  const CID P = col_create(1);
  ASSERT_EQ(col_map(P, g, 0, 0, 100), 0);
  // Makes sure that the grouping has the type this test is about, 22, the inverted-only one. If
  // col_map gave a linearized group column, the ranks below would come out the same way without
  // testing this path.
  ASSERT_EQ(col_info(P, COL_INFO_TYPE), 22u);
  constexpr EID kBias = 2147483648u;
  const CWF none{COL_WF_NONE, 0, 0};
  CAP rowNumber{1025, 0, 0, 0, none}, rank{1027, 0, 0, 0, none};
  const CID numbers = col_create(1), ranks = col_create(1);
  ASSERT_EQ(col_olap(numbers, I, 0, P, 0, &rowNumber), 0);
  ASSERT_EQ(col_olap(ranks, I, 0, P, 0, &rank), 0);
  // Value 1 is on tuples 1 and 3 and value 2 on 2, 4 and 5. The numbering starts again for each: 1
  // and 2 for the first partition, 1, 2 and 3 for the second, where numbering straight through
  // would reach 5.
  EXPECT_EQ(read_column(db_, numbers).vals,
            (std::map<TID, EID>{{1, kBias + 1}, {2, kBias + 1}, {3, kBias + 2}, {4, kBias + 2}, {5, kBias + 3}}));
  // No order within a partition is given, so all its tuples are equal and share rank 1. This
  // separates the rank from the row number over the same grouping.
  EXPECT_EQ(read_column(db_, ranks).vals,
            (std::map<TID, EID>{{1, kBias + 1}, {2, kBias + 1}, {3, kBias + 1}, {4, kBias + 1}, {5, kBias + 1}}));
  no_locks();
}

// FIRST and ONEOF over a group column made as the SQL layer makes one: a
// NATURAL column 1, 2, 1, 3, 2 grouped by its values and linearized with
// block starts and positions only (no first tuples). One value per group,
// read back by dump and tuple by tuple.
TEST_F(CalcTest, FirstOverALinearizedGroupColumn) {
  const CID nat = dom[163], all = build_logical(db_, {1, 2, 3, 4, 5});
  const CID g = col_create(1);
  Texts vals({"1", "2", "1", "3", "2"});
  ASSERT_EQ(col_load(g, all, nat, vals.get()), 0);
  ASSERT_EQ(col_index(g), 0);
  ASSERT_EQ(col_index(g), 0);
  const CID G = col_create(1);
  ASSERT_EQ(col_map(G, g, 0, 0, 100), 0);
  ASSERT_EQ(col_linearize(G, 146), 0);
  for (const uint32_t op : {775u, 776u}) {
    SCOPED_TRACE(op);
    const CID r = col_create(1);
    ASSERT_EQ(col_aggr(r, nat, g, G, nat, op), 0);
    EXPECT_EQ(col_check2(r), 0);
    EID buf[8] = {};
    // The dump returns the number of tuples, here one per group. The buffer has room for 8, so a
    // result with too many groups would show up in the count.
    ASSERT_EQ(col_dump(r, 0, buf, 8), 3);
    // An entity of the NATURAL domain is the value plus 1, which leaves 0 free for null. The
    // groups hold the values 1, 2 and 3, so the results are 2, 3 and 4.
    EXPECT_EQ(std::vector<EID>(buf, buf + 3), (std::vector<EID>{2, 3, 4}));
    for (TID t = 1; t <= 3; t++) EXPECT_EQ(col_ent1(r, t), t + 1) << t;
  }
  no_locks();
}

// Group columns built directly by the group build, with each set of options
// the SQL layer passes (first tuples, transposed positions, both) and block
// starts, and by col_map and a linearization without positions or with them
// transposed: a NATURAL column 1, 2, 1, 3, 2 and a null gives groups
// {1, 3}, {2, 5}, {4} and the null group {6}. Counts, the counts spread back
// onto the tuples, FIRST and ONEOF (each group's values are all one) come
// out right and read back whole.
TEST_F(CalcTest, AggregatesAndTheirSpreadOverGroupColumnsBuiltEveryWay) {
  const CID nat = dom[163], all = build_logical(db_, {1, 2, 3, 4, 5, 6});
  const CID g = col_create(1);
  Texts vals({"1", "2", "1", "3", "2", ""}, {false, false, false, false, false, true});
  ASSERT_EQ(col_load(g, all, nat, vals.get()), 0);
  ASSERT_EQ(col_index(g), 0);
  ASSERT_EQ(col_index(g), 0);
  const std::vector<std::vector<TID>> groups{{1, 3}, {2, 5}, {4}, {6}};
  // Options of the build; {0, code}: grouped by col_map and linearized.
  for (const std::vector<TID>& opts :
       std::vector<std::vector<TID>>{{132}, {144}, {132, 144}, {130}, {132, 136}, {0, 0x84}, {0, 0x94}}) {
    SCOPED_TRACE(testing::Message() << opts.front() << " " << opts.back());
    const CID G = col_create(1);
    // A leading 0 is no option of the build but a mark of this loop: such a pair takes the other
    // way, grouping by col_map and linearizing with the second number as the code.
    if (opts.front() == 0) {
      ASSERT_EQ(col_map(G, g, 0, 0, 100), 0);
      ASSERT_EQ(col_linearize(G, static_cast<ARG>(opts.back())), 0);
    } else {
      ASSERT_EQ(col_promote(G, 21), 0);
      ASSERT_EQ(col_assign(G, build_logical(db_, opts), g, 0), 0);
    }
    EXPECT_EQ(col_check2(G), 0);
    const CID C = col_create(1);
    ASSERT_EQ(col_aggr(C, nat, 0, G, 0, 769), 0);
    EXPECT_EQ(col_check2(C), 0);
    const CID S = col_create(1);
    // The spread turns the counts per group back into one value per tuple. It reads the grouping
    // from the group column, so it must work for each of the ways that column was made.
    ASSERT_EQ(col_assigngrp(S, C, G), 0);
    EXPECT_EQ(col_check2(S), 0);
    const CID F = col_create(1), O = col_create(1);
    ASSERT_EQ(col_aggr(F, nat, g, G, nat, 775), 0);
    ASSERT_EQ(col_aggr(O, nat, g, G, nat, 776), 0);
    EXPECT_EQ(col_check2(F), 0);
    EXPECT_EQ(col_check2(O), 0);
    for (size_t k = 0; k < groups.size(); k++) {
      const TID gt = static_cast<TID>(k + 1);
      // A count n has the entity n + 1, so the groups of two give 3 and the single ones 2. The
      // null group counts its tuple like the others.
      EXPECT_EQ(col_ent1(C, gt), static_cast<EID>(groups[k].size() + 1)) << k;
      // Compared with the entity of the group's first tuple and not with a fixed number. For the
      // null group that entity is 0, so the same line also checks that its result is null.
      EXPECT_EQ(col_ent1(F, gt), col_ent1(g, groups[k].front())) << k;
      EXPECT_EQ(col_ent1(O, gt), col_ent1(g, groups[k].front())) << k;
      for (TID t : groups[k]) EXPECT_EQ(col_ent1(S, t), static_cast<EID>(groups[k].size() + 1)) << t;
    }
    EID buf[8] = {};
    EXPECT_EQ(col_dump(S, 0, buf, 8), 6);
  }
  no_locks();
}

// Every aggregate code per group over group columns made every way the
// layers above make them: the group build with each option set, and
// col_map with a linearization of each code (0x80 alone leaves the
// inverted-only grouping). Tuples 1..40, keys (t * 3) % 4 + 1 with key 5 on
// 13, 26, 39 and a null key on every seventh; values (t * 11) % 9 + 1, null
// on every fifth and on key 5 (a group without values). Each result per
// group equals a std::map computation, in group order (keys ascending, the
// null key last); col_aggr_multi gives the same columns.
TEST_F(CalcTest, AggregatesPerGroupOverGroupColumnsOfEveryLinearization) {
  const CID nat = dom[163];
  constexpr TID kTuples = 40;
  // Larger than any real key, so that the null group comes last when the std::map is walked. This
  // gives the group order the columns are compared in without a special case.
  constexpr int64_t kNullKey = 1000;
  std::vector<TID> tids;
  std::vector<std::string> keys, vals;
  std::vector<bool> keynull, valnull;
  std::map<int64_t, std::vector<int64_t>> want;  // key -> its values
  std::map<int64_t, int64_t> rows;
  for (TID t = 1; t <= kTuples; t++) {
    tids.push_back(t);
    // For example, tuple 3 has the key 9 % 4 + 1 = 2 and the value 33 % 9 + 1 = 7. No tuple up to
    // 40 is a multiple of both 7 and 13, so the order of the two tests makes no difference.
    const int64_t key = t % 7 == 0 ? kNullKey : t % 13 == 0 ? 5 : static_cast<int64_t>(t * 3 % 4 + 1);
    const bool vnull = t % 5 == 0 || key == 5;
    const int64_t v = static_cast<int64_t>(t * 11 % 9 + 1);
    keys.push_back(key == kNullKey ? "" : std::to_string(key));
    keynull.push_back(key == kNullKey);
    vals.push_back(vnull ? "" : std::to_string(v));
    valnull.push_back(vnull);
    rows[key]++;
    // The entry is made even if the value is null. Key 5 thus stays in the map with an empty list,
    // and its group is expected in the results like any other.
    std::vector<int64_t>& w = want[key];
    if (!vnull) w.push_back(v);
  }
  const CID all = build_logical(db_, tids);
  const CID g = col_create(1), v = col_create(1);
  Texts ktexts(keys, keynull), vtexts(vals, valnull);
  ASSERT_EQ(col_load(g, all, nat, ktexts.get()), 0);
  ASSERT_EQ(col_load(v, all, nat, vtexts.get()), 0);
  for (CID c : {g, v}) {
    ASSERT_EQ(col_index(c), 0);
    ASSERT_EQ(col_index(c), 0);
  }
  // Per code and group (in group order) the expected entity of the
  // NATURAL domain (value + 1; 0 null).
  const std::vector<uint32_t> ops{769, 770, 772, 773, 774, 777, 778};
  std::map<uint32_t, std::vector<EID>> expect;
  for (const auto& [key, w] : want) {
    const std::set<int64_t> d(w.begin(), w.end());
    int64_t sum = 0, dsum = 0;
    for (int64_t x : w) sum += x;
    for (int64_t x : d) dsum += x;
    // A group without values gives null for minimum, maximum and sums, but the counts are numbers.
    // For key 5 with its three tuples the count of tuples has the entity 4, the count of values 1,
    // which stands for 0, and the sum 0, which stands for null.
    const auto ent = [&](int64_t x) { return w.empty() ? EID{0} : static_cast<EID>(x + 1); };
    expect[769].push_back(static_cast<EID>(rows[key] + 1));
    expect[770].push_back(static_cast<EID>(d.size() + 1));
    expect[772].push_back(static_cast<EID>(w.size() + 1));
    // The test for an empty list stands before the read of the first element, because the set of a
    // group without values has none to read.
    expect[773].push_back(ent(w.empty() ? 0 : *d.begin()));
    expect[774].push_back(ent(w.empty() ? 0 : *d.rbegin()));
    expect[777].push_back(ent(sum));
    expect[778].push_back(ent(dsum));
  }
  // Gives a result as a plain list by group number, with 0 for a null. The size check catches what
  // the list alone can't: a group missing from the column would also read as 0, and one too many
  // would not appear at all.
  const auto got = [&](CID r) {
    const ColModel m = read_column(db_, r);
    std::vector<EID> out;
    for (TID t = 1; t <= want.size(); t++) out.push_back(m.vals.count(t) ? m.vals.at(t) : 0);
    EXPECT_EQ(m.vals.size() + m.nulls.size(), want.size());
    return out;
  };
  const struct {
    const char* how;
    std::vector<TID> opts;  // the group build's options, else none
    ARG code;               // the linearization after col_map's grouping
  } builds[] = {
      {"build 130", {130}, 0},       {"build 132", {132}, 0},           {"build 136", {136}, 0},
      {"build 144", {144}, 0},       {"build 132 144", {132, 144}, 0}, {"build 130 132", {130, 132}, 0},
      {"build 130 136", {130, 136}, 0}, {"map 0x80", {}, 0x80},         {"map 0x82", {}, 0x82},
      {"map 0x84", {}, 0x84},        {"map 0x86", {}, 0x86},           {"map 0x88", {}, 0x88},
      {"map 0x90", {}, 0x90},        {"map 0x94", {}, 0x94},
  };
  for (const auto& b : builds) {
    SCOPED_TRACE(b.how);
    const CID G = col_create(1);
    if (b.opts.empty()) {
      ASSERT_EQ(col_map(G, g, 0, 0, 100), 0);
      ASSERT_EQ(col_linearize(G, b.code), 0);
    } else {
      ASSERT_EQ(col_promote(G, 21), 0);
      ASSERT_EQ(col_assign(G, build_logical(db_, b.opts), g, 0), 0);
    }
    EXPECT_EQ(col_check2(G), 0);
    std::vector<std::pair<TID, EID>> dsts, ddoms, srcs, grps, sdoms;
    std::vector<ARG> codes;
    for (const uint32_t op : ops) {
      SCOPED_TRACE(op);
      const CID r = col_create(1);
      ASSERT_EQ(col_aggr(r, nat, v, G, nat, op), 0);
      EXPECT_EQ(got(r), expect[op]);
      // The same number k is used in all five lists. It ties together the destination, domains,
      // source and groups of one aggregate, and codes[k - 1] is its code.
      const TID k = dsts.size() + 1;
      dsts.push_back({k, col_create(1)});
      ddoms.push_back({k, nat});
      srcs.push_back({k, v});
      grps.push_back({k, G});
      sdoms.push_back({k, nat});
      codes.push_back(op);
    }
    // These columns carry object ids in the place of entities, so the one call can be given a
    // whole list of columns and domains for each argument.
    const auto list = [&](const std::vector<std::pair<TID, EID>>& t) {
      return build_column(db_, ColumnData{CT_META_F, t, {}, 1});
    };
    ASSERT_EQ(col_aggr_multi(list(dsts), list(ddoms), list(srcs), list(grps), list(sdoms), codes.data(), 40, nullptr),
              0);
    // The multi call must give the same as the single calls compared above, though it computes all
    // the codes for one group column together.
    for (size_t k = 0; k < ops.size(); k++) EXPECT_EQ(got(dsts[k].second), expect[ops[k]]) << ops[k];
    // The form of its map does not outlive the group column.
    ASSERT_EQ(col_empty_i(db_, G, CT_META_F), 0);
    EXPECT_EQ(col_check2(G), 0);
  }
  no_locks();
}
