// Atomic::Vector and its iterator: one table of operations with their
// counted or uncounted effect, the index checks, the iterators' failures,
// the "+5" growth and the stable merge sort against std::stable_sort.
#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include "client/zephrin/Libraries/Atomic/tests/atomic_fixture.h"

using namespace Atomic;

namespace {

// Tests Vector, its iterators, FermelVector and the sort through their visible effects: contents,
// capacity and modification count. Make builds a vector from literals and Join flattens it to one
// text for comparison. An iterator compares the count it knows with the vector's, so whether an
// operation is counted decides whether older iterators go on working. Most vectors and strings are
// left to TearDown, which ends the environment they live in.
class AtomicCollectionsTest : public AtomicTest {
 protected:
  Vector<String>* Make(std::initializer_list<const char16_t*> texts) {
    // No initial capacity and a step of 5, the setting on which the capacities in the growth test
    // rest.
    auto* v = Vector<String>::Create(0, 5);
    for (const char16_t* t : texts) v->Add(S(t));
    return v;
  }
  static std::u16string Join(Vector<String>* v) {
    std::u16string out;
    // A null element shows as an underscore, which makes the slots added by SetSize visible.
    for (uint32_t i = 0; i < v->Size(); i++) out += v->ElementAt(i) == nullptr ? u"_" : v->ElementAt(i)->GetChars();
    return out;
  }
};

// The table records which changes are counted, and it isn't uniform: Remove and RemoveAll are not,
// though they shorten the vector, while RemoveAt and RetainAll are. Each row gets a fresh a, b, c.
TEST_F(AtomicCollectionsTest, OperationsAndTheModificationCount) {
  struct Case {
    const char* what;
    std::function<void(Vector<String>*)> op;
    const char16_t* after;
    bool counted;
  } cases[] = {
      {"Add", [this](Vector<String>* v) { v->Add(S(u"d")); }, u"abcd", true},
      {"AddAll", [this](Vector<String>* v) { v->AddAll(Make({u"x", u"y"})); }, u"abcxy", true},
      {"Insert", [this](Vector<String>* v) { v->Insert(1, S(u"x")); }, u"axbc", true},
      {"InsertAll", [this](Vector<String>* v) { v->InsertAll(1, Make({u"x", u"y"})); }, u"axybc", true},
      {"RemoveAt", [](Vector<String>* v) { v->RemoveAt(0); }, u"bc", true},
      {"InsertElementAt", [this](Vector<String>* v) { v->InsertElementAt(9, S(u"z")); }, u"abcz", true},
      {"SetSize up", [](Vector<String>* v) { v->SetSize(5); }, u"abc__", true},
      {"SetSize down", [](Vector<String>* v) { v->SetSize(1); }, u"a", true},
      {"Remove", [this](Vector<String>* v) { EXPECT_TRUE(v->Remove(S(u"b"))); }, u"ac", false},
      {"Remove absent", [this](Vector<String>* v) { EXPECT_FALSE(v->Remove(S(u"q"))); }, u"abc", false},
      {"RemoveAll", [this](Vector<String>* v) { v->RemoveAll(Make({u"c", u"a", u"q"})); }, u"b", false},
      {"Set", [this](Vector<String>* v) { EXPECT_EQ(U(v->Set(2, S(u"z"))), u"c"); }, u"abz", false},
      {"RetainAll", [this](Vector<String>* v) { v->RetainAll(Make({u"c", u"a"})); }, u"ac", true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Vector<String>* v = Make({u"a", u"b", u"c"});
    uint32_t before = v->ModificationCount();
    // The iterator must be taken before the operation, so that it holds the old count.
    Iterator<String>* it = v->GetIterator();
    k.op(v);
    EXPECT_EQ(Join(v), k.after);
    EXPECT_EQ(v->ModificationCount() != before, k.counted);
    if (k.counted) {
      // Even HasNext checks the count, so a stale iterator fails at the loop condition and not
      // first at Next.
      EXPECT_NE(Thrown<ConcurrentModificationException>([&] { it->HasNext(); }), nullptr);
    } else {
      // Uncounted operations go unnoticed; HasNext is true because each of these rows leaves at
      // least one element.
      EXPECT_TRUE(it->HasNext());
    }
    delete it;
  }
}

TEST_F(AtomicCollectionsTest, IndexChecksAndQueries) {
  Vector<String>* empty = Make({});
  // Insert wants an index of an existing element, so even 0 fails in an empty vector, as 3 does
  // below with three elements. Appending goes through Add or InsertElementAt.
  EXPECT_NE(Thrown<IndexOutOfBoundsException>([&] { empty->Insert(0, S(u"x")); }), nullptr);
  EXPECT_NE(Thrown<IndexOutOfBoundsException>([&] { empty->GetListIterator(0); }), nullptr);
  EXPECT_NE(Thrown<NoSuchElementException>([&] { empty->LastElement(); }), nullptr);
  Iterator<String>* it = empty->GetIterator();
  EXPECT_FALSE(it->HasNext());
  EXPECT_NE(Thrown<NoSuchElementException>([&] { it->Next(); }), nullptr);
  empty->SetSize(0);
  EXPECT_TRUE(empty->IsEmpty());
  empty->InsertElementAt(0, S(u"x"));  // appends
  EXPECT_EQ(Join(empty), u"x");

  Vector<String>* v = Make({u"a", u"b", u"c"});
  EXPECT_NE(Thrown<IndexOutOfBoundsException>([&] { v->Insert(3, S(u"x")); }), nullptr);
  EXPECT_NE(Thrown<IndexOutOfBoundsException>([&] { v->Get(3); }), nullptr);
  EXPECT_NE(Thrown<IndexOutOfBoundsException>([&] { v->RemoveAt(3); }), nullptr);
  // ElementAt answers an index out of range with null where Get raises. As null can also be a
  // stored element, the result alone doesn't tell the two apart.
  EXPECT_EQ(v->ElementAt(7), nullptr);
  EXPECT_EQ(U(v->LastElement()), u"c");
  EXPECT_TRUE(v->Contains(S(u"b")));
  EXPECT_FALSE(v->Contains(nullptr));
  EXPECT_TRUE(v->ContainsAll(Make({u"c", u"a"})));
  EXPECT_TRUE(v->ContainsAll(Make({})));
  EXPECT_FALSE(v->ContainsAll(Make({u"a", u"q"})));
  String** array = v->ToArray();
  EXPECT_EQ(U(array[2]), u"c");
  // The range is half open: 1 to 3 takes elements 1 and 2.
  List<String>* sub = v->SubList(1, 3);
  EXPECT_EQ(Join(static_cast<Vector<String>*>(sub)), u"bc");
  delete sub;
  auto* copy = static_cast<Vector<String>*>(v->Clone());
  // A clone is sized to its elements, 3, without the spare room of the source, and starts its own
  // count at 0.
  EXPECT_EQ(copy->Capacity(), 3u);
  EXPECT_EQ(copy->ModificationCount(), 0u);
  EXPECT_EQ(copy->Get(0), v->Get(0));  // the same pointers
}

// Both strings have equal text but are separate objects. The search for the same pointer runs over
// the whole vector before equality is tried; otherwise IndexOf(b) would stop at a and return 0.
TEST_F(AtomicCollectionsTest, IdentityBeforeEquality) {
  String* a = S(u"A");
  String* b = S(u"A");
  Vector<String>* v = Make({});
  v->Add(a);
  v->Add(b);
  EXPECT_EQ(v->IndexOf(b), 1u);            // the identical element
  EXPECT_EQ(v->IndexOf(S(u"A")), 0u);      // an equal one: the first
  EXPECT_EQ(v->LastIndexOf(a), 0u);
  EXPECT_EQ(v->LastIndexOf(S(u"A")), 1u);
  v->Add(nullptr);
  EXPECT_EQ(v->IndexOf(nullptr), 2u);
}

TEST_F(AtomicCollectionsTest, IteratorsFailFast) {
  Vector<String>* v = Make({u"a"});
  Iterator<String>* old = v->GetIterator();
  v->Clear();
  v->Add(S(u"n"));  // the count is 1 again: the old iterator still works
  EXPECT_EQ(U(old->Next()), u"n");

  Vector<String>* w = Make({u"a", u"b", u"c"});
  Iterator<String>* it = w->GetIterator();
  // Remove acts on the element last returned, so it needs a Next before it, and one Next allows
  // one Remove.
  EXPECT_NE(Thrown<IllegalStateException>([&] { it->Remove(); }), nullptr);
  it->Next();
  it->Remove();
  EXPECT_NE(Thrown<IllegalStateException>([&] { it->Remove(); }), nullptr);  // twice
  // Removing a moved the others down, and the cursor went back with them from 1 to 0; without that
  // step b would be skipped.
  EXPECT_EQ(U(it->Next()), u"b");
  EXPECT_EQ(Join(w), u"bc");

  ListIterator<String>* li = w->GetListIterator(0);
  EXPECT_FALSE(li->HasPrevious());
  // At the start the index is 0 - 1, which wraps around in 32 unsigned bits. Test HasPrevious
  // before using it.
  EXPECT_EQ(li->PreviousIndex(), 0xFFFFFFFFu);
  EXPECT_NE(Thrown<NoSuchElementException>([&] { li->Previous(); }), nullptr);
  li->Add(S(u"x"));  // inserted before b; the cursor behind it
  EXPECT_EQ(li->NextIndex(), 1u);
  EXPECT_EQ(U(li->Next()), u"b");
  li->Set(S(u"B"));
  // Previous returns the element that Next has just passed, now replaced by Set, and puts the
  // cursor back to 1.
  EXPECT_EQ(U(li->Previous()), u"B");
  EXPECT_EQ(Join(w), u"xBc");
  li->Next();
  // The two calls pass B and c and leave the cursor at 3, the size, where Insert takes no index.
  li->Next();
  // At the end the insertion is refused: a concurrent change, the cursor moved.
  EXPECT_NE(Thrown<ConcurrentModificationException>([&] { li->Add(S(u"y")); }), nullptr);
  EXPECT_EQ(li->NextIndex(), 4u);
  EXPECT_EQ(Join(w), u"xBc");
  w->Add(S(u"z"));
  EXPECT_NE(Thrown<ConcurrentModificationException>([&] { li->HasPrevious(); }), nullptr);
}

// When the storage is full, the new capacity is the size needed plus 5: the 1st element gives 6,
// the 7th gives 12, the 13th gives 18.
TEST_F(AtomicCollectionsTest, GrowthByTheStep) {
  Vector<String>* v = Make({});
  String* s = S(u"s");
  EXPECT_EQ(v->Capacity(), 0u);
  std::vector<uint32_t> seen;
  for (int i = 1; i <= 13; i++) {
    v->Add(s);
    if (i == 1 || i == 7 || i == 13) seen.push_back(v->Capacity());
    // A vector that is exactly full has not grown yet; growth waits for the next element.
    if (i == 6 || i == 12) EXPECT_EQ(v->Capacity(), i == 6 ? 6u : 12u);
  }
  EXPECT_EQ(seen, (std::vector<uint32_t>{6, 12, 18}));
  EXPECT_EQ(v->Storage()[v->Count()], nullptr);  // the slot behind the last
  v->SetSize(0);
  EXPECT_EQ(v->Capacity(), 0u);  // empty: the storage dropped
  EXPECT_EQ(v->Storage(), nullptr);

  FermelVector<uint32_t> plain(4, 5);
  EXPECT_EQ(plain.Capacity(), 4u);
  // FermelVector takes the value first and the index second, the reverse of Vector's Insert. The
  // index 0xFFFFFFFF lies past the end and appends, so the three calls give 7, then 5 7, then 5 7
  // 9.
  plain.Insert(7, 0xFFFFFFFF);
  plain.Insert(5, 0);
  plain.Insert(9, 99);  // past the end: appended
  plain.EnsureCapacity(20);
  // The request is also raised by the step: 20 + 5.
  EXPECT_EQ(plain.Capacity(), 25u);
  EXPECT_EQ(plain.At(0), 5u);
  EXPECT_EQ(plain.At(2), 9u);
  EXPECT_EQ(plain.Storage()[3], 0u);
  auto* copy = static_cast<FermelVector<uint32_t>*>(plain.Clone());
  EXPECT_EQ(copy->Count(), 3u);
  EXPECT_EQ(copy->At(1), 7u);
}

// The key repeats between elements, while order keeps the place of insertion, so that a swap of
// equal keys can be seen.
struct Keyed : public Object {
  Keyed(int k, int o) : key(k), order(o) {}
  int key;
  int order;
};

struct ByKey : public Comparator<Keyed> {
  int32_t Compare(Keyed* a, Keyed* b) override {
    calls++;
    // The subtraction can't overflow for the small keys used here, 0 to 63; keys of any size would
    // need a real comparison.
    return a->key - b->key;
  }
  int calls = 0;
};

TEST_F(AtomicCollectionsTest, MergeSortIsStableLikeStdStableSort) {
  std::mt19937 rng(5);
  ByKey byKey;
  for (uint32_t n : {0u, 1u, 2u, 6u, 7u, 8u, 13u, 100u, 1000u}) {
    std::vector<Keyed*> model;
    auto* v = Vector<Keyed>::Create(0, 5);
    for (uint32_t i = 0; i < n; i++) {
      // Only 7 different keys are drawn, so 8 or more elements must contain equal ones and put
      // stability to the test.
      auto* k = new Keyed(static_cast<int>(rng() % 7), static_cast<int>(i));
      model.push_back(k);
      v->Add(k);
    }
    uint32_t mods = v->ModificationCount();
    v->Sort(&byKey);
    std::stable_sort(model.begin(), model.end(), [](Keyed* a, Keyed* b) { return a->key < b->key; });
    // Pointers are compared, not keys, so equal elements in the wrong order fail as well.
    for (uint32_t i = 0; i < n; i++) ASSERT_EQ(v->Get(i), model[i]) << n << " at " << i;
    EXPECT_EQ(v->ModificationCount(), mods);  // not counted
  }
  // A range; from = to does nothing; sorted input takes the shortcut.
  auto* v = Vector<Keyed>::Create(0, 5);
  for (int i = 0; i < 10; i++) v->Add(new Keyed(9 - i, i));
  v->Sort(&byKey, 2, 2);
  EXPECT_EQ(v->Get(2)->key, 7);
  // The end is exclusive: keys 7, 6, 5 at 2 to 4 become 5, 6, 7, and index 5 keeps its 4.
  v->Sort(&byKey, 2, 5);
  EXPECT_EQ(v->Get(2)->key, 5);
  EXPECT_EQ(v->Get(4)->key, 7);
  EXPECT_EQ(v->Get(5)->key, 4);
  auto* sorted = Vector<Keyed>::Create(0, 5);
  for (int i = 0; i < 64; i++) sorted->Add(new Keyed(i, i));
  // The comparator has counted through the earlier sorts, so the count must start again for the
  // bound to mean anything.
  byKey.calls = 0;
  sorted->Sort(&byKey);
  EXPECT_LT(byKey.calls, 64 * 3);  // each merge is skipped after one comparison
  auto* equal = Vector<Keyed>::Create(0, 5);
  for (int i = 0; i < 10; i++) equal->Add(new Keyed(1, i));
  equal->Sort(&byKey);
  for (int i = 0; i < 10; i++) EXPECT_EQ(equal->Get(static_cast<uint32_t>(i))->order, i);
}

}  // namespace
