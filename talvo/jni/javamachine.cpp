// The in-process Java virtual machine and the start of its start-up class.
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "talvo/jni/talvointernal.h"
#include "talvo/jni/talvojni.h"

using talvo_detail::format;
using talvo_detail::logAndThrow;

namespace {

typedef jint (*GetCreatedJavaVMs)(JavaVM**, jsize, jsize*);

// The machine the process already holds (a process can hold one only), or null.
JavaVM* existingMachine(void* library) {
  auto created = reinterpret_cast<GetCreatedJavaVMs>(dlsym(library, "JNI_GetCreatedJavaVMs"));
  if (!created) return nullptr;
  JavaVM* vm = nullptr;
  jsize count = 0;
  if (created(&vm, 1, &count) != JNI_OK || count < 1) return nullptr;
  return vm;
}

}  // namespace

JavaMachine::JavaMachine(JavaArguments* source, const char* startupClass)
    : m_className(startupClass),
      m_vm(nullptr),
      m_env(nullptr),
      m_vmArgs{},
      m_started(false),
      m_library(nullptr),
      m_arguments(source),
      m_classPath{},
      m_libraryPath{},
      m_options{},
      m_createJavaVM(nullptr) {
  m_vmArgs.version = JNI_VERSION_1_2;
  m_vmArgs.ignoreUnrecognized = JNI_TRUE;
}

JavaMachine::~JavaMachine() {
  if (m_started) stop();
  releaseOptions();
  delete m_arguments;
  // The virtual machine and its library stay: the process keeps them.
}

void JavaMachine::releaseOptions() {
  m_arguments->freeJavaArguments(m_options, 4);
  for (jint i = 0; i < m_vmArgs.nOptions; ++i) jFreeCopy(m_vmArgs.options[i].optionString);
  std::free(m_vmArgs.options);
  m_vmArgs.options = nullptr;
  m_vmArgs.nOptions = 0;
}

void JavaMachine::start() {
  if (m_started) return;
  releaseOptions();
  const char* path = m_arguments->getJavaDllPath(m_libraryPath, sizeof m_libraryPath);
  if (!path) path = "";
  if (!m_library) {
    m_library = *path ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr;
    m_createJavaVM = m_library ? reinterpret_cast<TalvoCreateJavaVM>(dlsym(m_library, "JNI_CreateJavaVM")) : nullptr;
    if (!m_createJavaVM) {
      if (m_library) dlclose(m_library);
      m_library = nullptr;
      logAndThrow(ERROR_DLLNOTLOADED, format(ERROR_DLLNOTLOADED_STRING, path));
    }
  }

  m_arguments->getJavaArguments(m_options, 4);
  const char* classPath = m_arguments->getClassPath(m_classPath, sizeof m_classPath);
  m_vmArgs.options = static_cast<JavaVMOption*>(std::calloc(4, sizeof(JavaVMOption)));
  for (int i = 0; i < 3; ++i) {
    m_vmArgs.options[m_vmArgs.nOptions++].optionString = jGetCopy(m_options[i] ? m_options[i] : "");
  }
  m_vmArgs.options[m_vmArgs.nOptions++].optionString =
      jGetCopy(format("-Djava.class.path=%s", classPath ? classPath : "").c_str());
  m_vmArgs.version = JNI_VERSION_1_2;
  m_vmArgs.ignoreUnrecognized = JNI_TRUE;

  // A second machine of the process attaches to the first one's VM: a
  // second JNI_CreateJavaVM would fail.
  if (JavaVM* vm = existingMachine(m_library)) {
    m_vm = vm;
    if (vm->AttachCurrentThread(reinterpret_cast<void**>(&m_env), nullptr) != JNI_OK) {
      m_env = nullptr;
      logAndThrow(ERROR_CREATEJVM, ERROR_CREATEJVM_STRING);
    }
  } else if (m_createJavaVM(&m_vm, reinterpret_cast<void**>(&m_env), &m_vmArgs) < 0) {
    m_vm = nullptr;
    m_env = nullptr;
    logAndThrow(ERROR_CREATEJVM, ERROR_CREATEJVM_STRING);
  }

  jclass cls = m_env->FindClass(m_className);
  if (!cls) {
    m_env->ExceptionClear();
    logAndThrow(ERROR_NOCLASS, format(ERROR_NOCLASS_STRING, m_className));
  }
  static const char kMain[] = "main";
  static const char kMainSignature[] = "([Ljava/lang/String;)V";
  jmethodID main = m_env->GetStaticMethodID(cls, kMain, kMainSignature);
  if (!main) {
    m_env->ExceptionClear();
    m_env->DeleteLocalRef(cls);
    logAndThrow(ERROR_NOMETHOD, format(ERROR_NOMETHOD_STRING, kMain, m_className, kMainSignature));
  }
  jobjectArray args = createAndFillArguments();
  if (!args) {
    m_env->DeleteLocalRef(cls);
    logAndThrow(ERROR_CREATEJVMARGS, ERROR_CREATEJVMARGS_STRING);
  }
  // An exception of main stays pending: the next typed call clears it.
  m_env->CallStaticVoidMethod(cls, main, args);
  m_env->ExceptionCheck();  // seen, and left pending
  m_env->DeleteLocalRef(args);
  m_env->DeleteLocalRef(cls);
  m_started = true;
}

void JavaMachine::stop() { m_started = false; }

JNIEnv* JavaMachine::getEnv() { return m_env; }

jobjectArray JavaMachine::createAndFillArguments() {
  char home[256], logger[256];
  home[0] = logger[0] = '\0';
  m_arguments->getParameter(ARG_TALVOSERVERPATH, home, sizeof home);
  m_arguments->getParameter(ARG_LOG, logger, sizeof logger);
  jclass stringClass = m_env->FindClass("java/lang/String");
  jobjectArray array = stringClass ? m_env->NewObjectArray(2, stringClass, nullptr) : nullptr;
  if (stringClass) m_env->DeleteLocalRef(stringClass);
  if (!array) {
    m_env->ExceptionClear();
    putToLog("JAVAMACHINE, createAndFillArguments, NewObjectArray creation");
    return nullptr;
  }
  const char* values[2] = {home, logger};
  for (jsize i = 0; i < 2; ++i) {
    jstring s = m_env->NewStringUTF(values[i]);
    if (!s) {
      m_env->ExceptionClear();
      m_env->DeleteLocalRef(array);
      putToLog("JAVAMACHINE, createAndFillArguments, NewStringUTF creation");
      return nullptr;
    }
    m_env->SetObjectArrayElement(array, i, s);
    m_env->DeleteLocalRef(s);
  }
  return array;
}
