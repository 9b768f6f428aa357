// Session set-up and login: settings, greeting attempts, the user text and
// password blocks, the login request, busy retry and fail-over over the
// connection lists. Every working copy of a password is wiped once used.
#include <pwd.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "client/library/session/clisession.h"
#include "client/library/wire/cliwire.h"

namespace {

void copyText(char* out, size_t outSize, const char* in) {
  size_t n = in ? strnlen(in, outSize - 1) : 0;
  if (n) std::memcpy(out, in, n);
  out[n] = 0;
}

void sectionOf(char* section, size_t size, const char* connection) {
  if (connection[0]) {
    std::snprintf(section, size, "CONNECTION %s", connection);
  } else {
    section[0] = 0;
  }
}

// A NETINFO that wipes itself: it holds passwords.
struct NetinfoCopy {
  NETINFO n;
  NetinfoCopy() { std::memset(&n, 0, sizeof n); }
  ~NetinfoCopy() { explicit_bzero(&n, sizeof n); }
  NetinfoCopy(const NetinfoCopy&) = delete;
  NetinfoCopy& operator=(const NetinfoCopy&) = delete;
};

}  // namespace

void CliTlsSettingsRead(CliSession* session, const char* section) {
  CliTlsSettings& tls = session->Connection.tlsSettings;
  std::memset(&tls, 0, sizeof tls);
  tls.verify = 1;
  if (!section[0]) return;
  struct {
    const char* key;
    char* out;
  } texts[] = {{"SSLCAFILE", tls.caFile}, {"SSLCAPATH", tls.caPath}, {"SSLCERT", tls.certFile},
               {"SSLKEY", tls.keyFile}, {"SSLHOSTNAME", tls.hostName}};
  for (auto& t : texts) {
    char value[kCliIniArgSize];
    if (CliConfigGetString(value, section, t.key) > 1) copyText(t.out, 257, value);
  }
  char value[kCliIniArgSize];
  if (CliConfigGetString(value, section, "SSLVERIFY") > 1 && std::strcmp(value, "0") == 0) tls.verify = 0;
}

namespace {

int32_t compilePictures(engapica* ca, CliSession* session, const NETINFO* n) {
  char setting[kCliIniArgSize];
  auto client = [&setting](const char* key) {
    if (CliConfigGetString(setting, "Client", key) <= 0) setting[0] = 0;
    return setting;
  };
  int32_t rc = n->szDatePicture[0] ? CliDatePictureFromText(&session->stDatePicture, n->szDatePicture)
                                   : CliDatePictureSet(&session->stDatePicture, client("DatePic"));
  if (rc < 0) {
    CliSessionMessageSet(ca, "Invalid date picture");
    return -10000;
  }
  CliDatePictureText(session->szDatePicture, &session->stDatePicture);
  rc = n->szTimePicture[0] ? CliTimePictureFromText(&session->stTimePicture, n->szTimePicture)
                           : CliTimePictureSet(&session->stTimePicture, client("TimePic"));
  if (rc < 0) {
    CliSessionMessageSet(ca, "Invalid time picture");
    return -10000;
  }
  CliTimePictureText(session->szTimePicture, &session->stTimePicture);
  rc = n->szDecimalPicture[0] ? CliDecimalPictureFromText(&session->stDecimalPicture, n->szDecimalPicture)
                              : CliDecimalPictureSet(&session->stDecimalPicture, client("DecimalPic"));
  if (rc < 0) {
    CliSessionMessageSet(ca, "Invalid decimal picture");
    return -10000;
  }
  CliDecimalPictureText(session->szDecimalPicture, &session->stDecimalPicture);
  return 0;
}

// A server without LOGIN: a receipt, the database, then the pictures.
int32_t legacyLogin(engapica* own, CliSession* session, uint8_t* block) {
  *own = engapica{};
  own->bLimitTrace = 1;
  int32_t rc = CliReceiptRequest(own, session, "Corvane 3", 0, block);
  if (rc < 0) return rc;
  char empty[] = "";
  CliQueryValues open{};
  open.Command = EngApiOpenCmd;
  open.szString1 = session->szCatalog;
  open.szString2 = empty;
  rc = CliRequest(own, session, nullptr, &open);
  if (rc >= 0) rc = CliPictureStatusSend(own, session);
  if (rc < 0) {
    CliErrorSet(own, session, rc);
    engapica release{};
    CliQueryValues q9{};
    q9.Command = EngApiQutrcptCmd;
    q9.Integer1 = session->ServerReceipt;
    CliRequest(&release, session, nullptr, &q9);
  }
  return rc;
}

// What a session set after its login is set again on the new connection.
void replaySettings(CliSession* session, int32_t duration) {
  char section[160];
  sectionOf(section, sizeof section, session->szConnection);
  int32_t alter = 0;
  if (section[0] && CliConfigGetInt(&alter, section, "ALTERDIVISION") > 0 && alter == 1) {
    char text[] = "ALTER SESSION ALTER DIVISION";
    engapica own{};
    CliQueryValues q{};
    q.Command = EngApiCommandCmd;
    q.szString1 = text;
    CliRequest(&own, session, nullptr, &q);
  }
  if (!CliSessionSetSchema(session, session->szSchema)) session->szSchema[0] = 0;
  CliSessionSetTxTimeout(session, duration);
}

// The login proper, after the greeting.
int32_t loginRequest(engapica* ca, CliSession* session, const NETINFO* n, const uint8_t* token,
                     uint32_t receipt) {
  char pictures[2 * kCliPictureSize + 8];
  const char* pictureMessage = nullptr;
  if (CliLoginPictureText(pictures, session->szDatePicture, session->szTimePicture, session->szDecimalPicture,
                          &pictureMessage) < 0) {
    CliSessionMessageSet(ca, pictureMessage);
    return -10000;
  }
  uint32_t flags = 0;
  std::string user = session->szUID;
  std::string domain;
  if (strcasecmp(session->szUID, "_me_") == 0) {
    if (session->features & kCliFeatureSystemUser) {
      struct passwd record;
      struct passwd* found = nullptr;
      char buffer[4096];
      if (getpwuid_r(geteuid(), &record, buffer, sizeof buffer, &found) == 0 && found) {
        copyText(session->szUID, sizeof session->szUID, found->pw_name);
        user = session->szUID;
        flags |= 0x08;
      }
    }
  } else if (const char* slash = std::strchr(session->szUID, '\\')) {
    if (session->features & kCliFeatureSystemUser)
      domain.assign(session->szUID, std::min<size_t>(static_cast<size_t>(slash - session->szUID), 256));
    user = slash + 1;
  }
  bool second = (session->features & kCliFeatureSecondUser) != 0;
  if (n->szUID2[0] && second) {
    user += '"';
    user += n->szUID2;
    flags |= 0x10;
  }
  if (!domain.empty() && second) {
    user += '"';
    user += domain;
    flags |= 0x10 | 0x40;
  }

  uint8_t blocks[384];
  int32_t count = 0;
  const char* passwords[3] = {n->szPWD, n->szPWD2[0] ? n->szPWD2 : nullptr, n->szNewPWD[0] ? n->szNewPWD : nullptr};
  for (int i = 0; i < 3; ++i) {
    if (!passwords[i]) continue;
    int32_t rc = CliPasswordBlock(ca, session, token, 16, blocks + 128 * count, 128, passwords[i], 129);
    if (rc < 0) {
      explicit_bzero(blocks, sizeof blocks);
      return rc;
    }
    if (count == 0 && rc == 1) flags |= 0x01;
    ++count;
  }
  if (passwords[2]) flags |= 0x20;

  char id[400];
  CliSessionClientText(id, sizeof id, session);

  CliQueryValues q{};
  q.Command = EngApiLoginCmd;
  q.EngineNotices = flags;
  q.Integer1 = receipt;
  q.iInteger2 = static_cast<uint32_t>(session->Timezone);
  q.szString1 = session->szCatalog;
  q.szString2 = user.data();
  q.szString3 = id;
  q.Data1 = pictures;
  q.cbData1 = static_cast<uint32_t>(std::strlen(pictures) + 1);
  q.Data2 = blocks;
  q.cbData2 = static_cast<uint32_t>(128 * count);
  engapica own{};
  own.bLimitTrace = 1;  // the request carries password blocks
  int32_t duration = session->Duration;
  int32_t rc = CliRequest(&own, session, nullptr, &q);
  if (rc == -10002) rc = legacyLogin(&own, session, blocks);
  explicit_bzero(blocks, sizeof blocks);
  if (rc < 0) {
    copyText(ca->szError, sizeof ca->szError, own.szError);
    copyText(ca->szSQLState, sizeof ca->szSQLState, own.szSQLState);
    return rc;
  }
  replaySettings(session, duration);
  session->ShareCount = 1;
  return 0;
}

}  // namespace

void CliSessionClientText(char* out, size_t size, const CliSession* session) {
  char base[257];
  CliClientId(base);
  std::snprintf(out, size, "%s:%08ld%04ld.%ld", base, static_cast<long>(getpid()),
                static_cast<long>(session->Connection.Socket), static_cast<long>(session->Number));
}

int32_t CliReceiptRequest(engapica* ca, CliSession* session, const char* purpose, uint32_t marker,
                          uint8_t* block, uint32_t notices) {
  char id[400];
  CliSessionClientText(id, sizeof id, session);
  char text[64];
  std::snprintf(text, sizeof text, "%s", purpose);
  CliQueryValues q{};
  q.Command = EngApiGetrcptCmd;
  q.EngineNotices = notices;
  q.Integer1 = marker;
  q.szString1 = text;
  q.szString2 = session->szUID;
  q.Data1 = id;
  q.cbData1 = static_cast<uint32_t>(std::strlen(id) + 1);
  q.Data2 = block;
  q.cbData2 = 128;
  return CliRequest(ca, session, nullptr, &q);
}

int32_t CliSessionSetup(engapica* ca, int32_t loginTimeout, NETINFO* netinfo, const int32_t* cancel,
                        CliSession* given) {
  char section[160];
  if (!given && netinfo && netinfo->szConnection[0]) {
    char upper[129];
    copyText(upper, sizeof upper, netinfo->szConnection);
    for (char* c = upper; *c; ++c)
      if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
    sectionOf(section, sizeof section, upper);
    int32_t funnel = 0;
    CliConfigGetInt(&funnel, section, "FUNNEL");
    if (funnel == 1) {
      if (CliSession* shared = CliSessionFindFunnel(netinfo)) {
        ++shared->ShareCount;
        ca->Receipt = static_cast<uint32_t>(shared->Number);
        return CliSessionNetinfoGet(ca, shared, netinfo);
      }
    }
  }
  CliSession* session = given;
  if (!session) {
    int32_t rc = CliSessionCreate(&session);
    if (rc < 0) return rc;
  }
  auto fail = [&](int32_t code) {
    if (given) {
      CliSessionDropConnection(session);
    } else {
      CliSessionFree(session);
    }
    if (netinfo) explicit_bzero(netinfo, sizeof *netinfo);
    return code;
  };
  if (!netinfo) {
    CliSessionMessageSet(ca, "Missing NETINFO");
    return fail(-10000);
  }
  int32_t rc = CliSessionConnectSettings(ca, session, netinfo);
  if (rc < 0) return fail(rc);
  sectionOf(section, sizeof section, session->szConnection);
  if (session->Timezone == 0) CliConfigGetInt(&session->Timezone, "Client", "Timezone");
  rc = compilePictures(ca, session, netinfo);
  if (rc < 0) return fail(rc);
  const char* missing = !session->szUID[0] ? ": user name missing"
                        : !session->szHost[0] ? ": server host name missing"
                        : session->Port == 0  ? ": server port missing"
                                              : nullptr;
  if (missing) {
    std::string text = std::string(CliMessageTranslate("Invalid connection information")) + missing;
    copyText(ca->szError, sizeof ca->szError, text.c_str());
    return fail(-10101);
  }
  session->FetchBufferSize = CliSessionFetchBufferSize(section);
  CliTlsSettingsRead(session, section);
  CliConnectPlan plan = CliSessionConnectPlan(section, loginTimeout);
  bool wantTls = session->bSSL;
  session->bTlsWanted = wantTls;
  uint8_t token[16];
  int32_t attempts = 0;
  for (;;) {
    session->bSSL = wantTls;
    rc = CliHello(ca, session, plan.timeout, cancel, token);
    ++attempts;
    if (rc >= 0 || attempts > plan.retries) break;
    CliSleep(static_cast<uint32_t>(plan.delay) * 1000);
  }
  if (rc < 0) {
    if (attempts >= 2 && rc == -10101) CliSessionMessageSet(ca, "Connection timed out");
    return fail(rc);
  }
  // A login that asked for TLS never goes on in the clear.
  if (wantTls && !session->Connection.tls) {
    explicit_bzero(token, sizeof token);
    return fail(-10515);
  }
  if (netinfo->bUTF8 == 1) session->bUTF8 = 1;
  rc = loginRequest(ca, session, netinfo, token, ca->Receipt);
  explicit_bzero(token, sizeof token);
  if (rc < 0) return fail(rc);
  CliSessionResetTransaction(session);
  ca->ReadOnly = session->ReadOnly;
  ca->Isolation = session->Isolation;
  ca->Duration = session->Duration;
  ca->AutoRefresh = 0;
  ca->Autocommit = 2;
  session->bRecycled = 0;
  ca->Receipt = static_cast<uint32_t>(session->Number);
  return CliSessionNetinfoGet(ca, session, netinfo);
}

int32_t CliLoginBusyRetry(engapica* ca, int32_t loginTimeout, NETINFO* netinfo, const int32_t* cancel,
                          CliSession* session, int32_t seconds) {
  auto kept = std::make_unique<NetinfoCopy>();
  kept->n = *netinfo;
  CliTimeb start{};
  CliFtime(&start);
  int32_t rc = CliSessionSetup(ca, loginTimeout, netinfo, cancel, session);
  while (seconds > 0 && rc == -10104 &&
         (strcasecmp(ca->szError, "Server is busy") == 0 || std::strstr(ca->szError, "Database is locked"))) {
    CliTimeb now{};
    CliFtime(&now);
    if ((now.time - start.time) * 1000 + (now.millitm - start.millitm) >= int64_t{seconds} * 1000) break;
    *netinfo = kept->n;
    CliSleep(1000);
    rc = CliSessionSetup(ca, loginTimeout, netinfo, cancel, session);
  }
  return rc;
}

int32_t CliLoginFailOver(engapica* ca, int32_t loginTimeout, NETINFO* callerNetinfo, const int32_t* cancel,
                         CliSession* session) {
  if (!session && !callerNetinfo) {
    CliSessionMessageSet(ca, "Missing NETINFO");
    return -10000;
  }
  const char* listKey = session && !session->bRecycled ? "SessionFailOverConnection" : "ConnectFailOverConnection";
  char primary[129];
  if (session) {
    copyText(primary, sizeof primary, session->szPrimaryConnection[0] ? session->szPrimaryConnection
                                                                      : session->szConnection);
  } else {
    copyText(primary, sizeof primary, callerNetinfo->szConnection);
  }
  char section[160];
  sectionOf(section, sizeof section, primary);
  int32_t retryOnBusy = 0;
  if (session) {
    retryOnBusy = session->RetryOnBusy;
  } else if (section[0]) {
    CliConfigGetInt(&retryOnBusy, section, "RETRYONBUSY");
    if (retryOnBusy < 0) retryOnBusy = 0;
  }
  // Every connection of a login that wanted TLS must run TLS.
  int32_t wantTls = session ? (session->bTlsWanted || session->bSSL) : callerNetinfo->bSSL;
  if (!wantTls && section[0]) {
    int32_t ssl = 0;
    if (CliConfigGetInt(&ssl, section, "SSL") > 0 && ssl > 0) wantTls = 1;
  }

  auto work = std::make_unique<NetinfoCopy>();
  auto fresh = [&]() {
    if (session) {
      CliSessionNetinfoGet(nullptr, session, &work->n);
    } else {
      work->n = *callerNetinfo;
    }
  };
  char list[kCliIniArgSize] = "";
  bool listRead = false;
  int32_t listPosition = 0;
  int32_t recycle = 0;
  if (section[0] && (CliConfigGetInt(&recycle, section, "CONNECTIONRECYCLE") <= 0 || recycle != 1)) recycle = 0;
  char recycleName[129] = "";
  char current[129];
  copyText(current, sizeof current, primary);
  int32_t rc = 0;
  for (int attempt = 0;; ++attempt) {
    fresh();
    copyText(work->n.szConnection, sizeof work->n.szConnection, current);
    if (attempt > 0) {
      work->n.szHost[0] = 0;
      work->n.Port = 0;
    }
    work->n.bSSL = wantTls;
    engapica own = *ca;
    rc = CliLoginBusyRetry(&own, loginTimeout, &work->n, cancel, session, retryOnBusy);
    *ca = own;
    if (rc >= 0) {
      ca->szError[0] = 0;
      ca->szSQLState[0] = 0;
      break;
    }
    bool full = rc == -10104 && std::strcmp(ca->szError, "Maximum number of sessions reached") == 0;
    if (full && !recycleName[0]) copyText(recycleName, sizeof recycleName, current);
    bool moveOn = rc == -10511 || rc == -10103 || rc == -10101 || full;
    if (!moveOn || !section[0]) break;
    if (!listRead) {
      listRead = true;
      if (CliConfigGetString(list, section, listKey) <= 1) list[0] = 0;
      char indirect[kCliIniArgSize];
      if (list[0] && std::strlen(list) <= 255 && CliConfigGetString(indirect, section, list) > 1)
        copyText(list, sizeof list, indirect);
    }
    char token[kCliTokenTextSize];
    if (CliSqlNextToken(token, list, &listPosition) != kCliTokenIdentifier || strcasecmp(token, "none") == 0)
      break;
    copyText(current, sizeof current, token);
    char comma[kCliTokenTextSize];
    int32_t after = listPosition;
    if (CliSqlNextToken(comma, list, &after) == kCliTokenComma) listPosition = after;
  }
  if (rc < 0 && recycleName[0] && recycle == 1) {
    fresh();
    if (strcasecmp(work->n.szConnection, recycleName) != 0) {
      copyText(work->n.szConnection, sizeof work->n.szConnection, recycleName);
      work->n.szHost[0] = 0;
      work->n.Port = 0;
    }
    work->n.bSSL = wantTls;
    if (CliSessionRecycleIdle(session, &work->n)) {
      engapica own = *ca;
      rc = CliLoginBusyRetry(&own, loginTimeout, &work->n, cancel, session, retryOnBusy);
      *ca = own;
      if (rc >= 0) {
        ca->szError[0] = 0;
        ca->szSQLState[0] = 0;
      }
    }
  }
  if (rc < 0) return rc;
  CliSession* made = CliSessionFind(static_cast<int32_t>(ca->Receipt));
  if (made) {
    if (!session) {
      copyText(made->szPrimaryConnection, sizeof made->szPrimaryConnection, primary);
      CliSessionReplyLimitRead(made);
      *callerNetinfo = work->n;
    }
    made->RetryOnBusy = retryOnBusy;
    if (made->bOnDemand) {
      engapica own{};
      CliSessionOnDemandList(&own, made, nullptr, nullptr);
    }
  }
  return 0;
}
