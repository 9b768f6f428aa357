// Start-up, shutdown and extension libraries: which libraries load, in which
// order, what their blocks hold, the hooks around requests, and that nothing
// of an unloaded library runs after the shutdown.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "client/tests/api_helpers.h"

namespace {

// The tag picks one of the small test libraries, which write the calls they get to the file named
// by EXT_LOG and take their answers from variables such as EXT_a_ENTRY.
std::string ext(const char* tag) { return std::string(CLIENT_TESTEXT_DIR) + "/libcorvext_" + tag + ".so"; }

// Gives each test a log of its own in the test's directory. The base class is set up first because
// the log path comes from dir, and it is torn down first so that EXT_LOG still holds while it
// finishes.
class Extensions : public ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    log = std::make_unique<EnvScope>("EXT_LOG", dir.file("ext.log").c_str());
  }
  void TearDown() override {
    ApiTest::TearDown();
    log.reset();
  }
  std::string calls() { return ReadFile(dir.file("ext.log")); }
  std::unique_ptr<EnvScope> log;
};

TEST_F(Extensions, NoSectionLoadsNothing) {
  settings("APITrace=1\n");
  engapica ca{};
  // This request succeeds without a connection and starts the library by itself, which is why
  // these tests use it to see whether hooks run.
  EXPECT_EQ(EngApiFreeCatalogs(&ca, nullptr), 0);
  EXPECT_EQ(CliExtensionHooksGet().entry, nullptr);
  EXPECT_EQ(trace().find("ERROR"), std::string::npos);
  EXPECT_EQ(calls(), "");
}

TEST_F(Extensions, RefusalsAreNotedAndTheStartUpGoesOn) {
  EnvScope refuse("EXT_c_INIT", "-7");
  EnvScope raise("EXT_a_INIT", "throw");
  settings("APITrace=1\n[Extension]\ncrypt=/nonexistent/libcrypt\ntrace=" + ext("b") + "\nExtension=" + ext("n") +
           "\nExtension=" + ext("c") + "\nExtension=" + ext("a") + "\n");
  CliInitialize();
  std::string text = trace();
  EXPECT_NE(text.find("ERROR: Vorn extension library not found or could not be read (/nonexistent/libcrypt)\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Extension library '" + ext("b") + "' was loaded successfully"), std::string::npos) << text;
  EXPECT_NE(text.find("ERROR: Vorn extension library version mismatch (" + ext("n") + ")\n"), std::string::npos);
  EXPECT_NE(text.find("ERROR: Vorn extension library raised exception (" + ext("a") + ")\n"), std::string::npos);
  // An Init result without a meaning of its own refuses silently.
  EXPECT_EQ(text.find(ext("c") + ")"), std::string::npos) << text;
  // The log shows the order of loading and what was in force at that moment. b comes first and
  // finds nothing; c and a both find b's entry hook and no exit hook, so the refused c left
  // nothing behind. n has no line because its version is turned down.
  EXPECT_EQ(calls(), "b:init version=8100 previous=0 entry=0 exit=0 commit=1\nc:init version=8100 previous=1 "
                     "entry=1 exit=0 commit=1\na:init version=8100 previous=1 entry=1 exit=0 commit=1\n");
  // Only b is in force.
  engapica ca{};
  EngApiFreeCatalogs(&ca, nullptr);
  // Cuts the log at the last line of b, which must also be the last line of the whole log: neither
  // c nor a was called for the request.
  EXPECT_EQ(calls().substr(calls().rfind("b:")), "b:entry 97\n");
}

TEST_F(Extensions, ALaterLibraryChainsToTheHooksItDoesNotHave) {
  settings("[Extension]\ncrypt=" + ext("a") + "\ntrace=" + ext("b") + "\nExtension=" + ext("c") + "\nExtension=" +
           ext("b") + "\nExtension=" + ext("a") + "\n");
  CliInitialize();
  std::string log = calls();
  // Loaded in the order of the settings, each block holding the hooks before it.
  std::vector<std::string> tags;
  // Takes the one letter before each ":init"; the step of one at the end of the loop keeps find
  // from returning the same place again.
  for (size_t at = 0; (at = log.find(":init", at)) != std::string::npos; ++at) tags.push_back(log.substr(at - 1, 1));
  EXPECT_EQ(tags, (std::vector<std::string>{"a", "b", "c", "b", "a"}));
  // The b loaded after a sees both hooks set, because a brings an entry and an exit hook.
  EXPECT_NE(log.find("b:init version=8100 previous=1 entry=1 exit=1"), std::string::npos) << log;
}

// b has an entry hook but no exit hook. Its entry replaces the one of a, which is then not called,
// while the exit of a goes on running after the request.
TEST_F(Extensions, WithoutExitTheEarlierExitStaysInForce) {
  settings("[Extension]\nExtension=" + ext("a") + "\nExtension=" + ext("b") + "\n");
  engapica ca{};
  EXPECT_EQ(EngApiFreeCatalogs(&ca, nullptr), 0);
  std::string log = calls();
  EXPECT_NE(log.find("b:entry 97\na:exit 97 0\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("a:entry"), std::string::npos);
}

TEST_F(Extensions, EntryRefusalStopsEveryCallUnlessTheExtensionCallsItself) {
  EnvScope entry("EXT_a_ENTRY", "-5");
  settings("[Extension]\nExtension=" + ext("a") + "\n");
  engapica ca{};
  ca.nRows = 12;
  std::snprintf(ca.szError, sizeof ca.szError, "old");
  EXPECT_EQ(EngApiCommit(&ca), -5);
  // The refused call still clears the caller's area first: the row count of 12 and the old error
  // text are gone although the commit itself did not run.
  EXPECT_EQ(ca.nRows, 0);
  EXPECT_STREQ(ca.szError, "");
  EXPECT_EQ(EngApiFreeCatalogs(&ca, nullptr), -5);
  // With bExtension set the hooks are passed over, so the commit runs and fails on its own account
  // with -10000 instead of the entry's -5. The flag has to survive the call, unlike nRows and
  // szError.
  ca.bExtension = 1;
  EXPECT_EQ(EngApiCommit(&ca), -10000);
  EXPECT_STREQ(ca.szError, "Invalid receipt");
  EXPECT_EQ(ca.bExtension, 1);
  EXPECT_EQ(calls().find("a:exit"), std::string::npos);
}

// A successful call stays 0 when Exit returns 7 and becomes -3 when Exit returns -3.
TEST_F(Extensions, ExitMayOnlyTurnAResultIntoAFailure) {
  struct Case {
    const char* exit;
    int32_t result;
  } cases[] = {{"7", 0}, {"-3", -3}};
  for (const Case& c : cases) {
    reset();
    EnvScope exit("EXT_a_EXIT", c.exit);
    settings("[Extension]\nExtension=" + ext("a") + "\n");
    engapica ca{};
    EXPECT_EQ(EngApiFreeCatalogs(&ca, nullptr), c.result) << c.exit;
  }
  // A failed call stays failed whatever a positive Exit says.
  engapica ca{};
  // No reset comes between, so the extension of the last round is still in force for this commit.
  EnvScope exit("EXT_a_EXIT", "7");
  EXPECT_EQ(EngApiCommit(&ca), -10000);
}

TEST_F(Extensions, ShutdownUnloadsAndANewStartUpLoadsAfresh) {
  settings("[Extension]\nExtension=" + ext("a") + "\n");
  engapica ca{};
  EXPECT_EQ(EngApiFreeCatalogs(&ca, nullptr), 0);
  CliTerminate();
  // A second shutdown must do nothing; the log is checked below for a single destroy line by
  // comparing the first and the last place it occurs.
  CliTerminate();
  EXPECT_EQ(CliIsInitialized(), 0);
  EXPECT_EQ(CliExtensionHooksGet().entry, nullptr);
  std::string before = calls();
  EXPECT_NE(before.find("a:destroy\n"), std::string::npos);
  EXPECT_EQ(before.find("a:destroy\n"), before.rfind("a:destroy\n"));
  // The library is gone from the process: its hooks must not run again.
  settings("");
  EXPECT_EQ(EngApiFreeCatalogs(&ca, nullptr), 0);
  EXPECT_EQ(calls(), before);
  // The request above started the library again with empty settings, so it has to be shut down
  // before the new settings can take effect.
  CliTerminate();
  settings("[Extension]\nExtension=" + ext("a") + "\n");
  EXPECT_EQ(EngApiFreeCatalogs(&ca, nullptr), 0);
  EXPECT_NE(calls().rfind("a:entry 97"), before.rfind("a:entry 97"));
}

// Neither thread calls CliInitialize, so the two requests compete to start the library.
TEST_F(Extensions, TwoThreadsStartTheLibraryOnce) {
  settings("[Extension]\nExtension=" + ext("a") + "\n");
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i)
    threads.emplace_back([] {
      engapica ca{};
      EngApiFreeCatalogs(&ca, nullptr);
    });
  for (auto& t : threads) t.join();
  std::string log = calls();
  EXPECT_EQ(log.find("a:init"), log.rfind("a:init")) << log;
  // One init line plus an entry and an exit line for each of the two requests makes five.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1 + 2 * 2) << log;
}

}  // namespace
