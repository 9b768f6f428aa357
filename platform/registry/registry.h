// The registry: typed values under keys, kept in one file-backed store per
// root, reached through the calls the desktop code was written against.
//
//   HKEY_CURRENT_USER   $CORVANE_REGISTRY/user.reg, else
//                       ${XDG_CONFIG_HOME:-$HOME/.config}/corvane/user.reg
//   HKEY_LOCAL_MACHINE  $CORVANE_REGISTRY/machine.reg, else
//                       /etc/corvane/machine.reg; only the superuser writes it
//   HKEY_CLASSES_ROOT   a view of "Software\Classes" of both: a value is read
//                       from the user's key, else from the machine's; keys
//                       are created and changed in the user's tree, or in the
//                       machine's when the process runs as the superuser;
//                       sub-keys are listed from both
//
// Key paths are separated by "\" and compared without regard to ASCII case,
// as are value names. Values keep their type and their exact bytes (a REG_SZ
// written without a terminating zero is read back without one). Every change
// reads the store, changes it and replaces the file atomically (a temporary
// file, fsync, rename, fsync of the folder) under an exclusive lock of the
// store, so a reader or a crash sees the old store or the new one, never a
// torn one.
#pragma once

#include <string>

#include "platform/afx/afxtypes.h"

struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
using REGSAM = DWORD;
using LPDWORD = DWORD*;
using LPBYTE = BYTE*;

inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(uintptr_t{0x80000000});
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(uintptr_t{0x80000001});
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(uintptr_t{0x80000002});

constexpr DWORD REG_NONE = 0, REG_SZ = 1, REG_EXPAND_SZ = 2, REG_BINARY = 3, REG_DWORD = 4,
                REG_MULTI_SZ = 7, REG_QWORD = 11;
constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1, REG_OPENED_EXISTING_KEY = 2;
constexpr REGSAM KEY_QUERY_VALUE = 0x0001, KEY_SET_VALUE = 0x0002, KEY_CREATE_SUB_KEY = 0x0004,
                 KEY_ENUMERATE_SUB_KEYS = 0x0008, KEY_NOTIFY = 0x0010, DELETE = 0x00010000,
                 KEY_READ = 0x20019, KEY_WRITE = 0x20006, KEY_ALL_ACCESS = 0xF003F;

constexpr LONG ERROR_FILE_NOT_FOUND = 2, ERROR_ACCESS_DENIED = 5,
               ERROR_INVALID_HANDLE = 6, ERROR_OUTOFMEMORY = 14, ERROR_INVALID_PARAMETER = 87,
               ERROR_MORE_DATA = 234, ERROR_NO_MORE_ITEMS = 259, ERROR_BADDB = 1009, ERROR_CANTREAD = 1012,
               ERROR_CANTWRITE = 1013, ERROR_KEY_DELETED = 1018;

struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  void* lpSecurityDescriptor;
  BOOL bInheritHandle;
};

// Opens subKey below key, creating it and the keys above it when missing;
// *disposition tells which. Creating needs write access to the root.
LONG RegCreateKeyEx(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options,
                    REGSAM access, SECURITY_ATTRIBUTES* security, PHKEY result, LPDWORD disposition);
LONG RegOpenKeyEx(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result);
LONG RegCloseKey(HKEY key);
LONG RegSetValueEx(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
// With data null only *type and *size are given; a buffer smaller than the
// value gives ERROR_MORE_DATA and the value's size in *size.
LONG RegQueryValueEx(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size);
// Deletes a key without sub-keys (one with sub-keys: ERROR_ACCESS_DENIED).
LONG RegDeleteKey(HKEY key, LPCSTR subKey);
LONG RegDeleteValue(HKEY key, LPCSTR name);

// The name of sub-key `index` of key, sub-keys in order of their case-folded
// names. *nameSize is the buffer's size in characters with the terminator;
// on success the name's length without it. A short buffer gives
// ERROR_MORE_DATA (and the length needed in *nameSize), an index past the
// last ERROR_NO_MORE_ITEMS. Needs KEY_ENUMERATE_SUB_KEYS. Class and time are
// not kept: a class buffer gets an empty text, a time zero.
LONG RegEnumKeyEx(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved,
                  LPSTR keyClass, LPDWORD classSize, FILETIME* lastWrite);

// The name (and, when asked, type and data) of value `index` of key: the
// values of the first tree that holds the key in the order they were first
// written, then those of the second tree not named in the first. Sizes and
// short buffers as RegEnumKeyEx (name) and RegQueryValueEx (data); an index
// past the last ERROR_NO_MORE_ITEMS. Needs KEY_QUERY_VALUE.
LONG RegEnumValue(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved, LPDWORD type,
                  LPBYTE data, LPDWORD dataSize);

// The file that holds a root's store (empty for a key that is not a root).
std::string reg_store_path(HKEY root);
