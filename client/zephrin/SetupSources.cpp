// The data-source list exports: an enumerator over the product's data
// sources, read once at CorvaneSourcesInit, one record per call.
#include <cstring>
#include <new>

#include "client/zephrin/SetupLibrary.h"
#include "client/zephrin/vornodbcsetup.h"

using namespace Atomic;
using namespace Atomic::OdbcConfig;

namespace {

class SourcesEnum : public Sources {
 public:
  explicit SourcesEnum(uint32_t flags) : Sources(false), m_flags(flags) {}
  // The next record into buffer (length units), cut with its terminator
  // inside when it does not fit; false after the last one.
  bool Next(char16_t* buffer, int32_t length);

 private:
  uint32_t m_flags;
  uint32_t m_position = 0;
};

// Builds one record from the current entry and moves on, whether or not the caller could take it:
// a cut record is not continued by the next call, and a null buffer skips one. With length 8, a
// record that starts with USER, separator, Sales gives the seven units USER, separator, Sa and
// then the terminator.
bool SourcesEnum::Next(char16_t* buffer, int32_t length) {
  if (m_position >= Count()) return false;
  const char16_t separator = (m_flags & kSourcesLineFeed) != 0 ? u'\n' : u'\x7F';
  std::u16string record;
  // A field left out by its flag loses its separator too, while a null text still gets one, so the
  // remaining fields keep their places for a reader that splits the record.
  auto field = [&](uint32_t leaveOut, const String* text) {
    if ((m_flags & leaveOut) != 0) return;
    if (text != nullptr) record += text->GetChars();
    record += separator;
  };
  uint16_t mode = ModeAt(m_position);
  const String* name = NameAt(m_position);
  Source source(mode, name);
  String* origin = String::FromStatic(mode == kModeUser ? u"USER" : u"SYSTEM");
  String* serverType = String::FromStatic(u"Corvane3");
  field(kSourcesNoOrigin, origin);
  field(0, name);
  field(kSourcesNoDescription, source.GetDescription());
  field(kSourcesNoConnection, source.GetConnection());
  field(kSourcesNoServerType, serverType);
  field(kSourcesNoDatabase, source.GetDatabase());
  delete origin;
  delete serverType;
  if (buffer != nullptr && length > 0) {
    size_t n = std::min(record.size(), static_cast<size_t>(length) - 1);
    std::memcpy(buffer, record.data(), n * sizeof(char16_t));
    buffer[n] = 0;
  }
  ++m_position;
  return true;
}

}  // namespace

SETUP_EXPORT void* CorvaneSourcesInit(uint32_t flags) {
  try {
    auto* list = new SourcesEnum(flags);
    // The root set here is taken off in CorvaneSourcesFree just before the delete, so each list
    // has to go back there.
    AddRoot(list);
    return list;
  } catch (Exception* e) {
    delete e;
    return nullptr;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

SETUP_EXPORT int32_t CorvaneSourcesW(void* handle, char16_t* buffer, int32_t length) {
  if (handle == nullptr) return 0;
  try {
    return static_cast<SourcesEnum*>(handle)->Next(buffer, length) ? 1 : 0;
  } catch (Exception* e) {
    delete e;
    return 0;
  }
}

SETUP_EXPORT int32_t CorvaneSourcesA(void* handle, char* buffer, int32_t length) {
  // With no room for bytes the wide call still runs with a null buffer, so the position moves and
  // the result tells whether a record was there.
  if (handle == nullptr || length <= 0) return CorvaneSourcesW(handle, nullptr, 0);
  // As many units as the caller has bytes are enough, since UTF-8 never needs fewer bytes than
  // UTF-16 needs units.
  std::u16string wide(static_cast<size_t>(length), u'\0');
  int32_t result = CorvaneSourcesW(handle, wide.data(), length);
  if (result == 1 && buffer != nullptr) {
    std::string narrow = VornSetup::Narrow(wide.c_str());
    // Cut at a character's start, so the bytes stay whole UTF-8.
    size_t n = std::min(narrow.size(), static_cast<size_t>(length) - 1);
    while (n > 0 && n < narrow.size() && (static_cast<unsigned char>(narrow[n]) & 0xC0) == 0x80) --n;
    std::memcpy(buffer, narrow.data(), n);
    buffer[n] = 0;
  }
  return result;
}

SETUP_EXPORT void CorvaneSourcesFree(void* handle) {
  if (handle == nullptr) return;
  RemoveRoot(handle);
  delete static_cast<SourcesEnum*>(handle);
}
