// Requests of a connection: packets from the client library's packer into a
// slot's receive buffer, CMEngineEntry over the real engine thread pool and
// the scripted dispatch, replies read by the client library's unpacker.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/comm/cm/cm.h"
#include "server/comm/cm/testing/pooltesting.h"
#include "server/comm/cm/testing/client_peer.h"
#include "server/jastrel/session/security/intrcpt.h"

namespace xsrvproc_test {
namespace {

using cmtest::PoolTest;
using cmtest::ScriptedDispatch;

// Sixteen characters. Connect copies exactly these into the slot's acSecurityToken, without a
// terminator, and the password blocks are built from the same token. If the two differed, the
// server could not read the passwords.
constexpr const char* kToken = "QWERTYUIOPASDFGH";

// Offsets of the fixed part (protocol version 3).
int32_t fieldAt(const char* name) {
  // Looks the field up by its name in the shared wire table, so the tests follow the layout
  // instead of carrying their own offsets. An unknown name fails the test but does not stop it:
  // offset 0 comes back, and a put with it would overwrite the start of the packet.
  for (const CmWireField& f : kCmFixedFields)
    if (std::strcmp(f.name, name) == 0) return CmFieldOffset(f, 3);
  ADD_FAILURE() << name;
  return 0;
}
void put(std::vector<uint8_t>& p, int32_t at, uint64_t v, int width) {
  // Writes the low byte first. Command 57 with width 2 becomes the bytes 39 00 in hex. Signed
  // values are cast by the callers, which keeps their two's complement bits. The range from at to
  // at + width must lie inside the packet, as the index is not checked.
  for (int i = 0; i < width; ++i) p[static_cast<size_t>(at + i)] = static_cast<uint8_t>(v >> (8 * i));
}

// What the scripted login saw of its record.
struct SeenLogin {
  // The login handler fills the record on an engine thread while the tests read it from their own.
  // A test must not hold this lock across a login, because the handler would wait for it and the
  // request would not end.
  std::mutex mu;
  int calls = 0;
  // Kept beside the texts because text() turns a null pointer into an empty string. These flags
  // tell a block that was not sent from one that held an empty password.
  bool hasPassword = false, hasPassword2 = false, hasKeycode = false;
  std::string user, password, password2, keycode, user2, domain, node;
  // Starts at -1 so that an expected 0 proves the handler ran and was handed a zero receipt.
  int64_t receipt = -1;
  int16_t bulk = 0;
};

// Building a std::string from a null pointer is undefined, and the login record leaves absent
// parts null.
std::string text(const char* s) { return s ? s : ""; }

// Plays both ends of a connection in one process. Connect yields a slot, Login, OldLogin or
// Command prepares a request, and Run passes it through the entry function on the calling thread
// while the scripted handlers stand in for the engine. Results are checked in the unpacked reply,
// in the slot, in the recorded login and in the list of dispatched commands.
class EntryTest : public PoolTest {
 protected:
  void SetUp() override {
    PoolTest::SetUp();
    // The server reads its settings file: an empty one.
    ASSERT_NE(mkdtemp(dir), nullptr);
    // Has to follow mkdtemp, which replaces the X characters in dir; the path of the settings file
    // is built from the result.
    Settings("");
    StartPool(4);
    // This name is the password key when a login does not carry the fixed-key notice, so OldLogin
    // packs its block with the same "MAIN". It also selects the [Connection MAIN] section of the
    // settings and appears in the -162 text.
    std::snprintf(x_szConnectionName, sizeof x_szConnectionName, "MAIN");
    x_lLogoutRoundMs = 10;
    x_lLoginFailDelayMs = 0;  // the delay has its own test
    Handlers();
  }
  // The login: receipts drawn as the default does; "bad" is a wrong password.
  int64_t ScriptedLogin(ThreadInfo* t) {
      QueryValues* q = t->pstQueryValues;
      // Command 6 receives the login as an mpasswd record in data block 1, whichever of the two
      // login commands the client sent: 55 also ends up here.
      auto* pw = static_cast<mpasswd*>(q->pvData1);
      {
        std::lock_guard<std::mutex> g(seen.mu);
        ++seen.calls;
        seen.user = text(pw->username);
        seen.hasPassword = pw->password != nullptr;
        seen.hasPassword2 = pw->password2 != nullptr;
        seen.hasKeycode = pw->keycode != nullptr;
        seen.password = text(pw->password);
        seen.password2 = text(pw->password2);
        seen.keycode = text(pw->keycode);
        seen.user2 = text(pw->username2);
        seen.domain = text(pw->domain);
        seen.node = pw->nodename;
        seen.receipt = pw->receipt;
        seen.bulk = q->stApiCA.sBulkFlag;
      }
      // Refused after recording, so a test can still look at what a failed login carried. The code
      // and the text both travel to the client as they are.
      if (seen.password == "bad") {
        CmSetHardError(q, "Invalid user name or password.");
        return -93;
      }
      // The scripted login draws a receipt for the session. Later requests are built with the
      // receipt that LoggedIn reads from the slot.
      return ScriptedDispatch::login(t);
    }
  // The base class is torn down while the client ends are still open. Afterwards the variable is
  // removed before the client settings are read again, so they no longer point at the directory,
  // and the file goes before rmdir, which needs an empty directory.
  void TearDown() override {
    PoolTest::TearDown();
    for (int fd : fds)
      if (fd >= 0) close(fd);
    unsetenv("CORVANE");
    peer::ReloadClientSettings();
    std::remove((std::string(dir) + "/corvane.ini").c_str());
    rmdir(dir);
  }
  // Can be called repeatedly within a test, as each call replaces the file and the variable.
  // Server and client library share this one file, so a section for either end goes into the same
  // text.
  void Settings(const std::string& ini) {
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before anything reads it.
    std::ofstream(std::string(dir) + "/corvane.ini") << ini;
    setenv("CORVANE", (std::string("SUPPORT:") + dir).c_str(), 1);
    peer::ReloadClientSettings();
  }

  // A slot a client is connected to: a socket pair, the hello done.
  CmUser* Connect(bool betterNotices = true) {
    // Does by hand what accepting a connection and the hello would leave in the slot. The slot
    // keeps sv[0] as its socket; the test keeps sv[1], the client's end.
    CmUser* u = nullptr;
    EXPECT_GE(AssignFreeCmListEntry(&u), 0);
    int sv[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    fds.push_back(sv[1]);
    CmRegisterSession(u, sv[0], CM_PROTOCOL_TCP);
    CmSet(u->bInUse, 1);
    // Has to agree with the version 3 used by fieldAt and Notices, because the offsets in the
    // packet depend on it.
    u->cClientVersion = 3;
    u->sClientV1 = 8;
    // Decides whether notice words reach the client unchanged or translated for an older client;
    // NoticesOfOlderClients covers both.
    u->bBetterNotices = betterNotices;
    std::memcpy(u->acSecurityToken, kToken, 16);
    peerOf[u] = sv[1];
    return u;
  }

  // The client's packet of the request, changed by `patch`, run on the slot.
  peer::Reply Run(CmUser* u, const peer::Request& r, const std::function<void(std::vector<uint8_t>&)>& patch = {}) {
    // The call is synchronous: when CMEngineEntry returns, the handler has finished and the reply
    // lies in the slot's send buffer. Handlers may therefore capture a test's locals by reference.
    // A request that blocks in its handler has to be run from a thread of its own.
    std::string error;
    std::vector<uint8_t> packet = peer::PackWithClient(r, &error);
    EXPECT_FALSE(packet.empty()) << error;
    if (packet.empty()) return {};
    // Applied to the finished bytes, so a test can send values and command numbers that the
    // client's packer would not produce.
    if (patch) patch(packet);
    // Takes the place of the network read. The packet must fit the slot's receive buffer as it
    // stands; growing it is part of the decoding that comes later.
    std::memcpy(u->packetRecv.pbyAddr, packet.data(), packet.size());
    u->ulRecvPacketLen = static_cast<int64_t>(packet.size());
    CMEngineEntry(u);
    std::vector<uint8_t> reply(u->packetSend.pbyAddr, u->packetSend.pbyAddr + u->packetSend.ulLen);
    // The raw bytes stay available for checks on fields that the unpacked reply does not show,
    // such as the notice word.
    lastReply = reply;
    // The unpacker is given the request as it was packed, without the patch. A reply to a patched
    // command number is thus read in the form of the original command.
    return peer::UnpackWithClient(r, reply);
  }

  static peer::Request Command(int32_t command, int64_t receipt) {
    peer::Request r;
    r.command = command;
    // The low 32 bits of the receipt are what the packet carries; the slot keeps it in 64 bits.
    r.receipt = static_cast<uint32_t>(receipt);
    return r;
  }

  // A login (command 55) of user with the password blocks, the notices and
  // the long argument given.
  peer::Reply Login(CmUser* u, const std::string& user, const std::string& blocks, uint32_t notices = 0,
                    const std::string& node = "NODE1", int64_t lLong1 = 0) {
    // Receipt 0, as no session exists yet. The three strings are the database, the user and the
    // node, in that order.
    peer::Request r = Command(55, 0);
    r.hasString[0] = r.hasString[1] = r.hasString[2] = true;
    r.strings[0] = "DB1";
    r.strings[1] = user;
    r.strings[2] = node;
    r.data2 = blocks;
    return Run(u, r, [&](std::vector<uint8_t>& p) {
      // The notices tell the server how to read the password blocks and the quoted parts of the
      // names, so they have to match what the caller put into blocks, user and node.
      put(p, fieldAt("engine_notices"), notices, 4);
      put(p, fieldAt("lLong1"), static_cast<uint64_t>(lLong1), 8);
    });
  }
  // The older login (command 6): user, node in data block 1, one block.
  peer::Reply OldLogin(CmUser* u, const std::string& user, const std::string& password, int64_t lLong1,
                       const std::string& node = "NODE1") {
    peer::Request r = Command(6, 0);
    r.hasString[0] = r.hasString[1] = true;
    r.strings[0] = "DB1";
    r.strings[1] = user;
    // This command has no third string, so the node travels in data block 1 with its terminating
    // zero byte.
    r.data1 = node + std::string(1, '\0');
    // Packed under the connection name instead of the fixed key, because no fixed-key notice goes
    // with this login.
    r.data2 = peer::PasswordBlock(kToken, password, "MAIN", false);
    return Run(u, r, [&](std::vector<uint8_t>& p) { put(p, fieldAt("lLong1"), static_cast<uint64_t>(lLong1), 8); });
  }
  // With the default fixed key the login has to carry CM_NOTICE_FIXED_KEY, otherwise the server
  // tries its connection name and gets a wrong text. conn selects the client's section of the
  // settings file, here [CONNECTION CLI].
  static std::string Block(const std::string& password, bool fixedKey = true, const std::string& conn = "CLI") {
    return peer::PasswordBlock(kToken, password, conn, fixedKey);
  }
  int64_t LoggedIn(CmUser* u, const std::string& user = "BOB", const std::string& node = "NODE1") {
    // A failed login is recorded as a test failure but does not end the test; the receipt returned
    // is then whatever the slot holds.
    peer::Reply r = Login(u, user, Block("pw"), CM_NOTICE_FIXED_KEY, node);
    EXPECT_EQ(r.retcode, 0) << r.error;
    // The receipt is read under the list lock that the tests take for this field. The value is
    // copied before the guard is released on return.
    CmListGuard g;
    return u->lReceipt;
  }
  size_t CallsOf(int32_t command) {
    size_t n = 0;
    // The comparison adds 1 or 0. Counting starts at the last ScriptedDispatch::reset, or at the
    // start of the test if there was none.
    for (const cmtest::DispatchCall& c : ScriptedDispatch::calls()) n += c.iCommand == command;
    return n;
  }

  // The notice word of the last reply (its communication area, version 3):
  // after the hard error, two counts, the command function, its code and the
  // row count.
  uint32_t Notices() const {
    // Needs a preceding Run. The two texts have variable length, so the position is walked: with
    // both empty, 1 + 4 bytes and then 1 + 4 + 8 bytes are skipped, and the word lies 18 bytes
    // after the fixed part.
    size_t at = static_cast<size_t>(CmFixedSize(3));
    at += std::strlen(reinterpret_cast<const char*>(&lastReply[at])) + 1 + 4;
    at += std::strlen(reinterpret_cast<const char*>(&lastReply[at])) + 1 + 4 + 8;
    uint32_t w;
    // Copied bytewise because the texts before it leave the word at an arbitrary alignment.
    std::memcpy(&w, &lastReply[at], 4);
    return w;
  }
  // The handlers every test starts with.
  void Handlers() {
    auto ok = [](ThreadInfo*) -> int64_t { return 0; };
    // A command without a handler gets the scripted default, an error of -101.
    // ScriptedDispatch::reset drops these too, so a test that resets must set again whatever its
    // next login or logout runs.
    for (int c : {3, 9, 10, 14, 20}) ScriptedDispatch::set(c, ok);
    ScriptedDispatch::set(6, [this](ThreadInfo* t) { return ScriptedLogin(t); });
  }

  std::vector<uint8_t> lastReply;
  // A writable array, as mkdtemp puts the real directory name in place of the six X characters.
  char dir[32] = "/tmp/cmentryXXXXXX";
  SeenLogin seen;
  // Client ends of the socket pairs, closed in TearDown. The server ends are not listed because
  // the slots hold them.
  std::vector<int> fds;
  // Lets a test read what the server wrote directly to a slot's socket, or see that connection
  // end.
  std::map<CmUser*, int> peerOf;
};

TEST_F(EntryTest, PasswordBlocksByTheirBytesAndNotices) {
  // The first block is the password. The key-code notice makes the last block the key code;
  // without the notice a second block is the new password and a third is ignored. So two blocks
  // mean password and key code in the first case but password and new password in the second.
  // Bytes that do not form a block leave all three pointers null.
  struct {
    std::string blocks;
    uint32_t notices;
    bool password, password2, keycode;
  } cases[] = {
      {Block("pw1") + Block("key"), CM_NOTICE_FIXED_KEY | CM_NOTICE_KEY_CODE, true, false, true},
      {Block("pw1") + Block("new"), CM_NOTICE_FIXED_KEY, true, true, false},
      {Block("pw1") + Block("new") + Block("key"), CM_NOTICE_FIXED_KEY | CM_NOTICE_KEY_CODE, true, true, true},
      {Block("pw1") + Block("new") + Block("key"), CM_NOTICE_FIXED_KEY, true, true, false},
      {std::string(200, 'x'), CM_NOTICE_FIXED_KEY, false, false, false},
  };
  for (const auto& c : cases) {
    CmUser* u = Connect();
    peer::Reply r = Login(u, "BOB", c.blocks, c.notices);
    SCOPED_TRACE(c.blocks.size());
    EXPECT_EQ(r.retcode, 0) << r.error;
    // Released at the end of each round, before the next login needs the lock in its handler.
    std::lock_guard<std::mutex> g(seen.mu);
    EXPECT_EQ(seen.hasPassword, c.password);
    EXPECT_EQ(seen.hasPassword2, c.password2);
    EXPECT_EQ(seen.hasKeycode, c.keycode);
    if (c.password) {EXPECT_EQ(seen.password, "pw1");}
    if (c.password2) {EXPECT_EQ(seen.password2, "new");}
    if (c.keycode) {EXPECT_EQ(seen.keycode, "key");}
    EXPECT_EQ(seen.receipt, 0);
  }
  // The blocks do not stay in the receive buffer.
  CmUser* u = Connect();
  Login(u, "BOB", Block("secret-pw"), CM_NOTICE_FIXED_KEY);
  // Looks at the packet's bytes after the request has ended. A password decoded in place and left
  // there would show up as clear text.
  std::string buffer(reinterpret_cast<char*>(u->packetRecv.pbyAddr), static_cast<size_t>(u->ulRecvPacketLen));
  EXPECT_EQ(buffer.find("secret-pw"), std::string::npos);
}

TEST_F(EntryTest, LoginKeysOfBothEnds) {
  struct {
    // The password is readable when both ends arrive at the same key. Equal LOGINKEY values work;
    // different ones, or a key set at the client alone, do not. Without the fixed-key notice the
    // connection name is the key, so a client that used "OTHER" against "MAIN" fails.
    const char* ini;
    bool fixedKey;
    std::string conn;
    bool clear;
  } cases[] = {
      {"", true, "CLI", true},                                                          // the shared key
      {"[CONNECTION CLI]\nLOGINKEY=an0ther-key\n[Connection MAIN]\nLOGINKEY=an0ther-key\n", true, "CLI", true},
      {"[CONNECTION CLI]\nLOGINKEY=an0ther-key\n[Connection MAIN]\nLOGINKEY=third-key\n", true, "CLI", false},
      {"[CONNECTION CLI]\nLOGINKEY=an0ther-key\n", true, "CLI", false},                // client only
      {"", false, "MAIN", true},                                                        // the connection name
      {"", false, "OTHER", false},
  };
  for (const auto& c : cases) {
    // Rewritten for each case before connecting, so both ends take their keys from this case's
    // text.
    Settings(c.ini);
    CmUser* u = Connect();
    Login(u, "BOB", Block("clear-text", c.fixedKey, c.conn), c.fixedKey ? CM_NOTICE_FIXED_KEY : 0);
    std::lock_guard<std::mutex> g(seen.mu);
    // The decoded text is compared, not the return code: the scripted login accepts any password
    // but "bad", so a garbled one still logs in.
    EXPECT_EQ(seen.password == "clear-text", c.clear) << c.ini << " " << c.conn;
  }
}

TEST_F(EntryTest, LoginRecordFromTheTexts) {
  // Quotation marks split the names only when a notice says so; otherwise they stay part of the
  // user. With both notices but a single extra part, that part is the domain: BOB"CORP gives no
  // second user. For an operating-system user the domain comes from the node text instead. A node
  // of 40 characters is cut to 31.
  struct {
    std::string user;
    uint32_t notices;
    std::string node, wantUser, wantUser2, wantDomain, wantNode;
  } cases[] = {
      {"BOB\"ROLE", CM_NOTICE_SECOND_USER, "N1", "BOB", "ROLE", "", "N1"},
      {"BOB\"ROLE\"CORP", CM_NOTICE_SECOND_USER | CM_NOTICE_DOMAIN, "N1", "BOB", "ROLE", "CORP", "N1"},
      {"BOB\"CORP", CM_NOTICE_SECOND_USER | CM_NOTICE_DOMAIN, "N1", "BOB", "", "CORP", "N1"},
      {"BOB\"ROLE", 0, "N1", "BOB\"ROLE", "", "", "N1"},
      {"BOB", CM_NOTICE_OS_USER, "HOST\"CORP", "BOB", "", "CORP", "HOST"},
      {"BOB", 0, std::string(40, 'n'), "BOB", "", "", std::string(31, 'n')},
  };
  for (const auto& c : cases) {
    CmUser* u = Connect();
    Login(u, c.user, Block("pw"), c.notices | CM_NOTICE_FIXED_KEY, c.node);
    std::lock_guard<std::mutex> g(seen.mu);
    EXPECT_EQ(seen.user, c.wantUser) << c.user;
    EXPECT_EQ(seen.user2, c.wantUser2) << c.user;
    EXPECT_EQ(seen.domain, c.wantDomain) << c.user;
    EXPECT_EQ(seen.node, c.wantNode) << c.user;
  }
  // The marker asks for a bulk-load session; any other long argument is not passed.
  CmUser* u = Connect();
  // The marker travels in lLong1 and shows up twice in the engine's request: as the receipt of the
  // login record and as the bulk flag.
  Login(u, "BOB", Block("pw"), CM_NOTICE_FIXED_KEY, "N1", SEC_INTERNAL_LOGIN_MARKER);
  {
    std::lock_guard<std::mutex> g(seen.mu);
    EXPECT_EQ(seen.receipt, SEC_INTERNAL_LOGIN_MARKER);
    EXPECT_EQ(seen.bulk, CM_BULK_LOAD_FLAG);
  }
  u = Connect();
  // A value that is neither zero nor the marker reaches the engine as receipt 0. The older login
  // refuses the same value with -95.
  Login(u, "BOB", Block("pw"), CM_NOTICE_FIXED_KEY, "N1", 0x43565243);
  std::lock_guard<std::mutex> g(seen.mu);
  EXPECT_EQ(seen.receipt, 0);
}

TEST_F(EntryTest, LoginRunsStatusAndOpenAndUndoesAFailedOpen) {
  CmUser* u = Connect();
  int64_t receipt = LoggedIn(u);
  EXPECT_NE(receipt, 0);
  std::vector<int32_t> order;
  for (const auto& c : ScriptedDispatch::calls()) order.push_back(c.iCommand);
  EXPECT_EQ(order, (std::vector<int32_t>{6, 3}));  // no time zone, no pictures: no status step

  // An open that fails with a condition and no hard error.
  ScriptedDispatch::reset();
  ScriptedDispatch::set(6, ScriptedDispatch::login);
  ScriptedDispatch::set(9, [](ThreadInfo*) -> int64_t { return 0; });
  ScriptedDispatch::set(20, [](ThreadInfo*) -> int64_t { return 0; });
  // Reports one condition but sets no text, so the server has to ask for the diagnostics with
  // command 18 before it can answer the client.
  ScriptedDispatch::set(3, [](ThreadInfo* t) -> int64_t {
    t->pstQueryValues->stApiCA.sNumber = 1;
    return -1;
  });
  // The SQL layer answers with its diagnostics header in data block 1.
  static diagCond cond{};
  static diagHeader header{};
  static char message[] = "Database DB1 not found.";
  std::snprintf(cond.acReturnedSqlstate, sizeof cond.acReturnedSqlstate, "42000");
  cond.pszMessageText = message;
  header.sNumber = 1;
  header.pstFirstCond = &cond;
  ScriptedDispatch::set(18, [](ThreadInfo* t) -> int64_t {
    QueryValues* q = t->pstQueryValues;
    EXPECT_GE(q->stApiCA.sNumber, 1);
    // The request for diagnostics must start with data block 1 empty; the handler answers by
    // placing its own pointer there and the count in iInteger1.
    EXPECT_EQ(q->pvData1, nullptr);
    q->pvData1 = &header;
    q->iInteger1 = 1;
    return 1;
  });
  CmUser* v = Connect();
  // Assembled by hand because Login offers no pictures and no time zone, and these are what makes
  // the status step run.
  peer::Request r = Command(55, 0);
  r.hasString[0] = r.hasString[1] = r.hasString[2] = true;
  r.strings[0] = "DB1";
  r.strings[1] = "CAROL";
  r.strings[2] = "N2";
  r.data1 = "dd.mm.yyyy\nhh:mi";
  r.integer2 = 60;  // time zone
  r.data2 = Block("pw");
  peer::Reply reply = Run(v, r, [](std::vector<uint8_t>& p) { put(p, fieldAt("engine_notices"), 1, 4); });
  // The open handler returned -1, but the client gets -292 with a text made from the condition's
  // state and message.
  EXPECT_EQ(reply.retcode, -292);
  EXPECT_EQ(reply.error, "Error state 42000.  Database DB1 not found.");
  order.clear();
  for (const auto& c : ScriptedDispatch::calls()) order.push_back(c.iCommand);
  // Login, status, the failing open, then the query for its conditions, and last the quit that
  // undoes the login. The quit has to come after 18, since the text for the reply is still to be
  // fetched.
  EXPECT_EQ(order, (std::vector<int32_t>{6, 20, 3, 18, 9}));
  CmListGuard g;
  EXPECT_EQ(v->lReceipt, 0);
  EXPECT_EQ(v->acUserName[0], 0);
  // The slot is marked as logged off as well as cleared, so the login that was undone counts as
  // already ended.
  EXPECT_EQ(CmGet(v->bIssuedLogoff), 1);
}

// Command 18 over the network: the SQL layer hands back its diagnostics
// header; the reply lists its conditions, as many as the count it answered
// and the chain holds, every name in its place.
TEST_F(EntryTest, ConditionsComeFromTheDiagnosticsHeader) {
  static char schema[] = "S", table[] = "T", domain[] = "DN", domainSchema[] = "DS", text1[] = "Table T not found.",
              text2[] = "Warning", param[] = "P", db[] = "DB";
  static diagCond second{}, first{};
  static diagHeader header{};
  // The records are static and would keep their values if the test ran again in the same process,
  // so both start from zero.
  first = diagCond{};
  second = diagCond{};
  first.sConditionNumber = 1;
  std::snprintf(first.acReturnedSqlstate, sizeof first.acReturnedSqlstate, "42S02");
  first.pszSchemaName = schema;
  first.pszTableName = table;
  first.pszDomainName = domain;
  first.pszDomainSchema = domainSchema;
  first.pszMessageText = text1;
  // The length of text1 without its terminator: "Table T not found." has 18 characters.
  first.lMessageLength = 18;
  first.pstNext = &second;
  second.sConditionNumber = 2;
  std::snprintf(second.acReturnedSqlstate, sizeof second.acReturnedSqlstate, "01000");
  second.pszMessageText = text2;
  second.pszParameterName = param;
  second.pszDatabaseName = db;
  header.sNumber = 2;
  header.pstFirstCond = &first;
  struct Case {
    // The shorter of the count and the chain wins. An answer of 1 hides the second condition, an
    // answer of 5 still lists the two that exist, and a negative answer lists none.
    int64_t answered;  // the handler's count
    size_t listed;
  } cases[] = {{2, 2}, {1, 1}, {5, 2}, {-16, 0}};
  CmUser* u = Connect();
  int64_t receipt = LoggedIn(u);
  for (const Case& c : cases) {
    // Static so that the handler, which captures nothing, can read the count of the current case.
    static int64_t answered;
    answered = c.answered;
    ScriptedDispatch::set(18, [](ThreadInfo* t) -> int64_t {
      QueryValues* q = t->pstQueryValues;
      EXPECT_EQ(q->pvData1, nullptr);
      if (answered < 0) return answered;
      q->pvData1 = &header;
      q->iInteger1 = static_cast<int32_t>(answered);
      return answered;
    });
    peer::Request r = Command(18, receipt);
    r.data1 = std::string(4096, '\0');
    peer::Reply reply = Run(u, r);
    // Ends the test on a mismatch, because the checks below index into the conditions.
    ASSERT_EQ(reply.conditions.size(), c.listed) << c.answered;
    if (c.listed == 0) continue;
    EXPECT_EQ(reply.conditions[0].sqlstate, "42S02");
    // The index is the text's place in the reply: 2 domain schema, 3 domain, 7 schema, 8 table, 13
    // message, 14 parameter, 15 database. Distinct values show a swapped pair at once.
    EXPECT_EQ(reply.conditions[0].texts[2], "DS");
    EXPECT_EQ(reply.conditions[0].texts[3], "DN");
    EXPECT_EQ(reply.conditions[0].texts[7], "S");
    EXPECT_EQ(reply.conditions[0].texts[8], "T");
    EXPECT_EQ(reply.conditions[0].texts[13], "Table T not found.");
    EXPECT_EQ(reply.conditions[0].messageLength, 18);
    if (c.listed < 2) continue;
    EXPECT_EQ(reply.conditions[1].number, 2);
    EXPECT_EQ(reply.conditions[1].sqlstate, "01000");
    EXPECT_EQ(reply.conditions[1].texts[14], "P");
    EXPECT_EQ(reply.conditions[1].texts[15], "DB");
  }
}

TEST_F(EntryTest, LoginStatusRecordCarriesZoneAndPictures) {
  statinfo got{};
  ScriptedDispatch::set(20, [&got](ThreadInfo* t) -> int64_t {
    // The record is copied out while the request runs, since the pointer belongs to the request.
    // Run returns after the handler, so the test can read the copy without a lock.
    std::memcpy(&got, t->pstQueryValues->pvData1, sizeof got);
    return 0;
  });
  CmUser* u = Connect();
  peer::Request r = Command(55, 0);
  r.hasString[0] = r.hasString[1] = r.hasString[2] = true;
  r.strings[0] = "DB1";
  r.strings[1] = "BOB";
  r.strings[2] = "N1";
  // The date picture and the time picture, separated by a line feed.
  r.data1 = "dd.mm.yyyy\nnot a picture";
  r.integer2 = -120;
  r.data2 = Block("pw");
  peer::Reply reply = Run(u, r, [](std::vector<uint8_t>& p) { put(p, fieldAt("engine_notices"), 1, 4); });
  EXPECT_EQ(reply.retcode, 0) << reply.error;
  // The braces make a copy, so EXPECT_EQ gets a plain value instead of a reference to the member.
  EXPECT_EQ(int64_t{got.size}, 834);
  EXPECT_EQ(int64_t{got.timezone}, -120);
  EXPECT_EQ(int64_t{got.defdate}, 4);
  EXPECT_EQ(int64_t{got.deftime}, 2);
  EXPECT_EQ(int64_t{got.p_time[0]}, 7);

  // A failing status step without a text of its own.
  ScriptedDispatch::set(20, [](ThreadInfo*) -> int64_t { return -1; });
  CmUser* v = Connect();
  reply = Run(v, r, [](std::vector<uint8_t>& p) { put(p, fieldAt("engine_notices"), 1, 4); });
  EXPECT_EQ(reply.retcode, -292);
  EXPECT_EQ(reply.error, "Invalid picture");
}

TEST_F(EntryTest, RequestsBeforeLoginAndProgramCommands) {
  CmUser* u = Connect();
  struct {
    // Commands that need a session answer -95 before a login. Numbers that clients may not send,
    // or that do not exist, answer -101, whether or not there is a session. Commands 5 and 7 are
    // among these and are tried again after the login below.
    int32_t command;
    int32_t rc;
  } before[] = {{11, -95}, {23, -95}, {9, -95}, {56, -95}, {100, -101}, {0, -101}, {5, -101}, {7, -101}};
  for (const auto& c : before) {
    // Packed as a statement, its number changed: the client sends no such command.
    peer::Request statement = Command(23, 0);
    statement.hasString[0] = true;
    statement.strings[0] = "X";
    peer::Reply r = Run(u, statement, [&](std::vector<uint8_t>& p) {
      put(p, fieldAt("iCommand"), static_cast<uint64_t>(c.command), 2);
    });
    EXPECT_EQ(r.retcode, c.rc) << c.command;
    if (c.rc == -95) {EXPECT_EQ(r.error, "Invalid receipt. (Should register first)");}
  }
  // None of the refused requests may get as far as the engine.
  EXPECT_TRUE(ScriptedDispatch::calls().empty());

  // A cancel is served before a login: it reaches the named session.
  CmUser* other = Connect();
  int64_t target = LoggedIn(other, "ALICE", "N9");
  peer::Request cancel = Command(57, 0);
  // The session to cancel is named by its receipt in integer1; the receipt of the request itself
  // is 0 because the caller has not logged in. The answer -16 shows that the target was found but
  // had no request running.
  cancel.integer1 = target;
  EXPECT_EQ(Run(u, cancel).retcode, -16);

  // Logged in: the program's own commands still answer -101, unseen by the engine.
  int64_t receipt = LoggedIn(u);
  size_t calls = ScriptedDispatch::calls().size();
  peer::Request statement = Command(23, receipt);
  statement.hasString[0] = true;
  statement.strings[0] = "X";
  for (int32_t c : {5, 7}) {
    peer::Reply r = Run(u, statement, [c](std::vector<uint8_t>& p) { put(p, fieldAt("iCommand"), c, 2); });
    EXPECT_EQ(r.retcode, -101) << c;
  }
  EXPECT_EQ(ScriptedDispatch::calls().size(), calls);
  // The same -101 as above but from a different place: this request reaches the engine, where no
  // handler is set for command 23. The count of one call is what tells the two apart.
  EXPECT_EQ(Run(u, statement).retcode, -101);  // the scripted default: it ran
  EXPECT_EQ(CallsOf(23), 1u);
}

TEST_F(EntryTest, OlderLoginReceiptRules) {
  CmUser* u = Connect();
  const int64_t internal = SecInternalReceipt();
  for (int security = 0; security < 2; ++security) {
    // The internal receipt is tried plain, with bit 29, with bit 30 and with both, as 3 shifted by
    // 29 equals their sum. The refusal must not depend on these upper bits.
    for (int64_t high : {int64_t{0}, int64_t{1} << 29, int64_t{1} << 30, int64_t{3} << 29}) {
      peer::Reply r = OldLogin(u, "BOB", "pw", internal | high);
      EXPECT_EQ(r.retcode, -162);
      EXPECT_EQ(r.error, "Logging into Server 'MAIN' requires security on at user node.");
    }
  }
  // Neither the marker nor the receipt of a live session, so the login is turned away as an
  // invalid receipt.
  peer::Reply r = OldLogin(u, "BOB", "pw", 0x43565243);
  EXPECT_EQ(r.retcode, -95);
  // The logins so far were refused before the engine saw a password.
  EXPECT_EQ(CallsOf(6), 0u);

  // The slot is still without a session after the refusals, so it can be used for a login that
  // succeeds.
  r = OldLogin(u, "BOB", "pw", SEC_INTERNAL_LOGIN_MARKER);
  EXPECT_EQ(r.retcode, 0) << r.error;
  {
    std::lock_guard<std::mutex> g(seen.mu);
    EXPECT_EQ(seen.receipt, SEC_INTERNAL_LOGIN_MARKER);
    EXPECT_EQ(seen.password, "pw");
    EXPECT_EQ(seen.node, "NODE1");
  }
  CmUser* v = Connect();
  r = OldLogin(v, "BOB", "pw", 0, "NODE2");
  EXPECT_EQ(r.retcode, 0) << r.error;
  EXPECT_EQ(CallsOf(6), 2u);
  CmListGuard g;
  EXPECT_NE(v->lReceipt, 0);
  // The client learns its new receipt from integer1 of the reply. The comparison covers the bits
  // under the mask.
  EXPECT_EQ(r.integer1 & CM_RECEIPT_MASK, v->lReceipt & CM_RECEIPT_MASK);
}

TEST_F(EntryTest, OlderLoginEndsTheOtherSessionOnlyOnceVerified) {
  CmUser* first = Connect();
  LoggedIn(first, "BOB", "NODE1");
  const int64_t socket = CmGet(first->ulSession);
  CmUser* second = Connect();
  // The same user in other letters and from the same node. The wrong password must leave the first
  // session untouched, otherwise anybody knowing a name could end it.
  EXPECT_EQ(OldLogin(second, "bob", "bad", 0, "NODE1").retcode, -93);
  EXPECT_EQ(CmGet(first->ulSession), socket);
  EXPECT_EQ(OldLogin(second, "bob", "pw", 0, "NODE1").retcode, 0);
  EXPECT_EQ(CmGet(first->ulSession), CM_NO_SOCKET);
  char byte;
  // A read of 0 bytes means end of stream. Were the server's end still open, this read would
  // block.
  EXPECT_EQ(read(peerOf[first], &byte, 1), 0);  // the client sees its connection end
  CmListGuard g;
  EXPECT_NE(second->lReceipt, 0);
}

TEST_F(EntryTest, ColumnLoadConnectionWithALiveReceipt) {
  CmUser* first = Connect();
  int64_t receipt = LoggedIn(first, "BOB", "NODE1");
  CmUser* loader = Connect();
  // The receipt of the live session goes into lLong1. This makes the login a second connection
  // beside the first, where a login with 0 from the same user and node would have ended it.
  peer::Reply r = OldLogin(loader, "BOB", "pw", receipt, "NODE1");
  EXPECT_EQ(r.retcode, 0) << r.error;
  {
    CmListGuard g;
    EXPECT_NE(loader->lReceipt, 0);
    // The loader gets a receipt of its own, and the first session keeps the one it had.
    EXPECT_NE(loader->lReceipt & CM_RECEIPT_MASK, receipt & CM_RECEIPT_MASK);
    EXPECT_EQ(first->lReceipt, receipt);
  }
  EXPECT_GT(CmGet(first->ulSession), 0);
  {
    std::lock_guard<std::mutex> g(seen.mu);
    EXPECT_EQ(seen.receipt, 0);  // the engine verifies the password of a fresh login
  }
  CmUser* bad = Connect();
  // With a live receipt given, a wrong password answers -95, not the -93 of an ordinary login, and
  // so does a receipt that belongs to another user. Neither attempt disturbs the session named.
  EXPECT_EQ(OldLogin(bad, "BOB", "bad", receipt).retcode, -95);
  EXPECT_EQ(OldLogin(bad, "ALICE", "pw", receipt).retcode, -95);
  EXPECT_GT(CmGet(first->ulSession), 0);
}

TEST_F(EntryTest, LogoutRunsCloseAndQuit) {
  CmUser* u = Connect();
  int64_t receipt = LoggedIn(u);
  // Clears the calls of the login, so the order below holds the logout alone. It removes the
  // handlers too, so the two that a logout runs are set again.
  ScriptedDispatch::reset();
  ScriptedDispatch::set(14, [](ThreadInfo*) -> int64_t { return 0; });
  ScriptedDispatch::set(9, [](ThreadInfo*) -> int64_t { return 0; });
  peer::Reply r = Run(u, Command(56, receipt));
  EXPECT_EQ(r.retcode, 0);
  std::vector<int32_t> order;
  for (const auto& c : ScriptedDispatch::calls()) order.push_back(c.iCommand);
  EXPECT_EQ(order, (std::vector<int32_t>{14, 9}));
  EXPECT_EQ(CmGet(u->bIssuedLogoff), 1);
  {
    CmListGuard g;
    EXPECT_EQ(u->lReceipt, 0);
  }
  // Command 9 runs itself.
  CmSet(u->bIssuedLogoff, 0);
  // Brings back the login and open handlers that the reset dropped.
  Handlers();
  receipt = LoggedIn(u);
  ScriptedDispatch::reset();
  ScriptedDispatch::set(9, [](ThreadInfo*) -> int64_t { return 0; });
  peer::Request quit = Command(9, receipt);
  quit.integer1 = receipt;
  EXPECT_EQ(Run(u, quit).retcode, 0);
  // The request is itself the quit, so the logout that follows it in the slot must not send
  // another.
  EXPECT_EQ(CallsOf(9), 1u);
  EXPECT_EQ(CmGet(u->bIssuedLogoff), 1);
  CmListGuard g;
  EXPECT_EQ(u->lReceipt, 0);
}

// Beside the cancel path (a connection without a login from the session's
// host) a cancel answers as for an unknown receipt and marks nothing: from
// another host, from a logged-in session naming another, at a session in
// process. Refused cancels end the connection at the third.
TEST_F(EntryTest, ACancelOffTheCancelPathAnswersAsAnUnknownReceipt) {
  CmUser* target = Connect();
  int64_t receipt = LoggedIn(target, "ALICE", "N2");
  // Written by hand, since a local socket pair has no host address. It has to be set before the
  // cancels, which compare it with the caller's.
  std::snprintf(target->acPeerAddress, sizeof target->acPeerAddress, "10.1.2.3");
  CmUser* sameHost = Connect();
  std::snprintf(sameHost->acPeerAddress, sizeof sameHost->acPeerAddress, "10.1.2.3");
  CmUser* otherHost = Connect();
  std::snprintf(otherHost->acPeerAddress, sizeof otherHost->acPeerAddress, "10.9.9.9");
  CmUser* session = Connect();
  std::snprintf(session->acPeerAddress, sizeof session->acPeerAddress, "10.1.2.3");
  int64_t own = LoggedIn(session, "CAROL", "N3");
  peer::Request cancel = Command(57, 0);
  cancel.integer1 = receipt;
  EXPECT_EQ(Run(sameHost, cancel).retcode, -16);
  // The answer -16 is not a refusal: the cancel was let through and merely found nothing to stop.
  EXPECT_EQ(sameHost->lRefusedCancels, 0);
  // Same host as the target, but sent under the caller's own receipt. Being logged in is what
  // makes the difference to the cancel above.
  peer::Request fromSession = Command(57, own);
  fromSession.integer1 = receipt;
  peer::Reply r = Run(session, fromSession);
  EXPECT_EQ(r.retcode, -95);
  EXPECT_EQ(r.error, "Invalid receipt. (Should register first)");
  fromSession.integer1 = own;
  EXPECT_EQ(Run(session, fromSession).retcode, -16) << "a session may name itself";
  for (int i = 1; i <= 3; ++i) {
    r = Run(otherHost, cancel);
    EXPECT_EQ(r.retcode, -95) << i;
    EXPECT_EQ(r.error, "Invalid receipt. (Should register first)");
    // The first two refusals leave the connection open. The third still gets its reply and marks
    // the connection to be closed after it.
    EXPECT_EQ(CmGet(otherHost->bCloseAfterReply), i == 3 ? 1 : 0) << i;
  }
}

TEST_F(EntryTest, CancelOfAnotherSession) {
  CmUser* caller = Connect();
  CmUser* target = Connect();
  int64_t receipt = LoggedIn(target, "ALICE", "N2");
  peer::Request cancel = Command(57, 0);
  // A receipt that no slot holds.
  cancel.integer1 = 0x7123;
  EXPECT_EQ(Run(caller, cancel).retcode, -95);
  cancel.integer1 = receipt;
  EXPECT_EQ(Run(caller, cancel).retcode, -16);

  // A running request, first not cancellable, then cancellable.
  std::atomic<int> phase{0};
  std::atomic<int32_t> stateSeen{0};
  // The phases hand control back and forth. 1: the handler runs and cannot be cancelled. 2: the
  // test has seen its cancel refused. 3: the handler can be cancelled. 4: the test has cancelled
  // and the handler may finish. The handler spins in between, so the request is certain to be
  // running at each cancel.
  ScriptedDispatch::set(23, [&](ThreadInfo* t) -> int64_t {
    phase = 1;
    while (phase == 1) std::this_thread::yield();
    // Set before phase 3 is announced, so the test cannot send its second cancel too early.
    CmSet(t->bCancellable, 1);
    phase = 3;
    while (phase == 3) std::this_thread::yield();
    // Read before the flag is cleared, while the cancel's mark of 2 still stands in the thread
    // record.
    stateSeen = CmGet(t->iUserState);
    CmSet(t->bCancellable, 0);
    return 0;
  });
  peer::Request statement = Command(23, receipt);
  statement.hasString[0] = true;
  statement.strings[0] = "SELECT 1";
  // Needs its own thread because Run does not return before the handler does. It stores lastReply
  // at its end, after phase 4, when the caller's two Runs are over, so the two threads do not
  // write it together.
  std::thread running([&] { Run(target, statement); });
  while (phase != 1) std::this_thread::yield();
  peer::Reply r = Run(caller, cancel);
  EXPECT_EQ(r.retcode, -1);
  EXPECT_EQ(r.error, "Cannot cancel non-DML execution");
  phase = 2;
  while (phase != 3) std::this_thread::yield();
  EXPECT_EQ(Run(caller, cancel).retcode, 0);
  phase = 4;
  running.join();
  EXPECT_EQ(stateSeen.load(), 2);
}

// A cancel interrupts the engine work of the marked thread, and again while
// the mark stands (an interrupt may land just before the engine clears it);
// a request that cannot be cancelled is never interrupted.
std::atomic<int> g_interrupts{0};
// At namespace scope because the hook is a plain function that receives nothing but the thread
// record.
std::atomic<ThreadInfo*> g_interrupted{nullptr};
bool countInterrupt(ThreadInfo* t) {
  // Stored before the counter goes up, so whoever sees the new count also finds the thread.
  g_interrupted = t;
  // The third interrupt reaches the engine: the request honours the cancel.
  if (++g_interrupts == 3) CmSet(t->iUserState, 1);
  return true;
}

TEST_F(EntryTest, ACancelInterruptsTheEngineUntilTheRequestHonoursIt) {
  CmUser* caller = Connect();
  CmUser* target = Connect();
  int64_t receipt = LoggedIn(target, "ALICE", "N2");
  // The hook applies to the whole process, so the test sets it back to null at its end.
  CmSetInterruptHook(countInterrupt);
  g_interrupts = 0;
  std::atomic<int> phase{0};
  std::atomic<ThreadInfo*> running{nullptr};
  // Serves two rounds through phase. The first finds 0, stays uncancellable and announces 1; the
  // second finds 2, becomes cancellable and announces 3. The test releases them with 2 and 4.
  ScriptedDispatch::set(23, [&](ThreadInfo* t) -> int64_t {
    running = t;
    CmSet(t->bCancellable, phase.load() == 0 ? 0 : 1);
    phase = phase.load() == 0 ? 1 : 3;
    while (phase == 1 || phase == 3) std::this_thread::yield();
    CmSet(t->bCancellable, 0);
    return 0;
  });
  peer::Request statement = Command(23, receipt);
  statement.hasString[0] = true;
  statement.strings[0] = "SELECT 1";
  peer::Request cancel = Command(57, 0);
  cancel.integer1 = receipt;
  for (int round = 0; round < 2; ++round) {
    std::thread worker([&] { Run(target, statement); });
    while (phase != 1 && phase != 3) std::this_thread::yield();
    const bool cancellable = phase == 3;
    EXPECT_EQ(Run(caller, cancel).retcode, cancellable ? 0 : -1);
    // Checked directly after the cancel: its request does not return until the third interrupt has
    // changed the user state. In the uncancellable round the hook is not called.
    EXPECT_EQ(g_interrupts.load(), cancellable ? 3 : 0);
    if (cancellable) {
      EXPECT_EQ(g_interrupted.load(), running.load());
    }
    // Leaving 2 rather than 0 behind is what makes the handler take its cancellable branch in the
    // second round.
    phase = cancellable ? 4 : 2;
    worker.join();
  }
  CmSetInterruptHook(nullptr);
}

TEST_F(EntryTest, NoticesOfOlderClients) {
  CmUser* u = Connect(false);
  int64_t receipt = LoggedIn(u);
  struct {
    // What the engine reports and what an older client is told. 8, 9 and 12 become 6, while 5 and
    // 13 pass unchanged. After a statement the second byte is dropped: 0x0107 arrives as 7 and
    // 0x0203 as 3.
    int64_t engine, client;
  } cases[] = {{9, 6}, {8, 6}, {12, 6}, {13, 13}, {0x0107, 7}, {0x0203, 3}, {5, 5}};
  for (const auto& c : cases) {
    ScriptedDispatch::set(23, [&c](ThreadInfo* t) -> int64_t {
      t->pstQueryValues->stApiCA.lTransactionActive = c.engine;
      return 0;
    });
    peer::Request r = Command(23, receipt);
    r.hasString[0] = true;
    r.strings[0] = "SET X";
    Run(u, r);
    EXPECT_EQ(Notices(), static_cast<uint32_t>(c.client)) << c.engine;
  }
  // A login's second byte.
  for (auto [engine, client] : {std::pair<int64_t, uint32_t>{0x0100, 101}, {0x0205, 102}, {0x0309, 6}}) {
    // The open step is the last of the login, so its notice is the one in the login's reply. Here
    // a second byte of 1 gives 101 and of 2 gives 102; with 3 the low byte counts, and 9 becomes 6
    // as for a statement.
    ScriptedDispatch::set(3, [engine](ThreadInfo* t) -> int64_t {
      t->pstQueryValues->stApiCA.lTransactionActive = engine;
      return 0;
    });
    CmUser* v = Connect(false);
    Login(v, "BOB", Block("pw"), CM_NOTICE_FIXED_KEY);
    EXPECT_EQ(Notices(), client) << engine;
  }
  // A client that knows the extended notices gets them as they are.
  CmUser* w = Connect(true);
  int64_t rw = LoggedIn(w, "DAN", "N4");
  ScriptedDispatch::set(23, [](ThreadInfo* t) -> int64_t {
    t->pstQueryValues->stApiCA.lTransactionActive = 9;
    return 0;
  });
  peer::Request r = Command(23, rw);
  r.hasString[0] = true;
  r.strings[0] = "SET X";
  Run(w, r);
  EXPECT_EQ(Notices(), 9u);
}

void NoonClock(struct tm* t) {
  *t = {};
  // A fixed noon makes the count-down exact: from 12:00:00 to the configured 13:00:00 is one hour,
  // the 3600000 milliseconds expected below.
  t->tm_hour = 12;
}

// A shutdown scheduled by the settings file refuses SHUTDOWN requests and
// keeps its own mode and count-down.
TEST_F(EntryTest, ScheduledShutdownRefusesShutdownRequests) {
  Settings("[Connection MAIN]\nPort=1\nshutdown=13:00:00\n");
  // The clock has to be in place before the shutdown time is read and is given back right after,
  // so the rest of the test runs on the real one.
  CmSetClockHook(NoonClock);
  ReadShutdownInfo("Connection MAIN");
  CmSetClockHook(nullptr);
  ASSERT_EQ(x_iCmShutDownType.load(), CM_SHUTDOWN_SCHEDULED);
  CmUser* u = Connect();
  int64_t receipt = LoggedIn(u);
  ScriptedDispatch::set(23, [](ThreadInfo* t) -> int64_t {
    // This is how the SQL layer reports a SHUTDOWN statement: the mode in iInteger1, the change
    // file in string 1 or null for none, and CM_RC_SHUTDOWN as the result.
    t->pstQueryValues->iInteger1 = static_cast<int32_t>(CM_SHUTDOWN_NOW);
    t->pstQueryValues->pcString1 = nullptr;
    return CM_RC_SHUTDOWN;
  });
  peer::Request r = Command(23, receipt);
  r.hasString[0] = true;
  r.strings[0] = "SHUTDOWN";
  peer::Reply reply = Run(u, r);
  EXPECT_EQ(reply.retcode, -268);
  EXPECT_EQ(reply.error, "Shutdown already activated");
  EXPECT_EQ(x_iCmShutDownType.load(), CM_SHUTDOWN_SCHEDULED);
  CmListGuard g;
  EXPECT_EQ(x_lShutDownCountDown, 3600000);
}

TEST_F(EntryTest, ShutdownModesAndRefusals) {
  CmUser* u = Connect();
  int64_t receipt = LoggedIn(u);
  // Captured by reference, so the later assignment changes what the same handler asks for.
  int64_t mode = CM_SHUTDOWN_LAST;
  ScriptedDispatch::set(23, [&mode](ThreadInfo* t) -> int64_t {
    t->pstQueryValues->iInteger1 = static_cast<int32_t>(mode);
    t->pstQueryValues->pcString1 = nullptr;  // no KEEP CHANGE
    return CM_RC_SHUTDOWN;
  });
  peer::Request r = Command(23, receipt);
  r.hasString[0] = true;
  r.strings[0] = "SHUTDOWN DEFERRED";
  peer::Reply reply = Run(u, r);
  EXPECT_EQ(reply.retcode, CM_RC_SHUTDOWN);
  EXPECT_EQ(x_iCmShutDownType.load(), CM_SHUTDOWN_LAST);
  EXPECT_EQ(x_bShutDownOnLastDisconnect.load(), 1);
  // Repeated with the first shutdown still pending: the request is refused and cannot replace it.
  reply = Run(u, r);
  EXPECT_EQ(reply.retcode, -268);
  EXPECT_EQ(reply.error, "Shutdown already activated");

  // Another connection holds the database exclusively.
  x_iCmShutDownType = 0;
  CmUser* holder = Connect();
  LoggedIn(holder, "EVE", "N5");
  // Set on a slot other than the requester's. The shutdown is then refused and must leave the type
  // at 0, or a later request would be told that one is already active.
  holder->bForcedExclusive = 1;
  mode = CM_SHUTDOWN_NOW;
  reply = Run(u, r);
  EXPECT_EQ(reply.retcode, -268);
  EXPECT_EQ(reply.error, "Database is locked");
  EXPECT_EQ(x_iCmShutDownType.load(), 0);
  holder->bForcedExclusive = 0;

  // At once: the socket is kept for the reply, the main wait woken.
  WdbEventReset(x_hEventServerExit);
  reply = Run(u, r);
  EXPECT_EQ(reply.retcode, CM_RC_SHUTDOWN);
  // The requester's socket is remembered, as its client is still owed the answer when the server
  // goes down.
  EXPECT_EQ(x_ShutdownSocket.load(), CmGet(u->ulSession));
  // A timeout of 0 only asks for the state. With the reset above, success means that this request
  // raised the event.
  EXPECT_EQ(WdbEventWait(x_hEventServerExit, 0), COSI_OK);
}

TEST_F(EntryTest, ShutdownKeepingChanges) {
  CmUser* u = Connect();
  int64_t receipt = LoggedIn(u);
  CmUser* other = Connect();
  LoggedIn(other, "EVE", "N5");
  CmSet(other->bInUse, 0);  // its connection thread would end it
  std::string changeFile;
  // The server runs command 7 itself as part of the shutdown; a client that sends this number gets
  // -101.
  ScriptedDispatch::set(7, [&changeFile](ThreadInfo* t) -> int64_t {
    changeFile = text(t->pstQueryValues->pcString1);
    CmSetHardError(t->pstQueryValues, "Change file kept.");
    return 0;
  });
  ScriptedDispatch::set(23, [](ThreadInfo* t) -> int64_t {
    // String 1 is left as it arrived, so the statement text doubles as the name of the change
    // file.
    t->pstQueryValues->iInteger1 = CM_SHUTDOWN_NOW;
    return CM_RC_SHUTDOWN;
  });
  peer::Request r = Command(23, receipt);
  r.hasString[0] = true;
  r.strings[0] = "/tmp/keep.chg";  // the statement puts the file name in string 1
  peer::Reply reply = Run(u, r);
  EXPECT_EQ(changeFile, "/tmp/keep.chg");
  EXPECT_EQ(CmGet(other->ulSession), CM_NO_SOCKET);  // logged out
  EXPECT_EQ(CallsOf(10), 1u);                         // the caller's user ended
  EXPECT_EQ(g_bGblMemoryAllocated.load(), 0);
  EXPECT_EQ(reply.error, "Change file kept.");
  // The text set by command 7 counts as a hard error, which turns the shutdown's own code into -1
  // even though the handler returned 0.
  EXPECT_EQ(reply.retcode, -1);  // a hard error in the area
}

// KEEP CHANGE without a name: the changes are kept before the reply, which
// names the kept snapshot.
TEST_F(EntryTest, ShutdownKeepingChangesWithoutAName) {
  CmUser* u = Connect();
  int64_t receipt = LoggedIn(u);
  x_iCmShutDownType = 0;
  // Differs from the expected empty name, so the check below fails if command 7 is not run.
  std::string changeFile = "not run";
  ScriptedDispatch::set(7, [&changeFile](ThreadInfo* t) -> int64_t {
    changeFile = text(t->pstQueryValues->pcString1);
    // The snapshot's text goes into the filler of the communication area and reaches the client as
    // the reply's message. No hard error is set, so the code stays CM_RC_SHUTDOWN, unlike in the
    // test with a file name.
    std::snprintf(reinterpret_cast<char*>(t->pstQueryValues->stApiCA.acFiller),
                  sizeof t->pstQueryValues->stApiCA.acFiller, "Snapshot: 1.0");
    return 0;
  });
  static char empty[1] = "";
  ScriptedDispatch::set(23, [](ThreadInfo* t) -> int64_t {
    t->pstQueryValues->iInteger1 = CM_SHUTDOWN_NOW;
    t->pstQueryValues->pcString1 = empty;  // the statement's text for no name
    return CM_RC_SHUTDOWN;
  });
  peer::Request r = Command(23, receipt);
  r.hasString[0] = true;
  r.strings[0] = "SHUTDOWN KEEP CHANGE";
  peer::Reply reply = Run(u, r);
  EXPECT_EQ(changeFile, "");
  EXPECT_EQ(g_bGblMemoryAllocated.load(), 0);
  EXPECT_EQ(reply.retcode, CM_RC_SHUTDOWN);
  EXPECT_EQ(reply.message, "Snapshot: 1.0");
}

TEST_F(EntryTest, StatusBlockOfTheClientLibrary) {
  CmUser* u = Connect();
  int64_t receipt = LoggedIn(u);
  // The client's own 768-byte record: 32-bit words, pictures of 16 bits.
  std::string block(768, '\0');
  // These copy instead of casting, so the offset need not be aligned. Offsets count from the start
  // of the client's record.
  auto put32 = [&](int at, int32_t v) { std::memcpy(&block[static_cast<size_t>(at)], &v, 4); };
  auto put16 = [&](int at, int16_t v) { std::memcpy(&block[static_cast<size_t>(at)], &v, 2); };
  put32(24, 3);       // precision
  put32(300, 1002);   // ilevel
  put32(328, 4);      // defdate
  put32(592, -90);    // timezone
  // Eight pictures of two bytes fill 596 to 611, and the next group starts at 612. Different
  // values per place reveal a shift: date 7 holds 107 and time 2 holds -3.
  for (int i = 0; i < 8; ++i) put16(596 + 2 * i, static_cast<int16_t>(100 + i));
  for (int i = 0; i < 8; ++i) put16(612 + 2 * i, static_cast<int16_t>(-1 - i));
  std::memcpy(&block[37], "/sys/path", 9);
  std::memcpy(&block[636], "SYSADM", 6);
  put32(312, 768);
  statinfo got{};
  int32_t size = 0;
  ScriptedDispatch::set(20, [&](ThreadInfo* t) -> int64_t {
    size = t->pstQueryValues->iData1Size;
    std::memcpy(&got, t->pstQueryValues->pvData1, sizeof got);
    return 0;
  });
  peer::Request r = Command(20, receipt);
  r.data1 = block;
  EXPECT_EQ(Run(u, r).retcode, 0);
  // The client's record says 768 at offset 312; the engine must be given its own form, with 834
  // both as the block's size and inside the record.
  EXPECT_EQ(size, 834);
  EXPECT_EQ(int64_t{got.size}, 834);
  EXPECT_EQ(int64_t{got.precision}, 3);
  EXPECT_EQ(int64_t{got.ilevel}, 1002);
  EXPECT_EQ(int64_t{got.defdate}, 4);
  EXPECT_EQ(int64_t{got.timezone}, -90);
  EXPECT_EQ(int64_t{got.p_date[7]}, 107);
  EXPECT_EQ(int64_t{got.p_time[2]}, -3);
  EXPECT_STREQ(got.syspath, "/sys/path");
  EXPECT_STREQ(got.acSystemAuthId, "SYSADM");

  // The same record back through command 19 and its wire form.
  uint8_t wire[CM_STATUS_WIRE_SIZE];
  CmStatusToWire(&got, wire);
  statinfo again{};
  CmStatusFromWire(wire, &again);
  // All bytes are compared, so a member lost on the way to the wire form and back is noticed even
  // if it has no check of its own.
  EXPECT_EQ(std::memcmp(&again, &got, sizeof got), 0);
  int16_t sizeWord;
  std::memcpy(&sizeWord, wire + 286, 2);
  // On the wire the size word names the 720 bytes of that form, not the 834 of the record in
  // memory.
  EXPECT_EQ(sizeWord, 720);
}

TEST_F(EntryTest, StatusReadBackInTheClientsWireForm) {
  CmUser* u = Connect();
  int64_t receipt = LoggedIn(u);
  // Shared by the handler and by the expected record below, so the two cannot drift apart.
  auto fill = [](statinfo* st) {
    st->precision = 3;
    st->ilevel = -2;
    st->timezone = -90;
    st->p_date[0] = 0x0102;
    st->p_time[7] = -1;
    std::memcpy(st->acSystemAuthId, "SYSADM", 7);
  };
  int32_t seen = 0;
  int64_t seenSize = 0;
  ScriptedDispatch::set(19, [&](ThreadInfo* t) -> int64_t {
    QueryValues* q = t->pstQueryValues;
    seen = q->iData1Size;
    auto* st = static_cast<statinfo*>(q->pvData1);
    // Taken before fill runs: the size must already have been put there by the server.
    seenSize = st->size;
    fill(st);
    return 0;
  });
  // A client that sends the 720-byte block with the read and asks it back.
  std::string block(768, '\0');
  int32_t size = 768;
  std::memcpy(&block[312], &size, 4);
  peer::Request r = Command(20, receipt);
  r.data1 = block;
  EXPECT_EQ(Run(u, r,
                [](std::vector<uint8_t>& p) {
                  // Packed as command 20, which carries a status block, and then turned into the
                  // read. The control bit is added with OR to keep the others, and it asks for the
                  // block to be sent back.
                  put(p, fieldAt("iCommand"), 19, 2);
                  p[static_cast<size_t>(fieldAt("controls")) + 3] |= CTL_RECEIVE_NON_PTR;
                })
                .retcode,
            0);
  EXPECT_EQ(seen, 834);
  EXPECT_EQ(seenSize, 834);
  statinfo want{};
  want.size = sizeof want;
  fill(&want);
  uint8_t wire[CM_STATUS_WIRE_SIZE];
  CmStatusToWire(&want, wire);
  // Searched in the raw bytes, because the unpacker still takes the reply for one to command 20.
  auto at = std::search(lastReply.begin(), lastReply.end(), wire, wire + CM_STATUS_WIRE_SIZE);
  ASSERT_NE(at, lastReply.end()) << "the reply carries the record in the 720-byte form";
  // The record ends the reply; nothing may follow it.
  EXPECT_EQ(lastReply.end() - at, CM_STATUS_WIRE_SIZE);
  // Low byte first: 720 is 0x02d0, stored as d0 02. Likewise -90 in 16 bits is 65536 - 90, or
  // 0xffa6.
  EXPECT_EQ(at[286] | at[287] << 8, 720);
  EXPECT_EQ(at[554] | at[555] << 8, 0xffa6);  // -90
}

TEST_F(EntryTest, SuperFetchStreamsDataPacketsBeforeTheReply) {
  CmUser* u = Connect();
  int64_t receipt = LoggedIn(u);
  ScriptedDispatch::set(58, [](ThreadInfo* t) -> int64_t {
    QueryValues* q = t->pstQueryValues;
    // The callback comes in data block 1 and the argument it wants back in data block 2.
    auto fn = reinterpret_cast<SUPERFETCH_CALLBACK>(q->pvData1);
    for (const char* rows : {"1\0a\0", "2\0b\0"}) {
      // Ten bytes are left free for the packet header, which the callback fills in place, and four
      // follow for the row. The literals contain zero bytes, hence the copy by length.
      char buffer[14];
      std::memcpy(buffer + 10, rows, 4);
      if (fn(q->pvData2, 7, sizeof buffer, buffer) < 0) return -1;
    }
    return 0;
  });
  peer::Request r = Command(58, receipt);
  EXPECT_EQ(Run(u, r).retcode, 0);
  uint8_t got[28];
  // The rows are written to the socket while the request runs, whereas the reply stays in the send
  // buffer here. So exactly two packets of 14 bytes are waiting.
  ASSERT_EQ(recv(peerOf[u], got, sizeof got, MSG_WAITALL), 28);
  for (int i = 0; i < 2; ++i) {
    xmsghdr_t h = xmsghdr_decode(got + 14 * i);
    EXPECT_EQ(h.version, 7);
    // The size in the header counts the 4 bytes of the row without the header's 10.
    EXPECT_EQ(h.pktsize, 4);
    EXPECT_EQ(h.msgflags, 2);
    EXPECT_EQ(got[14 * i + 10], i == 0 ? '1' : '2');
  }
}

TEST_F(EntryTest, AdministrationFollowUp) {
  CmUser* admin = Connect();
  int64_t receipt = LoggedIn(admin, "ADMIN", "N0");
  CmUser* victim = Connect();
  int64_t target = LoggedIn(victim, "EVE", "N5");
  ScriptedDispatch::set(32, [](ThreadInfo*) -> int64_t { return 0; });
  struct {
    int32_t mode;
    int32_t rc;
    // Modes 5 and 2 leave the victim connected and mode 1 ends its session. It stands last because
    // the victim is gone afterwards.
    bool dropped;
  } cases[] = {{5, 0, false}, {2, 0, false}, {1, 0, true}};
  for (const auto& c : cases) {
    peer::Request r = Command(32, receipt);
    r.integer1 = target;
    r.integer2 = c.mode;
    r.hasString[0] = true;
    r.strings[0] = "EVE";
    peer::Reply reply = Run(admin, r);
    EXPECT_EQ(reply.retcode, c.rc) << c.mode;
    EXPECT_EQ(CmGet(victim->ulSession) == CM_NO_SOCKET, c.dropped) << c.mode;
  }
}

// Forced exclusive use (command 32, modes 3 and 4): the other users get the
// socket-closed header and are logged out (a watcher stands in for their
// connection threads), new connections are refused meanwhile, then the
// exclusive transaction runs for the requester.
class Exclusive : public EntryTest {
 protected:
  void SetUp() override {
    EntryTest::SetUp();
    // The name under which mode 3 opens the database. The configuration is shared by the process,
    // so TearDown resets it.
    std::snprintf(sconfig.acDbName, sizeof sconfig.acDbName, "DB1");
    ScriptedDispatch::set(32, [](ThreadInfo*) -> int64_t { return 0; });
    ScriptedDispatch::set(3, [this](ThreadInfo* t) -> int64_t {
      std::lock_guard<std::mutex> g(mu);
      opened = text(t->pstQueryValues->pcString1) + "/" + text(t->pstQueryValues->pcString2);
      openReceipt = t->pstQueryValues->stApiCA.receipt;
      openThreadId = t->pstQueryValues->stApiCA.lThreadId;
      return 0;
    });
    ScriptedDispatch::set(23, [this](ThreadInfo* t) -> int64_t {
      std::lock_guard<std::mutex> g(mu);
      command = text(t->pstQueryValues->pcString1);
      flagDuring = x_bProcessingExclusiveUse.load();
      // Counted at the moment of the transaction, when the others must already be gone.
      othersDuring = CmNumRegisteredUsers();
      if (transactionFails) CmSetHardError(t->pstQueryValues, "Database is in use");
      return transactionFails ? -292 : 0;
    });
    ScriptedDispatch::set(14, [](ThreadInfo*) -> int64_t { return 0; });
    watcher = std::thread([this] {
      while (!stop.load()) {
        std::lock_guard<std::mutex> g(othersMu);
        for (CmUser* u : others)
          if (CmGet(u->bInUse) && CmGet(u->ulSession) == CM_NO_SOCKET) {
            // Cleared before the slot is given up, so a slot seen as unused no longer holds a
            // session.
            SetCmUserToNeutral(u);
            CmSet(u->bInUse, 0);
          }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  void TearDown() override {
    // The watcher goes through the slots and uses members of the fixture, so it is stopped and
    // joined before the base class takes the slots down.
    stop = true;
    watcher.join();
    sconfig = srvconfig{};
    EntryTest::TearDown();
  }
  peer::Reply Force(CmUser* u, int64_t receipt, int32_t mode) {
    peer::Request r = Command(32, receipt);
    // The mode goes into integer2, as in the administration test; no other session is named.
    r.integer2 = mode;
    r.hasString[0] = true;
    r.strings[0] = "ADMIN";
    return Run(u, r);
  }
  std::mutex mu;
  std::string opened, command;
  // The starting values of -1 cannot come from a successful run, so they show when a handler was
  // not reached.
  int64_t openReceipt = 0, openThreadId = -1, othersDuring = -1;
  int32_t flagDuring = 0;
  bool transactionFails = false;
  std::mutex othersMu;
  // Slots that the watcher may release. A test adds a slot after its login, under othersMu.
  std::vector<CmUser*> others;
  std::atomic<bool> stop{false};
  // Has to be joined before the fixture is destroyed, since destroying a running std::thread ends
  // the program.
  std::thread watcher;
};

TEST_F(Exclusive, ModeFourLogsOutTheOthersAndHoldsTheDatabase) {
  CmUser* admin = Connect();
  int64_t receipt = LoggedIn(admin, "ADMIN", "N0");
  for (int i = 0; i < 2; ++i) {
    CmUser* u = Connect();
    LoggedIn(u, "EVE", i == 0 ? "N1" : "N2");
    std::lock_guard<std::mutex> g(othersMu);
    others.push_back(u);
  }
  std::vector<int> sockets{peerOf[others[0]], peerOf[others[1]]};
  // Each login has run an open of its own, so the check is that mode 4 adds none.
  const size_t opens = CallsOf(3);
  peer::Reply reply = Force(admin, receipt, 4);
  EXPECT_EQ(reply.retcode, 0) << reply.error;
  for (int fd : sockets) {
    uint8_t got[16];
    // Asks for 16 bytes but gets one header: with MSG_WAITALL a shorter result means that the
    // connection ended right behind it.
    ASSERT_EQ(recv(fd, got, sizeof got, MSG_WAITALL), ENGAPI_HEADER_SIZE);
    xmsghdr_t h = xmsghdr_decode(got);
    EXPECT_EQ(h.version, 3);
    EXPECT_EQ(h.pktsize, 0);
    EXPECT_EQ(h.msgflags, 1);
  }
  for (CmUser* u : others) EXPECT_EQ(u->lReceipt, 0);
  EXPECT_EQ(command, "START TRANSACTION ISOLATION LEVEL EXCLUSIVE");
  EXPECT_EQ(flagDuring, 1);
  // The requester itself is the one user left.
  EXPECT_EQ(othersDuring, 1);
  EXPECT_EQ(CallsOf(3), opens);
  EXPECT_EQ(admin->bForcedExclusive, 1);
  EXPECT_EQ(x_bProcessingExclusiveUse.load(), 0);
  EXPECT_TRUE(cmtest::Lines::has({"Force Exclusive Use."}));
  EXPECT_TRUE(cmtest::Lines::has({"Get Exclusive LogoutUser for node N2."}));
  EXPECT_TRUE(cmtest::Lines::has({"Get Exclusive SET ISO Returned 0."}));
}

TEST_F(Exclusive, ModeThreeOpensAndClosesAgainWhenTheTransactionFails) {
  CmUser* admin = Connect();
  int64_t receipt = LoggedIn(admin, "ADMIN", "N0");
  transactionFails = true;
  peer::Reply reply = Force(admin, receipt, 3);
  EXPECT_EQ(reply.retcode, -292);
  EXPECT_EQ(reply.error, "Database is in use");
  // The database name from the configuration and an empty second string, joined by the slash that
  // the handler adds.
  EXPECT_EQ(opened, "DB1/");
  EXPECT_EQ(openReceipt, receipt);
  EXPECT_EQ(openThreadId, admin->iArrayIndex);
  // The database was opened for this request, so a failed transaction has to close it again,
  // exactly once.
  EXPECT_EQ(CallsOf(14), 1u);
  EXPECT_EQ(admin->bForcedExclusive, 0);
  EXPECT_EQ(x_bProcessingExclusiveUse.load(), 0);

  transactionFails = false;
  ScriptedDispatch::set(3, [](ThreadInfo* t) -> int64_t {
    CmSetHardError(t->pstQueryValues, "Failed to Open database");
    return -30;
  });
  reply = Force(admin, receipt, 3);
  EXPECT_EQ(reply.retcode, -30);
  EXPECT_EQ(reply.error, "Failed to Open database");
  // After a failed open the transaction is not tried.
  EXPECT_EQ(CallsOf(23), 1u);  // the earlier one only
  EXPECT_EQ(x_bProcessingExclusiveUse.load(), 0);
}

TEST_F(Exclusive, RefusedWhileAnotherRunsDuringAShutdownAndForAnUnknownSlot) {
  CmUser* admin = Connect();
  int64_t receipt = LoggedIn(admin, "ADMIN", "N0");
  // Set by hand to stand for another request under way. The refusal must leave it at 1, since
  // clearing it would end the other one's protection.
  x_bProcessingExclusiveUse = 1;  // another one runs
  peer::Reply reply = Force(admin, receipt, 4);
  EXPECT_EQ(reply.retcode, -268);
  EXPECT_EQ(reply.error, "Exclusive use already in progress");
  EXPECT_EQ(x_bProcessingExclusiveUse.load(), 1);  // still the other one's
  x_bProcessingExclusiveUse = 0;

  // A shutdown refuses the request as well, but here the flag was free and has to be free again
  // afterwards.
  x_iCmShutDownType = CM_SHUTDOWN_TIMED;
  reply = Force(admin, receipt, 4);
  EXPECT_EQ(reply.retcode, -268);
  EXPECT_EQ(reply.error, "Shutdown already activated");
  EXPECT_EQ(x_bProcessingExclusiveUse.load(), 0);
  x_iCmShutDownType = 0;

  QueryValues q = cmtest::Request(32, 0x7777);
  q.iInteger1 = 4;
  q.iReturnCode = 0;
  // Called directly instead of through Run, with a receipt that no slot holds. The flag must not
  // stay set on this way out either, or later requests would be refused.
  CmGetExclusive(&q);
  EXPECT_EQ(q.iReturnCode, -95);
  EXPECT_STREQ(q.stApiCA.acHardError, "Invalid receipt. (Should register first)");
  EXPECT_EQ(x_bProcessingExclusiveUse.load(), 0);
  EXPECT_EQ(CallsOf(23), 0u);
  EXPECT_EQ(admin->bForcedExclusive, 0);
}

TEST_F(EntryTest, LogoutSessionEndsTheUserInTheEngine) {
  CmUser* u = Connect();
  LoggedIn(u);
  // Removes the login's calls, so that the single call expected below is the one made by the
  // logout.
  ScriptedDispatch::reset();
  ScriptedDispatch::set(10, [](ThreadInfo*) -> int64_t { return 0; });
  CmLogoutSession(u);
  auto calls = ScriptedDispatch::calls();
  ASSERT_EQ(calls.size(), 1u);
  // Ending a session from the server's side runs command 10 alone, not the 14 and 9 of a client's
  // own logout.
  EXPECT_EQ(calls[0].iCommand, 10);
  CmListGuard g;
  EXPECT_EQ(u->lReceipt, 0);
}

TEST_F(EntryTest, DecodeGrowsTheReceiveBufferForLargeOutputAreas) {
  CmUser* u = Connect();
  int64_t receipt = LoggedIn(u);
  ScriptedDispatch::set(4, [](ThreadInfo*) -> int64_t { return 0; });
  // A fetch into one CHAR of 600000 bytes: its output area passes the buffer.
  peer::Request r = Command(4, receipt);
  r.hasArea[0] = true;
  // The packet itself is small. It is the room for the fetched value, placed in the receive buffer
  // while decoding, that forces the growth.
  r.areas[0].columns = {{9, 600000, false}};
  int64_t before = u->packetRecv.ulMax;
  peer::Reply reply = Run(u, r);
  EXPECT_EQ(reply.retcode, 0) << reply.error;
  EXPECT_GT(u->packetRecv.ulMax, before);
  // Growth stays within the decoder's limit.
  EXPECT_LE(u->packetRecv.ulMax, CM_DECODE_LIMIT);
}

}  // namespace
}  // namespace xsrvproc_test

namespace xsrvproc_test {
namespace {

// A load block's values reach the engine thread with their extents: the
// bytes the decoder found for each variable of both areas, and none once
// the request has ended.
TEST_F(EntryTest, LoadBlockExtentsReachTheEngineThread) {
  CmUser* u = Connect();
  int64_t receipt = LoggedIn(u);
  std::vector<int64_t> bytes[2];
  std::vector<bool> inPacket;
  ThreadInfo* seen = nullptr;
  ScriptedDispatch::set(39, [&](ThreadInfo* t) -> int64_t {
    // Kept for the checks after the request; the thread record belongs to the pool and is still
    // there when Run has returned.
    seen = t;
    QueryValues* q = t->pstQueryValues;
    sqlda* areas[2] = {q->pstSqlda, q->pstSqlda2};
    for (int k = 0; k < 2; k++) {
      // Either area may come without extents or be absent, so both pointers are tested.
      if (!t->plValueExtents[k] || !areas[k]) continue;
      for (int i = 0; i < areas[k]->sqln; i++) {
        // Two numbers per variable: the offset in the receive buffer and the count of bytes.
        // Variable 1 therefore uses the entries 2 and 3.
        const int64_t begin = t->plValueExtents[k][2 * i], n = t->plValueExtents[k][2 * i + 1];
        bytes[k].push_back(n);
        // Compares the variable's data pointer with the buffer's address plus the offset, which
        // ties the extent to the very bytes that the engine will read.
        inPacket.push_back(reinterpret_cast<uint8_t*>(sqlda_var(areas[k], i)->sqldata) == u->packetRecv.pbyAddr + begin);
      }
    }
    return 0;
  });
  peer::Request r = Command(39, receipt);
  r.integer1 = 3;
  r.hasArea[0] = r.hasArea[1] = true;
  r.areas[0].columns = {{6, 12, false}, {6, 8, false}};
  r.areas[0].rows = 3;
  r.areas[0].values = {{{false, "1"}, {false, "22"}, {false, "333"}}, {{false, "ab"}, {false, "cd"}, {false, "ef"}}};
  r.areas[1].columns = {{1, 2, false}};
  r.areas[1].rows = 3;
  EXPECT_EQ(Run(u, r).retcode, 0);
  ASSERT_EQ(bytes[0].size(), 2u);
  // Three rows of the declared width: at least 36 bytes for the first column and 24 for the
  // second, although the values themselves are shorter.
  EXPECT_GE(bytes[0][0], 3 * 12);
  EXPECT_GE(bytes[0][1], 3 * 8);
  for (bool b : inPacket) EXPECT_TRUE(b);
  ASSERT_NE(seen, nullptr);
  // The extents describe one packet. Left in the thread record, they would be applied to the next
  // request that the thread serves.
  EXPECT_EQ(seen->plValueExtents[0], nullptr);
  EXPECT_EQ(seen->plValueExtents[1], nullptr);
}

}  // namespace
}  // namespace xsrvproc_test
