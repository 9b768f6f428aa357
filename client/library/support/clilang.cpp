// The support-text language: which table translates the support error texts
// and the SQLSTATE texts, chosen once per process from LANG.
#include <langinfo.h>
#include <locale.h>
#include <strings.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "client/library/clisupport.h"
#include "client/library/support/cliinternal.h"

namespace {

// The English side is the lookup key and is compared byte for byte, so it must be spelled exactly
// like the text handed to translate; a differing letter leaves that text in English. The two
// leading pairs must stay first, because the language is matched on the first and the map is built
// from the third on. The order of the others has no effect.
constexpr CliTextPair kFrench[] = {
    {"LANGID", "fr_CA"},
    {"LANGNAME", "Français Québec"},
    {"General warning", "Avertissement"},
    {"Cursor operation conflict", "Conflit d'opération sur le curseur"},
    {"Disconnect error", "Erreur de déconnexion"},
    {"NULL value eliminated in set function", "Valeur NULL éliminée dans la fonction d'ensemble"},
    {"Data truncated", "Données tronquées"},
    {"Privilege not revoked", "Privilège non révoqué"},
    {"Privilege not granted", "Privilège non accordé"},
    {"Invalid connection string attribute", "Attribut de chaîne de connexion invalide"},
    {"Error in row", "Erreur dans la rangée"},
    {"Option value changed", "Valeur d'option modifiée"},
    {"Attempt to fetch before result set returned first rowset",
     "Tentative de lecture avant que le résultat n'ait retourné sa première série de rangées"},
    {"Fractional truncation", "Troncature de la partie fractionnaire"},
    {"Error saving File DSN", "Erreur lors de l'enregistrement du fichier DSN"},
    {"Invalid keyword", "Mot-clé invalide"},
    {"No data", "Aucune donnée"},
    {"Wrong number of parameters", "Nombre de paramètres incorrect"},
    {"COUNT field incorrect", "Champ COUNT incorrect"},
    {"Prepared statement not a 'cursor-specification'",
     "L'instruction préparée n'est pas une « cursor-specification »"},
    {"Restricted data type attribute violation", "Violation d'un attribut de type de donnée restreint"},
    {"Invalid descriptor index", "Index de descripteur invalide"},
    {"Invalid use of default parameter", "Utilisation invalide du paramètre par défaut"},
    {"Unable to connect to data source", "Impossible de se connecter à la source de données"},
    {"Connection in use", "Connexion déjà utilisée"},
    {"Connection not opened", "Connexion non ouverte"},
    {"Data source rejected establishment of connection",
     "La source de données a refusé d'établir la connexion"},
    {"Connection failure during transaction", "Échec de la connexion pendant la transaction"},
    {"Bad communication protocol", "Protocole de communication invalide"},
    {"Communication link failure", "Échec du lien de communication"},
    {"Too many users already registered", "Trop d'utilisateurs déjà enregistrés"},
    {"Communication packet too large", "Le paquet de communication est trop gros."},
    {"Insert value list does not match", "La liste de valeurs à insérer ne correspond pas"},
    {"Degree of derived table does not match column list",
     "Le degré de la table dérivée ne correspond pas à la liste de colonnes"},
    {"Data exception - string data right truncation", "Exception de donnée - chaîne tronquée à droite"},
    {"Indicator variable required but not supplied", "Variable indicatrice requise mais non fournie"},
    {"Data exception - numeric value out of range", "Exception de donnée - valeur numérique hors limites"},
    {"Data exception - invalid datetime format", "Exception de donnée - format de date et heure invalide"},
    {"Data exception - datetime field overflow",
     "Exception de donnée - dépassement d'un champ de date et heure"},
    {"Data exception - division by zero", "Exception de donnée - division par zéro"},
    {"Data exception - interval field overflow",
     "Exception de donnée - dépassement d'un champ d'intervalle"},
    {"Data exception - invalid character value for cast specification",
     "Exception de donnée - valeur de caractère invalide pour la conversion"},
    {"Data exception - invalid escape character", "Exception de donnée - caractère d'échappement invalide"},
    {"Data exception - invalid escape sequence", "Exception de donnée - séquence d'échappement invalide"},
    {"Data exception - string length mismatch", "Exception de donnée - longueur de chaîne incompatible"},
    {"Data exception - type mismatch", "Exception de donnée - types incompatibles"},
    {"Integrity constraint violation", "Violation d'une contrainte d'intégrité"},
    {"Invalid cursor state", "État du curseur invalide"},
    {"Invalid transaction state", "État de transaction invalide"},
    {"Transaction is read only", "La transaction est en lecture seule"},
    {"Transaction state", "État de la transaction"},
    {"Transaction is still active", "La transaction est toujours active"},
    {"Transaction is rolled back", "La transaction est annulée"},
    {"Invalid authorization specification", "Spécification d'autorisation invalide"},
    {"Invalid cursor name", "Nom de curseur invalide"},
    {"Duplicate cursor name", "Nom de curseur en double"},
    {"Invalid catalog name", "Nom de catalogue invalide"},
    {"Invalid schema name", "Nom de schéma invalide"},
    {"Serialization failure", "Échec de sérialisation"},
    {"Integritiy constant violation", "Violation d'une contrainte d'intégrité"},
    {"Statement completion unknown", "Achèvement de l'instruction inconnu"},
    {"Syntax error or access violation", "Erreur de syntaxe ou violation d'accès"},
    {"Base table or view already exists", "La table ou la vue existe déjà"},
    {"Base table or view not found", "Table ou vue introuvable"},
    {"Index already exists", "L'index existe déjà"},
    {"Index not found", "Index introuvable"},
    {"Column already exists", "La colonne existe déjà"},
    {"Column not found", "Colonne introuvable"},
    {"WITH CHECK OPTION violation", "Violation de WITH CHECK OPTION"},
    {"Driver does not support this function", "Le pilote ne supporte pas cette fonction"},
    {"Data source name not found and no default driver specified. Driver could not be loaded",
     "Nom de source de données introuvable et aucun pilote par défaut spécifié. Le pilote n'a pas pu "
     "être chargé"},
    {"Specified driver could not be loaded", "Le pilote spécifié n'a pas pu être chargé"},
    {"Driver's SQLAllocEnv() failed", "Échec de SQLAllocEnv() du pilote"},
    {"Driver's SQLAllocConnect() failed", "Échec de SQLAllocConnect() du pilote"},
    {"Driver's SQLSetConnectOption failed", "Échec de SQLSetConnectOption du pilote"},
    {"No data source or driver specified, dialog prohibited",
     "Aucune source de données ou pilote spécifié, dialogue interdit"},
    {"Dialog failed", "Échec du dialogue"},
    {"Unable to load translation DLL", "Impossible de charger la bibliothèque de traduction"},
    {"Data source name too long", "Nom de source de données trop long"},
    {"Driver name too long", "Nom de pilote trop long"},
    {"DRIVER keyword syntax error", "Erreur de syntaxe du mot-clé DRIVER"},
    {"Trace file error", "Erreur du fichier de trace"},
    {"Invalid name of File DSN", "Nom de fichier DSN invalide"},
    {"Corrupt file data source", "Fichier de source de données corrompu"},
    {"Shutdown in progress", "Mise hors-tension en cours."},
    {"General error", "Erreur"},
    {nullptr, nullptr},
};

// Index 0 is the fallback for unknown languages, so the English table has to stay first. A new
// table also needs the count passed to supportTexts below raised.
constexpr const CliTextPair* kTables[] = {kCliEnglishTable, kFrench};

// Construction stores just the table list and the count. The environment is read at the first
// select or translate, so what the process sets before then still counts.
CliTranslator supportTexts(kTables, 2);

}  // namespace

// With nothing after the two leading pairs, choosing this table builds an empty map, and each
// lookup hands back the English text it was given.
const CliTextPair kCliEnglishTable[3] = {
    {"LANGID", "en_CA"},
    {"LANGNAME", "English Canada"},
    {nullptr, nullptr},
};

void CliLocaleName(const char* localeName, char* buffer, int32_t size) {
  if (!buffer || size < 1) return;
  // Emptied before anything can fail, so a caller recognises failure by an empty first character.
  buffer[0] = '\0';
  std::string name;
  if (localeName) {
    name = localeName;
  } else {
    // Builds a separate locale object from the environment; the locale the process is running with
    // is not changed.
    locale_t loc = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(nullptr));
    if (!loc) return;
    // The returned name belongs to the locale object, so it is copied into the string before
    // freelocale releases it.
    name = nl_langinfo_l(_NL_LOCALE_NAME(LC_MESSAGES), loc);
    freelocale(loc);
  }
  // Drops codeset and modifier: "fr_CA.UTF-8" becomes "fr_CA" and "de_DE@euro" becomes "de_DE".
  // When neither mark is found, find_first_of gives npos and the whole name stays.
  name = name.substr(0, name.find_first_of(".@"));
  std::strncpy(buffer, name.c_str(), static_cast<size_t>(size - 1));
  // strncpy adds no terminator when the name fills the space, so the last byte is set here; a
  // longer name is cut to size - 1 characters.
  buffer[size - 1] = '\0';
}

std::string CliRequestedLanguage() {
  // LANG is returned as it stands, codeset suffix included. A LANG that is set but empty also
  // counts, and CliLanguageTableIndex then answers 0 for it.
  if (const char* lang = std::getenv("LANG")) return lang;
  char name[16];
  CliLocaleName(nullptr, name, sizeof name);
  // If no locale name could be found, "en_US" stands in; its first two letters lead to the "en_CA"
  // table.
  return name[0] ? name : "en_US";
}

int CliLanguageTableIndex(const CliTextPair* const* tables, int count, const std::string& language) {
  // Whole names are tried over all tables before the two-letter pass, so an exact match further
  // down the list wins over an earlier table that shares just the language letters. Entry 0 of
  // each table must be its LANGID pair.
  for (int i = 0; i < count; ++i)
    if (strcasecmp(tables[i][0].translated, language.c_str()) == 0) return i;
  // "fr_CA.UTF-8" fails the whole-name comparison because of its suffix but matches here on "fr"
  // and gives index 1, as does "fr_FR". "de_DE" matches neither table and ends at 0. The size test
  // keeps one-letter names such as "C" out of this pass.
  if (language.size() >= 2)
    for (int i = 0; i < count; ++i)
      if (strncasecmp(tables[i][0].translated, language.c_str(), 2) == 0) return i;
  return 0;
}

// Builds the map once and publishes it through an atomic pointer, so that later calls need no
// lock. After publication the map is not changed, which is what lets several threads search it at
// the same time.
const CliTranslator::Texts* CliTranslator::chosen() {
  // Acquire pairs with the release store below: a thread that sees the pointer also sees the
  // finished map behind it.
  const Texts* c = chosen_.load(std::memory_order_acquire);
  if (c) return c;
  std::lock_guard<std::mutex> guard(lock_);
  // Looked at again under the lock, since another thread may have built the map while this one
  // waited. Relaxed order is enough here because the mutex already orders the two threads.
  if ((c = chosen_.load(std::memory_order_relaxed))) return c;
  auto built = std::make_unique<Texts>();
  int index = CliLanguageTableIndex(tables_, count_, CliRequestedLanguage());
  // Starts after the LANGID and LANGNAME pairs, which describe the table and are not texts to
  // translate; the closing null pair ends the loop.
  for (const CliTextPair* p = tables_[index] + 2; p->english; ++p) {
    std::string local;
    // Conversion happens once, here, so a later change of codeset does not reach texts already
    // stored. If an English text occurs twice, emplace keeps the first translation.
    if (CliUtf8ToCodeset(p->translated, &local)) built->emplace(p->english, std::move(local));
  }
  // Ownership is settled before the pointer is published. Moving the unique_ptr does not move the
  // map, so the address stored next stays valid until reset.
  owner_ = std::move(built);
  chosen_.store(owner_.get(), std::memory_order_release);
  return owner_.get();
}

// Forces the choice now; later changes to LANG or the locale have no effect until a reset.
void CliTranslator::select() { chosen(); }

const char* CliTranslator::translate(const char* text) {
  if (!text) return text;
  const Texts* texts = chosen();
  auto it = texts->find(text);
  // The result is either the caller's own pointer or one into the map. It must not be freed, and a
  // translated text is valid only until reset.
  return it == texts->end() ? text : it->second.c_str();
}

void CliTranslator::reset() {
  std::lock_guard<std::mutex> guard(lock_);
  // The pointer is withdrawn before the map is destroyed, so calls that start afterwards build a
  // new map from the language in force then. The lock does not hold back threads already searching
  // the old map, so no translate call may be running and no returned translation may still be in
  // use.
  chosen_.store(nullptr, std::memory_order_release);
  owner_.reset();
}

void CliSupportLanguagePick() { supportTexts.select(); }

const char* CliSupportTranslate(const char* text) { return supportTexts.translate(text); }

void CliSupportLanguageReset() { supportTexts.reset(); }
