// The effects lists: which effects New offers, where the files go, Edit and its cleaning,
// Delete, and effect files this build cannot use.
#include <QComboBox>
#include <QSpinBox>

#include "effects/CEffectsListView.h"
#include "effects/EffectCatalog.h"
#include "effects/MyMultiPanel.h"
#include "framework/widgets/LPeriodical.h"
#include "framework/widgets/LWindow.h"
#include "platform/client/FileSpec.h"
#include "tests/effects/EffectsTestSupport.h"

namespace effects_test {
namespace {

// Raw JSON fragment of the three list buttons. It is appended after the list panes, which is why
// each list pane in MakeWindow ends with a comma.
constexpr const char* kButtons = R"(
    {"class": "push", "id": "eNEW", "message": "eNEW", "title": "New", "frame": [600, 0, 80, 24]},
    {"class": "push", "id": "eEDT", "message": "eEDT", "title": "Edit", "frame": [600, 30, 80, 24]},
    {"class": "push", "id": "eDEL", "message": "eDEL", "title": "Delete", "frame": [600, 60, 80, 24]})";

class EffectsListTest : public EffectsWindowTest {
 protected:
  static void SetUpTestSuite() {
    EffectsWindowTest::SetUpTestSuite();
    // Each registration maps a pane class tag to its view class, so the JSON windows can build the
    // lists by tag.
    URegistrar::Register<CEffectsListView>(kEffectsListClass);
    URegistrar::Register<CSingleEffectsList>(kSingleEffectsListClass);
    URegistrar::Register<CDoubleEffectsList>(kDoubleEffectsListClass);
  }
  // The window is deleted before the base removes the program folder, while the lists that refer
  // to it still exist.
  void TearDown() override {
    delete mWindow;
    EffectsWindowTest::TearDown();
  }
  // One window with the lists named, each "class:id".
  void MakeWindow(const std::vector<std::pair<const char*, const char*>>& inLists) {
    // Window 78 is 700 × 700. Lists are stacked 200 pixels apart, each 320 × 180, so three lists
    // reach y = 580.
    std::string json = R"({"class": "wind", "id": 78, "frame": [0, 0, 700, 700], "panes": [)";
    int top = 0;
    for (const auto& [kind, id] : inLists) {
      json += std::string(R"({"class": ")") + kind + R"(", "id": ")" + id + R"(", "frame": [0, )" +
              std::to_string(top) + R"(, 320, 180]},)";
      top += 200;
    }
    json += std::string(kButtons) + "]}";
    mWindow = ULayout::CreateWindow(QByteArray::fromStdString(json), nullptr);
  }
  template <class T>
  T* List(const char* inID) {
    const auto byte = [&](int inAt) { return PaneIDT(std::uint8_t(inID[inAt])); };
    return mWindow->RequirePane<T>(PaneIDT(byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3)));
  }
  std::vector<std::string> Listed(const CFileListBase& inList) {
    std::vector<std::string> names;
    // The item array is indexed from 1 up to its count inclusive.
    for (ArrayIndex i = 1; i <= inList.GetItems().GetCount(); ++i) {
      tav::FSSpec spec;
      inList.GetItems().FetchItemAt(i, spec);
      names.push_back(tav::client::SpecLeafName(spec));
    }
    return names;
  }
  // Opens New, records the type data of every menu entry, then cancels, so no file is written.
  std::vector<tav::OSType> OfferedByNew(CEffectsListView& ioList) {
    std::vector<tav::OSType> offered;
    mResponder.hand = [&](QDialog& inDialog) {
      if (auto* chooser = inDialog.findChild<QComboBox*>("effect"))
        for (int i = 0; i < chooser->count(); ++i) offered.push_back(chooser->itemData(i).toUInt());
      return tav::ui::kSessionCancelMessage;
    };
    ioList.NewItem();
    return offered;
  }

  LWindow* mWindow = nullptr;
};

// "Vef1" and "Vefc" lists offer one-source effects and "Vef2" offers two-source ones. The offer
// count must equal the catalogue's list for that source count.
TEST_F(EffectsListTest, EachListOffersOnlyEffectsOfItsSourceCount) {
  MakeWindow({{"Vef1", "filV"}, {"Vef2", "trnV"}, {"Vefc", "allV"}});
  struct Case {
    CEffectsListView* list;
    std::int32_t sources;
  };
  for (const Case& c : {Case{List<CEffectsListView>("filV"), 1}, Case{List<CEffectsListView>("trnV"), 2},
                        Case{List<CEffectsListView>("allV"), 1}}) {
    SCOPED_TRACE(c.sources);
    EXPECT_EQ(c.list->GetSourceCount(), c.sources);
    const std::vector<tav::OSType> offered = OfferedByNew(*c.list);
    const tav::AtomContainer expected = tavrel::GetEffectList(c.sources);
    ASSERT_EQ(offered.size(),
              std::size_t(tav::CountChildrenOfType(expected, tav::kContainerRoot, tav::kEffectListTypeAtom)));
    for (const tav::OSType type : offered) {
      const tav::OwnedAtomContainer effect = MakeEffect(type);
      EXPECT_EQ(tavrel::GetEffectSourceCount(effect.get()), c.sources);
    }
  }
}

// With a Filters folder already present, no starter files are added. Cancel writes nothing even
// though a save name is ready. OK saves the chosen effect and the edited brightness.
TEST_F(EffectsListTest, NewSavesTheChosenEffectAndCancelLeavesNoFile) {
  // An existing folder gets no first effects.
  fs::create_directories(mProgram / "Filters");
  MakeWindow({{"Vef1", "filV"}});
  auto* list = List<CSingleEffectsList>("filV");
  list->Reload();
  const fs::path folder = list->GetFolderPath();
  EXPECT_EQ(folder, mProgram / "Filters");
  ASSERT_TRUE(fs::is_directory(folder));

  mResponder.hand = [](QDialog&) { return tav::ui::kSessionCancelMessage; };
  mResponder.saveTo = (folder / "Never").string();
  list->NewItem();
  // An empty folder proves that cancelling New neither saved "Never" nor added starter files.
  EXPECT_TRUE(fs::is_empty(folder));

  mResponder.hand = [](QDialog& inDialog) {
    auto* chooser = inDialog.findChild<QComboBox*>("effect");
    chooser->setCurrentIndex(chooser->findData(uint(tav::kBrightnessContrastEffect)));
    inDialog.findChild<QSpinBox*>("brit")->setValue(-30);
    return tav::ui::kDialogOkMessage;
  };
  mResponder.saveTo = (folder / "Darker").string();
  list->NewItem();
  // The extension is added to a name typed without it.
  ASSERT_TRUE(fs::exists(folder / "Darker.QTfx"));
  const tav::OwnedAtomContainer saved = CFileListBase::ReadSettingsFile(*tavrel::SpecOfPath(folder / "Darker.QTfx"));
  EXPECT_EQ(tavrel::GetEffectType(saved.get()), tav::kBrightnessContrastEffect);
  EXPECT_EQ(AtomNumber(saved.get(), tav::FourCC("brit")), -30);
  list->Reload();
  EXPECT_EQ(Listed(*list), std::vector<std::string>{"Darker.QTfx"});
}

// A missing Filters folder is created with five starter effects. Each is one-source and usable,
// and the list shows them in the order below.
TEST_F(EffectsListTest, ANewFiltersFolderStartsWithEverydayEffectsThatRender) {
  MakeWindow({{"Vef1", "filV"}});
  auto* list = List<CSingleEffectsList>("filV");
  list->Reload();
  const std::vector<std::string> expected = {"Brighter.QTfx", "Old film.QTfx", "Sepia tone.QTfx", "Sharpen.QTfx",
                                             "Soft blur.QTfx"};
  EXPECT_EQ(Listed(*list), expected);
  for (const std::string& leaf : expected) {
    SCOPED_TRACE(leaf);
    const tav::OwnedAtomContainer saved =
        CFileListBase::ReadSettingsFile(*tavrel::SpecOfPath(list->GetFolderPath() / leaf));
    ASSERT_TRUE(saved);
    EXPECT_EQ(tavrel::GetEffectSourceCount(saved.get()), 1);
    EXPECT_TRUE(list->IsItemUsable(*tavrel::SpecOfPath(list->GetFolderPath() / leaf)));
  }
}

// With only a combined list, that list reads the Effects folder. Once a transition list also
// exists, both read the Settings folder, so Early disappears and Late appears.
TEST_F(EffectsListTest, TheSharedFolderMovesToItem2OnceATransitionListIsBuilt) {
  const tav::OwnedAtomContainer blur = MakeEffect(tav::kBlurEffect);
  WriteEffectFile(mProgram / "Effects" / "Early.QTfx", blur.get());
  WriteEffectFile(mProgram / "Settings" / "Late.QTfx", blur.get());
  MakeWindow({{"Vefc", "allV"}});
  auto* all = List<CEffectsListView>("allV");
  all->Reload();
  EXPECT_EQ(Listed(*all), std::vector<std::string>{"Early.QTfx"});
  // The first window is deleted and the pointer cleared, so TearDown's delete does not free it
  // twice.
  delete mWindow;
  mWindow = nullptr;

  MakeWindow({{"Vefc", "allV"}, {"Vef2", "trnV"}});
  all = List<CEffectsListView>("allV");
  all->Reload();
  EXPECT_EQ(Listed(*all), std::vector<std::string>{"Late.QTfx"});
  auto* transitions = List<CEffectsListView>("trnV");
  transitions->Reload();
  EXPECT_EQ(transitions->GetFolderPath(), mProgram / "Settings");
}

// A file naming an unknown type and a file that is not an atom container are still listed, but
// marked unusable next to a valid Blur file.
TEST_F(EffectsListTest, FilesNamingMissingEffectsOrDamagedAreMarkedUnusable) {
  const fs::path folder = mProgram / "Filters";
  const tav::OwnedAtomContainer blur = MakeEffect(tav::kBlurEffect);
  WriteEffectFile(folder / "Good.QTfx", blur.get());
  tav::OwnedAtomContainer missing = NewContainer();
  PutValue(missing.get(), tav::kEffectTypeAtom, std::int32_t(tav::FourCC("zzzz")));
  WriteEffectFile(folder / "Missing.QTfx", missing.get());
  {
    std::ofstream damaged(folder / "Damaged.QTfx", std::ios::binary);
    damaged << "not an atom container at all";
  }
  MakeWindow({{"Vef1", "filV"}});
  auto* list = List<CSingleEffectsList>("filV");
  list->Reload();
  // Listed names come back in alphabetical order, damaged file included.
  ASSERT_EQ(Listed(*list), (std::vector<std::string>{"Damaged.QTfx", "Good.QTfx", "Missing.QTfx"}));
  EXPECT_FALSE(list->IsItemUsable(*tavrel::SpecOfPath(folder / "Damaged.QTfx")));
  EXPECT_TRUE(list->IsItemUsable(*tavrel::SpecOfPath(folder / "Good.QTfx")));
  EXPECT_FALSE(list->IsItemUsable(*tavrel::SpecOfPath(folder / "Missing.QTfx")));
  // Drawing the greyed cells does not trip over them.
  mWindow->show();
  list->repaint();
}

// Cancelled Edit leaves the file byte for byte. OK rewrites it with the new radius and drops
// 'junk'. Delete removes the selected file with no confirmation box and clears the selection.
TEST_F(EffectsListTest, EditRewritesTheFileCleanedAndCancelLeavesItAsItWas) {
  const fs::path file = mProgram / "Filters" / "Soft.QTfx";
  tav::OwnedAtomContainer blur = MakeEffect(tav::kBlurEffect);
  PutValue(blur.get(), tav::FourCC("junk"), 3);
  WriteEffectFile(file, blur.get());
  MakeWindow({{"Vef1", "filV"}});
  auto* list = List<CSingleEffectsList>("filV");
  list->Reload();
  const tav::FSSpec spec = *tavrel::SpecOfPath(file);
  // Raw bytes, not the parsed description, are compared, so any rewrite on Cancel would show.
  const std::vector<std::uint8_t> before = tav::test::ReadFileBytes(file.string());

  mResponder.hand = [](QDialog& inDialog) {
    inDialog.findChild<QSpinBox*>("radi")->setValue(20);
    return tav::ui::kSessionCancelMessage;
  };
  list->EditItem(spec);
  EXPECT_EQ(tav::test::ReadFileBytes(file.string()), before);

  mResponder.hand = [](QDialog& inDialog) {
    inDialog.findChild<QSpinBox*>("radi")->setValue(20);
    return tav::ui::kDialogOkMessage;
  };
  list->EditItem(spec);
  const tav::OwnedAtomContainer edited = CFileListBase::ReadSettingsFile(spec);
  EXPECT_EQ(AtomNumber(edited.get(), tav::FourCC("radi")), 20);
  EXPECT_TRUE(AtomValue(edited.get(), tav::FourCC("junk")).empty());

  // Delete through its button asks nothing and removes the file.
  list->SelectItem(spec);
  // The message-box count is taken first, so the check after Delete shows that Delete opened no
  // box.
  const int boxes = int(mResponder.MessageBoxes().size());
  list->ListenToMessage(kMsgDeleteEffect, nullptr);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(int(mResponder.MessageBoxes().size()), boxes);
  EXPECT_FALSE(list->HasSelection());
}

// Choosing panel 2 or 3 shows panel 1's view, and choosing 4 shows panel 4. Choosing 5, past the
// four panels, keeps the earlier choice, which was 1.
TEST_F(EffectsListTest, PanelsOneToThreeShareTheFirstPanelsView) {
  URegistrar::Register<MyMultiPanel>(kMyMultiPanelClass);
  mWindow = ULayout::CreateWindow(R"({"class": "wind", "id": 81, "frame": [0, 0, 300, 200], "panes": [
      {"class": "MyMP", "id": "mul4", "frame": [0, 0, 300, 200],
       "panels": [{"panes": []}, {"panes": []}, {"panes": []}, {"panes": []}]}]})",
                                  nullptr);
  auto* panels = mWindow->RequirePane<MyMultiPanel>(tav::FourCC("mul4"));
  mWindow->show();
  struct Step {
    int chosen;
    int shown;
  };
  for (const Step& step : {Step{2, 1}, Step{3, 1}, Step{4, 4}, Step{3, 1}, Step{1, 1}, Step{5, 1}}) {
    SCOPED_TRACE(step.chosen);
    panels->SwitchToPanel(step.chosen);
    EXPECT_EQ(panels->GetChosenPanel(), step.chosen == 5 ? 1 : step.chosen) << "out of range changes nothing";
    EXPECT_EQ(panels->GetCurrentIndex(), step.shown);
    EXPECT_TRUE(panels->GetPanel(step.shown)->isVisible());
  }
}

}  // namespace
}  // namespace effects_test
