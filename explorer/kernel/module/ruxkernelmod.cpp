// The exports of libruxkernel.so. The module's start runs in the first
// entry point, never in a constructor of the shared object.
#include <dlfcn.h>

#include "explorer/kernel/ruxmodule.h"
#include "explorer/kernel/ui/kernelwindows.h"

namespace {

// The module's instance: its load address.
HINSTANCE instance() {
  Dl_info info{};
  return dladdr(reinterpret_cast<const void*>(&instance), &info) != 0 ? static_cast<HINSTANCE>(info.dli_fbase)
                                                                       : nullptr;
}

HRESULT attach() {
  HRESULT hr = RuxModuleAttach(ComModulePathOf(reinterpret_cast<const void*>(&attach)));
  if (SUCCEEDED(hr)) RuxKernelWindowsAttach(instance());
  return hr;
}

}  // namespace

#define RUX_EXPORT extern "C" __attribute__((visibility("default")))

RUX_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  if (object != nullptr) *object = nullptr;
  if (FAILED(attach())) return E_FAIL;
  return RuxModule().GetClassObject(clsid, iid, object);
}

RUX_EXPORT HRESULT DllCanUnloadNow() { return RuxModule().CanUnloadNow(); }

RUX_EXPORT HRESULT DllRegisterServer() {
  RuxSetRegistering(true);
  attach();
  return RuxModule().RegisterServer();
}

RUX_EXPORT HRESULT DllUnregisterServer() {
  RuxSetRegistering(true);
  attach();
  return RuxModule().UnregisterServer();
}

RUX_EXPORT HRESULT GetRuxDataSources(IRuxDataSources** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (FAILED(attach())) return E_FAIL;
  return RuxGetDataSourcesCore(out);
}
