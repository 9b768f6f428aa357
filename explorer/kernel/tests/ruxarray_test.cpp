/*
 * Checks the kernel's array of object pointers: growth, lookup, removal, marks and enumeration.
 * Objects supplies the elements and keeps its own reference to each, so pointers stay valid for
 * comparison after the array has dropped them. Ids follow the order of creation from 1, so the
 * element at index 2 has id 3, which is how the sort and enumerator checks recognise elements.
 */
#include "explorer/kernel/ruxarray.h"

#include <gtest/gtest.h>

#include <vector>

#include "explorer/kernel/ruxmodule.h"
#include "explorer/kernel/testing/ruxtestcollection.h"

namespace {

using ruxtest::TestObjectObject;

// Catalog objects with ids and statuses, held by the test.
struct Objects {
  explicit Objects(std::vector<RuxObjectStatus> statuses) {
    LONG id = 1;
    for (RuxObjectStatus s : statuses) {
      TestObjectObject* o = nullptr;
      EXPECT_EQ(TestObjectObject::New(&RuxModule(), nullptr, &o), S_OK);
      o->InitObject(id++, nullptr, s, 0, 0);
      items.push_back(static_cast<IRuxDatabaseObject*>(o));
    }
  }
  // Releases just the test's own references; those taken by an array or enumerator are theirs to
  // give back.
  ~Objects() {
    for (IUnknown* u : items) u->Release();
  }
  std::vector<IUnknown*> items;
};

TEST(RuxArrayTest, GrowsByFiveAndHoldsTheModule) {
  LONG before = RuxModule().LockCount();
  Objects o(std::vector<RuxObjectStatus>(11, RuxObjectStatusCommitted));
  // Read after the objects exist, so that the difference of one below is due to the array alone.
  LONG withObjects = RuxModule().LockCount();
  {
    CRuxArray a;
    EXPECT_EQ(RuxModule().LockCount(), withObjects + 1);
    EXPECT_EQ(a.Capacity(), 0);
    for (int i = 0; i < 11; ++i) {
      ASSERT_EQ(a.Add(o.items[static_cast<size_t>(i)]), S_OK);
      // Capacity moves in steps of five: 5 for i = 0 to 4, 10 from i = 5, and 15 at i = 10.
      EXPECT_EQ(a.Capacity(), (i / 5 + 1) * 5);
      EXPECT_EQ(a.MarkAt(i), RUX_MARK_NEW);
    }
    EXPECT_EQ(a.Add(nullptr), E_INVALIDARG);
    // A non-null start value shows that a failed Item clears the pointer; it is not dereferenced.
    IUnknown* got = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(a.Item(11, &got), DISP_E_BADINDEX);
    EXPECT_EQ(got, nullptr);
    LONG at = 0;
    EXPECT_EQ(a.IndexOf(o.items[3], &at), S_OK);
    EXPECT_EQ(at, 3);
    EXPECT_EQ(a.IndexOf(nullptr, nullptr), E_POINTER);
    EXPECT_EQ(a.RemoveAt(-1), DISP_E_BADINDEX);
    EXPECT_EQ(a.Remove(o.items[3]), S_OK);
    // The second removal finds nothing and answers S_FALSE, which still passes SUCCEEDED; callers
    // who care must compare with S_OK.
    EXPECT_EQ(a.Remove(o.items[3]), S_FALSE);
    EXPECT_EQ(a.IndexOf(o.items[3], &at), S_FALSE);
    EXPECT_EQ(at, -1);
    EXPECT_EQ(a.Count(), 10);
    a.Clear();
    EXPECT_EQ(a.Count(), 0);
    EXPECT_EQ(a.Capacity(), 15);  // kept
  }
  EXPECT_EQ(RuxModule().LockCount(), withObjects);
  (void)before;
}

TEST(RuxArrayTest, MarksSweepAndVisits) {
  Objects o({RuxObjectStatusCommitted, RuxObjectStatusGhostUncommitted, RuxObjectStatusUncommitted,
             RuxObjectStatusCommitted});
  CRuxArray a;
  for (IUnknown* u : o.items) a.Add(u);
  a.SetMarks(RUX_MARKS_ALL_UNMARKED);
  EXPECT_EQ(a.SetMarks(9), DISP_E_BADINDEX);
  // Marks index 3 alone, leaving 0, 1 and 2 unmarked. Index 9 was refused because the array holds
  // four elements.
  a.SetMarks(3);
  // The flag decides whether marks are copied: with true index 3 stays KEPT, with false it starts
  // again as NEW.
  CRuxArray copy(a, true);
  EXPECT_EQ(copy.MarkAt(3), RUX_MARK_KEPT);
  CRuxArray fresh(a, false);
  EXPECT_EQ(fresh.MarkAt(3), RUX_MARK_NEW);
  int visited = 0;
  // The callback answers 1 on its first call only. A count of 3 shows that non-zero doesn't stop
  // this walk; it marks the element as kept instead.
  a.ForEachUnmarked([](IUnknown*, void* n) { return ++*static_cast<int*>(n) == 1 ? 1 : 0; }, &visited);
  EXPECT_EQ(visited, 3);
  EXPECT_EQ(a.MarkAt(0), RUX_MARK_KEPT);  // the first answered non-zero
  a.Sweep();  // item 1 GhostUncommitted stays, item 2 goes
  ASSERT_EQ(a.Count(), 3);
  EXPECT_EQ(a.At(0), o.items[0]);
  EXPECT_EQ(a.At(1), o.items[1]);
  EXPECT_EQ(a.At(2), o.items[3]);
  int seen = 0;
  // Here a non-zero answer does stop the walk: two of the three elements are seen.
  a.ForEach([](IUnknown*, void* n) { return ++*static_cast<int*>(n) == 2 ? 1 : 0; }, &seen);
  EXPECT_EQ(seen, 2);
  // The comparator gets pointers to the slots, not the elements. It orders by falling id, so 1, 2,
  // 4 becomes 4, 2, 1.
  a.Sort([](const void* x, const void* y) {
    return static_cast<int>(RuxObjectIdOf(*static_cast<IUnknown* const*>(y)) -
                            RuxObjectIdOf(*static_cast<IUnknown* const*>(x)));
  });
  EXPECT_EQ(RuxObjectIdOf(a.At(0)), 4);
}

TEST(RuxArrayTest, EnumeratorOverACopy) {
  Objects o(std::vector<RuxObjectStatus>(3, RuxObjectStatusCommitted));
  CRuxArray a;
  for (IUnknown* u : o.items) a.Add(u);
  ComPtr<IUnknown> u;
  ASSERT_EQ(a.NewEnum(u.out()), S_OK);
  a.Clear();  // the enumerator keeps its own copy
  ComPtr<IEnumVARIANT> e;
  ASSERT_EQ(u->QueryInterface(IID_IEnumVARIANT, e.outVoid()), S_OK);
  void* other = nullptr;
  EXPECT_EQ(u->QueryInterface(IID_IDispatch, &other), E_NOINTERFACE);
  VARIANT v[5];
  for (VARIANT& x : v) VariantInit(&x);
  // A wrong start value, so the 3 below must have been written by Next even though it answered
  // S_FALSE.
  ULONG got = 9;
  EXPECT_EQ(e->Next(5, v, &got), S_FALSE);
  EXPECT_EQ(got, 3u);
  EXPECT_EQ(v[0].vt, VT_DISPATCH);
  EXPECT_EQ(RuxObjectIdOf(v[2].pdispVal), 3);
  for (VARIANT& x : v) VariantClear(&x);
  // The count pointer may be null when one element is asked for; the array of results may not.
  EXPECT_EQ(e->Next(1, v, nullptr), S_FALSE);
  EXPECT_EQ(e->Next(1, nullptr, nullptr), E_POINTER);
  e->Reset();
  // The clone takes over the position: after skipping id 1 its first element is id 2.
  e->Skip(1);
  ComPtr<IEnumVARIANT> clone;
  ASSERT_EQ(e->Clone(clone.out()), S_OK);
  EXPECT_EQ(clone->Next(1, v, &got), S_OK);
  EXPECT_EQ(RuxObjectIdOf(v[0].pdispVal), 2);
  VariantClear(&v[0]);
  // Skipping past the end leaves the enumerator at the end, so Next yields nothing and sets the
  // count to 0.
  e->Skip(10);
  EXPECT_EQ(e->Next(1, v, &got), S_FALSE);
  EXPECT_EQ(got, 0u);
}

}  // namespace
