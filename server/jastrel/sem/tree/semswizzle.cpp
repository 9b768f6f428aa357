#include "server/jastrel/sem/tree/semswizzle.h"

#include "server/jastrel/util/except.h"

namespace {

void swizzle(envblock* envptr, char* pcRoot, MOB Mob, semNodeType_t eType) {
  if (mobFragments(Mob) <= 1) return;
  semSwizzleInfo info{Mob, envptr};
  semWalkTreeWithAggrList(envptr, pcRoot, eType, semSwizzle, &info, semPreOrder, semRelativePtr);
}

}  // namespace

void semSwizzleTree(envblock* envptr, char* pcRoot, MOB Mob) { swizzle(envptr, pcRoot, Mob, semROOT); }

void semSwizzleExpression(envblock* envptr, char* pcRoot, MOB Mob) { swizzle(envptr, pcRoot, Mob, semANYTHING); }

semWalkDir_t semSwizzle(char* pcNode, semNodeType_t eType, char* pcParent, semNodeType_t eParent, XLONG* pcLink,
                        semOrder_t eMode, void* pInfo) {
  XASSERT(eMode == semPreOrder);
  auto* info = static_cast<semSwizzleInfo*>(pInfo);
  auto* parent = reinterpret_cast<XLONG*>(pcParent);
  // The walker visits a range's shared bound once, through the high word.
  const bool mirrored =
      eParent == semPREDRANGE && parent[semPREDRANGE_rpLoValue] == parent[semPREDRANGE_rpHiValue];
  const XLONG style = x_astNodeInfo[static_cast<size_t>(eType)].sFlags;
  const bool aggrUnderProj = eType == semAGGRNODE && eParent == semPROJAGG;
  // Each link is rewritten once: by the visit of its target as a concrete type.
  if ((eType == semASL || aggrUnderProj || (style != VIRTUAL_NODE && style != SELF_NODE)) && pcParent && pcLink) {
    XASSERT(mobAddrCheck(info->Mob, pcNode));
    *pcLink = mobDiff(info->envptr, info->Mob, pcParent, pcNode);
    if (mirrored) {
      XASSERT(*pcLink == parent[semPREDRANGE_rpHiValue]);
      parent[semPREDRANGE_rpLoValue] = parent[semPREDRANGE_rpHiValue];
    }
  }
  if (eType == semASL || eType == semSUBQUERYEXPR || eType == semREDUNDANT || aggrUnderProj) return semStopDescent;
  return semContinue;
}
