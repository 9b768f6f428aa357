// Record descriptions, cutting, field rules, pictures, SKIPIF and reject
// files, script columns, row images and EXECSQL texts.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "loader/script/expr.h"
#include "loader/script/record.h"
#include "loader/script/script.h"

namespace loader {
namespace {

// A start of -1 places the field straight after the one before it, and a length of -1 makes it run
// up to its trailing text. The lead and trail are spelled with escapes, so "\\n" stands for a line
// feed and "\\x41" for the letter A.
struct FieldDef {
  std::string name;
  int32_t start, length;
  std::string lead, trail;
};

// Holds a block with the scratch and row image a cut needs. Add the fields first, then call
// Init(): until then scratch is null and row() points at no storage. The image is a vector of
// uint64_t so that the row cast onto it is aligned to 8 bytes.
struct Block {
  CSyntBlock block{",", false, nullptr};
  std::unique_ptr<CCutScratch> scratch;
  std::vector<uint64_t> image;
  CRecordDesc& desc() { return block.Record(); }
  CRowImage* row() { return reinterpret_cast<CRowImage*>(image.data()); }

  // Fields get their ordinals in the order given. Sub-fields are validated only when the layout
  // itself succeeded, so the code returned is the first error met, or 0.
  uint32_t Build(const std::vector<FieldDef>& fields) {
    for (const FieldDef& f : fields)
      desc().SetOwnPosition(desc().AddField(f.name.c_str()), f.start, f.length, f.lead.c_str(), f.trail.c_str());
    uint32_t r = desc().BuildRecordLayout();
    if (r == 0) r = desc().ValidateSubFields();
    return r;
  }
  // The image is sized from the field count, so a field added after this call would have no slot
  // in it. Zero filling means a row starts with null field pointers.
  void Init() {
    block.FieldCutterInit();
    scratch = block.NewCutScratch();
    image.assign(CRowImage::SizeFor(desc().FieldCount()) / 8, 0);
  }
  // Copies the row's values out. A null pointer means the field is missing, which is kept apart
  // from an empty text and from the one-byte NULL marker 0x7F. Going by the stored length keeps
  // NUL bytes inside a value.
  std::vector<std::string> Fields() {
    std::vector<std::string> out;
    for (int32_t i = 0; i < desc().FieldCount(); ++i) {
      const CRowField& f = row()->Fields()[i];
      out.push_back(f.pText ? std::string(f.pText, static_cast<size_t>(f.nLength)) : "<missing>");
    }
    return out;
  }
};

// The record separator is passed in its escaped spelling. A caller may also pass "," and append
// further fields, as the edge table does.
std::vector<FieldDef> Comma3(const std::string& rs = "\\n") {
  return {{"a", -1, -1, "", ","}, {"b", -1, -1, "", ","}, {"c", -1, -1, "", rs}};
}

// ------------------------------------------------------------ building

TEST(RecordLayout, ProgramsLengthsSeparatorsAndErrors) {
  // In the expected programs a variable field shows as 257, and a fixed one as 258 followed by the
  // bytes to skip and the length. The separator and enclosing characters stand between them as
  // plain numbers.
  struct Case {
    std::vector<FieldDef> fields;
    std::vector<uint32_t> program;
    int32_t fixed;
    std::string fs, rs;
  };
  // The fixed length sums skips, lengths and literal bytes: the first case gives 2 + 3 + 1 = 6,
  // the third 2 + 2 + 1 + 2 + 1 + 1 = 9, where the second skip is start 6 less the 4 bytes used so
  // far. One variable field makes it -1. A lone field has no separator of its own, so the expected
  // one is the "," the block was constructed with.
  const std::vector<Case> cases = {
      {{{"a", -1, 2, "", ""}, {"b", -1, 3, "", "\\n"}}, {258, 0, 2, 258, 0, 3, '\n'}, 6, "", "\n"},
      {{{"a", -1, -1, "", ","}, {"b", -1, -1, "", "\\r\\n"}}, {257, ',', 257, '\r', '\n'}, -1, ",", "\r\n"},
      {{{"a", 2, 2, "", ""}, {"b", 6, 1, "[", "]"}}, {258, 2, 2, '[', 258, 2, 1, ']'}, 9, "", "]"},
      {{{"a", -1, 3, "", "||"}, {"b", -1, -1, "\\x41", "\\t"}}, {258, 0, 3, '|', '|', 'A', 257, '\t'}, -1, "||", "\t"},
      {{{"only", -1, -1, "", "\\n"}}, {257, '\n'}, -1, ",", "\n"},
  };
  for (const Case& c : cases) {
    Block b;
    ASSERT_EQ(b.Build(c.fields), 0u);
    b.Init();
    EXPECT_EQ(b.desc().Program(), c.program);
    EXPECT_EQ(b.desc().FixedLength(), c.fixed);
    EXPECT_EQ(b.desc().FieldSeparator(), c.fs);
    EXPECT_EQ(b.desc().RecordSeparator(), c.rs);
  }
  // Errors with their ordinals.
  {
    Block b;  // a positioned field after a variable one
    // Field a ends wherever its comma turns up, so byte 5 cannot be reached by a fixed skip. The
    // ordinal in the error is that of b, the field that cannot be placed.
    EXPECT_EQ(b.Build({{"a", -1, -1, "", ","}, {"b", 5, 2, "", ""}}), MakeErrorCode(22, 1));
  }
  {
    Block b;  // going backwards
    // Field a takes bytes 0 to 3, so the next free byte is 4 and a start of 2 lies behind it.
    EXPECT_EQ(b.Build({{"a", 0, 4, "", ""}, {"b", 2, 2, "", ""}}), MakeErrorCode(22, 1));
  }
  {
    Block b;  // a declared name never defined
    // Looking a name up declares it without giving it a place in the record. The error therefore
    // carries no ordinal, and UndefinedNames() tells which name it was.
    b.desc().FindOrDeclareField("ghost");
    EXPECT_EQ(b.Build({{"a", -1, 2, "", ""}}), MakeErrorCode(13, kNoOrdinal));
    EXPECT_EQ(b.desc().UndefinedNames(), std::vector<std::string>{"ghost"});
  }
  {
    Block b;  // a declared name defined later keeps the declaration
    // The lookup ignores case, and the later definition fills in the same object. Pointers taken
    // from an early reference thus stay good once the field is defined.
    CRecordField* early = b.desc().FindOrDeclareField("A");
    CRecordField* a = b.desc().AddField("a");
    EXPECT_EQ(early, a);
  }
  {
    Block b;  // sub-field beyond its base: 14; base defined later: 15; a cycle: 16
    CRecordDesc& d = b.desc();
    CRecordField* a = d.AddField("a");
    d.SetOwnPosition(a, -1, 4, "", "");
    // The sub-field wants bytes 3 and 4 of a base that has only bytes 0 to 3. The layout still
    // builds, because this is checked by ValidateSubFields() alone.
    d.SetSubField(d.AddField("s"), a, 3, 2);
    ASSERT_EQ(d.BuildRecordLayout(), 0u);
    EXPECT_EQ(d.ValidateSubFields(), MakeErrorCode(14, 1));
  }
  {
    Block b;
    CRecordDesc& d = b.desc();
    CRecordField* s = d.AddField("s");
    CRecordField* later = d.FindOrDeclareField("base");
    // Declaring "base" gives a pointer to link to, but its ordinal comes from AddField() below. It
    // ends up as 1, behind its sub-field at 0, and the error names the sub-field.
    d.SetSubField(s, later, 0, 1);
    d.SetOwnPosition(d.AddField("base"), -1, -1, "", "\\n");
    ASSERT_EQ(d.BuildRecordLayout(), 0u);
    EXPECT_EQ(d.ValidateSubFields(), MakeErrorCode(15, 0));
  }
  {
    Block b;  // remaps of remaps are fine; a remap of itself is a cycle
    CRecordDesc& d = b.desc();
    CRecordField* a = d.AddField("a");
    d.SetOwnPosition(a, -1, 6, "", "");
    CRecordField* r1 = d.AddField("r1");
    d.SetSubField(r1, a, 1, 4);
    // The offset counts from the start of r1, not of a: r1 is bytes 1 to 4 of a, so r2 is bytes 2
    // and 3 of a.
    d.SetSubField(d.AddField("r2"), r1, 1, 2);
    ASSERT_EQ(d.BuildRecordLayout(), 0u);
    EXPECT_EQ(d.ValidateSubFields(), 0u);
    CRecordField* self = d.AddField("self");
    d.SetSubField(self, self, 0, 1);
    // A field was added since the last layout, so it is built again before validating. The
    // ordinals now run a, r1, r2, self, which makes the failing one 3.
    ASSERT_EQ(d.BuildRecordLayout(), 0u);
    EXPECT_EQ(d.ValidateSubFields(), MakeErrorCode(16, 3));
  }
}

TEST(RecordLayout, PositionReferencesBeyondTheFixedLength) {
  Block b;
  ASSERT_EQ(b.Build({{"a", -1, 4, "", ""}, {"b", -1, 2, "", "\\n"}}), 0u);  // 7 bytes
  // The comma expression makes sure InitExpressions() has run before the expression space is
  // fetched and dereferenced.
  CExprSpace& space = *(b.block.InitExpressions(), b.block.ExprSpace());
  CEContext* ctx = space.Make<CEContext>(space);
  // Builds "bytes at a position == 'x'" in postfix order: both operands are pushed first, then the
  // comparison. Positions count from 1, so a start of 5 with length 3 covers bytes 5 to 7.
  auto cond = [&](int32_t start, int32_t length) {
    auto* e = space.Make<CLogicExp>(space, ctx);
    e->PushOperand(space.Make<CEPosLenCharOpr>(start, length));
    e->PushOperand(space.Make<CECharConstOpr>(space, "x", 1));
    e->PushAction(space.Make<CEEqAct>());
    EXPECT_TRUE(e->Compile());
    return e;
  };
  b.desc().SetNullIf(b.desc().Field(1), cond(5, 3));  // ends at 7
  EXPECT_EQ(b.desc().CheckPositionReferences(), 0u);
  // This condition reaches byte 8 of a 7-byte record. It belongs to a SKIPIF rule and not to a
  // field, so the error has no ordinal.
  ASSERT_EQ(b.desc().AddSkipIfRule(cond(1, 8), "/dev/null"), 0u);
  EXPECT_EQ(b.desc().CheckPositionReferences(), MakeErrorCode(24, kNoOrdinal));
  // Bytes 6 to 8 also pass the end. The SKIPIF rule is still in place and still wrong, yet the
  // result now names field 1, so field conditions are reported ahead of SKIPIF ones.
  b.desc().SetMissingIf(b.desc().Field(1), cond(6, 3));
  EXPECT_EQ(b.desc().CheckPositionReferences(), MakeErrorCode(24, 1));
  b.desc().CloseSkipIfFiles();
}

// ------------------------------------------------------------ cutting

struct CutCase {
  // One cut and what it must leave behind. The members with defaults come last so that most rows
  // of the table can stop after the values.
  const char* name;
  std::vector<FieldDef> fields;
  std::string input;
  int code;
  // Byte offset of the trouble, counted from the start of the buffer, or -1 when there is none to
  // point at.
  int32_t offset;
  int64_t consumed;  // -1: the result is the buffer's beginning
  // Compared only when the code is 0, so failing cases leave it empty.
  std::vector<std::string> values{};
  std::string bufferAfter{};  // when not empty: the buffer after the cut
  int controlMode = 3;
  int trim = 0;
  // Zero leaves the block's field buffer size alone; other values go to SetFieldBufferSize()
  // before Init().
  int width = 0;
  bool csv = false;
  int caseConversion = 0;
  // Counts for the empty records passed over in front of the row. They are checked only when
  // skippedRecords is not negative.
  int32_t skippedRecords = -1, skippedBytes = -1;
};

TEST(RecordCut, EdgeTable) {
  // The two lengths straddle the limit for a field buffer of 8192: a text of 8191 bytes fits, one
  // more byte does not.
  const std::string long8191(8191, 'x'), long8192(8192, 'x');
  std::vector<FieldDef> one = {{"v", -1, -1, "", "\\n"}};
  std::vector<FieldDef> csv2 = {{"a", -1, -1, "", ","}, {"b", -1, -1, "", "\\n"}};
  // Terminators at the ends of 16-byte blocks, and one past the 64 bytes
  // scanned in blocks.
  std::vector<FieldDef> four = Comma3(",");
  four.push_back({"d", -1, -1, "", "\\n"});
  // With these lengths the separators fall at offsets 15, 32 and 96 and the line feed at 161, so
  // 162 bytes are consumed. Offset 15 is the last byte of a 16-byte block and 32 the first of one.
  const std::string x15(15, 'a'), y16(16, 'b'), z63(63, 'c'), w64(64, 'd');
  // Codes 1, 2 and 32 give back the buffer's beginning, while 128 and 256 give the start of the
  // next record, so cutting can go on: in "csv width" 13 bytes are consumed and "next" remains. In
  // "abc" two empty records of one byte each precede the 6-byte row, hence 8. A value that is just
  // 0x7F after trimming is refused because it would read as NULL; two such bytes are ordinary
  // data.
  const std::vector<CutCase> cases = {
      {"blocks", four, x15 + "," + y16 + "," + z63 + "," + w64 + "\n", 0, -1, 162, {x15, y16, z63, w64}},
      {"no end in blocks", one, std::string(32, 'x'), 1, -1, -1, {}},
      {"127 and NUL kept", Comma3(), std::string("a\x7f ,\0\0 ,\x7f\x7f\t\n", 12), 0, -1, 12,
       {"a\x7f", std::string("\0\0", 2), "\x7f\x7f"}},
      {"marker after trimming", one, "\x7f" + std::string(20, ' ') + "\n", 32, 0, -1, {}},
      {"abc", Comma3(), "\n\na,b,c\nz", 0, -1, 8, {"a", "b", "c"}, "", 3, 0, 0, false, 0, 2, 2},
      {"crlf", Comma3("\\r\\n"), "\r\n\r\na,b,c\r\n", 0, -1, 11, {"a", "b", "c"}, "", 3, 0, 0, false, 0, 2, 4},
      {"pipes", {{"a", -1, -1, "", "||"}, {"b", -1, -1, "", "\\n"}}, "x|y||z\n", 0, -1, 7, {"x|y", "z"}},
      {"8191", one, long8191 + "\n", 0, -1, 8192, {long8191}, "", 3, 0, 8192},
      {"8192", one, long8192 + "\n", 2, 8192, -1, {}, "", 3, 0, 8192},
      {"cut off", Comma3(), "a,b", 1, -1, -1, {}},
      {"mode 1", one, "a\tb\n", 32, 1, -1, {}, "", 1},
      {"mode 2", one, "a\tb\n", 0, -1, 4, {"a b"}, "", 2},
      {"mode 3", one, "a\tb\n", 0, -1, 4, {"a\tb"}, "", 3},
      {"mode 3 marker", one, "\x7f\n", 32, 0, -1, {}, "", 3},
      {"mode 0 marker", one, "\x7f\n", 32, 0, -1, {}, "", 0},
      {"mode 3 two markers", one, "\x7f\x7f\n", 0, -1, 3, {"\x7f\x7f"}, "", 3},
      {"trailing", one, "  ab \t\n", 0, -1, 7, {"  ab"}},
      {"leading", one, "  ab \t\n", 0, -1, 7, {"ab"}, "", 3, 1},
      {"blanks", one, "   \n", 0, -1, 4, {""}},
      {"upper", one, "aB1z\n", 0, -1, 5, {"AB1Z"}, "", 3, 0, 0, false, 2},
      {"csv quotes", csv2, "\"a \"\"b\"\" c\",d\n", 0, -1, 14, {"a \"b\" c", "d"}, "", 3, 0, 0, true},
      {"csv x,y", csv2, "\"x\",y\n", 0, -1, 6, {"x", "y"}, "", 3, 0, 0, true},
      {"csv xz", csv2, "\"x\"z,y\n", 2, 3, -1, {}, "\"x\"z,y\n", 3, 0, 0, true},
      {"csv comma", csv2, "\"p,q\",r\n", 0, -1, 8, {"p,q", "r"}, "", 3, 0, 0, true},
      {"csv width", csv2, "abcdefghij,y\nnext", 128, -1, 13, {}, "", 3, 0, 8, true},
      {"csv invalid", csv2, "\"a\",b\tc\nnext", 256, 5, 8, {}, "\"a\",b\tc\nnext", 1, 0, 0, true},
  };
  // Holds pointers into the case table, which is const and outlives this list. Each case runs
  // twice, without and with the AVX2 path switched off.
  std::vector<std::pair<bool, const CutCase*>> runs;
  for (const bool sse2 : {false, true})
    for (const CutCase& c : cases) runs.push_back({sse2, &c});
  for (const auto& [sse2, cp] : runs) {
    const CutCase& c = *cp;
    SCOPED_TRACE(std::string(c.name) + (sse2 ? " (SSE2)" : ""));
    // The switch is not part of the block, so it outlives this one and is put back at the end of
    // the round.
    SetCutWithoutAvx2(sse2);
    Block b;
    ASSERT_EQ(b.Build(c.fields), 0u);
    b.desc().SetCsvMode(c.csv);
    b.block.SetCutterValues(c.caseConversion, c.trim, c.controlMode);
    if (c.width) b.block.SetFieldBufferSize(c.width);
    b.Init();
    // The cut takes a writable buffer, so each run gets its own copy and the case text stays
    // intact for the second run.
    std::string buf = c.input;
    // The status starts out as zeros, so the offset of -1 expected on success shows that the cut
    // wrote it.
    CutStatus st{};
    // The capture spans just the cut, so whatever it prints is compared below as a whole.
    testing::internal::CaptureStdout();
    char* r = b.block.CutRowFields(buf.data(), buf.data() + buf.size(), b.row(), &st, *b.scratch);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(st.nCode, c.code);
    EXPECT_EQ(st.nOffset, c.offset);
    EXPECT_EQ(r - buf.data(), c.consumed < 0 ? 0 : c.consumed);
    if (c.code == 0) {
      EXPECT_EQ(b.Fields(), c.values);
    }
    if (!c.bufferAfter.empty()) {
      EXPECT_EQ(buf, c.bufferAfter);
    }
    if (c.skippedRecords >= 0) {
      EXPECT_EQ(b.row()->nSkippedRecords, c.skippedRecords);
      EXPECT_EQ(b.row()->nSkippedBytes, c.skippedBytes);
    }
    // Only the overlong field may print, and then exactly this line; stray output from another
    // case fails the test too.
    EXPECT_EQ(out, std::string(c.name) == "8192" ? "Input field is too long ( > 8191)\n" : "");
    SetCutWithoutAvx2(false);
  }
}

// Declared ahead because the test below calls it. It is a void function of its own since a fatal
// assertion leaves only the function it stands in.
void ConsecutiveRows();

// Rows cut one after another out of one buffer, against a split by hand:
// fields of 0 to 150 bytes (rows across the cutter's 64-byte words and its
// 4 KiB windows), line feeds inside comma fields and commas inside the last
// one, trailing blanks; then a refill moves the tail to the front and new
// rows follow over the same buffer, ending where the old ones did.
TEST(RecordCut, ConsecutiveRowsMatchASplitByHand) {
  for (const bool sse2 : {false, true}) {
    SCOPED_TRACE(sse2 ? "SSE2" : "fastest");
    SetCutWithoutAvx2(sse2);
    ConsecutiveRows();
    SetCutWithoutAvx2(false);
    // A fatal failure inside ConsecutiveRows() returns here normally, so it has to be asked for;
    // without this the second pass would run after a failed first one.
    if (HasFatalFailure()) return;
  }
}

void ConsecutiveRows() {
  Block b;
  ASSERT_EQ(b.Build(Comma3()), 0u);
  b.Init();
  // The fixed seed gives the same rows on each run, so a failure reported at some offset can be
  // reproduced.
  std::mt19937 next(7);
  // Makes one random field that never contains its own terminator, which is what lets the split by
  // hand find the field's end.
  auto field = [&](char term) {
    static const char kinds[] = "abcdefgh  \t";
    // About a quarter of the fields are long, up to 149 bytes, and the rest have at most 11. The
    // "k" put before the first field can bring that one to 150.
    std::string f(next() % 4 == 0 ? next() % 150 : next() % 12, 'x');
    // The size less one leaves out the string's closing NUL, so 3 of the 11 choices are blanks and
    // trailing blanks turn up often.
    for (char& c : f) c = kinds[next() % (sizeof kinds - 1)];
    // Plants the other kind of terminator in about one non-empty field in eight. It must come out
    // as data, since a field ends only at its own terminator.
    if (!f.empty() && next() % 8 == 0) f[next() % f.size()] = term == ',' ? '\n' : ',';
    return f;
  };
  // Each row starts with "k" because a row beginning with a line feed would be skipped as an empty
  // record, and the hand split knows nothing of skipping. Whole rows are appended, so the result
  // may be longer than asked.
  auto rows = [&](size_t bytes) {
    std::string s;
    while (s.size() < bytes) s += "k" + field(',') + ',' + field(',') + ',' + field('\n') + '\n';
    return s;
  };
  // Takes blanks off the end only, as the cut does with leading trim off. A planted line feed that
  // ends a comma field goes with them.
  auto trimmed = [](std::string v) {
    while (!v.empty() && strchr(" \t\n\v\f\r", v.back())) v.pop_back();
    return v;
  };
  // The hand split of the rows from `at`: fields, then the row's end.
  auto expect = [&](const std::string& buf, size_t at, size_t* end) {
    // The line feed is looked for only behind the second comma, so those planted in the first two
    // fields are not taken for the row's end, nor are commas in the last field.
    size_t c1 = buf.find(',', at), c2 = buf.find(',', c1 + 1), nl = buf.find('\n', c2 + 1);
    *end = nl + 1;
    return std::vector<std::string>{trimmed(buf.substr(at, c1 - at)), trimmed(buf.substr(c1 + 1, c2 - c1 - 1)),
                                    trimmed(buf.substr(c2 + 1, nl - c2 - 1))};
  };
  std::string buf = rows(300000);
  size_t at = 0, rowsCut = 0;
  // Cuts rows from `at` until it reaches `stop`, moving `at` and the row count on. The last row
  // may run past `stop`.
  auto cutUntil = [&](size_t stop) {
    while (at < stop) {
      CutStatus st{};
      // The cut is given the whole rest of the buffer and the same scratch each time, so whatever
      // the scratch carries from row to row is put to the test.
      char* r = b.block.CutRowFields(buf.data() + at, buf.data() + buf.size(), b.row(), &st, *b.scratch);
      size_t end = 0;
      std::vector<std::string> want = expect(buf, at, &end);
      ASSERT_EQ(st.nCode, 0) << "row at " << at;
      ASSERT_EQ(static_cast<size_t>(r - buf.data()), end) << "row at " << at;
      ASSERT_EQ(b.Fields(), want) << "row at " << at;
      at = end;
      ++rowsCut;
    }
  };
  // Stopping at about the middle leaves an unread tail for the refill to move.
  cutUntil(buf.size() / 2);
  // The refill: the unread tail to the front, fresh rows behind it, the
  // buffer's end unchanged.
  const size_t size = buf.size();
  // Remembered to show below that the refill reused the same memory. In a new allocation the old
  // addresses would not come back with different bytes, which is the situation being tested.
  const char* data = buf.data();
  std::string refilled = buf.substr(at) + rows(size);
  // The refilled text is at least as long as the buffer, so this finds the last line feed that
  // still fits and keeps what lies up to and including it.
  const size_t keep = refilled.rfind('\n', size - 1) + 1;
  // Equal lengths are taken out and put in, so the string keeps its size and the buffer its old
  // end.
  buf.replace(0, keep, refilled, 0, keep);
  buf.replace(keep, size - keep, size - keep, '\n');  // empty records up to the old end
  ASSERT_EQ(buf.data(), data);
  at = 0;
  cutUntil(keep);
  // Guards against a run that passes because it cut next to nothing.
  EXPECT_GT(rowsCut, 3000u);
}

TEST(RecordCut, SubFieldsAreClippedAndFindLineEnd) {
  Block b;
  CRecordDesc& d = b.desc();
  CRecordField* v = d.AddField("v");
  d.SetOwnPosition(v, -1, -1, "", "\\n");
  // The base is variable, so there is no length to check the range against beforehand; the
  // clipping happens per row. For "abcd" byte 3 exists and byte 4 does not, giving "d". For "ab"
  // the range starts past the end, giving an empty text and not a missing field.
  d.SetSubField(d.AddField("s"), v, 3, 2);
  ASSERT_EQ(d.BuildRecordLayout(), 0u);
  ASSERT_EQ(d.ValidateSubFields(), 0u);
  b.Init();
  // The pair is copied in each round, which gives the cut a writable string.
  for (auto [in, sub] : std::vector<std::pair<std::string, std::string>>{{"abcd\n", "d"}, {"ab\n", ""}}) {
    CutStatus st{};
    b.block.CutRowFields(in.data(), in.data() + in.size(), b.row(), &st, *b.scratch);
    ASSERT_EQ(st.nCode, 0);
    EXPECT_EQ(b.Fields()[1], sub);
  }
  const char t[] = "ab\ncd";
  // The result points just behind the line feed. When there is none it is the end plus one, here t
  // + 6, so a result greater than the end means the line is incomplete.
  EXPECT_EQ(CSyntBlock::FindLineEnd(t, t + 5), t + 3);
  EXPECT_EQ(CSyntBlock::FindLineEnd(t + 3, t + 5), t + 6);
}

// ------------------------------------------------------------ field rules

// A condition "field == text" in the rule context.
CLogicExp* FieldEquals(CExprSpace& space, CEContext* ctx, int32_t field, const char* text) {
  auto* e = space.Make<CLogicExp>(space, ctx);
  e->PushOperand(space.Make<CECharFieldOpr>(space, field, ("f" + std::to_string(field)).c_str()));
  e->PushOperand(space.Make<CECharConstOpr>(space, text, static_cast<int32_t>(strlen(text))));
  e->PushAction(space.Make<CEEqAct>());
  EXPECT_TRUE(e->Compile());
  return e;
}

TEST(RecordRules, OrderOfMissingNullAndNullIf) {
  Block b;
  ASSERT_EQ(b.Build(Comma3()), 0u);
  b.block.InitExpressions();
  CExprSpace& space = *b.block.ExprSpace();
  CEContext* ctx = space.Make<CEContext>(space);
  // The rules have to be given the context their conditions were built with.
  b.desc().SetRuleContext(ctx);
  b.desc().SetMissingIf(b.desc().Field(0), FieldEquals(space, ctx, 0, ""));  // wins over the NULL string
  b.desc().SetNullIf(b.desc().Field(2), FieldEquals(space, ctx, 2, "n"));
  // An empty NULL string turns empty fields into NULL. Of the three fields the first is empty but
  // MISSINGIF takes it, the second becomes NULL by this string, and the third by its own NULLIF on
  // "n".
  b.block.SetNullString("", 0);
  b.Init();
  // The evaluation state belongs to the calling thread and is passed to each call that evaluates
  // conditions.
  CEFamily* fam = GetThreadFamily(b.block);
  std::string in = ",,n\n";
  CutStatus st{};
  b.block.CutRowFields(in.data(), in.data() + in.size(), b.row(), &st, *b.scratch);
  ASSERT_EQ(st.nCode, 0);
  ASSERT_EQ(b.block.ApplyFieldRules(fam, b.row(), &st, *b.scratch), 0);
  EXPECT_EQ(b.Fields(), (std::vector<std::string>{"<missing>", "\x7f", "\x7f"}));
  // Off while preview rows are shown.
  in = ",,n\n";
  b.block.CutRowFields(in.data(), in.data() + in.size(), b.row(), &st, *b.scratch);
  // This comes after Init() and still takes effect at once: the same input now yields its plain
  // texts, with neither the missing mark nor the NULLs.
  b.block.DisableRowFilters();
  EXPECT_EQ(b.block.ApplyFieldRules(fam, b.row(), &st, *b.scratch), 0);
  EXPECT_EQ(b.Fields(), (std::vector<std::string>{"", "", "n"}));
}

// ------------------------------------------------------------ pictures

TEST(RecordPicture, CompileTable) {
  // Quoted text compiles behind a '+' but not by itself, and an alternative must not be empty, so
  // ";##" and "##;" are both refused. Backslashes are doubled for C++ only: "\\-" is the
  // two-character picture \-.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"/#/#+'-'/#/#/#", true}, {"\\-", true}, {"##;/$", true}, {"\\?\\^\\#", true},
      {"+\"\"", true}, {"/##", true}, {"'it''s'", false},
      {";##", false}, {"##;", false}, {"##+", false}, {"+'", false}, {"+''", false},
      {"#\"#", false}, {"'x'", false}, {"\\?\\^\\#;\\?\\^\\%", false}, {"\\?\\^\\#/#", false},
      {"/+#", false},
  };
  for (const auto& [text, ok] : cases) {
    CPicture p;
    EXPECT_EQ(CompilePicture(text.data(), static_cast<int32_t>(text.size()), false, &p), ok) << text;
  }
}

TEST(RecordPicture, ApplicationTable) {
  // A result of 0 means the value matched, 1 that it was too short and 2 that a character did not
  // fit. The last member tells whether characters left over behind the picture are dropped.
  struct Case {
    std::string picture, value;
    int result;
    std::string out;
    bool dropRest = false;
  };
  // In the first case 40712 gives two digits, then the inserted hyphen, then three digits. In the
  // second the 'a' stands where a digit is wanted, hence 2. For "/#/#" on 12345 the rest is "345":
  // dropped it leaves "12", otherwise it is appended unchanged.
  const std::vector<Case> cases = {
      {"/#/#+'-'/#/#/#", "40712", 0, "40-712"},
      {"/#/#+'-'/#/#/#", "40a12", 2, ""},
      {"\\-", "7-08-9", 0, "7089"},
      {"\\$", "a1b2", 0, "12"},
      {"\\_/#", "1 2 3", 0, "123"},
      {"/#/#", "12345", 0, "12", true},
      {"/#/#", "12345", 0, "12345"},
      {"/$;/#~;/#", "9x", 0, "9x"},
      {"XX", "12345", 0, "XX345"},
      {"-#", "a", 0, "a"},
      {"+#", "", 0, "#"},
      {"XXX", "1", 1, ""},        // too short, no '/': the value is kept
      {"\\?\\^\\#+'z'", "a-1", 0, "z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picture + " on " + c.value);
    CPicture p;
    ASSERT_TRUE(CompilePicture(c.picture.data(), static_cast<int32_t>(c.picture.size()), c.dropRest, &p));
    std::string out, work;
    EXPECT_EQ(ApplyPicture(p, c.value.data(), static_cast<int32_t>(c.value.size()), &out, &work), c.result);
    // The output text has a defined expectation only on success.
    if (c.result == 0) {
      EXPECT_EQ(out, c.out);
    }
  }
}

// ------------------------------------------------------------ reject files

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Gives each test a directory of its own, removed afterwards with all that was written to it, so
// reject files left by one test cannot be met by another.
class RejectFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp() overwrites the six X characters in place, so this must be a writable array and not
    // a pointer to a literal.
    char tmpl[] = "/tmp/corvane_reject_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    m_Dir = tmpl;
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + m_Dir + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
  }
  std::string Path(const char* name) { return m_Dir + "/" + name; }
  // The temporary stream is closed at the end of the statement, so the text is in the file before
  // the caller goes on.
  void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  std::string m_Dir;
};

// SKIPIF rules on field 0: every row whose first field is "s" goes to a file.
TEST_F(RejectFiles, SkipIfFilesSharedByCaseDeletedWhenEmptyAndByteIdentical) {
  const std::string data = Path("orders.txt");
  Write(data, "");
  {
    Block b;
    ASSERT_EQ(b.Build({{"a", -1, -1, "", ","}, {"b", -1, -1, "", "\\n"}}), 0u);
    b.desc().SetCsvMode(true);
    b.block.SetCutterValues(2, 0, 3);  // upper case
    b.block.InitExpressions();
    CExprSpace& space = *b.block.ExprSpace();
    CEContext* ctx = space.Make<CEContext>(space);
    b.desc().SetRuleContext(ctx);
    // Registered before the rules because the third one has no file name and takes it from this
    // path, with the extension changed to .skp.
    b.desc().AddInputPath(data.c_str());
    // The condition compares with "S" because values are already upper case when rules look at
    // them, while the file must receive the lower-case "s" that was read.
    ASSERT_EQ(b.desc().AddSkipIfRule(FieldEquals(space, ctx, 0, "S"), Path("Skip.out").c_str()), 0u);
    // This condition never holds, so the rule adds no rows. It is here for its path, which differs
    // from the first only in case and has to share that file.
    ASSERT_EQ(b.desc().AddSkipIfRule(FieldEquals(space, ctx, 1, "NEVER"), Path("skip.OUT").c_str()), 0u);
    ASSERT_EQ(b.desc().AddSkipIfRule(FieldEquals(space, ctx, 1, "NEVER"), nullptr), 0u);  // orders.skp
    b.Init();
    CEFamily* fam = GetThreadFamily(b.block);
    const std::string rows = "s,\"p,q\"\nk,x\ns,y\n";
    std::string buf = rows;
    char* p = buf.data();
    char* end = p + buf.size();
    std::vector<int> fired;
    while (p < end) {
      CutStatus st{};
      p = b.block.CutRowFields(p, end, b.row(), &st, *b.scratch);
      ASSERT_EQ(st.nCode, 0);
      // Returns 1 when a rule took the row and 0 when none did. It must follow the cut of the same
      // row, before the next cut reuses the image.
      fired.push_back(b.block.ApplySkipIf(fam, b.row()));
    }
    EXPECT_EQ(fired, (std::vector<int>{1, 0, 1}));
    // Closing is what removes files that got no rows, so it comes before the checks on the
    // directory.
    b.desc().CloseSkipIfFiles();
  }
  // Two spellings, one file (the first); the rows as read; the empty default file went.
  EXPECT_EQ(ReadFile(Path("Skip.out")), "s,\"p,q\"\ns,y\n");
  EXPECT_NE(access(Path("skip.OUT").c_str(), F_OK), 0);
  EXPECT_NE(access(Path("orders.skp").c_str(), F_OK), 0);
}

TEST_F(RejectFiles, RejectPathNamingAnInputIsRefused) {
  const std::string data = Path("x.skp");
  // The content makes damage visible: opening this file for writing would empty it, and the check
  // below would fail.
  Write(data, "keep\n");
  Block b;
  ASSERT_EQ(b.Build({{"a", -1, -1, "", "\\n"}}), 0u);
  b.desc().AddInputPath(data.c_str());
  // Without a name the rule would write to the input's path with .skp as extension, which here is
  // the input itself.
  EXPECT_EQ(b.desc().AddSkipIfRule(nullptr, nullptr), MakeErrorCode(19, kNoOrdinal));
  EXPECT_EQ(ReadFile(data), "keep\n");
  Block c;
  const std::string pct = Path("x.pct");
  Write(pct, "keep\n");
  c.desc().AddInputPath(pct.c_str());
  // Picture rejects go to .pct, so this input clashes with its own default file. The error code
  // has no ordinal; the path is kept for RejectPathError().
  EXPECT_EQ(c.desc().OpenPictureRejectFile(), MakeErrorCode(23, kNoOrdinal));
  EXPECT_EQ(c.desc().RejectPathError(), pct);
  EXPECT_EQ(ReadFile(pct), "keep\n");
  // Also through another spelling of the same path.
  Block d;
  d.desc().AddInputPath((m_Dir + "/./x.skp").c_str());
  // The directory "sub" is never created, so the file system could not resolve this path. The
  // match has to come from reducing the "sub/.." in the text.
  EXPECT_EQ(d.desc().AddSkipIfRule(nullptr, (m_Dir + "/sub/../x.skp").c_str()), MakeErrorCode(19, kNoOrdinal));
}

TEST_F(RejectFiles, PictureRowsAsReadAndAFullDeviceCountsAsAnError) {
  const std::string data = Path("in.txt");
  Write(data, "");
  Block b;
  ASSERT_EQ(b.Build({{"z", -1, -1, "", ","}, {"n", -1, -1, "", "\\n"}}), 0u);
  ASSERT_TRUE(b.desc().SetPicture(b.desc().Field(1), false, "/#/#", 4));
  // Case conversion 1 gives lower case, so the accepted row reads "ab" while the reject file must
  // still show "Ab".
  b.block.SetCutterValues(1, 0, 3);
  b.desc().AddInputPath(data.c_str());
  ASSERT_EQ(b.desc().OpenPictureRejectFile(), 0u);
  b.block.InitExpressions();
  b.Init();
  CEFamily* fam = GetThreadFamily(b.block);
  std::string buf = "Ab,1x\nAb,12\n";
  char* p = buf.data();
  CutStatus st{};
  // The cut moves p behind the row before the rules are applied, so a rejected row needs no extra
  // step to get to the next one.
  p = b.block.CutRowFields(p, buf.data() + buf.size(), b.row(), &st, *b.scratch);
  EXPECT_EQ(b.block.ApplyFieldRules(fam, b.row(), &st, *b.scratch), kRulesPicture);
  // The offset is the start of the field and not of the bad character: in "Ab,1x" the field begins
  // at 3, the x stands at 4.
  EXPECT_EQ(st.nOffset, 3);
  EXPECT_EQ(st.pField, b.desc().Field(1));
  p = b.block.CutRowFields(p, buf.data() + buf.size(), b.row(), &st, *b.scratch);
  EXPECT_EQ(b.block.ApplyFieldRules(fam, b.row(), &st, *b.scratch), 0);
  EXPECT_EQ(b.Fields(), (std::vector<std::string>{"ab", "12"}));
  // The block is still open here, so the rejected row must already have been written through and
  // not be waiting for a close.
  EXPECT_EQ(ReadFile(Path("in.pct")), "Ab,1x\n");

  // A SKIPIF file on a full device: reported with its name, -1 for the row.
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  Block f;
  ASSERT_EQ(f.Build({{"a", -1, -1, "", "\\n"}}), 0u);
  f.block.InitExpressions();
  CExprSpace& space = *f.block.ExprSpace();
  CEContext* ctx = space.Make<CEContext>(space);
  f.desc().SetRuleContext(ctx);
  // Opening this device works; it is writing to it that fails with "no space left". The error can
  // therefore show up only when the rule fires.
  ASSERT_EQ(f.desc().AddSkipIfRule(FieldEquals(space, ctx, 0, "x"), "/dev/full"), 0u);
  f.Init();
  std::string row = "x\n";
  f.block.CutRowFields(row.data(), row.data() + 2, f.row(), &st, *f.scratch);
  // The reason goes to stderr while the return value only says -1, so both are checked.
  testing::internal::CaptureStderr();
  EXPECT_EQ(f.block.ApplySkipIf(GetThreadFamily(f.block), f.row()), -1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("'/dev/full'"), std::string::npos) << err;
  EXPECT_NE(err.find("No space left on device"), std::string::npos) << err;
  f.desc().CloseSkipIfFiles();
  struct stat sb{};
  EXPECT_EQ(stat("/dev/full", &sb), 0);  // a device is never removed
}

// ------------------------------------------------------------ columns

TEST(ScriptColumns, NormalisationAndDirectFields) {
  // Leading zeros go but one digit stays, so "000" gives "0". A point with no digit behind it is
  // dropped, and a text without any digit comes back unchanged.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"007", "7"}, {"000", "0"}, {"0.50", "0.50"}, {"-0012", "-12"}, {"12.", "12"}, {"1.x", "1x"}, {"  +05", "+5"},
      {".", "."}, {" -.", " -."}, {"+.e", "+.e"}, {"0.", "0"},
  };
  for (const auto& [in, want] : cases) {
    char out[64];
    EXPECT_EQ(std::string(out, static_cast<size_t>(NormaliseNumberText(in.data(), static_cast<int32_t>(in.size()), out))),
              want)
        << in;
  }
  CSyntBlock block(",", false, nullptr);
  block.InitExpressions();
  CExprSpace& space = *block.ExprSpace();
  CEContext* ctx = space.Make<CEContext>(space);
  auto* e = space.Make<CFieldExp>(space, ctx);
  e->PushOperand(space.Make<CECharFieldOpr>(space, 0, "qty"));
  ASSERT_TRUE(e->Compile());
  CScriptColumn c;
  // The expression is nothing but a field, so the column refers straight to field 0 and can read
  // the row without evaluating anything.
  c.Init(e, nullptr, "QTY");
  EXPECT_EQ(c.FieldOrdinal(), 0);
  uint32_t mask = 0;
  ASSERT_TRUE(c.BindType(0, kKindInt, 4, &mask));
  std::vector<uint64_t> img(CRowImage::SizeFor(1) / 8, 0);
  auto* row = reinterpret_cast<CRowImage*>(img.data());
  CColumnRow cr;
  cr.family = GetThreadFamily(block);
  cr.row = row;
  // 320 characters still fit a direct field bound as a number; at 321 the code becomes 5 while the
  // length reported is still the full one. A NULL and an empty text are not errors.
  for (auto [text, len, code] : std::vector<std::tuple<std::string, int32_t, uint32_t>>{
           {std::string(320, '1'), 320, 0}, {std::string(321, '1'), 321, 5}, {"\x7f", 1, 0}, {"", 0, 0}}) {
    // The row only points at the text, which therefore has to live until GetText() has been
    // checked.
    row->Fields()[0] = {text.data(), static_cast<int32_t>(text.size()), 0};
    // Values that no case expects, so a call that leaves them unwritten fails the comparison.
    int32_t n = -1;
    uint32_t k = 9;
    const char* t = c.GetText(cr, &n, &k);
    EXPECT_EQ(n, len);
    EXPECT_EQ(k, code);
    if (text == "\x7f") {
      EXPECT_EQ(t[0], kNullMarker);
    }
  }
}

TEST(ScriptColumns, BindTypeTable) {
  // One attempt to bind a column to a target kind. On refusal the mask tells which source type did
  // not fit; on success it is 0.
  struct Case {
    uint32_t exprMask;  // 0: a direct field
    int replacement;    // -1 none, else its kind (0 NULL)
    uint32_t kind;
    bool ok;
    uint32_t outMask;
  };
  // An integer may go into a float column but not the reverse, and a number may not go into a
  // character column. The replacement is checked as well: an integer expression fits an integer
  // column, but with a float replacement the binding fails and the mask names the float. A NULL
  // replacement fits.
  const std::vector<Case> cases = {
      {kTypeChar, -1, kKindChar, true, 0},   {kTypeInt, -1, kKindChar, false, kTypeInt},
      {kTypeInt, -1, kKindInt, true, 0},     {kTypeFloat, -1, kKindInt, false, kTypeFloat},
      {kTypeInt, -1, kKindFloat, true, 0},   {kTypeFloat, -1, kKindFloat, true, 0},
      {kTypeChar, -1, kKindBinary, false, kTypeChar}, {0, -1, kKindBinary, true, 0},
      {kTypeInt, kKindFloat, kKindInt, false, kKindFloat}, {kTypeInt, 0, kKindInt, true, 0},
      {kTypeChar, kKindChar, kKindChar, true, 0}, {kTypeChar, -1, 32, false, kTypeChar},
  };
  CExprSpace space;
  CEContext* ctx = space.Make<CEContext>(space);
  for (const Case& c : cases) {
    CFieldExp* e = nullptr;
    if (c.exprMask) {
      e = space.Make<CFieldExp>(space, ctx);
      if (c.exprMask == kTypeInt) e->PushOperand(space.Make<CEIntConstOpr>(1));
      else if (c.exprMask == kTypeFloat) e->PushOperand(space.Make<CEFloatConstOpr>(1.5));
      else e->PushOperand(space.Make<CECharConstOpr>(space, "t", 1));
      ASSERT_TRUE(e->Compile());
    }
    ScriptErrorValue r;
    r.type = c.replacement < 0 ? 0 : static_cast<uint32_t>(c.replacement);
    CScriptColumn col;
    col.Init(e, c.replacement < 0 ? nullptr : &r, "c");
    // Starts at 99 so that success has to clear it to 0.
    uint32_t mask = 99;
    EXPECT_EQ(col.BindType(0, c.kind, 8, &mask), c.ok) << c.exprMask << " " << c.kind;
    EXPECT_EQ(mask, c.outMask);
  }
}

TEST(ScriptColumns, ExpressionValuesAndErrorValues) {
  CSyntBlock block(",", false, nullptr);
  block.InitExpressions();
  CExprSpace& space = *block.ExprSpace();
  CEContext* ctx = space.Make<CEContext>(space);
  block.SetColumnExpressions(ctx);
  // Wraps a single constant as a compiled column expression in the shared context.
  auto constant = [&](CEOpr* o) {
    auto* e = space.Make<CFieldExp>(space, ctx);
    e->PushOperand(o);
    EXPECT_TRUE(e->Compile());
    return e;
  };
  struct Case {
    CFieldExp* e;
    ScriptErrorValue r;
    uint32_t kind;
    int32_t length;
    std::string text, error;
  };
  // The members are the type, the integer, the float, then the text and its length; only those
  // matching the type count. The empty one below has type 0, which is NULL.
  ScriptErrorValue fl{kKindFloat, 0, 2.75, nullptr, 0};
  ScriptErrorValue in{kKindInt, -42, 0, nullptr, 0};
  ScriptErrorValue ch{kKindChar, 0, 0, "dflt", 4};
  ScriptErrorValue nul{};
  // The smallest integer is written as a subtraction because 2147483648 does not fit an int. The
  // float with length 3 comes out as "3.14", so the length bounds the digits written. The third
  // case puts an integer, and an integer replacement, into a float column.
  std::vector<Case> cases = {
      {constant(space.Make<CEIntConstOpr>(-2147483647 - 1)), in, kKindInt, 4, "-2147483648", "-42"},
      {constant(space.Make<CEFloatConstOpr>(3.14159)), fl, kKindFloat, 3, "3.14", "2.75"},
      {constant(space.Make<CEIntConstOpr>(12)), in, kKindFloat, 8, "12", "-42"},
      {constant(space.Make<CECharConstOpr>(space, "abc", 3)), ch, kKindChar, 3, "abc", "dflt"},
      {constant(space.Make<CENullConstOpr>()), nul, kKindChar, 3, "\x7f", "\x7f"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    CScriptColumn* c = block.Columns().Add();
    c->Init(cases[i].e, &cases[i].r, ("c" + std::to_string(i)).c_str());
    uint32_t mask = 0;
    ASSERT_TRUE(c->BindType(static_cast<int32_t>(i), cases[i].kind, cases[i].length, &mask)) << i;
  }
  // Column names are found without regard to case, and an unknown one gives -1.
  EXPECT_EQ(block.Columns().FindColumn("C2"), 2);
  EXPECT_EQ(block.Columns().FindColumn("nope"), -1);
  std::vector<uint64_t> img(CRowImage::SizeFor(0) / 8, 0);
  auto cr = std::make_unique<CColumnRow>();
  cr->family = GetThreadFamily(block);
  // Evaluates the columns of the row in one go; the GetText() calls below read those results and
  // depend on it. The expressions are constants, so a row image without fields is enough.
  ASSERT_TRUE(block.EvaluateRowColumns(*cr, reinterpret_cast<CRowImage*>(img.data())));
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    CScriptColumn* c = block.Columns().Column(static_cast<int32_t>(i));
    int32_t n = 0;
    uint32_t code = 9;
    const char* t = c->GetText(*cr, &n, &code);
    EXPECT_EQ(std::string(t, static_cast<size_t>(n)), cases[i].text);
    EXPECT_EQ(code, 0u);
    // The replacement can be fetched although the column's own value was fine, so asking for it
    // does not depend on an earlier error.
    t = c->GetErrorValue(*cr, &code, &n);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(std::string(t, static_cast<size_t>(n)), cases[i].error);
  }
  block.EndRowColumns(*cr);
}

// ------------------------------------------------------------ EXECSQL and images

TEST(ScriptStatement, FieldSegmentsNullsAndQuotes) {
  // INSERT INTO t VALUES ('NAME', QTY, PRICE)
  const std::string text = "INSERT INTO t VALUES ('NAME', QTY, PRICE)";
  CStatementTemplate t;
  t.pText = text.data();
  t.nTextLength = static_cast<int32_t>(text.size());
  auto at = [&](const char* s) { return static_cast<int32_t>(text.find(s)); };
  // A segment is a field number, a start, a length and flags, with -1 as the field for text copied
  // as it stands. The seven follow each other without gaps and together cover the whole statement.
  t.segments[0] = {-1, 0, at("'NAME'"), 0};
  // The 6 bytes include both quotes. That way a NULL replaces the quotes too and gives NULL, not
  // the string 'NULL', while other values get quotes of their own.
  t.segments[1] = {0, at("'NAME'"), 6, kSegWholeLiteral};
  t.segments[2] = {-1, at("'NAME'") + 6, 2, 0};
  t.segments[3] = {1, at("QTY"), 3, 0};
  t.segments[4] = {-1, at("QTY") + 3, 2, 0};
  t.segments[5] = {2, at("PRICE"), 5, 0};
  t.segments[6] = {-1, at("PRICE") + 5, 1, 0};
  t.nSegments = 7;
  struct Case {
    std::vector<std::string> fields;
    std::string sql;
  };
  // The quote in O'Brien is doubled so it does not end the literal. An empty value outside quotes
  // is accepted and leaves nothing between the commas.
  const std::vector<Case> cases = {
      {{"O'Brien", "3", "\x7f"}, "INSERT INTO t VALUES ('O''Brien', 3, NULL)"},
      {{"\x7f", "3", "1.5"}, "INSERT INTO t VALUES (NULL, 3, 1.5)"},
      {{"x", "", "1"}, "INSERT INTO t VALUES ('x', , 1)"},
  };
  for (const Case& c : cases) {
    std::vector<uint64_t> img(CRowImage::SizeFor(3) / 8, 0);
    auto* row = reinterpret_cast<CRowImage*>(img.data());
    std::vector<std::string> f = c.fields;
    for (int i = 0; i < 3; ++i) row->Fields()[i] = {f[static_cast<size_t>(i)].data(), static_cast<int32_t>(f[static_cast<size_t>(i)].size()), 0};
    char out[256];
    int64_t n = BuildStatementText(t, row, out, sizeof out);
    EXPECT_EQ(std::string(out, static_cast<size_t>(n)), c.sql);
    // The length returned does not count the closing NUL, which is written as well.
    EXPECT_EQ(out[n], 0);
    // A buffer too small for the statement gives -1, which is distinct from the -2 for an
    // unacceptable value below.
    EXPECT_EQ(BuildStatementText(t, row, out, 10), -1);
  }
  // A field outside quotes takes only numbers: other text from the data file
  // would become SQL of its own.
  const std::pair<const char*, bool> quantities[] = {
      {"-1.5e3", true}, {" +2 ", true}, {".5", true}, {"7.", true}, {"1E-2", true},
      {"3); DROP TABLE t; --", false}, {"1 OR 1=1", false}, {"e5", false}, {".", false},
      {"1e", false}, {"0x10", false}, {"1,5", false}, {"- 1", false},
  };
  for (const auto& [qty, number] : quantities) {
    std::vector<uint64_t> img(CRowImage::SizeFor(3) / 8, 0);
    auto* row = reinterpret_cast<CRowImage*>(img.data());
    // The name and price are plain good values, so a refusal can come only from the quantity.
    std::string a = "x", q = qty, p = "1";
    row->Fields()[0] = {a.data(), 1, 0};
    row->Fields()[1] = {q.data(), static_cast<int32_t>(q.size()), 0};
    row->Fields()[2] = {p.data(), 1, 0};
    char out[256];
    int64_t n = BuildStatementText(t, row, out, sizeof out);
    if (number) {
      EXPECT_GT(n, 0) << qty;
    }
    else EXPECT_EQ(n, -2) << qty;
  }
}

TEST(ScriptImages, PoolShapeListsAndRecycling) {
  CBufferImage pool;
  // Asks for three rows of five fields. They come out of one allocation, which the count of 1 and
  // the spacing of 128 bytes below confirm.
  ASSERT_TRUE(pool.Init(5, 3));
  EXPECT_EQ(pool.AllocationCount(), 1);
  CRowImage* a = pool.NewRow();
  CRowImage* b = pool.NewRow();
  CRowImage* c = pool.NewRow();
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(reinterpret_cast<char*>(b) - reinterpret_cast<char*>(a), 8 * 16);
  EXPECT_EQ(pool.NewRow(), nullptr);  // used up
  pool.ReleaseRow(b);
  // Rows handed out form a doubly linked list in the order they were taken. Releasing the middle
  // one has to join its neighbours.
  EXPECT_EQ(a->pNext, c);
  EXPECT_EQ(c->pPrev, a);
  // The released row is handed out again and goes to the end of the list, behind c, not back to
  // its old place.
  EXPECT_EQ(pool.NewRow(), b);
  EXPECT_EQ(c->pNext, b);
  ASSERT_TRUE(pool.Init(5, 3));  // same shape: nothing allocated, all free again
  EXPECT_EQ(pool.AllocationCount(), 1);
  // The three rows were still out when Init() ran again, so getting three now shows that it took
  // them all back. The same goes for RecycleAll() below.
  int got = 0;
  while (pool.NewRow()) ++got;
  EXPECT_EQ(got, 3);
  pool.RecycleAll();
  EXPECT_NE(pool.NewRow(), nullptr);
  // One more field changes the row size, so the old memory is not reused and the count rises to 2.
  ASSERT_TRUE(pool.Init(6, 3));
  EXPECT_EQ(pool.AllocationCount(), 2);
  // After this the pool has no rows, and asking for one gives null until it is set up again.
  pool.FreeAll();
  EXPECT_EQ(pool.NewRow(), nullptr);
}

// ------------------------------------------------------------ threads

TEST(RecordThreads, FourThreadsCutAndApplyRulesAsOne) {
  // This one block is shared by all threads and is fully set up before the first of them starts.
  // What a cut writes to is made per call in `run`.
  Block b;
  ASSERT_EQ(b.Build(Comma3()), 0u);
  b.desc().SetCsvMode(true);
  b.block.InitExpressions();
  CExprSpace& space = *b.block.ExprSpace();
  CEContext* ctx = space.Make<CEContext>(space);
  b.desc().SetRuleContext(ctx);
  b.desc().SetNullIf(b.desc().Field(1), FieldEquals(space, ctx, 1, "N"));
  // Upper case, leading blanks trimmed. The NULLIF above therefore compares with "N" although the
  // data holds "n".
  b.block.SetCutterValues(2, 1, 3);
  b.block.FieldCutterInit();
  std::string input;
  // Numbers divisible by 3 get an "n", which becomes NULL; the others get a quoted value with a
  // comma and a doubled quote. Row 1 reads 1,"v,""1", x1 and yields 1, V,"1 and X1.
  for (int i = 0; i < 2000; ++i)
    input += std::to_string(i) + ",\"" + (i % 3 ? "v,\"\"" + std::to_string(i) : std::string("n")) + "\", x" +
             std::to_string(i % 7) + "\n";
  auto run = [&](std::string* out) {
    // Buffer, scratch, row image and family are all obtained inside the call, so no two threads
    // share one.
    std::string buf = input;
    auto scratch = b.block.NewCutScratch();
    std::vector<uint64_t> img(CRowImage::SizeFor(3) / 8, 0);
    auto* row = reinterpret_cast<CRowImage*>(img.data());
    CEFamily* fam = GetThreadFamily(b.block);
    char* p = buf.data();
    char* end = p + buf.size();
    while (p < end) {
      CutStatus st{};
      p = b.block.CutRowFields(p, end, row, &st, *scratch);
      // A failure leaves a "!" and ends the run, which makes the text differ from the expected one
      // instead of asserting inside a thread.
      if (st.nCode != 0 || b.block.ApplyFieldRules(fam, row, &st, *scratch) != 0) {
        *out += "!";
        return;
      }
      for (int i = 0; i < 3; ++i) out->append(row->Fields()[i].pText, static_cast<size_t>(row->Fields()[i].nLength)) += '|';
    }
  };
  // The run on the main thread gives the reference. It is checked against a known beginning first,
  // so four equal but wrong results would not pass.
  std::string one;
  run(&one);
  EXPECT_NE(one.find("0|\x7f|X0|1|V,\"1|X1|"), std::string::npos) << one.substr(0, 80);
  // Sized before the threads start, since each thread holds a pointer to its own element and
  // growing the vector would move them.
  std::vector<std::string> outs(4);
  std::vector<std::thread> threads;
  for (auto& o : outs) threads.emplace_back(run, &o);
  // The results may be read only after all threads have finished writing them.
  for (auto& t : threads) t.join();
  for (const auto& o : outs) EXPECT_EQ(o, one);
}

}  // namespace
}  // namespace loader
