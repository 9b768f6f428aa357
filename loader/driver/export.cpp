// EXPORT: the script's SELECT run on the server, its rows written by the
// record program into a file or a named pipe.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "client/library/engapi.h"
#include "loader/driver/driver.h"
#include "loader/driver/units.h"
#include "loader/script/script.h"

namespace loader {

namespace {

constexpr int64_t kSelectBufferSize = 1048576;

// These types are right-aligned in a fixed-width field by WriteRow; the others start at the left.
bool Numeric(int32_t t) {
  return t == CORVANE_TYPE_SMALLINT || t == CORVANE_TYPE_INTEGER || t == CORVANE_TYPE_DOUBLE ||
         t == CORVANE_TYPE_DECIMAL || t == CORVANE_TYPE_REAL || t == CORVANE_TYPE_BIGINT;
}
// Values of these types arrive with a four-byte length in front of the data, so binding, buffer
// size and ValueBytes treat them apart from the types fetched as text.
bool Counted(int32_t t) { return t == CORVANE_TYPE_VARCHAR || t == CORVANE_TYPE_VARBINARY; }

// The text a column is fetched as (the fetch layout).
int32_t FetchWidth(int32_t type, int32_t length, const LoaderSession& s) {
  switch (type) {
    case CORVANE_TYPE_SMALLINT: return 7;
    case CORVANE_TYPE_INTEGER: return 12;
    case CORVANE_TYPE_DOUBLE:
    case CORVANE_TYPE_TIMESTAMP: return 26;
    case CORVANE_TYPE_DATE: {
      // The session's date picture sets the width, and 10 holds a four-digit year, month and day
      // with separators when there is none. The bounded length also covers a picture that fills
      // its array without a NUL.
      size_t n = strnlen(s.net.szDatePicture, sizeof s.net.szDatePicture);
      return n ? static_cast<int32_t>(n) : 10;
    }
    case CORVANE_TYPE_TIME: {
      size_t n = strnlen(s.net.szTimePicture, sizeof s.net.szTimePicture);
      return n ? static_cast<int32_t>(n) : 8;
    }
    case CORVANE_TYPE_DECIMAL: {
      // A decimal's length is precision times 256 plus scale: DECIMAL(10,2) comes as 2562, which
      // gives p 10, sc 2 and a width of 13. With p equal to sc, as in DECIMAL(5,5), one more
      // position is taken, here 9 in all.
      int32_t p = length / 256, sc = length % 256;
      return p == sc ? p + 4 : p + 3;
    }
    case CORVANE_TYPE_REAL: return 17;
    case CORVANE_TYPE_BIGINT: return 20;
    default: return length;
  }
}

// The width a record field is checked against (-1: not checked).
int32_t DisplayWidth(int32_t type, int32_t length) {
  switch (type) {
    case CORVANE_TYPE_SMALLINT: return 7;
    case CORVANE_TYPE_INTEGER: return 12;
    case CORVANE_TYPE_DOUBLE: return 24;
    case CORVANE_TYPE_CHAR:
    case CORVANE_TYPE_VARCHAR: return length;
    case CORVANE_TYPE_DECIMAL: {
      // One position less than FetchWidth gives: DECIMAL(10,2) is checked against 12 though it is
      // fetched into 13.
      int32_t p = length / 256, sc = length % 256;
      return p == sc ? p + 3 : p + 2;
    }
    case CORVANE_TYPE_REAL: return 17;
    case CORVANE_TYPE_BIGINT: return 20;
    case CORVANE_TYPE_VARBINARY: return 8192;
    default: return -1;
  }
}

std::string TrimRight(const char* name, size_t size) {
  size_t n = strnlen(name, size);
  while (n > 0 && name[n - 1] == ' ') --n;
  return std::string(name, n);
}

// The output buffer over the target (descriptor or pipe).
struct Output {
  CDataLoader& l;
  std::vector<char> buffer;
  size_t used = 0;
  int32_t Flush() {
    if (used == 0) return 0;
    int64_t n;
    // An open pipe takes precedence over the descriptor. Anything but a complete pipe write is
    // status 79; a failed file write is 13.
    if (l.m_Pipe.fd >= 0) {
      n = WritePipe(&l.m_Pipe, buffer.data(), static_cast<int64_t>(used));
      if (n != static_cast<int64_t>(used)) return 79;
    } else {
      size_t done = 0;
      // A write may take part of the bytes, so the loop goes on from where it stopped; one broken
      // off by a signal is repeated.
      while (done < used) {
        ssize_t w = write(l.m_hOutput, buffer.data() + done, used - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return 13;
        done += static_cast<size_t>(w);
      }
    }
    used = 0;
    return 0;
  }
  int32_t Put(const char* p, size_t n) {
    while (n > 0) {
      // A full buffer is flushed only when more bytes come. With 10 bytes of room and 8 used, a
      // text of 5 goes in as 2, a flush, then 3. The buffer must not be empty in size, or this
      // loop would never advance.
      if (used == buffer.size()) {
        int32_t rc = Flush();
        if (rc) return rc;
      }
      size_t k = n < buffer.size() - used ? n : buffer.size() - used;
      memcpy(buffer.data() + used, p, k);
      used += k;
      p += k;
      n -= k;
    }
    return 0;
  }
  int32_t Byte(char c) { return Put(&c, 1); }
  int32_t Blanks(size_t n) {
    static const char kBlanks[64] = "                                                               ";
    while (n > 0) {
      // The last of the 64 array bytes is the terminating NUL, so one turn copies at most 63.
      size_t k = n < 63 ? n : 63;
      if (int32_t rc = Put(kBlanks, k)) return rc;
      n -= k;
    }
    return 0;
  }
};

struct Column {
  std::string name;
  int32_t type = 0, length = 0, width = 0;
  // Bound by address for the fetch; a negative value after it means the column is null in this
  // row.
  int32_t indicator = 0;
  // Eight-byte elements keep the area aligned for the length in front of counted values.
  std::vector<uint64_t> value;
};

int64_t ExportSeconds() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec;
}

// A value's bytes as the writer takes them: counted types their count,
// others the text up to a NUL; the client pads fetched texts with blanks,
// which for types other than CHAR are dropped (the text ends there).
void ValueBytes(const Column& c, const char** p, size_t* n) {
  const char* d = reinterpret_cast<const char*>(c.value.data());
  // A negative length is taken as an empty value, since the cast to size_t would otherwise make it
  // huge.
  if (Counted(c.type)) {
    int32_t len;
    memcpy(&len, d, 4);
    *p = d + 4;
    *n = static_cast<size_t>(len < 0 ? 0 : len);
    return;
  }
  *p = d;
  *n = strnlen(d, static_cast<size_t>(c.width));
}

// The program is a list of words: 257 writes the next field and then the byte in the following
// word, 258 writes it in the width given by the following word, 255 ends the record, and other
// words are literal bytes. Two CSV columns are 257, comma, 257, newline, 255. Status 18 means that
// program, fields and columns do not fit together.
int32_t WriteRow(CDataLoader& l, Output& out, const std::vector<Column>& cols, const std::vector<uint32_t>& program,
                 std::string& quoted) {
  size_t field = 0;
  const std::vector<ExportField>& fields = l.m_ExportFields;
  for (size_t k = 0; k < program.size();) {
    uint32_t w = program[k++];
    if (w == 255) {
      // The program must have used up the fields as far as there are columns; a leftover one means
      // a record with data missing.
      if (field < fields.size() && field < cols.size()) return 18;
      return 0;
    }
    if (w != 257 && w != 258) {
      if (int32_t rc = out.Byte(static_cast<char>(w & 0xFF))) return rc;
      continue;
    }
    uint32_t arg = k < program.size() ? program[k++] : 0;
    if (field >= fields.size()) return 18;
    const ExportField& f = fields[field++];
    if (f.column < 0) return 18;
    const Column& c = cols[static_cast<size_t>(f.column)];
    const bool isNull = c.indicator < 0;
    const char* p = nullptr;
    size_t n = 0;
    int32_t rc;
    if (w == 257) {
      // A null puts out the indicator or nothing, and the delimiter still follows below, so later
      // fields keep their place.
      if (isNull) {
        rc = l.m_bNullIndicator ? out.Put(l.m_NullIndicator.data(), l.m_NullIndicator.size()) : 0;
      } else {
        ValueBytes(c, &p, &n);
        // Numbers, dates and times were fetched as blank-padded text and lose the blanks at both
        // ends. CHAR keeps its leading blanks, and counted values are written exactly as long as
        // their count.
        if (c.type != CORVANE_TYPE_CHAR && !Counted(c.type)) {
          while (n > 0 && isspace(static_cast<unsigned char>(*p))) ++p, --n;
          while (n > 0 && p[n - 1] == ' ') --n;
        }
        if (c.type == CORVANE_TYPE_CHAR)
          while (n > 0 && (p[n - 1] == 0 || l.m_CharClass[static_cast<unsigned char>(p[n - 1])])) --n;
        // Comma, quote, newline and a carriage return followed by a newline force quotes, with
        // inner quotes doubled: the three characters a"b are written as "a""b". A null indicator
        // does not pass through here.
        bool quote = false;
        if (l.m_bCsv)
          for (size_t i = 0; i < n && !quote; ++i)
            quote = p[i] == ',' || p[i] == '"' || p[i] == '\n' || (p[i] == '\r' && i + 1 < n && p[i + 1] == '\n');
        if (quote) {
          quoted.assign(1, '"');
          for (size_t i = 0; i < n; ++i) {
            if (p[i] == '"') quoted.push_back('"');
            quoted.push_back(p[i]);
          }
          quoted.push_back('"');
          rc = out.Put(quoted.data(), quoted.size());
        } else {
          rc = out.Put(p, n);
        }
      }
      if (rc == 0) rc = out.Byte(static_cast<char>(arg & 0xFF));
    } else {
      const size_t width = arg;
      // An indicator longer than the field is cut to it, and the fill at the end of this branch
      // makes up the rest, so a null takes the same width as a value.
      if (isNull) {
        n = l.m_bNullIndicator ? l.m_NullIndicator.size() : 0;
        if (n > width) n = width;
        rc = out.Put(l.m_NullIndicator.data(), n);
      } else {
        ValueBytes(c, &p, &n);
        if (Numeric(c.type)) {
          // Right-aligned: the text's trailing blanks go to the front; a
          // field narrower than the text loses leading blanks only.
          size_t end = n;
          while (end > 0 && p[end - 1] == ' ') --end;
          // Take a fetched text of two blanks, 42 and three blanks, so n is 7, in a field of 5:
          // lead is 2, d is 2 and shown is 5, which writes three blanks and then 42.
          size_t lead = 0;
          while (lead < end && p[lead] == ' ') ++lead;
          const size_t d = end - lead;
          size_t shown = n <= width ? n : width;
          if (d > shown) shown = d > width ? width : d;
          rc = out.Blanks(shown - (d < shown ? d : shown));
          if (rc == 0) rc = out.Put(p + lead, d < shown ? d : shown);
          n = shown;
        } else {
          // Left-aligned types lose their end when the field is too narrow.
          if (n > width) n = width;
          rc = out.Put(p, n);
        }
      }
      if (rc == 0 && n < width) rc = out.Blanks(width - n);
    }
    if (rc) return rc;
  }
  return 0;
}

}  // namespace

// The SELECT after the record description: 0 with the text, 3, 4 or 5.
int32_t ExtractSelectText(const char* text, int64_t length, int64_t from, std::string* out) {
  // Status 3 is a text that reaches the buffer size, 4 one of blanks only, 5 a missing closing
  // brace or an unclosed quote. The scan starts at from, which Export sets to the script's query
  // position.
  out->clear();
  int64_t i = from;
  bool ended = false;
  while (i < length) {
    char c = text[i];
    if (c == '}') {
      ended = true;
      break;
    }
    // The statement ends at the semicolon, but the closing brace must still follow; without it the
    // result is 5.
    if (c == ';') {
      while (i < length && text[i] != '}') ++i;
      ended = i < length;
      break;
    }
    // The comment is dropped but its newline is not, and becomes a blank on the next turn, so the
    // words on both sides stay apart.
    if (c == '-' && i + 1 < length && text[i + 1] == '-') {
      while (i < length && text[i] != '\n') ++i;
      continue;
    }
    // A literal is copied whole, so a brace, semicolon or double dash inside it ends nothing. A
    // doubled quote reads as two literals side by side: 'it''s' is copied as 'it' and 's', which
    // gives the same text.
    if (c == '\'') {
      int64_t j = i + 1;
      while (j < length && text[j] != '\'') ++j;
      if (j >= length) break;
      out->append(text + i, static_cast<size_t>(j - i + 1));
      i = j + 1;
    } else {
      out->push_back(isspace(static_cast<unsigned char>(c)) ? ' ' : c);
      ++i;
    }
    if (static_cast<int64_t>(out->size()) >= kSelectBufferSize) return 3;
  }
  if (!ended) return 5;
  size_t b = out->find_first_not_of(' ');
  if (b == std::string::npos) return 4;
  return 0;
}

int32_t OpenExportTarget(CDataLoader& l) {
  int32_t status = CheckExportOptions(l);
  if (status != 0) return status;
  if (l.m_Inputs.empty()) return 39;
  l.m_CurrentInput = l.m_Inputs[0].name;
  const char* name = l.m_CurrentInput.c_str();
  // REVERSE_PIPE in the environment, whatever its value, makes the loader connect to an existing
  // pipe instead of creating one and waiting for the reader.
  if (l.m_bInputPipe) {
    int32_t rc = getenv("REVERSE_PIPE") ? ConnectToPipe(&l.m_Pipe, name, &l.m_RunFlags, kPipeWrite)
                                        : CreatePipeAndWait(&l.m_Pipe, name, &l.m_RunFlags, kPipeWrite);
    if (rc == 0) return 0;
  } else {
    // A file already there is emptied here, and a new one is readable and writable by its owner
    // only.
    l.m_hOutput = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (l.m_hOutput >= 0) return 0;
  }
  l.PrintMessage(true, 10, name);
  return 10;
}

int32_t Export(CDataLoader& l) {
  l.m_nRowsRead = 0;
  l.m_nErrors = 0;
  int32_t status = TYLD_EngApiLogin(l);
  if (status != 0) return status < 0 ? 102 : status;
  LoaderSession& s = *l.m_pSession;
  CSyntBlock& script = *l.m_pScript;
  std::string sql;
  status = ExtractSelectText(script.ScriptText(), script.ScriptTextLength(), script.GetQueryPosition(), &sql);
  if (status != 0) return status;
  int32_t query = EngApiPrepare(&s.ca, sql.c_str());
  if (query < 0) {
    l.PrintApiError(query, s.ca.szSQLState, s.ca.szError, sql.c_str());
    return 102;
  }
  std::vector<Column> cols;
  std::vector<uint64_t> areaStore, targetStore;
  // Worked on as a copy, because a CSV export replaces the program with one built from the
  // selected columns.
  std::vector<uint32_t> program = l.m_ExportProgram;
  const int32_t n = s.ca.nColumns;
  status = 0;
  std::string quoted;
  int64_t lastProgress = 0, chunkStart = ExportSeconds(), runStart = chunkStart;
  // The block runs once; break leads each failure inside it to the common end, where the query is
  // closed, the session logged out and the output closed.
  do {
    if (!l.m_bCsv && static_cast<int64_t>(l.m_ExportFields.size()) > n) {
      fputs("Number of fields specified exceeds number of columns selected\n", stderr);
      l.PrintMessage(true, 40);
      status = 40;
      break;
    }
    // Dividing by 8 and adding 1 always covers the size: 100 bytes become 13 words, or 104 bytes.
    // The words also align the descriptor, and zeros clear it.
    areaStore.assign(SQLDASIZE(n) / 8 + 1, 0);
    auto* area = reinterpret_cast<sqlda*>(areaStore.data());
    area->sqln = n;
    int32_t rc = EngApiDescribeColumns(&s.ca, static_cast<uint32_t>(query), area);
    if (rc < 0) {
      l.PrintApiError(rc, s.ca.szSQLState, s.ca.szError, sql.c_str());
      status = 102;
      break;
    }
    // The smaller count keeps the loop inside both the described variables and the area allocated
    // for n of them.
    const int32_t count = area->sqld < n ? area->sqld : n;
    cols.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
      const sqlvar& v = area->sqlvar[i];
      Column& c = cols[static_cast<size_t>(i)];
      c.name = TrimRight(v.sqlname, sizeof v.sqlname);
      c.type = v.sqltype;
      c.length = v.sqllen;
      c.width = Counted(c.type) ? c.length : FetchWidth(c.type, c.length, s);
    }
    if (!l.m_bCsv) {
      // Fields find their column by name without regard to case, so two columns of one name could
      // not be told apart.
      bool dup = false;
      for (size_t i = 0; i < cols.size() && !dup; ++i)
        for (size_t j = i + 1; j < cols.size() && !dup; ++j) dup = strcasecmp(cols[i].name.c_str(), cols[j].name.c_str()) == 0;
      if (dup) {
        fputs("Selected columns contain duplicates\n", stderr);
        l.PrintMessage(true, 40);
        status = 40;
        break;
      }
      bool unmapped = false;
      for (ExportField& f : l.m_ExportFields) {
        f.column = -1;
        for (size_t i = 0; i < cols.size(); ++i)
          if (strcasecmp(f.name.c_str(), cols[i].name.c_str()) == 0) f.column = static_cast<int32_t>(i);
        unmapped = unmapped || f.column < 0;
      }
      if (unmapped) {
        fputs("Field specified doesn't map to selected columns\n", stderr);
        l.PrintMessage(true, 40);
        status = 40;
        break;
      }
    }
    rc = EngApiExecute(&s.ca, static_cast<uint32_t>(query), nullptr);
    if (rc < 0) {
      l.PrintApiError(rc, s.ca.szSQLState, s.ca.szError, sql.c_str());
      status = 102;
      break;
    }
    targetStore.assign(SQLDASIZE(count) / 8 + 1, 0);
    auto* target = reinterpret_cast<sqlda*>(targetStore.data());
    target->sqln = target->sqld = count;
    for (int32_t i = 0; i < count; ++i) {
      Column& c = cols[static_cast<size_t>(i)];
      sqlvar& t = target->sqlvar[i];
      // Asking for CHAR makes the client deliver numbers, dates and times as text, which is why
      // FetchWidth gives text widths.
      t.sqltype = Counted(c.type) ? c.type : CORVANE_TYPE_CHAR;
      t.sqllen = c.width;
      // A width of 7 gives (7 + 4) / 8 + 2, or 3 words: room for the length in front, the value
      // and spare zero bytes.
      c.value.assign(static_cast<size_t>(c.width + 4) / 8 + 2, 0);
      // The descriptor now points into cols, so the vector and its value buffers must keep their
      // places until the last fetch.
      t.sqldata = c.value.data();
      t.sqlind = &c.indicator;
    }
    if (l.m_bCsv) {
      l.m_ExportFields.clear();
      // Three columns give 257, comma, 257, comma, 257, newline, 255, with one field for each
      // column in select order.
      program.clear();
      for (int32_t i = 0; i < count; ++i) {
        l.m_ExportFields.push_back({cols[static_cast<size_t>(i)].name, 0, i});
        program.push_back(257);
        program.push_back(i + 1 < count ? ',' : '\n');
      }
      program.push_back(255);
    }
    // Every selected column needs its field; widths are compared.
    for (size_t i = 0; i < cols.size() && status == 0; ++i) {
      ExportField* f = nullptr;
      for (ExportField& e : l.m_ExportFields)
        if (strcasecmp(e.name.c_str(), cols[i].name.c_str()) == 0) f = &e;
      if (!f) {
        l.PrintMessage(true, 14, MessageText(63));
        l.m_nReportedStatus = 14;
        status = 14;
        break;
      }
      f->column = static_cast<int32_t>(i);
      const int32_t display = DisplayWidth(cols[i].type, cols[i].length);
      // Fields without a width, types without a display width and VARBINARY are not compared.
      if (f->width <= 0 || display < 0 || cols[i].type == CORVANE_TYPE_VARBINARY) continue;
      if (cols[i].type == CORVANE_TYPE_VARCHAR) {
        // A wider field is no loss for VARCHAR or DECIMAL, so only a narrower one is reported.
        // Other types are reported on any difference: INTEGER displays in 12, so both 10 and 15
        // give message 45. The export goes on in either case.
        if (f->width < display) {
          l.PrintMessage(true, 45, f->width, display);
          l.SetStatus(45);
        }
      } else if (f->width != display && !(cols[i].type == CORVANE_TYPE_DECIMAL && f->width >= display)) {
        l.PrintMessage(false, 45, f->width, display);
        l.SetStatus(45);
      }
    }
    if (status != 0) break;
    Output out{l, std::vector<char>(static_cast<size_t>(l.m_nBufferSize > 0 ? l.m_nBufferSize : 65536)), 0};
    while (l.m_nRowsRead < l.m_nProcessRows && !(l.m_RunFlags.load() & kRunInterrupt)) {
      rc = EngApiFetch(&s.ca, static_cast<uint32_t>(query), target, 0, 0, 1);
      if (rc < 0) {
        l.PrintApiError(rc, s.ca.szSQLState, s.ca.szError, sql.c_str());
        status = 30;
        break;
      }
      // Code 100 is SQL's end of rows.
      if (rc == 100 || target->sqlrows < 1) break;
      ++l.m_nRowsRead;
      status = WriteRow(l, out, cols, program, quoted);
      if (status != 0) break;
      // Set after the write, so when WriteRow fails the row counts as read but not as output.
      l.m_nRowsOutput = l.m_nRowsRead;
      if (l.m_nRowsRead % 10000 == 0) {
        l.PrintMessageOut(false, 67, l.m_nRowsRead);
        lastProgress = l.m_nRowsRead;
        if (l.m_pTimingFile) fprintf(l.m_pTimingFile, "chunk EXPORTed in %ld seconds\n", static_cast<long>(ExportSeconds() - chunkStart));
        chunkStart = ExportSeconds();
      }
    }
    // Rows still in the buffer are written even after a failed fetch; a flush error does not
    // replace an earlier status.
    if (int32_t rc2 = out.Flush(); rc2 != 0 && status == 0) status = rc2;
    // At 20000 rows the last progress message already gave the total; at 20001 this one is needed.
    if (lastProgress < l.m_nRowsRead) {
      l.PrintMessageOut(false, 67, l.m_nRowsRead);
      if (l.m_pTimingFile)
        fprintf(l.m_pTimingFile, "final chunk EXPORTed in %ld seconds\n", static_cast<long>(ExportSeconds() - chunkStart));
    }
    fputs("\n", stdout);
    if (l.m_pTimingFile) fprintf(l.m_pTimingFile, "\nEXPORT done in %ld seconds\n", static_cast<long>(ExportSeconds() - runStart));
  } while (false);
  // Output returns these two statuses without a message of its own, so it is printed here once.
  if (status == 13 || status == 79) l.PrintMessage(true, status);
  if (status == 13 || status == 79) l.m_nReportedStatus = status;
  EngApiQend(&s.ca, static_cast<uint32_t>(query));
  TYLD_EngApiLogout(l);
  if (l.m_hOutput >= 0) {
    close(l.m_hOutput);
    l.m_hOutput = -1;
  }
  // An interrupt outranks whatever status the loop ended with.
  return (l.m_RunFlags.load() & kRunInterrupt) ? 12 : status;
}

}  // namespace loader
