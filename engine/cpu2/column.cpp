// The column root's tidy-up at mount and dismount: temporary objects found
// and removed, the root's vectors extended, the highest id and the free
// list recomputed.
#include <algorithm>
#include <vector>

#include "engine/bit/bit.h"
#include "engine/cmp/cmp.h"
#include "engine/cpu2/cpuint.h"
#include "engine/tst/tdebug.h"

namespace {

constexpr ELT kMapStep = 262143;  // a map grows to multiples of this
constexpr ELT kCmpStep = 131071;  // any other vector, of this
constexpr UINT kBatch = 4096;     // free-list positions per cast

// Every attribute word of the root, by id (index id - 1).
std::vector<MVAL> attr_words(CPU_ENV* env) {
  VID a = vec_get(env->DB_ROOTVEC, DBR_ATTRS);
  std::vector<MVAL> v = map_values(a);
  vec_release(a);
  return v;
}

// Clears the delta's link to its base: its element (the base's id), and
// its bit in the base's element (a bit vector of the base's deltas, which
// is atomic while it holds one id).
void clear_basecol(CPU_ENV* env, CID delta) {
  VID d = vec_get(env->DB_ROOTVEC, DBR_DELTAS);
  if (delta <= c_length(d)) {
    const UBINT base = vtoi(d, delta);
    if (base != 0 && base <= c_length(d)) {
      VID b = vec_get(d, base);
      bit_setclr(b, delta, 0);
      vec_release(b);
    }
    itov(d, delta, 0);
  }
  vec_release(d);
}

}  // namespace

ELT col_expand_vec(CVID svec) {
  const bool map = vec_logic_type(svec) == MAP_TYPE;
  const ELT len = map ? map_length(svec) : c_length(svec);
  const ELT step = map ? kMapStep : kCmpStep;
  if (len == 0 || len % step == 0) return 0;
  const ELT add = step - len % step;
  insertelt(svec, len + 1, add);
  return add;
}

void col_get_temps(CPU_ENV* env, CVID objsel, std::vector<CID>* ids) {
  const std::vector<MVAL> attrs = attr_words(env);
  std::vector<BITS> list;
  for (size_t i = 0; i < attrs.size(); i++)
    if (attrs[i] != 0 && ((attrs[i] >> ATTR_SCOPE_SHIFT) & 0xF) == 3) list.push_back(i + 1);
  if (objsel) cast_int2bit(objsel, list.data(), static_cast<UINT>(list.size()), 0);
  if (ids) ids->assign(list.begin(), list.end());
}

void col_remove_temp(CPU_ENV* env, CID id) {
  if (id <= c_length(env->COL_ROOTVEC)) {
    VID crv = vec_get(env->COL_ROOTVEC, id);
    vec_remove(crv, 2);
    vec_release(crv);
  }
  VID a = vec_get(env->DB_ROOTVEC, DBR_ATTRS);
  if (id <= map_length(a)) {
    if (map_get(a, id) & ATTR_HASBASE) clear_basecol(env, id);
    map_put(a, id, 0);
  }
  vec_release(a);
  VID f = vec_get(env->DB_ROOTVEC, DBR_FREE);
  bit_setclr(f, id, 1);
  vec_release(f);
}

CID col_used_max(CPU_ENV* env) {
  const std::vector<MVAL> attrs = attr_words(env);
  CID id = std::min<CID>(attrs.size(), c_length(env->COL_ROOTVEC));
  while (id > 0 && attrs[id - 1] == 0) id--;
  return id;
}

void col_mount_tidy(CPU_ENV* env) {
  std::vector<CID> temps;
  col_get_temps(env, nullptr, &temps);
  for (CID id : temps) {
    COL_TRACE(6, "col_mount(): REMOVE'ing TEMP: %lu\n", static_cast<unsigned long>(id));
    col_remove_temp(env, id);
  }
  VID a = vec_get(env->DB_ROOTVEC, DBR_ATTRS);
  col_expand_vec(a);
  vec_release(a);
  VID k = vec_get(env->DB_ROOTVEC, DBR_LOCKS);
  map_zero(k);
  col_expand_vec(k);
  vec_release(k);
  VID d = vec_get(env->DB_ROOTVEC, DBR_DELTAS);
  col_expand_vec(d);
  vec_release(d);
  col_expand_vec(env->COL_ROOTVEC);

  cdata.col_maxcid = col_used_max(env);
  COL_TRACE(6, "col_mount(): max CID: %lu\n", static_cast<unsigned long>(cdata.col_maxcid.load()));

  // The free list: exactly the ids of the object vector that no object uses
  // (the ids the extension added among them).
  const std::vector<MVAL> attrs = attr_words(env);
  const ELT len = c_length(env->COL_ROOTVEC);
  VID f = vec_get(env->DB_ROOTVEC, DBR_FREE);
  BITS batch[kBatch];
  UINT n = 0;
  bool first = true;
  for (ELT id = 1; id <= len; id++) {
    if (id <= attrs.size() && attrs[id - 1] != 0) continue;
    batch[n++] = id;
    if (n == kBatch) {
      cast_int2bit(f, batch, n, first ? 0 : 1);
      first = false;
      n = 0;
    }
  }
  if (n || first) cast_int2bit(f, batch, n, first ? 0 : 1);
  vec_release(f);
}
