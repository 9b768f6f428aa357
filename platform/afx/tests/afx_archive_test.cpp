/*
 * Pins the archive's byte format and its behaviour on damaged input. Most tests write through
 * Store, compare the bytes with a literal, then load the same bytes through a second archive over
 * a CMemFile. Failures are checked by the exception cause that ArchiveCause returns, where -1
 * means nothing was thrown. The literals are the file format itself: a change that breaks them
 * also breaks reading of data stored earlier.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/afx/afx.h"
#include "platform/afx/tests/afx_test_util.h"

namespace {

using Bytes = std::vector<BYTE>;

// Runs write against a storing archive and returns the bytes that arrived in the memory file.
template <class F>
Bytes Store(F write) {
  CMemFile file;
  {
    // The inner scope destroys the archive before Bytes() is called, so nothing it still buffers
    // is absent from the result.
    CArchive ar(&file, CArchive::store);
    write(ar);
  }
  return file.Bytes();
}

TEST(ArchiveTest, ScalarsAreLittleEndianAndLongStaysFourBytes) {
  Bytes b = Store([](CArchive& ar) {
    ar << true << 'A' << static_cast<short>(-2) << 0x01020304 << static_cast<long>(-1)
       << static_cast<unsigned long>(5) << 1.0;
  });
  // In order: bool and char take one byte each, short two, int, long and unsigned long four each,
  // double eight, 24 bytes together. A long of eight bytes in memory still takes four here, so -1
  // is FF FF FF FF and has to be sign-extended on loading.
  Bytes want = {0x01, 0x41, 0xFE, 0xFF, 0x04, 0x03, 0x02, 0x01, 0xFF, 0xFF, 0xFF, 0xFF,
                0x05, 0x00, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
  EXPECT_EQ(b, want);

  CMemFile in(b.data(), static_cast<UINT>(b.size()));
  CArchive ar(&in, CArchive::load);
  bool flag;
  char c;
  short s;
  int i;
  long l;
  unsigned long ul;
  double d;
  ar >> flag >> c >> s >> i >> l >> ul >> d;
  EXPECT_TRUE(flag);
  EXPECT_EQ(l, -1);
  EXPECT_EQ(ul, 5u);
  EXPECT_EQ(d, 1.0);
  // The 24 bytes are used up, so one more int has nothing to read.
  EXPECT_EQ(ArchiveCause([&] { ar >> i; }), CArchiveException::endOfFile);
}

// A length below 255 is one byte. From 255 the byte 0xFF is followed by a 16-bit length, and from
// 0xFFFE by 0xFFFF and a 32-bit length. The 16-bit form stops at 0xFFFD because 0xFFFE in that
// place marks a UTF-16 string. 70000 is 0x11170, hence 70 11 01 00.
TEST(ArchiveTest, StringLengthPrefixAtEachBoundary) {
  struct Case {
    int length;
    Bytes prefix;
  };
  const Case cases[] = {
      {0, {0x00}},
      {254, {0xFE}},
      {255, {0xFF, 0xFF, 0x00}},
      {0xFFFD, {0xFF, 0xFD, 0xFF}},
      {0xFFFE, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
      {70000, {0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}},
  };
  for (const Case& c : cases) {
    CString text(std::string(static_cast<size_t>(c.length), 'q'));
    Bytes b = Store([&](CArchive& ar) { ar << text; });
    // The size must match before the prefix is cut out below, or the iterator range could run past
    // the end.
    ASSERT_EQ(b.size(), c.prefix.size() + static_cast<size_t>(c.length)) << c.length;
    EXPECT_EQ(Bytes(b.begin(), b.begin() + static_cast<long>(c.prefix.size())), c.prefix) << c.length;
    CMemFile in(b.data(), static_cast<UINT>(b.size()));
    CArchive ar(&in, CArchive::load);
    CString back;
    ar >> back;
    EXPECT_EQ(back, text) << c.length;
  }
}

// The length byte 0x04 counts 16-bit units, not characters or bytes: h and e-acute take one each,
// the surrogate pair two. The result is 1 + 2 + 4 = 7 bytes of UTF-8.
TEST(ArchiveTest, Utf16MarkedStringIsReadAsUtf8) {
  // 0xFF 0xFFFE marks 16-bit units; "h", e-acute and a surrogate pair (U+1F600).
  Bytes b = {0xFF, 0xFE, 0xFF, 0x04, 'h', 0x00, 0xE9, 0x00, 0x3D, 0xD8, 0x00, 0xDE};
  CMemFile in(b.data(), static_cast<UINT>(b.size()));
  CArchive ar(&in, CArchive::load);
  CString s;
  ar >> s;
  EXPECT_EQ(s, "h\xC3\xA9\xF0\x9F\x98\x80");
}

// Counts use 16 bits up to 0xFFFE; 0xFFFF is the escape announcing a 32-bit count, so the value
// 0xFFFF itself needs the long form. Unlike in string lengths, 0xFFFE has no special meaning here.
TEST(ArchiveTest, CountForms) {
  Bytes b = Store([](CArchive& ar) {
    ar.WriteCount(0);
    ar.WriteCount(0xFFFE);
    ar.WriteCount(0xFFFF);
  });
  EXPECT_EQ(b, (Bytes{0x00, 0x00, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}));
  CMemFile in(b.data(), static_cast<UINT>(b.size()));
  CArchive ar(&in, CArchive::load);
  EXPECT_EQ(ar.ReadCount(), 0u);
  EXPECT_EQ(ar.ReadCount(), 0xFFFEu);
  EXPECT_EQ(ar.ReadCount(), 0xFFFFu);
}

TEST(ArchiveTest, ByteArrayIsCountAndBytes) {
  CByteArray small;
  small.Add(0x00);
  small.Add('A');
  CByteArray large;
  // The smallest size that needs the long count form.
  large.SetSize(0xFFFF);
  for (INT_PTR i = 0; i < large.GetSize(); ++i) large[i] = static_cast<BYTE>(i * 7);
  Bytes b = Store([&](CArchive& ar) {
    small.Serialize(ar);
    large.Serialize(ar);
  });
  // The small array takes a 2-byte count and 2 bytes, the large one a 6-byte count and 0xFFFF
  // bytes.
  ASSERT_EQ(b.size(), 4u + 6 + 0xFFFF);
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 10), (Bytes{0x02, 0x00, 0x00, 'A', 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}));
  CMemFile in(b.data(), static_cast<UINT>(b.size()));
  CArchive ar(&in, CArchive::load);
  CByteArray s2, l2;
  s2.Add(9);  // loading replaces what was there
  s2.Serialize(ar);
  l2.Serialize(ar);
  ASSERT_EQ(s2.GetSize(), 2);
  EXPECT_EQ(s2[1], 'A');
  ASSERT_EQ(l2.GetSize(), 0xFFFF);
  // The cast keeps the low byte: 0xFFFE * 7 is 458738, which leaves 0xF2.
  EXPECT_EQ(l2[0xFFFE], static_cast<BYTE>(0xFFFE * 7));

  // A count beyond the bytes left is the end of the file, before sizing.
  Bytes cut = {0x05, 0x00, 'a', 'b'};
  CMemFile shortIn(cut.data(), static_cast<UINT>(cut.size()));
  CArchive shortAr(&shortIn, CArchive::load);
  CByteArray c;
  try {
    c.Serialize(shortAr);
    // Without this line a load that returned normally would pass the test.
    ADD_FAILURE() << "no exception";
  } catch (CArchiveException* e) {
    EXPECT_EQ(e->m_cause, CArchiveException::endOfFile);
    e->Delete();
  }
}

// Shape and Label have payloads of different form, an int and a string, so loading an object as
// the wrong class would also misread the bytes after it.
class Shape : public CObject {
  DECLARE_SERIAL(Shape)
 public:
  int m_n = 0;
  void Serialize(CArchive& ar) override {
    if (ar.IsStoring()) ar << m_n; else ar >> m_n;
  }
};
class Label : public CObject {
  DECLARE_SERIAL(Label)
 public:
  CString m_text;
  void Serialize(CArchive& ar) override {
    if (ar.IsStoring()) ar << m_text; else ar >> m_text;
  }
};
// The last argument is the schema number, stored right after the 0xFFFF new-class tag and compared
// on loading. Two different numbers show that each class writes its own.
IMPLEMENT_SERIAL(Shape, CObject, 1)
IMPLEMENT_SERIAL(Label, CObject, 2)

TEST(ArchiveTest, ObjectsWithNewAndRepeatedClassesAndReferences) {
  // Classes and objects share one numbering in order of first appearance, starting at 1. Shape is
  // 1, a1 is 2, Label is 3, b1 is 4 and a2 is 5. A known class is written as 0x8000 plus its
  // number, a known object as its bare number, and null as 0.
  Shape a1, a2;
  a1.m_n = 7;
  a2.m_n = 9;
  Label b1;
  b1.m_text = "x";
  Bytes b = Store([&](CArchive& ar) {
    ar.WriteObject(&a1);
    ar.WriteObject(&b1);
    ar.WriteObject(&a2);
    ar.WriteObject(&a1);
    ar.WriteObject(nullptr);
  });
  // A new class is the tag FF FF, the schema, a 16-bit name length and the name without a
  // terminator; the object's own data follows directly.
  Bytes want = {
      0xFF, 0xFF, 0x01, 0x00, 0x05, 0x00, 'S', 'h', 'a', 'p', 'e', 0x07, 0x00, 0x00, 0x00,  // class 1, object 2
      0xFF, 0xFF, 0x02, 0x00, 0x05, 0x00, 'L', 'a', 'b', 'e', 'l', 0x01, 'x',              // class 3, object 4
      0x01, 0x80, 0x09, 0x00, 0x00, 0x00,                                                    // class 1 again, object 5
      0x02, 0x00,                                                                            // object 2 again
      0x00, 0x00,                                                                            // null
  };
  ASSERT_EQ(b, want);

  CMemFile in(b.data(), static_cast<UINT>(b.size()));
  CArchive ar(&in, CArchive::load);
  std::unique_ptr<CObject> r1(ar.ReadObject(RUNTIME_CLASS(Shape)));
  // Asking for CObject accepts any class derived from it; the stored name decides which one is
  // created.
  std::unique_ptr<CObject> r2(ar.ReadObject(RUNTIME_CLASS(CObject)));
  std::unique_ptr<CObject> r3(ar.ReadObject(RUNTIME_CLASS(Shape)));
  // This is the object r1 already owns, so it stays a plain pointer; a second unique_ptr would
  // delete it twice.
  CObject* again = ar.ReadObject(RUNTIME_CLASS(Shape));
  EXPECT_EQ(ar.ReadObject(RUNTIME_CLASS(Shape)), nullptr);
  EXPECT_EQ(static_cast<Shape*>(r1.get())->m_n, 7);
  ASSERT_TRUE(r2->IsKindOf(RUNTIME_CLASS(Label)));
  EXPECT_EQ(static_cast<Label*>(r2.get())->m_text, "x");
  EXPECT_EQ(static_cast<Shape*>(r3.get())->m_n, 9);
  EXPECT_EQ(again, r1.get());
}

TEST(ArchiveTest, ReadingRefusesWrongUnknownAndDamagedClasses) {
  Label lbl;
  Bytes b = Store([&](CArchive& ar) { ar.WriteObject(&lbl); });
  // Loads one object from the given bytes and returns the cause of failure, or -1 when the object
  // was read. A fresh archive for each call keeps class and object numbers of one case out of the
  // next.
  auto readAs = [&](const Bytes& bytes, const CRuntimeClass* cls) {
    return ArchiveCause([&] {
      CMemFile in(bytes.data(), static_cast<UINT>(bytes.size()));
      CArchive ar(&in, CArchive::load);
      // On success the caller owns the object that was read, so it is deleted here.
      afx_delete(ar.ReadObject(cls));
    });
  };
  EXPECT_EQ(readAs(b, RUNTIME_CLASS(Shape)), CArchiveException::badClass);  // not derived from the base asked for
  EXPECT_EQ(readAs(b, RUNTIME_CLASS(Label)), -1);

  Bytes unknown = b;
  // Bytes 0-1 hold the tag, 2-3 the schema and 4-5 the name length, so the name begins at index 6.
  unknown[6] = 'Q';  // "Qabel"
  EXPECT_EQ(readAs(unknown, nullptr), CArchiveException::badClass);
  Bytes schema = b;
  // Low byte of the schema: 9 instead of the 2 that Label was declared with.
  schema[2] = 9;
  EXPECT_EQ(readAs(schema, nullptr), CArchiveException::badSchema);
  // 0x8005 refers to class number 5 in an archive that has numbered nothing yet.
  EXPECT_EQ(readAs(Bytes{0x05, 0x80}, nullptr), CArchiveException::badIndex);  // class index never defined
  EXPECT_EQ(readAs(Bytes{0x03, 0x00}, nullptr), CArchiveException::badIndex);  // object index never defined
  // Eight bytes end inside the class name, after "La".
  EXPECT_EQ(readAs(Bytes(b.begin(), b.begin() + 8), nullptr), CArchiveException::endOfFile);
}

// A pipe cannot tell how much remains: reading grows in steps and ends with
// the end-of-file exception at the first missing byte.
TEST(ArchiveTest, HugeClaimsFailFastWithBoundedMemory) {
  // ru_maxrss is the peak of the process, so a huge buffer counts even if it has been freed again
  // by the second reading.
  struct rusage before;
  getrusage(RUSAGE_SELF, &before);
  auto start = std::chrono::steady_clock::now();

  // 0xFF and 0xFFFF lead to the 32-bit length 0x7FFFFFFF.
  Bytes claim = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 'a', 'b'};  // a 2 GiB string, 2 bytes given
  {
    CMemFile in(claim.data(), static_cast<UINT>(claim.size()));
    CArchive ar(&in, CArchive::load);
    CString s;
    EXPECT_EQ(ArchiveCause([&] { ar >> s; }), CArchiveException::endOfFile);
  }
  {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], claim.data(), claim.size()), static_cast<ssize_t>(claim.size()));
    // With the write end closed, the reader gets an end of file after the nine bytes instead of
    // waiting for more.
    close(fds[1]);
    CFile pipeFile;
    pipeFile.m_hFile = fds[0];
    // Confirms that the claim cannot be checked against a known size here, unlike in the memory
    // file above.
    ASSERT_EQ(pipeFile.RemainingBytes(), -1);
    CArchive ar(&pipeFile, CArchive::load);
    CString s;
    EXPECT_EQ(ArchiveCause([&] { ar >> s; }), CArchiveException::endOfFile);
  }
  {
    // The four bytes after the count are enough for a single int.
    Bytes count = {0xFF, 0xFF, 0x00, 0x00, 0x00, 0x80, 1, 2, 3, 4};  // 2^31 elements
    CMemFile in(count.data(), static_cast<UINT>(count.size()));
    CArchive ar(&in, CArchive::load);
    CArray<int, int> a;
    EXPECT_EQ(ArchiveCause([&] { a.Serialize(ar); }), CArchiveException::endOfFile);
  }
  struct rusage after;
  getrusage(RUSAGE_SELF, &after);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024);  // KiB
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// Pushes enough through one archive to cover the long count form (100000 is above 0xFFFF) and
// string lengths from 0 to 999, which cross the step from the one-byte to the three-byte prefix at
// 255.
TEST(ArchiveTest, LargeArchiveRoundTrip) {
  CArray<int, int> a;
  a.SetSize(100000);
  for (int i = 0; i < 100000; ++i) a[i] = i * 3;
  CStringArray strings;
  for (int i = 0; i < 1000; ++i) strings.Add(CString(std::string(static_cast<size_t>(i), 'z')));
  CMemFile file;
  {
    CArchive ar(&file, CArchive::store);
    a.Serialize(ar);
    strings.Serialize(ar);
    for (int i = 0; i < 100000; ++i) ar << static_cast<short>(i);
  }
  // Writing left the position at the end, so loading has to rewind first.
  file.SeekToBegin();
  CArchive ar(&file, CArchive::load);
  CArray<int, int> b;
  CStringArray s2;
  b.Serialize(ar);
  s2.Serialize(ar);
  ASSERT_EQ(b.GetSize(), 100000);
  EXPECT_EQ(b[99999], 299997);
  ASSERT_EQ(s2.GetSize(), 1000);
  EXPECT_EQ(s2[999].GetLength(), 999);
  short last = 0;
  for (int i = 0; i < 100000; ++i) ar >> last;
  // The loop reads in storing order, so last holds the final value: 99999 does not fit a short and
  // wraps to -31073.
  EXPECT_EQ(last, static_cast<short>(99999));
  // Nothing left over shows that loading consumed exactly what storing produced.
  EXPECT_EQ(ar.RemainingBytes(), 0);
}

}  // namespace
