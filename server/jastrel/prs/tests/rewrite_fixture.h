// Golden before-and-after trees of the parse-tree rewrites: each case is
// parsed, dumped, rewritten and dumped again; a refusal shows its code,
// SQLSTATE, object kind and text. CORVANE_GOLDEN_UPDATE=1 rewrites the files
// for review instead of comparing.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "server/jastrel/prs/tests/golden_file.h"
#include "server/jastrel/prs/tests/grammar_cases.h"
#include "server/jastrel/prs/tests/tree_dump.h"

class RewriteGolden : public Grammar {
 protected:
  // Raised code, 0 when none; the condition is in standinLastCond().
  int64_t guarded(const std::function<void()>& f) {
    int64_t raised = 0;
    excStatus_t st;
    excTry(
        env_.exceptions, st, f,
        [&](excStatus_t& x) {
          raised = reinterpret_cast<struct excERROR*>(x.peType)->error;
          x.peType = nullptr;
        },
        excNoFinally);
    return raised;
  }

  static std::string dumpTree(const void* root) {
    treedump::Dumper d;
    d.tree(root);
    return d.out;
  }

  // One case: the tree before, then the tree after the rewrite or the refusal.
  std::string one(const std::string& text, const std::function<void(int64_t* root)>& rewrite) {
    Outcome o = run(text);
    std::string s = "== " + text + "\n";
    if (o.raised) return s + "parse refused " + std::to_string(o.raised) + " " + o.message + "\n";
    auto* root = const_cast<int64_t*>(roots().back());
    s += dumpTree(root);
    int64_t raised = guarded([&] { rewrite(root); });
    if (raised) {
      const StandinCond& c = standinLastCond();
      return s + "-- refused " + std::to_string(raised) + " " + c.sqlstate + " kind " + std::to_string(c.objtype) +
             " " + c.text + "\n";
    }
    return s + "-- after\n" + dumpTree(root);
  }

  void check(const char* family, const std::string& all) { checkGolden(family, all); }
};
