// corvdemo <database file>: fills a database that corvconfig created with
// the demonstration vectors, checkpoints and dismounts it.
#include <cstdio>
#include <vector>

#include "engine/mm/mm.h"
#include "engine/tst/tdebug.h"
#include "engine/tst/tmutex.h"
#include "tools/dbutil/corvcheck/corvcheck.h"

// Fills only a database that mm_mount reports as new, with status 1; one that already holds frames
// is dismounted unfilled. The vectors are made first, then snapshot(1) checkpoints them, and only
// then is the database dismounted. Wrong usage exits with 2, and a failed start or mount with 1.
int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: corvdemo <database file>\n");
    return 2;
  }
  cacheinit();
  test_init();
  corthr_bind();
  corkey_set(0, COR_NOCONN_KEY);
  if (mm_startup() != 1) {
    fprintf(stderr, "corvdemo: the record-file layer did not start\n");
    return 1;
  }
  int st = mm_mount(argv[1]);
  if (st < 0) {
    fprintf(stderr, "corvdemo: cannot mount %s (%d)\n", argv[1], st);
    return 1;
  }
  if (st != 1) {
    fprintf(stderr, "corvdemo: %s already holds frames\n", argv[1]);
    mm_dismount();
    return 1;
  }
  std::vector<CkDemoVector> made;
  ck_demo_fill(made);
  snapshot(1);
  mm_dismount();
  mm_shutdown();
  printf("corvdemo: %zu vectors written to %s\n", made.size(), argv[1]);
  return 0;
}
