#include "skarvel/profileapi.h"

#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "skarvel/sem.h"

namespace {

void profileapiRealSleep(int seconds) { sleep(static_cast<unsigned>(seconds)); }
void (*sleepHook)(int) = profileapiRealSleep;

std::string trimmed(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
  return s.substr(b, e - b);
}

// The value of the first matching key of the first matching section.
bool lookup(const char* section, const char* key, const char* file, std::string* value) {
  if (!file || !*file) return false;
  FILE* f;
  {
    HandleLock hold;
    f = std::fopen(file, "re");
  }
  if (!f) return false;
  std::string line;
  bool inSection = false;
  bool seenSection = false;
  bool found = false;
  char buf[4096];
  while (!found) {
    line.clear();
    bool any = false;
    while (std::fgets(buf, sizeof buf, f)) {
      any = true;
      line += buf;
      if (!line.empty() && line.back() == '\n') break;
    }
    if (!any) break;
    std::string t = trimmed(line);
    if (t.empty() || t[0] == ';') continue;
    if (t[0] == '[') {
      if (seenSection && inSection) break;  // only the first matching section counts
      size_t close = t.find(']');
      std::string name = trimmed(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
      inSection = strcasecmp(name.c_str(), section) == 0;
      if (inSection) seenSection = true;
      continue;
    }
    if (!inSection) continue;
    size_t eq = t.find('=');
    if (eq == std::string::npos) continue;
    if (strcasecmp(trimmed(t.substr(0, eq)).c_str(), key) != 0) continue;
    *value = trimmed(t.substr(eq + 1));
    found = true;
  }
  std::fclose(f);
  return found;
}

bool retryable(int e) {
  switch (e) {
    case EPERM: case ENOENT: case ENXIO: case ENOMEM: case EACCES: case ENODEV: case EMFILE: case EROFS:
      return true;
    default:
      return false;
  }
}

}  // namespace

size_t ProfileGetString(const char* section, const char* key, const char* def, char* out, size_t size,
                        const char* file) {
  if (size == 0) return 0;
  std::string v;
  if (!lookup(section, key, file, &v)) v = def ? def : "";
  size_t n = v.size() < size - 1 ? v.size() : size - 1;
  std::memcpy(out, v.data(), n);
  out[n] = '\0';
  return n;
}

int ProfileKeyExists(const char* section, const char* key, const char* file) {
  std::string v;
  return lookup(section, key, file, &v) ? 1 : 0;
}

int ProfileReadInt(const char* section, const char* key, const char* file) {
  char text[50];
  if (ProfileGetString(section, key, "", text, sizeof text, file) == 0) return -1;
  return std::atoi(text);
}

FILE* ProfileFopen(const char* path, const char* mode, int retryMode) {
  bool retry = retryMode == 1 || retryMode == 3;
  bool lock = retryMode == 2 || retryMode == 3;
  std::string m = std::string(mode) + "e";
  for (int attempt = 1;; ++attempt) {
    if (lock && HandleMutexReady) MUTEX_LOCK(&HandleMutex);
    FILE* f = std::fopen(path, m.c_str());
    if (f || !retry || attempt >= 91 || !retryable(errno)) return f;
    int saved = errno;
    if (lock && HandleMutexReady) MUTEX_UNLOCK(&HandleMutex);
    sleepHook(1);
    errno = saved;
  }
}

void ProfileRelease(int retryMode) {
  if ((retryMode == 2 || retryMode == 3) && HandleMutexReady) MUTEX_UNLOCK(&HandleMutex);
}

void ProfileSetSleep(void (*sleepSeconds)(int)) { sleepHook = sleepSeconds ? sleepSeconds : profileapiRealSleep; }

int SectionExists(const char* sectionHeader, const char* file) {
  FILE* f = ProfileFopen(file, "r", 3);
  ProfileRelease(3);
  if (!f) return 0;
  std::string want = std::string("[") + sectionHeader + "]";
  StrRemoveSpaces(want.data());
  want.resize(std::strlen(want.c_str()));
  char line[16384];
  int found = 0;
  while (!found && std::fgets(line, sizeof line, f)) {
    StrRemoveSpaces(line);
    if (strcasecmp(line, want.c_str()) == 0) found = 1;
  }
  std::fclose(f);
  return found;
}

void StrUpper(char* s) {
  for (; *s; ++s) *s = static_cast<char>(std::toupper(static_cast<unsigned char>(*s)));
}

void StrLower(char* s) {
  for (; *s; ++s) *s = static_cast<char>(std::tolower(static_cast<unsigned char>(*s)));
}

void StrRemoveSpaces(char* s) {
  char* w = s;
  for (char* r = s; *r; ++r)
    if (!std::isspace(static_cast<unsigned char>(*r))) *w++ = *r;
  *w = '\0';
}
