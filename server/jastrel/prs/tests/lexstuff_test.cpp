/*
 * Checks the keyword search first on the bare tables, then through Xenglookup, which picks the
 * tables by context, and last the functions that build nodes and store text in the parser's memory
 * object. The context is passed by address: a lookup reads it and may change it, and a first word
 * also sets the command type in the lexer state. Tests that do several lookups therefore depend on
 * their order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "server/jastrel/prs/tests/lex_fixture.h"
#include "server/jastrel/sem/tree/semutl.h"

namespace {

TEST(KeywordTables, EveryEntryIsFoundInItsTable) {
  EXPECT_EQ(prsNumKeywordTables, 34);
  int64_t entries = 0;
  for (int64_t t = 0; t < prsNumKeywordTables; ++t) {
    const prsKeywordTable& tab = prsAllKeywordTables[t];
    for (int64_t i = 0; i < tab.size; ++i, ++entries) {
      const rsrv_word& w = tab.words[i];
      // Looking up every entry in its own table, in its stored spelling and in upper case, shows
      // that the table's order suits the search and that no other entry hides it.
      EXPECT_EQ(XengSearchReserved(w.rsrv_id, tab.words, tab.size), w.rsrv_value) << tab.name << " " << w.rsrv_id;
      std::string upper = w.rsrv_id;
      for (char& c : upper) c = static_cast<char>(toupper(c));
      EXPECT_EQ(XengSearchReserved(upper.c_str(), tab.words, tab.size), w.rsrv_value) << tab.name << " " << upper;
    }
  }
  // One addend for each of the 34 tables, 597 words in all. A word added to a table needs its
  // addend raised; only the total is compared, so a word moved between tables does not show here.
  EXPECT_EQ(entries, 206 + 133 + 20 + 23 + 3 + 2 + 1 + 4 + 2 + 16 + 10 + 3 + 1 + 4 + 2 + 2 + 3 + 2 + 25 + 1 + 40 + 2 +
                         13 + 4 + 3 + 6 + 6 + 8 + 6 + 24 + 4 + 8 + 7 + 3);
}

TEST(KeywordTables, SearchEdges) {
  // The match covers the whole word: both a longer and a shorter text give 0, the answer for "not
  // found".
  const rsrv_word one[] = {{42, "word"}};
  EXPECT_EQ(XengSearchReserved("word", one, 1), 42);
  EXPECT_EQ(XengSearchReserved("words", one, 1), 0);
  EXPECT_EQ(XengSearchReserved("wor", one, 1), 0);
  EXPECT_EQ(XengSearchReserved("word", one, 0), 0);
  // Starts at -1, so the 0 below shows that the size is written even when a context has no table.
  int64_t n = -1;
  EXPECT_EQ(prsContextTable(273, &n), nullptr);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(XengSearchReserved("TimeStamp", stSpecialRegisterToks, iX_SpecialRegisterSize), tok::TIMESTAMP);
  EXPECT_EQ(XengSearchReserved("serializable", stTransactionReserved, iX_TransactionSize), tok::SERIALIZABLE);
  EXPECT_EQ(XengSearchReserved("undo", stHandlerTypeReserved, iX_HandlerTypeSize), tok::HUNDO);
}

class Lookup : public LexTest {
 protected:
  // Does one lookup. The context given goes into state_, which afterwards holds the context that
  // the lookup left, so a test can check both the token and the change.
  int64_t look(const char* word, int64_t context, int8_t mode = 0) {
    user_.compatflg = mode;
    state_ = context;
    return Xenglookup(&env_, &st_, word, &state_);
  }
  int64_t state_ = 0;
};

// The same word can be a keyword under several contexts or under just one: "public" gives 354 in
// 14, 16 and 21, while "password" gives 523 in 319 and 0 in 287.
TEST_F(Lookup, ContextsSelectTheirTables) {
  struct Case {
    int64_t context;
    const char* word;
    int64_t token;
  } cases[] = {
      {3, "share", 391},          {6, "cascade", 468},     {7, "check", 400},     {8, "roshare", 543},
      {9, "changes", 552},        {10, "wdb", 461},         {410, "sort", 612},    {11, "yes", 566},
      {12, "labels", 595},        {14, "public", 354},      {16, "public", 354},   {21, "public", 354},
      {15, "locations", 604},     {22, "changes", 552},     {23, "rmid", 635},     {277, "location", 542},
      {282, "alias", 570},        {287, "autocommit", 387}, {390, "rr", 396},      {319, "password", 523},
      {352, "dbadm", 358},        {353, "createtab", 415},  {359, "work", 361},    {360, "remount", 418},
      {524, "ebcdic", 608},       {528, "keep", 832},       {536, "plan", 490},    {597, "next", 736},
      {614, "rw", 616},           {615, "ro", 617},         {680, "sql", 686},     {702, "sqlstate", 711},
      {713, "found", 716},        {735, "row_count", 722},  {735, "routine_name", 781}, {735, "routine_schema", 780},
      {754, "merge_join", 753},   {287, "with", 402},       {287, "wdb", 461},
      // Outside its context a context word is a name.
      {273, "location", 0},       {0, "share", 0},          {287, "password", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(look(c.word, c.context), c.token) << c.word << " in " << c.context;
}

TEST_F(Lookup, OrderOfTheTables) {
  // The always-reserved table wins over the initial one.
  EXPECT_EQ(look("START", -1), tok::START);
  // Context -1 means that no word has been read yet. The first word's token becomes both the next
  // context and the command type.
  EXPECT_EQ(state_, tok::START);
  EXPECT_EQ(st_.ix_CommandType, tok::START);
  // The conditional table is skipped before the first word and in 17, 702, 713.
  for (int64_t ctx : {-1, 17, 702, 713}) EXPECT_EQ(look("avg", ctx), 0) << ctx;
  EXPECT_EQ(look("avg", 0), tok::AVG);
  // The system's own table only in mode 0.
  EXPECT_EQ(look("today", 0, 0), tok::TODAY);
  // The last argument is the compatibility mode; in mode 2 the same word is left as a name.
  EXPECT_EQ(look("today", 0, 2), 0);
  // A first word that is no keyword sets context 0.
  EXPECT_EQ(look("mytable", -1), 0);
  EXPECT_EQ(state_, 0);
  EXPECT_EQ(look("SeLeCt", -1), tok::SELECT);
  EXPECT_EQ(state_, tok::SELECT);
}

// Each lookup with context -1 sets the command type anew, so the three cases do not affect each
// other. After CREATE, "default" in context 277 turns the type to SELECT; after DROP, in context
// 282, it leaves the type as it was.
TEST_F(Lookup, CommandTypeTurnsToSelect) {
  look("alter", -1);
  EXPECT_EQ(st_.ix_CommandType, tok::ALTER);
  look("Check", 0);
  EXPECT_EQ(st_.ix_CommandType, tok::SELECT);
  look("create", -1);
  look("default", 277);
  EXPECT_EQ(st_.ix_CommandType, tok::SELECT);
  look("drop", -1);
  look("default", 282);
  EXPECT_EQ(st_.ix_CommandType, tok::DROP);
}

class NodeBuilders : public LexTest {};

TEST_F(NodeBuilders, TypedNodesAreZeroFilled) {
  // Six words of eight bytes are the 48 bytes dirtied below and the length of want, so these have
  // to change together.
  ASSERT_EQ(semGetNodeSize(table_name), 6);
  // Dirty the memory object's fresh space first: allocations are not cleared.
  auto* junk = static_cast<char*>(mobAlloc(&env_, pcb_.Mob, 48));
  std::memset(junk, 0x5A, 48);
  mobReset(&env_, pcb_.Mob, 0);
  // Three values are passed for a node of six words. The other three must read as zero, although
  // the space was filled with 0x5A.
  int64_t* n = prsBuildNode(&env_, &pcb_, table_name, 3, 11, 22, 33);
  const int64_t want[6] = {11, 22, 33, 0, 0, 0};
  EXPECT_EQ(std::memcmp(n, want, sizeof want), 0);
  // Takes the number of words in place of a node type, then exactly that many values.
  int64_t* w = xbuildnode(&env_, &pcb_, 2, 7, -1);
  EXPECT_EQ(w[0], 7);
  EXPECT_EQ(w[1], -1);
  EXPECT_EQ(XengAddTabSymbInfo(&env_, &pcb_, reinterpret_cast<int64_t>(n), 99, 4), 0);
  EXPECT_EQ(n[table_name_rpszCorrName], 99);
  EXPECT_EQ(n[table_name_order], 4);
}

TEST_F(NodeBuilders, ListReversal) {
  int64_t empty = 0;
  EXPECT_EQ(parse_node_reverse(&empty), 0);
  EXPECT_EQ(empty, 0);
  int64_t* a = xbuildnode(&env_, &pcb_, 2, 1, 0);
  int64_t first = reinterpret_cast<int64_t>(a);
  EXPECT_EQ(parse_node_reverse(&first), 1);
  EXPECT_EQ(first, reinterpret_cast<int64_t>(a));
  EXPECT_EQ(a[1], 0);
  // Each new node gets the previous one as its link in word 1, so the list starts as 3, 2, 1. The
  // reversal relinks it in place, moves the head through the pointer it is given and returns the
  // number of nodes.
  int64_t* b = xbuildnode(&env_, &pcb_, 2, 2, reinterpret_cast<int64_t>(a));
  int64_t* c = xbuildnode(&env_, &pcb_, 2, 3, reinterpret_cast<int64_t>(b));
  first = reinterpret_cast<int64_t>(c);
  EXPECT_EQ(parse_node_reverse(&first), 3);
  std::string order;
  for (int64_t p = first; p; p = reinterpret_cast<int64_t*>(p)[1]) order += std::to_string(reinterpret_cast<int64_t*>(p)[0]);
  EXPECT_EQ(order, "123");
}

TEST_F(NodeBuilders, SymbolsAreBounded) {
  std::string longName(300, 'n');
  // The name of 300 characters is cut to 128 and still ends in a NUL. The 5 and 6 are not
  // addresses; they only show which field each argument goes to.
  tnode* t = xsymboltable(&env_, &pcb_, longName.c_str(), 5, 6);
  EXPECT_EQ(t->varno, -1);
  EXPECT_EQ(t->fldno, -1);
  EXPECT_EQ(reinterpret_cast<int64_t>(t->corrname), 5);
  EXPECT_EQ(reinterpret_cast<int64_t>(t->uSchemaName), 6);
  EXPECT_EQ(t->typesymb, 0);
  EXPECT_EQ(std::strlen(t->symbol), 128u);
}

TEST_F(NodeBuilders, StoredText) {
  start("insert into t values (1)");
  // The start is an offset into the statement, but the end is a pointer just past the last
  // character wanted.
  auto text = [&](int64_t from, const char* to) {
    return std::string(reinterpret_cast<const char*>(prsStoreText(&env_, &pcb_, from, to)));
  };
  const char* s = pcb_.cmdstr;
  EXPECT_EQ(text(0, s + 6), "insert");
  EXPECT_EQ(text(12, s + 100), "t values (1)");  // never past the text's end
  // The statement has 24 characters, so offset 24 is at its NUL and gives an empty text, while 25
  // lies past it and raises an error.
  EXPECT_EQ(text(24, s + 25), "");
  excStatus_t st;
  // Starts at 0, so finding -213 afterwards also shows that the handler ran.
  int64_t code = 0;
  excTry(
      env_.exceptions, st, [&] { text(25, s + 25); },
      [&](excStatus_t& x) {
        code = reinterpret_cast<struct excERROR*>(x.peType)->error;
        EXPECT_STREQ(x.peType->acMessage, "internal error: prsStoreText");
        x.peType = nullptr;
      },
      excNoFinally);
  EXPECT_EQ(code, -213);
}

}  // namespace
