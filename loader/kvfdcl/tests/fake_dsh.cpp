// A stand-in of the archive client libraries over local files, linked as
// libdsh_2MD.so and as libLog_2MD.so, which exports FakeLog_Present only.
// A server is the folder FAKE_DSH_ROOT/server; a component the file
// archive/document/component in it. Calls are logged for FakeDsh_Log.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <mutex>
#include <string>

// Answers the archive client calls from plain files: dshOpen turns a server name into a folder and
// returns it as a handle, and the component calls build their paths below that folder. Calls such
// as opening, closing and looking up a component add a line to one log shared by the whole
// process, which the tests read and clear through the two FakeDsh functions. Texts and data handed
// out are allocated with malloc or strdup and go back through dshFree, while the handle goes back
// through dshClose.
extern "C" int FakeLog_Present() { return 1; }

namespace {

struct State {
  std::mutex lock;
  std::string log;
};

State& S() {
  // Never deleted, so a call made while static objects are being destroyed still finds the lock
  // and the log.
  static State* s = new State;
  return *s;
}

void Log(const std::string& line) {
  // Log takes the lock itself. The mutex is not recursive, so code that already holds it must not
  // call Log.
  std::lock_guard<std::mutex> g(S().lock);
  S().log += line + "\n";
}

struct Dsh {
  std::string folder;
};

std::string ComponentPath(void* dsh, const char* archive, const char* document, const char* comp) {
  return static_cast<Dsh*>(dsh)->folder + "/" + archive + "/" + document + "/" + comp;
}

bool Exists(const std::string& path, bool folder) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && (folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode));
}

char* Dup(const std::string& s) { return strdup(s.c_str()); }

}  // namespace

extern "C" {

const char* FakeDsh_Log() {
  // The returned pointer refers to this copy, not to the live log, so later calls can append
  // without moving the text. It holds until the next FakeDsh_Log.
  static std::string copy;
  std::lock_guard<std::mutex> g(S().lock);
  copy = S().log;
  return copy.c_str();
}

void FakeDsh_Clear() {
  std::lock_guard<std::mutex> g(S().lock);
  S().log.clear();
}

int32_t dshSetLogFile(const char* file, int32_t append) {
  Log(std::string("SetLogFile ") + file + " " + std::to_string(append));
  return 1;
}

int32_t dshSetLogLevel(const char* level, const char* state) {
  Log(std::string("SetLogLevel ") + level + " " + state);
  return 1;
}

void dshExit() { Log("Exit"); }

void* dshOpen(const char* server, int32_t, int32_t admsPort, int32_t dsPort, const char* protocol,
              const char* user, const char* application) {
  Log(std::string("Open ") + server + " " + std::to_string(admsPort) + " " +
      std::to_string(dsPort) + " " + protocol + " " + user + " " + application);
  const char* root = getenv("FAKE_DSH_ROOT");
  std::string folder = std::string(root ? root : ".") + "/" + server;
  // An empty name has to be refused by itself: the path would become the root folder plus "/",
  // which exists, and the open would succeed.
  if (!*server || !Exists(folder, true)) return nullptr;
  return new Dsh{folder};
}

void dshClose(void* dsh) {
  Log("Close");
  delete static_cast<Dsh*>(dsh);
}

int32_t dshIsComp(void* dsh, const char* archive, const char* document, const char* comp) {
  Log(std::string("IsComp ") + archive + "/" + document + "/" + comp);
  if (Exists(ComponentPath(dsh, archive, document, comp), false)) return 1;
  std::string doc = static_cast<Dsh*>(dsh)->folder + "/" + archive + "/" + document;
  // 1 means the component exists, 2 that only its document folder does, and -5 that the document
  // is not there either.
  return Exists(doc, true) ? 2 : -5;
}

int32_t dshIsArchive(void*, const char*) { return 0; }

char* dshGetLastError(void*) { return Dup("no such document"); }

void dshFree(void* text) { free(text); }

int32_t dshGetCompStatus(void*, const char*, const char*, const char*, char** out1, char** out2,
                         char** out3, char** date, char** time, int32_t) {
  *out1 = Dup("a");
  *out2 = Dup("b");
  *out3 = Dup("c");
  *date = Dup("20210304");
  *time = Dup("050607");
  return 1;
}

char* dshGetCompSize(void* dsh, const char* archive, const char* document, const char* comp) {
  struct stat st;
  if (stat(ComponentPath(dsh, archive, document, comp).c_str(), &st) != 0) return nullptr;
  return Dup(std::to_string(st.st_size));
}

int32_t dshDsCreateFile(void*, const char*, const char*, const char*, const char*) { return 0; }
int32_t dshDsGetFile(void*, const char*, const char*, const char*, const char*) { return 0; }

int32_t dshDsGetPart2(void* dsh, const char* archive, const char* document, const char* comp,
                      int64_t position, int64_t n, void** data, int64_t* length) {
  FILE* f = fopen(ComponentPath(dsh, archive, document, comp).c_str(), "rb");
  if (!f) return 0;
  // Asking for 0 bytes still allocates one, so the caller gets a buffer to free in that case too.
  void* buffer = malloc(static_cast<size_t>(n > 0 ? n : 1));
  int64_t got = 0;
  // A part that reaches past the end is cut, not refused: of a 10-byte file, 4 bytes from position
  // 8 give length 2 and the result 1.
  if (fseeko(f, position, SEEK_SET) == 0) got = static_cast<int64_t>(fread(buffer, 1, static_cast<size_t>(n), f));
  fclose(f);
  *data = buffer;
  *length = got;
  return 1;
}

int32_t dshDsDelete(void*, const char*, const char*) { return 0; }

char* dshDsGetAttribute(void*, const char*, const char*, const char*, const char* name) {
  // Only this one attribute has a value; the null for other names stands for an attribute that is
  // not set.
  return strcmp(name, "LastModTime") == 0 ? Dup("1600000000") : nullptr;
}

int32_t dshDsSetAttribute(void*, const char*, const char*, const char*, const char*, const char*) {
  return 0;
}
int32_t dshDsDelAttribute(void*, const char*, const char*, const char*, const char*) { return 0; }

}  // extern "C"

