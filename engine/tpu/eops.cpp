// The index object of a text domain: creation, opening, information, and
// the entry points of parsing, merging and removal.
#include "engine/tpu/eops.h"

#include <vector>

#include "engine/bit/bit.h"
#include "engine/tpu/equery.h"
#include "engine/tpu/esearch.h"
#include "engine/tpu/eword.h"

// Creates and opens the eight-child index object and carries batches of documents into it.
// txt_parse_doc appends documents to the pending load and fills a word list; once that list has
// its word ids, txt_index_doc merges the load and empties it. txt_search narrows a candidate set
// by a query. Handles opened by txt_get and load_get go back through txt_free and load_free, the
// load's before the index's. Bit 0 of the document type selects the entry of these three tables.
const PCPW cpw_tab[2] = {copy_word, copy_word};
const uint8_t sym_tab[2] = {35, 35};
const uint32_t colltype_tab[2] = {1, 1};

void txt_create(CVID VXV, uint32_t type) {
  vec_remove(VXV, 0);
  c_create(VXV, TXT_NKIDS);
  for (uint32_t k : {TXT_WUS, TXT_DPV}) {
    VID v = vec_get(VXV, k);
    c_create(v, 0);
    vec_release(v);
  }
  VID luv = vec_get(VXV, TXT_LUV);
  c_create(luv, 4);
  for (uint32_t k : {TXT_LFV, TXT_LDV, TXT_LRV}) {
    VID v = vec_get(luv, k);
    map_create(v, 0, 1);
    vec_release(v);
  }
  VID lpv = vec_get(luv, TXT_LPV);
  c_create(lpv, 0);
  vec_release(lpv);
  vec_release(luv);
  VID dnv = vec_get(VXV, TXT_DNV);
  map_create(dnv, 0, 1);
  vec_release(dnv);
  // Bit 1 marks position 1 as the next free one. With only that bit set, bit_final is 1, so
  // txt_info answers 0 positions and the first parse starts from curr = 0.
  VID piv = vec_get(VXV, TXT_PIV);
  bit_setclr(piv, 1, 1);
  vec_release(piv);
  itov(VXV, TXT_TPV, type);
}

void txt_get(TSTATS* TINFO, CVID VXV) {
  // The array follows the numbering of the TXT_ children, since entry k receives child k + 1;
  // reordering either one alone would mix up the handles.
  VID* regs[TXT_NKIDS] = {&TINFO->WSV, &TINFO->WUS, &TINFO->PIV, &TINFO->DPV,
                          &TINFO->DSV, &TINFO->DNV, &TINFO->LUV, &TINFO->TPV};
  for (uint32_t k = 0; k < TXT_NKIDS; k++) *regs[k] = vec_get(VXV, k + 1);
  TINFO->ctx0 = vec_reg0(VXV->dbcnum)->ctxreg;
  TINFO->stemf = static_cast<uint32_t>(vtoi(VXV, TXT_TPV) & 1);
}

void txt_free(TSTATS* TINFO) {
  for (VID v : {TINFO->TPV, TINFO->LUV, TINFO->DNV, TINFO->DSV, TINFO->DPV, TINFO->PIV, TINFO->WUS, TINFO->WSV})
    vec_release(v);
}

void load_get(LSTATS* LINFO, CVID LUV) {
  LINFO->LFV = vec_get(LUV, TXT_LFV);
  LINFO->LPV = vec_get(LUV, TXT_LPV);
  LINFO->LDV = vec_get(LUV, TXT_LDV);
  LINFO->LRV = vec_get(LUV, TXT_LRV);
}

void load_free(LSTATS* LINFO) {
  for (VID v : {LINFO->LRV, LINFO->LDV, LINFO->LPV, LINFO->LFV}) vec_release(v);
}

uint32_t txt_check_doctype(uint32_t doctype) { return colltype_tab[doctype & 1]; }

namespace {

// Back to idle: the four pending-load vectors emptied.
void load_clear(LSTATS* l) {
  // A length of 0 in LFV is what txt_info and txt_parse_doc take as "nothing pending", so this map
  // has to be emptied together with the other three.
  for (VID v : {l->LFV, l->LDV, l->LRV}) map_create(v, 0, 1);
  vec_remove(l->LPV, 0);
  c_create(l->LPV, 0);
}

}  // namespace

int64_t txt_info(CVID VXV, uint32_t what) {
  TSTATS t;
  LSTATS l;
  txt_get(&t, VXV);
  load_get(&l, t.LUV);
  int64_t ans = -1;
  const uint64_t type = vtoi(VXV, TXT_TPV);
  // LFV gains an entry per parsed document that is not null, so the answers are held back from
  // such a parse until txt_index_doc has run.
  if (map_length(l.LFV) == 0) {
    switch (what) {
      case 64: ans = static_cast<int64_t>(type); break;
      case 65: ans = static_cast<int64_t>(map_length(t.DNV)); break;
      case 66: ans = static_cast<int64_t>(bit_onesXL(t.WSV)); break;
      case 67: ans = static_cast<int64_t>(bit_final(t.PIV)) - 1; break;
      case 68: ans = t.stemf; break;
      case 69: ans = txt_check_doctype(static_cast<uint32_t>(type)); break;
      default: break;
    }
  }
  load_free(&l);
  txt_free(&t);
  return ans;
}

void txt_obj_words(CVID words, CVID VXV) {
  VID wsv = vec_get(VXV, TXT_WSV);
  vec_copy(words, wsv);
  vec_release(wsv);
}

uint32_t txt_parse_doc(CVID valvec, CVID VXV, const NSTATS* NAMES, CVID E_s, const VAL* valary, uint32_t cnt) {
  TSTATS t;
  LSTATS l;
  txt_get(&t, VXV);
  load_get(&l, t.LUV);
  const uint32_t type = static_cast<uint32_t>(vtoi(VXV, TXT_TPV) & 1);
  const PCPW parse_word = cpw_tab[type];
  ELT nlfv = map_length(l.LFV);
  ELT nldv = map_length(l.LDV);
  // curr is the last position in use, while LFV and PIV hold the one after it, hence the - 1. If
  // parse_1doc answers 12, LFV gets 13, and another parse before the merge resumes from 12.
  uint64_t curr = (nlfv ? map_get(l.LFV, nlfv) : bit_final(t.PIV)) - 1;

  uint8_t word[TXT_OUTLEN + 1];
  vec_remove(valvec, 0);
  c_create(valvec, 0);
  SAVE_WORD sw{};
  sw.ctxmrepPIDs = l.LRV->ctxreg;
  // Counting starts from the present length of LRV, not from 0, because an earlier parse may still
  // be pending.
  sw.rep_cnt = map_length(l.LRV);
  sw.valvec = valvec;
  sw.word = word;
  sw.stemf = t.stemf;
  sw.ressym = sym_tab[type];
  mreg_open(sw.ctxmrepPIDs);
  sw.ctxmrepPIDs->end_count = 256;
  sw.ctxmrepPIDs->bit_index = sw.rep_cnt;

  // One cursor serves the whole batch and shares the buffer word with sw; only the input text
  // changes from document to document.
  CP_WORD cw = word_cursor(nullptr, 0, word, false);
  for (uint32_t k = 0; k < cnt; k++) {
    // A null document is skipped before anything is inserted, which keeps LPV, LFV and LDV in
    // step. Its id is passed over too: if valary[0] is null, valary[1] becomes the first new
    // pending document but takes E_s[2].
    if (valary[k].val == nullptr) continue;
    const ELT m = c_length(l.LPV) + 1;
    insertelt(l.LPV, m, 1);
    VID dpns = vec_get(l.LPV, m);
    map_create(dpns, 0, 1);
    mreg_open(dpns->ctxreg);
    dpns->ctxreg->end_count = 256;
    cw.inbuf = valary[k].val;
    cw.inlen = valary[k].len;
    curr = parse_1doc(&cw, &sw, NAMES, dpns->ctxreg, parse_word, curr);
    mreg_close(dpns->ctxreg);
    vec_release(dpns);
    map_put(l.LFV, ++nlfv, curr + 1);
    map_put(l.LDV, ++nldv, map_get(E_s, k + 1));
  }
  mreg_close(sw.ctxmrepPIDs);
  const ELT have = c_length(valvec);
  // Drops elements beyond the words counted, because txt_index_doc expects one word id per
  // element. With 64 elements and 40 words, 24 go, from element 41 on.
  if (have > sw.tot_word_cnt) deletelt(valvec, sw.tot_word_cnt + 1, have - sw.tot_word_cnt);
  load_free(&l);
  txt_free(&t);
  return sw.maxlen;
}

void txt_index_doc(CVID VXV, CVID WIDs) {
  TSTATS t;
  LSTATS l;
  txt_get(&t, VXV);
  load_get(&l, t.LUV);
  index_doc(&t, &l, WIDs);
  // Only after the merge, which reads these vectors, and before load_free gives up the handles.
  load_clear(&l);
  load_free(&l);
  txt_free(&t);
}

void txt_remove_doc(CVID VXV, CVID DOCS) {
  TSTATS t;
  txt_get(&t, VXV);
  remove_docs(&t, DOCS);
  txt_free(&t);
}

int32_t txt_search(CVID DIDs, CVID Dposns, const DSTATS* DINFO, const NSTATS* NAMES, CVID VXV, const VAL* crit) {
  // Comes before the parse, so with no candidates even a malformed query answers 0, and Dposns
  // stays as it was.
  if (DIDs->vtype == ATOMIC_TYPE && DIDs->vvalue == 0) return 0;
  TSTATS t;
  txt_get(&t, VXV);
  const uint32_t type = static_cast<uint32_t>(vtoi(VXV, TXT_TPV) & 1);
  QTREE tree;
  const int32_t rc = qry_parse(&tree, crit->val, crit->len, cpw_tab[type], t.stemf);
  if (rc != 0) {
    txt_free(&t);
    return rc;
  }
  SRCH_VECS v;
  srch_open(&v, NAMES, &t, DIDs, Dposns);
  // The tree holds offsets into the query text, not copies, so the text goes along. The answer k
  // is the element of DIDres and Dposnres where the result lies.
  const uint32_t k = reg_search(&v, DINFO, type, tree, crit->val);
  VID D = vec_get(v.DIDres, k);
  bit_boolop(DIDs, DIDs, D, BOOL_AND);
  vec_free(D);
  if (Dposns) {
    // The result's documents are candidates: one offsets element each.
    VID O = vec_get(v.Dposnres, k);
    vec_remove(Dposns, 0);
    // An atomic O is no compound to copy; the caller gets an empty one instead.
    if (O->vtype == ATOMIC_TYPE) c_create(Dposns, 0);
    else vec_copy(Dposns, O);
    vec_free(O);
  }
  srch_close(&v);
  txt_free(&t);
  return 0;
}
