// The readable plan dump: one header line per node operation entered and
// left, and the node's shared and thread state objects field by field.
// Each kind is a row of data (kKinds): its label and the items of its two
// blocks; one printer walks the items. The dump only reads: plan, records
// and thread memory are left as they are.
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>

#include "server/jastrel/exec/qep/qepexec.h"
#include "server/jastrel/exec/qep/qepto.h"
#include "server/jastrel/exec/qep/rmt.h"
#include "server/jastrel/exec/qeprec.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/xtrace.h"

namespace {

// The bit of xTraceLevel that turns on the state blocks. stateObjects() tests it; with the bit
// clear a node operation still writes its header lines, but no field of its records is printed.
constexpr int64_t kTraceStateObjects = 0x10;

// How a value is written.
enum class Form : uint8_t {
  // Long and Id end in the same signed 64-bit print, so choosing one or the other in a table does
  // not change the output.
  Long,   // "%ld"
  Id,     // "%I64d"
  // A member read at 4 bytes is cut back to 32 bits before printing, so a half holding -1 shows as
  // 0xffffffff and not as sixteen f digits.
  Hex,    // "0x%lx"
  Flags,  // "0x%hx" of the word's low 16 bits
  // Signed, so low bits of 0xffff show as -1, while Flags shows the same bits as 0xffff.
  Short,  // "%hd" of the word's low 16 bits
  // Makes printLine read the member as a pointer and print its value without going through it. A
  // null pointer shows as 0x0.
  Addr,   // "0x%p"
  Text,   // "%s"
  // Dom and Meta write no colon after the label, so a table row that wants one carries it inside
  // its label, as "Dom Id:" does. With Long or Id that label would come out with two colons.
  Dom,    // a domain id or a temporary domain's name, after "label "
  Meta,   // an attribute id or a special reference's name, after "label "
  Bare,   // "label %I64d", no colon
  Stmt,   // "%s" of statement text: the trace file only, "<protected>" under data protection
};

// Where the value is.
enum class Read : uint8_t {
  // Reads from the level's own record: the shared record in a shared block, the thread record or
  // thread element in a thread block, and the pointed-to record in a sub-block.
  Member,      // the member itself
  Follow,      // the 64-bit word the pointer member points to (0 for a null pointer)
  // The offset comes from the shared record or shared element and the value from thread memory, so
  // the item needs nothing in the thread record itself. Offset 0 means the plan has no such word,
  // which is why it is printed as 0 instead of reading the start of thread memory.
  ThreadWord,  // the word at thread memory + the shared member (0 for offset 0)
};

// When an item is written: always, or by a member of the shared record, of
// the shared element of the same index, or of the thread record.
enum class Cond : uint8_t { Always, NonZero, Zero, AllBits, NoBits, Equal };
// Shared is the whole shared record even inside a group, SharedElem is the shared element at the
// current index, and Thread is the whole thread record, not the thread element. Outside a group
// SharedElem falls back to the shared record, since the level there uses the record as its
// element.
enum class CondOf : uint8_t { Shared, SharedElem, Thread };

// One item of a block: a line, a repeated group of items (one element per
// index up to the shared record's count member; in a thread block the
// thread elements run in step with the shared ones), or a sub-block that a
// pointer member of the thread record points to.
struct DumpItem {
  // Left null for groups, sections and sub-blocks, which print nothing of their own; their items
  // bring the labels.
  const char* label = nullptr;
  Form form = Form::Long;
  Read read = Read::Member;
  // For a ThreadWord item this is an offset in the shared record or element, not in the thread
  // one. For a sub-block it is the offset of the pointer that leads to the sub-block.
  int32_t off = 0;   // of the member: in the record, the element or the sub-block
  // readMember copies exactly this many bytes, so a line over a 4-byte member must be marked with
  // half(). Left at 8 it would take the neighbouring bytes into the printed number.
  uint8_t size = 8;  // bytes of the member: 8, or 4 for a word's low half
  Cond cond = Cond::Always;
  CondOf condOf = CondOf::Shared;
  // The tested member is read as 8 bytes whatever the item's own size is, so a condition can only
  // name a 64-bit member.
  int32_t condOff = 0;
  int64_t condArg = 0;  // the bits of AllBits, the value of Equal
  // The span does not own its items. It points at the constexpr arrays below, which have static
  // storage, so an item may be copied freely and the arrays stay valid for as long as the process
  // runs.
  std::span<const DumpItem> items{};  // of a group or a sub-block
  // At most one of group, block and section is meant to be set. printItems tests group, then
  // section, then block, and takes an item with none of them for a line.
  bool group = false;
  bool block = false;
  bool section = false;  // items of the same level written together under one condition
  bool atCount = false;  // a group written once, for the element at the count, without index
  // Taken from the shared record in thread blocks too, so the thread elements must be at least as
  // many as the shared ones.
  int32_t countOff = 0;  // shared member holding the group's count
  int32_t countSize = 8;
  // For elements trailing the record this is the record's size. For elements reached through a
  // pointer it is the offset of that pointer, and sIndirect tells the two apart.
  int32_t sBase = 0;  // shared elements: trailing at sBase, or through the pointer at sBase
  int32_t sStride = 0;
  bool sIndirect = false;
  int32_t tBase = 0;  // thread elements, the same way
  int32_t tStride = 0;
  bool tIndirect = false;

  // The modifiers work on a copy and return it, so they chain inside a constant expression. An
  // item holds a single condition: a second call of this or of one of the shorthands below
  // replaces the first instead of adding to it. A section is the way to put one condition around
  // items that have their own.
  constexpr DumpItem when(Cond c, CondOf of, size_t o, int64_t arg = 0) const {
    DumpItem d = *this;
    d.cond = c;
    d.condOf = of;
    d.condOff = static_cast<int32_t>(o);
    d.condArg = arg;
    return d;
  }
  // (if member) of the shared record, or of the shared element in a group.
  constexpr DumpItem ifSet(size_t o) const { return when(Cond::NonZero, CondOf::Shared, o); }
  // Useful in thread blocks, where the lines read the thread element but the plan's choice stands
  // in the shared element of the same index.
  constexpr DumpItem ifElem(size_t o) const { return when(Cond::NonZero, CondOf::SharedElem, o); }
  constexpr DumpItem ifElemZero(size_t o) const { return when(Cond::Zero, CondOf::SharedElem, o); }
  // Every bit given must be set. For the bits 0x9, flags of 0x1 do not pass and flags of 0xb do.
  constexpr DumpItem ifElemBits(size_t o, int64_t bits) const { return when(Cond::AllBits, CondOf::SharedElem, o, bits); }
  // None of the given bits may be set. For a single bit this is the exact opposite of ifElemBits,
  // so two items over the same bit write one line or the other; for several bits there are values
  // that pass neither test.
  constexpr DumpItem ifElemNoBits(size_t o, int64_t bits) const { return when(Cond::NoBits, CondOf::SharedElem, o, bits); }
  constexpr DumpItem ifUnset(size_t o) const { return when(Cond::Zero, CondOf::Shared, o); }
  constexpr DumpItem ifEqual(size_t o, int64_t v) const { return when(Cond::Equal, CondOf::Shared, o, v); }
  // Tests the thread record, which a shared block does not have; an item with this condition would
  // never be written there.
  constexpr DumpItem ifThread(size_t o) const { return when(Cond::NonZero, CondOf::Thread, o); }
  constexpr DumpItem half() const {
    DumpItem d = *this;
    d.size = 4;
    return d;
  }
  // Thread elements of a group.
  constexpr DumpItem thread(size_t base, size_t stride, bool indirect = false) const {
    // A group used in a thread block needs this whenever its items read thread elements. Without
    // it base and stride stay 0 and every index would read the start of the thread record. Groups
    // made only of ThreadWord items can go without, since they look at the shared element alone.
    DumpItem d = *this;
    d.tBase = static_cast<int32_t>(base);
    d.tStride = static_cast<int32_t>(stride);
    d.tIndirect = indirect;
    return d;
  }
  // Affects the shared elements only. Whether the thread elements trail their record or hang off a
  // pointer is the last argument of thread(), as the two sides may differ within one group.
  constexpr DumpItem indirect() const {
    DumpItem d = *this;
    d.sIndirect = true;
    return d;
  }
  constexpr DumpItem countHalf() const {
    DumpItem d = *this;
    d.countSize = 4;
    return d;
  }
  // For a slot that follows the counted ones. With a count of 2 the group is written for element 2
  // only and without the "[2] " prefix.
  constexpr DumpItem onlyAtCount() const {
    DumpItem d = *this;
    d.atCount = true;
    return d;
  }
};

constexpr DumpItem line(const char* label, Form form, size_t off, Read read = Read::Member) {
  DumpItem d{};
  d.label = label;
  d.form = form;
  d.off = static_cast<int32_t>(off);
  d.read = read;
  return d;
}
constexpr DumpItem follow(const char* label, Form form, size_t off) { return line(label, form, off, Read::Follow); }
// The word at thread memory + a shared member (the thread blocks to come).
constexpr DumpItem threadWord(const char* label, size_t sharedOff) {
  // The offset names a member of the shared side, so the matching table must take it from the
  // shared struct even though the item stands in a thread table.
  return line(label, Form::Id, sharedOff, Read::ThreadWord);
}
// Each element i < the count at countOff of the shared elements at base
// (trailing: base is the record's size), stride bytes apart.
constexpr DumpItem group(size_t countOff, size_t base, size_t stride, std::span<const DumpItem> items) {
  // Thread elements are not set here; a thread table adds them with thread(). The group prints no
  // count line, which is why the shared tables put the count in a line of its own before it.
  DumpItem d{};
  d.group = true;
  d.items = items;
  d.countOff = static_cast<int32_t>(countOff);
  d.sBase = static_cast<int32_t>(base);
  d.sStride = static_cast<int32_t>(stride);
  return d;
}
// The items are printed at the same level with the same index, so wrapping lines in a section
// changes nothing but when they are written. Each item inside still has its own condition tested.
constexpr DumpItem section(std::span<const DumpItem> items) {
  DumpItem d{};
  d.section = true;
  d.items = items;
  return d;
}
// The items' offsets are relative to the record the pointer leads to. A null pointer writes
// nothing at all, not even zeros.
constexpr DumpItem subBlock(size_t pointerOff, std::span<const DumpItem> items) {
  DumpItem d{};
  d.block = true;
  d.items = items;
  d.off = static_cast<int32_t>(pointerOff);
  return d;
}

// Gives the tables their offsets from the structs themselves, so reordering a struct needs no
// change here. Changing a member's width does, because the sizes in the items are not derived from
// the type. The macro is undefined again after the last table.
#define OFF(R, m) offsetof(R, m)

// ---- The kinds' items --------------------------------------------------------------

// 22
constexpr DumpItem kN2qlCols[] = {
    line("Flags", Form::Flags, OFF(qepN2QLColso, sFlags)),        line("Type", Form::Hex, OFF(qepN2QLColso, lDataType)),
    line("Display Size", Form::Long, OFF(qepN2QLColso, lDispSize)), line("Dom Id:", Form::Dom, OFF(qepN2QLColso, lDomId)),
    line("Att Off", Form::Long, OFF(qepN2QLColso, lAttOff)),      line("Sel Off", Form::Long, OFF(qepN2QLColso, lSelOff)),
    line("Result Off", Form::Long, OFF(qepN2QLColso, lResOff)),
};
// The order of the rows is the order of the printed lines. The same holds for the other tables.
constexpr DumpItem kN2qlShared[] = {
    line("Order By Flag", Form::Short, OFF(qepN2QLso, sOrderBy)),
    line("Temp Rid Off", Form::Long, OFF(qepN2QLso, lTempOff)),
    line("Sub Node", Form::Addr, OFF(qepN2QLso, pstSub)),
    line("Number of Projections", Form::Short, OFF(qepN2QLso, sNCols)),
    group(OFF(qepN2QLso, sNCols), sizeof(qepN2QLso), sizeof(qepN2QLColso), kN2qlCols),
};
// Att and Sel are pointers to ids and are followed to the id itself, while the result buffer is
// shown as an address and its contents are not read.
constexpr DumpItem kN2qlColsThread[] = {
    follow("Att", Form::Id, OFF(qepN2QLColto, plAtt)),
    follow("Sel", Form::Id, OFF(qepN2QLColto, plSel)),
    line("Result Ptr", Form::Addr, OFF(qepN2QLColto, pcBuffer)),
};
// Kept apart from kN2qlThread so that one condition can cover buffer, temporary relation and
// columns. The temporary relation adds a test of its own: its line appears only when the plan gave
// it an offset.
constexpr DumpItem kN2qlRowsThread[] = {
    line("Buffer Index", Form::Long, OFF(qepN2QLto, lBuffInd)),
    line("Number Of Buffer Rows", Form::Long, OFF(qepN2QLto, lBuffRecs)),
    line("Buffer", Form::Addr, OFF(qepN2QLto, pcBuf)),
    follow("Temp Rid", Form::Id, OFF(qepN2QLto, plTemp)).ifSet(OFF(qepN2QLso, lTempOff)),
    group(OFF(qepN2QLso, sNCols), sizeof(qepN2QLso), sizeof(qepN2QLColso), kN2qlColsThread)
        .thread(sizeof(qepN2QLto), sizeof(qepN2QLColto)),
};
// Written when the start operation leaves this node, not after a fetch as for the other kinds. The
// section is dropped as a whole when the number of rows is 0.
constexpr DumpItem kN2qlThread[] = {
    line("State", Form::Flags, OFF(qepN2QLto, sState)),
    line("Flags", Form::Flags, OFF(qepN2QLto, sFlags)),
    line("Row Number", Form::Long, OFF(qepN2QLto, lRecNum)),
    line("Number Of Rows", Form::Long, OFF(qepN2QLto, lNumRecs)),
    section(kN2qlRowsThread).ifThread(OFF(qepN2QLto, lNumRecs)),
};

// 23
constexpr DumpItem kRestrVals[] = {
    line("Flags", Form::Flags, OFF(qepNrvals, sFlag)),
    line("Type", Form::Hex, OFF(qepNrvals, lDataType)),
    line("Val Off", Form::Long, OFF(qepNrvals, lOffset)),
};
constexpr DumpItem kRestrShared[] = {
    line("Sub Node", Form::Addr, OFF(qepNrso, pstSub)),
    line("Operation", Form::Hex, OFF(qepNrso, lOper)),
    line("Flags", Form::Flags, OFF(qepNrso, sFlag)),
    line("Att Off", Form::Long, OFF(qepNrso, lAttOff)),
    line("Sel Off", Form::Long, OFF(qepNrso, lSelOff)),
    line("Att Sub Node", Form::Addr, OFF(qepNrso, pstNode)),
    line("Result Sel Off", Form::Long, OFF(qepNrso, lResSel)),
    line("Number Of Vals", Form::Short, OFF(qepNrso, sNumVals)),
    group(OFF(qepNrso, sNumVals), sizeof(qepNrso), sizeof(qepNrvals), kRestrVals),
};
// No group here: the compared values appear in the shared block only, by type and offset.
constexpr DumpItem kRestrThread[] = {
    line("State", Form::Flags, OFF(qepNrto, sState)),
    line("Temp Rid", Form::Id, OFF(qepNrto, lRelId)),
    line("Dom Vals Col", Form::Id, OFF(qepNrto, lDomValsCid)),
    line("Result Sel Col", Form::Id, OFF(qepNrto, lSelCid)),
    follow("Att", Form::Id, OFF(qepNrto, plAtt)),
    follow("Att Sel", Form::Id, OFF(qepNrto, plColSel)),
    follow("Result Sel", Form::Id, OFF(qepNrto, plSel)),
};

// 24
constexpr DumpItem kLogopSubs[] = {
    line("Flags", Form::Flags, OFF(qepNlogsubso, sFlags)),
    line("Sub Node", Form::Addr, OFF(qepNlogsubso, pstNode)),
    line("Sel Off", Form::Long, OFF(qepNlogsubso, lSelOff)),
};
constexpr DumpItem kLogopShared[] = {
    line("Sub Node", Form::Addr, OFF(qepNlogso, pstSub)),
    line("Operator", Form::Hex, OFF(qepNlogso, lOper)),
    line("Result Sel Off", Form::Long, OFF(qepNlogso, lResSelOff)),
    line("Number Of Subs", Form::Short, OFF(qepNlogso, sNsubs)),
    group(OFF(qepNlogso, sNsubs), sizeof(qepNlogso), sizeof(qepNlogsubso), kLogopSubs),
};
// The element after the operands' selector slots holds the result's.
constexpr DumpItem kLogopSelThread[] = {follow("Sel", Form::Id, 0)};
// The slots are bare pointers rather than structs, hence offset 0 in the element. This table
// differs from the one above in its label only, so that the result's slot can be told from the
// operands'.
constexpr DumpItem kLogopResultThread[] = {follow("Result Sel", Form::Id, 0)};
// Both groups walk the same array of pointers behind the thread record. With two operands the
// first group writes "[0] Sel" and "[1] Sel" from slots 0 and 1, and the second writes "Result
// Sel" from slot 2. The array therefore has to hold one pointer more than sNsubs.
constexpr DumpItem kLogopThread[] = {
    line("Result Sel Col", Form::Id, OFF(qepNlogto, lSelCid)),
    group(OFF(qepNlogso, sNsubs), sizeof(qepNlogso), sizeof(qepNlogsubso), kLogopSelThread)
        .thread(sizeof(qepNlogto), sizeof(uint64_t*)),
    group(OFF(qepNlogso, sNsubs), sizeof(qepNlogso), sizeof(qepNlogsubso), kLogopResultThread)
        .thread(sizeof(qepNlogto), sizeof(uint64_t*))
        .onlyAtCount(),
};

// 26
constexpr DumpItem kJoinKeys[] = {
    line("Outer Sub Node", Form::Addr, OFF(qepNjKeyso, pstOSub)),
    line("Inner Sub Node", Form::Addr, OFF(qepNjKeyso, pstISub)),
    line("Outer Att Off", Form::Long, OFF(qepNjKeyso, lOuterAttOff)),
    line("Inner Att Off", Form::Long, OFF(qepNjKeyso, lInnerAttOff)),
    line("Outer Sel Off", Form::Long, OFF(qepNjKeyso, lOuterSelOff)),
    line("Inner Sel Off", Form::Long, OFF(qepNjKeyso, lInnerSelOff)),
    line("Operator", Form::Hex, OFF(qepNjKeyso, lOp)),
};
constexpr DumpItem kJoinTables[] = {
    line("Meta Off", Form::Long, OFF(qepNjTabso, lMetaAtt)),
    line("Sel Off", Form::Long, OFF(qepNjTabso, lSel)),
};
// Two repeated parts with counts of their own: the join keys trail the record, and the traverse
// tables are reached through the pointer astTables. A null pointer there leaves the tables out,
// whatever sNtravs says.
constexpr DumpItem kJoinShared[] = {
    line("Flags", Form::Flags, OFF(qepNjso, sFlags)),
    line("Left Sub Node", Form::Addr, OFF(qepNjso, pstLSub)),
    line("Right Sub Node", Form::Addr, OFF(qepNjso, pstRSub)),
    line("Number Of Join Keys", Form::Short, OFF(qepNjso, sNKeys)),
    group(OFF(qepNjso, sNKeys), sizeof(qepNjso), sizeof(qepNjKeyso), kJoinKeys),
    line("Join Type", Form::Hex, OFF(qepNjso, JoinType)),
    line("Compound Type", Form::Hex, OFF(qepNjso, CompoundType)),
    line("Outer Meta Off", Form::Long, OFF(qepNjso, lMetaOutrOff)),
    line("Inner Meta Off", Form::Long, OFF(qepNjso, lMetaInnrOff)),
    line("FK Outer Off", Form::Long, OFF(qepNjso, lFkOutrOff)),
    line("FK Inner Off", Form::Long, OFF(qepNjso, lFkInnrOff)),
    line("FK Join Off", Form::Long, OFF(qepNjso, lFkJoinOff)),
    line("Traverse Sub Node", Form::Addr, OFF(qepNjso, pstNtrav)),
    line("Number Of Outer Traverse Tables", Form::Short, OFF(qepNjso, sNOutr)),
    line("Number Of Traverse Tables", Form::Short, OFF(qepNjso, sNtravs)),
    group(OFF(qepNjso, sNtravs), OFF(qepNjso, astTables), sizeof(qepNjTabso), kJoinTables).indirect(),
};
constexpr DumpItem kJoinKeysThread[] = {
    follow("Outer Att", Form::Id, OFF(qepNjKeyto, plOuterAtt)),
    follow("Inner Att", Form::Id, OFF(qepNjKeyto, plInnerAtt)),
    follow("Outer Sel", Form::Id, OFF(qepNjKeyto, plOuterSel)),
    follow("Inner Sel", Form::Id, OFF(qepNjKeyto, plInnerSel)),
};
// The attribute may be one of the QEPNJ_ references instead of an id. Meta prints those by name,
// so a line can read "[0] Meta: QEPNJ_TUP_REF".
constexpr DumpItem kJoinTablesThread[] = {
    follow("Meta:", Form::Meta, OFF(qepNjTabto, plMetaAtt)),
    follow("Sel", Form::Id, OFF(qepNjTabto, plSel)),
};
// The tables hang off a pointer on both sides, so the group is marked twice: indirect() for the
// shared elements and the last argument of thread() for the thread ones. If either pointer is null
// the whole group is skipped.
constexpr DumpItem kJoinThread[] = {
    line("Temp Rid", Form::Id, OFF(qepNjto, lRid)),
    line("Compound Rid", Form::Id, OFF(qepNjto, lMetaRel)),
    line("Compound Sel", Form::Id, OFF(qepNjto, lSelRel)),
    line("Join Sel", Form::Id, OFF(qepNjto, lJSid)),
    group(OFF(qepNjso, sNKeys), sizeof(qepNjso), sizeof(qepNjKeyso), kJoinKeysThread)
        .thread(sizeof(qepNjto), sizeof(qepNjKeyto)),
    follow("Outer Att: ", Form::Meta, OFF(qepNjto, plMetaOutrAtt)),
    follow("Inner Att: ", Form::Meta, OFF(qepNjto, plMetaInnrAtt)),
    follow("FK Outer Att:", Form::Meta, OFF(qepNjto, plFkOutrAtt)).ifSet(OFF(qepNjso, lFkOutrOff)),
    follow("FK Inner Att:", Form::Meta, OFF(qepNjto, plFkInnrAtt)).ifSet(OFF(qepNjso, lFkInnrOff)),
    follow("FK Join Att:", Form::Meta, OFF(qepNjto, plFkJoinAtt)),
    group(OFF(qepNjso, sNtravs), OFF(qepNjso, astTables), sizeof(qepNjTabso), kJoinTablesThread)
        .indirect()
        .thread(OFF(qepNjto, astTables), sizeof(qepNjTabto), true),
};

// 27
constexpr DumpItem kTravTables[] = {
    line("Join Att Off", Form::Long, OFF(qepNtrTabso, lJoinAttOff)),
    line("Meta Att Off", Form::Long, OFF(qepNtrTabso, lMetaAttOff)),
    line("FK Att Off", Form::Long, OFF(qepNtrTabso, lFkAttOff)),
    line("Sel Off", Form::Long, OFF(qepNtrTabso, lSelOff)),
};
constexpr DumpItem kTravShared[] = {
    line("Sub Node", Form::Addr, OFF(qepNtrso, pstSub)),
    line("FK Att Off", Form::Long, OFF(qepNtrso, lFkOffset)),
    line("Number Of Traverse Tables", Form::Short, OFF(qepNtrso, sNtravs)),
    group(OFF(qepNtrso, sNtravs), sizeof(qepNtrso), sizeof(qepNtrTabso), kTravTables),
};
// The two "Original" lines are ids kept in the thread element itself and are read directly. The
// others are pointers into places that can be updated elsewhere, and are followed so that the dump
// shows the value at the time of printing.
constexpr DumpItem kTravTablesThread[] = {
    line("Original Meta Att:", Form::Meta, OFF(qepNtrTabto, lCurMetaAtt)),
    line("Original FK Att:", Form::Meta, OFF(qepNtrTabto, lCurFkAtt)),
    follow("Join Att:", Form::Meta, OFF(qepNtrTabto, plJoinAtt)),
    follow("Meta Att:", Form::Meta, OFF(qepNtrTabto, plMetaAtt)),
    follow("FK Att:", Form::Meta, OFF(qepNtrTabto, plFkAtt)),
    follow("Sel", Form::Id, OFF(qepNtrTabto, plSel)),
};
constexpr DumpItem kTravThread[] = {
    line("Temp Rid", Form::Id, OFF(qepNtrto, lRid)),
    follow("Fk Att:", Form::Meta, OFF(qepNtrto, plNewFk)),
    group(OFF(qepNtrso, sNtravs), sizeof(qepNtrso), sizeof(qepNtrTabso), kTravTablesThread)
        .thread(sizeof(qepNtrto), sizeof(qepNtrTabto)),
};
// The traverse operation's exit.
constexpr DumpItem kTravTraverseTables[] = {
    follow("Meta Att:", Form::Meta, OFF(qepNtrTabto, plMetaAtt)),
    follow("Join Att:", Form::Meta, OFF(qepNtrTabto, plJoinAtt)),
};
// The short form written when the traverse operation leaves the node: two lines for each table,
// without the thread block's title. It walks the same elements as the group in kTravThread, so
// base and stride must stay equal in both.
constexpr DumpItem kTravTraverse[] = {
    group(OFF(qepNtrso, sNtravs), sizeof(qepNtrso), sizeof(qepNtrTabso), kTravTraverseTables)
        .thread(sizeof(qepNtrto), sizeof(qepNtrTabto)),
};

// 28
constexpr DumpItem kSubOuters[] = {
    line("Inner Att Off", Form::Long, OFF(qepNSubOuterso, lInnerAtt)),
    line("Inner Sel Off", Form::Long, OFF(qepNSubOuterso, lInnerSel)),
    line("Outer Ref Sub Node", Form::Addr, OFF(qepNSubOuterso, pstOuterSub)),
    line("Outer Att Off", Form::Long, OFF(qepNSubOuterso, lOuterAtt)),
    line("Outer Sel Off", Form::Long, OFF(qepNSubOuterso, lOuterSel)),
};
constexpr DumpItem kSubShared[] = {
    line("Sub Node", Form::Addr, OFF(qepNsubso, pstQbsub)),
    line("Flags", Form::Short, OFF(qepNsubso, sFlag)),
    line("Result Sel Off", Form::Long, OFF(qepNsubso, lResSel)),
    line("Left Operand Sub Node", Form::Addr, OFF(qepNsubso, pstLnode)),
    line("Left Att Off", Form::Long, OFF(qepNsubso, lLeftAtt)),
    line("Left Sel Off", Form::Long, OFF(qepNsubso, lLeftSel)),
    line("Sub Query Sub Node", Form::Addr, OFF(qepNsubso, pstSubnode)),
    line("Sub Query Att Sub Node", Form::Addr, OFF(qepNsubso, pstExprnode)),
    line("Sub Query Att Off", Form::Long, OFF(qepNsubso, lSubAtt)),
    line("Sub Query Sel Off", Form::Long, OFF(qepNsubso, lSubSel)),
    line("Operation", Form::Hex, OFF(qepNsubso, lCompOp)),
    line("Quantifier", Form::Hex, OFF(qepNsubso, lQuant)),
    line("Outer Ref Meta Att Off", Form::Long, OFF(qepNsubso, lSubMetaAtt)),
    line("Outer Ref Grouping Col Off", Form::Long, OFF(qepNsubso, lSubGroupCid)),
    line("Outer Ref Press Att Off", Form::Long, OFF(qepNsubso, lPressAttOff)),
    line("Distinct Grouping Column Off", Form::Long, OFF(qepNsubso, lDstGrpCidOff)),
    line("Number Of Outer Refs", Form::Short, OFF(qepNsubso, sNOutr)),
    group(OFF(qepNsubso, sNOutr), sizeof(qepNsubso), sizeof(qepNSubOuterso), kSubOuters),
};
// These values have no place in a thread element: each is found by adding the offset in the shared
// element to the start of thread memory. If lOuterAtt of element 1 is 0, its line reads "[1] Outer
// Att: 0".
constexpr DumpItem kSubOutersThread[] = {
    threadWord("Inner Att", OFF(qepNSubOuterso, lInnerAtt)),
    threadWord("Inner Sel", OFF(qepNSubOuterso, lInnerSel)),
    threadWord("Outer Att", OFF(qepNSubOuterso, lOuterAtt)),
    threadWord("Outer Sel", OFF(qepNSubOuterso, lOuterSel)),
};
// The lines with ifSet belong to slots the plan may leave out. A missing slot then gives no line,
// where an unconditional line would show 0 and look like a slot that holds no id. The closing
// group has no thread() because its items take their offsets from the shared elements.
constexpr DumpItem kSubThread[] = {
    line("Result Rid", Form::Id, OFF(qepNsubto, lRid)),
    line("Result Sel", Form::Id, OFF(qepNsubto, lSelRel)),
    line("Result Sel Col", Form::Id, OFF(qepNsubto, lSelCid)),
    follow("Result", Form::Id, OFF(qepNsubto, plResSel)).ifSet(OFF(qepNsubso, lResSel)),
    follow("Left Att", Form::Id, OFF(qepNsubto, plLeftAtt)),
    follow("Left Sel", Form::Id, OFF(qepNsubto, plLeftSel)),
    follow("Sub Query Sel", Form::Id, OFF(qepNsubto, plSubSel)),
    follow("Sub Query Att", Form::Id, OFF(qepNsubto, plSubAtt)),
    follow("Outer Ref Meta Att", Form::Id, OFF(qepNsubto, plSubMetaAtt)).ifSet(OFF(qepNsubso, lSubMetaAtt)),
    follow("Outer Ref Grouping Col", Form::Id, OFF(qepNsubto, plSubGroupCid)).ifSet(OFF(qepNsubso, lSubGroupCid)),
    follow("Outer Ref Press Att", Form::Id, OFF(qepNsubto, plPressAtt)).ifSet(OFF(qepNsubso, lPressAttOff)),
    follow("Distinct Grouping Column", Form::Id, OFF(qepNsubto, plDstGrpCid)).ifSet(OFF(qepNsubso, lDstGrpCidOff)),
    group(OFF(qepNsubso, sNOutr), sizeof(qepNsubso), sizeof(qepNSubOuterso), kSubOutersThread),
};

// 30 (the "[0] " and "[1] " are part of the labels)
constexpr DumpItem kColcmpShared[] = {
    line("Sub Node", Form::Addr, OFF(qepNColcmpso, pstSub)),
    line("Operation", Form::Hex, OFF(qepNColcmpso, lOper)).half(),
    line("Flags1", Form::Flags, OFF(qepNColcmpso, sFlag1)),
    line("Flags2", Form::Flags, OFF(qepNColcmpso, sFlag2)),
    line("[0] Att Off", Form::Long, OFF(qepNColcmpso, lCol1AttOff)),
    line("[0] Sub Node", Form::Addr, OFF(qepNColcmpso, pstCol1)),
    line("[1] Att Off", Form::Long, OFF(qepNColcmpso, lCol2AttOff)),
    line("[1] Sub Node", Form::Addr, OFF(qepNColcmpso, pstCol2)),
    line("Att Sel Off", Form::Long, OFF(qepNColcmpso, lSelOff)),
    line("Result Sel Off", Form::Long, OFF(qepNColcmpso, lResSel)),
};
// The second attribute has no condition: if its pointer is null the line is still written, with
// the value 0.
constexpr DumpItem kColcmpThread[] = {
    line("Temp Rid", Form::Id, OFF(qepNcolcmpto, lSelRid)),
    line("Temp Sel", Form::Id, OFF(qepNcolcmpto, lSelTmpSid)),
    follow("[0] Att", Form::Id, OFF(qepNcolcmpto, plCol1Att)),
    follow("[1] Att", Form::Id, OFF(qepNcolcmpto, plCol2Att)),
    follow("Att Sel", Form::Id, OFF(qepNcolcmpto, plSel)).ifSet(OFF(qepNColcmpso, lSelOff)),
    follow("Result Sel", Form::Id, OFF(qepNcolcmpto, plResSel)),
};

// 32
constexpr DumpItem kAggrShared[] = {
    line("Flags", Form::Hex, OFF(qepNaggso, lFlags)),
    line("Operation", Form::Hex, OFF(qepNaggso, lOper)),
    line("Result Att Off", Form::Long, OFF(qepNaggso, lResltAttOff)),
    line("Result Dom Id:", Form::Dom, OFF(qepNaggso, lDomId)),
    line("Att Off", Form::Long, OFF(qepNaggso, lSourceAttOff)),
    line("Grouping Col Off", Form::Long, OFF(qepNaggso, lGroupCidOff)),
    line("Sel Off", Form::Long, OFF(qepNaggso, lSourceSelOff)),
    line("Result Rid Off", Form::Long, OFF(qepNaggso, lRidOff)),
    line("Press Sel Off", Form::Long, OFF(qepNaggso, lGrpPressOff)),
    line("Press Att Off", Form::Long, OFF(qepNaggso, lPressAttOff)),
    line("Multi Agg Off", Form::Long, OFF(qepNaggso, lMultiAggOff)),
    line("Sub Node", Form::Addr, OFF(qepNaggso, pstNode)),
};
// Used for two kinds: through pstMultiAgg of the aggregate node and through Op of the multi node
// when its MultiOp is 3. A change here shows in both dumps. The count is a 4-byte member and is
// read as such.
constexpr DumpItem kMultiAggLines[] = {
    line("Multi Agg Count", Form::Long, OFF(qepMultiAgg, Cnt)).half(),
    line("Multi Agg dsts", Form::Id, OFF(qepMultiAgg, dsts)),
    line("Multi Agg ddoms", Form::Id, OFF(qepMultiAgg, ddoms)),
    line("Multi Agg srcs", Form::Id, OFF(qepMultiAgg, srcs)),
    line("Multi Agg grps", Form::Id, OFF(qepMultiAgg, grps)),
    line("Multi Agg sdoms", Form::Id, OFF(qepMultiAgg, sdoms)),
    line("Multi Agg aggrops", Form::Addr, OFF(qepMultiAgg, aggrops)),
    line("Multi Agg NoGrpCids", Form::Addr, OFF(qepMultiAgg, NoGrpCids)),
};
// The selector is read through its offset, so ifSet has to test the same shared member that
// threadWord reads. Without the condition a plan with no selector would write "Sel: 0".
constexpr DumpItem kAggrThread[] = {
    follow("Result Att", Form::Id, OFF(qepNaggto, plResltAtt)),
    follow("Att", Form::Id, OFF(qepNaggto, plSourceAtt)),
    follow("Grouping Col", Form::Id, OFF(qepNaggto, plGroupCid)),
    follow("Result Rid", Form::Id, OFF(qepNaggto, plResltRid)),
    threadWord("Sel", OFF(qepNaggso, lSourceSelOff)).ifSet(OFF(qepNaggso, lSourceSelOff)),
    follow("Press Sel", Form::Id, OFF(qepNaggto, plGrpPressSel)).ifSet(OFF(qepNaggso, lGrpPressOff)),
    follow("Press Att", Form::Id, OFF(qepNaggto, plPressAtt)).ifSet(OFF(qepNaggso, lPressAttOff)),
    subBlock(OFF(qepNaggto, pstMultiAgg), kMultiAggLines).ifSet(OFF(qepNaggso, lMultiAggOff)),
};

// 33
constexpr DumpItem kGrpGroups[] = {
    line("Direction", Form::Long, OFF(qepNgroup, lDir)),
    line("Att Off", Form::Long, OFF(qepNgroup, lGrpAttOff)),
    line("Press Att Off", Form::Long, OFF(qepNgroup, lPressAttOff)),
    line("Att Sub Node", Form::Addr, OFF(qepNgroup, pstNode)),
};
constexpr DumpItem kGrpShared[] = {
    line("AggFlags", Form::Hex, OFF(qepNgrpso, AggFlags)),
    line("Result Att Off", Form::Long, OFF(qepNgrpso, lResltAttOff)),
    line("Result Col Off", Form::Long, OFF(qepNgrpso, lResltCidOff)),
    line("Sel Off", Form::Long, OFF(qepNgrpso, lSelOff)),
    line("Press Sel Off", Form::Long, OFF(qepNgrpso, lGrpPressOff)),
    line("Number Of Groups", Form::Short, OFF(qepNgrpso, sNgrps)),
    group(OFF(qepNgrpso, sNgrps), sizeof(qepNgrpso), sizeof(qepNgroup), kGrpGroups),
};
constexpr DumpItem kGrpGroupsThread[] = {follow("Att", Form::Id, 0)};
// Each group's thread element is one pointer, so the stride is the size of a pointer while the
// shared side steps by sizeof(qepNgroup). Index i still means the same group on both sides.
constexpr DumpItem kGrpThread[] = {
    line("Result Rid", Form::Id, OFF(qepNgrpto, lResltRid)),
    line("Temp Col", Form::Id, OFF(qepNgrpto, lTmpCid)),
    follow("Result Att", Form::Id, OFF(qepNgrpto, plResltAtt)).ifSet(OFF(qepNgrpso, lResltAttOff)),
    follow("Result Col", Form::Id, OFF(qepNgrpto, plResltCid)),
    follow("Sel", Form::Id, OFF(qepNgrpto, plSel)).ifSet(OFF(qepNgrpso, lSelOff)),
    follow("Press Sel", Form::Id, OFF(qepNgrpto, plGrpPressSel)),
    group(OFF(qepNgrpso, sNgrps), sizeof(qepNgrpso), sizeof(qepNgroup), kGrpGroupsThread)
        .thread(sizeof(qepNgrpto), sizeof(uint64_t*)),
};

// 34
constexpr DumpItem kMapCols[] = {
    line("Att Off", Form::Long, OFF(qepNmapColso, lAtt)),
    line("Meta Att Off", Form::Long, OFF(qepNmapColso, lTupAtt)),
    line("FK Att Off", Form::Long, OFF(qepNmapColso, lFkAtt)),
    line("Sel Off", Form::Long, OFF(qepNmapColso, lSel)),
    line("Values Att Off", Form::Long, OFF(qepNmapColso, lValAtt)),
    line("Dom Id:", Form::Dom, OFF(qepNmapColso, lDomId)),
};
constexpr DumpItem kMapShared[] = {
    line("Sub Node", Form::Addr, OFF(qepNmapso, pstSub)),
    line("Operation", Form::Hex, OFF(qepNmapso, lMapWhat)),
    line("Result Rid Off", Form::Long, OFF(qepNmapso, lRidOff)),
    line("Multi Map Off", Form::Long, OFF(qepNmapso, lMultiMapOff)),
    line("Number Of Maps", Form::Short, OFF(qepNmapso, sNmaps)),
    group(OFF(qepNmapso, sNmaps), sizeof(qepNmapso), sizeof(qepNmapColso), kMapCols),
};
// Used for two kinds: through pstMultiMap of the map node and through Op of the multi node when
// its MultiOp is 1.
constexpr DumpItem kMultiMapLines[] = {
    line("Multi Map Count", Form::Long, OFF(qepMultiMap, Cnt)).half(),
    line("Multi Map dsts", Form::Id, OFF(qepMultiMap, dsts)),
    line("Multi Map tcols", Form::Id, OFF(qepMultiMap, tcols)),
    line("Multi Map ecols", Form::Id, OFF(qepMultiMap, ecols)),
    line("Multi Map sels", Form::Id, OFF(qepMultiMap, sels)),
};
// The FK line depends on the shared element of the same index, so within one dump some maps can
// have it and others not.
constexpr DumpItem kMapColsThread[] = {
    follow("Att", Form::Id, OFF(qepNmapColto, plAtt)),
    follow("Meta Att:", Form::Meta, OFF(qepNmapColto, plTupAtt)),
    follow("FK Att:", Form::Meta, OFF(qepNmapColto, plFkAtt)).ifElem(OFF(qepNmapColso, lFkAtt)),
    follow("Sel", Form::Id, OFF(qepNmapColto, plSel)),
    follow("Values Att", Form::Id, OFF(qepNmapColto, plValAtt)),
};
// The sub-block follows the per-map lines and is written only if the plan gave it an offset and
// the thread record's pointer to it is not null.
constexpr DumpItem kMapThread[] = {
    line("Multi Rid", Form::Id, OFF(qepNmapto, lMulti)),
    follow("Result Rid", Form::Id, OFF(qepNmapto, plResltRid)),
    group(OFF(qepNmapso, sNmaps), sizeof(qepNmapso), sizeof(qepNmapColso), kMapColsThread)
        .thread(sizeof(qepNmapto), sizeof(qepNmapColto)),
    subBlock(OFF(qepNmapto, pstMultiMap), kMultiMapLines).ifSet(OFF(qepNmapso, lMultiMapOff)),
};

// 35
constexpr DumpItem kCdstShared[] = {
    line("Result Att Off", Form::Long, OFF(qepNcdso, lResltAtt)),
    line("Result Dom Id:", Form::Dom, OFF(qepNcdso, lDomId)),
    line("Grouping Col Off", Form::Long, OFF(qepNcdso, lGroupCid)),
    line("Sel Off", Form::Long, OFF(qepNcdso, lSrcSel)),
    line("Meta Att Off", Form::Long, OFF(qepNcdso, lMetaAtt)),
    line("FK Att Off", Form::Long, OFF(qepNcdso, lFkAtt)),
    line("Result Rid Off", Form::Long, OFF(qepNcdso, lRidOff)),
    line("Press Sel Off", Form::Long, OFF(qepNcdso, lGrpPressOff)),
};
constexpr DumpItem kCdstThread[] = {
    follow("Result Att", Form::Id, OFF(qepNcdto, plResltAtt)),
    follow("Result Rid", Form::Id, OFF(qepNcdto, plResltRid)),
    threadWord("Sel", OFF(qepNcdso, lSrcSel)).ifSet(OFF(qepNcdso, lSrcSel)),
    follow("Meta Att", Form::Id, OFF(qepNcdto, plMetaAtt)).ifSet(OFF(qepNcdso, lMetaAtt)),
    follow("FK Att", Form::Id, OFF(qepNcdto, plFkAtt)).ifSet(OFF(qepNcdso, lFkAtt)),
    follow("Press Sel", Form::Id, OFF(qepNcdto, plGrpPressSel)).ifSet(OFF(qepNcdso, lGrpPressOff)),
};

// 36
constexpr DumpItem kSeldstCols[] = {
    line("Att Off", Form::Long, OFF(qepNsdstColso, lAttOff)),
    line("Sel Off", Form::Long, OFF(qepNsdstColso, lSelOff)),
};
constexpr DumpItem kSeldstShared[] = {
    line("Flags", Form::Flags, OFF(qepNseldstso, sFlag)),
    line("Distinct Grouping Column Off", Form::Long, OFF(qepNseldstso, lDstGrpCidOff)),
    line("Number of Attributes", Form::Short, OFF(qepNseldstso, sNCols)),
    group(OFF(qepNseldstso, sNCols), sizeof(qepNseldstso), sizeof(qepNsdstColso), kSeldstCols),
};
constexpr DumpItem kSeldstColsThread[] = {
    follow("Att", Form::Long, OFF(qepNsdstColto, plAtt)),
    follow("Sel", Form::Long, OFF(qepNsdstColto, plSel)),
};
constexpr DumpItem kSeldstThread[] = {
    line("Temp Rid", Form::Id, OFF(qepNseldstto, lRid)),
    line("Temp Sel", Form::Id, OFF(qepNseldstto, lSelRid)),
    follow("Distinct Grouping Column", Form::Id, OFF(qepNseldstto, plDstGrpCid)).ifSet(OFF(qepNseldstso, lDstGrpCidOff)),
    group(OFF(qepNseldstso, sNCols), sizeof(qepNseldstso), sizeof(qepNsdstColso), kSeldstColsThread)
        .thread(sizeof(qepNseldstto), sizeof(qepNsdstColto)),
};

// 37
constexpr int64_t kQryConstant = 0x1;
// Both bits are needed: an expression projection is also a constant one. Flags of 0x1 give the
// constant's lines without the expression line, 0x9 gives them all, and 0x8 alone gives none of
// them.
constexpr int64_t kQryConstantExpr = 0x1 | 0x8;
// The last three lines hang on the element's own flags, so neighbouring projections may print a
// different number of lines.
constexpr DumpItem kQryCols[] = {
    line("Flags", Form::Flags, OFF(qepNqryColso, sFlags)),
    line("Type", Form::Hex, OFF(qepNqryColso, lDataType)),
    line("Dom Id:", Form::Dom, OFF(qepNqryColso, lDomId)),
    line("Att Off", Form::Long, OFF(qepNqryColso, lAttOff)),
    line("Sel Off", Form::Long, OFF(qepNqryColso, lSelOff)),
    line("Att Sub Node", Form::Addr, OFF(qepNqryColso, pstNode)),
    line("Const Att Off", Form::Long, OFF(qepNqryColso, lConOff)).ifElemBits(OFF(qepNqryColso, sFlags), kQryConstant),
    line("Const Val Off", Form::Long, OFF(qepNqryColso, lResOff)).ifElemBits(OFF(qepNqryColso, sFlags), kQryConstant),
    line("Const Expr Off", Form::Long, OFF(qepNqryColso, lExprOff))
        .ifElemBits(OFF(qepNqryColso, sFlags), kQryConstantExpr),
};
constexpr DumpItem kQryShared[] = {
    line("Const Buff Off", Form::Long, OFF(qepNqryso, lConvOff)),
    line("Query Sel Off", Form::Long, OFF(qepNqryso, lQrySelOff)),
    line("Query Rid Off", Form::Long, OFF(qepNqryso, lQryRidOff)),
    line("Where Sub Node", Form::Addr, OFF(qepNqryso, pstSub)),
    line("Group Sub Node", Form::Addr, OFF(qepNqryso, pstGroup)),
    line("Having Sub Node", Form::Addr, OFF(qepNqryso, pstHaving)),
    line("Distinct Sub Node", Form::Addr, OFF(qepNqryso, pstSelDst)),
    line("Sample Sub Node", Form::Addr, OFF(qepNqryso, pstSample)),
    line("Order Sub Node", Form::Addr, OFF(qepNqryso, pstOrderby)),
    line("Fetch First Sub Node", Form::Addr, OFF(qepNqryso, pstFirst)),
    line("Semi Join Sub Node", Form::Addr, OFF(qepNqryso, pstSemij)),
    line("Multi Compose Sub Node", Form::Addr, OFF(qepNqryso, pstMultiMap)),
    line("Multi Post Join Exp Sub Node", Form::Addr, OFF(qepNqryso, pstPJoinExp)),
    line("Multi Aggregate Sub Node", Form::Addr, OFF(qepNqryso, pstMultiAgg)),
    line("Multi Post Having Exp Sub Node", Form::Addr, OFF(qepNqryso, pstPHaveExp)),
    line("Number Of Projections", Form::Short, OFF(qepNqryso, sNCols)),
    group(OFF(qepNqryso, sNCols), sizeof(qepNqryso), sizeof(qepNqryColso), kQryCols),
};
// Repeats the flag tests of kQryCols against the shared element, since the thread element is not
// where the flags are read from. The two tables must keep the same conditions, or a projection
// would show an offset in one block and no value for it in the other.
constexpr DumpItem kQryColsThread[] = {
    follow("Att", Form::Id, OFF(qepNqryColto, plAtt)),
    follow("Sel", Form::Id, OFF(qepNqryColto, plSel)),
    follow("Const Att", Form::Id, OFF(qepNqryColto, plConAtt)).ifElemBits(OFF(qepNqryColso, sFlags), kQryConstant),
    line("Const Val Ptr", Form::Addr, OFF(qepNqryColto, pcBuffer)).ifElemBits(OFF(qepNqryColso, sFlags), kQryConstant),
    line("Const Expr Ptr", Form::Addr, OFF(qepNqryColto, pcExpr)).ifElemBits(OFF(qepNqryColso, sFlags), kQryConstantExpr),
};
// The buffer and the constant selector both depend on lConvOff: a query with no constant buffer
// shows neither line.
constexpr DumpItem kQryThread[] = {
    line("Number Of Rows", Form::Id, OFF(qepNqryto, lNumRecs)),
    line("Const Buff Ptr", Form::Addr, OFF(qepNqryto, pcConvBuff)).ifSet(OFF(qepNqryso, lConvOff)),
    line("Const Sel", Form::Id, OFF(qepNqryto, lSelRel)).ifSet(OFF(qepNqryso, lConvOff)),
    follow("Query Rid", Form::Id, OFF(qepNqryto, plQryRid)).ifSet(OFF(qepNqryso, lQryRidOff)),
    group(OFF(qepNqryso, sNCols), sizeof(qepNqryso), sizeof(qepNqryColso), kQryColsThread)
        .thread(sizeof(qepNqryto), sizeof(qepNqryColto)),
};

// 38
constexpr DumpItem kOrderKeys[] = {
    line("Direction", Form::Long, OFF(qepNorderColso, lDir)),
    line("Att Off", Form::Long, OFF(qepNorderColso, lColAttOff)),
    line("Sel Off", Form::Long, OFF(qepNorderColso, lSelOff)),
    line("Att Sub Node", Form::Addr, OFF(qepNorderColso, pstNode)),
};
constexpr DumpItem kOrderShared[] = {
    line("Group Order Att Off", Form::Long, OFF(qepNorderso, lGrpOrderOff)),
    line("Number Of Group Orders", Form::Short, OFF(qepNorderso, sNCols)),
    group(OFF(qepNorderso, sNCols), sizeof(qepNorderso), sizeof(qepNorderColso), kOrderKeys),
};
constexpr DumpItem kOrderKeysThread[] = {
    follow("Att", Form::Id, OFF(qepNorderColto, plColAtt)),
    follow("Sel", Form::Id, OFF(qepNorderColto, plSel)),
};
// The group order attribute has no condition, so a plan without one shows the line with 0 as long
// as the pointer is null.
constexpr DumpItem kOrderThread[] = {
    line("Temp Rid", Form::Id, OFF(qepNorderto, lRid)),
    follow("Group Order Att", Form::Id, OFF(qepNorderto, plGrpOrderAtt)),
    group(OFF(qepNorderso, sNCols), sizeof(qepNorderso), sizeof(qepNorderColso), kOrderKeysThread)
        .thread(sizeof(qepNorderto), sizeof(qepNorderColto)),
};

// 39
constexpr DumpItem kUnionSubs[] = {line("Query Sub Node", Form::Addr, 0)};
constexpr DumpItem kUnionCols[] = {
    line("Flags", Form::Flags, OFF(qepNunionColso, sFlags)),
    line("Dom Id:", Form::Dom, OFF(qepNunionColso, lDomId)),
    line("Att Off", Form::Long, OFF(qepNunionColso, lAttOff)),
    line("Sel Off", Form::Long, OFF(qepNunionColso, lSelOff)),
};
// The branches trail the record as plain node pointers, and the projections are reached through
// pstCols because only one array can trail at a fixed offset when the first one's length varies.
constexpr DumpItem kUnionShared[] = {
    line("Distinct Sub Node", Form::Addr, OFF(qepNunionso, pstSelDst)),
    line("Sample Sub Node", Form::Addr, OFF(qepNunionso, pstSample)),
    line("Order Sub Node", Form::Addr, OFF(qepNunionso, pstOrderby)),
    line("Fetch First Sub Node", Form::Addr, OFF(qepNunionso, pstFirst)),
    line("Number Of Query Subs", Form::Short, OFF(qepNunionso, sNSubs)),
    group(OFF(qepNunionso, sNSubs), sizeof(qepNunionso), sizeof(qepNode*), kUnionSubs),
    line("Number Of Projections", Form::Short, OFF(qepNunionso, sNCols)),
    group(OFF(qepNunionso, sNCols), OFF(qepNunionso, pstCols), sizeof(qepNunionColso), kUnionCols).indirect(),
};
// The projections of the first branch, as in the shared block.
constexpr DumpItem kUnionColsThread[] = {
    follow("Att", Form::Id, OFF(qepNunionColto, plAtt)),
    follow("Sel", Form::Id, OFF(qepNunionColto, plSel)),
};
// The two sides differ in layout: the shared projections lie behind a pointer, the thread ones
// directly after the thread record. Hence indirect() without the indirect argument of thread().
// Index i pairs them all the same.
constexpr DumpItem kUnionThread[] = {
    line("Number Of Rows", Form::Id, OFF(qepNunionto, lNumRecs)),
    line("Result Rid", Form::Id, OFF(qepNunionto, lResultRid)),
    group(OFF(qepNunionso, sNCols), OFF(qepNunionso, pstCols), sizeof(qepNunionColso), kUnionColsThread)
        .indirect()
        .thread(sizeof(qepNunionto), sizeof(qepNunionColto)),
};

// 40
constexpr DumpItem kSemiShared[] = {
    line("Operator", Form::Hex, OFF(qepNsemiso, lOp)),
    line("Left Sub Node", Form::Addr, OFF(qepNsemiso, pstLSub)),
    line("Right Sub Node", Form::Addr, OFF(qepNsemiso, pstRSub)),
    line("Outer Sub Node", Form::Addr, OFF(qepNsemiso, pstOSub)),
    line("Inner Sub Node", Form::Addr, OFF(qepNsemiso, pstISub)),
    line("Outer Att Off", Form::Long, OFF(qepNsemiso, lOuterAttOff)),
    line("Inner Att Off", Form::Long, OFF(qepNsemiso, lInnerAttOff)),
    line("Outer Sel Off", Form::Long, OFF(qepNsemiso, lOuterSelOff)),
    line("Inner Sel Off", Form::Long, OFF(qepNsemiso, lInnerSelOff)),
};
constexpr DumpItem kSemiThread[] = {
    line("Temp Rid", Form::Id, OFF(qepNsemito, lRid)),
    line("Temp Sel", Form::Id, OFF(qepNsemito, lSelRel)),
    follow("Outer Att", Form::Id, OFF(qepNsemito, plOuterAtt)),
    follow("Inner Att", Form::Id, OFF(qepNsemito, plInnerAtt)),
    follow("Outer Sel", Form::Id, OFF(qepNsemito, plOuterSel)),
    follow("Inner Sel", Form::Id, OFF(qepNsemito, plInnerSel)),
};

// 41
constexpr DumpItem kLinkCols[] = {
    line("Flags", Form::Flags, OFF(qepNlinkColso, sFlags)),
    line("Proj Att Off", Form::Long, OFF(qepNlinkColso, lProjAtt)),
    line("Proj Sel Off", Form::Long, OFF(qepNlinkColso, lProjSel)),
    line("View Att Off", Form::Long, OFF(qepNlinkColso, lViewAtt)),
    line("View Sel Off", Form::Long, OFF(qepNlinkColso, lViewSel)),
    line("View Dom Id:", Form::Dom, OFF(qepNlinkColso, lViewDid)),
};
constexpr DumpItem kLinkShared[] = {
    line("Sub Node", Form::Addr, OFF(qepNlinkso, pstSub)),
    line("Number Of Fields", Form::Short, OFF(qepNlinkso, sNCols)),
    group(OFF(qepNlinkso, sNCols), sizeof(qepNlinkso), sizeof(qepNlinkColso), kLinkCols),
};
constexpr DumpItem kLinkColsThread[] = {
    follow("Proj Att", Form::Id, OFF(qepNlinkColto, plProjAtt)),
    follow("Proj Sel", Form::Id, OFF(qepNlinkColto, plProjSel)),
    follow("View Att", Form::Id, OFF(qepNlinkColto, plViewAtt)),
    follow("View Sel", Form::Id, OFF(qepNlinkColto, plViewSel)),
};
constexpr DumpItem kLinkThread[] = {
    line("Temp Rid", Form::Id, OFF(qepNlinkto, lRid)),
    line("Temp Sel", Form::Id, OFF(qepNlinkto, lSelRel)),
    line("Number Of Rows", Form::Id, OFF(qepNlinkto, lRows)),
    group(OFF(qepNlinkso, sNCols), sizeof(qepNlinkso), sizeof(qepNlinkColso), kLinkColsThread)
        .thread(sizeof(qepNlinkto), sizeof(qepNlinkColto)),
};

// 42
constexpr DumpItem kExprParams[] = {
    line("Flags", Form::Flags, OFF(qepNexprparamso, sFlag)),
    line("Constant Off", Form::Long, OFF(qepNexprparamso, lOffset)),
    line("Type", Form::Hex, OFF(qepNexprparamso, lType)),
    line("Att Off", Form::Long, OFF(qepNexprparamso, lAttOff)),
    line("Sub Node", Form::Addr, OFF(qepNexprparamso, pstNode)),
};
constexpr DumpItem kExprShared[] = {
    line("Operator", Form::Hex, OFF(qepNexprso, lOper)),
    line("Result Type", Form::Hex, OFF(qepNexprso, lResltType)),
    line("Result Dom Id:", Form::Dom, OFF(qepNexprso, lResltDomId)),
    line("Result Att Off", Form::Long, OFF(qepNexprso, lResltAttOff)),
    line("Sel Off", Form::Long, OFF(qepNexprso, lSelOff)),
    line("Result Rid Off", Form::Long, OFF(qepNexprso, lRidOff)),
    line("Multi Exp Off", Form::Long, OFF(qepNexprso, lMultiExpOff)),
    line("Number Of Parameters", Form::Short, OFF(qepNexprso, sNParams)),
    group(OFF(qepNexprso, sNParams), sizeof(qepNexprso), sizeof(qepNexprparamso), kExprParams),
};
// Used for two kinds: through pstMultiExp of the expression node and through Op of the multi node
// when its MultiOp is 2. Unlike the map and aggregate counts, this one is read as a full 8-byte
// word.
constexpr DumpItem kMultiExpLines[] = {
    line("Multi Exp Count", Form::Long, OFF(qepMultiExp, Cnt)),
    line("Multi Exp dsts", Form::Id, OFF(qepMultiExp, dsts)),
    line("Multi Exp ddoms", Form::Id, OFF(qepMultiExp, ddoms)),
    line("Multi Exp srcs", Form::Addr, OFF(qepMultiExp, srcs)),
    line("Multi Exp sels", Form::Addr, OFF(qepMultiExp, sels)),
    line("Multi Exp exprops", Form::Addr, OFF(qepMultiExp, exprops)),
};
// The flag of the shared parameter decides which side of the thread element has meaning. A nonzero
// flag gives the two buffer addresses, and zero gives the attribute id. The tests are opposites,
// so a parameter never prints both.
constexpr DumpItem kExprParamsThread[] = {
    line("Val Ptr", Form::Addr, OFF(qepNexprparamto, pcVal)).ifElem(OFF(qepNexprparamso, sFlag)),
    line("Conv Ptr", Form::Addr, OFF(qepNexprparamto, pcBuf)).ifElem(OFF(qepNexprparamso, sFlag)),
    follow("Att", Form::Id, OFF(qepNexprparamto, plAtt)).ifElemZero(OFF(qepNexprparamso, sFlag)),
};
// Parameters come out in plan order with their index, then the lines of the queued multi
// expression, without an index since they belong to the node and not to a parameter.
constexpr DumpItem kExprThread[] = {
    follow("Result Rid", Form::Id, OFF(qepNexprto, plResltRid)),
    follow("Result Att", Form::Id, OFF(qepNexprto, plResltAtt)),
    follow("Sel", Form::Id, OFF(qepNexprto, plSel)).ifSet(OFF(qepNexprso, lSelOff)),
    group(OFF(qepNexprso, sNParams), sizeof(qepNexprso), sizeof(qepNexprparamso), kExprParamsThread)
        .thread(sizeof(qepNexprto), sizeof(qepNexprparamto)),
    subBlock(OFF(qepNexprto, pstMultiExp), kMultiExpLines).ifSet(OFF(qepNexprso, lMultiExpOff)),
};

// 43
constexpr DumpItem kCaseWhens[] = {
    line("Pred Sub Node", Form::Addr, OFF(qepNcasewhenso, pstWhen)),
    line("Pred Sel Off", Form::Long, OFF(qepNcasewhenso, lWhenSelOff)),
    line("Flags", Form::Flags, OFF(qepNcasewhenso, sFlag)),
    line("Const Off", Form::Long, OFF(qepNcasewhenso, lOffset)),
    line("Type", Form::Hex, OFF(qepNcasewhenso, lType)),
    line("Att Off", Form::Long, OFF(qepNcasewhenso, lAttOff)),
    line("Sub Node", Form::Addr, OFF(qepNcasewhenso, pstNode)),
};
constexpr DumpItem kCaseShared[] = {
    line("Sub Node", Form::Addr, OFF(qepNcaseso, pstNode)),
    line("Result Dom Id:", Form::Dom, OFF(qepNcaseso, lResltDomId)),
    line("Result Att Off", Form::Long, OFF(qepNcaseso, lResltAttOff)),
    line("Expr Sel Off", Form::Long, OFF(qepNcaseso, lExprSelOff)),
    line("Sel Off", Form::Long, OFF(qepNcaseso, lSelOff)),
    line("Att Off", Form::Long, OFF(qepNcaseso, lAttOff)),
    line("Number Of Cases", Form::Short, OFF(qepNcaseso, sNum)),
    group(OFF(qepNcaseso, sNum), sizeof(qepNcaseso), sizeof(qepNcasewhenso), kCaseWhens),
};
// The same split as for expression parameters: a nonzero flag shows the value's addresses, zero
// its attribute. The predicate's selector depends on its own offset, so it is independent of that
// choice.
constexpr DumpItem kCaseWhensThread[] = {
    follow("Pred Sel", Form::Id, OFF(qepNcasewhento, plWhenSel)).ifElem(OFF(qepNcasewhenso, lWhenSelOff)),
    line("Val Ptr", Form::Addr, OFF(qepNcasewhento, pcVal)).ifElem(OFF(qepNcasewhenso, sFlag)),
    line("Conv Ptr", Form::Addr, OFF(qepNcasewhento, pcBuf)).ifElem(OFF(qepNcasewhenso, sFlag)),
    follow("Att", Form::Id, OFF(qepNcasewhento, plAtt)).ifElemZero(OFF(qepNcasewhenso, sFlag)),
};
constexpr DumpItem kCaseThread[] = {
    line("Result Rid", Form::Id, OFF(qepNcaseto, lResltRid)),
    line("When Sel", Form::Id, OFF(qepNcaseto, lWhenSid)),
    follow("Result Att", Form::Id, OFF(qepNcaseto, plResltAtt)),
    follow("Expr Sel", Form::Id, OFF(qepNcaseto, plExprSel)),
    follow("Sel", Form::Id, OFF(qepNcaseto, plSel)).ifSet(OFF(qepNcaseso, lSelOff)),
    follow("Att", Form::Id, OFF(qepNcaseto, plAtt)),
    group(OFF(qepNcaseso, sNum), sizeof(qepNcaseso), sizeof(qepNcasewhenso), kCaseWhensThread)
        .thread(sizeof(qepNcaseto), sizeof(qepNcasewhento)),
};

// 44
constexpr DumpItem kWindShared[] = {
    line("Operation", Form::Hex, OFF(qepNwindso, lOper)),
    line("Ntile", Form::Long, OFF(qepNwindso, OlapNum)),
    line("Result Dom Id:", Form::Dom, OFF(qepNwindso, lDomId)),
    line("Result Att Off", Form::Long, OFF(qepNwindso, lResltAttOff)),
    line("Partition Col Off", Form::Long, OFF(qepNwindso, lPartnCidOff)),
    line("Partition Sub Node", Form::Addr, OFF(qepNwindso, pstPartn)),
    line("Order Sub Node", Form::Addr, OFF(qepNwindso, pstOrder)),
    line("Att Sub Node", Form::Addr, OFF(qepNwindso, pstSub)),
    line("Att Off", Form::Long, OFF(qepNwindso, lSourceAttOff)),
    line("Sel Off", Form::Long, OFF(qepNwindso, lSourceSelOff)),
};
constexpr DumpItem kWindThread[] = {
    line("Result Rid", Form::Id, OFF(qepNwindto, lResltRid)),
    follow("Result Att", Form::Id, OFF(qepNwindto, plResltAtt)),
    follow("Partition Col", Form::Id, OFF(qepNwindto, plPartnCid)),
    follow("Att", Form::Id, OFF(qepNwindto, plSourceAtt)).ifSet(OFF(qepNwindso, lSourceAttOff)),
    follow("Sel", Form::Id, OFF(qepNwindto, plSourceSel)).ifSet(OFF(qepNwindso, lSourceSelOff)),
};

// 48
constexpr DumpItem kSampleCols[] = {
    line("Att Off", Form::Long, OFF(qepNsampleColso, lAttOff)),
    line("Sel Off", Form::Long, OFF(qepNsampleColso, lSelOff)),
};
constexpr DumpItem kSampleShared[] = {
    line("Flags", Form::Flags, OFF(qepNsampleso, sFlag)),
    line("Number", Form::Long, OFF(qepNsampleso, lNum)),
    line("Factor", Form::Long, OFF(qepNsampleso, lDen)),
    line("Number Of Fields", Form::Short, OFF(qepNsampleso, sNCols)),
    group(OFF(qepNsampleso, sNCols), sizeof(qepNsampleso), sizeof(qepNsampleColso), kSampleCols),
};
constexpr DumpItem kSampleColsThread[] = {
    follow("Att", Form::Id, OFF(qepNsampleColto, plAtt)),
    follow("Sel", Form::Id, OFF(qepNsampleColto, plSel)),
};
constexpr DumpItem kSampleThread[] = {
    line("Result Sel", Form::Id, OFF(qepNsampleto, lResultRel)),
    group(OFF(qepNsampleso, sNCols), sizeof(qepNsampleso), sizeof(qepNsampleColso), kSampleColsThread)
        .thread(sizeof(qepNsampleto), sizeof(qepNsampleColto)),
};

// 49
constexpr DumpItem kRemoteCols[] = {
    line("Att Off", Form::Long, OFF(qepNremoteColso, lAtt)),
    line("Sel Off", Form::Long, OFF(qepNremoteColso, lSel)),
    line("Dom Id:", Form::Dom, OFF(qepNremoteColso, lDid)),
    line("Type", Form::Hex, OFF(qepNremoteColso, lType)),
    line("Fetch Ptr Off", Form::Long, OFF(qepNremoteColso, lFetchOff)),
    line("Display Size", Form::Long, OFF(qepNremoteColso, lDispSize)),
    line("Proj Num", Form::Long, OFF(qepNremoteColso, lProjNum)),
};
// The statement appears here by its offset only. Its text is printed from the thread record, under
// the restrictions of the Stmt form.
constexpr DumpItem kRemoteShared[] = {
    line("SQL Str Off", Form::Long, OFF(qepNremoteso, lSqlOff)),
    line("Fetch Ptr Off", Form::Long, OFF(qepNremoteso, lFetchOff)),
    line("Connection Id", Form::Long, OFF(qepNremoteso, lConnId)),
    line("Number Of Fields", Form::Short, OFF(qepNremoteso, sNCols)),
    group(OFF(qepNremoteso, sNCols), sizeof(qepNremoteso), sizeof(qepNremoteColso), kRemoteCols),
};
constexpr DumpItem kRemoteColsThread[] = {
    follow("Att", Form::Id, OFF(qepNremoteColto, plAtt)),
    follow("Sel", Form::Id, OFF(qepNremoteColto, plSel)),
    line("Fetch Ptr", Form::Addr, OFF(qepNremoteColto, pcFetchBuff)),
};
// The SQL line is the one row in the tables that uses Stmt. Any other member holding statement
// text should use it as well: printed as Text, its literals would reach the normal trace output.
constexpr DumpItem kRemoteThread[] = {
    line("Temp Rid", Form::Id, OFF(qepNremoteto, lRid)),
    line("Temp Sel", Form::Id, OFF(qepNremoteto, lSelRel)),
    line("SQL", Form::Stmt, OFF(qepNremoteto, pcSqlQuery)),
    line("Fetch Ptr", Form::Addr, OFF(qepNremoteto, pcFetchBuff)),
    line("Load Buff", Form::Addr, OFF(qepNremoteto, pcLoadBuff_0)),
    group(OFF(qepNremoteso, sNCols), sizeof(qepNremoteso), sizeof(qepNremoteColso), kRemoteColsThread)
        .thread(sizeof(qepNremoteto), sizeof(qepNremoteColto)),
};

// 50
constexpr DumpItem kMultiSubs[] = {line("Sub Node", Form::Addr, 0)};
// The trailing elements are node pointers themselves, so the stride is one pointer and the item's
// offset is 0. The nodes are shown by address and not dumped from here.
constexpr DumpItem kMultiShared[] = {
    line("Multi Op", Form::Hex, OFF(qepNmultiOpso, MultiOp)),
    line("Multi Off", Form::Long, OFF(qepNmultiOpso, MultiOff)),
    line("Number Of Subs", Form::Long, OFF(qepNmultiOpso, NSubs)),
    group(OFF(qepNmultiOpso, NSubs), sizeof(qepNmultiOpso), sizeof(qepNode*), kMultiSubs),
};
// Op is one pointer whose target depends on MultiOp, so each layout has a condition on exactly one
// value. At most one of the three sub-blocks is written. For a value other than 1, 2 or 3 the
// pointer is not followed, as no known layout fits it.
constexpr DumpItem kMultiThread[] = {
    line("Temp Rid", Form::Id, OFF(qepNmultiOpto, lRid)),
    subBlock(OFF(qepNmultiOpto, Op), kMultiMapLines).ifEqual(OFF(qepNmultiOpso, MultiOp), 1),
    subBlock(OFF(qepNmultiOpto, Op), kMultiExpLines).ifEqual(OFF(qepNmultiOpso, MultiOp), 2),
    subBlock(OFF(qepNmultiOpto, Op), kMultiAggLines).ifEqual(OFF(qepNmultiOpso, MultiOp), 3),
};

// 51
constexpr DumpItem kJndxTables[] = {
    line("Meta Off", Form::Long, OFF(qepNjndxTabso, lMetaAttOff)),
    line("Sel Off", Form::Long, OFF(qepNjndxTabso, lSelOff)),
    line("Meta Att: ", Form::Meta, OFF(qepNjndxTabso, MetaAtt)),
    line("FK Att Off", Form::Long, OFF(qepNjndxTabso, lFkAttOff)),
    line("Sub Node", Form::Addr, OFF(qepNjndxTabso, pstSub)),
};
constexpr DumpItem kJndxShared[] = {
    line("Join Id", Form::Id, OFF(qepNjndxso, JoinId)),
    line("Number Of Metas", Form::Long, OFF(qepNjndxso, sNTabs)),
    group(OFF(qepNjndxso, sNTabs), sizeof(qepNjndxso), sizeof(qepNjndxTabso), kJndxTables),
};
constexpr DumpItem kJndxTablesThread[] = {
    follow("Meta Att: ", Form::Meta, OFF(qepNjndxTabto, plMeta)),
    follow("Meta Sel", Form::Id, OFF(qepNjndxTabto, plSel)),
    follow("FK Att: ", Form::Meta, OFF(qepNjndxTabto, plFkAtt)),
};
// Consists of a single group, so a node with no tables shows the title and node address and
// nothing more.
constexpr DumpItem kJndxThread[] = {
    group(OFF(qepNjndxso, sNTabs), sizeof(qepNjndxso), sizeof(qepNjndxTabso), kJndxTablesThread)
        .thread(sizeof(qepNjndxto), sizeof(qepNjndxTabto)),
};

// 277, and each set of 279
constexpr DumpItem kChangeValues[] = {
    line("Flags", Form::Flags, OFF(qepNcolsso, sFlags)),
    line("Dom Id:", Form::Dom, OFF(qepNcolsso, lDomId)),
    line("Type", Form::Hex, OFF(qepNcolsso, lType)),
    line("Att", Form::Id, OFF(qepNcolsso, lAid)),
    line("Val Off", Form::Long, OFF(qepNcolsso, lOffset)),
    line("Val Type", Form::Hex, OFF(qepNcolsso, lValType)),
    line("Val Att Off", Form::Long, OFF(qepNcolsso, lValAttOff)),
    line("Val Sel Off", Form::Long, OFF(qepNcolsso, lValSelOff)),
    line("Val Sub Node", Form::Addr, OFF(qepNcolsso, pstNode)),
};
// kChangeValues also serves the update's sets, since both records are trailed by qepNcolsso
// elements. A line added there shows up in both dumps.
constexpr DumpItem kInsertShared[] = {
    line("Flags", Form::Flags, OFF(qepNinsertso, sFlags)),
    line("Table Id", Form::Long, OFF(qepNinsertso, lTabId)),
    line("Temp Rid Off", Form::Long, OFF(qepNinsertso, lTempOff)),
    line("Sub Node", Form::Addr, OFF(qepNinsertso, pstSub)),
    line("Number Of Values", Form::Short, OFF(qepNinsertso, sNvals)),
    group(OFF(qepNinsertso, sNvals), sizeof(qepNinsertso), sizeof(qepNcolsso), kChangeValues),
};
// The choice is made once for the whole statement by the record's sub node, not per value. Without
// a sub node the values are constants and show their address; with one, each value shows the
// attribute and selector it is taken from.
constexpr DumpItem kInsertValuesThread[] = {
    line("Val", Form::Addr, OFF(qepNinsColto, pcVal)).ifUnset(OFF(qepNinsertso, pstSub)),
    follow("Val Att", Form::Id, OFF(qepNinsColto, plValAtt)).ifSet(OFF(qepNinsertso, pstSub)),
    follow("Val Sel", Form::Id, OFF(qepNinsColto, plValSel)).ifSet(OFF(qepNinsertso, pstSub)),
};
// The number of inserted rows is the one line in Bare form, printed as "Rows Inserted 5" with no
// colon.
constexpr DumpItem kInsertThread[] = {
    line("Temp Sel", Form::Id, OFF(qepNinsto, lTmpSel)),
    line("Assign Sel", Form::Id, OFF(qepNinsto, lSelRel)),
    line("Translate Rid", Form::Id, OFF(qepNinsto, lXlatRid)),
    follow("Temp Rid", Form::Id, OFF(qepNinsto, plTemp)).ifSet(OFF(qepNinsertso, lTempOff)),
    line("Rows Inserted", Form::Bare, OFF(qepNinsto, lInsertRows)),
    group(OFF(qepNinsertso, sNvals), sizeof(qepNinsertso), sizeof(qepNcolsso), kInsertValuesThread)
        .thread(sizeof(qepNinsto), sizeof(qepNinsColto)),
};

// 278
constexpr DumpItem kDelShared[] = {
    line("Flags", Form::Flags, OFF(qepNdelso, sFlags)),
    line("Table Id", Form::Long, OFF(qepNdelso, lRelId)),
    line("Temp Rid Off", Form::Long, OFF(qepNdelso, lTempOff)),
    line("Delete Sel Off", Form::Long, OFF(qepNdelso, lSelOff)),
    line("Sub Node", Form::Addr, OFF(qepNdelso, pstNode)),
};
constexpr DumpItem kDelThread[] = {
    follow("Delete Sel", Form::Id, OFF(qepNdelto, plSel)),
    follow("Temp Rid", Form::Id, OFF(qepNdelto, plTemp)).ifSet(OFF(qepNdelso, lTempOff)),
};

// 279
constexpr DumpItem kUpdShared[] = {
    line("Sub Node", Form::Addr, OFF(qepNupdso, pstNode)),
    line("Temp Rid Off", Form::Long, OFF(qepNupdso, lTempOff)),
    line("Update Sel Off", Form::Long, OFF(qepNupdso, lSelOff)),
    line("Update From Meta Att Off", Form::Long, OFF(qepNupdso, lMetaAttOff)),
    line("Table Id", Form::Id, OFF(qepNupdso, lTableId)),
    line("Flags", Form::Flags, OFF(qepNupdso, sFlags)),
    line("Number Of Constant Sets", Form::Short, OFF(qepNupdso, sNconst)),
    line("Number Of Field Sets", Form::Short, OFF(qepNupdso, sNfexpr)),
    line("Number Of Sets", Form::Short, OFF(qepNupdso, sNcols)),
    group(OFF(qepNupdso, sNcols), sizeof(qepNupdso), sizeof(qepNcolsso), kChangeValues),
};
constexpr int64_t kSetConstant = 0x1;
// Here the choice is made for each set by its own flag, unlike the insert, because one update may
// mix constants with computed values. Both tests use the same single bit, so a set shows either
// its value address or its attribute and selector.
constexpr DumpItem kUpdSetsThread[] = {
    line("Val", Form::Addr, OFF(qepNinsColto, pcVal)).ifElemBits(OFF(qepNcolsso, sFlags), kSetConstant),
    follow("Val Att", Form::Id, OFF(qepNinsColto, plValAtt)).ifElemNoBits(OFF(qepNcolsso, sFlags), kSetConstant),
    follow("Val Sel", Form::Id, OFF(qepNinsColto, plValSel)).ifElemNoBits(OFF(qepNcolsso, sFlags), kSetConstant),
};
// The three buffers are shown as addresses, and nothing is read through them. The sets come last,
// with their index, in the order of the shared block.
constexpr DumpItem kUpdThread[] = {
    follow("Update Sel", Form::Id, OFF(qepNupdto, plSel)),
    follow("Update From Meta Att", Form::Id, OFF(qepNupdto, plMetaAtt)).ifSet(OFF(qepNupdso, lMetaAttOff)),
    line("Temp Sel", Form::Id, OFF(qepNupdto, lSelRid)),
    line("Translate Rid", Form::Id, OFF(qepNupdto, lXlatRid)),
    line("Val Sel", Form::Id, OFF(qepNupdto, lValSel)),
    follow("Temp Rid", Form::Id, OFF(qepNupdto, plTemp)).ifSet(OFF(qepNupdso, lTempOff)),
    line("Conversion Ptr", Form::Addr, OFF(qepNupdto, pcBuf)),
    line("Expression Ptr", Form::Addr, OFF(qepNupdto, pcExprBuf)),
    line("Blob Ptr", Form::Addr, OFF(qepNupdto, pcBlob)),
    group(OFF(qepNupdso, sNcols), sizeof(qepNupdso), sizeof(qepNcolsso), kUpdSetsThread)
        .thread(sizeof(qepNupdto), sizeof(qepNcolsto)),
};

#undef OFF

// ---- The kinds -----------------------------------------------------------------------

// One row per kind: the label of headers and titles, where the shared
// record keeps lThread, the shared block's items, the thread block's items
// and the lines the traverse operation's exit writes (none: nothing).
struct DumpKind {
  int64_t opcode;
  const char* label;
  // Offset of lThread within the shared record, not the thread offset itself. The value found
  // there is added to the start of thread memory to reach the thread record, so two steps separate
  // this number from the record.
  int32_t threadOff;
  std::span<const DumpItem> shared;
  std::span<const DumpItem> thread{};
  // Filled for kind 27 alone, and dumpKind asks for it under that kind alone. Giving another kind
  // such lines needs a change in dumpKind too.
  std::span<const DumpItem> traverse{};
};

// Takes the shared struct's type so that the thread offset cannot be paired with the wrong record
// by hand. The struct must have a member called lThread. The optional arguments fill the thread
// and traverse items in that order.
#define KIND(op, label, R, shared, ...) {op, label, static_cast<int32_t>(offsetof(R, lThread)), shared, __VA_ARGS__}
// A new kind needs one row here and its tables above; the printer does not change. Label, struct
// and tables of a row belong together: the items hold bare offsets, so a table given to the wrong
// struct compiles and prints unrelated bytes.
constexpr DumpKind kKinds[] = {
    KIND(22, "N2QL", qepN2QLso, kN2qlShared, kN2qlThread),
    KIND(23, "NCNSCMP", qepNrso, kRestrShared, kRestrThread),
    KIND(24, "NLOGOP", qepNlogso, kLogopShared, kLogopThread),
    KIND(26, "NJOIN", qepNjso, kJoinShared, kJoinThread),
    KIND(27, "NTRAV", qepNtrso, kTravShared, kTravThread, kTravTraverse),
    KIND(28, "NSUB", qepNsubso, kSubShared, kSubThread),
    KIND(30, "NCOLCMP", qepNColcmpso, kColcmpShared, kColcmpThread),
    KIND(32, "NAGGR", qepNaggso, kAggrShared, kAggrThread),
    KIND(33, "NGRP", qepNgrpso, kGrpShared, kGrpThread),
    KIND(34, "NMAP", qepNmapso, kMapShared, kMapThread),
    KIND(35, "NCDST", qepNcdso, kCdstShared, kCdstThread),
    KIND(36, "NSELDST", qepNseldstso, kSeldstShared, kSeldstThread),
    KIND(37, "NQRY", qepNqryso, kQryShared, kQryThread),
    KIND(38, "NORDER", qepNorderso, kOrderShared, kOrderThread),
    KIND(39, "NUNION", qepNunionso, kUnionShared, kUnionThread),
    KIND(40, "NSEMI", qepNsemiso, kSemiShared, kSemiThread),
    KIND(41, "NLINK", qepNlinkso, kLinkShared, kLinkThread),
    KIND(42, "NEXPR", qepNexprso, kExprShared, kExprThread),
    KIND(43, "NCASE", qepNcaseso, kCaseShared, kCaseThread),
    KIND(44, "NWIND", qepNwindso, kWindShared, kWindThread),
    KIND(48, "NSAMPLE", qepNsampleso, kSampleShared, kSampleThread),
    KIND(49, "NREMOTE", qepNremoteso, kRemoteShared, kRemoteThread),
    KIND(50, "NMULTI", qepNmultiOpso, kMultiShared, kMultiThread),
    KIND(51, "NMATJOIN", qepNjndxso, kJndxShared, kJndxThread),
    KIND(277, "NINSRT", qepNinsertso, kInsertShared, kInsertThread),
    KIND(278, "NDEL", qepNdelso, kDelShared, kDelThread),
    KIND(279, "NUPD", qepNupdso, kUpdShared, kUpdThread),
};
#undef KIND

// A linear scan, run for each dump call. The table has a few dozen rows at most and the order of
// its rows has no effect on the result.
const DumpKind* kindOf(int64_t opcode) {
  for (const DumpKind& k : kKinds)
    if (k.opcode == opcode) return &k;
  return nullptr;
}

// The kinds that frame an execution: their start gets the banner and their close the blank line,
// so one statement can be told from the next in the trace.
bool isPlanRoot(int64_t opcode) {
  return opcode == QEP_OP_N2QL || opcode == QEP_OP_INSERT || opcode == QEP_OP_DEL || opcode == QEP_OP_UPD;
}

// ---- The printer ----------------------------------------------------------------------

int64_t readMember(const char* base, int32_t off, uint8_t size) {
  // The copy goes through memcpy because the record is only a char pointer here: that avoids both
  // alignment and aliasing trouble. A 4-byte member is widened with its sign, so 0xffffffff comes
  // back as -1, which is right for counts and is undone again for Hex.
  if (size == 4) {
    int32_t v;
    memcpy(&v, base + off, sizeof v);
    return v;
  }
  int64_t v;
  // The copy takes 8 bytes from off on. For the last member of a record this stays inside the
  // record only if that member is 64 bits wide.
  memcpy(&v, base + off, sizeof v);
  return v;
}

// Returns the address stored in the record without looking at its target. The caller has to test
// for null before reading through it.
const char* readPointer(const char* base, int32_t off) {
  const char* p;
  memcpy(&p, base + off, sizeof p);
  return p;
}

// Needs a pointer to 8 readable bytes and does not test for null; its callers do so first.
int64_t readWord(const char* p) {
  int64_t v;
  memcpy(&v, p, sizeof v);
  return v;
}

// The ids are compared unsigned. From 0x8000000000000000 on they would be negative as signed
// numbers, so without the names a temporary domain would be dumped as a huge negative id.
const char* tempDomName(uint64_t dom) {
  switch (dom) {
    case 0x7FFFFFFFFFFFFFFF: return "TEMP_DOM_INTEGER";
    case 0x8000000000000000: return "TEMP_DOM_NUMSTR";
    case 0x8000000000000001: return "TEMP_DOM_DATETIME";
    case 0x8000000000000002: return "TEMP_DOM_DATIMETZ";
    case 0x8000000000000003: return "TEMP_DOM_INTERVAL";
    case 0x8000000000000004: return "TEMP_DOM_NATIVE";
    case 0x8000000000000005: return "TEMP_DOM_LOB";
    case 0x8000000000000006: return "TEMP_DOM_NATURAL";
    default: return nullptr;
  }
}

// The references share the number space of attribute ids. A null answer means an ordinary id,
// which the caller then prints as a number.
const char* metaRefName(uint64_t meta) {
  switch (meta) {
    case QEPNJ_NOT_REF: return "QEPNJ_NOT_REF";
    case QEPNJ_MAP_REF: return "QEPNJ_MAP_REF";
    case QEPNJ_TUP_REF: return "QEPNJ_TUP_REF";
    case QEPNJ_ATT_REF: return "QEPNJ_ATT_REF";
    default: return nullptr;
  }
}

// The "[%d] " of an element, or nothing.
struct IndexText {
  char text[24];
  // A negative index leaves the text empty, so one format string serves lines inside and outside a
  // group. The longest text, "[2147483647] ", takes 13 characters and the terminator, well within
  // the buffer. The text lives in the object, so the object must outlive the print call that uses
  // it.
  explicit IndexText(int64_t i) {
    text[0] = 0;
    if (i >= 0) snprintf(text, sizeof text, "[%d] ", static_cast<int>(i));
  }
};

// The label must end in its own colon, as nothing but a space is put after it. An id with no name
// is printed signed.
void qepDumpDomain(envblock* env, const char* pcText, uint64_t Dom, int64_t iCnt) {
  const IndexText idx(iCnt);
  if (const char* name = tempDomName(Dom))
    XTracePrintf(env, "%s%s %s\n", idx.text, pcText, name);
  else
    XTracePrintf(env, "%s%s %" PRId64 "\n", idx.text, pcText, static_cast<int64_t>(Dom));
}

// The same shape as qepDumpDomain with the names of the join references. A label that ends in a
// blank, such as "Meta Att: ", gives two blanks before the value.
void qepDumpMeta(envblock* env, const char* pcText, uint64_t Meta, int64_t iCnt) {
  const IndexText idx(iCnt);
  if (const char* name = metaRefName(Meta))
    XTracePrintf(env, "%s%s %s\n", idx.text, pcText, name);
  else
    XTracePrintf(env, "%s%s %" PRId64 "\n", idx.text, pcText, static_cast<int64_t>(Meta));
}

// What one block reads: the shared record, the thread record (null in a
// shared block) and thread memory.
struct BlockCtx {
  envblock* env;
  const char* shared;
  // Null is also the sign by which printGroup knows a shared block, and then lets the lines read
  // the shared elements.
  const char* thread;
  // Needed for ThreadWord items alone, which add an offset to it. May be null: such items then
  // print 0.
  const char* thrmem;
};

// Where the items of one level read: their record or element, and the
// shared record or element of the same index.
struct Level {
  // Lines, pointers and sub-blocks are read from here, conditions are not. In a shared block both
  // pointers are the same; in a thread block they name the two halves of one element.
  const char* own;
  const char* sharedOwn;
  int64_t index;  // -1 outside a group
};

bool itemWanted(const BlockCtx& c, const Level& lv, const DumpItem& it) {
  if (it.cond == Cond::Always) return true;
  const char* base = it.condOf == CondOf::Shared ? c.shared : it.condOf == CondOf::SharedElem ? lv.sharedOwn : c.thread;
  // A condition on a record that is not there counts as not met, so the item is left out instead
  // of being printed on a guess.
  if (!base) return false;
  const int64_t v = readMember(base, it.condOff, 8);
  switch (it.cond) {
    case Cond::NonZero: return v != 0;
    case Cond::Zero: return v == 0;
    // Compares with the full set of bits. A test for nonzero would already pass a projection with
    // only one of the two bits of kQryConstantExpr.
    case Cond::AllBits: return (v & it.condArg) == it.condArg;
    case Cond::NoBits: return (v & it.condArg) == 0;
    case Cond::Equal: return v == it.condArg;
    default: return true;
  }
}

void printItems(const BlockCtx& c, const Level& lv, std::span<const DumpItem> items);

// Works in two steps: the first fetches the value by the item's Read, the second writes it by its
// Form. Just one of v and ptr is filled: the pointer for a Member in Addr, Text or Stmt form, the
// number otherwise. A Follow or ThreadWord item must therefore use a numeric form.
void printLine(const BlockCtx& c, const Level& lv, const DumpItem& it) {
  int64_t v = 0;
  const char* ptr = nullptr;
  switch (it.read) {
    case Read::Member:
      if (it.form == Form::Addr || it.form == Form::Text || it.form == Form::Stmt)
        ptr = readPointer(lv.own, it.off);
      else
        v = readMember(lv.own, it.off, it.size);
      break;
    case Read::Follow: {
      // A null pointer prints 0: the dump must never be what ends a server.
      const char* p = readPointer(lv.own, it.off);
      v = p ? readWord(p) : 0;
      break;
    }
    case Read::ThreadWord: {
      // The offset is taken from the shared element, so in a group each index has its own. A value
      // of 0 stops the read, because thread memory plus 0 is its start and not the wanted word.
      const int64_t off = lv.sharedOwn ? readMember(lv.sharedOwn, it.off, 8) : 0;
      v = off != 0 && c.thrmem ? readWord(c.thrmem + off) : 0;
      break;
    }
  }
  const IndexText idx(lv.index);
  envblock* env = c.env;
  switch (it.form) {
    case Form::Long:
    case Form::Id: XTracePrintf(env, "%s%s: %" PRId64 "\n", idx.text, it.label, v); break;
    case Form::Hex:
      // The widening in readMember has to be taken back for a 4-byte member: the cast to 32 bits
      // drops the sign digits, so -2 prints as 0xfffffffe.
      XTracePrintf(env, "%s%s: 0x%" PRIx64 "\n", idx.text, it.label,
                   it.size == 4 ? uint64_t{static_cast<uint32_t>(v)} : static_cast<uint64_t>(v));
      break;
    case Form::Flags: XTracePrintf(env, "%s%s: 0x%hx\n", idx.text, it.label, static_cast<unsigned short>(v)); break;
    case Form::Short: XTracePrintf(env, "%s%s: %hd\n", idx.text, it.label, static_cast<short>(v)); break;
    // Printed as an integer with an explicit 0x instead of %p, whose form is left to the platform,
    // so null shows as 0x0 everywhere.
    case Form::Addr:
      XTracePrintf(env, "%s%s: 0x%" PRIxPTR "\n", idx.text, it.label, reinterpret_cast<uintptr_t>(ptr));
      break;
    case Form::Text:
      if (ptr)
        XTracePrintf(env, "%s%s: %s\n", idx.text, it.label, ptr);
      else
        XTracePrintf(env, "%s%s: 0\n", idx.text, it.label);
      break;
    case Form::Dom: qepDumpDomain(env, it.label, static_cast<uint64_t>(v), lv.index); break;
    case Form::Meta: qepDumpMeta(env, it.label, static_cast<uint64_t>(v), lv.index); break;
    case Form::Bare: XTracePrintf(env, "%s%s %" PRId64 "\n", idx.text, it.label, v); break;
    case Form::Stmt:
      // Statement texts carry literals: never on standard output, never in
      // clear under data protection.
      XTraceStmtPrintf(env, "%s%s: %s\n", idx.text, it.label, PCI_Enabled ? "<protected>" : ptr ? ptr : "0");
      break;
  }
}

// Finds element 0. For trailing elements this is plain address arithmetic and cannot be null;
// through a pointer it may be, for instance when the array was not set up, so the caller tests the
// result.
const char* elements(const char* record, int32_t base, bool indirect) {
  if (!record) return nullptr;
  return indirect ? readPointer(record, base) : record + base;
}

void printGroup(const BlockCtx& c, const DumpItem& g) {
  const int64_t count = readMember(c.shared, g.countOff, static_cast<uint8_t>(g.countSize));
  // A count of 0 normally ends the group. A group written at the count goes on, since its slot
  // exists behind zero counted elements as well: it is then element 0.
  if (count <= 0 && !g.atCount) return;
  const char* sElems = elements(c.shared, g.sBase, g.sIndirect);
  // In a thread block the items read the thread elements, the conditions the shared ones.
  const char* tElems = c.thread ? elements(c.thread, g.tBase, g.tIndirect) : sElems;
  // Without a thread record the own elements are the shared ones, so the stride must follow them.
  // The thread stride is 0 in a shared table.
  const int64_t tStride = c.thread ? g.tStride : g.sStride;
  if (!tElems || !sElems) return;
  // The range is either all elements from 0 or just the one at the count. With a count of 3 that
  // is 0 to 2, or element 3 alone.
  const int64_t first = g.atCount ? count : 0;
  const int64_t last = g.atCount ? count + 1 : count;
  for (int64_t i = first; i < last; i++) {
    // Both pointers move by the same index but by their own strides, which keeps thread element i
    // beside shared element i. At the count the shared pointer lies behind the last shared
    // element, so items of such a group must not have a SharedElem condition or a ThreadWord read.
    const Level lv{tElems + i * tStride, sElems ? sElems + i * g.sStride : nullptr, g.atCount ? -1 : i};
    printItems(c, lv, g.items);
  }
}

// The heart of the printer: walks a table in order and calls itself for the nested ones. The
// nesting is as deep as the tables are, and they are constant and hold no cycles, so the recursion
// ends.
void printItems(const BlockCtx& c, const Level& lv, std::span<const DumpItem> items) {
  for (const DumpItem& it : items) {
    if (!itemWanted(c, lv, it)) continue;
    if (it.group) {
      printGroup(c, it);
    } else if (it.section) {
      // Passes the level on unchanged, so offsets in a section count from the same record as those
      // around it.
      printItems(c, lv, it.items);
    } else if (it.block) {
      const char* sub = readPointer(lv.own, it.off);
      // The pointed-to record becomes the level's own, while the shared side stays, so conditions
      // in the sub-block can still look at the node's shared record. Index -1 keeps the lines free
      // of a number even if the sub-block stood inside a group.
      if (sub) printItems(c, Level{sub, lv.sharedOwn, -1}, it.items);
    } else {
      printLine(c, lv, it);
    }
  }
}

void sharedBlock(envblock* env, qepSo* so, const DumpKind& k) {
  const qepNode* node = so->pstCurNode;
  // The same pointer is read for each kind and used as plain bytes; which struct lies behind it is
  // known only through the kind's offsets. The kind must therefore have been looked up from this
  // very node's opcode.
  const char* shared = reinterpret_cast<const char*>(node->op.pstN2qlso);
  XTracePrintf(env, "------- %s Shared State Object -------\n", k.label);
  XTracePrintf(env, "Node: 0x%" PRIxPTR "\n", reinterpret_cast<uintptr_t>(node));
  XTracePrintf(env, "Thread Struct Off: %" PRId64 "\n", readMember(shared, k.threadOff, 8));
  // The thread pointer stays null: at the entry of the start operation the dump shows the plan's
  // half only. The level names the shared record twice, so SharedElem conditions outside a group
  // read the record.
  const BlockCtx c{env, shared, nullptr, so->pcThrmem};
  printItems(c, Level{shared, shared, -1}, k.shared);
}

void threadBlock(envblock* env, qepSo* so, const DumpKind& k) {
  const qepNode* node = so->pstCurNode;
  const char* shared = reinterpret_cast<const char*>(node->op.pstN2qlso);
  XTracePrintf(env, "------- %s Thread State Object -------\n", k.label);
  XTracePrintf(env, "Node: 0x%" PRIxPTR "\n", reinterpret_cast<uintptr_t>(node));
  // The title and the node's address are already written, so a node without thread memory still
  // leaves a trace of having been reached. Without this test the record's address would be built
  // on a null base.
  if (k.thread.empty() || !so->pcThrmem) return;
  // The offset is read from the shared record at run time, so one plan can be dumped against the
  // thread memory of whichever execution the handle belongs to.
  const char* thread = so->pcThrmem + readMember(shared, k.threadOff, 8);
  const BlockCtx c{env, shared, thread, so->pcThrmem};
  printItems(c, Level{thread, shared, -1}, k.thread);
}

// The traverse operation's exit: "Node:" without a title, then the kind's lines.
void traverseLines(envblock* env, qepSo* so, const DumpKind& k) {
  const qepNode* node = so->pstCurNode;
  const char* shared = reinterpret_cast<const char*>(node->op.pstN2qlso);
  XTracePrintf(env, "Node: 0x%" PRIxPTR "\n", reinterpret_cast<uintptr_t>(node));
  // The node line goes out first, for the same reason as in threadBlock; only the lines that need
  // thread memory are given up.
  if (!so->pcThrmem) return;
  const char* thread = so->pcThrmem + readMember(shared, k.threadOff, 8);
  const BlockCtx c{env, shared, thread, so->pcThrmem};
  printItems(c, Level{thread, shared, -1}, k.traverse);
}

// An operation without a name here is shown as UNKNOWN and does not stop the dump, so the header
// still tells which node was reached.
const char* operationName(int64_t op) {
  switch (op) {
    case QEPSTART: return "QEPSTART";
    case QEPFETCH: return "QEPFETCH";
    case QEPCLOSE: return "QEPCLOSE";
    case QEPTRAVR: return "QEPTRAVR";
    default: return "UNKNOWN";
  }
}

void qepDumpHeader(envblock* env, qepSo* so, const char* pcNode, bool bEntry) {
  // The user number has at least two digits, so 7 is written as 07 and 123 in full. The arrow
  // points right on entry and left on exit, which lets the two headers of an operation be matched
  // when nested nodes write between them.
  XTracePrintf(env, "+-+-+-+ %2.2" PRId64 " %s %s: %s +-+-+-+\n", env->curusr, bEntry ? "->" : "<-", pcNode,
               operationName(so->sOp));
}

// Both settings must allow it: tracing not suppressed, and the level's bit set. The header lines
// do not ask this function.
bool stateObjects() { return xSuppressTrace == 0 && (xTraceLevel & kTraceStateObjects) != 0; }

// The kind routine every kind shares; the plan roots, N2QL's own order and
// the traverse operation are its cases.
void dumpKind(envblock* env, qepSo* so, const DumpKind& k, bool bEntry) {
  const int64_t op = so->sOp;
  const bool n2ql = k.opcode == QEP_OP_N2QL;
  // A fetch on this kind leaves no trace at all, not even headers, on entry or on exit. That is
  // why its thread block has to come at the exit of the start operation.
  if (n2ql && op == QEPFETCH) return;
  const bool root = isPlanRoot(k.opcode);
  // Comes before the entry header, so the banner is the first thing an execution writes. The exit
  // of the same operation does not repeat it.
  if (root && bEntry && op == QEPSTART) {
    XTracePrintf(env, "+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+\n");
    XTracePrintf(env, "+       QEP Execution Start       +\n");
    XTracePrintf(env, "+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+\n");
  }
  // The entry header goes before the state blocks and the exit header after them, so whatever this
  // node writes lies between its two headers.
  if (bEntry) qepDumpHeader(env, so, k.label, true);
  if (stateObjects()) {
    // The shared block is fixed by the plan, so once at the start is enough. The thread block
    // waits for an exit, when the operation has filled the ids in: the fetch for most kinds, the
    // start for N2QL. The three cases exclude each other, so one call writes at most one block.
    if (op == QEPSTART && bEntry) {
      sharedBlock(env, so, k);
    } else if (!bEntry && op == (n2ql ? QEPSTART : QEPFETCH)) {
      threadBlock(env, so, k);
    } else if (!bEntry && op == QEPTRAVR && k.opcode == QEP_OP_TRAV) {
      traverseLines(env, so, k);
    }
  }
  if (!bEntry) qepDumpHeader(env, so, k.label, false);
  // Follows the exit header of the close, so the blank line ends the whole execution. It does not
  // depend on the level's bit.
  if (root && !bEntry && op == QEPCLOSE) XTracePrintf(env, "\n");
}

}  // namespace

// To be called twice around a node operation, with bEntry true and then false. The second call
// reads pstCurNode and sOp afresh, so both must again name this node and operation by then; if a
// nested node left its own there, the exit header would carry the wrong label.
void qepDumpQep(envblock* env, qepSo* so, bool bEntry) {
  const qepNode* node = so->pstCurNode;
  // The node is tested first because the opcode is read through it. A missing node and an opcode
  // without a row in kKinds end the same way, with no line written.
  const DumpKind* k = node ? kindOf(node->sOpcode) : nullptr;
  if (!k) {
    XASSERT(k != nullptr);
    return;
  }
  dumpKind(env, so, *k, bEntry);
}
