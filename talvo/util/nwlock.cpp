// Whole files: read, lock for reading and rewriting, unlock, in use.
// Locks are open file description locks over the whole file: they exclude
// each other across processes and across threads of one process alike.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "talvo/util/nwjni.h"

namespace {

constexpr jint kOk = 0, kCannotRead = 8110, kCannotOpen = 8111, kCannotLock = 8112, kShortRead = 8113,
               kCannotRewrite = 8114;

// The int[] of a result code must be as long as the native needs; otherwise
// the line is printed (no line end) and the native touches no file.
bool lengthIs(JNIEnv* env, jintArray array, jsize length, const char* line) {
  if (array && env->GetArrayLength(array) == length) return true;
  std::fputs(line, stdout);
  std::fflush(stdout);
  return false;
}

void setInts(JNIEnv* env, jintArray array, jint first, jint second, jsize count) {
  jint values[2] = {first, second};
  env->SetIntArrayRegion(array, 0, count, values);
}

// The whole file from its start; false when fewer bytes came than its length.
bool readWhole(int fd, std::string& out) {
  out.clear();
  struct stat st{};
  if (fstat(fd, &st) != 0) return false;
  out.assign(static_cast<size_t>(st.st_size), '\0');
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n = pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(done));
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  bool whole = done == out.size();
  out.resize(done);
  return whole;
}

bool writeAt0(int fd, const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool lockWhole(int fd, short type, bool wait) {
  struct flock fl{};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;  // to the end, however the file grows
  return fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0;
}

}  // namespace

TALVO_NATIVE(getData)(JNIEnv* env, jobject, jstring path, jintArray rc)->jbyteArray {
  if (!lengthIs(env, rc, 1, "NativeWrapper_getData jrValue size is supposed to be 1")) return nullptr;
  std::string p;
  int fd = -1;
  if (talvoutil::javaText(env, path, p) && p.size() < talvoutil::kMaxPath) fd = open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    setInts(env, rc, kCannotRead, 0, 1);
    return nullptr;
  }
  std::string content;
  bool whole = readWhole(fd, content);
  close(fd);
  setInts(env, rc, whole ? kOk : kShortRead, 0, 1);
  return talvoutil::newBytes(env, content);
}

// Opens and locks the whole file (waiting for other holders; one retry after
// a second) and returns its content; out[0] the code, out[1] the handle.
TALVO_NATIVE(lock)(JNIEnv* env, jobject, jstring path, jintArray out)->jbyteArray {
  if (!lengthIs(env, out, 2, "NativeWrapper_lock jrValue size is supposed to be 2")) return nullptr;
  std::string p;
  int fd = -1;
  if (talvoutil::javaText(env, path, p) && p.size() < talvoutil::kMaxPath) fd = open(p.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    setInts(env, out, kCannotOpen, -1, 2);
    return nullptr;
  }
  bool locked = lockWhole(fd, F_WRLCK, true);
  if (!locked) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    locked = lockWhole(fd, F_WRLCK, true);
  }
  if (!locked) {
    close(fd);
    setInts(env, out, kCannotLock, -1, 2);
    return nullptr;
  }
  std::string content;
  bool whole = readWhole(fd, content);
  setInts(env, out, whole ? kOk : kShortRead, fd, 2);
  return talvoutil::newBytes(env, content);
}

// With write and data: the new bytes written at the start, the file cut to
// their length; a failed write puts the old bytes back (8114). Then the
// handle is closed, which releases the lock.
TALVO_NATIVE(unlock)(JNIEnv* env, jobject, jint handle, jbyteArray data, jboolean write, jintArray rc)->void {
  if (!lengthIs(env, rc, 1, "NativeWrapper_unlock jrValue size is supposed to be 1")) return;
  jint code = kOk;
  if (write && data && handle != -1) {
    jsize length = env->GetArrayLength(data);
    jbyte* bytes = env->GetByteArrayElements(data, nullptr);
    std::string old;
    bool haveOld = readWhole(handle, old);
    bool ok = bytes && haveOld && writeAt0(handle, reinterpret_cast<const char*>(bytes), static_cast<size_t>(length)) &&
              ftruncate(handle, length) == 0;
    if (!ok) {
      // The old bytes back at their length: a full disk leaves the file as it was.
      if (haveOld && writeAt0(handle, old.data(), old.size())) {
        (void)!ftruncate(handle, static_cast<off_t>(old.size()));
      }
      code = kCannotRewrite;
    }
    if (bytes) env->ReleaseByteArrayElements(data, bytes, JNI_ABORT);
  }
  if (handle != -1) close(handle);
  setInts(env, rc, code, 0, 1);
}

// -1 missing; 2 nobody holds it; 1 others hold it for reading; 0 for
// writing. Only holders of locks are seen, not plain readers or writers.
TALVO_NATIVE(checkState)(JNIEnv* env, jobject, jstring path)->jint {
  std::string p;
  if (!talvoutil::javaText(env, path, p) || p.size() >= talvoutil::kMaxPath || access(p.c_str(), F_OK) != 0) {
    return -1;
  }
  int fd = open(p.c_str(), O_RDWR | O_CLOEXEC);
  bool writable = fd >= 0;
  if (!writable) fd = open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  jint state = 0;
  if (writable && lockWhole(fd, F_WRLCK, false)) {
    state = 2;
  } else if (lockWhole(fd, F_RDLCK, false)) {
    state = 1;
  }
  close(fd);  // the probe's lock goes with it
  return state;
}
