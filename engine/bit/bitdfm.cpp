// The bit dataflow machine: up to 80 bit vectors united in one streaming
// pass through a two-way tree of processing elements. Each element merges
// two unit streams into a queue of 128 units; sweeps in index order visit
// children before parents, and the root's queue goes to the generator
// after every sweep. Each output unit takes at most one unit of each
// input, so an element whose children's queues are full fills its own.
#include "engine/bit/bit.h"
#include "engine/cmp/cmp.h"
#include "engine/mm/mmblock.h"
#include "engine/tst/terror.h"

namespace {

constexpr UINT QCAP = 128;
constexpr UINT DFM_ELEMENTS = 80;
constexpr UINT DFM_LEAVES = 40;
constexpr UINT NEED = 8;  // no current unit: take the input's next

// Code of the union of two units of equal length, by their codes.
constexpr UINT EQ_CODE[4][4] = {{0, 3, 0, 3}, {3, 1, 1, 3}, {0, 1, 2, 3}, {3, 3, 3, 3}};

// A unit from the unit reader's run convention: 0 the end, 1 a gender-0
// unit whose length moved pos from 0, else a gender-1 unit of that length.
void from_run(BITUNIT* u, BITS r, POSN pos) {
  if (r == 0) *u = BITUNIT{0, VRG_END};
  else if (r == 1) *u = BITUNIT{pos, VRG_ZERO};
  else *u = BITUNIT{r, VRG_ONE};
}

// Long forms, markers and segment ends go through the readers' own checks.
[[gnu::noinline]] void leaf_unit_slow(CTXREG* c, BITUNIT* u) {
  POSN pos = 0;
  const BITS r = breg_nextXL_slow(c, &pos);
  from_run(u, r, pos);
}

// The leaf decoder: packed bytes inline, as the unit reader does; the block
// always ends in a marker, so the byte after a unit lies in it.
[[gnu::always_inline]] inline void leaf_unit(CTXREG* c, BITUNIT* u) {
  uint32_t e;
  if (c->unpk_descr != BIT_NOREM) {
    e = UNPK_TABLE[c->unpk_descr];
  } else {
    BYTE* p = c->ptr_data + c->phys_len;
    if (*p < 0x40) {
      leaf_unit_slow(c, u);
      return;
    }
    e = UNPK_TABLE[*p];
    c->ptr_data = p;
    c->phys_len = 1;
  }
  c->unpk_descr = (e >> 16) & 0xFF;
  u->uVRG = (e >> 28) & 1;
  u->ulength = e & 0x3F;
}

void open_input(CVID v, BITUNIT* u) {
  if (v->vtype == CONNECT_TYPE) {
    VID seg = con_get_first_seg(v);
    if (seg && seg->vtype != BIT_TYPE) {
      const REGNUM sr = seg->regnum;
      con_free_seg(seg);
      cor::error("breg_openPE(): wrong VTYPE: REGS: %u/%u\n", v->regnum, sr);
    }
    if (seg) con_free_seg(seg);
  } else if (v->vtype != BIT_TYPE && v->vtype != ATOMIC_TYPE) {
    cor::error("breg_openPE(): wrong VTYPE: REGNUM: %u\n", v->regnum);
  }
  POSN pos;
  const BITS r = breg_openXL(v->ctxreg, &pos);
  from_run(u, r, r == 0 ? 0 : pos);
}

inline BITUNIT pop(BITUNITQ* q) {
  const BITUNIT u = q->fifo[q->head];
  q->head = (q->head + 1) & (QCAP - 1);
  q->count--;
  return u;
}

// A child's queue read through local copies of its head and count, written
// back when the element stops.
struct Reader {
  BITUNITQ* q;
  UINT head;
  UINT count;
  bool next(BITUNIT* u) {
    if (count == 0) return false;
    *u = q->fifo[head];
    head = (head + 1) & (QCAP - 1);
    count--;
    return true;
  }
  void done() {
    q->head = head;
    q->count = count;
  }
};

// Units into the element's queue until it is full, the element is done,
// or a child's queue runs dry. An ended input reads as zeros.
template <bool LEAF>
void produce(PE* pe) {
  BITUNITQ* q = &pe->Cq;
  const UINT room = QCAP - q->count;
  UINT tail = q->tail, made = 0;
  Reader ra{}, rb{};
  CTXREG* ca = nullptr;
  CTXREG* cb = nullptr;
  if constexpr (LEAF) {
    ca = pe->Avec->ctxreg;
    cb = pe->Bvec->ctxreg;
  } else {
    ra = Reader{pe->Afifo, pe->Afifo->head, pe->Afifo->count};
    rb = Reader{pe->Bfifo, pe->Bfifo->head, pe->Bfifo->count};
  }
  BITUNIT a = pe->A, b = pe->B;
  while (made < room) {
    if (a.uVRG == NEED) {
      if constexpr (LEAF) leaf_unit(ca, &a);
      else if (!ra.next(&a)) break;
    }
    if (b.uVRG == NEED) {
      if constexpr (LEAF) leaf_unit(cb, &b);
      else if (!rb.next(&b)) break;
    }
    BITUNIT out;
    if (a.uVRG == VRG_END) {
      if (b.uVRG == VRG_END) {
        q->fifo[tail] = BITUNIT{0, VRG_END};
        tail = (tail + 1) & (QCAP - 1);
        made++;
        pe->EOV = 1;
        break;
      }
      out = b;
      b.uVRG = NEED;
    } else if (b.uVRG == VRG_END) {
      out = a;
      a.uVRG = NEED;
    } else if (a.ulength < b.ulength) {
      // Over a's bits, b is constant: ones when it is of gender 1.
      out = BITUNIT{a.ulength, (b.uVRG & 1) ? UINT{VRG_ONES} : a.uVRG};
      b.ulength -= a.ulength;
      a.uVRG = NEED;
    } else if (b.ulength < a.ulength) {
      out = BITUNIT{b.ulength, (a.uVRG & 1) ? UINT{VRG_ONES} : b.uVRG};
      a.ulength -= b.ulength;
      b.uVRG = NEED;
    } else {
      out = BITUNIT{a.ulength, EQ_CODE[a.uVRG][b.uVRG]};
      a.uVRG = NEED;
      b.uVRG = NEED;
    }
    q->fifo[tail] = out;
    tail = (tail + 1) & (QCAP - 1);
    made++;
  }
  q->tail = tail;
  q->count += made;
  if constexpr (!LEAF) {
    ra.done();
    rb.done();
  }
  pe->A = a;
  pe->B = b;
}

}  // namespace

UINT bit_dfm_size() { return DFM_ELEMENTS * sizeof(PE); }

void PE_initialize(PE* PEs, UINT n) {
  if (n == 0 || n > DFM_LEAVES) cor::error("PE_initialize(): %u leaves\n", n);
  for (UINT k = 1; k <= 2 * n - 1; k++) {
    PE* pe = &PEs[k];
    pe->EOV = 0;
    pe->Cq.count = pe->Cq.head = pe->Cq.tail = pe->Cq.pad = 0;
    pe->A = pe->B = BITUNIT{0, NEED};
    if (k > n) pe->Avec = pe->Bvec = nullptr;
  }
  for (UINT k = 1; k <= n; k++) {
    open_input(PEs[k].Avec, &PEs[k].A);
    open_input(PEs[k].Bvec, &PEs[k].B);
  }
  for (UINT k = 1; k < n; k++) {
    PEs[n + k].Afifo = &PEs[2 * k - 1].Cq;
    PEs[n + k].Bfifo = &PEs[2 * k].Cq;
  }
}

void PE_process(PE* PEs, BGEN* g, UINT n) {
  const UINT root = 2 * n - 1;
  BITUNITQ* rq = &PEs[root].Cq;
  for (;;) {
    for (UINT k = 1; k <= n; k++)
      if (!PEs[k].EOV && PEs[k].Cq.count < QCAP) produce<true>(&PEs[k]);
    for (UINT k = n + 1; k <= root; k++)
      if (!PEs[k].EOV && PEs[k].Cq.count < QCAP) produce<false>(&PEs[k]);
    while (rq->count) {
      const BITUNIT u = pop(rq);
      if (u.uVRG == VRG_END) return;
      put_unit(g, u.uVRG, u.ulength);
    }
  }
}

void PE_terminate(PE* PEs, UINT n) {
  for (UINT k = 1; k <= n; k++) {
    for (VMREG** v : {&PEs[k].Avec, &PEs[k].Bvec}) {
      breg_closeXL((*v)->ctxreg);
      vec_release1(*v);
      *v = nullptr;
    }
  }
}

namespace {

void release_input(VMREG** v) {
  vec_release1(*v);
  *v = nullptr;
}

// One batch of n leaves, both inputs of each filled, into out.
void run_batch(PE* PEs, UINT n, CVID out) {
  if (n == 1) {
    bit_boolop(out, PEs[1].Avec, PEs[1].Bvec, BOOL_OR);
    release_input(&PEs[1].Avec);
    release_input(&PEs[1].Bvec);
    return;
  }
  BGEN* g = gen_open(out, GEN_DIRECT);
  PE_initialize(PEs, n);
  PE_process(PEs, g, n);
  PE_terminate(PEs, n);
  gen_close(g);
}

BTYPE class_of(CVID v) {
  if (v->vtype == ATOMIC_TYPE) return v->vvalue ? BCLASS_SINGLE : BCLASS_EMPTY;
  return v->vtype == BIT_TYPE ? BCLASS_BIT : BCLASS_CONNECT;
}

}  // namespace

BTYPE bit_dataflow_machine(CVID dst, CVID array, CVID sel) {
  const BITS ones = bit_ones(sel);
  if (ones < 3)
    cor::error("bit_dataflow_machine(): REGNUM: %u selects %llu elements, fewer than three\n", sel->regnum,
               static_cast<unsigned long long>(ones));
  PE* PEs = static_cast<PE*>(vec_dfm(dst->dbcnum, bit_dfm_size()));
  const ELT parts = (ones + 2 * DFM_LEAVES - 1) / (2 * DFM_LEAVES);
  c_create(dst, parts);
  CTXREG* dc = dst->ctxreg;
  creg_open(dc);
  CTXREG* ac = array->ctxreg;
  creg_open(ac);
  VMREG* reg0 = vec_reg0(array->dbcnum);
  VID out = nullptr;  // the element of dst written last, held
  ELT written = 0;
  UINT held = 0;  // vectors of the batch fetched
  auto next_out = [&] {
    out = creg_next(dc, ++written, out);
    return out;
  };
  CTXREG* sc = sel->ctxreg;
  POSN pos;
  for (BITS r = breg_openXL(sc, &pos); r; r = breg_nextXL(sc, &pos)) {
    const BITS run = r == 1 ? 1 : r - 1;
    for (BITS i = 0; i < run; i++) {
      // Positioning by search never steps the array's segments in order,
      // which would free the child registers of the segment left.
      creg_next(ac, pos + i, CREG_SEARCH);
      VID kid = vec_get1(reg0 + ac->seg_vec, ac->curr_element);
      PE* pe = &PEs[held / 2 + 1];
      (held % 2 ? pe->Bvec : pe->Avec) = kid;
      if (++held == 2 * DFM_LEAVES) {
        run_batch(PEs, DFM_LEAVES, next_out());
        held = 0;
      }
    }
    if (r > 1) pos += r - 1;
  }
  breg_closeXL(sc);
  const UINT m = (held + 1) / 2;
  if (held % 2) {
    VID lone = PEs[m].Avec;
    PEs[m].Avec = nullptr;
    if (m > 1) run_batch(PEs, m - 1, next_out());
    bit_boolop(out, out, lone, BOOL_OR);
    vec_release1(lone);
  } else if (held) {
    run_batch(PEs, m, next_out());
  }
  creg_close(ac, CREG_SEARCH);
  creg_close(dc, out);
  // A lone vector after full batches went into the last batch's element.
  if (written < parts) deletelt(dst, written + 1, parts - written);
  array_or(dst);
  return class_of(dst);
}
