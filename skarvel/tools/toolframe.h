// The frame of the service manager's administration tools: the command
// chosen by the program's own file name, `user[/password]` taken from the
// command line (and wiped from it), the login over the request protocol and
// the administration calls on the login's slot, the outcome texts every
// tool prints. The slots are the administration client's entries
// (skarvel/skarapi.h); the frame adds nothing to the wire. Single-threaded.
#pragma once

#include <cstddef>
#include <string>

struct StrMsg;

// User and password buffers.
constexpr int kToolNameSize = 129;

// The common outcomes.
inline constexpr char kToolBadLogin[] = "Invalid username or password\n";
inline constexpr char kToolExpired[] = "Error state 08006.  Password is expired\n";
inline constexpr char kToolMediaError[] = "Communication Media Error\n";
inline constexpr char kToolNoPrivilege[] =
    "Insufficient privileges to process. This command requires dba privileges\n";
inline constexpr char kToolMissingConnection[] = "Required connection information missing.\n";

// Standard output and standard error unbuffered.
void ToolUnbuffered();
// The text after the last "/" or "\\" of `argv0`.
const char* ToolProgramName(const char* argv0);
// Whether `name` begins with the first `length` characters of `command`,
// without regard to case.
bool ToolNameIs(const char* name, const char* command, size_t length);
// Copies at most `max` characters of `text` into `out` (max + 1 bytes).
void ToolCopy(char* out, const char* text, size_t max);

// No argument left (`index` >= `argc`): "dba", an empty password, `index`.
// Otherwise the user up to the first "/" and the password after it, each cut
// to size-1 bytes; the argument is overwritten with zero bytes; index + 1.
int SplitUserPassword(int argc, char** argv, int index, char* user, int userSize, char* password, int passwordSize);

// Logs in to connection `connection` (HOST and PORT from the CORVANE
// variable or its corvane.ini section) as `user`, for database `database`.
// The slot, or -1; `*loginCode` the login answer's first field (-1 refused,
// -2 password expired; -1 too when no answer came, then `*answered` is
// false). `key` (null: the connection name) scrambles the password. The
// password is never traced.
int SkarApiConnect(const char* connection, const char* database, const char* user, const char* password,
                   int* loginCode, bool* answered = nullptr, const char* key = nullptr);
// One administration call on `slot`: the manager's return code, or -1
// when it could not be reached. `args` is replaced by the reply's first
// block, `data2Answer` (may be null) by its second.
int ToolCall(int slot, int function, StrMsg* args, StrMsg* data2Answer = nullptr);
// Frees `*slot` (no logout) and sets it to -1.
void ApiReleaseSlot(int* slot);
// Prints on standard output when CORVANE_SKARVEL_API_TRACE exists (read
// once); `level` is not used.
void ApiTrace(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Prints `text` on standard error.
void ApiReportError(const char* text);
// The line of a failed login (refused, expired, or no answer) on standard
// output; the tool's result: -2 for an expired password, else -1.
int ToolLoginFailed(int loginCode, bool answered);

// skarrefresh's options: the version (function 13), or the subclass form
// (function 169) with new figures (-1 none) and signed changes.
struct SkarRefreshRequest {
  int version = -1;
  bool subclassForm = false;
  std::string subclass;
  int newEngines = -1, newCache = -1;
  int engineChange = 0, cacheChange = 0;
};
// Reads the options from argv[1] on; `*next` the first other argument. 0,
// or the exit code after the usage or a bad value's line on standard error.
int SkarRefreshOptions(int argc, char** argv, SkarRefreshRequest* r, int* next);

// The programs' bodies; each returns the exit code.
int skarstop_main(int argc, char** argv);  // also skarrolllog and skarstartup
int skarrefresh_main(int argc, char** argv);
int skarps_main(int argc, char** argv);
int skarkill_main(int argc, char** argv);  // also skarinfo
