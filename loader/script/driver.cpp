// The script driver: a data file read the way a control script describes
// it, one converted row at a time, for callers outside the loader (the
// lookup loader, the script check). One driver per process.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "loader/base/base.h"
#include "loader/script/expr.h"
#include "loader/script/record.h"
#include "loader/script/script.h"

namespace loader {
namespace {

constexpr int32_t kCutterBuffer = 16613376;
constexpr int32_t kValueBuffer = 16613377;
constexpr int32_t kDefaultReadBuffer = 1048576;
// sdGetScriptError may write this many bytes, so the caller's buffer must be at least this large.
constexpr int32_t kErrorText = 16384;

struct FreeDeleter {
  void operator()(char* p) const { free(p); }
};
using Buffer = std::unique_ptr<char, FreeDeleter>;

struct ScriptDriver {
  std::unique_ptr<CScript> script;
  std::vector<char> text;
  int type = 0;
  bool columnMode = false;
  char nullMarker = kNullMarker;
  // Inputs: the files that could be opened at the start, or one empty name
  // for the ODBC import.
  std::vector<std::string> files;
  size_t current = 0;
  int fd = -1;
  bool odbc = false;
  bool eof = false;
  Buffer buffer;
  // Offsets into buffer: bytes from cur to end are still to be cut, prev is where the last row
  // began, and size is the capacity. They are offsets because Refill moves the data.
  int32_t size = 0, end = 0, cur = 0, prev = 0;
  // Rejected rows of the open input.
  std::string badName;
  int badFd = -1;
  int32_t ignore = 0, skip = 0, rowsLeft = 0;
  std::unique_ptr<CCutScratch> scratch;
  // Held as 64-bit words so that the row image laid over them is aligned for its pointers.
  std::vector<uint64_t> image;
  std::vector<SD_COLUMN> columns;
  std::vector<int32_t> maxLength;
  std::vector<int32_t> directField;  // a column that is a field alone: its ordinal, else -1
  Buffer columnValues;
  std::unique_ptr<CColumnRow> columnRow;
  CEFamily* family = nullptr;
  int lastStatus = 0;
  bool ended = false;  // 107 to 110 returned
  bool rowOpen = false;  // the delivered row's expression memory is held

  CRowImage* Row() { return reinterpret_cast<CRowImage*>(image.data()); }
  ~ScriptDriver();
};

std::mutex g_DriverLock;
std::unique_ptr<ScriptDriver> g_Driver;
char g_ErrorText[kErrorText];
int g_ScriptResult = 0;

void SetError(const char* text) { snprintf(g_ErrorText, sizeof g_ErrorText, "%s", text); }

void CloseReject(ScriptDriver& d) {
  if (d.badFd >= 0) CloseAndRemoveIfEmpty(d.badName.c_str(), d.badFd);
  d.badFd = -1;
}

// The libraries are ended while the script still exists, as members are destroyed after this body.
// odbc is set only after a successful ImportInit, so a failed one is not disconnected here.
ScriptDriver::~ScriptDriver() {
  if (script) DoneUserLibraries(*script);
  if (odbc) {
    CallTYLDODBC_ImportDone();
    CallTYLDODBC_Disconnect();
  }
  if (fd >= 0) close(fd);
  CloseReject(*this);
}

bool SameFile(const char* a, const char* b) {
  struct stat sa, sb;
  // Compares device and inode, so links and different spellings of a path count as the same file.
  // A file that cannot be examined counts as different.
  return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Opens the input and its reject file: the input's name with BAD for its
// extension, in the current folder; never the input itself.
bool OpenInput(ScriptDriver& d, size_t index) {
  const std::string& name = d.files[index];
  // The new input is opened before the old one is closed, so a failure leaves the current input
  // and its reject file in place. The family must be set before the first call, because the path
  // is passed to it below.
  int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  if (d.fd >= 0) close(d.fd);
  d.fd = fd;
  d.current = index;
  d.eof = false;
  d.end = d.cur = d.prev = 0;
  CloseReject(d);
  char bad[4096];
  MakeBadFileName(name.c_str(), bad);
  d.badName = bad;
  // O_TRUNC would empty the input if both names led to the same file, so that is ruled out first.
  // Without a reject file badFd stays -1 and rejected rows are not written.
  if (!SameFile(bad, name.c_str())) d.badFd = open(bad, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (d.script) d.family->SetCurFilePath(d.files[index].c_str());
  return true;
}

// Keeps the bytes from the current row on and fills the rest of the buffer:
// false on a read error.
bool Refill(ScriptDriver& d) {
  // With cur 600, end 1000 and size 1000, the last 400 bytes move to the front and 600 can be
  // read. Pointers into the buffer from earlier rows no longer show their text afterwards.
  char* b = d.buffer.get();
  if (d.cur > 0) {
    memmove(b, b + d.cur, static_cast<size_t>(d.end - d.cur));
    d.end -= d.cur;
    d.cur = d.prev = 0;
  }
  // Also returns true when nothing could be read, so the caller has to notice a full buffer or the
  // end of input itself.
  if (d.eof || d.end >= d.size) return true;
  int64_t n;
  if (d.odbc) {
    n = CallTYLDODBC_ImportBuffer(b + d.end, d.size - d.end, d.size - d.end);
  } else {
    do n = read(d.fd, b + d.end, static_cast<size_t>(d.size - d.end));
    while (n < 0 && errno == EINTR);
  }
  if (n < 0) return false;
  if (n == 0) d.eof = true;
  d.end += static_cast<int32_t>(n);
  return true;
}

// The next row of the inputs: 0, 107 to 113; rowStart and rowEnd bound it.
int ReadRow(ScriptDriver& d, int32_t* rowStart, int32_t* rowEnd) {
  // Set once the current row has been tried and a refill requested. A row still incomplete after
  // that, at the start of a full buffer, is too long to be read.
  bool kept = false;
  for (;;) {
    if (d.cur >= d.end) {
      // An empty buffer does not yet mean the end. Refill has to see a read of zero bytes first,
      // after which this loop comes back and moves to the next input.
      if (!d.eof) {
        if (!Refill(d)) return 108;
        continue;
      }
      // The current input is done: the next one, or the end.
      if (d.odbc || d.current + 1 >= d.files.size()) return 109;
      if (!OpenInput(d, d.current + 1)) return 107;
      kept = false;
      continue;
    }
    CutStatus st{};
    char* b = d.buffer.get();
    char* next = d.script->CutRowFields(b + d.cur, b + d.end, d.Row(), &st, *d.scratch);
    if (st.nCode == kCutOk) {
      *rowStart = d.cur;
      *rowEnd = static_cast<int32_t>(next - b);
      d.prev = d.cur;
      d.cur = *rowEnd;
      return 0;
    }
    if (st.nCode == kCutIncomplete) {
      // A partial row at the end of the input, or one the buffer cannot hold
      // even after moving it to the start.
      if (d.eof || (kept && d.cur == 0 && d.end >= d.size)) return 110;
      kept = true;
      if (!Refill(d)) return 108;
      continue;
    }
    // A row that cannot be cut does not end the input: its range and status go back, and cur moves
    // behind its line end so that the next call starts on a fresh row.
    const int status = st.nCode == 16 ? 112 : (st.nCode == kCutInvalidChar || st.nCode == kCutCsvInvalidChar) ? 113 : 111;
    // Behind the row's line end, refilling once when it is not in the buffer.
    const char* stop = CSyntBlock::FindLineEnd(b + d.cur, b + d.end);
    // A position beyond end means that no line end was found in the buffered bytes.
    if (stop > b + d.end) {
      if (d.eof || (d.cur == 0 && d.end >= d.size)) return 110;
      if (!Refill(d)) return 108;
      b = d.buffer.get();
      stop = CSyntBlock::FindLineEnd(b + d.cur, b + d.end);
      if (stop > b + d.end) return 110;
    }
    *rowStart = d.cur;
    *rowEnd = static_cast<int32_t>(stop - b);
    d.prev = d.cur;
    d.cur = *rowEnd;
    return status;
  }
}

void WriteReject(ScriptDriver& d, int32_t from, int32_t to) {
  // Writes the raw bytes of the row, line end included. It has to run before the next ReadRow,
  // which may move the buffer. Short writes are continued, and a write error ends the copy without
  // a report.
  if (d.badFd < 0 || to <= from) return;
  const char* p = d.buffer.get() + from;
  size_t n = static_cast<size_t>(to - from);
  while (n > 0) {
    ssize_t w = write(d.badFd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= static_cast<size_t>(w);
  }
}

// The row's column values into the value buffer: 0 or 118 to 121.
int FetchColumns(ScriptDriver& d) {
  CColumnList& list = d.script->Columns();
  CColumnRow& row = *d.columnRow;
  char* out = d.columnValues.get();
  int64_t used = 0;
  static const char kEmpty[1] = {0};
  for (int32_t i = 0; i < list.Count(); ++i) {
    const CScriptColumn* c = list.Column(i);
    SD_COLUMN& e = d.columns[static_cast<size_t>(i)];
    const int32_t max = d.maxLength[static_cast<size_t>(i)];
    int32_t n = 0;
    uint32_t code = 0;
    const char* t;
    // A field alone is its text as cut: what GetText answers, without the call.
    if (const int32_t field = d.directField[static_cast<size_t>(i)]; field >= 0) {
      const CRowField& f = row.row->Fields()[field];
      t = f.pText;
      n = f.nLength;
    } else {
      t = c->GetText(row, &n, &code);
    }
    // 118 stands for a value out of range and 119 for any other evaluation error.
    int status = code == 0 ? 0 : code == kEvalOverflow ? 118 : 119;
    char fit[64];
    // The first pass checks the column's own value. If that fails, the replacement value is
    // fetched and the second pass holds it to the same rules. A replacement that also fails ends
    // the row with its status.
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (status == 0) {
        // Text loses trailing blanks and line ends before its length is checked. It is not tested
        // for NULL markers, which stay in the text as they are.
        if (e.nType == 1) {
          while (n > 0 && (t[n - 1] == ' ' || t[n - 1] == '\t' || t[n - 1] == '\r' || t[n - 1] == '\n')) --n;
          if (n > max) status = 121;
        } else if (n == 0 || t[0] == kNullMarker || t[0] == d.nullMarker) {
          // An empty or NULL number is delivered as the single marker character. The pointer leads
          // to the driver's own member, so it stays valid between rows.
          t = &d.nullMarker;
          n = 1;
        } else if (n > max) {
          // A number that is too long may still fit when written shorter. The local copy limits
          // this to texts below 64 characters, and longer ones get 120.
          if (n < static_cast<int32_t>(sizeof fit)) {
            memcpy(fit, t, static_cast<size_t>(n));
            fit[n] = 0;
            n = FitNumberText(fit, n, max);
            t = fit;
          }
          if (n > max) status = 120;
        }
      }
      if (status == 0 || attempt == 1) break;
      uint32_t ecode = 0;
      const char* v = c->GetErrorValue(row, &ecode, &n);
      // Without a usable replacement the first status stands and is returned below.
      if (!v) break;
      t = v;
      status = 0;
    }
    if (status) return status;
    // Values stay where they are until the next row (the cutter's output,
    // the column's slot, the row's expression memory); only a shortened
    // number is copied.
    if (t == fit) {
      // fit is a local array that ends with this column, so its text has to move to the value
      // buffer before pData can point at it.
      if (used + n > kValueBuffer) return 121;
      memcpy(out + used, t, static_cast<size_t>(n));
      t = out + used;
      used += n;
    }
    e.pData = n > 0 ? t : kEmpty;
    e.nLength = n;
  }
  return 0;
}

// Rows not delivered do not end the call while rows are left; when they
// run out, the last row's status (the end when it was skipped).
int NextRow(ScriptDriver& d) {
  // The last row's values are released only now: the caller read them.
  if (d.rowOpen) {
    d.script->EndRowColumns(*d.columnRow);
    d.rowOpen = false;
  }
  // The end or a read failure is final: later calls repeat the status and do not touch the inputs
  // again.
  if (d.ended) return d.lastStatus;
  // The answer when no rows are left to process: the same 109 that ReadRow gives at the end of the
  // inputs.
  int status = 109;
  while (d.rowsLeft > 0) {
    int32_t from = 0, to = 0;
    int r = ReadRow(d, &from, &to);
    if (r >= 107 && r <= 110) {
      d.ended = true;
      return d.lastStatus = r;
    }
    // Rejected and skipped rows count against the limit as well, so a limit of 10 means 10 rows
    // read, not 10 delivered.
    --d.rowsLeft;
    ScriptRowCounterAdd(d.family, 1);
    if (r != 0) {
      // Only rows that could not be cut go to the reject file. Those dropped later, by a
      // condition, a rule or a column error, do not.
      WriteReject(d, from, to);
      status = r;
      continue;
    }
    CRowImage* row = d.Row();
    CutStatus st{};
    // The field rules run only on rows that the skip condition lets through. A row stopped by
    // either one is passed over with 109.
    if (d.script->ApplySkipIf(d.family, row) != 0 || d.script->ApplyFieldRules(d.family, row, &st, *d.scratch) != 0) {
      status = 109;
      continue;
    }
    if (!d.columnMode) {
      static const char kEmpty[1] = {0};
      const CRowField* f = row->Fields();
      for (size_t i = 0; i < d.columns.size(); ++i) {
        // The pointers lead to the row as cut, so the caller must use or copy them before asking
        // for the next row. A field without text gets an empty string and not null.
        d.columns[i].pData = f[i].pText ? f[i].pText : kEmpty;
        d.columns[i].nLength = f[i].pText ? f[i].nLength : 0;
      }
      return d.lastStatus = 0;
    }
    if (!d.script->EvaluateRowColumns(*d.columnRow, row)) {
      status = 117;
      d.script->EndRowColumns(*d.columnRow);
      continue;
    }
    status = FetchColumns(d);
    if (status == 0) {
      // The delivered values may lie in expression memory, so its release waits for the next call.
      // Rows that failed are released at once, below.
      d.rowOpen = true;
      return d.lastStatus = 0;
    }
    d.script->EndRowColumns(*d.columnRow);
  }
  return d.lastStatus = status;
}

int DriverInit(const char* path, const SD_PARAMS& p) {
  auto d = std::make_unique<ScriptDriver>();
  ScriptDriver& dr = *d;
  // The driver is registered before anything can fail, and the reference stays valid because only
  // ownership moves. After a failed start it therefore still exists, and sdDone must run before
  // another sdInit.
  g_Driver = std::move(d);
  dr.script = std::make_unique<CScript>(p.pszFieldSeparator ? p.pszFieldSeparator : "", p.nCaseSensitive != 0);
  CScript& s = *dr.script;
  s.SetMessageFile(p.pMessageFile);
  s.SetCutterBufferSize(kCutterBuffer);
  s.SetCutterValues(p.nCaseConversion, p.nTrimLeading, p.nUnprintable);
  s.SetInteractiveOdbcLogin(p.nInteractiveLogin != 0);

  const int loaded = LoadScriptText(path);
  if (loaded != kScriptTextDone) {
    const char* file = nullptr;
    const int kind = GetScriptTextError(&file);
    char text[kErrorText];
    if (kind) FormatScriptTextError(text, sizeof text);
    else snprintf(text, sizeof text, "Error reading '%s'", path);
    SetError(text);
    g_ScriptResult = loaded;
    return kind == 1 ? 101 : 102;
  }
  dr.text.resize(static_cast<size_t>(GetScriptTextLength()) + 1);
  CopyScriptText(dr.text.data());
  const int parsed = s.ParseForDriver(dr.text.data(), static_cast<int64_t>(dr.text.size()) - 1);
  g_ScriptResult = parsed;
  if (parsed != kParseOk) {
    SetError(s.GetErrorText());
    return 103;
  }
  dr.type = s.GetScriptType();
  dr.columnMode = p.nColumnMode != 0;
  dr.nullMarker = p.pszFieldSeparator && *p.pszFieldSeparator ? p.pszFieldSeparator[0] : kNullMarker;
  if (p.pszNullIndicator) s.SetNullString(p.pszNullIndicator, static_cast<int32_t>(strlen(p.pszNullIndicator)));
  const ScriptSettings& set = s.Settings();
  // A 0 from the caller means that the script's own setting applies.
  dr.ignore = p.nIgnore ? p.nIgnore : set.ignore;
  dr.skip = p.nSkip ? p.nSkip : set.skip;
  // Here 0 is a real limit, so a negative number means "not given". When neither the caller nor
  // the script sets one, the limit is the largest int.
  dr.rowsLeft = p.nProcess >= 0 ? p.nProcess : set.process >= 0 ? set.process : 2147483647;

  dr.family = GetThreadFamily(s);
  if (!dr.family) {
    s.InitExpressions();
    dr.family = GetThreadFamily(s);
  }
  dr.family->SetRecNum(1);
  if (dr.type == kScriptOdbcImport) {
    const std::string& nullText = set.nullIndicator;
    // odbc is set after this succeeds, which is what the destructor relies on.
    if (!CallTYLDODBC_ImportInit(p.nOdbcBufferRows, nullText.data(), static_cast<int32_t>(nullText.size())))
      return 106;
    dr.odbc = true;
    dr.files.assign(1, std::string());
  } else {
    std::vector<std::string> names;
    if (!set.firstDataFile.empty()) names.push_back(set.firstDataFile);
    for (const InputName& n : set.further) names.push_back(n.name);
    for (const std::string& n : names)
      if (access(n.c_str(), R_OK) == 0) dr.files.push_back(n);
    if (dr.files.empty() || !OpenInput(dr, 0)) return 107;
  }
  dr.size = p.nReadBufferSize > 0 ? p.nReadBufferSize : kDefaultReadBuffer;
  dr.buffer.reset(static_cast<char*>(malloc(static_cast<size_t>(dr.size))));
  if (!dr.buffer) return 108;

  CColumnList& list = s.Columns();
  if (dr.columnMode) {
    for (int32_t i = 0; i < list.Count(); ++i) {
      CScriptColumn* c = list.Column(i);
      // A column that is a field alone is text.
      const uint32_t mask = c->Expression() ? c->Expression()->ResultType() : kTypeChar;
      int32_t type = 1, max = 1;
      uint32_t kind = kKindChar;
      if (mask & (kTypeChar | kTypeKey)) max = (mask & kTypeKey) ? 19 : kCutterBuffer;
      else if (mask & kTypeInt) type = 2, max = 11, kind = kKindInt;
      else if (mask & kTypeFloat) type = 3, max = 25, kind = kKindFloat;
      uint32_t bound = 0;
      // The column's index is also its slot, so each column has its own result entry and its own
      // cell for number text.
      if (!c->BindType(i, kind, max, &bound) && !c->BindType(i, kKindChar, max, &bound)) return 117;
      dr.columns.push_back({c->Name(), type, nullptr, 0});
      dr.maxLength.push_back(max);
      dr.directField.push_back(!c->Expression() && kind == kKindChar ? c->FieldOrdinal() : -1);
    }
    dr.columnValues.reset(static_cast<char*>(malloc(kValueBuffer)));
    if (!dr.columnValues) return 117;
  } else {
    const CRecordDesc& rec = s.Record();
    for (int32_t i = 0; i < rec.FieldCount(); ++i) {
      dr.columns.push_back({rec.Field(i)->name.c_str(), 1, nullptr, 0});
      dr.maxLength.push_back(kCutterBuffer);
    }
  }
  // Rounds the byte size up to whole 64-bit words, with one extra word at most.
  dr.image.assign(CRowImage::SizeFor(s.Record().FieldCount()) / 8 + 1, 0);
  s.FieldCutterInit();
  dr.scratch = s.NewCutScratch();
  dr.columnRow = std::make_unique<CColumnRow>();
  dr.columnRow->family = dr.family;
  if (!InitUserLibraries(s, nullptr)) return 122;

  if (dr.ignore != 0) {
    // An offset in bytes makes sense for a single file only. Nothing has been read yet, so moving
    // the file position is enough and the buffer needs no reset.
    if (dr.files.size() != 1) return 115;
    if (dr.odbc || lseek(dr.fd, dr.ignore, SEEK_SET) < 0) return 108;
  }
  if (dr.skip != 0) {
    if (dr.skip >= dr.rowsLeft) return 114;
    int last = 0;
    for (int32_t left = dr.skip; left > 0; --left) {
      int32_t from = 0, to = 0;
      last = ReadRow(dr, &from, &to);
      ScriptRowCounterAdd(dr.family, 1);
      if (last == 107 || last == 108 || last == 110) {
        dr.rowsLeft -= left - 1;
        dr.ended = true;
        dr.lastStatus = last;
        return last;
      }
      if (last == 109) {
        dr.ended = true;
        dr.lastStatus = last;
        return last;
      }
    }
    return last;
  }
  return 0;
}

}  // namespace

extern "C" {

int sdInit(const char* scriptPath, const SD_PARAMS* params) {
  std::lock_guard<std::mutex> hold(g_DriverLock);
  // A driver left from a failed start counts too, and the call is refused until sdDone.
  if (g_Driver) {
    SetError("Cannot initialize Tyld Script Driver twice");
    return 100;
  }
  g_ErrorText[0] = 0;
  g_ScriptResult = 0;
  if (!scriptPath || !params) {
    SetError("Invalid use of the Tyld Script Driver.");
    return 100;
  }
  return DriverInit(scriptPath, *params);
}

SD_COLUMN* sdGetColumns(int32_t* count) {
  std::lock_guard<std::mutex> hold(g_DriverLock);
  if (!g_Driver) {
    if (count) *count = 0;
    return nullptr;
  }
  if (count) *count = static_cast<int32_t>(g_Driver->columns.size());
  // The array keeps its address until sdDone, and sdGetRow fills in pData and nLength in place, so
  // one call after sdInit is enough.
  return g_Driver->columns.data();
}

int sdGetRow() {
  std::lock_guard<std::mutex> hold(g_DriverLock);
  // A start that failed early leaves a driver without buffer or cutter memory, which is answered
  // as the end of the data.
  if (!g_Driver || !g_Driver->buffer || !g_Driver->scratch) return 109;
  return NextRow(*g_Driver);
}

int sdGetScriptError(char* buffer) {
  std::lock_guard<std::mutex> hold(g_DriverLock);
  // The text and the result are kept outside the driver, so they can still be read after sdDone,
  // until the next accepted sdInit clears them.
  if (buffer) snprintf(buffer, kErrorText, "%s", g_ErrorText);
  return g_ScriptResult;
}

void sdDone() {
  std::lock_guard<std::mutex> hold(g_DriverLock);
  // Closes the files and frees everything the column array points to. A new sdInit is possible
  // afterwards, and a call without a driver does nothing.
  g_Driver.reset();
}

}  // extern "C"

}  // namespace loader
