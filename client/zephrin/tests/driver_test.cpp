// The driver's own way to the Connect dialog: a data source without a
// password under SQL_DRIVER_COMPLETE makes the driver load this library
// from its folder and call LoginWindowA; an attempt the server refuses
// leaves the dialog open, Cancel ends the connect with SQL_NO_DATA.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sql.h>
#include <sqlext.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <atomic>
#include <thread>

#include "client/zephrin/testing/dialog_script.h"
#include "client/zephrin/tests/setup_fixture.h"

namespace {

using D = DialogScript;

// A server that takes each connection and closes it at once: every login
// and every list of databases fails without waiting.
class ClosingServer {
 public:
  ClosingServer() {
    m_socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    bind(m_socket, reinterpret_cast<sockaddr*>(&a), size);
    listen(m_socket, 8);
    getsockname(m_socket, reinterpret_cast<sockaddr*>(&a), &size);
    m_port = ntohs(a.sin_port);
    m_thread = std::thread([this] {
      for (;;) {
        int c = accept(m_socket, nullptr, nullptr);
        if (c < 0 || m_stop) {
          if (c >= 0) close(c);
          return;
        }
        close(c);
      }
    });
  }
  ~ClosingServer() {
    m_stop = true;
    shutdown(m_socket, SHUT_RDWR);
    m_thread.join();
    close(m_socket);
  }
  int Port() const { return m_port; }

 private:
  int m_socket;
  int m_port = 0;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

TEST_F(SetupTest, TheDriverShowsTheLibrarysDialog) {
  Files("[Sales]\nDriver=Corvane ODBC Driver\nConnection=main\nDATABASE=sales\nUID=ann\n", "");
  ClosingServer server;
  Put("corvane.ini", "[CONNECTION main]\nType=IPv4\nHost=127.0.0.1\nPort=" + std::to_string(server.Port()) + "\n");
  void* driver = dlopen(VORNODBC_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(driver, nullptr) << dlerror();
  auto alloc = reinterpret_cast<SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLHANDLE*)>(dlsym(driver, "SQLAllocHandle"));
  auto setEnv = reinterpret_cast<SQLRETURN (*)(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER)>(dlsym(driver, "SQLSetEnvAttr"));
  auto connect = reinterpret_cast<SQLRETURN (*)(SQLHDBC, SQLHWND, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT,
                                                SQLSMALLINT*, SQLUSMALLINT)>(dlsym(driver, "SQLDriverConnect"));
  auto release = reinterpret_cast<SQLRETURN (*)(SQLSMALLINT, SQLHANDLE)>(dlsym(driver, "SQLFreeHandle"));
  ASSERT_TRUE(alloc && setEnv && connect && release);
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  ASSERT_EQ(alloc(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
  setEnv(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  ASSERT_EQ(alloc(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
  bool refused = false;
  D script({[&](void* d) {
    EXPECT_EQ(D::Text(d, 5600), "ann");
    EXPECT_FALSE(D::Visible(d, 5602));
    D::SetText(d, 5601, "secret");
    D::Press(d, 5604);
    refused = D::PumpUntil([&] { return D::Enabled(d, 5604); });
    D::Press(d, 2);
  }});
  SQLCHAR out[512];
  SQLSMALLINT length = 0;
  SQLRETURN rc = connect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>("DSN=Sales;")), SQL_NTS, out,
                         sizeof out, &length, SQL_DRIVER_COMPLETE);
  EXPECT_EQ(rc, SQL_NO_DATA);
  EXPECT_EQ(script.Captions(), std::vector<std::string>{"Connect"});
  EXPECT_TRUE(refused);
  release(SQL_HANDLE_DBC, dbc);
  release(SQL_HANDLE_ENV, env);
  dlclose(driver);
}

// The connection test's child on a string the driver manager cannot
// connect: one box with the first diagnostic (the stand-in writes boxes to
// standard error), exit code 0.
TEST_F(SetupTest, TheConnectionTestOfAStringThatCannotConnect) {
  std::string errors = PathOf("errors.txt");
  std::string command = "printf %s 'DSN=nosuch;UID=a;PWD=b' | " VORNODBCSETUP_RUN " '\"" VORNODBCSETUP_PATH
                        "\",LoginTry' 2>" + errors;
  int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::string shown = Read("errors.txt");
  EXPECT_NE(shown.find("Data source name not found"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("PWD"), std::string::npos) << shown;
}

}  // namespace
