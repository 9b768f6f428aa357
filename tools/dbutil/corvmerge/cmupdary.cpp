// The record list of a chain of UPDATE files: every database record the
// chain changed, each from the newest file that holds it, without the
// records the chain's CONFIG record lists as free.
#include <cstring>
#include <vector>

#include "engine/fm/fconfig.h"
#include "engine/fs/pupdate.h"
#include "tools/dbutil/common/dbutil.h"
#include "tools/dbutil/corvmerge/corvmerge.h"

namespace {

constexpr UINT PAGE_ENTRIES = 0x40000;
constexpr UINT NONE = 0xFFFFFFFFu;

struct Place {
  UINT file = NONE;
  UINT physrec = 0;
};

}  // namespace

std::vector<CmRecInfo> cm_create_updary(FSFILE* files, UINT count) {
  // The maps, oldest first, so that the newest place of a record wins.
  std::vector<std::vector<UINT>> maps(count);
  for (UINT k = 0; k < count; k++) {
    int32_t n = files[k].ufile.reccnt;
    if (n > 0) {
      maps[k].resize(static_cast<size_t>(n));
      fs_updf_read(&files[k], maps[k].data(), static_cast<UINT>(n));
    }
  }
  CmBuf cnf;
  bool have = false;
  for (UINT k = 0; k < count && !have; k++)
    for (UINT i = 0; i < maps[k].size() && !have; i++)
      if (maps[k][i] == 0) have = fs_updf_readrec(&files[k], cnf.bytes(), i) == 1;
  if (!have) util_fatal("fs_create_updary(): could not read UPDATE-file\n");
  const wdbconfig* c = reinterpret_cast<const wdbconfig*>(cnf.bytes());
  uint64_t size = uint64_t{c->fcnf.recordcount} + 1;
  if (size > FM_MAXRECORD) util_fatal("fs_create_updary(): could not read UPDATE-file\n");
  std::vector<Place> table(size);
  for (UINT k = count; k-- > 0;)
    for (UINT i = 0; i < maps[k].size(); i++)
      if (maps[k][i] < size) table[maps[k][i]] = Place{k, i};

  // Free records of the chain's newest CONFIG record, from whichever file
  // holds the pages; a page no file holds is passed over.
  const fileconfig& fc = c->fcnf;
  auto read_page = [&](RECORD r, CmBuf& buf) {
    return r != 0 && r < size && table[r].file != NONE &&
           fs_updf_readrec(&files[table[r].file], buf.bytes(), table[r].physrec) == 1;
  };
  CmBuf index, page;
  if (fc.numfrecs != 0 && read_page(fc.ixrec[0], index)) {
    UINT pages = ((fc.numfrecs - 1) >> 18) + 1 + ((fc.pageval != 0 && fc.numfrecs % PAGE_ENTRIES == 0) ? 1 : 0);
    if (pages > PAGE_ENTRIES) pages = PAGE_ENTRIES;
    const RECORD* ix = reinterpret_cast<const RECORD*>(index.bytes());
    for (UINT j = 0; j < pages; j++) {
      if (!read_page(ix[j], page)) continue;
      UINT n = ix[j] == fc.pageval ? fc.numfrecs % PAGE_ENTRIES : PAGE_ENTRIES;
      const RECORD* pg = reinterpret_cast<const RECORD*>(page.bytes());
      for (UINT e = 0; e < n; e++)
        if (pg[e] != 0 && pg[e] < size) table[pg[e]].file = NONE;
    }
  }
  UINT cap = fs_updf_maxrec(files, count);
  std::vector<CmRecInfo> list;
  for (uint64_t r = 0; r < size; r++) {
    if (table[r].file == NONE) continue;
    if (list.size() >= cap) util_fatal("fs_create_updary(): out-of-range: numrecs: %u\n", static_cast<UINT>(list.size()));
    list.push_back(CmRecInfo{static_cast<RECORD>(r), table[r].physrec, &files[table[r].file]});
  }
  return list;
}
