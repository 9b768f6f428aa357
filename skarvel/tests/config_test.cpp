// The section reader and the files, in process, over a corvane.ini that
// each case writes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "skarvel/logger.h"
#include "skarvel/profileapi.h"
#include "skarvel/skarvel.h"
#include "skarvel/srvcfg.h"
#include "skarvel/tests/harness/skarvel_harness.h"

namespace {

void noSleep(int) {}

// A table and a site for one case: ConfigRead's result and its standard error.
struct Read {
  int rc;
  std::string err;
};

Read readConfig(skh::Site& site, const std::string& ini, const char* section = "TEST") {
  site.apply();
  site.writeIni(ini);
  EXPECT_EQ(CvtAlloc(), 0);
  std::snprintf(cvt->Section, sizeof cvt->Section, "%s", section);
  testing::internal::CaptureStderr();
  int rc = ConfigRead();
  return {rc, testing::internal::GetCapturedStderr()};
}

struct Case {
  const char* name;
  std::string main;    // lines of [SKARVEL TEST]
  std::string others;  // further sections
  int rc;              // ConfigRead's result
  std::function<void(const std::string& err)> check;
};

TEST(Config, TheSectionsEdgeCases) {
  const std::string q = "[SUBCLASS Q]\nNUMBEROFENGINES=1\n";
  const Case cases[] = {
      {"port 1024", "PORT=1024", q, 1, [](const std::string&) { EXPECT_EQ(cvt->Port, 1024); }},
      {"port 65400", "PORT=65400", q, 1, [](const std::string&) { EXPECT_EQ(cvt->MgmtPort, 65400); }},
      {"port 1023", "PORT=1023", q, 1,
       [](const std::string& err) {
         EXPECT_EQ(cvt->Port, 1285);
         EXPECT_TRUE(skh::Has(err, "O0127W Invalid Port specified, 1024 < PORT < 65400")) << err;
         EXPECT_TRUE(skh::Has(err, "[SKARVEL TEST] Port                =1285       (default=1285)\n")) << err;
       }},
      {"port 65401 falls back to the connection", "PORT=65401", q + "[Connection CORVANE]\nPORT=5100\n", 1,
       [](const std::string& err) {
         EXPECT_EQ(cvt->Port, 5100);
         EXPECT_EQ(cvt->Nodelst[0].Port, 5100);
         EXPECT_FALSE(skh::Has(err, "O0127W")) << err;
         EXPECT_TRUE(skh::Has(err, "[CONNECTION CORVANE] Port                =5100       (default=1285)\n")) << err;
       }},
      {"startport 4999", "STARTPORT=4999", q, 1, [](const std::string&) { EXPECT_EQ(cvt->StartPort, 16162); }},
      {"startport 5000", "STARTPORT=5000", q, 1, [](const std::string&) { EXPECT_EQ(cvt->StartPort, 5000); }},
      {"startport 65001", "STARTPORT=65001", q, 1, [](const std::string&) { EXPECT_EQ(cvt->StartPort, 16162); }},
      {"startport -7", "STARTPORT=-7", q, 1, [](const std::string&) { EXPECT_EQ(cvt->StartPort, 16162); }},
      {"startport missing", "", q, 1, [](const std::string&) { EXPECT_EQ(cvt->StartPort, 0); }},
      {"tracelevel 256", "TRACELEVEL=256", q, 1,
       [](const std::string& err) {
         EXPECT_EQ(cvt->TraceLevel, 0);
         EXPECT_TRUE(skh::Has(err, "O0124W Invalid TraceLevel specified")) << err;
       }},
      {"nodes a,a,LocalNode", "NODES=a, a,LocalNode", q + "[NODE a]\nPORT=6000\nHOST=hostA\n", 1,
       [](const std::string& err) {
         EXPECT_EQ(cvt->NbNode, 2);
         EXPECT_STREQ(cvt->Nodelst[0].NodeName, "LocalNode");
         EXPECT_STREQ(cvt->Nodelst[1].NodeName, "a");
         EXPECT_STREQ(cvt->Nodelst[1].Host, "hostA");
         EXPECT_EQ(cvt->Nodelst[1].Port, 6000);
         EXPECT_EQ(cvt->Nodelst[2].NodeId, -1);
         EXPECT_TRUE(skh::Has(err, "O0130W No DatabasePath specified for Node: a")) << err;
       }},
      {"a node without PORT", "NODES=b", q + "[NODE b]\nHOST=x\n", 1,
       [](const std::string& err) {
         EXPECT_EQ(cvt->NbNode, 1);
         size_t a = err.find("O0128W Invalid Port specified for Node: b");
         size_t b = err.find("O0129W No definition found for Node: b");
         EXPECT_TRUE(a != std::string::npos && b != std::string::npos && a < b) << err;
       }},
      {"nine classes", "CLASSES=C1,C2,C3,C4,C5,C6,C7,C8,C9", "[SUBCLASS C9]\nNUMBEROFENGINES=1\n", -1,
       [](const std::string& err) {
         EXPECT_EQ(cvt->NbClass, 8);
         EXPECT_STREQ(cvt->Classlst[7].ClassName, "C8");
         EXPECT_TRUE(skh::Has(err, "O0151E No SubClass definition found.")) << err;  // C9's section is not read
       }},
      {"public update", "SKARRUNMODE=PublicUpdate\nCLASSES=Q,U", q + "[SUBCLASS U]\nNUMBEROFENGINES=3\n", 2,
       [](const std::string& err) {
         EXPECT_EQ(cvt->RunMode, RUNMODE_PUBLICUPDATE);
         EXPECT_EQ(cvt->Classlst[0].IsUpdateClass, 0);
         EXPECT_EQ(cvt->Classlst[1].IsUpdateClass, 1);
         EXPECT_EQ(cvt->SubClasslst[1].ClassId, 1);
         EXPECT_EQ(cvt->SubClasslst[1].NumberOfEngines, 1);
         EXPECT_TRUE(skh::Has(err, "O0150W NumberOfEngines defaults to 1 for PublicUpdate Subclass.")) << err;
       }},
      {"a second update subclass", "SKARRUNMODE=PublicUpdate\nCLASSES=Q,U\nNODES=n2",
       q + "[SUBCLASS U]\nNUMBEROFENGINES=1\n[NODE n2]\nPORT=6001\nHOST=h\nDATABASEPATH=/x\n"
           "[SUBCLASS n2 U]\nNUMBEROFENGINES=1\n",
       -1,
       [](const std::string& err) {
         EXPECT_TRUE(skh::Has(err, "O0147E Second Definition of an Updatable Subclass: SUBCLASS n2 U")) << err;
       }},
      {"stattype", "STATTYPE=detailed, cumulative", q, 1,
       [](const std::string& err) {
         EXPECT_EQ(cvt->StatType, STATTYPE_DETAILED | STATTYPE_CUMULATIVE);
         EXPECT_TRUE(skh::Has(err, "[SKARVEL TEST] StatType            =Cumulative, Detailed (default=)\n")) << err;
       }},
      {"numbers of table 2", "STARTUPTIMERETRY=59\nSTATINTERVAL=4\nFETCHTIMEOUT=-1\nINTEGERDIVISIONSCALE=40", q, 1,
       [](const std::string& err) {
         EXPECT_EQ(cvt->StartupTimeRetry, 3600);
         EXPECT_EQ(cvt->StatInterval, 1800);
         EXPECT_EQ(cvt->FetchTimeOut, 900);
         EXPECT_EQ(cvt->IntegerDivisionScale, 0);
         EXPECT_EQ(cvt->SessionObjectsMaxSize, 2048 * 1024);
         EXPECT_TRUE(skh::Has(err, "O0134W Invalid StartupTimeRetry specified: must be more than 60 (sec)")) << err;
         EXPECT_TRUE(skh::Has(err, "O0126W Invalid StatInterval specified")) << err;
         EXPECT_TRUE(skh::Has(err, "O0131W Invalid FetchTimeout specified")) << err;
         EXPECT_TRUE(skh::Has(err, "[SKARVEL TEST] IntegerDivisionScale =40         (default=0)\n")) << err;
       }},
      {"texts and lists", "PRIMARYDB=MixedCase\nSESSIONADMIN=a, b\nSNAPSHOT=12\nSHARESERVER=whatever", q, 1,
       [](const std::string& err) {
         EXPECT_STREQ(cvt->PrimaryDB, "mixedcase");
         EXPECT_STREQ(cvt->SessionAdmin, ",A,B,");
         EXPECT_EQ(cvt->Version, 12 << 16);
         EXPECT_EQ(cvt->ShareServer, 1);
         EXPECT_TRUE(skh::Has(err, "[SKARVEL TEST] PrimaryDB           =mixedcase  (default=)\n")) << err;
         EXPECT_TRUE(skh::Has(err, "[SKARVEL TEST] SessionAdmin        =A,B,       (default=none)\n")) << err;
         EXPECT_TRUE(skh::Has(err, "[SKARVEL TEST] Snapshot            =12         (default=-1)\n")) << err;
         EXPECT_TRUE(skh::Has(err, "[SKARVEL TEST] ShareServer         =True       (default=False)\n")) << err;
       }},
      {"no connection", "CONNECTION=", q, -1,
       [](const std::string& err) { EXPECT_TRUE(skh::Has(err, "O0137E Connection not specified")) << err; }},
      {"too many engines", "", "[SUBCLASS Q]\nNUMBEROFENGINES=51\n", -1,
       [](const std::string& err) {
         EXPECT_TRUE(skh::Has(err, "O0143E Invalid NumberOfEngines definition for: SUBCLASS Q")) << err;
       }},
      {"an unreadable users file", "NONPERSISTENTCHANGEUSERSCONFIGFILE=/nonexistent/users", q, 1,
       [](const std::string& err) {
         EXPECT_TRUE(skh::Has(err, "O0141E Unable to process the Bound User list: Error Opening file /nonexistent/users. "
                              "errno = 2 No such file or directory"))
             << err;
       }},
      {"pci without tls", "PCIFEATURE=yes", q, -1,
       [](const std::string& err) { EXPECT_TRUE(skh::Has(err, "O0164E PCIFeature not supported on this OS")) << err; }},
  };
  ProfileSetSleep(noSleep);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    skh::Site site;
    // The case's lines first: the first key of a name counts.
    std::string ini = "[SKARVEL TEST]\n" + c.main + "\nCONNECTION=CORVANE\nDATABASENAME=corvane\nCLASSES=Q\n" + c.others;
    Read r = readConfig(site, ini);
    EXPECT_EQ(r.rc, c.rc) << r.err;
    c.check(r.err);
    CvtFree();
  }
  ProfileSetSleep(nullptr);
}

TEST(Config, AnSqlOptimizerSectionReadsTheAggregateFileInsteadOfTheStartPort) {
  skh::Site site;
  Read r = readConfig(site,
                      "[SKARVEL SQLOPTIMIZER1]\nCONNECTION=CORVANE\nDATABASENAME=c\nCLASSES=Q\nSTARTPORT=6000\n"
                      "AGGREGATECONFIGFILE=/agg.cfg\n[SUBCLASS Q]\nNUMBEROFENGINES=1\n",
                      "SQLOPTIMIZER1");
  EXPECT_EQ(r.rc, 1) << r.err;
  EXPECT_EQ(cvt->StartPort, 0);
  EXPECT_FALSE(skh::Has(r.err, "StartPort")) << r.err;
  EXPECT_TRUE(skh::Has(r.err, "[SKARVEL SQLOPTIMIZER1] AggregateConfigFile =/agg.cfg   (default=)\n")) << r.err;
  CvtFree();
}

TEST(Config, CorvaneLocatesTheFile) {
  skh::Site site;
  site.apply();
  char out[1025];
  struct Case {
    const char* corvane;  // null: unset
    bool writeIni;
    int rc;
    std::string message;
  };
  const std::string ini = site.iniFile();
  const Case cases[] = {
      {nullptr, true, 0, "O0306E Cannot find CORVANE environment variable\n"},
      {"PORT:5000", true, 0, "O0307E Cannot find parameter SUPPORT in CORVANE environment variable\n"},
      {"", false, 0, "O0305E Cannot open configuration file " + ini + "\n"},
      {"", true, 1, ""},
  };
  std::string support = "support:" + site.support() + " PORT:5000";
  std::string tooLong = "SUPPORT:" + site.support() + " X:" + std::string(1400, 'x');
  for (const Case& c : cases) {
    std::remove(ini.c_str());
    if (c.writeIni) site.writeIni("[SKARVEL TEST]\n");
    if (!c.corvane)
      unsetenv("CORVANE");
    else
      setenv("CORVANE", *c.corvane ? c.corvane : support.c_str(), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(GetIniFilePath(out, sizeof out, "corvane.ini"), c.rc);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    if (c.rc) {
      EXPECT_EQ(std::string(out), site.support());
    }
  }
  setenv("CORVANE", tooLong.c_str(), 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(GetSupportDir(out, sizeof out), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "O0306E CORVANE environment variable is longer than 1399 characters\n");
  EXPECT_STREQ(out, "");
  setenv("CORVANE", ("SUPPORT:" + site.support() + " Port:6123 host:abc").c_str(), 1);
  int port = 0;
  char host[260];
  EXPECT_EQ(GetConnectionItem("CORVANE", "PORT:%u", &port), 1);
  EXPECT_EQ(port, 6123);
  EXPECT_EQ(GetConnectionItem("CORVANE", "HOST:%s", host), 1);
  EXPECT_STREQ(host, "abc");
  site.writeIni("[Connection CORVANE]\nCACHE=77\nTRACEFILE=t\n");
  EXPECT_EQ(GetConnectionItem("CORVANE", "CACHE:%u", &port), 1);
  EXPECT_EQ(port, 77);
  EXPECT_EQ(GetConnectionItem("CORVANE", "MISSING:%u", &port), 0);
  EXPECT_EQ(port, -1);
  EXPECT_EQ(GetConnectionItem("CORVANE", "TRACEFILE:%s", host), 1);
  EXPECT_STREQ(host, "t");
}

TEST(Config, ProfileRules) {
  skh::Site site;
  site.writeIni("; comment\n[ skarvel test ]\n  Key = first value  \nkey=second\nEmpty=\n[SKARVEL TEST]\nOther=x\n");
  const std::string ini = site.iniFile();
  char out[8];
  EXPECT_EQ(ProfileGetString("SKARVEL TEST", "KEY", "d", out, sizeof out, ini.c_str()), 7u);
  EXPECT_STREQ(out, "first v");  // trimmed, first key, cut to the size
  EXPECT_EQ(ProfileGetString("SKARVEL TEST", "OTHER", "d", out, sizeof out, ini.c_str()), 1u);
  EXPECT_STREQ(out, "d");  // only the first matching section counts
  EXPECT_EQ(ProfileReadInt("SKARVEL TEST", "EMPTY", ini.c_str()), -1);
  EXPECT_EQ(SectionExists("SKARVELTEST", ini.c_str()), 1);
  EXPECT_EQ(SectionExists("SKARVEL OTHER", ini.c_str()), 0);
}

}  // namespace
