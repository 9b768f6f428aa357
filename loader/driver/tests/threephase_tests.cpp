// The three-phase import (-k) into a compressed column file described from
// a DDL file (no server), read back through the file reader; its end of
// input, row limit, no target and key size; KVFEXPORT's refusals and the
// zero-token chunks; KVFIMPORT through the scripted server.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "client/library/engapi.h"
#include "client/library/support/cliinternal.h"
#include "client/tests/support_helpers.h"
#include "loader/columnload/columnload.h"
#include "loader/columnload/testing/dclpeer.h"
#include "loader/driver/driver.h"
#include "loader/driver/satellite.h"
#include "loader/driver/units.h"
#include "loader/kvfdcl/kvfdcl.h"
#include "loader/script/enf.h"

namespace threephase_tests {

using namespace loader;

const char kDdl[] = "CREATE DOMAIN DK VARCHAR(8); CREATE DOMAIN DV VARCHAR(8); CREATE TABLE T (K DK, V DV);";
const char kKey64[] = "00112233445566778899AABBCCDDEEFF0123456789ABCDEF0123456789ABCDEF";

// Rows "k%05d,v<i % 7>".
std::string InputRows(int rows) {
  std::string data;
  char line[32];
  for (int i = 0; i < rows; ++i) {
    snprintf(line, sizeof line, "k%05d,v%d\n", i, i % 7);
    data += line;
  }
  return data;
}

// Each row of the file rebuilt from its columns' tokens and domain values.
std::vector<std::string> ReadRows(const std::string& path, const KVF_KEY* key, std::string* failure = nullptr) {
  CCLRF f;
  if (!f.Open(path.c_str(), key)) {
    if (failure) *failure = f.GetMessage();
    return {};
  }
  std::vector<std::vector<std::string>> columns;
  std::vector<char> block(2 << 20);
  for (const char* name : {"K", "V"}) {
    int32_t d = -1, c = -1;
    if (!f.Header()->FindColumn(name, &d, &c)) return {};
    std::vector<std::string> values;
    const int32_t nd = f.OpenDomain(d);
    for (int32_t b = 0; b < nd; ++b) {
      const int32_t len = f.ReadBlock(b, block.data());
      for (int32_t at = 0; at < len; at += static_cast<int32_t>(strlen(block.data() + at)) + 1)
        values.emplace_back(block.data() + at);
    }
    f.CloseData();
    std::vector<std::string> column;
    const int32_t nc = f.OpenColumn(d, c);
    for (int32_t b = 0; b < nc; ++b) {
      const int32_t len = f.ReadBlock(b, block.data());
      const auto* t = reinterpret_cast<const uint32_t*>(block.data());
      for (int32_t i = 0; i < len / 4; ++i) column.push_back(t[i] == 0 ? "NULL" : values.at(t[i] - 1));
    }
    f.CloseData();
    columns.push_back(column);
  }
  std::vector<std::string> rows;
  for (size_t r = 0; r < columns[0].size(); ++r) rows.push_back(columns[0][r] + "," + columns[1].at(r));
  return rows;
}

class ThreePhaseImport : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    std::ofstream("t.ddl") << kDdl;
    std::ofstream("corvane.ini") << "[Client]\nTEMPDRIVE=" << dir_.path() << "\n";
    env_ = std::make_unique<EnvScope>("CORVANE", ("SUPPORT: " + dir_.path()).c_str());
    CliConfigCacheReset();
  }
  void TearDown() override {
    unsetenv("CORVLOAD_THREEPHASE_ROW_LIMIT");
    std::filesystem::current_path(old_);
    env_.reset();
    CliConfigCacheReset();
  }
  struct Outcome {
    int32_t status = 0;
    int32_t funcCode = 1;
    int64_t loaded = 0;
    std::string out, err;
  };
  // corvload -k 2 of the rows into target (empty: none) through Import.
  Outcome Run(int rows, const std::string& target, std::function<void(CDataLoader&)> prepare = nullptr,
              const std::string& input = "") {
    std::ofstream("in.txt") << (input.empty() ? InputRows(rows) : input);
    Outcome o;
    CDataLoader l;
    l.m_ConnectionName = "main";
    l.m_DatabaseName = "db";
    l.m_bBatch = true;
    l.m_nFuncCode = 1;
    l.m_nLoadThreads = 2;
    l.m_TempDrive = dir_.path();
    l.m_ddl_filename = dir_.file("t.ddl");
    l.m_target_filename = target;
    l.m_ScriptText = "IMPORT @in.txt { RECORD {\n k * ,\n v * \\n\n}\n TABLE T { K k V v } }";
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    int32_t status = ParseLoaderScript(l);
    if (prepare) prepare(l);
    l.m_nBufferSize = 1 << 16;
    l.m_nReadSize = 1 << 16;
    l.m_pInputBuffer = static_cast<char*>(malloc(static_cast<size_t>(l.m_nBufferSize) + 1));
    if (l.m_nProcessRows < 0) l.m_nProcessRows = INT64_MAX - 1;
    if (status == 0) status = OpenInput(l);
    if (status == 0) status = Import(l);
    CloseInput(l);
    free(l.m_pInputBuffer);
    l.m_pInputBuffer = nullptr;
    o.out = ::testing::internal::GetCapturedStdout();
    o.err = ::testing::internal::GetCapturedStderr();
    o.status = status;
    o.funcCode = l.m_nFuncCode;
    o.loaded = l.m_nRowsLoaded;
    return o;
  }
  TempDir dir_;
  std::filesystem::path old_;
  std::unique_ptr<EnvScope> env_;
};

// 10,000 rows in chunks of a 64 KiB read: every row comes back from the
// file with its values, in input order.
TEST_F(ThreePhaseImport, ImportIntoAFileReadsBack) {
  const std::string path = dir_.file("out.kvf");
  Outcome o = Run(10000, path);
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_NE(o.out.find("\nPhase 0:\n"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("\nPhase 1:\n"), std::string::npos) << o.out;
  EXPECT_EQ(o.loaded, 10000);
  std::vector<std::string> expected;
  for (int i = 0; i < 10000; ++i) expected.push_back("k" + std::string(5 - std::to_string(i).size(), '0') +
                                                      std::to_string(i) + ",v" + std::to_string(i % 7));
  EXPECT_EQ(ReadRows(path, nullptr), expected);
}

// An input that ends before the first chunk: an empty load that succeeds;
// a load past the row limit stops with 110 and leaves no file; [DCL]
// NOTARGET warns and loads nowhere.
TEST_F(ThreePhaseImport, EmptyInputRowLimitAndNoTarget) {
  Outcome empty = Run(0, dir_.file("empty.kvf"));
  EXPECT_EQ(empty.status, 0) << empty.out << empty.err;
  EXPECT_NE(empty.out.find("\nPhase 0:\n"), std::string::npos) << empty.out;
  EXPECT_NE(empty.out.find("\nPhase 1:\n"), std::string::npos) << empty.out;
  EXPECT_EQ(empty.loaded, 0);

  setenv("CORVLOAD_THREEPHASE_ROW_LIMIT", "3000", 1);
  Outcome limited = Run(10000, dir_.file("limited.kvf"));
  EXPECT_EQ(limited.status, 110) << limited.out << limited.err;
  EXPECT_FALSE(PathExists(dir_.file("limited.kvf")));
  unsetenv("CORVLOAD_THREEPHASE_ROW_LIMIT");

  Outcome none = Run(100, "", [](CDataLoader& l) { l.m_nNoTarget = 1; });
  EXPECT_EQ(none.status, 0) << none.out << none.err;
  EXPECT_NE(none.err.find("WARNING 30168: loading with no target\n"), std::string::npos) << none.err;
  EXPECT_FALSE(PathExists(dir_.file("out.kvf")));
}

// An interrupt before phase 0 reaches the column loader's flag: status 12,
// nothing written, and the load of no row is finished as a two-phase one.
TEST_F(ThreePhaseImport, InterruptReachesTheColumnLoader) {
  const std::string path = dir_.file("cut.kvf");
  Outcome o = Run(2000, path, [](CDataLoader& l) { l.m_RunFlags.fetch_or(kRunInterrupt); });
  EXPECT_EQ(o.status, 12) << o.out << o.err;
  EXPECT_EQ(o.funcCode, 0);
  EXPECT_FALSE(PathExists(path));
}

// A DATE column: its wire texts encoded for the column loader; the file
// holds each distinct date once and every row's token.
TEST_F(ThreePhaseImport, DatesIntoAFile) {
  std::ofstream("t.ddl") << "CREATE DOMAIN DK VARCHAR(8); CREATE DOMAIN DV DATE; CREATE TABLE T (K DK, V DV);";
  std::string input;
  for (int i = 0; i < 300; ++i) input += "k" + std::to_string(i) + ",2024-05-" + std::to_string(10 + i % 3) + "\n";
  const std::string path = dir_.file("dates.kvf");
  Outcome o = Run(0, path, nullptr, input);
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_EQ(o.loaded, 300);
  CCLRF f;
  ASSERT_TRUE(f.Open(path.c_str(), nullptr)) << f.GetMessage();
  int32_t d = -1, c = -1;
  ASSERT_TRUE(f.Header()->FindColumn("V", &d, &c));
  EXPECT_EQ(f.Header()->rows, 300u);
  std::vector<uint32_t> block((2 << 20) / 4);
  std::vector<uint32_t> tokens;
  const int32_t n = f.OpenColumn(d, c);
  for (int32_t b = 0; b < n; ++b) {
    const int32_t len = f.ReadBlock(b, block.data());
    tokens.insert(tokens.end(), block.begin(), block.begin() + std::max(len, 0) / 4);
  }
  f.CloseData();
  ASSERT_EQ(tokens.size(), 300u);
  for (size_t i = 0; i < tokens.size(); ++i) EXPECT_EQ(tokens[i], i % 3 + 1) << i;
}

// A 64-digit CRYPTOKEY of qel.ini: the file is encrypted with 256 bits; the
// reader opens it with that key and refuses its first 16 bytes.
TEST_F(ThreePhaseImport, FullKeyEncryptsWith256Bits) {
  std::ofstream("qel.ini") << "[COMMON]\nCRYPTOKEY=" << kKey64 << "\n";
  chmod("qel.ini", 0600);
  EnvScope qel("QEL_INI_DIR", dir_.path().c_str());
  const std::string path = dir_.file("key.kvf");
  Outcome o = Run(500, path, [](CDataLoader& l) { ASSERT_EQ(ReadKeySettings(l), 0); });
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  KVF_KEY full{};
  ASSERT_TRUE(DecodeKeyText(kKey64, full.key));
  full.bits = 256;
  EXPECT_EQ(ReadRows(path, &full).size(), 500u);
  for (uint32_t bits : {128u, 256u}) {
    KVF_KEY prefix{};
    memcpy(prefix.key, full.key, 16);
    prefix.bits = bits;
    std::string failure;
    EXPECT_TRUE(ReadRows(path, &prefix, &failure).empty()) << bits;
    EXPECT_FALSE(failure.empty()) << bits;
  }
  EXPECT_TRUE(ReadRows(path, nullptr).empty());
}

// Ctrl-C while phase 0 runs: the console handler sets the column loader's
// flag; the load ends with 12, rolled back (no file).
TEST_F(ThreePhaseImport, CtrlCDuringPhaseZero) {
  const std::string path = dir_.file("ctrlc.kvf");
  std::thread handler;
  std::atomic<bool> fired{false};
  Outcome o = Run(50000, path, [&](CDataLoader& l) {
    pGLoader = &l;
    handler = std::thread([&l, &fired] {
      while (!l.m_pDCFBreak.load()) std::this_thread::yield();
      TyldCtrlCHandler(0, &l);
      fired = true;
    });
  });
  handler.join();
  pGLoader = nullptr;
  EXPECT_TRUE(fired);
  EXPECT_EQ(o.status, 12) << o.out << o.err;
  EXPECT_FALSE(PathExists(path)) << o.out << o.err;
}

// Two files written by -k loads, imported into one table through the
// scripted server: the KVFIMPORT statistics name both files and the rows.
TEST_F(ThreePhaseImport, KvfImportOfTwoFiles) {
  ASSERT_EQ(Run(300, dir_.file("a.kvf")).status, 0);
  ASSERT_EQ(Run(200, dir_.file("b.kvf")).status, 0);
  std::vector<int> commands;
  std::string out, err;
  int32_t status = -1;
  {
    using namespace dcltesting;
    DclPeer peer(dir_.path(),
                 {{EngApiCommandCmd, "", CommandReply(0)},
                  {EngApi3PhazeBeginCmd, "", LoadBeginReply({1, 2})},
                  {EngApi3PhazeDomainCmd, "", DoneReply(EngApi3PhazeDomainCmd)},
                  {EngApi3PhazeTokensCmd, "", DoneReply(EngApi3PhazeTokensCmd)}},
                 nullptr, 8);
    // The peer wrote corvane.ini: the table is described from the DDL file.
    std::ofstream("corvane.ini", std::ios::app) << "[DCL]\nDDL=" << dir_.file("t.ddl") << "\n";
    CliConfigCacheReset();
    CDataLoader l;
    l.m_ConnectionName = "main";
    l.m_DatabaseName = "db";
    snprintf(l.m_UserName, sizeof l.m_UserName, "%s", "bob");
    l.m_bBatch = true;
    l.m_nLoadThreads = 2;
    l.m_ScriptText = "KVFIMPORT @a.kvf @b.kvf { TABLE : T }";
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(ParseLoaderScript(l), 0);
    status = KvfImport(l);
    PrintStatistics(l, status);
    out = ::testing::internal::GetCapturedStdout();
    err = ::testing::internal::GetCapturedStderr();
    commands = peer.Commands();
  }
  EXPECT_EQ(status, 0) << out << err;
  EXPECT_NE(out.find("\nKVF IMPORT DATA STATISTICS\n-----------------------\n"
                     "500 row(s) read   from file(s)  'a.kvf'\n" +
                     std::string(28, ' ') + "'b.kvf'\n500 row(s) loaded into table 'T'\n"),
            std::string::npos)
      << out;
  EXPECT_NE(std::find(commands.begin(), commands.end(), EngApiCommitCmd), commands.end());
}

// [PARTITIONING] over three KVF files by RANGE on K: each file holds its
// range's rows in input order, the destination index is removed; a
// KVFIMPORT of one file into the same destinations splits it again, and of
// two files is refused.
TEST_F(ThreePhaseImport, PartitionedIntoThreeFiles) {
  const std::string p[] = {dir_.file("p0.kvf"), dir_.file("p1.kvf"), dir_.file("p2.kvf")};
  std::ofstream("corvane.ini", std::ios::app)
      << "[PARTITIONING]\nNUMBER_OF_DESTINATIONS=3\nRULE=ra\nCOLUMN1=K\nRANGE1=k00100\nRANGE2=k00250\n"
      << "DESTINATION1=\"" << p[0] << "\"\nDESTINATION2=" << p[1] << "\nDESTINATION3=" << p[2]
      << "\nPARTTABLE1=T\nPARTTABLE2=T\nPARTTABLE3=T\n";
  CliConfigCacheReset();
  auto partition = [](CDataLoader& l) {
    bool defined = false;
    ASSERT_EQ(ReadPartitionSettings(l, &defined), 0);
    ASSERT_TRUE(defined && l.m_bPartEnabled);
  };
  Outcome o = Run(300, "", partition);
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_EQ(o.loaded, 300);
  std::vector<std::string> all;
  for (int i = 0; i < 300; ++i) {
    char row[32];
    snprintf(row, sizeof row, "k%05d,v%d", i, i % 7);
    all.push_back(row);
  }
  EXPECT_EQ(ReadRows(p[0], nullptr), std::vector<std::string>(all.begin(), all.begin() + 100));
  EXPECT_EQ(ReadRows(p[1], nullptr), std::vector<std::string>(all.begin() + 100, all.begin() + 250));
  EXPECT_EQ(ReadRows(p[2], nullptr), std::vector<std::string>(all.begin() + 250, all.end()));
  for (const auto& f : std::filesystem::directory_iterator(dir_.path()))
    EXPECT_NE(f.path().filename().string().rfind("partindex-", 0), 0u) << f.path();

  // A file of all rows, imported into the same three destinations.
  for (const std::string& f : p) std::filesystem::remove(f);
  {
    std::ofstream keep("corvane.ini.part");
    keep << std::ifstream("corvane.ini").rdbuf();
  }
  std::ofstream("corvane.ini") << "[Client]\nTEMPDRIVE=" << dir_.path() << "\n";
  CliConfigCacheReset();
  ASSERT_EQ(Run(300, dir_.file("src.kvf")).status, 0);
  std::filesystem::rename("corvane.ini.part", "corvane.ini");
  CliConfigCacheReset();
  auto kvfImport = [&](const std::string& script, std::string* out, std::string* err) {
    CDataLoader l;
    l.m_bBatch = true;
    l.m_nLoadThreads = 2;
    l.m_TempDrive = dir_.path();
    l.m_ddl_filename = dir_.file("t.ddl");
    l.m_ScriptText = script;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    int32_t status = ParseLoaderScript(l);
    bool defined = false;
    if (status == 0) status = ReadPartitionSettings(l, &defined);
    if (status == 0) status = KvfImport(l);
    *out = ::testing::internal::GetCapturedStdout();
    *err = ::testing::internal::GetCapturedStderr();
    return status;
  };
  std::string out, err;
  ASSERT_EQ(kvfImport("KVFIMPORT @src.kvf { TABLE : T }", &out, &err), 0) << out << err;
  // The file rule places every row where the row rule did.
  EXPECT_EQ(ReadRows(p[0], nullptr), std::vector<std::string>(all.begin(), all.begin() + 100)) << out << err;
  EXPECT_EQ(ReadRows(p[1], nullptr), std::vector<std::string>(all.begin() + 100, all.begin() + 250));
  EXPECT_EQ(ReadRows(p[2], nullptr), std::vector<std::string>(all.begin() + 250, all.end()));
  const int32_t two = kvfImport("KVFIMPORT @src.kvf @src.kvf { TABLE : T }", &out, &err);
  EXPECT_EQ(two, 102);
  EXPECT_EQ(ExitCodeForStatus(two), 6);
  EXPECT_NE(out.find("\nPartitioning is not supported for multiple input KVF files.\n"), std::string::npos) << out;
}

// The tokens of a value-coded column of a file, as stored.
std::vector<uint32_t> ValueCodedTokens(const std::string& path, const char* name) {
  CCLRF f;
  int32_t d = -1, c = -1;
  if (!f.Open(path.c_str(), nullptr) || !f.Header()->FindColumn(name, &d, &c)) return {};
  std::vector<uint32_t> block((2 << 20) / 4), tokens;
  const int32_t n = f.OpenColumn(d, c);
  for (int32_t b = 0; b < n; ++b) {
    const int32_t len = f.ReadBlock(b, block.data());
    tokens.insert(tokens.end(), block.begin(), block.begin() + std::max(len, 0) / 4);
  }
  f.CloseData();
  return tokens;
}

// RANGE on a value-coded INTEGER column with the bounds 0 and 100: negative
// values go to the first file, 100 to the last (a bound starts its range).
TEST_F(ThreePhaseImport, PartitionedOnAValueCodedColumn) {
  std::ofstream("t.ddl") << "CREATE DOMAIN DK INTEGER; CREATE DOMAIN DV VARCHAR(8); CREATE TABLE T (K DK, V DV);";
  const std::string p[] = {dir_.file("q0.kvf"), dir_.file("q1.kvf"), dir_.file("q2.kvf")};
  std::ofstream("corvane.ini", std::ios::app)
      << "[PARTITIONING]\nNUMBER_OF_DESTINATIONS=3\nRULE=RA\nCOLUMN1=K\nRANGE1=0\nRANGE2=100\nDESTINATION1=" << p[0]
      << "\nDESTINATION2=" << p[1] << "\nDESTINATION3=" << p[2] << "\nPARTTABLE1=T\nPARTTABLE2=T\nPARTTABLE3=T\n";
  CliConfigCacheReset();
  Outcome o = Run(0, "", [](CDataLoader& l) {
    bool defined = false;
    ASSERT_EQ(ReadPartitionSettings(l, &defined), 0);
  }, "-5,a\n5,b\n150,c\n-200,d\n100,e\n99,f\n");
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  const uint64_t want[] = {2, 2, 2};
  for (int i = 0; i < 3; ++i) {
    CCLRF f;
    ASSERT_TRUE(f.Open(p[i].c_str(), nullptr)) << f.GetMessage();
    EXPECT_EQ(f.Header()->rows, want[i]) << p[i];
  }
  const std::vector<uint32_t> tokens[] = {{0x7FFFFFFBu, 0x7FFFFF38u}, {0x80000005u, 0x80000063u},
                                          {0x80000096u, 0x80000064u}};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ValueCodedTokens(p[i], "K"), tokens[i]) << p[i];
}

// A value-coded INTEGER column into a file: each token is the value plus
// 2^31 in 32 bits (NULL 0), whatever the value's decimal encoding looks
// like; the file's domain reads them back as the values.
TEST_F(ThreePhaseImport, ValueCodedTokensInAFile) {
  std::ofstream("t.ddl") << "CREATE DOMAIN DK INTEGER; CREATE DOMAIN DV VARCHAR(8); CREATE TABLE T (K DK, V DV);";
  const std::string path = dir_.file("q.kvf");
  Outcome o = Run(0, path, nullptr, "-5,a\n0,b\n7,c\n2147483647,d\n-2147483647,e\n,f\n123456789,g\n-1,h\n");
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  const std::vector<uint32_t> tokens = ValueCodedTokens(path, "K");
  const uint8_t want[] = {0xFB, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x00, 0x80, 0x07, 0x00, 0x00, 0x80,
                          0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                          0x15, 0xCD, 0x5B, 0x87, 0xFF, 0xFF, 0xFF, 0x7F};
  ASSERT_EQ(tokens.size() * 4, sizeof want);
  EXPECT_EQ(memcmp(tokens.data(), want, sizeof want), 0);
  int32_t d = -1, c = -1;
  {
    CCLRF f;
    ASSERT_TRUE(f.Open(path.c_str(), nullptr));
    ASSERT_TRUE(f.Header()->FindColumn("K", &d, &c));
  }
  CDomCacheRef dom;
  ASSERT_TRUE(dom.Open(path.c_str(), nullptr, d));
  std::vector<std::string> values;
  for (uint32_t t : tokens) {
    if (t == 0) {
      values.push_back("NULL");
      continue;
    }
    char number[kKVFMaxLen + 1] = {}, text[64] = {};
    ASSERT_GT(dom.GetValueText(number, t), 0) << t;
    ASSERT_EQ(EnfToText(text, reinterpret_cast<const CNUM*>(number), 12, 0), 0);
    values.emplace_back(text + strspn(text, " "));
  }
  EXPECT_EQ(values, (std::vector<std::string>{"-5", "0", "7", "2147483647", "-2147483647", "NULL", "123456789", "-1"}));
}

TEST(KvfExportParts, RowCountsAndZeroTokenChunks) {
  EXPECT_EQ(CheckKvfRowCount(INT64_C(2147483648)), 107);
  EXPECT_EQ(CheckKvfRowCount(-2), 107);
  EXPECT_EQ(CheckKvfRowCount(0), 108);
  EXPECT_EQ(CheckKvfRowCount(2147483647), 0);
  EXPECT_EQ(CheckKvfRowCount(-1), 0);
  // A table of 30,000,000 rows whose column gave 10,000,000 tokens.
  EXPECT_EQ(ZeroTokenChunks(30000000 - 10000000), (std::vector<int32_t>{9863168, 9863168, 273664}));
  EXPECT_TRUE(ZeroTokenChunks(0).empty());
  EXPECT_EQ(ZeroTokenChunks(9863168), (std::vector<int32_t>{9863168}));
  EXPECT_EQ(KeyBitsOfBytes(16), 128);
  EXPECT_EQ(KeyBitsOfBytes(24), 192);
  EXPECT_EQ(KeyBitsOfBytes(25), 256);
  EXPECT_EQ(KeyBitsOfBytes(32), 256);
}

// KVFEXPORT onto an existing file: 99 before any login (no server is
// configured, so a login would fail with another code).
TEST_F(ThreePhaseImport, ExportOntoAnExistingFile) {
  std::ofstream("old.kvf") << "x";
  CDataLoader l;
  l.m_op_code = A_KVFEXPORT;
  l.m_target_filename = dir_.file("old.kvf");
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(KvfExport(l), 99);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Error(s) occured during data export."), std::string::npos) << out;
  EXPECT_FALSE(l.m_pSession && l.m_pSession->open);
}

// RANGE into three files with the last bound above every value, rows and
// then KVFIMPORT: k00100 (equal to the first bound) starts destination 1 on
// both paths; destination 2 gets no row, so no file (an earlier one at its
// path goes). Its refused empty file used to stop the other destinations at
// random while the load still reported success.
TEST_F(ThreePhaseImport, PartitionedWithABoundAboveEveryValue) {
  const std::string p[] = {dir_.file("p0.kvf"), dir_.file("p1.kvf"), dir_.file("p2.kvf")};
  const std::string settings = "[PARTITIONING]\nNUMBER_OF_DESTINATIONS=3\nRULE=ra\nCOLUMN1=K\nRANGE1=k00100\n"
                               "RANGE2=k99999\nDESTINATION1=" + p[0] + "\nDESTINATION2=" + p[1] + "\nDESTINATION3=" +
                               p[2] + "\nPARTTABLE1=T\nPARTTABLE2=T\nPARTTABLE3=T\n";
  std::vector<std::string> all;
  for (int i = 0; i < 300; ++i) {
    char row[32];
    snprintf(row, sizeof row, "k%05d,v%d", i, i % 7);
    all.push_back(row);
  }
  auto check = [&](const std::string& out) {
    EXPECT_EQ(ReadRows(p[0], nullptr), std::vector<std::string>(all.begin(), all.begin() + 100)) << out;
    EXPECT_EQ(ReadRows(p[1], nullptr), std::vector<std::string>(all.begin() + 100, all.end())) << out;
    EXPECT_FALSE(PathExists(p[2]));
    EXPECT_NE(out.find("\nDestination 2(" + p[2] + ") received no rows: no file written.\n"), std::string::npos) << out;
  };
  ASSERT_EQ(Run(300, dir_.file("src.kvf")).status, 0);
  std::ofstream("corvane.ini", std::ios::app) << settings;
  CliConfigCacheReset();
  std::ofstream(p[2]) << "an earlier load";
  Outcome rows = Run(300, "", [](CDataLoader& l) {
    bool defined = false;
    ASSERT_EQ(ReadPartitionSettings(l, &defined), 0);
  });
  ASSERT_EQ(rows.status, 0) << rows.out << rows.err;
  EXPECT_EQ(rows.loaded, 300);
  check(rows.out);

  for (const std::string& f : p) std::filesystem::remove(f);
  CDataLoader l;
  l.m_bBatch = true;
  l.m_nLoadThreads = 2;
  l.m_TempDrive = dir_.path();
  l.m_ddl_filename = dir_.file("t.ddl");
  l.m_ScriptText = "KVFIMPORT @src.kvf { TABLE : T }";
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  int32_t status = ParseLoaderScript(l);
  bool defined = false;
  if (status == 0) status = ReadPartitionSettings(l, &defined);
  if (status == 0) status = KvfImport(l);
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(status, 0) << out << err;
  check(out);
}

// The values of one text column of a file, in row order.
std::vector<std::string> ColumnValues(const std::string& path, const char* name) {
  CCLRF f;
  int32_t d = -1, c = -1;
  if (!f.Open(path.c_str(), nullptr) || !f.Header()->FindColumn(name, &d, &c)) return {};
  std::vector<std::string> values, column;
  std::vector<char> block(2 << 20);
  const int32_t nd = f.OpenDomain(d);
  for (int32_t b = 0; b < nd; ++b) {
    const int32_t len = f.ReadBlock(b, block.data());
    for (int32_t at = 0; at < len; at += static_cast<int32_t>(strlen(block.data() + at)) + 1)
      values.emplace_back(block.data() + at);
  }
  f.CloseData();
  const int32_t nc = f.OpenColumn(d, c);
  for (int32_t b = 0; b < nc; ++b) {
    const int32_t len = f.ReadBlock(b, block.data());
    const auto* t = reinterpret_cast<const uint32_t*>(block.data());
    for (int32_t i = 0; i < len / 4; ++i) column.push_back(t[i] == 0 ? "NULL" : values.at(t[i] - 1));
  }
  f.CloseData();
  return column;
}

// Values below, equal to and above each bound, prefixes of a bound and
// bounds that are prefixes: the row rule and the file rule (KVFIMPORT of
// the same rows) put each row where value < bound i first holds.
TEST_F(ThreePhaseImport, RangeBoundsAgreeOnBothPaths) {
  struct Case {
    const char* domain;
    const char* bounds[2];
    std::vector<std::pair<const char*, int>> rows;  // value, its destination
  };
  const std::vector<Case> cases = {
      {"DECIMAL(10,2)",
       {"1.5", "20"},
       {{"-3", 0}, {"1.49", 0}, {"1.5", 1}, {"1.50", 1}, {"7.25", 1}, {"20.00", 2}, {"19.99", 1}, {"20.01", 2}}},
      {"VARCHAR(8)",
       {"B", "Mb"},
       {{"A", 0}, {"B", 1}, {"Ba", 1}, {"M", 1}, {"Ma", 1}, {"Mb", 2}, {"Mba", 2}, {"Z", 2}, {"AZZ", 0}}},
      {"CHAR(8)", {"B", "Mb"}, {{"A", 0}, {"B", 1}, {"Ba", 1}, {"M", 1}, {"Mb", 2}, {"Mba", 2}, {"Z", 2}}},
      {"VARCHAR(8)", {"Bb", "M"}, {{"B", 0}, {"Ba", 0}, {"Bb", 1}, {"Bba", 1}, {"Lz", 1}, {"M", 2}, {"Ma", 2}}},
      {"INTEGER",
       {"0", "100"},
       {{"-5", 0}, {"-1", 0}, {"0", 1}, {"5", 1}, {"99", 1}, {"100", 2}, {"150", 2}, {"-2147483647", 0},
        {"2147483647", 2}}},
  };
  const std::string p[] = {dir_.file("r0.kvf"), dir_.file("r1.kvf"), dir_.file("r2.kvf")};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.domain) + " " + c.bounds[0] + " " + c.bounds[1]);
    std::ofstream("t.ddl") << "CREATE DOMAIN DK " << c.domain << "; CREATE DOMAIN DV VARCHAR(8); CREATE TABLE T (K DK, V DV);";
    std::ofstream("corvane.ini") << "[Client]\nTEMPDRIVE=" << dir_.path() << "\n";
    CliConfigCacheReset();
    std::string input;
    std::vector<std::string> want[3];
    for (size_t r = 0; r < c.rows.size(); ++r) {
      input += std::string(c.rows[r].first) + ",v" + std::to_string(r) + "\n";
      want[c.rows[r].second].push_back("v" + std::to_string(r));
    }
    std::filesystem::remove(dir_.file("src.kvf"));
    ASSERT_EQ(Run(0, dir_.file("src.kvf"), nullptr, input).status, 0);
    std::ofstream("corvane.ini", std::ios::app)
        << "[PARTITIONING]\nNUMBER_OF_DESTINATIONS=3\nRULE=RA\nCOLUMN1=K\nRANGE1=" << c.bounds[0]
        << "\nRANGE2=" << c.bounds[1] << "\nDESTINATION1=" << p[0] << "\nDESTINATION2=" << p[1]
        << "\nDESTINATION3=" << p[2] << "\nPARTTABLE1=T\nPARTTABLE2=T\nPARTTABLE3=T\n";
    CliConfigCacheReset();
    for (bool file : {false, true}) {
      SCOPED_TRACE(file ? "file rule" : "row rule");
      for (const std::string& f : p) std::filesystem::remove(f);
      std::string out, err;
      int32_t status;
      if (!file) {
        Outcome o = Run(0, "", [](CDataLoader& l) {
          bool defined = false;
          ASSERT_EQ(ReadPartitionSettings(l, &defined), 0);
        }, input);
        status = o.status;
        out = o.out + o.err;
      } else {
        CDataLoader l;
        l.m_bBatch = true;
        l.m_nLoadThreads = 2;
        l.m_TempDrive = dir_.path();
        l.m_ddl_filename = dir_.file("t.ddl");
        l.m_ScriptText = "KVFIMPORT @src.kvf { TABLE : T }";
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        status = ParseLoaderScript(l);
        bool defined = false;
        if (status == 0) status = ReadPartitionSettings(l, &defined);
        if (status == 0) status = KvfImport(l);
        out = ::testing::internal::GetCapturedStdout();
        out += ::testing::internal::GetCapturedStderr();
      }
      ASSERT_EQ(status, 0) << out;
      for (int d = 0; d < 3; ++d) EXPECT_EQ(ColumnValues(p[d], "V"), want[d]) << d << out;
    }
  }
}

}  // namespace threephase_tests
