/*
 * Builds plan blobs word by word and fills the node records that go into them. One visitor writes
 * and the other fills, and both are handed to the same qepWalkNode, so records are filled in the
 * stream order in which they are later written. Code and data words are collected separately;
 * finish joins them behind the header words, while header gives the mapped form of the same
 * content. Code offsets count from the start of the blob, so they include the header size, which
 * the list lengths given to the constructor fix.
 */
#include "server/jastrel/exec/qep/format/testing/qeptestblob.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <utility>

#include "server/jastrel/exec/qep/format/qepwalk.h"

namespace {

[[noreturn]] void misuse(const char* what) {
  std::fprintf(stderr, "qeptestblob: %s\n", what);
  std::abort();
}

// Writes a record's words; child words are 0 until the children are placed.
struct Writer {
  std::vector<int64_t>* code;
  std::vector<std::pair<size_t, const qepNode*>> children;

  template <class T>
  void word(T& f) {
    static_assert(sizeof(T) == 8);
    int64_t w;
    memcpy(&w, &f, 8);
    code->push_back(w);
  }
  template <class T>
  void word32(T& f) {
    static_assert(sizeof(T) == 4);
    // Zeroed first because memcpy sets just four of the eight bytes, and the rest must not vary
    // from run to run.
    int64_t w = 0;
    memcpy(&w, &f, 4);
    code->push_back(w);
  }
  template <class R>
  int64_t count(R* r, int64_t R::*m, int64_t) {
    code->push_back(r->*m);
    return r->*m;
  }
  void require(int64_t, int64_t) {}
  template <class R>
  void make(R*& r, int64_t, size_t, bool) {
    if (!r) misuse("a node without its record");
  }
  template <class T>
  T* array(T*& p, int64_t n, bool) {
    if (n > 0 && !p) misuse("a counted list without elements");
    return p;
  }
  void child(qepNode*& p) {
    // The index is taken before the placeholder is pushed, so it names the placeholder itself. A
    // null child gets no entry and its word stays 0.
    if (p) children.emplace_back(code->size(), p);
    code->push_back(0);
  }
  void branch(qepNode*& p) { child(p); }
};

// Fills a record with distinct values in stream order.
struct Filler {
  QepTestArena* arena;
  const QepTestFill* fill;
  int64_t value;

  template <class T>
  void word(T& f) {
    f = static_cast<T>(value++);
  }
  template <class T>
  void word32(T& f) {
    // The mask keeps the stored number non-negative in 32 bits.
    f = static_cast<T>(value++ & 0x7FFFFFFF);
  }
  template <class R>
  int64_t count(R*, int64_t R::*, int64_t) {
    return fill->count;
  }
  void require(int64_t, int64_t) {}
  template <class R>
  void make(R*& r, int64_t n, size_t elem, bool) {
    r = static_cast<R*>(arena->alloc(sizeof(R) + static_cast<size_t>(n) * elem));
  }
  template <class T>
  T* array(T*& p, int64_t n, bool) {
    p = n ? static_cast<T*>(arena->alloc(sizeof(T) * static_cast<size_t>(n))) : nullptr;
    return p;
  }
  // value goes by reference, so a child takes the next numbers of the same sequence and the
  // parent's later fields continue after them.
  void child(qepNode*& p) { p = fill->child ? fill->child(*arena, value) : nullptr; }
  void branch(qepNode*& p) {
    p = fill->child ? fill->child(*arena, value) : nullptr;
    if (!p) p = qepTestLeaf(*arena, value);
  }
};

}  // namespace

void* QepTestArena::alloc(size_t bytes) {
  // Rounds up to whole words: 20 bytes take 3. A request for 0 bytes still gets one word.
  size_t words = (bytes + 7) / 8;
  blocks_.push_back(std::make_unique<int64_t[]>(words ? words : 1));  // value-initialised: zero
  return blocks_.back().get();
}

qepNode* qepTestFillNode(QepTestArena& arena, int64_t opcode, const QepTestFill& fill, int64_t* nextValue) {
  auto* node = static_cast<qepNode*>(arena.alloc(sizeof(qepNode)));
  node->sOpcode = opcode;
  Filler f{&arena, &fill, nextValue ? *nextValue : fill.firstValue};
  // Takes the first number, so from 0x100 the kind's own fields start at 0x101.
  node->lStatsOffset = f.value++;
  if (!qepWalkNode(f, node)) misuse("an opcode outside the table");
  if (nextValue) *nextValue = f.value;
  return node;
}

qepNode* qepTestLeaf(QepTestArena& arena, int64_t& value) {
  QepTestFill fill;
  return qepTestFillNode(arena, QEP_OP_CDSTAR, fill, &value);
}

QepTestBlob::QepTestBlob(QepTestHeader h) : h_(std::move(h)) {}

int64_t QepTestBlob::codeStart() const {
  return qepHeaderSize(static_cast<int64_t>(h_.ins.size()), static_cast<int64_t>(h_.outs.size()),
                       static_cast<int64_t>(h_.maps.size()), static_cast<int64_t>(h_.masks.size()));
}

int64_t QepTestBlob::nextOffset() const { return codeStart() + static_cast<int64_t>(code_.size()) * 8; }

int64_t QepTestBlob::words(std::initializer_list<int64_t> w) { return words(std::vector<int64_t>(w)); }

int64_t QepTestBlob::words(const std::vector<int64_t>& w) {
  int64_t off = nextOffset();
  nodes_.push_back(off);
  code_.insert(code_.end(), w.begin(), w.end());
  return off;
}

int64_t QepTestBlob::node(const qepNode* n) {
  int64_t off = nextOffset();
  nodes_.push_back(off);
  code_.push_back(n->sOpcode);
  code_.push_back(n->lStatsOffset);
  Writer w{&code_, {}};
  if (!qepWalkNode(w, const_cast<qepNode*>(n))) misuse("an opcode outside the table");
  // Children go after all of the parent's words: with codeStart 72, a parent of five words puts
  // its first child at 112. Placeholders are kept as indexes because the recursive call appends to
  // code_ and can move its storage.
  for (const auto& [index, child] : w.children) {
    int64_t at = node(child);
    code_[index] = at;
  }
  return off;
}

std::vector<int64_t> qepTestKindWords(const qepNode* node) {
  std::vector<int64_t> code;
  Writer w{&code, {}};
  if (!qepWalkNode(w, const_cast<qepNode*>(node))) misuse("an opcode outside the table");
  return code;
}

int64_t QepTestBlob::data(const void* p, int64_t size) {
  if (size < 0) misuse("a data item of negative size");
  int64_t off = static_cast<int64_t>(data_.size()) * 8;
  std::vector<int64_t> words(static_cast<size_t>(qepWordSize(size) / 8));
  // The vector starts zeroed, so the padding after p's bytes is 0. With size 0, p is not read.
  if (size) memcpy(words.data(), p, static_cast<size_t>(size));
  data_.insert(data_.end(), words.begin(), words.end());
  return off;
}

int64_t& QepTestBlob::at(int64_t off) {
  int64_t i = (off - codeStart()) / 8;
  // The range test alone is not enough: with codeStart 72, offset 68 truncates to index 0 and
  // would pass for the first code word.
  if (off % 8 || i < 0 || i >= static_cast<int64_t>(code_.size())) misuse("no code word there");
  return code_[static_cast<size_t>(i)];
}

char* QepTestBlob::finish() {
  std::vector<int64_t> b = {h_.lQepId, QEP_VERSION, h_.lThrSize, nextOffset(),
                            static_cast<int64_t>(data_.size()) * 8};
  auto put = [&](const void* p, size_t bytes) {
    size_t at = b.size();
    // Entries must be whole words, since bytes / 8 rounds down while memcpy copies the full byte
    // count.
    b.resize(at + bytes / 8);
    if (bytes) memcpy(b.data() + at, p, bytes);
  };
  b.push_back(static_cast<int64_t>(h_.ins.size()));
  put(h_.ins.data(), h_.ins.size() * sizeof(qepInt));
  b.push_back(static_cast<int64_t>(h_.outs.size()));
  put(h_.outs.data(), h_.outs.size() * sizeof(qepInt));
  b.push_back(static_cast<int64_t>(h_.maps.size()));
  b.push_back(static_cast<int64_t>(h_.masks.size()));
  put(h_.maps.data(), h_.maps.size() * sizeof(qepMap));
  put(h_.masks.data(), h_.masks.size() * sizeof(qepMask));
  // Offsets already stored in child words rest on codeStart, so a header of another length would
  // make them miss their nodes.
  if (static_cast<int64_t>(b.size()) * 8 != codeStart()) misuse("header size");
  b.insert(b.end(), code_.begin(), code_.end());
  b.insert(b.end(), data_.begin(), data_.end());
  b.resize(b.size() + QEP_BLOB_SLACK / 8);
  // code_ and data_ were copied, so more can be appended and finish called again. size() counts
  // blob_ and is 0 before the first call.
  blob_ = std::move(b);
  return reinterpret_cast<char*>(blob_.data());
}

qepHdr* QepTestBlob::header(envblock* env, MOB mob) const {
  auto* h = static_cast<qepHdr*>(mobAlloc(env, mob, sizeof(qepHdr)));
  *h = qepHdr{};
  h->lQepId = h_.lQepId;
  h->lVersion = QEP_VERSION;
  h->lThrSize = h_.lThrSize;
  h->lDataSegment = nextOffset();
  h->Mob = mob;
  auto copy = [&](const auto& v, auto*& list, int64_t& n) {
    using T = typename std::decay_t<decltype(v)>::value_type;
    n = static_cast<int64_t>(v.size());
    list = nullptr;
    // An empty list keeps a null pointer and a count of 0, with nothing allocated from mob.
    if (v.empty()) return;
    list = static_cast<T*>(mobAlloc(env, mob, static_cast<int64_t>(v.size() * sizeof(T))));
    memcpy(list, v.data(), v.size() * sizeof(T));
  };
  copy(h_.ins, h->plstIns, h->sNins);
  copy(h_.outs, h->plstOuts, h->sNouts);
  copy(h_.maps, h->plstMaps, h->sNmaps);
  copy(h_.masks, h->plstMasks, h->sNmasks);
  if (!data_.empty()) {
    h->pcDataSegment = static_cast<char*>(mobAlloc(env, mob, static_cast<int64_t>(data_.size() * 8)));
    memcpy(h->pcDataSegment, data_.data(), data_.size() * 8);
  }
  return h;
}
