/*
 * Checks small value and text helpers one by one: keys and validity flags, a time measure, a
 * growing string buffer, a sorted word list, a text exception and text streams. Time comes from a
 * test clock and message boxes go to a recorder, so nothing waits for real time or a user. Collect
 * stands at the end of the stream path and keeps what the formatting overload and the archive log
 * pass on.
 */
#include <gtest/gtest.h>

#include <string>

#include "mfc/standard/tests/recording.h"
#include "platform/win/testing/testclock.h"

namespace {

TEST(BaseTypesTest, KeysNamesAndValidity) {
  CKey k;
  k.Reset();
  EXPECT_FALSE(k.IsValid());
  // Stepping an invalid key gives 0, which is already a valid key.
  ++k;
  EXPECT_EQ(k.Get(), 0u);
  EXPECT_TRUE(k.IsValid());

  CNameID undefined;
  EXPECT_EQ(undefined.GetID(), 0xFFFFFFFFu);
  EXPECT_EQ(undefined.GetName(), "UNDEFINED");
  EXPECT_FALSE(undefined.IsDefined());
  EXPECT_TRUE(CNameID(5, "").IsDefined());
  EXPECT_NE(CNameID(1, "Abc"), CNameID(1, "abc"));

  EXPECT_NE(CValidState(false, "x"), CValidState(false, "X"));
  EXPECT_TRUE(CValidState().IsValid());
  CValidFlag f(true, true);
  EXPECT_FALSE(f.IsValid());
  f.SetNeedVerify(false);
  EXPECT_TRUE(f.IsValid());
}

TEST(BaseTypesTest, TimeMeasureOnTheClock) {
  wintest::TestClock clock;
  CTimeMeasure t;
  EXPECT_EQ(t.GetDuration(), 0);
  t.Start();
  EXPECT_EQ(t.GetDuration(), 0);
  EXPECT_EQ(t.GetDurationMS(), 0.0);
  // The test clock moves by hand, so the expected duration is exactly 250.
  clock.now += 250;
  t.Finish();
  EXPECT_EQ(t.GetDuration(), 250);
  EXPECT_EQ(t.GetDurationMS(), 250.0);
}

// The size counts characters without the terminator. With size 4 and step 2, eight characters are
// 4 too many; that exceeds the step, so the buffer grows to 4 + 4 = 8.
TEST(BaseTypesTest, GrowStringSteps) {
  struct Case {
    int size, step;
    const char* text;
    bool added;
    int capacity;  // length of the buffer string before Done
  };
  const Case cases[] = {
      {4, 0, "abcd", false, 4},      // exactly full counts as overflow
      {4, 0, "abc", true, 4},
      {4, -1, "abcd", true, 8},      // doubles
      {4, 2, "abcdefgh", true, 8},   // grows by the need when it is larger than the step
      {4, 10, "abcd", true, 14},
  };
  for (const Case& c : cases) {
    CGrowString g;
    ASSERT_TRUE(g.Init(c.size, c.step));
    EXPECT_EQ(g.Add(c.text), c.added) << c.text << " " << c.step;
    // Before Done the string spans the whole buffer, so its length is the capacity; Done cuts it
    // to the text.
    EXPECT_EQ(g.GetString().GetLength(), c.capacity) << c.text << " " << c.step;
    g.Done();
    EXPECT_EQ(g.GetString(), c.added ? c.text : "") << c.text << " " << c.step;
  }
  CGrowString many;
  many.Init(1, -1);
  std::string want;
  for (int i = 0; i < 1000; ++i) {
    many += "xy";
    want += "xy";
  }
  many.Done();
  EXPECT_EQ(many.GetString().str(), want);

  RecordingBoxes boxes;
  CGrowString bad;
  EXPECT_FALSE(bad.Init(0, 1));
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, "INTERNAL ERROR");
}

TEST(BaseTypesTest, SortedWordsAndTextException) {
  CSortedStringArray words;
  words.Add("TABLE");
  words.Add("ALIAS");
  // Sorting comes before the lookups, which ignore case but need the whole word.
  words.Sort();
  EXPECT_TRUE(words.IsExist("table"));
  EXPECT_FALSE(words.IsExist("TABLEX"));

  CStrException e("hello");
  char buf[3] = {'x', 'x', 'x'};
  // Cutting the message to two characters and a terminator still counts as success.
  EXPECT_TRUE(e.GetErrorMessage(buf, 3, nullptr));
  EXPECT_STREQ(buf, "he");
  try {
    ThrowStrException("broken");
  } catch (CException* thrown) {
    EXPECT_EQ(GetStrMessageFromException(thrown), "broken");
    // The exception is caught by pointer, so the catcher deletes it, after reading the message.
    thrown->Delete();
  }
}

class Collect final : public CTextStreamA {
 public:
  using CTextStreamA::AddString;
  // Overriding this overload hides the formatting one, hence the using declaration above.
  bool AddString(const CString& text) override {
    got.push_back(text.str());
    return true;
  }
  std::vector<std::string> got;
};

TEST(BaseTypesTest, FormattedTextToStreamsAndArchiveLog) {
  Collect c;
  EXPECT_TRUE(c.AddString("%d", 5));
  EXPECT_TRUE(c.AddString("%s", std::string(3000, 'w').c_str()));
  ASSERT_EQ(c.got.size(), 2u);
  EXPECT_EQ(c.got[0], "5");
  EXPECT_EQ(c.got[1].size(), 3000u);

  CMemFile f;
  CArchiveEx ar(&f, CArchive::store);
  // Without a text stream the log refuses the text.
  EXPECT_FALSE(ar.AddStringToLog("x"));
  ar.SetTextStream(&c);
  EXPECT_TRUE(ar.AddStringToLog("logged"));
  EXPECT_EQ(c.got.back(), "logged");
}

}  // namespace
