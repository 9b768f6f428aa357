/*
 * Checks chunk sources, kept in memory or in a file, by reading back through memReadChunk what
 * memWriteChunk was given. The fixture points x_startup.tmppath at a temporary directory of its
 * own, and file sources work below it in the path that folder() rebuilds. A file source is
 * written, finished with memEndWritingChunks, rewound with memBeginReadingChunks and read until
 * memReadChunk returns 0. Failures arrive as raised records, which raised() turns into message
 * text for the tests to compare.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "engine/tst/harness/harness.h"
#include "server/jastrel/util/chunk.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/tests/request_fixture.h"

namespace {

std::string slurp(const std::string& path) {
  // Binary mode and stream buffer iterators keep blanks and zero bytes. A file that can't be
  // opened reads as an empty string.
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

void spit(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << bytes;
}

class Chunk : public RequestTest {
 protected:
  void SetUp() override {
    RequestTest::SetUp();
    snprintf(x_startup.tmppath, sizeof x_startup.tmppath, "%s", tmp_.path().c_str());
  }
  void TearDown() override {
    x_startup.tmppath[0] = '\0';
    RequestTest::TearDown();
  }
  // Runs fn in a frame; returns the message of what it raised ("" when nothing).
  std::string raised(const std::function<void()>& fn, excType_t* kind = nullptr) {
    excStatus_t st;
    std::string msg;
    excTry(
        &stack_, st, fn,
        [&](excStatus_t& s) {
          // The text is copied first, because clearing peType below marks the record as handled
          // and drops the pointer to it.
          msg = s.peType->acMessage;
          if (kind) *kind = s.peType->eType;
          s.peType = nullptr;
        },
        excNoFinally);
    return msg;
  }
  std::vector<std::string> read_all(CHUNK src) {
    // The caller must have called memBeginReadingChunks. Each chunk is copied, since a file source
    // reuses one buffer.
    std::vector<std::string> out;
    char* p;
    int64_t n;
    while (memReadChunk(&env_, src, &p, &n)) out.emplace_back(p, static_cast<size_t>(n));
    return out;
  }
  std::string folder() const {
    return tmp_.path() + "/chunks." + std::to_string(geteuid()) + "." + std::to_string(env_.ulThreadId);
  }
  TempDir tmp_;
};

TEST_F(Chunk, InMemoryHandsBackTheCallersChunks) {
  CHUNK src = memCreateChunkSource(&env_, nullptr, nullptr, 2);
  EXPECT_FALSE(memStoringChunks(src));
  EXPECT_STREQ(memGetName(src), "inmemory");
  const char a[] = "fivec", c[] = "sevench";
  // The empty middle chunk shows that a zero length still counts as a chunk: its read returns 1
  // with n at 0, and only the fourth read returns 0.
  const char* chunks[] = {a, "", c};
  int64_t sizes[] = {5, 0, 7};
  for (int i = 0; i < 3; i++) EXPECT_EQ(memWriteChunk(&env_, src, chunks[i], sizes[i]), 0);
  EXPECT_EQ(memRewriteChunk(&env_, src, a, 5, 0), 0);
  EXPECT_EQ(memGetMaxChunkSize(src), 7);
  for (int pass = 0; pass < 2; pass++) {
    memBeginReadingChunks(&env_, src);
    for (int i = 0; i < 3; i++) {
      char* p;
      int64_t n;
      ASSERT_EQ(memReadChunk(&env_, src, &p, &n), 1);
      // Compares addresses, not text: the source hands back the caller's own pointers, so the
      // arrays must outlive the reading.
      EXPECT_EQ(p, chunks[i]);
      EXPECT_EQ(n, sizes[i]);
    }
    char* p;
    int64_t n;
    EXPECT_EQ(memReadChunk(&env_, src, &p, &n), 0);
  }
  memDestroyChunkSource(&env_, src);
}

TEST_F(Chunk, FileMatchesFixture) {
  std::string c1 = "0123456789", c2, c3 = "abcdefghijklmnopqrst";
  // The cast wraps after 255, so the chunk holds every byte value, zero included, and starts over
  // for its last 44 bytes.
  for (int i = 0; i < 300; i++) c2 += static_cast<char>(i);
  // The name is cut to eight characters and the extension to three, which gives abcdefgh.sem.
  CHUNK src = memCreateChunkSource(&env_, "abcdefghij", "semx", 0);
  EXPECT_TRUE(memStoringChunks(src));
  EXPECT_STREQ(memGetName(src), "abcdefgh");
  std::string path = folder() + "/abcdefgh.sem";
  EXPECT_EQ(std::string(src->acFileNameWithPath), path);
  CHUNKID ids[3];
  ids[0] = memWriteChunk(&env_, src, c1.data(), 10);
  ids[1] = memWriteChunk(&env_, src, c2.data(), 300);
  ids[2] = memWriteChunk(&env_, src, c3.data(), 20);
  // An id is the file offset of the chunk's bytes, past an 8-byte file header and an 8-byte
  // length: 8 + 8 = 16, then 16 + 10 + 8 = 34, then 34 + 300 + 8 = 342.
  EXPECT_EQ(ids[0], 16);
  EXPECT_EQ(ids[1], 34);
  EXPECT_EQ(ids[2], 342);
  memEndWritingChunks(&env_, src);

  // An 8-byte number with the low byte first: 0x2c and 0x01 make 44 + 256 = 300.
  auto word = [](unsigned lo, unsigned hi) { return std::string{char(lo), char(hi), 0, 0, 0, 0, 0, 0}; };
  std::string fixture = word(0x2c, 0x01) + word(0x0a, 0) + c1 + word(0x2c, 0x01) + c2 + word(0x14, 0) + c3;
  ASSERT_EQ(fixture.size(), 362u);
  EXPECT_EQ(slurp(path), fixture);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(folder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  std::string other(300, 'R');
  // A rewrite of equal length replaces bytes 34 to 333 in place and leaves the lengths and
  // neighbouring chunks alone.
  EXPECT_EQ(memRewriteChunk(&env_, src, other.data(), 300, ids[1]), 300);
  EXPECT_EQ(slurp(path), fixture.substr(0, 34) + other + fixture.substr(334));

  memBeginReadingChunks(&env_, src);
  char* bufs[3];
  const std::string want[] = {c1, other, c3};
  for (int i = 0; i < 3; i++) {
    int64_t n;
    ASSERT_EQ(memReadChunk(&env_, src, &bufs[i], &n), 1);
    EXPECT_EQ(std::string(bufs[i], static_cast<size_t>(n)), want[i]);
  }
  // All reads share one buffer, so a chunk's bytes last only until the next read.
  EXPECT_EQ(bufs[0], bufs[1]);
  EXPECT_EQ(bufs[1], bufs[2]);
  memBeginReadingChunks(&env_, src);
  EXPECT_EQ(read_all(src).size(), 3u);
  memEndReadingChunks(&env_, src);
}

TEST_F(Chunk, DamagedFilesRaise) {
  // Each damage gets the whole 24-byte file: largest size, length, data. The cut at 21 leaves 5 of
  // the 8 data bytes, eight 0xff bytes make the length -1, and 9 exceeds the recorded largest size
  // of 8.
  struct Case {
    const char* what;
    std::function<std::string(const std::string&)> damage;
    const char* message;
  } cases[] = {
      {"cut inside a chunk", [](const std::string& f) { return f.substr(0, 8 + 8 + 5); }, "chunk wrong size!"},
      {"negative length",
       [](const std::string& f) { return f.substr(0, 8) + std::string(8, '\xff') + f.substr(16); },
       "format error?!"},
      {"length above the largest",
       [](const std::string& f) { return f.substr(0, 8) + std::string{9, 0, 0, 0, 0, 0, 0, 0} + f.substr(16); },
       "there's a chunk bigger than maximum size!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CHUNK src = memCreateChunkSource(&env_, "dmg", "sem", 0);
    memWriteChunk(&env_, src, "12345678", 8);
    memEndWritingChunks(&env_, src);
    spit(src->acFileNameWithPath, c.damage(slurp(src->acFileNameWithPath)));
    memBeginReadingChunks(&env_, src);
    // Starts as a kind that no case expects, so a missing raise can't pass for the right one.
    excType_t kind = excTRY;
    EXPECT_EQ(raised([&] { read_all(src); }, &kind), c.message);
    EXPECT_EQ(kind, excDATA);
    memDestroyChunkSource(&env_, src);
  }
  snprintf(x_startup.tmppath, sizeof x_startup.tmppath, "%s/missing", tmp_.path().c_str());
  excType_t kind = excTRY;
  EXPECT_EQ(raised([&] { memCreateChunkSource(&env_, "x", "sem", 0); }, &kind), "can't open file");
  EXPECT_EQ(kind, excERROR);
  EXPECT_EQ(std::string(env_.errvl1).rfind(tmp_.path() + "/missing/chunks.", 0), 0u);
}

// A full disk: the write is refused and the request is told, with the path.
TEST_F(Chunk, ShortWriteRaises) {
  auto run = [&] {
    // Unless the signal is ignored, a write past the limit ends the process instead of failing.
    // The limit and the signal setting stay in the child that EXPECT_EXIT starts.
    signal(SIGXFSZ, SIG_IGN);
    rlimit lim{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &lim);
    CHUNK src = memCreateChunkSource(&env_, "full", "sem", 0);
    std::string big(10000, 'x');
    std::string msg = raised([&] { memWriteChunk(&env_, src, big.data(), 10000); });
    bool ok = msg == "can't write file" && std::string(env_.errvl1) == src->acFileNameWithPath;
    // The child reports through its exit code, as a failed expectation there would not reach the
    // parent's results.
    exit(ok ? 0 : 1);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

TEST_F(Chunk, PlantedLinksAreNotFollowed) {
  TempDir elsewhere;
  spit(elsewhere.file("victim"), "keep");
  // A link in place of the private folder.
  ASSERT_EQ(symlink(elsewhere.path().c_str(), folder().c_str()), 0);
  EXPECT_EQ(raised([&] { memCreateChunkSource(&env_, "victim", "", 0); }), "can't open file");
  // The link has to go before the next source can make a real folder under that name.
  ASSERT_EQ(unlink(folder().c_str()), 0);
  // A link in place of the file.
  memDestroyChunkSource(&env_, memCreateChunkSource(&env_, "first", "sem", 0));
  ASSERT_EQ(symlink(elsewhere.file("victim").c_str(), (folder() + "/victim.sem").c_str()), 0);
  EXPECT_EQ(raised([&] { memCreateChunkSource(&env_, "victim", "sem", 0); }), "can't open file");
  EXPECT_EQ(slurp(elsewhere.file("victim")), "keep");
}

// Two engine threads compile routines at once: the same chunk file name,
// but each reads back its own chunks.
TEST_F(Chunk, ThreadsKeepTheirOwnFiles) {
  auto work = [](int64_t user, char tag, std::vector<std::string>* out) {
    ThreadRequest req(user);
    envblock& env = req.env;
    CHUNK src = memCreateChunkSource(&env, "inmemory", "sem", 0);
    for (int i = 0; i < 50; i++) {
      // Chunk i is i + 1 bytes of the thread's own letter, so a lost, reordered or foreign chunk
      // shows up in the comparison.
      std::string c(static_cast<size_t>(i + 1), tag);
      memWriteChunk(&env, src, c.data(), static_cast<int64_t>(c.size()));
      std::this_thread::yield();
    }
    memEndWritingChunks(&env, src);
    memBeginReadingChunks(&env, src);
    char* p;
    int64_t n;
    while (memReadChunk(&env, src, &p, &n)) out->emplace_back(p, static_cast<size_t>(n));
    memDestroyChunkSource(&env, src);
    // The results are already copied into out, so the request's call heap can go before the thread
    // ends.
    hpFreeAll(&env, x_CallHeap);
  };
  std::vector<std::string> a, b;
  std::thread ta(work, 1, 'a', &a), tb(work, 2, 'b', &b);
  ta.join();
  tb.join();
  ASSERT_EQ(a.size(), 50u);
  ASSERT_EQ(b.size(), 50u);
  for (size_t i = 0; i < 50; i++) {
    EXPECT_EQ(a[i], std::string(i + 1, 'a'));
    EXPECT_EQ(b[i], std::string(i + 1, 'b'));
  }
}

}  // namespace
