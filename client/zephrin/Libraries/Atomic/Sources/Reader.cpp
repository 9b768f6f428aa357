// Text readers: the read-ahead, the decodings, lines, the choice by code
// and by name, detection from bytes; and what writers and Strings read
// through them.
#include <cstdio>
#include <cstring>
#include <string>

#include "client/zephrin/Libraries/Atomic/Sources/AtomicChar.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicCodec.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicException.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicReader.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicStringBuffer.h"
#include "client/zephrin/Libraries/Atomic/Sources/Posix/CodePagePosix.h"

namespace Atomic::IO {

String* Reader::ReadAll() {
  StringBuffer buffer;
  bool any = false;
  for (uint32_t c = Read(); c != EndOfText; c = Read()) {
    buffer.Append(static_cast<char32_t>(c));
    any = true;
  }
  return any ? buffer.ToString() : nullptr;
}

String* Reader::ReadLine() {
  StringBuffer buffer;
  bool any = false;
  for (;;) {
    uint32_t c = Read();
    if (c == EndOfText) return any ? buffer.ToString() : nullptr;
    if (c == 13) continue;
    if (c == 10 || c == 0) return buffer.ToString();
    buffer.Append(static_cast<char32_t>(c));
    any = true;
  }
}

namespace Private {

// The read-ahead shared by every decoding: bytes not yet decoded, always
// from the start of the buffer.
class Reader_Stream : public Reader {
 public:
  Reader_Stream(InputStream* stream, bool owned) : m_stream(stream), m_owned(owned) {}
  ~Reader_Stream() override {
    if (m_owned) delete m_stream;
  }
  double GetProgress() override { return m_stream->GetProgress(); }
  bool HasMore() override {
    Fill(false);
    return m_held > 0;
  }
  void Close() override { m_stream->Close(); }
  InputStream* GetStream() override { return m_stream; }

 protected:
  // Plain: tops up below 16 bytes held. Line-aware: only while no line feed
  // (of the unit size and byte order given) is held.
  void Fill(bool lineAware, uint32_t unit = 1, bool bigEndian = false) {
    if (m_held >= 16) return;
    if (lineAware && HoldsLineFeed(unit, bigEndian)) return;
    uint32_t got = m_stream->Read(m_buffer + m_held, 32 - m_held);
    m_held += got;
  }
  void Consume(uint32_t n) {
    std::memmove(m_buffer, m_buffer + n, m_held - n);
    m_held -= n;
  }
  bool HoldsLineFeed(uint32_t unit, bool bigEndian) const {
    if (unit == 1) return std::memchr(m_buffer, 0x0A, m_held) != nullptr;
    for (uint32_t i = 0; i + 1 < m_held; i += 2) {
      if (bigEndian ? (m_buffer[i] == 0 && m_buffer[i + 1] == 0x0A) : (m_buffer[i] == 0x0A && m_buffer[i + 1] == 0))
        return true;
    }
    return false;
  }

  InputStream* m_stream;
  uint8_t m_buffer[32] = {};
  uint32_t m_held = 0;
  bool m_owned;
};

class Reader_Stream_Ascii : public Reader_Stream {
 public:
  using Reader_Stream::Reader_Stream;
  uint32_t Read() override {
    Fill(true);
    if (m_held == 0) return EndOfText;
    uint8_t b = m_buffer[0];
    Consume(1);
    return b > 127 ? '?' : b;
  }
  // A line that fits the read-ahead is cut from it directly: inner CRs stay,
  // a NUL does not end it.
  String* ReadLine() override {
    Fill(true);
    for (uint32_t i = 0; i < m_held; i++) {
      if (m_buffer[i] > 127) m_buffer[i] = '?';
    }
    const void* lf = std::memchr(m_buffer, 0x0A, m_held);
    if (lf == nullptr) return Reader::ReadLine();
    uint32_t i = static_cast<uint32_t>(static_cast<const uint8_t*>(lf) - m_buffer);
    uint32_t n = i > 0 && m_buffer[i - 1] == 13 ? i - 1 : i;
    char16_t units[32];
    for (uint32_t k = 0; k < n; k++) units[k] = m_buffer[k];
    Consume(i + 1);
    return String::FromWide(units, n);
  }
};

// ANSI is UTF-8: one whole sequence converted strictly; the end of input
// when it does not convert.
class Reader_Stream_ACP : public Reader_Stream {
 public:
  using Reader_Stream::Reader_Stream;
  uint32_t Read() override {
    Fill(true);
    if (m_held == 0) return EndOfText;
    char bytes[8] = {};
    uint32_t n = 1;
    uint8_t lead = m_buffer[0];
    if ((lead & 0xE0) == 0xC0) n = 2;
    if ((lead & 0xF0) == 0xE0) n = 3;
    if ((lead & 0xF8) == 0xF0) n = 4;
    if (n > m_held) n = m_held;  // a lead byte at the end of the input alone
    std::memcpy(bytes, m_buffer, n);
    const char* cursor = bytes;
    int32_t c = DecodeAnsiChar(&cursor);
    if (c < 0 || static_cast<uint32_t>(cursor - bytes) != n) return EndOfText;
    Consume(n);
    return static_cast<uint32_t>(c);
  }
};

class Reader_Stream_CP : public Reader_Stream {
 public:
  Reader_Stream_CP(InputStream* stream, bool owned, Atomic::Private::CodePage* page)
      : Reader_Stream(stream, owned), m_codePage(page->Number()), m_page(page) {}
  ~Reader_Stream_CP() override { delete m_page; }
  uint32_t Read() override {
    Fill(true);
    if (m_held == 0) return EndOfText;
    // The shortest run of bytes that makes a character.
    for (uint32_t n = 1; n <= m_held && n <= 4; n++) {
      std::u16string units;
      size_t consumed = 0;
      if (!m_page->Decode(reinterpret_cast<const char*>(m_buffer), n, units, &consumed)) return EndOfText;
      if (units.empty()) continue;
      Consume(static_cast<uint32_t>(consumed));
      const uint8_t* p = reinterpret_cast<const uint8_t*>(units.data());
      uint32_t budget = static_cast<uint32_t>(units.size() * 2);
      uint32_t c = Codec::Utf16DecodeLE(p, budget);
      return c != Codec::NoChar ? c : units[0];
    }
    return EndOfText;
  }
  uint32_t CodePageNumber() const { return m_codePage; }

 private:
  uint32_t m_codePage;
  Atomic::Private::CodePage* m_page;
};

class Reader_Stream_UTF8 : public Reader_Stream {
 public:
  using Reader_Stream::Reader_Stream;
  uint32_t Read() override {
    Fill(true);
    const uint8_t* p = m_buffer;
    uint32_t budget = m_held;
    uint32_t c = Codec::Utf8Decode(p, budget);
    if (c == Codec::NoChar) return EndOfText;
    Consume(m_held - budget);
    return c;
  }
};

class Reader_Stream_UTF16LE : public Reader_Stream {
 public:
  using Reader_Stream::Reader_Stream;
  uint32_t Read() override {
    Fill(true, 2, false);
    const uint8_t* p = m_buffer;
    uint32_t budget = m_held;
    uint32_t c = Codec::Utf16DecodeLE(p, budget);
    if (c == Codec::NoChar) return EndOfText;
    Consume(m_held - budget);
    return c;
  }
};

class Reader_Stream_UTF16BE : public Reader_Stream {
 public:
  using Reader_Stream::Reader_Stream;
  uint32_t Read() override {
    Fill(true, 2, true);
    const uint8_t* p = m_buffer;
    uint32_t budget = m_held;
    uint32_t c = Codec::Utf16DecodeBE(p, budget);
    if (c == Codec::NoChar) return EndOfText;
    Consume(m_held - budget);
    return c;
  }
};

class Reader_Stream_UCS4LE : public Reader_Stream {
 public:
  using Reader_Stream::Reader_Stream;
  uint32_t Read() override {
    Fill(false);
    if (m_held < 4) return EndOfText;
    uint32_t c = Codec::Read32LE(m_buffer);
    Consume(4);
    return c;
  }
};

class Reader_Stream_UCS4BE : public Reader_Stream {
 public:
  using Reader_Stream::Reader_Stream;
  uint32_t Read() override {
    Fill(false);
    if (m_held < 4) return EndOfText;
    uint32_t c = Codec::Read32BE(m_buffer);
    Consume(4);
    return c;
  }
};

}  // namespace Private

Reader* Reader::ReadStream(InputStream* stream, uint32_t code, bool owned) {
  switch (code) {
    case TextFormat_Default:
    case TextFormat_ASCII:
      return new Private::Reader_Stream_Ascii(stream, owned);
    case TextFormat_UTF8:
      return new Private::Reader_Stream_UTF8(stream, owned);
    case TextFormat_UTF16LE:
    case TextFormat_UCS2LE:
      return new Private::Reader_Stream_UTF16LE(stream, owned);
    case TextFormat_UTF16BE:
    case TextFormat_UCS2BE:
      return new Private::Reader_Stream_UTF16BE(stream, owned);
    case TextFormat_UCS4LE:
      return new Private::Reader_Stream_UCS4LE(stream, owned);
    case TextFormat_UCS4BE:
      return new Private::Reader_Stream_UCS4BE(stream, owned);
    case TextFormat_ACP:
      return new Private::Reader_Stream_ACP(stream, owned);
    default:
      throw new NotImplementedException(THROW_AT, nullptr);
  }
}

Reader* Reader::ReadStreamOD(InputStream* stream, const String* name, bool owned) {
  struct Named {
    const char16_t* name;
    uint32_t code;
  };
  static constexpr Named kNames[] = {
      {u"UTF8", TextFormat_UTF8},       {u"UTF-8", TextFormat_UTF8},      {u"ASCII", TextFormat_ASCII},
      {u"ACP", TextFormat_ACP},         {u"UTF16LE", TextFormat_UTF16LE}, {u"UCS2LE", TextFormat_UTF16LE},
      {u"UTF16BE", TextFormat_UTF16BE}, {u"UCS2BE", TextFormat_UTF16BE},  {u"UTF16", TextFormat_UTF16LE},
      {u"UTF-16", TextFormat_UTF16LE},  {u"UCS2", TextFormat_UTF16LE},    {u"UCS-2", TextFormat_UTF16LE},
      {u"UCS4BE", TextFormat_UCS4BE},   {u"UCS4LE", TextFormat_UCS4LE},   {u"UCS4", TextFormat_UCS4LE},
      {u"UCS-4", TextFormat_UCS4LE},
  };
  if (name != nullptr) {
    for (const Named& n : kNames) {
      if (name->EqualsIgnoreCase(n.name)) return ReadStream(stream, n.code, owned);
    }
    // "CP" and a decimal number, the prefix in capitals.
    const char16_t* p = name->GetChars();
    if (p[0] == u'C' && p[1] == u'P' && p[2] >= u'0' && p[2] <= u'9') {
      uint64_t number = 0;
      for (p += 2; *p >= u'0' && *p <= u'9' && number <= 0xFFFFFFFF; p++) number = number * 10 + (*p - u'0');
      if (number <= 0xFFFFFFFF) {
        if (Atomic::Private::CodePage* page = Atomic::Private::CodePage::Open(static_cast<uint32_t>(number)))
          return new Private::Reader_Stream_CP(stream, owned, page);
      }
    }
  }
  throw new NotImplementedException(THROW_AT, String::FromStatic(u"Reader::ReadStreamOD(\"$0\")"),
                                    FormatArg_StringObject, name, FormatArg_End);
}

uint32_t DetectTextFormat(const void* data, uint32_t size) {
  const uint8_t* b = static_cast<const uint8_t*>(data);
  if (size < 2) return TextFormat_ACP;
  if (b[0] == 0xFF && b[1] == 0xFE) return TextFormat_UTF16LE;
  if (b[0] == 0xFE && b[1] == 0xFF) return TextFormat_UTF16BE;
  if (size >= 3) {
    const uint8_t* p = b;
    uint32_t budget = size;
    if (Codec::Utf8Decode(p, budget) == 0xFEFF) return TextFormat_UTF8;
  }
  if (size >= 4 && b[0] == 0 && b[1] == 0 && b[2] == 0xFE && b[3] == 0xFF) return TextFormat_UCS4BE;
  uint32_t guess = 0;
  if (size > 2 && size % 2 == 0) {
    if (b[0] != 0 && b[1] == 0) guess = TextFormat_UTF16LE;
    if (b[0] == 0 && b[1] != 0) guess = TextFormat_UTF16BE;
  }
  if (size > 4 && size % 4 == 0) {
    if (b[0] != 0 && b[1] == 0 && b[2] == 0 && b[3] == 0) return TextFormat_UCS4LE;
    if (b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] != 0) guess = TextFormat_UCS4BE;
  }
  return guess != 0 ? guess : TextFormat_ACP;
}

uint32_t Writer::Copy(Reader* reader, uint32_t max) {
  uint32_t n = 0;
  while (max == WholeText || n < max) {
    uint32_t c = reader->Read();
    if (c == EndOfText) break;
    WriteChar(c);
    n++;
  }
  return n;
}

// The big-endian forms of WriteText, read back through their readers.
uint32_t WriteBigEndian(Writer* writer, uint32_t kind, const void* text, uint32_t count) {
  const uint8_t* bytes = static_cast<const uint8_t*>(text);
  uint32_t size;
  if (kind == TextFormat_UCS4BE) {
    uint32_t n = count;
    if (n == WholeText) {
      for (n = 0; bytes[4 * n] | bytes[4 * n + 1] | bytes[4 * n + 2] | bytes[4 * n + 3];) n++;
    }
    size = n * 4;
  } else {
    uint32_t n = count;
    if (n == WholeText) {
      for (n = 0; bytes[2 * n] | bytes[2 * n + 1];) n++;
    }
    size = n * 2;
  }
  ByteArrayInputStream stream(text, size);
  Reader* reader = Reader::ReadStream(&stream, kind);
  uint32_t n = writer->Copy(reader, WholeText);
  delete reader;
  return n;
}

}  // namespace Atomic::IO

namespace Atomic {

IO::Reader* String::OpenReader() const {
  return IO::Reader::ReadStream(new IO::ByteArrayInputStream(m_chars, Length() * 2), TextFormat_UTF16LE, true);
}

}  // namespace Atomic
