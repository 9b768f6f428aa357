/*
 * Pins the answers of the catalogue metadata calls to hand-written tables: which attributes make
 * up each system relation, what each attribute is and allows, which object types are valid, and
 * what each information code reads. The expected tables are literals, while the loops walk whole
 * numeric ranges so that gaps and extras fail as well as wrong entries. Number lists are written
 * as text and expanded into sets, and expected fatal messages are escaped into patterns before
 * they are matched. Several calls end the process on bad input, so the loops stay inside each
 * call's accepted range and separate tests cover the fatal answers.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/rpu2/rpu.h"
#include "engine/tst/harness/harness.h"

// These stand outside the unnamed namespace to keep external linkage, so that they bind to
// definitions in another translation unit.
size_t rpu_alone_rpairs_size(ARG argc);
size_t rpu_alone_mtjcond_size(uint32_t argc);
bool rpu_alone_is_status(uint64_t id);

namespace {

// "2, 18, 20-24" -> {2, 18, 20, 21, 22, 23, 24}; "all but ..." is the
// complement within 1-86.
std::set<uint64_t> numbers(const std::string& text) {
  std::string list = text;
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test; the 8 cut off below is the length of that prefix, blank included.
  bool complement = list.rfind("all but ", 0) == 0;
  if (complement) list = list.substr(8);
  std::set<uint64_t> out;
  size_t pos = 0;
  while (pos < list.size()) {
    size_t end = list.find(',', pos);
    if (end == std::string::npos) end = list.size();
    std::string item = list.substr(pos, end - pos);
    // strtoull skips the blank after a comma and stops at the dash. For " 20-24" lo is 20, the
    // dash is found at index 3 and hi is read from index 4 as 24; an item without a dash is a
    // range of one.
    uint64_t lo = std::strtoull(item.c_str(), nullptr, 10);
    size_t dash = item.find('-');
    uint64_t hi = dash == std::string::npos ? lo : std::strtoull(item.c_str() + dash + 1, nullptr, 10);
    for (uint64_t n = lo; n <= hi; n++) out.insert(n);
    pos = end + 1;
  }
  if (!complement) return out;
  std::set<uint64_t> all;
  // The complement stays within the system attribute numbers, so "all but 86" would give 1 to 85
  // and never 0 or 87.
  for (uint64_t n = 1; n <= RPU_NSYSATTS; n++)
    if (!out.count(n)) all.insert(n);
  return all;
}

// A fatal message as an extended regular expression matching it literally.
std::string literally(const std::string& text) {
  std::string out;
  for (char c : text) {
    // Parentheses and dots are common in the messages and would otherwise group or match anything:
    // "rel_owner()" has to become "rel_owner\(\)" to match itself.
    if (std::strchr("\\^$.|?*+()[]{}", c)) out += '\\';
    out += c;
  }
  return out;
}

// ---------------------------------------------------------------------------
// System relations

struct RelCase {
  RID rel;
  const char* name;
  EID otype;
  // min and max are the first and last attribute numbers, both inclusive. A 0 in otypes or reads
  // means the relation has no such attribute, and reads is compared only for REL_REL to KEY_REL.
  AID min, max, otypes, reads;
  bool in_pri;
  EID major, minor;
};
// Each min is one more than the max of the row before, from 1 up to 86. Widening one relation
// therefore shifts every later row, and with it the attribute numbers in the property lists and
// the information code table.
const RelCase rel_cases[] = {
    {1, "STATE_REL", 1, 1, 1, 0, 0, false, 4, 0},    {2, "GEN_REL", 1, 2, 7, 7, 0, false, 3, 0},
    {3, "TRAN_REL", 1, 8, 17, 13, 0, false, 3, 0},   {4, "REL_REL", 2, 18, 27, 19, 20, true, 3, 0},
    {5, "ATT_REL", 2, 28, 41, 31, 30, true, 3, 0},   {6, "DOM_REL", 2, 42, 47, 43, 42, true, 3, 0},
    {7, "KEY_REL", 2, 48, 60, 0, 54, false, 3, 0},   {8, "KATT_REL", 2, 61, 63, 0, 0, false, 3, 0},
    {9, "CON_REL", 2, 64, 66, 0, 0, false, 3, 0},    {10, "VER_REL", 1, 67, 70, 0, 0, false, 4, 2},
    {11, "MVD_REL", 2, 71, 77, 0, 0, false, 4, 2},   {12, "NDX_REL", 2, 78, 86, 0, 0, false, 4, 2},
};

TEST(SysRel, TableOfRelations) {
  for (const RelCase& c : rel_cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(rel_sysrel_name(c.rel), nullptr);
    EXPECT_STREQ(rel_sysrel_name(c.rel), c.name);
    EXPECT_EQ(rel_sysrel_otype(c.rel), c.otype);
    EXPECT_EQ(rel_att_min(c.rel), c.min);
    EXPECT_EQ(rel_att_max(c.rel), c.max);
    EXPECT_EQ(rel_otypes_att(c.rel), c.otypes);
    // rel_reads_att is fatal just outside this range, at relations 3 and 8, so asking it for every
    // row would end the test program.
    if (c.rel >= REL_REL && c.rel <= KEY_REL) {
      EXPECT_EQ(rel_reads_att(c.rel), c.reads);
    }
    EXPECT_EQ(rel_init_in_pri(c.rel) != 0, c.in_pri);
    // No row expects a 9, so a call that leaves either output unwritten fails the comparison
    // instead of passing on a leftover value.
    EID major = 9, minor = 9;
    rel_sysrel_base_version(&major, &minor, c.rel);
    EXPECT_EQ(major, c.major);
    EXPECT_EQ(minor, c.minor);
  }
  // Unlike rel_att_min, rel_att_max and rel_sysrel_otype, which are fatal at 0 and 13, these calls
  // have a quiet answer for unknown relations: null, 0, false and version 3.0.
  for (RID rel : {RID{0}, RID{13}, RID{128}, RID{1u << 20}}) {
    EXPECT_EQ(rel_sysrel_name(rel), nullptr) << rel;
    EXPECT_EQ(rel_otypes_att(rel), 0u) << rel;
    EXPECT_FALSE(rel_init_in_pri(rel)) << rel;
    EID major = 9, minor = 9;
    rel_sysrel_base_version(&major, &minor, rel);
    EXPECT_EQ(major, 3u) << rel;
    EXPECT_EQ(minor, 0u) << rel;
  }
}

TEST(SysRel, AttributesNumberedConsecutivelyRelationByRelation) {
  // next is the number the following relation must start at. Relation 1 ends at 1, so relation 2
  // must start at 2; it ends at 7, so relation 3 must start at 8.
  AID next = 1;
  for (RID rel = 1; rel <= RPU_NSYSRELS; rel++) {
    ASSERT_EQ(rel_att_min(rel), next) << rel;
    ASSERT_GE(rel_att_max(rel), rel_att_min(rel)) << rel;
    for (AID att = rel_att_min(rel); att <= rel_att_max(rel); att++) EXPECT_EQ(rel_sysatt_rel(att), rel) << att;
    // The two special attributes must lie inside their own relation. The reads call is made only
    // where it is not fatal, and 0 stands for none and is skipped.
    for (AID att : {rel_otypes_att(rel), rel >= REL_REL && rel <= KEY_REL ? rel_reads_att(rel) : AID{0}}) {
      if (att == 0) continue;
      EXPECT_EQ(rel_sysatt_rel(att), rel) << att;
    }
    next = rel_att_max(rel) + 1;
  }
  // After the last relation, which ends at 86, next is 87; any other value means the relation and
  // attribute counts disagree.
  EXPECT_EQ(next, RPU_NSYSATTS + 1);
}

// ---------------------------------------------------------------------------
// System attributes

TEST(SysAtt, NamesEntryTypesScopesAndReferences) {
  std::set<std::string> names;
  for (AID att = 1; att <= RPU_NSYSATTS; att++) {
    const char* name = rel_sysatt_name(att);
    // An assertion rather than an expectation, because the name is turned into a std::string below
    // and a null pointer there would be undefined behaviour.
    ASSERT_NE(name, nullptr) << att;
    // Every attribute is named after its relation.
    std::string rel = rel_sysrel_name(rel_sysatt_rel(att));
    EXPECT_EQ(std::string(name).rfind(rel, 0), 0u) << name;
    names.insert(name);
    EXPECT_TRUE(rel_att_etype(att) >= 18 && rel_att_etype(att) <= 20) << att;
    EXPECT_TRUE(rel_sysatt_otype(att) == 1 || rel_sysatt_otype(att) == 2) << att;
    // 0 means the attribute refers to no relation. The loop must not step outside the system
    // attributes, since this call is fatal for 0 and for numbers such as 87 and 1023.
    RID pk = rel_sysatt_pkrel(att);
    EXPECT_TRUE(pk == 0 || (pk >= GEN_REL && pk <= VER_REL)) << att;
  }
  // The set drops repeats, so reaching the full count proves that no two attributes share a name.
  EXPECT_EQ(names.size(), RPU_NSYSATTS);
  EXPECT_STREQ(rel_sysatt_name(1), "STATE_REL_ATT");
  EXPECT_STREQ(rel_sysatt_name(41), "ATT_REL_MERGEDBITS");
  EXPECT_STREQ(rel_sysatt_name(86), "NDX_REL_JOINTYPE");
  for (AID att : {AID{0}, AID{87}, AID{1023}, AID{1024}}) EXPECT_EQ(rel_sysatt_name(att), nullptr) << att;

  struct Case {
    AID att;
    EID otype;
    ARG etype;
    RID pkrel;
  } cases[] = {
      {STATE_REL_ATT, 1, 20, 0},        {GEN_REL_OTYPES, 1, 19, 0},        {GEN_REL_CHILDS, 1, 20, TRAN_REL},
      {TRAN_REL_VARYBITS, 1, 18, 0},    {REL_REL_TUSCS, 1, 20, 0},         {REL_REL_OTYPES, 2, 19, 0},
      {REL_REL_GARBAGES, 1, 20, 0},     {REL_REL_VERS, 2, 19, VER_REL},    {ATT_REL_RELS, 1, 19, REL_REL},
      {ATT_REL_DOMS, 1, 19, DOM_REL},   {ATT_REL_COLS, 2, 19, 0},          {ATT_REL_ALLBITS, 2, 18, 0},
      {DOM_REL_DEFAULTS, 2, 20, 0},     {KEY_REL_REFS, 1, 19, KEY_REL},    {KEY_REL_ENABLED, 2, 18, 0},
      {KATT_REL_ATTS, 1, 19, ATT_REL},  {CON_REL_CONTYPE, 1, 20, 0},       {VER_REL_MVS, 1, 20, REL_REL},
      {MVD_REL_BASEDOMS, 1, 19, DOM_REL}, {MVD_REL_UNAPPLIED, 2, 20, 0},   {NDX_REL_BASES, 1, 19, ATT_REL},
      {NDX_REL_JOINTYPE, 1, 19, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(rel_sysatt_name(c.att));
    EXPECT_EQ(rel_sysatt_otype(c.att), c.otype);
    EXPECT_EQ(rel_att_etype(c.att), c.etype);
    EXPECT_EQ(rel_sysatt_pkrel(c.att), c.pkrel);
  }
  // Numbers that are not system attributes get entry type 20 instead of a fatal error.
  for (AID att : {AID{0}, AID{87}, AID{1024}, AID{2000}}) EXPECT_EQ(rel_att_etype(att), 20u) << att;
  for (AID att : {AID{0}, AID{1}, AID{21}, AID{23}, AID{33}, AID{35}, AID{86}, AID{1024}})
    EXPECT_EQ(rel_scope_tbl(att), 1u) << att;
  // These two are the exceptions: the attributes asked just above answer 1.
  EXPECT_EQ(rel_scope_tbl(REL_REL_STMTMACHS), 3u);
  EXPECT_EQ(rel_scope_tbl(ATT_REL_STMTCHS), 3u);
  // From 1024 the answer is a plain 0 again, while 1023 is fatal; the fatal test for this call
  // holds the other side of that border.
  EXPECT_EQ(rel_sysatt_pkrel(1024), 0u);
  EXPECT_EQ(rel_sysatt_pkrel(5000), 0u);
}

TEST(SysAtt, BaseVersions) {
  struct Case {
    AID att;
    EID major, minor;
  } cases[] = {{1, 4, 0},  {2, 3, 0},  {13, 4, 2}, {14, 4, 3}, {17, 4, 2}, {22, 4, 1}, {33, 4, 1},
               {60, 4, 4}, {64, 4, 0}, {65, 4, 0}, {66, 3, 0}, {70, 4, 3}, {74, 4, 3}, {86, 4, 3}};
  for (const Case& c : cases) {
    // minor starts at 9 because several rows expect 0, which a call that wrote nothing would
    // otherwise satisfy.
    EID major = 0, minor = 9;
    rel_sysatt_base_version(&major, &minor, c.att);
    // Folding the pair into one number, 4.2 into 42, lets versions be compared in order below; it
    // holds as long as minor stays under 10.
    EXPECT_EQ(major * 10 + minor, c.major * 10 + c.minor) << c.att;
  }
  // No attribute is older than its relation, and 4.4 is the newest format.
  for (AID att = 1; att <= RPU_NSYSATTS; att++) {
    EID amaj, amin, rmaj, rmin;
    rel_sysatt_base_version(&amaj, &amin, att);
    rel_sysrel_base_version(&rmaj, &rmin, rel_sysatt_rel(att));
    EXPECT_LE(amaj * 10 + amin, 44u) << att;
    EXPECT_GE(amaj * 10 + amin, rmaj * 10 + rmin) << att;
  }
}

// The predicates, each with the attributes it holds for and its answer
// outside 1-86 (-1: fatal).
struct PropCase {
  const char* name;
  BOOL (*fn)(AID);
  // A list in the form numbers() reads. Attributes it leaves out must answer false, so a new
  // attribute has to be considered for every row.
  const char* holds;
  int outside;
};
const PropCase prop_cases[] = {
    {"rel_stores_cols", rel_stores_cols, "2, 18, 20-24, 30, 32-35, 37, 42, 75, 77", 0},
    {"rel_stores_logs", rel_stores_logs, "18, 20-24, 32, 34, 35, 37, 75", 0},
    {"rel_tuple_based", rel_tuple_based, "18, 20-24, 30, 32-35, 75, 77", -1},
    {"rel_att_has_garbage", rel_att_has_garbage, "18, 24, 30, 32", -1},
    {"rel_stores_eids", rel_stores_eids, "30, 33, 37, 39, 47, 77", 0},
    {"rel_in_readonly", rel_in_readonly, "2-20, 26-31, 35-38, 40, 42, 43, 46, 67-86", 1},
    {"rel_initially_null", rel_initially_null, "21-23, 25, 27, 32-37, 56", 0},
    {"rel_needed_in_pub", rel_needed_in_pub, "all but 22, 23, 27, 33-37, 55, 56", 1},
    {"rel_att_init_in_pri", rel_att_init_in_pri, "19-23, 25-27, 30-37, 39, 47, 55, 56, 75, 77", 0},
    {"rel_updates_att", rel_updates_att, "39, 47", 0},
    {"rel_sysatt_init_readset", rel_sysatt_init_readset, "20, 30, 42", 0},
    {"rel_sysatt_init_change", rel_sysatt_init_change, "21, 32, 35, 37", 0},
    {"rel_att_not_need_inst", rel_att_not_need_inst,
     "1-18, 21-25, 27-29, 32-38, 40-46, 48-52, 55-74, 76, 78-85", 0},
    {"rel_att_need_updates_inst", rel_att_need_updates_inst, "20, 26, 39, 47, 53, 54, 75, 77, 86", 1},
    {"rel_att_need_inserts_inst", rel_att_need_inserts_inst, "19, 30, 31", 0},
    {"rel_att_can_be_cloned", rel_att_can_be_cloned, "86", 1},
};

TEST(SysAtt, PropertiesFollowTheirLists) {
  for (const PropCase& c : prop_cases) {
    SCOPED_TRACE(c.name);
    std::set<uint64_t> holds = numbers(c.holds);
    // Inside the range only truth is compared, in both directions; outside it the exact value 0 or
    // 1 is required.
    for (AID att = 1; att <= RPU_NSYSATTS; att++) EXPECT_EQ(c.fn(att) != 0, holds.count(att) == 1) << att;
    // Calling such a predicate outside the range would end the process, so its message is checked
    // in Fatal.AttributeRange instead.
    if (c.outside < 0) continue;
    for (AID att : {AID{0}, AID{87}, AID{1023}, AID{1024}, AID{2000}}) EXPECT_EQ(c.fn(att), c.outside) << att;
  }
}

TEST(SysAtt, AttributeEightySixAnswersInstantiationAsAUserAttribute) {
  EXPECT_FALSE(rel_att_not_need_inst(86));
  EXPECT_TRUE(rel_att_not_need_inst(85));
  // This agrees with the lists above: the two predicates that list 86 answer 1 outside the range,
  // and the two that omit it answer 0. Changing an outside answer means changing the entry for 86
  // with it.
  for (auto fn : {rel_att_not_need_inst, rel_att_need_updates_inst, rel_att_need_inserts_inst, rel_att_can_be_cloned})
    EXPECT_EQ(fn(86), fn(1024));
  // The other predicates still take 86 as the system attribute it is.
  EXPECT_TRUE(rel_in_readonly(86));
  // For 1024 this call is fatal, so a plain false shows that 86 is still taken as inside the range
  // here.
  EXPECT_FALSE(rel_tuple_based(86));
  EXPECT_TRUE(rel_in_readonly(0));
  EXPECT_TRUE(rel_in_readonly(2000));
  EXPECT_FALSE(rel_in_readonly(1));
}

// ---------------------------------------------------------------------------
// Object types

struct OtypeTable {
  RID sys;
  // Complete, not a sample: a type below 0x10000 that is not listed must be refused for this
  // relation.
  std::vector<EID> valid;
};

std::vector<OtypeTable> otype_tables() {
  std::vector<EID> dom = {0};
  const EID extra[] = {0x40, 0x100, 0x2000, 0x4000};
  // The four extra bits combine freely, but only on top of 0x4. Subset 5 picks the first and third
  // and gives 0x4 | 0x40 | 0x2000 = 0x2044; with the plain 0 that makes 17 valid types.
  for (unsigned subset = 0; subset < 16; subset++) {
    EID t = 0x4;
    for (unsigned b = 0; b < 4; b++)
      if (subset & (1u << b)) t |= extra[b];
    dom.push_back(t);
  }
  return {
      {GEN_REL, {0, 0x200, 0x1200}},
      {REL_REL, {0, 0x1, 0x2, 0xa, 0x20, 0x400, 0x404, 0x40c, 0x8404, 0x840c}},
      {ATT_REL, {0, 0x1, 0x2, 0x4, 0xa, 0xc, 0x20, 0xa0}},
      {DOM_REL, dom},
      {MVD_REL, {0, 0x20, 0xa0}},
  };
}

TEST(Otype, RulesGiveTheTableOfValidTypes) {
  for (const OtypeTable& t : otype_tables()) {
    std::set<EID> valid(t.valid.begin(), t.valid.end());
    int mismatches = 0;
    for (EID otype = 0; otype < 0x10000; otype++) {
      bool got = rel_valid_otype(t.sys, otype) != 0;
      // The increment sits behind the comparison, so every mismatch is counted but only the first
      // five are printed. A broken rule could otherwise flood the log with thousands of lines.
      if (got != (valid.count(otype) == 1) && ++mismatches <= 5)
        ADD_FAILURE() << "relation " << t.sys << " otype 0x" << std::hex << otype << " answered " << got;
    }
    EXPECT_EQ(mismatches, 0) << t.sys;
    // Higher bits must be refused even when the low ones form a valid type. Cut to 16 bits,
    // 0x10004 would become 0x4, and cut to 32 bits, 1 << 40 would become 0, which each table
    // accepts.
    for (EID otype : {EID{0x10000}, EID{0x10004}, EID{1} << 40, ~EID{0}}) EXPECT_FALSE(rel_valid_otype(t.sys, otype));
  }
  // 0x8 and 0x40 are valid only along with another bit: 0xa is 0x8 with 0x2, and 0x44 is 0x40 with
  // 0x4.
  EXPECT_FALSE(rel_valid_otype(REL_REL, 0x8));
  EXPECT_TRUE(rel_valid_otype(ATT_REL, 0xa));
  EXPECT_FALSE(rel_valid_otype(DOM_REL, 0x40));
  EXPECT_TRUE(rel_valid_otype(DOM_REL, 0x44));
}

TEST(Otype, OtherRelationsPassTheGeneralRulesThenAreFatal) {
  // The general rules answer before the relation is looked at.
  EXPECT_FALSE(rel_valid_otype(TRAN_REL, 0x10));
  EXPECT_FALSE(rel_valid_otype(KEY_REL, 0x800));
  // Relation 13 would be fatal if it were looked at; the plain false shows that 0x1 and 0x2
  // together are refused first.
  EXPECT_FALSE(rel_valid_otype(13, 0x3));
  // Type 0x1 passes the general rules, so the call gets as far as the relation and fails there.
  for (RID sys : {RID{0}, RID{1}, RID{3}, RID{7}, RID{12}, RID{13}})
    EXPECT_FATAL(rel_valid_otype(sys, 0x1), literally("rel_valid_otype(" + std::to_string(sys) + " 1): invalid sys\n"));
}

TEST(Otype, Owner) {
  struct Case {
    RID rel;
    EID otype;
    bool owned;
  } cases[] = {
      {ATT_REL, 0x2, false}, {ATT_REL, 0xa, true},  {ATT_REL, 0x1, true},    {ATT_REL, 0x4, false},
      {ATT_REL, 0xc, true},  {ATT_REL, 0x20, true}, {ATT_REL, 0xa0, true},   {ATT_REL, 0, true},
      {REL_REL, 0x404, false}, {REL_REL, 0x40c, true}, {REL_REL, 0x400, true}, {REL_REL, 0x8404, false},
      // A global or temporary-kind type answers for any relation.
      {DOM_REL, 0x1, true},  {GEN_REL, 0x200, true}, {KEY_REL, 0x20, true},  {99, 0x400, true},
  };
  // Adding 0x8 turns unowned into owned: 0x2 against 0xa and 0x4 against 0xc for ATT_REL, 0x404
  // against 0x40c for REL_REL. Relation 99 gets an answer because type 0x400 settles the matter
  // before the relation counts.
  for (const Case& c : cases) EXPECT_EQ(rel_owner(c.rel, c.otype) != 0, c.owned) << c.rel << " " << c.otype;
  // None of these three types is settled by its own bits, so the relation has to decide, and these
  // relations have no rule for it.
  EXPECT_FATAL(rel_owner(DOM_REL, 0x44), literally("rel_owner() sysrel not specd\n"));
  EXPECT_FATAL(rel_owner(GEN_REL, 0x2), literally("rel_owner() sysrel not specd\n"));
  EXPECT_FATAL(rel_owner(KEY_REL, 0xa), literally("rel_owner() sysrel not specd\n"));
}

// ---------------------------------------------------------------------------
// Information codes

struct InfoRelCase {
  RID rel;
  // Codes in ordinary name their relation whether the flag is 0 or 1. Codes in internal do so only
  // with flag 1 and give -10201 without it.
  const char* ordinary;
  const char* internal;
};
// The row with relation 0 holds codes that are valid but belong to no relation, so their answer 0
// must stay distinct from -10201 for an unknown code.
const InfoRelCase info_rel_cases[] = {
    {TRAN_REL, "225-228", "229-234"},
    {GEN_REL, "241-244", "245-247"},
    {DOM_REL, "257-261", "262-264"},
    {REL_REL, "273-284, 353", "285-290"},
    {ATT_REL, "305-315", "316-319"},
    {MVD_REL, "321, 322", "323-327"},
    {KEY_REL, "337-345", "346-351"},
    {KATT_REL, "", "354-356"},
    {NDX_REL, "369-377", ""},
    {VER_REL, "", "399-402"},
    {0, "385-390", "391-398"},
};

TEST(Info, RelationOfEachCodeWithAndWithoutTheInternalFlag) {
  std::set<ARG> assigned;
  for (const InfoRelCase& c : info_rel_cases) {
    for (uint64_t what : numbers(c.ordinary)) {
      EXPECT_EQ(rel_info_what_rel(ARG(what), 0), BINT(c.rel)) << what;
      EXPECT_EQ(rel_info_what_rel(ARG(what), 1), BINT(c.rel)) << what;
      assigned.insert(ARG(what));
    }
    for (uint64_t what : numbers(c.internal)) {
      EXPECT_EQ(rel_info_what_rel(ARG(what), 0), -10201) << what;
      EXPECT_EQ(rel_info_what_rel(ARG(what), 1), BINT(c.rel)) << what;
      assigned.insert(ARG(what));
    }
  }
  // Walks past both ends and through the gaps between the lists, such as 235 to 240. Unassigned
  // codes must be unknown to all of these calls, not just to the first.
  for (ARG what = 0; what < 1000; what++) {
    if (assigned.count(what)) continue;
    EXPECT_EQ(rel_info_what_rel(what, 0), -10201) << what;
    EXPECT_EQ(rel_info_what_rel(what, 1), -10201) << what;
    EXPECT_EQ(rel_info_what_att(what), 0u) << what;
    EXPECT_FALSE(rel_info_is_derived(what)) << what;
  }
  // 225 + 0x10000 would turn into the valid code 225 if the argument were cut to 16 bits.
  for (ARG what : {ARG{0xFFFFFFFF}, ARG{225 + 0x10000}}) EXPECT_EQ(rel_info_what_rel(what, 1), -10201);
  EXPECT_EQ(rel_info_what_rel(229, 0), -10201);
  EXPECT_EQ(rel_info_what_rel(229, 1), 3);
  EXPECT_EQ(rel_info_what_rel(385, 0), 0);
  EXPECT_EQ(rel_info_what_rel(385, 1), 0);
}

TEST(Info, AttributeOfEachCode) {
  // Every code the attribute table lists, with the attribute it reads.
  struct Case {
    AID att;
    // Usually one code per attribute, but 20 is read by 276 and 353, and 42 by 258 and 259.
    std::vector<ARG> whats;
  } cases[] = {
      {2, {246}},  {3, {244}},  {4, {243}},  {5, {242}},       {6, {245}},  {7, {241}},  {8, {230}},
      {9, {229}},  {10, {228}}, {11, {227}}, {12, {226}},      {13, {231}}, {14, {225}}, {15, {233}},
      {16, {234}}, {17, {232}}, {18, {275}}, {19, {273}},      {20, {276, 353}},         {21, {277}},
      {22, {278}}, {23, {289}}, {24, {279}}, {25, {285}},      {26, {287}}, {27, {288}}, {28, {309}},
      {29, {308}}, {30, {306}}, {31, {305}}, {32, {311}},      {33, {316}}, {34, {312}}, {35, {313}},
      {36, {310}}, {37, {314}}, {38, {318}}, {39, {315}},      {41, {319}}, {42, {258, 259}},
      {43, {257}}, {44, {260}}, {45, {262}}, {46, {263}},      {47, {261}}, {48, {347}}, {49, {346}},
      {50, {348}}, {51, {342}}, {52, {341}}, {53, {338}},      {54, {340}}, {55, {339}}, {56, {350}},
      {57, {343}}, {58, {344}}, {59, {345}}, {60, {351}},      {61, {354}}, {62, {355}}, {63, {356}},
      {67, {399}}, {68, {400}}, {69, {401}}, {70, {402}},      {71, {323}}, {72, {324}}, {73, {325}},
      {74, {326}}, {75, {321}}, {76, {327}}, {77, {322}},      {78, {369}}, {79, {370}}, {80, {372}},
      {81, {371}}, {82, {373}}, {83, {374}}, {84, {375}},      {85, {376}}, {86, {377}},
  };
  std::set<ARG> reading;
  for (const Case& c : cases) {
    for (ARG what : c.whats) {
      EXPECT_EQ(rel_info_what_att(what), c.att) << what;
      // An attribute code belongs to the attribute's relation.
      EXPECT_EQ(rel_info_what_rel(what, 1), BINT(rel_sysatt_rel(c.att))) << what;
      reading.insert(what);
    }
  }
  // Every other code reads no attribute: the computed codes and the constants.
  for (ARG what = RPU_WHAT_MIN; what <= RPU_WHAT_MAX; what++)
    if (!reading.count(what)) {
      EXPECT_EQ(rel_info_what_att(what), 0u) << what;
    }
  // These are the attributes without a row above, so no code may lead to them.
  for (AID att : {AID{1}, AID{40}, AID{64}, AID{65}, AID{66}})
    for (ARG what = RPU_WHAT_MIN; what <= RPU_WHAT_MAX; what++) EXPECT_NE(rel_info_what_att(what), att);
}

TEST(Info, ExistDerivedBaseAndConstants) {
  std::set<uint64_t> exist = numbers("264, 286, 317, 349");
  // The exist codes are all derived as well, so 264, 286, 317 and 349 appear in both lists.
  std::set<uint64_t> derived = numbers("264, 274, 280-284, 286, 307, 317, 337, 349");
  for (ARG what = 0; what < 1000; what++) {
    EXPECT_EQ(rel_info_is_exist(what) != 0, exist.count(what) == 1) << what;
    EXPECT_EQ(rel_info_is_derived(what) != 0, derived.count(what) == 1) << what;
    // Codes 281 to 283 build on 276, and 307 on 306; the bases themselves are ordinary codes that
    // read attributes 20 and 30. Everything else has base 0.
    ARG base = what >= 281 && what <= 283 ? 276 : what == 307 ? 306 : 0;
    EXPECT_EQ(rel_info_base_what(what), base) << what;
    const BINT constants[] = {128, 1024, 9, 64, 65, 66};
    // The range test keeps the index within 0 to 5: 385 takes 128, 386 takes 1024 and 390 takes
    // 66.
    BINT constant = what >= 385 && what <= 390 ? constants[what - 385] : -10201;
    EXPECT_EQ(rel_constant(what), constant) << what;
  }
  EXPECT_EQ(rel_constant(0xFFFFFFFF), -10201);
  EXPECT_EQ(rel_info_base_what(0xFFFFFFFF), 0u);
  EXPECT_EQ(rel_info_what_att(0xFFFFFFFF), 0u);
}

// ---------------------------------------------------------------------------
// Fatal paths, at both ends of each range

TEST(Fatal, AttributeRange) {
  for (AID att : {AID{0}, AID{87}, AID{1024}}) {
    // All five calls must fail with the message of rel_sysatt_rel, whichever one was made, so
    // giving one of them its own range check and text would break this.
    std::string msg = literally("rel_sysatt_rel(): bad att " + std::to_string(att) + "\n");
    // Left unset on purpose: the call that would fill them must not return.
    EID major, minor;
    EXPECT_FATAL(rel_sysatt_rel(att), msg);
    EXPECT_FATAL(rel_sysatt_otype(att), msg);
    EXPECT_FATAL(rel_tuple_based(att), msg);
    EXPECT_FATAL(rel_att_has_garbage(att), msg);
    EXPECT_FATAL(rel_sysatt_base_version(&major, &minor, att), msg);
  }
}

TEST(Fatal, RelationRanges) {
  for (RID rel : {RID{0}, RID{13}}) {
    std::string n = std::to_string(rel);
    EXPECT_FATAL(rel_att_max(rel), literally("rel_att_max(): error invalid rel " + n + "\n"));
    EXPECT_FATAL(rel_att_min(rel), literally("rel_att_min(): error invalid rel " + n + "\n"));
    EXPECT_FATAL(rel_sysrel_otype(rel), literally("rel_sysrel_otype(): bad sysrel " + n + "\n"));
  }
  // The nearest neighbours of the accepted range 4 to 7.
  for (RID rel : {RID{3}, RID{8}})
    EXPECT_FATAL(rel_reads_att(rel), literally("rel_reads_att(): invalid sysrel " + std::to_string(rel) + "\n"));
}

TEST(Fatal, ReferredRelationBetweenSystemAndUserAttributes) {
  // Numbers without a name print an empty name.
  for (AID att : {AID{0}, AID{87}, AID{100}, AID{1023}})
    EXPECT_FATAL(rel_sysatt_pkrel(att),
                 literally("FATAL ERROR: rel_sysatt_pkrel() pk for att /" + std::to_string(att) + " not defined\n"));
}

// ---------------------------------------------------------------------------
// Shared records

TEST(Records, PairListLayoutAndSize) {
  // A 24-byte header followed by 32 bytes for each pair, so three pairs take 120 bytes.
  EXPECT_EQ(rpu_alone_rpairs_size(0), 24u);
  EXPECT_EQ(rpu_alone_rpairs_size(3), 24u + 3 * 32);
  EXPECT_EQ(rpu_alone_mtjcond_size(2), 8u + 2 * sizeof(void*));
  // A list of exactly argc pairs, written through the fields and read as bytes.
  const ARG argc = 2;
  // Two pairs need 24 + 2 * 32 = 88 bytes, or 11 words. Allocating whole 64-bit words gives the
  // alignment the 8-byte fields need, and the size divides by 8 without remainder.
  auto store = std::make_unique<uint64_t[]>(rpairs_size(argc) / 8);
  auto* list = reinterpret_cast<RPAIRS*>(store.get());
  list->argc = argc;
  list->what = 513;
  list->lndxatt = 0x1111;
  list->rndxatt = 0x2222;
  // Values differ between the pairs, so a wrong stride shows: the second pair starts with 1026 and
  // 2050 and ends with 1, where the first ends with 0.
  for (ARG i = 0; i < argc; i++) list->pairs[i] = RPAIR{1025 + i, 2049 + i, 1, 2, 1281, i};
  const auto* bytes = reinterpret_cast<const unsigned char*>(store.get());
  uint64_t eid;
  uint32_t u32;
  // Copying bytes out at fixed offsets checks the layout independently of the field names, so
  // reordering or resizing a field fails here even though the code still compiles.
  std::memcpy(&u32, bytes + 4, 4);
  EXPECT_EQ(u32, 513u);
  std::memcpy(&eid, bytes + 16, 8);
  EXPECT_EQ(eid, 0x2222u);
  // 24 skips the header, 32 the first pair and 8 the first field of the second pair.
  std::memcpy(&eid, bytes + 24 + 32 + 8, 8);  // snd of the second pair
  EXPECT_EQ(eid, 2050u);
  std::memcpy(&u32, bytes + 24 + 32 + 28, 4);  // flag of the second pair
  EXPECT_EQ(u32, 1u);
}

TEST(Records, StatusIdentifiers) {
  EXPECT_FALSE(rpu_alone_is_status(0));
  EXPECT_FALSE(rpu_alone_is_status(0x7FFFFFFFFFFFFFFE));
  EXPECT_TRUE(rpu_alone_is_status(RPU_UNSET));
  // The cast extends the sign, so -10201 becomes 0xFFFFFFFFFFFFD827, near the top of the unsigned
  // range; a negative answer carried in an identifier must still be recognised as a status.
  EXPECT_TRUE(rpu_alone_is_status(static_cast<uint64_t>(BINT{-10201})));
}

}  // namespace
