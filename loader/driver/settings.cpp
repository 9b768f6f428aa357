// The control script with its includes, and the settings that shape a run:
// temporary files, load sessions, keys, buffer and thread sizes.
#include <ctype.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <new>

#include "client/library/clisupport.h"
#include "loader/base/base.h"
#include "loader/driver/driver.h"
#include "loader/driver/units.h"
#include "loader/script/script.h"

namespace loader {

namespace {

// A setting's value: true when given (also when empty).
bool Setting(const char* section, const char* key, std::string* out) {
  char value[kCliIniArgSize];
  if (CliConfigGetString(value, section, key) <= 0) return false;
  *out = value;
  return true;
}

// An empty value counts as not given, and *out then keeps the caller's default. Text after the
// digits is ignored: "12x" gives 12, and a value without leading digits gives 0 and still counts
// as given.
bool IntSetting(const char* section, const char* key, int64_t* out) {
  std::string v;
  if (!Setting(section, key, &v) || v.empty()) return false;
  *out = strtoll(v.c_str(), nullptr, 10);
  return true;
}

}  // namespace

// Fills m_ScriptText, which ParseLoaderScript then reads from position 0. Returns 0, 19 when the
// text could not be read, or 8 when there is no memory for it.
int32_t LoadControlScript(CDataLoader& l) {
  LOADER_TRACE(kTraceFinest, "CDataLoader::LoadScriptFile() IN, m_desc_name=%s", l.m_desc_name.c_str());
  int rc = LoadScriptText(l.m_desc_name.c_str());
  if (rc == kScriptTextRecursive) {
    // Every cycle, also one between two included files, is refused with the
    // script's own name: the text would never end.
    l.PrintMessage(true, 112,
                   "\nRecursive use of #INCLUDE directive to self-reference a file: " + l.m_desc_name);
    // The message carries number 112, but the status recorded and returned is 19.
    l.m_nReportedStatus = 19;
    return 19;
  }
  if (rc != kScriptTextDone) {
    const char* path = nullptr;
    GetScriptTextError(&path);
    // Names the file reported with the error, and the control script when there is none.
    l.PrintMessage(true, 19, path && *path ? path : l.m_desc_name.c_str());
    l.SetStatus(19);
    return 19;
  }
  try {
    // One byte more than the text, for the copy's closing zero. It is popped after the copy
    // because the parser's length is computed from size().
    l.m_ScriptText.assign(static_cast<size_t>(GetScriptTextLength()) + 1, '\0');
  } catch (const std::bad_alloc&) {
    return 8;
  }
  CopyScriptText(l.m_ScriptText.data());
  l.m_ScriptText.pop_back();
  l.m_nParsePos = 0;  // the line origins stay: the parse's messages name the files
  return 0;
}

int32_t ParseScriptFile(CDataLoader& l) {
  LOADER_TRACE(kTraceFinest, "%s", "CDataLoader::ParseScriptFile() IN");
  return ParseLoaderScript(l);
}

// TEMPPAGE counts KiB and the two caches count MiB: 32 becomes 32768 bytes, and a cache of 64
// becomes 67108864. TEMPASYNCCACHE is looked up only when there is a cache. Returns 9 when the
// combination is invalid.
int32_t ReadTempSettings(CDataLoader& l) {
  std::string v;
  l.m_TempDrive = Setting("Client", "TEMPDRIVE", &v) ? v : ".";
  int64_t page = 32, cache = 0, async = 0;
  bool pageGiven = IntSetting("Client", "TEMPPAGE", &page);
  l.m_nTempPage = static_cast<int32_t>(pageGiven ? page << 10 : 32768);
  l.m_nTempCache = IntSetting("Client", "TEMPCACHE", &cache) ? cache << 20 : 0;
  l.m_nTempAsyncCache = 0;
  if (l.m_nTempCache > 0 && IntSetting("Client", "TEMPASYNCCACHE", &async)) l.m_nTempAsyncCache = async << 20;
  if (!TempSettingsValid(l.m_nTempPage, l.m_nTempCache, l.m_nTempAsyncCache)) {
    fputs("Invalid temporary file settings.\n", stdout);
    return 9;
  }
  return 0;
}

// Without a cache only the signs and the page count. Otherwise the async part must fit into the
// cache, or the page must be smaller than both: page 32 KiB, cache 1 MiB and async 2 MiB pass, but
// with a page of 1 MiB they do not.
bool TempSettingsValid(int64_t page, int64_t cache, int64_t async) {
  return cache >= 0 && async >= 0 && page > 0 &&
         (cache == 0 || async <= cache || (page < cache && page < async));
}

// Reduces m_TempDrive to its usable folders, keeping their order, so the first entry is the first
// usable one. Returns 104 when none is left, with the list unchanged, 106 when some were dropped,
// else 0. Duplicates go without counting as dropped.
int32_t CheckTempDrives(CDataLoader& l) {
  std::vector<std::string> kept;
  int dropped = 0;
  size_t from = 0;
  const std::string& list = l.m_TempDrive;
  for (;;) {
    size_t semi = list.find(';', from);
    // An empty entry, as in "/a;;/b" or after a final semicolon, fails the access test and so
    // leads to 106.
    std::string dir = list.substr(from, semi == std::string::npos ? std::string::npos : semi - from);
    if (access(dir.c_str(), R_OK | W_OK) != 0) {
      ++dropped;
    } else {
      struct stat sd;
      bool known = stat(dir.c_str(), &sd) == 0;
      bool same = false;
      for (const std::string& k : kept) {
        struct stat sk;
        // Two entries are one folder when their names match regardless of case or when device and
        // inode agree, which also catches a symbolic link to a folder already kept.
        same = same || strcasecmp(k.c_str(), dir.c_str()) == 0 ||
               (known && stat(k.c_str(), &sk) == 0 && sk.st_dev == sd.st_dev && sk.st_ino == sd.st_ino);
      }
      if (!same) kept.push_back(dir);
    }
    if (semi == std::string::npos) break;
    from = semi + 1;
  }
  if (kept.empty()) return 104;
  std::string joined;
  for (const std::string& k : kept) joined += (joined.empty() ? "" : ";") + k;
  l.m_TempDrive = joined;
  return dropped ? 106 : 0;
}

// Clears the session blocks and fills one, 0 for a source and 1 for a target, then reads the run's
// settings. Returns 9 when LOAD and a non-empty DDL are both given.
int32_t InitSession(CDataLoader& l, bool source) {
  for (SessionTexts& s : l.m_Sessions) explicit_bzero(&s, sizeof s);
  l.m_nSessionBlock = source ? 0 : 1;
  SessionTexts& s = l.m_Sessions[l.m_nSessionBlock];
  snprintf(s.connection, sizeof s.connection, "%s", l.m_ConnectionName.c_str());
  snprintf(s.database, sizeof s.database, "%s", l.m_DatabaseName.c_str());
  // Copies the full width of the block's field, so the loader's user and password arrays must be
  // at least that large.
  memcpy(s.user, l.m_UserName, sizeof s.user);
  memcpy(s.password, l.m_Password, sizeof s.password);
  std::string v;
  if (l.m_target_filename.empty()) {
    // KVFFILE goes before KVF, and neither is looked up once a target file is named.
    if (Setting("DCL", "KVFFILE", &v)) l.m_target_filename = v;
    else if (Setting("DCL", "KVF", &v)) l.m_target_filename = v;
  }
  int64_t n = 0;
  if (IntSetting("DCL", "LOAD", &n)) {
    if (Setting("DCL", "DDL", &v) && !v.empty()) {
      fputs("\n LOAD and DDL environment variables can not be combined.\n", stdout);
      return 9;
    }
    l.m_nLoadMode = static_cast<int32_t>(n);
  }
  if (IntSetting("DCL", "NOTARGET", &n)) l.m_nNoTarget = static_cast<int32_t>(n);
  if (IntSetting("TRACE", "SESSIONTRACE", &n)) l.m_nSessionTrace = static_cast<int32_t>(n);
  std::string date, time;
  bool dateGiven = Setting("Client", "DatePic", &date);
  bool timeGiven = Setting("Client", "TimePic", &time);
  // A picture the library cannot read leaves its default: the login refuses it.
  if (CliDatePictureSet(&l.m_DatePicture, dateGiven ? date.c_str() : nullptr) < 0)
    CliDatePictureSet(&l.m_DatePicture, nullptr);
  if (CliTimePictureSet(&l.m_TimePicture, timeGiven ? time.c_str() : nullptr) < 0)
    CliTimePictureSet(&l.m_TimePicture, nullptr);
  return 0;
}

// Accepts upper-case hexadecimal digits only. On false neither key nor bytes has been touched; on
// success a key of fewer than 64 digits is filled up with zero bytes, and bytes tells how many
// were given.
bool DecodeKeyText(const char* text, uint8_t key[32], int32_t* bytes) {
  size_t n = strlen(text);
  // One rule with the script's CRYPTOKEY: 32 to 64 digits in pairs.
  if (n > 64 || n < 32 || n % 2 != 0) return false;
  for (size_t i = 0; i < n; ++i)
    if (!(isdigit(static_cast<unsigned char>(text[i])) || (text[i] >= 'A' && text[i] <= 'F'))) return false;
  memset(key, 0, 32);
  auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'A' + 10; };
  // Two digits make one byte, the first being the high half: "A5" gives 10 * 16 + 5 = 165.
  for (size_t i = 0; i < n; i += 2) key[i / 2] = static_cast<uint8_t>(digit(text[i]) << 4 | digit(text[i + 1]));
  if (bytes) *bytes = static_cast<int32_t>(n / 2);
  return true;
}

// Completes the key, its size and its level from the configuration: 0, or 117 for a key text that
// cannot be decoded. It relies on the operation, target file and script key flag that
// ParseLoaderScript sets, so the script must be parsed first.
int32_t ReadKeySettings(CDataLoader& l) {
  SetIniFile(nullptr);
  IniHandle* ini = IniOpenDefault();
  if (!ini) {
    if (l.m_nKeySize < 0) l.m_nKeySize = 0;
    if (l.m_nKeyLevel < 0) l.m_nKeyLevel = 0;
    return 0;
  }
  char key[160] = "";
  int32_t level = -1;
  IniGetString(ini, "COMMON", "CRYPTOKEY", "", key, sizeof key);
  IniGetInt(ini, "COMMON", "CRYPTOLEVEL", -1, &level);
  IniClose(ini);
  bool kvfTarget = !l.m_target_filename.empty();
  // Only these operations with a KVF target take the configured key. For the rest size and level
  // stay as they are, even when negative.
  if (!((l.m_op_code == A_IMPORT || l.m_op_code == A_ODBCIMPORT || l.m_op_code == A_KVFEXPORT) && kvfTarget)) {
    explicit_bzero(key, sizeof key);
    return 0;
  }
  // An unset key size is the key's own: a 256-bit key used as 128 bits
  // would protect the file less than configured, without a word.
  const bool sizeUnset = l.m_nKeySize < 0;
  // Provisional: no configured key makes it 0, and a decoded key replaces it with its own size. A
  // size that was given stays, except that it too becomes 0 without a key.
  if (sizeUnset) l.m_nKeySize = 128;
  if (l.m_nKeyLevel < 0) l.m_nKeyLevel = level == -1 ? 0 : level;
  int32_t status = 0;
  if (!l.m_bScriptKey) {
    memset(l.m_Key, 0, sizeof l.m_Key);
    int32_t bytes = 0;
    if (key[0] == '\0') l.m_nKeySize = 0;
    else if (!DecodeKeyText(key, l.m_Key, &bytes)) status = 117;
    else if (sizeUnset) l.m_nKeySize = KeyBitsOfBytes(bytes);
  }
  explicit_bzero(key, sizeof key);
  return status;
}

// Settles m_nBufferSize and m_nReadSize and returns the size of the input buffer, which outside
// function code 1 is a whole multiple of m_nBufferSize.
int64_t InputBufferSize(CDataLoader& l) {
  bool threePhase = l.m_nFuncCode == 1;
  int64_t size = l.m_nBufferSize;
  if (size <= 0) size = threePhase || l.m_bInputPipe ? 1048576 : 67043328;
  l.m_nBufferSize = size;
  if (threePhase) {
    // Changes the read size and the result; m_nBufferSize has already been stored.
    if (getenv("RECOVERY_TEST")) size = 65488;
    l.m_nReadSize = size;
    return size;
  }
  if (l.m_nReadSize <= 0) l.m_nReadSize = l.m_bInputPipe ? 1048576 : 67043328;
  // Rounds up: a read size of 100 with a buffer size of 64 gives 163 / 64 * 64 = 128. m_nReadSize
  // itself is not rounded.
  return (l.m_nReadSize + size - 1) / size * size;
}

// Stores the number of readers, held between 1 and 32, but returns 2 for a single reader. Repeated
// calls agree unless the inputs or options change.
int32_t ReadingThreads(CDataLoader& l) {
  int64_t n = l.m_bThreadPerFile ? static_cast<int64_t>(l.m_Inputs.size()) : l.m_nReadThreads;
  if (n <= 0) n = 1;
  if (n > 32) n = 32;
  l.m_nReadThreads = static_cast<int32_t>(n);
  return n == 1 ? 2 : static_cast<int32_t>(n);
}

// Limits the rows of a chunk to each thread's share of the buffer. ReadingThreads also stores its
// number, so this call has that effect too.
int64_t CapChunkRows(CDataLoader& l, int64_t bufferSize, const std::vector<ChunkColumn>& columns,
                     int64_t rowLimit) {
  int64_t width = 0;
  // A type 23 column takes its length plus 4, rounded up to a multiple of 4: length 10 takes 16.
  for (const ChunkColumn& c : columns) width += c.type == 23 ? (c.length + 4 + 3) / 4 * 4 : c.length;
  if (width < 32) width = 32;
  // Each row costs 52 bytes on top of its width: 67043328 bytes, 4 threads and width 48 give
  // 67043328 / 400 = 167608 rows. A buffer too small for one row per thread gives 0.
  int64_t cap = bufferSize / (ReadingThreads(l) * (width + 52));
  return rowLimit < cap ? rowLimit : cap;
}

int64_t LargestAllocation() {
  // Under overcommit a probe by allocation always succeeds: the answer is
  // what the machine could back.
  constexpr int64_t kProbeStart = 939524096;
  struct sysinfo si;
  if (sysinfo(&si) != 0) return kProbeStart;
  // Half of the free memory and swap, with mem_unit turning the counts into bytes. 1 GiB free
  // gives 536870912, while 4 GiB is held to kProbeStart.
  int64_t avail = static_cast<int64_t>((si.freeram + si.freeswap) * static_cast<uint64_t>(si.mem_unit)) / 2;
  return avail < kProbeStart ? avail : kProbeStart;
}

}  // namespace loader
