// The column key and cipher calls over the data-protection library's
// stand-in: a key fetched (copied and unscrambled from the user's slot)
// against a copy of 32 bytes and an exclusive or with a fixed mask, and 64
// bytes enciphered through DataEncrypt against the stand-in's own entry
// called through its pointer.
#include <benchmark/benchmark.h>

#include <cstring>

#include "server/jastrel/session/security/pci.h"

namespace {

struct Session {
  Session() {
    user.receipt = 0x1234567;
    for (size_t i = 0; i < PCI_KEY_BYTES; i++) user.EncryptKey[i] = static_cast<uint8_t>(i * 7 + 1);
    RollKey(user.receipt, user.EncryptKey, PCI_KEY_BYTES);
    env.xactive = &user;
  }
  envblock env{};  // neither call raises here: no request context needed
  userctrl user{};
};

void BM_GetEncryptKey(benchmark::State& state) {
  Session s;
  uint8_t key[PCI_KEY_BYTES];
  for (auto _ : state) {
    GetEncryptKey(&s.env, key);
    benchmark::DoNotOptimize(key);
  }
}
BENCHMARK(BM_GetEncryptKey);

void BM_CopyAndMask(benchmark::State& state) {
  Session s;
  uint8_t mask[PCI_KEY_BYTES];
  for (size_t i = 0; i < PCI_KEY_BYTES; i++) mask[i] = static_cast<uint8_t>(i * 13 + 5);
  uint8_t key[PCI_KEY_BYTES];
  for (auto _ : state) {
    benchmark::DoNotOptimize(s.user.EncryptKey);
    memcpy(key, s.user.EncryptKey, PCI_KEY_BYTES);
    for (size_t i = 0; i < PCI_KEY_BYTES; i++) key[i] ^= mask[i];
    benchmark::DoNotOptimize(key);
  }
}
BENCHMARK(BM_CopyAndMask);

bool loaded(benchmark::State& state) {
  if (PCI_Entries.PCIDataEncrypt) return true;
  Session s;
  snprintf(PCI_Path, sizeof PCI_Path, "%s", VORNDPA_FULL);
  if (PCI_Load(&s.env)) return true;
  state.SkipWithError("the stand-in library does not load");
  return false;
}

void BM_DataEncrypt64(benchmark::State& state) {
  if (!loaded(state)) return;
  Session s;
  uint8_t key[PCI_KEY_BYTES] = {1, 2, 3};
  char in[64], out[65];
  memset(in, 'x', sizeof in);
  for (auto _ : state) {
    DataEncrypt(&s.env, key, in, sizeof in, out, sizeof out);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_DataEncrypt64);

void BM_StandInEntry64(benchmark::State& state) {
  if (!loaded(state)) return;
  const PCIDataFn fn = PCI_Entries.PCIDataEncrypt;
  uint8_t key[PCI_KEY_BYTES] = {1, 2, 3};
  char in[64], out[65];
  memset(in, 'x', sizeof in);
  for (auto _ : state) {
    benchmark::DoNotOptimize(fn);
    fn(key, in, sizeof in, out, sizeof out);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_StandInEntry64);

}  // namespace
