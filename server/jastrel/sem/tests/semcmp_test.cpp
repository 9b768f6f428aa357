/*
 * Builds small expression trees node by node and checks what the tree comparison answers for pairs
 * of them: 0 for the same, 1 for different. The fixture's helpers allocate nodes from one builder
 * and join them with relative links, and cmp runs the comparison in both directions. One table of
 * named cases covers predicates, lists, ranges and constants; column references and parse-tree
 * names have tests of their own. Column symbols are compared by number unless a symbol table is
 * passed, and then by the column each entry describes.
 */
#include "server/jastrel/sem/tree/semcmp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

#include "engine/tst/harness/harness.h"
#include "server/jastrel/sem/tests/node_test.h"
#include "server/jastrel/sem/tree/semtags.h"

namespace {

// The members are public because the lambdas in the case table reach them through a Compare&,
// which a test class derived from this one could not do with protected members.
class Compare : public NodeTest {
 public:
  // Returns the answer for a against b. The reversed call must agree, so a result that depends on
  // the order of the operands fails even where the expected value matches. Leaving tab null makes
  // column symbols compare by number.
  XLONG cmp(XLONG* a, XLONG* b, const semCST_t* tab = nullptr) {
    XLONG r = semExprTreeCompare(&env_, reinterpret_cast<char*>(a), reinterpret_cast<char*>(b), semRelativePtr, tab);
    // Sameness is symmetric.
    EXPECT_EQ(r, semExprTreeCompare(&env_, reinterpret_cast<char*>(b), reinterpret_cast<char*>(a), semRelativePtr, tab));
    return r;
  }
  // A constant of the given type whose value bytes start at word 3.
  XLONG* konst(XLONG type, const void* bytes, size_t n) {
    // Three words come before the value, which is rounded up to whole words: five bytes need (5 +
    // 7) / 8 = 1 word, so the node has four.
    XLONG* k = b->node(semPCON, 3 + static_cast<int64_t>((n + 7) / 8));
    memset(k + 3, 0x5A, (n + 7) / 8 * 8);  // not cleared in real trees either
    k[semPCON_type] = type;
    // Copied after the filler, so 0x5A remains only behind the value: with n = 5 the last three
    // bytes of the word keep it.
    memcpy(k + 3, bytes, n);
    return k;
  }
  // The value is a four-byte length followed by the whole text. len may be smaller than the text,
  // which leaves bytes in the node that do not belong to the value: varchar("abcdefgh", 3) stores
  // all eight characters and a length of 3.
  XLONG* varchar(const std::string& declared, uint32_t len, XLONG typeHigh = 0) {
    std::string v(4, '\0');
    memcpy(v.data(), &len, 4);
    v += declared;
    // The low 32 bits carry the type and the size of the text, so eight characters give
    // 0x60000008; typeHigh fills only the upper half, which the comparison is expected to ignore.
    return konst((typeHigh << 32) | 0x60000000 | static_cast<XLONG>(declared.size()), v.data(), v.size());
  }
  // r may be null, as for a predicate with a single operand. onClause is the join mark: 2207 has
  // to compare equal to no mark at all, while another value such as 5 has to count as a
  // difference.
  XLONG* pred(XLONG op, XLONG* l, XLONG* r, XLONG onClause = 0) {
    XLONG* p = b->node(semPREDEXPR);
    p[semPREDEXPR_op] = op;
    b->link(p, semPREDEXPR_rpLeftExpr, l);
    b->link(p, semPREDEXPR_rpRightExpr, r);
    p[semPREDEXPR_JoinOnPred] = onClause;
    return p;
  }
  XLONG* col(XLONG csn) {
    XLONG* c = b->node(semPCOL);
    c[semPCOL_csn] = csn;
    return c;
  }
  // Entries are chained in the order given and duplicates are kept, so {1, 2, 2} makes three
  // entries. Finding it equal to {2, 1} therefore takes a comparison by membership, not by
  // position or count.
  XLONG* inlist(XLONG* left, std::initializer_list<XLONG> values) {
    XLONG* p = b->node(semPREDINLIST);
    b->link(p, semPREDEXPR_rpLeftExpr, left);
    XLONG* prev = nullptr;
    for (XLONG v : values) {
      XLONG* e = b->node(semPROJCON);
      b->link(e, semPROJCON_rpExpr, num(v));
      if (prev)
        b->link(prev, semPROJNODE_next, e);
      else
        b->link(p, semPREDINLIST_rpConstList, e);
      prev = e;
    }
    return p;
  }
  // An IN list of constants ('c', value) and parameter markers ('?', sequence).
  XLONG* mixed(XLONG* left, std::initializer_list<std::pair<char, XLONG>> entries) {
    XLONG* p = b->node(semPREDINLIST);
    b->link(p, semPREDEXPR_rpLeftExpr, left);
    XLONG* prev = nullptr;
    // Both kinds hang on the same chain, so one list can hold a constant 1 and a marker 1, which
    // must not be taken for each other.
    for (const auto& [kind, v] : entries) {
      XLONG* e = b->node(kind == '?' ? semPROJVAR : semPROJCON);
      if (kind == '?')
        e[semPROJVAR_sequence] = v;
      else
        b->link(e, semPROJCON_rpExpr, num(v));
      if (prev)
        b->link(prev, semPROJNODE_next, e);
      else
        b->link(p, semPREDINLIST_rpConstList, e);
      prev = e;
    }
    return p;
  }
  // The indicator is the same in each range built here, so two ranges can differ only in column,
  // flags and bounds. lo and hi may be one node, to which both links then lead.
  XLONG* range(XLONG csn, XLONG flags, XLONG* lo, XLONG* hi) {
    XLONG* r = b->node(semPREDRANGE);
    r[semPREDRANGE_csn] = csn;
    r[semPREDRANGE_indicator] = 1;
    r[semPREDRANGE_flags] = flags;
    b->link(r, semPREDRANGE_rpLoValue, lo);
    b->link(r, semPREDRANGE_rpHiValue, hi);
    return r;
  }
  // The items occupy consecutive link words from rpFirst on, so two items need a node of four
  // words. Their order in the argument list is their order in the node.
  XLONG* andn(std::initializer_list<XLONG*> items) {
    XLONG* a = b->node(semPANDN, 2 + static_cast<int64_t>(items.size()));
    a[semPANDN_nItems] = static_cast<XLONG>(items.size());
    int i = 0;
    for (XLONG* it : items) b->link(a, semPANDN_rpFirst + i++, it);
    return a;
  }
  // Makes a bare node for kinds judged by their kind alone. The cases compare such a node with
  // itself and still expect 1. A tag of 0 leaves the node's first word as the builder made it.
  XLONG* tagged(semNodeType_t type, XLONG tag = 0) {
    XLONG* n = b->node(type, 8);
    if (tag) n[0] = tag;
    return n;
  }
};

TEST_F(Compare, CasesByKind) {
  struct Case {
    const char* name;
    std::function<XLONG(Compare&)> run;
    XLONG expect;
  };
  // Each entry holds a function, not a finished tree, so its nodes are built only when the case
  // runs.
  Case cases[] = {
      {"IN lists as sets", [](Compare& t) { return t.cmp(t.inlist(t.col(1), {1, 2, 2}), t.inlist(t.col(1), {2, 1})); }, 0},
      {"IN lists in order", [](Compare& t) { return t.cmp(t.inlist(t.col(1), {1, 2}), t.inlist(t.col(1), {1, 2})); }, 0},
      {"IN lists with another value", [](Compare& t) { return t.cmp(t.inlist(t.col(1), {1, 2}), t.inlist(t.col(1), {1, 3})); }, 1},
      {"IN lists on other columns", [](Compare& t) { return t.cmp(t.inlist(t.col(1), {1}), t.inlist(t.col(2), {1})); }, 1},
      // A marker's entry holds its sequence, not a link: compared by kind.
      {"IN lists of other markers",
       [](Compare& t) { return t.cmp(t.mixed(t.col(1), {{'?', 1}, {'?', 2}}), t.mixed(t.col(1), {{'?', 3}, {'?', 4}})); }, 1},
      {"IN lists of the same markers",
       [](Compare& t) { return t.cmp(t.mixed(t.col(1), {{'?', 1}, {'?', 2}}), t.mixed(t.col(1), {{'?', 2}, {'?', 1}})); }, 0},
      {"mixed IN lists, another marker",
       [](Compare& t) { return t.cmp(t.mixed(t.col(1), {{'c', 1}, {'?', 1}}), t.mixed(t.col(1), {{'c', 1}, {'?', 2}})); }, 1},
      {"mixed IN lists as sets",
       [](Compare& t) { return t.cmp(t.mixed(t.col(1), {{'c', 1}, {'?', 1}}), t.mixed(t.col(1), {{'?', 1}, {'c', 1}})); }, 0},
      {"a marker against a constant",
       [](Compare& t) { return t.cmp(t.mixed(t.col(1), {{'c', 1}}), t.mixed(t.col(1), {{'?', 1}})); }, 1},
      {"ON clause of an inner join against WHERE",
       [](Compare& t) { return t.cmp(t.pred(5, t.col(1), t.num(3), 2207), t.pred(5, t.col(1), t.num(3), 0)); }, 0},
      {"other join-predicate marks differ",
       [](Compare& t) { return t.cmp(t.pred(5, t.col(1), t.num(3), 5), t.pred(5, t.col(1), t.num(3), 0)); }, 1},
      {"other operator", [](Compare& t) { return t.cmp(t.pred(5, t.col(1), t.num(3)), t.pred(6, t.col(1), t.num(3))); }, 1},
      {"IS NULL: none against none", [](Compare& t) { return t.cmp(t.pred(1, t.col(4), nullptr), t.pred(1, t.col(4), nullptr)); }, 0},
      {"none against an operand", [](Compare& t) { return t.cmp(t.pred(1, t.col(4), nullptr), t.pred(1, t.col(4), t.num(0))); }, 1},
      {"EXISTS never", [](Compare& t) { XLONG* e = t.tagged(semPREDEXISTS); return t.cmp(e, e); }, 1},
      {"scalar sub-query never", [](Compare& t) { XLONG* e = t.tagged(semSCALARSUBQ); return t.cmp(e, e); }, 1},
      {"host variable never", [](Compare& t) { XLONG* e = t.tagged(semHOSTVAR); return t.cmp(e, e); }, 1},
      {"window never", [](Compare& t) { XLONG* e = t.tagged(window_expr, 2517); return t.cmp(e, e); }, 1},
      {"range flag 0x1: bounds ignored",
       [](Compare& t) { return t.cmp(t.range(2, 0x1, t.num(1), t.num(5)), t.range(2, 0x1, t.num(7), t.num(9))); }, 0},
      {"range flag 0x1 on other columns",
       [](Compare& t) { return t.cmp(t.range(2, 0x1, t.num(1), t.num(5)), t.range(3, 0x1, t.num(1), t.num(5))); }, 1},
      {"range flag 0x8: low bound ignored",
       [](Compare& t) { return t.cmp(t.range(2, 0x8, t.num(1), t.num(5)), t.range(2, 0x8, t.num(7), t.num(5))); }, 0},
      {"range flag 0x8: high bound counts",
       [](Compare& t) { return t.cmp(t.range(2, 0x8, t.num(1), t.num(5)), t.range(2, 0x8, t.num(1), t.num(6))); }, 1},
      {"range flag 0x80: high bound ignored",
       [](Compare& t) { return t.cmp(t.range(2, 0x80, t.num(1), t.num(5)), t.range(2, 0x80, t.num(1), t.num(6))); }, 0},
      {"range flag 0x80: low bound counts",
       [](Compare& t) { return t.cmp(t.range(2, 0x80, t.num(1), t.num(5)), t.range(2, 0x80, t.num(2), t.num(5))); }, 1},
      {"range with other flags",
       [](Compare& t) { return t.cmp(t.range(2, 0x8, t.num(1), t.num(5)), t.range(2, 0x80, t.num(1), t.num(5))); }, 1},
      {"equality range: one bound node",
       [](Compare& t) {
         // Here one constant serves as both bounds, while the other range has two separate nodes
         // of the same value. The bounds must be compared by content, not by whether they share a
         // node.
         XLONG* k = t.num(4);
         return t.cmp(t.range(2, 0, k, k), t.range(2, 0, t.num(4), t.num(4)));
       },
       0},
      {"AND items in the same order",
       [](Compare& t) {
         return t.cmp(t.andn({t.pred(5, t.col(1), t.num(1)), t.pred(7, t.col(2), t.num(2))}),
                      t.andn({t.pred(5, t.col(1), t.num(1)), t.pred(7, t.col(2), t.num(2))}));
       },
       0},
      {"AND items in another order",
       [](Compare& t) {
         // The same two predicates exchanged count as different: AND items are compared position
         // by position, unlike the entries of an IN list.
         return t.cmp(t.andn({t.pred(5, t.col(1), t.num(1)), t.pred(7, t.col(2), t.num(2))}),
                      t.andn({t.pred(7, t.col(2), t.num(2)), t.pred(5, t.col(1), t.num(1))}));
       },
       1},
      {"VARCHAR differing only in its last four characters",
       [](Compare& t) { return t.cmp(t.varchar("abcdefgh", 8), t.varchar("abcdWXYZ", 8)); }, 1},
      {"VARCHAR: bytes past the length are not the value",
       [](Compare& t) { return t.cmp(t.varchar(std::string("abc\0\0\0\0\0", 8), 3), t.varchar("abcQRSTU", 3)); }, 0},
      {"VARCHAR of other lengths", [](Compare& t) { return t.cmp(t.varchar("abcdefgh", 3), t.varchar("abcdefgh", 4)); }, 1},
      {"types differing in the high 32 bits",
       [](Compare& t) { return t.cmp(t.varchar("abcdefgh", 8, 7), t.varchar("abcdefgh", 8, 0)); }, 0},
      {"CHAR compares its declared length",
       [](Compare& t) { return t.cmp(t.konst(0x40000004, "abcdX", 5), t.konst(0x40000004, "abcdY", 5)); }, 0},
      {"CHAR differing inside its length",
       [](Compare& t) { return t.cmp(t.konst(0x40000004, "abcd", 4), t.konst(0x40000004, "abce", 4)); }, 1},
      {"decimals compare their text",
       [](Compare& t) { return t.cmp(t.konst(0x10000502, "12.50\0xx", 8), t.konst(0x10000502, "12.50\0yy", 8)); }, 0},
      {"decimals of other lengths",
       [](Compare& t) { return t.cmp(t.konst(0x10000502, "12.50", 6), t.konst(0x10000502, "12.5", 5)); }, 1},
  };
  // The trace also labels a failure of the symmetry check inside cmp, which otherwise would not
  // tell which case it came from.
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.run(*this), c.expect);
  }
  // An absent tree equals another absent one and differs from a present one.
  EXPECT_EQ(semExprCompare(&env_, nullptr, nullptr, semRelativePtr), 0);
  EXPECT_EQ(semExprCompare(&env_, reinterpret_cast<char*>(num(1)), nullptr, semRelativePtr), 1);
}

// Column references: list entries by the end of their outer-column chains
// (through a meta reference), symbols by the column they denote.
TEST_F(Compare, Columns) {
  // Both viaMeta and direct end at target, the first by way of meta. target and other have no
  // outer link, so each is the end of its own chain.
  XLONG* target = b->node(semCSL);
  XLONG* other = b->node(semCSL);
  XLONG* meta = b->node(semMETAREF);
  b->link(meta, semMETAREF_rpCol, target);
  XLONG* viaMeta = b->node(semCSL);
  b->link(viaMeta, 2, meta);
  XLONG* direct = b->node(semCSL);
  b->link(direct, 2, target);
  EXPECT_EQ(cmp(viaMeta, direct), 0);
  EXPECT_EQ(cmp(viaMeta, target), 0);
  EXPECT_EQ(cmp(viaMeta, other), 1);
  // The comparison also starts from meta references: ref leads through direct to target, where
  // meta leads at once.
  XLONG* ref = b->node(semMETAREF);
  b->link(ref, semMETAREF_rpCol, direct);
  EXPECT_EQ(cmp(ref, meta), 0);

  // The other entries are copies of the first with one field changed, so each answer below is due
  // to that field alone.
  semCST_t tab[4] = {};
  tab[0] = semCST_t{0, 3, 77, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0};
  tab[1] = tab[0];
  tab[1].shInstanceNum = 2;  // another instance of the same table column
  tab[2] = tab[0];
  tab[2].sOuterCsn = 5;
  tab[3] = tab[0];
  tab[3].TableId = 0;
  EXPECT_EQ(cmp(col(0), col(1), tab), 0);
  EXPECT_EQ(cmp(col(0), col(2), tab), 1);
  EXPECT_EQ(cmp(col(3), col(3), tab), 1);  // no table: never the same
  EXPECT_EQ(cmp(col(0), col(1)), 1);       // without a table: by symbol number
  // The table must reach the operands inside a predicate: columns 0 and 1 are the same only
  // through it and differ by number.
  EXPECT_EQ(semPredCompare(&env_, reinterpret_cast<char*>(pred(5, col(0), num(1))),
                           reinterpret_cast<char*>(pred(5, col(1), num(1))), tab),
            0);
}

TEST_F(Compare, ParseTreeNamesIgnoreCase) {
  // Builds a name whose schema and correlation name may be absent; an absent part stays a null
  // pointer.
  auto name = [&](const char* schema, const char* corr, const char* sym) {
    XLONG* f = b->node(field_name_in_expr);
    f[0] = semTAG_FIELD_NAME;
    auto* t = reinterpret_cast<tnode*>(b->node(field_name));
    t->uSchemaName = schema ? b->text(schema) : nullptr;
    t->corrname = corr ? b->text(corr) : nullptr;
    strcpy(t->symbol, sym);
    b->link(f, field_name_in_expr_rpstTnode, t);
    return f;
  };
  // Case may differ in all three parts. A missing schema is not a wildcard, so the second pair
  // differs, and so does a symbol that is only the beginning of the other, as Amount is of
  // Amounts.
  EXPECT_EQ(cmp(name("Sales", "o", "Amount"), name("SALES", "O", "amount")), 0);
  EXPECT_EQ(cmp(name(nullptr, "o", "Amount"), name("SALES", "O", "amount")), 1);
  EXPECT_EQ(cmp(name(nullptr, nullptr, "Amount"), name(nullptr, nullptr, "Amounts")), 1);
}

}  // namespace
