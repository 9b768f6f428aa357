// The data source collection over a scripted setup list, its records and
// connection strings.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "explorer/kernel/ruxdatasource.h"
#include "explorer/kernel/ruxerrors.h"
#include "explorer/kernel/ruxmodule.h"
#include "explorer/kernel/testing/ruxsetuplist.h"
#include "explorer/kernel/testing/ruxsink.h"
#include "platform/mmc/mmc.h"
#include "platform/win/propsheet.h"

namespace {

// Kept as a one-character string and not a char, so that operator+ joins it to literals as well as
// to strings.
const std::u16string kDel(1, char16_t{0x7F});
// Lays out six fields split by 0x7F: type, name, description, a filler, the family and a second
// filler. The fillers hold the family in fifth place, so a parser that read its neighbour would
// find no version digit and fail the version checks.
std::u16string record(const std::u16string& type, const std::u16string& name, const std::u16string& description,
                      const std::u16string& family) {
  return type + kDel + name + kDel + description + kDel + u"skipped" + kDel + family + kDel + u"ignored";
}

// Null pointers and failed calls come back as "?", so a broken getter shows up as a text mismatch
// and not as a crash. The characters are copied into the result, which therefore does not depend
// on s living on.
std::string text(IXString* s) {
  char* a = nullptr;
  if (s == nullptr || FAILED(s->GetAsciiString(&a)) || a == nullptr) return "?";
  return a;
}
// Falls back to "?" like text(). The name's reference is dropped by the ComPtr on return.
std::string nameOf(IRuxDataSource* d) {
  ComPtr<IXString> n;
  return d != nullptr && SUCCEEDED(d->get_Name(n.out())) ? text(n.get()) : "?";
}

// Records "added NAME" for each OnChildAdded.
class AddedSink : public ruxtest::EventSink {
 public:
  // Both rows lead to the same IDispatch: a connection point commonly asks a sink for the id of
  // its event interface, while the test itself creates the sink by IID_IDispatch. The null row
  // ends the table.
  static const ComInterfaceEntry* Interfaces() {
    static const ComInterfaceEntry rows[] = {ComEntry<AddedSink, IDispatch>(IID_IDispatch),
                                             ComEntry<AddedSink, IDispatch>(DIID__IRuxCollectionEvents),
                                             {nullptr, nullptr}};
    return rows;
  }
  void Event(DISPID id, DISPPARAMS* p) override {
    // The tests run from left to right, so the argument is looked at after p and the count are
    // known to be good, and pdispVal after the type is. An event of another shape is dropped
    // silently and shows up as a missing entry in seen.
    ComPtr<IRuxDataSource> d;
    if (id == DISPID_RUX_ONCHILDADDED && p != nullptr && p->cArgs == 1 && p->rgvarg[0].vt == VT_DISPATCH &&
        SUCCEEDED(p->rgvarg[0].pdispVal->QueryInterface(IID_IRuxDataSource, d.outVoid())))
      seen.push_back("added " + nameOf(d.get()));
  }
  std::vector<std::string> seen;
};

// Uses EXPECT because gtest's ASSERT macros return without a value and do not compile in a
// function that returns one. If creation fails, the test goes on with whatever c holds.
ComPtr<IRuxDataSources> newCollection() {
  ComPtr<IRuxDataSources> c;
  EXPECT_EQ(RuxCreateDataSources(&RuxModule(), nullptr, IID_IRuxDataSources, c.outVoid()), S_OK);
  return c;
}

TEST(RuxDataSourceRecordTest, TypeNameDescriptionAndServerVersion) {
  struct Case {
    std::u16string record;
    RuxDataSourceType type;
    const char16_t* name;
    const char16_t* description;
    double version;
  };
  // The rows cover the fallbacks too. The family is matched without regard to case and text after
  // its digit is ignored, so "CORVANE3x" gives 3.0; without a digit the version is 2.0. "Sx" still
  // counts as a system source. A record of two fields has an empty description and version 2.0,
  // and an empty record is a nameless user source.
  const Case cases[] = {
      {record(u"SYSTEM", u"demo", u"The demo", u"Corvane3"), RuxDataSourceTypeSystem, u"demo", u"The demo", 3.0},
      {record(u"USER", u"mine", u"", u"CORVANE3x"), RuxDataSourceTypeUser, u"mine", u"", 3.0},
      {record(u"USER", u"old", u"d", u"Corvane2"), RuxDataSourceTypeUser, u"old", u"d", 2.0},
      {record(u"USER", u"short", u"d", u"corvane"), RuxDataSourceTypeUser, u"short", u"d", 2.0},
      {u"Sx" + kDel + u"only", RuxDataSourceTypeSystem, u"only", u"", 2.0},
      {u"", RuxDataSourceTypeUser, u"", u"", 2.0},
  };
  for (const Case& c : cases) {
    const RuxDataSourceRecord r = RuxParseDataSourceRecord(c.record);
    EXPECT_EQ(r.type, c.type) << AfxUtf8FromUtf16(c.record);
    EXPECT_EQ(r.name, c.name);
    EXPECT_EQ(r.description, c.description);
    // Comparing doubles for equality is exact here, since 2.0 and 3.0 have exact binary forms.
    EXPECT_EQ(r.serverVersion, c.version) << AfxUtf8FromUtf16(c.record);
  }
}

TEST(RuxDataSourceRecordTest, TheDialogsConnectStringLeavesOutAnEmptyUserOrPassword) {
  struct Case {
    const char16_t *user, *password, *want;
  };
  // User and password are tested independently: a password without a user still yields PWD. Every
  // pair, the last one included, ends in a semicolon.
  const Case cases[] = {
      {u"", u"", u"DSN=demo;CORVANEAPP=1;HIDEDSN=1;"},
      {u"ann", u"", u"DSN=demo;CORVANEAPP=1;HIDEDSN=1;UID=ann;"},
      {u"", u"pw", u"DSN=demo;CORVANEAPP=1;HIDEDSN=1;PWD=pw;"},
      {u"ann", u"pw", u"DSN=demo;CORVANEAPP=1;HIDEDSN=1;UID=ann;PWD=pw;"},
  };
  for (const Case& c : cases) EXPECT_EQ(RuxDataSourceConnectString(u"demo", c.user, c.password), c.want);
}

TEST(RuxDataSourcesTest, ItemsByNameTypeAndPositionAfterTheFirstRefresh) {
  // Nothing hands this list to the collection, yet the results below follow it, so it has to be
  // alive whenever the collection reads its sources.
  ruxtest::SetupList list;
  list.records = {record(u"SYSTEM", u"demo", u"System demo", u"Corvane3"),
                  record(u"USER", u"Demo", u"User demo", u"Corvane3"), record(u"USER", u"old", u"", u"Corvane2")};
  ComPtr<IRuxDataSources> c = newCollection();
  LONG n = -1;
  // Before anything has been loaded the count is an error and not 0, and asking for it does not
  // open the list.
  EXPECT_EQ(c->get_Count(&n), E_FAIL);
  EXPECT_EQ(list.opened, 0);

  struct Case {
    VARIANT index;
    RuxDataSourceType type;
    HRESULT hr;
    const char* name;
    LONG position;  // the caller's variant afterwards (VT_I4), -1: unchanged
  };
  // The variant owns the string made here; VariantClear at the end of the loop below releases it.
  auto byName = [](const char16_t* s) {
    VARIANT v;
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(s);
    return v;
  };
  auto byNumber = [](LONG i) {
    VARIANT v;
    v.vt = VT_I4;
    v.lVal = i;
    return v;
  };
  // Names match without regard to case, and the type narrows the search: "DEMO" with any type
  // stops at position 0, with the user type it passes over that system source and finds "Demo" at
  // 1. A number ignores the type, so 2 gives the user source "old" although system was asked for.
  // With three records, 3 is one past the end.
  Case cases[] = {
      {byName(u"DEMO"), RuxDataSourceTypeAny, S_OK, "demo", 0},
      {byName(u"DEMO"), RuxDataSourceTypeUser, S_OK, "Demo", 1},
      {byName(u"old"), RuxDataSourceTypeSystem, DISP_E_BADINDEX, nullptr, -1},
      {byNumber(2), RuxDataSourceTypeSystem, S_OK, "old", -1},
      {byNumber(3), RuxDataSourceTypeAny, DISP_E_BADINDEX, nullptr, -1},
  };
  for (Case& k : cases) {
    ComPtr<IRuxDataSource> d;
    // The first round also loads the list. A hit by name rewrites the caller's variant to the
    // position found, which lets a caller go on by number.
    EXPECT_EQ(c->get_Item(&k.index, k.type, d.out()), k.hr);
    if (k.name != nullptr) EXPECT_EQ(nameOf(d.get()), k.name);
    if (k.position >= 0) {
      EXPECT_EQ(k.index.vt, VT_I4);
      EXPECT_EQ(k.index.lVal, k.position);
    }
    VariantClear(&k.index);
  }
  // Five lookups, two of them misses, opened the list once: the first one filled the collection
  // and a miss does not read again.
  EXPECT_EQ(list.opened, 1);
  EXPECT_EQ(list.freed, 1);
  ASSERT_EQ(c->get_Count(&n), S_OK);
  EXPECT_EQ(n, 3);

  VARIANT first;
  first.vt = VT_I4;
  first.lVal = 0;
  ComPtr<IRuxDataSource> demo;
  ASSERT_EQ(c->get_Item(&first, RuxDataSourceTypeAny, demo.out()), S_OK);
  RuxDataSourceType type = RuxDataSourceTypeAny;
  double version = 0;
  RuxObjectStatus status = RuxObjectStatusUnknown;
  ComPtr<IXString> description;
  EXPECT_EQ(demo->get_Type(&type), S_OK);
  EXPECT_EQ(type, RuxDataSourceTypeSystem);
  EXPECT_EQ(demo->get_ServerVersion(&version), S_OK);
  EXPECT_EQ(version, 3.0);
  EXPECT_EQ(demo->get_ObjectStatus(&status), S_OK);
  EXPECT_EQ(status, RuxObjectStatusCommitted);
  EXPECT_EQ(demo->get_Description(description.out()), S_OK);
  EXPECT_EQ(text(description.get()), "System demo");
  // A plain copy is enough because a VT_I4 variant owns no memory.
  VARIANT third = first;
  third.lVal = 2;
  ComPtr<IRuxDataSource> old;
  ASSERT_EQ(c->get_Item(&third, RuxDataSourceTypeAny, old.out()), S_OK);
  // An empty description is reported as a failure, not as an empty string.
  EXPECT_EQ(old->get_Description(description.out()), E_FAIL);
  EXPECT_EQ(old->get_ServerVersion(&version), S_OK);
  EXPECT_EQ(version, 2.0);
  ComPtr<IRuxConnections> connections;
  // A source without connections still hands out a collection, whose count is 0 at once and needs
  // no refresh, unlike the count of the sources above.
  ASSERT_EQ(old->get_Connections(connections.out()), S_OK);
  ASSERT_EQ(connections->get_Count(&n), S_OK);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(demo->get_Name(nullptr), E_POINTER);
  EXPECT_EQ(demo->get_Type(nullptr), E_POINTER);
}

TEST(RuxDataSourcesTest, ARefreshKeepsListedSourcesDropsTheRestAndAnnouncesNewOnes) {
  ruxtest::SetupList list;
  list.records = {record(u"SYSTEM", u"demo", u"before", u"Corvane3"), record(u"USER", u"old", u"", u"Corvane2")};
  ComPtr<IRuxDataSources> c = newCollection();
  // The sink is attached in COM's usual steps: ask the collection for its container, find the
  // point of the event interface, then advise. This has to come before the first refresh, or the
  // "added" events checked below would be lost.
  ComPtr<IConnectionPointContainer> cpc;
  ASSERT_EQ(c->QueryInterface(IID_IConnectionPointContainer, cpc.outVoid()), S_OK);
  ComPtr<IConnectionPoint> point;
  ASSERT_EQ(cpc->FindConnectionPoint(DIID__IRuxCollectionEvents, point.out()), S_OK);
  ComPtr<IDispatch> sinkRef;
  ASSERT_EQ(ComObject<AddedSink>::Create(nullptr, nullptr, IID_IDispatch, sinkRef.outVoid()), S_OK);
  // A borrowed pointer into the object that sinkRef keeps alive, used to read what the sink has
  // seen.
  auto* sink = static_cast<AddedSink*>(sinkRef.get());
  DWORD cookie = 0;
  ASSERT_EQ(point->Advise(sinkRef.get(), &cookie), S_OK);

  ASSERT_EQ(c->Refresh(VARIANT_FALSE), S_OK);
  // Checked straight after the call, so the events must have been delivered, in list order, before
  // Refresh returns.
  EXPECT_EQ(sink->seen, (std::vector<std::string>{"added demo", "added old"}));
  VARIANT at;
  at.vt = VT_I4;
  at.lVal = 0;
  ComPtr<IRuxDataSource> demo, old;
  ASSERT_EQ(c->get_Item(&at, RuxDataSourceTypeAny, demo.out()), S_OK);
  at.lVal = 1;
  ASSERT_EQ(c->get_Item(&at, RuxDataSourceTypeAny, old.out()), S_OK);

  // Against the first list, "demo" stays with a new description, "old" is gone and "new" arrives.
  // One event and a count of 2 are expected, as neither the kept nor the dropped source is
  // announced as added.
  list.records = {record(u"SYSTEM", u"demo", u"after", u"Corvane3"), record(u"USER", u"new", u"", u"Corvane3")};
  sink->seen.clear();
  ASSERT_EQ(c->Refresh(VARIANT_FALSE), S_OK);
  EXPECT_EQ(sink->seen, (std::vector<std::string>{"added new"}));
  LONG n = 0;
  ASSERT_EQ(c->get_Count(&n), S_OK);
  EXPECT_EQ(n, 2);
  at.lVal = 0;
  ComPtr<IRuxDataSource> again;
  ASSERT_EQ(c->get_Item(&at, RuxDataSourceTypeAny, again.out()), S_OK);
  // Compares the pointers: the refresh updates the existing object in place, which is why the
  // reference taken earlier shows the new description.
  EXPECT_EQ(again.get(), demo.get());
  ComPtr<IXString> description;
  ASSERT_EQ(demo->get_Description(description.out()), S_OK);
  EXPECT_EQ(text(description.get()), "after");
  EXPECT_EQ(nameOf(old.get()), "old");  // gone from the list, still usable by its holder

  // A list that can't be opened counts as empty: the refresh still succeeds and drops both
  // sources.
  list.available = false;
  ASSERT_EQ(c->Refresh(VARIANT_FALSE), S_OK);
  ASSERT_EQ(c->get_Count(&n), S_OK);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(list.opened, list.freed);
  // Ends the subscription while point and sink are both still held.
  point->Unadvise(cookie);
}

TEST(RuxDataSourcesTest, VersionInformationOfTheBuild) {
  ruxtest::SetupList list;
  ComPtr<IRuxDataSources> c = newCollection();
  ComPtr<IRuxVersionInfo> v;
  ASSERT_EQ(c->QueryInterface(IID_IRuxVersionInfo, v.outVoid()), S_OK);
  BSTR version = nullptr, compiled = nullptr;
  // The build number starts at -1 because 0 is the expected answer; the other three expect
  // something else than their starting 0. A getter that leaves its argument alone is caught in all
  // four cases.
  LONG major = 0, feature = 0, defect = 0, build = -1;
  VARIANT_BOOL unicode = VARIANT_FALSE;
  ASSERT_EQ(v->get_Version(&version), S_OK);
  EXPECT_EQ(std::u16string(version), u"8.1.3498.0");
  EXPECT_EQ(v->get_VersionMajor(&major), S_OK);
  EXPECT_EQ(v->get_VersionFeature(&feature), S_OK);
  EXPECT_EQ(v->get_VersionDefect(&defect), S_OK);
  EXPECT_EQ(v->get_VersionBuild(&build), S_OK);
  EXPECT_EQ(std::vector<LONG>({major, feature, defect, build}), std::vector<LONG>({8, 1, 3498, 0}));
  ASSERT_EQ(v->get_Compiled(&compiled), S_OK);
  // 3 + 3 + 2 + 8 + 4 characters and four blanks make 24, with no line end.
  EXPECT_EQ(SysStringLen(compiled), 24u);  // "Www Mmm dd hh:mm:ss yyyy"
  EXPECT_EQ(v->get_IsUnicode(&unicode), S_OK);
  EXPECT_EQ(unicode, VARIANT_TRUE);
  // The strings handed out belong to the caller.
  SysFreeString(version);
  SysFreeString(compiled);
}

}  // namespace

namespace {

// The property sheet's side: the pages the kernel adds.
class SheetCallback : public ComObjectRoot, public IPropertySheetCallback {
 public:
  static const ComInterfaceEntry* Interfaces() {
    static const ComInterfaceEntry rows[] = {
        ComEntry<SheetCallback, IPropertySheetCallback>(IID_IPropertySheetCallback), {nullptr, nullptr}};
    return rows;
  }
  // Keeps the bare handles without taking ownership; the test destroys them itself.
  HRESULT AddPage(void* page) override {
    pages.push_back(page);
    return S_OK;
  }
  HRESULT RemovePage(void*) override { return E_NOTIMPL; }
  std::vector<void*> pages;
};

// ConfigProperty through the setup library itself: its two pages, each
// added, holding the data source until they are destroyed.
TEST(RuxDataSourcesTest, ThePropertyPagesOfTheSetupLibrary) {
  // The library has to stay loaded until the pages are destroyed and the entries are reset, since
  // both lead into its code.
  void* library = dlopen(VORNODBCSETUP_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  ruxtest::SetupList list;
  list.records = {record(u"USER", u"demo", u"User demo", u"Corvane3")};
  ComPtr<IRuxDataSources> c = newCollection();
  VARIANT first;
  first.vt = VT_I4;
  first.lVal = 0;
  ComPtr<IRuxDataSource> demo;
  ASSERT_EQ(c->get_Item(&first, RuxDataSourceTypeAny, demo.out()), S_OK);
  // Only the fourth entry is filled. The other three are null, so demo is fetched beforehand and
  // the test keeps to ConfigProperty while these entries are set.
  const RuxSetupEntries real{nullptr, nullptr, nullptr,
                             reinterpret_cast<int32_t (*)(void*, void**, int32_t)>(
                                 dlsym(library, "GetPropertyPagesForDSNW"))};
  ASSERT_NE(real.pages, nullptr);
  RuxSetSetupEntries(&real);
  ComPtr<IUnknown> sheetRef;
  ASSERT_EQ(ComObject<SheetCallback>::Create(nullptr, nullptr, IID_IPropertySheetCallback, sheetRef.outVoid()), S_OK);
  // sheetRef holds the pointer given out for IPropertySheetCallback, so the way back to the class
  // goes through that interface.
  auto* sheet = static_cast<SheetCallback*>(static_cast<IPropertySheetCallback*>(sheetRef.get()));
  // AddRef returns the new count, so subtracting 1 gives the count before the call: with one
  // holder it returns 2 and before is 1. The Release that follows takes the probe back.
  ULONG before = demo->AddRef() - 1;
  demo->Release();
  EXPECT_EQ(demo->ConfigProperty(sheetRef.get()), S_OK);
  ASSERT_EQ(sheet->pages.size(), 2u);
  // Two pages, but one more reference: they share a single hold on the data source.
  EXPECT_EQ(demo->AddRef() - 1, before + 1);
  demo->Release();
  for (void* page : sheet->pages) DestroyPropertySheetPage(static_cast<HPROPSHEETPAGE>(page));
  // Once both pages are destroyed, the shared reference has been given back.
  EXPECT_EQ(demo->AddRef() - 1, before);
  demo->Release();
  EXPECT_EQ(demo->ConfigProperty(nullptr), E_POINTER);
  // Must come before dlclose and before real goes out of scope: the entries are a local that
  // points into the library.
  RuxSetSetupEntries(nullptr);
  dlclose(library);
}

}  // namespace
