// corvmerge -g and -w: the snapshot tree as text.
#include <errno.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/fs/paccess.h"
#include "engine/fs/pint.h"
#include "engine/fs/ptree.h"
#include "tools/dbutil/common/dbutil.h"
#include "tools/dbutil/corvmerge/corvmerge.h"

namespace {

// The std::string returned owns its text, so nothing refers to b once the function ends.
std::string cmtext_snapnum(SNAPNUM s) {
  char b[16];
  return fs_gen_snapnum(b, s);
}

// FS_NOSNAP is written as -1, which cm_read_text turns back into FS_NOSNAP for CURRENT and OWNER
// ID. The minor number is dropped.
int major_of(SNAPNUM s) { return s == FS_NOSNAP ? -1 : static_cast<int>(fs_snap_major(s)); }

template <typename... T>
void append(std::string& out, const char* fmt, T... args) {
  // The first snprintf only measures. For "abc" n is 3, the piece gets 4 bytes because snprintf
  // also writes a terminator, and pop_back leaves 3 bytes to append.
  int n = snprintf(nullptr, 0, fmt, args...);
  std::string piece(static_cast<size_t>(n) + 1, '\0');
  snprintf(piece.data(), piece.size(), fmt, args...);
  piece.pop_back();
  out += piece;
}

// "%d.%d" with the minor optional.
SNAPNUM read_snapnum(const char* p) {
  int major = 0, minor = 0;
  // "3.2" gives 0x30002 and "3" gives 0x30000, since an unread minor stays 0. Text without a
  // leading number gives 0, the value that stands for "not merged" in the node.
  if (sscanf(p, "%d.%d", &major, &minor) < 1) return 0;
  if (major < 0 || major > 16383 || minor < 0 || minor > 65535) util_fatal("Error parsing DB tree snapshot text\n");
  return static_cast<SNAPNUM>(major) << 16 | static_cast<SNAPNUM>(minor);
}

}  // namespace

int cm_write_text(const std::string& file) {
  if (int rc = fs_tree_open(); rc != 0) return rc;
  // The tree is closed unwritten, but its copy in fsdata stays in memory and is what the loop
  // below prints.
  fs_tree_close(0);
  FSDATA* f = fsdata;
  std::string out;
  append(out, "NODES:    %u\nCURRENT:  %d\n", f->snap_count, major_of(f->curr_snapshot));
  for (UINT i = 0; i < f->snap_count; i++) {
    const SNAPINFO* n = f->snapary[i];
    if (!n) util_fatal("Tree is corrupted: snapshot is missing\n");
    append(out, "\n[NODE: %d ]\nOWNER ID: %d\nLOCATION: %s\nCOORD:    X=%d, Y=%d\nCHECK POINTS: AT MOUNT:%d, AT KEEP CHANGE:%d\n",
           major_of(n->snapshot), major_of(n->prev_snapshot), n->pathname, n->x, n->y,
           static_cast<int>(n->checkpoint0), static_cast<int>(n->checkpoint1));
    // The lines from here on are written only when the node has something to say. The reader takes
    // a missing line as an empty or zero field.
    if (n->userinfo[0]) append(out, "USER INFO:%s\n", n->userinfo);
    if (n->deletef) out += "MUST BE DELETED\n";
    if (n->mergesrc) append(out, "MERGED FROM:%s\n", cmtext_snapnum(n->mergesrc).c_str());
    if (n->mergedst) append(out, "MERGED TO  :%s\n", cmtext_snapnum(n->mergedst).c_str());
  }
  int fd = fs_openlock(file.c_str(), 3, 1, 0);
  if (fd < 0) util_fatal("Could not open file: '%s': errno: %d\n", file.c_str(), errno);
  ssize_t n = write(fd, out.data(), out.size());
  // A short write counts as a failure too, so success is never reported for a cut-off text.
  if (n != static_cast<ssize_t>(out.size())) util_fatal("Writing file: '%s': errno: %d\n", file.c_str(), errno);
  close(fd);
  util_printf("Successfully wrote data from: '%s' to text file: '%s'\n", f->treef_name, file.c_str());
  return 0;
}

int cm_read_text(const std::string& file, UINT choice) {
  int fd = fs_openlock(file.c_str(), 0, 0, 0);
  if (fd < 0) util_fatal("Could not open file: '%s': errno: %d\n", file.c_str(), errno);
  struct stat sb;
  std::string text;
  if (fstat(fd, &sb) == 0) text.resize(static_cast<size_t>(sb.st_size));
  if (!fs_read_all(fd, text.data(), text.size(), 0)) util_fatal("Reading file: '%s': errno: %d\n", file.c_str(), errno);
  close(fd);
  if (int rc = fs_tree_open(); rc != 0) return rc;
  FSDATA* f = fsdata;

  unsigned count = 0;
  int current = 0;
  // A blank in the format matches any run of white space, so the padded "NODES:    5" that
  // cm_write_text prints is read back.
  if (sscanf(text.c_str(), " NODES: %u CURRENT: %d", &count, &current) != 2 || count < 1 || count > FS_MAXSNAPS - 1)
    util_fatal("Error parsing DB tree header text\n");
  if (current != -1 && (current < 0 || current > 16383)) util_fatal("Error parsing DB tree header text\n");
  SNAPNUM cur = current == -1 ? FS_NOSNAP : static_cast<SNAPNUM>(current) << 16;

  // Everything is read and checked before the tree changes.
  std::vector<SNAPINFO> nodes;
  size_t pos = 0;
  for (unsigned k = 0; k < count; k++) {
    // A node's block runs from its '[' up to the next one, or to the end of the text. This keeps
    // the optional lines of one node from being found for the node before it.
    size_t open = text.find('[', pos);
    if (open == std::string::npos) util_fatal("Text file is corrupted: not enough snapshots\n");
    size_t close_at = text.find('[', open + 1);
    std::string block = text.substr(open, close_at == std::string::npos ? std::string::npos : close_at - open);
    pos = open + 1;
    SNAPINFO n;
    fs_tree_initnode(&n, nullptr, FS_NOSNAP, FS_NOSNAP);
    int num, owner, x, y, cp0, cp1;
    char loc[FM_PATHLEN] = {};
    if (sscanf(block.c_str(),
               "[NODE: %d ] OWNER ID: %d LOCATION: %259s COORD: X=%d, Y=%d CHECK POINTS: AT MOUNT:%d, AT KEEP CHANGE:%d",
               &num, &owner, loc, &x, &y, &cp0, &cp1) != 7 ||
        num < 0 || num > 16383 || owner < -1 || owner > 16383)
      util_fatal("Error parsing DB tree snapshot text\n");
    n.snapshot = static_cast<SNAPNUM>(num) << 16;
    n.prev_snapshot = owner == -1 ? FS_NOSNAP : static_cast<SNAPNUM>(owner) << 16;
    std::string path = loc;
    if (!path.empty() && path.back() != '/') path += '/';
    // The length is tested after the slash is added, because the slash may be the byte that no
    // longer fits. The copy below takes size() + 1 bytes, terminator included.
    if (path.size() >= sizeof n.pathname) util_fatal("Error parsing DB tree snapshot text\n");
    memcpy(n.pathname, path.c_str(), path.size() + 1);
    n.x = x;
    n.y = y;
    n.checkpoint0 = static_cast<UINT>(cp0);
    n.checkpoint1 = static_cast<UINT>(cp1);
    if (size_t u = block.find("USER INFO:"); u != std::string::npos) {
      // 10 is the length of "USER INFO:". The comment ends at the first unprintable character,
      // normally the line's newline, or after 259 characters.
      size_t b = u + 10, e = b;
      while (e < block.size() && e - b < 259 && isprint(static_cast<unsigned char>(block[e]))) e++;
      memcpy(n.userinfo, block.data() + b, e - b);
    }
    if (block.find("MUST BE DELETED") != std::string::npos) n.deletef = 1;
    // "MERGED FROM:" and "MERGED TO  :" are both 12 characters long, hence the same step past
    // either label.
    if (size_t m = block.find("MERGED FROM:"); m != std::string::npos) n.mergesrc = read_snapnum(block.c_str() + m + 12);
    if (size_t m = block.find("MERGED TO  :"); m != std::string::npos) n.mergedst = read_snapnum(block.c_str() + m + 12);
    nodes.push_back(n);
  }
  // Room is checked before the first node is touched. A new number listed twice is counted twice,
  // so the count may be too high but not too low.
  UINT adds = 0;
  for (const SNAPINFO& n : nodes)
    if (!fs_tree_getnode(n.snapshot, 0)) adds++;
  if (f->snap_count + adds > FS_MAXSNAPS) util_fatal("Text file would make more than %u snapshots\n", FS_MAXSNAPS);

  std::set<SNAPNUM> listed;
  for (const SNAPINFO& n : nodes) {
    listed.insert(n.snapshot);
    // For a snapshot already in the tree only the path and the comment are taken from the text.
    // Its parent, coordinates, checkpoints and marks stay as the tree has them.
    if (SNAPINFO* old = fs_tree_getnode(n.snapshot, 0)) {
      if (strcasecmp(old->pathname, n.pathname) != 0) {
        util_printf("WARNING: updating snapshot '%s' path from '%s' to '%s'\n", cmtext_snapnum(n.snapshot).c_str(),
                    old->pathname, n.pathname);
        struct stat ps;
        // A new path must exist. The run ends here before fs_tree_close(1), so the TREE file keeps
        // its old contents.
        if (stat(n.pathname, &ps) != 0) util_fatal("pathname: '%s' does not exist\n", n.pathname);
        memcpy(old->pathname, n.pathname, sizeof old->pathname);
      }
      if (strcasecmp(old->userinfo, n.userinfo) != 0) {
        util_printf("WARNING: updating snapshot %s info from:\n '%s'\n to:\n '%s'\n", cmtext_snapnum(n.snapshot).c_str(),
                    old->userinfo, n.userinfo);
        memcpy(old->userinfo, n.userinfo, sizeof old->userinfo);
      }
    } else {
      fs_tree_addnode(&n);
    }
    // The current snapshot changes only when the text also lists that node. Otherwise the tree
    // keeps the one it had.
    if (n.snapshot == cur) f->curr_snapshot = cur;
  }
  std::vector<std::string> files;
  if (choice) {
    for (UINT i = f->snap_count; i-- > 0;) {
      // One deletion can take a whole branch and shrink the array by several entries, which may
      // leave i past its end.
      if (i >= f->snap_count) continue;
      SNAPNUM s = f->snapary[i]->snapshot;
      if (s != 0 && !listed.count(s)) fs_tree_delnode_deferred(s, FS_NOSNAP, FS_NOSNAP, files);
    }
  }
  // The tree is written before the files go. A kill in between leaves files that nothing names,
  // not names without files.
  fs_tree_close(1);
  fs_remove_unnamed(files);
  util_printf("Successfully read data from: '%s' to: '%s'\n", file.c_str(), f->treef_name);
  return 0;
}
