// The message container over packets built by the codec's builders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "skarvel/msgcodec.h"
#include "skarvel/msgcon.h"
#include "skarvel/skarvel.h"
#include "skarvel/strmsg.h"

namespace {

// A request built by the codec, taken by a fresh container.
MsgCon* withRequest(uint8_t* packet, int length, int session = 0) {
  MsgCon* c = MsgConNew(3, 0);
  // The packet is handed over: the tests do not free it themselves and leave that to
  // MsgConFreeThis. The container keeps this same buffer, which is why a test can still look at
  // the packet through its own pointer afterwards.
  MsgConSetClientMsg(c, packet, length, session);
  return c;
}

// Builds an ordinary statement request and then overwrites its command number, so one builder
// serves any command. With a null `sql` the packet is still built around "x", and the four
// presence bytes are zeroed afterwards; the text bytes remain but are no longer marked as there.
uint8_t* request(int command, const char* sql, int* length) {
  QueryValues prev{};
  uint8_t* p = MsgBuildExecCommand(length, sql ? sql : "x", &prev, 0, 3);
  MsgPatchCommand(p, command, 0);
  if (!sql) p[kMsgLayout3.presence] = p[kMsgLayout3.presence + 1] = p[kMsgLayout3.presence + 2] =
      p[kMsgLayout3.presence + 3] = 0;
  return p;
}

TEST(MsgCon, CommandsAsTheRouterTreatsThem) {
  struct Case {
    int command;
    const char* sql;
    int routerCommand;
    int kind;
    const char* shown;
  };
  // The API forms of commit, rollback and two-phase commit are turned into command 23 with a fixed
  // text that replaces the "x" they came with. For {8, "x"} the container shows Command 23 and
  // "Commit Work; -- ApiFnc", while the packet still says 8. Commands 59 and 30 keep their
  // numbers.
  const Case cases[] = {
      {8, "x", 23, SQL_API_COMMIT, "Commit Work; -- ApiFnc"},
      {2, "x", 23, SQL_API_ROLLBACK, "Rollback Work; -- ApiFnc"},
      {60, "x", 23, SQL_TWO_PHASE_1, "2 Phase Commit - Phase 1; -- ApiFnc"},
      {61, "x", 23, SQL_TWO_PHASE_2, "2 Phase Commit - Phase 2; -- ApiFnc"},
      {59, nullptr, 59, SQL_SELECT, "-- Catalog Query"},
      {23, "DELETE FROM t", 23, SQL_DELETE, "DELETE FROM t"},
      {30, "x", 30, SQL_NONE, nullptr},
  };
  for (const Case& c : cases) {
    int n = 0;
    uint8_t* p = request(c.command, c.sql, &n);
    MsgCon* m = withRequest(p, n);
    EXPECT_EQ(m->Command, c.routerCommand) << c.command;
    EXPECT_EQ(m->SqlType, c.kind) << c.command;
    if (c.shown) {
      EXPECT_STREQ(m->pSqlStr, c.shown);
    } else {
      EXPECT_EQ(m->pSqlStr, nullptr);
    }
    EXPECT_EQ(m->ClientMsgQv.iCommand, c.command);  // the packet keeps the client's number
    // One byte is enough for this check because the commands in the table are all below 256.
    EXPECT_EQ(p[16], c.command);
    MsgConFreeThis(m);
  }
}

// One container goes through the whole sequence, and later steps use what earlier ones left in it,
// so the order of the blocks matters.
TEST(MsgCon, RepliesDiagnosticsAndTheirLifeCycle) {
  int n = 0;
  MsgCon* m = withRequest(request(23, "SELECT 1", &n), n);
  // A stored diagnostics reply survives a clear; freeing the container frees it.
  std::string diag = std::string("\x01\x00", 2) + "42000" + std::string(1, '\0') + std::string(13, '\0') +
                     "no such table" + std::string(1, '\0') + std::string(4, '\0') + std::string(2, '\0');
  int dn = 0;
  // The length comes from the string object because the diagnostics hold zero bytes: 2 + 5 + 1 +
  // 13 + 13 + 1 + 4 + 2 = 41 bytes, where a C string length would stop at the second byte.
  uint8_t* diagReply = MsgBuildApi(&dn, diag.data(), static_cast<int>(diag.size()), 0, 0, nullptr, 0, nullptr, 0, 3);
  EXPECT_EQ(MsgConAddError(m, diagReply, dn), 1);
  // Freed before the text is read back, so the container has to hold its own copy of the
  // diagnostics.
  std::free(diagReply);
  MsgConClear(m);
  ASSERT_NE(m->ServerErrorMsg, nullptr);
  m->ServerReturnCode = -1;
  char* text = MsgConGetErrorString(m);
  ASSERT_NE(text, nullptr);
  // The trailing space is not part of the stored message; it is added when the error string is put
  // together.
  EXPECT_STREQ(text, "no such table ");
  std::free(text);

  MsgConSetClientMsg(m, request(23, "SELECT 1", &n), n, 0);
  EXPECT_EQ(MsgCreateServerError(m, 15), m->ServerMsgSize);
  // Router error i is reported as -12000 - i, so entry 15 becomes -12015.
  EXPECT_EQ(m->ServerReturnCode, -12015);
  QueryValues qv;
  MsgHdr hdr;
  // The fifth argument is 1 where this test unpacks a reply and 0 where it unpacks a request.
  ASSERT_EQ(MsgUnpackQv(m->ServerMsg, static_cast<size_t>(m->ServerMsgSize), &qv, &hdr, 1, nullptr, 0, 3), 0);
  EXPECT_EQ(qv.iReturnCode, -12015);
  EXPECT_STREQ(qv.stApiCA.acHardError, kRouterErrors[15].text);

  EXPECT_GT(MsgCreateServerRetOkEx(m, "hard", "Snapshot: 12", 0), 0);
  // 786432 is 12 << 16: the 12 is read from the "Snapshot: 12" text of the reply. No control table
  // is allocated at this point, so the number cannot come from there.
  EXPECT_EQ(MsgGetNewVersion(m), 786432);
  EXPECT_EQ(MsgConGetSoftErrorCount(m), 0);  // sNumber 0 with a hard-error text
  EXPECT_EQ(MsgSetServerReturnCode(m, 7), 7);
  // `qv` is a snapshot of the earlier reply, so the packet is unpacked again to show that the new
  // code was written into its bytes, in both fields.
  ASSERT_EQ(MsgUnpackQv(m->ServerMsg, static_cast<size_t>(m->ServerMsgSize), &qv, &hdr, 1, nullptr, 0, 3), 0);
  EXPECT_EQ(qv.iReturnCode, 7);
  EXPECT_EQ(qv.iRealQueryId, 7);
  MsgCreateServerRetOk(m, nullptr, "no version");
  ASSERT_EQ(CvtAlloc(), 0);
  cvt->Version = (5 << 16) | 3;
  // This reply names no snapshot, so the version falls back to the control table with its low 16
  // bits dropped: (5 << 16) | 3 gives 5 << 16.
  EXPECT_EQ(MsgGetNewVersion(m), 5 << 16);
  CvtFree();
  // Rewriters change the packet in place.
  MsgConReplaceRcp(m, 4242, 0);
  MsgConReplaceCommand(m, 24);
  MsgConSetLong1(m, -9, 0);
  ASSERT_EQ(MsgUnpackQv(m->ClientMsg, static_cast<size_t>(m->ClientMsgSize), &qv, &hdr, 0, nullptr, 0, 3), 0);
  EXPECT_EQ(qv.stApiCA.receipt, 4242);
  EXPECT_EQ(qv.iCommand, 24);
  EXPECT_EQ(qv.lLong1, -9);
  // The copy takes the request, including the receipt rewritten above, but not the reply, although
  // `m` holds one. Both containers are then freed separately, so they must not share a packet.
  MsgCon* copy = MsgConCopyMsgCon(m, 1);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->ClientMsgQv.stApiCA.receipt, 4242);
  EXPECT_EQ(copy->ServerMsg, nullptr);
  EXPECT_EQ(MsgConFreeThis(copy), nullptr);
  EXPECT_EQ(MsgConFreeThis(m), nullptr);  // the sanitizer sees anything left

  struct Code {
    int rc;
    const char* text;
  };
  // The codes on either side of the range map to nothing: -11999 lies before entry 0 and -12037
  // after entry 36. Inside it, -12007 gives entry 7. A text that is returned belongs to the
  // caller.
  for (const Code& c : {Code{-11999, nullptr}, Code{-12037, nullptr}, Code{-12007, kRouterErrors[7].text}}) {
    char* t = MsgGetErrorText(c.rc);
    if (c.text) {
      ASSERT_NE(t, nullptr);
      EXPECT_STREQ(t, c.text);
    } else {
      EXPECT_EQ(t, nullptr);
    }
    std::free(t);
  }
  EXPECT_STREQ(kRouterErrors[0].text, "Error state Q0100:  Skarvel Error: Skarvel is running in Read Only mode");
  EXPECT_STREQ(kRouterErrors[36].text,
               "Error state Q0100:  Skarvel Error: SubClasses currently active cannot start the requested database "
               "due to Cache size.(ODDB)");
}

TEST(MsgCon, ShownTextsHideLiteralsAndPasswords) {
  struct Case {
    const char* sql;
    int pci;
    const char* shown;
  };
  // Literals are masked only with `pci` set, and the doubled quote in 'O''Brien' does not end the
  // literal, so the whole of it becomes one mask. Passwords are masked with `pci` at 0 too. The
  // short authorization forms are replaced by a fixed text that hides the user as well; the last
  // three keep the statement and its comments and lose just the password.
  const Case cases[] = {
      {"SELECT * FROM t WHERE n = 'O''Brien'", 1, "SELECT * FROM t WHERE n = '******'"},
      {"SELECT * FROM t WHERE n = 'O''Brien'", 0, "SELECT * FROM t WHERE n = 'O''Brien'"},
      {"alter authorization u1 set password secret", 0, "Alter Authorization ****** Set Passwd ******"},
      {"CREATE AUTHORIZATION u1 PASSWORD 'p'", 0, "Create Authorization ******/******"},
      // The three forms the six-token rule does not catch.
      {"ALTER AUTHORIZATION u SET PASSWORD 'a b'", 0, "ALTER AUTHORIZATION u SET PASSWORD ******"},
      {"ALTER AUTHORIZATION u SET PASSWORD pw -- note", 0, "ALTER AUTHORIZATION u SET PASSWORD ****** -- note"},
      {"-- why\nALTER AUTHORIZATION u SET PASSWORD pw", 0, "-- why\nALTER AUTHORIZATION u SET PASSWORD ******"},
      {"SELECT 1", 0, "SELECT 1"},
  };
  ASSERT_EQ(CvtAlloc(), 0);
  for (const Case& c : cases) {
    // The setting is read from the shared control table, so it has to be in place before the text
    // is asked for.
    cvt->PCIFeature = c.pci;
    int n = 0;
    MsgCon* m = withRequest(request(23, c.sql, &n), n);
    char* shown = MsgConGetSqlString(m, nullptr);
    ASSERT_NE(shown, nullptr);
    EXPECT_STREQ(shown, c.shown) << c.sql;
    std::free(shown);
    MsgConFreeThis(m);
  }
  CvtFree();
}

TEST(MsgCon, APreparedInsertShowsItsValues) {
  int n = 0;
  MsgCon* prepare = withRequest(request(25, "INSERT INTO t VALUES (?, '?', ?)", &n), n);
  // This container has no request of its own, only values; the statement text comes from
  // `prepare`.
  MsgCon* execute = MsgConNew(3, 0);
  // Values fill the markers in the order they are added. The first ? becomes 5 without quotes, the
  // quoted '?' is a literal and is left alone, and the last ? takes the second value, which is
  // shown between quotes.
  llAddValueLink(&execute->ParamList, 3, "5", 1, 1);
  llAddValueLink(&execute->ParamList, 2, "it's", 4, 1);
  char* shown = MsgConGetSqlString(execute, prepare);
  ASSERT_NE(shown, nullptr);
  EXPECT_STREQ(shown, "INSERT INTO t VALUES (5, '?', 'it's'); -- Prepare/ExecVar");
  std::free(shown);
  MsgConFreeThis(execute);
  MsgConFreeThis(prepare);
}

TEST(MsgCon, TheAdministrationRequestOfAStrMsg) {
  MsgCon* m = MsgConNew(3, 0);
  StrMsg s;
  StrMsgInit(&s);
  // The buffer is set before its address and length are taken for the request below.
  StrMsgSetBuffer(&s, 0, nullptr);
  EXPECT_GT(MsgCreateClientApi(m, 12, StrMsgGetBuffer(&s), StrMsgGetLength(&s), nullptr, 0, nullptr), 0);
  EXPECT_EQ(m->Command, 101);
  std::string bytes(reinterpret_cast<char*>(m->ClientMsg), static_cast<size_t>(m->ClientMsgSize));
  std::string path = std::string(SKARVEL_FIXTURES) + "/client_api_12.hex";
  std::ostringstream hex;
  for (size_t i = 0; i < bytes.size(); ++i) {
    char t[3];
    // The cast keeps a byte above 0x7f from being sign-extended where char is signed: 0x80 would
    // print as ffffff80 and be cut to "ff" by the three-byte buffer.
    std::snprintf(t, sizeof t, "%02x", static_cast<uint8_t>(bytes[i]));
    hex << t << ((i + 1) % 32 == 0 ? "\n" : "");
  }
  // Closes a partial last line only. 40 bytes give lines of 32 and 8; 64 bytes already end in a
  // newline and get no blank line.
  if (bytes.size() % 32) hex << "\n";
  // With the variable set, the fixture is rewritten first and the comparison below then reads back
  // what was just written. The temporary stream closes at the end of this statement, so the file
  // is complete before it is opened for reading.
  if (std::getenv("SKARVEL_WRITE_FIXTURES")) std::ofstream(path) << hex.str();
  std::ifstream in(path);
  std::stringstream want;
  want << in.rdbuf();
  // A fixture that cannot be opened leaves `want` empty, so it shows up here as a mismatch.
  EXPECT_EQ(hex.str(), want.str());
  StrMsgFree(&s);
  MsgConFreeThis(m);
}

}  // namespace
