// The security node: the two accounts from the service, each offering only
// its own settings command, and a read error shown once.
#include "manager/itemsecurity.h"

#include <gtest/gtest.h>

#include "manager/dlgmsgdetails.h"
#include "manager/talvoclient.h"
#include "manager/dlgaccount.h"
#include "manager/tests/settings_fixture.h"
#include "talvo/testing/talvotesting.h"

namespace {

struct SecurityNode {
  SecurityNode() {
    talvo_testing::Reset();
    talvo_testing::SetAccount(1, u"CORP", u"admin", u"secret");
    talvo_testing::SetAccount(2, u"CORP", u"svc-vorn", u"other");
    talvo.reset(CTalvo::create());
    EXPECT_GT(talvo->connect(u"", u"admin", talvo_testing::Encrypted(u"admin").c_str(), u"localhost", 1099), 0);
  }
  ~SecurityNode() {
    holder = ComPtr<IXNode>();
    talvo.reset();
    talvo_testing::Reset();
  }
  CItemSecurity* Make() {
    EXPECT_EQ(CemNewSecurityNode(nullptr, talvo->getAccountManager(), holder.out()), S_OK);
    return dynamic_cast<CItemSecurity*>(holder.get());
  }
  std::unique_ptr<CTalvo> talvo;
  ComPtr<IXNode> holder;
};

std::u16string Text(CItemAccount* a, int column) {
  RESULTDATAITEM item{};
  item.mask = RDI_STR;
  item.nCol = column;
  a->GetDisplayInfo(nullptr, &item, FALSE);
  return item.str;
}

TEST(SecurityNodeTest, TheTwoAccountsShowTheirServiceNamesAndOfferOnlyTheirOwnCommand) {
  SecurityNode s;
  CItemSecurity* node = s.Make();
  ASSERT_NE(node, nullptr);
  CItemAccount* admin = node->Account(0);
  CItemAccount* service = node->Account(1);
  struct Row {
    CItemAccount* account;
    const char16_t* texts[4];
    LONG own, other;
  } rows[] = {{admin, {u"admin", u"CORP", u"Administrator account", u"unknown name"}, ID_CEM_ADMIN_ACCOUNT,
               ID_CEM_SERVICE_ACCOUNT},
              {service, {u"svc-vorn", u"CORP", u"Built in account for VORN Enterprise Service", u"unknown name"},
               ID_CEM_SERVICE_ACCOUNT, ID_CEM_ADMIN_ACCOUNT}};
  for (const Row& r : rows) {
    for (int c = 0; c < 4; ++c) EXPECT_EQ(Text(r.account, c), r.texts[c]) << c;
    UINT state = 0;
    EXPECT_EQ(r.account->GetCommandState(nullptr, r.own, &state, FALSE, FALSE), S_OK);
    EXPECT_EQ(state, static_cast<UINT>(ENABLED));
    EXPECT_EQ(r.account->GetCommandState(nullptr, r.other, &state, FALSE, FALSE), S_OK);
    EXPECT_EQ(state, static_cast<UINT>(HIDDEN));
    EXPECT_EQ(r.account->GetCommandState(nullptr, ID_CEM_DETAIL, &state, FALSE, FALSE), E_NOTIMPL);
    RESULTDATAITEM insert{};
    r.account->GetDisplayInfo(nullptr, &insert, TRUE);
    EXPECT_EQ(insert.nImage, 4);
  }
  EXPECT_EQ(admin->Index(), 1);
  EXPECT_EQ(service->Index(), 2);
  UINT state = 0;
  EXPECT_EQ(node->GetCommandState(ID_CEM_SERVICE_ACCOUNT, &state, FALSE, FALSE), S_OK);
  EXPECT_EQ(state, static_cast<UINT>(ENABLED));
  EXPECT_EQ(node->GetCommandState(ID_CEM_REFRESH, &state, FALSE, FALSE), E_NOTIMPL);
}

TEST(SecurityNodeTest, AReadErrorIsShownOnceAndTheNodeIsStillMade) {
  AfxWinInit();
  SecurityNode s;
  talvo_testing::FailNext("CAccountManager::getAccount", CTalvoError(17, "Locked", "by admin"));
  std::vector<std::string> shown;
  CDialog::ModalHook before = CDialog::SetModalHook([&](CDialog& d) {
    if (auto* details = dynamic_cast<CDlgMsgDetails*>(&d))
      shown.push_back(std::string(details->Caption()) + "|" + details->Message().GetString());
    d.SendMessage(WM_COMMAND, IDOK);
  });
  CItemSecurity* node = s.Make();
  CDialog::SetModalHook(before);
  EXPECT_EQ(shown, (std::vector<std::string>{"Service Message|Locked"}));
  ASSERT_NE(node, nullptr);
  ASSERT_NE(node->Account(1), nullptr);
  EXPECT_EQ(Text(node->Account(0), 0), u"");
  EXPECT_EQ(Text(node->Account(0), 2), u"Administrator account");
  EXPECT_EQ(Text(node->Account(1), 0), u"svc-vorn");  // read on its own
  UINT state = 0;
  node->GetCommandState(ID_CEM_SERVICE_ACCOUNT, &state, FALSE, FALSE);
  EXPECT_EQ(state, static_cast<UINT>(ENABLED));
}

}  // namespace

namespace {

class AccountCommandTest : public SettingsTest {};

TEST_F(AccountCommandTest, OkOnTheServiceAccountWarnsOfTheRestartAndTheAdministratorsDoesNot) {
  talvo_testing::SetAccount(1, u"CORP", u"admin", u"adminpw");
  talvo_testing::SetAccount(2, u"CORP", u"service", u"servicepw");
  ASSERT_GT(talvo->connect(u"", u"admin", talvo_testing::Encrypted(u"admin").c_str(), u"localhost", 1099), 0);
  ComPtr<IXNode> holder;
  ASSERT_EQ(CemNewSecurityNode(nullptr, talvo->getAccountManager(), holder.out()), S_OK);
  auto* node = dynamic_cast<CItemSecurity*>(holder.get());
  ASSERT_NE(node, nullptr);
  std::vector<UINT> templates;
  CDialog::ModalHook before = CDialog::SetModalHook([&](CDialog& d) {
    templates.push_back(d.GetTemplateId());
    d.GetDlgItem(IDC_ACCOUNT_USER)->SetWindowText("renamed");
    d.SendMessage(WM_COMMAND, IDOK);
  });
  EXPECT_EQ(node->OnCommand(ID_CEM_ADMIN_ACCOUNT), S_OK);
  EXPECT_TRUE(console.TakeBoxes().empty());
  EXPECT_EQ(node->OnCommand(ID_CEM_SERVICE_ACCOUNT), S_OK);
  CDialog::SetModalHook(before);
  EXPECT_EQ(templates, (std::vector<UINT>{IDD_ACCOUNT, IDD_ACCOUNT}));
  std::vector<RecordedBox> boxes = console.TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"The operation you requested will require the network administrator\n"
                           u"to restart VORN Enterprise Service before the will take effect.\n\n");
  EXPECT_EQ(boxes[0].title, u"Warning");
  EXPECT_EQ(node->OnCommand(ID_CEM_REFRESH), E_NOTIMPL);
  holder = ComPtr<IXNode>();
}

}  // namespace
