/*
 * Runs a virtual file system that keeps named files as fixed-size blocks spread over backing files
 * in temporary folders. The fixture gives each test two empty folders; a test calls Make to build
 * the file system over them, then works through integer descriptors, with Put and Get as shortcuts
 * for writing and reading. Failed calls return -1 and leave an errno-style code in GetError, which
 * the tests read straight after the call because the next one replaces it. Two groups of checks go
 * below that interface, to the block list and the striping arithmetic; later ones cover sharing,
 * reuse of freed blocks, a full device and several threads.
 */
#include <gtest/gtest.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "loader/base/basenet.h"
#include "loader/columnload/vfs.h"

using namespace loader;
namespace fs = std::filesystem;

namespace {

constexpr int32_t kBlock = 32768;
// Without the exclusive flag, opening an existing name with kNew succeeds and empties the file;
// FullDevice relies on this to get its blocks back.
constexpr int32_t kNew = kVfsCreate | kVfsTruncate | kVfsReadWrite | kVfsBinary;  // 0x8302
constexpr int32_t kRW = kVfsPermRead | kVfsPermWrite;                              // 0x180

// The start of a backing file's name, to which the tests add a five-digit number and ".tmp". It
// holds the process id, so it has to be computed in the process that creates the file system.
std::string Prefix() {
  char host[256];
  GetLocalHostName(host, sizeof host, true);
  return "vfs[" + std::string(host) + "." + std::to_string(getpid()) + "]";
}

// Repeatable test data. The product with 131 alone repeats every 256 bytes, so i >> 13 adds 1
// every 8,192 bytes: the same offset in the next 32,768-byte block differs by 4, and a swapped
// block shows up in a comparison. Different small seeds shift the whole pattern, which tells files
// apart.
std::string Bytes(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) s[i] = static_cast<char>((i * 131 + seed * 7919 + (i >> 13)) & 0xFF);
  return s;
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Two TEMPDRIVE folders, a small device.
struct Vfs : ::testing::Test {
  void SetUp() override {
    // mkdtemp writes the final name into this array, so it can't be a pointer to a literal.
    char tmpl[] = "/tmp/vfs_tests_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    a = root + "/a";
    b = root + "/b";
    fs::create_directory(a);
    fs::create_directory(b);
  }
  void TearDown() override {
    // The file system goes before its folders, since its destructor still has backing files to
    // remove.
    v.reset();
    fs::remove_all(root);
  }
  // Replaces the current file system, so descriptors from an earlier Make mean nothing afterwards.
  // The new object is built before the assignment destroys the old one; both exist for a moment
  // and can't share a backing file name. The default list has one folder without and one with a
  // trailing slash, and both forms must work.
  CVFS& Make(int64_t blocks = 64, int32_t descriptors = 0x8000, std::string dirs = "") {
    if (dirs.empty()) dirs = a + ";" + b + "/";
    v = std::make_unique<CVFS>(dirs.c_str(), descriptors, blocks * kBlock, kBlock, 0, 0, 0);
    return *v;
  }
  // Returns the descriptor still open and positioned after the data; the caller rewinds or closes
  // it. Empty data passes too, as 0 bytes written is then the full count.
  int32_t Put(const char* name, const std::string& data) {
    int32_t fd = v->Open(name, kNew, kVfsDenyNone, kRW);
    EXPECT_GE(fd, 4);
    EXPECT_EQ(v->Write(fd, data.data(), static_cast<int32_t>(data.size())), static_cast<int32_t>(data.size()));
    return fd;
  }
  // Returns what was read, cut to the actual count. A failed read and a read at the end both give
  // an empty string, so a test that must tell them apart calls Read itself or checks GetError.
  std::string Get(int32_t fd, int32_t n) {
    std::string s(static_cast<size_t>(n), '\0');
    int32_t r = v->Read(fd, s.data(), n);
    s.resize(r < 0 ? 0 : static_cast<size_t>(r));
    return s;
  }
  std::string root, a, b;
  std::unique_ptr<CVFS> v;
};

// A node holds 1,024 entries, so 2,500 entries fill two nodes and put 452 in a third. The indexes
// tested sit on both sides of each node boundary and just outside the list.
TEST_F(Vfs, BlockListNodes) {
  CVFSFBA fba;
  for (uint32_t i = 0; i < 2500; i++) fba.Append(i * 3);
  struct Case {
    int64_t index;
    bool found;
  } cases[] = {{0, true}, {1023, true}, {1024, true}, {2047, true}, {2048, true}, {2499, true},
               {2500, false}, {-1, false}};
  for (const Case& c : cases) {
    CVFSFBA::Cursor at = fba.Locate(c.index);
    ASSERT_EQ(at.node != nullptr, c.found) << c.index;
    if (c.found) {
      EXPECT_EQ(fba.At(at), static_cast<uint32_t>(c.index * 3));
    }
  }
  // A cursor's index counts within its node: the step from entry 1023 lands on index 0 of the next
  // node, not on 1024.
  EXPECT_EQ(fba.Next(fba.Locate(1023)).index, 0);
  EXPECT_EQ(fba.At(fba.Next(fba.Locate(1023))), 1024u * 3);
  EXPECT_EQ(fba.Next(fba.Locate(2499)).node, nullptr);
  // The first 452 removals empty the third node and the 453rd takes the last entry of the second.
  // The append below must refill that place, at index 2047.
  for (int32_t i = 0; i < 453; i++) fba.RemoveLast();  // down to 2047: across a node's end
  EXPECT_EQ(fba.Count(), 2047);
  EXPECT_EQ(fba.Last(), 2046u * 3);
  fba.Append(7);
  EXPECT_EQ(fba.At(fba.Locate(2047)), 7u);
  EXPECT_EQ(fba.Locate(2048).node, nullptr);
  CVFSFBA other;
  other.Append(1);
  other.Append(2);
  // Moves the entries rather than copying them: the source ends up empty. The list holds 2,048
  // entries before this, so the two added ones start a new node.
  fba.AppendAll(other);
  EXPECT_EQ(other.Count(), 0);
  EXPECT_EQ(fba.Count(), 2050);
  EXPECT_EQ(fba.Last(), 2u);
  fba.Clear();
  EXPECT_EQ(fba.First().node, nullptr);
}

TEST_F(Vfs, StripingOverTwoFolders) {
  CVFSIO_ io(kBlock);
  ASSERT_TRUE(io.CreateNew((a + "/s0").c_str()));
  ASSERT_TRUE(io.CreateNew((a + "/s1").c_str()));
  struct Case {
    int64_t x;
    int32_t file;
    int64_t offset, left;
  } cases[] = {{0, 0, 0, kBlock}, {40000, 1, 7232, kBlock - 7232}, {70000, 0, 37232, kBlock - 4464},
               {65536, 0, 32768, kBlock}, {98303, 0, 65535, 1}, {98304, 1, 32768, kBlock}};
  // For x = 70000 the block is 70000 div 32768 = 2, with 4,464 bytes into it. Block 2 goes to file
  // 2 mod 2 = 0 as its second block, so the offset is 32768 + 4464 = 37232, and 28,304 bytes are
  // left before the data moves to the other file.
  for (const Case& c : cases) {
    int32_t file;
    int64_t offset, left;
    io.Map(c.x, &file, &offset, &left);
    EXPECT_EQ(file, c.file) << c.x;
    EXPECT_EQ(offset, c.offset) << c.x;
    EXPECT_EQ(left, c.left) << c.x;
  }
  // Through the file system: block k of a fresh device lands in backing
  // file k mod 2 at (k div 2) × block size.
  Make();
  ASSERT_TRUE(v->IsReady());
  std::string data = Bytes(3 * kBlock + 100, 1);
  int32_t fd = Put("f", data);
  EXPECT_EQ(v->Close(fd), 0);
  ASSERT_EQ(v->BackingPaths().size(), 2u);
  // Read while the file system is still alive, because its destruction deletes these files. The
  // second one must end after the 100 bytes of block 3, with no padding to a full block.
  std::string f0 = FileText(v->BackingPaths()[0]), f1 = FileText(v->BackingPaths()[1]);
  EXPECT_EQ(f0, data.substr(0, kBlock) + data.substr(2 * kBlock, kBlock));
  EXPECT_EQ(f1, data.substr(kBlock, kBlock) + data.substr(3 * kBlock));
}

TEST_F(Vfs, BackingFileNamesAndPlantedLinks) {
  const std::string p = Prefix();
  // Folder b: 00000 taken by a plain file, folder a: a link planted at
  // 00000 pointing at a file that must stay untouched.
  std::ofstream(b + "/" + p + "00000.tmp") << "taken";
  std::string victim = root + "/victim";
  std::ofstream(victim) << "precious";
  ASSERT_EQ(symlink(victim.c_str(), (a + "/" + p + "00000.tmp").c_str()), 0);
  {
    // The third folder doesn't exist and is skipped, leaving two backing files. The inner scope
    // ends the reference before v.reset() destroys the object behind it.
    CVFS& vfs = Make(64, 0x8000, a + ";" + b + "/;" + root + "/missing");
    ASSERT_EQ(vfs.BackingPaths().size(), 2u);
    EXPECT_EQ(vfs.BackingPaths()[0], a + "/" + p + "00001.tmp");
    EXPECT_EQ(vfs.BackingPaths()[1], b + "/" + p + "00001.tmp");
    EXPECT_EQ(std::string(vfs.BackingPathList()), vfs.BackingPaths()[0] + ";" + vfs.BackingPaths()[1]);
    struct stat st;
    ASSERT_EQ(stat(vfs.BackingPaths()[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Five blocks put data into both backing files, so a link that had been followed would show as
    // a changed victim.
    Put("x", Bytes(5 * kBlock, 2));
  }
  v.reset();
  EXPECT_EQ(FileText(victim), "precious");
  EXPECT_TRUE(fs::is_symlink(a + "/" + p + "00000.tmp"));
  EXPECT_EQ(FileText(b + "/" + p + "00000.tmp"), "taken");
  EXPECT_FALSE(fs::exists(a + "/" + p + "00001.tmp"));  // gone with the file system
  EXPECT_FALSE(fs::exists(b + "/" + p + "00001.tmp"));
  // A fresh folder gets 00000.
  fs::create_directory(root + "/c");
  Make(4, 16, root + "/c");
  EXPECT_EQ(v->BackingPaths()[0], root + "/c/" + p + "00000.tmp");
  v.reset();
  // No folder can take a file: not ready.
  Make(4, 16, root + "/missing;" + root + "/missing2");
  EXPECT_FALSE(v->IsReady());
  EXPECT_EQ(v->BackingPaths().size(), 0u);
}

// (call, flags, state) → code.
TEST_F(Vfs, OpenRulesAndCodes) {
  Make();
  int32_t keep = Put("exists", "abc");
  ASSERT_EQ(v->Close(keep), 0);
  ASSERT_GE(v->Open("readonly", kVfsCreate, kVfsDenyNone, kVfsPermRead), 4);  // read-only access, created
  ASSERT_GE(v->Open("writeonly", kVfsCreate | kVfsWriteOnly, kVfsDenyNone, kVfsPermWrite), 4);
  // Names match without regard to case. The permission counts when a file is created: passing kRW
  // later doesn't widen what "readonly" or "writeonly" got. Truncating without write access, and
  // exclusive or temporary without create, are bad arguments (EINVAL) rather than refused access.
  struct Case {
    const char* name;
    int32_t flags, share, permission, code;
  } cases[] = {
      {"missing", kVfsBinary, kVfsDenyNone, kRW, ENOENT},
      {"exists", kVfsCreate | kVfsExclusive | kVfsReadWrite, kVfsDenyNone, kRW, EEXIST},
      {"EXISTS", kVfsCreate | kVfsTemporary | kVfsReadWrite, kVfsDenyNone, kRW, EEXIST},
      {"exists", kVfsTruncate, kVfsDenyNone, kRW, EINVAL},
      {"exists", kVfsExclusive | kVfsReadWrite, kVfsDenyNone, kRW, EINVAL},
      {"new", kVfsTemporary | kVfsReadWrite, kVfsDenyNone, kRW, EINVAL},
      {"readonly", kVfsReadWrite, kVfsDenyNone, kRW, EACCES},
      {"readonly", kVfsWriteOnly, kVfsDenyNone, kRW, EACCES},
      {"writeonly", kVfsReadOnly, kVfsDenyNone, kRW, EACCES},
      {"fresh", kVfsCreate | kVfsReadWrite, kVfsDenyNone, kVfsPermRead, EACCES},  // not kept
      {"exists", kVfsReadWrite, kVfsDenyNone, kRW, 0},
      {"Exists", kVfsCreate | kVfsReadWrite, kVfsDenyNone, kRW, 0},
  };
  for (const Case& c : cases) {
    int32_t fd = v->Open(c.name, c.flags, c.share, c.permission);
    EXPECT_EQ(v->GetError(), c.code) << c.name << " " << c.flags;
    if (c.code) {
      EXPECT_EQ(fd, -1);
    } else {
      EXPECT_GE(fd, 4);
      EXPECT_EQ(Get(fd, 10), "abc");  // an existing file opened, not emptied
      EXPECT_EQ(v->Close(fd), 0);
    }
  }
  EXPECT_EQ(v->Open("fresh", kVfsReadOnly, kVfsDenyNone, kRW), -1);
  EXPECT_EQ(v->GetError(), ENOENT);
  // The files "exists", "readonly" and "writeonly"; neither the refused "fresh" nor "new" left an
  // entry.
  EXPECT_EQ(v->CatalogCount(), 3);

  // Descriptor calls.
  int32_t r = v->Open("exists", kVfsReadOnly, kVfsDenyNone, 0);
  int32_t w = v->Open("writeonly", kVfsWriteOnly, kVfsDenyNone, 0);
  char buf[4];
  EXPECT_EQ(v->Write(r, "x", 1), -1);
  EXPECT_EQ(v->GetError(), EACCES);
  EXPECT_EQ(v->Read(w, buf, 1), -1);
  EXPECT_EQ(v->GetError(), EACCES);
  // Descriptors start at 4, so -1, 0 and 3 lie below the table, 100 is inside it but not open, and
  // 0x8000 + 4 is the first value past its 0x8000 entries.
  for (int32_t bad : {-1, 0, 3, 100, 0x8000 + 4, INT32_MAX}) {
    EXPECT_EQ(v->Read(bad, buf, 1), -1);
    EXPECT_EQ(v->GetError(), EBADF);
    EXPECT_EQ(v->Write(bad, buf, 1), -1);
    EXPECT_EQ(v->LSeek(bad, 0, 0), -1);
    EXPECT_EQ(v->Close(bad), -1);
    EXPECT_EQ(v->GetError(), EBADF);
  }
  // A successful call also clears the code left by the failures above.
  EXPECT_EQ(v->Read(r, buf, 1), 1);
  EXPECT_EQ(v->GetError(), 0);
}

TEST_F(Vfs, ShareModes) {
  struct Case {
    int32_t first, second;
    bool allowed;
  } cases[] = {{kVfsDenyNone, kVfsDenyNone, true},     {kVfsDenyNone, kVfsDenyWrite, false},
               {kVfsDenyWrite, kVfsDenyNone, false},   {kVfsDenyReadWrite, kVfsDenyNone, false},
               {kVfsDenyRead, kVfsDenyNone, false},    {kVfsDenyNone, kVfsDenyRead, false},
               {0, kVfsDenyNone, true}};
  for (const Case& c : cases) {
    Make();
    int32_t one = v->Open("f", kNew, c.first, kRW);
    ASSERT_GE(one, 4);
    // The second open asks for reading alone and still fails unless both sides deny nothing; 0 as
    // the first mode counts as denying nothing.
    int32_t two = v->Open("F", kVfsReadOnly, c.second, kRW);
    EXPECT_EQ(two >= 4, c.allowed) << c.first << " " << c.second;
    EXPECT_EQ(v->GetError(), c.allowed ? 0 : EACCES);
    if (two >= 4) v->Close(two);
    // The last close forgets the share mode.
    EXPECT_EQ(v->Close(one), 0);
    // The same mode that may have been refused above passes now that no descriptor holds the file.
    int32_t three = v->Open("f", kVfsReadOnly, c.second, kRW);
    EXPECT_GE(three, 4);
    v->Close(three);
  }
}

// With a table of three, the valid descriptors are 4, 5 and 6. A closed one is handed out again
// before anything else, as it is then the lowest free.
TEST_F(Vfs, DescriptorsLowestFirst) {
  Make(64, 3);
  int32_t d[3];
  for (int32_t i = 0; i < 3; i++) d[i] = v->Open(("f" + std::to_string(i)).c_str(), kNew, kVfsDenyNone, kRW);
  EXPECT_EQ(d[0], 4);
  EXPECT_EQ(d[1], 5);
  EXPECT_EQ(d[2], 6);
  EXPECT_EQ(v->Open("f9", kNew, kVfsDenyNone, kRW), -1);
  EXPECT_EQ(v->GetError(), EMFILE);
  EXPECT_EQ(v->CatalogCount(), 3);  // the file made for the refused open is gone
  EXPECT_EQ(v->Close(5), 0);
  EXPECT_EQ(v->Close(5), -1);
  EXPECT_EQ(v->GetError(), EBADF);
  EXPECT_EQ(v->Open("f1", kVfsReadOnly, kVfsDenyNone, 0), 5);
  EXPECT_EQ(v->Read(7, nullptr, 0), -1);  // outside the table
}

TEST_F(Vfs, ReadWriteSeekAndSizes) {
  Make();
  std::string data = Bytes(2 * kBlock + 5000, 3);
  int32_t fd = Put("f", data);
  // At and past the end; a read that runs past the end.
  EXPECT_EQ(Get(fd, 10), "");
  EXPECT_EQ(v->LSeek(fd, 100, 2), 2 * kBlock + 5100);
  EXPECT_EQ(Get(fd, 10), "");
  // The result counts from the old size, which proves that seeking past the end didn't grow the
  // file.
  EXPECT_EQ(v->LSeek(fd, -10, 2), 2 * kBlock + 4990);
  EXPECT_EQ(Get(fd, 100), data.substr(data.size() - 10));
  // Across block boundaries from the middle.
  EXPECT_EQ(v->LSeek(fd, kBlock - 7, 0), kBlock - 7);
  // Takes 7 bytes of block 0, all of block 1 and 13 of block 2, ending at 2 × kBlock + 13; going
  // back 20 then gives 2 × kBlock - 7.
  EXPECT_EQ(Get(fd, kBlock + 20), data.substr(kBlock - 7, kBlock + 20));
  EXPECT_EQ(v->LSeek(fd, -20, 1), 2 * kBlock - 7);
  EXPECT_EQ(Get(fd, 3), data.substr(2 * kBlock - 7, 3));
  // Bad origins and negative results leave the position.
  int64_t at = v->LSeek(fd, 0, 1);
  EXPECT_EQ(v->LSeek(fd, 0, 3), -1);
  EXPECT_EQ(v->GetError(), EINVAL);
  EXPECT_EQ(v->LSeek(fd, -1, 0), -1);
  // One byte more than the current position, so the target would be -1.
  EXPECT_EQ(v->LSeek(fd, -at - 1, 1), -1);
  EXPECT_EQ(v->GetError(), EINVAL);
  EXPECT_EQ(v->LSeek(fd, 0, 1), at);
  // A write past the end grows the file to the end of the write; the gap
  // reads back as what the blocks hold (zeros on a fresh device).
  const int64_t far = 5 * kBlock + 11;
  EXPECT_EQ(v->LSeek(fd, far, 0), far);
  EXPECT_EQ(v->Write(fd, "tail", 4), 4);
  EXPECT_EQ(v->LSeek(fd, 0, 2), far + 4);
  EXPECT_EQ(v->LSeek(fd, static_cast<int64_t>(data.size()), 0), static_cast<int64_t>(data.size()));
  std::string gap = Get(fd, static_cast<int32_t>(far + 4 - static_cast<int64_t>(data.size())));
  EXPECT_EQ(gap.substr(gap.size() - 4), "tail");
  EXPECT_EQ(gap.substr(0, 100), std::string(100, '\0'));
  // Append starts at the end.
  int32_t ap = v->Open("f", kVfsWriteOnly | kVfsAppend, kVfsDenyNone, 0);
  EXPECT_EQ(v->LSeek(ap, 0, 1), far + 4);
  EXPECT_EQ(v->Write(ap, "!", 1), 1);
  // The size belongs to the file and the position to the descriptor: fd sees the byte that ap
  // added, and five back from the new end is where "tail" began.
  EXPECT_EQ(v->LSeek(fd, -5, 2), far);
  EXPECT_EQ(Get(fd, 10), "tail!");
}

// Files written a block at a time in turn own interleaved blocks; each reads
// back whole through runs that are not adjacent.
TEST_F(Vfs, InterleavedFilesAndTruncate) {
  Make(16);
  int32_t x = v->Open("x", kNew, kVfsDenyNone, kRW), y = v->Open("y", kNew, kVfsDenyNone, kRW);
  std::string dx = Bytes(4 * kBlock, 4), dy = Bytes(3 * kBlock + 1, 5);
  for (int32_t k = 0; k < 4; k++) {
    ASSERT_EQ(v->Write(x, dx.data() + k * kBlock, kBlock), kBlock);
    if (k < 3) {
      ASSERT_EQ(v->Write(y, dy.data() + k * kBlock, kBlock), kBlock);
    }
  }
  ASSERT_EQ(v->Write(y, dy.data() + 3 * kBlock, 1), 1);
  // Writing in turn gives x the blocks 0, 2, 4, 6 and y the blocks 1, 3, 5, 7; y's single last
  // byte takes a whole block.
  EXPECT_EQ(v->Device().Bitmap().m_HighestBlock, 7);
  v->LSeek(x, 0, 0);
  v->LSeek(y, 0, 0);
  EXPECT_EQ(Get(x, 5 * kBlock), dx);
  EXPECT_EQ(Get(y, 5 * kBlock), dy);
  // Truncate through a second descriptor: the blocks are free again, lowest
  // first, and the other descriptor of the file reads nothing.
  int32_t t = v->Open("X", kVfsCreate | kVfsTruncate | kVfsReadWrite, kVfsDenyNone, kRW);
  ASSERT_GE(t, 4);
  EXPECT_EQ(v->LSeek(x, 0, 2), 0);
  EXPECT_EQ(v->LSeek(x, 10, 0), 10);
  EXPECT_EQ(Get(x, 10), "");
  int32_t z = Put("z", Bytes(kBlock, 6));
  (void)z;
  // The map finds free blocks. Truncating x released 0, 2, 4 and 6, and z used up 0.
  EXPECT_EQ(v->Device().Bitmap().m_Map.FindFirst(), 2);  // z took block 0: x's first
  EXPECT_EQ(v->Write(t, "new", 3), 3);
  v->LSeek(x, 0, 0);
  EXPECT_EQ(Get(x, 10), "new");
}

TEST_F(Vfs, TemporaryAndOrdinaryFilesAtTheLastClose) {
  Make();
  int32_t tmp = v->Open("t", kNew | kVfsTemporary, kVfsDenyNone, kRW);
  int32_t again = v->Open("T", kVfsReadOnly, kVfsDenyNone, kRW);
  ASSERT_GE(again, 4);
  EXPECT_EQ(v->Write(tmp, "temp", 4), 4);
  // Closing the descriptor that asked for a temporary file doesn't remove it; the last close does,
  // and then its block is free again.
  EXPECT_EQ(v->Close(tmp), 0);
  EXPECT_EQ(Get(again, 4), "temp");  // another descriptor still holds it
  EXPECT_EQ(v->Close(again), 0);
  EXPECT_EQ(v->Open("t", kVfsReadOnly, kVfsDenyNone, kRW), -1);
  EXPECT_EQ(v->GetError(), ENOENT);
  EXPECT_EQ(v->Device().Bitmap().m_Map.FindFirst(), 0);
  int32_t keep = Put("k", "kept");
  EXPECT_EQ(v->Close(keep), 0);
  keep = v->Open("k", kVfsReadOnly, kVfsDenyNone, kRW);
  EXPECT_EQ(Get(keep, 10), "kept");
  EXPECT_EQ(v->CatalogCount(), 1);
}

TEST_F(Vfs, FullDevice) {
  Make(4);
  std::string data = Bytes(5 * kBlock, 7);
  int32_t fd = v->Open("big", kNew, kVfsDenyNone, kRW);
  // A write that runs out of blocks returns the bytes that fitted, without an error code, so
  // callers must compare the count.
  EXPECT_EQ(v->Write(fd, data.data(), 5 * kBlock), 4 * kBlock);
  EXPECT_EQ(v->GetError(), 0);
  EXPECT_EQ(v->Write(fd, "x", 1), 0);
  EXPECT_EQ(v->LSeek(fd, 0, 2), 4 * kBlock);
  EXPECT_EQ(v->LSeek(fd, 100, 1), 4 * kBlock + 100);
  // Beyond the end with no block to be had: nothing is written, and the size must stay at four
  // blocks instead of stretching to the position.
  EXPECT_EQ(v->Write(fd, "x", 1), 0);
  EXPECT_EQ(v->LSeek(fd, 0, 2), 4 * kBlock);
  v->LSeek(fd, 0, 0);
  EXPECT_EQ(Get(fd, 5 * kBlock), data.substr(0, 4 * kBlock));
  // Creating a file needs no block, so this works on a full device, and the descriptor stays
  // usable after its write of 0 bytes.
  int32_t other = v->Open("other", kNew, kVfsDenyNone, kRW);
  EXPECT_EQ(v->Write(other, "y", 1), 0);
  int32_t empty = Put("s", "");  // nothing to write is not a failure
  (void)empty;
  v->Close(fd);
  int32_t t = v->Open("big", kNew, kVfsDenyNone, kRW);  // truncated: all four blocks back
  EXPECT_EQ(v->Write(t, "abc", 3), 3);
  EXPECT_EQ(v->Write(other, "y", 1), 1);
}

// Four threads (none of them the creator) write and read their own files at
// once through their own backing handles; each thread's error code is its own.
TEST_F(Vfs, FourThreadsOwnBytesAndCodes) {
  Make(64);
  std::vector<std::thread> threads;
  // Integers rather than bool, because vector<bool> packs its elements into shared words and the
  // threads would race. An early return leaves a thread's entry at 0, which fails the comparison
  // after the joins.
  std::vector<int32_t> ok(4, 0);
  for (int32_t t = 0; t < 4; t++)
    threads.emplace_back([&, t] {
      std::string name = "thread" + std::to_string(t);
      std::string data = Bytes(static_cast<size_t>(3 * kBlock + 777 * t), static_cast<uint32_t>(10 + t));
      int32_t fd = v->Open(name.c_str(), kNew, kVfsDenyNone, kRW);
      // 5,000 doesn't divide the block size, so some writes cross a block boundary, such as the
      // one from 30,000 to 35,000.
      for (size_t at = 0; at < data.size(); at += 5000) {
        int32_t n = static_cast<int32_t>(std::min<size_t>(5000, data.size() - at));
        if (v->Write(fd, data.data() + at, n) != n) return;
      }
      if (v->LSeek(fd, 0, 0) != 0) return;
      std::string back(data.size(), '\0');
      if (v->Read(fd, back.data(), static_cast<int32_t>(back.size())) != static_cast<int32_t>(back.size())) return;
      if (back != data) return;
      if (t == 2) v->Open("none", kVfsReadOnly, kVfsDenyNone, 0);
      if (v->GetError() != (t == 2 ? ENOENT : 0)) return;
      if (v->Close(fd) != 0) return;
      ok[t] = 1;
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(ok, std::vector<int32_t>(4, 1));
  // The ENOENT that thread 2 caused must not appear here.
  EXPECT_EQ(v->GetError(), 0);
  EXPECT_EQ(v->CatalogCount(), 4);
}

}  // namespace

namespace {

// A thread that cannot open every backing file transfers nothing: with one
// file fewer it would stripe differently from the thread that wrote.
TEST_F(Vfs, ThreadMissingABackingFileFails) {
  Make();
  std::string data = Bytes(4 * kBlock, 8);
  int32_t fd = Put("f", data);
  // Unlinking removes the name while an open handle keeps working, so the creator is unaffected
  // but a new thread can't open the file by its path.
  ASSERT_EQ(unlink(v->BackingPaths()[1].c_str()), 0);  // the creator's handle stays open
  // Both start at the value that would be wrong, so the checks below can't pass unless the thread
  // ran and set them.
  int32_t got = 0;
  bool ready = true;
  std::thread other([&] {
    ready = v->IsReady();
    v->LSeek(fd, 0, 0);
    char buf[16];
    got = v->Read(fd, buf, sizeof buf);
  });
  other.join();
  EXPECT_FALSE(ready);
  EXPECT_EQ(got, -1);
  EXPECT_EQ(v->LSeek(fd, 0, 0), 0);
  EXPECT_EQ(Get(fd, 4 * kBlock), data);  // the creating thread still reads
}

}  // namespace
