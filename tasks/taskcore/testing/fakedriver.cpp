/*
 * Plays back scripted rows and codes through the driver's function table and records what each
 * call received. The functions get no context argument, so they reach the FakeDriver through
 * g_Fake. The constructor sets that pointer and registers the functions, and the destructor clears
 * both, so only one instance may live at a time.
 */
#include "tasks/taskcore/testing/fakedriver.h"

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace {

FakeDriver* g_Fake = nullptr;

// The columns point into the row's own strings, so rows must not change while a row is being read.
// A row with fewer values than columns gives null data for the rest, which differs from an empty
// string.
void Fill(const std::vector<std::string>& values) {
  for (size_t i = 0; i < g_Fake->columns.size(); ++i) {
    const std::string* v = i < values.size() ? &values[i] : nullptr;
    g_Fake->columns[i].pData = v != nullptr ? v->data() : nullptr;
    g_Fake->columns[i].nLength = v != nullptr ? static_cast<int32_t>(v->size()) : 0;
  }
}

int FakeInit(const char* path, const SD_PARAMS* p) {
  FakeDriver& f = *g_Fake;
  f.params = *p;
  f.hadNullIndicator = p->pszNullIndicator != nullptr;
  f.nullIndicator = p->pszNullIndicator != nullptr ? p->pszNullIndicator : "";
  f.scriptPath = path;
  struct stat st {};
  if (stat(path, &st) == 0) f.scriptMode = st.st_mode & 07777;
  std::ifstream in(path, std::ios::binary);
  f.scriptText.assign(std::istreambuf_iterator<char>(in), {});
  // Thrown only after the parameters and the script are recorded, so a test of the fault can still
  // inspect them.
  if (f.throwInInit) throw std::runtime_error("driver fault");
  f.columns.assign(f.names.size(), SD_COLUMN{});
  for (size_t i = 0; i < f.names.size(); ++i) {
    f.columns[i].pszName = f.names[i].c_str();
    f.columns[i].nType = i < f.kinds.size() ? f.kinds[i] : 1;
  }
  f.next = 0;
  f.delivered = 0;
  return f.initCode;
}

SD_COLUMN* FakeGetColumns(int32_t* count) {
  FakeDriver& f = *g_Fake;
  int32_t n = static_cast<int32_t>(f.columns.size());
  // next already points past the row just delivered, hence next - 1. A columnCount of 0 or more
  // there overrides the real number of columns for that row.
  if (f.next > 0 && f.next <= f.rows.size() && f.rows[f.next - 1].columnCount >= 0) n = f.rows[f.next - 1].columnCount;
  *count = n;
  return f.columns.data();
}

int FakeGetRow() {
  FakeDriver& f = *g_Fake;
  if (f.throwInGetRow) throw std::runtime_error("driver fault");
  if (f.repeat > 0) {
    if (f.delivered == f.repeat) return f.endCode;
    // The columns are filled once and stay valid for the repeats, which keeps the cost per row
    // low. rows needs at least one entry.
    if (f.delivered++ == 0) Fill(f.rows[0].values);
    return 0;
  }
  if (f.next >= f.rows.size()) return f.endCode;
  const FakeDriverRow& r = f.rows[f.next++];
  Fill(r.values);
  return r.code;
}

int FakeGetScriptError(char* buffer) {
  snprintf(buffer, 16384, "%s", g_Fake->errorText.c_str());
  return 0;
}

void FakeDone() { ++g_Fake->doneCalls; }

int FakeCheckExpr(const char* expression, int* position, int* length) {
  FakeDriver& f = *g_Fake;
  f.checkedExpression = expression;
  if (f.checkExprResult != 0) return f.checkExprResult;
  *position = f.checkPosition;
  *length = f.checkLength;
  return 0;
}

int FakeCheckScript(const char* path, const char* nullMarker, int, char* buffer, int size) {
  FakeDriver& f = *g_Fake;
  f.scriptPath = path;
  std::ifstream in(path, std::ios::binary);
  f.scriptText.assign(std::istreambuf_iterator<char>(in), {});
  f.checkedNullMarker = nullMarker;
  f.checkedBufferSize = size;
  snprintf(buffer, static_cast<size_t>(size), "%s", f.checkScriptText.c_str());
  return f.checkScriptResult;
}

}  // namespace

FakeDriver::FakeDriver() {
  g_Fake = this;
  TYLDDriverCalls calls;
  calls.sdInit = FakeInit;
  calls.sdGetColumns = FakeGetColumns;
  calls.sdGetRow = FakeGetRow;
  calls.sdGetScriptError = FakeGetScriptError;
  calls.sdDone = FakeDone;
  calls.CheckExpr = FakeCheckExpr;
  calls.CheckScript = FakeCheckScript;
  TYLD_SetDriverCalls(&calls);
}

FakeDriver::~FakeDriver() {
  TYLD_SetDriverCalls(nullptr);
  g_Fake = nullptr;
}
