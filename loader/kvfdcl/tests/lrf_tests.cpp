// The KVF format: golden header bytes, old versions from a fixture builder,
// blocks, block lists, bounds, checks, the value and token helpers, damaged
// files and the verbose output.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <random>
#include <thread>

#include "loader/kvfdcl/lrf.h"
#include "loader/kvfdcl/tests/kvf_test_util.h"

namespace lrf_tests {

using namespace loader;
using kvftest::ReadWholeFile;
using kvftest::TempDir;
using kvftest::Key256;

namespace {

// Collects the texts of PrintError while alive.
class ErrorTexts {
 public:
  // The recorded texts live in statics shared by all instances, so a new recorder empties what an
  // earlier one gathered. Two recorders must not overlap: the first destructor to run sets the
  // hook to null for both.
  ErrorTexts() {
    std::lock_guard<std::mutex> g(Lock());
    Texts().clear();
    SetErrorHook(Record);
  }
  ~ErrorTexts() { SetErrorHook(nullptr); }
  // Returns a copy made under the lock, so a caller can compare or walk it while another thread
  // still reports errors.
  std::vector<std::string> Taken() {
    std::lock_guard<std::mutex> g(Lock());
    return Texts();
  }
  std::string All() {
    std::string s;
    for (const std::string& t : Taken()) s += t + "\n";
    return s;
  }
  void Clear() {
    std::lock_guard<std::mutex> g(Lock());
    Texts().clear();
  }

 private:
  // The mutex and the list are function-local statics because the hook is a plain function pointer
  // with no object to reach. They are built on first use, which also avoids any order between
  // static initialisers.
  static std::mutex& Lock() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::string>& Texts() {
    static std::vector<std::string> t;
    return t;
  }
  // Keeps texts of kind 0 and drops other kinds, so the exact lists that tests compare hold
  // nothing else.
  static int Record(int kind, const char* text) {
    if (kind == 0) {
      std::lock_guard<std::mutex> g(Lock());
      Texts().push_back(text);
    }
    return 0;
  }
};

// Little-endian (or swapped) field builder for expected bytes and fixtures.
struct Bytes {
  std::string s;
  // Must be set before the first multi-byte field is added; bytes already in s are not turned
  // round.
  bool big = false;
  Bytes& U8(uint8_t v) {
    s.push_back(static_cast<char>(v));
    return *this;
  }
  Bytes& U16(uint16_t v) { return Int(v, 2); }
  Bytes& U32(uint32_t v) { return Int(v, 4); }
  Bytes& U64(uint64_t v) { return Int(v, 8); }
  // Emits n bytes, lowest first, or highest first when big is set. Int(5, 4) gives 05 00 00 00,
  // and with big 00 00 00 05, because the shift runs 24, 16, 8, 0 instead of 0, 8, 16, 24.
  Bytes& Int(uint64_t v, int n) {
    for (int i = 0; i < n; ++i) U8(static_cast<uint8_t>(v >> (8 * (big ? n - 1 - i : i))));
    return *this;
  }
  Bytes& Raw(const std::string& t) {
    s += t;
    return *this;
  }
  // The NUL is part of the field, so Text("D1") adds 3 bytes; the length words in the expected
  // headers count it.
  Bytes& Text(const char* t) {
    s.append(t, strlen(t) + 1);
    return *this;
  }
  Bytes& Zeros(size_t n) {
    s.append(n, '\0');
    return *this;
  }
  // Pads with NULs to exactly n bytes and cuts a longer text. "PPM RC" in 8 bytes ends in two
  // NULs, while a text of n bytes or more leaves no terminator at all.
  Bytes& Fixed(const char* t, size_t n) {
    std::string f(n, '\0');
    memcpy(f.data(), t, std::min(n, strlen(t)));
    s += f;
    return *this;
  }
  size_t size() const { return s.size(); }
};

// Replaces any file at the path. The ASSERT leaves this helper and not the calling test, so after
// a failed open the caller still goes on.
void WriteFileBytes(const std::string& path, const std::string& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

// EXPECT is used because the ASSERT macros return void and cannot stand in a function with a
// result. The caller gets the object even when the open failed.
std::unique_ptr<CIO> OpenRead(const std::string& path) {
  auto io = CreateIO(false);
  EXPECT_TRUE(io->Open(path.c_str(), OpenMode::Read)) << io->GetMessage();
  return io;
}

std::unique_ptr<CIO> OpenWrite(const std::string& path) {
  auto io = CreateIO(true);
  EXPECT_TRUE(io->Open(path.c_str(), OpenMode::Write)) << io->GetMessage();
  return io;
}

// Sets three fields and leaves the rest at their defaults, which the golden bytes show: scale,
// precision and minimum token 0xFFFFFFFF, maximum token 0. The copy is unbounded, so the name must
// fit the field.
void SetColumn(AbColumn* c, const char* name, uint32_t type, uint32_t length) {
  strcpy(c->name, name);
  c->type = type;
  c->length = length;
}

// The edge case's table: two domains, three columns.
void FillTable(AbHeader* h) {
  h->format.SetCurrent();
  h->rows = 7;
  h->domainCount = 2;
  strcpy(h->tableName, "T");
  h->headerTag = 2;
  h->headerValue = 0xFFFFFFFFFFFFFFFEull;  // -2 sign-extended
  // The domain count is set before this call and nCol before AllocColumns, since the arrays
  // indexed right below are made from those counts.
  h->AllocDomains();
  AbDomain& d0 = h->domains[0];
  strcpy(d0.name, "D1");
  d0.DomID = 1;
  d0.nVal = 3;
  d0.nCol = 2;
  d0.MaxLen = 4;
  d0.AllocColumns();
  SetColumn(&d0.columns[0], "A", 9, 3);
  d0.columns[0].nullable = 1;
  SetColumn(&d0.columns[1], "B", 6, 3);
  AbDomain& d1 = h->domains[1];
  strcpy(d1.name, "D2");
  d1.DomID = 2;
  d1.nCol = 1;
  // A domain of kind 1 carries no values of its own: nVal and MaxLen stay 0, no block list is
  // needed, and its tokens are 4 bytes wide.
  d1.kind = 1;
  d1.AllocColumns();
  SetColumn(&d1.columns[0], "C", 4, 4);
  d1.columns[0].scale = 0;
  d1.columns[0].precision = 10;
}

// A column descriptor as a new column writes it (no block list yet).
void ColumnDesc(Bytes& b, uint32_t type, uint32_t length, uint32_t scale, uint32_t precision,
                uint32_t nullable, uint64_t pos = 0, uint32_t minT = 0xFFFFFFFF,
                uint32_t maxT = 0, uint32_t nullKind = 0, size_t zeros = 8) {
  // Five words put the position at offset 20, where OldFixture patches it. The fields come to 40
  // bytes, so 8 zeros make the 48-byte record of versions 7 and 8, and 12 zeros the 52-byte record
  // of older ones.
  b.U32(type).U32(length).U32(scale).U32(precision).U32(nullable).U64(pos).U32(minT).U32(maxT)
      .U32(nullKind).Zeros(zeros);
}

// The whole plain file, 318 bytes: check block at 40, rows at 48, domain count at 52, reference
// table at 56, names at 104, then the first domain at 128 and the second at 248. Tests patch and
// compare by these offsets, so changing one field's size moves every later number in them.
std::string GoldenPlainHeader() {
  Bytes b;
  b.Fixed("KVF V8.1", 12).U8('L').Zeros(3).Fixed("PPM RC", 8).Fixed("PPM RC", 8);
  b.U32(0).Zeros(4).Zeros(8).U32(7).U32(2);  // key check: the random 8 bytes are masked
  // Three positions per domain: its descriptor, its block list and its bounds. Here only the
  // descriptors exist, at 128 and 248, and 0 means not written.
  b.U64(128).U64(0).U64(0).U64(248).U64(0).U64(0);
  // The length word counts what follows it up to the first descriptor: 2 + 3 + 3 bytes of names, 4
  // of tag and 8 of value make 20.
  b.U32(20).Text("T").Text("D1").Text("D2").U32(2).U64(0xFFFFFFFFFFFFFFFEull);
  b.U32(1).U32(3).U32(2).U32(4);
  ColumnDesc(b, 9, 3, 0xFFFFFFFF, 0xFFFFFFFF, 1);
  ColumnDesc(b, 6, 3, 0xFFFFFFFF, 0xFFFFFFFF, 0);
  b.U32(4).Text("A").Text("B");
  // The last word of a domain descriptor holds MaxLen with the kind above it from bit 24. 1 << 24
  // is therefore kind 1 with MaxLen 0, while the first domain's plain 4 is kind 0 with MaxLen 4.
  b.U32(2).U32(0).U32(1).U32(1u << 24);
  ColumnDesc(b, 4, 4, 0, 10, 0);
  b.U32(2).Text("C");
  return b.s;
}

// The table's header written, the file left open at its end.
std::unique_ptr<CIO> StartTable(AbHeader* h, const std::string& path, const KVF_KEY* key,
                                int32_t maxLen) {
  // The caller keeps the header, because later writes such as WriteBounds and RewriteKeyCheck go
  // through it and its key. MaxLen is changed before Write so that the descriptor on disk already
  // has it.
  FillTable(h);
  h->domains[0].MaxLen = maxLen;
  EXPECT_TRUE(h->key->SetKey(key, false));
  auto io = OpenWrite(path);
  EXPECT_TRUE(h->Write(io.get()));
  return io;
}

std::string WriteTable(const std::string& path, const KVF_KEY* key) {
  AbHeader h;
  FillTable(&h);
  EXPECT_TRUE(h.key->SetKey(key, false));
  auto io = OpenWrite(path);
  EXPECT_TRUE(h.Write(io.get()));
  EXPECT_EQ(io->Close(), 0);
  return ReadWholeFile(path);
}

void ExpectTable(const AbHeader& h) {
  EXPECT_EQ(h.rows, 7u);
  // The ASSERTs on counts guard the indexing below them. They end this helper only, so the calling
  // test carries on after a mismatch.
  ASSERT_EQ(h.domainCount, 2);
  EXPECT_STREQ(h.tableName, "T");
  EXPECT_EQ(h.headerTag, 2u);
  EXPECT_EQ(h.headerValue, 0xFFFFFFFFFFFFFFFEull);
  const AbDomain& d0 = h.domains[0];
  EXPECT_STREQ(d0.name, "D1");
  EXPECT_EQ(d0.DomID, 1u);
  EXPECT_EQ(d0.nVal, 3);
  EXPECT_EQ(d0.MaxLen, 4);
  EXPECT_EQ(d0.kind, 0);
  ASSERT_EQ(d0.columns.size(), 2u);
  EXPECT_STREQ(d0.columns[0].name, "A");
  EXPECT_EQ(d0.columns[0].type, 9u);
  EXPECT_EQ(d0.columns[0].nullable, 1u);
  EXPECT_STREQ(d0.columns[1].name, "B");
  const AbDomain& d1 = h.domains[1];
  EXPECT_STREQ(d1.name, "D2");
  EXPECT_EQ(d1.kind, 1);
  EXPECT_EQ(d1.GetTokenWidth(), 4);
  ASSERT_EQ(d1.columns.size(), 1u);
  EXPECT_STREQ(d1.columns[0].name, "C");
  EXPECT_EQ(d1.columns[0].precision, 10u);
  EXPECT_EQ(h.GetColumnCount(), 3);
}

// Clears bytes 40 to 47, the random check block, in a copy, so that the rest of a plain header can
// be compared byte for byte.
std::string Masked(std::string file) {
  for (int i = 40; i < 48; ++i) file[i] = 0;
  return file;
}

// ------------------------------------------------------------- headers

TEST(KVFFormat, GoldenHeaderWithoutKey) {
  TempDir dir;
  std::string path = dir.File("t.kvf");
  std::string file = WriteTable(path, nullptr);
  // The text holds NULs, so its length of 32 is given explicitly below; building a string from the
  // pointer alone would stop after "KVF V8.1".
  const char first32[] = "KVF V8.1\0\0\0\0L\0\0\0PPM RC\0\0PPM RC\0\0";
  EXPECT_EQ(file.substr(0, 32), std::string(first32, 32));
  // the check block: four random bytes, then the same reversed
  for (int i = 0; i < 4; ++i) EXPECT_EQ(file[40 + i], file[47 - i]);
  EXPECT_EQ(Masked(file), GoldenPlainHeader());

  AbHeader h;
  auto io = OpenRead(path);
  ASSERT_TRUE(h.Read(io.get()));
  EXPECT_EQ(h.format.version, 8);
  EXPECT_FALSE(h.format.swap);
  ExpectTable(h);
  // Write leaves the block list entry at 0 until WriteRef fills it.
  EXPECT_EQ(h.domains[0].blockListPos, 0);
  int32_t d, c;
  ASSERT_TRUE(h.FindColumn("b", &d, &c));
  // Folds both indexes into one number: domain 0, column 1 gives 1, and domain 1, column 0 gives
  // 10. The lookup of "b" finds column "B", so names match without regard to case.
  EXPECT_EQ(d * 10 + c, 1);
  ASSERT_TRUE(h.FindColumn("C", &d, &c));
  EXPECT_EQ(d * 10 + c, 10);
  EXPECT_FALSE(h.FindColumn("Z", &d, &c));
  ASSERT_TRUE(h.FindDomain("d2", &d));
  EXPECT_EQ(d, 1);
}

// Compares the encrypted file piece by piece with the plain golden bytes. Records start at shifted
// offsets because encrypted parts are padded to 16 bytes, while positions and length words stay
// readable.
TEST(KVFFormat, GoldenHeaderWithKey) {
  TempDir dir;
  std::string path = dir.File("t.kvf");
  KVF_KEY key = Key256();
  std::string file = WriteTable(path, &key);
  std::string plain = GoldenPlainHeader();
  CKVFCrypt c;
  ASSERT_TRUE(c.SetKey(&key, true));
  // Decrypts one record from its own start. The lengths passed are multiples of 16, the AES block
  // size.
  auto decrypt = [&](size_t at, size_t n) {
    std::string out(n, '\0');
    c.DecryptBuffer(out.data(), file.data() + at, static_cast<int32_t>(n));
    return out;
  };
  // The plain 318 bytes grow by padding alone: the names block from 20 to 32, the first column
  // names from 4 to 16 and the second from 2 to 16, so 318 + 12 + 12 + 14 = 356.
  ASSERT_EQ(file.size(), 356u);
  EXPECT_EQ(file.substr(0, 32), plain.substr(0, 32));
  Bytes word;
  word.U32((2u << 16) + 256).Raw(std::string("AES\0", 4));
  EXPECT_EQ(file.substr(32, 8), word.s);
  // The 8 check bytes, the row count and the domain count fill exactly one 16-byte cipher block,
  // so this part needs no padding.
  std::string check = decrypt(40, 16);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(check[i], check[7 - i]);
  EXPECT_EQ(check.substr(8), plain.substr(48, 8));
  // the reference table and the length fields are plain
  Bytes refs;
  // The first descriptor moves from 128 to 140 behind the padded names. The second moves from 248
  // to 272, because the first domain's column names are padded by 12 bytes as well.
  refs.U64(140).U64(0).U64(0).U64(272).U64(0).U64(0);
  EXPECT_EQ(file.substr(56, 48), refs.s);
  EXPECT_EQ(file.substr(104, 4), plain.substr(104, 4));
  // The length word keeps the unpadded 20, so a reader must round it up to 32 to find the next
  // record; the 12 bytes of padding decrypt to zeros.
  EXPECT_EQ(decrypt(108, 32), plain.substr(108, 20) + std::string(12, '\0'));
  EXPECT_EQ(decrypt(140, 16), plain.substr(128, 16));
  EXPECT_EQ(decrypt(156, 48), plain.substr(144, 48));
  EXPECT_EQ(decrypt(204, 48), plain.substr(192, 48));
  EXPECT_EQ(file.substr(252, 4), plain.substr(240, 4));
  EXPECT_EQ(decrypt(256, 16), plain.substr(244, 4) + std::string(12, '\0'));
  EXPECT_EQ(decrypt(272, 16), plain.substr(248, 16));
  EXPECT_EQ(decrypt(288, 48), plain.substr(264, 48));
  EXPECT_EQ(file.substr(336, 4), plain.substr(312, 4));
  EXPECT_EQ(decrypt(340, 16), plain.substr(316, 2) + std::string(14, '\0'));

  {
    AbHeader h;
    ASSERT_TRUE(h.key->SetKey(&key, true));
    auto io = OpenRead(path);
    ASSERT_TRUE(h.Read(io.get()));
    ExpectTable(h);
  }
  // Reading with no key set fails on the check block, and the recorder stands in for the pause a
  // wrong key causes, so the test does not wait.
  kvftest::SleepRecorder sleeps;
  ErrorTexts errors;
  AbHeader h;
  auto io = OpenRead(path);
  EXPECT_FALSE(h.Read(io.get()));
  EXPECT_EQ(errors.Taken(), std::vector<std::string>{"Invalid Encryption Key specified"});
}

// Counts the physical writes of one file.
std::atomic<int> g_Writes{0};
bool CountWrites(int op, int, const void*, size_t, int64_t, ssize_t*) {
  if (op == KVF_IO_WRITE) ++g_Writes;
  return false;
}

// Values known only after the data is coded are put back into a header already on disk. The
// rewrites must keep every record's size and place, with or without encryption, or the records
// after them would be overwritten.
TEST(KVFFormat, CompletionInPlace) {
  for (bool withKey : {false, true}) {
    SCOPED_TRACE(withKey);
    TempDir dir;
    std::string path = dir.File("t.kvf");
    KVF_KEY key = Key256();
    AbHeader h;
    auto io = StartTable(&h, path, withKey ? &key : nullptr, 4);
    int64_t end = io->Tell();
    // a domain and its column finished by a coder
    AbDomain& d0 = h.domains[0];
    d0.nVal = 5;
    d0.MaxLen = 6;
    // Entry 1 of domain 0 is its block list position, 8 bytes into the reference table.
    ASSERT_TRUE(h.WriteRef(io.get(), 0, 1, 1000));
    ASSERT_TRUE(d0.RewriteDesc(io.get(), 0));
    AbColumn& b = d0.columns[1];
    b.blockListPos = 2000;
    b.minToken = 1;
    b.maxToken = 5;
    b.nullKind = 2;
    ASSERT_TRUE(b.RewriteDesc(io.get(), 0, 1));
    // This fills in the final row count: the 7 from Write becomes 9 in the file.
    ASSERT_TRUE(h.RewriteKeyCheck(io.get(), 9));
    // The file is read through its path below, so buffered writes must reach it first. It also
    // keeps them out of the count that starts with the hook.
    ASSERT_EQ(io->Flush(), 0);
    std::string once = ReadWholeFile(path);
    SetKvfIoHook(CountWrites);
    g_Writes = 0;
    h.rows = 1;
    // The second call succeeds but writes nothing. Neither 11 nor the changed h.rows may reach the
    // file, which still reads back 9 rows.
    ASSERT_TRUE(h.RewriteKeyCheck(io.get(), 11));  // written once per file
    ASSERT_EQ(io->Flush(), 0);
    EXPECT_EQ(g_Writes.load(), 0);
    SetKvfIoHook(nullptr);
    EXPECT_EQ(io->Seek(end), end);
    ASSERT_EQ(io->Close(), 0);
    EXPECT_EQ(ReadWholeFile(path), once);
    // No rewrite may lengthen the file: it still ends where the header ended.
    EXPECT_EQ(static_cast<int64_t>(once.size()), end);
    if (!withKey) {
      std::string expect = GoldenPlainHeader();
      // Expected patches by offset: 64 is the block list entry of domain 0, 128 its descriptor,
      // 192 column B behind the 48 bytes of column A, and 48 the row count. All other bytes must
      // be as Write left them.
      Bytes p;
      p.U64(1000);
      expect.replace(56 + 8, 8, p.s);
      Bytes dd;
      dd.U32(1).U32(5).U32(2).U32(6);
      expect.replace(128, 16, dd.s);
      Bytes cd;
      ColumnDesc(cd, 6, 3, 0xFFFFFFFF, 0xFFFFFFFF, 0, 2000, 1, 5, 2);
      expect.replace(192, 48, cd.s);
      Bytes rows;
      rows.U32(9);
      expect.replace(48, 4, rows.s);
      EXPECT_EQ(Masked(once), expect);
    }
    // A fresh header reads the result, which also covers the encrypted run, where the bytes are
    // not compared with a golden text.
    AbHeader r;
    ASSERT_TRUE(r.key->SetKey(withKey ? &key : nullptr, true));
    auto in = OpenRead(path);
    ASSERT_TRUE(r.Read(in.get()));
    EXPECT_EQ(r.rows, 9u);
    EXPECT_EQ(r.domains[0].blockListPos, 1000);
    EXPECT_EQ(r.domains[0].nVal, 5);
    EXPECT_EQ(r.domains[0].MaxLen, 6);
    EXPECT_EQ(r.domains[0].columns[1].blockListPos, 2000);
    EXPECT_EQ(r.domains[0].columns[1].maxToken, 5u);
    EXPECT_EQ(r.domains[0].columns[0].blockListPos, 0);
  }
}

// ----------------------------------------------------- old versions

// Builds a file of any version a reader accepts: one domain of kind 0 with
// two values and one column, a block list with one token block.
struct OldFixture {
  int version = 6;
  char minor = '0';
  bool big = false;
  // Builds the file front to back with zero positions, notes where each record lands, and patches
  // the positions in at the end. Every helper builder takes the same byte order; otherwise a
  // big-endian file would get little-endian positions.
  std::string Build() const {
    Bytes b;
    b.big = big;
    std::string magic = std::string("KVF V") + char('0' + version) + "." + minor;
    b.Fixed(magic.c_str(), 16);
    bool v7 = version >= 7;
    // Version 4 has the row and domain counts directly behind the 16-byte magic; versions 5 and 6
    // have them after the two names, and from version 7 they follow the check block.
    if (version == 4) {
      b.s.resize(16);
      b.U32(5).U32(1);
    }
    b.Fixed("PPM RC", 8).Fixed("PPM RC", 8);
    if (v7) {
      // The two words are mirror images in bytes, 44 33 22 11 then 11 22 33 44, which is the form
      // the check block must have.
      b.U32(0).Zeros(4).U32(0x11223344).U32(0x44332211).U32(5).U32(1);
    } else if (version != 4) {
      b.U32(5).U32(1);
    }
    size_t refAt = b.size();
    b.U64(0).U64(0).U64(0);
    // The tag and value after the names exist from version 5.3 on. For a file without them the
    // reader must leave both at 0.
    bool tail = version == 6 || (version == 5 && minor > '2') || v7;
    if (v7) {
      // From version 7 a length word precedes the names: 4 + 4 bytes of text and 12 of tag and
      // value make 20. Older files have no length, so a reader finds the ends by the NULs.
      b.U32(static_cast<uint32_t>(strlen("Tbl") + 1 + strlen("Dom") + 1 + 12)).Text("Tbl").Text("Dom");
    } else {
      b.Text("Tbl").Text("Dom");
    }
    if (tail) b.U32(3).U64(0x123456789ull);
    size_t descAt = b.size();
    b.U32(7).U32(2).U32(1).U32(3);  // DomID, nVal, nCol, MaxLen 3
    size_t colAt = b.size();
    ColumnDesc(b, 9, 2, 0, 0, 1, 0, 1, 2, 2, v7 ? 8 : 12);
    if (v7) b.U32(4);
    b.Text("Col");
    size_t blockAt = b.size();
    Bytes tokens;
    tokens.big = big;
    // Two values give a token width of 1, so the five tokens are single bytes and look alike in
    // either byte order.
    tokens.U8(1).U8(2).U8(0).U8(1).U8(2);  // width 1
    b.Raw(tokens.s);
    size_t listAt = b.size();
    b.U32(1).U64(blockAt).U32(5).U32(0);
    // From version 6 a block descriptor takes 32 bytes and ends in the byte sum of the stored
    // block. Before that it takes 20 bytes, has no sum, and packs the flags above the count: 5 | 1
    // << 24 is count 5 with flags 1.
    if (version >= 6) {
      b.U32(5).U32(1).U32(6).U32(static_cast<uint32_t>(ByteSum(tokens.s.data(), 5)));
    } else {
      b.U32(5u | 1u << 24);
    }
    Bytes fix;
    fix.big = big;
    fix.U64(descAt).U64(listAt).U64(0);
    b.s.replace(refAt, 24, fix.s);
    Bytes col;
    col.big = big;
    // The column shares the domain's block list; its position field lies 20 bytes into the
    // descriptor, after five words.
    col.U64(listAt);
    b.s.replace(colAt + 20, 8, col.s);
    return b.s;
  }
};

// One fixture is read through the whole chain: header, checks, block list, block and tokens. The
// cases sit on both sides of each layout change, such as 5.2 without and 5.3 with the tag and
// value.
TEST(KVFFormat, ReadsEveryOldVersion) {
  struct Case {
    int version;
    char minor;
    bool big;
    bool tail;
  };
  const Case cases[] = {{4, '0', false, false}, {4, '0', true, false}, {5, '2', false, false},
                        {5, '3', false, true},  {6, '0', false, true}, {7, '9', false, true},
                        {8, '0', false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.version) + c.minor + (c.big ? " big" : ""));
    TempDir dir;
    std::string path = dir.File("old.kvf");
    OldFixture f;
    f.version = c.version;
    f.minor = c.minor;
    f.big = c.big;
    WriteFileBytes(path, f.Build());
    KVF_KEY key = Key256();
    AbHeader h;
    if (c.version < 7) {
      ASSERT_TRUE(h.key->SetKey(&key, true));  // ignored: never encrypted
    }
    auto io = OpenRead(path);
    ASSERT_TRUE(h.Read(io.get()));
    EXPECT_EQ(h.format.version, c.version);
    EXPECT_EQ(h.format.swap, c.big);
    EXPECT_EQ(h.rows, 5u);
    ASSERT_EQ(h.domainCount, 1);
    EXPECT_STREQ(h.tableName, "Tbl");
    EXPECT_EQ(h.headerTag, c.tail ? 3u : 0u);
    EXPECT_EQ(h.headerValue, c.tail ? 0x123456789ull : 0u);
    const AbDomain& d = h.domains[0];
    EXPECT_STREQ(d.name, "Dom");
    EXPECT_EQ(d.DomID, 7u);
    EXPECT_EQ(d.nVal, 2);
    EXPECT_EQ(d.MaxLen, 3);
    ASSERT_EQ(d.columns.size(), 1u);
    const AbColumn& col = d.columns[0];
    EXPECT_STREQ(col.name, "Col");
    EXPECT_EQ(col.type, 9u);
    EXPECT_EQ(col.maxToken, 2u);
    EXPECT_EQ(col.nullKind, 2u);
    EXPECT_GT(col.blockListPos, 0);
    EXPECT_TRUE(h.Check());

    std::vector<KVF_BLOCK_DESC> list;
    ASSERT_TRUE(h.ReadBlockList(io.get(), col.blockListPos, &list));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].count, 5u);
    EXPECT_EQ(list[0].flags, 1u);
    uint8_t packed[16] = {};
    uint8_t work[16];
    ASSERT_TRUE(h.ReadBlock(io.get(), packed, list[0], work, sizeof packed));
    uint32_t tokens[5];
    // The result is the size of the output in bytes, 5 tokens of 4 bytes each, not the number of
    // tokens.
    EXPECT_EQ(ExpandTokens(tokens, packed, 5, d.GetTokenWidth(), h.format.swap), 20);
    EXPECT_EQ(std::vector<uint32_t>(tokens, tokens + 5), (std::vector<uint32_t>{1, 2, 0, 1, 2}));
  }
}

// Each magic must give exactly one text and leave the version at -1. 8.2 has a text of its own,
// since the main version is known and only the subversion is too new.
TEST(KVFFormat, RefusedMagics) {
  struct Case {
    const char* magic;
    const char* text;
  };
  const Case cases[] = {
      {"KVF V8.2", "Unsupported subversion of KVF file format: KVF V8.2. Accepted up to KVF V8.1"},
      {"KVF V3.0", "unsupported version of KVF file format: KVF V3.0"},
      {"KVF V9.0", "unsupported version of KVF file format: KVF V9.0"},
      {"KVX V8.1", "Unsupported file format: KVX V8.1"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string path = dir.File("m.kvf");
    Bytes b;
    b.Fixed(c.magic, 16).Fixed("PPM RC", 8).Fixed("PPM RC", 8).Zeros(64);
    WriteFileBytes(path, b.s);
    ErrorTexts errors;
    AbHeader h;
    auto io = OpenRead(path);
    EXPECT_FALSE(h.Read(io.get()));
    EXPECT_EQ(errors.Taken(), std::vector<std::string>{c.text});
    EXPECT_EQ(h.format.version, -1);
  }
}

// ----------------------------------------------------------- blocks

TEST(KVFFormat, EncryptedBlockAndByteSum) {
  TempDir dir;
  std::string path = dir.File("b.kvf");
  KVF_KEY key = Key256();
  AbHeader h;
  h.format.SetCurrent();
  ASSERT_TRUE(h.key->SetKey(&key, false));
  std::string data = kvftest::Pattern(100);
  std::vector<uint8_t> spare(128);
  KVF_BLOCK_DESC desc;
  desc.size = 100;
  desc.flags = 4;
  auto io = OpenWrite(path);
  // Three bytes in front put the block at an odd position, so a position wrongly taken as 0 or
  // rounded would show.
  ASSERT_EQ(io->Write("xyz", 3), 3);
  ASSERT_TRUE(h.WriteBlock(io.get(), data.data(), &desc, spare.data(), 128));
  EXPECT_EQ(desc.pos, 3);
  EXPECT_EQ(io->Tell(), 3 + 112);
  int64_t listPos = h.WriteRefArr(io.get(), &desc, 1);
  // The list follows the padded block, 3 + 112 = 115, and takes a 4-byte count plus 32 bytes per
  // descriptor.
  EXPECT_EQ(listPos, 115);
  ASSERT_EQ(io->Close(), 0);
  std::string file = ReadWholeFile(path);
  ASSERT_EQ(file.size(), 3u + 112 + 4 + 32);
  EXPECT_EQ(desc.storedSum, ByteSum(file.data() + 3, 112));
  Bytes list;
  list.U32(1).U64(3).U32(100).U32(0).U32(0).U32(4).U32(0).U32(desc.storedSum);
  EXPECT_EQ(file.substr(115), list.s);

  std::vector<uint8_t> out(128, 0xEE), work(128);
  {
    auto in = OpenRead(path);
    std::vector<KVF_BLOCK_DESC> read;
    ASSERT_TRUE(h.ReadBlockList(in.get(), listPos, &read));
    ASSERT_EQ(read.size(), 1u);
    ASSERT_TRUE(h.ReadBlock(in.get(), out.data(), read[0], work.data(), 128));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data()), 100), data);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data()) + 100, 12), std::string(12, '\0'));
    // a buffer too small for the padded block is refused
    ErrorTexts errors;
    // 100 bytes would hold the data but not the 112 that are decrypted, so the limit is compared
    // with the padded size.
    EXPECT_FALSE(h.ReadBlock(in.get(), out.data(), read[0], work.data(), 100));
    EXPECT_NE(errors.All().find("The kvf file might be corrupted."), std::string::npos);
  }
  // Offset 50 lies inside the stored block, which covers bytes 3 to 114. One flipped bit changes
  // the byte sum.
  file[50] = static_cast<char>(file[50] ^ 1);
  WriteFileBytes(path, file);
  std::fill(out.begin(), out.end(), 0xEE);
  ErrorTexts errors;
  auto in = OpenRead(path);
  EXPECT_FALSE(h.ReadBlock(in.get(), out.data(), desc, work.data(), 128));
  EXPECT_EQ(errors.Taken(), std::vector<std::string>{"Invalid CheckSum of readed data"});
  EXPECT_EQ(out, std::vector<uint8_t>(128, 0xEE));  // not decrypted
}

TEST(KVFFormat, OldBlockDescriptors) {
  for (bool big : {false, true}) {
    Bytes b;
    b.big = big;
    // The last word splits at bit 24: 0x03000000 | 262144 decodes to flags 3 and count 262144.
    b.U64(0x1234).U32(77).U32(262144).U32(0x03000000u | 262144u);
    KVF_BLOCK_DESC d;
    d.DecodeOld(reinterpret_cast<const uint8_t*>(b.s.data()), big);
    EXPECT_EQ(d.pos, 0x1234);
    EXPECT_EQ(d.size, 77u);
    EXPECT_EQ(d.first, 262144u);
    EXPECT_EQ(d.count, 262144u);
    EXPECT_EQ(d.flags, 3u);
  }
  KVF_BLOCK_DESC d;
  d.pos = 9;
  d.size = 1;
  d.count = 2;
  d.flags = 2;
  uint8_t out[kKVFBlockDescSizeOld];
  d.EncodeOld(out);
  Bytes b;
  // With flags 2 and count 2 the last word is expected to be 2, the count alone; the flags do not
  // appear in the old form.
  b.U64(9).U32(1).U32(0).U32(2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 20), b.s);
}

// ---------------------------------------------------------- bounds

TEST(KVFFormat, BoundsWrittenAndRead) {
  for (bool withKey : {false, true}) {
    SCOPED_TRACE(withKey);
    TempDir dir;
    std::string path = dir.File("t.kvf");
    KVF_KEY key = Key256();
    AbHeader h;
    auto io = StartTable(&h, path, withKey ? &key : nullptr, 5);
    CStringStore texts(256, 8);
    for (const char* t : {"a", "abcd", "b", "bb", "c", "cdef"}) texts.Add(t);
    int64_t at = io->Tell();
    ASSERT_TRUE(h.WriteBounds(io.get(), 0, texts, nullptr));
    // Six slots of 5 bytes make 30, and encryption pads that to 32.
    EXPECT_EQ(io->Tell() - at, withKey ? 32 : 30);
    EXPECT_EQ(h.ReadRef(io.get(), 0, 2), at);
    ASSERT_EQ(io->Close(), 0);
    std::string file = ReadWholeFile(path);
    if (!withKey) {
      EXPECT_EQ(file.substr(static_cast<size_t>(at)),
                std::string("a\0\0\0\0abcd\0b\0\0\0\0bb\0\0\0c\0\0\0\0cdef\0", 30));
    }

    AbHeader r;
    ASSERT_TRUE(r.key->SetKey(withKey ? &key : nullptr, true));
    auto in = OpenRead(path);
    ASSERT_TRUE(r.Read(in.get()));
    CStringStore got(256, 8);
    // Takes the number of blocks, not of texts: 3 blocks give 6 bounds.
    ASSERT_TRUE(r.ReadBounds(in.get(), 0, 3, &got, nullptr));
    ASSERT_EQ(got.Count(), 6u);
    EXPECT_STREQ(got[1], "abcd");
    EXPECT_STREQ(got[5], "cdef");
    // entry [2] of the second domain was never written
    char error[kIOMessageSize];
    // A failed read must also empty the store, so a caller cannot mistake old bounds for new ones.
    got.Add("stale");
    EXPECT_FALSE(r.ReadBounds(in.get(), 1, 1, &got, error));
    EXPECT_STREQ(error, "The min/max values are not written. File cannot be queried");
    EXPECT_EQ(got.Count(), 0u);
    // more blocks than the file holds
    ErrorTexts errors;
    // A million blocks would need 10,000,000 bytes of slots, so the count has to be held against
    // the file before it is used.
    EXPECT_FALSE(r.ReadBounds(in.get(), 0, 1000000, &got, nullptr));
    EXPECT_NE(errors.All().find("The kvf file might be corrupted."), std::string::npos);
  }
}

// ----------------------------------------------------------- checks

TEST(KVFFormat, ChecksAsOneTable) {
  AbHeader h;
  FillTable(&h);
  AbDomain& d = h.domains[0];
  d.blockListPos = 100;
  for (AbColumn& c : d.columns) {
    c.blockListPos = 200;
    c.minToken = 1;
    c.maxToken = 2;
  }
  h.domains[1].blockListPos = 0;
  struct Case {
    const char* name;
    void (*change)(AbHeader&);
    bool ok;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {"max token nVal", [](AbHeader& x) { x.domains[0].columns[0].maxToken = 3; }, true, {}},
      {"max token nVal + 1", [](AbHeader& x) { x.domains[0].columns[0].maxToken = 4; }, false,
       {"The max token: 4 of column A exceed amount of domain values: 3"}},
      {"min above max",
       [](AbHeader& x) {
         x.domains[0].columns[1].minToken = 3;
         x.domains[0].columns[1].maxToken = 2;
       },
       false, {"Invalid min max values of column B"}},
      {"no block list", [](AbHeader& x) { x.domains[0].columns[1].blockListPos = 0; }, false,
       {"Invalid descriptor of column B"}},
      {"NULL only",
       [](AbHeader& x) {
         AbDomain& n = x.domains[0];
         n.nVal = 0;
         n.blockListPos = 0;
         for (AbColumn& c : n.columns) {
           c.nullable = 1;
           c.nullKind = 1;
           c.minToken = c.maxToken = 0;
           c.blockListPos = 0;
         }
       },
       true, {}},
      {"never described",
       [](AbHeader& x) {
         AbDomain& n = x.domains[1];
         n = AbDomain();
         // Assigning a new domain drops its link to the header, so it is set again. The empty name
         // explains the gaps in the expected texts.
         n.header = &x;
         n.blockListPos = 0;
       },
       false, {"Domain 0 is not named", "Invalid ID for domain ", "Domain  has no column"}},
      {"QBD with values", [](AbHeader& x) { x.domains[1].nVal = 2; }, false,
       {"Domain D2 is not empty but link to descriptor is not specified; nVal: 2, pos: 0",
        "Not Empty domain D2 is marked as QBD; nVal: 2",
        "Invalid parameters: MaxLen: 0 and nVal: 2 for domain D2"}},
      {"Cardinal with values",
       [](AbHeader& x) {
         x.domains[1].kind = 2;
         x.domains[1].nVal = 1;
         x.domains[1].blockListPos = 10;
       },
       false, {"Not Empty domain D2 is marked as Cardinal; nVal: 1"}},
      {"no MaxLen", [](AbHeader& x) { x.domains[0].MaxLen = 0; }, false,
       {"Invalid parameters: MaxLen: 0 and nVal: 3 for domain D1"}},
      {"header",
       [](AbHeader& x) {
         x.rows = 0;
         x.domainCount = 0;
         x.tableName[0] = 0;
       },
       false,
       {"Invalid header of kvf file. The number of rows = 0",
        "Invalid header of kvf file. The number of domains = 0",
        "Invalid header of kvf file. The table name is not specified"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AbHeader x;
    FillTable(&x);
    for (size_t i = 0; i < 2; ++i) {
      x.domains[i].blockListPos = h.domains[i].blockListPos;
      for (size_t j = 0; j < x.domains[i].columns.size(); ++j) {
        x.domains[i].columns[j].blockListPos = h.domains[i].columns[j].blockListPos;
        x.domains[i].columns[j].minToken = h.domains[i].columns[j].minToken;
        x.domains[i].columns[j].maxToken = h.domains[i].columns[j].maxToken;
      }
    }
    c.change(x);
    ErrorTexts errors;
    EXPECT_EQ(x.Check(), c.ok);
    EXPECT_EQ(errors.Taken(), c.texts);
    if (std::string(c.name) == "NULL only") {
      EXPECT_TRUE(x.domains[0].IsNullOnly());
    }
  }
  EXPECT_FALSE(h.domains[0].IsNullOnly());
}

// A descriptor position of 0 is let through by Read and caught by Check, whereas a length out of
// range stops Read at once.
TEST(KVFFormat, DomainNeverDescribedAndMaxLenRange) {
  TempDir dir;
  std::string path = dir.File("t.kvf");
  std::string file = WriteTable(path, nullptr);
  // entry [0] of the second domain cleared: reads, then fails its check
  std::string cleared = file;
  // Entries take 24 bytes per domain, so 56 + 24 is the second domain's descriptor position. Its
  // name comes from the header's names block and survives.
  cleared.replace(56 + 24, 8, std::string(8, '\0'));
  WriteFileBytes(path, cleared);
  {
    AbHeader h;
    auto io = OpenRead(path);
    ASSERT_TRUE(h.Read(io.get()));
    EXPECT_STREQ(h.domains[1].name, "D2");
    EXPECT_EQ(h.domains[1].DomID, 0u);
    ErrorTexts errors;
    EXPECT_FALSE(h.domains[1].Check(true));
    EXPECT_EQ(errors.Taken(), (std::vector<std::string>{"Invalid ID for domain D2",
                                                        "Domain D2 has no column"}));
  }
  // Bits 24 to 26 are the kind and are masked off before the length is judged. In 0x08000001 bit
  // 27 lies above them, so it counts as length and the text reports 134217729.
  for (uint32_t word : {4096u, 0x08000001u}) {
    std::string bad = file;
    Bytes w;
    w.U32(word);
    bad.replace(128 + 12, 4, w.s);
    WriteFileBytes(path, bad);
    ErrorTexts errors;
    AbHeader h;
    auto io = OpenRead(path);
    EXPECT_FALSE(h.Read(io.get()));
    ASSERT_EQ(errors.Taken().size(), 1u);
    EXPECT_EQ(errors.Taken()[0],
              "Domain D1, Data length: " + std::to_string(word & ~(7u << 24)) +
                  " -is out of range. The kvf file might be corrupted.");
  }
}

TEST(KVFFormat, LongNamesAreRefused) {
  TempDir dir;
  std::string path = dir.File("t.kvf");
  std::string file = WriteTable(path, nullptr);
  // the column names block of the first domain: "A\0B\0" becomes one name of 4 bytes
  // without room for its NUL, and a name longer than the field
  Bytes b;
  b.Raw(file.substr(0, 240));
  std::string longName(131, 'x');
  // The length word is correct for the longer block, 131 + 3 = 134, so the reader gets as far as
  // the name itself and must refuse it there.
  b.U32(static_cast<uint32_t>(longName.size() + 3)).Text(longName.c_str()).Text("B");
  b.Raw(file.substr(248));
  // the second domain moved by the longer block
  Bytes ref;
  // The names block grew from 4 to 134 bytes, which moves the second domain by 130, to 378.
  ref.U64(248 + 130);
  b.s.replace(56 + 24, 8, ref.s);
  WriteFileBytes(path, b.s);
  ErrorTexts errors;
  AbHeader h;
  auto io = OpenRead(path);
  EXPECT_FALSE(h.Read(io.get()));
  EXPECT_NE(errors.All().find("a column name 131 does not fit the file. The kvf file might be corrupted."),
            std::string::npos)
      << errors.All();
}

// ---------------------------------------------------------- helpers

TEST(KVFFormat, CopyPackedStrings) {
  const char packed[] = "ab\0abcd\0xyz\0q";  // the last text has no NUL
  struct Case {
    int32_t destination, slot;
    std::string expect;
    int32_t left;
  };
  const Case cases[] = {
      {12, 4, std::string("ab\0\0abcdxyz\0", 12), 6 /* "q" and the NUL-less end remain */},
      {8, 3, std::string("ab\0abc\0\0", 8), 8},
      {2, 3, std::string(2, '\0'), 14},
  };
  for (const Case& c : cases) {
    std::vector<char> out(static_cast<size_t>(c.destination), 'Z');
    const char* src = packed;
    int32_t remaining = 14;
    int32_t n = CopyPackedStrings(out.data(), c.destination, c.slot, &src, &remaining);
    EXPECT_EQ(std::string(out.data(), out.size()), c.expect);
    // Only whole slots count: 8 bytes with slot 3 hold 2 slots, so 6 is returned and the last 2
    // bytes are zeroed. A destination smaller than a slot takes nothing and leaves the source
    // where it was.
    EXPECT_EQ(n, static_cast<int32_t>(c.expect.size()) / c.slot * c.slot);
    // Of the 14 source bytes, three texts use 3 + 5 + 4 and leave 2; two use 8 and leave 6. The
    // left field of the case only selects among these results.
    EXPECT_EQ(remaining, c.left == 6 ? 2 : c.left == 8 ? 6 : 14);
    EXPECT_EQ(src, packed + 14 - remaining);
  }
}

TEST(KVFFormat, CheckPackedOrderAcrossCalls) {
  char previous[16] = "";
  // Returns 0 while the order holds. The last text is kept in previous, so the next buffer is
  // compared with the end of this one. Length 6 leaves out the closing NUL: a text may end with
  // its buffer.
  EXPECT_EQ(CheckPackedOrder(previous, 8, "a\0ab\0b", 6), 0);
  EXPECT_STREQ(previous, "b");
  // As a signed char 0xE9 would be negative and sort before "c", so this passes only with unsigned
  // comparison.
  EXPECT_EQ(CheckPackedOrder(previous, 8, "c\0\xE9", 3), 0);  // unsigned order
  EXPECT_EQ(CheckPackedOrder(previous, 8, "\x7F", 2), -1);
  EXPECT_STREQ(previous, "\x7F");  // the failing value is kept
  EXPECT_EQ(CheckPackedOrder(previous, 8, "zz\0zz", 6), -1);
  // A text too long for the field of previous is reported by its length: "zzzzz" has 5 characters
  // and the field 3 bytes.
  EXPECT_EQ(CheckPackedOrder(previous, 3, "zzzzz", 6), 5);
}

// Compares the conversions with bytes packed one at a time, for every width and both byte orders.
// 101 is odd, so a routine that handles several tokens at once must also get the leftover right.
TEST(KVFFormat, TokensAgainstModel) {
  std::mt19937 rng(7);
  for (int width = 1; width <= 4; ++width)
    for (bool swap : {false, true}) {
      SCOPED_TRACE(std::to_string(width) + (swap ? " swapped" : ""));
      std::vector<uint32_t> tokens(101);
      uint64_t limit = width == 4 ? 0x100000000ull : 1ull << (8 * width);
      for (uint32_t& t : tokens) t = static_cast<uint32_t>(rng() % limit);
      std::string packed;
      for (uint32_t t : tokens)
        for (int b = 0; b < width; ++b)
          packed.push_back(static_cast<char>(t >> (8 * (swap ? width - 1 - b : b))));
      // The extra element at the end is a sentinel that shows a write beyond the last token.
      std::vector<uint32_t> out(tokens.size() + 1, 0xDEADBEEF);
      int32_t bytes = static_cast<int32_t>(packed.size());
      EXPECT_EQ(ExpandTokens(out.data(), packed.data(), bytes, width, swap), 404);
      EXPECT_EQ(std::vector<uint32_t>(out.begin(), out.end() - 1), tokens);
      EXPECT_EQ(out.back(), 0xDEADBEEFu);
      std::fill(out.begin(), out.end(), 0);
      EXPECT_EQ(ExpandTokensV4(out.data(), packed.data(), bytes, width, swap), 404);
      EXPECT_EQ(std::vector<uint32_t>(out.begin(), out.end() - 1), tokens);
      std::vector<uint32_t> wide = tokens;
      // Packs in place, over its own input. The length passed is 404 bytes for 101 tokens, and the
      // result is the packed size, such as 303 at width 3.
      EXPECT_EQ(PackTokens(wide.data(), 404, width, swap), bytes);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(wide.data()), packed.size()), packed);
    }
}

TEST(KVFFormat, TokenWidth) {
  struct Case {
    int32_t kind, nVal, width;
  };
  // Token nVal itself must fit, so the width steps up at 256, 65536 and 16777216 and not one
  // later. Kinds 1 and 2 take 4 bytes whatever nVal is; the other kinds listed go by nVal.
  const Case cases[] = {{0, 0, 1},        {0, 255, 1},      {0, 256, 2},      {0, 300, 2},
                        {0, 65535, 2},    {0, 65536, 3},    {0, 16777215, 3}, {0, 16777216, 4},
                        {1, 0, 4},        {2, 0, 4},        {3, 10, 1},       {6, 70000, 3}};
  for (const Case& c : cases) {
    AbDomain d;
    d.kind = c.kind;
    d.nVal = c.nVal;
    EXPECT_EQ(d.GetTokenWidth(), c.width) << c.kind << " " << c.nVal;
  }
  EXPECT_STREQ(DomainKindName(1), "QBD");
  EXPECT_STREQ(DomainKindName(2), "Cardinal");
  EXPECT_STREQ(DomainKindName(5), "INVALID TYPE");
}

TEST(KVFFormat, ParseBlobRef) {
  Bytes b;
  // The fields are packed without gaps: 8 + 8 + 2 + 4 + 8 = 30, which puts number at offset 18 and
  // the last field at 22, both unaligned.
  b.U64(0x0102030405060708ull).U64(9).U16(0xABCD).U32(4242).U64(0xFFull << 56);
  ASSERT_EQ(b.size(), 30u);
  KVF_BLOB_REF r;
  ParseBlobRef(b.s.data(), &r);
  EXPECT_EQ(r.a, 0x0102030405060708ull);
  EXPECT_EQ(r.b, 9u);
  EXPECT_EQ(r.c, 0xABCD);
  EXPECT_EQ(r.number, 4242u);
  EXPECT_EQ(r.e, 0xFFull << 56);
}

// The limit is the record size given to Init, not the larger buffer: the second word would end at
// byte 8 of 6, so it counts as overrun although the buffer has 48 bytes.
TEST(KVFFormat, RecordBufferStopsAtItsSize) {
  KVFRecordBuf b;
  b.Init(6);
  b.PutU32(0x01020304);
  EXPECT_FALSE(b.Overrun());
  b.PutU32(5);
  EXPECT_TRUE(b.Overrun());
  EXPECT_EQ(b.data.size(), 2u * 16 + 16);
  b.cursor = 0;
  EXPECT_EQ(b.GetU32(true), 0x04030201u);
  // After the first word 2 bytes of the record remain, too few for 8, so the read yields 0 instead
  // of bytes beyond the record.
  EXPECT_EQ(b.GetU64(false), 0u);
}

// ---------------------------------------------------- damaged files

// The sanitizer runtimes report every allocation to one hook; without them
// the size check is skipped.
extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*malloc_hook)(const volatile void*, size_t), void (*free_hook)(const volatile void*))
    __attribute__((weak));
std::atomic<size_t> g_LargestAlloc{0};
// Keeps the largest size seen. A failed exchange reloads seen, so the loop ends once the value is
// stored or another thread has stored one at least as large. It runs inside the allocator and must
// not allocate.
void NoteAlloc(const volatile void*, size_t size) {
  size_t seen = g_LargestAlloc.load(std::memory_order_relaxed);
  while (size > seen && !g_LargestAlloc.compare_exchange_weak(seen, size)) {
  }
}
void NoteFree(const volatile void*) {}

// Every read of a damaged file fails with a text or succeeds; none crashes,
// hangs or allocates beyond the file.
void ReadEverything(const std::string& path, const KVF_KEY* key) {
  AbHeader h;
  h.key->SetKey(key, true);
  auto io = CreateIO(false);
  if (!io->Open(path.c_str(), OpenMode::Read)) return;
  if (!h.Read(io.get())) return;
  h.Check();
  std::vector<KVF_BLOCK_DESC> list;
  std::vector<uint8_t> dest(4096), work(4096);
  for (int32_t d = 0; d < h.domainCount; ++d) {
    const AbDomain& dom = h.domains[static_cast<size_t>(d)];
    if (dom.blockListPos > 0 && h.ReadBlockList(io.get(), dom.blockListPos, &list)) {
      for (const KVF_BLOCK_DESC& b : list) h.ReadBlock(io.get(), dest.data(), b, work.data(), 4096);
      CStringStore bounds(4096, 8);
      char error[kIOMessageSize];
      h.ReadBounds(io.get(), d, static_cast<uint32_t>(list.size()), &bounds, error);
    }
    for (const AbColumn& c : dom.columns)
      if (c.blockListPos > 0) h.ReadBlockList(io.get(), c.blockListPos, &list);
  }
}

// Writes a small valid file that touches every structure: header, one block, its list, the bounds
// and both column descriptors. The block holds three texts in 13 bytes, matching nVal 3 and MaxLen
// 4.
std::string FullFile(const std::string& path, const KVF_KEY* key) {
  AbHeader h;
  FillTable(&h);
  h.key->SetKey(key, false);
  auto io = OpenWrite(path);
  EXPECT_TRUE(h.Write(io.get()));
  std::vector<uint8_t> spare(64);
  KVF_BLOCK_DESC desc;
  desc.size = 13;
  desc.count = 3;
  desc.flags = key ? 5 : 1;
  EXPECT_TRUE(h.WriteBlock(io.get(), "abc\0bcd\0cde\0\0", &desc, spare.data(), 64));
  int64_t list = h.WriteRefArr(io.get(), &desc, 1);
  EXPECT_TRUE(h.WriteRef(io.get(), 0, 1, list));
  // The bounds go directly behind the list, which is 4 bytes of count and one 32-byte descriptor.
  io->Seek(list + 36);
  CStringStore texts(64, 4);
  texts.Add("abc");
  texts.Add("cde");
  EXPECT_TRUE(h.WriteBounds(io.get(), 0, texts, nullptr));
  for (int32_t c = 0; c < 2; ++c) {
    AbColumn& col = h.domains[0].columns[static_cast<size_t>(c)];
    col.blockListPos = list;
    col.minToken = 1;
    col.maxToken = 3;
    EXPECT_TRUE(col.RewriteDesc(io.get(), 0, c));
  }
  EXPECT_EQ(io->Close(), 0);
  return ReadWholeFile(path);
}

TEST(KVFFormat, DamagedFilesFailWithAText) {
  TempDir dir;
  KVF_KEY key = Key256();
  uint32_t seed = static_cast<uint32_t>(
      std::chrono::steady_clock::now().time_since_epoch().count());
  std::mt19937 rng(seed);
  // A weak symbol without a definition has a null address, so the address is tested before the
  // call; in a build without a sanitizer the call would jump to null.
  bool hooked = __sanitizer_install_malloc_and_free_hooks &&
                __sanitizer_install_malloc_and_free_hooks(NoteAlloc, NoteFree) != 0;
  // The seed differs on every run, so it is printed and repeated in the failure text to identify
  // the sequence of damage.
  printf("damaged-file seed %u%s\n", seed, hooked ? ", allocation sizes checked" : "");
  kvftest::SleepRecorder sleeps;  // wrong-key pauses are not waited for
  ErrorTexts errors;
  for (bool withKey : {false, true}) {
    const KVF_KEY* k = withKey ? &key : nullptr;
    std::string path = dir.File(withKey ? "e.kvf" : "p.kvf");
    std::string good = FullFile(path, k);
    // The undamaged file must pass first; otherwise the loop would only exercise early refusals.
    ReadEverything(path, k);
    {
      AbHeader h;
      h.key->SetKey(k, true);
      auto io = OpenRead(path);
      ASSERT_TRUE(h.Read(io.get())) << errors.All();
      std::vector<KVF_BLOCK_DESC> list;
      ASSERT_TRUE(h.ReadBlockList(io.get(), h.domains[0].blockListPos, &list));
      CStringStore bounds(64, 4);
      ASSERT_TRUE(h.ReadBounds(io.get(), 0, 1, &bounds, nullptr)) << errors.All();
      EXPECT_STREQ(bounds[1], "cde");
    }
    std::string mutated = dir.File("m.kvf");
    auto start = std::chrono::steady_clock::now();
    int rounds = 0;
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1500)) {
      std::string bytes = good;
      int kind = static_cast<int>(rng() % 4);
      size_t at = rng() % bytes.size();
      if (kind == 0) {  // a byte
        bytes[at] = static_cast<char>(rng());
      } else if (kind == 1) {  // a count, length or position made large
        Bytes w;
        w.U32(rng() % 2 ? 0xFFFFFFFFu : rng());
        // Overwrites an aligned word but never lengthens the file. If 375 bytes were present and
        // at were 374, the word would start at 372 and only 3 bytes would be replaced.
        bytes.replace(at & ~size_t{3}, std::min<size_t>(4, bytes.size() - (at & ~size_t{3})), w.s.substr(0, std::min<size_t>(4, bytes.size() - (at & ~size_t{3}))));
      } else if (kind == 2) {  // truncated
        // at can be 0, which leaves an empty file.
        bytes.resize(at);
      } else {  // a name made long: the NULs of a stretch overwritten
        for (size_t i = at; i < std::min(bytes.size(), at + 300); ++i)
          if (!bytes[i]) bytes[i] = 'n';
      }
      WriteFileBytes(mutated, bytes);
      errors.Clear();  // the recorders' own growth is not the reader's
      sleeps.Clear();
      // Reset after the file was written and the recorders were cleared, so the maximum covers
      // little beyond the read itself.
      g_LargestAlloc = 0;
      ReadEverything(mutated, k);
      // record buffers take twice a length the file holds; the rest are the
      // I/O buffer, the printers' line and this test's block buffers
      if (hooked) {
        EXPECT_LE(g_LargestAlloc.load(), 2 * good.size() + 2 * kIOBufferSize + 4096)
            << "seed " << seed;
      }
      ++rounds;
    }
    EXPECT_GT(rounds, 10);
  }
}

// ---------------------------------------------------- verbose output

uint32_t g_Now = 0;
uint32_t FakeTicks() { return g_Now; }

TEST(KVFFormat, ProgressAndElapsedAtVerbosity2) {
  // Replaces the clock by g_Now, in milliseconds, so elapsed times and speeds are exact. It comes
  // before the progress object is made, whose time counts from tick 1000.
  SetTickSource(FakeTicks, nullptr);
  g_Now = 1000;
  CKVFProgress p;
  p.AddBytes(2048, 512);
  g_Now = 3000;
  p.MarkTime();
  for (int level : {1, 2}) {
    SetKVFVerbose(level);
    testing::internal::CaptureStdout();
    p.Print();
    KVF_PrintElapsed("Load ", 500);
    KVF_Printf(2, "x%d\n", 5);
    fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    if (level == 1) {
      EXPECT_EQ(out, "");
      continue;
    }
    // From tick 1000 to 3000 is 2 s, 2048 bytes over that is 1 Kb/s, and 2048 / 512 gives rate
    // 4.0. The load time runs from 500 to 3000, so 2s500ms. Level 1 prints none of it.
    EXPECT_EQ(out, "2.0Kb >> 512b; Rate 4.0;  2s Speed   1 Kb/s;     Load Time 2s500ms\nx5\n");
  }
  g_Now = 1001000;
  p.MarkTime();
  p.AddBytes(2048ll * 1024 * 1024, 0);
  testing::internal::CaptureStdout();
  p.Print();
  fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "2.0Gb >> 512b; Rate 4194308.0;  16m40s Speed 2.0Mb/s;    ");
  // Verbosity and tick source are global, so they are put back for the tests that follow.
  SetKVFVerbose(0);
  SetTickSource(nullptr, nullptr);

  KVFBreakRequested = false;
  AddCtrlCHandler(KVFOnCtrlBreak, nullptr);
  RemoveCtrlCHandler(KVFOnCtrlBreak);
  // The handler is called directly, with no signal involved. Kind 2 leaves the flag alone and kind
  // 1 sets it.
  KVFOnCtrlBreak(2, nullptr);
  EXPECT_FALSE(KVFBreakRequested.load());
  KVFOnCtrlBreak(1, nullptr);
  EXPECT_TRUE(KVFBreakRequested.load());
  KVFBreakRequested = false;
}

TEST(KVFFormat, DescriptorPrints) {
  AbColumn c;
  c.type = 9;
  c.length = 20;
  c.precision = 5;
  c.scale = 2;
  c.nullable = 1;
  // These values do not fit 32 bits, and the maximum token does not fit a signed int. A wrong
  // format would print a cut position or a negative token.
  c.blockListPos = 0x100000000ll;
  c.minToken = 1;
  c.maxToken = 4000000000u;
  KVF_BLOCK_DESC d;
  d.pos = 0x200000000ll;
  d.size = 77;
  d.first = 262144;
  d.count = 5;
  d.flags = 6;
  testing::internal::CaptureStdout();
  c.Print();
  d.Print();
  fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Type: 9, Length: 20, Precision: 5, Scale: 2, Nulable: YES, pos: 4294967296, Min "
            "token: 1, Max token: 4000000000\n"
            "pos: 8589934592, size: 77, ind0: 262144, count: 5, flag: 6\n");
}

TEST(KVFFormat, ProgressCountsFromManyThreads) {
  SetTickSource(FakeTicks, nullptr);
  // Set before the threads start and not changed while they run, since g_Now is a plain variable
  // that they read through MarkTime.
  g_Now = 0;
  CKVFProgress p;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&p] {
      for (int i = 0; i < 1000; ++i) {
        p.AddBytes(1, 2);
        p.MarkTime();
      }
    });
  SetKVFVerbose(2);
  testing::internal::CaptureStdout();
  p.Print();  // concurrent with the adders: no race, any consistent snapshot
  for (std::thread& t : threads) t.join();
  // After the joins the totals are final: 4 * 1000 * 1 = 4000 bytes is 3.9Kb and 8000 is 7.8Kb.
  // The rate is the larger over the smaller, 2.0 here. No time has passed, so the speed is left
  // out of the search.
  p.Print();
  fflush(stdout);
  std::string out = testing::internal::GetCapturedStdout();
  SetKVFVerbose(0);
  SetTickSource(nullptr, nullptr);
  EXPECT_NE(out.find("3.9Kb >> 7.8Kb; Rate 2.0; "), std::string::npos) << out;
}

}  // namespace

// All 0xFF bytes are the worst case for the 16-bit lanes.
TEST(KVFFormat, ByteSumAgainstLoop) {
  std::mt19937 random(17);
  // The sizes lie around a step of 8 bytes, with 8 * 128 * 3 + 5 = 3077 adding an odd tail after
  // long runs. A 16-bit lane is full after 257 bytes of 255, since 257 * 255 = 65535, so the
  // larger sizes show a lane that is emptied too late.
  for (size_t n : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{1023},
                   size_t{8 * 128 * 3 + 5}, size_t{1} << 20}) {
    for (bool ones : {true, false}) {
      std::vector<uint8_t> bytes(n + 3, 0xFF);
      if (!ones)
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
      // The 3 spare bytes allow a second pass from an unaligned start without reading beyond the
      // vector.
      for (size_t offset : {size_t{0}, size_t{3}}) {
        uint32_t expected = 0;
        for (size_t i = 0; i < n; ++i) expected += bytes[offset + i];
        EXPECT_EQ(ByteSum(bytes.data() + offset, static_cast<int64_t>(n)), expected) << n;
      }
    }
  }
}

}  // namespace lrf_tests
