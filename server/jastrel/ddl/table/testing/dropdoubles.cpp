/*
 * Records the dimension commands, partition drops and partition creates that the drop and create
 * statements send through the dictionary's neighbours. The three hooks share one static record,
 * and dropDoublesReset clears it and installs them all.
 */
#include "server/jastrel/ddl/table/testing/dropdoubles.h"

#include "server/jastrel/exec/qep/xapidim.h"
#include "server/jastrel/dd/testing/neighbours.h"
#include "server/jastrel/ddl/ddl.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"

namespace {

int64_t recordCommand(envblock* env, int64_t TableId, int64_t DimCount, const char* pszCmd) {
  DropDoubles& d = dropDoubles();
  d.commands.push_back({TableId, DimCount, pszCmd});
  // The failure stays set: later commands raise as well until the test clears failSqlstate or
  // resets the record.
  if (!d.failSqlstate.empty()) {
    diagAddCond(env, d.failSqlstate.c_str(), 6, 0, nullptr, nullptr, -1, d.failText.c_str());
    excJump(env->exceptions, excError(env, -1, d.failText.c_str()));
  }
  return d.answer;
}

}  // namespace

DropDoubles& dropDoubles() {
  static DropDoubles d;
  // The neighbours' reset clears the hook; each fixture's reset of the
  // record puts it back.
  DdNeighbours& n = ddNeighbours();
  // Only an empty hook is filled, so one that a test installed itself stays; dropDoublesReset
  // replaces it regardless.
  if (!n.dimCommand) n.dimCommand = recordCommand;
  return d;
}

void dropDoublesReset() {
  dropDoubles() = DropDoubles{};
  DdNeighbours& n = ddNeighbours();
  n.dimCommand = recordCommand;
  n.partitionDrop = [](envblock*, int64_t ViewId, int64_t PartitionId) {
    dropDoubles().partitionDrops.push_back({ViewId, PartitionId});
    return int64_t{1};
  };
  n.partitionCreate = [](envblock*, char* pcRoot, const char* pszQuery) {
    // The root is kept as the caller's pointer, while the text is copied.
    dropDoubles().partitionCreates.push_back({pcRoot, pszQuery ? pszQuery : ""});
    return int64_t{1};
  };
}
