/*
 * Runs the al_ wrappers against a fake engine that records every call and answers with queued
 * codes. A test queues an answer, calls a wrapper and compares the result, the trace, the recorded
 * calls or the raised condition; run() catches the raise so that the test can go on. The first
 * tests cover wrappers with rules of their own, and the last one walks the member table and holds
 * its flags against what really ran. Calls pile up in the record, so fakeReset() comes before a
 * step that compares the whole list.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "server/jastrel/util/corvane/tests/bridge_fixture.h"

namespace bridge_test {
namespace {

using Members = Bridge;

TEST_F(Members, SubsetAndDumpAnswerZero) {
  // Turns the warning trace on, so the empty trace after 802 shows that this code is silently
  // turned into 0, while 5 is returned and reported.
  level(0x8000);
  fakeQueue("col_subset", 802);
  EXPECT_EQ(al_col_subset(&env_, 1, 2, 3), 0);
  EXPECT_EQ(traced, "");
  fakeQueue("col_subset", 5);
  EXPECT_EQ(al_col_subset(&env_, 1, 2, 3), 5);
  EXPECT_EQ(traced, "Column Subsystem Warning: 5\nRoutine: CPU2.col_subset\n");
  fakeQueue("col_dump", 5);
  EID buf[5];
  // Here even the positive 5 is dropped and the answer is 0.
  EXPECT_EQ(al_col_dump(&env_, 1, 2, buf, 5), 0);
}

TEST_F(Members, SamplePassesTheRandomMethod) {
  al_col_sample(&env_, 1, 2, 3, 4);
  ASSERT_EQ(fakeCalls().size(), 1u);
  // The caller passes four values; the wrapper adds 243 as the fifth.
  EXPECT_EQ(fakeCalls()[0].args, (std::vector<uint64_t>{1, 2, 3, 4, 243}));
}

TEST_F(Members, DivisionModeOnlyForAlterDivision) {
  CEX cex{};
  VAL sel{0, nullptr};
  al_col_expr(&env_, 1, 2, &cex, &sel, 581);
  // Operator 581 is a division, but without lAlterDivision the mode is not touched.
  EXPECT_EQ(fakeCallNames(), (std::vector<std::string>{"col_expr"}));

  user_.lAlterDivision = 1;
  fakeReset();
  fakeQueue("col_expr", -442);
  Raised r = run([&] { al_col_expr(&env_, 1, 2, &cex, &sel, 581); });
  EXPECT_EQ(r.text, "division by zero");
  EXPECT_EQ(standinLastCond().sqlstate, "22012");
  // The mode is switched back even though col_expr failed. The raise has to come after that, or
  // the mode would stay on for later calls.
  EXPECT_EQ(fakeCallNames(), (std::vector<std::string>{"col_dbz_mode", "col_expr", "col_dbz_mode"}));
  EXPECT_EQ(fakeCalls()[0].args[0], 226u);
  EXPECT_EQ(fakeCalls()[2].args[0], 225u);

  fakeReset();
  // lAlterDivision is still set; operator 580 alone keeps the mode calls away.
  al_col_expr(&env_, 1, 2, &cex, &sel, 580);
  EXPECT_EQ(fakeCallNames(), (std::vector<std::string>{"col_expr"}));

  // The multi form scans the units' operators first.
  fakeReset();
  fakeSetInfo(10, 39, 2);
  // The division is the second unit, so a scan that looked only at the first would miss it. The
  // count of 2 comes from col_info.
  ARG ops[] = {0x200, 581};
  CEX* cexs[] = {&cex, &cex};
  VAL* sels[] = {&sel, &sel};
  al_col_expr_multi(&env_, 10, 11, cexs, sels, ops, 100);
  EXPECT_EQ(fakeCallNames(),
            (std::vector<std::string>{"col_info", "col_dbz_mode", "col_expr_multi", "col_dbz_mode"}));
}

TEST_F(Members, DomainValueLength) {
  EID buf[2];
  fakeSetValue("");
  EXPECT_EQ(al_dom_val1(&env_, 1, 2, buf, sizeof buf), 0);
  fakeSetValue("abc");
  EXPECT_EQ(al_dom_val1(&env_, 1, 2, buf, sizeof buf), 3);
  fakeQueue("dom_val1", -401);
  // A negative answer is raised and never returned as a length.
  EXPECT_EQ(run([&] { al_dom_val1(&env_, 1, 2, buf, sizeof buf); }).text, "T0401");
}

TEST_F(Members, SpecialCodesOfDomainCalls) {
  struct Row {
    const char* op;
    int64_t code;
    const char* state;
    int64_t objid;
    const char* text;
  };
  // The same code can mean different things: -442 is a division by zero for col_expr but has no
  // special text under dom_subset, so it keeps the general form T0442.
  const Row rows[] = {
      {"dom_subset", -443, "22003", 0, "negative result"},
      {"dom_subset", -441, "22003", 0, "numeric truncation"},
      {"dom_subset", -442, "T0442", 0, "T0442"},
      {"dom_find_cc", -825, "80750", -1, "search runtime error"},
      {"dom_find_cc", -824, "80750", -1, "invalid search string"},
      {"dom_query_txt", -702, "80700", -1, "invalid search string"},
      {"dom_query_txt", -313, "80700", -1, "invalid search string"},
      {"dom_query_txt", -312, "80700", -1, "invalid search type"},
      {"dom_query_txt", -803, "T0803", 0, "T0803"},
  };
  VAL q{1, reinterpret_cast<const uint8_t*>("q")};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.op) + " " + std::to_string(row.code));
    fakeQueue(row.op, row.code);
    Raised r = run([&] {
      if (!strcmp(row.op, "dom_subset")) al_dom_subset(&env_, 1, 2, 3);
      if (!strcmp(row.op, "dom_find_cc")) al_dom_find_cc(&env_, 1, 2, 3, 0x501, nullptr);
      if (!strcmp(row.op, "dom_query_txt")) al_dom_query_txt(&env_, 1, 2, 3, 4, 5, &q);
    });
    // The code is -169 for every row; only the state and the text tell the errors apart.
    EXPECT_EQ(r.code, -169);
    EXPECT_EQ(r.text, row.text);
    EXPECT_EQ(standinLastCond().sqlstate, row.state);
    EXPECT_EQ(standinLastCond().objid, row.objid);
    // Rows with a T state went through the general check, which is why no object type or text is
    // compared for them.
    if (row.state[0] != 'T') {
      EXPECT_EQ(standinLastCond().objtype, 6);
      EXPECT_EQ(standinLastCond().text, row.text);
    }
  }
}

TEST_F(Members, MultiCallRaisesTheFailingUnit) {
  fakeSetInfo(10, 39, 3);
  fakeQueue("col_assign_multi", -901);
  // -901 only says that some unit failed. The units are then read in order, and the second, with
  // -803, is the first failure; -442 in the third is not reported.
  fakeQueueUnits("col_assign_multi", {0, -803, -442});
  Raised r = run([&] { al_col_assign_multi(&env_, 10, 11, 12, 13, 100); });
  EXPECT_EQ(r.text, "T0803");
  EXPECT_EQ(standinLastCondObjname(), "col_ent1");
  // N came from code 39 of the first column argument.
  bool asked = false;
  for (const FakeCall& c : fakeCalls())
    if (c.name == "col_info" && c.args == std::vector<uint64_t>{10, 39}) asked = true;
  EXPECT_TRUE(asked);
  EXPECT_EQ(fakeCalls().back().name, "col_ent1");
  // Units are numbered from 1, and reading stops at the failing one, so the last call asks for
  // unit 2.
  EXPECT_EQ(fakeCalls().back().args, (std::vector<uint64_t>{10, 2}));

  // A unit's code takes the identifier check: -442 is T0442, not 22012.
  fakeQueue("col_expr_multi", -901);
  fakeQueueUnits("col_expr_multi", {-442});
  fakeSetInfo(20, 39, 1);
  EXPECT_EQ(run([&] { al_col_expr_multi(&env_, 20, 21, nullptr, nullptr, nullptr, 1); }).text, "T0442");
}

TEST_F(Members, MultiCallWithoutAFailedUnit) {
  fakeSetInfo(10, 39, 2);
  // When no unit shows a failure, these four raise the -901 itself.
  for (const char* op : {"col_compose_multi", "col_assign_multi", "col_aggr_multi", "col_expr_multi"}) {
    SCOPED_TRACE(op);
    fakeQueue(op, -901);
    Raised r = run([&] {
      if (!strcmp(op, "col_compose_multi")) al_col_compose_multi(&env_, 10, 1, 2, 3, 9);
      if (!strcmp(op, "col_assign_multi")) al_col_assign_multi(&env_, 10, 1, 2, 3, 9);
      if (!strcmp(op, "col_aggr_multi")) al_col_aggr_multi(&env_, 10, 1, 2, 3, 4, nullptr, 9);
      if (!strcmp(op, "col_expr_multi")) al_col_expr_multi(&env_, 10, 1, nullptr, nullptr, nullptr, 9);
    });
    EXPECT_EQ(r.text, "T0901");
  }
  fakeQueue("col_load_multi", -901);
  // Loading and indexing return -901 to the caller instead of raising it.
  EXPECT_EQ(al_col_load_multi(&env_, 10, 1, 2, nullptr, 9), -901);
  fakeQueue("col_index_multi", -901);
  EXPECT_EQ(al_col_index_multi(&env_, 10, 9), -901);
  // A failed unit of a load is raised all the same.
  fakeQueue("col_load_multi", -901);
  fakeQueueUnits("col_load_multi", {0, -10121});
  EXPECT_EQ(run([&] { al_col_load_multi(&env_, 10, 1, 2, nullptr, 9); }).text, "S0121");
}

// Built from the member list macro, one callable per row, and used by index beside al_col_members.
const Wrapper kWrappers[] = {AL_COL_MEMBERS(WRAPPER_ROW)};

// Every row of the member table against the fake: the head line, the frame
// steps that ran and the check applied to an engine failure.
TEST_F(Members, EveryRowOfTheMemberTable) {
  // Must stop the test on a mismatch: the loop uses one index for both arrays and would run past
  // the shorter one.
  ASSERT_EQ(al_col_member_count, static_cast<int>(std::size(kWrappers)));
  for (int i = 0; i < al_col_member_count; i++) {
    const alMember& m = al_col_members[i];
    SCOPED_TRACE(m.name);
    ASSERT_STREQ(m.name, kWrappers[i].name);
    const bool ctl = m.flags & AL_CTL;
    const std::string op = m.name;

    // Head line and the time-out handed over and switched off (the row of
    // col_setdbcnum rebinds the thread: bound again each time).
    col_setdbcnum(kConn);
    fakeReset();
    env_.lTimeout = 9;
    level(0x80);
    kWrappers[i].call(&env_);
    const std::string head = (ctl ? ">> 07 " : "-> 05 ") + op + "(";
    // The added line break lets the head match only at the start of a line, the first one
    // included.
    EXPECT_NE(("\n" + traced).find("\n" + head), std::string::npos) << traced;
    std::vector<std::string> expect;
    if (m.flags & AL_C) expect.push_back("col_timeout");
    expect.push_back(op);
    if (m.flags & AL_D) expect.push_back("col_timeout");
    std::vector<std::string> names = fakeCallNames();
    std::vector<std::string> frame;
    // Keeps just the time-out calls and the engine call itself; extra calls such as col_dbz_mode
    // are left out.
    for (const std::string& n : names)
      if (n == "col_timeout" || n == op) frame.push_back(n);
    // In the row of col_timeout the call and the frame step have the same name and can't be told
    // apart.
    if (op != "col_timeout") {
      EXPECT_EQ(frame, expect);
    }
    EXPECT_EQ(env_.lTimeout, 9);
    env_.lTimeout = 0;
    level(0);

    // The cancel check runs before the engine call exactly for the C rows.
    fakeReset();
    // State 2 is a pending cancel. C rows must raise before the engine is reached; the others
    // ignore it.
    thread_.iUserState = 2;
    Raised c = run([&] { kWrappers[i].call(&env_); });
    EXPECT_EQ(c.raised, (m.flags & AL_C) != 0);
    if (m.flags & AL_C) {
      EXPECT_TRUE(fakeCalls().empty());
    }
    thread_.iUserState = 0;

    // The check applied to -803 (col_dbz_mode and the unit reads answer 0).
    fakeReset();
    fakeQueue(m.name, -803);
    int64_t got = 0;
    Raised r = run([&] { got = kWrappers[i].call(&env_); });
    // Without a check the code comes back as the result; with one it is raised under the member's
    // own name.
    if (m.check == CHECK_NONE) {
      EXPECT_FALSE(r.raised);
      EXPECT_EQ(got, -803);
    } else {
      EXPECT_TRUE(r.raised);
      EXPECT_EQ(r.text, "T0803");
      EXPECT_EQ(standinLastCondObjname(), op);
    }
  }
}

}  // namespace
}  // namespace bridge_test
