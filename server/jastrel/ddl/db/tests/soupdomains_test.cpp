// The shared domains of schema SYSTEM made by a catalog's creation through
// the tests' dispatch, and the name and synonym dictionary loaders over
// small files of a temporary support folder and the fake engine, which
// records each dom_load's array. The shipped dictionary files' checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "server/jastrel/ddl/db/ddldb.h"
#include "server/jastrel/ddl/db/tests/crcatalog_fixture.h"

namespace {

using namespace catalog_test;
using bridge_test::traced;

using Words = std::vector<std::vector<std::string>>;

// Checks the creation of the shared domains of a new catalog and the two loaders that fill the
// name and synonym dictionaries. The fixture queues the ids the fake engine will answer with, runs
// the creation or a loader under an error catcher, and then compares catalog rows, recorded engine
// calls and traced text. A loader reads its file from the support folder, and the words of each
// dom_load are captured by a hook. Because a reset of the fake drops queued answers and the hook,
// they are set up again after it and before the run. The last test needs no engine and reads the
// shipped dictionary files directly.
constexpr int64_t kNamesDomain = 7001, kSynDomain = 7002;
// The loads and the indexing address a domain's column, not the domain. Distinct ids make a mix-up
// of the two fail a comparison.
constexpr int64_t kNamesColumn = 8001, kSynColumn = 8002;
const char* const kSoupNames[] = {"_STRING", "_NUMBER", "_TIME", "_DATE", "_BLOB", "_INTERVAL", "_NAMES", "_SYNDICT"};

class SoupDomains : public Catalog {
 protected:
  void SetUp() override {
    Catalog::SetUp();
    // The stack's fixture holds stand-ins of the SQL-made domains: gone, so
    // that only the creation's rows answer.
    auto& d = catFakeTable("domains");
    // Removes the rows whose names are in the list and keeps the others in place.
    d.erase(std::remove_if(d.begin(), d.end(),
                           [](const CatFakeRow& r) {
                             const std::string n = textAt("domains", r, "Name");
                             return std::find(std::begin(kSoupNames), std::end(kSoupNames), n) != std::end(kSoupNames);
                           }),
            d.end());
  }
  // The creation's engine answers, and the ids of the shared domains:
  // 101..105 by CREATE DOMAIN, 106 "_INTERVAL", the two dictionaries.
  int64_t create() {
    queueCreationWithDomains();
    // info_ points at the fixture's own buffers, so name and path stay valid through the whole
    // creation.
    snprintf(name_, sizeof name_, "maindb");
    info_ = ModifyDatabaseInfo{};
    info_.pszDatabaseName = name_;
    info_.pszDatabasePath = path_;
    int64_t rc = 0;
    last_ = run([&] { rc = ddlCrtSystemObjects(&env_, &info_, 0, 0); });
    return rc;
  }
  static void queueCreationWithDomains() {
    queueCreation();
    // Answers are handed out in the order queued, so this order must follow the creation's: the
    // six plain domains, then the names, then the synonyms.
    for (int64_t id = 101; id <= 106; id++) fakeQueue("rel_create_dom", id);
    fakeQueue("rel_create_dom", kNamesDomain);
    fakeQueue("rel_create_dom", kSynDomain);
    fakeSetRelInfo(kNamesDomain, 258, kNamesColumn);
    fakeSetRelInfo(kSynDomain, 258, kSynColumn);
  }
  // One loader over a file of the given bytes; its dom_load arrays' words.
  Words load(bool names, const std::string& bytes) {
    // The file must exist before the loader runs, as it is opened by its fixed name in the support
    // folder.
    writeFile(support_.file(names ? "good_surnames" : "thesaurus_raw"), bytes);
    fakeReset();
    domLoads().clear();
    // The hook and the column's id are set after the reset. Both loaders are run on the same
    // domain, so this one entry serves either, and the checks below expect its column for names
    // too.
    fakeOnCall(recordingEngineCall);
    fakeSetRelInfo(kSynDomain, 258, kSynColumn);
    traced.clear();
    last_ = run([&] {
      if (names)
        ddlProcessNamesFile(&env_, kSynDomain, 0);
      else
        ddlProcessSynFile(&env_, kSynDomain, 0);
    });
    Words out;
    for (const DomLoad& l : domLoads()) {
      EXPECT_EQ(l.dom, static_cast<uint64_t>(kSynColumn));
      // The two loaders pass different array types: a names array is a plain batch, while a
      // synonyms array is one group.
      EXPECT_EQ(l.arytype, names ? 258u : 261u);
      EXPECT_EQ(l.coldom, 0u);
      out.push_back(l.words);
    }
    return out;
  }
  // Null when no such row exists. The result points into the fake table, so it shouldn't be kept
  // across a statement that adds or removes rows.
  static const CatFakeRow* domainRow(const std::string& name) {
    for (const CatFakeRow& r : catFakeTable("domains"))
      if (textAt("domains", r, "Name") == name) return &r;
    return nullptr;
  }
};

TEST_F(SoupDomains, ANewCatalogHoldsTheEightSharedDomains) {
  ASSERT_GE(create(), 0) << last_.text;
  ASSERT_FALSE(last_.raised) << last_.text;
  struct Expected {
    const char* name;
    int64_t type, length, scale, collation;  // collation -1: none
  };
  const Expected kRows[] = {{"_STRING", 9, 1, 0, DDL_COLL_BINARY}, {"_NUMBER", 3, 8, 0, -1},
                            {"_TIME", 11, 12, 0, -1},              {"_DATE", 4, 6, 0, -1},
                            {"_BLOB", 23, 0, 0, -1},               {"_INTERVAL", 8, 20, 6, -1},
                            {"_NAMES", 9, 4056, 0, 2261},          {"_SYNDICT", 9, 4056, 0, 2261}};
  for (const Expected& e : kRows) {
    SCOPED_TRACE(e.name);
    const CatFakeRow* r = domainRow(e.name);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(intAt("domains", *r, "Datatype"), e.type);
    EXPECT_EQ(intAt("domains", *r, "Length"), e.length);
    EXPECT_EQ(intAt("domains", *r, "Scale"), e.scale);
    EXPECT_EQ(intAt("domains", *r, "SchemaId"), 2);
    // -1 marks domains without a collation, whose column is not compared.
    if (e.collation >= 0) {
      EXPECT_EQ(intAt("domains", *r, "Collation"), e.collation);
    }
  }
  EXPECT_EQ(intAt("domains", *domainRow("_NAMES"), "DomainId"), kNamesDomain);
  EXPECT_EQ(intAt("domains", *domainRow("_SYNDICT"), "DomainId"), kSynDomain);
  // The statements create these domains under names such as D_NUMBER, and the rows must end up as
  // _NUMBER. rfind from position 0 tests for the prefix, so a row left under its first name fails.
  for (const CatFakeRow& r : catFakeTable("domains"))
    EXPECT_NE(textAt("domains", r, "Name").rfind("D_", 0), 0u) << textAt("domains", r, "Name");

  // The engine domains: kinds 168, 170, 170, each dictionary altered 528 with 0.
  std::vector<uint64_t> kinds;
  for (const auto& c : calls("rel_create_dom")) kinds.push_back(c[0]);
  ASSERT_GE(kinds.size(), 3u);
  // The last three engine domains are the ones made apart from the CREATE DOMAIN statements; the
  // size check above keeps end() - 3 inside the list.
  EXPECT_EQ(std::vector<uint64_t>(kinds.end() - 3, kinds.end()), (std::vector<uint64_t>{168, 170, 170}));
  EXPECT_EQ(calls("rel_alter"), (std::vector<std::vector<uint64_t>>{{static_cast<uint64_t>(kNamesDomain), 528, 0},
                                                                     {static_cast<uint64_t>(kSynDomain), 528, 0}}));
  // The shipped files load whole into their domains, then each is indexed.
  size_t names = 0, groups = 0;
  for (const DomLoad& l : domLoads()) {
    if (l.dom == static_cast<uint64_t>(kNamesColumn)) {
      EXPECT_EQ(l.arytype, 258u);
      // Names are counted by word, since one load may carry thousands of them; synonyms are
      // counted by load, since each group is a load of its own.
      names += l.words.size();
    } else {
      EXPECT_EQ(l.dom, static_cast<uint64_t>(kSynColumn));
      EXPECT_EQ(l.arytype, 261u);
      groups++;
    }
  }
  const std::string surnames = readFile(support_.file("good_surnames"));
  const std::string thesaurus = readFile(support_.file("thesaurus_raw"));
  const auto lines = [](const std::string& s, char first) {
    size_t n = 0;
    std::istringstream in(s);
    // With first 0, non-empty lines not starting with '#' count, one for each name. With '-', the
    // closing lines count, one for each group. So "a b\n-\nc d\n-\n" gives 2.
    for (std::string l; std::getline(in, l);) n += !l.empty() && (first ? l[0] == first : l[0] != '#');
    return n;
  };
  EXPECT_EQ(names, lines(surnames, 0));
  EXPECT_EQ(groups, lines(thesaurus, '-'));
  EXPECT_EQ(calls("dom_index"), (std::vector<std::vector<uint64_t>>{{static_cast<uint64_t>(kNamesColumn)},
                                                                     {static_cast<uint64_t>(kSynColumn)}}));
  // A complete load must also be a quiet one: a skipped group or a wrong length would trace one of
  // these words.
  for (const char* w : {"format error", "mismatch", "failure", "' > '"})
    EXPECT_EQ(traced.find(w), std::string::npos) << w << "\n" << traced;
  EXPECT_EQ(env_.defaultDomains, defaultSoupDomains);

  // A user table's columns get the shared domains.
  queueIds();
  EXPECT_EQ(CrTable::create("CREATE TABLE t (a INTEGER, b VARCHAR(10))"), 10006) << last_.text;
  const auto& cols = catFakeTable("columns");
  // The new table's columns are the last two rows, behind those of the catalog itself.
  ASSERT_GE(cols.size(), 2u);
  EXPECT_EQ(intAt("columns", cols[cols.size() - 2], "DomainId"), intAt("domains", *domainRow("_NUMBER"), "DomainId"));
  EXPECT_EQ(intAt("columns", cols.back(), "DomainId"), intAt("domains", *domainRow("_STRING"), "DomainId"));
}

TEST_F(SoupDomains, AFailingSharedDomainStatementEndsTheCreation) {
  failingStatement = "CREATE DOMAIN system.D_NUMBER";
  // The code is returned and not raised. _STRING, made before the failing statement, stays; the
  // later domains, the dictionaries and the switch of the default domains are not reached.
  EXPECT_EQ(create(), -18);
  EXPECT_FALSE(last_.raised) << last_.text;
  EXPECT_NE(domainRow("_STRING"), nullptr);
  EXPECT_EQ(domainRow("_NUMBER"), nullptr);
  EXPECT_EQ(domainRow("_INTERVAL"), nullptr);
  EXPECT_TRUE(calls("rel_alter").empty());
  EXPECT_NE(env_.defaultDomains, defaultSoupDomains);
}

// loads has one inner list for each expected dom_load, in order, so an empty list means that the
// engine was given nothing.
struct LoadCase {
  const char* what;
  std::string file;
  Words loads;
  const char* warning;  // traced, or null: nothing traced
  int64_t raised;       // 0: nothing raised
};

std::string letters(size_t n) { return std::string(n, 'q'); }

TEST_F(SoupDomains, SynonymFileCases) {
  std::string many;
  // 4097 words, one over the limit of a group.
  for (int i = 0; i < 4097; i++) many += "w\n";
  std::string longLine, word40 = "abcdefghij";
  Words longGroup(1);
  // 20 words of 10 letters and a blank make 220 characters. Character 159 falls inside the 15th
  // word, so a reader that treated each piece of the line by itself would split that word in two.
  for (int i = 0; i < 20; i++) {
    longLine += word40 + " ";
    longGroup[0].push_back(word40);
  }
  // Anything but a letter separates words, so "2huge" gives "huge". Empty groups are skipped
  // silently. A group of one word, one of more than 4096, or one without its closing dash is
  // dropped with a warning, and reading goes on with the next group. A word of 90 letters is
  // dropped alone while its group stays; 87 letters still pass.
  const LoadCase kCases[] = {
      {"one line, comma and semicolon", "car, auto; automobile\n-\n", {{"car", "auto", "automobile"}}, nullptr, 0},
      {"dashes inside a line separate", "a-b-c\n-\n", {{"a", "b", "c"}}, nullptr, 0},
      {"lines add to a group, comments and empty groups skipped", "# x y\n-\nbig\nlarge 2huge\r\n-\r\n-\n",
       {{"big", "large", "huge"}}, nullptr, 0},
      {"a one-word group", "solo\n-\nx y\n-\n", {{"x", "y"}}, "thesaurus_raw file format error\n", 0},
      {"no closing dash", "x y\n-\nleft over\n", {{"x", "y"}}, "thesaurus_raw file format error\n", 0},
      {"a 90-letter word is skipped", "x " + letters(90) + " y\n-\n", {{"x", "y"}}, "thesaurus_raw file format error\n", 0},
      {"87 letters is a word", "x " + letters(87) + "\n-\n", {{"x", letters(87)}}, nullptr, 0},
      {"a group over 4096 words is skipped", many + "-\nx y\n-\n", {{"x", "y"}}, "thesaurus_raw file format error\n", 0},
      {"a line past 159 characters goes on", longLine + "\n-\n", longGroup, nullptr, 0},
  };
  for (const LoadCase& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(load(false, c.file), c.loads);
    EXPECT_FALSE(last_.raised) << last_.text;
    if (c.warning)
      EXPECT_NE(traced.find(c.warning), std::string::npos) << traced;
    else
      EXPECT_EQ(traced, "");
    // The index is built once even when part of the file was refused.
    EXPECT_EQ(calls("dom_index").size(), 1u);
  }
  // A failing load stops the reading; the index is still built; -426.
  fakeReset();
  for (const char* failing : {"dom_load", "dom_index"}) {
    SCOPED_TRACE(failing);
    writeFile(support_.file("thesaurus_raw"), "x y\n-\nu v\n-\n");
    fakeReset();
    // The first call of the named function fails. The file has two groups: a failing load leaves
    // one dom_load, a failing index comes after both. The engine's -7 is replaced by -426 either
    // way.
    fakeQueue(failing, -7);
    traced.clear();
    last_ = run([&] { ddlProcessSynFile(&env_, kSynDomain, 0); });
    EXPECT_TRUE(last_.raised);
    EXPECT_EQ(last_.code, -426);
    EXPECT_EQ(last_.text, "syn dict load failure");
    EXPECT_EQ(calls("dom_load").size(), std::string(failing) == "dom_load" ? 1u : 2u);
    EXPECT_EQ(calls("dom_index").size(), 1u);
    EXPECT_EQ(traced, std::string(failing) == "dom_load" ? "syn dict dom_load failure\n" : "syn dict dom_index failure\n");
  }
}

TEST_F(SoupDomains, NamesFileCases) {
  std::string many;
  std::vector<std::string> manyNames;
  for (int i = 0; i < 4097; i++) {
    char n[16];
    // Zero padding keeps the names N00000 to N04096 ascending as text and each exactly 6
    // characters long, as the length in front says.
    snprintf(n, sizeof n, "N%05d", i);
    many += "6 " + std::string(n) + "\n";
    manyNames.push_back(n);
  }
  // 100 characters, matching the length given in its line, so that the cut to 80 happens without a
  // mismatch being traced.
  const std::string name100 = "L" + letters(99);
  // Order is compared ignoring case and equal names may follow each other, so "baker" and "Baker"
  // both load. "Baker" after "smith" raises, and even the good names before it are not loaded. A
  // load holds up to 4096 names, so 4097 make two.
  const LoadCase kCases[] = {
      {"a name", "5 Smith\n", {{"Smith"}}, nullptr, 0},
      {"a wrong length is loaded", "4 Smith\n", {{"Smith"}}, "Name length mismatch\n", 0},
      {"ascending ignoring case, comments, CR LF", "# names\n5 baker\r\n5 Baker\n6 carter\n5 SMITH\n",
       {{"baker", "Baker", "carter", "SMITH"}}, nullptr, 0},
      {"a line without a length or a name", "5 Baker\nSmith\n5\n5 \n6 Carter\n", {{"Baker", "Carter"}},
       "good_surnames file format error\n", 0},
      {"80 characters used", "100 " + name100 + "\n", {{name100.substr(0, 80)}}, nullptr, 0},
      {"out of order: refused", "5 Adams\n5 smith\n5 Baker\n5 Zelda\n", {}, "'smith' > 'Baker'\n", -426},
      {"4097 names: two loads", many,
       {std::vector<std::string>(manyNames.begin(), manyNames.end() - 1), {manyNames.back()}}, nullptr, 0},
  };
  for (const LoadCase& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(load(true, c.file), c.loads);
    EXPECT_EQ(last_.raised, c.raised != 0) << last_.text;
    if (c.raised) {
      EXPECT_EQ(last_.code, c.raised);
      EXPECT_EQ(last_.text, "names domain load failure");
      EXPECT_TRUE(calls("dom_index").empty());
    } else {
      EXPECT_EQ(calls("dom_index").size(), 1u);
    }
    // The trace is compared whole here: the three bad lines of one file together yield a single
    // format message.
    if (c.warning)
      EXPECT_EQ(traced, c.warning);
    else
      EXPECT_EQ(traced, "");
  }
  for (const char* failing : {"dom_load", "dom_index"}) {
    SCOPED_TRACE(failing);
    writeFile(support_.file("good_surnames"), "5 Baker\n");
    fakeReset();
    fakeQueue(failing, -7);
    traced.clear();
    last_ = run([&] { ddlProcessNamesFile(&env_, kSynDomain, 0); });
    EXPECT_EQ(last_.code, -426);
    EXPECT_EQ(last_.text, "names domain load failure");
    EXPECT_EQ(traced, std::string(failing) == "dom_load" ? "names domain dom_load failure\n"
                                                         : "names domain dom_index failure\n");
  }
}

TEST_F(SoupDomains, MissingFilesAndTheCheckOnlyFlag) {
  using Loader = int64_t (*)(envblock*, int64_t, int64_t);
  const struct {
    Loader loader;
    const char* file;
    const char* openFailure;
  } kLoaders[] = {{ddlProcessSynFile, "thesaurus_raw", "thesaurus_raw file open failure"},
                  {ddlProcessNamesFile, "good_surnames", "good_surnames file open failure"}};
  for (const auto& l : kLoaders) {
    SCOPED_TRACE(l.file);
    fakeReset();
    int64_t rc = -1;
    // With the last argument 1 the loader reads the file and returns 0 without asking the engine.
    // rc starts at -1, so the 0 has to come from the loader.
    last_ = run([&] { rc = l.loader(&env_, kSynDomain, 1); });
    EXPECT_FALSE(last_.raised) << last_.text;
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(fakeCalls().empty()) << "check only: nothing asked of the engine";

    // The removal must succeed, or the calls below would find the file and prove nothing. A
    // missing file raises in both modes.
    ASSERT_EQ(unlink(support_.file(l.file).c_str()), 0);
    for (int64_t checkOnly : {0, 1}) {
      last_ = run([&] { l.loader(&env_, kSynDomain, checkOnly); });
      EXPECT_EQ(last_.code, -426);
      EXPECT_EQ(last_.text, l.openFailure);
    }
  }
}

#ifdef CORVANE_SUPPORT_DIR
// The shipped files: names ascending ignoring case with their lengths;
// groups of 2 to 4096 words of at most 87 letters.
TEST(SupportFiles, TheDictionariesAreWellFormed) {
  std::istringstream names(readFile(std::string(CORVANE_SUPPORT_DIR) + "/good_surnames"));
  std::string previous;
  size_t count = 0;
  const auto upper = [](std::string s) {
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return s;
  };
  for (std::string l; std::getline(names, l);) {
    if (!l.empty() && l[0] == '#') continue;
    // "5 Smith" splits at the first blank: the number 5 must equal the length of everything behind
    // it.
    const size_t blank = l.find(' ');
    ASSERT_NE(blank, std::string::npos) << l;
    const std::string name = l.substr(blank + 1);
    EXPECT_EQ(std::stoul(l.substr(0, blank)), name.size()) << l;
    EXPECT_LE(name.size(), 80u) << l;
    // Stricter than the loader, which accepts names differing only in case. The empty start value
    // sorts before the first name.
    EXPECT_LT(upper(previous), upper(name)) << l;
    previous = name;
    count++;
  }
  EXPECT_GE(count, 2000u);

  std::istringstream syn(readFile(std::string(CORVANE_SUPPORT_DIR) + "/thesaurus_raw"));
  // words counts the current group and returns to 0 at its closing dash.
  size_t words = 0, groups = 0;
  std::string l;
  while (std::getline(syn, l)) {
    if (!l.empty() && l[0] == '#') continue;
    if (!l.empty() && l[0] == '-') {
      EXPECT_GE(words, 2u) << "group " << groups;
      EXPECT_LE(words, 4096u);
      groups++;
      words = 0;
      continue;
    }
    std::string w;
    // The added blank ends a word that reaches the end of the line, which would otherwise not be
    // counted.
    for (char c : l + " ") {
      if (isalpha(static_cast<unsigned char>(c))) {
        w += c;
      } else if (!w.empty()) {
        EXPECT_LE(w.size(), 87u) << w;
        words++;
        w.clear();
      }
    }
  }
  // Words left over here would belong to a group without its dash, which the loader drops.
  EXPECT_EQ(words, 0u) << "the last group is closed";
  EXPECT_GE(groups, 200u);
}
#endif

}  // namespace
