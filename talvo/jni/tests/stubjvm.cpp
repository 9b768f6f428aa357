// A stand-in JVM library whose JNI_CreateJavaVM fails, for the 9005 path.
#include <jni.h>

extern "C" __attribute__((visibility("default"))) jint JNI_CreateJavaVM(JavaVM**, void**, void*) { return -1; }
extern "C" __attribute__((visibility("default"))) jint JNI_GetCreatedJavaVMs(JavaVM**, jsize, jsize* count) {
  *count = 0;
  return JNI_OK;
}
extern "C" __attribute__((visibility("default"))) int talvo_stub_without_entry() { return 0; }
