// What the offline utilities share: the routines they put in place of the
// engine's fatal exit and prints, the support layer's start and stop, the
// lookup of a database's settings in corvane.ini, and the banner.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

using UINT = uint32_t;

// Which utility runs: corvmerge prints debug levels 1-9, the others level 0.
enum class UtilKind { merge, check, config };

// Binds the hooks below into the engine's support layer for this process.
void util_install_hooks(UtilKind kind);

[[noreturn]] void util_fatal(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Called once by a fatal error (util_fatal or the engine's own) after its
// message and before the exit: a utility frees the layers there, so no exit
// leaves heap behind. Null: none.
void util_set_fatal_cleanup(void (*cleanup)());
void util_printd(int major, int minor, UINT level, const char* fmt, ...) __attribute__((format(printf, 4, 5)));
int util_test_print(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int util_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// `buf` holds at least TST_LINE (512) bytes, as the engine's callers supply;
// a longer text is fatal.
int util_sprintf(char* buf, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// The SUPPORT folder named in CORVANE; false when there is none.
bool util_support_dir(std::string& dir);

// The value (at most 256 characters, `value` holds 257 or more) of `key` in
// section "[section]" of <SUPPORT>/corvane.ini: 0 when the file was read (an
// absent section or key leaves the value empty), -1 when the file cannot be
// opened or the key has no '='. A missing file, an empty value or a null
// argument is fatal.
int get_config_str(char* value, const char* section, const char* key);

// Starts the support layer and the file manager for corvmerge and corvcheck;
// returns the main thread's slot. `fm_fatal` false leaves a failed file
// manager start to the caller (returns 0).
UINT util_support_startup(bool fm_fatal = true);
void util_support_shutdown(UINT slot);
// The shutdown of a run that ends on a fatal error (slot 0: none): the
// layers' mutexes freed, a mounted database closed as a crash does and the
// snapshot layer marked crashed, so nothing is written, then the shutdown,
// which frees their heaps.
void util_support_abandon(UINT slot);

// Product and version line, the title, the legal notices, on standard error.
void util_banner(const char* title);
