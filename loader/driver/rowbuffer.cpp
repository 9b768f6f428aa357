// The row buffer's conversions: one column value checked against its target
// column and written into its slot of the chunk.
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "loader/base/base.h"
#include "loader/driver/rowparts.h"
#include "loader/driver/satellite.h"
#include "loader/driver/units.h"
#include "loader/script/expr.h"
#include "loader/script/record.h"
#include "loader/script/script.h"
#include "loader/script/enf.h"

namespace loader {

namespace {

// Turns input records into typed rows and hands them to the load in whole buffers. Reading threads
// take empty buffers from m_ReadQueue, fill them through ReadInBuffer, and pass them on through
// m_LoadQueue; a planet sends its rows to streams instead, and a satellite receives them from one.
// LoadChunk holds one filled buffer at a time, reports its failed rows and gives it back on the
// next call. Each value goes through ConvertColumnValue into a slot of fixed width. TYLDMT_Init
// checks the column types and starts the threads, and Stop joins them before the pending messages
// are printed.
constexpr int32_t kNumberRoom = 512;

// Class 2 and 16 values are stored as whole numbers by ConvertNumber, class 4 as decimals and
// class 8 as floats.
bool IsNumericClass(uint32_t c) { return c == 2 || c == 4 || c == 8 || c == 16; }

// Digits after the point (before an exponent mark).
int32_t FractionDigits(const char* text, int32_t length) {
  const char* point = static_cast<const char*>(memchr(text, '.', static_cast<size_t>(length)));
  if (!point) return 0;
  int32_t n = 0;
  // The count ends at the first other character: "12.345e2" gives 3 and "12." gives 0.
  for (const char* p = point + 1; p < text + length && *p >= '0' && *p <= '9'; ++p) ++n;
  return n;
}

// Lowest byte first, whatever the host's byte order: 0x80000005 is written as 05 00 00 80.
void PutU32(char* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// NULL has two forms: four zero bytes for class 64 and for numbers held as shifted 32-bit values,
// one marker byte for the rest. A column that refuses NULL gives 94 and leaves the slot untouched.
int32_t StoreNull(const RowColumn& c, bool columnLayout, char* slot, ValueResult* r) {
  if (!c.check.nullable) return 94;
  if (c.check.typeClass == 64 || (columnLayout && c.check.lastWord != 0 && IsNumericClass(c.check.typeClass))) {
    PutU32(slot, 0);
    r->stored = 4;
  } else {
    slot[0] = kNullMarker;
    r->stored = 1;
  }
  return 0;
}

// An INTEGER text of 1 to 9 digits and nothing else: it parses, fits the
// precision and the 32-bit range, and its value is its digits, so the
// general checks below would accept it unchanged.
bool PlainIntegerText(const RowColumn& c, const char* text, int32_t length) {
  if (c.check.typeClass != 2 || c.check.limit != 10 || length < 1 || length > 9) return false;
  // The unsigned cast turns characters below '0' into large values, so one comparison refuses both
  // sides of the digit range.
  for (int32_t i = 0; i < length; ++i)
    if (static_cast<unsigned>(text[i] - '0') > 9) return false;
  return true;
}

int32_t ConvertPlainInteger(const RowColumn& c, bool columnLayout, const char* text, int32_t length, char* slot,
                            ValueResult* r) {
  if (!columnLayout) {
    if (length > c.width) return 96;
    memcpy(slot, text, static_cast<size_t>(length));
    r->stored = length;
    return 0;
  }
  if (c.check.lastWord != 0) {
    uint32_t v = 0;
    for (int32_t i = 0; i < length; ++i) v = v * 10 + static_cast<uint32_t>(text[i] - '0');
    // Shifts the signed range onto the unsigned one: 5 becomes 0x80000005. The digits give 0 to
    // 999,999,999, so the result cannot meet the 0 that StoreNull writes for NULL.
    PutU32(slot, v - 0x80000000u);
    r->stored = 4;
    return 0;
  }
  char encoded[kEncodedTextSize + 1];
  int32_t encodedLength = 0;
  EnfFromPlainText(reinterpret_cast<CNUM*>(encoded), text, length, &encodedLength);
  if (encodedLength > c.width) return 96;
  memcpy(slot, encoded, static_cast<size_t>(encodedLength));
  r->stored = encodedLength;
  return 0;
}

// A DECIMAL text of digits with at most one point, no wider than the
// column's precision, with at most its scale of decimals and room for its
// integer digits: it parses and fits unrounded, so the general checks below
// would accept it unchanged and store its decimal as parsed.
bool PlainDecimalText(const RowColumn& c, const char* text, int32_t length) {
  // For a limit of 10 and a scale of 2, "00123.45" passes: the zeros are skipped, 3 integer digits
  // fit in 8, and 2 decimals fit the scale. "123.456" fails on its third decimal and "-1.5" on its
  // sign; both take the general path.
  const int32_t limit = c.check.limit, scale = c.check.scale;
  if (c.check.typeClass != 4 || c.check.lastWord != 0 || length < 1 || length > limit ||
      length > kEncodedTextSize || scale > limit)
    return false;
  int32_t i = 0, significant = 0;
  while (i < length && text[i] == '0') ++i;
  for (; i < length && static_cast<unsigned>(text[i] - '0') <= 9; ++i) ++significant;
  int32_t fraction = 0;
  if (i < length && text[i] == '.') {
    for (++i; i < length && static_cast<unsigned>(text[i] - '0') <= 9; ++i) ++fraction;
    if (length == 1) return false;  // "." alone
  }
  // Reaching the end of the text proves that no sign, exponent or second point was met.
  return i == length && fraction <= scale && significant <= limit - scale;
}

// In row layout the text goes in unchanged, leading zeros included; in column layout its encoded
// decimal does.
int32_t ConvertPlainDecimal(const RowColumn& c, bool columnLayout, const char* text, int32_t length, char* slot,
                            ValueResult* r) {
  if (!columnLayout) {
    if (length > c.width) return 96;
    memcpy(slot, text, static_cast<size_t>(length));
    r->stored = length;
    return 0;
  }
  char encoded[kEncodedTextSize + 1];
  int32_t encodedLength = 0;
  EnfFromPlainText(reinterpret_cast<CNUM*>(encoded), text, length, &encodedLength);
  if (encodedLength > c.width) return 96;
  memcpy(slot, encoded, static_cast<size_t>(encodedLength));
  r->stored = encodedLength;
  return 0;
}

// The two plain forms are tried first because they need no normalising or rounding. All other
// texts are normalised in number, converted and checked, then written in the form that the layout
// and the class call for. A refusal comes back as a code with nothing written to the slot.
int32_t ConvertNumber(const RowColumn& c, bool columnLayout, const char* text, int32_t length, char* slot,
                      ValueResult* r) {
  if (PlainIntegerText(c, text, length)) return ConvertPlainInteger(c, columnLayout, text, length, slot, r);
  if (PlainDecimalText(c, text, length)) return ConvertPlainDecimal(c, columnLayout, text, length, slot, r);
  char number[kNumberRoom];
  if (c.check.typeClass == 8) {
    // A float column keeps what SQL INSERT keeps of the text, on every path.
    // FLOAT(n) carries n in the scale byte; FLOAT, DOUBLE PRECISION and REAL 0.
    if (const int32_t rc = FitFloatText(c.type == kSqlReal, c.check.scale, text, length, number, kNumberRoom, &length))
      return rc;
  } else {
    // At most 511 bytes are taken, since the closing zero needs the last place.
    if (length >= kNumberRoom) return 96;
    memcpy(number, text, static_cast<size_t>(length));
    number[length] = 0;
    // Only normalised here (sign, leading and exponent zeros): the limit is a
    // count of digits, which a sign or a point does not use, and a fraction is
    // rounded or refused by the checks below, never cut. An exponent's zeros
    // go first: past its last five bytes the mark would not be found.
    if (length > c.check.limit) {
      DropExponentZeros(number);
      length = FitNumberText(number, static_cast<int32_t>(strlen(number)), kNumberRoom);
    }
  }
  if (c.check.typeClass == 4) {
    int32_t fraction = FractionDigits(number, length);
    // Noted before the conversion, while the original decimals can still be counted: "1.2345" with
    // scale 2 notes 4. ConvertRow takes 0 or more as a rounding to warn about.
    if (fraction > c.check.scale) r->roundedFrom = fraction;
  }
  char encoded[kEncodedTextSize + 1] = {};
  // Goes in as the text's length and is used below as the length of the encoded number.
  int32_t encodedLength = length;
  int32_t rc = ConvertNumericField(c.check, encoded, number, &encodedLength);
  if (rc != 0) return rc;
  if (columnLayout) {
    if (c.check.lastWord != 0) {
      int32_t v = 0;
      if (EnfToInt(&v, reinterpret_cast<const CNUM*>(encoded)) & (MS_UNDEF | MS_OVERFLOW)) return 96;
      // Shifted, the two lowest values read back as NULL: 0 is the null
      // marker and 127 the null text's bytes. Refused, not loaded as NULL.
      const uint32_t shifted = static_cast<uint32_t>(v) - 0x80000000u;
      // -2147483648 shifts to 0 and -2147483521 to 127.
      if (shifted == 0 || shifted == 127) return 96;
      PutU32(slot, shifted);
      r->stored = 4;
      return 0;
    }
    if (encodedLength > c.width) return 96;
    memcpy(slot, encoded, static_cast<size_t>(encodedLength));
    r->stored = encodedLength;
    return 0;
  }
  if (c.check.typeClass == 2 || c.check.typeClass == 16) {
    // The rounded integer's digits: the server's value-coded load reads a
    // text's digits only, so "1.5", "1e2" and "-0" would load as 1, 1 and
    // the largest UNSIGNED.
    char digits[kNumberRoom + 8];
    if (EnfToText(digits, reinterpret_cast<const CNUM*>(encoded), 0, 0) != 0) return 96;
    const char* d = digits[0] == ' ' ? digits + 1 : digits;
    length = static_cast<int32_t>(strlen(d));
    if (length > c.width) return 96;
    memcpy(slot, d, static_cast<size_t>(length));
    r->stored = length;
    return 0;
  }
  if (c.check.typeClass == 4 && !(number[0] == '-' && PlainDecimalText(c, number + 1, length - 1))) {
    // Re-formatted with the column's precision and scale: the server keeps a
    // row's decimal text as it reads it, so "-.005" or "12e-10" would stay
    // unrounded in a DECIMAL(10,2), a value SQL INSERT never stores. A minus
    // and plain digits that fit unrounded are the value's text already.
    char fixed[kNumberRoom + 8];
    if (EnfToText(fixed, reinterpret_cast<const CNUM*>(encoded), static_cast<uint32_t>(c.check.limit),
                  static_cast<uint32_t>(c.check.scale)) != 0)
      return 96;
    // The formatted text may have blanks in front; they are passed so that they use no room in the
    // slot.
    const char* d = fixed + strspn(fixed, " ");
    length = static_cast<int32_t>(strlen(d));
    if (length > c.width) return 96;
    memcpy(slot, d, static_cast<size_t>(length));
    r->stored = length;
    return 0;
  }
  // Floats arrive here, and negative decimals whose digits already fit, both as the text held in
  // number.
  if (length > c.width) return 96;
  memcpy(slot, number, static_cast<size_t>(length));
  r->stored = length;
  return 0;
}

}  // namespace

// The precision word packs three things: the top bit allows NULL, the next seven bits hold the
// limit, the low byte the scale. 0x8A02 is a nullable column with limit 10 and scale 2. For
// classes that are not numeric the limit is the target length instead.
RowColumn RowColumnOf(const DATA_DESC& layout, int32_t type, int32_t columnLength, int32_t targetLength) {
  RowColumn c;
  c.check.typeClass = layout.alignment;
  c.check.nullable = (layout.precision & 0x8000) != 0;
  const bool numeric = IsNumericClass(c.check.typeClass);
  c.check.limit = numeric ? (layout.precision >> 8) & 0x7F : targetLength;
  c.check.scale = numeric ? layout.precision & 0xFF : 0;
  c.check.lastWord = layout.reserved2;
  c.type = type;
  c.length = columnLength;
  c.width = layout.width;
  // A name may fill its whole field without a closing zero, so the length is bounded by the field.
  c.name.assign(layout.name, strnlen(layout.name, sizeof layout.name));
  return c;
}

namespace {

// The value into the slot's first r->stored bytes; a refusal writes none.
int32_t StoreValue(const RowColumn& c, bool columnLayout, const char* text, int32_t length, const uint8_t* trim,
                   char* slot, ValueResult* r) {
  if (length < 0) length = 0;
  // A lone marker byte means NULL in every class, so it is tested before any conversion could read
  // it as data.
  if (length == 1 && text[0] == kNullMarker) return StoreNull(c, columnLayout, slot, r);
  const uint32_t cls = c.check.typeClass;
  if (IsNumericClass(cls)) {
    if (length == 0) return StoreNull(c, columnLayout, slot, r);
    return ConvertNumber(c, columnLayout, text, length, slot, r);
  }
  // The slot gets a 4-byte length and then the bytes, so a value of 100 bytes needs a width of
  // 104. Trimming, the NULL rule for empty text and the search for zero bytes are for text and do
  // not apply here.
  if (cls == 64) {
    r->fullLength = length;
    // Cutting to the declared length comes before the limit test, so a value that is too long
    // loads with a warning unless the cut one is still too large.
    if (length > c.length) {
      length = c.length;
      r->cut = true;
    }
    if (length > c.check.limit || length + 4 > c.width) return 98;
    PutU32(slot, static_cast<uint32_t>(length));
    memcpy(slot + 4, text, static_cast<size_t>(length));
    r->stored = length + 4;
    return 0;
  }
  // Trimming comes before the length tests, so trailing blanks alone do not cause a cut, and a
  // value of nothing but blanks becomes empty and then NULL.
  if (trim)
    while (length > 0 && trim[static_cast<unsigned char>(text[length - 1])]) --length;
  char wire[kWireTextSize];
  if (cls == 32 && length > 0) {
    int32_t rc = 0;
    switch (c.type) {
      case kSqlDate: rc = DateToWire(text, length, wire); break;
      case kSqlTime: rc = TimeToWire(text, length, wire); break;
      case kSqlTimestamp: rc = TimestampToWire(text, length, wire); break;
      default: rc = -1; break;
    }
    // A calendar-gap date is refused as an unparsable one: storing NULL
    // would lose the value without a word.
    if (rc == 500) rc = 89;
    // Positive codes refuse the value. A negative one leaves the text as it came, to be stored
    // like any other text.
    if (rc > 0) return rc;
    if (rc == 0) {
      // From here text points into wire, which is why wire is declared outside this block: the
      // copy at the end still reads it.
      text = wire;
      length = static_cast<int32_t>(strlen(wire));
    }
  }
  if (length == 0) return StoreNull(c, columnLayout, slot, r);
  r->fullLength = length;
  if (length > c.length) {
    length = c.length;
    r->cut = true;
  }
  // The rest of the slot is filled with zeros, so a zero inside the value could not be told from
  // its end there. Only the bytes kept after a cut are searched.
  if (memchr(text, 0, static_cast<size_t>(length))) return 76;
  if (length > c.check.limit || length > c.width) return 75;
  memcpy(slot, text, static_cast<size_t>(length));
  r->stored = length;
  return 0;
}

}  // namespace

// Writes the whole slot on every call, so nothing of an earlier row shows through. With width 10
// and 3 bytes stored, bytes 3 to 9 become zero; after a refusal all 10 do.
int32_t ConvertColumnValue(const RowColumn& c, bool columnLayout, const char* text, int32_t length,
                           const uint8_t* trim, char* slot, ValueResult* r) {
  *r = ValueResult{};
  const int32_t rc = StoreValue(c, columnLayout, text, length, trim, slot, r);
  // Each byte written once: the value, then the zeros behind it.
  const int32_t kept = rc == 0 ? std::min(r->stored, c.width) : 0;
  memset(slot + kept, 0, static_cast<size_t>(c.width - kept));
  return rc;
}

// ------------------------------------------------------------ the buffer

CTyldBuffer* pGTyldBuffer = nullptr;

namespace {

// Upper bound for reading threads and buffers alike; StartThread and TyldApiInit both clamp to it.
constexpr int32_t kMaxBuffers = 32;
constexpr size_t kReadingStack = 0x40000;
constexpr int32_t kPriority = INT_MIN;

// 120: a satellite's record stream broke off.
bool IsFatalRead(int32_t rc) {
  return rc == 8 || rc == 18 || rc == 66 || rc == 70 || rc == 107 || rc == 110 || rc == 120;
}
bool EndsReading(int32_t rc) { return rc == 11 || IsFatalRead(rc); }

// Queue entries are buffer numbers carried as pointers. They count from 1, which keeps a buffer
// apart from a null pointer, and -1 marks the end of reading.
void* Item(int32_t n) { return reinterpret_cast<void*>(static_cast<intptr_t>(n)); }

// Owns the layout and the chunks that the threads write into. CTyldBuffer has a plain pointer to
// it, so the threads must have ended before it is released.
std::unique_ptr<LoadDescriptors> gDescriptors;

const char* KindName(uint32_t kind) {
  switch (kind) {
    case kKindInt: return "int";
    case kKindFloat: return "float";
    case kKindChar:
    case kKindChar2: return "char";
    case kKindBinary: return "binary";
    default: return "unknown";
  }
}

// Class 32 counts as char because dates and times are bound as text. Classes 4 and 8 both fall
// through to float.
uint32_t KindOfClass(uint32_t c) {
  if (c == 1 || c == 32) return kKindChar;
  if (c == 2 || c == 16) return kKindInt;
  if (c == 64) return kKindBinary;
  return kKindFloat;
}

}  // namespace

// Buffers and readers each on lines of their own: each is written for every
// row by its one thread.
struct alignas(64) CTyldBuffer::Buffer {
  int32_t index = 0;
  // Points at one of the descriptors' chunks; the buffer does not own it.
  char* data = nullptr;
  CBufferImage images;
  CRowImage* row = nullptr;
  // One entry per record delivered, good or refused, in reading order. Slots in data are used by
  // good rows alone, so an entry's index and its slot differ once a row has failed.
  CRowDescArray rows;
  CRowErrorList errors;
  CTextArena arena;
  std::vector<TextPair> texts;
  std::vector<std::vector<int32_t>> records, lengths;  // column layout
  std::vector<int32_t> widest;
  struct Rounding {
    int32_t desc, column, from;
  };
  std::vector<Rounding> roundings;  // warnings 122, printed when delivered
  int64_t consumed = 0;             // records the fill took, rejected and skipped ones included
  // Atomic because Fills may be called while the reading thread counts.
  std::atomic<int32_t> fills{0};
  Buffer(size_t first, size_t growth) : arena(first, growth) {}
};

struct alignas(64) CTyldBuffer::Reader {
  CTyldBuffer* self = nullptr;
  std::unique_ptr<CIORowMan> item;
  // Record number before this reader's range; a record's number within the range is its counter
  // less this base.
  int32_t base = 0;
  CEFamily* family = nullptr;
  std::unique_ptr<CCutScratch> scratch;
  std::unique_ptr<CColumnRow> columns;
  CRowImage* row = nullptr;  // the record's fields: the buffer's image, or the lone reader's
  // The widest stored values of the fill under way, allocated by the
  // reading thread itself, away from the other readers' lines.
  std::vector<int32_t> widest;
  // Planet and satellite: one row's values one column after another.
  std::vector<char> internal;
  std::unique_ptr<COutputStreamSatellite> input;  // satellite
};

CTyldBuffer::CTyldBuffer(CDataLoader& l, int32_t funcCode, int64_t rowsPerBuffer, LoadDescriptors* d,
                         std::vector<RowColumn> columns)
    : m_L(l), m_nFuncCode(funcCode), m_nRowsPerBuffer(rowsPerBuffer), m_pDesc(d), m_Columns(std::move(columns)) {}

// The threads use the members, so they have to be joined before any member is destroyed.
CTyldBuffer::~CTyldBuffer() { Stop(); }

int32_t CTyldBuffer::Fills(int32_t buffer) const { return m_Buffers[static_cast<size_t>(buffer)]->fills.load(); }

// Settles how many threads can share the input, builds buffers and readers, starts the threads and
// only then queues the buffers. The mode must be set before, since it decides whether a local
// reader is prepared and how each thread fills its buffers. Failures return a code; 8 stands for a
// lack of memory, chunks or threads.
int32_t CTyldBuffer::StartThread(int32_t threads, int64_t rowsToProcess) {
  CDataLoader& l = m_L;
  CSyntBlock& script = *l.m_pScript;
  m_nThreads = std::clamp(threads, 1, kMaxBuffers);
  // Input that cannot be divided goes through one shared RowReader, even when several threads
  // convert its rows.
  m_bSingleReader =
      l.m_op_code != A_IMPORT || m_nThreads == 1 || (l.m_bInputPipe && !l.m_bThreadPerFile);
  const int64_t consumedBefore = l.m_nRowsRead;
  if (!m_bSingleReader) {
    int32_t items = 0;
    int32_t rc;
    if (l.m_bThreadPerFile) {
      int32_t files = 0;
      for (const InputFile& f : l.m_Inputs)
        if (access(f.name.c_str(), F_OK) == 0) ++files;
      // The buffer tables have 32 slots: further files would never be read.
      if (files > kMaxBuffers) {
        char text[96];
        snprintf(text, sizeof text, "-j 0 reads at most %d data files, %d given", kMaxBuffers, files);
        l.PrintMessage(true, 112, text);
        l.m_nReportedStatus = 114;
        return 114;
      }
      m_pWhole = std::make_unique<CWholeFileSource>();
      rc = m_pWhole->Init(l, m_nThreads, &items);
    } else {
      m_pSplitter = std::make_unique<CFileSplitter>();
      rc = m_pSplitter->Init(l, m_nThreads, &items);
    }
    // With 11 from the source, the run goes on with a single reader.
    if (rc == 11) items = 1;
    else if (rc != 0) return rc;
    // The source may yield fewer parts than threads asked for. With one part left, the plain
    // reader takes over and the source is dropped.
    m_nThreads = std::clamp(items, 1, kMaxBuffers);
    l.m_nReadThreads = m_nThreads;
    if (m_nThreads == 1) {
      m_bSingleReader = true;
      m_pSplitter.reset();
      m_pWhole.reset();
    } else {
      // Exists only when threads read separate parts. A record's number in the whole input depends
      // on the parts before it, so messages are kept until each part's rows are known. Later code
      // tests this pointer to choose between keeping and printing.
      m_pPending = std::make_unique<CPendingErrors>();
      m_pPending->Open(l.m_TempDrive);
    }
  }
  m_nRecordBase = consumedBefore;
  if (m_bSingleReader && m_nMode != 2) {
    PreviewRows* reader = RowReaderOf(l);
    if (!reader) return 114;
    int32_t rc = reader->PrepareRowReading();
    if (rc != 0) return rc;
  }
  // A lone thread gets two buffers, so that it can fill one while the other is being loaded.
  m_nBuffers = m_nThreads == 1 ? 2 : m_nThreads;
  if (m_pDesc->chunks.size() < static_cast<size_t>(m_nBuffers)) return 8;
  const int32_t fields = script.Record().FieldCount();
  const size_t first = static_cast<size_t>(l.m_nBufferSize + m_nRowsPerBuffer);
  for (int32_t i = 0; i < m_nBuffers; ++i) {
    auto b = std::make_unique<Buffer>(first, first / 2 + 1);
    b->index = i;
    b->data = m_pDesc->chunks[static_cast<size_t>(i)];
    if (!b->images.Init(fields, 1) || !(b->row = b->images.NewRow())) return 8;
    if (!b->rows.Allocate(static_cast<int32_t>(m_nRowsPerBuffer))) return 8;
    b->texts.resize(static_cast<size_t>(m_nRowsPerBuffer));
    b->widest.assign(m_Columns.size(), 0);
    if (m_nFuncCode != 0) {
      b->records.assign(m_Columns.size(), std::vector<int32_t>(static_cast<size_t>(m_nRowsPerBuffer)));
      b->lengths.assign(m_Columns.size(), std::vector<int32_t>(static_cast<size_t>(m_nRowsPerBuffer)));
    }
    m_Buffers.push_back(std::move(b));
  }
  // The trailing set is the cutter's blanks.
  m_Trim.assign(256, 0);
  m_Trim[' '] = m_Trim['\t'] = 1;
  // A negative limit means all rows.
  m_nRowsLeft = rowsToProcess < 0 ? INT64_MAX : rowsToProcess;
  if (m_bSingleReader) InitRecordCounter(static_cast<int32_t>(consumedBefore + 1));
  m_ReadQueue.Clear();
  m_LoadQueue.Clear();
  m_nRunning = 0;
  // Must be set before the first thread starts, as each one counts it down.
  m_nBarrier = m_nThreads;
  for (int32_t i = 0; i < m_nThreads; ++i) {
    auto r = std::make_unique<Reader>();
    r->self = this;
    Reader* p = r.get();
    m_Readers.push_back(std::move(r));
    if (m_Threads.Start(&CTyldBuffer::ThreadEntry, p, "Reading", kReadingStack) == 0) {
      // The threads started wait for the barrier: release them into an end.
      {
        std::lock_guard<std::mutex> g(m_State);
        // Takes off the threads that will not come: if the third of four fails to start, i is 2
        // and two are subtracted. Those already started then pass the barrier, find the queue
        // closed and end.
        m_nBarrier -= m_nThreads - i;
      }
      m_Started.notify_all();
      m_ReadQueue.Close();
      return 8;
    }
  }
  // The buffers are queued after the last successful start, so in the failure case above no thread
  // can begin a fill.
  for (int32_t i = 1; i <= m_nBuffers; ++i) m_ReadQueue.Add(Item(i), kPriority);
  m_nHeld = -1;
  return 0;
}

void CTyldBuffer::ThreadEntry(void* arg) {
  auto* r = static_cast<Reader*>(arg);
  r->self->ThreadDealing(r);
}

// The life of one reading thread: wait for the others, claim a part of the input, fill buffers
// until the input or the limit ends, then report its row count. A thread that cannot start still
// runs the closing steps, since the load waits for the end mark from the last of them.
void CTyldBuffer::ThreadDealing(Reader* r) {
  CSyntBlock& script = *m_L.m_pScript;
  {
    std::unique_lock<std::mutex> g(m_State);
    // Counted before the barrier opens, so m_nRunning cannot fall to 0 while another thread has
    // yet to count itself.
    ++m_nRunning;
    r->family = GetThreadFamily(script);
    if (--m_nBarrier <= 0) m_Started.notify_all();
    m_Started.wait(g, [this] { return m_nBarrier <= 0; });
  }
  bool started = true;
  if (!m_bSingleReader) {
    int32_t base = 0;
    if (m_pSplitter) {
      if (CInputRange* range = m_pSplitter->Next(&base)) r->item = std::make_unique<CIORowMan>(m_L, range);
    } else if (m_pWhole) {
      if (CWholeFileSource::Entry* e = m_pWhole->Next(&base)) r->item = std::make_unique<CIORowMan>(m_L, e);
    }
    if (!r->item) {
      printf("Error seeking the data file\n");
      printf("\nI/O error #%d\n", errno);
      int32_t none = 0;
      // The first failure wins; later ones leave the code as it is. LoadChunk collects it once the
      // buffers are used up.
      m_nFatal.compare_exchange_strong(none, 70);
      started = false;
    } else {
      r->base = base;
      r->item->Start(r->family, base);
      r->family->SetCurFilePath("");
    }
  }
  if (started) {
    r->scratch = script.NewCutScratch();
    r->columns = std::make_unique<CColumnRow>();
    r->columns->family = r->family;
  }
  if (started && m_nMode == 2 && !OpenSatelliteInput(r)) {
    int32_t none = 0;
    m_nFatal.compare_exchange_strong(none, 120);
    started = false;
  }
  if (started && m_nMode == 1 && m_L.m_pPart) m_L.m_pPart->timer.Start(1);
  while (started) {
    int status = 0;
    void* m = m_ReadQueue.Get(status);
    // Stop closes this queue, and a status other than 0 ends the thread.
    if (status != 0) break;
    const int32_t n = static_cast<int32_t>(reinterpret_cast<intptr_t>(m));
    if (n < 1) break;
    Buffer& b = *m_Buffers[static_cast<size_t>(n - 1)];
    int64_t left;
    {
      std::lock_guard<std::mutex> g(m_State);
      // An estimate for this fill, because the lock is not held while reading and other threads
      // may be given the same figure.
      left = m_nRowsLeft < 0 ? 0 : m_nRowsLeft;
    }
    const int32_t rc = m_nMode == 1   ? ReadInBufferAndSendToAnotherTYLD(r, b, left)
                       : m_nMode == 2 ? ReceiveInBufferFromAnotherTYLD(r, b, left)
                                      : ReadInBuffer(r, b, left);
    ++b.fills;
    int32_t count = b.rows.Count();
    {
      std::lock_guard<std::mutex> g(m_State);
      // The true remainder is settled here. With 100 rows left, two threads may each bring 80: the
      // first leaves 20, and the second buffer is cut to 20.
      const int64_t shared = m_nRowsLeft < 0 ? 0 : m_nRowsLeft;
      // A fatal code travels in the last descriptor: it is never cut off.
      const bool fatal = count > 0 && IsFatalRead(b.rows.NthAt(count - 1)->Code());
      const int64_t rows = fatal ? count - 1 : count;
      if (rows > shared) count = static_cast<int32_t>(shared) + (fatal ? 1 : 0);
      m_nRowsLeft -= fatal ? count - 1 : count;
      if (count < b.rows.Count()) {
        // The fatal entry moves into the last place kept. With 3 rows left and 10 rows plus a
        // fatal entry, count becomes 4, and entry 10 is copied to index 3 before the rest is
        // dropped.
        if (fatal) *b.rows.NthAt(count - 1) = *b.rows.NthAt(b.rows.Count() - 1);
        b.rows.SetCount(count);
      }
    }
    // A planet's buffer never reaches the load thread: its rows went out.
    if (count > 0 && m_nMode != 1) m_LoadQueue.Add(Item(n), kPriority);
    else m_ReadQueue.Add(Item(n), kPriority);
    if (EndsReading(rc)) break;
  }
  // ToRecordNumber and the replay depend on the number of records in each range, so it is handed
  // over before this thread counts itself out.
  if (r->item && m_pPending) m_pPending->AddRowRange(r->base, r->family->GetRecNum() - r->base);
  bool last;
  {
    std::lock_guard<std::mutex> g(m_State);
    // Decided under the lock, so exactly one thread sees the count reach 0.
    last = --m_nRunning == 0;
  }
  // The streams are shared by all planet threads, so they are closed when no other thread can
  // still send.
  if (last && m_nMode == 1 && m_L.m_pPart) {
    for (auto& stream : m_L.m_pPart->streams) {
      stream->FlushStream();
      stream->CloseStream();
    }
    m_L.m_pPart->timer.Stop(1);
    m_L.m_pPart->timer.Start(5);
  }
  if (r->input) {
    r->input->printStats(stdout);
    r->input->CloseStream();
    r->input.reset();
  }
  // Each thread queues its buffers before it counts itself out, so the end mark is added after all
  // of them.
  if (last) m_LoadQueue.Add(Item(-1), kPriority);
}

// Room for one row with all columns side by side, plus 1024 bytes: widths of 10 and 20 give 1054.
// A buffer that is large enough stays, and a failed allocation ends the process.
void CTyldBuffer::SizeInternalBuffer(Reader* r, const char* who) {
  size_t need = 1024;
  for (const DATA_DESC& d : m_pDesc->layout) need += d.width;
  if (r->internal.size() >= need) return;
  if (!r->internal.empty())
    LOADER_TRACE(kTraceWarning, "CTyldBuffer::%s()this->pInternalBuffer was already allocated to %d bytes, now reallocating to %d bytes",
                 who, static_cast<int32_t>(r->internal.size()), static_cast<int32_t>(need));
  try {
    r->internal.assign(need, 0);
  } catch (const std::bad_alloc&) {
    LOADER_TRACE(kTraceError, "CTyldBuffer::%s() could not allocate %d bytes", who, static_cast<int32_t>(need));
    EndProcess(-42, true);
  }
}

bool CTyldBuffer::OpenSatelliteInput(Reader* r) {
  auto in = std::make_unique<COutputStreamSatellite>();
  in->m_StreamName = m_L.m_SatelliteStream;
  int32_t remote = 0;
  // A setting that is missing or cannot be read counts as off.
  if (CliConfigGetInt(&remote, "CORVLOAD", "ALLOW_REMOTE_LOAD") <= 0) remote = 0;
  in->m_bRemote = remote != 0;
  // The secret and the remote flag have to be in place before OpenStream is called.
  memcpy(in->m_Secret, m_L.m_SatelliteSecret, sizeof in->m_Secret);
  in->m_bSecret = m_L.m_bSatelliteSecret;
  if (in->OpenStream(0, 0) != 0) {
    if (!in->OpenFailure().empty())
      m_L.PrintMessage(true, 112, "Satellite stream " + m_L.m_SatelliteStream + ": " + in->OpenFailure());
    in->printStats(stdout);
    return false;
  }
  r->input = std::move(in);
  return true;
}

// Fills the buffer like a normal load, then sends each good row to the stream chosen from its
// converted values. Refused rows are not sent.
int32_t CTyldBuffer::ReadInBufferAndSendToAnotherTYLD(Reader* r, Buffer& b, int64_t rowsLeft) {
  PartitionState& p = *m_L.m_pPart;
  if (r->internal.empty()) {
    SizeInternalBuffer(r, "ReadInBufferAndSendToAnotherTYLD");
    // Takes the 1024 spare bytes off again and adds 64: an internal buffer of 1054 gives the
    // streams 94.
    for (auto& s : p.streams) s->setBuffersize(static_cast<int32_t>(r->internal.size() - 1024 + 64));
  }
  const int32_t rc = ReadInBuffer(r, b, rowsLeft);
  const size_t n = m_pDesc->layout.size();
  std::vector<const char*> fields(std::max<size_t>(n, 1));
  std::vector<int32_t> lengths(std::max<size_t>(n, 1));
  int32_t good = 0;
  for (int32_t i = 0; i < b.rows.Count(); ++i) {
    if (b.rows.NthAt(i)->Code() != 0) continue;
    for (size_t j = 0; j < n; ++j) {
      const DATA_DESC& d = m_pDesc->layout[j];
      // Slots are packed by good rows: with entries good, refused, good, the third entry's values
      // lie in slot 1.
      fields[j] = b.data + d.offset + static_cast<int64_t>(good) * d.width;
      lengths[j] = d.width;
    }
    ++good;
    const int32_t dest = RowDestination(m_L, fields.data(), lengths.data());
    SendRowsToSatellite(m_L, dest, fields.data(), lengths.data(), static_cast<int32_t>(n), &r->internal);
  }
  // At the end of the input or on a failure no later fill may push out what the streams still
  // hold.
  if (rc != 0)
    for (auto& s : p.streams) s->FlushStream();
  return rc;
}

// Rows arrive converted, so their bytes go straight into the slots without checks or script rules.
// They carry record number 0 and an empty text, as the source record is not at hand here.
int32_t CTyldBuffer::ReceiveInBufferFromAnotherTYLD(Reader* r, Buffer& b, int64_t rowsLeft) {
  b.rows.Clear();
  b.errors.Clear();
  b.arena.Reset();
  b.roundings.clear();
  b.consumed = 0;
  std::fill(b.widest.begin(), b.widest.end(), 0);
  if (rowsLeft <= 0 || !r->input) return 11;
  SizeInternalBuffer(r, "ReceiveInBufferFromAnotherTYLD");
  const size_t n = m_pDesc->layout.size();
  int32_t good = 0;
  while (rowsLeft > 0 && b.rows.Count() < m_nRowsPerBuffer) {
    int32_t length = 0;
    const int32_t rc = r->input->ReadBuffer(r->internal.data(), static_cast<int32_t>(r->internal.size()), &length);
    // Rows received before the end stay in the buffer, and ThreadDealing still queues them.
    if (rc == 11) return 11;
    if (rc != 0) {
      LOADER_TRACE(kTraceError, "%s", "CTyldBuffer::ReceiveInBufferFromAnotherTYLD() oInputstream->ReadBuffer(() returned an error");
      // The stream cannot be trusted after a broken record: the load stops.
      CRowDesc* d = b.rows.Append();
      if (!d) d = b.rows.NthAt(b.rows.Count() - 1);
      *d = CRowDesc{};
      // The failure travels as the last entry, so the good rows before it are still delivered.
      d->status = 120;
      r->input->CloseStream();
      return 120;
    }
    size_t at = 0;
    for (size_t j = 0; j < n; ++j) {
      const DATA_DESC& layout = m_pDesc->layout[j];
      if (at + layout.width > static_cast<size_t>(length)) break;
      memcpy(b.data + layout.offset + static_cast<int64_t>(good) * layout.width, r->internal.data() + at, layout.width);
      if (m_nFuncCode != 0) {
        b.records[j][static_cast<size_t>(good)] = 0;
        b.lengths[j][static_cast<size_t>(good)] = layout.width;
      }
      b.widest[j] = std::max<int32_t>(b.widest[j], layout.width);
      at += layout.width;
    }
    CRowDesc* d = b.rows.Append();
    *d = CRowDesc{};
    b.texts[static_cast<size_t>(b.rows.Count() - 1)] = {"", 0};
    ++good;
    ++b.consumed;
    --rowsLeft;
    if (r->input->m_nRowsReceived % 1000 == 0)
      LOADER_TRACE(kTraceFinest, "CTyldBuffer::ReceiveInBufferFromAnotherTYLD() %d rows received", r->input->m_nRowsReceived);
  }
  return 0;
}

// Reads one record and leaves its fields in r->row and a copy of its text in the buffer's arena.
// The copy is needed because the input buffer moves on, while LoadChunk still wants the text for
// rejected rows and messages.
int32_t CTyldBuffer::CutRecord(Reader* r, Buffer& b, const char** record, int64_t* length, int32_t* skipped,
                               CutStatus* cut) {
  CSyntBlock& script = *m_L.m_pScript;
  const bool dropLineStarts = m_L.m_nUnprintable == 0 || m_L.m_nUnprintable == 1;
  TextPair pair;
  auto copy = [&](const char* text, int64_t n) -> int32_t {
    if (dropLineStarts)
      while (n > 0 && (*text == '\r' || *text == '\n')) {
        ++text;
        --n;
      }
    if (!CopyRowText(&pair, &b.arena, text, static_cast<int32_t>(n))) return 8;
    *record = pair.text;
    *length = pair.length;
    return 0;
  };
  r->row = b.row;
  if (!m_bSingleReader) {
    const char* text = nullptr;
    int64_t n = 0;
    int32_t rc = r->item->ReadRow(script, *r->scratch, r->family, b.row, cut, &text, &n);
    if (rc == 11 || IsFatalRead(rc)) return rc;
    *skipped = b.row->nSkippedRecords;
    int32_t c = copy(text, n);
    // A failed copy outranks the row's own result, since without memory the fill has to stop.
    return c != 0 ? c : rc;
  }
  // One reader for every thread: the record is found and copied under the
  // lock, then cut again out of the copy by this thread.
  int32_t rc;
  {
    CCritSectGuard g(m_ReaderLock);
    auto* reader = static_cast<RowReader*>(RowReaderOf(m_L));
    rc = reader->ReadNextRow();
    if (rc == 11 || IsFatalRead(rc)) return rc;
    *skipped = reader->Row()->nSkippedRecords;
    // A lone reading thread keeps the reader's fields: nobody else moves
    // its buffer before the row is converted.
    if (m_nThreads == 1) r->row = reader->Row();
    int64_t n = 0;
    const char* text = reader->RecordText(&n);
    int32_t c = copy(text, n);
    if (c != 0) return c;
    // Taken while the lock is held, so another thread's read cannot move the reader's counter in
    // between.
    r->family->SetRecNum(reader->Family()->GetRecNum() + 1);
    const int32_t file = m_L.m_nCurrentFile;
    m_nSingleFile = file;
    if (file >= 0) r->family->SetCurFilePath(m_L.m_Inputs[static_cast<size_t>(file)].name.c_str());
  }
  if ((rc == 0 || rc == 64) && m_nThreads > 1) {
    char* begin = const_cast<char*>(*record);
    CutStatus st{};
    // The reader's own row image is overwritten by the next thread's read, so with several threads
    // the fields are cut again into this buffer's image.
    script.CutRowFields(begin, begin + *length, b.row, &st, *r->scratch);
    *cut = st;
  }
  return rc;
}

// Empties everything a previous load left in the buffer, then fills it. When no rows are left it
// returns 11 with the buffer empty, which ends the thread.
int32_t CTyldBuffer::ReadInBuffer(Reader* r, Buffer& b, int64_t rowsLeft) {
  b.rows.Clear();
  b.errors.Clear();
  b.arena.Reset();
  b.roundings.clear();
  b.consumed = 0;
  std::fill(b.widest.begin(), b.widest.end(), 0);
  if (rowsLeft <= 0) return 11;
  r->widest.assign(b.widest.size(), 0);
  const int32_t rc = FillBuffer(r, b, rowsLeft);
  std::copy(r->widest.begin(), r->widest.end(), b.widest.begin());
  return rc;
}

// Returns 0 for a full buffer or a used-up limit, 11 at the end of input or on an interrupt, or a
// fatal code. Codes of single rows are stored in their entries and reset to 0, so one bad row does
// not end the thread.
int32_t CTyldBuffer::FillBuffer(Reader* r, Buffer& b, int64_t rowsLeft) {
  CSyntBlock& script = *m_L.m_pScript;
  int32_t good = 0;
  int32_t rc = 0;
  while (rowsLeft > 0 && b.rows.Count() < m_nRowsPerBuffer) {
    if (m_L.m_RunFlags.load() & kRunInterrupt) {
      rc = 11;
      break;
    }
    const char* record = nullptr;
    int64_t length = 0;
    int32_t skipped = 0;
    CutStatus cut{};
    rc = CutRecord(r, b, &record, &length, &skipped, &cut);
    if (rc == 11) break;
    const int32_t fileIndex = m_bSingleReader ? m_nSingleFile : r->item->FileIndex();
    ReadStatistics* file = m_bSingleReader ? nullptr : r->item->GetFileInfo();
    if (IsFatalRead(rc)) {
      CRowDesc* d = b.rows.Append();
      // Without a free entry the last one is taken over, so that the fatal code still reaches the
      // load.
      if (!d) d = b.rows.NthAt(b.rows.Count() - 1);
      *d = CRowDesc{};
      d->status = static_cast<uint32_t>(rc);
      d->fileIndex = fileIndex;
      d->file = file;
      break;
    }
    // Skipped records use up the row limit too: a record behind two empty ones costs 3.
    b.consumed += skipped + 1;
    rowsLeft -= skipped + 1;
    if (rc == 0 || rc == 64) {
      CutStatus st{};
      int rules = 0;
      const bool skip = script.ApplySkipIf(r->family, r->row) != 0;
      if (!skip) rules = script.ApplyFieldRules(r->family, r->row, &st, *r->scratch);
      if (skip || rules != 0) {
        if (skip || rules == kRulesPicture || rules < 0) {
          if (m_bSingleReader) {
            // With one shared reader several threads may count on the same InputFile, hence the
            // lock. Readers with their own part count in their item.
            CCritSectGuard g(m_StatsLock);
            InputFile* f = fileIndex >= 0 ? &m_L.m_Inputs[static_cast<size_t>(fileIndex)] : nullptr;
            if (skip) {
              ++m_L.m_nSkipIfTotal;
              if (f) ++f->nSkipIf;
            } else {
              ++m_L.m_nPictureTotal;
              if (f) ++f->nPicture;
            }
          } else if (skip) {
            r->item->CountSkipIf();
          } else {
            r->item->CountPictureReject();
          }
        }
        // The record gets no entry, so nothing refers to its text. Only the newest copy can be
        // given back, so this must happen before the next record is copied.
        b.arena.ReleaseLast();
        rc = 0;
        continue;
      }
    }
    CRowDesc* d = b.rows.Append();
    const int32_t at = b.rows.Count() - 1;
    *d = CRowDesc{};
    b.texts[static_cast<size_t>(at)] = {record, static_cast<int32_t>(length)};
    d->record = r->family->GetRecNum();
    // With base 1000, record 1005 is row 5 of its part.
    d->row = static_cast<int32_t>(d->record - r->base);
    d->file = file;
    d->fileIndex = fileIndex;
    if (rc != 0 && rc != 64) {
      d->status = static_cast<uint32_t>(rc);
      RowError e;
      // The cutter's own code is more precise than the mapped one, so it is preferred when there
      // is one.
      e.code = cut.nCode != 0 ? cut.nCode : rc;
      e.position = cut.nOffset;
      b.errors.Add(e);
      rc = 0;
      continue;
    }
    if (rc == 64) {
      d->status = CRowDesc::kCut;
      // Column -1 stands for a cut of the whole record; LoadChunk reports it with message 28
      // instead of 29.
      d->cutColumn = -1;
      d->cutLength = static_cast<int32_t>(length);
      d->columnLength = 8192;
    }
    rc = 0;
    RowError e;
    const int32_t code = ConvertRow(r, b, good, d, &e);
    if (code != 0) {
      // Keeps the cut mark beside the error code.
      d->status = (d->status & CRowDesc::kCut) | static_cast<uint32_t>(code);
      b.errors.Add(e);
    } else {
      // Moves on after a success only, so the next row overwrites the slots of a refused one and
      // the good rows lie without gaps.
      ++good;
    }
  }
  return rc;
}

// Evaluates the script's columns for one record and stores each in slot good. The first column
// that fails, with its replacement failing too, ends the row and fills e; the slots already
// written are left for the next row.
int32_t CTyldBuffer::ConvertRow(Reader* r, Buffer& b, int32_t good, CRowDesc* d, RowError* e) {
  CSyntBlock& script = *m_L.m_pScript;
  CColumnRow& cr = *r->columns;
  int32_t failed = 0;
  const bool evaluated = script.EvaluateRowColumns(cr, r->row, &failed);
  // Remembered so that the roundings of a row that fails later can be taken back: no warning is
  // given for a row that is not loaded.
  const size_t roundings = b.roundings.size();
  const int32_t desc = b.rows.Count() - 1;
  const bool columnLayout = m_nFuncCode != 0;
  int32_t code = 0;
  const int32_t count = std::min(static_cast<int32_t>(m_Columns.size()), script.Columns().Count());
  const uint8_t* trim = m_Trim.data();
  for (int32_t j = 0; j < count && code == 0; ++j) {
    const CScriptColumn* sc = script.Columns().Column(j);
    const RowColumn& c = m_Columns[static_cast<size_t>(j)];
    const DATA_DESC& layout = m_pDesc->layout[static_cast<size_t>(j)];
    char* slot = b.data + layout.offset + static_cast<int64_t>(good) * layout.width;
    uint32_t ec = 0;
    int32_t n = 0;
    const char* text = evaluated ? sc->GetText(cr, &n, &ec) : nullptr;
    ValueResult v;
    // Failed operands and other evaluation errors give 95, an overflow 97.
    code = !evaluated ? 95 : ec == kEvalOverflow ? 97 : ec != 0 ? 95 : 0;
    if (code == 0) code = ConvertColumnValue(c, columnLayout, text, n, trim, slot, &v);
    if (code != 0) {
      // The IF ERROR replacement, taken once.
      uint32_t ec2 = 0;
      int32_t n2 = 0;
      const char* alt = sc->GetErrorValue(cr, &ec2, &n2);
      // The conversion resets v, so a cut or rounding noted for the first value is forgotten. If
      // the replacement fails as well, the first code stands.
      if (alt && ec2 == 0 && ConvertColumnValue(c, columnLayout, alt, n2, trim, slot, &v) == 0) code = 0;
    }
    if (code != 0) {
      // A row whose operands failed fails at every column; it is told at the
      // column whose expression read the failing value.
      const int32_t at = !evaluated && j < failed && failed < count ? failed : j;
      e->code = code;
      e->column = at;
      e->columnName = m_Columns[static_cast<size_t>(at)].name;
      break;
    }
    // One cut is reported per row: that of the whole record if there was one, otherwise the first
    // column's.
    if (v.cut && !(d->status & CRowDesc::kCut)) {
      d->status |= CRowDesc::kCut;
      d->cutColumn = j;
      d->cutLength = v.fullLength;
      d->columnLength = c.length;
    }
    if (v.roundedFrom >= 0) b.roundings.push_back({desc, j, v.roundedFrom});
    r->widest[static_cast<size_t>(j)] = std::max(r->widest[static_cast<size_t>(j)], v.stored);
    if (columnLayout) {
      b.records[static_cast<size_t>(j)][static_cast<size_t>(good)] = static_cast<int32_t>(d->record);
      b.lengths[static_cast<size_t>(j)][static_cast<size_t>(good)] = v.stored;
    }
  }
  // Runs for refused rows too, because the loop is left with break and not with return.
  script.EndRowColumns(cr);
  if (code != 0) b.roundings.resize(roundings);
  return code;
}

// Gives the buffer of the last call back to the readers before it waits for the next, so pointers
// into the earlier chunk end here. Holding on to it could leave the readers without a buffer to
// fill.
int32_t CTyldBuffer::GetLoadBuffer() {
  if (m_bEnded) return -1;
  if (m_nHeld >= 0) m_ReadQueue.Add(Item(m_nHeld + 1), kPriority);
  m_nHeld = -1;
  int status = 0;
  void* m = m_LoadQueue.Get(status);
  // Back to an index from 0: entry 3 becomes buffer 2. The end mark -1 becomes -2 and so falls
  // under the same test as a failed queue.
  const int32_t n = status == 0 ? static_cast<int32_t>(reinterpret_cast<intptr_t>(m)) - 1 : -2;
  if (n < 0) {
    m_bEnded = true;
    return n;
  }
  m_nHeld = n;
  return n;
}

// Walks one buffer's entries in order, prints or keeps their messages, and returns the number of
// good rows, with their texts in *rows in slot order. The texts live in the buffer's arena and
// hold until the next call. At the end of input it returns 0 and sets m_bEndOfInput.
int32_t CTyldBuffer::LoadChunk(std::vector<const char*>* rows, int32_t* status) {
  CDataLoader& l = m_L;
  rows->clear();
  *status = 0;
  const int32_t held = GetLoadBuffer();
  if (held < 0) {
    LOADER_TRACE(kTraceInfo, "%s", "TYLDMT_LoadChunk(), no more chunks, setting pGLoader->m_in_eof = TRUE");
    l.m_bEndOfInput = true;
    // Taking the code clears it, so a failed start is reported once.
    if (int32_t fatal = m_nFatal.exchange(0)) {
      l.SetStatus(fatal);
      // A satellite without its stream has no rows: the load fails.
      if (fatal == 120) *status = fatal;
    }
    return 0;
  }
  Buffer& b = *m_Buffers[static_cast<size_t>(held)];
  if (l.m_nErrorIncrement < 0) l.m_nErrorIncrement = 1024;
  const bool one = m_nThreads == 1;
  size_t rounding = 0;
  int32_t good = 0;
  auto finish = [&](int32_t st) {
    // A negative limit means no limit and stays as it is; otherwise the consumed records, skipped
    // ones included, come off down to 0.
    if (l.m_nProcessRows >= 0) l.m_nProcessRows = std::max<int64_t>(0, l.m_nProcessRows - b.consumed);
    l.m_nRowsLoaded += good;
    if (l.m_ColumnCounters.size() < b.widest.size()) l.m_ColumnCounters.resize(b.widest.size(), 0);
    for (size_t j = 0; j < b.widest.size(); ++j)
      l.m_ColumnCounters[j] = std::max<int64_t>(l.m_ColumnCounters[j], b.widest[j]);
    *status = st;
    return good;
  };
  for (int32_t i = 0; i < b.rows.Count(); ++i) {
    const CRowDesc& d = *b.rows.NthAt(i);
    const int32_t code = d.Code();
    if (IsFatalRead(code)) {
      if (code == 66 && d.fileIndex >= 0) l.PrintMessage(true, 66, l.m_Inputs[static_cast<size_t>(d.fileIndex)].name);
      else if (code == 120) l.PrintMessage(true, 112, "The record stream of the planet loader broke off.");
      else l.PrintMessage(true, code);
      l.SetStatus(code);
      // Good rows before the failure are still counted and returned along with the fatal status.
      return finish(code);
    }
    // A lone thread delivers in input order, so the record's own number holds. With several,
    // buffers arrive in any order and the messages printed now use a running count.
    const int64_t number = one ? d.record : m_nDelivered + 1;
    ++m_nDelivered;
    const char* fileName =
        d.fileIndex >= 0 ? l.m_Inputs[static_cast<size_t>(d.fileIndex)].name.c_str() : l.m_CurrentInput.c_str();
    const TextPair& text = b.texts[static_cast<size_t>(i)];
    // Roundings are in entry order, so one index moving forward serves the whole buffer.
    for (; rounding < b.roundings.size() && b.roundings[rounding].desc <= i; ++rounding) {
      const Buffer::Rounding& w = b.roundings[rounding];
      if (w.desc != i || code != 0) continue;
      const RowColumn& c = m_Columns[static_cast<size_t>(w.column)];
      l.PrintMessage(true, 122, c.name, w.from, c.check.scale);
    }
    if (code != 0) {
      // The fill adds one error for each refused row, in the same order. It must be taken once per
      // refused row, or later rows would be reported with another row's column.
      const RowError* e = b.errors.Take();
      ++l.m_nErrors;
      l.SetStatus(code);  // a row not loaded decides the exit code
      if (d.file) ++d.file->rejected;
      else if (d.fileIndex >= 0) ++l.m_Inputs[static_cast<size_t>(d.fileIndex)].nRejected;
      const int32_t record = static_cast<int32_t>(d.record);
      if (code == 48 || code == 49 || code == 50 || code == 75 || code == 89) {
        if (code == 89) l.PrintMessage(true, 89, static_cast<uint64_t>(number));
        else l.PrintMessage(true, code);
        if (m_pPending) m_pPending->AddRowError(code, record);
      } else if (code >= 94 && code <= 98) {
        // Columns are counted from 1 in messages.
        const int32_t column = e ? e->column + 1 : 0;
        l.PrintMessage(true, code, static_cast<int32_t>(number), column, e ? e->columnName : std::string());
      } else {
        char message[512];
        MsgArg none[] = {MsgArg("")};
        // The text for the row's code becomes an argument of message 62, which adds the row number
        // and the file name.
        FormatMessageText(message, sizeof message, MessageText(code), none, 1);
        if (m_pPending) m_pPending->AddReadError(62, record, fileName, message);
        else l.PrintMessage(true, 62, static_cast<uint64_t>(number), fileName, message);
      }
      WriteRejectedRow(l, number, e, text.text, text.length, fileName, one);
      // A negative maximum means no limit. In a batch run reaching it ends the load with 43;
      // otherwise the user is asked, and a yes raises the limit: 50 with an increment of 1024
      // becomes 1074.
      if (l.m_nMaxErrors >= 0 && l.m_nErrors >= l.m_nMaxErrors) {
        if (l.m_bBatch) {
          l.PrintMessage(true, 90);
          fputs("\n", stderr);
          return finish(43);
        }
        l.PrintMessage(false, 43, l.m_nErrors);
        if (AskYesNo(l.m_nKeyFd) != 'Y') return finish(43);
        l.m_nMaxErrors += l.m_nErrorIncrement;
      }
      continue;
    }
    rows->push_back(text.text);
    ++good;
    if (d.status & CRowDesc::kCut) {
      // A cut value loads, and its warning decides the exit code (3) unless a
      // worse status does.
      l.SetStatus(d.cutColumn < 0 ? 28 : 29);
      if (d.cutColumn < 0) {
        if (m_pPending) m_pPending->AddRowError(28, static_cast<int32_t>(d.record));
        else l.PrintMessage(true, 28, static_cast<uint64_t>(number));
      } else {
        const RowColumn& c = m_Columns[static_cast<size_t>(d.cutColumn)];
        if (m_pPending)
          m_pPending->AddWidthWarning(29, static_cast<int32_t>(d.record), d.cutLength, c.name.c_str(), d.columnLength);
        else
          l.PrintMessage(true, 29, static_cast<uint64_t>(number), static_cast<uint32_t>(d.cutLength), c.name,
                         static_cast<uint32_t>(d.columnLength));
      }
    }
  }
  return finish(0);
}

// Counts the good rows of the buffer held now, so n matches the order of the rows from the last
// LoadChunk.
CTyldBuffer::CRowDesc* CTyldBuffer::HeldGood(int32_t n) {
  if (m_nHeld < 0) return nullptr;
  return m_Buffers[static_cast<size_t>(m_nHeld)]->rows.NthGood(n);
}

int64_t CTyldBuffer::GetRowRecordNumber(int32_t n) {
  CRowDesc* d = HeldGood(n);
  if (!d) return -1;
  // With separate parts the stored number is provisional and has to be mapped to the whole input
  // first.
  if (m_pPending) return m_nRecordBase + m_pPending->ToRecordNumber(static_cast<int32_t>(d->record));
  return d->record;
}

ReadStatistics* CTyldBuffer::GetRowFileInfo(int32_t n) {
  CRowDesc* d = HeldGood(n);
  return d ? d->file : nullptr;
}

char* CTyldBuffer::HeldData() { return m_nHeld >= 0 ? m_Buffers[static_cast<size_t>(m_nHeld)]->data : nullptr; }

const int32_t* CTyldBuffer::HeldRecordNumbers(int32_t column) {
  // These tables are allocated for column layout only; without them or without a held buffer the
  // result is null.
  if (m_nHeld < 0 || m_nFuncCode == 0) return nullptr;
  return m_Buffers[static_cast<size_t>(m_nHeld)]->records[static_cast<size_t>(column)].data();
}

const int32_t* CTyldBuffer::HeldLengths(int32_t column) {
  if (m_nHeld < 0 || m_nFuncCode == 0) return nullptr;
  return m_Buffers[static_cast<size_t>(m_nHeld)]->lengths[static_cast<size_t>(column)].data();
}

// Does its work once; later calls, the destructor's included, return at once. The threads are
// joined first, because the replay needs the row ranges they report when they end.
void CTyldBuffer::Stop() {
  if (m_bStopped) return;
  m_bStopped = true;
  // Readers waiting for a buffer end; one filling finishes its buffer first.
  m_ReadQueue.Close();
  m_Threads.WaitForAll();
  if (m_pSplitter) m_pSplitter->Finish(m_L);
  if (m_pWhole) m_pWhole->Finish(m_L);
  if (m_pPending) ReplayPending();
  m_pPending.reset();
  m_pSplitter.reset();
  m_pWhole.reset();
}

void CTyldBuffer::ReplayPending() {
  CDataLoader& l = m_L;
  // Records are written as buffers arrive; they are told in input order.
  struct Kept {
    int64_t record;
    int32_t code, value1, value2;
    std::string text[3];
  };
  std::vector<Kept> kept;
  PendingError e;
  for (bool any = m_pPending->First(&e); any; any = m_pPending->Next(&e)) {
    // Texts are copied, so sorting and printing do not depend on what e points to.
    Kept k{m_nRecordBase + e.row, e.code, e.value1, e.value2, {}};
    for (int i = 0; i < 3; ++i)
      if (e.text[i]) k.text[i].assign(e.text[i], static_cast<size_t>(e.length[i]));
    kept.push_back(std::move(k));
  }
  if (kept.empty()) return;
  // Stable, so several messages for one record keep the order in which they were noted.
  std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.record < b.record; });
  printf("\n");
  fflush(stdout);
  for (const Kept& k : kept) {
    const uint64_t r = static_cast<uint64_t>(k.record);
    // Row codes become message numbers here: 96, like 49, is told as message 83. Codes without a
    // case print nothing.
    switch (k.code) {
      case 28: l.PrintMessage(true, 28, r); break;
      case 29:
        l.PrintMessage(true, 29, r, static_cast<uint32_t>(k.value1), k.text[0], static_cast<uint32_t>(k.value2));
        break;
      case 46: l.PrintMessage(true, 80, r); break;
      case 47:
      case 94: l.PrintMessage(true, 81, r); break;
      case 48:
      case 95: l.PrintMessage(true, 82, r); break;
      case 49:
      case 96: l.PrintMessage(true, 83, r); break;
      case 50: l.PrintMessage(true, 84, r); break;
      case 61: l.PrintMessage(true, 86, r, 13, "UNKNOWN ERROR"); break;
      case 73: l.PrintMessage(true, 73, r); break;
      case 62: l.PrintMessage(true, 62, r, k.text[1], k.text[2]); break;
      case 75:
      case 98: l.PrintMessage(true, 85, r); break;
      default: break;
    }
  }
}

// ------------------------------------------------------------ the entries

int32_t TYLDMT_Init(CDataLoader& l, int32_t funcCode, int64_t rowsPerBuffer, LoadDescriptors* d,
                    const std::vector<LoadColumn>& columns) {
  // Columns and layout are read by the same index, so their counts must agree.
  if (!l.m_pScript || columns.size() != d->layout.size()) return 114;
  CSyntBlock& script = *l.m_pScript;
  std::vector<RowColumn> checks;
  for (size_t j = 0; j < columns.size(); ++j) {
    const LoadColumn& c = columns[j];
    const DATA_DESC& layout = d->layout[j];
    // A target length of 0 or less falls back to the column's own length.
    RowColumn rc = RowColumnOf(layout, c.type, c.length, c.targetLength > 0 ? c.targetLength : c.length);
    // The table may have more columns than the script; those beyond it have no expression to bind.
    if (static_cast<int32_t>(j) < script.Columns().Count()) {
      CScriptColumn* sc = script.Columns().Column(static_cast<int32_t>(j));
      const uint32_t kind = KindOfClass(rc.check.typeClass);
      uint32_t mask = 0;
      if (!sc->BindType(static_cast<int32_t>(j), kind, c.length, &mask)) {
        char text[512];
        snprintf(text, sizeof text, "Data type <%s> can't be assigned to column \"%s\". Expected <%s>.\n",
                 KindName(mask), sc->Name(), KindName(kind));
        fputs(text, stderr);
        if (l.m_pErrorLog) fputs(text, l.m_pErrorLog);
        // Left before the previous buffer is touched and before any thread is started.
        return -1;
      }
    }
    checks.push_back(std::move(rc));
  }
  // Deleting the old buffer stops its threads before new ones start.
  delete pGTyldBuffer;
  pGTyldBuffer = new CTyldBuffer(l, funcCode, rowsPerBuffer, d, std::move(checks));
  const int32_t mode = l.m_pPart && l.m_pPart->planet() ? 1 : l.m_bSatellite ? 2 : 0;
  // Must come before StartThread, whose threads read the mode as soon as they run.
  pGTyldBuffer->SetMode(mode);
  LOADER_TRACE(kTraceInfo, "%s",
               mode == 1 ? "TYLDMT_Init( ) Planet mode" : mode == 2 ? "TYLDMT_Init( ) Satellite mode" : "TYLDMT_Init( ) normal mode");
  return pGTyldBuffer->StartThread(l.m_nReadThreads, l.m_nProcessRows);
}

int32_t TYLDMT_LoadChunk(CDataLoader& l, std::vector<const char*>* rows, int32_t* status) {
  // Without a buffer the caller sees a plain end of input.
  if (!pGTyldBuffer) {
    rows->clear();
    *status = 0;
    l.m_bEndOfInput = true;
    return 0;
  }
  return pGTyldBuffer->LoadChunk(rows, status);
}

int64_t GetRowRecordNumber(int32_t n) { return pGTyldBuffer ? pGTyldBuffer->GetRowRecordNumber(n) : -1; }
ReadStatistics* GetRowFileInfo(int32_t n) { return pGTyldBuffer ? pGTyldBuffer->GetRowFileInfo(n) : nullptr; }

void TYLDMT_Done(CDataLoader&) {
  if (!pGTyldBuffer) return;
  CTyldBuffer* b = pGTyldBuffer;
  // Joins the threads and prints the kept messages. A second call finds no buffer and returns.
  b->Stop();
  pGTyldBuffer = nullptr;
  delete b;
}

int32_t TyldApiInit(CDataLoader& l, int64_t rowsPerChunk, const std::vector<LoadColumn>& columns,
                    const std::vector<TableHeaderColumn>* table, bool layoutFlag, bool rowWise) {
  const int32_t threads = std::clamp(l.m_nReadThreads, 1, kMaxBuffers);
  gDescriptors = std::make_unique<LoadDescriptors>();
  // Asks for as many chunks as StartThread can need: two for one thread, otherwise one each.
  // StartThread may lower the thread count later, but it does not raise it, so the chunks suffice.
  if (BuildLoadDescriptors(gDescriptors.get(), columns, table, layoutFlag, rowWise, rowsPerChunk,
                           threads == 1 ? 2 : threads) != 0) {
    gDescriptors.reset();
    return 8;
  }
  return TYLDMT_Init(l, layoutFlag ? 1 : 0, rowsPerChunk, gDescriptors.get(), columns);
}

int32_t TyldApiGetChunk(CDataLoader& l, sqlda* values, std::vector<const char*>* rows, int32_t* status) {
  int32_t n = TYLDMT_LoadChunk(l, rows, status);
  // At the end of input no buffer is held, so values stays as it was.
  if (pGTyldBuffer && gDescriptors && values && pGTyldBuffer->HeldData())
    BindChunk(*gDescriptors, pGTyldBuffer->HeldData(), values);
  return n;
}

void TyldDriverDone(CDataLoader& l) {
  // The threads write into the descriptors' chunks, so they are stopped before the memory goes.
  TYLDMT_Done(l);
  gDescriptors.reset();
}

LoadDescriptors* TyldApiDescriptors() { return gDescriptors.get(); }

}  // namespace loader
