// Statistics records and files, and the status answers over a hand-filled
// control table (no engine; dates left unset where a golden answer would
// depend on the clock).
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "skarvel/executor.h"
#include "skarvel/llconnection.h"
#include "skarvel/llquery.h"
#include "skarvel/llsession.h"
#include "skarvel/llstatement.h"
#include "skarvel/mgtm.h"
#include "skarvel/skarstat.h"
#include "skarvel/skarvel.h"
#include "skarvel/strmsg.h"

namespace {

using Fields = std::vector<std::string>;

// Each field ends with a zero byte, so empty fields are kept and characters behind the last zero
// byte are dropped. The bytes 9, 0, 0 give the two fields "9" and "".
Fields fieldsOf(const StrMsg& m) {
  Fields out;
  std::string cur;
  for (int i = 0; i < m.Length; ++i) {
    if (m.Buffer[i] == '\0') {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += m.Buffer[i];
    }
  }
  return out;
}

// The left side is taken by value, so a shared piece such as the statistics can be used in several
// expected records without being changed.
Fields operator+(Fields a, const Fields& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Twenty fields in two equal halves, each of four counts and six times with two decimals. Other
// tests count back from the end of a record by these 20.
Fields zeroStats() {
  Fields half = {"0", "0", "0", "0", "0.00", "0.00", "0.00", "0.00", "0.00", "0.00"};
  return half + half;
}

// An unset date for a caller of `v`.
Fields noDate(int v) { return v >= 2 ? Fields{"0", ""} : Fields{""}; }

// Binary mode keeps the carriage returns, on which bodies() splits the lines.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The lines of a statistics file without their time stamps.
std::vector<std::string> bodies(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find("\r\n", at);
    // A last line without a line end is still returned; the step of two then moves past the text
    // and ends the loop.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    // A time stamp has 19 characters and a comma, with a slash at index 4. The header also has a
    // comma at index 19, but an S at index 4, so it stays whole.
    if (line.size() > 20 && line[4] == '/' && line[19] == ',') line = line.substr(20);
    out.push_back(line);
    at = end + 2;
  }
  return out;
}

// Each test works on its own control table and its own temporary folder. The tests put the log
// descriptors into the table, and TearDown closes those that are not negative before the table
// that holds them is freed.
class Status : public testing::Test {
 protected:
  std::string dir_;
  void SetUp() override {
    InitProcessLocks();
    ASSERT_EQ(CvtAlloc(), 0);
    char tmpl[] = "/tmp/skarvel-status-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // A start time of 0 counts as unset, so the manager record shows an empty date instead of one
    // that changes with the clock.
    cvt->StartTime = 0;
    cvt->Object2GarbageDelay = 900;
  }
  void TearDown() override {
    for (std::atomic<int>* h : {&cvt->StatHandle, &cvt->CstatHandle, &cvt->OptimizerHandle}) {
      if (*h >= 0) close(*h);
      *h = -1;
    }
    CvtFree();
    std::system(("rm -rf " + dir_).c_str());
  }
  // Gives a descriptor to store in one of the table's handles, where TearDown finds and closes it.
  // The call inside needs the leading colons, as this method hides the system function of the same
  // name.
  int open(const char* name) { return ::open((dir_ + "/" + name).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600); }

  // One node, one class, one subclass, slot 0 (an idle query engine) and
  // slot 1 (the update engine).
  static void fillTable() {
    // Neighbouring numbers differ, so that two swapped fields would show in the serialised
    // records. The node's values 1 to 5 from OddbGroupsOn to ODDBMaxCache, for example, must come
    // out in that order, and only from version 9 on.
    Nodelst& n = cvt->Nodelst[0];
    n.NodeId = 0;
    std::strcpy(n.Host, "127.0.0.1");
    std::strcpy(n.NodeName, "alpha");
    std::strcpy(n.DatabasePath, "/db");
    n.Port = 7000;
    n.NodeState = NODE_CONNECT;
    n.NbSvr = 2;
    n.OddbGroupsOn = 1;
    n.NbOddb = 2;
    n.ODDBMaxServer = 3;
    n.OddbCacheUsed = 4;
    n.ODDBMaxCache = 5;
    Classlst& c = cvt->Classlst[0];
    c.ClassId = 0;
    std::strcpy(c.ClassName, "Query");
    c.NbSvr = 2;
    c.StatType = 3;
    SubClasslst& k = cvt->SubClasslst[0];
    k.ClassId = 0;
    k.NodeId = 0;
    k.SvrType = 1;
    k.SubClassId = 0;
    k.NumberOfEngines = 2;
    k.NbSvr = 2;
    k.MaxDeltaFileSize = 10;
    k.MaxDeltaFileRatio = 20;
    k.Cache = 30;
    // Differs from Cache on purpose: the subclass record shows 30, while a server record shows its
    // slot's 30 and, from version 2 on, this 31 behind it.
    k.CacheCurrent = 31;
    k.SubClassState = 1;
    k.RescheduleTimeOut = 40;
    std::strcpy(k.DeltaPath, "/delta");
    k.StatType = 3;
    k.IsODDB = 1;
    for (int i = 0; i < 2; ++i) {
      Svrlst& s = cvt->Svrlst[i];
      s.Svr_Id = i;
      s.ProcessId = 4242 + i;
      s.ClassId = 0;
      s.NodeId = 0;
      s.SubClassId = 0;
      s.Port = static_cast<uint16_t>(7001 + i);
      s.Cache = 30;
      s.Svr_Status = SVR_IDLE;
      s.Ses_id = 0;
      s.MaxDeltaFileSize = 10;
      s.MaxDeltaFileRatio = 20;
      std::strcpy(s.DeltaPath, "/delta");
      s.StatType = 3;
      s.RescheduleTimeOut = 40;
      // The upper 16 bits are the major and the lower 16 the minor version, so the server record
      // shows 3 and 2 as two fields.
      s.Svr_Version = 0x30002;
      // Zero times are serialised as unset dates, which keeps the expected server records free of
      // the clock.
      s.StartTime = s.AllocTime = 0;
      s.LastFecth = 0;
    }
    std::strcpy(cvt->DatabaseName, "DB1");
    // The entries were written straight into the arrays, so the counts must be set by hand to
    // match them.
    cvt->NbNode = 1;
    cvt->NbClass = 1;
    cvt->NbSubClass = 1;
    cvt->NbSvr = 2;
  }
};

// The record is initialised first, so what isn't set here, such as NbReschedul, starts afresh at
// each call. Expected and fetched rows are equal, and a slot of -1 stands for a request that no
// engine served.
REQ_REC request(int slot, unsigned wait, unsigned exec, unsigned fetch, uint64_t erows) {
  REQ_REC r;
  REQ_REC_INIT(&r);
  r.SvrId = slot;
  r.TimeWait = wait;
  r.TimeExec = exec;
  r.TimeFetch = fetch;
  r.Erows = erows;
  r.Frows = erows;
  return r;
}

// One statement is recorded again and again with a new request record, and each record is added at
// every level: server, subclass, class, node and global. Writing the interval clears the interval
// half at each level and leaves the cumulative half.
TEST_F(Status, IntervalLinesShowTheIntervalThenZeroItWhileTheTotalsGoOn) {
  fillTable();
  cvt->StatType = STATTYPE_CUMULATIVE;
  // The handle must be in the table before the header is written, as the writers take no file
  // argument.
  cvt->CstatHandle = open("a.ost");
  WriteCstatHeader(0);
  Sess* s = SessGetNew(nullptr);
  St* st = StGetNew(SessGetNewQuery(s));
  for (unsigned wait : {5u, 3u}) {
    st->ReqRec = request(0, wait, 2, 1, 10);
    st->ReqRec.NbReschedul = 1;
    STAT_REQ_PERCOL(st);
  }
  // The waits come as 5 and then 3, so the maximum must outlive the smaller later value.
  EXPECT_EQ(cvt->Svrlst[0].Stats.Interval.MaxTimeWait, 5.0);
  EXPECT_EQ(cvt->Stats.Interval.NbReq, 2);
  ASSERT_EQ(WriteIntervalStatsToFile(), 0);
  EXPECT_EQ(cvt->Stats.Interval.NbReq, 0);
  EXPECT_EQ(cvt->Stats.Cumulative.NbReq, 2);
  st->ReqRec = request(0, 1, 1, 1, 1);
  STAT_REQ_PERCOL(st);
  ASSERT_EQ(WriteIntervalStatsToFile(), 0);
  const std::vector<std::string> lines = bodies(readFile(dir_ + "/a.ost"));
  // The ten interval columns come first, then the ten cumulative ones. In the first block two
  // requests give waits of 5 + 3 = 8 with a maximum of 5, and 2 x 10 = 20 rows. The third request,
  // all ones, then stands alone in its interval, while the totals move on to 3 requests, 21 rows
  // and a wait of 9. The engine in slot 1 served nothing but still gets its line of zeros.
  const std::vector<std::string> expected = {
      "TimeStamp          ,EntryType,Header,NbReq,NbReqReschedul,ReqErows,ReqFrows,TotTimeWait,TotTimeExec,"
      "TotTimeFetch,MaxTimeWait,MaxTimeExec,MaxTimeFetch,CNbReq,CNbReqReschedul,CReqErows,CReqFrows,CTotTimeWait,"
      "CTotTimeExec,CTotTimeFetch,CMaxTimeWait,CMaxTimeExec,CMaxTimeFetch",
      "Node,alpha,2,2,20,20,8,4,2,5,2,1,2,2,20,20,8,4,2,5,2,1",
      "Class,Query,2,2,20,20,8,4,2,5,2,1,2,2,20,20,8,4,2,5,2,1",
      "Subclass,alpha_Query,2,2,20,20,8,4,2,5,2,1,2,2,20,20,8,4,2,5,2,1",
      "Server,alpha_Query_0,2,2,20,20,8,4,2,5,2,1,2,2,20,20,8,4,2,5,2,1",
      "Server,alpha_Query_1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0",
      "Global,Global,2,2,20,20,8,4,2,5,2,1,2,2,20,20,8,4,2,5,2,1",
      "Node,alpha,1,0,1,1,1,1,1,1,1,1,3,2,21,21,9,5,3,5,2,1",
      "Class,Query,1,0,1,1,1,1,1,1,1,1,3,2,21,21,9,5,3,5,2,1",
      "Subclass,alpha_Query,1,0,1,1,1,1,1,1,1,1,3,2,21,21,9,5,3,5,2,1",
      "Server,alpha_Query_0,1,0,1,1,1,1,1,1,1,1,3,2,21,21,9,5,3,5,2,1",
      "Server,alpha_Query_1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0",
      "Global,Global,1,0,1,1,1,1,1,1,1,1,3,2,21,21,9,5,3,5,2,1",
  };
  EXPECT_EQ(lines, expected);

  // Without CUMULATIVE nothing is written, but the interval still restarts.
  cvt->StatType = STATTYPE_DETAILED;
  // One more request makes the interval non-zero again; without it the check that the interval
  // restarts would pass even if nothing had been cleared.
  STAT_REQ_PERCOL(st);
  ASSERT_EQ(WriteIntervalStatsToFile(), 0);
  EXPECT_EQ(cvt->Stats.Interval.NbReq, 0);
  EXPECT_EQ(bodies(readFile(dir_ + "/a.ost")).size(), expected.size());
  SessEndSess(s);
}

// Both requests are written to the file, but only the one with a slot reaches the counters, so the
// totals stand at 1 although two lines follow the header.
TEST_F(Status, RequestLinesCarryTheStatementAndCountOnlyServedOnes) {
  fillTable();
  cvt->StatType = STATTYPE_DETAILED;
  cvt->StatHandle = open("a.sta");
  WriteStatHeader(0);
  // The session works on this connection and its user name, so both locals have to live until
  // SessEndSess.
  Con c{};
  char user[] = "alice";
  c.User = user;
  Sess* s = SessGetNew(&c);
  Query* q = SessGetNewQuery(s);
  St* unserved = StGetNew(q);
  unserved->ReqRec = request(-1, 1, 2, 3, 5);
  STAT_REQ_RECORDER(unserved);  // no text, no slot
  St* served = StGetNew(q);
  served->SqlStr = strdup("select \"x\" from t");
  served->ResultsetRows = 12;
  served->SqlErrorCode = -204;
  served->SqlError = strdup("no such table");
  served->ReqRec = request(0, 4, 5, 6, 7);
  // Set after the first request was recorded, so only the second line shows the context behind the
  // user.
  s->ContextName = strdup("CTX");
  STAT_REQ_RECORDER(served);
  EXPECT_EQ(cvt->Stats.Cumulative.NbReq, 1);
  EXPECT_EQ(cvt->Svrlst[0].Stats.Cumulative.NbReq, 1);
  const std::string id = std::to_string(s->SessionId);
  const std::string empty8 = ",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"";
  // Rsize is padded to eight characters. It shows the statement's 12 result rows when these are
  // set, and the request's 5 rows otherwise. Quotes inside the SQL text are doubled, and the eight
  // unused SQL fields are still written as empty ones.
  const std::vector<std::string> expected = {
      "TimeStamp          ,DbName,UserId,UserNum,Rsize,Frows,TimeWait,TimeExec,TimeFetch,\"SQL1\",\"SQL2\",\"SQL3\","
      "\"SQL4\",\"SQL5\",\"SQL6\",\"SQL7\",\"SQL8\",\"SQL9\",Error,\"ErrorString\"",
      "DB1,alice," + id + ",       5,5,1,2,3,\"\"" + empty8 + ",0,\"\"",
      "DB1,alice -(CTX)," + id + ",      12,7,4,5,6,\"select \"\"x\"\" from t\"" + empty8 + ",-204,\"no such table\"",
  };
  EXPECT_EQ(bodies(readFile(dir_ + "/a.sta")), expected);
  SessEndSess(s);
}

// The second argument chooses between Optimize (0) and UnOptimize (1). The next two are joined
// with the latter padded to three digits, so 2 and 5 give 2:005, and 0 and 120 give 0:120. The
// last argument lands in the first message column, ahead of the server's message, and null texts
// become empty quoted fields.
TEST_F(Status, OptimizerLinesAndHeader) {
  cvt->OptimizeLog = 1;
  cvt->OptimizerHandle = open("a.zer");
  WriteOptimizerHeader(0);
  OptimizeRecorder("select 1", 0, 2, 5, "select 1 from dual", 0, nullptr, "rewritten");
  OptimizeRecorder("select 1", 1, 0, 120, nullptr, -204, "no such table", nullptr);
  std::string nine = "\"select 1\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"";
  std::string none = "\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"";
  const std::vector<std::string> expected = {
      "TimeStamp          ,Type,OptimiseExec,RetCode,\"OptimizerMessage\",\"VornAnalyticServerMessage\",\"SQL1\","
      "\"SQL2\",\"SQL3\",\"SQL4\",\"SQL5\",\"SQL6\",\"SQL7\",\"SQL8\",\"SQL9\",\"OptimizedSQL1\",\"OptimizedSQL2\","
      "\"OptimizedSQL3\",\"OptimizedSQL4\",\"OptimizedSQL5\",\"OptimizedSQL6\",\"OptimizedSQL7\",\"OptimizedSQL8\","
      "\"OptimizedSQL9\"",
      "Optimize,2:005,0,\"rewritten\",\"\"," + nine + ",\"select 1 from dual\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"",
      "UnOptimize,0:120,-204,\"\",\"no such table\"," + nine + "," + none,
  };
  EXPECT_EQ(bodies(readFile(dir_ + "/a.zer")), expected);
}

// The fields of a CSV text as written (quotes undone).
std::vector<std::string> csvFields(const char* csv) {
  // Inside quotes a doubled quote stands for one character, any other quote only switches the
  // state, and a comma ends a field only outside quotes. So "a""b",c gives a"b and c. The last
  // field is added after the loop, which means that an empty text still yields one empty field.
  std::vector<std::string> out;
  std::string cur;
  bool in = false;
  for (const char* p = csv; *p; ++p) {
    if (in && *p == '"' && p[1] == '"') {
      cur += '"';
      ++p;
    } else if (*p == '"') {
      in = !in;
    } else if (!in && *p == ',') {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += *p;
    }
  }
  out.push_back(cur);
  return out;
}

TEST(StatementCsv, NineFieldsCutAtBlanksOrCommas) {
  // Null gives null, whereas an empty text gives nine empty fields.
  EXPECT_EQ(StFormatSqlCsv(nullptr), nullptr);
  struct Case {
    std::string text;
    std::vector<size_t> sizes;  // of the nine fields
    std::string ninthEnd;
  };
  std::string words;  // the cut falls before the blank at 2,036
  while (words.size() < 3000) words += "abcdef ";
  // A field holds at most 2,039 characters. The 5,000 letters without a blank are cut hard into
  // 2,039 + 2,039 + 922. The words repeat every 7 characters, so the last blank that fits is at 7
  // x 291 - 1 = 2,036; it opens the second field, and 2,036 + 967 keeps all 3,003 characters. In
  // the last case 8 x 2,039 = 16,312 leaves 8 of 16,320, filled by five letters and three dots.
  const Case cases[] = {
      {"", {0, 0, 0, 0, 0, 0, 0, 0, 0}, ""},
      {std::string(5000, 'x'), {2039, 2039, 922, 0, 0, 0, 0, 0, 0}, ""},
      {words, {2036, 967, 0, 0, 0, 0, 0, 0, 0}, ""},
      {words.substr(0, 2039) + " tail", {2039, 5, 0, 0, 0, 0, 0, 0, 0}, ""},  // the blank behind the field
      // 16,320 characters are used: eight full fields leave eight.
      {std::string(20000, 'y'), {2039, 2039, 2039, 2039, 2039, 2039, 2039, 2039, 8}, "yyyyy..."},
  };
  for (const Case& c : cases) {
    char* csv = StFormatSqlCsv(c.text.c_str());
    ASSERT_NE(csv, nullptr);
    std::vector<std::string> f = csvFields(csv);
    ASSERT_EQ(f.size(), 9u) << c.text.size();
    for (size_t i = 0; i < 9; ++i) EXPECT_EQ(f[i].size(), c.sizes[i]) << c.text.size() << " field " << i;
    if (!c.ninthEnd.empty()) EXPECT_EQ(f[8].substr(f[8].size() - c.ninthEnd.size()), c.ninthEnd);
    std::string joined;
    for (const std::string& x : f) joined += x;
    // Only a text that was cut short has an expected end, so for the others the nine fields joined
    // together must give back the input.
    if (c.ninthEnd.empty()) EXPECT_EQ(joined, c.text);  // nothing lost or added
    std::free(csv);
  }
  char* quoted = StFormatSqlCsv("say \"hi\"");
  EXPECT_STREQ(quoted, "\"say \"\"hi\"\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"");
  std::free(quoted);
  // A doubled quote counts once: 2,039 quotes fill the first field.
  char* quotes = StFormatSqlCsv(std::string(2040, '"').c_str());
  std::vector<std::string> f = csvFields(quotes);
  EXPECT_EQ(f[0].size(), 2039u);
  EXPECT_EQ(f[1], "\"");
  std::free(quotes);
}

// The versions tried are those at which a record changes its shape, with 6 as the last one before
// the change at 7. A server record, for instance, gains the current cache at 2, a third state
// field at 3, two more fields at 7 and nine at 8, while nodes and subclasses grow at 9.
TEST_F(Status, RecordsFollowTheCallersVersion) {
  fillTable();
  cvt->Svrlst[0].SvrExecFetch = 0;
  cvt->CorvanedUpdateId = 1;
  cvt->Svrlst[1].SvrExecFetch = 1;  // the update engine held by a fetch
  StrMsg m;
  StrMsgInit(&m);
  const Fields stats = zeroStats();
  for (int v : {1, 2, 3, 6, 7, 8, 9}) {
    SCOPED_TRACE(v);
    const std::string ver = std::to_string(v);
    ASSERT_EQ(MgtmSerialiseNode(v, 0, &m), 1);
    Fields node = Fields{ver, "0", "127.0.0.1"} + (v >= 9 ? Fields{"1", "2", "3", "4", "5", ""} : Fields{}) +
                  (v >= 2 ? Fields{"alpha"} : Fields{}) + Fields{"/db", "7000", "1", "2"} + noDate(v) + stats;
    EXPECT_EQ(fieldsOf(m), node);
    // Node 5 isn't in the table, so the result is 0 and the message holds the version alone. That
    // also shows that the call starts the message anew instead of adding to the previous record.
    ASSERT_EQ(MgtmSerialiseNode(v, 5, &m), 0);
    EXPECT_EQ(fieldsOf(m), Fields{ver});

    MgtmSerialiseClasses(v, &m);
    EXPECT_EQ(fieldsOf(m), (Fields{ver, "1", "0", "Query", "0", "2", "3"} + stats));

    ASSERT_EQ(MgtmSerialiseSubClass(v, 0, &m), 1);
    EXPECT_EQ(fieldsOf(m), (Fields{ver, "0", "0", "1", "0", "2", "2", "10", "20", "30", "1", "40", "/delta", "3"} +
                            (v >= 9 ? Fields{"1"} : Fields{}) + stats));

    MgtmSerialiseServers(v, 0, &m);
    // Builds the expected record of one slot for the current version. The state fields are passed
    // in, as they are what differs by more than the slot number.
    auto server = [&](int slot, Fields state) {
      const std::string n = std::to_string(slot);
      return Fields{n, std::to_string(4242 + slot), "0", "Query"} +
             (v >= 8 ? Fields{"DB1", "0", "0", "0", "0", "0", "0", "", ""} : Fields{}) +
             Fields{"0", std::to_string(7001 + slot), "30"} + (v >= 2 ? Fields{"31"} : Fields{}) + state +
             (v < 2 ? noDate(v) : Fields{}) + Fields{"10", "20", "/delta", "alpha", "3", "40"} +
             Fields{std::to_string(cvt->Svrlst[slot].SvrExecFetch), "3", "2"} + noDate(v) + noDate(v) + noDate(v) +
             (v >= 7 ? Fields{"", "0"} : Fields{}) + stats;
    };
    Fields idle = v >= 3 ? Fields{"0", "1", "0"} : Fields{"1", "0"};
    // Svr_Status is idle in slot 1 too. The update id together with the running fetch changes its
    // state to 1, 8, 0 from version 3 on, while older callers get the same 1, 0 as for an idle
    // engine.
    Fields fetching = v >= 3 ? Fields{"1", "8", "0"} : Fields{"1", "0"};
    EXPECT_EQ(fieldsOf(m), (Fields{ver, "2"} + server(0, idle) + server(1, fetching)));
  }
  StrMsgFree(&m);
}

// The manager record is checked from both ends, as the fields between depend on the process. The
// full status is compared with its separately built parts by field count only.
TEST_F(Status, TheManagerRecordAndTheFullStatus) {
  fillTable();
  std::strcpy(cvt->Section, "MAIN");
  cvt->Port = 5000;
  cvt->Pid = 77;
  cvt->Version = 0x20001;
  auto* bob = static_cast<BoundUser*>(std::calloc(1, sizeof(BoundUser)));
  bob->Name = strdup("BOB");
  auto* ctx = static_cast<BoundUser*>(std::calloc(1, sizeof(BoundUser)));
  ctx->Name = strdup("NIGHTLY");
  ctx->IsContext = 1;
  // Bound users form a linked list. Its names are shown in list order, joined with a comma and
  // with contexts in parentheses, which gives BOB, (NIGHTLY).
  bob->Next = ctx;
  cvt->BoundUsers = bob;
  cvt->BoundUserExclusiveTimeOut = 60;
  StrMsg m;
  StrMsgInit(&m);
  for (int v : {6, 7}) {
    MgtmSerialiseManager(v, &m);
    Fields f = fieldsOf(m);
    const Fields head = Fields{std::to_string(v), "0", ""};  // the start date is unset
    ASSERT_GE(f.size(), 3u);
    EXPECT_EQ(Fields(f.begin(), f.begin() + 3), head);
    // The record ends with the 20 statistics fields, and from version 7 on the bound users and
    // their timeout come just before these. The nine fields compared below sit in front of that
    // tail, starting with 2 and 1 from version 0x20001.
    const size_t tail = 20 + (v >= 7 ? 2 : 0);
    ASSERT_GT(f.size(), tail + 7);
    // The version, the states, the folders and the (empty) exclusive user.
    Fields mid(f.end() - static_cast<long>(tail) - 9, f.end() - static_cast<long>(tail));
    EXPECT_EQ(mid, (Fields{"2", "1", "0", "99", "-1", std::to_string(SessGetNextSessionId() - 1), "", "MAIN", ""}))
        << v;
    if (v >= 7) EXPECT_EQ(Fields(f.end() - 22, f.end() - 20), (Fields{"BOB, (NIGHTLY)", "60"}));
  }
  // The full status: the manager, then the lists, then the sessions.
  Con c{};
  char user[] = "carol";
  c.User = user;
  Sess* s = SessGetNew(&c);
  MgtmSerialiseAll(9, 0, nullptr, &m);
  Fields all = fieldsOf(m);
  StrMsg part;
  StrMsgInit(&part);
  MgtmSerialiseManager(9, &part);
  Fields expected = fieldsOf(part);
  // The plus turns each lambda into a plain function pointer, as the list needs elements of one
  // type.
  for (auto build : {+[](StrMsg* p) { MgtmSerialiseNodes(9, p); }, +[](StrMsg* p) { MgtmSerialiseClasses(9, p); },
                     +[](StrMsg* p) { MgtmSerialiseSubClasses(9, p); },
                     +[](StrMsg* p) { MgtmSerialiseServers(9, 0, p); }}) {
    build(&part);
    Fields f = fieldsOf(part);
    // Each part begins with its own version field, which is skipped because the full status
    // carries the version only once, at its start.
    expected.insert(expected.end(), f.begin() + 1, f.end());
  }
  StrMsgFree(&part);
  // The session listing adds to a message that the caller has begun, unlike the Mgtm calls above,
  // so the version has to be put in first.
  StrMsgSetBufferEx(&part, 0, nullptr, 9);
  SessSerialiseMsg(9, &part, nullptr, 0, 0);
  Fields sessions = fieldsOf(part);
  EXPECT_EQ(sessions[1], "1");
  EXPECT_EQ(sessions[2], std::to_string(s->SessionId));
  expected.insert(expected.end(), sessions.begin() + 1, sessions.end());
  // Elapsed-second fields may tick between the two builds.
  ASSERT_EQ(all.size(), expected.size());
  StrMsgFree(&part);
  StrMsgFree(&m);
  SessEndSess(s);
}

// The caller with privilege 2 sees all three sessions. The others see only those of their own
// user, with case ignored: bob is shown the session of BOB.
TEST_F(Status, SessionListingsFollowTheCallersRights) {
  Con alice{}, bob{}, admin{};
  char a[] = "alice", b[] = "BOB", b2[] = "bob", root[] = "root";
  alice.User = a;
  bob.User = b;
  admin.User = root;
  admin.Privilege = 2;
  Sess* s1 = SessGetNew(&alice);
  Sess* s2 = SessGetNew(&bob);
  Sess* s3 = SessGetNew(&alice);
  s3->ContextName = strdup("NIGHT");
  s3->NPUContext = 1;
  // Taken before s1 is ended. Subtracting it turns the ids into 1, 2 and 3, however many sessions
  // earlier tests have used up.
  const int base = s1->SessionId - 1;  // ids are process-wide
  SessEndSess(s1);  // ended, not yet cleaned: still listed
  StrMsg m;
  StrMsgInit(&m);
  // A listing holds the version, the number of records and then 20 fields for each. The lambda
  // keeps the count, the id at offset 0 and the shown user at offset 7. Both id bounds are
  // inclusive, and 0 leaves that end open.
  auto listed = [&](const Con* caller, int first, int last) {
    StrMsgFree(&m);
    StrMsgSetBufferEx(&m, 0, nullptr, 9);
    SessSerialiseMsg(9, &m, caller, first, last);
    Fields f = fieldsOf(m);
    std::vector<std::string> out{f[1]};
    for (size_t i = 2; i + 20 <= f.size(); i += 20) out.push_back(std::to_string(std::stoi(f[i]) - base) + ":" + f[i + 7]);
    return out;
  };
  EXPECT_EQ(listed(&admin, 0, 0), (std::vector<std::string>{"3", "1:alice", "2:BOB", "3:alice -(NIGHT - TEMPORARY)"}));
  EXPECT_EQ(listed(&admin, base + 2, 0), (std::vector<std::string>{"2", "2:BOB", "3:alice -(NIGHT - TEMPORARY)"}));
  EXPECT_EQ(listed(&admin, base + 1, base + 2), (std::vector<std::string>{"2", "1:alice", "2:BOB"}));
  Con bobAgain{};
  bobAgain.User = b2;
  EXPECT_EQ(listed(&bobAgain, 0, 0), (std::vector<std::string>{"1", "2:BOB"}));
  EXPECT_EQ(listed(&alice, 0, 0), (std::vector<std::string>{"2", "1:alice", "3:alice -(NIGHT - TEMPORARY)"}));

  // Field 16: the context's last use on an engine from version 7 with
  // non-persistent change users, else the last activity.
  Svrlst& slot = cvt->Svrlst[0];
  slot.Svr_Id = 0;
  auto* entry = static_cast<SlotContext*>(std::calloc(1, sizeof(SlotContext)));
  // Written in lower case while the session's context is NIGHT, so the entry is found only if case
  // is ignored.
  entry->Name = strdup("night");
  entry->Kind = 1;
  entry->LastUse = 1000000000;
  slot.ContextList = entry;
  auto* user = static_cast<BoundUser*>(std::calloc(1, sizeof(BoundUser)));
  user->Name = strdup("NIGHT");
  user->IsContext = 1;
  cvt->BoundUsers = user;
  s3->LastActivity = 0;
  // LastActivity is 0, so version 6 shows an empty date, while version 7 takes LastUse from the
  // engine's entry. Only emptiness is checked, which keeps the test independent of the time zone.
  for (int v : {6, 7}) {
    StrMsgFree(&m);
    SessSerialiseOne(v, s3, &m);
    Fields f = fieldsOf(m);
    ASSERT_EQ(f.size(), 21u);
    EXPECT_EQ(f[20].empty(), v < 7) << v;  // an unset LastActivity shows no date
  }
  // NPUContext is still 1, so private wins over temporary when both are set. A second argument of
  // 0 leaves the kind out of the text altogether.
  s3->NPUPrivate = 1;
  EXPECT_EQ(SessShownUser(s3, 1), "alice -(NIGHT - PRIVATE)");
  EXPECT_EQ(SessShownUser(s3, 0), "alice -(NIGHT)");
  StrMsgFree(&m);
  SessEndSess(s2);
  s3->NPUContext = 0;
  SessEndSess(s3);
}

// Three finished inserts wait in the session as pending changes, and a failed select follows them.
// With the pending argument 0 the inserts fold into one record, giving 2 records; with 1 each is
// listed, giving 4.
TEST_F(Status, StatementListingsGroupPendingChanges) {
  cvt->KeepDMLStatementHistory = 1;
  Con c{};
  char user[] = "alice";
  c.User = user;
  Sess* s = SessGetNew(&c);
  std::vector<St*> changes;
  for (int i = 0; i < 3; ++i) {
    St* st = StGetNew(SessGetNewQuery(s));
    st->SqlStr = strdup("insert into t values (1)");
    st->SqlType = 30;
    StCloseStatement(st, ST_FINISHED);
    SessAddNewSessionChangesStatement(s, st);
    changes.push_back(st);
  }
  St* sel = StGetNew(SessGetNewQuery(s));
  sel->SqlType = 42;
  StCloseStatement(sel, ST_ENGINE_ERROR);
  StrMsg m;
  StrMsgInit(&m);
  // Begins a new message each time. The mask picks the statements by state: 7 takes all of them
  // here, 2 the failed one and 1 the running ones.
  auto list = [&](int version, int mask, int pending) {
    StrMsgFree(&m);
    StrMsgSetBufferEx(&m, 0, nullptr, version);
    StSerialiseMsg(version, &m, s->SessionId, nullptr, 0, 0, mask, pending);
    return fieldsOf(m);
  };
  // Records of 24 fields at version 9 (three dates of two), 22 at 3.
  Fields f = list(9, 7, 0);
  ASSERT_EQ(f[1], "2");
  ASSERT_EQ(f.size(), 2u + 2 * 24);
  // The newest statement comes first. In each record offset 9 is the state and offset 11 the SQL
  // text, which the group record replaces with its count of statements.
  EXPECT_EQ(f[2], std::to_string(sel->StatementId));
  EXPECT_EQ(f[2 + 9], "6");
  const size_t g = 2 + 24;
  EXPECT_EQ(f[g], std::to_string(changes[2]->StatementId));  // the first one met, the newest
  EXPECT_EQ(f[g + 9], "14");
  EXPECT_EQ(f[g + 11], " *** 3 statements are not committed ***");
  f = list(9, 7, 1);
  ASSERT_EQ(f[1], "4");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(f[2 + 24 * (i + 1) + 9], "14");  // pending, listed one by one
  EXPECT_EQ(list(9, 2, 1)[1], "1");  // the failed one only
  EXPECT_EQ(list(9, 1, 1)[1], "3");  // pending ones count as running
  f = list(3, 7, 1);
  ASSERT_EQ(f.size(), 2u + 4 * 22);
  // At version 3 the kind is sent as an older number than the one stored in SqlType. The select is
  // record 0 and the newest insert record 1, 22 fields further on.
  EXPECT_EQ(f[2 + 13], "25");       // kind 42
  EXPECT_EQ(f[2 + 22 + 13], "21");  // kind 30
  // Every session's statements, range-bound.
  StrMsgFree(&m);
  StrMsgSetBufferEx(&m, 0, nullptr, 9);
  // A session id of 0 covers all sessions. Both bounds are inclusive, so the last two inserts are
  // found and the first is not.
  StSerialiseMsg(9, &m, 0, nullptr, changes[1]->StatementId, changes[2]->StatementId, 7, 1);
  EXPECT_EQ(fieldsOf(m)[1], "2");
  StrMsgFree(&m);
  SessRollbackSessionChangesStatement(s);
  SessEndSess(s);
}

// The two user names differ only in case, so the bound text shows DAVE once, in upper case, while
// each session still gets a group record of its own.
TEST_F(Status, BoundSessionsOfAServerAppearOnceEach) {
  fillTable();
  Con c1{}, c2{};
  char u1[] = "dave", u2[] = "Dave";
  c1.User = u1;
  c2.User = u2;
  Sess* a = SessGetNew(&c1);
  Sess* b = SessGetNew(&c2);
  Svrlst& slot = cvt->Svrlst[0];
  for (Sess* s : {a, b}) {
    St* st = StGetNew(SessGetNewQuery(s));
    st->SqlStr = strdup("insert into t values (1)");
    StCloseStatement(st, ST_FINISHED);
    // Each session has a single statement here, so the 2 in the expected group text can come only
    // from this counter.
    s->NbChangesCommitted = 2;
    s->pNextBoundSess = slot.BoundSessList;
    slot.BoundSessList = s;
  }
  StrMsg m;
  StrMsgInit(&m);
  StrMsgSetBufferEx(&m, 0, nullptr, 9);
  ASSERT_EQ(MgtmSerialiseServer(9, 0, 0, &m), 1);
  Fields f = fieldsOf(m);
  // The bound text and the group records sit before the 20-field block.
  const size_t at = f.size() - 20 - 2 - 2 * 24;
  EXPECT_EQ(f[at], "DAVE");
  EXPECT_EQ(f[at + 1], "2");
  EXPECT_EQ(f[at + 2 + 11], " *** 2 statements committed ***");
  StrMsgFree(&m);
  // The list is linked through the sessions themselves, so it is taken apart before they end;
  // otherwise the slot would still point at ended sessions.
  slot.BoundSessList = nullptr;
  a->pNextBoundSess = b->pNextBoundSess = nullptr;
  SessEndSess(a);
  SessEndSess(b);
}

}  // namespace
