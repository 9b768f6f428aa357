// The text windows' indicator and searches, the About text, and the message
// box routine's limit and path comparison.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "loadsim/ffscript.h"
#include "loadsim/lstext.h"
#include "loadsim/tests/fixtures.h"

namespace {

TEST(TextWindows, PositionIndicator) {
  const std::string text = "first\nsecond line\nthird";
  EXPECT_EQ(PositionIndicatorText(text, 18, 18, 18), "3 : 1");  // caret at the start of the third line
  EXPECT_EQ(PositionIndicatorText(text, 3, 3, 3), "1 : 4");
  // From the end of the second line back into the first: the column comes
  // from the selection's end on the caret's line.
  EXPECT_EQ(PositionIndicatorText(text, 2, 17, 17), "2 : 12");
}

TEST(TextWindows, Searches) {
  const std::string text = "Alpha beta ALPHA betamax";
  EXPECT_FALSE(EditorFindNext(text, 3, 3).found);  // nothing selected: a beep
  TextMatch m = EditorFindNext(text, 0, 5);
  ASSERT_TRUE(m.found);
  EXPECT_EQ(m.start, 11);
  EXPECT_FALSE(EditorFind(text, "alpha", 0, 5, true, true).found);
  EXPECT_EQ(EditorFind(text, "beta", 24, 24, false, false).start, 17);
  // The text view never goes round to the top.
  EXPECT_EQ(TextViewFind(text, "beta", 0, false, true).start, 6);
  EXPECT_FALSE(TextViewFind(text, "beta", 10, false, true).found);  // "betamax" is no whole word
  EXPECT_EQ(TextViewFind(text, "beta", 10, false, false).start, 17);
  EXPECT_FALSE(TextViewFind(text, "Alpha", 1, true, false).found);
}

TEST(TextWindows, AboutText) {
  EXPECT_EQ(AboutText().rfind("Vorn Load Simulator - Release 8,1,3498\n", 0), 0u);
}

TEST(Messages, AtMost1023CharactersAreShown) {
  RecordingBoxes boxes;
  EXPECT_EQ(ShowMessage(nullptr, nullptr, MB_OK, "%s", std::string(1023, 'a').c_str()), IDOK);
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].caption, "Vorn Load Simulator");
  EXPECT_EQ(ShowMessage(nullptr, "c", MB_OK, "%s", std::string(1024, 'a').c_str()), 0);
  EXPECT_EQ(boxes.shown.size(), 1u);
}

TEST(Messages, PathsCompareAbsoluteAndWithoutCase) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  std::string upper = std::string(cwd) + "/SCRIPT.TYLD";
  EXPECT_EQ(ComparePaths("script.tyld", upper.c_str()), 0);
  EXPECT_NE(ComparePaths("a.tyld", "b.tyld"), 0);
}

}  // namespace
