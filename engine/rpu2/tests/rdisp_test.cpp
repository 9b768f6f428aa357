// The profile report, golden text per case, and the layer's lines in the
// crash report.
#include <unistd.h>

#include <cstring>
#include <string>

#include "engine/cpu2/cpu_abort.h"
#include "engine/mm/tests/mm_fixture.h"
#include "engine/rpu2/rpu_ver.h"
#include "engine/rpu2/tests/rel_fixture.h"
#include "engine/tst/terror.h"

namespace rdisp_test {
namespace {

// Namespace-scope strings in one source file are constructed in the order they are declared, and
// ESTIMATES_HEAD and UNITS_HEAD are built from this one, so it has to stay above them.
const std::string D(80, '-');

// The operations with counts 1..5 since mount and 10..14 since the pass.
std::string ops(bool gcinit) {
  std::string s = "Profile of ops performed\n========================\n" + D + "\n" +
                  "Operation      |        Since mount |    Since gc init |   Since gc fini\n" + D + "\n";
  // The padding to 16 characters absorbs the trailing space in "Commit ", so the name prints as it
  // would without it.
  const char* names[] = {"Gc init", "Gc fini", "Gc unit", "Commit ", "Tranend"};
  // The numbers must match what SetUp stores: for i = 2 the "Gc unit" row shows 3 since mount and,
  // with gcinit set, 12 since the pass began.
  for (int i = 0; i < 5; i++) {
    char line[128];
    // Without a pass the second column is a dash even though SetUp has filled those counters. The
    // third column is a dash in both forms.
    if (gcinit)
      snprintf(line, sizeof line, "%-16s %18d %18d                 -\n", names[i], i + 1, i + 10);
    else
      snprintf(line, sizeof line, "%-16s %18d                  -                 -\n", names[i], i + 1);
    s += line;
  }
  return s;
}

const std::string ESTIMATES_HEAD =
    "Estimated garbage in db\n=======================\n" + D + "\n" +
    "Level      | Estimated units | Time since last gc'd\n" + D + "\n";

const std::string UNITS_HEAD =
    "Level  | Finish|No work|  Visit|Garbage|  Renum|Not imp| No acc|Timeout|  Error|\n" + D + "\n";
const std::string ALL_LEV = "all_lev       0       0       0       0       0       0       0       0       0\n";

// Makes the report reproducible by replacing two pieces of global state, the profile rprof and the
// clock, with fixed values. Both are put back in TearDown before the base fixture shuts down.
class RelDisp : public RelTest {
 protected:
  void SetUp() override {
    RelTest::SetUp();
    // Saved after the base set-up, so that whatever it left in the profile is what TearDown
    // restores.
    saved_ = rprof;
    rel_test_now = 100000;
    col_set_clock(rel_test_clock);
    // A zero time stands for an event that has not happened and prints as a dash, so each test
    // sets just the times it needs.
    std::memset(&rprof, 0, sizeof rprof);
    // With the clock held at 100000 this gives the 3600 seconds elapsed since mount that the
    // expected texts contain.
    rprof.time_at_mount = 100000 - 3600;
    for (int i = 0; i < 5; i++) {
      rprof.op_count_since_mount[i] = static_cast<EID>(i + 1);
      rprof.op_count_since_gcinit[i] = static_cast<EID>(i + 10);
    }
    // Levels 0 and 9 are the first and last rows, Pub and Dict. The eight between them stay zero
    // and are still printed.
    rprof.estimated_garbage_ilevel[0] = 7;
    rprof.estimated_garbage_ilevel[9] = 123456;
  }
  void TearDown() override {
    rprof = saved_;
    col_set_clock(nullptr);
    RelTest::TearDown();
  }
  static std::string report() { return printed([] { rel_disp_prof_i(nullptr); }); }
  RPU_PROF saved_;
};

TEST_F(RelDisp, BeforeAnyCollectionThreeSectionsWithPlaceholders) {
  // Dict is the one level with a collection time, so its row ends in 100000 - 99958 = 42 and the
  // other rows end in a dash.
  rprof.time_at_gc_ilevel[9] = 100000 - 42;
  const std::string want = ops(false) +
                           "Secs elapsed                   3600                  -                 -\n" + D +
                           "\n\n\n" + ESTIMATES_HEAD +
                           "Pub                        7                  -\n"
                           "Sysrel                     0                  -\n"
                           "Trans                      0                  -\n"
                           "Cols                       0                  -\n"
                           "Att                        0                  -\n"
                           "Merge                      0                  -\n"
                           "Reclam                     0                  -\n"
                           "Renumb                     0                  -\n"
                           "Dom                        0                  -\n"
                           "Dict                  123456                 42\n" +
                           D + "\n\n\n";
  // Comparing the whole text also proves that no profile or wall clock section follows the
  // estimates.
  EXPECT_EQ(report(), want);
}

TEST_F(RelDisp, DuringPassCurrentProfileAndNineLevelTimesNoAccumulated) {
  rprof.time_at_gcinit = 100000 - 5;
  rprof.cur_units_gcd[0][0] = 1;
  // Indexes are level, then result: row Merge, column Error. Eight digits fill the eight-character
  // column, so the number runs into the zero before it and the row ends in 099999999. Levels whose
  // counts are all zero get no row.
  rprof.cur_units_gcd[5][8] = 99999999;
  rprof.acc_units_gcd[1][1] = 4;  // not printed while no pass has ended
  for (int l = 0; l < 10; l++) {
    rprof.acc_time_taken[l] = static_cast<EID>(l * 10);
    rprof.cur_time_taken[l] = static_cast<EID>(l);
  }
  rprof.acc_time_taken[9] = 555;  // the tenth level has no column
  const std::string r = report();
  const std::string tail =
      "Profile for current/last gc\n===========================\n" + D + "\n" + UNITS_HEAD +
      "Pub           1       0       0       0       0       0       0       0       0\n"
      "Merge         0       0       0       0       0       0       0       099999999\n" +
      D + "\n\n\n" + "Wall clock time in gc\n=====================\n" + D + "\n" +
      "Time/Level    | Pub   | Sysrel| Trans | Cols  | Att   | Merge | Reclam| Renumb| Dom   |\n" + D + "\n" +
      "Acc time      |      0|     10|     20|     30|     40|     50|     60|     70|     80|\n"
      "Cur/last time |      0|      1|      2|      3|      4|      5|      6|      7|      8|\n" +
      D + "\n\n\n";
  EXPECT_EQ(r.substr(0, ops(true).size()), ops(true));
  EXPECT_NE(r.find("Secs elapsed                   3600                  5                 -\n"), std::string::npos);
  EXPECT_EQ(r.find("accumulated"), std::string::npos);
  // If the report were shorter than the tail, the unsigned subtraction below would wrap and substr
  // would throw, so the test stops here instead.
  ASSERT_GE(r.size(), tail.size());
  EXPECT_EQ(r.substr(r.size() - tail.size()), tail);
}

TEST_F(RelDisp, AfterPassAccumulatedAllZeroPrintsAllLevRow) {
  rprof.time_at_gcinit = 100000 - 50;
  // An end time is what brings in the accumulated section. The elapsed columns become 50 since the
  // start and 20 since the end.
  rprof.time_at_gcfini = 100000 - 20;
  rprof.cur_units_gcd[9][2] = 3;
  const std::string r = report();
  EXPECT_NE(r.find("Secs elapsed                   3600                 50                20\n"), std::string::npos);
  // Runs from the rule closing the estimates to the wall clock title, which pins the order of the
  // sections and leaves no room for anything between them.
  const std::string acc = D + "\n\n\nProfile for accumulated gc\n==========================\n" + D + "\n" +
                          UNITS_HEAD + ALL_LEV + D + "\n\n\nProfile for current/last gc\n" +
                          "===========================\n" + D + "\n" + UNITS_HEAD +
                          "Dict          0       0       3       0       0       0       0       0       0\n" + D +
                          "\n\n\nWall clock time in gc\n";
  EXPECT_NE(r.find(acc), std::string::npos) << r;
}

TEST_F(RelDisp, VersionLine) {
  EXPECT_EQ(tst_hooks.ver[VER_RPU], &rpu_ver);
  EXPECT_EQ(printed([] { tst_hooks.ver[VER_RPU](); }), "     RPU:8.1.3498        DEVEL:OFF DEBUG:OFF PROBE:OFF\n");
}

TEST_F(RelDisp, StateLinesByStateReadWithoutTheMutex) {
  ASSERT_EQ(tst_hooks.rpu_dump, &rpu_dump);
  // Captured once for all cases: the clock stands still and the counters do not change, so each
  // dump in the loop must repeat this text exactly.
  const std::string report_text = printed([] { rel_disp_prof_no_lock(); });
  // State 3 with the crashed flag set still gives the single "not attached" line. The kind of
  // mount is reported from state 4 upwards.
  struct Case {
    UINT state;
    uint64_t crashed;
    std::string lines;
  } cases[] = {
      {0, 0, "RPU not attached\n"},
      {3, 1, "RPU not attached\n"},
      {4, 0, "RPU2: Mount was of cleanly dismounted database\nRPU2: Crash while in attached state\n"},
      {5, 1, "RPU2: Mount was of crashed database\nRPU2: Crash during gc or load-while-query\n"},
      {6, 0, "RPU2: Mount was of cleanly dismounted database\nRPU2: Crash during exclusive load\n"},
  };
  for (const Case& c : cases) {
    rprof.mountofcrashedf = c.crashed;
    rpu_state_set_for_test(c.state);
    std::string out;
    {
      // The failing thread may hold it: the dump must not wait for it.
      RelLockGuard g(34);
      out = printed([] { tst_hooks.rpu_dump(); });
    }
    rpu_state_set_for_test(2);
    // From state 4 on, the full profile report follows the two state lines.
    const std::string want = c.state < 4 ? c.lines : c.lines + report_text;
    EXPECT_EQ(out, want) << "state " << c.state;
  }
}

using RelDispDeath = RelDisp;

// EXPECT_EXIT runs its statement in a child process, so the held mutex, the changed environment
// and the forced state 0 never reach this one. What comes back is the report each child wrote to
// its own directory.
TEST_F(RelDispDeath, FatalUnderMutex34EndsWithWholeReport) {
  mount_attach();
  TempDir held, early;
  const std::string env_held = "CP:512 CDFPATH:" + held.path(), env_early = "CP:512 CDFPATH:" + early.path();
  EXPECT_EXIT(
      {
        harness_setenv(env_held.c_str());
        RelLockGuard g(34);
        cor::error("under 34\n");
      },
      ::testing::ExitedWithCode(1), "under 34");
  EXPECT_EXIT(
      {
        harness_setenv(env_early.c_str());
        rpu_state_set_for_test(0);
        cor::error("before start-up\n");
      },
      ::testing::ExitedWithCode(1), "before start-up");
  const std::string r = read_crash_report(held);
  // The third entry is one string joined from adjacent literals, so the state lines must be
  // followed directly by the profile heading.
  const char* in_order[] = {"LIBRARY CONFIGURATION", "     RPU:8.1.3498 ",
                            ("RPU2: Mount was of cleanly dismounted database\nRPU2: Crash while in attached state\n"
                             "Profile of ops performed\n"),
                            "Estimated garbage in db\n", "===== END CRASH DUMP RECORD ====="};
  size_t at = 0;
  for (const char* part : in_order) {
    // Each search starts where the previous part was found, so a part that appears only earlier in
    // the report fails the test.
    at = r.find(part, at);
    ASSERT_NE(at, std::string::npos) << part << "\n" << r;
  }
  const std::string e = read_crash_report(early);
  // The leading newline requires the message to start a line of its own.
  EXPECT_NE(e.find("\nRPU not attached\n"), std::string::npos) << e;
  EXPECT_NE(e.find("===== END CRASH DUMP RECORD ====="), std::string::npos);
}

}  // namespace
}  // namespace rdisp_test
