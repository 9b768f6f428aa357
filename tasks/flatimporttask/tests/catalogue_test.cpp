// The plug-in's catalogue against the fixture of its texts.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include "mfc/standard/tests/recording.h"
#include "tasks/flatimporttask/FFImport.h"

namespace {

// N: "text", \n a line break; the text between the first and last quote.
std::map<UINT, std::string> FixtureTexts() {
  std::map<UINT, std::string> texts;
  std::ifstream in(FLATIMPORT_FIXTURES "/catalogue.txt");
  std::string line;
  while (std::getline(in, line)) {
    // For 5: "ab" the colon is at 1 and the line is 7 long, so the text starts at 4 and runs 7 - 1
    // - 4 = 2 characters, without its closing quote.
    const size_t colon = line.find(": \"");
    std::string t = line.substr(colon + 3, line.size() - colon - 4);
    // Ends because the line feed put in can never form a new backslash-n pair.
    for (size_t at; (at = t.find("\\n")) != std::string::npos;) t.replace(at, 2, "\n");
    texts[static_cast<UINT>(std::stoul(line.substr(0, colon)))] = t;
  }
  return texts;
}

}  // namespace

TEST(FFImportCatalogue, MatchesTheFixture) {
  const std::map<UINT, std::string> texts = FixtureTexts();
  // An unopened fixture gives an empty map and stops here.
  ASSERT_EQ(texts.size(), 107u);
  const CMessageManager& m = FFImportCatalogue();
  ASSERT_EQ(m.m_array.GetSize(), 160);
  for (UINT id = 0; id < 160; ++id) {
    CUserMessageA* msg = m.GetMsg(id);
    const auto it = texts.find(id);
    // Of the 160 slots, the 53 without a text must be null, and their lookup must give the report
    // text.
    if (it == texts.end()) {
      EXPECT_EQ(msg, nullptr) << id;
      EXPECT_EQ(GetFFImportMsg(id).str(), "INTERNAL ERROR") << id;
      continue;
    }
    ASSERT_NE(msg, nullptr) << id;
    EXPECT_EQ(msg->GetID(), id);
    EXPECT_EQ(msg->GetType(), 2);
    EXPECT_EQ(msg->GetShortMsg().str(), it->second) << id;
    EXPECT_TRUE(msg->GetFullMsg().IsEmpty());
    EXPECT_EQ(GetFFImportMsg(id).str(), it->second) << id;
  }
}

TEST(FFImportCatalogue, EdgesOfTheLookup) {
  // A defined message may be empty; that is not the same as an undefined ID.
  EXPECT_EQ(GetFFImportMsg(36).str(), "");
  // Gaps first, then the first ID past the end, then two values that turn negative if handled as
  // signed.
  for (UINT id : {0u, 42u, 159u, 160u, 4294967295u, 2147483648u})
    EXPECT_EQ(GetFFImportMsg(id).str(), "INTERNAL ERROR") << id;
  EXPECT_EQ(GetFFImportMsg(54), GetFFImportMsg(55));
  EXPECT_EQ(GetFFImportMsg(23).str(), "\nThe output exceeded %i lines. See \"%s\" for further details.\n");
  EXPECT_EQ(GetFFImportMsg(30).str(), "Finish task \"%s\" - %s\n\n");
  EXPECT_EQ(GetFFImportMsg(139).str(), "Table: '%s' <%s>    ");
}
