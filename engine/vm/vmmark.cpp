// Block marking: the header word of a new block and the copy of a body from
// one block into another.
#include <cstring>

#include "engine/tst/terror.h"
#include "engine/vm/vmtypes.h"

void vec_mark(VHDR* vhdrp, UINT type, UINT elts, UINT eltsize) {
  UINT lg;
  switch (eltsize) {
    case 1: lg = 0; break;
    case 2: lg = 1; break;
    case 4: lg = 2; break;
    case 8: lg = 3; break;
    default: cor::error("vec_mark(): bad eltsize: %u\n", eltsize);
  }
  // A longer count would spill into the kind bits.
  if (elts > VHDR_MAXLEN) cor::error("vec_mark(): elts GT MAX: %u\n", elts);
  VHDR h{vhdrp->word & (VHDR::BLKSIZ_MASK << VHDR::BLKSIZ_SHIFT)};
  h.set_length(elts);
  h.set_type(type);
  h.set_elt_siz(lg);
  vhdrp->word = h.word;
  if (eltsize == 8) reinterpret_cast<uint32_t*>(vhdrp)[1] = 0;
}

void vec_copy_body(void* dstp, const void* srcp, UINT veclen) {
  // Whole paragraphs: both are buddy blocks of at least one paragraph, so the
  // rounding stays inside them.
  size_t end = (size_t{veclen} + 4 + 15) & ~size_t{15};
  std::memmove(static_cast<BYTE*>(dstp) + 4, static_cast<const BYTE*>(srcp) + 4, end - 4);
}
