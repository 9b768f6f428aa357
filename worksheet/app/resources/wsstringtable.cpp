// The worksheet's string table: one source table of (id, text), entered
// as string-table blocks (resource type 6, block number + 1), each sixteen
// counted UTF-16 strings, under the worksheet's module.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "worksheet/app/wsmessages.h"

namespace {

// One string of the source table, with its text in UTF-8; it is converted to UTF-16 when the
// blocks are built.
struct Entry {
  // Decides both the block (id / 16) and the slot within it (id % 16), so renumbering a string
  // moves it.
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

// Order is free, as 299 after 303 shows, because strings are placed by id. Ids left out become
// empty strings if their block exists; if an id appears twice, the later text wins. Entries with %
// fields are printf formats, so their number and type of arguments must stay in step with the
// callers: 1 and 99 take three integers, 63 takes two, and 297 takes three strings, the first of
// which has to supply the space between the two keywords.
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
    {102, "Functions, Aggregate"},
    {103, "AVG"},
    {104, "COUNT"},
    {105, "DISTINCT"},
    {106, "MAX"},
    {107, "MIN"},
    {108, "SUM"},
    {109, "Functions, Numeric"},
    {110, "ABS"},
    {111, "ACOS"},
    {112, "ASIN"},
    {113, "ATAN"},
    {114, "ATAN2"},
    {115, "CEILING"},
    {116, "COS"},
    {117, "COT"},
    {118, "DEGREES"},
    {119, "EXP"},
    {120, "FLOOR"},
    {121, "LOG"},
    {122, "LOG10"},
    {123, "MOD"},
    {124, "PI"},
    {125, "POWER"},
    {126, "RADIANS"},
    {127, "RAND"},
    {128, "ROUND"},
    {129, "SIGN"},
    {130, "SIN"},
    {131, "SQRT"},
    {132, "TAN"},
    {133, "TRUNCATE"},
    {134, "The datasource does not support any of these functions."},
    {135, "Functions, Date and Time"},
    {136, "CURRENT DATE"},
    {137, "CURRENT TIME"},
    {138, "CURRENT TIMESTAMP"},
    {139, "Functions, String"},
    {140, "CURDATE"},
    {141, "CURTIME"},
    {142, "DAYNAME"},
    {143, "DAYOFMONTH"},
    {144, "DAYOFWEEK"},
    {145, "DAYOFYEAR"},
    {146, "EXTRACT"},
    {147, "HOUR"},
    {148, "MINUTE"},
    {149, "MONTH"},
    {150, "MONTHNAME"},
    {151, "NOW"},
    {152, "QUARTER"},
    {153, "SECOND"},
    {154, "TIMESTAMPADD"},
    {155, "TIMESTAMPDIFF"},
    {156, "WEEK"},
    {157, "YEAR"},
    {158, "ASCII"},
    {159, "BIT LENGTH"},
    {160, "CHAR"},
    {161, "CHAR LENGTH"},
    {162, "CHARACTER LENGTH"},
    {163, "CONCAT"},
    {164, "DIFFERENCE"},
    {165, "INSERT"},
    {166, "LOWER"},
    {167, "LEFT"},
    {168, "LENGTH"},
    {169, "LOCATE"},
    {170, "LTRIM"},
    {171, "OCTET LENGTH"},
    {172, "POSSTR"},
    {173, "REPEAT"},
    {174, "REPLACE"},
    {175, "RIGHT"},
    {176, "RTRIM"},
    {177, "SOUNDEX"},
    {178, "SPACE"},
    {179, "SUBSTR"},
    {180, "UPPER"},
    {181, "CONVERT"},
    {182, "TRANSLATE"},
    {183, "BOTH"},
    {184, "LEADING"},
    {185, "TRAILING"},
    {188, "Datasource Structure"},
    {189, "Datasource Functions"},
    {190, "Refreshing"},
    {191, "S&how"},
    {192, "&Hide"},
    {193, "Ctrl+F2"},
    {194, "Ctrl+F4"},
    {195, "Ctrl+F3"},
    {196, "AVG ( expression )"},
    {197, "COUNT ( expression )"},
    {198, "DISTINCT ( expression )"},
    {199, "MAX ( expression )"},
    {200, "MIN ( expression )"},
    {201, "SUM ( expression )"},
    {202, "ABS ( expression )"},
    {203, "ACOS ( expression )"},
    {204, "ASIN ( expression )"},
    {205, "ATAN ( expression )"},
    {206, "ATAN2  ( expression, expression )"},
    {207, "CEILING ( expression )"},
    {208, "COS ( expression )"},
    {209, "COT ( expression )"},
    {210, "DEGREES ( expression )"},
    {211, "EXP ( expression )"},
    {212, "FLOOR ( expression )"},
    {213, "LOG ( expression )"},
    {214, "LOG10 ( expression )"},
    {215, "MOD ( expression, expression )"},
    {216, "PI ( )"},
    {217, "POWER ( expression, expression )"},
    {218, "RADIANS ( expression )"},
    {219, "RAND ( [expression] )"},
    {220, "ROUND ( expression, expression )"},
    {221, "SIGN ( expression )"},
    {222, "SIN ( expression )"},
    {223, "SQRT ( expression )"},
    {224, "TAN ( expression )"},
    {225, "TRUNCATE ( expression, expression )"},
    {226, "CURRENT DATE"},
    {227, "CURRENT TIME"},
    {228, "CURRENT TIMESTAMP"},
    {229, "There is no help for this function."},
    {230, "DAYNAME ( expression )"},
    {231, "DAYOFMONTH ( expression )"},
    {232, "DAYOFWEEK ( expression )"},
    {233, "DAYOFYEAR ( expression )"},
    {234, "EXTRACT ( component FROM expression )"},
    {235, "HOUR ( expression )"},
    {236, "MINUTE ( expression )"},
    {237, "MONTH ( expression )"},
    {238, "MONTHNAME ( expression )"},
    {239, "QUARTER ( expression )"},
    {240, "SECOND ( expression )"},
    {241, "TIMESTAMPADD ( expression, expression )"},
    {242, "TIMESTAMPDIFF ( expression, expression )"},
    {243, "WEEK ( expression )"},
    {244, "YEAR ( expression )"},
    {245, "ASCII ( expression )"},
    {246, "CHAR ( expression )"},
    {247, "CONCAT ( expression, expression )"},
    {248, "DIFFERENCE ( expression, expression )"},
    {249, "INSERT ( expression, expression, expression, expression )"},
    {250, "LOWER ( string expression )"},
    {251, "LEFT ( expression, expression )"},
    {252, "LENGTH ( expression )"},
    {253, "LOCATE ( expression, expression, [expression] )"},
    {254, "LTRIM ( string expression )"},
    {255, "POSSTR ( source string, search string )"},
    {256, "REPEAT ( expression, expression )"},
    {257, "REPLACE ( expression, expression, expression )"},
    {258, "RIGHT ( expression, expression )"},
    {259, "RTRIM ( string expression )"},
    {260, "SOUNDEX ( expression )"},
    {261, "SPACE ( expression )"},
    {262, "SUBSTR ( string, start, [length] )"},
    {263, "UPPER ( expression )"},
    {264, "UPPER ( string expression )"},
    {265, "TRANSLATE ( string, to string, from string, [pad char] )"},
    {266, "This is a keyword used in other functions."},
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
  // The encoded blocks. The entries point straight into these strings, so they must not be
  // changed, moved or reallocated once entered.
  std::vector<std::u16string> data;
  // Held by pointer so that an entry keeps its address while the vector grows.
  std::vector<std::unique_ptr<AfxResource>> entries;
  // Works in two passes: the strings are first sorted into blocks of sixteen slots, then each
  // block is flattened into one counted run and entered as a resource. The map is scratch and goes
  // away at the end; data and entries stay.
  Blocks() {
    // Indexing a new block number creates sixteen empty strings, which is what fills the gaps
    // between ids.
    std::map<UINT, std::u16string[16]> byBlock;
    // Id 297 goes to block 18, slot 9, since 18 * 16 = 288 and 297 - 288 = 9.
    for (const Entry& e : kStrings) byBlock[e.id / 16][e.id % 16] = AfxUtf16FromUtf8(e.text);
    // Needed for correctness, not just speed. The entries keep data() pointers, and a reallocation
    // would move the strings; a short one stores its characters inside the string object, so its
    // pointer would dangle. One push per block keeps within this capacity.
    data.reserve(byBlock.size());
    for (auto& [number, strings] : byBlock) {
      std::u16string block;
      for (const std::u16string& s : strings) {
        // The count is in UTF-16 units, not bytes, and no terminator follows: "Error" becomes 5
        // and then its five letters. An empty slot is a lone 0, which must still be written
        // because a reader finds slot n by stepping over the n counts before it. One unit holds
        // the count, so a text may have at most 65535 units.
        block += static_cast<char16_t>(s.size());
        block += s;
      }
      // The block is moved into place before its address is taken below; a pointer taken from the
      // local would not outlive this pass of the loop.
      data.push_back(std::move(block));
      // String-table resources are numbered from 1, so block 0 (ids 0 to 15) is resource 1, and id
      // 57, in block 3 at slot 9, is found in resource 4.
      entries.push_back(std::make_unique<AfxResource>(WorksheetModule(), RT_STRING_BLOCK, number + 1, data.back().data()));
    }
  }
};
// Built during static initialisation. It relies on kStrings, which is a compile-time constant, and
// on the address of g_moduleTag, so the order of these definitions does no harm. Static
// initialisers in other units may run earlier and cannot count on the strings being there.
const Blocks g_blocks;

// Its value is never used; its address alone serves as the module's identity.
char g_moduleTag;

}  // namespace

// The handle is a key that stays the same for the whole process, not the base of a loaded image,
// so nothing may read through it. The strings above and the dialog templates must be entered and
// looked up under this same value.
HINSTANCE WorksheetModule() { return reinterpret_cast<HINSTANCE>(&g_moduleTag); }
