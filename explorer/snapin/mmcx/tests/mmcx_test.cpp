/*
 * Checks the snap-in framework from saved bytes up to a running console. The first tests take one
 * part at a time: the dictionary's stream, the registry layout, calls between threads, the busy
 * cursor under a fake clock and the data object's formats. The later ones run a small snap-in
 * inside a ConsoleHost and read g_calls to see which notifications reached its node. The resource
 * module, the clock and the global console are process-wide, so the tests that set them have to
 * put them back.
 */
#include "explorer/snapin/mmcx/mmcx.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/afx/afxres.h"
#include "platform/com/tests/com_test_util.h"
#include "platform/lang/lang.h"
#include "platform/registry/registry.h"
#include "platform/win/wnd.h"

namespace {

// The string lives as long as the returned pointer. In a call such as d.Set(x("S").get(), ...) the
// temporary lasts to the end of the full expression, so the raw pointer is good for that call.
ComPtr<IXString> x(const char* s) { return ComPtr<IXString>(NewXStringExA(s, true, true, false), false); }

std::string saved(CMmcXDictionary& d) { return comtest::SavedBytes(&d); }

std::string textOf(CMmcXDictionary& d, const char* section, const char* name) {
  ComPtr<IUnknown> v;
  if (FAILED(d.Get(section ? x(section).get() : nullptr, x(name).get(), v.out()))) return "<none>";
  ComPtr<IXString> s;
  v->QueryInterface(IID_IXString, s.outVoid());
  char* a = nullptr;
  s->GetAsciiString(&a);
  // The characters are copied into the result before s goes out of scope.
  return a;
}

TEST(MmcXDictionaryTest, SavesByBucketAndChainByteForByte) {
  CMmcXDictionary d;
  // Equal hashes put both entries into one bucket, so the lines below also test a chain with two
  // members. The bucket is 98, the code of 'b', the last character of the name.
  EXPECT_EQ(MmcXDictionaryHash("S", "ab"), MmcXDictionaryHash("T", "ab"));  // first characters do not count
  ASSERT_EQ(d.Set(x("S").get(), x("ab").get(), x("1").get(), FALSE), S_OK);
  ASSERT_EQ(d.Set(x("T").get(), x("ab").get(), x("2").get(), FALSE), S_OK);
  // An entry with neither section nor text: it checks that both zero lengths are saved and not
  // left out.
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
  // An entry is a 16-bit 1, the section's length and text, the name's length and text, a zero
  // word, then a 32-bit length and the value. With section that makes 16 bytes, without section or
  // value 14, so the stream is 2 + 32 + 14 + 2 = 50 bytes. The literals are split before "ab" and
  // the digits because a hex escape would swallow them, and the length is passed because the text
  // contains zero bytes.
  EXPECT_EQ(saved(d), expected);
  // Saving clears the dirty flag.
  EXPECT_EQ(d.IsDirty(), S_FALSE);
  ULARGE_INTEGER size{};
  EXPECT_EQ(d.GetSizeMax(&size), S_OK);
  // The size reported equals the bytes really written, here 50.
  EXPECT_EQ(size.QuadPart, expected.size());

  // A value that is no string is kept in memory only.
  IXStringBuilder* builder = CreateXStringBuilder();
  // A string builder serves as the value that is no string. It leaves the dictionary unchanged as
  // far as saving goes: still not dirty, and the same bytes come out.
  ASSERT_EQ(d.Set(nullptr, x("obj").get(), builder, FALSE), S_OK);
  builder->Release();
  EXPECT_EQ(d.IsDirty(), S_FALSE);
  EXPECT_EQ(saved(d), expected);
  // A null value removes an entry; S_FALSE says there was none to remove.
  EXPECT_EQ(d.Set(nullptr, x("missing").get(), nullptr, FALSE), S_FALSE);
  ASSERT_EQ(d.Set(x("S").get(), x("ab").get(), nullptr, FALSE), S_OK);  // removes
  EXPECT_EQ(textOf(d, "S", "ab"), "<none>");

  // Load reads it back; a UTF-16 stream as well.
  CMmcXDictionary e;
  ComPtr<IStream> s;
  CreateStreamOnHGlobal(nullptr, TRUE, s.out());
  s->Write(expected.data(), static_cast<ULONG>(expected.size()), nullptr);
  LARGE_INTEGER zero{0};
  // Writing left the position at the end, and Load reads from where the stream stands.
  s->Seek(zero, STREAM_SEEK_SET, nullptr);
  ASSERT_EQ(e.Load(s.get()), S_OK);
  // Loading puts each entry at its chain's head: a bucket's order turns round.
  std::string reloaded = expected;
  // The T entry lies at offset 2 and the S entry at 18, each 16 bytes long. T is read first and S
  // then goes in front of it, so the two blocks change places; the single entry of the other
  // bucket does not move.
  reloaded.replace(2, 32, expected.substr(18, 16) + expected.substr(2, 16));
  EXPECT_EQ(saved(e), reloaded);
  // The same layout in 16-bit units, 13 of them. The first unit is 1 where the byte stream above
  // starts with 0. The value's 32-bit length takes two units, 2 and 0, before "hi", and the last 0
  // ends the entries.
  const char16_t wide[] = {1, 1, 1, u'S', 2, u'a', u'b', 0, 2, 0, u'h', u'i', 0};
  CMmcXDictionary w;
  CreateStreamOnHGlobal(nullptr, TRUE, s.out());
  s->Write(wide, sizeof wide, nullptr);
  s->Seek(zero, STREAM_SEEK_SET, nullptr);
  ASSERT_EQ(w.Load(s.get()), S_OK);
  EXPECT_EQ(textOf(w, "S", "ab"), "hi");
  // Loading alone does not make a dictionary dirty.
  EXPECT_EQ(w.IsDirty(), S_FALSE);
  // A truncated stream is refused.
  CMmcXDictionary t;
  CreateStreamOnHGlobal(nullptr, TRUE, s.out());
  // Nine bytes are the leading word and the first entry up to its name's length (2 + 2 + 2 + 1 +
  // 2), so the stream ends just where "ab" should follow.
  s->Write(expected.data(), 9, nullptr);
  s->Seek(zero, STREAM_SEEK_SET, nullptr);
  EXPECT_EQ(t.Load(s.get()), E_FAIL);
}

// These ids differ in their last byte alone, which makes them easy to tell apart in the golden
// list below.
inline constexpr CLSID kSnapin = COM_GUID(0x7E57C0DE, 0x0002, 0x4000, 0x80, 0, 0, 0, 0, 0, 0, 0x01);
inline constexpr CLSID kAbout = COM_GUID(0x7E57C0DE, 0x0002, 0x4000, 0x80, 0, 0, 0, 0, 0, 0, 0x02);
inline constexpr CLSID kExtension = COM_GUID(0x7E57C0DE, 0x0002, 0x4000, 0x80, 0, 0, 0, 0, 0, 0, 0x03);
inline constexpr GUID kLib = COM_GUID(0x7E57C0DE, 0x0002, 0x4000, 0x80, 0, 0, 0, 0, 0, 0, 0x04);
inline constexpr GUID kTypeA = COM_GUID(0x7E57C0DE, 0x0002, 0x4000, 0x80, 0, 0, 0, 0, 0, 0, 0xA1);
inline constexpr GUID kTypeB = COM_GUID(0x7E57C0DE, 0x0002, 0x4000, 0x80, 0, 0, 0, 0, 0, 0, 0xA2);

// Runs the registration calls in one order for both directions. The snap-in comes first because it
// writes its own id as About, which the next call replaces with kAbout.
void registerAll(BOOL reg) {
  EXPECT_EQ(MmcXRegisterSnapin(130, "corvtest.TestSnapin.1", kSnapin, &kLib, reg), S_OK);
  EXPECT_EQ(MmcXRegisterAbout(kSnapin, kAbout, reg), S_OK);
  EXPECT_EQ(MmcXRegisterStandAlone(kSnapin, reg), S_OK);
  EXPECT_EQ(MmcXRegisterNodeType(kSnapin, kTypeA, reg), S_OK);
  EXPECT_EQ(MmcXRegisterNodeType(kSnapin, kTypeB, reg), S_OK);
  // Kinds 0 and 3 are the name space and property sheet extensions. On removal the node type is
  // already gone at this point, so these calls must succeed without bringing its key back.
  EXPECT_EQ(MmcXRegisterExtension(kExtension, kTypeA, 0, reg), S_OK);
  EXPECT_EQ(MmcXRegisterExtension(kExtension, kTypeA, 3, reg), S_OK);
  // The first number past the table is refused in both directions.
  EXPECT_EQ(MmcXRegisterExtension(kExtension, kTypeA, 6, reg), E_FAIL);
}

// Lists the console's keys first, then the class keys, in a fixed order that the golden list
// follows.
std::vector<std::string> dumpAll() {
  std::vector<std::string> out;
  // The user's tree, the machine's for the superuser (as registration writes).
  comtest::DumpKeys(geteuid() == 0 ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, "Software\\Microsoft\\MMC", &out);
  for (const char* k : {"corvtest.TestSnapin.1", "corvtest.TestSnapin",
                        "CLSID\\{7E57C0DE-0002-4000-8000-000000000001}"})
    comtest::DumpKeys(HKEY_CLASSES_ROOT, k, &out);
  return out;
}

TEST(MmcXRegistrationTest, TheConsoleLayoutExactly) {
  comtest::PrivateRegistry registry;
  // Its address serves as a module handle that no other object in the process shares.
  static char tag;
  auto* bundle = reinterpret_cast<HINSTANCE>(&tag);
  // Supplies string 130 for this module, which MmcXRegisterSnapin looks up as the description. It
  // has to exist before registerAll runs.
  AfxResource name(bundle, RT_STRING, 130, "Test Snap-in");
  MmcXSetResourceModule(bundle);
  registerAll(TRUE);
  std::vector<std::string> first = dumpAll();
  // Computed the same way as in the registration, because the path depends on where the test
  // binary lies.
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
  // The number in brackets is the stored size with its terminator: "Test Snap-in" has 12
  // characters and shows 13, a GUID 38 and 39, "corvtest.TestSnapin.1" 21 and 22. The extension
  // values show 2, the two zero bytes written for them. About holds kAbout, which proves that the
  // second call replaced the first one's value.
  EXPECT_EQ(first, golden);
  registerAll(TRUE);  // twice: the same
  std::vector<std::string> second = dumpAll();
  EXPECT_EQ(second, first);
  registerAll(FALSE);
  std::vector<std::string> after = dumpAll();
  // The three parent keys stay, since other snap-ins share them. No node type key is left either,
  // so removing the extensions did not create one.
  EXPECT_EQ(after, (std::vector<std::string>{"Software\\Microsoft\\MMC", "Software\\Microsoft\\MMC\\NodeTypes",
                                             "Software\\Microsoft\\MMC\\SnapIns"}));
  // A second removal finds nothing, and the checks in registerAll still expect success.
  registerAll(FALSE);
  // The handle points to a local tag and the resource goes with this test, so the global must not
  // keep it.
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
    // The result is derived from arg, so a sender can tell that it got the answer to its own call:
    // 42 gives 42.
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
  // Takes the lock, so it can be polled while notifications are still coming in.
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
  // Makes this test's thread the console thread, so the calls run when this thread pumps messages
  // and not before.
  ASSERT_EQ(MmcXCreateThreadWindow(), S_OK);
  RecorderObject* r = nullptr;
  ASSERT_EQ(RecorderObject::New(nullptr, nullptr, &r), S_OK);
  // The receiver offers no IComponentData, so MmcXPostNotify falls back to IComponent.
  IComponent* component = r;
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t)
    workers.emplace_back([&, t] {
      // The argument carries both sender and step: thread 2 in step 7 posts 207, which is taken
      // apart below as 207 / 100 = 2 and 207 % 100 = 7.
      for (int i = 0; i < 25; ++i) EXPECT_EQ(MmcXPostNotify(component, component, MMCN_REFRESH, t * 100 + i, 0), S_OK);
    });
  // Joining before pumping is possible because a post does not wait for its delivery. The 4 x 25
  // messages lie in the queue until the loop below handles them.
  for (auto& w : workers) w.join();
  while (r->Count() < 100) AfxPumpMessages();
  std::map<int, std::vector<int>> perThread;
  for (LPARAM a : r->args) perThread[static_cast<int>(a / 100)].push_back(static_cast<int>(a % 100));
  // Order is promised for the posts of one thread only; how the four threads interleave is left
  // open.
  for (auto& [t, seq] : perThread) EXPECT_TRUE(std::is_sorted(seq.begin(), seq.end())) << t;
  // None of the calls ran on the worker that posted it.
  for (std::thread::id id : r->threads) EXPECT_EQ(id, std::this_thread::get_id());

  // Sent from a worker: the console thread makes the call and the worker gets its result.
  HRESULT sent = E_FAIL;
  // Atomic because this thread reads it while the worker runs. The plain variable sent is read
  // after join, which orders the two accesses.
  std::atomic<bool> done{false};
  std::thread worker([&] {
    // Blocks the worker until this thread has handled the message, so this thread has to pump
    // before it joins; the other way round both would wait for each other.
    sent = MmcXSendComponentNotify(component, nullptr, MMCN_REFRESH, 42, 0);
    done = true;
  });
  while (!done) AfxPumpMessages();
  worker.join();
  EXPECT_EQ(sent, 42);
  EXPECT_EQ(r->threads.back(), std::this_thread::get_id());
  // On the console thread itself: a direct call.
  EXPECT_EQ(MmcXSendComponentNotify(component, nullptr, MMCN_REFRESH, 7, 0), 7);
  // Without a node there is no data object, so the call is refused and nothing is queued.
  EXPECT_EQ(MmcXPostNotify(component, nullptr, MMCN_REFRESH, 0, 0), E_FAIL);
  r->Release();
}

// Time stands still unless a test moves now, so a timer can be checked to the millisecond without
// waiting.
class FakeClock : public CClockA {
 public:
  int32_t Ticks() override { return now; }
  int32_t now = 1000;
};

TEST(MmcXCursorTest, TheNormalCursorComesBackOneIntervalAfterTheLast) {
  AfxWinInit();
  FakeClock clock;
  CClockA* old = AfxSetClock(&clock);
  // S_FALSE and not an error: callers may ask for the busy cursor even where no cursor window was
  // made.
  EXPECT_EQ(MmcXBusyCursorOn(), S_FALSE);  // no window yet
  ASSERT_EQ(MmcXCreateCursorWindow(), S_OK);
  MmcXSetCursorDelay(800);
  EXPECT_EQ(MmcXBusyCursorOn(), S_OK);
  EXPECT_TRUE(MmcXCursorBusy());
  // Starts the 800 ms countdown at tick 1000, so it is due at 1800.
  EXPECT_EQ(MmcXBusyCursorTimer(), S_OK);
  // Tick 1799, one short of the interval: the cursor must still be the busy one.
  clock.now += 799;
  AfxRunDueTimers();
  EXPECT_TRUE(MmcXCursorBusy());
  // Tick 1800: the timer is due, and its message clears the busy flag.
  clock.now += 1;
  AfxRunDueTimers();
  EXPECT_FALSE(MmcXCursorBusy());
  MmcXDestroyCursorWindow();
  // After the window is gone the timer call answers as it did before there was one.
  EXPECT_EQ(MmcXBusyCursorTimer(), S_FALSE);
  // The fake clock lives on this stack, so the former clock has to be back before the test
  // returns.
  AfxSetClock(old);
}

}  // namespace

namespace {

inline constexpr GUID kNodeType = COM_GUID(0x7E57C0DE, 0x0003, 0x4000, 0x80, 0, 0, 0, 0, 0, 0, 0x0A);
inline constexpr CLSID kOwner = COM_GUID(0x7E57C0DE, 0x0003, 0x4000, 0x80, 0, 0, 0, 0, 0, 0, 0x0B);

// An IXNode whose every slot answers E_NOTIMPL: the test nodes answer a few.
class NotImplNode : public IXNode {
 public:
  // Covers the pure virtual methods, so a test class overrides just those its test needs. A call
  // that a test did not expect shows up as E_NOTIMPL and not as a false success.
  HRESULT GetNodeType(const GUID**) override { return E_NOTIMPL; }
  HRESULT GetSnapinClassId(const CLSID**) override { return E_NOTIMPL; }
  HRESULT GetComponent(IXComponent**) override { return E_NOTIMPL; }
  HRESULT GetDisplayText(IXString**, int) override { return E_NOTIMPL; }
  HRESULT FillScopeItem(SCOPEDATAITEM*, BOOL) override { return E_NOTIMPL; }
  HRESULT GetScopeItem(HSCOPEITEM*) override { return E_NOTIMPL; }
  HRESULT SetScopeItem(HSCOPEITEM) override { return E_NOTIMPL; }
  HRESULT GetResultNode(IXComponentResult*, IXNodeResult**) override { return E_NOTIMPL; }
  HRESULT CompareTo(IXNode*, int, int*) override { return E_NOTIMPL; }
  HRESULT AddChild(IXNode*) override { return E_NOTIMPL; }
  HRESULT RemoveChild(IXNode*) override { return E_NOTIMPL; }
  HRESULT RemoveAllChildren() override { return E_NOTIMPL; }
  HRESULT GetParent(IXNode**) override { return E_NOTIMPL; }
  HRESULT GetChildren(IXNode***, LONG*) override { return E_NOTIMPL; }
  HRESULT UpdateScopeItem() override { return E_NOTIMPL; }
  HRESULT UpdateViews() override { return E_NOTIMPL; }
  HRESULT Refresh() override { return E_NOTIMPL; }
  HRESULT EnsureExpanded() override { return E_NOTIMPL; }
  HRESULT UpdateResultLists() override { return E_NOTIMPL; }
  HRESULT OnButtonClick(MMC_CONSOLE_VERB) override { return E_NOTIMPL; }
  HRESULT OnDelete() override { return E_NOTIMPL; }
  HRESULT OnExpand(BOOL) override { return E_NOTIMPL; }
  HRESULT OnPreload() override { return E_NOTIMPL; }
  HRESULT OnRemoveChildren() override { return E_NOTIMPL; }
  HRESULT OnRename(LPOLESTR) override { return E_NOTIMPL; }
  HRESULT OnCommand(LONG) override { return E_NOTIMPL; }
  HRESULT GetCommandState(LONG, UINT*, BOOL, BOOL) override { return E_NOTIMPL; }
  HRESULT GetDefaultVerb(MMC_CONSOLE_VERB*) override { return E_NOTIMPL; }
  HRESULT OnNotify(UINT, LPARAM, LPARAM) override { return E_NOTIMPL; }
  HRESULT OnOtherNotify(UINT, LPARAM, LPARAM) override { return E_NOTIMPL; }
  HRESULT IsPrimary() override { return E_NOTIMPL; }
  HRESULT Attach(IXComponent*, HSCOPEITEM) override { return E_NOTIMPL; }
  HRESULT Detach() override { return E_NOTIMPL; }
  HRESULT IsNeverExpanded() override { return E_NOTIMPL; }
};

// A node that is its own data object.
class DataNode : public ComObjectRoot, public CMmcXDataObjectImpl, public NotImplNode {
 public:
  static const ComInterfaceEntry* Interfaces() {
    // The null row ends the table, which has no count.
    static const ComInterfaceEntry rows[] = {ComEntry<DataNode, IDataObject>(IID_IDataObject),
                                             ComEntry<DataNode, IXNode>(IID_IXNode), {nullptr, nullptr}};
    return rows;
  }
  // The data object base asks here for a format it does not know itself. E_NOTIMPL goes back to
  // the caller, as the CORVTEST_OTHER checks below show.
  HRESULT WriteCustomFormat(IStream* s, CLIPFORMAT f) override {
    if (f != RegisterClipboardFormatA("CORVTEST_CUSTOM")) return E_NOTIMPL;
    return s->Write("custom", 6, nullptr);
  }
  HRESULT GetNodeType(const GUID** t) override {
    *t = &kNodeType;
    return S_OK;
  }
  HRESULT GetSnapinClassId(const CLSID** c) override {
    *c = &kOwner;
    return S_OK;
  }
  HRESULT GetDisplayText(IXString** text, int column) override {
    *text = column == 0 ? NewXStringStatic(u"Tables") : nullptr;
    return *text != nullptr ? S_OK : E_INVALIDARG;
  }
};

// Asks for a format through GetDataHere, with a block of the given size already in the medium, and
// returns the whole block as bytes. hr receives the call's result, so one helper serves the
// formats that work and those that are refused.
std::string formatBytes(IDataObject* d, const char* format, size_t size, HRESULT* hr) {
  HGLOBAL block = GlobalAlloc(GMEM_ZEROINIT, size);
  FORMATETC f{RegisterClipboardFormatA(format), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM m{TYMED_HGLOBAL, block, nullptr};
  *hr = d->GetDataHere(&f, &m);
  // Reads the handle from the medium again, and the size from the block: the tests pass size 0 for
  // the text formats and expect the block to have grown to fit.
  std::string out(static_cast<const char*>(GlobalLock(m.hGlobal)), GlobalSize(m.hGlobal));
  GlobalUnlock(m.hGlobal);
  GlobalFree(m.hGlobal);
  return out;
}

TEST(MmcXDataObjectTest, TheConsoleFormats) {
  ComObject<DataNode>* node = nullptr;
  ASSERT_EQ(ComObject<DataNode>::New(nullptr, nullptr, &node), S_OK);
  IDataObject* d = node;
  HRESULT hr;
  // The type travels as the 16 raw bytes of the GUID, in memory order.
  EXPECT_EQ(formatBytes(d, CCF_NODETYPE, 16, &hr), std::string(reinterpret_cast<const char*>(&kNodeType), 16));
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(formatBytes(d, CCF_SNAPIN_CLASSID, 16, &hr), std::string(reinterpret_cast<const char*>(&kOwner), 16));
  std::u16string type = u"{7E57C0DE-0003-4000-8000-00000000000A}";
  // 38 characters of two bytes each make 76: like the display name, the text has no terminator.
  EXPECT_EQ(formatBytes(d, CCF_SZNODETYPE, 0, &hr), std::string(reinterpret_cast<const char*>(type.data()), 76));
  // The length 12 is given because the literal contains zero bytes and would otherwise end after
  // "T". Six letters take two bytes each, the low one first.
  EXPECT_EQ(formatBytes(d, CCF_DISPLAY_NAME, 0, &hr), std::string("T\0a\0b\0l\0e\0s\0", 12));  // no terminator
  formatBytes(d, "CORVTEST_OTHER", 0, &hr);
  EXPECT_EQ(hr, E_NOTIMPL);
  // GetData: a new block from the node's own format.
  FORMATETC f{RegisterClipboardFormatA("CORVTEST_CUSTOM"), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  // An empty medium: GetData allocates the block, and the test has to free it.
  STGMEDIUM m{};
  ASSERT_EQ(d->GetData(&f, &m), S_OK);
  EXPECT_EQ(m.tymed, TYMED_HGLOBAL);
  EXPECT_EQ(std::string(static_cast<const char*>(GlobalLock(m.hGlobal)), GlobalSize(m.hGlobal)), "custom");
  GlobalUnlock(m.hGlobal);
  GlobalFree(m.hGlobal);
  f.cfFormat = RegisterClipboardFormatA("CORVTEST_OTHER");
  // An unknown format fails in GetData as it does in GetDataHere.
  EXPECT_EQ(d->GetData(&f, &m), E_NOTIMPL);
  // Read back through the console's helper.
  GUID read{};
  // The type GUID comes back unchanged, starting from a zeroed buffer.
  EXPECT_EQ(MmcExtractData(d, RegisterClipboardFormatA(CCF_NODETYPE), &read, sizeof read), S_OK);
  EXPECT_TRUE(IsEqualGUID(read, kNodeType));
  d->Release();
}

}  // namespace

#include "explorer/console/consolehost.h"

namespace {

inline constexpr CLSID kViewSnapin = COM_GUID(0x7E57C0DE, 0x0004, 0x4000, 0x80, 0, 0, 0, 0, 0, 0, 0x01);
inline constexpr GUID kViewNodeType = COM_GUID(0x7E57C0DE, 0x0004, 0x4000, 0x80, 0, 0, 0, 0, 0, 0, 0x0A);

// The log of what reached the nodes, in order. It is shared by all nodes of these tests, so a test
// clears it before each step it wants to look at.
std::vector<std::string> g_calls;

// A node with a scope and a result part that records what reaches it.
class ViewNode : public ComObjectRoot, public CMmcXDataObjectImpl, public NotImplNode,
                 public CMmcXNotImplNodeResult {
 public:
  static const ComInterfaceEntry* Interfaces() {
    static const ComInterfaceEntry rows[] = {ComEntry<ViewNode, IDataObject>(IID_IDataObject),
                                             ComEntry<ViewNode, IXNode>(IID_IXNode),
                                             ComEntry<ViewNode, IXNodeResult>(IID_IXNodeResult), {nullptr, nullptr}};
    return rows;
  }
  // IXNode
  HRESULT GetNodeType(const GUID** t) override {
    *t = &kViewNodeType;
    return S_OK;
  }
  HRESULT GetSnapinClassId(const CLSID** c) override {
    *c = &kViewSnapin;
    return S_OK;
  }
  HRESULT GetDisplayText(IXString** text, int) override {
    *text = NewXStringStatic(u"View Root");
    return S_OK;
  }
  HRESULT FillScopeItem(SCOPEDATAITEM* item, BOOL) override {
    // The field is not const, but it points to a literal here, so the receiver may read the text
    // and must not write or free it.
    item->displayname = const_cast<LPOLESTR>(u"View Root");
    return S_OK;
  }
  HRESULT GetResultNode(IXComponentResult*, IXNodeResult** result) override {
    // The node is its own result part. The cast picks one of several interface bases, since a bare
    // QueryInterface would be ambiguous in this class.
    return static_cast<IXNode*>(this)->QueryInterface(IID_IXNodeResult, reinterpret_cast<void**>(result));
  }
  // The scope side's overload. The result side has one with a view as first parameter, and the
  // prefixes "scope" and "result" show which of the two was called.
  HRESULT OnNotify(UINT event, LPARAM, LPARAM) override {
    g_calls.push_back("scope " + std::to_string(event));
    return S_OK;
  }
  HRESULT Attach(IXComponent*, HSCOPEITEM) override { return S_OK; }
  HRESULT Detach() override { return S_OK; }
  // IXNodeResult
  HRESULT GetResultViewType(IXComponentResult*, LPOLESTR* view, LONG* options) override {
    *view = nullptr;
    *options = 0;
    // S_FALSE with a null view type leaves the console with its ordinary list view.
    return S_FALSE;
  }
  HRESULT OnNotify(IXComponentResult*, UINT event, LPARAM arg, LPARAM) override {
    g_calls.push_back("result " + std::to_string(event) + " " + std::to_string(arg));
    // One event is left to the console on purpose, so a test can see how the framework translates
    // E_NOTIMPL.
    return event == MMCN_REFRESH ? E_NOTIMPL : S_OK;
  }
  HRESULT OnViewChange(IXComponentResult*, LPARAM data) override {
    g_calls.push_back("view change " + std::to_string(data));
    return S_OK;
  }
  HRESULT OnResultItemsChanged(IXComponentResult*, LPARAM data) override {
    g_calls.push_back("items changed " + std::to_string(data));
    return S_OK;
  }
};

class ViewSnapin : public ComObjectRoot, public CMmcXComponent {
 public:
  static const ComInterfaceEntry* Interfaces() {
    static const ComInterfaceEntry rows[] = {
        ComEntry<ViewSnapin, IComponentData>(IID_IComponentData),
        ComEntry<ViewSnapin, IExtendContextMenu>(IID_IExtendContextMenu),
        ComEntry<ViewSnapin, IExtendPropertySheet2>(IID_IExtendPropertySheet2),
        ComEntry<ViewSnapin, IXComponent>(IID_IXComponent),
        {&IID_IXDictionary, [](void* o) -> void* {
           // The dictionary is a member and not a base, so ComEntry cannot make this row. The cast
           // to IXDictionary comes before the conversion to void, because the caller takes the
           // pointer for exactly that interface.
           return static_cast<IXDictionary*>(&static_cast<ViewSnapin*>(o)->Dictionary());
         }},
        {nullptr, nullptr}};
    return rows;
  }

 protected:
  // The framework calls this for the root of the tree; the pointer is stored as its IXNode base.
  HRESULT CreateRootNode(IXNode** node) override {
    ComObject<ViewNode>* n = nullptr;
    HRESULT hr = ComObject<ViewNode>::New(nullptr, nullptr, &n);
    *node = n;
    return hr;
  }
  const CLSID* SnapinClassId() override { return &kViewSnapin; }
};

// A node whose result part knows its node and allows every verb.
class TypedNode : public ViewNode {
 public:
  HRESULT GetNode(IXNode** node) override {
    // Lets the framework get from the result part to the node and so to its type. ViewNode does
    // not override this method, and the multiple selection test uses the difference.
    return static_cast<IXNode*>(this)->QueryInterface(IID_IXNode, reinterpret_cast<void**>(node));
  }
  // Overrides the result part's version with a view parameter, not the node's version with four
  // parameters.
  HRESULT GetCommandState(IXComponentResult*, LONG, UINT* state, BOOL, BOOL) override {
    *state = ENABLED;
    return S_OK;
  }
};

const ComClassEntry kViewClasses[] = {
    {&kViewSnapin, ComObject<ViewSnapin>::Creator, nullptr, 0, nullptr, nullptr}};

// The view snap-in's class object, registered for the test's lifetime.
struct ViewSnapinRegistered {
  // The members are initialised in this order, and hr needs the first three: the module makes the
  // factory, and the cookie is 0 before the constructor body can set it.
  ComModule module{kViewClasses, 1};
  ComPtr<IUnknown> factory;
  DWORD cookie = 0;
  HRESULT hr = module.GetClassObject(kViewSnapin, IID_IClassFactory, factory.outVoid());
  ViewSnapinRegistered() {
    if (SUCCEEDED(hr)) hr = CoRegisterClassObject(kViewSnapin, factory.get(), CLSCTX_INPROC_SERVER, 0, &cookie);
  }
  ~ViewSnapinRegistered() {
    // The cookie stays 0 when the registration did not happen, so there is nothing to revoke then.
    // The factory and the module are destroyed after this, in that order.
    if (cookie != 0) CoRevokeClassObject(cookie);
  }
};

TEST(MmcXComponentTest, TheConsoleReachesTheNodesThroughTheFramework) {
  AfxWinInit();
  ViewSnapinRegistered registered;
  ASSERT_EQ(registered.hr, S_OK);
  {
    // The inner block ends the console's life before the class object is revoked.
    ConsoleHost host;
    std::string error;
    ASSERT_TRUE(host.AddSnapin(kViewSnapin, &error)) << error;
    EXPECT_EQ(host.ChildTexts(0), std::vector<std::u16string>{u"View Root"});  // the root's FillScopeItem
    // Drops what adding the snap-in recorded, so the list below begins with the selection.
    g_calls.clear();
    HSCOPEITEM root = host.FindPath("View Root");
    ASSERT_NE(root, 0);
    // 65537 in the list below is 0x10001: the low word says the item is in the scope tree, the
    // high word that it is now selected.
    ASSERT_EQ(host.Select(root), S_OK);
    // The first expansion reaches the scope part; MMCN_SHOW, then MMCN_SELECT
    // (scope and selected) the result part.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"scope " + std::to_string(MMCN_EXPAND),
                                                 "result " + std::to_string(MMCN_SHOW) + " 1",
                                                 "result " + std::to_string(MMCN_SELECT) + " 65537"}));
    g_calls.clear();
    // E_NOTIMPL from the node is the console's default (S_FALSE): the verb runs.
    ConsoleHost::Snapin* s = host.SnapinAt(0);
    ComPtr<IDataObject> d;
    // Cookie 0 stands for the snap-in's root node.
    ASSERT_EQ(s->data->QueryDataObject(0, 0, d.out()), S_OK);
    EXPECT_EQ(s->component->Notify(d.get(), MMCN_REFRESH, 0, 0), S_FALSE);
    // View changes: hint 1000 to the selected scope node, 1002 to the shown node, others nothing.
    EXPECT_EQ(s->component->Notify(nullptr, MMCN_VIEW_CHANGE, 7, 1000), S_OK);
    EXPECT_EQ(s->component->Notify(nullptr, MMCN_VIEW_CHANGE, 8, 1002), S_OK);
    EXPECT_EQ(s->component->Notify(nullptr, MMCN_VIEW_CHANGE, 9, 1001), S_OK);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"result " + std::to_string(MMCN_REFRESH) + " 0", "view change 7",
                                                 "items changed 8"}));
    // Selecting a result item (scope flag clear) keeps the selected scope node.
    g_calls.clear();
    // 65536 has the selected flag in its high word and a clear scope flag in its low word. The
    // change sent next must still reach the scope node chosen before.
    s->component->Notify(d.get(), MMCN_SELECT, 1 << 16, 0);
    s->component->Notify(nullptr, MMCN_VIEW_CHANGE, 5, 1000);
    EXPECT_EQ(g_calls.back(), "view change 5");
    // Special data objects are no nodes.
    EXPECT_EQ(s->component->Notify(reinterpret_cast<IDataObject*>(static_cast<intptr_t>(-1)), MMCN_SELECT, 0, 0),
              S_FALSE);
    // The component data's own queries.
    ComPtr<IXComponent> xc;
    ASSERT_EQ(s->data->QueryInterface(IID_IXComponent, xc.outVoid()), S_OK);
    // The instance made through the component data is the primary one, not an extension.
    EXPECT_EQ(xc->IsPrimary(), S_OK);
    ComPtr<IXNode> rootNode;
    EXPECT_EQ(xc->GetRootNode(rootNode.out()), S_OK);
    ComPtr<IXDictionary> dict;
    EXPECT_EQ(s->data->QueryInterface(IID_IXDictionary, dict.outVoid()), S_OK);

    // A multiple selection of a typed node and a node without a type.
    ComObject<TypedNode>* typed = nullptr;
    ComObject<ViewNode>* plain = nullptr;
    ComObject<TypedNode>::New(nullptr, nullptr, &typed);
    ComObject<ViewNode>::New(nullptr, nullptr, &plain);
    ComPtr<IResultData> results;
    ASSERT_EQ(s->siteRef->QueryInterface(IID_IResultData, results.outVoid()), S_OK);
    // The nodes are cast to IXNode before they become an lParam. They have several bases with
    // different addresses, and the framework turns the number back into an IXNode pointer.
    for (IXNode* n : {static_cast<IXNode*>(typed), static_cast<IXNode*>(plain)}) {
      RESULTDATAITEM item{};
      item.mask = RDI_STR | RDI_PARAM | RDI_STATE;
      item.str = const_cast<LPOLESTR>(u"x");
      item.lParam = reinterpret_cast<LPARAM>(n);
      // Both rows are inserted as selected, so they form the multiple selection asked for below.
      item.nState = LVIS_SELECTED_ITEM;
      results->InsertItem(&item);
    }
    ComPtr<IDataObject> multi;
    ASSERT_EQ(s->component->QueryDataObject(MMC_MULTI_SELECT_COOKIE, 0, multi.out()), S_OK);
    // Four bytes for the count and 16 for each of the two types make 36.
    std::string types(36, '\0');
    ASSERT_EQ(MmcExtractData(multi.get(), RegisterClipboardFormatA(CCF_OBJECT_TYPES_IN_MULTI_SELECT), types.data(), 36),
              S_OK);
    std::string expectedTypes("\x02\x00\x00\x00", 4);
    expectedTypes.append(reinterpret_cast<const char*>(&kViewNodeType), 16);
    // The plain node has no way to its type through GetNode, so its place is filled with 16 zero
    // bytes and still counted.
    expectedTypes.append(16, '\0');
    EXPECT_EQ(types, expectedTypes);
    uint32_t one = 0;
    ASSERT_EQ(MmcExtractData(multi.get(), RegisterClipboardFormatA(CCF_MMC_MULTISELECT_DATAOBJECT), &one, 4), S_OK);
    // A 32-bit 1 marks the data object as one for a multiple selection.
    EXPECT_EQ(one, 1u);
    s->component->Notify(multi.get(), MMCN_SELECT, 1 << 16, 0);
    EXPECT_TRUE(host.VerbState(MMC_VERB_DELETE, HIDDEN));  // one item does not allow it
    // Takes the selected state from row 1, the plain node, and leaves the typed node as the sole
    // selection.
    results->ModifyItemState(1, 0, 0, LVIS_SELECTED_ITEM);
    // Asks for a new data object, because the selection has changed since the first was made.
    ASSERT_EQ(s->component->QueryDataObject(MMC_MULTI_SELECT_COOKIE, 0, multi.out()), S_OK);
    s->component->Notify(multi.get(), MMCN_SELECT, 1 << 16, 0);
    // The remaining node allows the verb, so it is enabled now.
    EXPECT_TRUE(host.VerbState(MMC_VERB_DELETE, ENABLED));
    EXPECT_FALSE(host.VerbState(MMC_VERB_COPY, HIDDEN));
    multi = ComPtr<IDataObject>();
    // The rows hold bare pointers to the nodes and no reference was taken for them here, so they
    // go before the two releases below.
    results->DeleteAllRsltItems();
    static_cast<IXNode*>(typed)->Release();
    static_cast<IXNode*>(plain)->Release();
    // Closing the console hides the shown node before the view goes.
    g_calls.clear();
    host.Close();
    // Exactly one call: the show with flag 0, and no deselection besides.
    EXPECT_EQ(g_calls, std::vector<std::string>{"result " + std::to_string(MMCN_SHOW) + " 0"});
  }
}

// Two instances of one snap-in: the one closed first leaves the other's
// console as the global one.
TEST(MmcXComponentTest, OnlyTheInstanceWhoseConsoleIsGlobalClearsIt) {
  AfxWinInit();
  ViewSnapinRegistered registered;
  ASSERT_EQ(registered.hr, S_OK);
  // Declared after the registration and so destroyed before it, also when an assertion ends the
  // test early.
  ConsoleHost first, second;
  std::string error;
  ASSERT_TRUE(first.AddSnapin(kViewSnapin, &error)) << error;
  IConsole2* firstConsole = MmcXGlobalConsole();
  ASSERT_TRUE(second.AddSnapin(kViewSnapin, &error)) << error;
  // Adding the second snap-in has replaced the global console; the pointers are borrowed and serve
  // for comparison only.
  IConsole2* secondConsole = MmcXGlobalConsole();
  ASSERT_NE(secondConsole, nullptr);
  EXPECT_NE(secondConsole, firstConsole);
  first.Close();
  // The first instance finds that the global console is not its own and leaves it.
  EXPECT_EQ(MmcXGlobalConsole(), secondConsole);
  second.Close();
  // Closing the owner of the global console empties the slot, which also gives back the reference
  // it held.
  EXPECT_EQ(MmcXGlobalConsole(), nullptr);
}

// The bundle's strip (4 x 2: two 2 x 2 pictures, one clear pixel in each,
// one half clear) reaches the toolbar blended over the mask colour.
TEST(MmcXToolbarTest, TheBundlePictureReachesTheConsolePixelForPixel) {
  AfxWinInit();
  char tmpl[] = "/tmp/mmcxbarXXXXXX";
  std::string dir = mkdtemp(tmpl);
  // Toolbar 210 has 2 x 2 pictures and the entries 51, 0 and 52, where 0 is a separator. String 51
  // holds the button's text and its tip with a tab between them. Toolbar 211 has no bitmap line,
  // to test a bar without a picture.
  std::ofstream(dir + "/bar.09.lang") << "STRING 51 \"Open\tOpens it\"\nTOOLBAR 210 2 2 51 0 52\n"
                                         "TOOLBAR 211 2 2 53\n"
                                         "FILE BITMAP 210 \"strip.png\" 2\n";
  std::filesystem::copy_file(MMCX_FIXTURE_DIR "/strip.png", dir + "/strip.png");
  std::string error;
  HINSTANCE bundle = LangOpen(dir + "/bar.09.lang", &error);
  ASSERT_NE(bundle, nullptr) << error;
  MmcXSetResourceModule(bundle);
  ViewSnapinRegistered registered;
  ASSERT_EQ(registered.hr, S_OK);
  {
    ConsoleHost host;
    ASSERT_TRUE(host.AddSnapin(kViewSnapin, &error)) << error;
    ASSERT_EQ(host.Select(host.FindPath("View Root")), S_OK);
    // The view the framework made for this console window.
    IXComponentResult* view = static_cast<CMmcXComponentResult*>(host.SnapinAt(0)->component.get());
    ASSERT_EQ(view->AttachToolbar(bundle, 210, 0), S_OK);
    ASSERT_EQ(view->AttachToolbar(bundle, 211, 0), S_OK);  // no picture of its own
    std::vector<ToolbarBitmap> strips = host.ToolbarBitmaps();
    ASSERT_EQ(strips.size(), 2u);
    // 4 / 2 = 2 pictures.
    EXPECT_EQ(strips[0].images, 2);  // strip width / strip height
    EXPECT_EQ(strips[0].width, 2);
    EXPECT_EQ(strips[0].height, 2);
    EXPECT_EQ(strips[0].mask, 0xC0C0C0u);
    EXPECT_EQ(strips[0].stripWidth, 4);
    EXPECT_EQ(strips[0].stripHeight, 2);
    // Row by row from the top, four pixels each. The clear ones come out as the mask colour.
    // RGB(96, 96, 224) is an even mix of pure blue and the mask's 192: (0 + 192) / 2 = 96 and (255
    // + 192) / 2 = 223.5, rounded up.
    EXPECT_EQ(strips[0].pixels, (std::vector<COLORREF>{RGB(255, 0, 0), 0xC0C0C0, RGB(10, 20, 30), RGB(200, 100, 50),
                                                       RGB(96, 96, 224), RGB(255, 255, 255), 0xC0C0C0,
                                                       RGB(1, 2, 3)}));
    EXPECT_EQ(strips[1].images, 1);
    // The second bar is still added, with one image and no pixels.
    EXPECT_TRUE(strips[1].pixels.empty());
    std::vector<ToolbarButton> buttons = host.Buttons();
    // Three entries of the first bar, the separator counted, and one of the second.
    ASSERT_EQ(buttons.size(), 4u);
    EXPECT_EQ(buttons[0].bitmap, 0);
    // The separator at index 1 uses no picture, so the button after it gets the second one.
    EXPECT_EQ(buttons[2].bitmap, 1);
    // The part of string 51 behind the tab.
    EXPECT_EQ(buttons[0].tip, u"Opens it");
    host.Close();
  }
  // The global is cleared before the bundle is closed, so no lookup can reach a closed one.
  MmcXSetResourceModule(nullptr);
  LangClose(bundle);
  std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

TEST(MmcXModuleTest, ABundleOrOneBoxOutsideRegistration) {
  char tmpl[] = "/tmp/mmcxmoduleXXXXXX";
  std::string dir = mkdtemp(tmpl);
  setenv("LANG", "C", 1);
  testing::internal::CaptureStderr();
  // The directory is still empty, so no language file is found beside the module. The attach
  // fails, and the message given as its last argument comes out on the error stream, which the
  // test captures.
  EXPECT_EQ(MmcXModuleAttach(dir + "/libsnapin.so", false, "A valid language file could not be found."), E_FAIL);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("A valid language file could not be found."),
            std::string::npos);
  // The file has the module's name with .09.lang in place of .so, in the same directory.
  std::ofstream(dir + "/libsnapin.09.lang") << "STRING 130 \"Explorer\"\n";
  EXPECT_EQ(MmcXModuleAttach(dir + "/libsnapin.so", false, "unused"), S_OK);
  char* name = nullptr;
  ASSERT_EQ(LoadResourceStringA(130, &name), S_OK);
  // The text comes from the new file, so attaching has also set the resource module that the
  // loader reads.
  EXPECT_STREQ(name, "Explorer");
  free(name);
  // An id missing from the file fails and sets name to null, so nothing is left to free.
  EXPECT_EQ(LoadResourceStringA(131, &name), E_FAIL);
  // Puts the process-wide settings back for the tests that follow: the module here, LANG below.
  MmcXSetResourceModule(nullptr);
  std::filesystem::remove_all(dir);
  unsetenv("LANG");
}

}  // namespace
