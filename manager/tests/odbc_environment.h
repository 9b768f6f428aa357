// The ODBC files of the test program: the setup library the database list
// loads works on a private folder, never the user's odbc.ini.
#pragma once

#include <string>

// The folder of odbc.ini ("user.ini"), odbcinst.ini and corvane.ini.
std::string OdbcTestFolder();
std::string OdbcTestFile(const std::string& name);
void OdbcTestPut(const std::string& name, const std::string& bytes);
