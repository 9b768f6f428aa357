// The OS layer of the SQL layer and the connection manager: critical sections,
// events, named mutexes, threads, raw files, page memory and the mapping of
// operating-system errors into the layer's own negative codes.
//
// Every operation answers a signed 64-bit code and hands objects out as opaque
// 64-bit handles owned by the caller until it closes them.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>

using XOSRET = int64_t;
using COSI_HANDLE = uint64_t;
using GENERICHANDLE = COSI_HANDLE;
using EVENTHANDLE = COSI_HANDLE;
using MUTEXHANDLE = COSI_HANDLE;
using FILEHANDLE = COSI_HANDLE;
using THREADHANDLE = uint64_t;

struct WDBCRITSECT {
  pthread_mutex_t mutex;
};
using CRITSECTHANDLE = WDBCRITSECT*;

using WDBTHREADENTRY = void* (*)(void*);

// Result codes.
constexpr XOSRET COSI_OK = 1;
constexpr XOSRET COSI_ABANDONED = 128;
constexpr XOSRET COSI_EXISTS = -183;
constexpr XOSRET COSI_TIMEOUT = -640;
constexpr XOSRET COSI_CS_INIT = -10020;
constexpr XOSRET COSI_CS_ENTER = -10021;
constexpr XOSRET COSI_CS_LEAVE = -10022;
constexpr XOSRET COSI_CS_DESTROY = -10023;
constexpr XOSRET COSI_THREAD_START = -10041;

// File error codes.
constexpr XOSRET COSI_FILE_NOT_FOUND = -1006;
constexpr XOSRET COSI_INVALID_NAME = -1007;
constexpr XOSRET COSI_PATH_NOT_FOUND = -1008;
constexpr XOSRET COSI_OPEN_FAILED = -1009;
constexpr XOSRET COSI_INVALID_HANDLE = -1012;
constexpr XOSRET COSI_ACCESS_DENIED = -1013;
constexpr XOSRET COSI_TOO_MANY_FILES = -1023;
constexpr XOSRET COSI_OUT_OF_STRUCTURES = -1024;

constexpr uint32_t WDB_INFINITE = 0xFFFFFFFF;

// Access and creation arguments of WdbFileOpen.
constexpr uint32_t WDB_GENERIC_READ = 0x80000000;
constexpr uint32_t WDB_GENERIC_WRITE = 0x40000000;
constexpr uint32_t WDB_CREATE_NEW = 1;
constexpr uint32_t WDB_CREATE_ALWAYS = 2;
constexpr uint32_t WDB_OPEN_EXISTING = 3;
constexpr uint32_t WDB_OPEN_ALWAYS = 4;
constexpr uint32_t WDB_TRUNCATE_EXISTING = 5;

// Critical sections: non-recursive.
XOSRET WdbCritSectInit(CRITSECTHANDLE* phCritSect);
XOSRET WdbCritSectEnter(CRITSECTHANDLE hCritSect);
XOSRET WdbCritSectLeave(CRITSECTHANDLE hCritSect);
XOSRET WdbCritSectDestroy(CRITSECTHANDLE* phCritSect);

// Events: automatic reset. A named event is shared between the processes of
// this user; the handle of a failed create or open is 0.
XOSRET WdbEventCreate(EVENTHANDLE* phEvent, const char* pszName, bool bInitialState);
XOSRET WdbEventOpen(EVENTHANDLE* phEvent, const char* pszName);
XOSRET WdbEventPost(EVENTHANDLE hEvent);
XOSRET WdbEventReset(EVENTHANDLE hEvent);
// 1 when signalled or when a finite time-out ran out; 0 otherwise.
XOSRET WdbEventWait(EVENTHANDLE hEvent, uint32_t ulTimeout);
// The same, for a post expected within microseconds (an answer to a request
// just handed over): on a machine with processors to spare the caller first
// watches the event for up to ulSpinMicros before it sleeps.
XOSRET WdbEventWaitSpin(EVENTHANDLE hEvent, uint32_t ulTimeout, uint32_t ulSpinMicros);
XOSRET WdbEventClose(EVENTHANDLE* phEvent);

// Mutexes: recursive for their owner; an owner that ends without releasing
// leaves the next request the result 128.
XOSRET WdbMutexCreate(MUTEXHANDLE* phMutex, const char* pszName, bool bInitialOwner);
XOSRET WdbMutexOpen(MUTEXHANDLE* phMutex, const char* pszName);
XOSRET WdbMutexRequest(MUTEXHANDLE hMutex, uint32_t ulTimeout);
XOSRET WdbMutexClear(MUTEXHANDLE hMutex);
XOSRET WdbMutexClose(MUTEXHANDLE* phMutex);

// The single-server check: creates the named mutex "wdbserve.sem" of this
// server name. -183 while a live server of that name holds it; a server that
// died leaves nothing behind. The handle is kept until the server stops.
XOSRET WdbServerMutexCreate(MUTEXHANDLE* phMutex, const char* pszServerName);

// Threads.
XOSRET WdbNamedThreadBegin(THREADHANDLE* phThread, WDBTHREADENTRY pfnStart, uint64_t ulStackSize,
                           void* pvStack, void* pvArg, const char* pszName);
XOSRET WdbThreadBegin(THREADHANDLE* phThread, WDBTHREADENTRY pfnStart, uint64_t ulStackSize, void* pvStack,
                      void* pvArg);
XOSRET WdbThreadWait(THREADHANDLE hThread);
[[noreturn]] void WdbThreadEnd();
int64_t WdbGetThreadId();
void WdbSleep(uint64_t ulMilliseconds);

// Files: 0 for success, -1 for failure.
XOSRET WdbFileOpen(const char* pszName, FILEHANDLE* phFile, uint32_t ulAccess, uint32_t ulCreation,
                   uint32_t ulAttributes);
XOSRET WdbFileClose(FILEHANDLE* phFile);
XOSRET WdbFileRead(FILEHANDLE hFile, void* pvBuffer, uint64_t ulToRead, uint64_t* pulRead);
XOSRET WdbFileExist(const char* pszName);

// Page memory: zero-filled, read-write. 0 bytes gives the all-ones marker.
void* WdbMalloc(size_t size);
void WdbFree(void* pvAddr);
inline void* const WDB_EMPTY_ALLOC = reinterpret_cast<void*>(~uintptr_t{0});

// Errors.
XOSRET OSLastErrorGet();
XOSRET MapIOErrorToCOSI(int64_t lError);
XOSRET MapDefaultErrorToCOSI(int64_t lError);
int64_t CosiLastErrNoGet();
int64_t WdbDirectoryGet(char* pszBuffer, uint64_t ulLength);

// Folder that holds the named events and mutexes of this user: created with
// mode 0700, refused when it is not a private folder of ours.
// CORVANE_IPCDIR moves it (tests, several installations on one machine).
XOSRET CosiIpcDir(char* pszBuffer, size_t size);
