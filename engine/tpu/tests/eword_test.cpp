// The word splitter on the examples of its rules in document and query
// mode, its bounds on arbitrary bytes, and the word lists.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/tpu/tests/cursor.h"

namespace {

// Holds one word as the splitter delivered it. split calls copy_word on a Cursor until it answers
// 0 and collects a Word per call; show then renders the list as one string, which the tests
// compare with a table or with an earlier run. dposn is the 1-based byte offset where the word
// starts in the text.
struct Word {
  std::string text;
  bool num;
  uint64_t dposn;
};

// Every word bounded and moving from forward within the text; the guard
// after the buffer catches any write past 101 bytes.
std::vector<Word> split(const std::string& text, bool wild = false) {
  Cursor c(text, wild);
  std::vector<Word> out;
  for (;;) {
    // Taken before the call: if from has not moved on afterwards, the loop would never end, so it
    // reports a failure and stops.
    const uint64_t from = c.cw.from;
    const uint32_t n = copy_word(&c.cw);
    if (n == 0) break;
    EXPECT_LE(n, TXT_OUTLEN);
    EXPECT_LE(c.cw.from, text.size());
    if (c.cw.from <= from) {
      ADD_FAILURE() << "no progress at " << from;
      break;
    }
    // The text is copied out here because the next call reuses the cursor's buffer.
    out.push_back({c.word(n), c.cw.numf != 0, c.cw.dposn});
  }
  EXPECT_TRUE(c.guard_intact());
  return out;
}

// Words joined by "|", a numeric one marked with a leading "#".
std::string show(const std::vector<Word>& ws) {
  std::string s;
  for (const Word& w : ws) {
    if (!s.empty()) s += '|';
    if (w.num) s += '#';
    s += w.text;
  }
  return s;
}

TEST(CopyWord, Examples) {
  // With wild set, % becomes byte 5 and _ becomes byte 4 inside a word; without it, or after a
  // backslash, they separate words. A hyphen before a line end joins the halves, unless a blank
  // opens the next line. The literal "a\x05" "b" is split because the hex escape would otherwise
  // swallow the b.
  const struct {
    const char* text;
    bool wild;
    const char* words;
  } cases[] = {
      {"It's", false, "It's"},
      {"don't", false, "don't"},
      {"o'clock", false, "oclock"},
      {"dogs'", false, "dogs"},
      {"e-mail", false, "e|mail"},
      {"U.S.A.", false, "U|S|A"},
      {"3.14 -5 1e-5 1E+5 -.5 .5", false, "#3.14|#-5|#1e-5|#1E+5|#-.5|#.5"},
      {"1,000", false, "#1|#000"},
      {"10.5.2", false, "10.5.2"},
      {"+5", false, "#5"},
      {"x-5", false, "x|#5"},
      {"2.5e-3.1", false, "#2.5e-3|#.1"},
      {"docu-\nment", false, "document"},
      {"docu-\r\n ment", false, "docu|ment"},
      {"1e+", false, "#1e+"},
      {"1e5e", false, "1e5e"},
      {"12ab", false, "12ab"},
      {"end-", false, "end"},
      {"a\\b", false, "a|b"},
      {"a%b c_d", false, "a|b|c|d"},
      {"caf\xc3\xa9 na\xefve", false, "caf|na|ve"},
      {"a%b", true, "a\x05" "b"},
      {"a\\%b", true, "a|b"},
      {"_x %", true, "\x04x|\x05"},
      {"-%", true, "#-\x05"},
      {"it'%", true, "it'\x05"},
      {"%'t", true, "\x05't"},
      {"", false, ""},
      {" ,;- . '", false, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(show(split(c.text, c.wild)), c.words) << c.text;
}

TEST(CopyWord, OffsetsAndLongRuns) {
  const std::vector<Word> ws = split(std::string(150, 'a') + " bb");
  // The run of 150 is cut at 100 bytes, so its rest starts at byte 101; the blank is byte 151 and
  // bb starts at 152.
  ASSERT_EQ(ws.size(), 3u);
  EXPECT_EQ(ws[0].text.size(), 100u);
  EXPECT_EQ(ws[0].dposn, 1u);
  EXPECT_EQ(ws[1].text.size(), 50u);
  EXPECT_EQ(ws[1].dposn, 101u);
  EXPECT_EQ(ws[2].dposn, 152u);
}

TEST(CopyWord, ConcatenationCapsTheWholeBuffer) {
  // Appending never writes past outlen in all, whatever is already there.
  const std::string text = "  " + std::string(80, 'x') + " " + std::string(80, 'y');
  Cursor c(text);
  ASSERT_EQ(copy_word(&c.cw), 80u);
  EXPECT_EQ(c.cw.dposn, 3u);
  // With catf set, the next word is appended to the buffer: 80 x and the first 20 y make 100. The
  // count covers the whole buffer, and dposn keeps the start of the first word.
  c.cw.catf = 1;
  ASSERT_EQ(copy_word(&c.cw), 100u);
  EXPECT_EQ(c.cw.dposn, 3u);
  EXPECT_EQ(c.buf[80], 'y');
  EXPECT_EQ(c.buf[TXT_OUTLEN], GUARD_BYTE);
  EXPECT_TRUE(c.guard_intact());
}

// Random bytes: bounded output, progress, and the same split whatever the
// process's LC_CTYPE.
TEST(CopyWord, RandomBytesAnyLocale) {
  std::mt19937 rng(7);
  // The length is given explicitly, and the zero byte is added separately because the literal's
  // own terminator is not counted in the 18.
  const std::string alphabet = std::string("aZ09e-.'+\\%_ \n\x01\x80\xe9\xff", 18) + std::string(1, '\0');
  std::vector<std::string> texts;
  for (int k = 0; k < 400; k++) {
    std::string s(rng() % 300, '\0');
    for (char& c : s) c = rng() % 3 ? alphabet[rng() % alphabet.size()] : static_cast<char>(rng());
    // Some texts end in an apostrophe or hyphen, where the splitter has no following byte to look
    // at.
    if (k % 7 == 0) s += k % 2 ? "'" : "-";
    texts.push_back(s);
  }
  std::vector<std::string> before;
  for (bool wild : {false, true})
    for (const std::string& s : texts) before.push_back(show(split(s, wild)));
  ASSERT_FALSE(HasFailure());
  const char* old = std::setlocale(LC_CTYPE, nullptr);
  // Copied, because a later setlocale call may overwrite the string it returned.
  const std::string saved = old ? old : "C";
  if (!std::setlocale(LC_CTYPE, "C.UTF-8")) GTEST_SKIP() << "no C.UTF-8 locale";
  // Walks before in the order it was filled: plain mode first, then wild, with the texts in
  // sequence.
  size_t i = 0;
  for (bool wild : {false, true})
    for (const std::string& s : texts) EXPECT_EQ(show(split(s, wild)), before[i++]);
  // The locale belongs to the whole process, so later tests would inherit the change.
  std::setlocale(LC_CTYPE, saved.c_str());
}

TEST(WordLookup, Lists) {
  auto look = [](const char* w, uint32_t type) {
    return word_lookup(reinterpret_cast<const uint8_t*>(w), static_cast<uint32_t>(std::strlen(w)), type);
  };
  for (const char* w : {"ad", "AD", "van't", "VANDER", "vonder", "mc", "ssu", "Ibn"}) EXPECT_EQ(look(w, 4), 1u) << w;
  // Whole words must match: vand and vonderx are not taken for vander or vonder, and vant lacks
  // the apostrophe of van't.
  for (const char* w : {"a", "vand", "vonderx", "vant", "the"}) EXPECT_EQ(look(w, 4), 0u) << w;
  for (const char* w : {"a", "An", "THE"}) EXPECT_EQ(look(w, 1), 1u) << w;
  for (const char* w : {"and", "it's", "Mrs", "or"}) EXPECT_EQ(look(w, 1), 0u) << w;
  for (const char* w : {"a", "it's", "Mrs", "or", "the", "its"}) EXPECT_EQ(look(w, 2), 1u) << w;
  for (const char* w : {"it", "and"}) EXPECT_EQ(look(w, 3), 0u) << w;
  // The length decides, not the bytes behind the pointer: zero length finds nothing although an a
  // is there.
  EXPECT_EQ(word_lookup(reinterpret_cast<const uint8_t*>("a"), 0, 1), 0u);
}

}  // namespace
