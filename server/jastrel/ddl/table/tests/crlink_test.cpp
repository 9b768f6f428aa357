// The remote type mapping and the descriptors of a described remote area,
// over the table fixture's dictionary.
#include <cstring>
#include <string>
#include <vector>

#include "server/jastrel/cat/testing/catfake.h"
#include "server/jastrel/dd/ddservices.h"
#include "server/jastrel/ddl/table/testing/rmtscript.h"
#include "server/jastrel/ddl/table/tests/coldef_fixture.h"
#include "server/jastrel/sem/tree/semtree.h"
#include "common/protocol/engrequest.h"

namespace {

using namespace table_test;

using RemoteMap = ColDef;

// Checks how remote columns and remote statements are turned into local descriptions. A remote
// type code and length become an engine type, a described area becomes column descriptors, and a
// nested remote statement becomes a query node with one projection entry per column. The stored
// password block of a connection is checked as well. The remote side and the catalog statements
// are scripted, so the tests can see what was sent and what was inserted.
TEST_F(RemoteMap, EveryMappedCodeAndTheRefusals) {
  struct Case {
    int64_t code, len;
    WdbDataType want;
  };
  // The length is carried in the low bits of the type: 20 for CHAR gives 0x14. For DECIMAL it
  // packs precision and scale, 0x0A02 being 10 and 2. The 0x7FFF0A02 case shows that the upper
  // half is dropped and cannot spill into the type bits.
  const Case cases[] = {
      {1, 2, smallintT},         {2, 8, integerT},          {3, 8, double_floatT},
      {4, 6, dateT},             {6, 20, 0x40000014},       {7, 3, timeT},
      {8, 0x0A02, 0x10000A02},   {8, 0x7FFF0A02, 0x10000A02}, {9, 300, varcharT + 300},
      {11, 12, timestampT},      {15, 4, floatT},           {21, 8, unsignedT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    WdbDataType got = 0;
    const Raised r = run([&] { got = rmtConvertType(&env_, c.code, c.len); });
    EXPECT_FALSE(r.raised) << r.text;
    EXPECT_EQ(got, c.want);
  }
  struct Refusal {
    int64_t code;
    const char* text;
  };
  // Code 23 is refused by name, the others by number, a negative one included. The leading blanks
  // belong to the message.
  for (const Refusal& c : {Refusal{23, "  remote datatype BLOB not supported"},
                           Refusal{5, "  remote datatype 5 not supported"},
                           Refusal{-7, "  remote datatype -7 not supported"}}) {
    const Raised r = run([&] { rmtConvertType(&env_, c.code, 8); });
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(r.code, -11);
    EXPECT_EQ(r.text, c.text);
    EXPECT_EQ(standinLastCond().sqlstate, "22500");
    EXPECT_EQ(standinLastCond().text, c.text);
  }
}

// An area of the given columns, with domain entries behind them when it is
// a column-export one.
struct Described {
  // The area is sized for columns and domain entries together. buf is declared before names_ and
  // domains_, so it is initialised first and reads domains.size() before the vector is moved from;
  // changing the order of the members would break this.
  Described(std::vector<std::pair<int16_t, int32_t>> cols, std::vector<std::string> names,
            std::vector<int16_t> flags = {}, std::vector<std::string> domains = {})
      : buf(SQLDASIZE(static_cast<int>(cols.size() + domains.size()))), names_(std::move(names)),
        domains_(std::move(domains)) {
    // The eight-character id is what marks an area as a column export, so it is chosen by whether
    // domain entries follow.
    memcpy(d()->sqldaid, domains_.empty() ? "SQLDA   " : "SQLDC00 ", 8);
    // Counts the columns only; the domain entries behind them are not included.
    d()->sqln = d()->sqld = static_cast<int16_t>(cols.size());
    for (size_t i = 0; i < cols.size(); i++) {
      sqlvar* v = sqlda_var(d(), static_cast<int>(i));
      v->sqltype = cols[i].first;
      v->sqllen = cols[i].second;
      v->sqlflags = i < flags.size() ? flags[i] : 0;
      // The area holds pointers into names_ and domains_, so those strings must stay put and
      // outlive its use. A copy of this struct would still point at the strings of the first one.
      v->sqlname = names_[i].data();
    }
    // With three columns and two domains, the domain names go to entries 3 and 4.
    for (size_t i = 0; i < domains_.size(); i++)
      sqlda_var(d(), static_cast<int>(cols.size() + i))->sqlname = domains_[i].data();
  }
  sqlda* d() { return reinterpret_cast<sqlda*>(buf.data()); }
  std::vector<char> buf;
  std::vector<std::string> names_, domains_;
};

TEST_F(RemoteMap, DescriptorsOfADescribedArea) {
  Described a({{2, 8}, {6, 20}, {8, 0x0A02}, {15, 4}}, {"ID", "NAME", "QTY", "R"});
  ddlColDesc cols[4];
  const Raised r = run([&] { ddlBldRmtSelCol(&env_, a.d(), cols); });
  ASSERT_FALSE(r.raised) << r.text;
  struct Want {
    const char* name;
    int64_t type, len, scale;
  };
  // The packed 0x0A02 of QTY comes apart into length 10 and scale 2. The other types keep their
  // length as it is and get scale 0.
  const Want want[] = {{"ID", 2, 8, 0}, {"NAME", 6, 20, 0}, {"QTY", 8, 10, 2}, {"R", 15, 4, 0}};
  for (int i = 0; i < 4; i++) {
    SCOPED_TRACE(i);
    EXPECT_STREQ(cols[i].pszColName, want[i].name);
    EXPECT_EQ(cols[i].lColType, want[i].type);
    EXPECT_EQ(cols[i].shLen, want[i].len);
    EXPECT_EQ(cols[i].shScale, want[i].scale);
    // Column ids count from 1, while the array counts from 0.
    EXPECT_EQ(cols[i].shColid, i + 1);
    EXPECT_EQ(cols[i].shFlag, 0);
  }
  EXPECT_EQ(cols[0].lDomId, static_cast<int64_t>(utlGetDomainId(&env_, integerT)));
  EXPECT_EQ(cols[2].lDomId, static_cast<int64_t>(utlGetDomainId(&env_, decimalT | 0x0A02)));
}

// The NUMBER rule: only a column-export area, only a numeric column, only a
// domain entry beginning with "_NUMBER".
TEST_F(RemoteMap, TheNumberRuleGivesTheDecimalDomain) {
  const int64_t decimal = static_cast<int64_t>(utlGetDomainId(&env_, decimalT));
  const int64_t integer = static_cast<int64_t>(utlGetDomainId(&env_, integerT));
  // If both types led to the same domain, the checks below would pass without showing the rule at
  // work.
  ASSERT_NE(decimal, integer);
  // The flag's bits above the lowest three pick the domain entry: 0 << 3 is entry 0, "_NUMBER_12",
  // and 1 << 3 is entry 1, "_INTEGER". Column S points at the number entry too but is a character
  // column, so it must keep its own domain.
  Described exported({{2, 8}, {2, 8}, {6, 10}}, {"N", "I", "S"}, {0 << 3, 1 << 3, 0 << 3},
                     {"_NUMBER_12", "_INTEGER"});
  ddlColDesc cols[3];
  ASSERT_FALSE(run([&] { ddlBldRmtSelCol(&env_, exported.d(), cols); }).raised);
  EXPECT_EQ(cols[0].lDomId, decimal);
  EXPECT_EQ(cols[0].lColType, 2) << "the type stays integer";
  EXPECT_EQ(cols[1].lDomId, integer);
  EXPECT_EQ(cols[2].lDomId, static_cast<int64_t>(utlGetDomainId(&env_, characterT | 10))) << "not numeric";

  // The same column and flag as N above, but in an area without domain entries, so the flag must
  // be ignored.
  Described plain({{2, 8}}, {"N"}, {0});
  ASSERT_FALSE(run([&] { ddlBldRmtSelCol(&env_, plain.d(), cols); }).raised);
  EXPECT_EQ(cols[0].lDomId, integer);
}

// The stored block is the cipher's output for the password (empty without
// one) keyed by the very timestamp stored beside it; the password itself is
// in no column.
TEST_F(RemoteMap, TheStoredPasswordBlockIsKeyedByTheStoredTimestamp) {
  // Static, so the lambda assigned to the service can reach it without a capture. It is cleared
  // because a static would keep its entries if the test ran again in one process.
  static std::vector<std::string> keyed;  // password + "|" + the 12 key bytes
  keyed.clear();
  static ddServices services;
  services = ddUp();
  // Stands in for the cipher and leaves its inputs visible in the output: the password's length as
  // text at the start, and the 12 key bytes from offset 16. The text is at most a few bytes here,
  // so the two do not overlap.
  services.XSecEncryptPassword = [](envblock*, const char* pw, char* out, const uint8_t* ts) {
    const std::string key(reinterpret_cast<const char*>(ts), 12);
    keyed.push_back(std::string(pw) + "|" + key);
    memset(out, 0, 129);
    snprintf(out, 129, "enc(%zu)", strlen(pw));
    memcpy(out + 16, key.data(), 12);
  };
  ddSetServices(&services);
  static std::vector<CatFakeRow> inserted;
  inserted.clear();
  // The lookup by connection name finds nothing, so both names count as new.
  catFakeDefine(500, {{varcharT | 128}, {integerT}, false, [](envblock*, const CatFakeRow&) { return CatFakeResult{}; }});
  // Catches the insert's parameters. Of the seven, index 5 is the password block and index 6 the
  // timestamp.
  catFakeDefine(510, {{varcharT | 128, integerT, varcharT | 128, varcharT | 128, varcharT | 128, binaryT, timestampT},
                      {},
                      true,
                      [](envblock*, const CatFakeRow& in) {
                        inserted.push_back(in);
                        CatFakeResult r;
                        r.changed = 1;
                        return r;
                      }});
  user_.supper = 1;
  for (const char* sql : {"CREATE CONNECTION c FOR other TO DATABASE db WITH AUTHORIZATION u",
                          "CREATE CONNECTION d FOR other TO DATABASE db WITH AUTHORIZATION u / s3cr3t"}) {
    SCOPED_TRACE(sql);
    CHUNK chunks = nullptr;
    parsecb pcb{};
    const Raised r = run([&] {
      ParseSQL(&env_, sql, &chunks, &pcb);
      ddlCreateConnect(&env_, chunks);
    });
    // Freed outside run(), so the parse memory is given back even when the statement raised.
    if (chunks) memDestroyChunkSource(&env_, chunks);
    ASSERT_FALSE(r.raised) << r.text;
  }
  ddNeighboursReset();
  ASSERT_EQ(inserted.size(), 2u);
  ASSERT_EQ(keyed.size(), 2u);
  for (size_t i = 0; i < 2; i++) {
    const CatFakeRow& row = inserted[i];
    const std::string& stamp = row[6].s;
    ASSERT_EQ(stamp.size(), 12u);
    // The first statement has no password and must reach the cipher as an empty one. The key must
    // be the very bytes that were inserted as the timestamp; a second reading of the clock would
    // differ and the block could not be opened later.
    EXPECT_EQ(keyed[i], std::string(i ? "s3cr3t" : "") + "|" + stamp);
    // The cipher fills 129 bytes, of which 128 are stored.
    ASSERT_EQ(row[5].s.size(), 128u);
    EXPECT_STREQ(row[5].s.c_str(), i ? "enc(6)" : "enc(0)");
    EXPECT_EQ(row[5].s.substr(16, 12), stamp);
    for (const CatFakeValue& v : row) EXPECT_EQ(v.s.find("s3cr3t"), std::string::npos);
  }
  // The connection name is folded to upper case, while the remote system's name keeps its case.
  EXPECT_EQ(inserted[0][0].s.substr(0, 1), "C");
  EXPECT_EQ(inserted[0][2].s.substr(0, 5), "other");
}

// The nested remote statement's node: 52 slots, tag 679, the text copied,
// the connection id, one 9-slot entry (tag 2125) per described column with
// its heading behind it; no column at all is refused, and every remote query
// is ended.
TEST_F(RemoteMap, TheNestedRemoteStatementsNode) {
  // Answers connection id 77 for names beginning with an upper-case C and no row for others, which
  // also sets up the unknown name at the end.
  catFakeDefine(500, {{varcharT | 128}, {integerT}, false, [](envblock*, const CatFakeRow& in) {
                        CatFakeResult r;
                        if (in[0].s.substr(0, 1) == "C") r.rows.push_back({catFakeInt(77)});
                        return r;
                      }});
  rmtScriptInstall();
  rmtScript().columns = {{2, 8, "A"}, {6, 20, "LONGER_NAME"}};
  MOB mob = mobInstantiate(&env_, 4096, 4096, x_CallHeap);
  XLONG* q = nullptr;
  // The stored login is the DBA's: a plain session is refused before the
  // lookup, in the analysis's system mode too.
  const int64_t sysman = env_.sysman;
  user_.supper = 0;
  env_.sysman = 1;
  Raised r = run([&] { q = reinterpret_cast<XLONG*>(semBuildRemoteTree(&env_, mob, "c", "select a, b from x")); });
  EXPECT_TRUE(r.raised);
  EXPECT_EQ(r.code, -91);
  EXPECT_EQ(standinLastCond().sqlstate, "54500");
  // Nothing was sent to the remote side, so the refusal comes before the stored login could be
  // used.
  EXPECT_TRUE(rmtScript().received.empty());
  env_.sysman = sysman;
  user_.supper = 1;
  r = run([&] { q = reinterpret_cast<XLONG*>(semBuildRemoteTree(&env_, mob, "c", "select a, b from x")); });
  ASSERT_FALSE(r.raised) << r.text;
  EXPECT_EQ(q[semQUERY_tag], 679);
  // Text and projection are held as byte offsets from the node, not as pointers.
  EXPECT_STREQ(reinterpret_cast<const char*>(q) + q[semQUERY_pszText], "select a, b from x");
  EXPECT_EQ(q[semQUERY_subjectLocId], 77);
  EXPECT_EQ(q[semQUERY_nProjFields], 2);
  // Apart from the five slots checked, the other 47 must be zero, so a slot that gets filled later
  // has to be added to this condition.
  for (XLONG w = 0; w < 52; w++) {
    if (w != semQUERY_tag && w != semQUERY_pszText && w != semQUERY_subjectLocId && w != semQUERY_rpProj &&
        w != semQUERY_nProjFields) {
      EXPECT_EQ(q[w], 0) << "slot " << w;
    }
  }
  // The offset is in bytes and p counts 8-byte words, hence the division.
  const XLONG* p = q + q[semQUERY_rpProj] / 8;
  const char* names[] = {"A", "LONGER_NAME"};
  const WdbDataType types[] = {integerT, characterT | 20};
  for (int i = 0; i < 2; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(p[semPROJNODE_tag], 2125);
    // Nine slots of 8 bytes make 72, so the heading starts where the entry ends.
    EXPECT_EQ(p[semPROJNODE_rpszHeading], 72) << "just behind the node";
    EXPECT_STREQ(reinterpret_cast<const char*>(p) + p[semPROJNODE_rpszHeading], names[i]);
    EXPECT_EQ(p[semPROJNODE_type], types[i]);
    EXPECT_EQ(p[semPROJNODE_origtype], types[i]);
    EXPECT_EQ(p[semPROJNODE_domain], static_cast<int64_t>(utlGetDomainId(&env_, types[i])));
    EXPECT_EQ(p[semPROJNODE_rpArg], 0);
    // The next offset counts from the entry itself. The step is taken once, leaving p on the
    // second entry, whose next must be 0 to end the chain.
    if (i == 0) p += p[semPROJNODE_next] / 8;
  }
  EXPECT_EQ(p[semPROJNODE_next], 0);
  // The order matters: the statement is described after it is prepared, and the same number 40 is
  // ended, even on success, since only the description is needed here.
  EXPECT_EQ(rmtScript().received,
            (std::vector<std::string>{"connect 77", "prepare select a, b from x", "describe 40", "end 40"}));

  rmtScript().columns = {};
  r = run([&] { semBuildRemoteTree(&env_, mob, "c", "update x set a = 1"); });
  EXPECT_EQ(r.code, -355);
  EXPECT_EQ(standinLastCond().sqlstate, "Q0200");
  EXPECT_EQ(standinLastCond().text, "A nested remote statement does not produce a result set.\n");
  // The refusal for a statement without columns comes after the remote query was started, so it
  // must still be ended on that path.
  EXPECT_EQ(rmtScript().open, 0);

  rmtScript().prepareError = "no such table X";
  r = run([&] { semBuildRemoteTree(&env_, mob, "c", "select a from x"); });
  EXPECT_EQ(r.code, -355);
  EXPECT_EQ(standinLastCond().text, "Error code -1.  no such table X");
  // The prepare error is still scripted, yet the answer is the lookup's -280. The name is
  // therefore resolved before anything is prepared.
  r = run([&] { semBuildRemoteTree(&env_, mob, "nosuch", "select a from x"); });
  EXPECT_EQ(r.code, -280);
  EXPECT_EQ(standinLastCond().sqlstate, "62400");
  EXPECT_EQ(standinLastCond().text, "NOSUCH");
  // The nodes built above live in this memory object, so q and p must not be used after it is
  // freed.
  mobFree(&env_, mob, false);
  rmtScriptUninstall();
}

}  // namespace
