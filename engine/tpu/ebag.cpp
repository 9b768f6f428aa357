// Bags of terms over a text domain's index: the terms' counts per
// candidate document, the candidates' lengths and the terms' weights, kept
// in session temporaries for the scores.
#include "engine/tpu/ebag.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/bit/bit.h"
#include "engine/cmp/cmp.h"
#include "engine/cpu2/cpu_abort.h"
#include "engine/tpu/equery.h"
#include "engine/tpu/erank.h"
#include "engine/tpu/esearch.h"
#include "engine/tpu/eword.h"

namespace {

// Candidates counted at a time: the per-candidate memory of the counting
// (a chunk's promotion records and counts) stays bounded whatever the
// candidate set.
constexpr uint64_t BAG_CHUNK = 65536;
uint64_t chunk_size = BAG_CHUNK;
// Candidates between two polls of the session's interruption.
constexpr uint64_t BAG_POLL = 4096;

// (document id, count) in id order.
using DocCounts = std::vector<std::pair<uint64_t, uint64_t>>;

// One term being counted. Its result lives in the bag's search slot of
// the same rank: a word's or phrase's positions, a bracketed query's
// document result with offsets (a document's count is its number of
// offsets). Promotion keeps a record per document found, and the
// documents are no more than the positions: a word or phrase with at most
// a chunk's worth of positions is promoted once over all candidates (whole)
// and its slot emptied, a larger one chunk by chunk over the chunk's
// candidates.
struct TermEval {
  BAG_TERM term;
  QTREE tree;
  uint32_t slot = 0;
  bool whole = false;
  DocCounts all;      // whole: the counts over all candidates
  uint64_t done = 0;  // whole: entries of all walked; a query: documents walked
};

// The number of positions of an indexed document, 0 for one not indexed.
// PIV is asked forward (a reader asked behind where it stands reads its
// segment again from the start): documents walked in number order cost
// one pass over it.
uint64_t doc_length(const TSTATS* t, uint64_t docid) {
  const uint64_t r = rank_of(t->DSV, docid);
  if (!r || t->DNV->vtype == ATOMIC_TYPE) return 0;
  const uint64_t n = map_get(t->DNV, static_cast<ELT>(r));
  if (!n) return 0;
  const uint64_t first = nth_bit(t->PIV, n);
  return nth_bit(t->PIV, n + 1) - first;
}

// With a names domain, a word term that is a name particle grows into the
// name it begins: its text then spans the name's words, the later word
// terms the name took in are dropped and the name gets the weight written
// after its last word. A name whose bytes hold a weight, quote or bracket
// is not taken.
void join_name_terms(std::vector<BAG_TERM>* terms, const uint8_t* crit, uint64_t len, PCPW parse_word,
                     const NSTATS* NAMES) {
  if (!NAMES) return;
  std::vector<BAG_TERM> out;
  for (size_t k = 0; k < terms->size(); k++) {
    BAG_TERM term = (*terms)[k];
    if (term.kind == BAG_WORD) {
      uint8_t buf[TXT_OUTLEN + 1];
      CP_WORD cw = word_cursor(crit, len, buf, true);
      cw.from = term.pos;
      const uint32_t n = parse_word(&cw);
      if (name_particle(buf, n)) {
        const uint32_t named = check_name(NAMES, parse_word, &cw);
        const uint8_t* s = crit + term.pos;
        const uint64_t span = cw.from - term.pos;
        const bool plain =
            std::none_of(s, s + span, [](uint8_t c) { return c == '/' || c == '"' || c == '[' || c == ']'; });
        if (named > n && plain) {
          term.len = span;
          while (k + 1 < terms->size() && (*terms)[k + 1].pos < cw.from) term.weight = (*terms)[++k].weight;
        }
      }
    }
    out.push_back(term);
  }
  *terms = std::move(out);
}

// The bag's three temporaries, taken in order and given back in reverse.
struct BagVecs {
  VID dids = nullptr, fdts = nullptr, lengths = nullptr;
};

void free_vecs(BagVecs* v) {
  for (VID* r : {&v->lengths, &v->fdts, &v->dids})
    if (*r) {
      vec_freetemp(*r);
      *r = nullptr;
    }
}

// Cuts the bag text into terms and parses the bracketed queries. Answers
// the number of terms or an error code; nothing is taken yet.
int32_t bag_init_init(std::vector<TermEval>* terms, const TSTATS* t, const NSTATS* NAMES, PCPW parse_word,
                      const VAL* crit) {
  std::vector<BAG_TERM> scanned;
  const int32_t rc = bag_scan(&scanned, crit->val, crit->len, parse_word, t->stemf);
  if (rc < 0) return rc;
  join_name_terms(&scanned, crit->val, crit->len, parse_word, NAMES);
  for (const BAG_TERM& term : scanned) {
    TermEval e;
    e.term = term;
    if (term.kind == BAG_QUERY)
      if (const int32_t q = qry_parse(&e.tree, crit->val + term.pos, term.len, parse_word, t->stemf)) return q;
    terms->push_back(std::move(e));
  }
  return static_cast<int32_t>(terms->size());
}

// The (id, count) of every candidate a position result P touches, over
// the candidates of over.
void promote_counts(DocCounts* out, const TSTATS* t, CVID P, CVID over, CVID docs) {
  std::vector<uint64_t> counts;
  promote(docs, nullptr, &counts, t, P, over);
  out->clear();
  for (uint64_t r = 1; r <= counts.size(); r++) out->emplace_back(nth_bit(docs, r), counts[r - 1]);
}

// Evaluates every term into its slot: a word's or phrase's positions
// (promoted at once when whole), a bracketed query's document result over
// all candidates. Answers false when the session was interrupted.
bool eval_terms(std::vector<TermEval>* evals, SRCH_VECS* sv, const DSTATS* DINFO, PCPW parse_word,
                uint32_t type, const uint8_t* crit, CVID docs) {
  const TSTATS* t = sv->TINFO;
  for (TermEval& e : *evals) {
    if (col_abort(sv->DIDs->dbcnum)) return false;
    const uint8_t* text = crit + e.term.pos;
    if (e.term.kind == BAG_QUERY) {
      e.slot = reg_search(sv, DINFO, type, e.tree, text);
      continue;
    }
    e.slot = slot_new(sv);
    VID P = vec_get(sv->DIDres, e.slot);
    get_wordphr_PIDs(P, t, DINFO, sv->NAMES, parse_word, QT_SEARCH, text, e.term.len);
    if (bit_onesXL(P) <= chunk_size) {
      promote_counts(&e.all, t, P, sv->DIDs, docs);
      vec_atomic(P, 0);
      e.whole = true;
    }
    vec_free(P);
  }
  return true;
}

// Readies term e's counts for the chunk of candidates (ids ascending,
// their bit vector over): answers its (id, count) in the chunk from the
// entry *at on.
const DocCounts& chunk_counts(TermEval* e, SRCH_VECS* sv, const Posns& chunk, CVID over, CVID docs,
                              DocCounts* buf, size_t* at) {
  if (e->whole) {
    *at = e->done;
    while (e->done < e->all.size() && e->all[e->done].first <= chunk.back()) e->done++;
    return e->all;
  }
  *at = 0;
  buf->clear();
  if (e->term.kind == BAG_QUERY) {
    e->done = slot_doc_counts(sv, e->slot, e->done, chunk.back(), buf);
  } else {
    VID P = vec_get(sv->DIDres, e->slot);
    promote_counts(buf, sv->TINFO, P, over, docs);
    vec_free(P);
  }
  return *buf;
}

}  // namespace

int32_t txt_bag_init(CTXBAG* BAG, CVID DIDs, CVID VXV, const DSTATS* DINFO, const NSTATS* NAMES, const VAL* crit) {
  const VID lastvec = BAG->lastvec;
  *BAG = CTXBAG{};
  BAG->lastvec = lastvec;
  const uint64_t N = bit_onesXL(DIDs);
  if (!N) return 0;

  TSTATS t;
  txt_get(&t, VXV);
  const uint32_t type = static_cast<uint32_t>(vtoi(VXV, TXT_TPV) & 1);
  const PCPW parse_word = cpw_tab[type];
  std::vector<TermEval> evals;
  const int32_t rc = bag_init_init(&evals, &t, NAMES, parse_word, crit);
  if (rc < 0) {
    txt_free(&t);
    return rc;
  }
  const uint32_t termnum = static_cast<uint32_t>(rc);
  const uint32_t dbcnum = DIDs->dbcnum;

  BagVecs v;
  v.dids = vec_gettemp(dbcnum);
  v.fdts = vec_gettemp(dbcnum);
  v.lengths = vec_gettemp(dbcnum);
  vec_copy(v.dids, DIDs);
  map_create(v.fdts, static_cast<ELT>(N * termnum), 1);
  map_create(v.lengths, static_cast<ELT>(N), 1);
  CTX cf = v.fdts->ctxreg, cl = v.lengths->ctxreg;
  mreg_open(cf);
  mreg_open(cl);

  // The terms' results and the chunk's vectors are temporaries taken after
  // the bag's own and given back, in reverse, before it returns. The
  // queries' offsets stay in their slots; offs only asks for them.
  VID offs = vec_gettemp(dbcnum);
  SRCH_VECS sv;
  srch_open(&sv, NAMES, &t, v.dids, offs);
  VID over = vec_gettemp(dbcnum), docs = vec_gettemp(dbcnum);
  bool aborted = !eval_terms(&evals, &sv, DINFO, parse_word, type, crit->val, docs);

  uint64_t df[BAG_MAXTERMS] = {};
  Posns chunk;
  std::vector<DocCounts> bufs(termnum);
  std::vector<const DocCounts*> counts(termnum);
  std::vector<size_t> next(termnum);
  for (uint64_t i0 = 1; i0 <= N && !aborted; i0 += chunk_size) {
    chunk.clear();
    for (uint64_t i = i0, end = std::min(N, i0 + chunk_size - 1); i <= end; i++)
      chunk.push_back(nth_bit(v.dids, i));
    cast_int2bit(over, chunk.data(), static_cast<UINT>(chunk.size()), 0);
    for (uint32_t k = 0; k < termnum; k++)
      counts[k] = &chunk_counts(&evals[k], &sv, chunk, over, docs, &bufs[k], &next[k]);
    // The candidates in id order, each with its terms' counts.
    for (uint64_t j = 0; j < chunk.size(); j++) {
      if (j % BAG_POLL == 0 && col_abort(dbcnum)) {
        aborted = true;
        break;
      }
      const uint64_t i = i0 + j;
      bool touched = false;
      for (uint32_t k = 0; k < termnum; k++) {
        const DocCounts& c = *counts[k];
        if (next[k] == c.size() || c[next[k]].first != chunk[j]) continue;
        mreg_putnext(cf, static_cast<ELT>((i - 1) * termnum + k + 1), c[next[k]++].second);
        df[k]++;
        touched = true;
      }
      if (touched) mreg_putnext(cl, static_cast<ELT>(i), doc_length(&t, chunk[j]));
    }
  }
  vec_freetemp(docs);
  vec_freetemp(over);
  srch_close(&sv);
  vec_freetemp(offs);
  txt_free(&t);
  if (aborted) {
    mreg_close(cl);
    mreg_close(cf);
    free_vecs(&v);
    return BAG_ABORTED;
  }
  for (uint32_t k = 0; k < termnum; k++) BAG->foft[k] = rank_foft(evals[k].term.weight, N, df[k]);
  BAG->termnum = termnum;
  BAG->ctxfdts = cf;
  BAG->ctxlengths = cl;
  BAG->ctxtmpDIDs = v.dids->ctxreg;
  return 0;
}

void bag_set_chunk(uint64_t n) { chunk_size = n ? n : BAG_CHUNK; }

uint64_t txt_bag_relv(CTXBAG* BAG, uint64_t docid) {
  if (!BAG->ctxtmpDIDs || !docid) return 0;
  const uint64_t m = rank_of(BAG->ctxtmpDIDs->base_vec, docid);
  if (!m) return 0;
  const uint64_t length = mreg_next(BAG->ctxlengths, static_cast<ELT>(m));
  if (!length) return 0;
  uint64_t tf[BAG_MAXTERMS] = {};
  for (uint32_t k = 0; k < BAG->termnum; k++)
    tf[k] = mreg_next(BAG->ctxfdts, static_cast<ELT>((m - 1) * BAG->termnum + k + 1));
  return rank_score(BAG->foft, tf, BAG->termnum, length);
}

void txt_bag_fini(CTXBAG* BAG) {
  if (!BAG->ctxtmpDIDs) return;
  BagVecs v{BAG->ctxtmpDIDs->base_vec, BAG->ctxfdts->base_vec, BAG->ctxlengths->base_vec};
  mreg_close(BAG->ctxlengths);
  mreg_close(BAG->ctxfdts);
  free_vecs(&v);
  BAG->ctxfdts = BAG->ctxlengths = BAG->ctxtmpDIDs = nullptr;
  BAG->termnum = 0;
}
