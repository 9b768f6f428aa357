// The worksheet's string table: one source table of (id, text), entered
// as string-table blocks (resource type 6, block number + 1), each sixteen
// counted UTF-16 strings, under the worksheet's module.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "worksheet/app/wsmessages.h"

namespace {

struct Entry {
  UINT id;
  const char* text;
};

// String 1: the usage text (formatted with the release numbers).
#define WS_USAGE                                                                                        \
  "Vorn SQL Worksheet - Release %d,%d,%d\n"                                                             \
  "Part of the Corvane analytic database system.\n"                                                     \
  "\n"                                                                                                  \
  "Usage: corvworksheet.exe [options] [-d <datasource>] [-u <user>[/password]] [script file]\n"         \
  "\n"                                                                                                  \
  "Options:\n"                                                                                          \
  "        -h or -?    Display the help screen\n"                                                       \
  "        -e            Execute the script on startup\n"                                               \
  "        -p            Prompt for login even if datasource and user are supplied\n"

constexpr Entry kStrings[] = {
    {1, WS_USAGE},
    {2, "Information"},
    {3, "Error"},
    {4, "Warning"},
    {52, "Do you wish to save changes to your script?"},
    {53, "Nothing to execute"},
    {57, "Vorn SQL Worksheet"},
    {58, "Are you sure you wish to disconnect?"},
    {59, "Results Mode"},
    {60, "Creating new worksheet"},
    {61, "Days"},
    {62, "Seconds"},
    {63, "Ln %d, Col %d"},
    {64, "Ready"},
    {65, "Query batch was cancelled"},
    {66, "Query batch completed succesfully"},
    {67, "Query batch completed with errors"},
    {69, "Rows"},
    {70, "Processing query %d of %d"},
    {71, "Connection"},
    {72, "Batch"},
    {73, "Display"},
    {74, "Worksheet Options"},
    {75, "CorvworksheetScripts"},
    {76, "CorvworksheetQueries"},
    {77, "CorvworksheetConnections"},
    {78, "(none)"},
    {79, "(hidden)"},
    {80, "Script1"},
    {82, "Undefined ODBC Error."},
    {87, "The current connection has been verified and IS STILL ACTIVE, reset connection anyway?"},
    {88, " &File"},
    {89, " &Edit"},
    {90, " &View"},
    {91, " &Connection"},
    {92, " &Query"},
    {93, " &About"},
    {94, " &Tools"},
    {95, "CORVWORKSHEET.CHM"},
    {98, "About Vorn SQL Worksheet"},
    {99,
     "Vorn SQL Worksheet - Release %d,%d,%d\n"
     "Part of the Corvane analytic database system.\n"
     "Runs SQL scripts against any ODBC data source and shows their results."},
    {100, "The file is too big"},
    {101, "History"},
    {134, "The datasource does not support any of these functions."},
    {188, "Datasource Structure"},
    {189, "Datasource Functions"},
    {190, "Refreshing"},
    {191, "S&how"},
    {192, "&Hide"},
    {193, "Ctrl+F2"},
    {194, "Ctrl+F4"},
    {195, "Ctrl+F3"},
    {281, "NULLABLE"},
    {282, "NO NULLS"},
    {283, "NULLABLE UNKNOWN"},
    {285, "Cannot find the string"},
    {286, "Finished searching for"},
    {287, "This operation is not allowed in the"},
    {291, "Sql"},
    {292, "Results"},
    {293, "Messages"},
    {294, "Grid"},
    {295, "History"},
    {296, "(empty)"},
    {297, "select%sfrom%s.%s;"},
    {301, "Find"},
    {302, "Replace"},
    {303, "in"},
    {299, "Export"},
    {304, "Code Page"},
};

// The blocks, made once at start-up and entered for the process.
struct Blocks {
  std::vector<std::u16string> data;
  std::vector<std::unique_ptr<AfxResource>> entries;
  Blocks() {
    std::map<UINT, std::u16string[16]> byBlock;
    for (const Entry& e : kStrings) byBlock[e.id / 16][e.id % 16] = AfxUtf16FromUtf8(e.text);
    data.reserve(byBlock.size());
    for (auto& [number, strings] : byBlock) {
      std::u16string block;
      for (const std::u16string& s : strings) {
        block += static_cast<char16_t>(s.size());
        block += s;
      }
      data.push_back(std::move(block));
      entries.push_back(std::make_unique<AfxResource>(WorksheetModule(), RT_STRING, number + 1, data.back().data()));
    }
  }
};
const Blocks g_blocks;

char g_moduleTag;

}  // namespace

HINSTANCE WorksheetModule() { return reinterpret_cast<HINSTANCE>(&g_moduleTag); }
