// Freeing the column export's state with its plan. It lives here, below the
// export commands, because the result-row node's close frees it.
#include <cstdlib>

#include "server/jastrel/exec/qep/qepdce.h"
#include "server/jastrel/exec/qep/qepexec.h"
#include "server/jastrel/util/corvane/corvane.h"

void FreeDCFetch(envblock* env, qepSo* so) {
  auto* dce = static_cast<dc_export*>(so->dce);
  if (!dce) return;
  so->dce = nullptr;
  if (dce->holder) qep_rel_remove(env, dce->holder, REL_REMOVE_RELATION);
  for (int64_t i = 0; i < dce->ncols; i++) std::free(dce->curs()[i].ValuePerm);
  if (dce->FetchBuf != dce->SendBuf) std::free(dce->FetchBuf);
  std::free(dce->SendBuf);
  std::free(dce);
}
