// skarrefresh: its options, and run as a program against a faulty manager.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "skarvel/tools/testing/faultpeer.h"
#include "skarvel/tools/toolframe.h"
#include "skarvel/tools/tests/toolrun.h"

namespace {

using skt::RunTool;
using skt::ToolResult;

const std::string kUsage =
    "Usage: skarrefresh [-v NewVersion] <connection name> <database name> [user[/password]]\n"
    "       skarrefresh -s \"SubClassName\" [-e [+|-]NbOfEngine] [-c [+|-]Cache] <connection name> <database name> "
    "[user[/password]]\n";

// The options as the request carries them: {subclass, new cache, new
// engines, cache change, engine change} for the subclass form, {version}
// otherwise. Their effect on a real manager is on the skarvel road.
TEST(SkarRefresh, OptionsBecomeTheRequestsArguments) {
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> sent;
  };
  // A sign makes the value a change, no sign a new setting: +512 goes in as a cache change of 512,
  // 512 as the new cache. Unused new values stay -1 and unused changes 0. A quote around the
  // subclass is dropped even if the closing one is missing, an empty value and the unknown -x are
  // passed over, and -e without -s still picks the subclass form, with an empty name. A version of
  // -5 counts as none and becomes -1.
  const std::vector<Case> cases = {
      {{"-s", "X", "-e", "+2"}, {"X", "-1", "-1", "0", "2"}},
      {{"-s", "X", "-e", "-2"}, {"X", "-1", "-1", "0", "-2"}},
      {{"-S", "X", "-E", "4"}, {"X", "-1", "4", "0", "0"}},
      {{"-s", "X", "-c", "+512"}, {"X", "-1", "-1", "512", "0"}},
      {{"-s", "X", "-c", "512"}, {"X", "512", "-1", "0", "0"}},
      {{"-s", "NODE2 Reports"}, {"NODE2 Reports", "-1", "-1", "0", "0"}},
      {{"-s", "\"NODE2 Reports\""}, {"NODE2 Reports", "-1", "-1", "0", "0"}},
      {{"-s", "\"Q"}, {"Q", "-1", "-1", "0", "0"}},
      {{"-e", "", "-s", "X"}, {"X", "-1", "-1", "0", "0"}},
      {{"-e", "3"}, {"", "-1", "3", "0", "0"}},
      {{"-v", "-5"}, {"-1"}},
      {{"-V", "12"}, {"12"}},
      {{"-x", "-v", "3"}, {"3"}},
      {{}, {"-1"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words = {"skarrefresh"};
    words.insert(words.end(), c.options.begin(), c.options.end());
    words.insert(words.end(), {"C", "db", "dba/pw"});
    // The pointers go into the strings of words, so words must be complete before this and stay
    // unchanged while argv is in use.
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    SkarRefreshRequest r;
    int next = 0;
    ASSERT_EQ(SkarRefreshOptions(static_cast<int>(argv.size()), argv.data(), &r, &next), 0) << c.sent[0];
    // next is the index of the first word after the options: for -s X -e +2 that is 5, counting
    // the program name as 0.
    EXPECT_EQ(words[static_cast<size_t>(next)], "C") << c.sent[0];
    const std::vector<std::string> sent =
        r.subclassForm ? std::vector<std::string>{r.subclass, std::to_string(r.newCache), std::to_string(r.newEngines),
                                                  std::to_string(r.cacheChange), std::to_string(r.engineChange)}
                       : std::vector<std::string>{std::to_string(r.version)};
    EXPECT_EQ(sent, c.sent) << c.sent[0];
  }
}

TEST(SkarRefresh, BadValuesAndTheManagersRefusals) {
  struct Refused {
    std::vector<std::string> args;
    std::string err;
  };
  // -v refuses a plus sign, which -e and -c accept. 99999999999 is all digits but does not fit a
  // 32-bit int, and an option at the end with its value missing brings the usage.
  const std::vector<Refused> refused = {
      {{"-v", "12a", "C", "db"}, "ERROR: -v parameter requires a numerical value\n"},
      {{"-v", "+3", "C", "db"}, "ERROR: -v parameter requires a numerical value\n"},
      {{"-e", "1x", "C", "db"}, "ERROR: -e parameter requires a numerical value, optionally preceded by +/- sign\n"},
      {{"-c", "+a", "C", "db"}, "ERROR: -c parameter requires a numerical value, optionally preceded by +/- sign\n"},
      {{"-c", "99999999999", "C", "db"},
       "ERROR: -c parameter requires a numerical value, optionally preceded by +/- sign\n"},
      {{"-v"}, kUsage},
      {{"-?"}, kUsage},
      {{"C"}, "Required connection information missing.\n"},
  };
  for (const Refused& c : refused) {
    const ToolResult r = RunTool(SKARREFRESH_PATH, c.args, {});
    EXPECT_EQ(r.status, 255) << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
    EXPECT_EQ(r.out, "");
  }
  // A version refresh that fails on the manager's side (the refusals a
  // real manager gives are on the skarvel road).
  skt::Fault failed;
  failed.returnCode = -1;
  // Function 13 is the refresh, set to fail after the login; the list of functions below shows
  // that it is tried once and that nothing follows it. The failure reaches the caller through the
  // exit code alone, -1 as 255.
  skt::FaultPeer m({{13, {failed}}});
  const ToolResult r = RunTool(SKARREFRESH_PATH, {"C", "db"}, skt::ManagerEnvironment(m.port()));
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(m.functions(), (std::vector<int>{1001, 13}));
}

}  // namespace
