// One saved connection and its record in the console's dictionary.
#pragma once

#include <string>

#include "controls/skarconnect/skarconnect.h"
#include "explorer/snapin/mmcx/mmcx.h"
#include "platform/com/comimpl.h"

// The record: provider name, LF, connection name, LF, user, LF, password
// field, LF, "T"/"F" remember, "T"/"F" auto-connect. The password field is
// empty, or the marker and the Base64 of the password's UTF-16LE units
// sealed by AfxProtectData; a field without the marker is an earlier
// record's plain password and is read as it stands.
// The marker is platform/protect's (kAfxProtectedTextMarker).
inline constexpr char16_t kSkarPasswordMarker[] = u"PROT1:";

class CDataProvider : public ComObjectRoot, public IDataProvider {
 public:
  static constexpr size_t kNameCap = 127, kConnCap = 127, kUserCap = 255, kPasswordCap = 127;

  CDataProvider();
  CDataProvider(const CDataProvider&) = delete;
  CDataProvider& operator=(const CDataProvider&) = delete;
  virtual ~CDataProvider();

  static const ComInterfaceEntry* Interfaces();
  // IXString: a fresh string holding the record of this moment.
  HRESULT QueryOther(REFIID iid, void** object);

  HRESULT get_ProviderName(IXString** out) override;
  HRESULT put_ProviderName(IXString* value) override;
  HRESULT get_ConnName(IXString** out) override;
  HRESULT put_ConnName(IXString* value) override;
  HRESULT get_Username(IXString** out) override;
  HRESULT put_Username(IXString* value) override;
  HRESULT get_Password(IXString** out) override;
  HRESULT put_Password(IXString* value) override;
  HRESULT get_RememberPwd(BYTE* out) override;
  HRESULT put_RememberPwd(BYTE value) override;
  HRESULT get_AutoConnect(BYTE* out) override;
  HRESULT put_AutoConnect(BYTE value) override;
  HRESULT Persist() override;
  HRESULT Load() override;
  HRESULT Delete() override;

  // Fields from a record (cut to their capacities; fields and flags the
  // text lacks are empty and 0); E_FAIL for a string without text.
  virtual HRESULT SetRecord(IXString* record);
  // The record of the current fields, the password sealed (an empty field
  // when it cannot be sealed: never the clear text).
  virtual HRESULT GetRecord(IXString** out);
  // Holds the three (section may be null) and names the provider
  // "Console <key>".
  virtual HRESULT Attach(IXString* key, IXString* section, IXDictionary* dictionary);

 private:
  OLECHAR m_providerName[kNameCap + 1] = {};
  OLECHAR m_connName[kConnCap + 1] = {};
  OLECHAR m_username[kUserCap + 1] = {};
  OLECHAR m_password[kPasswordCap + 1] = {};
  BYTE m_rememberPwd = 0;
  BYTE m_autoConnect = 0;
  IXDictionary* m_dictionary = nullptr;
  IXString* m_key = nullptr;
  IXString* m_section = nullptr;
};

using CDataProviderObject = ComObject<CDataProvider, ComAtomicCount>;

// The password field of a record for `password` (empty for an empty one);
// false when it cannot be sealed.
bool SkarSealPassword(std::u16string_view password, std::u16string* field);
// The password a record's field holds: a sealed one opened (empty when it
// does not open), any other text as it stands.
std::u16string SkarOpenPassword(std::u16string_view field);
