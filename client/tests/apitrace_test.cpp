// The API trace "api.trc": the level-1 line, the level-2 and level-3 blocks
// of a session's calls against a golden text (times from the replaced
// clock, addresses and the peer's port masked), value lines, and what the
// trace never shows.
#include <gtest/gtest.h>
#include <time.h>

#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "client/tests/api_peer_helpers.h"

namespace {

// Fixture that makes trace text repeatable: the clock is replaced, the time zone is fixed to UTC,
// and masked() removes what differs from run to run.
class ApiTrace : public ApiPeerTest {
 protected:
  void SetUp() override {
    ApiPeerTest::SetUp();
    tz = std::make_unique<EnvScope>("TZ", "UTC");
    // The C library keeps its own copy of the zone, so tzset must follow each change of TZ, here
    // and again after the variable is restored.
    tzset();
  }
  void TearDown() override {
    ApiPeerTest::TearDown();
    tz.reset();
    tzset();
  }
  // The trace with addresses and the peer's port masked.
  std::string masked() {
    std::string text = trace(), out;
    auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
    for (size_t i = 0; i < text.size();) {
      size_t n = 0;
      while (i + n < text.size() && hex(text[i + n])) ++n;
      // Only a run of exactly 16 digits or upper-case hex letters counts as an address; shorter
      // and longer runs stay as they are.
      if (n == 16) {
        out += "<address>";
        i += n;
      } else if (text.compare(i, 6, "Port: ") == 0) {
        out += "Port: <port>";
        i += 6;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
      } else {
        // The whole run is copied at once. Stepping one character at a time would mask the last 16
        // digits of a 20-digit run. The minimum of 1 keeps the loop moving on characters that are
        // not hex.
        out.append(text, i, std::max<size_t>(n, 1));
        i += std::max<size_t>(n, 1);
      }
    }
    return out;
  }
  std::unique_ptr<EnvScope> tz;
  FakeClockScope clock;
};

TEST_F(ApiTrace, LevelOneIsOneLinePerCall) {
  settings("APITrace=1\n");
  // This local area hides the fixture's. It is all zero, so its receipt belongs to no session and
  // the calls that need one fail.
  engapica ca{};
  EXPECT_EQ(EngApiFreeCatalogs(&ca, nullptr), 0);
  EXPECT_EQ(EngApiFetch(&ca, 100, nullptr, 0, 0, 1), -10000);
  EXPECT_EQ(EngApiDescribeColumns(&ca, 100, nullptr), -10000);
  // Call names are cut or padded to 15 characters, so EngApiFreeCatalogs shows as EngApiFreeCatal.
  // A successful call adds nothing to its line, while a failed one adds code, state and error. The
  // state is read from ca after the last call, so both failures must have set the same one.
  EXPECT_EQ(trace(),
            "Tracing started on 1970-01-01 00:16:40.000\n\n"
            "1970-01-01 00.16.40.000 EngApiFreeCatal (    0.000s)      0.000s elapsed\n"
            "1970-01-01 00.16.40.000 EngApiFetch     (    0.000s)      0.000s elapsed\n"
            "\tRetcode = -10000\n\tState: " + std::string(ca.szSQLState) + "\n\tError: Invalid receipt\n"
            "1970-01-01 00.16.40.000 EngApiDescribeC (    0.000s)      0.000s elapsed\n"
            "\tRetcode = -10000\n\tState: " + std::string(ca.szSQLState) + "\n\tError: Invalid receipt\n");
}

TEST_F(ApiTrace, SessionBlocksAtLevelThree) {
  // Replies are used up in the order of the requests, after the login reply that script() puts
  // first. There are six for the five calls below, because the library asks for the column
  // description (27) on its own.
  FakePeer peer({script({StatementReply(23, 5, 0, 1, 3), DescriptionReply(27, {{CORVANE_TYPE_INTEGER, 4, "A"}}),
                         MultiRowReply(35, CORVANE_TYPE_INTEGER, Range(41, 3), 200), SimpleReply(1, 0),
                         SimpleReply(38, 0), StatusReply({0, 2})})});
  login(peer, "APITrace=3\n");
  int32_t query = EngApiCommand(&ca, "SELECT a FROM t");
  // The peer's query id is 5, but the caller receives a number of at least 100. Later calls must
  // pass that returned number, not the server's id.
  ASSERT_GE(query, 100) << ca.szError;
  Area target(1);
  // There is room for two rows while the peer's block carries three (41, 42, 43), so the fetch may
  // hand over no more than the two it was asked for.
  int32_t values[2] = {};
  int32_t indicators[2] = {};
  target->sqln = 1;
  target[0].sqltype = CORVANE_TYPE_INTEGER;
  target[0].sqllen = 4;
  target[0].sqldata = values;
  target[0].sqlind = indicators;
  EXPECT_EQ(EngApiFetch(&ca, static_cast<uint32_t>(query), target.get(), 0, 0, 2), 0) << ca.szError;
  EXPECT_EQ(EngApiQend(&ca, static_cast<uint32_t>(query)), 0) << ca.szError;
  // A load of two rows, the second NULL; the answer column gets the row results.
  Area rows(1), answer(1);
  std::snprintf(rows[0].sqlname, sizeof rows[0].sqlname, "A");
  rows[0].sqltype = CORVANE_TYPE_INTEGER;
  rows[0].sqllen = 4;
  int32_t data[2] = {7, 0};
  int32_t nulls[2] = {0, -1};
  rows->sqld = 1;
  EXPECT_EQ(EngApiLoadbegin(&ca, "T", rows.get(), nullptr), 0) << ca.szError;
  // Loadbegin needed only the column's name and type; the values and indicators are bound
  // afterwards, for the load itself. An indicator of -1 marks the second row as NULL.
  rows[0].sqldata = data;
  rows[0].sqlind = nulls;
  rows->sqlrows = 2;
  int16_t results[2] = {};
  answer->sqld = 1;
  answer[0].sqltype = CORVANE_TYPE_SMALLINT;
  answer[0].sqllen = 2;
  answer[0].sqldata = results;
  EXPECT_EQ(EngApiLoaddata(&ca, rows.get(), answer.get()), 0) << ca.szError;
  // The peer's row statuses 0 and 2 reach the caller as 1 and -2, so a caller tells a loaded row
  // from a failed one by the sign.
  EXPECT_EQ(results[0], 1);
  EXPECT_EQ(results[1], -2);
  packets(peer);
  std::string text = masked();
  const std::string file = std::string(CLIENT_FIXTURES) + "/api_trace_session.txt";
  // With CLIENT_WRITE_GOLDEN set, the fixture is rewritten first and the comparison reads back the
  // same text, so such a run proves nothing and the new fixture has to be read by eye.
  if (std::getenv("CLIENT_WRITE_GOLDEN")) std::ofstream(file) << text;
  EXPECT_EQ(text, ReadFile(file));
}

TEST_F(ApiTrace, ValueLines) {
  settings("APITrace=3\n");
  // The dump function is called directly here, with no login to start the library, so the test
  // starts it itself.
  CliInitialize();
  std::vector<char> chars(300, 'c');
  std::vector<uint8_t> blob(1000, 0xAB);
  int32_t number = 77;
  Area area(5);
  area->sqld = 3;
  area->sqlrows = 1;
  area[0].sqltype = CORVANE_TYPE_CHAR;
  area[0].sqllen = 300;
  area[0].sqldata = chars.data();
  area[1].sqltype = CORVANE_TYPE_BLOB;
  area[1].sqllen = 1000;
  area[1].sqldata = blob.data();
  area[2].sqltype = CORVANE_TYPE_INTEGER;
  area[2].sqllen = 4;
  area[2].sqldata = &number;
  area[2].sqlflags = NULLABLE | SEARCHABLE;
  // This entry is filled in but lies beyond sqld, so it must not appear in the dump.
  area[3].sqltype = CORVANE_TYPE_INTEGER;
  area[3].sqldata = &number;
  auto dump = [&] {
    CliTraceLock(CliApiTrace());
    CliApiTraceSqlda(3, area.get(), EngApiFetchCmd);
    CliTraceUnlock(CliApiTrace());
  };
  dump();
  // The area is dumped once before and once after hiding is switched on, so one trace holds both
  // forms.
  CliApiTraceHideDataSet();
  dump();
  std::string text = trace();
  // Character values stop at 256 of the 300 characters, and binary ones at 200 of the 1000 bytes,
  // which is 400 lower-case hex digits. Each limit is checked from both sides: the longest run
  // allowed is there, one step more is not.
  EXPECT_NE(text.find("\t\t" + std::string(256, 'c') + "\n"), std::string::npos);
  EXPECT_EQ(text.find(std::string(257, 'c')), std::string::npos);
  std::string hex;
  for (int i = 0; i < 200; ++i) hex += "ab";
  EXPECT_NE(text.find("\t\t" + hex + "\n"), std::string::npos);
  EXPECT_EQ(text.find(hex + "ab"), std::string::npos);
  EXPECT_NE(text.find("\tsqlflags: NULLABLE | SEARCHABLE\n"), std::string::npos);
  EXPECT_EQ(text.find("sqlvar: 3"), std::string::npos);  // sqld 3 of sqln 5: three entries
  EXPECT_NE(text.find("sqlvar: 2"), std::string::npos);
  // After a TLS login character values are hidden, numbers are not.
  size_t second = text.rfind("sqlvar: 0");
  EXPECT_NE(text.find("\t\t******\n", second), std::string::npos);
  EXPECT_NE(text.find("\t\t77\n", second), std::string::npos);
}

TEST_F(ApiTrace, NoPasswordLiteralReachesATrace) {
  FakePeer peer({script({StatementReply(23, 0, 0, 0, 0)})});
  login(peer, "APITrace=3\nCOMMTrace=3\n");
  EXPECT_EQ(EngApiCommand(&ca, "CREATE USER u PASSWORD 'Sekr3t-literal'"), 0) << ca.szError;
  packets(peer);
  for (const char* name : {"api.trc", "comm.trc"}) {
    std::string text = trace(name);
    EXPECT_EQ(text.find("Sekr3t-literal"), std::string::npos) << name;
    EXPECT_EQ(text.find("pw-Distinct9"), std::string::npos) << name;
    // Finding the mask shows that the statement was traced at all; without this the two absence
    // checks would also pass on an empty file.
    EXPECT_NE(text.find("PASSWORD ******"), std::string::npos) << name;
  }
}


// A server message that quotes the statement back keeps its password from the
// caller and from both traces.
TEST_F(ApiTrace, NoPasswordQuotedBackByTheServerReachesTheCaller) {
  // The password is quoted twice, and the first time no PASSWORD keyword stands before it. Masking
  // by statement syntax alone would miss that one, so the value itself has to be recognised in the
  // message.
  const std::string quoted = "Syntax error near 'Qu0ted-Sekr3t' in CREATE USER u PASSWORD 'Qu0ted-Sekr3t' x";
  FakePeer peer({script({StatementReply(23, 0, -10, 0, 0, 0, quoted)})});
  login(peer, "APITrace=3\n");
  EXPECT_LT(EngApiCommand(&ca, "CREATE USER u PASSWORD 'Qu0ted-Sekr3t' x"), 0);
  packets(peer);
  std::string error = ca.szError;
  EXPECT_EQ(error.find("Qu0ted-Sekr3t"), std::string::npos) << error;
  EXPECT_NE(error.find("Syntax error near ******"), std::string::npos) << error;
  EXPECT_EQ(trace("api.trc").find("Qu0ted-Sekr3t"), std::string::npos);
}

// Every password form at every trace level: no trace file holds a password,
// as typed or in hex, while the server gets every text as written.
TEST_F(ApiTrace, NoPasswordReachesATraceAtAnyLevel) {
  const struct {
    const char* text;
    // The parts of the password to search for. Where the literal holds a doubled quote or a slash,
    // only the piece after it is listed, so a leak is found even if the first part was masked or
    // the quotes were written differently.
    std::vector<std::string> secrets;
  } forms[] = {
      {"CREATE AUTHORIZATION bob /UnqSecr3tA", {"UnqSecr3tA"}},
      {"ALTER AUTHORIZATION bob SET PASSWORD UnqSecr3tB", {"UnqSecr3tB"}},
      {"CREATE AUTHORIZATION carl / 'QuoSecr3tC'", {"QuoSecr3tC"}},
      {"create user u password 'low''Secr3tD'", {"Secr3tD"}},
      {"Alter Authorization bob\n  Set   Password\n\"Mix/Secr3tE\"", {"Secr3tE"}},
      {"CREATE CONNECTION c FOR d TO DATABASE db WITH AUTHORIZATION bob/Conn3ctF", {"Conn3ctF"}},
      {"ALTER SESSION SET AUTHORIZATION bob / S3ssSecr3tG", {"S3ssSecr3tG"}},
      {"CREATE AUTHORIZATION a/TwoSecr3tH; ALTER AUTHORIZATION a SET PASSWORD TwoSecr3tI",
       {"TwoSecr3tH", "TwoSecr3tI"}},
      {"ALTER AUTHORIZATION bob SET PASSWORD 'EndSecr3tJ'", {"EndSecr3tJ"}},
  };
  auto hex = [](const std::string& text, const char* digits) {
    std::string out;
    // The unsigned type keeps the shift from giving a negative index for bytes above 127. The high
    // half comes first, so 'A' (0x41) becomes "41".
    for (unsigned char c : text) {
      out += digits[c >> 4];
      out += digits[c & 15];
    }
    return out;
  };
  for (int level : {1, 2, 3}) {
    // login() expects receipt 100 and packets() looks up that session, so the session table must
    // be empty again before each level.
    reset();
    std::vector<std::vector<uint8_t>> answers;
    for (size_t i = 0; i < std::size(forms); ++i) answers.push_back(StatementReply(23, 0, 0, 0, 0));
    FakePeer peer({script(answers)});
    std::string levels = std::to_string(level);
    login(peer, "APITrace=" + levels + "\nCOMMTrace=" + levels + "\n");
    for (const auto& form : forms) EXPECT_EQ(EngApiCommand(&ca, form.text), 0) << form.text << ": " << ca.szError;
    std::vector<FakePacket> sent = packets(peer);
    // The login is the first packet, so the statement of form i is packet i + 1. The form with two
    // statements still counts once, as it travels as one text.
    ASSERT_EQ(sent.size(), std::size(forms) + 1);
    for (size_t i = 0; i < std::size(forms); ++i) {
      std::string raw(sent[i + 1].raw.begin(), sent[i + 1].raw.end());
      // Masking may touch only the copy that goes to the trace; the server must receive the
      // password unchanged.
      EXPECT_NE(raw.find(forms[i].text), std::string::npos) << forms[i].text;
    }
    for (const char* name : {"api.trc", "comm.trc"}) {
      std::string text = trace(name);
      EXPECT_FALSE(text.empty()) << name;
      for (const auto& form : forms)
        for (const std::string& secret : form.secrets) {
          EXPECT_EQ(text.find(secret), std::string::npos) << name << " level " << level << ": " << secret;
          // Packet bytes may be traced as hex, where a plain text search would miss the password,
          // so both letter cases of the hex form are searched too.
          EXPECT_EQ(text.find(hex(secret, "0123456789abcdef")), std::string::npos) << name << ": " << secret;
          EXPECT_EQ(text.find(hex(secret, "0123456789ABCDEF")), std::string::npos) << name << ": " << secret;
        }
      EXPECT_EQ(text.find("pw-Distinct9"), std::string::npos) << name;
      // The masked statement is required in both files only at level 3; at the lower levels the
      // test asks just for a non-empty file without secrets.
      if (level == 3) {
        EXPECT_NE(text.find("CREATE AUTHORIZATION bob /******"), std::string::npos) << name;
      }
    }
  }
}

// A missing or empty statement text is refused before anything is sent.
TEST_F(ApiTrace, StatementTextsMustBePresent) {
  FakePeer peer({script({})});
  login(peer, "APITrace=2\n");
  const struct {
    const char* name;
    std::function<int32_t(const char*)> call;
    const char* error;
  } entries[] = {
      {"EngApiCommand", [&](const char* t) { return EngApiCommand(&ca, t); },
       "No string for EngApiCommand or EngApiPrepare"},
      {"EngApiPrepare", [&](const char* t) { return EngApiPrepare(&ca, t); },
       "No string for EngApiCommand or EngApiPrepare"},
      {"EngApiSyntax", [&](const char* t) { return EngApiSyntax(&ca, t); },
       "No string for EngApiRDBAFunction or EngApiSyntax"},
  };
  for (const auto& entry : entries)
    for (const char* text : {static_cast<const char*>(nullptr), ""}) {
      EXPECT_EQ(entry.call(text), -10000) << entry.name;
      EXPECT_STREQ(ca.szError, entry.error) << entry.name;
      EXPECT_STREQ(ca.szSQLState, "HY000") << entry.name;
    }
  // The peer has read nothing but the login, so all six refusals happened on the client side.
  EXPECT_EQ(Commands(packets(peer)), std::vector<int>{EngApiLoginCmd});
  EXPECT_EQ(trace().find("- State: \n"), std::string::npos);
}

// Every way a login fails leaves a text and an SQLSTATE, in the caller's
// area and in api.trc.
TEST_F(ApiTrace, EveryFailedLoginSaysWhy) {
  // The peer greets normally and then answers the login with the given code, which the client has
  // to translate.
  auto refusing = [](int32_t retcode) { return Serving({SimpleReply(EngApiLoginCmd, retcode)}); };
  FakeScript tlsAvailable = Serving({});
  tlsAvailable.greeting.features13 = 0x6C;
  FakeScript closing;
  closing.kind = FakeScript::Kind::Close;
  const struct {
    FakeScript script;
    int32_t ssl;
    int32_t want;  // 0: any failure
    const char* error;
    const char* state;
  } cases[] = {
      {tlsAvailable, 1, -10515, "SSL connection was not established", "08S05"},
      {Serving({}), 1, -10516, "Server does not support SSL", "08S06"},
      {refusing(-10511), 0, -10511, "Communication media error. Link severed", "08S01"},
      {refusing(-10510), 0, -10510, "Communication version mismatch", "08S00"},
      {refusing(-101), 0, -10510, "Communication version mismatch", "08S00"},
      {refusing(-95), 0, -10510, "Communication version mismatch", "08S00"},
      {refusing(-104), 0, -10105, "Additional authorization is needed", "08005"},
      {refusing(-98), 0, -10111, "Key code is invalid", "08011"},
      {refusing(-96), 0, -10104, "Verify user name and password", "28000"},
      {refusing(-93), 0, -10104, "Verify user name and password", "28000"},
      {refusing(-92), 0, -10106, "Password is expired", "08006"},
      {refusing(-90), 0, -10104, "Maximum number of sessions reached", "08004"},
      {refusing(-65), 0, -10109, "Failed to change password: too weak", "08009"},
      {refusing(-54), 0, -10110, "Key code is required", "08010"},
      {refusing(-18), 0, -10108, "Failed to change password: duplicate of older password", "08008"},
      {refusing(-382), 0, -10104, "Server is busy", "08004"},
      {closing, 0, 0, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    reset();
    FakePeer peer({c.script});
    settings("APITrace=2\n[CONNECTION MAIN]\nHOST=127.0.0.1\nPORT=" + std::to_string(peer.port()) + "\n");
    NETINFO n = LoginRecord("main", "bob", "pw-Distinct9");
    n.bSSL = c.ssl;
    engapica area{};
    int32_t result = EngApiLogin(&area, &n, 5, nullptr);
    peer.stop();
    // The case number comes from the element's address, so the loop must bind by reference; a copy
    // would give a meaningless difference.
    std::string label = "case " + std::to_string(&c - cases);
    if (c.want) {
      EXPECT_EQ(result, c.want) << label;
      // The return code alone does not tell the cases apart: -10104 stands for a wrong password,
      // too many sessions and a busy server. The text and the SQLSTATE separate them, 28000
      // against 08004.
      EXPECT_STREQ(area.szError, c.error) << label;
      EXPECT_STREQ(area.szSQLState, c.state) << label;
    } else {
      EXPECT_LT(result, 0) << label;
      EXPECT_NE(area.szError[0], 0) << label;
      EXPECT_NE(area.szSQLState[0], 0) << label;
    }
    std::string text = trace();
    // The expected line is built from the caller's area, so it also covers the closed connection,
    // whose wording the table leaves open.
    EXPECT_NE(text.find("- State: " + std::string(area.szSQLState) + "\n- Error: " + area.szError + "\n"),
              std::string::npos)
        << label;
  }
  {
    reset();
    // No server answers on this port, so the connection itself fails and gives -10101 with 08001,
    // unlike the cases above, where the peer accepts first.
    RefusingPort port;
    settings("APITrace=2\n[CONNECTION MAIN]\nHOST=127.0.0.1\nPORT=" + std::to_string(port.port()) + "\n");
    NETINFO n = LoginRecord("main", "bob", "pw");
    engapica area{};
    EXPECT_EQ(EngApiLogin(&area, &n, 5, nullptr), -10101);
    EXPECT_NE(area.szError[0], 0);
    EXPECT_STREQ(area.szSQLState, "08001");
  }
}

// A missing keyword is named whether or not the file has a DEFAULT section.
TEST_F(ApiTrace, AMissingKeywordIsNamed) {
  for (const char* shape : {"[CONNECTION MAIN]\nPORT=1\n", "[DEFAULT]\nTRACE=0\n[CONNECTION MAIN]\nPORT=1\n"}) {
    reset();
    settings(shape);
    NETINFO n = LoginRecord("main", "bob", "pw");
    engapica area{};
    // The login fails while the settings are read, so no peer is needed; HOST is the one keyword
    // both shapes leave out.
    EXPECT_LT(EngApiLogin(&area, &n, 5, nullptr), 0) << shape;
    EXPECT_STREQ(area.szError, "Could not find keyword 'HOST' in configuration settings") << shape;
    EXPECT_NE(area.szSQLState[0], 0) << shape;
  }
}

// Errors the library itself finds carry an SQLSTATE too.
TEST_F(ApiTrace, EveryErrorHasAnSqlState) {
  settings("APITrace=1\n");
  engapica area{};
  EXPECT_EQ(EngApiLogout(&area), -10000);
  EXPECT_STREQ(area.szError, "Invalid receipt");
  EXPECT_STREQ(area.szSQLState, "HY000");
  EXPECT_EQ(EngApiCommand(&area, "SELECT 1"), -10000);
  EXPECT_STREQ(area.szSQLState, "HY000");
  std::string text = trace();
  EXPECT_NE(text.find("\tRetcode = -10000\n\tState: HY000\n\tError: Invalid receipt\n"), std::string::npos);
  // Two failures were logged, and the search above is satisfied by one of them. This check covers
  // the other, as no record may have an empty state.
  EXPECT_EQ(text.find("\tState: \n"), std::string::npos);
}

}  // namespace
