// The argument sources of the Java machine and the options built from them.
#include <unistd.h>

#include <cstring>
#include <string>

#include "talvo/jni/talvointernal.h"
#include "talvo/jni/talvojni.h"

using talvo_detail::format;

namespace {

constexpr int kValueSize = 260;

// getParameter's value, or null; buffer holds what the source gave even
// when it gave no value (a value too long to use, cut).
const char* valueOf(JavaArguments& source, const char* name, char* buffer) {
  buffer[0] = '\0';
  return source.getParameter(name, buffer, kValueSize);
}

}  // namespace

JavaArguments::~JavaArguments() = default;

void JavaArguments::checkArguments() {
  for (const char* name : {ARG_JAVABINPATH, ARG_JAVALIBPATH, ARG_TALVOSERVERPATH, ARG_CODEBASEPATH}) {
    char value[kValueSize];
    if (valueOf(*this, name, value) && access(value, R_OK) == 0) continue;
    talvo_detail::logAndThrow(ERROR_PATHINARG, format(ERROR_PATHINARG_STRING, value, name));
  }
}

char* JavaArguments::getJavaDllPath(char* buffer, int size) {
  char value[kValueSize];
  if (!valueOf(*this, ARG_JAVABINPATH, value)) {
    putToLog("JAVAARGUMENTS, getJavaDllPath");
    return nullptr;
  }
  jSafeCopy(buffer, value, size);
  return buffer;
}

char* JavaArguments::getClassPath(char* buffer, int size) {
  char lib[kValueSize], codeBase[kValueSize];
  if (!valueOf(*this, ARG_JAVALIBPATH, lib) || !valueOf(*this, ARG_CODEBASEPATH, codeBase)) {
    putToLog("JAVAARGUMENTS, getClassPath");
    return nullptr;
  }
  // The JVM's separator on Linux is ':'.
  std::string path = format(".:%s:%s:", lib, codeBase);
  jSafeCopy(buffer, path.c_str(), size);
  return buffer;
}

int JavaArguments::getJavaArguments(char** array, int size) {
  if (size < 4) {
    putToLog("JAVAARGUMENTS, getJavaArguments, Array size is to be 3 or more");
    return 0;
  }
  char codeBase[kValueSize], home[kValueSize];
  if (!valueOf(*this, ARG_CODEBASEPATH, codeBase) || !valueOf(*this, ARG_TALVOSERVERPATH, home)) {
    putToLog("JAVAARGUMENTS, getJavaArguments");
    return 0;
  }
  array[0] = jGetCopy(format("-Djava.rmi.server.codebase=file:///%s", codeBase).c_str());
  array[1] = jGetCopy(format("-Dtalvoserver_dir=%s", home).c_str());
  array[2] = jGetCopy(format("-Djava.library.path=%s", home).c_str());
  array[3] = nullptr;
  return 1;
}

void JavaArguments::freeJavaArguments(char** array, int size) {
  for (int i = 0; i < size && i < 4; ++i) {
    if (i < 3 && array[i]) jFreeCopy(array[i]);
    array[i] = nullptr;
  }
}

JavaArgumentsPredefined::JavaArgumentsPredefined(const char* javaBinPath, const char* javaLibPath,
                                                 const char* talvoServerPath, const char* codeBasePath,
                                                 const char* logger) {
  const char* values[5] = {javaBinPath, javaLibPath, talvoServerPath, codeBasePath, logger};
  char* fields[5] = {m_javaBinPath, m_javaLibPath, m_talvoServerPath, m_codeBasePath, m_logger};
  for (int i = 0; i < 5; ++i) {
    const char* value = values[i] ? values[i] : "";
    std::string text(value);
    if (i < 4 && !text.empty() && (text.back() == '/' || text.back() == '\\')) text.pop_back();
    // Longer than a field holds: kept cut, and given as no value, so that a
    // cut path never starts a machine.
    m_tooLong[i] = text.size() >= static_cast<size_t>(kValueSize);
    jSafeCopy(fields[i], text.c_str(), kValueSize);
  }
}

char* JavaArgumentsPredefined::getParameter(const char* name, char* buffer, int size) {
  const char* names[5] = {ARG_JAVABINPATH, ARG_JAVALIBPATH, ARG_TALVOSERVERPATH, ARG_CODEBASEPATH, ARG_LOG};
  const char* fields[5] = {m_javaBinPath, m_javaLibPath, m_talvoServerPath, m_codeBasePath, m_logger};
  for (int i = 0; i < 5; ++i) {
    if (std::strcmp(name, names[i]) != 0) continue;
    jSafeCopy(buffer, fields[i], size);
    if (m_tooLong[i]) {
      putToLog(format("JAVAARGUMENTSPREDEFINED, getParameter, Value too long. ParameterName=%s ", name).c_str());
      return nullptr;
    }
    return buffer;
  }
  putToLog(format("JAVAARGUMENTSPREDEFINED, getParameter, No Parameter. ParameterName=%s ", name).c_str());
  return nullptr;
}

char* JavaArgumentsIniFile::getParameter(const char*, char*, int) {
  char folder[kValueSize];
  getIniFileDirectory(folder, sizeof folder);
  putToLog("JAVAARGUMENTS, getParameter");
  return nullptr;
}

char* JavaArgumentsIniFile::getIniFileDirectory(char*, int) { return nullptr; }
