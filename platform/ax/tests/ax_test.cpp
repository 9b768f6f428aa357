/*
 * Checks property saving and loading against a small dispatch object, in the byte, storage and bag
 * forms, and checks the safety answers. One list of four entries and one hand-written byte string
 * are shared by the tests: the first test proves that saving yields exactly those bytes, and the
 * damage test alters copies of them. The object counts its puts, which lets a test show that a
 * refused load never reached it.
 */
#include "platform/ax/ax.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A control's properties through a dispatch table: a VARIANT_BOOL, a BSTR and an I4.
class Props : public ComObjectRoot, public ComDispatchTable<Props> {
 public:
  // The null row ends the table.
  static const ComInterfaceEntry* Interfaces() {
    static const ComInterfaceEntry rows[] = {ComEntry<Props, IDispatch>(IID_IDispatch), {nullptr, nullptr}};
    return rows;
  }
  // Each property has two rows under one dispid, a get and a put. A get row gives the result's
  // type; a put row gives VT_EMPTY, the argument count and the argument's type.
  static std::pair<const DispMember*, size_t> DispatchMembers() {
    static const DispMember members[] = {
        {1, "Enabled", DISPATCH_PROPERTYGET, VT_BOOL, 0, {},
         [](void* o, VARIANT*, VARIANT* r) {
           r->boolVal = static_cast<Props*>(o)->enabled;
           return S_OK;
         }},
        {1, "Enabled", DISPATCH_PROPERTYPUT, VT_EMPTY, 1, {VT_BOOL},
         [](void* o, VARIANT* a, VARIANT*) {
           static_cast<Props*>(o)->enabled = a[0].boolVal;
           ++static_cast<Props*>(o)->puts;
           return S_OK;
         }},
        {2, "Caption", DISPATCH_PROPERTYGET, VT_BSTR, 0, {},
         [](void* o, VARIANT*, VARIANT* r) {
           r->bstrVal = SysAllocString(static_cast<Props*>(o)->caption.c_str());
           return S_OK;
         }},
        {2, "Caption", DISPATCH_PROPERTYPUT, VT_EMPTY, 1, {VT_BSTR},
         [](void* o, VARIANT* a, VARIANT*) {
           // A null BSTR has length 0 and so becomes an empty caption. Passing the length also
           // keeps characters behind an embedded null.
           static_cast<Props*>(o)->caption.assign(a[0].bstrVal != nullptr ? a[0].bstrVal : u"", SysStringLen(a[0].bstrVal));
           ++static_cast<Props*>(o)->puts;
           return S_OK;
         }},
        {3, "Count", DISPATCH_PROPERTYGET, VT_I4, 0, {},
         [](void* o, VARIANT*, VARIANT* r) {
           r->lVal = static_cast<Props*>(o)->count;
           return S_OK;
         }},
        {3, "Count", DISPATCH_PROPERTYPUT, VT_EMPTY, 1, {VT_I4},
         [](void* o, VARIANT* a, VARIANT*) {
           static_cast<Props*>(o)->count = a[0].lVal;
           ++static_cast<Props*>(o)->puts;
           return S_OK;
         }},
    };
    return {members, sizeof members / sizeof members[0]};
  }
  VARIANT_BOOL enabled = VARIANT_FALSE;
  std::u16string caption;
  LONG count = 0;
  // Raised by every put row; 0 after a load means that nothing was set.
  int puts = 0;
};
using PropsObject = ComObject<Props>;

// The order matters: the bytes follow it, and a load compares each stored dispid and type with the
// entry at the same place.
const AxPersistEntry kList[] = {{AX_EXTENT, nullptr, VT_EMPTY},
                                {1, "Enabled", VT_BOOL},
                                {2, "Caption", VT_BSTR},
                                {3, "Count", VT_I4}};

// The caller owns the one reference and must call Release. EXPECT is used because gtest's ASSERT
// macros need a function that returns void.
PropsObject* newProps() {
  PropsObject* p = nullptr;
  EXPECT_EQ(PropsObject::New(nullptr, nullptr, &p), S_OK);
  return p;
}

// A 12-byte header with version 1 and count 4, then the extent (14 bytes), Enabled (10), Caption
// (14) and Count (10), 60 in all. 5080 is 0x13D8, stored D8 13 00 00; the caption's length of 4 is
// in bytes, for two characters; -42 is D6 FF FF FF. The explicit length is needed because the text
// is full of null bytes, at the first of which a plain literal would end.
const std::string kFixture(
    "AXPL\x01\x00\x00\x00\x04\x00\x00\x00"
    "\xFF\xFF\xFF\xFF\x00\x00\xD8\x13\x00\x00\xD8\x13\x00\x00"
    "\x01\x00\x00\x00\x0B\x00\xFF\xFF\xFF\xFF"
    "\x02\x00\x00\x00\x08\x00\x04\x00\x00\x00H\x00i\x00"
    "\x03\x00\x00\x00\x03\x00\xD6\xFF\xFF\xFF",
    12 + 14 + 10 + 14 + 10);

TEST(AxPersistTest, StreamFormByteForByteAndBack) {
  PropsObject* a = newProps();
  a->enabled = VARIANT_TRUE;
  a->caption = u"Hi";
  a->count = -42;
  std::string bytes;
  ASSERT_EQ(AxSaveProperties(a, kList, 4, SIZEL{5080, 5080}, &bytes), S_OK);
  EXPECT_EQ(bytes, kFixture);
  PropsObject* b = newProps();
  SIZEL extent{};
  ASSERT_EQ(AxLoadProperties(b, kList, 4, bytes, &extent), S_OK);
  EXPECT_EQ(b->enabled, VARIANT_TRUE);
  EXPECT_EQ(b->caption, u"Hi");
  EXPECT_EQ(b->count, -42);
  EXPECT_EQ(extent.cx, 5080);
  // The storage form holds the same bytes in "Contents".
  ComPtr<IStorage> storage;
  ASSERT_EQ(ComCreateMemoryStorage(storage.out()), S_OK);
  ASSERT_EQ(AxSaveToStorage(a, kList, 4, SIZEL{5080, 5080}, storage.get()), S_OK);
  ComPtr<IStream> contents;
  ASSERT_EQ(storage->OpenStream(u"Contents", nullptr, STGM_READ, 0, contents.out()), S_OK);
  // Eight bytes more than expected, so that a stream that is too long shows up in the comparison
  // instead of being cut to fit.
  std::string stored(kFixture.size() + 8, '\0');
  ULONG n = 0;
  contents->Read(stored.data(), static_cast<ULONG>(stored.size()), &n);
  stored.resize(n);
  EXPECT_EQ(stored, kFixture);
  PropsObject* c = newProps();
  EXPECT_EQ(AxLoadFromStorage(c, kList, 4, storage.get(), &extent), S_OK);
  EXPECT_EQ(c->caption, u"Hi");
  a->Release();
  b->Release();
  c->Release();
}

// Each case breaks one check of the load: the last byte missing, a cut inside the count, a wrong
// magic, a wrong count, an odd string length and a byte too many.
TEST(AxPersistTest, DamagedStreamsAreRefusedBeforeAnyPut) {
  std::string wrongMagic = kFixture;
  wrongMagic[0] = 'B';
  std::string hugeCount = kFixture;
  // The count sits at offset 8, behind the magic and the version.
  hugeCount.replace(8, 4, std::string("\x40\x42\x0F\x00", 4));  // 1,000,000
  std::string oddBstr = kFixture;
  // Offset 42 is the low byte of the caption's length: 12 + 14 + 10 bytes come before the entry,
  // then 4 of dispid and 2 of type. A length of 3 cannot hold whole UTF-16 units.
  oddBstr[42] = '\x03';
  // In the first and last cases the damage shows only at the end, after the earlier values were
  // decoded, so they prove that no put happens while reading.
  for (const std::string& bad : {kFixture.substr(0, kFixture.size() - 1), kFixture.substr(0, 10), wrongMagic,
                                 hugeCount, oddBstr, kFixture + "x"}) {
    PropsObject* p = newProps();
    // A value no load would leave by chance, so the check below shows that the extent was not
    // written.
    SIZEL extent{1, 1};
    EXPECT_EQ(AxLoadProperties(p, kList, 4, bad, &extent), E_FAIL);
    EXPECT_EQ(p->puts, 0);
    EXPECT_EQ(extent.cx, 1);
    p->Release();
  }
}

TEST(AxPersistTest, PropertyBagRoundTrip) {
  PropsObject* a = newProps();
  a->enabled = VARIANT_TRUE;
  a->caption = u"Bag";
  a->count = 7;
  ComPtr<IPropertyBag> bag;
  ASSERT_EQ(ComCreatePropertyBag(bag.out()), S_OK);
  ASSERT_EQ(AxSaveToBag(a, kList, 4, SIZEL{100, 200}, bag.get()), S_OK);
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  // Reads the bag directly, which pins the name under which the height is stored; a round trip
  // alone would pass with any name used on both sides.
  ASSERT_EQ(bag->Read(u"_ExtentY", &v, nullptr), S_OK);
  EXPECT_EQ(v.lVal, 200);
  PropsObject* b = newProps();
  SIZEL extent{};
  ASSERT_EQ(AxLoadFromBag(b, kList, 4, bag.get(), &extent), S_OK);
  EXPECT_EQ(b->caption, u"Bag");
  EXPECT_EQ(b->count, 7);
  EXPECT_EQ(b->enabled, VARIANT_TRUE);
  EXPECT_EQ(extent.cx, 100);
  a->Release();
  b->Release();
}

TEST(AxSafetyTest, NoControlClaimsSafetyForUntrustedCallersOrData) {
  // Start at 9 so that the zeros below must have been written by the call.
  DWORD supported = 9, enabled = 9;
  EXPECT_EQ(AxGetSafetyOptions(&supported, &enabled), S_OK);
  EXPECT_EQ(supported, 0u);
  EXPECT_EQ(enabled, 0u);
  EXPECT_EQ(AxSetSafetyOptions(INTERFACESAFE_FOR_UNTRUSTED_CALLER, INTERFACESAFE_FOR_UNTRUSTED_CALLER), E_FAIL);
  EXPECT_EQ(AxSetSafetyOptions(INTERFACESAFE_FOR_UNTRUSTED_DATA, INTERFACESAFE_FOR_UNTRUSTED_DATA), E_FAIL);
  // Turning an option off is accepted, because it asks for nothing beyond the present state.
  EXPECT_EQ(AxSetSafetyOptions(INTERFACESAFE_FOR_UNTRUSTED_CALLER, 0), S_OK);
}

}  // namespace
