// corvconfig's state, its configurations (default, read, seed) and the
// command loop with its menus.
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "engine/fm/fenv.h"
#include "engine/tst/terror.h"
#include "tools/dbutil/common/dbutil.h"
#include "tools/dbutil/corvconfig/corvconfig.h"

namespace {

// Indexed by the record's dbstate. cc_report prints UNKNOWN from 7 upwards, so a name added here
// needs that bound raised as well.
const char* const STATE_NAMES[] = {"DISMOUNTED", "MOUNTED", "NEW", "BACKUP", "RESTORED", "RSET2ON", "RSET2OFF"};
const char* const COLLATION_NAMES[] = {"BINARY", "BINARY_UPCASE", "LATIN01", "LATIN01_UPCASE"};
constexpr const char* BLOCK_NAME = "1MB";

// fgets keeps the line end, so a bare Enter arrives as "\n" and not as an empty string.
bool blank_answer(const char* a) { return a[0] == '\n' || a[0] == '\0'; }

// A path or file-name answer without its line end; empty keeps the value.
std::string path_answer(const char* a) {
  std::string s = a;
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// Digits up to the first non-digit; false when the answer starts otherwise.
// Saturates far above any limit, so an overlong number is refused as too big.
bool number_answer(const char* a, uint64_t& v) {
  // A sign or a leading space is refused, while "12abc" passes as 12.
  if (!isdigit(static_cast<unsigned char>(a[0]))) return false;
  v = 0;
  // v stops growing once it reaches 2^40, so it stays below about 10 * 2^40: too big for a 32-bit
  // count, yet far from wrapping 64 bits.
  for (const char* p = a; isdigit(static_cast<unsigned char>(*p)); p++)
    if (v < (uint64_t{1} << 40)) v = v * 10 + static_cast<uint64_t>(*p - '0');
  return true;
}

// 'Y' or 'N' after a question; 0 at the end of input.
char ask_yes_no(CcState& st, const char* question) {
  util_printf("%s", question);
  char a[CC_ANSWER];
  for (;;) {
    if (!read_answer(st, a)) return 0;
    // Only the first character counts, so "yes" is a Y. Callers compare the result with 'Y', which
    // makes the end of input act like a no.
    char c = static_cast<char>(toupper(static_cast<unsigned char>(a[0])));
    if (c == 'Y' || c == 'N') return c;
    util_printf("  Invalid response, try again (y/n): ");
  }
}

// A refused path leaves the old string and the modified flag as they were, since the setters check
// the space before they move anything.
void store_path(CcState& st, const std::string& path, UINT d) {
  int rc = d == CC_TMPF ? set_tmpdir_string(st.cnf(), path.c_str()) : set_config_string(st.cnf(), path.c_str(), d);
  if (rc != 0) {
    util_printf("  Path too long for the configuration's name space: not changed\n");
    return;
  }
  st.mark_modified();
}

void fill_journal_name(char* out, const std::string& base, time_t now) {
  // At most three characters of the base, then the low 16 bits of the time: base "corv" at time
  // 0x12345678 gives "cor5678j.000". That is 12 characters at most, well within the 32 the
  // callers' fields must hold.
  snprintf(out, 32, "%.3s%04xj.000", base.c_str(), static_cast<unsigned>(now) & 0xFFFF);
}

void adopt_limit(CcState& st) {
  fileconfig& f = st.cnf()->fcnf;
  // A record limit of 0 stands for no limit of its own. cc_seed_record writes it that way, so it
  // must be turned into a real number before ask_block_count calculates with it.
  if (f.max_record == 0) f.max_record = FM_MAXRECORD;
  st.limit = f.max_record;
}

void drive_list(CcState& st) {
  const fileconfig& f = st.cnf()->fcnf;
  util_printf("%5s%10s  %s\n", "drive", "filesize", "path");
  // drivecount can come straight from a file, so the array size bounds the loop too.
  for (UINT d = 0; d < f.drivecount && d < FM_MAXDRIVES; d++)
    util_printf("%5u%10u  %s\n", d, f.drive[d].avail, cc_path(st.cnf(), d));
}

void ask_block_count(CcState& st, UINT d) {
  char a[CC_ANSWER];
  usr_fgets(st, a);
  if (blank_answer(a)) return;
  fileconfig& f = st.cnf()->fcnf;
  uint64_t sum = 0;
  for (UINT i = 0; i < f.drivecount && i < FM_MAXDRIVES; i++) sum += f.drive[i].avail;
  uint64_t others = sum - f.drive[d].avail;
  // What this drive may take at most. With a limit of 1000 and drives of 300 and 200 blocks,
  // editing drive 0 gives others = 200 and rest = 800. If the others already reach the limit, rest
  // is 0 instead of wrapping round.
  uint64_t rest = others < st.limit ? st.limit - others : 0;
  uint64_t v;
  if (!number_answer(a, v)) {
    util_printf("  Bad numeric value: %s\n", a);
    return;
  }
  if (v > st.limit) {
    util_printf("  Block count must be <= %u\n", st.limit);
    return;
  }
  if (v > rest) {
    util_printf("  Total blocks in database must be <= %u\n", st.limit);
    return;
  }
  // Zero is replaced by the whole rest, 800 in the example above, before the files are checked, so
  // the check below sees the size that will be stored.
  if (v == 0) {
    util_printf("Maximal filesize limit for this drive\n");
    v = rest;
  }
  bool refused = false;
  // Runs through all files even after a refusal, so the user sees each file that stands in the way
  // and not just the first.
  for (UINT j = 0; j < f.filecount && j < FM_MAXFILES; j++) {
    if (f.file[j].drive == d && f.file[j].used > v) {
      util_printf("\nERROR! Cannot reduce database drive %u to less than the %u records\n", d, f.file[j].used);
      util_printf("       required by file %u\n", j + 1);
      refused = true;
    }
  }
  if (refused) return;
  f.drive[d].avail = static_cast<UINT>(v);
  // write_new looks at this flag to decide whether drive 0 must be checked against the seed's
  // size; write_config clears it.
  st.limits_changed = true;
  st.mark_modified();
}

void edit_drive(CcState& st, UINT d) {
  char a[CC_ANSWER];
  util_printf("Enter file path (%s): ", cc_path(st.cnf(), d));
  usr_fgets(st, a);
  std::string path = path_answer(a);
  // An empty answer keeps the path but still goes on to the size question, so either value can be
  // changed alone.
  if (!path.empty()) store_path(st, path, d);
  util_printf("Enter file size limit (in %s blocks) (%u)\n", BLOCK_NAME, st.cnf()->fcnf.drive[d].avail);
  util_printf("  <Enter 0 for maximal limit>: ");
  ask_block_count(st, d);
}

void drive_menu(CcState& st) {
  char a[CC_ANSWER];
  for (;;) {
    util_printf("\n  (A)dd    a database drive\n");
    util_printf("  (M)odify a database drive\n");
    util_printf("  (V)iew the database drives\n");
    util_printf("  (Q)uit this menu\n");
    util_printf("Select menu item: ");
    usr_fgets(st, a);
    fileconfig& f = st.cnf()->fcnf;
    switch (toupper(static_cast<unsigned char>(a[0]))) {
      case 'A': {
        if (f.drivecount >= FM_MAXDRIVES) {
          util_printf("Exceeded drive maximum of %d\n", static_cast<int>(FM_MAXDRIVES));
          break;
        }
        // The count goes up before edit_drive runs, because ask_block_count sums the drives below
        // drivecount and then subtracts this drive's share. Uncounted, the share would be
        // subtracted without having been added.
        UINT d = f.drivecount++;
        // Set only while it is 0: adding drive 1 to a default configuration makes it 1, and adding
        // drive 2 then leaves it alone.
        if (f.nextdrive == 0) f.nextdrive = d;
        // Gives the new drive a usable path in case the user answers the path question with Enter.
        set_config_string(st.cnf(), ".", d);
        f.drive[d].avail = 0;
        f.drive[d].type = 0;
        st.mark_modified();
        edit_drive(st, d);
        break;
      }
      case 'M': {
        drive_list(st);
        util_printf("Enter drive number to modify: ");
        usr_fgets(st, a);
        uint64_t d;
        if (!number_answer(a, d)) {
          util_printf("  Bad numeric value '%s'", a);
          break;
        }
        // Compared in 64 bits before the narrowing below; cast first, 4294967296 would turn into
        // drive 0.
        if (d >= f.drivecount) {
          util_printf("  Value exceeds drive count: %u\n", f.drivecount);
          break;
        }
        UINT dn = static_cast<UINT>(d);
        util_printf("  %2u:%u  '%s'\n\n", dn, f.drive[dn].avail, cc_path(st.cnf(), dn));
        edit_drive(st, dn);
        break;
      }
      case 'V':
        drive_list(st);
        break;
      case 'Q':
        return;
      default:
        if (!blank_answer(a)) util_printf("Unknown command\n");
        util_printf("Valid commands are:");
        break;
    }
  }
}

void tempfile_dir(CcState& st) {
  char a[CC_ANSWER];
  util_printf("Enter tempfile directory (%s): ", cc_path(st.cnf(), CC_TMPF));
  usr_fgets(st, a);
  std::string path = path_answer(a);
  if (!path.empty()) store_path(st, path, CC_TMPF);
  DRIVE& t = st.cnf()->fcnf.tmpfdrive;
  util_printf("Enter tempfile size limit (in %s blocks) (%u)\n", BLOCK_NAME, t.avail);
  util_printf("  <Enter 0 for no limit>: ");
  usr_fgets(st, a);
  // The directory was stored above, so leaving here keeps a new path together with the old limit.
  if (blank_answer(a)) return;
  uint64_t v;
  if (!number_answer(a, v)) {
    util_printf("  Bad numeric value: %s\n", a);
    return;
  }
  if (v > CC_TMPF_MAX) {
    util_printf("  Block count must be <= %u\n", CC_TMPF_MAX);
    return;
  }
  // No limit is stored as the largest allowed value, the same one default_config sets, and not as
  // 0.
  if (v == 0) {
    util_printf("No limit for the tmpfile drive\n");
    v = CC_TMPF_MAX;
  }
  t.avail = static_cast<UINT>(v);
  st.mark_modified();
}

void help() {
  util_printf(
      "Valid commands are:\n"
      "   (D)efault configuration\n"
      "   (F)ile configuration\n"
      "   (H)elp -- display this help screen\n"
      "   (Q)uit\n"
      "   (R)ead file\n"
      "   (T)empfile directory\n"
      "   (V)iew configuration\n"
      "   (W)rite file\n");
}

// false: the program ends.
bool command(CcState& st) {
  char a[CC_ANSWER];
  util_printf("\ncommand: ");
  // The end of input is an error here as at every other prompt: only Q
  // ends the editor (a script cut short must not look like a finished one).
  usr_fgets(st, a);
  switch (toupper(static_cast<unsigned char>(a[0]))) {
    case 'D':
      if (ask_yes_no(st, "Overwrite current configuration? (y/n): ") == 'Y') {
        default_config(st, time(nullptr));
        util_printf("Default configuration set\n");
      }
      return true;
    case 'F':
      drive_menu(st);
      return true;
    case 'H':
      help();
      return true;
    case 'Q':
      if ((st.newdb || st.modified) && !st.written) {
        util_printf("   Are you sure?\n");
        // A yes only returns to the command prompt, where the user still has to enter W. A no or
        // the end of input quits.
        if (ask_yes_no(st, "   Want to issue a W(rite) before quitting? (y/n): ") == 'Y') return true;
      }
      return false;
    case 'R': {
      util_printf("file to read (%s):", st.dbfile.c_str());
      usr_fgets(st, a);
      std::string name = path_answer(a);
      // An empty answer keeps the current name and rereads that file, which replaces edits not yet
      // written.
      if (!name.empty() && !cc_set_names(st, name.c_str())) {
        util_printf("  Invalid database name '%s'\n", name.c_str());
        return true;
      }
      read_current_config(st);
      return true;
    }
    case 'T':
      tempfile_dir(st);
      return true;
    case 'V':
      cc_report(st);
      return true;
    case 'W':
      cc_write(st);
      return true;
    default:
      if (!blank_answer(a)) util_printf("Unknown command\n");
      help();
      return true;
  }
}

}  // namespace

bool read_answer(CcState& st, char* buf) {
  // fgets leaves the buffer untouched at the end of input, so without this the caller would see
  // its previous answer again. buf must hold CC_ANSWER bytes.
  buf[0] = '\0';
  return fgets(buf, static_cast<int>(CC_ANSWER), st.in) != nullptr;
}

void usr_fgets(CcState& st, char* buf) {
  if (read_answer(st, buf)) return;
  // errno explains a read error only; at a plain end of input it may hold something unrelated,
  // hence the ferror test.
  fprintf(stderr, "usr_fgets: %s\n", ferror(st.in) ? strerror(errno) : "end of input");
  util_fatal("usr_fgets(): fgets() error\n");
}

bool cc_set_names(CcState& st, const char* name) {
  char file[FM_PATHLEN];
  char base[FM_PATHLEN];
  // Parsed into local buffers first, so a refused name leaves dbfile and dbbase as they were.
  if (fm_parse_dbname(file, base, name) != 0 || base[0] == '\0') return false;
  st.dbfile = file;
  st.dbbase = base;
  return true;
}

void default_config(CcState& st, time_t now) {
  wdbconfig* c = st.cnf();
  // Clears the whole record, name area included, so a field not set below is 0. This also wipes
  // values that came from the seed, which is why they are taken from CcState further down.
  memset(c, 0, FM_RECSIZE);
  memconfig& m = c->mcnf;
  fileconfig& f = c->fcnf;
  // With a seed loaded, the limit that adopt_limit took from it stays in force.
  if (!st.seed_loaded) st.limit = CC_DEFAULT_LIMIT;
  // holds_database tests the first of these bytes before W merges with an existing file.
  memset(f.byte_order, FM_BYTEORDER, sizeof f.byte_order);
  snprintf(f.revision, sizeof f.revision, "%s", COR_REVISION);
  f.dbstate = DB_CREATED;
  f.comp_id = FM_COMPID;
  f.serial_no = 1;
  f.created = static_cast<UINT>(now);
  f.pagesize = FM_RECSIZE;
  f.jrnl_max = 102400;
  fill_journal_name(f.init_jrnl, st.dbbase, now);
  fill_journal_name(f.curr_jrnl, st.dbbase, now);
  m.check_count = 3600;
  m.check_time = static_cast<UINT>(now);
  f.filecount = 1;
  f.drivecount = 1;
  f.nextdrive = 0;
  f.file[0].drive = 0;
  // write_new copies the seed's data records behind this record, so the used count has to match
  // the seed and not an empty file.
  f.file[0].used = st.seed_loaded ? st.seed_used0 : 1;
  f.drive[0].avail = st.limit;
  f.max_record = st.limit;
  m.check = st.seed_loaded ? st.seed_check : 1;
  m.framecount = st.seed_loaded ? st.seed_framecount : 0;
  f.tmpfdrive.avail = CC_TMPF_MAX;
  // Drive 0, backup, journal and tempfile are ".", drives 1-31 empty.
  f.endptr = 0;
  // Must come before the strings are set. After the memset all drives share offset 0; the layout
  // gives each its own empty string, at 0, 1, 2 and so on, so that a path set for one drive can't
  // show up in another.
  cc_layout_names(c);
  for (UINT d : {0u, CC_BKUP, CC_JRNL, CC_TMPF}) set_config_string(c, ".", d);
  st.modified = false;
}

void cc_seed_record(wdbconfig* cnf) {
  CcState st;
  st.dbbase = CC_SEED_NAME;
  st.seed_loaded = false;
  // Time 0 keeps the clock out of the creation time, check time and journal names, so the seed
  // record doesn't depend on when it is made.
  default_config(st, 0);
  memcpy(cnf, st.cnf(), FM_RECSIZE);
  // No limit of its own: a new database may grow to the largest record count.
  cnf->fcnf.max_record = 0;
  cnf->fcnf.drive[0].avail = CC_SEED_DRIVE_AVAIL;
}

int read_current_config(CcState& st) {
  int fd = open(st.dbfile.c_str(), O_RDONLY | O_CLOEXEC);
  // Returns 1 only here, and corvconfig_main takes that as a new database. A short or incompatible
  // file also ends in defaults but returns 0.
  if (fd < 0) {
    util_printf("NEW DATABASE: %s\n", st.dbfile.c_str());
    default_config(st, time(nullptr));
    st.limit = st.cnf()->fcnf.max_record;
    return 1;
  }
  size_t got = 0;
  auto* p = reinterpret_cast<char*>(st.mem.data());
  // read may deliver less than asked, so it repeats until the record is full. A file that ends
  // early has then partly overwritten st.mem, and default_config clears it again.
  while (got < FM_RECSIZE) {
    ssize_t n = read(fd, p + got, FM_RECSIZE - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  if (got < FM_RECSIZE) {
    util_printf("File read error - default configuration used\n");
    default_config(st, time(nullptr));
    st.limit = st.cnf()->fcnf.max_record;
    return 0;
  }
  if (st.cnf()->fcnf.comp_id != FM_COMPID) {
    util_printf("Incompatible database - default configuration used\n");
    default_config(st, time(nullptr));
    st.limit = st.cnf()->fcnf.max_record;
    return 0;
  }
  adopt_limit(st);
  // Puts the strings into the fixed slot order that later edits of the name area work on.
  cc_layout_names(st.cnf());
  st.modified = false;
  return 0;
}

int copy_seed_database(CcState& st) {
  std::string dir;
  if (!util_support_dir(dir)) dir = "/corvane/support";
  std::string path = dir + (dir.back() == '/' ? "" : "/") + CC_SEED_NAME + ".N00";
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    util_printf("\nERROR! Cannot open seed database in support directory\n");
    return 0;
  }
  if (pread(fd, st.mem.data(), FM_RECSIZE, 0) != static_cast<ssize_t>(FM_RECSIZE)) {
    close(fd);
    util_printf("\nERROR! Cannot read seed database in support directory\n");
    return 0;
  }
  if (st.seed_fd >= 0) close(st.seed_fd);
  // Stays open after the return: write_new reads the data records through it, and corvconfig_main
  // closes it at the end.
  st.seed_fd = fd;
  wdbconfig* c = st.cnf();
  time_t now = time(nullptr);
  c->fcnf.dbstate = DB_CREATED;
  c->fcnf.created = static_cast<UINT>(now);
  c->mcnf.check_time = static_cast<UINT>(now);
  // Kept outside the record so that a later D command, which clears it, can put these values back.
  st.seed_check = c->mcnf.check;
  st.seed_framecount = c->mcnf.framecount;
  st.seed_used0 = c->fcnf.file[0].used;
  st.seed_loaded = true;
  adopt_limit(st);
  cc_layout_names(c);
  return 1;
}

void cc_report(CcState& st) {
  wdbconfig* c = st.cnf();
  const fileconfig& f = c->fcnf;
  util_printf("CURRENT CONFIGURATION (%s)\n", st.modified ? "modified" : "unchanged");
  util_printf("%s\n", std::string(49, '=').c_str());
  util_printf("%-34s%s\n", "database root:", st.dbfile.c_str());
  util_printf("%-34s%s\n", "database state:", f.dbstate < 7 ? STATE_NAMES[f.dbstate] : "UNKNOWN");
  // The revision may fill its field without a terminator; the extra zero byte ends the string.
  char rev[sizeof f.revision + 1] = {};
  memcpy(rev, f.revision, sizeof f.revision);
  util_printf("%-34s%s\n", "creating revision:", rev);
  time_t created = f.created;
  struct tm tmv;
  char when[64];
  asctime_r(localtime_r(&created, &tmv), when);
  // No line end in the format, because asctime_r's text already has one.
  util_printf("%-34s%s", "creation time:", when);
  util_printf("%-34s%u\n", "compatibility ID:", f.comp_id);
  util_printf("%-34s%u\n", "record limit:", f.max_record);
  util_printf("%-34s%u\n", "pagesize:", f.pagesize);
  util_printf("%-34s%s\n", "SQL collation:", f.SQLcollate < 4 ? COLLATION_NAMES[f.SQLcollate] : "UNKNOWN");
  util_printf("%-34s%s\n", "tempfile directory:", cc_path(c, CC_TMPF));
  util_printf("%s %u\n", "data drives:", f.drivecount);
  util_printf("%5s%12s %s\n", "drive", "file size", "path");
  for (UINT d = 0; d < f.drivecount && d < FM_MAXDRIVES; d++)
    util_printf("%5u%12u %s\n", d, f.drive[d].avail, cc_path(c, d));
  util_printf("  tmp%12u %s\n", f.tmpfdrive.avail, cc_path(c, CC_TMPF));
  util_printf("\nfiles: %u\n", f.filecount);
  util_printf("%5s %4s %10s/%10s %s\n", "drive", "file", "used", "maximum", "path");
  uint64_t used = 0, maximum = 0;
  for (UINT j = 0; j < f.filecount && j < FM_MAXFILES; j++) {
    // Null for a drive number the record has no slot for; the file is then listed with a maximum
    // of 0.
    const DRIVE* drv = cc_drive(c, f.file[j].drive);
    UINT avail = drv ? drv->avail : 0;
    util_printf("%5u %4u %010u/%010u %s\n", f.file[j].drive, j + 1, f.file[j].used, avail, cc_path(c, f.file[j].drive));
    used += f.file[j].used;
    maximum += avail;
  }
  util_printf("------------------------------------------\n           %010u/%010u TOTALS\n",
              static_cast<UINT>(used), static_cast<UINT>(maximum));
}

int corvconfig_main(int argc, char** argv) {
  // Most prompts end without a line end, so a buffered stdout could hold them back while fgets
  // waits.
  setvbuf(stdout, nullptr, _IONBF, 0);
  util_install_hooks(UtilKind::config);
  util_banner("Database Configuration program");
  if (argc > 2) {
    util_printf("\nusage: corvconfig [ <dbname> ]\n");
    return 1;
  }
  CcState st;
  if (argc == 2) {
    if (!cc_set_names(st, argv[1])) {
      util_printf("Invalid database name: %s\n", argv[1]);
      return 1;
    }
    st.newdb = read_current_config(st) != 0;
  }
  // The seed's record replaces the defaults read_current_config has set. Without a seed there is
  // nothing to build a new database from, so the program ends with 3.
  if (st.newdb && !copy_seed_database(st)) return 3;
  while (command(st)) {
  }
  if (st.seed_fd >= 0) close(st.seed_fd);
  return 0;
}
