// The exports of libvornprov.so. Only these four entry points leave the
// module (corvane_com_server's version script); each first attaches the
// module (its trace). Sessions still alive at an unload are the consumer's,
// never logged out from here.
#include "client/oledb/oledbprovider.h"

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid,
                                                                            void** object) {
  ProviderAttach();
  return ProviderGetClassObject(clsid, iid, object);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
  ProviderAttach();
  return ProviderCanUnloadNow();
}

extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {
  ProviderAttach();
  return ProviderRegisterServer();
}

extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
  ProviderAttach();
  return ProviderUnregisterServer();
}
