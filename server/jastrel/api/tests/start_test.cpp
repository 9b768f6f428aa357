// The program's service tables (apiInstallServices) and the start-up session
// the server runs after the global allocation, over the real layers and a
// database created in a temporary folder.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/tst/harness/harness.h"
#include "server/jastrel/api/api.h"
#include "server/jastrel/api/apistart.h"
#include "server/jastrel/api/testing/apidriver.h"
#include "server/jastrel/api/testing/realdb.h"
#include "server/jastrel/cat/cat.h"
#include "server/jastrel/dcl/dcl.h"
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/dd/ddservices.h"
#include "server/jastrel/ddl/ddl.h"
#include "server/jastrel/ddl/sysdb/ddlsysdb.h"
#include "server/jastrel/exec/qep.h"
#include "server/jastrel/exec/qep/qepqd.h"
#include "server/jastrel/exec/qep/rmt.h"
#include "server/jastrel/exec/rtn.h"
#include "server/jastrel/opt/opt.h"
#include "server/jastrel/psm/psm.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/session/misc/misc.h"
#include "server/jastrel/session/security/intrcpt.h"
#include "server/jastrel/session/security/security.h"
#include "server/jastrel/util/xtrace.h"

namespace {

// Each table is checked against its defaults, taken before the install: an
// entry the installer wraps must differ from its default, one it installs
// directly must be the real function, and the entries no layer provides yet
// keep their defaults.
TEST(ApiInstallServices, EveryTableHoldsTheRealEntries) {
  ddSetServices(nullptr);
  alSetServices(nullptr);
  catSetServices(nullptr);
  dclSetServices(nullptr);
  const alServices alDef = alUp();
  const catServices catDef = catUp();
  const dclServices dclDef = dclUp();

  apiInstallServices();
  const ddServices& dd = ddUp();
  EXPECT_EQ(dd.xopen0, &xopen0);
  EXPECT_EQ(dd.xclose0, &xclose0);
  EXPECT_EQ(dd.ProcCmd, &ProcCmd);
  EXPECT_EQ(dd.bExplainPlanOnly, &bExplainPlanOnly);
  EXPECT_EQ(dd.utlHostConvertInto, &utlHostConvertInto);
  EXPECT_EQ(dd.IsSchemaSystem, &IsSchemaSystem);
  EXPECT_EQ(dd.ddlPopulateCache, &ddlPopulateCache);
  EXPECT_EQ(dd.IsTableSystem, &IsTableSystem);
  EXPECT_EQ(dd.SizeTable, &SizeTable);
  EXPECT_EQ(dd.GetColStats, &GetColStats);
  EXPECT_EQ(dd.optRecompileQep, &apiRecompileQep);
  EXPECT_EQ(dd.rmtConnect, &rmtConnect);
  EXPECT_EQ(dd.rmtCheckCycle, &rmtCheckCycle);
  EXPECT_EQ(dd.rmtLookupLink, &rmtLookupLink);
  EXPECT_EQ(dd.rtnCallRoutine, &rtnCallRoutine);
  EXPECT_EQ(dd.qepEvalChk, &qepEvalChk);

  const alServices& al = alUp();
  EXPECT_NE(al.ddDomainIdByName, alDef.ddDomainIdByName);
  EXPECT_NE(al.ddSchemaExists, alDef.ddSchemaExists);
  EXPECT_EQ(al.ddlRelExclusiveUse, &ddlRelExclusiveUse);
  EXPECT_EQ(al.xStopBggc, &xStopBggc);
  EXPECT_EQ(al.xCheckRestartBggc, &xCheckRestartBggc);
  EXPECT_EQ(al.rmtTransPrep, &rmtTransPrep);
  EXPECT_EQ(al.rmtTransEnd, &rmtTransEnd);
  EXPECT_EQ(al.rmtDisconnect, &rmtDisconnect);
  EXPECT_EQ(al.internal_xcommit, &internal_xcommit);
  EXPECT_NE(al.internal_xrollbak, alDef.internal_xrollbak);

  const catServices& cat = catUp();
  EXPECT_EQ(cat.qepQdGetAvailSlot, &qepQdGetAvailSlot);
  EXPECT_EQ(cat.qepQdFreeQep, &qepQdFreeQep);
  EXPECT_EQ(cat.QepAction, &QepAction);
  EXPECT_NE(cat.apiParseAndSem, catDef.apiParseAndSem);
  EXPECT_NE(cat.new_internal_WdbPrepareVar, catDef.new_internal_WdbPrepareVar);
  EXPECT_NE(cat.new_internal_xexecvar, catDef.new_internal_xexecvar);
  EXPECT_EQ(cat.new_internal_xmoveget, &new_internal_xmoveget);
  EXPECT_EQ(cat.GenerateQEP, &GenerateQEP);
  EXPECT_EQ(cat.qepProcHdr, &qepProcHdr);
  EXPECT_EQ(cat.qepThreadMemAlloc, &qepThreadMemAlloc);
  EXPECT_EQ(cat.qepQdGet, &qepQdGet);

  const dclServices& dcl = dclUp();
  EXPECT_EQ(dcl.XOpenGetOpenInfo, &XOpenGetOpenInfo);
  EXPECT_EQ(dcl.ddlOpenCorDatabase, &ddlOpenCorDatabase);
  EXPECT_EQ(dcl.ddlCloseCorDatabase, &ddlCloseCorDatabase);
  (void)dclDef;
}

// The server's own start-up session: the global allocation over a fresh
// folder, the login as PUBLIC with the internal receipt (which creates the
// catalog), the open with schema "SYSTEM", the logout and the global free.
class StartUp : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    fs::copy(CORVANE_SUPPORT_FILES, support_.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    db_ = data_.path() + "/";
    std::ofstream(support_.file("corvane.ini"))
        << "[Connection CORV1]\nPort=5001\nSqlTmpPath=" << data_.path() << "\n\n[Database corvane]\nDatabasePath="
        << db_ << "\n";
    harness_setenv(("SUPPORT:" + support_.path() + " CP:512").c_str());
    apiInstallServices();
  }
  void TearDown() override { api_test::Server::reset(); }
  int64_t allocate() { return api_test::Server::allocateOver(data_.path(), db_); }
  struct Reply {
    int64_t rc;
    int64_t receipt;
    std::string hard;
  };
  Reply login() {
    char user[] = "PUBLIC", password[] = "";
    mpasswd pw{};
    pw.username = user;
    pw.password = password;
    pw.receipt = SecInternalReceipt();
    ApiRequest r(6);
    r.q.pvData1 = &pw;
    r.q.iData1Size = sizeof pw;
    r.q.iInteger1 = 0;
    const int64_t rc = r.run();
    return {rc, r.q.lLong1, r.q.stApiCA.acHardError};
  }
  Reply open(int64_t receipt) {
    std::string path = db_, schema = "SYSTEM";
    ApiRequest r(3, receipt);
    r.q.pcString1 = path.data();
    r.q.pcString2 = schema.data();
    const int64_t rc = r.run();
    return {rc, receipt, r.q.stApiCA.acHardError};
  }
  TempDir support_, data_;
  std::string db_;
};

// The server's own start-up session on an empty folder: the global
// allocation, PUBLIC's login with the internal receipt (which creates the
// system database and its catalog), the open of schema SYSTEM, the logout
// and the global free.
TEST_F(StartUp, TheStartUpSessionLogsInAndOpensTheSystemSchema) {
  ASSERT_EQ(allocate(), 256);
  const Reply in = login();
  ASSERT_GE(in.rc, 0) << in.hard;
  EXPECT_NE(in.receipt & SEC_RECEIPT_LOW_BITS, 0);
  const Reply o = open(in.receipt);
  EXPECT_GE(o.rc, 0) << o.hard;
  ApiRequest out(9, in.receipt);
  out.q.lLong1 = in.receipt;
  EXPECT_GE(out.run(), 0);
  EXPECT_EQ(x_usernum, 0);
  EXPECT_GE(ApiRequest(7).run(), 0);
}

}  // namespace
