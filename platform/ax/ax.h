// ActiveX controls on Linux, first part: the persisted property list of a
// control (stream, storage "Contents" and property-bag forms) and the
// safety answer every control base gives. The control base and its
// container come next.
#pragma once

#include <string>

#include "platform/com/com.h"

// The extent's place in a property list.
constexpr DISPID AX_EXTENT = static_cast<DISPID>(0xFFFFFFFF);

struct SIZEL {
  LONG cx, cy;
};

// One persisted property: its dispid (AX_EXTENT for the extent), its name
// in a property bag and its type (VT_I4, VT_UI4, VT_BOOL or VT_BSTR).
struct AxPersistEntry {
  DISPID dispid;
  const char* name;
  VARTYPE type;
};

// The stream form: "AXPL", u32 version 1, u32 count, per entry u32 dispid
// (0xFFFFFFFF for the extent), u16 type, then the value: I4, UI4 and BOOL
// as 4 bytes, a BSTR as a u32 byte length and its UTF-16LE units, the
// extent as two i32; little-endian. Values are read with the control's
// IDispatch (DISPATCH_PROPERTYGET) in list order; a failing get fails the
// save with its code.
HRESULT AxSaveProperties(IDispatch* control, const AxPersistEntry* list, size_t count, const SIZEL& extent,
                         std::string* out);
// Checks the whole stream first (magic, version, a count equal to the
// list's, entries in list order with their types, lengths inside the
// bytes): anything else is E_FAIL before any put. Then puts in list order
// (DISPATCH_PROPERTYPUT); a failing put fails the load with its code.
HRESULT AxLoadProperties(IDispatch* control, const AxPersistEntry* list, size_t count, const std::string& in,
                         SIZEL* extent);
// The same over a stream (from its position) and in a storage's stream "Contents".
HRESULT AxSaveToStream(IDispatch* control, const AxPersistEntry* list, size_t count, const SIZEL& extent,
                       IStream* stream);
HRESULT AxLoadFromStream(IDispatch* control, const AxPersistEntry* list, size_t count, IStream* stream,
                         SIZEL* extent);
HRESULT AxSaveToStorage(IDispatch* control, const AxPersistEntry* list, size_t count, const SIZEL& extent,
                        IStorage* storage);
HRESULT AxLoadFromStorage(IDispatch* control, const AxPersistEntry* list, size_t count, IStorage* storage,
                          SIZEL* extent);
// The property-bag form: one value per property by its name, the extent
// as "_ExtentX" and "_ExtentY".
HRESULT AxSaveToBag(IDispatch* control, const AxPersistEntry* list, size_t count, const SIZEL& extent,
                    IPropertyBag* bag);
HRESULT AxLoadFromBag(IDispatch* control, const AxPersistEntry* list, size_t count, IPropertyBag* bag,
                      SIZEL* extent);

// IObjectSafety: the controls claim no safety for untrusted callers or
// data (no untrusted script host exists here).
constexpr DWORD INTERFACESAFE_FOR_UNTRUSTED_CALLER = 0x1, INTERFACESAFE_FOR_UNTRUSTED_DATA = 0x2;
inline constexpr IID IID_IObjectSafety =
    COM_GUID(0xCB5BDC81, 0x93C1, 0x11CF, 0x8F, 0x20, 0x00, 0x80, 0x5F, 0x2C, 0xD0, 0x64);
struct IObjectSafety : IUnknown {
  virtual HRESULT GetInterfaceSafetyOptions(REFIID iid, DWORD* supported, DWORD* enabled) = 0;
  virtual HRESULT SetInterfaceSafetyOptions(REFIID iid, DWORD mask, DWORD enabled) = 0;
};
// The answers of every control base: nothing supported; asking for either
// untrusted option is E_FAIL, clearing them S_OK.
HRESULT AxGetSafetyOptions(DWORD* supported, DWORD* enabled);
HRESULT AxSetSafetyOptions(DWORD mask, DWORD enabled);
