// The row-wise bulk load over the real dictionary (the catalog's double
// serving its rows) and the bridge's fake engine: load start and its
// refusals, name splitting, blocks in the bytes the client library sends,
// malformed blocks, the load end and the end at close.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "server/jastrel/load/load.h"
#include "server/jastrel/dd/tests/dd_fixture.h"
#include "server/jastrel/ddl/coldefault.h"
#include "server/jastrel/session/misc/misc.h"
#include "server/jastrel/util/testing/standin.h"
#include "server/jastrel/util/xsem.h"

namespace {

using namespace dd_test;

// SetUp gives table T this TableId, and the start test expects the same number as the engine's
// relation id. Columns 1 to 4 of T are expected back as attributes 1001 to 1004, so the constants
// must follow the order of the addColumn calls.
constexpr int64_t kTable = 30;
constexpr AID kAttA = 1001, kAttB = 1002, kAttC = 1003, kAttD = 1004;

// A descriptor of n variables with name buffers.
struct Area {
  // The vector zeroes the descriptor, so fields not set here start as 0. Each sqlname points into
  // this object's own names, so those strings must not be reallocated, and a copied Area would
  // still point at the buffers of its source.
  explicit Area(int n) : buf(SQLDASIZE(n)), names(static_cast<size_t>(n), std::string(32, '\0')) {
    d()->sqln = static_cast<int16_t>(n);
    d()->sqld = static_cast<int16_t>(n);
    for (int i = 0; i < n; i++) {
      var(i)->sqlname = names[static_cast<size_t>(i)].data();
      var(i)->sqlnamecap = 32;
    }
  }
  // The delegated constructor has already set the name pointers, so the names are written in
  // place. A name may have at most 31 characters, which leaves one byte of its 32 for the NUL.
  Area(std::vector<const char*> cols) : Area(static_cast<int>(cols.size())) {
    for (size_t i = 0; i < cols.size(); i++) strcpy(names[i].data(), cols[i]);
  }
  sqlda* d() { return reinterpret_cast<sqlda*>(buf.data()); }
  sqlvar* var(int i) { return sqlda_var(d(), i); }
  std::vector<char> buf;
  std::vector<std::string> names;
};

// One column of a block as the client library lays it out: fixed fields of
// width bytes (the text, a NUL unless it fills the field; "\x7f" NULL), or
// long binary items (8-byte little-endian length, bytes, padding to 8).
struct Column {
  int32_t width;  // 0: long binary items
  std::vector<std::string> values;
  // With width 8, "ab" becomes two characters and six NULs, while "toolongx" fills the field with
  // no NUL. With width 0, "yy" becomes the length word 2, two bytes and six bytes of padding, 16
  // in all.
  std::string bytes() const {
    std::string out;
    for (const std::string& v : values) {
      if (width == 0) {
        uint64_t len = v.size();
        out.append(reinterpret_cast<const char*>(&len), 8);
        out += v;
        // The outer remainder keeps a value of 8 or 16 bytes from getting 8 needless padding
        // bytes. The padding is not zero, so a walk that took it for data would show up in the
        // loaded values.
        out.append((8 - v.size() % 8) % 8, '\xAA');
      } else {
        std::string f = v.substr(0, static_cast<size_t>(width));
        f.resize(static_cast<size_t>(width), '\0');
        out += f;
      }
    }
    return out;
  }
};

// A block of rows: the data area, the status area and the extents the
// request decoder would give them.
struct Block {
  // An extent is a pair of offset and length, so the length for column c is at ext[2 * c + 1]. It
  // leaves out the 8 spare bytes. Three rows of width 12 give the pair 0, 36.
  Block(std::vector<Column> cols, int64_t rows) : data(static_cast<int>(cols.size())), status(1), n(rows) {
    for (size_t c = 0; c < cols.size(); c++) {
      std::string b = cols[c].bytes();
      b.append(8, '\0');  // the walks may never reach it
      bytes.push_back(std::vector<char>(b.begin(), b.end()));
      ext.push_back(0);
      ext.push_back(static_cast<int64_t>(b.size()) - 8);
    }
    // The pointers are taken in a second pass, once bytes has its final size. They lead into this
    // Block's own buffers, so the Block must outlive the call that reads its descriptors.
    for (size_t c = 0; c < cols.size(); c++) {
      data.var(static_cast<int>(c))->sqllen = cols[c].width;
      data.var(static_cast<int>(c))->sqldata = bytes[c].data();
    }
    // The spare entry keeps the pointer valid with zero rows and gives a three-row block room for
    // a claimed fourth row. The fill of -1 differs from each status the tests expect, so a row
    // whose status was not written is noticed.
    statuses.assign(static_cast<size_t>(std::max<int64_t>(rows, 0)) + 1, -1);
    status.var(0)->sqltype = 6;
    status.var(0)->sqllen = 2;
    status.var(0)->sqldata = reinterpret_cast<char*>(statuses.data());
    // A status takes two bytes, so three rows give an extent of 6.
    statusExt = {0, 2 * std::max<int64_t>(rows, 0)};
  }
  std::vector<std::vector<char>> bytes;
  std::vector<int64_t> ext;
  std::vector<int64_t> statusExt;
  Area data, status;
  std::vector<int16_t> statuses;
  int64_t n;
};

// What one engine row load received.
struct Loaded {
  std::vector<AID> attrs;
  // This is the operation code from the pair list's what field, which tells a load (272) from the
  // domain indexing (274).
  ARG kind = 0;
  uint64_t rows = 0;
  std::vector<std::vector<std::string>> cols;  // "<null>" for the empty value
};

// The fixture puts one session, user_, in front of the fake engine. begin() and send() call the
// API entry points as a request would, and capture() records what reaches rel_load, so a test can
// compare the client's block with the engine's values. Process globals are changed in SetUp and
// put back in TearDown, and some tests call that pair again for each case.
class Load : public Dd {
 public:
  void SetUp() override {
    Dd::SetUp();
    catalog();
    addTable("T", kTable, 10, "B", 24);
    addColumn(kTable, 1, "A", 2, 4);   // integer
    addColumn(kTable, 2, "B", 9, 5);   // varchar(5)
    addColumn(kTable, 3, "C", 23, 0);  // binary without length
    addColumn(kTable, 4, "D", 9, 8);   // varchar(8), left out mostly
    // The last letter decides how a start on the table is refused: U as a view, S as a system
    // table and N as a snapshot.
    addTable("V", 31, 10, "U");
    addTable("SYS", 32, 10, "S");
    addTable("SNAP", 33, 10, "N");
    // Counts the enabled constraints of the table in in[0], leaving out type NN. A NOT NULL on a
    // column therefore keeps the count at 0, while an enabled UK row makes it 1, which the start
    // refuses with -146.
    catFakeDefine(1485, {{integerT}, {integerT}, false, [](envblock*, const CatFakeRow& in) {
                           int64_t n = 0;
                           for (const CatFakeRow& c : catFakeTable("constraints"))
                             n += same(at("constraints", c, "TableId"), in[0]) &&
                                  rtrim(at("constraints", c, "Type").s) != "NN" && at("constraints", c, "Enabled").s == "Y";
                           return CatFakeResult{{{catFakeInt(n)}}};
                         }});
    // Finds a column's default by table and column number, in the rows addDefault() writes.
    catFakeDefine(2030, {{integerT, integerT}, {integerT, integerT}, false,
                         select("defaults", {"TableId", "ColNo"}, {"Expr", "ExprSize"})});
    env_.defaultDomains = defaultBootDomains;
    // A table name without a schema resolves to this one, so "T" and "SALES.T" are the same table.
    strcpy(user_.achCurrentSqlid, "SALES");
    user_.dbid = 0;
    user_.hCtx = 12;
    // With maxusers at 1, user_ serves as an array of one session. A test that raises maxusers
    // while other sessions are to be looked at must point x_active to an array of that size.
    x_active = &user_;
    savedUsers_ = x_startup.maxusers;
    x_startup.maxusers = 1;
    env_.curusr = 0;
    env_.secuoff = 1;
    user_.pvTempPool = TempPoolInitialize(&env_);
    x_hLoadCtxGlobal = -1;
    XSemMutexOpen(&env_, &x_InServerMutex, mtxBusy);
    savedCpus_ = x_CpuCount;
    // A start with room for users answers this number, so the tests expect 4 on a machine with any
    // CPU count.
    x_CpuCount = 4;
    rollbacksBefore_ = fakeRollbackCount();
    // Transactions keep the session's schema.
    fakeSetDictionary(nullptr, [](envblock*, const char*) { return true; });
    // The hook runs with the call already at the end of the fake's log, which is where capture()
    // looks for it. A test that sets its own hook stops loads_ from growing.
    fakeOnCall([this](const std::string& name) {
      if (name == "rel_load") capture();
    });
  }
  void TearDown() override {
    // An open load is rolled back first, while the temp pool, the mutex and x_active are still
    // there for it to use. run() takes up a raise, so the rest of the teardown still happens.
    if (user_.p2Phaze) run([&] { LoadEnd(&env_, 0); });
    TempPoolDestroy(&env_);
    fakeOnCall(nullptr);
    fakeSetDictionary(nullptr, nullptr);
    thread_.plValueExtents[0] = thread_.plValueExtents[1] = nullptr;
    XSemMutexClose(&env_, &x_InServerMutex);
    x_active = nullptr;
    x_startup.maxusers = savedUsers_;
    x_CpuCount = savedCpus_;
    x_hLoadCtxGlobal = -1;
    Dd::TearDown();
  }
  // Arguments 0 to 2 of rel_load are the attribute pairs, one value array per attribute and the
  // row count. The values are copied into strings here because the log holds bare pointers to
  // them.
  void capture() {
    const FakeCall& c = fakeCalls().back();
    const auto* pairs = reinterpret_cast<const RPAIRS*>(c.args[0]);
    const auto* const* vals = reinterpret_cast<const VALS* const*>(c.args[1]);
    Loaded l;
    l.kind = pairs->what;
    l.rows = c.args[2];
    for (ARG i = 0; i < pairs->argc; i++) {
      // The load names the same attribute on both sides of a pair.
      EXPECT_EQ(pairs->pairs[i].fst, pairs->pairs[i].snd);
      l.attrs.push_back(pairs->pairs[i].fst);
      std::vector<std::string> col;
      for (uint32_t r = 0; r < vals[i]->argc; r++) {
        const VAL& v = vals[i]->u.vals[r];
        // The engine takes a value of length 0 as NULL, so an empty text and a NULL look the same
        // in the recorded columns.
        col.push_back(v.len == 0 ? std::string("<null>") : std::string(reinterpret_cast<const char*>(v.val), v.len));
      }
      l.cols.push_back(col);
    }
    loads_.push_back(l);
  }
  // A default row for column colNo of the table: an integer literal.
  void addDefault(int64_t colNo, const char* literal) {
    // The 16 bytes beyond the struct leave room for the literal, which is stored by length without
    // a NUL. The tests call this before begin(), since the start looks the default up.
    std::string blob(sizeof(ddlColDefault) + 16, '\0');
    auto* d = reinterpret_cast<ddlColDefault*>(blob.data());
    d->shTag = 1043;
    d->shDefLen = static_cast<int64_t>(strlen(literal));
    memcpy(d->acData, literal, strlen(literal));
    // One blob id per column: column 4 gets 904. ExprSize below is the size of the whole blob, not
    // of the literal.
    const int64_t blobId = 900 + colNo;
    standinBlobPut(blobId, blob);
    catFakeTable("defaults").push_back(row("defaults", {{"TableId", catFakeInt(kTable)},
                                                        {"ColNo", catFakeInt(colNo)},
                                                        {"Expr", catFakeInt(blobId)},
                                                        {"ExprSize", catFakeInt(static_cast<int64_t>(blob.size()))}}));
  }
  void security(bool off) { env_.secuoff = off; }
  void notNull(int64_t colNo, int64_t id) { addCons(id, kTable, "NN", {colNo}); }
  // Starts a load with two descriptors of equal size and keeps the answered types in out_. An
  // empty list names no column, and the load then covers the table's columns in their own order. A
  // raise is turned into 1000 plus its code, so a raised -292 comes back as 708 and cannot pass
  // for a returned -292.
  int64_t begin(const char* table, std::vector<const char*> cols) {
    Area in(cols), out(static_cast<int>(cols.size()));
    out_ = {};
    QueryValues q{};
    // The request field takes a pointer to writable characters, so the name is copied out of the
    // constant.
    std::string text = table;
    q.pcString1 = text.data();
    q.pstSqlda = &in.d()[0];
    q.pstSqlda2 = out.d();
    int64_t rc = 0;
    raised_ = run([&] { rc = XApiLoadBegin(&env_, 38, -1, &q); });
    if (raised_.raised) rc = 1000 + raised_.code;
    for (int i = 0; i < out.d()->sqln; i++) out_.push_back({out.var(i)->sqltype, out.var(i)->sqllen});
    return rc;
  }
  // Sends one block as the request decoder would hand it over, with the extents of the data in
  // slot 0 and those of the status area in slot 1. A raise is reported as in begin().
  int64_t send(Block& b, bool withExtents = true) {
    thread_.plValueExtents[0] = withExtents ? b.ext.data() : nullptr;
    thread_.plValueExtents[1] = withExtents ? b.statusExt.data() : nullptr;
    QueryValues q{};
    q.lLong1 = b.n;
    q.pstSqlda = b.data.d();
    q.pstSqlda2 = b.status.d();
    int64_t rc = 0;
    raised_ = run([&] { rc = XApiLoadData(&env_, 39, -1, &q); });
    if (raised_.raised) rc = 1000 + raised_.code;
    // The extents belong to the block, so they are dropped before a later call could read those of
    // a block that is gone.
    thread_.plValueExtents[0] = thread_.plValueExtents[1] = nullptr;
    return rc;
  }
  // Gives the first n statuses without the spare entry, so n must not be negative or above the
  // size the block was built with.
  static std::vector<int16_t> statuses(const Block& b) {
    return std::vector<int16_t>(b.statuses.begin(), b.statuses.begin() + b.n);
  }
  // Registration ends with rollback since the fixture began.
  int64_t rollbacks() const { return fakeRollbackCount() - rollbacksBefore_; }
  static int64_t calls(const std::string& name) {
    int64_t n = 0;
    for (const FakeCall& c : fakeCalls()) n += c.name == name;
    return n;
  }
  const StandinCond& cond() { return standinLastCond(); }
  int64_t savedUsers_ = 0, savedCpus_ = 0;
  std::vector<std::pair<int16_t, int32_t>> out_;
  std::vector<Loaded> loads_;
  Raised raised_;
  int64_t rollbacksBefore_ = 0;
};

// Three named columns of the four; D nullable and left out.
Block threeRows() {
  // The columns stand in the order A, B, C, so the load must have been started with that list.
  return Block({{12, {"1", "22", "333"}}, {8, {"ab", "cd", "ef"}}, {0, {"x", "yy", "zzz"}}}, 3);
}

// Named columns come first in the order of the request and the others follow by column number, so
// naming B and A gives B, A, C, D. The descriptor answers the named ones only. The load state
// behind g is gone after LoadEnd, so it is read before.
TEST_F(Load, StartMatchesColumnsAndAnswersTypesAndParallelRoom) {
  x_startup.maxusers = 1;
  EXPECT_EQ(begin("T", {"B", "A"}), 0);  // MaxUsers
  ASSERT_NE(user_.p2Phaze, nullptr);
  EXPECT_EQ(out_, (std::vector<std::pair<int16_t, int32_t>>{{9, 5}, {2, 8}}));
  const LoadGlobals* g = user_.p2Phaze;
  EXPECT_EQ(g->TableId[0], kTable);
  EXPECT_EQ(g->ulRel, static_cast<RID>(kTable));
  ASSERT_EQ(g->iNumCols, 4);
  const AID order[] = {kAttB, kAttA, kAttC, kAttD};
  // B and D keep their declared lengths, the integer A needs 11 characters, and the binary C has
  // no fixed width.
  const int64_t widths[] = {5, 11, 0, 8};
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(g->pstLoadInfo[i].ulAttr, order[i]);
    EXPECT_EQ(g->pstLoadInfo[i].ulFldLen, widths[i]);
    EXPECT_EQ(g->pstLoadInfo[i].pstCorLoad, g);
    EXPECT_EQ(g->pstLoadInfo[i].hCtx, -1);
  }
  EXPECT_EQ(g->pstLoadInfo[2].siSqlType, LOAD_TYPE_LONG_BINARY);
  EXPECT_EQ(user_.sLoadFlag, 90);
  EXPECT_EQ(env_.sysman, 0);
  // Rolled back with no rows it has nothing to index: it just ends.
  EXPECT_EQ(LoadEnd(&env_, 0), 0);
  EXPECT_EQ(user_.p2Phaze, nullptr);
  // With room for users the answer is the engine CPU count.
  x_startup.maxusers = 16;
  EXPECT_EQ(begin("SALES.T", {}), 4);
  // Committed with no rows it is refused: the engine indexes no empty load.
  EXPECT_EQ(LoadEnd(&env_, 1), -112);
  EXPECT_EQ(user_.p2Phaze, nullptr);
}

TEST_F(Load, LoadModeRefusedBesideAnOrdinaryUserRaises) {
  // The first entry stays zeroed, so the refusal comes from the second session alone.
  userctrl others[2] = {};
  others[1].receipt = 99;  // logged in, not a loader
  x_active = others;
  x_startup.maxusers = 2;
  begin("T", {"A"});
  EXPECT_TRUE(raised_.raised);
  EXPECT_EQ(raised_.code, -292);
  EXPECT_EQ(cond().sqlstate, "S0101");
  EXPECT_EQ(cond().text, "Load initialization failure due to active applications");
  EXPECT_EQ(user_.sLoadFlag, 0);
  EXPECT_EQ(user_.p2Phaze, nullptr);
  // The array is local to this test, so x_active is turned back to the fixture's user before the
  // array goes away.
  x_active = &user_;
  x_startup.maxusers = 1;
}

// A width is the room for the longest text of the type. A 4-byte integer needs 11 characters for
// "-2147483648", a number of 10 digits with scale 2 gets 13, and a date takes 9, as in
// "+20261231". Types 6 and 9 keep their declared length.
TEST_F(Load, TextWidthsFollowTheUserTypes) {
  addTable("W", 40, 10, "B");
  const struct {
    int64_t type, length, scale, width;
  } cases[] = {{1, 2, 0, 6},  {2, 4, 0, 11}, {3, 8, 0, 24}, {4, 4, 0, 9},    {8, 10, 2, 13}, {7, 4, 0, 17},
               {11, 8, 0, 28}, {15, 4, 0, 16}, {21, 8, 0, 21}, {6, 30, 0, 30}, {9, 7, 0, 7}};
  int64_t no = 1;
  for (const auto& c : cases) {
    addColumn(40, no, ("C" + std::to_string(no)).c_str(), c.type, c.length, c.scale);
    no++;
  }
  // With no columns named, entry i of the load is column i + 1, which lets the check below go by
  // index.
  ASSERT_EQ(begin("W", {}), 0);
  for (size_t i = 0; i < std::size(cases); i++) EXPECT_EQ(user_.p2Phaze->pstLoadInfo[i].ulFldLen, cases[i].width) << i;
}

// A refused start must leave neither a load nor the sysman flag behind. The five-name list also
// repeats A, yet it answers -54 and not -9, so the count decides before the names do. The left-out
// NOT NULL column is refused here because it has no default.
TEST_F(Load, StartRefusalsLeaveNoLoad) {
  const struct {
    const char* name;
    std::function<void(Load*)> setup;
    const char* table;
    std::vector<const char*> cols;
    int64_t rc;
    const char* sqlstate;
    const char* text;
  } cases[] = {
      {"unknown table", nullptr, "NOPE", {}, -28, "90400", ""},
      {"odd quotes", nullptr, "x.\"y", {}, -28, "90400", ""},
      {"view", nullptr, "V", {}, -138, "50000", "  Cannot insert into a view"},
      {"system table", nullptr, "SYS", {}, -124, "50000", "  Cannot insert into a system table"},
      {"snapshot", nullptr, "SNAP", {}, -119, "50000", "  Cannot insert into a snapshot table"},
      {"unknown column", nullptr, "T", {"A", "Q"}, -9, "K0400", ""},
      {"column twice", nullptr, "T", {"A", "A"}, -9, "K0400", ""},
      {"more names than columns", nullptr, "T", {"A", "B", "C", "D", "A"}, -54, "M0100", ""},
      {"not null left out", [](Load* t) { t->notNull(4, 70); }, "T", {"A"}, -9, "22002", ""},
      {"constraint", [](Load*) { addCons(71, kTable, "UK", {1}); }, "T", {"A"}, -146, "0H000",
       "  Cannot load into a table that has ENABLED constraints other than not null"},
      {"no right", [](Load* t) { t->security(false); }, "T", {"A"}, -91, "54500", "Cannot load into table"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh catalog, so a constraint or the security switch set for one does not
    // decide the next.
    TearDown();
    SetUp();
    if (c.setup) c.setup(this);
    EXPECT_EQ(begin(c.table, c.cols), c.rc);
    EXPECT_EQ(user_.p2Phaze, nullptr);
    EXPECT_EQ(cond().sqlstate, c.sqlstate);
    // An empty text in the table means the message is not compared.
    if (*c.text) {
      EXPECT_EQ(cond().text, c.text);
    }
    EXPECT_EQ(env_.sysman, 0);
  }
}

TEST_F(Load, DescriptorsOfDifferentSizesAreRefused) {
  // Two variables come in and one is there for the answer, so the second column's type would have
  // no place to go.
  Area in({"A", "B"}), out(1);
  QueryValues q{};
  std::string text = "T";
  q.pcString1 = text.data();
  q.pstSqlda = in.d();
  q.pstSqlda2 = out.d();
  EXPECT_EQ(XApiLoadBegin(&env_, 38, -1, &q), -54);
  EXPECT_EQ(cond().sqlstate, "M0100");
  EXPECT_EQ(user_.p2Phaze, nullptr);
}

// Over the wire a request's descriptor carries no names: each column name
// comes as the variable's CHAR value, the name and a NUL, or a fixed field the
// name fills; the decoder gives it no name buffer, or an empty one. The
// answer gets the columns' names.
TEST_F(Load, WireDescriptorNamesTheColumnsByTheirValues) {
  // An indicator of -1 marks the value as NULL, even though its bytes are there.
  const int16_t unsent = -1;
  const struct {
    const char* name;
    int16_t type;
    const char* value;  // null: no value sent
    int32_t len;
    int64_t extent;     // bytes the decoder gave the value; -1 without extents
    bool nameBuffer;
    const int16_t* ind;
    int64_t rc;
  } cases[] = {
      {"name and NUL", 6, "B\0", 2, 2, false, nullptr, 0},
      {"field the name fills", 6, "BZ", 1, -1, true, nullptr, 0},
      {"cut at the extent", 6, "BZ\0", 3, 1, false, nullptr, 0},
      {"NUL inside the field", 6, "B\0Z", 3, 3, true, nullptr, 0},
      {"NULL value", 6, "B\0", 2, 0, false, &unsent, -9},
      {"no value", 6, nullptr, 2, 0, false, nullptr, -9},
      {"not a character value", 2, "B\0\0\0", 4, 4, false, nullptr, -9},
  };
  // The name in the first variable has to come out as B. "BZ" with length 1 is cut by the length,
  // "BZ" with an extent of 1 by the extent, and "B", NUL, "Z" by the NUL. A case that yields no
  // name answers like an unknown column.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Area in(2), out(2);
    std::string a = "A";  // the name and its NUL
    // The explicit length keeps NULs inside the value, which a plain C string would lose.
    std::string b = c.value ? std::string(c.value, static_cast<size_t>(c.len)) : std::string();
    sqlvar* wire[2] = {in.var(0), in.var(1)};
    const char* values[2] = {c.value ? b.data() : nullptr, a.data()};
    const int32_t lens[2] = {c.len, 2};
    for (int i = 0; i < 2; i++) {
      if (!c.nameBuffer) wire[i]->sqlname = nullptr;
      wire[i]->sqltype = i == 0 ? c.type : 6;
      wire[i]->sqllen = lens[i];
      wire[i]->sqldata = const_cast<char*>(values[i]);
    }
    wire[0]->sqlind = const_cast<int16_t*>(c.ind);
    // Two pairs of offset and length: the name under test, then "A" with its NUL, 2 bytes at
    // offset 8.
    const int64_t ext[4] = {0, c.extent, 8, 2};
    // A case of -1 passes no extents at all, so the variable's own length is the limit.
    thread_.plValueExtents[0] = c.extent < 0 ? nullptr : ext;
    QueryValues q{};
    std::string table = "T";
    q.pcString1 = table.data();
    q.pstSqlda = in.d();
    q.pstSqlda2 = out.d();
    int64_t rc = 0;
    raised_ = run([&] { rc = XApiLoadBegin(&env_, 38, -1, &q); });
    thread_.plValueExtents[0] = nullptr;
    ASSERT_FALSE(raised_.raised);
    EXPECT_EQ(rc, c.rc);
    if (c.rc < 0) {
      EXPECT_EQ(cond().sqlstate, "K0400");
      EXPECT_EQ(user_.p2Phaze, nullptr);
      continue;
    }
    ASSERT_NE(user_.p2Phaze, nullptr);
    EXPECT_EQ(user_.p2Phaze->pstLoadInfo[0].ulAttr, kAttB);
    EXPECT_EQ(user_.p2Phaze->pstLoadInfo[1].ulAttr, kAttA);
    EXPECT_EQ(out.var(0)->sqltype, 9);
    EXPECT_EQ(out.var(1)->sqltype, 2);
    // The answer names its columns: the client pairs them by name.
    EXPECT_STREQ(out.var(0)->sqlname, "B");
    EXPECT_STREQ(out.var(1)->sqlname, "A");
  }
}

TEST_F(Load, SecondStartAnswersSequenceErrorAndKeepsTheLoad) {
  ASSERT_EQ(begin("T", {"A", "B", "C"}), 0);
  // The address is kept to show that the refused start neither replaced nor reopened the load. The
  // block sent afterwards still fits the first column list.
  LoadGlobals* open = user_.p2Phaze;
  EXPECT_EQ(begin("T", {"A"}), -16);
  EXPECT_EQ(cond().text, "  Load API calling sequence error");
  EXPECT_EQ(user_.p2Phaze, open);
  Block b = threeRows();
  EXPECT_EQ(send(b), 0);
  ASSERT_EQ(loads_.size(), 1u);
  EXPECT_EQ(user_.p2Phaze->TotalCount, 3u);
}

// Quotes keep blanks and dots inside a name and a doubled quote stands for one, so "a""b" gives
// a"b. Blanks around an unquoted part are dropped, and letters keep their case with or without
// quotes.
TEST_F(Load, NamesSplitIntoSchemaAndTable) {
  const struct {
    const char* in;
    int64_t rc;
    const char* schema;
    const char* table;
  } cases[] = {
      {"\"a\"\"b\".\"c d \"  ", 0, "a\"b", "c d "},
      {"x.\"y", -28, "", ""},
      {"T", 0, "SALES", "T"},
      {"s. \tt", 0, "s", "t"},
      {"\"a.b\".t", 0, "a.b", "t"},
      {"a.\"b\"\"\"", 0, "a", "b\""},
      {"lower.case", 0, "lower", "case"},
  };
  for (const auto& c : cases) {
    char schema[129] = {}, table[129] = {};
    EXPECT_EQ(FindLoadNames(&env_, schema, table, c.in), c.rc) << c.in;
    if (c.rc == 0) {
      EXPECT_STREQ(schema, c.schema) << c.in;
      EXPECT_STREQ(table, c.table) << c.in;
    } else {
      EXPECT_EQ(cond().sqlstate, "90400");
    }
  }
  // A quote that opens after the name has begun is refused. The name is in an array because
  // FixLoadName takes a writable buffer.
  char lone[] = "a\"b\"";
  EXPECT_EQ(FixLoadName(&env_, lone), -28);
}

TEST_F(Load, BlocksAreCheckedCutAndLoadedFromTheRequest) {
  ASSERT_EQ(begin("T", {"A", "B", "C"}), 0);
  // Row 1: a binary NULL in the middle; row 2: a number wider than INTEGER;
  // row 3: a text cut to the width; row 4: NULL A.
  Block b({{12, {"7", "8", "123456789012", "10", "\x7f"}},
           {8, {"ab", "cd", "ef", "toolongx", "gh"}},
           {0, {"abcdefghi", "", "skip", "z", "last"}}},
          5);
  EXPECT_EQ(send(b), 0);
  // The number has 12 characters for a width of 11, and a cut number would be a different number,
  // so its row is refused. The text "toolongx" is cut to 5 characters and its row still loads.
  EXPECT_EQ(statuses(b), (std::vector<int16_t>{0, 0, 32505, 0, 0}));
  ASSERT_EQ(loads_.size(), 1u);
  const Loaded& l = loads_[0];
  EXPECT_EQ(l.kind, 272u);
  EXPECT_EQ(l.rows, 4u);
  EXPECT_EQ(l.attrs, (std::vector<AID>{kAttA, kAttB, kAttC, kAttD}));
  // The refused row leaves no gap: "10" moves up to third place, and the other columns skip the
  // same row, so the values of a row stay together.
  EXPECT_EQ(l.cols[0], (std::vector<std::string>{"7", "8", "10", "<null>"}));
  EXPECT_EQ(l.cols[1], (std::vector<std::string>{"ab", "cd", "toolo", "gh"}));
  // Items go with their length word, rewritten to L + 8.
  auto item = [](const std::string& s) {
    uint64_t len = s.size() + 8;
    return std::string(reinterpret_cast<const char*>(&len), 8) + s;
  };
  // The 9 bytes of "abcdefghi" go with a length word of 17, which counts the word itself but not
  // the 7 bytes of padding. An item of length 0 becomes NULL.
  EXPECT_EQ(l.cols[2], (std::vector<std::string>{item("abcdefghi"), "<null>", item("z"), item("last")}));
  // D was not named, yet it is loaded with one empty value per accepted row, so the columns keep
  // the same length.
  EXPECT_EQ(l.cols[3], (std::vector<std::string>(4, "<null>")));
  EXPECT_EQ(user_.p2Phaze->TotalCount, 4u);
}

TEST_F(Load, NullsInNotNullColumnsRejectTheirRows) {
  notNull(1, 73);
  notNull(3, 74);
  ASSERT_EQ(begin("T", {"A", "B", "C"}), 0);
  // Row 1 has a NULL in A and row 2 an item of length 0 in C. Both count as NULL, so each row gets
  // status 2 and only the first one loads.
  Block b({{12, {"1", "\x7f", "3"}}, {8, {"a", "b", "c"}}, {0, {"x", "y", ""}}}, 3);
  EXPECT_EQ(send(b), 0);
  EXPECT_EQ(statuses(b), (std::vector<int16_t>{0, 2, 2}));
  ASSERT_EQ(loads_.size(), 1u);
  EXPECT_EQ(loads_[0].cols[0], std::vector<std::string>{"1"});
  // All rows rejected: no engine load, statuses returned.
  Block all({{12, {"\x7f", "\x7f"}}, {8, {"a", "b"}}, {0, {"x", "y"}}}, 2);
  EXPECT_EQ(send(all), 0);
  EXPECT_EQ(statuses(all), (std::vector<int16_t>{2, 2}));
  EXPECT_EQ(loads_.size(), 1u);
}

// Dates, times and timestamps load only in the engine's canonical texts with
// fields that exist; any other text refuses its row with the engine's
// conversion error instead of becoming a NULL.
// So do number texts the engine cannot read, where a NULL would be loaded.
TEST_F(Load, NumberTextsTheEngineCannotReadRejectTheirRows) {
  addTable("N", 42, 10, "B");
  addColumn(42, 1, "I", 2, 4);
  addColumn(42, 2, "D", 8, 10, 2);
  addColumn(42, 3, "F", 3, 8);
  ASSERT_EQ(begin("N", {"I", "D", "F"}), 0);
  // A NULL is accepted in each of these columns, but an empty text is not a NULL and refuses its
  // row, as does a sign without digits.
  const struct {
    const char *i, *d, *f;
    int16_t status;
  } cases[] = {
      {"12", "-3.25", "1.5E+10", 0},
      {"\x7f", "\x7f", "\x7f", 0},
      {"abc", "1", "1", LOAD_ROW_BAD_VALUE},
      {"1", "", "1", LOAD_ROW_BAD_VALUE},
      {"1", "1", "-", LOAD_ROW_BAD_VALUE},
      {"+7", ".5", "-2.5e-3", 0},
  };
  // The fields are as wide as the texts the load allows for these types, so no case can fail for
  // its length.
  Column i{11, {}}, d{13, {}}, f{24, {}};
  std::vector<int16_t> expected;
  for (const auto& c : cases) {
    i.values.push_back(c.i);
    d.values.push_back(c.d);
    f.values.push_back(c.f);
    expected.push_back(c.status);
  }
  Block b({i, d, f}, static_cast<int64_t>(std::size(cases)));
  EXPECT_EQ(send(b), 0);
  EXPECT_EQ(statuses(b), expected);
  ASSERT_EQ(loads_.size(), 1u);
  // An accepted text goes to the engine as it came: "+7" keeps its sign.
  EXPECT_EQ(loads_[0].cols[0], (std::vector<std::string>{"12", "<null>", "+7"}));
  EXPECT_EQ(user_.p2Phaze->TotalCount, 3u);
}

TEST_F(Load, DateAndTimeTextsTheEngineCannotReadRejectTheirRows) {
  addTable("DT", 41, 10, "B");
  addColumn(41, 1, "D", 4, 4);
  addColumn(41, 2, "TM", 7, 4);
  addColumn(41, 3, "TS", 11, 8);
  ASSERT_EQ(begin("DT", {"D", "TM", "TS"}), 0);
  // The date has 9 characters. The time has 12 and the timestamp 21 before a zone of 5, and the
  // leap day case shows that the zone may be left out.
  const char* date = "+20261231";
  const char* time = "235959000000+0000";
  const char* stamp = "+20261231235959123456+0000";
  const struct {
    const char* name;
    const char *d, *tm, *ts;
    int16_t status;
  } cases[] = {
      {"canonical", date, time, stamp, 0},
      {"leap day, no zones", "+20240229", "120000000000", "+20240229000000000000", 0},
      {"NULLs", "\x7f", "\x7f", "\x7f", 0},
      {"zones across midnight", "+00010101", "003000000000+0100", "+20261231233000000000-0100", 0},
      {"date without its sign", "20261231", time, stamp, LOAD_ROW_BAD_VALUE},
      {"date with separators", "26-12-31", time, stamp, LOAD_ROW_BAD_VALUE},
      {"day past the month's end", "+20260230", time, stamp, LOAD_ROW_BAD_VALUE},
      {"13th month", "+20261301", time, stamp, LOAD_ROW_BAD_VALUE},
      {"empty date", "", time, stamp, LOAD_ROW_BAD_VALUE},
      {"date wider than its column", "+202612310", time, stamp, LOAD_ROW_TOO_LONG},
      {"hour 25", date, "250000000000", stamp, LOAD_ROW_BAD_VALUE},
      {"time with separators", date, "23:59:59", stamp, LOAD_ROW_BAD_VALUE},
      {"empty time", date, "", stamp, LOAD_ROW_BAD_VALUE},
      {"timestamp text with blanks", date, time, "2026-12-31 23:59:59", LOAD_ROW_BAD_VALUE},
      {"no leap day in 2026", date, time, "+20260229000000000000", LOAD_ROW_BAD_VALUE},
      {"a date for a timestamp", date, time, date, LOAD_ROW_BAD_VALUE},
      {"empty timestamp", date, time, "", LOAD_ROW_BAD_VALUE},
  };
  // The date field is wider than the 9 characters a date may have, so "+202612310" arrives whole
  // and is refused as too long instead of being cut to a valid date.
  Column d{12, {}}, tm{17, {}}, ts{28, {}};
  std::vector<int16_t> expected;
  std::vector<std::string> loadedDates;
  for (const auto& c : cases) {
    d.values.push_back(c.d);
    tm.values.push_back(c.tm);
    ts.values.push_back(c.ts);
    expected.push_back(c.status);
    // The expected dates are gathered from the accepted cases, so a new case needs no second list
    // for this column; the timestamps below are listed by hand.
    if (c.status == 0) loadedDates.push_back(c.d[0] == '\x7f' ? "<null>" : c.d);
  }
  Block b({d, tm, ts}, static_cast<int64_t>(std::size(cases)));
  EXPECT_EQ(send(b), 0);
  const std::vector<int16_t> got = statuses(b);
  for (size_t i = 0; i < std::size(cases); i++) EXPECT_EQ(got[i], expected[i]) << cases[i].name;
  ASSERT_EQ(loads_.size(), 1u);
  EXPECT_EQ(loads_[0].cols[0], loadedDates);
  // A zone that moves the time past midnight does not change the text: the timestamp is loaded as
  // sent, without conversion to UTC.
  EXPECT_EQ(loads_[0].cols[2], (std::vector<std::string>{stamp, "+20240229000000000000", "<null>",
                                                         "+20261231233000000000-0100"}));
  EXPECT_EQ(user_.p2Phaze->TotalCount, 4u);
}

// A block of zero rows succeeds without an engine call, both before the first real block and after
// it.
TEST_F(Load, EmptyBlocksLoadNothing) {
  ASSERT_EQ(begin("T", {"A", "B", "C"}), 0);
  Block none({{12, {}}, {8, {}}, {0, {}}}, 0);
  EXPECT_EQ(send(none), 0);
  EXPECT_EQ(calls("rel_load"), 0);
  Block b = threeRows();
  EXPECT_EQ(send(b), 0);
  EXPECT_EQ(send(none), 0);
  EXPECT_EQ(calls("rel_load"), 1);
}

TEST_F(Load, LeftOutNullableColumnIsNullEvenWithADefault) {
  addDefault(4, "5");  // nullable D with a default: still NULL
  ASSERT_EQ(begin("T", {"A", "B", "C"}), 0);
  // The named A, B and C take the first three entries, so D is entry 3. Its default is found and
  // noted, and the rows still get NULL.
  EXPECT_NE(user_.p2Phaze->pstLoadInfo[3].Default, 0u);
  Block b = threeRows();
  EXPECT_EQ(send(b), 0);
  ASSERT_EQ(loads_.size(), 1u);
  EXPECT_EQ(loads_[0].cols[3], (std::vector<std::string>(3, "<null>")));
}

// The default lets the start pass where a NOT NULL column without one would answer -9. The refusal
// comes with the blocks instead, as a returned code and not a raise, and it leaves the load open,
// so the second block gets the same answer.
TEST_F(Load, NotNullColumnWithDefaultLeftOutRefusesEveryBlock) {
  addDefault(4, "5");
  notNull(4, 75);
  ASSERT_EQ(begin("T", {"A", "B", "C"}), 0);
  for (int i = 0; i < 2; i++) {
    Block c = threeRows();
    EXPECT_EQ(send(c), -292);
    EXPECT_EQ(cond().sqlstate, "P0200");
    EXPECT_EQ(cond().text, "two-phase loading does not support column defaults");
  }
  EXPECT_TRUE(loads_.empty());
  ASSERT_NE(user_.p2Phaze, nullptr);
}

TEST_F(Load, MalformedBlocksAreRefusedAndLoadNothing) {
  ASSERT_EQ(begin("T", {"A", "B", "C"}), 0);
  // Each case spoils one limit of a sound block. Column A needs 3 * 12 = 36 bytes, so 35 is one
  // short, and three statuses need 6 bytes, so 4 is too few. The case of four rows widens the
  // status area and column C's extent, which leaves the fixed columns, with values for three rows,
  // to refuse it.
  const struct {
    const char* name;
    std::function<void(Block&)> spoil;
  } cases[] = {
      {"more variables than named", nullptr},
      {"negative rows", [](Block& b) { b.n = -1; }},
      {"short status area", [](Block& b) { b.statusExt[1] = 4; }},
      {"no status area", [](Block& b) { b.status.d()->sqln = 0; }},
      {"rows beyond a column's values", [](Block& b) { b.n = 4, b.statusExt[1] = 8, b.ext[5] = 1 << 20; }},
      {"field values past the extent", [](Block& b) { b.ext[1] = 35; }},
      {"item running past the extent", [](Block& b) { b.ext[5] -= 1; }},
      {"huge item length", [](Block& b) {
         // The value is 2^64 - 5. Adding the 8 bytes of the length word would wrap round to 3, so
         // a check that adds before it compares would let the item through.
         uint64_t huge = ~uint64_t{0} - 4;
         // The first item takes 8 + 1 + 7 = 16 bytes, so this is the length word of the second.
         memcpy(b.bytes[2].data() + 16, &huge, 8);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Block b({{12, {"1", "2", "3"}}, {8, {"a", "b", "c"}}, {0, {"x", "yy", "zzz"}}}, 3);
    if (!c.spoil) {
      // A fourth variable beyond the three named columns.
      Block wide({{12, {"1"}}, {8, {"a"}}, {0, {"x"}}, {8, {"d"}}}, 1);
      EXPECT_EQ(send(wide), -54);
    } else {
      c.spoil(b);
      EXPECT_EQ(send(b), -54);
    }
    EXPECT_EQ(cond().sqlstate, "M0100");
    EXPECT_EQ(calls("rel_load"), 0);
  }
  // None of the refusals ended the load, and the sound block after them goes in as the first one.
  ASSERT_NE(user_.p2Phaze, nullptr);
  Block good = threeRows();
  EXPECT_EQ(send(good), 0);
  EXPECT_EQ(calls("rel_load"), 1);
}

// An engine answer of -901 becomes the multi-operation error -112, and another negative answer
// becomes -292 with the number in its text.
TEST_F(Load, AFailedRowLoadKeepsTheLoad) {
  ASSERT_EQ(begin("T", {"A", "B", "C"}), 0);
  Block b = threeRows();
  fakeQueue("rel_load", -901);
  EXPECT_EQ(send(b), -112);
  EXPECT_EQ(cond().sqlstate, "Q0300");
  EXPECT_EQ(cond().text, "  Multi-Operation Error in rel_load");
  Block c = threeRows();
  fakeQueue("rel_load", -17);
  EXPECT_EQ(send(c), -292);
  EXPECT_EQ(cond().text, "rel_load (-17)");
  ASSERT_NE(user_.p2Phaze, nullptr);
  // A failed block adds nothing to the row count and leaves no gathered values behind. Otherwise
  // the next block would go to the engine with the rows of the failed one.
  EXPECT_EQ(user_.p2Phaze->TotalCount, 0u);
  EXPECT_EQ(user_.p2Phaze->uiNumVals, 0);
  Block d = threeRows();
  EXPECT_EQ(send(d), 0);
  EXPECT_EQ(user_.p2Phaze->TotalCount, 3u);
}

// Indexing a load without rows is refused before the engine is asked, so rel_index_rel is not
// called. The end still rolls back and frees the load, and after that both a second end and a
// block answer with the sequence error -16.
TEST_F(Load, EndWithoutRowsRollsBack) {
  ASSERT_EQ(begin("T", {"A", "B", "C"}), 0);
  fakeReset();
  EXPECT_EQ(XApiLoadIndex(&env_, 40, -1, nullptr), -112);
  EXPECT_EQ(cond().sqlstate, "Q0300");
  EXPECT_EQ(cond().text, "  Multi-Operation Error in utlInitialIndex (-805)");
  EXPECT_EQ(user_.p2Phaze, nullptr);
  EXPECT_EQ(calls("rel_index_rel"), 0);
  EXPECT_EQ(rollbacks(), 1);
  EXPECT_EQ(calls("internal_xcommit"), 0);
  EXPECT_EQ(XApiLoadIndex(&env_, 40, -1, nullptr), -16);
  Block b = threeRows();
  EXPECT_EQ(send(b), -16);
}

TEST_F(Load, EndAfterBlocksIndexesAndCommits) {
  ASSERT_EQ(begin("T", {"A", "B", "C"}), 0);
  for (int i = 0; i < 3; i++) {
    Block b = threeRows();
    ASSERT_EQ(send(b), 0);
  }
  // A and C share domain 501. The domain list must name it once, so four attributes give three
  // domains.
  fakeSetRelInfo(kAttA, 308, 501);
  fakeSetRelInfo(kAttB, 308, 502);
  fakeSetRelInfo(kAttC, 308, 501);
  fakeSetRelInfo(kAttD, 308, 503);
  std::vector<EID> doms;
  // The hook writes to the local doms and replaces the one that fills loads_. The load is ended
  // inside the test, so TearDown has no load to end through this hook.
  fakeOnCall([&](const std::string& name) {
    if (name != "rel_index_doms") return;
    const auto* p = reinterpret_cast<const RPAIRS*>(fakeCalls().back().args[0]);
    EXPECT_EQ(p->what, 274u);
    for (ARG i = 0; i < p->argc; i++) doms.push_back(p->pairs[i].fst);
  });
  EXPECT_EQ(XApiLoadIndex(&env_, 40, -1, nullptr), 0);
  EXPECT_EQ(doms, (std::vector<EID>{501, 502, 503}));
  EXPECT_EQ(calls("rel_index_rel"), 1);
  EXPECT_EQ(calls("internal_xcommit"), 1);
  EXPECT_EQ(rollbacks(), 0);
  EXPECT_EQ(user_.p2Phaze, nullptr);
}

TEST_F(Load, EndFailuresRollBack) {
  const struct {
    const char* op;
    int64_t answer, rc;
    const char* text;
  } cases[] = {
      {"rel_index_rel", -901, -112, "  Multi-Operation Error in rel_index_rel"},
      {"rel_index_rel", -3, -292, "rel_index_rel (-3)"},
      {"rel_index_doms", -901, -112, "  Multi-Operation Error in rel_index_doms"},
      {"rel_index_doms", -4, -292, "rel_index_doms (-4)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(begin("T", {"A", "B", "C"}), 0);
    Block b = threeRows();
    ASSERT_EQ(send(b), 0);
    fakeReset();
    // Each turn rolls back once, so the baseline is taken again and rollbacks() counts the end of
    // this load alone.
    rollbacksBefore_ = fakeRollbackCount();
    // The answer is queued after the block went in, so it meets the indexing step of the end.
    // Whichever step fails, nothing is committed and the load is gone, which lets the next turn
    // start a new one.
    fakeQueue(c.op, c.answer);
    EXPECT_EQ(XApiLoadIndex(&env_, 40, -1, nullptr), c.rc);
    EXPECT_EQ(cond().text, c.text);
    EXPECT_EQ(rollbacks(), 1);
    EXPECT_EQ(calls("internal_xcommit"), 0);
    EXPECT_EQ(user_.p2Phaze, nullptr);
  }
}

TEST_F(Load, CloseRollsAnOpenLoadBack) {
  XApiLoadChkClose(&env_);  // nothing open
  EXPECT_EQ(rollbacks(), 0);
  ASSERT_EQ(begin("T", {"A", "B", "C"}), 0);
  Block b = threeRows();
  ASSERT_EQ(send(b), 0);
  fakeReset();
  // With no transaction open, the close has to create one before it can work on the load. It
  // indexes the relation even though it rolls back, since this load has rows.
  user_.trncor = 0;
  XApiLoadChkClose(&env_);
  EXPECT_EQ(user_.p2Phaze, nullptr);
  EXPECT_EQ(calls("rel_create_tran"), 1);
  EXPECT_EQ(calls("rel_index_rel"), 1);
  EXPECT_EQ(rollbacks(), 1);
  EXPECT_EQ(calls("internal_xcommit"), 0);
}

// Level 0x400 turns the trace lines on, and with level 0 the same call leaves none. The second
// argument of rel_info is traced in hexadecimal.
TEST_F(Load, WrappersTraceTheirCalls) {
  level(0x400);
  ld_rel_info(&env_, 7, 0x133);
  ld_col_setdbcnum(&env_, 9);
  col_setdbcnum(kConn);
  EXPECT_NE(bridge_test::traced.find("-> 05 rel_info(7, 0x133)\n"), std::string::npos) << bridge_test::traced;
  EXPECT_NE(bridge_test::traced.find("-> 09 col_setdbcnum(9)\n"), std::string::npos) << bridge_test::traced;
  level(0);
  ld_rel_info(&env_, 7, 0x133);
  EXPECT_EQ(bridge_test::traced, "");
}

}  // namespace
