// The record list of a set of UPDATE files and an apply's refusals of bad
// change files (the apply itself runs through the page manager's tests).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/fs/paccess.h"
#include "engine/fs/pkeep.h"
#include "engine/fs/pupdate.h"
#include "engine/fs/tests/fs_fixture.h"
#include "engine/fs/tests/pversions.h"
#include "engine/tst/tmutex.h"

namespace pkeep_test {
namespace {

constexpr UINT kFrsPage = 0x40000;

class Updary : public FsTest {
 protected:
  // An UPDATE file whose place i holds database record map[i]; `content`
  // gives the bytes of a record (default: filled with the file's letter).
  FSFILE make(const std::string& name, const std::vector<UINT>& map, char fill,
              const std::map<UINT, std::vector<char>>& content = {}) {
    FSFILE fp{};
    fp.fd = fs_openlock(dir.file(name).c_str(), 3, 1, 0);
    EXPECT_GE(fp.fd, 0);
    fs_updf_sethead(&fp, 0, 5, 9);
    for (UINT i = 0; i < map.size(); i++) {
      auto it = content.find(map[i]);
      std::vector<char> rec = it != content.end() ? it->second : record_of(fill);
      EXPECT_EQ(fs_updf_writerec(&fp, rec.data(), i), 1);
    }
    EXPECT_EQ(fs_updf_write(&fp, map.data(), static_cast<UINT>(map.size())), 1);
    return fp;
  }
  static std::vector<char> words(const std::vector<UINT>& w) {
    std::vector<char> rec(FM_RECSIZE, 0);
    memcpy(rec.data(), w.data(), w.size() * 4);
    return rec;
  }
  static std::vector<char> config(UINT recordcount, UINT numfrecs, RECORD ix, RECORD page) {
    ConfigBuf c;
    fm_initconfig(c.get(), 1000, 64);
    c->fcnf.recordcount = recordcount;
    c->fcnf.numfrecs = numfrecs;
    c->fcnf.ixrec[0] = ix;
    c->fcnf.ixval = ix;
    c->fcnf.pageval = page;
    std::vector<char> rec(FM_RECSIZE);
    memcpy(rec.data(), c.get(), FM_RECSIZE);
    return rec;
  }
};

// Three files, newest first: the newest place of a record wins (within one
// file the last entry), records past the CONFIG record's count are passed
// over, and the free-record pages drop what they list (numbers past the
// table, and a page number 0, change nothing).
TEST_F(Updary, NewestPlaceWinsAndFreeRecordsAreDropped) {
  const UINT ix = 14, page = 15;
  CorMutexGuard g(FS_SNAP_MUTEX);
  FSFILE files[3];
  files[0] = make("c.U03", {0, 7, 11}, 'C', {{0, config(20, 3, ix, page)}});
  files[1] = make("c.U02", {3, 9, ix, 11, 3}, 'B', {{ix, words({page, 0})}});
  files[2] = make("c.U01", {3, 5, 7, page, 25, 0xFFFFFFF0u}, 'A', {{page, words({5, 9, 3000000000u})}});
  std::vector<RECINFO> got(10);
  UINT n = fs_create_updary(got.data(), 10, files, 3);
  struct Want {
    RECORD dbrec;
    UINT file;
    UINT physrec;
  };
  const Want want[] = {{0, 0, 0}, {3, 1, 4}, {7, 0, 1}, {11, 0, 2}, {ix, 1, 2}, {page, 2, 3}};
  ASSERT_EQ(n, std::size(want));
  for (UINT i = 0; i < n; i++) {
    EXPECT_EQ(got[i].dbrec, want[i].dbrec) << i;
    EXPECT_EQ(got[i].fp, &files[want[i].file]) << i;
    EXPECT_EQ(got[i].physrec, want[i].physrec) << i;
  }
  EXPECT_FATAL(fs_create_updary(got.data(), 5, files, 3), "fs_create_updary\\(\\): out-of-range: numrecs: 6");
  FSFILE none = make("c.U04", {4}, 'D');
  EXPECT_FATAL(fs_create_updary(got.data(), 10, &none, 1), "fs_create_updary\\(\\): could not read UPDATE-file");
  for (FSFILE& f : files) close(f.fd);
  close(none.fd);
}

// A full index page and a last free-record page holding 0x40000 numbers:
// every listed record goes, and the counts never pass a page.
TEST_F(Updary, FullPagesAreReadToTheirEnd) {
  CorMutexGuard g(FS_SNAP_MUTEX);
  std::vector<UINT> freed(kFrsPage);
  for (UINT i = 0; i < kFrsPage; i++) freed[i] = i < 3 ? 4 + i : 0x7F000000u + i;
  // numfrecs a multiple of the page: the index page names one more page,
  // the last one (3), which lists nothing.
  FSFILE fp = make("d.U01", {0, 2, 3, 4, 5, 6, 7, 8}, 'E',
                   {{0, config(10, kFrsPage, 2, 3)}, {2, words({8, 3})}, {8, words(freed)}});
  std::vector<RECINFO> got(10);
  UINT n = fs_create_updary(got.data(), 10, &fp, 1);
  std::vector<RECORD> live;
  for (UINT i = 0; i < n; i++) live.push_back(got[i].dbrec);
  EXPECT_EQ(live, (std::vector<RECORD>{0, 2, 3, 7, 8}));
  close(fp.fd);
}

// Refusals before anything is written: the database stays as it was.
TEST_F(Updary, ApplyRefusesBadChangeFiles) {
  std::string db = make_db(dir, "db", 4, 3);
  std::string before = read_file(db);
  std::string change = dir.file("db.C7");
  {
    CorMutexGuard g(FS_SNAP_MUTEX);
    FSFILE fp = make("db.C7", {0, 1}, 'Z', {{0, config(4, 0, 0, 0)}});
    close(fp.fd);
  }
  EXPECT_EQ(fs_applyupdate(db.c_str(), change.c_str()), -3220);  // mode 0
  mode(1, 1);
  EXPECT_EQ(fs_applyupdate(db.c_str(), ""), -3221);
  EXPECT_EQ(fs_applyupdate(db.c_str(), dir.file("db.C8").c_str()), -3225);
  // Its checkpoint (9) is not past the database's.
  std::string bytes = read_file(db);
  auto* c = reinterpret_cast<wdbconfig*>(bytes.data());
  c->mcnf.check = 9;
  {
    FILE* f = fopen(db.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(bytes.data(), 1, FM_RECSIZE, f), FM_RECSIZE);
    fclose(f);
  }
  EXPECT_EQ(fs_applyupdate(db.c_str(), change.c_str()), -3229);
  before = read_file(db);
  // Cut short: the header names records the file does not hold.
  ASSERT_EQ(truncate(change.c_str(), 2 * FM_RECSIZE), 0);
  EXPECT_EQ(fs_applyupdate(db.c_str(), change.c_str()), -3226);
  EXPECT_TRUE(read_file(db) == before);
}

}  // namespace
}  // namespace pkeep_test
