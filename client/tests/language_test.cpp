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

namespace {

std::string message(const char* lang, const char* text) {
  EnvScope scope("LANG", lang);
  CliMessageLanguageReset();
  std::string out = CliMessageTranslate(text);
  CliMessageLanguageReset();
  return out;
}

TEST(MessageLanguage, TableChoiceAndCodeset) {
  {
    LocaleScope utf8("C.UTF-8");
    struct Case {
      const char* lang;
      const char* text;
      const char* want;
    } cases[] = {
        {"fr_FR", "Cursor is not opened", "Le curseur n'est pas ouvert"},
        {"FR_ca", "Completion successful", "Compl\xC3\xA9t\xC3\xA9 avec succ\xC3\xA8s"},
        {"fr_CA", "Wrong length for parameter %ld", "Mauvaise longueur pour le param\xC3\xA8tre %ld"},
        {"fr_CA", "\n  Table: ", "\n  Table : "},
        {"fr_CA", "Some text of nobody", "Some text of nobody"},
        {"de_DE", "Cursor is not opened", "Cursor is not opened"},
    };
    for (const Case& c : cases) EXPECT_EQ(message(c.lang, c.text), c.want) << c.lang << " " << c.text;
  }
  // The C locale cannot hold the accented letters: the English text stands.
  LocaleScope ascii("C");
  EXPECT_EQ(message("fr_CA", "Query was cancelled"), "Query was cancelled");
  EXPECT_EQ(message("fr_CA", "Cursor is not opened"), "Le curseur n'est pas ouvert");
}

}  // namespace
