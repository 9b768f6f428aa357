// The read-only archive back ends of the direct readers: KVF files kept in
// XAM storage ("snia-xam://connection/XUID") or as a component of an archive
// document ("OT://server/archive/document"), read through the vendors'
// libraries, loaded by name when the first reader of their kind opens. A
// library that does not load fails that open with its text; a later open
// tries again.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>

#include "loader/kvfdcl/io/vio.h"

namespace loader {

// The opening flags the readers name in their refusals: read 0; write
// asks for read-write, create and truncate (0x2 | 0x100 | 0x200).
int32_t OpenModeFlags(OpenMode mode);
constexpr int32_t kArchiveWriteFlags = 0x2 | 0x100 | 0x200;

// The reader of an archive path, or null for a plain path.
std::unique_ptr<COneThrIO> CreateArchiveIO(const char* path);
// Test seam: the folder the vendor libraries are loaded from; null (the
// default) uses the loader's search.
void SetArchiveLibraryFolder(const char* folder);
std::string ArchiveLibraryName(const char* name);

// ---------------------------------------------------------------- XAM
// The toolkit's calls return 0 or an error code; handles are numbers, an
// XUID is a text of at most 80 bytes. The library-wide calls take handle 1.
using XAM_HANDLE = int64_t;
constexpr int32_t kXamXuidSize = 80;
constexpr int32_t kXamTokenSize = 256;
constexpr XAM_HANDLE kXamLibraryHandle = 1;

struct XamFunctions {
  int32_t (*XAMToolkit_StringtoXUID)(const char* text, char* xuid);
  int32_t (*XAMToolkit_XUIDtoString)(const char* xuid, char* text);
  int32_t (*XAMLibrary_Connect)(const char* xri, XAM_HANDLE* system);
  int32_t (*XSystem_Authenticate)(XAM_HANDLE system, const void* buffer, int64_t length,
                                  XAM_HANDLE* response);
  int32_t (*XSystem_Close)(XAM_HANDLE system);
  int32_t (*XAM_GetErrorToken)(XAM_HANDLE library, int32_t code, char* token);
  int32_t (*XAM_CreateString)(XAM_HANDLE library, const char* name, int32_t binding,
                              const char* value);
  int32_t (*XAM_GetString)(XAM_HANDLE object, const char* name, char* value, int32_t size);
  int32_t (*XAM_SetString)(XAM_HANDLE object, const char* name, const char* value);
  int32_t (*XAM_GetInt)(XAM_HANDLE object, const char* name, int64_t* value);
  int32_t (*XAM_SetInt)(XAM_HANDLE object, const char* name, int64_t value);
  int32_t (*XSystem_OpenXSet)(XAM_HANDLE system, const char* xuid, const char* mode,
                              XAM_HANDLE* xset);
  int32_t (*XSet_Close)(XAM_HANDLE xset);
  int32_t (*XAM_CreateXStream)(XAM_HANDLE xset, const char* name, const char* mime,
                               XAM_HANDLE* stream);
  int32_t (*XAM_OpenXStream)(XAM_HANDLE xset, const char* name, const char* mode,
                             XAM_HANDLE* stream);
  int32_t (*XStream_Close)(XAM_HANDLE stream);
  int32_t (*XStream_Seek)(XAM_HANDLE stream, int64_t offset, int32_t whence);
  int32_t (*XStream_Tell)(XAM_HANDLE stream, int64_t* position);
  int32_t (*XStream_Read)(XAM_HANDLE stream, void* buffer, int64_t n, int64_t* count);
  int32_t (*XStream_Write)(XAM_HANDLE stream, const void* buffer, int64_t n, int64_t* count);
  int32_t (*XSystem_GetXSetAccessTime)(XAM_HANDLE system, const char* xuid, char* time);
  int32_t (*XSystem_AccessXSet)(XAM_HANDLE system, const char* xuid, const char* mode);
  int32_t (*XSystem_DeleteXSet)(XAM_HANDLE system, const char* xuid);
  int32_t (*XSystem_CreateXSet)(XAM_HANDLE system, const char* mode, XAM_HANDLE* xset);
  int32_t (*XSet_Commit)(XAM_HANDLE xset, char* xuid);
};

// One XSet and its stream, read from a connection kept for the process.
class CXamIO : public COneThrIO {
 public:
  CXamIO();
  ~CXamIO() override;

  bool Open(const char* path, OpenMode mode) override;
  void Close() override;
  int32_t Read(int64_t position, void* buffer, int32_t n) override;
  int32_t Write(int64_t position, const void* buffer, int32_t n) override;
  int32_t Flush() override;
  int64_t GetSize() override;
  uint32_t GetModTime() override;
  uint32_t GetCTime() override;

  const std::string& Xuid() const { return m_Xuid; }
  const std::string& Connection() const { return m_Connection; }

 private:
  std::string m_Xuid;        // as the path writes it, "_" for "/"
  std::string m_Connection;
  std::string m_Stream;
  XAM_HANDLE m_XSet = 0;
  XAM_HANDLE m_XStream = 0;
  XAM_HANDLE m_XSystem = 0;
  char m_XuidValue[kXamXuidSize] = {};
};

// Splits "snia-xam://name/AAAA_BBBB" into the connection name and the XUID
// text with "_" turned into "/"; false (both empty) without a "/" or a name.
bool SplitXamPath(const char* path, std::string* connection, std::string* xuid);

// ------------------------------------------------------------ OpenText
struct DshFunctions {
  int32_t (*dshSetLogFile)(const char* file, int32_t append);
  int32_t (*dshSetLogLevel)(const char* level, const char* state);
  void (*dshExit)();
  void* (*dshOpen)(const char* server, int32_t flags, int32_t admsPort, int32_t dsPort,
                   const char* protocol, const char* user, const char* application);
  void (*dshClose)(void* dsh);
  int32_t (*dshIsComp)(void* dsh, const char* archive, const char* document, const char* comp);
  int32_t (*dshIsArchive)(void* dsh, const char* archive);
  char* (*dshGetLastError)(void* dsh);
  void (*dshFree)(void* text);
  int32_t (*dshGetCompStatus)(void* dsh, const char* archive, const char* document,
                              const char* comp, char** out1, char** out2, char** out3,
                              char** date, char** time, int32_t flags);
  char* (*dshGetCompSize)(void* dsh, const char* archive, const char* document, const char* comp);
  int32_t (*dshDsCreateFile)(void* dsh, const char* archive, const char* document,
                             const char* comp, const char* file);
  int32_t (*dshDsGetFile)(void* dsh, const char* archive, const char* document,
                          const char* comp, const char* file);
  int32_t (*dshDsGetPart2)(void* dsh, const char* archive, const char* document, const char* comp,
                           int64_t position, int64_t n, void** data, int64_t* length);
  int32_t (*dshDsDelete)(void* dsh, const char* archive, const char* document);
  char* (*dshDsGetAttribute)(void* dsh, const char* archive, const char* document,
                             const char* comp, const char* name);
  int32_t (*dshDsSetAttribute)(void* dsh, const char* archive, const char* document,
                               const char* comp, const char* name, const char* value);
  int32_t (*dshDsDelAttribute)(void* dsh, const char* archive, const char* document,
                               const char* comp, const char* name);
};

// One document component of an archive server.
class COpenTextIO : public COneThrIO {
 public:
  COpenTextIO();
  ~COpenTextIO() override;

  bool Open(const char* path, OpenMode mode) override;
  void Close() override;
  int32_t Read(int64_t position, void* buffer, int32_t n) override;
  int32_t Write(int64_t position, const void* buffer, int32_t n) override;
  int32_t Flush() override;
  int64_t GetSize() override;
  uint32_t GetModTime() override;
  uint32_t GetCTime() override;

  const std::string& Component() const { return m_Component; }

 private:
  std::string LastError();

  CCritSect m_Lock;
  void* m_Dsh = nullptr;
  std::string m_Archive;
  std::string m_Document;
  std::string m_CompId;
  std::string m_Component;  // archive/document/COMPID, for messages
};

// "OT://server/archive/document" ("/" or "\" between the parts; a missing
// document id is empty); false for another prefix.
bool SplitOpenTextPath(const char* path, std::string* server, std::string* archive,
                       std::string* document);

}  // namespace loader
