// The column layer's per-session deadline table, kept in its leaf library
// (cpu2_base) apart from the session environments: col_abort reads it
// without a lock and col_interrupt writes it, so neither ever touches an
// environment that a detach may be freeing. Entries are indexed by session
// number and reset when a session attaches.
#pragma once

#include <atomic>
#include <cstdint>

constexpr uint32_t COL_NSESS = 127;  // sessions 0..126
constexpr uint32_t COL_NOSESS = 127;  // session number of no session
constexpr int64_t COL_MAXDEADLINE = INT64_MAX;

struct CSESSDL {
  std::atomic<int64_t> timeout{0};           // deadline in calendar seconds, 0 = none
  std::atomic<uint32_t> parnum{COL_NOSESS};  // the session that started this worker session
  std::atomic<uint32_t> thrndx{0};           // thread slot of the owner, woken by an interrupt
  std::atomic<uint32_t> wakes{0};            // interrupts so far: a sleeper whose wake was lost still sees one
  std::atomic<uint32_t> diskfull{0};         // a temporary record write found its disk full (col_note_diskfull)
};
extern CSESSDL col_sessdl[COL_NSESS];

// now + delta, capped at the largest deadline; 0 for a delta of 0.
int64_t col_deadline_after(uint32_t delta);
// A new session's entry: no deadline, no parent, owned by slot thrndx.
void col_sessdl_reset(uint32_t dbcnum, uint32_t thrndx);
// Sets the deadline, counts the interrupt and wakes the owner's sleep.
void col_sessdl_interrupt(uint32_t dbcnum, int64_t deadline);
