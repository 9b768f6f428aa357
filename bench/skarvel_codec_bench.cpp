// The router's codec on the relay path: decoding a 64 KiB engine reply and
// patching its query id and receipt, against a memcpy of the same packet
// (the relay's unavoidable cost); and framed reads over a socket pair
// against a plain recv loop of the same bytes.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "skarvel/msgcodec.h"
#include "skarvel/sockethelper.h"

namespace {

constexpr int kBody = 65536;

std::vector<uint8_t> reply() {
  std::vector<uint8_t> data(kBody, 'x');
  int n = 0;
  uint8_t* p = MsgBuildApi(&n, data.data(), kBody, 0, 0, nullptr, 0, nullptr, 0, 3);
  std::vector<uint8_t> out(p, p + n);
  std::free(p);
  return out;
}

void BM_DecodeAndPatch(benchmark::State& state) {
  std::vector<uint8_t> packet = reply();
  QueryValues qv;
  MsgHdr hdr;
  for (auto _ : state) {
    MsgUnpackQv(packet.data(), packet.size(), &qv, &hdr, 1, nullptr, 0, 3);
    MsgPatchRealQueryId(packet.data(), 17, 0);
    MsgPatchReceipt(packet.data(), 99, 3, 0);
    benchmark::DoNotOptimize(qv.pvData1);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(packet.size()));
}
BENCHMARK(BM_DecodeAndPatch);

void BM_CopyAnchor(benchmark::State& state) {
  std::vector<uint8_t> packet = reply();
  std::vector<uint8_t> copy(packet.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), packet.data(), packet.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(packet.size()));
}
BENCHMARK(BM_CopyAnchor);

// A writer thread sends `count` packets; the reader takes them framed or raw.
void readLoop(benchmark::State& state, bool framed) {
  std::vector<uint8_t> packet = reply();
  constexpr int kCount = 64;
  for (auto _ : state) {
    int fds[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
    std::thread writer([&] {
      for (int i = 0; i < kCount; ++i) {
        size_t done = 0;
        while (done < packet.size()) {
          ssize_t w = send(fds[1], packet.data() + done, packet.size() - done, MSG_NOSIGNAL);
          if (w <= 0) return;
          done += static_cast<size_t>(w);
        }
      }
    });
    SockCon con;
    con.Socket = fds[0];
    if (framed) {
      for (int i = 0; i < kCount; ++i) {
        char* got = nullptr;
        SockReadCorData(&con, &got, 0, 0, kBodyLimitAfterLogin);
        std::free(got);
      }
    } else {
      std::vector<char> buf(packet.size());
      for (int i = 0; i < kCount; ++i) {
        size_t done = 0;
        while (done < buf.size()) {
          ssize_t r = recv(fds[0], buf.data() + done, std::min<size_t>(buf.size() - done, 32768), 0);
          if (r <= 0) break;
          done += static_cast<size_t>(r);
        }
      }
    }
    writer.join();
    close(fds[0]);
    close(fds[1]);
  }
  state.SetBytesProcessed(state.iterations() * kCount * static_cast<int64_t>(packet.size()));
}
void BM_FramedReads(benchmark::State& state) { readLoop(state, true); }
void BM_RecvAnchor(benchmark::State& state) { readLoop(state, false); }
BENCHMARK(BM_FramedReads)->UseRealTime();
BENCHMARK(BM_RecvAnchor)->UseRealTime();

}  // namespace
