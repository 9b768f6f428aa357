// The agent's configuration section, as one table of rows read in order.
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "skarvel/agent/agent.h"
#include "skarvel/logger.h"
#include "skarvel/profileapi.h"
#include "skarvel/skarvel.h"
#include "skarvel/srvcfg.h"

namespace {

constexpr int kDefaultPort = 1285;
constexpr int kDefaultStartPort = 16162;

std::vector<std::string>& priorityList() {
  static std::vector<std::string> list;
  return list;
}
std::string& aggregateConfigFile() {
  static std::string file;
  return file;
}

struct Ctx {
  std::string section;
  const char* ini;
  bool optimizer;
  bool priorityIsList = false;
};

std::string textKey(const Ctx& c, const char* key, size_t max) {
  std::vector<char> v(max + 1);
  ProfileGetString(c.section.c_str(), key, "", v.data(), v.size(), c.ini);
  return v.data();
}

std::string withoutBlanks(const std::string& s) {
  std::string out;
  for (char ch : s)
    if (!std::isspace(static_cast<unsigned char>(ch))) out += ch;
  return out;
}

int numberKey(const Ctx& c, const char* key) { return ProfileReadInt(c.section.c_str(), key, c.ini); }

void copyText(char* out, size_t size, const std::string& s) { std::snprintf(out, size, "%s", s.c_str()); }

const char* trueFalse(bool v) { return v ? "True" : "False"; }

void bindToAdapters(Ctx& c) {
  std::string v = withoutBlanks(textKey(c, "BINDTOADAPTERS", 1023));
  if (v.empty()) v = cvt->HostName;
  copyText(cvt->BindToAdapters, sizeof cvt->BindToAdapters, v);
  EchoString(c.section.c_str(), "BindToAdapters", cvt->HostName, cvt->BindToAdapters);
}

void port(Ctx& c) {
  int v = numberKey(c, "PORT");
  if (v < 1024 || v > 65400) {
    LogWrite("O0127W Invalid Port specified, 1024 < PORT < 65400");
    v = kDefaultPort;
  }
  cvt->Port = cvt->MgmtPort = cvt->Nodelst[0].Port = static_cast<uint16_t>(v);
  EchoInt(c.section.c_str(), "Port", kDefaultPort, v);
}

void maxVMem(Ctx& c) {
  int v = numberKey(c, "MAXVMEM");
  if (v < 0) v = -1;
  cvt->MaxVMem = v;
  EchoInt(c.section.c_str(), "MaxVMem", -1, v);
}

void noWatchDog(Ctx& c) {
  cvt->NoWatchDog = !strcasecmp(textKey(c, "NOWATCHDOG", 49).c_str(), "TRUE") ? 1 : 0;
  EchoString(c.section.c_str(), "NoWatchDog", "False", trueFalse(cvt->NoWatchDog));
}

void oddbPriority(Ctx& c) {
  const std::string v = withoutBlanks(textKey(c, "ODDBPRIORITY", 255));
  priorityList().clear();
  c.priorityIsList = !v.empty() && strcasecmp(v.c_str(), "FIFO") != 0;
  cvt->OddbPriorityMode = c.priorityIsList ? 1 : 0;
  copyText(cvt->ODDBPriorityGroup, sizeof cvt->ODDBPriorityGroup, c.priorityIsList ? v : "");
  if (c.priorityIsList) {
    size_t at = 0;
    while (at <= v.size()) {
      const size_t comma = v.find(',', at);
      const std::string item = v.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
      if (!item.empty()) priorityList().push_back(item);
      if (comma == std::string::npos) break;
      at = comma + 1;
    }
  }
  EchoString(c.section.c_str(), "ODDBPriority", "FIFO", c.priorityIsList ? v.c_str() : "FIFO");
}

void oddbWaitForCacheFit(Ctx& c) {
  const std::string v = textKey(c, "ODDBWAITFORCACHEFIT", 49);
  bool on = c.priorityIsList;
  if (!v.empty()) on = strcasecmp(v.c_str(), "FALSE") != 0 && strcasecmp(v.c_str(), "NO") != 0;
  cvt->OddbWaitForCacheFit = on ? 1 : 0;
  EchoString(c.section.c_str(), "ODDBWaitForCacheFit", trueFalse(c.priorityIsList), trueFalse(on));
}

void oddbMaxServer(Ctx& c) {
  int v = numberKey(c, "ODDBMAXSERVER");
  if (v < 0) v = 0;
  cvt->Nodelst[0].ODDBMaxServer = v;
  EchoInt(c.section.c_str(), "ODDBMaxServer", 0, v);
}

void oddbMaxCache(Ctx& c) {
  int v = numberKey(c, "ODDBMAXCACHE");
  if (v < 0) v = 0;
  cvt->ODDBMaxCache = cvt->Nodelst[0].ODDBMaxCache = v;
  EchoInt(c.section.c_str(), "ODDBMaxCache", 0, v);
}

void oddbLogLevel(Ctx& c) {
  int v = numberKey(c, "ODDBLOGLEVEL");
  if (v == -1 && !ProfileKeyExists(c.section.c_str(), "ODDBLOGLEVEL", c.ini)) v = 2;
  OddbLogLevel = v;
  EchoInt(c.section.c_str(), "ODDBLogLevel", 2, v);
}

void startPort(Ctx& c) {
  if (c.optimizer) {
    aggregateConfigFile() = textKey(c, "AGGREGATECONFIGFILE", 255);
    EchoString(c.section.c_str(), "AggregateConfigFile", "", aggregateConfigFile().c_str());
    return;
  }
  int v = numberKey(c, "STARTPORT");
  // Missing, and (left open) any other negative value: none.
  if (v < 0) v = 0;
  if ((v >= 1 && v <= 4999) || v > 65000) v = kDefaultStartPort;
  cvt->StartPort = static_cast<uint16_t>(v);
  EchoInt(c.section.c_str(), "StartPort", 0, v);
}

void traceLevel(Ctx& c) {
  int v = numberKey(c, "TRACELEVEL");
  if (v < 0 || v > 255) {
    LogWrite("O0124W Invalid TraceLevel specified");
    v = 0;
  }
  cvt->TraceLevel = v;
  EchoInt(c.section.c_str(), "TraceLevel", 0, v);
}

void startTimeOut(Ctx& c) {
  EchoInt(c.section.c_str(), "StartSkarEngTimeOut", 0, numberKey(c, "STARTSKARENGTIMEOUT"));
}

// The keys in reading order.
using Row = void (*)(Ctx&);
constexpr Row kRows[] = {
    bindToAdapters, port, maxVMem, noWatchDog, oddbPriority, oddbWaitForCacheFit, oddbMaxServer, oddbMaxCache,
    oddbLogLevel, startPort, traceLevel, startTimeOut,
};

}  // namespace

bool AgentIsSqlOptimizer(const char* agentName) { return !strncasecmp(agentName, "SQLOPTIMIZER", 12); }

const std::vector<std::string>& AgentPriorityList() { return priorityList(); }
const std::string& AgentAggregateConfigFile() { return aggregateConfigFile(); }

int ReadAgentSection(const char* agentName, const char* iniPath) {
  if (!cvt->HostName[0]) {
    char host[256] = "";
    gethostname(host, sizeof host - 1);
    copyText(cvt->HostName, sizeof cvt->HostName, std::string(host).substr(0, 63));
  }
  copyText(cvt->Nodelst[0].NodeName, sizeof cvt->Nodelst[0].NodeName, cvt->HostName);
  cvt->Nodelst[0].NodeId = 0;
  cvt->Nodelst[0].NodeState = 1;
  Ctx c{std::string("SKARVEL ") + agentName, iniPath, AgentIsSqlOptimizer(agentName)};
  aggregateConfigFile().clear();
  EchoString(c.section.c_str(), "corvane.ini", "", iniPath);
  for (Row row : kRows) row(c);
  return 0;
}
