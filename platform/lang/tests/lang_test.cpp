/*
 * Exercises the bundle reader against real files. The fixture tests write small bundles into a
 * temporary folder, open them through LangOpen or LangOpenForModule, and look up the results in
 * the resource table or with LangFindFile. The table and the set of open bundles belong to the
 * whole process, so a test that opens a bundle closes it again. The language test works on
 * environment variables instead and leaves them as its last row set them.
 */
#include "platform/lang/lang.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

namespace {

// Gives each test a folder of its own, so a bundle written by one test cannot be found by another.
class LangTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the six X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/langtestXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    // Reached only when the folder was made: a failed ASSERT returns from SetUp, and the test body
    // is then skipped.
    dir = tmpl;
  }
  void TearDown() override { ASSERT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0); }
  std::string Write(const std::string& name, const std::string& text) {
    std::string path = dir + "/" + name;
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // path is returned. An existing file is replaced, but a missing subfolder is not created.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::string dir;
};

TEST_F(LangTest, FindsTheUsersLanguageThenEnglish) {
  std::string module = dir + "/libx.so";
  EXPECT_EQ(LangFindBundle(module, 0x07), "");
  // An empty file is enough here, because finding a bundle does not read it. The order matters: no
  // file, then only English, then the wanted language, which now wins.
  Write("libx.09.lang", "");
  EXPECT_EQ(LangFindBundle(module, 0x07), dir + "/libx.09.lang");
  Write("libx.07.lang", "");
  EXPECT_EQ(LangFindBundle(module, 0x07), dir + "/libx.07.lang");
  // 0x0407 & 0x3FF is 0x007, so the sublanguage bits do not reach the file name.
  EXPECT_EQ(LangFindBundle(module, 0x0407), dir + "/libx.07.lang");  // the primary language only
  EXPECT_EQ(LangFindBundle(dir + "/noext", 0x09), "");
}

TEST_F(LangTest, ReadsEveryKindOfResource) {
  // The folder and both files must exist before LangOpen, which refuses a FILE entry whose file is
  // missing.
  ASSERT_EQ(mkdir((dir + "/img").c_str(), 0700), 0);
  Write("img/bar.png", "png");
  Write("RESOURCE.XSL", "<xsl/>");
  std::string path = Write("k.09.lang",
                           "# the kernel's English texts\n"
                           "STRING 1 \"A valid language file could not be found.\"\n"
                           "STRING 0x65 \"Refreshing\\t%s\\n\\\"\\\\\"\n"
                           "MENU 200 {\n"
                           "  POPUP \"TASK\" { ITEM \"&Refresh\" 32771 SEPARATOR POPUP \"More\" { ITEM \"x\" 5 } }\n"
                           "  ITEM \"Top\" 6\n"
                           "}\n"
                           "TOOLBAR 210 16 15 100 0 101\n"
                           "FILE BITMAP 130 \"img/bar.png\" 16\n"
                           "FILE HTML RESOURCE.XSL \"RESOURCE.XSL\"\n"
                           "DIALOG 102 \"Error\" 0x80000000|0x00C00000 0 0 0 200 100 \"Tahoma\" 8 {\n"
                           "  CONTROL \"STATIC\" \"msg\" 201 7 7 186 40 0x50000000 0\n"
                           "  CONTROL \"BUTTON\" \"OK\" -1 7 80 50 14 0 0\n"
                           "}\n");
  std::string error;
  HINSTANCE h = LangOpen(path, &error);
  ASSERT_NE(h, nullptr) << error;
  EXPECT_EQ(LangBundlePath(h), path);
  EXPECT_STREQ(static_cast<const char*>(AfxFindResource(h, RT_STRING, 1)), "A valid language file could not be found.");
  EXPECT_STREQ(static_cast<const char*>(AfxFindResource(h, RT_STRING, 101)), "Refreshing\t%s\n\"\\");

  const auto* menu = static_cast<const AfxMenuTemplate*>(AfxFindResource(h, RT_MENU, 200));
  ASSERT_NE(menu, nullptr);
  // count covers direct children only: "TASK" and "Top" here, and three entries inside "TASK",
  // with "x" one level further down.
  ASSERT_EQ(menu->count, 2);
  EXPECT_EQ(menu->items[0].kind, AFX_MENU_POPUP);
  EXPECT_STREQ(menu->items[0].text, "TASK");
  ASSERT_EQ(menu->items[0].count, 3);
  EXPECT_EQ(menu->items[0].items[0].id, 32771u);
  EXPECT_EQ(menu->items[0].items[1].kind, AFX_MENU_SEPARATOR);
  EXPECT_EQ(menu->items[0].items[2].items[0].id, 5u);
  EXPECT_EQ(menu->items[1].id, 6u);

  const auto* bar = static_cast<const AfxToolbarResource*>(AfxFindResource(h, RT_TOOLBAR, 210));
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->width, 16);
  EXPECT_EQ(bar->height, 15);
  // The separator takes a place of its own, so 100 0 101 gives three items with 0 in the middle.
  ASSERT_EQ(bar->count, 3);
  EXPECT_EQ(bar->items[1], 0u);

  const LangFile* png = LangFindFile(h, RT_BITMAP, 130);
  ASSERT_NE(png, nullptr);
  EXPECT_EQ(png->stripWidth, 16);
  // "/img/bar.png" has 12 characters. Only the end is compared, so the check does not depend on
  // how the temporary folder's own path is spelled.
  EXPECT_EQ(png->path.substr(png->path.size() - 12), "/img/bar.png");
  // The null handle searches the open bundles, so this must come before LangClose. The lower-case
  // name matches, while the entry keeps its spelling from the bundle.
  const LangFile* xsl = LangFindFile(nullptr, RT_HTML, "resource.xsl");
  ASSERT_NE(xsl, nullptr);
  EXPECT_EQ(xsl->name, "RESOURCE.XSL");
  EXPECT_EQ(AfxFindResource(h, RT_BITMAP, 130), nullptr);  // files are no bitmap records

  const auto* dlg = static_cast<const AfxDlgTemplate*>(AfxFindResource(h, RT_DIALOG, 102));
  ASSERT_NE(dlg, nullptr);
  // The joined styles 0x80000000|0x00C00000 add up to 0x80C00000.
  EXPECT_EQ(dlg->style, 0x80C00000u);
  EXPECT_STREQ(dlg->font, "Tahoma");
  ASSERT_EQ(dlg->count, 2);
  EXPECT_EQ(dlg->items[0].id, 201u);
  // An id of -1 is stored as its low 16 bits, 0xFFFF.
  EXPECT_EQ(dlg->items[1].id, 0xFFFFu);
  EXPECT_EQ(dlg->items[0].style, 0x50000000u);

  // The templates and file entries obtained above must not be used after this; h serves below only
  // as a key that no longer matches.
  LangClose(h);
  EXPECT_EQ(AfxFindResource(h, RT_STRING, 1), nullptr);
  EXPECT_EQ(LangBundlePath(h), "");
}

TEST_F(LangTest, RefusesFaultsWithTheirLine) {
  Write("ok.txt", "x");
  // The link's name stays inside the folder but its target does not, so the path has to be
  // resolved to be refused.
  ASSERT_EQ(symlink("/etc/hostname", (dir + "/out").c_str()), 0);
  struct Case {
    const char* text;
    int line;
    const char* reason;
  };
  const Case cases[] = {
      {"STRING 4242 \"kept?\"\nSTRONG 1 \"x\"\n", 2, "unknown keyword \"STRONG\""},
      {"STRING 0 \"x\"", 1, "bad id \"0\""},
      {"STRING 70000 \"x\"", 1, "bad id \"70000\""},
      {"STRING abc \"x\"", 1, "bad id \"abc\""},
      {"\n\nSTRING 1 \"open\n\"", 3, "unterminated text"},
      {"STRING 1 \"a\\q\"", 1, "unknown escape in text"},
      {"STRING 1 \"a\"\nSTRING 1 \"b\"", 2, "duplicate STRING 1"},
      {"STRING 1 x", 1, "a text expected for the string"},
      {"MENU 1 { ITEM \"a\" 2\n BOGUS }", 2, "ITEM, POPUP or SEPARATOR expected, not \"BOGUS\""},
      {"MENU 1 { ITEM \"a\" 2", 1, "ITEM, POPUP or SEPARATOR expected"},
      {"TOOLBAR 1 0 15 1", 1, "bad button width \"0\""},
      {"FILE BITMAP 1 \"../ok.txt\"", 1, "the path \"../ok.txt\" leaves the bundle's folder"},
      {"FILE BITMAP 1 \"/etc/hostname\"", 1, "the path \"/etc/hostname\" leaves the bundle's folder"},
      {"FILE BITMAP 1 \"out\"", 1, "the path \"out\" leaves the bundle's folder"},
      {"FILE BITMAP 1 \"missing.png\"", 1, "no file \"missing.png\""},
      {"FILE BITMAP 1 \"ok.txt\"\nFILE BITMAP 1 \"ok.txt\"", 2, "duplicate FILE 1"},
      {"DIALOG 1 \"c\" 0 0 0 0 10 10 \"f\" 8 {\n BUTTON }", 2, "CONTROL expected, not \"BUTTON\""},
      {"DIALOG 1 \"c\" 0x1|zz 0 0 0 10 10 \"f\" 8 { }", 1, "bad style \"0x1|zz\""},
      {"STRING 1 \"a\xFF\"", 1, "not UTF-8"},
      {"{", 1, "a keyword expected"},
  };
  for (const Case& c : cases) {
    std::string path = Write("bad.09.lang", c.text);
    // Fresh for each case, so a message left from the previous one cannot satisfy the check.
    std::string error;
    EXPECT_EQ(LangOpen(path, &error), nullptr) << c.text;
    EXPECT_EQ(error, path + ":" + std::to_string(c.line) + ": " + c.reason) << c.text;
  }
  // Nothing of a refused bundle is entered.
  EXPECT_EQ(AfxFindResource(nullptr, RT_STRING, 4242), nullptr);
  std::string error;
  EXPECT_EQ(LangOpen(dir + "/none.09.lang", &error), nullptr);
  EXPECT_EQ(error, dir + "/none.09.lang:0: no such bundle");
}

TEST_F(LangTest, ABundleThatDoesNotReadIsNotUsed) {
  // The second line has a text where the id belongs, so the fault comes after one good string.
  std::string german = Write("libm.07.lang", "STRING 1 \"Sprache\"\nSTRING \"x\"\n");
  Write("libm.09.lang", "STRING 1 \"language\"\n");
  std::string error;
  HINSTANCE h = LangOpenForModule(dir + "/libm.so", 0x07, &error);
  ASSERT_NE(h, nullptr);
  EXPECT_STREQ(static_cast<const char*>(AfxFindResource(h, RT_STRING, 1)), "language");
  // The German fault is reported although the English bundle opened, so callers must judge success
  // by the handle and not by an empty error.
  EXPECT_EQ(error, german + ":2: bad id");
  LangClose(h);
  EXPECT_EQ(LangOpenForModule(dir + "/libnone.so", 0x07, &error), nullptr);
}

TEST(LangUserLanguageTest, FromTheEnvironment) {
  struct Case {
    const char* all;
    const char* messages;
    const char* lang;
    UINT expected;
  };
  // Null means unset and "" means set but empty. The last row shows that empty values are passed
  // over and that case does not matter: "DE_at" gives 0x07. Unlisted languages such as "nl_NL"
  // give 0x09.
  const Case cases[] = {
      {nullptr, nullptr, "de_DE.UTF-8", 0x07}, {nullptr, nullptr, "en_US", 0x09},
      {nullptr, nullptr, "it_IT", 0x10},       {nullptr, nullptr, "pt_BR.utf8", 0x16},
      {nullptr, nullptr, "es", 0x0A},          {nullptr, nullptr, "fr_CA", 0x0C},
      {nullptr, nullptr, "nl_NL", 0x09},       {nullptr, nullptr, "C", 0x09},
      {nullptr, nullptr, nullptr, 0x09},       {nullptr, "fr_FR", "de_DE", 0x0C},
      {"it_IT", "fr_FR", "de_DE", 0x10},       {"", "", "DE_at", 0x07},
  };
  for (const Case& c : cases) {
    // Null has to unset the variable, since values from the previous row or the caller's
    // environment would otherwise remain.
    auto set = [](const char* name, const char* v) {
      if (v != nullptr) setenv(name, v, 1);
      else unsetenv(name);
    };
    set("LC_ALL", c.all);
    set("LC_MESSAGES", c.messages);
    set("LANG", c.lang);
    EXPECT_EQ(LangUserLanguage(), c.expected) << (c.lang ? c.lang : "(none)");
  }
}

}  // namespace
