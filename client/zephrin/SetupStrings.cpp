// The library's string table.
#include "client/zephrin/SetupDialogs.h"
#include "client/zephrin/SetupLibrary.h"

#include <string>

namespace {

// The text is a literal that lives as long as the library, so the table owns nothing.
struct SetupString {
  uint32_t id;
  const char* text;
};

// Numbers may have gaps and need no order, since LoadText compares one entry after another; of two
// entries with the same number the later would never be found. Marks such as $0 and $1 in entry
// 112 come out of LoadText untouched, so whoever shows the text has to fill them in.
const SetupString kSetupStrings[] = {
    {4, "Connection"},
    {5, "Description"},
    {6, "General"},
    {7, "Advanced"},
    {8, "Type"},
    {9, "Data Source"},
    {10, "User"},
    {11, "System"},
    {12, "Corvane ODBC Error"},
    {16, "Please choose a folder that will be used to record trace files."},
    {17, "<Configure>"},
    {20, "0 - No trace"},
    {21, "1 - Error"},
    {22, "2 - Warning"},
    {23, "3 - Information"},
    {51, "TCP/IP Version 4"},
    {60, "Commit"},
    {61, "Rollback"},
    {70, "Regional settings"},
    {71, "ISO"},
    {101, "This driver does not support the ConfigDriver function."},
    {102, "This driver does not support the ConfigTranslator function."},
    {103, "You must have a valid connection."},
    {104, "The data source name you specified is invalid. It may not contain more than 32 characters or any of "
          "these characters:\n\t[ ] { } ( ) , ; ? * = ! @ \\"},
    {105, "You must select a connection."},
    {106, "The connection you want to delete is presently used by a data source."},
    {108, "The Data Source Name you have entered is already used."},
    {109, "This library has been specially compiled to being used on a Windows NT/2000/XP (or any other Unicode "
          "system). An ASCII version is also available."},
    {110, "What's this?"},
    {111, "Click here to expand this dialog..."},
    {112, "Your CORVANE.INI ($0) could not be modified for the following reason:\n$1"},
    {200, "The connection was successfully established."},
    {201, "Success"},
};

}  // namespace

// The library's own table, not the window layer's: a host that looks a
// string up in any module (a null module) must not find these.
std::string VornSetup::LoadText(uint32_t id) {
  for (const SetupString& s : kSetupStrings)
    if (s.id == id) return s.text;
  // An unknown number, such as 13, gives an empty string and no error. No entry above has an empty
  // text, so a caller can tell the two apart.
  return {};
}
