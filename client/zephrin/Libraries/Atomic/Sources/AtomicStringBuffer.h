// Atomic::StringBuffer: the growable text builder, a writer whose text is
// UTF-16LE in a growable memory stream (always zero-terminated behind the
// content). Every write lands at the end; Close does nothing. One thread
// at a time.
#pragma once

#include "client/zephrin/Libraries/Atomic/Sources/AtomicString.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicWriter.h"

namespace Atomic {

class StringBuffer : public IO::Writer {
 public:
  StringBuffer();
  explicit StringBuffer(const String* text);
  // The object's ToString text.
  explicit StringBuffer(Object* object);
  // Room reserved for capacity units.
  explicit StringBuffer(uint32_t capacity);
  ~StringBuffer() override;
  StringBuffer(const StringBuffer&) = delete;
  StringBuffer& operator=(const StringBuffer&) = delete;

  // A copy up to the first zero unit; an empty buffer gives a literal empty String.
  String* ToString() override;

  void Close() override {}
  uint32_t WriteChar(uint32_t c) override { return m_writer->WriteChar(c); }
  uint32_t WriteObject(Object* o, uint32_t begin, uint32_t end) override { return m_writer->WriteObject(o, begin, end); }
  uint32_t WriteString(const String* s, uint32_t begin, uint32_t end) override {
    return m_writer->WriteString(s, begin, end);
  }
  uint32_t WriteUcs4(const uint32_t* t, uint32_t count) override { return m_writer->WriteUcs4(t, count); }
  uint32_t WriteWide(const char16_t* t, uint32_t count) override { return m_writer->WriteWide(t, count); }
  uint32_t WriteMultiByte(const char* t, uint32_t count) override { return m_writer->WriteMultiByte(t, count); }
  uint32_t WriteAscii(const char* t, uint32_t count) override { return m_writer->WriteAscii(t, count); }
  uint32_t WriteAcp(const char* t, uint32_t count) override { return m_writer->WriteAcp(t, count); }
  uint32_t WriteUtf8(const char* t, uint32_t count) override { return m_writer->WriteUtf8(t, count); }
  // A buffer never holds a byte-order mark.
  uint32_t WriteByteOrderMark() override { return 0; }

  // Appends, each returning the buffer. A code point is a char32_t (or a
  // char16_t or char below U+0080); integers are their decimal text;
  // Strings and objects take the range rule of Substring (whole: never
  // raises); counts of text as the writers take them.
  StringBuffer* Append(char32_t codePoint);
  StringBuffer* Append(char16_t codePoint) { return Append(static_cast<char32_t>(codePoint)); }
  StringBuffer* Append(char codePoint) { return Append(static_cast<char32_t>(static_cast<unsigned char>(codePoint))); }
  StringBuffer* Append(Object* object, uint32_t begin = 0, uint32_t end = WholeText);
  StringBuffer* Append(const String* text, uint32_t begin = 0, uint32_t end = WholeText);
  StringBuffer* Append(const uint32_t* text, uint32_t count);
  StringBuffer* Append(const char16_t* text, uint32_t count = WholeText);
  // ANSI text (WriteMultiByte), count in characters.
  StringBuffer* Append(const char* text, uint32_t count = WholeText);
  StringBuffer* AppendAscii(const char* text, uint32_t count = WholeText);
  StringBuffer* AppendAcp(const char* text, uint32_t count = WholeText);
  StringBuffer* AppendUtf8(const char* text, uint32_t count = WholeText);
  StringBuffer* Append(uint32_t value);
  StringBuffer* Append(uint64_t value);
  StringBuffer* Append(int32_t value);
  StringBuffer* Append(int64_t value);
  // "$0" of the Float or Double kind: six decimals.
  StringBuffer* Append(float value);
  StringBuffer* Append(double value);

  // Units held (zero units appended count).
  uint32_t Length() const;
  // The code point starting at unit i; StringIndexOutOfBoundsException unless i < Length.
  uint32_t CharAt(uint32_t i) const;
  // As String's searches, over the units held.
  uint32_t IndexOf(uint32_t codePoint, uint32_t start = 0) const;
  uint32_t IndexOf(const String* text, uint32_t start = 0) const;
  uint32_t LastIndexOf(uint32_t codePoint, uint32_t start = 0) const;
  uint32_t LastIndexOf(const String* text, uint32_t start = 0) const;
  // count units at start (cut at the end; nothing from Length on).
  StringBuffer* Delete(uint32_t start, uint32_t count);
  void Clear();
  // Blanks: space, CR, LF, tab.
  StringBuffer* TrimLeft();
  StringBuffer* TrimRight();
  StringBuffer* Trim();

 private:
  const char16_t* Units() const;
  uint32_t Search(const char16_t* text, uint32_t length, uint32_t start, bool last) const;

  IO::ByteArrayOutputStream* m_content;
  IO::Writer* m_writer;
};

}  // namespace Atomic
