// The router's request packets read by the landed server's decoder: the
// bytes are the wire's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "server/comm/wire/cmwire.h"
#include "skarvel/msgcodec.h"

namespace {

// Holds one decode by the server: the values, the status of the last step that ran, and 64 KiB of
// work space. The caller owns it together with `store`, so pointers in `q` that refer to either
// buffer stay valid while the fields are compared.
struct Decoded {
  QueryValues q{};
  int32_t rc = 0;
  std::vector<uint8_t> space = std::vector<uint8_t>(65536);
};

// The server's two decoding steps over an 8-aligned copy of the packet.
void serverDecode(const uint8_t* packet, int length, int version, Decoded* d, std::vector<uint64_t>* store) {
  // Whole 64-bit words give the 8-byte alignment. Two spare words leave at least 9 zero bytes
  // after the packet: a length of 20 gives 20 / 8 + 2 = 4 words, or 32 bytes.
  store->assign(static_cast<size_t>(length) / 8 + 2, 0);
  auto* copy = reinterpret_cast<uint8_t*>(store->data());
  std::memcpy(copy, packet, static_cast<size_t>(length));
  CmRequestWire wire{};
  // The second step works on what this one leaves in `q` and `wire`, so a nonzero status ends the
  // decode here and is what the caller sees.
  d->rc = DePkFixedPart(&d->q, &wire, copy, length, version);
  if (d->rc != 0) return;
  CmDecodeSpace space{d->space.data(), static_cast<int64_t>(d->space.size()), 0, {nullptr, nullptr}};
  d->rc = unpackxputu_i(&d->q, &wire, &space);
}

TEST(MsgCodecWire, TheLandedServerReadsTheRoutersRequests) {
  QueryValues client{};
  // A nonzero receipt can be told apart from a field that was just left zeroed.
  client.stApiCA.receipt = 77;
  struct Case {
    const char* name;
    uint8_t* bytes;
    int length;
  };
  // Sized up front because the builders write through pointers to the elements' `length`.
  std::vector<Case> cases(5);
  cases[0].name = "login";
  cases[0].bytes = MsgBuildApiLogin(&cases[0].length, 0, "USER1", nullptr, 0, "corvane", nullptr, "text", 0, 3);
  cases[1].name = "exec";
  cases[1].bytes = MsgBuildExecCommand(&cases[1].length, "SELECT 1", &client, 0, 3);
  cases[2].name = "cancel";
  cases[2].bytes = MsgBuildApiCancel(&cases[2].length, 4242, 9, 0, 3);
  cases[3].name = "sqlstates";
  cases[3].bytes = MsgBuildSqlStatesRequest(&cases[3].length, &client, 0, 3);
  cases[4].name = "api";
  cases[4].bytes = MsgBuildApi(&cases[4].length, "12345678", 8, 3, 0, "more", 5, "ONE", 0, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.bytes, nullptr);
    Decoded d;
    std::vector<uint64_t> store;
    serverDecode(c.bytes, c.length, 3, &d, &store);
    EXPECT_EQ(d.rc, 0);
    // The router's own decoder reads the original packet, not the aligned copy, and its result is
    // the reference for the server's.
    QueryValues ours;
    MsgHdr hdr;
    ASSERT_EQ(MsgUnpackQv(c.bytes, static_cast<size_t>(c.length), &ours, &hdr, 0, nullptr, 0, 3), 0);
    EXPECT_EQ(d.q.iCommand, ours.iCommand);
    EXPECT_EQ(d.q.iQueryId, ours.iQueryId);
    EXPECT_EQ(d.q.iReturnCode, ours.iReturnCode);
    EXPECT_EQ(d.q.lLong1, ours.lLong1);
    EXPECT_EQ(d.q.stApiCA.receipt, ours.stApiCA.receipt);
    EXPECT_EQ(d.q.iData1Size, ours.iData1Size);
    EXPECT_EQ(d.q.iData2Size, ours.iData2Size);
    for (auto [theirs, mine] : {std::pair{d.q.pcString1, ours.pcString1}, std::pair{d.q.pcString2, ours.pcString2},
                                std::pair{d.q.pcString3, ours.pcString3}}) {
      // An absent string and an empty one are different results, so the null pattern must agree
      // before the texts are compared.
      ASSERT_EQ(theirs == nullptr, mine == nullptr);
      if (mine) {
        EXPECT_STREQ(theirs, mine);
      }
    }
    std::free(c.bytes);
  }
}

}  // namespace
