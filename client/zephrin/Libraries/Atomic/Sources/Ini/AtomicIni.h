// The ini file model: sections of entries in file order, read from and
// written back to one file. Lines the model does not understand are kept
// as unkeyed entries in their place; blank lines, spacing, the "=" of an
// empty value and sections without entries are not kept. Section names and
// keys compare ignoring case (A to Z) and keep the case they were read or
// first set in; lookups take the first match. The model owns the Strings it
// holds (what is passed in is copied). One thread at a time.
//
// The file changes only through Save and SaveTo, never on destruction. A
// save writes the whole text to a new file beside the target (the target of
// a symbolic link), flushes it and renames it over the target, so a failure
// leaves the old file as it was. A model whose reading stopped early (bytes
// that are not valid in the file's encoding, a read error, a file that
// exists but cannot be opened) is incomplete: Save and SaveTo refuse it.
#pragma once

#include <cstddef>

#include "client/zephrin/Libraries/Atomic/Sources/AtomicCollections.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicFile.h"

namespace Atomic::Ini {

// A name, key or value passed in: a String or a zero-terminated text.
struct Text {
  Text(const String* s) : chars(s != nullptr ? s->GetChars() : nullptr) {}
  Text(const char16_t* t) : chars(t) {}
  Text(std::nullptr_t) : chars(nullptr) {}
  const char16_t* chars;
};

class IniValue : public Object {
 public:
  // key null: an unkeyed entry, value the whole text of its line.
  IniValue(Text key, Text value);
  ~IniValue() override;
  const String* GetKey() const { return m_key; }
  const String* GetValue() const { return m_value; }
  // Null stores the empty text.
  void SetValue(Text value);
  // Integer::Parse / ParseUnsigned (radix 10): NumberFormatException
  // without a leading digit; what follows the digits is ignored.
  int32_t GetInt() const;
  uint32_t GetUInt() const;
  // By the first character: 0 F N f n false, 1 T Y t y true, else the default.
  bool GetBoolean(bool defaultValue) const;
  void SetInt(int32_t value);
  void SetUInt(uint32_t value);
  void SetBoolean(bool value);  // "1" or "0"

 private:
  String* m_key;
  String* m_value;
};

class IniSection : public Object {
 public:
  explicit IniSection(Text name);
  ~IniSection() override;
  const String* GetName() const { return m_name; }
  uint32_t ValueCount() { return m_values.Size(); }
  // IndexOutOfBoundsException unless index < ValueCount.
  IniValue* ValueAt(uint32_t index) { return m_values.Get(index); }
  bool AddValue(IniValue* value) { return m_values.Add(value); }
  void RemoveValueAt(uint32_t index);
  // The first keyed entry of that key (unkeyed ones passed over); with
  // create, a new one with the empty text appended when there is none.
  IniValue* FindValue(Text key, bool create);
  void RemoveValue(Text key);

 private:
  String* m_name;
  Vector<IniValue> m_values;
};

class IniFile : public Object {
 public:
  // Loads the file; every exception of the load is dropped. A missing file
  // (or none: null) gives the unnamed section alone, saved in UTF-8 later.
  // The file is kept, not copied, and must outlive the model.
  explicit IniFile(IO::File* file);
  ~IniFile() override;

  // Reads the file anew (IOException when it cannot be opened; the model
  // then keeps its sections).
  void Load(IO::File* file);
  void Reload() { Load(m_file); }
  // Replaces the sections by the reader's lines; clears the changed flag.
  void Parse(IO::Reader* reader);
  // IOException (ENOENT) without a file; (EILSEQ, "<path>: the file holds bytes that are not valid
  // in its encoding; it was not rewritten") for an incomplete model;
  // IOException of the file system otherwise, the old file untouched.
  void Save() { SaveTo(m_file); }
  void SaveTo(IO::File* file);
  // The text of the model: a line end first, then every section that has
  // entries ("[name]" except for section 0), each entry and an empty line
  // after each section; every line ends with CR LF. Clears the changed flag.
  void Write(IO::Writer* writer);

  bool IsModified() const { return m_changed; }
  void SetModified(bool changed) { m_changed = changed; }
  // Whether the last reading stopped before the end of the file.
  bool IsIncomplete() const { return m_incomplete; }
  // The encoding of the last file read (0 when none was read).
  uint32_t GetTextFormat() const { return m_textFormat; }
  IO::File* GetFile() const { return m_file; }

  void Clear();
  uint32_t SectionCount() { return m_sections.Size(); }
  IniSection* SectionAt(uint32_t index) { return m_sections.Get(index); }
  // The first section from index 1 on of that name; with create, a new one appended.
  IniSection* FindSection(Text name, bool create);
  // Appends (the model takes it) and marks the model changed.
  bool AddSection(IniSection* section);
  // Neither marks the model changed.
  void RemoveSectionAt(uint32_t index);
  void RemoveSection(Text name);
  IniValue* FindValue(Text section, Text key, bool create);

  // Reading creates nothing; a missing section or key gives the default.
  const String* GetString(Text section, Text key, const String* defaultValue);
  int32_t GetInt(Text section, Text key, int32_t defaultValue);
  uint32_t GetUInt(Text section, Text key, uint32_t defaultValue);
  bool GetBoolean(Text section, Text key, bool defaultValue);
  // Writing creates the section (at the end) and the entry (at the end of
  // its section) and marks the model changed.
  void SetString(Text section, Text key, Text value);
  void SetInt(Text section, Text key, int32_t value);
  void SetUInt(Text section, Text key, uint32_t value);
  void SetBoolean(Text section, Text key, bool value);
  // On an existing section: marks the model changed and removes the first entry of the key.
  void RemoveValue(Text section, Text key);

 private:
  IO::File* m_file;
  Vector<IniSection> m_sections;
  bool m_changed = false;
  uint32_t m_textFormat = 0;
  bool m_incomplete = false;
};

}  // namespace Atomic::Ini
