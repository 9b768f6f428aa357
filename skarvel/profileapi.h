// The profile reader of corvane.ini and of the manager's other text files.
//
// Sections and keys are matched without regard to case; the first section
// and, in it, the first key that match count; a value is trimmed of blanks
// at both ends and cut to the caller's size. Lines beginning with ";" are
// comments.
#pragma once

#include <cstddef>
#include <cstdio>

// Copies the value of `key` in `section` of `file` into `out` (at most
// `size` - 1 characters), or `def` when the key (or the file) is missing.
// Returns the length copied.
size_t ProfileGetString(const char* section, const char* key, const char* def, char* out, size_t size,
                        const char* file);
// 1 when the key is present (even with an empty value), else 0.
int ProfileKeyExists(const char* section, const char* key, const char* file);
// The value (at most 49 characters) through atoi; -1 when missing or empty.
int ProfileReadInt(const char* section, const char* key, const char* file);

// Opens a text file. `retryMode` 1 retries without the lock, 2 takes
// `HandleMutex` without retrying, 3 both: a failed open is retried after one
// second (91 attempts at most) for EPERM, ENOENT, ENXIO, ENOMEM, EACCES,
// ENODEV, EMFILE and EROFS. In modes 2 and 3 it returns with `HandleMutex`
// held; the caller releases it (`ProfileRelease`) whatever the result.
FILE* ProfileFopen(const char* path, const char* mode, int retryMode);
void ProfileRelease(int retryMode);
// The sleep between attempts (tests set one that does not wait); null puts
// the real one back.
void ProfileSetSleep(void (*sleepSeconds)(int));

// 1 when a line of the file is "[" header "]", compared with every white
// space removed and without regard to case; 0 otherwise or when the file
// cannot be opened.
int SectionExists(const char* sectionHeader, const char* file);

// In place: upper case, lower case, every white-space character removed.
void StrUpper(char* s);
void StrLower(char* s);
void StrRemoveSpaces(char* s);
