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
#include "server/jastrel/sem/analysis/semroutine.h"
#include "server/jastrel/sem/tests/catalog_fixture.h"
#include "server/jastrel/sem/tests/routine_fake.h"
#include "server/jastrel/sem/tests/small_stack.h"
#include "server/jastrel/sem/tree/semtags.h"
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
  // the BEGIN and END markers of the body are left out. Valid until the
  // next parse.
  CHUNK parsed(const std::string& text, bool keepBlocks = true) {
    const Outcome o = run(text);
    // A trigger's chunks are written before the grammar refuses it (-64).
    EXPECT_EQ(o.raised, text.rfind("CREATE TRIGGER", 0) == 0 ? -64 : 0) << text << ": " << o.message;
    roots_.clear();
    CHUNK src = memCreateChunkSource(&env_, nullptr, nullptr, 1);
    memBeginReadingChunks(&env_, pcb_.Chunkmgr);
    char* p = nullptr;
    int64_t n = 0;
    while (memReadChunk(&env_, pcb_.Chunkmgr, &p, &n)) {
      const auto* h = reinterpret_cast<const prsChunkHdr*>(p + n - static_cast<int64_t>(sizeof(prsChunkHdr)));
      const auto* root = reinterpret_cast<const int64_t*>(reinterpret_cast<intptr_t>(p) - h->rpBase + h->rpRoot);
      if (!keepBlocks && (root[0] == semTAG_BEGIN || root[0] == semTAG_END)) continue;
      memWriteChunk(&env_, src, p, n);
      roots_.push_back(const_cast<XLONG*>(root));
    }
    return src;
  }

  Compiled compile(CHUNK src, bool keepFiles = false) {
    Compiled c;
    CHUNK out = nullptr;
    if (!keepFiles) unlink((folder() + "/inmemory.vst").c_str());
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
  // Each with its statement's error, -411 and twice -280.
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"CREATE PROCEDURE p (IN a INTEGER, IN A SMALLINT) COMMIT", "redeclaration of var"},
      {"CREATE PROCEDURE p (a INTEGER) COMMIT", "invalid paramter mode selected"},
      {"CREATE PROCEDURE NOSUCH.p () COMMIT", "schema name not found system.schemas"},
  };
  for (const Case& k : cases) {
    ddFakeReset(&env_);
    ddFakeInit(&env_);
    registerCatalog();
    xTraceLevel |= 0x8000;
    Compiled c = compile(k.text);
    // A header's error fails the routine at the end.
    EXPECT_EQ(c.trace, std::string("PSM SEMANTIC ERROR : ") + k.message + "\n\n");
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
  headerOf(src)[0] = semTAG_PROCEDURE;
  xTraceLevel |= 0x8000;
  Compiled c = compile(src);
  EXPECT_EQ(c.outcome.raised, -169);
  EXPECT_NE(c.trace.find(": no return allowed in procedure\n"), std::string::npos) << c.trace;
  src = parsed("CREATE PROCEDURE p (IN a INTEGER) COMMIT");
  headerOf(src)[0] = semTAG_FUNCTION_DECL;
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
  // The header's own refusal, as the dispatch meets it.
  src = parsed("CREATE PROCEDURE p (IN a INTEGER) COMMIT");
  SemanHdr hdr{};
  hdr.Chunkmgr = memCreateChunkSource(&env_, nullptr, nullptr, 1);
  hdr.Mob = mobInstantiate(&env_, 400, 400, x_CallHeap);
  hdr.VarSymTab = semInitVST(&env_, 0);
  XLONG flags = 4;
  Analysis a = attempt([&] { semChkHdr(&env_, &hdr, nullptr, headerOf(src), 2091, &flags, hdr.Mob); });
  EXPECT_EQ(a.raised, -91);
  EXPECT_EQ(a.message, "no routine create privilege");
  EXPECT_EQ(a.sqlstate, "54500");
  EXPECT_EQ(a.objtype, 8);
  EXPECT_EQ(a.objname, "p");
  mobFree(&env_, hdr.Mob, false);
  memDestroyChunkSource(&env_, src);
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

// INSERT, UPDATE, DELETE and SELECT ... INTO over the routine's parameters
// (the golden's text is no "== " line: the analysis fuzz takes those):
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
  ASSERT_EQ(c.chunks.size(), 8u);
  EXPECT_EQ(c.chunks[2], words({2100, 0}));
  EXPECT_EQ(c.chunks[7], words({2101, 0}));
  const XLONG tags[] = {2015, 2016, 2017, 2128};
  for (size_t k = 3; k < 7; k++) {
    const std::string& t = c.chunks[k];
    EXPECT_EQ(word(t, 0), tags[k - 3]);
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
  checkGoldenFile("routine_sql_statements", std::string("routine: ") + text + "\n" + renderChunks(c.chunks));
}

// ---- Error collection and the dispatch -----------------------------------------

TEST_F(Routine, ErrorsOfAllStatementsAreCollected) {
  const char* text =
      "CREATE PROCEDURE p (IN k INTEGER) BEGIN COMMIT; INSERT INTO nosuch (id) VALUES (1); "
      "DELETE FROM orders WHERE id = :k; UPDATE orders SET nosuch = 1; ROLLBACK; END";
  xTraceLevel |= 0x8000;
  Compiled c = compile(text);
  EXPECT_EQ(c.outcome.raised, -169);
  EXPECT_EQ(c.outcome.message, "Error: Unable to compile routine");
  EXPECT_EQ(c.outcome.sqlstate, "39100");
  EXPECT_EQ(c.outcome.objtype, 8);
  EXPECT_FALSE(c.returned);
  EXPECT_EQ(c.vstFile, "");
  // Both errors, each followed by an empty line; nothing of the others.
  EXPECT_EQ(c.trace,
            "PSM SEMANTIC ERROR : Table doesn't exist.\n\n"
            "PSM SEMANTIC ERROR : update/insert field not found\n\n")
      << c.trace;
  // Silent without the bit and in PCI mode.
  xTraceLevel &= ~int64_t{0x8000};
  ddFakeReset(&env_);
  ddFakeInit(&env_);
  registerCatalog();
  c = compile(text);
  EXPECT_EQ(c.outcome.raised, -169);
  EXPECT_EQ(c.trace, "");
  xTraceLevel |= 0x8000;
  PCI_Enabled = 1;
  ddFakeReset(&env_);
  ddFakeInit(&env_);
  registerCatalog();
  c = compile(text);
  PCI_Enabled = 0;
  EXPECT_EQ(c.outcome.raised, -169);
  EXPECT_EQ(c.trace, "");
}

// Chunks the parser does not write for a routine, made by hand: each one a
// tree with a root, or none.
class HandChunks : public Routine {
 protected:
  // Appends a chunk whose root holds the words (none: a chunk without a tree).
  void add(CHUNK src, std::vector<int64_t> root) {
    auto& c = store_.emplace_back(root.size() + 2);
    std::copy(root.begin(), root.end(), c.begin());
    const auto at = static_cast<int64_t>(reinterpret_cast<intptr_t>(c.data()));
    c[root.size()] = at;                          // rpBase: links are addresses
    c[root.size() + 1] = root.empty() ? 0 : at;   // rpRoot
    memWriteChunk(&env_, src, c.data(), static_cast<int64_t>(c.size() * 8));
  }
  std::vector<std::vector<int64_t>> store_;
};

TEST_F(HandChunks, DispatchOfSingleChunks) {
  struct Case {
    std::vector<int64_t> root;  // after the procedure's header
    const char* error;          // "" when accepted
    std::vector<int64_t> chunk; // the chunk written when accepted
  };
  const Case cases[] = {
      {{}, "parse chunk is empty", {}},
      {{1072}, "", {1072}},
      {{1073}, "", {1073}},
      {{2096}, "", {2096}},
      {{2102}, "", {2102}},
      {{2149, 0}, "", {}},
      {{9999}, "no case for this in semBldSemanChunk", {}},
      {{2202, 1}, "trigger state specified in non-trigger", {}},
      {{2100, 0, 0}, "", {2100, 0}},
      // A closing statement with no block open (its opening one never
      // analysed): refused, nothing read through the empty label stack.
      {{2101, 0}, "label name mismatch", {}},
      {{2116, 0}, "label name mismatch", {}},
      {{2118, 0}, "label name mismatch", {}},
      {{2210, 0, 0}, "label name mismatch", {}},
      {{2110, 0}, "no case for this in semBldSemanChunk", {}},
  };
  xTraceLevel |= 0x8000;
  for (const Case& k : cases) {
    ddFakeReset(&env_);
    ddFakeInit(&env_);
    registerCatalog();
    CHUNK src = parsed("CREATE PROCEDURE p () COMMIT");
    add(src, k.root);
    Compiled c = compile(src);
    if (*k.error) {
      EXPECT_EQ(c.outcome.raised, -169) << k.error;
      EXPECT_EQ(c.trace, std::string("PSM SEMANTIC ERROR : ") + k.error + "\n\n");
      continue;
    }
    ASSERT_EQ(c.outcome.raised, 0) << c.trace;
    // A BEGIN opens the routine's one block.
    std::vector<std::string> want = {words({k.root[0] == semTAG_BEGIN ? 1 : 0}),
                                     words({2091, ddFakeFirstRoutineId, 0, 0, 0, 0}), words({1072})};
    if (!k.chunk.empty()) want.push_back(std::string(reinterpret_cast<const char*>(k.chunk.data()), k.chunk.size() * 8));
    EXPECT_EQ(c.chunks, want) << k.root[0];
  }
}

// Once a statement failed, the one-word markers are no longer written.
TEST_F(HandChunks, MarkersAfterAFailureAreNotWritten) {
  CHUNK src = parsed("CREATE PROCEDURE p () INSERT INTO nosuch (id) VALUES (1)");
  add(src, {1072});
  add(src, {2102});
  Compiled c = compile(src);
  EXPECT_EQ(c.outcome.raised, -169);
  // The semantic source is not handed back; its file holds the count, the
  // header and nothing after the failure.
  EXPECT_FALSE(c.returned);
  const std::string sem = slurp(folder() + "/inmemory.sem");
  EXPECT_EQ(sem.substr(8), words({8}) + words({0}) + words({48}) + words({2091, ddFakeFirstRoutineId, 0, 0, 0, 0}));
}

// ---- Trigger headers ----------------------------------------------------------

class Trigger : public Routine {
 protected:
  // The header of a CREATE TRIGGER checked on its own, as the routine
  // analysis calls it: what it raised, the record written, the header's state.
  struct Checked {
    Analysis outcome;
    std::vector<std::string> chunks;
    XLONG trigId = 0, rtype = 0;
  };
  Checked check(const std::string& text) {
    CHUNK parse = parsed(text);
    memDestroyChunkSource(&env_, parse);
    Checked k;
    SemanHdr hdr{};
    CHUNK out = memCreateChunkSource(&env_, nullptr, nullptr, 1);
    hdr.Chunkmgr = out;
    hdr.Mob = mobInstantiate(&env_, 400, 400, x_CallHeap);
    hdr.VarSymTab = semInitVST(&env_, 0);
    XLONG flags = 0x40;
    k.outcome = attempt([&] { semChkTriggerHdr(&env_, &hdr, nullptr, headerOf(parse), 2080, &flags, hdr.Mob); });
    memBeginReadingChunks(&env_, out);
    char* p = nullptr;
    int64_t n = 0;
    while (memReadChunk(&env_, out, &p, &n)) k.chunks.emplace_back(p, static_cast<size_t>(n));
    memDestroyChunkSource(&env_, out);
    mobFree(&env_, hdr.Mob, false);
    k.trigId = hdr.TrigId;
    k.rtype = hdr.sRtype;
    return k;
  }
};

TEST_F(Trigger, HeaderRegistersItsRoutineAndWritesItsRecord) {
  Checked k = check("CREATE TRIGGER tr AFTER INSERT ON orders FOR EACH ROW DELETE FROM customers;");
  ASSERT_EQ(k.outcome.raised, 0) << k.outcome.message;
  const std::vector<ddFakeRoutine> routines = ddFakeRoutines();
  ASSERT_EQ(routines.size(), 1u);
  EXPECT_EQ(routines[0].name, "_tr");
  EXPECT_EQ(routines[0].schema, "SALES");
  EXPECT_EQ(routines[0].type, static_cast<WdbDataType>(-1));
  EXPECT_EQ(routines[0].flag, 0x40);
  EXPECT_EQ(k.chunks, std::vector<std::string>{words({2080, ddFakeFirstRoutineId, 0, 0, 0, 0})});
  EXPECT_EQ(k.trigId, ddFakeFirstRoutineId);
  EXPECT_EQ(k.rtype, -1);
  EXPECT_EQ(k.outcome.pinsLeft, 0);
  // A named schema holds the routine and the table, whatever the current one.
  k = check("CREATE TRIGGER HR.t2 BEFORE DELETE ON orders DELETE FROM customers;");
  ASSERT_EQ(k.outcome.raised, 0) << k.outcome.message;
  EXPECT_EQ(ddFakeRoutines().at(1).schema, "HR");
  EXPECT_EQ(k.trigId, ddFakeFirstRoutineId + 1);
}

TEST_F(Trigger, Refusals) {
  // A table only in another schema: refused after the routine is registered.
  Checked k = check("CREATE TRIGGER HR.t3 AFTER INSERT ON customers DELETE FROM orders;");
  EXPECT_EQ(k.outcome.raised, -28);
  EXPECT_EQ(k.outcome.message, "Table does not exist");
  EXPECT_EQ(k.outcome.sqlstate, "90400");
  EXPECT_EQ(k.outcome.objtype, 10);
  EXPECT_EQ(k.outcome.objname, "customers");
  EXPECT_EQ(standinLastCond().schema, "HR");
  EXPECT_EQ(ddFakeRoutines().size(), 1u);
  EXPECT_TRUE(k.chunks.empty());
  // WHEN: refused once the routine is registered and the table found, the
  // table released.
  k = check("CREATE TRIGGER t4 AFTER INSERT ON orders FOR EACH ROW WHEN (id > 0) DELETE FROM customers;");
  EXPECT_EQ(k.outcome.raised, -64);
  EXPECT_EQ(k.outcome.message, "WHEN condition not currently supported");
  EXPECT_EQ(k.outcome.pinsLeft, 0);
  EXPECT_EQ(ddFakeRoutines().size(), 2u);
  EXPECT_EQ(k.trigId, 0);
  // An ordinary user with security on: nothing registered.
  env_.secuoff = 0;
  env_.sysman = 0;
  k = check("CREATE TRIGGER t5 AFTER INSERT ON orders DELETE FROM customers;");
  EXPECT_EQ(k.outcome.raised, -91);
  EXPECT_EQ(k.outcome.message, "no trigger create privilege");
  EXPECT_EQ(k.outcome.sqlstate, "54500");
  EXPECT_EQ(k.outcome.objtype, 11);
  EXPECT_EQ(k.outcome.objname, "t5");
  EXPECT_EQ(ddFakeRoutines().size(), 2u);
}

// Through the routine analysis: the header and the body's statements.
TEST_F(Trigger, BodyIsAnalysedAfterItsHeader) {
  Compiled c = compile("CREATE TRIGGER tr AFTER INSERT ON orders FOR EACH ROW DELETE FROM customers WHERE id = 1;");
  ASSERT_EQ(c.outcome.raised, 0) << c.outcome.message;
  ASSERT_EQ(c.chunks.size(), 3u);
  EXPECT_EQ(c.chunks[1], words({2080, ddFakeFirstRoutineId, 0, 0, 0, 0}));
  EXPECT_EQ(word(c.chunks[2], 0), 2017);
  EXPECT_EQ(c.vstFile, words({0, 0}));
}

// ---- The files ----------------------------------------------------------------

// Every variable ever declared, in slot order, and the exception records
// with their SQLSTATE's two bytes of zero padding.
TEST_F(Routine, VstFileHoldsVariablesAndExceptions) {
  semVSTNode_t* vars = semInitVST(&env_, 0);
  vars = semInsertVar(semFillinNode(&env_, "a", integerT, 1, 0), vars);
  vars = semInsertVar(semFillinNode(&env_, "b", dateT, 683, 1), vars);
  vars = semInsertVar(semFillinNode(&env_, "c", smallintT, 683, 2), vars);
  semInvalidateLocal(1, vars, nullptr, nullptr);  // blocks 1 and 2 ended
  semEXTNode_t e0{}, e1{};
  e0 = {5, -1, 0, 1, 1, 0, -1, nullptr, "23000", 4, nullptr};
  e1 = {0, 0, 0, 2, 1, 0, 2134, nullptr, "01\xff\xff\xff\xff\xff", 2, nullptr};
  semEXTNode_t* ex = semInsertEx(&e1, semInsertEx(&e0, nullptr));
  ASSERT_EQ(semCreateVST(&env_, "inmemory", vars, ex), 1);
  std::string want = words({3, integerT, 0, 0, dateT, 1, 1, smallintT, 2, 2, 2});
  want += words({5, -1, 0, 1}) + std::string("23000\0\0\0", 8) + words({4});
  want += words({0, 0, 1, 2}) + std::string("01\xff\xff\xff\xff\0\0", 8) + words({2});
  EXPECT_EQ(slurp(folder() + "/inmemory.vst"), want);
  // An empty table, and a procedure's table of its type-0 head alone.
  ASSERT_EQ(semCreateVST(&env_, "ABCDEFGHIJ", semInitVST(&env_, 0), nullptr), 1);
  EXPECT_EQ(slurp(folder() + "/ABCDEFGH.vst"), words({0, 0}));
}

TEST_F(Routine, FilesLieInThePrivateFolder) {
  Compiled c = compile("CREATE PROCEDURE p (IN k INTEGER) COMMIT");
  ASSERT_EQ(c.outcome.raised, 0);
  struct stat st{};
  ASSERT_EQ(lstat((folder() + "/inmemory.vst").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(lstat(c.semPath.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A link planted under the name is never followed.
  TempDir elsewhere;
  {
    std::ofstream(elsewhere.file("victim"), std::ios::binary) << "keep";
  }
  unlink((folder() + "/inmemory.vst").c_str());
  ASSERT_EQ(symlink(elsewhere.file("victim").c_str(), (folder() + "/inmemory.vst").c_str()), 0);
  ASSERT_EQ(semCreateVST(&env_, "inmemory", semInitVST(&env_, 0), nullptr), 213);
  EXPECT_EQ(env_.error, -213);
  EXPECT_EQ(std::string(env_.errvl1), folder() + "/inmemory.vst");
  env_.error = 0;
  ddFakeReset(&env_);
  ddFakeInit(&env_);
  registerCatalog();
  c = compile(parsed("CREATE PROCEDURE p (IN k INTEGER) COMMIT"), true);
  EXPECT_EQ(c.outcome.raised, -213);
  EXPECT_EQ(c.outcome.message, "can't open file");
  EXPECT_FALSE(c.returned);
  EXPECT_EQ(slurp(elsewhere.file("victim")), "keep");
}

// Two routines compiled at once on two engine threads, both from parse
// sources in memory: each thread's pair of files is its own.
TEST_F(Routine, ThreadsWriteTheirOwnFiles) {
  struct Result {
    int64_t raised = 0;
    std::string sem, vst, semPath;
  };
  auto work = [](const char* name, int64_t nParms, Result* r) {
    ThreadRequest req(1);
    envblock& env = req.env;
    env.secuoff = 1;
    // The header written by hand: name node, parameters of INTEGER, COMMIT.
    std::vector<int64_t> type{integerT};
    std::vector<std::vector<int64_t>> parms;
    std::vector<std::string> names;
    for (int64_t i = 0; i < nParms; i++) names.push_back("v" + std::to_string(i));
    parms.resize(static_cast<size_t>(nParms));
    for (int64_t i = nParms - 1; i >= 0; i--) {
      const int64_t next = i + 1 < nParms ? reinterpret_cast<intptr_t>(parms[static_cast<size_t>(i + 1)].data()) : 0;
      parms[static_cast<size_t>(i)] = {1, next, reinterpret_cast<intptr_t>(names[static_cast<size_t>(i)].c_str()),
                                       reinterpret_cast<intptr_t>(type.data()), 0};
    }
    std::vector<int64_t> nameNode{reinterpret_cast<intptr_t>(name), reinterpret_cast<intptr_t>("SALES")};
    std::vector<int64_t> header{2091, reinterpret_cast<intptr_t>(nameNode.data()),
                                nParms ? reinterpret_cast<intptr_t>(parms[0].data()) : 0, 0, 0, 0, 0, 0, 0};
    header[7] = header[8] = reinterpret_cast<intptr_t>(header.data());
    std::vector<int64_t> commit{1072, 0, 0};
    commit[1] = commit[2] = reinterpret_cast<intptr_t>(commit.data());
    CHUNK src = memCreateChunkSource(&env, nullptr, nullptr, 2);
    memWriteChunk(&env, src, header.data(), static_cast<int64_t>(header.size() * 8));
    memWriteChunk(&env, src, commit.data(), static_cast<int64_t>(commit.size() * 8));
    CHUNK out = nullptr;
    excStatus_t st{};
    excTry(
        &req.stack, st, [&] { semSemanticChk(&env, src, &out); },
        [&](excStatus_t& s) {
          r->raised = reinterpret_cast<struct excERROR*>(s.peType)->error;
          s.peType = nullptr;
        },
        excNoFinally);
    if (out) {
      r->semPath = out->acFileNameWithPath;
      r->sem = slurp(r->semPath);
      r->vst = slurp(r->semPath.substr(0, r->semPath.size() - 3) + "vst");
      memDestroyChunkSource(&env, out);
    }
    // The call heap is both threads': the fixture's end frees it.
    memDestroyChunkSource(&env, src);
  };
  Result one, two;
  std::thread a(work, "T1", 1, &one), b(work, "T2", 2, &two);
  a.join();
  b.join();
  ASSERT_EQ(one.raised, 0);
  ASSERT_EQ(two.raised, 0);
  EXPECT_NE(one.semPath, two.semPath);
  const std::vector<ddFakeRoutine> routines = ddFakeRoutines();
  ASSERT_EQ(routines.size(), 2u);
  const int64_t idOne = routines[0].name == "T1" ? routines[0].id : routines[1].id;
  const int64_t idTwo = routines[0].name == "T2" ? routines[0].id : routines[1].id;
  EXPECT_EQ(one.sem, chunkFile({words({0}), words({2091, idOne, 0, 0, 0, 0}), words({1072})}));
  EXPECT_EQ(two.sem, chunkFile({words({0}), words({2091, idTwo, 0, 0, 0, 0}), words({1072})}));
  EXPECT_EQ(one.vst, words({1, integerT, 0, 0, 0}));
  EXPECT_EQ(two.vst, words({2, integerT, 0, 0, integerT, 0, 1, 0}));
}

// CASE statements nested about as deep as the grammar takes them, read on
// a request thread's stack: compiled, or (where the frames are larger, as
// under the address sanitizer) refused as too complex, never a thread
// stack overrun.
TEST_F(Routine, DeeplyNestedCase) {
  std::string text = "CREATE PROCEDURE p (IN c INTEGER) BEGIN ";
  const int depth = 140;
  for (int i = 0; i < depth; i++) text += "CASE :c WHEN 1 THEN ";
  text += "COMMIT; ";
  for (int i = 0; i < depth; i++) text += "END CASE; ";
  text += "END";
  CHUNK src = parsed(text);
  xTraceLevel |= 0x8000;
  Compiled c;
  onSmallStack([&] { c = compile(src); });
  if (c.outcome.raised == 0) return;
  EXPECT_EQ(c.outcome.raised, -169);
  EXPECT_EQ(c.trace.find("PSM SEMANTIC ERROR : The statement is too complex\n"), 0u) << c.trace.substr(0, 300);
}

// A long routine: one chunk per statement, read through without a step that
// grows with the routine twice.
TEST_F(Routine, TenThousandStatements) {
  std::string text = "CREATE PROCEDURE p (OUT x INTEGER) BEGIN ";
  for (int i = 0; i < 2500; i++) {
    const std::string l = "l" + std::to_string(i);
    text += l + ": LOOP SET x = 1; LEAVE " + l + "; END LOOP " + l + "; ";
  }
  text += "END";
  Compiled c = compile(text);
  ASSERT_EQ(c.outcome.raised, 0) << c.outcome.message;
  ASSERT_EQ(c.chunks.size(), 10004u);
  // Every loop a block of its own, numbered over the routine.
  EXPECT_EQ(c.chunks[0], words({2501}));
  EXPECT_EQ(c.chunks[3], words({2115, 0}));
  EXPECT_EQ(c.chunks[10001], words({2119, 2500}));
  EXPECT_EQ(c.chunks[10002], words({2116, 2500}));
}


// ---- Routine statements ------------------------------------------------------------

// Every statement layout, from the real parser: the chunks as words in the
// golden file (checked by hand), the variables and exceptions in the "vst"
// file's words after each routine.
TEST_F(Routine, StatementChunks) {
  const char* routines[] = {
      // Blocks, labels in any case, loops, IF, LEAVE of an enclosing block.
      "CREATE PROCEDURE p (INOUT n INTEGER) blk: BEGIN DECLARE i, j INTEGER DEFAULT 0; "
      "l1: LOOP SET i = :i + 1; IF :i > 3 THEN LEAVE l1; ELSEIF :i = 2 THEN LEAVE BLK; ELSE SET j = :i * 2; END IF; "
      "END LOOP L1; WHILE :j < 10 DO SET j = :j + 1; END WHILE; "
      "REPEAT SET n = :n - 1; UNTIL :n < 0 END REPEAT; BEGIN DECLARE i SMALLINT; SET i = 1; END; END Blk",
      // A label reused by a following sibling block; LEAVE names the newer.
      "CREATE PROCEDURE p () BEGIN a: BEGIN COMMIT; END a; A: BEGIN LEAVE a; END; END",
      // RETURN and CASE: the VARCHAR operand's type in its WHEN headers.
      "CREATE FUNCTION f (IN c VARCHAR(10), IN n INTEGER) RETURNS INTEGER BEGIN CASE :c WHEN 'ab' THEN RETURN :n; "
      "WHEN 'xyz' THEN RETURN :n * 2; ELSE RETURN; END CASE; END",
      // A cursor declared WITH HOLD, OPEN, FETCH into two variables, CLOSE.
      "CREATE PROCEDURE p (OUT a INTEGER, OUT b DECIMAL(10,2)) BEGIN "
      "DECLARE c CURSOR WITH HOLD FOR SELECT id, amount FROM orders; OPEN c; FETCH c INTO a, b; CLOSE c; END",
      // FOR over two columns with a cursor name: L.ID and L.AMOUNT; then a
      // FOR after a cursor declaration, analysed as any FOR.
      "CREATE PROCEDURE p (OUT t DECIMAL(10,2)) BEGIN DECLARE c CURSOR FOR SELECT id FROM orders; "
      "FOR L AS cur CURSOR FOR SELECT id, amount FROM orders DO SET L.ID = 1; SET t = :L.amount; END FOR; "
      "FOR M AS SELECT note FROM orders DO SET t = 0; END FOR; END",
      // CALL: a variable of the parameter's type passed directly, one of
      // another type as an expression, the third parameter's stored default.
      "CREATE PROCEDURE p (IN k INTEGER, IN s CHAR(3)) BEGIN CALL q(:k, :s); CALL q(:k + 1, 'x', 5); END",
      // Conditions, handlers (with a call, with a statement), diagnostics.
      "CREATE PROCEDURE p (OUT x INTEGER) b: BEGIN DECLARE dup CONDITION FOR SQLSTATE '23505'; "
      "DECLARE cls CONDITION FOR SQLSTATE '23'; DECLARE bare CONDITION; DECLARE d DIAGNOSTICS; "
      "DECLARE EXIT HANDLER FOR dup q(1, 'y'); DECLARE CONTINUE HANDLER FOR SQLSTATE '02000' SET :x = 1; "
      "DECLARE UNDO HANDLER FOR NOT FOUND LEAVE b; "
      "BEGIN DECLARE dup CONDITION FOR SQLSTATE '23000'; DECLARE CONTINUE HANDLER FOR dup SET :x = 2; "
      "DECLARE CONTINUE HANDLER FOR SQLSTATE '02000', '01000' SET :x = 3; END; "
      "GET DIAGNOSTICS d.ROW_COUNT, d.MORE; GET DIAGNOSTICS d.row_count; "
      "GET DIAGNOSTICS EXCEPTION 1 d.MESSAGE_TEXT, d.CONSTRAINT_NAME; END",
  };
  std::string all;
  for (const char* text : routines) {
    ddFakeReset(&env_);
    ddFakeInit(&env_);
    registerCatalog();
    fakeRoutinesReset();
    const std::string deflt = words({2105, integerT, 48, 0, 48, 40, semTAG_PCON, integerT, 0, 42, 0});
    fakeRoutine("SALES", "q", -1, {{integerT, 1, ""}, {semMakeString(varcharT, 5), 1, ""}, {integerT, 1, deflt}});
    xTraceLevel |= 0x8000;
    Compiled c = compile(text);
    EXPECT_EQ(c.outcome.raised, 0) << text << "\n" << c.trace;
    all += std::string("routine: ") + text + "\n" + renderChunks(c.chunks) + "vst:\n" +
           renderChunks({c.vstFile}).substr(renderChunks({c.vstFile}).find('\n') + 1);
  }
  fakeRoutinesReset();
  checkGoldenFile("routine_statements", all);
}

// Each routine's first error, as the trace shows it.
TEST_F(Routine, StatementRefusals) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"CREATE PROCEDURE p () BEGIN COMMIT; END x", "label name mismatch"},
      {"CREATE PROCEDURE p () a: BEGIN b: BEGIN COMMIT; END b; END A2", "label name mismatch"},
      {"CREATE PROCEDURE p () a: BEGIN A: BEGIN COMMIT; END; END", "same label name used again"},
      {"CREATE PROCEDURE p () BEGIN LEAVE nowhere; END", "label not found"},
      {"CREATE PROCEDURE p (IN k INTEGER) SET k = 1", "declared as input parm"},
      {"CREATE PROCEDURE p () SET z = 1", "undeclared variable name"},
      {"CREATE PROCEDURE p () BEGIN DECLARE a INTEGER; DECLARE A SMALLINT; END", "redeclaration of var"},
      {"CREATE PROCEDURE p () BEGIN DECLARE a DATE DEFAULT 1; END", "cannot be assigned"},
      {"CREATE PROCEDURE p () BEGIN DECLARE a, b INTEGER; DECLARE c CURSOR FOR SELECT id, amount, note FROM orders; "
       "FETCH c INTO a, b; END",
       "Mismatched variable list in cursor."},
      {"CREATE PROCEDURE p () BEGIN DECLARE a INTEGER; DECLARE c CURSOR FOR SELECT id FROM orders; "
       "FETCH c INTO a, z; END",
       "undeclared variable"},
      {"CREATE PROCEDURE p () BEGIN DECLARE c CURSOR FOR SELECT id FROM orders; OPEN d; END",
       "undeclared cursor name"},
      {"CREATE PROCEDURE p () OPEN c", "cursor not declared"},
      {"CREATE FUNCTION f (IN d DECIMAL(10,0)) RETURNS INTEGER RETURN :d", "return type doesn't match"},
      {"CREATE PROCEDURE p (IN k INTEGER) RETURN :k", "procedure can't return value by return clause"},
      {"CREATE PROCEDURE p () CALL q()", "no default defined"},
      {"CREATE PROCEDURE p () CALL q(1, 'a', 3, 4)", "called with more args than defined"},
      {"CREATE PROCEDURE p () CALL nosuch(1)", "routine does not exist in system.routines"},
      {"CREATE PROCEDURE p () CALL q(:z)", "undeclared variable name"},
      {"CREATE PROCEDURE p () FOR L AS SELECT id FROM orders DO COMMIT; END FOR",
       "commit,rollback can't come inside forloop"},
      {"CREATE PROCEDURE p () FOR L AS SELECT id FROM orders DO BEGIN DECLARE c CURSOR FOR SELECT id FROM orders; "
       "END; END FOR",
       "can't declare cursor inside forloop"},
      {"CREATE PROCEDURE p () BEGIN DECLARE c CURSOR FOR SELECT id FROM orders; "
       "FOR L AS SELECT id FROM orders DO CLOSE c; END FOR; END",
       "can't close cursor inside forloop"},
      {"CREATE PROCEDURE p () BEGIN DECLARE a INTEGER; DECLARE c CURSOR FOR SELECT id FROM orders; "
       "FOR L AS SELECT id FROM orders DO FETCH c INTO a; END FOR; END",
       "fetch can't come inside forloop"},
      {"CREATE PROCEDURE p () FOR L AS SELECT id, id FROM orders DO COMMIT; END FOR", "redeclaration of var"},
      {"CREATE PROCEDURE p () BEGIN DECLARE e CONDITION FOR SQLSTATE '235'; END", "Invalid sqlstate"},
      {"CREATE PROCEDURE p () BEGIN DECLARE e CONDITION FOR SQLSTATE '23505'; DECLARE E CONDITION FOR SQLSTATE "
       "'23000'; END",
       "redeclaration of exception"},
      {"CREATE PROCEDURE p () BEGIN DECLARE e CONDITION FOR SQLSTATE '23505'; DECLARE f CONDITION FOR SQLSTATE "
       "'23505'; END",
       "redeclaration of exception"},
      {"CREATE PROCEDURE p (OUT x INTEGER) BEGIN DECLARE CONTINUE HANDLER FOR SQLSTATE '02000' SET :x = 1; "
       "DECLARE EXIT HANDLER FOR SQLSTATE '02000' SET :x = 1; END",
       "redeclaration of handler"},
      {"CREATE PROCEDURE p (OUT x INTEGER) BEGIN DECLARE e CONDITION FOR SQLSTATE '02000'; "
       "DECLARE EXIT HANDLER FOR e SET :x = 1; DECLARE EXIT HANDLER FOR e SET :x = 1; END",
       "redeclaration of handler"},
      {"CREATE PROCEDURE p (OUT x INTEGER) BEGIN DECLARE CONTINUE HANDLER FOR SQLWARNING SET :x = 1; "
       "DECLARE EXIT HANDLER FOR SQLWARNING SET :x = 1; END",
       "redeclaration of handler"},
      {"CREATE PROCEDURE p (OUT x INTEGER) BEGIN DECLARE EXIT HANDLER FOR nosuch SET :x = 1; END", "undeclared exception"},
      {"CREATE PROCEDURE p () BEGIN DECLARE d DIAGNOSTICS; DECLARE D DIAGNOSTICS; END",
       "Redeclaration of diagnostic area"},
      {"CREATE PROCEDURE p () BEGIN BEGIN DECLARE d DIAGNOSTICS; END; GET DIAGNOSTICS d.ROW_COUNT; END",
       "Diagnostics variable not declared."},
  };
  xTraceLevel |= 0x8000;
  for (const Case& k : cases) {
    ddFakeReset(&env_);
    ddFakeInit(&env_);
    registerCatalog();
    fakeRoutinesReset();
    fakeRoutine("SALES", "q", -1, {{integerT, 1, ""}, {semMakeString(varcharT, 5), 1, ""}, {integerT, 1, ""}});
    Compiled c = compile(k.text);
    EXPECT_EQ(c.outcome.raised, -169) << k.text;
    const std::string first = c.trace.substr(0, c.trace.find("\n\n") + 2);
    EXPECT_EQ(first, std::string("PSM SEMANTIC ERROR : ") + k.message + "\n\n") << k.text << "\n" << c.trace;
  }
  fakeRoutinesReset();
}

// A routine's variables keep their declared types as operands (two of them
// in one operation are not two untyped host variables), and handlers of
// the general conditions carry what the blob matches: SQLEXCEPTION flag
// 0x8 without an SQLSTATE, SQLWARNING and NOT FOUND the classes 01 and 02.
TEST_F(Routine, VariablesCombineAndGeneralConditionsCarryTheirMatch) {
  Compiled c = compile(
      "CREATE PROCEDURE p (IN a INTEGER, OUT x INTEGER) BEGIN DECLARE j INTEGER DEFAULT 1; "
      "DECLARE CONTINUE HANDLER FOR SQLEXCEPTION SET x = 1; DECLARE CONTINUE HANDLER FOR SQLWARNING SET x = 2; "
      "DECLARE CONTINUE HANDLER FOR NOT FOUND SET x = 3; DECLARE CONTINUE HANDLER FOR SQLSTATE '02000' SET x = 4; "
      "SET j = :j + :a; IF :j > :a THEN SET j = :j * :a; END IF; END");
  ASSERT_EQ(c.outcome.raised, 0) << c.outcome.message << c.trace;
  int64_t nVars = 0;
  ASSERT_GE(c.vstFile.size(), 8u);
  memcpy(&nVars, c.vstFile.data(), 8);
  const size_t at = 8 + static_cast<size_t>(nVars) * sizeof(semVST_t);
  int64_t nEx = 0;
  ASSERT_GE(c.vstFile.size(), at + 8);
  memcpy(&nEx, c.vstFile.data() + at, 8);
  ASSERT_EQ(nEx, 4);
  std::vector<std::pair<std::string, int64_t>> got;
  for (int64_t i = 0; i < nEx; i++) {
    semEXT_t e{};
    memcpy(&e, c.vstFile.data() + at + 8 + static_cast<size_t>(i) * sizeof e, sizeof e);
    got.emplace_back(std::string(e.sqlstate), e.sflag);
  }
  EXPECT_EQ(got, (std::vector<std::pair<std::string, int64_t>>{{"", 8}, {"01", 2}, {"02", 2}, {"02000", 4}}));
}

// The conditions a refusal adds: cursor errors name object kind 3 and id
// 0, an invalid SQLSTATE kind 6.
TEST_F(HandChunks, RefusalConditions) {
  struct Case {
    std::vector<int64_t> root;
    XLONG flags;
    int64_t code;
    const char* sqlstate;
    int64_t objtype;
  };
  const char* name = "c";
  const auto n = static_cast<int64_t>(reinterpret_cast<intptr_t>(name));
  std::vector<int64_t> state{static_cast<int64_t>(reinterpret_cast<intptr_t>("235")), 0};
  std::vector<int64_t> stateNode{2131, 0, static_cast<int64_t>(reinterpret_cast<intptr_t>(state.data()))};
  const Case cases[] = {
      {{2123, n, 0, 0, 0}, semRTN_IN_FOR, -404, "L0100", 3},
      {{2121, n}, semRTN_IN_FOR, -405, "L0101", 3},
      {{2122, n}, 0, -406, "L0200", 3},
      {{2121, n}, semRTN_CURSOR, -406, "L0200", 3},
      {{2120, n, 0, 0}, semRTN_IN_FOR, -407, "L0102", 3},
      {{2129, n, static_cast<int64_t>(reinterpret_cast<intptr_t>(stateNode.data()))}, 0, -421, "0H000", 6},
  };
  for (const Case& k : cases) {
    SemanHdr hdr{};
    hdr.Chunkmgr = memCreateChunkSource(&env_, nullptr, nullptr, 1);
    hdr.Mob = mobInstantiate(&env_, 400, 400, x_CallHeap);
    hdr.VarSymTab = semInitVST(&env_, 0);
    semEXTNode_t* ex = nullptr;
    semDiagVar* diag = nullptr;
    XLONG flags = k.flags;
    std::vector<int64_t> root = k.root;
    semTreeInfo parse{};
    parse.pcRoot = reinterpret_cast<char*>(root.data());
    parse.ePtrType = semBasedPtr;
    semTreeInfo tree{};
    Analysis a = attempt(
        [&] { semBldSemanChunk(&env_, nullptr, &parse, &hdr, &ex, &diag, &flags, &tree, false); });
    EXPECT_EQ(a.raised, k.code) << k.root[0];
    EXPECT_EQ(a.sqlstate, k.sqlstate) << k.root[0];
    EXPECT_EQ(a.objtype, k.objtype) << k.root[0];
    mobFree(&env_, hdr.Mob, false);
    memDestroyChunkSource(&env_, static_cast<CHUNK>(hdr.Chunkmgr));
  }
}

}  // namespace
}  // namespace semroutine_test
