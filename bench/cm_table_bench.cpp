// The connection table's lookups and the send path, each against a reference
// measured in the same run.
//   receipt: GetCmUserByReceipt over 513 occupied slots (the table scanned in
//            index order, first match wins) against a std::unordered_map of
//            the same receipts; every receipt looked up once per iteration.
//   qdmap:   the linear scan of a 100-entry descriptor map for an engine
//            descriptor, every entry once per iteration.
//   send:    NetworkSend of a 1 MiB packet over a socketpair drained by a
//            reader thread, against a plain send loop on the same pair.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <unordered_map>
#include <vector>

#include "server/comm/cm/cm.h"

namespace {

constexpr int kSlots = 513;
constexpr int kQds = 100;
constexpr int64_t kPacket = 1 << 20;

// The server's locks and a table of 513 registered slots.
struct Table {
  std::vector<CmUser*> slots;
  Table() {
    WdbMutexCreate(&x_hCmListSem, nullptr, false);
    WdbMutexCreate(&x_hEngineControlSem, nullptr, false);
    WdbEventCreate(&x_hEventServerExit, nullptr, false);
    x_ulGeneralTraceLevel = 0;
    CreateCmUserList();
    for (int i = 0; i < kSlots; ++i) {
      CmUser* p = nullptr;
      AssignFreeCmListEntry(&p);
      mpasswd m{};
      char name[] = "BENCH";
      m.username = name;
      m.receipt = 0x20000000 | (i + 1);
      CmRegisterUser(p, &m, "");
      slots.push_back(p);
    }
  }
  ~Table() { CmResetServerStateForTest(); }
};

Table& table() {
  static Table t;
  return t;
}

void BM_ReceiptTableScan(benchmark::State& state) {
  table();
  for (auto _ : state) {
    for (int i = 1; i <= kSlots; ++i) {
      CmUser* p = nullptr;
      benchmark::DoNotOptimize(GetCmUserByReceipt(&p, i, 0));
      benchmark::DoNotOptimize(p);
    }
  }
  state.SetItemsProcessed(state.iterations() * kSlots);
}
BENCHMARK(BM_ReceiptTableScan);

void BM_ReceiptHashMap(benchmark::State& state) {
  std::unordered_map<uint32_t, CmUser*> index;
  for (CmUser* p : table().slots) index[static_cast<uint32_t>(p->lReceipt) & CM_RECEIPT_MASK] = p;
  for (auto _ : state) {
    for (int i = 1; i <= kSlots; ++i) {
      auto it = index.find(static_cast<uint32_t>(i) & CM_RECEIPT_MASK);
      benchmark::DoNotOptimize(it->second);
    }
  }
  state.SetItemsProcessed(state.iterations() * kSlots);
}
BENCHMARK(BM_ReceiptHashMap);

void BM_QdMapScan(benchmark::State& state) {
  CmUser* p = table().slots[0];
  while (p->usNumQdMaps < kQds) IncreaseQdMaps(p);
  for (int i = 0; i < kQds; ++i) p->pastQdMap[i] = {0, 0, 5000 + i, 1};
  for (auto _ : state) {
    for (int q = 0; q < kQds; ++q) {
      int64_t found = -1;
      for (int64_t i = 0; i < p->usNumQdMaps; ++i)
        if (p->pastQdMap[i].bOccupied && p->pastQdMap[i].iEngineQd == 5000 + q) {
          found = i;
          break;
        }
      benchmark::DoNotOptimize(found);
    }
  }
  state.SetItemsProcessed(state.iterations() * kQds);
}
BENCHMARK(BM_QdMapScan);

// A socketpair whose far end a thread drains.
struct Drained {
  int fds[2];
  std::atomic<bool> stop{false};
  std::thread reader;
  Drained() {
    socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
    reader = std::thread([this] {
      std::vector<uint8_t> buf(1 << 16);
      while (read(fds[1], buf.data(), buf.size()) > 0) {
      }
    });
  }
  ~Drained() {
    shutdown(fds[0], SHUT_WR);
    reader.join();
    close(fds[0]);
    close(fds[1]);
  }
};

void BM_NetworkSend(benchmark::State& state) {
  Drained pair;
  CmUser* p = table().slots[1];
  CmSet(p->ulSession, pair.fds[0]);
  std::vector<uint8_t> packet(kPacket, 0x5A);
  for (auto _ : state) benchmark::DoNotOptimize(NetworkSend(p, packet.data(), kPacket));
  CmSet(p->ulSession, CM_NO_SOCKET);
  state.SetBytesProcessed(state.iterations() * kPacket);
}
BENCHMARK(BM_NetworkSend)->UseRealTime();

void BM_PlainSendLoop(benchmark::State& state) {
  Drained pair;
  std::vector<uint8_t> packet(kPacket, 0x5A);
  for (auto _ : state) {
    int64_t done = 0;
    while (done < kPacket) {
      ssize_t n = send(pair.fds[0], packet.data() + done, static_cast<size_t>(kPacket - done), MSG_NOSIGNAL);
      if (n <= 0) break;
      done += n;
    }
    benchmark::DoNotOptimize(done);
  }
  state.SetBytesProcessed(state.iterations() * kPacket);
}
BENCHMARK(BM_PlainSendLoop)->UseRealTime();

}  // namespace
