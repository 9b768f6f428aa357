#include "platform/mmc/mmc.h"

#include <cstring>

HRESULT MmcExtractData(IDataObject* object, CLIPFORMAT format, void* out, size_t size) {
  if (object == nullptr || out == nullptr) return E_POINTER;
  HGLOBAL block = GlobalAlloc(GMEM_ZEROINIT, size);
  if (block == nullptr) return E_OUTOFMEMORY;
  FORMATETC f{format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM m{TYMED_HGLOBAL, block, nullptr};
  HRESULT hr = object->GetDataHere(&f, &m);
  if (SUCCEEDED(hr)) {
    memcpy(out, GlobalLock(m.hGlobal), size);
    GlobalUnlock(m.hGlobal);
  }
  GlobalFree(m.hGlobal);
  return hr;
}
