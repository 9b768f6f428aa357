// The snapshot tree and its TREE file.
#include "engine/fs/ptree.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/fs/paccess.h"
#include "engine/fs/pint.h"
#include "engine/fs/pops.h"
#include "engine/fs/pupdate.h"
#include "engine/tst/terror.h"

namespace {

// After this many attempts that find the file held elsewhere, fs_openwait stops waiting and
// reports an error.
constexpr UINT OPENWAIT_ATTEMPTS = 500;
constexpr const char* NEW_SUFFIX = ".new";

// A string field read from disk is usable only if its zero byte lies within its own n bytes: in a
// 4-byte field "abc" passes and "abcd" fails.
bool terminated(const char* s, size_t n) { return memchr(s, 0, n) != nullptr; }

// A slot gets its memory on first use and keeps it, so later loads and additions write into the
// same block. The index is not checked here; callers test it against FS_MAXSNAPS first.
SNAPINFO* node_slot(UINT i) {
  FSDATA* f = fsdata;
  if (!f->snapary[i]) f->snapary[i] = static_cast<SNAPINFO*>(cor_gethmem(&f->snapblk, sizeof(SNAPINFO)));
  return f->snapary[i];
}

HOSTINFO* host_slot(UINT i) {
  FSDATA* f = fsdata;
  if (!f->hostary[i]) f->hostary[i] = static_cast<HOSTINFO*>(cor_gethmem(&f->hostblk, sizeof(HOSTINFO)));
  return f->hostary[i];
}

[[noreturn]] void corrupted(const char* what) {
  cor::error("fs_tree_open(): %s: '%s' is corrupted\n", what, fsdata->treef_name);
}

// Reads the whole tree, nodes and hosts, from the open TREE file. Anything
// that does not fit the tables or lacks its terminator is a corrupt file.
void load_tree(int fd) {
  FSDATA* f = fsdata;
  const char* name = f->treef_name;
  // In file order: node count, host count, current snapshot, and a fourth word that must be
  // present but whose value is not checked.
  UINT head[4];
  SnapMutexReleased unlocked;
  ssize_t n = cor::pread(fd, head, sizeof head, 0);
  // The length is tested word by word so that the message names the first missing field: 6 bytes
  // hold the node count but not the host count. A failed read returns -1 and ends here too.
  if (n < 4) cor::error("fs_tree_open(): could not read snapshot count from '%s' : errno: %d\n", name, errno);
  if (head[0] > FS_MAXSNAPS) cor::error("fs_tree_open(): bad node count: '%s' is corrupted\n", name);
  if (n < 8) cor::error("fs_tree_open(): could not read host count from '%s' : errno: %d\n", name, errno);
  if (head[1] > FS_MAXHOSTS) corrupted("bad host count");
  if (n < 12) cor::error("fs_tree_open(): could not read current snapshot from '%s' : errno: %d\n", name, errno);
  if (n < 16) cor::error("fs_tree_open(): bad tree-file format: '%s' is corrupted : errno: %d\n", name, errno);
  // The offset runs on through both loops, so the hosts start right behind the last node. With 3
  // nodes, the second host is at FS_TREE_HEAD + 3 * sizeof(SNAPINFO) + sizeof(HOSTINFO).
  int64_t off = FS_TREE_HEAD;
  for (UINT i = 0; i < head[0]; i++, off += sizeof(SNAPINFO)) {
    SNAPINFO* s = node_slot(i);
    if (!fs_read_all(fd, s, sizeof *s, off))
      cor::error("fs_tree_open(): could not read snapshot data from '%s' : errno: %d\n", name, errno);
    if (!terminated(s->pathname, sizeof s->pathname) || !terminated(s->userinfo, sizeof s->userinfo))
      corrupted("node name without end");
  }
  for (UINT i = 0; i < head[1]; i++, off += sizeof(HOSTINFO)) {
    HOSTINFO* h = host_slot(i);
    if (!fs_read_all(fd, h, sizeof *h, off))
      cor::error("fs_tree_open(): could not read temp-file data from '%s' : errno: %d\n", name, errno);
    if (!terminated(h->pathname, sizeof h->pathname) || !terminated(h->hostname, sizeof h->hostname))
      corrupted("host name without end");
  }
  // The counts are set only after every record has been read and checked, so each index below them
  // has a filled slot.
  f->snap_count = head[0];
  f->host_count = head[1];
  f->curr_snapshot = head[2];
  // The current snapshot must be FS_NOSNAP or the number of a loaded node. A tree without nodes is
  // refused in either case, since the root must exist.
  bool found = head[2] == FS_NOSNAP;
  for (UINT i = 0; i < head[0] && !found; i++) found = f->snapary[i]->snapshot == head[2];
  if (!found || head[0] == 0) cor::error("fs_tree_open(): corrupted file: '%s'\n", name);
}

// Builds the layout that load_tree reads. The copy is complete before write_beside releases the
// mutex, so the file shows the tables as they were at one moment.
std::vector<char> tree_bytes() {
  FSDATA* f = fsdata;
  std::vector<char> b(FS_TREE_HEAD + f->snap_count * sizeof(SNAPINFO) + f->host_count * sizeof(HOSTINFO));
  UINT head[4] = {f->snap_count, f->host_count, f->curr_snapshot, 0};
  memcpy(b.data(), head, sizeof head);
  char* p = b.data() + FS_TREE_HEAD;
  for (UINT i = 0; i < f->snap_count; i++, p += sizeof(SNAPINFO)) memcpy(p, f->snapary[i], sizeof(SNAPINFO));
  for (UINT i = 0; i < f->host_count; i++, p += sizeof(HOSTINFO)) memcpy(p, f->hostary[i], sizeof(HOSTINFO));
  return b;
}

// Writes `bytes` as a new file beside `target`, held exclusively and
// flushed; returns its descriptor, or -1 (errno set) when it cannot be made.
int write_beside(const std::string& tmp, const std::vector<char>& bytes) {
  int fd = fs_openlock(tmp.c_str(), 3, 1, 0);
  if (fd < 0) return -1;
  SnapMutexReleased unlocked;
  if (!fs_write_all(fd, bytes.data(), bytes.size(), 0) || fs_io_sync(fd, FS_IO_FLUSH) != 0) {
    // close() and unlink() may change errno, so the cause is kept for the caller; EIO stands in
    // when no cause was set.
    int err = errno ? errno : EIO;
    close(fd);
    unlink(tmp.c_str());
    errno = err;
    return -1;
  }
  // The caller now owns both the descriptor and the temporary name, and has to rename or unlink
  // the latter.
  return fd;
}

// The index holds only until the array is next reordered or shortened. A parent that is not in the
// table, such as the root's, gives -1.
int node_index(SNAPNUM snapshot) {
  for (UINT i = 0; i < fsdata->snap_count; i++)
    if (fsdata->snapary[i]->snapshot == snapshot) return static_cast<int>(i);
  return -1;
}

// Returns numbers rather than positions, so a caller may reparent or delete the children while it
// walks the list.
std::vector<SNAPNUM> children_of(SNAPNUM s) {
  std::vector<SNAPNUM> v;
  for (UINT i = 0; i < fsdata->snap_count; i++)
    if (fsdata->snapary[i]->prev_snapshot == s) v.push_back(fsdata->snapary[i]->snapshot);
  return v;
}

// Takes a single node out of the table. The root at index 0 is kept, and a number that is not in
// the table is ignored.
void delete_one(SNAPNUM s, std::vector<std::string>* deferred) {
  FSDATA* f = fsdata;
  if (f->snap_count == 0 || f->snapary[0]->snapshot == s) return;
  int i = node_index(s);
  if (i < 0) return;
  // This has to come before the node leaves the array, because fs_tree_getparent reports an error
  // for a number it cannot find.
  if (f->curr_snapshot == s) f->curr_snapshot = fs_tree_getparent(s);
  char name[FM_PATHLEN];
  if (fs_gen_updfname(name, s) == 0 && fs_accessfile(name, 0)) {
    if (deferred)
      deferred->push_back(name);
    else if (!fs_remove(name))
      cor::error("fs_tree_delnode(): could not remove file: '%s'\n", name);
  }
  SNAPINFO* n = f->snapary[i];
  // Both merge partners lose their link to this node, so no partner names a snapshot that is gone.
  // A partner already missing is passed over.
  if (n->mergesrc)
    if (SNAPINFO* o = fs_tree_getnode(n->mergesrc, 0)) o->mergedst = 0;
  if (n->mergedst)
    if (SNAPINFO* o = fs_tree_getnode(n->mergedst, 0)) o->mergesrc = 0;
  // The node's memory stays in the heap: keep it at the end for reuse.
  for (UINT k = static_cast<UINT>(i); k + 1 < f->snap_count; k++) f->snapary[k] = f->snapary[k + 1];
  // With A B C D and B removed, the array becomes A C D B and the count 3; the next added node
  // then takes over B's memory through node_slot(3).
  f->snapary[--f->snap_count] = n;
}

}  // namespace

void fs_tree_free() {
  FSDATA* f = fsdata;
  cor_freehmem(&f->snapblk);
  cor_freehmem(&f->hostblk);
  // node_slot and host_slot take any non-null entry as usable memory, so the pointers must be
  // cleared along with the heaps they point into.
  memset(f->snapary, 0, sizeof f->snapary);
  memset(f->hostary, 0, sizeof f->hostary);
  f->snap_count = f->host_count = f->user_count = 0;
}

int fs_openwait(const char* filename) {
  for (UINT attempt = 0; attempt < OPENWAIT_ATTEMPTS; attempt++) {
    int fd = fs_openlock(filename, 0, 1, 0);
    if (fd >= 0) return fd;
    // Only these two errors mean that another holder has the file. Anything else, such as a
    // missing file, will not pass by waiting and ends the loop at once.
    if (errno != EACCES && errno != EAGAIN) break;
    // The mutex is given up for the sleep alone and is held again before the next attempt.
    SnapMutexReleased unlocked;
    fs_retry_sleep(1);
  }
  cor::error("fs_openwait(): could not open TREE-file: '%s' error: %d\n", filename, errno);
}

int fs_tree_open() {
  FSDATA* f = fsdata;
  // An open tree is neither read again nor counted twice, so one fs_tree_close ends it however
  // often this was called.
  if (f->user_count != 0) return 0;
  f->treefd = -1;
  if (fs_gen_treefilename(f->treef_name) != 0) return -1;
  if (!fs_accessfile(f->treef_name, 0)) fs_tree_create(f->treef_name);
  // Asked a second time because fs_tree_create returns quietly while another server is still
  // making the file.
  if (!fs_accessfile(f->treef_name, 0)) return -1;
  f->treefd = fs_openwait(f->treef_name);
  load_tree(f->treefd);
  // Raised last, so a tree whose load failed does not count as open.
  f->user_count++;
  return 0;
}

int fs_tree_reload() {
  FSDATA* f = fsdata;
  // Unlike in fs_tree_open, an already open tree is an error here, since the caller expects fresh
  // contents from disk.
  if (f->user_count != 0) cor::error("fs_tree_reload(): TREE-file is already open\n");
  if (fs_gen_treefilename(f->treef_name) != 0 || !fs_accessfile(f->treef_name, 0)) return -1;
  f->treefd = fs_openwait(f->treef_name);
  load_tree(f->treefd);
  f->user_count++;
  return 0;
}

void fs_tree_write() {
  FSDATA* f = fsdata;
  // A new file renamed over the old one: a crash leaves one whole tree.
  // It is held before the rename, so the exclusive hold never lapses.
  std::string tmp = std::string(f->treef_name) + NEW_SUFFIX;
  int fd = write_beside(tmp, tree_bytes());
  if (fd < 0 || rename(tmp.c_str(), f->treef_name) != 0)
    cor::error("fs_tree_close(): writing: '%s' error: %d\n", f->treef_name, errno);
  // The rename changes the folder, not the file, so flushing the file's own data did not cover it.
  fs_syncdir(f->treef_name);
  // After the rename the old descriptor belongs to a file without a name. It is closed only now
  // that fd holds the new one, and treefd must follow.
  fs_closelock(f->treefd);
  f->treefd = fd;
}

void fs_tree_close(UINT writef) {
  FSDATA* f = fsdata;
  if (f->user_count == 0) cor::error("fs_tree_close(): TREE-file is already closed\n");
  f->user_count--;
  // Without `writef`, changes made in memory do not reach the file, and the next open loads the
  // file's contents over them.
  if (writef) fs_tree_write();
  fs_closelock(f->treefd);
  f->treefd = -1;
}

void fs_tree_create(const char* treefilename) {
  FSDATA* f = fsdata;
  SNAPINFO& root = f->newsnap;
  // The root is snapshot 0 with FS_NOSNAP as its parent, which is where walks towards the root
  // end.
  fs_tree_initnode(&root, nullptr, FS_NOSNAP, 0);
  root.checkpoint0 = 0xFFFFFFFFu;
  // The file does not exist yet, so its folder comes from its name.
  char dir[FM_PATHLEN];
  std::string folder;
  if (fs_splitpath(treefilename, nullptr, dir, nullptr, nullptr) == 0 && dir[0] == '/') {
    folder = dir;
  } else if (fs_getrealpath(dir, ".") == 0) {
    folder = std::string(dir) + (fs_splitpath(treefilename, nullptr, dir, nullptr, nullptr) == 0 && strcmp(dir, "./") ? dir : "");
  }
  // The folder needs room for its zero byte as well: a field of 8 bytes would take 7 characters,
  // not 8. An empty folder means that neither way of finding it worked.
  if (folder.empty() || folder.size() >= sizeof root.pathname)
    cor::error("fs_tree_create(): could not create TREE-file: '%s'\n", treefilename);
  memcpy(root.pathname, folder.c_str(), folder.size() + 1);
  UINT check = fs_cnf()->mcnf.check;
  // A zero check value in memory is replaced by the one in the CONFIG record of the database's own
  // .N00 file.
  if (check == 0) {
    // Elements of 8 bytes give the buffer the alignment needed to view it as a wdbconfig.
    std::vector<uint64_t> cnf(FM_RECSIZE / 8);
    std::string db = std::string(root.pathname) + f->dbname + ".N00";
    if (fs_read_configrec(reinterpret_cast<wdbconfig*>(cnf.data()), db.c_str()) != 0)
      cor::error("fs_dbchkpt(): could not read CONFIG RECORD from '%s'\n", db.c_str());
    check = reinterpret_cast<wdbconfig*>(cnf.data())->mcnf.check;
  }
  root.checkpoint1 = check;
  std::vector<char> bytes(FS_TREE_HEAD + sizeof(SNAPINFO));
  // One node, no hosts, and current snapshot 0, which is the root's number, so load_tree's test of
  // the current snapshot passes.
  UINT head[4] = {1, 0, 0, 0};
  memcpy(bytes.data(), head, sizeof head);
  memcpy(bytes.data() + FS_TREE_HEAD, &root, sizeof root);
  std::string tmp = std::string(treefilename) + NEW_SUFFIX;
  int fd = write_beside(tmp, bytes);
  if (fd < 0) {
    // Another server is making it right now.
    if (errno == EACCES) return;
    cor::error("fs_tree_create(): could not create TREE-file: '%s'\n", treefilename);
  }
  // link() makes the name only where none exists: losing the race to
  // another server's tree keeps that tree.
  int rc = link(tmp.c_str(), treefilename);
  // Saved before unlink() and close(), which may overwrite it, because EEXIST has to be told apart
  // from real failures below.
  int err = errno;
  // The temporary name goes whether or not link() worked; on success the file lives on under its
  // final name.
  unlink(tmp.c_str());
  close(fd);
  if (rc != 0 && err != EEXIST) cor::error("fs_tree_create(): could not create TREE-file: '%s'\n", treefilename);
  fs_syncdir(treefilename);
}

// Refreshes the nodes through the descriptor already held and leaves the host table alone. Bad or
// short data gives 0 instead of an error, with the node count and current snapshot unchanged.
int fs_update_snapary() {
  FSDATA* f = fsdata;
  UINT head[4];
  SnapMutexReleased unlocked;
  if (!fs_read_all(f->treefd, head, sizeof head, 0) || head[0] > FS_MAXSNAPS || head[0] == 0) return 0;
  for (UINT i = 0; i < head[0]; i++) {
    // Each node is read and checked here first, so a short or unterminated record never lands in a
    // slot.
    SNAPINFO tmp;
    if (!fs_read_all(f->treefd, &tmp, sizeof tmp, FS_TREE_HEAD + i * sizeof(SNAPINFO))) return 0;
    if (!terminated(tmp.pathname, sizeof tmp.pathname) || !terminated(tmp.userinfo, sizeof tmp.userinfo)) return 0;
    *node_slot(i) = tmp;
  }
  f->curr_snapshot = head[2];
  f->snap_count = head[0];
  return 1;
}

// The pointer leads into the table's own memory, which is reused after a deletion, so do not keep
// it across calls that remove or add nodes. With `errf` set, an unknown snapshot is an error
// instead of null.
SNAPINFO* fs_tree_getnode(SNAPNUM snapshot, UINT errf) {
  int i = node_index(snapshot);
  if (i >= 0) return fsdata->snapary[i];
  if (errf) {
    char t[16];
    cor::error("fs_tree_getnode(): invalid snapshot: %s\n", fs_gen_snapnum(t, snapshot));
  }
  return nullptr;
}

// A merged node has the parent of the node it was finally merged into: if C has mergedst B, and B
// has no mergedst and parent A, the answer for C is A.
SNAPNUM fs_tree_getparent(SNAPNUM snapshot) {
  SNAPINFO* n = fs_tree_getnode(snapshot, 1);
  // A merge chain longer than the tree is a cycle.
  for (UINT steps = 0; n->mergedst != 0; steps++) {
    if (steps > fsdata->snap_count) cor::error("fs_tree_getparent(): merge cycle: '%s' is corrupted\n", fsdata->treef_name);
    n = fs_tree_getnode(n->mergedst, 1);
  }
  return n->prev_snapshot;
}

SNAPNUM fs_tree_first_child(SNAPNUM snapshot) {
  for (UINT i = 0; i < fsdata->snap_count; i++)
    if (fsdata->snapary[i]->prev_snapshot == snapshot) return fsdata->snapary[i]->snapshot;
  return FS_NOSNAP;
}

// Finds the previous child again by number and goes on behind it. If that child has been deleted
// or reparented meanwhile, the search runs off the end and returns FS_NOSNAP, so change the tree
// only after the walk.
SNAPNUM fs_tree_next_child(SNAPNUM snapshot, SNAPNUM prev_snapshot) {
  FSDATA* f = fsdata;
  UINT i = 0;
  while (i < f->snap_count && !(f->snapary[i]->prev_snapshot == snapshot && f->snapary[i]->snapshot == prev_snapshot)) i++;
  for (i++; i < f->snap_count; i++)
    if (f->snapary[i]->prev_snapshot == snapshot) return f->snapary[i]->snapshot;
  return FS_NOSNAP;
}

void fs_tree_initnode(SNAPINFO* nodep, const char* path, SNAPNUM prev_snapshot, SNAPNUM snapshot) {
  // Zero also means "no merge partner" and "not marked for deletion", so a new node starts with
  // neither.
  memset(nodep, 0, sizeof *nodep);
  nodep->prev_snapshot = prev_snapshot;
  nodep->snapshot = snapshot;
  nodep->x = nodep->y = -1;
  // A path that is too long is cut, but always keeps its terminator.
  if (path) snprintf(nodep->pathname, sizeof nodep->pathname, "%s", path);
}

SNAPINFO* fs_tree_addnode(const SNAPINFO* nodep) {
  FSDATA* f = fsdata;
  if (f->snap_count >= FS_MAXSNAPS) cor::error("fs_tree_newnode(): create node: %u\n", f->snap_count);
  // The slot may still hold a removed node; the copy below overwrites all of it.
  SNAPINFO* n = node_slot(f->snap_count);
  *n = *nodep;
  f->snap_count++;
  return n;
}

SNAPINFO* fs_tree_newnode(SNAPNUM snapshot, SNAPNUM prev_majmin, const char* path) {
  if (fsdata->snap_count > FS_MAXSNAPS - 1) cor::error("fs_tree_newnode(): create node: %u\n", fsdata->snap_count);
  fs_tree_initnode(&fsdata->newsnap, path, prev_majmin, snapshot);
  return fs_tree_addnode(&fsdata->newsnap);
}

SNAPINFO* fs_tree_createnode(SNAPNUM prev_snapshot, SNAPNUM curr_snapshot) {
  UINT major = fs_snap_major(curr_snapshot) + 1;
  for (;;) {
    bool taken = false;
    // Only majors are compared, so a snapshot of any minor blocks its major. From current major 4,
    // with 5 and 6 in use, the result is 7.
    for (UINT i = 0; i < fsdata->snap_count && !taken; i++) taken = fs_snap_major(fsdata->snapary[i]->snapshot) == major;
    if (!taken) break;
    major++;
  }
  if (major > 8191) cor::error("get_newsnapnum(): snapshot: %u exceeds maximum allowed\n", 8192u);
  char path[FM_PATHLEN];
  if (fs_getdrivepath(path) != 0) path[0] = 0;
  // The minor part is 0: major 7 becomes snapshot 458752.
  return fs_tree_newnode(major << 16, prev_snapshot, path);
}

void fs_tree_normalize() {
  FSDATA* f = fsdata;
  // Each move brings one parent ahead of its child; more moves than pairs
  // means the parents form a cycle.
  uint64_t moves = 0, bound = static_cast<uint64_t>(f->snap_count) * f->snap_count + 1;
  // Puts every parent ahead of its children. For R C B A, where A is C's grandparent and R the
  // root, B moves ahead of C, then A ahead of B, giving R A B C. The index stays put after a move,
  // because the parent just placed may have its own parent further on.
  for (UINT i = 0; i < f->snap_count;) {
    int j = node_index(f->snapary[i]->prev_snapshot);
    if (j > static_cast<int>(i)) {
      if (++moves > bound) cor::error("fs_tree_normalize(): parent cycle: '%s' is corrupted\n", f->treef_name);
      SNAPINFO* parent = f->snapary[j];
      // Entries i to j-1 shift by one over the parent's old place, which was saved above; the
      // ranges overlap, so memcpy would not do.
      memmove(&f->snapary[i + 1], &f->snapary[i], (j - i) * sizeof(SNAPINFO*));
      f->snapary[i] = parent;
    } else {
      i++;
    }
  }
}

namespace {

// `holdbranch` is kept with everything below it, while `holdnode` is kept alone and its
// descendants still go.
void delete_subtree(SNAPNUM snapshot0, SNAPNUM holdbranch, SNAPNUM holdnode, std::vector<std::string>* deferred) {
  if (snapshot0 == holdbranch) return;
  // Post-order over the subtree, children in array order: an explicit stack,
  // since trees can be deeper than an engine thread's stack allows.
  std::vector<SNAPNUM> order;
  std::vector<std::pair<SNAPNUM, bool>> stack{{snapshot0, false}};
  while (!stack.empty()) {
    auto [s, expanded] = stack.back();
    stack.pop_back();
    // Each node is popped twice: first to stack its children above it, then, once they are done,
    // to be listed. A node 1 with children 2 and 3 gives the order 2, 3, 1.
    if (expanded) {
      if (s != holdnode) order.push_back(s);
      continue;
    }
    if (order.size() + stack.size() > fsdata->snap_count + 1)
      cor::error("fs_tree_delnode(): parent cycle: '%s' is corrupted\n", fsdata->treef_name);
    stack.push_back({s, true});
    std::vector<SNAPNUM> kids = children_of(s);
    // Pushed in reverse so that the first child is on top and is handled first.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it)
      if (*it != holdbranch) stack.push_back({*it, false});
  }
  // Deleting starts only after the walk, since it shifts the array. With children first, a current
  // snapshot inside the subtree climbs parent by parent until it reaches a node that stays.
  for (SNAPNUM s : order) delete_one(s, deferred);
}

}  // namespace

void fs_tree_delnode(SNAPNUM snapshot0, SNAPNUM holdbranch, SNAPNUM holdnode) {
  delete_subtree(snapshot0, holdbranch, holdnode, nullptr);
}

void fs_tree_delnode_deferred(SNAPNUM snapshot0, SNAPNUM holdbranch, SNAPNUM holdnode,
                              std::vector<std::string>& files) {
  delete_subtree(snapshot0, holdbranch, holdnode, &files);
}

void fs_remove_unnamed(const std::vector<std::string>& files) {
  for (const std::string& f : files)
    if (fs_accessfile(f.c_str(), 0) && !fs_remove(f.c_str()))
      cor::error("fs_tree_delnode(): could not remove file: '%s'\n", f.c_str());
}

void fs_del_marked_nodes(std::vector<std::string>* deferred) {
  FSDATA* f = fsdata;
  // Only nodes without children are removed, and removing one can leave its marked parent
  // childless, so the scan repeats until a pass finds nothing. Index 0, the root, is never
  // considered.
  for (bool again = true; again;) {
    again = false;
    for (UINT i = 1; i < f->snap_count; i++) {
      SNAPINFO* n = f->snapary[i];
      char name[FM_PATHLEN];
      if (!n->deletef || fs_tree_first_child(n->snapshot) != FS_NOSNAP) continue;
      if (fs_gen_updfname(name, n->snapshot) != 0 || !fs_accessfile(name, 2)) continue;
      delete_subtree(n->snapshot, FS_NOSNAP, FS_NOSNAP, deferred);
      again = true;
      // The removal shifted the array, so the scan starts over.
      break;
    }
  }
  fs_testdependencies();
}

void fs_testdependencies() {
  FSDATA* f = fsdata;
  bool moved = false;
  for (UINT k = f->snap_count; k-- > 0;) {
    if (k >= f->snap_count) continue;
    SNAPINFO* n = f->snapary[k];
    if (n->mergedst != 0) {
      SNAPINFO* d = fs_tree_getnode(n->mergedst, 0);
      if (d && f->curr_snapshot == n->snapshot) f->curr_snapshot = d->snapshot;
      // A merge counts only when both nodes name each other. Then the children move to the
      // destination; otherwise the merge is cancelled below.
      if (d && d->mergesrc == n->snapshot) {
        // Noted before the move, after which the node has no children left to find.
        if (fs_tree_first_child(n->snapshot) != FS_NOSNAP) moved = true;
        fs_tree_movechildren(n, d->snapshot);
      } else {
        n->mergedst = 0;
        n->deletef = 0;
        SNAPNUM s = n->snapshot;
        // The node stays after all, so every ancestor it depends on loses its deletion mark too.
        // The step limit ends the walk even if the parents form a cycle.
        for (UINT steps = 0; steps <= f->snap_count; steps++) {
          SNAPNUM p = fs_tree_getparent(s);
          if (p == FS_NOSNAP) break;
          SNAPINFO* pn = fs_tree_getnode(p, 0);
          if (!pn) break;
          pn->deletef = 0;
          s = p;
        }
      }
    }
    if (n->mergesrc != 0) {
      SNAPINFO* src = fs_tree_getnode(n->mergesrc, 0);
      if (!src || src->mergedst != n->snapshot) n->mergesrc = 0;
    }
  }
  // A moved child may now stand ahead of its new parent. Sorting waits until here because it would
  // reorder the array under the loop above.
  if (moved) fs_tree_normalize();
}

void fs_tree_movechildren(SNAPINFO* nodep, SNAPNUM new_prev_snapshot) {
  for (SNAPNUM c : children_of(nodep->snapshot)) {
    // The parent is stored both in the tree and in the child's UPDATE file. If the file cannot be
    // opened below, the tree alone changes, and fs_updf_open later corrects the header from the
    // tree.
    fs_tree_getnode(c, 1)->prev_snapshot = new_prev_snapshot;
    char name[FM_PATHLEN];
    if (fs_gen_updfname(name, c) != 0) continue;
    FSFILE file{};
    file.fd = fs_openlockDIO(name, 0, 1);
    if (file.fd < 0) continue;
    // The header is written back whole, so its other fields must be loaded first; the version read
    // here also decides how many bytes fs_updf_writehead may write.
    if (!fs_updf_readhead(&file)) cor::error("fs_tree_movechildren(): could not read '%s'\n", name);
    file.ufile.prev_snapshot = new_prev_snapshot;
    if (!fs_updf_writehead(&file) || fs_io_sync(file.fd, FS_IO_FLUSH) != 0)
      cor::error("fs_tree_movechildren(): could not write '%s'\n", name);
    fs_closelock(file.fd);
  }
}
