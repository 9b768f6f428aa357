#include "server/jastrel/ddl/sysdb/testing/neighbours.h"

#include "server/jastrel/ddl/ddl.h"
#include "server/jastrel/util/dbfile.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/standin.h"

SysDbNeighbours& sysDbNeighbours() {
  static SysDbNeighbours n;
  return n;
}

const char* utlDataFileExt(int64_t fileNo) { return fileNo == 0 ? ".cd0" : ".cdx"; }

void ddlDelConstraint(envblock* env, const char* type, int64_t ConstrId) {
  if (sysDbNeighbours().deleteFails) {
    diagAddCond(env, "42000", 0, 0, "T", "SALES", 0, "cannot delete");
    excJump(env->exceptions, excError(env, -1, "cannot delete"));
  }
  sysDbNeighbours().deleted.push_back({type, ConstrId});
}

void ddlInitModDbInfo(envblock*, ModifyDatabaseInfo* info) { sysDbNeighbours().initDbId = info->DbId; }

int64_t ddlcreatdb(envblock*, ModifyDatabaseInfo* info) {
  sysDbNeighbours().created.push_back({info->pszDatabasePath, info->pszDatabaseName});
  return sysDbNeighbours().createResult;
}
