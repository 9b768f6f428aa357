// What talvoutil's natives share: strings from and to Java, the string
// class of initializeXCNF, the export prefix.
#pragma once

#include <jni.h>

#include <string>
#include <vector>

#define TALVO_NATIVE(name) extern "C" JNIEXPORT auto JNICALL Java_com_vorntechnology_talvo_nativeapi_NativeWrapper_##name

namespace talvoutil {

// The longest path a native takes (PATH_MAX); longer ones fail as the
// native's failure result.
constexpr size_t kMaxPath = 4096;

// A Java string's modified-UTF-8 bytes, released against the same string at
// once. False when the string is null, or when the VM gave no copy (then a
// NullPointerException "getJavaString didnt real copy the string" is left
// pending, and the native completes its call).
bool javaText(JNIEnv* env, jstring s, std::string& out);
// A Java String made from the bytes with new String(byte[]) (the JVM's
// default character set); null before initializeXCNF or on failure.
jstring newJavaString(JNIEnv* env, const std::string& bytes);
// A Java byte[] of the bytes; null on failure.
jbyteArray newBytes(JNIEnv* env, const std::string& bytes);
// Overwrites a text held in memory (passwords).
void wipe(std::string& text);
// A Java system property of the calling JVM, "" when unset.
std::string systemProperty(JNIEnv* env, const char* name);

}  // namespace talvoutil
