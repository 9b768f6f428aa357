// Placeholders of the table DDL, each removed by the issue it names.
#include "server/jastrel/ddl/table/ddltable.h"
#include "server/jastrel/ddl/table/tabcommon.h"

// S19c builds the check descriptors (name, condition text). Until then a
// CHECK is recorded with its tree and column only.
void ddlBldCondition(envblock* envptr, const int64_t* rpConst, ddlTabDesc* pstTabDesc, ddlColDesc* pstColDesc,
                     const char* /*pszQuery*/) {
  auto* c = ddltab::heapArray<ddlCheckDesc>(envptr, 1);
  c->pcExpr = reinterpret_cast<char*>(rpConst[3]);
  if (pstColDesc) {
    c->bColumn = true;
    c->shNcols = 1;
    c->pstColName = ddltab::heapArray<ddlColName>(envptr, 1);
    c->pstColName->pszColName = pstColDesc->pszColName;
    c->pstColName->shColid = pstColDesc->shColid;
  }
  c->next = pstTabDesc->pstChkDesc;
  pstTabDesc->pstChkDesc = c;
}
