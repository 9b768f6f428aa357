// Partitioned loads: the [PARTITIONING] settings and the server's
// description, the satellite record stream's framing and receiver, and a
// planet loader with three satellites over the scripted server.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client/library/engapi.h"
#include "client/library/support/cliinternal.h"
#include "client/tests/support_helpers.h"
#include "loader/base/base.h"
#include "loader/columnload/testing/dclpeer.h"
#include "loader/driver/driver.h"
#include "loader/driver/satellite.h"
#include "loader/driver/units.h"

namespace partition_tests {

using namespace loader;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// ------------------------------------------------------------ settings

class PartitionSettings : public ::testing::Test {
 protected:
  void TearDown() override {
    env_.reset();
    CliConfigCacheReset();
  }
  // ReadPartitionSettings over a [PARTITIONING] section: status, stderr.
  int32_t Read(const std::string& section, std::string* err, bool* defined) {
    std::ofstream(dir_.file("corvane.ini")) << "[PARTITIONING]\n" << section;
    env_.reset();  // the old scope restores its value when it goes
    env_ = std::make_unique<EnvScope>("CORVANE", ("SUPPORT: " + dir_.path()).c_str());
    CliConfigCacheReset();
    l_ = std::make_unique<CDataLoader>();
    ::testing::internal::CaptureStderr();
    const int32_t rc = ReadPartitionSettings(*l_, defined);
    *err = ::testing::internal::GetCapturedStderr();
    return rc;
  }
  TempDir dir_;
  std::unique_ptr<EnvScope> env_;
  std::unique_ptr<CDataLoader> l_;
};

TEST_F(PartitionSettings, FaultsAreNamedCountedFromZero) {
  const std::string two = "DESTINATION1=a.kvf\nDESTINATION2=b.kvf\nPARTTABLE1=T\nPARTTABLE2=T\n";
  struct Case {
    std::string section, message;
  } cases[] = {
      {"NUMBER_OF_DESTINATIONS=1\n", "Partitining requires at least two Destinations.\n"},
      {"NUMBER_OF_DESTINATIONS=2\nRULE=RANGE\n" + two, "Error in partitioning rule specification: RANGE\n"},
      {"NUMBER_OF_DESTINATIONS=2\nRULE=RR\nDESTINATION1=a.kvf\nPARTTABLE1=T\nPARTTABLE2=T\n",
       "Destination 1 for partitioning is not specified\n"},
      {"NUMBER_OF_DESTINATIONS=2\nRULE=RR\nDESTINATION1=a.kvf\nDESTINATION2=b.kvf\nPARTTABLE1=T\n",
       "Partition table name for destination 1 is not specified\n"},
      {"NUMBER_OF_DESTINATIONS=2\nRULE=ra\n" + two, "Partitioning range column is not specified\n"},
      {"NUMBER_OF_DESTINATIONS=3\nRULE=RA\nCOLUMN1=K\nRANGE1=m\nDESTINATION3=c.kvf\nPARTTABLE3=T\n" + two,
       "Range value for partition 1 is not specified\n"},
      {"NUMBER_OF_DESTINATIONS=2\nRULE=HA\n" + two,
       "Wrong number of Partition columns specified for HASH partitioning.\n"},
      {"NUMBER_OF_DESTINATIONS=2\nRULE=ha\nNUMBER_OF_PARTITIONCOLS=2\nCOLUMN1=K\n" + two,
       "Partition column name is not specified\n"},
      {"NUMBER_OF_DESTINATIONS=2\nRULE=RR\nDESTINATION1=|cn1 db1 u\nDESTINATION2=|cn2\nPARTTABLE1=T\nPARTTABLE2=T\n",
       "Wrong connection string for destination 1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.section);
    std::string err;
    bool defined = false;
    EXPECT_EQ(Read(c.section, &err, &defined), -1);
    EXPECT_TRUE(defined);
    EXPECT_EQ(err, c.message);
    EXPECT_FALSE(l_->m_bPartEnabled);
  }
  std::string err;
  bool defined = true;
  EXPECT_EQ(Read("RULE=RR\n", &err, &defined), 0);
  EXPECT_FALSE(defined);
}

// RULE=ra is RANGE; quotes come off; "|cn1 db1  dba" is cn1, db1, dba and
// an empty password; a "/" splits the password off.
TEST_F(PartitionSettings, DestinationsAndRule) {
  std::string err;
  bool defined = false;
  ASSERT_EQ(Read("NUMBER_OF_DESTINATIONS=2\nRULE=ra\nCOLUMN1=K\nRANGE1=m\nDESTINATION1=\"|cn1 db1  dba\"\n"
                 "DESTINATION2=|cn2 db2 bob/pw-2\nPARTTABLE1=\"S.T\"\nPARTTABLE2=T2\n",
                 &err, &defined),
            0)
      << err;
  const PartitionState& p = *l_->m_pPart;
  EXPECT_EQ(p.rule, kPartRuleRange);
  ASSERT_EQ(p.dests.size(), 2u);
  const PartDestSpec& a = p.dests[0];
  EXPECT_EQ(a.kind, kPartDestServer);
  EXPECT_EQ(a.connection + "," + a.database + "," + a.user + "," + a.password + "," + a.table, "cn1,db1,dba,,S.T");
  const PartDestSpec& b = p.dests[1];
  EXPECT_EQ(b.connection + "," + b.database + "," + b.user + "," + b.password + "," + b.table, "cn2,db2,bob,pw-2,T2");
  EXPECT_EQ(p.params.m_nRule, kPartRuleRange);
  EXPECT_EQ(p.params.m_pColNames, std::vector<std::string>{"K"});
  ::testing::internal::CaptureStdout();
  PrintPartInfo(*l_);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "\nRANGE Partitioning enabled for 2 destinations:\ncn1 db1; cn2 db2; \n\n");
}

// The server's description: 300 destinations print the count and leave the
// load unpartitioned; a usable one becomes kind-1 destinations.
TEST(PartitionServer, CountsAndDestinations) {
  std::vector<DCL_DESTINATION> dests(300);
  for (size_t i = 0; i < dests.size(); ++i) {
    snprintf(dests[i].Connection, sizeof dests[i].Connection, "cn%zu", i);
    snprintf(dests[i].Database, sizeof dests[i].Database, "db");
    snprintf(dests[i].Table, sizeof dests[i].Table, "T%zu", i);
  }
  snprintf(dests[1].Schema, sizeof dests[1].Schema, "S");
  DCL_PARTITIONS parts{};
  parts.Kind = kDclPartRoundRobin;
  parts.DestinationCount = 300;
  parts.Destinations = dests.data();
  CDataLoader l;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(PartitionFromServer(l, &parts), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Wrong number of partition Destinations specified: 300\n");
  EXPECT_FALSE(l.m_bPartEnabled);
  EXPECT_FALSE(l.m_pPart);
  parts.DestinationCount = 2;
  EXPECT_EQ(PartitionFromServer(l, &parts), 1);
  ASSERT_TRUE(l.m_pPart);
  EXPECT_EQ(l.m_pPart->dests[1].table, "S.T1");
  EXPECT_EQ(l.m_pPart->dests[1].kind, kPartDestServer);
  parts.Kind = 7;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(PartitionFromServer(l, &parts), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Wrong partition rule specified.\n");
}

TEST(PartitionNames, UniqueFileName) {
  const std::string name = MakeUniqueFileName("satellite", "tmp", "/tmp/a;/tmp/b", 2);
  char pid[16];
  snprintf(pid, sizeof pid, "%05d", static_cast<int>(getpid()));
  EXPECT_TRUE(std::regex_match(name, std::regex("/tmp/a/satellite-\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d_02_" +
                                                std::string(pid) + "\\.tmp")))
      << name;
}

// ------------------------------------------------------------ the stream

// A loopback port free now (and, with count, the ones after it).
int FreePort(int count = 1) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    const int base = ntohs(a.sin_port);
    close(s);
    bool free = base + count < 65535;
    for (int i = 1; free && i < count; ++i) {
      int t = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in b = a;
      b.sin_port = htons(static_cast<uint16_t>(base + i));
      free = bind(t, reinterpret_cast<sockaddr*>(&b), sizeof b) == 0;
      close(t);
    }
    if (free) return base;
  }
  return 0;
}

int ConnectTo(int port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (int i = 0; i < 200; ++i) {
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return s;
    close(s);
    s = socket(AF_INET, SOCK_STREAM, 0);
    usleep(10000);
  }
  close(s);
  return -1;
}

std::string Record(const std::string& data) { return std::to_string(data.size()) + ";" + data + ";EOR;"; }

// The sender's bytes: the secret's record first, then "100;", the 100 bytes
// and ";EOR;" (109 bytes); the end text; no row counted for the secret.
TEST(SatelliteStream, SenderFraming) {
  const int port = FreePort();
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  COutputStreamSatellite s;
  s.m_StreamName = "127.0.0.1:" + std::to_string(port);
  for (size_t i = 0; i < kStreamSecretSize; ++i) s.m_Secret[i] = static_cast<uint8_t>(i + 1);
  s.SetSender();
  ASSERT_EQ(s.OpenStream(0, 0), 0);
  const int peer = accept(listener, nullptr, nullptr);
  const std::string row(100, 'x');
  EXPECT_EQ(s.SendBuffer(row.data(), 100), 0);
  EXPECT_EQ(s.FlushStream(), 0);
  EXPECT_EQ(s.CloseStream(), 0);
  std::string got;
  char buf[512];
  for (ssize_t n; (n = read(peer, buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  std::string secret(kStreamSecretSize, '\0');
  for (size_t i = 0; i < kStreamSecretSize; ++i) secret[i] = static_cast<char>(i + 1);
  EXPECT_EQ(got, Record(secret) + Record(row) + "0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;");
  EXPECT_EQ(Record(row).size(), 109u);
  EXPECT_EQ(s.m_nRowsSent, 1);
  EXPECT_EQ(s.m_nBytes, 109);
  close(peer);
  close(listener);

  // A name without a port leaves the stream closed: every row is an error row.
  COutputStreamSatellite bad;
  bad.m_StreamName = "localhost";
  bad.SetSender();
  EXPECT_EQ(bad.OpenStream(0, 0), 0);
  EXPECT_EQ(bad.SendBuffer(row.data(), 100), 120);
  EXPECT_EQ(bad.m_nErrorRows, 1);
}

// The receiver: a connection without the secret is dropped and the next
// one accepted; a 2-byte record, a record longer than the room, an
// 11-digit prefix and a broken end marker; the end record.
TEST(SatelliteStream, ReceiverRecords) {
  const int port = FreePort();
  COutputStreamSatellite r;
  r.m_StreamName = "localhost:" + std::to_string(port);
  for (size_t i = 0; i < kStreamSecretSize; ++i) r.m_Secret[i] = static_cast<uint8_t>(0xA0 + i);
  r.m_bSecret = true;
  r.m_nAcceptWait = 5;
  std::string secret(reinterpret_cast<const char*>(r.m_Secret), kStreamSecretSize);
  int32_t opened = -9;
  std::thread t([&] { opened = r.OpenStream(0, 0); });
  const int intruder = ConnectTo(port);
  ASSERT_GE(intruder, 0);
  std::string wrong = Record(std::string(kStreamSecretSize, 'z')) + Record("ab");
  ASSERT_EQ(write(intruder, wrong.data(), wrong.size()), static_cast<ssize_t>(wrong.size()));
  char c;
  EXPECT_EQ(read(intruder, &c, 1), 0);  // closed by the receiver
  close(intruder);
  const int planet = ConnectTo(port);
  ASSERT_GE(planet, 0);
  const std::string bytes = Record(secret) + Record("ab") + Record(std::string(40, 'l')) + "12345678901;" +
                            Record("ok");
  ASSERT_EQ(write(planet, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  t.join();
  ASSERT_EQ(opened, 0);
  char out[16] = {};
  int32_t n = 0;
  EXPECT_EQ(r.ReadBuffer(out, sizeof out, &n), 0);
  EXPECT_EQ(std::string(out, static_cast<size_t>(n)), "ab");
  EXPECT_EQ(r.ReadBuffer(out, sizeof out, &n), -1);  // 40 bytes into 16: dropped
  EXPECT_EQ(r.ReadBuffer(out, sizeof out, &n), -2);  // 11 digits
  EXPECT_EQ(r.m_nRowsReceived, 1);
  EXPECT_EQ(r.m_nErrorRows, 2);
  close(planet);

  // A broken end marker; then the end record; a stream cut before its end.
  COutputStreamSatellite r2;
  r2.m_StreamName = "localhost:" + std::to_string(port);
  memcpy(r2.m_Secret, r.m_Secret, sizeof r2.m_Secret);
  r2.m_bSecret = true;
  r2.m_nAcceptWait = 5;
  std::thread t2([&] { opened = r2.OpenStream(0, 0); });
  const int p2 = ConnectTo(port);
  const std::string b2 = Record(secret) + "3;abc;EOX;" + Record("xy") + "0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;";
  ASSERT_EQ(write(p2, b2.data(), b2.size()), static_cast<ssize_t>(b2.size()));
  t2.join();
  ASSERT_EQ(opened, 0);
  EXPECT_EQ(r2.ReadBuffer(out, sizeof out, &n), -2);
  EXPECT_EQ(r2.ReadBuffer(out, sizeof out, &n), 0);
  EXPECT_EQ(r2.ReadBuffer(out, sizeof out, &n), 11);
  EXPECT_TRUE(r2.IsFinished());
  close(p2);
}

// ------------------------------------------------------------ planet

// The program in dir with its output in files; during runs beside it.
struct RunResult {
  int exitCode = -1;
  std::string out, err;
};
RunResult RunLoader(const std::string& dir, std::vector<std::string> words, std::function<void(pid_t)> during) {
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(120);
    int o = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600), e = open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(o, 1);
    dup2(e, 2);
    std::vector<char*> argv{const_cast<char*>(CORVLOAD_PATH)};
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    execv(CORVLOAD_PATH, argv.data());
    _exit(121);
  }
  std::thread side;
  if (during) side = std::thread(during, pid);
  int st = 0;
  waitpid(pid, &st, 0);
  if (side.joinable()) side.join();
  RunResult r;
  r.exitCode = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.out = ReadAll(dir + "/out.txt");
  r.err = ReadAll(dir + "/err.txt");
  return r;
}

// The processes whose parent is pid, with their command lines.
std::map<pid_t, std::string> Children(pid_t parent) {
  std::map<pid_t, std::string> out;
  DIR* d = opendir("/proc");
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    const pid_t pid = static_cast<pid_t>(atoi(e->d_name));
    if (pid <= 0) continue;
    const std::string stat = ReadAll("/proc/" + std::string(e->d_name) + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    int ppid = 0;
    char state = 0;
    if (sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) != 2 || ppid != parent) continue;
    std::string cmd = ReadAll("/proc/" + std::string(e->d_name) + "/cmdline");
    std::replace(cmd.begin(), cmd.end(), '\0', ' ');
    out[pid] = cmd;
  }
  closedir(d);
  return out;
}

class Planet : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(dir_.file("t.ddl")) << "CREATE DOMAIN DK VARCHAR(8); CREATE DOMAIN DV VARCHAR(8); CREATE TABLE T (K DK, V DV);";
    std::string rows;
    char line[32];
    for (int i = 0; i < 3000; ++i) {
      snprintf(line, sizeof line, "k%05d,v%d\n", i, i % 7);
      rows += line;
    }
    std::ofstream(dir_.file("in.txt")) << rows;
    std::ofstream(dir_.file("s.tyld")) << "IMPORT @in.txt { RECORD {\n k * ,\n v * \\n\n}\n TABLE T { K k V v } }";
    port_ = FreePort(3);
    ASSERT_GT(port_, 0);
  }
  // The settings after the peer wrote its connection: three destinations
  // over connection "main", RANGE on K, the DDL file, the satellites' ports.
  void Settings() {
    std::ofstream(dir_.file("corvane.ini"), std::ios::app)
        << "[Client]\nTEMPDRIVE=" << dir_.path() << "\n[DCL]\nDDL=" << dir_.file("t.ddl")
        << "\n[CORVLOAD]\nSATELLITE_PORT=" << port_
        << "\nALLOW_REMOTE_LOAD=0\n[PARTITIONING]\nNUMBER_OF_DESTINATIONS=3\nRULE=RA\nCOLUMN1=K\nRANGE1=k01000\n"
           "RANGE2=k02000\nDESTINATION1=|main db dba/pw-One1\nDESTINATION2=|main db dba/pw-Two2\n"
           "DESTINATION3=|main db dba/pw-Three3\nPARTTABLE1=T\nPARTTABLE2=T\nPARTTABLE3=T\n";
    CliConfigCacheReset();
  }
  std::vector<FakeRule> Rules() {
    using namespace dcltesting;
    return {{EngApiCommandCmd, "", CommandReply(0)},
            {EngApi3PhazeBeginCmd, "", LoadBeginReply({1, 2})},
            {EngApi3PhazeDomainCmd, "", DoneReply(EngApi3PhazeDomainCmd)},
            {EngApi3PhazeTokensCmd, "", DoneReply(EngApi3PhazeTokensCmd)}};
  }
  TempDir dir_;
  int port_ = 0;
};

// Three satellites on the ports from SATELLITE_PORT, each loading its
// range through the scripted server with its destination's login; the
// passwords never show on a satellite's command line; the statistics of
// every stream; the login and script files are removed.
TEST_F(Planet, ThreeSatellitesLoadTheirRanges) {
  std::vector<dcltesting::SeenRequest> requests;
  std::map<pid_t, std::string> seen;
  RunResult r;
  {
    dcltesting::DclPeer peer(dir_.path(), Rules(), nullptr, 12);
    Settings();
    std::atomic<bool> done{false};
    r = RunLoader(dir_.path(), {"-b", "-k", "2", "-ddl", dir_.file("t.ddl"), "main", "db", "dba/pw-Planet", "s.tyld"}, [&](pid_t pid) {
      for (int i = 0; i < 2000 && seen.size() < 3; ++i) {
        for (auto& [child, cmd] : Children(pid))
          if (cmd.find(" -a ") != std::string::npos) seen[child] = cmd;
        usleep(5000);
      }
      done = true;
    });
    requests = peer.Requests();
  }
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  ASSERT_EQ(seen.size(), 3u) << r.out << r.err;
  std::set<std::string> ports;
  for (auto& [child, cmd] : seen) {
    EXPECT_EQ(cmd.find("pw-"), std::string::npos) << cmd;
    // The user word is "@" and the login file until the satellite blanks it
    // (it may be read half blanked).
    EXPECT_TRUE(std::regex_search(cmd, std::regex(" main db (@\\S*)? *" + dir_.path() + "/satellite-")))
        << cmd;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(cmd, m, std::regex(" -a localhost:(\\d+) "))) << cmd;
    ports.insert(m[1]);
  }
  EXPECT_EQ(ports, (std::set<std::string>{std::to_string(port_), std::to_string(port_ + 1), std::to_string(port_ + 2)}));
  // The four processes share the output: lines of their blocks interleave.
  auto count = [&r](const std::string& line) {
    size_t n = 0;
    for (size_t at = 0; (at = r.out.find(line, at)) != std::string::npos; at += line.size()) ++n;
    return n;
  };
  EXPECT_EQ(count("Statistics for loader to main db\n"), 3u) << r.out;
  EXPECT_EQ(count("   Number of rows sent  = 1000\n"), 3u) << r.out;
  EXPECT_EQ(count("   Number of error rows = 0 (not sent)\n"), 3u) << r.out;
  EXPECT_EQ(count("   Number of rows received = 1000\n"), 3u) << r.out;
  EXPECT_NE(r.out.find("3000 row(s) loaded into table 'T'"), std::string::npos) << r.out;
  int commits = 0, tokens = 0;
  for (const auto& q : requests) {
    commits += q.command == EngApiCommitCmd;
    tokens += q.command == EngApi3PhazeTokensCmd;
  }
  EXPECT_EQ(commits, 3);
  EXPECT_GE(tokens, 6);
  for (const auto& f : std::filesystem::directory_iterator(dir_.path())) {
    const std::string name = f.path().filename();
    EXPECT_TRUE(name.rfind("satellite-", 0) != 0 && name.rfind("satlogin-", 0) != 0) << name;
  }
}

// A satellite killed as it starts: its stream never opens, its rows count
// as errors, and the planet's result is a failure (exit code 6).
TEST_F(Planet, KilledSatelliteFailsThePlanet) {
  RunResult r;
  {
    dcltesting::DclPeer peer(dir_.path(), Rules(), nullptr, 12);
    Settings();
    r = RunLoader(dir_.path(), {"-b", "-k", "2", "-ddl", dir_.file("t.ddl"), "main", "db", "dba/pw-Planet", "s.tyld"}, [&](pid_t pid) {
      for (int i = 0; i < 2000; ++i) {
        for (auto& [child, cmd] : Children(pid))
          if (cmd.find(" -a localhost:" + std::to_string(port_ + 1) + " ") != std::string::npos) {
            kill(child, SIGKILL);
            return;
          }
        usleep(2000);
      }
    });
    peer.Requests();
  }
  EXPECT_EQ(r.exitCode, 6) << r.out << r.err;
  EXPECT_NE(r.out.find("   Exit code            = 137\n"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("A satellite loader failed"), std::string::npos) << r.err;
}

}  // namespace partition_tests
