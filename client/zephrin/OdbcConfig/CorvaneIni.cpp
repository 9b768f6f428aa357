// corvane.ini: where it is, its model, its trace settings; the CORVANE variable.
#include <cerrno>
#include <string>

#include "client/zephrin/OdbcConfig/OdbcConfig.h"

namespace Atomic::OdbcConfig {

namespace {

// Locates corvane.ini through the SUPPORT setting in the CORVANE variable and offers the file as a
// model that can be changed and saved. Located works out the folder and path once, with
// FindSetting reading the variable's text. A CorvaneIni loads the path into an IniFile and builds
// its Connections from that. The trace methods change only the model; Save first puts the
// connections back into it and then has it saved. Without a folder the model still works, but Save
// raises.
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// The kept location: computed once under a keyed lock, forgotten by the
// module's cleanup (the Strings live in the environment that ends with it).
struct Location {
  // Needed besides the pointers, since a null folder is also a finished result and must not be
  // looked up again.
  bool computed = false;
  String* folder = nullptr;
  String* path = nullptr;
};
Location g_location;

void Forget(void*) {
  delete g_location.folder;
  delete g_location.path;
  // Resets computed too, so a later call reads the variable afresh instead of using deleted
  // Strings.
  g_location = Location{};
}

const Location& Located() {
  // The test and the computation share one lock, so two threads cannot both fill the location. Its
  // address serves as the key.
  LockKey(&g_location);
  if (!g_location.computed) {
    String* name = String::FromStatic(u"CORVANE");
    String* corvane = System::GetEnv(name);
    delete name;
    g_location.folder = corvane != nullptr ? FindSetting(corvane, u"SUPPORT") : nullptr;
    delete corvane;
    if (g_location.folder != nullptr) {
      // Avoids a doubled slash: "/opt/x" and "/opt/x/" both lead to "/opt/x/corvane.ini".
      String* tail = String::FromStatic(g_location.folder->EndsWith(u"/") ? u"corvane.ini" : u"/corvane.ini");
      g_location.path = String::Concat(g_location.folder, tail);
      delete tail;
    }
    g_location.computed = true;
    // Registered only when the location was computed, so repeated calls add no further cleanups.
    if (Module* m = Module::GetCurrent()) m->AddCleanup(Forget, nullptr);
  }
  UnlockKey(&g_location);
  return g_location;
}

}  // namespace

// Reads "key:value" tokens parted by blanks and returns the first match as a new String for the
// caller to delete, or null if it is missing or empty. For SUPPORT, the text SUPPORT:"/a b"/c X:1
// gives /a b/c: quotes are dropped and protect the blank.
String* FindSetting(const String* text, const char16_t* key) {
  if (text == nullptr || key == nullptr) return nullptr;
  const char16_t* p = text->GetChars();
  const char16_t* end = p + text->Length();
  if (p < end && (*p == u'"' || *p == u'\'')) {
    char16_t quote = *p++;
    // The length test keeps a text of one single quote from losing the same unit twice.
    if (end > p && end[-1] == quote) end--;
  }
  size_t keyLength = Codec::WideLength(key);
  if (keyLength > static_cast<size_t>(end - p)) return nullptr;
  std::u16string value;
  while (p < end) {
    // The strict comparison ensures that p[keyLength], where the colon must stand, is still inside
    // the text.
    bool match = static_cast<size_t>(end - p) > keyLength && Codec::CompareIgnoreCase(p, key, keyLength) == 0 &&
                 p[keyLength] == u':';
    // Past the next colon: a token without one runs on into the next.
    while (p < end && *p != u':') p++;
    if (p >= end) break;
    p++;
    // Only a blank outside quotes ends a value, so further colons belong to it: "SUPPORT:C:/x"
    // gives "C:/x".
    while (p < end && !IsBlank(*p)) {
      if (*p == u'"' || *p == u'\'') {
        char16_t quote = *p++;
        // Blanks are taken as they come here. Without a closing quote the run lasts to the end of
        // the text.
        for (; p < end && *p != quote; p++) {
          if (match) value += *p;
        }
        if (p < end) p++;
      } else {
        if (match) value += *p;
        p++;
      }
    }
    // The first match decides, even when its value is empty.
    if (match) break;
    while (p < end && IsBlank(*p)) p++;
  }
  return value.empty() ? nullptr : String::FromWide(value.c_str(), static_cast<uint32_t>(value.size()));
}

const String* CorvaneIni::GetSupportFolder() { return Located().folder; }
const String* CorvaneIni::GetDefaultPath() { return Located().path; }

CorvaneIni::CorvaneIni() { Init(GetDefaultPath()); }
CorvaneIni::CorvaneIni(const String* path) { Init(path); }

// The file is made first because the model is built on it; a null path gives a model without a
// file.
void CorvaneIni::Init(const String* path) {
  m_file = path != nullptr ? new IO::File(path) : nullptr;
  m_ini = new Ini::IniFile(m_file);
  m_connections = new Connections();
  try {
    m_connections->Load(m_ini);
  } catch (...) {
    // The destructor does not run when a constructor throws, so the members are released here
    // before the exception goes on.
    delete m_connections;
    delete m_ini;
    delete m_file;
    throw;
  }
}

CorvaneIni::~CorvaneIni() {
  // Released in the reverse order of their creation.
  delete m_connections;
  delete m_ini;
  delete m_file;
}

void CorvaneIni::Save() {
  if (m_file == nullptr) {
    throw new IO::IOException(Errno(ENOENT), THROW_AT, String::FromStatic(u"CORVANE names no SUPPORT folder"),
                              FormatArg_End);
  }
  // Must come before the model is saved, or changes to the connections would not reach the file.
  m_connections->Save(m_ini);
  m_ini->Save();
}

bool CorvaneIni::HasTrace() { return m_ini->FindSection(u"Trace", false) != nullptr; }

const String* CorvaneIni::GetTraceDestination() { return m_ini->GetString(u"Trace", u"TraceDestination", nullptr); }

// Null and empty both remove the key, so the getter then returns null.
void CorvaneIni::SetTraceDestination(Ini::Text destination) {
  if (destination.chars == nullptr || destination.chars[0] == 0) {
    m_ini->RemoveValue(u"Trace", u"TraceDestination");
  } else {
    m_ini->SetString(u"Trace", u"TraceDestination", destination);
  }
}

bool CorvaneIni::GetTraceAppend() { return m_ini->GetBoolean(u"Trace", u"TraceAppend", false); }
void CorvaneIni::SetTraceAppend(bool append) { m_ini->SetBoolean(u"Trace", u"TraceAppend", append); }

// Level 0 is kept as a missing key. The getters use 0 as their default, so it still reads back as
// 0.
void CorvaneIni::SetLevel(const char16_t* key, uint32_t level) {
  if (level == 0) {
    m_ini->RemoveValue(u"Trace", key);
  } else {
    m_ini->SetUInt(u"Trace", key, level);
  }
}

uint32_t CorvaneIni::GetApiTrace() { return m_ini->GetUInt(u"Trace", u"ApiTrace", 0); }
void CorvaneIni::SetApiTrace(uint32_t level) { SetLevel(u"ApiTrace", level); }
uint32_t CorvaneIni::GetOdbcTrace() { return m_ini->GetUInt(u"Trace", u"OdbcTrace", 0); }
void CorvaneIni::SetOdbcTrace(uint32_t level) { SetLevel(u"OdbcTrace", level); }
uint32_t CorvaneIni::GetCommTrace() { return m_ini->GetUInt(u"Trace", u"CommTrace", 0); }
void CorvaneIni::SetCommTrace(uint32_t level) { SetLevel(u"CommTrace", level); }
uint32_t CorvaneIni::GetDclTrace() { return m_ini->GetUInt(u"Trace", u"DclTrace", 0); }
void CorvaneIni::SetDclTrace(uint32_t level) { SetLevel(u"DclTrace", level); }

}  // namespace Atomic::OdbcConfig
