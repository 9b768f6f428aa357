// The foundation of talvojni: errors, the log, strings, argument sources.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <cstdlib>
#include <string>

#include "talvo/jni/talvojni.h"
#include "talvo/jni/tests/jvmtest.h"

namespace {

using talvo_test::makeTempDir;
using talvo_test::readFile;
using talvo_test::removeTree;

// Keeps null apart from an empty text, since the tests below expect one or the other.
std::u16string wide(const TalvoWChar* text) { return text ? std::u16string(text) : u"<null>"; }
std::u16string utf16(const std::string& text) {
  // The copy is owned by the caller and must go back through jFreeCopy.
  TalvoWChar* copy = jGetWCopy(text.c_str());
  std::u16string out(copy);
  jFreeCopy(copy);
  return out;
}

// An installation folder with its LOG folder, the log switched to it.
struct LogFolder {
  // Must stay declared before log, whose initial value is built from it.
  std::string dir = makeTempDir();
  std::string log = dir + "/LOG/jniclient_c.log";
  explicit LogFolder(bool withLog = true) {
    if (withLog) mkdir((dir + "/LOG").c_str(), 0700);
    // Passed with a trailing slash, while the expected paths hold a single one. Without the LOG
    // folder this call still succeeds; it is the first write that fails.
    initLog((dir + "/").c_str());
  }
  ~LogFolder() { removeTree(dir); }
  std::string text() const { return readFile(log); }
};

TEST(TalvoStrings, CopiesAndConversions) {
  char narrow[16];
  jEnsureNoSlash(narrow, "a/");
  EXPECT_STREQ(narrow, "a");
  jEnsureNoSlash(narrow, "a\\");
  EXPECT_STREQ(narrow, "a");
  // Only one slash is taken off: "a//" becomes "a/".
  jEnsureNoSlash(narrow, "a//");
  EXPECT_STREQ(narrow, "a/");
  jEnsureNoSlash(narrow, "");
  EXPECT_STREQ(narrow, "");

  // The size counts the terminator, so 1 leaves an empty text and 4 leaves three characters of
  // "abcdef".
  jSafeCopy(narrow, "abc", 1);
  EXPECT_STREQ(narrow, "");
  jSafeCopy(narrow, "abcdef", 4);
  EXPECT_STREQ(narrow, "abc");
  TalvoWChar w[16];
  // For a wide target the size counts units, not bytes: 3 gives two characters and the terminator.
  jSafeCopy(w, "abcdef", 3);
  EXPECT_EQ(wide(w), u"ab");
  jSafeCopy(w, u"xyz", 16);
  EXPECT_EQ(wide(w), u"xyz");

  // "é" narrow -> wide -> narrow, and invalid UTF-8 becomes empty.
  TalvoWChar* e = jGetWCopy("\xc3\xa9t\xc3\xa9");
  EXPECT_EQ(wide(e), u"\u00e9t\u00e9");
  jSafeCopy(narrow, e, sizeof narrow);
  EXPECT_STREQ(narrow, "\xc3\xa9t\xc3\xa9");
  // A wide-to-narrow copy holds at most as many bytes as units: cut at a whole character.
  char* cut = jGetCopy(e);
  // The text has 3 units but needs 5 bytes; the 3 bytes allowed hold the first letter, which takes
  // 2, and the "t".
  EXPECT_STREQ(cut, "\xc3\xa9t");
  jFreeCopy(cut);
  jFreeCopy(e);
  TalvoWChar* bad = jGetWCopy("a\xff");
  // One invalid byte empties the whole result, the valid "a" before it included.
  EXPECT_EQ(wide(bad), u"");
  jFreeCopy(bad);
  // A lead byte without its second byte counts as invalid too.
  jSafeCopy(w, "\xc3", 16);
  EXPECT_EQ(wide(w), u"");
  // A bounded wide-to-narrow copy does not split a character.
  jSafeCopy(narrow, u"a\u00e9", 3);
  // "a", the 2 bytes of the next letter and the terminator would need 4 bytes, so with 3 the copy
  // stops after "a".
  EXPECT_STREQ(narrow, "a");
  EXPECT_NE(jGetCurThreadId(), 0u);
}

// The texts may be null, and which constructor ran decides it: none given leaves both null, two
// arguments make the detail empty, and an explicit null stays null.
TEST(TalvoError, ConstructionCopyAndAssignment) {
  CTalvoError none;
  EXPECT_EQ(none.getErrorCode(), 0);
  EXPECT_EQ(none.getErrorMessage(), nullptr);
  EXPECT_EQ(none.getDetailedMessage(), nullptr);

  CTalvoError two(9003, "JVM DLL x was not loaded");
  EXPECT_EQ(wide(two.getErrorMessage()), u"JVM DLL x was not loaded");
  EXPECT_EQ(wide(two.getDetailedMessage()), u"");  // empty, not null

  CTalvoError three(17, "m\xc3\xa9", nullptr);
  EXPECT_EQ(wide(three.getErrorMessage()), u"m\u00e9");
  EXPECT_EQ(three.getDetailedMessage(), nullptr);

  CTalvoError copy(two);
  EXPECT_EQ(copy.getErrorCode(), 9003);
  // The copy has texts of its own, so neither error depends on the life of the other.
  EXPECT_NE(copy.getErrorMessage(), two.getErrorMessage());
  EXPECT_EQ(wide(copy.getErrorMessage()), wide(two.getErrorMessage()));
  // Assignment replaces all three values, and the null detail must come over as null.
  copy = three;
  EXPECT_EQ(copy.getErrorCode(), 17);
  EXPECT_EQ(copy.getDetailedMessage(), nullptr);
  CTalvoError& same = copy;
  // Assigning an error to itself must not lose the text, as it would if the old one were freed
  // before it is copied.
  copy = same;
  EXPECT_EQ(wide(copy.getErrorMessage()), u"m\u00e9");
}

TEST(TalvoLog, LinesGoToTheFileLiterally) {
  LogFolder f;
  // The percent signs must come out unchanged: the text is data and not a format.
  putToLog("100%s done");
  putToLog("second %d");
  EXPECT_EQ(f.text(), "ERROR:100%s done\nERROR:second %d\n");
  struct stat st{};
  ASSERT_EQ(stat(f.log.c_str(), &st), 0);
  // The mask leaves only the permission bits: the owner may read and write, others get nothing.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(TalvoLog, AMissingLogFolderThrowsWithTheTextAsDetail) {
  LogFolder f(false);
  try {
    putToLog("what was logged");
    FAIL() << "no throw";
  } catch (const CTalvoError& e) {
    EXPECT_EQ(e.getErrorCode(), ERROR_LOGFILEERROR);
    std::string path = f.dir + "/LOG/jniclient_c.log";
    // The error describes the failed log, and the line that could not be written survives as its
    // detail.
    EXPECT_EQ(wide(e.getErrorMessage()), utf16("Log file " + path + " open error."));
    EXPECT_EQ(wide(e.getDetailedMessage()), u"what was logged");
  }
}

// initLog switches the log for the whole process and other tests call it, so this body needs a
// child where it has not run.
TEST(TalvoLogChild, WritesToStandardOutputBeforeInitLog) {
  TALVO_CHILD_ONLY();
  putToLog("before %s init");
}

TEST(TalvoLog, StandardOutputBeforeInitLog) {
  talvo_test::ChildResult r = talvo_test::runChild("TalvoLogChild.WritesToStandardOutputBeforeInitLog");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("ERROR:before %s init\n"), std::string::npos) << r.output;
}

TEST(TalvoArguments, PredefinedValuesAndNames) {
  LogFolder f;
  // The four paths lose one trailing slash or backslash, while the LOGGER value is kept as given.
  JavaArgumentsPredefined args("/jvm/lib.so/", "/lib\\", "/home/", "/code/", "true/");
  char buf[260];
  EXPECT_STREQ(args.getParameter("JAVABINPATH", buf, sizeof buf), "/jvm/lib.so");
  EXPECT_STREQ(args.getParameter("JAVALIBPATH", buf, sizeof buf), "/lib");
  EXPECT_STREQ(args.getParameter("TALVOSERVERPATH", buf, sizeof buf), "/home");
  EXPECT_STREQ(args.getParameter("CODEBASEPATH", buf, sizeof buf), "/code");
  EXPECT_STREQ(args.getParameter("LOGGER", buf, sizeof buf), "true/");
  // Size 3 holds two characters and the terminator.
  EXPECT_STREQ(args.getParameter("LOGGER", buf, 3), "tr");
  // Names are matched by case; an unknown one gives null and a line in the log.
  EXPECT_EQ(args.getParameter("logger", buf, sizeof buf), nullptr);
  EXPECT_STREQ(args.getJavaDllPath(buf, sizeof buf), "/jvm/lib.so");
  EXPECT_STREQ(args.getClassPath(buf, sizeof buf), ".:/lib:/code:");

  char* options[4] = {};
  EXPECT_EQ(args.getJavaArguments(options, 3), 0);
  // The result is a success flag and not a count: it is 1 although three options are filled in.
  ASSERT_EQ(args.getJavaArguments(options, 4), 1);
  EXPECT_STREQ(options[0], "-Djava.rmi.server.codebase=file:////code");
  EXPECT_STREQ(options[1], "-Dtalvoserver_dir=/home");
  EXPECT_STREQ(options[2], "-Djava.library.path=/home");
  EXPECT_EQ(options[3], nullptr);
  args.freeJavaArguments(options, 4);
  // Freeing also sets the slot to null, so no stale pointer is left in the caller's array.
  EXPECT_EQ(options[0], nullptr);
  EXPECT_EQ(f.text(),
            "ERROR:JAVAARGUMENTSPREDEFINED, getParameter, No Parameter. ParameterName=logger \n"
            "ERROR:JAVAARGUMENTS, getJavaArguments, Array size is to be 3 or more\n");

  // This source answers null for the parameter, and the library path that depends on it is null as
  // well.
  JavaArgumentsIniFile ini;
  EXPECT_EQ(ini.getParameter("JAVABINPATH", buf, sizeof buf), nullptr);
  EXPECT_EQ(ini.getJavaDllPath(buf, sizeof buf), nullptr);
}

TEST(TalvoArguments, CheckNamesTheFirstMissingPath) {
  LogFolder f;
  // Never created, so it is missing in the first two cases; in the second the library path is
  // missing too and is named, because it is checked first.
  std::string lib = f.dir + "/missing.jar";
  struct Case {
    std::string bin, lib, home, code, missing, name;
  } cases[] = {
      {f.dir, lib, f.dir, f.dir, lib, "JAVALIBPATH"},
      {f.dir + "/nojvm", lib, f.dir, f.dir, f.dir + "/nojvm", "JAVABINPATH"},
      {f.dir, f.dir, f.dir, f.dir + "/code", f.dir + "/code", "CODEBASEPATH"},
      // Too long to hold: refused, named by the part that was kept.
      {f.dir, f.dir, f.dir, std::string(300, 'c'), std::string(259, 'c'), "CODEBASEPATH"},
  };
  for (const Case& c : cases) {
    // The last value is not a path, so "x" passes although nothing has that name.
    JavaArgumentsPredefined args(c.bin.c_str(), c.lib.c_str(), c.home.c_str(), c.code.c_str(), "x");
    try {
      args.checkArguments();
      ADD_FAILURE() << c.name;
    } catch (const CTalvoError& e) {
      std::string text = "JAVAARGUMENTS, path " + c.missing + " in argument " + c.name + " was not found";
      EXPECT_EQ(e.getErrorCode(), ERROR_PATHINARG);
      EXPECT_EQ(wide(e.getErrorMessage()), utf16(text));
      // The log grows from case to case, so the line is searched for and not compared with the
      // whole text.
      EXPECT_NE(f.text().find("ERROR:" + text + "\n"), std::string::npos);
    }
  }
  // Folders stand in for the library and the jar: the check asks only whether a path exists.
  JavaArgumentsPredefined good(f.dir.c_str(), f.dir.c_str(), f.dir.c_str(), f.dir.c_str(), "x");
  EXPECT_NO_THROW(good.checkArguments());
}

TEST(TalvoArguments, AMissingInstallationFolderLeavesTheLogWithoutItsFolder) {
  LogFolder f(false);
  // The missing path would give ERROR_PATHINARG, but it is logged first, and that write fails
  // without a LOG folder. The log error takes its place and carries the path message as detail.
  JavaArgumentsPredefined args(f.dir.c_str(), (f.dir + "/nolib").c_str(), f.dir.c_str(), f.dir.c_str(), "x");
  try {
    args.checkArguments();
    FAIL();
  } catch (const CTalvoError& e) {
    EXPECT_EQ(e.getErrorCode(), ERROR_LOGFILEERROR);
    std::string detail = "JAVAARGUMENTS, path " + f.dir + "/nolib in argument JAVALIBPATH was not found";
    EXPECT_EQ(wide(e.getDetailedMessage()), utf16(detail));
  }
}

}  // namespace
