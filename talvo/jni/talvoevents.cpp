// Event delivery from Java: the handler registry, the event wrappers' slots
// and the five natives of DatabaseListenerApi.
#include <cstdint>
#include <exception>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "talvo/jni/talvointernal.h"
#include "talvo/jni/talvojni.h"

namespace {

struct Registered {
  jobject storage;  // global reference
  CDatabaseEventHandler* handler;
};

// Deliveries hold it shared for the whole handler call, so a handler never
// leaves the registry (and its owner's care) while an event is inside it.
std::shared_mutex g_lock;
std::vector<Registered> g_registered;

void logQuietly(const std::string& text) {
  try {
    putToLog(text.c_str());
  } catch (...) {
  }
}

void unregister(JNIEnv* env, jobject storage, CDatabaseEventHandler* handler, bool all) {
  std::unique_lock<std::shared_mutex> g(g_lock);
  for (size_t i = 0; i < g_registered.size();) {
    Registered& r = g_registered[i];
    if (env->IsSameObject(r.storage, storage) && (all || r.handler == handler)) {
      env->DeleteGlobalRef(r.storage);
      g_registered.erase(g_registered.begin() + static_cast<std::ptrdiff_t>(i));
      if (!all) return;
    } else {
      ++i;
    }
  }
}

bool registered(CDatabaseEventHandler* handler) {
  for (const Registered& r : g_registered) {
    if (r.handler == handler) return true;
  }
  return false;
}

template <class Event>
void deliver(JNIEnv* env, jlong address, jobject event, const char* native,
             void (CDatabaseEventHandler::*slot)(Event*)) {
  if (address == 0) return;
  auto* handler = reinterpret_cast<CDatabaseEventHandler*>(static_cast<intptr_t>(address));
  std::shared_lock<std::shared_mutex> g(g_lock);
  if (!registered(handler)) {
    logQuietly(std::string("DATABASELISTENER, ") + native + ", unknown handler");
    return;
  }
  // No C++ exception may cross into the JVM's frames.
  try {
    Event wrapper(env, event);
    (handler->*slot)(&wrapper);
  } catch (const CTalvoError& e) {
    logQuietly(talvo_detail::format("DATABASELISTENER, %s, exception left the handler: %d", native, e.getErrorCode()));
  } catch (...) {
    logQuietly(std::string("DATABASELISTENER, ") + native + ", exception left the handler: unknown");
  }
}

}  // namespace

namespace talvo_detail {

HandlerRegistration::HandlerRegistration(JNIEnv* env, jobject storage, CDatabaseEventHandler* handler)
    : m_env(env), m_storage(storage), m_handler(handler), m_uncaught(std::uncaught_exceptions()) {
  if (!handler) return;
  std::unique_lock<std::shared_mutex> g(g_lock);
  g_registered.push_back({env->NewGlobalRef(storage), handler});
}

HandlerRegistration::~HandlerRegistration() {
  if (m_handler && std::uncaught_exceptions() > m_uncaught) unregister(m_env, m_storage, m_handler, false);
}

void dropHandlers(JNIEnv* env, jobject storage) { unregister(env, storage, nullptr, true); }

void registerEventNatives(JNIEnv* env) {
  // An exception the start-up class left stays pending for the next call.
  jthrowable pending = env->ExceptionOccurred();
  if (pending) env->ExceptionClear();
  jclass cls = env->FindClass("com/vorntechnology/talvo/jniclient/api/DatabaseListenerApi");
  if (!cls) env->ExceptionClear();
  static const char kLog[] = "(JLcom/vorntechnology/talvo/remote/ServerLogEvent;)V";
  static const char kNotify[] = "(JLcom/vorntechnology/talvo/remote/ServerNotifyEvent;)V";
  static const char kModify[] = "(JLcom/vorntechnology/talvo/remote/ServerModifyEvent;)V";
  JNINativeMethod methods[] = {
      {const_cast<char*>("performedLogEvent"), const_cast<char*>(kLog),
       reinterpret_cast<void*>(&Java_com_vorntechnology_talvo_jniclient_api_DatabaseListenerApi_performedLogEvent)},
      {const_cast<char*>("performedNotifyEvent"), const_cast<char*>(kNotify),
       reinterpret_cast<void*>(&Java_com_vorntechnology_talvo_jniclient_api_DatabaseListenerApi_performedNotifyEvent)},
      {const_cast<char*>("performedModifyEvent"), const_cast<char*>(kModify),
       reinterpret_cast<void*>(&Java_com_vorntechnology_talvo_jniclient_api_DatabaseListenerApi_performedModifyEvent)},
      {const_cast<char*>("performedPVDBLogEvent"), const_cast<char*>(kLog),
       reinterpret_cast<void*>(&Java_com_vorntechnology_talvo_jniclient_api_DatabaseListenerApi_performedPVDBLogEvent)},
      {const_cast<char*>("performedPVDBNotifyEvent"), const_cast<char*>(kNotify),
       reinterpret_cast<void*>(
           &Java_com_vorntechnology_talvo_jniclient_api_DatabaseListenerApi_performedPVDBNotifyEvent)},
  };
  // One by one: a Java side that declares a native otherwise resolves it by
  // its exported name.
  for (const JNINativeMethod& m : methods) {
    if (cls && env->RegisterNatives(cls, &m, 1) != 0) env->ExceptionClear();
  }
  if (cls) env->DeleteLocalRef(cls);
  if (pending) {
    env->Throw(pending);
    env->DeleteLocalRef(pending);
  }
}

}  // namespace talvo_detail

CDatabaseEventHandler::CDatabaseEventHandler() = default;
CDatabaseEventHandler::CDatabaseEventHandler(const CDatabaseEventHandler&) = default;
CDatabaseEventHandler& CDatabaseEventHandler::operator=(const CDatabaseEventHandler&) = default;

extern "C" {

JNIEXPORT void JNICALL Java_com_vorntechnology_talvo_jniclient_api_DatabaseListenerApi_performedLogEvent(
    JNIEnv* env, jobject, jlong handler, jobject event) {
  deliver<CLogEvent>(env, handler, event, "performedLogEvent", &CDatabaseEventHandler::performedLogEvent);
}

JNIEXPORT void JNICALL Java_com_vorntechnology_talvo_jniclient_api_DatabaseListenerApi_performedNotifyEvent(
    JNIEnv* env, jobject, jlong handler, jobject event) {
  deliver<CNotifyEvent>(env, handler, event, "performedNotifyEvent", &CDatabaseEventHandler::performedNotifyEvent);
}

JNIEXPORT void JNICALL Java_com_vorntechnology_talvo_jniclient_api_DatabaseListenerApi_performedModifyEvent(
    JNIEnv* env, jobject, jlong handler, jobject event) {
  deliver<CModifyEvent>(env, handler, event, "performedModifyEvent", &CDatabaseEventHandler::performedModifyEvent);
}

JNIEXPORT void JNICALL Java_com_vorntechnology_talvo_jniclient_api_DatabaseListenerApi_performedPVDBLogEvent(
    JNIEnv* env, jobject, jlong handler, jobject event) {
  deliver<CLogEvent>(env, handler, event, "performedPVDBLogEvent", &CDatabaseEventHandler::performedPVDBLogEvent);
}

JNIEXPORT void JNICALL Java_com_vorntechnology_talvo_jniclient_api_DatabaseListenerApi_performedPVDBNotifyEvent(
    JNIEnv* env, jobject, jlong handler, jobject event) {
  deliver<CNotifyEvent>(env, handler, event, "performedPVDBNotifyEvent",
                        &CDatabaseEventHandler::performedPVDBNotifyEvent);
}

}  // extern "C"
