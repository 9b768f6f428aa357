// The class CorvaneBrowse: _CorvaneBrowse over the thread's browse state,
// and its module (registration rows, type library).
#pragma once

#include "platform/com/comimpl.h"
#include "platform/com/comsrv.h"
#include "reports/corvbrowse/corvbrowse.h"

class CCorvaneBrowse : public ComObjectRoot, public ComDispatchTable<CCorvaneBrowse, ICorvaneBrowse> {
 public:
  static const ComInterfaceEntry* Interfaces();
  static std::pair<const DispMember*, size_t> DispatchMembers();

  HRESULT get_DialogTitle(BSTR* out) override;
  HRESULT put_DialogTitle(BSTR value) override;
  HRESULT get_FileName(BSTR* out) override;
  HRESULT put_FileName(BSTR value) override;
  HRESULT get_DirPath(BSTR* out) override;
  HRESULT put_DirPath(BSTR value) override;
  HRESULT get_RaiseError(VARIANT_BOOL* out) override;
  HRESULT put_RaiseError(VARIANT_BOOL value) override;
  HRESULT get_Flags(int32_t* out) override;
  HRESULT put_Flags(int32_t value) override;
  HRESULT ShowOpen(RemoteFileService** manager, int32_t* result) override;
  HRESULT ShowSave(RemoteFileService** manager, int32_t* result) override;
  HRESULT ShowBrowse(RemoteFileService** manager, int32_t* result) override;
};

using CCorvaneBrowseObject = ComObject<CCorvaneBrowse>;

// The mode's Show call through dispatch: the argument as it came (a
// reference to an object, by value or by reference, else no reference).
int32_t CorvaneBrowseShowVariant(int32_t mode, const VARIANT* manager);

ComModule& CorvbrowseModule();
