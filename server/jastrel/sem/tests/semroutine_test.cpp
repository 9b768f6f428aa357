// Routine body analysis through the real parser over the analysis tests'
// catalog: the driver, procedure, function and trigger headers, the SQL
// statements of a body, error collection and the "sem" and "vst" files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "engine/tst/harness/harness.h"
#include "server/jastrel/dd/testing/ddfake.h"
#include "server/jastrel/dd/testing/ddfakecat.h"
#include "server/jastrel/sem/semroutine.h"
#include "server/jastrel/sem/tests/catalog_fixture.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/tests/request_fixture.h"

namespace semroutine_test {
namespace {

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

std::string words(std::initializer_list<int64_t> ws) {
  std::string s;
  for (int64_t w : ws) s.append(reinterpret_cast<const char*>(&w), 8);
  return s;
}

// A chunk file's bytes: the largest chunk, then each chunk with its length.
std::string chunkFile(const std::vector<std::string>& chunks) {
  size_t largest = 0;
  for (const std::string& c : chunks) largest = std::max(largest, c.size());
  std::string s = words({static_cast<int64_t>(largest)});
  for (const std::string& c : chunks) s += words({static_cast<int64_t>(c.size())}) + c;
  return s;
}

// What one compilation left.
struct Compiled {
  Analysis outcome;
  std::vector<std::string> chunks;  // of the "sem" file
  std::string semFile, vstFile;
  std::string semPath;
  std::string trace;  // with bit 0x8000 on
  bool returned = false;  // a semantic source came back
};

class Routine : public QueryCatalog {
 protected:
  void SetUp() override {
    QueryCatalog::SetUp();
    snprintf(x_startup.tmppath, sizeof x_startup.tmppath, "%s", tmp_.path().c_str());
    savedTrace_ = xTraceLevel;
  }
  void TearDown() override {
    xTraceLevel = savedTrace_;
    PCI_Enabled = 0;
    x_startup.tmppath[0] = '\0';
    QueryCatalog::TearDown();
  }
  std::string folder() const {
    return tmp_.path() + "/chunks." + std::to_string(geteuid()) + "." + std::to_string(env_.ulThreadId);
  }

  // The routine's parse chunks in a source of their own; without keepBlocks
  // the BEGIN and END markers of the body are left out (their statements
  // are analysed elsewhere). Valid until the next parse.
  CHUNK parsed(const std::string& text, bool keepBlocks = false) {
    run(text);
    CHUNK src = memCreateChunkSource(&env_, nullptr, nullptr, 1);
    memBeginReadingChunks(&env_, pcb_.Chunkmgr);
    char* p = nullptr;
    int64_t n = 0;
    while (memReadChunk(&env_, pcb_.Chunkmgr, &p, &n)) {
      const auto* h = reinterpret_cast<const prsChunkHdr*>(p + n - static_cast<int64_t>(sizeof(prsChunkHdr)));
      const auto* root = reinterpret_cast<const int64_t*>(p - h->rpBase + h->rpRoot);
      if (!keepBlocks && (root[0] == 2100 || root[0] == 2101)) continue;
      memWriteChunk(&env_, src, p, n);
    }
    return src;
  }

  Compiled compile(CHUNK src) {
    Compiled c;
    CHUNK out = nullptr;
    unlink((folder() + "/inmemory.vst").c_str());
    testing::internal::CaptureStdout();
    c.outcome = attempt([&] { semSemanticChk(&env_, src, &out); });
    c.trace = testing::internal::GetCapturedStdout();
    memDestroyChunkSource(&env_, src);
    c.vstFile = slurp(folder() + "/inmemory.vst");
    if (!out) return c;
    c.returned = true;
    c.semPath = out->acFileNameWithPath;
    c.semFile = slurp(c.semPath);
    memBeginReadingChunks(&env_, out);
    char* p = nullptr;
    int64_t n = 0;
    while (memReadChunk(&env_, out, &p, &n)) c.chunks.emplace_back(p, static_cast<size_t>(n));
    memDestroyChunkSource(&env_, out);
    return c;
  }
  Compiled compile(const std::string& text) { return compile(parsed(text)); }

  TempDir tmp_;
  int64_t savedTrace_ = 0;
};

// ---- Headers ------------------------------------------------------------------

TEST_F(Routine, ProcedureHeaderRegistersTheRoutineAndItsParameters) {
  Compiled c = compile("CREATE PROCEDURE p (IN k INTEGER, OUT msg VARCHAR(20), INOUT total DECIMAL(10,2)) COMMIT");
  ASSERT_EQ(c.outcome.raised, 0) << c.outcome.message;
  const std::vector<ddFakeRoutine> routines = ddFakeRoutines();
  ASSERT_EQ(routines.size(), 1u);
  EXPECT_EQ(routines[0].name, "p");
  EXPECT_EQ(routines[0].schema, "SALES");
  EXPECT_EQ(routines[0].type, static_cast<WdbDataType>(-1));
  EXPECT_EQ(routines[0].flag, 4);
  const std::vector<ddFakeParm> parms = ddFakeParms();
  ASSERT_EQ(parms.size(), 3u);
  const ddFakeParm want[] = {{ddFakeFirstRoutineId, 1, integerT, 1},
                             {ddFakeFirstRoutineId, 2, semMakeString(varcharT, 20), 2},
                             {ddFakeFirstRoutineId, 3, semMakeDecimal(10, 2), 3}};
  for (size_t i = 0; i < 3; i++) {
    EXPECT_EQ(parms[i].routineId, want[i].routineId);
    EXPECT_EQ(parms[i].position, want[i].position);
    EXPECT_EQ(parms[i].type, want[i].type);
    EXPECT_EQ(parms[i].mode, want[i].mode);
  }
  // The block count, the six-word header with the routine's id, COMMIT.
  const std::vector<std::string> chunks = {words({0}), words({2091, ddFakeFirstRoutineId, 0, 0, 0, 0}),
                                           words({1072})};
  EXPECT_EQ(c.chunks, chunks);
  EXPECT_EQ(c.semFile, chunkFile(chunks));
  EXPECT_EQ(c.semPath, folder() + "/inmemory.sem");
  // A procedure's first parameter has slot 0; no exceptions.
  EXPECT_EQ(c.vstFile, words({3, integerT, 0, 0, semMakeString(varcharT, 20), 0, 1, semMakeDecimal(10, 2), 0, 2, 0}));
}

TEST_F(Routine, FunctionHeaderKeepsSlotZeroForItsResult) {
  Compiled c = compile("CREATE FUNCTION SALES.f (IN a SMALLINT, IN b CHAR(3)) RETURNS INTEGER ROLLBACK");
  ASSERT_EQ(c.outcome.raised, 0) << c.outcome.message;
  const std::vector<ddFakeRoutine> routines = ddFakeRoutines();
  ASSERT_EQ(routines.size(), 1u);
  EXPECT_EQ(routines[0].type, integerT);
  EXPECT_EQ(routines[0].flag, 8);
  EXPECT_EQ(c.chunks, (std::vector<std::string>{words({0}), words({2092, ddFakeFirstRoutineId, 0, 0, 0, 0}),
                                                words({1073})}));
  EXPECT_EQ(c.vstFile, words({3, integerT, 0, 0, smallintT, 0, 1, semMakeString(characterT, 3), 0, 2, 0}));
}

TEST_F(Routine, HeaderRefusals) {
  struct Case {
    const char* text;
    int64_t code;
    const char* message;
    const char* sqlstate;
  };
  const Case cases[] = {
      {"CREATE PROCEDURE p (IN a INTEGER, IN A SMALLINT) COMMIT", -411, "redeclaration of var", ""},
      {"CREATE PROCEDURE p (a INTEGER) COMMIT", -280, "invalid paramter mode selected", ""},
      {"CREATE PROCEDURE NOSUCH.p () COMMIT", -280, "schema name not found system.schemas", "70400"},
  };
  for (const Case& k : cases) {
    ddFakeReset(&env_);
    ddFakeInit(&env_);
    registerCatalog();
    Compiled c = compile(k.text);
    // A header's error fails the routine at the end.
    EXPECT_EQ(c.outcome.raised, -169) << k.text;
    EXPECT_EQ(c.outcome.sqlstate, "39100") << k.text;
    EXPECT_FALSE(c.returned);
    EXPECT_EQ(c.vstFile, "") << k.text;
  }
}

// ---- SQL statements --------------------------------------------------------------

TEST_F(Routine, SqlStatementsProbe) {
  const char* text =
      "CREATE PROCEDURE p (IN k INTEGER, INOUT total DECIMAL(10,2)) BEGIN "
      "INSERT INTO orders (id, amount) VALUES (:k, :total); "
      "UPDATE orders SET amount = :total WHERE id = :k; "
      "DELETE FROM orders WHERE id = :k; "
      "SELECT amount INTO :total FROM orders WHERE id = :k; END";
  xTraceLevel |= 0x8000;
  Compiled c = compile(text);
  ASSERT_EQ(c.outcome.raised, 0) << c.outcome.message << c.trace;
  Compiled d = compile(text);
  EXPECT_EQ(c.semFile, d.semFile);
  for (const std::string& ch : c.chunks) {
    std::printf("chunk %zu:", ch.size());
    for (size_t i = 0; i + 8 <= ch.size() && i < 8 * 60; i += 8) {
      int64_t w;
      memcpy(&w, ch.data() + i, 8);
      std::printf(" %lld", static_cast<long long>(w));
    }
    std::printf("\n");
  }
}

}  // namespace
}  // namespace semroutine_test
