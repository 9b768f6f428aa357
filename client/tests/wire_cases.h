// Golden replies with the caller's areas of exactly the size the request
// offered, shared by the reply tests and the fuzz test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/tests/wire_helpers.h"

struct ReplyCall {
  TestSession t;
  engapica ca{};
  CliQueryValues q{};
  std::vector<std::unique_ptr<Area>> areas;
  std::vector<std::vector<uint8_t>> blocks;
  std::vector<uint8_t> reply;

  ReplyCall(int32_t protocol, bool big, int32_t type = 1, int32_t major = 4, int32_t minor = 0)
      : t(protocol, big, type, major, minor) {}
  Area& area(int32_t n) {
    areas.push_back(std::make_unique<Area>(n));
    return *areas.back();
  }
  // A caller block of exactly n bytes.
  uint8_t* block(size_t n) {
    blocks.emplace_back(n, 0xCC);
    return blocks.back().data();
  }
  // Prepares the request as it was sent (control words set).
  void prepare() { ASSERT_EQ(CliPrepareRequest(&ca, t.get(), &q), 0) << ca.szError; }
  // Unpacks `bytes` against a copy of the request; frees what the unpacker allocated.
  int32_t run(const std::vector<uint8_t>& bytes, CliQueryValues* out = nullptr) {
    CliQueryValues request = q;
    void* given = request.Data1;
    t.receive(bytes);
    if (bytes.size() < 10) return -1;
    CliUnpackHeader(t.get(), nullptr);
    t->ReplyLength = static_cast<int32_t>(bytes.size());
    int32_t result = CliUnpackReply(&ca, t.get(), nullptr, &request);
    if (out) {
      *out = request;
    } else if (request.Data1 != given) {
      CliMemFree(request.Data1);
    }
    return result;
  }
};

// BLOCKFETCH of two rows: SMALLINT, VARCHAR(3), DECIMAL(3,1), TIMESTAMP, VARBINARY(4).
inline std::unique_ptr<ReplyCall> BlockFetchCall(bool big, int32_t protocol = 3) {
  auto c = std::make_unique<ReplyCall>(protocol, big);
  Area& a = c->area(5);
  const int32_t types[5] = {1, 9, 8, 11, 23};
  const int32_t lens[5] = {2, 3, 0x301, 28, 4};
  const size_t sizes[5] = {2 * 2, 2 * 8, 2 * 5, 2 * 28, 2 * 8};
  for (int i = 0; i < 5; ++i) {
    a[i].sqltype = types[i];
    a[i].sqllen = lens[i];
    a[i].sqldata = c->block(sizes[i]);
  }
  a[0].sqlind = reinterpret_cast<int32_t*>(c->block(8));
  a[1].sqlind = reinterpret_cast<int32_t*>(c->block(8));
  a->sqld = 5;
  a->sqlrows = 2;
  c->q.Command = EngApiBlockfetchCmd;
  c->q.sqlda2 = a.get();
  c->prepare();

  ReplyFixed f;
  f.queryId = 5;
  f.command = 35;
  f.present[4] = true;
  f.controls[6] = 0x53;
  WireBuilder b = StartReply(protocol, big, f);
  ReplyResults(&b, protocol, "", 0, 5, 0, 2, 1);
  b.zeros(8).u32(2).u16(5).u16(5);
  for (int i = 0; i < 5; ++i) b.u16(0).u16(types[i]).u32(i == 3 ? 12 : i == 4 ? 0 : lens[i]).text("");
  b.align().u16(0).u16(0xFFFF).align().u16(12).u16(0);
  b.align().u16(0).u16(0).align();
  if (protocol <= 3) {
    b.u16(2).raw({'h', 'i', 0, 0}).u16(3).raw({'a', 'b', 'c', 0});
  } else {
    b.u16(2).raw({'h', 'i'}).u16(3).raw({'a', 'b', 'c'});
  }
  b.align().raw({0x12, 0x5C, 0x00, 0x3D});
  b.align().u16(2026).raw({12, 17, 13, 30, 45, 0}).u32(123456);
  b.u16(1999).raw({1, 2, 3, 4, 5, 0}).u32(0);
  b.align().u64(2).raw({0xAB, 0xCD}).u64(0);
  c->reply = b.finish(protocol);
  return c;
}

// BLOCKFETCH of two rows from an archive server (type 4, 16-byte timestamps):
// INTEGER, DOUBLE, REAL, BIGINT, DATE, TIME, CHAR(4), QELTIMESTAMP, BLOB(3), DECIMAL(4,2) as text.
inline std::unique_ptr<ReplyCall> EveryTypeCall(bool big) {
  auto c = std::make_unique<ReplyCall>(4, big, 4, 3, 2);
  c->t->bQELTimestamp = 1;
  Area& a = c->area(10);
  const int32_t types[10] = {2, 3, 15, 21, 4, 7, 6, 32, 24, 8};
  const int32_t lens[10] = {4, 8, 4, 8, 12, 12, 4, 32, 3, 0x402};
  const size_t row[10] = {4, 8, 4, 8, 12, 12, 4, 32, 3, 6};
  for (int i = 0; i < 10; ++i) {
    a[i].sqltype = types[i];
    a[i].sqllen = lens[i];
    a[i].sqldata = c->block(2 * row[i]);
    a[i].sqlind = reinterpret_cast<int32_t*>(c->block(8));
  }
  a->sqld = 10;
  a->sqlrows = 2;
  c->q.Command = EngApiBlockfetchCmd;
  c->q.sqlda2 = a.get();
  c->prepare();

  ReplyFixed f;
  f.command = 35;
  f.present[4] = true;
  f.controls[6] = 0x53;
  WireBuilder b = StartReply(4, big, f);
  ReplyResults(&b, 4, "", 0, 10, 0, 2, 0);
  b.zeros(8).u32(2).u16(10).u16(10);
  for (int i = 0; i < 10; ++i) b.u16(0).u16(types[i]).u32(lens[i]).text("");
  auto inds = [&](bool secondNull) { b.align().u16(0).u16(secondNull ? 0xFFFF : 0).align(); };
  inds(false);
  b.u32(static_cast<uint32_t>(-7)).u32(70000);
  inds(false);
  b.u64(0x4009000000000000ull).u64(0xC000000000000000ull);  // 3.125, -2.0
  inds(true);
  b.u32(0x3FC00000u).u32(0);  // 1.5
  inds(false);
  b.u64(static_cast<uint64_t>(-5000000000ll)).u64(1);
  inds(false);
  b.u16(2024).u16(2).u16(29).u16(1).u16(1).u16(1);
  inds(false);
  b.raw({23, 59, 58, 0, 0, 1});
  inds(true);
  b.raw({'a', 'b', 0, 'z', 0, 0, 0, 0});
  inds(false);
  b.u16(2026).raw({12, 17, 1, 2, 3, 0}).u64(999999999999ull);
  b.u16(1970).raw({1, 1, 0, 0, 0, 0}).u64(0);
  inds(false);
  b.raw({1, 2, 3, 4, 5, 6});
  inds(true);
  b.raw({'-', '1', '2', '.', '5', '0', ' ', ' ', ' ', ' ', ' ', ' '});
  c->reply = b.finish(4);
  return c;
}

// DESCRIBECOLUMNS of three columns.
inline std::unique_ptr<ReplyCall> DescribeCall(bool big, int32_t protocol, bool wideTimestamps = false) {
  auto c = std::make_unique<ReplyCall>(protocol, big, wideTimestamps ? 4 : 1, 4, wideTimestamps ? 2 : 0);
  c->t->bQELTimestamp = wideTimestamps;
  Area& a = c->area(3);
  c->q.Command = EngApiDescribCmd;
  c->q.sqlda1 = a.get();
  c->prepare();
  ReplyFixed f;
  f.command = 27;
  f.present[3] = true;
  f.controls[5] = 0x12;
  WireBuilder b = StartReply(protocol, big, f);
  ReplyResults(&b, protocol, "", 0, 3, 0, 0, 0);
  b.zeros(8).u32(0).u16(3).u16(3);
  struct Entry {
    int flags, type, len;
    const char* name;
  } entries[3] = {{0x12, 11, 12, "TS   "}, {0x04, 9, 20, ""}, {0x09, 8, 0x502, "AMOUNT"}};
  for (const Entry& e : entries) {
    if (protocol >= 3) b.u16(e.flags).u16(e.type).u32(e.len); else b.u16(e.type).u16(e.len);
    b.text(e.name);
  }
  c->reply = b.finish(protocol);
  return c;
}

// DCDESCRIBE of two columns and one domain entry.
inline std::unique_ptr<ReplyCall> ExportDescribeCall(bool big) {
  auto c = std::make_unique<ReplyCall>(3, big, 1, 4, 0);
  std::strcpy(c->t->szCatalog, "CAT");
  Area& a = c->area(2);
  c->q.Command = EngApiDCDescribeCmd;
  c->q.sqlda1 = a.get();
  c->prepare();
  ReplyFixed f;
  f.command = 48;
  f.present[3] = true;
  f.controls[5] = 0x12;
  WireBuilder b = StartReply(3, big, f);
  ReplyResults(&b, 3, "", 0, 2, 0, 0, 0);
  b.zeros(8).u32(0).u16(4).u16(3);
  b.u16(0x01).u16(2).u32(4).text("C0\"col0\"tab\"sch");
  b.u16(0x02 | (5 << 3)).u16(21).u32(8).text("C1");
  b.u16((7 << 1) | 1).u16(0).u32(77).text("DOM\"DSCH");
  c->reply = b.finish(3);
  return c;
}

// SQLSTATES with one diagnostics entry, into a caller block with room for two.
inline std::unique_ptr<ReplyCall> DiagnosticsCall(bool big) {
  auto c = std::make_unique<ReplyCall>(4, big);
  c->q.Command = EngApiSqlstatesCmd;
  c->q.Data1 = c->block(2 * kCliDiagnosticSlots * sizeof(uintptr_t));
  c->q.cbData1 = 2 * kCliDiagnosticSlots * sizeof(uintptr_t);
  c->prepare();
  WireBuilder d(big);
  d.u16(static_cast<uint16_t>(-204)).raw({'4', '2', 'S', '0', '2', 0});
  const char* texts[14] = {"", "c", "", "", "", "", "", "s", "t", "", "", "", "", "no such table"};
  for (const char* t : texts) d.text(t);
  d.u32(13).text("p").text("db");
  ReplyFixed f;
  f.command = 18;
  f.integer1 = 1;
  f.cbData1 = static_cast<uint32_t>(d.bytes.size());
  f.controls[3] = 0x07;
  WireBuilder b = StartReply(4, big, f);
  ReplyResults(&b, 4);
  b.align().raw(d.bytes);
  c->reply = b.finish(4);
  return c;
}

// GETDATA: texts back, a Data2 block into the caller's 16 bytes.
inline std::unique_ptr<ReplyCall> GetDataCall(bool big) {
  auto c = std::make_unique<ReplyCall>(4, big, 4, 3, 1);
  c->q.Command = EngApiGetDataCmd;
  c->q.Data2 = c->block(16);
  c->q.cbData2 = 16;
  c->prepare();
  ReplyFixed f;
  f.command = 63;
  f.present[0] = true;
  f.cbData2 = 10;
  f.controls[0] = 0x02;
  f.controls[4] = 0x07;
  f.message = "done";
  WireBuilder b = StartReply(4, big, f);
  ReplyResults(&b, 4, "warning text", 0, 0, 5, 1, 0x0108);
  b.text("first").align().raw({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  c->reply = b.finish(4);
  return c;
}

// Every golden reply in both orders.
inline std::vector<std::unique_ptr<ReplyCall>> AllGoldenCalls() {
  std::vector<std::unique_ptr<ReplyCall>> calls;
  for (bool big : {false, true}) {
    calls.push_back(BlockFetchCall(big, 3));
    calls.push_back(BlockFetchCall(big, 4));
    calls.push_back(EveryTypeCall(big));
    calls.push_back(DescribeCall(big, 2));
    calls.push_back(DescribeCall(big, 3, true));
    calls.push_back(ExportDescribeCall(big));
    calls.push_back(DiagnosticsCall(big));
    calls.push_back(GetDataCall(big));
  }
  return calls;
}
