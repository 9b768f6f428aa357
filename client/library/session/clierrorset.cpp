// The session error table and the message of every outcome: the client
// codes' standard texts, "Error state" texts of the server, and the
// diagnostics the server keeps for the last error.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "client/library/session/clisession.h"
#include "client/library/wire/cliwire.h"

namespace {

constexpr size_t kMessageMax = 512;

struct SessionCode {
  int32_t code;
  const char* text;
  const char* sqlstate;
};
constexpr SessionCode kSessionCodes[] = {
    {-10000, "General error", "HY000"},
    {-10001, "Memory allocation error", "HY001"},
    {-10002, "Function not implemented or supported (possible version mismatch)", "0A000"},
    {-10003, "Server refused cancel", "HY018"},
    {-10101, "Unable to establish connection", "08001"},
    {-10102, "Unable to establish connection", "08002"},
    {-10103, "Connection is closed", "08003"},
    {-10104, "Server refused connection", "08004"},
    {-10105, "Additional authorization is needed", "08005"},
    {-10106, "Password is expired", "08006"},
    {-10107, "Connection terminated: database in exclusive mode", "08007"},
    {-10108, "Failed to change password: duplicate of older password", "08008"},
    {-10109, "Failed to change password: too weak", "08009"},
    {-10110, "Key code is required", "08010"},
    {-10111, "Key code is invalid", "08011"},
    {-10510, "Communication version mismatch", "08S00"},
    {-10511, "Communication media error. Link severed", "08S01"},
    {-10512, "Communication packet too large", "08S02"},
    {-10513, "Connection was redirected", "08S03"},
    {-10514, "Connection was recycled", "08S04"},
    {-10515, "SSL connection was not established", "08S05"},
    {-10516, "Server does not support SSL", "08S06"},
    {-10801, "Query was cancelled", "HY008"},
    {-10802, "Cursor is closed", "24000"},
};

const SessionCode* lookup(int32_t code) {
  for (const auto& entry : kSessionCodes)
    if (entry.code == code) return &entry;
  return nullptr;
}

void store(char* out, size_t size, const std::string& text) {
  size_t n = std::min(text.size(), size - 1);
  std::memcpy(out, text.data(), n);
  out[n] = 0;
}

std::string cut(std::string text) {
  if (text.size() > kMessageMax) text.resize(kMessageMax);
  return text;
}

const char* slotText(const uintptr_t* slots, int index) {
  const char* text = reinterpret_cast<const char*>(slots[index]);
  return text ? text : "";
}

}  // namespace

void CliErrorSet(engapica* ca, CliSession* session, int32_t code) {
  if (!ca) return;
  std::string given(ca->szError, strnlen(ca->szError, sizeof ca->szError));
  std::string message;
  std::string sqlstate;
  if (strncasecmp(given.c_str(), "ERROR 3210:", 11) == 0) {
    size_t from = given.find_first_not_of(' ', 11);
    store(ca->szError, sizeof ca->szError, cut(from == std::string::npos ? "" : given.substr(from)));
    store(ca->szSQLState, sizeof ca->szSQLState, "00001");
    return;
  }
  if (code >= 0) {
    store(ca->szError, sizeof ca->szError,
          given.empty() ? CliMessageTranslate("Completion successful") : given);
    store(ca->szSQLState, sizeof ca->szSQLState, given.empty() ? "00000" : "00001");
    return;
  }
  if (strncasecmp(given.c_str(), "Error state ", 12) == 0) {
    // "Error state 42S02.  text": a short text gives what it has.
    sqlstate = given.substr(12, std::min<size_t>(5, given.size() > 12 ? given.size() - 12 : 0));
    message = given.size() > 20 ? cut(given.substr(20)) : "";
    store(ca->szError, sizeof ca->szError, message);
    store(ca->szSQLState, sizeof ca->szSQLState, sqlstate);
    return;
  }
  const SessionCode* entry = lookup(code);
  if (entry) {
    message = CliMessageTranslate(entry->text);
    sqlstate = entry->sqlstate;
  }
  if (!given.empty()) {
    if (entry && (code == -10513 || code == -10104 || code == -10101)) {
      message = cut(message + " - " + given);
    } else {
      message = given;
    }
  }
  if (message.empty() && session && session->Connection.Socket >= 0) {
    char diagState[6] = "";
    char diagText[kMessageMax + 1] = "";
    int32_t rc = CliDiagFetch(ca, session, diagState, diagText);
    if (rc < 0) {
      ca->szError[0] = 0;
      ca->szSQLState[0] = 0;
      CliErrorSet(ca, nullptr, rc);
      return;
    }
    if (rc == 0) {
      message = diagText;
      sqlstate = diagState;
    }
  }
  if (message.empty()) {
    char text[kMessageMax + 64];
    std::snprintf(text, sizeof text, "%s (%ld)", CliMessageTranslate("General error"), static_cast<long>(code));
    message = text;
  }
  if (ca->szSQLState[0]) sqlstate = ca->szSQLState;
  if (sqlstate.empty()) sqlstate = "HY000";
  if (message.find('\n') == std::string::npos && message.size() < kMessageMax)
    while (!message.empty() && message.back() == '.') message.pop_back();
  store(ca->szError, sizeof ca->szError, message);
  store(ca->szSQLState, sizeof ca->szSQLState, sqlstate);
}

void CliErrorFillMissing(engapica* ca, int32_t code, bool withText) {
  if (!ca || code >= 0) return;
  const SessionCode* entry = lookup(code);
  if (withText && !ca->szError[0] && entry) store(ca->szError, sizeof ca->szError, CliMessageTranslate(entry->text));
  if (!ca->szSQLState[0]) store(ca->szSQLState, sizeof ca->szSQLState, entry ? entry->sqlstate : "HY000");
}

void CliDiagCompose(const uintptr_t* slots, char* sqlstate, char* message) {
  std::string state = slotText(slots, 1);
  if (state.empty()) state = "HY000";
  std::string text(slotText(slots, 15), strnlen(slotText(slots, 15), static_cast<size_t>(slots[16])));
  if (text.empty()) text = CliMessageTranslate("General error");
  if (state != "42000") {
    std::string kept;
    for (char c : text)
      if (c != '\r') kept += c;
    size_t lineEnd = kept.find('\n');
    if (lineEnd != std::string::npos) {
      size_t dots = lineEnd;
      while (dots > 0 && kept[dots - 1] == '.') --dots;
      kept.erase(dots, lineEnd - dots);
    }
    text = kept;
  }
  auto add = [&text](const char* label, const std::string& value) {
    if (!value.empty()) text += CliMessageTranslate(label) + value;
  };
  auto qualified = [slots](int schema, int name) {
    std::string s = slotText(slots, schema), n = slotText(slots, name);
    return s.empty() || n.empty() ? s + n : s + "." + n;
  };
  add("\n  Constraint: ", qualified(2, 3));
  add("\n  Domain: ", qualified(4, 5));
  add("\n  Trigger: ", qualified(6, 7));
  add("\n  Routine: ", qualified(13, 14));
  add("\n  Authorization: ", slotText(slots, 8));
  if (*slotText(slots, 10)) {
    add("\n  Table: ", qualified(9, 10));
  } else {
    add("\n  Schema: ", slotText(slots, 9));
  }
  add(state == "22014" ? "\n  Field: " : "\n  Column: ", slotText(slots, 11));
  add("\n  Cursor: ", slotText(slots, 12));
  add("\n  Parameter: ", slotText(slots, 17));
  add("\n  Database: ", slotText(slots, 18));
  store(sqlstate, 6, state);
  store(message, kMessageMax + 1, cut(text));
}
