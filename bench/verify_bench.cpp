// The catalog check of a correct password against its floor: the same
// catalog query run through catRunQuery, one scramble of 128 bytes and a
// memcmp. Both over the catalog's test double with the same rows.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "server/jastrel/cat/cat.h"
#include "server/jastrel/cat/testing/catfake.h"
#include "server/jastrel/util/capblob.h"
#include "server/jastrel/util/corvane/testing/fake_engine.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/session/security/security.h"
#include "common/encrypt/wdbencrypt.h"
#include "server/lib/wdbu/xdate.h"

namespace {

// Both benchmarks cycle through this many users and rebuild the passwords as "pw" plus the number,
// so their naming has to match the rows made in Request.
constexpr int kUsers = 64;

struct Request {
  Request() {
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    static char dir[] = "/tmp/corvane-verify-XXXXXX";
    if (!mkdtemp(dir)) abort();
    if (FILE* f = fopen((std::string(dir) + "/corvane.ini").c_str(), "w")) {
      fputs("[Database SALES]\n", f);
      fclose(f);
    }
    setenv("CORVANE", (std::string("SUPPORT:") + dir).c_str(), 1);
    snprintf(x_startup.sconfig.acDbName, sizeof x_startup.sconfig.acDbName, "%s", "SALES");
    excStackInit(&stack);
    env.exceptions = &stack;
    env.xactive = &user;
    env.pstThisThread = &thread;
    env.curusr = 1;
    user.trncor = 1;
    user.lIsoLevel = 1001;
    // The minimum is set before the global heaps are created; a larger value already present is
    // kept.
    if (x_startup.maxusers < 4) x_startup.maxusers = 4;
    utlCreateGlobalHeaps(&env, false);
    fakeReset();
    catFakeInit(&env);
    catMakeBootstrapQeps(&env);
    // This one time stamp goes into both the scramble and the row. BM_query_scramble_memcmp spells
    // the same moment as text in pub, so the two have to change together or its memcmp fails.
    packts(created, 2024, 3, 1, 12, 0, 0, 0);
    for (int i = 0; i < kUsers; i++) {
      std::string name = "USER" + std::to_string(i);
      char pw[XSEC_STORED_PASSWORD + 1];
      XSecEncryptPassword(("pw" + std::to_string(i)).c_str(), pw, created);
      // The nine values stand in the order in which the floor's query receives its columns. The
      // stored password is passed with its length, so a zero byte in the scrambled data does not
      // cut it short.
      catFakeTable("authorizations")
          .push_back({catFakeBytes(name), catFakeInt(100 + i), catFakeNull(), catFakeNull(), catFakeNull(),
                      catFakeBytes(std::string(reinterpret_cast<char*>(created), 12)),
                      catFakeBytes(std::string(pw, XSEC_STORED_PASSWORD)), catFakeNull(), catFakeNull()});
    }
    // Compile the query once.
    mpasswd p{};
    std::string n = "USER0", w = "pw0";
    p.username = n.data();
    p.password = w.data();
    XSecVerifyUser_NoWexi(&env, &p, &user);
    hpFreeAll(&env, x_CallHeap);
    catFakeLean(true);
    fakeRecord(false);
  }
  // env keeps the addresses of stack, user and thread, so a Request must not be copied or moved
  // after construction.
  excStack_t stack;
  userctrl user{};
  ThreadInfo thread;
  envblock env{};
  uint8_t created[12];
};

// The set-up runs on the first call, and both benchmarks then share its rows and heaps.
Request& request() {
  static Request r;
  return r;
}

void BM_XSecVerifyUser_NoWexi(benchmark::State& state) {
  Request& r = request();
  std::string names[kUsers], pws[kUsers];
  for (int i = 0; i < kUsers; i++) {
    // The names are in lower case while the rows hold "USER0" and so on, so the check has to match
    // them regardless of case; the floor passes the stored spelling.
    names[i] = "user" + std::to_string(i);
    pws[i] = "pw" + std::to_string(i);
  }
  int i = 0;
  for (auto _ : state) {
    mpasswd p{};
    p.username = names[i].data();
    p.password = pws[i].data();
    if (XSecVerifyUser_NoWexi(&r.env, &p, &r.user) != 0) state.SkipWithError("refused");
    // Emptying the call heap in each pass keeps allocations from piling up over the iterations,
    // and its cost is counted in both benchmarks.
    hpFreeAll(&r.env, x_CallHeap);
    i = (i + 1) % kUsers;
  }
  state.counters["verifications/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_XSecVerifyUser_NoWexi);

// The floor: the row by name, one scramble of the padded password, memcmp.
void BM_query_scramble_memcmp(benchmark::State& state) {
  Request& r = request();
  std::string names[kUsers], pws[kUsers];
  for (int i = 0; i < kUsers; i++) {
    names[i] = "USER" + std::to_string(i);
    pws[i] = "pw" + std::to_string(i);
  }
  const char pub[] = "2024-03-01-12.00.00.000000";
  const WdbEncryptPermute keys{pub, 26, "VOLTRIM", 7};
  int i = 0;
  for (auto _ : state) {
    char name[129];
    int64_t authId = 0, a = 0, b = 0, c = 0, partn = 0;
    uint8_t cr[12], ch[12];
    CapBlobData pw{};
    // The 9 announces the nine results that follow, each a type and an address, with the integers
    // also giving their size of 8. The arguments have to keep this grouping.
    catRunQuery(&r.env, 290, 1, varcharT | 128, names[i].c_str(), 9, varcharT | 128, name, integerT, &authId, 8,
                integerT, &a, 8, integerT, &b, 8, integerT, &c, 8, timestampT, cr, binaryT, &pw, timestampT, ch,
                integerT, &partn, 8);
    char block[129] = {};
    memcpy(block, pws[i].data(), pws[i].size());
    // The password keeps its zero terminator, and each later byte holds its own index. For "pw0",
    // bytes 0 to 2 are the text, byte 3 is zero, and bytes 4 to 127 hold 4 to 127. The stored form
    // matches only if this padding is exact.
    for (size_t k = pws[i].size() + 1; k < 128; k++) block[k] = static_cast<char>(k);
    int64_t n = 128;
    // The scramble works in place, with block and n serving as both input and output.
    WdbEncrypt(0, block, &n, block, &n, &keys);
    // The comparison comes before the call heap is emptied, as it is the last use of pw.pcData.
    if (memcmp(block, pw.pcData, 128) != 0) state.SkipWithError("differs");
    hpFreeAll(&r.env, x_CallHeap);
    i = (i + 1) % kUsers;
  }
  state.counters["verifications/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_query_scramble_memcmp);

}  // namespace
