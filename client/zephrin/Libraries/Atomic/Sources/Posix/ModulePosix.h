// The environment's operating-system side: module handles and threads.
#pragma once

#include "client/zephrin/Libraries/Atomic/Sources/AtomicEnvironment.h"

namespace Atomic::Private {

// The load address of the program.
ModuleHandle ProgramHandle();
// pthread_create with the stack size raised to PTHREAD_STACK_MIN when
// smaller (0: the default); waits until the thread has told its kernel id.
// Security and flags have no counterpart and are ignored.
uintptr_t StartThreadPosix(void* security, size_t stackSize, ThreadRoutine routine, void* argument, uint32_t flags,
                           uint32_t* threadId);

}  // namespace Atomic::Private
