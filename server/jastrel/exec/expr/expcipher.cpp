/*
 * Keeps one atomic pointer to the cipher table, replaced by the setter and read by qepCipher.
 */
#include "server/jastrel/exec/expr/expcipher.h"

#include <atomic>

namespace {

std::atomic<const qepCipherServices*> installed{nullptr};

}  // namespace

void qepSetCipherServices(const qepCipherServices* services) { installed.store(services); }

const qepCipherServices* qepCipher() { return installed.load(); }
