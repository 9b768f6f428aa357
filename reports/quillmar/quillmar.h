// ClassQuillmar: one report run (StartReport) over the selection tree,
// through the task list, the progress tree and the log, filling the report
// schema QUILLMAR of the analysed database (CleanEnvironment,
// SetEnvironment and the report steps).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "reports/quillmar/corvanedatabase.h"

// A node of a tree view of the main form: key, text, image, tag (a user's
// AUTHID as text), children in order.
struct CQuillmarNode {
  std::string key, text, image, tag;
  std::vector<CQuillmarNode> children;
  // The node of that key in this subtree, or null.
  CQuillmarNode* Find(const std::string& nodeKey);
};

// A row of the task list: key, caption, small icon, the status sub-item
// (its key and text) and the time sub-items appended after it.
struct CQuillmarTask {
  std::string key, caption, icon, statusKey, status;
  std::vector<std::string> times;
};

struct CQuillmarTaskList {
  std::vector<CQuillmarTask> rows;
  CQuillmarTask* Find(const std::string& key);
};

class ClassQuillmar {
 public:
  std::string m_szLastError;
  int32_t m_State = 0;
  ClassCorvaneDatabase* m_pCorvaneDatabase = nullptr;
  CQuillmarNode* m_pTreeViewSelected = nullptr;
  CQuillmarNode* m_pTreeViewProgress = nullptr;
  CQuillmarTaskList* m_pListViewTasks = nullptr;
  std::vector<std::string>* m_pListTemp = nullptr;

  // One run: the task rows of the selection, then the steps in order while
  // each succeeds. True also when a step failed (the rows and the log tell);
  // false when the run could not start.
  bool StartReport(int32_t& nMin, int32_t& nMax, int32_t& nFreq);

  // The steps, open to tests.
  bool CleanEnvironment();
  bool SetEnvironment(bool& users, bool& tables, bool& views, bool& domains);
  bool ReportUsers();
  bool ReportTables();
  bool ReportViews();
  bool ReportDomains();
  bool ReportColumns(int32_t& nMin, int32_t& nMax, int32_t& nFreq);

  // A name inside a string literal: every apostrophe doubled.
  static std::string Literal(const std::string& text);
  // A name as a delimited identifier: in double quotes, each inner one doubled.
  static std::string Identifier(const std::string& name);
  // A timestamp value as the report's statements write it: the text
  // literal 'yyyy-mm-dd-hh.mm.ss' of a time the driver gave as
  // "yyyy-mm-dd hh:mm:ss[.f]", or null.
  static std::string TimestampLiteral(const VARIANT& value);

 private:
  void log(const std::string& message, const std::string& type, const std::string& error = "");
  void beginRow(const std::string& key);
  void endRow(const std::string& key, bool ok);
  void progress(const std::string& key, const std::string& image);
  // Each element of the selected folders whose key is a schema's text and
  // the suffix, with its schema node, in tree order.
  void eachElement(const std::string& suffix,
                   const std::function<void(const CQuillmarNode&, const CQuillmarNode&)>& work);
  // The name of a creator's AUTHID ("" for NULL; "0" when none is found).
  std::string creatorName(const VARIANT& creator);
  // A run-time error in a step: the protocol's failure path.
  bool stepFailed(const std::string& key, const std::string& message, const std::string& description);
};

// The report schema's statements, in the order SetEnvironment runs them.
extern const char* const kQuillmarDomainStatements[9];
