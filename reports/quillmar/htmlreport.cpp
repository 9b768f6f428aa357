/*
 * Writes a set of linked HTML pages about the connected database: an index and one page each for
 * users, tables, views, columns and domains. GenerateHTMLReport puts the database and the output
 * folder into gHtml, writes the index and calls the five page writers, which read both from there
 * and so must not run before it. Four pages are descriptions handed to writePage; the column page
 * has its own writer, which folds several joined rows into one column. An exception inside a page
 * ends in that page's own catch, is logged and becomes false, so the remaining pages are still
 * written.
 */
#include "reports/quillmar/htmlreport.h"

#include <unistd.h>

#include <array>
#include <climits>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "platform/afx/afxwin.h"

namespace {

// The state one GenerateHTMLReport call sets for the page writers.
struct HtmlState {
  ClassCorvaneDatabase* db = nullptr;
  std::string folder;  // the output folder, with its last "/"
};
// The database pointer is borrowed and stays set after the report, so the database must outlive
// any later use of it.
HtmlState gHtml;

// A page file written line by line, CR LF after each.
class PageFile {
 public:
  // Binary mode keeps the line ends exactly as written, and an older page of the same name is
  // replaced. Throwing here spares the page writers a check of their own.
  explicit PageFile(const std::string& path) : m_out(path, std::ios::binary | std::ios::trunc) {
    if (!m_out) throw std::runtime_error("The file " + path + " cannot be created.");
  }
  // Callers pass UTF-8. Converting here, at the one place where text reaches the file, keeps the
  // bytes in step with the charset the pages declare in their head.
  void line(const std::string& utf8) {
    m_out << Windows1252FromUtf8(utf8) << "\r\n";
    // A stream does not throw by itself; this test turns a failed write into the exception the
    // page's catch waits for.
    if (!m_out) throw std::runtime_error("The file cannot be written.");
  }

 private:
  std::ofstream m_out;
};

// The text of a field for a cell. A string is taken as it is, and a number goes through a second
// variant, so VT_I4 42 gives "42". NULL, a missing field and a failed conversion all give an empty
// text. Both variants own what they hold, so each is cleared.
std::string valueText(const CAdoRecordset& rs, int32_t index) {
  VARIANT v = rs.Value(index);
  std::string s;
  if (v.vt == VT_BSTR) {
    s = AfxUtf8FromBstr(v.bstrVal).GetString();
  } else if (v.vt != VT_NULL && v.vt != VT_EMPTY) {
    VARIANT t;
    VariantInit(&t);
    if (SUCCEEDED(VariantChangeType(&t, &v, 0, VT_BSTR))) s = AfxUtf8FromBstr(t.bstrVal).GetString();
    VariantClear(&t);
  }
  VariantClear(&v);
  return s;
}

std::string leftCell(const std::string& t) { return "<td height=\"1\" width=\"160\">" + t + "</td>"; }
std::string centredCell(const std::string& t) {
  return "<td height=\"1\" width=\"160\" align=\"center\">" + t + "</td>";
}

struct PageColumn {
  const char* header;
  bool centred;
  const char* field;  // by name when the page reads by name
  int position;       // else by position (0-based)
};

// What differs between the four simple pages; writePage holds the rest.
struct Page {
  const char* report;    // "User", as in the log's message
  // Follows the safe data-source name, "Sales" giving "Sales_user_report.htm". The index builds
  // its links from the same endings, so a change here needs one there.
  const char* suffix;    // "_user_report.htm"
  const char* table;     // the report table the existence check asks for
  const char* picture;   // "User%20Icon.bmp"
  // 160 for each column, the width of one cell: 19 columns make 3040.
  int width;
  const char* statement;
  bool byName;
  std::vector<PageColumn> columns;
};

// Opens the heading's table or that of a single record. A heading has fixed colours and ignores
// the colour argument. Heading and records are separate tables, so only equal widths keep their
// columns in line.
std::string tableTag(int width, bool header, const std::string& colour) {
  return "<table border=\"0\" width=\"" + std::to_string(width) + "\" style=\"font-family: Tahoma; font-size: 8pt" +
         (header ? "; font-weight: bold; color: #99CCFF\" cellspacing=\"1\" height=\"4\" bgcolor=\"#000080\">"
                 : "\" cellspacing=\"1\" height=\"4\" bgcolor=\"" + colour + "\">");
}

bool writePage(const Page& p) {
  ClassCorvaneDatabase& db = *gHtml.db;
  // Escaped once here, because the name goes into the title and the heading. The file name below
  // uses the safe form instead.
  const std::string dsn = HtmlEscape(db.m_szCurrentDSN), folder = QuillmarFolderAddress();
  CAdoRecordset rs;
  try {
    PageFile f(gHtml.folder + db.m_szCurrentSafeDSN + p.suffix);
    // The user page has a slightly different head and heading; this flag picks its markup in three
    // places.
    const bool user = std::string(p.report) == "User";
    for (const char* l : {"<html>", "", "<head>", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\">"})
      f.line(l);
    if (user) {
      f.line("<meta name=\"GENERATOR\" content=\"Microsoft FrontPage 4.0\">");
      f.line("<meta name=\"ProgId\" content=\"FrontPage.Editor.Document\">");
    }
    f.line("<title>'" + dsn + "' " + p.report + " Report</title>");
    f.line("</head>");
    f.line(user ? "    " : "");
    f.line("<body>");
    if (user) {
      f.line("<p><font face=\"Tahoma\" size=\"3\"><b><img border=\"0\" src=\"file:///" + folder + "/" + p.picture + "\">");
      f.line("'" + dsn + "' User Report</b></font></p>");
    } else {
      f.line("<p><img border=\"0\" src=\"file:///" + folder + "/" + p.picture +
             "\" width=\"16\" height=\"16\"> <b><font face=\"Tahoma\" size=\"3\">'" + dsn + "' " + p.report +
             " Report</font></b></p>");
    }
    f.line("<div align=\"center\">");
    f.line("<center>");
    f.line(tableTag(p.width, true, ""));
    f.line("<tr>");
    for (const PageColumn& c : p.columns) f.line(c.centred ? centredCell(c.header) : leftCell(c.header));
    for (const char* l : {"</tr>", "</table>", "</center>", "</div>", "<br>"}) f.line(l);
    // Asks the system catalogue whether the report table exists in the QUILLMAR schema. Without it
    // the count is 0, the rows are left out, and the page is still completed with its heading and
    // answers true.
    const std::string check = std::string("select count(*) from SYSTEM.TABLES where NAME = '") + p.table +
                              "' and SCHEMAID = (select SCHEMAID from SYSTEM.SCHEMAS where NAME = 'QUILLMAR');";
    if (db.ExecuteSQLCountStatement(check) > 0) {
      // OpenRecordSet has already logged the failing statement; the exception adds the entry that
      // names the page.
      if (!db.OpenRecordSet(rs, p.statement)) throw std::runtime_error(db.m_szLastError);
      bool grey = true;
      std::vector<int32_t> at;
      // Resolved once, before the rows. An absent field name gives -1, for which Value answers
      // VT_EMPTY, so its cells stay blank.
      for (const PageColumn& c : p.columns) at.push_back(p.byName ? rs.FieldIndex(c.field) : c.position);
      // The colour flips with each record: the first is grey, the second white, the third grey
      // again.
      for (; !rs.IsEOF(); grey = !grey) {
        f.line("<div align=\"center\">");
        f.line("<center>");
        f.line(tableTag(p.width, false, grey ? "#C0C0C0" : "#FFFFFF"));
        f.line("<tr>");
        for (size_t i = 0; i < p.columns.size(); ++i) {
          const std::string v = HtmlEscape(valueText(rs, at[i]));
          f.line(p.columns[i].centred ? centredCell(v) : leftCell(v));
        }
        for (const char* l : {"</tr>", "</table>", "</center>", "</div>"}) f.line(l);
        if (FAILED(rs.MoveNext())) throw std::runtime_error(rs.Error());
      }
      rs.Close();
    }
    f.line("</body>");
    f.line("");
    f.line("</html>");
  } catch (const std::exception& e) {
    // Lines written before the failure stay in the file; the log entry and the false answer are
    // what tell of it.
    db.WriteToLog(std::string("Errors ecountered while generating HTML ") + p.report + " Report", "Error", e.what());
    return false;
  }
  return true;
}

// Numbers the headings 0, 1, 2 in list order, so they must stand in the order in which the
// statement returns its columns. A heading added in the middle moves the ones after it to the next
// field.
std::vector<PageColumn> positional(std::initializer_list<std::pair<const char*, bool>> headers) {
  std::vector<PageColumn> out;
  int i = 0;
  for (const auto& [h, centred] : headers) out.push_back({h, centred, "", i++});
  return out;
}

}  // namespace

// Null until the first report has started.
ClassCorvaneDatabase* HtmlReportDatabase() { return gHtml.db; }

// Goes through the text once, so the ampersand of an entity just written is not escaped again.
// Working by bytes suits UTF-8, since the bytes of a longer character are 0x80 or above and cannot
// match the four ASCII characters replaced here.
std::string HtmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Decodes one character at a time and writes one byte for it. An "é", bytes C3 A9, has the length
// 2; 0x03 shifted by six bits and joined with 0x29 gives 0xE9, which is written as it is.
std::string Windows1252FromUtf8(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // The first byte tells the length. A continuation byte without a beginning counts as length 1
    // and turns into a single question mark, so the loop moves on in any case.
    size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    uint32_t code = n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    // The second condition stops at the end of a text cut off inside a character; i then passes
    // the size and the outer loop ends.
    for (size_t k = 1; k < n && i + k < text.size(); ++k) code = (code << 6) | (text[i + k] & 0x3F);
    i += n;
    // Latin-1's printable range is the code page's; the rest it lacks.
    out += n == 2 && code >= 0xA0 && code <= 0xFF ? static_cast<char>(code) : '?';
  }
  return out;
}

std::string QuillmarFolderAddress() {
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  // readlink writes no terminator, so the length it returns must bound the text.
  std::string folder = n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string("/");
  folder = folder.substr(0, folder.find_last_of('/'));
  std::string out;
  for (char c : folder.substr(folder.empty() || folder[0] != '/' ? 0 : 1)) out += c == ' ' ? std::string("%20") : std::string(1, c);
  return out;
}

// Cells are filled by position, so the 19 headings depend on the column order of QUILLMAR.USERS,
// which "select *" passes on. The description is built at the first call and reused.
bool WriteUserPage() {
  static const Page page{"User", "_user_report.htm", "USERS", "User%20Icon.bmp", 3040,
                         "select * from QUILLMAR.USERS order by USER_NAME;", false,
                         positional({{"User Name", false}, {"Default Schema", false}, {"Creator Name", false},
                                     {"Created Time", false}, {"Last Password Change", false},
                                     {"Schemas Created", true}, {"Domains Created", true}, {"Tables Created", true},
                                     {"Views Created", true}, {"Columns Created", true}, {"Routines Created", true},
                                     {"Constraints Created", true}, {"DBA Privileges Granted", true},
                                     {"Schema Privileges Granted", true}, {"Domain Privileges Granted", true},
                                     {"Table Privileges Granted", true}, {"View Privileges Granted", true},
                                     {"Column Privileges Granted", true}, {"Routine Privileges Granted", true}})};
  return writePage(page);
}

// The positions move the schema, the sixth field of the row (5), to second place on the page; the
// other fields keep their order.
bool WriteTablePage() {
  static const Page page{"Table", "_table_report.htm", "TABLES", "Table%20Icon.bmp", 1600,
                         "select * from QUILLMAR.TABLES order by REPORTED_SCHEMA, TABLE_NAME;", false,
                         {{"Table Name", false, "", 0}, {"Schema", false, "", 5}, {"Row Count", true, "", 1},
                          {"Column Count", true, "", 2}, {"Row Size (bytes)", true, "", 3},
                          {"Table Size (KB)", true, "", 4}, {"Creator", false, "", 6}, {"Created Time", false, "", 7},
                          {"Altered Time", false, "", 8}, {"Remarks", false, "", 9}}};
  return writePage(page);
}

// Six headings over the first six fields of QUILLMAR.VIEWS, read by position.
bool WriteViewPage() {
  static const Page page{"View", "_view_report.htm", "VIEWS", "View%20Icon.bmp", 960,
                         "select * from QUILLMAR.VIEWS order by REPORTED_SCHEMA, VIEW_NAME;", false,
                         positional({{"View Name", false}, {"Schema", false}, {"Creator", false},
                                     {"Created Time", false}, {"Altered Time", false}, {"Remarks", false}})};
  return writePage(page);
}

// Read by name, so the order of the table's columns does not matter and the position 0 in each
// entry is unused. The statement sorts nothing: the domains appear in the order the database
// returns them.
bool WriteDomainPage() {
  static const Page page{"Domain", "_domain_report.htm", "DOMAINS", "Domain%20Icon.bmp", 1440,
                         "select * from QUILLMAR.DOMAINS;", true,
                         {{"Domain Name", false, "DOMAIN_NAME", 0}, {"Schema", false, "REPORTED_SCHEMA", 0},
                          {"Base Data Type", false, "BASE_DATATYPE", 0}, {"Domain Type", false, "DOMAIN_TYPE", 0},
                          {"Type Size (bytes)", true, "DOMAIN_LENGTH", 0}, {"Qty of Values", true, "NUMBER_VALUES", 0},
                          {"Average Value Size", true, "AVG_VALUE_SIZE", 0},
                          {"Qty of Columns", true, "NUMBER_COLUMNS", 0}, {"Domain Size (KB)", true, "DOMAIN_SIZE_KB", 0}}};
  return writePage(page);
}

namespace {

std::string nameCell(const std::string& t) { return "<td height=\"1\" width=\"200\">" + t + "</td>"; }
std::string entryCell(const std::string& t) {
  return "<td height=\"1\" width=\"15\" align=\"center\"><font style=\"font-family: Tahoma; font-size: 6pt\"><b>" + t +
         "</b></font></td>";
}
// Fills the cells a continuation row does not repeat. The middle dot, U+00B7, lies in the range
// Windows1252FromUtf8 keeps, so each dot reaches the page as one byte.
const char kDots[] = "\u00b7\u00b7\u00b7";
std::string greyName(const std::string& t) {
  return "<td height=\"1\" width=\"200\"><font color=\"#646464\">" + t + "</font></td>";
}
std::string greyLeft() { return std::string("<td height=\"1\" width=\"160\"><font color=\"#646464\">") + kDots + "</font></td>"; }
std::string greyCentred() {
  return std::string("<td height=\"1\" width=\"160\" align=\"center\"><font color=\"#646464\">") + kDots + "</font></td>";
}

// One list of a column's lowest, highest or most frequent values.
struct ValueList {
  const char *entry, *value, *occur;  // the statement's field names
  int32_t last = 0;                   // the last taken entry, kept across columns
  // Further entries for the continuation rows: the entry number as shown, the value, how often it
  // occurs.
  std::vector<std::array<std::string, 3>> items;
};

// A field that does not exist counts as null too, since Value answers VT_EMPTY for it.
bool isNull(const CAdoRecordset& rs, int32_t at) {
  VARIANT v = rs.Value(at);
  bool null = v.vt == VT_NULL || v.vt == VT_EMPTY;
  VariantClear(&v);
  return null;
}

// A value a main record must hold.
std::string required(const CAdoRecordset& rs, int32_t at, const char* field) {
  // A missing field and a NULL raise the same exception, which names the field and ends the column
  // page.
  if (at < 0 || isNull(rs, at)) throw std::runtime_error(std::string("Invalid use of Null: ") + field);
  return valueText(rs, at);
}

// stol stops at the first character that is no digit, so the whole text must have been used: "12"
// gives 12, while "12.5" stops after two characters and throws. Empty, non-numeric and
// out-of-range texts make stol itself throw and leave by the same error.
int32_t number(const std::string& text) {
  size_t used = 0;
  long n = 0;
  try {
    n = std::stol(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != text.size()) throw std::runtime_error("Type mismatch: " + text);
  return static_cast<int32_t>(n);
}

}  // namespace

// The query joins each column with its lowest, highest and most frequent values, so lists of 2, 3
// and 2 entries can return one column as 12 rows. The first row is the main record and supplies
// all the figures; the following rows with the same REF only feed the lists, whose further entries
// are then printed as continuation rows.
bool WriteColumnPage() {
  ClassCorvaneDatabase& db = *gHtml.db;
  const std::string dsn = HtmlEscape(db.m_szCurrentDSN), folder = QuillmarFolderAddress();
  CAdoRecordset rs;
  try {
    PageFile f(gHtml.folder + db.m_szCurrentSafeDSN + "_column_report.htm");
    for (const char* l : {"<html>", "", "<head>", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\">"})
      f.line(l);
    f.line("<title>'" + dsn + "' Column Report</title>");
    f.line("</head>");
    f.line("");
    f.line("<body>");
    f.line("<p><img border=\"0\" src=\"file:///" + folder +
           "/Column%20Icon.bmp\" width=\"16\" height=\"16\"> <b><font face=\"Tahoma\" size=\"3\">'" + dsn +
           "' Column Report</font></b></p>");
    f.line("<div align=\"center\">");
    f.line("<center>");
    f.line(tableTag(2345, true, ""));
    f.line("<tr>");
    const std::string blankEntry = "<td height=\"1\" width=\"15\" align=\"center\"></td>";
    // Seven cells for the column, three for each list and one for the percentage make 17. Main and
    // continuation rows below must supply the same cells in the same order, or they slip out from
    // under these headings.
    for (const std::string& c :
         {nameCell("Column Name"), leftCell("Schema"), centredCell("Position"), leftCell("Base Data Type"),
          leftCell("Created Data Type"), centredCell("Qty Uniques"), centredCell("Qty Nulls"), blankEntry,
          centredCell("Minimum Value(s)"), centredCell("Minimum Occurs"), blankEntry, centredCell("Maximum Value(s)"),
          centredCell("Maximum Occurs"), blankEntry, centredCell("Frequent Value(s)"), centredCell("Frequent Occurs"),
          centredCell("Percent of Domain")})
      f.line(c);
    for (const char* l : {"</tr>", "</table>", "</center>", "</div>", "<br>"}) f.line(l);
    const std::string check =
        "select count(*) from SYSTEM.TABLES where NAME = 'COLUMNS' and SCHEMAID = (select SCHEMAID from "
        "SYSTEM.SCHEMAS where NAME = 'QUILLMAR');";
    if (db.ExecuteSQLCountStatement(check) > 0) {
      // The loops below rely on this order: neighbouring rows with the same REF are taken as one
      // column, and within a list a higher entry number is taken as a new one.
      if (!db.OpenRecordSet(
              rs, "select COLUMNS.*, COLUMN_MIN.ENTRY as MIN_ENTRY, COLUMN_MIN.MIN_VALUE, COLUMN_MIN.MIN_OCCUR, "
                  "COLUMN_MAX.ENTRY as MAX_ENTRY, COLUMN_MAX.MAX_VALUE, COLUMN_MAX.MAX_OCCUR, COLUMN_FREQ.ENTRY as "
                  "FREQ_ENTRY, COLUMN_FREQ.FREQ_VALUE, COLUMN_FREQ.FREQ_OCCUR from QUILLMAR.COLUMNS LEFT OUTER JOIN "
                  "QUILLMAR.COLUMN_MIN on COLUMNS.REF = COLUMN_MIN.REF FULL OUTER JOIN QUILLMAR.COLUMN_MAX on "
                  "COLUMNS.REF = COLUMN_MAX.REF FULL OUTER JOIN QUILLMAR.COLUMN_FREQ on COLUMNS.REF = "
                  "COLUMN_FREQ.REF order by COLUMNS.TABLE_NAME, COLUMNS.POSITION, COLUMN_MIN.ENTRY, "
                  "COLUMN_MAX.ENTRY, COLUMN_FREQ.ENTRY;"))
        throw std::runtime_error(db.m_szLastError);
      auto at = [&](const char* name) { return rs.FieldIndex(name); };
      ValueList lists[3] = {{"MIN_ENTRY", "MIN_VALUE", "MIN_OCCUR", 0, {}},
                            {"MAX_ENTRY", "MAX_VALUE", "MAX_OCCUR", 0, {}},
                            {"FREQ_ENTRY", "FREQ_VALUE", "FREQ_OCCUR", 0, {}}};
      // Changes with the table, not with the row, so all neighbouring columns of one table share a
      // colour. The first table turns it to -1 and is grey, the next one is white.
      int16_t sign = 1;
      std::string previous;
      // Writes one row as a table of its own. The cells arrive finished, so escaping their text is
      // up to the caller.
      auto block = [&](const std::string& colour, const std::vector<std::string>& cells) {
        f.line("<div align=\"center\">");
        f.line("<center>");
        f.line("<table border=\"0\" width=\"2345\" style=\"font-family: Tahoma; font-size: 8pt\" cellspacing=\"1\" "
               "height=\"4\" bgcolor=" + colour + ">");
        f.line("<tr>");
        for (const std::string& c : cells) f.line(c);
        for (const char* l : {"</tr>", "</table>", "</center>", "</div>"}) f.line(l);
      };
      while (!rs.IsEOF()) {
        const std::string table = required(rs, at("TABLE_NAME"), "TABLE_NAME");
        if (table != previous) sign = static_cast<int16_t>(-sign);
        const std::string colour = sign == 1 ? "#FFFFFF" : "#C0C0C0";
        const std::string column = required(rs, at("COLUMN_NAME"), "COLUMN_NAME");
        // Kept in a variable because it serves twice: in its own cell and as the occurrence figure
        // of a list that has none.
        const std::string nulls = required(rs, at("NUMBER_NULLS"), "NUMBER_NULLS");
        std::vector<std::string> cells = {
            nameCell(HtmlEscape(table + "." + column)),
            leftCell(HtmlEscape(required(rs, at("REPORTED_SCHEMA"), "REPORTED_SCHEMA"))),
            centredCell(HtmlEscape(required(rs, at("POSITION"), "POSITION"))),
            leftCell(HtmlEscape(required(rs, at("BASE_DATATYPE"), "BASE_DATATYPE"))),
            leftCell(HtmlEscape(required(rs, at("CREATED_DATATYPE"), "CREATED_DATATYPE"))),
            centredCell(HtmlEscape(required(rs, at("NUMBER_UNIQUES"), "NUMBER_UNIQUES"))),
            centredCell(HtmlEscape(nulls))};
        const int32_t ref = number(required(rs, at("REF"), "REF"));
        for (ValueList& l : lists) {
          const bool none = isNull(rs, at(l.entry));
          // The page shows the stored entry plus one, so 0 appears as 1. A list without an entry
          // also shows 1, followed by NULL and the column's number of nulls.
          cells.push_back(entryCell(none ? "1" : std::to_string(number(valueText(rs, at(l.entry))) + 1)));
          cells.push_back(centredCell(isNull(rs, at(l.value)) ? "NULL" : HtmlEscape(valueText(rs, at(l.value)))));
          cells.push_back(centredCell(HtmlEscape(isNull(rs, at(l.occur)) ? nulls : valueText(rs, at(l.occur)))));
          // The main record's entry is already on the page; remembering it keeps the joined rows
          // below from listing it again.
          if (!none) l.last = number(valueText(rs, at(l.entry)));
        }
        const int32_t percent = at("PERCENT_OF_DOMAIN");
        cells.push_back(centredCell(isNull(rs, percent) ? "N/A" : HtmlEscape(valueText(rs, percent))));
        block(colour, cells);
        previous = table;
        for (ValueList& l : lists) l.items.clear();
        if (FAILED(rs.MoveNext())) throw std::runtime_error(rs.Error());
        // The null test must come before number(), which throws on an empty text. The full outer
        // joins can yield rows without a REF.
        while (!rs.IsEOF() && !isNull(rs, at("REF")) && number(valueText(rs, at("REF"))) == ref) {
          for (ValueList& l : lists) {
            if (isNull(rs, at(l.entry))) continue;
            const int32_t entry = number(valueText(rs, at(l.entry)));
            // Drops the repeats the joins produce. With entries 0 and 1 in both the lowest and the
            // highest list, the rows are 0/0, 0/1, 1/0 and 1/1. The main record shows 0/0, the
            // second row adds the highest 1, the third adds the lowest 1 while its highest 0 is
            // skipped, and the fourth adds nothing.
            if (entry <= l.last) continue;
            // Stricter than the main record, which fills such gaps: here an entry without its
            // value or its occurrences ends the page, and the message names the value field in
            // both cases.
            if (isNull(rs, at(l.value)) || isNull(rs, at(l.occur)))
              throw std::runtime_error(std::string("Invalid use of Null: ") + l.value);
            l.items.push_back({std::to_string(entry + 1), valueText(rs, at(l.value)), valueText(rs, at(l.occur))});
            l.last = entry;
          }
          if (FAILED(rs.MoveNext())) throw std::runtime_error(rs.Error());
        }
        // Runs to the end of the longest list. With 1, 2 and 0 further entries it writes two rows
        // and leaves the cells of the exhausted lists empty; with no further entries it writes
        // none.
        for (size_t row = 0;; ++row) {
          bool any = false;
          for (const ValueList& l : lists) any = any || row < l.items.size();
          if (!any) break;
          std::vector<std::string> more = {greyName(HtmlEscape(previous + "." + column) + kDots),
                                           greyLeft(), greyCentred(), greyLeft(), greyLeft(), greyCentred(),
                                           greyCentred()};
          for (const ValueList& l : lists) {
            const bool has = row < l.items.size();
            more.push_back(entryCell(has ? l.items[row][0] : ""));
            more.push_back(centredCell(has ? HtmlEscape(l.items[row][1]) : ""));
            more.push_back(centredCell(has ? HtmlEscape(l.items[row][2]) : ""));
          }
          more.push_back(greyCentred());
          block(colour, more);
        }
      }
      rs.Close();
    }
    f.line("</body>");
    f.line("");
    f.line("</html>");
  } catch (const std::exception& e) {
    db.WriteToLog("Errors ecountered while generating HTML Column Report", "Error", e.what());
    return false;
  }
  return true;
}

bool GenerateHTMLReport(ClassCorvaneDatabase& database, const std::string& indexPath) {
  gHtml.db = &database;
  size_t slash = indexPath.find_last_of('/');
  // "out/index.htm" gives "out/"; a path without a slash gives an empty folder, and the pages then
  // go to the current directory, as the index does.
  gHtml.folder = slash == std::string::npos ? std::string() : indexPath.substr(0, slash + 1);
  // The links are relative and use the safe name, as the page files do, so index and pages have to
  // stay in one folder.
  const std::string dsn = HtmlEscape(database.m_szCurrentDSN), safe = HtmlEscape(database.m_szCurrentSafeDSN);
  const std::string folder = QuillmarFolderAddress();
  try {
    PageFile f(indexPath);
    const std::string picture = "<p><font face=\"Tahoma\" size=\"2\"><img border=\"0\" src=\"file:///";
    const std::vector<std::string> lines = {
        "<html>", "", "<head>", "<meta http-equiv=\"Content-Language\" content=\"en-us\">",
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\">",
        "<title>'" + dsn + "' Report</title>", "</head>", "", "<body>", "",
        "<p><b><font face=\"Tahoma\" size=\"3\"><img border=\"0\" src=\"file:///" + folder +
            "/Quillmar%20Icon.bmp\" width=\"16\" height=\"16\">",
        "'" + dsn + "' Report</font></b></p>", "<hr>",
        picture + folder + "/User%20Icon.bmp\" width=\"16\" height=\"16\">",
        "<a href=\"" + safe + "_user_report.htm\">User Report</a></font></p>",
        picture + folder + "/Table%20Icon.bmp\" width =\"16\" height = \"16\">",
        "<a href=\"" + safe + "_table_report.htm\">Table Report</a></font></p>",
        picture + folder + "/View%20Icon.bmp\" width=\"16\" height=\"16\">",
        "<a href=\"" + safe + "_view_report.htm\">View Report</a></font></p>",
        picture + folder + "/Column%20Icon.bmp\" width=\"16\" height=\"16\">",
        "<a href=\"" + safe + "_column_report.htm\">Column Report</a></font></p>",
        picture + folder + "/Domain%20Icon.bmp\" width=\"16\" height=\"16\">",
        "<a href=\"" + safe + "_domain_report.htm\">Domain Report</a></font></p>", "", "</body>", "", "</html>"};
    for (const std::string& l : lines) f.line(l);
  } catch (const std::exception& e) {
    // Without an index no page is attempted; this failure is shown to the user and does not go to
    // the log.
    AfxShowMessageBox(nullptr, e.what(), "Error", MB_OK | MB_ICONERROR);
    return false;
  }
  bool all = WriteUserPage();
  // The call stands before "&& all" so that it runs even after an earlier page has failed; the
  // other way round, the first failure would skip the pages after it.
  all = WriteTablePage() && all;
  all = WriteViewPage() && all;
  all = WriteColumnPage() && all;
  all = WriteDomainPage() && all;
  if (all) return true;
  if (AfxShowMessageBox(nullptr, "Errors encountered during HTML Report creation, save log?", "Quillmar",
                        MB_YESNO | MB_ICONEXCLAMATION) != IDYES)
    return true;
  // True therefore also covers a report with failed pages whose log the user declined to save;
  // once saving is chosen, its result is the answer.
  return QuillmarSaveLog();
}
