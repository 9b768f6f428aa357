// The print dialog and document calls over the installed print service.
#include "platform/win/print.h"
#include "platform/win/win32.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace {

std::atomic<CPrintServiceA*> g_service{nullptr};

// The DCs the dialog answered, with the service that made each: a document
// call goes to that service even after another was installed.
std::mutex g_mutex;
std::vector<std::pair<CDC*, CPrintServiceA*>> g_dcs;

// Null for a DC the dialog did not answer, which the document calls turn into SP_ERROR. The lock
// covers only the lookup, so a service runs its document call without it.
CPrintServiceA* OwnerOf(HDC dc) {
  std::lock_guard<std::mutex> lock(g_mutex);
  for (const auto& [d, s] : g_dcs)
    if (AfxHandleOf(d) == dc) return s;
  return nullptr;
}

}  // namespace

CPrintServiceA* AfxSetPrintService(CPrintServiceA* service) { return g_service.exchange(service); }

BOOL PrintDlgA(PRINTDLGA* request) {
  CPrintServiceA* service = g_service.load();
  if (request == nullptr || service == nullptr) return FALSE;
  CDC* dc = service->Choose(request->hwndOwner, request->Flags);
  if (dc == nullptr) return FALSE;
  // The caller wants no DC, so the chosen one goes back at once and is never listed; DeleteDC is
  // not needed for it.
  if ((request->Flags & PD_RETURNDC) == 0) {
    service->Release(dc);
    request->hDC = nullptr;
    return TRUE;
  }
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_dcs.emplace_back(dc, service);
  }
  request->hDC = AfxHandleOf(dc);
  return TRUE;
}

int StartDocA(HDC dc, const DOCINFOA* info) {
  CPrintServiceA* s = OwnerOf(dc);
  // A missing record or name reaches the service as an empty string, so it need not test for null.
  return s != nullptr ? s->StartDoc(AfxDCOf(dc), info != nullptr && info->lpszDocName != nullptr ? info->lpszDocName : "")
                      : SP_ERROR;
}
int StartPage(HDC dc) {
  CPrintServiceA* s = OwnerOf(dc);
  return s != nullptr ? s->StartPage(AfxDCOf(dc)) : SP_ERROR;
}
int EndPage(HDC dc) {
  CPrintServiceA* s = OwnerOf(dc);
  return s != nullptr ? s->EndPage(AfxDCOf(dc)) : SP_ERROR;
}
int EndDoc(HDC dc) {
  CPrintServiceA* s = OwnerOf(dc);
  return s != nullptr ? s->EndDoc(AfxDCOf(dc)) : SP_ERROR;
}
int AbortDoc(HDC dc) {
  CPrintServiceA* s = OwnerOf(dc);
  return s != nullptr ? s->AbortDoc(AfxDCOf(dc)) : SP_ERROR;
}

BOOL DeleteDC(HDC dc) {
  CPrintServiceA* service = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = std::find_if(g_dcs.begin(), g_dcs.end(), [&](const auto& e) { return AfxHandleOf(e.first) == dc; });
    // A DC that is not listed did not come from the dialog and is left to the memory DC code.
    if (it == g_dcs.end()) return AfxDeleteMemoryDC(dc);
    service = it->second;
    // The entry is removed under the lock and the service called after it, so Release may use
    // these functions again without a deadlock, and a second DeleteDC no longer finds the entry.
    g_dcs.erase(it);
  }
  service->Release(AfxDCOf(dc));
  return TRUE;
}
