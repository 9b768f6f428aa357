// talvoutil from Java, as the service calls it: getData of a 1 MiB file
// against java.nio.file.Files.readAllBytes in the same JVM; lock + unlock
// with a rewrite of a 64 KiB file against FileChannel.lock with a write and
// a truncate. Each iteration is a loop of 100 calls in Java.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <jni.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

struct Jvm {
  JNIEnv* env = nullptr;
  jclass bench = nullptr;
  std::string dir;
  Jvm() {
    std::string pattern = (std::filesystem::temp_directory_path() / "talvoutilbench.XXXXXX").string();
    dir = mkdtemp(pattern.data());
    void* lib = dlopen(TALVO_BENCH_LIBJVM, RTLD_NOW | RTLD_LOCAL);
    auto create = reinterpret_cast<jint (*)(JavaVM**, void**, void*)>(dlsym(lib, "JNI_CreateJavaVM"));
    std::string cp = std::string("-Djava.class.path=") + TALVO_BENCH_UTIL_JAR;
    std::string library = std::string("-Dtalvoutil.library=") + TALVO_BENCH_UTIL_LIBRARY;
    JavaVMOption options[2] = {{cp.data(), nullptr}, {library.data(), nullptr}};
    JavaVMInitArgs args{JNI_VERSION_1_2, 2, options, JNI_TRUE};
    JavaVM* vm = nullptr;
    create(&vm, reinterpret_cast<void**>(&env), &args);
    bench = env->FindClass("fixtures/UtilBench");
    jclass wrapper = env->FindClass("com/vorntechnology/talvo/nativeapi/NativeWrapper");
    env->CallStaticBooleanMethod(wrapper, env->GetStaticMethodID(wrapper, "initializeXCNF", "()Z"));
  }
  ~Jvm() { std::filesystem::remove_all(dir); }
  std::string file(const char* name, size_t size) {
    std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
    return path;
  }
  void loop(benchmark::State& state, const char* method, const std::string& path) {
    jstring p = env->NewStringUTF(path.c_str());
    jmethodID m = env->GetStaticMethodID(bench, method, "(Ljava/lang/String;I)J");
    for (auto _ : state) benchmark::DoNotOptimize(env->CallStaticLongMethod(bench, m, p, 100));
    if (env->ExceptionCheck()) env->ExceptionDescribe();
    state.SetItemsProcessed(state.iterations() * 100);
    env->DeleteLocalRef(p);
  }
};

Jvm& jvm() {
  static Jvm j;
  return j;
}

void BM_GetData1MiB(benchmark::State& state) { jvm().loop(state, "readNative", jvm().file("read", 1 << 20)); }
void BM_ReadAllBytes1MiB(benchmark::State& state) { jvm().loop(state, "readNio", jvm().file("read", 1 << 20)); }
void BM_LockRewriteUnlock64KiB(benchmark::State& state) {
  jvm().loop(state, "rewriteNative", jvm().file("rewrite", 64 << 10));
}
void BM_FileChannelLockRewrite64KiB(benchmark::State& state) {
  jvm().loop(state, "rewriteChannel", jvm().file("rewrite", 64 << 10));
}
BENCHMARK(BM_GetData1MiB);
BENCHMARK(BM_ReadAllBytes1MiB);
BENCHMARK(BM_LockRewriteUnlock64KiB);
BENCHMARK(BM_FileChannelLockRewrite64KiB);

}  // namespace
