/*
 * Names run states and keeps notifications as a last-in, first-out stack on an array. The top is
 * the highest index: Push appends there, and Pop lets GetTop copy the entry out before removing
 * it, so an empty stack is tested and reported in GetTop alone.
 */
#include "tasks/taskcore/TaskRunI.h"

namespace {
constexpr const char* kUnit = "TaskRunI";
}

bool CTaskRunNotificationStack::Push(const CTaskRunNotification& n) {
  Add(n);
  return true;
}

bool CTaskRunNotificationStack::Pop(CTaskRunNotification& n) {
  if (!GetTop(n)) return false;
  RemoveAt(GetUpperBound());
  return true;
}

bool CTaskRunNotificationStack::GetTop(CTaskRunNotification& n) {
  if (IsEmpty()) {
    ST_INTERNAL_ERROR(kUnit);
    return false;
  }
  n = GetAt(GetUpperBound());
  return true;
}

CString CTaskRunI::StateToStr(TRunningState state) {
  switch (state) {
    case READY: return "READY";
    case RUNNING: return "RUNNING";
    case DONE: return "DONE";
  }
  ST_INTERNAL_ERROR(kUnit);
  return "INTERNAL ERROR";
}

CString CTaskRunI::StateToStr(TResultState state) {
  switch (state) {
    case OK: return "OK";
    case PARTIAL: return "PARTIAL";
    case SKIPPED: return "SKIPPED";
    case CANCELED: return "CANCELED";
    case FAILED: return "FAILED";
  }
  // Reached only by a number that is no enumerator, such as 4, which lies in the gap before
  // FAILED.
  ST_INTERNAL_ERROR(kUnit);
  return "INTERNAL ERROR";
}
