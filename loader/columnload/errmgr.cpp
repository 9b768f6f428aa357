// The load error manager: one process-wide registry of the failures of a
// column-at-a-time load, asked by the driver thread after the workers ran.
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <array>

#include "loader/columnload/engine.h"

namespace loader {

namespace {

struct ClassRow {
  int32_t code;
  int32_t Class;
};
// Row order does not matter, because MakeClassMap stores each class at the index given by its
// code. A code above kHighestListed needs that constant raised too, or the map no longer compiles.
constexpr ClassRow kClassRows[] = {
    {8, 1},   {12, 1},  {13, 1},  {102, 1}, {107, 1}, {110, 1}, {114, 1}, {118, 1}, {119, 1},
    {120, 1}, {70, 2},  {16, 3},  {49, 4},  {83, 4},  {96, 4},  {28, 5},  {29, 5},  {75, 5},
    {85, 5},  {98, 5},  {50, 6},  {84, 6},  {97, 6},  {48, 7},  {82, 7},  {95, 7},  {88, 8},
    {89, 8},  {15, 9},  {18, 10}, {11, 11}, {45, 12}, {101, 13},
};
constexpr int32_t kHighestListed = 120;

// Evaluated at compile time. Every entry starts at 126, so gaps between listed codes, such as 9,
// read as unlisted; the rows then overwrite their own entries.
constexpr std::array<uint8_t, kHighestListed + 1> MakeClassMap() {
  std::array<uint8_t, kHighestListed + 1> map{};
  for (uint8_t& c : map) c = kErrorClassNone;
  for (const ClassRow& row : kClassRows) map[row.code] = static_cast<uint8_t>(row.Class);
  return map;
}
constexpr std::array<uint8_t, kHighestListed + 1> kClassMap = MakeClassMap();

// Index 1023, the unit that all registrations after the first 1023 compete for.
constexpr int32_t kLastUnit = MAX_ERRORS_FOR_SESSION - 1;

// Stored with release and loaded with acquire, so a thread that sees the pointer also sees the
// finished table behind it.
std::atomic<CErrorManager*> g_ErrorManager{nullptr};

// The size includes the ending zero: a 128-byte field takes at most 127 characters. A null buffer
// or size 0 is a no-op, which is what lets GetFirstFatal accept a null text.
void CopyCut(char* out, size_t size, const char* text) {
  if (!out || size == 0) return;
  size_t n = strnlen(text, size - 1);
  memcpy(out, text, n);
  out[n] = 0;
}

}  // namespace

int32_t CErrorManager::ClassOf(int32_t code) {
  return code >= 0 && code <= kHighestListed ? kClassMap[code] : kErrorClassNone;
}

CErrorManager::~CErrorManager() { free(m_pUnits); }

// Takes no lock, so it must finish before other threads can reach the object; CreateErrorManager
// publishes the pointer only afterwards.
bool CErrorManager::Init(FILE* log) {
  m_nMode = 1;
  m_nCount.store(0, std::memory_order_relaxed);
  m_pLogFile = log;
  free(m_pUnits);
  m_pUnits = static_cast<ERROR_UNIT*>(malloc(sizeof(ERROR_UNIT) * MAX_ERRORS_FOR_SESSION));
  if (!m_pUnits) {
    fputs("CErrorManager::Init - ERROR: Failed to create ERROR_UNIT[MAX_ERRORS_FOR_SESSION]\n", stdout);
    fflush(stdout);
    return false;
  }
  for (int32_t i = 0; i < MAX_ERRORS_FOR_SESSION; i++) {
    ERROR_UNIT& u = m_pUnits[i];
    memset(&u, 0, sizeof u);
    u.Class = kErrorClassNone;
    u.thread = -1;
  }
  return true;
}

int32_t CErrorManager::RegisterError(int32_t code, int32_t err, int32_t thread, const char* text) {
  if (!text) text = "";
  CCritSectGuard guard(m_Lock);
  LOADER_TRACE(kTraceFine, "CErrorManager::RegisterError( nCorErrCode=%d, nErrno=%d, nThread=%d )", code, err,
               thread);
  // Relaxed is enough here because m_Lock already orders the writers.
  int32_t n = m_nCount.load(std::memory_order_relaxed);
  int32_t Class = ClassOf(code);
  if (m_pUnits) {
    // Past the last unit only a more severe error replaces the one kept there.
    int32_t i = n < kLastUnit ? n : kLastUnit;
    // With n = 1023 the last unit is still free and takes any error. From n = 1024 on a strictly
    // lower class is needed: class 1 replaces a kept class 5, but a second class 1 does not.
    if (n <= kLastUnit || Class < m_pUnits[i].Class) {
      ERROR_UNIT& u = m_pUnits[i];
      u.code = code;
      u.Class = Class;
      u.thread = thread;
      u.err = err;
      CopyCut(u.text, sizeof u.text, text);
    }
  }
  if (thread == 0 && m_nMode == 1 && m_pLogFile && code == -1) {
    fprintf(m_pLogFile, "%s\n", text);
    fflush(m_pLogFile);
  }
  // Published after the unit is filled. The count also grows when nothing was stored, so it can
  // exceed the table and the queries must clamp it.
  m_nCount.store(n + 1, std::memory_order_release);
  return code;
}

int32_t CErrorManager::GetFirstFatal(char* text, size_t size) {
  // Emptied up front so that each path returning 0 leaves an empty string.
  CopyCut(text, size, "");
  CCritSectGuard guard(m_Lock);
  if (!m_pUnits) return 0;
  int32_t n = m_nCount.load(std::memory_order_relaxed);
  if (n > MAX_ERRORS_FOR_SESSION) n = MAX_ERRORS_FOR_SESSION;
  for (int32_t i = 0; i < n; i++) {
    const ERROR_UNIT& u = m_pUnits[i];
    if (u.Class == 1 || u.Class == 2) {
      // Copied while the lock is held, since a later registration may overwrite the last unit.
      CopyCut(text, size, u.text);
      return u.code;
    }
  }
  return 0;
}

int32_t CErrorManager::GetWorstError() {
  CCritSectGuard guard(m_Lock);
  if (!m_pUnits) return 0;
  int32_t n = m_nCount.load(std::memory_order_relaxed);
  if (n > MAX_ERRORS_FOR_SESSION) n = MAX_ERRORS_FOR_SESSION;
  // Starting at 126 with a strict comparison keeps unlisted codes from winning and lets the
  // earliest of equals stand: classes 5, 2, 2 give the second unit's code.
  int32_t best = kErrorClassNone;
  int32_t code = 0;
  for (int32_t i = 0; i < n; i++) {
    if (m_pUnits[i].Class < best) {
      best = m_pUnits[i].Class;
      code = m_pUnits[i].code;
    }
  }
  return code;
}

void CErrorManager::Log(const char* format, ...) {
  // Shares the lock with RegisterError, so their lines in the log file do not mix.
  CCritSectGuard guard(m_Lock);
  if (!m_pLogFile) return;
  va_list args;
  va_start(args, format);
  vfprintf(m_pLogFile, format, args);
  va_end(args);
  fflush(m_pLogFile);
}

CErrorManager* CreateErrorManager(FILE* log) {
  // The old manager goes first, so a failed creation leaves no global manager at all.
  DestroyErrorManager();
  std::unique_ptr<CErrorManager> m(new (std::nothrow) CErrorManager());
  if (!m || !m->Init(log)) return nullptr;
  CErrorManager* p = m.release();
  g_ErrorManager.store(p, std::memory_order_release);
  return p;
}

CErrorManager* GetErrorManager() { return g_ErrorManager.load(std::memory_order_acquire); }

void DestroyErrorManager() {
  // The pointer is swapped out before the delete, so later lookups get NULL and two calls cannot
  // delete the same object.
  std::unique_ptr<CErrorManager> old(g_ErrorManager.exchange(nullptr, std::memory_order_acq_rel));
}

int32_t RegisterError(int32_t code, int32_t err, int32_t thread, const char* text) {
  CErrorManager* m = GetErrorManager();
  return m ? m->RegisterError(code, err, thread, text) : -1;
}

int32_t RegisterErrorf(int32_t code, int32_t err, int32_t thread, const char* format, ...) {
  CErrorManager* m = GetErrorManager();
  if (!m) return -1;
  // Longer than a unit keeps, so that a log line of code -1 stays whole.
  char text[2048];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return m->RegisterError(code, err, thread, text);
}

int32_t CheckAlloc(const void* p, const char* name, int32_t bytes) {
  if (p) return 0;
  // Saved at once, because the formatting and locking that follow may change errno.
  int err = errno;
  RegisterErrorf(kLoadNoMemory, err, 0, "%s - Failed to allocate - %d Bytes\n", name, bytes);
  // Returned directly, since RegisterErrorf gives -1 when there is no manager.
  return kLoadNoMemory;
}

int32_t CheckCreate(const void* object, const char* name, const char* className) {
  if (object) return 0;
  int err = errno;
  RegisterErrorf(kLoadNoMemory, err, 0, "%s - Failed to create an Object of Class - %s\n", name, className);
  return kLoadNoMemory;
}

bool PrintAllocFailure(const void* p, const char* name, int32_t bytes) {
  if (p) return true;
  printf("%s - Failed to allocate - %d Bytes\n", name, bytes);
  fflush(stdout);
  return false;
}

}  // namespace loader
