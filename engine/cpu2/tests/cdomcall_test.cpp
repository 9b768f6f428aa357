// The domain calls: their checks in order, keys per session and per life of
// a domain id, properties, the paths into the kernels (end to end where the
// kernel exists, the pending status otherwise: nothing changed, no lock).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "engine/cpu2/ccalls.h"
#include "engine/cpu2/cvalues.h"
#include "engine/cpu2/tests/cpu_fixture.h"
#include "engine/cpu2/tests/cpu_objects.h"
#include "engine/str2/sblob.h"
#include "engine/str2/sops.h"
#include "engine/tpu/eops.h"
#include "engine/tpu/erank.h"

namespace {

using Bits = std::vector<BITS>;
using Bytes = std::vector<uint8_t>;

constexpr int NOTBUILT = -101;  // what a call's own rules leave undone
constexpr int PENDING = -101;   // a kernel still to come
constexpr EID NOEID = 0x7FFFFFFFFFFFFFFF;  // a value that cannot be one of the domain
// The status passes through int64_t so that its sign is kept: -303 becomes 0xFFFFFFFFFFFFFED1.
// Calls that return an id or a count give their errors in this form, so tests compare with st(rc);
// calls that return int are compared with the plain code.
constexpr EID st(int rc) { return static_cast<EID>(static_cast<int64_t>(rc)); }

// The wipe hook is a plain function without a context argument, so the list it fills is reached
// through this global. It must point at a live vector before record_wipe is installed, because the
// hook dereferences it unchecked.
std::vector<Bytes>* g_wiped = nullptr;
// Copies the bytes as they stand at the moment of the call. The vector keeps its own copy, so it
// can be inspected after the key memory is gone.
void record_wipe(const uint8_t* p, UINT len) { g_wiped->emplace_back(p, p + len); }

// Gives the expanded form of a 16-byte key, the form in which a session holds it. The result is
// vs_expkey_len() bytes long and is compared with the memory that dom_getkey points to.
Bytes expanded(const uint8_t* key) {
  Bytes b(vs_expkey_len());
  vs_expkey(b.data(), key);
  return b;
}

// Base for the domain tests. Helpers that return a value use EXPECT, since gtest's ASSERT macros
// need a void function.
class DomCallTest : public CallColTest {
 protected:
  void TearDown() override {
    // The hook goes first: the vector behind g_wiped is a local of the test body and is already
    // destroyed here, so a key wiped during the base class's TearDown would write into a dead
    // object.
    col_set_keywipe_hook(nullptr);
    CallColTest::TearDown();
  }
  static std::string s(CID id) { return std::to_string(id); }
  // An empty encrypted string domain.
  CID encrypted() {
    // Encryption has to follow creation at once: dom_encrypt answers -819 for a domain that
    // already holds values and -820 for one already encrypted. No key is set here, so value calls
    // on the result give COL_NOKEY until dom_setkey.
    const CID d = dom_create(1, 170);
    EXPECT_EQ(dom_encrypt(d), 0);
    return d;
  }
  EID info(CID d, ARG what) { return dom_info(d, what); }
  // Borrows the characters and leaves the ending NUL out of the length. An empty text gives length
  // 0 with a pointer that is not null, which the calls treat differently from a null pointer.
  static VAL text(const char* t) { return VAL{strlen(t), reinterpret_cast<const uint8_t*>(t)}; }
  // A VALS of texts (literals, so they outlive it).
  struct Texts {
    // Backing store for a VALS of variable length: two 64-bit words for its head and two for each
    // VAL, so {"a", "b"} takes 6 words. Words of uint64_t give the alignment that the pointers
    // inside need.
    std::vector<uint64_t> mem;
    Texts(std::initializer_list<const char*> ts) : mem(2 + 2 * ts.size()) {
      VALS* v = get();
      v->argc = static_cast<uint32_t>(ts.size());
      v->arytype = 257;
      size_t k = 0;
      for (const char* t : ts) v->u.vals[k++] = text(t);
    }
    // Points into mem, so the result is valid only while this object lives. A copied Texts has its
    // own vector, and get() on the copy points there.
    VALS* get() { return reinterpret_cast<VALS*>(mem.data()); }
  };
  // A selection too large to list: its count, first and last tuple.
  struct Span {
    BITS ones;
    POSN first, last;
    bool operator==(const Span&) const = default;
  };
  // Reads the count and both ends from the bit vector without listing the members. They are copied
  // into r before col_stats_free, after which cs.RSV must not be used.
  Span span(CID id) {
    CSTATS cs{};
    col_stats_get(&cs, db_, id, 0x01);
    const Span r{bit_ones(cs.RSV), bit_index2(cs.RSV, 1), bit_final(cs.RSV)};
    col_stats_free(&cs);
    return r;
  }
};

uint8_t kKey1[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
uint8_t kKey2[16] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF};

TEST_F(DomCallTest, CreateChecksAndADomainWithoutValueIndex) {
  const struct {
    ARG scope, vtype;
    // Type 0x40 + 165 is refused although 165 alone is accepted elsewhere: the 0x40 flag goes only
    // with some types. Scopes run from 1 to 3, so 0 and 4 fail.
    int rc;
  } refused[] = {{1, 162, NOTBUILT},        {1, 0x40 + 165, -303}, {1, 0x40 + 163, -303}, {4, 169, COL_BADSCOPE},
                 {0, 169, COL_BADSCOPE},   {1, 160, -303},        {1, 177, -303},        {1, 0x40 + 161, -303}};
  for (const auto& c : refused) EXPECT_EQ(dom_create(c.scope, c.vtype), st(c.rc)) << c.scope << " " << c.vtype;
  // The create counter moves only once the arguments have passed, so the eight refusals leave it
  // at 0.
  EXPECT_EQ(stats().fnstats[37], 0u);
  // The flag 0x40 asks for a domain without a value index. It shows in info code 183 and is taken
  // off the type: 0x40 + 170 is reported as 170.
  const CID d = dom_create(2, 0x40 + 170);
  ASSERT_LT(d, COL_MAXID);
  EXPECT_EQ(info(d, 183), 1u);
  EXPECT_EQ(info(d, 178), 170u);
  EXPECT_EQ(info(d, 177), 2u);
  const CID n = dom_create(3, 163);
  EXPECT_EQ(info(n, 183), 0u);
  EXPECT_EQ(info(n, 178), 163u);
  EXPECT_EQ(stats().fnstats[37], 2u);
  // The slot is the scope less one: d, of scope 2, counts in creates[1], and n, of scope 3, in
  // creates[2].
  EXPECT_EQ(stats().creates[1], 1u);
  EXPECT_EQ(stats().creates[2], 1u + 2u);  // and the object's own count of domains
  EXPECT_EQ(dom_remove(n), 0);
  EXPECT_EQ(dom_remove(n), COL_NOOBJ);
  const CID col = col_create(1);
  EXPECT_EQ(dom_remove(col), COL_NOTDOMAIN);
  // Unlike creation, removal is counted before the id is checked: one success and the two failures
  // make 3.
  EXPECT_EQ(stats().fnstats[38], 3u);
}

TEST_F(DomCallTest, KeysAreSetReplacedAndPerSession) {
  const CID d = encrypted();
  const CID plain = dom_create(1, 170), nat = dom_create(1, 163), lob = dom_create(1, 161);
  // DomainData takes the type, the entities, the texts and the scope. With no entities listed, the
  // texts take the entities 1, 2 and so on.
  const CID full = build_domain(db_, DomainData{170, {}, {"a"}, 1});
  const CID col = col_create(1);
  const struct {
    CID dom;
    const uint8_t* key;
    // The rows show which check wins: plain with a null key gives COL_NULLARG, though it would
    // also fail as not encrypted (-821). The type check comes before that one too, as nat and lob
    // give -303.
    int rc;
  } setkeys[] = {{plain, nullptr, COL_NULLARG}, {plain, kKey1, -821},        {nat, kKey1, -303},
                 {lob, kKey1, -303},            {col, kKey1, COL_NOTDOM},    {0, kKey1, COL_IDZERO},
                 {full, kKey1, -821},           {d, kKey1, 0}};
  for (const auto& c : setkeys) EXPECT_EQ(dom_setkey(c.dom, c.key), c.rc) << c.dom;
  const struct {
    CID dom;
    // Order matters here: plain must still be unencrypted for its -821 in the loop above, then it
    // is encrypted once and refused the second time.
    int rc;
  } encrypts[] = {{nat, -303}, {lob, -303}, {col, COL_NOTDOM}, {full, -819}, {d, -820}, {plain, 0}, {plain, -820}};
  for (const auto& c : encrypts) {
    EXPECT_EQ(dom_encrypt(c.dom), c.rc) << c.dom;
    unlocked({c.dom});
  }
  EXPECT_EQ(info(d, 182), 1u);
  EXPECT_EQ(info(full, 182), 0u);
  EXPECT_EQ(info(plain, 182), 1u);
  // A second key replaces the first, which is wiped at once.
  const uint64_t k1 = dom_getkey(db_, d);
  ASSERT_NE(k1, 0u);
  std::vector<Bytes> wiped;
  // Set before the hook is installed, since the very next dom_setkey calls record_wipe.
  g_wiped = &wiped;
  col_set_keywipe_hook(record_wipe);
  EXPECT_EQ(dom_setkey(d, kKey2), 0);
  ASSERT_EQ(wiped.size(), 1u);
  // The hook sees the buffer after it is cleared, so a full length of zeros proves that the whole
  // expanded key was overwritten and not just its first bytes.
  EXPECT_EQ(wiped[0], Bytes(vs_expkey_len(), 0));
  const uint64_t k2 = dom_getkey(db_, d);
  const Bytes want = expanded(kKey2);
  ASSERT_NE(k2, 0u);
  // What is stored is the expansion of kKey2, not its 16 raw bytes.
  EXPECT_TRUE(std::equal(want.begin(), want.end(), reinterpret_cast<const uint8_t*>(k2)));
  // Only the two successful calls on d count; the refused rows of the table add nothing.
  EXPECT_EQ(stats().fnstats[40], 2u);
  // The -819 for a domain with values comes after the count, so full is in it, while -303,
  // COL_NOTDOM and -820 come before and are not.
  EXPECT_EQ(stats().fnstats[39], 3u);  // d, full, plain
  // Attaching makes this thread work as a second session. Its slot has no key for d, although the
  // first session still holds one.
  const int other = col_attach();
  ASSERT_GE(other, 0);
  EXPECT_EQ(dom_getkey(static_cast<uint32_t>(other), d), 0u);
  EXPECT_EQ(dom_getkey(db_, d), k2);
  EXPECT_EQ(col_detach(), 0);
  // Detaching leaves the second session, so the thread is put back on db_; the removal below must
  // run as the session that holds the key.
  ASSERT_EQ(col_setdbcnum(db_), 0);
  // Removing the domain drops the remover's key, wiped.
  wiped.clear();
  EXPECT_EQ(dom_remove(d), 0);
  // Exactly one wipe, that of kKey2's expansion: the first key was already wiped when it was
  // replaced.
  EXPECT_EQ(wiped.size(), 1u);
  EXPECT_EQ(dom_getkey(db_, d), 0u);
}

// A key belongs to one life of a domain id. Here the id is removed and reused by another session
// while the first session still has a key under that number, and that old key must not open the
// new domain.
TEST_F(DomCallTest, AKeyNeverOutlivesItsDomainInAnySession) {
  const CID d = encrypted();
  ASSERT_EQ(dom_setkey(d, kKey1), 0);
  const int other = col_attach();
  ASSERT_GE(other, 0);
  // Another session removes d; the id comes back as a new encrypted domain.
  EXPECT_EQ(dom_remove(d), 0);
  const CID again = encrypted();
  // The whole case rests on the id being given out again. With a fresh id, the checks below would
  // pass without testing anything, hence ASSERT.
  ASSERT_EQ(again, d);
  EXPECT_EQ(col_detach(), 0);
  ASSERT_EQ(col_setdbcnum(db_), 0);
  EXPECT_EQ(dom_getkey(db_, d), 0u);
  VAL v{1, reinterpret_cast<const uint8_t*>("x")};
  // Finding, adding, reading and deleting are each tried, as each has to notice the lapsed key for
  // itself. dom_val1 and dom_subset return int, so their status is not widened.
  EXPECT_EQ(dom_ent1(d, 194, &v), st(COL_NOKEY));
  EXPECT_EQ(dom_ent1(d, 193, &v), st(COL_NOKEY));
  char buf[8];
  EXPECT_EQ(dom_val1(d, 1, buf, sizeof buf), COL_NOKEY);
  EXPECT_EQ(dom_subset(d, d, 0), COL_NOKEY);
  // A key set in the new life holds.
  EXPECT_EQ(dom_setkey(d, kKey2), 0);
  EXPECT_NE(dom_getkey(db_, d), 0u);
  unlocked({d});
}

TEST_F(DomCallTest, InfoByCodeAndType) {
  const CID nat = build_domain(db_, DomainData{163, {3, 9}, {}, 1});
  const CID str = build_domain(db_, DomainData{170, {1, 2}, {"b", "a"}, 3});
  const CID num = dom_create(1, 165);
  const CID lob = dom_create(1, 161);
  const CID txt = dom_create(1, 161);
  // Makes txt a TEXT domain over the dictionary str by hand: the type, the link and the flag 0x01.
  // The link is why str reports 1 for code 188 and txt reports str for code 187.
  col_set_ctype(db_, txt, DT_TEXT);
  col_set_basecol(db_, txt, str);
  col_set_flagbit(db_, txt, 0x01);
  const CID empty = dom_create(1, 164);
  const CID load = build_domain(db_, DomainData{163, {4}, {}, 1});
  // The flag is set only after the domain is filled. From then on the codes 179, 180, 185 and 186
  // answer -418, while the type (178) can still be read and 181 turns to 1.
  col_set_flagbit(db_, load, 0x04);
  // Codes 177 to 188 are valid, so 176 and 189 give -304. Codes 185 and 186 give the entities of
  // the smallest and largest value, not the smallest and largest number: str holds b as 1 and a as
  // 2, so 185 is 2 and 186 is 1. Empty domains give 0 for both. A code that does not suit the
  // domain gives a status chosen by type: -427 for 161, -428 for 163, -430 for 165, -434 for 170.
  const struct {
    CID dom;
    ARG what;
    EID want;
  } table[] = {
      {nat, 177, 1},         {nat, 178, 163},       {nat, 180, 2},         {nat, 181, 0},        {nat, 182, 0},
      {nat, 183, 0},         {nat, 185, 3},         {nat, 186, 9},         {nat, 187, st(-428)}, {nat, 188, st(-428)},
      {str, 177, 3},         {str, 180, 2},         {str, 185, 2},         {str, 186, 1},        {str, 188, 1},
      {str, 187, st(-434)},  {num, 187, st(-430)},  {num, 188, st(-430)},  {num, 180, 0},        {num, 185, 0},
      {lob, 185, st(-427)},  {lob, 186, st(-427)},  {lob, 187, st(-427)},  {lob, 180, 0},        {txt, 187, str},
      {txt, 178, DT_TEXT},   {txt, 188, st(-427)},  {empty, 185, 0},       {empty, 186, 0},      {empty, 180, 0},
      {load, 181, 1},        {load, 179, st(-418)}, {load, 180, st(-418)}, {load, 185, st(-418)}, {load, 186, st(-418)},
      {load, 178, 163},      {nat, 176, st(-304)},  {nat, 189, st(-304)},  {0, 177, st(COL_IDZERO)}};
  for (const auto& c : table) EXPECT_EQ(info(c.dom, c.what), c.want) << c.dom << " " << c.what;
  // Code 179 is only compared, not matched to a number: a domain with two entities is above 0, and
  // str with its texts is above the empty num.
  EXPECT_GT(info(nat, 179), 0u);
  EXPECT_GT(info(str, 179), info(num, 179));
  const CID col = col_create(1);
  EXPECT_EQ(info(col, 177), st(COL_NOTDOM));
  // Every row but the three refused before the count, and the three 179s.
  EXPECT_EQ(stats().fnstats[47], std::size(table));
  // Slots count from code 177. The six are nat, str, num, lob, empty and load, so a request that
  // ends in -427 or -418 still counts.
  EXPECT_EQ(stats().dinfos[185 - 177], 6u);
  unlocked({nat, str, num, lob, txt, empty, load});
}

TEST_F(DomCallTest, OneValueInAndOut) {
  const CID str = build_domain(db_, DomainData{170, {}, {"b"}, 1});
  const CID nondx = dom_create(1, 0x40 + 170);
  const CID nat = dom_create(1, 163);
  const CID lob = dom_create(1, 161);
  const CID txt = dom_create(1, 161);
  col_set_ctype(db_, txt, DT_TEXT);
  const CID d = encrypted();
  ASSERT_EQ(dom_setkey(d, kKey1), 0);
  // Each text is one byte over its limit. The AES limit applies to the encrypted domain d, the
  // other to str.
  const std::string aes(VS_MAXLEN_AES + 1, 'q'), longest(COL_MAX_FLEN + 1, 'q');
  // nobytes claims one byte but has no pointer, so it must be caught by the null check and not by
  // the length.
  VAL one{1, reinterpret_cast<const uint8_t*>("a")}, nobytes{1, nullptr};
  VAL over_aes{aes.size(), reinterpret_cast<const uint8_t*>(aes.data())};
  VAL over{longest.size(), reinterpret_cast<const uint8_t*>(longest.data())};
  // Code 193 finds and 194 finds or adds; 192 and 195 lie just outside. Finding needs the value
  // index, so nondx is refused. The value "a" is no number, so nat gives NOEID, which differs both
  // from 0 (not found) and from an error status.
  const struct {
    CID dom;
    ARG what;
    VAL* v;
    EID rc;
  } cases[] = {{str, 192, &one, st(-304)},       {str, 195, &one, st(-304)},      {str, 193, nullptr, st(COL_NULLARG)},
               {str, 193, &nobytes, st(COL_NULLARG)}, {nondx, 193, &one, st(COL_NOINDEX)},
               {str, 193, &over, st(COL_VALTOOLONG)}, {str, 194, &over, st(COL_VALTOOLONG)},
               {d, 194, &over_aes, st(COL_VALTOOLONG)}, {lob, 193, &one, st(COL_LOBTEXT)},
               {txt, 193, &one, st(COL_LOBTEXT)}, {txt, 194, &one, st(NOTBUILT)},
               {str, 193, &one, 0},               {nat, 193, &one, NOEID},          {nat, 194, &one, NOEID},
               {col_create(1), 193, &one, st(COL_NOTDOM)}};
  for (const auto& c : cases) {
    EXPECT_EQ(dom_ent1(c.dom, c.what, c.v), c.rc) << c.dom << " " << c.what;
    unlocked({c.dom});
  }
  EXPECT_EQ(info(d, 180), 0u);
  EXPECT_EQ(info(str, 180), 1u);
  EXPECT_EQ(info(nat, 180), 0u);
  // They are the find in str and the two calls on nat, so a NOEID answer counts as a call that
  // ran.
  EXPECT_EQ(stats().fnstats[44], 3u);  // the three that reach their kernel
  // A value store finds or adds; a LOB domain stores each value anew.
  const EID a = dom_ent1(str, 194, &one);
  EXPECT_EQ(dom_ent1(str, 194, &one), a);
  EXPECT_EQ(info(str, 180), 2u);
  const std::string doc = "a large object";
  VAL dv{doc.size(), reinterpret_cast<const uint8_t*>(doc.data())};
  // The initialisers of one declaration run from left to right, so e1 is certainly stored before
  // e2 and the entities 1 and 2 can be expected in that order.
  const EID e1 = dom_ent1(lob, 194, &dv), e2 = dom_ent1(lob, 194, &dv);
  EXPECT_EQ(e1, 1u);
  EXPECT_EQ(e2, 2u);
  EXPECT_EQ(info(lob, 184), 1u);
  char buf[32] = {};
  EXPECT_EQ(dom_val1(lob, e2, buf, sizeof buf), static_cast<int>(doc.size()));
  EXPECT_EQ(std::string(buf, doc.size()), doc);
  // Entity 0, an entity above COL_MAXID and a field of no bytes are refused before the read.
  // Entity 1 of the empty nat gives -801, as it is in range but not in the domain.
  const struct {
    CID dom;
    EID e;
    uint64_t flen;
    int rc;
  } reads[] = {{lob, 0, 8, COL_ENTREQUIRED}, {lob, COL_MAXID + 1, 8, COL_BADENTITY}, {lob, 1, 0, COL_ZEROBUF},
               {str, 1, 8, 1},               {nat, 1, 8, -801},                    {0, 1, 8, COL_IDZERO}};
  for (const auto& c : reads) EXPECT_EQ(dom_val1(c.dom, c.e, buf, c.flen), c.rc) << c.dom << " " << c.e;
  // buf still began with "a " from the large object, so the NUL after b shows that a value shorter
  // than its field is closed with one. The later failing rows left the buffer alone.
  EXPECT_EQ(std::string(buf, 2), std::string("b\0", 2));
  // The read of the large object, the one from str and the -801 from nat; refusals by argument do
  // not count.
  EXPECT_EQ(stats().fnstats[46], 3u);
  unlocked({str, lob, nat});
}

TEST_F(DomCallTest, SubsetDeletesAndCopies) {
  const CID lob = dom_create(1, 161);
  const std::string doc = "doc";
  VAL dv{doc.size(), reinterpret_cast<const uint8_t*>(doc.data())};
  for (int i = 0; i < 4; i++) ASSERT_EQ(dom_ent1(lob, 194, &dv), static_cast<EID>(i + 1));
  // A new column is EMPTY, which as a selection means no entities, unlike the id 0, which means no
  // selection at all.
  const CID none = col_create(1);  // EMPTY
  const CID sel = build_logical(db_, {2, 3});
  const CID nat = build_domain(db_, DomainData{163, {1, 5}, {}, 1});
  const CID nat2 = build_domain(db_, DomainData{163, {7}, {}, 1});
  const CID str = build_domain(db_, DomainData{170, {}, {"a"}, 1});
  const CID nondx = dom_create(1, 0x40 + 169);
  const CID col = build_column(db_, column_data({{1, 5}}));
  // The same domain in both places deletes, and two different ones copy. With no source the
  // selection's numbers are used, which suits nat but gives -425 for str, whose entities need a
  // value. A selection may not be one of the domains. The last row really deletes, so it must stay
  // last: the rows before it need str with its value.
  const struct {
    CID ddom, sdom, sel;
    int rc;
  } refused[] = {{sel, lob, sel, COL_SELISARG},   {lob, sel, sel, COL_SELISARG}, {0, 0, 0, -601},
                 {nat, 0, 0, -601},               {0, nat, 0, -601},             {nat, nat, col, COL_BADSEL},
                 {col, nat, 0, -403},             {nondx, str, 0, COL_NOINDEX},  {str, lob, 0, NOTBUILT},
                 {nat, str, 0, -425},             {str, 0, sel, -425},           {nat, col, 0, COL_NOTDOM},
                 {str, str, 0, 801}};
  for (const auto& c : refused) {
    EXPECT_EQ(dom_subset(c.ddom, c.sdom, c.sel), c.rc) << c.ddom << " " << c.sdom << " " << c.sel;
    unlocked({c.ddom, c.sdom, c.sel});
  }
  EXPECT_EQ(info(str, 180), 0u);  // the last: every entity deleted
  EXPECT_EQ(info(nat, 180), 2u);
  EXPECT_EQ(info(lob, 180), 4u);
  // An EMPTY selection deletes nothing and gives 0, where the missing selection in the last row
  // above deleted everything.
  EXPECT_EQ(dom_subset(lob, lob, none), 0);
  EXPECT_EQ(info(lob, 180), 4u);
  // 801: the domain shrank (the kernel's warning passes through).
  const std::vector<std::string> lines = traced_lines('Y', [&] { EXPECT_EQ(dom_subset(lob, lob, sel), 801); });
  EXPECT_EQ(lines, (std::vector<std::string>{"3 dom_subset(" + s(lob) + " " + s(lob) + " " + s(sel) + "): enter\n",
                                             "4 dom_subset(): return 801\n"}));
  EXPECT_EQ(child_bits(db_, lob, CRV_RSV), (Bits{1, 4}));
  // The slot is the type less 161, here 0 for lob. Both calls on lob count, also the one with the
  // EMPTY selection.
  EXPECT_EQ(stats().ddeletes[0], 2u);
  // Quasi-binary: merged from a domain, or the selection's own numbers.
  EXPECT_EQ(dom_subset(nat, nat2, 0), 0);
  EXPECT_EQ(child_bits(db_, nat, CRV_RSV), (Bits{1, 5, 7}));
  EXPECT_EQ(dom_subset(nat, 0, sel), 0);
  EXPECT_EQ(child_bits(db_, nat, CRV_RSV), (Bits{1, 2, 3, 5, 7}));
  EXPECT_EQ(info(nat, 184), 1u);
  EXPECT_EQ(stats().dinserts[2], 1u);
  // The deletion of all of str, the two calls on lob and the two merges into nat; the refused rows
  // above stop before the count.
  EXPECT_EQ(stats().fnstats[43], 5u);
  unlocked({lob, nat, nat2, sel});
}

TEST_F(DomCallTest, LobTextConversionChecks) {
  const CID lob = dom_create(1, 161), nat = dom_create(1, 163), num = dom_create(1, 165);
  const CID dict = dom_create(1, 170), nondx = dom_create(1, 0x40 + 170);
  const CID locked = dom_create(1, 171);
  ASSERT_EQ(dom_encrypt(locked), 0);
  // Only the document types 209 and 210 get past the first check; 208 and 211 give -304. The
  // dictionary and the optional name dictionary are held to the same needs: a text type, a value
  // index and, if encrypted, a key. Names of 0 means none, while a dictionary of 0 is an error.
  const struct {
    CID dom, dict, names;
    ARG doctype;
    int rc;
  } refused[] = {{lob, dict, 0, 208, -304},        {lob, dict, 0, 211, -304},       {nat, dict, 0, 209, -303},
                 {lob, num, 0, 209, -303},         {lob, nondx, 0, 209, COL_NOINDEX}, {lob, locked, 0, 210, COL_NOKEY},
                 {lob, dict, nondx, 209, COL_NOINDEX}, {lob, dict, lob, 209, COL_LOBTEXT}, {lob, 0, 0, 209, COL_IDZERO}};
  for (const auto& c : refused) {
    EXPECT_EQ(dom_lob2txt(c.dom, c.dict, c.names, c.doctype), c.rc) << c.dom << " " << c.dict << " " << c.doctype;
    // A refusal must come before the type is changed, so each first argument still reports its old
    // type.
    EXPECT_EQ(info(c.dom, 178), c.dom == nat ? 163u : 161u);
  }
  EXPECT_EQ(stats().fnstats[41], 0u);
  EXPECT_EQ(dom_txt2lob(lob), -303);
  // A TEXT domain back to LOB: its dictionary link and index go.
  col_set_ctype(db_, lob, DT_TEXT);
  col_set_basecol(db_, lob, dict);
  col_set_flagbit(db_, lob, 0x01);
  // The link counts on the dictionary's side as well, so undoing the conversion has to bring this
  // back to 0 as well as clear ATTR_HASBASE on the domain.
  EXPECT_EQ(info(dict, 188), 1u);
  EXPECT_EQ(dom_txt2lob(lob), 0);
  EXPECT_EQ(info(lob, 178), 161u);
  EXPECT_EQ(info(dict, 188), 0u);
  EXPECT_EQ(col_get_attrval(db_, lob) & ATTR_HASBASE, 0u);
  // The -303 on a domain that was still a LOB is not counted.
  EXPECT_EQ(stats().fnstats[42], 1u);
  unlocked({lob, dict});
}

TEST_F(DomCallTest, ExistGivesTheEntitySet) {
  const CID nat = build_domain(db_, DomainData{163, {2, 6}, {}, 1});
  const CID dst = col_create(1), empty = dom_create(1, 170);
  EXPECT_EQ(dom_exist(dst, nat), 0);
  // The entity set replaces what dst held, so the empty domain in the next call turns dst back to
  // EMPTY instead of leaving {2, 6}.
  EXPECT_EQ(tuples(dst), (Bits{2, 6}));
  EXPECT_EQ(dom_exist(dst, empty), 0);
  EXPECT_EQ(type_of(dst), CT_EMPTY);
  EXPECT_EQ(dom_exist(dst, 0), COL_IDZERO);
  // A domain cannot be the destination, even though its type would be fine as the source.
  EXPECT_EQ(dom_exist(nat, nat), COL_NOTCOLUMN);
  EXPECT_EQ(stats().fnstats[48], 2u);
  unlocked({dst, nat});
}

}  // namespace

namespace {

class SynCallTest : public DomCallTest {
 protected:
  // A dictionary car, auto, boat, zebra (entities 1-4) with the group
  // {car, auto, boat}: car's set holds all three, auto's and boat's their
  // own word and car.
  CID dictionary() {
    const CID d = build_domain(db_, DomainData{170, {1, 2, 3, 4}, {"car", "auto", "boat", "zebra"}, 1});
    // The group is written straight into the dictionary's text index, with the kernel's own view
    // (DSTATS) made from the parts that mask 0x7A fetches.
    CSTATS cs{};
    col_stats_get(&cs, db_, d, 0x7A);
    DSTATS D{cs.RUS, cs.VSV, cs.VXV, cs.NSV, cs.ESV};
    VID w = vec_gettemp(db_);
    map_create(w, 3, 8);
    // The word numbers 1 to 3 agree with the entities here because the texts were stored in that
    // order. Zebra, number 4, stays out of the group.
    for (ELT i = 1; i <= 3; i++) map_put(w, i, i);
    txt_syn_insert(&D, w);
    vec_freetemp(w);
    col_stats_free(&cs);
    return d;
  }
  // A TEXT domain over dict with an empty full-text index.
  CID text_over(CID dict) {
    // The domain is put together from its parts and not by dom_lob2txt, which refuses a dictionary
    // without an index or a key. That lets tests build TEXT domains over just such dictionaries.
    const CID t = dom_create(1, 161);
    col_set_ctype(db_, t, DT_TEXT);
    col_set_basecol(db_, t, dict);
    col_set_flagbit(db_, t, 0x01);
    CSTATS cs{};
    // Mask 0x40 fetches VXV, where the empty full-text index is created. Without this step the
    // domain would carry the flag 0x01 but no index to search.
    col_stats_get(&cs, db_, t, 0x40);
    txt_create(cs.VXV, 0);
    col_stats_free(&cs);
    return t;
  }
  // Documents (id, text) indexed into TEXT domain txt over its dictionary
  // dict, whose words they use.
  void index(CID txt, CID dict, const std::vector<std::pair<EID, std::string>>& docs) {
    CSTATS t{}, d{};
    col_stats_get(&t, db_, txt, 0x41);
    col_stats_get(&d, db_, dict, 0x7A);
    VID words = vec_gettemp(db_), E_s = vec_gettemp(db_), W = vec_gettemp(db_);
    map_create(E_s, 0, 1);
    map_create(W, 0, 1);
    std::vector<VAL> vals;
    for (size_t k = 0; k < docs.size(); k++) {
      // E_s maps the text's place, counted from 1, to its document id, so ids need not run without
      // gaps.
      map_put(E_s, k + 1, docs[k].first);
      vals.push_back(VAL{docs[k].second.size(), reinterpret_cast<const uint8_t*>(docs[k].second.data())});
      // Marks the document as a member of the domain, since no value is stored that would do so.
      bit_setclr(t.RSV, docs[k].first, 1);
    }
    txt_parse_doc(words, t.VXV, nullptr, E_s, vals.data(), static_cast<uint32_t>(vals.size()));
    for (ELT k = 1, n = c_length(words); k <= n; k++) {
      VID e = vec_get(words, k);
      char buf[256];
      // The word is copied into buf and w points there, so e can be freed before the dictionary is
      // searched.
      const VAL w{str_byte2asc(buf, e, sizeof buf), reinterpret_cast<const uint8_t*>(buf)};
      vec_free(e);
      int64_t lid = 0;
      const UINT ndx = 0;
      ASSERT_EQ(str_insert(&lid, d.VSV, d.VXV, &w, &ndx, 1, 1), 0);
      // lid is the word's number within the dictionary, and RUS turns it into the entity. Without
      // a positive number the place gets 0, so W keeps one entry for each parsed word.
      map_put(W, k, lid > 0 ? map_get(d.RUS, static_cast<ELT>(lid)) : 0);
    }
    // Must come after the loop: W[k] has to name the entity of word k in the order txt_parse_doc
    // gave, or postings would go to other words.
    txt_index_doc(t.VXV, W);
    for (VID v : {W, E_s, words}) vec_freetemp(v);  // last made, first freed
    col_stats_free(&d);
    col_stats_free(&t);
  }
  static VAL word(const char* w) { return VAL{strlen(w), reinterpret_cast<const uint8_t*>(w)}; }
};

TEST_F(SynCallTest, SynonymSetsReadAndSeparated) {
  const CID dict = dictionary();
  const CID num = dom_create(1, 165), nondx = dom_create(1, 0x40 + 170), locked = encrypted();
  const CID dst = col_create(1);
  // none has length 0 but a good pointer and gives -702; nobytes has a length but no pointer and
  // gives COL_NULLARG.
  VAL car = word("car"), boat = word("boat"), zebra = word("zebra"), xyz = word("xyz"), none{0, car.val};
  VAL nobytes{3, nullptr};
  const struct {
    CID dom;
    VAL* w;
    int rc;
    Bits want;
  } gets[] = {{dict, &car, 0, {1, 2, 3}},       {dict, &boat, 0, {1, 3}},          {dict, &zebra, 0, {4}},
              {dict, &xyz, -801, {}},           {dict, &none, -702, {}},           {dict, nullptr, COL_NULLARG, {}},
              {dict, &nobytes, COL_NULLARG, {}}, {num, &car, -303, {}},            {nondx, &car, COL_NOINDEX, {}},
              {locked, &car, COL_NOKEY, {}},    {dst, &car, COL_NOTDOM, {}}};
  for (const auto& c : gets) {
    // Each row starts with a fresh {9}, so a failed call can be shown to leave its destination
    // unchanged.
    const CID out = build_logical(db_, {9});
    EXPECT_EQ(dom_get_syn(out, c.dom, c.w), c.rc) << c.dom;
    // The set is not the same from each side: car gives {1, 2, 3}, boat only itself and car, and
    // zebra, with no synonyms, just itself.
    EXPECT_EQ(tuples(out), c.rc == 0 ? c.want : Bits{9}) << c.dom;
    unlocked({out, c.dom});
  }
  // The three hits and the unknown word xyz; the empty word is refused before the count.
  EXPECT_EQ(stats().fnstats[53], 4u);
  EXPECT_EQ(dom_exist_syn(dst, dict), 0);
  // Only words that have a synonym are listed, so zebra is missing although dom_get_syn gives it a
  // set.
  EXPECT_EQ(tuples(dst), (Bits{1, 2, 3}));
  EXPECT_EQ(dom_exist_syn(dst, num), -303);
  EXPECT_EQ(dom_exist_syn(dst, nondx), COL_NOINDEX);
  VAL autow = word("auto");
  // The rows run in order on the same dictionary. auto and boat are linked only through car, so
  // separating them gives 803 and changes nothing; separating car and auto works.
  const struct {
    VAL *w1, *w2;
    int rc;
  } dels[] = {{&car, &car, -808}, {&car, &xyz, -801}, {&xyz, &car, -801}, {&car, &none, -702},
              {nullptr, &car, COL_NULLARG}, {&autow, &boat, 803}, {&car, &autow, 0}};
  for (const auto& c : dels) EXPECT_EQ(dom_del_syn(dict, c.w1, c.w2), c.rc);
  EXPECT_EQ(dom_del_syn(num, &car, &boat), -303);
  EXPECT_EQ(dom_del_syn(nondx, &car, &boat), COL_NOINDEX);
  EXPECT_EQ(dom_del_syn(locked, &car, &boat), COL_NOKEY);
  EXPECT_EQ(dom_get_syn(dst, dict, &car), 0);
  // The link goes from both sides: car loses 2 from {1, 2, 3}, and auto falls from {1, 2} to {2},
  // while car and boat stay linked.
  EXPECT_EQ(tuples(dst), (Bits{1, 3}));
  EXPECT_EQ(dom_get_syn(dst, dict, &autow), 0);
  EXPECT_EQ(tuples(dst), (Bits{2}));
  // The five are -808, both -801, 803 and 0, so a pair that is merely not found or not linked
  // still counts.
  EXPECT_EQ(stats().fnstats[54], 5u);
  unlocked({dict, dst});
}

TEST_F(SynCallTest, DocumentsNeedTheirDictionarysKey) {
  const CID dict = dictionary();
  const CID locked = encrypted(), nondx = dom_create(1, 0x40 + 170);
  const CID ok = text_over(dict), keyless = text_over(locked), bare = text_over(nondx);
  const CID lob = dom_create(1, 161), nat = dom_create(1, 163);
  const std::string doc = "car and boat";
  VAL dv{doc.size(), reinterpret_cast<const uint8_t*>(doc.data())};
  // The dictionary and the name dictionary are both checked before the document is stored. The
  // types give the same statuses as in dom_info, -427 for a LOB and -428 for type 163.
  const struct {
    CID dom, names;
    VAL* d;
    int rc;
  } cases[] = {{keyless, 0, &dv, COL_NOKEY},   {bare, 0, &dv, COL_NOINDEX},  {lob, 0, &dv, -427},
               {nat, 0, &dv, -428},            {ok, 0, nullptr, COL_NULLARG}, {ok, nat, &dv, -428},
               {ok, nondx, &dv, COL_NOINDEX},  {ok, locked, &dv, COL_NOKEY}};
  for (const auto& c : cases) {
    EXPECT_EQ(dom_put1_txt(c.dom, c.names, c.d), st(c.rc)) << c.dom << " " << c.names;
    // The dictionaries are checked as well, since a refused call may already have locked them on
    // its way to the failing check.
    unlocked({c.dom, c.names, dict, locked});
  }
  EXPECT_EQ(stats().fnstats[45], 0u);
  // The dictionary words of the documents: none in an empty index.
  const CID dst = build_logical(db_, {9});
  EXPECT_EQ(dom_exist_txt(dst, ok), 0);
  EXPECT_EQ(type_of(dst), CT_EMPTY);
  EXPECT_EQ(dom_exist_txt(dst, lob), -427);
  EXPECT_EQ(dom_exist_txt(dst, dict), -434);
}

// Documents added one by one, and a LOB domain converted: each document's
// words go into the dictionary (new words take new entities) and the index.
TEST_F(SynCallTest, DocumentsAddedAndLobsConverted) {
  const CID dict = dictionary();  // car 1, auto 2, boat 3, zebra 4
  const CID txt = text_over(dict);
  const char* const texts[] = {"car and boat", "zebra boat"};
  for (EID k = 0; k < 2; k++) {
    VAL d = word(texts[k]);
    // Each document takes the next free entity, 1 and then 2; the words go to the dictionary and
    // do not use up entities of txt.
    EXPECT_EQ(dom_put1_txt(txt, 0, &d), k + 1);
  }
  EXPECT_EQ(stats().fnstats[45], 2u);
  const CID docs = col_create(1), words = col_create(1);
  char buf[16];
  EXPECT_EQ(dom_val1(txt, 2, buf, sizeof buf), 10);
  EXPECT_EQ(std::string(buf, 10), "zebra boat");
  VAL w = word("and");
  const EID andw = dom_ent1(dict, 193, &w);
  // "and" was not among the four words, so adding the first document gave it the next entity.
  EXPECT_EQ(andw, 5u);
  EXPECT_EQ(dom_exist_txt(words, txt), 0);
  // auto (2) is in the dictionary but in no document, so it is left out.
  EXPECT_EQ(tuples(words), (Bits{1, 3, 4, 5}));
  const CID lob = dom_create(1, 161), dict2 = dictionary();
  for (const char* t : {"boat car", "zebra"}) {
    VAL d = word(t);
    // The two stores give 1 and 2. An error status widened to EID is a huge number, so this bound
    // catches failures too.
    ASSERT_LT(dom_ent1(lob, 194, &d), 3u);
  }
  EXPECT_EQ(dom_lob2txt(lob, dict2, 0, 209), 0);
  EXPECT_EQ(info(lob, 178), 162u);
  EXPECT_EQ(info(lob, 187), dict2);
  // The quotes are part of the query text. In the last row auto is a known word that no document
  // holds, which gives an empty set and status 0, not an error.
  const struct {
    CID dom;
    const char* q;
    Bits want;
  } queries[] = {{txt, "\"boat\"", {1, 2}}, {txt, "\"car\"", {1}}, {txt, "\"and\"", {1}},
                 {lob, "\"boat\"", {1}},    {lob, "\"zebra\"", {2}}, {lob, "\"auto\"", {}}};
  for (const auto& c : queries) {
    VAL q = word(c.q);
    EXPECT_EQ(dom_query_txt(docs, 0, c.dom, 0, 0, &q), 0) << c.dom << " " << c.q;
    EXPECT_EQ(tuples(docs), c.want) << c.dom << " " << c.q;
  }
  // Back to LOB: the values stay, the index goes.
  EXPECT_EQ(dom_txt2lob(lob), 0);
  EXPECT_EQ(dom_val1(lob, 1, buf, sizeof buf), 8);
  EXPECT_EQ(std::string(buf, 8), "boat car");
  EXPECT_EQ(info(lob, 178), 161u);
  unlocked({txt, dict, lob, dict2, docs, words});
}

}  // namespace

namespace {

TEST_F(DomCallTest, SearchesReachTheirKernels) {
  const CID nat = build_domain(db_, DomainData{163, {5, 7, 9}, {}, 1});
  const CID str = build_domain(db_, DomainData{170, {}, {"a", "b"}, 1});
  const CID lob = dom_create(1, 161), nondx = dom_create(1, 0x40 + 170), locked = encrypted();
  const CID none = col_create(1), sel = build_logical(db_, {5, 9});
  // Named objects and not temporaries: the references below point into their memory and are used
  // in each row.
  Texts ta{"a"}, tab{"a", "b"};
  VALS &one = *ta.get(), &two = *tab.get();
  // Operators run from 1281 to 1306, but 1294 and 1297 are refused where the domain does not suit
  // them. A range (1289) needs two values, hence -808 for one. The text "a" is no number, so nat
  // and the search without a domain give -435.
  const struct {
    CID dom, sel;
    ARG op;
    VALS* vals;
    int rc;
    Bits want;
  } finds[] = {{nat, 0, 1294, &one, COL_BADSPECIAL, {}}, {0, 0, 1297, &one, COL_BADSPECIAL, {}},
               {str, 0, 1280, &one, COL_BADSPECIAL, {}}, {str, 0, 1307, &one, COL_BADSPECIAL, {}},
               {lob, 0, 1281, &one, COL_LOBTEXT, {}},    {nondx, 0, 1281, &one, COL_NOINDEX, {}},
               {locked, 0, 1281, &one, COL_NOKEY, {}},   {str, 0, 1281, nullptr, COL_NULLARG, {}},
               {str, 0, 1289, &one, -808, {}},           {str, str, 1281, &one, COL_BADSEL, {}},
               {str, 0, 1297, &one, 0, {1}},         {0, sel, 1289, &two, -435, {}},
               {nat, 0, 1281, &one, -435, {}},           {str, none, 1281, &one, 0, {}}};
  for (const auto& c : finds) {
    const CID dst = build_logical(db_, {9});
    EXPECT_EQ(dom_find_cc(dst, c.dom, c.sel, c.op, c.vals), c.rc) << c.dom << " " << c.op;
    EXPECT_EQ(tuples(dst), c.rc == 0 ? c.want : Bits{9}) << c.dom << " " << c.op;
    unlocked({dst, c.dom, c.sel});
  }
  // The pattern search, both -435 rows and the search in an EMPTY selection; the other rows fail
  // before the count.
  EXPECT_EQ(stats().fnstats[50], 4u);
  EXPECT_EQ(stats().dfinds[1297 - 1281], 1u);
  // Operators run from 1309 to 1316, so 1308 and 1317 are refused. Here the values to compare with
  // are themselves a selection, and its id may not be 0, although the selection may be EMPTY.
  const struct {
    CID dom, vals;
    ARG op;
    int rc;
  } selects[] = {{lob, sel, 1309, COL_LOBTEXT}, {nondx, sel, 1309, COL_NOINDEX}, {nat, sel, 1308, COL_BADSPECIAL},
                 {nat, sel, 1317, COL_BADSPECIAL}, {nat, 0, 1311, COL_IDZERO},   {nat, sel, 1311, 0},
                 {str, sel, 1310, 0},            {nat, none, 1311, 0}};
  for (const auto& c : selects) {
    const CID dst = build_logical(db_, {9});
    EXPECT_EQ(dom_select_cc(dst, c.dom, c.vals, c.op), c.rc) << c.dom << " " << c.op;
    // Nothing below 5 in the domain; neither 5 nor 9 is a string entity.
    EXPECT_EQ(tuples(dst), c.rc == 0 ? Bits{} : Bits{9}) << c.dom << " " << c.op;
    unlocked({dst, c.dom, c.vals});
  }
  // Without a domain every number at or above the largest member.
  const CID all = build_logical(db_, {9});
  EXPECT_EQ(dom_select_cc(all, 0, sel, 1316), 0);
  // The largest member of {5, 9} is 9, so the result runs from 9 to COL_MAXEID, which is
  // COL_MAXEID - 8 numbers: too many to list, hence span.
  EXPECT_EQ(span(all), (Span{COL_MAXEID - 8, 9, COL_MAXEID}));
  EXPECT_EQ(stats().fnstats[49], 4u);
  EXPECT_EQ(stats().dselects[1311 - 1309], 2u);
  const CID dst = col_create(1);
  // A refused call is traced too, with its status as a number. The null pointer appears as
  // "(nil)", the way glibc prints it.
  std::vector<std::string> lines =
      traced_lines('Y', [&] { EXPECT_EQ(dom_find_cc(dst, str, 0, 1281, nullptr), COL_NULLARG); });
  EXPECT_EQ(lines, (std::vector<std::string>{"3 dom_find_cc(" + s(dst) + " " + s(str) + " 0 1281 (nil)): enter\n",
                                             "4 dom_find_cc(): return -701\n"}));
  lines = traced_lines('Y', [&] { EXPECT_EQ(dom_select_cc(dst, nat, sel, 1308), COL_BADSPECIAL); });
  EXPECT_EQ(lines, (std::vector<std::string>{"3 dom_select_cc(" + s(dst) + " " + s(nat) + " " + s(sel) + " 1308): enter\n",
                                             "4 dom_select_cc(): return -306\n"}));
}

TEST_F(DomCallTest, RetrieveWritesFixedFields) {
  const CID lob = dom_create(1, 161), nat = dom_create(1, 163), locked = encrypted();
  const std::string d1 = "ab", d2 = "cde";
  VAL v1{d1.size(), reinterpret_cast<const uint8_t*>(d1.data())}, v2{d2.size(), reinterpret_cast<const uint8_t*>(d2.data())};
  ASSERT_EQ(dom_ent1(lob, 194, &v1), 1u);
  ASSERT_EQ(dom_ent1(lob, 194, &v2), 2u);
  // Maps each tuple to an entity: the tuples 1 and 3 to the second object, the tuple 2 to the
  // first.
  const CID map = build_column(db_, column_data({{1, 2}, {2, 1}, {3, 2}}));
  const CID grp = build_column(db_, column_data({{1, 1}}, {}, CT_META_G));
  const CID sel = build_logical(db_, {1, 2}), none = col_create(1);
  char buf[24];
  // tlen is the distance between fields and flen the width of one, so a distance of 4 with a width
  // of 8 would overlap and gives -705. The last three rows succeed; with three tuples, 8 bytes
  // apart, they need all 24 bytes of buf.
  const struct {
    CID dom, map, sel;
    void* buf;
    uint64_t tlen, flen;
    int rc;
  } refused[] = {{lob, grp, 0, buf, 8, 8, NOTBUILT},      {locked, map, 0, buf, 8, 8, COL_NOKEY},
                 {lob, map, 0, nullptr, 8, 8, COL_NULLARG}, {lob, map, 0, buf, 8, 0, COL_ZEROBUF},
                 {lob, map, 0, buf, 4, 8, -705},          {lob, map, map, buf, 8, 8, COL_SELISARG},
                 {lob, 0, 0, buf, 8, 8, COL_IDZERO},      {nat, map, 0, buf, 8, 8, 0},
                 {0, map, 0, buf, 8, 8, 0},          {lob, map, none, buf, 8, 8, 0}};
  for (const auto& c : refused) {
    EXPECT_EQ(dom_retrieve(c.dom, c.map, c.sel, c.buf, c.tlen, c.flen), c.rc) << c.dom << " " << c.map;
    unlocked({c.dom, c.map, c.sel});
  }
  // Done after the table, whose successful rows may write to buf.
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(dom_retrieve(lob, map, sel, buf, 8, 8), 0);
  EXPECT_EQ(std::string(buf, 4), std::string("cde\0", 4));
  EXPECT_EQ(std::string(buf + 8, 3), std::string("ab\0", 3));
  // The selection leaves two tuples, so only the fields at 0 and 8 are written and the third keeps
  // its x.
  EXPECT_EQ(buf[16], 'x');
  EXPECT_EQ(stats().fnstats[52], 4u);
  unlocked({lob, map, sel});
}

}  // namespace

namespace {

TEST_F(SynCallTest, QueriesOfATextDomain) {
  const CID dict = dictionary();
  const CID locked = encrypted(), nondx = dom_create(1, 0x40 + 170);
  const CID txt = text_over(dict), keyless = text_over(locked);
  // The domains get documents but their index holds no words, so a correct query finds nothing.
  set_child_bits(db_, txt, CRV_RSV, {1, 2});
  set_child_bits(db_, keyless, CRV_RSV, {1});
  const CID nat = dom_create(1, 163);
  const CID docs = build_logical(db_, {9}), offs = build_logical(db_, {9}), none = col_create(1);
  // Three hundred open brackets take the query past the depth that the parser accepts, which gives
  // -817.
  std::string deep(300, '(');
  deep += "\"a\"";
  // The two outputs and the selection must be different objects, or the call would overwrite its
  // own input. The last four rows are errors in the query text itself, found only after the
  // objects have passed their checks.
  const struct {
    CID offs, dom, names, sel;
    std::string q;
    int rc;
  } cases[] = {{0, txt, 0, 0, "", -702},                {0, nat, 0, 0, "\"car\"", -428},
               {0, keyless, 0, 0, "\"car\"", COL_NOKEY},  {docs, txt, 0, 0, "\"car\"", COL_SELISARG},
               {offs, txt, 0, offs, "\"car\"", COL_SELISARG}, {0, txt, nondx, 0, "\"car\"", COL_NOINDEX},
               {0, txt, locked, 0, "\"car\"", COL_NOKEY},  {0, txt, nat, 0, "\"car\"", -303},
               {0, txt, 0, 0, "\"a\" andy \"b\"", -312}, {0, txt, 0, 0, "stem \"running\"", -312},
               {offs, txt, 0, 0, "-x", -313},             {0, txt, 0, 0, deep, -817}};
  for (const auto& c : cases) {
    VAL q{c.q.size(), reinterpret_cast<const uint8_t*>(c.q.data())};
    EXPECT_EQ(dom_query_txt(docs, c.offs, c.dom, c.names, c.sel, &q), c.rc) << c.q;
    EXPECT_EQ(tuples(docs), Bits{9});
    EXPECT_EQ(tuples(offs), Bits{9});
    unlocked({docs, c.offs, c.dom, c.names, c.sel, dict});
  }
  EXPECT_EQ(dom_query_txt(docs, 0, txt, 0, 0, nullptr), COL_NULLARG);
  // The four queries refused by the parser; the empty query and the null pointer do not reach it.
  EXPECT_EQ(stats().fnstats[51], 4u);
  // Nothing in the index matches: docs and offs EMPTY.
  VAL car{5, reinterpret_cast<const uint8_t*>("\"car\"")};
  const std::vector<std::string> lines =
      traced_lines('Y', [&] { EXPECT_EQ(dom_query_txt(docs, offs, txt, 0, 0, &car), 0); });
  EXPECT_EQ(lines.size(), 2u);
  // Only the start of the line is compared, because the query's address differs from run to run.
  EXPECT_EQ(lines.at(0).rfind("3 dom_query_txt(" + s(docs) + " " + s(offs) + " " + s(txt) + " 0 0 0x", 0), 0u);
  EXPECT_EQ(lines.at(1), "4 dom_query_txt(): return 0\n");
  EXPECT_EQ(type_of(docs), CT_EMPTY);
  EXPECT_EQ(type_of(offs), CT_EMPTY);
  EXPECT_EQ(dom_query_txt(docs, 0, txt, 0, none, &car), 0);
  unlocked({docs, offs, txt, dict});
}

}  // namespace

namespace {

TEST_F(SynCallTest, MatchedDocumentsAndTheirOffsets) {
  const CID dict = dictionary();
  const CID txt = text_over(dict);
  index(txt, dict, {{1, "car and boat"}, {2, "zebra car car"}, {3, "boat"}});
  const CID docs = col_create(1), offs = col_create(1), sel = build_logical(db_, {2, 3});
  VAL car{5, reinterpret_cast<const uint8_t*>("\"car\"")};
  ASSERT_EQ(dom_query_txt(docs, offs, txt, 0, 0, &car), 0);
  // The ids are those given to index(): car is in documents 1 and 2, boat alone in 3.
  EXPECT_EQ(tuples(docs), (Bits{1, 2}));
  ASSERT_EQ(type_of(offs), CT_META_I);
  EXPECT_EQ(child_bits(db_, offs, CRV_ESV), (Bits{1, 2}));
  // One list of offsets per document (doc 2 holds the word twice), the
  // tuple set their union.
  CSTATS o{};
  col_stats_get(&o, db_, offs, 0x1B);
  ASSERT_EQ(c_length(o.RUS), 2u);
  std::vector<Bits> lists;
  Bits all;
  for (ELT k = 1; k <= 2; k++) {
    // RUS runs parallel to ESV, so the k-th list belongs to the k-th document. Each vec_get needs
    // its vec_free, and bits_of makes the copy that outlives both.
    VID l = vec_get(o.RUS, k);
    lists.push_back(bits_of(l));
    all.insert(all.end(), lists.back().begin(), lists.back().end());
    vec_free(l);
  }
  col_stats_free(&o);
  EXPECT_EQ(lists[0].size(), 1u);
  EXPECT_EQ(lists[1].size(), 2u);
  std::sort(all.begin(), all.end());
  // The lists are joined and sorted without removing duplicates, while the bit set names each
  // offset once. Equality therefore also proves that no two documents share an offset.
  EXPECT_EQ(child_bits(db_, offs, CRV_RSV), all);
  // A temporary offs takes the lists from the search's own pool.
  const CID toffs = col_create(3);
  ASSERT_EQ(dom_query_txt(docs, toffs, txt, 0, 0, &car), 0);
  EXPECT_EQ(child_bits(db_, toffs, CRV_ESV), (Bits{1, 2}));
  EXPECT_EQ(child_bits(db_, toffs, CRV_RSV), all);
  col_stats_get(&o, db_, toffs, 0x1B);
  EXPECT_EQ(c_length(o.RUS), 2u);
  VID l2 = vec_get(o.RUS, 2);
  EXPECT_EQ(bits_of(l2), lists[1]);
  vec_free(l2);
  col_stats_free(&o);
  // Candidates limited by a selection; no offsets asked.
  ASSERT_EQ(dom_query_txt(docs, 0, txt, 0, sel, &car), 0);
  // car is in {1, 2} and the candidates are {2, 3}, which leaves 2.
  EXPECT_EQ(tuples(docs), (Bits{2}));
  VAL boat{6, reinterpret_cast<const uint8_t*>("\"boat\"")};
  ASSERT_EQ(dom_query_txt(docs, 0, txt, 0, 0, &boat), 0);
  EXPECT_EQ(tuples(docs), (Bits{1, 3}));
  EXPECT_EQ(dom_exist_txt(docs, txt), 0);
  EXPECT_EQ(tuples(docs), (Bits{1, 3, 4}));  // car, boat, zebra
  unlocked({docs, offs, txt, dict, sel});
}

}  // namespace

namespace {

// Two sessions on threads of their own: the keyed session's key lapses as
// soon as the other removes the domain, and a key set in the new life holds.
TEST_F(DomCallTest, KeysLapseAcrossThreads) {
  std::atomic<CID> dom{0};
  std::barrier step(2);
  // Both start at the failing value, so the test cannot pass if the keyed session never reaches
  // its checks.
  std::atomic<int> after_remove{1}, new_life{0};
  in_sessions(2, [&](uint32_t db, int index) {
    VAL v{1, reinterpret_cast<const uint8_t*>("x")};
    if (index == 0) {
      const CID d = dom_create(1, 170);
      EXPECT_EQ(dom_encrypt(d), 0);
      EXPECT_EQ(dom_setkey(d, kKey1), 0);
      dom = d;
      // Both sides must wait exactly twice. A thread that left early would keep the other at the
      // barrier for good, so the checks in here are EXPECT and not ASSERT.
      step.arrive_and_wait();  // keyed
      step.arrive_and_wait();  // removed and made again
      // Read only after the second wait, when the other session has removed the domain and made it
      // again under the same id.
      after_remove = dom_getkey(db, d) == 0 && dom_ent1(d, 194, &v) == st(COL_NOKEY) ? 0 : 1;
      EXPECT_EQ(dom_setkey(d, kKey2), 0);
      new_life = dom_getkey(db, d) != 0 ? 1 : 0;
    } else {
      step.arrive_and_wait();
      EXPECT_EQ(dom_remove(dom), 0);
      // The id must come back, otherwise the first session's d would simply be gone and not in a
      // new life.
      EXPECT_EQ(dom_create(1, 170), dom.load());
      EXPECT_EQ(dom_encrypt(dom), 0);
      EXPECT_EQ(dom_getkey(db, dom), 0u);
      step.arrive_and_wait();
    }
  });
  EXPECT_EQ(after_remove.load(), 0);
  EXPECT_EQ(new_life.load(), 1);
}

}  // namespace

namespace {

// The calls end to end over real domains of every kind of value.
class DomValueTest : public DomCallTest {
 protected:
  // The value of an entity as dom_val1 reads it into an 8-byte field.
  std::string value(CID dom, EID e) {
    // The length comes from the return value, so no ending NUL is needed. Values read through here
    // have to fit in 8 bytes.
    char buf[8];
    const int n = dom_val1(dom, e, buf, sizeof buf);
    // A failure becomes text such as "rc -801", which lets one table hold values and errors side
    // by side.
    return n < 0 ? "rc " + std::to_string(n) : std::string(buf, static_cast<size_t>(n));
  }
};

TEST_F(DomValueTest, OneValueFoundAddedAndReadBack) {
  const CID str = dom_create(1, 170), bare = dom_create(1, 0x40 + 170), nat = dom_create(1, 163);
  const CID sint = dom_create(1, 164), num = dom_create(1, 165), d = encrypted();
  ASSERT_EQ(dom_setkey(d, kKey1), 0);
  // Type 164 places the value 0 at entity 2^31, so -5 is the entity 2^31 - 5 and negative numbers
  // keep their order below it.
  constexpr EID I0 = EID{1} << 31;
  // In order: each row sees the rows before it.
  const struct {
    CID dom;
    ARG what;
    const char* v;
    EID want;
  } steps[] = {{str, 193, "m", 0},        {str, 194, "m", 1},      {str, 194, "m", 1},     {str, 194, "k", 2},
               {str, 193, "k", 2},        {bare, 194, "m", 1},     {bare, 194, "m", 2},    {nat, 193, "41", 0},
               {nat, 194, "41", 42},      {nat, 193, "41", 42},    {nat, 194, "0", 1},     {nat, 193, "1.5", NOEID},
               {nat, 194, "", NOEID},     {nat, 194, "-1", NOEID}, {sint, 194, "-5", I0 - 5}, {sint, 193, "7", 0},
               {num, 194, "12", 1},       {num, 194, "9", 2},      {num, 193, "12", 1},    {num, 193, "x", NOEID},
               {d, 193, "secret", 0},     {d, 194, "secret", 1},   {d, 194, "plain", 2},   {d, 193, "secret", 1}};
  for (const auto& c : steps) {
    VAL v = text(c.v);
    EXPECT_EQ(dom_ent1(c.dom, c.what, &v), c.want) << c.dom << " " << c.what << " " << c.v;
  }
  // Entity 2 of nat would be the value 1, which was never added, hence -801.
  const struct {
    CID dom;
    EID e;
    std::string want;
  } reads[] = {{str, 1, "m"},    {str, 2, "k"},    {bare, 2, "m"},      {nat, 42, "41"},   {nat, 1, "0"},
               {nat, 2, "rc -801"}, {sint, I0 - 5, "-5"}, {num, 1, "12"}, {num, 2, "9"},    {d, 1, "secret"},
               {d, 2, "plain"},  {d, 3, "rc -801"}};
  for (const auto& c : reads) EXPECT_EQ(value(c.dom, c.e), c.want) << c.dom << " " << c.e;
  const struct {
    CID dom;
    EID n;
  } counts[] = {{str, 2}, {bare, 2}, {nat, 2}, {sint, 1}, {num, 2}, {d, 2}};
  for (const auto& c : counts) EXPECT_EQ(info(c.dom, 180), c.n) << c.dom;
  EXPECT_EQ(info(d, 184), 1u);
  // Value order: k before m, 9 before 12.
  EXPECT_EQ(info(str, 185), 2u);
  // The entity 1 holds 12. Compared as text, 9 would be the larger, so this shows that type 165
  // orders by number.
  EXPECT_EQ(info(num, 186), 1u);
  unlocked({str, bare, nat, sint, num, d});
}

TEST_F(DomValueTest, SearchesByValueOrder) {
  // Entities 1-4 hold d, b, a, c: in value order the entities 3 2 4 1.
  const CID str = build_domain(db_, DomainData{170, {}, {"d", "b", "a", "c"}, 1});
  const CID nat = build_domain(db_, DomainData{163, {3, 5, 7, 9}, {}, 1});  // the values 2, 4, 6, 8
  const CID num = dom_create(1, 165);
  for (const char* t : {"9", "10", "11"}) {
    VAL v = text(t);
    ASSERT_LT(dom_ent1(num, 194, &v), 4u);
  }
  // The 9 in b9 is no entity of str and is passed over, so only b is left to compare with.
  const CID db = build_logical(db_, {1, 2}), b9 = build_logical(db_, {2, 9}), n59 = build_logical(db_, {5, 9});
  const CID da = build_logical(db_, {1, 3});  // the largest value first
  // The operators compare with one end of the given set. With the smallest: 1309 at most, 1311
  // below, 1313 above, 1315 at least. With the largest: 1310, 1312, 1314 and 1316 in the same
  // order. For str and db, which holds d and b, 1311 means below b and gives only a, the entity 3;
  // 1313 means above b and gives c and d, the entities 4 and 1. Without a domain the numbers
  // themselves are compared.
  const struct {
    CID dom, vals;
    ARG op;
    Bits want;
  } selects[] = {{str, db, 1309, {2, 3}},   {str, db, 1310, {1, 2, 3, 4}}, {str, db, 1311, {3}},
                 {str, db, 1313, {1, 4}},   {str, db, 1314, {}},           {str, db, 1316, {1}},
                 {str, b9, 1312, {3}},      {str, b9, 1315, {1, 2, 4}},    {str, da, 1312, {2, 3, 4}},
                 {str, da, 1313, {1, 2, 4}}, {str, da, 1309, {3}},    {nat, n59, 1311, {3}},
                 {nat, n59, 1312, {3, 5, 7}}, {nat, n59, 1314, {}},        {nat, n59, 1315, {5, 7, 9}},
                 {0, n59, 1311, {1, 2, 3, 4}}, {0, n59, 1309, {1, 2, 3, 4, 5}}};
  for (const auto& c : selects) {
    const CID dst = col_create(1);
    EXPECT_EQ(dom_select_cc(dst, c.dom, c.vals, c.op), 0) << c.dom << " " << c.op;
    EXPECT_EQ(tuples(dst), c.want) << c.dom << " " << c.op;
    unlocked({dst, c.dom, c.vals});
  }
  const CID s123 = build_logical(db_, {1, 2, 3});
  // One value: 1281 equal, 1282 not equal, 1283 at most, 1284 below, 1285 above, 1286 at least.
  // 1287 takes a list and ignores x, which is not there. 1289 is a range with both ends, empty
  // when they are reversed, and 1293 is what lies outside it. 1297 matches a pattern, and "(" is
  // not a valid one (-824). A selection narrows the result: "[a-c]" also matches c, but its entity
  // 4 is not in s123.
  const struct {
    CID dom, sel;
    ARG op;
    Texts vals;
    int rc;
    Bits want;
  } finds[] = {{str, 0, 1281, {"b"}, 0, {2}},           {str, 0, 1282, {"b"}, 0, {1, 3, 4}},
               {str, 0, 1284, {"c"}, 0, {2, 3}},        {str, 0, 1287, {"a", "d", "x"}, 0, {1, 3}},
               {str, 0, 1289, {"b", "c"}, 0, {2, 4}},   {str, 0, 1289, {"c", "b"}, 0, {}},
               {str, 0, 1293, {"b", "c"}, 0, {1, 3}},   {str, s123, 1286, {"b"}, 0, {1, 2}},
               {str, 0, 1297, {"^[bc]"}, 0, {2, 4}},    {str, s123, 1297, {"[a-c]"}, 0, {2, 3}},
               {str, 0, 1297, {"("}, -824, {}},         {nat, 0, 1281, {"6"}, 0, {7}},
               {nat, 0, 1284, {"6"}, 0, {3, 5}},        {nat, 0, 1289, {"4", "8"}, 0, {5, 7, 9}},
               {nat, 0, 1289, {"8", "4"}, 0, {}},       {nat, s123, 1286, {"0"}, 0, {3}},
               {nat, 0, 1281, {"1.5"}, -441, {}},       {0, n59, 1286, {"6"}, 0, {9}},
               {num, 0, 1285, {"10"}, 0, {3}},          {num, 0, 1283, {"10"}, 0, {1, 2}}};
  for (auto& c : finds) {
    const CID dst = build_logical(db_, {99});
    // The cast is needed only because get() is not const while the table is. The VALS lies in the
    // vector's own heap memory, not in the const row.
    EXPECT_EQ(dom_find_cc(dst, c.dom, c.sel, c.op, const_cast<Texts&>(c.vals).get()), c.rc) << c.dom << " " << c.op;
    EXPECT_EQ(tuples(dst), c.rc == 0 ? c.want : Bits{99}) << c.dom << " " << c.op;
    unlocked({dst, c.dom, c.sel});
  }
}

TEST_F(DomValueTest, SubsetsCopyAndDeleteValues) {
  const CID src = build_domain(db_, DomainData{170, {}, {"x", "y", "z"}, 1});
  const CID dst = build_domain(db_, DomainData{170, {}, {"y"}, 1});
  const CID other = build_domain(db_, DomainData{169, {}, {"w"}, 1});
  const CID nat = build_domain(db_, DomainData{163, {2, 4, 6}, {}, 1});
  const CID s12 = build_logical(db_, {1, 2}), s2 = build_logical(db_, {2}), s46 = build_logical(db_, {4, 6, 8});
  // Copies: the values of the selected entities, found or added.
  EXPECT_EQ(dom_subset(dst, src, s12), 0);
  EXPECT_EQ(info(dst, 180), 2u);
  EXPECT_EQ(stats().dinserts[170 - 161], 1u);
  EXPECT_EQ(dom_subset(other, src, 0), 0);  // between string types of one class
  EXPECT_EQ(info(other, 180), 4u);
  // Deletions: the values go with their entities; the value ids close up.
  EXPECT_EQ(dom_subset(src, src, s2), 801);
  // The entity is already gone, so nothing shrinks and the status is 0 where the first call gave
  // 801. It still counts as a deletion below.
  EXPECT_EQ(dom_subset(src, src, s2), 0);
  EXPECT_EQ(dom_subset(nat, nat, s46), 801);
  EXPECT_EQ(child_bits(db_, nat, CRV_RSV), (Bits{2}));
  EXPECT_EQ(stats().ddeletes[170 - 161], 2u);
  // z keeps its entity 3 in src after y was deleted: only the inner value ids close up, and
  // entities that other columns may refer to do not move. In other, w was 1, so z became 4.
  const struct {
    CID dom;
    const char* v;
    EID want;
  } finds[] = {{dst, "x", 2}, {dst, "y", 1}, {dst, "z", 0}, {other, "z", 4},
               {src, "x", 1}, {src, "y", 0}, {src, "z", 3}};
  for (const auto& c : finds) {
    VAL v = text(c.v);
    EXPECT_EQ(dom_ent1(c.dom, 193, &v), c.want) << c.dom << " " << c.v;
  }
  EXPECT_EQ(value(src, 3), "z");
  EXPECT_EQ(info(src, 186), 3u);
  unlocked({src, dst, other, nat, s12, s2, s46});
}

TEST_F(DomValueTest, RetrieveWritesEachTypesText) {
  const CID str = build_domain(db_, DomainData{170, {}, {"xy", "a longer value"}, 1});
  const CID nat = build_domain(db_, DomainData{163, {1, 11}, {}, 1});
  const CID sint = dom_create(1, 164), num = dom_create(1, 165);
  VAL m5 = text("-5"), n12 = text("12");
  const EID e5 = dom_ent1(sint, 194, &m5), e12 = dom_ent1(num, 194, &n12);
  const CID map = build_column(db_, column_data({{1, 2}, {2, 1}}));
  const CID m11 = build_column(db_, column_data({{1, 11}, {2, 1}}));
  const CID m5c = build_column(db_, column_data({{1, e5}}));
  const CID m12 = build_column(db_, column_data({{1, e12}, {2, e12}}));
  const CID s2 = build_logical(db_, {2});
  // Fields of 6 bytes written 8 apart: NUL after a shorter value, cut at 6.
  const auto fields = [](std::initializer_list<std::string> vals) {
    std::string b(16, '.');
    size_t at = 0;
    for (const std::string& v : vals) {
      b.replace(at, std::min<size_t>(v.size() + 1, 6), (v + '\0').substr(0, 6));
      at += 8;
    }
    return b;
  };
  // With s2 only tuple 2 is left, and its value goes into the first field, not the second. Entity
  // 11 of nat reads "10", as the entity is the value plus one, while without a domain the entity
  // number itself is written.
  const struct {
    CID dom, map, sel;
    std::string want;
  } cases[] = {{str, map, 0, fields({"a longer value", "xy"})}, {str, map, s2, fields({"xy"})},
               {nat, m11, 0, fields({"10", "0"})},              {0, m11, 0, fields({"11", "1"})},
               {sint, m5c, 0, fields({"-5"})},                   {num, m12, 0, fields({"12", "12"})}};
  for (const auto& c : cases) {
    char buf[16];
    std::memset(buf, '.', sizeof buf);
    EXPECT_EQ(dom_retrieve(c.dom, c.map, c.sel, buf, 8, 6), 0) << c.dom;
    // Compares the gaps as well: the bytes 6 and 7 of each 8-byte step must still be dots.
    EXPECT_EQ(std::string(buf, sizeof buf), c.want) << c.dom;
    unlocked({c.dom, c.map, c.sel});
  }
}

}  // namespace
