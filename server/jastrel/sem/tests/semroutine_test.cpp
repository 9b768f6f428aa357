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

int64_t word(const std::string& bytes, size_t at) {
  int64_t w = 0;
  if (at + 8 <= bytes.size()) memcpy(&w, bytes.data() + at, 8);
  return w;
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
    // An engine transaction is open: object ids come from its sequence.
    user_.lIsoLevel = 1001;
    user_.trncor = 7;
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
    roots_.clear();
    CHUNK src = memCreateChunkSource(&env_, nullptr, nullptr, 1);
    memBeginReadingChunks(&env_, pcb_.Chunkmgr);
    char* p = nullptr;
    int64_t n = 0;
    while (memReadChunk(&env_, pcb_.Chunkmgr, &p, &n)) {
      const auto* h = reinterpret_cast<const prsChunkHdr*>(p + n - static_cast<int64_t>(sizeof(prsChunkHdr)));
      const auto* root = reinterpret_cast<const int64_t*>(p - h->rpBase + h->rpRoot);
      if (!keepBlocks && (root[0] == 2100 || root[0] == 2101)) continue;
      memWriteChunk(&env_, src, p, n);
      roots_.push_back(const_cast<XLONG*>(root));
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

  // The root node of chunk k of the last parsed() source.
  XLONG* rootOf(CHUNK, size_t k) { return roots_.at(k); }
  XLONG* headerOf(CHUNK src) { return rootOf(src, 0); }
  // The first value of a parsed INSERT ... VALUES (its select item's list).
  static XLONG valueOf(const XLONG* insert) {
    const auto* items = reinterpret_cast<const XLONG*>(insert[query_rpSelectList]);
    return reinterpret_cast<const XLONG*>(items[1])[sel_setname_rpExpr];
  }

  TempDir tmp_;
  int64_t savedTrace_ = 0;
  std::vector<XLONG*> roots_;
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

TEST_F(Routine, HeaderKindsAndRights) {
  // The grammar gives a procedure no RETURNS and a function always one: the
  // header's tag is turned to reach the checks.
  CHUNK src = parsed("CREATE FUNCTION f (IN a INTEGER) RETURNS INTEGER COMMIT");
  headerOf(src)[0] = 2091;
  xTraceLevel |= 0x8000;
  Compiled c = compile(src);
  EXPECT_EQ(c.outcome.raised, -169);
  EXPECT_NE(c.trace.find(": no return allowed in procedure\n"), std::string::npos) << c.trace;
  src = parsed("CREATE PROCEDURE p (IN a INTEGER) COMMIT");
  headerOf(src)[0] = 2092;
  c = compile(src);
  EXPECT_NE(c.trace.find(": function must have return clause\n"), std::string::npos) << c.trace;
  EXPECT_TRUE(ddFakeRoutines().empty());
  // An ordinary user with security on: refused before anything is registered.
  env_.secuoff = 0;
  env_.sysman = 0;
  c = compile("CREATE PROCEDURE p (IN a INTEGER) COMMIT");
  EXPECT_NE(c.trace.find(": no routine create privilege\n"), std::string::npos) << c.trace;
  EXPECT_TRUE(ddFakeRoutines().empty());
  EXPECT_TRUE(ddFakeParms().empty());
  // A system request passes.
  env_.sysman = 1;
  c = compile("CREATE PROCEDURE p (IN a INTEGER) COMMIT");
  EXPECT_EQ(c.outcome.raised, 0) << c.trace;
  EXPECT_EQ(ddFakeRoutines().size(), 1u);
}

// A stored default: analysed, checked against the parameter's type, stored
// as a blob and linked to the parameter's row.
TEST_F(Routine, ParameterDefaultIsStored) {
  // The grammar writes no default: the INSERT's value becomes b's.
  CHUNK src = parsed("CREATE PROCEDURE p (IN a INTEGER, IN b DECIMAL(12,2)) INSERT INTO orders (id) VALUES (6 * 7)");
  XLONG* header = headerOf(src);
  XLONG* b = reinterpret_cast<XLONG*>(header[2]);  // the list runs from the last parameter
  b[4] = valueOf(rootOf(src, 1));
  xTraceLevel |= 0x8000;
  Compiled c = compile(src);
  ASSERT_EQ(c.outcome.raised, 0) << c.outcome.message << c.trace;
  const std::vector<ddFakeCatCall> blobs = ddFakeCatCalls(2), links = ddFakeCatCalls(4050);
  ASSERT_EQ(blobs.size(), 1u);
  ASSERT_EQ(links.size(), 1u);
  // The compacted header (tag, the value's type, base 48, 0, link to the
  // node behind it, its size) and the folded constant 42.
  EXPECT_EQ(blobs[0].blob, words({2105, integerT, 48, 0, 48, 40, semTAG_PCON, integerT, 0, 42, 0}));
  const int64_t blobId = blobs[0].in[0];
  EXPECT_EQ(blobs[0].in, (std::vector<int64_t>{blobId, 88, 88}));
  EXPECT_EQ(links[0].in, (std::vector<int64_t>{88, blobId, ddFakeFirstRoutineId, 2}));
  // The header chunk is the six-word node alone.
  EXPECT_EQ(c.chunks[1], words({2091, ddFakeFirstRoutineId, 0, 0, 0, 0}));

  // A default the parameter cannot take fails the routine.
  ddFakeCatReset();
  src = parsed("CREATE PROCEDURE q (IN a DATE) INSERT INTO orders (id) VALUES (6 * 7)");
  header = headerOf(src);
  reinterpret_cast<XLONG*>(header[2])[4] = valueOf(rootOf(src, 1));
  c = compile(src);
  EXPECT_EQ(c.outcome.raised, -169);
  EXPECT_TRUE(ddFakeCatCalls(2).empty());
}

// ---- SQL statements --------------------------------------------------------------

// The chunks as words, eight a line; an address (an aligned word of the
// user half of the address space: the target-column arrays and column
// descriptors a statement builds beside its tree) shows as "addr".
std::string renderChunks(const std::vector<std::string>& chunks) {
  std::string out;
  for (size_t k = 0; k < chunks.size(); k++) {
    const std::string& c = chunks[k];
    out += "chunk " + std::to_string(k) + ", " + std::to_string(c.size()) + " bytes\n";
    for (size_t i = 0; i < c.size(); i += 8) {
      const int64_t w = word(c, i);
      const bool addr = w >= (int64_t{1} << 44) && w < (int64_t{1} << 47) && (w & 7) == 0;
      out += (i % 64 ? " " : i ? "\n  " : "  ") + (addr ? std::string("addr") : std::to_string(w));
    }
    out += "\n";
  }
  return out;
}

// INSERT, UPDATE, DELETE and SELECT ... INTO over the routine's parameters:
// each chunk a compacted, swizzled tree whose size word is the chunk's size,
// its markers resolved to the parameters' slots.
TEST_F(Routine, SqlStatementsAreCompactedSwizzledTrees) {
  const char* text =
      "CREATE PROCEDURE p (IN k INTEGER, INOUT total DECIMAL(10,2)) BEGIN "
      "INSERT INTO orders (id, amount) VALUES (:k, :total); "
      "UPDATE orders SET amount = :total WHERE id = :k; "
      "DELETE FROM orders WHERE id = :k; "
      "SELECT amount INTO :total FROM orders WHERE id = :k; END";
  Compiled c = compile(text);
  ASSERT_EQ(c.outcome.raised, 0) << c.outcome.message;
  ASSERT_EQ(c.chunks.size(), 6u);
  const XLONG tags[] = {2015, 2016, 2017, 2128};
  for (size_t k = 2; k < 6; k++) {
    const std::string& t = c.chunks[k];
    EXPECT_EQ(word(t, 0), tags[k - 2]);
    EXPECT_EQ(word(t, semQUERY_TreeSize * 8), static_cast<int64_t>(t.size()));
    EXPECT_EQ(word(t, semQUERY_bOptimizerForm * 8), 1);
    // The host-variable table: each marker's type and its parameter's slot.
    const int64_t vst = word(t, semQUERY_rpVST * 8), n = word(t, semQUERY_nVars * 8);
    for (int64_t m = 0; m < n; m++) {
      const int64_t type = word(t, static_cast<size_t>(vst + 24 * m)), slot = word(t, static_cast<size_t>(vst + 24 * m + 8));
      EXPECT_EQ(type, slot == 0 ? integerT : semMakeDecimal(10, 2)) << k;
      EXPECT_EQ(word(t, static_cast<size_t>(vst + 24 * m + 16)), -1);
    }
  }
  EXPECT_EQ(c.semFile, chunkFile(c.chunks));
  checkGoldenFile("routine_sql_statements", std::string("== ") + text + "\n" + renderChunks(c.chunks));
}

}  // namespace
}  // namespace semroutine_test
