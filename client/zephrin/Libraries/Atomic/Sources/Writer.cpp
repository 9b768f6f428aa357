// Text writers: the general forms of Writer and the encoding writers over a stream.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "client/zephrin/Libraries/Atomic/Sources/AtomicChar.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicCodec.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicEnvironment.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicException.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicWriter.h"
#include "client/zephrin/Libraries/Atomic/Sources/Posix/CodePagePosix.h"

namespace Atomic::IO {

// Reader.cpp: the big-endian kinds of WriteText, through their readers.
uint32_t WriteBigEndian(Writer* writer, uint32_t kind, const void* text, uint32_t count);

namespace {

// U+FFFD, the Unicode replacement character, written for input that cannot be decoded.
constexpr uint32_t kReplacement = 0xFFFD;

// WholeText asks for the length up to the terminating zero; an explicit count is taken as given,
// and then no terminator is needed.
size_t NarrowCount(const char* text, uint32_t count) { return count == WholeText ? std::strlen(text) : count; }
size_t WideCount(const char16_t* text, uint32_t count) { return count == WholeText ? Codec::WideLength(text) : count; }

// The units one character at a time, a pair only where a high surrogate
// meets a low one: the fallback of the bulk conversions, so that a lone
// surrogate costs one question mark and nothing around it.
uint32_t ByCharacters(Writer* w, const char16_t* text, size_t units) {
  uint32_t n = 0;
  for (size_t i = 0; i < units; i++) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // Ten bits come from each half: D83D DE00 gives 0x3D << 10 | 0x200 = 0xF600, plus 0x10000 is
      // 0x1F600. The ++i uses up the low surrogate so the loop does not see it again.
      c = ((c & 0x3FF) << 10 | (text[++i] & 0x3FF)) + 0x10000;
    }
    n += w->WriteChar(c);
  }
  return n;
}

}  // namespace

// Writes what the object's ToString gives; a null object writes nothing and counts 0.
uint32_t Writer::WriteObject(Object* object, uint32_t begin, uint32_t end) {
  if (object == nullptr) return 0;
  String* text = object->ToString();
  try {
    uint32_t n = WriteString(text, begin, end);
    // ToString may return the object itself, which still belongs to the caller; only a separate
    // String is deleted, here and on the throwing path.
    if (text != object) delete text;
    return n;
  } catch (...) {
    if (text != object) delete text;
    throw;
  }
}

uint32_t Writer::WriteString(const String* text, uint32_t begin, uint32_t end) {
  if (text == nullptr) return 0;
  // The whole text goes straight to WriteWide with its stored length. A part is first copied by
  // Substring and comes back through this branch, so the recursion is one level deep.
  if (begin == 0 && end == WholeText) return WriteWide(text->GetChars(), text->Length());
  String* part = text->Substring(begin, end);
  try {
    uint32_t n = WriteString(part, 0, WholeText);
    delete part;
    return n;
  } catch (...) {
    delete part;
    throw;
  }
}

// Stops at the count or at a zero, whichever comes first. The result is the sum of what WriteChar
// reports.
uint32_t Writer::WriteUcs4(const uint32_t* text, uint32_t count) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < count && text[i] != 0; i++) n += WriteChar(text[i]);
  return n;
}

// The general form, for writers that do not override it: it decodes the units and passes whole
// characters to the virtual WriteChar, so a surrogate pair arrives as one call.
uint32_t Writer::WriteWide(const char16_t* text, uint32_t count) {
  size_t units = WideCount(text, count);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
  uint32_t budget = static_cast<uint32_t>(units * 2);
  uint32_t n = 0;
  while (budget > 0) {
    // A successful decode moves p and budget on by itself, which is what ends the loop; budget is
    // in bytes, two for each unit.
    uint32_t c = Codec::Utf16DecodeLE(p, budget);
    if (c == Codec::NoChar) {
      // A high surrogate in the last unit goes on as it stands.
      c = Codec::Read16LE(p);
      p += 2;
      budget -= 2;
    }
    n += WriteChar(c);
  }
  return n;
}

// The count is in characters, not bytes, because DecodeAnsiChar moves text past a whole character
// each time. A negative result stands for an undecodable one.
uint32_t Writer::WriteMultiByte(const char* text, uint32_t count) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < count && *text != 0; i++) {
    int32_t c = DecodeAnsiChar(&text);
    n += WriteChar(c < 0 ? kReplacement : static_cast<uint32_t>(c));
  }
  return n;
}

uint32_t Writer::WriteAscii(const char* text, uint32_t count) {
  uint32_t n = 0;
  // The cast matters where char is signed: without it byte E9 would reach WriteChar as 0xFFFFFFE9
  // instead of 0xE9.
  for (uint32_t i = 0; i < count && text[i] != 0; i++) n += WriteChar(static_cast<uint8_t>(text[i]));
  return n;
}

// Here the count is in bytes, and a zero byte within an explicit count is written like any other
// character.
uint32_t Writer::WriteUtf8(const char* text, uint32_t count) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
  uint32_t left = static_cast<uint32_t>(NarrowCount(text, count));
  uint32_t n = 0;
  while (left > 0) {
    if (*p < 0x80) {
      n += WriteChar(*p++);
      left--;
      continue;
    }
    // The decoder works on copies, so a failed attempt leaves p and left where they were.
    const uint8_t* q = p;
    uint32_t budget = left;
    uint32_t c = Codec::Utf8Decode(q, budget);
    if (c == Codec::NoChar) {
      n += WriteChar(kReplacement);
      // Only one byte is given up for a failure, so decoding resumes at the very next byte and a
      // valid character after a bad byte is kept.
      p++;
      left--;
      continue;
    }
    // The step comes from the encoded length of the decoded character, 3 for U+20AC, while the
    // copies q and budget are dropped.
    uint32_t used = Codec::Utf8Length(c);
    n += WriteChar(c);
    p += used;
    left -= used;
  }
  return n;
}

namespace Private {

// A writer over a stream, which it deletes when it owns it.
class Writer_Stream : public Writer {
 public:
  Writer_Stream(OutputStream* stream, bool owned) : m_stream(stream), m_owned(owned) {}
  ~Writer_Stream() override {
    if (m_owned) delete m_stream;
  }
  // Closes the stream whether or not it is owned; ownership only decides who deletes it.
  void Close() override { m_stream->Close(); }
  OutputStream* GetStream() override { return m_stream; }

 protected:
  uint32_t Put(const void* bytes, size_t count) {
    // An empty write never reaches the stream, so bytes may be null when count is 0. The result is
    // whatever the stream reports.
    return count == 0 ? 0 : m_stream->Write(bytes, static_cast<uint32_t>(count));
  }

 private:
  OutputStream* m_stream;
  bool m_owned;
};

class Writer_Stream_Ascii : public Writer_Stream {
 public:
  using Writer_Stream::Writer_Stream;
  uint32_t WriteChar(uint32_t c) override {
    // Anything above 127 becomes a question mark and still counts as one character.
    uint8_t b = c <= 127 ? static_cast<uint8_t>(c) : '?';
    Put(&b, 1);
    return 1;
  }
  // One write replaces the base form's loop. With an explicit count, all those bytes go out, even
  // past a zero.
  uint32_t WriteAscii(const char* text, uint32_t count) override { return Put(text, NarrowCount(text, count)); }
};

// Characters that do not convert become one question mark each.
class Writer_Stream_ACP : public Writer_Stream {
 public:
  using Writer_Stream::Writer_Stream;
  uint32_t WriteChar(uint32_t c) override {
    char bytes[16];
    // Counts 1 only if the stream took some bytes, whatever the encoded length.
    return Put(bytes, EncodeAnsiChar(c, bytes, sizeof bytes)) > 0 ? 1 : 0;
  }
  // One conversion of exactly the units; a text holding a unit that does
  // not convert goes character by character, so only that one is lost.
  uint32_t WriteWide(const char16_t* text, uint32_t count) override {
    uint32_t units = static_cast<uint32_t>(WideCount(text, count));
    if (units == 0) return 0;
    char* bytes = nullptr;
    try {
      bytes = WideToAnsi(text, units, nullptr, 0);
    } catch (Exception* e) {
      // Exceptions are thrown as pointers, so the handler has to delete the one it swallows. The
      // conversion fails before anything is written, so the fallback cannot repeat output.
      delete e;
      return ByCharacters(this, text, units);
    }
    uint32_t n = Put(bytes, std::strlen(bytes));
    Free(bytes);
    // The result is in UTF-16 units rather than in converted bytes.
    return n > 0 ? units : 0;
  }
  uint32_t WriteAcp(const char* text, uint32_t count) override { return Put(text, NarrowCount(text, count)); }
};

class Writer_Stream_CP : public Writer_Stream {
 public:
  // Takes over the page and deletes it with the writer, whoever owns the stream.
  Writer_Stream_CP(OutputStream* stream, bool owned, Atomic::Private::CodePage* page)
      : Writer_Stream(stream, owned), m_codePage(page->Number()), m_page(page) {}
  ~Writer_Stream_CP() override { delete m_page; }
  uint32_t WriteChar(uint32_t c) override {
    char16_t units[2];
    std::string bytes;
    // The assignment replaces anything a failed Encode left in bytes, so a lost character yields
    // exactly one question mark.
    if (!m_page->Encode(units, Codec::Utf16Encode(c, units), bytes) || bytes.size() > 10) bytes = "?";
    Put(bytes.data(), bytes.size());
    return 1;
  }
  uint32_t WriteWide(const char16_t* text, uint32_t count) override {
    size_t units = WideCount(text, count);
    std::string bytes;
    // The whole text is converted before the first write; on failure it is redone one character at
    // a time, and only the characters that do not convert are lost.
    if (!m_page->Encode(text, units, bytes)) return ByCharacters(this, text, units);
    // Using the string's size rather than a terminator lets zero bytes in the output through.
    Put(bytes.data(), bytes.size());
    return static_cast<uint32_t>(units);
  }
  uint32_t CodePageNumber() const { return m_codePage; }

 private:
  uint32_t m_codePage;
  Atomic::Private::CodePage* m_page;
};

class Writer_Stream_UTF8 : public Writer_Stream {
 public:
  using Writer_Stream::Writer_Stream;
  uint32_t WriteChar(uint32_t c) override {
    uint8_t bytes[6];
    uint32_t n = Codec::Utf8Encode(c, bytes);
    Put(bytes, n);
    // A character for which the encoder gives no bytes writes nothing and counts 0.
    return n > 0 ? 1 : 0;
  }
  uint32_t WriteWide(const char16_t* text, uint32_t count) override {
    uint32_t units = static_cast<uint32_t>(WideCount(text, count));
    if (units == 0) return 0;
    char* bytes = nullptr;
    try {
      bytes = WideToUtf8(text, units, nullptr, 0);
    } catch (Exception* e) {
      delete e;
      // The bulk conversion reports a bad unit by throwing, and the text then goes out character
      // by character through WriteChar.
      return ByCharacters(this, text, units);
    }
    uint32_t n = Put(bytes, std::strlen(bytes));
    Free(bytes);
    return n > 0 ? units : 0;
  }
  uint32_t WriteMultiByte(const char* text, uint32_t count) override {
    // ASCII bytes are the same in UTF-8, so they need no decoding. The shortcut is kept to
    // WholeText because an explicit count is in characters and must be applied by the base form.
    if (count == WholeText && IsAscii(text)) return Put(text, std::strlen(text));
    return Writer::WriteMultiByte(text, count);
  }
  uint32_t WriteAscii(const char* text, uint32_t count) override { return Put(text, NarrowCount(text, count)); }
  // The bytes are already in the stream's encoding and go out undecoded, so the base form's
  // replacement of bad sequences does not take place here.
  uint32_t WriteUtf8(const char* text, uint32_t count) override { return Put(text, NarrowCount(text, count)); }
  // U+FEFF comes out as EF BB BF.
  uint32_t WriteByteOrderMark() override { return WriteChar(0xFEFF); }
};

// StringBuffer and String::FormatV read this writer's output back in place as char16_t, so it must
// stay plain two-byte units with nothing in between.
class Writer_Stream_UTF16LE : public Writer_Stream {
 public:
  using Writer_Stream::Writer_Stream;
  uint32_t WriteChar(uint32_t c) override {
    uint8_t bytes[4];
    // The encoder returns units, hence the doubling: U+1F600 writes the four bytes 3D D8 00 DE and
    // counts as one character.
    Put(bytes, Codec::Utf16EncodeLE(c, bytes) * 2);
    return 1;
  }
  uint32_t WriteUcs4(const uint32_t* text, uint32_t count) override {
    std::vector<uint8_t> bytes;
    uint32_t n = 0;
    for (uint32_t i = 0; i < count && text[i] != 0; i++, n++) {
      uint8_t unit[4];
      // The text is gathered first so that the stream gets a single write; n counts characters,
      // not units.
      bytes.insert(bytes.end(), unit, unit + Codec::Utf16EncodeLE(text[i], unit) * 2);
    }
    Put(bytes.data(), bytes.size());
    return n;
  }
  uint32_t WriteWide(const char16_t* text, uint32_t count) override {
    size_t units = WideCount(text, count);
    // The units are copied as they lie in memory, which matches the format on a little-endian
    // host. Nothing is decoded, so lone surrogates pass unchanged, and the result counts units,
    // two for a pair.
    Put(text, units * 2);
    return static_cast<uint32_t>(units);
  }
  uint32_t WriteByteOrderMark() override { return WriteChar(0xFEFF); }
};

// WriteWide is not overridden, so wide text takes the base route, is decoded and reaches WriteChar
// one character at a time, where the bytes are swapped: U+20AC becomes 20 AC.
class Writer_Stream_UTF16BE : public Writer_Stream {
 public:
  using Writer_Stream::Writer_Stream;
  uint32_t WriteChar(uint32_t c) override {
    uint8_t bytes[4];
    Put(bytes, Codec::Utf16EncodeBE(c, bytes) * 2);
    return 1;
  }
  uint32_t WriteUcs4(const uint32_t* text, uint32_t count) override {
    std::vector<uint8_t> bytes;
    uint32_t n = 0;
    for (uint32_t i = 0; i < count && text[i] != 0; i++, n++) {
      uint8_t unit[4];
      bytes.insert(bytes.end(), unit, unit + Codec::Utf16EncodeBE(text[i], unit) * 2);
    }
    Put(bytes.data(), bytes.size());
    return n;
  }
  uint32_t WriteByteOrderMark() override { return WriteChar(0xFEFF); }
};

class Writer_Stream_UCS4LE : public Writer_Stream {
 public:
  using Writer_Stream::Writer_Stream;
  uint32_t WriteChar(uint32_t c) override {
    uint32_t v = Codec::ToLE32(c);
    Put(&v, 4);
    return 1;
  }
  // The values go out as they lie in memory. An explicit count is written in full, whereas the
  // base form would stop at a zero.
  uint32_t WriteUcs4(const uint32_t* text, uint32_t count) override {
    uint32_t n = count == WholeText ? Codec::Ucs4Length(text) : count;
    Put(text, static_cast<size_t>(n) * 4);
    return n;
  }
  uint32_t WriteByteOrderMark() override { return WriteChar(0xFEFF); }
};

// Needs each value reordered, so strings go through the base loops and WriteChar instead of being
// written in bulk.
class Writer_Stream_UCS4BE : public Writer_Stream {
 public:
  using Writer_Stream::Writer_Stream;
  uint32_t WriteChar(uint32_t c) override {
    uint32_t v = Codec::ToBE32(c);
    Put(&v, 4);
    return 1;
  }
  uint32_t WriteByteOrderMark() override { return WriteChar(0xFEFF); }
};

}  // namespace Private

// The UCS2 codes share the UTF-16 writers, so characters above U+FFFF are written as pairs there
// too. The caller deletes the returned writer.
Writer* Writer::WriteStream(OutputStream* stream, uint32_t code, bool owned) {
  switch (code) {
    case TextFormat_Default:
    case TextFormat_ASCII:
      return new Private::Writer_Stream_Ascii(stream, owned);
    case TextFormat_UTF8:
      return new Private::Writer_Stream_UTF8(stream, owned);
    case TextFormat_UTF16LE:
    case TextFormat_UCS2LE:
      return new Private::Writer_Stream_UTF16LE(stream, owned);
    case TextFormat_UTF16BE:
    case TextFormat_UCS2BE:
      return new Private::Writer_Stream_UTF16BE(stream, owned);
    case TextFormat_UCS4LE:
      return new Private::Writer_Stream_UCS4LE(stream, owned);
    case TextFormat_UCS4BE:
      return new Private::Writer_Stream_UCS4BE(stream, owned);
    case TextFormat_ACP:
      return new Private::Writer_Stream_ACP(stream, owned);
    default:
      throw new NotImplementedException(THROW_AT, nullptr);
  }
}

Writer* Writer::WriteStreamCodePage(OutputStream* stream, uint32_t codePage, bool owned) {
  Atomic::Private::CodePage* page = Atomic::Private::CodePage::Open(codePage);
  // A null page means the code page is not supported. Otherwise the page passes to the new writer.
  if (page == nullptr) throw new NotImplementedException(THROW_AT, nullptr);
  return new Private::Writer_Stream_CP(stream, owned, page);
}

// What count measures depends on the kind: bytes for UTF-8, units for UTF-16, characters for
// UCS-4.
uint32_t Writer::WriteText(uint32_t kind, const void* text, uint32_t count) {
  switch (kind) {
    case TextFormat_UTF8:
      return WriteUtf8(static_cast<const char*>(text), count);
    case TextFormat_UTF16LE:
    case TextFormat_UCS2LE:
      return WriteWide(static_cast<const char16_t*>(text), count);
    case TextFormat_UCS4LE:
      return WriteUcs4(static_cast<const uint32_t*>(text), count);
    case TextFormat_ASCII:
      return WriteAscii(static_cast<const char*>(text), count);
    case TextFormat_ACP:
      return WriteAcp(static_cast<const char*>(text), count);
    case FormatArg_StringObject:
      // For a String the count serves as the end index of a part that begins at 0, and WholeText
      // selects all of it.
      return WriteString(static_cast<const String*>(text), 0, count);
    case TextFormat_UTF16BE:
    case TextFormat_UCS2BE:
    case TextFormat_UCS4BE:
      return WriteBigEndian(this, kind, text, count);
    default:
      throw new RuntimeException(String::FromStatic(u"Unsupported Text format"), THROW_AT, nullptr);
  }
}

}  // namespace Atomic::IO
