// The saved connections of a management console: one connection per
// IDataProvider, walked and made by IEnumDataProvider over the console's
// dictionary (IXDictionary), up to 19 per section under the keys "1".."19".
// The enterprise manager's service-manager node answers the same two
// interfaces for its own connection.
#pragma once

#include "explorer/kernel/xstring/xstring.h"
#include "platform/com/com.h"

inline constexpr GUID LIBID_SkarconnectLib = COM_GUID(0xE3F150D6, 0x6481, 0x42AD, 0x91, 0x18, 0x6C, 0x23, 0xDD, 0x59, 0xF5, 0xB0);
inline constexpr IID IID_IDataProvider = COM_GUID(0xE3F150D6, 0x6481, 0x42AD, 0x91, 0x18, 0x6C, 0x23, 0xDD, 0x59, 0xF5, 0xB1);
inline constexpr IID IID_IEnumDataProvider = COM_GUID(0xE3F150D6, 0x6481, 0x42AD, 0x91, 0x18, 0x6C, 0x23, 0xDD, 0x59, 0xF5, 0xB2);
inline constexpr CLSID CLSID_DataProviderCoclass = COM_GUID(0xE3F150D6, 0x6481, 0x42AD, 0x91, 0x18, 0x6C, 0x23, 0xDD, 0x59, 0xF5, 0xB3);
inline constexpr CLSID CLSID_EnumDataProviderCoclass = COM_GUID(0xE3F150D6, 0x6481, 0x42AD, 0x91, 0x18, 0x6C, 0x23, 0xDD, 0x59, 0xF5, 0xB4);

// One saved connection. Getters hand out a new string (the caller releases
// it); puts copy the wide text, cut to the field's capacity (127, 127, 255,
// 127 characters); a string without text puts an empty field. The flags are
// stored as given. Null pointers: E_POINTER; otherwise S_OK.
class IDataProvider : public IUnknown {
 public:
  virtual HRESULT get_ProviderName(IXString** out) = 0;
  virtual HRESULT put_ProviderName(IXString* value) = 0;
  virtual HRESULT get_ConnName(IXString** out) = 0;
  virtual HRESULT put_ConnName(IXString* value) = 0;
  virtual HRESULT get_Username(IXString** out) = 0;
  virtual HRESULT put_Username(IXString* value) = 0;
  // In memory the password is plain text; it is stored only sealed for the
  // current user (platform/protect).
  virtual HRESULT get_Password(IXString** out) = 0;
  virtual HRESULT put_Password(IXString* value) = 0;
  virtual HRESULT get_RememberPwd(BYTE* out) = 0;
  virtual HRESULT put_RememberPwd(BYTE value) = 0;
  virtual HRESULT get_AutoConnect(BYTE* out) = 0;
  virtual HRESULT put_AutoConnect(BYTE value) = 0;
  // Stores the provider itself under its section and key (the dictionary's
  // Set result); E_FAIL for a provider attached to no dictionary.
  virtual HRESULT Persist() = 0;
  // Fills the fields from the stored record; E_FAIL when nothing is stored,
  // the value gives no string, or the provider is attached to nothing.
  virtual HRESULT Load() = 0;
  // Removes the entry (the dictionary's Set result: S_FALSE when there was
  // none); E_FAIL when attached to nothing.
  virtual HRESULT Delete() = 0;

 protected:
  IDataProvider() = default;
};

// The saved connections of one section. Every call hands out a new
// provider with one reference. Before a successful Init: E_FAIL.
class IEnumDataProvider : public IUnknown {
 public:
  // The lowest stored number, loaded; S_FALSE and null when there is none.
  virtual HRESULT GetFirstProvider(IDataProvider** out) = 0;
  // The next stored number after the current one; S_FALSE and null at the
  // end (the current number stays).
  virtual HRESULT GetNextProvider(IDataProvider** out) = 0;
  // A provider under the lowest free number, stored at once; E_FAIL when
  // all 19 are used.
  virtual HRESULT GetNewProvider(IDataProvider** out) = 0;
  // The dictionary (E_FAIL, nothing kept, when the object offers none) and
  // the section, which may be null.
  virtual HRESULT Init(IUnknown* dictionary, IXString* context) = 0;

 protected:
  IEnumDataProvider() = default;
};
