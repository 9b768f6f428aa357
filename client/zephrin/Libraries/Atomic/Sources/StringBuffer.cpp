// Atomic::StringBuffer.
#include "client/zephrin/Libraries/Atomic/Sources/AtomicStringBuffer.h"

#include "client/zephrin/Libraries/Atomic/Sources/AtomicCodec.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicException.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicNumber.h"

namespace Atomic {

namespace {

// Stands in for the stream's data when there is none, so Units() never returns null.
const char16_t kStringBufferEmpty[1] = {0};

// Blank means space, carriage return, line feed or tab; other Unicode spaces such as U+00A0 stay
// when trimming.
bool StringBufferIsBlank(char16_t u) { return u == 32 || u == 13 || u == 10 || u == 9; }

}  // namespace

// The writer encodes what is appended into m_content as little-endian UTF-16, and the reading
// methods look at those same bytes as char16_t. Changing the format here would break them all.
StringBuffer::StringBuffer()
    : m_content(new IO::ByteArrayOutputStream()), m_writer(IO::Writer::WriteStream(m_content, TextFormat_UTF16LE)) {}

// Delegating first means both members exist before Append runs, and the destructor still frees
// them if Append throws.
StringBuffer::StringBuffer(const String* text) : StringBuffer() { Append(text); }

StringBuffer::StringBuffer(Object* object) : StringBuffer() { Append(object); }

StringBuffer::StringBuffer(uint32_t capacity) : StringBuffer() {
  // The capacity counts units and the stream counts bytes. Doubling in 64 bits keeps 0x80000000
  // units from wrapping to 0; the result is capped at 0xFFFFFF00 instead.
  m_content->EnsureCapacity(static_cast<uint32_t>(static_cast<uint64_t>(capacity) * 2 > 0xFFFFFF00u
                                                      ? 0xFFFFFF00u
                                                      : static_cast<uint64_t>(capacity) * 2));
}

StringBuffer::~StringBuffer() {
  // The writer points at the stream, so it goes first.
  delete m_writer;
  delete m_content;
}

const char16_t* StringBuffer::Units() const {
  const uint8_t* data = m_content->GetData();
  return data != nullptr ? reinterpret_cast<const char16_t*>(data) : kStringBufferEmpty;
}

String* StringBuffer::ToString() {
  if (Length() == 0) return String::FromStatic(kStringBufferEmpty);
  return String::FromWide(Units(), WholeText);
}

// The Append forms that take text or a character drop the count their Write method returns and
// give back this, so calls can be chained.
StringBuffer* StringBuffer::Append(char32_t codePoint) {
  WriteChar(codePoint);
  return this;
}

StringBuffer* StringBuffer::Append(Object* object, uint32_t begin, uint32_t end) {
  WriteObject(object, begin, end);
  return this;
}

StringBuffer* StringBuffer::Append(const String* text, uint32_t begin, uint32_t end) {
  WriteString(text, begin, end);
  return this;
}

StringBuffer* StringBuffer::Append(const uint32_t* text, uint32_t count) {
  WriteUcs4(text, count);
  return this;
}

StringBuffer* StringBuffer::Append(const char16_t* text, uint32_t count) {
  WriteWide(text, count);
  return this;
}

StringBuffer* StringBuffer::Append(const char* text, uint32_t count) {
  WriteMultiByte(text, count);
  return this;
}

StringBuffer* StringBuffer::AppendAscii(const char* text, uint32_t count) {
  WriteAscii(text, count);
  return this;
}

StringBuffer* StringBuffer::AppendAcp(const char* text, uint32_t count) {
  WriteAcp(text, count);
  return this;
}

StringBuffer* StringBuffer::AppendUtf8(const char* text, uint32_t count) {
  WriteUtf8(text, count);
  return this;
}

namespace {

// Takes ownership of text, which must be a String that nobody else holds; it is gone when this
// returns.
StringBuffer* AppendOwned(StringBuffer* buffer, String* text) {
  buffer->WriteString(text, 0, WholeText);
  delete text;
  return buffer;
}

}  // namespace

StringBuffer* StringBuffer::Append(uint32_t value) { return AppendOwned(this, Integer::ToStringUnsigned(value, 10, 0, u'0')); }
StringBuffer* StringBuffer::Append(uint64_t value) { return AppendOwned(this, Long::ToStringUnsigned(value, 10, 0, u'0')); }
StringBuffer* StringBuffer::Append(int32_t value) { return AppendOwned(this, Integer::ToString(value, 10, 0, u'0')); }
StringBuffer* StringBuffer::Append(int64_t value) { return AppendOwned(this, Long::ToString(value, 10, 0, u'0')); }

StringBuffer* StringBuffer::Append(float value) {
  String* pattern = String::FromStatic(u"$0");
  // A float travels through the variable arguments as a double, and FormatArg_Float tells the
  // reader to narrow it again. The text has six decimals, so 1.5f appends 1.500000.
  String* text = String::Format(pattern, FormatArg_Float, static_cast<double>(value), FormatArg_End);
  delete pattern;
  return AppendOwned(this, text);
}

StringBuffer* StringBuffer::Append(double value) {
  String* pattern = String::FromStatic(u"$0");
  String* text = String::Format(pattern, FormatArg_Double, value, FormatArg_End);
  delete pattern;
  return AppendOwned(this, text);
}

// Counts UTF-16 units, not characters: U+1F600 adds 2.
uint32_t StringBuffer::Length() const { return m_content->GetSize() / 2; }

// The index is in units. At a high surrogate followed by its low one the whole character comes
// back, so D83D DE00 gives 0x1F600; a caller walking the text must then step by two.
uint32_t StringBuffer::CharAt(uint32_t i) const {
  uint32_t n = Length();
  if (i >= n) throw new StringIndexOutOfBoundsException(THROW_AT, nullptr);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(Units() + i);
  uint32_t budget = (n - i) * 2;
  uint32_t c = Codec::Utf16DecodeLE(p, budget);
  // A unit that does not decode, such as a high surrogate at the very end, is returned as it
  // stands.
  return c != Codec::NoChar ? c : Units()[i];
}

uint32_t StringBuffer::Search(const char16_t* text, uint32_t length, uint32_t start, bool last) const {
  return Codec::FindUnits(Units(), Length(), text, length, start, last);
}

uint32_t StringBuffer::IndexOf(uint32_t codePoint, uint32_t start) const {
  char16_t units[2];
  // A character above U+FFFF becomes two units and is searched for as a pair; below 127 the value
  // is its own single unit.
  uint32_t n = codePoint >= 127 ? Codec::Utf16Encode(codePoint, units) : (units[0] = static_cast<char16_t>(codePoint), 1);
  return Search(units, n, start, false);
}

uint32_t StringBuffer::IndexOf(const String* text, uint32_t start) const {
  // A null text gives WholeText without searching.
  return text == nullptr ? WholeText : Search(text->GetChars(), text->Length(), start, false);
}

uint32_t StringBuffer::LastIndexOf(uint32_t codePoint, uint32_t start) const {
  char16_t units[2];
  uint32_t n = codePoint >= 127 ? Codec::Utf16Encode(codePoint, units) : (units[0] = static_cast<char16_t>(codePoint), 1);
  return Search(units, n, start, true);
}

uint32_t StringBuffer::LastIndexOf(const String* text, uint32_t start) const {
  return text == nullptr ? WholeText : Search(text->GetChars(), text->Length(), start, true);
}

StringBuffer* StringBuffer::Delete(uint32_t start, uint32_t count) {
  uint32_t n = Length();
  if (start >= n) return this;
  // Comparing with n - start, which cannot underflow after the check above, avoids the overflow
  // that start + count could have. With 10 units, start 8 and count 5, the count becomes 2 and
  // bytes 16 to 19 go.
  if (count > n - start) count = n - start;
  m_content->Remove(start * 2, count * 2);
  return this;
}

void StringBuffer::Clear() { m_content->Clear(); }

StringBuffer* StringBuffer::TrimLeft() {
  uint32_t n = Length();
  const char16_t* u = Units();
  uint32_t k = 0;
  while (k < n && StringBufferIsBlank(u[k])) k++;
  return Delete(0, k);
}

StringBuffer* StringBuffer::TrimRight() {
  uint32_t n = Length();
  const char16_t* u = Units();
  uint32_t k = n;
  while (k > 0 && StringBufferIsBlank(u[k - 1])) k--;
  // With no trailing blanks k equals n, and Delete returns at once because its start is at the
  // end.
  return Delete(k, n - k);
}

// A text of blanks only is emptied by TrimRight, after which TrimLeft finds a length of 0 and
// changes nothing.
StringBuffer* StringBuffer::Trim() { return TrimRight()->TrimLeft(); }

}  // namespace Atomic
