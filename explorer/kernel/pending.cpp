// Placeholders until the layers that own them land.
#include "explorer/kernel/ruxjob.h"

// S38d: the data source collection and GetRuxDataSources.
HRESULT RuxCreateDataSources(ComModule*, IUnknown*, REFIID, void** object) {
  if (object != nullptr) *object = nullptr;
  return E_NOTIMPL;
}
HRESULT RuxGetDataSourcesCore(IRuxDataSources** out) {
  if (out != nullptr) *out = nullptr;
  return E_NOTIMPL;
}

// S38c: RuxErrors and RuxError, and the private error collections of jobs
// and refreshes (none until then: diagnostics are dropped).
HRESULT RuxCreateErrors(ComModule*, IUnknown*, REFIID, void** object) {
  if (object != nullptr) *object = nullptr;
  return E_NOTIMPL;
}
HRESULT RuxCreateError(ComModule*, IUnknown*, REFIID, void** object) {
  if (object != nullptr) *object = nullptr;
  return E_NOTIMPL;
}
HRESULT RuxCreatePrivateErrors(IRuxErrors** out) {
  *out = nullptr;
  return S_OK;
}
