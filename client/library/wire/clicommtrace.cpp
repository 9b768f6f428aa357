// The communication trace "comm.trc": request records, descriptor areas and
// diagnostics lists as the packer and the unpacker see them.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "client/library/wire/cliwire.h"

namespace {

// Zero-initialised, so it reads as switched off until it is opened.
CliTraceFile commTrace{};

struct Name {
  int32_t number;
  const char* name;
};
// Maps the command numbers that CliPrepareRequest switches on to trace names. The order does not
// matter, as lookup scans from the start. A number without an entry, such as 5, prints as UNKNOWN.
constexpr Name kCommands[] = {
    {1, "CORVANE_API_QEND"},          {2, "CORVANE_API_ROLLBACK"},
    {3, "CORVANE_API_OPEN"},          {4, "CORVANE_API_FETCH"},
    {6, "CORVANE_API_GETRCPT"},       {8, "CORVANE_API_COMMIT"},
    {9, "CORVANE_API_QUTRCPT"},       {14, "CORVANE_API_CLOSE"},
    {18, "CORVANE_API_SQLSTATES"},    {23, "CORVANE_API_COMMAND"},
    {24, "CORVANE_API_EXECVAR"},      {25, "CORVANE_API_PREPARE"},
    {27, "CORVANE_API_DESCRIBECOLUMNS"}, {28, "CORVANE_API_MOVEFETCH"},
    {35, "CORVANE_API_BLOCKFETCH"},   {38, "CORVANE_API_LOADBEGIN"},
    {39, "CORVANE_API_LOADDATA"},     {40, "CORVANE_API_LOADINDEX"},
    {41, "CORVANE_API_LOADBEGIN3"},   {42, "CORVANE_API_LOADDOMAIN3"},
    {43, "CORVANE_API_LOADTOKEN3"},   {44, "CORVANE_API_LOADINDEX3"},
    {45, "CORVANE_API_LOADVALIDATE3"}, {46, "CORVANE_API_LOADERROR3"},
    {47, "CORVANE_API_LOADEND3"},     {48, "CORVANE_API_DCDESCRIBE"},
    {49, "CORVANE_API_DCEXEC"},       {50, "CORVANE_API_DCVALUES"},
    {51, "CORVANE_API_DCTOKENS"},     {52, "CORVANE_API_PREPAREVAR"},
    {53, "CORVANE_API_DESCRIBEPARAMETERS"}, {54, "CORVANE_API_SYNTAX"},
    {55, "CORVANE_API_LOGIN"},        {56, "CORVANE_API_LOGOUT"},
    {57, "CORVANE_API_CANCEL"},       {58, "CORVANE_API_SUPERFETCH"},
    {59, "CORVANE_API_CATALOG"},      {60, "CORVANE_API_QELFETCH"},
    {61, "CORVANE_API_PREPAREFETCH"}, {62, "CORVANE_API_LOADCOLUMN"},
    {63, "CORVANE_API_GETDATA"},      {100, "SKAR_API_CANCEL"},
    {102, "SKAR_API_ODDB"},
};
constexpr Name kTypes[] = {
    {0, "CORVANE_TYPE_NULL"},     {1, "CORVANE_TYPE_SMALLINT"}, {2, "CORVANE_TYPE_INTEGER"},
    {3, "CORVANE_TYPE_DOUBLE"},   {4, "CORVANE_TYPE_DATE"},     {6, "CORVANE_TYPE_CHAR"},
    {7, "CORVANE_TYPE_TIME"},     {8, "CORVANE_TYPE_DECIMAL"},  {9, "CORVANE_TYPE_VARCHAR"},
    {11, "CORVANE_TYPE_TIMESTAMP"}, {15, "CORVANE_TYPE_REAL"},  {21, "CORVANE_TYPE_BIGINT"},
    {23, "CORVANE_TYPE_VARBINARY"}, {24, "CORVANE_TYPE_BLOB"},  {25, "CORVANE_TYPE_CLOB"},
    {26, "CORVANE_TYPE_UDCLOB"},  {32, "CORVANE_TYPE_QELTIMESTAMP"},
};

// The array is taken by reference so that its size follows the table. The result points to static
// text and is never null, so it can go straight into a %s.
template <size_t N>
const char* lookup(const Name (&table)[N], int32_t number) {
  for (const Name& entry : table)
    if (entry.number == number) return entry.name;
  return "UNKNOWN";
}

// The attribute lets the compiler check arguments against the format, which is why the diagnostics
// code below has to silence the warning for formats taken from a table.
void appendf(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void appendf(std::string* out, const char* format, ...) {
  // One call adds at most 1099 characters; a longer result is cut, not rejected. Long texts such
  // as statements are therefore appended without this function.
  char buffer[1100];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  out->append(buffer);
}

// Printing pointers as numbers gives a fixed form of 16 hex digits, with a null pointer shown as
// zeros.
uintptr_t address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Without a communication area there is no limit.
bool limited(const engapica* ca) { return ca && ca->bLimitTrace; }

}  // namespace

CliTraceFile* CliCommTrace() { return &commTrace; }

const char* CliCommandName(int32_t command) { return lookup(kCommands, command); }
const char* CliTypeName(int32_t sqltype) { return lookup(kTypes, sqltype); }

// Dumps a request or reply record at level 3. The text is built in full and written in one locked
// call, so records from several threads do not mix. It holds lengths and addresses, not the data
// they point to.
void CliTraceQueryValues(const engapica* ca, const char* title, const CliQueryValues* q) {
  CliTraceFile* trace = CliCommTrace();
  if (!CliTraceIsOnAt(trace, 3)) return;
  // For this command Receipt and Integer1 are printed as 0, so their real values do not reach the
  // file. Keep that when adding fields.
  bool login = q->Command == EngApiGetrcptCmd;
  std::string text = title ? title : "CliQueryValues";
  appendf(&text, "\nNodename:         \nReceipt:              %ld\n", login ? 0L : static_cast<long>(q->Receipt));
  appendf(&text, "QueryID:              %ld\n", static_cast<long>(q->QueryID));
  appendf(&text, "Command:              %s\n", CliCommandName(static_cast<int32_t>(q->Command)));
  appendf(&text, "EngineNotices:        %ld\n", static_cast<long>(q->EngineNotices));
  appendf(&text, "Retcode:              %ld\n", static_cast<long>(q->Retcode));
  appendf(&text, "Integer1:             %ld\n", login ? 0L : static_cast<long>(q->Integer1));
  appendf(&text, "iInteger2:            %ld\n", static_cast<long>(q->iInteger2));
  // A limited trace leaves out these three lines, just as it leaves out descriptor areas and
  // statement texts altogether.
  if (!limited(ca)) {
    appendf(&text, "szString1:            0x%016" PRIxPTR "\n", address(q->szString1));
    appendf(&text, "szString2:            0x%016" PRIxPTR "\n", address(q->szString2));
    appendf(&text, "szString3:            0x%016" PRIxPTR "\n", address(q->szString3));
  }
  appendf(&text, "cbData1:              %ld\n", static_cast<long>(q->cbData1));
  appendf(&text, "cbData2:              %ld\n", static_cast<long>(q->cbData2));
  appendf(&text, "Data1:                0x%016" PRIxPTR "\n", address(q->Data1));
  appendf(&text, "Data2:                0x%016" PRIxPTR "\n", address(q->Data2));
  appendf(&text, "sqlda1:               0x%016" PRIxPTR "\n", address(q->sqlda1));
  appendf(&text, "sqlda2:               0x%016" PRIxPTR "\n", address(q->sqlda2));
  appendf(&text, "ControlString1:       %ld\n", static_cast<long>(q->ControlString1));
  appendf(&text, "ControlString2:       %ld\n", static_cast<long>(q->ControlString2));
  appendf(&text, "ControlString3:       %ld\n", static_cast<long>(q->ControlString3));
  appendf(&text, "ControlData1:         %ld\n", static_cast<long>(q->ControlData1));
  appendf(&text, "ControlData2:         %ld\n", static_cast<long>(q->ControlData2));
  appendf(&text, "ControlSqlda:         %ld\n", static_cast<long>(q->ControlSqlda));
  appendf(&text, "ControlSqlda2:        %ld\n\n", static_cast<long>(q->ControlSqlda2));
  CliTraceWriteLocked(trace, 3, text.c_str());
}

// The caller vouches for count: it must not exceed the entries present in area->sqlvar.
// CliPackSqlda passes the number of entries it has described.
void CliTraceSqlda(const engapica* ca, const CliQueryValues* q, const sqlda* area, int32_t count,
                   int32_t replyForm) {
  CliTraceFile* trace = CliCommTrace();
  if (!CliTraceIsOnAt(trace, 3) || limited(ca) || !area) return;
  // The lock is held over the whole area so that its lines stay together. Inside it the plain
  // CliTraceWrite is used, since the locking variant would take the lock a second time.
  CliTraceLock(trace);
  std::string text;
  appendf(&text, "SQLDA\n  sqlrows: %ld\n  sqln: %ld\n  sqld: %ld\n", static_cast<long>(area->sqlrows),
          static_cast<long>(area->sqln), static_cast<long>(area->sqld));
  CliTraceWrite(trace, 3, text.c_str());
  for (int32_t i = 0; i < count; ++i) {
    const sqlvar* v = &area->sqlvar[i];
    text.clear();
    appendf(&text, "sqlvar[%ld]\n", static_cast<long>(i));
    CliTraceWrite(trace, 3, text.c_str());
    text.clear();
    appendf(&text, "\tsqltype: %s\n", CliTypeName(v->sqltype));
    CliTraceWrite(trace, 3, text.c_str());
    text.clear();
    appendf(&text, "\tsqllen:  %ld\n", static_cast<long>(v->sqllen));
    // A request shows where the indicator lies. A reply shows the column name, and that just for
    // the two describe commands, so q is read in the reply form alone.
    if (!replyForm) {
      appendf(&text, "\tsqlind:  0x%016" PRIxPTR "\n", address(v->sqlind));
    } else if (q->Command == EngApiDescribCmd || q->Command == EngApiDCDescribeCmd) {
      appendf(&text, "\tsqlname: %s\n", v->sqlname);
    }
    CliTraceWrite(trace, 3, text.c_str());
  }
  CliTraceWrite(trace, 3, "\n");
  CliTraceUnlock(trace);
}

void CliTraceDiagnostics(const engapica*, const CliQueryValues* q) {
  CliTraceFile* trace = CliCommTrace();
  // Continues just for a successful SQLSTATES reply that carries data, because Data1 is read as an
  // array of slots below.
  if (!CliTraceIsOnAt(trace, 3) || q->Command != EngApiSqlstatesCmd || q->Retcode < 0 || !q->Data1)
    return;
  // The count is the low 16 bits taken as signed: 65535 becomes -1 and nothing is printed.
  int32_t count = static_cast<int16_t>(q->iInteger2);
  if (count <= 0) return;
  // The order is fixed by the slots: label t belongs to slot 1 + t. A new label needs its slot,
  // and the loop bound of 14 must follow.
  static const char* const kLabels[] = {
      "  szSQLState:         %s\n", "  szConstraintSchema: %s\n", "  szConstraint:       %s\n",
      "  szDomainSchema:     %s\n", "  szDomain:           %s\n", "  szTriggerSchema:    %s\n",
      "  szTrigger:          %s\n", "  szAuthorization:    %s\n", "  szSchema:           %s\n",
      "  szTable:            %s\n", "  szColumn:           %s\n", "  szCursor:           %s\n",
      "  szRoutineSchema:    %s\n", "  szRoutine:          %s\n"};
  // Data1 is an array of pointer-sized slots, kCliDiagnosticSlots per diagnostic. Slot 0 is the
  // number, 1 to 14 are strings, 15 and 16 the message and its length, 17 and 18 strings again.
  const auto* slots = static_cast<const uintptr_t*>(q->Data1);
  std::string text;
  // A null pointer for %s is undefined behaviour, so an empty slot is given a text of its own.
  auto str = [](uintptr_t slot) { return slot ? reinterpret_cast<const char*>(slot) : "(null)"; };
  for (int32_t e = 0; e < count; ++e) {
    // Entry 2 starts at slot 2 * kCliDiagnosticSlots; the product is formed in 64 bits.
    const uintptr_t* s = slots + static_cast<int64_t>(e) * kCliDiagnosticSlots;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    appendf(&text, "  Number:             %ld\n", static_cast<long>(static_cast<intptr_t>(s[0])));
    for (int t = 0; t < 14; ++t) appendf(&text, kLabels[t], str(s[1 + t]));
#pragma GCC diagnostic pop
    // The message appears by address and length; its text is not written to the trace.
    appendf(&text, "  szMessage:          0x%016" PRIxPTR "\n", s[15]);
    appendf(&text, "  cbMessage:          %ld\n", static_cast<long>(s[16]));
    appendf(&text, "  szParameter:        %s\n", str(s[17]));
    appendf(&text, "  szDatabase:         %s\n\n", str(s[18]));
  }
  CliTraceWriteLocked(trace, 3, text.c_str());
}

// Writes a statement or another request string under its label, which must not be null. The text
// goes through CliMaskPasswordLiterals first, and a new trace of statement text should take the
// same way.
void CliTraceStatementText(const engapica* ca, const char* label, const char* text) {
  CliTraceFile* trace = CliCommTrace();
  if (!CliTraceIsOnAt(trace, 3) || limited(ca) || !text) return;
  std::string out = label + CliMaskPasswordLiterals(text) + "\n\n";
  CliTraceWriteLocked(trace, 3, out.c_str());
}
