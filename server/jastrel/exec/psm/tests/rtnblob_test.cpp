#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <tuple>

#include "server/jastrel/exec/psm/rtnblob.h"
#include "server/jastrel/exec/psm/testing/rtnasm.h"
#include "server/jastrel/exec/psm/tests/psm_fixture.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/wdbtype.h"

namespace {

std::string hex_words(const std::string& b) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < b.size(); i++) {
    if (i && i % 8 == 0) out += ' ';
    out += digits[static_cast<unsigned char>(b[i]) >> 4];
    out += digits[static_cast<unsigned char>(b[i]) & 15];
  }
  return out;
}

struct Refusal {
  bool refused = false;
  std::string message;
};

class Blob : public PsmTest {
 protected:
  // Checks a copy of exactly lBytes bytes (ASan sees any read past them).
  Refusal check(const std::string& b, int64_t lBytes, int64_t id, rtnBlobLayout* lay = nullptr) {
    auto copy = std::make_unique<char[]>(static_cast<size_t>(lBytes > 0 ? lBytes : 1));
    memcpy(copy.get(), b.data(), static_cast<size_t>(lBytes));
    Refusal r;
    excHead* h = raised([&] {
      rtnBlobLayout l = rtnCheckBlob(&env_, copy.get(), lBytes, id);
      if (lay) *lay = l;
    });
    if (h) {
      EXPECT_EQ(h->eType, excDATA);
      r.refused = true;
      r.message = h->acMessage;
    }
    return r;
  }
  Refusal check(const std::string& b, int64_t id) { return check(b, static_cast<int64_t>(b.size()), id); }
};

// A procedure without handlers, variables or statements.
TEST_F(Blob, EmptyProcedureIsSeventyTwoBytes) {
  RtnAsm a(501);
  a.code({W(rtnOP_ALLOC), W(0)});
  a.code({W(rtnOP_RETURN)});
  const std::string b = a.build();
  EXPECT_EQ(hex_words(b),
            "4800000000000000 f501000000000000 0000000000000000 0100000000000000 0000000000000000 "
            "0600000000000000 4553000000000000 4553000000000000 4553000000000000");
  rtnBlobLayout lay{};
  ASSERT_FALSE(check(b, 72, 501, &lay).refused);
  EXPECT_EQ(lay.lCodeStart, 24);
  EXPECT_EQ(lay.lCodeEnd, 48);
  EXPECT_EQ(lay.lHandlerEnd, 56);
  EXPECT_EQ(lay.lDataEnd, 64);
  EXPECT_EQ(lay.lThreadSize, 0);
}

// A continue handler (no scope word) and an exit handler (scope word): the
// code starts at 24 + 40 + 48.
TEST_F(Blob, HandlersTakeFortyAndFortyEightBytes) {
  RtnAsm a(502);
  a.handler(HCONTINUE, rtnEXC_EXACT, "22012", AtHandler(0));
  a.handler(HEXIT, rtnEXC_CLASS, "23000", AtHandler(8), AtCode(48));
  a.code({W(rtnOP_ALLOC), W(16)});
  a.code({W(rtnOP_ACTIVATE), W(0)});
  a.code({W(rtnOP_ACTIVATE), W(1)});
  EXPECT_EQ(a.code({W(rtnOP_RETURN)}), 48);
  a.hcode({W(rtnOP_RETURN)});
  a.hcode({W(rtnOP_RETURN)});
  const std::string b = a.build();
  EXPECT_EQ(a.codeStart(), 112);
  EXPECT_EQ(hex_words(b),
            "d000000000000000 f601000000000000 0200000000000000 "
            "0000000000000000 e602000000000000 0400000000000000 b000000000000000 3232303132000000 "
            "0100000000000000 e702000000000000 0200000000000000 b800000000000000 a000000000000000 3233303030000000 "
            "0100000000000000 1000000000000000 0c00000000000000 0000000000000000 0c00000000000000 0100000000000000 "
            "0600000000000000 4553000000000000 0600000000000000 0600000000000000 4553000000000000 4553000000000000");
  rtnBlobLayout lay{};
  ASSERT_FALSE(check(b, static_cast<int64_t>(b.size()), 502, &lay).refused);
  EXPECT_EQ(lay.lCodeEnd, 168);
  EXPECT_EQ(lay.lHandlerEnd, 192);
  EXPECT_EQ(lay.lThreadSize, 16);
}

TEST(RtnTables, InstructionsTagsAndItems) {
  struct Row {
    int64_t code;
    const char* mnemonic;
    int64_t words;
  };
  const Row rows[] = {{1, "alloc", 2},   {2, "copy", 4},     {3, "eval", 4},     {4, "sqlop", 3},
                      {5, "call", 2},    {6, "return", 1},   {7, "test", 3},     {8, "jump", 2},
                      {9, "commit", 1},  {10, "rollback", 1}, {11, "crsop", 3},  {12, "activate_handler", 2},
                      {13, "deactivate_handler", 2},          {14, "getdiag", 3}};
  for (const Row& r : rows) {
    const rtnInstrInfo* i = rtnInstr(r.code);
    ASSERT_NE(i, nullptr) << r.code;
    EXPECT_STREQ(i->Mnemonic, r.mnemonic);
    EXPECT_EQ(i->Words, r.words) << r.mnemonic;
  }
  EXPECT_EQ(rtnInstr(rtnOpcodeOf(263))->Code, rtnOP_TEST);
  struct Tag {
    int64_t tag;
    const char* function;
    int64_t code;
  };
  const Tag tags[] = {{rtnSET, "ASSIGNMENT", 5}, {rtnIF, "IF", 88},       {rtnELSEIF, "IF", 88},
                      {rtnCASE, "CASE", 86},     {rtnWHEN, "CASE", 86},   {rtnWHILE, "LOOP", 90},
                      {rtnUNTIL, "LOOP", 90},    {rtnRETURN, "RETURN", 58}, {rtnDIAGCOND, "GET DIAGNOSTICS", 666},
                      {rtnDEFAULT, "ASSIGNMENT", 5}, {rtnCALLPARAM, "CALL", 7}};
  for (const Tag& t : tags) {
    EXPECT_STREQ(rtnEvalFunc[t.tag].Identifier, t.function);
    EXPECT_EQ(rtnEvalFunc[t.tag].Code, t.code);
  }
  for (int64_t c = 700; c < 800; c++) {
    const int64_t want = c >= 718 && c <= 725 ? 1 : (c >= 726 && c <= 733) || (c >= 776 && c <= 782) ? 2 : 0;
    EXPECT_EQ(rtnDiagItemForm(c), want) << c;
  }
  EXPECT_EQ(rtnCallRecSize(2 + 1), 88);  // a function of two arguments
  int64_t at = 0;
  for (int64_t size : {10, 16, 14}) at = rtnArgSlotNext(at, size);  // smallint, integer, date
  EXPECT_EQ(at, 48);
}

// One blob with every kind of instruction and record, and the positions
// the refusals below corrupt.
struct Rich {
  static constexpr int64_t kId = 600;
  static constexpr int64_t kThread = 512;
  RtnAsm a{kId};
  int64_t act0, copy, eval, test, sqlop, call, crsop, gd1, gd2, jump, label, ret;
  int64_t tree, qep, callrec, crs, diag1, diag2;
  std::string b;
  Rich() {
    tree = a.dataWords({1, 2, 3});
    qep = a.qepRec(77, {{16, 64, integerT}}, {{16, 80, integerT}});
    callrec = a.callRec(900, {{16, 96, integerT}});
    crs = a.crsRec(78, rtnCRS_FETCH, 4, {{16, 112, integerT}});
    diag1 = a.diagRec(rtnSTATEMENT, 0,
                      {{128, tok::XNUMBER, integerT}, {144, tok::XCOMMAND_FUNCTION, static_cast<int64_t>(varcharT | 100)}});
    diag2 = a.diagRec(rtnCONDITION, 300, {{320, tok::XMESSAGE_TEXT, static_cast<int64_t>(characterT | 80)}});
    a.handler(HCONTINUE, rtnEXC_EXACT, "22012", AtHandler(0));
    a.code({W(rtnOP_ALLOC), W(kThread)});
    act0 = a.code({W(rtnOP_ACTIVATE), W(0)});
    a.code({W(rtnOP_ACTIVATE), W(1)});
    copy = a.code({W(rtnOP_COPY), W(0), W(64), W(16)});
    eval = a.code({W(rtnOP_EVAL), AtData(tree), W(16), W(rtnSET)});
    label = 264;  // the deactivate below: checked where it is placed
    test = a.code({W(rtnOP_TEST), AtCode(label), W(32)});
    sqlop = a.code({W(rtnOP_SQLOP), AtData(qep), W(40)});
    call = a.code({W(rtnOP_CALL), AtData(callrec)});
    crsop = a.code({W(rtnOP_CRSOP), AtData(crs), W(48)});
    gd1 = a.code({W(rtnOP_GETDIAG), AtData(diag1), W(rtnSTATEMENT)});
    gd2 = a.code({W(rtnOP_GETDIAG), AtData(diag2), W(rtnCONDITION)});
    jump = a.code({W(rtnOP_JUMP), AtCode(label)});
    EXPECT_EQ(a.code({W(rtnOP_DEACTIVATE), W(1)}), label);
    a.code({W(rtnOP_COMMIT)});
    ret = a.code({W(rtnOP_RETURN)});
    a.hcode({W(rtnOP_RETURN)});
    const int64_t h1 = a.hcode({W(rtnOP_EVAL), AtData(tree), W(16), W(rtnSET)});
    a.hcode({W(rtnOP_RETURN)});
    a.handler(HEXIT, rtnEXC_CLASS, "23000", AtHandler(h1), AtCode(ret));
    b = a.build();
  }
  int64_t size() const { return static_cast<int64_t>(b.size()); }
  void put(int64_t off, int64_t v) { rtnPutWord(b.data() + off, v); }
};

TEST_F(Blob, EveryInstructionKindPasses) {
  Rich r;
  rtnBlobLayout lay{};
  ASSERT_FALSE(check(r.b, r.size(), Rich::kId, &lay).refused) << check(r.b, Rich::kId).message;
  EXPECT_EQ(lay.lCodeStart, 24 + 40 + 48);
  EXPECT_EQ(lay.lThreadSize, Rich::kThread);
  EXPECT_EQ(lay.lHandlerEnd + 8, r.a.dataOff(0));
  // High bits of an opcode word are not the code.
  r.put(r.a.codeOff(r.test), 263);
  EXPECT_FALSE(check(r.b, Rich::kId).refused);
}

TEST_F(Blob, DamageIsRefusedWithItsOffset) {
  struct Case {
    const char* name;
    std::function<void(Rich&)> damage;
    const char* what;
    std::function<int64_t(const Rich&)> at;
  };
  const int64_t S = Rich::kThread;
  const Case cases[] = {
      {"code 0", [](Rich& r) { r.put(r.a.codeOff(r.copy), 0); }, "instruction code 0",
       [](const Rich& r) { return r.a.codeOff(r.copy); }},
      {"code 15", [](Rich& r) { r.put(r.a.codeOff(r.copy), 15); }, "instruction code 15",
       [](const Rich& r) { return r.a.codeOff(r.copy); }},
      {"jump into the data", [](Rich& r) { r.put(r.a.codeOff(r.jump) + 8, r.a.dataOff(r.tree)); },
       "jump target outside the segments", [](const Rich& r) { return r.a.codeOff(r.jump) + 8; }},
      {"jump into an instruction", [](Rich& r) { r.put(r.a.codeOff(r.test) + 8, r.a.codeOff(r.copy) + 8); },
       "jump target outside the segments", [](const Rich& r) { return r.a.codeOff(r.test) + 8; }},
      {"jump past the blob", [](Rich& r) { r.put(r.a.codeOff(r.jump) + 8, INT64_MAX - 7); },
       "jump target outside the segments", [](const Rich& r) { return r.a.codeOff(r.jump) + 8; }},
      {"copy past alloc", [S](Rich& r) { r.put(r.a.codeOff(r.copy) + 24, S - 63); },
       "thread operand past the alloc size", [](const Rich& r) { return r.a.codeOff(r.copy) + 16; }},
      {"copy of a negative count", [](Rich& r) { r.put(r.a.codeOff(r.copy) + 24, -1); },
       "thread operand past the alloc size", [](const Rich& r) { return r.a.codeOff(r.copy) + 8; }},
      {"truth word past alloc", [S](Rich& r) { r.put(r.a.codeOff(r.test) + 16, S - 7); },
       "thread operand past the alloc size", [](const Rich& r) { return r.a.codeOff(r.test) + 16; }},
      {"call count past the data", [](Rich& r) { r.put(r.a.dataOff(r.callrec) + 8, 1000); },
       "record count runs past the data segment", [](const Rich& r) { return r.a.dataOff(r.callrec) + 8; }},
      {"huge call count", [](Rich& r) { r.put(r.a.dataOff(r.callrec) + 8, INT64_MAX / 3); },
       "record count runs past the data segment", [](const Rich& r) { return r.a.dataOff(r.callrec) + 8; }},
      {"sqlop output count", [](Rich& r) { r.put(r.a.dataOff(r.qep) + 48, 1000); },
       "record count runs past the data segment", [](const Rich& r) { return r.a.dataOff(r.qep) + 48; }},
      {"entry past alloc", [S](Rich& r) { r.put(r.a.dataOff(r.callrec) + 24, S - 8); },
       "value entry past the alloc size", [](const Rich& r) { return r.a.dataOff(r.callrec) + 16; }},
      {"record in the code", [](Rich& r) { r.put(r.a.codeOff(r.call) + 8, r.a.codeOff(0)); },
       "record outside the data segment", [](const Rich& r) { return r.a.codeOff(r.call) + 8; }},
      {"tree past the data", [](Rich& r) { r.put(r.a.codeOff(r.eval) + 8, r.size() - 8); },
       "record outside the data segment", [](const Rich& r) { return r.a.codeOff(r.eval) + 8; }},
      {"data end word missing", [](Rich& r) { r.put(r.size() - 8, 0); }, "data segment end word missing",
       [](const Rich& r) { return r.size() - 8; }},
      {"lRoutineSize too large", [](Rich& r) { r.put(0, r.size() + 8); }, "lRoutineSize disagrees",
       [](const Rich&) { return int64_t{0}; }},
      {"lRoutineSize too small", [](Rich& r) { r.put(0, r.size() - 8); }, "data segment end word missing",
       [](const Rich& r) { return r.size() - 16; }},
      {"lRoutineSize odd", [](Rich& r) { r.put(0, r.size() - 3); }, "lRoutineSize disagrees",
       [](const Rich&) { return int64_t{0}; }},
      {"routine id", [](Rich& r) { r.put(8, Rich::kId + 1); }, "routine id differs",
       [](const Rich&) { return int64_t{8}; }},
      {"entry count", [](Rich& r) { r.put(16, 1000); }, "exception entry count", [](const Rich&) { return int64_t{16}; }},
      {"entry type", [](Rich& r) { r.put(32, 744); }, "exception entry type", [](const Rich&) { return int64_t{32}; }},
      {"entry flag bit", [](Rich& r) { r.put(40, 0x10); }, "exception entry flags", [](const Rich&) { return int64_t{40}; }},
      {"any exception and exact", [](Rich& r) { r.put(40, 0xC); }, "exception entry flags", [](const Rich&) { return int64_t{40}; }},
      {"class and exact", [](Rich& r) { r.put(40, 0x6); }, "exception entry flags", [](const Rich&) { return int64_t{40}; }},
      {"entry Id", [](Rich& r) { r.put(64, 0); }, "exception entry Id", [](const Rich&) { return int64_t{64}; }},
      {"entry SQLSTATE", [](Rich& r) { r.b[58] = 'x'; }, "exception entry SQLSTATE", [](const Rich&) { return int64_t{56}; }},
      {"SQLSTATE fill", [](Rich& r) { r.b[63] = '1'; }, "exception entry SQLSTATE", [](const Rich&) { return int64_t{56}; }},
      {"handler in the code", [](Rich& r) { r.put(48, r.a.codeOff(r.copy)); }, "handler offset outside the handler segment",
       [](const Rich&) { return int64_t{48}; }},
      {"scope end in the data", [](Rich& r) { r.put(96, r.a.dataOff(0)); }, "scope end outside the segments",
       [](const Rich&) { return int64_t{96}; }},
      {"handler Id", [](Rich& r) { r.put(r.a.codeOff(r.act0) + 8, 2); }, "handler Id",
       [](const Rich& r) { return r.a.codeOff(r.act0) + 8; }},
      {"evaluation tag", [](Rich& r) { r.put(r.a.codeOff(r.eval) + 24, 11); }, "evaluation tag",
       [](const Rich& r) { return r.a.codeOff(r.eval) + 24; }},
      {"first is not alloc", [](Rich& r) { r.put(r.a.codeOff(0), rtnOP_COMMIT); }, "first instruction is not alloc",
       [](const Rich& r) { return r.a.codeOff(0); }},
      {"a second alloc", [](Rich& r) { r.put(r.a.codeOff(r.jump), rtnOP_ALLOC); }, "alloc after the first instruction",
       [](const Rich& r) { return r.a.codeOff(r.jump); }},
      {"last is not return", [](Rich& r) { r.put(r.a.codeOff(r.ret), rtnOP_COMMIT); }, "segment does not end with return",
       [](const Rich& r) { return r.a.codeEnd(); }},
      {"negative alloc", [](Rich& r) { r.put(r.a.codeOff(0) + 8, -8); }, "negative alloc size",
       [](const Rich& r) { return r.a.codeOff(0) + 8; }},
      {"cursor operation", [](Rich& r) { r.put(r.a.dataOff(r.crs) + 8, 7); }, "cursor operation",
       [](const Rich& r) { return r.a.dataOff(r.crs) + 8; }},
      {"item of the other form", [](Rich& r) { r.put(r.a.dataOff(r.diag1) + 16, tok::XMESSAGE_TEXT); },
       "diagnostics item code", [](const Rich& r) { return r.a.dataOff(r.diag1) + 16; }},
      {"unknown item", [](Rich& r) { r.put(r.a.dataOff(r.diag2) + 24, 734); }, "diagnostics item code",
       [](const Rich& r) { return r.a.dataOff(r.diag2) + 24; }},
      {"date target", [](Rich& r) { r.put(r.a.dataOff(r.diag1) + 24, dateT); }, "diagnostics target type",
       [](const Rich& r) { return r.a.dataOff(r.diag1) + 24; }},
      {"varchar target past alloc", [S](Rich& r) { r.put(r.a.dataOff(r.diag1) + 32, S - 100); },
       "thread operand past the alloc size", [](const Rich& r) { return r.a.dataOff(r.diag1) + 32; }},
      {"condition slot past alloc", [S](Rich& r) { r.put(r.a.dataOff(r.diag2), S - 8); },
       "thread operand past the alloc size", [](const Rich& r) { return r.a.dataOff(r.diag2); }},
      {"diagnostics form", [](Rich& r) { r.put(r.a.codeOff(r.gd1) + 16, 3); }, "diagnostics form",
       [](const Rich& r) { return r.a.codeOff(r.gd1) + 16; }},
  };
  for (const Case& c : cases) {
    Rich r;
    c.damage(r);
    const Refusal got = check(r.b, Rich::kId);
    ASSERT_TRUE(got.refused) << c.name;
    const std::string want = "routine 600: " + std::string(c.what);
    EXPECT_EQ(got.message.substr(0, want.size()), want) << c.name << ": " << got.message;
    EXPECT_NE(got.message.find("at offset " + std::to_string(c.at(r))), std::string::npos) << c.name << ": " << got.message;
  }
}

// An expression's evaluation writes its result type's whole slot: an
// INTEGER result (16 bytes) fits at 496 of 512 bytes and not at 504; a
// condition's truth word fits at 504.
TEST_F(Blob, EvalResultSlotIsBoundByItsType) {
  for (const auto& [tag, slot, refused] :
       std::vector<std::tuple<int64_t, int64_t, bool>>{{semTAG_PSM_EXPR, 496, false}, {semTAG_PSM_EXPR, 504, true},
                                                        {1034, 504, false}}) {
    RtnAsm a{610};
    const int64_t tree = a.dataWords({tag, integerT, 48, 0, 48, 0});
    a.code({W(rtnOP_ALLOC), W(512)});
    a.code({W(rtnOP_EVAL), AtData(tree), W(slot), W(rtnSET)});
    a.code({W(rtnOP_RETURN)});
    const Refusal r = check(a.build(), 610);
    EXPECT_EQ(r.refused, refused) << tag << " at " << slot << ": " << r.message;
    if (refused) {
      EXPECT_NE(r.message.find("thread operand past the alloc size"), std::string::npos) << r.message;
    }
  }
}

TEST_F(Blob, CodeWithoutEndWordAndShortImages) {
  // alloc, return, return, then only the last end word.
  std::string b(72, '\0');
  const int64_t words[] = {72, 9, 0, rtnOP_ALLOC, 0, rtnOP_RETURN, rtnOP_RETURN, rtnOP_RETURN, sSegEnd};
  for (int i = 0; i < 9; i++) rtnPutWord(b.data() + 8 * i, words[i]);
  EXPECT_EQ(check(b, 9).message, "routine 9: code segment end word missing at offset 56");
  EXPECT_EQ(check(b, 20, 9).message, "routine 9: image shorter than its header at offset 0");
}

// Every prefix and thousands of one-byte damages of a valid blob: refused
// or accepted, never a read outside the image (ASan watches).
TEST_F(Blob, DamagedImagesNeverReadOutsideThemselves) {
  Rich r;
  for (int64_t n = 0; n < r.size(); n++) EXPECT_TRUE(check(r.b, n, Rich::kId).refused) << n;
  std::mt19937_64 rng(20240601);
  int refused = 0;
  for (int i = 0; i < 3000; i++) {
    std::string b = r.b;
    const size_t at = rng() % b.size();
    b[at] = static_cast<char>(rng());
    if (rng() % 4 == 0) b[rng() % b.size()] = static_cast<char>(rng() % 16);
    refused += check(b, static_cast<int64_t>(b.size()), Rich::kId).refused;
  }
  EXPECT_GT(refused, 1000);
}

// Informative: the checker over a 64 KiB blob of ordinary instructions.
TEST_F(Blob, CheckerTimeOverSixtyFourKiB) {
  RtnAsm a(700);
  const int64_t tree = a.dataWords({1, 2, 3});
  const int64_t rec = a.callRec(5, {{16, 0, integerT}, {16, 16, integerT}});
  a.code({W(rtnOP_ALLOC), W(4096)});
  while (a.codeEnd() < 64 * 1024 - 256) {
    const int64_t top = a.code({W(rtnOP_EVAL), AtData(tree), W(32), W(rtnIF)});
    a.code({W(rtnOP_TEST), AtCode(top), W(32)});
    a.code({W(rtnOP_COPY), W(64), W(128), W(32)});
    a.code({W(rtnOP_CALL), AtData(rec)});
  }
  a.code({W(rtnOP_RETURN)});
  const std::string b = a.build();
  const auto t0 = std::chrono::steady_clock::now();
  constexpr int kRuns = 20;
  for (int i = 0; i < kRuns; i++) ASSERT_FALSE(check(b, 700).refused);
  const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / kRuns;
  printf("rtnCheckBlob: %.1f us over %zu bytes (copy included)\n", us, b.size());
}

}  // namespace
