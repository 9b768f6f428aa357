/*
 * Checks the reference-counted string object, the builder that inserts padded text, the
 * printf-like formatter and the loader of string resources. Small helpers copy out an object's
 * borrowed text, while Owned and Dispatch release their object at the end of the scope.
 * ValueObject plays the foreign automation object that builder and formatter must turn into text.
 * Builder and formatter run as tables of a name, a lambda and the expected text, and the name
 * appears in the failure message. The cache tests of the loader use the address of a static
 * variable as module handle, which keeps their entries apart.
 */
#include "explorer/kernel/xstring/xstring.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/afx/afxres.h"
#include "platform/lang/lang.h"

namespace {

// The pointer belongs to the string object, so the text is copied and nothing is freed; the copy
// outlives the object. A null pointer reads as empty text.
std::string utf8(IXString* s) {
  char* a = nullptr;
  EXPECT_EQ(s->GetAsciiString(&a), S_OK);
  return a != nullptr ? a : "";
}

std::u16string wide(IXString* s) {
  LPOLESTR w = nullptr;
  EXPECT_EQ(s->GetUnicodeString(&w), S_OK);
  return w != nullptr ? w : u"";
}

// Holds one reference and hands out the text.
struct Owned {
  // Takes over the caller's reference without adding one, so the caller must not release it as
  // well.
  explicit Owned(IXString* s) : p(s) {}
  ~Owned() {
    if (p != nullptr) p->Release();
  }
  IXString* p;
};

// An automation object whose DISPID_VALUE is a text, another object, or nothing.
class ValueObject : public ComObjectRoot, public ComDispatchTable<ValueObject> {
 public:
  static const ComInterfaceEntry* Interfaces() {
    // IDispatch is the only interface listed, so a reader must get the text through the default
    // property. The null row ends the table.
    static const ComInterfaceEntry rows[] = {ComEntry<ValueObject, IDispatch>(IID_IDispatch), {nullptr, nullptr}};
    return rows;
  }
  static std::pair<const DispMember*, size_t> DispatchMembers() {
    static const DispMember members[] = {
        {0, "Value", DISPATCH_PROPERTYGET, VT_EMPTY, 0, {}, [](void* o, VARIANT*, VARIANT* r) {
           auto* self = static_cast<ValueObject*>(o);
           // The inner object wins over the text, and the number is returned only when both are
           // missing.
           if (self->inner != nullptr) {
             r->vt = VT_DISPATCH;
             r->pdispVal = self->inner;
             // The receiver of the variant releases what is in it, so the object must hand out a
             // counted reference.
             self->inner->AddRef();
           } else if (!self->text.empty()) {
             r->vt = VT_BSTR;
             r->bstrVal = SysAllocString(self->text.c_str());
           } else {
             r->vt = VT_I4;
             // A number stands for a value without text; the tables expect it to show as {object}.
             r->lVal = 7;
           }
           return S_OK;
         }}};
    return {members, 1};
  }
  std::u16string text;
  // Not counted, so the inner object must live longer than this one.
  IDispatch* inner = nullptr;
};
using ValueObjectImpl = ComObject<ValueObject>;

struct Dispatch {
  explicit Dispatch(std::u16string text, IDispatch* inner = nullptr) {
    EXPECT_EQ(ValueObjectImpl::New(nullptr, nullptr, &obj), S_OK);
    obj->text = std::move(text);
    obj->inner = inner;
  }
  ~Dispatch() { obj->Release(); }
  // Lends the pointer without adding a reference; it is good only while the Dispatch lives.
  IDispatch* get() { return obj; }
  ValueObjectImpl* obj = nullptr;
};

TEST(XStringTest, WideTextIsBorrowedAndConvertedOnce) {
  Owned s(NewXString(u"DBA"));
  LPOLESTR a = nullptr, b = nullptr;
  ASSERT_EQ(s.p->GetUnicodeString(&a), S_OK);
  ASSERT_EQ(s.p->GetOleString(&b), S_OK);
  // Two getters, one pointer: wide text is handed out as it is held, not copied for each call.
  EXPECT_EQ(a, b);
  char* n1 = nullptr;
  char* n2 = nullptr;
  ASSERT_EQ(s.p->GetAsciiString(&n1), S_OK);
  ASSERT_EQ(s.p->GetAsciiString(&n2), S_OK);
  // The 8-bit form is made on the first request and kept, so the second call returns the same
  // address.
  EXPECT_EQ(n1, n2);
  EXPECT_STREQ(n1, "DBA");

  static const char literal[] = "mydb";
  Owned t(NewXStringA(literal));
  char* same = nullptr;
  ASSERT_EQ(t.p->GetAsciiString(&same), S_OK);
  // The object points at the caller's text instead of copying it, so that text must outlive the
  // object; a static array does.
  EXPECT_EQ(same, literal);
  EXPECT_EQ(wide(t.p), u"mydb");
}

TEST(XStringTest, CopiesAndBstrs) {
  // Two UTF-8 bytes form the one UTF-16 unit of the accented letter, so the BSTR below has length
  // 2, not 3.
  Owned s(NewXStringA("h\xC3\xA9"));  // "hé"
  LPOLESTR co = nullptr, heap = nullptr;
  char* narrow = nullptr;
  BSTR value = nullptr, dup = nullptr;
  ASSERT_EQ(s.p->GetOleStringDup(&co), S_OK);
  ASSERT_EQ(s.p->GetUnicodeStringDup(&heap), S_OK);
  ASSERT_EQ(s.p->GetAsciiStringDup(&narrow), S_OK);
  ASSERT_EQ(s.p->get_Value(&value), S_OK);
  ASSERT_EQ(s.p->GetBStringDup(&dup), S_OK);
  EXPECT_EQ(std::u16string(co), u"h\u00e9");
  EXPECT_EQ(std::u16string(heap), u"h\u00e9");
  EXPECT_STREQ(narrow, "h\xC3\xA9");
  EXPECT_EQ(SysStringLen(value), 2u);
  EXPECT_EQ(std::u16string(dup), u"h\u00e9");
  LPOLESTR borrowed = nullptr;
  s.p->GetUnicodeString(&borrowed);
  EXPECT_NE(co, borrowed);
  // Each copy goes back to the allocator it came from: the OLE copy to the COM heap, the Unicode
  // and 8-bit copies to free, the BSTRs to SysFreeString.
  CoTaskMemFree(co);
  free(heap);
  free(narrow);
  SysFreeString(value);
  SysFreeString(dup);
  EXPECT_EQ(s.p->GetAsciiString(nullptr), E_POINTER);
}

TEST(XStringTest, InvalidTextConvertsWithReplacements) {
  // The literal is split because a hex escape takes every hex digit that follows; unsplit, the b
  // would become part of the escape.
  Owned bad8(NewXStringA("a\xFF" "b"));
  EXPECT_EQ(wide(bad8.p), u"a\uFFFDb");
  // A high surrogate followed by a letter, and a low one with nothing before it to pair with. Each
  // becomes one question mark in the 8-bit text, while a bad byte becomes U+FFFD in the wide text.
  const char16_t lone[] = {u'x', 0xD800, u'y', 0xDC00, 0};
  Owned bad16(NewXString(lone));
  EXPECT_EQ(utf8(bad16.p), "x?y?");
  Owned none(NewXString(nullptr));
  EXPECT_EQ(utf8(none.p), "");
}

TEST(XStringTest, InterfacesAndDispatch) {
  Owned s(NewXString(u"abc"));
  void* p = nullptr;
  EXPECT_EQ(s.p->QueryInterface(IID_IXStringBuilder, &p), E_NOINTERFACE);
  ComPtr<IDispatch> d;
  ASSERT_EQ(s.p->QueryInterface(IID_IDispatch, d.outVoid()), S_OK);
  // Starts at 9 so that the zero checked below must come from the call.
  UINT count = 9;
  EXPECT_EQ(d->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 0u);
  DISPPARAMS none{};
  // Every property read here gives the same text; 4 is left out because it is no member, as the
  // call after the loop checks.
  for (DISPID id : {0, 1, 2, 3, 5, 6, 7, 8}) {
    VARIANT r;
    VariantInit(&r);
    ASSERT_EQ(d->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &r, nullptr, nullptr), S_OK) << id;
    ASSERT_EQ(r.vt, VT_BSTR);
    EXPECT_EQ(std::u16string(r.bstrVal), u"abc");
    VariantClear(&r);
  }
  VARIANT r;
  VariantInit(&r);
  EXPECT_EQ(d->Invoke(4, IID_NULL, 0, DISPATCH_METHOD, &none, &r, nullptr, nullptr), DISP_E_MEMBERNOTFOUND);
  // An IXString is itself an object with a text.
  std::u16string text;
  EXPECT_TRUE(XStringObjectText(d.get(), &text));
  EXPECT_EQ(text, u"abc");
}

// Many threads ask a wide-only object for its 8-bit form at once: one
// conversion, one pointer.
TEST(XStringTest, ConcurrentConversionMakesOnePointer) {
  // Repeated with fresh objects, since a single round may not make the threads overlap.
  for (int round = 0; round < 20; ++round) {
    Owned s(NewXString(u"concurrent"));
    std::vector<char*> seen(8, nullptr);
    std::vector<std::thread> threads;
    // The vector has its full size beforehand and each thread writes its own slot, so the slots
    // need no lock; t is captured by value because the loop changes it.
    for (int t = 0; t < 8; ++t) threads.emplace_back([&, t] { s.p->GetAsciiString(&seen[t]); });
    for (auto& t : threads) t.join();
    for (char* p : seen) EXPECT_EQ(p, seen[0]);
    EXPECT_STREQ(seen[0], "concurrent");
  }
}

// ---------------------------------------------------------------- builder

struct BuilderCase {
  const char* name;
  std::function<void(IXStringBuilder*)> run;
  std::u16string expected;
};

TEST(XStringBuilderTest, InsertsAsATable) {
  Dispatch named(u"obj");
  Dispatch inner(u"deep");
  // The inner pointer is not counted; as inner is declared first, it is destroyed after outer.
  Dispatch outer(u"", inner.get());
  Dispatch textless(u"");
  VARIANT i4;
  VariantInit(&i4);
  i4.vt = VT_I4;
  i4.lVal = 42;
  VARIANT unk;
  VariantInit(&unk);
  // A null IUnknown has no text form, so the append leaves only its two blanks of padding.
  unk.vt = VT_UNKNOWN;
  unk.punkVal = nullptr;
  const BuilderCase cases[] = {
      {"widths", [](IXStringBuilder* b) {
         // A positive width pads on the left and a negative one on the right: three blanks and ab,
         // then c and two blanks, eight characters in all.
         b->AppendOleString(const_cast<LPOLESTR>(u"ab"), 5);
         b->AppendOleString(const_cast<LPOLESTR>(u"c"), -3);
       }, u"   abc  "},
      {"field never narrower", [](IXStringBuilder* b) { b->AppendAsciiString(const_cast<char*>("abcdef"), 3); },
       u"abcdef"},
      {"null text pads", [](IXStringBuilder* b) { b->AppendOleString(nullptr, -3); }, u"   "},
      {"position clamped low", [](IXStringBuilder* b) {
         b->AppendOleString(const_cast<LPOLESTR>(u"yz"), 0);
         // A position below 0 is taken as 0, so x lands in front.
         b->InsertOleString(-5, const_cast<LPOLESTR>(u"x"), 0);
       }, u"xyz"},
      {"position clamped high", [](IXStringBuilder* b) {
         b->AppendOleString(const_cast<LPOLESTR>(u"ab"), 0);
         // A position past the end is taken as the end, here 2.
         b->InsertUnicodeString(99, const_cast<LPOLESTR>(u"c"), 0);
       }, u"abc"},
      {"middle with padding", [](IXStringBuilder* b) {
         b->AppendOleString(const_cast<LPOLESTR>(u"ad"), 0);
         // The text is padded first and then inserted: width 3 turns bc into a blank and bc, which
         // goes between a and d.
         b->InsertAsciiString(1, const_cast<char*>("bc"), 3);
       }, u"a bcd"},
      {"variant", [&](IXStringBuilder* b) { b->AppendVariant(i4, 4); }, u"  42"},
      {"variant that does not convert", [&](IXStringBuilder* b) { b->AppendVariant(unk, 2); }, u"  "},
      {"object", [&](IXStringBuilder* b) { b->AppendObject(named.get(), 0); }, u"obj"},
      {"object followed once", [&](IXStringBuilder* b) { b->AppendObject(outer.get(), 0); }, u"deep"},
      {"object without text", [&](IXStringBuilder* b) { b->AppendObject(textless.get(), 0); }, u"{object}"},
      {"null object", [](IXStringBuilder* b) { b->InsertObject(0, nullptr, -7); }, u"{null} "},
  };
  for (const BuilderCase& c : cases) {
    IXStringBuilder* b = CreateXStringBuilder();
    ASSERT_NE(b, nullptr);
    c.run(b);
    BSTR v = nullptr;
    ASSERT_EQ(b->get_Value(&v), S_OK);
    // The builder returns a null BSTR when it is empty, so null is read as empty text.
    EXPECT_EQ(std::u16string(v != nullptr ? v : u""), c.expected) << c.name;
    LONG length = -1;
    b->GetLength(&length);
    // The length leaves out the terminator but includes the padding.
    EXPECT_EQ(length, static_cast<LONG>(c.expected.size())) << c.name;
    SysFreeString(v);
    b->Release();
  }
}

TEST(XStringBuilderTest, CapacityLengthAndString) {
  IXStringBuilder* b = CreateXStringBuilder();
  // Starts as a non-null value, never read through, so that the null below must have been written
  // by the call.
  BSTR v = reinterpret_cast<BSTR>(1);
  EXPECT_EQ(b->get_Value(&v), S_OK);
  EXPECT_EQ(v, nullptr);  // empty: no BSTR
  LONG cap = -1;
  EXPECT_EQ(b->Reserve(10), S_OK);
  b->GetCapacity(&cap);
  // More room than asked for may be set aside: 10 gives 18. Asking for 18 then changes nothing,
  // which S_FALSE reports.
  EXPECT_EQ(cap, 18);
  EXPECT_EQ(b->Reserve(18), S_FALSE);
  // Growing the length fills the new places with blanks; shrinking, as below, cuts the text: three
  // blanks and abc cut to 4 leave three blanks and a.
  EXPECT_EQ(b->SetLength(3), S_OK);
  ComPtr<IXString> s;
  ASSERT_EQ(b->GetString(s.out()), S_OK);
  EXPECT_EQ(wide(s.get()), u"   ");
  b->AppendOleString(const_cast<LPOLESTR>(u"abc"), 0);
  EXPECT_EQ(b->SetLength(4), S_OK);
  ASSERT_EQ(b->GetString(s.out()), S_OK);
  EXPECT_EQ(wide(s.get()), u"   a");
  EXPECT_EQ(b->SetLength(-1), E_INVALIDARG);
  EXPECT_EQ(b->Unused(1, 2, 3), E_NOTIMPL);
  DISPPARAMS none{};
  EXPECT_EQ(b->Invoke(0, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, nullptr, nullptr, nullptr), E_NOTIMPL);
  void* p = nullptr;
  EXPECT_EQ(b->QueryInterface(IID_IXString, &p), E_NOINTERFACE);
  b->Release();
}

// ---------------------------------------------------------------- formatter

struct FormatCase {
  const char* name;
  std::function<IXString*()> run;
  const char16_t* expected;
};

TEST(XStringFormatTest, CasesAsATable) {
  Owned dba(NewXStringStatic(u"DBA"));
  Owned mydb(NewXStringA("mydb"));
  Dispatch named(u"named");
  Dispatch textless(u"");
  // Worked rows: 70000 as a short is 70000 - 65536 = 4464. In the row without indexes, the first
  // conversion names argument 1 and still counts as number 0, so the second takes argument 1 again
  // and the third argument 2, giving 20 20 30.
  const FormatCase cases[] = {
      {"objects", [&] { return XStringFormat(u"%u %@@%@", 3, dba.p, mydb.p); }, u"3 DBA@mydb"},
      {"width", [] { return XStringFormat(u"[%5d]", 42); }, u"[   42]"},
      {"minus", [] { return XStringFormat(u"[%-5d]", 42); }, u"[42   ]"},
      {"zero", [] { return XStringFormat(u"[%05d]", 42); }, u"[00042]"},
      {"negative", [] { return XStringFormat(u"[%5d]", -42); }, u"[  -42]"},
      {"plus", [] { return XStringFormat(u"%+d %+d", 5, -5); }, u"+5 -5"},
      {"hash hex", [] { return XStringFormat(u"%#x %#X %#o", 255, 255, 8); }, u"0xff 0xFF 010"},
      {"plain bases", [] { return XStringFormat(u"%x %X %o %u", 255, 255, 8, -1); }, u"ff FF 10 4294967295"},
      {"short", [] { return XStringFormat(u"%hd %hu", 70000, -1); }, u"4464 65535"},
      {"64-bit", [] { return XStringFormat(u"%I64d %I64u", int64_t(-1) << 40, int64_t(1) << 40); },
       u"-1099511627776 1099511627776"},
      {"indexes", [] { return XStringFormat(u"%!1!s %!0!s", u"first", u"second"); }, u"second first"},
      {"index with unused part", [] { return XStringFormat(u"%!0,3!s", u"a"); }, u"a"},
      {"no index counts every conversion",
       [] { return XStringFormat(u"%!1!d %d %d", 10, 20, 30); }, u"20 20 30"},
      {"percent", [] { return XStringFormat(u"100%%"); }, u"100%"},
      {"f prints nothing", [] { return XStringFormat(u"a%fb", 0); }, u"ab"},
      {"null strings", [] { return XStringFormat(u"%s|%hs", static_cast<char16_t*>(nullptr), static_cast<char*>(nullptr)); },
       u"(null)|(null)"},
      {"8-bit string", [] { return XStringFormat(u"%hs", "caf\xC3\xA9"); }, u"caf\u00e9"},
      {"string width", [] { return XStringFormat(u"[%6s][%-6S]", u"ab", u"cd"); }, u"[    ab][cd    ]"},
      {"null object", [] { return XStringFormat(u"%@", static_cast<IUnknown*>(nullptr)); }, u"{null}"},
      {"automation objects", [&] { return XStringFormat(u"%@ %@", named.get(), textless.get()); },
       u"named {object}"},
      {"skipped characters", [] { return XStringFormat(u"%5zd", 7); }, u"    7"},
      {"no letter", [] { return XStringFormat(u"ab%5"); }, u"ab"},
      {"empty", [] { return XStringFormat(u""); }, u""},
      {"formatted format", [&] {
         // The format object is released when the lambda returns, so the result must not depend on
         // it.
         Owned f(NewXStringA("%s-%d"));
         return XStringFormatX(f.p, u"x", 9);
       }, u"x-9"},
  };
  for (const FormatCase& c : cases) {
    IXString* s = c.run();
    ASSERT_NE(s, nullptr) << c.name;
    EXPECT_EQ(wide(s), c.expected) << c.name;
    s->Release();
  }
}

TEST(XStringFormatTest, SixteenArgumentsAtMost) {
  // Index 15 is the highest allowed. The formatter reads the fifteen arguments before it as int to
  // reach it, so all of them must be passed.
  IXString* s = XStringFormat(u"%!15!d", 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(wide(s), u"15");
  s->Release();
  // Index 16 is refused while the format is parsed, before an argument is read.
  EXPECT_EQ(XStringFormat(u"%!16!d", 0), nullptr);
}

// ---------------------------------------------------------------- string resources

TEST(LoadXStringTest, CachedFoundStringsAndUncachedMisses) {
  static char moduleTag;
  auto* module = reinterpret_cast<HINSTANCE>(&moduleTag);
  EXPECT_EQ(LoadXString(module, 300), nullptr);
  // Asked again because a miss must not be remembered; otherwise the resource added below would
  // not be found.
  EXPECT_EQ(LoadXString(module, 300), nullptr);
  {
    AfxResource text(module, RT_STRING, 300, "Refreshing \xC3\xA9");
    // 556 and 300 leave the same remainder modulo 256, yet must be kept apart as two strings.
    AfxResource other(module, RT_STRING, 300 + 256, "same chain");
    IXString* a = LoadXString(module, 300);
    IXString* b = LoadXString(module, 300);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(wide(a), u"Refreshing \u00e9");
    IXString* c = LoadXString(module, 556);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(utf8(c), "same chain");
    // These give back only the callers' references; the loader's own keeps the string for the
    // later load.
    a->Release();
    b->Release();
    c->Release();
  }
  // Kept for the process's life, also once the table entry is gone.
  IXString* kept = LoadXString(module, 300);
  ASSERT_NE(kept, nullptr);
  kept->Release();
  EXPECT_EQ(LoadXString(nullptr, 301), nullptr);
}

TEST(LoadXStringTest, LongTextIsCut) {
  static char moduleTag;
  auto* module = reinterpret_cast<HINSTANCE>(&moduleTag);
  std::string longText(2000, 'x');
  AfxResource text(module, RT_STRING, 7, longText.c_str());
  IXString* s = LoadXString(module, 7);
  ASSERT_NE(s, nullptr);
  // Of 2000 characters the first 1023 are kept, and the load still succeeds.
  EXPECT_EQ(wide(s).size(), 1023u);
  s->Release();
}

}  // namespace

namespace {

TEST(LoadXStringTest, FromALanguageBundle) {
  // mkdtemp writes the final name over the X characters, so this must be a writable array.
  char tmpl[] = "/tmp/xstringXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string path = std::string(tmpl) + "/libm.09.lang";
  // The temporary stream is closed at the end of this statement, so the bundle is fully written
  // before it is opened.
  std::ofstream(path) << "STRING 124 \"Job \\\"%s\\\"\"\n";
  std::string error;
  // Language 0x07 is asked for while the only bundle is the one named 09; opening must succeed all
  // the same.
  HINSTANCE h = LangOpenForModule(std::string(tmpl) + "/libm.so", 0x07, &error);
  ASSERT_NE(h, nullptr) << error;
  IXString* s = LoadXString(h, 124);
  ASSERT_NE(s, nullptr);
  // The loader undoes the escaped quotes but leaves %s as it stands, since it does no formatting.
  EXPECT_EQ(utf8(s), "Job \"%s\"");
  s->Release();
  EXPECT_EQ(LoadXString(h, 125), nullptr);
  // The file goes first because rmdir removes only an empty directory.
  unlink(path.c_str());
  rmdir(tmpl);
}

}  // namespace
