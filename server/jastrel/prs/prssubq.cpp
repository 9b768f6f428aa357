// The expression tests walk with the shared tree walker, whose descent keeps
// its frames on the heap: an argument of a hundred thousand terms costs no
// thread stack.
#include "server/jastrel/prs/prssubq.h"

#include "server/jastrel/sem/semwalk.h"

namespace {

// The walk's data record: the base of based links first, then the answer.
struct Find {
  int64_t base = 0;
  semNodeType_t wanted;
  bool found = false;
};

semWalkDir_t prsFind(char*, semNodeType_t eType, char*, semNodeType_t, XLONG*, semOrder_t, void* pInfo) {
  auto* f = static_cast<Find*>(pInfo);
  if (!f->found && eType == f->wanted) f->found = true;
  return f->found ? semStopDescent : semContinue;
}

bool contains(envblock* envptr, int64_t expr, semNodeType_t wanted) {
  if (!expr) return false;
  Find f{0, wanted};
  semWalkTree(envptr, reinterpret_cast<char*>(expr), semEXPR, prsFind, &f, semPreOrder, semBasedPtr, nullptr);
  return f.found;
}

}  // namespace


bool ExprHasWindowExpr(envblock* envptr, int64_t ExprNode) { return contains(envptr, ExprNode, window_expr); }

bool ProjHasWindowExpr(envblock* envptr, int64_t ProjNode) {
  if (!ProjNode) return false;
  for (int64_t item = reinterpret_cast<const int64_t*>(ProjNode)[select_item_rpProjList]; item;
       item = reinterpret_cast<const int64_t*>(item)[sel_setname_next]) {
    const auto* w = reinterpret_cast<const int64_t*>(item);
    if (w[sel_setname_tag] == 3000 && ExprHasWindowExpr(envptr, w[sel_setname_rpExpr])) return true;
  }
  return false;
}

bool ExprHasSelFun(envblock* envptr, int64_t ExprNode) { return contains(envptr, ExprNode, sel_fun_in_expr); }
