// The plug-in manager; see wexi.h.
#include "server/lib/wexi/wexi.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

WexiManagerPlugInEntry* g_pWexiManager_Head = nullptr;
WexiManagerPlugInEntry* g_pWexiManager_Tail = nullptr;

namespace {

std::recursive_mutex& managerMutex() {
  static std::recursive_mutex m;
  return m;
}

struct Locked {
  Locked() { WexiManagerLock(); }
  ~Locked() { WexiManagerUnlock(); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
};

constexpr const char kAnonymousPrefix[] = "/proc/self/fd/";

void notCompliant() { fputs("Wexi Error: Shared object is not a Wexi-compliant object.\n", stderr); }

bool writeAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

char* copyText(const std::string& s) {
  auto* p = static_cast<char*>(malloc(s.size() + 1));
  if (p) memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

// The file of a private folder: removes both.
void removePrivateFile(const char* path) {
  unlink(path);
  std::string dir = path;
  size_t slash = dir.rfind('/');
  if (slash != std::string::npos) {
    dir.resize(slash);
    rmdir(dir.c_str());
  }
}

// Loads the written image by its name; on success the record keeps the name
// (and with it, for an anonymous file, the descriptor that stays open).
WexiPlugIn* loadWritten(const std::string& name) {
  WexiPlugIn* p = WexiManagerLoad(name.c_str());
  if (!p) return nullptr;
  p->pInternalName = copyText(name);
  if (!p->pInternalName) {
    dlclose(p->pInternal);
    return nullptr;
  }
  return p;
}

}  // namespace

WexiErrorCode WexiManagerInit() { return WEXI_SUCCESS; }
void WexiManagerLockFree() {}
void WexiManagerLock() { managerMutex().lock(); }
void WexiManagerUnlock() { managerMutex().unlock(); }

void WexiPrintError(const char* pszFunction, uint32_t nCode, const char* pszText) {
  fprintf(stderr, "Wexi Error: Function %s returned %u (%s)\n", pszFunction, nCode, pszText ? pszText : "");
}

bool WexiManagerLoadFile(const char* pszFileName, char** ppOut, uint32_t* pnLength) {
  *ppOut = nullptr;
  *pnLength = 0;
  int fd = open(pszFileName, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    int e = errno;
    WexiPrintError("CreateFile", static_cast<uint32_t>(e), strerror(e));
    return false;
  }
  struct stat st{};
  int e = 0;
  if (fstat(fd, &st) != 0)
    e = errno;
  else if (!S_ISREG(st.st_mode))
    e = EINVAL;
  else if (st.st_size > static_cast<off_t>(UINT32_MAX) - 1)
    e = EFBIG;
  if (e != 0) {
    WexiPrintError("ReadFile", static_cast<uint32_t>(e), strerror(e));
    close(fd);
    return false;
  }
  auto size = static_cast<size_t>(st.st_size);
  auto* buf = static_cast<char*>(malloc(size ? size : 1));
  size_t got = 0;
  errno = 0;
  while (buf && got < size) {
    ssize_t r = read(fd, buf + got, size - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  if (!buf || got != size) {
    e = buf ? (errno ? errno : EIO) : ENOMEM;
    WexiPrintError("ReadFile", static_cast<uint32_t>(e), strerror(e));
    free(buf);
    close(fd);
    return false;
  }
  close(fd);
  *ppOut = buf;
  *pnLength = static_cast<uint32_t>(size);
  return true;
}

void WexiManagerFreeFile(char* pBytes) { free(pBytes); }

WexiPlugIn* WexiManagerLoad(const char* pszPath) {
  dlerror();
  void* lib = dlopen(pszPath, RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    WexiPrintError("LoadLibrary", 0, dlerror());
    return nullptr;
  }
  auto setup = reinterpret_cast<WexiSetupFn>(dlsym(lib, WEXI_SETUP_NAME));
  if (!setup) {
    notCompliant();
    dlclose(lib);
    return nullptr;
  }
  WexiPlugIn* p = setup(pszPath);
  if (!p) {
    dlclose(lib);
    return nullptr;
  }
  // The manager reads the record up to pGetErrorString and compares names:
  // a shorter record or a nameless one is not one it can use.
  if (p->nStructureSize < WEXI_PLUGIN_BASE_SIZE || !p->pPlugInName) {
    notCompliant();
    dlclose(lib);
    return nullptr;
  }
  p->pInternal = lib;
  p->pInternalName = nullptr;
  return p;
}

WexiPlugIn* WexiManagerLoadIM(const char* pBytes, uint32_t nLength) {
  // An anonymous file: no other process can name it, so none can change the
  // image between the write and the load.
  int fd = memfd_create("WexiIm", MFD_CLOEXEC);
  if (fd < 0) return WexiManagerLoadIMFile(pBytes, nLength);
  if (!writeAll(fd, pBytes, nLength)) {
    int e = errno;
    WexiPrintError("WriteFile", static_cast<uint32_t>(e), strerror(e));
    close(fd);
    return nullptr;
  }
  WexiPlugIn* p = loadWritten(kAnonymousPrefix + std::to_string(fd));
  if (!p) close(fd);
  return p;
}

WexiPlugIn* WexiManagerLoadIMFile(const char* pBytes, uint32_t nLength) {
  const char* tmp = getenv("TMPDIR");
  std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/WexiImXXXXXX";
  if (!mkdtemp(folder.data())) {  // mode 0700: no other user may enter it
    int e = errno;
    WexiPrintError("CreateFile", static_cast<uint32_t>(e), strerror(e));
    return nullptr;
  }
  std::string name = folder + "/WexiImXXXXXX";
  int fd = mkostemp(name.data(), O_CLOEXEC | O_NOFOLLOW);  // O_EXCL, mode 0600
  if (fd < 0) {
    int e = errno;
    WexiPrintError("CreateFile", static_cast<uint32_t>(e), strerror(e));
    rmdir(folder.c_str());
    return nullptr;
  }
  bool written = writeAll(fd, pBytes, nLength);
  int e = errno;
  if (close(fd) != 0 && written) {
    written = false;
    e = errno;
  }
  if (!written) {
    WexiPrintError("WriteFile", static_cast<uint32_t>(e), strerror(e));
    removePrivateFile(name.c_str());
    return nullptr;
  }
  WexiPlugIn* p = loadWritten(name);
  if (!p) removePrivateFile(name.c_str());
  return p;
}

WexiErrorCode WexiManagerFree(WexiPlugIn* pPlugIn) {
  if (!pPlugIn) return WEXI_SUCCESS;
  // The record lives in the library: read it before the unload.
  void* lib = pPlugIn->pInternal;
  char* name = pPlugIn->pInternalName;
  pPlugIn->pInternalName = nullptr;
  if (lib) dlclose(lib);
  if (name) {
    if (strncmp(name, kAnonymousPrefix, sizeof kAnonymousPrefix - 1) == 0)
      close(atoi(name + sizeof kAnonymousPrefix - 1));
    else
      removePrivateFile(name);
    free(name);
  }
  return WEXI_SUCCESS;
}

// ---- Installed plug-ins -------------------------------------------------------------

WexiManagerPlugInEntry* WexiManagerGetE(const char* pszName, WexiManagerPlugInEntry** ppPrev) {
  WexiManagerPlugInEntry* prev = nullptr;
  for (WexiManagerPlugInEntry* e = g_pWexiManager_Head; e; prev = e, e = e->pNext) {
    if (pszName && strcmp(e->pPlugIn->pPlugInName, pszName) == 0) {
      if (ppPrev) *ppPrev = prev;
      return e;
    }
  }
  if (ppPrev) *ppPrev = nullptr;
  return nullptr;
}

WexiPlugIn* WexiManagerGetI(const char* pszName) {
  WexiManagerPlugInEntry* e = WexiManagerGetE(pszName, nullptr);
  return e ? e->pPlugIn : nullptr;
}

WexiPlugIn* WexiManagerGet(const char* pszName) {
  Locked lock;
  return WexiManagerGetI(pszName);
}

WexiErrorCode WexiManagerInstall(WexiPlugIn* pPlugIn) {
  Locked lock;
  if (WexiManagerGetE(pPlugIn->pPlugInName, nullptr)) return WEXI_ALREADY_INSTALLED;
  auto entry = std::make_unique<WexiManagerPlugInEntry>();
  entry->pPlugIn = pPlugIn;
  WexiManagerPlugInEntry* e = entry.release();  // owned by the list
  if (g_pWexiManager_Tail)
    g_pWexiManager_Tail->pNext = e;
  else
    g_pWexiManager_Head = e;
  g_pWexiManager_Tail = e;
  return WEXI_SUCCESS;
}

WexiErrorCode WexiManagerUninstall(const char* pszName) {
  Locked lock;
  WexiManagerPlugInEntry* prev = nullptr;
  WexiManagerPlugInEntry* e = WexiManagerGetE(pszName, &prev);
  if (!e) return WEXI_NO_SUCH_PLUGIN;
  if (e->nRefCount != 0) return WEXI_IN_USE;
  if (prev)
    prev->pNext = e->pNext;
  else
    g_pWexiManager_Head = e->pNext;
  if (g_pWexiManager_Tail == e) g_pWexiManager_Tail = prev;
  std::unique_ptr<WexiManagerPlugInEntry> gone(e);
  return WEXI_SUCCESS;
}

void WexiManagerFreeAll() {
  Locked lock;
  WexiManagerPlugInEntry* e = g_pWexiManager_Head;
  while (e) {
    WexiManagerPlugInEntry* next = e->pNext;
    WexiPlugIn* p = e->pPlugIn;
    if (e->nRefCount == 0 && WexiManagerUninstall(p->pPlugInName) == WEXI_SUCCESS) WexiManagerFree(p);
    e = next;
  }
}

// ---- Handles --------------------------------------------------------------------------

WexiErrorCode WexiInitialize(const char* pszName, WexiInitializeParams* pParams, WexiHandle* pHandle) {
  *pHandle = nullptr;
  Locked lock;
  WexiManagerPlugInEntry* e = WexiManagerGetE(pszName, nullptr);
  if (!e) return WEXI_NO_SUCH_PLUGIN;
  WexiPlugIn* p = e->pPlugIn;
  if (!p->pInitialize) return WEXI_FAILURE;
  void* external = nullptr;
  WexiErrorCode rc = p->pInitialize(pParams, &external);
  if (rc != WEXI_SUCCESS) {
    if (external && p->pDestroy) p->pDestroy(external);
    return rc;
  }
  if (!external) return WEXI_FAILURE;
  auto h = std::make_unique<WexiInternalHandle>();
  h->pPlugIn = p;
  h->hExternal = external;
  h->nRefCount = 1;
  e->nRefCount++;
  *pHandle = h.release();  // the caller's, until its last release
  return WEXI_SUCCESS;
}

uint32_t WexiRetain(WexiHandle hHandle) {
  Locked lock;
  return ++hHandle->nRefCount;
}

uint32_t WexiRelease(WexiHandle hHandle) {
  Locked lock;
  uint32_t n = --hHandle->nRefCount;
  if (n != 0) return n;
  WexiPlugIn* p = hHandle->pPlugIn;
  if (WexiManagerPlugInEntry* e = WexiManagerGetE(p->pPlugInName, nullptr); e && e->nRefCount > 0) e->nRefCount--;
  if (p->pDestroy) p->pDestroy(hHandle->hExternal);
  std::unique_ptr<WexiInternalHandle> gone(hHandle);
  return 0;
}

// ---- Authentication -----------------------------------------------------------------

namespace {
// The entry at offset off, when the plug-in reports it.
template <class Fn>
Fn authEntry(WexiHandle h, Fn WexiPlugIn::*field, size_t off) {
  if (!h || !h->pPlugIn) return nullptr;
  const WexiPlugIn* p = h->pPlugIn;
  if (!(p->nCapacities & WEXI_CAP_AUTHENTIFY) || p->nStructureSize < off + sizeof(Fn)) return nullptr;
  return p->*field;
}
}  // namespace

WexiErrorCode WexiAuthentify(WexiHandle handle, WexiAuthentifyParams* params) {
  WexiAuthentifyFn fn = authEntry(handle, &WexiPlugIn::pAuthentify, offsetof(WexiPlugIn, pAuthentify));
  return fn ? fn(handle->hExternal, params) : WEXI_FAILURE;
}

WexiErrorCode WexiIsOnLine(WexiHandle handle) {
  WexiIsOnLineFn fn = authEntry(handle, &WexiPlugIn::pIsOnLine, offsetof(WexiPlugIn, pIsOnLine));
  return fn ? fn(handle->hExternal) : WEXI_FAILURE;
}
