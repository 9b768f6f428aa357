// Plan blobs for tests and for executors whose generator is not there yet:
// a blob with header lists, nodes and data items, the nodes written from
// mapped-form records by the same stream order the mapper reads
// (qepwalk.h), or typed in word by word. Records to write can be filled with
// distinct values by qepTestFill. Test code only; never linked into a
// program.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "server/jastrel/exec/qep/format/qepfmt.h"

struct QepTestHeader {
  int64_t lQepId = QEP_TRANSIENT_ID;
  int64_t lThrSize = 8;
  std::vector<qepInt> ins, outs;
  std::vector<qepMap> maps;
  std::vector<qepMask> masks;
};

class QepTestBlob {
 public:
  explicit QepTestBlob(QepTestHeader h = {});

  // Offset of the code segment: where the first node goes.
  int64_t codeStart() const;
  // Offset the next node gets.
  int64_t nextOffset() const;
  // Appends one node typed in word by word (opcode, statistics offset, the
  // kind's words); returns its offset.
  int64_t words(std::initializer_list<int64_t> w);
  int64_t words(const std::vector<int64_t>& w);
  // Appends the node, then each child right after the words that name it
  // (depth first); returns the node's offset. A child named twice is
  // written twice.
  int64_t node(const qepNode* n);
  // Appends a data item, padded to words; returns its data-segment offset.
  int64_t data(const void* p, int64_t size);
  // Offsets of the nodes appended, in the order they were written.
  const std::vector<int64_t>& nodeOffsets() const { return nodes_; }
  // Code word at blob offset off, to damage a blob in a test.
  int64_t& at(int64_t off);

  // The whole blob: header, code, data, slack. Valid until the next change.
  char* finish();
  int64_t size() const { return static_cast<int64_t>(blob_.size() * 8); }
  // The header as the plan loader maps it, in mob (lists and a copy of the
  // data segment included); lDataSegment is the end of the code written.
  qepHdr* header(envblock* env, MOB mob) const;

 private:
  QepTestHeader h_;
  std::vector<int64_t> code_, data_, blob_, nodes_;
};

// The words of node's kind alone (after opcode and statistics offset), every
// child word 0.
std::vector<int64_t> qepTestKindWords(const qepNode* node);

// Records filled with distinct values, kept alive by the arena.
class QepTestArena {
 public:
  void* alloc(size_t bytes);  // zeroed, word-aligned

 private:
  std::vector<std::unique_ptr<int64_t[]>> blocks_;
};

struct QepTestFill {
  int64_t count = 2;          // every count field
  int64_t firstValue = 0x100; // values given in stream order from here, one apart
  // Makes a child for each child word (null: none); a union branch without
  // one gets a count-of-rows leaf.
  qepNode* (*child)(QepTestArena& arena, int64_t& value) = nullptr;
};

// A node of opcode with every field filled: word fields and 32-bit fields
// distinct values in stream order, counts fill.count, children as
// fill.child makes them. Working fields the stream does not hold stay 0.
qepNode* qepTestFillNode(QepTestArena& arena, int64_t opcode, const QepTestFill& fill, int64_t* nextValue = nullptr);
// A count-of-rows node (no children) with distinct values from *value on.
qepNode* qepTestLeaf(QepTestArena& arena, int64_t& value);
