/*
 * Implements windows as plain objects whose handle is the object's own address, together with the
 * queues, metrics and colours they rest on. A set of live windows behind a lock decides whether a
 * handle still counts. A sent message goes to the window's own procedure if it has one, otherwise
 * through the message maps, and what they leave unanswered goes to the default handling; other
 * threads reach this path through a queue and wait, while posted messages are kept as records that
 * the loop delivers later. Input is first routed by capture, frame strips, filter and parents,
 * then sent the same way. A backend, when set, gives windows a peer that is told of changes, and
 * painting comes back in with a drawing context. Handlers may end or free a window, so code that
 * sends a message keeps the handle in a local and asks again before touching the object.
 */
#include "platform/win/wnd.h"

#include "platform/win/internal.h"
#include "platform/win/menu.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>

IMPLEMENT_DYNAMIC(CWnd, CCmdTarget)

// The focus, capture and timers of a window that ends (input.cpp).
void AfxForgetWindow(CWnd* wnd);
// Leave tracking: a pointer message for this window (input.cpp).
void AfxPointerOver(CWnd* under);
IMPLEMENT_DYNCREATE(CFrameWnd, CWnd)
IMPLEMENT_DYNCREATE(CMiniFrameWnd, CFrameWnd)

namespace {

// The headless loop: a queue that the GUI thread empties.
class QueueLoop final : public CGuiLoopA {
 public:
  // May be called from other threads. The lock covers just the push and is released before the
  // wake, so the woken thread does not run straight into it.
  void Post(std::function<void()> task) override {
    {
      std::lock_guard<std::mutex> g(m_lock);
      m_tasks.push_back(std::move(task));
    }
    m_cv.notify_all();
  }
  // Sleeps until work arrives or the earliest timer is due: no ticking.
  void RunUntil(const std::function<bool()>& done) override {
    // The condition is looked at between rounds. A change made by another thread goes unseen while
    // the loop sleeps without a timer, so it has to be followed by a Post, as AfxPostQuitRecord
    // does with its empty task.
    while (!done()) {
      std::function<void()> task;
      {
        std::unique_lock<std::mutex> g(m_lock);
        // Asked with m_lock held, so this call must not post to the loop: the mutex is not
        // recursive. A negative answer means no timer and an unlimited sleep; 40 means waking
        // after 40 ms at the latest.
        int delay = AfxNextTimerDelay();
        auto ready = [&] { return !m_tasks.empty(); };
        if (delay < 0) m_cv.wait(g, ready);
        else m_cv.wait_for(g, std::chrono::milliseconds(delay), ready);
        // After a timed-out wait the queue can still be empty; the task then stays empty and the
        // round serves the timers alone.
        if (!m_tasks.empty()) {
          task = std::move(m_tasks.front());
          m_tasks.pop_front();
        }
      }
      // Runs with the lock released, so a task may post more work or run a nested loop on this
      // same queue.
      if (task) task();
      AfxRunDueTimers();
    }
  }
  // Runs the due timers once, then tasks until the queue is empty, including those that the tasks
  // themselves post. The result adds both counts: 2 timers and 3 tasks give 5.
  int Pump() {
    int n = AfxRunDueTimers();
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_tasks.empty()) return n;
        task = std::move(m_tasks.front());
        m_tasks.pop_front();
      }
      task();
      ++n;
    }
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_cv;
  std::deque<std::function<void()>> m_tasks;
};

QueueLoop g_queue;
// Handle of the active window, null when there is none. It is turned into a window through
// FromHandle, so a handle that has ended yields null.
HWND g_active = nullptr;  // GUI thread
// Grows by one whenever a top-level window comes to the front. A larger serial lies nearer the
// user; WindowFromPoint compares them.
uint64_t g_zSerial = 0;   // GUI thread
// Null means that g_queue serves as the loop. The pointer is not owned.
std::atomic<CGuiLoopA*> g_loop{nullptr};
std::atomic<CWndBackendA*> g_backend{nullptr};
// Set after g_guiThread has been written, so a thread that reads true here also reads the finished
// id.
std::atomic<bool> g_guiSet{false};
std::thread::id g_guiThread;
std::mutex g_guiLock;

CGuiLoopA& loop() {
  // Loaded once into a local, so an exchange on another thread cannot turn the pointer null
  // between the test and the use.
  CGuiLoopA* l = g_loop.load();
  return l ? *l : g_queue;
}

// The windows between CreateEx and the end of DestroyInternal. Membership is what makes a handle
// valid, and the lock lets other threads ask.
struct Live {
  std::mutex lock;
  std::set<const CWnd*> windows;
};
Live& live() {
  // Local to the function, so it is built on first use, whatever the order in which the statics of
  // other units start.
  static Live l;
  return l;
}

struct Metrics {
  std::mutex lock;
  AfxScreenMetrics m;
};
Metrics& metrics() {
  static Metrics m;
  return m;
}

// Draws nothing: the context of a paint outside a paint.
class NullDC final : public CDC {
 public:
  void FillSolidRect(const CRect&, COLORREF) override {}
  void FrameRect(const CRect&, COLORREF) override {}
  void Line(CPoint, CPoint, COLORREF) override {}
  void DrawText(const CString&, const CRect&, UINT) override {}
  void Polygon(const CPoint*, int, COLORREF) override {}
  // The same 6 by 13 cell that AfxGetTextExtent uses without a backend, so text measured outside a
  // paint agrees with it: 5 bytes give 30 by 13.
  CSize GetTextExtent(const CString& t) override { return CSize(6 * t.GetLength(), 13); }
  int GetLineHeight() override { return 13; }
};
thread_local NullDC t_nullDC;
// Set by PaintTo while it runs and put back afterwards, so a paint inside a paint returns to the
// outer context.
thread_local CDC* t_paintDC = nullptr;

// Makes the first thread that asks the GUI thread, unless AfxWinInit has named one. The flag is
// tested again under the lock, otherwise two threads arriving together could both claim the role.
void MarkGuiThread() {
  if (g_guiSet.load()) return;
  std::lock_guard<std::mutex> g(g_guiLock);
  if (!g_guiSet.load()) {
    g_guiThread = std::this_thread::get_id();
    g_guiSet.store(true);
  }
}

}  // namespace

namespace {
// Innermost message being handled on this thread. The records form a list through prev and lie on
// the stack of the functions that handle them, so they must be unlinked in reverse order.
thread_local CWnd::Current* t_current = nullptr;
}

// Names the calling thread even if another one was marked before. It belongs ahead of the first
// question from another thread, because AfxIsGuiThread reads the id without the lock.
void AfxWinInit() {
  std::lock_guard<std::mutex> g(g_guiLock);
  g_guiThread = std::this_thread::get_id();
  g_guiSet.store(true);
}

// Asking has an effect: when no GUI thread is known yet, the caller becomes it.
bool AfxIsGuiThread() {
  MarkGuiThread();
  return std::this_thread::get_id() == g_guiThread;
}

namespace {
// Work other threads wait for (SendMessage from a worker): kept apart from
// the loop's tasks so that a wait on the GUI thread can serve it alone.
struct SentTask {
  // Both pointers refer to locals of the sender, which stay valid because it blocks until done is
  // fulfilled. Once set_value has been called neither may be touched.
  const std::function<void()>* task;
  std::promise<void>* done;
};
struct SentQueue {
  std::mutex lock;
  std::condition_variable cv;
  std::deque<SentTask> tasks;
};
SentQueue& sent() {
  static SentQueue q;
  return q;
}
}  // namespace

// Serves the senders in order of arrival, with the lock released while a task runs so that the
// task can send too. If one throws, the rest stay queued; each sender posted its own call of this
// function, and a later one picks them up.
void AfxRunSentMessages() {
  SentQueue& q = sent();
  for (;;) {
    SentTask t;
    {
      std::lock_guard<std::mutex> g(q.lock);
      if (q.tasks.empty()) return;
      t = q.tasks.front();
      q.tasks.pop_front();
    }
    // The caller goes on even when the task throws (the loop reports it).
    try {
      (*t.task)();
    } catch (...) {
      t.done->set_value();
      throw;
    }
    t.done->set_value();
  }
}

// Runs the task on the GUI thread and returns when it has finished. On that thread it is a plain
// call: queueing there would make the thread wait for itself.
void AfxCallOnGuiThread(const std::function<void()>& task) {
  if (AfxIsGuiThread()) {
    task();
    return;
  }
  std::promise<void> done;
  SentQueue& q = sent();
  {
    std::lock_guard<std::mutex> g(q.lock);
    q.tasks.push_back(SentTask{&task, &done});
  }
  // Two ways to reach the GUI thread: the condition variable wakes it inside AfxWaitServing, the
  // posted call reaches it in its loop. Whichever comes second finds the queue empty and returns.
  q.cv.notify_all();
  loop().Post([] { AfxRunSentMessages(); });
  // Keeps task and done alive until the GUI thread is through with them. An exception from the
  // task stays over there; the sender just goes on.
  done.get_future().wait();
}

// For a GUI thread that has to wait for a worker. If it simply blocked while the worker sent it a
// message, both would wait for good; here the sends are served between looks at the condition.
// finished() is called with no lock held, so it may take locks of its own.
void AfxWaitServing(const std::function<bool()>& finished) {
  SentQueue& q = sent();
  for (;;) {
    if (AfxIsGuiThread()) AfxRunSentMessages();
    if (finished()) return;
    // The condition lies with another thread: looked at again every few
    // milliseconds, at once when a send arrives.
    std::unique_lock<std::mutex> g(q.lock);
    q.cv.wait_for(g, std::chrono::milliseconds(2), [&] { return !q.tasks.empty(); });
  }
}

namespace {
struct PostedQueue {
  std::mutex lock;
  std::deque<MSG> records;
  // Kept apart from the records because it is reported after them, when none matches the request.
  bool quit = false;
  int quitCode = 0;
};
PostedQueue& posted() {
  static PostedQueue q;
  return q;
}
const AfxRecordFilter* g_claim = nullptr;  // GUI thread

// A null hwnd matches records of all windows, and the range 0 to 0 matches all messages; otherwise
// both ends of the range count.
bool Matches(const MSG& m, HWND hwnd, UINT first, UINT last) {
  if (hwnd != nullptr && m.hwnd != hwnd) return false;
  return (first == 0 && last == 0) || (m.message >= first && m.message <= last);
}

// The oldest record for a window that no waiting GetMessageA claims.
void DeliverOnePosted() {
  MSG m{};
  {
    PostedQueue& q = posted();
    std::lock_guard<std::mutex> g(q.lock);
    // Records without a window are passed over here and stay until AfxPeekRecord takes them.
    // Claimed ones stay too, so that the waiting GetMessageA receives them instead of the window.
    auto at = std::find_if(q.records.begin(), q.records.end(), [](const MSG& r) {
      return r.hwnd != nullptr && !(g_claim != nullptr && Matches(r, g_claim->hwnd, g_claim->first, g_claim->last));
    });
    // Loop tasks and records need not pair up: a peek may already have taken the record for which
    // this task was posted.
    if (at == q.records.end()) return;
    m = *at;
    q.records.erase(at);
  }
  // The window may have ended since the post; its record is then dropped. The queue lock is
  // released by now, so the handler can post again.
  if (CWnd* w = CWnd::FromHandle(m.hwnd)) w->SendMessage(m.message, m.wParam, m.lParam);
}
}  // namespace

// Queues the record and posts one delivery. The delivery does not name the record: it takes the
// oldest one that is eligible when it runs.
void AfxPostRecord(const MSG& msg) {
  {
    PostedQueue& q = posted();
    std::lock_guard<std::mutex> g(q.lock);
    q.records.push_back(msg);
  }
  loop().Post([] { DeliverOnePosted(); });
}

// Finds the oldest matching record without waiting. With remove off it stays in the queue, and msg
// may be null when the caller just wants to know whether there is one.
bool AfxPeekRecord(MSG* msg, HWND hwnd, UINT first, UINT last, bool remove) {
  PostedQueue& q = posted();
  std::lock_guard<std::mutex> g(q.lock);
  for (auto at = q.records.begin(); at != q.records.end(); ++at)
    if (Matches(*at, hwnd, first, last)) {
      if (msg != nullptr) *msg = *at;
      if (remove) q.records.erase(at);
      return true;
    }
  // Reached when no record matched, so messages posted before the quit are seen first. The window
  // filter does not hold the quit back, but a message range without WM_QUIT does.
  if (q.quit && ((first == 0 && last == 0) || (WM_QUIT >= first && WM_QUIT <= last))) {
    if (msg != nullptr) *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0};
    if (remove) q.quit = false;
    return true;
  }
  return false;
}

// A quit is a flag and not a record: a second call before the first is read replaces the code and
// still gives one WM_QUIT.
void AfxPostQuitRecord(int code) {
  {
    PostedQueue& q = posted();
    std::lock_guard<std::mutex> g(q.lock);
    q.quit = true;
    q.quitCode = code;
  }
  // Wakes a GetMessageA waiting in the loop.
  loop().Post([] {});
}

// Kept by pointer, so the filter must outlive its claim. The previous claim is returned for the
// caller to put back, which lets waits nest.
const AfxRecordFilter* AfxSetRecordClaim(const AfxRecordFilter* filter) {
  const AfxRecordFilter* old = g_claim;
  g_claim = filter;
  return old;
}

// Empties the built-in queue, even while another loop is installed; tasks posted in that time went
// to the other loop and are not run here.
int AfxPumpMessages() { return g_queue.Pump(); }

// Looks at posted records, a pending quit and waiting sends, not at the loop's own tasks or the
// timers. The two locks are taken one after the other, so the answer is a snapshot.
bool AfxIsQueueIdle() {
  {
    PostedQueue& q = posted();
    std::lock_guard<std::mutex> g(q.lock);
    if (!q.records.empty() || q.quit) return false;
  }
  SentQueue& q = sent();
  std::lock_guard<std::mutex> g(q.lock);
  return q.tasks.empty();
}
CGuiLoopA* AfxSetGuiLoop(CGuiLoopA* l) { return g_loop.exchange(l); }
CGuiLoopA* AfxGetGuiLoop() { return &loop(); }
bool AfxIsGuiLoopInstalled() { return g_loop.load() != nullptr; }
// Returns the previous backend so it can be put back. Windows that already exist keep their peers,
// since a peer is made once, in CreateEx.
CWndBackendA* AfxSetWndBackend(CWndBackendA* b) { return g_backend.exchange(b); }

bool AfxBackendDrawText(AfxBitmapData& target, const CString& text, const CRect& rect, UINT format, COLORREF colour,
                        CFont* font) {
  // Without a backend the answer is false and the target keeps its contents.
  CWndBackendA* b = g_backend.load();
  return b != nullptr && b->DrawTextInto(target, text, rect, format, colour, font);
}

AfxScreenMetrics AfxGetScreenMetrics() {
  std::lock_guard<std::mutex> g(metrics().lock);
  // Handed out as a whole copy under the lock, so a reader does not mix values from two settings.
  return metrics().m;
}

void AfxSetScreenMetrics(const AfxScreenMetrics& m) {
  std::lock_guard<std::mutex> g(metrics().lock);
  metrics().m = m;
}

int GetSystemMetrics(int index) {
  AfxScreenMetrics m = AfxGetScreenMetrics();
  switch (index) {
    case SM_CXSCREEN: case SM_CXFULLSCREEN: return m.desktop.Width();
    case SM_CYSCREEN: return m.desktop.Height();
    // The height left under a title bar: a desktop of 1080 with a caption of 20 gives 1060. The
    // width loses nothing, which is why SM_CXFULLSCREEN shares the case of SM_CXSCREEN.
    case SM_CYFULLSCREEN: return m.desktop.Height() - m.caption;
    case SM_CXVSCROLL: case SM_CYHSCROLL: case SM_CYVSCROLL: case SM_CXHSCROLL: return m.scroll;
    case SM_CYCAPTION: return m.caption;
    case SM_CXFRAME: case SM_CYFRAME: return m.frame;
    case SM_CXBORDER: case SM_CYBORDER: return 1;
    case SM_CXEDGE: case SM_CYEDGE: return 2;
    case SM_CXICON: case SM_CYICON: return 32;
    case SM_CXMENUCHECK: case SM_CYMENUCHECK: return 13;
    case SM_REMOTESESSION: return m.remoteSession ? 1 : 0;
    // Zero for indices this layer does not know.
    default: return 0;
  }
}

CSize AfxGetTextExtent(const CString& text) {
  if (CWndBackendA* b = g_backend.load()) return b->TextExtent(text);
  return CSize(6 * text.GetLength(), 13);
}

namespace {
// Colours a program set (SetSysColors); GUI thread only. Made on first use:
// other libraries read colours while their statics start.
std::vector<std::pair<int, COLORREF>>& SysColours() {
  static std::vector<std::pair<int, COLORREF>> colours;
  return colours;
}
}  // namespace

// Stores overrides that GetSysColor looks up before its own defaults, then tells the windows. Bad
// arguments are refused before the table is touched; a count of 0 changes no colour but still
// sends the message.
BOOL SetSysColors(int count, const int* elements, const COLORREF* colours) {
  if (count < 0 || (count > 0 && (elements == nullptr || colours == nullptr))) return FALSE;
  auto& table = SysColours();
  for (int i = 0; i < count; ++i) {
    auto at = std::find_if(table.begin(), table.end(), [&](const auto& e) { return e.first == elements[i]; });
    // Keeps the three colour bytes: 0xFF112233 is stored as 0x112233. An element set before is
    // replaced, so the table holds one entry per element.
    if (at != table.end()) at->second = colours[i] & 0xFFFFFF;
    else table.emplace_back(elements[i], colours[i] & 0xFFFFFF);
  }
  for (CWnd* top : AfxGetTopLevelWindows()) {
    HWND h = top->GetSafeHwnd();
    top->SendMessage(WM_SYSCOLORCHANGE);
    // The handler above may have ended the window, so it is looked up again by handle before its
    // children are told.
    if (CWnd* w = CWnd::FromHandle(h)) w->SendMessageToDescendants(WM_SYSCOLORCHANGE, 0, 0);
  }
  return TRUE;
}

// Goes back to the defaults silently: windows are sent no WM_SYSCOLORCHANGE.
void AfxResetSysColors() { SysColours().clear(); }

COLORREF GetSysColor(int index) {
  // Overrides win over the defaults below; an index in neither place gives black.
  for (const auto& [element, colour] : SysColours())
    if (element == index) return colour;
  switch (index) {
    case COLOR_WINDOW: case COLOR_HIGHLIGHTTEXT: return RGB(255, 255, 255);
    case COLOR_BTNFACE: return RGB(240, 240, 240);
    case COLOR_HIGHLIGHT: return RGB(0, 120, 215);
    case COLOR_BTNSHADOW: return RGB(160, 160, 160);
    case COLOR_GRAYTEXT: return RGB(109, 109, 109);
    case COLOR_3DDKSHADOW: return RGB(105, 105, 105);
    case COLOR_3DLIGHT: return RGB(227, 227, 227);
    case COLOR_INFOBK: return RGB(255, 255, 225);
    case COLOR_BTNHIGHLIGHT: return RGB(255, 255, 255);
    default: return RGB(0, 0, 0);
  }
}

namespace {
std::atomic<CWnd*> g_mainWnd{nullptr};
}  // namespace

CWnd* AfxGetMainWnd() {
  CWnd* w = g_mainWnd.load();
  return w != nullptr && CWnd::IsWindow(w->GetSafeHwnd()) ? w : nullptr;
}

CWnd* AfxSetMainWnd(CWnd* wnd) { return g_mainWnd.exchange(wnd); }

std::vector<CWnd*> AfxGetTopLevelWindows() {
  std::vector<CWnd*> out;
  std::lock_guard<std::mutex> g(live().lock);
  // Walks the set in the order of the addresses, which is not the stacking order. A window without
  // WS_CHILD is listed even when it has an owner.
  for (const CWnd* w : live().windows)
    if ((w->GetStyle() & WS_CHILD) == 0) out.push_back(const_cast<CWnd*>(w));
  return out;
}

// The arguments have no effect: callers all get the same class name.
const char* AfxRegisterWndClass(UINT, void*, void*, HICON) { return "AfxWnd"; }

CBrush* AfxGetStockBrush(int object) {
  // Indexed directly by the stock object's number, so the order of this array has to follow that
  // of the constants from WHITE_BRUSH to NULL_BRUSH.
  static CBrush brushes[] = {CBrush(RGB(255, 255, 255)), CBrush(RGB(192, 192, 192)), CBrush(RGB(128, 128, 128)),
                             CBrush(RGB(64, 64, 64)), CBrush(RGB(0, 0, 0)), CBrush()};
  // The initializer of a static runs once, which makes it the place to mark the last brush as the
  // null brush.
  static bool once = (brushes[5].m_null = true, brushes[5].m_created = true);
  (void)once;
  if (object < WHITE_BRUSH || object > NULL_BRUSH) return nullptr;
  return &brushes[object];
}

bool CRgn::PtInRegion(CPoint p) const {
  // Even-odd crossing test; the grip's triangle is convex anyway.
  bool in = false;
  size_t n = m_points.size();
  // Each edge runs from point j to point i, beginning with the closing edge. For the triangle
  // (0,10), (10,10), (10,0) the point (8,8) crosses one edge, at x = 10, and is inside; (1,1)
  // crosses two, at x = 9 and x = 10, and is outside. Horizontal edges fail the y test, so there
  // is no division by zero, and with no points the loop does not run.
  for (size_t i = 0, j = n - 1; i < n; j = i++) {
    const CPoint& a = m_points[i];
    const CPoint& b = m_points[j];
    if ((a.y > p.y) != (b.y > p.y) &&
        p.x < (b.x - a.x) * (p.y - a.y) / static_cast<double>(b.y - a.y) + a.x)
      in = !in;
  }
  return in;
}

// --- CWnd -----------------------------------------------------------------

const AFX_MSGMAP* CWnd::GetThisMessageMap() {
  // The root of the map chain. An entry with a null function ends a table, and the missing base
  // map ends the walk from class to base.
  static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr}};
  static const AFX_MSGMAP map = {nullptr, entries};
  return &map;
}
const AFX_MSGMAP* CWnd::GetMessageMap() const { return GetThisMessageMap(); }

CWnd::CWnd() = default;

// PostNcDestroy is left out because it may free the object, which is already being deleted.
// Virtual calls made from here end at CWnd's own versions, as the derived parts are gone; a class
// that needs its handlers has to end its window earlier.
CWnd::~CWnd() {
  if (m_hWnd != nullptr) DestroyInternal(false);
  Detach();
}

CWnd* CWnd::FromHandle(HWND hwnd) {
  return IsWindow(hwnd) ? reinterpret_cast<CWnd*>(hwnd) : nullptr;
}

// Compares the address with the set and does not follow it, so a handle of a window that has ended
// can be asked about.
bool CWnd::IsWindow(HWND hwnd) {
  if (hwnd == nullptr) return false;
  std::lock_guard<std::mutex> g(live().lock);
  return live().windows.count(reinterpret_cast<const CWnd*>(hwnd)) != 0;
}

BOOL CWnd::Create(const char* className, const char* name, DWORD style, const CRect& rect, CWnd* parent, UINT id) {
  return CreateEx(0, className, name, style, rect, parent, id);
}

// Gives the object its window. The fields, the entry in the live set, the parent's list and the
// peer are in place before the first message, so handlers find a complete window. FALSE can also
// mean that a handler ended the window on the way, and a window that frees itself is then gone.
BOOL CWnd::CreateEx(DWORD exStyle, const char* className, const char* name, DWORD style, const CRect& rect, CWnd* parent,
                    UINT id, LPVOID param) {
  if (m_hWnd != nullptr) return FALSE;
  // A child needs a parent that has a window already; a top-level window may come without one.
  if ((style & WS_CHILD) != 0 && (parent == nullptr || parent->m_hWnd == nullptr)) return FALSE;
  MarkGuiThread();
  // The visible bit is held back until the end: ShowWindow must see the change from hidden to
  // shown to notify the peer and raise the window.
  m_style = style & ~WS_VISIBLE;
  m_exStyle = exStyle;
  m_text = name ? name : "";
  m_className = className != nullptr ? className : "";
  m_nID = id;
  m_rect = rect;
  m_pParent = parent;
  m_hWnd = reinterpret_cast<HWND>(this);
  {
    std::lock_guard<std::mutex> g(live().lock);
    // Has to come before the first message, because FromHandle and IsWindow treat an unregistered
    // window as ended.
    live().windows.insert(this);
  }
  if (parent != nullptr) parent->m_children.push_back(this);
  if (CWndBackendA* b = g_backend.load(); b != nullptr && !m_bNoPeer) m_peer = b->MakePeer(*this);
  CREATESTRUCT cs{param, nullptr, nullptr, parent ? parent->m_hWnd : nullptr, rect.Height(), rect.Width(),
                  rect.top, rect.left, static_cast<LONG>(style), name, m_className.GetString(), exStyle};
  // The checks below use this copy, since the object and its m_hWnd may no longer exist after a
  // handler has run.
  HWND self = m_hWnd;
  // A window with a procedure of its own from the start (a class's,
  // win32.h) hears of its creation as such windows do.
  if (m_pfnWndProc != nullptr) {
    // A procedure refuses the creation with 0 here, while WM_CREATE further down refuses with -1.
    if (SendMessage(WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) == 0) {
      AbortCreate();
      return FALSE;
    }
    if (!IsWindow(self)) return FALSE;
    // Settles the strips the procedure wants before WM_CREATE, so that its handler already reads
    // the right client size.
    CalcNonClient(m_rect);
    if (!IsWindow(self)) return FALSE;
  }
  if (SendMessage(WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    // Ends the window the full way, with WM_DESTROY and PostNcDestroy, unless the handler did so
    // itself.
    if (IsWindow(self)) DestroyInternal(true);
    return FALSE;
  }
  // A handler may have ended the window (and a frame freed itself).
  if (!IsWindow(self)) return FALSE;
  // Passed as sized so that a new window gets its first WM_SIZE although its rectangle has not
  // changed.
  AfterGeometryChange(true);
  if ((style & WS_VISIBLE) != 0 && IsWindow(self)) ShowWindow(SW_SHOW);
  return IsWindow(self);
}

// The short end for a window whose WM_NCCREATE was refused. It has not seen WM_CREATE, so it hears
// WM_NCDESTROY without WM_DESTROY before it. PostNcDestroy stays last because it may free the
// object.
void CWnd::AbortCreate() {
  Deliver(WM_NCDESTROY, 0, 0);
  AfxForgetWindow(this);
  m_pfnWndProc = nullptr;
  Detach();
  {
    std::lock_guard<std::mutex> g(live().lock);
    live().windows.erase(this);
  }
  AfxForgetApiWindow(this);
  m_peer.reset();
  m_hWnd = nullptr;
  PostNcDestroy();
}

// The object may have freed itself when this returns, so callers should not use it afterwards
// unless they own it.
BOOL CWnd::DestroyWindow() {
  if (m_hWnd == nullptr) return FALSE;
  DestroyInternal(true);
  return TRUE;
}

// Ends a window from the outside in: WM_DESTROY while the children still exist, then the children,
// then WM_NCDESTROY. The handle stays valid up to that last message, so handlers can still use it.
void CWnd::DestroyInternal(bool callPostNcDestroy) {
  if (m_hWnd == nullptr) return;
  Deliver(WM_DESTROY, 0, 0);
  AfxForgetWindow(this);
  // A copy, because a child that ends removes itself from m_children through Detach.
  std::vector<CWnd*> children = m_children;
  for (CWnd* c : children)
    if (c->m_hWnd != nullptr) c->DestroyInternal(true);
  m_owned.clear();
  // The last message, after the children: procedures that replaced the
  // window's own (hooks) take themselves out here.
  Deliver(WM_NCDESTROY, 0, 0);
  // Dropped after the last message, so that nothing sent later reaches a procedure that has said
  // goodbye.
  m_pfnWndProc = nullptr;
  Detach();
  {
    std::lock_guard<std::mutex> g(live().lock);
    live().windows.erase(this);
  }
  AfxForgetApiWindow(this);
  m_peer.reset();
  // Cleared without WM_ACTIVATE: the window has had its last message.
  if (g_active == m_hWnd) g_active = nullptr;
  m_hWnd = nullptr;
  m_style &= ~WS_VISIBLE;
  // Must stay the last step: a frame hands itself to afx_delete here, and members read after it
  // would be gone.
  if (callPostNcDestroy) PostNcDestroy();
}

void CWnd::Detach() {
  if (m_pParent == nullptr) return;
  auto& siblings = m_pParent->m_children;
  siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  m_pParent = nullptr;
}

// The parent takes ownership and frees the child when its own window ends, or when SubclassWindow
// replaces the child.
void CWnd::AdoptChild(std::unique_ptr<CWnd> child) { m_owned.push_back(std::move(child)); }

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
  if (parent == nullptr || m_hWnd != nullptr) return FALSE;
  CWnd* native = parent->GetDlgItem(static_cast<int>(id));
  return native != nullptr && native->m_pParent == parent && SubclassWindow(native->m_hWnd);
}

// Does not hook the existing control but replaces it: its properties are copied, it is ended, and
// this object is created in its place with the same number, rectangle, styles, text, class name
// and font. The old control must have a parent, and this object must not have a window yet.
BOOL CWnd::SubclassWindow(HWND hwnd) {
  CWnd* native = FromHandle(hwnd);
  if (m_hWnd != nullptr || native == nullptr || native == this || native->m_pParent == nullptr) return FALSE;
  CWnd* parent = native->m_pParent;
  UINT id = native->m_nID;
  auto& kids = parent->m_children;
  // The position and the values below are read first, because the old control ends next and is
  // freed if the parent owns it.
  size_t at = static_cast<size_t>(std::find(kids.begin(), kids.end(), native) - kids.begin());
  CRect rect = native->m_rect;
  DWORD style = native->m_style | (native->IsWindowVisible() ? WS_VISIBLE : 0);
  DWORD exStyle = native->m_exStyle;
  CString text = native->m_text;
  CString className = native->m_className;
  CFont* font = native->m_pFont;
  native->DestroyInternal(true);
  auto& owned = parent->m_owned;
  owned.erase(std::remove_if(owned.begin(), owned.end(), [&](const auto& p) { return p.get() == native; }),
              owned.end());
  // Set before CreateEx so that the WM_CREATE handler already finds the font.
  m_pFont = font;
  // The old control is gone by now, so a failure leaves the parent with neither of the two.
  if (!CreateEx(exStyle, className, text, style, rect, parent, id)) return FALSE;
  // Keep the template's order among the siblings (tab order, painting).
  kids.pop_back();
  // CreateEx appended this window at the end. With children A, B, C and B replaced, the list is A,
  // C, this; taking off the last and inserting at 1 gives A, this, C. The minimum keeps the
  // position within the list if handlers ended siblings meanwhile.
  kids.insert(kids.begin() + static_cast<std::ptrdiff_t>(std::min(at, kids.size())), this);
  // The window exists, with the template's text, as the class expects.
  PreSubclassWindow();
  return TRUE;
}

// On the GUI thread a direct call, elsewhere a call that waits for that thread. Pointers in lParam
// therefore stay valid for the receiver, as the sender does not return before the handler has.
LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (AfxIsGuiThread()) return m_hWnd != nullptr ? Deliver(message, wParam, lParam) : 0;
  // The handle travels and not the object: the window may end before the GUI thread gets to the
  // task, and the result is then 0.
  HWND h = m_hWnd;
  LRESULT r = 0;
  AfxCallOnGuiThread([&] {
    if (CWnd* w = FromHandle(h)) r = w->Deliver(message, wParam, lParam);
  });
  return r;
}

// The fork between a procedure set on the window and the message maps. A procedure gets to the
// maps by passing the message on to AfxWndProc.
LRESULT CWnd::Deliver(UINT message, WPARAM wParam, LPARAM lParam) {
  if (m_pfnWndProc != nullptr) return m_pfnWndProc(m_hWnd, message, wParam, lParam);
  return WindowProc(message, wParam, lParam);
}

LRESULT AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  CWnd* w = CWnd::FromHandle(hwnd);
  // Goes to WindowProc and not to Deliver, which would call the window's procedure again and
  // recurse without end.
  return w != nullptr ? w->WindowProc(message, wParam, lParam) : 0;
}

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return proc != nullptr ? proc(hwnd, message, wParam, lParam) : 0;
}

// Describes the innermost message on this thread; outside a message the record is all zeros.
MSG AfxGetCurrentMessage() {
  if (t_current == nullptr) return MSG{nullptr, 0, 0, 0};
  return MSG{reinterpret_cast<HWND>(const_cast<CWnd*>(t_current->wnd)), t_current->message, t_current->wParam,
             t_current->lParam};
}

// Puts a message on the current list for code that handles it outside WindowProc, so that
// AfxGetCurrentMessage and Default find it. The scope belongs on the stack of the same thread,
// because the destructor restores the record that was on top before.
AfxCurrentMessageScope::AfxCurrentMessageScope(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    : m_record{reinterpret_cast<const CWnd*>(hwnd), message, wParam, lParam, t_current} {
  t_current = &m_record;
}

AfxCurrentMessageScope::~AfxCurrentMessageScope() { t_current = m_record.prev; }

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  HWND h = m_hWnd;
  if (h == nullptr) return FALSE;
  // TRUE says that the record was queued, not that it will arrive: the window may end first.
  AfxPostRecord(MSG{h, message, wParam, lParam});
  return TRUE;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // Records the message with its original parameters, so that Default can repeat it from inside a
  // handler. It lies on the stack and is unlinked on the exception path as well; otherwise
  // t_current would point into a frame that has ended.
  Current cur{this, message, wParam, lParam, t_current};
  t_current = &cur;
  LRESULT r = 0;
  try {
    if (!OnWndMsg(message, wParam, lParam, &r)) r = DefWindowProc(message, wParam, lParam);
  } catch (...) {
    t_current = cur.prev;
    throw;
  }
  t_current = cur.prev;
  return r;
}

// Runs the default handling for the message this window is handling now. Records of other windows
// are skipped, since the call can come from a handler nested inside theirs; without a record the
// result is 0.
LRESULT CWnd::Default() {
  for (Current* c = t_current; c != nullptr; c = c->prev)
    if (c->wnd == this) return DefWindowProc(c->message, c->wParam, c->lParam);
  return 0;
}

// TRUE means answered, with the answer in result; FALSE sends the message on to DefWindowProc.
// Commands and notifications have routes of their own, because their entries also match by number
// and code.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (message == WM_COMMAND) {
    if (!OnCommand(wParam, lParam)) return FALSE;
    *result = 0;
    return TRUE;
  }
  if (message == WM_NOTIFY) return OnNotify(wParam, lParam, result);
  // Goes from the most derived class towards the base, and the first matching entry decides: if
  // its function returns FALSE, the base classes are not asked and the default handling follows.
  for (const AFX_MSGMAP* map = GetMessageMap(); map != nullptr;
       map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr)
    for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->pfn != nullptr; ++e)
      if (e->nMessage == message) return e->pfn(this, wParam, lParam, result);
  if (message == WM_DRAWITEM && lParam != 0) {
    // Unanswered here: the owner-drawn control draws itself.
    CWnd* child = FromHandle(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)->hwndItem);
    if (child != nullptr && child != this) return child->OnChildNotify(message, wParam, lParam, result);
  }
  if (message == WM_MEASUREITEM && lParam != 0) {
    // Unanswered here: the owner-drawn control with that number measures.
    CWnd* child = GetDlgItem(static_cast<int>(reinterpret_cast<const MEASUREITEMSTRUCT*>(lParam)->CtlID));
    if (child != nullptr && child != this) return child->OnChildNotify(message, wParam, lParam, result);
  }
  if (message == WM_CTLCOLOREDIT) {
    // Unanswered here: the control may colour itself.
    CWnd* child = FromHandle(reinterpret_cast<HWND>(lParam));
    if (child != nullptr && child != this) return child->OnChildNotify(message, wParam, lParam, result);
  }
  return FALSE;
}

// The control that sent the command is asked first and may keep it; otherwise the maps of this
// window are searched.
BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  UINT id = LOWORD(wParam);
  UINT code = HIWORD(wParam);
  HWND control = reinterpret_cast<HWND>(lParam);
  if (control != nullptr) {
    LRESULT r = 0;
    if (CWnd* c = FromHandle(control); c != nullptr && c->OnChildNotify(WM_COMMAND, wParam, lParam, &r))
      return TRUE;
  } else if (code == 1) {
    // An accelerator's 0x00010064 carries number 100 and code 1. Changing the code lets it find
    // the same entries as the menu command with that number.
    code = CN_COMMAND;  // from an accelerator
  }
  return OnCmdMsg(id, static_cast<int>(code), nullptr, nullptr);
}

// The sending child is asked first, then this window's maps. One entry can serve a range of
// controls, from nID to nLastID with both ends included.
BOOL CWnd::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  const NMHDR* n = reinterpret_cast<const NMHDR*>(lParam);
  if (n == nullptr) return FALSE;
  if (CWnd* child = FromHandle(n->hwndFrom); child != nullptr && child != this &&
                                              child->OnChildNotify(WM_NOTIFY, wParam, lParam, result))
    return TRUE;
  for (const AFX_MSGMAP* map = GetMessageMap(); map != nullptr;
       map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr)
    for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->pfn != nullptr; ++e)
      if (e->nMessage == WM_NOTIFY && e->nCode == n->code && e->nID <= n->idFrom && n->idFrom <= e->nLastID)
        return e->pfn(this, wParam, lParam, result);
  return FALSE;
}

// Offers a control the message its parent received about it. Such entries are stored under
// WM_REFLECT_BASE plus the message, so a control can tell them from messages about its own
// children.
BOOL CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (message == WM_CTLCOLOREDIT) {
    // The edit control's colour message is looked up under the general WM_CTLCOLOR entry, and the
    // function gets CTLCOLOR_EDIT as the kind in place of the handle in lParam.
    for (const AFX_MSGMAP* map = GetMessageMap(); map != nullptr;
         map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr)
      for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->pfn != nullptr; ++e)
        if (e->nMessage == WM_REFLECT_BASE + WM_CTLCOLOR) return e->pfn(this, wParam, CTLCOLOR_EDIT, result);
    return FALSE;
  }
  // The code comes from the header for WM_NOTIFY and otherwise from the high word of wParam, where
  // WM_COMMAND carries it. It has to equal the entry's code.
  UINT code = message == WM_NOTIFY ? reinterpret_cast<const NMHDR*>(lParam)->code : HIWORD(wParam);
  for (const AFX_MSGMAP* map = GetMessageMap(); map != nullptr;
       map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr)
    for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->pfn != nullptr; ++e)
      if (e->nMessage == WM_REFLECT_BASE + message && e->nCode == code)
        return e->pfn(this, wParam, lParam, result);
  return FALSE;
}

// Finds the command entry whose range holds the number and whose code matches, and runs it.
// DoUpdate uses it both to run update handlers and, with handlerInfo set, to ask whether a command
// has a handler.
BOOL CWnd::OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) {
  for (const AFX_MSGMAP* map = GetMessageMap(); map != nullptr;
       map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr)
    for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->pfn != nullptr; ++e)
      if (e->nMessage == WM_COMMAND && e->nCode == static_cast<UINT>(code) && e->nID <= id && id <= e->nLastID) {
        // With handler information the caller only asks whether there is a handler.
        if (handlerInfo != nullptr) return TRUE;
        LRESULT r = 0;
        // Command functions get the number where wParam stands and extra where lParam stands; for
        // an update handler extra is the CCmdUI.
        return e->pfn(this, id, reinterpret_cast<LPARAM>(extra), &r);
      }
  return FALSE;
}

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

namespace {
AfxInputFilter g_inputFilter;  // GUI thread
}  // namespace

// Hands the previous filter back so that the caller can restore it.
AfxInputFilter AfxSetInputFilter(AfxInputFilter filter) {
  AfxInputFilter old = std::move(g_inputFilter);
  g_inputFilter = std::move(filter);
  return old;
}

namespace {
bool IsPointerMessage(UINT m) {
  return m == WM_MOUSEMOVE || m == WM_LBUTTONDOWN || m == WM_LBUTTONUP || m == WM_LBUTTONDBLCLK ||
         m == WM_RBUTTONDOWN || m == WM_RBUTTONUP || m == WM_RBUTTONDBLCLK;
}
CPoint PointOf(LPARAM l) {
  // The signed 16-bit step keeps positions left of or above the window negative: 0x0005FFFF
  // becomes (-1, 5) and not (65535, 5). With the capture such positions are ordinary.
  return CPoint(static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(l))), static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(l))));
}
LPARAM LParamOf(CPoint p) { return MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)); }
}  // namespace

// The way in for pointer and key input. A pointer message may be answered on the way by a scroll
// bar or a frame strip; the others pass the filter and the PreTranslateMessage of the target and
// its parents before they are sent. Each of these steps may run handlers, so the handle is checked
// again between them.
void CWnd::AfxDispatchInput(CWnd* target, UINT message, WPARAM wParam, LPARAM lParam) {
  if (target == nullptr || target->m_hWnd == nullptr) return;
  // A disabled top-level window (a modal wait, a modal dialog's owner) takes
  // no input, nor do its children.
  if (CWnd* top = target->GetTopLevelParent(); top != target && !top->IsWindowEnabled()) return;
  // Handlers may end windows (some free themselves): the handle tells.
  HWND h = target->m_hWnd;
  if (IsPointerMessage(message)) {
    // Told about the window under the pointer, before the capture may change the target.
    AfxPointerOver(target);
    if (!IsWindow(h)) return;
    // The position as the confinement lets it be seen, delivered to the
    // capturing window in its own coordinates.
    CPoint screen = PointOf(lParam);
    target->ClientToScreen(&screen);
    screen = AfxClampToCursorClip(screen);
    AfxSetCursorPos(screen);
    CWnd* capture = GetCapture();
    // The handle has to change together with the target, since the checks below ask about h.
    if (capture != nullptr) target = capture, h = capture->m_hWnd;
    CPoint client = screen;
    // Converted again because clamping may have moved the point and the capture may have changed
    // the window. With the capturing client's origin at (100,50), the screen point (90,60) becomes
    // (-10,10).
    target->ScreenToClient(&client);
    lParam = LParamOf(client);
    if (target->ScrollBarInput(message, client)) return;
    // Over the strips a procedure's frame took (no capture): the hit code's
    // non-client message, in screen coordinates.
    if (capture == nullptr && target->m_pfnWndProc != nullptr && target->m_words.ncInsets != CRect()) {
      CRect inner;
      // The inner area still includes the scroll bars, so just the strips outside it count as
      // non-client here.
      target->GetInnerRect(&inner);
      if (!inner.PtInRect(client)) {
        LRESULT hit = target->SendMessage(WM_NCHITTEST, 0, LParamOf(screen));
        if (!IsWindow(h)) return;
        if (message != WM_LBUTTONUP && message != WM_RBUTTONUP) {
          target->SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(h),
                              MAKELPARAM(static_cast<WORD>(hit), static_cast<WORD>(message)));
          if (!IsWindow(h)) return;
        }
        // The two message families run in the same order, so the offset carries over:
        // WM_LBUTTONDOWN 0x201 - 0x200 + 0xA0 is 0xA1, WM_NCLBUTTONDOWN.
        target->SendMessage(message - WM_MOUSEMOVE + WM_NCMOUSEMOVE, static_cast<WPARAM>(hit), LParamOf(screen));
        return;
      }
    }
    // Windows with a procedure of their own choose the cursor as the
    // pointer moves or presses over them (none while one has the capture).
    if (capture == nullptr && target->m_pfnWndProc != nullptr && message != WM_LBUTTONUP &&
        message != WM_RBUTTONUP) {
      LRESULT hit = target->SendMessage(WM_NCHITTEST, 0, LParamOf(screen));
      if (!IsWindow(h)) return;
      target->SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(h),
                          MAKELPARAM(static_cast<WORD>(hit), static_cast<WORD>(message)));
      if (!IsWindow(h)) return;
    }
    // A press gives the focus to an enabled child with WS_TABSTOP; other windows have to take it
    // in their own handlers. This comes before the press is delivered, so its handler already
    // finds the focus moved.
    if (message == WM_LBUTTONDOWN && (target->m_style & (WS_CHILD | WS_TABSTOP)) == (WS_CHILD | WS_TABSTOP) &&
        target->IsWindowEnabled())
      target->SetFocus();
    if (!IsWindow(h)) return;
  }
  // Called through a copy: a filter that replaces itself with AfxSetInputFilter would otherwise
  // destroy the function object that is still running.
  if (g_inputFilter && AfxInputFilter(g_inputFilter)(target, message, wParam, lParam)) return;
  if (!IsWindow(h)) return;
  MSG msg{h, message, wParam, lParam};
  // From the target up to its top-level window, where the walk stops: an owner beyond it is not
  // asked. The first window that answers TRUE ends the dispatch.
  for (CWnd* p = target; p != nullptr; p = p->GetParent()) {
    if (p->PreTranslateMessage(&msg)) return;
    if ((p->GetStyle() & WS_CHILD) == 0) break;
  }
  // Looked up once more, because a PreTranslateMessage may end the target and still return FALSE.
  if (CWnd* w = FromHandle(h)) w->SendMessage(message, wParam, lParam);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    // The window may be freed by this call, so nothing of it is read afterwards.
    case WM_CLOSE: DestroyWindow(); return 0;
    case WM_SETTEXT:
      m_text = reinterpret_cast<const char*>(lParam) ? reinterpret_cast<const char*>(lParam) : "";
      NotifyPeer(CWndPeerA::text | CWndPeerA::paint);
      return TRUE;
    case WM_GETTEXTLENGTH: return m_text.GetLength();
    case WM_GETTEXT: {
      // At most wParam - 1 bytes and a terminating zero.
      auto* out = reinterpret_cast<char*>(lParam);
      if (out == nullptr || wParam == 0) return 0;
      // One byte is kept for the zero: "Hello" with wParam 4 gives "Hel" and the result 3.
      size_t n = std::min(static_cast<size_t>(m_text.GetLength()), static_cast<size_t>(wParam) - 1);
      memcpy(out, m_text.GetString(), n);
      out[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_PAINT: Draw(GetPaintDC()); return 0;
    case WM_NCCREATE: return TRUE;
    case WM_NCCALCSIZE:
      // The proposed window rectangle becomes the client's inside the
      // standard frame.
      if (lParam != 0 && wParam == FALSE) {
        auto* r = reinterpret_cast<RECT*>(lParam);
        // GetFrameInsets includes the strips that an earlier answer took. They are subtracted
        // again, so the default answer is the standard frame alone.
        CRect i = GetFrameInsets();
        const CRect& nc = m_words.ncInsets;
        r->left += i.left - nc.left, r->top += i.top - nc.top;
        r->right -= i.right - nc.right, r->bottom -= i.bottom - nc.bottom;
      }
      return 0;
    case WM_ERASEBKGND:
      if (m_words.background != nullptr && wParam != 0) {
        CRect client;
        GetClientRect(&client);
        AfxFillBackground(*reinterpret_cast<CDC*>(wParam), client, m_words.background);
      }
      // Answers 1 even without a background, so the caller sees the erasing as done.
      return 1;
    case WM_SETCURSOR:
      // The parent may choose first; then the class's cursor over the client.
      if ((m_style & WS_CHILD) != 0 && m_pParent != nullptr && m_pParent->SendMessage(message, wParam, lParam) != 0)
        return TRUE;
      if (LOWORD(static_cast<uintptr_t>(lParam)) == HTCLIENT && m_words.cursor != nullptr) {
        ::SetCursor(m_words.cursor);
        return TRUE;
      }
      return FALSE;
    // Goes from the outside in: beyond the window, client, scroll bars, caption, and border for
    // what is left. Right and bottom edges do not belong to a rectangle, so neighbouring windows
    // do not both claim a point.
    case WM_NCHITTEST: {
      CPoint screen = PointOf(lParam);
      CRect outer;
      GetWindowRect(&outer);
      if (screen.x < outer.left || screen.x >= outer.right || screen.y < outer.top || screen.y >= outer.bottom)
        return HTNOWHERE;
      CPoint p = screen;
      ScreenToClient(&p);
      auto in = [&](const CRect& r) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; };
      CRect client;
      GetClientRect(&client);
      if (in(client)) return HTCLIENT;
      if (in(GetScrollBarRect(SB_VERT))) return HTVSCROLL;
      if (in(GetScrollBarRect(SB_HORZ))) return HTHSCROLL;
      // Client coordinates are negative above the client area, so the whole strip over it, frame
      // edge included, counts as caption.
      if (p.y < 0 && (m_style & WS_CHILD) == 0 && (m_style & WS_CAPTION) == WS_CAPTION) return HTCAPTION;
      return HTBORDER;
    }
    case WM_SETFONT:
      // Kept as a pointer and not owned: the font has to live as long as the window uses it.
      m_pFont = reinterpret_cast<CFont*>(wParam);
      if (lParam) NotifyPeer(CWndPeerA::paint);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(m_pFont);
    case WM_SETREDRAW:
      m_bRedrawOff = wParam == 0;
      // Requests made while drawing was off were gathered into one flag and now cause a single
      // paint.
      if (!m_bRedrawOff && m_bPaintPending) {
        m_bPaintPending = false;
        NotifyPeer(CWndPeerA::paint);
      }
      return 0;
    case WM_HELP: case WM_CONTEXTMENU:
      // Help and context menus go up to the parent when a child leaves them.
      if ((m_style & WS_CHILD) != 0 && m_pParent != nullptr) return m_pParent->SendMessage(message, wParam, lParam);
      return 0;
    default: return 0;
  }
}

void CWnd::Draw(CDC& dc) {
  // A plain child paints nothing by itself; a top-level window gets the face colour.
  if ((m_style & WS_CHILD) != 0) return;
  CRect r;
  GetClientRect(&r);
  dc.FillSolidRect(r, GetSysColor(COLOR_BTNFACE));
}

CWnd* CWnd::GetDlgItem(int id) const {
  // Searches the direct children, not their children. With a number used twice, the first in order
  // wins.
  for (CWnd* c : m_children)
    if (static_cast<int>(c->m_nID) == id) return c;
  return nullptr;
}

CWnd* CWnd::GetTopLevelParent() {
  // Climbs while the window is a child, so an owner above a top-level window is not reached.
  CWnd* w = this;
  while ((w->m_style & WS_CHILD) != 0 && w->m_pParent != nullptr) w = w->m_pParent;
  return w;
}

void CWnd::SetWindowText(const char* text) {
  // With a window the text goes through WM_SETTEXT, so handlers and procedures see the change;
  // before creation it is just stored for CreateEx's callers.
  if (m_hWnd != nullptr) SendMessage(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
  else m_text = text ? text : "";
}

CSize CWnd::GetFrameExtra() const {
  CRect i = GetFrameInsets();
  return CSize(i.left + i.right, i.top + i.bottom);
}

// The distance from the window's edges to its inner area: the standard frame from the styles plus
// the strips a procedure took. Both coordinate conversion and client size rest on it, so they stay
// consistent.
CRect CWnd::GetFrameInsets() const {
  AfxScreenMetrics m = AfxGetScreenMetrics();
  int edge = 0, caption = 0;
  if ((m_style & WS_CHILD) != 0) {
    edge = (m_style & WS_BORDER) != 0 || (m_exStyle & WS_EX_STATICEDGE) != 0 ? 1 : 0;
  } else {
    // WS_CAPTION consists of two bits, hence the comparison with the whole value. A tool window
    // gets three quarters of the height: 20 becomes 15.
    if ((m_style & WS_CAPTION) == WS_CAPTION) caption = (m_exStyle & WS_EX_TOOLWINDOW) != 0 ? m.caption * 3 / 4 : m.caption;
    // The widest frame is tested first, because the caption style also sets the bits of the two
    // thinner ones.
    if ((m_style & WS_THICKFRAME) != 0) edge = m.frame;
    else if ((m_style & WS_DLGFRAME) != 0 || (m_exStyle & WS_EX_DLGMODALFRAME) != 0) edge = 3;
    else if ((m_style & WS_BORDER) != 0) edge = 1;
  }
  const CRect& nc = m_words.ncInsets;
  return CRect(edge + nc.left, edge + caption + nc.top, edge + nc.right, edge + nc.bottom);
}

// Asks the window how much of the proposed rectangle its client area gets and keeps what goes
// beyond the standard frame. For (0,0,200,100) with a 1-pixel border, the answer (5,1,199,99)
// leaves 4 extra at the left and 0 elsewhere. The result tells whether the strips changed.
bool CWnd::CalcNonClient(const CRect& proposed) {
  CRect before = m_words.ncInsets;
  // Cleared first, so that GetFrameInsets gives the standard frame alone, both here and in the
  // default answer to the message.
  m_words.ncInsets = CRect();
  CRect standard = GetFrameInsets();
  CRect client = proposed;
  SendMessage(WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&client));
  // What the answer took beyond the standard frame (never less than it).
  CRect nc(std::max<LONG>(0, client.left - proposed.left - standard.left),
           std::max<LONG>(0, client.top - proposed.top - standard.top),
           std::max<LONG>(0, proposed.right - standard.right - client.right),
           std::max<LONG>(0, proposed.bottom - standard.bottom - client.bottom));
  m_words.ncInsets = nc;
  // Marks the strips as owed; the next PaintTo sends WM_NCPAINT for them.
  if (nc != CRect()) m_words.ncStale = true;
  if (nc != before) {
    if (m_peer) m_peer->UpdateNonClient();
    return true;
  }
  return false;
}

void CWnd::GetWindowRect(CRect* rect) const {
  // The rectangle of a child is held in its parent's client coordinates, that of a top-level
  // window in screen coordinates. The parent's ClientToScreen calls back here, so the conversion
  // climbs to the top-level window.
  CRect r = m_rect;
  if ((m_style & WS_CHILD) != 0 && m_pParent != nullptr) m_pParent->ClientToScreen(&r);
  *rect = r;
}

void CWnd::GetClientRect(CRect* rect) const {
  CSize extra = GetFrameExtra();
  // Clamped at zero, so a window smaller than its frame has an empty client area and not a
  // negative one. A width of 200 with 3 pixels of frame on both sides and a bar of 17 gives 177.
  LONG w = std::max<LONG>(0, m_rect.Width() - extra.cx), h = std::max<LONG>(0, m_rect.Height() - extra.cy);
  // Shown scroll bars take their strip at the right and the bottom.
  int bar = AfxGetScreenMetrics().scroll;
  if (IsScrollBarShown(SB_VERT)) w = std::max<LONG>(0, w - bar);
  if (IsScrollBarShown(SB_HORZ)) h = std::max<LONG>(0, h - bar);
  *rect = CRect(0, 0, w, h);
}

void CWnd::GetInnerRect(CRect* rect) const {
  CSize extra = GetFrameExtra();
  *rect = CRect(0, 0, std::max<LONG>(0, m_rect.Width() - extra.cx), std::max<LONG>(0, m_rect.Height() - extra.cy));
}

// Adds the window's screen position and its frame. For a parent at (100,100) with an edge of 4 and
// a caption of 20, a borderless child at (10,5) has its client origin at (114,129).
void CWnd::ClientToScreen(CRect* rect) const {
  CRect w;
  GetWindowRect(&w);
  CRect insets = GetFrameInsets();
  LONG dx = w.left + insets.left;
  LONG dy = w.top + insets.top;
  rect->left += dx, rect->right += dx, rect->top += dy, rect->bottom += dy;
}

void CWnd::ScreenToClient(CRect* rect) const {
  // Converts the client origin the other way and subtracts it, so the two directions cannot drift
  // apart.
  CRect origin(0, 0, 0, 0);
  ClientToScreen(&origin);
  rect->left -= origin.left, rect->right -= origin.left, rect->top -= origin.top, rect->bottom -= origin.top;
}

void CWnd::MoveWindow(int x, int y, int cx, int cy, BOOL repaint) { MoveWindow(CRect(x, y, x + cx, y + cy), repaint); }

void CWnd::MoveWindow(const CRect& rect, BOOL) {
  // Compared before m_rect is overwritten. The new rectangle is stored before the messages go out,
  // so their handlers read the new position and size.
  bool sized = rect.Size() != m_rect.Size();
  bool moved = rect.left != m_rect.left || rect.top != m_rect.top;
  m_rect = rect;
  if (m_hWnd == nullptr) return;
  if (moved) SendMessage(WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(rect.left), static_cast<WORD>(rect.top)));
  // The WM_MOVE handler may have ended the window.
  if (m_hWnd != nullptr) AfterGeometryChange(sized);
}

// Works out the new rectangle, lets the window change it through WM_WINDOWPOSCHANGING, applies it
// and reports it with WM_WINDOWPOSCHANGED; showing or hiding comes last. If a handler ends the
// window on the way, the rest is skipped and the answer is still TRUE.
BOOL CWnd::SetWindowPos(const CWnd* after, int x, int y, int cx, int cy, UINT flags) {
  if (m_hWnd == nullptr) return FALSE;
  if ((flags & SWP_NOZORDER) == 0 && after == &wndTopMost) m_exStyle |= WS_EX_TOPMOST;
  if ((flags & SWP_NOZORDER) == 0 && after == &wndNoTopMost) m_exStyle &= ~WS_EX_TOPMOST;
  // A top-level window takes a new serial and so comes to the front of its group, topmost or
  // normal.
  if ((flags & SWP_NOZORDER) == 0 && (m_style & WS_CHILD) == 0) m_zOrder = ++g_zSerial;
  CRect r = m_rect;
  if ((flags & SWP_NOMOVE) == 0) r = CRect(x, y, x + r.Width(), y + r.Height());
  // Follows the move on purpose: the new right and bottom are counted from the moved left and top.
  if ((flags & SWP_NOSIZE) == 0) r.right = r.left + cx, r.bottom = r.top + cy;
  bool clientChanged = false;
  if ((flags & SWP_FRAMECHANGED) != 0 && m_pfnWndProc != nullptr) {
    HWND self = m_hWnd;
    // The procedure is asked again for its strips, against the rectangle the call is about to set.
    clientChanged = CalcNonClient(r);
    if (!IsWindow(self)) return TRUE;
    NotifyPeer(CWndPeerA::geometry | CWndPeerA::paint);
  }
  WINDOWPOS changing{m_hWnd, after != nullptr ? after->m_hWnd : nullptr, r.left, r.top, r.Width(), r.Height(), flags};
  SendMessage(WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&changing));
  if (m_hWnd == nullptr) return TRUE;
  // Read back from the structure, because the handler may have changed position or size.
  r = CRect(changing.x, changing.y, changing.x + changing.cx, changing.y + changing.cy);
  // A frame that took another strip changes the client area: WM_SIZE tells.
  if (clientChanged && r.Size() == m_rect.Size()) {
    m_rect = r;
    // MoveWindow below sends WM_SIZE when the outer size differs; here it does not, so the message
    // is sent for the changed client area.
    AfterGeometryChange(true);
  }
  MoveWindow(r, (flags & SWP_NOREDRAW) == 0);
  if (m_hWnd == nullptr) return TRUE;
  WINDOWPOS pos{m_hWnd, after != nullptr ? after->m_hWnd : nullptr, r.left, r.top, r.Width(), r.Height(), flags};
  SendMessage(WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
  if ((flags & SWP_SHOWWINDOW) != 0) ShowWindow((flags & SWP_NOACTIVATE) != 0 ? SW_SHOWNA : SW_SHOW);
  if ((flags & SWP_HIDEWINDOW) != 0) ShowWindow(SW_HIDE);
  return TRUE;
}

// Informs the peer and, after a change of size, the window. The strips a procedure took have to be
// painted again when the size changed, while a plain move just has the peer place them anew.
void CWnd::AfterGeometryChange(bool sized) {
  NotifyPeer(CWndPeerA::geometry);
  if (m_words.ncInsets != CRect()) {
    if (sized) m_words.ncStale = true;
    if (m_peer) m_peer->UpdateNonClient();
  }
  if (!sized) return;
  CRect c;
  GetClientRect(&c);
  // WM_SIZE carries the client size, not that of the window, in two 16-bit halves.
  SendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(static_cast<WORD>(c.Width()), static_cast<WORD>(c.Height())));
}

// Returns whether the window was visible before. Its own bit counts here, not whether its parents
// are shown.
BOOL CWnd::ShowWindow(int command) {
  BOOL was = (m_style & WS_VISIBLE) != 0;
  if (m_hWnd == nullptr) return was;
  if (command == SW_HIDE) m_style &= ~WS_VISIBLE;
  else m_style |= WS_VISIBLE;
  bool top = (m_style & WS_CHILD) == 0;
  // A window that is already visible keeps its place in the stack.
  if (top && command != SW_HIDE && !was) m_zOrder = ++g_zSerial;
  if (was != ((m_style & WS_VISIBLE) != 0)) NotifyPeer(CWndPeerA::visibility);
  // The other showing commands, SW_SHOWNA among them, make the window visible without activating
  // it.
  if (top && (command == SW_SHOW || command == SW_SHOWNORMAL)) AfxActivate(m_hWnd);
  // Hiding the active window leaves none active; no other window is chosen in its place.
  if (top && command == SW_HIDE && g_active == m_hWnd) AfxActivate(nullptr);
  return was;
}

namespace {
std::atomic<int> g_starterSocket{-1};

// The first window to become active tells the starter, once.
void TellStarter() {
  // The exchange hands the descriptor to one caller and leaves -1 behind, so the byte is sent and
  // the socket closed at most once.
  int fd = g_starterSocket.exchange(-1);
  if (fd < 0) return;
  // Never SIGPIPE: the starter may be gone.
  (void)send(fd, "1", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  close(fd);
}
}  // namespace

// Takes over the descriptor number that the starter left in the environment. TellStarter uses it
// when a window first becomes active.
void AfxTakeStarterSocket() {
  const char* value = getenv(AFX_STARTER_VARIABLE);
  if (value == nullptr) return;
  char* end = nullptr;
  // The end pointer shows whether the whole value was a number: "12x" stops at the x and is
  // refused, as is an empty value. Numbers below 3 are the standard streams.
  long fd = strtol(value, &end, 10);
  // Removed before the value is judged, so programs started from here do not inherit it even when
  // it is refused.
  unsetenv(AFX_STARTER_VARIABLE);
  struct stat st;
  // Only a socket of ours: a stale number must not reach another file.
  if (end == value || *end != 0 || fd < 3 || fd > INT_MAX || fstat(static_cast<int>(fd), &st) != 0 ||
      !S_ISSOCK(st.st_mode))
    return;
  // The descriptor itself must not pass to started programs either: a copy held there would keep
  // the connection open after the close in TellStarter.
  fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
  int old = g_starterSocket.exchange(static_cast<int>(fd));
  if (old >= 0) close(old);
}

// Moves the activation: the old window hears WA_INACTIVE first, then the new one WA_ACTIVE, both
// with the other's handle. Null leaves no window active.
void AfxActivate(HWND hwnd) {
  if (hwnd != nullptr) TellStarter();
  if (g_active == hwnd) return;
  HWND old = g_active;
  // Changed before the messages, so a handler that asks sees the new state and a nested call with
  // the same handle returns at once.
  g_active = hwnd;
  if (CWnd* w = CWnd::FromHandle(old)) {
    w->SendMessage(WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(hwnd));
  }
  // The old window's handler may have moved the activation on.
  if (g_active != hwnd) return;
  if (CWnd* w = CWnd::FromHandle(hwnd)) w->SendMessage(WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(old));
}

CWnd* CWnd::GetActiveWindow() { return FromHandle(g_active); }

CWnd* CWnd::SetActiveWindow() {
  CWnd* old = GetActiveWindow();
  // Activation belongs to top-level windows, so a child activates the one it lies in.
  if (m_hWnd != nullptr) AfxActivate(GetTopLevelParent()->m_hWnd);
  return old;
}

CWnd* CWnd::GetOwner() const {
  // An owner set explicitly counts while its window lives; after that the parent answers again.
  if (CWnd* o = FromHandle(m_hWndOwner)) return o;
  return m_pParent;
}

// Markers for SetWindowPos, which compares their addresses. They have no window of their own.
const CWnd CWnd::wndTopMost;
const CWnd CWnd::wndNoTopMost;

CWnd* CWnd::GetDesktopWindow() {
  static CWnd desktop;
  // Refreshed on each call, so a changed desktop size is seen. The object has no handle and so
  // does not count as a window for IsWindow.
  desktop.m_rect = AfxGetScreenMetrics().desktop;
  return &desktop;
}

BOOL SystemParametersInfo(UINT action, UINT, void* param, UINT) {
  if (action != SPI_GETWORKAREA || param == nullptr) return FALSE;
  AfxScreenMetrics m = AfxGetScreenMetrics();
  *static_cast<RECT*>(param) = m.workArea.IsRectEmpty() ? m.desktop : m.workArea;
  return TRUE;
}

BOOL CWnd::IsWindowVisible() const {
  // A child is visible when its parents are as well. The walk ends at the top-level window, so a
  // hidden owner does not matter.
  for (const CWnd* w = this; w != nullptr; w = (w->m_style & WS_CHILD) ? w->m_pParent : nullptr)
    if ((w->m_style & WS_VISIBLE) == 0 || w->m_hWnd == nullptr) return FALSE;
  return TRUE;
}

BOOL CWnd::EnableWindow(BOOL enable) {
  BOOL wasDisabled = (m_style & WS_DISABLED) != 0;
  if (enable) m_style &= ~WS_DISABLED;
  else m_style |= WS_DISABLED;
  NotifyPeer(CWndPeerA::style | CWndPeerA::paint);
  // Sent just when the state flips, while the peer is told on each call. The return value says
  // whether the window was disabled before.
  if (m_hWnd != nullptr && wasDisabled != ((m_style & WS_DISABLED) != 0)) SendMessage(WM_ENABLE, enable != FALSE);
  return wasDisabled;
}

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT) {
  DWORD old = m_style;
  // The visible bit is masked out of both sets, because showing and hiding must go through
  // ShowWindow. Removing WS_VISIBLE | WS_BORDER thus takes away the border alone. A bit named in
  // both sets ends up set.
  m_style = (m_style & ~(remove & ~WS_VISIBLE)) | (add & ~WS_VISIBLE);
  if (old == m_style) return FALSE;
  NotifyPeer(CWndPeerA::style | CWndPeerA::paint);
  STYLESTRUCT change{old, m_style};
  if (m_hWnd != nullptr) SendMessage(WM_STYLECHANGED, static_cast<WPARAM>(GWL_STYLE), reinterpret_cast<LPARAM>(&change));
  return TRUE;
}

BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT) {
  DWORD old = m_exStyle;
  m_exStyle = (m_exStyle & ~remove) | add;
  if (old == m_exStyle) return FALSE;
  NotifyPeer(CWndPeerA::style | CWndPeerA::paint);
  STYLESTRUCT change{old, m_exStyle};
  if (m_hWnd != nullptr) SendMessage(WM_STYLECHANGED, static_cast<WPARAM>(GWL_EXSTYLE), reinterpret_cast<LPARAM>(&change));
  return TRUE;
}

void CWnd::SetFont(CFont* font, BOOL redraw) {
  if (m_hWnd != nullptr) SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), redraw);
  else m_pFont = font;
}

HICON CWnd::SetIcon(HICON icon, BOOL big) {
  // The window stores the icon without owning it and returns the previous one to the caller.
  HICON& slot = big ? m_hIconBig : m_hIconSmall;
  HICON old = slot;
  slot = icon;
  return old;
}

int CWnd::SetWindowRgn(const CRgn* region, BOOL redraw) {
  // Copied, so the caller may drop its region after the call. Null takes the shape away again.
  m_region = region ? *region : CRgn();
  if (redraw) NotifyPeer(CWndPeerA::paint);
  return 1;
}

void CWnd::Invalidate(BOOL erase) { InvalidateRect(nullptr, erase); }

void CWnd::InvalidateRect(const CRect* rect, BOOL) {
  // Kept unclipped (asking the client rectangle costs, and lists ask once
  // a row): the client area cuts it when read.
  if (rect == nullptr) {
    m_bUpdateAll = true;
  } else if (rect->IsRectEmpty()) {
    return;
  } else if (!m_bUpdateAll) {
    // Gathers the requests into one enclosing rectangle: (0,0,10,10) and (20,5,30,15) become
    // (0,0,30,15). Once the whole window is marked, parts add nothing.
    if (m_updateRect.IsRectEmpty()) {
      m_updateRect = *rect;
    } else {
      m_updateRect.SetRect(std::min(m_updateRect.left, rect->left), std::min(m_updateRect.top, rect->top),
                           std::max(m_updateRect.right, rect->right), std::max(m_updateRect.bottom, rect->bottom));
    }
  }
  // The area is remembered even with drawing off; just the notice to the peer waits for
  // WM_SETREDRAW.
  if (m_bRedrawOff) {
    m_bPaintPending = true;
    return;
  }
  if (rect == nullptr) NotifyPeer(CWndPeerA::paint);
  else if (m_peer) m_peer->UpdateRect(*rect);
}

void CWnd::ValidateRect(const CRect* rect) {
  CRect now;
  // One rectangle cannot express a remainder, so the area is cleared when it is covered completely
  // and otherwise left as it is: with (0,0,50,50) pending, validating (0,0,50,20) changes nothing.
  if (rect == nullptr || !GetUpdateRect(&now) ||
      (rect->left <= now.left && rect->top <= now.top && rect->right >= now.right && rect->bottom >= now.bottom)) {
    m_updateRect = CRect();
    m_bUpdateAll = false;
  }
}

BOOL CWnd::GetUpdateRect(CRect* rect, BOOL) const {
  CRect client, r;
  GetClientRect(&client);
  // Clipped on reading, against the client area as it is now. Marks that lie entirely outside it
  // give FALSE.
  if (m_bUpdateAll) r = client;
  else if (!r.IntersectRect(&m_updateRect, &client)) r = CRect();
  if (rect != nullptr) *rect = r;
  return !r.IsRectEmpty();
}

void CWnd::NotifyPeer(UINT what) const {
  // Windows without a peer, as when no backend is set, skip the notice.
  if (m_peer) m_peer->Update(what);
}

// Dialog units are quarters of the base width and eighths of the base height. With a base of 6 by
// 13, x = 50 becomes 75 and y = 14 becomes 22, as the division drops the fraction.
void CWnd::MapDialogRect(CRect* rect) const {
  CSize base = AfxGetScreenMetrics().dialogBase;
  rect->left = rect->left * base.cx / 4;
  rect->right = rect->right * base.cx / 4;
  rect->top = rect->top * base.cy / 8;
  rect->bottom = rect->bottom * base.cy / 8;
}

// Draws the window into the given context, which handlers get through GetPaintDC while this runs.
// The previous context is put back on the ways out, exceptions included, or later drawing would go
// to a context that may be gone.
void CWnd::PaintTo(CDC& dc) {
  CDC* prev = t_paintDC;
  t_paintDC = &dc;
  try {
    HWND self = m_hWnd;
    // What the paint covers is painted; what it asks meanwhile comes next.
    if (!GetUpdateRect(&m_words.paintRect)) GetClientRect(&m_words.paintRect);
    m_updateRect = CRect();
    m_bUpdateAll = false;
    // A class background is laid first, unless the window erases itself.
    // The strips a procedure took are painted first when owed (on their
    // own surface, through a window DC).
    if (m_words.ncStale && m_pfnWndProc != nullptr && m_words.ncInsets != CRect()) {
      // Cleared before the message, so strips that become stale during WM_NCPAINT are painted
      // again next time.
      m_words.ncStale = false;
      SendMessage(WM_NCPAINT, 1);
      if (!IsWindow(self)) {
        t_paintDC = prev;
        return;
      }
    }
    if (m_words.background != nullptr) SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(&dc));
    if (IsWindow(self)) SendMessage(WM_PAINT);
    if (IsWindow(self)) {
      // Scroll bars, trackers and caret come after WM_PAINT so that they lie on top of the
      // window's own drawing.
      DrawScrollBars(dc);
      for (const CRect& r : m_trackers) dc.InvertRect(r);
      AfxPaintCaret(this, dc);
    }
  } catch (...) {
    t_paintDC = prev;
    throw;
  }
  t_paintDC = prev;
}

void CWnd::InvertTracker(const CRect& rect) {
  // Works like drawing by inversion: a second call with the same rectangle takes it away. The list
  // is kept so that PaintTo can draw the trackers again after the content.
  auto at = std::find(m_trackers.begin(), m_trackers.end(), rect);
  if (at != m_trackers.end()) m_trackers.erase(at);
  else m_trackers.push_back(rect);
  NotifyPeer(CWndPeerA::paint);
}

CWnd* CWnd::GetWindow(UINT command) const {
  // Answers GW_CHILD with the first child; other commands give null.
  if (command == GW_CHILD && !m_children.empty()) return m_children.front();
  return nullptr;
}

int GetClassName(HWND hwnd, char* buffer, int size) {
  CWnd* w = CWnd::FromHandle(hwnd);
  if (w == nullptr || buffer == nullptr || size <= 0) return 0;
  // The size includes the terminating zero: "Button" with size 4 gives "But" and the result 3.
  int n = std::min(w->m_className.GetLength(), size - 1);
  memcpy(buffer, w->m_className.GetString(), static_cast<size_t>(n));
  buffer[n] = 0;
  return n;
}

// Outside a paint the caller gets a context that draws nothing but still measures text, so code
// that just wants sizes works there too.
CDC& CWnd::GetPaintDC() { return t_paintDC ? *t_paintDC : t_nullDC; }

int CWnd::MessageBox(const char* text, const char* caption, UINT type) {
  return AfxShowMessageBox(this, text, caption ? CString(caption) : AfxGetAppName(), type);
}

LRESULT CWnd::SendMessageToDescendants(UINT message, WPARAM wParam, LPARAM lParam) {
  // A copy, since handlers that create or end children change m_children. A child hears the
  // message before its own children do.
  std::vector<CWnd*> kids = m_children;
  for (CWnd* c : kids) {
    c->SendMessage(message, wParam, lParam);
    c->SendMessageToDescendants(message, wParam, lParam);
  }
  return 0;
}

LRESULT CWnd::NotifyParent(NMHDR& header) {
  // Fills in the sender, so callers set the code and whatever follows the header. Without a parent
  // the answer is 0.
  header.hwndFrom = m_hWnd;
  header.idFrom = m_nID;
  if (m_pParent == nullptr) return 0;
  return m_pParent->SendMessage(WM_NOTIFY, m_nID, reinterpret_cast<LPARAM>(&header));
}

void CWnd::UpdateDialogControls(CCmdTarget* target, BOOL disableIfNoHandler) {
  std::vector<CWnd*> kids = m_children;
  for (CWnd* c : kids) {
    // Number 0 and IDC_STATIC are shared by controls that stand for no command, so there is no
    // handler to look for.
    if (c->m_nID == 0 || c->m_nID == IDC_STATIC) continue;
    CCmdUI ui;
    ui.m_nID = c->m_nID;
    ui.m_pOther = c;
    ui.DoUpdate(target, disableIfNoHandler);
  }
}

// --- CCmdUI ---------------------------------------------------------------

void CCmdUI::Enable(BOOL on) {
  // Tells DoUpdate that the state was decided, so the automatic disabling leaves it alone.
  m_bEnableChanged = TRUE;
  if (m_pMenu != nullptr) m_pMenu->EnableMenuItem(m_nIndex, MF_BYPOSITION | (on ? MF_ENABLED : MF_GRAYED));
  if (m_pOther != nullptr) m_pOther->EnableWindow(on);
}

void CCmdUI::SetCheck(int check) {
  if (m_pMenu != nullptr) m_pMenu->CheckMenuItem(m_nIndex, MF_BYPOSITION | (check ? MF_CHECKED : MF_UNCHECKED));
  if (m_pOther != nullptr) m_pOther->SendMessage(0x00F1 /* BM_SETCHECK */, static_cast<WPARAM>(check));
}

void CCmdUI::SetText(const char* text) {
  if (m_pMenu != nullptr && m_nIndex < m_pMenu->Items().size()) {
    // Flags and number are read before the item is removed, because the new item at the same
    // position has to keep them.
    UINT flags = m_pMenu->GetMenuState(m_nIndex, MF_BYPOSITION);
    UINT_PTR id = m_pMenu->GetMenuItemID(static_cast<int>(m_nIndex));
    m_pMenu->RemoveMenu(m_nIndex, MF_BYPOSITION);
    m_pMenu->InsertMenu(m_nIndex, MF_BYPOSITION | flags, id, text);
  }
  if (m_pOther != nullptr) m_pOther->SetWindowText(text);
}

// Lets the target's update handler set the state of a menu item or control. If none ran and the
// caller wants it, the item is enabled according to whether the command has a handler. A target
// that is not a window counts as having none.
BOOL CCmdUI::DoUpdate(CCmdTarget* target, BOOL disableIfNoHandler) {
  m_bEnableChanged = FALSE;
  CWnd* wnd = dynamic_cast<CWnd*>(target);
  BOOL handled = wnd != nullptr && wnd->OnCmdMsg(m_nID, static_cast<int>(CN_UPDATE_COMMAND_UI), this, nullptr);
  if (!handled && disableIfNoHandler && !m_bEnableChanged) {
    // Without an update handler a command is enabled only when something handles it.
    BOOL hasHandler = wnd != nullptr && wnd->OnCmdMsg(m_nID, static_cast<int>(CN_COMMAND), nullptr, this);
    Enable(hasHandler);
  }
  return handled;
}

// --- Frames -----------------------------------------------------------------

BEGIN_MESSAGE_MAP(CFrameWnd, CWnd)
  ON_WM_CREATE()
  ON_WM_CLOSE()
END_MESSAGE_MAP()

BOOL CFrameWnd::Create(const char* className, const char* title, DWORD style, const CRect& rect, CWnd* parent,
                       const char*, DWORD exStyle) {
  // The menu name has no effect here, and the frame gets the number 0.
  return CreateEx(exStyle, className, title, style, rect, parent, 0);
}

BOOL CFrameWnd::OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) {
  return CWnd::OnCmdMsg(id, code, extra, handlerInfo);
}

// Zero lets the creation go on; -1 would make CreateEx end the window.
int CFrameWnd::OnCreate(CREATESTRUCT*) { return 0; }
void CFrameWnd::OnClose() { DestroyWindow(); }
// Frames give themselves up when their window ends. That is why CreateEx and the other callers go
// by a saved handle afterwards and not by the object.
void CFrameWnd::PostNcDestroy() { afx_delete(this); }

BOOL CMiniFrameWnd::CreateEx(DWORD exStyle, const char* className, const char* title, DWORD style,
                             const CRect& rect, CWnd* parent, UINT id, LPVOID param) {
  // The tool window style gives the lower caption computed in GetFrameInsets.
  return CFrameWnd::CreateEx(exStyle | WS_EX_TOOLWINDOW, className, title, style, rect, parent, id, param);
}

bool CFont::CreatePointFont(int tenthsOfPoint, const char* face) {
  LOGFONT lf{};
  // Points to pixels at the screen's resolution; negative: character height.
  lf.lfHeight = -static_cast<LONG>((static_cast<int64_t>(tenthsOfPoint) * AFX_SCREEN_DPI + 360) / 720);
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = DEFAULT_CHARSET;
  // The structure starts zeroed and the last byte is left out, so a long name is cut and still
  // ends in a zero.
  strncpy(lf.lfFaceName, face != nullptr ? face : "", LF_FACESIZE - 1);
  CreateFontIndirect(&lf);
  // Set after CreateFontIndirect, which derives the points from the rounded pixels. At 96 dots per
  // inch, 95 tenths are 13 pixels, which would come back as 10 points; this gives 9.
  m_points = tenthsOfPoint / 10;
  return true;
}

bool CFont::CreateFontIndirect(const LOGFONT* logFont) {
  if (logFont == nullptr) return false;
  m_logFont = *logFont;
  // The caller's name may fill the array completely, so the end is forced here.
  m_logFont.lfFaceName[LF_FACESIZE - 1] = '\0';
  LONG h = m_logFont.lfHeight < 0 ? -m_logFont.lfHeight : m_logFont.lfHeight;
  // The sign of the height is dropped and the pixels are rounded to points: -16 at 96 dots per
  // inch gives 1200 / 96 = 12. A height of 0 asks for the default, 8 points.
  m_points = h == 0 ? 8 : static_cast<int>((static_cast<int64_t>(h) * 72 + AFX_SCREEN_DPI / 2) / AFX_SCREEN_DPI);
  m_created = true;
  return true;
}

int CFont::GetLogFont(LOGFONT* logFont) const {
  // Zero tells the caller that nothing was copied, for a font that was not created or a null
  // target.
  if (!m_created || logFont == nullptr) return 0;
  *logFont = m_logFont;
  return static_cast<int>(sizeof(LOGFONT));
}

CFont* AfxGetStockFont(int object) {
  // The window layer's default font: 8 points of the desktop's sans face.
  static CFont gui("Sans Serif", 8);
  static CFont ansi("Sans Serif", 8);
  if (object == DEFAULT_GUI_FONT) return &gui;
  if (object == ANSI_VAR_FONT) return &ansi;
  // The system font is the layer's default face too.
  if (object == SYSTEM_FONT) return &gui;
  return nullptr;
}

// Chooses the frontmost visible top-level window at the point, then goes down to the innermost
// visible child there. Disabled windows are found as well.
CWnd* CWnd::WindowFromPoint(CPoint point) {
  auto contains = [&](const CWnd* w) {
    CRect r;
    w->GetWindowRect(&r);
    return w->IsWindowVisible() && point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom;
  };
  CWnd* found = nullptr;
  {
    // The lock is held while the windows are examined, so nothing called inside may use IsWindow
    // or FromHandle: they take the same lock, which is not recursive.
    std::lock_guard<std::mutex> g(live().lock);
    auto above = [](const CWnd* a, const CWnd* b) {
      bool ta = (a->m_exStyle & WS_EX_TOPMOST) != 0, tb = (b->m_exStyle & WS_EX_TOPMOST) != 0;
      // The topmost group goes before the serial: a topmost window with serial 3 lies above a
      // normal one with serial 9.
      return ta != tb ? ta : a->m_zOrder > b->m_zOrder;
    };
    for (const CWnd* w : live().windows)
      if ((w->m_style & WS_CHILD) == 0 && contains(w) && (found == nullptr || above(w, found)))
        found = const_cast<CWnd*>(w);
  }
  // Down through the children: the first in order lies on top.
  for (bool deeper = found != nullptr; deeper;) {
    deeper = false;
    for (CWnd* c : found->m_children)
      if (contains(c)) {
        // The loop still runs over the children of the previous window, so it must be left here
        // and started again with those of the new one.
        found = c;
        deeper = true;
        break;
      }
  }
  return found;
}
