// The standard compression dialogs: the video dialog (compressor, depth, spatial and
// temporal quality, frame rate, key frames, data rate, and the test picture compressed with
// the current values) and the sound dialog (format, rate, channels, sample size). Each is a
// modal session run through the modal seam: 900 ends it with OK, 901 cancels.
//
// Widgets a responder may set, by object name:
//   video: "compressor" (QComboBox, item data = the type as a uint), "depth" (QComboBox,
//          item data = the depth), "spatialQuality" (QSlider over the compressor's quality
//          range; with one quality, disabled at it on the 0..1024 scale) and
//          "temporalQuality" (QSlider, 0..1024, enabled for temporal compressors), "spatialQualityName" and "temporalQualityName" (QLabel,
//          the value's name), "frameRate" (QComboBox, editable; item data 0 = as the source,
//          else 16.16 fps; typed text is read as frames per second), "keyFrameEvery"
//          (QSpinBox, 0 = the compressor's choice), "dataRate" (QSpinBox, kbit/s, 0 = no
//          limit, enabled when the compressor honours a data rate), "preview" (QLabel, the
//          compressed test picture or why there is none), "compressedSize" (QLabel,
//          "Compressed: 48.2 KB"), "ok" and "cancel" (QPushButton)
//   sound: "format" (QComboBox, item data = the type as a uint), "rate" (QComboBox, item
//          data = Hz), "channels" (QComboBox, item data = count), "sampleSize" (QComboBox,
//          item data = bits), "ok" and "cancel". Choosing a value moves the others to the
//          nearest combination the compressor takes.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/client/OwnedHandle.h"
#include "platform/ui/DialogSession.h"

namespace tav::ui {

// Shows the video dialog on ioSettings (null: the dialog's defaults). inTestPicture, when
// given, is compressed with the current values as they change. On OK ioSettings is replaced
// by a new container with "vide" ("sptl", "tprl", "drat") and true is answered; on cancel it
// is left as it was. A marker container ("NONE", "DELT") answers false without a dialog.
bool RequestVideoCompressionSettings(OwnedAtomContainer& ioSettings, GWorldPtr inTestPicture);

// Shows the sound dialog on ioSettings (null: its defaults). ioCompressorSettings carries the
// compressor's own settings in and out; they are kept while the compressor stays the same and
// dropped when another is chosen; the caller stores them as "CSTa". On OK ioSettings is
// replaced by a new container with "soun" ("ssct", "ssrt", "sscc", "ssss") and true is
// answered. A marker container answers false without a dialog.
bool RequestSoundCompressionSettings(OwnedAtomContainer& ioSettings, std::vector<std::uint8_t>& ioCompressorSettings);

}  // namespace tav::ui
