// Placeholders until the layers that own them land.
#include "explorer/kernel/ruxjobs.h"

// S38d: the data source collection and GetRuxDataSources.
HRESULT RuxCreateDataSources(ComModule*, IUnknown*, REFIID, void** object) {
  if (object != nullptr) *object = nullptr;
  return E_NOTIMPL;
}
HRESULT RuxGetDataSourcesCore(IRuxDataSources** out) {
  if (out != nullptr) *out = nullptr;
  return E_NOTIMPL;
}

