// CliFetchRow against the fake peer: blocks, positions, limits, the index
// column and replies that do not fit the fetch buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "client/library/clisupport.h"
#include "client/library/session/clisession.h"
#include "client/tests/fakepeer/fakepeer.h"
#include "client/tests/session_helpers.h"
#include "client/tests/wire_helpers.h"

namespace {

// Rows of one INTEGER column, `first`, first + 1, ...: BLOCKFETCH (multi-row,
// sqlda2) or FETCH and MOVEFETCH (one row, sqlda1).
std::vector<uint8_t> rowsReply(int32_t command, int32_t first, int32_t rows, int32_t retcode = 0,
                               int32_t protocol = 4) {
  ReplyFixed f;
  f.queryId = 5;
  f.command = command;
  f.retcode = retcode;
  // The multi-row reply announces its result area in another presence slot and control byte than
  // the single-row one.
  bool multi = command == EngApiBlockfetchCmd;
  f.present[multi ? 4 : 3] = true;
  f.controls[multi ? 6 : 5] = multi ? 0x53 : 0x33;
  WireBuilder b = StartReply(protocol, false, f);
  ReplyResults(&b, protocol, "", 0, 1, 0, rows, 0);
  b.zeros(8).u32(static_cast<uint32_t>(rows)).u16(1).u16(1);
  b.u16(0).u16(CORVANE_TYPE_INTEGER).u32(4).text("N");
  b.align();
  // Rows travel column by column: first a 16-bit indicator word for each row, then, after
  // alignment, the values together. The replies built further down keep the same order.
  for (int32_t i = 0; i < rows; ++i) b.u16(0);
  b.align();
  for (int32_t i = 0; i < rows; ++i) b.u32(static_cast<uint32_t>(first + i));
  return b.finish(protocol);
}

// The request's lLong1 (protocol 3 and later): the position of FETCH,
// MOVEFETCH and BLOCKFETCH, the rows wanted of QELFETCH.
int64_t argument(const FakePacket& p) { return static_cast<int64_t>(PacketField(p.raw, 18, 8)); }
// The request's 16-bit iInteger1: the rows wanted of BLOCKFETCH.
int64_t rowsWanted(const FakePacket& p) { return static_cast<int64_t>(PacketField(p.raw, 32, 2)); }

// Sets a statement up as if its query were already open, so that a test can start with the fetch
// itself. open() fills the statement's column and buffer, targetOf() describes where values go,
// and fetch() serves one row.
class Fetch : public StatementPeerTest {
 protected:
  // An open query of one INTEGER column with a buffer of `block` rows.
  // room: the rows its arrays hold (a known total's), block when 0.
  void open(FakePeer& peer, int32_t block, int64_t total, int32_t room = 0) {
    // The connection is made first; the fields after it are then set on its statement by hand in
    // place of a prepare and an open.
    connect(peer);
    statement->Output = CliSqldaAlloc(1);
    statement->Output->sqld = 1;
    statement->Output->sqlvar[0].sqltype = CORVANE_TYPE_INTEGER;
    statement->Output->sqlvar[0].sqllen = 4;
    ASSERT_EQ(CliRowBufferAlloc(&ca, statement->Output, room > 0 ? room : block), 0);
    // BufferRows is what the arrays can hold and RowsPerBlock is what a request may ask for. They
    // differ when `room` is given, as for a result known to be shorter than a block.
    statement->BufferRows = room > 0 ? room : block;
    statement->RowsPerBlock = block;
    statement->RowSize = 4;
    statement->TotalRows = total;
  }
  // Fetches into the target's row 0: the result, and the value in *value.
  int32_t fetch(int64_t position, int32_t* value) {
    *value = -1;
    int32_t result = CliFetchRow(&ca, session, statement, target.get(), 0, position);
    // With an index column, entry 0 holds the row number and the value lands one entry further on.
    // The -1 written beforehand keeps a failed fetch from showing an earlier value.
    if (result == 0) *value = values[statement->bIndex ? 1 : 0];
    return result;
  }
  // Describes one INTEGER target, moved behind a BIGINT row number when `index` is set. Tests
  // without the index set sqln to 1 themselves, because the area has two entries.
  void targetOf(bool index) {
    int32_t at = 0;
    if (index) {
      target[0].sqltype = CORVANE_TYPE_BIGINT;
      target[0].sqllen = 8;
      target[0].sqldata = &rowNumber;
      target[0].sqlind = &indicators[0];
      at = 1;
    }
    target[at].sqltype = CORVANE_TYPE_INTEGER;
    target[at].sqllen = 4;
    target[at].sqldata = &values[at];
    target[at].sqlind = &indicators[at];
  }
  Area target{2};
  int32_t values[2] = {};
  int32_t indicators[2] = {};
  int64_t rowNumber = 0;
};

TEST_F(Fetch, BlocksUntilTheKnownTotal) {
  FakePeer peer({Serving({rowsReply(35, 1, 4), rowsReply(35, 5, 4), rowsReply(35, 9, 2)})});
  open(peer, 4, 10);
  targetOf(false);
  target->sqln = 1;
  int32_t value = 0;
  for (int32_t i = 1; i <= 10; ++i) {
    ASSERT_EQ(fetch(0, &value), 0) << ca.szError;
    EXPECT_EQ(value, i);
    EXPECT_EQ(target->sqlrows, 1);
  }
  // The known total of 10 has been served, so both calls report the end from the counters; the
  // three requests counted below include none for them.
  EXPECT_EQ(fetch(0, &value), 100);
  EXPECT_EQ(fetch(0, &value), 100);
  auto sent = packets(peer);
  ASSERT_EQ(sent.size(), 3u);
  // The last block is cut to what is left of the total: 10 - 8 = 2.
  int64_t blocks[3] = {4, 4, 2};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(sent[i].command, 35);
    EXPECT_EQ(rowsWanted(sent[i]), blocks[i]);
    // Zero stands for the next rows, with no position given.
    EXPECT_EQ(argument(sent[i]), 0);
  }
}

// Arrays sized for a known total of one row: that row takes one FETCH and
// the end none; a later total of more rows (an execution of the statement)
// grows them, and the blocks asked are the full ones.
TEST_F(Fetch, ArraysOfAKnownTotalGrowWhenALargerBlockIsAsked) {
  FakePeer peer({Serving({rowsReply(4, 7, 1), rowsReply(35, 1, 4), rowsReply(35, 5, 2)})});
  // The arrays have room for one row although a block is four, which makes a later and larger
  // block exceed them.
  open(peer, 4, 1, 1);
  targetOf(false);
  target->sqln = 1;
  int32_t value = 0;
  ASSERT_EQ(fetch(0, &value), 0) << ca.szError;
  EXPECT_EQ(value, 7);
  EXPECT_EQ(fetch(0, &value), 100);
  // Resets the counters by hand as a new execution would, now with six rows.
  statement->TotalRows = 6;
  statement->RowsFetched = 0;
  statement->CurrentRow = 0;
  statement->RowsInBuffer = 0;
  for (int32_t i = 1; i <= 6; ++i) {
    ASSERT_EQ(fetch(0, &value), 0) << ca.szError;
    EXPECT_EQ(value, i);
  }
  EXPECT_EQ(fetch(0, &value), 100);
  // The arrays grew from one row to a full block. The requests after it ask for 4 and then 6 - 4 =
  // 2 rows.
  EXPECT_EQ(statement->BufferRows, 4);
  auto sent = packets(peer);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].command, 4);
  EXPECT_EQ(sent[1].command, 35);
  EXPECT_EQ(rowsWanted(sent[1]), 4);
  EXPECT_EQ(rowsWanted(sent[2]), 2);
}

// Each kind of fetch request as the server reads it, against hand-checked
// fixtures: MOVEFETCH to a row, BLOCKFETCH of the next rows and from a
// position, FETCH of the next row.
TEST_F(Fetch, RequestsByteForByte) {
  FakePeer peer({Serving({rowsReply(28, 410, 1), rowsReply(35, 420, 4), rowsReply(35, 460, 4),
                          rowsReply(4, 500, 1)})});
  open(peer, 4, 100);
  targetOf(false);
  target->sqln = 1;
  int32_t value = 0;
  // Row 41 is a jump from the start of an empty buffer, so it is fetched alone with MOVEFETCH. The
  // next four fetches then share the block of rows 42 to 45.
  ASSERT_EQ(fetch(41, &value), 0) << ca.szError;
  for (int32_t want : {420, 421, 422, 423}) {
    ASSERT_EQ(fetch(0, &value), 0) << ca.szError;
    EXPECT_EQ(value, want);
  }
  // Row 46 directly follows the rows used up, so the position travels with a BLOCKFETCH and the
  // whole block of rows 46 to 49 arrives.
  ASSERT_EQ(fetch(46, &value), 0) << ca.szError;
  EXPECT_EQ(value, 460);
  statement->RowsPerBlock = 1;
  // The first three calls empty the buffer with 461, 462 and 463. The fourth needs a new request,
  // which is a plain FETCH now that a block is a single row.
  for (int32_t i = 0; i < 4; ++i) ASSERT_EQ(fetch(0, &value), 0) << ca.szError;
  EXPECT_EQ(value, 500);
  auto sent = packets(peer);
  ASSERT_EQ(sent.size(), 4u);
  const char* fixtures[] = {"request_movefetch_v4.hex", "request_blockfetch_next_v4.hex",
                            "request_blockfetch_at_v4.hex", "request_fetch_next_v4.hex"};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(HexText(sent[i].raw), HexText(LoadHex(fixtures[i]))) << fixtures[i];
}

// A total of -1 means unknown, and then a jump is refused with -10002. Position 1 passes because
// it is the next row, while position 3 is refused even after its block has arrived.
TEST_F(Fetch, PositionsWithoutAKnownTotal) {
  FakePeer peer({Serving({rowsReply(35, 1, 4)})});
  open(peer, 4, -1);
  targetOf(false);
  target->sqln = 1;
  int32_t value = 0;
  EXPECT_EQ(fetch(3, &value), -10002);
  EXPECT_EQ(fetch(1, &value), 0);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(fetch(3, &value), -10002);
  EXPECT_EQ(packets(peer).size(), 1u);
}

// With a known total, moving forwards and backwards among the four buffered rows needs no request.
// Position 0 continues from the last row served, so after row 2 it gives row 3.
TEST_F(Fetch, PositionsInsideTheBufferSendNothing) {
  FakePeer peer({Serving({rowsReply(35, 1, 4)})});
  open(peer, 4, 10);
  targetOf(false);
  target->sqln = 1;
  int32_t value = 0;
  EXPECT_EQ(fetch(1, &value), 0);
  EXPECT_EQ(fetch(3, &value), 0);
  EXPECT_EQ(value, 3);
  EXPECT_EQ(fetch(2, &value), 0);
  EXPECT_EQ(value, 2);
  EXPECT_EQ(fetch(0, &value), 0);
  EXPECT_EQ(value, 3);
  EXPECT_EQ(packets(peer).size(), 1u);
}

// The limit of 5 cuts the block of 100 down to 5 rows. The sixth fetch returns 99, not the 100 of
// a normal end, and sends nothing.
TEST_F(Fetch, SessionRowLimit) {
  FakePeer peer({Serving({rowsReply(35, 1, 5)})});
  open(peer, 100, -1);
  session->MaxRows = 5;
  targetOf(false);
  target->sqln = 1;
  int32_t value = 0;
  for (int32_t i = 1; i <= 5; ++i) ASSERT_EQ(fetch(0, &value), 0);
  EXPECT_EQ(fetch(0, &value), 99);
  auto sent = packets(peer);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(rowsWanted(sent[0]), 5);
}

TEST_F(Fetch, OldServerBlocksInEightsNeverGrow) {
  FakeScript script = Serving({rowsReply(35, 1, 16, 0, 3), rowsReply(35, 17, 16, 200, 3)});
  script.greeting.version = 3;
  FakePeer peer({script});
  open(peer, 40, -1);
  // The arrays were made for 40 rows, so it is the protocol and not the room that limits the
  // blocks. From 20 rows the request is rounded down to 16, the nearest multiple of eight.
  statement->RowsPerBlock = 20;
  targetOf(false);
  target->sqln = 1;
  int32_t value = 0;
  for (int32_t i = 1; i <= 16; ++i) ASSERT_EQ(fetch(0, &value), 0) << ca.szError;
  // The larger setting has no effect any more: the second request asks for 16 rows again, as the
  // last lines check.
  statement->RowsPerBlock = 40;
  for (int32_t i = 17; i <= 32; ++i) {
    ASSERT_EQ(fetch(0, &value), 0) << ca.szError;
    EXPECT_EQ(value, i);
  }
  EXPECT_EQ(fetch(0, &value), 100);
  // The second reply came with return code 200, which marks the end. The total is then known as 16
  // + 16, and the fetch above needed no third request.
  EXPECT_EQ(statement->TotalRows, 32);
  auto sent = packets(peer);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(rowsWanted(sent[0]), 16);
  EXPECT_EQ(rowsWanted(sent[1]), 16);
}

TEST_F(Fetch, IndexColumnFollowsPositions) {
  FakePeer peer({Serving({rowsReply(28, 410, 1), rowsReply(35, 420, 4)})});
  open(peer, 4, 100);
  statement->bIndex = 1;
  targetOf(true);
  int32_t value = 0;
  ASSERT_EQ(fetch(41, &value), 0) << ca.szError;
  // The row number comes from the position asked for, not from the data, and counts on from there
  // with 42 and 43.
  EXPECT_EQ(rowNumber, 41);
  EXPECT_EQ(value, 410);
  ASSERT_EQ(fetch(0, &value), 0) << ca.szError;
  EXPECT_EQ(rowNumber, 42);
  EXPECT_EQ(value, 420);
  ASSERT_EQ(fetch(0, &value), 0);
  EXPECT_EQ(rowNumber, 43);
  EXPECT_EQ(target->sqld, 2);
  auto sent = packets(peer);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].command, 28);
  EXPECT_EQ(argument(sent[0]), 41);
  // MOVEFETCH carries the position in the 16-bit field as well as in the 64-bit one.
  EXPECT_EQ(rowsWanted(sent[0]), 41);
  EXPECT_EQ(sent[1].command, 35);
  EXPECT_EQ(rowsWanted(sent[1]), 4);
  EXPECT_EQ(argument(sent[1]), 0);
}

TEST_F(Fetch, ReplyBeyondTheBlockClosesTheCursor) {
  // Six rows arrive where four were asked for. They must not be unpacked past the arrays, so the
  // fetch fails and closes the cursor, which the second fetch then reports.
  FakePeer peer({Serving({rowsReply(35, 1, 6)})});
  open(peer, 4, -1);
  targetOf(false);
  target->sqln = 1;
  int32_t value = 0;
  EXPECT_EQ(fetch(0, &value), -10000);
  EXPECT_STREQ(ca.szError, "Internal error (invalid unpack size)");
  EXPECT_EQ(fetch(0, &value), -10000);
  EXPECT_STREQ(ca.szError, "Cursor is not opened");
  packets(peer);
  // No open query: nothing to fetch.
  statement->QueryID = -1;
  EXPECT_EQ(fetch(0, &value), 100);
}

}  // namespace

namespace {

TEST_F(Fetch, ServedValuesThatDoNotFitAreRefused) {
  // The value 70000 is beyond the 32767 a SMALLINT can hold, while the INTEGER target set later
  // takes the second row's 70001.
  FakePeer peer({Serving({rowsReply(35, 70000, 2)})});
  open(peer, 4, 2);
  int16_t small = 0;
  target->sqln = 1;
  target[0].sqltype = CORVANE_TYPE_SMALLINT;
  target[0].sqllen = 2;
  target[0].sqldata = &small;
  target[0].sqlind = &indicators[0];
  EXPECT_EQ(CliFetchRow(&ca, session, statement, target.get(), 0, 0), -10000);
  EXPECT_STREQ(ca.szSQLState, "22003");
  // The row counts as served; the next one is read from the buffer.
  target[0].sqltype = CORVANE_TYPE_INTEGER;
  target[0].sqllen = 4;
  target[0].sqldata = &values[0];
  EXPECT_EQ(CliFetchRow(&ca, session, statement, target.get(), 0, 0), 0);
  EXPECT_EQ(values[0], 70001);
  EXPECT_EQ(packets(peer).size(), 1u);
}

}  // namespace

namespace {

// BLOCKFETCH of CHAR(8) columns holding `rows`.
std::vector<uint8_t> textRowsReply(const std::vector<std::vector<std::string>>& rows, int32_t columns) {
  auto n = static_cast<uint32_t>(rows.size());
  WireBuilder b = StartBlockFetchReply(false, columns, n);
  for (int32_t c = 0; c < columns; ++c) b.u16(0).u16(CORVANE_TYPE_CHAR).u32(8).text("");
  // Completes one column for all rows before the next one starts, aligning both the indicator
  // words and the values.
  for (int32_t c = 0; c < columns; ++c) {
    b.align();
    for (uint32_t r = 0; r < n; ++r) b.u16(0);
    b.align();
    for (const auto& row : rows) {
      std::string v = row[c];
      // CHAR values have a fixed width on the wire, so short texts are filled with blanks and
      // longer ones would be cut at 8.
      v.resize(8, ' ');
      b.raw(std::vector<uint8_t>(v.begin(), v.end()));
    }
  }
  return b.finish(4);
}

TEST_F(Fetch, TablesRowsTakeTheirOdbcTypes) {
  std::vector<std::vector<std::string>> rows = {{"sales", "PUBLIC", "TABLES", "r", ""},
                                                {"sales", "PUBLIC", "MYVIEW", "u", ""},
                                                {"sales", "SYSTEM", "T1", "B", ""},
                                                {"sales", "ANN", "X", "Q", ""}};
  FakePeer peer({Serving({textRowsReply(rows, 5)})});
  open(peer, 4, -1);
  const char* names[5] = {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "TABLE_TYPE", "REMARKS"};
  // open() described a single INTEGER column; that description is freed and replaced by the five
  // columns of the catalog result, with new arrays to match.
  CliSqldaFree(statement->Output, 1);
  statement->Output = CliSqldaAlloc(5);
  statement->Output->sqld = 5;
  for (int i = 0; i < 5; ++i) {
    std::strcpy(statement->Output->sqlvar[i].sqlname, names[i]);
    statement->Output->sqlvar[i].sqltype = CORVANE_TYPE_CHAR;
    statement->Output->sqlvar[i].sqllen = 8;
  }
  ASSERT_EQ(CliRowBufferAlloc(&ca, statement->Output, 4), 0);
  statement->CatalogKind = 9;
  // Has to follow the settings above, since it works on the statement's output description and its
  // CatalogKind. From then on the fetch turns the server's one-letter table types into words.
  ASSERT_EQ(CliCatalogResultSqlda(&ca, session, statement), 0);
  Area into(5);
  char texts[5][21] = {};
  int32_t inds[5] = {};
  into->sqln = 5;
  for (int i = 0; i < 5; ++i) {
    into[i].sqltype = CORVANE_TYPE_CHAR;
    into[i].sqllen = 20;
    into[i].sqldata = texts[i];
    into[i].sqlind = &inds[i];
  }
  // In the order of the rows, r gives SYSTEM TABLE, u gives VIEW, B gives TABLE, and the unlisted
  // letter Q gives UNKNOWN.
  const char* expected[4] = {"SYSTEM TABLE", "VIEW", "TABLE", "UNKNOWN"};
  for (const char* type : expected) {
    ASSERT_EQ(CliFetchRow(&ca, session, statement, into.get(), 0, 0), 0) << ca.szError;
    EXPECT_EQ(into->sqld, 5);
    std::string got(texts[3], 20);
    // The target is CHAR(20), filled with blanks, so they are cut off before the comparison. A
    // text of blanks alone would give an empty string, as npos + 1 is 0.
    EXPECT_EQ(got.substr(0, got.find_last_not_of(' ') + 1), type);
  }
  EXPECT_EQ(CliFetchRow(&ca, session, statement, into.get(), 0, 0), 100);
  packets(peer);
}

}  // namespace

namespace {

// QELFETCH: `count` rows of NUL-ended texts in Data1.
std::vector<uint8_t> qelReply(const std::string& block, int64_t count) {
  ReplyFixed f;
  f.queryId = 5;
  f.command = EngApiQelFetchCmd;
  // The row count travels in long1, apart from the size of the text block, so a count of 0 with an
  // empty block can mark the end.
  f.long1 = count;
  f.cbData1 = static_cast<uint32_t>(block.size());
  f.controls[3] = 0x03;
  WireBuilder b = StartReply(4, false, f);
  ReplyResults(&b, 4);
  if (!block.empty()) b.align().raw(std::vector<uint8_t>(block.begin(), block.end()));
  return b.finish(4);
}

TEST_F(Fetch, TextRowsWithTheirNullForm) {
  // Text rows come from archive servers (type 4).
  FakeScript script = Serving({qelReply(std::string("7\0\x7F\0" "9\0", 6), 3), qelReply("", 0)});
  script.greeting.type = 4;
  FakePeer peer({script});
  open(peer, 4, -1);
  // Selects the text form of fetching, which sends QELFETCH in place of BLOCKFETCH.
  statement->FetchMode = 1;
  targetOf(false);
  target->sqln = 1;
  int32_t value = 0;
  ASSERT_EQ(fetch(0, &value), 0) << ca.szError;
  EXPECT_EQ(value, 7);
  ASSERT_EQ(fetch(0, &value), 0);
  // The second text is the single byte 0x7F, the null form: the indicator becomes -1 and no number
  // is read from it.
  EXPECT_EQ(indicators[0], -1);
  ASSERT_EQ(fetch(0, &value), 0);
  EXPECT_EQ(value, 9);
  EXPECT_EQ(fetch(0, &value), 100);
  auto sent = packets(peer);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].command, 60);
  // Four rows were asked for and three came, so the fourth fetch sent a second request, whose
  // empty reply ended the data.
  EXPECT_EQ(argument(sent[0]), 4);
  EXPECT_EQ(HexText(sent[0].raw), HexText(LoadHex("request_qelfetch_v4.hex")));
}

}  // namespace

namespace {

// One row of every common type, as a BLOCKFETCH reply (protocol 4,
// little-endian, a server of type 1).
struct TypedColumn {
  int32_t type;
  // For DECIMAL this is precision * 256 + scale, so 5 * 256 + 2 = 1282 describes five digits with
  // two after the point.
  int32_t len;
  std::vector<uint8_t> wire;  // the value as the server sends it
};

std::vector<uint8_t> typedReply(const std::vector<TypedColumn>& columns) {
  WireBuilder b = StartBlockFetchReply(false, static_cast<int32_t>(columns.size()), 1);
  for (const TypedColumn& c : columns) b.u16(0).u16(c.type).u32(c.len).text("");
  // With a single row, each column is one indicator word followed by its aligned value.
  for (const TypedColumn& c : columns) {
    b.align().u16(0);
    b.align().raw(c.wire);
  }
  return b.finish(4);
}

std::vector<uint8_t> le(uint64_t v, int width) {
  WireBuilder b(false);
  return b.n(v, width).bytes;
}

// A served value as text: numbers in decimal, texts as their bytes.
std::string rendered(const sqlvar& v) {
  switch (v.sqltype) {
    case CORVANE_TYPE_SMALLINT: return std::to_string(*static_cast<int16_t*>(v.sqldata));
    case CORVANE_TYPE_INTEGER: return std::to_string(*static_cast<int32_t*>(v.sqldata));
    case CORVANE_TYPE_BIGINT: return std::to_string(*static_cast<int64_t*>(v.sqldata));
    case CORVANE_TYPE_REAL: return std::to_string(*static_cast<float*>(v.sqldata));
    case CORVANE_TYPE_DOUBLE: return std::to_string(*static_cast<double*>(v.sqldata));
    case CORVANE_TYPE_VARCHAR: {
      // A VARCHAR target begins with a 32-bit length and the text follows it without a NUL, so the
      // length must be used. On the wire the length has 16 bits.
      int32_t n = *static_cast<int32_t*>(v.sqldata);
      return std::string(static_cast<char*>(v.sqldata) + 4, static_cast<size_t>(n));
    }
    case CORVANE_TYPE_DECIMAL: return static_cast<char*>(v.sqldata);
    default: return std::string(static_cast<char*>(v.sqldata), static_cast<size_t>(v.sqllen));
  }
}

TEST_F(Fetch, ConversionTableThroughTheFetch) {
  uint8_t packed[16] = {};
  // Five digits and the sign take half a byte each, so three of the sixteen bytes are used in the
  // column below.
  ASSERT_GE(CliTextToPacked("-12.50", 5 * 256 + 2, packed), 0);
  double one5 = 1.5;
  uint64_t one5Bits;
  // Copies the bit pattern of the double so that it can be sent like an integer of eight bytes.
  std::memcpy(&one5Bits, &one5, 8);
  std::vector<TypedColumn> columns = {
      {CORVANE_TYPE_SMALLINT, 2, le(static_cast<uint16_t>(-300), 2)},
      {CORVANE_TYPE_INTEGER, 4, le(70000, 4)},
      {CORVANE_TYPE_BIGINT, 8, le(5000000000ULL, 8)},
      {CORVANE_TYPE_DOUBLE, 8, le(one5Bits, 8)},
      {CORVANE_TYPE_DECIMAL, 5 * 256 + 2, std::vector<uint8_t>(packed, packed + 3)},
      {CORVANE_TYPE_DATE, 12, [] {
         // A date travels as three 16-bit words: year, month and day.
         WireBuilder d(false);
         return d.u16(2024).u16(2).u16(29).bytes;
       }()},
      {CORVANE_TYPE_VARCHAR, 10, [] {
         WireBuilder d(false);
         return d.u16(6).raw({'a', 'b', 'c', 'd', 'e', 'f'}).bytes;
       }()},
      {CORVANE_TYPE_CHAR, 8, {'x', 'y', 'z', ' ', ' ', ' ', ' ', ' '}},
  };
  FakePeer peer({Serving({typedReply(columns)})});
  connect(peer);
  ASSERT_GE(CliDatePictureSet(&session->stDatePicture, "iso"), 0);
  ASSERT_GE(CliDecimalPictureSet(&session->stDecimalPicture, ""), 0);
  auto n = static_cast<int32_t>(columns.size());
  statement->Output = CliSqldaAlloc(n);
  statement->Output->sqld = n;
  for (int32_t i = 0; i < n; ++i) {
    statement->Output->sqlvar[i].sqltype = columns[i].type;
    statement->Output->sqlvar[i].sqllen = columns[i].len;
  }
  ASSERT_EQ(CliRowBufferAlloc(&ca, statement->Output, 4), 0);
  statement->RowsPerBlock = 4;
  statement->TotalRows = -1;
  CliDate day{2024, 2, 29};
  char date[kCliDateTextSize];
  CliDateFormat(date, &session->stDatePicture, &day);
  // The expected text is made with the session's own picture and filled with blanks to the
  // CHAR(20) target.
  std::string dateText = std::string(date) + std::string(20 - std::strlen(date), ' ');
  // Source column (0-based), target type and length; the value or the
  // failure (messages number the 0-based target entry).
  struct Case {
    // The targets are chosen around the limits. 70000 fits CHAR(5) but not CHAR(4), and 1.5 needs
    // the 20 characters of its exponent form, so CHAR(10) fails. Texts are cut instead: abcdef
    // into CHAR(4) gives abcd without an error.
    int32_t column, type, len;
    std::string expect;
  } cases[] = {
      {0, CORVANE_TYPE_INTEGER, 4, "-300"},
      {0, CORVANE_TYPE_CHAR, 6, "-300  "},
      {1, CORVANE_TYPE_SMALLINT, 2, "22003"},
      {1, CORVANE_TYPE_BIGINT, 8, "70000"},
      {1, CORVANE_TYPE_CHAR, 5, "70000"},
      {1, CORVANE_TYPE_CHAR, 4, "22003"},
      {2, CORVANE_TYPE_INTEGER, 4, "22003"},
      {2, CORVANE_TYPE_CHAR, 12, "5000000000  "},
      {3, CORVANE_TYPE_REAL, 4, "1.500000"},
      {3, CORVANE_TYPE_CHAR, 10, "22003"},
      {3, CORVANE_TYPE_CHAR, 20, "1.50000000000000e+00"},
      {3, CORVANE_TYPE_INTEGER, 4, "Invalid type conversion (column 3)"},
      {4, CORVANE_TYPE_CHAR, 8, "-12.50  "},
      {4, CORVANE_TYPE_DECIMAL, 9 * 256 + 2, "-12.50"},
      {4, CORVANE_TYPE_DECIMAL, 3 * 256 + 2, "Cannot convert DECIMAL because of invalid sqllen (column 4)"},
      {5, CORVANE_TYPE_CHAR, 20, dateText},
      {5, CORVANE_TYPE_SMALLINT, 2, "Invalid type conversion (column 5)"},
      {6, CORVANE_TYPE_CHAR, 4, "abcd"},
      {6, CORVANE_TYPE_VARCHAR, 10, "abcdef"},
      {7, CORVANE_TYPE_VARCHAR, 10, "xyz     "},
      {7, CORVANE_TYPE_CHAR, 3, "xyz"},
  };
  for (const Case& c : cases) {
    Area into(n);
    into->sqln = n;
    // One zero byte more than the element needs, so that a decimal rendered up to its NUL ends
    // inside the vector.
    std::vector<uint8_t> data(static_cast<size_t>(CliRowElementSize(c.type, c.len)) + 1, 0);
    int32_t indicator = 0;
    into[c.column].sqltype = c.type;  // the entries before it have type 0 and are skipped
    into[c.column].sqllen = c.len;
    into[c.column].sqldata = data.data();
    into[c.column].sqlind = &indicator;
    // Cleared for each case, as an SQLSTATE left over from the case before would be taken for this
    // one's result.
    ca = engapica{};
    // Position 1 serves the same row in each round, where 0 would move on past it.
    int32_t result = CliFetchRow(&ca, session, statement, into.get(), 0, 1);
    std::string got = result == 0 ? rendered(into[c.column])
                      : std::string(ca.szSQLState) == "22003" ? "22003"
                                                              : ca.szError;
    EXPECT_EQ(got, c.expect) << "column " << c.column << " into type " << c.type << "(" << c.len << ")";
  }
  EXPECT_EQ(packets(peer).size(), 1u);  // every case read the one row already there
}

TEST_F(Fetch, ValuesLongerThanTheirColumnsAreRefused) {
  // VARCHAR(10): the second row claims 12 bytes.
  WireBuilder b = StartBlockFetchReply(false, 1, 2, 0);
  b.u16(0).u16(CORVANE_TYPE_VARCHAR).u32(10).text("V");
  b.align().u16(0).u16(0);
  // The first row is valid with 10 bytes, but the second claims 12 for a VARCHAR(10). The block is
  // refused as a whole, so the first fetch fails already.
  b.align().u16(10).raw(std::vector<uint8_t>(10, 'a')).u16(12).raw(std::vector<uint8_t>(12, 'b'));
  FakePeer peer({Serving({b.finish(4)})});
  open(peer, 2, -1);
  statement->Output->sqlvar[0].sqltype = CORVANE_TYPE_VARCHAR;
  statement->Output->sqlvar[0].sqllen = 10;
  // open() made the arrays for a 4-byte INTEGER; they are made again for the VARCHAR type set just
  // above.
  ASSERT_EQ(CliRowBufferAlloc(&ca, statement->Output, 2), 0);
  char text[11] = {};
  Area into(1);
  into->sqln = 1;
  into[0].sqltype = CORVANE_TYPE_CHAR;
  into[0].sqllen = 10;
  into[0].sqldata = text;
  into[0].sqlind = &indicators[0];
  EXPECT_EQ(CliFetchRow(&ca, session, statement, into.get(), 0, 0), -10000);
  EXPECT_STREQ(ca.szError, "Internal error (invalid unpack size)");
  EXPECT_EQ(CliFetchRow(&ca, session, statement, into.get(), 0, 0), -10000);
  EXPECT_STREQ(ca.szError, "Cursor is not opened");
  // The guards around the fetch buffer's arrays are whole.
  testing::internal::CaptureStderr();
  // Damage to the guards would be reported on standard error when the arrays are freed, so the
  // capture has to surround this call.
  CliSqldaFree(statement->Output, 1);
  // The statement must not keep a pointer to the freed description, since it lives on after this
  // test body.
  statement->Output = nullptr;
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  packets(peer);
}

}  // namespace
