// corvmerge's tree maintenance: -c, -d, -e, -t, -l, -r, -u.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/fs/paccess.h"
#include "engine/fs/ptree.h"
#include "engine/fs/pupdate.h"
#include "tools/dbutil/common/dbutil.h"
#include "tools/dbutil/corvmerge/corvmerge.h"

std::string cm_snapnum(SNAPNUM s) {
  char b[16];
  return fs_gen_snapnum(b, s);
}

std::string cm_updname(SNAPNUM s) {
  char b[FM_PATHLEN];
  if (fs_gen_updfname(b, s) != 0) util_fatal("Invalid snapshot %s\n", cm_snapnum(s).c_str());
  return b;
}

namespace {

std::string cmtree_snapnum(SNAPNUM s) { return cm_snapnum(s); }
std::string cmtree_updname(SNAPNUM s) { return cm_updname(s); }

// Ends the run unless fs_accessfile grants mode 2. cm_renumber asks this for the database file
// before it changes any number.
void need_exclusive(const std::string& name) {
  if (!fs_accessfile(name.c_str(), 2)) util_fatal("Could not open file: '%s': errno: %d\n", name.c_str(), errno);
}

}  // namespace

int cm_tree_update() {
  // Written under the TREE file's hold, renamed over it, never in place.
  FSDATA* f = fsdata;
  // Serves a tree that was closed unwritten and then changed in memory, as cm_delete_branch does.
  // The descriptor and the user count are put back by hand so that fs_tree_close(1) has an open
  // tree to write and release.
  f->treefd = fs_openwait(f->treef_name);
  f->user_count++;
  fs_tree_close(1);
  return 0;
}

int cm_create_tree() {
  char tree[FM_PATHLEN];
  if (fs_gen_treefilename(tree) != 0) util_fatal("Invalid database name:\n");
  // This must come before fs_tree_open, because opening a missing tree and closing it with 1 is
  // what creates the file.
  if (fs_accessfile(tree, 0)) {
    util_printf("File '%s' already exists\n", tree);
    return CM_FAIL;
  }
  if (int rc = fs_tree_open(); rc != 0) return rc;
  fs_tree_close(1);
  util_printf("File '%s' has been created successfully\n", tree);
  return 0;
}

int cm_delete_branch(UINT major) {
  if (int rc = fs_tree_open(); rc != 0) return rc;
  fs_tree_close(0);
  SNAPNUM n = major << 16;
  // A snapshot missing from the tree is refused here, and snapshot 0 on the next line, both before
  // anything is deleted.
  fs_tree_getnode(n, 1);
  if (n == 0) util_fatal("Invalid target snapshot\n");
  std::string name = cmtree_updname(n);
  // A file that exists but does not grant mode 2 stops the deletion. A file that is already gone
  // does not, so its node can still be removed.
  if (!fs_accessfile(name.c_str(), 2) && fs_accessfile(name.c_str(), 0)) {
    util_printf("File '%s' is currently in use\n", name.c_str());
    return CM_FAIL;
  }
  // The TREE file stops naming the files before they go.
  std::vector<std::string> files;
  fs_tree_delnode_deferred(n, FS_NOSNAP, FS_NOSNAP, files);
  util_printf("Snapshot %u has been deleted\n", major);
  int rc = cm_tree_update();
  fs_remove_unnamed(files);
  return rc;
}

int cm_set_current(UINT major) {
  if (int rc = fs_tree_open(); rc != 0) return rc;
  SNAPNUM n = major << 16;
  if (!fs_tree_getnode(n, 0)) util_fatal("Snapshot %s does not exist\n", cmtree_snapnum(n).c_str());
  // Nothing changes in this case, so the tree is closed unwritten and the TREE file keeps its
  // bytes.
  if (fsdata->curr_snapshot == n) {
    util_printf("Snapshot %s is already current\n", cmtree_snapnum(n).c_str());
    fs_tree_close(0);
    return 0;
  }
  fsdata->curr_snapshot = n;
  fs_tree_close(1);
  util_printf("Snapshot %s is stated as current\n", cmtree_snapnum(n).c_str());
  return 0;
}

int cm_comment(UINT major, const std::string& text) {
  if (int rc = fs_tree_open(); rc != 0) return rc;
  SNAPINFO* node = fs_tree_getnode(major << 16, 1);
  // The whole field is cleared first, so no tail of a longer old comment stays behind the new one.
  // At most 259 characters are stored.
  memset(node->userinfo, 0, sizeof node->userinfo);
  snprintf(node->userinfo, sizeof node->userinfo, "%.259s", text.c_str());
  fs_tree_close(1);
  // display_tree expects an open tree and closes it itself, so the tree just written is opened
  // again. The listing starts at the commented snapshot.
  if (int rc = fs_tree_open(); rc != 0) return rc;
  return display_tree(CM_USER, major);
}

namespace {

// Majors go up to 16383, so a number ends at 0x3FFF0000 and bit 30 is free. Snapshot 3 becomes
// 0x40030000 while it is renumbered, which equals no final number.
constexpr SNAPNUM TEMP_BIT = 0x40000000u;

// Keeps the closing slash: "/a/db.U03" gives "/a/", which cm_move_files compares with a target
// folder that also ends in one. A bare name gives an empty string.
std::string folder_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::string leaf_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Copies `from` to a new file `to` and makes it durable (another file system).
bool copy_file(const std::string& from, const std::string& to) {
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  bool ok = out >= 0;
  std::vector<char> buf(1 << 20);
  while (ok) {
    ssize_t n = read(in, buf.data(), buf.size());
    if (n <= 0) {
      // A read of 0 bytes is the end of the file and a good copy so far, while a negative count is
      // an error. A short write below also ends the copy as failed.
      ok = n == 0;
      break;
    }
    ok = write(out, buf.data(), static_cast<size_t>(n)) == n;
  }
  // The data must be on disk before success is returned, because the caller goes on to name the
  // copy in the TREE file and drop the original.
  ok = ok && fsync(out) == 0;
  close(in);
  if (out >= 0) close(out);
  if (!ok) unlink(to.c_str());
  return ok;
}

// The new name made durable beside the old one; the old one stays until the
// TREE file names the new one.
void place_copy(const std::string& from, const std::string& to) {
  // A target left from before is removed first, since both link and the O_EXCL open in copy_file
  // refuse an existing name.
  if (fs_accessfile(to.c_str(), 0) && !fs_remove(to.c_str()))
    util_fatal("Cannot move file: '%s' to '%s'\n", from.c_str(), to.c_str());
  // A hard link gives the file its second name without copying data. Only EXDEV, two different
  // file systems, leads to a real copy, and any other error is fatal.
  if (link(from.c_str(), to.c_str()) != 0 && !(errno == EXDEV && copy_file(from, to)))
    util_fatal("Cannot move file: '%s' to '%s'\n", from.c_str(), to.c_str());
  fs_syncdir(to.c_str());
}

void drop_old_name(const std::string& from) {
  // A failure here does not stop the run. The TREE file already names the new place, so the old
  // name is merely left over.
  if (unlink(from.c_str()) == 0) fs_syncdir(from.c_str());
}

// Writes the tree as it stands in memory and takes it again, so the caller can go on from a state
// that is already on disk.
void rewrite_tree_and_reopen() {
  fs_tree_close(1);
  if (fs_tree_open() != 0) util_fatal("Cannot access TREE-file '%s'\n", fsdata->treef_name);
}

// Renames for renumbering; a file found only under the target name was
// renamed by an earlier, interrupted run.
void rename_for_pass(const std::string& from, const std::string& to) {
  if (!fs_accessfile(from.c_str(), 0) && fs_accessfile(to.c_str(), 0)) return;
  // fs_rename takes the new name first and the old one second.
  if (fs_rename(to.c_str(), from.c_str()) != 0)
    util_fatal("Could not rename file '%s' to '%s'\n", from.c_str(), to.c_str());
}

}  // namespace

int cm_move_files(int major, const std::string& folder) {
  if (int rc = fs_tree_open(); rc != 0) return rc;
  FSDATA* f = fsdata;
  std::vector<SNAPNUM> todo;
  if (major >= 0) {
    fs_tmpf_delunused();
    std::vector<std::string> files;
    fs_testdependencies();
    fs_del_marked_nodes(&files);
    // Moving a single file cleans the tree up first. The tree is written before the files
    // collected in the list go, so it never names one that has been removed.
    fs_tree_deletefiles();
    rewrite_tree_and_reopen();
    fs_remove_unnamed(files);
    todo.push_back(static_cast<SNAPNUM>(major) << 16);
  } else {
    // Runs from the last entry to the first, so the entry at index 0 is moved last. When that is
    // snapshot 0, the test of last below takes the TREE file along as well.
    for (UINT i = f->snap_count; i-- > 0;) todo.push_back(f->snapary[i]->snapshot);
  }
  std::string dir = folder;
  if (dir.empty() || dir.back() != '/') dir += '/';
  SNAPNUM last = FS_NOSNAP;
  std::string last_new;
  for (SNAPNUM s : todo) {
    SNAPINFO* node = fs_tree_getnode(s, 1);
    std::string old = cmtree_updname(s);
    if (!fs_accessfile(old.c_str(), 2)) util_fatal("Could not open file: '%s': errno: %d\n", old.c_str(), errno);
    // place_copy removes an existing target first. For a file already in this folder the target
    // would be the file itself, so the move is refused before that.
    if (folder_of(old) == dir) util_fatal("Cannot move file: '%s' onto itself\n", old.c_str());
    std::string now = dir + leaf_of(old);
    if (dir.size() >= sizeof node->pathname) util_fatal("Cannot move file: '%s' to '%s'\n", old.c_str(), now.c_str());
    // Per file: the new name durable, the TREE file naming it, then the old
    // name gone; a kill in between leaves a tree that names a file that exists.
    place_copy(old, now);
    memcpy(node->pathname, dir.c_str(), dir.size() + 1);
    util_printf("The file '%s' has been moved to '%s'\n", old.c_str(), now.c_str());
    // The tree goes to disk after every single file, and the next turn looks its node up again
    // after the reopen.
    rewrite_tree_and_reopen();
    drop_old_name(old);
    last = s;
    last_new = now;
  }
  fs_tree_close(1);
  // Only a run that ended with snapshot 0 moves the TREE file. "db.N00" loses its extension and
  // gives "db.tree" in the new folder. Both folders are synced so that the rename lasts.
  if (last == 0) {
    std::string base = leaf_of(last_new);
    base = base.substr(0, base.rfind('.'));
    std::string tree_new = dir + base + ".tree";
    if (rename(f->treef_name, tree_new.c_str()) != 0)
      util_fatal("Cannot move file: '%s' to '%s'\n", f->treef_name, tree_new.c_str());
    fs_syncdir(tree_new.c_str());
    fs_syncdir(f->treef_name);
    util_printf("File '%s' has been moved to '%s'\n", f->treef_name, tree_new.c_str());
  }
  return 0;
}

int cm_renumber() {
  if (int rc = fs_tree_open(); rc != 0) return rc;
  FSDATA* f = fsdata;
  need_exclusive(cmtree_updname(0));
  fs_tree_normalize();
  SNAPINFO* cur = f->curr_snapshot == FS_NOSNAP ? nullptr : fs_tree_getnode(f->curr_snapshot, 0);
  if (f->snap_count < 2) util_fatal("No snapshots exist to renumber\n");
  bool temporaries = false, todo = false;
  // The number wanted for a node is its index in the normalized array, and entry 0 is left alone.
  // With 0, 1 and 3 left in the tree, entry 2 holds 3 and has to become 2.
  for (UINT i = 1; i < f->snap_count; i++) {
    SNAPINFO* n = f->snapary[i];
    temporaries = temporaries || (n->snapshot & TEMP_BIT);
    if (n->snapshot != i << 16) {
      todo = true;
      std::string name = cmtree_updname(n->snapshot);
      // Files are tested before any is renamed. A missing one passes, because an interrupted run
      // may already have given it its other name.
      if (fs_accessfile(name.c_str(), 0) && !fs_accessfile(name.c_str(), 2))
        util_fatal("Could not open file: '%s': errno: %d\n", name.c_str(), errno);
    }
  }
  if (!todo) {
    util_printf("Snapshots already renumbered\n");
    fs_tree_close(1);
    return CM_FAIL;
  }
  // A tree left with temporary numbers by an interrupted run needs only the
  // second pass.
  if (!temporaries) {
    // The first pass gives each node its final number with TEMP_BIT set. A final name may still
    // belong to a node whose turn has not come, so renaming straight to it could hit a file in
    // use.
    for (UINT i = 1; i < f->snap_count; i++) {
      SNAPINFO* n = f->snapary[i];
      SNAPNUM now = i << 16;
      if (n->snapshot == now) continue;
      SNAPNUM was = n->snapshot;
      for (UINT k = 0; k < f->snap_count; k++) {
        SNAPINFO* c = f->snapary[k];
        if (c->prev_snapshot != was) continue;
        std::string cname = cmtree_updname(c->snapshot);
        FSFILE fp{};
        fp.fd = fs_openlockDIO(cname.c_str(), 0, 1);
        if (fp.fd < 0) util_fatal("Could not open file: '%s': errno: %d\n", cname.c_str(), errno);
        if (!fs_updf_readhead(&fp)) util_fatal("Reading file: '%s'\n", cname.c_str());
        // The child's header gets the final parent number at once, without the bit, so the second
        // pass need not touch headers again. The fsync makes it last before the parent's file is
        // renamed.
        fp.ufile.prev_snapshot = now;
        if (!fs_updf_writehead(&fp) || fsync(fp.fd) != 0) util_fatal("Writing file: '%s'\n", cname.c_str());
        close(fp.fd);
        // In memory the parent carries the bit. A child already moved to parent 2 is then not
        // mistaken for a child of the old snapshot 2 when that one's turn comes.
        c->prev_snapshot = now | TEMP_BIT;
      }
      util_printf("Snapshot %u was renamed to %u\n", fs_snap_major(was), i);
      // The old name is asked for before the number changes and the new one after it, because
      // cm_updname needs the number to be in the tree.
      std::string from = cmtree_updname(was);
      n->snapshot = now | TEMP_BIT;
      rename_for_pass(from, cmtree_updname(n->snapshot));
    }
    // Writing the temporary numbers lets a later run see them and go straight to the second pass.
    rewrite_tree_and_reopen();
  }
  for (UINT i = 1; i < f->snap_count; i++) {
    SNAPINFO* n = f->snapary[i];
    // FS_NOSNAP is a marker and not a number, so the bit is not cleared from it.
    if (n->prev_snapshot != FS_NOSNAP) n->prev_snapshot &= ~TEMP_BIT;
    if (n->snapshot & TEMP_BIT) {
      std::string from = cmtree_updname(n->snapshot);
      n->snapshot &= ~TEMP_BIT;
      rename_for_pass(from, cmtree_updname(n->snapshot));
    }
  }
  if (cur) cur = fs_tree_getnode(cur->snapshot & ~TEMP_BIT, 0);
  f->curr_snapshot = cur ? cur->snapshot : FS_NOSNAP;
  fs_tree_close(1);
  return 0;
}

int cm_rebuild_tree() {
  FSDATA* f = fsdata;
  char db[FM_PATHLEN];
  if (fs_gen_dbpathname(db) != 0) util_fatal("Invalid database name:\n");
  std::string first = std::string(db) + ".N00";
  if (!fs_accessfile(first.c_str(), 1)) util_fatal("Cannot access file: '%s'", first.c_str());
  std::string dir = f->dbpath[0] ? std::string(f->dbpath) : ".";
  std::string prefix = std::string(f->dbname) + ".U";
  struct Entry {
    std::string name;
    SNAPNUM number;
    FSFILE head;
  };
  std::vector<Entry> list;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n.compare(0, prefix.size(), prefix) != 0) continue;
      std::string hex = n.substr(prefix.size());
      // Only "<db>.U<hex major>": work files such as ".U03.tmp" are not snapshots.
      if (hex.empty() || hex.size() > 4 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) continue;
      UINT major = static_cast<UINT>(strtoul(hex.c_str(), nullptr, 16));
      if (major < 1 || major > 0x3FFF || list.size() >= FS_MAXSNAPS) continue;
      list.push_back(Entry{(f->dbpath[0] ? dir + "/" : std::string()) + n, major << 16, FSFILE{}});
    }
    closedir(d);
  }
  if (list.empty()) util_fatal("Cannot recreate TREE-file: no UPDATE-files were found\n");
  // Ordered by the text after the last dot, ignoring case. Of "db.U03" and "db.U3", both number 3,
  // the first one sorts ahead and is the one kept below.
  std::sort(list.begin(), list.end(), [](const Entry& a, const Entry& b) {
    return strcasecmp(a.name.substr(a.name.rfind('.')).c_str(), b.name.substr(b.name.rfind('.')).c_str()) < 0;
  });
  util_printf("The following files were found:\n");
  for (size_t k = 0; k < list.size(); k++) util_printf("%-3u:\t%s\n", static_cast<UINT>(k + 1), list[k].name.c_str());
  for (Entry& e : list) {
    e.head.fd = fs_openlock(e.name.c_str(), 0, 0, 0);
    // An unreadable header is treated as having no parent, so the loop below drops that file from
    // the list.
    if (e.head.fd < 0 || !fs_updf_readhead(&e.head)) e.head.ufile.prev_snapshot = FS_NOSNAP;
    if (e.head.fd >= 0) close(e.head.fd);
  }
  // Starts over after each removal, since dropping one snapshot can orphan another. If 9 sits on a
  // missing 8 and 10 sits on 9, the first round drops 9 and a later one drops 10. Parent 0 is the
  // database itself and always counts as present.
  for (bool removed = true; removed;) {
    removed = false;
    for (size_t k = 0; k < list.size() && !removed; k++) {
      bool dup = false, parent = list[k].head.ufile.prev_snapshot == 0;
      for (size_t j = 0; j < list.size(); j++) {
        if (j < k && list[j].number == list[k].number) dup = true;
        if (j != k && list[j].number == list[k].head.ufile.prev_snapshot) parent = true;
      }
      if (dup)
        util_printf("Snapshot %s is already present in tree structure\n", cmtree_snapnum(list[k].number).c_str());
      else if (!parent)
        util_printf("Snapshot %u has no parent %s and will be removed from the TREE-file\n",
                    fs_snap_major(list[k].number), cmtree_snapnum(list[k].head.ufile.prev_snapshot).c_str());
      if (dup || !parent) {
        list.erase(list.begin() + static_cast<long>(k));
        removed = true;
      }
    }
  }
  char tree[FM_PATHLEN];
  if (fs_gen_treefilename(tree) != 0) util_fatal("Cannot recreate TREE-file\n");
  // The old TREE file goes first, so that the open below starts a new tree instead of loading the
  // old one.
  if (fs_accessfile(tree, 0)) fs_remove(tree);
  if (fs_tree_open() != 0) util_fatal("Cannot recreate TREE-file\n");
  std::string path = f->dbpath[0] ? std::string(f->dbpath) + (std::string(f->dbpath).back() == '/' ? "" : "/") : "";
  for (const Entry& e : list) {
    SNAPINFO* n = fs_tree_newnode(e.number, e.head.ufile.prev_snapshot, path.c_str());
    n->checkpoint0 = e.head.ufile.checkpoint0;
    n->checkpoint1 = e.head.ufile.checkpoint1;
  }
  fs_tree_normalize();
  std::vector<std::string> files;
  // Entry 0 is left out. The second test is needed because deleting one node may take its children
  // along and shrink the array.
  for (UINT i = f->snap_count; i-- > 1;) {
    if (i >= f->snap_count) continue;
    SNAPINFO* n = f->snapary[i];
    SNAPINFO* p = fs_tree_getnode(n->prev_snapshot, 0);
    // A child must not have been mounted at a checkpoint older than the one its parent was kept
    // at. With a parent kept at 15, a child mounted at 20 stays and one mounted at 12 goes. A
    // checkpoint of 0 is not judged.
    if (p && n->checkpoint0 != 0 && n->checkpoint0 < p->checkpoint1) {
      util_printf("Inconsistent checkpoint value for snapshot %u.\nSnapshot will be removed from db tree structure.\n",
                  fs_snap_major(n->snapshot));
      fs_tree_delnode_deferred(n->snapshot, FS_NOSNAP, FS_NOSNAP, files);
    }
  }
  fs_tree_close(1);
  fs_remove_unnamed(files);
  util_printf("The file '%s' has been created successfully\n", tree);
  return 0;
}
