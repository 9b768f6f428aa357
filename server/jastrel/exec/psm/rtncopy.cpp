// Value copies between a routine's thread memory and a plan's value slots.
#include "server/jastrel/exec/psm/rtncopy.h"

#include "server/jastrel/exec/rtn.h"

const char* rtnCopyIn(const qepInt* pstInt, int64_t sNint, const char* pcAct, const char* pcRtn, char* pcQep) {
  rtnCheckList(pstInt, sNint, pcAct);
  return rtnCopyInList(pstInt, pcAct, pcRtn, pcQep);
}

const char* rtnCopyOut(const qepInt* pstInt, int64_t sNint, const char* pcAct, char* pcRtn, const qepSo* pstQep) {
  rtnCheckList(pstInt, sNint, pcAct);
  return rtnCopyOutList(pstInt, pcAct, pcRtn, pstQep);
}
