// corvbrowse, the remote browse component: an in-process COM server with one
// class, CorvaneBrowse (ProgID "corvbrowse.CorvaneBrowse", apartment). A
// host sets its properties and calls ShowOpen, ShowSave or ShowBrowse with a
// RemoteFileService (remotefileservice.h); the call shows the modal browse
// dialog over that service and returns a cdlErrorConstants code. Outcomes are
// never COM errors: every method answers S_OK with its code.
#pragma once

#include <cstdint>

#include "platform/com/com.h"
#include "reports/corvbrowse/remotefileservice.h"

inline constexpr GUID LIBID_corvbrowse = COM_GUID(0xBB613EAC, 0x9A5F, 0x4B42, 0x9E, 0xB1, 0x7C, 0x45, 0x9D, 0x15, 0x00, 0x95);
inline constexpr CLSID CLSID_CorvaneBrowse = COM_GUID(0x776CA27E, 0x11B8, 0x43C2, 0x83, 0xDA, 0x92, 0x1B, 0xC4, 0xD6, 0x75, 0xDA);
// The default interface _CorvaneBrowse (dual).
inline constexpr IID IID_CorvaneBrowseDefault = COM_GUID(0x61C53684, 0x6F37, 0x41BB, 0xBA, 0x42, 0x75, 0x7C, 0x8C, 0x2B, 0xAB, 0x5A);
inline constexpr char kCorvaneBrowseProgId[] = "corvbrowse.CorvaneBrowse";

// cdlErrorConstants: the results of the Show calls.
enum : int32_t {
  cdlOK = 0,
  cdlCloseMenu = static_cast<int32_t>(0x80040001),
  cdlCancel = 32755,
  cdlDialogFailure = -32768,
  cdlInitialization = 32765,
  cdlInvalidFileName = 20477,
  cdlInvalidPropertyValue = 380,
  cdlNoInstance = 32763,
  cdlNoTalvoClnt = static_cast<int32_t>(0x80047FFB),
};

// cdlFileOpenConstants: the bits of Flags that count.
enum : int32_t {
  cdlOFNOverwritePrompt = 0x2,
  cdlOFNPathMustExist = 0x800,
  cdlOFNFileMustExist = 0x1000,
};

// DISPIDs of the members.
enum : DISPID {
  kDispFlags = 0x68030000,
  kDispRaiseError = 0x68030001,
  kDispDirPath = 0x68030002,
  kDispFileName = 0x68030003,
  kDispDialogTitle = 0x68030004,
  kDispShowOpen = 0x60030006,
  kDispShowSave = 0x60030007,
  kDispShowBrowse = 0x60030008,
};

// _CorvaneBrowse in slot order after IDispatch. The properties read and
// write the calling thread's browse state as they are (every object of a
// thread sees the same values); getters hand out a new BSTR. A null out
// pointer is E_POINTER, the only failure.
class ICorvaneBrowse : public IDispatch {
 public:
  virtual HRESULT get_DialogTitle(BSTR* out) = 0;
  virtual HRESULT put_DialogTitle(BSTR value) = 0;
  virtual HRESULT get_FileName(BSTR* out) = 0;
  virtual HRESULT put_FileName(BSTR value) = 0;
  virtual HRESULT get_DirPath(BSTR* out) = 0;
  virtual HRESULT put_DirPath(BSTR value) = 0;
  virtual HRESULT get_RaiseError(VARIANT_BOOL* out) = 0;
  virtual HRESULT put_RaiseError(VARIANT_BOOL value) = 0;
  virtual HRESULT get_Flags(int32_t* out) = 0;
  virtual HRESULT put_Flags(int32_t value) = 0;
  // manager: a null address is "not an object reference" (cdlNoTalvoClnt,
  // nothing changes); *manager null is an empty reference (cdlNoInstance,
  // the stored service emptied). Otherwise the dialog runs modally on this
  // thread and *result is its code; DirPath and FileName then hold where
  // the user ended (after Cancel and the close box too).
  virtual HRESULT ShowOpen(RemoteFileService** manager, int32_t* result) = 0;
  virtual HRESULT ShowSave(RemoteFileService** manager, int32_t* result) = 0;
  virtual HRESULT ShowBrowse(RemoteFileService** manager, int32_t* result) = 0;

 protected:
  ICorvaneBrowse() = default;
};
