// The loader object, its status, the control handler and the run sequence.
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include "client/library/clisupport.h"
#include "loader/base/base.h"
#include "loader/driver/driver.h"
#include "loader/driver/satellite.h"
#include "loader/driver/units.h"
#include "loader/script/script.h"

namespace loader {

// Drives one load from process start to exit code. LoaderMain creates a single CDataLoader and
// takes it through the numbered steps, which pass their data along in its members. A step answers
// with a status, and once that is non-zero the steps that do the work are skipped, while closing
// the input, reporting and ending still run. The control handler works beside this sequence: it
// gets the loader as its context and raises break flags on it. FinalReport then settles which
// message is printed and which status becomes the exit code.
CDataLoader* pGLoader = nullptr;

CDataLoader::CDataLoader() {
  // The ASCII white space bytes, tab to carriage return and the space, get class 1.
  for (uint8_t b : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20}) m_CharClass[b] = 1;
}

CDataLoader::~CDataLoader() {
  if (m_pScript) DoneUserLibraries(*m_pScript);  // LibInit ran at the parse
  CloseLogs();
  free(m_pInputBuffer);
  // explicit_bzero, because a plain memset on memory that is about to be freed may be dropped as a
  // dead store.
  explicit_bzero(m_Password, sizeof m_Password);
  explicit_bzero(m_Sessions, sizeof m_Sessions);
  explicit_bzero(m_Key, sizeof m_Key);
  explicit_bzero(m_SatelliteSecret, sizeof m_SatelliteSecret);
}

// Keeps the latest code and the worst one apart. A lower rank is the more severe, and on equal
// ranks the earlier code stays. The result is the worst status so far, not necessarily the code
// passed in; FinalReport uses it for a run that otherwise succeeded.
int32_t CDataLoader::SetStatus(int32_t code) {
  m_nLastStatus = code;
  if (SeverityRank(code) < SeverityRank(m_nWorstStatus)) m_nWorstStatus = code;
  return m_nWorstStatus;
}

void TyldCtrlCHandler(int event, void* context) {
  CDataLoader* l = static_cast<CDataLoader*>(context);
  if (!l) return;
  // Events other than 0 and 1 are traced and then ignored.
  bool terminate = event == 0 || event == 1;
  LOADER_TRACE(kTraceInfo,
               "TyldCtrlCHandler(unsigned long dwType=%d, void* pCtx=%d) Signal received, "
               "bTerminate=%s ",
               event, static_cast<int>(reinterpret_cast<intptr_t>(context)),
               terminate ? "TRUE" : "FALSE");
  if (!terminate) return;
  // fetch_or adds the interrupt bit without losing run flags that another thread sets at the same
  // moment.
  l->m_RunFlags.fetch_or(kRunInterrupt);
  l->m_BreakFlag.store(1);
  if ((l->m_op_code == A_IMPORT || l->m_op_code == A_ODBCIMPORT) && l->m_nFuncCode == 1) {
    // The pointer is loaded once, so the null test and the store below use the same value even if
    // another thread changes the member in between.
    std::atomic<int32_t>* dcf = l->m_pDCFBreak.load();
    if (dcf) {
      dcf->store(1);
    } else {
      // With no break flag to raise for this import, the process is ended from here.
      LOADER_TRACE(kTraceFine, "%s", "TyldCtrlCHandler() pLoader->m_pDCFBreak was NULL");
      fputs("\nCtrl-C received. Exiting.\n", stderr);
      EndProcess(-1, true);
    }
  }
}

// Called before a loader exists, so the start time goes back through the pointer and LoaderMain
// stores it in the object later. Returns 0 when at least 2048 files may be open at once, else -1.
int32_t CDataLoader::StartRun(int64_t* startMs) {
  *startMs = LoaderNowMs();
  // Unbuffered output keeps stdout and stderr in the order written and loses nothing when the
  // process ends abruptly.
  setvbuf(stdout, nullptr, _IONBF, 0);
  setvbuf(stderr, nullptr, _IONBF, 0);
  InitScriptModule();
  struct rlimit lim;
  if (getrlimit(RLIMIT_NOFILE, &lim) == 0) {
    if (lim.rlim_cur >= 2048) return 0;
    // Aims at 2048 or, if lower, the hard limit. Soft 1024 with hard 4096 gives 2048, which is
    // then set; with hard 1024 it stays at 1024, setrlimit is not tried and the run fails.
    lim.rlim_cur = lim.rlim_max == RLIM_INFINITY || lim.rlim_max >= 2048 ? 2048 : lim.rlim_max;
    if (lim.rlim_cur >= 2048 && setrlimit(RLIMIT_NOFILE, &lim) == 0) return 0;
    // A hard limit that is too low involves no failing call, so errno may still be 0; EPERM gives
    // the message a cause.
    errno = errno ? errno : EPERM;
  }
  printf("\n Can not set the maximum number of simultaneously opened files, errno=%d\n", errno);
  return -1;
}

int32_t CDataLoader::RegisterCtrlHandler() {
  // The handler keeps this raw pointer, so EndRun has to remove the handler before the loader is
  // deleted.
  AddCtrlCHandler(TyldCtrlCHandler, this);
  return 0;
}

void CDataLoader::OpenTraceLog() {
  int32_t level = 0;
  if (CliConfigGetInt(&level, "CORVLOAD", "TRACE_LEVEL") <= 0) level = 0;
  char file[kCliIniArgSize] = "";
  if (CliConfigGetString(file, "CORVLOAD", "TRACE_FILE") <= 0) file[0] = '\0';
  std::string name = file;
  // Satellites that read the same setting would share one trace file, so the connection name is
  // appended: "load.trc" for connection "c1" becomes "load.trc.c1.txt". An empty name stays empty.
  if (m_bSatellite && !name.empty()) name = name + "." + m_ConnectionName + ".txt";
  CLoaderLog::Instance().Open(name.c_str(), level);
}

void CDataLoader::TraceArguments(int argc, char** argv) {
  for (int i = 0; i < argc; ++i)
    LOADER_TRACE(kTraceInfo, "CDataLoader::ArgParse(): argv[%d] = %s", i, argv[i]);
}

int32_t CDataLoader::CheckTempSettings() {
  int32_t status = ReadTempSettings(*this);
  if (status != 0) return status;
  if (m_TempDrive.empty()) m_TempDrive = ".";
  status = CheckTempDrives(*this);
  // 106 is only a warning: it is printed here and the load goes on, while another non-zero status
  // stops it.
  if (status == 106) PrintMessage(true, 106);
  else if (status != 0) return status;
  return 0;
}

void CDataLoader::PrintTempSettings() {
  if (!m_bPrintSettings || m_nFuncCode != 1) return;
  printf("     TEMPDRIVE: %s\n", m_TempDrive.c_str());
  printf("      TEMPPAGE: %d\n", m_nTempPage);
  if (m_nTempCache != 0) {
    printf("     TEMPCACHE: %ld\n", static_cast<long>(m_nTempCache));
    if (m_nTempAsyncCache != 0) printf("TEMPASYNCCACHE: %ld\n", static_cast<long>(m_nTempAsyncCache));
  }
}

// A script name that starts with "@" is refused with message 21, and the process is ended from
// here after the logs are closed. Otherwise the script is loaded first and parsed only if that
// succeeded.
int32_t CDataLoader::LoadAndParseScript() {
  if (m_desc_name[0] == '@') {
    PrintMessage(true, 21, "@", "");
    CloseLogs();
    EndProcess(21, false);
  }
  int32_t status = LoadControlScript(*this);
  return status != 0 ? status : ParseScriptFile(*this);
}

int32_t CDataLoader::SetupPartitioning() {
  // A satellite loads one destination: the settings' partitioning is its planet's.
  if (m_nFuncCode != 1 || !m_target_filename.empty() || m_bSatellite) {
    LOADER_TRACE(kTraceFinest,
                 "main() partitionning is false, pGLoader->m_nFuncCode=%d, "
                 "pGLoader->m_target_filename=%s ",
                 m_nFuncCode.load(), m_target_filename.c_str());
    return 0;
  }
  bool defined = false;
  if (ReadPartitionSettings(*this, &defined) != 0) return -1;
  // The settings come first; GetPartInfoDCL is asked only when they define no partitioning. A
  // failure of either becomes -1, for which FinalReport prints no message.
  if (!defined && GetPartInfoDCL(*this) != 0) return -1;
  PrintPartInfo(*this);
  // Partitioning wins over parallel reading: both threading options are reset with a warning
  // instead of failing the load.
  if (m_bPartEnabled && (m_nReadThreads > 1 || m_bThreadPerFile)) {
    LOADER_TRACE(kTraceWarning, "%s", "Partionning Enabled, Must disable the read threading");
    printf("Warning : option -j %d disabled\n", m_nReadThreads);
    m_nReadThreads = 1;
    m_bThreadPerFile = false;
  }
  return 0;
}

int32_t CDataLoader::CheckKvfTarget() {
  if ((m_op_code == A_IMPORT || m_op_code == A_ODBCIMPORT) && !m_target_filename.empty() &&
      m_nFuncCode != 1)
    return 121;
  return 0;
}

void CDataLoader::CheckReadingThreads() {
  if (m_op_code != A_IMPORT || m_nReadThreads <= 1) return;
  // Standard input and pipes cannot be positioned, so several readers could not each take their
  // own part. The run drops to one thread and continues.
  const char* from = m_bInputStdin ? "standard input" : m_bInputPipe ? "a pipe" : nullptr;
  if (!from) return;
  printf("\nWARNING: Multiple reading threads (-j > 1) not permitted when reading from %s.\n"
         "A single reading thread will be used.\n\n",
         from);
  m_nReadThreads = 1;
}

int32_t CDataLoader::PrepareSession() {
  // A size that is already positive is kept only while the operation code is 0; for other
  // operations it is worked out anew.
  if (m_nBufferSize <= 0 || m_op_code != 0) m_nBufferSize = InputBufferSize(*this);
  int32_t status = InitSession(*this, m_op_code == A_EXPORT || m_op_code == A_KVFEXPORT);
  return status != 0 ? status : ReadKeySettings(*this);
}

// Sets done when the operation was handled here. Status 0 alone would let LoaderMain go on to
// PrepareRows and RunOperation, so the flag is what makes it skip them.
int32_t CDataLoader::RunKvfOperation(bool* done) {
  *done = false;
  if (m_op_code == A_KVFIMPORT) {
    LOADER_TRACE(kTraceFinest, "%s", "main() pGLoader->m_op_code == A_KVFIMPORT");
    *done = true;
    int32_t status = KvfImport(*this);
    // The import prints its statistics here because RunOperation, which prints them for the other
    // operations, is skipped.
    PrintStatistics(*this, status);
    return status;
  }
  if (m_op_code == A_KVFEXPORT) {
    LOADER_TRACE(kTraceFinest, "%s", "main() pGLoader->m_op_code == A_KVFEXPORT");
    *done = true;
    return KvfExport(*this);
  }
  return 0;
}

int32_t CDataLoader::PrepareRows() {
  // A negative count means no limit. The value is one below the maximum, so a single increment
  // cannot overflow.
  if (m_nProcessRows < 0) m_nProcessRows = INT64_MAX - 1;
  // Nothing to process: FinalReport prints 44 and then treats the run as a success.
  if (m_nProcessRows == 0) return 44;
  if (m_nSkipRows < 0) m_nSkipRows = 0;
  // One byte more than the buffer size, which PrepareSession must have set before: a size of 65536
  // allocates 65537.
  m_pInputBuffer = static_cast<char*>(malloc(static_cast<size_t>(m_nBufferSize) + 1));
  return m_pInputBuffer ? 0 : 8;
}

int32_t CDataLoader::RunOperation() {
  int32_t status;
  if (m_op_code == A_EXPORT) {
    LOADER_TRACE(kTraceFinest, "%s", "main() pGLoader->m_op_code == A_EXPORT");
    status = OpenExportTarget(*this);
  } else {
    LOADER_TRACE(kTraceFinest, "%s",
                 "main() else // op_code == A_IMPORT || op_code == A_ODBCIMPORT || op_code == A_EXECSQL");
    status = OpenInput(*this);
  }
  if (status != 0) return status;
  bool importing = m_op_code == A_IMPORT || m_op_code == A_ODBCIMPORT;
  // Only export and SQL log in at this point. If the login fails, the method returns at once,
  // without logout or statistics.
  if (!importing) {
    LOADER_TRACE(kTraceFinest, "%s", "main() pGLoader->TYLD_EngApiLogin()");
    status = TYLD_EngApiLogin(*this);
    if (status != 0) return status;
  }
  if (importing) {
    LOADER_TRACE(kTraceFinest, "%s", "main() pGLoader->Import()");
    status = Import(*this);
  } else if (m_op_code == A_EXPORT) {
    LOADER_TRACE(kTraceFinest, "%s", "main() pGLoader->Export()");
    status = Export(*this);
  } else {
    LOADER_TRACE(kTraceFinest, "%s", "main() pGLoader->ExecSql()");
    status = ExecSql(*this);
  }
  // FinishLoad gets the operation's status even if it failed, and its own result replaces it. With
  // partitioning enabled this step is left out.
  if (!m_bPartEnabled) {
    LOADER_TRACE(kTraceFinest, "%s", "main() m_bPartEnabled == false, finalizing");
    status = FinishLoad(*this, status);
  }
  // Logout and statistics follow a failed operation too.
  TYLD_EngApiLogout(*this);
  PrintStatistics(*this, status);
  return status;
}

// Runs before FinalReport, which keeps silent on 66 and 10; here they can still be printed with
// the name of the input. A status that was already reported is not printed twice.
void CDataLoader::CloseInputStep(int32_t status) {
  if ((status == 66 || status == 10) && m_nReportedStatus != status) PrintMessage(true, status, m_CurrentInput);
  CloseInput(*this);
}

int32_t CDataLoader::FinalReport(int32_t status) {
  // Codes for which this method prints no message of its own; they still go into the returned
  // status.
  static const int32_t kReportedWhereTheyArose[] = {6,  9,  10, 14, 19, 21, 22, 23, 26, 27, 31,
                                                    32, 40, 42, 43, 61, 66, 72, 93, 102, 103};
  bool success = status == 0;
  // Negative statuses pass through without a message.
  if (status < 0) {
  } else if (status == 25) {
    Usage();
  } else if (status == 44 || status == 108) {
    // 44 and 108 print their own message and then count as success, so message 0 follows as well.
    PrintMessage(true, status);
    success = true;
    status = 0;
  } else if (status == 104) {
    PrintMessage(true, 104, m_TempDrive);
  } else if (status == 109) {
    PrintMessage(true, 109, m_nReadThreads);
  } else if (status != 0 && status != m_nReportedStatus) {
    bool quiet = false;
    for (int32_t c : kReportedWhereTheyArose) quiet = quiet || c == status;
    if (!quiet) PrintMessage(true, status);
  }
  if (success) {
    PrintMessage(true, 0);
    // A run that ended well still returns the worst status SetStatus recorded, so an earlier
    // warning can reach the exit code.
    if (m_nWorstStatus != 0) status = m_nWorstStatus;
  }
  // With warnings off, a warning status becomes 0, except 43 and 90, which are kept.
  if (!m_bWarningsOn && status != 0 && IsWarningClass(status) && status != 43 && status != 90)
    status = 0;
  return status;
}

void CDataLoader::PrintElapsed() {
  int32_t trace = 0;
  if (CliConfigGetInt(&trace, "CORVLOAD", "SESSIONTRACE") <= 0) trace = 0;
  if (trace & 0x1000)
    printf("Elapsed time: %2.1f seconds\n",
           static_cast<double>((LoaderNowMs() - m_StartMs) / 1000));
}

void CDataLoader::EndRun() {
  CloseLogs();
  // From here on an interrupt can no longer reach the loader through the handler's context, so it
  // may be deleted.
  RemoveCtrlCHandler(TyldCtrlCHandler);
}

int LoaderMain(int argc, char** argv) {
  CtrlHandlersInit();  // first: every later thread inherits its signal mask
  int64_t startMs = 0;
  if (CDataLoader::StartRun(&startMs) != 0) return 255;  // 1, 2
  auto* loader = new CDataLoader();                       // 3
  loader->m_StartMs = startMs;
  pGLoader = loader;
  int32_t status = loader->RegisterCtrlHandler() != 0 ? 102 : 0;  // 4
  bool inputOpen = false;
  if (status == 0) status = loader->ArgParse(argc, argv);  // 5
  // Remembers that the arguments were parsed, so the input is closed even if a later step fails.
  inputOpen = status == 0;
  if (status == 0) {
    loader->OpenTraceLog();               // 6
    loader->TraceArguments(argc, argv);   // 7
    loader->OpenErrorLog();               // 8
    status = loader->CheckTempSettings();  // 9
    if (status == 0) loader->PrintTempSettings();  // 10
    // Not tied to the status: the callbacks are set even if the temp settings were refused.
    SetClientCallbacks();                      // 11
    if (status == 0) status = loader->LoadAndParseScript();  // 12, 13
    if (status == 0) status = loader->SetupPartitioning();   // 14
    if (status == 0) loader->PrintBanner();                  // 15
    if (status == 0) status = loader->CheckKvfTarget();      // 16
    if (status == 0) loader->CheckReadingThreads();          // 17
    if (status == 0) status = loader->PrepareSession();      // 18
    bool done = false;
    if (status == 0) status = loader->RunKvfOperation(&done);  // 19
    if (status == 0 && !done) status = loader->PrepareRows();  // 20
    if (status == 0 && !done) status = loader->RunOperation();  // 21
  }
  if (inputOpen) loader->CloseInputStep(status);  // 22
  status = loader->FinalReport(status);           // 23, 24
  int exitCode = ExitCodeForStatus(status);       // 25
  loader->PrintElapsed();                         // 26
  loader->EndRun();                               // 27
  // Cleared before the delete, so code that tests the global during the destructor sees null
  // instead of a half-destroyed object.
  pGLoader = nullptr;
  delete loader;
  return exitCode;
}

}  // namespace loader
