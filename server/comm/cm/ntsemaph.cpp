// The server-wide events and mutexes of the program.
#include "server/comm/cm/cm.h"

// Creates and closes the events and mutexes shared across the server, with a zero handle standing
// for one that does not exist. The governor's wake event must be created here before startGovernor
// waits on it.
EVENTHANDLE x_hEventGovWakeUp = 0;

int64_t XCreateOSEventSems() {
  EVENTHANDLE* events[] = {&x_hEventServerExit, &x_hEventEngineThreadStarted, &x_hEventGovWakeUp,
                           &x_hEventEngineThreadFree};
  for (EVENTHANDLE* e : events) {
    if (WdbEventCreate(e, nullptr, false) != COSI_OK) {
      // Closes the events already created, so a failure leaves none behind.
      XDestroyOSEventSems();
      return -1;
    }
  }
  return 0;
}

int64_t XCreateOSMutexSems() {
  if (WdbMutexCreate(&x_hEngineControlSem, nullptr, false) != COSI_OK) return -1;
  if (WdbMutexCreate(&x_hCmListSem, nullptr, false) != COSI_OK) return -1;
  return 0;
}

int64_t XDestroyOSEventSems() {
  EVENTHANDLE* events[] = {&x_hEventServerExit, &x_hEventEngineThreadStarted, &x_hEventGovWakeUp,
                           &x_hEventEngineThreadFree};
  // Skipping zero handles lets this run after a partial creation.
  for (EVENTHANDLE* e : events)
    if (*e) WdbEventClose(e);
  return 1;
}

int64_t XDestroyOSMutexSems() {
  if (x_hEngineControlSem) WdbMutexClose(&x_hEngineControlSem);
  if (x_hCmListSem) WdbMutexClose(&x_hCmListSem);
  return 1;
}
