// The property store: GetProperties, SetProperties and GetPropertyInfo by
// scope, their statuses and results, and a short memory.
#include <string>
#include <vector>

#include "client/oledb/tests/oledb_test_util.h"

namespace {

// An empty ids asks for the whole set: Get then passes a null id array with a count of 0.
struct Request {
  const GUID* set;
  std::vector<DBPROPID> ids;
};

// GetProperties' answer: per set its GUID and "id:status" items.
struct Got {
  HRESULT hr;
  // The DBPROPs own deep copies of their values, and nothing here frees them on destruction. Call
  // Clear before a Got is reassigned or dropped, or its BSTRs leak.
  std::vector<std::pair<GUID, std::vector<DBPROP>>> sets;
};

// Runs GetProperties, copies the answer into plain vectors and frees the provider's arrays at
// once, so a test has nothing but the Got to release.
Got Get(CProp& store, int32_t scope, std::vector<Request> requests) {
  std::vector<DBPROPIDSET> sets;
  // The loop takes r by reference because the id pointers must point into the requests parameter,
  // which lives until Get returns. A copy per turn would leave them dangling before the call.
  for (Request& r : requests) sets.push_back({r.ids.empty() ? nullptr : r.ids.data(), ULONG(r.ids.size()), *r.set});
  ULONG n = 0;
  DBPROPSET* out = nullptr;
  Got g{GetProperties(store, scope, ULONG(sets.size()), sets.empty() ? nullptr : sets.data(), &n, &out), {}};
  for (ULONG s = 0; s < n; ++s) {
    // This copies the structs bit by bit, so each BSTR is still shared with the provider's array
    // until the loop below replaces it.
    std::vector<DBPROP> props(out[s].rgProperties, out[s].rgProperties + out[s].cProperties);
    for (DBPROP& p : props) {  // keep copies of the values
      VARIANT copy;
      // VariantCopy clears its destination first, so the destination has to be initialised.
      VariantInit(&copy);
      VariantCopy(&copy, &p.vValue);
      p.vValue = copy;
    }
    g.sets.push_back({out[s].guidPropertySet, props});
  }
  // This frees the original values too, so it has to come after the copying. The check below
  // expects the pointer to be reset as well.
  FreePropertySets(&n, &out);
  EXPECT_EQ(out, nullptr);
  return g;
}

// The type is tested first because bstrVal shares a union with the numbers. A value of another
// type shows up as a readable mismatch instead of a wild pointer.
std::u16string TextOf(const DBPROP& p) { return p.vValue.vt == VT_BSTR ? std::u16string(p.vValue.bstrVal) : u"<not text>"; }

// VariantClear leaves VT_EMPTY behind, so a second Clear does no harm. The entries themselves
// stay, and their count can still be read.
void Clear(Got& g) {
  for (auto& s : g.sets)
    for (DBPROP& p : s.second) VariantClear(&p.vValue);
}

// One store serves the whole test. The table and the reads after it expect initial values, so
// SetServerVersion has to stay behind them.
TEST(OleDbPropTest, GetPropertiesByScope) {
  CProp store;
  struct Case {
    const char* what;
    int32_t scope;
    std::vector<Request> requests;
    HRESULT hr;
    // Compared by position, so the order of the sets counts as well as their sizes.
    std::vector<std::pair<const GUID*, size_t>> sets;  // GUID and property count
  };
  // The result sums up the parts: S_OK when all succeed, DB_S_ERRORSOCCURRED when some do,
  // DB_E_ERRORSOCCURRED when none does. MAXROWS with 9999 at scope 8 is one hit and one miss, so
  // DB_S with both properties returned. A refused whole set still comes back, with 0 properties.
  // At scope 1 the "in error" set is answered under the DBINIT GUID.
  const Case cases[] = {
      {"all, before Initialize", 1, {}, S_OK, {{&DBPROPSET_DBINIT, 9}}},
      {"all, initialized", 3, {}, S_OK, {{&DBPROPSET_DBINIT, 9}, {&DBPROPSET_DATASOURCEINFO, 28}}},
      {"all of a session", 4, {}, S_OK, {{&DBPROPSET_SESSION, 0}}},
      {"all of a rowset", 8, {}, S_OK, {{&DBPROPSET_ROWSET, 17}}},
      {"rowset set at scope 1", 1, {{&DBPROPSET_ROWSET, {}}}, DB_E_ERRORSOCCURRED, {{&DBPROPSET_ROWSET, 0}}},
      {"rowset set at scope 3", 3, {{&DBPROPSET_ROWSET, {}}}, DB_E_ERRORSOCCURRED, {{&DBPROPSET_ROWSET, 0}}},
      {"rowset id at scope 1", 1, {{&DBPROPSET_ROWSET, {DBPROP_MAXROWS}}}, DB_E_ERRORSOCCURRED,
       {{&DBPROPSET_ROWSET, 1}}},
      {"one info id before Initialize", 1, {{&DBPROPSET_DATASOURCEINFO, {DBPROP_DBMSNAME}}}, S_OK,
       {{&DBPROPSET_DATASOURCEINFO, 1}}},
      {"info set before Initialize", 1, {{&DBPROPSET_DATASOURCEINFO, {}}}, DB_E_ERRORSOCCURRED,
       {{&DBPROPSET_DATASOURCEINFO, 0}}},
      {"info set initialized", 3, {{&DBPROPSET_DATASOURCEINFO, {}}}, S_OK, {{&DBPROPSET_DATASOURCEINFO, 28}}},
      {"found and unknown", 8, {{&DBPROPSET_ROWSET, {DBPROP_MAXROWS, 9999}}}, DB_S_ERRORSOCCURRED,
       {{&DBPROPSET_ROWSET, 2}}},
      {"hints at any scope", 4, {{&SQLPROPSET_OPTHINTS, {}}}, S_OK, {{&SQLPROPSET_OPTHINTS, 8}}},
      {"properties in error", 1, {{&DBPROPSET_PROPERTIESINERROR, {}}}, S_OK, {{&DBPROPSET_DBINIT, 0}}},
      {"properties in error, session", 4, {{&DBPROPSET_PROPERTIESINERROR, {}}}, DB_E_ERRORSOCCURRED,
       {{&DBPROPSET_PROPERTIESINERROR, 0}}},
  };
  for (const Case& c : cases) {
    Got g = Get(store, c.scope, c.requests);
    EXPECT_EQ(g.hr, c.hr) << c.what;
    // Fatal, because the loop below indexes g.sets by the expected count.
    ASSERT_EQ(g.sets.size(), c.sets.size()) << c.what;
    for (size_t s = 0; s < c.sets.size(); ++s) {
      EXPECT_TRUE(IsEqualGUID(g.sets[s].first, *c.sets[s].first)) << c.what;
      EXPECT_EQ(g.sets[s].second.size(), c.sets[s].second) << c.what;
    }
    Clear(g);
  }

  Got g = Get(store, 1, {});  // row order and types
  ASSERT_EQ(g.sets[0].second.size(), 9u);
  EXPECT_EQ(g.sets[0].second[0].dwPropertyID, DBPROP_INIT_DATASOURCE);
  EXPECT_EQ(g.sets[0].second[2].dwPropertyID, DBPROP_INIT_PROMPT);
  EXPECT_EQ(g.sets[0].second[2].vValue.vt, VT_I2);
  // Nothing has been set in this store, so 4 is the initial value.
  EXPECT_EQ(g.sets[0].second[2].vValue.iVal, 4);
  EXPECT_EQ(g.sets[0].second[1].vValue.vt, VT_I8);
  Clear(g);
  // Answers keep the order of the ids asked for: item 0 is MAXROWS and item 1 the unknown 9999,
  // which is returned under its own id with a failed status.
  g = Get(store, 8, {{&DBPROPSET_ROWSET, {DBPROP_MAXROWS, 9999}}});
  EXPECT_EQ(g.sets[0].second[0].dwStatus, DBPROPSTATUS_OK);
  EXPECT_EQ(g.sets[0].second[1].dwStatus, DBPROPSTATUS_NOTSUPPORTED);
  EXPECT_EQ(g.sets[0].second[1].dwPropertyID, 9999u);
  Clear(g);
  g = Get(store, 1, {{&DBPROPSET_DATASOURCEINFO, {DBPROP_DBMSNAME, DBPROP_DBMSVER, DBPROP_PROVIDERFILENAME}}});
  EXPECT_EQ(TextOf(g.sets[0].second[0]), u"CORVANE");
  // Until a server version is stored, its text is this mask.
  EXPECT_EQ(TextOf(g.sets[0].second[1]), u"##.##.####");
  EXPECT_EQ(TextOf(g.sets[0].second[2]), u"libvornprov.so");
  Clear(g);
  // 1, 0, 0 is then shown zero-padded to the mask's widths of two, two and four digits:
  // 01.00.0000.
  store.SetServerVersion(1, 0, 0);
  g = Get(store, 3, {{&DBPROPSET_DATASOURCEINFO, {DBPROP_DBMSVER}}});
  EXPECT_EQ(TextOf(g.sets[0].second[0]), u"01.00.0000");
  Clear(g);
}

// Builds one property; vt decides which union member receives n. Text matters for VT_BSTR alone,
// and that BSTR belongs to the caller, who must VariantClear it. VT_I4 goes through the wide
// llVal, whose low half is what lVal reads on a little-endian machine.
DBPROP Prop(DBPROPID id, VARTYPE vt, int64_t n, DBPROPOPTIONS options = DBPROPOPTIONS_REQUIRED,
            const char16_t* text = nullptr) {
  DBPROP p{};
  p.dwPropertyID = id;
  p.dwOptions = options;
  VariantInit(&p.vValue);
  p.vValue.vt = vt;
  if (vt == VT_BSTR)
    p.vValue.bstrVal = SysAllocString(text);
  else if (vt == VT_I2)
    p.vValue.iVal = SHORT(n);
  else if (vt == VT_BOOL)
    p.vValue.boolVal = n != 0 ? VARIANT_TRUE : VARIANT_FALSE;
  else
    p.vValue.llVal = n;
  return p;
}

// Each case sets a single property in a fresh store, so the call either succeeds or fails whole.
// The mixed result is tested after the loop with two properties.
TEST(OleDbPropTest, SetPropertiesStatuses) {
  struct Case {
    const char* what;
    int32_t scope;
    const GUID* set;
    DBPROP prop;
    DBPROPSTATUS status;
    HRESULT hr;
  };
  // Not const, since SetProperties writes the status into each case's own prop. The option changes
  // the outcome of a refused value: IRowset FALSE is NOTSET when optional and NOTSETTABLE when
  // required. Types must match exactly, so a prompt of 2 fails as VT_I4. The catalog accepts the
  // text it already holds and refuses a different one.
  Case cases[] = {
      {"user id after Initialize", 3, &DBPROPSET_DBINIT, Prop(DBPROP_AUTH_USERID, VT_BSTR, 0, 0, u"u"),
       DBPROPSTATUS_NOTSETTABLE, DB_E_ERRORSOCCURRED},
      {"IRowset TRUE", 8, &DBPROPSET_ROWSET, Prop(DBPROP_IRowset, VT_BOOL, 1), DBPROPSTATUS_OK, S_OK},
      {"IRowset FALSE, optional", 8, &DBPROPSET_ROWSET, Prop(DBPROP_IRowset, VT_BOOL, 0, DBPROPOPTIONS_OPTIONAL),
       DBPROPSTATUS_NOTSET, DB_E_ERRORSOCCURRED},
      {"IRowset FALSE, required", 8, &DBPROPSET_ROWSET, Prop(DBPROP_IRowset, VT_BOOL, 0), DBPROPSTATUS_NOTSETTABLE,
       DB_E_ERRORSOCCURRED},
      {"prompt as VT_I4", 1, &DBPROPSET_DBINIT, Prop(DBPROP_INIT_PROMPT, VT_I4, 2), DBPROPSTATUS_BADVALUE,
       DB_E_ERRORSOCCURRED},
      {"prompt -1", 1, &DBPROPSET_DBINIT, Prop(DBPROP_INIT_PROMPT, VT_I2, -1), DBPROPSTATUS_BADVALUE,
       DB_E_ERRORSOCCURRED},
      {"prompt, options 2", 1, &DBPROPSET_DBINIT, Prop(DBPROP_INIT_PROMPT, VT_I2, 2, 2), DBPROPSTATUS_BADOPTION,
       DB_E_ERRORSOCCURRED},
      {"a set the scope lacks", 4, &DBPROPSET_ROWSET, Prop(DBPROP_MAXROWS, VT_I4, 5), DBPROPSTATUS_NOTSUPPORTED,
       DB_E_ERRORSOCCURRED},
      {"an unknown id", 8, &DBPROPSET_ROWSET, Prop(9999, VT_I4, 5), DBPROPSTATUS_NOTSUPPORTED, DB_E_ERRORSOCCURRED},
      {"catalog, the same empty text", 3, &DBPROPSET_DATASOURCEINFO, Prop(DBPROP_CURRENTCATALOG, VT_BSTR, 0, 0, u""),
       DBPROPSTATUS_OK, S_OK},
      {"catalog, another text", 3, &DBPROPSET_DATASOURCEINFO,
       Prop(DBPROP_CURRENTCATALOG, VT_BSTR, 0, 0, u"sales"), DBPROPSTATUS_NOTSETTABLE, DB_E_ERRORSOCCURRED},
  };
  // By reference, so that the status read below is the one written through set.
  for (Case& c : cases) {
    CProp store;
    DBPROPSET set{&c.prop, 1, *c.set};
    EXPECT_EQ(SetProperties(store, c.scope, 1, &set), c.hr) << c.what;
    EXPECT_EQ(c.prop.dwStatus, c.status) << c.what;
    VariantClear(&c.prop.vValue);
  }
  CProp store;
  // With a count of 0 the null array is accepted.
  EXPECT_EQ(SetProperties(store, 8, 0, nullptr), S_OK);

  // Values set, read back, and restored by VT_EMPTY.
  DBPROP props[] = {Prop(DBPROP_MAXROWS, VT_I4, 5), Prop(DBPROP_IRowset, VT_BOOL, 0)};
  DBPROPSET set{props, 2, DBPROPSET_ROWSET};
  // MAXROWS is accepted and the required IRowset FALSE refused, hence DB_S. The read that follows
  // shows that the accepted value stays applied although its neighbour failed.
  EXPECT_EQ(SetProperties(store, 8, 1, &set), DB_S_ERRORSOCCURRED);
  Got g = Get(store, 8, {{&DBPROPSET_ROWSET, {DBPROP_MAXROWS}}});
  EXPECT_EQ(g.sets[0].second[0].vValue.lVal, 5);
  Clear(g);
  // VT_EMPTY carries no value; it puts the property back to its initial 0.
  DBPROP empty = Prop(DBPROP_MAXROWS, VT_EMPTY, 0);
  DBPROPSET emptySet{&empty, 1, DBPROPSET_ROWSET};
  EXPECT_EQ(SetProperties(store, 8, 1, &emptySet), S_OK);
  g = Get(store, 8, {{&DBPROPSET_ROWSET, {DBPROP_MAXROWS}}});
  EXPECT_EQ(g.sets[0].second[0].vValue.lVal, 0);
  Clear(g);

  // A text twice (the first copy goes), one store apart from another.
  CProp other;
  for (const char16_t* text : {u"first source", u"second source"}) {
    DBPROP t = Prop(DBPROP_INIT_DATASOURCE, VT_BSTR, 0, 0, text);
    DBPROPSET ts{&t, 1, DBPROPSET_DBINIT};
    EXPECT_EQ(SetProperties(store, 1, 1, &ts), S_OK);
    // The caller's BSTR is freed before the store is read, so the later read of "second source"
    // also shows that the store holds a copy of its own.
    VariantClear(&t.vValue);
  }
  g = Get(store, 1, {{&DBPROPSET_DBINIT, {DBPROP_INIT_DATASOURCE}}});
  EXPECT_EQ(TextOf(g.sets[0].second[0]), u"second source");
  Clear(g);
  // The second store was not written to, so it still gives the empty initial text: values belong
  // to a CProp, not to the process.
  g = Get(other, 1, {{&DBPROPSET_DBINIT, {DBPROP_INIT_DATASOURCE}}});
  EXPECT_EQ(TextOf(g.sets[0].second[0]), u"");
  Clear(g);
}

// The same stored password is read at scope 1, at scope 3 and straight from the store. Only the
// answer at scope 3 is blanked, not the stored text.
TEST(OleDbPropTest, PasswordIsHiddenOnceInitialized) {
  CProp store;
  DBPROP p = Prop(DBPROP_AUTH_PASSWORD, VT_BSTR, 0, 0, u"hunter2");
  DBPROPSET set{&p, 1, DBPROPSET_DBINIT};
  ASSERT_EQ(SetProperties(store, 1, 1, &set), S_OK);
  VariantClear(&p.vValue);
  Got g = Get(store, 1, {{&DBPROPSET_DBINIT, {DBPROP_AUTH_PASSWORD}}});
  EXPECT_EQ(TextOf(g.sets[0].second[0]), u"hunter2");
  Clear(g);
  g = Get(store, 3, {{&DBPROPSET_DBINIT, {DBPROP_AUTH_PASSWORD}}});
  EXPECT_EQ(TextOf(g.sets[0].second[0]), u"");
  Clear(g);
  EXPECT_EQ(store.find(DBPROP_AUTH_PASSWORD)->text, u"hunter2");  // kept for the sessions' logins
}

TEST(OleDbPropTest, GetPropertyInfoBySets) {
  CProp store;
  ULONG n = 0;
  DBPROPINFOSET* sets = nullptr;
  OLECHAR* desc = nullptr;
  // No sets requested means all of them. A set without properties is still listed, as the third
  // with its count of 0.
  ASSERT_EQ(GetPropertyInfo(store, true, 0, nullptr, &n, &sets, &desc), S_OK);
  ASSERT_EQ(n, 4u);
  const ULONG counts[] = {9, 28, 0, 17};
  for (ULONG s = 0; s < 4; ++s) EXPECT_EQ(sets[s].cPropertyInfos, counts[s]);
  EXPECT_EQ(sets[0].rgPropertyInfos[0].pwszDescription, desc);
  EXPECT_EQ(std::u16string(desc), u"Data Source");
  EXPECT_EQ(std::u16string(sets[0].rgPropertyInfos[1].pwszDescription), u"Window Handle");
  // "Data Source" is 11 characters and its terminator one more, so the next text starts at offset
  // 12. All descriptions share one block: free desc once and no pwszDescription by itself.
  EXPECT_EQ(sets[0].rgPropertyInfos[1].pwszDescription, desc + 12);  // back to back
  EXPECT_EQ(sets[0].rgPropertyInfos[0].dwFlags, 0x610u);
  for (ULONG s = 0; s < n; ++s) CoTaskMemFree(sets[s].rgPropertyInfos);
  CoTaskMemFree(sets);
  CoTaskMemFree(desc);

  DBPROPID maxRows = DBPROP_MAXROWS;
  DBPROPIDSET req{&maxRows, 1, DBPROPSET_ROWSET};
  // Before initialisation a rowset property is not described. The failed call still returns one
  // set with one blank entry, so both arrays have to be freed; desc is null.
  EXPECT_EQ(GetPropertyInfo(store, false, 1, &req, &n, &sets, &desc), DB_E_ERRORSOCCURRED);
  ASSERT_EQ(n, 1u);
  EXPECT_EQ(sets[0].rgPropertyInfos[0].dwFlags, 0u);
  EXPECT_EQ(sets[0].rgPropertyInfos[0].pwszDescription, nullptr);
  EXPECT_EQ(desc, nullptr);
  CoTaskMemFree(sets[0].rgPropertyInfos);
  CoTaskMemFree(sets);

  for (bool initialized : {false, true}) {
    DBPROPIDSET all{nullptr, 0, DBPROPSET_DBINITALL};
    // DBINITALL is answered under the DBINIT GUID, initialised or not. The description pointer is
    // optional, and null is passed for it here.
    EXPECT_EQ(GetPropertyInfo(store, initialized, 1, &all, &n, &sets, nullptr), S_OK);
    EXPECT_EQ(sets[0].cPropertyInfos, 9u);
    EXPECT_TRUE(IsEqualGUID(sets[0].guidPropertySet, DBPROPSET_DBINIT));
    CoTaskMemFree(sets[0].rgPropertyInfos);
    CoTaskMemFree(sets);
  }
}

// The hook's lambda captures nothing, so its count lives out here. It runs on from one use to the
// next; another test that relies on it has to set it to 0 first.
int gAllocations = 0;

TEST(OleDbPropTest, AShortMemoryReturnsNothing) {
  CProp store;
  // Fails the 3rd allocation and each one after: the set array, one property
  // array, then a BSTR copy of a value.
  CoTaskMemSetFailHook([](size_t) { return ++gAllocations >= 3; });
  // Both outputs start with junk, so the checks below prove that a failed call resets them. The
  // pointer value 1 is not meant to be dereferenced.
  ULONG n = 7;
  DBPROPSET* sets = reinterpret_cast<DBPROPSET*>(1);
  EXPECT_EQ(GetProperties(store, 3, 0, nullptr, &n, &sets), E_OUTOFMEMORY);
  // Remove the hook before anything else allocates, or later tests would fail as well.
  CoTaskMemSetFailHook(nullptr);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(sets, nullptr);  // and nothing leaked (ASan)
}

}  // namespace
