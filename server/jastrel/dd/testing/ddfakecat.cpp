// Canned catalog rows: catRunQuery answers the first row whose inputs match.
#include "server/jastrel/dd/testing/ddfakecat.h"

#include <cstdarg>
#include <map>

#include "server/jastrel/cat/cat.h"

namespace {

struct Row {
  std::vector<int64_t> in, out;
};
std::map<int64_t, std::vector<Row>>& rows() {
  static std::map<int64_t, std::vector<Row>> r;
  return r;
}
std::map<int64_t, int64_t>& runs() {
  static std::map<int64_t, int64_t> r;
  return r;
}

// An integer argument of the given width.
void put(void* target, int width, int64_t v) {
  switch (width) {
    case 2: *static_cast<int16_t*>(target) = static_cast<int16_t>(v); break;
    case 4: *static_cast<int32_t*>(target) = static_cast<int32_t>(v); break;
    default: *static_cast<int64_t*>(target) = v; break;
  }
}
int64_t get(const void* source, int width) {
  switch (width) {
    case 2: return *static_cast<const int16_t*>(source);
    case 4: return *static_cast<const int32_t*>(source);
    default: return *static_cast<const int64_t*>(source);
  }
}

}  // namespace

void ddFakeCatRow(int64_t queryId, std::vector<int64_t> in, std::vector<int64_t> out) {
  rows()[queryId].push_back({std::move(in), std::move(out)});
}

void ddFakeCatReset() {
  rows().clear();
  runs().clear();
}

int64_t ddFakeCatRuns(int64_t queryId) { return runs()[queryId]; }

TID catRunQuery(envblock* env, int64_t queryId, int64_t nIn, ...) {
  ++runs()[queryId];
  va_list ap;
  va_start(ap, nIn);
  std::vector<int64_t> in;
  for (int64_t i = 0; i < nIn; ++i) {
    va_arg(ap, unsigned int);
    const void* p = va_arg(ap, const void*);
    in.push_back(get(p, va_arg(ap, int)));
  }
  const Row* found = nullptr;
  for (const Row& r : rows()[queryId])
    if (r.in == in) {
      found = &r;
      break;
    }
  if (found) {
    const int nOut = va_arg(ap, int);
    for (int i = 0; i < nOut && i < static_cast<int>(found->out.size()); ++i) {
      va_arg(ap, unsigned int);
      void* p = va_arg(ap, void*);
      put(p, va_arg(ap, int), found->out[static_cast<size_t>(i)]);
    }
  }
  va_end(ap);
  env->rows = found ? 1 : 0;
  return found ? 1 : 0;
}

QUERYH catRunQueryMultRows(envblock* /*env*/, int64_t queryId, int64_t /*nIn*/, ...) {
  ++runs()[queryId];
  return nullptr;
}

bool catGetNextRow(envblock* /*env*/, QUERYH /*handle*/) { return false; }
