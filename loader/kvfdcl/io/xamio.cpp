// The archive readers' common parts (the choice by prefix, the library
// folder) and the XAM reader: KVF files stored as a stream of an XSet.
#include <inttypes.h>
#include <stdarg.h>
#include <string.h>
#include <strings.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "loader/kvfdcl/io/archive.h"

namespace loader {

namespace {

// Picks the reader for an archive path by its prefix and reads KVF files kept as streams in XAM
// storage. One XamLibrary per process holds the function table taken from two dynamic libraries
// and the list of connected systems. CXamIO::Open fills both under the library's lock, then opens
// its own XSet and stream outside it. Read and GetSize work on that stream by moving its position.
// At process exit a handler closes the connections first and unloads the libraries last, because
// closing still goes through the function table.
constexpr char kXamPrefix[] = "snia-xam://";
constexpr char kOpenTextPrefix[] = "OT://";
constexpr char kXamLibrary[] = "xam.dll";
constexpr char kXamToolkit[] = "xam_toolkit.dll";
constexpr char kApplicationName[] = "corvload";
// The three items of the program's version information the XAM library is
// told: product, description and version.
constexpr char kVersionProduct[] = "corvload";
constexpr char kVersionDescription[] = "Corvane bulk loader";
constexpr char kVersionNumber[] = "1.0";

// Created on first use and never destroyed, so it stays valid for code that runs while the process
// exits.
CCritSect& FolderLock() {
  static CCritSect* lock = new CCritSect;
  return *lock;
}
// The caller must hold FolderLock() for as long as it uses the reference.
std::string& Folder() {
  static std::string* folder = new std::string;
  return *folder;
}

// One connected system. The entry belongs to XamLibrary's list until CloseAll deletes it, and
// readers with the same connection name share its system handle.
struct XAM_CONNECTION {
  std::string name;
  std::string stream;
  XAM_HANDLE system;
};

// The line ends in a newline, which becomes part of the version registered with the library.
std::string GetVersionLine() {
  char line[256];
  snprintf(line, sizeof line, "%s - %s %s\n", kVersionProduct, kVersionDescription, kVersionNumber);
  return line;
}

// Wipes a secret held in a string before it is dropped.
void Wipe(std::string* s) {
  // clear() alone would leave the characters in the string's memory, and a plain memset could be
  // optimized away. This must run before clear(), while size() still tells how many bytes to wipe.
  if (!s->empty()) explicit_bzero(s->data(), s->size());
  s->clear();
}

// Also used for passwords, so the stack copy is wiped before returning. Wiping the returned string
// is up to the caller.
std::string IniText(IniHandle* ini, const char* section, const char* key, const char* def) {
  char value[1024];
  IniGetString(ini, section, key, def, value, sizeof value);
  std::string s(value);
  explicit_bzero(value, sizeof value);
  return s;
}

// The process-wide state of the XAM client. Load and GetConnection expect the caller to hold the
// lock, while CloseAll takes it itself. Load must have succeeded before GetConnection or Report is
// called, since both call through the table.
class XamLibrary {
 public:
  CCritSect lock;
  // All null until Load resolves it and again after FreeLibraries; ErrorText tests for that before
  // it calls.
  XamFunctions fn{};

  // Under the lock: the libraries and settings, once; false with the text in
  // message (kIOMessageSize bytes) when a library or function is missing.
  bool Load(char* message);
  XAM_CONNECTION* GetConnection(const std::string& name, char* message);
  // The token of code as the reader's message takes it.
  std::string ErrorText(int32_t code);
  void Report(int32_t code, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void CloseAll();

 private:
  // The table is cleared together with the libraries so that no pointer into unloaded code
  // remains.
  void FreeLibraries() {
    FreeLib(&m_Xam);
    FreeLib(&m_Toolkit);
    fn = XamFunctions{};
  }
  void* m_Xam = nullptr;
  void* m_Toolkit = nullptr;
  TList<XAM_CONNECTION*> m_Connections{10, "XAM connections"};
  bool m_Loaded = false;
  // Stays true when CloseAll resets m_Loaded, so a second Load does not register the exit handler
  // again.
  bool m_ExitHandler = false;
};

// Never destroyed: the exit handler reaches the object through this function and needs it alive.
XamLibrary& Xam() {
  static XamLibrary* lib = new XamLibrary;
  return *lib;
}

void CloseXamAtExit() { Xam().CloseAll(); }

template <class F>
bool Resolve(void* library, const char* libraryName, const char* name, F* slot, char* message) {
  *slot = reinterpret_cast<F>(GetLibProc(library, name));
  if (*slot) return true;
  SetIOMessage(message, "Cannot load function: %s from library %s", name, libraryName);
  return false;
}

// Reads the settings, loads both libraries, resolves the functions and then configures the
// library, in that order. A failed attempt frees what was loaded and leaves m_Loaded false, so the
// next Open starts again from the beginning.
bool XamLibrary::Load(char* message) {
  if (m_Loaded) return true;
  int32_t level = 5, verbosity = 2147483647;
  std::string logPath;
  // A missing ini file is only reported here, and the defaults set above apply. GetConnection
  // cannot do without the file and fails.
  if (IniHandle* ini = IniOpenDefault()) {
    IniGetInt(ini, "XAM", "LOG_LEVEL", 5, &level);
    IniGetInt(ini, "XAM", "LOG_VERBOSITY", 2147483647, &verbosity);
    logPath = IniText(ini, "XAM", "LOG_PATH", "");
    IniClose(ini);
  } else {
    printf("Cannot open %s file\n", GetIniFileName());
  }
  // The folder set by SetArchiveLibraryFolder goes in front of the file name, but the error
  // message shows the bare name.
  if (!LoadLib(&m_Xam, ArchiveLibraryName(kXamLibrary).c_str())) {
    SetIOMessage(message, "Cannot load library: %s", kXamLibrary);
    FreeLibraries();
    return false;
  }
  if (!LoadLib(&m_Toolkit, ArchiveLibraryName(kXamToolkit).c_str())) {
    SetIOMessage(message, "Cannot load library: %s", kXamToolkit);
    FreeLibraries();
    return false;
  }
  bool ok = Resolve(m_Toolkit, kXamToolkit, "XAMToolkit_StringtoXUID", &fn.XAMToolkit_StringtoXUID, message) &&
            Resolve(m_Toolkit, kXamToolkit, "XAMToolkit_XUIDtoString", &fn.XAMToolkit_XUIDtoString, message);
// The member's name doubles as the exported symbol's name. Once ok is false the remaining lookups
// are skipped, so the message names the first function that was not found.
#define XAM_RESOLVE(f) ok = ok && Resolve(m_Xam, kXamLibrary, #f, &fn.f, message)
  XAM_RESOLVE(XAMLibrary_Connect);
  XAM_RESOLVE(XSystem_Authenticate);
  XAM_RESOLVE(XSystem_Close);
  XAM_RESOLVE(XAM_GetErrorToken);
  XAM_RESOLVE(XAM_CreateString);
  XAM_RESOLVE(XAM_GetString);
  XAM_RESOLVE(XAM_SetString);
  XAM_RESOLVE(XAM_GetInt);
  XAM_RESOLVE(XAM_SetInt);
  XAM_RESOLVE(XSystem_OpenXSet);
  XAM_RESOLVE(XSet_Close);
  XAM_RESOLVE(XAM_CreateXStream);
  XAM_RESOLVE(XAM_OpenXStream);
  XAM_RESOLVE(XStream_Close);
  XAM_RESOLVE(XStream_Seek);
  XAM_RESOLVE(XStream_Tell);
  XAM_RESOLVE(XStream_Read);
  XAM_RESOLVE(XStream_Write);
  XAM_RESOLVE(XSystem_GetXSetAccessTime);
  XAM_RESOLVE(XSystem_AccessXSet);
  XAM_RESOLVE(XSystem_DeleteXSet);
  XAM_RESOLVE(XSystem_CreateXSet);
  XAM_RESOLVE(XSet_Commit);
#undef XAM_RESOLVE
  if (!ok) {
    FreeLibraries();
    return false;
  }
  // Level and verbosity are applied only when a log path is configured. A refused setting is
  // printed to stderr and does not fail the load.
  if (!logPath.empty()) {
    Report(fn.XAM_SetString(kXamLibraryHandle, ".xam.log.path", logPath.c_str()),
           "Cannot set Log Path: %s", logPath.c_str());
    Report(fn.XAM_SetInt(kXamLibraryHandle, ".xam.log.level", level), "Cannot set Log Level: %d",
           level);
    Report(fn.XAM_SetInt(kXamLibraryHandle, ".xam.log.verbosity", verbosity),
           "Cannot set Log Verbosity: %d", verbosity);
  }
  // The application is registered on the library handle here because Load runs before
  // GetConnection makes the first connection.
  Report(fn.XAM_CreateString(kXamLibraryHandle, "com.emc.centera.application.name", 0,
                             kApplicationName),
         "%s", "Cannot register application name");
  Report(fn.XAM_CreateString(kXamLibraryHandle, "com.emc.centera.application.version", 0,
                             GetVersionLine().c_str()),
         "%s", "Cannot register application version");
  // Set only after all functions are resolved, since the early return at the top of Load vouches
  // for a complete table.
  m_Loaded = true;
  if (!m_ExitHandler) {
    m_ExitHandler = true;
    atexit(CloseXamAtExit);
  }
  return true;
}

// Works without a loaded library too: when there is no token function, or it fails, code 5 becomes
// "XAM ERROR: error 5" and a newline.
std::string XamLibrary::ErrorText(int32_t code) {
  char token[kXamTokenSize] = {};
  if (!fn.XAM_GetErrorToken || fn.XAM_GetErrorToken(kXamLibraryHandle, code, token) != 0)
    snprintf(token, sizeof token, "error %d", code);
  token[sizeof token - 1] = 0;
  return std::string("XAM ERROR: ") + token + "\n";
}

// Prints to stderr and leaves the reader's message alone. Code 0 returns at once, so callers can
// pass a call's result straight in. The token function is called without a null test, hence only
// after it has been resolved.
void XamLibrary::Report(int32_t code, const char* format, ...) {
  if (code == 0) return;
  char token[kXamTokenSize] = {};
  if (fn.XAM_GetErrorToken(kXamLibraryHandle, code, token) != 0)
    snprintf(token, sizeof token, "error %d", code);
  token[sizeof token - 1] = 0;
  char text[kIOMessageSize] = {};
  if (format) {
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
  }
  if (text[0])
    fprintf(stderr, "XAM ERROR: %s; %s\n", token, text);
  else
    fprintf(stderr, "XAM ERROR: %s\n", token);
}

// Returns the listed connection of that name, or connects and lists a new one. Names compare
// without case, so "Prod" and "prod" share one connection. A failed attempt is not remembered, and
// the next call reads the ini file and tries again. The list keeps ownership of the result.
XAM_CONNECTION* XamLibrary::GetConnection(const std::string& name, char* message) {
  for (auto* n = m_Connections.Head(); n; n = n->next)
    if (strcasecmp(n->item->name.c_str(), name.c_str()) == 0) return n->item;
  IniHandle* ini = IniOpenDefault();
  if (!ini) {
    PrintError("Cannot open %s\n", GetIniFileName());
    SetIOMessage(message, "Cannot open %s", GetIniFileName());
    return nullptr;
  }
  // The name "prod" reads the section "XAM_CONNECTION prod"; an empty name reads plain
  // "XAM_CONNECTION".
  std::string section = name.empty() ? "XAM_CONNECTION" : "XAM_CONNECTION " + name;
  std::string xri = IniText(ini, section.c_str(), "XRI", "");
  std::string user = IniText(ini, section.c_str(), "SYS_NAME", "");
  std::string password = IniText(ini, section.c_str(), "SYS_ID", "");
  std::string stream = IniText(ini, section.c_str(), "StreamName", "KVF");
  IniClose(ini);
  // The common exit for errors once the credentials have been read: both are wiped before
  // returning. The text goes through "%s" so that a percent sign in it is not taken as a format.
  auto fail = [&](const char* text) -> XAM_CONNECTION* {
    Wipe(&user);
    Wipe(&password);
    SetIOMessage(message, "%s", text);
    return nullptr;
  };
  if (xri.empty()) {
    PrintError("Cannot get XRI for connection: %s from the file %s\n", name.c_str(),
               GetIniFileName());
    return fail("Cannot get XRI for connection");
  }
  // The ini file holds the XRI without the prefix, which is added here.
  std::string uri = kXamPrefix + xri;
  XAM_HANDLE system = 0;
  int32_t rc = fn.XAMLibrary_Connect(uri.c_str(), &system);
  if (rc != 0) {
    Report(rc, "Cannot connect using XRI:%s", xri.c_str());
    return fail(ErrorText(rc).c_str());
  }
  // Authentication happens only when both name and password are set; otherwise the connection is
  // used as it was opened.
  if (!user.empty() && !password.empty()) {
    // "PLAIN", NUL, NUL, user, NUL, password: no NUL after the password.
    std::string buffer("PLAIN", 5);
    // The buffer contains NULs, so its length must come from size() and not from strlen. User "ab"
    // with password "xyz" gives 5 + 2 + 2 + 1 + 3 = 13 bytes.
    buffer.push_back('\0');
    buffer.push_back('\0');
    buffer += user;
    buffer.push_back('\0');
    buffer += password;
    XAM_HANDLE response = 0;
    rc = fn.XSystem_Authenticate(system, buffer.data(), static_cast<int64_t>(buffer.size()),
                                 &response);
    // Wiped before the result is tested, so that success and failure are both covered.
    Wipe(&buffer);
    if (rc != 0) {
      Report(rc, "Cannot authenticate system with XRI:%s", xri.c_str());
      // The system is not in the list yet, so CloseAll would never close it.
      fn.XSystem_Close(system);
      return fail(ErrorText(rc).c_str());
    }
    // The response is itself a stream handle. Its content is not read, but it has to be closed.
    fn.XStream_Close(response);
  }
  Wipe(&user);
  Wipe(&password);
  // Listed only once connected and, where configured, authenticated, so an entry found in the list
  // can be used at once.
  auto* c = new XAM_CONNECTION{name, stream, system};
  m_Connections.AddTail(c);
  return c;
}

// Does nothing when the library is not loaded. Connections are closed while the function table is
// still valid, then the libraries go. Resetting m_Loaded lets a later Open load everything again.
void XamLibrary::CloseAll() {
  CCritSectGuard g(lock);
  if (!m_Loaded) return;
  if (m_Connections.Count() == 0) printf("There is no open XAM connections, nothing to close.\n");
  while (m_Connections.Count()) {
    XAM_CONNECTION* c = m_Connections.RemoveHead();
    Report(fn.XSystem_Close(c->system), "Cannot close XAM connection %s", c->name.c_str());
    delete c;
  }
  FreeLibraries();
  m_Loaded = false;
}

// Local seconds of "yyyy-mm-dd?hh:mm:ss"; parts that do not read default to
// 2008-01-01 and 00:00:00.
uint32_t ParseAccessTime(const char* text) {
  // For "2012-03-04 05:06:07" this sets tm_year to 112, tm_mon to 2 and tm_mday to 4, and reads
  // the time from offset 11.
  struct tm t = {};
  t.tm_year = 2008 - 1900;
  t.tm_mday = 1;
  // The fields are scanned into locals first, so a partly readable date or time leaves the
  // defaults in t untouched.
  int y, mo, d, h, mi, s;
  // The bound of 64 equals the size of the buffer GetCTime passes in.
  size_t n = strnlen(text, 64);
  if (n >= 10 && sscanf(text, "%4d-%2d-%2d", &y, &mo, &d) == 3) {
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
  }
  // Date and time are judged separately, so a text with only a date gets midnight. A length of 19
  // guarantees that text + 11 lies inside the string.
  if (n >= 19 && sscanf(text + 11, "%2d:%2d:%2d", &h, &mi, &s) == 3) {
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
  }
  // A negative value makes mktime work out for itself whether daylight saving time applies.
  t.tm_isdst = -1;
  time_t v = mktime(&t);
  // mktime gives -1 for a time it cannot represent. That becomes 0, the value that stands for an
  // unknown time.
  return v < 0 ? 0 : static_cast<uint32_t>(v);
}

}  // namespace

// ------------------------------------------------------------- common parts

int32_t OpenModeFlags(OpenMode mode) { return mode == OpenMode::Read ? 0 : kArchiveWriteFlags; }

// Null counts as empty, which means bare library names. A library that is already loaded stays as
// it is.
void SetArchiveLibraryFolder(const char* folder) {
  CCritSectGuard g(FolderLock());
  Folder() = folder ? folder : "";
}

// With the folder "/opt/x" the name "xam.dll" becomes "/opt/x/xam.dll".
std::string ArchiveLibraryName(const char* name) {
  CCritSectGuard g(FolderLock());
  return Folder().empty() ? std::string(name) : Folder() + "/" + name;
}

// Looks at the prefix only, ignoring case, and returns null for any other path. A malformed rest
// of the path is found later by the reader's Open.
std::unique_ptr<COneThrIO> CreateArchiveIO(const char* path) {
  if (strncasecmp(path, kXamPrefix, sizeof kXamPrefix - 1) == 0) return std::make_unique<CXamIO>();
  if (strncasecmp(path, kOpenTextPrefix, sizeof kOpenTextPrefix - 1) == 0)
    return std::make_unique<COpenTextIO>();
  return nullptr;
}

bool SplitXamPath(const char* path, std::string* connection, std::string* xuid) {
  connection->clear();
  xuid->clear();
  if (strncasecmp(path, kXamPrefix, sizeof kXamPrefix - 1) != 0) return false;
  const char* rest = path + sizeof kXamPrefix - 1;
  const char* slash = strchr(rest, '/');
  if (!slash || slash == rest) return false;
  connection->assign(rest, static_cast<size_t>(slash - rest));
  xuid->assign(slash + 1);
  return true;
}

// ------------------------------------------------------------------ CXamIO

CXamIO::CXamIO() = default;

CXamIO::~CXamIO() { Close(); }

// Closes whatever was open, so an object can be reused. The lock covers loading, the XUID
// conversion and the connection lookup; the XSet and the stream belong to this object alone and
// are opened after it is released.
bool CXamIO::Open(const char* path, OpenMode mode) {
  Close();
  int32_t flags = OpenModeFlags(mode);
  // Write mode is refused before the library is touched, so it fails the same way whether or not
  // XAM is installed.
  if (flags & kArchiveWriteFlags) {
    SetIOMessage(m_Message,
                 "Invalid flag %d specified for XAM object. The read only access is allowed", flags);
    return false;
  }
  XamLibrary& lib = Xam();
  XAM_CONNECTION* c = nullptr;
  {
    CCritSectGuard g(lib.lock);
    if (!lib.Load(m_Message)) return false;
    std::string text;
    // The result can be ignored because a path that does not split leaves text empty, which is
    // rejected below.
    SplitXamPath(path, &m_Connection, &text);
    m_Xuid = text;
    // The path writes the XUID's slashes as underscores: "AB_CD" becomes "AB/CD" for the toolkit.
    // m_Xuid keeps the path's form for the messages.
    for (char& ch : text)
      if (ch == '_') ch = '/';
    memset(m_XuidValue, 0, sizeof m_XuidValue);
    if (text.empty() || lib.fn.XAMToolkit_StringtoXUID(text.c_str(), m_XuidValue) != 0) {
      SetIOMessage(m_Message, "Invalid XUID specified:%s\n", m_Xuid.c_str());
      return false;
    }
    m_XuidValue[sizeof m_XuidValue - 1] = 0;
    c = lib.GetConnection(m_Connection, m_Message);
    if (!c) return false;
    // Handle and stream name are copied under the lock, so the list entry itself is not needed
    // after it.
    m_XSystem = c->system;
    m_Stream = c->stream;
  }
  int32_t rc = lib.fn.XSystem_OpenXSet(m_XSystem, m_XuidValue, "readonly", &m_XSet);
  if (rc != 0) {
    // Zeroed so that Close does not try to close a handle that was never opened.
    m_XSet = 0;
    SetIOMessage(m_Message, "Cannot open XSet with XUID:%s\n%s\n", m_Xuid.c_str(),
                 lib.ErrorText(rc).c_str());
    return false;
  }
  rc = lib.fn.XAM_OpenXStream(m_XSet, m_Stream.c_str(), "readonly", &m_XStream);
  if (rc != 0) {
    m_XStream = 0;
    SetIOMessage(m_Message, "Cannot open XStream %s\n%s\n", m_Stream.c_str(),
                 lib.ErrorText(rc).c_str());
    // Without its stream the XSet is of no use and is released here, leaving the object fully
    // closed.
    lib.fn.XSet_Close(m_XSet);
    m_XSet = 0;
    return false;
  }
  return true;
}

// The stream is closed before the XSet that contains it. Zeroing the handles makes repeated calls
// harmless, and with both at 0 no library function is called, so this also works when nothing was
// ever loaded.
void CXamIO::Close() {
  XamLibrary& lib = Xam();
  if (m_XStream) lib.fn.XStream_Close(m_XStream);
  if (m_XSet) lib.fn.XSet_Close(m_XSet);
  m_XStream = m_XSet = 0;
}

// Seeks before reading because GetSize and earlier reads move the stream's single position. For
// the same reason two threads must not use one object at once. The result may be smaller than n.
int32_t CXamIO::Read(int64_t position, void* buffer, int32_t n) {
  if (n < 0) return -1;
  if (n == 0) return 0;
  XamLibrary& lib = Xam();
  int32_t rc = lib.fn.XStream_Seek(m_XStream, position, 0);
  if (rc != 0) {
    SetIOMessage(m_Message, "Cannot set position %016" PRIx64 "; XUID:%s, XStream: %s\n%s\n",
                 static_cast<uint64_t>(position), m_Xuid.c_str(), m_Stream.c_str(),
                 lib.ErrorText(rc).c_str());
    return -1;
  }
  int64_t count = 0;
  rc = lib.fn.XStream_Read(m_XStream, buffer, n, &count);
  // The count is checked as well as the code: the caller's buffer holds n bytes, and a count
  // within 0 to n is sure to fit the 32-bit result.
  if (rc != 0 || count < 0 || count > n) {
    SetIOMessage(m_Message, "Cannot read %d bytes; XUID:%s, XStream: %s\n%s\n", n, m_Xuid.c_str(),
                 m_Stream.c_str(), lib.ErrorText(rc).c_str());
    return -1;
  }
  return static_cast<int32_t>(count);
}

// Refused without touching the stream, since Open admits no writable object.
int32_t CXamIO::Write(int64_t, const void*, int32_t) {
  printf("CXamIO: Write operation not supported for XAM storage, use DORIDADI tool.\n");
  return -1;
}

int32_t CXamIO::Flush() {
  printf("CXamIO: Flush operation not supported operatoin for XAM storage.\n");
  return -1;
}

// Moves to the end and takes the position there as the size. The stream is left at its end, which
// Read makes up for by seeking first.
int64_t CXamIO::GetSize() {
  XamLibrary& lib = Xam();
  int32_t rc = lib.fn.XStream_Seek(m_XStream, 0, 2);
  if (rc != 0) {
    SetIOMessage(m_Message, "Cannot set position to the End; XUID:%s, XStream: %s\n%s\n",
                 m_Xuid.c_str(), m_Stream.c_str(), lib.ErrorText(rc).c_str());
    return -1;
  }
  int64_t position = 0;
  rc = lib.fn.XStream_Tell(m_XStream, &position);
  if (rc != 0) {
    SetIOMessage(m_Message, "Cannot get position; XUID:%s, XStream: %s\n%s\n", m_Xuid.c_str(),
                 m_Stream.c_str(), lib.ErrorText(rc).c_str());
    return -1;
  }
  return position;
}

// Asks the connected system by XUID and does not use the open stream. Returns 0 when the call
// fails.
uint32_t CXamIO::GetCTime() {
  XamLibrary& lib = Xam();
  char text[64] = {};
  int32_t rc = lib.fn.XSystem_GetXSetAccessTime(m_XSystem, m_XuidValue, text);
  if (rc != 0) {
    SetIOMessage(m_Message, "Cannot get commit time; XUID:%s\n%s\n", m_Xuid.c_str(),
                 lib.ErrorText(rc).c_str());
    return 0;
  }
  // Ensures a terminator whatever the library wrote, as the parser treats the buffer as a string.
  text[sizeof text - 1] = 0;
  return ParseAccessTime(text);
}

// No separate modification time is kept, so both queries give the same value.
uint32_t CXamIO::GetModTime() { return GetCTime(); }

}  // namespace loader
