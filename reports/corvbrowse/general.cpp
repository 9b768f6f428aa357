/*
 * Keeps one browse state and one lazily made dialog per thread, and runs that dialog modally for a
 * Show call.
 */
#include "reports/corvbrowse/general.h"

#include <memory>

#include "reports/corvbrowse/browsewnd.h"

namespace {

thread_local BrowseState t_state;
// The thread's one dialog, made by the first Show call.
thread_local std::unique_ptr<CBrowseForm> t_form;

}  // namespace

BrowseState& BrowseStateOfThread() { return t_state; }

void BrowseResetThreadState() { t_state = BrowseState(); }

int32_t ShowDialog(bool isReference, RemoteFileService* manager) {
  if (!isReference) return cdlNoTalvoClnt;
  // Stored before the null check, so an empty reference also lets go of the service of an earlier
  // call.
  t_state.Service = ComPtr<RemoteFileService>(manager);
  if (manager == nullptr) return cdlNoInstance;
  if (!t_form) t_form = std::make_unique<CBrowseForm>();
  BrowseRunModal(*t_form);
  return t_state.ResultCode;
}
