// The collection machinery on a test collection over a catalog double.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "explorer/kernel/ruxjobs.h"
#include "explorer/kernel/ruxmodule.h"
#include "explorer/kernel/testing/ruxsink.h"
#include "explorer/kernel/testing/ruxtestcollection.h"

namespace {

using namespace ruxtest;

// Answers "?" for a null child or one without a name, so that a comparison fails readably. The
// characters are copied into the result before `n` lets go of its string.
std::string nameOf(IUnknown* child) {
  ComPtr<IRuxDatabaseObject> o;
  ComPtr<IXString> n;
  if (child == nullptr || FAILED(child->QueryInterface(IID_IRuxDatabaseObject, o.outVoid())) ||
      FAILED(o->get_ObjectName(n.out())))
    return "?";
  char* a = nullptr;
  n->GetAsciiString(&a);
  return a;
}

// Records the events it receives: "added NAME", "removed NAME", "status".
class Sink : public EventSink {
 public:
  // The collection's and the object's event interfaces both lead to the same IDispatch, so one
  // sink can be advised on both and record the order of events across them.
  static const ComInterfaceEntry* Interfaces() {
    static const ComInterfaceEntry rows[] = {ComEntry<Sink, IDispatch>(IID_IDispatch),
                                             ComEntry<Sink, IDispatch>(DIID__IRuxCollectionEvents),
                                             ComEntry<Sink, IDispatch>(DIID__IRuxObjectEvents),
                                             {nullptr, nullptr}};
    return rows;
  }
  void Event(DISPID id, DISPPARAMS* p) override {
    std::string e = id == DISPID_RUX_ONCHILDADDED     ? "added "
                    : id == DISPID_RUX_ONCHILDREMOVED ? "removed "
                    : id == DISPID_RUX_ONOBJECTSTATUSCHANGED ? "status"
                                                             : "other";
    // The child's name is added only when the single argument is an object; a status event without
    // one stays plain "status". The name is read before the lock is taken, so no call into the
    // child is made under it.
    if (p != nullptr && p->cArgs == 1 && p->rgvarg[0].vt == VT_DISPATCH) e += nameOf(p->rgvarg[0].pdispVal);
    std::lock_guard<std::mutex> g(lock);
    events.push_back(e);
  }
  // Empties the list as it reads it, so each check sees only what happened since the previous
  // Take.
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> g(lock);
    return std::exchange(events, {});
  }
  // Guards `events`, since refreshes on different threads may deliver to the same sink.
  std::mutex lock;
  std::vector<std::string> events;
};
using SinkObject = ComObject<Sink, ComAtomicCount>;

// A collection over a catalog with three tables, a sink advised.
class CollectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Ids ascend in this order, so the positions after a load are 0 Alpha, 1 "42" and 2 gamma.
    // Nothing is loaded yet; the first access or refresh in a test does that.
    catalog.rows = {{10, u"Alpha"}, {11, u"42"}, {12, u"gamma"}};
    ASSERT_EQ(RuxNewJobs(&queue), S_OK);
    coll = NewTestCollection(&catalog, queue);
    ASSERT_NE(coll, nullptr);
    ASSERT_EQ(SinkObject::New(&RuxModule(), nullptr, &sink), S_OK);
    Advise(static_cast<IConnectionPointContainer*>(coll), DIID__IRuxCollectionEvents);
  }
  // The collection is detached and released while the queue it uses still runs; only then is the
  // queue shut down. The catalog is a member of the fixture and so outlives both.
  void TearDown() override {
    coll->Detach();
    coll->Release();
    sink->Release();
    queue->Shutdown();
    queue->Release();
  }
  // A failed ASSERT in here ends this helper only; the calling test goes on.
  void Advise(IConnectionPointContainer* c, const IID& iid) {
    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(c->FindConnectionPoint(iid, point.out()), S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(static_cast<IDispatch*>(sink), &cookie), S_OK);
  }
  // Drops the HRESULT: a failed lookup shows as an empty pointer.
  ComPtr<IRuxDatabaseObject> Item(VARIANT* v) {
    ComPtr<IRuxDatabaseObject> o;
    coll->get_Item(v, o.out());
    return o;
  }
  ComPtr<IRuxDatabaseObject> ByName(const char16_t* name) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(name);
    ComPtr<IRuxDatabaseObject> o = Item(&v);
    // A successful lookup turns the variant from a name into a position, so cleanup must go by its
    // present type; SysFreeString on bstrVal could be handed a number.
    VariantClear(&v);
    return o;
  }
  RuxObjectStatus StatusOf(IRuxDatabaseObject* o) {
    RuxObjectStatus s = RuxObjectStatusUnknown;
    o->get_ObjectStatus(&s);
    return s;
  }
  // Starts at -1 so that a failed call can't pass for an empty collection.
  LONG Count() {
    LONG n = -1;
    coll->get_Count(&n);
    return n;
  }
  Catalog catalog;
  CRuxJobsObject* queue = nullptr;
  TestCollectionObject* coll = nullptr;
  SinkObject* sink = nullptr;
};

// Count alone doesn't load and fails until something else has. Asking for the enumerator does
// load, and the three "added" events come in id order.
TEST_F(CollectionTest, CountNeedsALoadAndEnumerationLoads) {
  LONG n = 0;
  EXPECT_EQ(coll->get_Count(&n), E_FAIL);
  ComPtr<IUnknown> e;
  ASSERT_EQ(coll->get__NewEnum(e.out()), S_OK);
  EXPECT_EQ(Count(), 3);
  EXPECT_EQ(sink->Take(), (std::vector<std::string>{"added Alpha", "added 42", "added gamma"}));
  // A second refresh finds them all again: no event.
  EXPECT_EQ(coll->Refresh(VARIANT_FALSE), S_OK);
  EXPECT_TRUE(sink->Take().empty());
  EXPECT_EQ(catalog.queries.back(), u"SELECT ID, NAME FROM $CSFU%.TABLES WHERE SCHEMA_ID = ?");
}

TEST_F(CollectionTest, ItemByNamePositionAndId) {
  struct Case {
    const char* what;
    VARIANT index;
    HRESULT hr;
    const char* found;
    VARTYPE afterType;
    LONG afterValue;
  };
  auto bstr = [](const char16_t* s) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(s);
    return v;
  };
  // Stores through lVal for each type. For VT_I2 the lookup reads the low half of the same union,
  // which on a little-endian machine holds the same small number.
  auto i4 = [](VARTYPE t, LONG n) {
    VARIANT v;
    VariantInit(&v);
    v.vt = t;
    v.lVal = n;
    return v;
  };
  VARIANT unk;
  VariantInit(&unk);
  unk.vt = VT_UNKNOWN;
  unk.punkVal = nullptr;
  // The variant's type selects the lookup: text is a name, even if it is all digits; VT_I4 and
  // VT_I2 are zero-based positions; VT_UI4 is an object id. A name that is found is replaced by
  // its position (GAMMA becomes VT_I4 2), while one that isn't stays a BSTR. An id comes back as
  // VT_I4 with its value unchanged, found or not.
  Case cases[] = {
      {"name without case", bstr(u"GAMMA"), S_OK, "gamma", VT_I4, 2},
      {"digits are a name", bstr(u"42"), S_OK, "42", VT_I4, 1},
      {"empty name", bstr(u""), DISP_E_BADINDEX, nullptr, VT_BSTR, 0},
      {"unknown name", bstr(u"delta"), DISP_E_BADINDEX, nullptr, VT_BSTR, 0},
      {"position", i4(VT_I4, 0), S_OK, "Alpha", VT_I4, 0},
      {"position as I2", i4(VT_I2, 2), S_OK, "gamma", VT_I2, 2},
      {"position beyond", i4(VT_I4, 3), DISP_E_BADINDEX, nullptr, VT_I4, 3},
      {"object id", i4(VT_UI4, 11), S_OK, "42", VT_I4, 11},
      {"unknown object id", i4(VT_UI4, 99), E_FAIL, nullptr, VT_I4, 99},
      {"neither number nor text", unk, E_INVALIDARG, nullptr, VT_UNKNOWN, 0},
  };
  for (Case& c : cases) {
    ComPtr<IRuxDatabaseObject> o;
    EXPECT_EQ(coll->get_Item(&c.index, o.out()), c.hr) << c.what;
    EXPECT_EQ(o ? nameOf(o.get()) : std::string("null"), c.found ? c.found : "null") << c.what;
    EXPECT_EQ(c.index.vt, c.afterType) << c.what;
    // Only VT_I4 results are compared by value; for the other types afterValue is not looked at.
    if (c.afterType == VT_I4) EXPECT_EQ(c.index.lVal, c.afterValue) << c.what;
    // Frees the text of names that were not found and so are still BSTRs.
    VariantClear(&c.index);
  }
  EXPECT_EQ(catalog.executes.load(), 1);  // the first Item loaded; id lookups never refresh
}

TEST_F(CollectionTest, AddUpperCasesTheCallersNameAndStartsUncommitted) {
  BSTR name = SysAllocString(u"orders");
  BSTR ddl = SysAllocString(u"CREATE TABLE orders (id INTEGER)");
  ASSERT_EQ(coll->Add(name, ddl, nullptr), S_OK);
  // The upper-casing is done in the caller's own buffer, so a caller must pass a writable BSTR and
  // expect it to change.
  EXPECT_EQ(std::u16string(name), u"ORDERS");
  ComPtr<IRuxDatabaseObject> o = ByName(u"orders");
  ASSERT_TRUE(o);
  EXPECT_EQ(nameOf(o.get()), "ORDERS");
  EXPECT_EQ(StatusOf(o.get()), RuxObjectStatusUncommitted);
  EXPECT_TRUE(coll->commitNeeded.load());
  // Only the new name is queried, so just one row comes back; the three objects already loaded
  // must not be taken for dropped because it doesn't list them.
  EXPECT_EQ(catalog.queries.back(), u"SELECT ID, NAME FROM $CSFU%.TABLES WHERE SCHEMA_ID = ?'ORDERS'");
  std::vector<std::string> events = sink->Take();
  ASSERT_EQ(events.size(), 4u);  // the implicit load's three, then the new one
  EXPECT_EQ(events.back(), "added ORDERS");
  // A rollback removes it; its parent hears of it through the status change.
  ComPtr<IRuxObjectMaintainer> m;
  ASSERT_EQ(o->QueryInterface(IID_IRuxObjectMaintainer, m.outVoid()), S_OK);
  // Rolling back an object that was not committed makes it GhostCommitted and takes it out, so the
  // count falls from 4 to 3. The row is still in the catalog table, which shows that the count
  // comes from the loaded children.
  m->OnRollback();
  EXPECT_EQ(StatusOf(o.get()), RuxObjectStatusGhostCommitted);
  EXPECT_EQ(Count(), 3);
  SysFreeString(name);
  SysFreeString(ddl);
}

TEST_F(CollectionTest, DropInAnOpenTransactionThenCommitOrRollback) {
  // These references keep both objects usable after they leave the collection, so their final
  // status can still be read.
  ComPtr<IRuxDatabaseObject> alpha = ByName(u"alpha"), gamma = ByName(u"gamma");
  ASSERT_TRUE(alpha && gamma);
  for (const char16_t* name : {u"alpha", u"gamma"}) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(name);
    // DoRemove erases the rows, so the refresh below lists only "42". The dropped pair survives it
    // because of status GhostUncommitted.
    ASSERT_EQ(coll->Remove(&v, VARIANT_FALSE, nullptr), S_OK);
    VariantClear(&v);
  }
  EXPECT_EQ(StatusOf(alpha.get()), RuxObjectStatusGhostUncommitted);
  // A full refresh keeps the dropped objects: the drop is not committed.
  ASSERT_EQ(coll->Refresh(VARIANT_FALSE), S_OK);
  EXPECT_EQ(Count(), 3);
  // Only Committed or Uncommitted objects can be removed.
  VARIANT again;
  VariantInit(&again);
  again.vt = VT_I4;
  // Position 0 is still Alpha, which is present but already dropped, so the refusal is due to its
  // status and not to a bad index.
  again.lVal = 0;
  EXPECT_EQ(coll->Remove(&again, VARIANT_FALSE, nullptr), E_FAIL);
  ComPtr<IRuxObjectMaintainer> a, g;
  alpha->QueryInterface(IID_IRuxObjectMaintainer, a.outVoid());
  gamma->QueryInterface(IID_IRuxObjectMaintainer, g.outVoid());
  // Commit makes the drop final and Alpha leaves, 3 to 2. Rolling back gamma's drop below makes it
  // Committed again, and the count stays at 2: "42" and gamma.
  a->OnCommit();
  EXPECT_EQ(StatusOf(alpha.get()), RuxObjectStatusGhostCommitted);
  EXPECT_EQ(Count(), 2);
  g->OnRollback();
  EXPECT_EQ(StatusOf(gamma.get()), RuxObjectStatusCommitted);
  EXPECT_EQ(Count(), 2);
}

// Runs each operation from a given start status on an object without a collection. Dropping an
// Uncommitted object goes straight to GhostCommitted even in an open transaction: it was created
// there too, so a rollback has nothing to restore. Unknown and GhostCommitted are left alone by
// the operations tried on them.
TEST(RuxObjectStatusTest, TransitionsAsATable) {
  struct Case {
    RuxObjectStatus from;
    const char* op;
    RuxObjectStatus to;
  };
  const Case cases[] = {
      {RuxObjectStatusCommitted, "removed committed", RuxObjectStatusGhostCommitted},
      {RuxObjectStatusUncommitted, "removed committed", RuxObjectStatusGhostCommitted},
      {RuxObjectStatusGhostUncommitted, "removed committed", RuxObjectStatusGhostUncommitted},
      {RuxObjectStatusCommitted, "removed open", RuxObjectStatusGhostUncommitted},
      {RuxObjectStatusUncommitted, "removed open", RuxObjectStatusGhostCommitted},
      {RuxObjectStatusGhostUncommitted, "removed open", RuxObjectStatusGhostUncommitted},
      {RuxObjectStatusCommitted, "commit", RuxObjectStatusCommitted},
      {RuxObjectStatusUncommitted, "commit", RuxObjectStatusCommitted},
      {RuxObjectStatusGhostUncommitted, "commit", RuxObjectStatusGhostCommitted},
      {RuxObjectStatusCommitted, "rollback", RuxObjectStatusCommitted},
      {RuxObjectStatusUncommitted, "rollback", RuxObjectStatusGhostCommitted},
      {RuxObjectStatusGhostUncommitted, "rollback", RuxObjectStatusCommitted},
      {RuxObjectStatusUnknown, "commit", RuxObjectStatusUnknown},
      {RuxObjectStatusGhostCommitted, "rollback", RuxObjectStatusGhostCommitted},
  };
  for (const Case& c : cases) {
    TestObjectObject* o = nullptr;
    ASSERT_EQ(TestObjectObject::New(&RuxModule(), nullptr, &o), S_OK);
    o->InitObject(1, nullptr, c.from, 0, 0);
    SinkObject* sink = nullptr;
    SinkObject::New(&RuxModule(), nullptr, &sink);
    ComPtr<IConnectionPoint> point;
    o->FindConnectionPoint(DIID__IRuxObjectEvents, point.out());
    DWORD cookie;
    point->Advise(static_cast<IDispatch*>(sink), &cookie);
    std::string op = c.op;
    if (op == "removed committed") o->MarkRemoved(VARIANT_TRUE);
    else if (op == "removed open") o->MarkRemoved(VARIANT_FALSE);
    else if (op == "commit") o->OnCommit();
    else o->OnRollback();
    EXPECT_EQ(o->Status(), c.to) << c.from << " " << c.op;
    // An event is sent exactly when the status changes: Committed on commit stays Committed and
    // gives none, while Uncommitted on commit gives one.
    EXPECT_EQ(sink->Take().size(), c.from == c.to ? 0u : 1u) << c.from << " " << c.op;
    // The sink is disconnected and the connection point dropped before the test gives up its
    // references to the sink and the object.
    point->Unadvise(cookie);
    point = ComPtr<IConnectionPoint>();
    sink->Release();
    o->Release();
  }
}

TEST(RuxObjectTest, RenameKeepsTheCommittedNameAndComparesByTypeAndId) {
  TestObjectObject *a = nullptr, *b = nullptr;
  TestObjectObject::New(&RuxModule(), nullptr, &a);
  TestObjectObject::New(&RuxModule(), nullptr, &b);
  ComPtr<IXString> one(NewXStringStatic(u"ONE"), false), two(NewXStringStatic(u"TWO"), false),
      three(NewXStringStatic(u"THREE"), false);
  a->InitObject(5, one.get(), RuxObjectStatusCommitted, 0, 0);
  b->InitObject(6, nullptr, RuxObjectStatusCommitted, 0, 0);
  // Two renames in a row: rollback must return to ONE, the last committed name, and not to the
  // intermediate TWO.
  a->Rename(two.get());
  a->Rename(three.get());
  EXPECT_EQ(nameOf(static_cast<IRuxDatabaseObject*>(a)), "THREE");
  a->OnRollback();
  EXPECT_EQ(nameOf(static_cast<IRuxDatabaseObject*>(a)), "ONE");
  ComPtr<IXString> none;
  // An object initialised without a name reports E_FAIL instead of handing out an empty string.
  EXPECT_EQ(b->get_ObjectName(none.out()), E_FAIL);
  RuxComparableLevel level;
  // Both are tables with different ids (5 and 6), which makes them comparable; an object against
  // itself gets the stronger answer SameObject.
  EXPECT_EQ(a->IsComparable(b, &level), S_OK);
  EXPECT_EQ(level, RuxComparableLevelTrue);
  EXPECT_EQ(a->IsComparable(a, &level), S_OK);
  EXPECT_EQ(level, RuxComparableLevelSameObject);
  EXPECT_EQ(a->IsComparable(nullptr, &level), E_POINTER);
  a->Release();
  b->Release();
}

// A child that another session dropped leaves with both events, once.
TEST_F(CollectionTest, AChildTheCatalogNoLongerListsLeavesWithItsEvents) {
  ComPtr<IRuxDatabaseObject> gone = ByName(u"42");
  ASSERT_TRUE(gone);
  // Throws away the three "added" events of the load that ByName set off.
  sink->Take();
  // The object now reports to the same sink as its collection, which lets the check below prove
  // the order: the status changes first, then the collection announces the removal.
  Advise(static_cast<TestObjectObject*>(gone.get()), DIID__IRuxObjectEvents);
  // The row goes from the table directly, without Remove, as a drop by someone else would. The
  // object is still Committed, so a full refresh that misses it takes it out.
  catalog.rows.erase(11);
  ASSERT_EQ(coll->Refresh(VARIANT_FALSE), S_OK);
  EXPECT_EQ(sink->Take(), (std::vector<std::string>{"status", "removed 42"}));
  EXPECT_EQ(StatusOf(gone.get()), RuxObjectStatusGhostCommitted);
  EXPECT_EQ(Count(), 2);
  EXPECT_GE(static_cast<TestObjectObject*>(gone.get())->detached.load(), 1);
  ASSERT_EQ(coll->Refresh(VARIANT_FALSE), S_OK);
  EXPECT_TRUE(sink->Take().empty());
}

// A statement that fails before its first row changes nothing.
TEST_F(CollectionTest, AFailedRefreshChangesNothing) {
  EXPECT_EQ(coll->Refresh(VARIANT_FALSE), S_OK);
  sink->Take();
  // Alpha's row is gone, so a refresh that wrongly treated "nothing read" as "nothing there", or
  // applied the change, would alter the count of 3.
  catalog.rows.erase(10);
  catalog.failExecute = true;
  EXPECT_EQ(coll->Refresh(VARIANT_FALSE), E_FAIL);
  EXPECT_TRUE(sink->Take().empty());
  EXPECT_EQ(Count(), 3);
  catalog.failExecute = false;
  catalog.failFetchAfter = 0;  // the first fetch fails: nothing was read either
  EXPECT_EQ(coll->Refresh(VARIANT_FALSE), E_FAIL);
  EXPECT_EQ(Count(), 3);
  // A failure after a row keeps the rows read and removes the others.
  catalog.failFetchAfter = 1;  // serves "42" (id 11) only
  EXPECT_EQ(coll->Refresh(VARIANT_FALSE), E_FAIL);
  EXPECT_EQ(Count(), 1);
  EXPECT_EQ(sink->Take(), (std::vector<std::string>{"removed Alpha", "removed gamma"}));
}

// After a failed first refresh Count answers S_OK with 0 and no longer E_FAIL, so a caller can't
// tell from Count alone that the load went wrong; only the refresh's own result says so.
TEST(RuxCollectionLoadTest, AFailedFirstLoadStillCountsAsLoaded) {
  Catalog catalog;
  catalog.failExecute = true;
  CRuxJobsObject* queue = nullptr;
  ASSERT_EQ(RuxNewJobs(&queue), S_OK);
  TestCollectionObject* coll = NewTestCollection(&catalog, queue);
  EXPECT_EQ(coll->Refresh(VARIANT_FALSE), E_FAIL);
  LONG n = -1;
  EXPECT_EQ(coll->get_Count(&n), S_OK);
  EXPECT_EQ(n, 0);
  coll->Detach();
  coll->Release();
  queue->Shutdown();
  queue->Release();
}

TEST_F(CollectionTest, TwoThreadsRefreshingOneAfterTheOther) {
  // Each execute takes 30 ms, long enough for the two refreshes to overlap if nothing held one
  // back.
  catalog.delayMillis = 30;
  std::thread t1([&] { EXPECT_EQ(coll->Refresh(VARIANT_FALSE), S_OK); });
  std::thread t2([&] { EXPECT_EQ(coll->Refresh(VARIANT_FALSE), S_OK); });
  t1.join();
  t2.join();
  // Both refreshes run their own query, none is merged into the other, and the maximum of 1 shows
  // that they were never inside Execute together.
  EXPECT_EQ(catalog.executes.load(), 2);
  EXPECT_EQ(catalog.maxExecuting.load(), 1);
  EXPECT_EQ(Count(), 3);
  EXPECT_EQ(sink->Take().size(), 3u);  // the first refresh added them; the second found them again
}

TEST_F(CollectionTest, AfterDisconnectAddRemoveAndRefreshReportTheQueuesError) {
  // Loads first, so that the failures below come from the stopped queue and not from an empty
  // collection: position 0 exists when Remove asks for it.
  EXPECT_EQ(coll->Refresh(VARIANT_FALSE), S_OK);
  // TearDown shuts the queue down again, so a second Shutdown has to be harmless.
  queue->Shutdown();  // as a disconnect does
  BSTR name = SysAllocString(u"x");
  EXPECT_EQ(coll->Add(name, nullptr, nullptr), E_FAIL);
  SysFreeString(name);
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = 0;
  EXPECT_EQ(coll->Remove(&v, VARIANT_FALSE, nullptr), E_FAIL);
  EXPECT_EQ(coll->Refresh(VARIANT_FALSE), E_FAIL);
  EXPECT_EQ(coll->Refresh(VARIANT_FALSE), E_FAIL);  // the slot was cleared
}

TEST_F(CollectionTest, DispatchAndClassInfo) {
  ComPtr<IDispatch> d;
  ASSERT_EQ(coll->QueryInterface(IID_IDispatch, d.outVoid()), S_OK);
  VARIANT r;
  VariantInit(&r);
  DISPPARAMS none{};
  // Late-bound calls keep the rule of the direct ones: Count fails before a load. The Item call
  // below loads the collection, after which Count gives 3.
  EXPECT_EQ(d->Invoke(DISPID_RUX_COUNT, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &r, nullptr, nullptr), E_FAIL);
  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_BSTR;
  arg.bstrVal = SysAllocString(u"alpha");
  // One positional argument and no named ones.
  DISPPARAMS one{&arg, nullptr, 1, 0};
  ASSERT_EQ(d->Invoke(DISPID_RUX_ITEM, IID_NULL, 0, DISPATCH_PROPERTYGET, &one, &r, nullptr, nullptr), S_OK);
  EXPECT_EQ(nameOf(r.pdispVal), "Alpha");
  // Releases the object held in `r` before the variant is used for the next result.
  VariantClear(&r);
  VariantClear(&arg);
  ASSERT_EQ(d->Invoke(DISPID_RUX_COUNT, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &r, nullptr, nullptr), S_OK);
  EXPECT_EQ(r.lVal, 3);
  ComPtr<IProvideClassInfo2> info;
  ASSERT_EQ(coll->QueryInterface(IID_IProvideClassInfo2, info.outVoid()), S_OK);
  GUID g;
  // Tells a late-bound client which event interface to advise on; it has to be the one the
  // fixture's sink is connected to.
  EXPECT_EQ(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &g), S_OK);
  EXPECT_TRUE(IsEqualIID(g, DIID__IRuxCollectionEvents));
  ComPtr<IRuxCollection> c;
  EXPECT_EQ(coll->QueryInterface(IID_IRuxCollection, c.outVoid()), S_OK);
}

}  // namespace
