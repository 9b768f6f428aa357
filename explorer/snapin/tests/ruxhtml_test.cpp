// Overview pages: the document's lines, their transformation by the
// explorer's style sheet, and the page files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "explorer/snapin/ruxhtml.h"

namespace {

// A missing or unreadable file gives an empty string, not an error, so it shows up as a failed
// expectation in the caller. The bytes come back as stored, CR LF included.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string styleSheet() { return readFile(RUXSNAPIN_SOURCE_DIR "/lang/RESOURCE.XSL"); }

TEST(RuxHtmlTest, TheDocumentsLinesExactly) {
  CRuxHtmlResult page(styleSheet());
  ASSERT_EQ(page.Reset(), S_OK);
  // "]]>" would end a CDATA section early, so the text is split inside it: "a]]" closes the first
  // section and ">b" opens the next. A parser joins the two back into a]]>b.
  page.Append(("<RESOURCE TYPE=\"webpage\" REFNAME=\"webpage_header\" ><RESOURCENAME>" + RuxHtmlCData("a]]>b") +
               "</RESOURCENAME>\r\n")
                  .c_str());
  page.BeginSection("Gen & <eral>", 2);
  page.AddProperty("Name", "\"Sales\" & 'Marketing'");
  page.AddAction("Connect", "go", "Connect('x')");
  page.Append("</SECTION>\r\n</RESOURCE>\r\n");
  EXPECT_EQ(page.Text(),
            "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\r\n"
            "<RESOURCE TYPE=\"webpage\" REFNAME=\"webpage_header\" ><RESOURCENAME><![CDATA[a]]]]><![CDATA[>b]]>"
            "</RESOURCENAME>\r\n"
            "<SECTION NAME=\"Gen &amp; &lt;eral&gt;\" ORDER=\"2\">\r\n"
            "<PROPERTY NAME=\"Name\" VALUE=\"&quot;Sales&quot; &amp; &apos;Marketing&apos;\" />\r\n"
            "<PROPERTY_WITH_ACTION NAME=\"Connect\" IMAGE=\"go\" ONCLICK=\"Connect(&apos;x&apos;)\" />\r\n"
            "</SECTION>\r\n</RESOURCE>\r\n");
  // Characters beyond ASCII become references, in CDATA too.
  EXPECT_EQ(RuxHtmlEscape("Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC"), "Gr&#252;&#223;e &#8364;");
  // A character reference means nothing inside CDATA, so the section closes before each one and
  // reopens after it. With a reference at both ends of the text, empty sections remain there.
  EXPECT_EQ(RuxHtmlCData("\xC3\xA9t\xC3\xA9"), "<![CDATA[]]>&#233;<![CDATA[t]]>&#233;<![CDATA[]]>");
  // A language string that is missing is the caller's failure.
  EXPECT_EQ(page.AddPropertyById(64999, "x"), E_FAIL);
}

TEST(RuxHtmlTest, PagesGoToNewFilesOfThePrivateFolderWithTheirTextsUnchanged) {
  CRuxHtmlResult page(styleSheet());
  char first[260] = {}, second[260] = {};
  // Both rounds build the same document on one page object; Reset starts it anew, so the two
  // results can differ in their file name alone.
  for (char* path : {first, second}) {
    page.Reset();
    page.Append(("<RESOURCE TYPE=\"t\" REFNAME=\"r\" ><RESOURCENAME>" + RuxHtmlCData("Data \xC3\xA9 Sources") +
                 "</RESOURCENAME>\r\n")
                    .c_str());
    page.BeginSection("General", 0);
    page.AddProperty("Driver", "\"Corvane\" & more");
    page.AddAction("Connect", "go", "Connect('DSN \"a\" & b')");
    page.Append("</SECTION>\r\n</RESOURCE>\r\n");
    ASSERT_EQ(page.Transform(path), S_OK);
  }
  EXPECT_NE(std::string(first), std::string(second));
  std::string folder = RuxPageFolder();
  EXPECT_EQ(std::filesystem::path(first).parent_path().string(), folder);
  struct stat st;
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  // The mask drops the file type bits; what stays must be owner access and nothing for group or
  // others.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::string html = readFile(first);
  EXPECT_NE(html.find("<td>\"Corvane\" &amp; more</td>"), std::string::npos) << html;
  EXPECT_NE(html.find("onclick=\"Connect('DSN &quot;a&quot; &amp; b')\""), std::string::npos) << html;
  EXPECT_NE(html.find("<h1>Data &#233; Sources</h1>"), std::string::npos) << html;
  // The closing comment is 14 characters, and CR LF makes 16.
  EXPECT_EQ(html.substr(html.size() - 16), "<!-- Ascii -->\r\n");
  // Failures: only the declaration, no buffer, no style sheet, a short buffer.
  page.Reset();
  EXPECT_EQ(page.Transform(first), E_UNEXPECTED);
  // The document still has no root element here, yet the result is E_POINTER: the null buffer is
  // noticed first.
  EXPECT_EQ(page.Transform(nullptr), E_POINTER);
  CRuxHtmlResult none("not a style sheet");
  none.Reset();
  none.Append("<RESOURCE/>");
  EXPECT_EQ(none.Transform(first), E_UNEXPECTED);
  page.Append("<RESOURCE/>");
  // The document now has a root and the style sheet is good, so the size of 8 is what fails.
  EXPECT_EQ(page.Transform(first, 8), E_UNEXPECTED);
  std::filesystem::remove_all(folder);
}

}  // namespace
