// corvmerge's command line and main flow.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/fm/fenv.h"
#include "engine/fs/paccess.h"
#include "engine/fs/pdata.h"
#include "engine/tst/tmutex.h"
#include "engine/fs/ptree.h"
#include "tools/dbutil/common/dbutil.h"
#include "tools/dbutil/corvmerge/corvmerge.h"

namespace {

// Reads the command line, prepares the snapshot file system and runs the one requested job.
// corvmerge_main has cm_parse fill a CmArgs before anything is started, then takes a support slot,
// lets lookup_database put the configured paths into fsdata, and checks the tree file and the
// database header. Only if these pass does run_job hand the arguments to the function for the
// option. The CmArgs fields change meaning with the option, so a parse case and its run_job case
// must be changed together.
const char* const USAGE =
    "usage: corvmerge <options> database\n"
    "\n"
    "options:\n"
    "   -h               = help: display this screen\n"
    "   -c               = create tree file\n"
    "   -d <n>           = delete branch of tree structure starting from snapshot <n>\n"
    "   -e <n>           = set snapshot <n> as new current snapshot\n"
    "   -g <file>        = write tree structure information to text file <file>\n"
    "   -l <n> <path>    = move update file for snapshot <n> to location <path>\n"
    "   -m <a> <b>       = merge from snapshot <a> to snapshot <b>\n"
    "   -m c             = merge from current snapshot to first snapshot\n"
    "   -m <a> -<n>      = merge from snapshot <a> to snapshot <n> nodes above\n"
    "   -p <a> <b>       = pending merge from snapshot <a> to snapshot <b>\n"
    "   -p c             = pending merge from current snapshot to first snapshot\n"
    "   -p <a> -<n>      = pending merge from snapshot <a> to snapshot <n> nodes above\n"
    "   -r               = renumber snapshots\n"
    "   -s <a> <b>       = estimate size of merge result from snapshot <a> to snapshot <b>\n"
    "   -s c             = estimate size of merge result from current snapshot to first snapshot\n"
    "   -s <a> -<n>      = estimate size of merge result from snapshot <a> to snapshot <n> nodes above\n"
    "   -t <n> <text>    = add text comment <text> to snapshot <n>\n"
    "   -u               = recover tree file\n"
    "   -v <arguments>   = display tree structure information (see arguments below)\n"
    "   -w <file>[<0/1>] = read tree structure information from text file <file>;\n"
    "                      0=update existing snapshots (default), 1=overwrite entire structure\n"
    "\n"
    "arguments for -v option:\n"
    "   <n>              = display tree structure starting from snapshot <n>\n"
    "   c                = current snapshot\n"
    "   f                = snapshots marked for deletion\n"
    "   l                = location of database file\n"
    "   m                = display temporary file(s)\n"
    "   p                = check point (at first startup/last commit time)\n"
    "   q0/1/2           = sort order: \n"
    "                      0=by snapshot number, 1=by parent snapshot, 2=by last modification time\n"
    "   s                = size in MB\n"
    "   t                = last modification time\n"
    "   u                = user info\n"
    "\n"
    "   default : tsl\n"
    "\n";

// msg is a printf format with at most one %s for arg, and arg may be null when it has none. Since
// this never returns, the parse cases can use a scanned number right after the check that calls
// it.
[[noreturn]] void usage(const char* msg, const char* arg, bool show) {
  if (msg) fprintf(stderr, msg, arg);
  if (show) fputs(USAGE, stdout);
  exit(255);
}

// "%d" as sscanf reads it: leading blanks, a sign, digits; the rest ignored.
bool scan_int(const char* s, int& v) { return sscanf(s, "%d", &v) == 1; }

}  // namespace

// Every rejected command line ends the process from here with 255, and -h ends it with 0, so a
// return means the arguments passed these checks.
void cm_parse(int argc, char** argv, CmArgs& a) {
  int nargs = argc - 1;
  if (nargs < 1 || nargs > 10) {
    fputs(USAGE, stdout);
    exit(255);
  }
  int i = 1;
  int options = 0;
  // Stops at the first argument without a dash. In "-m 5 -2 db" the loop ends at 5, which leaves
  // -2 to be read as a number and not as an option.
  for (; i < argc && argv[i][0] == '-'; i++) {
    char c = static_cast<char>(tolower(static_cast<unsigned char>(argv[i][1])));
    // strchr also finds the terminating zero of its string, so a lone "-" would pass without the
    // test of c.
    if (!c || !strchr("cdeghlmprstuvw", c)) usage("Invalid flag specification %s\n", argv[i], true);
    if (c == 'h') {
      fputs(USAGE, stdout);
      exit(0);
    }
    a.option = c;
    options++;
  }
  // Exactly one option is allowed, so both "db" alone and "-c -r db" stop here.
  if (options != 1) usage("Invalid flag specification.\n", nullptr, true);
  a.database = argv[argc - 1];
  int last = argc - 1;  // index of the database argument
  // For "-m 5 2 db", i is 2 and last is 4, so two arguments are left.
  auto left = [&] { return last - i; };  // arguments before the database
  // Bounded by argc and not by last, so it can also return the database name. Callers compare with
  // left() or last when that matters.
  auto arg = [&](int k) -> const char* { return i + k < argc ? argv[i + k] : nullptr; };

  switch (a.option) {
    case 'd':
    // Both take one number from 0 to 4095, but -d keeps it in first_number and -e in
    // second_number, where run_job looks for it.
    case 'e': {
      if (left() < 1) usage("Snapshot <n> is not specified.\n", nullptr, true);
      int n;
      if (!scan_int(arg(0), n) || n < 0 || n > 4095) usage("Invalid snapshot %s\n", arg(0), false);
      (a.option == 'd' ? a.first_number : a.second_number) = n;
      break;
    }
    case 'm':
    case 'p':
    case 's': {
      if (left() < 1) usage("Snapshot <n1> is not specified.\n", nullptr, true);
      const char* a0 = arg(0);
      // After 'c' the quick mark counts only behind an explicit target, as in "-m c 0 q db".
      bool quick = left() >= 3 && tolower(static_cast<unsigned char>(argv[last - 1][0])) == 'q';
      if (tolower(static_cast<unsigned char>(a0[0])) == 'c') {
        a.first_number = CM_CURRENT_MARK;
        int n;
        if (i + 1 < last) {
          if (!scan_int(arg(1), n) || n > 4096) usage("Invalid snapshot %s\n", arg(1), false);
          a.second_number = n;
        } else {
          // Without a target, zero means the database for -m and -s. For -p, cm_merge climbs
          // instead to the last snapshot below the database.
          a.second_number = 0;
        }
      } else {
        // A 'q' before the database is the quick mark, never a snapshot.
        quick = left() >= 2 && tolower(static_cast<unsigned char>(argv[last - 1][0])) == 'q';
        // Leaves the mark out of the numbers, so "-m 5 q db" is reported as lacking its second
        // snapshot.
        int end = quick ? last - 1 : last;
        int n;
        if (!scan_int(a0, n)) usage("Snapshot <n> is not specified.\n", nullptr, true);
        if (n > 4095 || n < 0) usage("Invalid snapshot %s\n", a0, false);
        a.first_number = n;
        if (n != 0) {
          int t;
          if (i + 1 >= end || !scan_int(arg(1), t)) usage("Snapshot <n2> is not specified.\n", nullptr, true);
          // Only the upper bound is tested because a negative value is a distance: -2 makes
          // cm_merge climb two parents from the source.
          if (t > 4095) usage("Invalid snapshot %s\n", arg(1), false);
          a.second_number = t;
        }
      }
      if (quick) a.display_flags = CM_QUICK;
      break;
    }
    case 'v': {
      int n;
      // The start number is optional. In "-v 3 tsl db" it is taken and i moves on to "tsl"; in "-v
      // tsl db" the scan fails and i stays.
      if (i < argc && scan_int(argv[i], n)) {
        if (n < 1 || n > 4098) usage("Invalid snapshot %s\n", argv[i], false);
        a.first_number = n;
        if (++i >= argc) usage("Database name not specified.\n", nullptr, false);
      }
      if (i < last) {
        const char* w = argv[i];
        size_t len = strlen(w);
        // A 'q' needs a digit after it. Refusing it at the end also means w[k + 1] below is always
        // a character of the argument.
        if (len && tolower(static_cast<unsigned char>(w[len - 1])) == 'q') usage("Invalid argument %s\n", w, true);
        for (size_t k = 0; k < len; k++) {
          switch (tolower(static_cast<unsigned char>(w[k]))) {
            case 'c': a.display_flags |= CM_CUR; break;
            case 'f': a.display_flags |= CM_MARKS; break;
            case 'l': a.display_flags |= CM_LOC; break;
            case 'm': a.display_flags |= CM_TEMP; break;
            case 'p': a.display_flags |= CM_CHKPT; break;
            case 's': a.display_flags |= CM_SIZE; break;
            case 't': a.display_flags |= CM_TIME; break;
            case 'u': a.display_flags |= CM_USER; break;
            case 'q':
              // The digit is visited again on the next round and falls to default, as unknown
              // letters do. "tq2s" sets CM_TIME, CM_Q2 and CM_SIZE.
              if (w[k + 1] == '0') a.display_flags |= CM_Q0;
              if (w[k + 1] == '1') a.display_flags |= CM_Q1;
              if (w[k + 1] == '2') a.display_flags |= CM_Q2;
              break;
            default: break;
          }
        }
      }
      break;
    }
    case 'l': {
      if (left() < 1) usage("Snapshot <n> is not specified.\n", nullptr, true);
      int n;
      if (!strcmp(arg(0), "*")) {
        // run_job passes on first_number but not the flag, so -1 is what tells cm_move_files about
        // the star.
        a.first_number = -1;
        a.display_flags = 1;  // every snapshot
      } else if (!scan_int(arg(0), n) || n < 0 || n > 4095) {
        usage("Invalid snapshot %s\n", arg(0), false);
      } else {
        a.first_number = n;
      }
      if (left() < 2) usage("New location for UPDATE-file is not specified.\n", nullptr, true);
      a.file_or_text = arg(1);
      break;
    }
    case 'g':
    case 'w': {
      if (left() < 1) usage("Text file name is not specified.\n", nullptr, true);
      a.file_or_text = arg(0);
      unsigned u;
      // Here display_flags carries the overwrite mode, and any nonzero number counts as 1.
      if (a.option == 'w' && left() >= 2 && sscanf(arg(1), "%u", &u) == 1) a.display_flags = u ? 1 : 0;
      break;
    }
    case 't': {
      if (left() < 1) usage("Snapshot <n> is not specified.\n", nullptr, true);
      int n;
      if (!scan_int(arg(0), n) || n < 0 || n > 4095) usage("Invalid snapshot %s\n", arg(0), false);
      a.second_number = n;
      if (i + 1 >= argc) usage("Text was not specified.\n", nullptr, true);
      if (strlen(argv[i + 1]) > 259) usage("Text is too long.\n", nullptr, false);
      a.file_or_text = argv[i + 1];
      // Catches "-t 3 db", where the database name was taken for the text and nothing follows it.
      if (i + 2 >= argc) usage("Database name was not specified.\n", nullptr, true);
      break;
    }
    default:
      break;
  }
}

namespace {

// Needs the support layer running, since it writes into fsdata, and must come before file names
// are generated from those paths. A missing DatabasePath is fatal, while SnapShotPath is optional.
void lookup_database(const CmArgs& a) {
  FSDATA* f = fsdata;
  if (a.database.size() > 256) util_fatal("Invalid database name:\n");
  std::string section = "Database " + a.database;
  char value[FM_PATHLEN] = {};
  if (get_config_str(value, section.c_str(), "DatabasePath") != 0)
    util_fatal("Could not get database path from corvane.ini\n");
  snprintf(f->dbpath, sizeof f->dbpath, "%s", value);
  char base[FM_PATHLEN];
  if (fm_parse_dbname(nullptr, base, a.database.c_str()) != 0) util_fatal("Invalid database name:\n");
  snprintf(f->dbname, sizeof f->dbname, "%s", base);
  // The next call's result is not checked, so the buffer is emptied first. Otherwise a missing key
  // could leave the database path to be taken for the snapshot path.
  value[0] = 0;
  get_config_str(value, section.c_str(), "SnapShotPath");
  if (value[0]) {
    std::string p = value;
    // The stored folder ends in a slash: "/snap" becomes "/snap/".
    if (p.back() != '/') p += '/';
    snprintf(f->snapshotpath, sizeof f->snapshotpath, "%s", p.c_str());
  }
}

// Only the display case opens the tree here; cm_merge, for one, opens it itself. The result
// becomes the program's status.
int run_job(const CmArgs& a) {
  switch (a.option) {
    case 'd': return cm_delete_branch(static_cast<UINT>(a.first_number));
    case 'm':
    case 's':
    case 'p': return cm_merge(a);
    case 'v': {
      if (int rc = fs_tree_open(); rc != 0) return rc;
      // A negative first_number means no start was given, so the display begins at 0, the
      // database.
      return display_tree(a.display_flags, a.first_number < 0 ? 0 : static_cast<UINT>(a.first_number));
    }
    case 'c': return cm_create_tree();
    case 'r': return cm_renumber();
    case 'l': return cm_move_files(a.first_number, a.file_or_text);
    case 'u': return cm_rebuild_tree();
    case 'g': return cm_write_text(a.file_or_text);
    case 'w': return cm_read_text(a.file_or_text, a.display_flags);
    case 'e': return cm_set_current(static_cast<UINT>(a.second_number));
    case 't': return cm_comment(static_cast<UINT>(a.second_number), a.file_or_text);
    default: return CM_FAIL;
  }
}

}  // namespace

namespace {

// Global because the fatal cleanup hook takes no arguments and has to find the slot on its own.
UINT g_slot = 0;

// A fatal error may end the run anywhere: the layers' heaps go first (a
// sanitizer reports them otherwise), nothing written.
void shutdown_on_fatal() {
  util_support_abandon(g_slot);
  g_slot = 0;
}

}  // namespace

int corvmerge_main(int argc, char** argv) {
  // Unbuffered output keeps messages on the two streams in the order they were written.
  setvbuf(stdout, nullptr, _IONBF, 0);
  setvbuf(stderr, nullptr, _IONBF, 0);
  util_install_hooks(UtilKind::merge);
  util_banner("Snapshot Administration Utility");
  CmArgs a;
  // Parsing may exit directly, so it comes before the slot is taken and there is nothing to
  // release.
  cm_parse(argc, argv, a);

  g_slot = util_support_startup();
  // Installed only once g_slot is set, and before lookup_database, the first step here that can
  // end in util_fatal.
  util_set_fatal_cleanup(shutdown_on_fatal);
  FSDATA* f = fsdata;
  f->fs_directf = 1;
  f->fs_mode = 2;
  lookup_database(a);

  int status = 0;
  char tree[FM_PATHLEN];
  // -c and -u make the tree file, so they may start without one. A failure only sets status, so a
  // database problem is still reported in the same run.
  if (a.option != 'c' && a.option != 'u' && (fs_gen_treefilename(tree) != 0 || !fs_accessfile(tree, 0))) {
    printf("Cannot access TREE-file '%s'\n", tree);
    status = CM_FAIL;
  }
  char db[FM_PATHLEN];
  memset(f->cnf_buf, 0, sizeof f->cnf_buf);
  // The 5 is room for the four characters of ".N00" and the terminating zero that strcat adds.
  if (fs_gen_dbpathname(db) != 0 || strlen(db) + 5 > sizeof db) util_fatal("Invalid database name:\n");
  strcat(db, ".N00");
  if (fs_read_configrec(fs_cnf(), db) != 0) {
    printf("Database '%s' is not available\n", db);
    status = CM_FAIL;
  } else if (fs_cnf()->fcnf.pagesize != FM_RECSIZE) {
    printf("Software incompatible with database\n");
    status = CM_FAIL;
  }
  if (status == 0) {
    // The snapshot file system's calls run under its mutex; this utility is
    // its only thread.
    CorMutexGuard g(FS_SNAP_MUTEX);
    status = run_job(a);
  }
  // The hook goes first, so a fatal error during the normal shutdown cannot release the same slot
  // a second time.
  util_set_fatal_cleanup(nullptr);
  util_support_shutdown(g_slot);
  g_slot = 0;
  // CM_FAIL leaves as 255, the code usage() exits with; other results pass through unchanged.
  return status == CM_FAIL ? 255 : status;
}
