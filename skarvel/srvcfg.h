// The manager section's configuration: corvane.ini located through the
// SUPPORT token of CORVANE, the manager, node, class and subclass sections
// read into the control table with their checks, and every value echoed on
// standard error as "[section] Key                 =value      (default=d)".
#pragma once

#include <cstddef>

// The SUPPORT folder of CORVANE into `out` (cut to `size`): 1, or 0 after
// printing O0306E (no variable, or longer than 1,399 characters) or O0307E.
int GetSupportDir(char* out, size_t size);
// The folder of `fileName` (checked to open for reading) into `out`: 1, or 0
// after printing the reason ("File location: ... is to long", O0305E).
int GetIniFilePath(char* out, size_t outSize, const char* fileName);
// "dir/name" into `dst` (`size` bytes). 1.
int PathJoin(char* dst, size_t size, const char* dir, const char* name);
// One item of the engines' connection section: a CORVANE token matching
// `format` ("PORT:%u", "HOST:%s"), else the key of "Connection <connection>".
// `out` is an int for "%u" (-1 when missing) or 260 characters of text. 1
// when found, else 0.
int GetConnectionItem(const char* connection, const char* format, void* out);

void EchoString(const char* section, const char* key, const char* def, const char* value);
void EchoInt(const char* section, const char* key, int def, int value);

// Reads the whole configuration: 0 or more (the subclass count), -1 when
// it is invalid (the reason logged).
int ConfigRead();
int ReadMainSection(const char* iniPath);
int ReadClassSections(const char* iniPath);
// Replaces the non-persistent change users (context items kept first);
// a null `section` reloads from the section and file of the last call. 1
// when the list is not empty; on an unreadable users file `*errorText`
// gets a heap text (free it) and the list is left alone (0).
int ReadNonPersistentChangeUsers(const char* section, const char* iniPath, char** errorText);

// Level of the on-demand parameter messages (ODDBLOGLEVEL).
extern int OddbLogLevel;
