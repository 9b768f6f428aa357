// Strings in one-block byte vectors: the operands and results the column
// layer's string functions carry.
#include <cstring>

#include "engine/cmp/cmp.h"
#include "engine/tst/terror.h"

void str_asc2byte(CVID dst, const char* srcp, UINT nbytes) {
  if (nbytes >= VHDR_MAXLEN) cor::error("str_asc2byte(): REGNUM: %u nbytes GT MAX: %u\n", dst->regnum, nbytes);
  dst->vflag &= ~NOADDR_VFLAG;
  BYTE* b = reinterpret_cast<BYTE*>(vec_create(dst, BYTE_TYPE, nbytes + 1, 1));
  if (nbytes) std::memcpy(b + 4, srcp, nbytes);
  b[4 + nbytes] = 0;
  dst->vflag |= DIRTY_VFLAG;
  freeaddr(dst);
}

UINT str_byte2asc(char* dstp, CVID src, UINT nbytes) {
  if (src->vtype != BYTE_TYPE || src->physlen == 0)
    cor::error("str_byte2asc(): wrong VTYPE: REGNUM: %u\n", src->regnum);
  UINT cnt = src->physlen - 1 < nbytes ? src->physlen - 1 : nbytes;
  const BYTE* b = reinterpret_cast<const BYTE*>(getaddr(src));
  if (cnt) std::memcpy(dstp, b + 4, cnt);
  freeaddr(src);
  return cnt;
}
