// The wire forms byte for byte: header and fixed part, primitives, golden
// request and reply packets, the control bytes, the malformed requests and
// the size limits.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "server/comm/cm/cm.h"
#include "server/comm/cm/testing/client_peer.h"
#include "server/comm/cm/tests/cm_test_helpers.h"
#include "server/jastrel/util/capblob.h"

namespace {

std::vector<uint8_t> fixture(const std::string& name) { return LoadHexFile(std::string(CM_FIXTURES) + "/" + name); }
// The client library's own golden packets: the same bytes seen from the other end.
std::vector<uint8_t> clientFixture(const std::string& name) {
  return LoadHexFile(std::string(CM_CLIENT_FIXTURES) + "/" + name);
}

TEST(CmWireLayout, HeaderAndFixedPartFields) {
  xmsghdr_t h{3, 0x01020304, 2};
  uint8_t bytes[10];
  // The ten header bytes are version in 2, pktsize in 4 and msgflags in 4, least significant byte
  // first, so 0x01020304 goes out as 4, 3, 2, 1.
  xmsghdr_encode(&h, bytes);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 10), (std::vector<uint8_t>{3, 0, 4, 3, 2, 1, 2, 0, 0, 0}));
  xmsghdr_t back = xmsghdr_decode(bytes);
  EXPECT_EQ(back.version, 3);
  EXPECT_EQ(back.pktsize, 0x01020304);
  EXPECT_EQ(back.msgflags, 2);
  // pktsize counts only what follows the header, so the full length adds the header's 10 bytes.
  EXPECT_EQ(GetPacketLength(bytes), 0x01020304 + 10);
  // A negative pktsize is not clamped: -20 + 10 gives -10. Code that uses GetPacketLength on
  // received bytes has to check the sign before it sizes or reads anything with the result.
  h.pktsize = -20;
  xmsghdr_encode(&h, bytes);
  EXPECT_EQ(GetPacketLength(bytes), -10);

  // Each field of the fixed part, written by the packer with a value of its
  // own, is found where the table puts it, for both layouts.
  for (int version : {2, 3}) {
    SCOPED_TRACE(version);
    // Multi-byte values repeat one byte, so the comparison below does not depend on byte order or
    // on how wide a version makes the field. It checks only that the right field landed at the
    // right offset.
    QueryValues q{};
    q.iStructVersion = 0x0101;
    q.iQueryId = 0x0202;
    q.iRealQueryId = 0x0303;
    q.iCommand = 0x0404;
    q.lLong1 = 0x0505050505050505;
    q.engine_notices = 0x06060606;
    q.iReturnCode = 0x0707;
    q.iInteger1 = 0x0808;
    q.stApiCA.receipt = 0x13131313;
    q.stApiCA.sBulkFlag = 0x1414;
    std::memset(q.stApiCA.acFiller, 0x15, 32);
    q.byControlString1 = q.byControlString2 = q.byControlString3 = q.byControlData1 = q.byControlData2 = 0x12;
    q.byControlSqlda = q.byControlSqlda2 = 0x12;
    std::vector<uint8_t> reply = Pack(&q, version);
    // One value per entry of kCmFixedFields, in table order, so a field added to the table needs a
    // value at the same position here. The nine zeros are the presence words and block sizes: no
    // pointer is set in q, so they stay 0 even though 0x12 asks for everything back.
    const uint8_t values[] = {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x12, 0x13, 0x14, 0x15};
    int i = 0;
    for (const CmWireField& f : kCmFixedFields) {
      SCOPED_TRACE(f.name);
      int off = CmFieldOffset(f, version), width = CmFieldWidth(f, version);
      for (int k = 0; k < width; ++k) EXPECT_EQ(reply[off + k], values[i]) << "byte " << off + k;
      ++i;
    }
    // Entry 18 is receipt, the first field after the seven control bytes. It moves from 73 to 77
    // in version 3 because lLong1, which starts at 18, widens from 4 to 8 bytes and shifts all
    // that follows it.
    EXPECT_EQ(CmFieldOffset(kCmFixedFields[18], version), version <= 2 ? 73 : 77);
  }
}

TEST(CmWirePrimitives, FormsAndBounds) {
  // The store is made of 64-bit words so that the byte buffer starts on an 8-byte boundary.
  uint64_t store[5] = {};
  auto* buffer = reinterpret_cast<uint8_t*>(store);
  PkCursor w = PkOver(buffer, 36);
  Pk8(&w, -1);
  Pk16(&w, -2);
  Pk32(&w, 0x11223344);
  // A pointer is never sent as an address. PkPtr writes a 4-byte presence word, -1 for a set
  // pointer and 0 for null.
  PkPtr(&w, &w);
  PkPtr(&w, nullptr);
  PkStr(&w, "ab");
  // A null string is written as a lone NUL, so it still takes one byte on the wire and the reader
  // gets an empty text.
  PkStr(&w, nullptr);
  // The writes so far add up to 1 + 2 + 4 + 4 + 4 + 3 + 1 = 19 bytes, so alignment adds five zeros
  // and the double starts at 24. It ends at 32 and the float at 36, which fills the cursor
  // exactly.
  PkAlign8(&w);
  Pk64f(&w, 1.0);
  Pk32f(&w, 2.0f);
  EXPECT_FALSE(w.failed);
  EXPECT_EQ(w.pos, 36);
  const std::vector<uint8_t> expected = {0xff, 0xfe, 0xff, 0x44, 0x33, 0x22, 0x11, 0xff, 0xff, 0xff, 0xff, 0,
                                         0,    0,    0,    'a',  'b',  0,    0,    0,    0,    0,    0,    0,
                                         0,    0,    0,    0,    0,    0,    0xf0, 0x3f, 0,    0,    0,    0x40};
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 36), expected);
  PkMem(&w, "1", 1);  // beyond the end: nothing written, the cursor fails
  EXPECT_TRUE(w.failed);
  EXPECT_EQ(w.pos, 36);

  // The reader gets 28 of the 36 bytes on purpose: after alignment it stands at 24 with four bytes
  // left, too few for the 64-bit read below.
  PkCursor r = PkOver(buffer, 28);
  EXPECT_EQ(DePk8(&r), -1);
  EXPECT_EQ(DePk16(&r), -2);
  EXPECT_EQ(DePk32(&r), 0x11223344);
  EXPECT_EQ(DePkPtr(&r), -1);
  EXPECT_EQ(DePkPtr(&r), 0);
  EXPECT_STREQ(DePkStr(&r), "ab");
  EXPECT_STREQ(DePkStr(&r), "");
  DePkAlign8(&r);
  EXPECT_EQ(r.pos, 24);
  // A read that does not fit returns 0, which is also a valid value. Only the cursor's failed flag
  // tells the two apart, so it must be tested before the values read are used.
  EXPECT_EQ(DePk64(&r), 0);  // four bytes left
  EXPECT_TRUE(r.failed);

  // A text without its NUL before the end, a negative count.
  const char unterminated[3] = {'x', 'y', 'z'};
  std::memcpy(buffer, unterminated, 3);
  PkCursor t = PkOver(buffer, 3);
  // The search for the NUL stops at the cursor's end. Bytes of the earlier writes still follow in
  // the buffer, so an unbounded search would run on into them.
  EXPECT_EQ(DePkStr(&t), nullptr);
  EXPECT_TRUE(t.failed);
  PkCursor m = PkOver(buffer, 3);
  EXPECT_EQ(DePkMem(&m, -1), nullptr);
  EXPECT_TRUE(m.failed);
  // A counting cursor has a limit but is given no buffer, so the same packing calls can measure a
  // size first. It keeps the bounds rule too: ten bytes fit a limit of 10, the eleventh fails.
  PkCursor counter = PkCounter(10);
  PkZero(&counter, 10);
  EXPECT_EQ(counter.pos, 10);
  PkZero(&counter, 1);
  EXPECT_TRUE(counter.failed);
}

// ---------------------------------------------------------------- requests

TEST(CmRequestGolden, CommandTextInVersionsThreeAndTwo) {
  // The client library's packets of COMMAND 23 with "ab".
  for (int version : {3, 2}) {
    SCOPED_TRACE(version);
    auto d = Decode(clientFixture(version == 3 ? "request_ab_v3.hex" : "request_ab_v2.hex"), version);
    ASSERT_EQ(d->rc, 0) << d->q.stApiCA.acHardError;
    EXPECT_EQ(d->q.iCommand, 23);
    EXPECT_EQ(d->q.iQueryId, 10000);
    EXPECT_EQ(d->q.iReturnCode, -10511);
    EXPECT_EQ(d->q.stApiCA.receipt, 7);
    // After a full decode the position rests at the end of the fixed part, not after the text. The
    // retry test further down calls unpackxputu_i on the same wire record and relies on that to
    // read the variable part again.
    EXPECT_EQ(d->wire.pos, version == 3 ? 115 : 111);
    ASSERT_NE(d->q.pcString1, nullptr);
    EXPECT_STREQ(d->q.pcString1, "ab");
    // The string is not copied: pcString1 points at its first byte inside the packet, right behind
    // the fixed part. The packet must therefore outlive the use of the QueryValues.
    EXPECT_EQ(d->at(d->q.pcString1), version == 3 ? 115 : 111);
    EXPECT_EQ(d->q.pcString2, nullptr);
    EXPECT_EQ(d->q.byControlString1, 0x18);
    EXPECT_TRUE(d->wire.present[0]);
    EXPECT_FALSE(d->wire.present[1]);
    EXPECT_EQ(d->q.pstSqlda, nullptr);
  }
}

TEST(CmRequestGolden, BlockFetchStructureOnly) {
  auto d = Decode(clientFixture("request_blockfetch_v3.hex"), 3);
  ASSERT_EQ(d->rc, 0);
  EXPECT_EQ(d->q.iCommand, 35);
  EXPECT_EQ(d->q.lLong1, 201);
  EXPECT_EQ(d->q.iInteger1, 100);
  // 0x53 combines 0x40 for several rows, 0x10 for the structure being sent, and 0x03 for the parts
  // wanted back. With 0x08 and 0x20 clear the decoder builds the area with sqlabc 100 but leaves
  // its data and indicator pointers null.
  ASSERT_NE(d->q.pstSqlda2, nullptr);
  const sqlda* a = d->q.pstSqlda2;
  EXPECT_EQ(a->sqlabc, 100);
  EXPECT_EQ(a->sqln, 1);
  EXPECT_EQ(sqlda_var(a, 0)->sqltype, 1);
  EXPECT_EQ(sqlda_var(a, 0)->sqllen, 2);
  // 0x53 asks neither values nor output areas.
  EXPECT_EQ(sqlda_var(a, 0)->sqldata, nullptr);
  EXPECT_EQ(sqlda_var(a, 0)->sqlind, nullptr);
}

TEST(CmRequestGolden, MultiRowLoadWithCodesNineTenAndTwentyThree) {
  auto d = Decode(fixture("request_load_v3.hex"), 3);
  ASSERT_EQ(d->rc, 0) << d->q.stApiCA.acHardError;
  const sqlda* a = d->q.pstSqlda;
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->sqlabc, 2);
  EXPECT_EQ(a->sqln, 3);
  EXPECT_EQ(a->sqld, 3);
  // Packet offsets, with -1 for no indicator. The area starts at 115 with a 16-byte head and three
  // 10-byte entries, ending at 161, so the first indicators start at the next multiple of 8, 168.
  // Two indicators take 4 bytes and the values follow at 176. A type 9 row of sqllen 3 takes 2 + 3
  // bytes rounded up to 6, so two rows make 12.
  struct Want {
    int type, len;
    int64_t ind, data, bytes;
  } wants[] = {{9, 3, 168, 176, 12}, {10, 2, -1, 192, 8}, {23, 4, 200, 208, 24}};
  const CmValueExtent* extents = d->space.extents[0];
  ASSERT_NE(extents, nullptr);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const sqlvar* v = sqlda_var(a, i);
    EXPECT_EQ(v->sqltype, wants[i].type);
    EXPECT_EQ(v->sqllen, wants[i].len);
    EXPECT_EQ(v->sqlflags, 0);
    if (wants[i].ind < 0) {
      EXPECT_EQ(v->sqlind, nullptr);
    } else {
      EXPECT_EQ(d->at(v->sqlind), wants[i].ind);
    }
    // Type 23 is left out because its sqldata does not point into the packet. The extent still
    // describes the wire form, 24 bytes from 208, while sqldata leads to a converted copy that
    // takes 32.
    if (v->sqltype != 23) {
      EXPECT_EQ(d->at(v->sqldata), wants[i].data);
    }
    EXPECT_EQ(extents[i].begin, wants[i].data);
    EXPECT_EQ(extents[i].bytes, wants[i].bytes);
  }
  // Indicators stand one per row, so index 1 is the second row, which is NULL for this variable.
  EXPECT_EQ(sqlda_var(a, 0)->sqlind[1], -1);
  EXPECT_EQ(BytesAt(sqlda_var(a, 1)->sqldata, 8), std::string("\x02\x00ok\x01\x00x\x00", 8));
  // Binary rows in their memory form in the free space: a length and sqllen
  // bytes, padded to 8.
  const char* binary = sqlda_var(a, 2)->sqldata;
  EXPECT_GE(reinterpret_cast<const uint8_t*>(binary), d->space.start);
  // A row is an 8-byte length plus sqllen 4, padded from 12 to 16. The first row holds three bytes
  // behind its length, the second is all zeros, and both are checked whole so that the padding
  // counts as well.
  EXPECT_EQ(BytesAt(binary, 32), std::string("\3\0\0\0\0\0\0\0\xab\xcd\xef\0\0\0\0\0", 16) + std::string(16, '\0'));
  // The area itself lies in the free space, not in the packet.
  EXPECT_GE(reinterpret_cast<const uint8_t*>(a), d->space.start);
  EXPECT_LE(reinterpret_cast<const uint8_t*>(a) + sizeof(sqlda), d->space.start + d->space.used);
}

TEST(CmRequestGolden, SingleRowValuesOfVersionTwo) {
  auto d = Decode(fixture("request_execute_v2.hex"), 2);
  ASSERT_EQ(d->rc, 0) << d->q.stApiCA.acHardError;
  EXPECT_EQ(d->q.iCommand, 24);
  EXPECT_EQ(d->q.lLong1, 5);
  const sqlda* a = d->q.pstSqlda;
  ASSERT_NE(a, nullptr);
  // In version 2 the fixed part ends at 111 and an entry takes 8 bytes, so head and three entries
  // end at 151. The first indicator is at 152 and its value at the next multiple of 8, 160.
  EXPECT_EQ(d->at(sqlda_var(a, 0)->sqldata), 160);
  EXPECT_EQ(BytesAt(sqlda_var(a, 0)->sqldata, 4), std::string("\x2a\0\0\0", 4));
  EXPECT_EQ(sqlda_var(a, 1)->sqllen, 10);
  EXPECT_EQ(d->at(sqlda_var(a, 1)->sqlind), 168);
  EXPECT_EQ(sqlda_var(a, 1)->sqlind[0], -1);
  EXPECT_EQ(sqlda_var(a, 1)->sqldata, nullptr);  // NULL: no value sent
  // A NULL value takes no room: its extent is empty, and the third variable starts at 176,
  // directly after the padding behind the indicator at 168.
  EXPECT_EQ(d->space.extents[0][1].bytes, 0);
  EXPECT_EQ(d->space.extents[0][2].begin, 176);
  // The wire form of a single binary value is an 8-byte length and the bytes themselves, here 8 +
  // 2. That is why pcData below points to 176 + 8 = 184.
  EXPECT_EQ(d->space.extents[0][2].bytes, 10);
  // A binary value is a CapBlobData pointing at its bytes in the packet.
  CapBlobData blob;
  std::memcpy(&blob, sqlda_var(a, 2)->sqldata, sizeof blob);
  EXPECT_EQ(blob.liBytes, 2);
  EXPECT_EQ(d->at(blob.pcData), 184);
}

TEST(CmRequest, VersionThreeCommandWithControlBytesAsSent) {
  Fixed f;
  f.present[0] = true;
  f.controls[0] = 0x18;
  f.controls[3] = 0x07;  // not sent: data block 1 is asked back
  f.size1 = 4096;
  // A value above 32 bits proves that version 3 carries lLong1 in its full 8 bytes.
  f.long1 = int64_t{1} << 40;
  Bytes b = StartRequest(3, f);
  b.text("SELECT 1");
  auto d = Decode(b.finish(3), 3);
  ASSERT_EQ(d->rc, 0);
  EXPECT_EQ(d->q.iCommand, 23);
  EXPECT_STREQ(d->q.pcString1, "SELECT 1");
  EXPECT_EQ(d->q.lLong1, int64_t{1} << 40);
  EXPECT_EQ(d->q.byControlString1, 0x18);
  EXPECT_EQ(d->q.byControlData1, 0x07);
  // A block that is only asked back keeps the size the client sent, here the room it has for the
  // answer, while pvData1 stays null. A size above zero therefore does not mean that there is a
  // block to read.
  EXPECT_EQ(d->q.iData1Size, 4096);
  EXPECT_EQ(d->q.pvData1, nullptr);
  EXPECT_TRUE(d->wire.present[0]);
  EXPECT_FALSE(d->wire.present[5]);
}

// One descriptor area of one variable with the given control byte, through
// versions 1 to 3: what the decoder makes of it.
struct AreaCase {
  const char* name;
  uint8_t control;
  int type, len;
  bool indicator;
  int rows;
  // Bytes after the entry, as the client sends them (padding from the
  // packet start is added here).
  std::vector<std::string> parts;  // indicator part (if any), value part
  int64_t dataBytes;  // -1: no sqldata; -2: output area in the space
  // Least number of bytes the zeroed output area must hold, used only when dataBytes is -2. Type 9
  // with sqllen 5 needs 2 + 5 = 7 bytes for one row, but 8 per row when there are several, since
  // rows are kept at an even size.
  int64_t outputBytes;
};

TEST(CmRequest, ControlBytesAloneAndCombined) {
  // Bit 0x01 decides whether values go at full size. With 0x19 a NULL of sqllen 5 still sends 7
  // bytes, with 0x18 it sends only its indicator. A decimal's sqllen holds the precision in its
  // high byte: 0x0a02 has 10 digits and a sign nibble, so 6 bytes, and 0x0502 takes 3. Binary
  // output takes a 16-byte CapBlobData for a single row, and 8 + 5 padded to 16 per row for
  // several.
  const AreaCase cases[] = {
      {"structure only 0x10", 0x10, 2, 4, true, 1, {}, -1, 0},
      {"values 0x18", 0x18, 2, 4, false, 1, {std::string("\x2a\0\0\0", 4)}, 4, 0},
      {"values at full size 0x19", 0x19, 9, 5, true, 1,
       {std::string("\xff\xff", 2), std::string(7, '\0')}, 7, 0},
      {"NULL without 0x01 0x18", 0x18, 9, 5, true, 1, {std::string("\xff\xff", 2)}, -1, 0},
      {"output areas 0x30", 0x30, 9, 5, true, 1, {}, -2, 7},
      {"output areas multi-row 0x70", 0x70, 9, 5, true, 3, {}, -2, 3 * 8},
      {"output binary single-row", 0x30, 23, 100, false, 1, {}, -2, 16},
      {"output binary multi-row", 0x70, 23, 5, false, 2, {}, -2, 2 * 16},
      {"output decimal", 0x30, 8, 0x0a02, false, 1, {}, -2, 6},
      {"multi-row values 0x58", 0x58, 21, 8, true, 2,
       {std::string(4, '\0'), std::string("\1\0\0\0\0\0\0\0\2\0\0\0\0\0\0\0", 16)}, 16, 0},
      {"multi-row full 0x59 code 10", 0x59, 10, 3, false, 2, {std::string(12, '\0')}, 12, 0},
      {"multi-row full binary 0x59", 0x59, 23, 5, false, 2, {std::string(32, '\0')}, 32, 0},
      {"multi-row without 0x40 counts one row", 0x18, 2, 4, false, 1, {std::string("\7\0\0\0", 4)}, 4, 0},
      {"0x08 without 0x10 sends nothing", 0x08, 2, 4, false, 1, {}, -3, 0},
      {"decimal packed 0x18", 0x18, 5, 0x0502, false, 1, {std::string("\x12\x34\x5c", 3)}, 3, 0},
  };
  for (int version : {1, 2, 3}) {
    for (const AreaCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " v" + std::to_string(version));
      Fixed f;
      f.command = 24;
      f.present[3] = true;
      f.controls[5] = c.control;
      Bytes b = StartRequest(version, f);
      b.zeros(8).u32(c.rows).u16(1).u16(1).u16(c.type);
      // Versions 1 and 2 carry sqllen in 2 bytes, version 3 in 4. A wrong width here would shift
      // the presence word and all values after it.
      if (version <= 2) b.u16(c.len); else b.u32(c.len);
      b.presence(c.indicator);
      for (const std::string& part : c.parts) b.align().raw(part);
      auto d = Decode(b.finish(version), version);
      ASSERT_EQ(d->rc, 0) << d->q.stApiCA.acHardError;
      // -3 marks an area that must not appear at all. The presence word is set and the area's
      // bytes are in the packet, yet without the structure bit 0x10 the decoder yields no area and
      // still returns 0.
      if (c.dataBytes == -3) {
        EXPECT_EQ(d->q.pstSqlda, nullptr);
        continue;
      }
      ASSERT_NE(d->q.pstSqlda, nullptr);
      const sqlda* a = d->q.pstSqlda;
      // The row count is honoured only with 0x40. Without it sqlabc is capped at 1, so a client
      // that says 2 rows but sends one value is decoded as a single row.
      EXPECT_EQ(a->sqlabc, c.control & 0x40 ? c.rows : std::min(c.rows, 1));
      const sqlvar* v = sqlda_var(a, 0);
      EXPECT_EQ(v->sqllen, c.len);
      if (c.dataBytes == -1) {
        EXPECT_EQ(v->sqldata, nullptr);
      } else if (c.dataBytes == -2) {
        // Zeroed output areas in the free space, the indicator's too.
        ASSERT_NE(v->sqldata, nullptr);
        auto* data = reinterpret_cast<uint8_t*>(v->sqldata);
        EXPECT_GE(data, d->space.start);
        EXPECT_LE(data + c.outputBytes, d->space.start + d->space.used);
        // The areas are handed out on 8-byte boundaries so that 64-bit values and CapBlobData can
        // be stored in them directly.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 8, 0u);
        EXPECT_EQ(std::string(v->sqldata, c.outputBytes), std::string(c.outputBytes, '\0'));
        if (c.indicator) {
          ASSERT_NE(v->sqlind, nullptr);
          for (int r = 0; r < c.rows; ++r) EXPECT_EQ(v->sqlind[r], 0);
        }
      } else {
        EXPECT_EQ(d->space.extents[0][0].bytes, c.dataBytes);
        EXPECT_EQ(BytesAt(v->sqldata, c.dataBytes), c.parts.back());
        // The last value must end exactly where the packet ends. This catches a decoder that takes
        // too few or too many bytes even when the value itself looks right.
        EXPECT_EQ(d->space.extents[0][0].begin + c.dataBytes, d->wire.length);
      }
    }
  }
}

// Malformed requests: each is a sound packet cut or changed by a byte.
struct BadCase {
  const char* name;
  std::vector<uint8_t> packet;
  int version;
};

// Drops bytes from the end and rewrites pktsize at offset 2 to match. With the old size the packet
// would already fail the length check, and the bounds check of the part that was cut would never
// be reached.
std::vector<uint8_t> cut(std::vector<uint8_t> p, size_t by = 1) {
  p.resize(p.size() - by);
  Bytes h;
  h.u32(p.size() - 10);
  std::memcpy(p.data() + 2, h.b.data(), 4);
  return p;
}

// Overwrites four bytes at the given offset, least significant first: 1000 becomes e8 03 00 00.
// The caller must leave room for all four, as nothing is checked here.
std::vector<uint8_t> set32(std::vector<uint8_t> p, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[at + i] = static_cast<uint8_t>(v >> (8 * i));
  return p;
}

// COMMAND 59 with a catalog block whose six offsets are given.
std::vector<uint8_t> catalogRequest(const int64_t offsets[6], int64_t blockBytes, bool texts = true) {
  Fixed f;
  f.command = 59;
  f.present[5] = true;
  f.controls[3] = 0x18;
  f.size1 = static_cast<int32_t>(blockBytes);
  Bytes b = StartRequest(3, f);
  b.align();
  size_t start = b.size();
  b.u32(3).u32(0).u32(0).u32(0).u32(0).u32(0);
  for (int i = 0; i < 6; ++i) b.u64(static_cast<uint64_t>(offsets[i]));
  if (texts) b.text("SYS").text("T%").text("").text("").text("").text("");
  // The cut has to come before the zero fill. A block longer than blockBytes would otherwise make
  // the unsigned difference below wrap around to a huge count.
  if (b.size() - start > static_cast<size_t>(blockBytes)) b.b.resize(start + static_cast<size_t>(blockBytes));
  b.zeros(static_cast<size_t>(blockBytes) - (b.size() - start));
  return b.finish(3);
}

TEST(CmRequest, CatalogOffsetsBecomeAddressesInsideTheBlock) {
  const int64_t offsets[6] = {72, 76, 79, 80, 81, 82};
  auto d = Decode(catalogRequest(offsets, 83), 3);
  ASSERT_EQ(d->rc, 0) << d->q.stApiCA.acHardError;
  auto* block = static_cast<uint8_t*>(d->q.pvData1);
  char* first;
  // The decoder writes the address over the 8-byte offset in place, so slot 0 at block + 24 now
  // holds a pointer where 72 was sent. It is copied out with memcpy because the block is plain
  // bytes.
  std::memcpy(&first, block + 24, 8);
  EXPECT_STREQ(first, "SYS");
  EXPECT_EQ(first, reinterpret_cast<char*>(block) + 72);
  char* second;
  std::memcpy(&second, block + 32, 8);
  EXPECT_STREQ(second, "T%");
}

TEST(CmRequest, MalformedPacketsAnswerMinus213AndReadNothingBeyond) {
  Fixed text;
  text.present[0] = true;
  text.controls[0] = 0x18;
  std::vector<uint8_t> command = StartRequest(3, text).text("SELECT 1").finish(3);

  Fixed data;
  data.present[5] = true;
  data.controls[3] = 0x18;
  data.size1 = 16;
  std::vector<uint8_t> block = StartRequest(3, data).align().raw(std::string(16, 'd')).finish(3);

  std::vector<uint8_t> load = fixture("request_load_v3.hex");
  std::vector<uint8_t> execute = fixture("request_execute_v2.hex");
  // sqln 2000: the entries cannot fit the bytes left.
  std::vector<uint8_t> manyEntries = load;
  // sqln is the 16-bit word at 127, behind the 115-byte fixed part, 8 zero bytes and the 4-byte
  // sqlabc. 0x07d0 is 2000, and at 10 bytes an entry that asks for 20000 bytes.
  manyEntries[127] = 0xd0;
  manyEntries[128] = 0x07;
  std::vector<uint8_t> negativeEntries = load;
  // Setting the high byte to 0x80 turns the signed 16-bit count negative, which a test for an
  // upper limit alone would let pass.
  negativeEntries[128] = 0x80;
  // The first binary row's length past the end, or negative.
  std::vector<uint8_t> longBinary = set32(load, 208, 1000);
  // The row length has 64 bits, so both halves must be set to make it -1. The low half alone would
  // give 4294967295, which is the case of a length past the end again.
  std::vector<uint8_t> negativeBinary = set32(set32(load, 208, 0xFFFFFFFF), 212, 0xFFFFFFFF);
  std::vector<uint8_t> negativeRows = set32(load, 123, 0xFFFFFFFF);
  // The single-row varying length word says more than is left.
  Fixed var;
  var.command = 24;
  var.present[3] = true;
  var.controls[5] = 0x18;
  // The length word says 5 and only 3 bytes follow. sqllen is 100, so a check of the length
  // against sqllen would accept it and only the check against the packet's end can refuse it.
  std::vector<uint8_t> varying =
      StartRequest(3, var).zeros(8).u32(1).u16(1).u16(1).u16(9).u32(100).presence(false).align().u16(5).raw("abc").finish(3);
  const int64_t outside[6] = {72, 76, 79, 80, 81, 200};
  const int64_t negative[6] = {72, 76, 79, 80, -1, 82};
  const int64_t unterminated[6] = {72, 76, 79, 80, 81, 82};
  // The last text's offset inside the block, its NUL changed: the block
  // ends the packet, so the text would run past it.
  std::vector<uint8_t> noNulInBlock = catalogRequest(unterminated, 83);
  // The last byte of the packet is the NUL of the sixth text, at offset 82 of the block. The
  // offset stays valid, so the decoder has to look for the NUL as well as check the offset.
  noNulInBlock.back() = 'x';

  const BadCase cases[] = {
      {"header only", std::vector<uint8_t>(command.begin(), command.begin() + 10), 3},
      {"fixed part one byte short", cut(std::vector<uint8_t>(command.begin(), command.begin() + 115)), 3},
      {"pktsize beyond the bytes received", set32(command, 2, 5000), 3},
      {"pktsize negative", set32(command, 2, 0xFFFFFFF0), 3},
      {"string without its NUL", cut(command), 3},
      {"data block one byte short", cut(block), 3},
      {"data block size negative", set32(block, 54, 0xFFFFFFF0), 3},
      {"area values one byte short", cut(load), 3},
      {"area values of version 2 one byte short", cut(execute), 2},
      {"sqln too large", manyEntries, 3},
      {"sqln negative", negativeEntries, 3},
      {"multi-row sqlabc negative", negativeRows, 3},
      {"binary length past the end", longBinary, 3},
      {"binary length negative", negativeBinary, 3},
      {"varying length past the end", varying, 3},
      {"catalog offset outside its block", catalogRequest(outside, 83), 3},
      {"catalog offset negative", catalogRequest(negative, 83), 3},
      {"catalog text without its NUL", catalogRequest(unterminated, 82), 3},
      {"catalog text without its NUL inside the block", noNulInBlock, 3},
      {"catalog block too short", catalogRequest(unterminated, 40, false), 3},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Exactly the packet's bytes: ASan sees a read past them.
    std::vector<uint8_t> exact = c.packet;
    auto d = Decode(exact, c.version);
    EXPECT_EQ(d->rc, -213);
    EXPECT_EQ(d->q.iReturnCode, -213);
    EXPECT_STREQ(d->q.stApiCA.acHardError, "Request packet is malformed.");
    // A failed decode leaves no pointer behind, not even to parts that were read before the bad
    // one. The control byte is cleared too, so the reply does not try to send back an area that is
    // not there.
    EXPECT_EQ(d->q.pcString1, nullptr);
    EXPECT_EQ(d->q.pvData1, nullptr);
    EXPECT_EQ(d->q.pstSqlda, nullptr);
    EXPECT_EQ(d->q.byControlSqlda, 0);
    // Its reply: the fixed part and the communication area only.
    std::vector<uint8_t> reply = Pack(&d->q, c.version);
    // The error text has 28 characters and a NUL, 29 bytes. The rest of the communication area
    // takes 21, or 17 in version 1, whose row count is 4 bytes narrower. A version 3 reply has 115
    // + 29 + 21 = 165 bytes.
    EXPECT_EQ(reply.size(), static_cast<size_t>(CmFixedSize(c.version) + 29 + (c.version == 1 ? 17 : 21)));
  }
}

TEST(CmRequest, AreasThatDoNotFitTheSpaceAnswerMinus245ThenFitOnRetry) {
  std::vector<uint8_t> load = fixture("request_load_v3.hex");
  Fixed f;
  f.command = 4;
  f.present[3] = true;
  f.controls[5] = 0x33;  // a fetch: output areas
  std::vector<uint8_t> fetch = StartRequest(3, f).zeros(8).u32(1).u16(2).u16(2).u16(9).u32(4000).presence(true)
                                   .u16(2).u32(4).presence(false).finish(3);
  for (const auto& packet : {load, fetch}) {
    // 64 bytes are too few for either packet. The first needs room for its area and converted
    // binary rows, the second for an output value of 4000 bytes.
    auto small = Decode(packet, 3, 64);
    EXPECT_EQ(small->rc, -245);
    EXPECT_EQ(small->q.iReturnCode, -245);
    // The retry with a larger space on the same record and packet.
    small->spaceStore.assign(8192 / 8, 0);
    // The space starts over with used at 0 and no extents. Whatever the failed pass had placed in
    // the old space is given up with it.
    small->space = CmDecodeSpace{reinterpret_cast<uint8_t*>(small->spaceStore.data()), 8192, 0, {}};
    // Only the variable part is decoded again. The fixed part already sits in q and wire, which
    // the failed pass must leave fit for a second run.
    EXPECT_EQ(unpackxputu_i(&small->q, &small->wire, &small->space), 0);
    EXPECT_NE(small->q.pstSqlda, nullptr);
    EXPECT_LE(small->space.used, 8192);
  }
  // The catalog block's offsets are still offsets at the retry.
  const int64_t offsets[6] = {72, 76, 79, 80, 81, 82};
  std::vector<uint8_t> catalog = catalogRequest(offsets, 83);
  catalog[75] = 0x10;  // sqlda1 (0x10) with presence but no room: the area is announced
  // The four bytes at 46 are the presence word of the first area. The control byte at 75 alone
  // would not announce it, so both are set before the area's bytes are appended behind the block.
  catalog[46] = catalog[47] = catalog[48] = catalog[49] = 0xff;
  Bytes more;
  more.b = catalog;
  more.zeros(8).u32(1).u16(1).u16(1).u16(2).u32(4).presence(false);
  // 16 bytes of space are enough to reach the area but not to hold it, so the decode fails after
  // the catalog block has been seen.
  auto d = Decode(more.finish(3), 3, 16);
  ASSERT_EQ(d->rc, -245);
  d->spaceStore.assign(1024 / 8, 0);
  d->space = CmDecodeSpace{reinterpret_cast<uint8_t*>(d->spaceStore.data()), 1024, 0, {}};
  ASSERT_EQ(unpackxputu_i(&d->q, &d->wire, &d->space), 0);
  char* first;
  std::memcpy(&first, static_cast<uint8_t*>(d->q.pvData1) + 24, 8);
  // Had the first pass already replaced 72 by an address, the second would take that address for
  // an offset and refuse the block. Offsets may be converted only once nothing else can fail with
  // -245.
  EXPECT_STREQ(first, "SYS");
}

// ---------------------------------------------------------------- replies

TEST(CmReplyGolden, BlockFetchAsTheClientLibraryReadsIt) {
  QueryValues q{};
  q.iStructVersion = 4;
  q.iRealQueryId = 5;
  q.iCommand = 35;
  q.byControlSqlda2 = 0x53;
  q.stApiCA.receipt = 7;
  q.stApiCA.sMore = 5;
  q.stApiCA.lRowCount = 2;
  q.stApiCA.lTransactionActive = 1;
  ServerArea a(5);
  a.get()->sqlabc = 2;
  const int types[5] = {1, 9, 8, 11, 23};
  const int lens[5] = {2, 3, 0x301, 12, 0};
  for (int i = 0; i < 5; ++i) {
    a[i].sqltype = static_cast<int16_t>(types[i]);
    a[i].sqllen = lens[i];
  }
  int16_t smallInd[2] = {0, -1}, varInd[2] = {0, 0};
  alignas(8) char smallData[4] = {0x0c, 0, 0, 0};
  // Two rows of 6 bytes: a 2-byte length, up to 3 characters and a byte that keeps the row size
  // even. The decimals below take 2 bytes a row, since 0x301 means 3 digits and a sign nibble: 12
  // 5c is 12.5 and 00 3d is -0.3.
  alignas(8) char varData[12] = {2, 0, 'h', 'i', 0, 0, 3, 0, 'a', 'b', 'c', 0};
  alignas(8) char decData[4] = {0x12, 0x5c, 0x00, 0x3d};
  alignas(8) uint8_t tsData[24] = {0xea, 0x07, 0x0c, 0x11, 0x0d, 0x1e, 0x2d, 0x00, 0x40, 0xe2, 0x01, 0x00,
                                   0xcf, 0x07, 0x01, 0x02, 0x03, 0x04, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00};
  char binary[2] = {static_cast<char>(0xab), static_cast<char>(0xcd)};
  // With sqllen 0 there is no fixed row size, so several binary rows are given as an array of
  // CapBlobData, one per row. The second row shows that length 0 may go with a null pointer.
  CapBlobData blobs[2] = {{2, binary}, {0, nullptr}};
  a[0].sqlind = smallInd;
  a[0].sqldata = smallData;
  a[1].sqlind = varInd;
  a[1].sqldata = varData;
  a[2].sqldata = decData;
  a[3].sqldata = reinterpret_cast<char*>(tsData);
  a[4].sqldata = reinterpret_cast<char*>(blobs);
  q.pstSqlda2 = a.get();
  EXPECT_EQ(Hex(Pack(&q, 3)), Hex(clientFixture("reply_blockfetch_v3.hex")));
}

TEST(CmReplyGolden, ConditionWithOnlyAMessageText) {
  QueryValues q{};
  q.iStructVersion = 4;
  q.iQueryId = q.iRealQueryId = 10000;
  q.iCommand = 18;
  q.byControlData1 = 0x07;
  q.iData1Size = 4096;  // the client's room, replaced by the list's size
  q.stApiCA.receipt = 7;
  EngApiCond cond{};
  cond.sConditionNumber = 1;
  cond.pcReturnedSqlstate = "42000";
  cond.pszMessageText = "boom";
  cond.lMessageLength = 4;
  CmCondSource conds = CmCondsOverEngApi(&cond, 1);
  // The block is built from this list, not from pvData1, which stays null. Packing also writes the
  // block's size and the number of conditions back into q, as the checks on iData1Size and
  // iInteger1 show.
  CmReplyLists lists{&conds, nullptr};
  std::vector<uint8_t> reply = Pack(&q, 3, &lists);
  EXPECT_EQ(Hex(reply), Hex(fixture("reply_sqlstates_v3.hex")));
  EXPECT_EQ(q.iData1Size, 32);
  EXPECT_EQ(q.iInteger1, 1);
  int64_t size = 0;
  SizeForSqlstates(&conds, &size);
  EXPECT_EQ(size, 2 + 6 + 13 + 5 + 4 + 2);
}

TEST(CmReply, TableNamesList) {
  QueryValues q{};
  q.iCommand = 30;
  q.byControlData1 = 0x07;
  const char* names[] = {"A.T1", "B.T2", ""};
  // The packer fetches names by index through the callback, so the source can be any structure and
  // needs no copy. An empty name counts as an entry and takes its NUL: 5 + 5 + 1 = 11 bytes.
  CmNameSource source{names, 3, [](const void* c, int32_t i) { return static_cast<const char* const*>(c)[i]; }};
  CmReplyLists lists{nullptr, &source};
  std::vector<uint8_t> reply = Pack(&q, 3, &lists);
  EXPECT_EQ(q.iInteger1, 3);
  EXPECT_EQ(q.iData1Size, 11);
  EXPECT_EQ(std::string(reply.end() - 11, reply.end()), std::string("A.T1\0B.T2\0\0", 11));
  // The fixed part and communication area take 115 + 22 = 137 bytes, and the block starts at the
  // next multiple of 8, 144.
  EXPECT_EQ(reply.size(), 144u + 11u);
}

// A fetch reply of one INTEGER and a VARCHAR(4) whose length word is -3.
struct FetchReply {
  QueryValues q{};
  ServerArea area{2};
  int16_t ind = 0;
  alignas(8) char number[4] = {0x2a, 0, 0, 0};
  alignas(8) char text[6] = {static_cast<char>(0xfd), static_cast<char>(0xff), 'w', 'x', 'y', 'z'};
  // The area and q point at members of this same object, so it must stay where it was built. A
  // copy would still point at the original's number, text and indicator.
  FetchReply(int rc, uint8_t control = 0x33) {
    q.iCommand = 4;
    q.iReturnCode = rc;
    q.byControlSqlda = control;
    area[0].sqltype = 2;
    area[0].sqllen = 4;
    area[0].sqldata = number;
    area[0].sqlind = &ind;
    area[1].sqltype = 9;
    area[1].sqllen = 4;
    area[1].sqldata = text;
    q.pstSqlda = area.get();
  }
};

TEST(CmReply, ValuesOnlyForReturnCodesThatCarryThem) {
  // Header and fixed part 115, communication area 22, then the area.
  const size_t areaStart = 137;
  // A 16-byte head and two entries of 9 bytes: flags 2, type 2, length 4 and the single NUL of an
  // empty name.
  const size_t structure = 16 + 2 * 9;
  // The structure ends at 137 + 34 = 171, so five zeros lead to the indicator at 176. Six more
  // lead to the number at 184 and four to the text at 192. Alignment counts from the packet's
  // start, so these zeros change with whatever stands before the area.
  const std::vector<uint8_t> values = Bytes().zeros(5).u16(0).zeros(6).u32(42).zeros(4).u16(4).raw("wxyz").b;
  struct Case {
    int rc;
    bool values;
  } cases[] = {{0, true}, {1, true}, {100, false}, {-811, true}, {-1, false}, {200, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rc);
    FetchReply f(c.rc);
    std::vector<uint8_t> reply = Pack(&f.q, 3);
    ASSERT_GE(reply.size(), areaStart + structure);
    EXPECT_EQ(reply[46], 0xff);  // the area's presence word
    if (!c.values) {
      EXPECT_EQ(reply.size(), areaStart + structure);
      continue;
    }
    EXPECT_EQ(Hex(std::vector<uint8_t>(reply.begin() + areaStart + structure, reply.end())), Hex(values));
  }
  // The length word -3 went out as sqllen, and a NULL single-row value ends its variable.
  FetchReply null(0);
  // The NULL number sends only its indicator at 176. The six zeros after it bring the text to 184
  // instead of 192.
  null.ind = -1;
  std::vector<uint8_t> reply = Pack(&null.q, 3);
  EXPECT_EQ(Hex(std::vector<uint8_t>(reply.begin() + areaStart + structure, reply.end())),
            Hex(Bytes().zeros(5).u16(0xffff).zeros(6).u16(4).raw("wxyz").b));
  // 0x01 alone returns no structure: the area goes as absent.
  FetchReply valuesOnly(0, 0x01);
  reply = Pack(&valuesOnly.q, 3);
  EXPECT_EQ(reply.size(), areaStart);
  EXPECT_EQ(reply[46], 0);
}

TEST(CmReply, VersionRulesOfTheFixedPartAndTheArea) {
  struct Case {
    int version;
    size_t rowCountAt, rowCountWidth, long1Width;
    // The row count stands 10 bytes after the fixed part, at 111 + 10 or 115 + 10. Version 1 sends
    // only its low 4 bytes, and versions 1 and 2 send only the low 4 bytes of lLong1. An entry
    // without its name has 4 bytes of type and length, or 8 in version 3 with flags and a wider
    // length.
    size_t entry;
  } cases[] = {{1, 121, 4, 4, 4}, {2, 121, 8, 4, 4}, {3, 125, 8, 8, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    QueryValues q{};
    q.iCommand = 35;
    q.lLong1 = 0x0102030405060708;
    q.stApiCA.lRowCount = 0x1122334455667788;
    q.byControlSqlda = 0x12;
    ServerArea a(1);
    a[0].sqltype = 21;
    a[0].sqllen = 8;
    a[0].sqlflags = 0x0102;
    char name[8] = "ID";
    a[0].sqlname = name;
    a[0].sqlnamecap = 8;
    q.pstSqlda = a.get();
    std::vector<uint8_t> reply = Pack(&q, c.version);
    Bytes want;
    want.n(0x0102030405060708, static_cast<int>(c.long1Width));
    EXPECT_EQ(std::vector<uint8_t>(reply.begin() + 18, reply.begin() + 18 + c.long1Width), want.b);
    Bytes rows;
    rows.n(0x1122334455667788, static_cast<int>(c.rowCountWidth));
    EXPECT_EQ(std::vector<uint8_t>(reply.begin() + c.rowCountAt, reply.begin() + c.rowCountAt + c.rowCountWidth),
              rows.b);
    size_t area = c.rowCountAt + c.rowCountWidth + 4;
    ASSERT_EQ(reply.size(), area + 16 + c.entry + 3);
    Bytes entry;
    // Type 21 goes to versions 1 and 2 as type 2 with its length 8 kept, and the flags are left
    // out. Version 3 gets the type and flags unchanged.
    if (c.version > 2) entry.u16(0x0102).u16(21).u32(8); else entry.u16(2).u16(8);
    entry.text("ID");
    EXPECT_EQ(std::vector<uint8_t>(reply.begin() + area + 16, reply.end()), entry.b);
  }
}

// A describe: the area asked back whole (0x12) is decoded with a name buffer
// per variable, which the handler writes and the reply carries to the
// client; an area sent with values only (0x18) gets none.
TEST(CmRequest, AreasAskedBackWholeGetNameBuffers) {
  // Bit 0x02 makes the difference: 0x12 and 0x33 have it, 0x18 and 0x10 do not. Code that writes a
  // column name has to check sqlname for null first.
  struct Case {
    uint8_t control;
    bool named;
  } cases[] = {{0x12, true}, {0x33, true}, {0x18, false}, {0x10, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.control));
    Fixed f;
    f.command = 27;
    f.present[3] = true;
    f.controls[5] = c.control;
    Bytes b = StartRequest(3, f);
    b.zeros(8).u32(1).u16(2).u16(2).u16(2).u32(4).presence(false).u16(9).u32(20).presence(false);
    // Only 0x08 announces values, so they are added only then: 4 bytes for the number, and 22 zero
    // bytes for a type 9 value of length 0 with its 20 bytes of room.
    if (c.control & 0x08) b.align().raw(std::string("\x2a\0\0\0", 4)).align().raw(std::string(22, '\0'));
    auto d = Decode(b.finish(3), 3);
    ASSERT_EQ(d->rc, 0) << d->q.stApiCA.acHardError;
    ASSERT_NE(d->q.pstSqlda, nullptr);
    for (int i = 0; i < 2; ++i) {
      sqlvar* v = sqlda_var(d->q.pstSqlda, i);
      EXPECT_EQ(v->sqlname != nullptr, c.named) << i;
      if (!c.named) continue;
      EXPECT_EQ(v->sqlnamecap, 129);
      EXPECT_STREQ(v->sqlname, "");
    }
  }
  // The names the handler writes go out in the reply's entries.
  peer::Request r;
  r.command = 27;
  r.hasArea[0] = true;
  r.areas[0].columns = {peer::Column{2, 4, false}, peer::Column{2, 4, false}};
  std::string error;
  std::vector<uint8_t> packet = peer::PackWithClient(r, &error);
  ASSERT_FALSE(packet.empty()) << error;
  auto d = Decode(packet, 3);
  ASSERT_EQ(d->rc, 0) << d->q.stApiCA.acHardError;
  ASSERT_NE(d->q.pstSqlda, nullptr);
  const char* names[2] = {"K", "TOTAL"};
  for (int i = 0; i < 2; ++i) {
    sqlvar* v = sqlda_var(d->q.pstSqlda, i);
    ASSERT_NE(v->sqlname, nullptr);
    // sqlnamecap is 129, room for 128 characters and the NUL. Bounding the write by it keeps a
    // longer name inside its buffer, cut short but terminated.
    std::snprintf(v->sqlname, static_cast<size_t>(v->sqlnamecap), "%s", names[i]);
    v->sqltype = 2;
    v->sqllen = 4;
  }
  d->q.pstSqlda->sqld = 2;
  std::vector<uint8_t> reply = Pack(&d->q, 3);
  // Each entry: flags, type, length, then its name.
  Bytes entries;
  entries.u16(0).u16(2).u32(4).text("K").u16(0).u16(2).u32(4).text("TOTAL");
  std::string packed(reply.begin(), reply.end());
  // The two entries are looked for as one run of bytes, which also proves that no padding goes
  // between a name and the next entry, even after the 2 bytes of "K".
  EXPECT_NE(packed.find(std::string(entries.b.begin(), entries.b.end())), std::string::npos);
}

TEST(CmReply, BinaryValuesAreCutAndPadded) {
  // The source really is 100 bytes longer than the limit, so a cut in the wrong place shows up as
  // a wrong length and not as a read past the vector.
  std::vector<char> big(CM_MAX_BINARY + 100, 'b');
  struct Case {
    const char* name;
    int sqllen;
    int64_t length;
    int64_t sent;
  } cases[] = {{"sqllen 0 cut at 8 MiB", 0, CM_MAX_BINARY + 100, CM_MAX_BINARY},
               {"cut at sqllen", 10, 50, 10},
               {"negative counts as 0", 10, -5, 0},
               {"as long as it is", 0, 3, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QueryValues q{};
    q.iCommand = 4;
    q.byControlSqlda = 0x03;
    ServerArea a(1);
    a[0].sqltype = 23;
    a[0].sqllen = c.sqllen;
    CapBlobData blob{c.length, big.data()};
    a[0].sqldata = reinterpret_cast<char*>(&blob);
    q.pstSqlda = a.get();
    std::vector<uint8_t> reply = Pack(&q, 3);
    const size_t value = 137 + 16 + 9;
    // The structure ends at 162, so the value starts at 168 with its 8-byte length. The reply ends
    // with the value's last byte; there is no padding behind it.
    const size_t start = (value + 7) & ~size_t{7};
    ASSERT_EQ(reply.size(), start + 8 + static_cast<size_t>(c.sent));
    int64_t length;
    std::memcpy(&length, reply.data() + start, 8);
    EXPECT_EQ(length, c.sent);
  }
  // Multi-row output rows (length, sqllen bytes, padded) go out unpadded, a NULL row as length 0.
  QueryValues q{};
  q.iCommand = 35;
  q.byControlSqlda2 = 0x53;
  ServerArea a(1);
  a.get()->sqlabc = 3;
  a[0].sqltype = 23;
  a[0].sqllen = 4;
  int16_t ind[3] = {0, -1, 0};
  a[0].sqlind = ind;
  // Three rows of 8 + 4 bytes padded to 16. The second row has length 2 in memory, but its
  // indicator is -1, so the length sent must come from the indicator and not from the row.
  alignas(8) uint8_t rows[48] = {};
  rows[0] = 9;  // beyond sqllen: cut to 4
  std::memcpy(rows + 8, "abcd", 4);
  rows[16] = 2;
  rows[32] = 1;
  rows[40] = 'z';
  a[0].sqldata = reinterpret_cast<char*>(rows);
  q.pstSqlda2 = a.get();
  std::vector<uint8_t> reply = Pack(&q, 3);
  const size_t indicators = (137 + 16 + 9 + 7) & ~size_t{7};
  // The indicators start at 168 and take 6 bytes, so two zeros bring the rows to 176. From there
  // they follow without gaps, 12, 8 and 9 bytes, so a reader must step by the length it has just
  // read.
  EXPECT_EQ(Hex(std::vector<uint8_t>(reply.begin() + indicators, reply.end())),
            Hex(Bytes().u16(0).u16(0xffff).u16(0).zeros(2).u64(4).raw("abcd").u64(0).u64(1).raw("z").b));
}

TEST(CmReply, TooLargeRepliesBecomeTheMinus245Reply) {
  std::vector<char> bytes(CM_MAX_REPLY, 'x');
  struct GrowBuffer {
    std::vector<uint64_t> store;
    bool allow = true;
  };
  // Growing replaces the store and clears it, so bytes already in the buffer do not survive. It
  // works only if the full size is known before the first byte is written. Returning false leaves
  // data and capacity as they were.
  auto grow = [](CmSendBuffer* b, int64_t size) {
    auto* g = static_cast<GrowBuffer*>(b->context);
    if (!g->allow) return false;
    g->store.assign(static_cast<size_t>(size) / 8 + 1, 0);
    b->data = reinterpret_cast<uint8_t*>(g->store.data());
    b->capacity = size;
    return true;
  };
  struct Case {
    const char* name;
    int32_t size;
    bool allowGrowth;
    int64_t length;
    int rc;
  // 137 bytes, string 1's lone NUL, padding to 144, the block; the -245
  // reply: 115, its 48-byte text, 21.
  } cases[] = {{"fits after growth", 1 << 20, true, 144 + (1 << 20), 0},
               {"above 64 MiB", static_cast<int32_t>(CM_MAX_REPLY - 143), true, 184, -245},
               {"buffer cannot grow", 1 << 20, false, 184, -245}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QueryValues q{};
    q.iCommand = 23;
    q.byControlData1 = 0x03;
    q.byControlString1 = 0x03;
    q.pvData1 = bytes.data();
    q.iData1Size = c.size;
    GrowBuffer g;
    g.allow = c.allowGrowth;
    g.store.assign(64, 0);
    // The 64 words give the 512 bytes of capacity. That is too little for the block but enough for
    // the 184-byte error reply, which therefore needs no growth and still goes out when growing is
    // refused.
    CmSendBuffer out{reinterpret_cast<uint8_t*>(g.store.data()), 512, &g, grow};
    int64_t n = packputcommand(&q, 0, 3, nullptr, &out);
    ASSERT_EQ(n, c.length);
    EXPECT_EQ(q.iReturnCode, c.rc);
    EXPECT_EQ(GetPacketLength(out.data), n);
    if (c.rc) {
      EXPECT_STREQ(reinterpret_cast<char*>(out.data) + 115, "Requested packet is larger than max buffer size");
      // Byte 73 is the control byte of data block 1, which was 0x03 in the request. If it stayed
      // set, the client would look for a block that this reply does not carry.
      EXPECT_EQ(out.data[73], 0);  // no control byte asks anything back
    }
  }
  // A reply of exactly 64 MiB is still built.
  QueryValues q{};
  q.byControlData1 = 0x03;
  q.pvData1 = bytes.data();
  // Without a string the communication area ends at 137 and the block starts at 144, so this size
  // brings the reply to the limit exactly. One byte more returns -245 in place of a size.
  q.iData1Size = static_cast<int32_t>(CM_MAX_REPLY - 144);
  EXPECT_EQ(SizeForPacket(&q, 3, nullptr), CM_MAX_REPLY);
  q.iData1Size += 1;
  EXPECT_EQ(SizeForPacket(&q, 3, nullptr), -245);
}

TEST(CmReply, StringsAndBlocksAskedBackButUnsetKeepTheClientInStep) {
  QueryValues q{};
  q.iCommand = 3;
  q.byControlString1 = 0x03;
  q.byControlString2 = 0x03;
  char text[] = "kept";
  q.pcString2 = text;
  q.byControlData2 = 0x03;
  q.iData2Size = 100;  // asked back without a block: sent as size 0
  std::vector<uint8_t> reply = Pack(&q, 3);
  // String 1 is null but asked back, so its lone NUL is sent ahead of "kept". Without it the
  // client would take "kept" for string 1. The empty block adds nothing, not even padding.
  EXPECT_EQ(std::string(reply.end() - 6, reply.end()), std::string("\0kept\0", 6));
  // Byte 34 starts the presence word of string 1 and byte 38 that of string 2, so null and empty
  // stay distinct although both take one NUL. Byte 58 starts the size of block 2, sent as 0 and
  // not as the 100 in q.
  EXPECT_EQ(reply[34], 0);
  EXPECT_EQ(reply[38], 0xff);
  EXPECT_EQ(reply[58], 0);
  int64_t size = 0;
  EXPECT_EQ(SizeForSqldaStruct(nullptr, 0, 3, 0, &size), 0);
  EXPECT_EQ(size, 0);
}

// The status block: the client's 768-byte record as its packer sends it
// (the wire fixture), that block as the server's statinfo (the record
// fixture) and back, byte for byte.
TEST(CmStatusGolden, ClientBlockWireFormAndServerRecord) {
  // Offsets are written as plain numbers because this is the client's layout, not the server's
  // statinfo. Filling it through the server's type would hide a difference between the two.
  std::string block(768, '\0');
  auto put32 = [&](int at, int32_t v) { std::memcpy(&block[static_cast<size_t>(at)], &v, 4); };
  auto put16 = [&](int at, int16_t v) { std::memcpy(&block[static_cast<size_t>(at)], &v, 2); };
  put32(0, 1);  // statflg, not carried
  put32(24, 3);
  put32(28, 1);
  put32(32, -2);
  std::memcpy(&block[37], "/sys/path", 9);
  std::memcpy(&block[167], "/tmp", 4);
  put32(300, 1002);
  put32(304, 1);
  put32(308, -1);
  put32(312, 768);
  put32(324, 5);
  put32(328, 4);
  put32(332, 2);
  std::memcpy(&block[336], "dcba", 4);
  // The last byte of the 256 that start at 336. A copy that stops early would lose it, and 592
  // after it belongs to the next field.
  block[336 + 255] = 0x7f;
  put32(592, -90);
  // First and last elements are set, with negative values between, so a short copy, swapped bytes
  // or a lost sign changes the result.
  const int16_t date[8] = {0x0102, 0x0304, -2, 0, 0, 0, 0, 0x7fff};
  const int16_t time[8] = {0x0a0b, -1, 0, 0, 0, 0, 0, 1};
  for (int i = 0; i < 8; ++i) put16(596 + 2 * i, date[i]);
  for (int i = 0; i < 8; ++i) put16(612 + 2 * i, time[i]);
  std::memcpy(&block[636], "SYSADM", 6);
  put32(628, 1);  // bAuthSystemOn, not carried

  peer::Request r;
  r.command = 20;
  r.data1 = block;
  std::string error;
  std::vector<uint8_t> packet = peer::PackWithClient(r, &error);
  ASSERT_FALSE(packet.empty()) << error;
  auto d = Decode(packet, 3);
  ASSERT_EQ(d->rc, 0);
  ASSERT_EQ(d->q.iData1Size, CM_STATUS_WIRE_SIZE);
  const auto* sent = static_cast<const uint8_t*>(d->q.pvData1);
  std::vector<uint8_t> wire = fixture("status_wire.hex");
  ASSERT_EQ(wire.size(), 720u);
  EXPECT_EQ(Hex(std::vector<uint8_t>(sent, sent + CM_STATUS_WIRE_SIZE)), Hex(wire));

  std::vector<uint8_t> record = fixture("status_record.hex");
  ASSERT_EQ(record.size(), sizeof(statinfo));
  statinfo st;
  // The comparison covers all of statinfo, padding included, so the conversion has to set every
  // byte and not only the fields found in the wire block.
  std::memset(&st, 0x5a, sizeof st);  // nothing of it survives the conversion
  CmStatusFromWire(wire.data(), &st);
  const auto* stBytes = reinterpret_cast<const uint8_t*>(&st);
  EXPECT_EQ(Hex(std::vector<uint8_t>(stBytes, stBytes + sizeof st)), Hex(record));

  // Eight bytes more than the block needs, filled with a pattern, make a write past its end
  // visible.
  std::vector<uint8_t> back(CM_STATUS_WIRE_SIZE + 8, 0x5a);
  std::memcpy(&st, record.data(), sizeof st);
  st.statflg = 1;  // fields the wire does not carry stay home
  st.sortseq = 3;
  st.bAuthSystemOn = 1;
  CmStatusToWire(&st, back.data());
  EXPECT_EQ(Hex(std::vector<uint8_t>(back.begin(), back.begin() + CM_STATUS_WIRE_SIZE)), Hex(wire));
  EXPECT_EQ(back[CM_STATUS_WIRE_SIZE], 0x5a);  // not a byte past the block

  // An identifier that fills all 129 bytes still ends inside the record.
  std::vector<uint8_t> full = wire;
  // The identifier's 129 bytes run from 590 to 718 and are filled without a NUL. The conversion
  // has to put one in the last place, which leaves 128 characters, or strlen would run into the
  // field behind it.
  std::memset(&full[590], 'A', 129);
  CmStatusFromWire(full.data(), &st);
  EXPECT_EQ(std::strlen(st.acSystemAuthId), 128u);
}

}  // namespace
