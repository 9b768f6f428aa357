// Data source settings: one connect attempt's record gathered key by key
// from the arguments, the connection string, the data source's section of
// ODBC.INI and its section "default"; the value checks; the copy into the
// connection and its login record; the out connection string.
#include <odbcinst.h>
#include <strings.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/odbc/odbcdriver.h"

std::mutex& InstallerLock() {
  static std::mutex lock;
  return lock;
}

namespace {

constexpr uint32_t kStateIM008 = OdbcPack("IM008");

void copyCut(char* out, int32_t size, const char* text, int32_t length) {
  if (!text) text = "";
  int32_t n = CliStrnLen(text, length >= 0 && length < size - 1 ? length : size - 1);
  std::memcpy(out, text, size_t(n));
  out[n] = 0;
}

// An argument's length: SQL_NTS measured, below 1 absent (-1).
int32_t argumentLength(const char* text, int32_t length) {
  if (!text) return -1;
  if (length == SQL_NTS) return int32_t(std::strlen(text));
  return length;
}

bool equals(const char* value, const char* accepted) { return strcasecmp(value, accepted) == 0; }

// "0"/"1" style choices: the index of the accepted spelling's result, -1 when refused.
struct Choice {
  const char* spelling;
  int32_t result;
};

bool choose(const char* value, std::initializer_list<Choice> choices, int32_t* out) {
  for (const Choice& c : choices) {
    if (equals(value, c.spelling)) {
      *out = c.result;
      return true;
    }
  }
  return false;
}

// A signed 64-bit decimal that is not negative.
bool nonNegative(const char* value, int64_t* out) {
  const char* p = value;
  if (*p == '+') ++p;
  if (!*p) return false;
  int64_t number = 0;
  for (; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    if (number > (INT64_MAX - (*p - '0')) / 10) return false;
    number = number * 10 + (*p - '0');
  }
  *out = number;
  return true;
}

// The leading decimal number, 0 without one.
int32_t leadingNumber(const char* value) {
  int64_t number = 0;
  const char* p = value;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  for (; *p >= '0' && *p <= '9'; ++p) {
    number = number * 10 + (*p - '0');
    if (number > INT32_MAX) number = INT32_MAX;
  }
  return int32_t(negative ? -number : number);
}

int32_t installerRead(const char* section, const char* key, char* out) {
  std::lock_guard<std::mutex> held(InstallerLock());
  UWORD saved = ODBC_BOTH_DSN;
  bool restore = SQLGetConfigMode(&saved);
  SQLSetConfigMode(ODBC_BOTH_DSN);
  out[0] = 0;
  int n = SQLGetPrivateProfileString(section, key, "", out, kSettingTextSize, "ODBC.INI");
  if (n < 0) out[0] = 0;
  out[kSettingTextSize - 1] = 0;
  if (restore) SQLSetConfigMode(saved);
  return out[0] ? 0 : 100;
}

// The keys whose values are checked, in the order of the checks.
enum CheckedKey {
  kPort,
  kAccessMode,
  kAutoCommit,
  kAutoRefresh,
  kBulkInsert,
  kBulkInsertDelay,
  kReturnStatistics,
  kReturnDomainColumns,
  kMaxRowsAlert,
  kMaxStatements,
  kEnableTimeout,
  kPromptRole,
  kNoPrompt,
  kUtf8Data,
  kSsl,
  kCorvaneApp,
  kCheckedKeys
};

const char* const kCheckedNames[kCheckedKeys] = {
    "PORT",          "ACCESSMODE",     "AUTOCOMMIT",          "AUTOREFRESH",
    "BULKINSERT",    "BULKINSERTDELAY", "RETURNSTATISTICS",   "RETURNDOMAINCOLUMNS",
    "MAXROWSALERT",  "MAXSTATEMENTS",   "ENABLETIMEOUT",      "PROMPTROLE",
    "NOPROMPT",      "UTF8DATA",        "SSL",                "CORVANEAPP"};

// One value checked and stored; false when refused.
bool checkValue(int32_t key, const char* value, const OdbcConnection* dbc, OdbcConnectInfo* info) {
  int64_t number = 0;
  switch (key) {
    case kPort:
      info->Port = leadingNumber(value);
      return true;
    case kAccessMode:
      return choose(value, {{"READWRITE", 2}, {"0", 2}, {"READONLY", 1}, {"1", 1}},
                    &info->Transaction.ReadOnly);
    case kAutoCommit:
      return choose(value, {{"1", 1}, {"0", 2}}, &info->Transaction.AutoCommit);
    case kAutoRefresh:
      return choose(value, {{"0", 1}, {"1", 2}, {"2", 3}}, &info->Transaction.AutoRefresh);
    case kBulkInsert:
      if (dbc && dbc->bBulkInsert == 1) {
        info->bBulkInsert = 1;
        return true;
      }
      return choose(value, {{"0", 0}, {"1", 1}}, &info->bBulkInsert);
    case kBulkInsertDelay:
      if (!info->bBulkInsert) return true;
      if (!nonNegative(value, &number)) return false;
      info->BulkInsertDelay = int32_t(number);
      return true;
    case kReturnStatistics:
      return choose(value, {{"0", 0}, {"false", 0}, {"1", 1}, {"true", 1}},
                    &info->bReturnStatistics);
    case kReturnDomainColumns:
      return choose(value, {{"0", 0}, {"1", 1}}, &info->bReturnSqlColumns);
    case kMaxRowsAlert:
      return nonNegative(value, &info->Transaction.MaxRowsAlert);
    case kMaxStatements:
      if (!nonNegative(value, &number)) return false;
      info->MaximumStatements = int32_t(number);
      return true;
    case kEnableTimeout:
      return choose(value, {{"0", 0}, {"1", 1}}, &info->bEnableTimeout);
    case kPromptRole:
      return choose(value, {{"0", 0}, {"1", 1}}, &info->PromptRole);
    case kNoPrompt:
      return choose(value, {{"0", 0}, {"1", 1}}, &info->NoPrompt);
    case kUtf8Data:
      return choose(value,
                    {{"0", 0}, {"false", 0}, {"no", 0}, {"1", 1}, {"true", 1}, {"yes", 1}},
                    &info->bUTF8Data);
    case kSsl:
      return choose(value, {{"0", 0}, {"1", 1}}, &info->bSSL);
    case kCorvaneApp:
      info->bCorvaneApplication = std::strcmp(value, "1") == 0;
      return true;
    default:
      return true;
  }
}

// A value of the out string: quoted when it would not read back as it stands.
void appendValue(std::string& out, const char* value) {
  size_t n = std::strlen(value);
  bool quote = n && (std::strpbrk(value, ";'\"") || value[0] == ' ' || value[0] == '\t' ||
                     value[n - 1] == ' ' || value[n - 1] == '\t');
  if (!quote) {
    out += value;
    return;
  }
  out += '\'';
  for (const char* p = value; *p; ++p) {
    if (*p == '\'') out += '\'';
    out += *p;
  }
  out += '\'';
}

void appendPair(std::string& out, const char* key, const char* value, bool questionWhenEmpty) {
  out += key;
  out += '=';
  if (questionWhenEmpty && !value[0])
    out += '?';
  else
    appendValue(out, value);
  out += ';';
}

void finishOut(char* out, int32_t size, const std::string& text) {
  copyCut(out, size, text.c_str(), int32_t(text.size()));
}

}  // namespace

int32_t ReadDataSourceValue(DiagArea* area, const char* connection, const char* dsn,
                            const char* key, char* out) {
  out[0] = 0;
  if (connection && connection[0]) {
    int32_t found = CliKeyValueGet(out, connection, key);
    if (found == 0) return 0;
    if (found == -105 || found == -106) {
      out[0] = 0;
      if (area) DiagPostClientError(area, found, uint32_t(-1), key);
      return -1;
    }
    out[0] = 0;
  }
  if (dsn && dsn[0] && installerRead(dsn, key, out) == 0) return 0;
  return installerRead("default", key, out);
}

int32_t ReadConnectSettings(DiagArea* area, OdbcConnection* dbc, const char* connection,
                            int32_t connectionLength, const char* dsn, int32_t dsnLength,
                            const char* user, int32_t userLength, const char* password,
                            int32_t passwordLength, OdbcConnectInfo* info) {
  std::memset(info, 0, sizeof *info);
  std::strcpy(info->szODBCFile, "ODBC.INI");
  std::strcpy(info->szInstallationFile, "ODBCINST.INI");
  if (dbc) {
    info->Transaction.AutoCommit = dbc->RequestedAutocommit == SQL_AUTOCOMMIT_ON ? 1 : 2;
    info->Transaction.ReadOnly = dbc->RequestedAccessMode == SQL_MODE_READ_ONLY ? 1 : 2;
    info->Transaction.Isolation = dbc->RequestedIsolation == SQL_TXN_READ_COMMITTED    ? 3
                                  : dbc->RequestedIsolation == SQL_TXN_REPEATABLE_READ ? 4
                                  : dbc->RequestedIsolation == SQL_TXN_SERIALIZABLE    ? 5
                                                                                       : 0;
  }
  // The connection string, terminated.
  std::string text;
  if (connection && connectionLength == SQL_NTS) {
    text = connection;
  } else if (connection && connectionLength > 0) {
    try {
      text.assign(connection, size_t(CliStrnLen(connection, connectionLength)));
    } catch (...) {
      DiagPostState(area, kStateHY001);
      return -1;
    }
  }
  const char* string = text.c_str();

  int32_t n = argumentLength(dsn, dsnLength);
  bool dsnGiven = n >= 1;
  if (dsnGiven) copyCut(info->szDSN, kSettingTextSize, dsn, n);
  n = argumentLength(user, userLength);
  bool userGiven = n >= 0 && user;
  if (userGiven) copyCut(info->szUID, kSettingTextSize, user, n);
  n = argumentLength(password, passwordLength);
  bool passwordGiven = n >= 0 && password;
  if (passwordGiven) copyCut(info->szPassword, kSettingTextSize, password, n);
  if (n > 0) info->bPasswordProvided = 1;

  // The data source name comes from the string alone; it names the section.
  if (!dsnGiven && string[0]) {
    char value[kSettingTextSize];
    int32_t found = CliKeyValueGet(value, string, "DSN");
    if (found == -105 || found == -106) {
      DiagPostClientError(area, found, uint32_t(-1), "DSN");
      return -1;
    }
    if (found == 0) copyCut(info->szDSN, kSettingTextSize, value, -1);
  }
  const char* section = info->szDSN;
  auto read = [&](const char* key, char* field) {
    return ReadDataSourceValue(area, string, section, key, field);
  };
  if (!userGiven && read("UID", info->szUID) < 0) return -1;
  if (!passwordGiven) {
    // Found, even empty, in the string or the data source: a password was given.
    char value[kSettingTextSize];
    int32_t found = string[0] ? CliKeyValueGet(value, string, "PWD") : -104;
    if (found == -105 || found == -106) {
      DiagPostClientError(area, found, uint32_t(-1), "PWD");
      return -1;
    }
    if (found == 0) {
      copyCut(info->szPassword, kSettingTextSize, value, -1);
      info->bPasswordProvided = 1;
    } else if ((section[0] && installerRead(section, "PWD", info->szPassword) == 0) ||
               installerRead("default", "PWD", info->szPassword) == 0) {
      info->bPasswordProvided = 1;
    }
  }
  if (read("CONNECTION", info->szConnection) < 0) return -1;
  if (read("DATABASE", info->szCatalog) < 0) return -1;
  if (read("HOST", info->szHost) < 0) return -1;
  // The rest in the keyword table's order (ROLE among them), checked afterwards.
  static constexpr int32_t kReadOrder[] = {
      kPort,          kAccessMode,   kAutoCommit, kAutoRefresh,         kBulkInsert,
      kBulkInsertDelay, kReturnStatistics, kReturnDomainColumns, kMaxRowsAlert,
      kMaxStatements, kUtf8Data,     -1,          kPromptRole,          kNoPrompt,
      kSsl,           kEnableTimeout, kCorvaneApp};
  char values[kCheckedKeys][kSettingTextSize];
  for (int32_t key : kReadOrder) {
    if (read(key < 0 ? "ROLE" : kCheckedNames[key], key < 0 ? info->szRole : values[key]) < 0)
      return -1;
  }
  for (int32_t key = kPort; key < kCheckedKeys; ++key) {
    if (!values[key][0]) continue;
    if (!checkValue(key, values[key], dbc, info)) {
      std::string message = std::string("Wrong value for ") + kCheckedNames[key];
      DiagPostText(area, kStateIM008, nullptr, message.c_str());
      return -1;
    }
  }
  if (dbc && dbc->bBulkInsert == 1) info->bBulkInsert = 1;
  if (info->bCorvaneApplication && info->PromptRole && info->szUID[0] && !info->szRole[0]) {
    std::strcpy(info->szRole, info->szUID);
    info->szUID[0] = 0;
  }
  return 0;
}

void NetinfoClearKeepingPictures(NETINFO* netinfo) {
  static_assert(sizeof netinfo->szDatePicture == 1025);
  std::string date = netinfo->szDatePicture, time = netinfo->szTimePicture,
              decimal = netinfo->szDecimalPicture;
  std::memset(netinfo, 0, sizeof *netinfo);
  copyCut(netinfo->szDatePicture, 1025, date.c_str(), -1);
  copyCut(netinfo->szTimePicture, 1025, time.c_str(), -1);
  copyCut(netinfo->szDecimalPicture, 1025, decimal.c_str(), -1);
}

int32_t ApplyConnectSettings(DiagArea*, OdbcConnection* dbc, const OdbcConnectInfo* info) {
  NETINFO* ni = &dbc->Netinfo;
  NetinfoClearKeepingPictures(ni);
  copyCut(dbc->DataSourceName, sizeof dbc->DataSourceName, info->szDSN, 256);
  copyCut(ni->szConnection, sizeof ni->szConnection, info->szConnection, 128);
  copyCut(ni->szCatalog, sizeof ni->szCatalog, info->szCatalog, 128);
  copyCut(ni->szHost, sizeof ni->szHost, info->szHost, 256);
  const char* user = !info->szUID[0] && info->szRole[0] ? "_me_" : info->szUID;
  copyCut(ni->szUID, sizeof ni->szUID, user, 128);
  copyCut(ni->szPWD, sizeof ni->szPWD, info->szPassword, 128);
  if (info->szRole[0]) {
    copyCut(ni->szUID2, sizeof ni->szUID2, info->szRole, 128);
    ni->szPWD2[0] = 0;
  } else if (info->szUID2[0]) {
    copyCut(ni->szUID2, sizeof ni->szUID2, info->szUID2, 128);
    copyCut(ni->szPWD2, sizeof ni->szPWD2, info->szPassword2, 128);
  } else if (info->szPassword2[0]) {
    ni->szUID2[0] = 0;
    copyCut(ni->szPWD2, sizeof ni->szPWD2, info->szPassword2, 128);
  }
  copyCut(ni->szNewPWD, sizeof ni->szNewPWD, info->szKeyCode, 128);
  ni->bUTF8 = info->bUTF8Data;
  ni->Port = info->Port;
  ni->bSSL = info->bSSL;
  dbc->bReturnStatistics = info->bReturnStatistics;
  dbc->ReturnDomainColumns = info->bReturnSqlColumns;
  dbc->bBulkInsert = info->bBulkInsert;
  dbc->BulkInsertDelay = info->BulkInsertDelay;
  dbc->MaxRowsAlert = info->Transaction.MaxRowsAlert;
  dbc->MaximumStatements = info->MaximumStatements;
  dbc->bEnableTimeout = info->bEnableTimeout;
  struct Picture {
    char* target;
    const char* source;
  } pictures[] = {{ni->szDatePicture, info->szDatePicture},
                  {ni->szTimePicture, info->szTimePicture},
                  {ni->szTimestampPicture, info->szTimestampPicture},
                  {ni->szDecimalPicture, info->szDecimalPicture},
                  {ni->szMoneyPicture, info->szMoneyPicture}};
  for (const Picture& p : pictures)
    if (!p.target[0] && p.source[0]) copyCut(p.target, 1025, p.source, 1024);
  return 0;
}

void BuildOutConnectionString(char* out, const OdbcConnection* dbc, int32_t role,
                              int32_t promptRole) {
  const NETINFO* ni = &dbc->Netinfo;
  std::string text;
  if (dbc->DataSourceName[0])
    appendPair(text, "DSN", dbc->DataSourceName, false);
  else
    text += "DRIVER={Corvane ODBC Driver};";
  appendPair(text, "CONNECTION", ni->szConnection, true);
  if (ni->bSSL == 1) text += "SSL=1;";
  appendPair(text, "DATABASE", ni->szCatalog, true);
  appendPair(text, "UID", ni->szUID, true);
  if (role == 1 && ni->szUID2[0]) appendPair(text, "ROLE", ni->szUID2, false);
  if (promptRole == 1) text += "PROMPTROLE=1;";
  appendPair(text, "PWD", ni->szPWD, false);
  finishOut(out, kOutConnectionSize, text);
}

void BuildLoginWindowString(char* out, const OdbcConnectInfo* info) {
  std::string text;
  if (info->szDSN[0]) appendPair(text, "DSN", info->szDSN, false);
  if (info->szCatalog[0]) appendPair(text, "DATABASE", info->szCatalog, false);
  if (info->szUID[0]) appendPair(text, "UID", info->szUID, false);
  if (info->szRole[0]) appendPair(text, "ROLE", info->szRole, false);
  if (info->PromptRole == 1) text += "PROMPTROLE=1;";
  if (info->bPasswordProvided == 1) appendPair(text, "PWD", info->szPassword, false);
  if (info->bCorvaneApplication == 1) text += "CORVANEAPP=1;";
  finishOut(out, kOutConnectionSize, text);
}

void PrintConnectInfo(const char* label, const OdbcConnectInfo* info) {
  bool named = label && label[0];
  const OdbcTransactionSettings& t = info->Transaction;
  std::fprintf(stderr, "CONNECT INFO%s%s\n", named ? ": " : "", named ? label : "");
  std::fprintf(stderr, "\tszODBCFile:         %s.\n", info->szODBCFile);
  std::fprintf(stderr, "\tszInstallationFile: %s.\n", info->szInstallationFile);
  std::fprintf(stderr, "\tszDSN:                    %s.\n", info->szDSN);
  std::fprintf(stderr, "\tszConnection:             %s.\n", info->szConnection);
  std::fprintf(stderr, "\tszCatalog:                %s.\n", info->szCatalog);
  std::fprintf(stderr, "\tszUID:                    %s.\n", info->szUID);
  std::fprintf(stderr, "\tszUID2:                   %s.\n", info->szUID2);
  std::fprintf(stderr, "\tszRole:                   %s.\n", info->szRole);
  std::fprintf(stderr, "\tszDatePicture:            %s.\n", info->szDatePicture);
  std::fprintf(stderr, "\tszTimePicture:            %s.\n", info->szTimePicture);
  std::fprintf(stderr, "\tszTimestampPicture:       %s.\n", info->szTimestampPicture);
  std::fprintf(stderr, "\tszDecimalPicture:         %s.\n", info->szDecimalPicture);
  std::fprintf(stderr, "\tszMoneyPicture:           %s.\n", info->szMoneyPicture);
  std::fprintf(stderr, "\tMaximumStatements:        %ld.\n", long(info->MaximumStatements));
  std::fprintf(stderr, "\tbEnableTimeout:           %ld.\n", long(info->bEnableTimeout));
  std::fprintf(stderr, "\tBulkInsertDelay:          %ld.\n", long(info->BulkInsertDelay));
  std::fprintf(stderr, "\tbReturnSqlColumns:        %ld.\n", long(info->bReturnSqlColumns));
  std::fprintf(stderr, "\tbBulkInsert:              %ld.\n", long(info->bBulkInsert));
  std::fprintf(stderr, "\tbReturnStatistics:        %ld.\n", long(info->bReturnStatistics));
  std::fprintf(stderr, "\tbCorvaneApplication:      %ld.\n", long(info->bCorvaneApplication));
  std::fprintf(stderr, "\tbPasswordProvided:        %ld.\n", long(info->bPasswordProvided));
  std::fprintf(stderr, "\tbSSL:                     %ld.\n", long(info->bSSL));
  std::fprintf(stderr, "\tbUTF8Data:                %ld.\n", long(info->bUTF8Data));
  std::fprintf(stderr, "\tTransaction.AutoCommit:   %ld.\n", long(t.AutoCommit));
  std::fprintf(stderr, "\tTransaction.AutoRefresh:  %ld.\n", long(t.AutoRefresh));
  std::fprintf(stderr, "\tTransaction.Isolation:    %ld.\n", long(t.Isolation));
  std::fprintf(stderr, "\tTransaction.ReadOnly:     %ld.\n", long(t.ReadOnly));
  std::fprintf(stderr, "\tTransaction.MaxRowsAlert: %" PRId64 ".\n", t.MaxRowsAlert);
}

void PrintNetinfo(const char* label, const NETINFO* ni) {
  bool named = label && label[0];
  std::fprintf(stderr, "NETINFO%s%s\n", named ? ": " : "", named ? label : "");
  std::fprintf(stderr, "\tszServer:           %s.\n", ni->szServer);
  std::fprintf(stderr, "\tszConnection:       %s.\n", ni->szConnection);
  std::fprintf(stderr, "\tszCatalog:          %s.\n", ni->szCatalog);
  std::fprintf(stderr, "\tszUID:              %s.\n", ni->szUID);
  std::fprintf(stderr, "\tszUID2:             %s.\n", ni->szUID2);
  std::fprintf(stderr, "\tszHost:             %s.\n", ni->szHost);
  std::fprintf(stderr, "\tszDatePicture:      %s.\n", ni->szDatePicture);
  std::fprintf(stderr, "\tszTimePicture:      %s.\n", ni->szTimePicture);
  std::fprintf(stderr, "\tszTimestampPicture: %s.\n", ni->szTimestampPicture);
  std::fprintf(stderr, "\tszDecimalPicture:   %s.\n", ni->szDecimalPicture);
  std::fprintf(stderr, "\tszMoneyPicture:     %s.\n", ni->szMoneyPicture);
  std::fprintf(stderr, "\tPort:               %ld.\n", long(ni->Port));
  std::fprintf(stderr, "\tLoadFlags:          %ld.\n", long(ni->LoadFlags));
  std::fprintf(stderr, "\tTimezone:           %ld.\n", long(ni->Timezone));
  std::fprintf(stderr, "\tServerType:         %ld.\n", long(ni->ServerType));
  std::fprintf(stderr, "\tv1:                 %ld.\n", long(ni->ServerVersion[0]));
  std::fprintf(stderr, "\tv2:                 %ld.\n", long(ni->ServerVersion[1]));
  std::fprintf(stderr, "\tv3:                 %ld.\n", long(ni->ServerVersion[2]));
  std::fprintf(stderr, "\tv4:                 %ld.\n", long(ni->ServerVersion[3]));
  std::fprintf(stderr, "\tbManyLoads:         %ld.\n", long(ni->bManyLoads));
  std::fprintf(stderr, "\tbSSL:               %ld.\n", long(ni->bSSL));
  std::fprintf(stderr, "\tbUTF8:              %ld.\n", long(ni->bUTF8));
}
