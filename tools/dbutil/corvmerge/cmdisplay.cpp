// corvmerge -v: the snapshot tree as a table.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "engine/fs/paccess.h"
#include "engine/fs/ptree.h"
#include "engine/fs/pupdate.h"
#include "tools/dbutil/common/dbutil.h"
#include "tools/dbutil/corvmerge/corvmerge.h"

namespace {

// Prints the snapshot tree as a table, one row for the chosen snapshot and each of its
// descendants, with an optional list of the hosts' temporary files after it. display_tree picks
// the nodes out of the tree held in fsdata, sorts them when asked, prints the headings from
// COLUMNS and hands each node to display_node. The CM_ bits choose the columns in both places, so
// the order and widths in COLUMNS must agree with the fields display_node prints. Sizes and times
// come from the files, not from the tree.
struct Column {
  UINT flag;
  const char* title;
  int width;
};
const Column COLUMNS[] = {
    {CM_SNAP, "Snapshot", 9},
    {CM_PARENT, "Parent", 7},
    {CM_CHKPT, "Check Points", 13},
    {CM_CUR, "Cur", 4},
    {CM_MARKS, "mF/mT/mD", 9},
    {CM_TIME, "Last modification time ", 25},
    {CM_SIZE, "Size(MB) ", 11},
    {CM_LOC, "Location               ", 39},
    {CM_USER, "User info             ", 33},
};

std::string snapnum(SNAPNUM s) {
  char b[16];
  return fs_gen_snapnum(b, s);
}

// The 24 characters of asctime without its line end.
std::string when(time_t t) {
  struct tm tmv;
  char buf[32];
  asctime_r(localtime_r(&t, &tmv), buf);
  buf[24] = 0;
  return buf;
}

struct Facts {
  bool known = false;
  int64_t size = 0;
  time_t mtime = 0;
};

// Snapshot 0 is the database file and is only stat'ed. An update file that cannot be opened stays
// unknown, but one that opens with an unreadable header is fatal.
Facts facts_of_update(SNAPNUM s, const std::string& name) {
  Facts f;
  struct stat sb;
  if (s == 0) {
    if (stat(name.c_str(), &sb) == 0) f = Facts{true, sb.st_size, sb.st_mtime};
    return f;
  }
  FSFILE fp{};
  fp.fd = fs_openlock(name.c_str(), 0, 0, 0);
  if (fp.fd < 0) return f;
  if (fstat(fp.fd, &sb) == 0) f = Facts{true, sb.st_size, sb.st_mtime};
  if (!fs_updf_readhead(&fp)) util_fatal("display_node() error during read header\n");
  close(fp.fd);
  return f;
}

void display_node(const SNAPINFO* n, UINT columns) {
  std::string name;
  Facts facts;
  if (columns & (CM_TIME | CM_SIZE | CM_LOC)) {
    char b[FM_PATHLEN];
    // A failed name becomes "", which then cannot be opened, so the row shows unknown facts.
    name = fs_gen_updfname(b, n->snapshot) == 0 ? b : "";
  }
  if (columns & (CM_TIME | CM_SIZE)) facts = facts_of_update(n->snapshot, name);
  if (columns & CM_SNAP) util_printf("%*s", 9, snapnum(n->snapshot).c_str());
  if (columns & CM_PARENT) util_printf("%*s", 7, snapnum(n->prev_snapshot).c_str());
  if (columns & CM_CHKPT) {
    if (n->snapshot == 0)
      util_printf("     ?/%*u", 6, n->checkpoint1);
    else
      util_printf("%*u/%*u", 6, n->checkpoint0, 6, n->checkpoint1);
  }
  if (columns & CM_CUR) util_printf("%*s", 4, fsdata->curr_snapshot == n->snapshot ? "+++" : "");
  if (columns & CM_MARKS) {
    // Marks appear only on nodes flagged for deletion, and a zero source or target is left blank.
    // The parts fill the column: 3+1+2+1+2 = 9.
    if (n->deletef) {
      util_printf("%*s/", 3, n->mergesrc ? snapnum(n->mergesrc).c_str() : "");
      util_printf("%*s/", 2, n->mergedst ? snapnum(n->mergedst).c_str() : "");
      util_printf("%*c", 2, '+');
    } else {
      util_printf("%*s", 9, "");
    }
  }
  if (columns & CM_TIME) util_printf("%*s", 25, facts.known ? when(facts.mtime).c_str() : "not available");
  if (columns & CM_SIZE) {
    // Bytes are divided by 2^20, so 1572864 prints as 1.500.
    if (facts.known)
      util_printf("%*.3f", 11, static_cast<double>(facts.size) / (1 << 20));
    else
      util_printf("%*s", 11, "?");
  }
  if (columns & CM_LOC) util_printf("%*s", 39, name.c_str());
  if ((columns & CM_USER) && n->userinfo[0]) util_printf("%*s", 33, n->userinfo);
  util_printf("\n");
}

void display_tmpnode(const HOSTINFO* h) {
  char name[FM_PATHLEN];
  if (fs_gen_tmpfname(name, h->major) != 0) return;
  FSFILE fp{};
  fp.fd = fs_openlock(name, 0, 0, 0);
  // When the locking open fails, a plain read-only open still lets the file be listed.
  if (fp.fd < 0) fp.fd = open(name, O_RDONLY | O_CLOEXEC);
  if (fp.fd < 0) return;
  struct stat sb {};
  fstat(fp.fd, &sb);
  if (!fs_updf_readhead(&fp)) util_fatal("display_tmpnode() error reading header\n");
  close(fp.fd);
  util_printf("%6u%7s%28s%8.3f%38s%30s\n", h->major, snapnum(fp.ufile.prev_snapshot).c_str(), when(sb.st_mtime).c_str(),
              static_cast<double>(sb.st_size) / (1 << 20), name, h->hostname);
}

}  // namespace

int display_tree(UINT flags, UINT start) {
  fs_tree_close(0);
  FSDATA* f = fsdata;
  UINT columns = flags & ~CM_TEMP;
  // CM_TEMP is masked out first, so "m" alone still gets the default columns. A sort flag counts
  // as a choice: "q1" alone shows just the snapshot and parent.
  if (columns == 0) columns = CM_TIME | CM_SIZE | CM_LOC;
  UINT sort = columns & (CM_Q0 | CM_Q1 | CM_Q2);
  columns |= CM_SNAP | CM_PARENT;

  // The snapshot number sits above the low 16 bits: 3 becomes 196608.
  SNAPNUM want = start << 16;
  std::vector<SNAPINFO*> list;
  for (UINT i = 0; i < f->snap_count; i++) {
    SNAPINFO* n = f->snapary[i];
    if (n->snapshot == FS_NOSNAP) continue;
    bool in = n->snapshot == want;
    // Ancestors bounded by the node count: a cycle is a corrupt tree.
    SNAPNUM p = n->prev_snapshot;
    // Climbs from the parent towards the root until it meets the wanted snapshot.
    for (UINT steps = 0; !in && p != FS_NOSNAP && steps <= f->snap_count; steps++) {
      in = p == want;
      p = fs_tree_getnode(p, 1)->prev_snapshot;
    }
    if (in) list.push_back(n);
  }
  if (list.empty()) util_fatal("Invalid snapshot %u\n", start);

  if (sort) {
    // Indexed by major number. Files whose time cannot be read keep -1 and sort first.
    std::vector<int64_t> mtime(16384, -1);
    if (sort & CM_Q2 && !(sort & (CM_Q0 | CM_Q1))) {
      for (SNAPINFO* n : list) {
        char b[FM_PATHLEN];
        struct stat sb;
        if (fs_gen_updfname(b, n->snapshot) == 0 && stat(b, &sb) == 0) mtime[fs_snap_major(n->snapshot)] = sb.st_mtime;
      }
    }
    auto key = [&](const SNAPINFO* n) -> int64_t {
      if (sort & CM_Q0) return n->snapshot;
      // The signed cast turns a parent such as 0xFFFFFFFF into -1, ahead of parent 0.
      if (sort & CM_Q1) return static_cast<int32_t>(n->prev_snapshot);
      return mtime[fs_snap_major(n->snapshot)];
    };
    // Stable, so nodes with equal keys keep their order in snapary.
    std::stable_sort(list.begin(), list.end(), [&](const SNAPINFO* a, const SNAPINFO* b) { return key(a) < key(b); });
  }

  for (const Column& c : COLUMNS)
    if (columns & c.flag) util_printf("%*s", c.width, c.title);
  util_printf("\n");
  // One '=' less than the width leaves a blank between columns.
  for (const Column& c : COLUMNS)
    if (columns & c.flag) util_printf("%*s", c.width, std::string(c.width - 1, '=').c_str());
  util_printf("\n");
  for (const SNAPINFO* n : list) display_node(n, columns);

  if (flags & CM_TEMP) {
    if (f->host_count == 0) {
      util_printf("\nNo TEMPORARY-files exist\n");
    } else {
      util_printf("\nTemporary file(s):\n");
      util_printf(
          " Snapshot Parent  Last modification time   Size(MB)                  Location                         Host "
          "Name\n");
      util_printf(
          " ======== ====== ======================== ========== ======================================= "
          "============================\n");
      for (UINT i = 0; i < f->host_count; i++) display_tmpnode(f->hostary[i]);
    }
  }
  return 0;
}
