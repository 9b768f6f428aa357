// CTalvo: the process's Java machine and the client root.
#include <string>

#include "talvo/jni/talvointernal.h"
#include "talvo/jni/talvojni.h"

using talvo_detail::format;
using talvo_detail::logAndThrow;

JavaMachine* CTalvo::m_javaMachine = nullptr;

namespace {

const char kStartUpClass[] = "com/vorntechnology/talvo/jniclient/StartUp";
const char kFactory[] = "create";
const char kFactorySignature[] = "()Lcom/vorntechnology/talvo/jniclient/api/TalvoApi;";
constexpr jint kClientVersion = 4011;

std::string utf8Of(const TalvoWChar* text) {
  if (!text) return "";
  char* copy = jGetCopy(text);
  std::string out = copy;
  jFreeCopy(copy);
  return out;
}

}  // namespace

CTalvo::CTalvo(JNIEnv* env, jobject object) : JavaObjectExt(env, object) {}
CTalvo::CTalvo(const CTalvo& other) : JavaObjectExt(other) {}
CTalvo& CTalvo::operator=(const CTalvo& other) {
  JavaObjectExt::operator=(other);
  return *this;
}

// Java destroy once per wrapper; a failure is logged, never thrown: a
// destructor that throws while another error unwinds ends the process.
CTalvo::~CTalvo() {
  if (isNull()) return;
  try {
    CallVoidMethod("destroy", "()V");
  } catch (const CTalvoError& e) {
    try {
      putToLog(format("TALVO, destroy failed: %d %s", e.getErrorCode(), utf8Of(e.getErrorMessage()).c_str()).c_str());
    } catch (const CTalvoError&) {
    }
  }
}

const char* CTalvo::getClassName() const { return m_javaClassName; }

void CTalvo::initialize(const char* javaBinPath, const char* javaLibPath, const char* talvoServerPath,
                        const char* codeBasePath, const char* logger) {
  if (m_javaMachine) return;
  initLog(talvoServerPath);
  auto* source = new JavaArgumentsPredefined(javaBinPath, javaLibPath, talvoServerPath, codeBasePath, logger);
  try {
    source->checkArguments();
  } catch (const CTalvoError&) {
    delete source;
    throw;
  }
  m_javaMachine = new JavaMachine(source, kStartUpClass);
  try {
    m_javaMachine->start();
    talvo_detail::registerEventNatives(m_javaMachine->getEnv());
  } catch (const CTalvoError& e) {
    CTalvoError copy(e);
    stopJavaMachine();
    throw copy;
  }
}

void CTalvo::deinitialize() {
  if (m_javaMachine) stopJavaMachine();
}

void CTalvo::stopJavaMachine() {
  m_javaMachine->stop();
  delete m_javaMachine;
  m_javaMachine = nullptr;
}

CTalvo* CTalvo::create() {
  if (!m_javaMachine) {
    putToLog(ERROR_CREATEJVM_STRING);
    throw CTalvoError(ERROR_CREATEJVM, ERROR_CREATEJVM_STRING, "CTalvo::initialize has not run");
  }
  JNIEnv* env = m_javaMachine->getEnv();
  if (env->ExceptionCheck()) env->ExceptionClear();
  jclass cls = env->FindClass(m_javaClassName);
  if (!cls) {
    env->ExceptionClear();
    logAndThrow(ERROR_NOCLASS, format(ERROR_NOCLASS_STRING, m_javaClassName));
  }
  jmethodID factory = env->GetStaticMethodID(cls, kFactory, kFactorySignature);
  if (!factory) {
    env->ExceptionClear();
    env->DeleteLocalRef(cls);
    logAndThrow(ERROR_NOMETHOD, format(ERROR_NOMETHOD_STRING, kFactory, m_javaClassName, kFactorySignature));
  }
  jobject client = env->CallStaticObjectMethod(cls, factory);
  env->DeleteLocalRef(cls);
  JavaThrowable throwable(env);
  throwable.checkJavaException();
  if (!client) return nullptr;
  CTalvo* result = create0(env, client);
  env->DeleteLocalRef(client);
  return result;
}

CTalvo* CTalvo::create0(JNIEnv* env, jobject object) { return new CTalvo(env, object); }

bool CTalvo::checkVersion() { return CallBooleanMethod("checkVersion", "(I)Z", kClientVersion); }
