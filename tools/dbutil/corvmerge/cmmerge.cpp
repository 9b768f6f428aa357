// corvmerge's merges: -m folds a chain of snapshots into its source, -p
// makes the merged chain a new snapshot beside the target, -s estimates the
// size of the result.
//
// The merged UPDATE file is written under a work name and renamed over its
// final name while that file is held exclusively, the folder synced after;
// the tree, with a pended merge's new node, is then written whole (renamed
// over the TREE file) and only then are the files it stopped naming removed. A kill at any point leaves a
// tree naming files that exist and read as before or as after the merge.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/fs/paccess.h"
#include "engine/fs/ptree.h"
#include "engine/fs/pupdate.h"
#include "tools/dbutil/common/dbutil.h"
#include "tools/dbutil/corvmerge/corvmerge.h"

namespace {

constexpr int OPT_M = 2, OPT_S = 4, OPT_P = 8;

std::string cmmerge_snapnum(SNAPNUM s) { return cm_snapnum(s); }
std::string updname(SNAPNUM s) { return cm_updname(s); }

// The files of a chain, closed whatever way the merge ends.
struct Chain {
  std::vector<FSFILE> files;
  ~Chain() { close_all(); }
  void close_all() {
    for (FSFILE& f : files)
      if (f.fd >= 0) {
        fs_closelock(f.fd);
        f.fd = -1;
      }
  }
};

// Marks `start` and everything below it, not below `stop` (stop itself is
// marked).
void mark_subtree(SNAPNUM stop, SNAPNUM start) {
  std::vector<SNAPNUM> todo{start};
  for (UINT steps = 0; !todo.empty() && steps <= fsdata->snap_count; steps++) {
    SNAPNUM s = todo.back();
    todo.pop_back();
    SNAPINFO* n = fs_tree_getnode(s, 0);
    if (!n) continue;
    n->deletef = 1;
    if (s == stop) continue;
    for (SNAPNUM c = fs_tree_first_child(s); c != FS_NOSNAP; c = fs_tree_next_child(s, c)) todo.push_back(c);
  }
}

// A work file of our own: a leftover that can be taken is removed, then the
// name is made anew, never followed.
int create_work_file(const std::string& work) {
  if (fs_accessfile(work.c_str(), 0) && fs_accessfile(work.c_str(), 2)) unlink(work.c_str());
  int fd = open(work.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) fs_syncdir(work.c_str());
  return fd;
}

}  // namespace

int write_merged_updf(Chain& chain, SNAPNUM new_snapshot, SNAPNUM name_snapshot) {
  std::vector<FSFILE>& files = chain.files;
  std::string final_name = updname(name_snapshot);
  std::string work = updname(new_snapshot) + ".tmp";
  FSFILE out{};
  out.fd = create_work_file(work);
  if (out.fd < 0) {
    util_printf("Could not open file: '%s'\n", work.c_str());
    return 0;
  }
  const FSFILE& oldest = files.back();
  // The merged changes begin where the oldest file's begin and end where
  // the source's end.
  fs_updf_sethead(&out, oldest.ufile.prev_snapshot, oldest.ufile.checkpoint0, files.front().ufile.checkpoint1);
  if (!fs_updf_writehead(&out)) {
    close(out.fd);
    unlink(work.c_str());
    util_printf("Could not write file: '%s'\n", work.c_str());
    return 0;
  }
  std::vector<CmRecInfo> list = cm_create_updary(files.data(), static_cast<UINT>(files.size()));
  std::vector<UINT> map(list.size());
  CmBuf buf;
  for (size_t i = 0; i < list.size(); i++) {
    map[i] = list[i].dbrec;
    if (fs_updf_readrec(list[i].fp, buf.bytes(), list[i].physrec) != 1 ||
        fs_updf_writerec(&out, buf.bytes(), static_cast<UINT>(i)) != 1)
      util_fatal("Could not write file: '%s'\n", work.c_str());
  }
  if (fs_updf_write(&out, map.data(), static_cast<UINT>(map.size())) != 1)
    util_fatal("Could not write file: '%s'\n", work.c_str());
  close(out.fd);
  chain.close_all();
  // The old file is held alone while the new one takes its name.
  int hold = -1;
  if (fs_accessfile(final_name.c_str(), 0)) hold = fs_openlockDIO(final_name.c_str(), 0, 1);
  bool ok = (hold >= 0 || !fs_accessfile(final_name.c_str(), 0)) && rename(work.c_str(), final_name.c_str()) == 0;
  if (ok) fs_syncdir(final_name.c_str());
  if (hold >= 0) fs_closelock(hold);
  if (!ok) {
    util_printf("Could not rename file '%s' to '%s'.\n", work.c_str(), final_name.c_str());
    return 0;
  }
  return 1;
}

namespace {

int merge_snapshots(SNAPNUM source, SNAPNUM target, bool pended, int option, bool quick,
                    std::vector<std::string>& gone) {
  FSDATA* f = fsdata;
  SNAPINFO* src = fs_tree_getnode(source, 0);
  if (!src) {
    util_printf("Invalid source snapshot value: %s\n", cmmerge_snapnum(source).c_str());
    return -1;
  }
  if (src->mergedst != 0) {
    util_printf("Cannot merge to snapshot %s: it has already been merged\n", cmmerge_snapnum(source).c_str());
    util_printf("Try to merge snapshot %s\n", cmmerge_snapnum(src->mergedst).c_str());
    return -1;
  }
  SNAPINFO* tgt = fs_tree_getnode(target, 0);
  if (!tgt) {
    util_printf("Invalid target snapshot value: %s\n", cmmerge_snapnum(target).c_str());
    return -1;
  }
  if (tgt->deletef) {
    SNAPINFO* tp = tgt->prev_snapshot == FS_NOSNAP ? nullptr : fs_tree_getnode(tgt->prev_snapshot, 0);
    if (tp && tp->deletef) {
      util_printf("Cannot merge to snapshot %s: its parent has been marked for deletion\n", cmmerge_snapnum(target).c_str());
      return -1;
    }
  }
  if (source == 0 && target == 0) {
    util_printf("Target and source snapshots are the same %s\n", cmmerge_snapnum(target).c_str());
    return -1;
  }
  UINT length = 1;
  for (SNAPNUM s = source; s != target; length++) {
    s = fs_tree_getnode(s, 1)->prev_snapshot;
    if (s == FS_NOSNAP || length > f->snap_count) {
      util_printf("Source snapshot: %s and target snapshot: %s are on different branches\n",
                  cmmerge_snapnum(source).c_str(), cmmerge_snapnum(target).c_str());
      return -1;
    }
  }
  for (SNAPNUM s = source; s != FS_NOSNAP; s = fs_tree_getnode(s, 1)->prev_snapshot) {
    if (fs_tree_getnode(s, 1)->deletef) {
      util_printf("Snapshot %s has a parent marked for deletion\n", cmmerge_snapnum(source).c_str());
      return -1;
    }
  }
  std::string tfile = updname(target);
  if (pended) {
    if (!fs_accessfile(tfile.c_str(), 1)) {
      util_printf("Cannot open the file '%s'\n", tfile.c_str());
      return -1;
    }
  } else if (!fs_accessfile(tfile.c_str(), option == OPT_S ? 1 : 2)) {
    util_printf("The file '%s' is currently in use\n", tfile.c_str());
    return -1;
  }

  Chain chain;
  for (SNAPNUM s = source; s != 0; s = fs_tree_getnode(s, 1)->prev_snapshot) {
    std::string name = updname(s);
    FSFILE fp{};
    fp.fd = fs_openlockDIO(name.c_str(), 0, 0);
    if (fp.fd < 0) {
      util_printf("Could not open file: '%s'\n", name.c_str());
      return -1;
    }
    chain.files.push_back(fp);
    if (!fs_updf_readhead(&chain.files.back())) {
      util_printf("Could not read file: '%s'\n", name.c_str());
      return -1;
    }
    if (s == target) break;
  }

  if (option == OPT_S) {
    std::vector<CmRecInfo> list = cm_create_updary(chain.files.data(), static_cast<UINT>(chain.files.size()));
    UINT n = static_cast<UINT>(list.size());
    util_printf("Merge from snapshot %s ", cmmerge_snapnum(source).c_str());
    util_printf("to snapshot %s requires ", cmmerge_snapnum(target).c_str());
    uint64_t k = uint64_t{n} * 1024;
    if (k <= 9999)
      util_printf("%u  %cB\n", static_cast<UINT>(k), 'K');
    else if (n <= 9999)
      util_printf("%u  %cB\n", n, 'M');
    else
      util_printf("%u  %cB\n", n / 1024, 'G');
    return 0;
  }
  SNAPNUM created = 0;
  if (target == 0) {
    if (merge_into_database(chain.files.data(), static_cast<UINT>(chain.files.size()), 0, quick) != 0) return -1;
  } else if (pended) {
    // The new node lives in memory until its file is complete: the TREE
    // file never names a file that is not there.
    SNAPINFO* n = fs_tree_createnode(tgt->prev_snapshot, 0);
    if (!n) util_fatal("Cannot create new snapshot\n");
    if (f->snapshotpath[0]) snprintf(n->pathname, sizeof n->pathname, "%s", f->snapshotpath);
    created = n->snapshot;
    if (!write_merged_updf(chain, created, created)) {
      std::vector<std::string> none;
      fs_tree_delnode_deferred(created, FS_NOSNAP, FS_NOSNAP, none);
      return -1;
    }
  } else {
    if (!write_merged_updf(chain, source, source)) return -1;
  }
  chain.close_all();
  // The nodes may have moved in the node table since they were found.
  src = fs_tree_getnode(source, 1);
  tgt = fs_tree_getnode(target, 1);
  if (!pended) {
    tgt->checkpoint0 = src->checkpoint0;
    tgt->checkpoint1 = src->checkpoint1;
    SNAPNUM tparent = tgt->prev_snapshot;
    fs_tree_delnode_deferred(target, source, target, gone);
    src = fs_tree_getnode(source, 1);
    if (target != 0) {
      src->prev_snapshot = tparent;
      if (f->curr_snapshot == target) f->curr_snapshot = source;
      fs_tree_delnode_deferred(target, FS_NOSNAP, FS_NOSNAP, gone);
    } else {
      fs_tree_movechildren(src, 0);
      if (f->curr_snapshot == source) f->curr_snapshot = 0;
      fs_tree_delnode_deferred(source, FS_NOSNAP, FS_NOSNAP, gone);
    }
    util_printf("Successful merge of snapshots: %u to %u\n", fs_snap_major(source), fs_snap_major(target));
    return 0;
  }
  mark_subtree(source, target);
  SNAPINFO* n = fs_tree_getnode(created, 0);
  src = fs_tree_getnode(source, 0);
  if (!n || !src) {
    util_printf("Cannot create new snapshot\n");
    return -1;
  }
  n->mergesrc = source;
  src->mergedst = created;
  util_printf("Successful merge of snapshots: %u to %u to new snapshot %u\n", fs_snap_major(source),
              fs_snap_major(target), fs_snap_major(created));
  fs_testdependencies();
  SNAPINFO* cur = f->curr_snapshot == FS_NOSNAP ? nullptr : fs_tree_getnode(f->curr_snapshot, 0);
  if (cur && cur->deletef) f->curr_snapshot = created;
  return 0;
}

// `levels` parents up; the database may be reached only by the last step.
SNAPNUM up(SNAPNUM s, int levels) {
  for (int i = 0; i < levels; i++) {
    SNAPINFO* n = fs_tree_getnode(s, 0);
    if (!n || n->prev_snapshot == FS_NOSNAP || (n->prev_snapshot == 0 && i + 1 < levels))
      util_fatal("Invalid target snapshot\n");
    s = n->prev_snapshot;
  }
  return s;
}

}  // namespace

int cm_merge(const CmArgs& a) {
  FSDATA* f = fsdata;
  int option = a.option == 'm' ? OPT_M : a.option == 's' ? OPT_S : OPT_P;
  bool pended = option == OPT_P;
  bool quick = (a.display_flags & CM_QUICK) != 0;
  if (a.first_number == a.second_number) util_fatal("Source and target snapshots are the same\n");
  if (int rc = fs_tree_open(); rc != 0) return rc;
  fs_tree_close(0);
  SNAPNUM source, target;
  if (a.first_number == CM_CURRENT_MARK) {
    source = f->curr_snapshot;
    if (source == FS_NOSNAP) util_fatal("The current snapshot is not initialized\n");
    if (a.second_number < 0) {
      target = up(source, -a.second_number);
    } else if (a.second_number == 0 && pended) {
      target = source;
      for (UINT steps = 0; steps <= f->snap_count; steps++) {
        SNAPINFO* n = fs_tree_getnode(target, 1);
        if (n->prev_snapshot == 0 || n->prev_snapshot == FS_NOSNAP) break;
        target = n->prev_snapshot;
      }
    } else {
      target = static_cast<SNAPNUM>(a.second_number) << 16;
    }
    if (fs_snap_major(source) == fs_snap_major(target)) util_fatal("Source and target snapshots are the same\n");
    util_printf("%s from snapshot %d to snapshot %d\n", option == OPT_M ? "Merge" : "Pended merge",
                static_cast<int>(fs_snap_major(source)), static_cast<int>(fs_snap_major(target)));
  } else {
    source = static_cast<SNAPNUM>(a.first_number) << 16;
    if (a.second_number < 0)
      target = up(source, -a.second_number);
    else
      target = static_cast<SNAPNUM>(a.second_number) << 16;
  }
  if (pended && target == 0) util_fatal("Invalid option '-p': cannot perform a pended merge to Corvane DB\n");
  std::vector<std::string> gone;
  int rc = merge_snapshots(source, target, pended, option, quick, gone);
  if (rc != 0 || option == OPT_S) return rc;
  // The whole tree, its head with the current snapshot included, before the
  // files it no longer names go.
  rc = cm_tree_update();
  fs_remove_unnamed(gone);
  return rc;
}
