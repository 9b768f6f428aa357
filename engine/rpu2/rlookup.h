// The cached lookup of rel_info_i, inline for the callers' loops: a cached
// code of a user object is answered from the calling connection's caches
// without a call into the layer.
#pragma once

#include "engine/rpu2/rpuint.h"

// What rel_lookup_info does once neither the cached value nor a constant has
// answered, with the caller's environment (null: none).
EID rel_lookup_info_miss(RPU_ENV* env, GID gen, EID obj, ARG what);

// Member m of obj's node in one cache, or RPU_UNSET without a node (also where
// a node points to itself: rel_hashtab_op reports that).
template <class Node, UINT N>
inline EID rel_cache_value(const UINT* tab, const Node (&nodes)[N], EID Node::*key, EID obj, EID Node::*m) {
  for (UINT cur = tab[obj % N]; cur < N;) {
    const Node& n = nodes[cur];
    if (n.*key == obj) return n.*m;
    if (n.pnext == cur) return RPU_UNSET;
    cur = n.pnext;
  }
  return RPU_UNSET;
}
// Whether a cache node has a member for what.
inline constexpr bool rel_is_cached_code(ARG what) {
  switch (what) {
    case 273: case 276: case 287: case 353: case 305: case 306: case 308: case 309:
    case 257: case 258: case 338: case 339: case 342: case 343: return true;
    default: return false;
  }
}
// The cached value of what (rel_is_cached_code) of a user object (above the
// system numbers), or RPU_UNSET where the cache may not be used or does not
// hold it.
inline EID rel_cached_info(const RPU_ENV* e, GID gen, EID obj, ARG what) {
  if (e == nullptr || (gen != 0 && gen != e->gen) || e->user_cache_outdatef ||
      (e->conn_gcing_mode != 0 && what != 309 && what != 258))
    return RPU_UNSET;
  const auto rel = [&](EID REL_REL_NODE::*m) { return rel_cache_value(e->rel_rel_hashtab, e->rel_rels, &REL_REL_NODE::rel, obj, m); };
  const auto att = [&](EID REL_ATT_NODE::*m) { return rel_cache_value(e->rel_att_hashtab, e->rel_atts, &REL_ATT_NODE::att, obj, m); };
  const auto dom = [&](EID REL_DOM_NODE::*m) { return rel_cache_value(e->rel_dom_hashtab, e->rel_doms, &REL_DOM_NODE::dom, obj, m); };
  const auto key = [&](EID REL_KEY_NODE::*m) { return rel_cache_value(e->rel_key_hashtab, e->rel_keys, &REL_KEY_NODE::key, obj, m); };
  switch (what) {
    case 273: return rel(&REL_REL_NODE::otype);
    case 276: case 353: return rel(&REL_REL_NODE::mask);
    case 287: return rel(&REL_REL_NODE::ver);
    case 305: return att(&REL_ATT_NODE::otype);
    case 306: return att(&REL_ATT_NODE::col);
    case 308: return att(&REL_ATT_NODE::dom);
    case 309: return att(&REL_ATT_NODE::rel);
    case 257: return dom(&REL_DOM_NODE::otype);
    case 258: return dom(&REL_DOM_NODE::col);
    case 343: return key(&REL_KEY_NODE::fkndx);
    case 338: return key(&REL_KEY_NODE::rel);
    case 339: return key(&REL_KEY_NODE::enabled);
    case 342: return key(&REL_KEY_NODE::deferred);
    default: return RPU_UNSET;
  }
}

// rel_info_i past its cached codes of user objects.
EID rel_info_i_full(GID gen, EID obj, ARG what);
inline EID rel_info_i(GID gen, EID obj, ARG what) {
  if (!rel_is_cached_code(what) || obj <= RPU_NSYSATTS) return rel_info_i_full(gen, obj, what);
  auto* e = static_cast<RPU_ENV*>(col_envptr());
  if (const EID v = rel_cached_info(e, gen, obj, what); v != RPU_UNSET) return v;
  return rel_lookup_info_miss(e, gen, obj, what);
}

// Validating an attribute for reading answers a cached type of a user
// attribute that is neither a system one nor materialized inline: such an
// attribute exists (its node does), and reading it needs no further check.
inline EID rel_valid_att(RID rel, AID att, ARG optype) {
  if (rel == 0 && (optype == 67 || optype == 68) && att > RPU_NSYSATTS && att <= RPU_MAXID) {
    const EID t = rel_cached_info(static_cast<const RPU_ENV*>(col_envptr()), 0, att, 305);
    if (!rpu_is_status(t) && (t & (OT_GLOBAL | OT_PERGEN | OT_MATERIALIZED)) == 0) return t;
  }
  return rel_valid_att_full(rel, att, optype);
}
