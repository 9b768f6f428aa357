// Engine starts in this process over the stand-in engine program, and the
// parameter strings, the trace mask and the port pool.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "server/comm/tests/e2e/e2e_server.h"
#include "skarvel/procstart.h"
#include "skarvel/skarvel.h"
#include "skarvel/tests/harness/engine_table.h"

namespace {

// A start request with a value in most fields, from which each case changes only what it is about.
// SUB:1 and SEC:1 differ so that the expected strings show where each level's text lands.
EngineStart base(EngineKind kind) {
  EngineStart e{};
  e.kind = kind;
  e.port = 5101;
  e.cache = 128;
  e.localNode = true;
  e.databasePath = "/d/db";
  e.deltaPath = ".";
  e.maxDeltaFileSize = 2000;
  e.maxDeltaFileRatio = 0;
  e.subclassPassEnv = "SUB:1";
  e.nodePassEnv = "";
  e.sectionPassEnv = "SEC:1";
  e.maxVMem = -1;
  e.attempt = 0;
  e.connection = "CORVANE";
  e.databaseName = "corvane";
  e.version = -1;
  return e;
}

TEST(Engine, ParameterStringsAndCommandLinesByKind) {
  EngineStart configured = base(EngineKind::Configured);
  // The runs of blanks count: an empty field still leaves its separator. The empty nodePassEnv,
  // for example, gives the two blanks between SUB:1 and SEC:1.
  EXPECT_EQ(EngineParameters(configured),
            "PORT:5101   RUNMODE:4 MASTER:0 CS:128 Host:127.0.0.1 BindAll:NO DatabasePath:/d/db DeltaPath:. "
            "MaxDeltaFileSize:2000 MaxDeltaFileRatio:0 NotUsed:NotUsed NotUsed SUB:1  SEC:1    "
            "IntegerDivisionScale:0 MAXVMEM:-1 SkarvelAttempt:0");
  // Here the section's text moves up behind PORT, primaryDb takes the place of NotUsed:NotUsed,
  // and the attempt number closes the string.
  EngineStart update = base(EngineKind::Update);
  update.recover = true;
  update.primaryDb = "prim";
  update.attempt = 2;
  EXPECT_EQ(EngineParameters(update),
            "PORT:5101 SEC:1 RUNMODE:5 MASTER:1 CS:128 Host:127.0.0.1 BindAll:NO DatabasePath:/d/db DeltaPath:. "
            "MaxDeltaFileSize:2000 MaxDeltaFileRatio:0 PRIMARYDB:prim NotUsed SUB:1       "
            "IntegerDivisionScale:0 MAXVMEM:-1 SkarvelAttempt:2");
  // An engine on another node is given that node's name as Host and no BindAll. The audit file
  // name joins folder, database, host, class and the slot in two digits: slot 3 ends in
  // _Q_03.auditlog.
  EngineStart od = base(EngineKind::OnDemand);
  od.tmpAutoDel = true;
  od.instancePassEnv = "LDAPHOST:h LDAPSERVICEPASSWORD:pw";
  od.pciFeature = od.sslFeature = true;
  od.pciHost = "ph";
  od.pciPort = 7000;
  od.auditFolder = "/audit/";
  od.auditDatabase = "odb";
  od.auditHost = "127.0.0.1";
  od.className = "Q";
  od.slot = 3;
  od.localNode = false;
  od.host = "node2";
  EXPECT_EQ(EngineParameters(od),
            "PORT:5101   RUNMODE:Persistent NotUsed:NotUsed CS:128 Host:node2 DatabasePath:/d/db DeltaPath:. "
            "MaxDeltaFileSize:2000 MaxDeltaFileRatio:0 NotUsed:NotUsed LDAPHOST:h LDAPSERVICEPASSWORD:pw SUB:1  "
            "SEC:1 TMPDEL:1 PCIHOST:ph PCIPORT:7000 PCI:1 AUDITLOGFILE:/audit/odb_127.0.0.1_Q_03.auditlog "
            "IntegerDivisionScale:0 MAXVMEM:-1 SkarvelAttempt:0");
  struct Case {
    int version;
    const char* line;
  };
  // A version keeps its major number in the high 16 bits and its minor in the low 16: (12 << 16) |
  // 3 prints as 12.3, and a minor of 0 is dropped. -1 gives no option, yet the blank after the
  // database name stays.
  for (const Case& c : {Case{-1, "SkarEng CORVANE corvane "}, Case{(12 << 16) | 3, "SkarEng CORVANE corvane -snapshot 12.3"},
                        Case{12 << 16, "SkarEng CORVANE corvane -snapshot 12"}}) {
    configured.version = c.version;
    EXPECT_EQ(EngineCommandLine(configured), c.line);
  }
  // The on-demand line has no such trailing blank, though its version is -1 too.
  EXPECT_EQ(EngineCommandLine(od), "SkarEng CORVANE corvane");
}

TEST(Engine, TracesShowNoServicePassword) {
  // A quoted value is masked up to its closing quote, blanks included; a bare one ends at the next
  // blank or at the end of the string. The two stars do not tell the length.
  EXPECT_EQ(MaskEngineSecrets("A:1 LDAPSERVICEPASSWORD:secret B:2 LDAPSERVICEPASSWORD:\"s e c\" C:3"),
            "A:1 LDAPSERVICEPASSWORD:** B:2 LDAPSERVICEPASSWORD:** C:3");
  EXPECT_EQ(MaskEngineSecrets("LDAPSERVICEPASSWORD:x"), "LDAPSERVICEPASSWORD:**");
}

TEST(Engine, ThePortPoolTakesTheLowestFreePort) {
  PortPoolInit();
  struct Case {
    std::vector<int> reserved;
    int start, want;
  };
  // The search goes upward from the start port: with 5001, 5002 and 5004 held it stops in the gap
  // at 5003. A port held below the start, such as 5001 for a start of 6000, plays no part.
  const Case cases[] = {{{5001, 5002, 5004}, 5001, 5003}, {{5002, 5003}, 5001, 5001}, {{5001, 6000}, 6000, 6001}, {{}, 5001, 5001}};
  for (const Case& c : cases) {
    for (int p : c.reserved) ASSERT_EQ(PortReserve(1, p), p);
    EXPECT_EQ(PortReserve(2, c.start), c.want);
    // -1 releases the ports of all owners, so that no case inherits the reservations of the one
    // before.
    PortFreeAll(-1);
  }
  PortReserve(1, 7000);
  PortReserve(2, 7001);
  // Only owner 1's ports are released, which makes 7000 available to owner 3; PortFree then
  // releases by number, without naming an owner.
  PortFreeAll(1);
  EXPECT_EQ(PortReserve(3, 7000), 7000);
  PortFree(7000);
  EXPECT_EQ(PortReserve(3, 7000), 7000);
  PortFreeAll(-1);
}

// Values of the stand-in's record of its start.
std::string standinRecord(const skh::Site& site, int port, const std::string& key) {
  std::string text = e2e::ReadText(site.databasePath() + "/standin." + std::to_string(port) + ".txt");
  size_t at = text.find(key + "=");
  if (at == std::string::npos) return "";
  size_t v = at + key.size() + 1;
  return text.substr(v, text.find('\n', v) - v);
}

// A zombie keeps its /proc entry, so this holds only after the process has been reaped as well.
bool processGone(int pid) {
  struct stat st{};
  return stat(("/proc/" + std::to_string(pid)).c_str(), &st) != 0;
}

TEST(Engine, AStartedEngineIsWatchedAndItsEndReported) {
  skh::Site site(skh::Engine::StandIn);
  skh::EngineTable table(site, "PASSENV=STANDIN:ready");
  ASSERT_TRUE(table.ok());
  int port = e2e::FreeLoopbackPort();
  table.slot(0, port);
  int pid = 0, inUse = 0;
  int handle = doexec(0, &pid, 0, &inUse);
  ASSERT_GT(handle, 0);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(cvt->Svrlst[0].Svr_Version, (12 << 16) | 3);
  EXPECT_EQ(cvt->Version, (12 << 16) | 3);
  EXPECT_EQ(standinRecord(site, port, "cwd"), site.databasePath());
  EXPECT_EQ(standinRecord(site, port, "arg1"), "CORVANE");
  EXPECT_EQ(standinRecord(site, port, "arg2"), "test");
  // rfind with position 0 tests for a prefix, since further parameters follow the port.
  EXPECT_EQ(standinRecord(site, port, "CORVANE").rfind("SUPPORT:" + site.support() + " PORT:" + std::to_string(port), 0), 0u);
  std::string ipc = site.ipc() + "/eng-" + std::to_string(port);
  EXPECT_EQ(standinRecord(site, port, "CORVANE_IPCDIR"), ipc);
  struct stat st{};
  ASSERT_EQ(stat(ipc.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(getpgid(pid), pid);  // a process group of its own

  // The kill bypasses the manager's own stop calls, so the watching side has to take it for an
  // unexpected end.
  kill(pid, SIGKILL);
  // The log and the slot's status are read only after this wait, because the report is produced
  // while the engine's end is being handled.
  ASSERT_TRUE(table.waitNoChildren());
  EXPECT_TRUE(processGone(pid));
  std::string log = table.log();
  size_t at = log.find("O0304E Unexpected termination of SkarEng LocalNode_Q_0 with the following output:\r\n");
  ASSERT_NE(at, std::string::npos) << log;
  EXPECT_NE(log.find("\t\t\t   -->   Using snapshot 12.3\r\n", at), std::string::npos) << log;
  EXPECT_NE(log.find(std::string(300, 'b'), at), std::string::npos);  // output after the ready line too
  EXPECT_EQ(skh::CountOf(table.trace(), "RESTARTCORVANED Start: Servid: 0"), 1);
  EXPECT_EQ(cvt->Svrlst[0].Svr_Status, SVR_REFRESH);
  EXPECT_EQ(cvt->Status, STATUS_REFRESH);
}

TEST(Engine, AnEngineTheManagerStopsIsNeitherReportedNorRestarted) {
  skh::Site site(skh::Engine::StandIn);
  skh::EngineTable table(site, "PASSENV=STANDIN:ready");
  ASSERT_TRUE(table.ok());
  table.slot(0, e2e::FreeLoopbackPort());
  int pid = 0, inUse = 0;
  int handle = doexec(0, &pid, 0, &inUse);
  ASSERT_GT(handle, 0);
  // The handle is taken off the list before the kill; in the other order the watcher could see the
  // engine end while still listed and report it.
  EXPECT_EQ(RemoveKilledItem(handle), 1);
  EXPECT_EQ(api_dokill(handle, pid, 0), 1);
  ASSERT_TRUE(table.waitNoChildren());
  EXPECT_TRUE(processGone(pid));
  EXPECT_FALSE(skh::Has(table.log(), "O0304E")) << table.log();
  EXPECT_FALSE(skh::Has(table.trace(), "RESTARTCORVANED"));
}

TEST(Engine, EnginesThatNeverBecomeReady) {
  struct Case {
    const char* mode;
    int attempt;
    uint32_t result;
    int portInUse;
    bool reported;
  };
  // A port in use is left unreported on attempt 0 and reported on attempt 1, while a bad snapshot
  // is reported at the first attempt.
  const Case cases[] = {
      {"portinuse", 0, kPortInUse, 1, false},
      {"portinuse", 1, kPortInUse, 1, true},
      {"badsnapshot", 0, kInvalidSnapshot, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    skh::Site site(skh::Engine::StandIn);
    skh::EngineTable table(site, std::string("PASSENV=STANDIN:") + c.mode);
    ASSERT_TRUE(table.ok());
    table.slot(0, e2e::FreeLoopbackPort());
    // pid starts at -1 so that the 0 expected below must have been written by doexec.
    int pid = -1, inUse = 0;
    EXPECT_EQ(doexec(0, &pid, c.attempt, &inUse), 0);
    EXPECT_EQ(pid, 0);
    EXPECT_EQ(inUse, c.portInUse);
    if (c.result == kInvalidSnapshot) {
      EXPECT_EQ(cvt->Status, STATUS_REFRESH);
    }
    ASSERT_TRUE(table.waitNoChildren());
    EXPECT_EQ(skh::Has(table.log(), "O0304E Unexpected termination of SkarEng LocalNode_Q_0"), c.reported) << table.log();
    EXPECT_FALSE(skh::Has(table.trace(), "RESTARTCORVANED"));
  }
}

TEST(Engine, AnEngineWithoutItsReadyLineKeepsItsStarterWaiting) {
  skh::Site site(skh::Engine::StandIn);
  skh::EngineTable table(site, "PASSENV=STANDIN:never\nSTARTSKARENGTIMEOUT=1");
  ASSERT_TRUE(table.ok());
  int port = e2e::FreeLoopbackPort();
  table.slot(0, port);
  // -1 means doexec has not returned yet; 0 cannot serve for that, as it is the result of a failed
  // start.
  std::atomic<int> handle{-1};
  std::thread starter([&] {
    int pid = 0, inUse = 0;
    handle = doexec(0, &pid, 1, &inUse);
  });
  std::string pid;
  for (int i = 0; i < 2000 && pid.empty(); ++i) {
    usleep(10 * 1000);
    pid = standinRecord(site, port, "pid");
  }
  bool seen = !pid.empty();
  if (seen) {
    usleep(1500 * 1000);  // beyond STARTSKARENGTIMEOUT: the key is echoed only
    EXPECT_EQ(handle.load(), -1);
    // Ending the engine is what lets the blocked doexec return, so the join below depends on it.
    kill(std::stoi(pid), SIGKILL);
  }
  // The join precedes the fatal assertions: leaving the test with a joinable thread would
  // terminate the whole program.
  starter.join();
  ASSERT_TRUE(seen) << table.trace();
  EXPECT_EQ(handle.load(), 0);
  ASSERT_TRUE(table.waitNoChildren());
  std::string log = table.log();
  EXPECT_TRUE(skh::Has(log, "O0304E Unexpected termination of SkarEng LocalNode_Q_0 with the following output:\r\n"
                            "\t\t\t   --> starting but never ready"))
      << log;
}

TEST(Engine, KillingTheCallersChildrenStopsOnlyThose) {
  skh::Site site(skh::Engine::StandIn);
  skh::EngineTable table(site, "PASSENV=STANDIN:ready LDAPSERVICEPASSWORD:topsecret");
  ASSERT_TRUE(table.ok());
  // The engine's parameters must reach the trace, or the masking checked at the end would have
  // nothing to show.
  cvt->TraceLevel = 9;
  table.slot(0, e2e::FreeLoopbackPort());
  table.slot(1, e2e::FreeLoopbackPort());
  int mine = 0, theirs = 0, inUse = 0;
  ASSERT_GT(doexec(0, &mine, 0, &inUse), 0);
  // The second engine is started from another thread because children are told apart by the thread
  // that started them. The immediate join makes both engines ready before they are counted.
  std::thread([&] { ASSERT_GT(doexec(1, &theirs, 0, &inUse), 0); }).join();
  ASSERT_EQ(ChildProcessCount(), 2);
  KillChildProcesses(0);
  // The count falls only once the ended engine has been dealt with, so it is polled for up to 5
  // seconds.
  for (int i = 0; i < 500 && ChildProcessCount() != 1; ++i) usleep(10 * 1000);
  EXPECT_EQ(ChildProcessCount(), 1);
  EXPECT_TRUE(processGone(mine));
  EXPECT_FALSE(processGone(theirs));
  std::string trace = table.trace();
  EXPECT_NE(trace.find("LDAPSERVICEPASSWORD:**"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("topsecret"), std::string::npos) << trace;
}

}  // namespace
