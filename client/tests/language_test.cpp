#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "client/library/clisupport.h"
#include "client/library/support/cliinternal.h"
#include "client/tests/support_helpers.h"

namespace {

// A translation under LANG=lang by a table chosen afresh.
std::string under(const char* lang, const char* (*translate)(const char*), void (*reset)(),
                  const char* text) {
  EnvScope scope("LANG", lang);
  reset();
  std::string out = translate(text);
  reset();
  return out;
}

std::string translated(const char* lang, const char* text) {
  return under(lang, CliSupportTranslate, CliSupportLanguageReset, text);
}

std::string message(const char* lang, const char* text) {
  return under(lang, CliMessageTranslate, CliMessageLanguageReset, text);
}

TEST(Languages, TableChoiceByLang) {
  LocaleScope utf8("C.UTF-8");
  struct Case {
    bool message;  // the message table, else the support texts
    const char* lang;
    const char* text;
    const char* want;
  } cases[] = {
      {false, "fr_FR", "General warning", "Avertissement"},
      {false, "FR_ca", "Shutdown in progress", "Mise hors-tension en cours."},
      {false, "fr_CA.UTF-8", "General error", "Erreur"},
      {false, "fr_CA", "Not in any table", "Not in any table"},
      {false, "de_DE", "General warning", "General warning"},
      {false, "C", "General warning", "General warning"},
      {false, "", "General warning", "General warning"},
      {true, "fr_FR", "Cursor is not opened", "Le curseur n'est pas ouvert"},
      {true, "FR_ca", "Completion successful", "Compl\xC3\xA9t\xC3\xA9 avec succ\xC3\xA8s"},
      {true, "fr_CA", "Wrong length for parameter %ld", "Mauvaise longueur pour le param\xC3\xA8tre %ld"},
      {true, "fr_CA", "\n  Table: ", "\n  Table : "},
      {true, "fr_CA", "General error", "Erreur g\xC3\xA9n\xC3\xA9rale"},
      {true, "fr_CA", "Some text of nobody", "Some text of nobody"},
      {true, "de_DE", "Cursor is not opened", "Cursor is not opened"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.message ? message(c.lang, c.text) : translated(c.lang, c.text), c.want)
        << c.lang << " " << c.text;
  }
}

TEST(SupportLanguage, AccentsNeedACodesetThatHoldsThem) {
  {
    LocaleScope utf8("C.UTF-8");
    EXPECT_EQ(translated("fr_CA", "No data"), "Aucune donn\xC3\xA9" "e");
  }
  // The C locale cannot hold the accented letters: the English text stands.
  LocaleScope ascii("C");
  EXPECT_EQ(translated("fr_CA", "No data"), "No data");
  EXPECT_EQ(translated("fr_CA", "General warning"), "Avertissement");
  EXPECT_EQ(message("fr_CA", "Query was cancelled"), "Query was cancelled");
  EXPECT_EQ(message("fr_CA", "Cursor is not opened"), "Le curseur n'est pas ouvert");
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
