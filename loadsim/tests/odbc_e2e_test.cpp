// An ODBC import script opened as a user opens it, against corvaned through
// unixODBC and the product's driver: the script is described instead of
// opened, the sample of its query is written as fixed-width text, and the
// generated text-import script shows the query's rows. One server for the
// program.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "loader/script/script.h"
#include "loadsim/childview.h"
#include "loadsim/ffaccess.h"
#include "loadsim/odbcsample.h"
#include "server/comm/tests/e2e/e2e_server.h"
#include "worksheet/app/testing/recordingboxes.h"

bool SampleTestExecute(const char* dsn, const char* sql);

namespace {

std::string Read(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

class OdbcSample : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_Server = std::make_unique<e2e::OdbcServer>();
    std::string why;
    ASSERT_TRUE(s_Server->start(VORNODBC_PATH, &why)) << why;
    loader::SetOdbcLibraryPath(TYLDODBC_LIBRARY);
    ASSERT_TRUE(SampleTestExecute("corvane", "create table people (id integer, name varchar(8))"));
    for (const char* row : {"1, 'ann'", "22, 'bo'", "333, 'cyrus'"})
      ASSERT_TRUE(SampleTestExecute("corvane", (std::string("insert into people values (") + row + ")").c_str()));
  }
  static void TearDownTestSuite() {
    loader::SetOdbcLibraryPath(nullptr);
    s_Server.reset();
  }
  static std::unique_ptr<e2e::OdbcServer> s_Server;
};
std::unique_ptr<e2e::OdbcServer> OdbcSample::s_Server;

TEST_F(OdbcSample, TheQueryIsSampledAndItsTextImportScriptShowsTheRows) {
  RecordingBoxes boxes;
  const std::string script =
      "ODBCIMPORT { MAXERR 5 DSNSTR {DSN=corvane;UID=DBA;PWD=}  SELECT id, name FROM people order by id;\n"
      "TABLE t { i ID n NAME }\n}";
  OdbcImportDescription d;
  int error = 0;
  {
    CFFAccess first;
    EXPECT_FALSE(first.Open(script.data(), static_cast<int64_t>(script.size()), 1 << 20, &error, &d));
    ASSERT_EQ(error, 4) << (boxes.shown.empty() ? "" : boxes.shown.back().text);
  }
  EXPECT_EQ(d.text[0], "ODBCIMPORT");
  EXPECT_EQ(d.text[2], "select id, name FROM people order by id");
  EXPECT_EQ(d.text[5], "i?n?");
  EXPECT_EQ(d.text[14], "MAXERR 5\xAC");
  d.text[1] += "  ";  // trailing blanks do not matter
  ASSERT_EQ(SampleOdbcImport(d), 1);
  ASSERT_FALSE(d.text[10].empty());
  const std::string sample = Read(d.text[10]);
  const std::string generated = Read(d.text[10] + ".tyld");
  ASSERT_FALSE(sample.empty()) << generated;
  // Every line as long as the column sizes together, the values right-aligned.
  std::istringstream lines(sample);
  std::string line;
  std::vector<std::string> got;
  while (std::getline(lines, line)) got.push_back(line);
  ASSERT_EQ(got.size(), 3u);
  for (const std::string& l : got) EXPECT_EQ(l.size(), got[0].size());
  EXPECT_EQ(got[0].back(), '\r');
  EXPECT_NE(got[2].find("333"), std::string::npos);
  EXPECT_EQ(got[2].substr(got[2].size() - 6), "cyrus\r");
  EXPECT_EQ(got[1].substr(got[1].size() - 4), " bo\r");
  EXPECT_EQ(generated.rfind("//NOTE: this generated script file is a text-import\r\n", 0), 0u);
  EXPECT_NE(generated.find("\tMAXERR 5\r\n"), std::string::npos);
  // The generated script reads the sample as the loader would.
  CFFAccess sampled;
  ASSERT_TRUE(sampled.Open(generated.data(), static_cast<int64_t>(generated.size()), 1 << 20, &error, nullptr))
      << error << " " << (boxes.shown.empty() ? "" : boxes.shown.back().text) << "\n" << generated;
  FFAccessSettings s;
  sampled.GetSettings(&s);
  s.viewMode = 1;
  sampled.ApplySettings(s);
  CFFRowHdr row;
  ASSERT_EQ(sampled.SetRow(2), 2);
  ASSERT_TRUE(sampled.ReadCurrentRow(&row));
  EXPECT_EQ(row.status.code, kRowClean);
  const CFFRowHdr::CHDR& name = row.Column(1);
  EXPECT_NE(std::string(name.pText, name.nLength).find("cyrus"), std::string::npos);
  EXPECT_EQ(sampled.SetRow(3), 2);
  sampled.Close();
  unlink(d.text[10].c_str());
  unlink((d.text[10] + ".tyld").c_str());
}

// Opened in the main view: the data shows the sample, the caption and the
// recent files name the ODBC script, Spec File shows the generated one, and
// closing removes the sample's two files.
TEST_F(OdbcSample, TheMainViewOpensTheSampleInPlaceOfTheImportScript) {
  RecordingBoxes boxes;
  char folder[] = "/tmp/corvane_loadsim_e2e_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  setenv("CORVANE_REGISTRY", folder, 1);
  const std::string script = std::string(folder) + "/people.tyld";
  std::ofstream(script) << "ODBCIMPORT { DSNSTR {DSN=corvane;UID=DBA;PWD=} SELECT id, name FROM people;\n"
                           "TABLE t { i ID n NAME }\n}";
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  std::string sample;
  {
    CChildView v(8, 5);
    v.pendingPath = script;
    ASSERT_TRUE(v.OnCommand(ID_FILE_OPEN)) << (boxes.shown.empty() ? "" : boxes.shown.back().text);
    EXPECT_EQ(v.shown, CChildView::kData);
    EXPECT_EQ(v.temporaryDocument, 1);
    EXPECT_EQ(v.caption, "Vorn Load Simulator - [" + script + "]");
    EXPECT_EQ(v.Settings().recent[0].path, script);
    EXPECT_EQ(v.DataView()->grid.size(), 4u);
    sample = v.sampleBasePath;
    ASSERT_EQ(access(sample.c_str(), F_OK), 0);
    ASSERT_TRUE(v.OnCommand(ID_SPEC_FILE));
    EXPECT_EQ(v.Editor()->text.rfind("//NOTE: this generated script file", 0), 0u);
    EXPECT_EQ(v.caption, "Vorn Load Simulator - [" + script + "]");
    ASSERT_TRUE(v.OnCommand(ID_FILE_CLOSE));
  }
  EXPECT_NE(access(sample.c_str(), F_OK), 0);
  EXPECT_NE(access((sample + ".tyld").c_str(), F_OK), 0);
  EXPECT_EQ(chdir(cwd), 0);
  unsetenv("CORVANE_REGISTRY");
  std::string rm = std::string("rm -rf '") + folder + "'";
  EXPECT_EQ(system(rm.c_str()), 0);
}

TEST_F(OdbcSample, AFailingConnectionWritesNothing) {
  OdbcImportDescription d;
  d.text[1] = "DSN=nowhere;UID=DBA;PWD=";
  d.text[2] = "select 1 from people";
  d.text[10] = "kept";
  EXPECT_EQ(SampleOdbcImport(d), 1);
  EXPECT_EQ(d.text[10], "kept");
  EXPECT_NE(access("kept.tyld", F_OK), 0);
}

}  // namespace
