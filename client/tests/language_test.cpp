#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "client/library/clisupport.h"
#include "client/library/support/cliinternal.h"
#include "client/tests/support_helpers.h"

namespace {

std::string translated(const char* lang, const char* text) {
  EnvScope scope("LANG", lang);
  CliSupportLanguageReset();
  std::string out = CliSupportTranslate(text);
  CliSupportLanguageReset();
  return out;
}

TEST(SupportLanguage, TableChoiceByLang) {
  LocaleScope utf8("C.UTF-8");
  struct Case {
    const char* lang;
    const char* text;
    const char* want;
  } cases[] = {
      {"fr_FR", "General warning", "Avertissement"},
      {"FR_ca", "Shutdown in progress", "Mise hors-tension en cours."},
      {"fr_CA.UTF-8", "General error", "Erreur"},
      {"fr_CA", "Not in any table", "Not in any table"},
      {"de_DE", "General warning", "General warning"},
      {"C", "General warning", "General warning"},
      {"", "General warning", "General warning"},
  };
  for (const Case& c : cases) EXPECT_EQ(translated(c.lang, c.text), c.want) << c.lang;
}

TEST(SupportLanguage, AccentsNeedACodesetThatHoldsThem) {
  {
    LocaleScope utf8("C.UTF-8");
    EXPECT_EQ(translated("fr_CA", "No data"), "Aucune donn\xC3\xA9" "e");
  }
  LocaleScope ascii("C");
  EXPECT_EQ(translated("fr_CA", "No data"), "No data");
  EXPECT_EQ(translated("fr_CA", "General warning"), "Avertissement");
}

TEST(SupportLanguage, LangUnsetReadsTheLocaleAndLeavesTheEnvironment) {
  EnvScope lang("LANG", nullptr);
  EnvScope all("LC_ALL", "C.UTF-8");
  CliSupportLanguageReset();
  EXPECT_STREQ(CliSupportTranslate("General warning"), "General warning");
  EXPECT_EQ(std::getenv("LANG"), nullptr);
  CliSupportLanguageReset();
  char name[16];
  CliLocaleName("fr_CA.UTF-8@euro", name, sizeof name);
  EXPECT_STREQ(name, "fr_CA");
  CliLocaleName(nullptr, name, sizeof name);
  EXPECT_STREQ(name, "C");
}

}  // namespace
