#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "client/library/clisupport.h"
#include "client/library/support/cliinternal.h"
#include "client/tests/support_helpers.h"

namespace {

class ErrorTexts : public testing::Test {
 protected:
  void SetUp() override {
    CliSupportLanguageReset();
    CliClose(CliOpen(".", 0, 0));  // no failed open left from another test
  }
  void TearDown() override { CliSupportLanguageReset(); }
  EnvScope lang{"LANG", "en_US"};
  EnvScope corvane{"CORVANE", nullptr};
};

TEST_F(ErrorTexts, CodesTable) {
  std::string enoent = std::strerror(ENOENT);
  struct Case {
    int32_t code;
    uint32_t detail;
    const char* name;
    int err;
    std::string text;
    const char* state;
  } cases[] = {
      {-201, 17, nullptr, 0, "Parser error at 17", "37000"},
      {-201, static_cast<uint32_t>(-1), nullptr, 0, "Parser error", "37000"},
      {-204, 3, nullptr, 0, "File at 3 is too large", "37000"},
      {-305, static_cast<uint32_t>(-1), nullptr, 0, "Could not reach server", "08001"},
      {-305, 5000, "dbhost", 0, "Could not reach server at 'dbhost' : 5000", "08001"},
      {-103, 0, "PICTURE uk", 0, "Could not find section [PICTURE uk] in configuration file", "IM010"},
      {-103, 0, nullptr, 0, "Could not find section in configuration file", "IM010"},
      {-104, 0, "PIVOTYEAR", 0, "Could not find keyword 'PIVOTYEAR' in configuration settings", "IM010"},
      {-105, 0, "TIMEOUT", 0, "Syntax error in configuration settings: 'TIMEOUT'", "IM015"},
      {-604, 0, "x.log", ENOENT, "File not found: 'x.log' - " + enoent + " (2)", "HY000"},
      {-604, 0, "x.log", 0, "File not found: 'x.log'", "HY000"},
      {-102, 0, nullptr, 0, "Could not find configuration file", "IM010"},
      {-502, 0, nullptr, 0, "Failed to find or load crypto library: 'libcrypto.so.3'", "08S10"},
      {-509, 0, nullptr, ENOENT, "SSL library does not provide required functionality: 'libssl.so.3' - " + enoent,
       "08S10"},
      {-704, 0, "p", ENOENT, "Pipe not found: 'p' - " + enoent + " (2)", "HY000"},
      {-3, 0, nullptr, 0, "Memory error", "HY001"},
      {-7, 0, nullptr, 0, "Unknown error", "HY000"},
      {0, 0, nullptr, 0, "Successful completion", "00000"},
      {12, 0, nullptr, 0, "Successful completion", "00000"},
  };
  for (const Case& c : cases) {
    char text[512], state[6];
    errno = c.err;
    CliErrorText(text, state, c.code, c.detail, c.name);
    EXPECT_EQ(errno, c.err);
    EXPECT_EQ(std::string(text), c.text) << c.code;
    EXPECT_STREQ(state, c.state) << c.code;
  }
  CliErrorText(nullptr, nullptr, -1, 0, nullptr);
}

TEST_F(ErrorTexts, ConfigFileFormNamesTheLastFailedOpen) {
  TempDir dir;
  std::string missing = dir.file("gone.ini");
  CliClose(CliOpen(missing.c_str(), 0, 0));
  char text[512];
  errno = 0;
  CliErrorText(text, nullptr, -101, 0, nullptr);
  EXPECT_EQ(std::string(text), "Could not open configuration file: '" + missing + "'");
  CliClose(CliOpen(dir.path().c_str(), 0, 0));  // a successful open forgets it
  EnvScope env("CORVANE", ("SUPPORT: " + dir.path()).c_str());
  CliErrorText(text, nullptr, -101, 0, nullptr);
  EXPECT_EQ(std::string(text), "Could not open configuration file: '" + dir.file("corvane.ini") + "'");
}

TEST_F(ErrorTexts, LongNamesStayWithin511) {
  std::string name(300, 'n');
  int32_t codes[] = {-103, -104, -105, -305, -601, -101, -301, -701, -502};
  for (int32_t code : codes) {
    char text[512];
    std::memset(text, 'X', sizeof text);
    errno = ENAMETOOLONG;
    CliErrorText(text, nullptr, code, 80, name.c_str());
    size_t n = strnlen(text, sizeof text);
    EXPECT_LT(n, 512u) << code;
    EXPECT_LE(n, 511u);
    if (code <= -601 || code == -101 || code == -301) {
      EXPECT_EQ(std::string(text).find(std::string(257, 'n')), std::string::npos) << code;
    }
  }
  std::string huge(2000, 'h');
  char text[512];
  CliErrorText(text, nullptr, -103, 0, huge.c_str());
  EXPECT_EQ(std::strlen(text), 511u);
}

TEST_F(ErrorTexts, SqlstatePackUnpackAndTexts) {
  struct Pack {
    const char* text;
    uint32_t packed;
    const char* after;
  } packs[] = {
      {"hy000", 0x11220000, "HY000"}, {"42S02", 0x04021C02, "42S02"}, {"08s01", 0x00081C01, "08S01"},
      {"IM015", 0x12160015, "IM015"}, {"HYC00", 0x11220C00, "HYC00"}, {"01000", 0x00010000, "01000"},
      {"HY00", 0x11220000, "HY00"},   {"HY0000", 0x11220000, "HY0000"}, {"HYX0A", 0x11220000, "HYX0A"},
      {"H_000", 0x11220000, "H_000"},
  };
  for (const Pack& p : packs) {
    char buf[8];
    std::strcpy(buf, p.text);
    EXPECT_EQ(CliSqlstatePack(buf), p.packed) << p.text;
    EXPECT_STREQ(buf, p.after);
  }
  struct Unpack {
    uint32_t packed;
    const char* text;
  } unpacks[] = {
      {0x00081C01, "08S01"}, {0x26000200, "HY000"}, {0x0000000A, "HY000"}, {0x24000000, "HY000"},
      {0x11221D01, "HYT01"},
  };
  for (const Unpack& u : unpacks) {
    char out[6];
    CliSqlstateUnpack(out, u.packed);
    EXPECT_STREQ(out, u.text);
  }
  CliSqlstateUnpack(nullptr, 0);

  char text[513];
  char zz[] = "ZZ999";
  CliSqlstateDefaultText(text, zz, 0);
  EXPECT_STREQ(text, "General error");
  char zz2[] = "zz999";
  EXPECT_EQ(CliSqlstateDefaultText(nullptr, zz2, 0), 0x11220000u);
  CliSqlstateDefaultText(text, nullptr, 0x26000200);
  EXPECT_STREQ(text, "Shutdown in progress");
  char s42[] = "42s02";
  EXPECT_EQ(CliSqlstateDefaultText(text, s42, 0), 0x04021C02u);
  EXPECT_STREQ(text, "Base table or view not found");
  EXPECT_STREQ(s42, "42S02");
}

TEST_F(ErrorTexts, TableIsInItsFixedOrder) {
  const char* expected[] = {
      "01000", "01001", "01002", "01003", "01004", "01006", "01007", "01S00", "01S01", "01S02", "01S06",
      "01S07", "01S08", "01S09", "02000", "07001", "07002", "07005", "07006", "07009", "07S01", "08001",
      "08002", "08003", "08004", "08007", "08S00", "08S01", "08S02", "08S03", "21S01", "21S02", "22001",
      "22002", "22003", "22007", "22008", "22012", "22015", "22018", "22019", "22025", "22026", "22500",
      "23000", "24000", "25000", "25006", "25S01", "25S02", "25S03", "28000", "34000", "3C000", "3D000",
      "3F000", "40001", "40002", "40003", "42000", "42S01", "42S02", "42S11", "42S12", "42S21", "42S22",
      "44000", "HY001", "HY002", "HY003", "HY004", "HY007", "HY008", "HY009", "HY010", "HY011", "HY012",
      "HY013", "HY014", "HY015", "HY016", "HY017", "HY018", "HY019", "HY020", "HY021", "HY024", "HY090",
      "HY091", "HY092", "HY093", "HY094", "HY095", "HY096", "HY097", "HY098", "HY099", "HY100", "HY101",
      "HY103", "HY104", "HY105", "HY106", "HY107", "HY108", "HY109", "HY110", "HY111", "HYC00", "HYT00",
      "HYT01", "IM001", "IM002", "IM003", "IM004", "IM005", "IM006", "IM007", "IM008", "IM009", "IM010",
      "IM011", "IM012", "IM013", "IM014", "IM015",
  };
  int32_t count = 0;
  const CliSqlstateRow* rows = CliSqlstateTable(&count);
  ASSERT_EQ(count, 128);
  for (int i = 0; i < 126; ++i) {
    char buf[6];
    std::strcpy(buf, expected[i]);
    EXPECT_EQ(rows[i].packed, CliSqlstatePack(buf)) << expected[i];
  }
  EXPECT_EQ(rows[126].packed, 0x26000200u);
  EXPECT_EQ(rows[127].packed, 0x11220000u);
  EXPECT_STREQ(rows[127].text, "General error");
}

TEST_F(ErrorTexts, TextsFollowTheSupportLanguage) {
  LocaleScope utf8("C.UTF-8");
  EnvScope fr("LANG", "fr_CA");
  CliSupportLanguageReset();
  char text[513];
  CliSqlstateDefaultText(text, nullptr, 0x11220000);
  EXPECT_STREQ(text, "Erreur");
  char s[] = "08S03";
  CliSqlstateDefaultText(text, s, 0);
  EXPECT_STREQ(text, "Le paquet de communication est trop gros.");
}

}  // namespace
