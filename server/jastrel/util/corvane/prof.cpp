// The relation layer's profile printed to the trace as fixed-width tables.
#include <cinttypes>

#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/corvane/frame.h"

namespace {

// Takes one snapshot of the relation layer's profile and prints it through XTracePrintf as
// operation counts, object counts, estimated garbage per level, and up to two tables of gc units
// by level and result. Ages are whole-second differences from one clock reading, so rows can be
// compared with each other. A zero gc init time or a zero per-level time prints as a dash, not as
// an age, and decides whether some cells or tables appear. The bounds here size the loops over the
// RPU_PROF arrays and over the name lookups, so they have to change together with those.
constexpr int kOps = 5, kObjs = 9, kLevels = 10, kResults = 9;
constexpr char kSep[] =
    "--------------------------------------------------------------------------------\n";
// As wide as %18lu and %18ld, so a dash fills the cell of a missing number without shifting the
// columns.
constexpr char kDash18[] = "                 -";

// A lookup may answer null for an index it doesn't know, and null must not reach %s; the empty
// string still gets padded to the column width.
const char* named(const char* n) { return n ? n : ""; }
// %lu needs exactly unsigned long in a variadic call, and uint64_t is a different type on some
// platforms.
unsigned long ul(uint64_t v) { return static_cast<unsigned long>(v); }
long since(int64_t now, int64_t then) { return static_cast<long>(now - then); }

// The array is taken by reference with both bounds, so a profile with other dimensions fails to
// compile instead of being read out of range.
void unitTable(envblock* env, const EID (&units)[kLevels][kResults]) {
  XTracePrintf(env, "%s", kSep);
  XTracePrintf(env, "Level  |");
  for (ARG r = 0; r < kResults; r++) XTracePrintf(env, "%7s|", named(rel_prof_rc_name(r)));
  XTracePrintf(env, "\n%s", kSep);
  bool printed = false;
  for (uint32_t l = 0; l < kLevels; l++) {
    bool any = false;
    // Starts at 1: a level whose only count is in column 0 is skipped. Counts {5,0,0,...} print
    // nothing, while {5,0,1,...} print the full row, the 5 included.
    for (int r = 1; r < kResults; r++) any = any || units[l][r] != 0;
    if (!any) continue;
    printed = true;
    XTracePrintf(env, "%-7s", named(rel_gclevel_name(l)));
    for (int r = 0; r < kResults; r++) XTracePrintf(env, "%8lu", ul(units[l][r]));
    XTracePrintf(env, "\n");
  }
  // With no level printed, one row of literal zeros keeps the table from being empty.
  if (!printed) {
    XTracePrintf(env, "%-7s", "all_lev");
    for (int r = 0; r < kResults; r++) XTracePrintf(env, "       0");
    XTracePrintf(env, "\n");
  }
  XTracePrintf(env, "%s\n\n", kSep);
}

}  // namespace

void al_rel_disp_prof(envblock* env) {
  RPU_PROF prof{};
  al_rel_dump_prof(env, &prof);
  alTime t{};
  alGetTime(&t);
  const int64_t now = t.sec;

  XTracePrintf(env, "\nrel_disp_prof()\n");
  XTracePrintf(env, "===================\n");

  XTracePrintf(env, "rel_disp_prof(): Profile of ops performed\n");
  XTracePrintf(env, "============================================\n");
  XTracePrintf(env, "%s", kSep);
  XTracePrintf(env, "Operation      |        Since mount |    Since gc init |   Since gc fini\n");
  XTracePrintf(env, "%s", kSep);
  for (ARG op = 0; op < kOps; op++) {
    XTracePrintf(env, "%-16s ", named(rel_prof_op_name(op)));
    XTracePrintf(env, "%18lu ", ul(prof.op_count_since_mount[op]));
    if (prof.time_at_gcinit)
      XTracePrintf(env, "%18lu", ul(prof.op_count_since_gcinit[op]));
    else
      XTracePrintf(env, "%s", kDash18);
    XTracePrintf(env, "%s\n", kDash18);
  }
  XTracePrintf(env, "Secs elapsed     %18ld", since(now, prof.time_at_mount));
  if (prof.time_at_gcinit) {
    // A space plus %18ld, then a space plus %17ld, end in the same columns as the operation rows
    // above.
    XTracePrintf(env, " %18ld", since(now, prof.time_at_gcinit));
    XTracePrintf(env, " %17ld", since(now, prof.time_at_gcfini));
  } else {
    XTracePrintf(env, " %s", kDash18);
    XTracePrintf(env, "%s", kDash18);
  }
  XTracePrintf(env, "\n%s\n\n", kSep);

  XTracePrintf(env, "rel_disp_prof(): Statistics on objects\n");
  XTracePrintf(env, "=========================================\n");
  XTracePrintf(env, "%s", kSep);
  XTracePrintf(env, "Object          |           Current |          Average |          Maximum\n");
  XTracePrintf(env, "%s", kSep);
  for (ARG obj = 0; obj < kObjs; obj++) {
    // Divides as double and drops the fraction: a sum of 7 over 2 updates gives 3. No updates yet
    // gives 0 and avoids the division by zero.
    const uint64_t avg =
        prof.prof_update_count ? static_cast<uint64_t>(prof.obj_count_sum[obj] / static_cast<double>(prof.prof_update_count))
                               : 0;
    XTracePrintf(env, "%-16s ", named(rel_prof_obj_name(obj)));
    XTracePrintf(env, "%18lu ", ul(prof.obj_count_current[obj]));
    XTracePrintf(env, "%18lu ", ul(avg));
    XTracePrintf(env, "%18lu\n", ul(prof.obj_count_max[obj]));
  }
  XTracePrintf(env, "%s\n\n", kSep);

  XTracePrintf(env, "rel_disp_prof(): Estimated garbage in db\n");
  XTracePrintf(env, "============================================\n");
  XTracePrintf(env, "%s", kSep);
  XTracePrintf(env, "Level      | Estimated units | Time since last gc'd\n");
  XTracePrintf(env, "%s", kSep);
  for (uint32_t l = 0; l < kLevels; l++) {
    XTracePrintf(env, "%-11s ", named(rel_gclevel_name(l)));
    XTracePrintf(env, "%16lu ", ul(prof.estimated_garbage_ilevel[l]));
    if (prof.time_at_gc_ilevel[l])
      XTracePrintf(env, "%18ld\n", since(now, static_cast<int64_t>(prof.time_at_gc_ilevel[l])));
    else
      XTracePrintf(env, "%s\n", kDash18);
  }
  XTracePrintf(env, "%s\n\n", kSep);

  // The two unit tables are gated separately: while the first gc is still running, init is set and
  // fini is not, so only the current table appears.
  if (prof.time_at_gcfini) {
    XTracePrintf(env, "rel_disp_prof(): Profile for accumulated gc\n");
    XTracePrintf(env, "===============================================\n");
    unitTable(env, prof.acc_units_gcd);
  }
  if (prof.time_at_gcinit) {
    XTracePrintf(env, "rel_disp_prof(): Profile for current/last gc\n");
    XTracePrintf(env, "==================================================\n");
    unitTable(env, prof.cur_units_gcd);
  }
}
