// The in-process engine call interface over the real engine thread pool and
// the scripted dispatch: the builder table against the command table written
// out here, every wrapper sending what its builder builds, the copies of
// the communication area, the logins, the receipt check, server 3, the load
// wrappers and the diagnostics reader through command 18.
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "server/comm/cm/testing/pooltesting.h"
#include "server/comm/memres/memres.h"

namespace {

using cmtest::DispatchCall;
using cmtest::ScriptedDispatch;

// ---------------------------------------------------------------- arguments
constexpr int32_t kQd = 17;
// Needs 41 bits, so a builder that cut it to 32 would send 0x456789AB and fail the rows that use
// it.
constexpr int64_t kLong = 0x123456789AB;
constexpr int64_t kRows = 500;

// The arguments live at file scope so that their addresses stay fixed: the rows store those
// addresses as expected values, and the captureless lambdas name the same objects when they build
// or call.
char t1[] = "text one";
char t2[] = "text two";
char t3[] = "text three";
char bob[] = "BOB";
char secret[] = "secret";
sqlda in{}, out{}, multi{};
startinfo start{};
xnetinfo net{};
statinfo status{}, shortStatus{};
// Raw bytes stand in for the result structures, and the rows cast them to the interface's types.
// The alignment applies to each array in the declaration and keeps those casts on an 8-byte
// boundary. The sizes of users, mem, res, info and gov are the block sizes their rows expect.
alignas(8) unsigned char users[4960], mem[64], res[352], info[32], names[64], gov[128000];
EngApiCond conds[2];
int64_t govCount = 0;
// The builder takes this by pointer but the wrapper takes it by value, so through the wrapper the
// address differs and just the two bytes can be compared.
int16_t priv = 0x1234;
// The receipt the rows send where a command names one (the test's login).
int64_t g_receipt = 0x77;
// pw carries a name, password and receipt. anon stays empty, so the second Getrcpt row can expect
// the user PUBLIC and a null password.
mpasswd pw{}, anon{};

// Calls write into these arguments: a login stores a receipt and changes net.server to capitals,
// and the load builders set sqlabc. The wrapper test therefore runs this before each row. It
// leaves g_receipt alone, so a test that changes that must put it back itself.
void resetArguments() {
  in = {};
  out = {};
  multi = {};
  // The Blockfetch row passes no count of its own and expects 64 in lLong1, so the value has to
  // come from this field.
  multi.sqlabc = 64;
  // Getstat and Status take their size from the structure itself: the rows expect 834 and 500 both
  // as the block size and in iInteger1.
  status.size = 834;
  shortStatus.size = 500;
  pw = {};
  pw.username = bob;
  pw.password = secret;
  // The Getrcpt, Chgpass and Login rows expect this value in lLong1. It is separate from
  // g_receipt, which stands for the session the call runs on.
  pw.receipt = 0x77;
  anon = {};
  std::memset(&net, 0, sizeof net);
  std::snprintf(net.server, sizeof net.server, "remote1");
}

// One item of a request: where it points, its size and control byte. A text
// is compared by content; a local item is the wrapper's own copy of the
// argument (compared by content through a wrapper).
struct Item {
  // In the builder form this is compared as an address, so a builder must pass the caller's own
  // pointer on rather than a copy.
  const void* p = nullptr;
  int32_t size = 0;
  uint8_t ctl = 0;
  // When set, it takes precedence over p, for text that need not be one of the arguments above,
  // such as PUBLIC or a number turned into digits.
  const char* text = nullptr;
  bool local = false;
};
Item S(const char* p, uint8_t c) { return {p, 0, c}; }
Item T(const char* text, uint8_t c) { return {nullptr, 0, c, text}; }
// Sizes come in as int64_t so that sizeof results can be passed without a narrowing error in the
// braces; the largest used, 128000, fits the 32-bit field.
Item D(const void* p, int64_t n, uint8_t c, bool local = false) { return {p, static_cast<int32_t>(n), c, nullptr, local}; }
Item A(const sqlda* p, uint8_t c) { return {p, 0, c}; }

// One expected request with two ways to produce it: build fills a record directly, and call goes
// through the wrapper and the pool. Both must use the same arguments, or one expectation could not
// serve both. Names may repeat, as Getrcpt does for a named and an empty login.
struct Row {
  const char* name;
  int32_t cmd;
  int32_t qd;
  int64_t lLong;
  int32_t iInt;
  // Three strings, two data blocks and two descriptor areas, in the same order as the control
  // bytes that checkRequest collects.
  Item s1, s2, s3, d1, d2, a1, a2;
  std::function<void(QueryValues*)> build;
  std::function<int64_t(EngApiCA*)> call;
};

// The command table as the interface's users know it; control bytes
// 24 = 0x18, 51 = 0x33, 83 = 0x53, 88 = 0x58, 91 = 0x5B, 18 = 0x12, 27 = 0x1B.
std::vector<Row> Rows() {
  // The query number a fresh request holds; rows for commands that take no query number expect it
  // unchanged.
  const int32_t N = 10000;
  // An unused item: null pointer, size 0 and control byte 0. Rows that use it check that the
  // builder left that item alone.
  const Item _{};
  // Counts the closing zero byte, so "text one" gives 9. Selectinto, Desctable and Procedure send
  // their statement as data block 2 with this length, not as a string.
  const int32_t selLen = static_cast<int32_t>(std::strlen(t1) + 1);
  // The numbers and items are read when Rows() runs, but the lambdas read the globals when they
  // are called. After g_receipt changes, the table must be built again or the Qutrcpt, Enduser and
  // Logout rows would expect the old receipt. The 99 given to the RdbaFunction wrapper has no
  // counterpart in its builder, so the row expects no trace of it. Loadcolumn turns 0x12345678
  // into the decimal text 305419896.
  return {
      {"Qend", 1, kQd, 0, 0, _, _, _, _, _, _, _, [](QueryValues* q) { Setup_EngApiQend(q, kQd); },
       [](EngApiCA* c) { return EngApiQend(c, kQd); }},
      {"Rollbak", 2, N, 0, 0, _, _, _, _, _, _, _, [](QueryValues* q) { Setup_EngApiRollbak(q); },
       [](EngApiCA* c) { return EngApiRollbak(c); }},
      {"Open", 3, N, 0, 0, S(t1, 24), S(t2, 24), _, _, _, _, _, [](QueryValues* q) { Setup_EngApiOpen(q, t1, t2); },
       [](EngApiCA* c) { return EngApiOpen(c, t1, t2); }},
      {"Fetch", 4, kQd, 0, 0, _, _, _, _, _, A(&in, 51), _, [](QueryValues* q) { Setup_EngApiFetch(q, kQd, &in); },
       [](EngApiCA* c) { return EngApiFetch(c, kQd, &in); }},
      {"Gblalloc", 5, N, 0, 0, _, _, _, D(&start, sizeof start, 24), _, _, _,
       [](QueryValues* q) { Setup_EngApiGblalloc(q, &start); }, [](EngApiCA* c) { return EngApiGblalloc(c, &start); }},
      {"Getrcpt", 6, N, 0x77, 3, S(t1, 24), T("BOB", 24), S(secret, 24), D(&net, 248, 24), _, _, _,
       [](QueryValues* q) { Setup_EngApiGetrcpt(q, &net, t1, &pw, 3); },
       [](EngApiCA* c) { return EngApiGetrcpt(c, &net, t1, &pw, 3); }},
      {"Getrcpt", 6, N, 0, 0, S(t1, 24), T("PUBLIC", 24), S(nullptr, 24), _, _, _, _,
       [](QueryValues* q) { Setup_EngApiGetrcpt(q, nullptr, t1, &anon, 0); },
       [](EngApiCA* c) { return EngApiGetrcpt(c, nullptr, t1, &anon, 0); }},
      {"Gblfree", 7, N, 0, 0, S(t1, 24), _, _, _, _, _, _, [](QueryValues* q) { Setup_EngApiGblfree(q, t1); },
       [](EngApiCA* c) { return EngApiGblfree(c, t1); }},
      {"Commit", 8, N, 0, 0, _, _, _, _, _, _, _, [](QueryValues* q) { Setup_EngApiCommit(q); },
       [](EngApiCA* c) { return EngApiCommit(c); }},
      {"Qutrcpt", 9, N, g_receipt, 0, _, _, _, _, _, _, _, [](QueryValues* q) { Setup_EngApiQutrcpt(q, g_receipt); },
       [](EngApiCA* c) { return EngApiQutrcpt(c, g_receipt); }},
      {"Enduser", 10, N, g_receipt, 0, _, _, _, _, _, _, _, [](QueryValues* q) { Setup_EngApiEnduser(q, g_receipt); },
       [](EngApiCA* c) { return EngApiEnduser(c, g_receipt); }},
      {"Allusr", 11, N, 0, 0, _, _, _, D(users, 4960, 3), _, _, _,
       [](QueryValues* q) { Setup_EngApiAllusr(q, reinterpret_cast<usrstat*>(users)); },
       [](EngApiCA* c) { return EngApiAllusr(c, reinterpret_cast<usrstat*>(users)); }},
      {"Chkpriv", 13, N, 0, 0, S(t1, 24), _, _, D(&priv, 2, 24, true), _, _, _,
       [](QueryValues* q) { Setup_EngApiChkpriv(q, t1, &priv); },
       [](EngApiCA* c) { return EngApiChkpriv(c, t1, priv); }},
      {"Close", 14, N, 0, 0, _, _, _, _, _, _, _, [](QueryValues* q) { Setup_EngApiClose(q); },
       [](EngApiCA* c) { return EngApiClose(c); }},
      {"Memstats", 15, N, 0, 0, _, _, _, D(mem, 64, 27), _, _, _,
       [](QueryValues* q) { Setup_EngApiMemstats(q, reinterpret_cast<servermemout*>(mem)); },
       [](EngApiCA* c) { return EngApiMemstats(c, reinterpret_cast<servermemout*>(mem)); }},
      {"Resources", 16, N, 0, 0, _, _, _, D(res, 352, 27), _, _, _,
       [](QueryValues* q) { Setup_EngApiResources(q, reinterpret_cast<userresources*>(res), 352); },
       [](EngApiCA* c) { return EngApiResources(c, reinterpret_cast<userresources*>(res), 352); }},
      {"Sinfout", 17, N, 0, 0, _, _, _, D(info, 32, 27), _, _, _,
       [](QueryValues* q) { Setup_EngApiSinfout(q, reinterpret_cast<srvinfout*>(info)); },
       [](EngApiCA* c) { return EngApiSinfout(c, reinterpret_cast<srvinfout*>(info)); }},
      {"Sqlstates", 18, N, 0, 0, _, _, _, D(conds, 0, 7), _, _, _,
       [](QueryValues* q) { Setup_EngApiSqlstates(q, conds); }, [](EngApiCA* c) { return EngApiSqlstates(c, conds); }},
      {"Getstat", 19, N, 0, 500, _, _, _, D(&shortStatus, 500, 2), _, _, _,
       [](QueryValues* q) { Setup_EngApiGetstat(q, &shortStatus); },
       [](EngApiCA* c) { return EngApiGetstat(c, &shortStatus); }},
      {"Status", 20, N, 0, 834, _, _, _, D(&status, 834, 24), _, _, _,
       [](QueryValues* q) { Setup_EngApiStatus(q, &status); }, [](EngApiCA* c) { return EngApiStatus(c, &status); }},
      {"Chgpass", 21, N, 0x77, 0, S(bob, 24), S(secret, 24), _, _, _, _, _,
       [](QueryValues* q) { Setup_EngApiChgpass(q, &pw); }, [](EngApiCA* c) { return EngApiChgpass(c, &pw); }},
      {"Rollfwd", 22, N, 0, 0, S(t1, 24), S(t2, 24), S(t3, 24), _, _, _, _,
       [](QueryValues* q) { Setup_EngApiRollfwd(q, t1, t2, t3); },
       [](EngApiCA* c) { return EngApiRollfwd(c, t1, t2, t3); }},
      {"Command", 23, N, 0, 0, S(t1, 24), _, _, _, _, _, _, [](QueryValues* q) { Setup_EngApiCommand(q, t1); },
       [](EngApiCA* c) { return EngApiCommand(c, t1); }},
      {"Execvar", 24, kQd, 0, 0, _, _, _, _, _, A(&in, 24), _, [](QueryValues* q) { Setup_EngApiExecvar(q, kQd, &in); },
       [](EngApiCA* c) { return EngApiExecvar(c, kQd, &in); }},
      {"Prepare", 25, N, 0, 0, S(t1, 24), _, _, _, _, _, _, [](QueryValues* q) { Setup_EngApiPrepare(q, t1); },
       [](EngApiCA* c) { return EngApiPrepare(c, t1); }},
      {"Delete", 26, kQd, 0, 0, S(t1, 24), _, _, _, _, _, _, [](QueryValues* q) { Setup_EngApiDelete(q, kQd, t1); },
       [](EngApiCA* c) { return EngApiDelete(c, kQd, t1); }},
      {"Describ", 27, kQd, 0, 0, _, _, _, _, _, A(&in, 18), _, [](QueryValues* q) { Setup_EngApiDescrib(q, kQd, &in); },
       [](EngApiCA* c) { return EngApiDescrib(c, kQd, &in); }},
      {"Movefetch", 28, kQd, kLong, 5, _, _, _, _, _, A(&in, 51), _,
       [](QueryValues* q) { Setup_EngApiMovefetch(q, kQd, &in, 5, kLong); },
       [](EngApiCA* c) { return EngApiMovefetch(c, kQd, &in, 5, kLong); }},
      {"Updcur", 29, kQd, 0, 0, S(t1, 24), _, _, _, _, A(&in, 24), _,
       [](QueryValues* q) { Setup_EngApiUpdcur(q, kQd, t1, &in); },
       [](EngApiCA* c) { return EngApiUpdcur(c, kQd, t1, &in); }},
      {"Qname", 30, kQd, 0, 0, _, _, _, D(names, 0, 7), _, _, _, [](QueryValues* q) { Setup_EngApiQname(q, kQd, names); },
       [](EngApiCA* c) { return EngApiQname(c, kQd, names); }},
      {"Numuser", 31, N, 0, 0, _, _, _, _, _, _, _, [](QueryValues* q) { Setup_EngApiNumuser(q); },
       [](EngApiCA* c) { return EngApiNumuser(c); }},
      {"RdbaFunction", 32, N, kLong, 2, S(t1, 24), _, _, _, _, _, _,
       [](QueryValues* q) { Setup_EngApiRdbaFunction(q, 2, t1, kLong); },
       [](EngApiCA* c) { return EngApiRdbaFunction(c, 2, t1, kLong, 99); }},
      {"Selectinto", 33, N, 0, 0, _, _, _, _, D(t1, selLen, 24), A(&in, 24), A(&out, 51),
       [](QueryValues* q) { Setup_EngApiSelectinto(q, t1, &in, &out); },
       [](EngApiCA* c) { return EngApiSelectinto(c, t1, &in, &out); }},
      {"Desctable", 34, N, 0, 0, _, _, _, _, D(t1, selLen, 24), _, A(&out, 18),
       [](QueryValues* q) { Setup_EngApiDesctable(q, t1, &out); },
       [](EngApiCA* c) { return EngApiDesctable(c, t1, &out); }},
      {"Blockfetch", 35, kQd, 64, 0, _, _, _, _, _, _, A(&multi, 83),
       [](QueryValues* q) { Setup_EngApiBlockfetch(q, kQd, &multi); },
       [](EngApiCA* c) { return EngApiBlockfetch(c, kQd, &multi); }},
      {"Procedure", 36, N, 0, 0, _, _, _, _, D(t1, selLen, 24), A(&in, 24), A(&out, 51),
       [](QueryValues* q) { Setup_EngApiProcedure(q, t1, &in, &out); },
       [](EngApiCA* c) { return EngApiProcedure(c, t1, &in, &out); }},
      {"Fillgov", 37, N, 0, 0, _, _, _, D(gov, 128000, 24), D(&govCount, 8, 27), _, _,
       [](QueryValues* q) { Setup_EngApiFillgov(q, reinterpret_cast<stSysGovernor*>(gov), &govCount); },
       [](EngApiCA* c) { return EngApiFillgov(c, reinterpret_cast<stSysGovernor*>(gov), &govCount); }},
      {"Loadbegin", 38, N, 0, 0, S(t1, 24), _, _, _, _, A(&in, 24), A(&out, 18),
       [](QueryValues* q) { Setup_EngApiLoadbegin(q, t1, &in, &out); },
       [](EngApiCA* c) { return EngApiLoadbegin(c, t1, &in, &out); }},
      {"Loaddata", 39, N, kRows, 0, _, _, _, _, _, A(&in, 88), A(&out, 91),
       [](QueryValues* q) { Setup_EngApiLoaddata(q, kRows, &in, &out); },
       [](EngApiCA* c) { return EngApiLoaddata(c, kRows, &in, &out); }},
      {"Loadindex", 40, N, 0, 0, _, _, _, _, _, _, _, [](QueryValues* q) { Setup_EngApiLoadindex(q); },
       [](EngApiCA* c) { return EngApiLoadindex(c); }},
      {"DCDescribe", 48, kQd, 1, 0, _, _, _, _, _, A(&in, 18), _,
       [](QueryValues* q) { Setup_EngApiDCDescribe(q, kQd, &in); },
       [](EngApiCA* c) { return EngApiDCDescribe(c, kQd, &in); }},
      {"DCExec", 49, kQd, 0, 0, _, _, _, _, _, A(&in, 24), _, [](QueryValues* q) { Setup_EngApiDCExec(q, kQd, &in); },
       [](EngApiCA* c) { return EngApiDCExec(c, kQd, &in); }},
      {"DCValues", 50, kQd, kLong, 0, _, _, _, _, _, A(&in, 83), _,
       [](QueryValues* q) { Setup_EngApiDCValues(q, kQd, kLong, &in); },
       [](EngApiCA* c) { return EngApiDCValues(c, kQd, kLong, &in); }},
      {"DCTokens", 51, kQd, kLong, 0, _, _, _, _, _, A(&in, 83), _,
       [](QueryValues* q) { Setup_EngApiDCTokens(q, kQd, kLong, &in); },
       [](EngApiCA* c) { return EngApiDCTokens(c, kQd, kLong, &in); }},
      {"Prepvar", 52, N, 0, 0, S(t1, 24), _, _, _, _, A(&in, 18), _,
       [](QueryValues* q) { Setup_EngApiPrepvar(q, t1, &in); }, [](EngApiCA* c) { return EngApiPrepvar(c, t1, &in); }},
      {"Descvar", 53, kQd, 0, 0, _, _, _, _, _, A(&in, 18), _, [](QueryValues* q) { Setup_EngApiDescvar(q, kQd, &in); },
       [](EngApiCA* c) { return EngApiDescvar(c, kQd, &in); }},
      {"Login", 55, N, 0x77, 0, S(t1, 24), T("BOB", 24), S(secret, 24), D(&net, 248, 24), _, _, _,
       [](QueryValues* q) { Setup_EngApiLogin(q, &net, t1, &pw); },
       [](EngApiCA* c) { return EngApiLogin(c, &net, t1, &pw); }},
      {"Logout", 56, N, g_receipt, 0, _, _, _, _, _, _, _, [](QueryValues* q) { Setup_EngApiLogout(q, g_receipt); },
       [](EngApiCA* c) { return EngApiLogout(c, g_receipt); }},
      {"PrepCommit", 60, N, 0, 0, _, _, _, _, _, _, _, [](QueryValues* q) { Setup_EngApiPrepCommit(q); },
       [](EngApiCA* c) { return EngApiPrepCommit(c); }},
      {"ExecCommit", 61, N, 0, 0, _, _, _, _, _, _, _, [](QueryValues* q) { Setup_EngApiExecCommit(q); },
       [](EngApiCA* c) { return EngApiExecCommit(c); }},
      {"Loadcolumn", 62, N, kRows, 9, T("305419896", 24), _, _, _, _, A(&in, 88), _,
       [](QueryValues* q) { Setup_EngApiLoadcolumn(q, 9, kRows, &in, "305419896"); },
       [](EngApiCA* c) { return EngApiLoadcolumn(c, 9, kRows, &in, 0x12345678); }},
  };
}

// What the dispatch saw: the record and the bytes its items pointed to then.
struct Seen {
  // A shallow copy: its pointers may lead to memory that belonged to the wrapper and is gone once
  // the call returns. Code that runs later should read the texts below, not follow these.
  QueryValues q;
  std::string s1, s2, s3, d1;
  bool s1set, s2set, s3set;
};
// Null becomes an empty string here, so a check that must tell the two apart has to look at the
// pointer.
std::string textOf(const char* p) { return p ? p : ""; }
// Has to run inside the dispatch when a wrapper is under test, while the strings and any local
// copies still exist.
Seen snapshot(const QueryValues* q) {
  Seen s{*q, textOf(q->pcString1), textOf(q->pcString2), textOf(q->pcString3), "",
         q->pcString1 != nullptr, q->pcString2 != nullptr, q->pcString3 != nullptr};
  // Just small blocks are copied, which covers the 2-byte privilege value. Larger blocks and those
  // sent with size 0 leave d1 empty and are checked by address.
  if (q->pvData1 && q->iData1Size > 0 && q->iData1Size <= 8)
    s.d1.assign(static_cast<const char*>(q->pvData1), static_cast<size_t>(q->iData1Size));
  return s;
}

// Compares in one of three ways: by content if the row gives a text, by content and null state
// through a wrapper, and by address for a builder.
void checkString(const char* where, const Item& e, const char* p, const std::string& seen, bool viaWrapper) {
  if (e.text) {
    EXPECT_EQ(seen, e.text) << where;
  } else if (viaWrapper) {
    // Through a wrapper the string may be a copy, so the pointer itself says just whether there
    // was one. The content comes from the snapshot, since p may no longer be valid here.
    EXPECT_EQ(p != nullptr, e.p != nullptr) << where;
    if (e.p) {
      EXPECT_EQ(seen, static_cast<const char*>(e.p)) << where;
    }
  } else {
    EXPECT_EQ(static_cast<const void*>(p), e.p) << where;
  }
}

// The request against its row: every item, the numbers, and nothing else
// set (builder form) or, through a wrapper, what the dispatch saw.
void checkRequest(const Row& r, const Seen& s, bool viaWrapper) {
  const QueryValues& q = s.q;
  std::string w = std::string(r.name) + (viaWrapper ? " (wrapper)" : "");
  EXPECT_EQ(q.iCommand, r.cmd) << w;
  EXPECT_EQ(q.iQueryId, r.qd) << w;
  EXPECT_EQ(q.lLong1, r.lLong) << w;
  EXPECT_EQ(q.iInteger1, r.iInt) << w;
  checkString((w + " S1").c_str(), r.s1, q.pcString1, s.s1, viaWrapper);
  checkString((w + " S2").c_str(), r.s2, q.pcString2, s.s2, viaWrapper);
  checkString((w + " S3").c_str(), r.s3, q.pcString3, s.s3, viaWrapper);
  // The in-process login runs with the login record in data block 1.
  if (!(viaWrapper && r.cmd == 6)) {
    // The wrapper's own copy has another address, so the bytes taken in the dispatch are compared
    // with those of the argument.
    if (viaWrapper && r.d1.local) {
      EXPECT_EQ(s.d1, std::string(static_cast<const char*>(r.d1.p), static_cast<size_t>(r.d1.size))) << w;
    } else {
      // Data blocks that are not local must arrive with the caller's address even through a
      // wrapper, as the engine side writes results such as statistics straight into them.
      EXPECT_EQ(q.pvData1, r.d1.p) << w;
    }
    EXPECT_EQ(q.iData1Size, r.d1.size) << w;
  }
  EXPECT_EQ(q.pvData2, r.d2.p) << w;
  EXPECT_EQ(q.iData2Size, r.d2.size) << w;
  EXPECT_EQ(static_cast<const void*>(q.pstSqlda), r.a1.p) << w;
  EXPECT_EQ(static_cast<const void*>(q.pstSqlda2), r.a2.p) << w;
  // The order here must match got below, and both follow the order of the items in Row.
  const uint8_t want[7] = {r.s1.ctl, r.s2.ctl, r.s3.ctl, r.d1.ctl, r.d2.ctl, r.a1.ctl, r.a2.ctl};
  const uint8_t got[7] = {q.byControlString1, q.byControlString2, q.byControlString3, q.byControlData1,
                          q.byControlData2,   q.byControlSqlda,   q.byControlSqlda2};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(got[i], want[i]) << w << " control byte " << i;
  // The byte comparison below suits a builder's record alone: by the time the dispatch sees a
  // request, the wrapper has also filled in the communication area, such as its receipt.
  if (viaWrapper) return;

  // Nothing else differs from a fresh request.
  EXPECT_EQ(q.iRealQueryId, r.qd) << w;
  // Starts from a fresh record and takes over the fields already checked above. Any difference
  // that remains is a byte the builder changed without the table knowing. A new field in the
  // record needs a check above and a line here if a builder sets it.
  QueryValues expect;
  InitQueryValues(&expect);
  expect.iCommand = q.iCommand;
  expect.iQueryId = q.iQueryId;
  expect.iRealQueryId = q.iRealQueryId;
  expect.lLong1 = q.lLong1;
  expect.iInteger1 = q.iInteger1;
  expect.pcString1 = q.pcString1;
  expect.pcString2 = q.pcString2;
  expect.pcString3 = q.pcString3;
  expect.pvData1 = q.pvData1;
  expect.pvData2 = q.pvData2;
  expect.iData1Size = q.iData1Size;
  expect.iData2Size = q.iData2Size;
  expect.pstSqlda = q.pstSqlda;
  expect.pstSqlda2 = q.pstSqlda2;
  // Copies all seven control bytes in one go, which relies on them lying next to each other in the
  // record, starting with byControlString1.
  std::memcpy(&expect.byControlString1, &q.byControlString1, 7);
  // Comparing raw bytes includes padding. That works because InitQueryValues gives each byte a
  // defined value, which the FreshRequest test checks.
  EXPECT_EQ(std::memcmp(&expect, &q, sizeof q), 0) << w;
}

TEST(MemresBuilders, FreshRequest) {
  QueryValues q;
  // Filled with junk first, so that a byte InitQueryValues forgets shows up as 0xAB instead of
  // passing by luck.
  std::memset(&q, 0xAB, sizeof q);
  InitQueryValues(&q);
  EXPECT_EQ(q.iStructVersion, 4);
  EXPECT_EQ(q.iQueryId, 10000);
  EXPECT_EQ(q.iRealQueryId, 10000);
  EXPECT_EQ(q.iReturnCode, -363);
  // With the four fields that have other defaults set to zero, the whole record must be zero,
  // padding included.
  q.iStructVersion = q.iQueryId = q.iRealQueryId = q.iReturnCode = 0;
  const unsigned char* b = reinterpret_cast<const unsigned char*>(&q);
  for (size_t i = 0; i < sizeof q; ++i) ASSERT_EQ(b[i], 0) << "byte " << i;
}

TEST(MemresBuilders, EveryRowOfTheTable) {
  resetArguments();
  std::set<std::string> covered;
  for (const Row& r : Rows()) {
    QueryValues q;
    // The junk proves that each builder starts the record afresh itself and does not count on the
    // caller to do so.
    std::memset(&q, 0x5A, sizeof q);
    r.build(&q);
    checkRequest(r, snapshot(&q), false);
    // A set, so the two Getrcpt rows count once: 51 rows give 50 names.
    covered.insert(r.name);
  }
  // Every builder the interface has is in the table above.
  std::set<std::string> builders;
// MEMRES_BUILDERS applies the macro to each builder in the interface's list, and the macro turns
// the name into text. A builder added to that list without a row here makes the comparison below
// fail.
#define MR_NAME(name, ...) builders.insert(#name);
  MEMRES_BUILDERS(MR_NAME)
#undef MR_NAME
  EXPECT_EQ(covered, builders);
  EXPECT_EQ(builders.size(), 50u);
  // The load builder sets the row count of both areas.
  EXPECT_EQ(in.sqlabc, kRows);
  // The areas were reset once before the loop and not since, so 500 can come from nothing but a
  // builder.
  EXPECT_EQ(out.sqlabc, kRows);
}

// ---------------------------------------------------------------- the pool
class Memres : public cmtest::PoolTest {
 protected:
  void SetUp() override {
    cmtest::PoolTest::SetUp();
    resetArguments();
    // Comes last, after the base set-up and the arguments, so that the pool starts with both in
    // place.
    StartPool(2);
  }
  // A session logged in through the interface.
  EngApiCA LoggedIn() {
    // The area is returned by value, so each test owns its session's area. With an empty password
    // record the login goes out as PUBLIC. The login itself counts as a dispatch call, so tests
    // that count calls take their starting number after this.
    EngApiCA ca{};
    // Not zero, so that tests can recognise the value when it arrives in the dispatch.
    ca.lThreadId = 7;
    mpasswd p{};
    // EXPECT rather than ASSERT, because a fatal assertion can be used only in a function that
    // returns void.
    EXPECT_EQ(EngApiGetrcpt(&ca, nullptr, "db", &p, 1), 0);
    EXPECT_NE(ca.receipt & CM_RECEIPT_MASK, 0);
    return ca;
  }
};

TEST_F(Memres, EveryWrapperSendsWhatItsBuilderBuilds) {
  // The scripts run on engine threads, so their appends are guarded. The test thread reads the
  // vectors after the call has returned, when the request is finished.
  std::mutex mu;
  std::vector<Seen> seen;
  std::vector<EngApiCA> areas;
  // Covers the commands of all rows, 1 to 62. Command 6 must still perform the login, or LoggedIn
  // would get no receipt.
  for (int32_t cmd = 1; cmd <= 62; ++cmd) {
    ScriptedDispatch::set(cmd, [&, cmd](ThreadInfo* t) {
      {
        std::lock_guard<std::mutex> g(mu);
        // The snapshot is taken here and not after the call, because the texts may exist just for
        // the length of the request.
        seen.push_back(snapshot(t->pstQueryValues));
        areas.push_back(t->pstQueryValues->stApiCA);
      }
      return cmd == 6 ? ScriptedDispatch::login(t) : int64_t{0};
    });
  }
  const size_t rows = Rows().size();
  for (size_t i = 0; i < rows; ++i) {
    resetArguments();
    // A new session for each row, since rows such as Enduser, Qutrcpt and Logout name the receipt
    // they run on and must not affect the next row.
    EngApiCA ca = LoggedIn();
    // Must be set before Rows() is called below, because the table copies the receipt into its
    // expected numbers.
    g_receipt = ca.receipt;
    ca.sBulkFlag = 3;
    // The row built now that the receipt is known.
    const Row row = Rows()[i];
    // Read after the login, which added an entry of its own. The call must then add exactly one
    // more.
    const size_t before = seen.size();
    EXPECT_EQ(row.call(&ca), 0) << row.name;
    ASSERT_EQ(seen.size(), before + 1) << row.name;
    checkRequest(row, seen.back(), true);
    const EngApiCA& sent = areas.back();
    EXPECT_EQ(sent.receipt, g_receipt) << row.name;
    EXPECT_EQ(sent.lThreadId, 7) << row.name;
    EXPECT_EQ(sent.sBulkFlag, 3) << row.name;
  }
  // resetArguments does not restore this, and the builder test also uses it.
  g_receipt = 0x77;
}

TEST_F(Memres, TheAreaTakesBackExactlyTheListedFields) {
  EngApiCA ca = LoggedIn();
  const int64_t receipt = ca.receipt;
  // The caller's values differ from those the script writes below, so a field copied in the wrong
  // direction is noticed.
  ca.sBulkFlag = 4;
  ca.pszPriority = "LOW";
  ca.sNumber = 9;
  ca.lRowCount = 99;
  EngApiCA sent{};
  // Static, so the pointer handed back in the area is still valid after the dispatch has returned;
  // it is compared by address below.
  static const char kFunction[] = "SELECT";
  ScriptedDispatch::set(23, [&](ThreadInfo* t) {
    EngApiCA& a = t->pstQueryValues->stApiCA;
    // Copied before the script overwrites the area, to keep what the wrapper sent.
    sent = a;
    a.receipt = 0x5555;
    a.pszPriority = "HIGH";
    a.sBulkFlag = 77;
    a.lServerId = 2;
    a.lThreadId = 8;
    std::snprintf(a.acHardError, sizeof a.acHardError, "hard");
    std::memset(a.acFiller, 'f', sizeof a.acFiller);
    a.sNumber = 2;
    a.sMore = 3;
    a.pszCommandFunction = kFunction;
    a.lCommandFunctionCode = 85;
    a.lRowCount = 12;
    a.lTransactionActive = 1;
    // The dispatch's result must come back as the wrapper's own return value, even when it is not
    // zero.
    return int64_t{100};
  });
  EXPECT_EQ(EngApiCommand(&ca, "select 1"), 100);
  // In: the four fields only.
  EXPECT_EQ(sent.receipt, receipt);
  EXPECT_EQ(sent.lThreadId, 7);
  EXPECT_EQ(sent.sBulkFlag, 4);
  // The caller had LOW here, so null shows that the priority does not travel with the request.
  EXPECT_EQ(sent.pszPriority, nullptr);
  EXPECT_EQ(sent.sNumber, 0);
  EXPECT_EQ(sent.lRowCount, 0);
  // Back: everything listed, not the receipt, priority or bulk flag.
  EXPECT_EQ(ca.receipt, receipt);
  EXPECT_STREQ(ca.pszPriority, "LOW");
  EXPECT_EQ(ca.sBulkFlag, 4);
  EXPECT_EQ(ca.lServerId, 2);
  EXPECT_EQ(ca.lThreadId, 8);
  EXPECT_STREQ(ca.acHardError, "hard");
  EXPECT_EQ(ca.acFiller[0], 'f');
  // The first and the last of 32 bytes are checked, which would expose a copy that stops short, as
  // a string copy might.
  EXPECT_EQ(ca.acFiller[31], 'f');
  EXPECT_EQ(ca.sNumber, 2);
  EXPECT_EQ(ca.sMore, 3);
  EXPECT_EQ(ca.pszCommandFunction, kFunction);
  EXPECT_EQ(ca.lCommandFunctionCode, 85);
  EXPECT_EQ(ca.lRowCount, 12);
  EXPECT_EQ(ca.lTransactionActive, 1);
}

TEST_F(Memres, GetrcptSendsPublicAndStoresTheNewReceipt) {
  std::string user;
  int32_t tries = 0;
  ScriptedDispatch::set(6, [&](ThreadInfo* t) {
    // For command 6 the login record is in data block 1 by the time the dispatch runs, which is
    // why checkRequest does not compare that block for this command.
    user = static_cast<mpasswd*>(t->pstQueryValues->pvData1)->username;
    tries = t->pstQueryValues->iInteger1;
    // A login does hand the bulk flag back to the caller, unlike the ordinary command in the test
    // before.
    t->pstQueryValues->stApiCA.sBulkFlag = 0x21;
    return ScriptedDispatch::login(t);
  });
  EngApiCA ca{};
  mpasswd p{};
  EXPECT_EQ(EngApiGetrcpt(&ca, &net, "db", &p, 2), 0);
  EXPECT_EQ(user, "PUBLIC");
  EXPECT_EQ(tries, 2);
  // The server name was set to remote1; the call changes it to capitals in the caller's own
  // structure.
  EXPECT_STREQ(net.server, "REMOTE1");
  ASSERT_NE(p.receipt & CM_RECEIPT_MASK, 0);
  EXPECT_EQ(ca.receipt, p.receipt);
  EXPECT_EQ(ca.sBulkFlag, 0x21);
  // The receipt names the session's slot.
  ScriptedDispatch::set(23, [](ThreadInfo*) { return int64_t{0}; });
  EXPECT_EQ(EngApiCommand(&ca, "commit"), 0);
  CmUser* u = nullptr;
  // A failed lookup would leave u null, so the test has to stop here before reading the name.
  ASSERT_TRUE(GetCmUserByReceipt(&u, p.receipt, 0));
  EXPECT_STREQ(u->acUserName, "PUBLIC");
}

// An area of server 3 goes to the server-to-server client: a login names a
// connection the settings do not hold, the other calls a receipt it never
// handed out.
TEST_F(Memres, ServerThreeNeverReachesAnEngineThread) {
  // A writable array, because mkdtemp replaces the six X characters in place.
  char dir[] = "/tmp/memresXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string ini = std::string(dir) + "/corvane.ini";
  // The temporary stream is closed at the end of the statement, so the file is complete before it
  // is read. It has no connection sections, which is what makes the logins fail with -3.
  std::ofstream(ini) << "[client]\n";
  const char* old = getenv("CORVANE");
  // Copied, because the pointer from getenv may no longer be valid after setenv; later just its
  // null state is used.
  std::string saved = old ? old : "";
  setenv("CORVANE", (std::string("SUPPORT:") + dir).c_str(), 1);
  // Logs in before the server number is changed, so this login does reach the dispatch and must
  // come before the count is taken.
  EngApiCA base = LoggedIn();
  const size_t before = ScriptedDispatch::calls().size();
  // The current form of the network information is told by its mark.
  static xnetinfo marked;
  marked = net;
  marked.vermark = 0xFFFFFFFF;
  marked.size = sizeof marked;
  struct Case {
    const char* name;
    std::function<int64_t(EngApiCA*)> call;
    int64_t rc;
    const char* text;
  } cases[] = {
      {"Login", [](EngApiCA* c) { return EngApiLogin(c, &marked, "db", &pw); }, -3, "[Connection REMOTE1] section"},
      {"Unmarked", [](EngApiCA* c) { return EngApiLogin(c, &net, "db", &pw); }, -3, "[Connection ] section"},
      {"Command", [](EngApiCA* c) { return EngApiCommand(c, "select 1"); }, -95, "Invalid receipt"},
      {"Qend", [](EngApiCA* c) { return EngApiQend(c, kQd); }, -95, "Invalid receipt"},
      {"Getrcpt", [](EngApiCA* c) { return EngApiGetrcpt(c, nullptr, "db", &pw, 1); }, -3, "[Connection ] section"},
      {"Gblalloc", [](EngApiCA* c) { return EngApiGblalloc(c, &start); }, -95, "Invalid receipt"},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, so that an error text left by one cannot satisfy the next.
    EngApiCA ca = base;
    ca.lServerId = 3;
    EXPECT_EQ(c.call(&ca), c.rc) << c.name;
    EXPECT_NE(std::string(ca.acHardError).find(c.text), std::string::npos) << c.name << ": " << ca.acHardError;
    EXPECT_EQ(ca.lServerId, 3) << c.name;
  }
  // Just the Unmarked case passes net, as marked is a copy. So the name is put in capitals in the
  // caller's structure even there, where the error text shows it as empty.
  EXPECT_STREQ(net.server, "REMOTE1");
  EXPECT_EQ(ScriptedDispatch::calls().size(), before);
  // The environment belongs to the whole process, so later tests would otherwise look in a
  // directory that is removed below.
  if (old) {
    setenv("CORVANE", saved.c_str(), 1);
  } else {
    unsetenv("CORVANE");
  }
  // The file goes first, since rmdir removes only an empty directory.
  std::remove(ini.c_str());
  rmdir(dir);
}

TEST_F(Memres, ReceiptsNoSlotHoldsAreRefusedSaveForTheSlotTakingCommands) {
  EngApiCA ca{};
  ca.receipt = 0x7777;
  // An earlier text, to show that the refusal replaces it.
  std::snprintf(ca.acHardError, sizeof ca.acHardError, "old");
  EXPECT_EQ(EngApiCommand(&ca, "select 1"), -95);
  EXPECT_STREQ(ca.acHardError, "Invalid receipt. (Should register first)");
  EXPECT_TRUE(ScriptedDispatch::calls().empty());
  // Enduser sends its own receipt: one no slot holds fails the same way.
  EngApiCA end{};
  EXPECT_EQ(EngApiEnduser(&end, 0x7778), -95);
  // The area began with receipt 0, so the wrapper has put its argument there, and the failed call
  // leaves it in place.
  EXPECT_EQ(end.receipt, 0x7778);
  EXPECT_TRUE(ScriptedDispatch::calls().empty());

  for (int32_t cmd : {5, 7}) ScriptedDispatch::set(cmd, [](ThreadInfo*) { return int64_t{0}; });
  // Gblalloc and Getrcpt share this area with receipt 0, so neither depends on an earlier login.
  EngApiCA none{};
  mpasswd p{};
  EXPECT_EQ(EngApiGblalloc(&none, &start), 0);
  EXPECT_EQ(EngApiGetrcpt(&none, nullptr, "db", &p, 0), 0);
  // The first area now holds a receipt; a new one is needed to show that Gblfree also works
  // without.
  EngApiCA none2{};
  EXPECT_EQ(EngApiGblfree(&none2, "keep.chg"), 0);
  std::vector<DispatchCall> calls = ScriptedDispatch::calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].iCommand, 5);
  EXPECT_EQ(calls[1].iCommand, 6);
  EXPECT_EQ(calls[2].iCommand, 7);
}

TEST_F(Memres, LoadWrappers) {
  EngApiCA ca = LoggedIn();
  int64_t seenRows = 0;
  int32_t seenIn = 0, seenOut = 0, column = 0;
  std::string text;
  ScriptedDispatch::set(39, [&](ThreadInfo* t) {
    QueryValues* q = t->pstQueryValues;
    seenRows = q->lLong1;
    seenIn = q->pstSqlda->sqlabc;
    seenOut = q->pstSqlda2->sqlabc;
    return int64_t{0};
  });
  ScriptedDispatch::set(62, [&](ThreadInfo* t) {
    QueryValues* q = t->pstQueryValues;
    text = q->pcString1;
    column = q->iInteger1;
    seenRows = q->lLong1;
    return int64_t{0};
  });
  // Two different starting values, neither of them 500, so both counts must have been written by
  // the call.
  in.sqlabc = 1;
  out.sqlabc = 2;
  EXPECT_EQ(EngApiLoaddata(&ca, 500, &in, &out), 0);
  EXPECT_EQ(seenRows, 500);
  EXPECT_EQ(seenIn, 500);
  EXPECT_EQ(seenOut, 500);
  EXPECT_EQ(in.sqlabc, 500);
  EXPECT_EQ(out.sqlabc, 500);

  // The number goes out as the decimal text of its low 32 bits, read as signed. The high half is
  // dropped: 0x7FFFFFFF00000001 gives 1, and 0xFFFFFFFF gives -1.
  struct Case {
    int64_t receipt;
    const char* text;
  } cases[] = {
      {0x12345678, "305419896"},
      {static_cast<int64_t>(0xFFFFFFFF80000000ULL), "-2147483648"},
      {0x7FFFFFFF00000001, "1"},
      {0xFFFFFFFF, "-1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EngApiLoadcolumn(&ca, 4, 250, &in, c.receipt), 0);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(column, 4);
    EXPECT_EQ(seenRows, 250);
    // The earlier load left 500 here, so 250 shows that Loadcolumn sets the count too.
    EXPECT_EQ(in.sqlabc, 250);
  }
}

// The trace library's diagnostics reader, now served by command 18.
TEST_F(Memres, DiagnosticsReaderThroughCommandEighteen) {
  // Has to come before x_dgeterr is used below, as it connects the reader to command 18.
  MemresInstallHooks();
  EngApiCA ca = LoggedIn();
  ScriptedDispatch::set(23, [](ThreadInfo* t) {
    t->pstQueryValues->stApiCA.sNumber = 2;
    return int64_t{-16};
  });
  int16_t room = 0;
  // size starts at -1 because the expected value is 0, which an unset variable could otherwise
  // match.
  int32_t ctl = 0, size = -1;
  ScriptedDispatch::set(18, [&](ThreadInfo* t) {
    QueryValues* q = t->pstQueryValues;
    // For command 18 the area carries the number of conditions the failed command reported, here
    // 2, which the check on room confirms.
    room = q->stApiCA.sNumber;
    ctl = q->byControlData1;
    size = q->iData1Size;
    // The script writes two entries into the block it is given, so the reader must provide room
    // for as many as sNumber says.
    auto* c = static_cast<EngApiCond*>(q->pvData1);
    c[0].sConditionNumber = 1;
    c[0].pcReturnedSqlstate = "42000";
    c[0].pszMessageText = "bad";
    c[0].pszSchemaName = "S";
    c[0].pszTableName = "T";
    c[1].sConditionNumber = 2;
    c[1].pcReturnedSqlstate = "01000";
    c[1].pszMessageText = "second";
    return int64_t{0};
  });
  EXPECT_EQ(EngApiCommand(&ca, "select * from t"), -16);
  EXPECT_EQ(ca.sNumber, 2);
  char msg[1024];
  EXPECT_EQ(x_dgeterr(&ca, -16, msg), 1);
  // Just the first condition appears in the text; "second" does not.
  EXPECT_STREQ(msg, "Error state 42000.  bad  Table: S.T");
  EXPECT_EQ(room, 2);
  EXPECT_EQ(ctl, 7);
  EXPECT_EQ(size, 0);

  // The SQL layer's form: its diagnostics header handed back in the block.
  static char text[] = "Unknown or system table", schema[] = "PUBLIC", table[] = "NOSUCH";
  // Static, because the reader follows these pointers after the script has returned, and the
  // captureless script below names the header.
  static diagCond cond{};
  static diagHeader header{};
  cond.sConditionNumber = 1;
  std::snprintf(cond.acReturnedSqlstate, sizeof cond.acReturnedSqlstate, "90400");
  cond.pszMessageText = text;
  cond.pszSchemaName = schema;
  cond.pszTableName = table;
  header.sNumber = 1;
  header.pstFirstCond = &cond;
  ScriptedDispatch::set(23, [](ThreadInfo* t) {
    t->pstQueryValues->stApiCA.sNumber = 1;
    return int64_t{-28};
  });
  ScriptedDispatch::set(18, [](ThreadInfo* t) {
    // Instead of filling the given block, the script swaps the pointer for its own header and
    // returns 1, where the first form returned 0. The reader has to cope with both.
    t->pstQueryValues->pvData1 = &header;
    t->pstQueryValues->iInteger1 = 1;
    return int64_t{1};
  });
  EXPECT_EQ(EngApiCommand(&ca, "select * from nosuch"), -28);
  EXPECT_EQ(x_dgeterr(&ca, -28, msg), 1);
  EXPECT_STREQ(msg, "Error state 90400.  Unknown or system table  Table: PUBLIC.NOSUCH");

  // A failing command 18 gives its own code and text.
  ScriptedDispatch::set(23, [](ThreadInfo* t) {
    t->pstQueryValues->stApiCA.sNumber = 1;
    return int64_t{-16};
  });
  // Takes the script away, so command 18 now ends with -101. The message must report that code and
  // not the -16 of the command before.
  ScriptedDispatch::set(18, nullptr);
  EXPECT_EQ(EngApiCommand(&ca, "select * from t"), -16);
  EXPECT_EQ(x_dgeterr(&ca, -16, msg), 1);
  EXPECT_STREQ(msg, "Error code -101.  Function 18 returned unmapped error condition -101.");
}

// Many sessions, each its own area on its own thread, nested in a request.
TEST_F(Memres, ThreadsWithAreasOfTheirOwn) {
  ScriptedDispatch::set(23, [](ThreadInfo* t) {
    QueryValues* q = t->pstQueryValues;
    // Echoes the number in the text as the row count, so each caller can tell whether it got its
    // own answer or that of another thread.
    q->stApiCA.lRowCount = std::strtoll(q->pcString1, nullptr, 10);
    return int64_t{0};
  });
  ScriptedDispatch::set(25, [](ThreadInfo* t) {
    // An engine thread calls in for an inner request on a session of its own.
    (void)t;
    // The inner request has an area and a session of its own, so the outer request's area is not
    // touched while its caller waits.
    EngApiCA inner{};
    mpasswd p{};
    int64_t rc = EngApiGetrcpt(&inner, nullptr, "db", &p, 0);
    if (rc == 0) rc = EngApiCommand(&inner, "5");
    if (rc == 0 && inner.lRowCount != 5) rc = -1;
    EngApiQutrcpt(&inner, inner.receipt);
    return rc;
  });
  std::vector<std::thread> threads;
  // Atomic, since all four threads may add to it at once.
  std::atomic<int> failures{0};
  for (int i = 0; i < 4; ++i) {
    // i is captured by value because the loop changes it while the threads run. The other locals
    // are captured by reference, which holds because the threads are joined before the test ends.
    threads.emplace_back([&, i] {
      EngApiCA ca{};
      mpasswd p{};
      if (EngApiGetrcpt(&ca, nullptr, "db", &p, 0) != 0) ++failures;
      for (int k = 0; k < 20; ++k) {
        // Different for each thread and round: thread 3 sends 300 to 319, so a mixed-up answer
        // cannot match by chance.
        std::string text = std::to_string(i * 100 + k);
        if (EngApiCommand(&ca, text.c_str()) != 0 || ca.lRowCount != i * 100 + k) ++failures;
      }
      int64_t rc = EngApiPrepare(&ca, "nested");
      if (rc != 0) ADD_FAILURE() << "nested " << rc;
      rc = EngApiQutrcpt(&ca, ca.receipt);
      // Command 9 has no script in this test, so the dispatch answers -101, and the wrapper must
      // pass that through.
      if (rc != -101) ADD_FAILURE() << "quit " << rc;
    });
  }
  // Joined before the count is read and before the locals the threads refer to go away.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
