/*
 * Reads the configuration of a manager from corvane.ini into the shared control block cvt, checks
 * it and echoes the values to standard error. ConfigRead finds the file through the CORVANE
 * environment variable, runs ReadMainSection over a table of rows and then, unless cvt is an
 * agent's, ReadClassSections. The second step relies on values of the first, such as the run mode,
 * the nodes and the statistics type, and on SslEnabled. Plain keys are handled by applyRow and the
 * others by rule functions, a negative result of which stops the start. The list of bound users
 * can be read again later through ReadNonPersistentChangeUsers, which remembers its section and
 * file.
 */
#include "skarvel/srvcfg.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "skarvel/logger.h"
#include "skarvel/procmgmt.h"
#include "skarvel/profileapi.h"
#include "skarvel/skarvel.h"
#include "skarvel/sockethelper.h"

// Level in force until the ODDBLOGLEVEL row is read; the row has the same default.
int OddbLogLevel = 2;

namespace {

// Longest accepted CORVANE text without its terminator, so buffers for a part of it have
// kCorvaneMax + 1 bytes.
constexpr size_t kCorvaneMax = 1399;

// The tokens of CORVANE; false when the variable is missing or too long.
bool corvaneTokens(std::vector<std::string>* tokens, bool* tooLong) {
  *tooLong = false;
  const char* env = std::getenv("CORVANE");
  if (!env) return false;
  // A variable that is too long is refused as a whole, since cutting it could leave half a path
  // that looks valid.
  if (std::strlen(env) > kCorvaneMax) {
    *tooLong = true;
    return false;
  }
  std::string s = env;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    // White space is the only separator and there is no quoting, so a value such as a path cannot
    // contain a space.
    size_t b = i;
    while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    if (i > b) tokens->push_back(s.substr(b, i - b));
  }
  return true;
}

// The token's key upper-cased, as the matching rule compares it.
std::string upperKey(const std::string& token) {
  // Only the part before the colon is changed, because paths are case-sensitive: "support:/Opt/x"
  // becomes "SUPPORT:/Opt/x". A token without a colon is changed completely.
  std::string t = token;
  size_t colon = t.find(':');
  for (size_t k = 0; k < (colon == std::string::npos ? t.size() : colon); ++k)
    t[k] = static_cast<char>(std::toupper(static_cast<unsigned char>(t[k])));
  return t;
}

// Cuts the text to size - 1 characters and terminates it, so the fixed fields of cvt cannot
// overflow.
void copyText(char* out, size_t size, const std::string& s) {
  std::snprintf(out, size, "%s", s.c_str());
}

const char* boolText(int v) { return v ? "True" : "False"; }

// How a yes/no text is understood. The value "1" is false for Strict and Yes but true for
// NotFalse, which takes everything except FALSE and NO as true.
enum class Form { Strict, Yes, NotFalse };

int boolValue(const char* text, Form form) {
  switch (form) {
    case Form::Strict: return !strcasecmp(text, "TRUE");
    case Form::Yes: return !strcasecmp(text, "TRUE") || !strcasecmp(text, "YES");
    case Form::NotFalse: return strcasecmp(text, "FALSE") && strcasecmp(text, "NO");
  }
  return 0;
}

// Reading one section of one file.
struct Section {
  const char* ini;
  std::string name;
  bool has(const char* key) const {
    char t[2];
    return ProfileGetString(name.c_str(), key, "", t, sizeof t, ini) > 0;
  }
  // `max` counts characters without the terminator, hence the extra byte. The buffer is then
  // shortened to the length that ProfileGetString reports.
  std::string text(const char* key, const char* def, size_t max) const {
    std::string buf(max + 1, '\0');
    size_t n = ProfileGetString(name.c_str(), key, def, buf.data(), buf.size(), ini);
    buf.resize(n);
    return buf;
  }
  // A missing or empty key gives `def`.
  int number(const char* key, int def, bool* missing = nullptr) const {
    // Only an empty value gives the default. A text that is not a number goes through atoi and
    // becomes 0, which the caller's range rule has to judge.
    std::string t = text(key, "", 49);
    if (missing) *missing = t.empty();
    return t.empty() ? def : std::atoi(t.c_str());
  }
  int boolean(const char* key, const char* def, Form form) const { return boolValue(text(key, def, 49).c_str(), form); }
};

// What the manager section's reading shares between its rows.
struct Ctx {
  Section s;
  // Set when the name of the manager's section begins with SQLOPTIMIZER. It skips the start port
  // and lets the rows marked kSqlOptOnly be read.
  bool sqlOptimizer;
};

enum class Kind { Number, Text, Bool, Special };
constexpr unsigned kEchoRaw = 1;      // echo the value read, before the range rule
constexpr unsigned kEchoWhenSet = 2;  // echoed only when not empty (texts) or true (booleans)
constexpr unsigned kNoSpaces = 4;
constexpr unsigned kLower = 8;
// Checked by ReadMainSection before the row is applied; applyRow knows nothing of it.
constexpr unsigned kSqlOptOnly = 16;

// One key of the manager section, with its default, range and destination. The destination is a
// function because the table is constant while the address of cvt is known only at run time. Which
// members count depends on `kind`, and the builders below fill the others with neutral values.
struct Row {
  const char* key;
  const char* echo;
  Kind kind;
  int def;
  const char* defText;
  int lo, hi;
  const char* warning;  // number outside lo..hi: logged (when set) and the default taken
  Form form;
  int* (*intTarget)(CVT*);
  char* (*textTarget)(CVT*);
  // Characters without terminator, so the destination must have at least textMax + 1 bytes.
  size_t textMax;
  int (*special)(Ctx&);
  unsigned flags;
};

// Without lo and hi the range is that of an int, so any number is accepted.
constexpr Row number(const char* key, const char* echo, int def, int* (*target)(CVT*), int lo = INT_MIN,
                     int hi = INT_MAX, const char* warning = nullptr, unsigned flags = 0) {
  return {key, echo, Kind::Number, def, nullptr, lo, hi, warning, Form::Strict, target, nullptr, 0, nullptr, flags};
}
constexpr Row text(const char* key, const char* echo, const char* def, size_t max, char* (*target)(CVT*),
                   unsigned flags = 0) {
  return {key, echo, Kind::Text, 0, def, 0, 0, nullptr, Form::Strict, nullptr, target, max, nullptr, flags};
}
constexpr Row boolean(const char* key, const char* echo, const char* def, Form form, int* (*target)(CVT*),
                      unsigned flags = 0) {
  return {key, echo, Kind::Bool, 0, def, 0, 0, nullptr, form, target, nullptr, 0, nullptr, flags};
}
// Wraps a rule function. Such a row has no key or destination of its own; the rule reads and
// echoes what it needs.
constexpr Row special(int (*rule)(Ctx&)) {
  return {nullptr, nullptr, Kind::Special, 0, nullptr, 0, 0, nullptr, Form::Strict, nullptr, nullptr, 0, rule, 0};
}

// Destinations for keys that are read and echoed but whose value is not kept. scratchText must
// hold the longest text row that uses it.
int scratchInt;
char scratchText[1024];
int* noInt(CVT*) { return &scratchInt; }
char* noText(CVT*) { return scratchText; }

// Reads, corrects, stores and echoes one plain row. Special rows are run by ReadMainSection, which
// needs their result, so they are passed over here.
void applyRow(const Row& r, Ctx& c) {
  const char* sec = c.s.name.c_str();
  switch (r.kind) {
    case Kind::Special:
      return;
    case Kind::Number: {
      int v = c.s.number(r.key, r.def);
      // Kept for rows that echo the raw value. INTEGERDIVISIONSCALE=40 is above 31, so 0 is stored
      // while 40 is echoed.
      int read = v;
      // A default may itself lie outside the range, as -1 does for MAXVMEM with its lower bound 0;
      // it is then replaced by itself.
      if (v < r.lo || v > r.hi) {
        if (r.warning) LogWrite(r.warning);
        v = r.def;
      }
      *r.intTarget(cvt) = v;
      EchoInt(sec, r.echo, r.def, (r.flags & kEchoRaw) ? read : v);
      return;
    }
    case Kind::Bool: {
      int v = c.s.boolean(r.key, r.defText, r.form);
      *r.intTarget(cvt) = v;
      if (!(r.flags & kEchoWhenSet) || v) EchoString(sec, r.echo, r.defText, boolText(v));
      return;
    }
    case Kind::Text: {
      std::string v = c.s.text(r.key, r.defText, r.textMax);
      char* out = r.textTarget(cvt);
      // The text is stored first and tidied in place, so the echo shows what the program will use
      // and not what the file says.
      copyText(out, r.textMax + 1, v);
      if (r.flags & kNoSpaces) StrRemoveSpaces(out);
      if (r.flags & kLower) StrLower(out);
      if (!(r.flags & kEchoWhenSet) || *out) EchoString(sec, r.echo, r.defText, out);
      return;
    }
  }
}

// ---- rules that are not a plain range

int ruleIniEcho(Ctx& c) {
  EchoString(c.s.name.c_str(), "corvane.ini", "", c.s.ini);
  return 0;
}

// Must run before ruleBindToAdapters, which takes HostName as its default. The zeroed buffer and
// the shortened size keep the name terminated even when it is cut.
int ruleHostName(Ctx&) {
  char host[256] = "";
  gethostname(host, sizeof host - 1);
  copyText(cvt->HostName, 64, host);
  copyText(cvt->Nodelst[0].Host, 64, host);
  return 0;
}

int ruleBindToAdapters(Ctx& c) {
  copyText(cvt->BindToAdapters, sizeof cvt->BindToAdapters, c.s.text("BINDTOADAPTERS", cvt->HostName, 1023));
  StrRemoveSpaces(cvt->BindToAdapters);
  EchoString(c.s.name.c_str(), "BindToAdapters", cvt->HostName, cvt->BindToAdapters);
  return 0;
}

// Takes the folder from the SUPPORT item and removes one trailing slash or backslash. The 260
// bytes of `dir` are the size GetConnectionItem writes to.
int ruleSupport(Ctx&) {
  char dir[260] = "";
  GetConnectionItem("NONE", "SUPPORT:%s", dir);
  size_t n = std::strlen(dir);
  if (n && (dir[n - 1] == '/' || dir[n - 1] == '\\')) dir[n - 1] = '\0';
  copyText(cvt->SupportDir, sizeof cvt->SupportDir, dir);
  return 0;
}

// A connection name already in cvt wins over the file. Without any name the start fails, since
// rulePort builds a section name from it.
int ruleConnection(Ctx& c) {
  if (cvt->Connection[0]) return 0;
  copyText(cvt->Connection, sizeof cvt->Connection, c.s.text("CONNECTION", "", 255));
  if (!cvt->Connection[0]) {
    LogWrite("O0137E Connection not specified");
    return -1;
  }
  EchoString(c.s.name.c_str(), "Connection", "none", cvt->Connection);
  return 0;
}

// Both bounds are included: 1024 and 65400 are valid.
bool validPort(int p) { return p >= 1024 && p <= 65400; }

// A port already in cvt is kept. Otherwise the manager section is asked first, then the section of
// the connection, and 1285 is the last resort. With PORT=80 in the manager section and PORT=2000
// under the connection the result is 2000, echoed with the connection's section name. The
// management port and node 0 then take the same value.
int rulePort(Ctx& c) {
  if (cvt->Port == 0) {
    std::string from = c.s.name;
    int port = c.s.number("PORT", -1);
    if (!validPort(port)) {
      Section conn{c.s.ini, std::string("CONNECTION ") + cvt->Connection};
      port = conn.number("PORT", -1);
      from = conn.name;
      if (!validPort(port)) {
        LogWrite("O0127W Invalid Port specified, 1024 < PORT < 65400");
        port = 1285;
        from = c.s.name;
      }
    }
    cvt->Port = static_cast<uint16_t>(port);
    EchoInt(from.c_str(), "Port", 1285, port);
  }
  cvt->MgmtPort = cvt->Port;
  cvt->Nodelst[0].Port = cvt->Port;
  return 0;
}

// Negative sizes become 0 without a message. The general field and the one of node 0 are kept
// equal.
int ruleOddbMaxCache(Ctx& c) {
  int v = c.s.number("ODDBMAXCACHE", 0);
  if (v < 0) v = 0;
  cvt->ODDBMaxCache = cvt->Nodelst[0].ODDBMaxCache = v;
  EchoInt(c.s.name.c_str(), "ODDBMaxCache", 0, v);
  return 0;
}

// A name set beforehand wins over the file. Both are lower-cased, so the stored name does not
// depend on how it was written.
int ruleDatabaseName(Ctx& c) {
  if (!cvt->DatabaseName[0]) {
    copyText(cvt->DatabaseName, sizeof cvt->DatabaseName, c.s.text("DATABASENAME", "", 255));
    if (!cvt->DatabaseName[0]) {
      LogWrite("O0121E DatabaseName not specified");
      return -1;
    }
  }
  StrLower(cvt->DatabaseName);
  EchoString(c.s.name.c_str(), "DatabaseName", cvt->Section, cvt->DatabaseName);
  return 0;
}

int ruleSnapshot(Ctx& c) {
  bool missing = false;
  int v = c.s.number("SNAPSHOT", -1, &missing);
  // The number goes into the upper 16 bits: SNAPSHOT=3 gives 196608. The shift is done unsigned
  // because shifting a negative int was undefined before C++20. A missing key is stored as -1,
  // unshifted.
  cvt->Version = missing ? -1 : static_cast<int>(static_cast<unsigned>(v) << 16);
  EchoInt(c.s.name.c_str(), "Snapshot", -1, missing ? -1 : v);
  return 0;
}

// A missing path is only a warning. Node 0 receives a copy, which ruleNodes later offers to nodes
// without a path of their own, so this must run earlier.
int ruleDatabasePath(Ctx& c) {
  if (!cvt->DatabasePath[0]) {
    copyText(cvt->DatabasePath, sizeof cvt->DatabasePath, c.s.text("DATABASEPATH", "", 255));
    if (!cvt->DatabasePath[0]) LogWrite("O0122W DatabasePath not specified");
  }
  copyText(cvt->Nodelst[0].DatabasePath, sizeof cvt->Nodelst[0].DatabasePath, cvt->DatabasePath);
  EchoString(c.s.name.c_str(), "DatabasePath", "", cvt->DatabasePath);
  return 0;
}

int ruleRunMode(Ctx& c) {
  std::string v = c.s.text("SKARRUNMODE", "ReadOnly", 49);
  struct Mode {
    const char* text;
    int mode;
    const char* echo;
  };
  static constexpr Mode modes[] = {{"READONLY", RUNMODE_READONLY, "ReadOnly"},
                                   {"ODDB", RUNMODE_ODDB, "ODDB"},
                                   {"PRIVATEUPDATE", RUNMODE_PRIVATEUPDATE, "PrivateUpdate"},
                                   {"PUBLICUPDATE", RUNMODE_PUBLICUPDATE, "PublicUpdate"}};
  // ReadOnly is the starting point, so an unknown text silently gives ReadOnly.
  // ruleOddbPriorityGroup and ReadClassSections depend on the mode set here.
  const Mode* m = &modes[0];
  for (const Mode& k : modes)
    if (!strcasecmp(v.c_str(), k.text)) m = &k;
  cvt->RunMode = m->mode;
  EchoString(c.s.name.c_str(), "SkarRunMode", "ReadOnly", m->echo);
  return 0;
}

int ruleOddbPriorityGroup(Ctx& c) {
  if (cvt->RunMode != RUNMODE_ODDB) return 0;
  copyText(cvt->ODDBPriorityGroup, 256, c.s.text("ODDBPRIORITYGROUP", "", 255));
  EchoString(c.s.name.c_str(), "ODDBPriorityGroup", "", cvt->ODDBPriorityGroup);
  return 0;
}

// Stores the names upper-cased, without blanks and with a comma at both ends: "bob, Ann" becomes
// ",BOB,ANN,". Every name thus stands between commas, and a search for ",ANN," cannot hit part of
// a longer name. An empty key leaves a null pointer.
int ruleSessionAdmin(Ctx& c) {
  std::free(cvt->SessionAdmin);
  cvt->SessionAdmin = nullptr;
  std::string v = c.s.text("SESSIONADMIN", "", 1023);
  if (v.empty()) {
    EchoString(c.s.name.c_str(), "SessionAdmin", "none", "");
    return 0;
  }
  std::string list = ",";
  for (char ch : v) {
    if (ch == ' ' || ch == '\t') continue;
    list += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  }
  list += ",";
  cvt->SessionAdmin = strdup(list.c_str());
  // The echo leaves out the first comma, giving "BOB,ANN," in that example.
  EchoString(c.s.name.c_str(), "SessionAdmin", "none", list.c_str() + 1);
  return 0;
}

// A list that cannot be read is logged and the start goes on. The error text belongs to this
// function and is freed here.
int ruleBoundUsers(Ctx& c) {
  char* error = nullptr;
  ReadNonPersistentChangeUsers(c.s.name.c_str(), c.s.ini, &error);
  if (error) {
    LogWriteF("O0141E Unable to process the Bound User list: %s", error);
    std::free(error);
  }
  return 0;
}

int ruleStartPort(Ctx& c) {
  if (c.sqlOptimizer) return 0;
  int v = c.s.number("STARTPORT", -1);
  // A missing key and an explicit -1 both give 0. Other negative numbers, 1 to 4999 and values
  // above 65000 are replaced by 16162, so 80 becomes 16162 while 0 and 5000 stay.
  if (v == -1) v = 0;
  else if (v < 0 || (v >= 1 && v <= 4999) || v > 65000) v = 16162;
  cvt->StartPort = static_cast<uint16_t>(v);
  EchoInt(c.s.name.c_str(), "StartPort", 0, v);
  return 0;
}

// The trace mask is read like any number, then set at once (others read it).
int traceLevelRead;
// Relies on the TRACELEVEL row standing directly before it in the table. That row checks the value
// in traceLevelRead, so cvt->TraceLevel does not pass through an invalid one.
int ruleTraceLevel(Ctx&) {
  cvt->TraceLevel = traceLevelRead;
  return 0;
}

// Depends on OPTIMIZESQL having been read. Without it the log is switched off and its key is not
// even looked at.
int ruleOptimizeLog(Ctx& c) {
  cvt->OptimizeLog = 0;
  if (!cvt->OptimizeSQL) return 0;
  cvt->OptimizeLog = c.s.boolean("OPTIMIZELOG", "False", Form::Yes);
  EchoString(c.s.name.c_str(), "OptimizeLog", "False", boolText(cvt->OptimizeLog));
  return 0;
}

int ruleSessionObjectsMaxSize(Ctx& c) {
  int kb = c.s.number("SESSIONOBJECTSMAXSIZEKB", 2048);
  if (kb < 0) kb = 2048;
  // The field holds bytes while key and echo are in kilobytes: the default 2048 is stored as
  // 2097152.
  cvt->SessionObjectsMaxSize = kb * 1024;
  EchoInt(c.s.name.c_str(), "SessionObjectsMaxSizeKB", 2048, kb);
  return 0;
}

// Searches for the two words anywhere in the text, so separators and order do not matter and
// unknown words are ignored.
int ruleStatType(Ctx& c) {
  std::string v = c.s.text("STATTYPE", "", 255);
  for (char& ch : v) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  int t = 0;
  if (v.find("CUMULATIVE") != std::string::npos) t |= STATTYPE_CUMULATIVE;
  if (v.find("DETAILED") != std::string::npos) t |= STATTYPE_DETAILED;
  cvt->StatType = cvt->Nodelst[0].StatType = t;
  static const char* const echo[] = {"", "Detailed", "Cumulative", "Cumulative, Detailed"};
  // The mask serves as the index, which needs STATTYPE_DETAILED to be 1 and STATTYPE_CUMULATIVE to
  // be 2.
  EchoString(c.s.name.c_str(), "StatType", "", echo[t]);
  return 0;
}

// Builds the node table from the NODES list. Entry 0 is the local node, partly filled by earlier
// rules, and the others are added behind it. A name without a usable definition is logged and
// passed over, so no bad node stops the start. It runs last in the table because it copies the
// paths and the statistics type of node 0 and cvt.
int ruleNodes(Ctx& c) {
  std::string list = c.s.text("NODES", "", 9599);
  StrRemoveSpaces(list.data());
  // StrRemoveSpaces shortens the text in place without telling the string, so the length is set
  // again before anything is appended.
  list.resize(std::strlen(list.c_str()));
  EchoString(c.s.name.c_str(), "Nodes", "", list.c_str());
  cvt->NbNode = 1;
  copyText(cvt->Nodelst[0].NodeName, 64, "LocalNode");
  // SQL optimization needs an optimizer node, so its name is added even when the list does not
  // contain it. A second mention is dropped by the duplicate test below.
  if (cvt->OptimizeSQL) list += ",SQLOPTIMIZER";
  bool optimizerSeen = false;
  size_t from = 0;
  // An empty list still makes one pass with an empty name, which is skipped. After the last name
  // `from` is set to size + 1 and ends the loop.
  while (from <= list.size()) {
    size_t comma = list.find(',', from);
    std::string name = list.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    from = comma == std::string::npos ? list.size() + 1 : comma + 1;
    if (name.empty() || !strcasecmp(name.c_str(), "LocalNode")) continue;
    bool known = false;
    for (int n = 0; n < cvt->NbNode; ++n)
      if (!strcasecmp(cvt->Nodelst[n].NodeName, name.c_str())) known = true;
    if (known) continue;
    // Any name that begins with these 12 letters is an optimizer node, and just the first one with
    // a valid port is accepted.
    bool optimizer = !strncasecmp(name.c_str(), "SQLOPTIMIZER", 12);
    if (optimizer && optimizerSeen) continue;
    if (cvt->NbNode >= kMaxNodes) {
      LogWriteF("O0135W Maximum number of Nodes reached: %s is discarded", name.c_str());
      continue;
    }
    Section node{c.s.ini, "NODE " + name};
    // The port is mandatory. A bad or missing one becomes 0, is echoed as such, and the node is
    // left out.
    int port = ProfileReadInt(node.name.c_str(), "PORT", c.s.ini);
    if (!validPort(port)) {
      LogWriteF("O0128W Invalid Port specified for Node: %s", name.c_str());
      port = 0;
    }
    EchoInt(node.name.c_str(), "Port", 0, port);
    if (port == 0) {
      LogWriteF("O0129W No definition found for Node: %s", name.c_str());
      continue;
    }
    // Set only after the port check, so an optimizer without a valid port does not block the next
    // one.
    if (optimizer) optimizerSeen = true;
    // The id equals the index in the table. Names passed over do not use up a number, so the
    // entries stay without gaps.
    int id = cvt->NbNode;
    Nodelst& e = cvt->Nodelst[id];
    e.NodeId = id;
    e.Port = static_cast<uint16_t>(port);
    e.StatType = cvt->StatType;
    copyText(e.NodeName, sizeof e.NodeName, name);
    std::string host = node.text("HOST", "", 63);
    if (host.empty()) {
      LogWriteF("O0136W The Node defined with the name %s does not have a Host parameter, %s will be used as Host",
                name.c_str(), name.c_str());
      host = name;
    }
    copyText(e.Host, sizeof e.Host, host);
    EchoString(node.name.c_str(), "Host", name.c_str(), e.Host);
    // An optimizer node has no database of its own, so paths and environment are read for the
    // other nodes only.
    if (optimizer) {
      e.IsSqlOptimizer = 1;
    } else {
      std::string path = node.text("DATABASEPATH", "", 255);
      if (path.empty()) {
        path = cvt->Nodelst[0].DatabasePath;
        LogWriteF("O0130W No DatabasePath specified for Node: %s", name.c_str());
      }
      copyText(e.DatabasePath, sizeof e.DatabasePath, path);
      EchoString(node.name.c_str(), "DatabasePath", "none", e.DatabasePath);
      copyText(e.PassEnv, sizeof e.PassEnv, node.text("PASSENV", "", 1023));
      EchoString(node.name.c_str(), "PassEnv", "", e.PassEnv);
      copyText(e.AuditLogPath, sizeof e.AuditLogPath,
               node.text("AUDITLOGPATH", cvt->Nodelst[0].AuditLogPath, 255));
      if (e.AuditLogPath[0]) EchoString(node.name.c_str(), "AuditLogPath", cvt->Nodelst[0].AuditLogPath, e.AuditLogPath);
    }
    e.NodeState = 0;
    e.NbSvr = 0;
    // Counted last, when the entry is complete.
    ++cvt->NbNode;
  }
  return 0;
}

// The manager section in reading order.
const Row kMainRows[] = {
    special(ruleIniEcho),
    special(ruleHostName),
    special(ruleBindToAdapters),
    special(ruleSupport),
    special(ruleConnection),
    special(rulePort),
    number("MAXVMEM", "MaxVMem", -1, [](CVT* t) { return &t->MaxVMem; }, 0),
    boolean("NOWATCHDOG", "NoWatchDog", "FALSE", Form::Strict, [](CVT* t) { return &t->NoWatchDog; }),
    number("ODDBMAXSERVER", "ODDBMaxServer", 0, [](CVT* t) { return &t->Nodelst[0].ODDBMaxServer; }, 0),
    special(ruleOddbMaxCache),
    number("ODDBLOGLEVEL", "ODDBLogLevel", 2, [](CVT*) { return &OddbLogLevel; }),
    special(ruleDatabaseName),
    text("PRIMARYDB", "PrimaryDB", "", 255, [](CVT* t) { return t->PrimaryDB; }, kLower),
    text("SNAPSHOTPATH", "SnapShotPath", "", 255, noText),
    special(ruleSnapshot),
    special(ruleDatabasePath),
    boolean("SHARESERVER", "ShareServer", "False", Form::NotFalse, [](CVT* t) { return &t->ShareServer; }),
    boolean("RECOVER", "Recover", "False", Form::NotFalse, [](CVT* t) { return &t->Recover; }),
    boolean("TMPAUTODEL", "TMPAUTODEL", "False", Form::NotFalse, [](CVT* t) { return &t->TmpAutoDel; }),
    text("AUDITLOGPATH", "AuditLogPath", "", 255, [](CVT* t) { return t->Nodelst[0].AuditLogPath; }, kEchoWhenSet),
    special(ruleRunMode),
    special(ruleOddbPriorityGroup),
    special(ruleSessionAdmin),
    text("PASSENV", "PassEnv", "", 1023, [](CVT* t) { return t->PassEnv; }),
    special(ruleBoundUsers),
    special(ruleStartPort),
    text("AGGREGATECONFIGFILE", "AggregateConfigFile", "", 255, noText, kSqlOptOnly),
    number("TRACELEVEL", "TraceLevel", 0, [](CVT*) { return &traceLevelRead; }, 0, 255,
           "O0124W Invalid TraceLevel specified"),
    special(ruleTraceLevel),
    number("STARTSKARENGTIMEOUT", "StartSkarEngTimeOut", 0, noInt),
    boolean("OPTIMIZESQL", "OptimizeSQL", "False", Form::Yes, [](CVT* t) { return &t->OptimizeSQL; }),
    special(ruleOptimizeLog),
    number("OBJECT2GARBAGEDELAY", "Object2GarbageDelay", 900, [](CVT* t) { return &t->Object2GarbageDelay; }, 0),
    special(ruleSessionObjectsMaxSize),
    number("SQLHARDKILLGRACEPERIOD", "SQLHardKillGracePeriod", 60, [](CVT* t) { return &t->SQLHardKillGracePeriod; },
           0),
    special(ruleStatType),
    number("STATINTERVAL", "StatInterval", 1800, [](CVT* t) { return &t->StatInterval; }, 5, INT_MAX,
           "O0126W Invalid StatInterval specified"),
    number("SECURITYLEVEL", "SecurityLevel", 1, [](CVT* t) { return &t->SecurityLevel; }),
    number("INTEGERDIVISIONSCALE", "IntegerDivisionScale", 0, [](CVT* t) { return &t->IntegerDivisionScale; }, 0, 31,
           nullptr, kEchoRaw),
    number("FETCHTIMEOUT", "FetchTimeOut", 900, [](CVT* t) { return &t->FetchTimeOut; }, 0, INT_MAX,
           "O0131W Invalid FetchTimeout specified"),
    number("FETCHEXCLUSIVETIMEOUT", "FetchExclusiveTimeOut", 15, [](CVT* t) { return &t->FetchExclusiveTimeOut; }, 0,
           INT_MAX, "O0132W Invalid FetchExclusiveTimeout specified"),
    number("PRIVATEUPDATETIMEOUT", "PrivateUpdateTimeOut", 900, [](CVT* t) { return &t->PrivateUpdateTimeOut; }, 0,
           INT_MAX, "O0138W Invalid PrivateUpdateTimeout specified"),
    number("PRIVATEUPDATEEXCLUSIVETIMEOUT", "PrivateUpdateExclusiveTimeOut", 60,
           [](CVT* t) { return &t->PrivateUpdateExclusiveTimeOut; }, 0, INT_MAX,
           "O0139W Invalid PrivateUpdateExclusiveTimeout specified"),
    number("BOUNDUSERTIMEOUT", "BoundUserTimeOut", 900, [](CVT* t) { return &t->BoundUserTimeOut; }, 0),
    number("BOUNDUSEREXCLUSIVETIMEOUT", "BoundUserExclusiveTimeOut", 900,
           [](CVT* t) { return &t->BoundUserExclusiveTimeOut; }, 0, INT_MAX,
           "O0140W Invalid BoundUserExclusiveTimeout specified"),
    number("STARTUPNBRETRY", "StartupNbRetry", 5, [](CVT* t) { return &t->StartupNbRetry; }, 0, INT_MAX,
           "O0133W Invalid StartupNbRetry specified: must be greater than or equal to 0"),
    number("STARTUPDELAY", "StartupDelay", 0, [](CVT* t) { return &t->StartupDelay; }, 0),
    number("STARTUPTIMERETRY", "StartupTimeRetry", 3600, [](CVT* t) { return &t->StartupTimeRetry; }, 60, INT_MAX,
           "O0134W Invalid StartupTimeRetry specified: must be more than 60 (sec)"),
    special(ruleNodes),
};

// Context for the non-persistent change users' reloads.
std::string& usersSection() {
  static std::string s;
  return s;
}
std::string& usersIni() {
  static std::string s;
  return s;
}

// Empty values are not shown. For a secret the key appears with an empty value, so the log tells
// that it is set but not what it is.
void echoLdap(const char* sec, const char* key, const char* value, bool secret) {
  if (!*value) return;
  EchoString(sec, key, "", secret ? "" : value);
}

}  // namespace

void EchoString(const char* section, const char* key, const char* def, const char* value) {
  std::fprintf(stderr, "[%s] %-19s =%-10s (default=%s)\n", section, key, value, def);
}

void EchoInt(const char* section, const char* key, int def, int value) {
  std::fprintf(stderr, "[%s] %-19s =%-10d (default=%d)\n", section, key, value, def);
}

// Takes the first SUPPORT token with a value; "SUPPORT:" alone, eight characters, is passed over.
// `out` is empty on failure, and the reason goes to standard error because no log file can be
// located yet.
int GetSupportDir(char* out, size_t size) {
  if (size) out[0] = '\0';
  std::vector<std::string> tokens;
  bool tooLong = false;
  if (!corvaneTokens(&tokens, &tooLong)) {
    std::fputs(tooLong ? "O0306E CORVANE environment variable is longer than 1399 characters\n"
                       : "O0306E Cannot find CORVANE environment variable\n",
               stderr);
    return 0;
  }
  for (const std::string& t : tokens) {
    std::string u = upperKey(t);
    if (u.rfind("SUPPORT:", 0) == 0 && u.size() > 8) {
      copyText(out, size, u.substr(8));
      return 1;
    }
  }
  std::fputs("O0307E Cannot find parameter SUPPORT in CORVANE environment variable\n", stderr);
  return 0;
}

// Gives back the folder, not the full path; callers append the file name themselves. The file is
// opened and closed just to prove that it can be read. `out` may already be filled when the result
// is 0, so the result has to be tested.
int GetIniFilePath(char* out, size_t outSize, const char* fileName) {
  char folder[kCorvaneMax + 1];
  if (!GetSupportDir(folder, sizeof folder)) return 0;
  // The folder must fit into `out` with its terminator, otherwise copyText would cut it and name
  // another folder.
  if (std::strlen(folder) + std::strlen(fileName) > 1024 || std::strlen(folder) >= outSize) {
    std::fprintf(stderr, "File location: %s is to long\n", folder);
    return 0;
  }
  copyText(out, outSize, folder);
  std::string path = std::string(folder) + "/" + fileName;
  int fd;
  {
    HandleLock hold;
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (fd < 0) {
    std::fprintf(stderr, "O0305E Cannot open configuration file %s\n", path.c_str());
    return 0;
  }
  close(fd);
  return 1;
}

int PathJoin(char* dst, size_t size, const char* dir, const char* name) {
  std::snprintf(dst, size, "%s/%s", dir, name);
  return 1;
}

// Looks up one item, first in CORVANE and then in the "Connection" section of corvane.ini.
// `format` gives the key before the colon and the type by its last character: a final 'u' writes
// an int, anything else a text of up to 260 bytes, so `out` must be of matching type and size. The
// key has to be in upper case, since the tokens are compared that way.
int GetConnectionItem(const char* connection, const char* format, void* out) {
  std::string fmt = format;
  std::string key = fmt.substr(0, fmt.find(':'));
  bool isNumber = !fmt.empty() && fmt.back() == 'u';
  std::vector<std::string> tokens;
  bool tooLong = false;
  if (corvaneTokens(&tokens, &tooLong)) {
    for (const std::string& t : tokens) {
      std::string u = upperKey(t);
      // The colon is part of the comparison, so the key SUPPORT does not match a token beginning
      // with "SUPPORTX:".
      if (u.size() <= key.size() || u.compare(0, key.size() + 1, key + ":") != 0) continue;
      std::string value = u.substr(key.size() + 1);
      if (isNumber) {
        *static_cast<int*>(out) = std::atoi(value.c_str());
      } else {
        copyText(static_cast<char*>(out), 260, value);
      }
      // A token in CORVANE counts as found even with an empty value, and the file is then not
      // consulted.
      return 1;
    }
  } else if (tooLong) {
    std::fputs("O0306E CORVANE environment variable is longer than 1399 characters\n", stderr);
    return 0;
  }
  char folder[1025];
  if (!GetIniFilePath(folder, sizeof folder, "corvane.ini")) {
    if (isNumber) *static_cast<int*>(out) = -1;
    return 0;
  }
  std::string ini = std::string(folder) + "/corvane.ini";
  std::string section = std::string("Connection ") + connection;
  if (isNumber) {
    int v = ProfileReadInt(section.c_str(), key.c_str(), ini.c_str());
    *static_cast<int*>(out) = v;
    // ProfileReadInt's -1 stands for not found, so an item really set to -1 is reported as missing
    // too.
    return v == -1 ? 0 : 1;
  }
  return ProfileGetString(section.c_str(), key.c_str(), "", static_cast<char*>(out), 260, ini.c_str()) > 0 ? 1 : 0;
}

// Goes through kMainRows from top to bottom. The order is part of the logic, because several rules
// use what earlier rows stored, so a row must not be moved without checking this. Returns 0, or -1
// from the first special rule that fails; what was stored until then stays in cvt.
int ReadMainSection(const char* iniPath) {
  TRACE_IN("ReadMainSection(%s) Start:\n", iniPath);
  Ctx c{{iniPath, std::string("SKARVEL ") + cvt->Section}, !strncasecmp(cvt->Section, "SQLOPTIMIZER", 12)};
  cvt->Nodelst[0].NodeId = 0;
  cvt->Nodelst[0].NodeState = NODE_CONNECT;
  cvt->Nodelst[0].CommLost = 0;
  for (const Row& r : kMainRows) {
    // Such rows exist only for an optimizer section; elsewhere their keys are neither read nor
    // echoed.
    if ((r.flags & kSqlOptOnly) && !c.sqlOptimizer) continue;
    if (r.kind == Kind::Special) {
      if (r.special(c) < 0) return -1;
    } else {
      applyRow(r, c);
    }
  }
  if (cvt->OptimizeSQL) cvt->SqlOptimizerActive = 1;
  TRACE_OUT("ReadMainSection() End: rc = 0\n");
  return 0;
}

// Reads the classes and their subclasses, one possible subclass per pair of class and node, and
// checks the features that depend on them. Returns the number of subclasses or -1. Needs the
// results of ReadMainSection, and NbSubClass is set only after the loop, so a failure inside it
// leaves the old count beside partly new entries.
int ReadClassSections(const char* iniPath) {
  TRACE_IN("ReadClassSections(%s) Start:\n", iniPath);
  Section s{iniPath, std::string("SKARVEL ") + cvt->Section};
  const char* sec = s.name.c_str();
  int loginClass = s.boolean("LOGINCLASS", "False", Form::Yes);
  EchoString(sec, "LoginClass", "False", boolText(loginClass));
  std::string classes = s.text("CLASSES", "", 255);
  StrRemoveSpaces(classes.data());
  classes.resize(std::strlen(classes.c_str()));
  EchoString(sec, "Classes", "", classes.c_str());
  std::vector<std::string> names;
  for (size_t from = 0; from <= classes.size();) {
    size_t comma = classes.find(',', from);
    std::string name = classes.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    from = comma == std::string::npos ? classes.size() + 1 : comma + 1;
    // Empty names are ignored, and names beyond kMaxClasses are dropped without a message.
    if (!name.empty() && names.size() < static_cast<size_t>(kMaxClasses)) names.push_back(name);
  }
  cvt->NbClass = 0;
  for (size_t k = 0; k < names.size(); ++k) {
    Classlst& e = cvt->Classlst[k];
    copyText(e.ClassName, sizeof e.ClassName, names[k]);
    e.ClassId = static_cast<int>(k);
    e.StatType = cvt->StatType;
    // In PublicUpdate mode the last class in the list is the one that updates, so the order of
    // CLASSES matters.
    e.IsUpdateClass = k + 1 == names.size() && cvt->RunMode == RUNMODE_PUBLICUPDATE;
    ++cvt->NbClass;
  }
  int count = 0;
  bool updateSeen = false;
  int regular = 0, oddb = 0;
  for (int k = 0; k < cvt->NbClass; ++k) {
    // Relies on unused node entries having NodeId -1, which marks the end of the table.
    for (int n = 0; n < kMaxNodes && cvt->Nodelst[n].NodeId != -1; ++n) {
      const Nodelst& node = cvt->Nodelst[n];
      if (node.IsSqlOptimizer) continue;
      // The local node uses the short form. For class A the headers are "SUBCLASS A" for node 0
      // and "SUBCLASS N1 A" for a node named N1.
      std::string header = n == 0 ? std::string("SUBCLASS ") + cvt->Classlst[k].ClassName
                                  : std::string("SUBCLASS ") + node.NodeName + " " + cvt->Classlst[k].ClassName;
      Section sub{iniPath, header};
      const char* subsec = sub.name.c_str();
      int engines = sub.number("NUMBEROFENGINES", 0);
      EchoInt(subsec, "NumberOfEngines", 0, engines);
      int isOddb = 0;
      char ldap[10][256] = {};
      static const char* const ldapKeys[10] = {"LDAPHOST", "LDAPBASEDN", "LDAPROLE", "LDAPBINDINGS", "LDAPMODE",
                                               "LDAPSERVICEUSER", "LDAPSERVICEPASSWORD", "LDAPDOMAIN", "LDAPCNALIAS",
                                               "LDAPPATH"};
      if (cvt->RunMode == RUNMODE_ODDB) {
        isOddb = sub.boolean("ODDBSUBCLASS", "False", Form::Yes);
        EchoString(subsec, "ODDBSubClass", "False", boolText(isOddb));
        if (isOddb) {
          for (int i = 0; i < 10; ++i) {
            copyText(ldap[i], sizeof ldap[i], sub.text(ldapKeys[i], "", 255));
            // Index 6 is LDAPSERVICEPASSWORD, whose value must not reach the echo. Reordering
            // ldapKeys would require changing this number and ldapFields.
            echoLdap(subsec, ldapKeys[i], ldap[i], i == 6);
          }
        }
      }
      // No engines and no ODDB mark means that this pair of class and node is simply not defined.
      if (engines == 0 && !isOddb) continue;
      if (count >= kMaxSubClasses) {
        LogWriteF("O0148W Maximum number of SubClasses reached: %s is discarded", subsec);
        continue;
      }
      std::string delta = sub.text("DELTAPATH", ".", 255);
      EchoString(subsec, "DeltaPath", ".", delta.c_str());
      // The updating class may be defined on one node only, and a second definition is fatal. Its
      // number of engines is corrected to 1 with a warning.
      if (cvt->Classlst[k].IsUpdateClass) {
        if (updateSeen) {
          LogWriteF("O0147E Second Definition of an Updatable Subclass: %s", subsec);
          return -1;
        }
        updateSeen = true;
        if (engines != 1) {
          LogWrite("O0150W NumberOfEngines defaults to 1 for PublicUpdate Subclass.");
          engines = 1;
        }
      }
      // An ODDB subclass runs no engines of its own, so a number given for it is treated as an
      // error and not ignored.
      if (isOddb && engines) {
        LogWriteF("O0153E ODDB SubClass <%s> must have NUMBEROFENGINES=0", subsec);
        return -1;
      }
      if (cvt->RunMode == RUNMODE_ODDB) {
        // Counts the two sorts for the checks after the loop. In ODDB mode a subclass that reaches
        // this point with engines is a regular one.
        if (engines) ++regular;
        else ++oddb;
      } else {
        ++regular;
      }
      // `count` grows only at the end of the pass, so this entry is not part of the table until
      // all its values are accepted.
      SubClasslst& e = cvt->SubClasslst[count];
      e.IsODDB = isOddb;
      e.ClassId = e.SvrType = k;
      e.SubClassId = count;
      e.NodeId = n;
      e.NbSvr = 0;
      e.StatType = cvt->StatType;
      copyText(e.DeltaPath, sizeof e.DeltaPath, delta);
      copyText(e.PassEnv, sizeof e.PassEnv, sub.text("PASSENV", "", 1023));
      EchoString(subsec, "PassEnv", "", e.PassEnv);
      char* ldapFields[10] = {e.LDAPHOST, e.LDAPBASEDN, e.LDAPROLE, e.LDAPBINDINGS, e.LDAPMODE,
                              e.LDAPSERVICEUSER, e.LDAPSERVICEPASSWORD, e.LDAPDOMAIN, e.LDAPCNALIAS, e.LDAPPATH};
      for (int i = 0; i < 10; ++i) copyText(ldapFields[i], 256, ldap[i]);
      e.NumberOfEngines = e.ConfiguredEngines = engines;
      // A regular subclass needs 1 to 50 engines; here, unlike with most numbers, a wrong value
      // stops the start instead of taking a default.
      if (!isOddb && (engines < 1 || engines > 50)) {
        LogWriteF("O0143E Invalid NumberOfEngines definition for: %s", subsec);
        return -1;
      }
      e.MaxDeltaFileSize = sub.number("MAXDELTAFILESIZE", 2000);
      EchoInt(subsec, "MaxDeltaFileSize", 2000, e.MaxDeltaFileSize);
      if (e.MaxDeltaFileSize < 0) {
        LogWriteF("O0144E Invalid MaxDeltaFileSize definition for: %s", subsec);
        return -1;
      }
      e.MaxDeltaFileRatio = sub.number("MAXDELTAFILERATIO", 0);
      EchoInt(subsec, "MaxDeltaFileRatio", 0, e.MaxDeltaFileRatio);
      if (e.MaxDeltaFileRatio < 0 || e.MaxDeltaFileRatio > 100) {
        LogWriteF("O0145E Invalid MaxDeltaFileRatio definition for: %s", subsec);
        return -1;
      }
      e.RescheduleTimeOut = sub.number("RESCHEDULETIMEOUT", 15);
      // The values 1 to 4 are replaced by 15 with a warning, while 0 is kept as written.
      if (e.RescheduleTimeOut >= 1 && e.RescheduleTimeOut <= 4) {
        LogWriteF("O0146W Invalid RescheduleTimeout definition for: %s", subsec);
        e.RescheduleTimeOut = 15;
      }
      EchoInt(subsec, "RescheduleTimeOut", 15, e.RescheduleTimeOut);
      int vmem = sub.number("MAXVMEM", -1);
      // A missing or negative value falls back to the manager's own limit; an explicit 0 overrides
      // it. The echo shows the number read and not the inherited one.
      e.MaxVMem = vmem >= 0 ? vmem : cvt->MaxVMem;
      EchoInt(subsec, "MaxVMem", -1, vmem);
      e.Cache = sub.number("CACHE", 128);
      e.CacheCurrent = e.Cache;
      EchoInt(subsec, "Cache", 128, e.Cache);
      ++count;
    }
  }
  cvt->NbSubClass = count;
  // In ODDB mode a lone subclass is marked as ODDB itself. The counters are left as they are, so
  // the check for a regular subclass below still sees it as regular.
  if (cvt->RunMode == RUNMODE_ODDB && count == 1) cvt->SubClasslst[0].IsODDB = 1;
  int ldapFeature = s.boolean("LDAPFEATURE", "FALSE", Form::Yes);
  if (ldapFeature) EchoString(sec, "LDAPFeature", "FALSE", "True");
  cvt->SSLFeature = s.boolean("SSLFEATURE", "FALSE", Form::Yes);
  if (cvt->SSLFeature) EchoString(sec, "SSLFeature", "FALSE", "True");
  cvt->PCIFeature = s.boolean("PCIFEATURE", "FALSE", Form::Yes);
  if (cvt->PCIFeature) EchoString(sec, "PCIFeature", "FALSE", "True");
  // Both features need TLS, and the test is whether SslEnabled is set, whatever the message says
  // about the system. SockInitSSL must therefore have run before, and an empty SERVERCERT is
  // enough to end here.
  if (!SslEnabled) {
    if (cvt->SSLFeature) {
      LogWrite("O0163E SSLFeature not supported on this OS");
      return -1;
    }
    if (cvt->PCIFeature) {
      LogWrite("O0164E PCIFeature not supported on this OS");
      return -1;
    }
  }
  // The requirements are tested one after the other, and the first one not met ends the start with
  // its own message.
  if (cvt->PCIFeature) {
    if (!cvt->SSLFeature) {
      LogWrite("O0165E PCIFeature requires SSLFeature");
      return -1;
    }
    if (!(cvt->StatType & STATTYPE_DETAILED)) {
      LogWrite("O0168E PCIFeature requires StatType=DETAILED");
      return -1;
    }
    copyText(cvt->PCIHost, sizeof cvt->PCIHost, s.text("PCIHOST", "", 63));
    StrRemoveSpaces(cvt->PCIHost);
    EchoString(sec, "PCIHost", "", cvt->PCIHost);
    if (!cvt->PCIHost[0]) {
      LogWrite("O0166E PCIFeature requires PCIHost");
      return -1;
    }
    int port = ProfileReadInt(sec, "PCIPORT", iniPath);
    // A missing port is turned into 0, so it is echoed as the default and then refused by the
    // range test.
    if (port == -1) port = 0;
    EchoInt(sec, "PCIPort", 0, port);
    if (port < 1 || port > 65400) {
      LogWrite("O0167E PCIFeature requires PCIPort");
      return -1;
    }
    cvt->PCIPort = static_cast<uint16_t>(port);
    if (!cvt->Nodelst[0].AuditLogPath[0]) {
      LogWrite("O0169E PCIFeature requires a valid AuditLogPath");
      return -1;
    }
  }
  struct Flag {
    const char* key;
    const char* echo;
    const char* def;
    int* field;
  };
  // Each entry carries the address of its field, so one loop reads the three settings. They are
  // echoed only when true, including those that are true by default.
  for (const Flag& f : {Flag{"KEEPDMLSTATEMENTHISTORY", "KeepDMLStatementHistory", "FALSE", &cvt->KeepDMLStatementHistory},
                        Flag{"NPUONHEAVIESTONLY", "NPUOnHeaviestOnly", "TRUE", &cvt->NPUOnHeaviestOnly},
                        Flag{"TUONHEAVIESTONLY", "TUOnHeaviestOnly", "TRUE", &cvt->TUOnHeaviestOnly}}) {
    *f.field = s.boolean(f.key, f.def, Form::Yes);
    if (*f.field) EchoString(sec, f.echo, f.def, "True");
  }
  // These checks need the complete picture and so stand after the loop.
  if (count == 0) {
    LogWrite("O0151E No SubClass definition found.");
    return -1;
  }
  if (cvt->RunMode == RUNMODE_PUBLICUPDATE && !updateSeen) {
    LogWrite("O0149E No Update SubClass definition found for mode PublicUpdate.");
    return -1;
  }
  if (cvt->RunMode == RUNMODE_ODDB) {
    if (regular == 0) {
      LogWrite("O0154E ODDB Runmode requires a non-ODDB SubClass");
      return -1;
    }
    // With several subclasses in ODDB mode it must be clear which one is the ODDB subclass; a
    // single one was marked above.
    if (count > 1 && oddb == 0) {
      LogWrite("O0162E ODDB configuration must define ODDB SubClass or only have one SubClass");
      return -1;
    }
  }
  cvt->LoginClassEnabled = 0;
  if (loginClass) {
    // The updating class does not count for logins, so PublicUpdate needs one class more. With two
    // classes there, 2 > 2 fails and the login class stays off with a warning.
    int classesNeeded = cvt->RunMode == RUNMODE_PUBLICUPDATE ? 2 : 1;
    if (cvt->NbClass > classesNeeded && regular > 1)
      cvt->LoginClassEnabled = 1;
    else
      LogWrite("O0152W SubClass defined insufficient to enable a Login SubClass.");
  }
  TRACE_OUT("ReadClassSections() End: rc = %d\n", count);
  return count;
}

// Replaces the list of bound users by the one in the configuration and returns 1 when the list is
// not empty afterwards. A null `section` reads again with the section and file of the last call
// that gave them. `errorText` is written only when the user file cannot be opened, and the caller
// frees it.
int ReadNonPersistentChangeUsers(const char* section, const char* iniPath, char** errorText) {
  if (section) {
    usersSection() = section;
    usersIni() = iniPath;
  }
  Section s{usersIni().c_str(), usersSection()};
  std::vector<std::string> names;
  // A configured file takes precedence; the inline list is then not read at all.
  std::string file = s.text("NONPERSISTENTCHANGEUSERSCONFIGFILE", "", 16383);
  if (!file.empty()) {
    EchoString(s.name.c_str(), "NonPersistentChangeUsersConfigFile", "", file.c_str());
    FILE* f = ProfileFopen(file.c_str(), "r", 3);
    // errno is saved at once, because ProfileRelease could change it before the message is made.
    int err = errno;
    ProfileRelease(3);
    if (!f) {
      char text[20000];
      std::snprintf(text, sizeof text, "Error Opening file %s. errno = %d %s", file.c_str(), err, std::strerror(err));
      *errorText = strdup(text);
      // Returns before the list is touched, so a failed reload keeps the current users.
      return 0;
    }
    char line[300];
    while (std::fgets(line, sizeof line, f)) {
      StrRemoveSpaces(line);
      if (*line) names.push_back(line);
    }
    std::fclose(f);
  } else {
    std::string list = s.text("NONPERSISTENTCHANGEUSERS", "", 16383);
    if (!list.empty()) {
      StrRemoveSpaces(list.data());
      list.resize(std::strlen(list.c_str()));
      StrUpper(list.data());
      EchoString(s.name.c_str(), "NonPersistentChangeUsers", "", list.c_str());
      // Two commas in a row give an empty piece, which is skipped.
      for (size_t from = 0; from < list.size();) {
        size_t comma = list.find(',', from);
        if (comma == std::string::npos) comma = list.size();
        if (comma > from) names.push_back(list.substr(from, comma - from));
        from = comma + 1;
      }
    }
  }
  // Taken after the names have been read, so other threads do not wait for the file. From here to
  // the return the list is taken apart and rebuilt.
  MutexGuard hold(&cvt->BoundUsersMutex);
  BoundUser* kept = nullptr;
  // Points to the link where the next entry goes, so the first and the later entries are appended
  // in the same way.
  BoundUser** keptTail = &kept;
  BoundUser* old = cvt->BoundUsers;
  cvt->BoundUsers = nullptr;
  while (old) {
    BoundUser* next = old->Next;
    // Context entries do not come from the configuration, so they survive a reload, in their old
    // order and ahead of the configured users.
    if (old->IsContext) {
      old->Next = nullptr;
      *keptTail = old;
      keptTail = &old->Next;
    } else {
      bool stays = false;
      // Compared without regard to case, because inline names are upper-cased while names from the
      // file are kept as written. Server contexts are removed only for a user who is gone from the
      // new list; the entry itself is freed in either case and made anew below.
      for (const std::string& n : names) stays = stays || !strcasecmp(n.c_str(), old->Name);
      if (!stays) RemoveServerContexts(old->Name, 0, 0);
      std::free(old->Name);
      std::free(old);
    }
    old = next;
  }
  for (const std::string& n : names) {
    // calloc leaves Next null, which ends the list, and IsContext 0, which marks the entry as
    // configured for the next reload.
    auto* u = static_cast<BoundUser*>(std::calloc(1, sizeof(BoundUser)));
    u->Name = strdup(n.c_str());
    *keptTail = u;
    keptTail = &u->Next;
  }
  cvt->BoundUsers = kept;
  return kept ? 1 : 0;
}

// Returns the number of subclasses, or -1 on failure. cvt->Section must be set before, since it
// names the section to read.
int ConfigRead() {
  TRACE_IN("ConfigRead() Start:\n");
  char folder[1025];
  if (!GetIniFilePath(folder, sizeof folder, "corvane.ini")) return -1;
  std::string ini = std::string(folder) + "/corvane.ini";
  int rc = ReadMainSection(ini.c_str());
  // An agent has no classes, so its result is that of the main section: 0 or -1, not a count.
  if (cvt->IsAgent) return rc;
  if (rc < 0) return -1;
  rc = ReadClassSections(ini.c_str());
  TRACE_OUT("ConfigRead() End: rc = %d\n", rc);
  return rc;
}
