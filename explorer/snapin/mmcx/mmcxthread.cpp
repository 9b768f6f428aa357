// The console thread's window, the busy cursor and the global consoles.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "explorer/snapin/mmcx/mmcx.h"
#include "platform/win/wnd.h"

namespace {

// A notification on its way to the console thread. Posted ones are freed
// by the window; sent ones live on the sender's stack.
struct Notify {
  // Holds the very interface pointer that call casts back to: an IComponent, IComponentData or
  // IXNode kept as its IUnknown base. Another IUnknown of the same object could have a different
  // address and break the cast.
  ComPtr<IUnknown> target;
  ComPtr<IDataObject> object;
  UINT event;
  LPARAM arg, param;
  HRESULT result = -1;
  // Sent ones: the sender waits for done.
  std::mutex lock;
  std::condition_variable cv;
  bool done = false;
};

HRESULT call(UINT message, Notify& n) {
  try {
    switch (message) {
      case MMCX_SEND_COMPONENT:
      case MMCX_POST_COMPONENT:
        return static_cast<IComponent*>(n.target.get())->Notify(n.object.get(), n.event, n.arg, n.param);
      case MMCX_SEND_COMPONENTDATA:
      case MMCX_POST_COMPONENTDATA:
        return static_cast<IComponentData*>(n.target.get())->Notify(n.object.get(), n.event, n.arg, n.param);
      default:
        return static_cast<IXNode*>(n.target.get())->OnNotify(n.event, n.arg, n.param);
    }
  } catch (...) {
    // Keeps an exception out of the window procedure. It would also skip the step that sets done
    // and leave a sender waiting.
    return E_UNEXPECTED;
  }
}

class ThreadWindow : public CWnd {
 public:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    // Both tests work on ranges, so the component data id has to lie between the component and the
    // node id in each group.
    if (message >= MMCX_SEND_COMPONENT && message <= MMCX_SEND_NODE) {
      Notify* n = reinterpret_cast<Notify*>(lParam);
      HRESULT hr = call(message, *n);
      // The lock is held while waking: the Notify lies on the sender's stack, and the sender
      // cannot return and destroy the condition variable before this thread lets go.
      std::lock_guard<std::mutex> g(n->lock);
      n->result = hr;
      n->done = true;
      n->cv.notify_all();
      return 0;
    }
    if (message >= MMCX_POST_COMPONENT && message <= MMCX_POST_NODE) {
      // Takes over what post released, so the Notify and its references are freed on the console
      // thread, also after a failed call.
      std::unique_ptr<Notify> n(reinterpret_cast<Notify*>(lParam));
      n->result = call(message, *n);
      return 0;
    }
    return CWnd::WindowProc(message, wParam, lParam);
  }
};

struct ThreadState {
  std::mutex lock;
  // Never destroyed: it lives until the process ends, past the window
  // layer's own statics.
  ThreadWindow* window = nullptr;
  std::thread::id consoleThread;
};
ThreadState& threadState() {
  static ThreadState s;
  return s;
}

HRESULT post(UINT message, std::unique_ptr<Notify> n) {
  CWnd* w = threadState().window;
  if (w == nullptr) return E_UNEXPECTED;
  // The pointer is passed while n still owns it, so a refused message is freed here on return.
  if (!w->PostMessage(message, 0, reinterpret_cast<LPARAM>(n.get()))) return E_FAIL;
  // The console thread may have deleted the Notify by now; release only forgets the pointer and
  // does not read it.
  n.release();  // the window frees it
  return S_OK;
}

// Makes the call on the console thread and returns its result. The Notify can live on this stack
// because the function does not leave before done is set.
HRESULT send(UINT message, IUnknown* target, IDataObject* object, UINT event, LPARAM arg, LPARAM param) {
  ThreadState& s = threadState();
  Notify n;
  n.target = ComPtr<IUnknown>(target);
  n.object = ComPtr<IDataObject>(object);
  n.event = event;
  n.arg = arg;
  n.param = param;
  // On the console thread a wait would block the very thread that has to handle the message, so
  // the call is made directly. Without a window it runs on the caller's thread.
  if (s.window == nullptr || std::this_thread::get_id() == s.consoleThread) return call(message, n);
  if (!s.window->PostMessage(message, 0, reinterpret_cast<LPARAM>(&n))) return E_FAIL;
  std::unique_lock<std::mutex> l(n.lock);
  // The predicate covers a call that finished before the wait began, as well as spurious wake-ups.
  n.cv.wait(l, [&] { return n.done; });
  return n.result;
}

// The busy cursor.
class CursorWindow : public CWnd {
 public:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

struct CursorState {
  std::mutex lock;  // "MMCX_Cursor_Lock": the busy flag is per process
  std::unique_ptr<CursorWindow> window;
  bool busy = true;
  UINT delay = 800;
  HCURSOR busyCursor = nullptr, normalCursor = nullptr;
};
CursorState& cursorState() {
  static CursorState s;
  return s;
}

LRESULT CursorWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_TIMER) {
    CursorState& c = cursorState();
    std::lock_guard<std::mutex> g(c.lock);
    // The timer goes on ticking until it is killed; a tick that finds the flag already clear
    // leaves the cursor alone.
    if (c.busy) {
      SetCursor(c.normalCursor);
      c.busy = false;
    }
    return 0;
  }
  return CWnd::WindowProc(message, wParam, lParam);
}

struct Globals {
  std::mutex lock;
  IConsole2* console = nullptr;
  IConsole2* active = nullptr;
};
Globals& globals() {
  static Globals g;
  return g;
}

// The slot owns one reference to its console. Setting the same pointer again leaves the count as
// it is, and null empties the slot.
void replace(IConsole2** slot, IConsole2* next) {
  IConsole2* old;
  {
    std::lock_guard<std::mutex> g(globals().lock);
    if (*slot == next) return;
    if (next != nullptr) next->AddRef();
    old = *slot;
    *slot = next;
  }
  // Released outside the lock: the last release can run code that comes back to these globals, and
  // std::mutex is not recursive.
  if (old != nullptr) old->Release();
}

}  // namespace

// The calling thread becomes the console thread, and it has to pump messages for posted and sent
// notifications to arrive. Later calls keep the first window.
HRESULT MmcXCreateThreadWindow() {
  ThreadState& s = threadState();
  std::lock_guard<std::mutex> g(s.lock);
  if (s.window != nullptr) return S_OK;
  WNDCLASS wc{};
  wc.lpszClassName = "MMCX_Thread_Window";
  AfxRegisterClass(&wc);
  auto w = std::make_unique<ThreadWindow>();
  if (!w->CreateEx(0, "MMCX_Thread_Window", "", WS_POPUP, CRect(0, 0, 0, 0), nullptr, 0)) return E_FAIL;
  s.consoleThread = std::this_thread::get_id();
  s.window = w.release();
  return S_OK;
}

// The node has to offer IDataObject, which is queried here on the posting thread. The receiver is
// tried as component data first, so an object with both interfaces is notified as that.
HRESULT MmcXPostNotify(IUnknown* componentOrData, IUnknown* node, UINT event, LPARAM arg, LPARAM param) {
  if (componentOrData == nullptr || node == nullptr) return E_FAIL;
  auto n = std::make_unique<Notify>();
  if (FAILED(node->QueryInterface(IID_IDataObject, n->object.outVoid()))) return E_FAIL;
  UINT message = MMCX_POST_COMPONENTDATA;
  if (FAILED(componentOrData->QueryInterface(IID_IComponentData, n->target.outVoid()))) {
    message = MMCX_POST_COMPONENT;
    if (FAILED(componentOrData->QueryInterface(IID_IComponent, n->target.outVoid()))) return E_FAIL;
  }
  n->event = event;
  n->arg = arg;
  n->param = param;
  return post(message, std::move(n));
}

// value and arg reach the node's OnNotify as its arg and param, in this order.
HRESULT MmcXPostNodeEvent(IXNode* node, UINT event, LPARAM value, LPARAM arg) {
  if (node == nullptr) return E_POINTER;
  auto n = std::make_unique<Notify>();
  n->target = ComPtr<IUnknown>(node);
  n->event = event;
  n->arg = value;
  n->param = arg;
  return post(MMCX_POST_NODE, std::move(n));
}

HRESULT MmcXSendComponentNotify(IComponent* component, IDataObject* object, UINT event, LPARAM arg, LPARAM param) {
  return send(MMCX_SEND_COMPONENT, component, object, event, arg, param);
}

HRESULT MmcXSendComponentDataNotify(IComponentData* data, IDataObject* object, UINT event, LPARAM arg,
                                    LPARAM param) {
  return send(MMCX_SEND_COMPONENTDATA, data, object, event, arg, param);
}

HRESULT MmcXSendNodeNotify(IXNode* node, UINT event, LPARAM arg, LPARAM param) {
  return send(MMCX_SEND_NODE, node, nullptr, event, arg, param);
}

HRESULT MmcXCreateCursorWindow() {
  CursorState& c = cursorState();
  std::lock_guard<std::mutex> g(c.lock);
  if (c.window != nullptr) return S_OK;
  WNDCLASS wc{};
  wc.lpszClassName = "MMCX_Cursor_Window";
  AfxRegisterClass(&wc);
  auto w = std::make_unique<CursorWindow>();
  if (!w->CreateEx(0, "MMCX_Cursor_Window", "", WS_POPUP, CRect(0, 0, 0, 0), nullptr, 0)) return E_FAIL;
  c.busyCursor = LoadCursor(nullptr, MAKEINTRESOURCE(32650));  // the application-starting cursor
  // Falls back to the wait cursor when the other one cannot be loaded.
  if (c.busyCursor == nullptr) c.busyCursor = LoadCursor(nullptr, IDC_WAIT);
  c.normalCursor = LoadCursor(nullptr, IDC_ARROW);
  c.window = std::move(w);
  return S_OK;
}

HRESULT MmcXBusyCursorOn() {
  CursorState& c = cursorState();
  std::lock_guard<std::mutex> g(c.lock);
  if (c.window == nullptr) return S_FALSE;
  if (!c.busy) {
    SetCursor(c.busyCursor);
    c.busy = true;
  }
  return S_OK;
}

HRESULT MmcXBusyCursorTimer() {
  CursorState& c = cursorState();
  std::lock_guard<std::mutex> g(c.lock);
  if (c.window == nullptr) return S_FALSE;
  // The id is the same on each call, so a running countdown starts over: the normal cursor returns
  // one delay after the last call, not after the first.
  c.window->SetTimer(0, c.delay);
  return S_OK;
}

void MmcXDestroyCursorWindow() {
  std::unique_ptr<CursorWindow> gone;
  {
    CursorState& c = cursorState();
    std::lock_guard<std::mutex> g(c.lock);
    gone = std::move(c.window);
  }
  // The window is destroyed after the lock is dropped, because its WindowProc takes the same lock
  // for a timer message.
  if (gone != nullptr) {
    gone->KillTimer(0);
    gone->DestroyWindow();
  }
}

// Counts from the next MmcXBusyCursorTimer on; a timer that is already running keeps its interval.
void MmcXSetCursorDelay(UINT millis) {
  std::lock_guard<std::mutex> g(cursorState().lock);
  cursorState().delay = millis;
}

bool MmcXCursorBusy() {
  std::lock_guard<std::mutex> g(cursorState().lock);
  return cursorState().busy;
}

void MmcXSetGlobalConsole(IConsole2* console) { replace(&globals().console, console); }
void MmcXSetActiveComponent(IConsole2* console) { replace(&globals().active, console); }
// The pointer is borrowed: no reference is added, so the caller must not release it.
IConsole2* MmcXGlobalConsole() {
  std::lock_guard<std::mutex> g(globals().lock);
  return globals().console;
}
IConsole2* MmcXActiveComponent() {
  std::lock_guard<std::mutex> g(globals().lock);
  return globals().active;
}
