// The partitioned load's set-up: the partitioning from the settings or
// the server, the destinations and their descriptions, the
// rules over rows, and the planet's satellites (scripts, streams, start,
// wait, statistics).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "client/library/clisupport.h"
#include "loader/base/base.h"
#include "loader/columnload/columnload.h"
#include "loader/driver/driver.h"
#include "loader/driver/satellite.h"
#include "loader/driver/units.h"
#include "loader/kvfdcl/kvfdcl.h"

namespace loader {

namespace {

constexpr const char* kSection = "PARTITIONING";

// A missing key and an empty value both give false, and *out keeps what it held, so a caller
// cannot tell the two apart.
bool Setting(const char* key, std::string* out) {
  char text[kCliIniArgSize] = {};
  if (CliConfigGetString(text, kSection, key) <= 0) return false;
  *out = text;
  return true;
}

// On false *out is left untouched, since the value is read into a local first.
bool IntSetting(const char* section, const char* key, int32_t* out) {
  int32_t v = 0;
  if (CliConfigGetInt(&v, section, key) <= 0) return false;
  *out = v;
  return true;
}

// Enclosing double quotes off; a text with a quote loses its first and last characters.
std::string Unquote(const std::string& t) {
  // The size test keeps a lone quote as it is; below two characters there is no pair to take off.
  if (t.find('"') == std::string::npos || t.size() < 2) return t;
  return t.substr(1, t.size() - 2);
}

// Returning -1 lets a caller report and leave in one statement. PartitionFromServer ignores the
// value and returns its own 0.
int32_t Fault(const char* text) {
  fputs(text, stderr);
  LOADER_TRACE(kTraceError, "%s", text);
  return -1;
}

template <class... A>
int32_t Faultf(const char* format, A... a) {
  // A longer message is cut to 511 characters, which snprintf still terminates.
  char text[512];
  snprintf(text, sizeof text, format, a...);
  return Fault(text);
}

// "|cn db user[/password]": false when a blank is missing or a part is too long.
bool SplitConnection(const std::string& text, PartDestSpec* d) {
  // The first character is dropped unchecked, so the caller has to make sure that the text starts
  // with the bar. "|cn1 sales bob/x/y" gives connection cn1, database sales, user bob and password
  // x/y.
  std::string rest = text.substr(1);
  size_t blank = rest.find(' ');
  if (blank == std::string::npos) return false;
  d->connection = rest.substr(0, blank);
  size_t at = rest.find_first_not_of(' ', blank);
  if (at == std::string::npos) return false;
  blank = rest.find(' ', at);
  // The blank after the database is required even without a user: "|cn1 sales " passes with an
  // empty user, "|cn1 sales" does not.
  if (blank == std::string::npos) return false;
  d->database = rest.substr(at, blank - at);
  at = rest.find_first_not_of(' ', blank);
  // The user part runs to the end of the text, so blanks after this point belong to the user or
  // the password.
  const std::string user = at == std::string::npos ? "" : rest.substr(at);
  const size_t slash = user.find('/');
  // Without a slash the position is npos, and substr then takes the whole text as the user.
  d->user = user.substr(0, slash);
  d->password = slash == std::string::npos ? "" : user.substr(slash + 1);
  for (const std::string* p : {&d->connection, &d->database, &d->user, &d->password})
    if (p->size() >= kLoginTextSize) return false;
  // "| sales x" gets this far with an empty connection, because the first blank is at position 0;
  // it is refused here.
  return !d->connection.empty() && !d->database.empty();
}

// Rebuilds the parameters from the rule, the destinations and the columns, so these must be
// complete before the call. The range bounds go in as plain text; ConvertRangeBounds replaces them
// later, once the column's type is known.
void BuildParams(PartitionState& p) {
  p.params = CPartitonParams{};
  p.params.m_nRule = p.rule;
  // Set before SetRange, which is handed an array of bounds without a length.
  p.params.m_nDestinations = static_cast<int32_t>(p.dests.size());
  if (p.rule == kPartRuleRange) {
    std::vector<const char*> bounds;
    for (const std::string& b : p.rangeBounds) bounds.push_back(b.c_str());
    p.params.SetRange(p.rangeColumn.c_str(), bounds.data());
  } else if (p.rule == kPartRuleHash) {
    // The pointer array lives only for this block, while the strings it points to belong to
    // p.hashColumns.
    std::vector<const char*> names;
    for (const std::string& c : p.hashColumns) names.push_back(c.c_str());
    p.params.SetHash(static_cast<int32_t>(names.size()), names.data());
  }
}

const char* RuleName(int32_t rule) {
  return rule == kPartRuleRange ? "RANGE" : rule == kPartRuleHash ? "HASH" : "ROUND ROBIN";
}

// A name already in the loader wins over the DDL setting of the DCL section. Empty means no DDL
// file, and the callers branch on that.
std::string DdlFile(CDataLoader& l) {
  if (!l.m_ddl_filename.empty()) return l.m_ddl_filename;
  char ddl[kCliIniArgSize] = {};
  if (CliConfigGetString(ddl, "DCL", "DDL") > 0) return ddl;
  return {};
}

// "/a;/b" gives "/a", a text without a semicolon is taken whole, and an empty first entry gives
// ".". The result is therefore never empty, which MakeUniqueFileName relies on when it looks at
// the last character.
std::string FirstTempFolder(const std::string& tempDrive) {
  std::string f = tempDrive.substr(0, tempDrive.find(';'));
  return f.empty() ? "." : f;
}

// Text that does not fit is cut, and the result is terminated as long as size is not zero.
void CopyText(char* out, size_t size, const std::string& text) { snprintf(out, size, "%s", text.c_str()); }

// Each destination described (its own session, the table header), in order.
bool BeginDestinations(CDataLoader& l, PartitionState& p, const char* name) {
  const std::string ddl = DdlFile(l);
  // A DDL file describes the table without a login (no receipt to use).
  int32_t flags = kDclImport | kDclBuildTable | kDclQbd | (ddl.empty() ? 0 : kDclDdlFile | kDclUseReceipt);
  if (l.m_bDisconnectUsers) flags |= kDclExclusive | kDclImmediate;
  // All names are collected before any pointer is taken: growth of the vector moves the strings,
  // and pointers taken earlier would dangle.
  std::vector<std::string> names;
  for (const TableEntry& t : l.m_Tables)
    for (const TableColumn& c : t.columns) names.push_back(Unquote(c.name));
  std::vector<const char*> pointers;
  for (const std::string& n : names) pointers.push_back(n.c_str());
  DCL_COLUMN_LIST list{static_cast<int32_t>(pointers.size()), pointers.data()};
  p.described.clear();
  for (size_t i = 0; i < p.dests.size(); ++i) {
    PartDestSpec& d = p.dests[i];
    // The default is written back into the destination, because the satellite scripts and the
    // partitioner's parameters read the table name from there later.
    if (d.table.empty()) d.table = l.m_TableName;
    auto s = std::make_unique<SESSION_PARAMS>();
    // KVF files without a DDL file are described by the loader's own server.
    if (d.kind == kPartDestServer)
      s->Init(d.connection.c_str(), d.database.c_str(), d.user.c_str(), d.password.c_str());
    else if (ddl.empty())
      s->Init(l.m_ConnectionName.c_str(), l.m_DatabaseName.c_str(), l.m_UserName, l.m_Password);
    else
      s->Init(nullptr, nullptr, nullptr, nullptr);
    DCL_PARAMS params{};
    params.Flags = flags;
    params.szTable = d.table.c_str();
    params.szDDLFile = ddl.empty() ? nullptr : ddl.c_str();
    // Without columns a null list is passed instead of a list of length zero.
    params.pColumnList = pointers.empty() ? nullptr : &list;
    const int32_t rc = DCL_Begin(s.get(), nullptr, &params);
    // A call that succeeds without giving a table header counts as a failure too, since the later
    // steps read the header without testing it.
    if (rc < 0 || !s->Table) {
      fprintf(stderr, "\nError getting table header description for destination %d(%s).\n", static_cast<int>(i),
              d.table.c_str());
      if (s->szError[0]) fprintf(stderr, "%s, return code %d", s->szError, rc);
      LOADER_TRACE(kTraceError,
                   "CDataLoader::%s() Error getting table header description for destination %d(%s), error=%s, "
                   "return code %d",
                   name, static_cast<int>(i), d.table.c_str(), s->szError, rc);
      // Only the session that failed is ended here. Those described before it stay in p.described
      // until EndDescriptions.
      if (s->Handle) DCL_End(s.get());
      return false;
    }
    // The session stays open after this function, because ConvertRangeBounds, PartitionTable and
    // the partitioner's destinations use its Table pointer.
    p.described.push_back(std::move(s));
  }
  return true;
}

// The RANGE bounds in the rows' own form: a value-coded column's as 32-bit
// integers with the top bit inverted (not for KVFIMPORT, which reads the
// file's values), numeric columns' as encoded decimals.
bool ConvertRangeBounds(PartitionState& p) {
  // Only RANGE has bounds to convert. The bounds of columns that are not numeric stay the text
  // that BuildParams stored.
  if (p.rule != kPartRuleRange) return true;
  // The first destination's header stands for all of them when the column is looked up.
  const TABLE_HEADER* h = p.described.empty() ? nullptr : p.described[0]->Table;
  const COLUMN_HEADER* col = nullptr;
  const DOMAIN_HEADER* dom = nullptr;
  // Both loop conditions test col, so the search stops at the first match; names are compared
  // without regard to case.
  for (int32_t d = 0; h && d < h->NbDomains && !col; ++d)
    for (int32_t c = 0; c < h->pDomHdr[d].NbColumns && !col; ++c)
      if (strcasecmp(h->pDomHdr[d].pColHdr[c].ColName, p.rangeColumn.c_str()) == 0) {
        col = &h->pDomHdr[d].pColHdr[c];
        dom = &h->pDomHdr[d];
      }
  // A column that is not in the header is no error here: the bounds are left as text.
  if (!col) return true;
  // The row buffer hands every numeric column, value-coded ones too, to the
  // column loader as encoded decimals (byte order is numeric order): the
  // bounds take the same form.
  const int32_t t = col->DataType;
  // The domain's type can make a column numeric even when its own data type is not in the list.
  const bool numeric = t == 1 || t == 2 || t == 3 || t == 8 || t == 15 || dom->DomainType == 1 || dom->DomainType == 2;
  // There is one bound fewer than there are destinations: with four destinations, bounds 0 to 2
  // are converted. The second test keeps the index inside the stored values.
  for (size_t i = 0; i + 1 < p.dests.size() && i < p.params.m_pRangeVals.size(); ++i) {
    // Read from the original setting and not from the parameters, so a second call would convert
    // the same text again and not an encoded value.
    const std::string& text = p.rangeBounds[i];
    if (numeric) {
      ColumnCheck check;
      check.typeClass = 4;
      // A column without a precision is checked against 38 digits, and a scale below zero counts
      // as 0.
      check.limit = col->Precision > 0 ? col->Precision : 38;
      check.scale = col->Scale > 0 ? col->Scale : 0;
      char out[kEncodedTextSize] = {};
      // Goes in as the length of the text and comes back as the length of the encoded value, which
      // sizes the slot below.
      int32_t n = static_cast<int32_t>(text.size());
      if (ConvertNumericField(check, out, text.c_str(), &n) != 0) {
        fprintf(stderr, "\nError processing range value for destination %d.\n", static_cast<int>(i));
        LOADER_TRACE(kTraceError, "CDataLoader::InitPartitioning() Error processing range value for destination %d.",
                     static_cast<int>(i));
        return false;
      }
      std::string slot(out, static_cast<size_t>(n));
      // Short values are filled with zero bytes to 64, so a result of 10 bytes gets 54 more; a
      // longer one is kept whole.
      if (slot.size() < 64) slot.resize(64, '\0');
      p.params.m_pRangeVals[i] = slot;
    }
  }
  return true;
}

// A session without a handle is skipped, and the list is emptied afterwards, so calling this twice
// does no harm.
void FreeDescriptions(std::vector<std::unique_ptr<SESSION_PARAMS>>& described) {
  for (auto& s : described)
    if (s && s->Handle) DCL_End(s.get());
  described.clear();
}

}  // namespace

PartitionState::PartitionState() = default;
PartitionState::~PartitionState() {
  // Left before the planet finished: the children are stopped, then their
  // threads waited for, before the streams go.
  for (auto& s : streams)
    if (pid_t pid = s->m_Pid.load(); pid > 0 && !s->IsChildEnded()) kill(pid, SIGKILL);
  // The threads were started on behalf of the streams (Spawn gets this pool), so the streams may
  // only be destroyed once the wait is over.
  threads.WaitForAll();
  streams.clear();
  // The partitioner goes before the descriptions, because its destinations hold Table pointers
  // taken from the described sessions.
  if (partitioner) partitioner->End();
  partitioner.reset();
  EndDescriptions();
  // explicit_bzero is used because the compiler may drop a plain memset on memory that is about to
  // be freed.
  for (PartDestSpec& d : dests) explicit_bzero(d.password.data(), d.password.size());
}

void PartitionState::EndDescriptions() { FreeDescriptions(described); }

// The name is made of the local time to the second, the number and the process id: "satellite"
// with number 3 in process 4321 ends in "_03_04321.tmp". Two calls with the same name and number
// within one second give the same path, so callers have to vary one of them. No file is created
// here.
std::string MakeUniqueFileName(const char* name, const char* extension, const std::string& tempDrive, int32_t number) {
  time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &local);
  char tail[32];
  snprintf(tail, sizeof tail, "_%02i_%05i", number, static_cast<int>(getpid()));
  std::string folder = FirstTempFolder(tempDrive);
  if (folder.back() != '/') folder += '/';
  return folder + name + "-" + stamp + tail + "." + extension;
}

// Returns 0 with *defined false when no partitioning is set, 0 with *defined true when it was
// read, and -1 with *defined true when the settings are wrong. The loader gets the new state only
// at the very end, so an error leaves its earlier state alone.
int32_t ReadPartitionSettings(CDataLoader& l, bool* defined) {
  *defined = false;
  int32_t count = 0;
  // A missing number and a zero both mean that the load is not partitioned, which is no error.
  if (!IntSetting(kSection, "NUMBER_OF_DESTINATIONS", &count) || count == 0) return 0;
  *defined = true;
  if (count == 1) return Fault("Partitining requires at least two Destinations.\n");
  if (count < 0 || count > 256) return Faultf("Wrong number of partition Destinations specified: %d\n", count);
  auto p = std::make_unique<PartitionState>();
  std::string rule;
  // The result is not tested: a missing rule leaves the text empty and ends in the error branch
  // below.
  Setting("RULE", &rule);
  if (strcasecmp(rule.c_str(), "RR") == 0) p->rule = kPartRuleRoundRobin;
  else if (strcasecmp(rule.c_str(), "RA") == 0) p->rule = kPartRuleRange;
  else if (strcasecmp(rule.c_str(), "HA") == 0) p->rule = kPartRuleHash;
  else return Faultf("Error in partitioning rule specification: %s\n", rule.c_str());
  std::vector<std::string> texts;
  for (int32_t i = 1; i <= count; ++i) {
    std::string text, table;
    char key[40];
    snprintf(key, sizeof key, "DESTINATION%d", i);
    // Keys count from 1 and messages from 0, so a missing DESTINATION1 is reported as destination
    // 0.
    if (!Setting(key, &text)) return Faultf("Destination %d for partitioning is not specified\n", i - 1);
    snprintf(key, sizeof key, "PARTTABLE%d", i);
    if (!Setting(key, &table)) return Faultf("Partition table name for destination %d is not specified\n", i - 1);
    PartDestSpec d;
    d.table = Unquote(table);
    d.text = Unquote(text);
    p->dests.push_back(d);
  }
  if (p->rule == kPartRuleRange) {
    if (!Setting("COLUMN1", &p->rangeColumn)) return Fault("Partitioning range column is not specified\n");
    // One bound fewer than destinations is read: with three destinations RANGE1 and RANGE2 are
    // required. The bounds separate neighbours, so the last destination needs none.
    for (int32_t i = 1; i < count; ++i) {
      std::string bound;
      char key[40];
      snprintf(key, sizeof key, "RANGE%d", i);
      if (!Setting(key, &bound)) return Faultf("Range value for partition %d is not specified\n", i - 1);
      p->rangeBounds.push_back(bound);
    }
  } else if (p->rule == kPartRuleHash) {
    int32_t columns = 0;
    if (!IntSetting(kSection, "NUMBER_OF_PARTITIONCOLS", &columns) || columns <= 0)
      return Fault("Wrong number of Partition columns specified for HASH partitioning.\n");
    for (int32_t i = 1; i <= columns; ++i) {
      std::string c;
      char key[40];
      snprintf(key, sizeof key, "COLUMN%d", i);
      if (!Setting(key, &c)) return Fault("Partition column name is not specified\n");
      p->hashColumns.push_back(c);
    }
  }
  // The first destination decides for all: if it starts with a bar every destination must be a
  // connection string, otherwise every text is taken as a KVF path.
  const bool tables = !p->dests[0].text.empty() && p->dests[0].text[0] == '|';
  for (size_t i = 0; i < p->dests.size(); ++i) {
    PartDestSpec& d = p->dests[i];
    if (!tables) {
      d.kind = kPartDestKvf;
      continue;
    }
    d.kind = kPartDestServer;
    // The first two tests have to come before SplitConnection, which removes the first character
    // without looking at it.
    if (d.text.empty() || d.text[0] != '|' || !SplitConnection(d.text, &d))
      return Faultf("Wrong connection string for destination %d\n", static_cast<int>(i));
  }
  // Runs after the loops above because the parameters take the destination count, bounds and
  // column names as they are now.
  BuildParams(*p);
  l.m_pPart = std::move(p);
  l.m_bPartEnabled = 1;
  return 0;
}

// Returns 1 when the loader was given a partition state, and 0 after an error message when the
// description cannot be used. Unlike the settings, the server may name a single destination.
int32_t PartitionFromServer(CDataLoader& l, const DCL_PARTITIONS* parts) {
  int32_t rule;
  switch (parts->Kind) {
    case kDclPartRoundRobin: rule = kPartRuleRoundRobin; break;
    case kDclPartRange: rule = kPartRuleRange; break;
    case kDclPartHash: rule = kPartRuleHash; break;
    default:
      Fault("Wrong partition rule specified.\n");
      return 0;
  }
  const int32_t n = parts->DestinationCount;
  if (n < 1 || n > 256) {
    Faultf("Wrong number of partition Destinations specified: %d\n", n);
    return 0;
  }
  if (rule == kPartRuleRange && !parts->RangeColumn[0]) {
    Fault("Partition column for RANGE is not specified\n");
    return 0;
  }
  // Everything is copied into strings of its own, because the caller ends the session that holds
  // the parts right after this call.
  auto p = std::make_unique<PartitionState>();
  p->rule = rule;
  for (int32_t i = 0; i < n; ++i) {
    const DCL_DESTINATION& s = parts->Destinations[i];
    PartDestSpec d;
    d.kind = kPartDestServer;
    d.connection = s.Connection;
    d.database = s.Database;
    d.user = s.UID;
    d.password = s.PWD;
    // The schema is put in front only when there is one: schema S and table T give "S.T", an empty
    // schema gives "T".
    d.table = s.Schema[0] ? std::string(s.Schema) + "." + s.Table : std::string(s.Table);
    // The password is deliberately absent from the traced values.
    LOADER_TRACE(kTraceFine, "CDataLoader::GetPartInfoDCL()pDestParams[%d] = (%s, %s, %s, %s)", i, s.Connection,
                 s.Database, s.UID, d.table.c_str());
    p->dests.push_back(d);
  }
  if (rule == kPartRuleRange) {
    p->rangeColumn = parts->RangeColumn;
    // With n destinations the first n - 1 bounds are read; a null bounds array leaves the list
    // empty.
    for (int32_t i = 0; i + 1 < n && parts->RangeBounds; ++i) p->rangeBounds.push_back(parts->RangeBounds[i].Value);
  } else if (rule == kPartRuleHash) {
    for (int32_t i = 0; i < parts->Hash.HashColumnCount; ++i) p->hashColumns.push_back(parts->Hash.HashColumns[i]);
  }
  BuildParams(*p);
  l.m_pPart = std::move(p);
  l.m_bPartEnabled = 1;
  return 1;
}

// GetPartHeaderFromDCL: 1 partitioned (*parts kept by the session, ended by
// the caller), 0 not or failed (error text).
int32_t GetPartInfoDCL(CDataLoader& l) {
  LOADER_TRACE(kTraceFinest, "%s", "CDataLoader::GetPartInfoDCL() IN");
  // The name is stored in the loader, so later calls of DdlFile find it there without reading the
  // setting again.
  if (l.m_ddl_filename.empty()) l.m_ddl_filename = DdlFile(l);
  const std::string ddl = l.m_ddl_filename;
  if (!ddl.empty()) {
    LOADER_TRACE(kTraceFinest, "CDataLoader::GetPartInfoDCL() partition not enabled because m_ddl_filename[0] != '%s",
                 ddl.c_str());
    return 0;
  }
  // Only a load has a destination table (EXECSQL names none the loader loads).
  const int32_t op = l.m_op_code.load();
  if (l.m_TableName.empty() || (op != A_IMPORT && op != A_ODBCIMPORT && op != A_KVFIMPORT)) {
    LOADER_TRACE(kTraceFinest, "%s",
                 "CDataLoader::GetPartInfoDCL() partition not enabled because not destination table are specified. We "
                 "are probably in export mode.");
    return 0;
  }
  // This session serves only to read the partitioning; BeginDestinations opens separate ones for
  // the destinations.
  SESSION_PARAMS s;
  s.Init(l.m_ConnectionName.c_str(), l.m_DatabaseName.c_str(), l.m_UserName, l.m_Password);
  LOADER_TRACE(kTraceFine, "GetPartHeaderFromDCL() szConn=%s, szDB=%s, szUser=%s, Table=%s ", l.m_ConnectionName.c_str(),
               l.m_DatabaseName.c_str(), l.m_UserName, l.m_TableName.c_str());
  DCL_PARAMS p{};
  // The header is only read: no load transaction, exclusive or not, is begun for it.
  p.Flags = kDclImport | kDclBuildTable | kDclQbd;
  p.szTable = l.m_TableName.c_str();
  const int32_t rc = DCL_Begin(&s, nullptr, &p);
  // Whether the table is partitioned ends up in m_bPartEnabled. The function's own return value
  // only tells success, 0, from a failed description, -1.
  int32_t result = 0;
  if (rc < 0) {
    fprintf(stderr, "Error getting table specifications: %s\n", s.szError);
    LOADER_TRACE(kTraceError, "CDataLoader::GetPartInfoDCL() Error getting table specifications: %s", s.szError);
    return -1;
  }
  if (!s.Table || !s.Table->partitions) {
    LOADER_TRACE(kTraceFine, "GetPartHeaderFromDCL() Table=%s is NOT partitionned", l.m_TableName.c_str());
  } else {
    LOADER_TRACE(kTraceFine, "GetPartHeaderFromDCL() Table=%s is partitionned in %d partitions", l.m_TableName.c_str(),
                 s.Table->partitions->DestinationCount);
    // Must come before DCL_End, since the partition description is reached through the session's
    // table.
    result = PartitionFromServer(l, s.Table->partitions);
  }
  if (s.Handle) DCL_End(&s);
  // Also written when the result is 0, which clears a flag set earlier.
  l.m_bPartEnabled = result;
  return 0;
}

// Prints nothing unless partitioning is both enabled and set up. Server destinations show
// connection and database only, without the login.
void PrintPartInfo(CDataLoader& l) {
  if (!l.m_bPartEnabled || !l.m_pPart) return;
  const PartitionState& p = *l.m_pPart;
  printf("\n%s Partitioning enabled for %d destinations:\n", RuleName(p.rule), static_cast<int>(p.dests.size()));
  for (const PartDestSpec& d : p.dests) {
    if (d.kind == kPartDestServer) printf("%s %s; ", d.connection.c_str(), d.database.c_str());
    else printf("%s; ", d.text.c_str());
  }
  printf("\n\n");
  fflush(stdout);
}

// The header is borrowed from the first described session: null before BeginDestinations has run,
// and not to be used after EndDescriptions.
TABLE_HEADER* PartitionTable(CDataLoader& l) {
  if (!l.m_pPart || l.m_pPart->described.empty()) return nullptr;
  return l.m_pPart->described[0]->Table;
}

// Prepares the partitioner for a load in this process, while InitSatelliteTYLD is the counterpart
// for satellites. It needs l.m_pPart to be set. On false, whatever was built stays in the state
// and is released by its destructor.
bool InitPartitioning(CDataLoader& l) {
  LOADER_TRACE(kTraceFinest, "%s", "CDataLoader::InitPartitioning() IN");
  PartitionState& p = *l.m_pPart;
  p.partitioner = std::make_unique<CDataPartitioner>(l.m_nLoadThreads > 0 ? l.m_nLoadThreads : 1);
  auto index = std::make_unique<CPartDestIdx>();
  // Round robin gets an index object but no index file.
  if (p.rule != kPartRuleRoundRobin) {
    const std::string path = MakeUniqueFileName("partindex", "tmp", l.m_TempDrive, 0);
    if (!index->StartSetIdx(path.c_str())) {
      fprintf(stderr, "\nError initializing destination index object - file %s is not accessible.\n", path.c_str());
      LOADER_TRACE(kTraceError, "CDataLoader::InitPartitioning() Error initializing destination index object - file %s is not accessible.",
                   path.c_str());
      return false;
    }
  }
  // The plain pointer is kept because ownership moves to the partitioner below; p.index is valid
  // only as long as the partitioner lives.
  p.index = index.get();
  p.indexer.Init(p.index, &p.params);
  if (!BeginDestinations(l, p, "InitPartitioning")) return false;
  // Has to follow BeginDestinations, whose first header supplies the column's type, precision and
  // scale.
  if (!ConvertRangeBounds(p)) return false;
  const int32_t n = static_cast<int32_t>(p.dests.size());
  auto dests = std::make_unique<CPartDestination[]>(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    CPartDestination& d = dests[i];
    const PartDestSpec& s = p.dests[static_cast<size_t>(i)];
    d.m_nDest = i;
    d.m_nKind = s.kind;
    if (s.kind == kPartDestServer)
      d.m_Session.Init(s.connection.c_str(), s.database.c_str(), s.user.c_str(), s.password.c_str());
    // The header is lent from the described session, which matches the caller-table flag set
    // below; the descriptions must outlive the partitioner.
    d.m_Session.Table = p.described[static_cast<size_t>(i)]->Table;
    // These pointers lead into the strings of p.dests, so the destinations must not be changed or
    // moved while the partitioner is in use.
    d.m_Params.szTable = s.table.c_str();
    d.m_Params.szKVFPath = s.kind == kPartDestKvf ? s.text.c_str() : nullptr;
    // Without a key size the key fields keep their defaults. A level below zero is passed on as 0.
    if (l.m_nKeySize > 0) {
      memcpy(d.m_Params.Key, l.m_Key, sizeof d.m_Params.Key);
      d.m_Params.KeyBits = l.m_nKeySize;
      d.m_Params.KVFKeyLevel = l.m_nKeyLevel > 0 ? l.m_nKeyLevel : 0;
    }
  }
  p.partitioner->SetRoundRobin(p.rule == kPartRuleRoundRobin);
  // One set of flags serves all destinations, which works because KVF and server destinations are
  // not mixed within one load.
  p.partitioner->SetDclFlags(p.kvfDestinations() ? kDclKvfTarget | kDclImport | kDclCallerTable | kDclQbd
                                                 : kDclServerTarget | kDclImport | kDclCallerTable | kDclQbd);
  p.partitioner->SetDestinations(std::move(dests), n, std::move(index));
  return true;
}

// Applies the rule to a fetched block stored column by column. The rows are added to p.rows only
// when the whole block went through, so a failure part way leaves the counter as it was.
bool ApplyRuleToRows(CDataLoader& l, const sqlda* values, int32_t rows) {
  PartitionState& p = *l.m_pPart;
  // Falls back to the allocated count when the described count is not set.
  const int32_t n = values->sqld > 0 ? values->sqld : values->sqln;
  // At least one element is allocated, so the arrays handed on are not empty even without columns.
  std::vector<const char*> fields(static_cast<size_t>(std::max(n, 1)));
  std::vector<int32_t> lengths(static_cast<size_t>(std::max(n, 1)));
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < n; ++c) {
      const sqlvar& v = values->sqlvar[c];
      // Row r of a column starts r times the column length into its buffer: with length 8, row 3
      // is at byte 24. The product is formed in 64 bits, as a large block could overflow 32.
      fields[static_cast<size_t>(c)] = static_cast<const char*>(v.sqldata) + static_cast<int64_t>(r) * v.sqllen;
      // The full column width is passed for every row, not the length of the single value.
      lengths[static_cast<size_t>(c)] = v.sqllen;
    }
    if (!p.indexer.ApplyRule2Row(fields.data(), lengths.data())) return false;
  }
  p.rows += rows;
  return true;
}

// Asks for the destination of one row and passes the count of rows seen so far as its number, so
// the first row is number 0. The counter advances whatever the answer is.
int32_t RowDestination(CDataLoader& l, const char* const* fields, const int32_t* lengths) {
  PartitionState& p = *l.m_pPart;
  return p.indexer.getPartitionIndexForRow(fields, lengths, p.rows++);
}

// ------------------------------------------------------------------ planet

namespace {

// Builds one stream per destination in the same order, so that a destination's index is also the
// index of its stream; SendRowsToSatellite depends on this.
bool CreateSatelliteStream(PartitionState& p) {
  LOADER_TRACE(kTraceFinest, "%s", "CDataLoader::CreateSatelliteStream() IN");
  int32_t port = 7000, remote = 0;
  if (!IntSetting("CORVLOAD", "SATELLITE_PORT", &port)) {
    port = 7000;
    LOADER_TRACE(kTraceWarning,
                 "CDataLoader::CreateSatelliteStream(). Missing SATELLITE_PORT in CORVLOAD section of the .ini file, will "
                 "default to %d",
                 port);
  }
  if (!IntSetting("CORVLOAD", "ALLOW_REMOTE_LOAD", &remote)) {
    remote = 0;
    LOADER_TRACE(kTraceWarning,
                 "CDataLoader::CreateSatelliteStream(). Missing ALLOW_REMOTE_LOAD in CORVLOAD section of the .ini file, "
                 "will default to %d",
                 remote);
  }
  p.streams.clear();
  for (size_t i = 0; i < p.dests.size(); ++i) {
    const PartDestSpec& d = p.dests[i];
    auto s = std::make_unique<COutputStreamSatellite>();
    // The destination's host: the connection's HOST setting.
    std::string host = "localhost";
    // The HOST setting is consulted only when remote loads are allowed. Otherwise all satellites
    // run against localhost.
    if (remote != 0) {
      char section[kCliIniArgSize + 16];
      snprintf(section, sizeof section, "CONNECTION %s", d.connection.c_str());
      char text[kCliIniArgSize] = {};
      // A missing or empty HOST keeps localhost.
      if (CliConfigGetString(text, section, "HOST") > 0 && text[0]) host = text;
    }
    // Each satellite gets its own port by adding its index: from 7000, the third destination
    // listens on or connects to 7002.
    s->m_StreamName = host + ":" + std::to_string(port + static_cast<int32_t>(i));
    s->m_Host = host;
    CopyText(s->m_szConnection, sizeof s->m_szConnection, d.connection);
    CopyText(s->m_szDatabase, sizeof s->m_szDatabase, d.database);
    CopyText(s->m_szUser, sizeof s->m_szUser, d.user);
    CopyText(s->m_szPassword, sizeof s->m_szPassword, d.password);
    s->SetSender();
    p.streams.push_back(std::move(s));
  }
  return true;
}

// Writes one import script and one login file per satellite. The field and column lists are built
// once, as they are the same for all; only the stream name and the table differ.
bool CreateSatelliteTYLDFile(CDataLoader& l, PartitionState& p) {
  LOADER_TRACE(kTraceFinest, "%s", "CDataLoader::CreateSatelliteTYLDFile() IN");
  std::string fields, columns;
  // Only the first table's columns are used; without a table both lists stay empty.
  const TableEntry* t = l.m_Tables.empty() ? nullptr : &l.m_Tables[0];
  const size_t n = t ? t->columns.size() : 0;
  for (size_t c = 0; c < n; ++c) {
    LOADER_TRACE(kTraceFinest, "CDataLoader::CreateSatelliteTYLDFile() Col[%d] = <%s>", static_cast<int>(c),
                 t->columns[c].name.c_str());
    char line[512];
    // The last field alone gets a backslash and an n, written as two characters into the script.
    // For columns A and B the lines are "fld0 *|" and "fld1 *|\n", matched by "A fld0" and "B
    // fld1".
    snprintf(line, sizeof line, "     fld%d *|%s\n", static_cast<int>(c), c + 1 == n ? "\\n" : "");
    fields += line;
    snprintf(line, sizeof line, "    %s fld%d\n", t->columns[c].name.c_str(), static_cast<int>(c));
    columns += line;
  }
  for (size_t i = 0; i < p.streams.size(); ++i) {
    COutputStreamSatellite& s = *p.streams[i];
    const std::string path = MakeUniqueFileName("satellite", "tmp", l.m_TempDrive, static_cast<int32_t>(i));
    s.m_ScriptFile = path;
    // The x makes fopen fail when the file already exists, so a file of someone else is never
    // overwritten.
    FILE* f = fopen(path.c_str(), "wx");
    if (!f) {
      LOADER_TRACE(kTraceFinest, "CDataLoader::CreateSatelliteTYLDFile() Could not create file %s, aborting!", path.c_str());
      printf("CDataLoader::CreateSatelliteTYLDFile() Could not create file %s, aborting!", path.c_str());
      // The code below uses f without a further test, so it depends on this call not returning.
      EndProcess(-1, true);
    }
    LOADER_TRACE(kTraceFinest, "CDataLoader::CreateSatelliteTYLDFile() created .tyld file %s", path.c_str());
    // The script names no user or password; the login goes into a file of its own.
    fprintf(f, "import |%s\n{\nrecord\n  {\n%s  }\n%s\n  {\n%s  }\n}\n", s.m_StreamName.c_str(), fields.c_str(),
            p.dests[i].table.c_str(), columns.c_str());
    // Closing flushes the text to the file before SpawnSatellites starts the process that needs
    // it.
    fclose(f);
    if (!s.WriteLoginFile(FirstTempFolder(l.m_TempDrive), static_cast<int32_t>(i))) {
      fprintf(stderr, "\nCannot write the login file of satellite %d.\n", static_cast<int>(i));
      return false;
    }
  }
  return true;
}

// Starts all satellites first and waits afterwards, so they come up side by side. When one cannot
// be started, those already running are left to the destructor of PartitionState.
bool SpawnSatellites(CDataLoader& l, PartitionState& p) {
  LOADER_TRACE(kTraceFinest, "%s", "CDataLoader::SpawnSatellites() IN");
  for (auto& s : p.streams) {
    LOADER_TRACE(kTraceFinest, "CDataLoader::SpawnSatellites() spawning satellite to %s %s", s->m_szConnection,
                 s->m_szDatabase);
    if (!s->Spawn(&p.threads, l.m_OptionWords)) return false;
  }
  // Every pass asks all streams again and has no limit on the number of passes; the list of names
  // serves both the trace and the test for the end.
  for (;;) {
    std::string waiting;
    for (auto& s : p.streams)
      if (!s->IsSpawned()) waiting += " " + s->m_StreamName;
    if (waiting.empty()) break;
    LOADER_TRACE(kTraceFinest, "CDataLoader::SpawnSatellites() waiting for the socket to satellites %s", waiting.c_str());
    COutputStreamSatellite::WaitForChange(1000);
  }
  LOADER_TRACE(kTraceInfo, "%s", "CDataLoader::SpawnSatellites() All satellite corvload were spawned");
  return true;
}

// Returns once every child has ended, at once when there are no streams. FinishPlanet needs this
// before it reads exit codes and row counts.
void WaitForSatelliteProcesses(PartitionState& p) {
  LOADER_TRACE(kTraceInfo, "CDataLoader::waitForSatelliteProcesses() Waiting for the %d Child process to finish",
               static_cast<int>(p.streams.size()));
  for (;;) {
    std::string waiting;
    for (auto& s : p.streams)
      if (!s->IsChildEnded()) waiting += " " + s->m_StreamName;
    if (waiting.empty()) break;
    LOADER_TRACE(kTraceInfo, "CDataLoader::waitForSatelliteProcesses() waiting for the following satellites %s",
                 waiting.c_str());
    COutputStreamSatellite::WaitForChange(1000);
  }
  LOADER_TRACE(kTraceInfo, "%s", "CDataLoader::waitForSatelliteProcesses() all child process have terminated");
}

}  // namespace

bool InitSatelliteTYLD(CDataLoader& l) {
  LOADER_TRACE(kTraceFinest, "%s", "CDataLoader::InitSatelliteTYLD() IN");
  PartitionState& p = *l.m_pPart;
  p.timer.Init(l.m_pTimingFile, nullptr, 0, 0);
  // Timer 4 keeps running after this function and is stopped in FinishPlanet, whereas timer 0
  // covers just the set-up.
  p.timer.Start(4);
  p.timer.Start(0);
  LOADER_TRACE(kTraceFinest, "%s", "CDataLoader::InitPartitioningInfo() IN");
  // No index object is given here, because the rows are routed one at a time through
  // RowDestination.
  p.indexer.Init(nullptr, &p.params);
  bool ok = BeginDestinations(l, p, "InitPartitioningInfo") && ConvertRangeBounds(p);
  // The order matters: BeginDestinations fills in missing table names, the scripts need those and
  // the stream names, and the satellites need the scripts. A failed step skips the rest.
  ok = ok && CreateSatelliteStream(p);
  ok = ok && CreateSatelliteTYLDFile(l, p);
  ok = ok && SpawnSatellites(l, p);
  // Reached after a failure too, so the timer does not stay running.
  p.timer.Stop(0);
  return ok;
}

// Joins the values of one row and sends them to the destination's stream. No separator or row end
// is added, and the buffer is not enlarged, so it must already hold the sum of all lengths.
int32_t SendRowsToSatellite(CDataLoader& l, int32_t destination, const char* const* values, const int32_t* lengths,
                            int32_t columns, std::vector<char>* buffer) {
  PartitionState& p = *l.m_pPart;
  // Rejects a negative index and one past the last stream before it is used; with no streams every
  // index gives 120.
  if (destination < 0 || destination >= static_cast<int32_t>(p.streams.size())) return 120;
  size_t at = 0;
  for (int32_t c = 0; c < columns; ++c) {
    memcpy(buffer->data() + at, values[c], static_cast<size_t>(lengths[c]));
    // Lengths 3, 5 and 2 are placed at 0, 3 and 8, and 10 bytes are sent.
    at += static_cast<size_t>(lengths[c]);
  }
  return p.streams[static_cast<size_t>(destination)]->SendBuffer(buffer->data(), static_cast<int32_t>(at));
}

// Closes the planet's side of the load: waits for the children, gathers their statistics and
// settles the final status. The given status is returned unless a satellite failed.
int32_t FinishPlanet(CDataLoader& l, int32_t status) {
  PartitionState& p = *l.m_pPart;
  WaitForSatelliteProcesses(p);
  p.timer.Stop(5);
  p.timer.Stop(4);
  int64_t sent = 0;
  // Exit codes 0, 3 and 4 do not fail the load by themselves, but any error row does, whatever the
  // exit code. The loop still runs to its end, so every satellite's statistics are reported.
  bool failed = false;
  for (auto& s : p.streams) {
    s->printStats(stdout);
    const std::string destination = std::string(s->m_szConnection) + " " + s->m_szDatabase;
    p.timer.addPartitionStatistics(std::to_string(s->m_nLastPid).c_str(), destination.c_str(), s->m_Host.c_str(),
                                   s->m_nRowsSent, s->m_nBytes, s->m_nElapsed, s->m_nExitCode);
    sent += s->m_nRowsSent;
    // A satellite's failure is the load's: the rows it did not load are lost.
    if ((s->m_nExitCode != 0 && s->m_nExitCode != 3 && s->m_nExitCode != 4) || s->m_nErrorRows > 0) failed = true;
    s->DeleteStream();
  }
  // The timer takes a 32-bit count, so a larger total is capped at INT32_MAX; m_nRowsLoaded below
  // keeps the full number.
  p.timer.SetRows(static_cast<int32_t>(std::min<int64_t>(sent, INT32_MAX)));
  p.timer.PrintRemoteTimeFile();
  // With the streams gone, the destructor of PartitionState finds no child left to stop.
  p.streams.clear();
  // This is the number of rows sent to the satellites, and it is set even when one of them failed.
  l.m_nRowsLoaded = sent;
  if (failed) {
    l.PrintMessage(true, 112, "A satellite loader failed: see its statistics above");
    // From here on 114 replaces whatever status the caller passed in.
    l.SetStatus(114);
    return 114;
  }
  return status;
}

// Works in two passes over the source: the first applies the rule and builds the destination
// index, the second loads the rows by it. Returns 0, 12 after an interrupt or 102 for other
// failures.
int32_t KvfImportPartitioned(CDataLoader& l, const KVF_SOURCE& source) {
  if (!InitPartitioning(l)) return 102;
  PartitionState& p = *l.m_pPart;
  KVF_KEY key{};
  memcpy(key.key, source.Key, sizeof key.key);
  key.bits = source.KeyBits;
  key.level = source.KeyLevel;
  // A source without key bits is read with a null key.
  const bool indexed = p.indexer.ApplyRule2KVF(source.Path, source.KeyBits > 0 ? &key : nullptr);
  // The local copy of the key is wiped before the result is looked at, so both ways out leave none
  // on the stack.
  explicit_bzero(&key, sizeof key);
  if (!indexed) {
    fputs("\nError processing destination index array.\n", stderr);
    if (p.indexer.GetMessage()[0]) fprintf(stderr, "%s\n", p.indexer.GetMessage());
    LOADER_TRACE(kTraceError, "%s", "CDataLoader::KVF_Import() Error processing destination index array.");
    return 102;
  }
  p.partitioner->SetRowCount(p.index ? p.index->GetCount() : 0);
  LOADER_TRACE(kTraceFinest, "%s", "CDataLoader::KVF_Import() Partition is enabled");
  int64_t rows = 0;
  const int32_t rc = LoadKVFPartitioned(&source, l.m_pTimingFile, l.m_nLoadThreads, &rows, p.partitioner.get());
  // Called before the result is tested, so the partitioner is ended after a failed load as well.
  p.partitioner->End();
  // Rows loaded before a failure are reported too.
  l.m_nRowsLoaded = rows;
  if (rc == 0) return 0;
  return (l.m_RunFlags.load() & kRunInterrupt) ? 12 : 102;
}

}  // namespace loader
