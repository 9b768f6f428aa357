/*
 * Checks the shared table behind cvt, first as allocation leaves it, then as status and version
 * changes act on it. Each test holds a CvtScope, so CvtFree runs even when an ASSERT returns
 * early. The allocation test needs CvtAllocated at 0 and cvt null on entry, so a table left behind
 * by earlier code makes it fail.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "skarvel/logger.h"
#include "skarvel/skarvel.h"

namespace {

struct CvtScope {
  CvtScope() { EXPECT_EQ(CvtAlloc(), 0); }
  ~CvtScope() { CvtFree(); }
};

TEST(Cvt, AllocationMarksEveryTableEmpty) {
  ASSERT_EQ(CvtAllocated.load(), 0);
  ASSERT_EQ(cvt, nullptr);
  EXPECT_EQ(LogTrace(TRACE_ENTRY, "before the table\n"), 0);  // readers test the flag first
  CvtScope scope;
  // Fatal on purpose: the checks below dereference cvt, and a failed EXPECT in the CvtScope
  // constructor does not end the test.
  ASSERT_EQ(CvtAllocated.load(), 1);
  EXPECT_EQ(cvt->Status, STATUS_STOP);
  EXPECT_EQ(cvt->Version, -1);
  EXPECT_EQ(cvt->CorvanedUpdateId, -1);
  EXPECT_EQ(cvt->IsManager, 1);
  EXPECT_EQ(cvt->Pid, getpid());
  EXPECT_NE(cvt->StartTime, 0);
  EXPECT_EQ(cvt->TraceLevel, 0);
  EXPECT_EQ(cvt->Listener.Socket, -1);
  EXPECT_EQ(cvt->LogHandle, -1);
  for (const Nodelst& n : cvt->Nodelst) EXPECT_EQ(n.NodeId, -1);
  for (const Classlst& c : cvt->Classlst) EXPECT_EQ(c.ClassId, -1);
  for (const SubClasslst& s : cvt->SubClasslst)
    EXPECT_TRUE(s.SubClassId == -1 && s.ClassId == -1 && s.NodeId == -1 && s.SvrType == -1);
  // An empty slot already has its mutex created; only the -1 ids mark it as unused.
  for (const Svrlst& s : cvt->Svrlst) {
    EXPECT_TRUE(s.Svr_Id == -1 && s.SubClassId == -1 && s.ClassId == -1 && s.NodeId == -1);
    EXPECT_EQ(s.SvrMutex.Created, 1);
  }
  for (const AgentCon& a : cvt->AgentCon) {
    EXPECT_EQ(a.AgentInUse, -1);
    EXPECT_EQ(a.AgentMutex.Created, 1);
  }
  for (const MutexSlot* m : {&cvt->StatusMutex, &cvt->LogMutex, &cvt->SvrlstMutex, &cvt->ClassMutex[7]})
    EXPECT_EQ(m->Created, 1);
}

TEST(Cvt, StatusAndVersionFollowTheStateRules) {
  struct Case {
    int from;
    int status, version, check, update;
    int wantStatus, wantVersion;
  };
  const int v = (12 << 16) | 3;
  // Panic replaces shutdown, but neither shutdown nor normal replaces panic. Status and version
  // are decided separately: SHUTDOWN to NORMAL with update 1 keeps the status yet stores v
  // (786435), while rows with update 0 leave -1.
  const Case cases[] = {
      {STATUS_REFRESH, 0, v, 1, 1, STATUS_NORMAL, -1},     // not normal: the version waits
      {STATUS_BLOCK, 0, v, 1, 1, STATUS_BLOCK, v},         // start-up keeps its state
      {STATUS_NORMAL, 0, v, 1, 1, STATUS_NORMAL, v},
      {STATUS_BLOCK, 3, -1, 1, 1, STATUS_BLOCK, -1},
      {STATUS_BLOCK, 0, v, 0, 0, STATUS_NORMAL, -1},       // without check the state moves
      {STATUS_SHUTDOWN, STATUS_PANIC, -1, 0, 1, STATUS_PANIC, -1},
      {STATUS_SHUTDOWN, STATUS_NORMAL, v, 0, 1, STATUS_SHUTDOWN, v},
      {STATUS_PANIC, STATUS_SHUTDOWN, 0, 0, 0, STATUS_PANIC, -1},
      {STATUS_PANIC, STATUS_NORMAL, 0, 0, 0, STATUS_PANIC, -1},
      {STATUS_STOP, STATUS_BLOCK, 0, 0, 0, STATUS_BLOCK, -1},
  };
  CvtScope scope;
  for (const Case& c : cases) {
    // Assigned directly, since SETCVTSTATUS would not leave the STATUS_PANIC an earlier row ends
    // in.
    cvt->Status = c.from;
    cvt->Version = -1;
    // The result is 0 even when the requested status is refused.
    EXPECT_EQ(SETCVTSTATUS(c.status, c.version, c.check, c.update), 0);
    EXPECT_EQ(cvt->Status, c.wantStatus) << "from " << c.from << " to " << c.status;
    EXPECT_EQ(cvt->Version, c.wantVersion) << "from " << c.from << " to " << c.status;
  }
  cvt->Status = STATUS_NORMAL;
  SetCvtStatusVersion(STATUS_REFRESH, v);
  EXPECT_EQ(cvt->Status, STATUS_REFRESH);
  EXPECT_EQ(cvt->Version, v);
  SetCvtStatus(STATUS_NORMAL);
  EXPECT_EQ(cvt->Version, v);
}

}  // namespace
