// The archive document reader: a KVF file kept as one component of a
// document on an archive server, read in parts.
#include <inttypes.h>
#include <string.h>
#include <strings.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "loader/kvfdcl/io/archive.h"

namespace loader {

namespace {

// Reads one component of a document on an archive server through functions fetched by name from a
// vendor library. One DshLibrary serves the whole process and holds the function table and the ini
// settings, while each COpenTextIO keeps its own connection and the names that address its
// component. Open loads the library, splits the path, connects and checks that the component
// exists; data, size and times are then asked over that connection. Texts and data handed out by
// the library go back through its own dshFree.
constexpr char kLogLibrary[] = "libLog_2MD.dll";
constexpr char kDshLibrary[] = "libdsh_2MD.dll";
constexpr char kPrefix[] = "OT://";

// These defaults stand when no ini file can be opened; Load repeats the same values as fallbacks
// for missing keys.
struct OpenTextSettings {
  int32_t admsPort = 4060;
  int32_t dsPort = 8080;
  std::string user = "user";
  std::string application = "QEL";
  std::string component = "KVF";
  std::string logFile;
  int32_t logLevels = 0;  // 1 INFO, 2 DEBUG, 4 ENTRY, 8 DSH
};

constexpr const char* kLevelWords[] = {"INFO", "DEBUG", "ENTRY", "DSH"};

// The lock guards loading, the settings and the live count. The function table is called without
// it, because it stays unchanged once loaded is true.
struct DshLibrary {
  CCritSect lock;
  DshFunctions fn{};
  OpenTextSettings settings;
  void* log = nullptr;
  void* dsh = nullptr;
  bool loaded = false;
  int32_t live = 0;  // COpenTextIO objects, under the lock

  bool Load(char* message);
};

// Allocated once and never deleted, so a COpenTextIO destroyed during process exit still finds its
// lock and functions.
DshLibrary& Dsh() {
  static DshLibrary* lib = new DshLibrary;
  return *lib;
}

// F is deduced from the slot, so the cast takes the signature declared in DshFunctions; nothing
// checks it against the library's real function.
template <class F>
bool Resolve(void* library, const char* name, F* slot, char* message) {
  *slot = reinterpret_cast<F>(GetLibProc(library, name));
  if (*slot) return true;
  SetIOMessage(message, "Cannot load function: %s from library %s", name, kDshLibrary);
  return false;
}

// Runs under the lock. A failure at any step frees both libraries and clears the table, so no
// pointer into an unloaded library remains and the next call starts afresh.
bool DshLibrary::Load(char* message) {
  if (loaded) return true;
  auto fail = [&]() {
    FreeLib(&dsh);
    FreeLib(&log);
    fn = DshFunctions{};
    return false;
  };
  if (!LoadLib(&log, ArchiveLibraryName(kLogLibrary).c_str())) {
    SetIOMessage(message, "Cannot load library: %s", kLogLibrary);
    return fail();
  }
  if (!LoadLib(&dsh, ArchiveLibraryName(kDshLibrary).c_str())) {
    SetIOMessage(message, "Cannot load library: %s", kDshLibrary);
    return fail();
  }
  bool ok = true;
// The field name doubles as the exported name, so renaming a field breaks the lookup. After the
// first failure the rest are skipped, which keeps the message on the first missing function.
#define DSH_RESOLVE(f) ok = ok && Resolve(dsh, #f, &fn.f, message)
  DSH_RESOLVE(dshSetLogFile);
  DSH_RESOLVE(dshSetLogLevel);
  DSH_RESOLVE(dshExit);
  DSH_RESOLVE(dshOpen);
  DSH_RESOLVE(dshClose);
  DSH_RESOLVE(dshIsComp);
  DSH_RESOLVE(dshIsArchive);
  DSH_RESOLVE(dshGetLastError);
  DSH_RESOLVE(dshFree);
  DSH_RESOLVE(dshGetCompStatus);
  DSH_RESOLVE(dshGetCompSize);
  DSH_RESOLVE(dshDsCreateFile);
  DSH_RESOLVE(dshDsGetFile);
  DSH_RESOLVE(dshDsGetPart2);
  DSH_RESOLVE(dshDsDelete);
  DSH_RESOLVE(dshDsGetAttribute);
  DSH_RESOLVE(dshDsSetAttribute);
  DSH_RESOLVE(dshDsDelAttribute);
#undef DSH_RESOLVE
  if (!ok) return fail();
  if (IniHandle* ini = IniOpenDefault()) {
    char text[1024];
    IniGetInt(ini, "OPEN_TEXT", "ADMSPORT", 4060, &settings.admsPort);
    IniGetInt(ini, "OPEN_TEXT", "DSPORT", 8080, &settings.dsPort);
    IniGetString(ini, "OPEN_TEXT", "APPNAME", "QEL", text, sizeof text);
    settings.application = text;
    IniGetString(ini, "OPEN_TEXT", "USER", "user", text, sizeof text);
    settings.user = text;
    IniGetString(ini, "OPEN_TEXT", "COMPID", "KVF", text, sizeof text);
    settings.component = text;
    IniGetString(ini, "OPEN_TEXT", "LOGFILE", "", text, sizeof text);
    settings.logFile = text;
    IniGetString(ini, "OPEN_TEXT", "LOGLEVEL", "", text, sizeof text);
    // The words are found anywhere in the text, in capitals only: "INFO,DSH" sets bits 0 and 3,
    // giving 1 + 8 = 9.
    for (int i = 0; i < 4; ++i)
      if (strstr(text, kLevelWords[i])) settings.logLevels |= 1 << i;
    IniClose(ini);
  }
  loaded = true;
  return true;
}

// Decimal text of the library, freed here; false when it is none.
bool TakeNumber(DshLibrary& lib, char* text, int64_t* value) {
  if (!text) return false;
  char* end = nullptr;
  long long v = strtoll(text, &end, 10);
  // Tested before the text is freed, as end points into it. "120" and "120x" both give 120; "",
  // "x" and "-5" are refused and leave *value untouched.
  bool ok = end != text && v >= 0;
  lib.fn.dshFree(text);
  if (ok) *value = v;
  return ok;
}

}  // namespace

// The prefix matches in either case. The outputs are cleared first, so they are empty after a
// refusal and missing parts stay empty.
bool SplitOpenTextPath(const char* path, std::string* server, std::string* archive,
                       std::string* document) {
  server->clear();
  archive->clear();
  document->clear();
  if (strncasecmp(path, kPrefix, sizeof kPrefix - 1) != 0) return false;
  std::string* parts[3] = {server, archive, document};
  int k = 0;
  for (const char* p = path + sizeof kPrefix - 1; *p; ++p) {
    if ((*p == '/' || *p == '\\') && k < 2)
      ++k;
    else
      parts[k]->push_back(*p);
  }
  return true;
}

// ------------------------------------------------------------- COpenTextIO

COpenTextIO::COpenTextIO() {
  DshLibrary& lib = Dsh();
  CCritSectGuard g(lib.lock);
  ++lib.live;
}

// The connection is closed before the count drops, so no object still holds one when the last of
// them calls dshExit.
COpenTextIO::~COpenTextIO() {
  Close();
  DshLibrary& lib = Dsh();
  CCritSectGuard g(lib.lock);
  if (--lib.live == 0 && lib.loaded) lib.fn.dshExit();
}

// Callers hold m_Lock and must ask before dshClose, since the text is fetched through the
// connection. Without a connection the result is empty.
std::string COpenTextIO::LastError() {
  DshLibrary& lib = Dsh();
  char* text = m_Dsh ? lib.fn.dshGetLastError(m_Dsh) : nullptr;
  std::string s = text ? text : "";
  if (text) lib.fn.dshFree(text);
  return s;
}

bool COpenTextIO::Open(const char* path, OpenMode mode) {
  Close();
  int32_t flags = OpenModeFlags(mode);
  // Checked before the library is loaded, so a write request is refused even where the library is
  // absent. Write flags are 0x302, printed as 770.
  if (flags & kArchiveWriteFlags) {
    SetIOMessage(m_Message,
                 "Invalid flag %d specifyed for openning OPEN TEXT document. The read only "
                 "access is allowed",
                 flags);
    return false;
  }
  DshLibrary& lib = Dsh();
  OpenTextSettings settings;
  {
    // The settings are copied so that the shared lock is released before the slower server calls.
    // It is never held together with m_Lock, which rules out a deadlock between the two.
    CCritSectGuard g(lib.lock);
    if (!lib.Load(m_Message)) return false;
    settings = lib.settings;
  }
  CCritSectGuard g(m_Lock);
  std::string server;
  SplitOpenTextPath(path, &server, &m_Archive, &m_Document);
  // A setting that is absent counts as done; the first call that does not return 1 stops the rest
  // and fails the open.
  bool logged = settings.logFile.empty() || lib.fn.dshSetLogFile(settings.logFile.c_str(), 1) == 1;
  for (int i = 0; i < 4 && logged; ++i)
    if (settings.logLevels & (1 << i)) logged = lib.fn.dshSetLogLevel(kLevelWords[i], "on") == 1;
  if (!logged) {
    SetIOMessage(m_Message, "%s", "Cannot set log file or log level");
    return false;
  }
  m_Dsh = lib.fn.dshOpen(server.c_str(), 0, settings.admsPort, settings.dsPort, "http",
                         settings.user.c_str(), settings.application.c_str());
  if (!m_Dsh) {
    SetIOMessage(m_Message, "Archive server '%s' is not reachable", server.c_str());
    return false;
  }
  m_Component = m_Archive + "/" + m_Document + "/" + settings.component;
  m_CompId = settings.component;
  // Only 1 means that the component is there. Any other answer closes the connection again, so
  // m_Dsh is set only after a successful open.
  int32_t rc = lib.fn.dshIsComp(m_Dsh, m_Archive.c_str(), m_Document.c_str(), m_CompId.c_str());
  if (rc == 1) return true;
  if (rc == 2)
    SetIOMessage(m_Message, "Unknown component: %s", m_Component.c_str());
  else if (rc < 0)
    SetIOMessage(m_Message, "Cannot get info for component: %s; Error: %s", m_Component.c_str(),
                 LastError().c_str());
  lib.fn.dshClose(m_Dsh);
  m_Dsh = nullptr;
  return false;
}

// Harmless when nothing is open, which lets Open and the destructor call it unconditionally.
void COpenTextIO::Close() {
  CCritSectGuard g(m_Lock);
  if (m_Dsh) Dsh().fn.dshClose(m_Dsh);
  m_Dsh = nullptr;
}

int32_t COpenTextIO::Read(int64_t position, void* buffer, int32_t n) {
  if (n < 0) return -1;
  if (n == 0) return 0;
  DshLibrary& lib = Dsh();
  CCritSectGuard g(m_Lock);
  void* data = nullptr;
  int64_t length = 0;
  // Here a nonzero result is success, unlike the calls that answer 1. The null test also keeps an
  // unopened object from calling through an empty table.
  if (m_Dsh && lib.fn.dshDsGetPart2(m_Dsh, m_Archive.c_str(), m_Document.c_str(), m_CompId.c_str(),
                                    position, n, &data, &length) != 0) {
    // The library's length is not trusted beyond the caller's buffer: asked for 100 bytes, a
    // length of 250 copies 100 and a length of 40 returns 40. A short count is no error here;
    // CBufferIO::Read asks again for the rest.
    int64_t count = length < 0 ? 0 : length > n ? n : length;
    if (data) {
      memcpy(buffer, data, static_cast<size_t>(count));
      lib.fn.dshFree(data);
    } else {
      count = 0;
    }
    return static_cast<int32_t>(count);
  }
  // A failed call may still have handed out a block.
  if (data) lib.fn.dshFree(data);
  SetIOMessage(m_Message, "COpenTextIO::Read; Cannot read %s, from pos: %" PRId64 ", Error: %s",
               m_Component.c_str(), position, LastError().c_str());
  PrintError("%s", m_Message);
  return -1;
}

int32_t COpenTextIO::Write(int64_t, const void*, int32_t) {
  PrintError("%s", "COpenTextIO::Write; Operation not supported for OT document");
  return -1;
}

int32_t COpenTextIO::Flush() { return 0; }  // nothing was written

int64_t COpenTextIO::GetSize() {
  DshLibrary& lib = Dsh();
  CCritSectGuard g(m_Lock);
  int64_t size = 0;
  if (m_Dsh && TakeNumber(lib, lib.fn.dshGetCompSize(m_Dsh, m_Archive.c_str(), m_Document.c_str(),
                                                     m_CompId.c_str()),
                          &size))
    return size;
  SetIOMessage(m_Message, "Cannot get status of %s; %s\n", m_Component.c_str(), LastError().c_str());
  return -1;
}

uint32_t COpenTextIO::GetModTime() {
  DshLibrary& lib = Dsh();
  CCritSectGuard g(m_Lock);
  int64_t when = 0;
  // The attribute is a decimal text, cut to 32 bits for the result; 0 stands for an unknown time.
  if (m_Dsh && TakeNumber(lib, lib.fn.dshDsGetAttribute(m_Dsh, m_Archive.c_str(), m_Document.c_str(),
                                                        m_CompId.c_str(), "LastModTime"),
                          &when))
    return static_cast<uint32_t>(when);
  SetIOMessage(m_Message, "Invalid or not found attribute %s of %s': %s\n", "LastModTime",
               m_Component.c_str(), LastError().c_str());
  return 0;
}

uint32_t COpenTextIO::GetCTime() {
  DshLibrary& lib = Dsh();
  CCritSectGuard g(m_Lock);
  char* out[5] = {};
  int32_t rc = m_Dsh ? lib.fn.dshGetCompStatus(m_Dsh, m_Archive.c_str(), m_Document.c_str(),
                                              m_CompId.c_str(), &out[0], &out[1], &out[2],
                                              &out[3], &out[4], 1)
                     : 0;
  uint32_t result = 0;
  struct tm t = {};
  int y, mo, d, h, mi, s;
  // The date and time arrive as digits without separators: "20240131" and "235959" become year
  // 124, month 0, day 31, 23:59:59. The widths in the format are what cut the fields apart.
  if (rc == 1 && out[3] && out[4] && sscanf(out[3], "%4d%2d%2d", &y, &mo, &d) == 3 &&
      sscanf(out[4], "%2d%2d%2d", &h, &mi, &s) == 3) {
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    // Lets mktime decide whether daylight saving applies; the fields are taken as local time.
    t.tm_isdst = -1;
    time_t v = mktime(&t);
    result = v < 0 ? 0 : static_cast<uint32_t>(v);
  } else {
    SetIOMessage(m_Message, "Cannot get status of %s; %s\n", m_Component.c_str(),
                 LastError().c_str());
  }
  // Texts are freed whatever the result was, and only after LastError and the parsing are done.
  // The array starts as nulls, so slots the library left alone are skipped.
  for (char* p : out)
    if (p) lib.fn.dshFree(p);
  return result;
}

}  // namespace loader
