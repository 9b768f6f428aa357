// Request dumps against golden texts, name lookups, and withheld passwords.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/trace/tests/capture.h"
#include "common/trace/tracedump.h"
#include "server/lib/wdbu/xdecimal.h"

namespace {

// The whole dump of one request record and one SQL communication area,
// the time of each line cut. Checked by hand against the formats.
const char* const GOLDEN = R"GOLD(/CommsX/QVDmpX pstQV->iStructVersion     = 3
/CommsX/QVDmpX pstQV->iQueryId           = 11
/CommsX/QVDmpX pstQV->iRealQueryId       = 12
/CommsX/QVDmpX pstQV->iCommand           = 25, EngapiPrepare
/CommsX/QVDmpX pstQV->lLong1             = 99
/CommsX/QVDmpX pstQV->engine_notices     = 5, ENGINE_FOUND_LAST_REC,ADOPT_NEW_SERVER_ID,
/CommsX/QVDmpX pstQV->iReturnCode        = -16
/CommsX/QVDmpX pstQV->iInteger1          = 1
/CommsX/QVDmpX pstQV->pcString1          = select * from t
/CommsX/QVDmpX pstQV->pcString2          = unprintable
/CommsX/QVDmpX pstQV->pcString3          = zero length
/CommsX/QVDmpX pstQV->iData1Size         = 19
/CommsX/QVDmpX pstQV->iData2Size         = 8
/CommsX/QVDmpX pstQV->pvData1 is being dumped 
/CommsX/QVDmpX pstQV->pvData1 Buffer Dump, Length = 19 (x'13')
/CommsX/QVDmpX       30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66 - 0123456789abcdef
/CommsX/QVDmpX       58 59 5A                                        - XYZ
/CommsX/QVDmpX pstQV->pvData2 is null
/CommsX/QVDmpX pstQV->byControlString1   = 9, CTL_RECEIVE_PTR_DATA,CTL_SEND_PTR_DATA,
/CommsX/QVDmpX pstQV->byControlString2   = 0, unknown mask,
/CommsX/QVDmpX pstQV->byControlString3   = 0, unknown mask,
/CommsX/QVDmpX pstQV->byControlData1     = 0, unknown mask,
/CommsX/QVDmpX pstQV->byControlData2     = 0, unknown mask,
/CommsX/QVDmpX pstQV->byControlSqlda     = 1, CTL_RECEIVE_PTR_DATA,
/CommsX/QVDmpX pstQV->byControlSqlda2    = 16, CTL_SEND_NON_PTR,
/CommsX/SQLDAX pstSqlda->sqldaid = SQLDA   
/CommsX/SQLDAX pstSqlda->sqlabc  = 136
/CommsX/SQLDAX pstSqlda->sqln    = 3
/CommsX/SQLDAX pstSqlda->sqld    = 1
/CommsX/SQLDAX sqlvar[0].sqltype = 500, WDB_DB2_SMALLINTEGER
/CommsX/SQLDAX sqlvar[0].sqllen  = 2
/CommsX/SQLDAX sqlvar[0].sqlind  = -1
/CommsX/SQLDAX sqlvar[0]->sqldata = 42
/CommsX/SQLDAX sqlvar[1].sqltype = 496, WDB_DB2_LARGEINTEGER
/CommsX/SQLDAX sqlvar[1].sqllen  = 4
/CommsX/SQLDAX sqlvar[1].sqlind  = 0
/CommsX/SQLDAX sqlvar[1]->sqldata = -7
/CommsX/SQLDAX sqlvar[2].sqltype = 480, WDB_DB2_FLOAT
/CommsX/SQLDAX sqlvar[2].sqllen  = 8
/CommsX/SQLDAX sqlvar[2].sqlind  = 0
/CommsX/SQLDAX pstSqlvar[2]->sqldata = 2.500000
/CommsX/SQLDAX pstSqlda->sqldaid = SQLDA2  
/CommsX/SQLDAX pstSqlda->sqlabc  = 416
/CommsX/SQLDAX pstSqlda->sqln    = 10
/CommsX/SQLDAX pstSqlda->sqld    = 10
/CommsX/SQLDAX sqlvar[0].sqltype = 484, WDB_DB2_DECIMAL
/CommsX/SQLDAX sqlvar[0].sqllen  = 1282
/CommsX/SQLDAX sqlvar[0].sqlind  = 0
/CommsX/SQLDAX sqlvar[0]->sqldata = -123.45
/CommsX/SQLDAX sqlvar[1].sqltype = 452, WDB_DB2_CHAR
/CommsX/SQLDAX sqlvar[1].sqllen  = 5
/CommsX/SQLDAX sqlvar[1].sqlind  = 0
/CommsX/SQLDAX pstSqlvar[1]->sqldata = hello
/CommsX/SQLDAX sqlvar[2].sqltype = 448, WDB_DB2_VARCHAR
/CommsX/SQLDAX sqlvar[2].sqllen  = 10
/CommsX/SQLDAX sqlvar[2].sqlind  = 0
/CommsX/SQLDAX varchar length = 3
/CommsX/SQLDAX sqlvar[2]->sqldata = abc
/CommsX/SQLDAX sqlvar[3].sqltype = 456, WDB_DB2_LONGVARCHAR
/CommsX/SQLDAX sqlvar[3].sqllen  = 300
/CommsX/SQLDAX sqlvar[3].sqlind  = 0
/CommsX/SQLDAX varchar length = 300
/CommsX/SQLDAX sqlvar[3]->sqldata = Data too big to be displayed.
/CommsX/SQLDAX sqlvar[4].sqltype = 468, WDB_DB2_GRAPHIC
/CommsX/SQLDAX sqlvar[4].sqllen  = 4
/CommsX/SQLDAX sqlvar[4].sqlind  = 0
/CommsX/SQLDAX pstSqlvar->sqldata is being dumped
/CommsX/SQLDAX pstSqlvar->sqldata Buffer Dump, Length = 4 (x'4')
/CommsX/SQLDAX       30 00 31 00                                     - 0.1.
/CommsX/SQLDAX sqlvar[5].sqltype = 464, WDB_DB2_VARGRAPHIC
/CommsX/SQLDAX sqlvar[5].sqllen  = 6
/CommsX/SQLDAX sqlvar[5].sqlind  = 0
/CommsX/SQLDAX pstSqlvar->sqldata is being dumped
/CommsX/SQLDAX pstSqlvar->sqldata Buffer Dump, Length = 4 (x'4')
/CommsX/SQLDAX       41 00 42 00                                     - A.B.
/CommsX/SQLDAX sqlvar[6].sqltype = 15, Short float
/CommsX/SQLDAX sqlvar[6].sqllen  = 4
/CommsX/SQLDAX sqlvar[6].sqlind  = 0
/CommsX/SQLDAX pstSqlvar[6]->sqldata = 0.500000
/CommsX/SQLDAX sqlvar[7].sqltype = 19, Reveree small int
/CommsX/SQLDAX sqlvar[7].sqllen  = 2
/CommsX/SQLDAX sqlvar[7].sqlind  = 0
/CommsX/SQLDAX sqlvar[7]->sqldata = Unknown data type for display.
/CommsX/SQLDAX sqlvar[8].sqltype = 501, WDB_DB2_SMALLINTEGERNULL
/CommsX/SQLDAX sqlvar[8].sqllen  = 2
/CommsX/SQLDAX sqlvar[8].sqlind  = 0
/CommsX/SQLDAX sqlvar[8]->sqldata = is null
/CommsX/SQLDAX sqlvar[9].sqltype = 453, WDB_DB2_CHARNULL
/CommsX/SQLDAX sqlvar[9].sqllen  = 0
/CommsX/SQLDAX sqlvar[9].sqlind  = 0
/CommsX/SQLDAX pstSqlvar[9]->sqldata = zero length
/CommsX/WdbcaX pstCA->ServerId          = 1
/CommsX/WdbcaX pstCA->ThreadId          = 2
/CommsX/WdbcaX pstCA->receipt           = 3
/CommsX/WdbcaX pstCA->acHardError       = remote says no
/CommsX/WdbcaX pstCA->Number            = 4
/CommsX/WdbcaX pstCA->More              = 5
/CommsX/WdbcaX pstCA->lFunctionCode     = 6
/CommsX/WdbcaX pstCA->RowCount          = 7
/CommsX/WdbcaX pstCA->TransactionActive = 1
/CommsX/WdbcaX pstCA->BulkFlag          = 0
/CommsX/WdbcaX pstCA->acFiller is dumped
/CommsX/WdbcaX pstCA->acFiller Buffer Dump, Length = 32 (x'20')
/CommsX/WdbcaX       41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 - AAAAAAAAAAAAAAAA
/CommsX/WdbcaX       41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 - AAAAAAAAAAAAAAAA
/CommsX/SqlcaX pstSqlca->sqlcaid     = SQLCA   
/CommsX/SqlcaX pstSqlca->sqlcabc     = 136
/CommsX/SqlcaX pstSqlca->sqlcode     = -204
/CommsX/SqlcaX pstSqlca->sqlerrml    = 3
/CommsX/SqlcaX pstSqlca->sqlerrmc    = T1                                                                    
/CommsX/SqlcaX pstSqlca->sqlerrp     = CORVANE 
/CommsX/SqlcaX pstSqlca->sqlerrd[0]  = 0
/CommsX/SqlcaX pstSqlca->sqlerrd[1]  = 0
/CommsX/SqlcaX pstSqlca->sqlerrd[2]  = 17
/CommsX/SqlcaX pstSqlca->sqlerrd[3]  = 0
/CommsX/SqlcaX pstSqlca->sqlerrd[4]  = 0
/CommsX/SqlcaX pstSqlca->sqlerrd[5]  = 0
/CommsX/SqlcaX pstSqlca->sqlwarn[0]  = W
/CommsX/SqlcaX pstSqlca->sqlwarn[1]  =  
/CommsX/SqlcaX pstSqlca->sqlwarn[2]  =  
/CommsX/SqlcaX pstSqlca->sqlwarn[3]  =  
/CommsX/SqlcaX pstSqlca->sqlwarn[4]  =  
/CommsX/SqlcaX pstSqlca->sqlwarn[5]  =  
/CommsX/SqlcaX pstSqlca->sqlwarn[6]  =  
/CommsX/SqlcaX pstSqlca->sqlwarn[7]  =  
/CommsX/SqlcaX pstSqlca->sqlwarn[8]  =  
/CommsX/SqlcaX pstSqlca->sqlwarn[9]  =  
/CommsX/SqlcaX pstSqlca->sqlwarn[10] =  
/CommsX/SqlcaX pstSqlca->sqlstate    = 42704
)GOLD";

// Ends every captured line with a newline, so an expected text can pin down where a line stops and
// which one follows it.
std::string joined() {
  std::string s;
  for (const std::string& l : Capture::untimed()) s += l + "\n";
  return s;
}

class Dump : public ::testing::Test {
 protected:
  // Info lines are masked out so that they cannot mix with the dump text compared below. A failed
  // start is fatal, and the test body does not run.
  void SetUp() override { ASSERT_EQ(start_captured(~0ULL & ~WDBTRACE_INFO), WDBTRACE_STARTED); }
  void TearDown() override { WdbTraceClose(); }
};

TEST_F(Dump, Lookups) {
  // The dump spells names its own way, not as protocol.h does: 25 is "EngapiPrepare" where the
  // enum has EngApiPrepareCmd. A number without a name still has a fixed result, and a negative
  // one has its own.
  struct Cmd {
    int64_t n;
    const char* name;
  } cmds[] = {{62, "Unknown"}, {-1, "NegIndex"}, {0, ""}, {3, "EngAiOpen"}, {25, "EngapiPrepare"}, {45, ""}};
  for (const Cmd& c : cmds) {
    char out[32];
    LookupCommand(out, c.n);
    EXPECT_STREQ(out, c.name) << c.n;
  }
  // Each name ends in a comma, the last one too. 0x5 is bits 0 and 2, 0x80001 bits 0 and 19. A
  // value of 0 still yields one "unknown mask,".
  struct Notice {
    uint64_t v;
    // The size told to the lookup, not that of out. The two names of 0x5 need 42 characters and a
    // NUL, so with 30 the whole result becomes "Overflow", although the first name alone would
    // fit.
    size_t size;
    const char* names;
  } notices[] = {
      {0, 1024, "unknown mask,"},
      {0x5, 1024, "ENGINE_FOUND_LAST_REC,ADOPT_NEW_SERVER_ID,"},
      {0x100000, 1024, "unknown mask,unknown mask,"},
      {0x80001, 1024, "ENGINE_FOUND_LAST_REC,FORCE_LOGIN,"},
      {0x5, 30, "Overflow"},
  };
  for (const Notice& n : notices) {
    char out[1024];
    LookupEngineNotices(out, n.size, n.v);
    EXPECT_STREQ(out, n.names) << n.v;
  }
  // Buffer dump rows.
  const char data[] = "ABCDEFGHIJKLMNOP\x01qr";
  // 19 bytes make one full row of 16 and one of 3, leaving out the literal's NUL. The short row is
  // padded so that its text column lines up, and byte 01 shows as a dot.
  WdbDump("Pre", data, 19);
  EXPECT_EQ(joined(),
            "/WDB Trace/DUMP Pre Buffer Dump, Length = 19 (x'13')\n"
            "/WDB Trace/DUMP       41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 - ABCDEFGHIJKLMNOP\n"
            "/WDB Trace/DUMP       01 71 72                                        - .qr\n");
}

// Fills one record so that its lines take many different forms (null, empty, unprintable, too big,
// unknown type), then compares the whole output with GOLDEN. A change to any value here needs the
// matching line there.
TEST_F(Dump, RequestRecordGolden) {
  // Descriptor area 1: three entries of which one is used, all numbers.
  std::vector<char> a1(SQLDASIZE(3)), a2(SQLDASIZE(10));
  sqlda* d1 = reinterpret_cast<sqlda*>(a1.data());
  sqlda* d2 = reinterpret_cast<sqlda*>(a2.data());
  memcpy(d1->sqldaid, "SQLDA   ", 8);
  // The header takes 16 bytes and an entry 40 on a 64-bit build, so three entries give the 136 in
  // GOLDEN and ten give 416.
  d1->sqlabc = (int32_t)a1.size();
  d1->sqln = 3;
  // GOLDEN still lists all three entries: the dump goes by sqln, not by sqld.
  d1->sqld = 1;
  // The indicator -1 goes to entry 0, where GOLDEN shows both the -1 and the value 42: a negative
  // indicator does not hide the data.
  int16_t small = 42, ind = -1;
  int32_t large = -7;
  double dbl = 2.5;
  *sqlda_var(d1, 0) = sqlvar{0, 500, 2, reinterpret_cast<char*>(&small), &ind, nullptr, 0};
  *sqlda_var(d1, 1) = sqlvar{0, 496, 4, reinterpret_cast<char*>(&large), nullptr, nullptr, 0};
  *sqlda_var(d1, 2) = sqlvar{0, 480, 8, reinterpret_cast<char*>(&dbl), nullptr, nullptr, 0};
  // Descriptor area 2: decimal, characters, varchars, graphics, the rest.
  memcpy(d2->sqldaid, "SQLDA2  ", 8);
  d2->sqlabc = (int32_t)a2.size();
  d2->sqln = 10;
  d2->sqld = 10;
  uint8_t dec[3];
  // Entry 0 below carries the same precision and scale as 5 * 256 + 2 = 1282. Should the
  // conversion fail, the test stops before the unset bytes are dumped.
  ASSERT_EQ(xstodec("-123.45", xdeclen(5, 2), dec), 1);
  // Used twice: entry 1 shows all five characters, entry 9 has sqllen 0 and is reported as zero
  // length despite its valid pointer.
  char chars[] = "hello";
  // A varchar starts with a four-byte length, lowest byte first. Here it is 3 while sqllen allows
  // 10, and only "abc" is shown.
  char var[4 + 10] = {3, 0, 0, 0, 'a', 'b', 'c'};
  // 44 + 1 * 256 = 300 bytes, which gets the "too big" line instead of the text.
  char longvar[4 + 300] = {44, 1, 0, 0, 'x'};
  // Lengths of graphic data count bytes here, not characters: two characters of two bytes each are
  // dumped as length 4.
  char graphic[] = {'\x30', '\x00', '\x31', '\x00'};
  // The length word says 4 and sqllen 6; the dump stops after the 4 bytes in use.
  char vargraphic[4 + 6] = {4, 0, 0, 0, '\x41', '\x00', '\x42', '\x00'};
  float f = 0.5f;
  *sqlda_var(d2, 0) = sqlvar{0, 484, 5 << 8 | 2, reinterpret_cast<char*>(dec), nullptr, nullptr, 0};
  *sqlda_var(d2, 1) = sqlvar{0, 452, 5, chars, nullptr, nullptr, 0};
  *sqlda_var(d2, 2) = sqlvar{0, 448, 10, var, nullptr, nullptr, 0};
  *sqlda_var(d2, 3) = sqlvar{0, 456, 300, longvar, nullptr, nullptr, 0};
  *sqlda_var(d2, 4) = sqlvar{0, 468, 4, graphic, nullptr, nullptr, 0};
  *sqlda_var(d2, 5) = sqlvar{0, 464, 6, vargraphic, nullptr, nullptr, 0};
  *sqlda_var(d2, 6) = sqlvar{0, 15, 4, reinterpret_cast<char*>(&f), nullptr, nullptr, 0};
  *sqlda_var(d2, 7) = sqlvar{0, 19, 2, reinterpret_cast<char*>(&small), nullptr, nullptr, 0};
  *sqlda_var(d2, 8) = sqlvar{0, 501, 2, nullptr, nullptr, nullptr, 0};
  *sqlda_var(d2, 9) = sqlvar{0, 453, 0, chars, nullptr, nullptr, 0};

  QueryValues qv{};
  qv.iStructVersion = 3;
  qv.iQueryId = 11;
  qv.iRealQueryId = 12;
  qv.iCommand = 25;
  qv.lLong1 = 99;
  // The same two bits as in Lookups, here seen through the record's own line.
  qv.engine_notices = 0x5;
  qv.iReturnCode = -16;
  qv.iInteger1 = 1;
  char stmt[] = "select * from t";
  // The tab is enough to have the whole string reported as unprintable.
  char bad[] = "a\tb";
  char empty[] = "";
  qv.pcString1 = stmt;
  qv.pcString2 = bad;
  qv.pcString3 = empty;
  char block[] = "0123456789abcdefXYZ";
  qv.pvData1 = block;
  // Without the terminator, so the block ends in a short row of three bytes.
  qv.iData1Size = 19;
  qv.pvData2 = nullptr;
  // A size with no pointer behind it: null is reported, and the 8 is still printed on its own
  // line.
  qv.iData2Size = 8;
  // 0x1 and 0x8 together, which GOLDEN names in rising bit order.
  qv.byControlString1 = 0x9;
  qv.byControlSqlda = 0x1;
  qv.byControlSqlda2 = 0x10;
  qv.pstSqlda = d1;
  qv.pstSqlda2 = d2;
  qv.stApiCA.lServerId = 1;
  qv.stApiCA.lThreadId = 2;
  qv.stApiCA.receipt = 3;
  snprintf(qv.stApiCA.acHardError, 128, "remote says no");
  qv.stApiCA.sNumber = 4;
  qv.stApiCA.sMore = 5;
  qv.stApiCA.lCommandFunctionCode = 6;
  qv.stApiCA.lRowCount = 7;
  qv.stApiCA.lTransactionActive = 1;
  qv.stApiCA.sBulkFlag = 0;
  memset(qv.stApiCA.acFiller, 0x41, 32);
  // One call writes the record, both descriptor areas and the communication area, in that order;
  // only the SQL communication area needs a call of its own.
  DumpQueryValues(&qv, "CommsX");

  sqlca ca{};
  memcpy(ca.sqlcaid, "SQLCA   ", 8);
  ca.sqlcabc = 136;
  ca.sqlcode = -204;
  // Does not limit the text: GOLDEN shows all 70 characters of sqlerrmc, trailing blanks included.
  ca.sqlerrml = 3;
  memset(ca.sqlerrmc, ' ', 70);
  memcpy(ca.sqlerrmc, "T1", 2);
  // These texts fill their fields exactly and carry no NUL, so the dump has to go by field width.
  memcpy(ca.sqlerrp, "CORVANE ", 8);
  ca.sqlerrd[2] = 17;
  memcpy(ca.sqlwarn, "W          ", 11);
  memcpy(ca.sqlstate, "42704", 5);
  DumpSqlca(&ca, "CommsX");
  std::string got = joined();
  // The comparison covers the order of the lines, their spacing and their trailing blanks.
  EXPECT_EQ(got, GOLDEN);
}

TEST_F(Dump, PasswordsAreWithheld) {
  char password[128] = "Secret#1";
  // Index 8 keeps its NUL and letters fill the rest, so a dump that runs past the terminator
  // leaves a trace the test can find.
  for (int i = 9; i < 128; i++) password[i] = (char)('a' + i % 26);
  // The secret sits inside a statement here and in link, with the keywords in lower case in one
  // and upper case in the other.
  char statement[] = "create authorization bob password 'Secret#1'";
  char link[] = "CREATE CONNECTION c WITH AUTHORIZATION u / Secret#1";
  char user[] = "Secret#1";
  // Three commands that carry a password in their data blocks, and 25, a prepare, where it appears
  // only in the strings.
  for (int32_t cmd : {(int32_t)EngApiLoginCmd, (int32_t)EngApiGetrcptCmd, (int32_t)EngApiChgpassCmd, 25}) {
    // Without this, lines from the previous command could satisfy the checks that expect a text.
    Capture::lines.clear();
    QueryValues qv{};
    qv.iCommand = cmd;
    qv.pvData1 = password;
    qv.iData1Size = cmd == 25 ? 0 : 128;
    qv.pvData2 = password;
    qv.iData2Size = cmd == 25 ? 0 : 128;
    // For the password change, string 1 is the secret alone, with no keyword around it that could
    // give it away.
    qv.pcString1 = cmd == EngApiChgpassCmd ? user : statement;
    qv.pcString2 = link;
    DumpQueryValues(&qv, "CommsX");
    std::string text = joined();
    // Three searches for one leak: as text, as hex bytes in a buffer dump, and as the filler
    // behind the terminator, where "ijklm" starts at index 34.
    EXPECT_EQ(text.find("Secret"), std::string::npos) << cmd;
    EXPECT_EQ(text.find("53 65 63"), std::string::npos) << cmd;  // "Sec" as bytes
    EXPECT_EQ(text.find("ijklm"), std::string::npos) << cmd;
    if (cmd != 25) {
      EXPECT_NE(text.find("pstQV->pvData1 is withheld, 128 bytes"), std::string::npos) << cmd;
    }
    // For all four commands the only thing told about the connection statement is its length, 51
    // characters.
    EXPECT_NE(text.find("pstQV->pcString2          = withheld, length 51"), std::string::npos) << cmd;
  }
}

TEST_F(Dump, ClientDataIsNotTrusted) {
  // Length words above sqllen, null data and negative sizes: nothing beyond
  // the data is read (the sanitizers watch the exact-size buffers).
  std::vector<char> a(SQLDASIZE(5));
  sqlda* d = reinterpret_cast<sqlda*>(a.data());
  memcpy(d->sqldaid, "SQLDA   ", 8);
  // sqld stays 0, and the five entries are dumped all the same.
  d->sqln = 5;
  std::vector<char> var = {'\x10', '\x27', 0, 0, 'a', 'b'};  // claims 10000 bytes, holds 2
  // Claims 127 bytes where sqllen allows 2, so just 78 79 may appear in the dump.
  std::vector<char> graph = {'\x7f', 0, 0, 0, 'x', 'y'};
  // One byte where a small integer needs two; reading the value would run past the vector.
  std::vector<char> shortint = {1};
  *sqlda_var(d, 0) = sqlvar{0, 448, 2, var.data(), nullptr, nullptr, 0};
  *sqlda_var(d, 1) = sqlvar{0, 464, 2, graph.data(), nullptr, nullptr, 0};
  *sqlda_var(d, 2) = sqlvar{0, 496, 4, nullptr, nullptr, nullptr, 0};
  *sqlda_var(d, 3) = sqlvar{0, 480, 8, nullptr, nullptr, nullptr, 0};
  *sqlda_var(d, 4) = sqlvar{0, 500, 1, shortint.data(), nullptr, nullptr, 0};
  // No bounds are passed here, so the limits come from sqllen and from the null checks.
  DumpSqlda(d, "S");
  std::string text = joined();
  // The claimed 10000 is printed as it came, but the data stops at the two bytes sqllen allows.
  EXPECT_NE(text.find("varchar length = 10000\n/S/SQLDAX sqlvar[0]->sqldata = ab\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Length = 2 (x'2')\n/S/SQLDAX       78 79  "), std::string::npos) << text;
  EXPECT_NE(text.find("sqlvar[2]->sqldata = is null"), std::string::npos);
  EXPECT_NE(text.find("sqlvar[3]->sqldata = is null"), std::string::npos);
  EXPECT_NE(text.find("sqlvar[4]->sqldata = Length too small to be displayed."), std::string::npos);
  Capture::lines.clear();
  QueryValues qv{};
  // A negative size with a valid pointer is treated as empty; block 2 is the reverse, a size of
  // 100 with a null pointer.
  qv.iData1Size = -5;
  qv.pvData1 = var.data();
  qv.iData2Size = 100;
  DumpQueryValues(&qv, "S");
  text = joined();
  EXPECT_NE(text.find("pstQV->pvData1 zero length"), std::string::npos);
  EXPECT_NE(text.find("pstQV->pvData2 is null"), std::string::npos);
  EXPECT_NE(text.find("pstQV->pcString1          = is null"), std::string::npos);
}

// A request's areas after its handler ran: a describe leaves a marker in
// sqldata, a handler may point into its own memory. Only what lies wholly
// inside the request's bytes is read; everything else is named, never read.
TEST_F(Dump, OnlyTheRequestsOwnBytesAreFollowed) {
  // Plays the request: the descriptor area first, then 64 bytes for the values its entries point
  // to.
  alignas(8) std::vector<char> packet(SQLDASIZE(6) + 64);
  sqlda* d = reinterpret_cast<sqlda*>(packet.data());
  char* values = packet.data() + SQLDASIZE(6);
  memcpy(d->sqldaid, "SQLDA   ", 8);
  d->sqln = d->sqld = 6;
  const int16_t seven = 7;
  memcpy(values, &seven, 2);
  // Eight bytes into the values and so inside the request: this indicator may be read.
  int16_t* ownInd = reinterpret_cast<int16_t*>(values + 8);
  *ownInd = -1;
  const int32_t word = 40;  // claims more than the request holds after it
  // The last six bytes: a four-byte length that claims 40, with only two bytes behind it.
  memcpy(packet.data() + packet.size() - 6, &word, 4);
  // Lives on the stack, outside the request. It costs entry 2 only its indicator; the data of that
  // entry is inside and still shown.
  int16_t foreignInd = 0;
  // Points at no memory of the test, so a read through it would most likely crash.
  char* marker = reinterpret_cast<char*>(uintptr_t{0xFFFF});
  *sqlda_var(d, 0) = sqlvar{0, 496, 4, marker, nullptr, nullptr, 0};
  *sqlda_var(d, 1) = sqlvar{0, 500, 2, values, ownInd, nullptr, 0};
  *sqlda_var(d, 2) = sqlvar{0, 501, 2, values, &foreignInd, nullptr, 0};
  *sqlda_var(d, 3) = sqlvar{0, 448, 100, packet.data() + packet.size() - 6, nullptr, nullptr, 0};
  *sqlda_var(d, 4) = sqlvar{0, 452, 8, packet.data() + packet.size() - 4, nullptr, nullptr, 0};
  *sqlda_var(d, 5) = sqlvar{0, 484, xdeclen(9, 2), marker, nullptr, nullptr, 0};
  // Up to two spans can belong to a request; the second is empty here and is filled further down.
  const TraceDumpOwned owned{{{packet.data(), packet.size()}, {nullptr, 0}}};
  DumpSqlda(d, "S", &owned);
  const std::string text = joined();
  // Several texts span two lines, which ties an entry's data to its own indicator or length line.
  // Entry 3's length word lies inside and is printed, though the data it claims is refused. Entry
  // 4 starts inside but ends four bytes too far, and is refused whole.
  struct Case {
    const char* line;
  } cases[] = {
      {"sqlvar[0]->sqldata = not in the request\n"},
      {"sqlvar[1].sqlind  = -1\n/S/SQLDAX sqlvar[1]->sqldata = 7\n"},
      {"sqlvar[2].sqlind  = not in the request\n/S/SQLDAX sqlvar[2]->sqldata = 7\n"},
      {"varchar length = 40\n/S/SQLDAX sqlvar[3]->sqldata = not in the request\n"},
      {"pstSqlvar[4]->sqldata = not in the request\n"},
      {"sqlvar[5]->sqldata = not in the request\n"},
  };
  for (const Case& c : cases) EXPECT_NE(text.find(c.line), std::string::npos) << c.line << "\n" << text;

  // An area outside the request's bytes, or one whose variables run past
  // them, is not read at all; the second span counts as the request's too.
  Capture::lines.clear();
  // A separate allocation: one entry, and four bytes for its value.
  alignas(8) std::vector<char> outside(SQLDASIZE(1) + 4);
  sqlda* far = reinterpret_cast<sqlda*>(outside.data());
  memcpy(far->sqldaid, "SQLDA2  ", 8);
  far->sqln = 1;
  *sqlda_var(far, 0) = sqlvar{0, 496, 4, marker, nullptr, nullptr, 0};
  DumpSqlda(far, "S", &owned);
  // The header is still inside, but 200 entries would need 8016 bytes and the packet has 320, so
  // not even the header is printed.
  d->sqln = 200;
  DumpSqlda(d, "S", &owned);
  const TraceDumpOwned both{{{packet.data(), packet.size()}, {outside.data(), outside.size()}}};
  // Makes the area fit again for the record dump at the end.
  d->sqln = 2;
  const int32_t four = 4;
  memcpy(outside.data() + SQLDASIZE(1), &four, 4);
  // Replaces the marker with an address inside the second span, so the value 4 can be read once
  // that span is listed.
  sqlda_var(far, 0)->sqldata = outside.data() + SQLDASIZE(1);
  DumpSqlda(far, "S", &both);
  // Two refusals of one line each, then the full dump of the area that was refused first: only the
  // spans passed in and its data pointer differ.
  EXPECT_EQ(joined(),
            "/S/SQLDAX pstSqlda is not in the request\n/S/SQLDAX pstSqlda is not in the request\n"
            "/S/SQLDAX pstSqlda->sqldaid = SQLDA2  \n/S/SQLDAX pstSqlda->sqlabc  = 0\n"
            "/S/SQLDAX pstSqlda->sqln    = 1\n/S/SQLDAX pstSqlda->sqld    = 0\n"
            "/S/SQLDAX sqlvar[0].sqltype = 496, WDB_DB2_LARGEINTEGER\n/S/SQLDAX sqlvar[0].sqllen  = 4\n"
            "/S/SQLDAX sqlvar[0].sqlind  = 0\n/S/SQLDAX sqlvar[0]->sqldata = 4\n");

  // The request record hands its bounds to its areas.
  Capture::lines.clear();
  QueryValues qv{};
  qv.byControlSqlda = 0x10;
  qv.pstSqlda = d;
  DumpQueryValues(&qv, "S", &owned);
  // Entry 0 still holds the marker, so this line appears only if the record passes its bounds on
  // to the area.
  EXPECT_NE(joined().find("sqlvar[0]->sqldata = not in the request"), std::string::npos);
}

}  // namespace
