// Helpers of the layer's tests: exceptions travel by pointer, so a test
// catches, checks and deletes them.
#pragma once

#include "platform/afx/afxexc.h"

// True when f throws an E*; any exception object is deleted.
template <class E, class F>
bool ThrowsPtr(F&& f) {
  try {
    f();
  } catch (E* e) {
    e->Delete();
    return true;
  } catch (CException* e) {
    e->Delete();
  }
  return false;
}

// The cause of the archive exception f throws, or -1 when it throws none.
template <class F>
int ArchiveCause(F&& f) {
  try {
    f();
  } catch (CArchiveException* e) {
    int cause = e->m_cause;
    e->Delete();
    return cause;
  } catch (CException* e) {
    e->Delete();
    return -2;
  }
  return -1;
}
