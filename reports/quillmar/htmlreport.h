// ModuleHTMLGenerator: the report schema QUILLMAR as six static HTML pages,
// an index and one page each for users, tables, views, columns and
// domains, beside the index. Lines end in CR LF; text is windows-1252;
// every inserted value has &, <, > and " as entity references.
#pragma once

#include <string>

#include "reports/quillmar/corvanedatabase.h"

// Writes the index at indexPath and the five pages in its folder (the path
// up to its last "/"; none: the current folder). True when every page was
// written, or when one failed and the user declined to save the log (or
// saved it); false when the index could not be written (the reason shown)
// or the log was to be saved and was not.
bool GenerateHTMLReport(ClassCorvaneDatabase& database, const std::string& indexPath);

// The page writers, in the order GenerateHTMLReport runs them; each true
// when its page was written completely. They use the state the last
// GenerateHTMLReport set.
bool WriteUserPage();
bool WriteTablePage();
bool WriteViewPage();
bool WriteColumnPage();
bool WriteDomainPage();

// The text with &, <, > and " as &amp; &lt; &gt; &quot;.
std::string HtmlEscape(const std::string& text);
// UTF-8 as windows-1252 (characters it lacks become "?").
std::string Windows1252FromUtf8(const std::string& text);
// The program's folder as the pages address its pictures: without its
// leading "/", each blank as "%20" (after "file:///").
std::string QuillmarFolderAddress();

// The database object of the last GenerateHTMLReport (null before one).
ClassCorvaneDatabase* HtmlReportDatabase();

// The main form's "save the log" (asks for a file; true when saved).
bool QuillmarSaveLog();
