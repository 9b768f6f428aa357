// The process-wide record through which modules that are not private find
// the published environment: libzephrin_atomicenv.so holds its one instance,
// so every module of a process sees the same one, and exec (which replaces
// the program and every library) cannot carry it into another program.
#pragma once

#include <pthread.h>
#include <sys/types.h>

extern "C" {

struct ZephrinAtomicEnvRecord {
  pthread_mutex_t mutex;  // guards the two fields, and adoption against shutdown
  pid_t pid;              // the process that published; another one (after fork) is ignored
  void* environment;      // the published Atomic::Private::Data, or null
};

__attribute__((visibility("default"))) extern ZephrinAtomicEnvRecord zephrin_atomic_env_record;
}
