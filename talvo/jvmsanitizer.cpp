// Linked into every program of the sanitizer build that runs a Java virtual
// machine (talvo's tests and launchers): HotSpot takes SIGSEGV for its own
// checks and keeps process-long allocations, so AddressSanitizer leaves the
// signal to it and LeakSanitizer does not report libjvm's memory. Through
// the sanitizers' default-option hooks, a run by hand behaves as one under
// ctest; options given in ASAN_OPTIONS still apply on top.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
  return "handle_segv=0:allow_user_segv_handler=1";
}
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libjvm.so\nleak:libjava.so\nleak:libjli.so\nleak:libzip.so\nleak:libnio.so\nleak:libnet.so\n"
         "leak:libmanagement.so\n";
}
