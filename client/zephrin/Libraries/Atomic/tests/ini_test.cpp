// The ini file model: reading and writing back byte for byte, the
// encodings kept, and the mends: no write on destruction, no rewrite of a
// file read only in part, a whole new file renamed over the old one (a
// failing write or a kill leaves the old bytes), UTF-8 for a new file.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "client/zephrin/Libraries/Atomic/tests/atomic_fixture.h"

using namespace Atomic;
using namespace Atomic::Ini;

namespace {

class AtomicIniTest : public AtomicFolderTest {
 protected:
  IO::File* F(const char* name) const { return FileAt(PathOf(name)); }
  std::string Get(const char* name) const { return Read(name); }
  // Sections as "name: key=value|unkeyed|...".
  static std::vector<std::u16string> Shape(IniFile& ini) {
    std::vector<std::u16string> out;
    for (uint32_t s = 0; s < ini.SectionCount(); s++) {
      IniSection* section = ini.SectionAt(s);
      std::u16string line = std::u16string(section->GetName()->GetChars()) + u":";
      for (uint32_t i = 0; i < section->ValueCount(); i++) {
        IniValue* v = section->ValueAt(i);
        line += u" ";
        if (v->GetKey() != nullptr) line += std::u16string(v->GetKey()->GetChars()) + u"=";
        line += v->GetValue()->GetChars();
      }
      out.push_back(line);
    }
    return out;
  }
};

TEST_F(AtomicIniTest, ReadsAndWritesBackTheFixture) {
  Put("a.ini", "a=1\n[S]\n  b = 2 \n;note\nx=\n[s]\nc=3\n");
  IO::File* f = F("a.ini");
  IniFile ini(f);
  EXPECT_EQ(Shape(ini), (std::vector<std::u16string>{u": a=1", u"S: b=2 ;note x", u"s: c=3"}));
  EXPECT_FALSE(ini.IsModified());
  String* fallback = S(u"default");
  EXPECT_EQ(ini.GetString(u"s", u"c", fallback), fallback);  // the first section named s is S
  EXPECT_EQ(U(ini.GetString(u"S", u"B", nullptr)), u"2");
  EXPECT_EQ(ini.FindValue(u"S", u"x", false), nullptr);  // "x=" is unkeyed
  ini.SetModified(true);
  ini.Save();
  EXPECT_EQ(Get("a.ini"), "\r\na=1\r\n\r\n[S]\r\nb=2\r\n;note\r\nx\r\n\r\n[s]\r\nc=3\r\n\r\n");
  EXPECT_FALSE(ini.IsModified());
  delete f;
}

TEST_F(AtomicIniTest, LinesAsTheRulesTakeThem) {
  Put("b.ini",
      "\t[T]\n"
      "\"a=b\"\n"
      "\"k\"=v\n"
      "=value\n"
      "[  Spaced ] tail\n"
      "k=v=w\n"
      "   \n"
      "#x = 1\n");
  IO::File* f = F("b.ini");
  IniFile ini(f);
  EXPECT_EQ(Shape(ini), (std::vector<std::u16string>{u": [T] a=b k==v =value", u"Spaced: k=v=w #x=1"}));
  ini.SetModified(true);
  ini.Save();
  EXPECT_EQ(Get("b.ini"), "\r\n[T]\r\na=b\r\nk==v\r\n=value\r\n\r\n[Spaced]\r\nk=v=w\r\n#x=1\r\n\r\n");
  ini.Reload();  // written back, the tab-led header is a header and the quoted line a key
  EXPECT_EQ(Shape(ini), (std::vector<std::u16string>{u":", u"T: a=b k==v =value", u"Spaced: k=v=w #x=1"}));
  delete f;
}

TEST_F(AtomicIniTest, SettersAndTheChangedFlag) {
  Put("empty.ini", "");
  IO::File* f = F("empty.ini");
  IniFile ini(f);
  ini.SetString(u"New", u"k", u"v");
  EXPECT_TRUE(ini.IsModified());
  ini.Save();
  EXPECT_EQ(Get("empty.ini"), "\r\n[New]\r\nk=v\r\n\r\n");

  IO::File* missing = F("missing.ini");
  IniFile fresh(missing);
  EXPECT_EQ(fresh.SectionCount(), 1u);
  EXPECT_FALSE(fresh.IsModified());
  fresh.SetString(u"A", u"k", u"1");
  fresh.SetString(u"a", u"K", u"2");
  fresh.Save();
  EXPECT_EQ(Get("missing.ini"), "\r\n[A]\r\nk=2\r\n\r\n");

  fresh.SetModified(false);
  fresh.RemoveValue(u"nosuch", u"k");
  EXPECT_FALSE(fresh.IsModified());
  fresh.RemoveSection(u"A");
  EXPECT_FALSE(fresh.IsModified());
  fresh.SetInt(u"N", u"i", -5);
  fresh.SetUInt(u"N", u"u", 7);
  fresh.SetBoolean(u"N", u"b", true);
  EXPECT_EQ(fresh.GetInt(u"N", u"i", 0), -5);
  EXPECT_EQ(fresh.GetUInt(u"N", u"u", 0), 7u);
  EXPECT_TRUE(fresh.GetBoolean(u"N", u"b", false));
  EXPECT_EQ(fresh.GetInt(u"N", u"none", 9), 9);
  IniSection* n = fresh.FindSection(u"n", false);
  n->RemoveValue(u"I");
  EXPECT_EQ(n->ValueCount(), 2u);
  n->RemoveValue(u"I");  // the second call removes nothing
  EXPECT_EQ(n->ValueCount(), 2u);
  EXPECT_NE(Thrown<IndexOutOfBoundsException>([&] { n->ValueAt(2); }), nullptr);
  fresh.SetString(u"N", u"text", u"abc");
  EXPECT_NE(Thrown<NumberFormatException>([&] { fresh.GetInt(u"N", u"text", 0); }), nullptr);
  delete missing;
  delete f;
}

TEST_F(AtomicIniTest, Booleans) {
  struct Case {
    const char16_t* value;
    bool result;
  } cases[] = {{u"yes", true}, {u"No", false}, {u"TRUE", true}, {u"0", false}, {u"7", true}, {u"", true},
               {u"false", false}, {u"y", true}};
  IniFile ini(nullptr);
  for (const Case& k : cases) {
    ini.SetString(u"B", u"v", k.value);
    EXPECT_EQ(ini.GetBoolean(u"B", u"v", true), k.result) << U(S(k.value)).size();
  }
}

TEST_F(AtomicIniTest, EncodingsAreKept) {
  // UTF-16LE without a mark: written back as UTF-16LE, starting 0D 00 0A 00.
  std::u16string text = u"[S\u00E9]\r\nk=v\u20AC\r\n";
  Put("u16.ini", std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2));
  IO::File* f = F("u16.ini");
  IniFile ini(f);
  EXPECT_EQ(ini.GetTextFormat(), uint32_t{TextFormat_UTF16LE});
  ini.SetString(u"S\u00E9", u"k2", u"w");
  ini.Save();
  std::string bytes = Get("u16.ini");
  EXPECT_EQ(bytes.substr(0, 4), std::string("\x0D\x00\x0A\x00", 4));
  ini.Reload();
  EXPECT_EQ(ini.GetTextFormat(), uint32_t{TextFormat_UTF16LE});
  EXPECT_EQ(U(ini.GetString(u"S\u00E9", u"k", nullptr)), u"v\u20AC");

  // UTF-8 with a mark: the header on the first line is found; written back without the mark.
  Put("bom.ini", "\xEF\xBB\xBF[First]\nk=\xC3\xA9\n");
  IO::File* g = F("bom.ini");
  IniFile bom(g);
  EXPECT_EQ(bom.GetTextFormat(), uint32_t{TextFormat_UTF8});
  EXPECT_EQ(U(bom.GetString(u"First", u"k", nullptr)), u"\u00E9");
  bom.SetModified(true);
  bom.Save();
  EXPECT_EQ(Get("bom.ini"), "\r\n[First]\r\nk=\xC3\xA9\r\n\r\n");

  // A model that read no file writes UTF-8, not question marks.
  IO::File* h = F("new.ini");
  IniFile fresh(h);
  fresh.SetString(u"Connection h\u00F6st", u"Host", u"s\u00E9rver");
  fresh.Save();
  EXPECT_EQ(Get("new.ini"), "\r\n[Connection h\xC3\xB6st]\r\nHost=s\xC3\xA9rver\r\n\r\n");
  delete h;
  delete g;
  delete f;
}

TEST_F(AtomicIniTest, ADroppedModelWritesNothing) {
  Put("keep.ini", "a = 1\n\n\n[S]\nk=v\n");
  std::string before = Get("keep.ini");
  IO::File* f = F("keep.ini");
  {
    IniFile ini(f);
    ini.SetString(u"S", u"k", u"changed");
    EXPECT_TRUE(ini.IsModified());
  }
  EXPECT_EQ(Get("keep.ini"), before);
  delete f;
}

TEST_F(AtomicIniTest, AFileReadInPartIsNotRewritten) {
  std::string text = "[Connection CORVANE]\r\nPort=5001\r\n; caf\xE9 written by an old editor\r\n"
                     "[Database corvane]\r\nDatabasePath=/srv/db\r\n";
  Put("latin1.ini", text);
  IO::File* f = F("latin1.ini");
  IniFile ini(f);
  EXPECT_TRUE(ini.IsIncomplete());
  EXPECT_EQ(ini.GetUInt(u"Connection CORVANE", u"Port", 0), 5001u);  // what came before still reads
  EXPECT_EQ(ini.FindSection(u"Database corvane", false), nullptr);
  ini.SetString(u"Connection CORVANE", u"Host", u"x");
  auto* e = Thrown<IO::IOException>([&] { ini.Save(); });
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->GetCode(), static_cast<uint32_t>(EILSEQ));
  std::string expected =
      PathOf("latin1.ini") + ": the file holds bytes that are not valid in its encoding; it was not rewritten";
  EXPECT_EQ(U(e->GetMessage()), std::u16string(expected.begin(), expected.end()));
  EXPECT_TRUE(ini.IsModified());  // the refused save changed nothing
  EXPECT_EQ(Get("latin1.ini"), text);
  delete f;

  // A file that exists but cannot be opened is not replaced either.
  std::filesystem::create_directory(PathOf("dir.ini"));
  IO::File* d = F("dir.ini");
  IniFile dir(d);
  EXPECT_TRUE(dir.IsIncomplete());
  delete d;
}

TEST_F(AtomicIniTest, SavesKeepLinksModesAndTheOldFileOnFailure) {
  Put("target.ini", "[S]\nk=v\n");
  chmod(PathOf("target.ini").c_str(), 0640);
  std::filesystem::create_symlink(PathOf("target.ini"), PathOf("link.ini"));
  IO::File* link = F("link.ini");
  IniFile ini(link);
  ini.SetString(u"S", u"k", u"w");
  ini.Save();
  EXPECT_TRUE(std::filesystem::is_symlink(PathOf("link.ini")));
  EXPECT_EQ(Get("target.ini"), "\r\n[S]\r\nk=w\r\n\r\n");
  struct stat st;
  ASSERT_EQ(stat(PathOf("target.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // A write that fails half-way (a file size limit) leaves the old bytes
  // and no new file beside them.
  std::string before = Get("target.ini");
  pid_t child = fork();
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {8, 8};
    setrlimit(RLIMIT_FSIZE, &limit);
    ini.SetString(u"S", u"big", u"a long value that does not fit");
    try {
      ini.Save();
    } catch (IO::IOException* e) {
      _exit(e->GetCode() == EFBIG ? 0 : 2);
    }
    _exit(1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(Get("target.ini"), before);
  int files = 0;
  for (auto& entry : std::filesystem::directory_iterator(m_dir)) files += entry.is_symlink() ? 0 : 1;
  EXPECT_EQ(files, 1);  // the target alone
  delete link;
}

// Killed at any moment of a save, the file holds the old text or the new
// one, whole.
TEST_F(AtomicIniTest, AKilledSaveLeavesOneWholeText) {
  std::string a(200000, 'a'), b(200000, 'b');
  Put("crash.ini", "\r\n[S]\r\nk=" + a + "\r\n\r\n");
  for (int round = 0; round < 5; round++) {
    pid_t child = fork();
    if (child == 0) {
      IO::File* f = F("crash.ini");
      IniFile ini(f);
      for (int i = 0;; i++) {
        ini.SetString(u"S", u"k", String::FromUTF8((i % 2 ? a : b).c_str()));
        ini.Save();
      }
    }
    usleep(static_cast<useconds_t>(20000 + round * 17000));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    std::string text = Get("crash.ini");
    EXPECT_TRUE(text == "\r\n[S]\r\nk=" + a + "\r\n\r\n" || text == "\r\n[S]\r\nk=" + b + "\r\n\r\n")
        << text.size();
    for (auto& entry : std::filesystem::directory_iterator(m_dir)) {
      if (entry.path().filename() != "crash.ini") std::filesystem::remove(entry.path());  // a killed save's new file
    }
  }
}

}  // namespace
