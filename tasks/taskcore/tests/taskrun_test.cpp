/*
 * Checks two small parts of task runs without starting one: the texts of the state values, and the
 * stack of notifications that runs hand upwards. RecordingBoxes collects the message boxes raised
 * meanwhile, so a refused call shows up twice, in its answer and in the number of boxes.
 */
#include <gtest/gtest.h>

#include "tasks/taskcore/tests/taskcore_fixtures.h"

namespace {

TEST(TaskRunTest, StateTexts) {
  RecordingBoxes boxes;
  EXPECT_EQ(CTaskRunI::StateToStr(READY), "READY");
  EXPECT_EQ(CTaskRunI::StateToStr(RUNNING), "RUNNING");
  EXPECT_EQ(CTaskRunI::StateToStr(DONE), "DONE");
  EXPECT_EQ(CTaskRunI::StateToStr(OK), "OK");
  EXPECT_EQ(CTaskRunI::StateToStr(PARTIAL), "PARTIAL");
  EXPECT_EQ(CTaskRunI::StateToStr(SKIPPED), "SKIPPED");
  EXPECT_EQ(CTaskRunI::StateToStr(CANCELED), "CANCELED");
  EXPECT_EQ(CTaskRunI::StateToStr(FAILED), "FAILED");
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_EQ(static_cast<int>(FAILED), 10);

  // Neither cast value has a text. Both calls still answer a string, and each adds one box, taking
  // the count from 0 to 2.
  EXPECT_EQ(CTaskRunI::StateToStr(static_cast<TResultState>(4)), "INTERNAL ERROR");
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, "INTERNAL ERROR");
  EXPECT_EQ(CTaskRunI::StateToStr(static_cast<TRunningState>(3)), "INTERNAL ERROR");
  EXPECT_EQ(boxes.boxes.size(), 2u);
}

TEST(TaskRunTest, NotificationStack) {
  RecordingBoxes boxes;
  CTaskRunNotificationStack stack;
  CTaskRunNotification n;
  EXPECT_EQ(n.m_pRun, nullptr);
  EXPECT_EQ(n.m_nNotification, NOTIFY_STATE);
  EXPECT_FALSE(stack.Pop(n));
  EXPECT_FALSE(stack.GetTop(n));
  EXPECT_EQ(boxes.boxes.size(), 2u);

  // A sub-task run's entry at the bottom, its group run's on top.
  auto* sub = reinterpret_cast<CTaskRunI*>(0x10);
  auto* group = reinterpret_cast<CTaskRunI*>(0x20);
  EXPECT_TRUE(stack.Push({sub, NOTIFY_FINISH}));
  EXPECT_TRUE(stack.Push({group, NOTIFY_PROGRESS}));
  // Popping the copy down to empty must leave the original at 2 entries, so the two can't share
  // storage.
  CTaskRunNotificationStack copy(stack);
  EXPECT_TRUE(copy.GetTop(n));
  EXPECT_EQ(n.m_pRun, group);
  EXPECT_TRUE(copy.Pop(n));
  EXPECT_EQ(n.m_nNotification, NOTIFY_PROGRESS);
  EXPECT_TRUE(copy.Pop(n));
  EXPECT_EQ(n.m_pRun, sub);
  EXPECT_EQ(n.m_nNotification, NOTIFY_FINISH);
  EXPECT_TRUE(copy.IsEmpty());
  EXPECT_EQ(stack.GetSize(), 2);
  EXPECT_EQ(boxes.boxes.size(), 2u);
}

}  // namespace
