// The page manager's record transfers.
#include <ctime>
#include <set>

#include "engine/cpu2/cpu_abort.h"
#include "engine/fm/fm.h"
#include "engine/mm/mm.h"
#include "engine/tst/tdebug.h"
#include "engine/tst/terror.h"
#include "engine/tst/tmutex.h"

namespace {

// Moves records between the cache and the record-file manager, handing failed transfers to
// cor::error. Header records pass through mm_updatetarget, which chooses between rewriting in
// place and taking a new record, using the set that mm_commit_done empties. readpage and writepage
// carry data pages, using the temporary file for temporary pools; readpage also checks what it
// loaded against the frame's header entry.
UINT now() { return static_cast<UINT>(std::time(nullptr)); }

}  // namespace

UINT mm_readrecord(RECORD record, void* buf) {
  int st = fm_readrecord(record, buf);
  if (st) cor::error("mm_readrecord(): record: %#x status: %d\n", record, st);
  return 0;
}

void mm_writerecord(RECORD record, const void* buf) {
  // Read-write lock 0 is the record-file manager's, around the transfer
  // alone: held here it would be held while waiting for mutex 3.
  int st = fm_writerecord(record, buf);
  if (st) cor::error("mm_writerecord(): record: %#x status: %d\n", record, st);
}

namespace {

// Header-frame and header-map records written since the last commit; they
// may be rewritten in place. Any other record may be named by the committed
// checkpoint, which a crash before the next commit must find unchanged.
std::set<RECORD>& fresh_records() {
  static std::set<RECORD> s;
  return s;
}

}  // namespace

// After a commit the set's records may themselves be named by the checkpoint, so the next change
// of one must go to a new record.
void mm_commit_done() { fresh_records().clear(); }

UINT mm_updatetarget(RECORD* record) {
  RECORD cur = *record;
  // With *record 50 not in the set, a new record, say 51, is stored and 50 is given up for after
  // the commit; a second call finds 51 and returns 0.
  if (cur && fresh_records().count(cur)) return 0;
  RECORD nr = fm_newrecord();
  if (cur) mm_free_after_commit(cur);
  fresh_records().insert(nr);
  *record = nr;
  return 1;
}

UINT mm_updaterecord(RECORD* record, const void* buf) {
  UINT changed = mm_updatetarget(record);
  mm_writerecord(*record, buf);
  return changed;
}

void readpage(const CACHE* cp, POOL pool, RECORD record) {
  PAGE page = cp->page;
  CACHE& c = mdata->cachectl[page];
  if (mm_traced('I'))
    printd(cor_debugary['M'] - 1, 'I', 1, "readpage(): PG:%#x PO:%#x FR:%#x R:%#x %u\n", page, UINT{pool}, c.pframe, record, now());
  if (pool == FREE_POOL) cor::error("readpage(): FREE_POOL: FR: %#x R: %#x\n", c.pframe, record);
  // Set before the page lock is dropped for the transfer, so that others can see the bytes are not
  // there yet.
  c.pxrefs |= INTRANSIT_PXREFS;
  pglock_free(page);
  BYTE* buf = mdata->pagetable[page];
  if (pool_temporary(pool)) {
    int st = fm_readtmprec(record, buf);
    if (st) cor::error("mm_readtmprec(): record: %#x status: %d\n", record, st);
  } else {
    int st = fm_readrecord(record, buf);
    if (st) cor::error("mm_readrecord(): record: %#x status: %d\n", record, st);
  }
  MHDR built;
  build_mhdr(cp, &built);
  pglock_get(page);
  const FHDR* fh = resident_fhdr(c.pframe);
  // Bits outside the mask are ignored: maps 0x100003 and 0x100000 compare equal.
  bool ok = fh && fh->m.boffs[0] != FREE_POOL &&
            ((fh->m.availmap ^ built.availmap) & MM_AVAILMASK) == 0;
  for (UINT k = 1; ok && k <= MM_NCLASS; k++) ok = fh->m.boffs[k] == built.boffs[k];
  if (!ok) cor::error("readpage(): FRAME/RECORD mismatch: FRAME: %#x RECORD: %#x\n", c.pframe, record);
  c.pxrefs &= ~INTRANSIT_PXREFS;
  pglock_signal(page);
}

int writepage(const CACHE* cp, POOL pool, RECORD record) {
  if (mm_traced('I'))
    printd(cor_debugary['M'] - 1, 'I', 1, "writepage(): PG:%#x PO:%#x FR:%#x R:%#x %u\n", cp->page, UINT{pool}, cp->pframe, record,
           now());
  if (pool == FREE_POOL) cor::error("writepage(): FREE_POOL: FR: %#x R: %#x\n", cp->pframe, record);
  const BYTE* buf = mdata->pagetable[cp->page];
  if (pool_temporary(pool)) {
    int st = fm_writetmprec(record, buf);
    // A full disk under a temporary pool is the one failure returned to the caller.
    if (st && fm_disk_full(st)) {
      col_note_diskfull(tst_getdbcnum(), fm_tmpfile_path());
      return st;
    }
    if (st) cor::error("mm_writetmprec(): record: %#x status: %d\n", record, st);
    return 0;
  }
  int st = fm_writerecord(record, buf);
  if (st) cor::error("mm_writerecord(): record: %#x status: %d\n", record, st);
  return 0;
}
