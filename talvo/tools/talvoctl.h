// talvoctl: the command-line client of the remote administration service,
// over talvojni. talvoctlMain is the program; tests call it in process
// (always from one thread: the first call's thread owns the JVM).
#pragma once

#include <string>
#include <vector>

namespace talvoctl {

// Exit codes: 0 done, 1 the service refused (its code and texts printed),
// 2 a usage error.
int talvoctlMain(const std::vector<std::string>& args, std::string& out, std::string& err);

// The usage text of --help.
std::string usage();

}  // namespace talvoctl
