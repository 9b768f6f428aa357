/*
 * Checks sealing, key file handling, marked text fields and Base64 against real files in a scratch
 * folder. The fixture points CORVANE_PROTECT_KEY into that folder, and a test switches keys by
 * naming another file, which the next call then creates or reads. The environment is shared by the
 * whole process, so it is set before threads start and put back afterwards.
 */
#include "platform/protect/protect.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class ProtectTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side out of each other's folder.
    dir_ = fs::temp_directory_path() / ("protect_test." + std::to_string(getpid()));
    fs::create_directories(dir_);
    UseKey("a.key");
  }
  void TearDown() override {
    unsetenv("CORVANE_PROTECT_KEY");
    fs::remove_all(dir_);
  }
  // Only sets the path; the key file itself appears when something is first sealed or opened under
  // it.
  std::string UseKey(const char* name) {
    std::string path = (dir_ / name).string();
    setenv("CORVANE_PROTECT_KEY", path.c_str(), 1);
    return path;
  }
  fs::path dir_;
};

TEST_F(ProtectTest, SealsWithAFreshPrivateKeyAndOpensOnlyWithIt) {
  std::string blob;
  ASSERT_TRUE(AfxProtectData("s3cret", &blob));
  struct stat st;
  ASSERT_EQ(stat((dir_ / "a.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  ASSERT_EQ(blob.size(), 1u + 12 + 6 + 16);
  EXPECT_EQ(blob[0], 1);
  EXPECT_EQ(blob.find("s3cret"), std::string::npos);

  std::string again;
  ASSERT_TRUE(AfxProtectData("s3cret", &again));
  EXPECT_NE(again, blob) << "a fresh nonce each time";

  std::string bytes;
  ASSERT_TRUE(AfxUnprotectData(blob, &bytes));
  EXPECT_EQ(bytes, "s3cret");
  ASSERT_TRUE(AfxProtectData("", &again));
  ASSERT_TRUE(AfxUnprotectData(again, &bytes));
  EXPECT_EQ(bytes, "");

  // Damaged anywhere, of another version, cut, or under another key: refused.
  for (size_t at : {size_t{0}, size_t{1}, size_t{13}, blob.size() - 1}) {
    std::string bad = blob;
    bad[at] = static_cast<char>(bad[at] ^ 0x40);
    EXPECT_FALSE(AfxUnprotectData(bad, &bytes)) << at;
    EXPECT_TRUE(bytes.empty());
  }
  // 28 bytes is one short of the smallest possible blob, 1 + 12 + 16 = 29.
  EXPECT_FALSE(AfxUnprotectData(blob.substr(0, 28), &bytes));
  UseKey("b.key");
  EXPECT_FALSE(AfxUnprotectData(blob, &bytes));
}

TEST_F(ProtectTest, FirstUsesAtOnceAgreeOnOneKey) {
  UseKey("race.key");
  std::string blobs[8];
  bool sealed[8] = {};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { sealed[i] = AfxProtectData("same", &blobs[i]); });
  for (auto& t : threads) t.join();
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(sealed[i]) << i;
    std::string bytes;
    // Each blob is opened after all threads have finished, with the key then on disk, so a thread
    // that had sealed with a key of its own would fail here.
    EXPECT_TRUE(AfxUnprotectData(blobs[i], &bytes)) << i;
  }
  size_t files = 0;
  // Counting by prefix also catches temporary files, whose names start with the key's name
  // followed by ".tmp".
  for (auto& e : fs::directory_iterator(dir_)) files += e.path().filename().string().rfind("race.key", 0) == 0;
  EXPECT_EQ(files, 1u) << "no temporary key left behind";
}

TEST_F(ProtectTest, RefusesAKeyFileOthersCanReadOrOfAnotherSize) {
  std::string blob;
  std::string path = UseKey("open.key");
  // This first seal creates a valid key, so the change of mode is the one reason for the refusals
  // that follow.
  ASSERT_TRUE(AfxProtectData("x", &blob));
  chmod(path.c_str(), 0644);
  std::string bytes;
  EXPECT_FALSE(AfxUnprotectData(blob, &bytes));
  EXPECT_FALSE(AfxProtectData("x", &blob));
  EXPECT_TRUE(blob.empty());

  path = UseKey("short.key");
  int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_EQ(write(fd, "short", 5), 5);
  close(fd);
  EXPECT_FALSE(AfxProtectData("x", &blob));
}

TEST_F(ProtectTest, TheDefaultKeyLivesInThePrivateConfigFolder) {
  unsetenv("CORVANE_PROTECT_KEY");
  std::string old = getenv("XDG_CONFIG_HOME") ? getenv("XDG_CONFIG_HOME") : "";
  // The cfg folder does not exist yet, so the call has to make both it and the corvane folder
  // inside.
  setenv("XDG_CONFIG_HOME", (dir_ / "cfg").c_str(), 1);
  std::string blob;
  EXPECT_TRUE(AfxProtectData("x", &blob));
  EXPECT_EQ(AfxProtectKeyPath(), (dir_ / "cfg/corvane/protect.key").string());
  struct stat st;
  ASSERT_EQ(stat((dir_ / "cfg/corvane").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  if (old.empty()) {
    unsetenv("XDG_CONFIG_HOME");
  } else {
    setenv("XDG_CONFIG_HOME", old.c_str(), 1);
  }
}

TEST_F(ProtectTest, TextFieldsCarryTheMarkerAndUnmarkedOnesStandAsTheyAre) {
  std::string field, back;
  ASSERT_TRUE(AfxProtectText("TESTENC:0061", &field));
  EXPECT_EQ(field.rfind(kAfxProtectedTextMarker, 0), 0u);
  EXPECT_EQ(field.find("TESTENC"), std::string::npos);
  ASSERT_TRUE(AfxUnprotectText(field, &back));
  EXPECT_EQ(back, "TESTENC:0061");
  ASSERT_TRUE(AfxUnprotectText("TESTENC:0061", &back));  // stored before sealing
  EXPECT_EQ(back, "TESTENC:0061");
  // Damaged, not Base64, or sealed with another key: nothing handed out.
  std::string damaged = field;
  // The 12 characters seal to 41 bytes, which encode to 56 characters ending in one '='. The third
  // from the end is therefore a digit, and the swap always changes it while keeping the text valid
  // Base64.
  damaged[damaged.size() - 3] = damaged[damaged.size() - 3] == 'A' ? 'B' : 'A';
  UseKey("b.key");
  for (const std::string& bad : {damaged, std::string(kAfxProtectedTextMarker) + "%%", field}) {
    // A value left from before shows that a failed call really clears its output.
    back = "x";
    EXPECT_FALSE(AfxUnprotectText(bad, &back)) << bad;
    EXPECT_TRUE(back.empty());
  }
}

TEST(Base64Test, RoundTripsAndRefusesOtherText) {
  struct Case { const char* bytes; const char* text; };
  for (Case c : {Case{"", ""}, Case{"f", "Zg=="}, Case{"fo", "Zm8="}, Case{"foo", "Zm9v"},
                 Case{"foob", "Zm9vYg=="}}) {
    EXPECT_EQ(AfxBase64Encode(c.bytes), c.text);
    std::string back;
    ASSERT_TRUE(AfxBase64Decode(c.text, &back)) << c.text;
    EXPECT_EQ(back, c.bytes);
  }
  std::string back;
  // In order: a length that is no multiple of four, three pads, a space, a trailing newline, a pad
  // at the start, and a pad followed by a digit.
  for (const char* bad : {"Zg=", "Z===", "Zm 9", "Zm9v\n", "=Zm9", "Zg=a"}) {
    EXPECT_FALSE(AfxBase64Decode(bad, &back)) << bad;
  }
  // The explicit length is needed because the literal starts with a NUL, which would otherwise end
  // the string at once.
  std::string binary("\0\xff\x10", 3);
  ASSERT_TRUE(AfxBase64Decode(AfxBase64Encode(binary), &back));
  EXPECT_EQ(back, binary);
}

}  // namespace
