// The client's packets: golden requests in both byte orders, the server's
// decoder as the judge of every request form (and the server's packer as the
// source of every reply form), a big-endian reply, and replies that lie.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "server/comm/clnpk/clnpk.h"
#include "server/comm/cm/tests/cm_test_helpers.h"
#include "server/lib/wdbu/xdecimal.h"

namespace clnpk_wire_test {
namespace {

std::vector<uint8_t> fixture(const std::string& name) { return LoadHexFile(std::string(CLNPK_FIXTURES) + "/" + name); }

// A connection block without a socket, enough for packing and unpacking. The swap flag has to be
// set before SetEndianDependentFunctions, which chooses the pack and unpack functions by it.
// Server type 4 brings in decimals as text.
clientblock Connection(int64_t version, bool swap, int64_t serverType = 1) {
  clientblock cb{};
  cb.cCommVer = version;
  cb.bNeedToSwap = swap;
  cb.cSrvEndian = swap ? 'B' : 'L';
  cb.cSrvType = serverType;
  cb.uiMaxrbuf = 256;
  SetEndianDependentFunctions(&cb);
  return cb;
}

// Hands back a copy of the packet, so a test can go on using the block. A refused request fails
// the test but does not stop it: the caller then sees an empty vector.
std::vector<uint8_t> Pack(clientblock* cb, QueryValues* q) {
  int64_t status = 0, size = 0;
  uint8_t* p = WdbClientPack(cb, q, &status, &size);
  EXPECT_NE(p, nullptr) << status;
  return p ? std::vector<uint8_t>(p, p + size) : std::vector<uint8_t>();
}

// A reply as received: the bytes in the connection's buffer.
void Receive(clientblock* cb, const std::vector<uint8_t>& reply) {
  // Takes the place of the socket read and leaves the block as a real one does: the buffer is one
  // byte larger than the reply, and lReceived counts the reply alone.
  cb->pPacketptr = std::make_unique<uint8_t[]>(reply.size() + 1);
  std::memcpy(cb->pPacketptr.get(), reply.data(), reply.size());
  cb->uiMallocSize = static_cast<int64_t>(reply.size()) + 1;
  cb->lReceived = static_cast<int64_t>(reply.size());
}

// A descriptor area of n entries in a buffer of its own.
struct Area {
  explicit Area(int n) : bytes(SQLDASIZE(n)) {
    a = reinterpret_cast<sqlda*>(bytes.data());
    std::memcpy(a->sqldaid, "SQLDA   ", 8);
    // Room for n entries and all n in use. The row count in sqlabc starts at 1; tests with several
    // rows set it themselves.
    a->sqln = a->sqld = static_cast<int16_t>(n);
    a->sqlabc = 1;
  }
  sqlvar* var(int i) { return sqlda_var(a, i); }
  std::vector<uint64_t> bytes;  // 8-aligned
  // Leads into this object's own buffer, so a copy of an Area would still point at the original's
  // entries.
  sqlda* a;
};

QueryValues Blank(int32_t command) {
  QueryValues q;
  std::memset(&q, 0, sizeof q);
  q.iStructVersion = 4;
  q.iCommand = command;
  q.iQueryId = q.iRealQueryId = 10000;
  return q;
}

// ---------------------------------------------------------------- primitives

TEST(Primitives, BothOrdersSignExtensionAndValueReversal) {
  uint8_t b[16] = {};
  PkCursor c = PkOver(b, sizeof b);
  // The writes take 2, 4 and 8 bytes, which leaves 2 of the 16 for a presence word of 4.
  PkSiSwap(&c, -2);
  PkLiNoSwap(&c, 0x01020304);
  Pk64Swap(&c, 0x0102030405060708);
  PkPtrClient(&c, b);
  EXPECT_TRUE(c.failed);  // 18 bytes do not fit 16: the presence word is refused whole
  EXPECT_EQ(std::vector<uint8_t>(b, b + 14),
            (std::vector<uint8_t>{0xff, 0xfe, 4, 3, 2, 1, 1, 2, 3, 4, 5, 6, 7, 8}));
  c = PkOver(b, sizeof b);
  EXPECT_EQ(DePkSiSwap(&c), -2);
  EXPECT_EQ(DePkLiNoSwap(&c), 0x01020304);
  EXPECT_EQ(DePk64Swap(&c), 0x0102030405060708);
  c = PkOver(b, sizeof b);
  EXPECT_EQ(DePkSiNoSwap(&c), -257);  // 0xfeff read sign-extended

  clientblock cb = Connection(3, true);
  EXPECT_EQ(cb.pfPkSi, PkSiSwap);
  EXPECT_EQ(cb.pfDePk64, DePk64Swap);
  cb.bNeedToSwap = false;
  // Changing the flag alone has no effect on the function pointers; they are chosen again only by
  // this call.
  SetEndianDependentFunctions(&cb);
  EXPECT_EQ(cb.pfPkLi, PkLiNoSwap);

  // A timestamp (11) reverses its fields at 0 and 8, a date (4) its three
  // 16-bit fields, a character value (6) nothing.
  struct Case {
    int32_t type;
    int64_t width;
    std::vector<uint8_t> after;
  } cases[] = {
      {11, 16, {1, 0, 2, 3, 4, 5, 6, 7, 11, 10, 9, 8, 12, 13, 14, 15}},
      {4, 6, {1, 0, 3, 2, 5, 4}},
      {6, 4, {0, 1, 2, 3}},
      {3, 8, {7, 6, 5, 4, 3, 2, 1, 0}},
  };
  for (const Case& k : cases) {
    // Two values lie back to back and each numbers its own bytes from 0, so both must end up the
    // same. A swap that stepped by a wrong width would spoil the second one.
    std::vector<uint8_t> v(static_cast<size_t>(k.width * 2));
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(i % k.width);
    swapData(v.data(), k.type, k.width, 2);
    EXPECT_EQ(std::vector<uint8_t>(v.begin(), v.begin() + k.width), k.after) << k.type;
    EXPECT_EQ(std::vector<uint8_t>(v.begin() + k.width, v.end()), k.after) << k.type;
  }
}

// ---------------------------------------------------------------- golden requests

// The request of the golden fixtures: a statement text, a data block, and a
// single-row area of a BIGINT with an indicator, an INTEGER, a DATE and a
// VARCHAR(5) with an indicator.
struct GoldenRequest {
  // The request points into its own members, so an object must stay where it was built; a copy
  // would still refer to the first one's buffers. The values have distinct bytes where they can,
  // so that a field in the wrong order or place shows up in the fixtures.
  char text[16] = "SELECT 1";
  char block[5] = {'A', 'B', 'C', 'D', 'E'};
  Area area{4};
  int16_t ind0 = 0, ind3 = 0;
  int64_t big = 0x0102030405060708;
  int32_t integer = 0x11223344;
  int16_t date[3] = {2026, 12, 31};
  // The client's form of a VARCHAR(5): a 4-byte length and the text, 9 bytes rounded up to 12.
  char varchar[12] = {};
  QueryValues q = Blank(23);
  GoldenRequest() {
    q.lLong1 = 0x1122334455667788;
    q.engine_notices = 0x0A0B0C0D;
    q.iReturnCode = -363;
    q.iInteger1 = 5;
    q.pcString1 = text;
    q.byControlString1 = CTL_SEND_NON_PTR;
    q.pvData1 = block;
    q.iData1Size = 5;
    q.byControlData1 = CTL_SEND_NON_PTR;
    q.pstSqlda = area.a;
    q.byControlSqlda = CTL_SEND_NON_PTR | CTL_SEND_PTR_DATA;
    q.stApiCA.receipt = 0x01020304;
    q.stApiCA.sBulkFlag = 1;
    // The stored length is 2 although 5 is declared, so the two lengths cannot be mistaken for
    // each other in the packet.
    const int32_t len = 2;
    std::memcpy(varchar, &len, 4);
    std::memcpy(varchar + 4, "hi", 2);
    *area.var(0) = sqlvar{0, 21, 8, reinterpret_cast<char*>(&big), &ind0, nullptr, 0};
    *area.var(1) = sqlvar{0, 3, 4, reinterpret_cast<char*>(&integer), nullptr, nullptr, 0};
    *area.var(2) = sqlvar{0, 4, 6, reinterpret_cast<char*>(date), nullptr, nullptr, 0};
    *area.var(3) = sqlvar{0, 9, 5, varchar, &ind3, nullptr, 0};
  }
};

TEST(ClientRequest, GoldenBytesInBothVersionsAndOrders) {
  struct Case {
    int64_t version;
    bool swap;
    const char* file;
  } cases[] = {{3, false, "request_v3.hex"}, {2, false, "request_v2.hex"}, {3, true, "request_v3_big.hex"}};
  for (const Case& c : cases) {
    // Built anew for each case because packing may write to the caller's memory, as it does when
    // it corrects a VARCHAR length that is too great.
    GoldenRequest g;
    clientblock cb = Connection(c.version, c.swap);
    std::vector<uint8_t> got = Pack(&cb, &g.q);
    EXPECT_EQ(Hex(got), Hex(fixture(c.file))) << c.file;
    EXPECT_EQ(cb.MsgHdr.version, CLNPK_HEADER_VERSION);
    // The size in the header counts the body only, without the header's own bytes.
    EXPECT_EQ(cb.MsgHdr.pktsize, static_cast<int32_t>(got.size()) - ENGAPI_HEADER_SIZE);
  }
}

// Towards a big-endian peer every number of the fixed part is reversed and
// every presence word, control byte and raw byte stays.
TEST(ClientRequest, BigEndianPeerReversesEveryFieldButPresenceWords) {
  // Two equal requests, one for each byte order, so that neither packing can touch the other's
  // memory.
  GoldenRequest a, b;
  clientblock little = Connection(3, false), big = Connection(3, true);
  std::vector<uint8_t> l = Pack(&little, &a.q), m = Pack(&big, &b.q);
  ASSERT_EQ(l.size(), m.size());
  // Reads the field forwards in one packet and backwards in the other. Command 23 is 17 00 in the
  // first and 00 17 in the second, so it passes.
  auto reversedAt = [&](int32_t at, int32_t width) {
    return std::equal(l.begin() + at, l.begin() + at + width, std::make_reverse_iterator(m.begin() + at + width));
  };
  for (const CmWireField& f : kCmHeaderFields) EXPECT_TRUE(reversedAt(f.offset, f.width)) << f.name;
  for (const CmWireField& f : kCmFixedFields) {
    const std::string name = f.name;
    // The field's name decides how it is compared: the prefixes pc, pst and pv mark presence
    // words, and controls and acFiller are raw bytes. A field added to the table must follow this
    // naming or be listed here.
    const bool raw = name == "controls" || name == "acFiller" || name.rfind("pc", 0) == 0 ||
                     name.rfind("pst", 0) == 0 || name.rfind("pv", 0) == 0;
    if (raw) {
      EXPECT_TRUE(std::equal(l.begin() + f.offset, l.begin() + f.offset + f.width, m.begin() + f.offset)) << f.name;
    } else {
      EXPECT_TRUE(reversedAt(f.offset, f.width)) << f.name;
    }
  }
}

TEST(ClientRequest, OversizedRequestAndStringLongerThanDeclared) {
  clientblock cb = Connection(3, false);
  char error[CLNPK_ERROR_TEXT] = {};
  cb.pszErrorBuff = error;
  QueryValues q = Blank(39);
  std::vector<char> big(CLNPK_MAX_PACKET, 'x');
  q.pvData1 = big.data();
  // The block alone would fit. With the 115 bytes of the fixed part the packet is 15 bytes over
  // the limit, so the check has to count the whole packet.
  q.iData1Size = CLNPK_MAX_PACKET - 100;
  q.byControlData1 = CTL_SEND_NON_PTR;
  int64_t status = 0, size = 0;
  EXPECT_EQ(WdbClientPack(&cb, &q, &status, &size), nullptr);
  EXPECT_EQ(status, CLNPK_RC_TOO_LARGE);
  EXPECT_STREQ(error, "Requested packet is larger than max buffer size");

  // A stored length of 9 in a VARCHAR(5) goes out as 5 and is corrected.
  Area area(1);
  char value[12] = {};
  const int32_t stored = 9;
  std::memcpy(value, &stored, 4);
  std::memcpy(value + 4, "abcdefgh", 8);
  *area.var(0) = sqlvar{0, 9, 5, value, nullptr, nullptr, 0};
  q = Blank(33);
  q.pstSqlda = area.a;
  q.byControlSqlda = CTL_SEND_NON_PTR | CTL_SEND_PTR_DATA;
  std::vector<uint8_t> p = Pack(&cb, &q);
  int32_t now = 0;
  // The client's own memory is read back: packing does not just shorten what it sends, it writes
  // the corrected length to the caller's value.
  std::memcpy(&now, value, 4);
  EXPECT_EQ(now, 5);
  ASSERT_EQ(p.size(), 151u);  // fixed part 115, area head 16, entry 10, aligned to 144, length and value
  // The length takes 2 bytes in the packet and 4 in the client's memory, so 144 + 2 + 5 gives the
  // 151 above.
  EXPECT_EQ(p[144], 5);
  EXPECT_EQ(std::string(p.end() - 5, p.end()), "abcde");
}

// ---------------------------------------------------------------- the server's decoder as judge

struct TypeCase {
  // For most types len is a number of bytes. Types 5 and 8 hold precision * 256 + scale instead,
  // so 7 * 256 + 2 means 7 digits, 2 of them after the point.
  int16_t type;
  int32_t len;
};
constexpr TypeCase kTypes[] = {{1, 2},    {2, 8},  {3, 4},  {4, 6},  {5, 7 * 256 + 2}, {6, 8},  {7, 10},
                               {8, 2560}, {9, 5},  {10, 7}, {11, 16}, {15, 8},          {21, 8}, {23, 6}};

bool isVarying(int t) { return t == 9 || t == 10; }
// Takes the precision from the high byte, halves it and adds 1. For 7 digits 1794 >> 9 is 3,
// giving 4 bytes; for 10 digits 2560 >> 9 is 5, giving 6.
int64_t packedBytes(int32_t len) { return ((len >> 9) & 0x7F) + 1; }
int64_t fixedWidth(const TypeCase& t) { return t.type == 5 || t.type == 8 ? packedBytes(t.len) : t.len; }
// A 4-byte length and the data, rounded up to a multiple of 4: for a declared length of 5 a row
// takes 12 bytes.
int64_t clientStride(int32_t len) { return (4 + len + 3) & ~3; }
bool lengthed(int t) { return isVarying(t) || t == 23; }

// The logical value of a row: its bytes.
std::string RowValue(const TypeCase& t, int64_t r, std::mt19937* g) {
  // The lengths differ by row and stay within the declared one. For len 5 they are 1, 4 and 1, for
  // len 7 they are 1, 4 and 7, and for type 23 with len 6 they are 1, 4 and 0, which covers a full
  // and an empty value.
  const int64_t n = lengthed(t.type) ? (r * 3 + 1) % (t.len + 1) : fixedWidth(t);
  std::string s;
  // Fixed-width values get any bytes at all, even in decimals and dates, since these tests compare
  // bytes and do not interpret them. The generators have fixed seeds, so a failure comes back on
  // the next run.
  for (int64_t i = 0; i < n; ++i) s += static_cast<char>(lengthed(t.type) ? 'a' + (*g)() % 26 : (*g)() % 256);
  return s;
}

// The client's memory form of the rows.
std::vector<char> ClientMemory(const TypeCase& t, const std::vector<std::string>& rows) {
  // Rows with a length stand at the padded stride, the others directly one after another.
  // ClientValue reads the same layout back, so the two must change together.
  const int64_t stride = lengthed(t.type) ? clientStride(t.len) : fixedWidth(t);
  std::vector<char> m(static_cast<size_t>(stride * static_cast<int64_t>(rows.size())) + 8, 0);
  for (size_t r = 0; r < rows.size(); ++r) {
    char* row = m.data() + static_cast<int64_t>(r) * stride;
    if (lengthed(t.type)) {
      const auto n = static_cast<int32_t>(rows[r].size());
      std::memcpy(row, &n, 4);
      std::memcpy(row + 4, rows[r].data(), rows[r].size());
    } else {
      std::memcpy(row, rows[r].data(), rows[r].size());
    }
  }
  return m;
}

// How the server holds a single value of type 23: the entry points at this pair, and the bytes lie
// elsewhere.
struct CapBlob {
  int64_t length;
  const char* bytes;
};

// The value of row r as the server decoded it (its memory forms).
std::string ServerValue(const TypeCase& t, const sqlvar* v, int64_t r, bool multi) {
  const char* d = v->sqldata;
  if (isVarying(t.type)) {
    // The server's rows have a 2-byte length and an even stride: 8 bytes for a declared length of
    // 5, where the client uses 12.
    const int64_t stride = (t.len + 3) & ~1;
    const char* row = d + (multi ? r * stride : 0);
    int16_t n = 0;
    std::memcpy(&n, row, 2);
    return std::string(row + 2, static_cast<size_t>(n));
  }
  if (t.type == 23) {
    if (!multi) {
      CapBlob b{};
      std::memcpy(&b, d, sizeof b);
      return std::string(b.bytes, static_cast<size_t>(b.length));
    }
    // With several rows the value of type 23 lies in the row itself, behind an 8-byte length and
    // rounded up to 8: for len 6 each row takes 16 bytes.
    const int64_t stride = (8 + t.len + 7) & ~7;
    int64_t n = 0;
    std::memcpy(&n, d + r * stride, 8);
    return std::string(d + r * stride + 8, static_cast<size_t>(n));
  }
  return std::string(d + r * fixedWidth(t), static_cast<size_t>(fixedWidth(t)));
}

struct Mode {
  // The forms an entry can take: several rows or one, with an indicator or without, and data sent
  // even for a NULL (full). firstIndicator is the indicator of row 0, where -1 means NULL.
  bool multi, indicator, full;
  int16_t firstIndicator;
};
std::vector<Mode> Modes() {
  std::vector<Mode> m;
  // A NULL first row needs an indicator to say so, hence the test at the end. There are 3 pairs of
  // indicator and first value, times 2 for the rows and 2 for full: 12 modes.
  for (bool multi : {false, true})
    for (bool ind : {false, true})
      for (bool full : {false, true})
        for (int16_t first : {int16_t{0}, int16_t{-1}})
          if (ind || first == 0) m.push_back(Mode{multi, ind, full, first});
  return m;
}

TEST(Differential, EveryRequestFormDecodesOnTheServer) {
  std::mt19937 g(7);
  for (const TypeCase& t : kTypes) {
    for (const Mode& mode : Modes()) {
      for (int64_t version : {3, 2}) {
        if (version == 2 && t.len > 32767) continue;
        const int64_t rows = mode.multi ? 3 : 1;
        std::vector<std::string> values;
        std::vector<int16_t> inds;
        for (int64_t r = 0; r < rows; ++r) {
          values.push_back(RowValue(t, r, &g));
          // Row 0 follows the mode, row 1 is NULL and row 2 is not, so a run of three rows mixes
          // both kinds even when the first has a value.
          inds.push_back(r == 0 ? mode.firstIndicator : static_cast<int16_t>(r == 1 ? -1 : 0));
        }
        std::vector<char> memory = ClientMemory(t, values);
        // A second column of plain integers follows the one under test. If packer and decoder
        // disagree by a byte about where the first ends, these values come out wrong.
        std::vector<int32_t> tail = {0x01020304, 0x05060708, 0x090A0B0C};
        std::vector<int16_t> tailInds = {0, 0, 0};
        Area area(2);
        area.a->sqlabc = static_cast<int32_t>(rows);
        *area.var(0) = sqlvar{0, t.type, t.len, memory.data(), mode.indicator ? inds.data() : nullptr, nullptr, 0};
        *area.var(1) = sqlvar{0, 3, 4, reinterpret_cast<char*>(tail.data()), tailInds.data(), nullptr, 0};
        QueryValues q = Blank(39);
        q.pstSqlda = area.a;
        q.byControlSqlda = static_cast<uint8_t>(CTL_SEND_NON_PTR | CTL_SEND_PTR_DATA |
                                                (mode.multi ? CTL_SEND_BULK_COLLAPSE_SQLVARS : 0) |
                                                (mode.full ? CTL_RECEIVE_PTR_DATA : 0));
        clientblock cb = Connection(version, false);
        std::vector<uint8_t> packet = Pack(&cb, &q);
        const std::string what = "type " + std::to_string(t.type) + " multi " + std::to_string(mode.multi) +
                                 " ind " + std::to_string(mode.indicator) + " full " + std::to_string(mode.full) +
                                 " first " + std::to_string(mode.firstIndicator) + " v" + std::to_string(version);
        // The decoder gets the packet in 8-aligned memory, which a byte vector does not promise.
        // The size is rounded up to whole words.
        std::vector<uint64_t> aligned((packet.size() + 7) / 8);
        std::memcpy(aligned.data(), packet.data(), packet.size());
        QueryValues d{};
        CmRequestWire wire{};
        // The fixed part must be decoded first: it fills d and wire, from which the second call
        // knows what follows in the packet.
        ASSERT_EQ(DePkFixedPart(&d, &wire, reinterpret_cast<uint8_t*>(aligned.data()),
                                static_cast<int64_t>(packet.size()), static_cast<int32_t>(version)), 0) << what;
        std::vector<uint64_t> space(8192);
        // The 65536 is the size in bytes of the 8192 words above; the two must agree.
        CmDecodeSpace s{reinterpret_cast<uint8_t*>(space.data()), 65536, 0, {}};
        ASSERT_EQ(unpackxputu_i(&d, &wire, &s), 0) << what;
        // Every byte was read: nothing left over, nothing missing.
        ASSERT_NE(d.pstSqlda, nullptr) << what;
        const sqlda* got = d.pstSqlda;
        EXPECT_EQ(got->sqln, 2);
        EXPECT_EQ(got->sqlabc, rows) << what;
        const sqlvar* v = sqlda_var(got, 0);
        EXPECT_EQ(v->sqltype, version == 2 && t.type == 21 ? 2 : t.type) << what;  // version 2 knows no 21
        EXPECT_EQ(v->sqllen, t.len) << what;
        // Only a NULL in a single row, without full, is sent without data. With several rows, or
        // with full, the bytes travel even for a NULL, and the loop below compares them too.
        const bool skipped = !mode.multi && !mode.full && mode.indicator && mode.firstIndicator == -1;
        EXPECT_EQ(v->sqlind != nullptr, mode.indicator) << what;
        if (mode.indicator) {
          for (int64_t r = 0; r < rows; ++r) EXPECT_EQ(v->sqlind[r], inds[static_cast<size_t>(r)]) << what;
        }
        if (skipped) {
          EXPECT_EQ(v->sqldata, nullptr) << what;
        } else {
          for (int64_t r = 0; r < rows; ++r)
            EXPECT_EQ(ServerValue(t, v, r, mode.multi), values[static_cast<size_t>(r)]) << what << " row " << r;
        }
        const sqlvar* after = sqlda_var(got, 1);
        for (int64_t r = 0; r < rows; ++r) {
          int32_t x = 0;
          std::memcpy(&x, after->sqldata + 4 * r, 4);
          EXPECT_EQ(x, tail[static_cast<size_t>(r)]) << what;
        }
      }
    }
  }
}

// The server's memory form of the rows, for its reply packer.
struct ServerRows {
  // Holds the rows in the layout that ServerValue reads. A single value of type 23 still points
  // into the caller's strings, so those must live until the reply is packed.
  std::vector<uint64_t> bytes;  // 8-aligned
  std::vector<CapBlob> blobs;
};
ServerRows ServerMemory(const TypeCase& t, const std::vector<std::string>& rows, bool multi) {
  ServerRows s;
  s.bytes.resize(4096);
  char* d = reinterpret_cast<char*>(s.bytes.data());
  for (size_t r = 0; r < rows.size(); ++r) {
    const std::string& v = rows[r];
    const auto n = static_cast<int64_t>(v.size());
    if (isVarying(t.type)) {
      char* row = d + static_cast<int64_t>(r) * ((t.len + 3) & ~1);
      const auto n16 = static_cast<int16_t>(n);
      std::memcpy(row, &n16, 2);
      std::memcpy(row + 2, v.data(), v.size());
    } else if (t.type == 23 && !multi) {
      s.blobs.push_back(CapBlob{n, v.data()});
      // The pair itself is copied into the data area, so the packer does not depend on where the
      // blobs vector keeps its elements.
      std::memcpy(d, &s.blobs.back(), sizeof(CapBlob));
    } else if (t.type == 23) {
      char* row = d + static_cast<int64_t>(r) * ((8 + t.len + 7) & ~7);
      std::memcpy(row, &n, 8);
      std::memcpy(row + 8, v.data(), v.size());
    } else {
      std::memcpy(d + static_cast<int64_t>(r) * fixedWidth(t), v.data(), v.size());
    }
  }
  return s;
}

// The client's value of row r (its memory forms).
std::string ClientValue(const TypeCase& t, const char* d, int64_t r) {
  if (lengthed(t.type)) {
    const char* row = d + r * clientStride(t.len);
    int32_t n = 0;
    std::memcpy(&n, row, 4);
    return std::string(row + 4, static_cast<size_t>(n));
  }
  return std::string(d + r * fixedWidth(t), static_cast<size_t>(fixedWidth(t)));
}

// The opposite direction: rows in the server's layout go through its packer, and the client
// unpacks them into its own memory. Values, indicators, the column name and the following column
// must all arrive.
TEST(Differential, EveryReplyFormFromTheServerReadsBack) {
  std::mt19937 g(11);
  for (const TypeCase& t : kTypes) {
    for (const Mode& mode : Modes()) {
      if (mode.full) continue;  // the reply has no take-data form
      for (int64_t version : {3, 2}) {
        if (version == 2 && t.len > 32767) continue;
        const int64_t rows = mode.multi ? 3 : 1;
        std::vector<std::string> values;
        std::vector<int16_t> inds;
        for (int64_t r = 0; r < rows; ++r) {
          const int16_t ind = r == 0 ? mode.firstIndicator : static_cast<int16_t>(r == 1 ? -1 : 0);
          inds.push_back(ind);
          // The server sends a NULL row of a length-carrying type empty.
          values.push_back(ind == -1 && lengthed(t.type) && mode.multi ? std::string() : RowValue(t, r, &g));
        }
        const std::string what = "type " + std::to_string(t.type) + " multi " + std::to_string(mode.multi) +
                                 " ind " + std::to_string(mode.indicator) + " first " +
                                 std::to_string(mode.firstIndicator) + " v" + std::to_string(version);
        // The server's side.
        ServerRows server = ServerMemory(t, values, mode.multi);
        std::vector<int32_t> tail = {0x01020304, 0x05060708, 0x090A0B0C};
        // The packer works on a copy, so the comparison at the end uses indicators it had no hand
        // in.
        std::vector<int16_t> serverInds = inds;
        Area sa(2);
        sa.a->sqlabc = static_cast<int32_t>(rows);
        char name[] = "COL0";
        *sa.var(0) = sqlvar{0, t.type, t.len, reinterpret_cast<char*>(server.bytes.data()),
                            mode.indicator ? serverInds.data() : nullptr, name, 5};
        *sa.var(1) = sqlvar{0, 3, 4, reinterpret_cast<char*>(tail.data()), nullptr, nullptr, 0};
        QueryValues s = Blank(33);
        s.pstSqlda = sa.a;
        // The same control byte is put on both sides, so the client expects the form that the
        // server sends.
        const uint8_t control = static_cast<uint8_t>(CTL_RETURNED | (mode.multi ? CTL_SEND_BULK_COLLAPSE_SQLVARS : 0));
        s.byControlSqlda = control;
        std::vector<uint64_t> out(8192);
        const int64_t n = PackReplyPacket(&s, static_cast<int32_t>(version), nullptr,
                                          reinterpret_cast<uint8_t*>(out.data()), 65536);
        ASSERT_GT(n, 0) << what;
        std::vector<uint8_t> reply(reinterpret_cast<uint8_t*>(out.data()), reinterpret_cast<uint8_t*>(out.data()) + n);

        // The client's side.
        std::vector<char> memory(4096, 0x55);
        std::vector<int16_t> clientInds(rows, 7);
        std::vector<int32_t> clientTail(rows, 0);
        char clientName[16] = {};
        Area ca(2);
        ca.a->sqlabc = static_cast<int32_t>(rows);
        *ca.var(0) = sqlvar{0, t.type, t.len, memory.data(), mode.indicator ? clientInds.data() : nullptr,
                            clientName, sizeof clientName};
        *ca.var(1) = sqlvar{0, 3, 4, reinterpret_cast<char*>(clientTail.data()), nullptr, nullptr, 0};
        QueryValues q = Blank(33);
        q.pstSqlda = ca.a;
        q.byControlSqlda = control;
        clientblock cb = Connection(version, false);
        Receive(&cb, reply);
        ASSERT_EQ(WdbClientUnPack(&cb, &q), 0) << what;
        EXPECT_STREQ(clientName, "COL0") << what;
        EXPECT_EQ(ca.a->sqlabc, rows);
        // A NULL single row carries no data, so there is nothing to compare in the client's
        // memory. Its indicator and the column after it are still checked.
        const bool skipped = !mode.multi && mode.indicator && mode.firstIndicator == -1;
        if (mode.indicator) {
          for (size_t r = 0; r < inds.size(); ++r) EXPECT_EQ(clientInds[r], inds[r]) << what;
        }
        for (int64_t r = 0; r < rows && !skipped; ++r)
          EXPECT_EQ(ClientValue(t, memory.data(), r), values[static_cast<size_t>(r)]) << what << " row " << r;
        for (size_t r = 0; r < clientTail.size(); ++r) EXPECT_EQ(clientTail[r], tail[r]) << what;
      }
    }
  }
}

// ---------------------------------------------------------------- replies

// A reply with strings, a data block and a single-row area, from a test
// peer of either byte order (its cursor's swap flag).
std::vector<uint8_t> PeerReply(bool big, int16_t rc) {
  // More than the reply needs; it is cut to the cursor's position at the end, and the check on
  // c.failed shows that nothing ran over.
  std::vector<uint8_t> b(512, 0);
  PkCursor c = PkOver(b.data(), static_cast<int64_t>(b.size()));
  c.swap = big;
  PkZero(&c, 10);
  Pk16(&c, 4);
  Pk16(&c, 10000);
  Pk16(&c, 42);  // iRealQueryId
  Pk16(&c, 33);
  Pk64(&c, 0x0102030405060708);
  Pk32(&c, 0x0A0B0C0D);
  Pk16(&c, rc);
  Pk16(&c, 0x1234);
  // Five presence words: the first announces the string "back", the fourth the area. The pointer's
  // value does not matter as long as it is not null.
  for (int i = 0; i < 5; ++i) PkPtr(&c, i == 0 || i == 3 ? &c : nullptr);
  Pk32(&c, 3);  // iData1Size
  Pk32(&c, 0);
  PkPtr(&c, &c);
  PkPtr(&c, nullptr);
  // One control byte for each attachment, in the packet's order: the first is for the string, the
  // fourth for the first data block and the sixth for the area.
  for (int control : {CTL_RETURNED + 0, 0, 0, CTL_RETURNED + 0, 0, CTL_RETURNED + 0, 0}) Pk8(&c, control);
  Pk32(&c, 99);
  Pk16(&c, 0);
  // Fills all 32 bytes of the field. The client keeps 31 of them and ends the text with a NUL, as
  // the test below expects.
  PkMem(&c, "0123456789abcdef0123456789abcdef", 32);
  PkStr(&c, "hard");
  Pk16(&c, 2);
  Pk16(&c, 4);
  PkStr(&c, "SELECT");
  Pk32(&c, 0x55667788);
  Pk64(&c, 0x1122334455667788);
  Pk32(&c, 1);
  PkStr(&c, "back");
  PkAlign8(&c);
  PkMem(&c, "xyz", 3);
  // The area: BIGINT with indicator, INTEGER, DATE, SMALLINT.
  PkMem(&c, "SQLDA   ", 8);
  Pk32(&c, 1);
  Pk16(&c, 4);
  Pk16(&c, 4);
  const int16_t types[4] = {21, 3, 4, 1};
  const int32_t lens[4] = {8, 4, 6, 2};
  // First come the descriptions of the four columns, each with an empty name, and only then the
  // values.
  for (int i = 0; i < 4; ++i) {
    Pk16(&c, 0);
    Pk16(&c, types[i]);
    Pk32(&c, lens[i]);
    PkStr(&c, "");
  }
  PkAlign8(&c);
  // The indicator of the first column goes before its value. From here on each item starts at a
  // multiple of 8, so an alignment step stands between them.
  Pk16(&c, 0);
  PkAlign8(&c);
  Pk64(&c, -2);
  PkAlign8(&c);
  Pk32(&c, 0x11223344);
  PkAlign8(&c);
  // The date goes out as three separate 16-bit numbers, because each is reversed by itself;
  // reversing the six bytes as one value would also change the order of year, month and day.
  Pk16(&c, 2027);
  Pk16(&c, 1);
  Pk16(&c, 2);
  PkAlign8(&c);
  Pk16(&c, -7);
  EXPECT_FALSE(c.failed);
  b.resize(static_cast<size_t>(c.pos));
  // The header comes last because the length is known only now; the 10 header bytes are not
  // counted in it.
  xmsghdr_t h{3, static_cast<int32_t>(c.pos - 10), 0};
  xmsghdr_encode(&h, b.data(), big);
  return b;
}

// Where the reply of PeerReply goes: the entries have the same four types in the same order. Like
// GoldenRequest it points into itself and must not be copied. The starting values differ from the
// reply's, so each one that matches was really read.
struct ReplyTarget {
  char request[8] = "sent";
  char block[3] = {};
  Area area{4};
  int16_t ind = 5;
  int64_t big = 0;
  int32_t integer = 0;
  int16_t date[3] = {};
  int16_t small = 0;
  QueryValues q = Blank(33);
  ReplyTarget() {
    q.pcString1 = request;
    q.pvData1 = block;
    q.iData1Size = 3;
    q.pstSqlda = area.a;
    *area.var(0) = sqlvar{0, 21, 8, reinterpret_cast<char*>(&big), &ind, nullptr, 0};
    *area.var(1) = sqlvar{0, 3, 4, reinterpret_cast<char*>(&integer), nullptr, nullptr, 0};
    *area.var(2) = sqlvar{0, 4, 6, reinterpret_cast<char*>(date), nullptr, nullptr, 0};
    *area.var(3) = sqlvar{0, 1, 2, reinterpret_cast<char*>(&small), nullptr, nullptr, 0};
  }
};

TEST(ClientReply, EitherByteOrderReadsTheSameValues) {
  for (bool big : {false, true}) {
    ReplyTarget t;
    // The connection and the peer take the same flag: the client must swap exactly when the reply
    // is big-endian.
    clientblock cb = Connection(3, big);
    Receive(&cb, PeerReply(big, 0));
    ASSERT_EQ(WdbClientUnPack(&cb, &t.q), 0) << big;
    EXPECT_EQ(t.q.iRealQueryId, 42);
    EXPECT_EQ(t.q.lLong1, 0x0102030405060708);
    EXPECT_EQ(t.q.engine_notices, 0x0A0B0C0D);
    EXPECT_EQ(t.q.iInteger1, 0x1234);
    EXPECT_EQ(t.q.iData1Size, 3);
    EXPECT_EQ(t.q.byControlSqlda, CTL_RETURNED);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(t.q.stApiCA.acFiller), 31), "0123456789abcdef0123456789abcde");
    EXPECT_EQ(t.q.stApiCA.acFiller[31], 0);
    EXPECT_STREQ(t.q.stApiCA.acHardError, "hard");
    EXPECT_EQ(t.q.stApiCA.sNumber, 2);
    EXPECT_EQ(t.q.stApiCA.sMore, 4);
    EXPECT_STREQ(t.q.stApiCA.pszCommandFunction, "SELECT");
    EXPECT_EQ(t.q.stApiCA.lCommandFunctionCode, 0x55667788);
    EXPECT_EQ(t.q.stApiCA.lRowCount, 0x1122334455667788);
    EXPECT_EQ(t.q.stApiCA.lTransactionActive, 1);
    EXPECT_STREQ(t.q.pcString1, "back");
    EXPECT_EQ(std::string(t.block, 3), "xyz");
    EXPECT_EQ(t.ind, 0);
    EXPECT_EQ(t.big, -2);
    EXPECT_EQ(t.integer, 0x11223344);
    EXPECT_EQ(t.date[0], 2027);
    EXPECT_EQ(t.date[2], 2);
    EXPECT_EQ(t.small, -7);
  }
}

TEST(ClientReply, RefusalAndEveryCutReplyStopInsideThePacket) {
  char error[CLNPK_ERROR_TEXT] = {};
  {
    ReplyTarget t;
    clientblock cb = Connection(3, false);
    cb.pszErrorBuff = error;
    // The reply is complete and well formed, and only its return code differs from the good one;
    // the client turns that code into its own error and text.
    Receive(&cb, PeerReply(false, -363));
    EXPECT_EQ(WdbClientUnPack(&cb, &t.q), CLNPK_RC_PROTOCOL);
    EXPECT_STREQ(error, "Couldn't connect to the server");
  }
  const std::vector<uint8_t> whole = PeerReply(false, 0);
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    // A new target for each cut, since a reply that breaks off may already have changed part of
    // the last one.
    ReplyTarget t;
    clientblock cb = Connection(3, false);
    cb.pszErrorBuff = error;
    // Exactly the bytes received, so a read beyond them is caught.
    std::vector<uint8_t> part(whole.begin(), whole.begin() + static_cast<int64_t>(cut));
    cb.pPacketptr = std::make_unique<uint8_t[]>(std::max<size_t>(cut, 1));
    if (cut) std::memcpy(cb.pPacketptr.get(), part.data(), part.size());
    cb.lReceived = static_cast<int64_t>(cut);
    // The last value (a SMALLINT) may lose only padding: every cut short of it fails.
    EXPECT_EQ(WdbClientUnPack(&cb, &t.q), CLNPK_RC_TOO_LARGE) << cut;
    EXPECT_STREQ(error, "Requested packet is larger than max buffer size");
  }
}

// Command 18's conditions and command 30's names, as the server's packer
// builds them.
TEST(ClientReply, ConditionsAndTableNamesFromTheServer) {
  EngApiCond conds[2] = {};
  conds[0].sConditionNumber = 1;
  conds[0].pcReturnedSqlstate = "42S02";
  conds[0].pszTableName = "T";
  conds[0].pszMessageText = "Table T not found.";
  conds[0].lMessageLength = 18;
  conds[1].sConditionNumber = 2;
  conds[1].pcReturnedSqlstate = "01000";
  conds[1].pszDatabaseName = "DB";
  CmCondSource source = CmCondsOverEngApi(conds, 2);
  const char* names[3] = {"ALPHA", "B", "GAMMA"};
  // The server's packer asks for name i through the function, which has no capture and gets the
  // array back as its first argument.
  CmNameSource nameSource{names, 3, [](const void* c, int32_t i) { return static_cast<const char* const*>(c)[i]; }};
  for (int32_t command : {18, 30}) {
    QueryValues s = Blank(command);
    s.byControlData1 = CTL_RETURNED | CTL_RECEIVE_ALLOC_BUF;
    // One list at a time, the one that belongs to the command; the other pointer stays null.
    CmReplyLists lists{command == 18 ? &source : nullptr, command == 30 ? &nameSource : nullptr};
    std::vector<uint64_t> out(1024);
    const int64_t n = PackReplyPacket(&s, 3, &lists, reinterpret_cast<uint8_t*>(out.data()), 8192);
    ASSERT_GT(n, 0);
    std::vector<uint8_t> reply(reinterpret_cast<uint8_t*>(out.data()), reinterpret_cast<uint8_t*>(out.data()) + n);
    clientblock cb = Connection(3, false);
    Receive(&cb, reply);
    EngApiCond got[4] = {};
    QueryValues q = Blank(command);
    q.byControlData1 = CTL_RETURNED | CTL_RECEIVE_ALLOC_BUF;
    // Command 18 fills the array that the caller provides. Command 30 is given no memory: the
    // client builds the list itself and puts its address here.
    q.pvData1 = command == 18 ? got : nullptr;
    // Four slots for the two conditions that arrive; the third must stay as it was.
    q.stApiCA.sNumber = 4;
    ASSERT_EQ(WdbClientUnPack(&cb, &q), 0);
    EXPECT_EQ(q.iInteger1, command == 18 ? 2 : 3);
    if (command == 18) {
      EXPECT_EQ(got[0].sConditionNumber, 1);
      EXPECT_STREQ(got[0].pcReturnedSqlstate, "42S02");
      EXPECT_STREQ(got[0].pszTableName, "T");
      EXPECT_STREQ(got[0].pszMessageText, "Table T not found.");
      EXPECT_EQ(got[0].lMessageLength, 18);
      EXPECT_STREQ(got[1].pcReturnedSqlstate, "01000");
      EXPECT_STREQ(got[1].pszDatabaseName, "DB");
      // A name that the server left null arrives as an empty string, whereas a slot that received
      // no condition still holds a null pointer.
      EXPECT_STREQ(got[1].pszSchemaName, "");
      EXPECT_EQ(got[2].pcReturnedSqlstate, nullptr);
    } else {
      auto** list = static_cast<char**>(q.pvData1);
      ASSERT_NE(list, nullptr);
      // The list belongs to the connection block, which holds it in tblst, so the names are good
      // only as long as cb keeps them.
      EXPECT_EQ(static_cast<void*>(list), static_cast<void*>(cb.tblst.get()));
      EXPECT_STREQ(list[0], "ALPHA");
      EXPECT_STREQ(list[1], "B");
      EXPECT_STREQ(list[2], "GAMMA");
    }
  }
}

// A type-4 server takes decimals as text of p + 2 characters (one more when
// p equals the scale) and answers them so.
TEST(ClientRequest, DecimalsAsTextToATypeFourServer) {
  // For 7 digits with scale 2 the text is 7 + 2 = 9 characters wide. For 3 digits with scale 3 it
  // is 3 + 2 + 1 = 6, the extra one because no digit stands before the point.
  struct Case {
    int32_t len;
    const char* text;
    int64_t width;
  } cases[] = {{7 * 256 + 2, "-123.45", 9}, {3 * 256 + 3, "0.5", 6}};
  for (const Case& c : cases) {
    uint8_t dec[16] = {};
    ASSERT_EQ(xstodec(c.text, c.len, dec), 1);
    Area area(1);
    *area.var(0) = sqlvar{0, 5, c.len, reinterpret_cast<char*>(dec), nullptr, nullptr, 0};
    QueryValues q = Blank(33);
    q.pstSqlda = area.a;
    q.byControlSqlda = CTL_SEND_NON_PTR | CTL_SEND_PTR_DATA;
    clientblock cb = Connection(3, false, 4);
    std::vector<uint8_t> p = Pack(&cb, &q);
    // The single entry without a name ends at 141 and its value starts at the next multiple of 8,
    // which is 144.
    ASSERT_EQ(static_cast<int64_t>(p.size()), 144 + c.width);
    char expected[16] = {};
    xdectos(dec, c.len, expected);
    // Compares as many characters as the text has; what fills the rest of the field is left open.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(p.data()) + 144, std::strlen(expected)), expected);
  }
  // Its answers: text fields read back into packed decimals, an unreadable one as 0.
  const int32_t len = 7 * 256 + 2;
  std::vector<uint8_t> b(256, 0);
  PkCursor c = PkOver(b.data(), 256);
  // Written by hand in the order of the fixed part: 10 header bytes and four 16-bit fields make
  // these 18, and with the steps down to the run of 38 zeros the part reaches its 115 bytes.
  PkZero(&c, 18);
  Pk64(&c, 0);
  PkZero(&c, 8);
  PkPtr(&c, nullptr), PkPtr(&c, nullptr), PkPtr(&c, nullptr), PkPtr(&c, &c), PkPtr(&c, nullptr);
  PkZero(&c, 16);
  for (int i = 0; i < 7; ++i) Pk8(&c, i == 5 ? CTL_RETURNED | CTL_SEND_BULK_COLLAPSE_SQLVARS : 0);
  PkZero(&c, 38);
  // An empty communication area: an empty text, two 16-bit numbers, another empty text and 16
  // bytes of numbers, which ends at 137.
  PkZero(&c, 1 + 4 + 1 + 16);
  PkMem(&c, "SQLDA   ", 8);
  Pk32(&c, 2);
  Pk16(&c, 1);
  Pk16(&c, 1);
  Pk16(&c, 0), Pk16(&c, 5), Pk32(&c, len), PkStr(&c, "D");
  PkAlign8(&c);
  // Two rows of 9 characters each, with nothing between them. The first has blanks on both sides,
  // the second a letter among its digits and zero bytes as padding.
  PkMem(&c, "  -12.50 ", 9);
  PkMem(&c, "12x.3\0\0\0\0", 9);
  b.resize(static_cast<size_t>(c.pos));
  xmsghdr_t h{3, static_cast<int32_t>(c.pos - 10), 0};
  xmsghdr_encode(&h, b.data());
  // A decimal of 7 digits packs into 4 bytes, so the two rows fill the 8 exactly and the second
  // starts at 4.
  uint8_t got[8] = {}, want[8] = {};
  Area area(1);
  area.a->sqlabc = 2;
  *area.var(0) = sqlvar{0, 5, len, reinterpret_cast<char*>(got), nullptr, nullptr, 0};
  QueryValues q = Blank(35);
  q.pstSqlda = area.a;
  clientblock cb = Connection(3, false, 4);
  Receive(&cb, b);
  ASSERT_EQ(WdbClientUnPack(&cb, &q), 0);
  // The blanks and the last zero of "  -12.50 " make no difference: at scale 2 it packs to the
  // same bytes as "-12.5".
  ASSERT_EQ(xstodec("-12.5", len, want), 1);
  ASSERT_EQ(xstodec("0", len, want + 4), 1);
  EXPECT_EQ(std::vector<uint8_t>(got, got + 8), std::vector<uint8_t>(want, want + 8));
}

}  // namespace
}  // namespace clnpk_wire_test
