// CMEngineEntry of a command-23 packet (a no-op scripted dispatch on a pool
// of one engine thread) against the same three steps called directly: the
// decode (DePkFixedPart, unpackxputu_i), the hand-off (GiveToEngineThread)
// and the reply (packputcommand).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/cm_scripted.h"
#include "server/comm/cm/cm.h"
#include "server/comm/cm/testing/scripted_dispatch.h"

namespace {

// One registered slot whose receive buffer already holds a complete request. Both benchmarks use
// it, so they decode identical bytes.
struct Setup {
  CmUser* slot = nullptr;
  std::vector<uint8_t> packet;
  Setup() {
    StartScriptedComms();
    cmtest::ScriptedDispatch::set(23, [](ThreadInfo*) { return int64_t{0}; });
    IncreaseEngineThreads();
    AssignFreeCmListEntry(&slot);
    mpasswd m{};
    char name[] = "BENCH";
    m.username = name;
    // The packet below carries this same receipt; change the two together.
    m.receipt = 0x2000123;
    m.protocol = CM_PROTOCOL_TCP;
    CmRegisterUser(slot, &m, "");
    // This version must agree with the 3 used for the fixed part's size, the header and the direct
    // calls in BM_Direct.
    slot->cClientVersion = 3;
    slot->bBetterNotices = 1;
    // Header, fixed part (version 3), string 1.
    const char text[] = "SELECT C1 FROM T1 WHERE C2 = 5";
    packet.assign(static_cast<size_t>(CmFixedSize(3)), 0);
    // Finds the field by name and writes its value low byte first over the field's width: 23 in a
    // four-byte field becomes 17 00 00 00 in hex. A name not in the table writes nothing, and
    // fields never put stay zero.
    auto put = [&](const char* field, uint64_t v) {
      for (const CmWireField& f : kCmFixedFields)
        if (std::strcmp(f.name, field) == 0)
          for (int i = 0; i < f.width; ++i) packet[static_cast<size_t>(f.offset + i)] = uint8_t(v >> (8 * i));
    };
    put("iStructVersion", 4);
    put("iQueryId", CM_NO_QUERY);
    put("iRealQueryId", CM_NO_QUERY);
    put("iCommand", 23);
    put("pcString1", 0xFFFFFFFF);
    put("controls", 0x18);
    put("receipt", 0x2000123);
    // sizeof counts the terminating zero, so 31 bytes follow the fixed part for 30 characters.
    packet.insert(packet.end(), text, text + sizeof text);
    // The header's length excludes the header itself and depends on the final packet size, so it
    // is encoded after the string is appended.
    xmsghdr_t h{3, static_cast<int32_t>(packet.size() - ENGAPI_HEADER_SIZE), 0};
    xmsghdr_encode(&h, packet.data());
    std::memcpy(slot->packetRecv.pbyAddr, packet.data(), packet.size());
    slot->ulRecvPacketLen = static_cast<int64_t>(packet.size());
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

void BM_CMEngineEntry(benchmark::State& state) {
  CmUser* u = setup().slot;
  for (auto _ : state) benchmark::DoNotOptimize(CMEngineEntry(u));
  if (u->packetSend.ulLen <= 0) state.SkipWithError("no reply");
}
BENCHMARK(BM_CMEngineEntry)->UseRealTime();

// Refuses to enlarge the buffer, so in BM_Direct a reply has to fit the 8192 bytes given.
bool grow(CmSendBuffer*, int64_t) { return false; }

void BM_Direct(benchmark::State& state) {
  CmUser* u = setup().slot;
  std::vector<uint8_t> out(8192);
  for (auto _ : state) {
    QueryValues q;
    std::memset(&q, 0, sizeof q);
    CmRequestWire wire{};
    DePkFixedPart(&q, &wire, u->packetRecv.pbyAddr, u->ulRecvPacketLen, 3);
    // Rounds the fixed part's length up to a multiple of 8 to find where the strings start: 61
    // gives 64, and 64 stays 64.
    int64_t at = (wire.length + 7) / 8 * 8;
    CmDecodeSpace space{u->packetRecv.pbyAddr + at, u->packetRecv.ulMax - at, 0, {nullptr, nullptr}};
    unpackxputu_i(&q, &wire, &space);
    GiveToEngineThread(&q, u);
    CmSendBuffer b{out.data(), static_cast<int64_t>(out.size()), nullptr, grow};
    // Packed after the hand-off because the return code in `q` is part of the reply.
    benchmark::DoNotOptimize(packputcommand(&q, q.iReturnCode, 3, nullptr, &b));
  }
}
BENCHMARK(BM_Direct)->UseRealTime();

}  // namespace


