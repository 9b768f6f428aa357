// Language bundles: the strings, menus, toolbars, dialog layouts and files
// of a desktop module in a data file beside it, "<module base>.<ll>.lang"
// (ll the primary language id in two lower-case hexadecimal digits). A
// bundle is read and checked whole, never executed; its resources are
// entered in the resource table (platform/afx/afxres.h) under the bundle's
// own module handle, so AfxFindResource and LoadXString find them there.
//
// The format (UTF-8; "#" starts a comment outside texts; numbers decimal or
// 0x hexadecimal, styles may join numbers with "|"):
//   STRING <id> "<text>"            (escapes in texts: \t \n \" and \\ for a backslash)
//   MENU <id> { POPUP "<text>" { ITEM "<text>" <id> | SEPARATOR | POPUP ... } ... }
//   TOOLBAR <id> <width> <height> <command or 0 for a separator> ...
//   FILE <type> <id or name> "<relative path>" [<strip width>]
//        type a number or BITMAP, ICON, HTML; the path stays inside the
//        bundle's folder and names a regular file
//   DIALOG <id> "<caption>" <style> <exstyle> <x> <y> <cx> <cy> "<font>" <points> {
//     CONTROL "<class>" "<text>" <id or -1> <x> <y> <cx> <cy> <style> <exstyle> ... }
// Ids are 1 to 65535 and unique per type within a bundle.
#pragma once

#include <string>

#include "platform/afx/afxres.h"

constexpr UINT LANG_ENGLISH = 0x09;

// The bundle of the module's file for the language: the file name's part
// from its last "." replaced by ".%02x.lang" of (langId & 0x3FF); when that
// file is missing, the one of LANG_ENGLISH; empty when neither exists or
// the file name has no ".".
std::string LangFindBundle(const std::string& modulePath, UINT langId);

// Reads and checks a bundle and enters its resources. The handle stays
// valid until LangClose (or the process ends). On any fault nothing is
// entered, the answer is null and *error (when given) says
// "<path>:<line>: <reason>" (line 0 for the file as a whole).
HINSTANCE LangOpen(const std::string& path, std::string* error);
// The module's bundle for the language, else the English one; a bundle
// that does not read is reported in *error (the last fault) and not used.
HINSTANCE LangOpenForModule(const std::string& modulePath, UINT langId, std::string* error);
// Takes a bundle's resources out of the table and frees it.
void LangClose(HINSTANCE bundle);
// The file a bundle was read from; empty for another handle.
std::string LangBundlePath(HINSTANCE bundle);

// The user's language from LC_ALL, LC_MESSAGES or LANG (the first set):
// "de" 0x07, "en" 0x09, "es" 0x0A, "fr" 0x0C, "it" 0x10, "pt" 0x16;
// anything else LANG_ENGLISH.
UINT LangUserLanguage();

// A FILE entry: its type, its number (0 when named) or name, the absolute
// path of the file and the strip width (0 when not given).
struct LangFile {
  UINT type;
  UINT id;
  std::string name;
  std::string path;
  int stripWidth;
};
// The entry of a bundle (null: every open bundle, in opening order); null
// when there is none. Names compare without regard to ASCII case.
const LangFile* LangFindFile(HINSTANCE bundle, UINT type, UINT id);
const LangFile* LangFindFile(HINSTANCE bundle, UINT type, const char* name);
