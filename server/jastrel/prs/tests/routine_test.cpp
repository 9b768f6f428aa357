/*
 * Parses routine, trigger and schema statements with the real grammar and checks the chunks that
 * come out. A chunk's root is an array of 64-bit words with its tag in word 0 and values, links or
 * strings in the others; the tests first compare lists of root tags and then follow single words
 * into the nodes. Grammar::run empties the parse memory and the chunk source, so pointers taken
 * from roots() or parsed() hold only until the next run. The last test rebuilds the parse memory
 * from small blocks and checks where the chunk headers lie.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "server/jastrel/prs/tests/parse_fixture.h"

namespace {

// Links in a node are plain addresses, so a cast is enough to follow one. A zero link becomes a
// null pointer, which ends the list loops; nothing here checks for it before a dereference.
const int64_t* at(int64_t link) { return reinterpret_cast<const int64_t*>(link); }
// Nothing in a word tells whether it is a string or a node, so the caller has to know the layout
// of the node.
const char* text(int64_t link) { return reinterpret_cast<const char*>(link); }

class Routines : public Grammar {
 protected:
  // Also works after a refused statement, whose chunks written up to the refusal can still be
  // read.
  std::vector<int64_t> tags() {
    std::vector<int64_t> out;
    for (const int64_t* r : roots()) out.push_back(r[0]);
    return out;
  }
  // The chunk roots of a statement that must parse into n chunks; none when
  // it does not.
  std::vector<const int64_t*> parsed(const std::string& stmt, size_t n) {
    Outcome o = run(stmt);
    // Not fatal, because a fatal gtest check cannot be used in a function that returns a value.
    // The empty vector stands for the failure, and callers return on it before they index.
    EXPECT_EQ(o.raised, 0) << stmt << ": " << o.message;
    auto r = roots();
    EXPECT_EQ(r.size(), n) << stmt;
    return r.size() == n ? r : std::vector<const int64_t*>{};
  }
};

struct ChunkCase {
  const char* text;
  int64_t kind;  // statement kind, or the negated abort code
  std::vector<int64_t> chunks;  // root tags in the order written
};

// Routines are written head first, then each body statement, with begin and
// end markers around compound and control statements.
TEST_F(Routines, BodiesAreWrittenAsChunksInTextOrder) {
  // In the IF case the head 2091 is followed by one marker for each branch, each with the 2103 of
  // its SET behind it, and 2102 closes the list. LOOP and WHILE share the markers 2115 and 2116. A
  // handler's action follows the handler's 2130 as a chunk of its own when it is a statement such
  // as SET or CALL; a bare q() adds no chunk, so the undo handler's 2130 is followed directly by
  // the 2149 of SIGNAL.
  const ChunkCase cases[] = {
      {"create procedure p (in a int, out b int) begin set b = a; end", 2091, {2091, 2100, 2103, 2101}},
      {"create function m.f (x int) returns int return x + 1", 2092, {2092, 2098}},
      {"create procedure p () l1: loop leave l1; end loop l1", 2091, {2091, 2115, 2119, 2116}},
      {"create procedure p () repeat set x = x + 1; until x > 3 end repeat", 2091, {2091, 2209, 2103, 2210}},
      {"create procedure p () while x < 3 do set :x = x + 1; end while", 2091, {2091, 2115, 2103, 2116}},
      {"create procedure p () if c = 1 then set x = 1; elseif c = 2 then set x = 2; else set x = 3; end if",
       2091,
       {2091, 2094, 2103, 2095, 2103, 2096, 2103, 2102}},
      {"create procedure p () case c when 1 then set x = 1; when 2 then leave l; else return; end case", 2091,
       {2091, 2109, 2110, 2103, 2110, 2119, 2111, 2098, 2114}},
      {"create procedure p () for r as cur cursor for select a from t do set x = r.a; end for", 2091,
       {2091, 2117, 2103, 2118}},
      {"create procedure p () begin atomic declare c cursor for select a from t; "
       "declare continue handler for not found set x = 1; open c; fetch next c into :a, :b; close c; end",
       2091,
       {2091, 2100, 2123, 2130, 2103, 2121, 2120, 2122, 2101}},
      {"create procedure p () begin declare a, b int default 0; declare e condition for sqlstate value '23000'; "
       "declare d diagnostics; declare exit handler for sqlstate '23000', '23505' call q(1); "
       "declare undo handler for sqlwarning q(); "
       "signal sqlstate '45000' ('text'); signal e; get diagnostics :n.row_count, m.more; "
       "get diagnostics exception 1 m.message_text, s.returned_sqlstate; "
       "select a into x, :y from t where b = 1; call q(); commit work; rollback; return; end",
       2091,
       {2091, 2100, 2104, 2129, 2211, 2130, 2097, 2130, 2149, 2149, 2137, 2138, 2128, 2097, 1072, 1073, 2098, 2101}},
      // A routine declared inside a body: its head and body are chunks of their
      // own, and the statement stays a function.
      {"create function f () returns int begin create procedure q () set x = 1; return 1; end", 2092,
       {2092, 2100, 2091, 2103, 2098, 2101}},
      {"create procedure p () begin end", 2091, {2091, 2100, 2101}},
      {"create procedure p () begin insert into t values (1)~ delete from t where a = 1~ end", 2091,
       {2091, 2100, 2015, 2017, 2101}},
      // The trigger's header and action are written before it is refused.
      {"create trigger tr after update of a, b on t referencing old as o new table as n for each row "
       "when (t.a > 0) begin set x = 1; end",
       -64,
       {2080, 2100, 2103, 2101}},
      {"create schema s create table t (a int) create view v as select a from t", 2150,
       {2010, 2245, 2014, 1059, 2246, 2150}},
      {"create schema s authorization u create procedure p () set x = 1 grant select on t to u "
       "create domain d int",
       2150,
       {2091, 2103, 2247, 352, 2249, 2214, 2244, 2150}},
      {"create schema authorization u", 2150, {2150}},
  };
  for (const ChunkCase& c : cases) {
    Outcome o = run(c.text);
    // A refused statement has only its code compared, because Outcome.kind is filled in on success
    // alone.
    if (c.kind < 0) {
      EXPECT_EQ(o.raised, c.kind) << c.text;
    } else {
      EXPECT_EQ(o.raised, 0) << c.text << ": " << o.message;
      EXPECT_EQ(o.kind, c.kind) << c.text;
    }
    // Compared for refused statements too: the trigger must leave its four chunks although it
    // raises -64.
    EXPECT_EQ(tags(), c.chunks) << c.text;
  }
}

TEST_F(Routines, RefusalsAndWordChecks) {
  // A parse that fails without a code of its own raises -20, so -64 shows that the form was
  // singled out for refusal and was not merely unreadable. FETCH PRIOR gives -64, while an unknown
  // word before HANDLER gives -20.
  const Case cases[] = {
      {"create procedure p () begin declare x row like t; end", -64},
      {"create procedure p () begin declare x row like table t; end", -64},
      {"create procedure p () begin declare x row (a int, b char); end", -64},
      {"create procedure p () begin declare foo handler for sqlexception set x = 1; end", -20},
      {"create procedure p () begin declare c cursor with foo for select a from t; end", -20},
      {"create procedure p () fetch prior c", -64},
      {"create procedure p () fetch last c", -64},
      {"create procedure p () fetch absolute 3 c", -64},
      {"create procedure p () fetch relative n c", -64},
      {"create procedure p () begin set x = 1 end", -20},      // a statement needs its terminator
      {"create procedure p () if c then set x = 1; end", -20}, // END IF
      {"create procedure p () begin declare x int; end x y", -20},
      {"create schema s alter domain d drop dictionary", -64},  // no element of that kind
      {"create schema s create trigger tr before insert on t set x = 1", -64},
      {"enable trigger tr", -64},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.text).raised, c.result) << c.text;
    // Both codes share this SQLSTATE, so only the raised code tells them apart.
    EXPECT_EQ(standinLastCond().sqlstate, "42000") << c.text;
  }
}

TEST_F(Routines, HeadsListTheirParametersLastFirst) {
  ASSERT_EQ(run("create procedure m.p (in a int, out b int, inout c char(2), d int) set b = a").raised, 0);
  // The bare name, without its qualifier m.
  EXPECT_STREQ(env_.acRoutineName, "p");
  const int64_t* head = roots().front();
  // In a name node word 0 is the name and word 1 the qualifier.
  EXPECT_STREQ(text(at(head[1])[0]), "p");
  EXPECT_STREQ(text(at(head[1])[1]), "m");
  std::vector<std::pair<int64_t, std::string>> params;
  // Word 0 is the mode, word 1 the link to the parameter written before, word 2 the name. The
  // modes are 1 for IN, 2 for OUT and 3 for INOUT; d is written without one and gets 0.
  for (const int64_t* p = at(head[2]); p; p = at(p[1])) params.emplace_back(p[0], text(p[2]));
  const std::vector<std::pair<int64_t, std::string>> want = {{0, "d"}, {3, "c"}, {2, "b"}, {1, "a"}};
  EXPECT_EQ(params, want);
  ASSERT_EQ(run("create function f () returns decimal(5, 2) return 1").raised, 0);
  // Fetched again, since the second run has reset the memory the old head lay in.
  head = roots().front();
  // Empty parentheses give a zero link and not a list node without entries. Word 3 holds the
  // RETURNS type.
  EXPECT_EQ(head[2], 0);
  EXPECT_NE(head[3], 0);
}

TEST_F(Routines, DeclarationNodes) {
  // Seven chunks: head, begin, the variables, the handler, two cursors and end. The handler's q(1)
  // is not among them; it sits in words 1 and 2 of the handler node.
  auto r = parsed("create procedure p () begin declare a, b int default 0; "
                  "declare exit handler for sqlstate '23000', '23505' q(1); "
                  "declare c cursor with hold for select a from t for update of a, b; "
                  "declare d cursor for select a from t for read only; end", 7);
  if (r.empty()) return;
  const int64_t* vars = r[2];
  // One DECLARE with two names is one chunk. The names hang on word 1, last first, each linking to
  // the one before it through its own word 1, and the default is stored once for both.
  EXPECT_STREQ(text(at(vars[1])[3]), "b");
  EXPECT_STREQ(text(at(at(vars[1])[1])[3]), "a");
  EXPECT_NE(vars[3], 0);  // the default
  const int64_t* handler = r[3];
  EXPECT_STREQ(text(handler[3]), "exit");
  EXPECT_STREQ(text(at(handler[1])[0]), "q");
  EXPECT_NE(handler[2], 0);  // the argument list
  // The handler's condition node keeps its SQLSTATE list in word 2, again last first, with a zero
  // link at the end.
  const int64_t* states = at(at(handler[4])[2]);
  EXPECT_STREQ(text(states[0]), "23505");
  EXPECT_STREQ(text(at(states[1])[0]), "23000");
  EXPECT_EQ(at(states[1])[1], 0);
  const int64_t* cursor = r[4];
  EXPECT_STREQ(text(cursor[1]), "c");
  // Word 2 is 1 for WITH HOLD; the second cursor, declared without it, has 0.
  EXPECT_EQ(cursor[2], 1);
  EXPECT_EQ(at(cursor[3])[0], 2014);
  // Word 4 describes the FOR clause: tag 1 with a column list for UPDATE OF, tag 2215 for READ
  // ONLY.
  EXPECT_EQ(at(cursor[4])[0], 1);
  EXPECT_NE(at(cursor[4])[2], 0);  // the columns
  EXPECT_EQ(r[5][2], 0);
  EXPECT_EQ(at(r[5][4])[0], 2215);
}

TEST_F(Routines, StatementNodes) {
  // Ten chunks: head, begin, two FETCHes, SIGNAL, GET DIAGNOSTICS, then REPEAT, its SET and its
  // UNTIL part, and end. The indices below follow that order, so r[6] and r[8] are the two ends of
  // the loop.
  auto r = parsed("create procedure p () begin fetch next c into :a, :b; fetch c into a; "
                  "signal sqlstate '45000' ('text'); get diagnostics :n.row_count; "
                  "l2: repeat set x = 1; until x > 0 end repeat l2; end", 10);
  if (r.empty()) return;
  const int64_t* fetch = r[2];
  EXPECT_STREQ(text(fetch[1]), "c");
  // Word 3 links to a node for the direction, here NEXT. It is zero when the statement names none,
  // as in the second FETCH.
  EXPECT_EQ(at(fetch[3])[0], 2142);
  // The INTO targets are linked last first through word 1, with the name in word 3, the same
  // layout as the declared variables.
  EXPECT_STREQ(text(at(fetch[2])[3]), "b");
  EXPECT_STREQ(text(at(at(fetch[2])[1])[3]), "a");
  EXPECT_EQ(r[3][3], 0);  // no direction
  const int64_t* signal = r[4];
  EXPECT_EQ(signal[1], 2131);
  EXPECT_STREQ(text(signal[2]), "45000");
  EXPECT_NE(signal[3], 0);
  const int64_t* diag = r[5];
  EXPECT_EQ(at(diag[1])[0], 722);
  EXPECT_STREQ(text(at(diag[1])[2]), "n");
  // A single requested item, so its link to a further one is zero.
  EXPECT_EQ(at(diag[1])[1], 0);
  EXPECT_STREQ(text(r[6][1]), "l2");  // the repeat's label
  EXPECT_STREQ(text(r[8][1]), "l2");  // its end label
  EXPECT_NE(r[8][2], 0);              // and its condition
}

TEST_F(Routines, TildeTerminatedStatementsStoreTextsEndingInSemicolons) {
  auto r = parsed("create procedure p () begin insert into t values (1)~ delete from t where a = 1~ end", 5);
  if (r.empty()) return;
  // Word 7 of a statement inside a body is its own text, from its first word on. The tilde that
  // ended it in the routine is stored as a semicolon.
  EXPECT_STREQ(text(r[2][7]), "insert into t values (1);");
  EXPECT_STREQ(text(r[3][7]), "delete from t where a = 1; ");  // up to the look-ahead
}

TEST_F(Routines, TriggerHeader) {
  const std::string stmt =
      "create trigger u.tr after update of a, b on t referencing old as o new table as n for each row "
      "when (t.a > 0) begin set x = 1; end";
  // Uses run() and not parsed(), which would report the refusal as a failure. The kind is read
  // from pcb_.cmdtype, since the outcome of a refused parse carries none.
  EXPECT_EQ(run(stmt).raised, -64);
  EXPECT_EQ(pcb_.cmdtype, 2080);
  const int64_t* h = roots().front();
  EXPECT_STREQ(text(at(h[1])[0]), "tr");
  EXPECT_STREQ(text(at(h[1])[1]), "u");
  // Word 2 is the time of the action, 2087 for AFTER and 2088 for BEFORE. Word 3 links to the
  // event, whose tag is 2016 for UPDATE and 2017 for DELETE.
  EXPECT_EQ(h[2], 2087);
  EXPECT_EQ(at(h[3])[0], 2016);
  // The column list is entered at a, the first one written, unlike the parameter list of a
  // routine, which starts at its last.
  EXPECT_STREQ(text(at(at(h[3])[1])[0]), "a");
  // REFERENCING gives one node for each of its two names, joined through word 1.
  EXPECT_EQ(at(h[6])[0], 2084);
  EXPECT_EQ(at(at(h[6])[1])[0], 2085);
  // 1 for FOR EACH ROW, 0 when the trigger does not say it.
  EXPECT_EQ(h[7], 1);
  const int64_t* when = at(h[8]);
  // The condition is kept as an offset and a length into the statement, not as a string. The
  // length here is 7, which leaves the parentheses out.
  EXPECT_EQ(stmt.substr(static_cast<size_t>(when[2]), static_cast<size_t>(when[3])), "t.a > 0");
  EXPECT_EQ(run("create trigger tr before delete on t order 3 call p()").raised, -64);
  h = roots().front();
  EXPECT_EQ(h[2], 2088);
  EXPECT_EQ(at(h[3])[0], 2017);
  EXPECT_NE(h[5], 0);
  EXPECT_EQ(h[7], 0);
}

TEST_F(Routines, SchemaElementDescriptors) {
  const std::string stmt = "create schema s create table t (a int) create view v as select a, b from t";
  // The six chunks are the table and its descriptor, the query, the view and its descriptor, and
  // last the schema. A descriptor comes right after the element it describes.
  auto r = parsed(stmt, 6);
  if (r.empty()) return;
  const int64_t* table = r[1];
  // Word 3 repeats the tag of the element's own chunk, 2010 here and 1059 for the view. Word 1 is
  // the offset of the element in the statement text.
  EXPECT_EQ(table[3], 2010);
  EXPECT_EQ(stmt.substr(static_cast<size_t>(table[1]), 6), "create");
  // Word 4 points to column headings, which only the view has here.
  EXPECT_EQ(table[4], 0);
  const int64_t* view = r[4];
  EXPECT_EQ(view[3], 1059);
  const char* headings = text(view[4]);
  ASSERT_NE(headings, nullptr);
  EXPECT_STREQ(headings, "a");
  // The headings lie one after another, each with its terminating zero, so the second starts one
  // letter and one zero after the first.
  EXPECT_STREQ(headings + 2, "b");
  const int64_t* schema = r[5];
  EXPECT_STREQ(text(at(schema[1])[1]), "s");
  EXPECT_EQ(at(schema[2])[0], 2246);  // the elements, last first
  EXPECT_EQ(at(at(schema[2])[1])[0], 2245);
}

// Keywords of one statement are names in another; the retry reads a keyword
// as a name where no keyword fits.
TEST_F(Routines, KeywordsAsNames) {
  // One word can play both parts in a statement: in "declare cursor cursor for" the first is the
  // name and the second the keyword. The retry does not rescue everything, as "end end end" is
  // still refused.
  const Case cases[] = {
      {"create procedure p () begin declare cursor cursor for select a from t; open cursor; end", 2091},
      {"create procedure p () begin declare number int; get diagnostics number.number; end", 2091},
      {"create procedure p () begin declare hold cursor with hold for select hold from t; end", 2091},
      {"create procedure p () begin declare continue handler for sqlstate '0' set handler = 1; end", 2091},
      {"create procedure p () set begin = 1", 2091},
      {"create procedure p () begin declare c int; fetch c into c; end", 2091},
      {"create function returns (returns int) returns int return returns", 2092},
      {"create procedure sql (c int, name char) set c = 1", 2091},  // words of the routine context
      {"select cursor, handler, diagnostics, hold from procedure", 2014},
      {"select row_count, sqlstate, found from t", 2014},
      {"create table handler (cursor int, signal int)", 2010},
      {"create procedure p () begin declare x int; end end end", -20},
      {"create procedure p () begin signal sqlstate '45000'; end", 2091},
      {"create procedure p () begin commit work; end", 2091},
      {"create procedure p () begin set x = 1; signal sqlstate '45000'; end", 2091},
      {"create procedure p () signal sqlstate '45000'", 2091},
  };
  for (const Case& c : cases) {
    Outcome o = run(c.text);
    // A positive result is a statement kind, for which no error may be raised; a negative one is
    // the code itself.
    EXPECT_EQ(o.raised, c.result < 0 ? c.result : 0) << c.text << ": " << o.message;
    if (c.result > 0) {
      EXPECT_EQ(o.kind, c.result) << c.text;
    }
  }
}

// Many chunks over a parse memory of many small blocks: each header lies at
// the end of its chunk's range, base 0, and its root is the node written.
TEST_F(Routines, ChunkHeadersHoldAcrossBlocks) {
  // Has to be replaced before run(), which resets whatever parse memory pcb_ points to and then
  // builds the nodes in it.
  pcb_.Mob = mobInstantiate(&env_, 256, 128, x_CallHeap);
  std::string body = "create procedure p () begin ";
  // Each SET gets its own variable name, so that a header leading to the wrong node is noticed.
  for (int i = 0; i < 40; ++i) body += "set x" + std::to_string(i) + " = " + std::to_string(i) + "; ";
  body += "end";
  ASSERT_EQ(run(body).raised, 0);
  // Makes sure the statement really was spread over many blocks; in a single one the checks below
  // would show little.
  EXPECT_GT(mobFragments(pcb_.Mob), 10);
  memBeginReadingChunks(&env_, pcb_.Chunkmgr);
  void* b;
  prsChunkHdr* h;
  int n = 0;
  int64_t previousEnd = 0;
  while (prsReadChunk(&env_, pcb_.Chunkmgr, &b, &h)) {
    EXPECT_EQ(reinterpret_cast<intptr_t>(b), h->rpBase) << n;
    const int64_t* root = reinterpret_cast<const int64_t*>(h->rpRoot);
    // Chunks 0 and 1 are the head and begin, 2 to 41 the assignments and 42 the end. Chunk 2 must
    // therefore set x0 and chunk 41 x39.
    if (n >= 2 && n < 42) {
      EXPECT_EQ(root[0], 2103) << n;
      EXPECT_STREQ(text(at(root[1])[0]), ("x" + std::to_string(n - 2)).c_str());
    }
    // A later chunk covers all that was built before it.
    int64_t end = mobVirtualAddr(&env_, pcb_.Mob, h) + static_cast<int64_t>(sizeof(prsChunkHdr));
    // Raw addresses in different blocks say nothing about the order of building, so the ends are
    // compared as mobVirtualAddr gives them.
    EXPECT_GT(end, previousEnd) << n;
    previousEnd = end;
    ++n;
  }
  // Head, begin, forty assignments and end. The count also catches a read loop that stops early,
  // which the checks inside it would not notice.
  EXPECT_EQ(n, 43);
}

}  // namespace
