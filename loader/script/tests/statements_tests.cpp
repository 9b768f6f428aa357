// The statements up to their target: the recorded settings of each form,
// the refusals with their texts, the RECORD section, the SQL templates, the
// keys and the input helpers.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <stdio.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/library/clisupport.h"
#include "loader/base/tests/tempdir.h"
#include "loader/script/functions.h"
#include "loader/script/record.h"
#include "loader/script/script.h"
#include "loader/script/sources.h"
#include "loader/script/userlib.h"
#include "platform/registry/registry.h"

using namespace loader;

namespace {

// The settings returned by s() belong to the script held here, so a reference taken from a
// temporary Parse(...) result is good only within that one expression.
struct Parsed {
  int result = -1;
  std::string error;
  std::unique_ptr<CScript> script;
  const ScriptSettings& s() const { return script->Settings(); }
};

class Statements : public testing::Test {
 protected:
  void SetUp() override {
    // These tests parse from memory. With the script text cleared there is no line map, so the
    // messages carry the scanner's own line numbers and name no file: "in file '' at line N".
    ClearScriptText();
    ASSERT_NE(getcwd(old_, sizeof old_), nullptr);
    ASSERT_EQ(chdir(dir_.str().c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(chdir(old_), 0); }
  static void Write(const std::string& name, const std::string& text) {
    std::ofstream(name, std::ios::binary) << text;
  }
  static Parsed Parse(const std::string& text) {
    Parsed p;
    p.script = std::make_unique<CScript>("\x7F", false);
    // Without this the parser would leave the ODBC login to a prompt; OdbcSources builds its own
    // CScript to test that mode.
    p.script->SetInteractiveOdbcLogin(false);
    // The text is exactly sized: nothing after it is readable.
    auto* copy = new std::vector<char>(text.begin(), text.end());
    // texts_ takes ownership and keeps the buffer until the process ends, so a script that refers
    // to its text can still be examined after Parse has returned. Growing texts_ moves the
    // pointers, not the characters.
    texts_.emplace_back(copy);
    p.result = p.script->StartScriptParsing(copy->data(), static_cast<int64_t>(copy->size()));
    p.error = p.script->GetErrorText();
    return p;
  }
  loader_test::TempDir dir_;
  char old_[4096] = {};
  static std::vector<std::unique_ptr<std::vector<char>>> texts_;
};
std::vector<std::unique_ptr<std::vector<char>>> Statements::texts_;

// Turns a key slot into something comparable: a word for the two states without key bytes, else
// the 32 bytes as 64 upper-case digits. The last snprintf writes at offset 62 and puts its
// terminator at 64, the last place of out.
std::string Key(const KeySlot& k) {
  if (k.state == kKeyNone) return "none";
  if (k.state == kKeyNoEncryption) return "plain";
  char out[65];
  for (int i = 0; i < 32; ++i) snprintf(out + 2 * i, 3, "%02X", k.key[i]);
  return out;
}

const std::string kKeyA = "5A" + std::string(62, '1');            // 64 digits, first byte 0x5A
const std::string kKeyB = std::string(32, 'B');                   // 32 digits: a whole key
// A slot has 32 bytes. 32 digits fill the first 16 with 0xBB and the other 16 stay zero, which
// prints as 32 more '0' digits.
const std::string kKeyBBytes = std::string(32, 'B') + std::string(32, '0');

}  // namespace

TEST_F(Statements, AcceptanceTable) {
  Write("data1.txt", "x\n");
  Write("data2.txt", "x\n");
  // data10.txt is there to pin the order of a pattern's matches: it sorts before data2.txt.
  Write("data10.txt", "x\n");
  Write("a.kvf", "k");
  Write("b.kvf", "k");
  Write("c.kvf", "k");
  // "junk " takes bytes 0 to 4, the first HDR 5 to 7, the second 13 to 15, so the data after the
  // second one starts at offset 16.
  Write("head.txt", "junk HDR one HDR two\nrows\n");
  // The check runs even for a row that expects a refusal, because the settings read before the
  // error stay in the script.
  struct Case {
    const char* name;
    std::string script;
    int result;
    std::function<void(const Parsed&)> check;
  };
  const std::vector<Case> cases = {
      {"EXECSQL with options and a template",
       "EXECSQL @data*.txt { MAXERR 5 SKIP 2 RECORD {\n a 5\n b 10\n}\n"
       "SQL INSERT INTO t VALUES (a, b); }",
       kParseOk,
       [](const Parsed& p) {
         EXPECT_EQ(p.script->GetScriptType(), kScriptExecSql);
         EXPECT_EQ(p.script->GetFirstSourceKind(), kSourceFile);
         EXPECT_EQ(p.s().firstDataFile, "data1.txt");
         // The first match became firstDataFile; the remaining two are listed in name order,
         // compared as text, so 10 comes before 2.
         ASSERT_EQ(p.s().further.size(), 2u);
         EXPECT_EQ(p.s().further[0].name, "data10.txt");
         EXPECT_EQ(p.s().further[1].name, "data2.txt");
         EXPECT_EQ(p.s().maxErr, 5);
         // -1 stands for a statement the script did not give; PROCESS below is the same.
         EXPECT_EQ(p.s().errInc, -1);
         EXPECT_EQ(p.s().process, -1);
         EXPECT_EQ(p.s().skip, 2);
         EXPECT_EQ(p.script->Record().FieldCount(), 2);
         // 5 + 10 bytes. The record has a fixed length because both fields give a length and
         // neither has a delimiter.
         EXPECT_EQ(p.script->Record().FixedLength(), 15);
         // Bit 16 is set by the primary SQL statement. SqlTemplates expects 48, that is 16 + 32,
         // when there is an ELSE statement too.
         EXPECT_EQ(p.s().flags & 16u, 16u);
         ASSERT_NE(p.script->PrimaryStatement(), nullptr);
         EXPECT_EQ(p.script->AlternateStatement(), nullptr);
       }},
      {"IMPORT with its target",
       "IMPORT @data1.txt @data2.txt |\\\\.\\pipe\\x { KVFFILE: @out.kvf CRYPTOKEY: \"" + kKeyA +
           "\" CRYPTOLEVEL: 2 DDLFILE: @t.ddl LOAD: Yes PMMLIMPFILE: @m.xml\n"
           "NULL 0xfffe SELFREF PROCESS 7 ERRINC 3 RECORD {\n a * ;\n b 3\n}\nTABLE t {\n c a\n}\n}",
       kParseOk,
       [](const Parsed& p) {
         EXPECT_EQ(p.script->Columns().Count(), 1);
         EXPECT_EQ(p.s().firstDataFile, "data1.txt");
         ASSERT_EQ(p.s().further.size(), 1u);  // the pipe is of another kind
         EXPECT_EQ(p.s().kvfFile, "out.kvf");
         EXPECT_EQ(Key(p.s().firstKey), kKeyA);
         EXPECT_TRUE(p.s().keyGiven);
         EXPECT_EQ(p.s().cryptoLevel, 2);
         EXPECT_EQ(p.s().kvfHead, -1);
         EXPECT_EQ(p.s().ddlFile, "t.ddl");
         EXPECT_EQ(p.s().loadFlag, 1);
         EXPECT_EQ(p.s().pmmlFile, "m.xml");
         // 0xfffe in the script is decoded while parsing into the two bytes FF FE, not kept as six
         // characters.
         EXPECT_EQ(p.s().nullIndicator, "\xFF\xFE");
         EXPECT_TRUE(p.s().selfRef);
         EXPECT_EQ(p.s().process, 7);
         EXPECT_EQ(p.s().errInc, 3);
         EXPECT_EQ(p.s().totalDelimiterLength, 1);
         // The field "a *" ends at its delimiter and has no length of its own, so the record has
         // no fixed length either.
         EXPECT_EQ(p.script->Record().FixedLength(), -1);
       }},
      {"IMPORT SKIPHEADER moves IGNORE past the second occurrence",
       "IMPORT @head.txt { SKIPHEADER('HDR', 2) LOAD: 2 RECORD {\n a * \\n\n}\n}",
       kParseSyntaxError,
       [](const Parsed& p) {
         // The header search leaves its result in the IGNORE setting, which is why RefusalTable
         // refuses an IGNORE after SKIPHEADER as a second one. The script itself fails because its
         // IMPORT ends without a TABLE.
         EXPECT_EQ(p.s().ignore, 16);
         EXPECT_EQ(p.s().loadFlag, 0);
         EXPECT_EQ(p.s().maxErr, -1);
       }},
      {"IMPORT from standard input",
       "IMPORT @std_input { RECORD {\n a * \\n\n}\nTABLE t { c a } }", kParseOk,
       [](const Parsed& p) {
         EXPECT_EQ(p.script->GetFirstSourceKind(), kSourceStdin);
         EXPECT_EQ(p.s().firstDataFile, "");
       }},
      {"KVFIMPORT with a key per file",
       "KVFIMPORT @?.kvf CRYPTOKEY: \"\" @c.kvf CRYPTOKEY: \"" + kKeyB + "\" { TABLE : s.t }", kParseOk,
       [](const Parsed& p) {
         EXPECT_EQ(p.script->GetScriptType(), kScriptKvfImport);
         EXPECT_EQ(p.s().firstDataFile, "a.kvf");
         EXPECT_EQ(Key(p.s().firstKey), "plain");
         // The pattern gives a, b and c, then c.kvf is named again. Duplicates are kept, and an
         // entry carries the key written after its own file name or pattern: the 32-digit key
         // reaches the last entry but not the c.kvf found by the pattern.
         ASSERT_EQ(p.s().further.size(), 3u);
         EXPECT_EQ(p.s().further[0].name, "b.kvf");
         EXPECT_EQ(Key(p.s().further[0].key), "plain");
         EXPECT_EQ(p.s().further[1].name, "c.kvf");
         EXPECT_EQ(Key(p.s().further[1].key), "plain");  // c.kvf matched ?.kvf as well
         EXPECT_EQ(Key(p.s().further[2].key), kKeyBBytes);
         EXPECT_EQ(p.s().tableName, "s.t");
         EXPECT_EQ(p.script->Columns().TableName(), "s.t");
       }},
      {"KVFEXPORT ends at SELECT",
       "KVFEXPORT @o.kvf CRYPTOKEY: \"" + kKeyB + "\" CRYPTOLEVEL: 3 { TABLE : \"S\".\"t\"\n"
       "  SELECT /* never read",
       kParseOk,
       [](const Parsed& p) {
         EXPECT_EQ(p.s().kvfFile, "o.kvf");
         EXPECT_EQ(Key(p.s().firstKey), kKeyBBytes);
         EXPECT_EQ(p.s().cryptoLevel, 3);
         EXPECT_EQ(p.s().tableName, "\"S\".\"t\"");
         std::string text(p.script->ScriptText(), static_cast<size_t>(p.script->ScriptTextLength()));
         // The position is a byte offset into the script text. Parsing has to stop right there:
         // the comment opened after SELECT has no end, so reading on would run into it.
         EXPECT_EQ(p.script->GetQueryPosition(), static_cast<int64_t>(text.find("SELECT")));
       }},
      {"EXPORT: the query after the section is never read",
       "EXPORT @out.txt { SKIP 1 RECORD {\n a 5 ;\n b * \\n\n}\n  select '\x01 /* ",
       kParseOk,
       [](const Parsed& p) {
         EXPECT_EQ(p.script->GetScriptType(), kScriptExport);
         EXPECT_EQ(p.s().outputFile, "out.txt");
         std::string text(p.script->ScriptText(), static_cast<size_t>(p.script->ScriptTextLength()));
         // What follows is an open quote, a control character and an open comment. The parse
         // succeeds because none of it is scanned.
         EXPECT_EQ(p.script->GetQueryPosition(), static_cast<int64_t>(text.find("select")));
         EXPECT_EQ(p.script->Record().FieldCount(), 2);
       }},
      {"EXPORT with CSVFORMAT()",
       "EXPORT @out.txt { RECORD {\n a * ,\n CSVFORMAT()\n} q", kParseOk,
       [](const Parsed& p) { EXPECT_TRUE(p.s().csv); }},
      {"SKIP 0 then SKIP 5",
       "EXECSQL @data1.txt { SKIP 0 SKIP 5 RECORD {\n a * \\n\n} SQL DELETE FROM t WHERE k = a; }",
       kParseOk, [](const Parsed& p) { EXPECT_EQ(p.s().skip, 5); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Parsed p = Parse(c.script);
    // The ASSERT ends the whole test at the first row with another result, so a check does not run
    // on a script that stopped somewhere else.
    ASSERT_EQ(p.result, c.result) << p.error;
    c.check(p);
  }
}

TEST_F(Statements, RefusalTable) {
  Write("d.txt", "x\n");
  Write("h.txt", "x HDR y\n");
  // Completes a script whose tested statement stands in the options, so that the statement under
  // test is the one thing wrong with it.
  const std::string rec = " RECORD {\n a * \\n\n} SQL INSERT INTO t VALUES (a); }";
  struct Case {
    std::string script;
    std::string error;
  };
  const std::string at1 = "in file '' at line 1. ";
  // Builds n repetitions. For the head "f" a counter is added, giving f0, f1 and so on; with equal
  // names the duplicate-field error 0010 would come before the limit under test.
  auto many = [](const std::string& head, const std::string& tail, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += head + (head == "f" ? std::to_string(i) : "") + tail;
    return out;
  };
  // Limits are tested from both sides where it matters: 1 + 16,384 pipes are refused, while 1 +
  // 16,383 pass and that script fails later, at its unexpected end. A statement counts as repeated
  // even if its first value was 0 (MAXERR 0 MAXERR 1). SKIP differs: AcceptanceTable accepts SKIP
  // 0 SKIP 5, and here SKIP 1 SKIP 1 is refused.
  const std::vector<Case> cases = {
      {"EXECSQL @d.txt { MAXERR 0 MAXERR 1" + rec,
       "TYLDERROR 0001 " + at1 + "MAXERR statement has been defined more than once.\n"},
      {"EXECSQL @d.txt { ERRINC 0 ERRINC 1" + rec,
       "TYLDERROR 0002 " + at1 + "ERRINC statement has been defined more than once.\n"},
      {"EXECSQL @d.txt { PROCESS 0 PROCESS 1" + rec,
       "TYLDERROR 0003 " + at1 + "PROCESS statement has been defined more than once.\n"},
      {"EXECSQL @d.txt { SELFREF SELFREF" + rec,
       "TYLDERROR 0004 " + at1 + "SELREF statement has been defined more than once.\n"},
      {"IMPORT @h.txt { SKIPHEADER('HDR') IGNORE 10" + rec,
       "TYLDERROR 0006 " + at1 + "IGNORE statement has been defined more than once.\n"},
      {"EXECSQL @d.txt { SKIP 1 SKIP 1" + rec,
       "TYLDERROR 0007 " + at1 + "SKIP statement has been defined more than once.\n"},
      {"EXECSQL @d.txt { NULL x NULL y" + rec,
       "TYLDERROR 0008 " + at1 + "NULL statement has been defined more than once.\n"},
      {"EXECSQL @none*.txt {" + rec, "TYLDERROR 0009 " + at1 + "Invalid file name: 'none*.txt'.\n"},
      {"EXECSQL @d.txt { RECORD {\n a 5\n a 6\n}",
       "TYLDERROR 0010 in file '' at line 3. Field 'a' has been defined more than once.\n"},
      {"EXECSQL @d.txt { RECORD {\n a (0:5)\n}",
       "TYLDERROR 0020 in file '' at line 2. Invalid position value in 'a' (must be >= 1 and <= "
       "262144).\n"},
      {"EXECSQL @d.txt { RECORD {\n a 0\n}",
       "TYLDERROR 0021 in file '' at line 2. Invalid length value in 'a' (must be >= 1 and <= "
       "262144).\n"},
      {"EXECSQL @d.txt { RECORD {\n a 262145\n}",
       "TYLDERROR 0021 in file '' at line 2. Invalid length value in 'a' (must be >= 1 and <= "
       "262144).\n"},
      {"EXECSQL @d.txt { RECORD {\n a 5\n} SQL UPDATE SET x = 1; }",
       "TYLDERROR 0027 in file '' at line 3. Error found in SQL <UPDATE>.\n"},
      {"EXECSQL @d.txt { RECORD {\n a 5\n} SQL INSERT ; }",
       "TYLDERROR 0025 in file '' at line 3. Error found in SQL <INSERT>.\n"},
      {"EXECSQL @d.txt { RECORD {\n a 5\n} SQL DELETE FROM ; }",
       "TYLDERROR 0026 in file '' at line 3. Error found in SQL <DELETE>.\n"},
      {"IMPORT |\\\\.\\pipe\\a.b.c {", "TYLDERROR 0031 " + at1 + "Invalid pipe name: '\\\\.\\pipe\\a.b.c'.\n"},
      {"IMPORT @" + std::string(261, 'f') + " {", "TYLDERROR 0069 " + at1 + "File name too long, must be <= 260.\n"},
      {"EXECSQL @d.txt { NULL " + std::string(257, 'n') + rec,
       "TYLDERROR 0065 " + at1 + "Null value too long, must be <= 256.\n"},
      {"EXECSQL @d.txt { RECORD {\n a 5 " + std::string(257, ';') + "\n}",
       "TYLDERROR 0066 in file '' at line 2. Delimiter string too long, must be <= 256.\n"},
      {"EXECSQL @d.txt { RECORD {\n " + std::string(257, 'n') + " 5\n}",
       "TYLDERROR 0067 in file '' at line 2. Field name too long, must be <= 256.\n"},
      {"EXECSQL @d.txt { RECORD {\n a 5 PIC \"" + std::string(257, '9') + "\"\n}",
       "TYLDERROR 0068 in file '' at line 2. Picture specification too long, must be <= 256.\n"},
      {"EXECSQL @d.txt { RECORD {\n a 5 PIC \"9\" PIC \"9\"\n}",
       "TYLDERROR 0115 in file '' at line 2. PICTURE has been defined more than once on field "
       "'a'.\n"},
      {"EXECSQL @d.txt { RECORD {\n a 5 PIC \"+\"\n}",
       "TYLDERROR 0011 in file '' at line 2. Invalid picture specification on field 'a'.\n"},
      {"KVFIMPORT @d.txt { TABLE : " + std::string(262, 't') + " }",
       "TYLDERROR 0072 " + at1 + "Table name too long, must be <= 261.\n"},
      {"IMPORT @d.txt { LOAD: " + std::string(129, '1') + " RECORD",
       "TYLDERROR 0073 " + at1 + "Boolean indicator too long, must be <= 128.\n"},
      {"KVFIMPORT @d.txt { TABLE : SYSTEM.\"TABLES\" }",
       "TYLDERROR 0081. Cannot load into system table - operation cancelled.\n"},
      {"KVFIMPORT @d.txt { TABLE : \"SYSTEM\" . TABLES }",
       "TYLDERROR 0081. Cannot load into system table - operation cancelled.\n"},
      {"KVFIMPORT @d.txt CRYPTOKEY: \"" + std::string(65, 'A') + "\" { TABLE : t }",
       "TYLDERROR 0082. Invalid encryption key format or encryption option specified in the "
       "script.\n"},
      {"KVFIMPORT @d.txt CRYPTOKEY: \"" + std::string(63, 'A') + "a\" { TABLE : t }",
       "TYLDERROR 0082. Invalid encryption key format or encryption option specified in the "
       "script.\n"},
      {"IMPORT @std_input @d.txt {", "TYLDERROR 0130. No data files found. Nothing to load.\n"},
      {"EXECSQL @d.txt { RECORD {\n a (x:1:5)\n} SQL DELETE FROM t; }",
       "TYLDERROR 0013. Missing field specification: 'x'\n"},
      {"ODBCIMPORT { DSNFILE @myds", "TYLDERROR 0102. DSN file 'myds' doesn't exist on the registry.\n"},
      {"KVFIMPORT @d.txt\nCRYPTOKEY: \"ABC\" { TABLE : t }",
       "TYLDERROR 0082 in file '' at line 2. Invalid encryption key format or encryption option "
       "specified in the script.\n"},
      {"EXECSQL @d.txt { RECORD {\n" + many("f", " 1\n", 4097),
       "TYLDERROR 0083. Maximum number of fields/columns exceeded. Current limit is 4096.\n"},
      {"IMPORT |\\\\.\\pipe\\p" + many(" |\\\\.\\pipe\\p", "", 16384) + " {",
       "TYLDERROR 0129. Too many data files found (must be <= 16384).\n"},
      {"KVFIMPORT @d.txt" + many(" @d.txt", "", 16384) + " {",
       "TYLDERROR 0133. Too many KVF files found (must be <= 16384).\n"},
      {"IMPORT |\\\\.\\pipe\\p" + many(" |\\\\.\\pipe\\p", "", 16383) + " { RECORD {\n a 1\n} x",
       "TYLDERROR 0048. Unexpected end of file in file '' at line 3.\n"},
      // Syntax messages of these rules.
      {"EXECSQL @d.txt { RECORD {\n a (1:x)\n}",
       "TYLDERROR 0059. Invalid field definition in file '' at line 2 found identifier 'x'.\n"},
      {"EXECSQL @d.txt { RECORD {\n a 5\n NULLIF x\n}",
       "TYLDERROR 0029 in file '' at line 4. Illegal expression type found. Expected <int>.\n"},
      {"IMPORT @d.txt { bogus", "TYLDERROR 0048. Unexpected identifier 'bogus' in file '' at line 1.\n"},
      {"KVFIMPORT @d.txt CRYPTOKEY: \"\" CRYPTOLEVEL: 1 { TABLE : t }",
       "TYLDERROR 0048. Unexpected \"CRYPTOLEVEL\" keyword in file '' at line 1.\n"},
      {"EXECSQL @d.txt { RECORD {\n a 5\n} {",
       "TYLDERROR 0064. Missing table specification in file '' at line 3 found \"{\".\n"},
      {"EXECSQL @d.txt { {" + rec,
       "TYLDERROR 0054. Missing section specifier in file '' at line 1 found \"{\".\n"},
      {"EXECSQL @d.txt { RECORD {\n ; }",
       "TYLDERROR 0057. Missing field specifier in file '' at line 2 found field delimiters ';'.\n"},
      {"EXECSQL @d.txt { RECORD {\n PIC }",
       "TYLDERROR 0056. Invalid field specifier in file '' at line 2 found \"PIC\" keyword.\n"},
      {"IMPORT {", "TYLDERROR 0051. Missing file specification in file '' at line 1 found \"{\".\n"
                   "  A file name follows '@', as in IMPORT @orders.csv { ... }; corvload -h shows a whole script.\n"},
      {"IMPORT @d.txt RECORD", "TYLDERROR 0055. Missing section opening delimiter in file '' at line 1 found \"RECORD\" keyword.\n"},
      {"EXECSQL @d.txt { MAXERR x" + rec,
       "TYLDERROR 0052. Missing value or command specification in file '' at line 1 found "
       "identifier 'x'.\n"},
      {"EXECSQL @d.txt { bogus" + rec,
       "TYLDERROR 0053. Illegal command specification in file '' at line 1 found identifier "
       "'bogus'.\n"},
      {"EXECSQL @d.txt { RECORD {\n a 5\n CSVFORMAT() b * ,\n}",
       "TYLDERROR 0063. Missing section closing delimiter in file '' at line 3 found identifier "
       "'b'.\n"},
      {"EXECSQL @d.txt { RECORD {\n a\n}",
       "TYLDERROR 0058. Missing field definition in file '' at line 3 found \"}\".\n"},
  };
  for (const Case& c : cases) {
    // Some scripts hold thousands of file names, so the trace shows their first 120 characters.
    SCOPED_TRACE(c.script.substr(0, 120));
    Parsed p = Parse(c.script);
    // The kind of refusal is left open here; the exact message, with its number and line, is what
    // the table fixes.
    EXPECT_NE(p.result, kParseOk);
    EXPECT_EQ(p.error, c.error);
  }
}

TEST_F(Statements, RecordSectionForms) {
  Write("d.txt", "\"a\",\"b,x\",c\n1,2,3\n");
  // 4,096 commas separate 4,097 fields, one more than a record may have.
  Write("wide.txt", std::string(4096, ',') + "\n");
  // The inserted value is a constant, so the same tail fits RECORD sections with whatever field
  // names.
  const std::string tail = "\n} SQL INSERT INTO t VALUES (1); }";
  {
    // Positioned, remapped and word-mode delimiters on the field's line.
    Parsed p = Parse("EXECSQL @d.txt { RECORD {\n a (1:5) \\t\n b (a:2:3)\n c 4 \\x41\n" + tail);
    ASSERT_EQ(p.result, kParseOk) << p.error;
    const CRecordDesc& r = p.script->Record();
    ASSERT_EQ(r.FieldCount(), 3);
    // Positions count from 1 in the script and from 0 in the descriptor.
    EXPECT_EQ(r.Field(0)->nStart, 0);
    EXPECT_EQ(r.Field(0)->nLength, 5);
    EXPECT_EQ(r.Field(0)->trail, "\t");
    EXPECT_TRUE(r.Field(1)->bSubField);
    // (a:2:3) is a part of field a: it points to a's descriptor, and its start is counted from the
    // start of a, not of the row.
    EXPECT_EQ(r.Field(1)->pBase, r.Field(0));
    EXPECT_EQ(r.Field(1)->nStart, 1);
    EXPECT_EQ(r.Field(2)->trail, "A");
    // 5 bytes of a, 1 tab, 4 bytes of c and 1 "A" make 11. The subfield b lies inside a and adds
    // nothing.
    EXPECT_EQ(r.FixedLength(), 11);
    // This total counts the delimiters as written in the script: \t is 2 characters and \x41 is 4.
    // Decoded they would be 2 bytes.
    EXPECT_EQ(p.s().totalDelimiterLength, 6);
  }
  {
    // The header names, quoted or not, a separator inside quotes; SKIP grows.
    Parsed p = Parse("EXECSQL @d.txt { SKIP 2 RECORD {\n CSVFORMAT(FIELDNAMESINFILE: YES)" + tail);
    ASSERT_EQ(p.result, kParseOk) << p.error;
    const CRecordDesc& r = p.script->Record();
    ASSERT_EQ(r.FieldCount(), 3);
    EXPECT_EQ(r.Field(0)->name, "a");
    EXPECT_EQ(r.Field(1)->name, "b,x");
    EXPECT_EQ(r.Field(2)->name, "c");
    EXPECT_EQ(r.Field(1)->trail, ",");
    EXPECT_EQ(r.Field(2)->trail, "\n");
    // The header row is skipped on top of the script's own SKIP: 2 + 1.
    EXPECT_EQ(p.s().skip, 3);
    EXPECT_TRUE(r.CsvMode());
  }
  {
    Parsed q = Parse("EXECSQL @wide.txt { RECORD {\n CSVFORMAT(NUMBEROFFIELDS: 3 FIELDSEPARATOR: ';')" + tail);
    ASSERT_EQ(q.result, kParseOk) << q.error;
    // With NUMBEROFFIELDS the first row is not counted, so the 4,097 fields of wide.txt do no
    // harm. The fields get the names F1 to F3, and no row is added to SKIP.
    ASSERT_EQ(q.script->Record().FieldCount(), 3);
    EXPECT_EQ(q.script->Record().Field(2)->name, "F3");
    EXPECT_EQ(q.script->Record().Field(0)->trail, ";");
    EXPECT_EQ(q.s().skip, 0);
  }
  const std::string e80 =
      "TYLDERROR 0080. Error reading information about fields from the first row in CSV file.\n";
  // Without a field count CSVFORMAT takes it from the first row, which is one field too wide here.
  EXPECT_EQ(Parse("EXECSQL @wide.txt { RECORD {\n CSVFORMAT()" + tail).error, e80);  // 4,097 fields
  EXPECT_EQ(Parse("IMPORT @std_input { RECORD {\n CSVFORMAT()" + tail).error, e80);
  {
    // From standard input the header row is read byte by byte: what follows
    // stays for the loader, and SKIP does not grow.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string input = "x;\"y;z\"\nrest";
    // The 12 bytes fit into the pipe, so the write returns although nobody reads yet. Closing the
    // write end afterwards lets a reader meet the end of input instead of waiting.
    ASSERT_EQ(write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    close(fds[1]);
    // The real standard input is kept in saved while descriptor 0 becomes the pipe's read end. The
    // parser reads from descriptor 0, so this has to be done before Parse.
    int saved = dup(0);
    dup2(fds[0], 0);
    close(fds[0]);
    Parsed p = Parse("IMPORT @std_input { RECORD {\n CSVFORMAT(FIELDNAMESINFILE: 1 FIELDSEPARATOR: ';')\n}"
                     " TABLE t { c 1 } }");
    char rest[8] = {};
    // The header takes 8 of the 12 bytes. Reading exactly 4 here shows that the parser took no
    // more than its row; a buffered read would have swallowed "rest".
    EXPECT_EQ(read(0, rest, sizeof rest), 4);
    // Standard input is restored before the first ASSERT on the result. An ASSERT returns from the
    // test, and the process would otherwise go on with the pipe as its input.
    dup2(saved, 0);
    close(saved);
    EXPECT_EQ(p.result, kParseOk) << p.error;
    ASSERT_EQ(p.script->Record().FieldCount(), 2);
    EXPECT_EQ(p.script->Record().Field(1)->name, "y;z");
    EXPECT_EQ(p.s().skip, 0);
    EXPECT_STREQ(rest, "rest");
  }
  Write("empty.txt", "");
  EXPECT_EQ(Parse("EXECSQL @empty.txt { RECORD {\n CSVFORMAT()" + tail).error, e80);
  // The PICTURE reject file goes beside the data file.
  mkdir("ro", 0700);
  Write("ro/d.txt", "12345\n");
  chmod("ro", 0500);
  // Root may write into a folder of mode 0500, so the refusal cannot be provoked there.
  if (geteuid() != 0) {
    EXPECT_EQ(Parse("EXECSQL @ro/d.txt { RECORD {\n a 5 PIC \"9\"" + tail).error,
              "TYLDERROR 0023. Unable to open rejected rows file: 'ro/d.pct'.\n");
  }
  // The folder has to be writable again for the next parse, which does create d.pct in it.
  chmod("ro", 0700);
  Parsed pic = Parse("EXECSQL @ro/d.txt { RECORD {\n a 5 PIC \"9\"" + tail);
  EXPECT_EQ(pic.result, kParseOk) << pic.error;
  // Bit 8 is set when a field has a PICTURE. The reject file takes the data file's folder and name
  // with the extension pct, and it exists right after parsing.
  EXPECT_EQ(pic.s().flags & 8u, 8u);
  EXPECT_EQ(access("ro/d.pct", F_OK), 0);
}

TEST_F(Statements, SqlTemplates) {
  Write("d.txt", "x\n");
  // Writes a template as one string: plain text in square brackets, a field reference as <field
  // index:text:flags>. A negative nField marks plain text, and nStart is an offset into pText.
  auto segments = [](const CStatementTemplate& t) {
    std::string out;
    for (int32_t i = 0; i < t.nSegments; ++i) {
      const CStatementSegment& s = t.segments[i];
      std::string text(t.pText + s.nStart, static_cast<size_t>(s.nLength));
      out += s.nField < 0 ? "[" + text + "]" : "<" + std::to_string(s.nField) + ":" + text + ":" + std::to_string(s.nFlags) + ">";
    }
    return out;
  };
  struct Case {
    std::string fields;
    std::string sql;
    std::string table;
    std::string segments;
  };
  // The flags tell where a field name stood: 0 bare, 1 within a longer quoted text, 2 when the
  // quoted text is just the name, and then the quotes belong to the segment. Names match as whole
  // words and without regard to case: aqty is field 1, not an A before field 0. The table name "a"
  // after INSERT INTO is not replaced although a field has that name.
  const std::vector<Case> cases = {
      {" a 1\n", "INSERT INTO a VALUES (a, 'x a y', 'a');",
       "a", "[INSERT INTO a VALUES (]<0:a:0>[, 'x ]<0:a:1>[ y', ]<0:'a':2>[)]"},
      {" QTY 1\n AQTY 1\n", "INSERT INTO t VALUES (QTY, aqty, VALID);",
       "t", "[INSERT INTO t VALUES (]<0:QTY:0>[, ]<1:aqty:0>[, VALID)]"},
      {" ab 1\n cd 1\n", "UPDATE tab SET x = cd WHERE y = ab;", "tab",
       "[UPDATE tab SET x = ]<1:cd:0>[ WHERE y = ]<0:ab:0>"},
      {" id 1\n", "DELETE FROM s.t WHERE k = id;", "s.t", "[DELETE FROM s.t WHERE k = ]<0:id:0>"},
      {" z 1\n", "INSERT INTO t VALUES (1);", "t", "[INSERT INTO t VALUES (1)]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    // The same statement serves as primary and as ELSE statement, so both must give identical
    // segments.
    Parsed p = Parse("EXECSQL @d.txt { RECORD {\n" + c.fields + "} SQL " + c.sql + " ELSE " + c.sql + " }");
    ASSERT_EQ(p.result, kParseOk) << p.error;
    const CStatementTemplate* t = p.script->PrimaryStatement();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(std::string(t->szTable), c.table);
    EXPECT_EQ(segments(*t), c.segments);
    ASSERT_NE(p.script->AlternateStatement(), nullptr);
    EXPECT_EQ(segments(*p.script->AlternateStatement()), c.segments);
    EXPECT_EQ(p.s().flags & 48u, 48u);
  }
  // 512 placeholders make 1,024 segments; one more refuses the statement.
  for (int n : {512, 513}) {
    std::string values;
    // The values are f,f,f without brackets, so a statement ends in a field: one leading text, 512
    // fields and 511 commas are 1,024 segments. 513 fields would need 1,026.
    for (int i = 0; i < n; ++i) values += i ? ",f" : "f";
    Parsed p = Parse("EXECSQL @d.txt { RECORD {\n f 1\n} SQL { INSERT INTO t " + values + "; } }");
    if (n == 512) {
      EXPECT_EQ(p.result, kParseOk) << p.error;
    } else {
      EXPECT_EQ(p.error, "TYLDERROR 0025 in file '' at line 3. Error found in SQL <INSERT>.\n");
    }
  }
}

TEST_F(Statements, InputHelpers) {
  struct PipeCase {
    const char* text;
    bool pipe;
  };
  // The prefix may be in either case. The name after it must not be empty, may hold one point but
  // not two, and a blank, a slash or the byte 7F refuses it.
  for (const PipeCase& c : std::vector<PipeCase>{{"\\\\.\\pipe\\loader1", true},
                                                 {"\\\\.\\PIPE\\a.b", true},
                                                 {"\\\\.\\pipe\\a.b.c", false},
                                                 {"\\\\.\\pipe\\", false},
                                                 {"\\\\.\\pipe\\a b", false},
                                                 {"\\\\.\\pipe\\a\x7F", false},
                                                 {"\\\\.\\pipe\\a/b", false}})
    EXPECT_EQ(IsPipeName(c.text), c.pipe) << c.text;

  struct NullCase {
    std::string text;
    std::string out;
  };
  // Decoding needs an even number of hex digits and nothing else after the prefix, so "0x1" stays
  // as it is. A zero byte ends the result: \x41004142 gives "A". "0xabzz" is not decoded, yet its
  // leading hex digits come back in upper case.
  for (const NullCase& c : std::vector<NullCase>{{"0xFFFE", "\xFF\xFE"},
                                                 {"\\x00", ""},
                                                 {"\\x41004142", "A"},
                                                 {"\\N", "\\N"},
                                                 {"0x1", "0x1"},
                                                 {"0xabzz", "0xABzz"},
                                                 {"\\xfe", "\xFE"}}) {
    std::vector<char> text(c.text.begin(), c.text.end());
    text.push_back(0);
    // The text is changed in place and n is both input and output. The terminating zero is in the
    // buffer but not in the count.
    int32_t n = static_cast<int32_t>(c.text.size());
    DecodeNullIndicator(text.data(), &n);
    EXPECT_EQ(std::string(text.data(), static_cast<size_t>(n)), c.out) << c.text;
  }

  // Parts without quotes match in either case; quoted parts must be in upper case, as the refused
  // "system"."tables" below shows.
  for (const char* name : {"SYSTEM.TABLES", "system.tables", "\"SYSTEM\".\"TABLES\"", "SYSTEM.\"TABLES\"",
                           "\"SYSTEM\".tables", "System.RemoteTabs"})
    EXPECT_TRUE(IsSystemTable(name)) << name;
  for (const char* name : {"\"system\".\"tables\"", "SYSTEM.TABLES2", "TABLES", "\"SYSTEM.TABLES\"x"})
    EXPECT_FALSE(IsSystemTable(name)) << name;

  // The header search crosses the reading pieces and stops at a zero byte.
  std::string big(3 << 20, 'x');
  // This marker starts 2 bytes before the 1 MiB mark and ends 2 bytes after it, so the expected
  // length is 2^20 + 2. The second one starts at 2 MiB + 5 and ends 4 bytes later, at + 9.
  big.replace((1 << 20) - 2, 4, "HDR!");
  big.replace((2 << 20) + 5, 4, "HDR!");
  Write("big.txt", big);
  EXPECT_EQ(HeaderSkipLength("big.txt", "HDR!", 4, 1), (1 << 20) + 2);
  EXPECT_EQ(HeaderSkipLength("big.txt", "HDR!", 4, 2), (2 << 20) + 9);
  // With fewer occurrences than asked for, the result is the end of the last one found.
  EXPECT_EQ(HeaderSkipLength("big.txt", "HDR!", 4, 5), (2 << 20) + 9);
  // The explicit length 7 is needed: built from the literal alone, the string would end at the
  // zero byte and hold just "ab".
  Write("zero.txt", std::string("ab\0HDR!", 7));
  EXPECT_EQ(HeaderSkipLength("zero.txt", "HDR!", 4, 1), 0);
  // A missing file gives 0, the same answer as a header that was not found.
  EXPECT_EQ(HeaderSkipLength("nothere.txt", "HDR!", 4, 1), 0);

  mkdir("sub", 0700);
  for (const char* n : {"sub/data1.txt", "sub/data10.txt", "sub/data2.txt", "sub/other.txt"}) Write(n, "");
  std::vector<std::string> names;
  // The names keep the folder part of the pattern and come in text order. That order decides which
  // match becomes a script's first data file.
  EXPECT_EQ(ExpandInputPattern("sub/data*.txt", &names), 3);
  EXPECT_EQ(names, (std::vector<std::string>{"sub/data1.txt", "sub/data10.txt", "sub/data2.txt"}));
  EXPECT_EQ(ExpandInputPattern("sub/none*", &names), 0);
  EXPECT_EQ(ExpandInputPattern("sub", &names), 0);  // a folder is no input
}

TEST_F(Statements, KeySlots) {
  Write("a.kvf", "k");
  struct Case {
    std::string key;
    std::string slot;  // empty: refused with 82
  };
  // A key is 32 or 64 upper-case hex digits in these rows. The refused ones fail by an odd count,
  // by too few digits, by a lower-case digit and by a letter beyond F.
  const std::vector<Case> cases = {
      {kKeyA, kKeyA},
      {"", "plain"},
      {kKeyB, kKeyBBytes},
      {std::string(33, 'C'), ""},       // odd
      {std::string(30, 'C'), ""},       // shorter than a key
      {std::string(31, 'C') + "c", ""},  // lower-case digit
      {std::string(31, 'C') + "G", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    Parsed p = Parse("KVFIMPORT @a.kvf CRYPTOKEY: \"" + c.key + "\" { TABLE : t }");
    if (c.slot.empty()) {
      // Error 82 has two forms, told apart by the character after the number. An odd or short key
      // is refused with file and line, so a blank follows; a bad digit in a key of good length is
      // refused without them, so a point follows. The rule fits this table only: the 65 digits in
      // RefusalTable are an odd count but get the second form.
      EXPECT_EQ(p.error.substr(0, 15), c.key.size() % 2 || c.key.size() < 32 ? "TYLDERROR 0082 " : "TYLDERROR 0082.");
      continue;
    }
    ASSERT_EQ(p.result, kParseOk) << p.error;
    EXPECT_EQ(Key(p.s().firstKey), c.slot);
    EXPECT_TRUE(p.s().keyGiven);
  }
  // A second part after a separate point is quoted.
  EXPECT_EQ(Parse("KVFIMPORT @a.kvf { TABLE : s . t }").s().tableName, "s.\"t\"");
  EXPECT_EQ(Parse("KVFIMPORT @a.kvf { TABLE : s . \"T x\" }").s().tableName, "s.\"T x\"");
  // Without a CRYPTOKEY the slot stays in its first state and keyGiven is false, so the loader can
  // tell "no key named" from a key that was given.
  Parsed none = Parse("KVFIMPORT @a.kvf { TABLE : t }");
  EXPECT_EQ(Key(none.s().firstKey), "none");
  EXPECT_FALSE(none.s().keyGiven);
}

TEST_F(Statements, HandOverToTheLoader) {
  Write("a.kvf", "k");
  Write("b.kvf", "k");
  Parsed k = Parse("KVFIMPORT @a.kvf CRYPTOKEY: \"" + kKeyB + "\" @b.kvf { TABLE : t }");
  ASSERT_EQ(k.result, kParseOk) << k.error;
  LoaderInputSettings in;
  // Set before the call to play the part of a command-line option; the script names no DDL file.
  in.ddlFile = "cmd.ddl";
  CreateInputFileList(*k.script, in);
  EXPECT_EQ(in.operation, 20);
  ASSERT_EQ(in.inputCount, 2);
  EXPECT_EQ(in.inputs[0].name, "a.kvf");
  EXPECT_EQ(Key(in.inputs[0].key), kKeyBBytes);
  EXPECT_EQ(Key(in.inputs[1].key), "none");
  // The inputs share one open reject file, named after the first input: a.kvf gives a.BAD. b.kvf
  // gets no file of its own, and closing the file through one input closes it for both.
  ASSERT_NE(in.badFile, nullptr);
  EXPECT_EQ(in.inputs[1].badFile, in.badFile);
  EXPECT_EQ(in.badFileName, "a.BAD");
  EXPECT_EQ(access("a.BAD", F_OK), 0);
  EXPECT_EQ(in.ddlFile, "cmd.ddl");  // the command line's stays
  EXPECT_EQ(in.current, 0);

  // A rejected-rows name equal to the input is never opened.
  Write("x.BAD", "keep\n");
  Parsed x = Parse("KVFIMPORT @x.BAD { TABLE : t }");
  ASSERT_EQ(x.result, kParseOk) << x.error;
  LoaderInputSettings bad;
  // The message goes to standard output, so the capture has to start before the call and be read
  // straight after it. The line read back from x.BAD afterwards proves that the input was not
  // truncated.
  testing::internal::CaptureStdout();
  CreateInputFileList(*x.script, bad);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR 30119: cannot open file 'x.BAD'\n");
  EXPECT_EQ(bad.badFile, nullptr);
  std::ifstream kept("x.BAD");
  std::string line;
  std::getline(kept, line);
  EXPECT_EQ(line, "keep");

  Parsed e = Parse("EXPORT @out.txt { MAXERR 4 SKIP 3 NULL \\N RECORD {\n a 5 ;\n b * \\n\n} q");
  ASSERT_EQ(e.result, kParseOk) << e.error;
  LoaderInputSettings ex;
  // The skip and null values here stand for the command line and win over the script's SKIP 3 and
  // NULL \N. MAXERR is not set here, so the script's 4 is taken.
  ex.skip = 9;
  ex.nullGiven = true;
  ex.nullIndicator = "0x4142";
  ApplyScriptToLoader(*e.script, ex);
  EXPECT_EQ(ex.skip, 9);
  EXPECT_EQ(ex.maxErr, 4);
  EXPECT_EQ(ex.errInc, -1);
  // The command line's null text goes through the same decoding as the script's: 0x4142 becomes
  // "AB".
  EXPECT_EQ(ex.nullIndicator, "AB");
  // Delimiters are counted as written: ";" is 1 character and \n is 2.
  EXPECT_EQ(ex.delimiterTotal, 3);
  EXPECT_FALSE(ex.fixedKnown);
  BuildLoaderColumnMap(*e.script, ex);
  // Field a gives 258, its length 5 and its delimiter; field b has no length and gives 257 and its
  // delimiter. 255 closes the map.
  EXPECT_EQ(ex.exportMap, (std::vector<uint32_t>{258, 5, ';', 257, '\n', 255}));
  // A skip before a positioned field is dropped from the map.
  Write("in.txt", "x\n");
  Parsed skip = Parse("EXECSQL @in.txt { RECORD {\n a (3:2) ,\n} SQL DELETE FROM t; }");
  ASSERT_EQ(skip.result, kParseOk) << skip.error;
  // Position 3 means two bytes to pass over, and the length is 2 as well, so the program holds the
  // number 2 twice. The map built from it below keeps one of them.
  EXPECT_EQ(skip.script->Record().Program(), (std::vector<uint32_t>{258, 2, 2, ','}));
  // ex still holds the map of the export script; the call replaces it and does not append.
  BuildLoaderColumnMap(*skip.script, ex);
  EXPECT_EQ(ex.exportMap, (std::vector<uint32_t>{258, 2, ',', 255}));
}

namespace {
using FakeScriptFn = void (*)(const char*, int);
using FakeLastFn = const char* (*)(int, int*);
}  // namespace

TEST_F(Statements, OdbcSources) {
  // The registry and the file-DSN folder are the test's own.
  mkdir("reg", 0700);
  mkdir("dsn", 0700);
  // Both variables have to be set before the first registry or DSN call, so that the test reads
  // its own folders instead of those of the machine.
  setenv("CORVANE_REGISTRY", (dir_.str() + "/reg").c_str(), 1);
  setenv("ODBCSYSINI", dir_.str().c_str(), 1);
  Write("odbcinst.ini", "[ODBC]\nFileDSNPath = " + dir_.str() + "/dsn\n");
  Write("dsn/filed.dsn", "DSN=fromfolder");
  Write("byreg.txt", "DSN=fromregistry");
  Write("sub.dsn", "DSN=withfolder");
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\ODBC\\ODBC.INI", 0, nullptr, 0, KEY_ALL_ACCESS,
                           nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const std::string regPath = dir_.str() + "/byreg.txt";
  // The registry value holds the path of a file, and that file holds the DSN text. The size
  // includes the terminating zero, as a REG_SZ value expects.
  ASSERT_EQ(RegSetValueEx(key, "regds", 0, REG_SZ, reinterpret_cast<const BYTE*>(regPath.c_str()),
                          static_cast<DWORD>(regPath.size() + 1)),
            ERROR_SUCCESS);
  RegCloseKey(key);

  void* fake = CliLibraryOpen(LOADER_SCRIPT_FAKEODBC);
  ASSERT_NE(fake, nullptr);
  auto script = reinterpret_cast<FakeScriptFn>(CliLibraryGetProc(fake, "FakeOdbcScript"));
  auto last = reinterpret_cast<FakeLastFn>(CliLibraryGetProc(fake, "FakeOdbcLast"));
  ASSERT_TRUE(script && last);
  SetOdbcLibraryPath(LOADER_SCRIPT_FAKEODBC);
  // The first argument lists the columns a query will report. The second says whether a connect
  // succeeds; further down it is 0 to provoke error 32.
  script("id,name,price", 1);

  struct Case {
    std::string dsn;
    std::string text;  // the DSN text the connect received
  };
  // Four ways to a DSN text. A string loses its outer braces and keeps inner ones; a name with a
  // folder part is opened as a path; a bare name is found through the registry value, or as
  // name.dsn in the file-DSN folder.
  for (const Case& c : std::vector<Case>{{"DSNSTR {DSN=a;{x}}", "DSN=a;{x}"},
                                         {"DSNFILE @./sub.dsn", "DSN=withfolder"},
                                         {"DSNFILE @regds", "DSN=fromregistry"},
                                         {"DSNFILE @filed", "DSN=fromfolder"}}) {
    SCOPED_TRACE(c.dsn);
    Parsed p = Parse("ODBCIMPORT { MAXERR 2 " + c.dsn + " SELECT a, b FROM t; TABLE x { c 1 } }");
    EXPECT_EQ(p.result, kParseOk) << p.error;
    EXPECT_EQ(p.s().dsnText, c.text);
    int given = 0;
    EXPECT_STREQ(last(0, &given), c.text.c_str());
    EXPECT_EQ(given, 1);
    // The query reaches the driver with its first keyword in lower case and the rest as written.
    EXPECT_STREQ(last(1, &given), "select a, b FROM t");
    EXPECT_EQ(given, 0);  // batch: no prompt
    const CRecordDesc& r = p.script->Record();
    // The fields come from the columns the query reports, id, name and price, and not from the "a,
    // b" in the script's text. They are separated by the byte 7F and the last one ends with a line
    // feed.
    ASSERT_EQ(r.FieldCount(), 3);
    EXPECT_EQ(r.Field(2)->name, "price");
    EXPECT_EQ(r.Field(0)->trail, "\x7F");
    EXPECT_EQ(r.Field(2)->trail, "\n");
    // The default null text for ODBC input, used because the script has no NULL statement. The
    // interactive case below has one and gets "x".
    EXPECT_EQ(p.s().nullIndicator, "\xFF\xFE\xFD\xFC\xFB\xFA");
    EXPECT_EQ(p.s().maxErr, 2);
  }
  {
    // Interactive login reads no DSN text and lets the library prompt.
    auto s = std::make_unique<CScript>("\x7F", false);
    const std::string text = "ODBCIMPORT { NULL x DSNSTR {DSN=a} SELECT c; TABLE x { c 1 } }";
    EXPECT_EQ(s->StartScriptParsing(text.data(), static_cast<int64_t>(text.size())), kParseOk)
        << s->GetErrorText();
    EXPECT_FALSE(s->Settings().dsnTextGiven);
    // given starts with the opposite of the expected value here and again before the second call,
    // so a call that leaves it untouched fails the check.
    int given = 1;
    last(0, &given);
    EXPECT_EQ(given, 0);
    last(1, &given);
    EXPECT_EQ(given, 1);
    EXPECT_EQ(s->Settings().nullIndicator, "x");
  }
  {
    // Every section of the form: the query's columns are the fields.
    Parsed p = Parse("ODBCIMPORT { DSNSTR {DSN=a} SELECT id, name, price FROM t;\nLIBRARY @" +
                     std::string(LOADER_SCRIPT_USERLIB) + " { INT AddInt(INT, INT) }\nINIT { LIBRARY @" +
                     LOADER_SCRIPT_USERLIB + " ('x')\n LOOKUP 'L' { TABLE: 't' ATTRIBUTES: 'x' KEYS: 'k' } }\n"
                     "TYPE { INT id }\nVAR { v id + 1 }\nSKIPIF id == 3\n"
                     "TABLE x { c AddInt(id, %v) d LOOKUP('L', 'x', 'none', 'k', name) e price }\n}");
    ASSERT_EQ(p.result, kParseOk) << p.error;
    EXPECT_EQ(p.script->Columns().Count(), 3);
    // Bit 1 is set by SKIPIF.
    EXPECT_EQ(p.s().flags & 1u, 1u);
    EXPECT_EQ(p.script->GetLookupCount(), 1);
    EXPECT_EQ(p.script->UserCode().functions.size(), 1u);
  }
  Write("dsn/locked.dsn", "x");
  // Mode 0 makes the file exist but not open, which separates error 101 from the 102 of a DSN that
  // was not found. Root can open it all the same, so the row is then left empty and skipped.
  chmod("dsn/locked.dsn", 0);
  const bool root = geteuid() == 0;
  const std::vector<std::pair<std::string, std::string>> refusals = {
      {"DSNFILE @nosuch", "TYLDERROR 0102. DSN file 'nosuch' doesn't exist on the registry.\n"},
      {"DSNFILE @./none.dsn", "TYLDERROR 0102. DSN file './none.dsn' doesn't exist on the registry.\n"},
      {"DSNFILE @locked", root ? "" : "TYLDERROR 0101. Can't open DSN file '" + dir_.str() + "/dsn/locked.dsn'.\n"},
  };
  for (const auto& [dsn, error] : refusals) {
    if (error.empty()) continue;
    EXPECT_EQ(Parse("ODBCIMPORT { " + dsn + " SELECT a; }").error, error);
  }
  script("a", 0);
  EXPECT_EQ(Parse("ODBCIMPORT { DSNSTR {x} SELECT a; }").error, "TYLDERROR 0032. ODBC driver connection error.\n");
  // The message names the library by its fixed name, not by the path that was tried.
  SetOdbcLibraryPath((dir_.str() + "/none.so").c_str());
  EXPECT_EQ(Parse("ODBCIMPORT { DSNSTR {x} SELECT a; }").error,
            "TYLDERROR 0099 in file '' at line 1. Unable to locate 'tyldodbc64.dll' file.\n");
  SetOdbcLibraryPath(LOADER_SCRIPT_FAKEODBC_SHORT);
  EXPECT_EQ(Parse("ODBCIMPORT { DSNSTR {x} SELECT a; }").error,
            "TYLDERROR 0100 in file '' at line 1. Unable to find function TYLDODBC_Disconnect() in "
            "'tyldodbc64.dll'.\n");
  SetOdbcLibraryPath(nullptr);
  CliLibraryClose(fake);
}

namespace {

// The texts of every column for one row of "a * , b * , c * \n" fields.
struct RowRun {
  // One entry per column: the value's text, "error:" and the replacement value, or "error" when
  // there is none. A row refused as a whole gives the single entry "row refused", and a failure in
  // the field rules leaves the list empty.
  std::vector<std::string> texts;
  int skipped = 0;
};
// Takes one row through the steps of a load: cut the line, test SKIPIF, apply NULLIF and
// MISSINGIF, bind the columns, evaluate them and copy their texts. The order matters, since the
// rules work on the cut fields and the expressions see the fields after the rules.
RowRun RunRow(CScript& script, const std::string& line) {
  RowRun out;
  script.FieldCutterInit();
  auto scratch = script.NewCutScratch();
  // Whole 8-byte words give the row image its alignment, and the extra word covers the remainder
  // of the division: 100 bytes need 100 / 8 + 1 = 13 words, or 104 bytes.
  std::vector<uint64_t> image(CRowImage::SizeFor(script.Record().FieldCount()) / 8 + 1, 0);
  auto* row = reinterpret_cast<CRowImage*>(image.data());
  // The cutter takes writable pointers, so it works on a copy. Field values may still point into
  // this buffer, which therefore has to live until the texts have been copied.
  std::vector<char> buf(line.begin(), line.end());
  CutStatus st{};
  script.CutRowFields(buf.data(), buf.data() + buf.size(), row, &st, *scratch);
  CEFamily* family = GetThreadFamily(script);
  // The row counts as the first of its file, which gives "#" the value 1 in ExpressionValues.
  family->SetRecNum(1);
  ScriptRowCounterAdd(family, 1);
  // The result is just recorded: a row that SKIPIF catches is evaluated all the same, so a test
  // can look at both.
  out.skipped = script.ApplySkipIf(family, row);
  if (script.ApplyFieldRules(family, row, &st, *scratch) != 0) return out;
  CColumnList& list = script.Columns();
  for (int32_t i = 0; i < list.Count(); ++i) {
    CScriptColumn* c = list.Column(i);
    const uint32_t mask = c->Expression() ? c->Expression()->ResultType() : kKindChar;
    // The result type is a set of bits. Text is preferred, then floating point, then integer; a
    // column without an expression is bound as text.
    const uint32_t kind = (mask & kKindChar) ? kKindChar : (mask & kKindFloat) ? kKindFloat : kKindInt;
    uint32_t bound = 0;
    EXPECT_TRUE(c->BindType(i, kind, 300, &bound)) << c->Name();
  }
  auto cr = std::make_unique<CColumnRow>();
  cr->family = family;
  if (!script.EvaluateRowColumns(*cr, row)) {
    out.texts = {"row refused"};
    return out;
  }
  for (int32_t i = 0; i < list.Count(); ++i) {
    int32_t n = 0;
    uint32_t code = 0;
    const char* t = list.Column(i)->GetText(*cr, &n, &code);
    if (code) {
      // A null pointer means that the column has no replacement value, as with IF ERROR THEN
      // REJECT.
      const char* e = list.Column(i)->GetErrorValue(*cr, &code, &n);
      out.texts.push_back(e ? "error:" + std::string(e, static_cast<size_t>(n)) : "error");
    } else {
      out.texts.push_back(std::string(t, static_cast<size_t>(n)));
    }
  }
  // The texts were copied into strings above, so nothing refers to the row's values when they are
  // given up.
  script.EndRowColumns(*cr);
  return out;
}

const char kRecord[] = "IMPORT @d.txt { RECORD {\n a * ,\n b * ,\n c * \\n\n}\nTABLE t {\n";

}  // namespace

// A column of 30,000 terms, and one nested 1,000 deep, parse and give
// their values at the first row; nesting beyond the parser's bound is a
// script error with its line, never a crash.
TEST_F(Statements, LongExpressions) {
  Write("d.txt", "3,4,xy\n");
  std::string sum = "1";
  // 29,999 additions to the first 1 give 30000. A line feed after each hundredth plus shows that
  // an expression may run over many lines.
  for (int k = 1; k < 30000; ++k) sum += k % 100 ? " + 1" : " +\n 1";
  std::string nested = "1";
  // 3 - 1 is 2 and 3 - 2 is 1, so the value swaps at each level. After 999 levels, an odd number,
  // it is 2.
  for (int k = 1; k < 1000; ++k) nested = "(3 - " + nested + ")";
  Parsed p = Parse(kRecord + std::string(" x ") + sum + "\n y " + nested + "\n}\n}");
  ASSERT_EQ(p.result, kParseOk) << p.error;
  EXPECT_EQ(RunRow(*p.script, "3,4,xy\n").texts, (std::vector<std::string>{"30000", "2"}));
  // Parentheses and calls open at once: at most 1,024.
  auto deep = [](int calls, int parens) {
    std::string e;
    for (int i = 0; i < calls; ++i) e += "ABS(";
    e += std::string(static_cast<size_t>(parens), '(') + "1" + std::string(static_cast<size_t>(parens), ')');
    return " x\n " + e + std::string(static_cast<size_t>(calls), ')') + "\n}\n}";
  };
  EXPECT_EQ(Parse(kRecord + deep(24, 1000)).result, kParseOk);
  for (auto [calls, parens] : {std::pair{24, 1001}, std::pair{0, 200000}})
    EXPECT_EQ(Parse(kRecord + deep(calls, parens)).error,
              "TYLDERROR 0036 in file '' at line 8. Invalid expression.\n");
}

TEST_F(Statements, ExpressionValues) {
  Write("d.txt", "3,4,xy\n");
  struct Case {
    std::string expression;
    std::string text;
  };
  // The rows fix precedence and grouping. 7 % 4 * 2 runs from the left, 3 * 2 = 6, and 10 - 3 - 2
  // is 5. In 1 || 0 && 0 the && binds first; from the left the result would be 0. The row is
  // 3,4,xy, so -INT(a) + +INT(b) is -3 + 4 = 1.
  const std::vector<Case> cases = {
      {"1 + 2 * 3", "7"},
      {"(1 + 2) * 3", "9"},
      {"10 - 3 - 2", "5"},
      {"3 > 2 > 1", "0"},  // (3 > 2) > 1
      {"7 % 4 * 2", "6"},
      {"1 || 0 && 0", "1"},
      {"0 ? 2 : 3", "3"},
      {"1 ? 2 : (0 ? 3 : 4)", "2"},
      {"INT(a) * INT(b)", "12"},
      {"-INT(a) + +INT(b)", "1"},
      {"!0 + !5", "1"},
      {"TRUE + CASESENS + FALSE + CASEINSENS", "2"},
      {"-2147483648", "-2147483648"},
      {"a", "3"},
      {"CHAR(c)", "xy"},
      {"'text'", "text"},
      {"INSTR(c, 'y')", "2"},  // completed with a start of 1
      {"LEFT(c, 1) == 'x'", "1"},
      {"#", "1"},
      {"LEN(@@) > 0", "1"},
      {"'" + std::string(1024, 'q') + "'", std::string(1024, 'q')},
  };
  std::string script = kRecord;
  // The expressions become the columns c0, c1 and so on of one table, so a single row evaluates
  // them all and the index leads back to the case.
  for (size_t i = 0; i < cases.size(); ++i)
    script += " c" + std::to_string(i) + " " + cases[i].expression + "\n";
  script += "}\n}";
  Parsed p = Parse(script);
  ASSERT_EQ(p.result, kParseOk) << p.error;
  // "@@" gives the current file's name. RunRow cuts a line from memory and sets no file, so it is
  // set here, on the family that this thread will use again.
  GetThreadFamily(*p.script)->SetCurFilePath("d.txt");
  RowRun run = RunRow(*p.script, "3,4,xy\n");
  ASSERT_EQ(run.texts.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(run.texts[i], cases[i].text) << cases[i].expression;
  // The expression keeps its source text without the blanks and the line feed around it.
  EXPECT_STREQ(p.script->Columns().Column(0)->Expression()->SourceText(), "1 + 2 * 3");
}

TEST_F(Statements, ExpressionRefusals) {
  Write("d.txt", "x\n");
  struct Case {
    std::string expression;
    std::string error;
  };
  const std::string at = "in file '' at line 7";
  // Some of these are close to accepted forms. A conditional inside another needs parentheses.
  // 2147483648 is out of range, while -2147483648 in ExpressionValues is fine, so the sign is
  // taken together with the number. "-a" fails because an untyped field is text; TypesAndVariables
  // accepts it once a is declared INT.
  const std::vector<Case> cases = {
      {"1 ? 2 : 3 ? 4 : 5", "TYLDERROR 0062. Illegal expression " + at + " found \"?\".\n"},
      {"!!1", "TYLDERROR 0062. Illegal expression " + at + " found \"!\".\n"},
      {"-(1 + 2)", "TYLDERROR 0062. Illegal expression " + at + " found \"(\".\n"},
      {"-a", "TYLDERROR 0098 " + at + ". A sign is not allowed for a non-numeric operand. Field 'a'.\n"},
      {"(0:5)", "TYLDERROR 0096 " + at + ". Invalid position value in (pos:len). 0 (must be >= 1).\n"},
      {"(1:0)", "TYLDERROR 0097 " + at +
                    ". Invalid length value in (pos:len). 0 (must be >= 1 && <= 262144).\n"},
      {"'" + std::string(1025, 'q') + "'",
       "TYLDERROR 0071 " + at + ". Character constant too long, must be <= 1024.\n"},
      {"2147483648", "TYLDERROR 0036 " + at + ". Invalid expression.\n"},
      {"nosuch(1)", "TYLDERROR 0040 " + at + ". Unknown function found: 'nosuch'.\n"},
      {"LEFT(a)", "TYLDERROR 0035 " + at +
                      ". Wrong number of arguments in 'LEFT' function call. Must be at least 2.\n"},
      {"LEFT(a, 1, 2)", "TYLDERROR 0035 " + at +
                            ". Wrong number of arguments in 'LEFT' function call. Must be maximum 2.\n"},
      {"zz", "TYLDERROR 0018 " + at + ". Column 'c1' is referencing an undefined field 'zz'.\n"},
      {"%v", "TYLDERROR 0038 " + at + ". Variable 'v' is referenced but not defined.\n"},
      {"LOOKUP(1, 'x')", "TYLDERROR 0126 " + at + ". Lookup name must be a character constant.\n"},
      {"LOOKUP('l', 'x')", "TYLDERROR 0121 " + at + ". Unknown lookup name 'l'.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression.substr(0, 60));
    Parsed p = Parse(std::string(kRecord) + " c1 " + c.expression + "\n}\n}");
    EXPECT_NE(p.result, kParseOk);
    EXPECT_EQ(p.error, c.error);
  }
  // At most 1,024 calls open at once.
  auto nested = [](int n) {
    std::string e;
    for (int i = 0; i < n; ++i) e += "ABS(";
    return e + "1" + std::string(static_cast<size_t>(n), ')');
  };
  // The same bound as in LongExpressions, reached here by calls alone.
  EXPECT_EQ(Parse(std::string(kRecord) + " c1 " + nested(1024) + "\n}\n}").result, kParseOk);
  EXPECT_EQ(Parse(std::string(kRecord) + " c1 " + nested(1025) + "\n}\n}").error,
            "TYLDERROR 0036 in file '' at line 7. Invalid expression.\n");
  // Argument types refused by the call's typing cases.
  Parsed t = Parse(std::string(kRecord) + " c1 LEN(1)\n}\n}");
  // The first 15 characters include the blank after the number, which marks the form that carries
  // file and line.
  EXPECT_EQ(t.error.substr(0, 15), "TYLDERROR 0041 ") << t.error;
}

TEST_F(Statements, TargetAndConditions) {
  Write("d.txt", "3,4,xy\n5,6,zz\n");
  {
    // Error values, NULLIF and MISSINGIF, and a failing row.
    Parsed p = Parse(
        "IMPORT @d.txt { RECORD {\n a * , NULLIF INT(a) == 5\n b * , MISSINGIF b == '6'\n c * \\n\n}\n"
        "TABLE \"S\".t {\n x VALI(c) IF ERROR THEN SET TO -5\n y VALF(c) IF ERROR THEN SET TO 1.5\n"
        " z LEFT(c, VALI(c)) IF ERROR THEN SET TO 'none'\n w VALI(c) IF ERROR THEN SET TO NULL\n"
        " v VALI(c) IF ERROR THEN REJECT\n \"q r\" a\n p b\n}\n}");
    ASSERT_EQ(p.result, kParseOk) << p.error;
    EXPECT_EQ(p.s().tableName, "\"S\".t");  // one symbol, as written
    // 2 + 4: one bit for NULLIF and one for MISSINGIF, both used in the record.
    EXPECT_EQ(p.s().flags & 6u, 6u);
    EXPECT_STREQ(p.script->Columns().Column(5)->Name(), "\"q r\"");
    RowRun run = RunRow(*p.script, "3,4,xy\n");
    // "xy" is no number, so the first five columns fail. Three show their replacement values, SET
    // TO NULL shows the null marker, and REJECT has no value to show. The last two columns read a
    // and b and are unaffected by the failures.
    EXPECT_EQ(run.texts, (std::vector<std::string>{"error:-5", "error:1.5", "error:none", "error:\x7F",
                                                  "error", "3", "4"}));
    run = RunRow(*p.script, "5,6,7\n");
    ASSERT_EQ(run.texts.size(), 7u);
    EXPECT_EQ(run.texts[0], "7");
    EXPECT_EQ(run.texts[5], "\x7F");  // NULLIF held
  }
  {
    // SKIPIF pairs in braces, one with the default file.
    Parsed p = Parse(std::string("IMPORT @d.txt { RECORD {\n a * ,\n b * ,\n c * \\n\n}\n") +
                     "SKIPIF { INT(a) == 3 first.skp b == '6' }\nTABLE t { x a }\n}");
    ASSERT_EQ(p.result, kParseOk) << p.error;
    EXPECT_EQ(p.s().flags & 1u, 1u);
    // A condition followed by a file name writes its rows there; the pair without one uses the
    // data file's name with the extension skp, d.skp. Row 3,4,xy meets the first condition, 5,6,zz
    // the second, and 1,2,zz neither.
    EXPECT_NE(RunRow(*p.script, "3,4,xy\n").skipped, 0);
    EXPECT_NE(RunRow(*p.script, "5,6,zz\n").skipped, 0);
    EXPECT_EQ(RunRow(*p.script, "1,2,zz\n").skipped, 0);
    // The files have to be closed before they are read back, or written rows could still sit in a
    // buffer. They hold the rows unchanged, line feed included.
    p.script->Record().CloseSkipIfFiles();
    std::ifstream first("first.skp"), second("d.skp");
    std::string a((std::istreambuf_iterator<char>(first)), {}), b((std::istreambuf_iterator<char>(second)), {});
    EXPECT_EQ(a, "3,4,xy\n");
    EXPECT_EQ(b, "5,6,zz\n");
  }
  std::string many;
  // The loop includes 4096, so it makes 4,097 different names, one above the limit.
  for (int i = 0; i <= 4096; ++i) many += " c" + std::to_string(i) + " a\n";
  struct Case {
    std::string target;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"TABLE t {\n x a\n X b\n}", "TYLDERROR 0017 in file '' at line 8. Column 'X' has been defined more than once.\n"},
      {"TABLE t {\n}", "TYLDERROR 0131. No columns defined for load.\n"},
      {"TABLE " + std::string(262, 't') + " {", "TYLDERROR 0072 in file '' at line 6. Table name too long, must be <= 261.\n"},
      {"TABLE t {\n " + std::string(257, 'n') + " a", "TYLDERROR 0070 in file '' at line 7. Column name too long, must be <= 256.\n"},
      {"TABLE SYSTEM.TABLES { x a }", "TYLDERROR 0081. Cannot load into system table - operation cancelled.\n"},
      {"TABLE t {\n" + many + "}", "TYLDERROR 0083. Maximum number of fields/columns exceeded. Current limit is 4096.\n"},
      {"TABLE t {\n x zz\n}", "TYLDERROR 0018 in file '' at line 7. Column 'x' is referencing an undefined field 'zz'.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target.substr(0, 60));
    Parsed p = Parse("IMPORT @d.txt { RECORD {\n a * ,\n b * ,\n c * \\n\n}\n" + c.target + "\n}");
    EXPECT_NE(p.result, kParseOk);
    EXPECT_EQ(p.error, c.error);
  }
  // A field referred to before its definition, and one never defined.
  Parsed later = Parse("IMPORT @d.txt { RECORD {\n a * , NULLIF c == 'zz'\n b * ,\n c * \\n\n}\nTABLE t { x a }\n}");
  ASSERT_EQ(later.result, kParseOk) << later.error;
  EXPECT_EQ(RunRow(*later.script, "5,6,zz\n").texts, std::vector<std::string>{"\x7F"});
  Parsed never = Parse("IMPORT @d.txt { RECORD {\n a * , NULLIF nope == 'zz'\n c * \\n\n}\nTABLE t { x a }\n}");
  EXPECT_EQ(never.error.substr(0, 15), "TYLDERROR 0013.") << never.error;
}

// The rules pack the values into one row text only when an expression
// reads the row by position; otherwise the values stay where the cutter left
// them. Either way a NULL is the marker and a missing field has no bytes.
TEST_F(Statements, RulesPackTheRowForPositionsOnly) {
  Write("d.txt", "x\n");
  const std::string record =
      "IMPORT @d.txt { RECORD {\n a * , NULLIF a == '3'\n b * , MISSINGIF b == '4'\n c * \\n\n}\nTABLE t {\n";
  // The column "p (1:3)" reads bytes 1 to 3 of the row, and that makes the rules build the packed
  // text.
  Parsed packed = Parse(record + " p (1:3)\n a a\n b b\n c c\n}\n}");
  ASSERT_EQ(packed.result, kParseOk) << packed.error;
  // a is null and becomes the one-byte marker, b is missing and takes no space, c follows with
  // "xy": bytes 1 to 3 are the marker, x and y. In the next row the packed text is "56xy", and its
  // first three bytes are "56x".
  EXPECT_EQ(RunRow(*packed.script, "3,4,xy\n").texts, (std::vector<std::string>{"\x7Fxy", "\x7F", "", "xy"}));
  EXPECT_EQ(RunRow(*packed.script, "5,6,xy\n").texts, (std::vector<std::string>{"56x", "5", "6", "xy"}));
  Parsed plain = Parse(record + " a a\n b b\n c c\n}\n}");
  ASSERT_EQ(plain.result, kParseOk) << plain.error;
  // The same columns without the positional one: the values must not differ between the two ways.
  EXPECT_EQ(RunRow(*plain.script, "3,4,xy\n").texts, (std::vector<std::string>{"\x7F", "", "xy"}));
  EXPECT_EQ(RunRow(*plain.script, "5,6,xy\n").texts, (std::vector<std::string>{"5", "6", "xy"}));
}

TEST_F(Statements, TypesAndVariables) {
  Write("d.txt", "x\n");
  const std::string record = "RECORD {\n a * ,\n b * ,\n c * \\n\n}\nTABLE t {\n";
  // TYPE gives the fields a number type, so a, b and c can be used in arithmetic without INT() or
  // FLOAT(). From the row 3,4,2.5 follow v = 3 * 2 = 6, w = 6 + 4 = 10 and z = 6 + 6 = 12.
  Parsed p = Parse("IMPORT @d.txt {\nTYPE { INT a, b FLOAT c }\nVAR {\n v a * 2\n w %v + b\n}\n" + record +
                   " x -a\n y %w\n z %v + %v\n f -c\n}\n}");
  ASSERT_EQ(p.result, kParseOk) << p.error;
  EXPECT_EQ(RunRow(*p.script, "3,4,2.5\n").texts,
            (std::vector<std::string>{"-3", "10", "12", "-2.5"}));
  struct Case {
    std::string sections;
    std::string error;
  };
  // A variable may use those defined before it, not itself and not a later one. Names repeat
  // without regard to case, and TYPE has to come before VAR.
  const std::vector<Case> cases = {
      {"TYPE { INT a CHAR b, A }", "TYLDERROR 0033 in file '' at line 1. Field 'A' already declared.\n"},
      {"VAR { v 1 V 2 }", "TYLDERROR 0034 in file '' at line 1. Variable 'V' already defined.\n"},
      {"VAR { v %v }", "TYLDERROR 0037 in file '' at line 1. Variable 'v' is recursively referenced.\n"},
      {"VAR { v %w w 1 }", "TYLDERROR 0038 in file '' at line 1. Variable 'w' is referenced but not defined.\n"},
      {"VAR { v 1 } TYPE { INT a }", "TYLDERROR 0048. Unexpected \"TYPE\" keyword in file '' at line 1.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sections);
    Parsed q = Parse("IMPORT @d.txt { " + c.sections + "\n" + record + " x a\n}\n}");
    EXPECT_NE(q.result, kParseOk);
    EXPECT_EQ(q.error, c.error);
  }
}

TEST_F(Statements, GeneratedKeys) {
  Write("d.txt", "x\n");
  // The alphabet: 0-9, A-F, then '"' for 16; the last digits are 0x80 to 0xA2;
  // the 19th digit holds the top two bits.
  unsigned char digest[16] = {};
  // 128 bits give 18 digits of 7 bits and one of the remaining 2. The 19 characters have no
  // terminator, so they must be handled with their length.
  char key[19];
  const std::pair<unsigned char, char> first[] = {{0, '0'}, {15, 'F'}, {16, '"'}, {93, '\x80'}, {127, '\xA2'}};
  for (const auto& d : first) {
    digest[0] = d.first;
    KeyDigestToText(digest, key);
    EXPECT_EQ(key[0], d.second) << int(d.first);
  }
  for (int top = 0; top < 4; ++top) {
    // The shift puts the value into the top two bits of the last byte, which the 19th digit shows
    // as '0' to '3'.
    digest[15] = static_cast<unsigned char>(top << 6);
    KeyDigestToText(digest, key);
    EXPECT_EQ(key[18], '0' + top);
  }
  Parsed p = Parse(std::string(kRecord) +
                   " k1 GENKEY('')\n k2 GENKEY(' ')\n k3 GENKEY('a', 'b')\n k4 GENKEY('ab')\n"
                   " k5 GENKEY(a, NULL)\n k6 GENKEY('abc')\n k7 GENKEY(c)\n}\n}");
  ASSERT_EQ(p.result, kParseOk) << p.error;
  RowRun run = RunRow(*p.script, "1,2,abc\n");
  ASSERT_EQ(run.texts.size(), 7u);
  for (const std::string& t : run.texts)
    if (t != "\x7F") {
      EXPECT_EQ(t.size(), 19u) << t;
    }
  EXPECT_EQ(run.texts[0], run.texts[1]);  // empty and blank hash alike
  EXPECT_NE(run.texts[2], run.texts[3]);  // the separator follows every text
  EXPECT_EQ(run.texts[4], "\x7F");        // a null argument: no value
  // The key text is pinned byte for byte. Keys already stored in tables would no longer match if
  // the hashing, the separator or the alphabet changed.
  EXPECT_EQ(run.texts[5], "bo^lxl\x96T:B\x86\x83\\Qy\x97kJ1");
  // Field c holds "abc" in this row, and a field gives the same key as a constant of the same
  // text.
  EXPECT_EQ(run.texts[6], run.texts[5]);
  Parsed wrong = Parse(std::string(kRecord) + " k GENKEY(1)\n}\n}");
  EXPECT_EQ(wrong.error.substr(0, 15), "TYLDERROR 0041 ") << wrong.error;
}

TEST_F(Statements, KeyDigestVectors) {
  // The test suite of the message digest's definition.
  const std::pair<std::string, const char*> vectors[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {std::string("1234567890") + "1234567890" + "1234567890" + "1234567890" + "1234567890" + "1234567890" +
           "1234567890" + "1234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  // The longer vectors cover more than one block of 64 bytes: 80 bytes exceed it directly, and 62
  // do so once the padding of at least 9 bytes is added.
  for (const auto& [text, hex] : vectors) {
    unsigned char digest[16];
    ASSERT_TRUE(KeyMd5(text.data(), text.size(), digest));
    char out[33];
    for (int i = 0; i < 16; ++i) snprintf(out + 2 * i, 3, "%02x", digest[i]);
    EXPECT_STREQ(out, hex) << text;
  }
}

namespace {

// The test library's own record of its calls.
struct UserLib {
  // A handle of the test's own to the library that the scripts load as well. The tests read its
  // log and its call counter through it; both start again after being read, so a test first reads
  // them once to drop what came before.
  void* handle = CliLibraryOpen(LOADER_SCRIPT_USERLIB);
  ~UserLib() { CliLibraryClose(handle); }
  std::string Log() { return reinterpret_cast<const char* (*)()>(CliLibraryGetProc(handle, "TestLog"))(); }
  int32_t Calls() { return reinterpret_cast<int32_t (*)()>(CliLibraryGetProc(handle, "TestCalls"))(); }
};

const std::string kUserLib = LOADER_SCRIPT_USERLIB;
// Declares five functions and takes seven lines, which shifts the line numbers in the errors of
// the scripts that include it.
const std::string kUserDecl = "LIBRARY @" + kUserLib +
                              " {\n INT AddInt(INT, INT)\n FLOAT Half(FLOAT)\n CHAR Shout(CHAR)\n"
                              " INT Fail(CHAR)\n INT Mix(INT, INT, INT, INT, INT, INT, INT, INT, INT, INT)\n}\n";

}  // namespace

TEST_F(Statements, LibraryAndInitDeclarations) {
  Write("d.txt", "x\n");
  const std::string record = "RECORD {\n a * ,\n b * ,\n c * \\n\n}\nTABLE t {\n";
  // Declarations that parse: the INIT text, lookups with their sources and
  // buffer sizes.
  Parsed p = Parse("IMPORT @d.txt {\n" + kUserDecl + "LIBRARY @" + LOADER_SCRIPT_USERLIB_NOINIT +
                    " { INT TestCalls(INT) }\nINIT {\n LIBRARY @" + kUserLib +
                   " ('hello')\n"
                   " LOOKUP 'one' { TABLE: 'S.T' ATTRIBUTES: 'x', 'y' KEYS: 'k' }\n"
                   " LOOKUP 'two' { LOOKUPBUFFER: 8 SQL: SELECT x, k FROM t WHERE k > 1; ATTRIBUTES: 'x' KEYS: 'k', 'j' }\n"
                   " LOOKUP 'three' { LOOKUPBUFFER: 2048 SCRIPT: @l.ctl ATTRIBUTES: 'x' KEYS: 'k' }\n"
                   " LOOKUP 'four' { LOOKUPBUFFER: 0 SCRIPT: @l.ctl TABLE '-S 2' ATTRIBUTES: 'x' KEYS: 'k' }\n"
                   " LOOKUP 'five' { LOOKUPBUFFER: 2047 SCRIPT: @l.ctl COLUMN ATTRIBUTES: 'x' KEYS: 'k' }\n"
                   "}\n" + record + " x a\n}\n}");
  ASSERT_EQ(p.result, kParseOk) << p.error;
  const ScriptUserCode& code = p.script->UserCode();
  ASSERT_EQ(code.libraries.size(), 2u);
  EXPECT_EQ(code.libraries[0]->InitText(), "hello");
  EXPECT_FALSE(code.libraries[1]->HasInitText());
  EXPECT_EQ(code.libraries[1]->LibInit(), nullptr);
  // Five functions of the first library and one of the second, in the order of their declaration,
  // so the last entry belongs to the second library.
  ASSERT_EQ(code.functions.size(), 6u);
  EXPECT_EQ(code.functions[5]->library, LOADER_SCRIPT_USERLIB_NOINIT);
  EXPECT_EQ(p.script->GetLookupCount(), 5);
  struct Decl {
    const char* name;
    int64_t buffer;
    int kind;
    std::string source;
    size_t attributes, keys;
  };
  // Buffer sizes are given in MiB: 8 becomes 8 * 1048576, and a size that is 0 or not given
  // becomes 5242880, 5 MiB. 2047 still fits a signed 32-bit number; 2048 would be 2147483648 and
  // is cut to 2147483647. A script source gets ";COLUMN" unless TABLE is written, and an SQL
  // source is kept without its SELECT.
  const Decl decls[] = {{"five", 2047LL * 1048576, kLookupScript, "l.ctl;COLUMN", 1, 1},
                        {"four", 5242880, kLookupScript, "l.ctl;TABLE;-S 2", 1, 1},
                        {"three", 2147483647, kLookupScript, "l.ctl;COLUMN", 1, 1},
                        {"two", 8 * 1048576, kLookupSql, "x, k FROM t WHERE k > 1", 1, 2},
                        {"one", 5242880, kLookupTable, "S.T", 2, 1}};
  ASSERT_EQ(code.lookups.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(decls[i].name);
    const CELookupDecl& d = *code.lookups[i];  // newest first
    EXPECT_EQ(d.name, decls[i].name);
    EXPECT_EQ(d.bufferSize, decls[i].buffer);
    EXPECT_EQ(d.sourceKind, decls[i].kind);
    EXPECT_EQ(d.source, decls[i].source);
    EXPECT_EQ(d.attributes.size(), decls[i].attributes);
    EXPECT_EQ(d.keys.size(), decls[i].keys);
  }

  std::string many = "LIBRARY @" + std::string(LOADER_SCRIPT_USERLIB_MANY) + " {\n";
  for (int i = 0; i < 1024; ++i) {
    char name[8];
    // Five base-4 digits give 4^5 = 1,024 different names, from u00000 to u33333; i = 27 is 16 + 8
    // + 3 and gives u00123. Six characters and the terminator fit into name.
    snprintf(name, sizeof name, "u%d%d%d%d%d", i >> 8 & 3, i >> 6 & 3, i >> 4 & 3, i >> 2 & 3, i & 3);
    many += std::string(" INT ") + name + "(INT)\n";
  }
  struct Case {
    std::string sections;
    std::string error;
  };
  const std::string at = "in file '' at line ";
  const std::vector<Case> cases = {
      {"LIBRARY @./none.so { INT f(INT) }", "TYLDERROR 0103 " + at + "1. Unable to locate './none.so' file.\n"},
      {"LIBRARY @" + kUserLib + " {\n INT Left(CHAR)\n}",
       "TYLDERROR 0104 " + at + "2. User library is referencing the built-in function 'Left'.\n"},
      {"LIBRARY @" + kUserLib + " {\n INT AddInt(INT, INT)\n INT addint(INT, INT)\n}",
       "TYLDERROR 0105 " + at + "3. User function 'addint' already defined.\n"},
      {"LIBRARY @" + kUserLib + " {\n INT Nowhere(INT)\n}", "TYLDERROR 0112 " + at + "2. Unable to find user function 'Nowhere'.\n"},
      {"LIBRARY @" + kUserLib + " {\n INT Mix(INT, INT, INT, INT, INT, INT, INT, INT, INT, INT, INT)\n}",
       "TYLDERROR 0113 " + at +
           "2. Invalid number of arguments in definition of the user function 'Mix' (must be > 0 and <= 10).\n"},
      {many + " INT AddInt(INT, INT)\n}", "TYLDERROR 0114 " + at + "1026. Too many user functions (must be <= 1024).\n"},
      {"INIT {\n LIBRARY @x.so ('a')\n}", "TYLDERROR 0119 " + at + "2. User library 'x.so' is referenced but not defined.\n"},
      {kUserDecl + "INIT {\n LIBRARY @" + kUserLib + " ('a')\n LIBRARY @" + kUserLib + " ('b')\n}",
       "TYLDERROR 0118 " + at + "10. User library '" + kUserLib + "' has been already initialized.\n"},
      {"INIT {\n LOOKUP 'L' { TABLE: 't' ATTRIBUTES: 'x' KEYS: 'k' }\n LOOKUP 'l' { TABLE: 't' ATTRIBUTES: 'x' KEYS: 'k' }\n}",
       "TYLDERROR 0120 " + at + "3. Duplicate lookup name 'l'.\n"},
      {"INIT {\n LOOKUP '" + std::string(256, 'n') + "' { TABLE: 't' ATTRIBUTES: 'x' KEYS: 'k' }\n}",
       "TYLDERROR 0132 " + at + "2. Lookup name to long.\n"},
      {"INIT {\n LOOKUP 'L' { TABLE: 't' ATTRIBUTES: 'x', 'X' KEYS: 'k' }\n}",
       "TYLDERROR 0122 " + at + "2. Duplicate attribute column 'X' for lookup 'L'.\n"},
      {"INIT {\n LOOKUP 'L' { TABLE: 't' ATTRIBUTES: 'x' KEYS: 'k', 'j', 'k' }\n}",
       "TYLDERROR 0124 " + at + "2. Duplicate key column 'k' for lookup 'L'.\n"},
      {"TYPE { INT a }\nINIT { }", "TYLDERROR 0048. Unexpected \"INIT\" keyword in file '' at line 2.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sections.substr(0, 80));
    Parsed q = Parse("IMPORT @d.txt { " + c.sections + "\n" + record + " x a\n}\n}");
    EXPECT_NE(q.result, kParseOk);
    EXPECT_EQ(q.error, c.error);
  }
}

TEST_F(Statements, UserFunctionsAndLookupCalls) {
  Write("d.txt", "x\n");
  UserLib lib;
  // Drops what earlier tests left in the library's log.
  lib.Log();
  const std::string head = "IMPORT @d.txt {\n" + kUserDecl +
                           "INIT {\n LIBRARY @" + kUserLib + " ('go')\n"
                           " LOOKUP 'L' { TABLE: 't' ATTRIBUTES: 'x', 'y' KEYS: 'k', 'j' }\n}\n"
                           "RECORD {\n a * ,\n b * ,\n c * \\n\n}\nTABLE t {\n";
  Parsed p = Parse(head +
                   " c1 AddInt(INT(a), INT(b))\n c2 Half(FLOAT(a))\n c3 SHOUT(c)\n"
                   " c4 Fail(c) IF ERROR THEN SET TO -1\n c5 AddInt(INT(a), VALI(NULL))\n"
                   " c6 Mix(1, 0, 1, 0, 0, 0, 0, 0, 0, INT(b))\n"
                   " c7 LOOKUP('L', 'x', 'none', 'k', c) IF ERROR THEN SET TO 'unloaded'\n}\n}");
  ASSERT_EQ(p.result, kParseOk) << p.error;
  EXPECT_TRUE(p.script->UserCode().lookups[0]->used);
  ASSERT_TRUE(InitUserLibraries(*p.script, nullptr));
  // The text from INIT reaches LibInit. "none" is logged for the null connection; with a login
  // below it is the user's name.
  EXPECT_EQ(lib.Log(), "init(go,none)");
  lib.Calls();
  RowRun run = RunRow(*p.script, "3,4,xy\n");
  // The null argument never reaches the library: four calls, not five.
  EXPECT_EQ(run.texts, (std::vector<std::string>{"7", "1.5", "XY!", "error:-1", "\x7F", "644",
                                                "error:unloaded"}));
  // AddInt, Half, Shout, Fail and Mix are called once each. The AddInt of c5 has a null argument,
  // so its result is null without a call. The lookup has no loaded table and counts as an error,
  // which its replacement value shows.
  EXPECT_EQ(lib.Calls(), 5);
  DoneUserLibraries(*p.script);
  EXPECT_EQ(lib.Log(), "done");

  // A LOOKUP call reaches a loaded table with its keys in call order; NULL
  // inside the call is the one-byte text.
  struct Seen {
    std::string call;
  };
  // Static, so that the search function below can write to it without a capture and still be
  // passed as a plain function.
  static Seen seen;
  auto search = [](void*, int32_t keys, const CEValue* const* names, const CEValue* const* values,
                   const CEValue* attribute, const CEValue* def, CEValue* result) {
    // Names and values come with a length, so the text is built from pointer and length and no
    // terminator is assumed.
    auto text = [](const CEValue* v) { return std::string(v->value.pText, static_cast<size_t>(v->length)); };
    seen.call = text(attribute) + "/" + text(def);
    for (int32_t i = 0; i < keys; ++i) seen.call += "/" + text(names[i]) + "=" + text(values[i]);
    memcpy(result->value.pText, "hit", 3);
    result->length = 3;
    return 0;
  };
  // The declaration lists the keys k, j and the call gives j, k: the search must get them in the
  // order of the call. The attribute also arrives as the call spells it, "Y", and the lookup is
  // found by "l" although it was declared as "L".
  Parsed q = Parse(head + " c1 LOOKUP('l', 'Y', NULL, 'j', NULL, 'k', c)\n}\n}");
  ASSERT_EQ(q.result, kParseOk) << q.error;
  int table = 0;
  // The table's address serves as its handle here. It has to be registered before the row runs and
  // taken out before the local variable ends.
  RegisterLoadedLookup("L", &table, search);
  run = RunRow(*q.script, "3,4,xy\n");
  UnregisterLoadedLookup(&table);
  EXPECT_EQ(run.texts, std::vector<std::string>{"hit"});
  EXPECT_EQ(seen.call, "Y/\x7F/j=\x7F/k=xy");

  struct Case {
    std::string column;
    std::string error;
  };
  const std::string at = "in file '' at line 19";
  const std::vector<Case> cases = {
      {"AddInt(c, 1)", "TYLDERROR 0041 in file '' at line 20. Illegal data type <char> for argument number 1 in "
                       "'AddInt' function. 'AddInt' requires <int> not <char>.\n"},
      {"AddInt(1)", "TYLDERROR 0035 " + at + ". Wrong number of arguments in 'AddInt' function call. Must be at least 2.\n"},
      {"LOOKUP(c, 'x', '', 'k', c)", "TYLDERROR 0126 " + at + ". Lookup name must be a character constant.\n"},
      {"LOOKUP('M', 'x', '', 'k', c)", "TYLDERROR 0121 " + at + ". Unknown lookup name 'M'.\n"},
      {"LOOKUP('L', x, '', 'k', c)", "TYLDERROR 0127 " + at + ". Lookup attribute must be a character constant.\n"},
      {"LOOKUP('L', 'z', '', 'k', c)", "TYLDERROR 0123 " + at + ". Unknown attribute column 'z' for lookup 'L'.\n"},
      {"LOOKUP('L', 'x', '', k, c)", "TYLDERROR 0128 " + at + ". Lookup key must be a character constant.\n"},
      {"LOOKUP('L', 'x', '', 'q', c)", "TYLDERROR 0125 " + at + ". Unknown key column 'q' for lookup 'L'.\n"},
      {"LOOKUP('L', 'x', 1, 'k', c)", "TYLDERROR 0041 in file '' at line 20. Illegal data type <int> for argument "
                                      "number 3 in 'LookUp' function. 'LookUp' requires <char> not <int>.\n"},
      {"LOOKUP('L', 'x', '', 'k', c, 'j', c, 'k', c, 'j', c)",
       "TYLDERROR 0035 " + at + ". Wrong number of arguments in 'LOOKUP' function call. Must be maximum 9.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    Parsed r = Parse(head + " c1 " + c.column + "\n}\n}");
    EXPECT_NE(r.result, kParseOk);
    EXPECT_EQ(r.error, c.error);
  }

  // LibInit returning 0 stops the libraries; one without LibInit works.
  Parsed noInit = Parse("IMPORT @d.txt {\nLIBRARY @" + std::string(LOADER_SCRIPT_USERLIB_NOINIT) +
                        " { INT AddInt(INT, INT) }\nLIBRARY @" + kUserLib +
                        " { INT Half(FLOAT) }\nINIT {\n LIBRARY @" + kUserLib +
                        " ('fail')\n}\nRECORD {\n a * ,\n b * ,\n c * \\n\n}\nTABLE t {\n x AddInt(INT(a), INT(b))\n}\n}");
  ASSERT_EQ(noInit.result, kParseOk) << noInit.error;
  EXPECT_FALSE(InitUserLibraries(*noInit.script, nullptr));
  UserConnection login{};
  snprintf(login.szUser, sizeof login.szUser, "%s", "u1");
  EXPECT_FALSE(InitUserLibraries(*noInit.script, &login));
  // The log was not read between the two calls, so it holds both, which shows that a repeated
  // InitUserLibraries calls LibInit again after a refusal.
  EXPECT_EQ(lib.Log(), "init(fail,none)init(fail,u1)");
  // The first refusal stops the calls: a later library's LibInit is not called.
  Parsed stops = Parse("IMPORT @d.txt {\nLIBRARY @" + kUserLib + " { INT AddInt(INT, INT) }\nLIBRARY @" + kUserLib +
                       " { FLOAT Half(FLOAT) }\nINIT {\n LIBRARY @" + kUserLib +
                       " ('fail')\n}\nRECORD {\n a * \\n\n}\nTABLE t {\n x a\n}\n}");
  ASSERT_EQ(stops.result, kParseOk) << stops.error;
  EXPECT_FALSE(InitUserLibraries(*stops.script, nullptr));
  EXPECT_EQ(lib.Log(), "init(fail,none)");
  // This script's libraries were closed with DoneUserLibraries above; they can be started again,
  // also after another script's libraries have refused.
  ASSERT_TRUE(InitUserLibraries(*p.script, nullptr));
  EXPECT_EQ(lib.Log(), "init(go,none)");
  // AddInt comes from the library without LibInit and works although InitUserLibraries returned
  // false for this script.
  EXPECT_EQ(RunRow(*noInit.script, "3,4,x\n").texts, std::vector<std::string>{"7"});
}

TEST_F(Statements, UserFunctionsOnFourThreads) {
  Write("d.txt", "x\n");
  UserLib lib;
  Parsed p = Parse("IMPORT @d.txt {\n" + kUserDecl + "RECORD {\n a * ,\n b * \\n\n}\nTABLE t {\n"
                   " x AddInt(INT(a), INT(b))\n y Shout(b)\n}\n}");
  ASSERT_EQ(p.result, kParseOk) << p.error;
  CScript& script = *p.script;
  // The cutter and the column bindings belong to the shared script, so they are set up once,
  // before a thread starts. After that the threads only use them.
  script.FieldCutterInit();
  for (int32_t i = 0; i < 2; ++i) {
    uint32_t bound = 0;
    ASSERT_TRUE(script.Columns().Column(i)->BindType(i, i ? kKindChar : kKindInt, 300, &bound));
  }
  lib.Calls();
  constexpr int kRows = 500;
  // The threads count their mismatches here, and the check is made once after they have been
  // joined.
  std::atomic<int> wrong{0};
  auto reader = [&](int t) {
    // What changes from row to row belongs to the thread: scratch, row image, column row and
    // family. GetThreadFamily has to be called on the thread that will use the family, not before
    // it starts.
    auto scratch = script.NewCutScratch();
    std::vector<uint64_t> image(CRowImage::SizeFor(2) / 8 + 1, 0);
    auto* row = reinterpret_cast<CRowImage*>(image.data());
    auto cr = std::make_unique<CColumnRow>();
    cr->family = GetThreadFamily(script);
    for (int i = 0; i < kRows; ++i) {
      // Row and thread number make the expected results differ between threads, so a value that
      // leaked from another thread would show up. The line stays alive until its texts have been
      // compared.
      std::string line = std::to_string(i) + "," + std::to_string(t) + "\n";
      CutStatus st{};
      script.CutRowFields(line.data(), line.data() + line.size(), row, &st, *scratch);
      if (script.ApplyFieldRules(cr->family, row, &st, *scratch) != 0 || !script.EvaluateRowColumns(*cr, row)) {
        ++wrong;
        continue;
      }
      int32_t n = 0;
      uint32_t code = 0;
      const char* x = script.Columns().Column(0)->GetText(*cr, &n, &code);
      if (code || std::string(x, static_cast<size_t>(n)) != std::to_string(i + t)) ++wrong;
      const char* y = script.Columns().Column(1)->GetText(*cr, &n, &code);
      if (code || std::string(y, static_cast<size_t>(n)) != std::to_string(t) + "!") ++wrong;
      script.EndRowColumns(*cr);
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) threads.emplace_back(reader, t);
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  // 4 threads, 500 rows and 2 functions: 4,000 calls, none lost and none made twice.
  EXPECT_EQ(lib.Calls(), 4 * kRows * 2);
}

TEST_F(Statements, ColumnKeys) {
  Write("d.txt", "x\n");
  // The key texts by client type: doubles and reals with three exponent
  // digits, decimals at the column's scale without trailing zeros.
  struct Case {
    int type;
    int32_t precision, scale;
    std::string text;
    std::string key;  // empty: the text is kept
  };
  // Positive numbers carry a blank where the minus would stand. Type 3 has 14 decimals and type 15
  // has 5. Decimals lose trailing zeros but keep one digit after the point: "1.50" gives 1.5 and
  // "2" gives 2.0. A number of 255 characters is converted and one of 256 is left alone. Both date
  // pictures give the same key.
  const std::vector<Case> cases = {
      {3, 0, 0, "1.5", " 1.50000000000000e+000"},
      {3, 0, 0, "-0.00012345678901234567", "-1.23456789012346e-004"},
      {3, 0, 0, "1e300", " 1.00000000000000e+300"},
      {15, 0, 0, "1.5", " 1.50000e+000"},
      {15, 0, 0, "abc", ""},
      {3, 0, 0, std::string(255, '1'), " 1.11111111111111e+254"},
      {3, 0, 0, std::string(256, '1'), ""},
      {8, 10, 2, "1.50", "1.5"},
      {8, 10, 2, "2", "2.0"},
      {8, 10, 0, "0012", "12.0"},
      {8, 10, 3, "-3.1", "-3.1"},
      {8, 10, 2, "x1", ""},
      {4, 0, 0, "2024-03-05", "+20240305"},
      {4, 0, 0, "05.03.2024", "+20240305"},
      {4, 0, 0, "1752-09-05", ""},
      {7, 0, 0, "10:11:12", "101112000000+0000"},
      {11, 0, 0, "2024-03-05-10.11.12.000007", "+20240305101112000007+0000"},
      {12, 0, 0, "kept", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    char out[256];
    int32_t n = 0;
    // False means that the text itself is the key; out and n are then not looked at.
    bool changed = ColumnKeyText(c.type, c.precision, c.scale, c.text.data(), static_cast<int32_t>(c.text.size()),
                                 out, &n);
    EXPECT_EQ(changed, !c.key.empty());
    if (changed) {
      EXPECT_EQ(std::string(out, static_cast<size_t>(n)), c.key);
    }
  }
  // Through GENKEYCOL: one date in two pictures gives one key; a double
  // column's key is fixed; a missing field is an empty text.
  // A column reference is the field of the column's name.
  Parsed p = Parse(std::string(kRecord) + " c c\n a a\n k1 GENKEYCOL(c)\n k2 GENKEYCOL(a, c)\n k3 GENKEY(CHAR(c))\n}\n}");
  ASSERT_EQ(p.result, kParseOk) << p.error;
  // GENKEYCOL forms its key by the target type of the named column, so the types have to be set
  // before a row runs: column 0, c, is the date and column 1, a, the double.
  p.script->Columns().Column(0)->SetTarget(4, 10, 0);
  p.script->Columns().Column(1)->SetTarget(3, 8, 0);
  RowRun one = RunRow(*p.script, "1.5,x,2024-03-05\n");
  // The same values in other spellings: 15e-1 is 1.5, and the date has its other picture. Column b
  // differs on purpose, since no key uses it.
  RowRun two = RunRow(*p.script, "15e-1,y,05.03.2024\n");
  ASSERT_EQ(one.texts.size(), 5u);
  ASSERT_EQ(two.texts.size(), 5u);
  EXPECT_EQ(one.texts[2], two.texts[2]);
  EXPECT_NE(one.texts[2], one.texts[4]);  // a date's key is not its text's
  EXPECT_EQ(one.texts[3], two.texts[3]);
  // GENKEYCOL(a, c): the double's key text, then the date's, each followed
  // by the separator.
  const std::string want = std::string(" 1.50000000000000e+000\xFF", 23) + std::string("+20240305\xFF", 10);
  unsigned char digest[16];
  char key[19];
  ASSERT_TRUE(KeyMd5(want.data(), want.size(), digest));
  KeyDigestToText(digest, key);
  EXPECT_EQ(one.texts[3], std::string(key, 19));
  // A reference to a column missing from the list at run time is null.
  Parsed q = Parse(std::string(kRecord) + " a a\n k GENKEYCOL(a, nope)\n}\n}");
  EXPECT_EQ(q.error, "TYLDERROR 0018 in file '' at line 8. Column 'k' is referencing an undefined field 'nope'.\n");
}
