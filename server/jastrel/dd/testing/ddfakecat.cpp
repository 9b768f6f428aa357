// Canned catalog rows: catRunQuery answers the first row whose inputs match.
#include "server/jastrel/dd/testing/ddfakecat.h"

#include <cstdarg>
#include <map>
#include <memory>
#include <utility>

#include "server/jastrel/api/api.h"
#include "server/jastrel/cat/cat.h"
#include "server/jastrel/util/capblob.h"
#include "server/jastrel/util/except.h"

namespace {

// A row matches only when its inputs equal the call's inputs in number, order and value. Its
// outputs are copied by position.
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
    // Widths other than 2 and 4 are taken as 8 bytes.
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

// An open multi-row query: the rows it answers and where they are copied.
struct Open {
  // Callers hold a pointer to this member, so the object lives behind a unique_ptr and keeps its
  // address when the map changes.
  QueryHandle handle{};
  std::vector<Row> rows;
  size_t next = 0;
  std::vector<std::pair<void*, int>> targets;
};
struct OpenQueries {
  std::map<int64_t, std::unique_ptr<Open>> bySlot;
  // Slot numbers count up and are not reused before a reset.
  int64_t nextSlot = 0;
  int64_t released = 0;
};
OpenQueries& open() {
  static OpenQueries o;
  return o;
}

std::map<int64_t, std::vector<ddFakeCatCall>>& calls() {
  static std::map<int64_t, std::vector<ddFakeCatCall>> c;
  return c;
}

// The inputs after the input count, each a type code, a pointer and a width;
// a blob (binaryT) is a CapBlobData without a width and counts as its size.
std::vector<int64_t> inputs(va_list& ap, int64_t nIn, std::string* blob) {
  // The argument list comes by reference, so the caller goes on reading at the output count, right
  // after the last input.
  std::vector<int64_t> in;
  for (int64_t i = 0; i < nIn; ++i) {
    const auto type = static_cast<WdbDataType>(va_arg(ap, unsigned int));
    const void* p = va_arg(ap, const void*);
    if (type == binaryT) {
      const auto* b = static_cast<const CapBlobData*>(p);
      if (blob && b->pcData && b->liBytes > 0) blob->assign(b->pcData, static_cast<size_t>(b->liBytes));
      // Only the size takes part in matching: two different blobs of 5 bytes both match a row
      // registered with 5.
      in.push_back(b->liBytes);
      // No width follows a blob, so reading one here would shift every later argument.
      continue;
    }
    in.push_back(get(p, va_arg(ap, int)));
  }
  return in;
}

}  // namespace

void ddFakeCatRow(int64_t queryId, std::vector<int64_t> in, std::vector<int64_t> out) {
  rows()[queryId].push_back({std::move(in), std::move(out)});
}

void ddFakeCatReset() {
  rows().clear();
  runs().clear();
  calls().clear();
  // This destroys the queries still open, so handles obtained earlier must not be used afterwards.
  // Slot numbers and the released count restart at 0.
  open() = OpenQueries{};
}

int64_t ddFakeCatRuns(int64_t queryId) { return runs()[queryId]; }

std::vector<ddFakeCatCall> ddFakeCatCalls(int64_t queryId) { return calls()[queryId]; }

int64_t ddFakeCatOpen() { return static_cast<int64_t>(open().bySlot.size()); }

int64_t ddFakeCatReleased() { return open().released; }

TID catRunQuery(envblock* env, int64_t queryId, int64_t nIn, ...) {
  // Counted before matching, so a run that finds no row counts too.
  ++runs()[queryId];
  va_list ap;
  va_start(ap, nIn);
  ddFakeCatCall call;
  const std::vector<int64_t> in = inputs(ap, nIn, &call.blob);
  call.in = in;
  calls()[queryId].push_back(std::move(call));
  const Row* found = nullptr;
  for (const Row& r : rows()[queryId])
    if (r.in == in) {
      // The first match in registration order wins, so a second row with the same inputs is seen
      // only by catRunQueryMultRows.
      found = &r;
      break;
    }
  if (found) {
    const int nOut = va_arg(ap, int);
    // The shorter of the two lists decides. With three outputs asked and a row holding {7, 8}, the
    // first two are set and the third keeps its value.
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

QUERYH catRunQueryMultRows(envblock* env, int64_t queryId, int64_t nIn, ...) {
  ++runs()[queryId];
  va_list ap;
  va_start(ap, nIn);
  const std::vector<int64_t> in = inputs(ap, nIn, nullptr);
  auto o = std::make_unique<Open>();
  // Rows are copied, so rows registered while the query is open do not change what it answers.
  for (const Row& r : rows()[queryId])
    if (r.in == in) o->rows.push_back(r);
  if (!o->rows.empty()) {
    const int nOut = va_arg(ap, int);
    for (int i = 0; i < nOut; ++i) {
      va_arg(ap, unsigned int);
      void* p = va_arg(ap, void*);
      // Only the addresses are kept here; the caller's variables must outlive the last
      // catGetNextRow.
      o->targets.emplace_back(p, va_arg(ap, int));
    }
  }
  va_end(ap);
  env->rows = o->rows.size();
  // Without a matching row nothing is opened, and catGetNextRow answers false for the null handle.
  if (o->rows.empty()) return nullptr;
  OpenQueries& q = open();
  o->handle.lSlot = q.nextSlot++;
  o->handle.lRows = static_cast<int64_t>(o->rows.size());
  o->handle.bFirstRow = 1;
  // Taken before the move below empties o; the object itself stays where it is.
  QUERYH h = &o->handle;
  q.bySlot.emplace(h->lSlot, std::move(o));
  return h;
}

bool catGetNextRow(envblock* /*env*/, QUERYH handle) {
  if (!handle) return false;
  auto it = open().bySlot.find(handle->lSlot);
  XASSERT(it != open().bySlot.end());
  if (it == open().bySlot.end()) return false;
  Open& o = *it->second;
  // The end is noticed one call after the last row: with two rows, the third call erases the query
  // and answers false. The handle dies with it and must not be passed again.
  if (o.next == o.rows.size()) {
    open().bySlot.erase(it);
    return false;
  }
  const Row& r = o.rows[o.next++];
  for (size_t i = 0; i < o.targets.size() && i < r.out.size(); ++i) put(o.targets[i].first, o.targets[i].second, r.out[i]);
  o.handle.bFirstRow = 0;
  return true;
}

namespace {

void release(envblock* /*env*/, int64_t slot, int64_t /*client*/) {
  XASSERT(open().bySlot.count(slot) == 1);
  // Erasing frees the handle as well. A query read to its end is already gone, so releasing it
  // would fail the check above.
  open().bySlot.erase(slot);
  ++open().released;
}

catServices servicesOfTheDouble() {
  catServices t{};
  t.qepQdFreeQep = release;
  return t;
}

}  // namespace

// Only the release of an unfinished query is asked of this double's table.
const catServices& catUp() {
  static const catServices t = servicesOfTheDouble();
  return t;
}
