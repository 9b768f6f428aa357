// Builders: ascending position lists into bit vectors. One pass over the
// list; a run of consecutive positions becomes one unit.
#include <bit>
#include <cstring>

#include "engine/bit/bit.h"
#include "engine/bit/bmap.h"
#include "engine/cmp/cmp.h"
#include "engine/mm/mm.h"
#include "engine/sort/sort.h"
#include "engine/tst/terror.h"

namespace {

enum Way { PACKED, DIRECT, THROUGH_PENDING };

// Run coding: prev is the last position written, len the ones of the run
// now open. The direct way keeps the generator's write pointer and counts
// in the coder while it writes bytes of its own (stores through the byte
// pointer would otherwise reload them from the generator at every unit),
// and hands them back around each call of the generator.
struct Coder {
  BGEN* g;
  Way way;
  POSN prev = 0;
  BITS len = 0;
  ELT count = 0;
  BYTE* genp = nullptr;
  BYTE* genend = nullptr;
  POSN bits = 0;
  BITS ones = 0;
  UINT last = 0;
  bool fast = false;

  Coder(BGEN* gen, Way w) : g(gen), way(w) { load(); }
  void load() {
    fast = way == DIRECT && !g->pack_buffer;
    genp = g->genp;
    genend = g->genend;
    bits = g->curr_bits;
    ones = g->curr_ones;
    last = g->last_descr;
  }
  void store() {
    if (way != DIRECT) return;
    g->genp = genp;
    g->curr_bits = bits;
    g->curr_ones = ones;
    g->last_descr = last;
  }
  [[gnu::always_inline]] void unit(UINT gender, BITS l) {
    switch (way) {
      case PACKED: put_impulse(g, gender, l); break;
      case DIRECT:
        // put_direct's common cases inline: nothing pending and room for
        // a byte of its own or a long form.
        if (fast && genp + 9 <= genend) {
          BYTE* at = genp;
          if (l <= 31) {
            *at = static_cast<BYTE>(0x40 | gender << 5 | (l - 2));
            genp++;
            last = *at;
          } else {
            // The length bytes as one word: the room checked holds it, and
            // what lies past the form is overwritten or never part of the code.
            const UINT nb = bit_long_bytes(l);
            *at = static_cast<BYTE>(gender << 5 | (nb - 1));
            static_assert(std::endian::native == std::endian::little, "length bytes are stored least significant first");
            std::memcpy(at + 1, &l, sizeof l);
            genp += nb + 1;
            last = *at;
          }
          bits += l;
          ones += gender ? l - 1 : 1;
        } else {
          store();
          put_direct(g, gender, l);
          load();
        }
        break;
      default: put_unit(g, gender, l);
    }
  }
  [[gnu::always_inline]] void add(POSN p) {
    if (p <= prev) return;  // a repeat, or 0 at the start
    const POSN del = p - prev;
    count++;
    if (del == 1) {
      len++;
    } else if (del == 2) {
      if (len) {
        unit(1, len + 1);
        len = 1;
      } else {
        unit(0, 2);
      }
    } else {
      if (len) {
        unit(1, len + 1);
        unit(0, del - 1);
      } else {
        unit(0, del);
      }
      len = 0;
    }
    prev = p;
  }
  void finish() {
    if (len) unit(1, len + 1);
    len = 0;
  }
  // From position i on, the positions at least 2 past the one before
  // (sparse tuples: each a unit of zeros ending in its one), written
  // while no run is open and the room lasts, by a loop that holds all it
  // needs in registers. Returns where it stopped, for add to go on.
  template <class Get>
  UINT sparse(UINT i, UINT n, Get& get) {
    if (!fast || len) return i;
    BYTE* p = genp;
    const BYTE* lim = genend - 9;
    POSN at = prev, b = bits;
    UINT d = last;
    const UINT from = i;
    for (; i < n && p <= lim; i++) {
      const POSN q = get(i);
      if (q <= at + 1) break;
      const BITS l = q - at;
      if (l <= 31) {
        d = static_cast<BYTE>(0x40 | (l - 2));
        *p++ = static_cast<BYTE>(d);
      } else {
        const UINT nb = bit_long_bytes(l);
        d = nb - 1;
        *p = static_cast<BYTE>(d);
        std::memcpy(p + 1, &l, sizeof l);  // as in unit: the room holds the word
        p += nb + 1;
      }
      b += l;
      at = q;
    }
    count += i - from;
    ones += i - from;
    genp = p;
    prev = at;
    bits = b;
    last = d;
    return i;
  }
};

Way way_for(CVID bit) { return pool_temporary(bit->pool) ? DIRECT : PACKED; }

template <class Get>
ELT build(CVID bit, Way way, UINT n, Get get) {
  Coder k{gen_open(bit, GEN_DIRECT), way};
  for (UINT i = k.sparse(0, n, get); i < n; i = k.sparse(i, n, get)) k.add(get(i++));
  k.finish();
  k.store();
  gen_close(k.g);
  return k.count;
}

// Extends a compressed bit from position p0 on, p0 at or beyond its end,
// its reader open and moved to p0: the head stays, a run of ones reaching
// p0 continues.
template <class Get>
void extend(CVID bit, UINT n, Get get) {
  CTXREG* c = bit->ctxreg;
  Coder k{gen_open(bit, GEN_IN_PLACE), THROUGH_PENDING};
  BGEN* g = k.g;
  if ((g->cbne_SRG & 4) && (g->cbne_SRG & 3) == VRG_ONES) {
    k.len = g->cbne_len;
    g->cbne_SRG = 0;
    g->cbne_len = 0;
  }
  k.prev = c->bit_index - 1;
  for (UINT i = 0; i < n; i++) k.add(get(i));
  k.finish();
  gen_flush(g, c);
}

// Adds ascending positions to what bit holds: an atomic value below them
// leads the new code, a compressed bit ending before them is extended, and
// anything else is built apart and ORed in.
template <class Get>
void add_positions(CVID bit, UINT n, Get get) {
  UINT i = 0;
  while (i < n && get(i) == 0) i++;
  if (i == n) return;
  auto rest = [&](UINT j) { return get(i + j); };
  const POSN t = get(i);
  if (bit->vtype == ATOMIC_TYPE && bit->vvalue < t) {
    const POSN v = bit->vvalue;
    build(bit, way_for(bit), n - i + 1, [&](UINT j) { return j == 0 ? v : rest(j - 1); });
    return;
  }
  if (bit->vtype != ATOMIC_TYPE) {
    // One walk to the end serves the test and the append.
    CTXREG* c = bit->ctxreg;
    breg_open(c);
    if (breg_iseov(c, t)) {
      extend(bit, n - i, rest);
      return;
    }
    breg_close(c);
  }
  bit->ctx_valid = 0;
  VID old = vec_gettemp(bit->dbcnum);
  vec_move(old, bit);
  build(bit, way_for(bit), n - i, rest);
  bit_boolop(bit, bit, old, BOOL_OR);
  vec_freetemp(old);
}

}  // namespace

void cast_int2bit(CVID bit, const BITS* list, UINT N, UINT appendf) {
  auto get = [list](UINT i) { return list[i]; };
  if (appendf && !(bit->vtype == ATOMIC_TYPE && bit->vvalue == 0)) {
    add_positions(bit, N, get);
    return;
  }
  build(bit, way_for(bit), N, get);
}

void cast_ary2bit_s4(CVID bit, const SORTWORK4* list, UINT first, UINT final) {
  if (final > first) add_positions(bit, final - first, [list, first](UINT i) { return POSN{list[first + i].tid}; });
}

void cast_ary2bit_s8(CVID bit, const SORTWORK8* list, UINT first, UINT final) {
  if (final > first) add_positions(bit, final - first, [list, first](UINT i) { return POSN{list[first + i].tid}; });
}

void cast_ary2bit_u4(CVID bit, const UINT* list, UINT N) {
  if (N) add_positions(bit, N, [list](UINT i) { return POSN{list[i]}; });
}

void ary2bit_u4(CVID bit, const UINT* list, UINT N) {
  build(bit, DIRECT, N, [list](UINT i) { return POSN{list[i]}; });
}

ELT ary2bit_s4(CVID bit, const SORTWORK4* list, UINT N) {
  return build(bit, DIRECT, N, [list](UINT i) { return POSN{list[i].eid}; });
}

ELT ary2bit_s8(CVID bit, const SORTWORK8* list, UINT N) {
  return build(bit, DIRECT, N, [list](UINT i) { return POSN{list[i].eid}; });
}

void map2bit_mis(CVID bit, CVID map) {
  vec_atomic(bit, 0);
  const ELT n = map_length(map);
  if (n == 0) return;
  if (n == 1) {
    vec_atomic(bit, map_get(map, 1));
    return;
  }
  // Element numbers in, their ascending values out, appended batch by
  // batch; a large segmented map is read ahead up to 8 batches in front.
  UINT C;
  UBINT* buf = cast_batchbuf(bit->dbcnum, &C);
  VID all = nullptr;
  ELT asked = 0;
  auto ask = [&] {
    if (all && asked < n) map_rah(map, all, asked + 1, C);
    asked += C;
  };
  if (map->vtype == CONNECT_TYPE && !(map->vflag & FETCHED_VFLAG) && n > 0xA00000) {
    all = vec_gettemp(bit->dbcnum);
    bit_mask(all, 1, n);
    for (int i = 0; i < 8 && asked < n; i++) ask();
  }
  CTXREG* c = map->ctxreg;
  mreg_open(c);
  for (ELT e = 1; e <= n;) {
    const UINT k = static_cast<UINT>(n - e + 1 < C ? n - e + 1 : C);
    for (UINT i = 0; i < k; i++) buf[i] = e + i;
    mreg_get_multi_u8(c, buf, k);
    cast_int2bit(bit, buf, k, 1);
    e += k;
    if (all) ask();
  }
  mreg_close(c);
  if (all) vec_freetemp(all);
}
