// The effect parameter dialog: one editor per parameter that the effect's parameter
// description declares (numbers within their ranges, choices, colours), each starting at
// the description's value or the default, and a live preview of a picture with the effect
// applied as the values change. When the description names no effect yet, a chooser offers
// the effects of the given list first. It runs as a modal session through the modal seam:
// 900 ends it with OK, 901 cancels.
//
// Widgets a responder may set, by object name:
//   "effect"   QComboBox, item data = the effect type as a uint (only without an effect)
//   one editor per parameter, named by the parameter atom's four characters ("radi",
//   "hue "): QSpinBox for integers, QDoubleSpinBox for 16.16 values (in units), QComboBox
//   for choices (item data = the value), EffectColourButton for colours
//   "preview"  QLabel, the preview picture with the effect applied
//   "ok", "cancel" (QPushButton)
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <QColor>
#include <QDialog>
#include <QImage>
#include <QPushButton>
#include <QString>
#include <QTimer>

#include "platform/client/OwnedHandle.h"
#include "tav/MovieTypes.h"
#include "tav/Types.h"

class QComboBox;
class QFormLayout;
class QLabel;

namespace tav::ui {

// Renders the preview picture through the effect the description names; a null image when
// it cannot. The dialog calls it with a description of its own.
using EffectPreviewRenderer = std::function<QImage(AtomContainer inDescription)>;

struct EffectDialogRequest {
  AtomContainer effectList = nullptr;  // the effects the chooser offers ('name'/'type' pairs)
  QString title;                       // empty: "Effect Settings"
  EffectPreviewRenderer preview;       // none: no preview
};

// Shows the dialog on ioDescription. On OK its 'what' atom and every parameter atom of the
// chosen effect are written (untouched values as their defaults) and true is answered; on
// cancel, or when nothing can be shown, it is left as it was and false is answered.
bool RequestEffectParameters(AtomContainer ioDescription, const EffectDialogRequest& inRequest);

// A button that shows a colour and lets the user pick another.
class EffectColourButton : public QPushButton {
 public:
  explicit EffectColourButton(QWidget* inParent = nullptr);
  QColor Colour() const { return mColour; }
  // Shows the colour and tells the listener.
  void SetColour(const QColor& inColour);
  void OnChanged(std::function<void()> inListener) { mChanged = std::move(inListener); }

 private:
  QColor mColour;
  std::function<void()> mChanged;
};

class EffectParameterDialog : public QDialog {
 public:
  // ioDescription stays the caller's; the dialog reads its values and writes nothing into
  // it until WriteValues.
  EffectParameterDialog(AtomContainer inDescription, const EffectDialogRequest& inRequest,
                        QWidget* inParent = nullptr);
  ~EffectParameterDialog() override;

  // False when there is no effect to edit (the list is empty and no effect is named).
  bool HasEffect() const { return mType != 0; }
  OSType EffectType() const { return mType; }
  // Writes 'what' and every parameter's value into ioDescription.
  bool WriteValues(AtomContainer ioDescription) const;
  // How often the preview was rendered (for measuring).
  int PreviewsShown() const { return mPreviewsShown; }

 private:
  struct Parameter {
    AtomType type = 0;
    AtomID id = 1;
    QString name;
    OSType kind = 0;
    std::int32_t minimum = 0;
    std::int32_t maximum = 0;
    std::vector<unsigned char> value;  // as the parameter atom's data
    std::vector<std::pair<std::int32_t, QString>> choices;
  };

  void ChooseEffect(OSType inType, AtomContainer inValues);
  void BuildEditors();
  void SchedulePreview();
  void ShowPreview();

  EffectDialogRequest mRequest;
  OSType mType = 0;
  std::vector<Parameter> mParameters;
  QComboBox* mChooser = nullptr;
  QWidget* mEditors = nullptr;
  QFormLayout* mEditorForm = nullptr;
  QLabel* mPreview = nullptr;
  QPushButton* mOk = nullptr;
  QTimer mPreviewTimer;
  int mPreviewsShown = 0;
};

}  // namespace tav::ui
