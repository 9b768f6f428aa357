// The IDispatch of a test's event sink: no type information, no names;
// each Invoke goes to Event(dispid, params).
#pragma once

#include "explorer/kernel/ruxkernel.h"

namespace ruxtest {

class EventSink : public ComObjectRoot, public IDispatch {
 public:
  HRESULT GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT*, EXCEPINFO*, UINT*) override {
    Event(id, p);
    return S_OK;
  }
  virtual void Event(DISPID id, DISPPARAMS* params) = 0;
};

}  // namespace ruxtest
