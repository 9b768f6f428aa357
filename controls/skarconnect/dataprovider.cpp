/*
 * Holds one connection's settings in fixed, terminated buffers and converts them to and from a
 * single text record. Persist stores the provider object itself; the text is built only when the
 * object is asked for IXString, which leads through QueryOther to GetRecord. Load goes the other
 * way: it asks the stored value for IXString and hands that to SetRecord. The password is sealed
 * on the way out and opened on the way in. Attach has to come before Persist, Load and Delete,
 * which fail without a key and a dictionary.
 */
#include "controls/skarconnect/dataprovider.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <openssl/crypto.h>

#include "platform/protect/protect.h"

namespace {

// Copies at most cap units, never ending on the first half of a pair.
template <size_t N>
void putField(OLECHAR (&field)[N], std::u16string_view text) {
  // One unit is kept for the terminator: a field of 128 takes 127 units of a 200-unit text. If the
  // 127th is the first half of a surrogate pair, it is dropped too and 126 remain.
  size_t n = std::min(text.size(), N - 1);
  if (n < text.size() && n > 0 && text[n - 1] >= 0xD800 && text[n - 1] < 0xDC00) --n;
  std::copy_n(text.data(), n, field);
  // Clears the whole rest of the buffer, not just one unit, so a shorter password leaves no tail
  // of a longer one behind.
  std::fill(field + n, field + N, u'\0');
}

// The view points into the string object's own text, so it may be used only while that object
// lives. A null object, a failed call and a missing text all give an empty view.
std::u16string_view textOf(IXString* s) {
  LPOLESTR w = nullptr;
  if (s == nullptr || FAILED(s->GetUnicodeString(&w)) || w == nullptr) return {};
  return w;
}

HRESULT getField(const OLECHAR* field, IXString** out) {
  if (out == nullptr) return E_POINTER;
  *out = NewXString(field);
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

template <size_t N>
HRESULT putFrom(OLECHAR (&field)[N], IXString* value) {
  if (value == nullptr) return E_POINTER;
  putField(field, textOf(value));
  return S_OK;
}

// OPENSSL_cleanse is used because a plain memset on a string about to be destroyed may be
// optimized away.
void wipe(std::u16string& s) { OPENSSL_cleanse(s.data(), s.size() * sizeof(char16_t)); }
void wipe(std::string& s) { OPENSSL_cleanse(s.data(), s.size()); }

}  // namespace

// The field is cleared first, so on failure it is empty. GetRecord relies on this: it ignores the
// result and writes whatever the field holds.
bool SkarSealPassword(std::u16string_view password, std::u16string* field) {
  field->clear();
  if (password.empty()) return true;
  std::string bytes;
  // Low byte first, whatever the machine's own order: u'A' (0x0041) becomes 41 00.
  // SkarOpenPassword joins the bytes in the same order.
  for (char16_t c : password) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  std::string text;
  bool ok = AfxProtectText(bytes, &text);
  wipe(bytes);
  if (!ok) return false;
  field->assign(text.begin(), text.end());
  return true;
}

std::u16string SkarOpenPassword(std::u16string_view field) {
  std::u16string_view marker = kSkarPasswordMarker;
  // substr from position 0 accepts a field shorter than the marker, so "abc" simply compares
  // unequal and is returned as it stands.
  if (field.substr(0, marker.size()) != marker) return std::u16string(field);
  std::string text, bytes;
  for (char16_t c : field) {
    // The marker and Base64 are pure ASCII. A larger unit would lose its high bits in the cast
    // below, so the field counts as one that does not open.
    if (c > 0x7F) return {};
    text += static_cast<char>(c);
  }
  // Two bytes make one unit, so an odd count cannot be a whole password. It also keeps bytes[i +
  // 1] in range in the loop below.
  if (!AfxUnprotectText(text, &bytes) || bytes.size() % 2 != 0) {
    wipe(bytes);
    return {};
  }
  std::u16string password;
  for (size_t i = 0; i < bytes.size(); i += 2) {
    // The casts to unsigned char stop sign extension: where char is signed, the bytes E9 00 would
    // otherwise give 0xFFE9 instead of 0x00E9.
    password += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                      (static_cast<unsigned char>(bytes[i + 1]) << 8));
  }
  wipe(bytes);
  return password;
}

CDataProvider::CDataProvider() {
  putField(m_providerName, u"Console");
  char host[16] = {};
  if (gethostname(host, sizeof host) == 0) {
    // gethostname need not terminate a name it had to cut. If the call fails, the connection name
    // stays empty.
    host[15] = '\0';
    putField(m_connName, AfxUtf16FromUtf8(host));
  }
  putField(m_username, u"DBA");
}

CDataProvider::~CDataProvider() {
  OPENSSL_cleanse(m_password, sizeof m_password);
  ComRelease(m_dictionary);
  ComRelease(m_key);
  ComRelease(m_section);
}

const ComInterfaceEntry* CDataProvider::Interfaces() {
  static const ComInterfaceEntry rows[] = {ComEntry<CDataProvider, IDataProvider>(IID_IDataProvider),
                                           {nullptr, nullptr}};
  return rows;
}

HRESULT CDataProvider::QueryOther(REFIID iid, void** object) {
  if (!IsEqualIID(iid, IID_IXString)) return E_NOINTERFACE;
  return GetRecord(reinterpret_cast<IXString**>(object));
}

HRESULT CDataProvider::get_ProviderName(IXString** out) { return getField(m_providerName, out); }
HRESULT CDataProvider::put_ProviderName(IXString* value) { return putFrom(m_providerName, value); }
HRESULT CDataProvider::get_ConnName(IXString** out) { return getField(m_connName, out); }
HRESULT CDataProvider::put_ConnName(IXString* value) { return putFrom(m_connName, value); }
HRESULT CDataProvider::get_Username(IXString** out) { return getField(m_username, out); }
HRESULT CDataProvider::put_Username(IXString* value) { return putFrom(m_username, value); }
HRESULT CDataProvider::get_Password(IXString** out) { return getField(m_password, out); }
HRESULT CDataProvider::put_Password(IXString* value) { return putFrom(m_password, value); }

HRESULT CDataProvider::get_RememberPwd(BYTE* out) {
  if (out == nullptr) return E_POINTER;
  *out = m_rememberPwd;
  return S_OK;
}
HRESULT CDataProvider::put_RememberPwd(BYTE value) {
  m_rememberPwd = value;
  return S_OK;
}
HRESULT CDataProvider::get_AutoConnect(BYTE* out) {
  if (out == nullptr) return E_POINTER;
  *out = m_autoConnect;
  return S_OK;
}
HRESULT CDataProvider::put_AutoConnect(BYTE value) {
  m_autoConnect = value;
  return S_OK;
}

HRESULT CDataProvider::Persist() {
  if (m_dictionary == nullptr || m_key == nullptr) return E_FAIL;
  return m_dictionary->Set(m_section, m_key, static_cast<IDataProvider*>(this), FALSE);
}

HRESULT CDataProvider::Load() {
  if (m_dictionary == nullptr || m_key == nullptr) return E_FAIL;
  ComPtr<IUnknown> value;
  // Only S_OK with a value counts as stored; S_FALSE is treated as nothing there, although it is a
  // success code.
  if (m_dictionary->Get(m_section, m_key, value.out()) != S_OK || value.get() == nullptr) return E_FAIL;
  ComPtr<IXString> record;
  if (FAILED(value->QueryInterface(IID_IXString, record.outVoid())) || record.get() == nullptr) return E_FAIL;
  SetRecord(record.get());
  return S_OK;
}

HRESULT CDataProvider::Delete() {
  if (m_dictionary == nullptr || m_key == nullptr) return E_FAIL;
  return m_dictionary->Set(m_section, m_key, nullptr, FALSE);
}

HRESULT CDataProvider::SetRecord(IXString* record) {
  if (record == nullptr) return E_POINTER;
  LPOLESTR w = nullptr;
  if (FAILED(record->GetUnicodeString(&w)) || w == nullptr) return E_FAIL;
  std::u16string_view text = w;
  std::u16string_view fields[4];
  // Each pass cuts one field off the front. "P\nC\nU\nX\nTF" gives P, C, U and X and leaves "TF"
  // for the flags. Without a further LF the field takes all that is left, and the later fields and
  // flags find an empty text.
  for (auto& f : fields) {
    size_t lf = text.find(u'\n');
    f = text.substr(0, lf);
    text = lf == std::u16string_view::npos ? std::u16string_view() : text.substr(lf + 1);
  }
  putField(m_providerName, fields[0]);
  putField(m_connName, fields[1]);
  putField(m_username, fields[2]);
  std::u16string password = SkarOpenPassword(fields[3]);
  putField(m_password, password);
  wipe(password);
  // Only a capital T sets a flag; any other character, or none, gives 0.
  m_rememberPwd = !text.empty() && text[0] == u'T';
  m_autoConnect = text.size() > 1 && text[1] == u'T';
  return S_OK;
}

HRESULT CDataProvider::GetRecord(IXString** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  std::u16string field;
  SkarSealPassword(m_password, &field);
  std::u16string record;
  for (const OLECHAR* f : {m_providerName, m_connName, m_username}) {
    record += f;
    record += u'\n';
  }
  record += field;
  record += u'\n';
  record += m_rememberPwd ? u'T' : u'F';
  record += m_autoConnect ? u'T' : u'F';
  *out = NewXString(record.c_str());
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CDataProvider::Attach(IXString* key, IXString* section, IXDictionary* dictionary) {
  if (key == nullptr || dictionary == nullptr) return E_POINTER;
  // The new references are taken before the old ones are released: attaching the same objects
  // again could otherwise destroy one whose last reference is held here.
  key->AddRef();
  dictionary->AddRef();
  if (section != nullptr) section->AddRef();
  ComRelease(m_key);
  ComRelease(m_dictionary);
  ComRelease(m_section);
  m_key = key;
  m_dictionary = dictionary;
  m_section = section;
  // Key "3" gives "Console 3". A later SetRecord replaces this name with the record's, so it lasts
  // only for a provider that is not loaded.
  std::u16string name = u"Console ";
  name += textOf(key);
  putField(m_providerName, name);
  return S_OK;
}
