// The module: start and exit, the object table, registration.
#include "manager/cemsnapin.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <iterator>

#include "manager/cem.h"
#include "manager/cemcomponent.h"
#include "manager/logctl.h"

namespace {

// The log control the pages and the time-travel window create by class.
#define CEM_LOG_KEY "CLSID\\{626E2388-0E50-11D5-9B18-0080C87E5AFB}"
const ComRegRow kLogRows[] = {
    {CEM_LOG_KEY, nullptr, ComRegKind::Text, "MessageLog Class", 0},
    {CEM_LOG_KEY "\\Control", nullptr, ComRegKind::Key, nullptr, 0},
    {CEM_LOG_KEY "\\InprocServer32", nullptr, ComRegKind::Text, "%MODULE%", 0},
    {CEM_LOG_KEY "\\InprocServer32", "ThreadingModel", ComRegKind::Text, "Apartment", 0},
};
#undef CEM_LOG_KEY

// Cem's class keys are written with the console's rows (RegisterServer).
const ComClassEntry kClasses[] = {
    {&CLSID_Cem, ComObject<CCemComponent>::Creator, nullptr, 0, nullptr, nullptr},
    {&CLSID_MessageLog, MessageLogObject::Creator, kLogRows, std::size(kLogRows), nullptr, nullptr},
};
const ComTypeLib kTypeLib{&LIBID_CORVMANAGERLib, 3, 0, "Corvane Enterprise Manager 3.0"};
constexpr GUID kExtensibleTypes[] = {CemNodeTypeId(CemNode::SkarvelInstance), CemNodeTypeId(CemNode::Odbc)};

std::atomic<bool> g_javaStarted{false};

// Each missing level made 0700; an existing folder must be a folder.
bool MakeFolder(const std::string& path) {
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at < path.size() && path[at] != '/') continue;
    std::string part = path.substr(0, at);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int OpenPrivate(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fchmod(fd, 0600) != 0) {
    close(fd);
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace

bool CemRedirectOutput(int* savedOut, int* savedErr, std::string* folder) {
  *savedOut = *savedErr = -1;
  std::string base;
  if (const char* state = getenv("XDG_STATE_HOME"); state != nullptr && *state == '/') {
    base = state;
  } else if (const char* home = getenv("HOME"); home != nullptr && *home == '/') {
    base = std::string(home) + "/.local/state";
  } else {
    return false;
  }
  const std::string dir = base + "/corvane/corvmanager";
  if (!MakeFolder(dir) || chmod(dir.c_str(), 0700) != 0) return false;
  int out = OpenPrivate(dir + "/stdout.txt");
  if (out < 0) return false;
  int err = OpenPrivate(dir + "/stderr.txt");
  if (err < 0) {
    close(out);
    return false;
  }
  fflush(stdout);
  fflush(stderr);
  *savedOut = dup(STDOUT_FILENO);
  *savedErr = dup(STDERR_FILENO);
  dup2(out, STDOUT_FILENO);
  dup2(err, STDERR_FILENO);
  close(out);
  close(err);
  if (folder != nullptr) *folder = dir;
  return true;
}

void CemSetJavaStarted(bool started) { g_javaStarted = started; }
bool CemJavaStarted() { return g_javaStarted; }

CCemSnapInApp::CCemSnapInApp() : m_com(kClasses, std::size(kClasses), &kTypeLib) {
  MmcXSetResourceModule(CemModule());
  CemRedirectOutput(&m_savedOut, &m_savedErr);
  m_started = true;
}

CCemSnapInApp::~CCemSnapInApp() {
  if (CemJavaStarted()) {
    try {
      CTalvo::deinitialize();
    } catch (const CTalvoError& e) {
      ShowTalvoError(e, u"Service Message");
    }
    CemSetJavaStarted(false);
  }
  fflush(stdout);
  fflush(stderr);
  if (m_savedOut >= 0) {
    dup2(m_savedOut, STDOUT_FILENO);
    close(m_savedOut);
  }
  if (m_savedErr >= 0) {
    dup2(m_savedErr, STDERR_FILENO);
    close(m_savedErr);
  }
  if (MmcXResourceModule() == CemModule()) MmcXSetResourceModule(nullptr);
}

HRESULT CCemSnapInApp::RegisterServer() {
  HRESULT hr = MmcXRegisterSnapin(IDS_CEM_NAME, "Cem.1", CLSID_Cem, &LIBID_CORVMANAGERLib, TRUE);
  if (SUCCEEDED(hr)) hr = MmcXRegisterStandAlone(CLSID_Cem, TRUE);
  for (const GUID& type : kExtensibleTypes)
    if (SUCCEEDED(hr)) hr = MmcXRegisterNodeType(CLSID_Cem, type, TRUE);
  if (SUCCEEDED(hr)) hr = m_com.RegisterServer();
  return hr;
}

HRESULT CCemSnapInApp::UnregisterServer() {
  for (const GUID& type : kExtensibleTypes) MmcXRegisterNodeType(CLSID_Cem, type, FALSE);
  MmcXRegisterSnapin(IDS_CEM_NAME, "Cem.1", CLSID_Cem, &LIBID_CORVMANAGERLib, FALSE);
  m_com.UnregisterServer();
  return S_OK;
}
