// Helpers shared by talvojni's units; not exported.
#pragma once

#include <cstdarg>
#include <string>

namespace talvo_detail {

// printf-style text into a string (no fixed buffer).
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string vformat(const char* fmt, va_list args);

// UTF-8 <-> UTF-16; false for invalid input (the output is then empty).
bool utf8ToUtf16(const char* text, std::u16string& out);
bool utf16ToUtf8(const char16_t* text, size_t units, std::string& out);

// Logs message and throws CTalvoError(code, message, "").
[[noreturn]] void logAndThrow(int code, const std::string& message);

}  // namespace talvo_detail

#include <jni.h>

class CDatabaseEventHandler;

namespace talvo_detail {

// The registry of event handlers: only a handler that addListener gave (and
// removeListener has not taken back) is ever called by an event native.
// Registered for the duration of the Java addListener call and kept when it
// succeeds.
class HandlerRegistration {
 public:
  HandlerRegistration(JNIEnv* env, jobject storage, CDatabaseEventHandler* handler);
  HandlerRegistration(const HandlerRegistration&) = delete;
  HandlerRegistration& operator=(const HandlerRegistration&) = delete;
  ~HandlerRegistration();  // unregisters when the call failed

 private:
  JNIEnv* m_env;
  jobject m_storage;
  CDatabaseEventHandler* m_handler;
  int m_uncaught;
};
// After a successful Java removeListener: the storage's handlers leave the
// registry, once no event is being delivered to them.
void dropHandlers(JNIEnv* env, jobject storage);
// Binds the five event natives to the Java client's DatabaseListenerApi,
// when the class is there (its own System.loadLibrary is then not needed).
void registerEventNatives(JNIEnv* env);

}  // namespace talvo_detail
