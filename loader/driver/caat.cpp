// Column-at-a-time loading: every column of the table on its own column-load
// session, a column thread and a loader thread per column handing two
// halves back and forth; the narrowest columns load from memory while rows
// arrive, the others are spooled to unlinked temporary files and loaded
// widest first as slots free up.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/library/api/cliapi.h"
#include "client/library/engapi.h"
#include "loader/driver/driver.h"
#include "loader/driver/rowparts.h"
#include "loader/driver/units.h"

namespace loader {

namespace {

// An auto-reset event: a wait takes the signal.
struct Event {
  std::mutex m;
  std::condition_variable cv;
  bool set = false;
  void Signal() {
    {
      std::lock_guard<std::mutex> g(m);
      set = true;
    }
    cv.notify_one();
  }
  void Wait() {
    std::unique_lock<std::mutex> g(m);
    cv.wait(g, [&] { return set; });
    set = false;
  }
};

struct Half {
  std::vector<char> data;
  int32_t rows = 0;
};

constexpr int32_t kStateStarted = 2;
constexpr int32_t kStateEnd = 3;

}  // namespace

struct CaatColumn {
  int32_t number = 0;  // from 1
  std::string name;
  sqlvar var{};        // type and length as the chunk holds the column
  int32_t width = 0;   // bytes of one value in the chunk
  int32_t fd = -1;     // spool file; -1 loads from memory
  Half halves[2];
  std::atomic<int32_t> state{0};
  Event ready, done;
  std::thread thread;
  std::atomic<int32_t> result{0};     // of the last load call
  std::atomic<int32_t> status{0};     // 114 after a failed login or call
  std::atomic<bool> printed{false};
  std::string error, sqlstate;        // of that failure, printed by the main thread
  int32_t apiRc = 0;
  int64_t startMs = 0;
  int64_t halfRows = 0;
  bool started = false;
};

struct CaatBatch {
  CDataLoader* l = nullptr;
  std::vector<std::unique_ptr<CaatColumn>> columns;  // in table order
  std::vector<CaatColumn*> order;                    // memory ones first
  int32_t threads = 0;
  int32_t memory = 0;
  // A column session's login, first load call and logout one at a time:
  // the server reads the joined connections' state at a login while a
  // column's first call writes it.
  std::mutex gate;
  // The slot record.
  std::mutex slotMutex;
  std::condition_variable slotEvent;
  int32_t running = 0;
  bool slotFlag = true;
  // A load of no rows ends no column: the server refuses to end one then.
  bool emptyLoad = false;
};

namespace {

bool Interrupted(CDataLoader& l) { return (l.m_RunFlags.load() & kRunInterrupt) != 0; }
int32_t Seconds(int64_t sinceMs) { return static_cast<int32_t>((LoaderNowMs() - sinceMs) / 1000); }

void Timing(CDataLoader& l, const char* what, const CaatColumn& c) {
  if (!l.m_pTimingFile) return;
  fprintf(l.m_pTimingFile, "%s %03d   %06d (%3d) %s\n", what, c.number, Seconds(l.m_StartMs), Seconds(c.startMs),
          c.name.c_str());
  fflush(l.m_pTimingFile);
}

// The loader thread: sends each half the column thread or the main thread
// hands over; the end state sends an empty half as the column's last call.
void LoaderThread(CaatBatch* b, CaatColumn* c, uint32_t session) {
  CDataLoader& l = *b->l;
  printf("Column %3d Begin         %s\n", c->number, c->name.c_str());
  fflush(stdout);
  const int32_t receipt = static_cast<int32_t>(l.m_pSession->ca.Receipt);
  bool sent = false;
  for (;;) {
    c->ready.Wait();
    const int32_t s = c->state.load();
    const bool last = s == kStateEnd;
    Half& h = c->halves[last ? 0 : s];
    if (last) h.rows = 0;
    sqlda* area = CliSqldaAlloc(1);
    int32_t rc = -1;
    engapica ca{};
    ca.Receipt = session;
    if (area) {
      area->sqln = area->sqld = 1;
      area->sqlvar[0] = c->var;
      area->sqlvar[0].sqldata = h.data.empty() ? nullptr : h.data.data();
      area->sqlvar[0].sqlind = nullptr;
      area->sqlrows = h.rows;
      // Failed once: the column's server side has its error; later halves
      // are not sent.
      if (c->result.load() < 0) {
        rc = c->result.load();
      } else if (last && b->emptyLoad) {
        rc = 0;
      } else {
        std::unique_lock<std::mutex> joining(b->gate, std::defer_lock);
        if (!sent) joining.lock();
        rc = EngApiLoadcolumn(&ca, c->number, area, receipt);
        sent = true;
      }
      CliSqldaFree(area, 0);
    }
    if (rc < 0 && c->result.load() >= 0) {
      c->sqlstate = ca.szSQLState;
      c->error = area ? ca.szError : "out of memory";
      c->apiRc = rc;
      c->result.store(rc);
    }
    if (last) break;
    c->done.Signal();
  }
  c->done.Signal();
}

// Reads a spooled column's file into the two halves in turn.
void ReadSpool(CaatBatch* b, CaatColumn* c) {
  CDataLoader& l = *b->l;
  const int64_t block = c->halfRows * c->width;
  int32_t which = 0;
  while (!Interrupted(l)) {
    Half& h = c->halves[which];
    int64_t got = 0;
    while (got < block) {
      const ssize_t r = read(c->fd, h.data.data() + got, static_cast<size_t>(block - got));
      if (r <= 0) break;
      got += r;
    }
    h.rows = static_cast<int32_t>(got / c->width);
    if (h.rows > 0) {
      c->done.Wait();
      if (c->result.load() < 0) {
        c->done.Signal();  // kept for the end state
        break;
      }
      c->state.store(which);
      c->ready.Signal();
    }
    if (got < block) break;
    which ^= 1;
  }
}

void ColumnThread(CaatBatch* b, CaatColumn* c) {
  CDataLoader& l = *b->l;
  engapica ca{};
  ca.Receipt = l.m_pSession->ca.Receipt;
  int32_t rc;
  {
    std::lock_guard<std::mutex> alone(b->gate);
    rc = CliColumnLoadOpen(&ca, &l.m_pSession->net);
  }
  if (rc < 0) {
    c->apiRc = rc;
    c->sqlstate = ca.szSQLState;
    c->error = ca.szError;
    c->result.store(rc);
    c->status.store(114);
    c->done.Signal();  // the main thread waits for no half of this column
  } else {
    const uint32_t session = ca.Receipt;
    bool rewound = true;
    if (c->fd >= 0 && lseek(c->fd, 0, SEEK_SET) != 0) rewound = false;
    if (!rewound) {
      c->status.store(70);
    } else {
      std::thread loaderThread(LoaderThread, b, c, session);
      if (c->fd >= 0) {
        ReadSpool(b, c);
        close(c->fd);
        c->fd = -1;
        printf("Column %3d Loaded  (%3d) %s\n", c->number, Seconds(c->startMs), c->name.c_str());
        fflush(stdout);
        Timing(l, "Column", *c);
        c->done.Wait();
        c->state.store(kStateEnd);
        c->ready.Signal();
      }
      loaderThread.join();
      for (Half& h : c->halves) std::vector<char>().swap(h.data);
      if (c->result.load() >= 0) {
        printf("Column %3d Indexed (%3d) %s\n", c->number, Seconds(c->startMs), c->name.c_str());
        fflush(stdout);
        Timing(l, "Index ", *c);
      } else {
        c->status.store(114);
      }
    }
    engapica close{};
    close.Receipt = session;
    std::lock_guard<std::mutex> alone(b->gate);
    CliColumnLoadClose(&close);
  }
  std::lock_guard<std::mutex> g(b->slotMutex);
  --b->running;
  if (!b->slotFlag) {
    b->slotFlag = true;
    b->slotEvent.notify_all();
  }
}

void Start(CaatBatch* b, CaatColumn* c) {
  c->startMs = LoaderNowMs();
  c->state.store(kStateStarted);
  c->done.Signal();  // nothing handed over yet: the first half is free
  c->started = true;
  c->thread = std::thread(ColumnThread, b, c);
}

// The first failure of a column, printed once by the main thread.
int32_t Report(CDataLoader& l, CaatColumn& c) {
  int32_t s = c.status.load();
  if (s == 0 && c.result.load() < 0) s = 114;
  if (s == 0) return 0;
  if (c.printed.exchange(true)) return s;
  if (c.apiRc < 0) l.PrintApiError(c.apiRc, c.sqlstate.c_str(), c.error.c_str(), nullptr);
  else l.PrintMessage(true, s);
  l.m_nReportedStatus = s;
  return s;
}

}  // namespace

std::vector<int32_t> CaatOrder(const std::vector<int32_t>& widths, int32_t threads, int32_t* memory) {
  const int32_t n = static_cast<int32_t>(widths.size());
  std::vector<int32_t> order(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) order[static_cast<size_t>(i)] = i;
  int32_t m = threads / 4;
  if (m == 0) m = 1;
  else if (m == 1) m = 2;
  if (m < n) {
    auto width = [&](int32_t i) { return widths[static_cast<size_t>(i)]; };
    std::stable_sort(order.begin(), order.end(), [&](int32_t x, int32_t y) { return width(x) < width(y); });
    m = std::min(m, std::max(n / 4, 1));
    std::stable_sort(order.begin() + m, order.end(), [&](int32_t x, int32_t y) { return width(x) > width(y); });
  }
  *memory = std::min(m, n);
  return order;
}

void CaatBatchDeleter::operator()(CaatBatch* b) const {
  if (!b) return;
  for (auto& c : b->columns) {
    if (c->started && c->thread.joinable()) c->thread.join();
    if (c->fd >= 0) close(c->fd);
  }
  delete b;
}

CaatBatchPtr CaatBegin(CDataLoader& l, const sqlda* values, const std::vector<LoadColumn>& columns,
                       int32_t* status) {
  *status = 0;
  CaatBatchPtr b(new CaatBatch);
  b->l = &l;
  b->threads = std::clamp(l.m_nLoadThreads, 2, 32);
  const LoadDescriptors* d = TyldApiDescriptors();
  const int32_t n = static_cast<int32_t>(columns.size());
  for (int32_t i = 0; i < n; ++i) {
    auto c = std::make_unique<CaatColumn>();
    c->number = i + 1;
    c->name = columns[static_cast<size_t>(i)].name;
    // Typed as BindChunk types the chunk, which may not have been bound yet.
    c->var = values->sqlvar[i];
    if (d && static_cast<size_t>(i) < d->layout.size()) {
      const DATA_DESC& at = d->layout[static_cast<size_t>(i)];
      c->width = at.width;
      c->var.sqltype = at.alignment == 64 ? kSqlBinary : c->var.sqltype;
      c->var.sqllen = at.alignment == 64 ? at.width - 4 : at.width;
    }
    b->columns.push_back(std::move(c));
  }
  std::vector<int32_t> widths;
  for (const auto& c : b->columns) widths.push_back(c->width);
  int32_t memory = 0;
  b->order.clear();
  for (int32_t i : CaatOrder(widths, b->threads, &memory)) b->order.push_back(b->columns[static_cast<size_t>(i)].get());
  b->memory = memory;
  const std::string folder = l.m_TempDrive.substr(0, l.m_TempDrive.find(';'));
  for (int32_t k = b->memory; k < n; ++k) {
    CaatColumn* c = b->order[static_cast<size_t>(k)];
    char name[4096];
    snprintf(name, sizeof name, "%s/C%03dXXXXXX", folder.empty() ? "." : folder.c_str(), c->number / 10 % 1000);
    c->fd = mkostemp(name, O_CLOEXEC);
    if (c->fd < 0) {
      l.PrintMessage(true, 19, std::string(name));
      l.m_nReportedStatus = 19;
      *status = 19;
      return CaatBatchPtr();
    }
    unlink(name);  // deleted when closed
  }
  for (int32_t k = 0; k < b->memory; ++k) {
    std::lock_guard<std::mutex> g(b->slotMutex);
    ++b->running;
  }
  for (int32_t k = 0; k < b->memory; ++k) Start(b.get(), b->order[static_cast<size_t>(k)]);
  return b;
}

int32_t CaatHand(CaatBatch& b, const sqlda* values, int32_t rows) {
  CDataLoader& l = *b.l;
  for (auto& cp : b.columns) {
    CaatColumn& c = *cp;
    const size_t bytes = static_cast<size_t>(rows) * static_cast<size_t>(c.width);
    const char* from = static_cast<const char*>(values->sqlvar[c.number - 1].sqldata);
    if (c.fd < 0) {
      c.done.Wait();
      if (const int32_t failed = Report(l, c); failed != 0) {
        c.done.Signal();  // for the end of the batch
        return failed;
      }
      Half& h = c.halves[0];
      if (h.data.size() < bytes) h.data.resize(bytes);
      if (bytes) memcpy(h.data.data(), from, bytes);
      h.rows = rows;
      c.state.store(0);
      c.ready.Signal();
    } else if (bytes) {
      size_t put = 0;
      while (put < bytes) {
        const ssize_t w = write(c.fd, from + put, bytes - put);
        if (w <= 0) return 13;
        put += static_cast<size_t>(w);
      }
    }
  }
  return 0;
}

int32_t CaatFinish(CaatBatchPtr batch, bool emptyLoad) {
  CaatBatch& b = *batch;
  b.emptyLoad = emptyLoad;
  CDataLoader& l = *b.l;
  int32_t first = 0;
  for (int32_t k = 0; k < static_cast<int32_t>(b.order.size()); ++k) {
    CaatColumn& c = *b.order[static_cast<size_t>(k)];
    if (c.fd < 0 && !c.started) continue;  // a set-up that failed part way
    if (k < b.memory) {
      if (!c.started) continue;
      c.done.Wait();
      if (first == 0 && c.result.load() >= 0 && c.status.load() == 0) {
        printf("Column %3d Loaded  (%3d) %s\n", c.number, Seconds(c.startMs), c.name.c_str());
        fflush(stdout);
        Timing(l, "Column", c);
      }
      c.state.store(kStateEnd);
      c.ready.Signal();
      continue;
    }
    {
      std::unique_lock<std::mutex> g(b.slotMutex);
      b.slotEvent.wait(g, [&] { return b.running < b.threads; });
      ++b.running;
      b.slotFlag = false;
    }
    auto give = [&] {
      std::lock_guard<std::mutex> g(b.slotMutex);
      --b.running;
    };
    for (int32_t j = 0; j < k && first == 0; ++j) {
      CaatColumn& e = *b.order[static_cast<size_t>(j)];
      if (e.started) first = Report(l, e);
    }
    if (first != 0 || Interrupted(l)) {
      give();
      break;
    }
    if (c.width <= 0) {
      give();
      l.PrintMessage(true, 26, c.name);
      l.m_nReportedStatus = 26;
      first = 26;
      break;
    }
    c.halfRows = std::max<int64_t>(l.m_nBufferSize / 8 / c.width, 8);
    try {
      for (Half& h : c.halves) h.data.resize(static_cast<size_t>(c.halfRows * c.width));
    } catch (const std::bad_alloc&) {
      c.halfRows = 8;
      for (Half& h : c.halves) h.data.assign(static_cast<size_t>(8 * c.width), 0);
    }
    Start(&b, &c);
  }
  for (CaatColumn* c : b.order) {
    if (!c->started) continue;
    c->thread.join();
    const int32_t s = Report(l, *c);
    if (first == 0) first = s;
  }
  return first;
}

}  // namespace loader
