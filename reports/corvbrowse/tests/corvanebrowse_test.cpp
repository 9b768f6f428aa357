// CorvaneBrowse as a host meets it: properties shared by a thread's objects,
// the result codes of the Show calls, the modal dialog's outcome, and the
// module registered and created by its ProgID.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "platform/com/tests/com_test_env.h"
#include "platform/com/tests/com_test_util.h"
#include "reports/corvbrowse/browsewnd.h"
#include "reports/corvbrowse/corvanebrowse.h"
#include "reports/corvbrowse/testing/memoryfileservice.h"
#include "reports/corvbrowse/testing/recordingui.h"

namespace {

namespace fs = std::filesystem;
using browse_testing::MemoryFileService;

// Calls the class's creator directly, so these tests need no registration.
ComPtr<ICorvaneBrowse> NewBrowse() {
  ComPtr<ICorvaneBrowse> b;
  EXPECT_EQ(CCorvaneBrowseObject::Creator(nullptr, nullptr, IID_CorvaneBrowseDefault, b.outVoid()), S_OK);
  return b;
}

// Takes the getter as a member pointer, so one helper reads any of the text properties. A null
// BSTR counts as an empty string, and the string handed out is freed here.
std::u16string Text(HRESULT (ICorvaneBrowse::*get)(BSTR*), ICorvaneBrowse* b) {
  BSTR t = nullptr;
  EXPECT_EQ((b->*get)(&t), S_OK);
  std::u16string s = t != nullptr ? std::u16string(t, SysStringLen(t)) : u"";
  SysFreeString(t);
  return s;
}

// The caller owns the string and frees it after the setter has returned.
BSTR Bstr(const char16_t* s) { return SysAllocString(s); }

// Runs a hook's action on every modal dialog of the test.
class ModalScript {
 public:
  // SetModalHook hands back the hook that was set before, and the destructor puts it back. An
  // action that captures locals by reference needs a script that ends before they do, as the ones
  // declared inside the test bodies do.
  explicit ModalScript(std::function<void(CDialog&)> act) : m_before(CDialog::SetModalHook(std::move(act))) {}
  ~ModalScript() { CDialog::SetModalHook(m_before); }

 private:
  CDialog::ModalHook m_before;
};

class CorvaneBrowseTest : public testing::Test {
 protected:
  void SetUp() override {
    BrowseResetThreadState();
    service = MemoryFileService::Make(u'/', {u"/"});
    service->AddFolder(u"/srv/data");
    service->AddFile(u"/srv/data/a.n00");
    browse = NewBrowse();
  }
  void TearDown() override {
    BrowseResetThreadState();
    // This fixture keeps the reference from Make, because the Show calls replace or drop the one
    // in the state. It is given back after the state has been reset.
    service->Release();
  }
  int32_t Open(RemoteFileService* manager) {
    int32_t r = 0;
    // ShowOpen takes the address of an interface pointer, so there are two kinds of nothing: a
    // null address, and an address that holds a null pointer. This helper can produce the second
    // one.
    EXPECT_EQ(browse->ShowOpen(&manager, &r), S_OK);
    return r;
  }

  MemoryFileService* service = nullptr;
  ComPtr<ICorvaneBrowse> browse;
  browse_testing::RecordingUi ui;
};

TEST_F(CorvaneBrowseTest, ObjectsOfOneThreadShareTheirProperties) {
  ComPtr<ICorvaneBrowse> other = NewBrowse();
  BSTR t = Bstr(u"Pick one");
  browse->put_DialogTitle(t);
  SysFreeString(t);
  browse->put_Flags(0x1802);
  browse->put_RaiseError(VARIANT_TRUE);
  EXPECT_EQ(Text(&ICorvaneBrowse::get_DialogTitle, other.get()), u"Pick one");
  int32_t flags = 0;
  VARIANT_BOOL raise = VARIANT_FALSE;
  other->get_Flags(&flags);
  other->get_RaiseError(&raise);
  EXPECT_EQ(flags, 0x1802);
  EXPECT_EQ(raise, VARIANT_TRUE);
  EXPECT_EQ(other->get_Flags(nullptr), E_POINTER);
  // Another thread starts empty.
  std::u16string seen = u"unset";
  // The object is made on the new thread, so it reads that thread's state and not the title set
  // above. The join comes before seen is read.
  std::thread([&] { seen = Text(&ICorvaneBrowse::get_DialogTitle, NewBrowse().get()); }).join();
  EXPECT_EQ(seen, u"");
}

TEST_F(CorvaneBrowseTest, ManagersThatAreNoServiceGiveTheirCodes) {
  BrowseStateOfThread().Service = ComPtr<RemoteFileService>(service);
  int32_t r = 0;
  EXPECT_EQ(browse->ShowOpen(nullptr, &r), S_OK);
  EXPECT_EQ(r, cdlNoTalvoClnt);
  EXPECT_EQ(BrowseStateOfThread().Service.get(), service);  // nothing changed
  // A valid address with a null pointer in it does change the state: the former service is
  // dropped, while the null address above left it in place.
  EXPECT_EQ(Open(nullptr), cdlNoInstance);
  EXPECT_FALSE(BrowseStateOfThread().Service);
  // Through dispatch: a number is no reference; an empty one is no instance.
  ComPtr<IDispatch> d;
  ASSERT_EQ(browse->QueryInterface(IID_IDispatch, d.outVoid()), S_OK);
  struct Case {
    VARTYPE vt;
    int32_t code;
  } cases[] = {{VT_I4, cdlNoTalvoClnt}, {VT_DISPATCH, cdlNoInstance}, {VT_EMPTY, cdlNoTalvoClnt}};
  for (const Case& c : cases) {
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = c.vt;
    arg.lVal = 7;
    // The members of a VARIANT share their storage, so the 7 written just before has to be
    // replaced by a null pointer here.
    if (c.vt == VT_DISPATCH) arg.pdispVal = nullptr;
    DISPPARAMS params{&arg, nullptr, 1, 0};
    VARIANT result;
    VariantInit(&result);
    // Invoke itself succeeds in all three cases; the refusal travels in the result as a VT_I4
    // code.
    ASSERT_EQ(d->Invoke(kDispShowSave, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr), S_OK);
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.lVal, c.code) << c.vt;
  }
  // The mode is stored even though no dialog could be shown.
  EXPECT_EQ(BrowseStateOfThread().DialogMode, kModeSave);
}

TEST_F(CorvaneBrowseTest, TheDialogsOutcomeReachesTheProperties) {
  struct Case {
    const char* what;
    std::u16string dir;
    bool raise;
    UINT message;
    WPARAM command;
    int32_t code;
    std::u16string dirAfter;
  } cases[] = {
      {"cancel", u"/srv/data", false, WM_COMMAND, IDCANCEL, cdlCancel, u"/srv/data"},
      {"close box", u"/srv/data", false, WM_CLOSE, 0, cdlCloseMenu, u"/srv/data"},
      {"bad folder, silent", u"/nowhere", false, WM_COMMAND, IDCANCEL, cdlCancel, u"/"},
      {"bad folder, raise", u"/nowhere", true, WM_COMMAND, IDCANCEL, cdlInvalidPropertyValue, u"/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int hooked = 0;
    ModalScript script([&](CDialog& d) {
      ++hooked;
      d.GetDlgItem(IDC_BROWSE_FILENAME)->SetWindowText("typed.txt");
      d.SendMessage(c.message, c.command);
    });
    BrowseState& st = BrowseStateOfThread();
    st.DirPath = c.dir;
    st.FileName.clear();
    st.RaiseError = c.raise ? VARIANT_TRUE : VARIANT_FALSE;
    service->SetCurrentPath(nullptr);  // refused: stays where it is
    EXPECT_EQ(Open(service), c.code);
    EXPECT_EQ(Text(&ICorvaneBrowse::get_DirPath, browse.get()), c.dirAfter);
    EXPECT_EQ(hooked, c.raise ? 0 : 1);  // closed before the user could act
    // The name is typed by the hook, so it is missing in the case where the hook does not run.
    EXPECT_EQ(Text(&ICorvaneBrowse::get_FileName, browse.get()), c.raise ? u"" : u"typed.txt");
    // The first two cases leave the service in /srv/data. It is moved back to "/" because the
    // bad-folder cases expect to end there.
    BSTR root = Bstr(u"/");
    service->SetCurrentPath(root);
    SysFreeString(root);
  }
}

TEST_F(CorvaneBrowseTest, FlagsOfOtherBitsActLikeNone) {
  // Sets the lower sixteen bits apart from the three flags the dialog acts on, so a missing file
  // must be accepted without a box.
  browse->put_Flags(static_cast<int32_t>(0xFFFF & ~(cdlOFNFileMustExist | cdlOFNPathMustExist | cdlOFNOverwritePrompt)));
  BSTR dir = Bstr(u"/srv/data");
  browse->put_DirPath(dir);
  SysFreeString(dir);
  ModalScript script([&](CDialog& d) {
    d.GetDlgItem(IDC_BROWSE_FILENAME)->SetWindowText("missing.n00");
    d.SendMessage(WM_COMMAND, IDC_BROWSE_OPEN);
    // If the name were refused, the dialog would still be open; Cancel then ends it, and the test
    // fails on the code instead of waiting.
    if (!d.IsModalEnded()) d.SendMessage(WM_COMMAND, IDCANCEL);
  });
  EXPECT_EQ(Open(service), cdlOK);
  EXPECT_EQ(Text(&ICorvaneBrowse::get_FileName, browse.get()), u"missing.n00");
  EXPECT_TRUE(ui.boxes.empty());
}

TEST(CorvbrowseModuleTest, RegistersAndIsMadeByItsProgId) {
  comtest::PrivateRegistry registry;
  char tmpl[] = "/tmp/corvbrowsemodXXXXXX";
  // mkdtemp writes the final name into its argument, which is why the template is an array and not
  // a literal.
  std::string dir = mkdtemp(tmpl);
  std::string module = dir + "/libcorvbrowse.so";
  fs::copy_file(comtest::BesideProgram("libcorvbrowse.so"), module);
  {
    void* h = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    auto reg = reinterpret_cast<HRESULT (*)()>(dlsym(h, "DllRegisterServer"));
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(reg(), S_OK);
    EXPECT_EQ(comtest::ClassText("CLSID\\{776CA27E-11B8-43C2-83DA-921BC4D675DA}\\InprocServer32", "ThreadingModel"),
              "Apartment");
    EXPECT_EQ(comtest::ClassText("TypeLib\\{BB613EAC-9A5F-4B42-9EB1-7C459D150095}\\1.0"), "corvbrowse");
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(u"corvbrowse.CorvaneBrowse", &clsid), S_OK);
    EXPECT_TRUE(IsEqualGUID(clsid, CLSID_CorvaneBrowse));
    ComPtr<IDispatch> d;
    // From here on the object is made through the registration that the module has just written,
    // not through the creator used by the other tests.
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, d.outVoid()), S_OK);
    const char16_t* names[] = {u"DialogTitle", u"FileName", u"DirPath", u"RaiseError", u"Flags",
                               u"ShowOpen",    u"ShowSave", u"ShowBrowse"};
    const DISPID ids[] = {kDispDialogTitle, kDispFileName, kDispDirPath,  kDispRaiseError,
                          kDispFlags,       kDispShowOpen, kDispShowSave, kDispShowBrowse};
    // Names and ids are matched by position, so a new property or method has to go into both
    // arrays at the same place.
    for (size_t i = 0; i < std::size(names); ++i) {
      LPOLESTR name = const_cast<LPOLESTR>(names[i]);
      DISPID id = 0;
      EXPECT_EQ(d->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
      EXPECT_EQ(id, ids[i]);
    }
    // A real service through the module: Cancel gives its code.
    MemoryFileService* service = MemoryFileService::Make(u'/', {u"/"});
    ModalScript script([](CDialog& dialog) { dialog.SendMessage(WM_COMMAND, IDCANCEL); });
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_UNKNOWN;
    // The service is passed as a plain IUnknown, and ShowBrowse still has to recognise it: a code
    // other than cdlCancel would mean that the dialog did not run.
    arg.punkVal = static_cast<RemoteFileService*>(service);
    DISPPARAMS params{&arg, nullptr, 1, 0};
    VARIANT result;
    VariantInit(&result);
    ASSERT_EQ(d->Invoke(kDispShowBrowse, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr), S_OK);
    EXPECT_EQ(result.lVal, cdlCancel);
    // The object is let go before its class is unregistered, and before the test gives up its own
    // reference to the service.
    d = ComPtr<IDispatch>();
    service->Release();
    auto unreg = reinterpret_cast<HRESULT (*)()>(dlsym(h, "DllUnregisterServer"));
    EXPECT_EQ(unreg(), S_OK);
  }
  fs::remove_all(dir);
}

}  // namespace
