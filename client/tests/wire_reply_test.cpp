/*
 * Feeds hand-built server replies to the client's unpacking code and checks what lands in the
 * caller's buffers. A builder returns a call object holding the request, its descriptor areas,
 * output blocks and reply bytes. Running it returns the bytes consumed or a negative code, after
 * which values are read back at fixed byte offsets. Some tests patch a finished reply to provoke a
 * refusal, and the trace tests read the log file that such runs leave behind.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "client/library/support/cliinternal.h"
#include "client/tests/support_helpers.h"
#include "client/tests/wire_cases.h"

namespace {

// The offset is in bytes, not elements. Copying with memcpy avoids alignment and aliasing trouble,
// since an int32 may be read from the middle of a char block.
template <typename T>
T at(const void* base, size_t offset) {
  T v;
  std::memcpy(&v, static_cast<const uint8_t*>(base) + offset, sizeof v);
  return v;
}

// The stored fixture pins the reply bytes of one variant only; the loops then decode the same rows
// under both protocols and byte orders. Demanding a result equal to the reply size proves that no
// trailing bytes were left unread.
TEST(WireReply, BlockFetchFixtureInBothOrders) {
  EXPECT_EQ(BlockFetchCall(false)->reply, LoadHex("reply_blockfetch_v3.hex"));
  for (int protocol : {3, 4}) {
    for (bool big : {false, true}) {
      auto c = BlockFetchCall(big, protocol);
      CliQueryValues out{};
      ASSERT_EQ(c->run(c->reply, &out), static_cast<int32_t>(c->reply.size())) << c->ca.szError;
      sqlda* a = c->areas[0]->get();
      EXPECT_EQ(a->sqlrows, 2);
      EXPECT_EQ(out.QueryID, 5u);
      EXPECT_EQ(out.nRows, 2);
      EXPECT_EQ(out.nColumns, 5);
      EXPECT_EQ(out.Duration, -1);
      EXPECT_EQ(out.Isolation, 1);
      EXPECT_EQ(out.ReadOnly, 2);
      EXPECT_EQ(at<int16_t>(a->sqlvar[0].sqldata, 0), 12);
      // Indicators are per row: row 0 of this column holds 12, while row 1 is null and is marked
      // by -1 alone, so its data slot is not checked.
      EXPECT_EQ(a->sqlvar[0].sqlind[1], -1);
      // Variable-length values are an int32 length followed by the bytes. Rows here are 8 bytes
      // apart: length 2 at offset 0 with text at 4, then length 3 at 8 with text at 12.
      const void* vc = a->sqlvar[1].sqldata;
      EXPECT_EQ(at<int32_t>(vc, 0), 2);
      EXPECT_EQ(0, std::memcmp(static_cast<const char*>(vc) + 4, "hi\0", 3));
      EXPECT_EQ(at<int32_t>(vc, 8), 3);
      EXPECT_EQ(0, std::memcmp(static_cast<const char*>(vc) + 12, "abc", 3));
      // Decimals arrive as text in slots of 5 bytes, enough for "12.5" and its terminator. The
      // bound on strnlen keeps a missing terminator from running into the next row.
      const char* dec = static_cast<const char*>(a->sqlvar[2].sqldata);
      EXPECT_EQ(std::string(dec, strnlen(dec, 5)), "12.5");
      EXPECT_EQ(std::string(dec + 5, strnlen(dec + 5, 5)), "-0.3");
      const void* ts = a->sqlvar[3].sqldata;
      // Two rows of seven int32 fields, 28 bytes each, so the second timestamp starts at k = 7
      // with 1999.
      int32_t want[14] = {2026, 12, 17, 13, 30, 45, 123456, 1999, 1, 2, 3, 4, 5, 0};
      for (int k = 0; k < 14; ++k) EXPECT_EQ(at<int32_t>(ts, 4 * k), want[k]) << k;
      const void* vb = a->sqlvar[4].sqldata;
      EXPECT_EQ(at<int32_t>(vb, 0), 2);
      EXPECT_EQ(at<uint8_t>(vb, 4), 0xAB);
      EXPECT_EQ(at<int32_t>(vb, 8), 0);
    }
  }
}

TEST(WireReply, EveryTypeFromAnArchiveServer) {
  for (bool big : {false, true}) {
    auto c = EveryTypeCall(big);
    ASSERT_GT(c->run(c->reply), 0) << c->ca.szError;
    sqlvar* v = c->areas[0]->get()->sqlvar;
    EXPECT_EQ(at<int32_t>(v[0].sqldata, 0), -7);
    EXPECT_EQ(at<int32_t>(v[0].sqldata, 4), 70000);
    EXPECT_EQ(at<double>(v[1].sqldata, 0), 3.125);
    EXPECT_EQ(at<double>(v[1].sqldata, 8), -2.0);
    EXPECT_EQ(at<float>(v[2].sqldata, 0), 1.5f);
    EXPECT_EQ(v[2].sqlind[1], -1);
    EXPECT_EQ(at<int64_t>(v[3].sqldata, 0), -5000000000ll);
    EXPECT_EQ(at<int32_t>(v[4].sqldata, 8), 29);
    EXPECT_EQ(at<int32_t>(v[4].sqldata, 12), 1);
    EXPECT_EQ(at<int32_t>(v[5].sqldata, 0), 23);
    EXPECT_EQ(at<int32_t>(v[5].sqldata, 20), 1);
    EXPECT_EQ(std::string(static_cast<const char*>(v[6].sqldata), 8), "ab      ");
    // A wide timestamp takes 32 bytes: int32 fields up to offset 20, then a 64-bit fraction at 24,
    // because 999999999999 does not fit in 32 bits. Offset 32 is therefore the year of the next
    // row.
    EXPECT_EQ(at<int32_t>(v[7].sqldata, 20), 3);
    EXPECT_EQ(at<int64_t>(v[7].sqldata, 24), 999999999999ll);
    EXPECT_EQ(at<int32_t>(v[7].sqldata, 32), 1970);
    EXPECT_EQ(std::string(static_cast<const char*>(v[8].sqldata), 6), std::string("\1\2\3\4\5\6", 6));
    EXPECT_EQ(std::string(static_cast<const char*>(v[9].sqldata), 6), "-12.50");
  }
}

TEST(WireReply, DescribeReplies) {
  struct Case {
    int32_t protocol;
    bool wide;
    // The same first column is expected as type 11 with 28 bytes in the narrow case and as type 32
    // with 32 bytes in the wide one. Flags are expected only under protocol 3; the protocol 2 case
    // wants 0.
    int32_t tsType, tsLen, flags0;
  } cases[] = {{2, false, 11, 28, 0}, {3, true, 32, 32, NULLABLE | SEARCHABLE}};
  for (const Case& k : cases) {
    auto c = DescribeCall(false, k.protocol, k.wide);
    ASSERT_GT(c->run(c->reply), 0) << c->ca.szError;
    sqlvar* v = c->areas[0]->get()->sqlvar;
    EXPECT_EQ(v[0].sqltype, k.tsType);
    EXPECT_EQ(v[0].sqllen, k.tsLen);
    EXPECT_STREQ(v[0].sqlname, "TS");
    EXPECT_EQ(v[0].sqlflags, k.flags0);
    EXPECT_STREQ(v[1].sqlname, "2");
    EXPECT_EQ(v[1].sqllen, 20);
    EXPECT_EQ(v[2].sqllen, 0x502);
    if (k.protocol >= 3) {
      EXPECT_EQ(v[2].sqlflags, REFERENCE | HASDEFAULT);
    }
  }
  auto c = ExportDescribeCall(true);
  ASSERT_GT(c->run(c->reply), 0) << c->ca.szError;
  sqlda* a = c->areas[0]->get();
  EXPECT_EQ(a->sqld, 2);
  sqlvar* v = a->sqlvar;
  // The name shown to the caller and the underlying column name are separate fields, so "C0" and
  // "col0" must not be mixed up.
  EXPECT_STREQ(v[0].sqlname, "C0");
  EXPECT_STREQ(v[0].sqlcolumn, "col0");
  EXPECT_STREQ(v[0].sqltable, "tab");
  EXPECT_STREQ(v[0].sqlschema, "sch");
  EXPECT_STREQ(v[0].sqlcatalog, "CAT");
  EXPECT_EQ(v[0].sqldomainid, 77);
  EXPECT_EQ(v[0].sqlcollation, 7);
  EXPECT_STREQ(v[0].sqldomain, "DOM");
  EXPECT_STREQ(v[0].sqldomainschema, "DSCH");
  EXPECT_EQ(v[0].sqldomaintype, 4);
  EXPECT_EQ(v[0].sqlflags, NULLABLE | QUASIBINARY);
  // A column without a domain has id 0 but still carries its collation, so the two must be decoded
  // independently.
  EXPECT_EQ(v[1].sqldomainid, 0);
  EXPECT_EQ(v[1].sqlcollation, 7);
  EXPECT_EQ(v[1].sqlflags, UPDATABLE);
  EXPECT_STREQ(v[1].sqlcatalog, "");
}

TEST(WireReply, DiagnosticsTextsAndDataBlocks) {
  auto c = DiagnosticsCall(true);
  ASSERT_GT(c->run(c->reply), 0) << c->ca.szError;
  // The diagnostics block is read as pointer-sized slots that hold either a number or a text
  // pointer. Slot 0 goes through intptr_t to recover the sign of -204, and slot 16 is the length
  // of the text in slot 15, 13 characters.
  const auto* s = reinterpret_cast<const uintptr_t*>(c->blocks[0].data());
  EXPECT_EQ(static_cast<intptr_t>(s[0]), -204);
  EXPECT_STREQ(reinterpret_cast<const char*>(s[1]), "42S02");
  EXPECT_STREQ(reinterpret_cast<const char*>(s[3]), "c");
  EXPECT_STREQ(reinterpret_cast<const char*>(s[10]), "t");
  EXPECT_STREQ(reinterpret_cast<const char*>(s[15]), "no such table");
  EXPECT_EQ(s[16], 13u);
  EXPECT_STREQ(reinterpret_cast<const char*>(s[18]), "db");

  auto g = GetDataCall(false);
  CliQueryValues out{};
  ASSERT_GT(g->run(g->reply, &out), 0) << g->ca.szError;
  EXPECT_STREQ(out.szString1, "first");
  EXPECT_EQ(out.szString2, nullptr);
  EXPECT_EQ(out.cbData2, 10u);
  // Ten bytes were delivered, so index 9 is the last one written. Index 10 still holding 0xCC
  // shows that nothing was stored past the reported count.
  EXPECT_EQ(g->blocks[0][9], 9);
  EXPECT_EQ(g->blocks[0][10], 0xCC);
  EXPECT_STREQ(out.szError, "warning text");
  EXPECT_STREQ(out.szMessage, "done");
  EXPECT_EQ(out.Duration, 5);
  EXPECT_EQ(out.Isolation, 1);
  EXPECT_EQ(out.ReadOnly, 1);
  EXPECT_EQ(out.ControlData2, 0x07);
}

// A single-row FETCH of one CHAR(4) and one VARCHAR(4) value.
std::unique_ptr<ReplyCall> fetchCall(int32_t retcode, const std::vector<uint8_t>& chars, int32_t varcharLength,
                                     const std::vector<uint8_t>& varchar, uint32_t notices = 0,
                                     int64_t long1 = 0) {
  auto c = std::make_unique<ReplyCall>(4, false);
  // The order of the block calls matters to the tests: blocks[0] is the CHAR value and blocks[1]
  // the VARCHAR. The latter needs 8 bytes, 4 for the length and 4 for the text.
  Area& a = c->area(2);
  a[0].sqltype = CORVANE_TYPE_CHAR;
  a[0].sqllen = 4;
  a[0].sqldata = c->block(4);
  a[1].sqltype = CORVANE_TYPE_VARCHAR;
  a[1].sqllen = 4;
  a[1].sqldata = c->block(8);
  a->sqld = 2;
  a->sqlrows = 1;
  c->q.Command = EngApiFetchCmd;
  c->q.sqlda1 = a.get();
  c->prepare();
  ReplyFixed f;
  f.command = 4;
  f.retcode = retcode;
  f.notices = notices;
  f.long1 = long1;
  f.present[3] = true;
  f.controls[5] = 0x33;
  // The reply is built with the same 4 and false as the call object above; change them together.
  WireBuilder b = StartReply(4, false, f);
  ReplyResults(&b, 4);
  b.zeros(8).u32(1).u16(2).u16(2);
  b.u16(0).u16(6).u32(4).text("").u16(0).u16(9).u32(4).text("");
  // The declared length is written apart from the payload, so a test can make them disagree. The
  // cast keeps the low 16 bits: -2 goes out as 0xFFFE.
  b.align().raw(chars).align().u16(static_cast<uint16_t>(varcharLength)).raw(varchar);
  c->reply = b.finish(4);
  return c;
}

TEST(WireReply, ValueRulesOfSingleRowFetches) {
  {  // Encrypted values are blanks while DECRYPTION is off, as received once it is on.
    for (int32_t decryption : {0, 1}) {
      // Both values start with byte 6. With bDecryption 0 the CHAR becomes four blanks and the
      // VARCHAR gets length 0; with 1 the bytes come through unchanged and the length is 2.
      auto c = fetchCall(0, {6, 'a', 'b', 'c'}, 2, {6, 'x'});
      c->t->bDecryption = decryption;
      ASSERT_GT(c->run(c->reply), 0) << c->ca.szError;
      EXPECT_EQ(std::string(reinterpret_cast<char*>(c->blocks[0].data()), 4),
                decryption ? std::string("\6abc") : std::string("    "));
      EXPECT_EQ(at<int32_t>(c->blocks[1].data(), 0), decryption ? 2 : 0);
    }
  }
  {  // Return code 100 carries no values.
    auto c = fetchCall(100, {'a', 'b', 'c', 'd'}, 1, {'x'});
    ASSERT_GT(c->run(c->reply), 0);
    EXPECT_EQ(c->blocks[0][0], 0xCC);
  }
  {  // A notice 0x08 with an empty message names the snapshot.
    // The number is split into 16-bit halves: 0x00030002 has 3 above and 2 below, which gives
    // "3.2".
    auto c = fetchCall(0, {'a', 'b', 'c', 'd'}, 1, {'x'}, 0x08, 0x00030002);
    c->q.bUseLong1 = 0;
    CliQueryValues out{};
    ASSERT_GT(c->run(c->reply, &out), 0);
    EXPECT_STREQ(out.szMessage, "Snapshot: 3.2");
  }
  {  // A severed link closes the connection.
    auto c = fetchCall(-10511, {'a', 'b', 'c', 'd'}, 1, {'x'});
    // A pipe supplies a real descriptor without any network. The read end is handed to the
    // connection, so the test itself closes just the write end.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    c->t->Connection.Socket = fds[0];
    // A negative return code from the server comes back as the result in place of a byte count.
    EXPECT_EQ(c->run(c->reply), -10511);
    EXPECT_EQ(c->t->Connection.Socket, -1);
    close(fds[1]);
  }
}

TEST(WireReply, RepliesThatDoNotFitAreRefused) {
  struct Case {
    const char* what;
    std::unique_ptr<ReplyCall> call;
  };
  std::vector<Case> cases;
  // All five bytes are present in the packet, so it is the caller's sqllen of 4 that must cause
  // the refusal, not a short reply.
  cases.push_back({"VARCHAR above sqllen", fetchCall(0, {'a', 'b', 'c', 'd'}, 5, {'x', 'x', 'x', 'x', 'x'})});
  cases.push_back({"negative VARCHAR length", fetchCall(0, {'a', 'b', 'c', 'd'}, -2, {})});
  {
    auto c = BlockFetchCall(false);
    // The patched positions are absolute offsets into the built reply. If a builder's layout
    // changes, these indexes must be worked out again, or the wrong field is altered.
    c->reply[145] = 3;  // three rows for a caller with room for two
    cases.push_back({"rows beyond the caller's", std::move(c)});
  }
  {
    auto c = GetDataCall(false);
    c->reply[58] = 17;  // a Data2 block larger than the caller's 16 bytes (and than the packet)
    cases.push_back({"Data2 beyond the caller's", std::move(c)});
  }
  {
    auto c = DiagnosticsCall(false);
    c->reply[32] = 3;  // three entries for room of two
    cases.push_back({"diagnostics beyond the caller's", std::move(c)});
  }
  {
    auto c = DescribeCall(false, 3);
    c->reply.pop_back();  // the last name loses its NUL
    cases.push_back({"text without its end", std::move(c)});
  }
  for (Case& k : cases) {
    // The cases share one code and one message, so only the printed description tells which of
    // them failed.
    EXPECT_EQ(k.call->run(k.call->reply), -10000) << k.what;
    EXPECT_STREQ(k.call->ca.szError, "Internal error (invalid unpack size)") << k.what;
  }
}

class CommTrace : public testing::Test {
 protected:
  // The order matters: the cache is dropped first so that old settings are not reused, then the
  // ini file and the environment variable are put in place before the trace is opened. The
  // temporary stream closes at the end of its statement, so the file is complete by then.
  void SetUp() override {
    CliConfigCacheReset();
    std::ofstream(dir.file("corvane.ini")) << "[Trace]\nCOMMTrace=3\nTraceDestination=" << dir.path() << "\n";
    corvane = std::make_unique<EnvScope>("CORVANE", ("SUPPORT: " + dir.path()).c_str());
    CliTraceOpen(CliCommTrace(), "COMMTrace", "comm.trc");
    ASSERT_TRUE(CliTraceIsOn(CliCommTrace()));
  }
  void TearDown() override {
    CliTraceClose(CliCommTrace());
    // Drops the trace settings again so that later tests do not inherit them.
    CliConfigCacheReset();
  }
  // Reads the file afresh while the trace is still open. The text is cumulative, so a later call
  // also returns what earlier runs in the same test wrote.
  std::string text() {
    std::ifstream in(dir.file("comm.trc"));
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  TempDir dir;
  std::unique_ptr<EnvScope> corvane;
};

TEST_F(CommTrace, DumpsNamesAndHeaders) {
  auto c = BlockFetchCall(false);
  ASSERT_GT(c->run(c->reply), 0);
  std::string t = text();
  // The header is dumped as raw bytes in groups of 2, 4 and 4. Here 18010000 is little-endian
  // 0x118, or 280, which with the 10 header bytes makes the 290 expected as the total below.
  EXPECT_NE(t.find("Header packet received:\n0300.18010000.00000000\n"), std::string::npos);
  EXPECT_NE(t.find("Receiving CliQueryValues\nNodename:         \nReceipt:              7\n"), std::string::npos);
  EXPECT_NE(t.find("Command:              CORVANE_API_BLOCKFETCH\n"), std::string::npos);
  EXPECT_NE(t.find("sqlvar[3]\n\tsqltype: CORVANE_TYPE_TIMESTAMP\n\tsqllen:  28\n"), std::string::npos);
  EXPECT_NE(t.find("Total data unpacked: 290\n"), std::string::npos);
  EXPECT_STREQ(CliCommandName(5), "UNKNOWN");
  EXPECT_STREQ(CliTypeName(5), "UNKNOWN");
  EXPECT_STREQ(CliCommandName(102), "SKAR_API_ODDB");

  auto d = DiagnosticsCall(false);
  ASSERT_GT(d->run(d->reply), 0);
  t = text();
  EXPECT_NE(t.find("  Number:             -204\n  szSQLState:         42S02\n"), std::string::npos);
  EXPECT_NE(t.find("  szDatabase:         db\n\n"), std::string::npos);

  // A big-endian header is dumped in the order received too, so the length reads 00000100 without
  // swapping.
  uint8_t header[10] = {0x00, 0x04, 0x00, 0x00, 0x01, 0x00, 0, 0, 0, 0};
  TestSession s(4, true);
  CliUnpackHeader(s.get(), header);
  EXPECT_NE(text().find("0004.00000100.00000000\n"), std::string::npos);
}

TEST_F(CommTrace, LimitedTracesAndPasswords) {
  // The unlimited request must run first, because the checks below take the last request in the
  // file to be the limited one.
  for (int32_t limit : {0, 1}) {
    TestSession t(4, false);
    engapica ca{};
    ca.bLimitTrace = limit;
    // The doubled quote is part of the password. Masking that stopped at the first closing quote
    // would leave "cret" behind, which is why that fragment is searched for; the quoted word in
    // the trailing comment must survive.
    std::string sql = "ALTER USER u PASSWORD = 'se''cret' -- and 'kept'";
    Area area(1);
    area->sqld = 0;
    CliQueryValues q{};
    q.Command = EngApiPrepvarCmd;
    q.szString1 = sql.data();
    q.sqlda1 = area.get();
    ASSERT_EQ(CliPrepareRequest(&ca, t.get(), &q), 0);
    ASSERT_GT(CliPackRequest(&ca, t.get(), nullptr, &q), 0) << ca.szError;
  }
  std::string t = text();
  EXPECT_EQ(t.find("cret"), std::string::npos);
  size_t first = t.find("szString1: ALTER USER u PASSWORD = ****** -- and 'kept'\n\n");
  EXPECT_NE(first, std::string::npos);
  EXPECT_EQ(t.find("szString1: ", first + 1), std::string::npos);  // the limited request wrote none
  // Searching from the last request onwards shows that the limited one dumped no descriptor, while
  // the next check confirms that the unlimited one did.
  EXPECT_EQ(t.find("SQLDA\n", t.rfind("Sending CliQueryValues")), std::string::npos);
  EXPECT_NE(t.find("SQLDA\n"), std::string::npos);
  EXPECT_NE(t.find("Total data packed: "), std::string::npos);
}

}  // namespace
