// The driver's units that main calls step by step. Those not built yet answer
// from pending.cpp; each moves to its own unit when it is built.
#pragma once

#include <stdint.h>

#include "loader/driver/driver.h"

namespace loader {

int32_t InitScriptModule();
int32_t ReadTempSettings(CDataLoader& l);
int32_t CheckTempDrives(CDataLoader& l);
int32_t LoadControlScript(CDataLoader& l);
int32_t ParseScriptFile(CDataLoader& l);
int32_t ReadPartitionSettings(CDataLoader& l, bool* defined);
int32_t GetPartInfoDCL(CDataLoader& l);
void PrintPartInfo(CDataLoader& l);
int64_t InputBufferSize(CDataLoader& l);
int32_t InitSession(CDataLoader& l, bool source);
int32_t ReadKeySettings(CDataLoader& l);
int32_t KvfImport(CDataLoader& l);
int32_t KvfExport(CDataLoader& l);
int32_t OpenExportTarget(CDataLoader& l);
int32_t OpenInput(CDataLoader& l);
int32_t TYLD_EngApiLogin(CDataLoader& l);
void TYLD_EngApiLogout(CDataLoader& l);
int32_t Import(CDataLoader& l);
int32_t Export(CDataLoader& l);
int32_t ExecSql(CDataLoader& l);
int32_t FinishLoad(CDataLoader& l, int32_t status);
void PrintStatistics(CDataLoader& l);
void CloseInput(CDataLoader& l);

}  // namespace loader
