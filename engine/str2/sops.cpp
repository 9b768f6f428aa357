// String domains: creation, opening and keying; the packed phonetic code.
#include "engine/str2/sops.h"

#include "engine/bit/bit.h"
#include "engine/str2/sblob.h"
#include "engine/str2/scheck.h"
#include "engine/str2/strtab.h"
#include "engine/tst/terror.h"

namespace {

void to_index_pool(CVID vec) {
  // A temporary vector keeps its pool; any other is moved to the index pool each time the domain
  // is opened.
  if (vec->pool != TEMPVEC_POOL) vec->pool = VSINDEX_POOL;
}

// The collation number, checked: it indexes the tables.
UINT collation_of(CVID VXV) {
  const UBINT ctn = vtoi(VXV, 1);
  // The test runs on the full-width number, before the cast to UINT could cut a large value down
  // to a valid one.
  if (ctn >= STR_NCOLL) cor::error("str_coltabnum(): bad collation %lu: REGNUM: %u\n", (unsigned long)ctn, VXV->regnum);
  return static_cast<UINT>(ctn);
}

}  // namespace

void str_create(CVID VSV, CVID VXV, UINT ctn, UINT bit_count) {
  if (ctn >= STR_NCOLL) cor::error("str_create(): bad collation %u: REGNUM: %u\n", ctn, VXV->regnum);
  if (VSV->pool != TEMPVEC_POOL) {
    VSV->pool = VSINDEX_POOL;
    VXV->pool = VSINDEX_POOL;
  }
  c_create(VSV, 3);
  c_create(VXV, 4);
  // The collation has to be stored before str_get, which reads it back from child 1 and raises an
  // error when it is out of range.
  itov(VXV, 1, ctn);
  VSET v;
  str_get(&v, VSV, VXV);
  // The empty trie: one level, its one block holding no value.
  map_createf(v.depths, 1, 1, 1);
  c_create(v.CTRparent, 2);
  c_create(v.SELparent, 2);
  VID sel = vec_get(v.SELparent, 2);
  bit_setclr(sel, 1, 1);
  vec_release(sel);
  VID ctr = vec_get(v.CTRparent, 2);
  map_create(ctr, 1, 1);
  vec_release(ctr);
  vs_create(v.VUV, v.LOV, v.SDV, bit_count);
  str_free(&v);
}

// Clearing vecs first leaves the handles of a null argument null, which is how str_free knows what
// to release. Every call needs a matching str_free.
void str_get(VSET* vecs, VMREG* VSV, VMREG* VXV) {
  *vecs = VSET{};
  if (VSV) {
    to_index_pool(VSV);
    vecs->VUV = vec_get(VSV, 1);
    vecs->LOV = vec_get(VSV, 3);
    vecs->SDV = vec_get(VSV, 2);
    vecs->mty_str = vs_mtystr(vecs->VUV, vecs->LOV, vecs->SDV);
  }
  if (VXV) {
    to_index_pool(VXV);
    vecs->depths = vec_get(VXV, 2);
    vecs->CTRparent = vec_get(VXV, 4);
    vecs->SELparent = vec_get(VXV, 3);
    vecs->collation = collation_of(VXV);
  }
}

// VUV and depths each stand for their group of three handles. Nulling them makes a second call do
// nothing.
void str_free(VSET* vecs) {
  if (vecs->VUV) {
    vec_release(vecs->SDV);
    vec_release(vecs->LOV);
    vec_release(vecs->VUV);
    vecs->VUV = vecs->LOV = vecs->SDV = nullptr;
  }
  if (vecs->depths) {
    vec_release(vecs->SELparent);
    vec_release(vecs->CTRparent);
    vec_release(vecs->depths);
    vecs->depths = vecs->CTRparent = vecs->SELparent = nullptr;
  }
}

void str_encrypt(CVID VSV) {
  VSET v;
  str_get(&v, VSV, nullptr);
  byte_encrypt(v.SDV);
  str_free(&v);
}

UINT str_coltabnum(CVID VXV) { return collation_of(VXV); }
const uint8_t* str_coltab(CVID VXV) { return str_ctary[collation_of(VXV)]; }
const uint8_t* str_lcasetab(CVID VXV) { return str_lcaseary[collation_of(VXV)]; }
const uint8_t* str_ucasetab(CVID VXV) { return str_ucaseary[collation_of(VXV)]; }

// The length is tested first, so the null criterion's pointer is never read.
UINT str_lwc(const VSVAL* crit) { return crit->len > 0 && (crit->ptr[0] == STR_WILD1 || crit->ptr[0] == STR_WILDN); }

uint32_t str_encode(const VSVAL* val) {
  char code[STR_CODE_LEN];
  str_encode1(code, nullptr, val);
  uint32_t v = 0;
  for (int i = 0; i < 4; i++) {
    uint8_t c = (uint8_t)code[i];
    if (!c) break;
    // The first character lands in the top byte and a short code leaves zero bytes below: "B0"
    // gives 0x42510000, its '0' packed as 'Q' (0x51).
    v |= (uint32_t)(c == '0' ? 'Q' : c) << (24 - 8 * i);
  }
  return v;
}
