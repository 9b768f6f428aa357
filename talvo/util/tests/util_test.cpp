// talvoutil's natives, called through JNI in a JVM of the test program that
// loaded the library, on temporary files.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <jni.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "talvo/jni/tests/jvmtest.h"

namespace {

using talvo_test::readFile;
using talvo_test::writeFile;

const char kWrapper[] = "com/vorntechnology/talvo/nativeapi/NativeWrapper";

// One JVM for the test process, on a thread of its own, with the wrapper.
struct UtilJvm {
  talvo_test::JvmThread thread;
  JNIEnv* env = nullptr;
  jclass wrapper = nullptr;
  std::string dir = talvo_test::makeTempDir();
  static UtilJvm& get() {
    static UtilJvm jvm;
    return jvm;
  }
  UtilJvm() {
    thread.run([this] {
      void* lib = dlopen(TALVO_TEST_LIBJVM, RTLD_NOW | RTLD_LOCAL);
      auto create = reinterpret_cast<jint (*)(JavaVM**, void**, void*)>(dlsym(lib, "JNI_CreateJavaVM"));
      std::string cp = std::string("-Djava.class.path=") + TALVO_UTIL_FIXTURES_JAR;
      std::string library = std::string("-Dtalvoutil.library=") + TALVO_UTIL_LIBRARY;
      JavaVMOption options[2] = {{cp.data(), nullptr}, {library.data(), nullptr}};
      JavaVMInitArgs args{JNI_VERSION_1_2, 2, options, JNI_TRUE};
      JavaVM* vm = nullptr;
      ASSERT_EQ(create(&vm, reinterpret_cast<void**>(&env), &args), 0);
      jclass cls = env->FindClass(kWrapper);
      ASSERT_NE(cls, nullptr);
      wrapper = static_cast<jclass>(env->NewGlobalRef(cls));
      env->DeleteLocalRef(cls);
      ASSERT_TRUE(env->CallStaticBooleanMethod(wrapper, env->GetStaticMethodID(wrapper, "initializeXCNF", "()Z")));
    });
  }
  ~UtilJvm() { talvo_test::removeTree(dir); }
  void run(const std::function<void()>& fn) { thread.run(fn); }
  jmethodID method(const char* name, const char* sig) { return env->GetStaticMethodID(wrapper, name, sig); }
  jstring str(const std::string& s) { return env->NewStringUTF(s.c_str()); }
  std::string text(jobject s) {
    if (!s) return "<null>";
    const char* p = env->GetStringUTFChars(static_cast<jstring>(s), nullptr);
    std::string out = p;
    env->ReleaseStringUTFChars(static_cast<jstring>(s), p);
    return out;
  }
  jint intCall(const char* name, const char* sig, const std::string& a, const std::string& b = "") {
    jstring ja = str(a), jb = b.empty() ? nullptr : str(b);
    jint r = jb ? env->CallStaticIntMethod(wrapper, method(name, sig), ja, jb)
                : env->CallStaticIntMethod(wrapper, method(name, sig), ja);
    env->DeleteLocalRef(ja);
    if (jb) env->DeleteLocalRef(jb);
    return r;
  }
  std::string stringCall(const char* name, const std::string& a) {
    jstring ja = str(a);
    jobject r = env->CallStaticObjectMethod(wrapper, method(name, "(Ljava/lang/String;)Ljava/lang/String;"), ja);
    std::string out = text(r);
    env->DeleteLocalRef(ja);
    if (r) env->DeleteLocalRef(r);
    return out;
  }
  jintArray ints(jsize n) { return env->NewIntArray(n); }
  jint at(jintArray a, jsize i) {
    jint v = 0;
    env->GetIntArrayRegion(a, i, 1, &v);
    return v;
  }
  std::string bytes(jbyteArray a) {
    if (!a) return "<null>";
    std::string out(static_cast<size_t>(env->GetArrayLength(a)), '\0');
    env->GetByteArrayRegion(a, 0, static_cast<jsize>(out.size()), reinterpret_cast<jbyte*>(out.data()));
    return out;
  }
  // lock: the content, out[0], out[1].
  std::string lock(const std::string& path, jint& code, jint& handle) {
    jintArray out = ints(2);
    jstring p = str(path);
    auto r = static_cast<jbyteArray>(
        env->CallStaticObjectMethod(wrapper, method("lock", "(Ljava/lang/String;[I)[B"), p, out));
    code = at(out, 0);
    handle = at(out, 1);
    std::string content = bytes(r);
    env->DeleteLocalRef(out);
    env->DeleteLocalRef(p);
    if (r) env->DeleteLocalRef(r);
    return content;
  }
  jint unlock(jint handle, const char* data, bool write) {
    jintArray rc = ints(1);
    jbyteArray d = nullptr;
    if (data) {
      d = env->NewByteArray(static_cast<jsize>(std::strlen(data)));
      env->SetByteArrayRegion(d, 0, static_cast<jsize>(std::strlen(data)), reinterpret_cast<const jbyte*>(data));
    }
    env->CallStaticVoidMethod(wrapper, method("unlock", "(I[BZ[I)V"), handle, d, static_cast<jint>(write), rc);
    jint code = at(rc, 0);
    env->DeleteLocalRef(rc);
    if (d) env->DeleteLocalRef(d);
    return code;
  }
  jint checkState(const std::string& path) { return intCall("checkState", "(Ljava/lang/String;)I", path); }
};

TEST(UtilFiles, AttributesSpaceAndPaths) {
  UtilJvm& jvm = UtilJvm::get();
  jvm.run([&] {
    std::string f = jvm.dir + "/attr", missing = jvm.dir + "/missing";
    writeFile(f, "x");
    chmod(f.c_str(), 0664);
    const char* ro = "(Ljava/lang/String;Z)I";
    jstring jf = jvm.str(f), jm = jvm.str(missing);
    EXPECT_EQ(jvm.env->CallStaticIntMethod(jvm.wrapper, jvm.method("setFileReadonly", ro), jf, JNI_TRUE), 0);
    struct stat st{};
    stat(f.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0222, 0u);
    EXPECT_EQ(jvm.env->CallStaticIntMethod(jvm.wrapper, jvm.method("setFileReadonly", ro), jf, JNI_FALSE), 0);
    stat(f.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(jvm.env->CallStaticIntMethod(jvm.wrapper, jvm.method("setFileReadonly", ro), jm, JNI_TRUE), -ENOENT);

    struct statvfs v{};
    statvfs(jvm.dir.c_str(), &v);
    jint space = jvm.intCall("getFreeSpaceOnDrive", "(Ljava/lang/String;)I", jvm.dir);
    EXPECT_NEAR(space, static_cast<jint>((static_cast<uint64_t>(v.f_bfree) * v.f_frsize) >> 20), 64);
    EXPECT_EQ(jvm.intCall("getFreeSpaceOnDrive", "(Ljava/lang/String;)I", missing), -ENOENT);

    EXPECT_EQ(jvm.stringCall("convertShortToLong", "/" + jvm.dir + "///attr"), f);
    EXPECT_EQ(jvm.stringCall("convertShortToLong", missing), "<null>");
    EXPECT_EQ(jvm.stringCall("convertShortToLong", "relative/attr"), "<null>");
    EXPECT_EQ(jvm.stringCall("convertLongToShort", f), f);
    EXPECT_EQ(jvm.stringCall("convertLongToShort", missing), "<null>");
    std::string deep = "/";
    for (int i = 0; i < 130; ++i) deep += "a/";
    EXPECT_EQ(jvm.stringCall("convertShortToLong", deep), "<null>");

    auto roots = static_cast<jobjectArray>(
        jvm.env->CallStaticObjectMethod(jvm.wrapper, jvm.method("getRootDrives", "()[Ljava/lang/String;")));
    ASSERT_EQ(jvm.env->GetArrayLength(roots), 1);
    EXPECT_EQ(jvm.text(jvm.env->GetObjectArrayElement(roots, 0)), "/");
    jvm.env->DeleteLocalRef(roots);
    jvm.env->DeleteLocalRef(jf);
    jvm.env->DeleteLocalRef(jm);
  });
}

TEST(UtilFiles, SameFileMoveAndCopy) {
  UtilJvm& jvm = UtilJvm::get();
  jvm.run([&] {
    std::string a = jvm.dir + "/a", link = jvm.dir + "/a-link", copy = jvm.dir + "/a-copy";
    writeFile(a, "first");
    ::link(a.c_str(), link.c_str());
    writeFile(copy, "first");
    const char* two = "(Ljava/lang/String;Ljava/lang/String;)I";
    EXPECT_EQ(jvm.intCall("isSameFile", two, a, link), 1);
    EXPECT_EQ(jvm.intCall("isSameFile", two, a, copy), 0);
    EXPECT_EQ(jvm.intCall("isSameFile", two, jvm.dir, jvm.dir + "/."), 1);
    EXPECT_EQ(jvm.intCall("isSameDrive", two, a, copy), 1);
    EXPECT_EQ(jvm.intCall("isSameDrive", two, a, jvm.dir + "/nothing"), -ENOENT);
    EXPECT_EQ(jvm.intCall("isSameDrive", two, a, "/proc/self"), 0);

    writeFile(copy, "second");
    EXPECT_EQ(jvm.intCall("moveFile", two, a, copy), -EEXIST);
    EXPECT_EQ(readFile(a), "first");
    EXPECT_EQ(readFile(copy), "second");
    EXPECT_EQ(jvm.intCall("copyFile", two, a, copy), 0);
    EXPECT_EQ(readFile(copy), "first");
    std::string moved = jvm.dir + "/moved";
    EXPECT_EQ(jvm.intCall("moveFile", two, copy, moved), 0);
    EXPECT_EQ(readFile(moved), "first");
    EXPECT_NE(access(copy.c_str(), F_OK), 0);
    // Across file systems a file is copied and removed.
    std::string away = "/dev/shm/talvoutil-move-" + std::to_string(getpid());
    if (jvm.intCall("isSameDrive", two, jvm.dir, "/dev/shm") == 0) {
      EXPECT_EQ(jvm.intCall("moveFile", two, moved, away), 0);
      EXPECT_EQ(readFile(away), "first");
      EXPECT_NE(access(moved.c_str(), F_OK), 0);
      unlink(away.c_str());
    }
  });
}

TEST(UtilLock, ReadLockRewriteAndRelease) {
  UtilJvm& jvm = UtilJvm::get();
  jvm.run([&] {
    std::string f = jvm.dir + "/shared";
    writeFile(f, "version one\n");
    jint code = -2, handle = -2;
    EXPECT_EQ(jvm.lock(f, code, handle), "version one\n");
    EXPECT_EQ(code, 0);
    EXPECT_GE(handle, 0);
    EXPECT_EQ(jvm.checkState(f), 0);  // held for writing
    // A second lock from another thread waits until the first is released.
    std::atomic<bool> got{false};
    std::thread other([&] {
      int fd = open(f.c_str(), O_RDWR);
      struct flock fl{};
      fl.l_type = F_WRLCK;
      fcntl(fd, F_OFD_SETLKW, &fl);
      got = true;
      close(fd);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(got);
    EXPECT_EQ(jvm.unlock(handle, nullptr, false), 0);
    other.join();
    EXPECT_TRUE(got);
    EXPECT_EQ(readFile(f), "version one\n");
    EXPECT_EQ(jvm.checkState(f), 2);

    EXPECT_EQ(jvm.lock(f, code, handle), "version one\n");
    EXPECT_EQ(jvm.unlock(handle, "v2", true), 0);
    EXPECT_EQ(readFile(f), "v2");

    // A rewrite the file system refuses (over the file-size limit) leaves
    // the old content and length.
    writeFile(f, "old bytes");
    jvm.lock(f, code, handle);
    signal(SIGXFSZ, SIG_IGN);
    rlimit saved{}, small{};
    getrlimit(RLIMIT_FSIZE, &saved);
    small = saved;
    small.rlim_cur = 16;
    setrlimit(RLIMIT_FSIZE, &small);
    EXPECT_EQ(jvm.unlock(handle, "a new content longer than sixteen bytes", true), 8114);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, SIG_DFL);
    EXPECT_EQ(readFile(f), "old bytes");
    EXPECT_EQ(jvm.checkState(f), 2);  // released
  });
}

TEST(UtilLock, StatesCodesAndArrayLengths) {
  UtilJvm& jvm = UtilJvm::get();
  jvm.run([&] {
    std::string f = jvm.dir + "/state", missing = jvm.dir + "/gone";
    writeFile(f, "s");
    EXPECT_EQ(jvm.checkState(missing), -1);
    EXPECT_EQ(jvm.checkState(f), 2);
    int fd = open(f.c_str(), O_RDWR);
    struct flock fl{};
    fl.l_type = F_RDLCK;
    ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &fl), 0);
    EXPECT_EQ(jvm.checkState(f), 1);
    fl.l_type = F_WRLCK;
    ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &fl), 0);
    EXPECT_EQ(jvm.checkState(f), 0);
    close(fd);

    const char* getData = "(Ljava/lang/String;[I)[B";
    jintArray rc = jvm.ints(1);
    jstring jm = jvm.str(missing), jf = jvm.str(f), empty = jvm.str(jvm.dir + "/empty");
    writeFile(jvm.dir + "/empty", "");
    auto none = static_cast<jbyteArray>(jvm.env->CallStaticObjectMethod(jvm.wrapper, jvm.method("getData", getData), jm, rc));
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(jvm.at(rc, 0), 8110);
    auto data = static_cast<jbyteArray>(jvm.env->CallStaticObjectMethod(jvm.wrapper, jvm.method("getData", getData), jf, rc));
    EXPECT_EQ(jvm.bytes(data), "s");
    EXPECT_EQ(jvm.at(rc, 0), 0);
    auto nothing =
        static_cast<jbyteArray>(jvm.env->CallStaticObjectMethod(jvm.wrapper, jvm.method("getData", getData), empty, rc));
    EXPECT_EQ(jvm.bytes(nothing), "");
    jint code = 0, handle = 0;
    EXPECT_EQ(jvm.lock(missing, code, handle), "<null>");
    EXPECT_EQ(code, 8111);
    EXPECT_EQ(handle, -1);

    // Arrays of the wrong length: the line, and no file touched.
    jintArray two = jvm.ints(2), three = jvm.ints(3);
    talvo_test::CaptureOutput out(1);
    EXPECT_EQ(jvm.env->CallStaticObjectMethod(jvm.wrapper, jvm.method("getData", getData), jf, two), nullptr);
    EXPECT_EQ(jvm.env->CallStaticObjectMethod(jvm.wrapper, jvm.method("lock", getData), jf, three), nullptr);
    jvm.env->CallStaticVoidMethod(jvm.wrapper, jvm.method("unlock", "(I[BZ[I)V"), 99, nullptr, JNI_TRUE, two);
    EXPECT_EQ(out.text(),
              "NativeWrapper_getData jrValue size is supposed to be 1NativeWrapper_lock jrValue size is supposed to be 2"
              "NativeWrapper_unlock jrValue size is supposed to be 1");
    EXPECT_EQ(jvm.checkState(f), 2);
    for (jobject o : {static_cast<jobject>(rc), static_cast<jobject>(jm), static_cast<jobject>(jf),
                      static_cast<jobject>(empty), static_cast<jobject>(two), static_cast<jobject>(three),
                      static_cast<jobject>(data), static_cast<jobject>(nothing)}) {
      jvm.env->DeleteLocalRef(o);
    }
  });
}

// No child of this process left a zombie.
bool noZombies() {
  for (int tries = 0; tries < 100; ++tries) {
    bool zombie = false;
    DIR* tasks = opendir("/proc/self/task");
    while (dirent* t = readdir(tasks)) {
      if (t->d_name[0] == '.') continue;
      std::string children = readFile(std::string("/proc/self/task/") + t->d_name + "/children");
      size_t at = 0;
      while (at < children.size()) {
        size_t end = children.find(' ', at);
        std::string pid = children.substr(at, end - at);
        at = end == std::string::npos ? children.size() : end + 1;
        if (pid.empty()) continue;
        std::string stat = readFile("/proc/" + pid + "/stat");
        if (stat.find(") Z") != std::string::npos) zombie = true;
      }
    }
    closedir(tasks);
    if (!zombie) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

bool waitForFile(const std::string& path) {
  for (int i = 0; i < 500 && readFile(path).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return !readFile(path).empty();
}

jobjectArray stringArray(JNIEnv* env, const std::vector<std::string>& values) {
  jclass cls = env->FindClass("java/lang/String");
  jobjectArray a = env->NewObjectArray(static_cast<jsize>(values.size()), cls, nullptr);
  for (size_t i = 0; i < values.size(); ++i) {
    jstring s = env->NewStringUTF(values[i].c_str());
    env->SetObjectArrayElement(a, static_cast<jsize>(i), s);
    env->DeleteLocalRef(s);
  }
  env->DeleteLocalRef(cls);
  return a;
}

// A stand-in talvoagent that records its arguments, environment, folder and user.
std::string agentFolder(const std::string& dir, const char* name) {
  std::string agents = dir + "/" + name;
  mkdir(agents.c_str(), 0777);
  chmod(agents.c_str(), 0777);
  writeFile(agents + "/talvoagent",
            "#!/bin/sh\nd=$(dirname \"$0\")\nprintf '%s\\n' \"$@\" > \"$d/argv\"\ntr '\\0' '\\n' < /proc/$$/environ > "
            "\"$d/env\"\npwd -P > \"$d/cwd\" 2>/dev/null\nid -u > \"$d/uid.tmp\" && mv \"$d/uid.tmp\" \"$d/uid\"\n");
  chmod((agents + "/talvoagent").c_str(), 0755);
  return agents;
}

TEST(UtilAgent, LaunchesTalvoagentWithoutWaiting) {
  UtilJvm& jvm = UtilJvm::get();
  jvm.run([&] {
    std::string agents = agentFolder(jvm.dir, "agent");
    const char* sig = "(Ljava/lang/String;[Ljava/lang/String;Ljava/lang/String;)Z";
    jstring dir = jvm.str(agents + "/"), env = jvm.str("X=1\nY=2\n");
    jobjectArray args = stringArray(jvm.env, {"a\\", "b c"});
    EXPECT_TRUE(jvm.env->CallStaticBooleanMethod(jvm.wrapper, jvm.method("launchAgent", sig), dir, args, env));
    ASSERT_TRUE(waitForFile(agents + "/uid"));
    EXPECT_EQ(readFile(agents + "/argv"), "a\nb c\n");
    EXPECT_EQ(readFile(agents + "/env"), "X=1\nY=2\n");
    char cwd[4096];
    EXPECT_EQ(readFile(agents + "/cwd"), std::string(getcwd(cwd, sizeof cwd)) + "\n");
    EXPECT_TRUE(noZombies());
    jobjectArray none = stringArray(jvm.env, {});
    EXPECT_FALSE(jvm.env->CallStaticBooleanMethod(jvm.wrapper, jvm.method("launchAgent", sig), dir, none, env));
    jstring elsewhere = jvm.str(jvm.dir + "/no-agent-here");
    EXPECT_FALSE(jvm.env->CallStaticBooleanMethod(jvm.wrapper, jvm.method("launchAgent", sig), elsewhere, args, env));
    EXPECT_TRUE(noZombies());
  });
}

// PAM against a service file of the test's own folder (talvo.pam.confdir).
void pamService(UtilJvm& jvm, const char* module) {
  std::string conf = jvm.dir + "/pam";
  mkdir(conf.c_str(), 0755);
  writeFile(conf + "/corvane-talvo",
            std::string("auth required ") + module + "\naccount required " + module + "\n");
  jclass system = jvm.env->FindClass("java/lang/System");
  jstring key = jvm.str("talvo.pam.confdir"), value = jvm.str(conf);
  jobject old = jvm.env->CallStaticObjectMethod(
      system, jvm.env->GetStaticMethodID(system, "setProperty", "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;"),
      key, value);
  if (old) jvm.env->DeleteLocalRef(old);
  jvm.env->DeleteLocalRef(system);
}

TEST(UtilUser, CredentialsThroughPamAndAnAgentAsAnotherUser) {
  UtilJvm& jvm = UtilJvm::get();
  jvm.run([&] {
    const char* check = "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)Z";
    jstring domain = jvm.str(""), user = jvm.str("nobody"), password = jvm.str("secret");
    pamService(jvm, "pam_permit.so");
    EXPECT_TRUE(jvm.env->CallStaticBooleanMethod(jvm.wrapper, jvm.method("checkUserExistence", check), domain, user,
                                                 password));
    pamService(jvm, "pam_deny.so");
    EXPECT_FALSE(jvm.env->CallStaticBooleanMethod(jvm.wrapper, jvm.method("checkUserExistence", check), domain, user,
                                                  password));
    if (geteuid() != 0) return;  // starting another user's process is the superuser's
    pamService(jvm, "pam_permit.so");
    std::string agents = agentFolder(jvm.dir, "agent-as-user");
    const char* sig =
        "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;[Ljava/lang/String;Ljava/lang/String;)Z";
    jstring dir = jvm.str(agents), env = jvm.str("HOME=/\n");
    jobjectArray args = stringArray(jvm.env, {"-n"});
    chmod(jvm.dir.c_str(), 0755);
    EXPECT_TRUE(jvm.env->CallStaticBooleanMethod(jvm.wrapper, jvm.method("launchAgentAsUser", sig), domain, user,
                                                 password, dir, args, env));
    ASSERT_TRUE(waitForFile(agents + "/uid"));
    EXPECT_EQ(readFile(agents + "/uid"), "65534\n");
    pamService(jvm, "pam_deny.so");
    EXPECT_FALSE(jvm.env->CallStaticBooleanMethod(jvm.wrapper, jvm.method("launchAgentAsUser", sig), domain, user,
                                                  password, dir, args, env));
  });
}

TEST(UtilLibrary, ExportsOnlyTheNatives) {
  void* lib = dlopen(TALVO_UTIL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr);
  for (const char* name : {"initializeXCNF", "destroyXCNF", "setFileReadonly", "getFreeSpaceOnDrive",
                           "convertLongToShort", "convertShortToLong", "isSameDrive", "isSameFile", "moveFile",
                           "copyFile", "getRootDrives", "checkUserExistence", "launchAgent", "launchAgentAsUser",
                           "getData", "lock", "unlock", "checkState"}) {
    std::string symbol = std::string("Java_com_vorntechnology_talvo_nativeapi_NativeWrapper_") + name;
    EXPECT_NE(dlsym(lib, symbol.c_str()), nullptr) << symbol;
  }
  EXPECT_EQ(dlsym(lib, "_ZN9talvoutil8javaTextEP7JNIEnv_P8_jstringRNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE"),
            nullptr);
  dlclose(lib);
}

}  // namespace
