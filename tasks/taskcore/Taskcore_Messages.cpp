// The task library's message catalogue: one table, in ascending numbers.
#include <iterator>

#include "tasks/taskcore/Taskcore.h"

namespace {

// Numbers run in blocks, 1-11, 21-36, 41-55, 61-75 and 81-100, and the gaps between them are empty
// slots. Callers use the texts as format strings, so the placeholders are a contract: number 8
// needs a string and then an integer, number 44 a string and two integers, and changing their
// order or type breaks the callers. Numbers 10 and 100 are file-dialog filters: label and pattern
// in turn, parted by | and closed by ||. The table is constexpr, so it is complete before the
// first dynamic initialiser runs.
constexpr CatalogueRow kTaskcoreTexts[] = {
    {1, "Please enter an SQL statement."},
    {2, "Please enter an SQL <SELECT> statement."},
    {3, "SQL statement is valid."},
    {4, "Cannot save SQL statements to \"%s\".\nMake sure the disk is not full or write protected and that the file is not currently in use."},
    {5, "Cannot write \"%s\".\nMake sure the disk is not full or write protected and that the file is not currently in use."},
    {6, "Cannot open \"%s\" to load SQL statement.\nPlease verify the correct path and file name were given and ensure that the file is not currently in use."},
    {7, "Cannot retrieve \"%s\" information.\nPlease verify the correct path and file name were given and ensure that the file is not currently in use."},
    {8, "\"%s\" exceeds the maximum file size allowed (%i KB).\nPlease verify the correct path and file name were given."},
    {9, "Cannot read \"%s\".\nPlease verify the correct path and file name were given and ensure that the file is not currently in use."},
    {10, "SQL files (*.sql)|*.sql|All Files (*.*)|*.*||"},
    {11, "Parse SQL %s\n"},
    {21, "Click to display a prompt"},
    {22, "Double-click to select the source column name"},
    {23, "Double-click to change the destination column name"},
    {24, "Destination column name"},
    {25, "Double-click to select the destination column domain"},
    {26, "Destination column domain"},
    {27, "Double-click to select the destination column data type"},
    {28, "Destination column data type"},
    {29, "Select or clear to set Nullable property for the destination column"},
    {30, "Nullable property of the destination column"},
    {31, "Double-click to set or change the Precision of destination column"},
    {32, "Precision of destination column"},
    {33, "Double-click to set or change Scale of destination column"},
    {34, "Scale of destination column"},
    {35, "Name of source column"},
    {36, "Double click to select Name of source column"},
    {41, "Unknown error in TyldDriver.dll\n"},
    {42, "Unknown error in scriptgram.dll\n"},
    {43, "Fatal error. Tyld script execution could not continue."},
    {44, "%s (at position %i, length %i)"},
    {45, "ERROR 30102: seek error on back scan"},
    {46, "ERROR 30111: early end of file"},
    {47, "ERROR 30118: early end of buffer"},
    {48, "ERROR 30115: input data mismatch"},
    {49, "ERROR 30136: attempt to load unprintable character"},
    {50, "ERROR 30151: attempt to load invalid character"},
    {51, "ERROR 30131: Nothing to import. Too many rows skipped!"},
    {52, "ERROR 30147: incompatible datatype"},
    {53, "ERROR 30149: integer outside range"},
    {54, "ERROR 30148: numeric truncation error"},
    {55, "ERROR 30150: string truncation error"},
    {61, "MainLog created by %s"},
    {62, "Tyld script created by %s"},
    {63, "DDL script created by %s"},
    {64, "SQL script created by %s"},
    {65, "Folder %s was Created successfully!\n"},
    {66, "Common settings do not exist for the selected items."},
    {67, "There are no selected items."},
    {68, "Settings do not exist for the selected item(s)."},
    {69, "Doesn't support multi-item setup."},
    {70, "%i subitems"},
    {71, "%s (%i subitems)"},
    {72, "Schema name must be defined."},
    {73, "Table name must be defined."},
    {74, "The destination table name \"%s\" is invalid (%s)."},
    {75, "You can't copy data to a VIEW.\nPlease choose a valid destination TABLE."},
    {81, "Please select the Destination Database name."},
    {82, "There is a problem with one or more column definitions, please ensure you have defined data types for all destination columns."},
    {83, "The destination table structure is defined incorrectly.\nOn the Column Mapping tab, please re-map your columns to define the destination table structure.\n"},
    {84, "The destination table structure is defined incorrectly.\nOn the Column Mapping tab, please re-map your columns to define the destination table structure.\n"},
    {85, "Wasn't able to get the system current path."},
    {86, "Error in RemoveDirectory(\"%s\") - %s"},
    {87, "The group of %i tasks"},
    {88, "The execution was CANCELED."},
    {89, "All subtasks have FAILED"},
    {90, "Not all tasks completed successfully."},
    {91, "The expression '%s' has an error.\n%s"},
    {92, "Not enough memory to complete operation."},
    {93, "Wizard    Page %i/%i"},
    {94, "Tyld script result preview"},
    {95, " (%s section)"},
    {96, "Wasn't able to show Tyld script result preview.\nReason:\n%s"},
    {97, "%i rows were loaded successfully."},
    {98, "Wrong options"},
    {99, "Multiple settings, can't make command line."},
    {100, "KVF files (*.kvf) |*.kvf|All Files (*.*) |*.*||"},
};

}  // namespace

// The catalogue is built on the first call, whichever unit makes it, so static initialisers
// elsewhere may ask for messages without depending on the order of units. Later calls return the
// same object.
const CMessageManager& TaskcoreCatalogue() {
  // The lambda runs once, as the initialiser of a local static; the language makes other threads
  // wait until it has finished. Nothing called while it builds may come back to this function,
  // since re-entering the initialisation of a local static is undefined.
  static const CMessageManager& catalogue = []() -> const CMessageManager& {
    static CMessageManager m;
    // 110 slots take the numbers 0 to 109, so 101 to 109 are free for new messages and a higher
    // number needs a larger count here. The row count comes from std::size and follows the table
    // by itself.
    BuildCatalogue(m, 110, kTaskcoreTexts, std::size(kTaskcoreTexts), "Taskcore_Messages");
    return m;
  }();
  return catalogue;
}

// Returns a reference and not a copy: it points either into the catalogue or at the static
// fallback, and both last until the program's static objects are destroyed.
const CString& GetTaskcoreMsg(UINT number) {
  // A local static, so the fallback exists as soon as the first caller arrives, even during static
  // initialisation.
  static const CString internalError("INTERNAL ERROR");
  // A number of 0x80000000 or more turns negative here and gets the fallback without a lookup; a
  // caller's -1 passed as UINT ends this way.
  if (static_cast<int32_t>(number) < 0) return internalError;
  CUserMessageA* m = TaskcoreCatalogue().GetMsg(number);
  // A null entry stands for a number without a message, for example 15 in the gap between 11 and
  // 21.
  return m != nullptr ? m->GetShortMsg() : internalError;
}
