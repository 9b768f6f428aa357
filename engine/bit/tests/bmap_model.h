// Fixture for the casts from maps, the map statistics and the read-ahead:
// a compound vector under the root whose elements serve as the test's
// registers, maps and selections made from models, and a read-ahead hook
// that records every list handed over.
#pragma once

#include <algorithm>
#include <map>
#include <set>

#include "engine/bit/bcastint.h"
#include "engine/bit/tests/bitvec_model.h"
#include "engine/cpu2/cpu_abort.h"

namespace bmaptest {

using bitmodel::Posns;

// Every list the read-ahead was given, answered as nextaddrs answers: the
// distinct frames kept at the head as carried-over records.
struct RahLog {
  std::vector<std::vector<SORTWORK4>> lists;
  // 0: as nextaddrs; 1: keep the whole list; 2: report a full queue; 3:
  // keep two frames.
  UINT answer_full = 0;
};
inline RahLog* rah_log = nullptr;

inline UINT rah_record(SORTWORK4* list, UINT N) {
  rah_log->lists.emplace_back(list, list + N);
  if (rah_log->answer_full == 2) return 0;
  std::set<UINT> f;
  for (UINT i = 0; i < N; i++) f.insert(list[i].eid);
  if (rah_log->answer_full == 1) return N;
  UINT k = 0;
  for (UINT fr : f)
    if (rah_log->answer_full != 3 || k < 2) list[k++] = SORTWORK4{0, fr};
  return k;
}

class MapCastTest : public bitmodel::BitTest {
 protected:
  static constexpr int NREGS = 10;
  void SetUp() override {
    BitTest::SetUp();
    c_create(v_, NREGS);
    for (int i = 0; i < NREGS; i++) r_[i] = vec_get(v_, i + 1);
    log_ = RahLog{};
    rah_log = &log_;
    cast_set_rah_hook(rah_record);
  }
  void TearDown() override {
    cast_set_rah_hook(nullptr);
    cast_set_batch_limit(0);
    col_set_timelimit(conn_, 0);
    rah_log = nullptr;
    for (int i = 0; i < NREGS; i++) vec_free(r_[i]);
    BitTest::TearDown();
  }

  // A map holding vals (element 1 first); small segments make several
  // segments from a few thousand 8-byte values.
  void make_map(CVID m, const std::vector<MVAL>& vals, bool smallseg = false) {
    m->ctx_valid = 0;
    m->vflag = smallseg ? m->vflag | SMALLSEG_VFLAG : m->vflag & ~SMALLSEG_VFLAG;
    map_create(m, vals.size(), 1);
    if (vals.empty()) return;
    CTXREG* c = m->ctxreg;
    mreg_open(c);
    mreg_fill_u8(c, 1, vals.data(), static_cast<UINT>(vals.size()));
    mreg_close(c);
  }
  void make_bits(CVID v, const Posns& ps) {
    v->ctx_valid = 0;
    make(v, ps);
  }
  static Posns ones_of(CVID v) {
    Posns out;
    bcast::Ones o(v);
    for (POSN p = o.next(); p; p = o.next()) out.push_back(p);
    return out;
  }
  // Address pins and holders of the connection's registers.
  int pins() {
    int n = 0;
    for (REGNUM r = VM_FIRSTREG; r < VM_NREGS; r++) n += base()[r].elt != 0 ? base()[r].xrefs : 0;
    return n;
  }
  int in_use() {
    int n = 0;
    for (REGNUM r = VM_FIRSTREG; r < VM_NREGS; r++) n += base()[r].elt != 0 ? base()[r].inuse : 0;
    return n;
  }
  // A random subset of 1..L: dense, sparse, runs, or a few.
  static Posns subset(std::mt19937_64& rng, ELT L, int shape) {
    Posns ps;
    for (POSN p = 1; p <= L; p++) {
      bool take = false;
      switch (shape % 4) {
        case 0: take = rng() % 2; break;
        case 1: take = rng() % 50 == 0; break;
        case 2: take = (p / 37) % 3 == 0; break;
        default: take = rng() % 500 == 0; break;
      }
      if (take) ps.push_back(p);
    }
    return ps;
  }
  static Posns set_of(const std::vector<MVAL>& vals) {
    Posns s;
    for (MVAL v : vals)
      if (v) s.push_back(v);
    std::sort(s.begin(), s.end());
    s.erase(std::unique(s.begin(), s.end()), s.end());
    return s;
  }

  VMREG* r_[NREGS] = {};
  RahLog log_;
};

}  // namespace bmaptest
