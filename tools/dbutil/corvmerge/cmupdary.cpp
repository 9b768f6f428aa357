// The record list of a chain of UPDATE files, in the form the merges keep:
// the snapshot file system builds it.
#include <vector>

#include "engine/fs/pkeep.h"
#include "engine/fs/pupdate.h"
#include "tools/dbutil/corvmerge/corvmerge.h"

std::vector<CmRecInfo> cm_create_updary(FSFILE* files, UINT count) {
  std::vector<RECINFO> recs(fs_updf_maxrec(files, count));
  UINT n = fs_create_updary(recs.data(), static_cast<UINT>(recs.size()), files, count);
  std::vector<CmRecInfo> list(n);
  for (UINT i = 0; i < n; i++) list[i] = CmRecInfo{recs[i].dbrec, recs[i].physrec, recs[i].fp};
  return list;
}
