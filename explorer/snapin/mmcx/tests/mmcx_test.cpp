#include "explorer/snapin/mmcx/mmcx.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/afx/afxres.h"
#include "platform/com/tests/com_test_util.h"
#include "platform/registry/registry.h"
#include "platform/win/wnd.h"

namespace {

ComPtr<IXString> x(const char* s) { return ComPtr<IXString>(NewXStringExA(s, true, true, false), false); }

std::string saved(CMmcXDictionary& d) {
  ComPtr<IStream> s;
  EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, s.out()), S_OK);
  EXPECT_EQ(d.Save(s.get(), TRUE), S_OK);
  LARGE_INTEGER zero{0};
  s->Seek(zero, STREAM_SEEK_SET, nullptr);
  std::string out;
  char buf[256];
  ULONG n = 0;
  while (SUCCEEDED(s->Read(buf, sizeof buf, &n)) && n > 0) out.append(buf, n);
  return out;
}

std::string textOf(CMmcXDictionary& d, const char* section, const char* name) {
  ComPtr<IUnknown> v;
  if (FAILED(d.Get(section ? x(section).get() : nullptr, x(name).get(), v.out()))) return "<none>";
  ComPtr<IXString> s;
  v->QueryInterface(IID_IXString, s.outVoid());
  char* a = nullptr;
  s->GetAsciiString(&a);
  return a;
}

TEST(MmcXDictionaryTest, SavesByBucketAndChainByteForByte) {
  CMmcXDictionary d;
  EXPECT_EQ(MmcXDictionaryHash("S", "ab"), MmcXDictionaryHash("T", "ab"));  // first characters do not count
  ASSERT_EQ(d.Set(x("S").get(), x("ab").get(), x("1").get(), FALSE), S_OK);
  ASSERT_EQ(d.Set(x("T").get(), x("ab").get(), x("2").get(), FALSE), S_OK);
  ASSERT_EQ(d.Set(nullptr, x("zz").get(), x("").get(), FALSE), S_OK);
  EXPECT_EQ(textOf(d, "S", "ab"), "1");  // told apart by their texts
  EXPECT_EQ(textOf(d, "T", "ab"), "2");
  EXPECT_EQ(d.IsDirty(), S_OK);
  // Bucket 'b' (98) holds T then S (heads first); bucket 'z' (122) the one without section.
  const std::string expected(
      "\x00\x00"
      "\x01\x00\x01\x00T\x02\x00" "ab\x00\x00\x01\x00\x00\x00" "2"
      "\x01\x00\x01\x00S\x02\x00" "ab\x00\x00\x01\x00\x00\x00" "1"
      "\x01\x00\x00\x00\x02\x00zz\x00\x00\x00\x00\x00\x00"
      "\x00\x00",
      2 + 2 * 16 + 14 + 2);
  EXPECT_EQ(saved(d), expected);
  EXPECT_EQ(d.IsDirty(), S_FALSE);
  ULARGE_INTEGER size{};
  EXPECT_EQ(d.GetSizeMax(&size), S_OK);
  EXPECT_EQ(size.QuadPart, expected.size());

  // A value that is no string is kept in memory only.
  IXStringBuilder* builder = CreateXStringBuilder();
  ASSERT_EQ(d.Set(nullptr, x("obj").get(), builder, FALSE), S_OK);
  builder->Release();
  EXPECT_EQ(d.IsDirty(), S_FALSE);
  EXPECT_EQ(saved(d), expected);
  EXPECT_EQ(d.Set(nullptr, x("missing").get(), nullptr, FALSE), S_FALSE);
  ASSERT_EQ(d.Set(x("S").get(), x("ab").get(), nullptr, FALSE), S_OK);  // removes
  EXPECT_EQ(textOf(d, "S", "ab"), "<none>");

  // Load reads it back; a UTF-16 stream as well.
  CMmcXDictionary e;
  ComPtr<IStream> s;
  CreateStreamOnHGlobal(nullptr, TRUE, s.out());
  s->Write(expected.data(), static_cast<ULONG>(expected.size()), nullptr);
  LARGE_INTEGER zero{0};
  s->Seek(zero, STREAM_SEEK_SET, nullptr);
  ASSERT_EQ(e.Load(s.get()), S_OK);
  // Loading puts each entry at its chain's head: a bucket's order turns round.
  std::string reloaded = expected;
  reloaded.replace(2, 32, expected.substr(18, 16) + expected.substr(2, 16));
  EXPECT_EQ(saved(e), reloaded);
  const char16_t wide[] = {1, 1, 1, u'S', 2, u'a', u'b', 0, 2, 0, u'h', u'i', 0};
  CMmcXDictionary w;
  CreateStreamOnHGlobal(nullptr, TRUE, s.out());
  s->Write(wide, sizeof wide, nullptr);
  s->Seek(zero, STREAM_SEEK_SET, nullptr);
  ASSERT_EQ(w.Load(s.get()), S_OK);
  EXPECT_EQ(textOf(w, "S", "ab"), "hi");
  EXPECT_EQ(w.IsDirty(), S_FALSE);
  // A truncated stream is refused.
  CMmcXDictionary t;
  CreateStreamOnHGlobal(nullptr, TRUE, s.out());
  s->Write(expected.data(), 9, nullptr);
  s->Seek(zero, STREAM_SEEK_SET, nullptr);
  EXPECT_EQ(t.Load(s.get()), E_FAIL);
}

// Every key and value below a key, one line each, keys in order.
void dump(HKEY root, const std::string& key, std::vector<std::string>* out) {
  HKEY k = nullptr;
  if (RegOpenKeyEx(root, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return;
  out->push_back(key);
  char name[256];
  BYTE data[512];
  for (DWORD i = 0;; ++i) {
    DWORD n = sizeof name, size = sizeof data, type = 0;
    if (RegEnumValue(k, i, name, &n, nullptr, &type, data, &size) != ERROR_SUCCESS) break;
    std::string v(reinterpret_cast<char*>(data), size);
    while (!v.empty() && v.back() == 0) v.pop_back();
    out->push_back("  " + std::string(name, n) + "=" + v + " (" + std::to_string(size) + ")");
  }
  std::vector<std::string> children;
  for (DWORD i = 0;; ++i) {
    DWORD n = sizeof name;
    if (RegEnumKeyEx(k, i, name, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    children.emplace_back(name, n);
  }
  RegCloseKey(k);
  for (const std::string& c : children) dump(root, key + "\\" + c, out);
}

inline constexpr CLSID kSnapin = COM_GUID(0x7E57C0DE, 0x0002, 0x4000, 0x80, 0, 0, 0, 0, 0, 0, 0x01);
inline constexpr CLSID kAbout = COM_GUID(0x7E57C0DE, 0x0002, 0x4000, 0x80, 0, 0, 0, 0, 0, 0, 0x02);
inline constexpr CLSID kExtension = COM_GUID(0x7E57C0DE, 0x0002, 0x4000, 0x80, 0, 0, 0, 0, 0, 0, 0x03);
inline constexpr GUID kLib = COM_GUID(0x7E57C0DE, 0x0002, 0x4000, 0x80, 0, 0, 0, 0, 0, 0, 0x04);
inline constexpr GUID kTypeA = COM_GUID(0x7E57C0DE, 0x0002, 0x4000, 0x80, 0, 0, 0, 0, 0, 0, 0xA1);
inline constexpr GUID kTypeB = COM_GUID(0x7E57C0DE, 0x0002, 0x4000, 0x80, 0, 0, 0, 0, 0, 0, 0xA2);

void registerAll(BOOL reg) {
  EXPECT_EQ(MmcXRegisterSnapin(130, "corvtest.TestSnapin.1", kSnapin, &kLib, reg), S_OK);
  EXPECT_EQ(MmcXRegisterAbout(kSnapin, kAbout, reg), S_OK);
  EXPECT_EQ(MmcXRegisterStandAlone(kSnapin, reg), S_OK);
  EXPECT_EQ(MmcXRegisterNodeType(kSnapin, kTypeA, reg), S_OK);
  EXPECT_EQ(MmcXRegisterNodeType(kSnapin, kTypeB, reg), S_OK);
  EXPECT_EQ(MmcXRegisterExtension(kExtension, kTypeA, 0, reg), S_OK);
  EXPECT_EQ(MmcXRegisterExtension(kExtension, kTypeA, 3, reg), S_OK);
  EXPECT_EQ(MmcXRegisterExtension(kExtension, kTypeA, 6, reg), E_FAIL);
}

std::vector<std::string> dumpAll() {
  std::vector<std::string> out;
  // The user's tree, the machine's for the superuser (as registration writes).
  dump(geteuid() == 0 ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, "Software\\Microsoft\\MMC", &out);
  for (const char* k : {"corvtest.TestSnapin.1", "corvtest.TestSnapin",
                        "CLSID\\{7E57C0DE-0002-4000-8000-000000000001}"})
    dump(HKEY_CLASSES_ROOT, k, &out);
  return out;
}

TEST(MmcXRegistrationTest, TheConsoleLayoutExactly) {
  comtest::PrivateRegistry registry;
  static char tag;
  auto* bundle = reinterpret_cast<HINSTANCE>(&tag);
  AfxResource name(bundle, RT_STRING, 130, "Test Snap-in");
  MmcXSetResourceModule(bundle);
  registerAll(TRUE);
  std::vector<std::string> first = dumpAll();
  std::string module = ComModulePathOf(reinterpret_cast<const void*>(&MmcXRegisterSnapin));
  const std::vector<std::string> golden = {
      "Software\\Microsoft\\MMC",
      "Software\\Microsoft\\MMC\\NodeTypes",
      "Software\\Microsoft\\MMC\\NodeTypes\\{7E57C0DE-0002-4000-8000-0000000000A1}",
      "Software\\Microsoft\\MMC\\NodeTypes\\{7E57C0DE-0002-4000-8000-0000000000A1}\\Extensions",
      "Software\\Microsoft\\MMC\\NodeTypes\\{7E57C0DE-0002-4000-8000-0000000000A1}\\Extensions\\NameSpace",
      "  {7E57C0DE-0002-4000-8000-000000000003}= (2)",
      "Software\\Microsoft\\MMC\\NodeTypes\\{7E57C0DE-0002-4000-8000-0000000000A1}\\Extensions\\PropertySheet",
      "  {7E57C0DE-0002-4000-8000-000000000003}= (2)",
      "Software\\Microsoft\\MMC\\NodeTypes\\{7E57C0DE-0002-4000-8000-0000000000A2}",
      "Software\\Microsoft\\MMC\\SnapIns",
      "Software\\Microsoft\\MMC\\SnapIns\\{7E57C0DE-0002-4000-8000-000000000001}",
      "  =Test Snap-in (13)",
      "  NameString=Test Snap-in (13)",
      "  About={7E57C0DE-0002-4000-8000-000000000002} (39)",
      "Software\\Microsoft\\MMC\\SnapIns\\{7E57C0DE-0002-4000-8000-000000000001}\\NodeTypes",
      "Software\\Microsoft\\MMC\\SnapIns\\{7E57C0DE-0002-4000-8000-000000000001}\\NodeTypes\\{7E57C0DE-0002-4000-"
      "8000-0000000000A1}",
      "  ={7E57C0DE-0002-4000-8000-0000000000A1} (39)",
      "Software\\Microsoft\\MMC\\SnapIns\\{7E57C0DE-0002-4000-8000-000000000001}\\NodeTypes\\{7E57C0DE-0002-4000-"
      "8000-0000000000A2}",
      "  ={7E57C0DE-0002-4000-8000-0000000000A2} (39)",
      "Software\\Microsoft\\MMC\\SnapIns\\{7E57C0DE-0002-4000-8000-000000000001}\\StandAlone",
      "corvtest.TestSnapin.1",
      "  =Test Snap-in (13)",
      "corvtest.TestSnapin.1\\CLSID",
      "  ={7E57C0DE-0002-4000-8000-000000000001} (39)",
      "corvtest.TestSnapin",
      "  =Test Snap-in (13)",
      "corvtest.TestSnapin\\CLSID",
      "  ={7E57C0DE-0002-4000-8000-000000000001} (39)",
      "CLSID\\{7E57C0DE-0002-4000-8000-000000000001}",
      "  =Test Snap-in (13)",
      "CLSID\\{7E57C0DE-0002-4000-8000-000000000001}\\InprocServer32",
      "  =" + module + " (" + std::to_string(module.size() + 1) + ")",
      "  ThreadingModel=Apartment (10)",
      "CLSID\\{7E57C0DE-0002-4000-8000-000000000001}\\ProgID",
      "  =corvtest.TestSnapin.1 (22)",
      "CLSID\\{7E57C0DE-0002-4000-8000-000000000001}\\TypeLib",
      "  ={7E57C0DE-0002-4000-8000-000000000004} (39)",
      "CLSID\\{7E57C0DE-0002-4000-8000-000000000001}\\VersionIndependentProgID",
      "  =corvtest.TestSnapin (20)",
  };
  EXPECT_EQ(first, golden);
  registerAll(TRUE);  // twice: the same
  std::vector<std::string> second = dumpAll();
  EXPECT_EQ(second, first);
  registerAll(FALSE);
  std::vector<std::string> after = dumpAll();
  EXPECT_EQ(after, (std::vector<std::string>{"Software\\Microsoft\\MMC", "Software\\Microsoft\\MMC\\NodeTypes",
                                             "Software\\Microsoft\\MMC\\SnapIns"}));
  registerAll(FALSE);
  MmcXSetResourceModule(nullptr);
}

// A component that records the notifications it gets and the thread.
class Recorder : public ComObjectRoot, public IComponent, public IDataObject {
 public:
  static const ComInterfaceEntry* Interfaces() {
    static const ComInterfaceEntry rows[] = {ComEntry<Recorder, IComponent>(IID_IComponent),
                                             ComEntry<Recorder, IDataObject>(IID_IDataObject), {nullptr, nullptr}};
    return rows;
  }
  HRESULT Initialize(IConsole2*) override { return S_OK; }
  HRESULT Notify(IDataObject*, UINT, LPARAM arg, LPARAM) override {
    std::lock_guard<std::mutex> g(lock);
    args.push_back(arg);
    threads.push_back(std::this_thread::get_id());
    return static_cast<HRESULT>(arg % 100);
  }
  HRESULT Destroy(MMC_COOKIE) override { return S_OK; }
  HRESULT QueryDataObject(MMC_COOKIE, DWORD, IDataObject**) override { return E_NOTIMPL; }
  HRESULT GetResultViewType(MMC_COOKIE, LPOLESTR*, LONG*) override { return E_NOTIMPL; }
  HRESULT GetDisplayInfo(RESULTDATAITEM*) override { return E_NOTIMPL; }
  HRESULT CompareObjects(IDataObject*, IDataObject*) override { return E_NOTIMPL; }
  HRESULT GetData(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT QueryGetData(FORMATETC*) override { return E_NOTIMPL; }
  HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
  HRESULT SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT EnumFormatEtc(DWORD, IUnknown**) override { return E_NOTIMPL; }
  HRESULT DAdvise(FORMATETC*, DWORD, IUnknown*, DWORD*) override { return E_NOTIMPL; }
  HRESULT DUnadvise(DWORD) override { return E_NOTIMPL; }
  HRESULT EnumDAdvise(IUnknown**) override { return E_NOTIMPL; }
  size_t Count() {
    std::lock_guard<std::mutex> g(lock);
    return args.size();
  }
  std::mutex lock;
  std::vector<LPARAM> args;
  std::vector<std::thread::id> threads;
};
using RecorderObject = ComObject<Recorder, ComAtomicCount>;

TEST(MmcXThreadTest, PostedInOrderAndSentWithTheirResults) {
  AfxWinInit();
  ASSERT_EQ(MmcXCreateThreadWindow(), S_OK);
  RecorderObject* r = nullptr;
  ASSERT_EQ(RecorderObject::New(nullptr, nullptr, &r), S_OK);
  IComponent* component = r;
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t)
    workers.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) EXPECT_EQ(MmcXPostNotify(component, component, MMCN_REFRESH, t * 100 + i, 0), S_OK);
    });
  for (auto& w : workers) w.join();
  while (r->Count() < 100) AfxPumpMessages();
  std::map<int, std::vector<int>> perThread;
  for (LPARAM a : r->args) perThread[static_cast<int>(a / 100)].push_back(static_cast<int>(a % 100));
  for (auto& [t, seq] : perThread) EXPECT_TRUE(std::is_sorted(seq.begin(), seq.end())) << t;
  for (std::thread::id id : r->threads) EXPECT_EQ(id, std::this_thread::get_id());

  // Sent from a worker: the console thread makes the call and the worker gets its result.
  HRESULT sent = E_FAIL;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    sent = MmcXSendComponentNotify(component, nullptr, MMCN_REFRESH, 42, 0);
    done = true;
  });
  while (!done) AfxPumpMessages();
  worker.join();
  EXPECT_EQ(sent, 42);
  EXPECT_EQ(r->threads.back(), std::this_thread::get_id());
  // On the console thread itself: a direct call.
  EXPECT_EQ(MmcXSendComponentNotify(component, nullptr, MMCN_REFRESH, 7, 0), 7);
  EXPECT_EQ(MmcXPostNotify(component, nullptr, MMCN_REFRESH, 0, 0), E_FAIL);
  r->Release();
}

class FakeClock : public CClockA {
 public:
  int32_t Ticks() override { return now; }
  int32_t now = 1000;
};

TEST(MmcXCursorTest, TheNormalCursorComesBackOneIntervalAfterTheLast) {
  AfxWinInit();
  FakeClock clock;
  CClockA* old = AfxSetClock(&clock);
  EXPECT_EQ(MmcXBusyCursorOn(), S_FALSE);  // no window yet
  ASSERT_EQ(MmcXCreateCursorWindow(), S_OK);
  MmcXSetCursorDelay(800);
  EXPECT_EQ(MmcXBusyCursorOn(), S_OK);
  EXPECT_TRUE(MmcXCursorBusy());
  EXPECT_EQ(MmcXBusyCursorTimer(), S_OK);
  clock.now += 799;
  AfxRunDueTimers();
  EXPECT_TRUE(MmcXCursorBusy());
  clock.now += 1;
  AfxRunDueTimers();
  EXPECT_FALSE(MmcXCursorBusy());
  MmcXDestroyCursorWindow();
  EXPECT_EQ(MmcXBusyCursorTimer(), S_FALSE);
  AfxSetClock(old);
}

}  // namespace
