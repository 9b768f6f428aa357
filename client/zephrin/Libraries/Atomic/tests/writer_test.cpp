// The writers byte for byte, the "$N" formatter, String formatting and the
// formatted exception messages.
#include <clocale>
#include <functional>
#include <string>
#include <vector>

#include "client/zephrin/Libraries/Atomic/tests/atomic_fixture.h"

using namespace Atomic;
using namespace Atomic::IO;
using Bytes = std::vector<uint8_t>;

namespace {

// Checks the bytes a Writer puts into a stream for a given encoding code, and the text the
// formatter builds from tagged arguments. Written sends one operation through a new writer into a
// memory stream and returns the bytes. Formatted gathers its variable arguments into a list and
// hands it to String::FormatV. Arguments come as a kind followed by its value, and FormatArg_End
// must close them, since nothing else tells where they stop. Exception messages take the same
// placeholders and kinds.
class AtomicWriterTest : public AtomicTest {
 protected:
  // The bytes op writes through a writer of code into a memory stream.
  static Bytes Written(uint32_t code, const std::function<void(Writer*)>& op) {
    // The stream is declared first and stays owned here: deleting the writer must not delete it,
    // because its data is read afterwards.
    ByteArrayOutputStream stream;
    Writer* w = Writer::WriteStream(&stream, code);
    op(w);
    delete w;
    return Bytes(stream.GetData(), stream.GetData() + stream.GetSize());
  }
  static std::u16string Formatted(const char16_t* format, ...) {
    va_list ap;
    va_start(ap, format);
    // The arguments are taken from ap here, before va_end; the list is used only after that.
    FormatArguments arguments(ap);
    va_end(ap);
    String* text = String::FormatV(String::FromStatic(format), arguments.List());
    // The text is copied up to its first zero unit, so the result no longer depends on the String.
    return text->GetChars();
  }
};

TEST_F(AtomicWriterTest, EncodingsByteForByte) {
  String* seven = S(u"abcdefg");
  // One row is one operation on a fresh writer; what labels a failure. Codes 17 and 18 turn
  // 0x1F600 into a pair: less 0x10000 it is 0xF600, whose upper ten bits 0x3D give D83D and lower
  // ten bits 0x200 give DE00. Code 17 stores that as 3D D8 00 DE, code 18 as D8 3D DE 00.
  struct Case {
    const char* what;
    uint32_t code;
    std::function<void(Writer*)> op;
    Bytes bytes;
  } cases[] = {
      {"ascii char", 32, [](Writer* w) { w->WriteChar(0xE9); }, {0x3F}},
      {"ascii bytes", 32, [](Writer* w) { w->WriteAscii("\xE9", WholeText); }, {0xE9}},
      {"ascii default code", 0, [](Writer* w) { w->WriteChar('A'); }, {0x41}},
      {"utf8 too large", 16, [](Writer* w) { w->WriteChar(0x80000000); }, {}},
      {"utf8 euro", 16, [](Writer* w) { w->WriteChar(0x20AC); }, {0xE2, 0x82, 0xAC}},
      {"utf8 wide 2 of 3", 16, [](Writer* w) { w->WriteWide(u"A\u00E9B", 2); }, {0x41, 0xC3, 0xA9}},
      {"utf8 lone surrogate", 16, [](Writer* w) { w->WriteWide(u"a\xD800z", 3); }, {0x61, 0xED, 0xA0, 0x80, 0x7A}},
      {"utf8 bytes", 16, [](Writer* w) { w->WriteUtf8("\xFF\x01", WholeText); }, {0xFF, 0x01}},
      {"utf16le pair", 17, [](Writer* w) { w->WriteChar(0x1F600); }, {0x3D, 0xD8, 0x00, 0xDE}},
      {"ucs2le is utf16le", 19, [](Writer* w) { w->WriteChar(0x1F600); }, {0x3D, 0xD8, 0x00, 0xDE}},
      {"utf16be pair", 18, [](Writer* w) { w->WriteChar(0x1F600); }, {0xD8, 0x3D, 0xDE, 0x00}},
      {"utf16be ucs4", 20, [](Writer* w) {
         // The zero ends the text for WholeText and is not written itself.
         const uint32_t t[] = {0x41, 0x20AC, 0};
         w->WriteUcs4(t, WholeText);
       }, {0x00, 0x41, 0x20, 0xAC}},
      {"utf16le ucs4 count", 17, [](Writer* w) {
         // The count is in code points: two of them make six bytes, and 0x42 is left out.
         const uint32_t t[] = {0x41, 0x1F600, 0x42};
         w->WriteUcs4(t, 2);
       }, {0x41, 0x00, 0x3D, 0xD8, 0x00, 0xDE}},
      {"utf16le wide", 17, [](Writer* w) { w->WriteWide(u"\xD800z", WholeText); }, {0x00, 0xD8, 0x7A, 0x00}},
      {"ucs4le", 21, [](Writer* w) { w->WriteChar(0x1F600); }, {0x00, 0xF6, 0x01, 0x00}},
      {"ucs4be", 22, [](Writer* w) { w->WriteChar(0x1F600); }, {0x00, 0x01, 0xF6, 0x00}},
      {"utf8 mark", 16, [](Writer* w) { w->WriteByteOrderMark(); }, {0xEF, 0xBB, 0xBF}},
      {"utf16le mark", 17, [](Writer* w) { w->WriteByteOrderMark(); }, {0xFF, 0xFE}},
      {"utf16be mark", 18, [](Writer* w) { w->WriteByteOrderMark(); }, {0xFE, 0xFF}},
      {"ucs4le mark", 21, [](Writer* w) { w->WriteByteOrderMark(); }, {0xFF, 0xFE, 0x00, 0x00}},
      {"ucs4be mark", 22, [](Writer* w) { w->WriteByteOrderMark(); }, {0x00, 0x00, 0xFE, 0xFF}},
      {"ascii mark", 32, [](Writer* w) { w->WriteByteOrderMark(); }, {}},
      {"ansi mark", 33, [](Writer* w) { w->WriteByteOrderMark(); }, {}},
      {"ansi char", 33, [](Writer* w) { w->WriteChar(0xE9); }, {0xC3, 0xA9}},
      {"ansi lone surrogate", 33, [](Writer* w) { w->WriteChar(0xDC00); }, {'?'}},
      {"ansi wide keeps the rest", 33, [](Writer* w) { w->WriteWide(u"a\xDC00\u00E9", WholeText); },
       {'a', '?', 0xC3, 0xA9}},
      {"ansi bytes", 33, [](Writer* w) { w->WriteAcp("\xE9", WholeText); }, {0xE9}},
      {"string 2 to 5", 16, [seven](Writer* w) { w->WriteString(seven, 2, 5); }, {'c', 'd', 'e'}},
      {"object", 16, [seven](Writer* w) { w->WriteObject(seven, 5, WholeText); }, {'f', 'g'}},
      {"multibyte general", 17, [](Writer* w) { w->WriteMultiByte("\xC3\xA9\x80z", 2); }, {0xE9, 0, 0xFD, 0xFF}},
      {"utf8 general", 17, [](Writer* w) { w->WriteUtf8("a\xE2\x82\xAC\x80", WholeText); },
       {'a', 0, 0xAC, 0x20, 0xFD, 0xFF}},
      {"ascii general", 17, [](Writer* w) { w->WriteAscii("a\xE9", WholeText); }, {'a', 0, 0xE9, 0}},
      {"text utf8", 17, [](Writer* w) { w->WriteText(16, "\xC3\xA9", WholeText); }, {0xE9, 0}},
      {"text ucs4", 16, [](Writer* w) {
         // The first argument of WriteText names the source's encoding, 21 here, while the
         // writer's own code 16 decides the output.
         const uint32_t t[] = {0x20AC, 0};
         w->WriteText(21, t, WholeText);
       }, {0xE2, 0x82, 0xAC}},
      {"text string", 16, [seven](Writer* w) { w->WriteText(34, seven, 2); }, {'a', 'b'}},
  };
  // Bytes already in the writer's encoding pass unchanged, even malformed ones: code 16 keeps FF
  // 01. Bytes that need converting are decoded first, and a stray 0x80 becomes U+FFFD. A lone
  // surrogate is kept by UTF-8 as ED A0 80, but code 33 replaces it with '?'. The multibyte count
  // is in characters: 2 covers the two bytes of é and the stray byte.
  for (const Case& k : cases) EXPECT_EQ(Written(k.code, k.op), k.bytes) << k.what;
}

TEST_F(AtomicWriterTest, CodePagesThroughIconv) {
  ByteArrayOutputStream stream;
  Writer* w = Writer::WriteStreamCodePage(&stream, 1252);
  // Code page 1252 has single bytes for both: 0x80 for the euro sign and 0xE9 for é.
  w->WriteWide(u"\u20AC\u00E9", WholeText);
  w->WriteChar(0x100);  // not in 1252
  // A character without a 1252 byte becomes '?' and its neighbours are still written.
  w->WriteWide(u"a\u0100b", WholeText);
  delete w;
  EXPECT_EQ(Bytes(stream.GetData(), stream.GetData() + stream.GetSize()), (Bytes{0x80, 0xE9, '?', 'a', '?', 'b'}));
  // An unknown code page is refused when the writer is made, not at its first write.
  EXPECT_NE(Thrown<NotImplementedException>([&] { Writer::WriteStreamCodePage(&stream, 99999); }), nullptr);
  ByteArrayOutputStream utf8;
  w = Writer::WriteStreamCodePage(&utf8, 65001);
  w->WriteChar(0x20AC);
  delete w;
  EXPECT_EQ(utf8.GetSize(), 3u);
}

TEST_F(AtomicWriterTest, UnknownCodesAndKinds) {
  ByteArrayOutputStream stream;
  // 34 is a kind WriteText accepts for String objects, but no encoding a stream can be written in.
  auto* e = Thrown<NotImplementedException>([&] { Writer::WriteStream(&stream, 34); });
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->GetMessage(), nullptr);
  Writer* w = Writer::WriteStream(&stream, 17);
  auto* r = Thrown<RuntimeException>([&] { w->WriteText(40, "x", 1); });
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(U(r->GetDescription()), u"Unsupported Text format");
  // The start equals the length of 7, which raises even with WholeText as the end.
  EXPECT_NE(Thrown<StringIndexOutOfBoundsException>([&] { w->WriteString(S(u"abcdefg"), 7, WholeText); }), nullptr);
  EXPECT_EQ(w->GetStream(), &stream);
  delete w;
  EXPECT_EQ(stream.GetSize(), 0u);  // nothing written by a failed call, no mark ever
}

TEST_F(AtomicWriterTest, Formatter) {
  String* two = S(u"ab");
  // Options stand in brackets between "$" and the argument's index: a leading 0 pads with zeros
  // and 5 is the least width.
  EXPECT_EQ(Formatted(u"$[05]0", FormatArg_Int32, 42, FormatArg_End), u"00042");
  // A negative width pads on the right.
  EXPECT_EQ(Formatted(u"$[-5]0|", FormatArg_StringObject, two, FormatArg_End), u"ab   |");
  EXPECT_EQ(Formatted(u"$[08x]0", FormatArg_UInt32, 255u, FormatArg_End), u"000000ff");
  EXPECT_EQ(Formatted(u"$[08X]0", FormatArg_UInt32, 255u, FormatArg_End), u"000000FF");
  // The hexadecimal option is ignored for a signed argument: 255 stays decimal, though the
  // unsigned kinds print in hexadecimal.
  EXPECT_EQ(Formatted(u"$[x]0", FormatArg_Int32, 255, FormatArg_End), u"255");
  // An index beyond the arguments yields no text and no error.
  EXPECT_EQ(Formatted(u"<$3>", FormatArg_Int32, 1, FormatArg_End), u"<>");
  EXPECT_EQ(Formatted(u"no placeholders", FormatArg_End), u"no placeholders");
  // A null text counts as empty, yet the width still applies and gives four blanks.
  EXPECT_EQ(Formatted(u"[$[4]0]", TextFormat_UTF8, static_cast<const char*>(nullptr), FormatArg_End), u"[    ]");
  // "$$" is one literal "$", so the 1 after it is plain text. Placeholders may name arguments in
  // any order; the second "-" before 3 is the number's sign.
  EXPECT_EQ(Formatted(u"$$1 $1-$0", FormatArg_Int32, -3, FormatArg_Int64, int64_t{-9000000000}, FormatArg_End),
            u"$1 -9000000000--3");
  // é is two bytes but one character, so width 4 adds three blanks. The surrogate pair also counts
  // once, so -3 adds two.
  EXPECT_EQ(Formatted(u"$[4]0|$[-3]1|", TextFormat_UTF8, "\xC3\xA9", TextFormat_UTF16LE, u"\U0001F600", FormatArg_End),
            u"   \u00E9|\U0001F600  |");  // widths count characters
  // A precision has no effect on an integer; only the width 6 counts.
  EXPECT_EQ(Formatted(u"$[6.2]0", FormatArg_UInt64, uint64_t{7}, FormatArg_End), u"     7");
  EXPECT_EQ(Formatted(u"$[x]0", FormatArg_UInt64, uint64_t{0xABCDEF0123}, FormatArg_End), u"abcdef0123");
  // C++ promotes a float among variable arguments to double, so 0.1 may be passed as a double
  // under FormatArg_Float.
  EXPECT_EQ(Formatted(u"$0 $1", FormatArg_Double, 1.5, FormatArg_Float, 0.1, FormatArg_End), u"1.500000 0.100000");
  const uint32_t cps[] = {'x', 0x1F600, 0};
  EXPECT_EQ(Formatted(u"$0$1$2", TextFormat_UCS4LE, cps, TextFormat_ASCII, "a", TextFormat_ACP, "\xC3\xA9",
                      FormatArg_End),
            u"x\U0001F600a\u00E9");
  auto* e = Thrown<InvalidArgumentException>([] { Formatted(u"$0", 99u, 1, FormatArg_End); });
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->GetMessage(), nullptr);
  FormatArg bad[1];
  bad[0].kind = 99;
  // The text has no placeholder, so the bad kind must be found by checking the list itself.
  EXPECT_NE(Thrown<InvalidArgumentException>([&] { String::FormatV(S(u"x"), FormatArgList{bad, 1}); }), nullptr);
  EXPECT_EQ(U(String::Format(S(u"$0 rows"), FormatArg_UInt32, 12u, FormatArg_End)), u"12 rows");

  // A host's decimal comma changes no number.
  std::string saved = std::setlocale(LC_NUMERIC, nullptr);
  // setlocale returns null where this locale is not installed, and the check is then skipped.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr) {
    EXPECT_EQ(Formatted(u"$0", FormatArg_Double, 1.5, FormatArg_End), u"1.500000");
  }
  // The locale is process-wide and must be restored. saved holds a copy, because a later setlocale
  // call may overwrite the string it returned.
  std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST_F(AtomicWriterTest, ExceptionMessagesAreFormatted) {
  // Width 4 pads "ab" with two blanks; with the blank of the pattern that makes three after "of".
  auto* e = new InvalidArgumentException(THROW_AT, S(u"port $0 of $[4]1"), FormatArg_Int32, 70000,
                                         FormatArg_StringObject, S(u"ab"), FormatArg_End);
  EXPECT_EQ(U(e->GetMessage()), u"port 70000 of   ab");
  EXPECT_EQ(e->GetCode(), 160u);
  // A list can also be built by hand: kind selects the member that is read, here integer, and the
  // list carries its own count.
  FormatArg one[1];
  one[0].kind = FormatArg_UInt32;
  one[0].integer = 5;
  auto* f = new Exception(S(u"d"), THROW_AT, S(u"<$0>"), FormatArgList{one, 1});
  EXPECT_EQ(U(f->GetMessage()), u"<5>");
#ifndef __SANITIZE_THREAD__
  // The environment lock's failed release names the mutex in eight hexadecimal digits.
  auto* u = Thrown<Exception>([] { UnlockEnvironment(); });
  ASSERT_NE(u, nullptr);
  char expected[80];
  // Only the low 32 bits of the handle are printed: 0x7F0012345678 would appear as 12345678.
  std::snprintf(expected, sizeof expected, "ReleaseMutex(pAtomicData->m_hLock {%08x}) == FALSE",
                static_cast<uint32_t>(reinterpret_cast<uintptr_t>(Private::CurrentData()->m_hLock)));
  std::string narrow(expected);
  EXPECT_EQ(U(u->GetMessage()), std::u16string(narrow.begin(), narrow.end()));
#endif
}

}  // namespace
