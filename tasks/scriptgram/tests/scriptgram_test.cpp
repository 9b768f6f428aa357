// The script checks: expressions by the checker's own grammar, pictures,
// and whole scripts through the loader's parser into the result record.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "loader/script/script.h"
#include "tasks/scriptgram/scriptgram.h"

namespace {

// Owns one scratch folder for the length of a test: files from Write vanish with the object, so a
// path must not be used after it. A copy would share the folder, and the first destructor to run
// would delete it under the other.
class TempFolder {
 public:
  TempFolder() {
    // mkdtemp writes the generated name over the six X characters, so the pattern has to be a
    // writable array, not a string literal.
    char pattern[] = "/tmp/scriptgramXXXXXX";
    path_ = ::mkdtemp(pattern);
  }
  ~TempFolder() { std::system(("rm -rf " + path_).c_str()); }
  std::string Write(const std::string& name, const std::string& text) const {
    std::string p = path_ + "/" + name;
    // The unnamed stream is closed at the end of this statement, so the text is fully on disk
    // before the path is handed to a check.
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

std::string Check(const std::string& path, int* result) {
  // Filled with 'x' and holding no zero byte, so an empty message can only come from a terminator
  // that CheckScript wrote, on success too.
  std::vector<char> error(10240, 'x');
  *result = CheckScript(path.c_str(), "\x7F", 0, error.data());
  return error.data();
}

// First in the program: nothing has been accepted yet.
TEST(ScriptCheck, BeforeAnyCheckTheAccessorsAnswerNothing) {
  EXPECT_EQ(GetScriptType(), 0);
  EXPECT_EQ(GetScriptMaxErr(), 0);
  EXPECT_EQ(GetScriptFieldsAmount(), 0);
  // Starts non-empty so that the empty text below proves the accessor wrote to the buffer.
  char text[300] = "x";
  GetScriptTableName(text);
  EXPECT_STREQ(text, "");
}

// The position is where the scan stopped before the offending token, so blanks in front of that
// token are not counted: in "a b" the token b starts at 2 but 1 is expected, the end of a.
TEST(ExpressionCheck, AcceptsAndRefusesAtTheOffendingToken) {
  const struct {
    const char* expression;
    bool valid;
    int position;  // of the scan before the offending token
    int length;
  } cases[] = {
      {"", false, 0, 0},
      {"a ? b : c", true, 0, 0},
      {"a ? b ? c : d : e", false, 5, 1},
      {"(a ? b : c) ? d : e", true, 0, 0},
      {"-a + -5 * -INT(x) + +1.5", true, 0, 0},
      {"-f(x)", false, 2, 1},
      {"!!a", false, 1, 1},
      {"!a && %v || b", true, 0, 0},
      {"%v + % 5", false, 6, 1},
      {"f() + g(a, b + 1)", true, 0, 0},
      {"g(a,)", false, 4, 1},
      {"CHAR(a) == 'x'", true, 0, 0},
      {"CHAR('x')", false, 5, 1},
      {"a == b != c < d <= e > f >= g", true, 0, 0},
      {"TRUE && CASESENS || FALSE && CASEINSENS", true, 0, 0},
      {"a b", false, 1, 1},
      {"(a", false, 2, 0},
      {"a @ b", false, 1, 0},
      {"characters + interval", true, 0, 0},
  };
  for (const auto& c : cases) {
    // No case expects -7, so finding it afterwards shows that an accepted expression left the
    // position unwritten.
    int position = -7, length = -7;
    EXPECT_EQ(CheckExpr(c.expression, &position, &length), c.valid ? 1 : 0) << c.expression;
    if (!c.valid) {
      EXPECT_EQ(position, c.position) << c.expression;
      EXPECT_EQ(length, c.length) << c.expression;
    } else {
      EXPECT_EQ(position, -7) << c.expression;
    }
  }
}

TEST(PictureCheck, UsesTheEnginesPictureParser) {
  EXPECT_NE(CheckPict("999"), 0);
  EXPECT_NE(CheckPict("  ~dd.mm.yyyy"), 0);
  EXPECT_EQ(CheckPict(""), 0);
  EXPECT_EQ(CheckPict("~"), 0);
}

TEST(ScriptCheck, AnImportScriptFillsTheRecord) {
  TempFolder dir;
  const std::string data = dir.Write("d.txt", "x\n");
  // The RECORD block covers three field forms: A by length, B by delimiter, and C remapping part
  // of A. MAXERR is left out on purpose, to see what an absent setting reads back as.
  const std::string script = dir.Write(
      "s.tyld", "IMPORT @" + data + " {\nSKIP 2 IGNORE 3 SELFREF NULL \"nil\"\nTYPE { INT A CHAR B }\n"
                "VAR {\n v A * 2\n}\nRECORD {\n A 5\n B * ;\n C (A:2:3) PIC \"999\" NULLIF B == 'x'\n}\n"
                "SKIPIF { A == 1 @" + dir.Path() + "/skip.txt }\nTABLE s.t {\n c1 A + 1\n c2 B\n}\n}\n");
  int result = -1;
  EXPECT_EQ(Check(script, &result), "");
  ASSERT_EQ(result, 1);
  EXPECT_EQ(GetScriptType(), 1);
  // Settings the script does not give read back as -1, unlike the 0 they have before any script is
  // accepted.
  EXPECT_EQ(GetScriptMaxErr(), -1);
  EXPECT_EQ(GetScriptErrInc(), -1);
  EXPECT_EQ(GetScriptSelfRef(), 1);
  EXPECT_EQ(GetScriptSkipBytes(), 3);
  EXPECT_EQ(GetScriptSkipRows(), 2);
  EXPECT_EQ(GetScriptProcRows(), -1);
  // Sized for the longest text of the record, so the same buffer serves the shorter texts further
  // down.
  std::vector<char> text(kScriptFilesListSize + 1);
  GetScriptFilesList(text.data());
  EXPECT_EQ(std::string(text.data()), data);
  GetScriptNulStr(text.data());
  EXPECT_STREQ(text.data(), "nil");

  // Types most recent first.
  ASSERT_EQ(GetScriptTypesAmount(), 2);
  ScriptTypeInfo type;
  GetScriptTypeInfo(0, &type);
  EXPECT_STREQ(type.szName, "B");
  // The unary plus makes a temporary copy. In the packed struct nType sits at offset 257, and the
  // macro would otherwise bind a reference to a misaligned integer.
  EXPECT_EQ(+type.nType, 4);
  GetScriptTypeInfo(1, &type);
  EXPECT_STREQ(type.szName, "A");
  EXPECT_EQ(+type.nType, 1);
  ASSERT_EQ(GetScriptVarsAmount(), 1);
  ScriptVarInfo var;
  GetScriptVarInfo(0, &var);
  EXPECT_STREQ(var.szName, "v");
  EXPECT_STREQ(var.szExpression, "A * 2");

  // Fields keep the order of the script, unlike the types above.
  ASSERT_EQ(GetScriptFieldsAmount(), 3);
  ScriptFieldInfo field;
  GetScriptFieldInfo(0, &field);
  EXPECT_STREQ(field.szName, "A");
  EXPECT_EQ(+field.nKind, 1);
  EXPECT_EQ(+field.nLen, 5);
  GetScriptFieldInfo(1, &field);
  EXPECT_EQ(+field.nKind, 1);
  EXPECT_EQ(+field.nLen, -1);
  EXPECT_STREQ(field.szDelim2, ";");
  GetScriptFieldInfo(2, &field);
  EXPECT_EQ(+field.nKind, 2);
  // The base is a field index: A was declared first, hence 0. The last number of (A:2:3) is the
  // length.
  EXPECT_EQ(+field.nBase, 0);
  EXPECT_EQ(+field.nBaseLen, 3);
  EXPECT_STREQ(field.szPicture, "999");
  EXPECT_STREQ(field.szNullIf, "B == 'x'");
  EXPECT_STREQ(field.szMissingIf, "");

  GetScriptSkipIfStr(text.data());
  // The file comes before the condition, joined by a bar, although the script writes the condition
  // first.
  EXPECT_EQ(std::string(text.data()), dir.Path() + "/skip.txt|A == 1");
  GetScriptTableName(text.data());
  EXPECT_STREQ(text.data(), "s.t");
  ASSERT_EQ(GetScriptColumnsAmount(), 2);
  ScriptColumnInfo column;
  GetScriptColumnInfo(0, &column);
  EXPECT_STREQ(column.szName, "c1");
  EXPECT_STREQ(column.szExpression, "A + 1");
  GetScriptColumnInfo(1, &column);
  EXPECT_STREQ(column.szExpression, "B");

  // A refused script leaves the record as it was.
  const std::string exportScript =
      dir.Write("e.tyld", "EXPORT @" + dir.Path() + "/out.txt { RECORD {\n a 5\n}\n select a from t; }\n");
  EXPECT_EQ(Check(exportScript, &result), "EXPORT operation not supported. IMPORT expected.\n");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Check(dir.Path() + "/none.tyld", &result), "Script file " + dir.Path() + "/none.tyld opening error.\n");
  EXPECT_EQ(result, 0);
  const std::string broken = dir.Write("b.tyld", "IMPORT @" + data + " { RECORD { a } }");
  const std::string error = Check(broken, &result);
  EXPECT_EQ(result, 0);
  // Checks only that the message starts with the prefix, leaving its remaining text open.
  EXPECT_EQ(error.rfind("TYLDERROR ", 0), 0u) << error;
  // Three refusals later the values are still those of the first script.
  EXPECT_EQ(GetScriptFieldsAmount(), 3);
  EXPECT_EQ(GetScriptSkipRows(), 2);
}

TEST(ScriptCheck, AnOdbcImportIsAcceptedAndItsImportEnded) {
  // Must precede the check, which needs a driver library. The setting belongs to no object and
  // would outlast the test, hence the reset at the end; EXPECT rather than ASSERT lets a failing
  // test still reach it.
  loader::SetOdbcLibraryPath(LOADER_SCRIPT_FAKEODBC);
  TempFolder dir;
  const std::string script = dir.Write(
      "o.tyld", "ODBCIMPORT { MAXERR 4 DSNSTR {DSN=x} SELECT id, name FROM t;\nTABLE t { i INT(id) n name }\n}");
  int result = -1;
  EXPECT_EQ(Check(script, &result), "");
  EXPECT_EQ(result, 1);
  // An ODBC import reports the same type as a plain IMPORT.
  EXPECT_EQ(GetScriptType(), 1);
  EXPECT_EQ(GetScriptMaxErr(), 4);
  EXPECT_EQ(GetScriptColumnsAmount(), 2);
  loader::SetOdbcLibraryPath(nullptr);
}

}  // namespace
