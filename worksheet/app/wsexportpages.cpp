// The Export and Code Page pages: the format presets, the detail combos
// with their fixed items and one user item, escape decoding, code pages.
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "worksheet/app/wsoptions.h"

namespace {

// Fills, reads and stores the controls of the export and code page settings. Each detail combo
// holds fixed items, which pair a label with a value, and at most one user item after them.
// Initialising fills the combos and applies the stored format; focus changes swap a label for its
// editable value and back; applying decodes the text into the settings. These steps rely on item
// indexes, so the order of the lists, the presets and the code pages must stay in step.
enum : int {
  ID_DELIMITER = 1045,
  ID_QUALIFIER = 1047,
  ID_EOL = 1048,
  ID_FORMAT = 1055,
  ID_NULL = 1058,
  ID_TYLD = 1059,
  ID_FIELDNAMES = 1060,
  ID_DDL = 1061,
  ID_CODEPAGE = 1064,
};

// Characters without the NUL; buffers for combo text add one.
constexpr int kComboText = 656;

// The index is the stored ExportFormat: 0 to 5 have a row in the presets of ApplyExportPreset, and
// 6 opens the detail combos for editing.
const char* const kFormats[] = {"{none}",          "Comma delimited", "Tab delimited", "Space delimited",
                                "Semicolon delimited", "Vorn default",  "User defined"};

// A detail combo: its fixed items (text, value) and where the user item goes.
struct Fixed {
  std::string text, value;
};
struct Detail {
  int id;
  // Characters without the NUL, so the settings field behind it holds one byte more: 21 or 129.
  size_t capacity;
  // The position is the combo index. The user item's index is the size of this list: 6 for the
  // delimiter, 3 for the qualifier.
  std::vector<Fixed> items;
};

std::vector<Fixed> NullItems(const char* nullValue) {
  return {{"{none}", ""}, {"Vorn default {~", "~"}, {std::string("Display Null {") + nullValue + "}", nullValue}};
}

// Any id other than the first three is taken as the null combo. nullValue must be the one the
// combo was filled with, or labels and values no longer match.
Detail DetailOf(int id, const char* nullValue) {
  switch (id) {
    case ID_DELIMITER:
      return {id,
              20,
              {{"{none}", ""},
               {"Comma {,} {\\x2C}", ","},
               {"Tab {\t} {\\x09}", "\t"},
               {"Space { } {\\x20}", " "},
               {"Semicolon {;} {\\x3B}", ";"},
               {"Vorn default {\x7F} {\\x7F}", "\x7F"}}};
    case ID_QUALIFIER:
      return {id, 20, {{"{none}", ""}, {"Double quote {\"} {\\x22}", "\""}, {"Single quote {'} {\\x27}", "'"}}};
    case ID_EOL: return {id, 20, {{"CR LF {\r\n} {\\x0D\\x0A}", "\r\n"}, {"LF {\n} {\\x0A}", "\n"}}};
    default: return {ID_NULL, 128, NullItems(nullValue)};
  }
}

char* FieldOf(ResultViewSettings& v, int id) {
  switch (id) {
    case ID_DELIMITER: return v.ExportDelimiter;
    case ID_QUALIFIER: return v.ExportQualifier;
    case ID_EOL: return v.ExportEOL;
    default: return v.ExportNULL;
  }
}

std::string ComboText(HWND combo) {
  std::string text(kComboText + 1, '\0');
  text.resize(static_cast<size_t>(GetWindowTextA(combo, text.data(), kComboText + 1)));
  return text;
}

// "User {value} {hex}": the text between the first "{" and the next "}"
// when the text begins with "User", else the whole text; cut to capacity.
std::string ValueOfText(const std::string& text, size_t capacity) {
  // In "User {ab} {\x61\x62}" the braces are at 5 and 8, so two characters from 6 on give "ab". A
  // "User" text without a closed pair of braces stays whole.
  std::string value = text;
  if (text.compare(0, 4, "User") == 0) {
    const size_t open = text.find('{');
    const size_t close = open == std::string::npos ? std::string::npos : text.find('}', open + 1);
    if (close != std::string::npos) value = text.substr(open + 1, close - open - 1);
  }
  if (value.size() > capacity) value.resize(capacity);
  return value;
}

// Writes up to capacity + 1 bytes, the last a NUL, so the field must be that large. A longer value
// is cut.
void Store(char* field, size_t capacity, const std::string& value) {
  const size_t n = std::min(value.size(), capacity);
  std::memcpy(field, value.data(), n);
  field[n] = 0;
}

}  // namespace

// Turns C-style escapes into characters: "\x2C" becomes a comma and "\q" becomes "q". An escape
// that yields NUL ends the result, since the values are stored as NUL-terminated strings.
std::string DecodeEscapes(std::string_view text) {
  std::string out;
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (++i >= text.size()) break;  // a backslash at the end is dropped
    const char c = text[i];
    switch (c) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'v': out += '\v'; break;
      case 'b': out += '\b'; break;
      case 'r': out += '\r'; break;
      case 'a': out += '\a'; break;
      case '\\': out += '\\'; break;
      case '?': out += '?'; break;
      case '\'': out += '\''; break;
      case '"': out += '"'; break;
      case 'x': {
        // Takes at most two digits, unlike C: "\x0D0A" gives a carriage return and then the plain
        // text "0A".
        int v = 0, digits = 0;
        while (digits < 2 && i + 1 < text.size() && hex(text[i + 1]) >= 0) v = v * 16 + hex(text[++i]), ++digits;
        if (digits == 0) break;  // "\x" alone is dropped, the next character kept
        if (v == 0) return out;
        out += static_cast<char>(v);
        break;
      }
      default:
        if (c >= '0' && c <= '7') {
          // Up to three octal digits: "\101" gives 1, then 8, then 65, the letter A.
          int v = c - '0', digits = 1;
          while (digits < 3 && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '7')
            v = v * 8 + (text[++i] - '0'), ++digits;
          if (v == 0) return out;  // a NUL ends the value
          out += static_cast<char>(v & 0xFF);
        } else {
          out += c;  // an unknown escape: the backslash goes
        }
        break;
    }
  }
  return out;
}

// Builds the label that ValueOfText takes apart again: "a;" gives "User {a;} {\x61\x3b}". The
// second pair of braces is for the reader; the value is taken from the first.
std::string UserItemText(std::string_view value) {
  static const char digits[] = "0123456789abcdef";
  std::string hexForm;
  for (char ch : value) {
    // char may be signed, and a negative value would miss the test below and index outside the
    // digits.
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80) {
      hexForm += "\\x??";
    } else {
      hexForm += "\\x";
      hexForm += digits[c >> 4];
      hexForm += digits[c & 15];
    }
  }
  return "User {" + std::string(value) + "} {" + hexForm + "}";
}

// Empty when the system doesn't know the code page; InitCodePage then shows the number instead.
std::string CodePageName(UINT codePage, bool systemItem) {
  CPINFOEXA info{};
  if (!GetCPInfoExA(codePage, 0, &info)) return {};
  // The system's code page is UTF-8 too: its item says what it writes.
  if (systemItem && info.CodePage == CP_UTF8) return "UTF-8 (system code page, no byte-order mark)";
  return info.CodePageName;
}

// Selects the fixed item with exactly this value, or else puts the value in the user item and
// selects that. Needs the combo's fixed items to be in place already.
void PreferencesPage::SelectByValue(int control, const std::string& value, HWND combo) {
  const Detail d = DetailOf(control, m_nullAtBuild.c_str());
  int at = -1;
  for (size_t i = 0; i < d.items.size() && at < 0; ++i)
    if (d.items[i].value == value) at = static_cast<int>(i);
  // The end-of-line list has no "{none}" item, so an empty value falls back to CR LF.
  if (at < 0 && control == ID_EOL && value.empty()) at = 0;
  if (at < 0) {
    const int user = static_cast<int>(d.items.size());
    // Drops the previous user item first, so there is never more than one.
    if (SendMessageA(combo, CB_GETCOUNT, 0, 0) > user) SendMessageA(combo, CB_DELETESTRING, static_cast<WPARAM>(user), 0);
    const std::string item = UserItemText(value);
    SendMessageA(combo, CB_INSERTSTRING, static_cast<WPARAM>(user), reinterpret_cast<LPARAM>(item.c_str()));
    at = user;
  }
  SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
}

// Selects what a format stands for and enables the details for the user format alone. A format
// above 6 leaves the selections as they are.
void PreferencesPage::ApplyExportPreset(int control, uint32_t format) {
  if (control != ID_FORMAT) return;
  HWND page = m_hwnd;
  const ResultViewSettings& v = m_options->view;
  // Format 2 has the row 0, 2, 0, 0, 0: no field names, the tab, no qualifier, CR LF and no null
  // text. Format 5 differs in taking LF and the null combo's second item.
  struct Preset {
    int names, delimiter, qualifier, eol, null;
  };
  // Indexes of the fixed items each format shows.
  const Preset presets[] = {{1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {0, 2, 0, 0, 0}, {0, 3, 0, 0, 0},
                            {0, 4, 0, 0, 0}, {0, 5, 0, 1, 1}};
  const bool user = format == 6;
  // The details are read from the settings, not from the combos, so choosing another format and
  // coming back discards edits not yet applied.
  if (user) {
    SendDlgItemMessageA(page, ID_FIELDNAMES, CB_SETCURSEL, v.ExportFieldName != 0 ? 1 : 0, 0);
    for (int id : {ID_DELIMITER, ID_QUALIFIER, ID_EOL, ID_NULL}) {
      const char* field = FieldOf(m_options->view, id);
      // The limits are the whole field sizes, so a field without a NUL isn't read past its end.
      SelectByValue(id, std::string(field, strnlen(field, id == ID_NULL ? 129 : 21)), GetDlgItem(page, id));
    }
  } else if (format < 6) {
    const Preset& p = presets[format];
    SendDlgItemMessageA(page, ID_FIELDNAMES, CB_SETCURSEL, static_cast<WPARAM>(p.names), 0);
    SendDlgItemMessageA(page, ID_DELIMITER, CB_SETCURSEL, static_cast<WPARAM>(p.delimiter), 0);
    SendDlgItemMessageA(page, ID_QUALIFIER, CB_SETCURSEL, static_cast<WPARAM>(p.qualifier), 0);
    SendDlgItemMessageA(page, ID_EOL, CB_SETCURSEL, static_cast<WPARAM>(p.eol), 0);
    SendDlgItemMessageA(page, ID_NULL, CB_SETCURSEL, static_cast<WPARAM>(p.null), 0);
  }
  for (int id : {ID_DELIMITER, ID_FIELDNAMES, ID_QUALIFIER, ID_EOL, ID_NULL})
    EnableWindow(GetDlgItem(page, id), user ? TRUE : FALSE);
  for (int id : {ID_TYLD, ID_DDL}) EnableWindow(GetDlgItem(page, id), format != 0 ? TRUE : FALSE);
}

// Replaces the label by the bare value for editing: "Comma {,} {\x2C}" becomes ",". A user item,
// or text with no selection, is taken apart by ValueOfText.
void PreferencesPage::ComboEditText(int control) {
  HWND combo = GetDlgItem(m_hwnd, control);
  const Detail d = DetailOf(control, m_nullAtBuild.c_str());
  const auto at = static_cast<int>(SendMessageA(combo, CB_GETCURSEL, 0, 0));
  const std::string value = at >= 0 && at < static_cast<int>(d.items.size()) ? d.items[static_cast<size_t>(at)].value
                                                                             : ValueOfText(ComboText(combo), d.capacity);
  SetWindowTextA(combo, value.c_str());
}

// Leaving a detail combo keeps what was typed or chosen: the text decoded
// into the page's copy of the value and shown as its item.
void PreferencesPage::KeepComboValue(int control) {
  HWND combo = GetDlgItem(m_hwnd, control);
  const Detail d = DetailOf(control, m_nullAtBuild.c_str());
  SelectByValue(control, ComboValue(control, combo, d.capacity), combo);
}

std::string PreferencesPage::ComboValue(int control, HWND combo, size_t capacity) {
  const Detail d = DetailOf(control, m_nullAtBuild.c_str());
  // The index alone isn't enough, as the text can differ from the selected item after
  // ComboEditText or typing. The label is therefore compared with the text before the fixed value
  // is used.
  const auto at = static_cast<int>(SendMessageA(combo, CB_GETCURSEL, 0, 0));
  const std::string text = ComboText(combo);
  if (at >= 0 && at < static_cast<int>(d.items.size())) {
    // A fixed item chosen (its text shown unchanged): its value; the null
    // combo's third item is NullValue as it is now.
    char item[kComboText + 1] = {};
    // CB_GETLBTEXT takes no buffer size. Only fixed items get here, and the longest label, with a
    // null value of 128 characters, has 143.
    SendMessageA(combo, CB_GETLBTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(item));
    if (text == item) {
      if (control == ID_NULL && at == 2) return std::string(m_options->view.NullValue);
      return d.items[static_cast<size_t>(at)].value;
    }
  }
  // Decoded before it is cut, so capacity counts characters of the result: a typed "\x2C" uses
  // one, not four.
  return ValueOfText(DecodeEscapes(text), capacity);
}

void PreferencesPage::InitExportPage() {
  HWND page = m_hwnd;
  const ResultViewSettings& v = m_options->view;
  // Must come before the first DetailOf. The copy stays fixed while the combos exist, because the
  // third null item's label contains it; ComboValue reads the current value separately.
  m_nullAtBuild = std::string(v.NullValue, strnlen(v.NullValue, 128));
  HWND format = GetDlgItem(page, ID_FORMAT);
  for (const char* f : kFormats) SendMessageA(format, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f));
  // A stored format out of range shows as "{none}".
  SendMessageA(format, CB_SETCURSEL, v.ExportFormat <= 6 ? v.ExportFormat : 0, 0);
  HWND names = GetDlgItem(page, ID_FIELDNAMES);
  for (const char* t : {"Do not export field names", "Export field names"})
    SendMessageA(names, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
  SendMessageA(names, CB_SETCURSEL, v.ExportFieldName != 0 ? 1 : 0, 0);
  for (int id : {ID_DELIMITER, ID_QUALIFIER, ID_EOL, ID_NULL}) {
    HWND combo = GetDlgItem(page, id);
    // Keeps typed text within the buffer ComboText reads it into.
    SendMessageA(combo, CB_LIMITTEXT, kComboText, 0);
    for (const Fixed& f : DetailOf(id, m_nullAtBuild.c_str()).items)
      SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f.text.c_str()));
  }
  // Comes after the loop, since it selects items by index in the filled combos.
  ApplyExportPreset(ID_FORMAT, v.ExportFormat);
  CheckDlgButton(page, ID_TYLD, v.GenerateTyld != 0 ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(page, ID_DDL, v.GenerateDDL != 0 ? BST_CHECKED : BST_UNCHECKED);
}

void PreferencesPage::InitCodePage() {
  HWND combo = GetDlgItem(m_hwnd, ID_CODEPAGE);
  // Both items are always there (item 0 the system's, item 1 UTF-8), so
  // Apply's index mapping holds even when the system has no name for one.
  for (const auto& [cp, system] : {std::pair<UINT, bool>{GetACP(), true}, {CP_UTF8, false}}) {
    std::string name = CodePageName(cp, system);
    if (name.empty()) name = std::to_string(cp);
    SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
  }
  // Any setting other than 65001 shows as the system's code page.
  SendMessageA(combo, CB_SETCURSEL, m_options->view.UseCodepage == 65001 ? 1 : 0, 0);
}

void PreferencesPage::ApplyExportPage() {
  HWND page = m_hwnd;
  ResultViewSettings& v = m_options->view;
  v.GenerateTyld = IsDlgButtonChecked(page, ID_TYLD) == BST_CHECKED ? 1 : 0;
  v.GenerateDDL = IsDlgButtonChecked(page, ID_DDL) == BST_CHECKED ? 1 : 0;
  const auto format = static_cast<int>(SendDlgItemMessageA(page, ID_FORMAT, CB_GETCURSEL, 0, 0));
  // With no selection the combo returns -1, and the stored format stays.
  if (format >= 0) v.ExportFormat = static_cast<uint32_t>(format);
  // A preset doesn't overwrite the stored details, so the user's own values are there again when
  // that format is next chosen.
  if (v.ExportFormat != 6) return;
  v.ExportFieldName = SendDlgItemMessageA(page, ID_FIELDNAMES, CB_GETCURSEL, 0, 0) == 1 ? 1 : 0;
  for (int id : {ID_DELIMITER, ID_QUALIFIER, ID_EOL, ID_NULL}) {
    const size_t capacity = id == ID_NULL ? 128 : 20;
    HWND combo = GetDlgItem(page, id);
    const std::string value = ComboValue(id, combo, capacity);
    Store(FieldOf(v, id), capacity, value);
    // Shows the value as it was stored, after decoding and cutting. ComboValue has to be read
    // before this, which changes the selection and text.
    SelectByValue(id, value, combo);
  }
}

// Uses the item order of InitCodePage; with nothing selected the setting is left alone.
void PreferencesPage::ApplyCodePage() {
  const auto at = SendDlgItemMessageA(m_hwnd, ID_CODEPAGE, CB_GETCURSEL, 0, 0);
  if (at == 0) m_options->view.UseCodepage = 3;
  else if (at == 1) m_options->view.UseCodepage = 65001;
}

// True means the id belongs to these pages, even when the notification itself is ignored.
bool PreferencesPage::OnExportCommand(int id, UINT code) {
  switch (id) {
    case ID_FORMAT:
      if (code == CBN_SELCHANGE) {
        const auto format = SendDlgItemMessageA(m_hwnd, ID_FORMAT, CB_GETCURSEL, 0, 0);
        if (format >= 0) ApplyExportPreset(ID_FORMAT, static_cast<uint32_t>(format));
        // Setting a selection by message sends no CBN_SELCHANGE, so the preset's changes to the
        // detail combos don't mark the page themselves.
        SetModified();
      }
      return true;
    case ID_FIELDNAMES:
    case ID_CODEPAGE:
      if (code == CBN_SELCHANGE) SetModified();
      return true;
    case ID_DELIMITER:
    case ID_QUALIFIER:
    case ID_EOL:
    case ID_NULL:
      if (code == CBN_SELCHANGE || code == CBN_EDITCHANGE) SetModified();
      // Focus shows the bare value, and leaving decodes it and brings the label back; the two must
      // stay paired.
      if (code == CBN_SETFOCUS) ComboEditText(id);
      if (code == CBN_KILLFOCUS) KeepComboValue(id);
      return true;
    case ID_TYLD:
    case ID_DDL:
      if (code == BN_CLICKED) SetModified();
      return true;
    default: return false;
  }
}

// The sheet owns the pages, and each page keeps a pointer to the sheet's options, which must
// outlive it.
void AddExportPages(PreferencesSheet& sheet) {
  // The Code Page page (index 6) comes before the Export page (index 5).
  for (const auto& [templateId, titleId, index] :
       {std::tuple<UINT, WORD, int>{IDD_PREF_CODEPAGE, 304, kPrefCodePage}, {IDD_PREF_EXPORT, 299, kPrefExport}})
    sheet.AddOwnedPage(std::make_unique<PreferencesPage>(sheet.Module(), templateId, titleId, index, &sheet.Options(),
                                                         sheet.Connection()));
}
