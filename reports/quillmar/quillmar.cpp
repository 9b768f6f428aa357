/*
 * Runs the QUILLMAR report into the database: StartReport drops what an earlier run left, creates
 * the schema afresh and lets one step per kind of element fill its table. The tree of selected
 * nodes decides which steps run, and its tags carry the catalog ids the queries use. Each step
 * reads the system catalog, builds its insert as text and commits at its end. Progress shows in a
 * task list and a second tree, both of which may be null; the database and the selection may not.
 * Steps catch their own exceptions and return false, which stops the steps after them.
 */
#include "reports/quillmar/quillmar.h"

#include <charconv>
#include <stdexcept>

namespace {

// The key ties a row to the step that updates it, so it must equal the string that step passes to
// beginRow and endRow.
struct TaskRow {
  const char *key, *caption, *statusKey;
};
// Serves as a lookup table: the order in which rows appear comes from the addRow calls in
// StartReport. A key missing here adds no row, and the step then runs without one.
constexpr TaskRow kRows[] = {
    {"CleanEnvironment", "Clean report environment", "CleanEnvironmentStatus"},
    {"SetEnvironment", "Create report environment", "SetEnvironmentStatus"},
    {"UserReport", "User report", "UserReportStatus"},
    {"TableReport", "Table report", "TableReportStatus"},
    {"ViewReport", "View report", "ViewReportStatus"},
    {"DomainReport", "Domain report", "DomainReportStatus"},
    {"ColumnReport", "Column report", "ColumnReportStatus"},
};

// The inserts name no columns, so the column order here is a contract with ReportUsers: five texts
// and timestamps first, then fourteen integers in the order of its queries.
const char kUsers[] =
    "create table QUILLMAR.USERS (USER_NAME QLMR_VCHAR_155, DEFAULT_SCHEMA QLMR_VCHAR_155, CREATOR_NAME "
    "QLMR_VCHAR_155, CREATED_TIMESTAMP QLMR_TIMESTAMP, LAST_PWD_CHANGE QLMR_TIMESTAMP, SCHEMAS_CREATED "
    "QLMR_INTEGER, DOMAINS_CREATED QLMR_INTEGER, TABLES_CREATED QLMR_INTEGER, VIEWS_CREATED QLMR_INTEGER, "
    "COLUMNS_CREATED QLMR_INTEGER, ROUTINES_CREATED QLMR_INTEGER, CONSTRAINTS_CREATED QLMR_INTEGER, "
    "DBAPRIVS_GRANTED QLMR_INTEGER, SCHEMAPRIVS_GRANTED QLMR_INTEGER, DOMAINPRIVS_GRANTED QLMR_INTEGER, "
    "TABLEPRIVS_GRANTED QLMR_INTEGER, VIEWPRIVS_GRANTED QLMR_INTEGER, COLPRIVS_GRANTED QLMR_INTEGER, "
    "ROUTINEPRIVS_GRANTED QLMR_INTEGER);";
// ReportViews fills these six columns by position; a change of order here needs the same change in
// its insert.
const char kViews[] =
    "create table QUILLMAR.VIEWS (VIEW_NAME QLMR_VCHAR_40, REPORTED_SCHEMA QLMR_VCHAR_155, CREATOR_NAME "
    "QLMR_VCHAR_155, CREATED_TIMESTAMP QLMR_TIMESTAMP, ALTERED_TIMESTAMP QLMR_TIMESTAMP, REMARKS QLMR_VCHAR_155);";
// Filled by position in ReportTables. TABLE_SIZE_KB has three decimals because it is a quotient by
// 1024, while the counts are whole numbers.
const char kTables[] =
    "create table QUILLMAR.TABLES (TABLE_NAME QLMR_VCHAR_40, ROW_COUNT QLMR_INTEGER, COLUMN_COUNT QLMR_INTEGER, "
    "ROW_SIZE QLMR_INTEGER, TABLE_SIZE_KB QLMR_DEC_13_3, REPORTED_SCHEMA QLMR_VCHAR_155, CREATOR_NAME "
    "QLMR_VCHAR_155, CREATED_TIMESTAMP QLMR_TIMESTAMP, ALTERED_TIMESTAMP QLMR_TIMESTAMP, REMARKS QLMR_VCHAR_155);";
const char kColumns[] =
    "create table QUILLMAR.COLUMNS (TABLE_NAME QLMR_VCHAR_255, COLUMN_NAME QLMR_VCHAR_255, POSITION QLMR_INTEGER, "
    "BASE_DATATYPE QLMR_VCHAR_40, CREATED_DATATYPE QLMR_VCHAR_255, NUMBER_UNIQUES QLMR_INTEGER, NUMBER_NULLS "
    "QLMR_INTEGER, PERCENT_OF_DOMAIN QLMR_DEC_10_2, REF QLMR_INTEGER, REPORTED_SCHEMA QLMR_VCHAR_155);";
const char kDomains[] =
    "create table QUILLMAR.DOMAINS (DOMAIN_NAME QLMR_VCHAR_40, DOMAIN_TYPE QLMR_CHAR_8, DATA_TYPE QLMR_INTEGER, "
    "DOMAIN_LENGTH QLMR_INTEGER, DOMAIN_SCALE QLMR_INTEGER, NUMBER_VALUES QLMR_INTEGER, NUMBER_COLUMNS "
    "QLMR_INTEGER, BASE_DATATYPE QLMR_VCHAR_40, CREATED_DATATYPE QLMR_VCHAR_40, AVG_VALUE_SIZE QLMR_INTEGER, "
    "DOMAIN_SIZE_KB QLMR_DEC_13_3, REPORTED_SCHEMA QLMR_VCHAR_155);";

// Builds the create statement for a value table whose last two columns take their prefix from
// kind: ("COLUMN_MIN", "MIN") gives REF, ENTRY, MIN_VALUE and MIN_OCCUR.
std::string valueTable(const char* table, const char* kind) {
  return std::string("create table QUILLMAR.") + table + " (REF QLMR_INTEGER, ENTRY QLMR_INTEGER, " + kind +
         "_VALUE QLMR_VCHAR_255, " + kind + "_OCCUR QLMR_INTEGER);";
}

std::string grant(const char* table) { return std::string("grant select on QUILLMAR.") + table + " to public;"; }

// Closes a statement: it starts at "where" and carries the semicolon, so the text before it must
// end in a blank and nothing may follow it.
const char kInQuillmar[] = "where SCHEMAID = (select SCHEMAID from SYSTEM.SCHEMAS where NAME = 'QUILLMAR');";

// Null, empty and values that cannot be converted all become "", so a caller that must tell null
// apart has to look at vt itself. The argument stays the caller's to clear; only the converted
// copy is released here.
std::string text(const VARIANT& v) {
  if (v.vt == VT_BSTR) return AfxUtf8FromBstr(v.bstrVal).GetString();
  VARIANT t;
  VariantInit(&t);
  std::string out;
  if (v.vt != VT_NULL && v.vt != VT_EMPTY && SUCCEEDED(VariantChangeType(&t, &v, 0, VT_BSTR)))
    out = AfxUtf8FromBstr(t.bstrVal).GetString();
  VariantClear(&t);
  return out;
}

// A tag that must be a 32-bit number (a run-time error otherwise).
long numberTag(const std::string& tag) {
  // Counts the characters std::stol consumed. It stops quietly at the first character that is no
  // digit, so the count is what exposes a tail: "42x" gives 42 with used at 2 against a size of 3.
  size_t used = 0;
  long n = 0;
  try {
    n = std::stol(tag, &used);
  } catch (const std::exception&) {
    // An empty tag and a number too large for long both end here; zero makes the test below throw
    // the same error for them as for a malformed tag.
    used = 0;
  }
  if (used == 0 || used != tag.size()) throw std::invalid_argument("Type mismatch: '" + tag + "' is no number");
  return n;
}

// A number with "." as its decimal sign, in its shortest exact form.
std::string decimal(double value) {
  char out[32];
  // std::to_chars ignores the locale. A decimal comma would otherwise split one number into two
  // values within the insert lists.
  auto [end, ec] = std::to_chars(out, out + sizeof out, value);
  return ec == std::errc() ? std::string(out, end) : std::string("0");
}

}  // namespace

// The create table statements above use these domains as column types, so they have to run first.
// The number in a name is not a reliable length: QLMR_VCHAR_255 is a varchar(4056).
const char* const kQuillmarDomainStatements[9] = {
    "create domain QLMR_CHAR_8     char(8);",          "create domain QLMR_VCHAR_40   varchar(40);",
    "create domain QLMR_VCHAR_155  varchar(155);",     "create domain QLMR_VCHAR_255  varchar(4056);",
    "create domain QLMR_SMALLINT  smallint;",          "create domain QLMR_DEC_10_2   decimal(10, 2);",
    "create domain QLMR_INTEGER integer;",             "create domain QLMR_DEC_13_3   decimal(13, 3);",
    "create domain QLMR_TIMESTAMP  timestamp;",
};

// Searches depth first, the node itself before its children, so the first match in tree order wins
// if a key occurs twice. The pointer leads into the tree and goes stale when the children around
// it are changed.
CQuillmarNode* CQuillmarNode::Find(const std::string& nodeKey) {
  if (key == nodeKey) return this;
  for (CQuillmarNode& c : children)
    if (CQuillmarNode* f = c.Find(nodeKey)) return f;
  return nullptr;
}

// Returns the first row with the key, or null. The pointer leads into rows, so don't keep it
// across an added or removed row.
CQuillmarTask* CQuillmarTaskList::Find(const std::string& key) {
  for (CQuillmarTask& r : rows)
    if (r.key == key) return &r;
  return nullptr;
}

// Doubles each apostrophe, so O'Brien becomes O''Brien. The surrounding quotes are not added; the
// caller's statement text has to supply them.
std::string ClassQuillmar::Literal(const std::string& value) {
  std::string out;
  for (char c : value) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out;
}

// Unlike Literal, this adds the surrounding quotes itself. Quotes within the name are doubled, so
// a"b becomes "a""b"; quoting also keeps case and blanks of the name intact.
std::string ClassQuillmar::Identifier(const std::string& name) {
  std::string out = "\"";
  for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// The result goes into a statement as it stands, either quoted or as the bare word null, so
// callers must not put quotes around it.
std::string ClassQuillmar::TimestampLiteral(const VARIANT& value) {
  std::string t = text(value);
  // "yyyy-mm-dd hh:mm:ss" and any fraction after it.
  if (t.size() < 19 || t[4] != '-' || t[7] != '-' || t[13] != ':' || t[16] != ':') return "null";
  // Example: 2024-03-05 14:07:09.25 becomes '2024-03-05-14.07.09'. Characters 0 to 9 are the date,
  // and the hour, minute and second start at 11, 14 and 17; the fraction is dropped.
  return "'" + t.substr(0, 10) + "-" + t.substr(11, 2) + "." + t.substr(14, 2) + "." + t.substr(17, 2) + "'";
}

// The null test matters for StartReport, whose handler also logs when the database itself is what
// is missing.
void ClassQuillmar::log(const std::string& message, const std::string& type, const std::string& error) {
  if (m_pCorvaneDatabase != nullptr) m_pCorvaneDatabase->WriteToLog(message, type, error);
}

// Adds the start time as the first entry of times; endRow appends the end time after it, so the
// two must be called in this order and once per run. A missing list or row is skipped.
void ClassQuillmar::beginRow(const std::string& key) {
  if (m_pListViewTasks == nullptr) return;
  if (CQuillmarTask* row = m_pListViewTasks->Find(key)) {
    row->icon = "BlueMarker";
    row->status = "Executing";
    row->times.push_back(QuillmarTimeOfDay());
  }
}

void ClassQuillmar::endRow(const std::string& key, bool ok) {
  if (m_pListViewTasks == nullptr) return;
  if (CQuillmarTask* row = m_pListViewTasks->Find(key)) {
    row->icon = ok ? "GreenCheck" : "Error";
    row->status = ok ? "Finished" : "Failed";
    row->times.push_back(QuillmarTimeOfDay());
  }
}

// Changes the image in the progress tree, which is separate from the selection tree the steps
// walk; a key absent there has no effect.
void ClassQuillmar::progress(const std::string& key, const std::string& image) {
  if (m_pTreeViewProgress == nullptr) return;
  if (CQuillmarNode* node = m_pTreeViewProgress->Find(key)) node->image = image;
}

// Gathers what a failing step has to do and returns false, so that a step can end with a single
// return statement. The description is kept in m_szLastError and also goes to the log.
bool ClassQuillmar::stepFailed(const std::string& key, const std::string& message, const std::string& description) {
  m_szLastError = description;
  log(message, "Error", description);
  endRow(key, false);
  return false;
}

// Returns false only when an exception arrives here. A step that fails by returning false skips
// the later ones but still leads to true; its failure shows in its task row, the log and
// m_szLastError. The three numbers are passed on to ReportColumns. m_State is 1 during the run and
// 0 on both ways out.
bool ClassQuillmar::StartReport(int32_t& nMin, int32_t& nMax, int32_t& nFreq) {
  m_State = 1;
  try {
    // Later steps dereference both pointers without a test of their own, so this check has to stay
    // ahead of them.
    if (m_pCorvaneDatabase == nullptr || m_pTreeViewSelected == nullptr)
      throw std::runtime_error("The report has no database or selection.");
    auto addRow = [&](const char* key) {
      if (m_pListViewTasks == nullptr) return;
      // The list must arrive without rows of these keys. A repeated key throws, and the handler
      // below then empties the whole list.
      if (m_pListViewTasks->Find(key) != nullptr) throw std::runtime_error(std::string("Key is not unique: ") + key);
      for (const TaskRow& r : kRows)
        if (std::string(r.key) == key) m_pListViewTasks->rows.push_back({r.key, r.caption, "", r.statusKey, "Waiting", {}});
    };
    addRow("CleanEnvironment");
    addRow("SetEnvironment");
    // Each flag means at least one selected element of that kind in any schema. The flags decide
    // the task rows, the tables created and the steps run, which keeps the three in agreement.
    bool users = false, tables = false, views = false, domains = false;
    for (const CQuillmarNode& child : m_pTreeViewSelected->children) {
      if (child.key == "users" && !child.children.empty()) users = true;
      if (child.key != "schemas") continue;
      for (const CQuillmarNode& schema : child.children) {
        for (const CQuillmarNode& folder : schema.children) {
          // A folder without children would give a step nothing to report, so it sets no flag.
          if (folder.children.empty()) continue;
          // Folder keys are built from the schema's text: for a schema SALES the tables are under
          // "SALES_tables". eachElement relies on the same pattern.
          tables = tables || folder.key == schema.text + "_tables";
          views = views || folder.key == schema.text + "_views";
          domains = domains || folder.key == schema.text + "_domains";
        }
        // With all three flags set, further schemas cannot change the outcome.
        if (tables && views && domains) break;
      }
    }
    // Rows are added in the order the steps run below, so the list reads from top to bottom as the
    // report proceeds. Columns have no flag of their own and follow tables.
    if (users) addRow("UserReport");
    if (tables) addRow("TableReport");
    if (views) addRow("ViewReport");
    if (domains) addRow("DomainReport");
    if (tables) addRow("ColumnReport");
    // Cleaning comes first so that the create statements don't meet objects of an earlier run; if
    // it fails, the environment is not set up.
    bool ok = CleanEnvironment() && SetEnvironment(users, tables, views, domains);
    if (ok && users) ok = ReportUsers();
    if (ok && tables) ok = ReportTables();
    if (ok && views) ok = ReportViews();
    if (ok && domains) ok = ReportDomains();
    if (ok && tables) ReportColumns(nMin, nMax, nFreq);
  } catch (const std::exception& e) {
    m_szLastError = e.what();
    log("Failed while starting report", "Error", e.what());
    // Rows are removed rather than marked as failed, so after this way out the reason is found in
    // m_szLastError and the log.
    if (m_pListViewTasks != nullptr) m_pListViewTasks->rows.clear();
    m_State = 0;
    return false;
  }
  m_State = 0;
  return true;
}

// Works from the outside in: schema, domains, tables, grants, since each statement refers to
// objects created before it.
bool ClassQuillmar::SetEnvironment(bool& users, bool& tables, bool& views, bool& domains) {
  ClassCorvaneDatabase& db = *m_pCorvaneDatabase;
  log("Setting environment at " + QuillmarTimeOfDay(), "Information");
  beginRow("SetEnvironment");
  db.ExecuteSQLStatement("create schema QUILLMAR;");
  // Makes QUILLMAR the current schema. The domain statements and the column types in the table
  // statements are written without a schema name and depend on it.
  db.ExecuteSQLStatement("set schema QUILLMAR;");
  for (const char* domain : kQuillmarDomainStatements) db.ExecuteSQLStatement(domain);
  if (users) {
    db.ExecuteSQLStatement(kUsers);
    db.ExecuteSQLStatement(grant("USERS"));
  }
  if (views) {
    db.ExecuteSQLStatement(kViews);
    db.ExecuteSQLStatement(grant("VIEWS"));
  }
  // Tables bring along the column statistics tables as well, because StartReport runs the column
  // step under the same flag.
  if (tables) {
    db.ExecuteSQLStatement(kTables);
    db.ExecuteSQLStatement(grant("TABLES"));
    db.ExecuteSQLStatement(kColumns);
    db.ExecuteSQLStatement(valueTable("COLUMN_MIN", "MIN"));
    db.ExecuteSQLStatement(valueTable("COLUMN_MAX", "MAX"));
    db.ExecuteSQLStatement(valueTable("COLUMN_FREQ", "FREQ"));
    for (const char* t : {"COLUMNS", "COLUMN_MIN", "COLUMN_MAX", "COLUMN_FREQ"}) db.ExecuteSQLStatement(grant(t));
  }
  if (domains) {
    db.ExecuteSQLStatement(kDomains);
    db.ExecuteSQLStatement(grant("DOMAINS"));
  }
  db.ExecuteSQLStatement("grant select on schema QUILLMAR to public;");
  db.ExecuteSQLStatement("commit work;");
  endRow("SetEnvironment", true);
  log("Finished setting environment at " + QuillmarTimeOfDay(), "Information");
  return true;
}

// Removes tables, then domains, then the schema. Table columns are typed with the domains, and the
// schema contains both, so the reverse order would meet objects still in use.
bool ClassQuillmar::CleanEnvironment() {
  ClassCorvaneDatabase& db = *m_pCorvaneDatabase;
  log("Cleaning environment at " + QuillmarTimeOfDay(), "Information");
  beginRow("CleanEnvironment");
  std::vector<std::string> scratch;
  // A caller's m_pListTemp is used as working storage and is left empty. It must also be empty on
  // entry, since a name already in it would be dropped along with those read from the catalog.
  std::vector<std::string>& names = m_pListTemp != nullptr ? *m_pListTemp : scratch;
  struct Kind {
    const char *list, *drop;
  } kinds[] = {{"select NAME from SYSTEM.TABLES ", "drop table QUILLMAR."},
               {"select NAME from SYSTEM.DOMAINS ", "drop domain QUILLMAR."}};
  for (const Kind& k : kinds) {
    CAdoRecordset rs;
    if (!db.OpenRecordSet(rs, std::string(k.list) + kInQuillmar))
      return stepFailed("CleanEnvironment", "Failed while cleaning environment", db.m_szLastError);
    for (; !rs.IsEOF(); rs.MoveNext()) {
      VARIANT v = rs.Value(0);
      names.push_back(text(v));
      VariantClear(&v);
    }
    // The names are collected completely and the recordset closed before anything is dropped, so
    // the drops don't alter the catalog under an open query.
    rs.Close();
    db.ExecuteSQLStatement("commit work;");
    for (const std::string& name : names) db.ExecuteSQLStatement(k.drop + Identifier(name) + ";");
    // The list is shared by both passes; without this the second would try to drop the table names
    // as domains.
    names.clear();
    db.ExecuteSQLStatement("commit work;");
  }
  int32_t schemas = db.ExecuteSQLCountStatement(std::string("select count(*) from SYSTEM.SCHEMAS ") + kInQuillmar);
  db.ExecuteSQLStatement("commit work;");
  // On a first run the count is 0 and there is no schema to drop.
  if (schemas > 0) db.ExecuteSQLStatement("drop schema QUILLMAR;");
  db.ExecuteSQLStatement("commit work;");
  endRow("CleanEnvironment", true);
  log("Finished cleaning environment at " + QuillmarTimeOfDay(), "Information");
  return true;
}

// Calls work with the schema node and the element node, in tree order, for each folder whose key
// is the schema's text plus the suffix. An exception from work ends the walk and reaches the
// calling step's handler.
void ClassQuillmar::eachElement(const std::string& suffix, const std::function<void(const CQuillmarNode&, const CQuillmarNode&)>& work) {
  for (const CQuillmarNode& child : m_pTreeViewSelected->children) {
    if (child.key != "schemas") continue;
    for (const CQuillmarNode& schema : child.children)
      for (const CQuillmarNode& folder : schema.children)
        if (folder.key == schema.text + suffix)
          for (const CQuillmarNode& element : folder.children) work(schema, element);
  }
}

// Turns an authorization id into its name with one query per call. A null id gives "" without a
// query, as the statement would otherwise end in an empty comparison.
std::string ClassQuillmar::creatorName(const VARIANT& creator) {
  if (creator.vt == VT_NULL || creator.vt == VT_EMPTY) return "";
  VARIANT v = m_pCorvaneDatabase->ExecuteSimpleSQLQuery("select NAME from SYSTEM.AUTHORIZATIONS where AUTHID = " +
                                                        text(creator) + ";");
  std::string name = text(v);
  VariantClear(&v);
  return name;
}

// Combines the catalog entry of each selected table with two live counts, its rows and its
// columns. A table whose catalog entry is not found still gets a row, with size 0, empty names and
// null timestamps.
bool ClassQuillmar::ReportTables() {
  ClassCorvaneDatabase& db = *m_pCorvaneDatabase;
  const std::string row = "TableReport";
  log("Starting table report at " + QuillmarTimeOfDay(), "Information");
  beginRow(row);
  try {
    eachElement("_tables", [&](const CQuillmarNode& schema, const CQuillmarNode& table) {
      progress(table.key, "bluemarker");
      // Passing the tag through a number means the statements receive plain digits; a tag that is
      // no number throws and ends the step.
      const std::string id = std::to_string(numberTag(table.tag));
      double rowSize = 0;
      std::string creator, created = "null", altered = "null", remarks;
      CAdoRecordset rs;
      if (db.OpenRecordSet(rs, "select TUPLESIZE, CREATOR, CREATED, ALTERED, REMARKS from SYSTEM.TABLES where "
                               "TABLEID = " + id + ";") &&
          !rs.IsEOF()) {
        VARIANT f[5];
        for (int i = 0; i < 5; ++i) f[i] = rs.Value(i);
        VARIANT size;
        VariantInit(&size);
        // A null size cannot be converted to a double and makes this false. The throw waits until
        // the five fields are cleared, because leaving earlier would skip that loop.
        const bool sized = SUCCEEDED(VariantChangeType(&size, &f[0], 0, VT_R8));
        if (sized) rowSize = size.dblVal;
        creator = creatorName(f[1]);
        created = TimestampLiteral(f[2]);
        altered = TimestampLiteral(f[3]);
        remarks = text(f[4]);
        for (VARIANT& v : f) VariantClear(&v);
        if (!sized) throw std::invalid_argument("Invalid use of Null: the table's row size");
      }
      rs.Close();
      // Schema and table names are quoted as identifiers here, but as string literals in the
      // insert below, where they are data.
      const int32_t rows = db.ExecuteSQLCountStatement("select count(*) from " + Identifier(schema.text) + "." +
                                                       Identifier(table.text) + ";");
      const int32_t columns = db.ExecuteSQLCountStatement("select count(*) from SYSTEM.COLUMNS where TABLEID = " + id + ";");
      // The size in KB is row size times rows over 1024: 120 bytes and 2000 rows give 240000 /
      // 1024 = 234.375. Since rowSize is a double, the product is not computed in 32-bit integers.
      db.ExecuteSQLStatement("insert into QUILLMAR.TABLES values ('" + Literal(table.text) + "', " +
                             std::to_string(rows) + ", " + std::to_string(columns) + ", " + decimal(rowSize) + ", " +
                             decimal(rowSize * rows / 1024) + ", '" + Literal(schema.text) + "', '" + Literal(creator) +
                             "', " + created + ", " + altered + ", '" + Literal(remarks) + "');");
      progress(table.key, "tablegreencheck");
    });
  } catch (const std::exception& e) {
    // Returning here skips the commit below. The element being worked on keeps its "bluemarker"
    // image, which shows where the step stopped.
    return stepFailed(row, "Failed while reporting tables", e.what());
  }
  db.ExecuteSQLStatement("commit work;");
  endRow(row, true);
  log("Finished table report at " + QuillmarTimeOfDay(), "Information");
  return true;
}

// Follows the pattern of ReportTables without sizes or counts. Views are looked up in
// SYSTEM.TABLES too, by the same kind of id.
bool ClassQuillmar::ReportViews() {
  ClassCorvaneDatabase& db = *m_pCorvaneDatabase;
  const std::string row = "ViewReport";
  log("Starting view report at " + QuillmarTimeOfDay(), "Information");
  beginRow(row);
  try {
    eachElement("_views", [&](const CQuillmarNode& schema, const CQuillmarNode& view) {
      progress(view.key, "bluemarker");
      const std::string id = std::to_string(numberTag(view.tag));
      std::string creator, created = "null", altered = "null", remarks;
      CAdoRecordset rs;
      if (db.OpenRecordSet(rs, "select REMARKS, CREATOR, CREATED, ALTERED from SYSTEM.TABLES where TABLEID = " + id +
                                   ";") &&
          !rs.IsEOF()) {
        VARIANT f[4];
        // The fields follow the select list, which starts with REMARKS here, unlike the one in
        // ReportTables; the indexes below depend on that order.
        for (int i = 0; i < 4; ++i) f[i] = rs.Value(i);
        remarks = text(f[0]);
        creator = creatorName(f[1]);
        created = TimestampLiteral(f[2]);
        altered = TimestampLiteral(f[3]);
        for (VARIANT& v : f) VariantClear(&v);
      }
      rs.Close();
      db.ExecuteSQLStatement("insert into QUILLMAR.VIEWS values ('" + Literal(view.text) + "', '" +
                             Literal(schema.text) + "', '" + Literal(creator) + "', " + created + ", " + altered +
                             ", '" + Literal(remarks) + "');");
      progress(view.key, "viewgreencheck");
    });
  } catch (const std::exception& e) {
    return stepFailed(row, "Failed while reporting views", e.what());
  }
  db.ExecuteSQLStatement("commit work;");
  endRow(row, true);
  log("Finished view report at " + QuillmarTimeOfDay(), "Information");
  return true;
}

// Writes one row per selected user: names and timestamps from the authorization entry, then
// fourteen counts of what the user created or granted.
bool ClassQuillmar::ReportUsers() {
  ClassCorvaneDatabase& db = *m_pCorvaneDatabase;
  const std::string row = "UserReport";
  log("Starting user report at " + QuillmarTimeOfDay(), "Information");
  beginRow(row);
  try {
    CQuillmarNode* users = m_pTreeViewSelected->Find("users");
    // The conditional yields a temporary copy of the children, or an empty list, and the loop
    // keeps it alive to its end.
    for (const CQuillmarNode& user : users != nullptr ? users->children : std::vector<CQuillmarNode>{}) {
      progress("user_" + user.text, "bluemarker");
      const std::string id = std::to_string(numberTag(user.tag));
      std::string schema, creator, created = "null", changed = "null";
      // Starts at zero so that a user without a catalog entry still yields a complete insert,
      // after a warning, with empty names, null timestamps and fourteen zeros.
      std::vector<int32_t> counts(14, 0);
      CAdoRecordset rs;
      bool open = db.OpenRecordSet(rs, "select DEFAULTSCHEMA, CREATOR, CREATED, PASSWORDCHANGE from "
                                       "SYSTEM.AUTHORIZATIONS where AUTHID = " + id + ";");
      if (!open || rs.IsEOF()) {
        log("Warning, unable to retrieve information for user '" + user.text + "'", "Warning");
      } else {
        VARIANT fields[4];
        for (int i = 0; i < 4; ++i) fields[i] = rs.Value(i);
        // Resolves an id to a name as creatorName does, but takes the query as a parameter because
        // the default schema and the creator are looked up in different tables.
        auto name = [&](const VARIANT& key, const char* query) {
          if (key.vt == VT_NULL || key.vt == VT_EMPTY) return std::string();
          VARIANT v = db.ExecuteSimpleSQLQuery(std::string(query) + text(key) + ";");
          std::string n = text(v);
          VariantClear(&v);
          return n;
        };
        schema = name(fields[0], "select NAME from SYSTEM.SCHEMAS where SCHEMAID = ");
        creator = name(fields[1], "select NAME from SYSTEM.AUTHORIZATIONS where AUTHID = ");
        created = TimestampLiteral(fields[2]);
        changed = TimestampLiteral(fields[3]);
        for (VARIANT& f : fields) VariantClear(&f);
        // Position is meaning: result i goes into the i-th integer column of USERS. Another count
        // needs changes to this array, the loop bound, the size of counts and kUsers together.
        const std::string queries[14] = {
            "select count(*) from SYSTEM.SCHEMAS where AUTHID = " + id + ";",
            "select count(*) from SYSTEM.DOMAINS where CREATOR = " + id + ";",
            "select count(*) from SYSTEM.TABLES where CREATOR = " + id + " and ( TYPE = 'S' or TYPE = 'B' );",
            "select count(*) from SYSTEM.TABLES where CREATOR = " + id + " and ( TYPE = 'R' or TYPE = 'U' );",
            "select count(*) from SYSTEM.TABLES where CREATOR = " + id + ";",
            "select count(*) from SYSTEM.ROUTINES where CREATOR = " + id + ";",
            "select count(*) from SYSTEM.CONSTRAINTS where CREATOR = " + id + ";",
            "select count(*) from SYSTEM.DBAPRIVS where GRANTOR = " + id + ";",
            "select count(*) from SYSTEM.SCHEMAPRIVS where GRANTOR = " + id + ";",
            "select count(*) from SYSTEM.DOMAINPRIVS where GRANTOR = " + id + ";",
            "select count(*) from SYSTEM.TABPRIVS where GRANTOR = " + id +
                " and TABLEID in (select TABLEID from SYSTEM.TABLES where TYPE = 'S' or TYPE = 'B');",
            "select count(*) from SYSTEM.TABPRIVS where GRANTOR = " + id +
                " and TABLEID in (select TABLEID from SYSTEM.TABLES where TYPE = 'R' or TYPE = 'U');",
            "select count(*) from SYSTEM.COLPRIVS where GRANTOR = " + id + ";",
            "select count(*) from SYSTEM.ROUTINEPRIVS where GRANTOR = " + id + ";",
        };
        for (int i = 0; i < 14; ++i) {
          if (i == 11) {
            VARIANT v = db.ExecuteSimpleSQLQuery(queries[i]);
            VARIANT n;
            VariantInit(&n);
            // This count is read as a plain value and converted here; a result that cannot become
            // an integer, such as null, counts as 0.
            counts[static_cast<size_t>(i)] = SUCCEEDED(VariantChangeType(&n, &v, 0, VT_I4)) ? n.lVal : 0;
            VariantClear(&v);
            VariantClear(&n);
          } else {
            counts[static_cast<size_t>(i)] = db.ExecuteSQLCountStatement(queries[i]);
          }
        }
      }
      rs.Close();
      progress("user_" + user.text, "usergreencheck");
      std::string insert = "insert into QUILLMAR.USERS values ('" + Literal(user.text) + "', '" + Literal(schema) +
                           "', '" + Literal(creator) + "', " + created + ", " + changed;
      // Appends the counts in index order, so the value list ends up with 5 + 14 = 19 entries,
      // matching the columns of kUsers.
      for (int32_t c : counts) insert += ", " + std::to_string(c);
      db.ExecuteSQLStatement(insert + ");");
    }
  } catch (const std::exception& e) {
    return stepFailed(row, "Failed while reporting users", e.what());
  }
  // One commit covers the inserts of all users, and it comes before the row is marked as finished.
  db.ExecuteSQLStatement("commit work;");
  endRow(row, true);
  log("Finished user report at " + QuillmarTimeOfDay(), "Information");
  return true;
}
