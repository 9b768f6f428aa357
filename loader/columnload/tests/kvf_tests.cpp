// The compressed column file target of DCL sessions, and the matching of a
// file's columns onto a target table.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "client/library/support/cliinternal.h"
#include "client/tests/support_helpers.h"
#include "loader/columnload/columnload.h"
#include "loader/columnload/kvfcompat.h"
#include "loader/columnload/tests/dcl_fixture.h"
#include "loader/kvfdcl/kvfdcl.h"

using namespace loader;
using dcltest::FileExists;
using dcltest::TestTable;

namespace {

constexpr int32_t kKvfImport = kDclKvfTarget | kDclImport | kDclCallerTable | kDclQbd;  // 0x20020A

// Three columns in two domains: A and B share D1, C is alone in D2. The tests number domains and
// columns from 0.
TestTable kvfTable() {
  return TestTable({{"D1", 8, 0, kCollBinary, {{"A", 6, 1}, {"B", 6, 1}}}, {"D2", 8, 0, kCollBinary, {{"C", 6, 1}}}});
}

// The DCL settings in a corvane.ini of a fresh folder, which also holds the
// files.
class KvfTarget : public ::testing::Test {
 protected:
  // Writes the ini file, points CORVANE at its folder, then drops the cached configuration so that
  // the new file is read. The stream is a temporary and closes at the end of its statement, so the
  // file is complete before anything looks for it.
  void settings(const std::string& text) {
    std::ofstream(dir_.file("corvane.ini")) << "[DCL]\n" << text;
    env_ = std::make_unique<EnvScope>("CORVANE", ("SUPPORT: " + dir_.path()).c_str());
    CliConfigCacheReset();
  }
  void TearDown() override {
    // The environment is restored before the cache is dropped, otherwise a later test could load
    // the settings of this folder again.
    env_.reset();
    CliConfigCacheReset();
  }
  // Starts an import session on the caller's table with the file path in place of a target table
  // name. The second argument of DCL_Begin is null, as a file target needs no connection. A
  // failure is reported with EXPECT because ASSERT cannot be used in a function that returns a
  // value.
  std::unique_ptr<SESSION_PARAMS> begin(TestTable& t, const std::string& path) {
    auto s = dcltest::NewSession(t.Table());
    DCL_PARAMS p = dcltest::Params(kKvfImport, path.c_str());
    EXPECT_EQ(DCL_Begin(s.get(), nullptr, &p), kDclOk) << s->szError;
    return s;
  }
  // Members are destroyed in reverse order, so the environment setting goes before the folder it
  // names.
  TempDir dir_;
  std::unique_ptr<EnvScope> env_;
};

// Reads all values of one domain. A block holds strings packed end to end, each with its
// terminator: ant, bee and cat take 12 bytes, and the inner loop stops at offsets 0, 4 and 8.
std::vector<std::string> kvfValues(CCLRF& f, int32_t d) {
  std::vector<std::string> out;
  // ReadBlock is given no buffer size, so the buffer of 2 MiB must be large enough for the largest
  // block.
  std::vector<char> block(2 << 20);
  int32_t n = f.OpenDomain(d);
  for (int32_t b = 0; b < n; ++b) {
    int32_t len = f.ReadBlock(b, block.data());
    EXPECT_GT(len, 0) << f.GetMessage();
    for (int32_t at = 0; at < len; at += static_cast<int32_t>(strlen(block.data() + at)) + 1)
      out.emplace_back(block.data() + at);
  }
  // Ends the reading of this domain, so the same reader can open the next domain or column.
  f.CloseData();
  return out;
}

// Reads all tokens of one column and widens them to 64 bits, so they compare directly with the
// vectors the tests write.
std::vector<int64_t> kvfTokens(CCLRF& f, int32_t d, int32_t c) {
  std::vector<int64_t> out;
  std::vector<uint32_t> block((2 << 20) / 4);
  int32_t n = f.OpenColumn(d, c);
  EXPECT_GT(n, 0) << f.GetMessage();
  for (int32_t b = 0; b < n; ++b) {
    int32_t len = f.ReadBlock(b, block.data());
    EXPECT_GE(len, 0) << f.GetMessage();
    // ReadBlock returns bytes and tokens here take four each, so 16 bytes are four tokens. A
    // negative return on failure is raised to 0, otherwise the end of the range would lie before
    // its start.
    out.insert(out.end(), block.begin(), block.begin() + std::max(len, 0) / 4);
  }
  f.CloseData();
  return out;
}

TEST_F(KvfTarget, NoChunkMakesNoFile) {
  TestTable t = kvfTable();
  std::string path = dir_.file("none.kvf");
  auto s = begin(t, path);
  // The index, commit and end steps must all succeed although no data came. The target file is set
  // up by the first chunk and not by DCL_Begin, so neither the file nor its .tmp form exists.
  EXPECT_EQ(DCL_Index(s.get(), 1), kDclOk) << s->szError;
  EXPECT_EQ(DCL_Commit(s.get()), kDclOk) << s->szError;
  EXPECT_EQ(DCL_End(s.get()), kDclOk) << s->szError;
  EXPECT_FALSE(FileExists(path));
  EXPECT_FALSE(FileExists(path + ".tmp"));
}

// Each domain and column closed by an empty chunk, the file finished by the
// index phase with the check CHECK_KVF names (7: FULL TEST), then read back.
TEST_F(KvfTarget, WrittenFileReadsBack) {
  settings("CHECK_KVF=7\n");
  TestTable t = kvfTable();
  std::string path = dir_.file("out.kvf");
  auto s = begin(t, path);
  // Tokens are listed per column in the order A, B, C, values per domain. The column counter runs
  // on across domains, so the only column of the second domain takes tokens[2].
  std::vector<std::vector<int64_t>> tokens = {{1, 3, 0, 2}, {2, 2, 1, 3}, {1, 0, 1, 1}};
  std::vector<std::vector<std::string>> values = {{"ant", "bee", "cat"}, {"x"}};
  size_t column = 0;
  for (size_t d = 0; d < 2; d++) {
    // A domain's values and its closing empty chunk go in before the columns whose tokens refer to
    // them.
    DOMAIN_HEADER v = t.DomainChunk(d, values[d]);
    DOMAIN_HEADER end = t.DomainChunk(d, {});
    ASSERT_EQ(DCL_ImportDomain(s.get(), &v), kDclOk) << s->szError;
    ASSERT_EQ(DCL_ImportDomain(s.get(), &end), kDclOk) << s->szError;
    for (size_t c = 0; c < static_cast<size_t>(t.Domain(d).NbColumns); c++, column++) {
      COLUMN_HEADER k = t.ColumnChunk(d, c, tokens[column]);
      COLUMN_HEADER close = t.ColumnChunk(d, c, {});
      ASSERT_EQ(DCL_ImportColumn(s.get(), &k), kDclOk) << s->szError;
      ASSERT_EQ(DCL_ImportColumn(s.get(), &close), kDclOk) << s->szError;
    }
  }
  ::testing::internal::CaptureStdout();
  // The index phase completes the file and prints the mode of its check to stdout, which is
  // captured for that reason. Until then the data is under the .tmp name, and afterwards only the
  // final name is left.
  ASSERT_EQ(DCL_Index(s.get(), 1), kDclOk) << s->szError;
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("mode: FULL TEST"), std::string::npos) << out;
  EXPECT_TRUE(FileExists(path));
  EXPECT_FALSE(FileExists(path + ".tmp"));
  EXPECT_EQ(DCL_Commit(s.get()), kDclOk) << s->szError;  // nothing left open
  EXPECT_EQ(DCL_End(s.get()), kDclOk);
  EXPECT_TRUE(FileExists(path));

  // A separate reader opens the finished file, so the comparison is with what is on disk and not
  // with what the session holds in memory.
  CCLRF f;
  ASSERT_TRUE(f.Open(path.c_str(), nullptr)) << f.GetMessage();
  ASSERT_EQ(f.Header()->domainCount, 2);
  EXPECT_EQ(kvfValues(f, 0), values[0]);
  EXPECT_EQ(kvfValues(f, 1), values[1]);
  EXPECT_EQ(kvfTokens(f, 0, 0), tokens[0]);
  EXPECT_EQ(kvfTokens(f, 0, 1), tokens[1]);
  EXPECT_EQ(kvfTokens(f, 1, 0), tokens[2]);
}

TEST_F(KvfTarget, RollbackLeavesNoFile) {
  TestTable t = kvfTable();
  std::string path = dir_.file("gone.kvf");
  auto s = begin(t, path);
  DOMAIN_HEADER v = t.DomainChunk(0, {"ant", "bee"});
  ASSERT_EQ(DCL_ImportDomain(s.get(), &v), kDclOk) << s->szError;
  COLUMN_HEADER k = t.ColumnChunk(0, 0, {1, 2});
  ASSERT_EQ(DCL_ImportColumn(s.get(), &k), kDclOk) << s->szError;
  // The .tmp file is there once chunks have been written, even though neither the domain nor the
  // column was closed.
  EXPECT_TRUE(FileExists(path + ".tmp"));
  EXPECT_EQ(DCL_Rollback(s.get()), kDclOk) << s->szError;
  // Checked before DCL_End, so the removal is known to be the work of the rollback.
  EXPECT_FALSE(FileExists(path + ".tmp"));
  EXPECT_EQ(DCL_End(s.get()), kDclOk);
  EXPECT_FALSE(FileExists(path));
}

TEST_F(KvfTarget, EightByteTokensCannotBeWritten) {
  TestTable t = kvfTable();
  // The wide tokens belong to column C in the second domain, yet the first chunk of the first
  // domain already fails. Setting up the file looks at all columns at once.
  t.Column(1, 0).TokenSize = 8;
  std::string path = dir_.file("wide.kvf");
  auto s = begin(t, path);
  DOMAIN_HEADER v = t.DomainChunk(0, {"ant"});
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(DCL_ImportDomain(s.get(), &v), kDclFailure);
  std::string err = ::testing::internal::GetCapturedStderr();
  // The session gets only the general message, while the detail with the token size goes to
  // stderr.
  EXPECT_STREQ(s->szError, "KVF: Cannot initialize (T)");
  EXPECT_NE(err.find("token size: 8"), std::string::npos) << err;
  EXPECT_EQ(DCL_End(s.get()), kDclOk);
  EXPECT_FALSE(FileExists(path + ".tmp"));
}

// A file target takes neither blobs nor exports: the blob is refused, not
// the process ended, so the caller can roll back.
TEST_F(KvfTarget, BlobsAndExportsAreRefused) {
  TestTable t({{"L", 16, kDclDomainLargeText, kCollBinary, {{"DOC", 25, 1}}}});
  auto s = begin(t, dir_.file("blob.kvf"));
  DOMAIN_HEADER d = t.Domain(0);
  ::testing::internal::CaptureStdout();
  // The refusal is reported twice: a line on stdout, and the error text with its state in the
  // session. HYC00 is the ODBC state for an optional feature that is not implemented.
  EXPECT_EQ(DCL_ImportBlob(s.get(), &d, const_cast<char*>("x"), 1, nullptr, 0), kDclFailure);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "dcl_kvf KVF_ImportBlob(); not supported\n");
  EXPECT_STREQ(s->szError, "Operation not supported");
  EXPECT_STREQ(s->szState, "HYC00");
  COLUMN_HEADER c = t.Column(0, 0);
  // The export fails for another reason than the blob: the session was begun as an import. The
  // rollback and the end below must still succeed after both refusals, with no file ever started.
  EXPECT_EQ(DCL_ExportColumn(s.get(), &c), kDclFailure);
  EXPECT_STREQ(s->szError, "Not in export mode");
  EXPECT_EQ(DCL_Rollback(s.get()), kDclOk);
  EXPECT_EQ(DCL_End(s.get()), kDclOk);
}

// ---------------------------------------------------------------- compatibility

std::string compatRefusal(const COLUMN_HEADER& t, const COLUMN_HEADER& s, const AbColumn* f, bool* ok) {
  ::testing::internal::CaptureStderr();
  *ok = IsColumnCompatible(&t, &s, f);
  // The captured stderr text is the return value, so the verdict leaves through ok.
  // IsColumnCompatible takes the target first and the source second.
  return ::testing::internal::GetCapturedStderr();
}

// Mind the order of the numbers: scale comes before precision, so DECIMAL(10,2) is written 8, 0,
// 2, 10.
COLUMN_HEADER compatColumn(const char* name, int32_t type, int32_t len, int32_t scale, int32_t precision,
                     int32_t nulls = 1) {
  COLUMN_HEADER c{};
  snprintf(c.ColName, sizeof c.ColName, "%s", name);
  c.DataType = type;
  c.DataLen = len;
  c.Scale = scale;
  c.Precision = precision;
  c.Nulls = nulls;
  return c;
}

TEST(KvfCompat, TypeTable) {
  // A source may load into a target at least as wide, not the other way round. For decimals the
  // scale counts as well: DECIMAL(12,1) has more digits before the point than DECIMAL(10,2) but
  // loses one after it, and is refused. A decimal goes into a FLOAT of precision 15 with 10
  // digits, but not with 16.
  struct Case {
    const char* what;
    COLUMN_HEADER source, target;
    bool ok;
  } cases[] = {
      {"SMALLINT into INT", compatColumn("S", 1, 2, 0, 5), compatColumn("T", 2, 4, 0, 10), true},
      {"INT into SMALLINT", compatColumn("S", 2, 4, 0, 10), compatColumn("T", 1, 2, 0, 5), false},
      {"DECIMAL(10,2) into DECIMAL(12,2)", compatColumn("S", 8, 0, 2, 10), compatColumn("T", 8, 0, 2, 12), true},
      {"DECIMAL(10,2) into DECIMAL(12,1)", compatColumn("S", 8, 0, 2, 10), compatColumn("T", 8, 0, 1, 12), false},
      {"DECIMAL(10,2) into FLOAT", compatColumn("S", 8, 0, 2, 10), compatColumn("T", 3, 8, 0, 15), true},
      {"DECIMAL(16,2) into FLOAT", compatColumn("S", 8, 0, 2, 16), compatColumn("T", 3, 8, 0, 15), false},
      {"CHAR(10) into CHAR(8)", compatColumn("S", 6, 10, 0, 0), compatColumn("T", 6, 8, 0, 0), false},
      {"CHAR(10) into CHAR(12)", compatColumn("S", 6, 10, 0, 0), compatColumn("T", 6, 12, 0, 0), true},
      {"DATE into TIMESTAMP", compatColumn("S", 4, 12, 0, 0), compatColumn("T", 11, 28, 0, 0), false},
      {"VARCHAR(5) into VARCHAR(5)", compatColumn("S", 9, 5, 0, 0), compatColumn("T", 9, 5, 0, 0), true},
      {"REAL into FLOAT", compatColumn("S", 15, 4, 0, 7), compatColumn("T", 3, 8, 0, 15), true},
      {"FLOAT into FLOAT of less precision", compatColumn("S", 3, 8, 0, 15), compatColumn("T", 3, 8, 0, 7), false},
      {"TIMESTAMP into TIMESTAMP", compatColumn("S", 11, 28, 0, 0), compatColumn("T", 11, 28, 0, 0), true},
      {"UNSIGNED into UNSIGNED of another length", compatColumn("S", 21, 8, 0, 0), compatColumn("T", 21, 4, 0, 0),
       false},
  };
  for (const Case& c : cases) {
    bool ok;
    std::string err = compatRefusal(c.target, c.source, nullptr, &ok);
    EXPECT_EQ(ok, c.ok) << c.what;
    // A message is written exactly when the columns are refused.
    EXPECT_EQ(err.empty(), c.ok) << c.what << ": " << err;
  }
  bool ok;
  // The text is compared to the letter, and it names the source first although the target is the
  // first argument.
  EXPECT_EQ(compatRefusal(compatColumn("T", 1, 2, 0, 5), compatColumn("S", 2, 4, 0, 10), nullptr, &ok),
            "ERROR: The source column: S, type: 2, length: 4, scale: 0, precision:10 IS NOT COMPATIBLE\n"
            "      with target column: T, type: 1, length: 2, scale: 0, precision:5\n");
}

TEST(KvfCompat, NullableSourceIntoNotNull) {
  // Both columns agree in type, length and precision, so nullability alone decides. A nullable
  // source loads into a NOT NULL target just when nullKind is 2. Kinds 0 and 1 are both refused,
  // and only the message for 1 says that NULLs are present.
  COLUMN_HEADER s = compatColumn("S", 2, 4, 0, 10, 1);
  COLUMN_HEADER t = compatColumn("T", 2, 4, 0, 10, 0);
  AbColumn f;
  struct Case {
    uint32_t kind;
    bool ok;
    const char* err;
  } cases[] = {
      {2, true, ""},
      {0, false,
       "ERROR: The source column: S is nullable and cannot be loadeded to the target column: T, which is NOT "
       "NULLABLE\n"},
      {1, false,
       "ERROR: The source column: S is nullable, contains the NULLs, and cannot be loadeded to the target column: T, "
       "which is NOT NULLABLE\n"},
  };
  for (const Case& c : cases) {
    f.nullKind = c.kind;
    bool ok;
    EXPECT_EQ(compatRefusal(t, s, &f, &ok), c.err) << c.kind;
    EXPECT_EQ(ok, c.ok) << c.kind;
  }
}

// A file described as a load session would write it: NAME and CITY in
// domain D1, ZIP alone in D2, NOTE alone in D3.
struct FileTable {
  TestTable t{{{"D1", 8, 0, kCollBinary, {{"name", 6, 1}, {"CITY", 6, 1}}},
               {"D2", 8, 0, kCollBinary, {{"ZIP", 6, 1}}},
               {"D3", 8, 0, kCollBinary, {{"NOTE", 6, 1}}}}};
  AbHeader header;
  // Rows is set before the header is built from the table, because the mapping test expects the 3
  // to arrive in m_nRows.
  FileTable() {
    t.Table()->Rows = 3;
    EXPECT_TRUE(header.FromTableHeader(t.Table()));
  }
};

TEST(KvfCompat, MappingAndSourceDescription) {
  FileTable file;
  // The target: NAME and CITY share a domain, ZIP has its own, no NOTE.
  TestTable target({{"TD", 8, 0, kCollBinary, {{"NAME", 6, 1}, {"city", 6, 1}}},
                    {"TZ", 8, 0, kCollBinary, {{"ZIP", 6, 0}}}});
  // The file has name and CITY, the target NAME and city, so the mapping must ignore case to find
  // them.
  CColRef ref(&file.header);
  ::testing::internal::CaptureStdout();
  ref.MapToTarget(target.Table());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Warning: The source column NOTE is not present in the target table, so it will not be loaded\n");
  // All four file columns are counted, including NOTE, which has no target. Its domain D3 maps to
  // -1, as does the column itself, while D1 maps to target domain 0 and D2 to 1.
  EXPECT_EQ(ref.m_nColumns, 4);
  EXPECT_EQ(ref.m_nRows, 3);
  EXPECT_EQ(ref.m_DomainMap, (std::vector<int32_t>{0, 1, -1}));
  EXPECT_EQ(ref.m_ColumnMaps[2], std::vector<int32_t>{-1});
  // The structure is not initialised here, so BuildSourceHeader has to set every field that is
  // read later.
  TABLE_HEADER source;
  BuildSourceHeader(&source, ref, "T2");
  EXPECT_STREQ(source.name, "T2");
  EXPECT_EQ(source.Rows, 3);
  // Unmapped parts are left out, so three domains become two and four columns three. The remaining
  // domains keep their names from the file and are numbered from 1.
  ASSERT_EQ(source.NbDomains, 2);
  EXPECT_EQ(source.NbColumns, 3);
  EXPECT_STREQ(source.pDomHdr[1].DomName, "D2");
  EXPECT_EQ(source.pDomHdr[1].DomIdx, 2);
  EXPECT_EQ(source.pDomHdr[0].pColHdr[1].ColIdx, 2);
  EXPECT_EQ(source.pDomHdr[0].pColHdr[1].TokenSize, 4);
  EXPECT_EQ(CheckStructure(target.Table(), &source), 0);
  // ZIP is nullable in the file and NOT NULL in the target: kind 2 loads.
  file.header.domains[1].columns[0].nullKind = 2;
  // nullKind is read from the file header passed as the third argument, so changing it between the
  // calls takes effect without building the source description again.
  EXPECT_EQ(CheckColumnTypes(target.Table(), &source, &file.header), 0);
  file.header.domains[1].columns[0].nullKind = 0;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(CheckColumnTypes(target.Table(), &source, &file.header), -1);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("ZIP is nullable"), std::string::npos);
  // Freeing also clears the pointer.
  FreeSourceHeader(&source);
  EXPECT_EQ(source.pDomHdr, nullptr);
}

TEST(KvfCompat, StructureRefusals) {
  FileTable file;
  TABLE_HEADER source;
  // The first two targets have three domains, as many as the file, which gets them past the check
  // on the number of domains. The third also puts several file domains into one target domain, but
  // gets only the general message, so the count is checked first.
  struct Case {
    std::vector<dcltest::DomainSpec> target;
    const char* err;
  } cases[] = {
      // Two file domains (D1, D2) in one target domain.
      {{{"TD", 8, 0, kCollBinary, {{"NAME", 6, 1}, {"CITY", 6, 1}, {"ZIP", 6, 1}}},
        {"TX", 8, 0, kCollBinary, {{"NOTE", 6, 1}}},
        {"TY", 8, 0, kCollBinary, {{"OTHER", 6, 1}}}},
       "ERROR: Incompatibility table structure. Inconsistence between target domain: TD, and two source domains: "
       "D2 and D1.\n"},
      // CITY in another target domain than NAME.
      {{{"TD", 8, 0, kCollBinary, {{"NAME", 6, 1}, {"ZIP", 6, 1}}},
        {"TC", 8, 0, kCollBinary, {{"CITY", 6, 1}}},
        {"TN", 8, 0, kCollBinary, {{"NOTE", 6, 1}}}},
       "ERROR: The column CITY is not found in the target table T, or has different domain\n"},
      // Fewer target domains than source domains.
      {{{"TD", 8, 0, kCollBinary, {{"NAME", 6, 1}, {"CITY", 6, 1}, {"ZIP", 6, 1}, {"NOTE", 6, 1}}}},
       "ERROR: Incompatibility table structure\n"},
  };
  for (const Case& c : cases) {
    TestTable target(c.target);
    // The mapping is stored in the CColRef object, so each target needs a new one.
    CColRef ref(&file.header);
    ::testing::internal::CaptureStdout();
    ref.MapToTarget(target.Table());
    ::testing::internal::GetCapturedStdout();
    BuildSourceHeader(&source, ref, "F");
    ::testing::internal::CaptureStderr();
    // Only the stderr text of CheckStructure is compared; what the mapping printed to stdout has
    // been dropped.
    EXPECT_EQ(CheckStructure(target.Table(), &source), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.err);
    // The same source variable is filled again in the next round, so its contents are freed first.
    FreeSourceHeader(&source);
  }
}

TEST(KvfCompat, FindColumnsWithoutRegardToCase) {
  TestTable t = kvfTable();
  int32_t d, c;
  FindTableColumn("b", t.Table(), &d, &c);
  EXPECT_EQ(d, 0);
  EXPECT_EQ(c, 1);
  FindTableColumn("c", t.Table(), &d, &c);
  EXPECT_EQ(d, 1);
  EXPECT_EQ(c, 0);
  FindTableColumn("Z", t.Table(), &d, &c);
  // The lookup before left 1 and 0 in d and c, so both values of -1 come from this failed search.
  EXPECT_EQ(d, -1);
  EXPECT_EQ(c, -1);
  EXPECT_EQ(FindDomainColumn("a", &t.Domain(0)), 0);
  // Column C exists, but in the other domain. This search stays within the one domain it is given.
  EXPECT_EQ(FindDomainColumn("c", &t.Domain(0)), -1);
}

}  // namespace
