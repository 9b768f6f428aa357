// The dialogs' behaviour and the data view's texts.
#include "loadsim/lsdialogs.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include "loader/script/record.h"
#include "platform/afx/afx.h"

namespace {

// The check asks only whether the name exists, not whether it can be read or written, so a
// directory counts too. An empty path counts as absent.
bool FileExists(const std::string& path) { return !path.empty() && access(path.c_str(), F_OK) == 0; }

// Decimal digits with an optional sign; anything after them gives -1.
int32_t ParseRow(const std::string& text) {
  // strtol leaves end at the start when there are no digits, so an empty text gives -1, as does
  // "12x", where end stops at the x. A number beyond the int range also gives -1. A typed "-5" is
  // returned as it is, so callers test for a negative value, not for -1 alone.
  const char* p = text.c_str();
  char* end = nullptr;
  const long v = strtol(p, &end, 10);
  if (end == p || *end != 0 || v > INT_MAX || v < INT_MIN) return -1;
  return static_cast<int32_t>(v);
}

// True means stop: any answer other than Yes keeps the existing file and the dialog open.
bool ReplaceRefused(const std::string& path, const char* caption) {
  return ShowMessage(nullptr, caption, MB_YESNO | MB_ICONWARNING, "%s already exists.\nDo you want to replace it?",
                     path.c_str()) != IDYES;
}

}  // namespace

// The PICTURE operation drives two boxes, the rows it affected and the rows it rejected. SKIPIF
// has only a box for rejected rows.
void FilterChecks::Init(uint32_t ops) {
  other = DlgCheck{true, true, true};
  error = DlgCheck{false, true, true};
  auto set = [](DlgCheck& c, bool on) {
    if (on) c = DlgCheck{true, true, true};
    else c.Disable();
  };
  set(missingIf, ops & kOpMissingIf);
  set(nullIf, ops & kOpNullIf);
  set(picture, ops & kOpPicture);
  set(rejectedPicture, ops & kOpPicture);
  set(rejectedSkipIf, ops & kOpSkipIf);
}

// Enabled states are not looked at. A disabled box adds no bit because Disable also unchecks it.
uint32_t FilterChecks::Mask() const {
  return (other.checked ? kFilterOther : 0u) | (error.checked ? kFilterError : 0u) |
         (missingIf.checked ? kFilterMissingIf : 0u) | (nullIf.checked ? kFilterNullIf : 0u) |
         (picture.checked ? kFilterPicture : 0u) | (rejectedPicture.checked ? kFilterRejectedPicture : 0u) |
         (rejectedSkipIf.checked ? kFilterRejectedSkipIf : 0u);
}

// ------------------------------------------------------------ Extract To

CExtractToFileDlg::CExtractToFileDlg(const std::string& p, int32_t selFirst, int32_t selLast, int32_t from, int32_t to,
                                     uint32_t ops)
    : path(p), m_nSelFirst(selFirst), m_nSelLast(selLast) {
  // With a selection, the rows come from it and the From and To boxes are locked. Without one, the
  // Selected box is disabled for the life of the dialog, since ClickSelected then returns at once.
  if (selFirst >= 0 && selLast >= 0) {
    selected.checked = true;
    rangeEnabled = false;
    focus = 1053;
  } else {
    selected.Disable();
    focus = kIdcFrom;
  }
  fromText = std::to_string(from);
  // OnOK does the reverse and turns a negative To into kToEnd, so an untouched -1 still means up
  // to the last row.
  toText = std::to_string(to == kToEnd ? -1 : to);
  filter.Init(ops);
  append.checked = FileExists(path);
}

// The range boxes are open exactly when Selected is unchecked, so both change together here.
void CExtractToFileDlg::ClickSelected() {
  if (!selected.enabled) return;
  selected.checked = !selected.checked;
  rangeEnabled = !selected.checked;
}

// Clearing pathModified keeps OnOK from asking about replacing this file. Append is set again from
// the new path, so an earlier choice by the user is lost.
void CExtractToFileDlg::Browsed(const std::string& chosen) {
  path = chosen;
  pathModified = false;
  append.checked = FileExists(path);
}

bool CExtractToFileDlg::OnOK() {
  // The replace question comes before the rows and the path are checked, and is skipped when
  // appending, since the old content then stays.
  if (pathModified && !append.checked && FileExists(path) && ReplaceRefused(path, "Extract To")) {
    focus = kIdcPath;
    return false;
  }
  int32_t from, to;
  // The selection given to the constructor is used directly; the texts of the From and To boxes
  // are ignored in this case.
  if (selected.checked) {
    from = m_nSelFirst;
    to = m_nSelLast;
  } else {
    from = ParseRow(fromText);
    to = ParseRow(toText);
    if (to < 0) to = kToEnd;
  }
  // Each refusal counts a beep, shows its message and names the control to focus. It returns
  // false, so a caller can return its value directly.
  auto refuse = [&](int control, const std::string& text) {
    ++beeps;
    ShowMessage(nullptr, "Extract To", MB_OK | MB_ICONWARNING, "%s", text.c_str());
    focus = control;
    return false;
  };
  if (from < 0) return refuse(kIdcFrom, "Invalid row number <FROM>. Must be >= 0.");
  // Equal rows pass. From 5 with To 3 is refused with "Must be >= 5", while kToEnd passes for
  // every valid From.
  if (to < from) return refuse(kIdcTo, "Invalid row number <TO>. Must be >= " + std::to_string(from) + ".");
  std::string absolute;
  // The absolute path serves only as a test here; the result carries the path as it was entered.
  if (path.empty() || !loader::MakeAbsolutePath(path.c_str(), &absolute)) return refuse(kIdcPath, "Invalid file path.");
  // The result is filled only after all checks pass, so a refused OK leaves it as it was.
  result = Result{path, append.checked, from, to, filter.Mask()};
  return true;
}

// ------------------------------------------------------------ Save As (data)

CSaveToDlg::CSaveToDlg(const std::string& p, uint32_t ops) : path(p) { filter.Init(ops); }

void CSaveToDlg::Browsed(const std::string& chosen) {
  path = chosen;
  pathModified = false;
}

// The steps are those of the extract dialog without rows and append: the replace question first,
// then the path check, then the result. Both refusals put the focus on the path.
bool CSaveToDlg::OnOK() {
  if (pathModified && FileExists(path) && ReplaceRefused(path, "Save As")) {
    focus = kIdcPath;
    return false;
  }
  std::string absolute;
  if (path.empty() || !loader::MakeAbsolutePath(path.c_str(), &absolute)) {
    ++beeps;
    ShowMessage(nullptr, "Save To", MB_OK | MB_ICONWARNING, "Invalid file path.");
    focus = kIdcPath;
    return false;
  }
  result = Result{path, filter.Mask()};
  return true;
}

// ------------------------------------------------------------ Options

COptionsDialog::COptionsDialog(FFDisplaySettings& s, uint32_t allowed) : m_Settings(s) {
  viewMode = s.viewMode == 1 ? 1 : 0;
  const uint32_t ops = s.settings.ops;
  // Checked follows the current settings and enabled follows the allowed operations. An operation
  // that is on but not allowed therefore shows as checked and locked, and OnOK writes it back as
  // on.
  nullIf = DlgCheck{(ops & kOpNullIf) != 0, (allowed & kOpNullIf) != 0, true};
  missingIf = DlgCheck{(ops & kOpMissingIf) != 0, (allowed & kOpMissingIf) != 0, true};
  picture = DlgCheck{(ops & kOpPicture) != 0, (allowed & kOpPicture) != 0, true};
  skipIf = DlgCheck{(ops & kOpSkipIf) != 0, (allowed & kOpSkipIf) != 0, true};
  // Values other than 1 and 2 fall back to 0, so one of the three choices always applies.
  unprintable = s.settings.unprintable == 1 || s.settings.unprintable == 2 ? s.settings.unprintable : 0;
  leadingBlanks = s.settings.leadingBlanks ? 1 : 0;
  nullText = s.settings.nullText;
  nullReadOnly = !nullIf.checked;
}

// The null text can be edited only while NULLIF is on, so both states change in one step.
void COptionsDialog::ClickNullIf() {
  if (!nullIf.enabled) return;
  nullIf.checked = !nullIf.checked;
  nullReadOnly = !nullIf.checked;
}

void COptionsDialog::OnOK() {
  uint32_t& ops = m_Settings.settings.ops;
  // Each call touches one bit, so operations without a box in this dialog keep their setting.
  auto put = [&](uint32_t bit, const DlgCheck& c) { ops = c.checked ? (ops | bit) : (ops & ~bit); };
  put(kOpNullIf, nullIf);
  put(kOpMissingIf, missingIf);
  put(kOpPicture, picture);
  put(kOpSkipIf, skipIf);
  const std::string text = nullText.substr(0, 255);
  // The array is cleared before the copy, so no tail of a longer earlier text stays behind the new
  // one.
  memset(m_Settings.settings.nullText, 0, sizeof m_Settings.settings.nullText);
  memcpy(m_Settings.settings.nullText, text.data(), text.size());
  m_Settings.settings.leadingBlanks = leadingBlanks;
  m_Settings.settings.unprintable = unprintable;
  m_Settings.viewMode = viewMode;
}

// ------------------------------------------------------------ Rejected By, Go To

CFindRejMaskDlg::CFindRejMaskDlg(uint32_t& mask, uint32_t allowed) : m_nMask(mask) {
  skipIf = DlgCheck{(mask & kOpSkipIf) != 0, (allowed & kOpSkipIf) != 0, true};
  picture = DlgCheck{(mask & kOpPicture) != 0, (allowed & kOpPicture) != 0, true};
}

// The mask is the caller's own variable, and its other bits survive. With SKIPIF as 1 and PICTURE
// as 8, a mask of 11 with only PICTURE checked becomes 10.
void CFindRejMaskDlg::OnOK() {
  m_nMask = skipIf.checked ? (m_nMask | kOpSkipIf) : (m_nMask & ~static_cast<uint32_t>(kOpSkipIf));
  m_nMask = picture.checked ? (m_nMask | kOpPicture) : (m_nMask & ~static_cast<uint32_t>(kOpPicture));
}

int32_t CGoToDlg::OnOK() const { return text.empty() ? 0 : static_cast<int32_t>(strtol(text.c_str(), nullptr, 10)); }

InsDelimLayout LayOutInsDelim(int32_t texts, int32_t clientHeight, int32_t itemHeight, int32_t widestText,
                              int32_t frameWidth, int32_t frameHeight) {
  // A zero item height gives one row instead of a division by zero. A client height of 100 with
  // items of 16 gives 6 rows; 10 texts then do not all fit and the width grows by 16, while 4
  // texts reduce the rows to 4.
  int32_t rows = itemHeight > 0 ? clientHeight / itemHeight : 1;
  rows = std::max(1, std::min(rows, texts));
  int32_t width = widestText + frameWidth + 8;
  if (rows < texts) width += 16;
  return {rows, width, rows * itemHeight + frameHeight + 4};
}

int32_t InsDelimChoice(const std::vector<std::string>& texts, int32_t sortedIndex) {
  std::vector<int32_t> order(texts.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int32_t>(i);
  // Sorting indexes instead of texts keeps the way back to the caller's list: for "b", "a", "c",
  // sorted position 0 gives 1. Equal texts stay in the caller's order, so the display must sort
  // the same way.
  std::stable_sort(order.begin(), order.end(),
                   [&](int32_t a, int32_t b) { return texts[static_cast<size_t>(a)] < texts[static_cast<size_t>(b)]; });
  if (sortedIndex < 0 || static_cast<size_t>(sortedIndex) >= order.size()) return -1;
  return order[static_cast<size_t>(sortedIndex)];
}

// ------------------------------------------------------------ data view texts

std::string CellDisplayText(const char* text, uint32_t length) {
  if (!text || length == 0) return std::string();
  // Only a cell holding nothing but the marker is replaced. A marker inside a longer text is
  // returned unchanged.
  if (length == 1 && text[0] == loader::kNullMarker) return "<D_NULL>";
  return std::string(text, std::min<uint32_t>(length, 2040));
}

namespace {
const char* CodeText(int32_t code) {
  switch (code) {
    case kRowMisaligned: return "Input data misalignment";
    case kRowMismatch: return "Input data mismatch";
    case kRowOverflow: return "Field overflow";
    case kRowUnprintable: return "Unprintable character";
    case kRowInvalidChar: return "Invalid character";
    case kRowColumnFailed: return "Table section expression failed";
    default: return "Unknown error";
  }
}
}  // namespace

std::string RowTooltipText(const CFFRecRTMInfo& info, int32_t column, bool tableMode,
                           const std::vector<CFFFieldAttributes>& fields,
                           const std::vector<CFFColumnAttributes>& columns) {
  const CFFRowStatus& s = info.status;
  auto fieldName = [&](int32_t i) { return fields.at(static_cast<size_t>(i)).name; };
  // An error hides everything else, and a rejection hides the operation flags. Code 'Field
  // overflow' with position 4 in a field NAME reads: Field overflow at 5 in field "NAME".
  if (s.IsError()) {
    std::string t = CodeText(s.code);
    if (s.code == kRowColumnFailed && s.column >= 0 && static_cast<size_t>(s.column) < columns.size())
      t += ". Column \"" + columns[static_cast<size_t>(s.column)].name + "\"";
    if (s.position > 0) t += " at " + std::to_string(s.position + 1);
    if (s.field >= 0 && static_cast<size_t>(s.field) < fields.size()) t += " in field \"" + fieldName(s.field) + "\".";
    else t += ".";
    return t;
  }
  if (s.IsRejected()) {
    std::string t = "Rejected";
    if (s.code == kRowRejectedPicture) t += " by PICTURE.";
    else if (s.code == kRowRejectedSkipIf) t += " by SKIPIF.";
    if (s.field >= 0 && static_cast<size_t>(s.field) < fields.size())
      t += " Affected field is \"" + fieldName(s.field) + "\".";
    return t;
  }
  uint32_t flags = 0;
  if (column < 0) {
    flags = info.rowFlags;
  } else {
    int32_t field = column;
    // In table mode the column is first mapped to its record field through value2. A column or
    // field outside its list leaves the flags at 0, which gives an empty tooltip.
    if (tableMode) field = static_cast<size_t>(column) < columns.size() ? columns[static_cast<size_t>(column)].value2 : -1;
    if (field >= 0 && static_cast<size_t>(field) < info.flags.size()) flags = info.flags[static_cast<size_t>(field)];
  }
  std::vector<const char*> rules;
  if (flags & kOpMissingIf) rules.push_back(" MISSINGIF");
  if (flags & kOpNullIf) rules.push_back(" NULLIF");
  if (flags & kOpPicture) rules.push_back(" PICTURE");
  if (rules.empty()) return std::string();
  std::string t = "Affected by";
  // Rules are joined with "and", so two of them read "Affected by MISSINGIF and NULLIF."
  for (size_t i = 0; i < rules.size(); ++i) t += std::string(i ? " and" : "") + rules[i];
  return t + ".";
}

std::vector<std::string> DelimiterListItems(const std::vector<CFFFieldAttributes>& fields) {
  size_t longest = 0;
  for (const CFFFieldAttributes& f : fields) longest = std::max(longest, f.name.size());
  // Both prefixes are 24 characters long, and the 1 is the closing quote. A longest name of 6
  // makes every item 31 wide, so a 3-letter name gets 3 blanks.
  const size_t width = 24 + longest + 1;
  std::vector<std::string> out;
  auto add = [&](const char* prefix, const std::string& name) {
    std::string item = std::string(prefix) + name + "\"";
    item.resize(std::max(item.size(), width), ' ');
    out.push_back(item);
  };
  // A field adds up to two items, leading before trailing, and none when it has no delimiters.
  for (const CFFFieldAttributes& f : fields) {
    if (!f.leading.empty()) add("Leading delimiters of  \"", f.name);
    if (!f.trailing.empty()) add("Trailing delimiters of \"", f.name);
  }
  return out;
}
