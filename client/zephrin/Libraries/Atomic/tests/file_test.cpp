// Files, file and terminal streams, whole-text load and save, in a
// private temporary folder.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "client/zephrin/Libraries/Atomic/Sources/Posix/StreamPosix.h"
#include "client/zephrin/Libraries/Atomic/tests/atomic_fixture.h"

using namespace Atomic;
using namespace Atomic::IO;
using Bytes = std::vector<uint8_t>;

namespace {

// Exercises files, streams, readers and writers on real files in the fixture's temporary folder
// and checks the results as raw bytes, positions and descriptors. Put creates an input, PathOf and
// F turn its name into a File, and Get reads back what was written. Terminal input comes through a
// pseudo-terminal whose other end the test writes to. Descriptors opened directly by a test stay
// its own to close, while those opened by a stream go with the stream.
class AtomicFileTest : public AtomicFolderTest {
 protected:
  static File* F(const std::string& path) { return FileAt(path); }
  // Conversion to uint8_t lets a byte such as 0xFF compare as 255 even where char is signed.
  Bytes Get(const char* name) const {
    std::string text = Read(name);
    return Bytes(text.begin(), text.end());
  }
};

TEST_F(AtomicFileTest, OpeningAndItsFailures) {
  File* missing = F(PathOf("missing.txt"));
  auto* e = Thrown<IOException>([&] { InputStream::OpenForInput(missing); });
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->GetCode(), 2u);
  std::string expected = "InputStream::OpenForInput(\"" + PathOf("missing.txt") + "\")";
  // The path is widened byte by byte, which is right only while the temporary folder's name is
  // ASCII.
  EXPECT_EQ(U(e->GetMessage()), std::u16string(expected.begin(), expected.end()));
  EXPECT_EQ(U(e->GetDescription()), u"No such file or directory");
  auto* g = Thrown<IOException>([&] { GetTextFormat(missing); });
  ASSERT_NE(g, nullptr);
  // Unlike OpenForInput, GetTextFormat throws with neither message nor source position, so a
  // handler has only the code and its description.
  EXPECT_EQ(g->GetMessage(), nullptr);
  EXPECT_EQ(g->GetSourceFile(), nullptr);
  auto* w = Thrown<IOException>([&] { OutputStream::OpenFile(F(PathOf("no/such/dir"))); });
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->GetMessage()->StartsWith(u"OutputStream::OpenFile(\""));

  Put("full.txt", "old content");
  OutputStream* out = OutputStream::OpenFile(F(PathOf("full.txt")));  // empties it
  // The old content is gone as soon as the file is opened, before the first write.
  EXPECT_EQ(Get("full.txt").size(), 0u);
  out->Write("new", 3);
  delete out;
  EXPECT_EQ(Get("full.txt"), (Bytes{'n', 'e', 'w'}));
}

TEST_F(AtomicFileTest, FileStreamPositions) {
  Put("empty", "");
  InputStream* empty = InputStream::OpenForInput(F(PathOf("empty")));
  // An empty file counts as fully read, where position divided by length would be 0 / 0.
  EXPECT_EQ(empty->GetProgress(), 1.0);
  EXPECT_EQ(empty->Available(), 0u);
  delete empty;

  // Each byte holds its own offset, so a value read back tells where the stream stood.
  std::string bytes(200, 0);
  for (int i = 0; i < 200; i++) bytes[i] = static_cast<char>(i);
  Put("ten", bytes.substr(0, 10));
  InputStream* ten = InputStream::OpenForInput(F(PathOf("ten")));
  uint8_t buffer[16];
  EXPECT_EQ(ten->Read(buffer, 5), 5u);
  EXPECT_DOUBLE_EQ(ten->GetProgress(), 0.5);
  EXPECT_EQ(ten->Available(), 5u);
  // A request beyond the end returns what is left, 10 - 5 = 5 bytes; only the next read returns 0
  // for the end.
  EXPECT_EQ(ten->Read(buffer, 16), 5u);
  EXPECT_EQ(ten->Available(), 0u);
  EXPECT_EQ(ten->Read(buffer, 16), 0u);
  delete ten;

  Put("long", bytes);
  InputStream* s = InputStream::OpenForInput(F(PathOf("long")));
  EXPECT_TRUE(s->MarkSupported());
  uint8_t skip[100];
  s->Read(skip, 100);
  EXPECT_EQ(s->Skip(10), 10u);
  s->Read(buffer, 1);
  // 100 bytes read and 10 skipped put the next read at offset 110.
  EXPECT_EQ(buffer[0], 110);
  auto* back = static_cast<IO::Private::InputStream_FilePosix*>(s);
  // Moving the descriptor behind the stream's back shows that Mark takes its position from there:
  // it marks 5, the read goes on to 15, and Reset returns to 5. The 0 given to Mark does not limit
  // how far one may read.
  lseek(back->GetHandle(), 5, SEEK_SET);
  s->Mark(0);
  s->Read(buffer, 10);
  s->Reset();
  s->Read(buffer, 1);
  EXPECT_EQ(buffer[0], 5);
  // Close twice closes once; the descriptor is gone after the first.
  int fd = back->GetHandle();
  s->Close();
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);
  s->Close();
  delete s;

  // A sparse file of 3 GiB: Available is capped.
  int big = open(PathOf("big").c_str(), O_CREAT | O_WRONLY, 0644);
  // The long long constant is needed: 3 << 30 does not fit in an int. Extending the file this way
  // writes no data.
  ASSERT_EQ(ftruncate(big, 3LL << 30), 0);
  close(big);
  InputStream* b = InputStream::OpenForInput(F(PathOf("big")));
  // 3 GiB is 0xC0000000; the answer stops at 0x40000000, which is 1 GiB.
  EXPECT_EQ(b->Available(), 0x40000000u);
  delete b;

  // Standard input is not owned.
  InputStream* in = InputStream::StandardInput();
  in->Close();
  delete in;
  EXPECT_NE(fcntl(0, F_GETFD), -1);
}

TEST_F(AtomicFileTest, ConsoleReadsWholeCharactersUnderAPseudoTerminal) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  // grantpt and unlockpt must both succeed before the slave side can be opened.
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  struct termios t;
  tcgetattr(slave, &t);
  // Raw mode hands bytes over as they come. In the default line mode a read would wait for a line
  // end, and the text below has none.
  cfmakeraw(&t);
  tcsetattr(slave, TCSANOW, &t);
  // 2 + 3 + 4 + 1 = 10 bytes of UTF-8, which become 6 UTF-16 units because the last symbol before
  // z needs a surrogate pair.
  ASSERT_EQ(write(master, "ab\xE2\x82\xAC\xF0\x9F\x98\x80z", 10), 10);
  IO::Private::InputStream_ConsolePosix console(slave, true);
  EXPECT_EQ(console.GetProgress(), -1.0);
  EXPECT_EQ(console.Available(), 1u);
  char16_t units[8] = {};
  std::u16string got;
  // The size is in bytes: 9 leaves room for four whole units and the odd byte is not used. The
  // result is in bytes too, hence n / 2.
  uint32_t n = console.Read(units, 9);  // at most 4 units
  EXPECT_EQ(n % 2, 0u);
  EXPECT_LE(n, 8u);
  got.append(units, n / 2);
  while (got.size() < 6) {
    n = console.Read(units, 9);
    // Stops the test on an empty read, which would otherwise keep the loop running forever.
    ASSERT_GT(n, 0u);
    EXPECT_LE(n, 8u);
    got.append(units, n / 2);
  }
  EXPECT_EQ(got, u"ab\u20AC\U0001F600z");
  close(master);
}

TEST_F(AtomicFileTest, Paths) {
  String* dir = S(u"/srv/dir");
  String* slashed = S(u"/srv/dir/");
  String* name = S(u"a.txt");
  EXPECT_EQ(U(File(dir, name).GetPath()), u"/srv/dir/a.txt");
  EXPECT_EQ(U(File(slashed, name).GetPath()), u"/srv/dir/a.txt");
  File d(dir);
  EXPECT_EQ(U(File(&d, name).GetPath()), u"/srv/dir/a.txt");
  struct Case {
    const char16_t* path;
    const char16_t* parent;
    bool absolute;
  } cases[] = {{u"a.txt", u"../", false}, {u"/a.txt", u"", true}, {u"x/y/z", u"x/y", false}, {u"//h", u"/", true}};
  // The parent is the text before the last slash: "x/y/z" gives "x/y" and "/a.txt" gives an empty
  // string. A path without a slash gives "../".
  for (const Case& k : cases) {
    File f(k.path);
    EXPECT_EQ(U(f.GetParent()), k.parent);
    EXPECT_EQ(f.IsAbsolute(), k.absolute);
  }

  Put(".hidden", "12345");
  std::filesystem::create_directory(PathOf("sub"));
  File* hidden = F(PathOf(".hidden"));
  EXPECT_TRUE(hidden->Exists());
  EXPECT_TRUE(hidden->IsFile());
  EXPECT_FALSE(hidden->IsDirectory());
  EXPECT_TRUE(hidden->IsHidden());
  EXPECT_TRUE(hidden->CanRead());
  EXPECT_TRUE(hidden->CanWrite());
  EXPECT_EQ(hidden->GetLength(), 5u);
  EXPECT_TRUE(F(PathOf("sub"))->IsDirectory());
  File* none = F(PathOf("none"));
  EXPECT_FALSE(none->Exists());
  EXPECT_FALSE(none->IsFile());
  EXPECT_FALSE(none->CanRead());
  // For a missing file the yes-or-no questions answer false, but GetLength has no value to give
  // and throws.
  auto* e = Thrown<IOException>([&] { none->GetLength(); });
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->GetCode(), 2u);
  EXPECT_TRUE(e->GetMessage()->EndsWith(u"\", GetFileExInfoStandard, *ptr*)"));

  // Absolute paths: resolved when they exist; the same file by two paths is Equals.
  File* dotted = F(m_dir + "/sub/../.hidden");
  // The two paths differ as text and match only once resolved. That needs the folder sub to exist,
  // since the path passes through it.
  EXPECT_TRUE(dotted->Equals(hidden));
  EXPECT_FALSE(F(PathOf(".HIDDEN"))->Equals(hidden));  // names are case-sensitive
  EXPECT_FALSE(hidden->Equals(S(u"x")));
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  std::string expected = std::string(cwd) + "/no-such-relative";
  // A path that does not exist cannot be resolved, so it is only appended to the current folder.
  EXPECT_EQ(U(File(u"no-such-relative").GetAbsolutePath()), std::u16string(expected.begin(), expected.end()));
  EXPECT_EQ(U(hidden->ToString()), U(hidden->GetPath()));
}

TEST_F(AtomicFileTest, WholeTextsAndFileReaders) {
  // FF FE, "A", CR LF: detected 17, one line of U+FEFF and A.
  Put("u16.txt", std::string("\xFF\xFE\x41\x00\x0D\x00\x0A\x00", 8));
  uint32_t detected = 0;
  Reader* r = Reader::ReadFile(F(PathOf("u16.txt")), &detected);
  EXPECT_EQ(detected, 17u);
  EXPECT_EQ(U(r->ReadLine()), u"\uFEFFA");
  EXPECT_EQ(r->ReadLine(), nullptr);
  delete r;
  EXPECT_EQ(GetTextFormat(F(PathOf("u16.txt"))), 17u);

  int fd = open(PathOf("u16.txt").c_str(), O_RDONLY);
  uint8_t* utf8 = LoadText(fd, TextFormat_UTF8, nullptr);
  // The 8 bytes of UTF-16 become 6 of UTF-8, with the mark converted like any other character and
  // four zero bytes after the text.
  EXPECT_EQ(Bytes(utf8, utf8 + 10), (Bytes{0xEF, 0xBB, 0xBF, 'A', 0x0D, 0x0A, 0, 0, 0, 0}));
  // The descriptor is left at the end of the file and still open; both it and the returned buffer
  // are the caller's to release.
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 8);
  Free(utf8);
  close(fd);

  int out = open(PathOf("saved").c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
  const uint8_t marked[] = {0xFF, 0xFE, 'x', 0};
  EXPECT_EQ(SaveText(marked, 4, 0, out, TextFormat_UTF16LE), 0u);
  close(out);
  // SaveText writes a mark of its own without looking for one in the text, so 4 bytes that already
  // start with a mark become 6 with two.
  EXPECT_EQ(Get("saved"), (Bytes{0xFF, 0xFE, 0xFF, 0xFE, 'x', 0}));

  Writer* w = Writer::WriteFile(F(PathOf("w.txt")), TextFormat_UTF16LE);
  w->WriteWide(u"hi", WholeText);
  delete w;
  EXPECT_EQ(Get("w.txt"), (Bytes{'h', 0, 'i', 0}));  // no mark unless asked
  Writer* so = Writer::StandardOutput();
  EXPECT_NE(so->GetStream(), nullptr);
  delete so;
  // Deleting the writer must leave descriptor 1 open, or the rest of the test run could print
  // nothing.
  EXPECT_NE(fcntl(1, F_GETFD), -1);
}

}  // namespace
