// The vector layer: what everything above storage (maps, bit vectors, value
// domains, the column layer) uses of the vector manager. Registers name
// vectors in one tree rooted in the database; a connection's registers,
// buffers and temporaries belong to the one thread bound to it.
//
// Pins and holders: `getaddr`/`freeaddr` count address pins (`xrefs`),
// `vec_get1`/`inuse -= 1` count holders (`inuse`); each caller balances its
// own. Internal inconsistencies and caller faults that would corrupt data
// are fatal (cor::error); nothing here returns an error except `vec_mount`
// (the lower layers' mount codes) and `vec_attach` (no free slot, or no
// memory the cache can spare for a session: `mm_trymalloc`).
#pragma once

#include <cstdint>

#include "engine/mm/mmblock.h"
#include "engine/mm/mmtypes.h"
#include "engine/sort/sort.h"
#include "engine/tst/tdebug.h"
#include "engine/vm/vmtypes.h"

constexpr UINT VM_MAXCONN = 127;    // connections 0..126
constexpr UINT VM_NOCONN = 127;     // connection number of no connection
constexpr UINT VM_NOSLOT = ~UINT{0};       // vec_attach: every connection slot taken
constexpr UINT VM_NOMEMORY = ~UINT{0} - 1; // vec_attach: the cache cannot spare a session's memory
constexpr UINT VM_NREGS = 256;      // registers of a connection, 0..255
constexpr UINT VM_FIRSTREG = 4;     // registers 0..3 are fixed
constexpr UINT VM_NBUCKETS = 4096;  // register hash buckets
constexpr UINT VM_DATASIZE = 0x100000;
constexpr UINT VM_SORTSIZ = 131072;     // sort and auxiliary buffers, 8-byte entries
constexpr UINT VM_REMBUFSIZ = 16384;    // removal buffer, SORTWORK4 entries
constexpr UINT VM_TEMPROOT_ELTS = 127;  // one temporary vector per connection
constexpr UINT VM_TEMPVEC_ELTS = 15;    // a fresh temporary vector
constexpr UINT VM_TVC_CLASSES = 13;     // block cache: size classes 1..13
// Elements of the root vector a new database gets: 1 the temporary-vector
// root, 2 the column layer's root. The root never grows: every connection
// caches its address.
constexpr UINT VM_ROOT_ELTS = 2;
// The root version a new database is given, the lowest a mount accepts.
constexpr UINT VM_ROOT_VERSION = 2;

// Sequential reader or writer state over one vector; context register k
// belongs to register k. How each kind uses the fields is the kind's own.
struct CTXREG {
  VMREG* base_vec;
  VHDR* ptr_vhdr;
  BYTE* ptr_data;
  REGNUM seg_vec;
  UINT phys_len;
  UINT unpk_descr;
  PELT curr_element;
  UBINT beg_index;
  UBINT beg_count;
  UBINT end_index;
  UBINT end_count;
  UBINT bit_index;
  UBINT bit_count;
  UBINT bit_final;
  UBINT left_len;
  UBINT right_len;
  UINT unit_VRG;
  BYTE bit_lit[12];
};
static_assert(sizeof(CTXREG) == 128);

// A connection's bit-vector generator; its operations belong to the bit
// vectors.
struct BGEN {
  VMREG* reg0;
  VMREG* root_vec;
  VMREG* seg_vec;
  VMREG* target_vec;
  BYTE* genp;
  BYTE* genend;
  BYTE* genbuf;
  UINT bufnum;
  UINT lcelen;
  POSN curr_bits;
  BITS curr_ones;
  POSN prior_bits;
  BITS prior_ones;
  POSN head_bits;
  UINT pack_buffer;
  UINT cbne_SRG;
  BITS cbne_len;
  UINT last_descr;
  UINT initf;
};

// ---- start-up, mount, connections (vinit) ----
// Starts the page manager (fatal when it fails) and the vector manager,
// and plugs its version line, dump and connection numbers into the crash
// report. Runs once, before any mount.
int vec_startup();
// Stops the page manager; gives the crash-report hooks back.
void vec_shutdown();
// Mounts the database: a negative code of the layers below (nothing
// mounted, nothing written), 0 when this mount created the database (boot
// vector, root and a checkpoint), else its frame count. Fatal for a root
// version below 2.
int vec_mount(const char* dpath);
// Both fatal while connections remain attached.
void vec_dismount();
void vec_crash();
// A new connection's number; VM_NOSLOT when all are taken, VM_NOMEMORY when
// the cache cannot spare the session's memory (nothing is taken then). The
// caller binds its thread (key 0 = number + 1).
UINT vec_attach();
// Gives everything of the connection back; fatal for an empty slot or while
// it holds a big buffer.
void vec_detach(UINT dbcnum);
UINT vec_getdbcnum();
void vec_set_user(UINT dbcnum);
// Register 2 of the connection (the root); fatal for a bad or empty slot.
VID vec_getroot(UINT dbcnum);
// These four do not check the connection number.
VID vec_reg0(UINT dbcnum);
NCLK* vec_ruse(UINT dbcnum);
BGEN* vec_bgen(UINT dbcnum);
BYTE* vec_datapage(UINT dbcnum);
UINT vec_datasize();
void vec_nclkinit(UINT dbcnum);
// The connection's buffers and their sizes in entries; they belong to the
// connection until detach (the auxiliary one is made on first use).
void* vec_auxbuf(UINT dbcnum, UINT* auxsizp);
void* vec_sortbuf(UINT dbcnum, UINT* sortsizp);
SORTWORK4* vec_rembuf(UINT dbcnum, UINT* remsizp);
// The connection's bit dataflow machine: bytes bytes (the bit layer's
// machine size) made on first use, freed at detach.
void* vec_dfm(UINT dbcnum, UINT bytes);
// Big buffers: lent cache pages, else mapped memory, halved until the
// machine can give it; at most one per connection.
void* vec_bigbuf(UINT dbcnum, UINT* bigbufsizp);
UBINT vec_bigbuf_avail();
void vec_bigbuf_alloc(UINT dbcnum, UBINT elts);
void vec_bigbuf_free(UINT dbcnum);
// Tests: the memory the machine has available for a mapped big buffer
// (null: the system's figure).
void vec_set_memavail_hook(uint64_t (*fn)());

// ---- temporaries and the block cache (vinit) ----
// An empty register for the next temporary; give temporaries back with
// vec_freetemp in reverse order (any other is fatal).
VID vec_gettemp(UINT dbcnum);
void vec_freetemp(CVID vec);
VID vec_newtemp(UINT* ndx2cnt);
void vec_oldtemp(UINT dbcnum);
// The block cache (temporary pool, classes 1 to 13): 1 when vec now owns a
// block of class bsiz (or reuses its own); 0 when the cache took vec's
// block (vec must be unpinned).
UINT vec_gettvcvec(CVID vec, UINT bsiz, UINT reused);
UINT vec_puttvcvec(CVID vec);

// ---- registers (vreg) ----
// The register of element elt of vec's compound block, its inuse raised;
// the holder lowers inuse when done. Fatal when no register is left.
VID vec_get1(CVID vec, PELT elt);
// Loads the register again from its parent's element (after a move).
void vec_reget1(CVID vec);
// A register of element elt of vec is cached (held or not).
bool vec_haskid(CVID vec, PELT elt);
// Fatal for registers 0 to 3 and for a register with an address pin.
void vec_freereg(CVID vec);
// Frees every child register of elements elt and up, recursively,
// whatever their use count.
void vec_freefamily(CVID vec, PELT elt);

// ---- creation, removal, copy and sizing (vcreate) ----
// Bytes of a block of elts elements of eltsize bytes.
UINT vec_blkbytes(PELT elts, UINT eltsize);
// A new block of the kind replaces what the register held; the parent's
// element names it. Returns its header, addressed, unless NOADDR_VFLAG was
// set (then only a non-null marker).
VHDR* vec_create(CVID vec, VTYPE type, PELT elts, UINT eltsize);
// cnt children of vec (kids[1..cnt]: element counts in, registers out, each
// held and addressed) placed in one page.
void vec_createm(REGNUM* kids, CVID vec, VTYPE type, POOL pool, UINT esiz, PELT cnt);
// The register becomes the value (below 2^63; its block is removed).
void vec_atomic(CVID vec, UBINT value);
// how 0: descendants only (elements cleared); 1: and the block (pins
// dropped; the caller writes the parent's element); 2: and the parent's
// element. Descendants' registers are freed whatever their use count.
void vec_remove(CVID vec, UINT how);
// Frees (offset, frame) pairs frame by frame; the list is sorted.
void vec_removeblks(SORTWORK4* list, UINT N);
// dst becomes an independent copy of src, descendants included; both are
// left unaddressed.
void vec_copy(CVID dst, CVID src);
// src must be unaddressed; afterwards it is empty.
void vec_move(CVID dst, CVID src);
// As vec_move, but a block of another pool is copied into dst's own: a move
// takes the block with its pool, and a temporary block moved into a stored
// vector is neither checkpointed nor kept by a rollback.
void vec_move_into(CVID dst, CVID src);
// Grow or shrink the block to hold bytes; the block stays addressed.
VHDR* expandvec(CVID vec, UINT bytes);
VHDR* shrinkvec(CVID vec, UINT bytes);
void vec_zero(CVID vec, PELT elt);
// Bytes of the vector's blocks and all its descendants'.
UBINT vec_size(CVID vec);
// Both leave the block addressed when it was not (with DIRTY_VFLAG set).
void insertpelt(CVID vec, PELT elt, PELT elts);
void deletepelt(CVID vec, PELT elt, PELT elts);
// The k runs (at, lens) deleted as deletepelt would delete them one after
// another, at numbered before the call, ascending and apart: kids freed in
// the same order, the block moved at the same deletions and left byte for
// byte as those calls leave it, each stretch up to a move compacted once.
void deletepelt_runs(CVID vec, const PELT* at, const PELT* lens, UINT k);
// Tests: deletepelt_runs frees a run's kids and moves the stretch after it
// in one pass over the block (true, the default) or frees all the kids of
// a stretch before its moves (false); returns the setting before. Both
// store the same bytes.
bool deletepelt_runs_one_pass_set(bool on);

// ---- diagnostics (vdump) ----
void vm_ver();
void vm_dump();
