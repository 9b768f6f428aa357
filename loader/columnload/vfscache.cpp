// The temporary file system's page cache and its write-behind thread.
//
// A page being evicted keeps a fault record {page, old key, new key} until
// its old content is in a writer slot and its new content is loaded: a
// lookup of either key waits on the page's lock meanwhile, so no thread
// loads a key from the store while its newest bytes are still on the way.
#include <errno.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "loader/columnload/vfs.h"

namespace loader {

namespace {
// The first two are bits of a page lock's state, the next two are results of Lock and values for a
// waiter's status. kLocked and kGranted are both 0x40 but live in different fields, so a result
// must not be tested against the state names.
constexpr int32_t kInvalid = 0x80;
constexpr int32_t kLocked = 0x40;
constexpr int32_t kGranted = 0x40;
constexpr int32_t kRetry = 0x20;
constexpr int32_t kNormal = 1;
constexpr int32_t kFault = 8;
constexpr int32_t kSlotFree = 0;
constexpr int32_t kSlotPending = 1;
constexpr int32_t kSlotWriting = 2;
constexpr size_t kWriterStack = 0x40000;
}  // namespace

// ------------------------------------------------------------ CVFSASYNCSTOR
std::string CVFSASYNCSTOR::CRWMsgQueue::NextName() {
  // The counter is shared by all instances, so two queues never get the same name; the atomic
  // increment keeps that true when file systems are built on several threads.
  static std::atomic<int32_t> counter{0};
  return "CVFSASYNCSTOR::CRWMsgQueue::" + std::to_string(counter.fetch_add(1));
}

CVFSASYNCSTOR::CRWMsgQueue::CRWMsgQueue(int32_t pageLength)
    : CMsgQueue(NextName().c_str()), m_nPageLength(pageLength) {}

// The slot count is the quotient plus one, so any positive byte count gives at least one slot:
// 65536 bytes with pages of 8192 give 9. Slot buffers are slices of one allocation, slot i
// starting at i times the page size.
CVFSASYNCSTOR::CVFSASYNCSTOR(CVFSSTOR& store, int32_t pageSize, int64_t asyncBytes)
    : m_Store(store), m_nPage(pageSize), m_Free(pageSize), m_Pending(pageSize) {
  if (asyncBytes <= 0) return;
  const int64_t slots = asyncBytes / pageSize + 1;
  m_nSlots = static_cast<int32_t>(std::min<int64_t>(slots, INT32_MAX / 2));
  m_pMemory.reset(new char[static_cast<size_t>(m_nSlots) * static_cast<size_t>(pageSize)]);
  m_Slots.resize(static_cast<size_t>(m_nSlots));
  for (int32_t i = 0; i < m_nSlots; i++) {
    m_Slots[static_cast<size_t>(i)].buffer = m_pMemory.get() + static_cast<size_t>(i) * static_cast<size_t>(pageSize);
    m_Free.Add(&m_Slots[static_cast<size_t>(i)]);
  }
  // Without a writer nothing would ever empty the pending queue, so a failed start turns the
  // object inactive and calls go directly to the store.
  if (!m_Writer.Start(WriterMain, this, "VFSCache", kWriterStack)) m_nSlots = 0;
}

CVFSASYNCSTOR::~CVFSASYNCSTOR() {
  // Closing the pending queue makes the writer's Get report a status, which ends its loop. The
  // wait must come before the members go, because the writer uses the slots, the lock and both
  // queues.
  m_Pending.Close();
  m_Free.Close();
  m_Writer.WaitForAll();
  m_Threads.DeleteAll();
}

void CVFSASYNCSTOR::WriterMain(void* self) {
  auto* a = static_cast<CVFSASYNCSTOR*>(self);
  for (;;) {
    int status = 0;
    auto* slot = static_cast<slot_t*>(a->m_Pending.Get(status));
    if (status != 0) break;
    {
      std::lock_guard<std::mutex> g(a->m_Lock);
      // From here on PageWrite and RangeWrite leave this buffer alone, as they change pending
      // slots only. The buffer therefore stays constant during the store write below, which runs
      // without the lock.
      slot->state = kSlotWriting;
      a->m_pWriting = slot;
    }
    errno = 0;
    if (a->m_Store.Write(slot->key, slot->buffer, a->m_nPage) != a->m_nPage) {
      int32_t none = 0;
      const int32_t e = errno ? errno : EIO;
      // The exchange succeeds only while the value is still 0, so the first error is kept and
      // later ones are just traced.
      a->m_nFailure.compare_exchange_strong(none, e, std::memory_order_acq_rel);
      LOADER_TRACE(kTraceError, "VFSCache: write of the page at %lld failed, errno %d",
                   static_cast<long long>(slot->key), e);
    }
    {
      std::lock_guard<std::mutex> g(a->m_Lock);
      auto it = a->m_ByKey.find(slot->key);
      // While this slot was being written, PageWrite may have queued a newer slot for the same
      // key. The index then points to that one and must keep doing so, or reads would go to the
      // store and miss the newer bytes.
      if (it != a->m_ByKey.end() && it->second == slot) a->m_ByKey.erase(it);
      a->m_pWriting = nullptr;
      slot->state = kSlotFree;
      slot->key = -1;
    }
    a->m_Written.notify_all();
    // The slot goes back last, after its key and state are reset and the index has let go of it,
    // so whoever takes it next owns a buffer no reader can find.
    a->m_Free.Add(slot);
  }
}

CVFSASYNCSTOR::slot_t* CVFSASYNCSTOR::NewestSlot(int64_t key) {
  auto it = m_ByKey.find(key);
  return it == m_ByKey.end() ? nullptr : it->second;
}

// Keeps at most one pending slot per key. A page already pending is overwritten in place; one
// being written is left alone and gets a second slot, which the writer reaches later, so the newer
// bytes land last.
int64_t CVFSASYNCSTOR::PageWrite(int64_t key, const void* buffer) {
  if (!IsActive()) return m_Store.Write(key, buffer, m_nPage);
  {
    std::lock_guard<std::mutex> g(m_Lock);
    slot_t* s = NewestSlot(key);
    if (s && s->state == kSlotPending) {
      memcpy(s->buffer, buffer, static_cast<size_t>(m_nPage));
      return m_nPage;
    }
  }
  int status = 0;
  // Taken without m_Lock, because the writer needs that lock to finish a slot and return it;
  // waiting here with the lock held would block both threads.
  auto* slot = static_cast<slot_t*>(m_Free.Get(status));
  if (status != 0) {
    errno = EIO;
    return -1;
  }
  // No lock is needed for this copy: the slot is in neither the index nor the pending queue yet.
  memcpy(slot->buffer, buffer, static_cast<size_t>(m_nPage));
  std::lock_guard<std::mutex> g(m_Lock);
  slot_t* s = NewestSlot(key);
  if (s && s->state == kSlotPending) {  // queued by another thread meanwhile
    memcpy(s->buffer, buffer, static_cast<size_t>(m_nPage));
    m_Free.Add(slot);
    return m_nPage;
  }
  slot->key = key;
  slot->state = kSlotPending;
  m_ByKey[key] = slot;
  // Queued under the same lock that published the slot in the index, so no other thread can see a
  // pending slot that is not in the queue.
  m_Pending.Add(slot, 0);
  return m_nPage;
}

// A slot being written serves reads as well, since its bytes do not change. The copy is made under
// the lock because the writer must take it before it can release the slot for reuse. A key missing
// from the index has no newer bytes waiting here, so the store is read.
int64_t CVFSASYNCSTOR::PageRead(int64_t key, void* buffer) {
  if (IsActive()) {
    std::lock_guard<std::mutex> g(m_Lock);
    if (slot_t* s = NewestSlot(key)) {
      memcpy(buffer, s->buffer, static_cast<size_t>(m_nPage));
      return m_nPage;
    }
  }
  return m_Store.Read(key, buffer, m_nPage);
}

// Splits the range between pending slots and the store. With pages of 4096, offset 1000, length
// 8000 and only key 4096 pending, bytes 4096 to 8191 go into that slot, while 1000 to 4095 and
// 8192 to 8999 are written directly: 4096 + 3096 + 808 = 8000.
int64_t CVFSASYNCSTOR::RangeWrite(int64_t offset, const void* source, int64_t length) {
  if (!IsActive()) return m_Store.Write(offset, source, length);
  if (length <= 0) return 0;
  const char* src = static_cast<const char*>(source);
  const int64_t end = offset + length;
  std::vector<write_t>& covered = m_Threads.Get()->covered;
  covered.clear();
  {
    std::unique_lock<std::mutex> g(m_Lock);
    // A slot on its way to the store must land before bytes written beside
    // it, or its older page would overwrite them.
    m_Written.wait(g, [&] {
      if (!m_pWriting) return true;
      const int64_t k = m_pWriting->key;
      // No wait is needed if the page being written lies outside the range, or if a newer slot of
      // its key exists: that slot takes the bytes and is written afterwards.
      return k + m_nPage <= offset || k >= end || NewestSlot(k) != m_pWriting;
    });
    for (int64_t k = offset - offset % m_nPage; k < end; k += m_nPage) {
      slot_t* s = NewestSlot(k);
      if (!s || s->state != kSlotPending) continue;
      const int64_t from = std::max(k, offset);
      const int64_t to = std::min(k + m_nPage, end);
      memcpy(s->buffer + (from - k), src + (from - offset), static_cast<size_t>(to - from));
      // Keys are visited in ascending order, so the list comes out sorted by offset, which the
      // walk over the gaps below relies on.
      covered.push_back({from, to - from});
    }
  }
  int64_t placed = 0;
  int64_t at = offset;
  bool failed = false;
  // Writes the gap from at up to the given offset. After a short or failed write it does nothing
  // more, so placed remains the length of an unbroken run from the start of the range, even if
  // later slots already hold their bytes.
  auto direct = [&](int64_t to) {
    if (failed || to <= at) return;
    const int64_t w = m_Store.Write(at, src + (at - offset), to - at);
    if (w > 0) placed += w;
    failed = w != to - at;
  };
  for (const write_t& c : covered) {
    direct(c.offset);
    if (failed) break;
    placed += c.length;
    at = c.offset + c.length;
  }
  direct(end);
  covered.clear();
  return placed;
}

int32_t CVFSASYNCSTOR::Outstanding() {
  std::lock_guard<std::mutex> g(m_Lock);
  // The index holds one slot per key, so a slot being written that a newer one has replaced is
  // added separately. One key with an older slot in writing and a newer one pending counts as 2.
  return static_cast<int32_t>(m_ByKey.size()) + (m_pWriting && NewestSlot(m_pWriting->key) != m_pWriting ? 1 : 0);
}

// ------------------------------------------------------ CVFSCACHE::CPageLock
CVFSCACHE::CPageLock::CPageLock(int32_t pages)
    : m_Entries(static_cast<size_t>(pages)), m_Sections(static_cast<size_t>(std::min(pages, 1024))) {
  // Neighbouring pages share a section. Rounding up keeps the section index in range: 3000 pages
  // give 1024 sections of 3 pages, and page 2999 falls in section 999. At least one page is
  // required, or the division fails.
  const int32_t sections = std::min(pages, 1024);
  m_nPerSection = (pages + sections - 1) / sections;
}

// The record is on the waiter's stack and may vanish as soon as the semaphore is released. The
// semaphore pointer is therefore read first, the status is set before the release, and callers
// fetch next before calling.
void CVFSCACHE::CPageLock::Wake(waiter_t* w, int32_t status) {
  CSemaphore* sem = w->sem;
  w->status = status;
  sem->Release();
}

void CVFSCACHE::CPageLock::Append(entry_t& e, waiter_t* w) {
  w->next = nullptr;
  if (e.tail) e.tail->next = w; else e.head = w;
  e.tail = w;
}

int32_t CVFSCACHE::CPageLock::Lock(int32_t page, int32_t mode, bool cancelFaults) {
  CCritSect& cs = Section(page);
  entry_t& e = m_Entries[static_cast<size_t>(page)];
  waiter_t self{mode, 0, ThreadSemaphore(), nullptr};
  cs.Enter();
  if (e.state & kInvalid) {
    cs.Leave();
    return kRetry;
  }
  if (!(e.state & kLocked)) {
    e.state |= kLocked;
    cs.Leave();
    return kGranted;
  }
  waiter_t* before = nullptr;
  waiter_t* fault = e.head;
  // Finds the first queued fault request, remembering the waiter before it so the queue can be cut
  // there.
  while (fault && !(fault->mode & kFault)) {
    before = fault;
    fault = fault->next;
  }
  if (fault) {
    if (mode & kFault) {
      cs.Leave();
      return kRetry;
    }
    // A hit wants the page under its present key, so the eviction queued for it is called off.
    // Everything from the first fault on is sent to retry, normal waiters included: with N1, F, N2
    // queued, a new hit N3 leaves N1, N3.
    if (cancelFaults) {
      if (before) before->next = nullptr; else e.head = nullptr;
      e.tail = before;
      while (fault) {
        waiter_t* next = fault->next;
        Wake(fault, kRetry);
        fault = next;
      }
    }
  }
  Append(e, &self);
  cs.Leave();
  bool closed = false;
  // The section is released before sleeping, since the holder needs it in Unlock to hand the page
  // over.
  self.sem->Wait(closed);
  return self.status;
}

void CVFSCACHE::CPageLock::Unlock(int32_t page) {
  CCritSectGuard g(Section(page));
  entry_t& e = m_Entries[static_cast<size_t>(page)];
  // On a handover the locked bit stays set, so a thread arriving between the release and the
  // waiter's wake-up queues instead of slipping in.
  if (waiter_t* w = e.head) {
    e.head = w->next;
    if (!e.head) e.tail = nullptr;
    Wake(w, kGranted);
  } else {
    e.state &= ~kLocked;
  }
}

void CVFSCACHE::CPageLock::Claim(int32_t page) {
  CCritSectGuard g(Section(page));
  m_Entries[static_cast<size_t>(page)].state = kLocked;
}

// Once the mark is set, new Lock calls are refused, while waiters already queued stay queued until
// the page is released or handed on. False comes about when another drop holds the page and ends
// in ReleaseInvalid.
bool CVFSCACHE::CPageLock::Invalidate(int32_t page) {
  CCritSect& cs = Section(page);
  entry_t& e = m_Entries[static_cast<size_t>(page)];
  waiter_t self{kNormal, 0, ThreadSemaphore(), nullptr};
  cs.Enter();
  e.state |= kInvalid;
  if (!(e.state & kLocked)) {
    e.state |= kLocked;
    cs.Leave();
    return true;
  }
  // First in line: the holder hands the page to the drop, not to a reader.
  self.next = e.head;
  e.head = &self;
  if (!e.tail) e.tail = &self;
  cs.Leave();
  bool closed = false;
  self.sem->Wait(closed);
  return self.status == kGranted;
}

void CVFSCACHE::CPageLock::Revalidate(int32_t page) {
  CCritSectGuard g(Section(page));
  m_Entries[static_cast<size_t>(page)].state &= ~kInvalid;
}

void CVFSCACHE::CPageLock::ReleaseInvalid(int32_t page) {
  CCritSectGuard g(Section(page));
  entry_t& e = m_Entries[static_cast<size_t>(page)];
  e.state = kInvalid;
  waiter_t* w = e.head;
  e.head = e.tail = nullptr;
  while (w) {
    waiter_t* next = w->next;
    Wake(w, kRetry);
    w = next;
  }
}

int32_t CVFSCACHE::CPageLock::State(int32_t page) {
  CCritSectGuard g(Section(page));
  return m_Entries[static_cast<size_t>(page)].state;
}

// ---------------------------------------------------------------- CVFSCACHE
CVFSCACHE::CVFSCACHE(CVFSSTOR& store, int32_t pageSize, int64_t cacheBytes, int64_t asyncBytes)
    : m_nPage(pageSize),
      m_nPages(static_cast<int32_t>(std::min<int64_t>(cacheBytes / pageSize + 1, INT32_MAX / 2))),
      m_pMemory(new char[static_cast<size_t>(m_nPages) * static_cast<size_t>(pageSize)]),
      m_Pages(static_cast<size_t>(m_nPages)),
      m_ChainPool(sizeof(chain_t), m_nPages, "CVFSCACHE chains"),
      m_Locks(m_nPages),
      m_Async(store, pageSize, asyncBytes) {
  // Runs downwards because each page is pushed at the front, so page 0 is the first one taken.
  for (int32_t i = m_nPages - 1; i >= 0; i--) {
    page_t& p = m_Pages[static_cast<size_t>(i)];
    p.buffer = m_pMemory.get() + static_cast<size_t>(i) * static_cast<size_t>(pageSize);
    p.nextFree = m_pFree;
    m_pFree = &p;
  }
}

CVFSCACHE::~CVFSCACHE() {
  for (chain_t*& head : m_Chains) {
    while (chain_t* c = head) {
      head = c->next;
      m_ChainPool.Free(c);
    }
  }
  m_Threads.DeleteAll();
}

CVFSCACHE::page_t* CVFSCACHE::Lookup(int64_t key) {
  // The chain is the block number modulo 1024, so blocks 0 and 1024 share chain 0 and the full key
  // has to be compared.
  for (chain_t* c = m_Chains[(key / m_nPage) & 1023]; c; c = c->next)
    if (c->page->key == key) return c->page;
  return nullptr;
}

// The chain is picked from p->key, so the key must be set before the insert.
void CVFSCACHE::HashInsert(page_t* p) {
  auto* c = static_cast<chain_t*>(m_ChainPool.Alloc());
  chain_t*& head = m_Chains[(p->key / m_nPage) & 1023];
  c->page = p;
  c->next = head;
  head = c;
}

// Uses the page's current key to find the chain: call it before changing the key, or the entry
// stays behind in the old chain. The pointer to the link lets the head and later entries be
// removed alike.
void CVFSCACHE::HashRemove(page_t* p) {
  for (chain_t** c = &m_Chains[(p->key / m_nPage) & 1023]; *c; c = &(*c)->next) {
    if ((*c)->page != p) continue;
    chain_t* dead = *c;
    *c = dead->next;
    m_ChainPool.Free(dead);
    return;
  }
}

// Has no effect on a page outside the use order, whose links are null and which is neither end.
// ToHead depends on this for pages fresh from the free list.
void CVFSCACHE::Unlink(page_t* p) {
  if (p->newer) p->newer->older = p->older; else if (m_pNewest == p) m_pNewest = p->older;
  if (p->older) p->older->newer = p->newer; else if (m_pOldest == p) m_pOldest = p->newer;
  p->newer = p->older = nullptr;
}

void CVFSCACHE::ToHead(page_t* p) {
  if (m_pNewest == p) return;
  Unlink(p);
  p->older = m_pNewest;
  if (m_pNewest) m_pNewest->newer = p;
  m_pNewest = p;
  if (!m_pOldest) m_pOldest = p;
}

// With a page given, the key is ignored and callers pass -1; with a null page, either key of a
// record matches.
TList<CVFSCACHE::faultlist_t::fault_t>::Node* CVFSCACHE::FindFault(const page_t* page, int64_t key) {
  for (auto* n = m_Faults.list.Head(); n; n = n->next)
    if (page ? n->item.page == page : (n->item.newKey == key || n->item.oldKey == key)) return n;
  return nullptr;
}

// Returns the page holding the offset with its lock held, which the caller must release. Each pass
// either finds the key in the chains or in a fault record and waits for that page, or takes a free
// or the oldest page and loads it. Whenever the page changed during a wait, the search starts
// over.
CVFSCACHE::page_t* CVFSCACHE::GetPage(int64_t offset) {
  // Rounds down to the page start: offset 10000 with pages of 4096 gives key 8192.
  const int64_t k = offset - offset % m_nPage;
  for (;;) {
    m_Lock.Enter();
    page_t* p = Lookup(k);
    bool hit = p != nullptr;
    if (!p) {
      if (auto* f = FindFault(nullptr, k)) p = f->item.page;
    }
    if (p) {
      ToHead(p);
      m_Lock.Leave();
      // A page found in the chains cancels a queued eviction. One found only through a fault
      // record must not, as this thread may be waiting for the very key that eviction will load.
      if (m_Locks.Lock(Index(p), kNormal, hit) != kGranted) {
        YieldThread();
        continue;
      }
      if (p->key != k) {  // evicted or re-keyed while we waited
        m_Locks.Unlock(Index(p));
        continue;
      }
      return p;
    }
    int64_t oldKey = -1;
    bool dirty = false;
    TList<faultlist_t::fault_t>::Node* fault = nullptr;
    if (m_pFree) {
      p = m_pFree;
      m_pFree = p->nextFree;
      p->nextFree = nullptr;
      p->key = k;
      p->dirty = false;
      HashInsert(p);
      ToHead(p);
      // The page is locked before the cache lock is released, so a thread that finds the new key
      // in the chains waits until the content is loaded.
      m_Locks.Claim(Index(p));
      fault = m_Faults.list.AddTail({p, -1, k});
      m_Lock.Leave();
    } else {
      p = m_pOldest;
      // This page is already being loaded or evicted by another thread, so it is no candidate now.
      if (FindFault(p, -1)) {
        m_Lock.Leave();
        YieldThread();
        continue;
      }
      // Moved to the front so that the next thread in need of a page picks a different one. The
      // record is added before waiting for the lock, so other threads asking for k wait for this
      // page instead of evicting one too.
      ToHead(p);
      fault = m_Faults.list.AddTail({p, p->key, k});
      m_Lock.Leave();
      if (m_Locks.Lock(Index(p), kFault, false) != kGranted) {
        CCritSectGuard g(m_Lock);
        m_Faults.list.Remove(fault);
        continue;
      }
      m_Lock.Enter();
      if (Lookup(k)) {  // a freed page took the key meanwhile
        m_Faults.list.Remove(fault);
        m_Lock.Leave();
        m_Locks.Unlock(Index(p));
        continue;
      }
      // Read again under the page lock: the page may have changed key or become dirty since it was
      // chosen.
      oldKey = p->key;
      dirty = p->dirty;
      fault->item.oldKey = oldKey;
      HashRemove(p);
      p->key = k;
      p->dirty = false;
      HashInsert(p);
      m_Lock.Leave();
    }
    errno = 0;
    // The old bytes must be in a slot or the store before PageRead reuses the buffer. The record
    // still names the old key, so threads asking for it wait until then.
    if (dirty && m_Async.PageWrite(oldKey, p->buffer) != m_nPage) {
      // Nothing is lost: the page goes back to its old key, still dirty.
      const int32_t e = errno ? errno : EIO;
      {
        CCritSectGuard g(m_Lock);
        HashRemove(p);
        p->key = oldKey;
        p->dirty = true;
        HashInsert(p);
        m_Faults.list.Remove(fault);
      }
      m_Locks.Unlock(Index(p));
      // Set last, because the cleanup calls may have changed errno.
      errno = e;
      return nullptr;
    }
    if (m_Async.PageRead(k, p->buffer) != m_nPage) {
      const int32_t e = errno ? errno : EIO;
      {
        CCritSectGuard g(m_Lock);
        HashRemove(p);
        Unlink(p);
        p->key = -1;
        m_Faults.list.Remove(fault);
      }
      // Waiters on the page are sent to retry and look the key up afresh. The previous content is
      // not lost, since a dirty page was handed to the writer above.
      Free(p);
      errno = e;
      return nullptr;
    }
    {
      CCritSectGuard g(m_Lock);
      m_Faults.list.Remove(fault);
    }
    return p;
  }
}

int64_t CVFSCACHE::Read(int64_t offset, void* buffer, int64_t length) {
  if (int32_t e = m_Async.Failure()) {
    errno = e;
    return -1;
  }
  char* out = static_cast<char*>(buffer);
  int64_t done = 0;
  while (done < length) {
    page_t* p = GetPage(offset + done);
    if (!p) break;
    // With pages of 4096, offset 5000 and length 6000, the first pass copies 3192 bytes from
    // position 904 of page 4096 and the second 2808 from the start of page 8192.
    const int64_t in = (offset + done) - p->key;
    const int64_t n = std::min(length - done, m_nPage - in);
    memcpy(out + done, p->buffer + in, static_cast<size_t>(n));
    UnlockPage(p, false);
    done += n;
  }
  return done;
}

int64_t CVFSCACHE::Write(int64_t offset, const void* buffer, int64_t length) {
  if (int32_t e = m_Async.Failure()) {
    errno = e;
    return -1;
  }
  const char* in = static_cast<const char*>(buffer);
  bool haveFree;
  {
    CCritSectGuard g(m_Lock);
    haveFree = m_pFree != nullptr;
  }
  // Decided once per call: a write that starts while a page is free goes through GetPage for its
  // whole length, even if it uses up the free pages and begins to evict.
  if (haveFree) {
    int64_t done = 0;
    while (done < length) {
      page_t* p = GetPage(offset + done);
      if (!p) break;
      const int64_t at = (offset + done) - p->key;
      const int64_t n = std::min(length - done, m_nPage - at);
      memcpy(p->buffer + at, in + done, static_cast<size_t>(n));
      UnlockPage(p, true);
      done += n;
    }
    return done;
  }
  // A full cache: bytes of cached pages go into them, the rest past the
  // cache, so a big write does not evict the whole cache. Pages are locked
  // in page order, the same for every thread.
  const int64_t end = offset + length;
  thread_t* t = m_Threads.Get();
  std::vector<page_t*>& held = t->pages;
  for (;;) {
    held.clear();
    {
      CCritSectGuard g(m_Lock);
      for (int64_t k = offset - offset % m_nPage; k < end; k += m_nPage) {
        if (page_t* p = Lookup(k)) held.push_back(p);
        if (auto* f = FindFault(nullptr, k)) held.push_back(f->item.page);  // being loaded or written out
      }
    }
    std::sort(held.begin(), held.end());
    // A page can be collected twice, through its key and through its fault record. Locking it a
    // second time would make this thread wait for itself.
    held.erase(std::unique(held.begin(), held.end()), held.end());
    size_t locked = 0;
    bool again = false;
    for (; locked < held.size(); locked++) {
      page_t* p = held[locked];
      if (m_Locks.Lock(Index(p), kNormal, true) != kGranted) {
        again = true;
        break;
      }
      // The page was dropped or took another key while this thread waited, so the collected list
      // is out of date. All locks are given back and the range is scanned again.
      if (p->key < 0 || p->key + m_nPage <= offset || p->key >= end) {
        m_Locks.Unlock(Index(p));
        again = true;
        break;
      }
    }
    if (!again) break;
    for (size_t i = 0; i < locked; i++) m_Locks.Unlock(Index(held[i]));
    YieldThread();
  }
  // Address order was for locking; the gaps between cached pages need key order. With pages of
  // 4096, a write of 12288 bytes at 0 and only page 4096 cached yields the stretches 0 to 4095 and
  // 8192 to 12287.
  std::sort(held.begin(), held.end(), [](const page_t* a, const page_t* b) { return a->key < b->key; });
  std::vector<write_t>& writes = t->writes;
  writes.clear();
  int64_t placed = 0;
  int64_t at = offset;
  for (page_t* p : held) {
    if (p->key > at) writes.push_back({at, p->key - at, in + (at - offset)});
    const int64_t from = std::max(p->key, offset);
    const int64_t to = std::min(p->key + m_nPage, end);
    memcpy(p->buffer + (from - p->key), in + (from - offset), static_cast<size_t>(to - from));
    UnlockPage(p, true);
    placed += to - from;
    at = to;
  }
  if (at < end) writes.push_back({at, end - at, in + (at - offset)});
  // Runs after the last page lock is released, so waiting for the writer or the store holds up no
  // reader of these pages.
  for (const write_t& w : writes) {
    const int64_t n = m_Async.RangeWrite(w.offset, w.source, w.length);
    if (n > 0) placed += n;
    if (n != w.length) break;
  }
  writes.clear();
  held.clear();
  return placed;
}

// The page is invalid before it is free: a thread taking it from the free
// list must find its lock with no state of the drop left.
void CVFSCACHE::Free(page_t* p) {
  m_Locks.ReleaseInvalid(Index(p));
  CCritSectGuard g(m_Lock);
  p->nextFree = m_pFree;
  m_pFree = p;
}

// Works on the cache alone: a copy of the page that already waits in a writer slot is still
// written. A key that is not cached ends the call at once.
void CVFSCACHE::DropPage(int64_t key) {
  for (;;) {
    page_t* p;
    {
      CCritSectGuard g(m_Lock);
      p = Lookup(key);
    }
    if (!p) return;
    if (!m_Locks.Invalidate(Index(p))) continue;  // dropped meanwhile
    m_Lock.Enter();
    if (p->key != key || FindFault(p, -1)) {
      // Re-keyed by an eviction before the drop held it: it is another
      // block's page now.
      m_Lock.Leave();
      // Done while the page is still held. If the mark stayed, later Lock calls on a page in use
      // would be refused.
      m_Locks.Revalidate(Index(p));
      m_Locks.Unlock(Index(p));
      YieldThread();
      continue;
    }
    // Must come before the key is reset, since the key selects the chain.
    HashRemove(p);
    Unlink(p);
    p->key = -1;
    p->dirty = false;
    m_Lock.Leave();
    Free(p);
    return;
  }
}

void CVFSCACHE::DropPages(const CVFSFBA& fba) {
  // Widened before multiplying: block 600000 with pages of 8192 gives 4915200000, more than 32
  // bits hold.
  for (CVFSFBA::Cursor c = fba.First(); c.node; c = fba.Next(c)) DropPage(int64_t{fba.At(c)} * m_nPage);
}

}  // namespace loader
