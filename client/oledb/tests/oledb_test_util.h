// Shared helpers of the provider's tests: the service classes in the
// process's class table, a settings folder for oledb.trc.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "client/oledb/oledbprovider.h"
#include "client/library/support/cliinternal.h"
#include "platform/afx/afxstr.h"
#include "client/tests/support_helpers.h"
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

// oledb.trc opened under a settings folder of its own at `level`.
class TraceFolder {
 public:
  explicit TraceFolder(int level) {
    std::ofstream(dir_.file("corvane.ini")) << "[Trace]\nOLEDBTrace=" << level
                                            << "\nTraceDestination=" << dir_.path() << "\n";
    corvane_ = std::make_unique<EnvScope>("CORVANE", ("SUPPORT: " + dir_.path()).c_str());
    CliConfigCacheReset();
    OleDbTraceOpen();
  }
  ~TraceFolder() {
    OleDbTraceClose();
    corvane_.reset();
    CliConfigCacheReset();
  }
  std::string text() {
    std::ifstream in(dir_.file("oledb.trc"));
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool exists() { return std::ifstream(dir_.file("oledb.trc")).good(); }

 private:
  TempDir dir_;
  std::unique_ptr<EnvScope> corvane_;
};

}  // namespace oledbtest
