// 10 million 64-byte records through COutputStreamSatellite::SendBuffer to a
// receiver draining the loopback, against send(2) of the same framed bytes
// in 1 MiB writes to the same kind of receiver, in the same run.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "loader/driver/satellite.h"

namespace {

// Each timed pass starts a fresh Drain, whose thread accepts one connection and discards bytes
// until end of stream, then pushes all records at it. The sender must close before the thread is
// joined, because the drain's read loop ends only at end of stream. That join sits inside the
// timed loop, so a pass covers delivery to the receiver and not just handing bytes to the socket.
constexpr int64_t kRecords = 10000000;
constexpr int32_t kRecordSize = 64;

// A listener on a free loopback port whose one connection is read to its end.
struct Drain {
  int listener = -1;
  int port = 0;
  int64_t got = 0;
  std::thread thread;
  Drain() {
    listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener, 1);
    // Binding to port 0 lets the kernel choose, so the real port is known only from getsockname.
    // The socket already listens here, so a client can connect before the thread reaches accept.
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    thread = std::thread([this] {
      const int s = accept(listener, nullptr, nullptr);
      std::vector<char> buffer(1 << 20);
      for (ssize_t n; (n = read(s, buffer.data(), buffer.size())) > 0;) got += n;
      close(s);
    });
  }
  ~Drain() {
    if (thread.joinable()) thread.join();
    close(listener);
  }
};

// 64 bytes of payload become "64;" + 64 letters + ";EOR;", which is 3 + 64 + 5 = 72 bytes, or
// 720,000,000 bytes a pass.
std::string Framed() {
  std::string record(kRecordSize, 'r');
  return std::to_string(kRecordSize) + ";" + record + ";EOR;";
}

void BM_SendBuffer(benchmark::State& state) {
  const std::string record(kRecordSize, 'r');
  for (auto _ : state) {
    Drain drain;
    {
      loader::COutputStreamSatellite s;
      s.m_StreamName = "127.0.0.1:" + std::to_string(drain.port);
      s.SetSender();
      s.setBuffersize(kRecordSize + 64);
      if (s.OpenStream(0, 0) != 0) state.SkipWithError("no connection");
      for (int64_t i = 0; i < kRecords; ++i) s.SendBuffer(record.data(), kRecordSize);
      s.FlushStream();
      s.CloseStream();
    }
    drain.thread.join();
  }
  state.SetBytesProcessed(state.iterations() * kRecords * static_cast<int64_t>(Framed().size()));
}

void BM_RawSend(benchmark::State& state) {
  const std::string framed = Framed();
  std::string block;
  while (block.size() + framed.size() <= (1u << 20)) block += framed;
  // 1,048,576 / 72 gives 14,563 whole records a block; after 686 full blocks the last send covers
  // the remaining 9,782.
  const int64_t perBlock = static_cast<int64_t>(block.size() / framed.size());
  for (auto _ : state) {
    Drain drain;
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(drain.port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) state.SkipWithError("no connection");
    for (int64_t left = kRecords; left > 0; left -= perBlock) {
      const size_t n = static_cast<size_t>(std::min(left, perBlock)) * framed.size();
      for (size_t at = 0; at < n;) {
        // send may take fewer bytes than offered, so the loop resumes at the offset reached.
        // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE.
        const ssize_t w = send(s, block.data() + at, n - at, MSG_NOSIGNAL);
        if (w <= 0) break;
        at += static_cast<size_t>(w);
      }
    }
    close(s);
    drain.thread.join();
  }
  state.SetBytesProcessed(state.iterations() * kRecords * static_cast<int64_t>(framed.size()));
}

BENCHMARK(BM_SendBuffer)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RawSend)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
