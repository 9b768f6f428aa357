// The request record codec: layouts by protocol version, the builders'
// bytes against fixtures, the parameter capture, decimals, diagnostics,
// patches, and the bounded decoder over malformed and cut packets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "skarvel/msgcodec.h"
#include "skarvel/skarvel.h"

namespace {

struct Packet {
  uint8_t* bytes = nullptr;
  int length = 0;
  ~Packet() { std::free(bytes); }
  std::string str() const { return std::string(reinterpret_cast<char*>(bytes), static_cast<size_t>(length)); }
};

std::string hex(const std::string& b) {
  std::ostringstream o;
  for (size_t i = 0; i < b.size(); ++i) {
    char t[3];
    std::snprintf(t, sizeof t, "%02x", static_cast<uint8_t>(b[i]));
    o << t << ((i + 1) % 32 == 0 ? "\n" : "");
  }
  if (b.size() % 32) o << "\n";
  return o.str();
}

// A fixture file of the builders' packets; SKARVEL_WRITE_FIXTURES=1 writes it.
void expectFixture(const std::string& name, const std::string& bytes) {
  std::string path = std::string(SKARVEL_FIXTURES) + "/" + name + ".hex";
  if (std::getenv("SKARVEL_WRITE_FIXTURES")) std::ofstream(path) << hex(bytes);
  std::ifstream in(path);
  std::stringstream want;
  want << in.rdbuf();
  EXPECT_EQ(hex(bytes), want.str()) << name;
}

void freeParams(llLink** head) { llFreeList(head); }

TEST(MsgCodec, TheBuildersPacketsByteForByte) {
  QueryValues client{};
  client.iQueryId = 7;
  client.iCommand = 24;
  client.stApiCA.receipt = 0x01020304;
  client.stApiCA.sBulkFlag = 2;
  client.pcString1 = const_cast<char*>("dropped");
  client.byControlString1 = 0x18;
  const char data[] = "payload";
  struct Build {
    const char* name;
    Packet p;
  } b[8];
  b[0].name = "server_error";
  b[0].p.bytes = MsgBuildServerError(&b[0].p.length, &client, "Error state Q0100:  text", 15, 0, 3);
  b[1].name = "api";
  b[1].p.bytes = MsgBuildApi(&b[1].p.length, data, 8, -5, 0, "two", 4, "ONE", 0, 3);
  b[2].name = "ret_ok";
  b[2].p.bytes = MsgBuildServerRetOk(&b[2].p.length, &client, 10040, "hard", "Snapshot: 12", 0, 3);
  b[3].name = "sqlstates";
  b[3].p.bytes = MsgBuildSqlStatesRequest(&b[3].p.length, &client, 0, 3);
  b[4].name = "login";
  b[4].p.bytes = MsgBuildApiLogin(&b[4].p.length, 3, "USER1", nullptr, 0, "corvane", "APP", "text", 0, 3);
  b[5].name = "exec";
  b[5].p.bytes = MsgBuildExecCommand(&b[5].p.length, "SELECT 1", &client, 0, 3);
  b[6].name = "cancel";
  b[6].p.bytes = MsgBuildApiCancel(&b[6].p.length, 4242, 9, 0, 3);
  b[7].name = "exec_v2_swapped";
  b[7].p.bytes = MsgBuildExecCommand(&b[7].p.length, "SELECT 2", &client, 1, 2);
  for (Build& x : b) {
    ASSERT_NE(x.p.bytes, nullptr) << x.name;
    EXPECT_EQ(MsgHdrPacketSize(x.p.bytes, std::string(x.name) == "exec_v2_swapped"), x.p.length) << x.name;
    expectFixture(x.name, x.p.str());
  }
  // What the fixtures say, in words.
  QueryValues qv;
  MsgHdr hdr;
  ASSERT_EQ(MsgUnpackQv(b[0].p.bytes, static_cast<size_t>(b[0].p.length), &qv, &hdr, 1, nullptr, 0, 3), 0);
  EXPECT_EQ(hdr.version, 255);
  EXPECT_EQ(qv.iReturnCode, -12015);
  EXPECT_STREQ(qv.stApiCA.acHardError, "Error state Q0100:  text");
  EXPECT_STREQ(qv.stApiCA.pszCommandFunction, "SKARVEL");
  EXPECT_EQ(qv.pcString1, nullptr);
  EXPECT_EQ(qv.stApiCA.receipt, 0x01020304);
  ASSERT_EQ(MsgUnpackQv(b[4].p.bytes, static_cast<size_t>(b[4].p.length), &qv, &hdr, 0, nullptr, 0, 3), 0);
  EXPECT_STREQ(qv.pcString1, "corvane");
  EXPECT_STREQ(qv.pcString2, "USER1");
  EXPECT_STREQ(qv.pcString3, "APP");
  EXPECT_EQ(qv.iData1Size, 5);
  EXPECT_EQ(qv.iData2Size, 128);
  EXPECT_EQ(qv.iQueryId, 10000);
  ASSERT_EQ(MsgUnpackQv(b[7].p.bytes, static_cast<size_t>(b[7].p.length), &qv, &hdr, 0, nullptr, 1, 2), 0);
  EXPECT_STREQ(qv.pcString1, "SELECT 2");
  EXPECT_EQ(qv.stApiCA.receipt, 0x01020304);
  EXPECT_EQ(b[7].p.bytes[73], 0x01);  // version 2, swapped: the receipt at 73, most significant first
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b[7].p.bytes) + 111), "SELECT 2");
}

TEST(MsgCodec, LayoutsByVersionAndDirection) {
  QueryValues client{};
  Packet v1, v3;
  v1.bytes = MsgBuildServerRetOk(&v1.length, &client, 0, nullptr, nullptr, 0, 1);
  v3.bytes = MsgBuildServerRetOk(&v3.length, &client, 0, nullptr, nullptr, 0, 3);
  EXPECT_EQ(v1.length, 111 + 1 + 4 + 8 + 4 + 4 + 4);  // a 4-byte row count
  EXPECT_EQ(v3.length, 115 + 1 + 4 + 8 + 4 + 8 + 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(v3.bytes) + 115 + 1 + 4), "SKARVEL");
  // A command-101 reply: no communication-area part, Data1 whatever its control byte says.
  Packet api;
  api.bytes = MsgBuildApi(&api.length, "abcdefgh", 8, 1, 0, nullptr, 0, nullptr, 0, 3);
  api.bytes[kMsgLayout3.controls + 3] = 0;
  QueryValues qv;
  MsgHdr hdr;
  ASSERT_EQ(MsgUnpackQv(api.bytes, static_cast<size_t>(api.length), &qv, &hdr, 1, nullptr, 0, 3), 0);
  ASSERT_NE(qv.pvData1, nullptr);
  EXPECT_EQ(std::memcmp(qv.pvData1, "abcdefgh", 8), 0);
  EXPECT_EQ(static_cast<uint8_t*>(qv.pvData1) - api.bytes, 120);  // the next multiple of 8
  // A string with reply bits only is none in a request.
  Packet exec;
  exec.bytes = MsgBuildExecCommand(&exec.length, "SELECT 1", &client, 0, 3);
  exec.bytes[kMsgLayout3.controls] = 0x03;
  ASSERT_EQ(MsgUnpackQv(exec.bytes, static_cast<size_t>(exec.length), &qv, &hdr, 0, nullptr, 0, 3), 0);
  EXPECT_EQ(qv.pcString1, nullptr);
  // Patches rewrite one field.
  MsgPatchReceipt(exec.bytes, 99, 3, 0);
  MsgPatchRealQueryId(exec.bytes, 17, 0);
  MsgPatchCommand(exec.bytes, 8, 0);
  MsgPatchReturnCode(exec.bytes, 7, 3, 0);
  MsgPatchLong1(exec.bytes, -2, 3, 0);
  ASSERT_EQ(MsgUnpackQv(exec.bytes, static_cast<size_t>(exec.length), &qv, &hdr, 0, nullptr, 0, 3), 0);
  EXPECT_EQ(qv.stApiCA.receipt, 99);
  EXPECT_EQ(qv.iRealQueryId, 17);
  EXPECT_EQ(qv.iCommand, 8);
  EXPECT_EQ(qv.iReturnCode, 7);
  EXPECT_EQ(qv.lLong1, -2);
  EXPECT_EQ(MsgHdrFlags(exec.bytes, 0), 0u);
}

// An execute request (command 24) with the given descriptor bytes.
std::vector<uint8_t> executeRequest(const std::vector<uint8_t>& area, int version = 3) {
  const MsgLayout& l = MsgLayoutOf(version);
  std::vector<uint8_t> p(static_cast<size_t>(l.variable), 0);
  p[0] = 3;
  p[10] = 4;
  p[16] = 24;
  for (int i = 0; i < 4; ++i) p[static_cast<size_t>(l.presence + 12 + i)] = 0xFF;  // the first area
  p[static_cast<size_t>(l.controls + 5)] = 0x18;
  p.insert(p.end(), area.begin(), area.end());
  uint32_t body = static_cast<uint32_t>(p.size() - 10);
  for (int i = 0; i < 4; ++i) p[2 + static_cast<size_t>(i)] = static_cast<uint8_t>(body >> (8 * i));
  return p;
}

struct Area {
  std::vector<uint8_t> b;
  void u(uint64_t v, int width) {
    for (int i = 0; i < width; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void align(size_t base, size_t n) {
    while ((base + b.size()) % n) b.push_back(0);
  }
};

Area nullThenAbc() {
  Area a;
  a.b.insert(a.b.end(), {'S', 'Q', 'L', 'D', 'A', ' ', ' ', ' '});
  a.u(0, 4);
  a.u(2, 2);
  a.u(2, 2);
  a.u(4, 2), a.u(4, 4), a.u(1, 4);   // INTEGER with an indicator
  a.u(9, 2), a.u(10, 4), a.u(0, 4);  // VARCHAR(10)
  a.align(115, 8);
  a.u(0xFFFF, 2);  // null
  a.align(115, 8);
  a.u(3, 2);
  for (char ch : std::string("abc")) a.b.push_back(static_cast<uint8_t>(ch));
  return a;
}

std::vector<std::pair<int, std::string>> params(llLink* head) {
  std::vector<std::pair<int, std::string>> out;
  for (llLink* l = head; l; l = l->Next) {
    auto* p = reinterpret_cast<MsgParam*>(l);
    out.emplace_back(p->Kind, std::string(p->Text, p->Kind == 10 ? p->Length : std::strlen(p->Text)));
  }
  return out;
}

TEST(MsgCodec, ExecuteParametersAreCapturedAsTexts) {
  ASSERT_EQ(CvtAlloc(), 0);
  for (int pci : {0, 1}) {
    cvt->PCIFeature = pci;
    std::vector<uint8_t> p = executeRequest(nullThenAbc().b);
    QueryValues qv;
    MsgHdr hdr;
    llLink* list = nullptr;
    ASSERT_EQ(MsgUnpackQv(p.data(), p.size(), &qv, &hdr, 0, &list, 0, 3), 0);
    EXPECT_NE(qv.pstSqlda, nullptr);
    EXPECT_EQ(params(list), (std::vector<std::pair<int, std::string>>{{0, "NULL"}, {2, pci ? "******" : "abc"}}));
    freeParams(&list);
  }
  CvtFree();
  char text[80];
  const uint8_t minus[] = {0x12, 0x34, 0x5D}, plain[] = {0x12, 0x3C}, bad[] = {0x12, 0x3A};
  EXPECT_EQ(MsgDecimalText(minus, 5 * 256 + 2, text), 0);
  EXPECT_STREQ(text, "-123.45");
  EXPECT_EQ(MsgDecimalText(plain, 3 * 256, text), 0);
  EXPECT_STREQ(text, "123");
  EXPECT_EQ(MsgDecimalText(bad, 3 * 256, text), -5);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(MsgDecimalText(plain, 3 * 256 + 4, text), -5);  // scale above precision
  EXPECT_EQ(MsgDecimalText(plain, 0, text), 0);
}

std::string diagnostics(const std::vector<std::string>& texts) {
  std::string r(8, '\0');
  for (size_t i = 0; i < 14; ++i) r += texts[i] + std::string(1, '\0');
  r += std::string(4, '\0');
  r += texts[14] + std::string(1, '\0') + texts[15] + std::string(1, '\0');
  return r;
}

TEST(MsgCodec, DescriptorAreasAreSizedAndPacked) {
  alignas(8) char storage[SQLDASIZE(2)] = {};
  auto* area = reinterpret_cast<sqlda*>(storage);
  std::memcpy(area->sqldaid, "SQLDA   ", 8);
  area->sqln = area->sqld = 2;
  int32_t seven = 7;
  int16_t indicator = 0;
  char varchar[12] = {3, 0, 'a', 'b', 'c'};
  char n1[] = "C1", n2[] = "C2";
  *sqlda_var(area, 0) = sqlvar{0, 2, 4, reinterpret_cast<char*>(&seven), &indicator, n1, 3};
  *sqlda_var(area, 1) = sqlvar{0, 9, 10, varchar, nullptr, n2, 3};
  QueryValues qv{};
  int length = 0;
  ASSERT_EQ(MsgSqldaSize(&qv, area, 0x18, &length, 3), 0);
  EXPECT_EQ(length, 61);  // 16 + 2 x 10, an indicator at 40, the values at 48 and 56
  length = 0;
  ASSERT_EQ(MsgSqldaSize(&qv, area, 0x18, &length, 2), 0);
  EXPECT_EQ(length, 53);  // 8 per column below version 3: the values at 40 and 48
  struct Case {
    int returnCode;
    size_t end;
  };
  for (const Case& c : {Case{0, 61}, Case{100, 34}, Case{-811, 61}, Case{-1, 34}}) {
    uint8_t out[80] = {};
    size_t pos = 0;
    MsgPackSqlda(&qv, area, 0x03, c.returnCode, out, &pos, 3, 0);
    EXPECT_EQ(pos, c.end) << c.returnCode;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out) + 22), "C1");  // after type and length
    if (c.end == 61) {
      EXPECT_EQ(out[48], 7);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(out) + 56, 5), std::string("\3\0abc", 5));
    }
  }
}

TEST(MsgCodec, DiagnosticsBecomeOneLine) {
  struct Case {
    std::vector<std::string> texts;  // 14 fields, then parameter and database
    const char* want;
  };
  auto with = [](std::initializer_list<std::pair<int, const char*>> set) {
    std::vector<std::string> t(16);
    for (auto [i, v] : set) t[static_cast<size_t>(i)] = v;
    return t;
  };
  const Case cases[] = {
      {with({{1, "name"}, {13, "bad"}}), "bad .name"},
      {with({{7, "s"}, {8, "t"}, {13, "msg"}}), "msg -- Table: s.t"},
      {with({{7, "s"}, {13, "msg"}}), "msg -- Schema: s"},
      {with({{0, "cs"}, {1, "cn"}, {9, "c"}, {15, "db"}}), " -- Constraint: cs.cn-- Column: c-- Database: db"},
  };
  for (const Case& c : cases) {
    std::string r = diagnostics(c.texts);
    char* text = MsgFormatDiagnostics(r.data(), r.size(), 0);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, c.want);
    std::free(text);
  }
  std::string cut = diagnostics(with({{13, "m"}}));
  EXPECT_EQ(MsgFormatDiagnostics(cut.data(), cut.size() - 1, 0), nullptr);
}

TEST(MsgCodec, MalformedPacketsAreRefusedWithoutReadingOutside) {
  QueryValues client{};
  Packet exec;
  exec.bytes = MsgBuildExecCommand(&exec.length, "SELECT 1", &client, 0, 3);
  std::vector<uint8_t> noNul(exec.bytes, exec.bytes + exec.length - 1);  // the string's NUL cut off
  Packet api;
  api.bytes = MsgBuildApi(&api.length, "abcdefgh", 8, 1, 0, nullptr, 0, nullptr, 0, 3);
  std::vector<uint8_t> longData(api.bytes, api.bytes + api.length);
  longData[kMsgLayout3.dataSizes] = 200;  // Data1 past the end
  Area many;
  many.b.assign(8, 'S');
  many.u(0, 4), many.u(1000, 2), many.u(1000, 2);
  std::vector<uint8_t> bigSqln = executeRequest(many.b);
  bigSqln.resize(200, 0);
  Area longVarchar = nullThenAbc();
  longVarchar.b[longVarchar.b.size() - 5] = 0xF0;  // VARCHAR length 0x00F0... past the end
  std::vector<uint8_t> varchar = executeRequest(longVarchar.b);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int reply;
  };
  const Case cases[] = {{"a string without its NUL", noNul, 0},
                        {"Data1 past the end", longData, 1},
                        {"sqln 1000 in 200 bytes", bigSqln, 0},
                        {"a VARCHAR past the end", varchar, 0}};
  ASSERT_EQ(CvtAlloc(), 0);
  for (const Case& c : cases) {
    // A copy of exactly the packet's length: the sanitizer sees any read past it.
    auto* copy = static_cast<uint8_t*>(std::malloc(c.bytes.size()));
    std::memcpy(copy, c.bytes.data(), c.bytes.size());
    QueryValues qv;
    MsgHdr hdr;
    llLink* list = nullptr;
    EXPECT_EQ(MsgUnpackQv(copy, c.bytes.size(), &qv, &hdr, c.reply, &list, 0, 3), kMsgMalformed) << c.name;
    freeParams(&list);
    std::free(copy);
  }
  CvtFree();
}

TEST(MsgCodec, CutAndFlippedPacketsNeverReadOutside) {
  QueryValues client{};
  std::vector<std::vector<uint8_t>> valid;
  auto keep = [&](uint8_t* p, int n) {
    valid.emplace_back(p, p + n);
    std::free(p);
  };
  int n = 0;
  keep(MsgBuildServerRetOk(&n, &client, 5, "hard", "fill", 0, 3), n);
  keep(MsgBuildApiLogin(&n, 0, "u", nullptr, 0, "db", nullptr, "t", 0, 3), n);
  keep(MsgBuildApi(&n, "12345678", 8, 1, 0, "x", 1, "s", 0, 2), n);
  valid.push_back(executeRequest(nullThenAbc().b));
  ASSERT_EQ(CvtAlloc(), 0);
  std::mt19937 rng(20270103);
  for (const auto& v : valid) {
    for (int round = 0; round < 400; ++round) {
      size_t cut = round < 200 ? rng() % (v.size() + 1) : v.size();
      auto* copy = static_cast<uint8_t*>(std::malloc(cut ? cut : 1));
      std::memcpy(copy, v.data(), cut);
      if (round >= 200)
        for (int f = 0; f < 3; ++f) copy[rng() % cut] ^= static_cast<uint8_t>(1u << (rng() % 8));
      for (int reply : {0, 1}) {
        QueryValues qv;
        MsgHdr hdr;
        llLink* list = nullptr;
        MsgUnpackQv(copy, cut, &qv, &hdr, reply, &list, 0, 3);
        freeParams(&list);
      }
      std::free(copy);
    }
  }
  CvtFree();
}

}  // namespace
