// The status reader and the section printers, over replies written field
// by field in the manager's order.
#include "skarvel/tools/skarstatus.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "skarvel/strmsg.h"
#include "skarvel/tools/testing/statusfixture.h"
#include "skarvel/tools/tests/statusdata.h"

namespace {

using skt::FixtureFull;
using skt::ReportFixture;

// A reply read back as the tool reads it.
StatusReport readBack(const std::string& bytes) {
  StrMsg m;
  StrMsgInit(&m);
  // The length is passed along because the block is full of zero bytes, at the first of which a C
  // string would end.
  StrMsgSetBuffer(&m, static_cast<int>(bytes.size()), bytes.data());
  StatusReport r;
  StatusReadFull(&m, &r);
  StrMsgFree(&m);
  return r;
}

// Serves the printer as its source of a session's statements. A session without an entry gets a
// reply with a count of 0 and not an error; session 0 stands for all sessions, which the reader is
// told because that list arrives reversed.
std::vector<StatusStatement> fromFixture(void*, int session, int) {
  // Through the wire form too, as function 302 answers.
  const auto all = skt::StatementsFixture();
  auto found = all.find(session);
  const std::string bytes = skt::FixtureStatements(found == all.end() ? std::vector<StatusStatement>{} : found->second);
  StrMsg m;
  StrMsgInit(&m);
  StrMsgSetBuffer(&m, static_cast<int>(bytes.size()), bytes.data());
  std::vector<StatusStatement> out = StatusReadStatements(&m, session == 0);
  StrMsgFree(&m);
  return out;
}

// Collects what print writes to a stream in memory. The buffer and its size are settled once the
// stream is flushed or closed, so fclose comes before the copy, and the buffer is then this
// function's to free.
template <typename F>
std::string printed(F print) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&buffer, &size);
  print(f);
  std::fclose(f);
  std::string out(buffer, size);
  std::free(buffer);
  return out;
}

std::string selection(const StatusReport& r, unsigned bits) {
  return printed([&](FILE* f) { StatusPrintSelection(f, r, bits, fromFixture, nullptr, 0); });
}

// With SKARTOOLS_WRITE_GOLDEN set the file is written first and then read back, so the run records
// the present output instead of testing it. The ofstream is a temporary and closes at the end of
// its statement, before the read. A missing file reads as an empty string, which then differs from
// the printed section.
std::string golden(const std::string& name, const std::string& actual) {
  const std::string path = std::string(SKARTOOLS_GOLDEN) + "/" + name;
  if (std::getenv("SKARTOOLS_WRITE_GOLDEN")) std::ofstream(path, std::ios::binary) << actual;
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(StatusReport, EachSelectionMatchesItsGolden) {
  const StatusReport r = readBack(FixtureFull(ReportFixture()));
  const struct {
    const char* name;
    unsigned bits;
  } cases[] = {
      {"manager.txt", kSectionManager}, {"node.txt", kSectionNode},       {"class.txt", kSectionClass},
      {"subclass.txt", kSectionSubclass}, {"server.txt", kSectionServer}, {"session.txt", kSectionSession},
      {"all.txt", kSectionAll},
  };
  for (const auto& c : cases) {
    const std::string out = selection(r, c.bits);
    EXPECT_EQ(out, golden(c.name, out)) << c.name;
  }
  // -A then -N: all six, the node section first.
  EXPECT_EQ(selection(r, kSectionAll | kSectionNode), selection(r, kSectionNode) + selection(r, kSectionAll));
}

TEST(StatusReport, NamesMarksAndAges) {
  const StatusReport r = readBack(FixtureFull(ReportFixture()));
  const std::string nodes = selection(r, kSectionNode);
  // 18 characters whole, 19 cut to 17 and "*"; the update class's subclass
  // lives on node 1 only.
  EXPECT_NE(nodes.find("  0  EIGHTEEN-CHARS-NOD  1285  CONNECT         "), std::string::npos) << nodes;
  EXPECT_NE(nodes.find("  1 *NINETEEN-CHARS-NO*  1300  CONNECT         "), std::string::npos) << nodes;
  // The list is cut to 15 characters and a star.
  EXPECT_NE(nodes.find("  1 *NINETEEN-CHARS-NO*    sales,finance,h*          1/004    256/1024\n"),
            std::string::npos)
      << nodes;
  const std::string classes = selection(r, kSectionClass);
  EXPECT_NE(classes.find("  2 *Updates "), std::string::npos);
  EXPECT_NE(classes.find("  3  OnDemandClassWithAVeryLongName-Over40Ch* "), std::string::npos) << classes;
  const std::string subclasses = selection(r, kSectionSubclass);
  EXPECT_NE(subclasses.find("  2 *NINETEEN-CHAR* Updates                      1/1 "), std::string::npos) << subclasses;
  // The column is 14 wide here, so the 18 characters that fit in the node section are cut to 13
  // and a star.
  EXPECT_NE(subclasses.find("  1  EIGHTEEN-CHAR* Reports                      1/2 "), std::string::npos) << subclasses;
  const std::string servers = selection(r, kSectionServer);
  EXPECT_NE(servers.find("  0 *NINETEEN-CHAR* Updates    BUSY        3.1    4000   100  5001     1     60\n"),
            std::string::npos)
      << servers;
  // A stopped server's line ends after its state.
  EXPECT_NE(servers.find("  1  EIGHTEEN-CHAR* Reports    STOP    \n"), std::string::npos) << servers;
  // The committed work: 58 characters and the time of day, then 58 and 14;
  // bob's session was last active two days ago: 47 and the whole stamp.
  EXPECT_NE(servers.find("  0 Bound Users: alice\n     alice[1]'s Committed Work\n        SQL>" + skt::kSql130.substr(0, 58) +
                             " 09:35:00\n            " + skt::kSql130.substr(58, 58) + "\n            " +
                             skt::kSql130.substr(116) + std::string(44, ' ') + "\n"),
            std::string::npos)
      << servers;
  // The full stamp has 19 characters against 8 for the time of day, so the text gives up 11, from
  // 58 to 47, and the line keeps its 67 characters after the prompt. This statement has 26, which
  // leaves 21 blanks of padding and one before the stamp.
  EXPECT_NE(servers.find("     bob-with-a-rather-long-user-name-of-40[2]'s Committed Work\n        SQL>"
                         "update stock set n = n - 1" + std::string(47 - 26 + 1, ' ') + "2027/01/01 10:35:00\n"),
            std::string::npos)
      << servers;
  // The node was sent inside the database field, in brackets, and comes back on a line of its own.
  EXPECT_NE(servers.find("  2 DBName: finance (Shared/Updatable) (public)\n  2 Bound Sessions: 2\n"
                         "  2 NINETEEN-CHARS* OnDemandC* IDLE        3.0    4002   256  5002     20   600\n"
                         "  2 Preferred ODDB node : NINETEEN-CHARS-NODE\n\n"),
            std::string::npos)
      << servers;
  const std::string sessions = selection(r, kSectionSession);
  // 2 days, 3 hours and 5 minutes; an age under a day, as in 00h10 below, has no day part. Both
  // lead to 10:35, as 07:30 plus 3h05 and as 10:25 plus 0h10.
  EXPECT_NE(sessions.find("  1       alice                          17          5  07:30:00 (2+03h05)\n"),
            std::string::npos)
      << sessions;
  // 25 characters and a star, though the server section shows the same name whole.
  EXPECT_NE(sessions.find("  2       bob-with-a-rather-long-us*      3         10  10:25:00 (00h10)\n"),
            std::string::npos)
      << sessions;
  EXPECT_EQ(sessions.find("\n  3 "), std::string::npos) << "an ended session is not reported";
  // SQL chunks: leading line feeds skipped, a line feed ends a chunk.
  EXPECT_NE(sessions.find("        7           select orders                                     0 EXEC  \n"
                          "        7 SQL>select *\n              from orders where id = 1\n"),
            std::string::npos)
      << sessions;
  // The fixture sends status 2 for a queued statement, so QUEUED is what the reader concludes from
  // the missing server.
  EXPECT_NE(sessions.find("        8           count lines                                        QUEUED\n"),
            std::string::npos);
  EXPECT_NE(sessions.find("        9           insert t                                           NCommit\n"),
            std::string::npos);
  EXPECT_NE(sessions.find("       10           new one                                            NEW   \n"),
            std::string::npos);
  // 120 characters in chunks of 52, 52 and 16.
  EXPECT_NE(sessions.find("       11 SQL>" + std::string(52, 'q') + "\n              " + std::string(52, 'q') +
                          "\n              " + std::string(16, 'q') + "\n"),
            std::string::npos)
      << sessions;
}

TEST(StatusReport, RunModesAndListOrders) {
  // With 1 the manager's mode prints as NORMAL, and the node section then leaves out its ODDB
  // part.
  const StatusReport plain = readBack(FixtureFull(ReportFixture(1)));
  EXPECT_EQ(selection(plain, kSectionNode).find("ODDB Node Information"), std::string::npos);
  EXPECT_NE(selection(plain, kSectionManager).find("NORMAL    PRIV UPDATE     3.1       2      2       2       120          4     3\n"),
            std::string::npos)
      << selection(plain, kSectionManager);
  EXPECT_EQ(printed([](FILE* f) { StatusPrintPublic(f, {"a", "b"}); }), "\nODDB PublicDatabases: a b \n");
  // Without names the heading is left out too.
  EXPECT_EQ(printed([](FILE* f) { StatusPrintPublic(f, {}); }), "");
  // Function 302 for all sessions comes back in reverse order.
  const std::string bytes = skt::FixtureStatements(skt::StatementsFixture()[1]);
  // The same bytes are read both ways: statements 7, 8, 9 for one session and 9, 8, 7 for all. The
  // middle one is 8 in both, so got[1] needs no case of its own.
  for (bool all : {false, true}) {
    StrMsg m;
    StrMsgInit(&m);
    StrMsgSetBuffer(&m, static_cast<int>(bytes.size()), bytes.data());
    const std::vector<StatusStatement> got = StatusReadStatements(&m, all);
    StrMsgFree(&m);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got.front().Id, all ? 9 : 7);
    EXPECT_EQ(got[1].Status, 12) << "EXEC without an engine server is queued";
  }
  // A public list and a name cut at its limits.
  const std::string names = skt::FixturePublic({"x", "y"});
  StrMsg m;
  StrMsgInit(&m);
  StrMsgSetBuffer(&m, static_cast<int>(names.size()), names.data());
  EXPECT_EQ(StatusReadPublic(&m), (std::vector<std::string>{"x", "y"}));
  StrMsgFree(&m);
  // A text as long as the limit stays whole; a longer one keeps one character less than the limit,
  // so that the star still fits.
  EXPECT_EQ(StatusCut("abc", 3), "abc");
  EXPECT_EQ(StatusCut("abcd", 3), "ab*");
}

}  // namespace
