// The flat-file import's message catalogue: one table, in ascending numbers.
#include <iterator>

#include "tasks/flatimporttask/FFImport.h"

namespace {

// Callers pass the numbers literally, so a row's number and the order and type of its placeholders
// form a contract with StringFormat: message 23 takes an integer, then a string, and message 5
// takes the database name, then OK or FAILED. Changing %i to %s, or swapping two placeholders,
// needs the same change at each call. The numbering has gaps, for example 42 to 50 and 63 to 70.
// Texts differ in whether they end with a line break; the log writer's callers rely on that, as
// with message 31, whose "OK" follows on the same line.
constexpr CatalogueRow kFFImportTexts[] = {
    {1, "Cannot prepare the folder name for task \"%s\".\n"},
    {2, "Creating folder \"%s\"...%s\n"},
    {3, "Unable to create the folder \"%s\".\n"},
    {4, "Unable to set the current directory to \"%s\"\n"},
    {5, "Connection to DB [%s]...%s\n"},
    {6, "Create Table %s\n"},
    {7, "Create Table - FAILED\n"},
    {8, "Error disconnecting Database \"%s\"\n"},
    {9, "Deleting all rows in table %s\n"},
    {10, "Deleting all rows in table %s...%s\n"},
    {11, "Transfer Table %s\n"},
    {12, "Error creating %s script file - \"%s\"\n"},
    {13, "Error getting Destination Database name.\n"},
    {14, "Error connecting to Destination Database [%s]. Access Denied."},
    {15, "corvload terminated abnormally. Please see log file(s).\n"},
    {16, "Transfer Table - FAILED\n"},
    {17, "Transfer Table - NOT ALL ROWS LOADED. SEE REJECTED ROWS LOG.\n"},
    {18, "Transfer Table - COMPLETE\n"},
    {19, "Error creating DDL script file - \"%s\"\n"},
    {20, "Error deleting file \"%s\"\n"},
    {21, "Deleting folder \"%s\"...%s\n"},
    {22, "Execute corvload: %s\n"},
    {23, "\nThe output exceeded %i lines. See \"%s\" for further details.\n"},
    {24, "Rejected rows file - \"%s\""},
    {25, "Timing file - \"%s\""},
    {26, "Log file - \"%s\""},
    {27, "File \"%s\" doesn't exist.\n"},
    {28, "Error opening Log file \"%s\".\n"},
    {29, "Start task \"%s\""},
    {30, "Finish task \"%s\" - %s\n\n"},
    {31, "Execute SQL: \"%s\" ..."},
    {32, "Error: %s\n"},
    {33, "File read error %s\n"},
    {34, "There are no bad rows."},
    {35, "The execution was CANCELED.\n"},
    {36, ""},
    {37, "No MainLog was produced. This usually occurs when corvload terminates abnormally."},
    {38, "One or more Destination Tables belong to an invalid Schema [%s]. Schema [%s] has been renamed to [%s].\n"},
    {39, "The structure of the Destination Table %s has changed. Please EDIT this Task and check the new column mapping.\n"},
    {40, "Error during the Tyld script initialization.\n"},
    {41, "The file '%s' was not found.\n"},
    {51, "Column [%s] has an invalid name (%s)."},
    {52, "The destination column names are repeated.\nDouble-click the Destination column to rename."},
    {53, "The source and destination types are not compatible."},
    {54, "The source and destination data types differ and may not be compatible.\n"},
    {55, "The source and destination data types differ and may not be compatible.\n"},
    {56, "Description of %s"},
    {57, "Can't open source DB [%s]\nReason:\n%s"},
    {58, "Close Source DB [%s]..."},
    {59, "Replacing Column Name \"%s\" with Alias.\n"},
    {60, "Source Table/Query has an invalid column. %s"},
    {61, "The source table has at least two equal Column Names [%s]."},
    {62, "Table %s has one or more invalid columns.\n Please change the column mapping."},
    {71, "The Tyld-emulator sent message:\n"},
    {72, "The Tyld script is invalid.\n"},
    {73, "No delimiter."},
    {74, "The flat file \"%s\" doesn't have any rows.\n"},
    {75, "Can't get the first row from the flat file \"%s\".\n"},
    {76, "The first row of flat file is empty.\n"},
    {77, "The specified delimiter was not found in the first row of the flat file \"%s\".\n"},
    {78, "Can't find the delimiter \"%s\" in the first row of flat file.\n"},
    {91, "Task Summary"},
    {92, "Task Summary"},
    {93, "Enter a name for your Task."},
    {94, "Select a Target Database"},
    {95, "Select a Target Database"},
    {96, "Click the Select Destination Database button to specify the target database."},
    {97, "Select Source Fixed Field(s)"},
    {98, "Select Source Fixed Field(s)"},
    {99, "Specify the starting and ending positions of fixed fields in the source file."},
    {100, "Select Destination Table"},
    {101, "Select Destination Table"},
    {102, "Select the table where the data will be imported."},
    {103, "Select Tyld script"},
    {104, "Select Tyld script"},
    {105, "Test test"},
    {106, "Select Source File(s)"},
    {107, "Select Source File(s)"},
    {108, "Select one or more files that contain data to be imported."},
    {109, "Select Source Delimiter(s)"},
    {110, "Select Source Delimiter(s)"},
    {111, "Specify how the columns are delimited in the source file."},
    {112, "Select Source File Format"},
    {113, "Select Source File Format"},
    {114, "Describe the data formatting in the source file."},
    {131, "Read error from \"%s\"."},
    {132, "Cannot read \"%s\".\nReason: %s"},
    {133, "Cannot find row delimiter or row exceeds buffer limit - %i KB."},
    {134, "Begin storing TaskDump to file %s\n"},
    {135, "Data was stored successfully\n"},
    {136, "DB: '%s'    "},
    {137, "Table: '%s'    "},
    {138, "File: '%s'    "},
    {139, "Table: '%s' <%s>    "},
    {140, "No file is selected."},
    {141, "Flat files (*.txt;*.dat;*.csv%s)|*.txt;*.dat;*.csv%s|All Files (*.*)|*.*||"},
    {142, "Selected file name \n\"%s\"\ncontains a space, which is not currently supported by corvload. This file will be ignored."},
    {143, "Selected file name \n\"%s\"\ncontains a space and couldn't be converted to short name. This file will be ignored."},
    {144, "No files have been selected."},
    {145, "&Select Destination Database"},
    {146, "Opening Database. Please wait..."},
    {147, "The Tyld-script is invalid. Reason:\n%s"},
    {148, "Flat File \"%s\" is invalid."},
    {149, "Flat File Import Wizard - [%s]"},
    {150, "Error opening file \"%s\"."},
    {151, "Can't get first row from flat file to determine the source column names."},
    {152, "Wasn't able to show Tyld script result preview.\nReason:\n%s"},
};

}  // namespace

// These texts stand outside the numbered table and are used by name. The placeholder takes the
// relation's number as an integer, not a string.
const char kFFNoDestinationColumn[] = "The column relation %i has no destination column.";
// Refused because the script puts the path between double quotes: a quote in the name would end it
// early, and a line break would split the line. The name is shown so the user can tell which of
// several source files is meant.
const char kFFFileNameRefused[] =
    "The source file name \"%s\" holds a double quote or a line break, which the loader script cannot name.";
// Same rule as for source files, with its own wording so that the user looks at the destination
// file instead.
const char kFFKVFFileNameRefused[] =
    "The KVF file name \"%s\" holds a double quote or a line break, which the loader script cannot name.";
// Has no placeholder: the offending null text is not repeated, so this string is complete as it
// stands and takes no argument.
const char kFFNullTextRefused[] = "The null text holds a double quote or a line break, which the loader script cannot hold.";
// The only refused name here without quotes or brackets around its placeholder; the caller's text
// appears exactly as passed.
const char kFFTableNameRefused[] =
    "The destination table name %s holds a double quote or a line break, which the loader script cannot name.";
// Names the destination column, not the source field it is related to.
const char kFFColumnNameRefused[] =
    "The destination column name \"%s\" holds a double quote or a line break, which the loader script cannot name.";
// Two strings in this order: the destination column, then the reason the expression was refused.
const char kFFExpressionRefused[] = "The expression of the destination column [%s] is invalid: %s";
// Takes the schema name, then the checker's reason, in the same order as message 51 does for a
// column.
const char kFFSchemaNameRefused[] = "Schema [%s] has an invalid name (%s).";

// Built on the first call and shared by all later ones. Initialization of a function's static is
// thread-safe in C++, so two threads asking first at the same time still build it once.
const CMessageManager& FFImportCatalogue() {
  // The outer static is what makes the building a one-time step: its initializer runs the lambda
  // once. Calling the lambda directly would add the rows again on every call.
  static const CMessageManager& catalogue = []() -> const CMessageManager& {
    static CMessageManager m;
    // The row count is taken from the array itself, so adding a row needs no second change for the
    // count. The highest number in the table is 152.
    BuildCatalogue(m, 160, kFFImportTexts, std::size(kFFImportTexts), "FFImport_Messages");
    return m;
  }();
  return catalogue;
}

// Never fails for an unknown number: the caller gets the internal error text in place of a
// message. The result is a reference, so a caller that wants to keep or change the text should
// copy it.
const CString& GetFFImportMsg(UINT number) {
  // Catches a negative number that was converted to unsigned on the way in: -1 arrives as
  // 4294967295 and turns back into -1 here, before any lookup.
  if (static_cast<int32_t>(number) < 0) return FFImportInternalErrorText();
  // The lookup can give null, so its result is tested before use.
  CUserMessageA* m = FFImportCatalogue().GetMsg(number);
  return m != nullptr ? m->GetShortMsg() : FFImportInternalErrorText();
}
