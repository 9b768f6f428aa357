// The ini file model.
#include <cerrno>

#include "client/zephrin/Libraries/Atomic/Sources/AtomicException.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicNumber.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicStringBuffer.h"
#include "client/zephrin/Libraries/Atomic/Sources/Ini/AtomicIni.h"

namespace Atomic::Ini {

namespace {

// Null text gives a null String, which is how an entry without a key gets its null m_key. The
// caller owns the copy.
String* Copy(Text t) { return t.chars != nullptr ? String::FromWide(t.chars) : nullptr; }

// A null other matches nothing. The stored name is dereferenced untested, so callers check
// GetKey() for null before they come here.
bool SameName(const String* name, Text other) { return other.chars != nullptr && name->EqualsIgnoreCase(other.chars); }

// The trimmed text of units [begin, end), a new String.
String* Trimmed(const char16_t* begin, const char16_t* end) {
  String* s = String::FromWide(begin, static_cast<uint32_t>(end - begin));
  String* t = s->Trim();
  // Trim may hand back the String it was called on. Deleting s without this test would then free
  // the result.
  if (t != s) delete s;
  return t;
}

// Without a match the result points at the terminator, not at null. A header such as "[Video" with
// no closing bracket therefore takes the rest of its line as the name.
const char16_t* Find(const char16_t* p, char16_t c) {
  while (*p != 0 && *p != c) p++;
  return p;
}

}  // namespace

// A null value becomes the empty text, so m_value is always a String and GetBoolean can read its
// first unit without a test. Only the key may stay null.
IniValue::IniValue(Text key, Text value) : m_key(Copy(key)), m_value(Copy(value.chars != nullptr ? value : u"")) {}

IniValue::~IniValue() {
  delete m_key;
  delete m_value;
}

void IniValue::SetValue(Text value) {
  // The copy is made before the old text is freed, so an entry may be given its own GetValue() or
  // a pointer into it.
  String* v = Copy(value.chars != nullptr ? value : u"");
  delete m_value;
  m_value = v;
}

int32_t IniValue::GetInt() const { return Integer::Parse(m_value, 10); }
uint32_t IniValue::GetUInt() const { return Integer::ParseUnsigned(m_value, 10); }

// Only one character decides: "yes" and "10" are true, "No" is false, while "on", "off" and the
// empty text all give the default.
bool IniValue::GetBoolean(bool defaultValue) const {
  switch (m_value->GetChars()[0]) {
    case u'0': case u'F': case u'N': case u'f': case u'n':
      return false;
    case u'1': case u'T': case u'Y': case u't': case u'y':
      return true;
    default:
      return defaultValue;
  }
}

void IniValue::SetInt(int32_t value) {
  // The new text is formatted before the old one is deleted, so an exception while formatting
  // leaves the entry with its old value.
  String* v = Integer::ToString(value, 10, 0, u'0');
  delete m_value;
  m_value = v;
}

void IniValue::SetUInt(uint32_t value) {
  String* v = Integer::ToStringUnsigned(value, 10, 0, u'0');
  delete m_value;
  m_value = v;
}

void IniValue::SetBoolean(bool value) { SetValue(value ? u"1" : u"0"); }

IniSection::IniSection(Text name) : m_name(Copy(name.chars != nullptr ? name : u"")), m_values(0, 5) {}

IniSection::~IniSection() {
  // The vector holds plain pointers, so the section deletes its entries itself. An entry passed to
  // AddValue must not be deleted by the caller as well.
  for (uint32_t i = 0; i < m_values.Size(); i++) delete m_values.Get(i);
  delete m_name;
}

void IniSection::RemoveValueAt(uint32_t index) {
  // The pointer is fetched first because the slot is gone after RemoveAt. Pointers to this entry
  // held by callers are dead afterwards.
  IniValue* v = m_values.Get(index);
  m_values.RemoveAt(index);
  delete v;
}

IniValue* IniSection::FindValue(Text key, bool create) {
  for (uint32_t i = 0; i < m_values.Size(); i++) {
    IniValue* v = m_values.Get(i);
    if (v->GetKey() != nullptr && SameName(v->GetKey(), key)) return v;
  }
  if (!create) return nullptr;
  auto* v = new IniValue(key, u"");
  m_values.Add(v);
  return v;
}

// Only the first match goes. If the key occurs twice, the second entry is what FindValue returns
// from then on.
void IniSection::RemoveValue(Text key) {
  for (uint32_t i = 0; i < m_values.Size(); i++) {
    IniValue* v = m_values.Get(i);
    if (v->GetKey() != nullptr && SameName(v->GetKey(), key)) {
      RemoveValueAt(i);
      return;
    }
  }
}

IniFile::IniFile(IO::File* file) : m_file(file), m_sections(0, 5) {
  if (file == nullptr) {
    // Section 0 is added straight to the vector and not through AddSection, which would mark a
    // fresh model as changed.
    m_sections.Add(new IniSection(u""));
    return;
  }
  try {
    Load(file);
  } catch (Exception* e) {
    // A missing file is an empty model; any other failure leaves a model
    // that must not replace the file it could not read.
    auto* io = dynamic_cast<IO::IOException*>(e);
    // ENOENT alone leaves the model saveable, so a first save can create the file.
    if (io == nullptr || io->GetCode() != ENOENT) m_incomplete = true;
    delete e;
  }
  // When the file could not be opened, Parse never ran and there is no section yet. Index 0 must
  // exist, because FindSection starts at 1 and Write leaves out the header of index 0.
  if (m_sections.Size() == 0) m_sections.Add(new IniSection(u""));
}

IniFile::~IniFile() { Clear(); }

// The file given here is not stored: Save and Reload go on using the one given to the constructor.
void IniFile::Load(IO::File* file) {
  m_textFormat = 0;
  IO::Reader* reader = IO::Reader::ReadFile(file, &m_textFormat);
  try {
    Parse(reader);
    // Bytes the reader holds but cannot decode: the file goes on past what was read.
    m_incomplete = reader->HasMore();
  } catch (...) {
    // What was parsed before the exception stays in the model, so it is marked incomplete to keep
    // a partial text from replacing the whole file.
    m_incomplete = true;
    m_changed = true;
    delete reader;
    throw;
  }
  reader->Close();
  delete reader;
}

void IniFile::Parse(IO::Reader* reader) {
  Clear();
  // Lines ahead of the first header belong to this unnamed section. It is added even when there
  // are none, so named sections start at index 1.
  auto* current = new IniSection(u"");
  AddSection(current);
  bool first = true;
  while (String* line = reader->ReadLine()) {
    const char16_t* p = line->GetChars();
    // A byte-order mark at the very start is not part of the first line.
    if (first && *p == 0xFEFF) p++;
    first = false;
    while (*p == u' ') p++;
    // Text after the closing bracket is ignored. A header that repeats an earlier name opens a
    // separate section, and lookups by name reach only the first.
    if (*p == u'[') {
      const char16_t* end = Find(p + 1, u']');
      String* name = Trimmed(p + 1, end);
      current = new IniSection(name);
      delete name;
      AddSection(current);
    } else {
      const char16_t *headBegin, *headEnd, *rest;
      if (*p == u'"') {
        headBegin = p + 1;
        headEnd = Find(headBegin, u'"');
        rest = *headEnd != 0 ? headEnd + 1 : headEnd;
      } else {
        headBegin = p;
        headEnd = Find(p, u'=');
        rest = *headEnd != 0 ? headEnd + 1 : headEnd;
      }
      // "width = 640" gives key "width" and value "640". "width=" has nothing after the sign, so
      // it goes to the branch below and becomes an unkeyed "width", which a lookup of that key
      // passes over.
      if (*rest != 0) {
        String* key = Trimmed(headBegin, headEnd);
        const char16_t* restEnd = rest;
        while (*restEnd != 0) restEnd++;
        String* value = Trimmed(rest, restEnd);
        // IniValue copies both texts, so the temporaries are deleted right after.
        current->AddValue(new IniValue(key, value));
        delete key;
        // An empty head means a blank line, for which no entry is made.
        delete value;
      } else if (headEnd > headBegin) {
        String* value = Trimmed(headBegin, headEnd);
        current->AddValue(new IniValue(nullptr, value));
        delete value;
      }
    }
    delete line;
  }
  // AddSection has set the flag for each section read. Clearing it comes last so that a model just
  // read counts as unchanged.
  m_changed = false;
}

void IniFile::SaveTo(IO::File* file) {
  if (file == nullptr) throw new IO::IOException(Errno(ENOENT), THROW_AT, nullptr);
  if (m_incomplete) {
    throw new IO::IOException(
        Errno(EILSEQ), THROW_AT,
        String::FromStatic(u"$0: the file holds bytes that are not valid in its encoding; it was not rewritten"),
        FormatArg_StringObject, m_file->GetPath(), FormatArg_End);
  }
  // A model that read no file writes UTF-8: ASCII would turn every other
  // character into a question mark.
  uint32_t code = m_textFormat != 0 ? m_textFormat : TextFormat_UTF8;
  // Write clears the flag before the file has been replaced. The old state is kept here so that a
  // failed save still reports its changes as unsaved.
  bool changed = m_changed;
  // The whole text is encoded in memory first, so a failure inside Write happens before the file
  // system is touched.
  IO::ByteArrayOutputStream text;
  IO::Writer* writer = IO::Writer::WriteStream(&text, code);
  try {
    Write(writer);
    IO::ReplaceFile(file, text.GetData(), text.GetSize());
  } catch (...) {
    delete writer;
    m_changed = changed;
    throw;
  }
  delete writer;
}

// A section "Video" with one entry gives "[Video]", "width=640" and an empty line.
void IniFile::Write(IO::Writer* writer) {
  static const char16_t kLineEnd[] = u"\r\n";
  writer->WriteWide(kLineEnd, 2);
  for (uint32_t s = 0; s < m_sections.Size(); s++) {
    IniSection* section = m_sections.Get(s);
    if (section->ValueCount() == 0) continue;
    // The test goes by position, not by name, so a section read from "[]" at index 1 or later
    // keeps its brackets.
    if (s != 0) {
      writer->WriteWide(u"[", 1);
      writer->WriteWide(section->GetName()->GetChars(), section->GetName()->Length());
      writer->WriteWide(u"]", 1);
      writer->WriteWide(kLineEnd, 2);
    }
    for (uint32_t i = 0; i < section->ValueCount(); i++) {
      IniValue* v = section->ValueAt(i);
      if (v->GetKey() != nullptr) {
        writer->WriteWide(v->GetKey()->GetChars(), v->GetKey()->Length());
        writer->WriteWide(u"=", 1);
      }
      writer->WriteWide(v->GetValue()->GetChars(), v->GetValue()->Length());
      writer->WriteWide(kLineEnd, 2);
    }
    writer->WriteWide(kLineEnd, 2);
  }
  m_changed = false;
}

void IniFile::Clear() {
  // The sections are deleted before the vector drops its pointers. Parse, which calls this first,
  // puts section 0 back at once.
  for (uint32_t i = 0; i < m_sections.Size(); i++) delete m_sections.Get(i);
  m_sections.Clear();
}

IniSection* IniFile::FindSection(Text name, bool create) {
  // Entries ahead of the first header cannot be reached by name. They are read through
  // SectionAt(0).
  for (uint32_t i = 1; i < m_sections.Size(); i++) {
    if (SameName(m_sections.Get(i)->GetName(), name)) return m_sections.Get(i);
  }
  if (!create) return nullptr;
  auto* section = new IniSection(name);
  AddSection(section);
  return section;
}

bool IniFile::AddSection(IniSection* section) {
  m_changed = true;
  return m_sections.Add(section);
}

void IniFile::RemoveSectionAt(uint32_t index) {
  IniSection* s = m_sections.Get(index);
  m_sections.RemoveAt(index);
  delete s;
}

void IniFile::RemoveSection(Text name) {
  for (uint32_t i = 0; i < m_sections.Size(); i++) {
    if (SameName(m_sections.Get(i)->GetName(), name)) {
      RemoveSectionAt(i);
      return;
    }
  }
}

// With create the result is not null, and the setters below rely on that when they use it without
// a test.
IniValue* IniFile::FindValue(Text section, Text key, bool create) {
  IniSection* s = FindSection(section, create);
  return s != nullptr ? s->FindValue(key, create) : nullptr;
}

// The String returned still belongs to the entry. The next SetValue on it, its removal or a reload
// frees it, so a caller that keeps the text must copy it.
const String* IniFile::GetString(Text section, Text key, const String* defaultValue) {
  IniValue* v = FindValue(section, key, false);
  return v != nullptr ? v->GetValue() : defaultValue;
}

// The default covers a missing entry only. One that holds "abc" raises NumberFormatException.
int32_t IniFile::GetInt(Text section, Text key, int32_t defaultValue) {
  IniValue* v = FindValue(section, key, false);
  return v != nullptr ? v->GetInt() : defaultValue;
}

uint32_t IniFile::GetUInt(Text section, Text key, uint32_t defaultValue) {
  IniValue* v = FindValue(section, key, false);
  return v != nullptr ? v->GetUInt() : defaultValue;
}

// Here the default serves twice: for a missing entry and for a text whose first character is not
// recognised.
bool IniFile::GetBoolean(Text section, Text key, bool defaultValue) {
  IniValue* v = FindValue(section, key, false);
  return v != nullptr ? v->GetBoolean(defaultValue) : defaultValue;
}

void IniFile::SetString(Text section, Text key, Text value) {
  // The flag is set without comparing, so storing the value already there also counts as a change.
  m_changed = true;
  FindValue(section, key, true)->SetValue(value);
}

void IniFile::SetInt(Text section, Text key, int32_t value) {
  m_changed = true;
  FindValue(section, key, true)->SetInt(value);
}

void IniFile::SetUInt(Text section, Text key, uint32_t value) {
  m_changed = true;
  FindValue(section, key, true)->SetUInt(value);
}

void IniFile::SetBoolean(Text section, Text key, bool value) {
  m_changed = true;
  FindValue(section, key, true)->SetBoolean(value);
}

void IniFile::RemoveValue(Text section, Text key) {
  IniSection* s = FindSection(section, false);
  if (s == nullptr) return;
  // The flag is set even if the section has no such key. A missing section leaves it alone.
  m_changed = true;
  s->RemoveValue(key);
}

}  // namespace Atomic::Ini
