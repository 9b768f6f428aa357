// A routine blob assembler for tests: instructions, exception entries and
// records placed by the layout of rtnblob.h, with operands that name
// positions in a segment and are resolved to blob offsets when the blob is
// built.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "server/jastrel/exec/psm/rtnblob.h"

// One word: a value, or a byte position in the code, handler or data
// segment that becomes a blob offset.
struct RtnOp {
  enum Kind { kValue, kCode, kHandler, kData } kind;
  int64_t v;
};
constexpr RtnOp W(int64_t v) { return {RtnOp::kValue, v}; }
constexpr RtnOp AtCode(int64_t pos) { return {RtnOp::kCode, pos}; }
constexpr RtnOp AtHandler(int64_t pos) { return {RtnOp::kHandler, pos}; }
constexpr RtnOp AtData(int64_t pos) { return {RtnOp::kData, pos}; }

class RtnAsm {
 public:
  explicit RtnAsm(int64_t routineId) : id_(routineId) {}

  // An exception entry; returns its Id. The scope end counts for 743 and
  // 745 only.
  int64_t handler(int64_t type, int64_t flags, const char* sqlstate, RtnOp body, RtnOp scopeEnd = W(0));
  // Appends one instruction (opcode word and operands) to the code or the
  // handler segment; returns its position there.
  int64_t code(std::initializer_list<RtnOp> words) { return append(code_, words); }
  int64_t hcode(std::initializer_list<RtnOp> words) { return append(handler_, words); }
  // Appends words to the data segment; returns their position there.
  int64_t data(std::initializer_list<RtnOp> words) { return append(data_, words); }
  int64_t dataWords(const std::vector<int64_t>& words);

  // Activation records; each returns its data position.
  int64_t qepRec(int64_t planId, const std::vector<rtnPent>& ins, const std::vector<rtnPent>& outs);
  int64_t callRec(int64_t routineId, const std::vector<rtnPent>& entries);
  // operand: the fetch orientation, or the delete or update plan's id.
  int64_t crsRec(int64_t planId, int64_t op, int64_t operand, const std::vector<rtnPent>& entries);
  struct Item {
    int64_t target, code, type;
  };
  // condSlot counts for the condition form only.
  int64_t diagRec(int64_t form, int64_t condSlot, const std::vector<Item>& items);

  std::string build() const;
  int64_t codeStart() const;
  int64_t codeOff(int64_t pos) const { return codeStart() + pos; }
  int64_t codeEnd() const { return codeOff(size_of(code_)); }
  int64_t handlerOff(int64_t pos) const { return codeEnd() + RTN_WORD + pos; }
  int64_t dataOff(int64_t pos) const { return codeEnd() + size_of(handler_) + 2 * RTN_WORD + pos; }

 private:
  struct Entry {
    int64_t type, flags;
    char sqlstate[8];
    RtnOp body, scope;
  };
  static int64_t size_of(const std::vector<RtnOp>& seg) { return static_cast<int64_t>(seg.size()) * RTN_WORD; }
  static int64_t append(std::vector<RtnOp>& seg, std::initializer_list<RtnOp> words);
  int64_t resolve(RtnOp op) const;
  int64_t id_;
  std::vector<Entry> entries_;
  std::vector<RtnOp> code_, handler_, data_;
};
