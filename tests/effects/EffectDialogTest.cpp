// The effect parameter dialog through the modal seam: what it writes when untouched and when
// each kind of parameter is set through its widget, the chooser of New, the live preview, and
// the cleaning that RequestEffect and RequestFilterParameters do after OK.
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QSpinBox>

#include "effects/EffectCatalog.h"
#include "effects/EffectPictures.h"
#include "effects/RequestEffect.h"
#include "platform/ui/EffectParameterDialog.h"
#include "tests/effects/EffectsTestSupport.h"

namespace effects_test {
namespace {

using tav::ui::EffectColourButton;
using tav::ui::EffectParameterDialog;

// A picture with something in it for every effect to change: a gradient with a bright box.
tav::OwnedGWorld TestPicture() {
  // The box is inside x 21..39 and y 13..29, drawn in a near-white colour over a gradient that
  // varies in both directions. Any effect that changes brightness, colour or edges therefore
  // changes some pixels.
  QImage image(64, 48, QImage::Format_RGB888);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      image.setPixelColor(x, y, (x > 20 && x < 40 && y > 12 && y < 30) ? QColor(240, 230, 200)
                                                                        : QColor(x * 4, y * 5, 128));
  return tavrel::PictureOfImage(image);
}

class EffectDialogTest : public EffectsWindowTest {};

// For every one-source effect, the dialog is closed with OK and no widget touched. The result must
// render like the default description, or, for effects whose output varies between renders, hold
// the same parameter bytes.
TEST_F(EffectDialogTest, UntouchedDialogWritesWhatRendersAsTheRegistrysDefaults) {
  const tav::OwnedGWorld picture = TestPicture();
  const tav::AtomContainer filters = tavrel::GetEffectList(1);
  ASSERT_NE(filters, nullptr);
  const std::int32_t count = tav::CountChildrenOfType(filters, tav::kContainerRoot, tav::kEffectListTypeAtom);
  ASSERT_GE(count, 5);
  for (std::int32_t i = 1; i <= count; ++i) {
    const auto typeBytes = AtomValue(filters, tav::kEffectListTypeAtom, tav::AtomID(i));
    ASSERT_EQ(typeBytes.size(), 4u);
    // List entries hold the effect type as four big-endian bytes, which is also the readable tag
    // used in the trace.
    const tav::OSType type = tav::bigendian::Read32(typeBytes.data());
    SCOPED_TRACE(std::string(reinterpret_cast<const char*>(typeBytes.data()), 4));
    // Only 'what': every value comes from the dialog.
    tav::OwnedAtomContainer chosen = NewContainer();
    PutValue(chosen.get(), tav::kEffectTypeAtom, std::int32_t(type));
    // The responder closes the dialog with OK without touching any widget, so everything written
    // comes from the widgets' starting values.
    mResponder.hand = [](QDialog&) { return tav::ui::kDialogOkMessage; };
    ASSERT_TRUE(tav::ui::RequestEffectParameters(chosen.get(), {}));
    const tav::OwnedAtomContainer defaults = MakeEffect(type);
    const QImage expected = tavrel::FilteredImage(picture.get(), defaults.get());
    ASSERT_FALSE(expected.isNull());
    // Rendering the same defaults twice gives different images only for effects with random
    // output. For those, the comparison falls back to the declared parameter atoms.
    if (tavrel::FilteredImage(picture.get(), defaults.get()) != expected) {
      // Noise differs from one render to the next: the values must then be the defaults'.
      const tav::OwnedAtomContainer parameters = [&] {
        tav::AtomContainer made = nullptr;
        tav::GetEffectParameterDescription(type, &made);
        return tav::OwnedAtomContainer(made);
      }();
      const std::int32_t count = tav::CountChildrenOfType(parameters.get(), tav::kContainerRoot, tav::FourCC("parm"));
      ASSERT_GT(count, 0);
      for (std::int32_t p = 1; p <= count; ++p) {
        const tav::Atom parm = tav::FindChildByIndex(parameters.get(), tav::kContainerRoot, tav::FourCC("parm"),
                                                     std::int16_t(p), nullptr);
        // Each 'parm' entry has a 'type' child. Its first eight bytes are read as the big-endian
        // atom type and atom ID that the parameter is stored under.
        const tav::Atom declaration = tav::FindChildByID(parameters.get(), parm, tav::FourCC("type"), 1, nullptr);
        std::int32_t size = 0;
        tav::Ptr data = nullptr;
        ASSERT_EQ(tav::GetAtomDataPtr(parameters.get(), declaration, &size, &data), 0);
        const auto* bytes = reinterpret_cast<const unsigned char*>(data);
        const tav::AtomType atom = tav::bigendian::Read32(bytes);
        const tav::AtomID id = tav::AtomID(tav::bigendian::Read32(bytes + 4));
        EXPECT_EQ(AtomValue(chosen.get(), atom, id), AtomValue(defaults.get(), atom, id));
      }
      continue;
    }
    EXPECT_EQ(tavrel::FilteredImage(picture.get(), chosen.get()), expected);
    // The picture itself was changed by the effect, so equal pictures say something.
    EXPECT_NE(expected, tavrel::ImageOfPicture(picture.get()));
  }
}

// One case per kind of widget: integer spin box, clamped integer, fixed-point spin box, menu and
// colour button. Each sets its value and compares the atom bytes written after OK.
TEST_F(EffectDialogTest, EachParameterKindIsWrittenFromItsWidget) {
  struct Case {
    tav::OSType effect;
    const char* widget;
    std::function<void(QWidget*)> set;
    tav::AtomType atom;
    std::vector<unsigned char> expected;
  };
  // Packs a number as four big-endian bytes, the form in which parameter atoms are stored.
  const auto be32 = [](std::uint32_t inValue) {
    return std::vector<unsigned char>{std::uint8_t(inValue >> 24), std::uint8_t(inValue >> 16),
                                      std::uint8_t(inValue >> 8), std::uint8_t(inValue)};
  };
  // For 'amnt', 2.5 is written as 16.16 fixed point: 2.5 × 65536 = 163840 = 0x28000. For 'dark',
  // each 8-bit channel becomes 16 bits as v × 257: 255 → FFFF, 0 → 0000 and 128 → 8080.
  const Case cases[] = {
      {tav::kBlurEffect, "radi", [](QWidget* w) { static_cast<QSpinBox*>(w)->setValue(11); }, tav::FourCC("radi"),
       be32(11)},
      // Outside the range: pulled to its end.
      {tav::kBrightnessContrastEffect, "brit", [](QWidget* w) { static_cast<QSpinBox*>(w)->setValue(500); },
       tav::FourCC("brit"), be32(100)},
      {tav::kSharpenEffect, "amnt", [](QWidget* w) { static_cast<QDoubleSpinBox*>(w)->setValue(2.5); },
       tav::FourCC("amnt"), be32(0x28000)},
      {tav::kColourStyleEffect, "styl",
       [](QWidget* w) {
         auto* combo = static_cast<QComboBox*>(w);
         combo->setCurrentIndex(combo->findText("Solarize"));
       },
       tav::FourCC("styl"), {}},
      {tav::kColourTintEffect, "dark",
       [](QWidget* w) { static_cast<EffectColourButton*>(w)->SetColour(QColor(255, 0, 128)); }, tav::FourCC("dark"),
       {0xFF, 0xFF, 0x00, 0x00, 0x80, 0x80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.widget);
    tav::OwnedAtomContainer effect = MakeEffect(c.effect);
    std::vector<unsigned char> expected = c.expected;
    // The hand captures expected by reference, so the menu case can fill its expected bytes once
    // the chosen entry's data is known.
    mResponder.hand = [&](QDialog& inDialog) {
      auto* widget = inDialog.findChild<QWidget*>(QString::fromLatin1(c.widget));
      EXPECT_NE(widget, nullptr);
      if (!widget) return tav::ui::kSessionCancelMessage;
      c.set(widget);
      // An empty expectation marks the menu case. Its value is whatever item data the dialog
      // attached to "Solarize", packed big-endian.
      if (expected.empty()) expected = be32(static_cast<QComboBox*>(widget)->currentData().toUInt());
      return tav::ui::kDialogOkMessage;
    };
    ASSERT_TRUE(tav::ui::RequestEffectParameters(effect.get(), {}));
    EXPECT_EQ(AtomValue(effect.get(), c.atom), expected);
  }
}

// The dialog is built directly rather than through the responder, so it stays open while a value
// changes and the preview can be read before and after.
TEST_F(EffectDialogTest, ThePreviewFollowsTheValuesAsTheyChange) {
  const tav::OwnedGWorld picture = TestPicture();
  tav::OwnedAtomContainer effect = MakeEffect(tav::kBrightnessContrastEffect);
  tav::ui::EffectDialogRequest request;
  request.preview = [&](tav::AtomContainer inEffect) { return tavrel::FilteredImage(picture.get(), inEffect); };
  EffectParameterDialog dialog(effect.get(), request);
  // Processing events lets the first preview render before the image and the counter are sampled.
  QCoreApplication::processEvents();
  auto* preview = dialog.findChild<QLabel*>("preview");
  ASSERT_NE(preview, nullptr);
  const QImage before = preview->pixmap().toImage();
  ASSERT_FALSE(before.isNull());
  const int shown = dialog.PreviewsShown();
  // Lowering 'brit' from its default of 20 to -80 must trigger at least one more preview render.
  dialog.findChild<QSpinBox*>("brit")->setValue(-80);
  QCoreApplication::processEvents();
  EXPECT_GT(dialog.PreviewsShown(), shown);
  const QImage after = preview->pixmap().toImage();
  EXPECT_NE(after, before);
  // Darker, as the value says.
  EXPECT_LT(qGray(after.pixel(30, 20)), qGray(before.pixel(30, 20)));
  // The caller's description is not touched before OK.
  EXPECT_EQ(AtomNumber(effect.get(), tav::FourCC("brit")), 20);
}

// New on a two-source list offers only two-source effects and none of the one-source ones such as
// Blur. Choosing Wipe replaces the editors with Wipe's own.
TEST_F(EffectDialogTest, NewChoosesAmongTheListsEffectsAndCancelLeavesNothing) {
  std::vector<tav::OSType> offered;
  mResponder.hand = [&](QDialog& inDialog) {
    auto* chooser = inDialog.findChild<QComboBox*>("effect");
    EXPECT_NE(chooser, nullptr);
    if (!chooser) return tav::ui::kSessionCancelMessage;
    // Each menu item's data is the effect type as an unsigned number; findData below looks entries
    // up the same way.
    for (int i = 0; i < chooser->count(); ++i) offered.push_back(chooser->itemData(i).toUInt());
    EXPECT_EQ(chooser->findData(uint(tav::kBlurEffect)), -1);
    chooser->setCurrentIndex(chooser->findData(uint(tav::kWipeEffect)));
    // The chosen effect's own editors are there now.
    EXPECT_NE(inDialog.findChild<QComboBox*>("dirc"), nullptr);
    return tav::ui::kDialogOkMessage;
  };
  tav::OwnedAtomContainer made;
  // An empty owner asks RequestEffect to create a new description rather than edit one.
  ASSERT_TRUE(tavrel::RequestEffect(made, tavrel::GetEffectList(2)));
  ASSERT_TRUE(made);
  ASSERT_FALSE(offered.empty());
  for (const tav::OSType type : offered) {
    const tav::OwnedAtomContainer effect = MakeEffect(type);
    EXPECT_EQ(tavrel::GetEffectSourceCount(effect.get()), 2);
  }
  EXPECT_EQ(tavrel::GetEffectType(made.get()), tav::kWipeEffect);
  EXPECT_FALSE(AtomValue(made.get(), tav::FourCC("dirc")).empty());

  mResponder.hand = [](QDialog&) { return tav::ui::kSessionCancelMessage; };
  tav::OwnedAtomContainer cancelled;
  EXPECT_FALSE(tavrel::RequestEffect(cancelled, tavrel::GetEffectList(1)));
  // Cancelling a New request leaves the owner empty, so no description is created.
  EXPECT_FALSE(cancelled);
}

// Cancel leaves the description as it was, including the edited radius and the undeclared 'junk'
// atom. OK writes the radius and removes 'junk' but keeps the time span atom.
TEST_F(EffectDialogTest, OkDropsAtomsTheEffectDoesNotDeclareAndCancelKeepsEverything) {
  tav::OwnedAtomContainer effect = MakeEffect(tav::kBlurEffect);
  PutValue(effect.get(), tav::FourCC("junk"), 7);
  PutValue(effect.get(), tav::kEffectTimeSpanAtom, 5);

  mResponder.hand = [](QDialog& inDialog) {
    inDialog.findChild<QSpinBox*>("radi")->setValue(9);
    return tav::ui::kSessionCancelMessage;
  };
  EXPECT_FALSE(tavrel::RequestEffect(effect, tavrel::GetEffectList(1)));
  EXPECT_EQ(AtomNumber(effect.get(), tav::FourCC("junk")), 7);
  // 4 is the Blur default radius, so the 9 set before cancelling was discarded.
  EXPECT_EQ(AtomNumber(effect.get(), tav::FourCC("radi")), 4);

  mResponder.hand = [](QDialog& inDialog) {
    inDialog.findChild<QSpinBox*>("radi")->setValue(9);
    return tav::ui::kDialogOkMessage;
  };
  EXPECT_TRUE(tavrel::RequestEffect(effect, tavrel::GetEffectList(1)));
  EXPECT_TRUE(AtomValue(effect.get(), tav::FourCC("junk")).empty());
  EXPECT_EQ(AtomNumber(effect.get(), tav::FourCC("radi")), 9);
  EXPECT_EQ(AtomNumber(effect.get(), tav::kEffectTimeSpanAtom), 5);
}

// RequestFilterParameters previews on the given picture and returns the parameters with no source
// atoms. A type missing from the catalogue returns false without opening a dialog.
TEST_F(EffectDialogTest, FilterParametersComeBackWithoutSourcesAndUnknownEffectsShowNothing) {
  const tav::OwnedGWorld picture = TestPicture();
  tav::OwnedAtomContainer effect = MakeEffect(tav::kEmbossEffect);
  mResponder.hand = [](QDialog& inDialog) {
    EXPECT_FALSE(inDialog.findChild<QLabel*>("preview")->pixmap().isNull());
    inDialog.findChild<QSpinBox*>("dpth")->setValue(6);
    return tav::ui::kDialogOkMessage;
  };
  EXPECT_TRUE(tavrel::RequestFilterParameters(effect.get(), picture.get()));
  EXPECT_EQ(AtomNumber(effect.get(), tav::FourCC("dpth")), 6);
  EXPECT_EQ(tav::CountChildrenOfType(effect.get(), tav::kContainerRoot, tav::kEffectSourceAtom), 0);

  tav::OwnedAtomContainer unknown = NewContainer();
  PutValue(unknown.get(), tav::kEffectTypeAtom, std::int32_t(tav::FourCC("zzzz")));
  // The session count before and after shows that no dialog was run for the unknown type.
  const int sessions = mResponder.sessions;
  EXPECT_FALSE(tavrel::RequestFilterParameters(unknown.get(), picture.get()));
  EXPECT_EQ(mResponder.sessions, sessions);
  EXPECT_EQ(tav::CountChildrenOfType(unknown.get(), tav::kContainerRoot, tav::kEffectSourceAtom), 0);
}

}  // namespace
}  // namespace effects_test
