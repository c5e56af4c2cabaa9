// The filter chain view over a document model: cell geometry, drops at the drop position,
// captions, Delete, moving a filter, the sample pictures following the model, and a drag
// from the effects list landing in the chain.
#include <QMimeData>
#include <QMouseEvent>
#include <QSpinBox>

#include "effects/CEffectsListView.h"
#include "effects/CFilterList.h"
#include "effects/EffectCatalog.h"
#include "effects/EffectPictures.h"
#include "framework/widgets/LControl.h"
#include "framework/widgets/LWindow.h"
#include "platform/client/FileSpec.h"
#include "settings/EffectDragTask.h"
#include "tests/effects/EffectsTestSupport.h"
#include "tests/model/TestDocModel.h"

namespace effects_test {
namespace {

// The flavour is the effect settings file type, the same code registered for the effects file
// type.
constexpr FlavorType kEffectFlavor = tav::FourCC("QTfx");

class FilterListTest : public EffectsWindowTest {
 protected:
  static void SetUpTestSuite() {
    EffectsWindowTest::SetUpTestSuite();
    URegistrar::Register<CFilterList>(kFilterListClass);
    URegistrar::Register<CSingleEffectsList>(kSingleEffectsListClass);
  }
  // The horizontal list is 400 × 100 and the vertical one is 100 × 400. Their buttons send the
  // move and remove messages, and an effects list with its own buttons is included for the drag
  // test.
  void SetUp() override {
    EffectsWindowTest::SetUp();
    mWindow = ULayout::CreateWindow(R"({"class": "wind", "id": 79, "frame": [0, 0, 900, 600], "panes": [
        {"class": "fLST", "id": "filt", "frame": [0, 0, 400, 100]},
        {"class": "fLST", "id": "filv", "frame": [420, 0, 100, 400]},
        {"class": "push", "id": "fMVL", "message": "fMVL", "title": "Earlier", "frame": [600, 0, 80, 24]},
        {"class": "push", "id": "fMVR", "message": "fMVR", "title": "Later", "frame": [600, 30, 80, 24]},
        {"class": "push", "id": "fDEL", "message": "fDEL", "title": "Remove", "frame": [600, 60, 80, 24]},
        {"class": "Vef1", "id": "filV", "frame": [540, 100, 320, 180]},
        {"class": "push", "id": "eNEW", "message": "eNEW", "title": "New", "frame": [600, 300, 80, 24]},
        {"class": "push", "id": "eEDT", "message": "eEDT", "title": "Edit", "frame": [600, 330, 80, 24]},
        {"class": "push", "id": "eDEL", "message": "eDEL", "title": "Delete", "frame": [600, 360, 80, 24]}]})",
                                    nullptr);
    mList = mWindow->RequirePane<CFilterList>(tav::FourCC("filt"));
    mVertical = mWindow->RequirePane<CFilterList>(tav::FourCC("filv"));
  }
  void TearDown() override {
    // Clearing the drag runner stops a lambda that captured this test's locals from running in
    // later tests.
    EffectDragTask::SetRunner({});
    delete mWindow;
    EffectsWindowTest::TearDown();
  }

  // An effect file in the filters folder; its drag record as a handle.
  tav::OwnedHandle DragOf(const std::string& inName, tav::OSType inEffect = tav::kBlurEffect) {
    const fs::path file = mProgram / "Filters" / (inName + ".QTfx");
    if (!fs::exists(file)) {
      const tav::OwnedAtomContainer effect = MakeEffect(inEffect);
      WriteEffectFile(file, effect.get());
    }
    tav::client::DragRecord record;
    record.spec = *tavrel::SpecOfPath(file);
    const auto bytes = tav::client::EncodeDragRecord(record);
    tav::OwnedHandle handle(tav::NewHandle(std::int32_t(bytes.size())));
    std::memcpy(*handle, bytes.data(), bytes.size());
    return handle;
  }
  void Drop(CFilterList& ioList, const std::string& inName, QPoint inAt, FlavorType inFlavor = kEffectFlavor) {
    const tav::OwnedHandle data = DragOf(inName);
    // tav::Point takes the vertical coordinate first. Drops through this helper return false
    // whether or not a filter was added, as the wrong-flavour case below shows.
    EXPECT_FALSE(ioList.ReceiveDelayedDrop(data.get(), inFlavor, tav::Point{std::int16_t(inAt.y()), std::int16_t(inAt.x())}, 0));
  }
  std::vector<std::string> Names(const CKestroDocModel& inModel) {
    std::vector<std::string> names;
    for (ArrayIndex i = 1; i <= inModel.CountFilters(); ++i) {
      std::string name;
      tavrel::GetFilterName(inModel.GetFilter(i), name);
      names.push_back(name);
    }
    return names;
  }
  // Builds a key press from a character code, a Qt key and modifiers. Either the character or the
  // key may be zero.
  static SKeyPress Key(std::uint16_t inChar, int inKey = 0, Qt::KeyboardModifiers inModifiers = {}) {
    SKeyPress key;
    key.charCode = inChar;
    key.key = inKey;
    key.modifiers = inModifiers;
    return key;
  }

  LWindow* mWindow = nullptr;
  CFilterList* mList = nullptr;
  CFilterList* mVertical = nullptr;
  TestDocModel mModel;
};

TEST_F(FilterListTest, CellsAndImageFollowTheChainAndTheFramesShape) {
  EXPECT_TRUE(mList->IsHorizontal());
  EXPECT_FALSE(mVertical->IsHorizontal());
  // Horizontal cells step 92 pixels: cell 2 starts at 2 + 92 = 94 and is 88 wide. Vertical cells
  // step 72: cell 3 starts at 2 + 2 × 72 = 146 and is 68 tall.
  EXPECT_EQ(SFilterListGeometry::ImageSize(3, true, QSize(400, 100)), QSize(322, 72));
  EXPECT_EQ(SFilterListGeometry::ImageSize(2, false, QSize(100, 400)), QSize(92, 180));
  EXPECT_EQ(SFilterListGeometry::CellRect(2, true, QSize(400, 100)), QRect(94, 2, 88, 96));
  EXPECT_EQ(SFilterListGeometry::CellRect(3, false, QSize(100, 400)), QRect(2, 146, 96, 68));
  const QRect cell(94, 2, 88, 96);
  // Within cell (94, 2, 88, 96), the picture is inset 5 on each side and 4 from the top, giving 78
  // × 45. The caption is inset 2 at each side and starts at y 55.
  EXPECT_EQ(SFilterListGeometry::PictureRect(cell), QRect(99, 6, 78, 45));
  EXPECT_EQ(SFilterListGeometry::CaptionRect(cell), QRect(96, 55, 84, 13));
  mList->SetModel(&mModel);
  // x = 399 lies past the last cell of the 400-wide list, so each drop appends.
  for (const char* name : {"A", "B", "C"}) Drop(*mList, name, QPoint(399, 50));
  EXPECT_EQ(mList->GetImageSize().width, 322);
  EXPECT_EQ(mList->GetImageSize().height, 72);
  // A chain longer than the frame scrolls to show the selected filter.
  for (const char* name : {"D", "E"}) Drop(*mList, name, QPoint(399, 50));
  EXPECT_EQ(mList->GetSelectedFilter(), 5);
  EXPECT_GT(mList->GetScrollPosition().h, 0);
  EXPECT_TRUE(mList->CalcLocalFrameRect().contains(SFilterListGeometry::CellRect(5, true, mList->size())));
}

// Each case drops into a fresh three-filter chain. The marker is a 2-pixel bar centred in the
// 4-pixel gap: the left half of cell 2 gives 94 − 3 = 91, and past cell 3 gives 186 + 88 + 1 =
// 275.
TEST_F(FilterListTest, DropsGoWhereTheyLandAndTheMarkerShowsTheGap) {
  struct Case {
    const char* what;
    bool horizontal;
    QPoint at;
    std::vector<std::string> expected;
    QRect marker;
  };
  // Cell 2 of the horizontal list is 94..181 wide; its middle is 138.
  const Case cases[] = {
      {"left half of cell 2", true, {100, 50}, {"A", "New", "B", "C"}, QRect(91, 2, 2, 96)},
      {"right half of cell 2", true, {170, 50}, {"A", "B", "New", "C"}, QRect(183, 2, 2, 96)},
      {"exactly the middle of cell 2", true, {138, 50}, {"A", "New", "B", "C"}, QRect(183, 2, 2, 96)},
      {"start of cell 1", true, {3, 50}, {"New", "A", "B", "C"}, QRect(-1, 2, 2, 96)},
      {"past the last cell", true, {390, 50}, {"A", "B", "C", "New"}, QRect(275, 2, 2, 96)},
      {"below the last cell", false, {50, 380}, {"A", "B", "C", "New"}, QRect(2, 215, 96, 2)},
      {"top half of cell 3", false, {50, 150}, {"A", "B", "New", "C"}, QRect(2, 143, 96, 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestDocModel model;
    CFilterList& list = c.horizontal ? *mList : *mVertical;
    list.SetModel(&model);
    for (const char* name : {"A", "B", "C"}) Drop(list, name, c.horizontal ? QPoint(399, 50) : QPoint(50, 399));
    ASSERT_EQ(Names(model), (std::vector<std::string>{"A", "B", "C"}));
    // Hovering with an empty drag reference places the marker, which a drop must then clear.
    list.InsideDropAreaAt(LDragReference(nullptr), tav::Point{std::int16_t(c.at.y()), std::int16_t(c.at.x())});
    EXPECT_EQ(list.GetDropMarker(), c.marker);
    Drop(list, "New", c.at);
    EXPECT_EQ(Names(model), c.expected);
    EXPECT_EQ(Names(model)[std::size_t(list.GetSelectedFilter() - 1)], "New");
    EXPECT_TRUE(list.GetDropMarker().isEmpty());
    // The list is detached before the local model goes out of scope.
    list.SetModel(nullptr);
  }
}

// A wrong flavour, a file holding only a 'NONE' atom, and a drag record whose file was deleted all
// leave the chain empty.
TEST_F(FilterListTest, WrongFlavoursMarkersAndUnreadableFilesAddNothing) {
  mList->SetModel(&mModel);
  Drop(*mList, "A", QPoint(10, 10), tav::FourCC("QTcd"));
  tav::OwnedAtomContainer marker = NewContainer();
  tav::InsertChild(marker.get(), tav::kContainerRoot, tav::FourCC("NONE"), 1, 0, 0, nullptr, nullptr);
  WriteEffectFile(mProgram / "Filters" / "Marker.QTfx", marker.get());
  Drop(*mList, "Marker", QPoint(10, 10));
  const tav::OwnedHandle gone = DragOf("Gone");
  fs::remove(mProgram / "Filters" / "Gone.QTfx");
  mList->ReceiveDelayedDrop(gone.get(), kEffectFlavor, tav::Point{10, 10}, 0);
  EXPECT_EQ(mModel.CountFilters(), 0);
  // Without a model a drop adds nothing and does not fail.
  mList->SetModel(nullptr);
  Drop(*mList, "A", QPoint(10, 10));
}

// A dropped filter is captioned with its file name until it is edited. After OK the caption
// becomes the effect's name and the new radius is stored.
TEST_F(FilterListTest, TheCaptionIsTheFileNameUntilEditedThenTheEffectsName) {
  mList->SetModel(&mModel);
  Drop(*mList, "Soft Focus", QPoint(10, 10));
  EXPECT_EQ(Names(mModel), std::vector<std::string>{"Soft Focus"});
  mResponder.hand = [](QDialog& inDialog) {
    inDialog.findChild<QSpinBox*>("radi")->setValue(12);
    return tav::ui::kDialogOkMessage;
  };
  mList->EditFilter(1);
  EXPECT_EQ(Names(mModel), std::vector<std::string>{"Blur"});
  EXPECT_EQ(AtomNumber(mModel.GetFilter(1), tav::FourCC("radi")), 12);
}

TEST_F(FilterListTest, DeleteKeepsTheLastSelectedAndMovesKeepTheDescription) {
  mList->SetModel(&mModel);
  for (const char* name : {"A", "B", "C"}) Drop(*mList, name, QPoint(399, 50));
  ASSERT_EQ(mList->GetSelectedFilter(), 3);
  // Deleting the last of three filters selects the new last one, 2.
  EXPECT_TRUE(mList->HandleKeyPress(Key(kForwardDeleteChar)));
  EXPECT_EQ(Names(mModel), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(mList->GetSelectedFilter(), 2);

  // Move the first one later by its button, then back by the key.
  mList->SelectFilter(1);
  const tav::AtomContainer first = mModel.GetFilter(1);
  // The same container moves to index 2, so a move reorders descriptions without copying them.
  mWindow->FindPaneOfType<LControl>(kMsgMoveFilterLater)->SimulateHotSpotClick();
  EXPECT_EQ(Names(mModel), (std::vector<std::string>{"B", "A"}));
  EXPECT_EQ(mModel.GetFilter(2), first);
  EXPECT_EQ(mList->GetSelectedFilter(), 2);
  // The selected filter is already last, so moving it one later fails.
  EXPECT_FALSE(mList->MoveSelectedFilter(1));
  EXPECT_TRUE(mList->HandleKeyPress(Key(0, Qt::Key_Left, Qt::ControlModifier)));
  EXPECT_EQ(Names(mModel), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(mModel.GetFilter(1), first);

  // The remove message takes the selected filter. Backspace then removes the other, leaving no
  // selection, and Forward Delete is still consumed.
  mList->ListenToMessage(kMsgRemoveFilter, nullptr);
  mList->HandleKeyPress(Key(kBackspaceChar));
  EXPECT_EQ(mModel.CountFilters(), 0);
  EXPECT_EQ(mList->GetSelectedFilter(), 0);
  // Nothing selected: the key is taken and nothing happens.
  EXPECT_TRUE(mList->HandleKeyPress(Key(kForwardDeleteChar)));
}

TEST_F(FilterListTest, SamplesShowTheCurrentFrameThroughEachFilterAndFollowChanges) {
  // 78 × 45 matches the picture rectangle of a horizontal cell.
  QImage frameImage(78, 45, QImage::Format_RGB888);
  frameImage.fill(QColor(90, 120, 150));
  const tav::OwnedGWorld frame = tavrel::PictureOfImage(frameImage);
  mList->SetModel(&mModel);
  // The source ignores its arguments and returns a fresh copy each time, so the list may own what
  // it gets.
  mList->SetFramePictureSource([&](std::int32_t, std::int32_t) { return tavrel::CopyPicture(frame.get()); });
  const tav::OwnedHandle data = DragOf("Bright", tav::kBrightnessContrastEffect);
  mList->ReceiveDelayedDrop(data.get(), kEffectFlavor, tav::Point{10, 10}, 0);
  ASSERT_EQ(mModel.CountFilters(), 1);
  const QImage first = mList->SamplePicture(1);
  EXPECT_EQ(first, tavrel::FilteredImage(frame.get(), mModel.GetFilter(1)));
  EXPECT_NE(first, frameImage);
  const std::int64_t renders = mList->CountSampleRenders();
  mList->SamplePicture(1);
  // A second request with nothing changed must reuse the cached sample instead of rendering again.
  EXPECT_EQ(mList->CountSampleRenders(), renders) << "kept until something changes";

  PutValue(mModel.GetFilter(1), tav::FourCC("brit"), -90);
  // FilterChanged invalidates the cached sample of filter 1, so the next request re-renders with
  // 'brit' at -90.
  mModel.FilterChanged(1);
  const QImage changed = mList->SamplePicture(1);
  EXPECT_GT(mList->CountSampleRenders(), renders);
  EXPECT_LT(qGray(changed.pixel(10, 10)), qGray(first.pixel(10, 10)));
  // Drawn without trouble, selected and not.
  mWindow->show();
  mList->repaint();
}

TEST_F(FilterListTest, AnEffectDraggedFromTheEffectsListJoinsTheChain) {
  const tav::OwnedAtomContainer emboss = MakeEffect(tav::kEmbossEffect);
  WriteEffectFile(mProgram / "Filters" / "Relief.QTfx", emboss.get());
  auto* effects = mWindow->RequirePane<CSingleEffectsList>(tav::FourCC("filV"));
  effects->Reload();
  mWindow->show();
  std::unique_ptr<QMimeData> dragged;
  // The runner stands in for the platform drag. It checks the flavour and keeps the MIME data the
  // drag would carry.
  EffectDragTask::SetRunner([&](EffectDragTask& ioTask) {
    EXPECT_EQ(ioTask.GetFlavor(), kEffectFlavor);
    dragged = ioTask.MakeMimeData();
    return true;
  });
  // The press lands in the first cell and the move goes 20 pixels right, far enough for the list
  // to start its drag.
  const QPointF inCell(40, 40), away(60, 40);
  QMouseEvent press(QEvent::MouseButtonPress, inCell, effects->mapToGlobal(inCell), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(effects, &press);
  QMouseEvent move(QEvent::MouseMove, away, effects->mapToGlobal(away), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(effects, &move);
  QMouseEvent release(QEvent::MouseButtonRelease, away, effects->mapToGlobal(away), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QCoreApplication::sendEvent(effects, &release);
  ASSERT_TRUE(dragged);
  // The MIME format name is built from the flavour code. Its payload is the encoded drag record,
  // which is rebuilt into a handle for the drop.
  const QByteArray bytes = dragged->data("application/x-tavrel-flavor-QTfx");
  ASSERT_EQ(bytes.size(), 272);
  tav::OwnedHandle data(tav::NewHandle(std::int32_t(bytes.size())));
  std::memcpy(*data, bytes.constData(), std::size_t(bytes.size()));
  mList->SetModel(&mModel);
  mList->ReceiveDelayedDrop(data.get(), kEffectFlavor, tav::Point{10, 10}, 0);
  ASSERT_EQ(mModel.CountFilters(), 1);
  EXPECT_EQ(tavrel::GetEffectType(mModel.GetFilter(1)), tav::kEmbossEffect);
  // The caption is the file's name without its extension.
  EXPECT_EQ(Names(mModel), std::vector<std::string>{"Relief"});
}

}  // namespace
}  // namespace effects_test
