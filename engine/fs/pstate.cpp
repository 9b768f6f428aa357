// Minor versions, INDEX files and free records.
#include "engine/fs/pstate.h"

#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/fs/paccess.h"
#include "engine/fs/pint.h"
#include "engine/fs/pops.h"
#include "engine/fs/pupdate.h"
#include "engine/tst/terror.h"
#include "engine/tst/tnt.h"

namespace {

// Keeps the map from database records to physical records of a TEMPORARY file, freezes it into
// numbered minor versions, and recycles physical records that the kept versions no longer need.
// Changes enter a sparse, chunked current map; fs_state_write copies it into a slot, puts that
// slot's INDEX file on disk, then drops older versions and frees the records they shared with no
// other. After a kill, a master rebuilds slots, map and free stack from the INDEX files. The state
// lives in fsdata under the snapshot mutex, which is released around INDEX file reads and writes.
// The last slot in use counts as the newest version.
constexpr RECORD MAX_DBREC = FS_PRP_CHUNKS * FS_PRP_CHUNK;
// The 28 characters of INDEX_FILE_ID and its NUL; the 4-byte entry count after them brings the
// head to the 33 bytes of FS_INDEX_HEAD.
constexpr size_t ID_LEN = 29;
constexpr const char* LEFTOVER = ".new";

// Makes the chunk on first use, so even a plain lookup can allocate. A record number at or past
// MAX_DBREC stops here, before it could index outside ref_table.
RECMAP* cur_entry(RECORD dbrec) {
  FS_CURSTATE& c = fsdata->cur_state;
  if (dbrec >= MAX_DBREC) cor::error("fs_curstate_addrec(): record limit exceeded: changes will be lost\n");
  RECMAP*& chunk = c.ref_table[dbrec / FS_PRP_CHUNK];
  if (!chunk) {
    chunk = static_cast<RECMAP*>(cor_gethmem(&fsdata->curblk, FS_PRP_CHUNK * sizeof(RECMAP)));
    // Setting all bits gives each entry the dbrec 0xFFFFFFFF, which each_cur skips as unused;
    // zeros would pass for entries of record 0.
    memset(chunk, 0xFF, FS_PRP_CHUNK * sizeof(RECMAP));
    c.chunk_count++;
  }
  return &chunk[dbrec % FS_PRP_CHUNK];
}

void put_cur(RECORD dbrec, UINT physrec) {
  RECMAP* e = cur_entry(dbrec);
  // A record is counted on its first entry only; mapping it again just replaces physrec.
  // fs_state_addcur sizes its copy by ref_count, so the count must match the used entries.
  if (e->dbrec != dbrec) {
    e->dbrec = dbrec;
    fsdata->cur_state.ref_count++;
  }
  e->physrec = physrec;
}

// The chunk pointers must be cleared together with the heap they point into, or cur_entry would
// hand out freed memory. File name and minor stay as they are.
void clear_cur() {
  FS_CURSTATE& c = fsdata->cur_state;
  cor_freehmem(&fsdata->curblk);
  memset(c.ref_table, 0, sizeof c.ref_table);
  c.chunk_count = c.ref_count = 0;
}

// Every entry of the current map, ascending by database record.
template <typename Fn>
void each_cur(Fn fn) {
  // A callback that returns false ends the walk early.
  const FS_CURSTATE& c = fsdata->cur_state;
  for (UINT k = 0; k < FS_PRP_CHUNKS; k++) {
    const RECMAP* chunk = c.ref_table[k];
    if (!chunk) continue;
    for (UINT i = 0; i < FS_PRP_CHUNK; i++)
      if (chunk[i].dbrec != 0xFFFFFFFFu && !fn(chunk[i])) return;
  }
}

// Resets fields only: an open fd has to be closed before this, and refs belongs to the stateblk
// heap, so it is not freed here.
void empty_slot(FS_STATE* s) {
  s->filename[0] = 0;
  s->minor = FS_NOSTATE;
  s->ref_count = 0;
  s->fd = -1;
  s->delf = 0;
  s->refs = nullptr;
}

// The slot counts as in use before it is filled, so a caller that fails later but carries on must
// take state_count back, as fs_state_write does.
FS_STATE* next_slot(const char* full) {
  FSDATA* f = fsdata;
  if (f->state_count >= FS_MAXSTATES) cor::error("%s", full);
  FS_STATE* s = &f->state[f->state_count++];
  empty_slot(s);
  return s;
}

std::string index_name(const FS_STATE& s) {
  char b[FM_PATHLEN];
  if (fs_gen_indexfname(b, s.filename, s.minor) != 0) return "";
  return b;
}

void set_name(char* dst, const char* src) { snprintf(dst, FM_PATHLEN, "%s", src); }

// Reads a slot's INDEX file or stops: a version that was asked for must be
// readable.
void read_slot(const char* tmpfname, SNAPNUM minor) {
  FS_STATE* s = next_slot("fs_state_read(): no free slots\n");
  set_name(s->filename, tmpfname);
  s->minor = minor;
  if (fs_ref_read(s) != 0) cor::error("fs_state_read(): could not read INDEX-file\n");
}

}  // namespace

// Nulls the heap heads without freeing what they hold; releasing is the job of fs_state_fini.
void fs_state_init() {
  FSDATA* f = fsdata;
  f->cur_state.filename[0] = 0;
  f->cur_state.minor = FS_NOSTATE;
  f->cur_state.chunk_count = f->cur_state.ref_count = 0;
  memset(f->cur_state.ref_table, 0, sizeof f->cur_state.ref_table);
  for (FS_STATE& s : f->state) empty_slot(&s);
  f->state_count = 0;
  f->stateblk = f->curblk = nullptr;
}

void fs_state_fini() {
  FSDATA* f = fsdata;
  for (UINT i = f->state_count; i-- > 0;) {
    FS_STATE& s = f->state[i];
    if (s.fd >= 0) close(s.fd);
    s.fd = -1;
    if (!f->master) continue;
    std::string name = index_name(s);
    if (fs_accessfile(name.c_str(), 2) && !fs_remove(name.c_str()))
      cor::error("fs_state_fini(): could not remove INDEX-file: '%s'\n", name.c_str());
  }
  // Comes after the loop above, which still needs the slots' names and descriptors; the refs
  // pointers into this heap are then cleared at once.
  cor_freehmem(&f->stateblk);
  for (UINT i = 0; i < f->state_count; i++) empty_slot(&f->state[i]);
  f->state_count = 0;
  clear_cur();
}

UINT fs_state_curcnt() { return fsdata->cur_state.ref_count; }

SNAPNUM fs_state_curminor() { return fsdata->cur_state.minor; }

UINT fs_frec_push(UINT physrec) {
  FSDATA* f = fsdata;
  if (f->frec_count >= FS_MAXFRECS) cor::error("fs_frec_push(): FRECS is full\n");
  f->frecs[f->frec_count] = physrec;
  return f->frec_count++;
}

UINT fs_frec_pop() {
  FSDATA* f = fsdata;
  if (f->frec_count == 0) cor::error("fs_frec_pop(): FRECS is empty\n");
  return f->frecs[--f->frec_count];
}

void fs_state_curinit(const char* tmpfname, SNAPNUM minor, UINT masterf, UINT prec_cnt) {
  FSDATA* f = fsdata;
  FS_CURSTATE& c = f->cur_state;
  if (!masterf) {
    // The name also in mode 3, where a master freezes versions from this
    // map: its INDEX files lie beside its TEMPORARY file.
    set_name(c.filename, tmpfname);
    c.minor = 0;
    if (minor == 0) return;
    read_slot(tmpfname, minor);
    fs_curstate_init();
    c.minor = minor;
    return;
  }
  set_name(c.filename, tmpfname);
  c.minor = 1;
  if (minor != 0) {
    // Runs before the search, so that half-written files are gone when the INDEX files are
    // collected.
    fs_state_remove_leftovers(tmpfname);
    std::vector<int> found(FS_MAXINDEX);
    int n = fs_search_indexfiles(found.data(), tmpfname, 1);
    for (int i = 0; i < n; i++) read_slot(tmpfname, static_cast<SNAPNUM>(found[i]));
    if (n > 0) {
      fs_curstate_init();
      // With versions 4 and 5 found, the map is loaded from 5, fs_minor becomes 5 and the next
      // version written will be 6. This relies on the search placing the newest number last.
      f->fs_minor = static_cast<UINT>(found[n - 1]);
      c.minor = f->fs_minor + 1;
    } else {
      f->fs_minor = 0;  // killed before its first version: the snapshot itself
    }
  }
  f->prec_count = prec_cnt;
  // What the file holds beyond the kept versions is free.
  std::vector<uint8_t> used(prec_cnt / 8 + 1);
  // One bit for each physical record: record 10 is bit 2 of byte 1.
  for (UINT i = 0; i < f->state_count; i++)
    for (UINT k = 0; k < f->state[i].ref_count; k++) {
      UINT p = f->state[i].refs[k].physrec;
      if (p < prec_cnt) used[p / 8] |= static_cast<uint8_t>(1u << (p % 8));
    }
  // With prec_cnt 5 and kept versions naming records 0, 1 and 3, this pushes 2 and then 4, so the
  // first pop gives 4. Without any kept version, all records of the file become free.
  for (UINT p = 0; p < prec_cnt; p++)
    if (!(used[p / 8] & (1u << (p % 8)))) fs_frec_push(p);
}

// Needs at least one slot in use, as it loads the last one. The old map is cleared first, so
// records absent from that version do not survive in it.
void fs_curstate_init() {
  FSDATA* f = fsdata;
  const FS_STATE& s = f->state[f->state_count - 1];
  set_name(f->cur_state.filename, s.filename);
  f->cur_state.minor = s.minor;
  clear_cur();
  for (UINT k = 0; k < s.ref_count; k++) put_cur(s.refs[k].dbrec, s.refs[k].physrec);
}

void fs_state_setrecs(UINT filenum, SNAPNUM minor) {
  each_cur([&](const RECMAP& e) {
    fs_prec_maprec(e.dbrec, e.physrec, filenum, minor);
    return true;
  });
}

void fs_state_maprec(RECORD dbrec, UINT physrec) { put_cur(dbrec, physrec); }

void fs_state_addcur() {
  FSDATA* f = fsdata;
  FS_STATE* s = next_slot("fs_state_addcur(): no free slots\n");
  set_name(s->filename, f->cur_state.filename);
  s->minor = f->cur_state.minor;
  UINT n = f->cur_state.ref_count;
  // An empty map cannot be frozen; fs_ref_read likewise refuses an INDEX file with a count of 0.
  if (n == 0) cor::error("fs_refs_sort(): RECMAP array is empty\n");
  s->refs = static_cast<RECMAP*>(cor_gethmem(&f->stateblk, n * sizeof(RECMAP)));
  UINT copied = 0;
  each_cur([&](const RECMAP& e) {
    s->refs[copied++] = e;
    return copied < n;
  });
  s->ref_count = copied;
  // The walk delivers database record order; sorting by physical record lets fs_state_savecur read
  // its source file front to back.
  std::sort(s->refs, s->refs + copied, [](const RECMAP& a, const RECMAP& b) { return a.physrec < b.physrec; });
}

int fs_ref_write() {
  FSDATA* f = fsdata;
  const FS_STATE& s = f->state[f->state_count - 1];
  std::string name = index_name(s);
  std::string tmp = name + LEFTOVER;
  // Written whole beside its name, then renamed: a kill leaves no INDEX file
  // or a complete one, never a torn one that would stop every recovery.
  int fd = fs_openlock(tmp.c_str(), 3, 1, 0);
  if (fd < 0) return fd;
  // The whole image is built while the mutex is held, so the write below does not touch the slot
  // once the mutex is released.
  std::vector<char> bytes(FS_INDEX_HEAD + s.ref_count * sizeof(RECMAP));
  memcpy(bytes.data(), INDEX_FILE_ID, ID_LEN);
  memcpy(bytes.data() + ID_LEN, &s.ref_count, 4);
  memcpy(bytes.data() + FS_INDEX_HEAD, s.refs, s.ref_count * sizeof(RECMAP));
  bool ok;
  {
    SnapMutexReleased unlocked;
    ok = fs_write_all(fd, bytes.data(), bytes.size(), 0) && fs_io_sync(fd, FS_IO_FLUSH) == 0;
  }
  close(fd);
  // The data is flushed before the rename, so the final name cannot come to stand for contents
  // that never reached the disk.
  if (ok) ok = rename(tmp.c_str(), name.c_str()) == 0;
  if (!ok) {
    unlink(tmp.c_str());
    return -1;
  }
  fs_syncdir(name.c_str());
  return 0;
}

int fs_ref_read(FS_STATE* statep) {
  FSDATA* f = fsdata;
  std::string name = index_name(*statep);
  int fd = fs_openlock(name.c_str(), 0, 0, 0);
  if (fd < 0) return -1;
  char id[ID_LEN];
  UINT count = 0;
  ssize_t n, m;
  struct stat st;
  {
    SnapMutexReleased unlocked;
    n = cor::pread(fd, id, ID_LEN, 0);
    m = n == static_cast<ssize_t>(ID_LEN) ? cor::pread(fd, &count, 4, ID_LEN) : 0;
  }
  if (n < 0) cor::error("fs_ref_read(): error: read: %d\n", errno);
  if (n != static_cast<ssize_t>(ID_LEN) || memcmp(id, INDEX_FILE_ID, ID_LEN) != 0)
    cor::error("fs_ref_read(): error: invalid INDEX-file: '%s'\n", name.c_str());
  // From here the slot owns the descriptor, also on the failure returns below; it stays open until
  // fs_state_delete or fs_state_fini closes it.
  statep->fd = fd;
  if (m != 4) return -1;
  if (count == 0) cor::error("fs_ref_read(): no RECMAP entries found\n");
  // A count the file cannot hold is a short read, never a huge allocation.
  if (fstat(fd, &st) != 0 || static_cast<uint64_t>(st.st_size) < FS_INDEX_HEAD + uint64_t{count} * sizeof(RECMAP))
    return -1;
  statep->refs = static_cast<RECMAP*>(cor_gethmem(&f->stateblk, count * sizeof(RECMAP)));
  statep->ref_count = count;
  bool ok;
  {
    SnapMutexReleased unlocked;
    ok = fs_read_all(fd, statep->refs, uint64_t{count} * sizeof(RECMAP), FS_INDEX_HEAD);
  }
  return ok ? 0 : -1;
}

// Frees the records that only this version names. The current map is not consulted: fs_state_write
// calls this just after freezing that map, so the newest slot protects its records. Called at
// another time, this could free records the current map still uses.
void fs_state_delete(UINT ndx) {
  FSDATA* f = fsdata;
  FS_STATE& s = f->state[ndx];
  std::string name = index_name(s);
  if (s.fd >= 0) close(s.fd);
  s.fd = -1;
  // If the INDEX file is still there, a recovery could load it, so its records must stay taken;
  // the slot remains and the next fs_state_write tries again.
  if (!fs_remove(name.c_str()) && fs_accessfile(name.c_str(), 0)) return;
  s.delf = 1;
  std::vector<uint8_t> used(f->prec_count / 8 + 1);
  for (UINT i = 0; i < f->state_count; i++) {
    const FS_STATE& o = f->state[i];
    // Versions deleted before this one need their records no more.
    if (i == ndx || o.minor == s.minor || o.delf) continue;
    if (o.minor == FS_NOSTATE) cor::error("fs_state_delete(): bad elt: %u\n", i);
    for (UINT k = 0; k < o.ref_count; k++)
      if (o.refs[k].physrec < f->prec_count)
        used[o.refs[k].physrec / 8] |= static_cast<uint8_t>(1u << (o.refs[k].physrec % 8));
  }
  for (UINT k = 0; k < s.ref_count; k++) {
    UINT p = s.refs[k].physrec;
    if (p >= f->prec_count || (used[p / 8] & (1u << (p % 8)))) continue;
    // The last record of the file shortens it instead of going on the stack. With prec_count 10
    // and records 7, 8 and 9 to free in that order, 7 and 8 are pushed and 9 lowers the count to
    // 9.
    if (p + 1 == f->prec_count)
      f->prec_count--;
    else
      fs_frec_push(p);
  }
}

SNAPNUM fs_state_write() {
  FSDATA* f = fsdata;
  fs_state_addcur();
  if (fs_ref_write() != 0) {
    // Drops the slot but leaves the current map and its minor alone, so a later call can try the
    // same version number again.
    empty_slot(&f->state[--f->state_count]);
    return 0;
  }
  f->cur_state.minor++;
  SNAPNUM r = f->state[f->state_count - 1].minor;
  // With r = 5, versions 5 and 4 stay and 3 goes; versions 1 and 2 have nothing older to drop.
  if (r >= 3)
    for (UINT i = 0; i < f->state_count; i++) {
      SNAPNUM m = f->state[i].minor;
      if (m != r && m != r - 1 && m != FS_NOSTATE) fs_state_delete(i);
    }
  UINT kept = 0;
  for (UINT i = 0; i < f->state_count; i++) {
    if (f->state[i].delf) continue;
    // Closing the gaps keeps the slots in order, so the last one is still the newest, as
    // fs_ref_write and fs_curstate_init expect.
    if (kept != i) f->state[kept] = f->state[i];
    kept++;
  }
  for (UINT i = kept; i < f->state_count; i++) empty_slot(&f->state[i]);
  f->state_count = kept;
  return r;
}

void fs_state_remove_leftovers(const char* tfname) {
  char dir[FM_PATHLEN], fname[FM_PATHLEN], ext[FM_PATHLEN];
  if (fs_splitpath(tfname, nullptr, dir, fname, ext) != 0) return;
  std::string prefix = std::string(fname) + ext + "I";
  std::string folder = dir[0] ? dir : "./";
  DIR* d = opendir(folder.c_str());
  if (!d) return;
  // Names are collected first and removed after closedir, so the folder does not change while it
  // is being read.
  std::vector<std::string> gone;
  while (struct dirent* e = readdir(d)) {
    std::string n = e->d_name;
    size_t tail = strlen(LEFTOVER);
    // At least one character must stand between prefix and tail: with prefix "db.T1I",
    // "db.T1I5.new" goes, while "db.T1I5" and "db.T1I.new" stay.
    if (n.size() > prefix.size() + tail && n.compare(0, prefix.size(), prefix) == 0 &&
        n.compare(n.size() - tail, tail, LEFTOVER) == 0)
      gone.push_back(folder + n);
  }
  closedir(d);
  for (const std::string& g : gone) fs_remove(g.c_str());
}

int fs_state_savecur(const char* dstname, const char* srcname) {
  FSDATA* f = fsdata;
  FSFILE src{}, dst{};
  src.fd = fs_openlockDIO(srcname, 0, 0);
  if (src.fd < 0) return -3245;
  dst.fd = fs_openlock(dstname, 2, 1, 0);
  if (dst.fd < 0) {
    fs_closelock(src.fd);
    return -3242;
  }
  int rc = 0;
  if (!fs_updf_readhead(&src)) rc = -3246;
  // Index of the slot fs_state_addcur will fill, and the count to return to afterwards; the copy
  // therefore needs one free slot.
  UINT frozen = f->state_count;
  if (rc == 0) {
    fs_state_addcur();
    fs_updf_sethead(&dst, src.ufile.prev_snapshot, src.ufile.checkpoint0, src.ufile.checkpoint1);
    if (!fs_updf_writehead(&dst)) rc = -3248;
  }
  // Record 0 first, the others in the order of their physical records.
  std::vector<UINT> map;
  if (rc == 0) {
    const FS_STATE& s = f->state[frozen];
    map.assign(1, FS_NOREC);
    std::vector<char> buf(FM_RECSIZE);
    for (UINT k = 0; k < s.ref_count && rc == 0; k++) {
      const RECMAP& e = s.refs[k];
      // Entries (database 7, physical 2), (0, 3) and (4, 9) go to places 1, 0 and 2, giving the
      // map {0, 7, 4}. If the current map lacks record 0, place 0 keeps FS_NOREC.
      UINT place = e.dbrec == 0 ? 0 : static_cast<UINT>(map.size());
      if (place != 0) map.push_back(FS_NOREC);
      if (fs_updf_readrec(&src, buf.data(), e.physrec) != 1)
        rc = -3246;
      else if (fs_updf_writerec(&dst, buf.data(), place) != 1)
        rc = -3248;
      else
        map[place] = e.dbrec;
    }
  }
  if (rc == 0 && fs_updf_write(&dst, map.data(), static_cast<UINT>(map.size())) != 1) rc = -3248;
  // The frozen copy was only the order of the copy.
  while (f->state_count > frozen) empty_slot(&f->state[--f->state_count]);
  fs_closelock(src.fd);
  fs_closelock(dst.fd);
  if (rc == 0)
    fs_syncdir(dstname);
  else
    unlink(dstname);  // never a partial copy under a name the tree may get
  return rc;
}
