// Saved connections over the console's dictionary, their sealed passwords,
// the console's saved state, and the module's registration.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "controls/skarconnect/enumdataprovider.h"
#include "controls/skarconnect/skarconnectreg.h"
#include "platform/com/tests/com_test_util.h"

namespace {

namespace fs = std::filesystem;

ComPtr<IXString> x(const std::u16string& s) { return ComPtr<IXString>(NewXString(s.c_str()), false); }

std::u16string wide(IXString* s) {
  LPOLESTR w = nullptr;
  return s != nullptr && SUCCEEDED(s->GetUnicodeString(&w)) && w != nullptr ? std::u16string(w) : u"<none>";
}

struct Fields {
  std::u16string name, conn, user, password;
  BYTE remember, autoConnect;
};

Fields fieldsOf(IDataProvider* p) {
  Fields f{};
  ComPtr<IXString> s;
  EXPECT_EQ(p->get_ProviderName(s.out()), S_OK);
  f.name = wide(s.get());
  p->get_ConnName(s.out());
  f.conn = wide(s.get());
  p->get_Username(s.out());
  f.user = wide(s.get());
  p->get_Password(s.out());
  f.password = wide(s.get());
  p->get_RememberPwd(&f.remember);
  p->get_AutoConnect(&f.autoConnect);
  return f;
}

std::u16string hostName() {
  char host[16] = {};
  if (gethostname(host, sizeof host) != 0) return u"";
  // POSIX allows a name that is cut to fit to come back without a terminator, so the last byte is
  // set by hand.
  host[15] = '\0';
  return AfxUtf16FromUtf8(host);
}

// The record a provider answers for IXString (what the dictionary saves).
std::u16string recordOf(IUnknown* p) {
  ComPtr<IXString> s;
  EXPECT_EQ(p->QueryInterface(IID_IXString, s.outVoid()), S_OK);
  return wide(s.get());
}

// Writing leaves the stream position at the end, so it is moved back to the start before Load
// reads. An ASSERT that fails here leaves only this helper, and the calling test goes on.
void loadBytes(CMmcXDictionary& d, const std::string& bytes) {
  ComPtr<IStream> s;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, s.out()), S_OK);
  s->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
  LARGE_INTEGER zero{0};
  s->Seek(zero, STREAM_SEEK_SET, nullptr);
  ASSERT_EQ(d.Load(s.get()), S_OK);
}

// Gives each test its own directory and key path, so that passwords sealed in one test do not
// depend on a key left by another.
class SkarconnectTest : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/skarconnectXXXXXX";
    dir_ = mkdtemp(tmpl);
    UseKey("user.key");
  }
  void TearDown() override {
    unsetenv("CORVANE_PROTECT_KEY");
    fs::remove_all(dir_);
  }
  // Only the path changes here. Switching to another name in the middle of a test plays the part
  // of a second user.
  void UseKey(const char* name) { setenv("CORVANE_PROTECT_KEY", (dir_ + "/" + name).c_str(), 1); }

  // Builds an enumerator in the two steps it needs: Create makes it without a dictionary, and Init
  // then attaches the dictionary and the section to read.
  ComPtr<IEnumDataProvider> Enumerator(CMmcXDictionary& d) {
    ComPtr<IEnumDataProvider> e;
    EXPECT_EQ(CEnumDataProviderObject::Create(&SkarconnectModule(), nullptr, IID_IEnumDataProvider, e.outVoid()),
              S_OK);
    EXPECT_EQ(e->Init(static_cast<IXDictionary*>(&d), section_.get()), S_OK);
    return e;
  }
  void Store(CMmcXDictionary& d, const char16_t* key, const std::u16string& record) {
    ASSERT_EQ(d.Set(section_.get(), x(key).get(), x(record).get(), FALSE), S_OK);
  }

  std::string dir_;
  ComPtr<IXString> section_ = x(u"Connections");
};

TEST_F(SkarconnectTest, AFreshSectionGetsConsoleOneWithTheDefaults) {
  CMmcXDictionary d;
  auto e = Enumerator(d);
  ComPtr<IDataProvider> p;
  EXPECT_EQ(e->GetFirstProvider(p.out()), S_FALSE);
  EXPECT_EQ(p.get(), nullptr);
  ASSERT_EQ(e->GetNewProvider(p.out()), S_OK);
  Fields f = fieldsOf(p.get());
  EXPECT_EQ(f.name, u"Console 1");
  EXPECT_EQ(f.conn, hostName());
  EXPECT_EQ(f.user, u"DBA");
  EXPECT_EQ(f.password, u"");
  EXPECT_EQ(f.remember, 0);
  EXPECT_EQ(f.autoConnect, 0);
  ComPtr<IUnknown> stored;
  // The new provider was put into the dictionary at once, without a Persist, under the lowest free
  // number, here 1.
  ASSERT_EQ(d.Get(section_.get(), x(u"1").get(), stored.out()), S_OK);
  // The empty fourth line is the password, and the two letters are remember and auto connect, in
  // that order.
  EXPECT_EQ(recordOf(stored.get()), u"Console 1\n" + hostName() + u"\nDBA\n\nFF");

  // The dictionary holds the provider itself: later changes are what it saves.
  p->put_Username(x(u"alice").get());
  EXPECT_EQ(recordOf(stored.get()), u"Console 1\n" + hostName() + u"\nalice\n\nFF");
}

TEST_F(SkarconnectTest, NumbersFillTheFirstGapAndWalkInOrder) {
  CMmcXDictionary d;
  Store(d, u"1", u"One\nhost\nU\n\nFF");
  Store(d, u"3", u"Three\nhost\nU\n\nFF");
  auto e = Enumerator(d);
  ComPtr<IDataProvider> p;
  // Numbers 1 and 3 are taken, so the new one gets 2. Deleting it frees that number again, and a
  // second Delete finds nothing to remove and answers S_FALSE.
  ASSERT_EQ(e->GetNewProvider(p.out()), S_OK);
  EXPECT_EQ(fieldsOf(p.get()).name, u"Console 2");
  ASSERT_EQ(p->Delete(), S_OK);
  EXPECT_EQ(p->Delete(), S_FALSE);

  ASSERT_EQ(e->GetFirstProvider(p.out()), S_OK);
  EXPECT_EQ(fieldsOf(p.get()).name, u"One");
  ASSERT_EQ(e->GetNextProvider(p.out()), S_OK);
  EXPECT_EQ(fieldsOf(p.get()).name, u"Three");
  EXPECT_EQ(e->GetNextProvider(p.out()), S_FALSE);
  EXPECT_EQ(p.get(), nullptr);
  EXPECT_EQ(e->GetNextProvider(p.out()), S_FALSE) << "the current number stays at the last found";

  // Nineteen numbers at most; a deleted one is skipped by the walk.
  for (int n = 2; n <= 19; ++n) {
    // n only counts the calls. With 3 already stored, one call for 2 and one for each of 4 to 19
    // makes 17 new providers and fills all nineteen numbers.
    if (n == 3) continue;
    ASSERT_EQ(e->GetNewProvider(p.out()), S_OK) << n;
  }
  EXPECT_EQ(e->GetNewProvider(p.out()), E_FAIL);
  EXPECT_EQ(p.get(), nullptr);
  ASSERT_EQ(e->GetFirstProvider(p.out()), S_OK);
  ASSERT_EQ(p->Delete(), S_OK);
  ASSERT_EQ(e->GetFirstProvider(p.out()), S_OK);
  EXPECT_EQ(fieldsOf(p.get()).name, u"Console 2");
}

TEST_F(SkarconnectTest, RecordsAreReadFieldByFieldAndCutToCapacity) {
  std::u16string longUser(300, u'u');
  struct Case {
    std::u16string record;
    Fields want;
  };
  // Flags count only as a capital T at their own place: tT gives 0 and 1, and a lone T leaves auto
  // connect at 0. Missing lines read as empty, and a character after the second flag is ignored. A
  // name keeps 127 characters of 200 and a user 255 of 300. A PROT1: text that cannot be opened
  // gives an empty password, while one without the mark, such as old, is taken as it is.
  const Case cases[] = {
      {u"P\nC\nU\n\nTF", {u"P", u"C", u"U", u"", 1, 0}},
      {u"P\nC\nU\n\ntT", {u"P", u"C", u"U", u"", 0, 1}},
      {u"P\nC\nU\nold\nTTx", {u"P", u"C", u"U", u"old", 1, 1}},
      {u"P\nC", {u"P", u"C", u"", u"", 0, 0}},
      {u"P\nC\n" + longUser + u"\n\nT", {u"P", u"C", std::u16string(255, u'u'), u"", 1, 0}},
      {std::u16string(200, u'n') + u"\n\n\n\n", {std::u16string(127, u'n'), u"", u"", u"", 0, 0}},
      {u"P\nC\nU\nPROT1:bm90IHNlYWxlZA==\nFF", {u"P", u"C", u"U", u"", 0, 0}},
      {u"P\nC\nU\nPROT1:***\nFF", {u"P", u"C", u"U", u"", 0, 0}},
  };
  CMmcXDictionary d;
  auto e = Enumerator(d);
  for (const Case& c : cases) {
    // Each record replaces the last one under number 1, and the same enumerator must read the new
    // text rather than an earlier one.
    Store(d, u"1", c.record);
    ComPtr<IDataProvider> p;
    ASSERT_EQ(e->GetFirstProvider(p.out()), S_OK);
    Fields f = fieldsOf(p.get());
    std::string at = AfxUtf8FromUtf16(c.record.substr(0, 40));
    EXPECT_EQ(f.name, c.want.name) << at;
    EXPECT_EQ(f.conn, c.want.conn) << at;
    EXPECT_EQ(f.user, c.want.user) << at;
    EXPECT_EQ(f.password, c.want.password) << at;
    EXPECT_EQ(f.remember, c.want.remember) << at;
    EXPECT_EQ(f.autoConnect, c.want.autoConnect) << at;
  }
  // Puts cut the same way; flags are kept as given.
  ComPtr<IDataProvider> p;
  ASSERT_EQ(e->GetFirstProvider(p.out()), S_OK);
  p->put_Username(x(longUser).get());
  p->put_RememberPwd(7);
  Fields f = fieldsOf(p.get());
  EXPECT_EQ(f.user.size(), 255u);
  EXPECT_EQ(f.remember, 7);
  // The getter gives back 7, but the record writes that flag as the letter T. The last two
  // characters of a record are the flags.
  EXPECT_EQ(recordOf(p.get()).substr(recordOf(p.get()).size() - 2), u"TF");
}

TEST_F(SkarconnectTest, PasswordsAreStoredSealedForTheUserAndSurviveTheSavedState) {
  CMmcXDictionary d;
  // Stored under 2 so that the new provider below gets 1 and the walk meets the new one first,
  // then the old one.
  Store(d, u"2", u"Old\nhost\nU\nold\nTF");
  auto e = Enumerator(d);
  ComPtr<IDataProvider> p;
  ASSERT_EQ(e->GetNewProvider(p.out()), S_OK);
  p->put_Password(x(u"s3cret").get());
  p->put_RememberPwd(1);
  ASSERT_EQ(p->Persist(), S_OK);

  // An earlier record's plain password loads as it stands and is sealed at the next Persist.
  ComPtr<IDataProvider> old;
  ASSERT_EQ(e->GetFirstProvider(old.out()), S_OK);
  ASSERT_EQ(e->GetNextProvider(old.out()), S_OK);
  EXPECT_EQ(fieldsOf(old.get()).password, u"old");
  ASSERT_EQ(old->Persist(), S_OK);
  std::u16string record = recordOf(old.get());
  EXPECT_NE(record.find(u"\nPROT1:"), std::u16string::npos);
  // The line feeds on both sides make this look for the whole password field, so the same letters
  // elsewhere do not count.
  EXPECT_EQ(record.find(u"\nold\n"), std::u16string::npos);

  std::string bytes = comtest::SavedBytes(&d);
  // Finding the mark first proves that the saved bytes can be searched as narrow text; otherwise
  // the search for s3cret could miss a readable password.
  EXPECT_NE(bytes.find("PROT1:"), std::string::npos);
  EXPECT_EQ(bytes.find("s3cret"), std::string::npos);

  // A console reloads its state: the records come back as strings.
  CMmcXDictionary reloaded;
  loadBytes(reloaded, bytes);
  auto e2 = Enumerator(reloaded);
  p = ComPtr<IDataProvider>();  // providers go before the dictionary they are attached to
  ASSERT_EQ(e2->GetFirstProvider(p.out()), S_OK);
  Fields f = fieldsOf(p.get());
  EXPECT_EQ(f.name, u"Console 1");
  EXPECT_EQ(f.password, u"s3cret");
  EXPECT_EQ(f.remember, 1);
  ASSERT_EQ(e2->GetNextProvider(p.out()), S_OK);
  EXPECT_EQ(fieldsOf(p.get()).password, u"old");
  EXPECT_EQ(fieldsOf(p.get()).name, u"Old");

  // Another user's key opens nothing: the password is empty, never the marker.
  UseKey("other.key");
  // Fetched again after the key change, so that the record is read under the new key. The user
  // name still comes back, since only the password is sealed.
  ASSERT_EQ(e2->GetFirstProvider(p.out()), S_OK);
  f = fieldsOf(p.get());
  EXPECT_EQ(f.password, u"");
  EXPECT_EQ(f.user, u"DBA");
  // p was declared before reloaded and would outlive it, so it is emptied here while the
  // dictionary still exists.
  p = ComPtr<IDataProvider>();
}

TEST_F(SkarconnectTest, RefusalsWithoutADictionaryAndNullPointers) {
  CMmcXDictionary d;  // outlives every provider attached to it
  ComPtr<IEnumDataProvider> e;
  ASSERT_EQ(CEnumDataProviderObject::Create(&SkarconnectModule(), nullptr, IID_IEnumDataProvider, e.outVoid()),
            S_OK);
  ComPtr<IDataProvider> p;
  EXPECT_EQ(e->GetFirstProvider(p.out()), E_FAIL);
  EXPECT_EQ(e->GetNextProvider(p.out()), E_FAIL);
  EXPECT_EQ(e->GetNewProvider(p.out()), E_FAIL);
  // A string object is a valid pointer but no dictionary, so Init answers E_FAIL and the
  // enumerator stays unattached, as the next call shows.
  EXPECT_EQ(e->Init(x(u"no dictionary").get(), nullptr), E_FAIL);
  EXPECT_EQ(e->GetFirstProvider(p.out()), E_FAIL);
  EXPECT_EQ(e->Init(nullptr, nullptr), E_POINTER);
  // The enumerator still has no dictionary, so E_POINTER shows that the out pointer is checked
  // before the dictionary.
  EXPECT_EQ(e->GetFirstProvider(nullptr), E_POINTER);

  // Made by its class: defaults, attached to nothing.
  ASSERT_EQ(CDataProviderObject::Create(&SkarconnectModule(), nullptr, IID_IDataProvider, p.outVoid()), S_OK);
  EXPECT_EQ(fieldsOf(p.get()).name, u"Console");
  EXPECT_EQ(p->Persist(), E_FAIL);
  EXPECT_EQ(p->Load(), E_FAIL);
  EXPECT_EQ(p->Delete(), E_FAIL);
  EXPECT_EQ(p->get_ProviderName(nullptr), E_POINTER);
  EXPECT_EQ(p->put_Password(nullptr), E_POINTER);
  EXPECT_EQ(p->get_AutoConnect(nullptr), E_POINTER);

  // A section without a string value: Load fails and the defaults stay.
  auto walk = Enumerator(d);
  ComPtr<IUnknown> notAString;
  ASSERT_EQ(CEnumDataProviderObject::Create(&SkarconnectModule(), nullptr, IID_IUnknown, notAString.outVoid()),
            S_OK);
  ASSERT_EQ(d.Set(section_.get(), x(u"4").get(), notAString.get(), FALSE), S_OK);
  // The walk goes by a number being present, not by its value being readable: it passes 1 to 3,
  // finds 4 and returns a provider with the default name. Only the explicit Load reports the
  // failure.
  ASSERT_EQ(walk->GetFirstProvider(p.out()), S_OK);
  EXPECT_EQ(fieldsOf(p.get()).name, u"Console 4");
  EXPECT_EQ(p->Load(), E_FAIL);
}

TEST(SkarconnectModuleTest, RegistersBothClassesAndServesThem) {
  comtest::PrivateRegistry registry;
  char tmpl[] = "/tmp/skarconnectmodXXXXXX";
  std::string dir = mkdtemp(tmpl);
  std::string module = dir + "/libskarconnect.so";
  // The library is loaded from a copy in a fresh directory, so the registered path must come from
  // where the module really lies.
  fs::copy_file(comtest::BesideProgram("libskarconnect.so"), module);
  void* h = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(h, nullptr) << dlerror();
  auto reg = reinterpret_cast<DllRegisterServerFn>(dlsym(h, "DllRegisterServer"));
  auto unreg = reinterpret_cast<DllRegisterServerFn>(dlsym(h, "DllUnregisterServer"));
  auto get = reinterpret_cast<DllGetClassObjectFn>(dlsym(h, "DllGetClassObject"));
  auto canUnload = reinterpret_cast<DllCanUnloadNowFn>(dlsym(h, "DllCanUnloadNow"));
  ASSERT_TRUE(reg && unreg && get && canUnload);
  ASSERT_EQ(reg(), S_OK);
  struct Class {
    const char* progid;
    const char* clsid;
    const char* description;
  };
  const Class classes[] = {
      {"Skarconnect.DataProviderCoclass", "{E3F150D6-6481-42AD-9118-6C23DD59F5B3}", "DataProvider Class"},
      {"Skarconnect.EnumDataProviderCoclass", "{E3F150D6-6481-42AD-9118-6C23DD59F5B4}", "EnumDataProvider Class"},
  };
  // The registered path has its symbolic links resolved, so the expected one is made canonical
  // too.
  std::string real = fs::canonical(module).string();
  for (const Class& c : classes) {
    std::string p = c.progid, k = std::string("CLSID\\") + c.clsid;
    EXPECT_EQ(comtest::ClassText(p + ".1"), c.description);
    EXPECT_EQ(comtest::ClassText(p + ".1\\CLSID"), c.clsid);
    EXPECT_EQ(comtest::ClassText(p), c.description);
    EXPECT_EQ(comtest::ClassText(p + "\\CLSID"), c.clsid);
    EXPECT_FALSE(comtest::ClassKeyExists(p + "\\CurVer"));
    EXPECT_EQ(comtest::ClassText(k), c.description);
    EXPECT_EQ(comtest::ClassText(k + "\\ProgID"), p + ".1");
    EXPECT_EQ(comtest::ClassText(k + "\\VersionIndependentProgID"), p);
    EXPECT_EQ(comtest::ClassText(k + "\\InprocServer32"), real);
    EXPECT_EQ(comtest::ClassText(k + "\\InprocServer32", "ThreadingModel"), "both");
  }
  EXPECT_EQ(comtest::ClassText("TypeLib\\{E3F150D6-6481-42AD-9118-6C23DD59F5B0}\\1.0"),
            "Skarconnect 1.0 Type Library");
  {
    // The objects and the string made in this block hold the module's lock, so the block has to
    // end before canUnload can answer S_OK.
    ComPtr<IClassFactory> f;
    ASSERT_EQ(get(CLSID_EnumDataProviderCoclass, IID_IClassFactory, f.outVoid()), S_OK);
    ComPtr<IEnumDataProvider> e;
    ASSERT_EQ(f->CreateInstance(nullptr, IID_IEnumDataProvider, e.outVoid()), S_OK);
    EXPECT_EQ(canUnload(), S_FALSE);
    ASSERT_EQ(get(CLSID_DataProviderCoclass, IID_IClassFactory, f.outVoid()), S_OK);
    ComPtr<IDataProvider> p;
    ASSERT_EQ(f->CreateInstance(nullptr, IID_IDataProvider, p.outVoid()), S_OK);
    ComPtr<IXString> name;
    ASSERT_EQ(p->get_ProviderName(name.out()), S_OK);
    EXPECT_EQ(wide(name.get()), u"Console");
  }
  EXPECT_EQ(canUnload(), S_OK);
  ASSERT_EQ(unreg(), S_OK);
  for (const Class& c : classes) {
    EXPECT_FALSE(comtest::ClassKeyExists(c.progid));
    EXPECT_FALSE(comtest::ClassKeyExists(std::string(c.progid) + ".1"));
    EXPECT_FALSE(comtest::ClassKeyExists(std::string("CLSID\\") + c.clsid));
  }
  EXPECT_FALSE(comtest::ClassKeyExists("TypeLib\\{E3F150D6-6481-42AD-9118-6C23DD59F5B0}"));
  // Closed last, because releasing an object runs code inside the library.
  dlclose(h);
  fs::remove_all(dir);
}

}  // namespace
