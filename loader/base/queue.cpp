// The bounded ring and the named priority message queue.
#include "loader/base/base.h"

namespace loader {

// -------------------------------------------------------------------- CLFFifo

CLFFifo::CLFFifo(int32_t capacity) : m_FreeSlots(0), m_Items(0) {
  // With a capacity of zero or less no ring is built, and both counts stay at 0 until Alloc is
  // called.
  if (capacity > 0) Alloc(capacity);
}

CLFFifo::~CLFFifo() { free(m_pRing); }

void CLFFifo::Alloc(int32_t capacity) {
  free(m_pRing);
  m_pRing = static_cast<void**>(calloc(static_cast<size_t>(capacity), sizeof(void*)));
  if (!m_pRing) AllocFailure("lffifo", 258);
  m_Capacity = capacity;
  m_pEnd = m_pRing + capacity;
  Reset();
}

// Forgets items still in the ring without freeing them. Free slots plus items start out equal to
// the capacity.
void CLFFifo::Reset() {
  m_pWrite = m_pRead = m_pRing;
  m_FreeSlots.Reset(m_Capacity);
  m_Items.Reset(0);
}

void CLFFifo::Put(void* item, bool& closed) {
  m_FreeSlots.Wait(closed);
  if (closed) return;
  // The store and the cursor move share one flag hold, so cells are filled in cursor order and a
  // reader never reaches an unwritten one. Readers use their own flag, so one Put and one Get can
  // overlap.
  m_WriteFlag.Take();
  *m_pWrite = item;
  // With three slots the cursor runs 0, 1, 2, 0.
  if (++m_pWrite == m_pEnd) m_pWrite = m_pRing;
  m_WriteFlag.Release();
  m_Items.Release();
}

void* CLFFifo::Get(bool& closed) {
  m_Items.Wait(closed);
  if (closed) return nullptr;
  m_ReadFlag.Take();
  void* item = *m_pRead;
  if (++m_pRead == m_pEnd) m_pRead = m_pRing;
  m_ReadFlag.Release();
  m_FreeSlots.Release();
  return item;
}

// ------------------------------------------------------------------ CMsgQueue

namespace {

// Queues by name; a second queue of a name is not entered.
struct QueueList {
  CCritSect lock;
  TList<CMsgQueue*> list{16};
};

QueueList& Queues() {
  static QueueList q;
  return q;
}

}  // namespace

CMsgQueue::CMsgQueue(const char* name) : m_Pool(sizeof(Node), 100), m_Items(0), m_Room(0) {
  if (name)
    snprintf(m_Name, sizeof m_Name, "%s", name);
  else
    snprintf(m_Name, sizeof m_Name, "MSGQ%p", static_cast<void*>(this));
  QueueList& q = Queues();
  CCritSectGuard g(q.lock);
  // Lookup enters the same lock again, so CCritSect has to be re-enterable by its owner.
  if (!Lookup(m_Name)) q.list.AddTail(this);
}

CMsgQueue::~CMsgQueue() {
  {
    // Leaves the list before the messages go, so Lookup cannot return a queue that is being
    // emptied.
    QueueList& q = Queues();
    CCritSectGuard g(q.lock);
    if (auto* n = q.list.Find(this)) q.list.Remove(n);
  }
  CCritSectGuard g(m_Lock);
  DropMessages();
}

CMsgQueue* CMsgQueue::Lookup(const char* name) {
  QueueList& q = Queues();
  CCritSectGuard g(q.lock);
  for (auto* n = q.list.Head(); n; n = n->next)
    if (strcmp(n->item->m_Name, name) == 0) return n->item;
  return nullptr;
}

// Returns 0 when the message is queued, 1 when the wait ran out and 2 when the queue is closed.
int CMsgQueue::Add(void* message, int32_t priority) {
  m_Lock.Enter();
  if (m_Closed) {
    m_Lock.Leave();
    return 2;
  }
  uint32_t waitMs = m_WaitMs;
  uint32_t remaining = waitMs;
  // With a limit of 10 the eleventh message still enters and the next adder waits. The test
  // repeats after each wake because another adder may have filled the place first.
  while (m_Count > m_Limit) {
    // Announced before the lock is left, so a Get that runs before the wait begins still releases
    // room for this adder.
    ++m_Announced;
    m_Lock.Leave();
    bool closed = false;
    if (waitMs) {
      uint32_t start = GetTicks();
      bool got = m_Room.TimedWait(remaining, closed);
      if (closed) return 2;
      if (!got) {
        WithdrawAnnounce();
        return 1;
      }
      uint32_t spent = GetTicks() - start;
      if (spent >= remaining) return 1;
      remaining -= spent;
    } else {
      m_Room.Wait(closed);
      if (closed) return 2;
    }
    m_Lock.Enter();
  }
  Node* node = static_cast<Node*>(m_Pool.Alloc());
  node->message = message;
  node->priority = priority;
  node->next = nullptr;
  // The list runs from high to low priority, and equals keep their arrival order. Adding 3 to 5,
  // 3, 1 gives 5, 3, 3, 1 with the new one second of the pair.
  if (!m_pHead) {
    m_pHead = m_pTail = node;
  } else if (m_pTail->priority >= priority) {
    m_pTail->next = node;
    m_pTail = node;
  } else if (m_pHead->priority < priority) {
    node->next = m_pHead;
    m_pHead = node;
  } else {
    Node* after = m_pHead;
    while (after->next && after->next->priority >= priority) after = after->next;
    node->next = after->next;
    after->next = node;
  }
  ++m_Count;
  m_Items.Release();
  m_Lock.Leave();
  return 0;
}

void* CMsgQueue::Get(int& status, uint32_t ms) {
  uint32_t start = GetTicks();
  for (;;) {
    bool closed = false;
    if (ms == 0) {
      m_Items.Wait(closed);
    } else {
      // The unsigned sum survives a wrap of the tick counter. Start 1000, ms 500 and now 1600 give
      // -100, which becomes a poll without waiting.
      int32_t left = static_cast<int32_t>(start + ms - GetTicks());
      if (left < 0) left = 0;
      if (!m_Items.TimedWait(static_cast<uint32_t>(left), closed) && !closed) {
        status = 1;
        return nullptr;
      }
    }
    if (closed) {
      status = 2;
      return nullptr;
    }
    CCritSectGuard g(m_Lock);
    // A Clear between the wake and the lock takes the message away: wait again.
    Node* n = m_pHead;
    if (!n) continue;
    m_pHead = n->next;
    if (!m_pHead) m_pTail = nullptr;
    --m_Count;
    void* message = n->message;
    m_Pool.Free(n);
    if (m_Count <= m_Limit && m_Announced > 0) {
      --m_Announced;
      m_Room.Release();
    }
    status = 0;
    return message;
  }
}

void CMsgQueue::SetLimit(int32_t limit, uint32_t waitMs) {
  CCritSectGuard g(m_Lock);
  m_Limit = limit;
  // Zero keeps the earlier wait time.
  if (waitMs) m_WaitMs = waitMs;
}

void CMsgQueue::Close() {
  CCritSectGuard g(m_Lock);
  m_Closed = true;
  m_Items.Close();
  // Adders waiting for room would otherwise wait for ever.
  m_Room.Close();
}

void CMsgQueue::Clear() {
  CCritSectGuard g(m_Lock);
  DropMessages();
  bool wasClosed = m_Closed;
  m_Closed = false;
  m_Items.Reset(0);
  m_Room.Reset(0);
  if (wasClosed) {
    // Adders woken by Close return without withdrawing, so their announces are dropped here.
    m_Announced = 0;
  } else {
    // The queue is empty now: every announced adder may go.
    for (; m_Announced > 0; --m_Announced) m_Room.Release();
  }
}

void CMsgQueue::DropMessages() {
  while (Node* n = m_pHead) {
    m_pHead = n->next;
    // Frees the node only; the message it points to is not touched.
    m_Pool.Free(n);
  }
  m_pTail = nullptr;
  m_Count = 0;
}

// A timed-out adder takes back its announce, or the room a reader gave it
// meanwhile, so no later adder passes a full queue.
void CMsgQueue::WithdrawAnnounce() {
  CCritSectGuard g(m_Lock);
  if (m_Announced > 0) {
    --m_Announced;
    return;
  }
  // No announce is left, so a reader has already turned it into room, which is taken here without
  // blocking.
  bool closed = false;
  m_Room.TimedWait(0, closed);
}

int32_t CMsgQueue::Count() {
  CCritSectGuard g(m_Lock);
  return m_Count;
}

}  // namespace loader
