// corvcheck's command line, the stages of a run, the configuration report
// and the report routines.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "engine/fm/fenv.h"
#include "engine/fm/fm.h"
#include "engine/fm/fmdata.h"
#include "engine/fs/pops.h"
#include "tools/dbutil/common/dbutil.h"
#include "tools/dbutil/corvcheck/corvcheck.h"

CkRun& ck_run() {
  static CkRun run;
  return run;
}

namespace {

const char* const USAGE =
    "usage: corvcheck [options] [check level] [report options] database\n"
    "options\n"
    "   -h: help - display this screen\n"
    "   -c: continue after error\n"
    "   -p: release free records (implies -r)\n"
    "   -x: full analysis - all checks and all reports (i.e., -v -dr -df -dv)\n"
    "   -s <x> : release free records of snapshot <x>\n"
    "checking levels\n"
    "   -r: for record check\n"
    "   -f: for frame  check (includes record check)\n"
    "   -v: for vector check (includes frame  check and record check)\n"
    "reporting options\n"
    "   -dr: for record report\n"
    "   -df: for frame  report\n"
    "   -dv: for vector report\n";

const char* const STATES[] = {"DISMOUNTED", "MOUNTED", "NEW",      "BACKUP",
                              "RESTORED",   "RSET2ON", "RSET2OFF", "CORRUPTED"};

UINT g_slot = 0;

// The engine's fatal errors end the run from anywhere: its heaps go first.
void shutdown_on_fatal() {
  util_support_abandon(g_slot);
  g_slot = 0;
}

void vreport(const char* prefix, const char* fmt, va_list ap, bool newline) {
  // Formatted whole, so a long path in a message is never cut or overrun.
  va_list copy;
  va_copy(copy, ap);
  int n = vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) vsnprintf(text.data(), text.size() + 1, fmt, ap);
  fputs(prefix, stdout);
  fputs(text.c_str(), stdout);
  if (newline) fputc('\n', stdout);
}

void count_error(int status) {
  CkRun& r = ck_run();
  r.errors++;
  if (r.first_status == 0) r.first_status = status;
  // Without the buffer or the mount these stand for there is no going on.
  if (!r.cont || (status >= 9 && status <= 12)) ck_exit(status);
}

[[noreturn]] void usage() {
  fputs(USAGE, stdout);
  ck_exit(0);
}

// The whole of the command line; the database root is looked up for every
// name given, the last one kept.
void parse(int argc, char** argv) {
  CkRun& r = ck_run();
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    if (a[0] != '-') {
      char base[FM_PATHLEN];
      if (strlen(a) >= FM_PATHLEN || fm_parse_dbname(nullptr, base, a) != 0 || strlen(base) > 256 ||
          base[0] == 0)
        util_fatal("Invalid database name\n");
      std::string section = std::string("Database ") + base;
      char value[FM_PATHLEN] = {};
      if (get_config_str(value, section.c_str(), "DatabasePath") != 0 || value[0] == 0)
        util_fatal("Could not get database path from corvane.ini\n");
      std::string root = value;
      if (root.back() != '/') root += '/';
      r.name = base;
      r.root = root + base;
      continue;
    }
    switch (a[1]) {
      case 'h':
      case '?': usage();
      case 'c': r.cont = true; break;
      case 'p': r.pack = true; r.level |= CK_RECORD; break;
      case 'r': r.level |= CK_RECORD; break;
      case 'f': r.level |= CK_RECORD | CK_FRAME; break;
      case 'v': r.level |= CK_RECORD | CK_FRAME | CK_VECTOR; break;
      case 'x':
        r.level |= CK_RECORD | CK_FRAME | CK_VECTOR;
        r.reports |= r.snapflag ? (CK_DF | CK_DV) : (CK_DR | CK_DF | CK_DV);
        break;
      case 'd':
        if (a[2] == 'r') {
          if (r.snapflag) {
            fputs("cannot combine -s with -dr\n", stdout);
            usage();
          }
          r.reports |= CK_DR;
        } else if (a[2] == 'f') {
          r.reports |= CK_DF;
        } else if (a[2] == 'v') {
          r.reports |= CK_DV;
        } else {
          usage();
        }
        break;
      case 's': {
        if (i + 1 >= argc) {
          fputs("invalid snapshot number\n", stdout);
          r.snapflag = false;
          usage();
        }
        const char* n = argv[++i];
        char* end = nullptr;
        errno = 0;
        unsigned long long v = strtoull(n, &end, 10);
        // Text that is no number, or one no snapshot can have, is refused:
        // read as 0 it would check the database itself instead.
        bool number = end != n && *end == 0 && *n >= '0' && *n <= '9' && errno == 0 && v <= 0xFFFFFFFFull;
        if (!number) {
          printf("invalid snapshot number: %s\n", n);
          r.snapflag = false;
          usage();
        }
        r.snapshot = static_cast<UINT>(v);
        r.snapflag = r.snapshot != 0;
        break;
      }
      default:
        printf("invalid argument: %s\n", a);
        usage();
    }
  }
  if (r.root.empty()) usage();
}

// The first 1 MiB of the first data file, or the run ends (3, 4).
std::unique_ptr<uint64_t[]> read_config_frame() {
  std::unique_ptr<uint64_t[]> buf(new uint64_t[FM_RECSIZE / 8]);
  std::string file = ck_run().root + ".N00";
  int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) report_fatal(3, "Database file-open error");
  ssize_t got = fd < 0 ? -1 : pread(fd, buf.get(), FM_RECSIZE, 0);
  if (fd >= 0) close(fd);
  if (got != static_cast<ssize_t>(FM_RECSIZE)) {
    report_fatal(4, "Database file-read error");
    return nullptr;
  }
  return buf;
}

const char* drive_path(const wdbconfig* c, const DRIVE& d) {
  constexpr size_t room = FM_RECSIZE - offsetof(wdbconfig, fcnf.names);
  if (d.name >= room) return "?";
  const char* s = c->fcnf.names + d.name;
  return strnlen(s, room - d.name) < room - d.name ? s : "?";
}

const DRIVE* file_drive(const wdbconfig* c, UINT drive) {
  const fileconfig& f = c->fcnf;
  if (drive == 0xFFFFFFFF) return &f.jrnldrive;
  if (drive == 0xFFFFFFFE) return &f.bkupdrive;
  if (drive == 0xFFFFFFFD) return &f.tmpfdrive;
  return drive < FM_MAXDRIVES ? &f.drive[drive] : nullptr;
}

void config_report(const wdbconfig* c, const wdbconfig* own) {
  const fileconfig& f = c->fcnf;
  const memconfig& m = c->mcnf;
  report_line("CURRENT CONFIGURATION\n");
  report_line("%s\n", std::string(49, '=').c_str());
  report_line("%-34s%s\n", "database root:", ck_run().root.c_str());
  report_line("%-34s%s\n", "database state:", f.dbstate < 8 ? STATES[f.dbstate] : "?");
  report_line("%-34s%.16s\n", "creating revision:", f.revision);
  time_t t = f.created;
  char when[64] = "?\n";
  ctime_r(&t, when);
  report_line("%-34s%s", "creation time:", when);
  report_line("%-34s%d\n", "compatibility ID:", static_cast<int>(f.comp_id));
  report_line("%-34s%u\n", "record limit:", f.max_record);
  report_line("%-34s%u\n", "pagesize:", f.pagesize);
  report_line("%-34s%u\n", "inuse records:", f.recordcount - f.numfrecs);
  report_info("%-34s%u", "unused name space:", 1005597 - f.endptr);
  report_info("%-34s%x", "check:", m.check);
  report_info("%-34s%x", "freehead:", m.freehead);
  report_info("%-34s%x", "frames used:", m.framecount);
  report_info("%-34s%x", "drivecount:", f.drivecount);
  report_info("%-34s%x", "next drive:", f.nextdrive);
  report_line("%-34s%s\n", "tempfile directory:", drive_path(own, own->fcnf.tmpfdrive));
  report_line("%s %d\n", "data drives:", static_cast<int>(f.drivecount));
  report_line("%5s%12s %s\n", "drive", "file size", "path");
  for (UINT d = 0; d < f.drivecount && d < FM_MAXDRIVES; d++)
    report_line("%5d%12u %s\n", static_cast<int>(d), f.drive[d].avail, drive_path(c, f.drive[d]));
  report_line("\nfiles: %u\n", f.filecount);
  report_line("%5s %4s %10s/%10s %s\n", "drive", "file", "used", "maximum", "path");
  uint64_t used = 0, limit = 0;
  for (UINT i = 0; i < f.filecount && i < FM_MAXFILES; i++) {
    const DRIVE* d = file_drive(c, f.file[i].drive);
    const DRIVE* od = file_drive(own, f.file[i].drive);
    UINT avail = d ? d->avail : 0;
    report_line("%5u %4u %010u/%010u %s\n", f.file[i].drive, i + 1, f.file[i].used, avail,
                od ? drive_path(own, *od) : "?");
    used += f.file[i].used;
    limit += avail;
  }
  report_line("------------------------------------------\n           %010llu/%010llu TOTALS\n",
              static_cast<unsigned long long>(used), static_cast<unsigned long long>(limit));
}

// Packing moves records by number. Snapshots name records so, and so does
// a crashed master's TEMPORARY file listed as a host: only a missing TREE
// file, or one that holds the database's own node alone and no host, lets
// the packing go on.
void check_tree_for_pack() {
  CkRun& r = ck_run();
  std::string tree = r.root + ".tree";
  int fd = open(tree.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) return;
  uint32_t head[2] = {};
  ssize_t got = fd < 0 ? -1 : pread(fd, head, sizeof head, 0);
  if (fd >= 0) close(fd);
  if (fd < 0)
    report_fatal(13, "cannot open tree file: '%s' to determine if snapshots exist\n", tree.c_str());
  else if (got != static_cast<ssize_t>(sizeof head) || head[0] == 0)
    report_fatal(13, "cannot read tree file: '%s' to determine if snapshots exist\n", tree.c_str());
  else if (head[0] > 1)
    report_fatal(13, "cannot pack database; snapshots exist\n");
  else if (head[1] != 0)
    report_fatal(13, "cannot pack database; TEMPORARY files exist\n");
  else
    return;
  // With -c as well: the run ends here, nothing mounted.
  ck_exit(r.first_status);
}

}  // namespace

void report_line(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vreport("", fmt, ap, false);
  va_end(ap);
}

void report_info(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vreport("", fmt, ap, true);
  va_end(ap);
}

void report_warning(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vreport("WARNING: ", fmt, ap, false);
  va_end(ap);
  ck_run().warnings++;
}

void report_error(int status, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vreport("ERROR: ", fmt, ap, true);
  va_end(ap);
  count_error(status);
}

void report_fatal(int status, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vreport("FATAL ERROR: ", fmt, ap, true);
  va_end(ap);
  count_error(status);
}

// Every way out: a mount still open is closed without a write, so a check
// leaves every file as it found it.
void ck_exit(int status) {
  ck_snapshot_end_mount();
  // The layers' heaps go too (a sanitizer reports them otherwise); after a
  // crash mark the shutdown writes nothing.
  if (g_slot != 0) {
    if (fsdata) fs_crash();
    util_support_shutdown(g_slot);
    g_slot = 0;
  }
  fflush(stdout);
  exit(status);
}

int corvcheck_main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  util_install_hooks(UtilKind::check);
  ck_run() = CkRun{};
  CkRun& r = ck_run();
  util_banner("Database Checker");
  parse(argc, argv);

  // Open check.
  if (r.snapflag) {
    if (!ck_snapshot_lookup()) ck_exit(r.first_status);
  } else {
    auto cfg = read_config_frame();
    if (!cfg) ck_exit(r.first_status);
    if (reinterpret_cast<wdbconfig*>(cfg.get())->fcnf.dbstate != DB_CLEAN) {
      report_fatal(5, "Database must be dismounted to validate");
      ck_exit(r.first_status);
    }
  }
  if (r.pack) check_tree_for_pack();
  r.errors = r.warnings = r.vectors = 0;

  g_slot = util_support_startup(false);
  if (g_slot == 0) report_fatal(10, "FM startup failure");
  util_set_fatal_cleanup(shutdown_on_fatal);
  if (r.pack) {
    auto cfg = read_config_frame();
    if (!cfg) ck_exit(r.first_status);
    if (reinterpret_cast<wdbconfig*>(cfg.get())->fcnf.comp_id != FM_COMPID) report_fatal(9, "Incompatible database");
  }
  // Snapshot 0 of a database without a TREE file is the database itself:
  // the snapshot layer would make a TREE file for it, and a check changes
  // no file.
  bool snapshot_road = r.snapflag || (r.snapshot == 0 && access((r.root + ".tree").c_str(), F_OK) == 0);
  if (snapshot_road) {
    if (ck_snapshot_use() != 0) {
      // The snapshot layer names the file it refused.
      if (*fs_refusal()) report_info("%s", fs_refusal());
      report_fatal(9, "FM mount failure: database '%s'", r.root.c_str());
    }
  }
  memconfig mcnf{};
  // The record and frame checks report damaged header frames one by one.
  fm_set_header_checks(false);
  if (fm_mount(r.root.c_str(), &mcnf, 0) < 0) {
    if (*fm_mount_refusal()) report_info("%s", fm_mount_refusal());
    report_fatal(9, "FM mount failure: database '%s'", r.root.c_str());
  }
  if (r.snapflag) {
    // Folders of the data files as the database itself names them.
    auto own = read_config_frame();
    if (!own) ck_exit(r.first_status);
    config_report(fm_cnf(), reinterpret_cast<const wdbconfig*>(own.get()));
  } else {
    config_report(fm_cnf(), fm_cnf());
  }

  report_info("HFRMMAP: %u bytes", FM_RECSIZE);
  std::unique_ptr<RECORD[]> map(new RECORD[FM_MAPENTRIES]());
  r.hfrmmap = map.get();
  RECORD hm = fm_cnf()->mcnf.hfrmmap[0];
  if (hm != 0) {
    if (hm > fm_fcnf().recordcount) {
      // The record check reports it; nothing outside the database is read.
    } else {
      report_info("reading hfrmmap from record %#x to %p", hm, static_cast<void*>(map.get()));
      if (int rc = fm_readrecord(hm, map.get()); rc != 0) util_fatal("readrec_err(): read error: %d\n", rc);
    }
  }
  if (r.level & CK_RECORD) ck_record_check();
  if (r.level & CK_FRAME) ck_frame_check();
  bool snap_pack = r.snapflag && r.level == 0 && r.reports == 0;
  if (snap_pack) ck_snapshot_find_free();

  if (r.pack_end)
    fm_endpack(r.pack_count, r.pack_map);
  else if (snapshot_road)
    ck_snapshot_end_mount();
  else
    fm_crash();
  r.hfrmmap = nullptr;
  if (snap_pack) ck_snapshot_pack();
  report_line("\nwarnings: %u errors: %u\n", r.warnings, r.errors);
  util_set_fatal_cleanup(nullptr);
  util_support_shutdown(g_slot);
  g_slot = 0;
  fflush(stdout);
  return r.first_status;
}
