// The bodies of rtnCopyIn and rtnCopyOut (exec/rtn.h), inline for the
// cursor's fetch, which checks a list once and copies it on every row.
#pragma once

#include <cstring>

#include "server/jastrel/exec/psm/rtnblob.h"
#include "server/jastrel/exec/qep.h"
#include "server/jastrel/util/except.h"

// The number types' 16-byte slot takes the inline copy.
inline void rtnCopySlot(char* to, const char* from, int64_t lSize) {
  if (lSize == 16)
    memcpy(to, from, 16);
  else
    memcpy(to, from, static_cast<size_t>(lSize));
}

// The internal checks of an argument list against the plan's descriptors:
// no more entries than descriptors, each entry's lSize its descriptor's.
inline void rtnCheckList(const qepInt* pstInt, int64_t sNint, const char* pcAct) {
  const int64_t n = rtnGetWord(pcAct);
  XASSERT(n >= 0 && n <= sNint);
  const char* e = pcAct + RTN_WORD;
  for (int64_t i = 0; i < n; i++, pstInt++, e += RTN_PENT_SIZE) {
    const int64_t lSize = rtnGetWord(e);
    XASSERT(lSize == pstInt->lSize);
  }
}

// True when every entry of the list is a 16-byte slot in the plan's thread
// memory: the cursor's fetch then copies the list by the loop below.
inline bool rtnListPlain16(const qepInt* pstInt, const char* pcAct) {
  const int64_t n = rtnGetWord(pcAct);
  const char* e = pcAct + RTN_WORD;
  for (int64_t i = 0; i < n; i++, pstInt++, e += RTN_PENT_SIZE)
    if (rtnGetWord(e) != 16 || pstInt->lSize != 16 || pstInt->lOffset <= 0) return false;
  return true;
}

inline void rtnCopyOutPlain16(const qepInt* pstInt, const char* pcAct, char* pcRtn, const char* pcThrmem) {
  const int64_t n = rtnGetWord(pcAct);
  const char* e = pcAct + RTN_WORD;
  for (int64_t i = 0; i < n; i++, pstInt++, e += RTN_PENT_SIZE)
    memcpy(pcRtn + rtnGetWord(e + 8), pcThrmem + pstInt->lOffset, 16);
}

inline const char* rtnCopyInList(const qepInt* pstInt, const char* pcAct, const char* pcRtn, char* pcQep) {
  const int64_t n = rtnGetWord(pcAct);
  const char* e = pcAct + RTN_WORD;
  for (int64_t i = 0; i < n; i++, pstInt++, e += RTN_PENT_SIZE)
    rtnCopySlot(pcQep + pstInt->lOffset, pcRtn + rtnGetWord(e + 8), rtnGetWord(e));
  return e;
}

inline const char* rtnCopyOutList(const qepInt* pstInt, const char* pcAct, char* pcRtn, const qepSo* pstQep) {
  const int64_t n = rtnGetWord(pcAct);
  const char* thr = pstQep->pcThrmem;
  const char* data = pstQep->pstHdr->pcDataSegment;
  const char* e = pcAct + RTN_WORD;
  for (int64_t i = 0; i < n; i++, pstInt++, e += RTN_PENT_SIZE) {
    const int64_t off = pstInt->lOffset;
    rtnCopySlot(pcRtn + rtnGetWord(e + 8), off > 0 ? thr + off : data - off, rtnGetWord(e));
  }
  return e;
}
