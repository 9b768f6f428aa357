// The OLE DB service classes (the extended error object and the conversion
// library) registered in the process's class table for an object's life,
// without their module: for the tests and benchmarks of their consumers.
#pragma once

#include <vector>

#include "platform/com/comimpl.h"
#include "platform/oledb/oledbconvert.h"
#include "platform/oledb/oledbsvc.h"

namespace oledbtest {

// A factory of one service class, registered in-process for a test's life.
class ServiceFactory : public ComObjectRoot, public IClassFactory {
 public:
  explicit ServiceFactory(ComCreator create) : m_create(create) {}
  static const ComInterfaceEntry* Interfaces() {
    static const ComInterfaceEntry rows[] = {ComEntry<ServiceFactory, IClassFactory>(IID_IClassFactory),
                                             {nullptr, nullptr}};
    return rows;
  }
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    return m_create(nullptr, outer, iid, object);
  }
  HRESULT LockServer(BOOL) override { return S_OK; }

 private:
  ComCreator m_create;
};

class InProcessServices {
 public:
  InProcessServices() {
    add(CLSID_EXTENDEDERRORINFO, OleDbCreateErrorObject);
    add(CLSID_OLEDB_CONVERSIONLIBRARY, OleDbCreateDataConvert);
  }
  ~InProcessServices() {
    for (DWORD c : cookies_) CoRevokeClassObject(c);
  }

 private:
  void add(REFCLSID clsid, ComCreator create) {
    ComPtr<IUnknown> f;
    ComObject<ServiceFactory, ComAtomicCount>::Create(nullptr, nullptr, IID_IUnknown, f.outVoid(), create);
    DWORD cookie = 0;
    CoRegisterClassObject(clsid, f.get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    cookies_.push_back(cookie);
  }
  std::vector<DWORD> cookies_;
};

}  // namespace oledbtest
