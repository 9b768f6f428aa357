#include "server/jastrel/sem/tree/semreferr.h"

#include <cctype>
#include <cstring>
#include <string>

#include "server/jastrel/util/except.h"
#include "server/jastrel/util/diagmng.h"

void semFoundFieldRefError(envblock* envptr, const tnode* pstTNode) {
  std::string text = "  Field: ";
  if (pstTNode->uSchemaName) text += std::string(pstTNode->uSchemaName) + ".";
  if (pstTNode->corrname) text += std::string(pstTNode->corrname) + ".";
  text += std::string(pstTNode->symbol, strnlen(pstTNode->symbol, sizeof pstTNode->symbol));
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  diagAddCond(envptr, SQLSTATE_BAD_VALUE_USE, 6, 0, nullptr, nullptr, 0, text.c_str());
  excJump(envptr->exceptions, excError(envptr, -9, text.c_str()));
  excTerminate(nullptr, nullptr);
}

void semFoundTableRefError(envblock* envptr, const char* pszAuthId, const char* pszTable) {
  std::string name = pszAuthId && *pszAuthId ? std::string(pszAuthId) + "." : std::string();
  name += pszTable ? pszTable : "";
  const size_t n = name.size() < ERRVL_LEN - 1 ? name.size() : ERRVL_LEN - 1;
  memcpy(envptr->errvl1, name.data(), n);
  envptr->errvl1[n] = '\0';
  diagAddCond(envptr, SQLSTATE_UNKNOWN_TABLE, 10, 0, pszTable, pszAuthId, 0, nullptr);
  excJump(envptr->exceptions, excError(envptr, -34, "correlation name not found"));
  excTerminate(nullptr, nullptr);
}
