// The server side of DCL sessions and the session wrappers, against a
// scripted server.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "client/library/engapi.h"
#include "client/tests/support_helpers.h"
#include "loader/columnload/columnload.h"
#include "loader/columnload/dclint.h"
#include "loader/columnload/testing/dclpeer.h"
#include "loader/columnload/tests/dcl_fixture.h"
#include "loader/kvfdcl/kvfdcl.h"

namespace {

using loader::dcltesting::DclPeer;
using loader::dcltesting::DoneReply;
using loader::dcltesting::LoadBeginReply;
using loader::dcltesting::LoginReply;
using loader::dcltesting::RefusalReply;
using loader::dcltesting::SeenRequest;

// The two masks differ just in direction. Both name the server as the other side and the caller's
// table as the description, so a test hangs a table on the session record before it calls
// DCL_Begin.
constexpr int kImport = loader::kDclServerTarget | loader::kDclImport | loader::kDclCallerTable;
constexpr int kExport = loader::kDclServerTarget | loader::kDclExport | loader::kDclCallerTable;

// Lengths in milliseconds of the pauses the loader asked for. recordWait notes the length and
// returns at once, so a test can go through minutes of retries without sleeping. It has no object
// to write to, hence the global, which SetUp empties for the next test.
std::vector<int32_t> g_waits;
void recordWait(int32_t ms) { g_waits.push_back(ms); }

// Two domains: D1 with columns A and B, D2 with column C (ColIds 0, 1, 2).
dcltest::TestTable twoDomains() {
  return dcltest::TestTable({{"D1", 8, 0, 2260, {{"A", 6, 1}, {"B", 6, 1}}}, {"D2", 8, 0, 2260, {{"C", 6, 1}}}});
}

class Server : public ::testing::Test {
 protected:
  void SetUp() override {
    g_waits.clear();
    loader::DclSetWait(recordWait);
  }
  // Takes the hook out again after the test. This matters for cancelAtWait too, which writes
  // through g_cancel into a local variable of one test and must not be called once that test is
  // over.
  void TearDown() override { loader::DclSetWait(nullptr); }
  // A session record for connection "main" over the caller's table.
  std::unique_ptr<loader::SESSION_PARAMS> session(loader::TABLE_HEADER* table) {
    auto s = std::make_unique<loader::SESSION_PARAMS>();
    s->Init("main", "db", "bob", "pw-Distinct9");
    // The record borrows the table. Tests declare the TestTable before the session, so the table
    // is destroyed last and the pointer stays good through DCL_End.
    s->Table = table;
    return s;
  }
  // Usable between a successful DCL_Begin and DCL_End; after a failed begin Handle is null, as
  // CancelEndsTheBusyLoop checks. The cast itself verifies nothing.
  static loader::DCL_HANDLE* handle(loader::SESSION_PARAMS* s) { return static_cast<loader::DCL_HANDLE*>(s->Handle); }
  // Reduces the requests to their command codes, so that one comparison checks order and number
  // and also shows that nothing extra was sent.
  static std::vector<int> commands(const std::vector<SeenRequest>& r) {
    std::vector<int> out;
    for (const SeenRequest& q : r) out.push_back(q.command);
    return out;
  }
  TempDir dir_;
};

TEST_F(Server, ImportSendsTheThreePhasesInOrder) {
  dcltest::TestTable t = twoDomains();
  // The begin is answered with one server domain id per column, in ColId order: A and B share D1
  // and both get 7, C in D2 gets 9.
  DclPeer peer(dir_.path(), {{EngApi3PhazeBeginCmd, "", LoadBeginReply({7, 7, 9})},
                             {EngApi3PhazeDomainCmd, "", DoneReply(EngApi3PhazeDomainCmd)},
                             {EngApi3PhazeTokensCmd, "", DoneReply(EngApi3PhazeTokensCmd)}});
  auto s = session(t.Table());
  loader::DCL_PARAMS p = dcltest::Params(kImport);
  ASSERT_EQ(loader::DCL_Begin(s.get(), nullptr, &p), 0) << s->szError;
  // The login has used the password by now, and the record's copy must read as an empty string.
  EXPECT_EQ(s->NetInfo.szPWD[0], 0);
  // Chunks without data send nothing and do not begin the load.
  loader::DOMAIN_HEADER none = t.DomainChunk(0, {});
  EXPECT_EQ(loader::DCL_ImportDomain(s.get(), &none), 0) << s->szError;
  EXPECT_EQ(handle(s.get())->LoadBegun, 0);
  loader::DOMAIN_HEADER d1 = t.DomainChunk(0, {"a", "b"});
  ASSERT_EQ(loader::DCL_ImportDomain(s.get(), &d1), 0) << s->szError;
  // The one begin answer fills in both domains, D2 as well, although none of its data has been
  // handed over yet. D1 takes 7 from ColIds 0 and 1, D2 takes 9 from ColId 2.
  EXPECT_EQ(handle(s.get())->Domains[0].ServerDomainId, 7);
  EXPECT_EQ(handle(s.get())->Domains[1].ServerDomainId, 9);
  loader::COLUMN_HEADER a = t.ColumnChunk(0, 0, {1, 2});
  // The last argument is the token width, two bytes here. The empty chunk after it returns 0 and
  // adds no request, so the expected list has two token commands, not three, between the two
  // domain commands.
  loader::COLUMN_HEADER b = t.ColumnChunk(0, 1, {2, 1}, 2);
  loader::COLUMN_HEADER empty = t.ColumnChunk(0, 1, {});
  ASSERT_EQ(loader::DCL_ImportColumn(s.get(), &a), 0) << s->szError;
  ASSERT_EQ(loader::DCL_ImportColumn(s.get(), &b), 0) << s->szError;
  ASSERT_EQ(loader::DCL_ImportColumn(s.get(), &empty), 0) << s->szError;
  loader::DOMAIN_HEADER d2 = t.DomainChunk(1, {"x"});
  loader::COLUMN_HEADER c = t.ColumnChunk(1, 0, {1});
  ASSERT_EQ(loader::DCL_ImportDomain(s.get(), &d2), 0) << s->szError;
  ASSERT_EQ(loader::DCL_ImportColumn(s.get(), &c), 0) << s->szError;
  // On this server the index phase leaves the load open. DCL_Commit then sends the end phase
  // followed by the commit itself, which gives Index, End, Commit in the list below.
  // OldServerEndsTheLoadWithTheIndexPhase shows the other split.
  ASSERT_EQ(loader::DCL_Index(s.get(), 1), 0) << s->szError;
  ASSERT_EQ(loader::DCL_Commit(s.get()), 0) << s->szError;
  ASSERT_EQ(loader::DCL_End(s.get()), 0) << s->szError;
  std::vector<SeenRequest> r = peer.Requests();
  std::vector<int> expect = {EngApiLoginCmd,      EngApi3PhazeBeginCmd, EngApi3PhazeDomainCmd,
                             EngApi3PhazeTokensCmd, EngApi3PhazeTokensCmd, EngApi3PhazeDomainCmd,
                             EngApi3PhazeTokensCmd, EngApi3PhazeIndexCmd, EngApi3PhazeEndCmd,
                             EngApiCommitCmd,     EngApiLogoutCmd};
  ASSERT_EQ(commands(r), expect);
  // The begin request carries the table name as its text.
  EXPECT_EQ(r[1].text, "T");
  // Domain ids from the begin's answer; token columns by list position + 1.
  EXPECT_EQ(r[2].integer1, 7u);
  EXPECT_EQ(r[3].integer1, 1u);
  EXPECT_EQ(r[4].integer1, 2u);
  EXPECT_EQ(r[5].integer1, 9u);
  // C is the first column of its own domain but the third of the whole table: position 2 + 1 = 3.
  EXPECT_EQ(r[6].integer1, 3u);
}

TEST_F(Server, RefusedBeginIsRetriedThenFinal) {
  dcltest::TestTable t = twoDomains();
  // One script entry answers each begin that arrives, so the refusal lasts however often the
  // loader asks.
  DclPeer peer(dir_.path(),
               {{EngApi3PhazeBeginCmd, "", RefusalReply(EngApi3PhazeBeginCmd, -120, "S0101", "Table T is locked")}});
  auto s = session(t.Table());
  loader::DCL_PARAMS p = dcltest::Params(kImport);
  // Counts the repeats after the first attempt: 1 + 2 = 3 begin requests, with one wait of 60000
  // ms before each repeat.
  p.BeginRetries = 2;
  // Succeeds in spite of the script, because the load begin is put off until the first chunk with
  // data.
  ASSERT_EQ(loader::DCL_Begin(s.get(), nullptr, &p), 0) << s->szError;
  loader::DOMAIN_HEADER d1 = t.DomainChunk(0, {"a"});
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(loader::DCL_ImportDomain(s.get(), &d1), -120);
  std::string out = ::testing::internal::GetCapturedStdout();
  // Two messages for three refusals: a refusal is printed when another attempt follows, while the
  // last one is handed back through the return value and the record.
  EXPECT_EQ(out, "[S0101] Table T is locked\nTrying to load in 1 minute...\n"
                 "[S0101] Table T is locked\nTrying to load in 1 minute...\n");
  EXPECT_EQ(g_waits, (std::vector<int32_t>{60000, 60000}));
  EXPECT_STREQ(s->szState, "S0101");
  // Every later chunk gives the same failure without a request.
  loader::COLUMN_HEADER a = t.ColumnChunk(0, 0, {1});
  EXPECT_EQ(loader::DCL_ImportColumn(s.get(), &a), -120);
  EXPECT_STREQ(s->szState, "S0101");
  EXPECT_STREQ(s->szError, "Table T is locked");
  EXPECT_EQ(loader::DCL_ImportDomain(s.get(), &d1), -120);
  // The remembered failure does not block the way out. The rollback and the logout still reach the
  // server, so the session is closed properly.
  EXPECT_EQ(loader::DCL_Rollback(s.get()), 0);
  EXPECT_EQ(loader::DCL_End(s.get()), 0);
  std::vector<int> expect = {EngApiLoginCmd, EngApi3PhazeBeginCmd, EngApi3PhazeBeginCmd,
                             EngApi3PhazeBeginCmd, EngApiRollbakCmd, EngApiLogoutCmd};
  EXPECT_EQ(peer.Commands(), expect);
}

TEST_F(Server, ColumnListRefusals) {
  // twoDomains gives column B the ColId 1 and declares three columns. The first case repeats A's
  // id, the second goes below the range, and the third keeps the ids right but declares two
  // columns where the list holds three.
  struct Case {
    int32_t secondColId;
    int32_t declared;
    const char* error;
  } cases[] = {
      {0, 3, "ColID was modified"},
      {-1, 3, "ColID was modified"},
      {1, 2, "More columns were found than were declared"},
  };
  for (const Case& c : cases) {
    dcltest::TestTable t = twoDomains();
    t.Column(0, 1).ColId = c.secondColId;
    t.Table()->NbColumns = c.declared;
    DclPeer peer(dir_.path(), {});
    auto s = session(t.Table());
    loader::DCL_PARAMS p = dcltest::Params(kImport);
    // The altered list does not trouble the begin. It is examined at the first chunk with data,
    // before the load begin goes out, so the peer sees nothing but a login and a logout.
    ASSERT_EQ(loader::DCL_Begin(s.get(), nullptr, &p), 0) << s->szError;
    loader::DOMAIN_HEADER d1 = t.DomainChunk(0, {"a"});
    EXPECT_EQ(loader::DCL_ImportDomain(s.get(), &d1), loader::kDclFailure);
    EXPECT_STREQ(s->szError, c.error);
    EXPECT_EQ(loader::DCL_End(s.get()), 0);
    EXPECT_EQ(peer.Commands(), (std::vector<int>{EngApiLoginCmd, EngApiLogoutCmd})) << c.error;
  }
}

TEST_F(Server, TokenSizesAndKinds) {
  dcltest::TestTable t = twoDomains();
  DclPeer peer(dir_.path(), {{EngApi3PhazeBeginCmd, "", LoadBeginReply({7, 7, 9})},
                             {EngApi3PhazeDomainCmd, "", DoneReply(EngApi3PhazeDomainCmd)},
                             {EngApi3PhazeTokensCmd, "", DoneReply(EngApi3PhazeTokensCmd)}});
  auto s = session(t.Table());
  loader::DCL_PARAMS p = dcltest::Params(kImport);
  ASSERT_EQ(loader::DCL_Begin(s.get(), nullptr, &p), 0) << s->szError;
  loader::DOMAIN_HEADER d1 = t.DomainChunk(0, {"a", "b"});
  ASSERT_EQ(loader::DCL_ImportDomain(s.get(), &d1), 0) << s->szError;
  // One and eight bytes here; two bytes are covered by the first test. Both chunks reach the
  // server and make up the two token requests counted at the end.
  for (int width : {1, 8}) {
    loader::COLUMN_HEADER a = t.ColumnChunk(0, 0, {1, 2}, width);
    EXPECT_EQ(loader::DCL_ImportColumn(s.get(), &a), 0) << width << s->szError;
  }
  // Built with a valid width and then altered in the header. Two tokens of 3 bytes make 6, so the
  // sizes agree with each other and the width alone is the ground for the refusal.
  loader::COLUMN_HEADER odd = t.ColumnChunk(0, 0, {1, 2}, 4);
  odd.TokenSize = 3;
  odd.ChunkSize = 6;
  loader::DCL_HANDLE* h = handle(s.get());
  // The SRV_ functions are called directly with the open handle, so the refusals below come from
  // the server side itself and not from DCL_ImportColumn or another session call in front of it.
  EXPECT_EQ(loader::SRV_LoadTokens(s.get(), h, &odd, 0, loader::kDclKindTokens), loader::kDclFailure);
  EXPECT_STREQ(s->szError, "Invalid token size");
  loader::COLUMN_HEADER stranger = t.ColumnChunk(0, 0, {1});
  // The table has the ColIds 0 to 2, so 40 belongs to no column.
  stranger.ColId = 40;
  // Clears the record between the failures, so that the text checked next stems from the next call
  // and is not left over from the last one.
  loader::DclClearRecord(s.get());
  EXPECT_EQ(loader::SRV_LoadTokens(s.get(), h, &stranger, 0, loader::kDclKindTokens), loader::kDclFailure);
  EXPECT_STREQ(s->szError, "ColID was modified");
  loader::DclClearRecord(s.get());
  EXPECT_EQ(loader::SRV_ImportBlob(s.get(), h, &d1), loader::kDclFailure);
  EXPECT_STREQ(s->szError, "Cannot load blob to server");
  loader::DclClearRecord(s.get());
  EXPECT_EQ(loader::SRV_LoadEnd(s.get(), h, 3), loader::kDclFailure);
  EXPECT_STREQ(s->szError, "Invalid transaction option");
  EXPECT_EQ(loader::DCL_End(s.get()), 0);
  std::vector<int> c = peer.Commands();
  // The odd width and the unknown column were refused before sending; otherwise the count would be
  // above 2.
  EXPECT_EQ(std::count(c.begin(), c.end(), EngApi3PhazeTokensCmd), 2);
}

TEST_F(Server, CommitWithoutDataSkipsTheLoadEnd) {
  dcltest::TestTable t = twoDomains();
  DclPeer peer(dir_.path(), {});
  auto s = session(t.Table());
  loader::DCL_PARAMS p = dcltest::Params(kImport);
  ASSERT_EQ(loader::DCL_Begin(s.get(), nullptr, &p), 0) << s->szError;
  // No load has begun, so the index call succeeds without a request. The commit likewise skips the
  // end phase and goes out alone.
  EXPECT_EQ(loader::DCL_Index(s.get(), 1), 0);
  EXPECT_EQ(loader::DCL_Commit(s.get()), 0) << s->szError;
  EXPECT_EQ(loader::DCL_End(s.get()), 0);
  EXPECT_EQ(peer.Commands(), (std::vector<int>{EngApiLoginCmd, EngApiCommitCmd, EngApiLogoutCmd}));
}

TEST_F(Server, OldServerEndsTheLoadWithTheIndexPhase) {
  dcltest::TestTable t = twoDomains();
  FakeGreeting old;
  // The greeting's numbers are the server's version, 3.5 here. The first one shows up as
  // ServerVersion[0] in the handle.
  old.numbers[0] = 3;
  old.numbers[1] = 5;
  DclPeer peer(dir_.path(),
               {{EngApi3PhazeBeginCmd, "", LoadBeginReply({7, 7, 9})},
                {EngApi3PhazeDomainCmd, "", DoneReply(EngApi3PhazeDomainCmd)}},
               nullptr, 1, old);
  auto s = session(t.Table());
  loader::DCL_PARAMS p = dcltest::Params(kImport);
  ASSERT_EQ(loader::DCL_Begin(s.get(), nullptr, &p), 0) << s->szError << ::testing::PrintToString(peer.Commands());
  ASSERT_EQ(handle(s.get())->ServerVersion[0], 3);
  loader::DOMAIN_HEADER d1 = t.DomainChunk(0, {"a"});
  ASSERT_EQ(loader::DCL_ImportDomain(s.get(), &d1), 0) << s->szError;
  EXPECT_EQ(loader::DCL_Index(s.get(), 1), 0) << s->szError;
  // DCL_Index has sent both the index and the end phase and marked the load as closed. DCL_Commit
  // therefore adds just the commit, and the end phase appears once in the list.
  EXPECT_EQ(handle(s.get())->LoadBegun, 0);
  EXPECT_EQ(loader::DCL_Commit(s.get()), 0) << s->szError;
  EXPECT_EQ(loader::DCL_End(s.get()), 0);
  // Such servers log in with a receipt (GETRCPT, OPEN, STATUS) and out with
  // CLOSE and QUTRCPT.
  std::vector<int> expect = {EngApiGetrcptCmd,    EngApiOpenCmd,       EngApiStatusCmd,
                             EngApi3PhazeBeginCmd, EngApi3PhazeDomainCmd, EngApi3PhazeIndexCmd,
                             EngApi3PhazeEndCmd,   EngApiCommitCmd,     EngApiCloseCmd,
                             EngApiQutrcptCmd};
  EXPECT_EQ(peer.Commands(), expect);
}

// A failed load end: a commit is not sent, the end's failure is the one
// reported; the client library ends the load it still sees open at the
// logout (the second end succeeds here). A rollback sends no end at all:
// the end would commit the load, the server's rollback ends it uncommitted.
TEST_F(Server, FailedLoadEnd) {
  for (bool commit : {false, true}) {
    dcltest::TestTable t = twoDomains();
    // Declared inside the loop, so both rounds start from zero. It is atomic so that the count
    // holds even if the reply function runs on another thread than the test.
    std::atomic<int> ends{0};
    DclPeer peer(dir_.path(),
                 {{EngApi3PhazeBeginCmd, "", LoadBeginReply({7, 7, 9})},
                  {EngApi3PhazeDomainCmd, "", DoneReply(EngApi3PhazeDomainCmd)}},
                 [&](const FakePacket& q) {
                   // The command is compared first, so the counter moves on end requests alone.
                   // The first end is refused with -77, a later one gets the standard answer.
                   if (q.command == EngApi3PhazeEndCmd && ends++ == 0)
                     return RefusalReply(q.command, -77, "23000", "duplicate key");
                   return loader::dcltesting::StandardReply(q);
                 });
    auto s = session(t.Table());
    loader::DCL_PARAMS p = dcltest::Params(kImport);
    ASSERT_EQ(loader::DCL_Begin(s.get(), nullptr, &p), 0) << s->szError;
    loader::DOMAIN_HEADER d1 = t.DomainChunk(0, {"a"});
    ASSERT_EQ(loader::DCL_ImportDomain(s.get(), &d1), 0) << s->szError;
    if (commit) {
      EXPECT_EQ(loader::DCL_Commit(s.get()), -77);
      EXPECT_STREQ(s->szState, "23000");
      EXPECT_STREQ(s->szError, "duplicate key");
    } else {
      EXPECT_EQ(loader::DCL_Rollback(s.get()), 0) << s->szError;
    }
    EXPECT_EQ(loader::DCL_End(s.get()), 0);
    std::vector<int> expect = {EngApiLoginCmd, EngApi3PhazeBeginCmd, EngApi3PhazeDomainCmd};
    if (commit) {
      expect.insert(expect.end(), {EngApi3PhazeEndCmd, EngApi3PhazeEndCmd});
    } else {
      expect.push_back(EngApiRollbakCmd);
    }
    expect.push_back(EngApiLogoutCmd);
    EXPECT_EQ(peer.Commands(), expect) << commit;
  }
}

// Busy answers (-282, -382) under flag 0x1000 are asked again at once, the
// eleventh repetition on after a pause. (The client library maps every
// failed login to its own -101xx codes, so the loop is seen here through
// the isolation command; the login shares it.)
TEST_F(Server, BusyIsolationCommandRepeats) {
  dcltest::TestTable t = twoDomains();
  std::atomic<int> tries{0};
  DclPeer peer(dir_.path(), {}, [&](const FakePacket& q) {
    if (q.command != EngApiCommandCmd) return loader::dcltesting::StandardReply(q);
    // Requests 1 to 12 are refused and the 13th is answered. That makes twelve repetitions, of
    // which the 11th and 12th come after a pause: two waits of 100 ms.
    return ++tries <= 12 ? RefusalReply(q.command, -282, "40001", "busy") : loader::dcltesting::CommandReply(0);
  });
  auto s = session(t.Table());
  // kDclExclusive makes DCL_Begin send the isolation command, and kDclRetryLogin lets a busy
  // answer to it be repeated.
  loader::DCL_PARAMS p = dcltest::Params(kImport | loader::kDclRetryLogin | loader::kDclExclusive);
  ASSERT_EQ(loader::DCL_Begin(s.get(), nullptr, &p), 0) << s->szError;
  EXPECT_EQ(loader::DCL_End(s.get()), 0);
  std::vector<SeenRequest> r = peer.Requests();
  // One login, 13 isolation commands and one logout. The size is asserted because the checks below
  // index up to 14.
  ASSERT_EQ(r.size(), 15u);
  EXPECT_EQ(r[0].command, EngApiLoginCmd);
  for (size_t i = 1; i <= 13; i++) EXPECT_EQ(r[i].text, "SET TRANSACTION ISOLATION LEVEL EXCLUSIVE") << i;
  EXPECT_EQ(r[14].command, EngApiLogoutCmd);
  EXPECT_EQ(g_waits, (std::vector<int32_t>{100, 100}));
}

int32_t* g_cancel = nullptr;
// Stands in for a user who cancels during a pause: it raises the flag from inside the loader's own
// wait.
void cancelAtWait(int32_t ms) {
  g_waits.push_back(ms);
  // The flag is a plain integer that DCL_Begin was given by pointer, hence the atomic store.
  // Relaxed order is enough, as no other data is published through it.
  __atomic_store_n(g_cancel, 1, __ATOMIC_RELAXED);
}

// A cancel ends an endless -382; the session is logged out again.
TEST_F(Server, CancelEndsTheBusyLoop) {
  dcltest::TestTable t = twoDomains();
  DclPeer peer(dir_.path(), {{EngApiCommandCmd, "", RefusalReply(EngApiCommandCmd, -382, "40001", "busy")}});
  int32_t cancel = 0;
  g_cancel = &cancel;
  loader::DclSetWait(cancelAtWait);
  auto s = session(t.Table());
  loader::DCL_PARAMS p = dcltest::Params(kImport | loader::kDclRetryLogin | loader::kDclExclusive |
                                         loader::kDclImmediate);
  // The caller gets the server's last busy code, not a code of its own for the cancel. The handle
  // is gone afterwards, so no DCL_End follows.
  EXPECT_EQ(loader::DCL_Begin(s.get(), &cancel, &p), -382);
  EXPECT_EQ(s->Handle, nullptr);
  EXPECT_EQ(g_waits, std::vector<int32_t>{100});
  std::vector<SeenRequest> r = peer.Requests();
  // One login, 11 isolation commands and one logout. The first try and ten repetitions go out
  // without a pause; the flag is raised in the pause before the eleventh, which is then not sent.
  ASSERT_EQ(r.size(), 13u);
  EXPECT_EQ(r[1].text, "SET TRANSACTION ISOLATION LEVEL EXCLUSIVE IMMEDIATE");
  EXPECT_EQ(r[12].command, EngApiLogoutCmd);
}

// An export of three columns: the row count, domains and tokens until 100
// from the session's buffer, and a large value in two parts. (The client
// library serves large values only from servers of type 4, 3.1 on.)
TEST_F(Server, ExportReadsChunksUntilNoData) {
  FakeGreeting qel;
  qel.type = 4;
  qel.numbers[0] = 3;
  qel.numbers[1] = 1;
  dcltest::TestTable t({{"D1", 8, 0, 2260, {{"A", 6, 1}, {"B", 6, 1}}}, {"L", 16, 6, 2260, {{"C", 25, 1}}}});
  // Guards the three counters, which the reply function advances to give data first and an empty
  // answer later.
  std::mutex lock;
  int values = 0, tokens = 0, parts = 0;
  DclPeer peer(dir_.path(), {{EngApiPrepareCmd, "", loader::dcltesting::PrepareReply(5, 3)},
                             {EngApiDescribCmd, "", loader::dcltesting::DescribeReply(3)},
                             {EngApiDCExecCmd, "", loader::dcltesting::ExecReply(3)}},
               [&](const FakePacket& q) {
                 std::lock_guard<std::mutex> g(lock);
                 using namespace loader::dcltesting;
                 switch (q.command) {
                   case EngApiDCValuesCmd: {
                     // Two values of 8 bytes, padded with zeros: "a" at offset 0 and "b" at offset
                     // 8. They come back below as NbEle 2, MaxLen 8 and ChunkSize 16.
                     std::vector<uint8_t> v(16, 0);
                     v[0] = 'a';
                     v[8] = 'b';
                     // An empty chunk is the server's sign that the domain is finished;
                     // DCL_ExportDomain turns it into kDclNoData.
                     return values++ == 0 ? ExportChunkReply(q.command, CORVANE_TYPE_CHAR, 8, 2, v)
                                          : ExportChunkReply(q.command, 0, 0, 0, {});
                   }
                   case EngApiDCTokensCmd: {
                     // Three four-byte tokens, low byte first: 1, 2, 1. That is one per row, 12
                     // bytes together.
                     std::vector<uint8_t> v = {1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0};
                     // Two columns are read with two calls each, so requests 0 and 2 carry the
                     // data and requests 1 and 3 end a column.
                     return tokens++ % 2 == 0 ? ExportChunkReply(q.command, CORVANE_TYPE_INTEGER, 4, 3, v)
                                              : ExportChunkReply(q.command, 0, 0, 0, {});
                   }
                   case EngApiGetDataCmd: {
                     const char* p[] = {"hello ", "world", ""};
                     // The index stops at 2, so the empty part is repeated if the client asks
                     // again. The empty part ends the value.
                     return BlobPartReply(p[std::min(parts++, 2)]);
                   }
                   default: return StandardReply(q);
                 }
               },
               1, qel);
  auto s = session(t.Table());
  loader::DCL_PARAMS p = dcltest::Params(kExport);
  ASSERT_EQ(loader::DCL_Begin(s.get(), nullptr, &p), 0) << s->szError;
  // The query as the server description prepares it.
  engapica ca{};
  // Borrows the loader's own connection, so that the query is prepared in the same server session
  // that DCL_Execute uses.
  ca.Receipt = static_cast<uint32_t>(handle(s.get())->Receipt);
  int32_t query = EngApiPrepare(&ca, "SELECT A, B, C FROM T");
  ASSERT_GT(query, 0) << ca.szError;
  // From here on the handle looks after the query: DCL_Execute runs it, and DCL_End closes it
  // before the logout, seen as EngApiQendCmd in the list.
  handle(s.get())->ExportQuery = query;
  // A positive result is the row count and not an error; the same number is stored in the table.
  EXPECT_EQ(loader::DCL_Execute(s.get(), nullptr), 3) << s->szError;
  EXPECT_EQ(t.Table()->Rows, 3);
  loader::DOMAIN_HEADER d = t.Domain(0);
  ASSERT_EQ(loader::DCL_ExportDomain(s.get(), &d), 0) << s->szError;
  ASSERT_EQ(d.NbEle, 2);
  EXPECT_EQ(d.MaxLen, 8);
  EXPECT_EQ(d.ChunkSize, 16);
  // The chunk lies in the handle's buffer and is not the caller's to free. Use or copy it before
  // the next export call, as the blob loop below does by appending at once.
  EXPECT_EQ(d.DataPtr, handle(s.get())->ExportBuffer.get());
  EXPECT_STREQ(static_cast<char*>(d.DataPtr) + 8, "b");
  EXPECT_EQ(loader::DCL_ExportDomain(s.get(), &d), loader::kDclNoData);
  EXPECT_EQ(d.NbEle, 0);
  EXPECT_EQ(d.DataPtr, nullptr);
  for (size_t c = 0; c < 2; c++) {
    loader::COLUMN_HEADER col = t.Column(0, c);
    ASSERT_EQ(loader::DCL_ExportColumn(s.get(), &col), 0) << s->szError;
    EXPECT_EQ(col.NbRows, 3);
    EXPECT_EQ(col.TokenSize, 4);
    EXPECT_EQ(col.ChunkSize, 12);
    EXPECT_EQ(loader::DCL_ExportColumn(s.get(), &col), loader::kDclNoData);
  }
  loader::DOMAIN_HEADER blob = t.Domain(1);
  std::string value;
  int32_t rc;
  // The result 0 means that another part has arrived. Two parts are appended and the third request
  // brings the end, hence three EngApiGetDataCmd in the list. The key "id" is passed with its
  // length, 2.
  while ((rc = loader::DCL_ExportBlob(s.get(), &blob, const_cast<char*>("id"), 2)) == 0)
    value.append(static_cast<char*>(blob.DataPtr), static_cast<size_t>(blob.ChunkSize));
  EXPECT_EQ(rc, loader::kDclNoData) << s->szError;
  EXPECT_EQ(value, "hello world");
  // The offset is back at 0 once the value is finished, so the next value is read from its start.
  EXPECT_EQ(handle(s.get())->Domains[1].BlobOffset, 0u);
  EXPECT_EQ(loader::DCL_End(s.get()), 0);
  std::vector<SeenRequest> r = peer.Requests();
  std::vector<int> expect = {
      EngApiLoginCmd,    EngApiPrepareCmd,  EngApiDescribCmd, EngApiDCExecCmd,
      EngApiDCValuesCmd, EngApiDCValuesCmd, EngApiDCTokensCmd,        EngApiDCTokensCmd,
      EngApiDCTokensCmd, EngApiDCTokensCmd, EngApiGetDataCmd,         EngApiGetDataCmd,
      EngApiGetDataCmd,  EngApiQendCmd,     EngApiLogoutCmd};
  ASSERT_EQ(commands(r), expect);
  EXPECT_EQ(r[4].integer1, 1u);  // DomID
  EXPECT_EQ(r[6].integer1, 0u);  // ColId
  // Requests 6 and 7 belong to column A, so 8 is the first one for B. Exports name a column by its
  // plain ColId, without the + 1 of the import's token requests.
  EXPECT_EQ(r[8].integer1, 1u);
}

// ---------------------------------------------------------------- wrappers

TEST_F(Server, WrapperTraceCommands) {
  dcltest::TestTable t = twoDomains();
  DclPeer peer(dir_.path(), {{EngApiCommandCmd, "", loader::dcltesting::CommandReply(0)}});
  loader::SESSION_PARAMS s;
  s.Init("main", "db", "bob", "pw-Distinct9");
  EXPECT_STREQ(s.NetInfo.szCatalog, "db");
  s.Table = t.Table();
  // The last argument is the trace mask: 0x1000 is sent as 4096 in the command that follows the
  // login.
  ASSERT_EQ(s.Begin(kImport, "T", nullptr, nullptr, 0x1000), 0) << s.szError;
  EXPECT_EQ(s.Index(0), 0);
  EXPECT_EQ(s.Commit(), 0);
  // With the same mask, End sends a command of its own before the logout. Index(0) added nothing
  // and Commit went out without an end phase, since no load was begun.
  EXPECT_EQ(s.End(0x1000), 0);
  std::vector<SeenRequest> r = peer.Requests();
  std::vector<int> expect = {EngApiLoginCmd, EngApiCommandCmd, EngApiCommitCmd, EngApiCommandCmd,
                             EngApiLogoutCmd};
  ASSERT_EQ(commands(r), expect);
  EXPECT_EQ(r[1].text, "alter session set trace = 4096");
  EXPECT_EQ(r[3].text, "alter session set enginetime = 0");
}

TEST_F(Server, WrapperIndexFailureReport) {
  dcltest::TestTable t = twoDomains();
  DclPeer peer(dir_.path(), {{EngApi3PhazeBeginCmd, "", LoadBeginReply({7, 7, 9})},
                             {EngApi3PhazeDomainCmd, "", DoneReply(EngApi3PhazeDomainCmd)},
                             {EngApi3PhazeIndexCmd, "",
                              RefusalReply(EngApi3PhazeIndexCmd, -40, "40001", "deadlock")}});
  loader::SESSION_PARAMS s;
  s.Init("main", "db", "bob", nullptr);
  s.Table = t.Table();
  ASSERT_EQ(s.Begin(kImport, "T", nullptr, nullptr, 0), 0) << s.szError;
  loader::DOMAIN_HEADER d1 = t.DomainChunk(0, {"a"});
  ASSERT_EQ(loader::DCL_ImportDomain(&s, &d1), 0) << s.szError;
  ::testing::internal::CaptureStderr();
  // The wrapper returns the failure unchanged and also prints it. This one has the short wording,
  // without the function's name, like the first row of ResultWordings.
  EXPECT_EQ(s.Index(1), -40);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "ERROR: 40001 deadlock\n");
  EXPECT_EQ(s.RollBack(), 0);
  EXPECT_EQ(s.End(0), 0);
}

// The key bits decide whether a key is passed; its first byte may be 0.
TEST_F(Server, WrapperPassesAKeyStartingWithZero) {
  dcltest::TestTable t = twoDomains();
  loader::KVF_KEY key{};
  // Byte 0 stays zero and byte i holds i, so the key would look empty to a check of its first
  // byte, while Key[1] being 1 shows that it was copied.
  for (int i = 1; i < 32; i++) key.key[i] = static_cast<uint8_t>(i);
  key.bits = 256;
  key.level = 2;
  std::string path = dir_.file("out.kvf");
  // The key bytes and the level stay the same in both rounds. With 256 bits they arrive in the
  // handle; with 0 bits the key and level there stay zero, and the path is passed all the same.
  for (uint32_t bits : {256u, 0u}) {
    key.bits = bits;
    loader::DCL_TARGET target{path.c_str(), &key};
    loader::SESSION_PARAMS s;
    s.Init("main", "db", "bob", nullptr);
    s.Table = t.Table();
    // No peer is needed here, since the target is the file at path and not a server.
    ASSERT_EQ(s.Begin(loader::kDclKvfTarget | loader::kDclImport | loader::kDclCallerTable | loader::kDclQbd, "T",
                      nullptr, &target, 0),
              0)
        << s.szError;
    loader::DCL_HANDLE* h = handle(&s);
    EXPECT_STREQ(h->KvfPath, path.c_str());
    EXPECT_EQ(h->KeyBits, static_cast<int32_t>(bits));
    EXPECT_EQ(h->KeyLevel, bits ? 2 : 0);
    EXPECT_EQ(h->Key[1], bits ? 1 : 0);
    EXPECT_EQ(s.End(0), 0);
  }
}

TEST(Report, ResultWordings) {
  // result, state and error fill the session record. err and out are what ReportDCLResult must
  // print on the two streams, code and text what DCLResultToMessage must give back. A warning goes
  // to stdout, a failure to stderr, and 0 and 100 print nothing and give code 0.
  struct Case {
    int32_t result;
    const char* state;
    const char* error;
    const char* err;
    const char* out;
    int32_t code;
    const char* text;
  } cases[] = {
      {-40, "40001", "deadlock", "ERROR: 40001 deadlock\n", "", 61, "40001 deadlock"},
      {-5, "HY000", "refused", "ERROR: DCL_Commit returned -5; state HY000; refused\n", "", 61, "HY000 refused"},
      {-5, "", "refused", "ERROR: DCL_Commit returned -5; state ; refused\n", "", 102, "refused"},
      {-5, "", "", "ERROR: DCL_Commit returned -5; state ; \n", "", 102, "Unspecified API error"},
      {1, "01000", "rows truncated", "", "WARNING: DCL_Commit rows truncated\n", 102, "rows truncated"},
      {0, "00000", "Successful completion", "", "", 0, ""},
      {100, "02000", "No data found", "", "", 0, ""},
  };
  for (const Case& c : cases) {
    loader::SESSION_PARAMS s{};
    // The text goes through "%s" so that a percent sign in it is not taken as a format, and the
    // size cuts it to the field.
    snprintf(s.szState, sizeof s.szState, "%s", c.state);
    snprintf(s.szError, sizeof s.szError, "%s", c.error);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    loader::ReportDCLResult(&s, "DCL_Commit", c.result);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.err) << c.result << c.error;
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.out) << c.result << c.error;
    // Start values that no row expects, so the rows with code 0 and an empty text prove that the
    // function sets both itself.
    int32_t code = -1;
    std::string text = "x";
    EXPECT_EQ(loader::DCLResultToMessage(c.result, &s, &code, &text), c.result);
    EXPECT_EQ(code, c.code) << c.result << c.error;
    EXPECT_EQ(text, c.text) << c.result << c.error;
  }
}

}  // namespace
