/*
 * Checks the SQL tokenizer by turning token streams into one line of text and comparing that line
 * with the expected one. The fixture's Scan drains a plain Tokenizer and Rewritten drains a
 * TokenizerAdv, and both print each token through Dump, so a table case is just an input and its
 * printed stream. The remaining tests look at what the printout leaves out: positions, the
 * cursor's state, keyword tables, and the arithmetic behind the codes of joined keywords. That
 * last test works on the numbers alone and needs no fixture.
 */
#include "controls/sqlpane/sqltokenizer.h"

#include <vector>

#include "controls/sqlpane/tests/sqlpane_fixture.h"

namespace {

using namespace Atomic::SQL;

// "type:text", with "<source>" when the source text differs; blanks as _,
// tabs and line ends as \t, \n and \r.
std::string Dump(const Token& t) {
  auto shown = [](const Atomic::String* s) {
    std::string out;
    for (char c : SqlpaneTest::U8(s)) {
      if (c == ' ') out += '_';
      else if (c == '\n') out += "\\n";
      else if (c == '\r') out += "\\r";
      else if (c == '\t') out += "\\t";
      else out += c;
    }
    return out;
  };
  std::string out = std::to_string(t.type) + ":" + shown(t.text);
  // The source is printed only when it differs, so 'it''s' shows as it's followed by the quoted
  // original, while a plain word shows once.
  if (!t.text->Equals(static_cast<const Atomic::String*>(t.sourceText))) out += "<" + shown(t.sourceText) + ">";
  return out;
}

class TokenizerTest : public SqlpaneTest {
 protected:
  // Drains the scanner until nextToken returns null. A single blank separates the tokens and stays
  // unambiguous because Dump prints blanks inside a token as underscores. The null table still
  // finds SELECT, so it selects the default keywords.
  std::string Scan(const std::string& text) {
    Tokenizer scanner(S(text), nullptr);
    std::string out;
    while (Token* t = scanner.nextToken()) out += (out.empty() ? "" : " ") + Dump(*t);
    return out;
  }
  // Like Scan, but through the layer that joins dotted names and keyword groups, so one printed
  // token may stand for several scanned ones.
  std::string Rewritten(const std::string& text) {
    TokenizerAdv tokens(S(text), nullptr);
    std::string out;
    while (Token* t = tokens.next()) out += (out.empty() ? "" : " ") + Dump(*t);
    return out;
  }
};

// The same character can get different types from its surroundings. A star is 116 at the start,
// after a comma or dot, and after SELECT or SELECT DISTINCT, but 102 (multiplication) after a name
// or after ALL. A minus before a digit belongs to the number in "a -1", but is an operator of its
// own in "a-b" and "-x". Unclosed quotes run to the end of the text instead of failing.
TEST_F(TokenizerTest, EveryCharacterLandsInATypedToken) {
  struct Case {
    const char* text;
    const char* tokens;
  } cases[] = {
      {"select", "1001:select"},
      {"SeLeCt", "1001:SeLeCt"},
      {"'it''s'", "1:it's<'it''s'>"},
      {"'abc", "1:abc<'abc>"},
      {"a-b", "3:a 100:- 3:b"},
      {"a -1", "3:a 4:_ 5:-1"},
      {"-x", "100:- 3:x"},
      {"--x y\n--", "2:--x_y 4:\\n 2:--"},
      {"*", "116:*"},
      {"select *", "1001:select 4:_ 116:*"},
      {"select distinct  *", "1001:select 4:_ 1206:distinct 4:__ 116:*"},
      {"a, *", "3:a 117:, 4:_ 116:*"},
      {"a.*", "3:a 107:. 116:*"},
      {"a*b", "3:a 102:* 3:b"},
      {"select all *", "1001:select 4:_ 1212:all 4:_ 102:*"},
      {"abc123", "3:abc123"},
      {"123abc", "5:123 3:abc"},
      {"1.2.3", "5:1.2.3"},
      {"a<>b<=c>=d", "3:a 114:<> 3:b 110:<= 3:c 112:>= 3:d"},
      {"<a", "109:< 3:a"},
      {"a>b", "3:a 111:> 3:b"},
      {"x+y/z;=(),", "3:x 101:+ 3:y 103:/ 3:z 106:; 113:= 104:( 105:) 117:,"},
      {"\"a\"\"b\"", "3:a\"b<\"a\"\"b\">"},
      {"\"select\"", "3:select<\"select\">"},
      {"`a\\`b`", "3:a\\`b<`a\\`b`>"},
      {"`open", "3:open<`open>"},
      {"a`b c`d", "3:a`b_c`d"},
      {"x!y", "3:x!y"},
      {"é1", "3:é1"},
      {" \t\r\n", "4:_\\t\\r\\n"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Scan(c.text), c.tokens) << c.text;
}

TEST_F(TokenizerTest, PositionsCountLinesColumnsAndOffsets) {
  Tokenizer scanner(S("a\n  <=b"), nullptr);
  struct Span {
    int32_t startOffset, endOffset, startColumn, endColumn, startLine, endLine;
  } expected[] = {{0, 1, 1, 2, 1, 1}, {1, 4, 2, 3, 1, 2}, {4, 6, 3, 5, 2, 2}, {6, 7, 5, 6, 2, 2}};
  for (const Span& e : expected) {
    Token* t = scanner.nextToken();
    // An assertion, not an expectation, because the next statement dereferences the token.
    ASSERT_NE(t, nullptr);
    // Comparing whole vectors makes a failure print all six numbers of the token together.
    EXPECT_EQ((std::vector<int32_t>{t->startOffset, t->endOffset, t->startColumn, t->endColumn, t->startLine,
                                    t->endLine}),
              (std::vector<int32_t>{e.startOffset, e.endOffset, e.startColumn, e.endColumn, e.startLine, e.endLine}))
        << Dump(*t);
  }
  EXPECT_EQ(scanner.nextToken(), nullptr);
}

// Dotted names join only when nothing stands between the parts: "s.t.c" is one token, "s . t"
// stays five. Each token skipped inside a keyword group becomes one blank in the text, so the
// blank, comment and line end in "ORDER --c\nBY" give three, while sourceText keeps the original.
// Word order does not change the code: BY ORDER gets the number of ORDER BY.
TEST_F(TokenizerTest, NamesAndKeywordGroupsAreJoined) {
  struct Case {
    const char* text;
    std::string tokens;
  } cases[] = {
      {"s.t.c", "3:s.t.c"},
      {"s . t", "3:s 4:_ 107:. 4:_ 3:t"},
      {"\"a\".\"b\"", "3:\"a\".\"b\""},
      {"a.*", "3:a. 116:*"},
      {"order  by", "2904420:order_by<order__by>"},
      {"ORDER --c\nBY", "2904420:ORDER___BY<ORDER_--c\\nBY>"},
      {"LEFT OUTER JOIN", "4511883:LEFT_OUTER_JOIN"},
      {"BY ORDER", "2904420:BY_ORDER"},
      {"select distinct a", std::to_string(GR_SELECT_DISTINCT) + ":select_distinct 4:_ 3:a"},
      {"with sample of 5", std::to_string(GR_WITH_SAMPLE_OF) + ":with_sample_of 4:_ 5:5"},
      {"left join", std::to_string(GR_LEFT_JOIN) + ":left_join"},
      {"order by by", "2904420:order_by 4:_ 1204:by"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Rewritten(c.text), c.tokens) << c.text;
}

// current is null both before the first next and after the last token. nextSignificant passes over
// the blanks and the comment to reach b.
TEST_F(TokenizerTest, TheCursorStartsBeforeTheFirstTokenAndOnlyMovesOn) {
  TokenizerAdv empty(S(""), nullptr);
  EXPECT_EQ(empty.current(), nullptr);
  EXPECT_EQ(empty.next(), nullptr);

  TokenizerAdv tokens(S("a  -- c\n b"), nullptr);
  EXPECT_EQ(tokens.current(), nullptr);
  EXPECT_EQ(U8(tokens.next()->text), "a");
  EXPECT_EQ(U8(tokens.nextSignificant()->text), "b");
  EXPECT_EQ(tokens.next(), nullptr);
  EXPECT_EQ(tokens.current(), nullptr);
  // Joined tokens carry no positions.
  TokenizerAdv joined(S("x.y"), nullptr);
  Token* t = joined.next();
  EXPECT_EQ(std::vector<int32_t>({t->startOffset, t->endOffset, t->startLine, t->endLine}),
            std::vector<int32_t>({0, 0, 0, 0}));
}

// Lookup ignores case, returns 0 for an unknown word, and needs the whole word: "frobs" does not
// match "frob".
TEST_F(TokenizerTest, KeywordTablesFindTheLaterOfTwoEntries) {
  TokenList table;
  table.add(S("Frob"), 7);
  EXPECT_EQ(table.lookup(S("FROB")), 7);
  table.add(S("frob"), 9);
  EXPECT_EQ(table.lookup(S("fRoB")), 9);
  EXPECT_EQ(table.lookup(S("frobs")), 0);
  Tokenizer scanner(S("frob select"), &table);
  EXPECT_EQ(scanner.nextToken()->type, 9);
  // Steps over the blank between the two words.
  scanner.nextToken();
  EXPECT_EQ(scanner.nextToken()->type, Word);  // a table of its own knows no SELECT

  // The default table is one shared object, so two calls must return the same pointer.
  TokenList* shared = defaultKeywords();
  EXPECT_EQ(shared, defaultKeywords());
  EXPECT_EQ(shared->lookup(S("varchar")), KW_VARCHAR);
  EXPECT_EQ(shared->lookup(S("to")), KW_TO);
}

// The group codes are sums, so the numbers must keep every group apart:
// no other pair or triple of token types (operators, keywords, groups
// already made) adds up to a group's code.
TEST(TokenizerGroups, NoOtherTypesSumToAGroupsCode) {
  std::vector<int32_t> types = {0, 1, 2, 3, 4, 5};
  for (int32_t t = 100; t <= 117; t++) types.push_back(t);
  for (auto [first, last] : {std::pair{1001, 1016}, {1100, 1106}, {1200, 1217}, {1219, 1254}, {1500, 1506}})
    for (int32_t t = first; t <= last; t++) types.push_back(t);
  // Guards the ranges above: 6 basic types and 18 operators make 24, and 16 + 7 + 18 + 36 + 7
  // keywords make 84. A new token type has to be added to the ranges and to this count.
  ASSERT_EQ(types.size(), 24u + 84u);
  // Each group's code is reached by its own members only.
  size_t pairs = 0, triples = 0;
  // Starting b at a, and c at b, visits each combination once regardless of order, repeats
  // included. That is enough because a sum does not depend on the order of its parts.
  for (size_t a = 0; a < types.size(); a++)
    for (size_t b = a; b < types.size(); b++) {
      pairs += isTwoKeywordGroup(groupCode(types[a], types[b]));
      EXPECT_FALSE(isThreeKeywordGroup(groupCode(types[a], types[b])));
      for (size_t c = b; c < types.size(); c++) triples += isThreeKeywordGroup(groupCode(types[a], types[b], types[c]));
    }
  // A higher count means that some further combination hits a group's code; a lower one means that
  // a group is no longer reached.
  EXPECT_EQ(pairs, 44u);
  EXPECT_EQ(triples, 6u);
  // A joined token (a group code) never joins a further group.
  std::vector<int32_t> made;
  for (size_t a = 0; a < types.size(); a++)
    for (size_t b = a; b < types.size(); b++) {
      if (isTwoKeywordGroup(groupCode(types[a], types[b]))) made.push_back(groupCode(types[a], types[b]));
      for (size_t c = b; c < types.size(); c++)
        if (isThreeKeywordGroup(groupCode(types[a], types[b], types[c])))
          made.push_back(groupCode(types[a], types[b], types[c]));
    }
  std::vector<int32_t> all = types;
  all.insert(all.end(), made.begin(), made.end());
  // Pairs and triples are tried with at least one joined token among them, the others taken from
  // the plain types and the joined ones alike.
  for (int32_t g : made)
    for (int32_t t : all) {
      EXPECT_FALSE(isTwoKeywordGroup(groupCode(g, t))) << g << " " << t;
      for (int32_t u : all) EXPECT_FALSE(isThreeKeywordGroup(groupCode(g, t, u))) << g << " " << t << " " << u;
    }
}

}  // namespace
