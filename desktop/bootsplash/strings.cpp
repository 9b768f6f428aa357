// The program's English and French texts.
#include "desktop/bootsplash/strings.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace bootsplash {

namespace {

// Finds a text by walking one table that holds each id with its English and French form. Text asks
// the environment for the language at every call, so a changed locale shows from the next text on,
// while TextIn takes the language from its caller. The results are string literals: nobody frees
// them, and they stay valid for the whole run.
struct Entry {
  int id;
  const char* english;
  const char* french;
};

// The accented letters are UTF-8 bytes; a hex escape takes in all hex digits after it, so one
// followed by a letter from a to f needs the literal split there.
constexpr Entry kTexts[] = {
    {kStringCannotStart, "The process that you desire to start could not be initialized correctly.",
     "Le processus que vous d\xC3\xA9sirez lancer n'a pu \xC3\xAAtre initialis\xC3\xA9 correctement."},
    {kStringFile, "File", "Fichier"},
    {kStringVersion, "Version", "Version"},
    {kStringDate, "Date", "Date"},
    {kStringSize, "Size", "Taille"},
    {kStringMD5, "MD5", "MD5"},
    {kStringAdditionalInfos, "Additional Infos", "Informations suppl\xC3\xA9mentaires"},
    {kStringTime, "Time", "Heure"},
    {kStringDescription, "Description", "Description"},
    {kStringNotice, "Corvane (c) 1996-%d Vorn Technology Inc. All rights reserved.",
     "Corvane (c) 1996-%d Vorn Technology Inc. Tous droits r\xC3\xA9serv\xC3\xA9s."},
    {kStringArchiveNotice, "Corvane Archive (c) 1996-%d Vorn Technology Inc. All rights reserved.",
     "Corvane Archive (c) 1996-%d Vorn Technology Inc. Tous droits r\xC3\xA9serv\xC3\xA9s."},
    {kStringUnreadable, "unreadable", "illisible"},
    {kStringCaption, "Versions", "Versions"},
    {kStringCopy, "&Copy", "&Copier"},
    {kStringClose, "Close", "Fermer"},
};

}  // namespace

bool UsesFrench() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = getenv(name);
    // Set but empty counts as not set: with LC_ALL="" and LANG=fr_CA.UTF-8 the loop goes on to
    // LANG.
    if (value == nullptr || *value == 0) continue;
    // The first variable with a value decides even when it is not French. The character after "fr"
    // must end the language, so "fr_CA" and "fr" match and "frx_XX" does not.
    return std::strncmp(value, "fr", 2) == 0 && (value[2] == 0 || value[2] == '_' || value[2] == '.' || value[2] == '@');
  }
  return false;
}

const char* Text(int id) { return TextIn(id, UsesFrench()); }

const char* TextIn(int id, bool french) {
  for (const Entry& e : kTexts) {
    if (e.id == id) return french ? e.french : e.english;
  }
  return "";
}

}  // namespace bootsplash
