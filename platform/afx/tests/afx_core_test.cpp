/*
 * Checks the base types the rest of the layer builds on: strings, exceptions, runtime classes,
 * collections and files. Most cases sit at a bound, such as an index equal to the length, an empty
 * search text or a short read. Exceptions arrive as pointers, so the tests either delete them in
 * the handler or leave that to ThrowsPtr. The string table and the collation locale are state
 * outside the strings themselves, so the tests that change them also undo the change.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/afx/afx.h"
#include "platform/afx/tests/afx_test_util.h"

namespace {

// Extraction clamps instead of failing: a negative start counts as 0, and a count past the end
// stops there. GetAt does not clamp; it throws.
TEST(CStringTest, OperationsAtTheirBounds) {
  CString s("Hello, World");
  EXPECT_EQ(s.Mid(7), "World");
  EXPECT_EQ(s.Mid(7, 100), "World");
  EXPECT_EQ(s.Mid(-3, 2), "He");
  EXPECT_EQ(s.Mid(50), "");
  EXPECT_EQ(s.Left(0), "");
  EXPECT_EQ(s.Left(99), s);
  EXPECT_EQ(s.Right(5), "World");
  EXPECT_EQ(s.Find('o'), 4);
  // The start index is included in the search, so 5 steps past the match at 4.
  EXPECT_EQ(s.Find('o', 5), 8);
  EXPECT_EQ(s.Find("World"), 7);
  EXPECT_EQ(s.Find("x"), -1);
  EXPECT_EQ(s.ReverseFind('o'), 8);

  CString r("a.b.c");
  EXPECT_EQ(r.Replace(".", "::"), 2);
  EXPECT_EQ(r, "a::b::c");
  // An empty search text matches nothing and leaves the string alone.
  EXPECT_EQ(r.Replace("", "x"), 0);

  CString t("  \tpad \n");
  EXPECT_EQ(t.Trim(), "pad");
  EXPECT_EQ(CString("abc").MakeUpper(), "ABC");
  EXPECT_EQ(CString("abc").CompareNoCase("ABC"), 0);
  EXPECT_LT(CString("abc").Compare("abd"), 0);
  // The string has 12 characters, so index 12, where the terminator would be, is already out of
  // range.
  EXPECT_TRUE(ThrowsPtr<CInvalidArgException>([&] { s.GetAt(12); }));
  EXPECT_TRUE(ThrowsPtr<CInvalidArgException>([&] { s.GetAt(-1); }));
}

TEST(CStringTest, FormatHasNoLengthLimitAndBuffersRelease) {
  CString big;
  big.Format("%s|%d", std::string(5000, 'x').c_str(), 42);
  // 5000 characters, the bar and two digits.
  EXPECT_EQ(big.GetLength(), 5003);
  EXPECT_EQ(big.Right(3), "|42");

  CString b;
  char* p = b.GetBuffer(16);
  strcpy(p, "abc");
  // Without an argument the length is found again from the first zero, here 3. Writing through the
  // pointer does not update it, so this call has to follow the strcpy.
  b.ReleaseBuffer();
  EXPECT_EQ(b, "abc");
  char* q = b.GetBufferSetLength(5);
  q[3] = 0;
  q[4] = 'z';
  // Without the 5 the length would be cut at the zero in q[3].
  b.ReleaseBuffer(5);
  EXPECT_EQ(b.GetLength(), 5);  // embedded zero kept when the length is given
}

TEST(CStringTest, StringResourcesLoadByNumber) {
  static const AfxStringEntry table[] = {{9001, "first"}, {9002, "second"}};
  CString s("unchanged");
  {
    // The entries can be loaded for as long as this object lives.
    AfxStringResources res(table, 2);
    static const AfxStringEntry again[] = {{9001, "duplicate"}};
    AfxStringResources dup(again, 1);
    // The number 9001 is in both tables; the one entered first wins.
    ASSERT_TRUE(s.LoadString(9001));
    EXPECT_EQ(s, "first");
  }
  // Gone with the library that entered them.
  EXPECT_FALSE(s.LoadString(9002));
  EXPECT_EQ(s, "first");
}

TEST(CStringTest, CollationFollowsTheChosenLocale) {
  EXPECT_FALSE(AfxSetCollationLocale("xx_NOWHERE.none"));
  // The German cases depend on a locale the system may lack; the skip leaves the test here.
  if (!AfxSetCollationLocale("de_DE.utf8")) GTEST_SKIP() << "no de_DE.utf8 locale";
  struct Case {
    const char* a;
    const char* b;
    int collate, noCase, compare;
  };
  // The compare column is plain byte order: 'a' (0x61) comes after 'B' (0x42), and the first byte
  // of the umlaut, 0xC3, after both. Collation differs from it in the first four rows. The results
  // are exactly -1, 0 or 1, not just a sign.
  const Case cases[] = {
      {"apple", "Banana", -1, -1, 1},            // letters before case
      {"\xC3\x84pfel", "Birne", -1, -1, 1},      // Ä with the A's, not after Z
      {"ABC", "abc", 1, 0, -1},                  // case decides last
      {"\xC3\x96l", "\xC3\xB6L", 1, 0, -1},      // Öl / öL: folded beyond ASCII
      {"", "a", -1, -1, -1},
      {"same", "same", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(CString(c.a).Collate(c.b), c.collate);
    EXPECT_EQ(CString(c.a).CollateNoCase(c.b), c.noCase);
    EXPECT_EQ(CString(c.a).Compare(c.b), c.compare);
  }
  ASSERT_TRUE(AfxSetCollationLocale("C"));
  // The C locale collates by byte value, so the first row's answer turns from -1 to 1.
  EXPECT_EQ(CString("apple").Collate("Banana"), 1);
  AfxSetCollationLocale(nullptr);
}

TEST(ExceptionTest, ThrownByPointerAndDeletedByTheCatcher) {
  try {
    AfxThrowArchiveException(CArchiveException::endOfFile, "p.prj");
  } catch (CException* e) {
    ASSERT_TRUE(e->IsKindOf(RUNTIME_CLASS(CArchiveException)));
    EXPECT_EQ(static_cast<CArchiveException*>(e)->m_cause, CArchiveException::endOfFile);
    // Room for five characters and the terminator; a longer message is cut to fit and the call
    // still succeeds.
    char small[6];
    EXPECT_TRUE(e->GetErrorMessage(small, sizeof small));
    EXPECT_STREQ(small, "An un");
    e->Delete();
  }
  // The memory exception is preallocated: Delete leaves it alive for the next throw.
  for (int i = 0; i < 2; ++i) {
    try {
      AfxThrowMemoryException();
    } catch (CMemoryException* e) {
      e->Delete();
    }
  }
}

class Animal : public CObject {
  DECLARE_DYNCREATE(Animal)
};
class Dog : public Animal {
  DECLARE_DYNCREATE(Dog)
};
// The second argument names the base class, and IsKindOf follows this chain: Dog to Animal to
// CObject.
IMPLEMENT_DYNCREATE(Animal, CObject)
IMPLEMENT_DYNCREATE(Dog, Animal)

TEST(RuntimeClassTest, KindsNamesAndCreation) {
  Dog d;
  EXPECT_TRUE(d.IsKindOf(RUNTIME_CLASS(Animal)));
  EXPECT_TRUE(d.IsKindOf(RUNTIME_CLASS(CObject)));
  Animal a;
  EXPECT_FALSE(a.IsKindOf(RUNTIME_CLASS(Dog)));
  CObject* base = &a;
  // The object is an Animal and not a Dog, so the checked cast gives null rather than a wrong
  // pointer.
  EXPECT_EQ(DYNAMIC_DOWNCAST(Dog, base), nullptr);
  EXPECT_EQ(CRuntimeClass::FromName("Dog"), RUNTIME_CLASS(Dog));
  EXPECT_EQ(CRuntimeClass::FromName("Cat"), nullptr);
  // The created object belongs to the caller, hence the unique_ptr.
  std::unique_ptr<CObject> made(RUNTIME_CLASS(Dog)->CreateObject());
  EXPECT_EQ(made->GetRuntimeClass(), RUNTIME_CLASS(Dog));
  // A class that does not support dynamic creation yields null instead of throwing.
  EXPECT_EQ(RUNTIME_CLASS(CException)->CreateObject(), nullptr);

  // A second class of a taken name stays out; the first survives its removal.
  {
    AfxClassInit clash(RUNTIME_CLASS(Animal));
  }
  EXPECT_EQ(CRuntimeClass::FromName("Animal"), RUNTIME_CLASS(Animal));
}

TEST(CollectionTest, CheckedArrayAndList) {
  CArray<int, int> a;
  a.SetSize(3);
  a[2] = 7;
  EXPECT_EQ(a.GetAt(2), 7);
  for (INT_PTR bad : {INT_PTR(-1), INT_PTR(3)})
    EXPECT_TRUE(ThrowsPtr<CInvalidArgException>([&] { a.GetAt(bad); })) << bad;
  // Index 5 lies beyond the size of 3, so the array grows to 6 elements.
  a.SetAtGrow(5, 1);
  EXPECT_EQ(a.GetSize(), 6);
  // Removing two elements moves the 7 from index 2 to index 0.
  a.RemoveAt(0, 2);
  EXPECT_EQ(a[0], 7);

  CList<CString, const CString&> l;
  l.AddTail("b");
  l.AddHead("a");
  l.AddTail("c");
  POSITION p = l.Find("b");
  ASSERT_NE(p, nullptr);
  l.RemoveAt(p);
  std::string seen;
  // GetNext returns the element at q and moves q on; q becomes null after the tail, which ends the
  // loop.
  for (POSITION q = l.GetHeadPosition(); q;) seen += l.GetNext(q).GetString();
  EXPECT_EQ(seen, "ac");
  EXPECT_EQ(l.RemoveTail(), "c");
  EXPECT_EQ(l.GetCount(), 1);
  EXPECT_EQ(l.GetTail(), "a");
}

// Walking visits every association once, whatever the order.
TEST(CollectionTest, MapsWalkEveryAssociationOnce) {
  CMap<UINT, UINT, int, int> m;
  m.InitHashTable(17);
  EXPECT_EQ(m.GetStartPosition(), nullptr);
  // The keys are multiples of 0x10001, so dividing by it gives back k and the index into seen
  // below. There are also more keys than the 17 buckets asked for.
  for (UINT k = 0; k < 40; ++k) m[k * 0x10001u] = static_cast<int>(k);
  // This key exists already, so its value is replaced and the count stays at 40.
  m.SetAt(0x10001u, -1);
  EXPECT_EQ(m.GetCount(), 40);
  int value = 0;
  ASSERT_TRUE(m.Lookup(0x10001u, value));
  EXPECT_EQ(value, -1);
  // Key 1 equals the low 16 bits of the stored 0x10001; a lookup that compared only those would
  // find it.
  EXPECT_FALSE(m.Lookup(1u, value));
  std::vector<int> seen(40, 0);
  for (POSITION p = m.GetStartPosition(); p != nullptr;) {
    UINT k = 0;
    // Moves p to the next association and sets it to null after the last.
    m.GetNextAssoc(p, k, value);
    ++seen[k / 0x10001u];
  }
  EXPECT_EQ(seen, std::vector<int>(40, 1));
  EXPECT_TRUE(m.RemoveKey(0u));
  EXPECT_FALSE(m.RemoveKey(0u));

  CMapWordToPtr w;
  int a = 0, b = 0;
  w.SetAt(1, &a);
  w[2] = &b;
  void* got = nullptr;
  ASSERT_TRUE(w.Lookup(2, got));
  EXPECT_EQ(got, &b);
  int walked = 0;
  for (POSITION p = w.GetStartPosition(); p != nullptr; ++walked) {
    WORD k = 0;
    w.GetNextAssoc(p, k, got);
    EXPECT_EQ(got, k == 1 ? static_cast<void*>(&a) : static_cast<void*>(&b));
  }
  EXPECT_EQ(walked, 2);
  w.RemoveAll();
  EXPECT_TRUE(w.IsEmpty());
}

TEST(FileTest, OpenFailureReadWriteAndRemaining) {
  CFileException error;
  CFile f;
  // Given an error object, Open reports failure by its result and fills in the cause. The
  // constructor at the end of the test throws instead.
  EXPECT_FALSE(f.Open("/nonexistent/dir/x", CFile::modeRead, &error));
  EXPECT_EQ(error.m_cause, CFileException::fileNotFound);
  char path[] = "/tmp/afx_fileXXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // mkstemp is used only for a unique name; the file is opened again through CFile.
  close(fd);
  ASSERT_TRUE(f.Open(path, CFile::modeCreate | CFile::modeReadWrite));
  f.Write("abcdef", 6);
  f.SeekToBegin();
  char buf[8] = {};
  EXPECT_EQ(f.Read(buf, 4), 4u);
  EXPECT_EQ(f.RemainingBytes(), 2);
  // Two of the six bytes are left, so a request for eight returns two without an error.
  EXPECT_EQ(f.Read(buf, 8), 2u);
  f.Close();
  unlink(path);
  EXPECT_TRUE(ThrowsPtr<CFileException>([&] { CFile gone(path, CFile::modeRead); }));
}

}  // namespace
