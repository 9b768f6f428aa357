/*
 * Checks the bit vector, range, safe array, iterator, stack and owning pointer array by driving
 * them directly and comparing results or the exception thrown. The serialization tests share Part
 * and Bolt, whose runtime classes let the archive record which type to create again. StoreParts
 * turns an array into bytes; the tests then load those bytes as written, or damage them first and
 * expect a particular archive error. Objects handed to an owning array are not deleted by the
 * tests.
 */
#include <gtest/gtest.h>

#include "mfc/standard/tests/recording.h"
#include "platform/afx/tests/afx_test_util.h"

namespace {

TEST(BitVectorTest, TailBitsBelongToTheLastWord) {
  CBitVector full(33, true);
  EXPECT_TRUE(full.IsFull());
  EXPECT_EQ(full.GetStr(), CString(std::string(33, '1')));
  full.SetAt(32, false);
  EXPECT_FALSE(full.IsFull());
  EXPECT_FALSE(full.IsEmpty());

  CBitVector set(33, false);
  // Raising bits one at a time leaves bits 33 to 63 clear, whereas the filling constructor above
  // gives a vector that counts as full.
  for (int i = 0; i < 33; ++i) set.SetAt(i, true);
  EXPECT_FALSE(set.IsFull());  // the 31 unused bits of the second word stay clear
  EXPECT_EQ(set.CalcRaisedBits(), 33);

  CBitVector none(0);
  EXPECT_TRUE(none.IsEmpty());
  EXPECT_TRUE(none.IsFull());
  EXPECT_EQ(none.GetStr(), "");
  EXPECT_TRUE(ThrowsPtr<CInvalidArgException>([&] { none.GetAt(0); }));

  // Bounds follow whole 32-bit words: 40 bits take two words, so 0 to 63 are accepted and 64
  // throws.
  CBitVector forty(40);
  EXPECT_FALSE(forty.GetAt(63));  // inside the last word
  EXPECT_TRUE(ThrowsPtr<CInvalidArgException>([&] { forty.GetAt(64); }));
  EXPECT_TRUE(ThrowsPtr<CInvalidArgException>([&] { forty.GetAt(-1); }));
  EXPECT_TRUE(ThrowsPtr<CInvalidArgException>([&] { forty.SetAt(64, true); }));
  // SetAt returns the bit's previous value, hence false and then true for the same call.
  EXPECT_FALSE(forty.SetAt(5, true));
  EXPECT_TRUE(forty.SetAt(5, true));
}

TEST(BitVectorTest, SetOperationsWordByWord) {
  CBitVector a(40), b(40), empty(40);
  a.SetAt(1, true);
  a.SetAt(35, true);
  b.SetAt(35, true);
  EXPECT_TRUE(a.IsInclude(b));
  EXPECT_FALSE(b.IsInclude(a));
  EXPECT_TRUE(b.IsInclude(empty));
  CBitVector u(b);
  u.Union(a);
  EXPECT_EQ(u, a);
  CBitVector x(a);
  x.ExclusiveOR(b);
  EXPECT_EQ(x.GetStr().Left(3), "010");
  EXPECT_FALSE(x.GetAt(35));
  CBitVector i(a);
  i.Intersection(b);
  EXPECT_EQ(i, b);
  CBitVector s(a);
  // The operand is the object itself, so the subtraction must cope with aliasing.
  s.Subtraction(s);
  EXPECT_TRUE(s.IsEmpty());
  CBitVector inv(3);
  inv.Inverse();
  EXPECT_TRUE(inv.IsFull());
  EXPECT_EQ(inv.GetStr(), "111");
}

TEST(ContainersTest, RangeIteratorAndStack) {
  CRange<long> r;
  // Bounds given in descending order are swapped.
  r.SetBounds(7, 3);
  EXPECT_EQ(r.m_low, 3);
  EXPECT_EQ(r.m_high, 7);

  CSafeArray<int, int> empty;
  EXPECT_EQ(empty.GetIterator().Current(), nullptr);
  CSafeArray<int, int> a;
  for (int v : {4, 5, 6}) a.Add(v);
  int sum = 0;
  for (CIterator<int> it = a.GetIterator(); it.Current(); it.Advance(1)) sum += *it.Current();
  EXPECT_EQ(sum, 15);
  EXPECT_TRUE(ThrowsPtr<CInvalidArgException>([&] { a[3]; }));

  CStack<int, int> st;
  EXPECT_TRUE(ThrowsPtr<CUserException>([&] { st.Pop(); }));
  st.Push(1);
  st.Push(2);
  EXPECT_EQ(st.Pop(), 2);
  EXPECT_EQ(st.GetTop(), 1);
}

class Part : public CObject {
  DECLARE_SERIAL(Part)
 public:
  int m_n = 0;
  void Serialize(CArchive& ar) override {
    if (ar.IsStoring()) ar << m_n; else ar >> m_n;
  }
};
class Bolt : public Part {
  DECLARE_SERIAL(Bolt)
};
IMPLEMENT_SERIAL(Part, CObject, 1)
IMPLEMENT_SERIAL(Bolt, Part, 1)

using Parts = CSafePtrArrayIO<Part*, Part*>;

std::vector<BYTE> StoreParts(Parts& parts) {
  CMemFile f;
  {
    // The inner block ends the archive's life, which flushes its buffer, before the file's bytes
    // are taken.
    CArchive ar(&f, CArchive::store);
    parts.Serialize(ar);
  }
  return f.Bytes();
}

TEST(ContainersTest, OwningArrayStoresClassesAndMakesObjectsAgain) {
  Parts parts;
  for (int i = 0; i < 3; ++i) {
    // The middle element is a Bolt held through a Part pointer, so loading must restore the stored
    // class rather than the array's element type.
    Part* p = i == 1 ? afx_new<Bolt>() : afx_new<Part>();
    p->m_n = 10 + i;
    parts.Add(p);
  }
  std::vector<BYTE> bytes = StoreParts(parts);
  ASSERT_EQ((std::vector<BYTE>(bytes.begin(), bytes.begin() + 4)), (std::vector<BYTE>{3, 0, 0, 0}));

  Parts loaded;
  loaded.Add(afx_new<Part>());  // deleted by the load (the sanitizer sees a leak otherwise)
  CMemFile in(bytes.data(), static_cast<UINT>(bytes.size()));
  CArchive ar(&in, CArchive::load);
  loaded.Serialize(ar);
  ASSERT_EQ(loaded.GetSize(), 3);
  EXPECT_EQ(loaded[1]->GetRuntimeClass(), RUNTIME_CLASS(Bolt));
  EXPECT_EQ(loaded[2]->m_n, 12);
  EXPECT_NE(loaded[0], parts[0]);
}

TEST(ContainersTest, DamagedOwningArraysAreRefused) {
  Parts one;
  Part* p = afx_new<Part>();
  one.Add(p);
  std::vector<BYTE> bytes = StoreParts(one);
  auto load = [](std::vector<BYTE> b) {
    return ArchiveCause([&] {
      CMemFile in(b.data(), static_cast<UINT>(b.size()));
      CArchive ar(&in, CArchive::load);
      Parts parts;
      parts.Serialize(ar);
    });
  };
  // The same object twice would be owned (and deleted) twice.
  std::vector<BYTE> twice = bytes;
  // The count goes from 1 to 2, and the added tag 0x0002 refers back to the first object, because
  // the class took index 1 and the object index 2.
  twice[0] = 2;
  twice.push_back(0x02);
  twice.push_back(0x00);
  EXPECT_EQ(load(twice), CArchiveException::badIndex);
  EXPECT_EQ(load({0x00, 0x00, 0x00, 0x80}), CArchiveException::badIndex);  // negative count
  // The two zero bytes form one null object tag, so the data runs out long before the claimed
  // count.
  EXPECT_EQ(load({0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x00}), CArchiveException::endOfFile);
  EXPECT_EQ(load(std::vector<BYTE>(bytes.begin(), bytes.end() - 2)), CArchiveException::endOfFile);
}

}  // namespace
