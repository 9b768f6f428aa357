// The routine lookups over the test catalogue of routine_fake.h.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "server/jastrel/sem/tests/routine_fake.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/testing/standin.h"

namespace {

// Answers routine lookups from a process-wide list that tests fill through fakeRoutine and empty
// through fakeRoutinesReset. ddGetRoutineId turns a schema and name into an id, a result type and
// a parameter count, and that id and count are what ddGetparmsByRid needs to build the parameter
// array. A lookup without a match adds or raises an error through excJump.
struct Routine {
  int64_t id;
  std::string schema, name;
  int64_t resultType;
  std::vector<FakeParm> parms;
};
std::vector<Routine> g_routines;
int64_t g_pins = 0;

std::string upper(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The lookups pin the cache record they read and release it on every path.
struct Pin {
  Pin() { ++g_pins; }
  ~Pin() { --g_pins; }
};

}  // namespace

int64_t fakeRoutine(const std::string& schema, const std::string& name, int64_t resultType,
                    const std::vector<FakeParm>& parms) {
  // Ids follow the list position, so the first is 9000 and the third 9002; they start over after a
  // reset.
  const int64_t id = 9000 + static_cast<int64_t>(g_routines.size());
  g_routines.push_back({id, upper(schema), upper(name), resultType, parms});
  return id;
}

void fakeRoutinesReset() { g_routines.clear(); }
int64_t fakeRoutinePins() { return g_pins; }

int64_t ddGetRoutineId(envblock* envptr, char* RoutineName, char* pszAuthId, int64_t* ptype, int64_t* parmNum) {
  const std::string name = upper(RoutineName), schema = upper(pszAuthId);
  // The caller's buffers receive the upper-cased names. upper never lengthens its text, so the
  // result fits where it came from.
  std::snprintf(RoutineName, name.size() + 1, "%s", name.c_str());
  std::snprintf(pszAuthId, schema.size() + 1, "%s", schema.c_str());
  for (const Routine& r : g_routines) {
    if (r.name != name || r.schema != schema) continue;
    Pin pin;
    *ptype = r.resultType;
    *parmNum = static_cast<int64_t>(r.parms.size());
    return r.id;
  }
  diagAddCond(envptr, "54508", 8, -1, RoutineName, pszAuthId, -1, nullptr);
  excJump(envptr->exceptions, excError(envptr, -265, "routine does not exist in system.routines"));
  excTerminate(nullptr, nullptr);
}

void ddGetparmsByRid(envblock* envptr, int64_t Rid, int64_t iNumofParm, parm_t** astParms) {
  // A routine without parameters still gets an array of one element's size.
  auto* out = static_cast<parm_t*>(hpAlloc(envptr, x_CallHeap, std::max<int64_t>(iNumofParm, 1) * sizeof(parm_t)));
  for (const Routine& r : g_routines) {
    if (r.id != Rid) continue;
    Pin pin;
    XASSERT(static_cast<int64_t>(r.parms.size()) == iNumofParm);
    for (int64_t i = 0; i < iNumofParm; ++i) {
      const std::string& e = r.parms[i].expr;
      char* expr = nullptr;
      if (!e.empty()) {
        // The copy has no closing NUL; the length stored beside it is the only bound.
        expr = static_cast<char*>(hpAlloc(envptr, x_CallHeap, static_cast<int64_t>(e.size())));
        memcpy(expr, e.data(), e.size());
      }
      out[i] = parm_t{r.parms[i].stype, static_cast<int64_t>(e.size()), r.parms[i].mode, expr};
    }
    *astParms = out;
    return;
  }
  excJump(envptr->exceptions, excError(envptr, -267, "parameters not found"));
  excTerminate(nullptr, nullptr);
}
