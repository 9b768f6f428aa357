// The free-record structure: free record numbers kept in 1 MiB pages that
// live in free records of the database themselves, copied on write so that
// the last checkpoint's pages are never overwritten before the next one has
// committed.
#include <string.h>

#include <algorithm>
#include <functional>

#include "engine/fm/fmdata.h"
#include "engine/fs/pops.h"
#include "engine/tst/terror.h"
#include "engine/tst/tmutex.h"

namespace {

UINT cap() { return fm_side().frs_cap; }

void unname(RECORD r);

bool is_named(RECORD r) {
  const auto& v = fm_side().protect;
  return std::binary_search(v.begin(), v.end(), r);
}

void frec_read(RECORD rec, RECORD* page) {
  corthr_record(rec, IO_RF);
  int rc = fm_readrecord_nolock(rec, page);
  corthr_errcode(rec, static_cast<UINT>(rc));
  if (rc != 0) cor::error("fm_frec_read(): read error: %d\n", rc);
}

void frec_write(RECORD rec, const RECORD* page) {
  // Record 0 is the CONFIG record; a record the last checkpoint names must
  // survive until the next one commits.
  if (rec == 0 || is_named(rec)) cor::error("fm_frec_write(): record %u is not a free home\n", rec);
  // A home comes back to a page of the structure often (the lowest free
  // records): only what differs from its image is written.
  uint8_t* buf;
  uint64_t pages[FS_RECPAGES / 64];
  const bool known = fm_image_take(rec, page, &buf, pages);
  int rc = fm_image_write_holding(rec, buf, known, pages, IO_WF);
  if (rc != 0) cor::error("fm_frec_write(): write error: %d\n", rc);
}

// The current page gives up its home: it is emptied below the count of the
// last checkpoint, whose pages must stay as they are.
void page_emptied() {
  fdata->fixpage[fdata->numfrecs / cap()] = 0;
  fdata->pageflag = 2;
  if (fdata->minixpage) {
    fdata->minixpage = 0;
    fdata->ixrec[0] = 0;
    fdata->ixflag = 2;
  }
}

// Removes the lowest entry of a non-empty current page.
RECORD pop_lowest() {
  UINT p = fdata->numfrecs % cap();
  if (p == 0) p = cap();  // a full page just loaded
  RECORD r = fdata->frecpage[p - 1];
  fdata->frecpage[p - 1] = 0;
  fdata->numfrecs--;
  if (fdata->numfrecs < fdata->lowwater) {
    fdata->lowwater = fdata->numfrecs;
    if (p == 1) page_emptied();
  }
  return r;
}

// Inserts into the current page, kept in decreasing order.
void page_insert(RECORD r, UINT p) {
  RECORD* pg = fdata->frecpage;
  RECORD* at = std::lower_bound(pg, pg + p, r, std::greater<RECORD>());
  memmove(at + 1, at, static_cast<size_t>(pg + p - at) * sizeof(RECORD));
  *at = r;
}

void sort_desc(RECORD* a, UINT n) { std::sort(a, a + n, std::greater<RECORD>()); }

// Entry removal from the front of the current page (the database shrinks
// past a descending run just below its end).
void shrink_run() {
  fileconfig& f = fm_fcnf();
  UINT p = fdata->numfrecs % cap();
  UINT k = 0;
  while (k < p && fdata->frecpage[k] == f.recordcount - k) k++;
  if (k == 0) return;
  memmove(fdata->frecpage, fdata->frecpage + k, static_cast<size_t>(p - k) * sizeof(RECORD));
  memset(fdata->frecpage + (p - k), 0, static_cast<size_t>(k) * sizeof(RECORD));
  f.recordcount -= k;
  fdata->numfrecs -= k;
  if (fdata->numfrecs < fdata->lowwater) {
    fdata->lowwater = fdata->numfrecs;
    if (p == k) page_emptied();
  }
}

RECORD take() {
  fileconfig& f = fm_fcnf();
  UINT N = fdata->numfrecs;
  UINT p = N % cap();
  if (p > 0) return pop_lowest();
  if (fdata->pageflag == 1) {
    RECORD r = fdata->fixpage[N / cap()];
    fdata->fixpage[N / cap()] = 0;
    fdata->pageflag = 0;
    unname(r);
    return r;
  }
  if (N == 0) {
    if (fdata->ixflag == 1) {
      RECORD r = fdata->ixrec[0];
      fdata->ixflag = 0;
      fdata->ixrec[0] = 0;
      if (fdata->pageflag == 2) fdata->pageflag = 0;
      unname(r);
      return r;
    }
    if (f.recordcount + 1 >= f.max_record) cor::error("fm_newrecord(): database full: %u\n", f.recordcount);
    return ++f.recordcount;
  }
  // The current page is empty: the previous full page becomes current.
  fdata->fixpage[N / cap()] = 0;
  UINT k = (N - 1) / cap();
  frec_read(fdata->fixpage[k], fdata->frecpage);
  memset(fdata->frecpage + cap(), 0, (FM_FRS_CAPACITY - cap()) * sizeof(RECORD));
  sort_desc(fdata->frecpage, cap());
  fdata->pageflag = 1;
  return pop_lowest();
}

void release(RECORD r) {
  fileconfig& f = fm_fcnf();
  if (r == 0 || r > f.recordcount) cor::error("fm_freerecord(): bad record: %u RECORDCOUNT: %u\n", r, f.recordcount);
  UINT N = fdata->numfrecs;
  UINT p = N % cap();
  if (r == f.recordcount) {
    f.recordcount--;
    shrink_run();
    return;
  }
  if ((N == 0 && fdata->ixflag != 1) || (N > 0 && fdata->ixflag == 2)) {
    fdata->ixrec[0] = r;
    fdata->ixflag = 1;
    return;
  }
  if (p == 0 && fdata->pageflag != 1) {
    fdata->fixpage[N / cap()] = r;
    fdata->pageflag = 1;
    return;
  }
  if (p > 0 && N == fdata->lowwater && !fdata->checkpointing) {
    fdata->lowwater = N / cap() * cap();
    fdata->pageflag = 2;
    fdata->fixpage[N / cap()] = 0;
    if (fdata->minixpage) {
      fdata->minixpage = 0;
      fdata->ixrec[0] = r;
    } else {
      fdata->fixpage[N / cap()] = r;
      fdata->pageflag = 1;
    }
    return;
  }
  if (p > 0 && fdata->pageflag == 2) {
    fdata->fixpage[N / cap()] = r;
    fdata->pageflag = 1;
    return;
  }
  page_insert(r, p);
  N = ++fdata->numfrecs;
  if (N % cap() != 0) return;
  UINT k = N / cap() - 1;
  RECORD* pg = fdata->frecpage;
  if (pg[cap() - 1] < fdata->fixpage[k]) {
    RECORD home = fdata->fixpage[k];
    unname(home);
    fdata->fixpage[k] = pg[cap() - 1];
    pg[cap() - 1] = 0;
    page_insert(home, cap() - 1);
  }
  frec_write(fdata->fixpage[k], pg);
  fdata->pageflag = 0;
  memset(pg, 0, FM_RECSIZE);
}

// A home for a page of the structure during a checkpoint: the lowest entry of
// the current page (a record free in the last checkpoint or freed since) while
// that leaves the page an entry, else a new record at the end of the
// database.
RECORD checkpoint_home() {
  UINT p = fdata->numfrecs % cap();
  if (p > 1) {
    RECORD r = fdata->frecpage[p - 1];
    fdata->frecpage[p - 1] = 0;
    fdata->numfrecs--;
    if (fdata->numfrecs < fdata->lowwater) fdata->lowwater = fdata->numfrecs;
    return r;
  }
  fileconfig& f = fm_fcnf();
  if (f.recordcount + 1 >= f.max_record) cor::error("fm_checkptFRS(): database full: %u\n", f.recordcount);
  return ++f.recordcount;
}

// A home handed out as a record: its contents no longer matter to anybody.
void unname(RECORD r) {
  auto& v = fm_side().named;
  auto it = std::lower_bound(v.begin(), v.end(), r);
  if (it != v.end() && *it == r) v.erase(it);
}

std::vector<RECORD> current_homes() {
  std::vector<RECORD> h;
  UINT N = fdata->numfrecs;
  if (fdata->ixflag == 1 && fdata->ixrec[0]) h.push_back(fdata->ixrec[0]);
  for (UINT k = 0; k < N / cap(); k++) h.push_back(fdata->fixpage[k]);
  if (fdata->pageflag == 1 && fdata->fixpage[N / cap()]) h.push_back(fdata->fixpage[N / cap()]);
  std::sort(h.begin(), h.end());
  return h;
}

// Homes whose contents a reopen of the state just committed reads.
std::vector<RECORD> protected_homes() {
  std::vector<RECORD> h;
  UINT N = fdata->numfrecs;
  if (N > 0 && fdata->ixflag == 1) h.push_back(fdata->ixrec[0]);
  for (UINT k = 0; k < N / cap(); k++) h.push_back(fdata->fixpage[k]);
  if (N % cap() > 0 && fdata->pageflag == 1) h.push_back(fdata->fixpage[N / cap()]);
  std::sort(h.begin(), h.end());
  return h;
}

void check_states() {
  UINT pf = fdata->pageflag, xf = fdata->ixflag;
  if (pf > 2) cor::error("fm_checkptFRS(): 1: pageflag preserve state error: %u\n", pf);
  if (xf > 2) cor::error("fm_checkptFRS(): 1: ixflag disagrees with pageflag\n");
  if (pf == 1 && xf == 0) cor::error("fm_checkptFRS(): 1: pageflag disagrees with ixflag\n");
  if (pf == 2 && xf == 0) cor::error("fm_checkptFRS(): 1: pageflag preserve state error\n");
  if (pf == 0 && xf == 2) cor::error("fm_checkptFRS(): 1: ixflag preserve state error\n");
}

}  // namespace

RECORD fm_newrecord() {
  CorMutexGuard g(FM_MUTEX);
  return take();
}

RECORD fm_newrecord_nolock() { return take(); }

void fm_freerecord(RECORD record) {
  CorMutexGuard g(FM_MUTEX);
  release(record);
}

void fm_freerecord_nolock(RECORD record) { release(record); }

UINT fm_getfrecs(RECORD* frecary, UINT N) {
  CorMutexGuard g(FM_MUTEX);
  UINT cnt = std::min(N, fdata->numfrecs);
  for (UINT i = 0; i < cnt; i++) frecary[i] = take();
  if (cnt < N && fdata->numfrecs != 0) frecary[cnt++] = take();
  sort_desc(frecary, cnt);
  return cnt;
}

void fm_freefrecs(RECORD* frecary, UINT N) {
  CorMutexGuard g(FM_MUTEX);
  sort_desc(frecary, N);
  for (UINT i = 0; i < N; i++) release(frecary[i]);
}

int fm_dbpackable() {
  CorMutexGuard g(FM_MUTEX);
  return static_cast<uint64_t>(fdata->numfrecs) * 100 > static_cast<uint64_t>(fm_fcnf().recordcount) * 15 ? 1 : 0;
}

void fm_initbackupFRS(wdbconfig* cnf) {
  cnf->fcnf.ixrec[0] = 0;
  cnf->fcnf.numfrecs = 0;
  cnf->fcnf.pageval = 0;
  cnf->fcnf.ixval = 0;
}

void fm_frs_reset() {
  fdata->checkpointing = 0;
  fm_side().named.clear();
  fm_side().protect.clear();
  fm_side().deferred.clear();
}

void fm_openFRS(UINT reclaimf) {
  fileconfig& f = fm_fcnf();
  fm_frs_reset();
  fdata->minixpage = 2;
  fdata->ixrec[0] = f.ixrec[0];
  UINT N = fdata->numfrecs = f.numfrecs;
  fdata->lowwater = N;
  memset(fdata->fixpage, 0, FM_RECSIZE);
  memset(fdata->frecpage, 0, FM_RECSIZE);
  if (f.pageval && !f.ixval) cor::error("fm_openFRS(): pageflag disagrees with ixflag\n");
  if (f.ixval != f.ixrec[0]) cor::error("fm_openFRS(): rec: %u bad IXVAL: %u\n", f.ixrec[0], f.ixval);
  if (N > 0) {
    if (N >= cap() && !f.ixval) cor::error("fm_openFRS(): rec: %u bad IXVAL: %u\n", f.ixrec[0], f.ixval);
    if (f.ixval) {
      frec_read(f.ixrec[0], fdata->fixpage);
      memset(fdata->fixpage + N / cap() + 1, 0, (FM_FRS_CAPACITY - N / cap() - 1) * sizeof(RECORD));
    }
    UINT p = N % cap();
    if (f.pageval) {
      frec_read(f.pageval, fdata->frecpage);
      memset(fdata->frecpage + p, 0, (FM_FRS_CAPACITY - p) * sizeof(RECORD));
      sort_desc(fdata->frecpage, p);
    } else if (p > 0) {
      cor::error("fm_openFRS(): rec: %u bad PAGEVAL: %u\n", fdata->fixpage[N / cap()], f.pageval);
    }
  } else {
    fdata->fixpage[0] = f.pageval;
  }
  fdata->pageflag = f.pageval ? 1 : 0;
  fdata->ixflag = f.ixval ? 1 : 0;
  if (fdata->fixpage[N / cap()] != f.pageval)
    cor::error("fm_openFRS(): rec: %u bad PAGEVAL: %u\n", fdata->fixpage[N / cap()], f.pageval);
  fm_side().named = current_homes();
  fm_side().protect = protected_homes();
  fm_side().stored_count = f.recordcount;

  if (!reclaimf || N <= 128 || static_cast<uint64_t>(N) * 10 <= static_cast<uint64_t>(f.recordcount) * 2) return;
  // More than a fifth of the database is free: rebuild the structure so that
  // the lowest numbers become its homes and the end of the database empties.
  std::vector<RECORD> all;
  all.reserve(N);
  while (fdata->numfrecs > 0) all.push_back(take());
  sort_desc(all.data(), static_cast<UINT>(all.size()));
  size_t hi = 0, lo = all.size();
  release(all[--lo]);
  while (lo - hi > static_cast<size_t>(cap()) + 1) {
    release(all[--lo]);
    for (UINT i = 0; i < cap(); i++) release(all[hi++]);
  }
  while (hi < lo) release(all[hi++]);
}

namespace {

// True when the structure in memory is the one the CONFIG record names.
bool frs_stored() {
  const fileconfig& f = fm_fcnf();
  UINT N = fdata->numfrecs;
  RECORD page = fdata->pageflag == 1 ? fdata->fixpage[N / cap()] : 0;
  RECORD ix = fdata->ixflag == 1 ? fdata->ixrec[0] : 0;
  return N == f.numfrecs && fdata->lowwater == f.numfrecs && page == f.pageval && ix == f.ixval &&
         f.recordcount == fm_side().stored_count;
}

// Writes the structure to homes the last checkpoint does not name. With
// `late`, records that become free only once this CONFIG record is written
// (homes the last checkpoint's structure leaves, deferred frees) are put into
// the current page as plain entries: they are never a home and never written
// before the commit.
void store_frs(bool late) {
  fileconfig& f = fm_fcnf();
  UINT Nc = f.numfrecs;
  fdata->checkpointing = 1;
  if (fdata->lowwater < Nc) {
    check_states();
  } else if (fdata->ixflag == 2) {
    cor::error("fm_checkptFRS(): 2: ixflag preserve state error\n");
  } else if (fdata->pageflag == 2) {
    cor::error("fm_checkptFRS(): 2: pageflag preserve state error\n");
  } else if (fdata->pageflag == 1 && fdata->ixflag == 0) {
    cor::error("fm_checkptFRS(): 2: pageflag disagrees with ixflag\n");
  }
  auto page_home = [] { return fdata->pageflag == 1 ? fdata->fixpage[fdata->numfrecs / cap()] : 0; };
  auto ix_home = [] { return fdata->ixflag == 1 ? fdata->ixrec[0] : 0; };
  if (!frs_stored() || (late && !fm_side().deferred.empty())) {
    // Every page this checkpoint writes gets a home the last checkpoint does
    // not name: a crash before the CONFIG record is written finds the last
    // checkpoint's pages intact.
    UINT p = fdata->numfrecs % cap();
    if (p == 0 && fdata->pageflag == 2) fdata->pageflag = 0;
    if (p > 0 && (fdata->pageflag != 1 || is_named(page_home()))) {
      RECORD h = checkpoint_home();
      fdata->fixpage[fdata->numfrecs / cap()] = h;
      fdata->pageflag = 1;
    }
    bool need_ix = fdata->numfrecs > 0 || fdata->pageflag == 1;
    if (!need_ix && fdata->ixflag == 2) fdata->ixflag = 0;
    if (need_ix && (fdata->ixflag != 1 || fdata->ixrec[0] == 0 || is_named(fdata->ixrec[0]))) {
      fdata->ixrec[0] = checkpoint_home();
      fdata->ixflag = 1;
    }
    // The lowest numbers become the homes.
    p = fdata->numfrecs % cap();
    RECORD* pg = fdata->frecpage;
    if (fdata->pageflag == 1 && p > 0 && pg[p - 1] < page_home()) {
      RECORD home = page_home();
      unname(home);
      fdata->fixpage[fdata->numfrecs / cap()] = pg[p - 1];
      pg[p - 1] = 0;
      page_insert(home, p - 1);
    }
    if (fdata->ixflag == 1 && p > 0 && pg[p - 1] < fdata->ixrec[0]) {
      RECORD home = fdata->ixrec[0];
      unname(home);
      fdata->ixrec[0] = pg[p - 1];
      pg[p - 1] = 0;
      page_insert(home, p - 1);
    }
    if (late) {
      FmSide& sd = fm_side();
      std::vector<RECORD> now = current_homes();
      std::vector<RECORD> add;
      std::set_difference(sd.named.begin(), sd.named.end(), now.begin(), now.end(), std::back_inserter(add));
      add.insert(add.end(), sd.deferred.begin(), sd.deferred.end());
      // Only into a current page that has a home and keeps room: a page that
      // filled up would need a write of its own. What does not fit stays
      // neither free nor used (space, never data).
      if (p > 0 && fdata->pageflag == 1 && p + add.size() < cap()) {
        for (RECORD r : add) page_insert(r, p++);
        fdata->numfrecs += static_cast<UINT>(add.size());
        sd.deferred.clear();
      }
    }
    UINT N = fdata->numfrecs;
    memset(pg + p, 0, (FM_FRS_CAPACITY - p) * sizeof(RECORD));
    memset(fdata->fixpage + N / cap() + 1, 0, (FM_FRS_CAPACITY - N / cap() - 1) * sizeof(RECORD));
    if (fdata->pageflag != 1) fdata->fixpage[N / cap()] = 0;
    if (p > 0) frec_write(page_home(), pg);
    if (N > 0) frec_write(fdata->ixrec[0], fdata->fixpage);
  }
  f.pageval = page_home();
  f.ixval = ix_home();
  f.ixrec[0] = ix_home();
  f.numfrecs = fdata->numfrecs;
  fdata->lowwater = fdata->numfrecs;
  fdata->minixpage = 2;
  fdata->checkpointing = 0;
  fm_side().stored_count = f.recordcount;
}

}  // namespace

void fm_checkptFRS() { store_frs(false); }

void fm_dismountFRS() {
  if (frs_stored() && fm_side().deferred.empty()) return;
  store_frs(true);
  FmSide& s = fm_side();
  s.named = current_homes();
  s.protect = protected_homes();
}

// After the CONFIG record has committed a checkpoint: homes of the previous
// checkpoint that the new one no longer uses, and records whose frees waited
// for this commit, become free.
void fm_frs_commit() {
  FmSide& s = fm_side();
  std::vector<RECORD> now = current_homes();
  std::vector<RECORD> dead;
  std::set_difference(s.named.begin(), s.named.end(), now.begin(), now.end(), std::back_inserter(dead));
  s.named = std::move(now);
  s.protect = protected_homes();
  std::vector<RECORD> todo = std::move(s.deferred);
  s.deferred.clear();
  todo.insert(todo.end(), dead.begin(), dead.end());
  sort_desc(todo.data(), static_cast<UINT>(todo.size()));
  for (RECORD r : todo) release(r);
}

void fm_set_frs_capacity(UINT n) {
  CorMutexGuard g(FM_MUTEX);
  fm_side().frs_cap = n == 0 || n > FM_FRS_CAPACITY ? FM_FRS_CAPACITY : n;
}

std::vector<RECORD> fm_frs_list() {
  CorMutexGuard g(FM_MUTEX);
  return fm_frs_list_nolock();
}

void fm_set_commit_hook(void (*fn)()) { fm_side().commit_hook = fn; }

std::vector<RECORD> fm_frs_list_nolock() {
  std::vector<RECORD> out;
  UINT N = fdata->numfrecs;
  std::vector<RECORD> page(FM_FRS_CAPACITY);
  for (UINT k = 0; k < N / cap(); k++) {
    frec_read(fdata->fixpage[k], page.data());
    out.insert(out.end(), page.begin(), page.begin() + cap());
  }
  out.insert(out.end(), fdata->frecpage, fdata->frecpage + N % cap());
  std::sort(out.begin(), out.end());
  return out;
}

FrsState fm_frs_state() {
  CorMutexGuard g(FM_MUTEX);
  UINT N = fdata->numfrecs;
  return FrsState{N, fdata->lowwater, fdata->minixpage, fdata->ixflag, fdata->pageflag, fdata->ixrec[0],
                  fdata->pageflag == 1 ? fdata->fixpage[N / cap()] : 0};
}

size_t fm_deferred_count() {
  CorMutexGuard g(FM_MUTEX);
  return fm_side().deferred.size();
}
