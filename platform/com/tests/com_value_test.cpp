// Strings, variants, identifiers, arrays and colours.
#include "platform/afx/afxstr.h"
#include "platform/com/com.h"
#include "platform/win/winmsg.h"

namespace {

// Each text goes from UTF-8 to a BSTR and back. The table covers the empty string and characters
// of one to four UTF-8 bytes, so every encoded length passes through both converters.
TEST(ComValueTest, BstrRoundTripsUtf8AndKeepsZeros) {
  const char* texts[] = {"", "plain", "Grüße, 東京 and 𝄞", "x"};
  for (const char* t : texts) {
    BSTR b = AfxBstrFromUtf8(t);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(AfxUtf8FromBstr(b), CString(t));
    EXPECT_EQ(b[SysStringLen(b)], 0);  // the zero after the units
    SysFreeString(b);
  }
  BSTR music = AfxBstrFromUtf8("𝄞");
  // U+1D11E lies above U+FFFF and is stored as D834 DD1E: one character, two units, four bytes.
  EXPECT_EQ(SysStringLen(music), 2u);  // a surrogate pair
  EXPECT_EQ(SysStringByteLen(music), 4u);
  SysFreeString(music);

  // An empty BSTR is a real allocation, unlike a null one, yet both have length 0, and freeing
  // null does nothing.
  BSTR empty = SysAllocString(u"");
  EXPECT_NE(empty, nullptr);
  EXPECT_EQ(SysStringLen(empty), 0u);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  SysFreeString(empty);
  SysFreeString(nullptr);

  const char16_t withZero[] = {u'a', 0, u'b'};
  BSTR z = SysAllocStringLen(withZero, 3);
  EXPECT_EQ(SysStringLen(z), 3u);
  // The expected string is built with an explicit length of 3, because a plain literal would end
  // at the embedded zero.
  EXPECT_EQ(AfxUtf8FromBstr(z).str(), std::string("a\0b", 3));
  // Reallocation frees the old string and stores the new pointer in z, so the single free below is
  // enough.
  EXPECT_TRUE(SysReAllocString(&z, u"new"));
  EXPECT_EQ(AfxUtf8FromBstr(z), CString("new"));
  SysFreeString(z);
  // Invalid UTF-8 and a lone surrogate read as U+FFFD.
  EXPECT_EQ(AfxUtf8FromUtf16(AfxUtf16FromUtf8("a\xC3(b")), "a\xEF\xBF\xBD(b");
  EXPECT_EQ(AfxUtf8FromUtf16(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

TEST(ComValueTest, GuidTextsParseBackAndRefuseOtherForms) {
  const GUID g = COM_GUID(0x0A1B2C3D, 0x4E5F, 0x6071, 0x82, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0xF9);
  // 32 hex digits, 4 dashes and 2 braces make 38 characters, plus the closing zero.
  char text[39];
  ComGuidText(g, text);
  EXPECT_STREQ(text, "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");
  GUID back{};
  EXPECT_TRUE(ComGuidParse("{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}", &back));
  EXPECT_TRUE(IsEqualGUID(back, g));
  OLECHAR wide[39];
  EXPECT_EQ(StringFromGUID2(g, wide, 39), 39);
  // The result counts the closing zero, so 38 units are one too few and 0 comes back. The parse
  // below still reads wide, so the refused call must leave the earlier text intact.
  EXPECT_EQ(StringFromGUID2(g, wide, 38), 0);
  EXPECT_EQ(CLSIDFromString(wide, &back), S_OK);
  EXPECT_TRUE(IsEqualGUID(back, g));
  // In turn: no braces, one digit short, a trailing character, a colon in place of a dash, and
  // nothing at all.
  for (const char* bad : {"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9", "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F}",
                          "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}x", "{0A1B2C3D:4E5F-6071-8293-A4B5C6D7E8F9}", ""})
    EXPECT_FALSE(ComGuidParse(bad, &back)) << bad;
  EXPECT_NE(GuidHash()(g), GuidHash()(GUID_NULL));
}

VARIANT I4(LONG v) {
  VARIANT x;
  VariantInit(&x);
  x.vt = VT_I4;
  x.lVal = v;
  return x;
}

// The variant owns the new BSTR, so whoever receives it must call VariantClear or convert it in
// place.
VARIANT Text(const char* t) {
  VARIANT x;
  VariantInit(&x);
  x.vt = VT_BSTR;
  x.bstrVal = AfxBstrFromUtf8(t);
  return x;
}

TEST(ComValueTest, VariantChangeTypeTable) {
  // When hr is a failure, number and text are ignored; on success number is compared only if text
  // is null.
  struct Case {
    VARIANT from;
    VARTYPE to;
    HRESULT hr;
    int64_t number;    // the result as a number
    const char* text;  // or as a text
  };
  VARIANT boolTrue;
  VariantInit(&boolTrue);
  boolTrue.vt = VT_BOOL;
  boolTrue.boolVal = VARIANT_TRUE;
  VARIANT empty, null;
  VariantInit(&empty);
  VariantInit(&null);
  null.vt = VT_NULL;
  // 70000 exceeds the 32767 of VT_I2, and the long row of nines exceeds 64 bits, so both overflow,
  // whereas "4x" is no number and mismatches. VARIANT_TRUE is -1, hence 5 becomes -1 as a boolean.
  // The variants used in several rows are plain copies that own no memory, so clearing each row
  // frees nothing twice.
  Case cases[] = {
      {I4(300), VT_I2, S_OK, 300, nullptr},
      {I4(70000), VT_I2, DISP_E_OVERFLOW, 0, nullptr},
      {I4(-1), VT_UI4, DISP_E_OVERFLOW, 0, nullptr},
      {I4(-12), VT_BSTR, S_OK, 0, "-12"},
      {Text(" 42 "), VT_I4, S_OK, 42, nullptr},
      {Text("4x"), VT_I4, DISP_E_TYPEMISMATCH, 0, nullptr},
      {Text("99999999999999999999"), VT_I8, DISP_E_OVERFLOW, 0, nullptr},
      {Text("TRUE"), VT_BOOL, S_OK, -1, nullptr},
      {Text("0"), VT_BOOL, S_OK, 0, nullptr},
      {boolTrue, VT_BSTR, S_OK, 0, "True"},
      {boolTrue, VT_I4, S_OK, -1, nullptr},
      {I4(5), VT_BOOL, S_OK, -1, nullptr},
      {empty, VT_I4, S_OK, 0, nullptr},
      {empty, VT_BSTR, S_OK, 0, ""},
      {null, VT_I4, DISP_E_TYPEMISMATCH, 0, nullptr},
      {I4(1), VT_R8, DISP_E_BADVARTYPE, 0, nullptr},
  };
  for (Case& c : cases) {
    VARIANT out;
    VariantInit(&out);
    EXPECT_EQ(VariantChangeType(&out, &c.from, 0, c.to), c.hr) << int(c.from.vt) << "->" << int(c.to);
    if (SUCCEEDED(c.hr)) {
      EXPECT_EQ(out.vt, c.to);
      if (c.text != nullptr) {
        EXPECT_EQ(AfxUtf8FromBstr(out.bstrVal), CString(c.text));
      } else {
        // Widening the result to VT_I8 lets one comparison serve all the integer and boolean
        // targets.
        VARIANT asI8;
        VariantInit(&asI8);
        ASSERT_EQ(VariantChangeType(&asI8, &out, 0, VT_I8), S_OK);
        EXPECT_EQ(asI8.llVal, c.number);
      }
    } else {
      // A failed conversion must leave the destination as VariantInit set it.
      EXPECT_EQ(out.vt, VT_EMPTY);
    }
    VariantClear(&out);
    VariantClear(&c.from);
  }
  // In place, the source's text freed once.
  VARIANT v = Text("17");
  EXPECT_EQ(VariantChangeType(&v, &v, 0, VT_I4), S_OK);
  EXPECT_EQ(v.lVal, 17);
}

TEST(ComValueTest, BstrArrayRoundTripsThroughEnumerator) {
  // The lower bound is 1, so the valid indices are 1 to 3 and index 4 is refused below.
  SAFEARRAY* a = SafeArrayCreateVector(VT_BSTR, 1, 3);
  ASSERT_NE(a, nullptr);
  const char* words[] = {"one", "zwei", "三"};
  for (LONG i = 1; i <= 3; ++i) {
    BSTR b = AfxBstrFromUtf8(words[i - 1]);
    ASSERT_EQ(SafeArrayPutElement(a, &i, b), S_OK);
    // SafeArrayPutElement stores its own copy of the string, so the caller still frees b.
    SysFreeString(b);
  }
  LONG low = 0, high = 0, outside = 4;
  EXPECT_EQ(SafeArrayGetLBound(a, 1, &low), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(a, 1, &high), S_OK);
  EXPECT_EQ(low, 1);
  EXPECT_EQ(high, 3);
  BSTR got = nullptr;
  EXPECT_EQ(SafeArrayGetElement(a, &outside, &got), DISP_E_BADINDEX);

  VARIANT holder;  // a variant owns its array
  VariantInit(&holder);
  holder.vt = VT_ARRAY | VT_BSTR;
  holder.parray = a;
  VARIANT copy;
  VariantInit(&copy);
  ASSERT_EQ(VariantCopy(&copy, &holder), S_OK);
  // Clearing the holder destroys the original array; what follows works only if VariantCopy
  // duplicated the elements.
  VariantClear(&holder);

  ComPtr<IEnumVARIANT> e;
  ASSERT_EQ(ComCreateVariantEnumFromArray(copy.parray, e.out()), S_OK);
  // The enumerator is read after its source array is gone, so it must keep elements of its own.
  VariantClear(&copy);
  VARIANT items[4];
  ULONG fetched = 0;
  // Four are asked for and three exist: S_FALSE reports the short count, and only the first three
  // items are filled.
  EXPECT_EQ(e->Next(4, items, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(items[i].vt, VT_BSTR);
    EXPECT_EQ(AfxUtf8FromBstr(items[i].bstrVal), CString(words[i]));
    VariantClear(&items[i]);
  }
  EXPECT_EQ(e->Next(1, items, nullptr), S_FALSE);
  EXPECT_EQ(e->Reset(), S_OK);
  EXPECT_EQ(e->Skip(2), S_OK);
  // The clone takes over the position as well: after skipping two, its first item is the third
  // word.
  ComPtr<IEnumVARIANT> clone;
  ASSERT_EQ(e->Clone(clone.out()), S_OK);
  ASSERT_EQ(clone->Next(1, items, &fetched), S_OK);
  EXPECT_EQ(AfxUtf8FromBstr(items[0].bstrVal), CString("三"));
  VariantClear(&items[0]);
}

TEST(ComValueTest, TranslatesColours) {
  COLORREF rgb = 0;
  // The high byte 0x80 marks a system colour index, which needs the hook to resolve. This check
  // holds only while no hook is set, which is why the test removes its own at the end.
  EXPECT_EQ(OleTranslateColor(0x80000005, nullptr, &rgb), E_FAIL);  // no window layer yet
  OleSetSysColorHook(GetSysColor);
  EXPECT_EQ(OleTranslateColor(0x80000000 | COLOR_WINDOW, nullptr, &rgb), S_OK);
  EXPECT_EQ(rgb, GetSysColor(COLOR_WINDOW));
  EXPECT_EQ(OleTranslateColor(0x00FF0000, nullptr, &rgb), S_OK);
  EXPECT_EQ(rgb, 0x00FF0000u);
  EXPECT_EQ(OleTranslateColor(0x02000000, nullptr, &rgb), E_INVALIDARG);
  OleSetSysColorHook(nullptr);
}

}  // namespace
