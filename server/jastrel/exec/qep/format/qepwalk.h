// The stream order of every node kind, written once: each qepWalk overload
// visits a kind's fields in the order its words lie in the blob, after the
// opcode and statistics words. The mapper walks it with a reader (words into
// the record), the test writer with a writer (the record into words), so the
// two cannot drift apart.
//
// A walker S provides:
//   int64_t count(R* r, int64_t R::*field, int64_t minWords)
//       a count word: the reader reads it and checks that count elements of
//       at least minWords words each still fit the code segment; the writer
//       writes r->*field. Returns the count.
//   void make(R*& r, int64_t n, size_t elem, bool zeroed)
//       the reader allocates the record with n trailing elements of elem
//       bytes (cleared when zeroed); the writer keeps r.
//   T* array(T*& p, int64_t n, bool zeroed)
//       a separately allocated list: the reader allocates n elements (null
//       for 0), the writer keeps p. Returns p.
//   void word(T& f), word32(T& f)
//       an 8-byte field, or a 32-bit one in the low half of its word.
//   void child(qepNode*& p), branch(qepNode*& p)
//       a child offset word (0: none); a branch must not be 0.
//   void require(int64_t n, int64_t words)
//       the reader checks that n runs of so many words still fit the code
//       segment.
#pragma once

#include <cstdint>

#include "server/jastrel/exec/qeprec.h"

// The frame of a walker over records already in memory (a mapped plan
// read in place): counts answered from the records, nothing made, nothing
// checked. A walker derived from it gives word, word32, child and branch.
struct qepInPlaceWalk {
  // Takes the count from the record, so r must already point to one. The field's type is a
  // parameter of its own, so a count narrower than 64 bits is widened here. The walks store the
  // result back into the same field, which leaves its value as it was but needs a writable record.
  template <class R, class F>
  int64_t count(R* r, F R::*field, int64_t) {
    return static_cast<int64_t>(r->*field);
  }
  // Leaves r alone: the walks use r right after this call, so it must be set before the walk
  // starts.
  template <class R>
  void make(R*&, int64_t, size_t, bool) {}
  // Hands back the list the record holds. It may be null when the count is 0, as the loops over it
  // then do not run.
  template <class T>
  T* array(T*& p, int64_t, bool) {
    return p;
  }
  void require(int64_t, int64_t) const {}
};

// The overloads with a list share one pattern: count first, then make, then the count stored into
// the record. The order matters for the reader, which needs the count to size the record and has
// no record before make, so its count must not touch r.
template <class S>
void qepWalk(S& s, qepN2QLso*& r) {
  // The 7 is the number of words the loop reads per column and must change with it. With 20 words
  // left after the count, 20 / 7 = 2 columns pass and 3 fail. The limit is the end of the code
  // segment, not of this node, since the stream holds no node length.
  int64_t n = s.count(r, &qepN2QLso::sNCols, 7);
  // The new record is not cleared here, so a field added to it needs a word in this walk or a
  // value set by hand.
  s.make(r, n, sizeof(qepN2QLColso), false);
  r->sNCols = n;
  s.word(r->lThread);
  // While mapping, child only notes the address of this pointer and sets it to null; the node is
  // filled in after the whole walk has returned. A walk must therefore not look into a child, and
  // the record must stay where it is.
  s.child(r->pstSub);
  for (int64_t i = 0; i < n; i++) {
    qepN2QLColso& c = r->astCols()[i];
    s.word(c.sFlags);
    s.word(c.lDataType);
    s.word(c.lDispSize);
    s.word(c.lDomId);
    s.word(c.lAttOff);
    s.word(c.lSelOff);
    s.word(c.lResOff);
  }
  s.word(r->sOrderBy);
  s.word(r->lTempOff);
}

// Two children lie on either side of the two offsets, ahead of the value list. Each value takes 3
// words, and four more words of the node follow the list.
template <class S>
void qepWalk(S& s, qepNrso*& r) {
  int64_t n = s.count(r, &qepNrso::sNumVals, 3);
  s.make(r, n, sizeof(qepNrvals), false);
  r->sNumVals = n;
  s.word(r->lThread);
  s.child(r->pstSub);
  s.word(r->lAttOff);
  s.word(r->lSelOff);
  s.child(r->pstNode);
  for (int64_t i = 0; i < n; i++) {
    qepNrvals& v = r->astVals()[i];
    s.word(v.sFlag);
    s.word(v.lOffset);  // the offset before the type
    s.word(v.lDataType);
  }
  s.word(r->lOper);
  s.word(r->sFlag);
  s.word(r->lResSel);
  s.word(r->lDuplSel);
}

// The 3 words of an operand are its flags, its child and its selection offset. An operand's child
// may be absent, as child accepts 0 where branch would not.
template <class S>
void qepWalk(S& s, qepNlogso*& r) {
  int64_t n = s.count(r, &qepNlogso::sNsubs, 3);
  s.make(r, n, sizeof(qepNlogsubso), false);
  r->sNsubs = n;
  s.word(r->lThread);
  s.word(r->lOper);
  s.child(r->pstSub);
  for (int64_t i = 0; i < n; i++) {
    qepNlogsubso& o = r->astExprSubs()[i];
    s.word(o.sFlags);
    s.child(o.pstNode);
    s.word(o.lSelOff);
  }
  s.word(r->lResSelOff);
  s.child(r->pstMultiMap);
  s.child(r->pstMultiAgg);
}

// Three counts come first because the keys trail the record and size it, while the tables lie in a
// list of their own at the end of the stream. With 1 key and 2 tables the node has 3 counts, 4
// fixed words, 7 for the key, 11 fixed words and 4 for the tables, 29 in all.
template <class S>
void qepWalk(S& s, qepNjso*& r) {
  int64_t travs = s.count(r, &qepNjso::sNtravs, 2);
  // No elements in this walk belong to this count, so its minimum is 0 and the reader refuses only
  // a negative value.
  int64_t outr = s.count(r, &qepNjso::sNOutr, 0);
  // Keys and tables are each checked alone against the same remaining words. That bounds both
  // allocations; if the two together run past the end, the read of the first word outside the
  // segment fails.
  int64_t keys = s.count(r, &qepNjso::sNKeys, 7);
  s.make(r, keys, sizeof(qepNjKeyso), false);
  r->sNtravs = travs;
  r->sNOutr = outr;
  r->sNKeys = keys;
  s.word(r->sFlags);
  s.word(r->lThread);
  s.child(r->pstLSub);
  s.child(r->pstRSub);
  for (int64_t i = 0; i < keys; i++) {
    qepNjKeyso& k = r->astKeys()[i];
    s.child(k.pstOSub);
    s.child(k.pstISub);
    s.word(k.lOuterAttOff);
    s.word(k.lInnerAttOff);
    s.word(k.lOp);  // the operator before the selections
    s.word(k.lOuterSelOff);
    s.word(k.lInnerSelOff);
  }
  s.child(r->pstOnSub);
  s.child(r->pstMultiMap);
  s.child(r->pstMultiAgg);
  s.word(r->lMetaOutrOff);
  s.word(r->lMetaInnrOff);
  s.word(r->JoinType);
  s.word(r->CompoundType);
  s.word(r->lFkOutrOff);
  s.word(r->lFkInnrOff);
  s.word(r->lFkJoinOff);
  s.child(r->pstNtrav);
  // Null when there are no tables. The count was read at the start of the node, many words before
  // its elements.
  qepNjTabso* t = s.array(r->astTables, travs, false);
  for (int64_t i = 0; i < travs; i++) {
    s.word(t[i].lMetaAtt);
    s.word(t[i].lSel);
  }
}

// Each table takes 5 words, its flags last. The foreign offset lFkOffset belongs to the node and
// comes before the list.
template <class S>
void qepWalk(S& s, qepNtrso*& r) {
  int64_t n = s.count(r, &qepNtrso::sNtravs, 5);
  s.make(r, n, sizeof(qepNtrTabso), false);
  r->sNtravs = n;
  s.word(r->lThread);
  s.child(r->pstSub);
  s.word(r->lFkOffset);
  for (int64_t i = 0; i < n; i++) {
    qepNtrTabso& t = r->astTables()[i];
    s.word(t.lJoinAttOff);
    s.word(t.lMetaAttOff);
    s.word(t.lFkAttOff);
    s.word(t.lSelOff);
    s.word(t.sFlags);
  }
}

// Unlike the other kinds with a list, this one has its entries directly after the count, before
// lThread. Moving lThread to the front would shift every word of the entries by one.
template <class S>
void qepWalk(S& s, qepNsubso*& r) {
  int64_t n = s.count(r, &qepNsubso::sNOutr, 5);
  s.make(r, n, sizeof(qepNSubOuterso), false);
  r->sNOutr = n;
  for (int64_t i = 0; i < n; i++) {
    qepNSubOuterso& o = r->astOuters()[i];
    s.word(o.lInnerAtt);
    s.word(o.lInnerSel);
    s.child(o.pstOuterSub);
    s.word(o.lOuterAtt);
    s.word(o.lOuterSel);
  }
  s.word(r->sFlag);
  s.word(r->lThread);
  s.child(r->pstQbsub);
  s.word(r->lResSel);
  s.child(r->pstLnode);
  s.word(r->lLeftAtt);
  s.word(r->lLeftSel);
  s.child(r->pstSubnode);
  s.child(r->pstExprnode);
  s.word(r->lSubAtt);
  s.word(r->lSubSel);
  s.word(r->lCompOp);
  s.word(r->lQuant);
  s.word(r->lSubMetaAtt);
  s.word(r->lSubFkAtt);
  s.word(r->lSubGroupCid);
  s.word(r->lPressAttOff);
  s.word(r->lDstGrpCidOff);
}

// A kind without a list: make gets 0 elements and allocates the bare record, and it has to come
// first because no count precedes it.
template <class S>
void qepWalk(S& s, qepNColcmpso*& r) {
  s.make(r, 0, 0, false);
  s.word(r->lThread);
  s.child(r->pstSub);
  s.word(r->lCol1AttOff);
  s.child(r->pstCol1);
  s.word(r->lCol2AttOff);
  s.child(r->pstCol2);
  s.word(r->lSelOff);
  // A 32-bit field that still fills a whole word of the stream. The reader's word would not
  // compile here, as it asserts a field of 8 bytes.
  s.word32(r->lOper);
  s.word(r->sFlag1);
  s.word(r->sFlag2);
  s.word(r->lResSel);
  s.word(r->lDuplSel);
}

template <class S>
void qepWalk(S& s, qepNaggso*& r) {
  s.make(r, 0, 0, false);
  s.word(r->lThread);
  s.word(r->lOper);
  s.word(r->lResltAttOff);
  s.word(r->lDomId);
  s.word(r->lSourceAttOff);
  s.word(r->lGroupCidOff);
  s.word(r->lSourceSelOff);
  s.child(r->pstNode);
  s.word(r->lRidOff);
  s.word(r->lGrpPressOff);
  s.word(r->lPressAttOff);
  s.word(r->lMultiAggOff);
  s.word(r->lFlags);  // the record's second field, the stream's last word
}

// Four fixed words stand before the groups and four after them. With 2 groups of 5 words and the
// count, the node has 1 + 4 + 10 + 4 = 19 words after its head.
template <class S>
void qepWalk(S& s, qepNgrpso*& r) {
  int64_t n = s.count(r, &qepNgrpso::sNgrps, 5);
  s.make(r, n, sizeof(qepNgroup), false);
  r->sNgrps = n;
  s.word(r->lThread);
  s.word(r->lResltCidOff);
  s.word(r->AggFlags);
  s.word(r->RefineLimit);
  for (int64_t i = 0; i < n; i++) {
    qepNgroup& g = r->astNgrp()[i];
    s.child(g.pstNode);
    s.word(g.lGrpAttOff);
    s.word(g.lDir);
    s.word(g.lPressAttOff);
    s.word(g.lFlags);
  }
  s.word(r->lSelOff);
  s.word(r->lResltAttOff);
  s.word(r->lGrpPressOff);
  s.word(r->lFkAttOff);
}

// Each column takes 6 words. With 2 columns the node has the count, 3 fixed words, 12 for the
// columns and 2 at the end, 18 in all.
template <class S>
void qepWalk(S& s, qepNmapso*& r) {
  int64_t n = s.count(r, &qepNmapso::sNmaps, 6);
  s.make(r, n, sizeof(qepNmapColso), false);
  r->sNmaps = n;
  s.word(r->lThread);
  s.child(r->pstSub);
  s.word(r->lMapWhat);
  for (int64_t i = 0; i < n; i++) {
    qepNmapColso& c = r->astCols()[i];
    s.word(c.lAtt);
    s.word(c.lTupAtt);
    s.word(c.lFkAtt);
    s.word(c.lSel);
    s.word(c.lValAtt);
    s.word(c.lDomId);
  }
  s.word(r->lRidOff);
  s.word(r->lMultiMapOff);
}

// Ten plain words and no child, so mapping this kind adds nothing to the pending list.
template <class S>
void qepWalk(S& s, qepNcdso*& r) {
  s.make(r, 0, 0, false);
  s.word(r->lThread);
  s.word(r->lResltAtt);
  s.word(r->lDomId);
  s.word(r->lGroupCid);
  s.word(r->lSrcSel);
  s.word(r->lMetaAtt);
  s.word(r->lFkAtt);
  s.word(r->lRidOff);
  s.word(r->lGrpPressOff);
  s.word(r->lMultiAggOff);
}

// Two words per column, then two closing words that must stay behind the list.
template <class S>
void qepWalk(S& s, qepNseldstso*& r) {
  int64_t n = s.count(r, &qepNseldstso::sNCols, 2);
  s.make(r, n, sizeof(qepNsdstColso), false);
  r->sNCols = n;
  s.word(r->lThread);
  for (int64_t i = 0; i < n; i++) {
    s.word(r->astCol()[i].lAttOff);
    s.word(r->astCol()[i].lSelOff);
  }
  s.word(r->lDstGrpCidOff);
  s.word(r->sFlag);
}

// Each column takes 9 words, eight values and a child. With 2 columns the node has 1 + 5 + 18 + 12
// = 36 words after its head. Children are mapped in the order they are named here, those of the
// columns between pstHaving and pstPostSub.
template <class S>
void qepWalk(S& s, qepNqryso*& r) {
  int64_t n = s.count(r, &qepNqryso::sNCols, 9);
  s.make(r, n, sizeof(qepNqryColso), false);
  r->sNCols = n;
  s.word(r->lThread);
  s.child(r->pstSub);
  s.word(r->lQrySelOff);
  s.child(r->pstGroup);
  s.child(r->pstHaving);
  for (int64_t i = 0; i < n; i++) {
    qepNqryColso& c = r->astCols()[i];
    s.word(c.sFlags);
    s.word(c.lDataType);
    s.word(c.lDomId);
    s.word(c.lAttOff);
    s.word(c.lSelOff);
    s.word(c.lResOff);
    s.word(c.lExprOff);
    s.word(c.lConOff);
    s.child(c.pstNode);
  }
  s.child(r->pstPostSub);
  s.child(r->pstSelDst);
  s.child(r->pstSample);
  s.child(r->pstOrderby);
  s.child(r->pstFirst);
  s.child(r->pstSemij);
  s.word(r->lConvOff);
  s.word(r->lQryRidOff);
  s.child(r->pstMultiMap);
  s.child(r->pstPJoinExp);
  s.child(r->pstMultiAgg);
  s.child(r->pstPHaveExp);
}

// Four words per column, the child first. The list ends the node, so nothing follows it.
template <class S>
void qepWalk(S& s, qepNorderso*& r) {
  int64_t n = s.count(r, &qepNorderso::sNCols, 4);
  s.make(r, n, sizeof(qepNorderColso), false);
  r->sNCols = n;
  s.word(r->lThread);
  s.word(r->lRefineOp);
  s.word(r->lGrpOrderOff);
  s.word(r->RefineLimit);
  for (int64_t i = 0; i < n; i++) {
    qepNorderColso& c = r->astCol()[i];
    s.child(c.pstNode);
    s.word(c.lColAttOff);
    s.word(c.lSelOff);
    s.word(c.lDir);
  }
}

template <class S>
void qepWalk(S& s, qepNunionso*& r) {
  // The minimum covers just the branch's child word, because the groups per branch are not known
  // until the next count is read.
  int64_t subs = s.count(r, &qepNunionso::sNSubs, 1);
  int64_t cols = s.count(r, &qepNunionso::sNCols, 4);  // the union's own groups
  // With 2 branches and 3 columns a branch needs 1 + 12 = 13 words, so 26 must be left. The check
  // comes before both allocations and bounds the product of the two counts, which neither count's
  // own check does.
  s.require(subs, 1 + 4 * cols);                          // a child word and groups per branch
  s.make(r, subs, sizeof(qepNode*), false);
  r->sNSubs = subs;
  r->sNCols = cols;
  s.word(r->lThread);
  // One list holds the groups of all branches and then the union's own. With 2 branches and 3
  // columns it has 9 elements: 0 to 2 for the first branch, 3 to 5 for the second, 6 to 8 for the
  // union.
  qepNunionColso* c = s.array(r->pstCols, (subs + 1) * cols, false);
  // Runs one pass more than there are branches. The last pass has no child word and fills the
  // union's own groups, so these lie behind the last branch in the stream too.
  for (int64_t i = 0; i <= subs; i++) {
    if (i < subs) s.branch(r->astSubs()[i]);
    for (int64_t j = i * cols; j < (i + 1) * cols; j++) {
      s.word(c[j].sFlags);
      s.word(c[j].lDomId);
      s.word(c[j].lAttOff);
      s.word(c[j].lSelOff);
    }
  }
  s.child(r->pstSelDst);
  s.child(r->pstSample);
  s.child(r->pstOrderby);
  s.child(r->pstFirst);
}

// The four children come first, then the comparison words in the order of a join key: both
// attributes, the operator, both selections.
template <class S>
void qepWalk(S& s, qepNsemiso*& r) {
  s.make(r, 0, 0, false);
  s.word(r->lThread);
  s.child(r->pstLSub);
  s.child(r->pstRSub);
  s.child(r->pstOSub);
  s.child(r->pstISub);
  s.word(r->lOuterAttOff);
  s.word(r->lInnerAttOff);
  s.word(r->lOp);
  s.word(r->lOuterSelOff);
  s.word(r->lInnerSelOff);
}

// Six words per column, the projection's pair before the view's three. The list ends the node.
template <class S>
void qepWalk(S& s, qepNlinkso*& r) {
  int64_t n = s.count(r, &qepNlinkso::sNCols, 6);
  s.make(r, n, sizeof(qepNlinkColso), false);
  r->sNCols = n;
  s.word(r->lThread);
  s.child(r->pstSub);
  s.word(r->lDuplOff);
  for (int64_t i = 0; i < n; i++) {
    qepNlinkColso& c = r->astCols()[i];
    s.word(c.sFlags);
    s.word(c.lProjAtt);
    s.word(c.lProjSel);
    s.word(c.lViewAtt);
    s.word(c.lViewSel);
    s.word(c.lViewDid);
  }
}

// Parameters take 5 words with the child last, and as in a restriction's values the offset comes
// before the type. The two closing words follow the parameters.
template <class S>
void qepWalk(S& s, qepNexprso*& r) {
  int64_t n = s.count(r, &qepNexprso::sNParams, 5);
  s.make(r, n, sizeof(qepNexprparamso), false);
  r->sNParams = n;
  s.word(r->lThread);
  s.word(r->lOper);
  s.word(r->lResltType);
  s.word(r->lResltDomId);
  s.word(r->lResltAttOff);
  s.word(r->lSelOff);
  for (int64_t i = 0; i < n; i++) {
    qepNexprparamso& p = r->astParams()[i];
    s.word(p.sFlag);
    s.word(p.lOffset);
    s.word(p.lType);
    s.word(p.lAttOff);
    s.child(p.pstNode);
  }
  s.word(r->lRidOff);
  s.word(r->lMultiExpOff);
}

// Each branch of the case takes 7 words and names two children, pstWhen as its first word and
// pstNode as its last. The pstNode before the loop belongs to the whole node.
template <class S>
void qepWalk(S& s, qepNcaseso*& r) {
  int64_t n = s.count(r, &qepNcaseso::sNum, 7);
  s.make(r, n, sizeof(qepNcasewhenso), false);
  r->sNum = n;
  s.word(r->lThread);
  s.word(r->lResltDomId);
  s.word(r->lResltAttOff);
  s.word(r->lExprSelOff);
  s.word(r->lSelOff);
  s.word(r->lAttOff);
  s.child(r->pstNode);
  for (int64_t i = 0; i < n; i++) {
    qepNcasewhenso& w = r->astWhens()[i];
    s.child(w.pstWhen);
    s.word(w.lWhenSelOff);
    s.word(w.sFlag);
    s.word(w.lOffset);
    s.word(w.lType);
    s.word(w.lAttOff);
    s.child(w.pstNode);
  }
}

// No list, but three children spread among the plain words; their places count, since an offset
// taken for a child is checked and followed.
template <class S>
void qepWalk(S& s, qepNwindso*& r) {
  s.make(r, 0, 0, false);
  s.word(r->lThread);
  s.word(r->lOper);
  s.word(r->OlapNum);
  s.word(r->lPartnCidOff);
  s.child(r->pstPartn);
  s.child(r->pstOrder);
  s.word(r->ContFlag);
  s.word(r->lContType);
  s.word(r->lContOff);
  s.word(r->lDomId);
  s.word(r->lResltAttOff);
  s.child(r->pstSub);
  s.word(r->lSourceAttOff);
  s.word(r->lSourceSelOff);
}

// The two numbers lNum and lDen precede the columns, and sFlag closes the node behind them.
template <class S>
void qepWalk(S& s, qepNsampleso*& r) {
  int64_t n = s.count(r, &qepNsampleso::sNCols, 2);
  s.make(r, n, sizeof(qepNsampleColso), false);
  r->sNCols = n;
  s.word(r->lThread);
  s.word(r->lNum);
  s.word(r->lDen);
  for (int64_t i = 0; i < n; i++) {
    s.word(r->astCols()[i].lAttOff);
    s.word(r->astCols()[i].lSelOff);
  }
  s.word(r->sFlag);
}

// Seven words per column after four fixed ones; nothing follows the list.
template <class S>
void qepWalk(S& s, qepNremoteso*& r) {
  int64_t n = s.count(r, &qepNremoteso::sNCols, 7);
  s.make(r, n, sizeof(qepNremoteColso), false);
  r->sNCols = n;
  s.word(r->lThread);
  s.word(r->lSqlOff);
  s.word(r->lFetchOff);
  s.word(r->lConnId);
  for (int64_t i = 0; i < n; i++) {
    qepNremoteColso& c = r->astCols()[i];
    s.word(c.lAtt);
    s.word(c.lSel);
    s.word(c.lDid);
    s.word(c.lType);
    s.word(c.lFetchOff);
    s.word(c.lDispSize);
    s.word(c.lProjNum);
  }
}

template <class S>
void qepWalk(S& s, qepNmultiOpso*& r) {
  int64_t subs = s.count(r, &qepNmultiOpso::NSubs, 1);
  int64_t dups = s.count(r, &qepNmultiOpso::NDupExp, 1);
  // Each count may fit alone while their sum does not: with 10 words left, 6 and 6 make 12, and 10
  // / 12 = 0 runs fit where 1 is asked for. Two zero counts pass, as the reader skips a run of 0
  // words.
  s.require(1, subs + dups);
  s.make(r, subs, sizeof(qepNode*), false);
  r->NSubs = subs;
  r->NDupExp = dups;
  s.word(r->lThread);
  s.word(r->MultiOp);
  s.word(r->MultiOff);
  // The duplicates come first in the stream but live in a list of their own, while the subs read
  // after them trail the record.
  qepNode** d = s.array(r->ppDupExp, dups, false);
  for (int64_t i = 0; i < dups; i++) s.child(d[i]);
  for (int64_t i = 0; i < subs; i++) s.child(r->pstSub()[i]);
}

// Each table starts with its child and takes 5 words in all.
template <class S>
void qepWalk(S& s, qepNjndxso*& r) {
  int64_t n = s.count(r, &qepNjndxso::sNTabs, 5);
  s.make(r, n, sizeof(qepNjndxTabso), false);
  r->sNTabs = n;
  s.word(r->lThread);
  s.word(r->JoinId);
  for (int64_t i = 0; i < n; i++) {
    qepNjndxTabso& t = r->astMetas()[i];
    s.child(t.pstSub);
    s.word(t.lMetaAttOff);
    s.word(t.lSelOff);
    s.word(t.MetaAtt);
    s.word(t.lFkAttOff);
  }
}

// ---- Data-change nodes ------------------------------------------------------------

// The nine words of a target column with its value; the child last.
template <class S>
void qepWalkCols(S& s, qepNcolsso* c, int64_t n) {
  // Callers pass 9 as the minimum when they read n, which must match the words read here. The
  // columns must already lie in their final place, as the reader keeps the address of each
  // pstNode.
  for (int64_t i = 0; i < n; i++) {
    s.word(c[i].sFlags);
    s.word(c[i].lDomId);
    s.word(c[i].lType);
    s.word(c[i].lAid);
    s.word(c[i].lOffset);
    s.word(c[i].lValType);
    s.word(c[i].lValAttOff);
    s.word(c[i].lValSelOff);
    s.child(c[i].pstNode);
  }
}

// Key columns: offset, size and type; the other fields stay 0.
template <class S>
void qepWalkKeyCols(S& s, qepColDesc*& cols, int64_t n) {
  // The caller has read n with a minimum of 3 words, the three taken per column below. For n = 0
  // the list becomes null.
  qepColDesc* c = s.array(cols, n, true);
  for (int64_t i = 0; i < n; i++) {
    s.word(c[i].lOffset);
    s.word(c[i].lSize);
    s.word(c[i].lType);
  }
}

// Shared by the insert and update nodes, so R needs the fields sNunique and pastUniqDesc. The
// minimum of 4 is an entry without keys: three words and its key count. An entry with 2 keys takes
// 6.
template <class S, class R>
void qepWalkUnique(S& s, R* r) {
  int64_t n = s.count(r, &R::sNunique, 4);
  r->sNunique = n;
  qepUniqDesc* u = s.array(r->pastUniqDesc, n, false);
  for (int64_t i = 0; i < n; i++) {
    s.word(u[i].sFlags);
    s.word(u[i].ConstraintId);
    s.word(u[i].QepId);
    int64_t keys = s.count(&u[i], &qepUniqDesc::sNkeys, 1);
    u[i].sNkeys = keys;
    // Cleared because the stream gives only the column id of each key.
    qepColDesc* k = s.array(u[i].pastKeyDesc, keys, true);
    for (int64_t j = 0; j < keys; j++) s.word(k[j].sColId);
  }
}

// Shared by the insert and update nodes, which call it at different places: insert has the checks
// before the unique constraints, update after them.
template <class S, class R>
void qepWalkChecks(S& s, R* r) {
  int64_t n = s.count(r, &R::sNcheck, 2);
  r->sNcheck = n;
  qepCheckDesc* c = s.array(r->pastCheckDesc, n, true);
  for (int64_t i = 0; i < n; i++) {
    s.word(c[i].CheckId[0]);  // the second word of the pair is not stored
    s.word(c[i].QepId);
  }
}

// The count and the list are given as member pointers, so one routine serves all four lists. A
// trigger takes 2 words, and an empty list is its count word alone and a null pointer.
template <class S>
void qepWalkTrigList(S& s, qepTrigso* t, int64_t qepTrigso::*count, qepTrigDesc* qepTrigso::*list) {
  int64_t n = s.count(t, count, 2);
  t->*count = n;
  qepTrigDesc* d = s.array(t->*list, n, false);
  for (int64_t i = 0; i < n; i++) {
    s.word(d[i].lAct);
    s.word(d[i].lWhen);
  }
}

// The four trigger lists; returns their total.
template <class S>
int64_t qepWalkTriggers(S& s, qepTrigso*& t) {
  s.make(t, 0, 0, true);
  // The order of these four calls is the stream's order. A list moved here would take another
  // list's count and triggers without any check noticing.
  qepWalkTrigList(s, t, &qepTrigso::sNbs, &qepTrigso::pstBS);
  qepWalkTrigList(s, t, &qepTrigso::sNbr, &qepTrigso::pstBR);
  qepWalkTrigList(s, t, &qepTrigso::sNar, &qepTrigso::pstAR);
  qepWalkTrigList(s, t, &qepTrigso::sNas, &qepTrigso::pstAS);
  return t->sNbs + t->sNbr + t->sNar + t->sNas;
}

template <class S>
void qepWalk(S& s, qepNinsertso*& r) {
  int64_t n = s.count(r, &qepNinsertso::sNvals, 9);
  // Cleared together with its trailing values, so a field that gets no word below is 0.
  s.make(r, n, sizeof(qepNcolsso), true);
  r->sNvals = n;
  s.word(r->lThread);
  qepWalkCols(s, r->astCols(), n);
  s.word(r->lTempOff);

  // The smallest entry has 4 words: flags, id, key column count and the orphan plan's id behind
  // the columns. With 2 key columns it grows to 4 + 6 = 10.
  int64_t nChild = s.count(r, &qepNinsertso::sNchild, 4);
  r->sNchild = nChild;
  // Each stream entry fills the same index of two lists, fk and cd. Of fk only OrphanQepId is in
  // the stream, so the rest stays 0 from the clearing.
  qepFk* fk = s.array(r->pastFk, nChild, true);
  qepChildDesc* cd = s.array(r->pastChildDesc, nChild, true);
  for (int64_t i = 0; i < nChild; i++) {
    s.word(cd[i].sFlags);
    s.word(cd[i].lCCId);
    int64_t cols = s.count(&cd[i], &qepChildDesc::sNCC, 3);
    cd[i].sNCC = cols;
    qepWalkKeyCols(s, cd[i].pastConstraintDesc, cols);
    s.word(fk[i].OrphanQepId);
  }

  // The 4 words of the smallest entry include the two inner counts. With 2 key columns and 1
  // dependent an entry takes 4 + 6 + 2 = 12 words.
  int64_t nParent = s.count(r, &qepNinsertso::sNparent, 4);
  r->sNparent = nParent;
  qepParentDesc* pd = s.array(r->pastParentDesc, nParent, true);
  for (int64_t i = 0; i < nParent; i++) {
    s.word(pd[i].sFlags);
    s.word(pd[i].lPCId);
    int64_t cols = s.count(&pd[i], &qepParentDesc::sNPC, 3);
    pd[i].sNPC = cols;
    qepWalkKeyCols(s, pd[i].pastConstraintDesc, cols);
    // This count lies behind the key columns, so it can be read only after they have been walked.
    int64_t deps = s.count(&pd[i], &qepParentDesc::sNdeps, 2);
    pd[i].sNdeps = deps;
    qepDepDesc* d = s.array(pd[i].pastDeps, deps, true);
    for (int64_t j = 0; j < deps; j++) {
      s.word(d[j].lDepId);
      s.word(d[j].sFlags);
    }
  }

  qepWalkChecks(s, r);
  qepWalkUnique(s, r);
  // The total has no word of its own; it is the sum of the four counts. Mapping makes the trigger
  // record even if all four are 0, so test sNtrigs and not the pointer.
  r->sNtrigs = qepWalkTriggers(s, r->pstTrigso);
  s.word(r->lTabId);
  s.word(r->lLocId);
  s.word(r->sFlags);
  s.child(r->pstSub);
}

template <class S>
void qepWalk(S& s, qepNdelso*& r) {
  int64_t n = s.count(r, &qepNdelso::shNChildren, 4);
  s.make(r, n, sizeof(qepFk), false);
  // Has no word in the stream, and make does not clear this record, so the value is set here.
  r->sFlags = 0;
  r->shNChildren = n;
  s.word(r->lThread);
  s.word(r->lSelOff);
  s.word(r->lRelId);
  for (int64_t i = 0; i < n; i++) {
    // All four ids of the entry are stored here, while the insert and update walks fill only some
    // of them and leave the others 0.
    qepFk& f = r->astFk()[i];
    s.word(f.ConstraintId);
    s.word(f.OnDelQepId);
    s.word(f.OnUpdQepId);
    s.word(f.OrphanQepId);
  }
  s.child(r->pstNode);
  s.word(r->lTempOff);
}

template <class S>
void qepWalk(S& s, qepNupdso*& r) {
  int64_t n = s.count(r, &qepNupdso::sNcols, 9);
  s.make(r, n, sizeof(qepNcolsso), false);
  r->sNcols = n;
  s.word(r->lThread);
  s.word(r->lSelOff);
  s.word(r->lMetaAttOff);
  s.word(r->lFkAttOff);
  s.word(r->lTableId);
  s.word(r->sFlags);
  s.child(r->pstNode);
  // The columns trail the record, but the stream has seven fixed words between their count and the
  // first of them.
  qepWalkCols(s, r->astCols(), n);
  s.word(r->sNconst);
  s.word(r->sNfexpr);
  s.word(r->lTempOff);
  // Unique constraints come before checks here, the reverse of an insert node; swapping the calls
  // would misread both.
  qepWalkUnique(s, r);
  qepWalkChecks(s, r);

  int64_t nChild = s.count(r, &qepNupdso::sNchild, 2);
  r->sNchild = nChild;
  qepFk* fk = s.array(r->pastFk, nChild, true);
  for (int64_t i = 0; i < nChild; i++) {
    s.word(fk[i].ConstraintId);
    s.word(fk[i].OrphanQepId);
  }

  // The minimum of 3 is an entry without column words: the action flag and two ids.
  int64_t nParent = s.count(r, &qepNupdso::sNparent, 3);
  r->sNparent = nParent;
  qepParent* p = s.array(r->pastChild, nParent, false);
  for (int64_t i = 0; i < nParent; i++) {
    s.word(p[i].usActionFlag);
    // One element per updated column, not per key column, so the size is the node's own column
    // count. The list is made and cleared whether or not its words follow; without them its
    // elements are all 0.
    qepParentCol* c = s.array(p[i].pstCol, n, true);
    // The flag word just walked decides how long the entry is. With 3 updated columns it takes 1 +
    // 6 + 2 = 9 words when the bit is set and 3 when it is not.
    if (p[i].usActionFlag & QEP_PARENT_COLS_FOLLOW) {
      for (int64_t j = 0; j < n; j++) {
        s.word32(c[j].bIsColInTheKey);
        s.word(c[j].shColPos);
      }
    }
    s.word(p[i].ChildConstraintId);
    s.word(p[i].OnUpdQepId);
  }
  s.word32(r->bAreAllKeysUpdated);
  s.word32(r->bAreAllKeysSetToConst);
}

// Walks the record of node's kind; false for an opcode outside the table.
template <class S>
bool qepWalkNode(S& s, qepNode* node) {
  // The opcode must be in the node before the call, as it picks both the union member and, through
  // that member's type, the qepWalk overload. A kind added to qepnodes.def therefore needs an
  // overload above. On false nothing after the head has been walked, and the mapper turns it into
  // a map failure.
  switch (node->sOpcode) {
#define QEP_NODE(kind, opcode, name, record, member, ...) \
  case QEP_OP_##kind:                                      \
    qepWalk(s, node->op.member);                           \
    return true;
#include "server/jastrel/exec/qep/qepnodes.def"
    default: return false;
  }
}
