// libzephrin_atomicenv.so: the process-wide record of the published environment.
#include "client/zephrin/Libraries/Atomic/Sources/Posix/EnvRecord.h"

extern "C" {
__attribute__((visibility("default"))) ZephrinAtomicEnvRecord zephrin_atomic_env_record = {
    PTHREAD_MUTEX_INITIALIZER, 0, nullptr};
}
