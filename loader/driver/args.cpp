// The command line: an option table walked by one scanner, the positional
// words, the user word (with its "@" login file) and the timing file.
#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "loader/base/base.h"
#include "loader/driver/driver.h"

namespace loader {

namespace {

enum ArgKind { kNoArg, kNumber, kText };

struct ParseState {
  CDataLoader* loader;
  int argc;
  char** argv;
  int index;  // the option word
  const char* rest;  // the word after its letter
  const char* arg;   // the argument, null when missing
};

using OptionFn = int32_t (*)(ParseState& st);

struct OptionSpec {
  char letter;
  ArgKind kind;
  const char* name;  // in messages 27 and 42
  bool warnRepeat;   // a repeat warns with 41 and skips its argument
  bool clearSeen;    // may be repeated
  OptionFn apply;
};

int32_t Invalid(ParseState& st, const std::string& text) {
  return st.loader->PrintMessage(true, 21, text, "TYLD");
}
int32_t Missing(ParseState& st, const char* name) {
  st.loader->PrintMessage(true, 42, name);
  return 0;
}
std::string Upper(const char* text) {
  std::string s(text);
  for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

// Only digits, '.' and '+'; the value is the leading integer.
bool NumberWord(ParseState& st, const char* word, const char* name, int64_t* value,
                int32_t* status) {
  for (const char* p = word; *p; ++p)
    if (!isdigit(static_cast<unsigned char>(*p)) && *p != '.' && *p != '+') {
      *status = st.loader->PrintMessage(true, 27, word, name);
      return false;
    }
  *value = strtoll(word, nullptr, 10);
  return true;
}

// A number option: 42 when missing (and the option stays unset).
template <class Set>
int32_t Number(ParseState& st, const char* name, Set set) {
  if (!st.arg) return Missing(st, name);
  int64_t v;
  int32_t status = 0;
  if (NumberWord(st, st.arg, name, &v, &status)) set(v);
  return status;
}

int32_t OptA(ParseState& st) {
  CDataLoader* l = st.loader;
  l->m_bSatellite = true;
  l->m_SatelliteStream = st.arg;
  if (l->m_nReadThreads > 1 || l->m_bThreadPerFile) {
    LOADER_TRACE(kTraceWarning, "%s", "CDataLoader::ArgParse( ) Satellite mode, ignoring -j flag ");
    fputs("Warning : ignoring -j option\n", stdout);
    l->m_nReadThreads = 1;
    l->m_bThreadPerFile = false;
  }
  return 0;
}
int32_t OptB(ParseState& st) { st.loader->m_bBatch = true; return 0; }
int32_t OptC(ParseState& st) { st.loader->m_bCommit = true; return 0; }
int32_t OptD(ParseState& st) {
  if (!*st.rest) {
    st.loader->m_bOverwriteLog = true;
    return 0;
  }
  if (StrICmp(st.rest, "dl") == 0) {
    if (!st.arg) return Missing(st, "-ddl");
    st.loader->m_ddl_filename = st.arg;
    return 0;
  }
  if (strlen(st.rest) == 2) return Invalid(st, "D" + Upper(st.rest));
  st.loader->m_bOverwriteLog = true;
  return 0;
}
int32_t OptE(ParseState& st) {
  if (!st.arg) return st.loader->PrintMessage(true, 22, "E");
  st.loader->m_ErrorLogName = st.arg;
  return 0;
}
int32_t OptF(ParseState& st) {
  CDataLoader* l = st.loader;
  if (StrICmp(st.rest, "orceindex") == 0)
    return Number(st, "FORCEINDEX", [&](int64_t v) {
      if (v >= 1 && v <= 1000) l->m_nForceIndexRows = v * 1000000;
    });
  if (!st.arg) return Missing(st, "BUFSIZE");
  std::string word = st.arg;
  size_t comma = word.find(',');
  std::string first = word.substr(0, comma);
  int64_t n, m = 0;
  int32_t status = 0;
  if (comma != std::string::npos && word.find(',', comma + 1) != std::string::npos)
    return l->PrintMessage(true, 27, st.arg, "BUFSIZE");
  if (!NumberWord(st, first.c_str(), "BUFSIZE", &n, &status)) return status;
  if (comma != std::string::npos &&
      !NumberWord(st, word.c_str() + comma + 1, "BUFSIZE", &m, &status))
    return status;
  if (n <= 0) return Invalid(st, "-F 0");
  if (n > 256000) return Invalid(st, "-F with a value greater than 256000");
  l->m_nBufferSize = n * 1024;
  if (m > 256000 || (m > 0 && m < n)) m = n;
  if (m > 0) l->m_nReadSize = m * 1024;
  return 0;
}
int32_t OptG(ParseState& st) { st.loader->m_bMarkBadData = true; return 0; }
int32_t OptH(ParseState&) { return 25; }
int32_t OptI(ParseState& st) {
  return Number(st, "IGNORE", [&](int64_t v) { st.loader->m_nIgnoreBytes = v; });
}
int32_t OptJ(ParseState& st) {
  CDataLoader* l = st.loader;
  if (l->m_bSatellite) {
    LOADER_TRACE(kTraceWarning, "%s", "CDataLoader::ArgParse() Satellite mode, ignoring -j flag ");
    fputs("Warning: ignoring -j option\n", stdout);
    return 0;
  }
  return Number(st, "-J", [&](int64_t v) {
    if (v >= 1) {
      l->m_nReadThreads = v > 16 ? 16 : static_cast<int32_t>(v);
      l->m_bThreadPerFile = false;
    } else {
      l->m_bThreadPerFile = true;
    }
  });
}
int32_t OptK(ParseState& st) {
  CDataLoader* l = st.loader;
  if (!st.arg) {
    Missing(st, "-K");
    return 42;
  }
  int64_t v;
  int32_t status = 0;
  if (!NumberWord(st, st.arg, "-K", &v, &status)) return status;
  l->m_nFuncCode = 1;
  if (st.arg[0] == '0') {
    l->m_nLoadThreads = -1;
  } else if (v > 32) {
    l->m_nLoadThreads = 32;
    l->PrintMessage(true, 91);
  } else {
    l->m_nLoadThreads = static_cast<int32_t>(v);
  }
  return 0;
}
int32_t OptL(ParseState& st) {
  CDataLoader* l = st.loader;
  if (!*st.rest) {
    l->m_bTrimLeading = true;
    return 0;
  }
  if (StrICmp(st.rest, "c") != 0) return Invalid(st, "L" + Upper(std::string(1, st.rest[0]).c_str()));
  if (!st.arg) return Missing(st, "-lc");
  static const struct {
    const char* text;
    uint8_t byte;
  } kItems[] = {{"0x09", 0x09}, {"0x0A", 0x0A}, {"0x0B", 0x0B}, {"0x0C", 0x0C}, {"0x0D", 0x0D}, {"0x20", 0x20}};
  std::string list = st.arg;
  std::vector<uint8_t> clear;
  size_t start = 0;
  for (;;) {
    size_t end = list.find(',', start);
    std::string item = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
    int found = -1;
    if (item.size() <= 4)
      for (int i = 0; i < 6; ++i)
        if (StrICmp(item.c_str(), kItems[i].text) == 0) found = i;
    if (found < 0) return Invalid(st, "-LC " + list);
    clear.push_back(kItems[found].byte);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  for (uint8_t b : clear) l->m_CharClass[b] = 0;
  return 0;
}
int32_t OptM(ParseState& st) {
  return Number(st, "MAXERR", [&](int64_t v) {
    st.loader->m_nMaxErrors = v;
    st.loader->m_bMaxErrorsGiven = true;
  });
}
int32_t OptN(ParseState& st) {
  if (!st.arg) return Missing(st, "NULL");
  st.loader->m_NullText = st.arg;
  st.loader->m_bNullText = true;
  return 0;
}
// -o and -z: one digit of a small range, stored plus one.
int32_t SmallChoice(ParseState& st, const char* name, char last, int32_t* out) {
  if (!st.arg) {
    Missing(st, name);
    return 42;
  }
  int64_t v;
  int32_t status = 0;
  if (!NumberWord(st, st.arg, name, &v, &status)) return status;
  if (st.arg[0] < '0' || st.arg[0] > last) return Invalid(st, std::string(1, st.arg[0]));
  *out = st.arg[0] - '0' + 1;
  return 0;
}
int32_t OptO(ParseState& st) { return SmallChoice(st, "-O", '1', &st.loader->m_nCaseConversion); }
int32_t OptP(ParseState& st) {
  return Number(st, "PROCESS", [&](int64_t v) { st.loader->m_nProcessRows = v; });
}
int32_t OptQ(ParseState& st) { st.loader->m_bCaseSensitive = true; return 0; }
int32_t OptR(ParseState& st) { st.loader->m_bPrintSettings = false; return 0; }
int32_t OptS(ParseState& st) {
  return Number(st, "SKIP", [&](int64_t v) { st.loader->m_nSkipRows = v; });
}
int32_t OptT(ParseState& st) {
  if (StrICmp(st.rest, "wophase") == 0) {
    st.loader->m_bCaaTAllowed = false;
    return 0;
  }
  if (!st.arg) return st.loader->PrintMessage(true, 22, "T");
  st.loader->m_TimingFileName = st.arg;
  return 0;
}
int32_t OptU(ParseState& st) {
  CDataLoader* l = st.loader;
  if (!*st.rest) {
    l->m_bDisconnectUsers = true;
    return 0;
  }
  char c = static_cast<char>(toupper(static_cast<unsigned char>(st.rest[0])));
  if (st.rest[1] || (c != 'W' && c != 'R')) return Invalid(st, std::string("U") + c);
  if (c == 'W') {
    l->m_bWaitUsers = true;
    l->m_nReconnectAttempts = 1440;
    return 0;
  }
  return Number(st, "-UR", [&](int64_t v) {
    l->m_bWaitUsers = true;
    if (v > 1440) {
      v = 1440;
      l->PrintMessage(true, 112, "WARNING: Max. number or reconnection attempts set to 1440.");
    }
    l->m_nReconnectAttempts = static_cast<int32_t>(v);
  });
}
int32_t OptV(ParseState& st) {
  return Number(st, "ERRINC", [&](int64_t v) {
    st.loader->m_nErrorIncrement = v;
    st.loader->m_bErrorIncrementGiven = true;
  });
}
int32_t OptW(ParseState& st) { st.loader->m_bWarningsOn = false; return 0; }
int32_t OptY(ParseState&) { return 0; }
int32_t OptZ(ParseState& st) { return SmallChoice(st, "-Z", '2', &st.loader->m_nUnprintable); }

// Whether an option word takes the next word, by its spelling.
bool TakesArgument(const OptionSpec& o, const char* rest) {
  switch (o.letter) {
    case 'D': return StrICmp(rest, "dl") == 0;
    case 'F': return true;
    case 'L': return StrICmp(rest, "c") == 0;
    case 'T': return StrICmp(rest, "wophase") != 0;
    case 'U': return StrICmp(rest, "r") == 0;
    default: return o.kind != kNoArg;
  }
}

const OptionSpec kOptions[] = {
    {'A', kText, "-A", false, false, OptA},      {'B', kNoArg, "-B", false, false, OptB},
    {'C', kNoArg, "-C", false, false, OptC},     {'D', kNoArg, "-D", false, false, OptD},
    {'E', kText, "E", true, false, OptE},        {'F', kNumber, "BUFSIZE", false, true, OptF},
    {'G', kNoArg, "-G", false, false, OptG},     {'H', kNoArg, "-H", false, false, OptH},
    {'I', kNumber, "IGNORE", true, false, OptI}, {'J', kNumber, "-J", false, false, OptJ},
    {'K', kNumber, "-K", false, false, OptK},    {'L', kNoArg, "-L", false, false, OptL},
    {'M', kNumber, "MAXERR", true, false, OptM}, {'N', kText, "NULL", true, false, OptN},
    {'O', kNumber, "-O", false, false, OptO},    {'P', kNumber, "PROCESS", true, false, OptP},
    {'Q', kNoArg, "-Q", false, false, OptQ},     {'R', kNoArg, "-R", false, false, OptR},
    {'S', kNumber, "SKIP", true, false, OptS},   {'T', kText, "T", true, true, OptT},
    {'U', kNoArg, "-U", false, true, OptU},      {'V', kNumber, "ERRINC", true, false, OptV},
    {'W', kNoArg, "-W", false, false, OptW},     {'Y', kNoArg, "-Y", false, false, OptY},
    {'Z', kNumber, "-Z", false, false, OptZ},
};

const OptionSpec* FindOption(char letter) {
  for (const OptionSpec& o : kOptions)
    if (o.letter == letter) return &o;
  return nullptr;
}

// "@path": a file of two lines, user then password, that only its owner
// may read; a satellite's has a third, the stream's secret in 64 hex
// digits. 0 or 123.
int32_t ReadLoginFile(const char* path, char* user, char* password, uint8_t* secret, bool* hasSecret) {
  // Anything but a regular file is refused unopened: a FIFO's open waits for
  // a writer, a device's may act. Never waiting, the open checks it again.
  struct stat named;
  if (lstat(path, &named) != 0 || !S_ISREG(named.st_mode)) return 123;
  int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 123;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
      (st.st_mode & 077) != 0 || st.st_size > 4096) {
    close(fd);
    return 123;
  }
  char text[4097];
  ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n < 0) return 123;
  text[n] = '\0';
  int32_t status = 123;
  char* second = strchr(text, '\n');
  if (second) {
    *second++ = '\0';
    char* third = strchr(second, '\n');
    if (third) *third++ = '\0';
    second[strcspn(second, "\r")] = '\0';
    if (third && secret) {
      third[strcspn(third, "\r\n")] = '\0';
      *hasSecret = strlen(third) == 64;
      for (int k = 0; *hasSecret && k < 32; ++k) {
        unsigned v = 0;
        *hasSecret = sscanf(third + 2 * k, "%2X", &v) == 1;
        secret[k] = static_cast<uint8_t>(v);
      }
    }
    text[strcspn(text, "\r")] = '\0';
    if (*text && strlen(text) < kLoginTextSize && strlen(second) < kLoginTextSize) {
      strcpy(user, text);
      strcpy(password, second);
      status = 0;
    }
  }
  explicit_bzero(text, sizeof text);
  return status;
}

}  // namespace

int32_t CDataLoader::ArgParse(int argc, char** argv) {
  m_OptionWords.clear();
  m_OptionWords.push_back(argc > 0 ? argv[0] : "");
  bool seen[26] = {};
  int32_t status = 0;
  int i = 1;
  for (; i < argc && status == 0 && (argv[i][0] == '-' || argv[i][0] == '/'); ++i) {
    m_OptionWords.push_back(argv[i]);
    char letter = static_cast<char>(toupper(static_cast<unsigned char>(argv[i][1])));
    const char* rest = argv[i][1] ? argv[i] + 2 : argv[i] + 1;
    const OptionSpec* o = FindOption(letter);
    if (!o) {
      std::string text(1, letter);
      status = PrintMessage(true, 21, letter ? text.c_str() : "", "TYLD");
      fputs("  corvload -h lists the options and shows a control script.\n", stderr);
      break;
    }
    int slot = letter - 'A';
    bool takes = TakesArgument(*o, rest);
    if (seen[slot]) {
      if (o->warnRepeat) {
        if (i + 1 < argc) m_OptionWords.push_back(argv[++i]);
        PrintMessage(true, 41, std::string(1, letter));
      }
      continue;
    }
    seen[slot] = true;
    ParseState st{this, argc, argv, i, rest, nullptr};
    if (takes) {
      // -a needs its stream name and at least one more word.
      bool enough = letter == 'A' ? argc - i - 1 >= 2 : i + 1 < argc;
      if (letter == 'A' && !enough) continue;
      if (enough) {
        st.arg = argv[++i];
        m_OptionWords.push_back(st.arg);
      }
    }
    status = o->apply(st);
    if (o->clearSeen) seen[slot] = false;
  }
  m_OptionWords.push_back("");
  if (status != 0) return status;
  if (argc - i != 4) return 25;
  m_ConnectionName = argv[i];
  m_DatabaseName = argv[i + 1];
  m_desc_name = argv[i + 3];
  char* word = argv[i + 2];
  size_t wordLength = strlen(word);
  if (word[0] == '@') {
    status = ReadLoginFile(word + 1, m_UserName, m_Password, m_SatelliteSecret, &m_bSatelliteSecret);
  } else {
    char* slash = strchr(word, '/');
    size_t userLength = slash ? static_cast<size_t>(slash - word) : wordLength;
    const char* pass = slash ? slash + 1 : "";
    const char* passEnd = strchr(pass, '/');
    size_t passLength = passEnd ? static_cast<size_t>(passEnd - pass) : strlen(pass);
    if (userLength >= kLoginTextSize || passLength >= kLoginTextSize) {
      PrintMessage(true, 112, "User name and password may hold at most 128 characters each.");
      status = 114;
    } else {
      memcpy(m_UserName, word, userLength);
      m_UserName[userLength] = '\0';
      memcpy(m_Password, pass, passLength);
      m_Password[passLength] = '\0';
    }
  }
  // The password leaves the process's command line (and /proc/<pid>/cmdline).
  explicit_bzero(word, wordLength);
  if (status != 0) return status;
  if (!m_TimingFileName.empty()) {
    if (m_bSatellite) m_TimingFileName += "." + m_ConnectionName;
    m_pTimingFile = fopen(m_TimingFileName.c_str(), "w");
    if (!m_pTimingFile) return PrintMessage(true, 19, m_TimingFileName);
  }
  return 0;
}

void CDataLoader::Usage() {
  static const char kUsage[] =
      "usage: CORVLOAD [options] connection dbname user[/password] specfile\n"
      "valid options are:\n"
      "  -b        = run in 'BATCH MODE' (import only)\n"
      "  -c        = COMMIT WORK if any rows have been loaded (import only)\n"
      "  -d        = overwrite the error log file\n"
      "  -e fname  = create an error log file with the given name\n"
      "  -f nnn    = size (KB) of input buffer\n"
      "  -g        = enable marking of the bad data position in .BAD file\n"
      "  -h        = display this screen\n"
      "  -i nnn    = IGNORE nnn bytes (import only)\n"
      "  -j nnn    = number of reading threads\n"
      "  -k nnn    = enable parallel loader with nnn threads (0 specifies unlimited)\n"
      "  -l        = enable removal of leading whitespace \n"
      "  -m nnn    = maximum number of errors (import only)\n"
      "  -n string = symbolic NULL indicator\n"
      "  -o 0/1    = enable case conversion (lower/upper)\n"
      "  -p nnn    = PROCESS nnn rows\n"
      "  -q        = enable case sensitivity \n"
      "  -s nnn    = SKIP nnn rows\n"
      "  -t fname  = create a timing file with the given name\n"
      "  -u        = disconnect all other users to start a load transaction\n"
      "  -uw       = start a load transaction only after all other users disconnect\n"
      "  -v nnn    = stop every nnn errors (import only)\n"
      "  -w        = disable warning messages\n"
      "  -z 0/1/2  = check unprintable characters (reject/replace/allow any)\n"
      "  -twophase = force no Column at a Time (CaaT) loading\n"
      "  -forceindex nnn = force CaaT indexing at nnn million rows (1-1000/default 200)\n";
  // A first script, for whoever has none yet.
  static const char kExample[] =
      "\n"
      "example: orders.csv holds a heading line, then lines such as 1,ann\n"
      "  orders.tyld, the control script:\n"
      "    IMPORT @orders.csv {\n"
      "      RECORD { id * , name * \\n }\n"
      "      TABLE orders { id INT(id) name name }\n"
      "    }\n"
      "  loaded into table orders (id INTEGER, name VARCHAR(20)) of the server scripts/run serves:\n"
      "    . var/client.env\n"
      "    corvload -b -c -s 1 CORVANE corvane DBA orders.tyld\n"
      "  -b loads without asking (standard input is not read), -c commits, -s 1 skips the heading.\n";
  fputs(kUsage, stdout);
  fputs(kExample, stdout);
  fflush(stdout);
}

}  // namespace loader
