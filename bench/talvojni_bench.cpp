// talvojni: one event from a Java thread through a native to a handler that
// reads getHandle and getLog, against the same thread calling a native that
// only returns; a generated wrapper call against the hand-made typed call of
// the same method; a log line through putToLog (the file opened, written and
// closed per line) against fopen/fputs/fclose of the same line; one typed
// call through JavaObjectExt (thread check, class and method lookup, the
// call, the exception check, in a local frame) against the same Java method
// called with a held jmethodID on the raw JNIEnv; JavaString::GetBuffer of
// a 1,000-character string against GetStringChars and memcpy.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "talvo/jni/talvojni.h"

namespace {

struct LogDir {
  std::string dir;
  LogDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "talvobench.XXXXXX").string();
    dir = mkdtemp(pattern.data());
    mkdir((dir + "/LOG").c_str(), 0700);
  }
  ~LogDir() { std::filesystem::remove_all(dir); }
};

void BM_PutToLog(benchmark::State& state) {
  LogDir d;
  initLog(d.dir.c_str());
  for (auto _ : state) putToLog("JAVASTRING, getBuffer(), No object to get.");
}
BENCHMARK(BM_PutToLog);

void BM_FopenFputsFclose(benchmark::State& state) {
  LogDir d;
  std::string path = d.dir + "/LOG/anchor.log";
  for (auto _ : state) {
    FILE* f = std::fopen(path.c_str(), "a");
    std::fputs("ERROR:JAVASTRING, getBuffer(), No object to get.\n", f);
    std::fclose(f);
  }
}
BENCHMARK(BM_FopenFputsFclose);

// The process's client machine with the test fixtures' classes, on this thread.
JNIEnv* machine() {
  static LogDir d;
  static JNIEnv* env = [] {
    mkdir((d.dir + "/code").c_str(), 0700);
    CTalvo::initialize(TALVO_BENCH_LIBJVM, TALVO_BENCH_FIXTURES_JAR, d.dir.c_str(), (d.dir + "/code").c_str(), "true");
    CTalvo* root = CTalvo::create();
    JNIEnv* e = root->GetEnv();
    delete root;
    return e;
  }();
  return env;
}

class Probe : public JavaObjectExt {
 public:
  Probe(JNIEnv* env, jobject object) : JavaObjectExt(env, object) {}
  const char* getClassName() const override { return "fixtures/Probe"; }
};

jobject newProbe(JNIEnv* env) {
  jclass cls = env->FindClass("fixtures/Probe");
  jobject o = env->NewObject(cls, env->GetMethodID(cls, "<init>", "()V"));
  env->DeleteLocalRef(cls);
  return o;
}

// Probe.intCall records each call: the recorder is emptied now and then.
void drain(JNIEnv* env) {
  jclass cls = env->FindClass("fixtures/Recorder");
  jobject s = env->CallStaticObjectMethod(cls, env->GetStaticMethodID(cls, "take", "()Ljava/lang/String;"));
  env->DeleteLocalRef(s);
  env->DeleteLocalRef(cls);
}

void BM_TypedIntCall(benchmark::State& state) {
  JNIEnv* env = machine();
  jobject o = newProbe(env);
  Probe probe(env, o);
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(probe.CallIntMethod("intCall", "(I)I", 1));
    if (++i % 4096 == 0) drain(env);
  }
  env->DeleteLocalRef(o);
}
BENCHMARK(BM_TypedIntCall);

void BM_RawJniIntCall(benchmark::State& state) {
  JNIEnv* env = machine();
  jobject o = newProbe(env);
  jclass cls = env->GetObjectClass(o);
  jmethodID m = env->GetMethodID(cls, "intCall", "(I)I");
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(env->CallIntMethod(o, m, 1));
    if (env->ExceptionCheck()) env->ExceptionClear();
    if (++i % 4096 == 0) drain(env);
  }
  env->DeleteLocalRef(cls);
  env->DeleteLocalRef(o);
}
BENCHMARK(BM_RawJniIntCall);

template <class C>
C* wrap(JNIEnv* env) {
  jclass cls = env->FindClass(C::m_javaClassName);
  jobject o = env->NewObject(cls, env->GetMethodID(cls, "<init>", "()V"));
  C* w = new C(env, o);
  env->DeleteLocalRef(o);
  env->DeleteLocalRef(cls);
  return w;
}

// One generated wrapper call: the same typed call behind it.
void BM_GeneratedGetPort(benchmark::State& state) {
  JNIEnv* env = machine();
  CDatabaseViewEntry* view = wrap<CDatabaseViewEntry>(env);
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(view->getPort());
    if (++i % 4096 == 0) drain(env);
  }
  delete view;
}
BENCHMARK(BM_GeneratedGetPort);

// The same Java method through a hand-made typed call.
class ViewEntryByHand : public JavaObjectExt {
 public:
  ViewEntryByHand(JNIEnv* env, jobject object) : JavaObjectExt(env, object) {}
  const char* getClassName() const override { return CDatabaseViewEntry::m_javaClassName; }
};
void BM_TypedGetPort(benchmark::State& state) {
  JNIEnv* env = machine();
  CDatabaseViewEntry* view = wrap<CDatabaseViewEntry>(env);
  ViewEntryByHand byHand(env, *view);
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(byHand.CallIntMethod("getPort", "()I"));
    if (++i % 4096 == 0) drain(env);
  }
  delete view;
}
BENCHMARK(BM_TypedGetPort);

class ReadingHandler : public CDatabaseEventHandler {
 public:
  void performedLogEvent(CLogEvent* e) override {
    benchmark::DoNotOptimize(e->getHandle());
    JavaString log = e->getLog();
    benchmark::DoNotOptimize(log.GetBuffer());
  }
  void performedNotifyEvent(CNotifyEvent*) override {}
  void performedModifyEvent(CModifyEvent*) override {}
  void performedPVDBLogEvent(CLogEvent*) override {}
  void performedPVDBNotifyEvent(CNotifyEvent*) override {}
};

void nothing(JNIEnv*, jclass, jlong, jobject) {}

// Events delivered one after another from one Java thread, 1,000 a batch.
void events(benchmark::State& state, bool real) {
  JNIEnv* env = machine();
  jclass cls = env->FindClass("com/vorntechnology/talvo/jniclient/api/DatabaseListenerApi");
  JNINativeMethod m = {const_cast<char*>("nothing"),
                       const_cast<char*>("(JLcom/vorntechnology/talvo/remote/ServerLogEvent;)V"),
                       reinterpret_cast<void*>(&nothing)};
  env->RegisterNatives(cls, &m, 1);
  jmethodID loop = env->GetStaticMethodID(cls, "loop", "(ZJI)V");
  CDatabaseStorage* storage = wrap<CDatabaseStorage>(env);
  ReadingHandler handler;
  storage->addListener(&handler);
  for (auto _ : state) {
    env->CallStaticVoidMethod(cls, loop, static_cast<jint>(real), static_cast<jlong>(reinterpret_cast<intptr_t>(&handler)),
                              1000);
    state.PauseTiming();
    drain(env);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 1000);
  storage->removeListener();
  delete storage;
  env->DeleteLocalRef(cls);
}
void BM_EventToHandler(benchmark::State& state) { events(state, true); }
void BM_EventToEmptyNative(benchmark::State& state) { events(state, false); }
BENCHMARK(BM_EventToHandler)->UseRealTime();
BENCHMARK(BM_EventToEmptyNative)->UseRealTime();

std::u16string thousand() { return std::u16string(1000, u'x'); }

void BM_JavaStringGetBuffer(benchmark::State& state) {
  JNIEnv* env = machine();
  std::u16string text = thousand();
  JavaString s(env, text.c_str());
  for (auto _ : state) {
    benchmark::DoNotOptimize(s.GetBuffer());
    s.FreeBuffer();
  }
}
BENCHMARK(BM_JavaStringGetBuffer);

void BM_GetStringCharsMemcpy(benchmark::State& state) {
  JNIEnv* env = machine();
  std::u16string text = thousand();
  jstring s = env->NewString(reinterpret_cast<const jchar*>(text.c_str()), static_cast<jsize>(text.size()));
  for (auto _ : state) {
    jsize n = env->GetStringLength(s);
    const jchar* chars = env->GetStringChars(s, nullptr);
    auto* copy = static_cast<jchar*>(std::malloc((n + 1) * sizeof(jchar)));
    std::memcpy(copy, chars, n * sizeof(jchar));
    copy[n] = 0;
    env->ReleaseStringChars(s, chars);
    benchmark::DoNotOptimize(copy);
    std::free(copy);
  }
  env->DeleteLocalRef(s);
}
BENCHMARK(BM_GetStringCharsMemcpy);

}  // namespace
