// The enterprise manager's message window: a callback posted from another
// thread and run on the idle GUI thread, one at a time, against the bare
// hand-over of the same closure to the GUI thread (AfxCallOnGuiThread).
// The system log: one page of 50 with the filter on over a 100,000-entry
// log of the in-memory service where the filter rejects 99 %, against 50
// direct entry reads with the same fields.
// The event handler: 10,000 log events from the in-memory service's event
// thread to an instance node's log, against the same lines appended
// directly on the GUI thread.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "manager/cemsnapin.h"
#include "manager/eventhandler.h"
#include "manager/itemsyslog.h"
#include "manager/msgwnd.h"
#include "manager/talvoclient.h"
#include "manager/testing/eventnode.h"
#include "platform/registry/registry.h"
#include "talvo/testing/talvotesting.h"

namespace {

// A thread that runs one job each time the GUI thread asks.
class Poster {
 public:
  explicit Poster(std::function<void()> job) : m_job(std::move(job)), m_thread([this] { Loop(); }) {}
  ~Poster() {
    {
      std::lock_guard<std::mutex> g(m_lock);
      m_stop = true;
    }
    m_cv.notify_one();
    m_thread.join();
  }
  void Go() {
    {
      std::lock_guard<std::mutex> g(m_lock);
      ++m_asked;
    }
    m_cv.notify_one();
  }

 private:
  void Loop() {
    long done = 0;
    for (;;) {
      std::unique_lock<std::mutex> g(m_lock);
      m_cv.wait(g, [&] { return m_stop || m_asked > done; });
      if (m_stop) return;
      ++done;
      g.unlock();
      m_job();
    }
  }
  std::function<void()> m_job;
  std::mutex m_lock;
  std::condition_variable m_cv;
  long m_asked = 0;
  bool m_stop = false;
  std::thread m_thread;
};

std::atomic<long> g_ran{0};
void Count(void*) { g_ran.fetch_add(1, std::memory_order_relaxed); }

void WaitRan(long want) {
  while (g_ran.load(std::memory_order_relaxed) < want) AfxPumpMessages();
}

void BM_PostCallbackToIdleGuiThread(benchmark::State& state) {
  AfxWinInit();
  CWnd main;
  main.CreateEx(0, nullptr, "console", WS_POPUP, CRect(0, 0, 100, 100), nullptr, 0);
  CMsgWnd msg;
  msg.Create(&main);
  Poster poster([&] { msg.PostCallback(Count, nullptr); });
  long want = g_ran.load();
  for (auto _ : state) {
    poster.Go();
    WaitRan(++want);
  }
  state.SetItemsProcessed(state.iterations());
  msg.DestroyWindow();
  main.DestroyWindow();
}
BENCHMARK(BM_PostCallbackToIdleGuiThread)->UseRealTime();

void BM_CallOnGuiThread(benchmark::State& state) {
  AfxWinInit();
  Poster poster([] { AfxCallOnGuiThread([] { Count(nullptr); }); });
  long want = g_ran.load();
  for (auto _ : state) {
    poster.Go();
    WaitRan(++want);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CallOnGuiThread)->UseRealTime();

// A root over the in-memory service (its registry a private folder) whose
// event handler listens to the service's storage and reports to one
// instance node.
class ConnectedRoot {
 public:
  ConnectedRoot() {
    char folder[] = "/tmp/corvmanager_benchXXXXXX";
    m_registry = mkdtemp(folder);
    setenv("CORVANE_REGISTRY", m_registry.c_str(), 1);
    AfxWinInit();
    MmcXSetResourceModule(CemModule());
    talvo_testing::Reset();
    const std::string product = "Software\\Vorn Technology\\VORN Analytic Server";
    Set(product, "CurrentVersion", "8.1");
    Set(product + "\\8.1", "Folder", "/opt/corvane/");
    const std::string java = product + "\\8.1\\Enterprise Manager\\Java";
    Set(java, "Virtual Machine", "/usr/lib/jvm/default-java/lib/server/libjvm.so");
    Set(java, "Virtual Machine Classes", "/opt/corvane/lib/classes.jar");
    Set(java, "Enterprise Service Api", "/opt/corvane/lib/talvoserver.jar");
    Set(java, "Enterprise Service Api Classes", "/opt/corvane/lib/talvoapi.jar");
    view = talvo_testing::AddView(talvo_testing::AddDatabase(u"sales"), u"inst1");
    ComObject<CTalvoClient>* made = nullptr;
    if (FAILED(ComObject<CTalvoClient>::New(nullptr, nullptr, &made))) return;
    root = made;
    root->MessageWindow().Create(nullptr);
    // The service's session directly: the handler needs only the root's
    // message window, and the storage to listen to.
    const std::u16string code = talvo_testing::Encrypted(u"admin");
    try {
      root->Talvo()->connect(u"", u"admin", code.c_str(), u"srv01", 9595);
      m_storage = root->Talvo()->getDatabaseStorage();
    } catch (const CTalvoError&) {
      return;
    }
    ComObject<RecordingEventNode>* n = nullptr;
    if (m_storage == nullptr ||
        FAILED(ComObject<RecordingEventNode>::New(nullptr, nullptr, &n, CemNode::Instance, u"inst1",
                                                  static_cast<CItemTalvo*>(root), view)))
      return;
    node = n;
    root->EventHandler()->AttachToNode(node);
    m_storage->addListener(root->EventHandler());
  }
  ~ConnectedRoot() {
    if (node != nullptr) {
      m_storage->removeListener();
      root->EventHandler()->AttachToNode(nullptr);
      static_cast<IXNode*>(node)->Release();
    }
    delete m_storage;
    if (root != nullptr) static_cast<IXNode*>(root)->Release();
    CemSetJavaStarted(false);
    MmcXSetResourceModule(nullptr);
    unsetenv("CORVANE_REGISTRY");
    std::filesystem::remove_all(m_registry);
  }

  int32_t view = 0;
  CTalvoClient* root = nullptr;
  RecordingEventNode* node = nullptr;

 private:
  static void Set(const std::string& key, const char* name, const char* text) {
    HKEY k = nullptr;
    if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) != ERROR_SUCCESS)
      return;
    RegSetValueEx(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), static_cast<DWORD>(strlen(text) + 1));
    RegCloseKey(k);
  }
  std::string m_registry;
  CDatabaseStorage* m_storage = nullptr;
};

constexpr int kLogEvents = 10000;

// Each round: the node's log emptied, then 10,000 lines, through the
// service's events or appended directly.
void RunLogRounds(benchmark::State& state, bool throughEvents) {
  ConnectedRoot session;
  if (session.node == nullptr) {
    state.SkipWithError("no connected root");
    return;
  }
  for (auto _ : state) {
    session.node->log.clear();
    for (int i = 0; i < kLogEvents; ++i) {
      if (throughEvents)
        talvo_testing::QueueLog(0, session.view, u"Checkpoint written.\n");
      else
        session.node->AddInstanceLogLine(u"Checkpoint written.\n", 0);
    }
    while (session.node->log.size() < static_cast<size_t>(kLogEvents)) AfxPumpMessages();
  }
  state.SetItemsProcessed(state.iterations() * kLogEvents);
}

void BM_LogEventsToTheInstanceLog(benchmark::State& state) { RunLogRounds(state, true); }
BENCHMARK(BM_LogEventsToTheInstanceLog)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_LinesAppendedDirectly(benchmark::State& state) { RunLogRounds(state, false); }
BENCHMARK(BM_LinesAppendedDirectly)->UseRealTime()->Unit(benchmark::kMillisecond);

constexpr int32_t kLogEntries = 100000;

// A connected session over a log whose every hundredth entry is an error,
// the rest messages.
struct FilledLog {
  FilledLog() {
    talvo_testing::Reset();
    for (int32_t i = 0; i < kLogEntries; ++i)
      talvo_testing::AddLogEntry({{"Type", int32_t{i % 100 == 0 ? 1 : 3}},
                                  {"Number", i},
                                  {"Date", std::u16string(u"2027-01-03")},
                                  {"Time", std::u16string(u"12:00:00")},
                                  {"UserName", std::u16string(u"admin")},
                                  {"Message", std::u16string(u"Checkpoint written.")}});
    talvo.reset(CTalvo::create());
    connected = talvo->connect(u"", u"admin", talvo_testing::Encrypted(u"admin").c_str(), u"localhost", 1099) > 0;
    if (connected) log.reset(talvo->getLogManager());
  }
  ~FilledLog() {
    log.reset();
    talvo.reset();
    talvo_testing::Reset();
  }
  std::unique_ptr<CTalvo> talvo;
  std::unique_ptr<CLogManager> log;
  bool connected = false;
};

void BM_SystemLogFilteredPage(benchmark::State& state) {
  FilledLog filled;
  if (!filled.connected) {
    state.SkipWithError("no session");
    return;
  }
  std::unique_ptr<SysLogSource> source = CemLogManagerSource(filled.log.get());
  SysMsgFilterValues errors;
  errors.showErrors = 1;
  size_t shown = 0;
  for (auto _ : state) {
    CSysLogPages pages;
    pages.Reset(*source);
    pages.LoadCurrent(*source, 50, &errors, 0);
    shown += pages.Current()->events.size();
  }
  state.SetItemsProcessed(static_cast<int64_t>(shown));
}
BENCHMARK(BM_SystemLogFilteredPage)->Unit(benchmark::kMillisecond);

void BM_SystemLogDirectReads(benchmark::State& state) {
  FilledLog filled;
  if (!filled.connected) {
    state.SkipWithError("no session");
    return;
  }
  size_t shown = 0;
  for (auto _ : state) {
    for (int32_t i = 0; i < 50; ++i) {
      std::unique_ptr<CLogEntry> entry(filled.log->getLogEntry(i));
      benchmark::DoNotOptimize(entry->getType());
      benchmark::DoNotOptimize(entry->getNumber());
      JavaString date = entry->getDate(), time = entry->getTime(), user = entry->getUserName(),
                 message = entry->getMessage();
      benchmark::DoNotOptimize(date.GetBuffer());
      benchmark::DoNotOptimize(message.GetBuffer());
      ++shown;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(shown));
}
BENCHMARK(BM_SystemLogDirectReads)->Unit(benchmark::kMillisecond);

}  // namespace
