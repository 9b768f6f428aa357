// CTalvoError and the library's error codes and texts.
#include "talvo/jni/talvojni.h"
#include "talvo/jni/talvointernal.h"

const int ERROR_NOCLASS = 9001;
const int ERROR_NOMETHOD = 9002;
const int ERROR_DLLNOTLOADED = 9003;
const int ERROR_INITCLASSPATH = 9004;
const int ERROR_CREATEJVM = 9005;
const int ERROR_CREATEJVMARGS = 9006;
const int ERROR_PATHINARG = 9007;
const int ERROR_WRONGTHREADCALL = 9008;
const int ERROR_LOGFILEERROR = 9009;
const char ERROR_NOCLASS_STRING[] = "Class %s not found";
const char ERROR_NOMETHOD_STRING[] = "Method %s not found in class %s with signature %s";
const char ERROR_DLLNOTLOADED_STRING[] = "JVM DLL %s was not loaded";
const char ERROR_INITCLASSPATH_STRING[] = "invokeJVM, Init classpath";
const char ERROR_CREATEJVM_STRING[] = "invokeJVM, Create the JVM";
const char ERROR_CREATEJVMARGS_STRING[] = "invokeJVM, Create arguments for the JVM";
const char ERROR_PATHINARG_STRING[] = "JAVAARGUMENTS, path %s in argument %s was not found";
const char ERROR_WRONGTHREADCALL_STRING[] = "Attempt to call JNI method from wrong thread";
const char ERROR_LOGFILEERROR_STRING[] = "Log file %s open error.";

const char ARG_JAVABINPATH[] = "JAVABINPATH";
const char ARG_JAVALIBPATH[] = "JAVALIBPATH";
const char ARG_TALVOSERVERPATH[] = "TALVOSERVERPATH";
const char ARG_CODEBASEPATH[] = "CODEBASEPATH";
const char ARG_LOG[] = "LOGGER";

namespace {

TalvoWChar* wideOrNull(const char* text) { return text ? jGetWCopy(text) : nullptr; }
TalvoWChar* copyOrNull(const TalvoWChar* text) { return text ? jGetWCopy(text) : nullptr; }

}  // namespace

CTalvoError::CTalvoError() : m_code(0), m_message(nullptr), m_detailedMessage(nullptr) {}

CTalvoError::CTalvoError(int code, const char* message)
    : m_code(code), m_message(wideOrNull(message)), m_detailedMessage(jGetWCopy("")) {}

CTalvoError::CTalvoError(int code, const char* message, const char* detailedMessage)
    : m_code(code), m_message(wideOrNull(message)), m_detailedMessage(wideOrNull(detailedMessage)) {}

CTalvoError::CTalvoError(const CTalvoError& other)
    : m_code(other.m_code),
      m_message(copyOrNull(other.m_message)),
      m_detailedMessage(copyOrNull(other.m_detailedMessage)) {}

void CTalvoError::operator=(const CTalvoError& other) {
  // Copies first: the texts held before go only once the new ones exist.
  TalvoWChar* message = copyOrNull(other.m_message);
  TalvoWChar* detailed = copyOrNull(other.m_detailedMessage);
  if (m_message) jFreeCopy(m_message);
  if (m_detailedMessage) jFreeCopy(m_detailedMessage);
  m_code = other.m_code;
  m_message = message;
  m_detailedMessage = detailed;
}

CTalvoError::~CTalvoError() {
  if (m_message) jFreeCopy(m_message);
  if (m_detailedMessage) jFreeCopy(m_detailedMessage);
}

int CTalvoError::getErrorCode() const { return m_code; }
const TalvoWChar* CTalvoError::getErrorMessage() const { return m_message; }
const TalvoWChar* CTalvoError::getDetailedMessage() const { return m_detailedMessage; }

namespace talvo_detail {

void logAndThrow(int code, const std::string& message) {
  putToLog(message.c_str());
  throw CTalvoError(code, message.c_str(), "");
}

}  // namespace talvo_detail
