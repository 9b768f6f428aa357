/*
 * Gathers exception entries and three word segments separately, then lays them out as one byte
 * string: header, entries, code, handler bodies, data, with an end word after each segment.
 * References stay symbolic until build, because an offset depends on how many entries there are
 * and how long the earlier segments have grown.
 */
#include "server/jastrel/exec/psm/testing/rtnasm.h"

#include <cstring>

// The position is the segment's length before the insert: a two-word instruction in an empty
// segment returns 0, the next one 2 * RTN_WORD.
int64_t RtnAsm::append(std::vector<RtnOp>& seg, std::initializer_list<RtnOp> words) {
  const int64_t at = size_of(seg);
  seg.insert(seg.end(), words.begin(), words.end());
  return at;
}

int64_t RtnAsm::dataWords(const std::vector<int64_t>& words) {
  const int64_t at = size_of(data_);
  for (int64_t w : words) data_.push_back(W(w));
  return at;
}

int64_t RtnAsm::handler(int64_t type, int64_t flags, const char* sqlstate, RtnOp body, RtnOp scopeEnd) {
  Entry e{type, flags, {}, body, scopeEnd};
  // Copies at most five characters into a zeroed field, so the remaining bytes stay 0 and a
  // shorter state is padded with zeros.
  memcpy(e.sqlstate, sqlstate, strnlen(sqlstate, 5));
  entries_.push_back(e);
  return static_cast<int64_t>(entries_.size()) - 1;
}

namespace {
void put_entries(std::vector<int64_t>& w, const std::vector<rtnPent>& es) {
  for (const rtnPent& e : es) w.insert(w.end(), {e.lSize, e.lOffset, e.Type});
}
}  // namespace

// Both lists carry their own count, the outputs' count following the last input. One input and one
// output make 3 + 3 + 1 + 3 = 10 words.
int64_t RtnAsm::qepRec(int64_t planId, const std::vector<rtnPent>& ins, const std::vector<rtnPent>& outs) {
  std::vector<int64_t> w{planId, 0, static_cast<int64_t>(ins.size())};
  put_entries(w, ins);
  w.push_back(static_cast<int64_t>(outs.size()));
  put_entries(w, outs);
  return dataWords(w);
}

int64_t RtnAsm::callRec(int64_t routineId, const std::vector<rtnPent>& entries) {
  std::vector<int64_t> w{routineId, static_cast<int64_t>(entries.size())};
  put_entries(w, entries);
  return dataWords(w);
}

int64_t RtnAsm::crsRec(int64_t planId, int64_t op, int64_t operand, const std::vector<rtnPent>& entries) {
  std::vector<int64_t> w{planId, op};
  // For an operation without an operand the word is left out altogether, and the entry count moves
  // up into its place.
  if (rtnCrsHasOperand(op)) w.push_back(operand);
  w.push_back(static_cast<int64_t>(entries.size()));
  put_entries(w, entries);
  return dataWords(w);
}

int64_t RtnAsm::diagRec(int64_t form, int64_t condSlot, const std::vector<Item>& items) {
  std::vector<int64_t> w;
  if (form == rtnCONDITION) w.push_back(condSlot);
  w.push_back(static_cast<int64_t>(items.size()));
  for (const Item& i : items) w.insert(w.end(), {i.target, i.code, i.type});
  return dataWords(w);
}

// Moves with each handler added, so an offset taken from codeOff, handlerOff or dataOff holds only
// once all entries are in; AtCode and its siblings avoid this.
int64_t RtnAsm::codeStart() const {
  int64_t at = RTN_EXC_FIRST;
  for (const Entry& e : entries_) at += rtnExcEntrySize(e.type);
  return at;
}

int64_t RtnAsm::resolve(RtnOp op) const {
  switch (op.kind) {
    case RtnOp::kCode:
      return codeOff(op.v);
    case RtnOp::kHandler:
      return handlerOff(op.v);
    case RtnOp::kData:
      return dataOff(op.v);
    default:
      return op.v;
  }
}

std::string RtnAsm::build() const {
  // dataOff already counts the end words of code and handler segment; the extra word is the data
  // segment's own. With no entries and a single code word the size is RTN_EXC_FIRST + 4 *
  // RTN_WORD.
  const int64_t size = dataOff(size_of(data_)) + RTN_WORD;
  std::string b(static_cast<size_t>(size), '\0');
  int64_t at = 0;
  // Writes without a bounds check, so the puts below must add up to exactly the size computed
  // above.
  auto put = [&](int64_t v) {
    rtnPutWord(b.data() + at, v);
    at += RTN_WORD;
  };
  put(size);
  put(id_);
  put(static_cast<int64_t>(entries_.size()));
  for (size_t i = 0; i < entries_.size(); i++) {
    const Entry& e = entries_[i];
    put(static_cast<int64_t>(i));
    put(e.type);
    put(e.flags);
    put(resolve(e.body));
    // Must agree with rtnExcEntrySize about which types have a scope word, or the code would not
    // begin at codeStart.
    if (rtnExcHasScope(e.type)) put(resolve(e.scope));
    // Copied as raw characters, not through put, but still filling one word.
    memcpy(b.data() + at, e.sqlstate, 8);
    at += RTN_WORD;
  }
  for (const RtnOp& w : code_) put(resolve(w));
  put(sSegEnd);
  for (const RtnOp& w : handler_) put(resolve(w));
  put(sSegEnd);
  for (const RtnOp& w : data_) put(resolve(w));
  put(sSegEnd);
  return b;
}
