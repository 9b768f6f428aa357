#include "platform/mmc/mmc.h"

#include <mutex>
#include <string>
#include <vector>

namespace {

struct Formats {
  std::mutex lock;
  std::vector<std::string> names;  // format 0xC000 + index
};
Formats& formats() {
  static Formats f;
  return f;
}

}  // namespace

CLIPFORMAT RegisterClipboardFormatA(const char* name) {
  if (name == nullptr || *name == 0) return 0;
  Formats& f = formats();
  std::lock_guard<std::mutex> g(f.lock);
  for (size_t i = 0; i < f.names.size(); ++i)
    if (f.names[i] == name) return static_cast<CLIPFORMAT>(0xC000 + i);
  if (f.names.size() >= 0x3FFF) return 0;
  f.names.emplace_back(name);
  return static_cast<CLIPFORMAT>(0xC000 + f.names.size() - 1);
}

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
