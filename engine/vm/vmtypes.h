// Types every part of the vector layer shares: scalar types, vector kinds,
// the block header word, the element of a compound vector, the register and
// its flag bits. The page manager places and addresses blocks through these,
// so this header and the block marking (vmmark) form a library of their own
// that the page manager links.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/mm/mmtypes.h"

using BITFLD = uint32_t;
using REGNUM = uint32_t;
using PELT = uint32_t;
using ELT = uint64_t;
using POSN = uint64_t;
using BITS = uint64_t;
using MVAL = uint64_t;

enum VTYPE : UINT {
  ATOMIC_TYPE = 0,
  BIT_TYPE = 1,
  BYTE_TYPE = 2,
  MAP_TYPE = 5,
  CMPND_TYPE = 9,
  CONNECT_TYPE = 12,
};

// The header word at the start of every stored block: length 0-19, type
// 20-23, availbit 24, elt_siz 25-26, blksiz 27-31. Held as one word with
// explicit shifts so that the stored bit layout never depends on the
// compiler's bit-field order.
struct VHDR {
  BITFLD word;

  static constexpr UINT LENGTH_MASK = 0xfffff;
  static constexpr UINT TYPE_SHIFT = 20;
  static constexpr UINT TYPE_MASK = 0xf;
  static constexpr UINT AVAIL_SHIFT = 24;
  static constexpr UINT ELTSIZ_SHIFT = 25;
  static constexpr UINT ELTSIZ_MASK = 0x3;
  static constexpr UINT BLKSIZ_SHIFT = 27;
  static constexpr UINT BLKSIZ_MASK = 0x1f;

  constexpr UINT length() const { return word & LENGTH_MASK; }
  constexpr UINT type() const { return (word >> TYPE_SHIFT) & TYPE_MASK; }
  constexpr UINT availbit() const { return (word >> AVAIL_SHIFT) & 1; }
  constexpr UINT elt_siz() const { return (word >> ELTSIZ_SHIFT) & ELTSIZ_MASK; }
  constexpr UINT blksiz() const { return word >> BLKSIZ_SHIFT; }

  constexpr void set_length(UINT v) { word = (word & ~LENGTH_MASK) | (v & LENGTH_MASK); }
  constexpr void set_type(UINT v) {
    word = (word & ~(TYPE_MASK << TYPE_SHIFT)) | ((v & TYPE_MASK) << TYPE_SHIFT);
  }
  constexpr void set_elt_siz(UINT v) {
    word = (word & ~(ELTSIZ_MASK << ELTSIZ_SHIFT)) | ((v & ELTSIZ_MASK) << ELTSIZ_SHIFT);
  }
  constexpr void set_blksiz(UINT v) {
    word = (word & ~(BLKSIZ_MASK << BLKSIZ_SHIFT)) | ((v & BLKSIZ_MASK) << BLKSIZ_SHIFT);
  }
};
static_assert(sizeof(VHDR) == 4);

// Largest physical element count of one block.
constexpr UINT VHDR_MAXLEN = 1048572;

// The element of a compound vector: a child's address (genelt, bit 63 set:
// offset 0-15 in paragraphs, ctype 31, frame 32-62) or an atomic value
// (atomelt, bit 63 clear: atomic 0-31, atomhi 32-62); 0 is an empty child.
struct UELT {
  UBINT ueltval;

  constexpr UINT etype() const { return static_cast<UINT>(ueltval >> 63); }
  // genelt
  constexpr UINT offset() const { return static_cast<UINT>(ueltval & 0xffff); }
  constexpr UINT ctype() const { return static_cast<UINT>(ueltval >> 31) & 1; }
  constexpr FRAME frame() const { return static_cast<FRAME>(ueltval >> 32) & 0x7fffffff; }
  // atomelt
  constexpr UINT atomic() const { return static_cast<UINT>(ueltval); }
  constexpr UINT atomhi() const { return static_cast<UINT>(ueltval >> 32) & 0x7fffffff; }
};
static_assert(sizeof(UELT) == 8);

// A child's address as its parent's element.
constexpr UELT uelt_child(FRAME frame, UINT offset, UINT kind) {
  return UELT{UBINT{offset & 0xffffu} | (UBINT{kind > 8} << 31) | (UBINT{frame & 0x7fffffffu} << 32) |
              (UBINT{1} << 63)};
}

struct CTXREG;

struct VMREG {
  UINT xrefs;
  UINT vflag;
  POOL pool;
  UINT inuse;
  REGNUM parent;
  PELT elt;
  REGNUM nexthash;
  REGNUM regnum;
  UINT dbcnum;
  VTYPE vtype;
  CTXREG* ctxreg;
  UBINT vvalue;
  UINT eltsiz;
  UINT physlen;
  ELT elt_count;
  UINT ctx_valid;
  FRAME vframe;
  UINT voffs;
  PAGE vpage;
  const void* srcp;
  VTYPE otype;
  // A connection's registers, context registers and hash table lie at fixed
  // distances in one area (the hash table 65,536 bytes from register 0), so a
  // register takes exactly 128 bytes.
  BYTE spare[28];
};
static_assert(sizeof(VMREG) == 128);

using VID = VMREG*;
using CVID = VMREG* const;
using CTX = CTXREG*;
using CCTX = CTXREG* const;

constexpr UINT KIDS_VFLAG = 0x1;
constexpr UINT DIRTY_VFLAG = 0x2;
constexpr UINT PINKID_VFLAG = 0x4;
constexpr UINT NOADDR_VFLAG = 0x8;
constexpr UINT ZERO_VFLAG = 0x10;
constexpr UINT COPY_VFLAG = 0x20;
constexpr UINT SAMEPAGE_VFLAG = 0x40;
constexpr UINT FETCHED_VFLAG = 0x80;
constexpr UINT SMALLSEG_VFLAG = 0x100;
constexpr UINT REREAD_VFLAG = 0x200;

// Writes the header word of a block: length elts, kind type, element size
// eltsize (1, 2, 4 or 8), availbit 0, blksiz kept; for 8-byte elements the
// following word becomes 0.
void vec_mark(VHDR* vhdrp, UINT type, UINT elts, UINT eltsize);
// Copies the veclen bytes after the header word from the block at srcp to
// the block at dstp in whole 16-byte paragraphs; the destination's header
// word is left as it is.
void vec_copy_body(void* dstp, const void* srcp, UINT veclen);
