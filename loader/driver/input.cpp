// Around a row-reading operation: opening the input and its reject files,
// skipping IGNORE bytes, the preview, finishing a three-phase load, the
// statistics and closing.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "loader/base/base.h"
#include "loader/driver/driver.h"
#include "loader/driver/units.h"

namespace loader {

namespace {

// stat follows symbolic links, so a dangling link counts as missing. So does a path that stat
// cannot reach for another reason, such as a folder without search permission.
bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// One key from fd: raw and without echo on a terminal.
int ReadKey(int fd) {
  struct termios old;
  bool tty = isatty(fd) && tcgetattr(fd, &old) == 0;
  if (tty) {
    struct termios raw = old;
    // In canonical mode the terminal holds input back until Enter. With ICANON off, VMIN 1 and
    // VTIME 0, read blocks until a single byte is there and then returns it.
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &raw);
  }
  unsigned char c = 0;
  ssize_t n;
  do n = read(fd, &c, 1);
  while (n < 0 && errno == EINTR);
  // The saved settings go back before the result is looked at, so the terminal gets its echo and
  // line editing back on end of input and read errors too.
  if (tty) tcsetattr(fd, TCSANOW, &old);
  // The byte is unsigned, so a key gives 0 to 255 and cannot be mistaken for the -1 of end of
  // input or a failed read.
  return n == 1 ? c : -1;
}

// The three-phase target file: its name, not there yet, in a folder that is.
int32_t CheckTargetFile(CDataLoader& l) {
  if (l.m_nFuncCode != 1 || (l.m_op_code != A_IMPORT && l.m_op_code != A_ODBCIMPORT)) return 0;
  // A name already set wins; the DCL/KVF configuration entry is only asked when there is none. If
  // both are empty there is no target file to check and the result is 0.
  if (l.m_target_filename.empty()) {
    char value[kCliIniArgSize];
    if (CliConfigGetString(value, "DCL", "KVF") > 0) l.m_target_filename = value;
  }
  const std::string& t = l.m_target_filename;
  if (t.empty()) return 0;
  // An existing target gives 99 without a message here, unlike 103 below, which is printed on the
  // spot.
  if (Exists(t)) return 99;
  size_t slash = t.rfind('/');
  // The folder part: "out.kvf" gives ".", "/out.kvf" gives "/", and "/data/out.kvf" gives "/data".
  // The root needs its own case because cutting at slash 0 would leave an empty path.
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : t.substr(0, slash);
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    l.PrintMessage(true, 103, t);
    return 103;
  }
  return 0;
}

}  // namespace

// Keys other than y and n, in either case, are swallowed and the loop reads on. End of input also
// returns 'N', so a caller that must tell it from a typed N passes ended.
char AskYesNo(int fd, bool* ended) {
  if (ended) *ended = false;
  for (;;) {
    int c = ReadKey(fd);
    if (c < 0) {
      c = 'N';  // no one to answer: the safe answer
      if (ended) *ended = true;
    }
    c = c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
    if (c == 'Y' || c == 'N') {
      fputs("\n", stdout);
      return static_cast<char>(c);
    }
  }
}

void WaitForKey(int fd) { ReadKey(fd); }

// The kept files stay in their order, so after this m_Inputs[0] is the first file that exists. The
// list can end up empty, which OpenInput turns into status 66.
void DropMissingFiles(CDataLoader& l) {
  std::vector<InputFile> kept;
  for (InputFile& f : l.m_Inputs) {
    if (Exists(f.name)) kept.push_back(std::move(f));
    else l.PrintMessage(true, 66, f.name);
  }
  l.m_Inputs = std::move(kept);
}

int32_t SkipIgnoredBytes(CDataLoader& l) {
  struct stat st;
  // A seek needs a seekable descriptor: standard input fed from a pipe fails here and gives 33.
  if (fstat(l.m_hInput, &st) != 0 || lseek(l.m_hInput, static_cast<off_t>(l.m_nIgnoreBytes), SEEK_SET) < 0)
    return 33;
  l.PrintMessageOut(false, 57, l.m_nIgnoreBytes);
  // lseek goes past the end of a file without an error, so the size test is what notices a short
  // file. Ignoring 120 bytes of a 100-byte file gives 11; ignoring exactly 100 gives 0.
  return st.st_size < l.m_nIgnoreBytes ? 11 : 0;
}

int32_t OpenRejectFiles(CDataLoader& l) {
  l.m_RejectFiles.clear();
  std::vector<struct stat> inputs;
  for (const InputFile& f : l.m_Inputs) {
    struct stat st;
    if (stat(f.name.c_str(), &st) == 0) inputs.push_back(st);
  }
  // Every name is checked before any is opened: a reject file that is an
  // input would be truncated before it is read.
  for (InputFile& f : l.m_Inputs) {
    char bad[kMaxPath];
    MakeBadFileName(f.name.c_str(), bad);
    struct stat sb;
    // Device and inode are compared instead of names, so an input reached through another path or
    // a link is recognised as well. A reject name that does not exist yet cannot be an input.
    if (stat(bad, &sb) == 0)
      for (const struct stat& si : inputs)
        if (si.st_dev == sb.st_dev && si.st_ino == sb.st_ino) {
          l.PrintMessage(true, 19, bad);
          l.m_nReportedStatus = 19;
          return 19;
        }
    f.nReject = -1;
    // Inputs whose reject names are equal share one entry, so the file is opened once. The link is
    // an index, not a pointer, because push_back may move the entries.
    for (size_t i = 0; i < l.m_RejectFiles.size(); ++i)
      if (l.m_RejectFiles[i].name == bad) f.nReject = static_cast<int32_t>(i);
    if (f.nReject < 0) {
      f.nReject = static_cast<int32_t>(l.m_RejectFiles.size());
      l.m_RejectFiles.push_back({bad, nullptr, false});
    }
  }
  for (RejectFile& r : l.m_RejectFiles) {
    // Mode w empties a reject file left from an earlier run. On failure the files opened so far
    // stay in m_RejectFiles, where CloseInput closes them.
    r.file = fopen(r.name.c_str(), "wbe");
    if (!r.file) {
      l.PrintMessage(true, 19, r.name);
      l.m_nReportedStatus = 19;
      return 19;
    }
  }
  return 0;
}

InputFile* FindNamedItem(CDataLoader& l, const char* name) {
  for (InputFile& f : l.m_Inputs)
    if (strcasecmp(f.name.c_str(), name) == 0) return &f;
  return nullptr;
}

// The name is that of the input file, not of its reject file. An unknown input, one without a
// reject file, or a reject file that is not open gives false, as does a short write.
bool WriteToNamedFile(CDataLoader& l, const void* data, size_t length, const char* name) {
  InputFile* f = FindNamedItem(l, name);
  if (!f || f->nReject < 0 || !l.m_RejectFiles[static_cast<size_t>(f->nReject)].file) return false;
  RejectFile& r = l.m_RejectFiles[static_cast<size_t>(f->nReject)];
  r.written = r.written || length > 0;
  return fwrite(data, 1, length, r.file) == length;
}

int32_t OpenInput(CDataLoader& l) {
  int32_t status = CheckImportOptions(l);
  if (status != 0) return status;
  // A negative limit means none was given: a batch run then gets 1048576 and an interactive one
  // gets 1.
  if (l.m_nMaxErrors < 0) l.m_nMaxErrors = l.m_bBatch ? 1048576 : 1;
  status = CheckTargetFile(l);
  if (status != 0) return status;
  if (l.m_bSatellite) {
    // The rows come from the planet's stream, opened by the row buffer.
    l.m_nCurrentFile = 0;
    l.m_CurrentInput = l.m_SatelliteStream;
    l.m_ColumnCounters.assign(static_cast<size_t>(l.m_nScriptColumns > 0 ? l.m_nScriptColumns : 0), 0);
    return 0;
  }
  if (l.m_op_code != A_ODBCIMPORT) {
    if (l.m_bInputPipe) {
      if (l.m_Inputs.empty()) return 66;
      l.m_CurrentInput = l.m_Inputs[0].name;
      const char* name = l.m_CurrentInput.c_str();
      // Only the presence of REVERSE_PIPE counts, not its value: when set, this side creates the
      // pipe and waits instead of connecting to one.
      int32_t rc = getenv("REVERSE_PIPE") ? CreatePipeAndWait(&l.m_Pipe, name, &l.m_RunFlags)
                                          : ConnectToPipe(&l.m_Pipe, name, &l.m_RunFlags);
      if (rc != 0) return 66;
    } else if (l.m_bInputStdin) {
      l.m_hInput = 0;
    } else {
      DropMissingFiles(l);
      if (l.m_Inputs.empty()) {
        l.m_CurrentInput.clear();
        l.m_nReportedStatus = 66;  // each file was named as it was dropped
        return 66;
      }
      l.m_CurrentInput = l.m_Inputs[0].name;
      l.m_hInput = open(l.m_CurrentInput.c_str(), O_RDONLY | O_CLOEXEC);
      if (l.m_hInput < 0) return 66;
    }
    l.m_nCurrentFile = 0;
    if (l.m_nIgnoreBytes > 0 && !l.m_bInputPipe) {
      status = SkipIgnoredBytes(l);
      if (status != 0) return status;
    }
  }
  status = OpenRejectFiles(l);
  if (status != 0) return status;
  l.m_ColumnCounters.assign(static_cast<size_t>(l.m_nScriptColumns > 0 ? l.m_nScriptColumns : 0), 0);
  // Rounds the read size down to whole records: a 1000-byte buffer with 300-byte records reads
  // 900. If not even one record fits, m_nReadSize keeps its value.
  if (l.m_nRecordLength > 0 && l.m_nBufferSize >= l.m_nRecordLength)
    l.m_nReadSize = l.m_nBufferSize / l.m_nRecordLength * l.m_nRecordLength;
  if (l.m_bBatch) return 0;
  if (!l.m_pPreviewRows) l.m_pPreviewRows = RowReaderOf(l);
  if (l.m_pPreviewRows) {
    status = l.m_pPreviewRows->PrepareRowReading();
    if (status != 0) return status;
  }
  if (l.m_op_code == A_ODBCIMPORT) return 0;
  status = Preview(l);
  if (status != 0) return status;
  // The preview reads through the same reader as the load, so the counts are cleared for the load
  // to start from zero.
  ResetCounters(l);
  return 0;
}

// Borrows the load's own row reader, so whatever is changed here has to be undone at the end. For
// that reason errors leave the loop with break and never return directly, which would skip the
// restore and the rewind.
int32_t Preview(CDataLoader& l) {
  PreviewRows* r = l.m_pPreviewRows;
  if (!r) return 0;
  r->SaveFieldState();
  r->DisableRowFilters();
  l.m_RunFlags.fetch_or(kRunPreview);
  int32_t status = 0;
  bool ask = true;
  // Remembered so that the preview stays within the first file: a row that comes from the next
  // input ends the loop without being shown.
  int32_t input = r->CurrentInput();
  for (int row = 1; row <= 4; ++row) {
    bool end = false;
    int32_t rc = r->ReadAcceptedRow(&end);
    if (rc == 0 && end) {
      if (row == 1) {
        status = 11;
        ask = false;
      }
      break;
    }
    // Status 18 ends the rows but not the preview; the question is still asked and 18 is not
    // passed on.
    if (rc == 18) break;
    if (rc != 0) {
      status = rc;
      ask = false;
      break;
    }
    if (r->CurrentInput() != input) break;
    l.PrintMessageOut(false, 60);
    for (int32_t i = 0; i < r->FieldCount(); ++i) {
      int32_t n = 0;
      const char* text = r->FieldText(i, &n);
      if (!text) n = 0;
      // A field whose first byte is 127 is shown as null. Otherwise trailing blanks and zero bytes
      // are cut, and a field with nothing left, or with no text at all, shows as an empty string,
      // so printf never gets a null pointer.
      if (n > 0 && static_cast<unsigned char>(text[0]) == 127) {
        text = "<null>";
        n = 6;
      } else {
        while (n > 0 && (text[n - 1] == '\0' || isspace(static_cast<unsigned char>(text[n - 1])))) --n;
        if (n == 0) {
          text = "<empty string>";
          n = 14;
        }
      }
      printf("%s%s = %.*s\n", MessageText(59), r->FieldName(i), static_cast<int>(n), text);
    }
    fputs("\n", stdout);
    // The pause comes after rows 1 to 3 only; after the fourth the yes/no question follows
    // directly.
    if (row <= 3) {
      l.PrintMessageOut(false, 52);
      WaitForKey(l.m_nKeyFd);
      fputs("\n", stdout);
    }
  }
  if (ask) {
    l.PrintMessageOut(false, 51);
    bool ended = false;
    status = AskYesNo(l.m_nKeyFd, &ended) == 'N' ? 12 : 0;
    if (ended) fputs("  No one answered (standard input ended): -b loads without the preview.\n", stderr);
  }
  l.m_RunFlags.fetch_and(~kRunPreview);
  r->EnableRowFilters();
  r->RestoreFieldState();
  r->Rewind();
  return status;
}

void ResetCounters(CDataLoader& l) {
  l.m_nRowsRead = 0;
  l.m_nSkipIfTotal = 0;
  l.m_nPictureTotal = 0;
  for (InputFile& f : l.m_Inputs) {
    f.nRejected = f.nSkipIf = f.nPicture = f.nEmpty = 0;
    f.nFirstRow = 1;
    f.nLastRow = 0;
  }
  for (int64_t& c : l.m_ColumnCounters) c = 0;
}

int32_t FinishLoad(CDataLoader& l, int32_t status) {
  l.m_nLastStatus = status;
  TargetSession* s = l.m_pTargetSession;
  if (l.m_nFuncCode != 1 || l.m_op_code == A_EXPORT || !s) return status;
  // With these statuses the session is left untouched: no commit, no rollback, no End, and
  // m_pTargetSession stays set.
  if (status == 107 || status == 108 || status == 109 || status == 110 || status == 113) return status;
  if (status == 0) {
    fputs("\nCommitting...\n", stdout);
    SessionResult r = s->Commit();
    if (r.rc != 0) {
      l.PrintApiError(r.rc, r.sqlstate.c_str(), r.text.c_str(), nullptr);
      status = 115;
    }
  } else if (s->AsksRollback()) {
    // A failed rollback replaces the status that led to it with 116; the first one remains in
    // m_nLastStatus.
    SessionResult r = s->Rollback();
    if (r.rc != 0) {
      l.PrintApiError(r.rc, r.sqlstate.c_str(), r.text.c_str(), nullptr);
      status = 116;
    }
  }
  s->End();
  // With the pointer cleared, a second call returns at the test above and cannot commit or end the
  // session again.
  l.m_pTargetSession = nullptr;
  return status;
}

std::vector<FileStatistics> ComputeFileStatistics(const std::vector<InputFile>& files, int64_t skip,
                                                  int64_t runLoaded, bool severalThreads) {
  std::vector<FileStatistics> out;
  // The skip count runs across the files in order. Skipping 5 rows over files of 3 and 10 takes 3
  // from the first and 2 from the second, leaving 0 and 8.
  int64_t skipLeft = skip > 0 ? skip : 0;
  int64_t loadedSoFar = 0;
  for (const InputFile& f : files) {
    FileStatistics s{};
    // Rows 1 to 10 plus 2 empty lines make 12 read. A file never reached still has the 1 and 0 set
    // by ResetCounters and comes out as 0.
    s.read = f.nLastRow - f.nFirstRow + 1 + f.nEmpty;
    if (s.read < 0) s.read = 0;
    int64_t used = skipLeft < s.read ? skipLeft : s.read;
    int64_t afterSkip = s.read - used;
    skipLeft -= used;
    int64_t rejected = f.nEmpty + f.nSkipIf + f.nPicture + f.nRejected;
    if (severalThreads && afterSkip > runLoaded) afterSkip = runLoaded;
    s.loaded = afterSkip > rejected ? afterSkip - rejected : 0;
    // With several threads the files together may not claim more than the run loaded: if that is
    // 10 and the first file took 7, a second one computed as 6 is cut to 3.
    if (severalThreads && loadedSoFar + s.loaded > runLoaded) s.loaded = runLoaded - loadedSoFar;
    loadedSoFar += s.loaded;
    s.notLoaded = f.nRejected;
    s.empty = f.nEmpty;
    s.skipIf = f.nSkipIf;
    s.picture = f.nPicture;
    out.push_back(s);
  }
  return out;
}

void PrintStatistics(CDataLoader& l, int32_t status) {
  // Statuses that print no statistics, among them the five that leave the session open in
  // FinishLoad and its 115 and 116 for a failed commit or rollback.
  static const int32_t kQuiet[] = {8, 107, 108, 109, 110, 113, 114, 115, 116};
  if (l.m_bSatellite) return;
  for (int32_t q : kQuiet)
    if (status == q) return;
  auto line = [&l](const std::string& text) { l.PrintMessageOut(true, 112, text); };
  char buf[kMaxPath + 128];
  if (l.m_op_code == A_EXPORT) {
    line("\nEXPORT DATA STATISTICS");
    line("----------------------");
    l.PrintMessageOut(true, 54, l.m_nRowsOutput);
    return;
  }
  if (l.m_op_code == A_KVFIMPORT) {
    line("\nKVF IMPORT DATA STATISTICS");
    line("-----------------------");
    l.PrintMessageOut(true, 53, l.m_nRowsLoaded, l.m_Inputs.empty() ? "" : l.m_Inputs[0].name.c_str());
    for (size_t i = 1; i < l.m_Inputs.size(); ++i) line(std::string(28, ' ') + "'" + l.m_Inputs[i].name + "'");
    l.PrintMessageOut(true, 56, l.m_nRowsLoaded, l.m_TableName);
    return;
  }
  line("\nIMPORT DATA STATISTICS");
  // The result has one entry per input in the same order, so index i fits both lists below. This
  // needs m_Inputs and m_RejectFiles still filled, thus a call before CloseInput.
  std::vector<FileStatistics> stats =
      ComputeFileStatistics(l.m_Inputs, l.m_nSkipRows, l.m_nRowsLoaded, l.m_nReadThreads > 1 || l.m_bThreadPerFile);
  uint64_t totalRead = 0;
  for (size_t i = 0; i < stats.size(); ++i) {
    const FileStatistics& s = stats[i];
    const InputFile& f = l.m_Inputs[i];
    const char* name = l.m_bInputStdin ? "standard input" : f.name.c_str();
    totalRead += static_cast<uint64_t>(s.read);
    line("-----------------------");
    snprintf(buf, sizeof buf, "%lu row(s) read   from file(s)  '%s'", static_cast<unsigned long>(s.read), name);
    line(buf);
    snprintf(buf, sizeof buf, "%lu row(s) loaded into table '%s'", static_cast<unsigned long>(s.loaded),
             l.m_TableName.c_str());
    line(buf);
    if (s.notLoaded > 0) {
      const char* bad = f.nReject >= 0 ? l.m_RejectFiles[static_cast<size_t>(f.nReject)].name.c_str() : "";
      snprintf(buf, sizeof buf, "%lu row(s) not loaded, see file '%s'", static_cast<unsigned long>(s.notLoaded), bad);
      line(buf);
    }
    if (s.empty > 0) {
      snprintf(buf, sizeof buf, "%lu row(s) skipped in file '%s' due to empty line",
               static_cast<unsigned long>(s.empty), name);
      line(buf);
    }
    if (s.skipIf > 0) {
      snprintf(buf, sizeof buf, "%lu row(s) rejected by SKIPIF", static_cast<unsigned long>(s.skipIf));
      line(buf);
    }
    if (s.picture > 0) {
      snprintf(buf, sizeof buf, "%lu row(s) rejected by PICTURE", static_cast<unsigned long>(s.picture));
      line(buf);
    }
  }
  if (stats.size() >= 2) {
    line("\nTotal rows read: " + std::to_string(totalRead));
    // The total comes from the run's own counter, not from adding up the per-file figures.
    line("Total rows loaded: " + std::to_string(static_cast<uint64_t>(l.m_nRowsLoaded)));
  }
  l.PrintMessageOut(false, 65, l.m_ErrorLogName.empty() ? "log.tyld" : l.m_ErrorLogName.c_str());
}

void CloseInput(CDataLoader& l) {
  if (l.m_Pipe.fd >= 0) {
    if (l.m_op_code == A_EXPORT) WaitPipeDrained(&l.m_Pipe);
    ClosePipe(&l.m_Pipe);
  }
  // Descriptor 0 is left open, since standard input was not opened here.
  if (l.m_hInput > 0 && !l.m_bInputStdin) close(l.m_hInput);
  if (l.m_hOutput >= 0) close(l.m_hOutput);
  l.m_hOutput = -1;
  l.m_hInput = -1;
  l.m_Inputs.clear();
  l.m_nCurrentFile = -1;
  for (RejectFile& r : l.m_RejectFiles) {
    if (!r.file) continue;
    fflush(r.file);
    // fclose closes its own descriptor, so a duplicate is taken first to keep the file open for
    // CloseAndRemoveIfEmpty. The flush before it puts buffered rows into the file.
    int fd = dup(fileno(r.file));
    fclose(r.file);
    r.file = nullptr;
    if (fd >= 0) CloseAndRemoveIfEmpty(r.name.c_str(), fd);
  }
  l.m_RejectFiles.clear();
  free(l.m_pInputBuffer);
  l.m_pInputBuffer = nullptr;
  l.m_ColumnCounters.clear();
}

}  // namespace loader
