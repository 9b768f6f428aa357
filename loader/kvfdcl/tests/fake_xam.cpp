// A stand-in of the XAM toolkit's library xam.so over local files (the toolkit
// library xam_toolkit.so is fake_xam_toolkit.cpp). An XRI names a folder, an
// XUID "A/B" the folder A/B in it, a stream the file of that name there.
// Every call is written to a log the tests read through FakeXam_Log. Linked
// twice: whole, and with XSet_Commit hidden.
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <map>
#include <mutex>
#include <string>

using XAM_HANDLE = int64_t;


namespace {

// All open handles of the process. The entry points that use the maps or the log hold the lock for
// their whole body, so a lookup and the change after it are one step.
struct State {
  std::mutex lock;
  std::string log;
  std::map<XAM_HANDLE, std::string> systems;  // handle -> folder
  std::map<XAM_HANDLE, std::string> xsets;    // handle -> folder of the XSet
  std::map<XAM_HANDLE, FILE*> streams;
  // One counter serves systems, authentication responses, XSets and streams, so a handle of one
  // kind is never found in the map of another. A usual session gets 100 for the system, 101 for
  // the response, 102 for the XSet and 103 for the stream.
  XAM_HANDLE next = 100;
};

State& S() {
  static State* s = new State;
  return *s;
}

// Takes no lock: the caller must hold it already, and locking here again would deadlock on the
// non-recursive mutex.
void Log(const std::string& line) { S().log += line + "\n"; }

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

extern "C" {

const char* FakeXam_Log() {
  static std::string copy;
  std::lock_guard<std::mutex> g(S().lock);
  copy = S().log;
  return copy.c_str();
}

void FakeXam_Clear() {
  std::lock_guard<std::mutex> g(S().lock);
  S().log.clear();
}

int32_t XAMLibrary_Connect(const char* xri, XAM_HANDLE* system) {
  std::lock_guard<std::mutex> g(S().lock);
  Log(std::string("Connect ") + xri);
  const char* prefix = "snia-xam://";
  // The prefix is compared first, so the folder name is only taken from a text long enough to have
  // one. On failure the caller's handle is left unset.
  if (strncmp(xri, prefix, strlen(prefix)) != 0 || !IsFolder(xri + strlen(prefix))) return 11;
  *system = S().next++;
  S().systems[*system] = xri + strlen(prefix);
  return 0;
}

int32_t XSystem_Authenticate(XAM_HANDLE system, const void* buffer, int64_t length,
                             XAM_HANDLE* response) {
  std::lock_guard<std::mutex> g(S().lock);
  // Built from the length, not from a terminator, because the credentials may contain zero bytes.
  std::string bytes(static_cast<const char*>(buffer), static_cast<size_t>(length));
  std::string shown;
  // A zero byte is logged as the two characters \0. Left as it is, it would end the text for a
  // test that reads the log as a C string.
  for (char c : bytes) shown += c ? std::string(1, c) : std::string("\\0");
  Log("Authenticate " + std::to_string(length) + " " + shown);
  // Credentials that contain "wrong" anywhere are refused, which lets a test choose the failure by
  // its input. The response handle takes a number but is kept in no map.
  if (!S().systems.count(system) || bytes.find("wrong") != std::string::npos) return 12;
  *response = S().next++;
  return 0;
}

int32_t XSystem_Close(XAM_HANDLE system) {
  std::lock_guard<std::mutex> g(S().lock);
  Log("XSystem_Close");
  // Also written to stderr, outside the log. For an unknown handle the lookup adds an empty entry,
  // which the erase below removes again.
  fprintf(stderr, "fake xam: XSystem_Close %s\n", S().systems[system].c_str());
  S().systems.erase(system);
  return 0;
}

int32_t XAM_GetErrorToken(XAM_HANDLE, int32_t code, char* token) {
  // The caller's buffer must hold 64 bytes. Code 11 gives "fake-error-11".
  snprintf(token, 64, "fake-error-%d", code);
  return 0;
}

int32_t XAM_CreateString(XAM_HANDLE library, const char* name, int32_t, const char* value) {
  std::lock_guard<std::mutex> g(S().lock);
  Log("CreateString " + std::to_string(library) + " " + name + "=" + value);
  return 0;
}
// Fails without touching the value, so a caller sees no property as readable, not even one it has
// just set.
int32_t XAM_GetString(XAM_HANDLE, const char*, char*, int32_t) { return 13; }
int32_t XAM_SetString(XAM_HANDLE library, const char* name, const char* value) {
  std::lock_guard<std::mutex> g(S().lock);
  Log("SetString " + std::to_string(library) + " " + name + "=" + value);
  return 0;
}
int32_t XAM_GetInt(XAM_HANDLE, const char*, int64_t*) { return 13; }
int32_t XAM_SetInt(XAM_HANDLE library, const char* name, int64_t value) {
  std::lock_guard<std::mutex> g(S().lock);
  Log("SetInt " + std::to_string(library) + " " + name + "=" + std::to_string(value));
  return 0;
}

int32_t XSystem_OpenXSet(XAM_HANDLE system, const char* xuid, const char* mode, XAM_HANDLE* xset) {
  std::lock_guard<std::mutex> g(S().lock);
  Log(std::string("OpenXSet ") + xuid + " " + mode);
  auto it = S().systems.find(system);
  if (it == S().systems.end() || !IsFolder(it->second + "/" + xuid)) return 14;
  *xset = S().next++;
  // The full folder is kept, so the XSet stays usable for opening streams without another look at
  // its system.
  S().xsets[*xset] = it->second + "/" + xuid;
  return 0;
}

int32_t XSet_Close(XAM_HANDLE xset) {
  std::lock_guard<std::mutex> g(S().lock);
  Log("XSet_Close");
  S().xsets.erase(xset);
  return 0;
}

int32_t XAM_CreateXStream(XAM_HANDLE, const char*, const char*, XAM_HANDLE*) { return 15; }

int32_t XAM_OpenXStream(XAM_HANDLE xset, const char* name, const char* mode, XAM_HANDLE* stream) {
  std::lock_guard<std::mutex> g(S().lock);
  Log(std::string("OpenXStream ") + name + " " + mode);
  auto it = S().xsets.find(xset);
  if (it == S().xsets.end()) return 16;
  // The mode is only logged; the file is opened for reading whatever it says. An unknown XSet and
  // a missing file give the same code.
  FILE* f = fopen((it->second + "/" + name).c_str(), "rb");
  if (!f) return 16;
  *stream = S().next++;
  S().streams[*stream] = f;
  return 0;
}

int32_t XStream_Close(XAM_HANDLE stream) {
  std::lock_guard<std::mutex> g(S().lock);
  Log("XStream_Close");
  // Looked up first because the FILE must be closed before its entry goes. An unknown or already
  // closed handle still returns 0.
  auto it = S().streams.find(stream);
  if (it != S().streams.end()) {
    fclose(it->second);
    S().streams.erase(it);
  }
  return 0;
}

int32_t XStream_Seek(XAM_HANDLE stream, int64_t offset, int32_t whence) {
  std::lock_guard<std::mutex> g(S().lock);
  auto it = S().streams.find(stream);
  if (it == S().streams.end()) return 17;
  // Only 2 counts from the end; other values count from the start. A seek leaves no line in the
  // log.
  return fseeko(it->second, offset, whence == 2 ? SEEK_END : SEEK_SET) == 0 ? 0 : 17;
}

int32_t XStream_Tell(XAM_HANDLE stream, int64_t* position) {
  std::lock_guard<std::mutex> g(S().lock);
  auto it = S().streams.find(stream);
  if (it == S().streams.end()) return 18;
  *position = ftello(it->second);
  return 0;
}

int32_t XStream_Read(XAM_HANDLE stream, void* buffer, int64_t n, int64_t* count) {
  std::lock_guard<std::mutex> g(S().lock);
  auto it = S().streams.find(stream);
  if (it == S().streams.end()) return 19;
  *count = static_cast<int64_t>(fread(buffer, 1, static_cast<size_t>(n), it->second));
  return 0;
}

int32_t XStream_Write(XAM_HANDLE, const void*, int64_t, int64_t*) { return 20; }

int32_t XSystem_GetXSetAccessTime(XAM_HANDLE, const char*, char* time) {
  // The caller's buffer needs 25 bytes: 24 characters and the terminator.
  strcpy(time, "2021-03-04T05:06:07.000Z");
  return 0;
}

int32_t XSystem_AccessXSet(XAM_HANDLE, const char*, const char*) { return 21; }
int32_t XSystem_DeleteXSet(XAM_HANDLE, const char*) { return 21; }
int32_t XSystem_CreateXSet(XAM_HANDLE, const char*, XAM_HANDLE*) { return 21; }
int32_t XSet_Commit(XAM_HANDLE, char*) { return 21; }

}  // extern "C"

