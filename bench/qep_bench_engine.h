// The request, the real engine (one column-layer thread, MC:1, unless the
// settings say otherwise) and a fresh
// database in a private folder, made once for a benchmark program of the
// plan executor; with the descriptor, dictionary and catalog stand-ins, a
// plan cache and a temporary pool. A raise in guarded ends the program.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/fm/fconfig.h"
#include "engine/tst/harness/harness.h"
#include "server/jastrel/api/api.h"
#include "server/jastrel/dd/testing/ddfake.h"
#include "server/jastrel/exec/qep/testing/qepfakes.h"
#include "server/jastrel/exec/qep/testing/qepstandins.h"
#include "server/jastrel/util/cache.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/testing/standin.h"

struct QepBenchEngine {
  excStack_t stack;
  envblock env{};
  diagHeader diag{};
  userctrl user{};
  ThreadInfo thread;
  TempDir dir;
  CACHEID cache = nullptr;

  template <class F>
  void guarded(F&& f) {
    excStatus_t st;
    excTry(
        &stack, st, [&] { f(); },
        [&](excStatus_t& s) {
          auto* e = reinterpret_cast<struct excERROR*>(s.peType);
          fprintf(stderr, "raised %ld %s\n", static_cast<long>(e->error), e->head.acMessage);
          std::abort();
        },
        [](excStatus_t&) {});
  }

  explicit QepBenchEngine(const char* settings = "CP:512 MC:1") {
    harness_setenv(settings);
    standinTables();
    excStackInit(&stack);
    env.curusr = 7;
    env.ulThreadId = WdbGetThreadId();
    env.exceptions = &stack;
    if (x_startup.maxusers < 16) x_startup.maxusers = 16;
    utlCreateGlobalHeaps(&env, true);
    user.pstDiag = &diag;
    user.hCtx = -1;
    user.lIsoLevel = 1001;
    env.xactive = &user;
    env.pstThisThread = &thread;
    x_dbdesc[0] = dbdesc{};
    env.curdb = 0;
    const std::string path = dir.file("db.N00");
    std::vector<uint64_t> mem(FM_RECSIZE / 8);
    auto* c = reinterpret_cast<wdbconfig*>(mem.data());
    fm_initconfig(c, 1000, 4000000);
    c->fcnf.tmpfdrive.avail = 4000000;
    c->fcnf.file[0].used = 1;
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || pwrite(fd, c, FM_RECSIZE, 0) != static_cast<ssize_t>(FM_RECSIZE)) {
      fprintf(stderr, "database file\n");
      std::abort();
    }
    close(fd);
    guarded([&] {
      al_rel_startup(&env);
      al_rel_mount(&env, path.c_str(), 417);
      al_rel_attach(&env, 0);
    });
    qepFakeReset();
    ddFakeInit(&env);
    qepStandinReset();
    cache = caCreate(&env, 1 << 20, 64 << 10, 16 << 10, 0, false);
    user.pQepCache = cache;
    user.pvTempPool = TempPoolInitialize(&env);
  }

  // The attribute's column filled with f(i) at tuple i + 1 for i below rows,
  // in batches, and indexed; the values are entered into its domain too (a
  // value-coded domain learns a loaded value only so, and a search finds
  // only what it learnt).
  void loadColumn(AID att, int64_t rows, int64_t (*f)(int64_t)) {
    static int64_t (*num)(int64_t);
    num = f;
    loadTexts(att, rows, [](int64_t i, char* t) { return snprintf(t, 32, "%ld", static_cast<long>(num(i))); });
  }
  // The same with texts: text(i, out) writes at most 31 bytes and gives
  // their count.
  void loadTexts(AID att, int64_t rows, int (*text)(int64_t, char*)) {
    constexpr int64_t kBatch = 262144;
    const CID col = al_rel_info(&env, att, 306);
    const CID dcol = al_rel_info(&env, al_rel_info(&env, att, 308), 258);
    const CID iter = al_rel_info(&env, al_rel_create_sel(&env), 353);
    std::vector<uint64_t> mem((sizeof(VALS) + kBatch * sizeof(VAL)) / 8 + 1);
    auto* vals = reinterpret_cast<VALS*>(mem.data());
    vals->arytype = 257;
    vals->coldom = 0;
    std::vector<char> texts(kBatch * 32);
    for (int64_t from = 0; from < rows; from += kBatch) {
      const int64_t n = std::min(kBatch, rows - from);
      for (int64_t k = 0; k < n; k++) {
        char* t = texts.data() + k * 32;
        const int len = text(from + k, t);
        vals->u.vals[k] = VAL{static_cast<uint64_t>(len), reinterpret_cast<const uint8_t*>(t)};
      }
      vals->argc = static_cast<uint32_t>(n);
      al_col_mask(&env, iter, static_cast<TID>(from + 1), static_cast<TID>(from + n));
      al_col_load(&env, col, iter, dcol, vals);
      al_dom_load(&env, 0, dcol, vals);
    }
    utlColIndex(&env, col);
    al_dom_index(&env, dcol);
  }
};
