// The connection test: LoginTryW, which a child process runs on one
// connection string and which ends that process with 1 (connected) or 0,
// and the launcher the data-source pages give the Connect dialog as its
// callback. The child is the runner beside the library
// (vornodbcsetup-run), our stand-in for rundll32; the connection string
// goes to it on its standard input, never on a command line another user's
// process list would show.
#include <fcntl.h>
#include <spawn.h>
#include <sql.h>
#include <sqlext.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/zephrin/SetupDialogs.h"
#include "client/zephrin/SetupLibrary.h"
#include "client/zephrin/vornodbcsetup.h"

extern char** environ;

namespace {

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the driver manager's wide texts are UTF-16");

int32_t tryConnection(const char16_t* connection) {
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) return 0;
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) {
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return 0;
  }
  SQLSetConnectAttrW(dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(5), 0);
  std::u16string text = connection != nullptr ? connection : u"";
  SQLWCHAR out[2048];
  SQLSMALLINT length = 0;
  SQLRETURN rc = SQLDriverConnectW(dbc, nullptr, reinterpret_cast<SQLWCHAR*>(text.data()), SQL_NTS, out, 2048,
                                   &length, SQL_DRIVER_NOPROMPT);
  explicit_bzero(text.data(), text.size() * sizeof(char16_t));
  explicit_bzero(out, sizeof out);
  int32_t code = 0;
  if (SQL_SUCCEEDED(rc)) {
    SQLDisconnect(dbc);
    code = 1;
  } else {
    SQLWCHAR state[6], message[2048];
    SQLINTEGER native = 0;
    SQLSMALLINT n = 0;
    message[0] = 0;
    SQLGetDiagRecW(SQL_HANDLE_DBC, dbc, 1, state, &native, message, 2048, &n);
    VornSetup::ShowBox(nullptr, VornSetup::Narrow(reinterpret_cast<const char16_t*>(message)), nullptr, VornSetup::kBoxIconError);
  }
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return code;
}

}  // namespace

SETUP_EXPORT void LoginTryW(void*, void*, const char16_t* commandLine, int32_t) {
  int32_t code = 0;
  try {
    code = tryConnection(commandLine);
  } catch (Atomic::Exception* e) {
    delete e;
  }
  std::exit(code);
}

namespace VornSetup {

int32_t ConnectionTestLauncher(void*, int32_t, LoginWindowInfoW* info) {
  std::string library = LibraryPath();
  size_t slash = library.rfind('/');
  if (library.empty() || slash == std::string::npos) return 0;
  std::string runner = library.substr(0, slash + 1) + "vornodbcsetup-run";
  std::string entry = "\"" + library + "\",LoginTry";
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
  char* argv[] = {runner.data(), entry.data(), nullptr};
  pid_t child = -1;
  int rc = posix_spawn(&child, runner.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[0]);
  if (rc != 0) {
    close(fds[1]);
    return 0;
  }
  std::string text = Narrow(info != nullptr ? info->output : nullptr);
  // A runner that ends before reading must not end us with SIGPIPE.
  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);
  for (size_t done = 0; done < text.size();) {
    ssize_t n = write(fds[1], text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  sigaction(SIGPIPE, &previous, nullptr);
  explicit_bzero(text.data(), text.size());
  close(fds[1]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 0;
}

}  // namespace VornSetup
