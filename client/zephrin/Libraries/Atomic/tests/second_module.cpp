// A second module of the test program: a shared object with its own copy of
// the library, driven through these few entries.
#include "client/zephrin/Libraries/Atomic/Sources/Atomic.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT void* SecondModuleInit(uint32_t flags) {
  return Atomic::InitEnvironment(Atomic::ModuleHandleOf(reinterpret_cast<const void*>(&SecondModuleInit)), flags);
}
EXPORT void SecondModuleTerm() { Atomic::TermEnvironment(); }
EXPORT void* SecondModuleData() { return Atomic::Private::CurrentData(); }
EXPORT void* SecondModuleHandle() {
  Atomic::Module* m = Atomic::Module::GetCurrent();
  return m == nullptr ? nullptr : static_cast<Atomic::Private::ModulePosix*>(m)->GetHandle();
}
// A String made by this module's code, in whatever environment it has.
EXPORT void* SecondModuleString() { return Atomic::String::FromAnsi("second"); }
