// The profile as a fixed-layout report, and the layer's section of the
// crash report.
#include "engine/rpu2/rpu_ver.h"
#include "engine/rpu2/rpuint.h"
#include "engine/tst/tdebug.h"
#include "engine/tst/terror.h"

namespace {

// Prints the layer's profile counters as text tables through test_print, on request or from the
// crash handler. rel_disp_prof_i takes mutex 34 and calls rel_disp_prof_no_lock, which does all
// the table work; rpu_dump reaches the same printer without the mutex. rel_plug_crash_lines puts
// rpu_dump and rpu_ver into the tst_hooks table and keeps the previous hooks so that they can be
// put back.
constexpr char DASHES[] =
    "--------------------------------------------------------------------------------\n";
// 80 dashes, the newline and the terminating zero make 82.
static_assert(sizeof DASHES == 82);

// unit_table takes its array by reference to exactly this shape, so a change of the profile's
// dimensions without these constants fails to compile.
constexpr UINT LEVELS = 10, RESULTS = 9, TIMED_LEVELS = 9;

void (*saved_ver)() = nullptr;
void (*saved_dump)() = nullptr;

unsigned long ul(EID v) { return static_cast<unsigned long>(v); }
long secs(int64_t now, int64_t then) { return static_cast<long>(now - then); }

// Prints only levels with a nonzero count, or one all_lev row of zeros when there are none. A
// heading cell is seven characters and a bar, a number is eight wide after a seven-wide name, so
// the first number ends at column 15, just left of the bar at column 16.
void unit_table(const EID (&units)[LEVELS][RESULTS]) {
  test_print("Level  |");
  for (UINT r = 0; r < RESULTS; r++) test_print("%7s|", rel_prof_rc_name(r));
  test_print("\n%s", DASHES);
  bool any = false;
  for (UINT l = 0; l < LEVELS; l++) {
    bool used = false;
    for (UINT r = 0; r < RESULTS; r++) used = used || units[l][r] != 0;
    if (!used) continue;
    any = true;
    test_print("%-7s", rel_gclevel_name(l));
    for (UINT r = 0; r < RESULTS; r++) test_print("%8lu", ul(units[l][r]));
    test_print("\n");
  }
  if (!any) {
    test_print("%-7s", "all_lev");
    for (UINT r = 0; r < RESULTS; r++) test_print("       0");
    test_print("\n");
  }
}

}  // namespace

void rel_disp_prof_no_lock() {
  const RPU_PROF& p = rprof;
  const int64_t now = col_now();
  test_print("Profile of ops performed\n");
  test_print("========================\n");
  test_print("%s", DASHES);
  test_print("Operation      |        Since mount |    Since gc init |   Since gc fini\n");
  test_print("%s", DASHES);
  // Five is also the limit in rel_update_prof, which drops operation codes above 4.
  for (UINT op = 0; op < 5; op++) {
    test_print("%-16s %18lu ", rel_prof_op_name(op), ul(p.op_count_since_mount[op]));
    // A zero time means that no pass was opened yet, so a dash is printed instead of a count.
    if (p.time_at_gcinit != 0)
      test_print("%18lu", ul(p.op_count_since_gcinit[op]));
    else
      test_print("                 -");
    test_print("                 -\n");
  }
  test_print("Secs elapsed     %18ld", secs(now, p.time_at_mount));
  if (p.time_at_gcinit != 0)
    test_print(" %18ld", secs(now, p.time_at_gcinit));
  else
    test_print("                  -");
  if (p.time_at_gcfini != 0)
    test_print(" %17ld", secs(now, p.time_at_gcfini));
  else
    test_print("                 -");
  test_print("\n%s\n\n", DASHES);

  test_print("Estimated garbage in db\n");
  test_print("=======================\n");
  test_print("%s", DASHES);
  test_print("Level      | Estimated units | Time since last gc'd\n");
  test_print("%s", DASHES);
  // These are the figures stored by the last rel_gc_calc_estgarb, so they can be older than the
  // counters above them.
  for (UINT l = 0; l < LEVELS; l++) {
    test_print("%-11s %16lu ", rel_gclevel_name(l), ul(p.estimated_garbage_ilevel[l]));
    if (p.time_at_gc_ilevel[l] != 0)
      test_print("%18ld\n", secs(now, static_cast<int64_t>(p.time_at_gc_ilevel[l])));
    else
      test_print("                 -\n");
  }
  test_print("%s\n\n", DASHES);

  // The accumulated table waits for a first closed pass, while the current one below needs only an
  // opened pass; during the very first pass only the latter appears.
  if (p.time_at_gcfini != 0) {
    test_print("Profile for accumulated gc\n");
    test_print("==========================\n");
    test_print("%s", DASHES);
    unit_table(p.acc_units_gcd);
    test_print("%s\n\n", DASHES);
  }
  if (p.time_at_gcinit != 0) {
    test_print("Profile for current/last gc\n");
    test_print("===========================\n");
    test_print("%s", DASHES);
    unit_table(p.cur_units_gcd);
    test_print("%s\n\n", DASHES);
    test_print("Wall clock time in gc\n");
    test_print("=====================\n");
    test_print("%s", DASHES);
    test_print("Time/Level    |");
    for (UINT l = 0; l < TIMED_LEVELS; l++) test_print("%7s|", rel_gclevel_name(l));
    test_print("\n%s", DASHES);
    test_print("Acc time      |");
    for (UINT l = 0; l < TIMED_LEVELS; l++) test_print("%7lu|", ul(p.acc_time_taken[l]));
    test_print("\n");
    test_print("Cur/last time |");
    for (UINT l = 0; l < TIMED_LEVELS; l++) test_print("%7lu|", ul(p.cur_time_taken[l]));
    test_print("\n");
    test_print("%s\n\n", DASHES);
  }
}

// The layer's mutex keeps the counters of one report consistent. Given a
// control block the collector's estimates are recomputed first.
void rel_disp_prof_i(GCB gc) {
  // The estimate takes mutex 34 itself for short moments; calling it under the guard below would
  // hold the mutex across all its scans.
  if (gc != nullptr) rel_gc_calc_estgarb(gc);
  RelLockGuard g(34, 0, 0, "rel_disp_prof_i()");
  rel_disp_prof_no_lock();
}

// The failing thread may hold mutex 34 (a bad state change is raised under
// it), or the layer may never have started: the state is read as it stands.
void rpu_dump() {
  const UINT state = rdata.rpu_state;
  if (state < 4 || state > 6) {
    test_print("RPU not attached\n");
    return;
  }
  test_print(rprof.mountofcrashedf ? "RPU2: Mount was of crashed database\n"
                                   : "RPU2: Mount was of cleanly dismounted database\n");
  if (state == 6)
    test_print("RPU2: Crash during exclusive load\n");
  else if (state == 5)
    test_print("RPU2: Crash during gc or load-while-query\n");
  else
    test_print("RPU2: Crash while in attached state\n");
  rel_disp_prof_no_lock();
}

// Switching on twice must not save rpu_dump as its own predecessor, hence the early return.
// Switching off acts only while rpu_dump is still the installed hook, so a hook plugged in later
// by someone else stays.
void rel_plug_crash_lines(BOOL on) {
  if (on) {
    if (tst_hooks.rpu_dump == rpu_dump) return;
    saved_ver = tst_hooks.ver[VER_RPU];
    saved_dump = tst_hooks.rpu_dump;
    tst_hooks.ver[VER_RPU] = rpu_ver;
    tst_hooks.rpu_dump = rpu_dump;
  } else if (tst_hooks.rpu_dump == rpu_dump) {
    tst_hooks.ver[VER_RPU] = saved_ver;
    tst_hooks.rpu_dump = saved_dump;
  }
}
