// Value copies between a routine's thread memory and a plan's value slots.
#include <cstring>

#include "server/jastrel/exec/psm/rtnblob.h"
#include "server/jastrel/exec/qep.h"
#include "server/jastrel/exec/rtn.h"
#include "server/jastrel/util/except.h"

namespace {

// The entry of list position i, after the count word at pcAct.
rtnPent entryAt(const char* pcAct, int64_t i) {
  const char* p = pcAct + RTN_WORD + i * RTN_PENT_SIZE;
  return {rtnGetWord(p), rtnGetWord(p + 8), rtnGetWord(p + 16)};
}

// The number types' 16-byte slot takes the inline copy: a library call per
// value would cost a cursor's fetch about as much as its traversal.
inline void copySlot(char* to, const char* from, int64_t lSize) {
  if (lSize == 16)
    memcpy(to, from, 16);
  else
    memcpy(to, from, static_cast<size_t>(lSize));
}

}  // namespace

const char* rtnCopyIn(const qepInt* pstInt, int64_t sNint, const char* pcAct, const char* pcRtn, char* pcQep) {
  const int64_t n = rtnGetWord(pcAct);
  XASSERT(n >= 0 && n <= sNint);
  for (int64_t i = 0; i < n; i++, pstInt++) {
    const rtnPent e = entryAt(pcAct, i);
    const int64_t lSize = e.lSize;
    XASSERT(lSize == pstInt->lSize);
    copySlot(pcQep + pstInt->lOffset, pcRtn + e.lOffset, lSize);
  }
  return pcAct + RTN_WORD + n * RTN_PENT_SIZE;
}

const char* rtnCopyOut(const qepInt* pstInt, int64_t sNint, const char* pcAct, char* pcRtn, const qepSo* pstQep) {
  const int64_t n = rtnGetWord(pcAct);
  XASSERT(n >= 0 && n <= sNint);
  const char* thr = pstQep->pcThrmem;
  const char* data = pstQep->pstHdr->pcDataSegment;
  for (int64_t i = 0; i < n; i++, pstInt++) {
    const rtnPent e = entryAt(pcAct, i);
    const int64_t lSize = e.lSize;
    XASSERT(lSize == pstInt->lSize);
    const int64_t off = pstInt->lOffset;
    copySlot(pcRtn + e.lOffset, off > 0 ? thr + off : data - off, lSize);
  }
  return pcAct + RTN_WORD + n * RTN_PENT_SIZE;
}
