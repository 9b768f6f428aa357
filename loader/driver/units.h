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
void PrintStatistics(CDataLoader& l, int32_t status);
void CloseInput(CDataLoader& l);

// The script glue.
int32_t ParseLoaderScript(CDataLoader& l);  // 0 or 102
int32_t CheckImportOptions(CDataLoader& l);
PreviewRows* RowReaderOf(CDataLoader& l);  // the reader unit's, null while there is none

// Settings.
bool TempSettingsValid(int64_t page, int64_t cache, int64_t async);
// A CRYPTOKEY text into its bytes; false when it is not 32 to 64 digits
// (0-9, A-F) in pairs.
bool DecodeKeyText(const char* text, uint8_t key[32]);
int32_t ReadingThreads(CDataLoader& l);
struct ChunkColumn {
  int32_t type;
  int32_t length;
};
int64_t CapChunkRows(CDataLoader& l, int64_t bufferSize, const std::vector<ChunkColumn>& columns,
                     int64_t rowLimit);
// Bytes one allocation may take: under overcommit, the smaller of 896 MiB
// and half the free memory and swap.
int64_t LargestAllocation();

// Input.
void DropMissingFiles(CDataLoader& l);
int32_t SkipIgnoredBytes(CDataLoader& l);
// One reject file per distinct reject name; 19 when one names an input.
int32_t OpenRejectFiles(CDataLoader& l);
InputFile* FindNamedItem(CDataLoader& l, const char* name);
bool WriteToNamedFile(CDataLoader& l, const void* data, size_t length, const char* name);
int32_t Preview(CDataLoader& l);
void ResetCounters(CDataLoader& l);

}  // namespace loader
