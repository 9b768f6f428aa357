// The colour, number and currency edits: masks and positions, typed keys
// through the layer against text, caret and value, the refusal of data with
// too many integer digits, the currency forms, the change notice, the
// colours on the recording DC and the tooltip. Fixed locales ("." and ","
// or "," and "."); beeps are counted.
#include <gtest/gtest.h>

#include <locale.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "mfc/standard/standard.h"

namespace {

// Answers locale queries from a struct that a test can edit. The constructor keeps the service it
// replaces and the destructor puts that one back, so replacements have to be undone in the reverse
// of the order they were made. Changing f alone does not touch an edit that is already open: tests
// set it before Open, or call AfxNotifyLocaleChanged afterwards.
struct ExLocale final : CLocaleServiceA {
  ExLocale() { prev = AfxSetLocaleService(this); }
  ~ExLocale() { AfxSetLocaleService(prev); }
  AfxLocaleFormats GetFormats() override { return f; }
  // The "," and "." locale.
  void Comma() { f.decimal = f.monDecimal = ',', f.group = f.monGroup = '.'; }
  AfxLocaleFormats f;
  CLocaleServiceA* prev;
};

// Installs a service for the lifetime of the object; Set must return the service it replaces. It
// runs in the base constructor, before the derived members exist, and the old service returns only
// after they are gone, so nothing may call the service during those two moments.
template <class Service, Service* (*Set)(Service*)>
class ExInstalled : public Service {
 public:
  ExInstalled() { m_prev = Set(this); }
  ~ExInstalled() { Set(m_prev); }

 private:
  Service* m_prev;
};
struct ExBeeps final : ExInstalled<CBeepServiceA, AfxSetBeepService> {
  void Beep(UINT) override { ++count; }
  int count = 0;
};
// A clipboard held in memory. Both methods assign first and then yield true through the comma
// operator, so reading succeeds even when the text is empty.
struct ExClipboard final : ExInstalled<CClipboardA, AfxSetClipboard> {
  bool SetText(const CString& t) override { return text = t, true; }
  bool GetText(CString& t) override { return t = text, true; }
  CString text;
};
// Time stands still until a test adds to now, which lets a tooltip delay pass without waiting.
struct ExClock final : ExInstalled<CClockA, AfxSetClock> {
  int32_t Ticks() override { return now; }
  int32_t now = 1000;
};

// Collects the notification codes that child controls send. The control id in the low word is not
// kept, so codes from several edits in one test would be mixed in the same list.
class ExParent : public CWnd {
 public:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_COMMAND) codes.push_back(HIWORD(wParam));
    return CWnd::WindowProc(message, wParam, lParam);
  }
  std::vector<UINT> codes;
};

// The services are declared before parent_, so they are installed before it is constructed and
// outlive it. The framework builds a new fixture for each test, which resets the locale, the beep
// count and the clipboard.
class ExEdit : public ::testing::Test {
 protected:
  void SetUp() override {
    AfxWinInit();
    ASSERT_TRUE(parent_.CreateEx(0, nullptr, "host", WS_POPUP | WS_VISIBLE, CRect(0, 0, 400, 200), nullptr, 0));
  }
  void TearDown() override { parent_.DestroyWindow(); }
  // A failed ASSERT here returns from Open only; the calling test runs on. The id matters where a
  // DDX function looks the edit up or where two edits share the parent.
  void Open(CExEdit& e, UINT id = 10) {
    ASSERT_TRUE(e.Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, CRect(0, 0, 300, 20), &parent_, id));
  }
  // Characters as WM_CHAR; "\b" is Backspace, "\x7f" the Delete key.
  static void Type(CWnd& e, const char* keys) {
    for (const char* k = keys; *k != 0; ++k) {
      // The cast through unsigned char keeps a byte such as 0xE9 from being sign-extended into a
      // huge WPARAM where char is signed.
      if (*k == 0x7f) CWnd::AfxDispatchInput(&e, WM_KEYDOWN, VK_DELETE, 1);
      else CWnd::AfxDispatchInput(&e, WM_CHAR, static_cast<WPARAM>(static_cast<unsigned char>(*k)), 1);
    }
  }
  static int Caret(CEdit& e) {
    int s = 0, x = 0;
    // Gives the start of the selection, which equals the caret only when nothing is selected.
    e.GetSel(s, x);
    return s;
  }
  ExLocale locale_;
  ExBeeps beeps_;
  ExClipboard clipboard_;
  ExParent parent_;
};

TEST_F(ExEdit, MasksAndPositions) {
  // In "##A#B#C" the pair gives the literal "#", "A" completes the left side, the next "#" is the
  // place for the data, and the one between "B" and "C" is dropped, which leaves "BC" on the
  // right. "####" is two literals with no place for data, so it is refused.
  struct {
    const char* mask;
    BOOL ok;
    const char* left;
    const char* right;
  } cases[] = {
      {"##A#B#C", TRUE, "#A", "BC"},  // a doubled "#" is a literal, a second single one dropped
      {"x#", TRUE, "x", ""},
      {"#", TRUE, "", ""},
      {"####", FALSE, "[", "]"},       // only pairs: the previous mask stays
      {"", FALSE, "[", "]"},
      {"abc", FALSE, "[", "]"},
  };
  for (const auto& c : cases) {
    CExEdit e;
    Open(e);
    // A known mask goes in first, so that a refused one can be told from one that cleared the
    // literals.
    ASSERT_TRUE(e.SetMask("[#]"));
    EXPECT_EQ(e.SetMask(c.mask), c.ok) << c.mask;
    EXPECT_EQ(e.GetLeftLiterals(), c.left) << c.mask;
    EXPECT_EQ(e.GetRightLiterals(), c.right) << c.mask;
    EXPECT_EQ(e.GetMask(), c.ok ? c.mask : "[#]");
    e.DestroyWindow();
  }
  CExEdit e;
  Open(e);
  e.SetMask("ab#cd");
  e.SetInputData("123");
  EXPECT_EQ(e.GetWindowText(), "ab123cd");
  EXPECT_EQ(e.GetInputData(), "123");
  // The text is "ab123cd": the data starts at real position 2 and ends at 5. The position behind
  // the last digit is valid and maps to 3, the data length; 1 and 6 fall among the literals and
  // give -1.
  int rp[][2] = {{1, -1}, {2, 0}, {5, 3}, {6, -1}};
  for (auto& p : rp) EXPECT_EQ(e.RPtoLP(p[0]), p[1]) << p[0];
  // The way back adds the two left literals: 0 becomes 2 and 3 becomes 5. Position 4 is past the
  // end of three characters.
  int lp[][2] = {{-1, -1}, {0, 2}, {3, 5}, {4, -1}};
  for (auto& p : lp) EXPECT_EQ(e.LPtoRP(p[0]), p[1]) << p[0];
  EXPECT_FALSE(e.SetInputData("x", 4));
}

TEST_F(ExEdit, TypingWorksOnTheDataAndNotifies) {
  CExEdit e;
  Open(e);
  e.SetMask("[#]");
  // Creating the edit and setting the mask may already have notified the parent; only the codes
  // from typing should count.
  parent_.codes.clear();
  Type(e, "xyz");
  EXPECT_EQ(e.GetWindowText(), "[xyz]");
  // One left literal plus three typed characters.
  EXPECT_EQ(Caret(e), 4);
  EXPECT_NE(std::find(parent_.codes.begin(), parent_.codes.end(), EN_CHANGE), parent_.codes.end());
  EXPECT_NE(std::find(parent_.codes.begin(), parent_.codes.end(), EN_UPDATE), parent_.codes.end());
  // Backspace and Delete never take a literal: the range moves on to data.
  e.SetSel(5, 5);
  // The caret stands behind "]", yet the "z" goes and the bracket stays.
  Type(e, "\b");
  EXPECT_EQ(e.GetWindowText(), "[xy]");
  e.SetSel(0, 0);
  // The same from the other side: the caret is in front of "[" and the "x" is removed.
  Type(e, "\x7f");
  EXPECT_EQ(e.GetWindowText(), "[y]");
  // A caret on a literal: refused and moved forward.
  e.SetSel(0, 0);
  Type(e, "q");
  EXPECT_EQ(e.GetWindowText(), "[y]");
  EXPECT_EQ(beeps_.count, 1);
  EXPECT_EQ(Caret(e), 1);
  // Programmatic text is data and sends EN_UPDATE only.
  parent_.codes.clear();
  e.SetWindowText("abc");
  EXPECT_EQ(e.GetWindowText(), "[abc]");
  // Compares against a list of equal length filled with EN_UPDATE, so any other code fails. An
  // empty list would pass too, which is why the next line rules it out.
  EXPECT_EQ(parent_.codes, std::vector<UINT>(parent_.codes.size(), EN_UPDATE));
  EXPECT_FALSE(parent_.codes.empty());
  // A paste carrying the literals at both ends enters the data only.
  clipboard_.text = "[pq]";
  // Selects the literals along with the data. If the pasted brackets were taken as data, the text
  // would become "[[pq]]".
  e.SetSel(0, -1);
  e.Paste();
  EXPECT_EQ(e.GetWindowText(), "[pq]");
  EXPECT_EQ(e.GetInputData(), "pq");
  // Nothing above ASCII gets in, typed or given.
  beeps_.count = 0;
  Type(e, "\xE9");
  EXPECT_EQ(beeps_.count, 1);
  // The string is split because a hex escape takes every hex digit that follows, and "b" is one.
  // Both bytes above ASCII are dropped while the characters around them stay.
  e.SetWindowText("a\xC3\xA9" "b");
  EXPECT_EQ(e.GetWindowText(), "[ab]");
}

TEST_F(ExEdit, ColoursAndTheTooltip) {
  CExEdit unborn;
  // Without a window the tooltip text is refused.
  EXPECT_FALSE(unborn.SetToolTipText("none"));
  CExEdit e;
  Open(e);
  e.SetTextColor(RGB(200, 0, 0));
  e.SetBkColor(RGB(0, 0, 100));
  e.SetWindowText("hi");
  CRecordingDC dc;
  e.PaintTo(dc);
  ASSERT_FALSE(dc.Of("fill").empty());
  EXPECT_EQ(dc.Of("fill")[0].colour, RGB(0, 0, 100));
  ASSERT_EQ(dc.Of("text").size(), 1u);
  EXPECT_EQ(dc.Of("text")[0].colour, RGB(200, 0, 0));

  ExClock clock;
  ASSERT_TRUE(e.SetToolTipText("Amount"));
  EXPECT_EQ(e.GetToolTipText(), "Amount");
  // No message loop runs here, so the mouse move is handed to PreTranslateMessage directly. That
  // starts the delay; the clock is then moved by exactly that delay and the due timers are run by
  // hand.
  MSG m{e.GetSafeHwnd(), WM_MOUSEMOVE, 0, MAKELPARAM(5, 5)};
  e.PreTranslateMessage(&m);
  clock.now += CToolTipCtrl::kInitialDelay;
  AfxRunDueTimers();
  ASSERT_NE(e.GetToolTip(), nullptr);
  EXPECT_TRUE(e.GetToolTip()->IsTipShown());
  EXPECT_EQ(e.GetToolTip()->GetShownText(), "Amount");
  e.DestroyWindow();
  // The tip does not outlive the edit's window.
  EXPECT_EQ(e.GetToolTip(), nullptr);
}

TEST_F(ExEdit, NumbersValidate) {
  CExNumericEdit e;
  Open(e);
  EXPECT_EQ(e.GetWindowText(), "0.00");
  EXPECT_EQ(e.GetValue(), 0.0);
  e.SetShowLeadingZero(FALSE);
  EXPECT_EQ(e.GetWindowText(), ".00");
  e.SetShowLeadingZero(TRUE);
  ASSERT_TRUE(e.SetValue(4567.891));
  EXPECT_EQ(e.GetWindowText(), "4,567.89");
  // The value has the precision of the text: the third decimal of 4567.891 is gone. The input data
  // keeps the decimal separator but not the group separator.
  EXPECT_DOUBLE_EQ(e.GetValue(), 4567.89);
  EXPECT_EQ(e.GetInputData(), "4567.89");
  // Digits alone are counted, without separators: four before the point and two after it.
  EXPECT_EQ(e.GetDecimalDigitsInserted(), 4);
  EXPECT_EQ(e.GetFractionalDigitsInserted(), 2);
  // Infinity and NaN are refused and the previous text stays.
  EXPECT_FALSE(e.SetValue(std::numeric_limits<double>::infinity()));
  EXPECT_FALSE(e.SetValue(std::nan("")));
  EXPECT_EQ(e.GetWindowText(), "4,567.89");
  ASSERT_TRUE(e.SetValue(-1e300));  // every digit, no cut text
  EXPECT_EQ(e.GetDecimalDigitsInserted(), 301);
  EXPECT_DOUBLE_EQ(e.GetValue(), -1e300);
  ASSERT_TRUE(e.SetValue(4567.891));
  // The setters refuse what they cannot hold, and change nothing then.
  EXPECT_FALSE(e.SetGroupSeparator('.'));
  // A group separator equal to the decimal separator, a digit, a minus or a zero character could
  // not be told apart when the text is read back.
  EXPECT_FALSE(e.SetGroupSeparator('5'));
  EXPECT_FALSE(e.SetGroupSeparator('-'));
  EXPECT_FALSE(e.SetGroupSeparator(0));
  EXPECT_FALSE(e.SetDecimalSeparator(','));
  EXPECT_FALSE(e.SetDecimalSeparator('7'));
  EXPECT_FALSE(e.SetFractionalDigitCount(-1));
  EXPECT_FALSE(e.SetDecimalDigitCount(-2));
  EXPECT_FALSE(e.SetGroupLength(-1));
  EXPECT_FALSE(e.SetPositiveFormat("+"));
  EXPECT_FALSE(e.SetNegativeFormat(nullptr));
  EXPECT_EQ(e.GetWindowText(), "4,567.89");
  ASSERT_TRUE(e.SetGroupSeparator(' '));
  EXPECT_EQ(e.GetWindowText(), "4 567.89");
  ASSERT_TRUE(e.SetDecimalSeparator(';'));
  EXPECT_EQ(e.GetWindowText(), "4 567;89");
  // The fraction is cut, not rounded: 4567.89 shows as "4 567", not "4 568".
  ASSERT_TRUE(e.SetFractionalDigitCount(0));
  EXPECT_EQ(e.GetWindowText(), "4 567");
  ASSERT_TRUE(e.SetGroupLength(2));
  EXPECT_EQ(e.GetWindowText(), "45 67");
  // A setter reports a refusal through its result alone and does not beep.
  EXPECT_EQ(beeps_.count, 0);
}

// Typing as a table: the edit starts with a value (or empty), the caret is
// placed, the keys go through the layer.
TEST_F(ExEdit, TypingIntoNumbers) {
  // One row traced: "overwrite past a group" starts as "1,234.00" with the caret at 1, in front of
  // the comma. The "9" skips the comma and replaces the "2", giving "1,934.00", and the caret ends
  // at 3, behind the new digit.
  struct {
    const char* name;
    bool comma;           // the "," and "." locale
    const char* negative; // the negative format, or null
    // A limit on integer digits; -1 leaves the edit's own setting. With a limit of 3 and "123.00",
    // a "4" typed at 1 replaces the "2" because nothing can be inserted, while at 3 there is no
    // integer digit left to replace and it beeps.
    int decimalDigits;
    bool overwrite;
    // When true, value is ignored and the edit keeps the "0.00" it opened with.
    bool empty;
    double value;
    // Positions in the displayed text, separators included. Deleting 3 to 7 in "1,234.56" takes
    // "34.5"; "12" and "6" remain around a separator that is never lost, hence "12.60".
    int selStart, selEnd;
    // Keys step over the decimal separator: Backspace at 3 in "12.60" removes the "2" before it,
    // and Delete at 2 removes the "6" after it.
    const char* keys;
    const char* text;
    // The caret stays beside the same digit when the sign changes the text: 5 becomes 6 with "-"
    // in front, and 2 becomes 4 with "- ".
    int caret;
    double result;
    // Counts refused keys only. In "overwrite the fraction" the "7" and "8" replace "45", and the
    // "9" finds no place and beeps once.
    int beeps;
  } cases[] = {
      {"digits group as typed", false, nullptr, -1, false, true, 0, 0, 0, "1234", "1,234.00", 5, 1234, 0},
      {"minus toggles", false, nullptr, -1, false, false, 1234, 5, 5, "-", "-1,234.00", 6, -1234, 0},
      {"minus twice", false, nullptr, -1, false, false, 1234, 5, 5, "--", "1,234.00", 5, 1234, 0},
      {"minus at the front", false, nullptr, -1, false, false, 12, 0, 0, "--", "12.00", 0, 12, 0},
      {"parentheses", false, "(1.1)", -1, false, false, 12.5, 2, 2, "-", "(12.50)", 3, -12.5, 0},
      {"trailing sign", false, "1.1 -", -1, false, false, 12.5, 2, 2, "-", "12.50 -", 2, -12.5, 0},
      {"spaced sign", false, "- 1.1", -1, false, false, 12.5, 2, 2, "-", "- 12.50", 4, -12.5, 0},
      {"period jumps behind the comma", true, nullptr, -1, false, false, 12, 0, 0, ".", "12,00", 3, 12, 0},
      {"period then fraction", true, nullptr, -1, false, false, 12, 1, 1, ".5", "12,50", 4, 12.5, 0},
      {"a zero in front", false, nullptr, -1, false, false, 5, 0, 0, "0", "5.00", 0, 5, 1},
      {"a digit over the lone zero", false, nullptr, -1, false, true, 0, 0, 0, "7", "7.00", 1, 7, 0},
      {"overwrite", false, nullptr, -1, true, false, 123.45, 0, 0, "9", "923.45", 1, 923.45, 0},
      {"overwrite the fraction", false, nullptr, -1, true, false, 123.45, 4, 4, "789", "123.78", 6, 123.78, 1},
      {"overwrite past a group", false, nullptr, -1, true, false, 1234, 1, 1, "9", "1,934.00", 3, 1934, 0},
      {"fourth digit overwrites", false, nullptr, 3, false, false, 123, 1, 1, "4", "143.00", 2, 143, 0},
      {"full integer part", false, nullptr, 3, false, false, 123, 3, 3, "4", "123.00", 3, 123, 1},
      {"full fraction overwrites", false, nullptr, -1, false, false, 1.25, 2, 2, "9", "1.95", 3, 1.95, 0},
      {"delete across the separator", false, nullptr, -1, false, false, 1234.56, 3, 7, "\x7f", "12.60", 3, 12.6, 0},
      {"backspace over the separator", false, nullptr, -1, false, false, 12.6, 3, 3, "\b", "1.60", 1, 1.6, 0},
      {"delete at the separator", false, nullptr, -1, false, false, 12.6, 2, 2, "\x7f", "12.00", 3, 12, 0},
      {"a letter", false, nullptr, -1, false, false, 12, 1, 1, "x", "12.00", 1, 12, 1},
      {"typed over a selection", false, nullptr, -1, false, false, 1234, 0, 5, "9", "9.00", 1, 9, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An earlier row may have switched the locale, so it is reset before this row's edit is
    // opened.
    locale_.f = AfxLocaleFormats{};
    if (c.comma) locale_.Comma();
    beeps_.count = 0;
    CExNumericEdit e;
    Open(e);
    if (c.negative != nullptr) {
      ASSERT_TRUE(e.SetNegativeFormat(c.negative));
    }
    if (!c.empty) {
      ASSERT_TRUE(e.SetValue(c.value));
    }
    if (c.decimalDigits >= 0) {
      ASSERT_TRUE(e.SetDecimalDigitCount(c.decimalDigits));
    }
    e.SetInsertMode(!c.overwrite);
    // The selection comes last, because the format, value and limit set above can rewrite the text
    // and so move the positions.
    e.SetSel(c.selStart, c.selEnd);
    Type(e, c.keys);
    EXPECT_EQ(e.GetWindowText(), c.text);
    EXPECT_EQ(Caret(e), c.caret);
    EXPECT_DOUBLE_EQ(e.GetValue(), c.result);
    EXPECT_EQ(e.IsNegativeValue(), c.result < 0);
    EXPECT_EQ(beeps_.count, c.beeps);
    e.DestroyWindow();
  }
}

TEST_F(ExEdit, NegativeValuesTakeTheirColour) {
  CExNumericEdit e;
  Open(e);
  e.SetTextColor(RGB(0, 0, 0));
  e.SetNegativeTextColor(RGB(255, 0, 0));
  ASSERT_TRUE(e.SetNegativeFormat("(1.1)"));
  e.SetValue(3);
  e.SetSel(1, 1);
  Type(e, "-");
  EXPECT_EQ(e.GetWindowText(), "(3.00)");
  // Each painting gets its own recording DC, so that one text entry is expected in each.
  CRecordingDC negative;
  e.PaintTo(negative);
  ASSERT_EQ(negative.Of("text").size(), 1u);
  EXPECT_EQ(negative.Of("text")[0].colour, RGB(255, 0, 0));
  // The second minus makes the value positive again, and the colour from SetTextColor must come
  // back with it.
  Type(e, "-");
  CRecordingDC positive;
  e.PaintTo(positive);
  ASSERT_EQ(positive.Of("text").size(), 1u);
  EXPECT_EQ(positive.Of("text")[0].text, "3.00");
  EXPECT_EQ(positive.Of("text")[0].colour, RGB(0, 0, 0));
}

// Data with more integer digits than the field holds is refused, never cut.
TEST_F(ExEdit, TooManyIntegerDigitsAreRefused) {
  CExNumericEdit e;
  Open(e, 20);
  ASSERT_TRUE(e.SetDecimalDigitCount(3));
  ASSERT_TRUE(e.SetValue(45.5));
  EXPECT_FALSE(e.SetValue(12345));
  EXPECT_EQ(e.GetWindowText(), "45.50");
  EXPECT_DOUBLE_EQ(e.GetValue(), 45.5);
  // The fraction does not count towards the limit: 999.004 has three integer digits and is
  // accepted, shown with two decimals.
  EXPECT_TRUE(e.SetValue(999.004));
  EXPECT_EQ(e.GetWindowText(), "999.00");
  EXPECT_TRUE(e.SetValue(45.5));

  clipboard_.text = "12345";
  e.SetSel(0, -1);
  // A refused paste leaves the selected text in place as well. The count of 1 also shows that the
  // refused SetValue above made no sound.
  e.Paste();
  EXPECT_EQ(beeps_.count, 1);
  EXPECT_EQ(e.GetWindowText(), "45.50");
  e.SetWindowText("9999");
  EXPECT_EQ(beeps_.count, 2);
  EXPECT_EQ(e.GetWindowText(), "45.50");
  clipboard_.text = "00789.1";  // leading zeros do not count
  e.SetSel(0, -1);
  e.Paste();
  EXPECT_EQ(e.GetWindowText(), "789.10");
  // The field holds "789", so a limit of two digits would not fit the present data.
  EXPECT_FALSE(e.SetDecimalDigitCount(2));
  EXPECT_EQ(e.GetDecimalDigitCount(), 3);

  // The dialog's exchange: a load that does not fit leaves the edit alone,
  // a save gives back what it shows.
  double value = 12345;
  // FALSE carries the variable into the control and TRUE carries the control into the variable.
  // The id given to the exchange must be the one used in Open.
  CDataExchange load(&parent_, FALSE);
  DDX_OXNumericEdit(&load, 20, value);
  EXPECT_EQ(e.GetWindowText(), "789.10");
  CDataExchange save(&parent_, TRUE);
  DDX_OXNumericEdit(&save, 20, value);
  EXPECT_DOUBLE_EQ(value, 789.1);
  value = -2;
  DDX_OXNumericEdit(&load, 20, value);
  EXPECT_EQ(e.GetWindowText(), "-2.00");
}

TEST_F(ExEdit, CurrencyForms) {
  static const char* const positives[] = {"EUR1.50", "1.50EUR", "EUR 1.50", "1.50 EUR"};
  static const char* const negatives[] = {"(EUR1.50)", "-EUR1.50",  "EUR-1.50",  "EUR1.50-",  "(1.50EUR)", "-1.50EUR",
                                          "1.50-EUR",  "1.50EUR-",  "-1.50 EUR", "-EUR 1.50", "1.50 EUR-", "EUR 1.50-",
                                          "EUR -1.50", "1.50- EUR", "(EUR 1.50)", "(1.50 EUR)"};
  locale_.f.currency = "EUR";
  // The index into negatives is the locale's code for the form. There are only four positive
  // forms, so they repeat: code 5 expects "-1.50EUR" and, as 5 % 4 is 1, "1.50EUR".
  for (int code = 0; code < 16; ++code) {
    locale_.f.positiveCurrency = code % 4;
    locale_.f.negativeCurrency = code;
    CExCurrencyEdit e;
    Open(e);
    e.SetValue(-1.5);
    EXPECT_EQ(e.GetWindowText(), negatives[code]) << code;
    e.SetValue(1.5);
    EXPECT_EQ(e.GetWindowText(), positives[code % 4]) << code;
    e.DestroyWindow();
  }
  locale_.f.positiveCurrency = 3;
  CExCurrencyEdit e;
  Open(e);
  EXPECT_FALSE(e.SetCurrencyName(""));
  EXPECT_FALSE(e.SetCurrencyName(nullptr));
  EXPECT_FALSE(e.SetPositiveFormat("1.1"));  // no "$"
  ASSERT_TRUE(e.SetMask("[#]"));
  e.SetValue(2);
  EXPECT_EQ(e.GetWindowText(), "[2.00 EUR]");
  ASSERT_TRUE(e.SetMask("##[#]"));  // the number edits read "##" as SetMask does
  EXPECT_EQ(e.GetWindowText(), "#[0.00 EUR]");  // a new mask clears the data
  ASSERT_TRUE(e.SetMask("[#]"));
  e.SetValue(2);
  // Unlike a new mask, a new currency name keeps the value and only rewrites the text.
  ASSERT_TRUE(e.SetCurrencyName("kr"));
  EXPECT_EQ(e.GetWindowText(), "[2.00 kr]");
  clipboard_.text = "[7.25 kr]";
  e.SetSel(0, -1);
  // The pasted text carries the mask literals and the currency name; both are taken off before the
  // number is read.
  e.Paste();
  EXPECT_EQ(e.GetWindowText(), "[7.25 kr]");
  EXPECT_DOUBLE_EQ(e.GetValue(), 7.25);
  double value = 0;
  CDataExchange save(&parent_, TRUE);
  DDX_OXCurrencyEdit(&save, 10, value);
  EXPECT_DOUBLE_EQ(value, 7.25);
}

// A dialog's plain edit taken over: the template's text becomes the data.
TEST_F(ExEdit, ASubclassedEditTakesItsText) {
  CEdit native;
  ASSERT_TRUE(native.CreateEx(0, "EDIT", "-1234.5", WS_CHILD | WS_VISIBLE, CRect(0, 40, 200, 60), &parent_, 30));
  CExNumericEdit e;
  CDataExchange load(&parent_, FALSE);
  // The exchange attaches e to the existing window with id 30. The text found there is read as a
  // number and shown again in the edit's own format.
  DDX_Control(&load, 30, e);
  EXPECT_TRUE(e.IsInitialized());
  EXPECT_EQ(e.GetWindowText(), "-1,234.50");
  EXPECT_DOUBLE_EQ(e.GetValue(), -1234.5);
  EXPECT_TRUE(e.SetToolTipText("Amount"));
  double value = 7;
  DDX_OXNumericEdit(&load, 30, value);
  EXPECT_EQ(e.GetWindowText(), "7.00");
}

TEST_F(ExEdit, ALocaleChangeReentersTheData) {
  CExNumericEdit number;
  Open(number, 10);
  CExCurrencyEdit money;
  Open(money, 11);
  number.SetValue(1234.5);
  money.SetValue(-3);
  locale_.Comma();
  locale_.f.currency = "EUR";
  locale_.f.positiveCurrency = 3;
  locale_.f.negativeCurrency = 8;
  // Changing the fields of f has no effect until this notice. The numbers must carry over as data:
  // the old text "1,234.50" would mean something else once "," is the decimal separator.
  AfxNotifyLocaleChanged();
  EXPECT_EQ(number.GetWindowText(), "1.234,50");
  EXPECT_DOUBLE_EQ(number.GetValue(), 1234.5);
  EXPECT_EQ(money.GetWindowText(), "-3,00 EUR");
  EXPECT_DOUBLE_EQ(money.GetValue(), -3);
}

// The real service with the German locale, where the system has it.
TEST_F(ExEdit, TheUsersGermanFormats) {
  locale_t de = newlocale(LC_ALL_MASK, "de_DE.UTF-8", static_cast<locale_t>(nullptr));
  if (de == static_cast<locale_t>(nullptr)) GTEST_SKIP() << "no de_DE.UTF-8 locale";
  // The locale object was needed only to find out whether the system has this locale.
  freelocale(de);
  const char* old = getenv("LC_ALL");
  // A copy is taken because setenv may invalidate the pointer that getenv returned.
  std::string saved = old != nullptr ? old : "";
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  // Passing null takes the fixture's service out, so the edits below get their formats from the
  // system. The returned pointer is needed to put it back.
  CLocaleServiceA* mine = AfxSetLocaleService(nullptr);
  {
    CExNumericEdit number;
    Open(number, 10);
    CExCurrencyEdit money;
    Open(money, 11);
    number.SetValue(1234.5);
    money.SetValue(1234.5);
    EXPECT_EQ(number.GetWindowText(), "1.234,50");
    EXPECT_EQ(money.GetWindowText(), "1.234,50 \xE2\x82\xAC");
    number.SetSel(0, -1);
    // The typed period works as the decimal key although the locale's separator is a comma.
    Type(number, "7.5");
    EXPECT_EQ(number.GetWindowText(), "7,50");
    EXPECT_DOUBLE_EQ(number.GetValue(), 7.5);
  }
  // The inner block has already destroyed both edits, so neither sees the switch back.
  AfxSetLocaleService(mine);
  if (old != nullptr) setenv("LC_ALL", saved.c_str(), 1);
  else unsetenv("LC_ALL");
}

}  // namespace
