// The page manager's block calls: what the vector layer (engine/vm/vm.h)
// and the vector kinds above it need of vector storage in frames, without
// the rest of the page manager.
#pragma once

#include "engine/mm/mmtypes.h"
#include "engine/sort/sort.h"
#include "engine/vm/vmtypes.h"

// A register's block is pinned while its xrefs is non-zero: the register then
// holds one reference on the page, which keeps the frame there.
VHDR* getaddr(CVID vec);
void freeaddr(CVID vec);
UINT getvhdr(CVID vec);
void dirtyaddr(CVID vec);
// what: 0 any frame, 1 the register's current page first, 2 only a page with
// room, returned locked and referenced (findblk).
// Fatal: SAMEPAGE_VFLAG with no room in the reserved page, a request above
// 1 MiB, and a PP-list that offers a page on a class neither the page's own
// lists nor its frame account for (ppl_astray, looked at only when an offered
// page has no room after its lists caught up), which a scan would offer on
// every try until the million tries ran out (in runs of the relation layer's
// load, index and tuple tests on two busy cores, no placement took a third
// try).
VHDR* getblk(CVID vec, POOL pool, UINT bytes, UINT what);
// On a new frame it may take a whole-frame block.
PAGE findblk(CVID vec, POOL pool, UINT bytes);
// Deletes a reserved new frame nothing was placed in.
void freeblk(PAGE page);
VHDR* newblk(CVID vec, UINT bytes);
VHDR* expblk(CVID vec, UINT bytes);
VHDR* shrinkblk(CVID vec, UINT bytes);
// N blocks of one frame: tid = offset in paragraphs, eid = frame (the first
// entry's).
void removeblks(SORTWORK4* list, UINT N);
UBINT getcmpelt(CVID vec, PELT elt);
void putcmpelt(CVID vec, PELT elt, UELT value);
// Finds the parent `regnum - parent` places before the register.
void regetcmpelt(CVID vec);
UBINT getpelt(CVID vec, PELT elt);
void putpelt(CVID vec, PELT elt, UBINT value);
UBINT getpelt_novec(FRAME frame, UINT boff, PELT elt);
void putpelt_novec(FRAME frame, UINT boff, PELT elt, UBINT value);
// Entries: eid = frame, tid = request number (0: carried over); rewritten as
// tid 0, eid = frame, distinct frames first. Result: distinct frames, or 0
// when the read-ahead queue filled up. One entry per frame is kept; cached
// frames are aged and the others queued in request order. When the queue
// fills, only the requests that went out count as issued.
UINT nextaddrs(SORTWORK4* list, UINT N);
void nextaddr(FRAME frame);
UINT rootframe();
UINT rootoffset();
