// Readers: one table of (bytes, reader) to the lines read; characters at
// the edges of each decoding; the choice by name; detection.
#include <string>
#include <vector>

#include "client/zephrin/Libraries/Atomic/tests/atomic_fixture.h"

using namespace Atomic;
using namespace Atomic::IO;

namespace {

using Lines = std::vector<std::u16string>;
const std::u16string kNull = u"<null>";

class AtomicReaderTest : public AtomicTest {
 protected:
  // Every ReadLine result until the end ("<null>" for no string).
  static Lines LinesOf(const std::string& bytes, uint32_t code) {
    ByteArrayInputStream stream(bytes.data(), static_cast<uint32_t>(bytes.size()));
    Reader* r = Reader::ReadStream(&stream, code);
    std::vector<std::u16string> lines;
    for (;;) {
      String* line = r->ReadLine();
      lines.push_back(U(line));
      if (line == nullptr) break;
    }
    delete r;
    return lines;
  }
  static std::vector<uint32_t> Chars(const std::string& bytes, uint32_t code, int reads) {
    ByteArrayInputStream stream(bytes.data(), static_cast<uint32_t>(bytes.size()));
    Reader* r = Reader::ReadStream(&stream, code);
    std::vector<uint32_t> out;
    for (int i = 0; i < reads; i++) out.push_back(r->Read());
    delete r;
    return out;
  }
};

TEST_F(AtomicReaderTest, LinesOfEveryReader) {
  std::string longLine(40, 'x');
  struct Case {
    std::string bytes;
    uint32_t code;
    Lines lines;
  } cases[] = {
      {"\x41\xE9\x0D\x42\x0A", 32, {u"A?\rB", kNull}},         // the ASCII reader keeps inner CRs
      {"\x41\xC3\xA9\x0D\x42\x0A", 33, {u"A\u00E9B", kNull}},  // the general form drops them
      {"abc", 16, {u"abc", kNull}},
      {"\n\n", 16, {u"", u"", kNull}},
      {"\n\n", 32, {u"", u"", kNull}},
      {"a\r\nb", 32, {u"a", u"b", kNull}},
      {std::string("a\0b\nc", 5), 16, {u"a", u"b", u"c", kNull}},
      {std::string("a\0b\nc", 5), 32, {u"a", u"c", kNull}},  // the NUL stays in the held line (a String ends there)
      {std::string("a\0\0\0b\0\n\0", 8), 17, {u"a", u"b", kNull}},       // a NUL ends a UTF-16 line
      {std::string("\0a\0\n", 4), 18, {u"a", kNull}},
      {longLine + "\r" + longLine + "\n", 32, {std::u16string(80, u'x'), kNull}},  // longer than the read-ahead
      {"\r", 16, {kNull}},
      {"", 16, {kNull}},
  };
  for (const Case& k : cases) EXPECT_EQ(LinesOf(k.bytes, k.code), k.lines) << k.code << " " << k.bytes.size();
}

TEST_F(AtomicReaderTest, CharactersAtTheEdges) {
  const uint32_t end = EndOfText;
  EXPECT_EQ(Chars("\x61\x80\x62", 16, 3), (std::vector<uint32_t>{'a', end, end}));
  EXPECT_EQ(Chars("\xE2\x82", 16, 1), (std::vector<uint32_t>{end}));
  EXPECT_EQ(Chars("\xFC\x84\x80\x80\x80\x80", 16, 2), (std::vector<uint32_t>{0x4000000, end}));  // six bytes
  EXPECT_EQ(Chars(std::string("\xD8\x3D\xDE\x00", 4), 18, 2), (std::vector<uint32_t>{0x1F600, end}));
  EXPECT_EQ(Chars("\x3D\xD8", 17, 1), (std::vector<uint32_t>{end}));  // half a pair
  EXPECT_EQ(Chars(std::string("\0\0\x11\0", 4), 21, 2), (std::vector<uint32_t>{0x110000, end}));
  EXPECT_EQ(Chars(std::string("\0\x01\xF6\0\x01", 5), 22, 2), (std::vector<uint32_t>{0x1F600, end}));
  EXPECT_EQ(Chars("\xE9z", 33, 2), (std::vector<uint32_t>{end, end}));  // not UTF-8: the end of input
  EXPECT_EQ(Chars("\xC3", 33, 1), (std::vector<uint32_t>{end}));        // a lead byte at the end alone

  // After a byte that does not decode the reader still holds bytes.
  std::string bad = "a\x80z";
  ByteArrayInputStream stream(bad.data(), 3);
  Reader* r = Reader::ReadStream(&stream, 16);
  r->Read();
  EXPECT_EQ(r->Read(), end);
  EXPECT_TRUE(r->HasMore());
  EXPECT_DOUBLE_EQ(r->GetProgress(), 1.0);
  EXPECT_EQ(r->GetStream(), &stream);
  delete r;

  ByteArrayInputStream empty(nullptr, 0);
  Reader* e = Reader::ReadStream(&empty, 32);
  EXPECT_FALSE(e->HasMore());
  EXPECT_EQ(e->ReadAll(), nullptr);
  delete e;
  ByteArrayInputStream all("x\ny", 3);
  Reader* a = Reader::ReadStream(&all, 16);
  EXPECT_EQ(U(a->ReadAll()), u"x\ny");
  delete a;
}

TEST_F(AtomicReaderTest, ChoiceByCodeAndByName) {
  EXPECT_NE(Thrown<NotImplementedException>([] {
              ByteArrayInputStream s(nullptr, 0);
              Reader::ReadStream(&s, 34);
            }),
            nullptr);
  struct Case {
    const char16_t* name;
    std::string bytes;
    uint32_t first;  // EndOfText: the name fails
  } cases[] = {
      {u"utf-16", std::string("A\0", 2), 'A'},     {u"UCS2BE", std::string("\0A", 2), 'A'},
      {u"utf8", "\xC3\xA9", 0xE9},                 {u"ascii", "\xE9", '?'},
      {u"Acp", "\xC3\xA9", 0xE9},                  {u"ucs-4", std::string("A\0\0\0", 4), 'A'},
      {u"UCS4BE", std::string("\0\0\0A", 4), 'A'}, {u"CP1252", "\x80", 0x20AC},
      {u"CP1252", "\xE9", 0xE9},                   {u"cp1252", "", EndOfText},
      {u"CP99999", "", EndOfText},                 {u"CP", "", EndOfText},
      {u"latin1", "", EndOfText},
  };
  for (const Case& k : cases) {
    ByteArrayInputStream s(k.bytes.data(), static_cast<uint32_t>(k.bytes.size()));
    if (k.first == EndOfText) {
      auto* e = Thrown<NotImplementedException>([&] { Reader::ReadStreamOD(&s, S(k.name)); });
      ASSERT_NE(e, nullptr) << U(S(k.name)).size();
      EXPECT_EQ(U(e->GetMessage()), u"Reader::ReadStreamOD(\"" + std::u16string(k.name) + u"\")");
    } else {
      Reader* r = Reader::ReadStreamOD(&s, S(k.name));
      EXPECT_EQ(r->Read(), k.first) << U(S(k.name)).size();
      delete r;
    }
  }
}

TEST_F(AtomicReaderTest, DetectTextFormat) {
  struct Case {
    std::string bytes;
    uint32_t code;
  } cases[] = {
      {"A", 33},
      {"", 33},
      {std::string("A\0B\0", 4), 17},
      {std::string("A\0\0\0B\0\0\0", 8), 21},
      {std::string("\0\0\0A\0\0\0B", 8), 22},
      {std::string("\0\0\xFE\xFF", 4), 22},
      {"\xEF\xBB\xBF", 16},
      {std::string("\xFF\xFE\0\0", 4), 17},
      {"\xFE\xFF", 18},
      {std::string("\0A\0B", 4), 18},
      {std::string("A\0B", 3), 33},  // odd: no guess
      {"AB", 33},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(DetectTextFormat(k.bytes.data(), static_cast<uint32_t>(k.bytes.size())), k.code) << k.bytes.size();
  }
}

TEST_F(AtomicReaderTest, StringsReadThemselves) {
  String* s = S(u"one\r\ntwo\U0001F600");
  Reader* r = s->OpenReader();
  EXPECT_EQ(U(r->ReadLine()), u"one");
  EXPECT_EQ(U(r->ReadLine()), u"two\U0001F600");
  EXPECT_EQ(r->ReadLine(), nullptr);
  delete r;
}

TEST_F(AtomicReaderTest, WriteTextOfTheBigEndianKinds) {
  ByteArrayOutputStream out;
  Writer* w = Writer::WriteStream(&out, 16);
  const uint8_t be16[] = {0xD8, 0x3D, 0xDE, 0x00, 0x00, 0x41, 0, 0};
  w->WriteText(18, be16, WholeText);
  w->WriteText(20, be16 + 4, 1);
  const uint8_t be32[] = {0, 0, 0x20, 0xAC, 0, 0, 0, 0};
  w->WriteText(22, be32, WholeText);
  delete w;
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out.GetData()), out.GetSize()), "\xF0\x9F\x98\x80" "AA\xE2\x82\xAC");
}

}  // namespace
