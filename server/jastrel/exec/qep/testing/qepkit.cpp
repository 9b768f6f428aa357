/*
 * Builds a plan by hand, then maps and runs it. The builder calls hand out offsets in the thread
 * and data segments, which go into the node records; blob() serialises the tree and the data, and
 * QepRun maps the result, primes its thread memory and passes actions to QepAction. Every
 * reservation has to come before blob(), which fixes the thread size. Priming and the canary check
 * walk the same offset list, so both need memory mapped from the same kit.
 */
#include "server/jastrel/exec/qep/qepqd.h"
#include "server/jastrel/exec/qep/testing/qepkit.h"

#include <algorithm>
#include <cstring>

#include "server/jastrel/api/api.h"

QepKit::QepKit() = default;

// Returns the current end of the thread segment and puts an 8-byte canary straight after the
// rounded buffer. From thr_ 64, a request that rounds to 16 gets offset 64, its canary sits at 80
// and the next buffer starts at 88.
int64_t QepKit::reserve(int64_t bytes) {
  const int64_t off = thr_;
  thr_ += qepWordSize(bytes);
  canaries_.push_back(thr_);
  thr_ += 8;
  return off;
}

int64_t QepKit::hostVar(int64_t type, const std::string& slot) {
  const int64_t off = reserve(qepValueSlotSize(type));
  hostVars_.emplace_back(off, slot);
  return off;
}
int64_t QepKit::word(uint64_t initial) {
  const int64_t off = reserve(8);
  // A zero is not recorded, so prime leaves such a word as the mapping made it.
  if (initial) hostVars_.emplace_back(off, std::string(reinterpret_cast<const char*>(&initial), 8));
  return off;
}
int64_t QepKit::buffer(int64_t bytes) { return reserve(bytes); }
int64_t QepKit::state(int64_t kind, int64_t n) { return reserve(qepStateObjSize(kind, n)); }

int64_t QepKit::constant(int64_t type, const std::string& slot) {
  // A slot shorter than the type's size is padded with zero bytes, and a longer one is cut.
  std::string bytes(static_cast<size_t>(qepValueSlotSize(type)), '\0');
  memcpy(bytes.data(), slot.data(), std::min(slot.size(), bytes.size()));
  return data(bytes.data(), static_cast<int64_t>(bytes.size()));
}
int64_t QepKit::data(const void* bytes, int64_t size) {
  const int64_t off = dataEnd_;
  data_.emplace_back(static_cast<const char*>(bytes), static_cast<size_t>(size));
  // The offset advances by the rounded size while the entry keeps its exact bytes, so offsets
  // match the blob only if the blob writer rounds alike and gets the entries in this order.
  dataEnd_ += qepWordSize(size);
  return off;
}

qepNode* QepKit::node(int64_t opcode, int64_t recordBytes) {
  auto* n = static_cast<qepNode*>(arena_.alloc(sizeof(qepNode)));
  n->sOpcode = opcode;
  n->lStatsOffset = reserve(QEP_STATS_SIZE);
  // Stored through one member of op and read by the builders through the member of their own
  // record type; this relies on the members sharing storage.
  n->op.pstN2qlso = static_cast<qepN2QLso*>(arena_.alloc(static_cast<size_t>(recordBytes)));
  return n;
}

qepNode* QepKit::n2ql(int64_t n, qepNode* sub) {
  // The local variable hides the method of the same name, hence this->.
  qepNode* node = this->node(QEP_OP_N2QL, static_cast<int64_t>(sizeof(qepN2QLso) + n * sizeof(qepN2QLColso)));
  qepN2QLso* r = node->op.pstN2qlso;
  // The n column entries behind the record are left for the caller to fill.
  r->sNCols = n;
  r->lThread = state(13, n);
  r->pstSub = sub;
  return node;
}

qepNode* QepKit::nqry(int64_t n) {
  qepNode* node = this->node(QEP_OP_QRY, static_cast<int64_t>(sizeof(qepNqryso) + n * sizeof(qepNqryColso)));
  qepNqryso* r = node->op.pstNqryso;
  r->sNCols = n;
  r->lThread = state(37, n);
  return node;
}

qepNode* QepKit::ncase(int64_t n, uint64_t resultDom) {
  qepNode* node = this->node(QEP_OP_CASE, static_cast<int64_t>(sizeof(qepNcaseso) + n * sizeof(qepNcasewhenso)));
  qepNcaseso* r = node->op.pstNcaseso;
  r->sNum = n;
  r->lThread = state(43, n);
  r->lResltDomId = resultDom;
  r->lResltAttOff = word();
  r->lExprSelOff = word();
  return node;
}

qepNode* QepKit::aggr(int64_t code, uint64_t resultDom, int64_t srcOff, int64_t groupOff, int64_t selOff, int64_t ridOff,
                      int64_t multiOff, qepNode* sub) {
  qepNode* node = this->node(QEP_OP_AGGR, sizeof(qepNaggso));
  qepNaggso* r = node->op.pstNaggso;
  r->lThread = state(32, 0);
  r->lOper = code;
  // The result word is reserved here, while the source, group, selection and row id offsets must
  // already have been reserved by the caller.
  r->lResltAttOff = word();
  r->lDomId = resultDom;
  r->lSourceAttOff = srcOff;
  r->lGroupCidOff = groupOff;
  r->lSourceSelOff = selOff;
  r->lRidOff = ridOff;
  r->lMultiAggOff = multiOff;
  r->pstNode = sub;
  return node;
}

qepNode* QepKit::cdstar(uint64_t resultDom, int64_t groupOff, int64_t selOff, int64_t ridOff, int64_t multiOff) {
  qepNode* node = this->node(QEP_OP_CDSTAR, sizeof(qepNcdso));
  qepNcdso* r = node->op.pstNcdso;
  r->lThread = state(35, 0);
  r->lResltAtt = word();
  r->lDomId = resultDom;
  r->lGroupCid = groupOff;
  r->lSrcSel = selOff;
  r->lRidOff = ridOff;
  r->lMultiAggOff = multiOff;
  return node;
}

qepNode* QepKit::multi(int64_t op, int64_t recOff, const std::vector<qepNode*>& subs, const std::vector<qepNode*>& dups) {
  const auto n = static_cast<int64_t>(subs.size());
  qepNode* node = this->node(QEP_OP_MULTI, static_cast<int64_t>(sizeof(qepNmultiOpso) + n * sizeof(qepNode*)));
  qepNmultiOpso* r = node->op.pstNmultiso;
  r->NSubs = n;
  r->NDupExp = static_cast<int64_t>(dups.size());
  r->lThread = state(50, 0);
  r->MultiOp = op;
  r->MultiOff = recOff;
  // The subs go into the record's trailing array, but the dups need an array of their own; without
  // dups its pointer stays as the arena left it.
  if (!dups.empty()) {
    r->ppDupExp = static_cast<qepNode**>(arena_.alloc(dups.size() * sizeof(qepNode*)));
    std::copy(dups.begin(), dups.end(), r->ppDupExp);
  }
  std::copy(subs.begin(), subs.end(), r->pstSub());
  return node;
}

char* QepKit::blob(qepNode* root) {
  QepTestHeader h;
  // Takes thr_ as it stands now; a buffer reserved later would lie beyond the mapped plan's thread
  // size.
  h.lThrSize = thr_;
  // The builder is kept in a member so that it outlives this call. Another call destroys it, so a
  // pointer from the earlier call should not be used after that.
  blob_ = std::make_unique<QepTestBlob>(h);
  blob_->node(root);
  for (const std::string& d : data_) blob_->data(d.data(), static_cast<int64_t>(d.size()));
  return blob_->finish();
}

void QepKit::prime(char* pcThrmem) const {
  // Canaries go in before the values, so a value longer than its slot overwrites the canary behind
  // it and brokenCanaries reports that offset.
  for (int64_t off : canaries_) memcpy(pcThrmem + off, &kQepKitCanary, 8);
  for (const auto& [off, slot] : hostVars_) memcpy(pcThrmem + off, slot.data(), slot.size());
}

std::vector<int64_t> QepKit::brokenCanaries(const char* pcThrmem) const {
  std::vector<int64_t> out;
  for (int64_t off : canaries_) {
    uint64_t w;
    memcpy(&w, pcThrmem + off, 8);
    if (w != kQepKitCanary) out.push_back(off);
  }
  return out;
}

QepRun::QepRun(envblock* env, QepKit& kit, qepNode* root) : env_(env), kit_(kit) {
  const int64_t ids[2] = {QEP_TRANSIENT_ID, 0};
  qd_ = qepMapQep(env, kit.blob(root), ids);
  // The thread memory exists only once the plan is mapped, and it has to hold the host variables
  // before the first action reads them.
  kit.prime(so()->pcThrmem);
}
QepRun::~QepRun() {
  // The descriptor may already be gone from the table, and then there is nothing left to free.
  if (qd_ >= 0 && qepQdGet(qd_)) qepQdFreeQep(env_, qd_, 0);
}
qepSo* QepRun::so() const { return qepQdGet(qd_); }
void QepRun::open() { QepAction(env_, qd_, QEP_OPEN); }
bool QepRun::fetch(int64_t orientation, int64_t row) {
  // The action takes no fetch arguments, so orientation and row travel in the descriptor and must
  // be set before it runs.
  so()->sOrientation = orientation;
  so()->lRecOff = row;
  QepAction(env_, qd_, QEP_EXECUTE);
  return so()->sState == QEP_STATE_ROW;
}
void QepRun::close() { QepAction(env_, qd_, QEP_CLOSE); }
int64_t QepRun::indicator(int64_t off) const {
  int64_t v;
  memcpy(&v, thr() + off, 8);
  return v;
}
