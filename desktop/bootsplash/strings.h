// The program's texts: the start failure (string 1), the column titles
// (strings 2 to 9), the legal notices (10, 11: printf formats of the year),
// "unreadable" (12) and the dialog's, in English or, when the messages locale's language
// is "fr" (LC_ALL, LC_MESSAGES, LANG: the first one set), in French.
#pragma once

namespace bootsplash {

enum StringId {
  kStringCannotStart = 1,
  kStringFile = 2,
  kStringVersion = 3,
  kStringDate = 4,
  kStringSize = 5,
  kStringMD5 = 6,
  kStringAdditionalInfos = 7,
  kStringTime = 8,
  kStringDescription = 9,
  kStringNotice = 10,
  kStringArchiveNotice = 11,
  kStringUnreadable = 12,
  // The dialog's texts (not string resources of their own).
  kStringCaption = 100,
  kStringCopy = 101,
  kStringClose = 102,
};

bool UsesFrench();
// The text of id in the language UsesFrench chooses; "" for an unknown id.
const char* Text(int id);
const char* TextIn(int id, bool french);

}  // namespace bootsplash
