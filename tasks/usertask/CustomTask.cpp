#include "tasks/usertask/CustomTask.h"

#include <cstring>

#include "tasks/usertask/CustomSettings.h"
#include "tasks/usertask/CustomTaskRun.h"
#include "tasks/usertask/CustomWizard.h"
#include "tasks/usertask/usertask.h"

IMPLEMENT_SERIAL(CCustomTask, CSimpleTask, VERSIONABLE_SCHEMA | 1)

namespace {
constexpr const char* kSettingsUnit = ".\\CustomSettings";

void ShowInternal(const char* unit, int line) {
  const CString detail = StringFormat("%s\n\nDate:%s  Time:%s\nFile: %s\nLine: %i", "INTERNAL ERROR", AfxBuildDate(),
                                      AfxBuildTime(), unit, line);
  CMessageBox::ShowDebug("INTERNAL ERROR", detail, MB_ICONERROR);
}
}  // namespace

void UsertaskInternalError(const char* unit, int line) { ShowInternal(unit, line); }

int FindTerminator(const char* data, const char* pattern, int patternLength) {
  if (data == nullptr || pattern == nullptr || patternLength <= 0) return 0;
  for (int i = 0;; ++i)
    if (std::memcmp(data + i, pattern, static_cast<size_t>(patternLength)) == 0) return i;
}

void CopyTerminated(std::unique_ptr<char[]>& target, const char* data, const char* pattern, int patternLength) {
  target.reset();
  if (data == nullptr || pattern == nullptr || patternLength <= 0) return;
  const int n = FindTerminator(data, pattern, patternLength) + patternLength;
  target = std::make_unique<char[]>(static_cast<size_t>(n));
  std::memcpy(target.get(), data, static_cast<size_t>(n));
}

CString EnvBlockAsText(const char* block, int length) {
  CString text;
  for (int i = 0; block != nullptr && i < length; ++i) {
    if (block[i] == 0) text += " | ";
    else text += block[i];
  }
  return text;
}

CCustomTask::CCustomTask()
    : m_pSettings(std::make_unique<CCustomSettings>(this)), m_pRun(std::make_unique<CCustomTaskRun>(this)) {}

CCustomTask::CCustomTask(const CCustomTask& other)
    : CSimpleTask(other),
      m_strOutputPath(other.m_strOutputPath),
      m_strAppPath(other.m_strAppPath),
      m_strArgs(other.m_strArgs),
      m_strPipeInPath(other.m_strPipeInPath),
      m_strPipeOutPath(other.m_strPipeOutPath),
      m_pSettings(std::make_unique<CCustomSettings>(this)),
      m_pRun(std::make_unique<CCustomTaskRun>(this)) {
  if (other.m_pEnvVars != nullptr) SetEnvVars(other.m_pEnvVars.get());
}

CCustomTask::~CCustomTask() {
  m_pSettings.reset();
  m_pRun.reset();
}

void CCustomTask::SetEnvVars(const char* block) {
  CopyTerminated(m_pEnvVars, block, kEnvBlockEnd, 2);
  m_nEnvVarsLength = m_pEnvVars != nullptr ? FindTerminator(m_pEnvVars.get(), kEnvBlockEnd, 2) : -1;
}

std::vector<CString> CCustomTask::GetEnvEntries() const {
  std::vector<CString> entries;
  if (m_pEnvVars == nullptr) return entries;
  for (int i = 0; i < m_nEnvVarsLength;) {
    const char* entry = m_pEnvVars.get() + i;
    const int n = static_cast<int>(std::strlen(entry));
    if (n > 0) entries.emplace_back(entry);
    i += n + 1;
  }
  return entries;
}

CTaskA* CCustomTask::CreateClone() const { return afx_new<CCustomTask>(*this); }

CString CCustomTask::GetLongDescription() const {
  CString text = "execute:\t " + m_strAppPath + " " + m_strArgs + "\n";
  text += "variables:\t (system variables included) ";
  text += EnvBlockAsText(m_pEnvVars.get(), m_nEnvVarsLength);
  text += "\n";
  if (!m_strPipeInPath.IsEmpty()) text += "pipe-in:\t " + m_strPipeInPath + "\n";
  if (!m_strPipeOutPath.IsEmpty()) text += "pipe-out:\t " + m_strPipeOutPath + "\n";
  if (!m_bPipeInExisted) text += "\nwarning:\t pipe in file did not exist at task creation time";
  return text;
}

void CCustomTask::Serialize(CArchive& ar) {
  CSimpleTask::Serialize(ar);
  CIOStorage io(ar);
  io(m_strOutputPath, CString(""));
  io(m_strAppPath, CString(""));
  io(m_strArgs, CString(""));
  io(m_strPipeInPath, CString(""));
  io(m_strPipeOutPath, CString(""));
  int length = m_nEnvVarsLength;
  io(length, 0);
  if (io.IsStoring()) {
    if (length != -1) ar.Write(m_pEnvVars.get(), static_cast<UINT>(length + 2));
    return;
  }
  m_bPipeInExisted = true;
  if (length == -1) {
    m_pEnvVars.reset();
    m_nEnvVarsLength = -1;
    return;
  }
  // A length the archive cannot hold is its end of file, before allocating.
  if (length < 0) AfxThrowArchiveException(CArchiveException::endOfFile);
  ar.EnsureAvailable(static_cast<ULONGLONG>(length) + 2);
  auto block = std::make_unique<char[]>(static_cast<size_t>(length) + 2);
  if (ar.Read(block.get(), static_cast<UINT>(length + 2)) != static_cast<UINT>(length + 2))
    AfxThrowArchiveException(CArchiveException::endOfFile);
  m_pEnvVars = std::move(block);
  m_nEnvVarsLength = length;
}

bool CCustomTask::Setup(const CTaskSetupAddOptions*) {
  CCustomWizard wizard(nullptr);
  wizard.SetTask(this);
  return CMsgBoxOwner::DoModal(&wizard) == IDOK;
}

CTaskRunI* CCustomTask::GetRunInterface() { return m_pRun.get(); }

CTaskSettingsI* CCustomTask::GetTaskSettings() const { return m_pSettings.get(); }

bool CCustomTask::InitTaskSettings() {
  if (m_pSettings == nullptr) return false;
  if (m_pSettings->GetTask() != this) {
    ShowInternal(kSettingsUnit, 56);
    return false;
  }
  if (!m_pSettings->InitTaskSetup()) {
    ShowInternal(kSettingsUnit, 57);
    return false;
  }
  return true;
}
