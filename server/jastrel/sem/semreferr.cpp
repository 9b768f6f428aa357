/*
 * Builds the field's name from the parts its node has, records it as a condition and raises the
 * error with the same text.
 */
#include "server/jastrel/sem/semreferr.h"

#include <cctype>
#include <string>

#include "server/jastrel/util/except.h"
#include "server/jastrel/util/standin.h"

void semFoundFieldRefError(envblock* envptr, const tnode* pstTNode) {
  std::string text = "  Field: ";
  if (pstTNode->uSchemaName) text += std::string(pstTNode->uSchemaName) + ".";
  if (pstTNode->corrname) text += std::string(pstTNode->corrname) + ".";
  text += pstTNode->symbol;
  // The cast to unsigned char matters: toupper is undefined for negative values other than EOF.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  diagAddCond(envptr, "22014", 6, -1, nullptr, nullptr, -1, text.c_str());
  excJump(envptr->exceptions, excError(envptr, -9, text.c_str()));
}
