// Named server connections of corvane.ini.
#include "client/zephrin/OdbcConfig/OdbcConfig.h"

namespace Atomic::OdbcConfig {

namespace {

// Keeps the connections of the ini model as objects, one for each "CONNECTION name" section that
// is read. Connections::Load makes a Connection_IPv4 from such a section and lets it read its host
// and port. Connections::Save writes the objects back into their sections, then removes connection
// sections whose name is not in the list. The list owns its connections, and helpers that return a
// new String leave its deletion to the caller.
constexpr char16_t kPrefix[] = u"CONNECTION ";
// Ten letters and the blank; it must change together with kPrefix.
constexpr uint32_t kPrefixLength = 11;

// The trimmed connection name of a CONNECTION section, or null.
String* ConnectionName(const String* section) {
  if (section->Length() < kPrefixLength || !Codec::StartsWithIgnoreCase(section->GetChars(), kPrefix)) return nullptr;
  String* rest = String::FromWide(section->GetChars() + kPrefixLength);
  String* name = rest->Trim();
  // Trim may return the same String, and deleting rest would then delete the result.
  if (name != rest) delete rest;
  return name;
}

String* SectionOf(const String* name) {
  String* prefix = String::FromStatic(kPrefix);
  String* section = String::Concat(prefix, name);
  delete prefix;
  return section;
}

}  // namespace

Connection::Connection(const String* name, uint32_t type)
    : m_name(String::FromWide(name != nullptr ? name->GetChars() : u"")), m_type(type) {}

Connection::~Connection() { delete m_name; }

Connection_IPv4::Connection_IPv4(const String* name) : Connection(name, 1), m_host(String::FromWide(u"localhost")) {}

Connection_IPv4::~Connection_IPv4() {
  delete m_host;
  delete m_address;
}

// The new host is copied before the old one is deleted, so host may point into m_host. Null
// becomes an empty text, and the kept address is dropped because it contains the host.
void Connection_IPv4::SetHost(Ini::Text host) {
  String* h = String::FromWide(host.chars != nullptr ? host.chars : u"");
  delete m_host;
  m_host = h;
  delete m_address;
  m_address = nullptr;
}

void Connection_IPv4::SetPort(uint32_t port) {
  m_port = port;
  delete m_address;
  m_address = nullptr;
}

// Built on first use, such as "localhost:5001", and kept until SetHost or SetPort drops it. The
// connection owns the String, so callers must not delete it.
const String* Connection_IPv4::GetAddress() {
  if (m_address == nullptr) {
    String* pattern = String::FromStatic(u"$0:$1");
    m_address = String::Format(pattern, FormatArg_StringObject, m_host, FormatArg_UInt32, m_port, FormatArg_End);
    delete pattern;
  }
  return m_address;
}

void Connection_IPv4::Load(Ini::IniFile* ini, Ini::Text section) {
  const String* host = ini->GetString(section, u"Host", nullptr);
  // The default is applied here because SetHost would turn null into an empty host.
  SetHost(host != nullptr ? host->GetChars() : u"localhost");
  SetPort(ini->GetUInt(section, u"Port", 5001));
}

void Connection_IPv4::Save(Ini::IniFile* ini, Ini::Text section) {
  ini->SetString(section, u"Type", u"IPv4");
  ini->SetString(section, u"Host", m_host);
  ini->SetUInt(section, u"Port", m_port);
}

Connections::~Connections() {
  for (uint32_t i = 0; i < m_list.Size(); i++) delete m_list.Get(i);
}

void Connections::RemoveAt(uint32_t index) {
  Connection* c = m_list.Get(index);
  m_list.RemoveAt(index);
  delete c;
}

// Compares names with Equals; -1 means not found, hence the signed result.
int32_t Connections::IndexOf(const String* name) {
  for (uint32_t i = 0; i < m_list.Size(); i++) {
    if (m_list.Get(i)->GetName()->Equals(name)) return static_cast<int32_t>(i);
  }
  return -1;
}

Connection* Connections::Find(const String* name) {
  int32_t i = IndexOf(name);
  return i < 0 ? nullptr : m_list.Get(static_cast<uint32_t>(i));
}

void Connections::Remove(const String* name) {
  int32_t i = IndexOf(name);
  if (i >= 0) RemoveAt(static_cast<uint32_t>(i));
}

void Connections::Load(Ini::IniFile* ini) {
  for (uint32_t i = 0; i < ini->SectionCount(); i++) {
    const String* section = ini->SectionAt(i)->GetName();
    String* name = ConnectionName(section);
    if (name == nullptr) continue;
    // A section without a type counts as IPv4.
    const String* type = ini->GetString(section, u"TYPE", nullptr);
    if (type != nullptr && !type->EqualsIgnoreCase(u"IPv4")) {
      delete name;
      continue;
    }
    auto* c = new Connection_IPv4(name);
    // The connection holds its own copy of the name.
    delete name;
    try {
      c->Load(ini, section);
    } catch (...) {
      // Not yet in the list, so nothing else would delete it.
      delete c;
      throw;
    }
    m_list.Add(c);
  }
}

void Connections::Save(Ini::IniFile* ini) {
  for (uint32_t i = 0; i < m_list.Size(); i++) {
    Connection* c = m_list.Get(i);
    // Writing comes before the clean-up below, and the section name is rebuilt from the
    // connection's current name.
    String* section = SectionOf(c->GetName());
    c->Save(ini, section);
    delete section;
  }
  for (uint32_t i = 0; i < ini->SectionCount();) {
    String* name = ConnectionName(ini->SectionAt(i)->GetName());
    bool orphan = name != nullptr && Find(name) == nullptr;
    delete name;
    // After a removal the next section moves to i, so i advances only when nothing was removed.
    if (orphan) {
      ini->RemoveSectionAt(i);
    } else {
      i++;
    }
  }
}

}  // namespace Atomic::OdbcConfig
