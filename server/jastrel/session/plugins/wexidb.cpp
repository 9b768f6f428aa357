// Plug-ins stored in the catalog; see wexidb.h.
#include "server/jastrel/session/plugins/wexidb.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "server/jastrel/cat/cat.h"
#include "server/jastrel/util/capblob.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/envblock.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/xtrace.h"

const char* g_pJastrelInstallPlugIn = nullptr;
WexiDbObject* g_pWexiDbHead = nullptr;

namespace {

constexpr int64_t kInstallErrorLine = 108;
constexpr const char kOs[] = "Win32";

struct ManagerLocked {
  ManagerLocked() { WexiManagerLock(); }
  ~ManagerLocked() { WexiManagerUnlock(); }
  ManagerLocked(const ManagerLocked&) = delete;
  ManagerLocked& operator=(const ManagerLocked&) = delete;
};

struct FileBytes {
  char* p = nullptr;
  uint32_t n = 0;
  ~FileBytes() { WexiManagerFreeFile(p); }
};

const char* unitName() {
  const char* slash = strrchr(__FILE__, '/');
  return slash ? slash + 1 : __FILE__;
}

bool infoTrace() { return xSuppressTrace == 0 && !PCI_Enabled && (xTraceLevel & XTRC_INFO); }

// Runs body with sysman set; an error exception is swallowed after the
// trace (written by trace), anything else goes on outward.
template <class Body, class Trace>
void asSystem(envblock* env, Body&& body, Trace&& trace) {
  const int64_t saved = env->sysman;
  env->sysman = 1;
  excStatus_t st;
  excTry(
      env->exceptions, st, [&] { body(); },
      [&](excStatus_t& s) {
        if (s.peType && s.peType->eType == excERROR) {
          if (infoTrace()) trace();
          s.peType = nullptr;
        }
      },
      [&](excStatus_t&) { env->sysman = saved; });
}

void storeImage(envblock* env, int64_t id, char* bytes, uint32_t n) {
  CapBlobData blob{static_cast<int64_t>(n), bytes};
  int64_t size = n;
  catRunQuery(env, WEXIDB_SET_DATA_QUERY, 3, binaryT, &blob, integerT, &size, 8, integerT, &id, 8);
}

// The stored path of a row whose image is a file, resolved inside the
// SUPPORT folder (a relative one from that folder). *outside when it leads
// out of it, by "..", an absolute path elsewhere or a link, or when SUPPORT
// is not set. A file that does not exist resolves through its folder.
std::string supportFile(const std::string& stored, bool* outside) {
  *outside = true;
  char support[260] = {};
  char base[PATH_MAX];
  if (stored.empty() || !XGetEnvironString("SUPPORT", support) || !realpath(support, base)) return "";
  const std::string root = std::string(base) + "/";
  const std::string candidate = stored[0] == '/' ? stored : root + stored;
  char resolved[PATH_MAX];
  std::string full;
  if (realpath(candidate.c_str(), resolved)) {
    full = resolved;
  } else {
    const size_t slash = candidate.rfind('/');
    const std::string leaf = candidate.substr(slash + 1);
    if (leaf.empty() || leaf == "." || leaf == ".." || !realpath(candidate.substr(0, slash).c_str(), resolved))
      return "";
    full = std::string(resolved) + "/" + leaf;
  }
  if (full.rfind(root, 0) != 0) return "";
  *outside = false;
  return full;
}

}  // namespace

int64_t WexiDbInit(envblock* env) {
  if (const char* path = g_pJastrelInstallPlugIn) {
    g_pJastrelInstallPlugIn = nullptr;
    WexiDbInstall(env, path);
  }
  return 0;
}

int64_t WexiDbInstall(envblock* env, const char* pszPath) {
  FileBytes file;
  if (!pszPath || !WexiManagerLoadFile(pszPath, &file.p, &file.n)) {
    XTracePrintf(env, "Unable to load plug-in.\n");
    return 0;
  }
  WexiPlugIn* p = WexiManagerLoadIM(file.p, file.n);
  if (!p) {
    XTracePrintf(env, "Unable to link plug-in.\n");
    return 0;
  }
  std::unique_ptr<WexiPlugIn, decltype(&WexiManagerFree)> loaded(p, WexiManagerFree);
  asSystem(
      env,
      [&] {
        int64_t largest = 0;
        if (catRunQuery(env, WEXIDB_LARGEST_ID_QUERY, 0, 1, integerT, &largest, 8) == 0) largest = 0;
        // The largest of an empty table is NULL, read as -1.
        int64_t id = largest > 0 ? largest + 1 : 1;
        int64_t iface = p->nInterfaceVersion;
        int64_t caps = p->nCapacities;
        double high = p->pPlugInVersionHigh, low = p->pPlugInVersionLow;
        double base = p->nOSVerBase, top = p->nOSVerTop;
        const char* desc = p->pPlugInDesc ? p->pPlugInDesc : "";
        catRunQuery(env, WEXIDB_INSERT_QUERY, 10, integerT, &id, 8, integerT, &iface, 8, varcharT | 128,
                    p->pPlugInName, varcharT | 2048, desc, double_floatT, &high, double_floatT, &low, integerT, &caps,
                    8, varcharT | 128, kOs, double_floatT, &base, double_floatT, &top);
        storeImage(env, id, file.p, file.n);
      },
      [&] { XTracePrintf(env, "error found in WexiDbInstall:%d\n", static_cast<int>(kInstallErrorLine)); });
  alUp().internal_xcommit(env, -1);
  return 0;
}

WexiErrorCode WexiDbLoad(envblock* env, int64_t pluginId) {
  FileBytes file;  // the image read from a file, when the row holds a path
  for (int round = 0;; round++) {
    char name[129] = {};
    CapBlobData data{};
    int64_t size = 0;
    if (catRunQuery(env, WEXIDB_IMAGE_QUERY, 1, integerT, &pluginId, 8, 3, varcharT | 128, name, binaryT, &data,
                    integerT, &size, 8) == 0)
      return WEXI_NO_SUCH_PLUGIN;
    if (WexiManagerGetI(name)) return WEXI_SUCCESS;
    const char* image = data.pcData;
    int64_t length = size;
    if (size == 0 && round > 0 && file.p) {
      // The bytes did not reach the row: load what the file gave.
      image = file.p;
      length = file.n;
    } else if (size == 0) {
      const std::string stored =
          data.liBytes > 0 && data.pcData ? std::string(data.pcData, strnlen(data.pcData, static_cast<size_t>(data.liBytes))) : "";
      bool outside = true;
      const std::string path = supportFile(stored, &outside);
      if (outside) {
        XTracePrintf(env, "Unable to load plug-in.\n");
        return WEXI_FAILURE;
      }
      if (!WexiManagerLoadFile(path.c_str(), &file.p, &file.n)) {
        fprintf(stderr, "Wexi Error: Failed to load file: \"%s\" (%s:%i)\n", path.c_str(), unitName(), __LINE__);
        return WEXI_FAILURE;
      }
      asSystem(
          env, [&] { storeImage(env, pluginId, file.p, file.n); },
          [&] { XTracePrintf(env, "error found in WexiDbLoad\n"); });
      alUp().internal_xcommit(env, -1);
      continue;
    }
    if (length < 0 || length > UINT32_MAX || !image || (image == data.pcData && data.liBytes < length))
      return WEXI_FAILURE;
    WexiPlugIn* p = WexiManagerLoadIM(image, static_cast<uint32_t>(length));
    if (!p) return WEXI_FAILURE;
    WexiErrorCode rc = WexiManagerInstall(p);
    if (rc != WEXI_SUCCESS) WexiManagerFree(p);
    return rc;
  }
}

WexiHandle WexiDbGet(envblock* env, const char* pszName) {
  ManagerLocked lock;
  for (WexiDbObject* o = g_pWexiDbHead; o; o = o->pNext)
    if (strcmp(o->pName, pszName) == 0) return o->hHandle;

  WexiHandle handle = nullptr;
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        int64_t pluginId = 0, objectId = 0;
        char plugin[129] = {};
        if (catRunQuery(env, WEXIDB_OBJECT_QUERY, 1, varcharT | 128, pszName, 3, integerT, &pluginId, 8, integerT,
                        &objectId, 8, varcharT | 128, plugin) == 0)
          return;
        if (!WexiManagerGetI(plugin) && WexiDbLoad(env, pluginId) != WEXI_SUCCESS) return;
        if (!WexiManagerGetI(plugin)) return;

        // The object's parameters; a failing read leaves the list empty.
        std::vector<std::string> texts;
        excStatus_t rs;
        excTry(
            env->exceptions, rs,
            [&] {
              char param[129] = {};
              char value[2049] = {};
              QUERYH q = catRunQueryMultRows(env, WEXIDB_PARAMS_QUERY, 2, integerT, &pluginId, 8, integerT,
                                             &objectId, 8, 2, varcharT | 128, param, varcharT | 2048, value);
              while (q && catGetNextRow(env, q)) {
                texts.emplace_back(param);
                texts.emplace_back(value);
              }
              explicit_bzero(value, sizeof value);
            },
            [&](excStatus_t& s) {
              if (s.peType && s.peType->eType == excERROR) {
                s.peType = nullptr;
                for (std::string& t : texts) explicit_bzero(t.data(), t.size());
                texts.clear();
              }
            },
            excNoFinally);
        std::vector<const char*> list;
        for (const std::string& t : texts) list.push_back(t.c_str());
        list.push_back(nullptr);
        WexiInitializeParams params{};
        params.nStructureSize = sizeof params;
        params.ppParameters = list.data();
        WexiHandle h = nullptr;
        WexiErrorCode rc = WexiInitialize(plugin, &params, &h);
        for (std::string& t : texts) explicit_bzero(t.data(), t.size());
        if (rc != WEXI_SUCCESS || !h) return;
        auto object = std::make_unique<WexiDbObject>();
        object->pName = strdup(pszName);
        if (!object->pName) {
          WexiRelease(h);
          return;
        }
        object->hHandle = h;
        object->pNext = g_pWexiDbHead;
        g_pWexiDbHead = object.release();  // kept for the life of the process
        handle = h;
      },
      [&](excStatus_t& s) {
        // A plug-in never makes a login fail: the verification falls back.
        if (s.peType && s.peType->eType == excERROR) s.peType = nullptr;
      },
      excNoFinally);
  return handle;
}

void WexiDbFreeObjects() {
  ManagerLocked lock;
  while (WexiDbObject* o = g_pWexiDbHead) {
    g_pWexiDbHead = o->pNext;
    std::unique_ptr<WexiDbObject> gone(o);
    WexiRelease(o->hHandle);
    free(o->pName);
  }
}
