// Load sessions written into KVF files: the chunks as the DCL layer sends
// them, the durable commit, rollback and failures, read back with CCLRF.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "loader/kvfdcl/io/vio.h"
#include "loader/kvfdcl/codedata.h"
#include "loader/kvfdcl/tests/kvf_test_util.h"
#include "loader/kvfdcl/tests/session_feed.h"
#include "engine/tst/harness/tsan_size.h"

using namespace loader;
using kvftest::DomSpec;
using kvftest::SessionTable;
using kvftest::SortedDomain;
using kvftest::TempDir;
using kvftest::Key256;

namespace writer_tests_t {
namespace {

bool Exists(const std::string& p) { return access(p.c_str(), F_OK) == 0; }

// Returns the domain's values in file order, by walking each block as a run of NUL-ended strings:
// a step is strlen + 1, so "ab" moves the position by 3. The checks here don't stop the test. If
// OpenDomain gives no blocks, the result is empty and the caller's comparison is what fails.
std::vector<std::string> ReadValues(CCLRF& f, int32_t d) {
  std::vector<std::string> out;
  std::vector<char> block(kKVFBlockArea);
  int32_t n = f.OpenDomain(d);
  for (int32_t b = 0; b < n; ++b) {
    int32_t len = f.ReadBlock(b, block.data());
    EXPECT_GT(len, 0) << f.GetMessage();
    for (int32_t at = 0; at < len; at += static_cast<int32_t>(strlen(block.data() + at)) + 1)
      out.emplace_back(block.data() + at);
  }
  f.CloseData();
  return out;
}

// Collects a column's tokens over all its blocks. ReadBlock gives a length in bytes, so 1,048,576
// bytes add 262,144 tokens.
std::vector<uint32_t> ReadTokens(CCLRF& f, int32_t d, int32_t c) {
  std::vector<uint32_t> out;
  std::vector<uint32_t> block(kKVFBlockArea / 4);
  int32_t n = f.OpenColumn(d, c);
  EXPECT_GT(n, 0) << f.GetMessage();
  for (int32_t b = 0; b < n; ++b) {
    int32_t len = f.ReadBlock(b, block.data());
    EXPECT_GE(len, 0) << f.GetMessage();
    // A failed read has a negative length; max() turns it into an empty range, so nothing is
    // inserted from before the buffer's start.
    out.insert(out.end(), block.begin(), block.begin() + std::max(len, 0) / 4);
  }
  f.CloseData();
  return out;
}

// Every physical transfer and the commit's rename, with whether the target
// existed at that moment.
struct Event {
  // One of the KVF_IO_ codes, as the hook received it.
  int op;
  bool targetExists;
  bool tempExists;
};
// Guards g_Events, since the hook can be called from several writer threads at once. The fail
// settings are atomics instead, read outside the lock.
std::mutex g_EventLock;
std::vector<Event> g_Events;
std::string g_Target;
std::atomic<int> g_FailOp{-1};     // the op that fails
std::atomic<int> g_FailAfter{0};   // after this many of it
std::atomic<bool> g_FailOnce{false};  // only that one, not every later one
std::atomic<int> g_FailErrno{ENOSPC};

// The I/O hook: notes the call, then decides its fate. False lets the operation go ahead; true
// replaces it with the result -1 and the chosen errno. The event is taken before the operation
// runs, so a rename is recorded with the files as they were before it.
bool Record(int op, int, const void*, size_t, int64_t, ssize_t* result) {
  {
    std::lock_guard<std::mutex> g(g_EventLock);
    g_Events.push_back({op, Exists(g_Target), Exists(g_Target + ".tmp")});
  }
  // Calls of other ops return here without using up the count, so g_FailAfter counts only calls of
  // the op under test.
  if (op != g_FailOp.load()) return false;
  // With g_FailAfter at 3, the first three matching calls see 3, 2 and 1 and pass, and the fourth
  // sees 0 and fails. Later ones see -1, -2 and so on: they fail too, unless g_FailOnce limits the
  // failure to the exact 0. The atomic decrement gives each thread its own number.
  int left = g_FailAfter.fetch_sub(1);
  if (g_FailOnce ? left == 0 : left <= 0) {
    errno = g_FailErrno;
    *result = -1;
    return true;
  }
  return false;
}

// Installs Record for one scope, with no failure armed; a test arms one after constructing it. The
// state is global, so one scope at a time can be in use, and the sessions it observes should end
// before it does.
struct HookScope {
  explicit HookScope(const std::string& target) {
    g_Target = target;
    g_Events.clear();
    // No op has this code, so Record returns before it reads g_FailAfter, which may keep its count
    // from an earlier test.
    g_FailOp = -1;
    g_FailOnce = false;
    g_FailErrno = ENOSPC;
    SetKvfIoHook(Record);
  }
  ~HookScope() { SetKvfIoHook(nullptr); }
};

// Two domains of one column each, which between them end their channels in different ways: D1 by
// explicit empty chunks, D2 implicitly. The row count must match the one given to the
// SessionTable.
std::vector<DomSpec> TwoDomains(size_t rows) {
  DomSpec d1 = SortedDomain("D1", 1000, {"A"}, rows);
  DomSpec d2 = SortedDomain("D2", 300, {"B"}, rows);
  d2.close = false;                // ended by its first column chunk
  d2.columns[0].close = false;     // ended by the end of the session
  return {d1, d2};
}

// The parameter says whether the file is written and read with a key.
class WriterSession : public testing::TestWithParam<bool> {};

// Runs a whole session and checks three things: what exists in the folder at each stage, the order
// of the physical operations around the rename, and that the values and tokens read back equal
// those sent.
TEST_P(WriterSession, CommitIsCheckedDurableAndReadsBack) {
  TempDir dir;
  std::string target = dir.File("x.kvf");
  KVF_KEY key = Key256();
  const KVF_KEY* k = GetParam() ? &key : nullptr;
  std::vector<DomSpec> domains = TwoDomains(600000);
  SessionTable t(domains, 600000, &t);
  HookScope hook(target);
  ASSERT_EQ(KVFWriterBegin(t.Session(), target.c_str(), k), 0);
  ASSERT_TRUE(t.SendAll());
  // Until the commit the data lives only under the temporary name, so nobody can open a
  // half-written target.
  EXPECT_TRUE(Exists(target + ".tmp"));
  EXPECT_FALSE(Exists(target));
  testing::internal::CaptureStdout();
  bool ok = KVFWriterEnd(t.Session(), true, 3);
  // The capture is ended before the result is asserted. An ASSERT that returned with it still open
  // would leave gtest's single stdout capturer in place for the next test.
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(ok);
  EXPECT_NE(out.find("mode: FULL TEST"), std::string::npos) << out;
  EXPECT_FALSE(Exists(target + ".tmp"));

  // The blocks are on disk before the rename; the folder is synced after it.
  std::vector<Event> ev;
  {
    std::lock_guard<std::mutex> g(g_EventLock);
    ev = g_Events;
  }
  size_t flush = 0, rename = 0, lastWrite = 0;
  for (size_t i = 0; i < ev.size(); ++i) {
    // This is the last write of the whole trace, not just of the part before the rename, so the
    // check that it precedes the flush also rules out writes after the rename.
    if (ev[i].op == KVF_IO_WRITE) lastWrite = i;
    // While rename is still 0 each flush overwrites the index, which leaves the last one before
    // the rename; the later folder flush no longer counts.
    if (ev[i].op == KVF_IO_FLUSH && !rename) flush = i;  // the last one before the rename
    if (ev[i].op == KVF_IO_RENAME) rename = i;
  }
  ASSERT_GT(flush, 0u);
  EXPECT_LT(lastWrite, flush);
  EXPECT_FALSE(ev[flush].targetExists);
  EXPECT_TRUE(ev[flush].tempExists);
  EXPECT_LT(flush, rename);
  // Exactly one event may follow the rename, the flush of the folder. By then the target exists
  // and the temporary name is gone.
  ASSERT_EQ(rename + 2, ev.size());
  EXPECT_EQ(ev.back().op, KVF_IO_FLUSH);
  EXPECT_TRUE(ev.back().targetExists);
  EXPECT_FALSE(ev.back().tempExists);

  CCLRF f;
  ASSERT_TRUE(f.Open(target.c_str(), k)) << f.GetMessage();
  for (int32_t d = 0; d < 2; ++d) {
    EXPECT_EQ(ReadValues(f, d), domains[static_cast<size_t>(d)].values);
    EXPECT_EQ(ReadTokens(f, d, 0), domains[static_cast<size_t>(d)].columns[0].tokens);
  }
  // A block holds 262,144 tokens, so 600,000 rows make two full blocks and a third of 600,000 -
  // 524,288 = 75,712 tokens, at 4 bytes each.
  ASSERT_EQ(f.OpenColumn(0, 0), 3);
  std::vector<uint32_t> block(kKVFBlockArea / 4);
  EXPECT_EQ(f.ReadBlock(2, block.data()), 4 * 75712);
  f.Close();
  if (k) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(f.Open(target.c_str(), nullptr));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Invalid Encryption Key specified"),
              std::string::npos);
    // rfind with position 0 can match only at the start, so this asks whether the message begins
    // with "Cannot read ".
    EXPECT_EQ(std::string(f.GetMessage()).rfind("Cannot read ", 0), 0u) << f.GetMessage();
  }
}

INSTANTIATE_TEST_SUITE_P(Key, WriterSession, testing::Bool());

// Picks sizes that land on the block limits: 262,145 rows are one more than a token block holds,
// and the values need a second block too.
TEST(WriterSessionTest, BlockShapesOfColumnsAndCompressedValues) {
  TempDir dir;
  std::string target = dir.File("s.kvf");
  DomSpec d = SortedDomain("D", 200000, {"C"}, 262145);
  d.maxLen = 8;  // "v0000000": exactly the slot, no NUL
  d.compress = true;
  std::vector<DomSpec> domains{d};
  SessionTable t(domains, 262145, &t);
  testing::internal::CaptureStdout();
  ASSERT_TRUE(t.Write(target, nullptr, 1));
  testing::internal::GetCapturedStdout();
  CCLRF f;
  ASSERT_TRUE(f.Open(target.c_str(), nullptr));
  ASSERT_EQ(f.OpenDomain(0), 2);
  // 1,048,576 / 9 = 116,508.4, and a slot isn't split over two blocks, so the first takes 116,508
  // values and the second the remaining 83,492.
  EXPECT_EQ(f.Blocks()[0].count, 116508u);  // 1 MiB of 9-byte slots
  EXPECT_EQ(f.Blocks()[1].count, 200000u - 116508u);
  // The description says 8, the file says 9: the writer adds the byte for the NUL that the
  // incoming slots lack.
  EXPECT_EQ(f.Header()->domains[0].MaxLen, 9);
  // ReadValues opens the domain itself, so the block list is inspected and closed first.
  f.CloseData();
  EXPECT_EQ(ReadValues(f, 0), d.values);
  ASSERT_EQ(f.OpenColumn(0, 0), 2);
  EXPECT_EQ(f.Blocks()[0].count, 262144u);
  EXPECT_EQ(f.Blocks()[1].count, 1u);
  f.CloseData();
  EXPECT_EQ(ReadTokens(f, 0, 0), d.columns[0].tokens);
}

// Rolls back twice, without and with an existing target, then commits over the old file. The same
// session begins a writer three times, so each end must release the previous one.
TEST(WriterSessionTest, RollbackLeavesTheTargetAndCommitReplacesIt) {
  TempDir dir;
  std::string target = dir.File("r.kvf");
  std::vector<DomSpec> domains{SortedDomain("D", 50, {"C"}, 1000)};
  SessionTable t(domains, 1000, &t);
  for (bool existing : {false, true}) {
    if (existing) {
      FILE* o = fopen(target.c_str(), "wb");
      fputs("old", o);
      fclose(o);
    }
    ASSERT_EQ(KVFWriterBegin(t.Session(), target.c_str(), nullptr), 0);
    ASSERT_TRUE(t.SendAll());
    // False is the normal answer to a rollback, not a sign of an error: the return value says
    // whether a file was committed.
    EXPECT_FALSE(KVFWriterEnd(t.Session(), false, 0));
    EXPECT_FALSE(Exists(target + ".tmp"));
    EXPECT_EQ(Exists(target), existing);
    if (existing) {
      EXPECT_EQ(kvftest::ReadWholeFile(target), "old");
    }
  }
  testing::internal::CaptureStdout();
  ASSERT_TRUE(t.Write(target, nullptr, 2));
  EXPECT_NE(testing::internal::GetCapturedStdout().find("mode: CHECKSUM"), std::string::npos);
  CCLRF f;
  ASSERT_TRUE(f.Open(target.c_str(), nullptr));
  EXPECT_EQ(ReadTokens(f, 0, 0), domains[0].columns[0].tokens);
}

// Whatever fails on the way to the commit, the end says so, no temporary
// file remains and an existing target keeps its bytes.
TEST(WriterSessionTest, FailuresRemoveTheTemporaryFile) {
  struct Case {
    const char* name;
    // -1 injects nothing; in those cases the bad data or token size itself must cause the failure.
    int failOp;
    int failAfter;
    bool badLastToken;
    const char* text;
    int32_t tokenSize = 4;
    bool badFirstToken = false;  // refused while the chunks still come
  } cases[] = {
      {"a write (disk full)", KVF_IO_WRITE, 3, false, "No space left on device"},
      {"a flush", KVF_IO_FLUSH, 0, false, "Flush; No space left on device"},
      {"the rename", KVF_IO_RENAME, 0, false, "Cannot rename file"},
      {"a token out of range in a column's last chunk", -1, 0, true, "Invalid token"},
      {"tokens of 2 bytes", -1, 0, false, "token size 2; a KVF file takes 4-byte tokens", 2},
      {"a token out of range in a column's first block", -1, 0, false, "Invalid token", 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string target = dir.File("f.kvf");
    FILE* o = fopen(target.c_str(), "wb");
    fputs("old", o);
    fclose(o);
    // 300,000 rows make a full block of 262,144 tokens and a rest of 37,856. The first token is
    // therefore checked with a block filled during the feed, the last one only with the final
    // rest.
    std::vector<DomSpec> domains{SortedDomain("D", 50, {"C"}, 300000)};
    // The domain has 50 values and tokens count from 1, so 51 is the first one out of range.
    if (c.badLastToken) domains[0].columns[0].tokens.back() = 51;
    if (c.badFirstToken) domains[0].columns[0].tokens.front() = 51;
    SessionTable t(domains, 300000, &t);
    t.Column(0, 0).TokenSize = c.tokenSize;
    HookScope hook(target);
    g_FailAfter = c.failAfter;
    g_FailOp = c.failOp;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    bool ok = t.Write(target, nullptr, 3);
    testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(ok);
    EXPECT_NE(err.find(c.text), std::string::npos) << err;
    EXPECT_FALSE(Exists(target + ".tmp"));
    EXPECT_EQ(kvftest::ReadWholeFile(target), "old");
  }
}

// Leaves a target that is not a KVF file, so a test can tell an untouched target from a replaced
// one by its three bytes.
void WriteOld(const std::string& target) {
  FILE* o = fopen(target.c_str(), "wb");
  fputs("old", o);
  fclose(o);
}

// A domain whose only block its coder refuses: whether its channel ends by
// the closing empty chunk or by the first column chunk, that end fails and
// so does the session's, which keeps the old target.
TEST(WriterSessionTest, ARefusedDomainBlockNeverCommits) {
  struct Case {
    const char* name;
    std::vector<std::string> values;
    int32_t maxLen;
    bool closedByEmptyChunk;
    const char* text;
  } cases[] = {
      {"duplicate values", {"a", "a", "b"}, 16, true, "is not in a sorted order"},
      {"duplicate values, first column chunk", {"a", "a", "b"}, 16, false, "is not in a sorted order"},
      {"unsorted values", {"b", "a", "c"}, 16, false, "is not in a sorted order"},
      {"a value of 4,095 bytes", {"a", std::string(4095, 'x'), "z"}, 4096, true,
       "Data length: 4095 exceeded limit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string target = dir.File("f.kvf");
    WriteOld(target);
    DomSpec d;
    d.name = "D";
    d.maxLen = c.maxLen;
    d.values = c.values;
    // The tokens 1 to 3 are all in range for three values, so only the domain's block can be
    // refused.
    d.columns.push_back({"C", {1, 2, 3}});
    SessionTable t({d}, 3, &t);
    ASSERT_EQ(KVFWriterBegin(t.Session(), target.c_str(), nullptr), 0);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_EQ(t.SendValues(0, 0, 3), 0);  // the coder reads it on its own threads
    // The first SendValues returned 0 because the coder had not reported yet. The call that ends
    // the channel has to wait for its verdict, so the refusal shows here as a negative result.
    int32_t ended = c.closedByEmptyChunk ? t.SendValues(0, 0, 0) : t.SendTokens(0, 0, d.columns[0].tokens.data(), 3);
    // The feed goes on after the refusal and ignores the results, so the failure of the end can't
    // depend on the caller stopping early.
    if (c.closedByEmptyChunk) t.SendTokens(0, 0, d.columns[0].tokens.data(), 3);
    t.SendTokens(0, 0, nullptr, 0);
    bool committed = KVFWriterEnd(t.Session(), true, 3);
    testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_LT(ended, 0);
    EXPECT_FALSE(committed);
    EXPECT_NE(err.find(c.text), std::string::npos) << err;
    EXPECT_FALSE(Exists(target + ".tmp"));
    EXPECT_EQ(kvftest::ReadWholeFile(target), "old");
  }
}

// One write of the session fails with EIO, each write in turn: the session
// either commits a file that reads back whole or keeps the old target.
TEST(WriterSessionTest, AFailedWriteAnywhereNeverCommitsAnUnreadableFile) {
  // A first run without failures counts the writes; then each run i fails write i alone. A session
  // may still commit after a failed write, but then the file must read back whole.
  TempDir dir;
  std::string target = dir.File("e.kvf");
  // 270,000 rows are 262,144 + 7,856.
  std::vector<DomSpec> domains = TwoDomains(270000);  // two token blocks a column
  domains[0].close = false;
  SessionTable t(domains, 270000, &t);
  auto session = [&] {
    // Both captures open and close inside the lambda on each path, so it can be called again for
    // every write.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    bool ok = KVFWriterBegin(t.Session(), target.c_str(), nullptr) == 0;
    if (ok) {
      t.SendAll();  // the DCL layer would stop here: the writer must not need it to
      ok = KVFWriterEnd(t.Session(), true, 3);
    }
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    return ok;
  };
  int writes = 0;
  {
    HookScope hook(target);
    ASSERT_TRUE(session());
    for (const Event& e : g_Events) writes += e.op == KVF_IO_WRITE;
  }
  ASSERT_GT(writes, 8) << writes;
  int committed = 0;
  for (int i = 0; i < writes; ++i) {
    SCOPED_TRACE("write " + std::to_string(i));
    WriteOld(target);
    HookScope hook(target);
    g_FailErrno = EIO;
    // With i = 4, four writes pass, the fifth fails and the rest pass again. A writer that forgot
    // the error would go on to commit a file with a hole in it.
    g_FailOnce = true;
    g_FailAfter = i;
    g_FailOp = KVF_IO_WRITE;
    bool ok = session();
    EXPECT_FALSE(Exists(target + ".tmp"));
    if (!ok) {
      EXPECT_EQ(kvftest::ReadWholeFile(target), "old");
      continue;
    }
    ++committed;
    CCLRF f;
    ASSERT_TRUE(f.Open(target.c_str(), nullptr)) << f.GetMessage();
    for (int32_t d = 0; d < 2; ++d) {
      EXPECT_EQ(ReadValues(f, d), domains[static_cast<size_t>(d)].values);
      EXPECT_EQ(ReadTokens(f, d, 0), domains[static_cast<size_t>(d)].columns[0].tokens);
    }
  }
  // At least one failed write must have stopped a commit; otherwise the injected errors would not
  // be reaching the session's result.
  EXPECT_LT(committed, writes);
}

// The first chunks of two columns of one domain arrive from two threads at
// once, with the domain's values still open or already closed (in fewer
// rounds under ThreadSanitizer).
TEST(WriterSessionTest, TwoColumnsOfOneDomainOnTwoThreads) {
  for (bool valuesClosed : {false, true}) {
    SCOPED_TRACE(valuesClosed ? "values closed first" : "values open");
    for (int round = 0; round < tsan_size(6, 2); ++round) {
      TempDir dir;
      std::string target = dir.File("t.kvf");
      DomSpec d = SortedDomain("D", 3000, {"C1", "C2"}, 3000);
      SessionTable t({d}, 3000, &t);
      ASSERT_EQ(KVFWriterBegin(t.Session(), target.c_str(), nullptr), 0);
      ASSERT_EQ(t.SendValues(0, 0, 1500), 0);
      ASSERT_EQ(t.SendValues(0, 1500, 1500), 0);
      // If the values are left open, the first column chunk to arrive has to end the domain, and
      // both threads race to be that one.
      if (valuesClosed) {
        ASSERT_EQ(t.SendValues(0, 0, 0), 0);
      }
      std::atomic<int> ready{0};
      // Starts at -1 so that a thread that never stored its result counts as failed. Each thread
      // writes only its own element, read after the joins.
      int32_t rc[2] = {-1, -1};
      auto column = [&](size_t c) {
        // A spin barrier: neither thread sends until both have arrived, which makes the two first
        // chunks overlap as closely as possible. It needs exactly two threads, as one alone would
        // spin forever.
        ready.fetch_add(1);
        while (ready.load() < 2) {
        }
        const std::vector<uint32_t>& tokens = d.columns[c].tokens;
        int32_t r = 0;
        // 3,000 tokens go in three chunks of 1,000; the chunk size must divide the token count, or
        // the last chunk would read past the vector.
        for (size_t at = 0; at < tokens.size() && r == 0; at += 1000)
          r = t.SendTokens(0, c, tokens.data() + at, 1000);
        if (r == 0) r = t.SendTokens(0, c, nullptr, 0);
        rc[c] = r;
      };
      std::thread a(column, 0), b(column, 1);
      a.join();
      b.join();
      EXPECT_EQ(rc[0], 0);
      EXPECT_EQ(rc[1], 0);
      testing::internal::CaptureStdout();
      ASSERT_TRUE(KVFWriterEnd(t.Session(), true, 1));
      testing::internal::GetCapturedStdout();
      CCLRF f;
      ASSERT_TRUE(f.Open(target.c_str(), nullptr)) << f.GetMessage();
      EXPECT_EQ(f.Header()->domains[0].nVal, 3000);
      EXPECT_EQ(ReadValues(f, 0), d.values);
      EXPECT_EQ(ReadTokens(f, 0, 0), d.columns[0].tokens);
      EXPECT_EQ(ReadTokens(f, 0, 1), d.columns[1].tokens);
    }
  }
}

// The disk fills while two columns' coders write: both fail, each with its
// own whole message, and the old target stays.
TEST(WriterSessionTest, TwoColumnsFailingAtOnce) {
  TempDir dir;
  std::string target = dir.File("full.kvf");
  WriteOld(target);
  DomSpec d = SortedDomain("D", 3000, {"C1", "C2"}, 600000);
  SessionTable t({d}, 600000, &t);
  ASSERT_EQ(KVFWriterBegin(t.Session(), target.c_str(), nullptr), 0);
  ASSERT_EQ(t.SendValues(0, 0, 3000), 0);
  ASSERT_EQ(t.SendValues(0, 0, 0), 0);
  // Installed once the domain's channel has ended without error, so that the failures meet the
  // columns' writes.
  HookScope hook(target);
  g_FailOp = KVF_IO_WRITE;
  g_FailAfter = 0;
  testing::internal::CaptureStderr();
  auto column = [&](size_t c) {
    const std::vector<uint32_t>& tokens = d.columns[c].tokens;
    // Six chunks of 100,000. A thread stops at its first error, so the closing empty chunk is sent
    // only if none was reported before it.
    for (size_t at = 0; at < tokens.size(); at += 100000)
      if (t.SendTokens(0, c, tokens.data() + at, 100000) != 0) return;
    t.SendTokens(0, c, nullptr, 0);
  };
  std::thread a(column, 0), b(column, 1);
  a.join();
  b.join();
  EXPECT_FALSE(KVFWriterEnd(t.Session(), true, 3));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("No space left on device"), std::string::npos) << err;
  EXPECT_EQ(kvftest::ReadWholeFile(target), "old");
  EXPECT_FALSE(Exists(target + ".tmp"));
}

// First two sessions write different files in parallel, then both ask for the same target: the
// second must be refused without disturbing the first.
TEST(WriterSessionTest, SessionsWriteFilesAtOnceAndOneTargetHasOneWriter) {
  TempDir dir;
  std::vector<DomSpec> domains{SortedDomain("D", 2000, {"C1", "C2"}, 400000)};
  SessionTable a(domains, 400000, &a), b(domains, 400000, &b);
  bool okA = false, okB = false;
  testing::internal::CaptureStdout();
  std::thread ta([&] { okA = a.Write(dir.File("a.kvf"), nullptr, 3); });
  std::thread tb([&] { okB = b.Write(dir.File("b.kvf"), nullptr, 3); });
  ta.join();
  tb.join();
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(okA);
  EXPECT_TRUE(okB);
  for (const char* name : {"a.kvf", "b.kvf"}) {
    CCLRF f;
    ASSERT_TRUE(f.Open(dir.File(name).c_str(), nullptr));
    EXPECT_EQ(ReadTokens(f, 0, 1), domains[0].columns[1].tokens);
  }

  std::string target = dir.File("one.kvf");
  ASSERT_EQ(KVFWriterBegin(a.Session(), target.c_str(), nullptr), 0);
  testing::internal::CaptureStderr();
  // The temporary name is derived from the target, so session a already holds one.kvf.tmp and b
  // cannot create it.
  EXPECT_EQ(KVFWriterBegin(b.Session(), target.c_str(), nullptr), -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Error: Cannot create " + target + ".tmp"),
            std::string::npos);
  EXPECT_FALSE(KVFWriterEnd(b.Session(), true, 3));  // nothing begun for b
  // Session a still feeds and commits, which shows that b's refused begin and its empty end left
  // a's temporary file alone.
  ASSERT_TRUE(a.SendAll());
  testing::internal::CaptureStdout();
  EXPECT_TRUE(KVFWriterEnd(a.Session(), true, 1));
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(Exists(target));
}

TEST(WriterSessionTest, RefusedDescriptionLeavesNoWriter) {
  TempDir dir;
  std::string target = dir.File("q.kvf");
  std::vector<DomSpec> domains{SortedDomain("D", 10, {"C"}, 100)};
  SessionTable t(domains, 100, &t);
  t.Column(0, 0).TokenSize = 8;
  testing::internal::CaptureStderr();
  EXPECT_EQ(KVFWriterBegin(t.Session(), target.c_str(), nullptr), -1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Unsupported datatype, column: C, data type 9, token size: 8, domain: D, "
                     "Type: Regular"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("Error: Cannot load data from the table: S.T"), std::string::npos);
  EXPECT_FALSE(Exists(target + ".tmp"));
  // With the size put right, the same session can begin again, so the refused begin left nothing
  // registered for it.
  t.Column(0, 0).TokenSize = 4;
  testing::internal::CaptureStdout();
  EXPECT_TRUE(t.Write(target, nullptr, 0));  // level 0 checks as FULL TEST
  EXPECT_NE(testing::internal::GetCapturedStdout().find("mode: FULL TEST"), std::string::npos);
}

TEST(WriterSessionTest, DescriptionToDescriptor) {
  DOMAIN_HEADER d[2]{};
  COLUMN_HEADER c[3]{};
  // Fills all but the last byte, which stays zero from the initializer: the longest name the field
  // can hold. The checks below expect 261 characters for the table and 130 for a domain or column,
  // still ended by a NUL.
  memset(d[0].DomName, 'd', sizeof d[0].DomName - 1);
  d[0].DomID = 7;
  d[0].MaxLen = 12;
  d[0].NbColumns = 2;
  // Both domains point into the one array c: the first has c[0] and c[1], the second c[2].
  d[0].pColHdr = c;
  strcpy(d[1].DomName, "Q");
  d[1].DomID = 9;
  d[1].DomainType = 1;
  d[1].NbColumns = 1;
  d[1].pColHdr = c + 2;
  d[1].NbEle = 5;  // without data: no values
  memset(c[0].ColName, 'c', sizeof c[0].ColName - 1);
  strcpy(c[1].ColName, "Name");
  strcpy(c[2].ColName, "name");
  c[1].DataType = 8;
  c[1].DataLen = 13;
  c[1].Scale = 2;
  c[1].Precision = 10;
  c[1].Nulls = 1;
  TABLE_HEADER t{};
  memset(t.name, 't', sizeof t.name - 1);
  t.Rows = 42;
  t.NbDomains = 2;
  t.pDomHdr = d;
  AbHeader h;
  ASSERT_TRUE(h.FromTableHeader(&t));
  EXPECT_EQ(h.rows, 42u);
  EXPECT_EQ(h.domainCount, 2);
  EXPECT_EQ(strlen(h.tableName), 261u);
  EXPECT_EQ(strlen(h.domains[0].name), 130u);
  EXPECT_EQ(strlen(h.domains[0].columns[0].name), 130u);
  EXPECT_EQ(h.domains[0].MaxLen, 12);
  EXPECT_EQ(h.domains[0].nCol, 2);
  EXPECT_EQ(h.domains[1].kind, 1);
  EXPECT_EQ(h.domains[1].nVal, 0);
  const AbColumn& col = h.domains[0].columns[1];
  EXPECT_EQ(col.type, 8u);
  EXPECT_EQ(col.length, 13u);
  EXPECT_EQ(col.scale, 2u);
  EXPECT_EQ(col.precision, 10u);
  EXPECT_EQ(col.nullable, 1u);
  EXPECT_EQ(col.nullKind, 0u);
  // The lookup takes a column's name and returns the DomID of the domain that holds it, with case
  // significant: "Name" is c[1] in domain 7, "name" is c[2] in domain 9, and "NAME" matches
  // neither.
  EXPECT_EQ(h.FindDomainByName("Name"), 7);
  EXPECT_EQ(h.FindDomainByName("name"), 9);
  EXPECT_EQ(h.FindDomainByName("NAME"), -1);
  // A descriptor that was never filled has no domains to search and must answer -1 as well.
  AbHeader empty;
  EXPECT_EQ(empty.FindDomainByName("Name"), -1);
}

TEST(WriterSessionDeathTest, BrokenChunkContractsEndTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The dying child runs the whole body again: its files stay in the test's
  // working folder, where the next run replaces them.
  std::vector<DomSpec> domains{SortedDomain("D", 10, {"C"}, 100)};
  SessionTable t(domains, 100, &t);
  // Runs only in the dying child, so the parent never begins a writer and the second lambda can
  // use the same session. The chunk header is a copy, which keeps the table's own column name
  // intact.
  auto unknownColumn = [&] {
    KVFWriterBegin(t.Session(), "kvf_death_u.kvf", nullptr);
    COLUMN_HEADER chunk = t.Column(0, 0);
    strcpy(chunk.ColName, "X");
    KVFWriterImportColumn(t.Session(), &chunk);
  };
  EXPECT_DEATH(unknownColumn(), "CDCLWrap::ImportCol: Cannot find column X in metadata");
  auto shortChunk = [&] {
    KVFWriterBegin(t.Session(), "kvf_death_v.kvf", nullptr);
    uint32_t tokens[4] = {1, 2, 3, 4};
    COLUMN_HEADER chunk = t.Column(0, 0);
    chunk.NbRows = 4;
    // Four rows of 4-byte tokens need 16 bytes, so 15 is short by one.
    chunk.ChunkSize = 15;
    chunk.DataPtr = tokens;
    KVFWriterImportColumn(t.Session(), &chunk);
  };
  EXPECT_DEATH(shortChunk(), "Incoming data exceed chunk size; Column C, token size: 4, rows: 4, "
                             "chunk size: 15");
}

}  // namespace
}  // namespace writer_tests_t
