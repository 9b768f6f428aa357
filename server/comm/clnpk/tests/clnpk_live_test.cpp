// The client against servers on 127.0.0.1: the server's own listener over
// the scripted dispatch (hello, login, a command, the condition list), and
// scripted peers for what the listener never does (refusing a version,
// asking for TLS, big-endian, a long reply, closing mid-reply), the
// settings and the connect's retries.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "server/comm/clnpk/clnpk.h"
#include "server/comm/cm/cm.h"
#include "server/comm/cm/testing/client_peer.h"
#include "server/comm/cm/testing/pooltesting.h"
#include "server/comm/cm/testing/scripted_peer.h"
#include "server/comm/cm/tests/cm_test_helpers.h"
#include "server/jastrel/util/envblock.h"

namespace clnpk_live_test {
namespace {

using cmtest::Lines;
using cmtest::ScriptedDispatch;

using Peer = cmtest::ScriptedPeer;

// The hello answer of a server: version, type, byte order, TLS byte.
std::vector<uint8_t> Answer(uint8_t version, uint8_t type, char order, uint8_t tls) {
  // Twenty fixed bytes, with the type at 1, the byte order at 11 and the TLS byte at 16, then a
  // 16-byte token running from A0 to AF.
  std::vector<uint8_t> a = {version, type, 0x08, 0x00, 0x01, 0x00, 0xAA, 0x0D, 0x00, 0x00,
                            0x40, static_cast<uint8_t>(order), 0x01, 0x00, 0x01, 0x01, tls, 0x00, 0x00, 0x00};
  for (int i = 0; i < 16; ++i) a.push_back(static_cast<uint8_t>(0xA0 + i));
  return a;
}

// Zeroing leaves every pointer null and every control byte 0, so a test sets just the fields its
// command carries. The receipt is the one the login gave; scripted peers take any number.
QueryValues Blank(int32_t command, int64_t receipt) {
  QueryValues q;
  std::memset(&q, 0, sizeof q);
  q.iStructVersion = 4;
  q.iCommand = command;
  q.iQueryId = q.iRealQueryId = 10000;
  q.stApiCA.receipt = receipt;
  return q;
}

// At file scope because noWait is a plain function that cannot reach the fixture. SetUp empties it
// for each test.
std::vector<int64_t> waits;
void noWait(int64_t ms) { waits.push_back(ms); }

// Each test gets a directory of its own for corvane.ini, a server configuration for MAIN and a
// connection block for REMOTE whose errors land in the error member. A test either opens the
// listener or writes the REMOTE section for a scripted peer, then connects.
class Live : public cmtest::PoolTest {
 protected:
  void SetUp() override {
    PoolTest::SetUp();
    char tmpl[] = "/tmp/clnpkXXXXXX";
    // mkdtemp writes the chosen name over the X characters, so the template has to be a writable
    // array.
    dir = mkdtemp(tmpl);
    std::snprintf(x_szConnectionName, sizeof x_szConnectionName, "MAIN");
    std::snprintf(config.servename, sizeof config.servename, "MAIN");
    config.maxusers = 10;
    // Stand-by handlers that answer 0; a test that cares about a command sets its own.
    for (int32_t c : {3, 20, 23}) ScriptedDispatch::set(c, [](ThreadInfo*) -> int64_t { return 0; });
    waits.clear();
    WdbClientSetSleepHook(noWait);
    WdbClientSetTraceLevel(WDBTRACE_ALL);
    cb.pszErrorBuff = error;
    cb.uiMaxrbuf = 1024;
    // The name is padded with blanks while the section is called "Connection REMOTE", so the
    // lookup has to ignore the padding.
    std::snprintf(cb.acServer, sizeof cb.acServer, "REMOTE  ");
  }
  // The client lets go first, then the listener, then the pool. Disconnecting is harmless for a
  // test that has already done so, as a second disconnect also returns 1.
  void TearDown() override {
    WdbProtocolDisconnect(&cb);
    if (open) close_network(CM_PROTOCOL_TCP, &config);
    PoolTest::TearDown();
    WdbClientSetSleepHook(nullptr);
    WdbClientSetTraceLevel(0);
    unsetenv("CORVANE");
    std::system(("rm -rf " + dir).c_str());
  }
  // Replaces the whole file, so each call must give every section still needed. The stream is a
  // temporary and closes at the end of its statement, which puts the text on disk before anything
  // reads it.
  void Settings(const std::string& ini) {
    std::ofstream(dir + "/corvane.ini") << ini;
    setenv("CORVANE", ("SUPPORT:" + dir).c_str(), 1);
  }
  // The server's listener on a free port; the client's section names it.
  void OpenListener() {
    StartPool(2);
    // Port 0 lets the system choose a port. It is known only after open_network, which is why the
    // settings are written a second time with the real number for the client.
    Settings("[Connection MAIN]\nPort=0\nAllowClearLogin=1\n");
    ASSERT_EQ(open_network(CM_PROTOCOL_TCP, &config), 0);
    open = true;
    const int port = static_cast<int>(CmListeningPort());
    Settings("[Connection MAIN]\nPort=" + std::to_string(port) + "\nHOST=127.0.0.1\nAllowClearLogin=1\n" +
             "[Connection REMOTE]\nHost=127.0.0.1\nPort=" + std::to_string(port) + "\n");
    ASSERT_EQ(start_network(CM_PROTOCOL_TCP), 1);
  }
  void Remote(const std::string& items) { Settings("[Connection REMOTE]\n" + items); }
  // Packs, sends, receives and unpacks: the unpack's result.
  int64_t Call(QueryValues* q) {
    int64_t status = 0, size = 0;
    uint8_t* p = WdbClientPack(&cb, q, &status, &size);
    // Pack reports its failure through status, the later steps through their own result. The
    // caller therefore gets one number: a failure code, or the return code that the server put in
    // the reply.
    if (!p) return status;
    int64_t rc = WdbProtocolSend(&cb, p, size);
    if (rc < 0) return rc;
    rc = WdbProtocolReceive(&cb);
    if (rc < 0) return rc;
    return WdbClientUnPack(&cb, q);
  }
  std::string dir;
  srvconfig config{};
  bool open = false;
  clientblock cb{};
  char error[CLNPK_ERROR_TEXT] = {};
};

// ---------------------------------------------------------------- the server's listener

TEST_F(Live, HelloLoginCommandAndConditionsThroughTheListener) {
  OpenListener();
  ASSERT_EQ(WdbProtocolConnect(&cb), 1) << error;
  EXPECT_EQ(cb.cCommVer, 3);
  EXPECT_EQ(cb.cSrvType, 1);
  EXPECT_FALSE(cb.bNeedToSwap);
  EXPECT_EQ(WdbOpenSocketCount(), 1);

  // The login is built from the token that the hello left in cb, so the connect must come first.
  // The length 16 is given because a token may contain zero bytes.
  peer::Request login = peer::LoginRequest(std::string(reinterpret_cast<char*>(cb.acSecurityToken), 16), "BOB",
                                           "NODE1", "pw", "MAIN");
  QueryValues q = Blank(55, 0);
  // The request holds bare pointers to these strings, so they are named locals that outlive the
  // call.
  std::string db = login.strings[0], user = login.strings[1], node = login.strings[2], pw = login.data2;
  q.pcString1 = db.data();
  q.pcString2 = user.data();
  q.pcString3 = node.data();
  q.byControlString1 = q.byControlString2 = q.byControlString3 = CTL_SEND_NON_PTR;
  q.pvData2 = pw.data();
  q.iData2Size = static_cast<int32_t>(pw.size());
  q.byControlData2 = CTL_SEND_NON_PTR;
  ASSERT_EQ(Call(&q), 0) << error << " " << q.stApiCA.acHardError;
  // The login's answer carries the receipt in lLong1; the commands that follow send it back in
  // stApiCA.receipt.
  const int64_t receipt = q.lLong1;
  ASSERT_NE(receipt, 0);

  // Static, so that the handler can use it without a capture. The handler fills it before the
  // reply goes out, and the test reads it after the reply has come in.
  static std::string seen;
  ScriptedDispatch::set(23, [](ThreadInfo* t) -> int64_t {
    QueryValues* r = t->pstQueryValues;
    seen = r->pcString1 ? r->pcString1 : "";
    r->stApiCA.lRowCount = 12;
    std::snprintf(r->stApiCA.acHardError, sizeof r->stApiCA.acHardError, "done");
    // Travels as the reply's return code and comes out of Call, next to the row count and text set
    // above.
    return 7;
  });
  char sql[] = "CREATE TABLE T (A INT)";
  q = Blank(23, receipt);
  q.pcString1 = sql;
  q.byControlString1 = CTL_SEND_NON_PTR;
  EXPECT_EQ(Call(&q), 7) << error;
  EXPECT_EQ(seen, sql);
  EXPECT_EQ(q.stApiCA.lRowCount, 12);
  EXPECT_STREQ(q.stApiCA.acHardError, "done");

  // These outlive the handler, which hands out only a pointer to the header; the list behind it
  // must still be there when the reply is packed.
  static char table[] = "T", text[] = "Table T not found.";
  static diagCond first{};
  static diagHeader header{};
  first = diagCond{};
  first.sConditionNumber = 1;
  std::snprintf(first.acReturnedSqlstate, sizeof first.acReturnedSqlstate, "42S02");
  first.pszTableName = table;
  first.pszMessageText = text;
  first.lMessageLength = 18;
  header = diagHeader{};
  header.sNumber = 1;
  header.pstFirstCond = &first;
  ScriptedDispatch::set(18, [](ThreadInfo* t) -> int64_t {
    t->pstQueryValues->pvData1 = &header;
    t->pstQueryValues->iInteger1 = 1;
    return 1;
  });
  EngApiCond conds[4] = {};
  q = Blank(18, receipt);
  q.pvData1 = conds;
  q.byControlData1 = CTL_RETURNED | CTL_RECEIVE_ALLOC_BUF;
  // Offers four slots. One condition comes back, so iInteger1 is 1 and conds[1] keeps its null
  // pointer.
  q.stApiCA.sNumber = 4;
  EXPECT_EQ(Call(&q), 1) << error;
  EXPECT_EQ(q.iInteger1, 1);
  EXPECT_EQ(conds[0].sConditionNumber, 1);
  EXPECT_STREQ(conds[0].pcReturnedSqlstate, "42S02");
  EXPECT_STREQ(conds[0].pszTableName, "T");
  EXPECT_STREQ(conds[0].pszMessageText, "Table T not found.");
  EXPECT_EQ(conds[1].pcReturnedSqlstate, nullptr);

  // Command 30 asks the server to build the name list.
  q = Blank(30, receipt);
  q.byControlData1 = CTL_RETURNED | CTL_RECEIVE_ALLOC_BUF;
  ScriptedDispatch::set(30, [](ThreadInfo*) -> int64_t { return 0; });
  EXPECT_EQ(Call(&q), 0) << error;
  EXPECT_EQ(q.iInteger1, 0);

  EXPECT_EQ(WdbProtocolDisconnect(&cb), 1);
  EXPECT_EQ(cb.tSocket, -1);
  EXPECT_EQ(WdbOpenSocketCount(), 0);
  EXPECT_EQ(WdbProtocolDisconnect(&cb), 1);
}

// ---------------------------------------------------------------- scripted peers

TEST_F(Live, RefusedVersionThreeIsTriedAgainAsTwoThenGivenUp) {
  // The peer serves two connections, as a refusal ends the first one. It refuses with the single
  // byte 255 in place of an answer; the client then connects afresh and offers version 2.
  for (bool secondRefused : {false, true}) {
    std::vector<uint8_t> hellos[2];
    Peer peer(2, [&](int fd, int i) {
      hellos[i].resize(20);
      if (!readAll(fd, hellos[i].data(), 20)) return;
      if (i == 0 || secondRefused) {
        uint8_t no = 255;
        writeAll(fd, &no, 1);
        return;
      }
      std::vector<uint8_t> a = Answer(2, 1, 'L', 0);
      writeAll(fd, a.data(), a.size());
    });
    Remote("Host=127.0.0.1\nPort=" + std::to_string(peer.port) + "\n");
    const int64_t rc = WdbProtocolConnect(&cb);
    // The peer's thread fills hellos, so they may be read only after the join.
    peer.join();
    EXPECT_EQ(hellos[0], (std::vector<uint8_t>{3, 3, 8, 0, 1, 0, 0xAA, 0x0D, 0, 0, 0x40, 'L', 1, 0, 1, 1, 0, 0, 0, 0}));
    ASSERT_EQ(hellos[1].size(), 20u);
    EXPECT_EQ(hellos[1][0], 2);
    if (secondRefused) {
      EXPECT_EQ(rc, CLNPK_RC_PROTOCOL);
      EXPECT_STREQ(error, "Communication protocol version mismatch");
      EXPECT_EQ(cb.tSocket, -1);
    } else {
      EXPECT_EQ(rc, 1) << error;
      EXPECT_EQ(cb.cCommVer, 2);
      // The last token byte is A0 + 15 = AF, which shows that the whole 36-byte answer was read on
      // the second connection.
      EXPECT_EQ(cb.acSecurityToken[15], 0xAF);
      WdbProtocolDisconnect(&cb);
    }
    EXPECT_EQ(WdbOpenSocketCount(), 0);
  }
}

TEST_F(Live, PeerAskingForTlsIsRefused) {
  Peer peer(1, [](int fd, int) {
    uint8_t hello[20];
    if (!readAll(fd, hello, 20)) return;
    std::vector<uint8_t> a = Answer(3, 1, 'L', 1);
    // Only the 20 fixed bytes are sent, without a token: the client has to refuse on the TLS byte
    // alone.
    writeAll(fd, a.data(), 20);
  });
  // The port stands under PN here and under Port in the other tests; both keys are understood.
  Remote("Host=127.0.0.1\nPN=" + std::to_string(peer.port) + "\n");
  EXPECT_EQ(WdbProtocolConnect(&cb), CLNPK_RC_PROTOCOL);
  peer.join();
  EXPECT_STREQ(error, "Remote server requires TLS");
  EXPECT_EQ(cb.tSocket, -1);
  EXPECT_EQ(WdbOpenSocketCount(), 0);
}

// A big-endian type-4 peer: the request arrives byte-reversed, a long reply
// grows the buffer, the peer's address replaces the server name.
TEST_F(Live, BigEndianPeerAndReplyLongerThanTheBuffer) {
  constexpr int32_t kBlock = 100000;
  std::vector<uint8_t> request;
  Peer peer(1, [&](int fd, int) {
    uint8_t hello[20];
    if (!readAll(fd, hello, 20)) return;
    std::vector<uint8_t> a = Answer(3, 4, 'B', 0);
    writeAll(fd, a.data(), a.size());
    request.resize(10);
    if (!readAll(fd, request.data(), 10)) return;
    // The body length stands big-endian in bytes 2 to 5 of the 10-byte header: 0, 0, 1, 44 would
    // mean 300 bytes still to read.
    const uint32_t body = (uint32_t{request[2]} << 24) | (uint32_t{request[3]} << 16) | (uint32_t{request[4]} << 8) |
                          request[5];
    request.resize(10 + body);
    if (!readAll(fd, request.data() + 10, body)) return;
    // The reply: fixed part, empty communication area, block 2 of kBlock bytes.
    std::vector<uint8_t> r(16 + 115 + 1 + 4 + 1 + 16 + 8 + kBlock, 0);
    PkCursor c = PkOver(r.data(), static_cast<int64_t>(r.size()));
    c.swap = true;
    // Room for the header, which is encoded last because it holds the body length.
    PkZero(&c, 10);
    Pk16(&c, 4);
    Pk16(&c, 10000);
    Pk16(&c, 10000);
    Pk16(&c, 23);
    Pk64(&c, -5);
    Pk32(&c, 0);
    Pk16(&c, 3);
    Pk16(&c, 0);
    for (int i = 0; i < 5; ++i) PkPtr(&c, nullptr);
    Pk32(&c, 0);
    Pk32(&c, kBlock);
    PkPtr(&c, nullptr);
    // Any non-null pointer marks the field as present. This one stands for the second data block,
    // and the fifth control byte below belongs to it.
    PkPtr(&c, &c);
    // The + 0 makes the element an int, as a braced list in a range loop needs one type
    // throughout.
    for (int control : {0, 0, 0, 0, CTL_RETURNED + 0, 0, 0}) Pk8(&c, control);
    PkZero(&c, 38);
    PkStr(&c, "");
    Pk16(&c, 0);
    Pk16(&c, 0);
    PkStr(&c, "");
    Pk32(&c, 0);
    Pk64(&c, 0);
    Pk32(&c, 0);
    PkAlign8(&c);
    for (int32_t i = 0; i < kBlock; ++i) Pk8(&c, i % 251);
    r.resize(static_cast<size_t>(c.pos));
    xmsghdr_t h{33, static_cast<int32_t>(c.pos - 10), 0};
    xmsghdr_encode(&h, r.data(), true);
    // In pieces, so that the client's buffer grows mid-packet.
    for (size_t at = 0; at < r.size(); at += 7000) writeAll(fd, r.data() + at, std::min<size_t>(7000, r.size() - at));
  });
  Remote("Host=127.0.0.1\nPort=" + std::to_string(peer.port) + "\n");
  ASSERT_EQ(WdbProtocolConnect(&cb), 1) << error;
  EXPECT_TRUE(cb.bNeedToSwap);
  EXPECT_EQ(cb.cSrvEndian, 'B');
  EXPECT_EQ(cb.cSrvType, 4);
  EXPECT_STREQ(cb.acServer, "127.000.000.001");
  std::vector<char> block(kBlock, 0);
  QueryValues q = Blank(23, 0x01020304);
  q.pvData2 = block.data();
  q.iData2Size = kBlock;
  q.byControlData2 = CTL_RETURNED;
  EXPECT_EQ(Call(&q), 3) << error;
  peer.join();
  EXPECT_EQ(q.lLong1, -5);
  EXPECT_EQ(cb.uiMallocSize, cb.lReceived + 1);
  EXPECT_EQ(cb.lReceived, 144 + kBlock);  // the communication area ends at 137, the block 8-aligned
  bool same = true;
  // A period of 251 does not divide 7000, so a piece lost, doubled or put in the wrong place would
  // show.
  for (int32_t i = 0; i < kBlock; ++i) same = same && static_cast<uint8_t>(block[i]) == i % 251;
  EXPECT_TRUE(same);
  // The request: big-endian header, command and receipt.
  ASSERT_GE(request.size(), 115u);
  EXPECT_EQ(request[0], 0);
  EXPECT_EQ(request[1], 33);
  EXPECT_EQ(request[16], 0);
  EXPECT_EQ(request[17], 23);
  // The receipt 0x01020304 must read 1, 2, 3, 4 in the packet, high byte first.
  EXPECT_EQ(std::vector<uint8_t>(request.begin() + 77, request.begin() + 81), (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST_F(Live, ConnectionClosedMidReply) {
  Peer peer(1, [](int fd, int) {
    uint8_t hello[20];
    if (!readAll(fd, hello, 20)) return;
    std::vector<uint8_t> a = Answer(3, 1, 'L', 0);
    writeAll(fd, a.data(), a.size());
    std::vector<uint8_t> request(115);
    if (!readAll(fd, request.data(), 115)) return;
    // The header announces 200 body bytes and two of them follow, so the client holds 12 of 210
    // bytes when the stream ends.
    const uint8_t part[12] = {3, 0, 200, 0, 0, 0, 0, 0, 0, 0, 4, 0};
    writeAll(fd, part, sizeof part);
  });
  Remote("Host=localhost\nPort=" + std::to_string(peer.port) + "\n");
  ASSERT_EQ(WdbProtocolConnect(&cb), 1) << error;
  QueryValues q = Blank(23, 1);
  EXPECT_EQ(Call(&q), CLNPK_RC_SOCKET);
  peer.join();
  EXPECT_STREQ(error, "Connection reset by peer.  recv() = 10054   ");
  EXPECT_TRUE(Lines::has({"Clntpk", "TcpXXX", "TCP error handler = Connection reset by peer.  recv() = 10054"}));
}

// ---------------------------------------------------------------- settings and retries

TEST_F(Live, SettingsOfTheConnection) {
  // The cases fail one stage later each time: a setting missing, a service or host name that does
  // not resolve, and last a connect that is refused.
  struct Case {
    const char* items;
    int64_t rc;
    const char* text;  // part of the error text
    bool failureFlag;
  } cases[] = {
      {"Port=5000\n", CLNPK_RC_INI, "Host", false},
      {"Host=127.0.0.1\n", CLNPK_RC_INI, "Port", false},
      {"Host=127.0.0.1\nPort=nosuchcorvaneservice\n", CLNPK_RC_SOCKET, "getservbyname()", false},
      {"Host=no.such.host.invalid\nPort=5000\n", CLNPK_RC_SOCKET, "gethostbyname()", false},
      // A service name that resolves; nothing listens there on the loopback.
      {"Host=127.0.0.1\nPort=tcpmux\n", CLNPK_RC_SOCKET, "Connection refused.  connect() = 10061   ", true},
  };
  for (const Case& c : cases) {
    Remote(c.items);
    // The block and its error buffer serve all cases; text left from the case before could satisfy
    // the search below.
    error[0] = 0;
    waits.clear();
    EXPECT_EQ(WdbProtocolConnect(&cb), c.rc) << c.items;
    EXPECT_NE(std::string(error).find(c.text), std::string::npos) << c.items << error;
    EXPECT_EQ(cb.bCommsFailureConnect, c.failureFlag) << c.items;
    if (c.failureFlag) {
      // A refused connect is tried again after waits of a second. noWait only records them, so the
      // test does not take those four seconds.
      EXPECT_EQ(waits, (std::vector<int64_t>{1000, 1000, 1000, 1000}));
    }
    EXPECT_EQ(WdbOpenSocketCount(), 0);
  }
}

}  // namespace
}  // namespace clnpk_live_test
