// File natives: attributes, free space, path forms, same volume and file,
// move, copy, the roots.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "talvo/util/nwjni.h"

namespace {

using talvoutil::javaText;

// A path argument: 0, or -EINVAL for none and -ENAMETOOLONG from PATH_MAX on.
int pathOf(JNIEnv* env, jstring s, std::string& out) {
  if (!javaText(env, s, out)) return -EINVAL;
  return out.size() < talvoutil::kMaxPath ? 0 : -ENAMETOOLONG;
}

// Copies a regular file's bytes and mode; the target is truncated, or made
// only when exclusive says it must not exist. 0, or -errno.
int copyRegular(const std::string& from, const std::string& to, bool exclusive) {
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return -errno;
  struct stat st{};
  if (fstat(in, &st) != 0) {
    int e = errno;
    close(in);
    return -e;
  }
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC), st.st_mode & 07777);
  if (out < 0) {
    int e = errno;
    close(in);
    return -e;
  }
  int rc = 0;
  char buf[65536];
  for (;;) {
    ssize_t n = read(in, buf, sizeof buf);
    if (n < 0) {
      rc = -errno;
      break;
    }
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(out, buf + done, static_cast<size_t>(n - done));
      if (w < 0) {
        rc = -errno;
        break;
      }
      done += w;
    }
    if (rc) break;
  }
  if (rc == 0 && fchmod(out, st.st_mode & 07777) != 0) rc = -errno;
  if (close(out) != 0 && rc == 0) rc = -errno;
  close(in);
  return rc;
}

int compare(JNIEnv* env, jstring a, jstring b, bool sameFile) {
  std::string pa, pb;
  if (int rc = pathOf(env, a, pa)) return rc;
  if (int rc = pathOf(env, b, pb)) return rc;
  struct stat sa{}, sb{};
  if (stat(pa.c_str(), &sa) != 0 || stat(pb.c_str(), &sb) != 0) return -errno;
  if (sa.st_dev != sb.st_dev) return 0;
  return !sameFile || sa.st_ino == sb.st_ino ? 1 : 0;
}

}  // namespace

// Read-only clears every write bit; normal gives the owner write again.
TALVO_NATIVE(setFileReadonly)(JNIEnv* env, jobject, jstring path, jboolean readOnly)->jint {
  std::string p;
  if (int rc = pathOf(env, path, p)) return rc;
  struct stat st{};
  if (stat(p.c_str(), &st) != 0) return -errno;
  mode_t mode = st.st_mode & 07777;
  mode = readOnly ? mode & ~static_cast<mode_t>(0222) : mode | S_IWUSR;
  return chmod(p.c_str(), mode) == 0 ? 0 : -errno;
}

// All free bytes of the volume (not the caller's share), in MiB, cut to 32 bits.
TALVO_NATIVE(getFreeSpaceOnDrive)(JNIEnv* env, jobject, jstring path)->jint {
  std::string p;
  if (int rc = pathOf(env, path, p)) return rc;
  struct statvfs v{};
  if (statvfs(p.c_str(), &v) != 0) return -errno;
  uint64_t mib = (static_cast<uint64_t>(v.f_bfree) * v.f_frsize) >> 20;
  return static_cast<jint>(static_cast<uint32_t>(mib));
}

// Linux has no short names: an existing path is its own short form.
TALVO_NATIVE(convertLongToShort)(JNIEnv* env, jobject, jstring path)->jstring {
  std::string p;
  if (!javaText(env, path, p) || p.size() >= 260) return nullptr;
  struct stat st{};
  if (stat(p.c_str(), &st) != 0) return nullptr;
  return talvoutil::newJavaString(env, p);
}

// The path with runs of separators made one, each prefix probed; display
// names hide no extensions here. A relative path is refused.
TALVO_NATIVE(convertShortToLong)(JNIEnv* env, jobject, jstring path)->jstring {
  std::string p;
  if (pathOf(env, path, p) != 0 || p.empty() || p[0] != '/') return nullptr;
  std::vector<std::string> parts;
  for (size_t i = 0; i < p.size();) {
    size_t end = p.find('/', i);
    if (end == std::string::npos) end = p.size();
    if (end > i) parts.push_back(p.substr(i, end - i));
    i = end + 1;
  }
  if (parts.size() > 129) return nullptr;
  std::string result;
  for (const std::string& part : parts) {
    result += "/" + part;
    struct stat st{};
    if (stat(result.c_str(), &st) != 0) return nullptr;
  }
  return talvoutil::newJavaString(env, result.empty() ? "/" : result);
}

TALVO_NATIVE(isSameDrive)(JNIEnv* env, jobject, jstring a, jstring b)->jint { return compare(env, a, b, false); }

TALVO_NATIVE(isSameFile)(JNIEnv* env, jobject, jstring a, jstring b)->jint { return compare(env, a, b, true); }

// Never onto an existing target; across file systems a regular file is
// copied and then removed, as the Windows call moves files between volumes.
TALVO_NATIVE(moveFile)(JNIEnv* env, jobject, jstring from, jstring to)->jint {
  std::string f, t;
  if (int rc = pathOf(env, from, f)) return rc;
  if (int rc = pathOf(env, to, t)) return rc;
  if (renameat2(AT_FDCWD, f.c_str(), AT_FDCWD, t.c_str(), RENAME_NOREPLACE) == 0) return 0;
  int e = errno;
  if (e == EINVAL) {  // a file system without the flag
    if (link(f.c_str(), t.c_str()) != 0) return -errno;
    return unlink(f.c_str()) == 0 ? 0 : -errno;
  }
  if (e != EXDEV) return -e;
  struct stat st{};
  if (lstat(f.c_str(), &st) != 0) return -errno;
  if (!S_ISREG(st.st_mode)) return -EXDEV;
  int rc = copyRegular(f, t, true);
  if (rc != 0) return rc;
  return unlink(f.c_str()) == 0 ? 0 : -errno;
}

TALVO_NATIVE(copyFile)(JNIEnv* env, jobject, jstring from, jstring to)->jint {
  std::string f, t;
  if (int rc = pathOf(env, from, f)) return rc;
  if (int rc = pathOf(env, to, t)) return rc;
  return copyRegular(f, t, false);
}

// One root on Linux.
TALVO_NATIVE(getRootDrives)(JNIEnv* env, jobject)->jobjectArray {
  jclass cls = env->FindClass("java/lang/String");
  if (!cls) return nullptr;
  jobjectArray roots = env->NewObjectArray(1, cls, nullptr);
  env->DeleteLocalRef(cls);
  jstring root = roots ? talvoutil::newJavaString(env, "/") : nullptr;
  if (!root) return roots;
  env->SetObjectArrayElement(roots, 0, root);
  env->DeleteLocalRef(root);
  return roots;
}
