// What the cost model's units share: the pins of dictionary records (released
// on every way out) and the time constants.
#pragma once

#include <atomic>
#include <cstdint>

#include "server/jastrel/dd/dd.h"
#include "server/jastrel/sem/tree/semtree.h"
#include "server/jastrel/util/cache.h"

// The statistics of a column symbol, pinned while in scope; null when the
// dictionary has none.
class StatsPin {
 public:
  StatsPin(envblock* env, const semCST_t& c)
      : env_(env), p_(ddLookupStatsByNumber(env, c.TableId, c.LocId, c.sColId)) {}
  ~StatsPin() {
    if (p_) caUnpin(env_, p_, false);
  }
  StatsPin(const StatsPin&) = delete;
  StatsPin& operator=(const StatsPin&) = delete;
  const stColStats* get() const { return p_; }

 private:
  envblock* env_;
  stColStats* p_;
};

// A table description, pinned while in scope; null when there is none.
class TablePin {
 public:
  TablePin(envblock* env, int64_t tableId, int64_t locId) : env_(env) {
    const int64_t id[2] = {tableId, locId};
    p_ = ddLookupTableById(env, id);
  }
  ~TablePin() {
    if (p_) caUnpin(env_, p_, false);
  }
  TablePin(const TablePin&) = delete;
  TablePin& operator=(const TablePin&) = delete;
  ddTable* get() const { return p_; }

 private:
  envblock* env_;
  ddTable* p_;
};

// The shared row and page counts of a cached description (another request
// may refresh them at the same time).
inline uint64_t costLoadCard(ddTable* t) { return std::atomic_ref<uint64_t>(t->lCard).load(std::memory_order_relaxed); }
inline void costStoreSize(uint64_t* card, int64_t* pages, uint64_t rows, int64_t nCols) {
  std::atomic_ref<uint64_t>(*card).store(rows, std::memory_order_relaxed);
  const uint64_t p = static_cast<uint64_t>(nCols) * rows / 131072 + 1;
  std::atomic_ref<int64_t>(*pages).store(static_cast<int64_t>(p), std::memory_order_relaxed);
}

// Time constants: n x tau formed in single precision, or the nearest single
// value where the model names one.
constexpr float kTau1 = 1.0f * 0.001f;
constexpr float kTau6 = 0.006f;
constexpr float kTau11 = 11.0f * 0.001f;
constexpr float kTau13 = 0.013f;
constexpr float kTau15 = 15.0f * 0.001f;
constexpr float kTau22 = 22.0f * 0.001f;
constexpr float kTau29 = 29.0f * 0.001f;
constexpr float kTau100 = 0.1f;
constexpr float kTau220 = 220.0f * 0.001f;
constexpr float kTau1100 = 1.1f;
constexpr float kTau1300 = 1300.0f * 0.001f;
constexpr float kTableScanTime = 0.00356f;
constexpr float kMergeKeyTime = 1e-7f;
