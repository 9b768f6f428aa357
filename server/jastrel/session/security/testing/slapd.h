// A private slapd for the directory tests: a configuration, a small schema
// (the user and group classes and the account attributes slapd lacks) and
// the test directory written into a temporary folder, loaded with slapadd,
// served on a free loopback port. The destructor stops it and removes the
// folder, also when a test fails. Tests only.
#pragma once

#include <sys/types.h>

#include <string>

class TestSlapd {
 public:
  // Suffix of the test directory; users under "cn=users,<suffix>", groups
  // under "cn=groups,<suffix>".
  static constexpr const char* kSuffix = "dc=corv,dc=test";

  // Writes, loads and starts the directory with ldif (LDIF entries below the
  // suffix, which the fixture creates with its two containers). ok() tells
  // whether slapd answers.
  explicit TestSlapd(const std::string& ldif);
  ~TestSlapd();
  TestSlapd(const TestSlapd&) = delete;
  TestSlapd& operator=(const TestSlapd&) = delete;

  bool ok() const { return pid_ > 0; }
  const std::string& error() const { return error_; }
  int port() const { return port_; }
  // "127.0.0.1:<port>"
  std::string host() const;
  // Stops the server (the port closes); the folder stays until destruction.
  void stop();
  // slapd's statistics log so far (connections, binds, searches).
  std::string log() const;

 private:
  std::string dir_;
  std::string error_;
  int port_ = 0;
  pid_t pid_ = -1;
};
