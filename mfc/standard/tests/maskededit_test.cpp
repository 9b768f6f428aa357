// The masked edit: mask parsing, typing into each input kind, inserting and
// deleting across literals, paste filtering, programmatic text and the
// validation on losing the focus. A fixed locale with "." as the date
// separator; beeps are counted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mfc/standard/standard.h"

namespace {

struct FixedLocale final : CLocaleServiceA {
  FixedLocale() { prev = AfxSetLocaleService(this); }
  ~FixedLocale() { AfxSetLocaleService(prev); }
  AfxLocaleFormats GetFormats() override { return AfxLocaleFormats{',', '.', ':', '.'}; }
  CLocaleServiceA* prev;
};

struct Beeps final : CBeepServiceA {
  Beeps() { prev = AfxSetBeepService(this); }
  ~Beeps() { AfxSetBeepService(prev); }
  void Beep(UINT) override { ++count; }
  int count = 0;
  CBeepServiceA* prev;
};

// The parent: answers the validation with `valid`, keeps what it was told.
class Parent : public CWnd {
 public:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_NOTIFY) {
      auto* nm = reinterpret_cast<NMEXMASKEDEDIT*>(lParam);
      if (nm->hdr.code == EXMEN_VALIDATE) {
        ++validations;
        nm->bValid = valid;
        nm->iCaretPos = caret;
      }
    }
    if (message == WM_COMMAND) codes.push_back(HIWORD(wParam));
    return CWnd::WindowProc(message, wParam, lParam);
  }
  BOOL valid = TRUE;
  int caret = 0;
  int validations = 0;
  std::vector<UINT> codes;
};

class MaskedEdit : public ::testing::Test {
 protected:
  void SetUp() override {
    AfxWinInit();
    ASSERT_TRUE(parent_.CreateEx(0, nullptr, "host", WS_POPUP | WS_VISIBLE, CRect(0, 0, 400, 200), nullptr, 0));
  }
  void TearDown() override { parent_.DestroyWindow(); }
  // An edit on the parent with the mask and "_" as the prompt.
  void Open(CExMaskedEdit& e, const char* mask, UINT id = 10) {
    ASSERT_TRUE(e.Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, CRect(0, 0, 300, 20), &parent_, id));
    e.SetPromptSymbol('_');
    e.SetMask(mask);
  }
  void Type(CExMaskedEdit& e, const char* keys) {
    for (const char* k = keys; *k != 0; ++k) e.SendMessage(WM_CHAR, static_cast<WPARAM>(static_cast<unsigned char>(*k)));
  }
  int Caret(CExMaskedEdit& e) {
    int s = 0, x = 0;
    e.GetSel(s, x);
    return s;
  }
  FixedLocale locale_;
  Beeps beeps_;
  Parent parent_;
};

TEST_F(MaskedEdit, ParsingAndGetMask) {
  struct {
    const char* mask;
    const char* shown;
    const char* back;
  } cases[] = {
      {"##/##/####", "__.__.____", "##/##/####"},  // the locale's date separator
      {"#,###.##", "_.___,__", "#,###.##"},
      {"##:##", "__:__", "##:##"},
      {"\\###", "#__", "\\###"},  // a backslash makes "#" a literal
      {"(HH) A?><&", "(__) _____", "(HH) A?><&"},
      {"ab\\", "ab\\", "ab\\"},  // a trailing backslash is a literal backslash
      {"", "", ""},
  };
  for (const auto& c : cases) {
    CExMaskedEdit e;
    Open(e, c.mask);
    EXPECT_EQ(e.ShowMask(), c.shown) << c.mask;
    EXPECT_EQ(e.GetWindowText(), c.shown) << c.mask;
    EXPECT_EQ(e.GetMask(), c.back) << c.mask;
    e.DestroyWindow();
  }
  CExMaskedEdit e;
  Open(e, "(##)-#");
  EXPECT_EQ(Caret(e), 1);  // the first input position
  struct {
    int real, logical;
  } map[] = {{0, -1}, {1, 0}, {2, 1}, {3, -1}, {4, -1}, {5, 2}, {6, -1}, {-1, -1}};
  for (const auto& m : map) EXPECT_EQ(e.RPtoLP(m.real), m.logical) << m.real;
  EXPECT_EQ(e.LPtoRP(0), 1);
  EXPECT_EQ(e.LPtoRP(2), 5);
  EXPECT_EQ(e.LPtoRP(3), -1);
  EXPECT_EQ(e.LPtoRP(-1), -1);
}

TEST_F(MaskedEdit, TypingIntoEachKind) {
  struct {
    const char* mask;
    const char* keys;
    const char* shown;
    int beeps;
  } cases[] = {
      {"###", "1a2", "12_", 1},    // a letter into "#" beeps, changes nothing
      {"HHH", "aFg", "aF_", 1},
      {"AAA", "a1-", "a1_", 1},
      {"???", "ab1", "ab_", 1},
      {">>>", "abC", "ABC", 0},
      {"<<<", "AbC", "abc", 0},
      {"&&&", "a !", "a !", 0},
      {"&&", "\xe9x", "x_", 1},    // above 127: no kind takes it
      {"##-##", "1234", "12-34", 0},
  };
  for (const auto& c : cases) {
    CExMaskedEdit e;
    Open(e, c.mask);
    beeps_.count = 0;
    Type(e, c.keys);
    EXPECT_EQ(e.ShowMask(), c.shown) << c.mask;
    EXPECT_EQ(beeps_.count, c.beeps) << c.mask;
    e.DestroyWindow();
  }
}

TEST_F(MaskedEdit, InsertShiftsAcrossLiteralsAndRefusesMisfits) {
  CExMaskedEdit e;
  Open(e, "###-###");
  e.SetInputData("123456");
  EXPECT_EQ(e.ShowMask(), "123-456");
  e.SetSel(0, 0);
  Type(e, "9");
  EXPECT_EQ(e.ShowMask(), "912-345");  // the last digit falls off
  EXPECT_EQ(Caret(e), 1);
  e.SetInsertMode(FALSE);
  e.SetSel(1, 1);
  Type(e, "0");
  EXPECT_EQ(e.ShowMask(), "902-345");
  e.SendMessage(WM_KEYDOWN, VK_INSERT);
  EXPECT_TRUE(e.GetInsertMode());

  CExMaskedEdit mixed;
  Open(mixed, "??##", 11);
  mixed.SetInputData("ab12");
  mixed.SetSel(0, 0);
  beeps_.count = 0;
  Type(mixed, "c");  // "b" would land on a digit position
  EXPECT_EQ(mixed.ShowMask(), "ab12");
  EXPECT_EQ(beeps_.count, 1);
  EXPECT_EQ(Caret(mixed), 0);
}

TEST_F(MaskedEdit, DeleteAndBackspaceMoveLaterCharactersLeft) {
  CExMaskedEdit e;
  Open(e, "##/##");
  e.SetInputData("1234");
  EXPECT_EQ(e.ShowMask(), "12.34");
  e.SetSel(0, 0);
  e.SendMessage(WM_KEYDOWN, VK_DELETE);
  EXPECT_EQ(e.ShowMask(), "23.4_");
  EXPECT_EQ(Caret(e), 0);
  // Backspace behind the separator: the literal gives nothing, the digit
  // before it goes.
  e.SetSel(3, 3);
  Type(e, "\b");
  EXPECT_EQ(e.ShowMask(), "24.__");
  EXPECT_EQ(Caret(e), 1);
  // Delete on the separator moves on to the next digit.
  e.SetInputData("1234");
  e.SetSel(2, 2);
  e.SendMessage(WM_KEYDOWN, VK_DELETE);
  EXPECT_EQ(e.ShowMask(), "12.4_");
  // A selection's input characters; typing over a selection.
  e.SetInputData("1234");
  e.SetSel(1, 4);
  Type(e, "9");
  EXPECT_EQ(e.ShowMask(), "19.4_");
  EXPECT_EQ(e.GetInputData(), "194_");
  e.SetSel(0, 5);
  e.SendMessage(WM_CLEAR);
  EXPECT_TRUE(e.IsInputEmpty());
}

TEST_F(MaskedEdit, PasteFiltersAndTextIsEnteredAsData) {
  CExMaskedEdit e;
  Open(e, "##/##");
  AfxSetClipboardText("1a2/3x4");
  e.SetSel(0, 0);
  e.SendMessage(WM_PASTE);
  EXPECT_EQ(e.ShowMask(), "12.34");
  EXPECT_EQ(Caret(e), 5);  // no empty input position left

  // Formatted or not, a programmatic text is data; only EN_UPDATE goes out.
  parent_.codes.clear();
  e.SendMessage(WM_SETTEXT, 0, reinterpret_cast<LPARAM>("56.78"));
  EXPECT_EQ(e.ShowMask(), "56.78");
  EXPECT_EQ(parent_.codes, (std::vector<UINT>{EN_UPDATE}));
  e.SetWindowText("9012");
  EXPECT_EQ(e.ShowMask(), "90.12");
  parent_.codes.clear();
  Type(e, "");
  e.SetSel(0, 0);
  Type(e, "3");
  EXPECT_EQ(parent_.codes, (std::vector<UINT>{EN_UPDATE, EN_CHANGE, EN_UPDATE, EN_CHANGE}));

  CExMaskedEdit paren;
  Open(paren, "(###)", 11);
  EXPECT_EQ(paren.GetInputData("(123)"), "123)");  // the trailing run is followed by no input
  EXPECT_EQ(e.GetInputData("12.34"), "1234");
  EXPECT_EQ(e.GetInputData("1234"), "1234");

  e.SetPromptSymbol('\r');
  EXPECT_EQ(e.GetPromptSymbol(), '_');
  for (char bad : {'\0', '\n', '\x7f'}) e.SetPromptSymbol(bad);
  EXPECT_EQ(e.GetPromptSymbol(), '_');
  e.EmptyData(TRUE);
  e.SetPromptSymbol('*');
  EXPECT_EQ(e.ShowMask(), "**.**");
  EXPECT_FALSE(e.SetInputData("1x"));
  EXPECT_EQ(e.ShowMask(), "1*.**");
  e.EmptyData(FALSE);
  EXPECT_EQ(e.GetMask(), "");
  e.SetWindowText("plain");
  EXPECT_EQ(e.GetInputData(), "plain");  // no mask: a plain edit
}

TEST_F(MaskedEdit, RejectedValueKeepsTheFocusAndAutoTabMovesOn) {
  CExMaskedEdit e;
  Open(e, "##/##");
  CEdit other;
  ASSERT_TRUE(other.Create("EDIT", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, CRect(0, 30, 100, 50), &parent_, 20));
  e.SetFocus();
  parent_.valid = FALSE;
  parent_.caret = 2;
  beeps_.count = 0;
  other.SetFocus();
  EXPECT_EQ(parent_.validations, 1);
  EXPECT_EQ(CWnd::GetFocus(), &e);
  EXPECT_EQ(Caret(e), 3);  // moved on to the next input position
  EXPECT_EQ(beeps_.count, 1);
  parent_.valid = TRUE;
  other.SetFocus();
  EXPECT_EQ(CWnd::GetFocus(), &other);

  CExMaskedEdit tab;
  Open(tab, "##", 12);
  tab.SetAutoTab(TRUE);
  tab.SetFocus();
  Type(tab, "1");
  EXPECT_EQ(CWnd::GetFocus(), &tab);
  Type(tab, "2");
  EXPECT_NE(CWnd::GetFocus(), &tab);  // the last input position was filled
}

}  // namespace
