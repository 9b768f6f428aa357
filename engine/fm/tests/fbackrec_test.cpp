// Backup images: names, contents, refusal at mount; restore.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "engine/fm/tests/fm_fixture.h"
#include "engine/tst/tmutex.h"

namespace {

using Backup = FmTest;

// Lists the backup images of a folder by the shape of their names: an 'n' as the fifth character
// from the end and a dot as the fourth, as in "jrnl000n.009". A data file such as again.N00 fits
// that shape too, so the restore test lists the folder before it makes that one. The result is
// sorted because readdir gives no order and set_difference needs one.
std::vector<std::string> images_in(const std::string& folder) {
  std::vector<std::string> out;
  DIR* d = opendir(folder.c_str());
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n.size() > 4 && n[n.size() - 5] == 'n' && n[n.size() - 4] == '.') out.push_back(n);
  }
  closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

// Views the bytes in place, so the vector must outlive the pointer; a temporary serves only within
// a single expression.
const wdbconfig* as_config(const std::vector<char>& b) { return reinterpret_cast<const wdbconfig*>(b.data()); }

TEST(BackupNames, ExtensionSteps) {
  struct {
    const char* from;
    const char* to;
  } cases[] = {{"a.000", "a.001"}, {"a.009", "a.00a"}, {"a.00z", "a.010"}, {"a.0zz", "a.100"},
               {"a.zzz", "a.000"}, {"x.y.a9z", "x.y.aa0"}};
  // The extension counts in base 36, digits before letters, with a carry to the left: in "a9z" the
  // z becomes 0 and carries, the 9 becomes a, giving "aa0". "zzz" wraps to "000" and leaves the
  // base name alone.
  for (auto& c : cases) {
    char buf[32];
    strcpy(buf, c.from);
    fm_step_extension(buf);
    EXPECT_STREQ(buf, c.to) << c.from;
  }
}

// Two backups within one second get the extensions 000 and 001; the image
// holds the appended records after its CONFIG record, which marks it.
TEST_F(Backup, ImagesAndTheirNames) {
  std::string db = create();
  mount(db);
  for (uint32_t i = 1; i <= 3; i++) {
    RECORD r = fm_newrecord();
    auto b = stamped(r, i);
    ASSERT_EQ(fm_writerecord(r, b.data()), 0);
  }
  checkpoint(3);
  std::string names[2];
  for (int k = 0; k < 2; k++) {
    // The new image is found as the difference between two listings, since its name depends on the
    // time.
    auto before = images_in(dir.path());
    ASSERT_EQ(fm_startbackup(), 0);
    EXPECT_EQ(fm_cnf()->fcnf.dbstate, DB_BACKUP);  // the image's values meanwhile
    // The result is the record's number in the image, not in the database: CONFIG is record 0, so
    // database record 2 lands at 1 and the next one appended at 2.
    EXPECT_EQ(fm_backuprecord(2), 1u);
    auto extra = stamped(99, 99);
    EXPECT_EQ(fm_backupdata(extra.data()), 2u);
    memconfig m = mc;
    m.hfrmmap[0] = 7;
    fm_endbackup(&m);
    EXPECT_EQ(fm_cnf()->fcnf.dbstate, DB_INUSE);  // the database's own record is back
    EXPECT_EQ(m.check, 3u);
    auto after = images_in(dir.path());
    std::vector<std::string> added;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
    ASSERT_EQ(added.size(), 1u);
    names[k] = added[0];
  }
  ASSERT_EQ(names[0].size(), 12u);  // "acc" + four hex digits + "n.000"
  EXPECT_EQ(names[0].substr(0, 3), "acc");
  EXPECT_EQ(names[0].substr(7), "n.000");
  if (names[0].substr(0, 7) == names[1].substr(0, 7)) {
    EXPECT_EQ(names[1].substr(7), "n.001");
  }
  std::string image = dir.file(names[0]);
  auto rec0 = record_of(image, 0);
  const wdbconfig* c = as_config(rec0);
  EXPECT_EQ(c->fcnf.dbstate, DB_BACKUP);
  EXPECT_EQ(c->fcnf.recordcount, 2u);
  EXPECT_EQ(c->fcnf.file[0].used, 2u);
  EXPECT_EQ(c->fcnf.ixval, 0u);
  EXPECT_EQ(c->fcnf.pageval, 0u);
  EXPECT_EQ(c->fcnf.numfrecs, 0u);
  EXPECT_EQ(c->mcnf.hfrmmap[0], 7u);
  EXPECT_TRUE(has_stamp(record_of(image, 1), 2, 2));
  EXPECT_TRUE(has_stamp(record_of(image, 2), 99, 99));
  fm_dismount();
  // The image gets a data file's name, so that the mount is refused for the state in its CONFIG
  // record.
  ASSERT_EQ(rename(image.c_str(), dir.file("img.N00").c_str()), 0);
  EXPECT_EQ(fm_mount(dir.file("img.N00").c_str(), &mc, 0), FM_ISBACKUP);
}

// With journaling on, the image is named after the next journal. The extension steps from 007 to
// 008, which exists, and on to 009; the image takes that name with an 'n' as the last character
// before the dot.
TEST_F(Backup, JournalNamedImages) {
  std::string db = create();
  mount(db);
  fileconfig& f = fm_fcnf();
  f.journaling = 1;
  f.curr_size = 1;
  strcpy(f.curr_jrnl, "jrnl0001.007");
  int fd = open(dir.file("jrnl0001.008").c_str(), O_CREAT | O_WRONLY, 0600);  // taken: one more step
  close(fd);
  ASSERT_EQ(fm_startbackup(), 0);
  fm_endbackup(&mc);
  EXPECT_EQ(images_in(dir.path()), std::vector<std::string>{"jrnl000n.009"});
  EXPECT_STREQ(f.curr_jrnl, "jrnl0001.009");
  EXPECT_STREQ(f.init_jrnl, "jrnl0001.009");
  // The new journal names are on disk.
  EXPECT_STREQ(as_config(record_of(db, 0))->fcnf.curr_jrnl, "jrnl0001.009");
  fm_dismount();
}

TEST_F(Backup, Misuse) {
  mount(create());
  std::vector<char> b(FM_RECSIZE);
  EXPECT_FATAL(fm_backupdata(b.data()), "fm_backupdata\\(\\): backup file not open");
  EXPECT_FATAL(fm_backuprecord(1), "fm_backuprecord\\(\\): backup file not open");
  fm_fcnf().bkupdrive.name = 900000;  // no such name: the database folder
  fm_fcnf().drive[0].name = 0;
  fm_dismount();
}

TEST_F(Backup, RestoreEmptyAndNonEmptyImages) {
  std::string db = create();
  mount(db);
  ASSERT_EQ(fm_startbackup(), 0);
  fm_endbackup(&mc);  // nothing appended: an empty image
  std::string empty = dir.file(images_in(dir.path()).at(0));
  RECORD r = fm_newrecord();
  auto b = stamped(r, 5);
  ASSERT_EQ(fm_writerecord(r, b.data()), 0);
  ASSERT_EQ(fm_startbackup(), 0);
  EXPECT_EQ(fm_backuprecord(r), 1u);
  fm_endbackup(&mc);
  // Freed only after the backup, so the stamp found after the restore comes from the image.
  fm_freerecord(r);
  auto imgs = images_in(dir.path());
  ASSERT_EQ(imgs.size(), 2u);
  // The second image need not sort after the first, so the full one is picked as the name that
  // differs from the empty one.
  std::string full = dir.file(imgs[0] == empty.substr(empty.rfind('/') + 1) ? imgs[1] : imgs[0]);
  fm_dismount();

  std::string rest = dir.file("rest.N00");
  EXPECT_EQ(fm_restore(rest.c_str(), empty.c_str()), 0);
  EXPECT_EQ(as_config(record_of(rest, 0))->fcnf.dbstate, DB_RESTORED);
  mount(rest);
  EXPECT_EQ(fm_getdbstate(), DB_RESTORED);
  fm_dismount();

  std::string rest2 = dir.file("again.N00");
  EXPECT_EQ(fm_restore(rest2.c_str(), full.c_str()), 4);  // the caller copies the rest
  EXPECT_TRUE(has_stamp(record_of(rest2, 1), r, 5));

  EXPECT_EQ(fm_restore(dir.file("x.N00").c_str(), dir.file("missing").c_str()), 1);
  EXPECT_EQ(fm_restore(dir.file("y.N00").c_str(), db.c_str()), 12);  // not an image
  // Three bytes cannot hold a CONFIG record, which gives 3, while a file that does not exist gives
  // 1.
  int fd = open(dir.file("short").c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_EQ(write(fd, "abc", 3), 3);
  close(fd);
  EXPECT_EQ(fm_restore(dir.file("z.N00").c_str(), dir.file("short").c_str()), 3);
}

}  // namespace
