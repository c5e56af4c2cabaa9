/*
 * Builds the program's alert boxes from string-list items and error codes. ErrorMessageItem and
 * CannotOpenItem map codes to items of list 1100. A code with no item gets the generic item of
 * list 4242 with its number filled in. Texts are filled at "^0" placeholders before they are shown
 * through the modal seam. Every error-style alert goes through ShowErrorBox, which reports only
 * whether a box appeared. ConfirmationAlert is the one that reports the button pressed, and after
 * it closes it runs the updater installed with SetCommandStatusUpdater.
 */
#include "settings/Alerts.h"

#include <utility>

#include "platform/ui/Modal.h"
#include "platform/ui/ResourceFile.h"
#include "tav/Types.h"

namespace tavrel {
namespace {

using tav::ui::AlertButtons;
using tav::ui::AlertIcon;
using tav::ui::ModalAnswer;

// A function-local static is built on first use, so it exists whatever the order of static
// initialization. It stays empty until SetCommandStatusUpdater is called, and ConfirmationAlert
// tests it before calling.
std::function<void()>& CommandStatusUpdater() {
  static std::function<void()> updater;
  return updater;
}

// The marker is two characters long, which is why FillPlaceholders replaces and skips exactly 2
// characters.
constexpr char kPlaceholder[] = "^0";

// Item of list 1100 for each code that has its own message; 0 for none.
std::int16_t ErrorMessageItem(std::int32_t inCode) {
  struct Entry {
    std::int32_t code;
    std::int16_t item;
  };
  // A linear search over a short fixed table, so a code listed twice would only ever yield its
  // first item. Codes not listed fall to the generic unknown-error text in ErrorMessageText. The
  // last key is a four-character code read as a 32-bit integer.
  static constexpr Entry kTable[] = {
      {-43, 26},   {-47, 28},   {-108, 38},  {-1753, 27}, {10001, 21}, {10002, 22}, {10003, 23},
      {10004, 24}, {10005, 25}, {10006, 29}, {10007, 31}, {10008, 32}, {10009, 33}, {10010, 34},
      {10011, 35}, {10012, 36}, {std::int32_t(tav::FourCC("nilP")), 30},
  };
  for (const Entry& entry : kTable) {
    if (entry.code == inCode) return entry.item;
  }
  return 0;
}

// Item of list 1100 saying why a file could not be opened; 0 when the code's general
// message serves.
std::int16_t CannotOpenItem(std::int32_t inCode) {
  struct Entry {
    std::int32_t code;
    std::int16_t item;
  };
  // Several codes share one item, so different errors can give the same sentence. A code missing
  // here returns 0, and CannotOpenReason then uses the code's general message.
  static constexpr Entry kTable[] = {
      {1, 39},      // refused without a reason of its own
      {-2003, 39},  // no reader takes it
      {-2010, 40},  // damaged or cut short
      {-39, 40},    // ends too early
      {-2009, 41},  // no video track
      {-2014, 21},  // nothing to play
      {-43, 26},    {-120, 26},
      {-54, 42},    {-5000, 42}, {-61, 42},
      {-37, 43},
      {-1302, 44},
  };
  for (const Entry& entry : kTable) {
    if (entry.code == inCode) return entry.item;
  }
  return 0;
}

// Only NotShown counts as failure; OK, Cancel, Yes and No all count as shown.
bool Shown(ModalAnswer inAnswer) { return inAnswer != ModalAnswer::NotShown; }

bool ShowErrorBox(const std::string& inText, AlertIcon inIcon, bool inWithCancel) {
  tav::ui::MessageBoxRequest request;
  request.caption = "Error";
  request.text = inText;
  request.icon = inIcon;
  // Cancel appears only on request, and the result still does not tell which button closed the
  // box.
  request.buttons = inWithCancel ? AlertButtons::OkCancel : AlertButtons::Ok;
  return Shown(tav::ui::ShowMessageBox(request));
}

}  // namespace

std::string FillPlaceholders(std::string inText, const std::optional<std::string>& inFirst,
                             const std::optional<std::string>& inSecond) {
  // The search resumes after each insertion, so a "^0" brought in by the first fill is never
  // replaced. Example: "^0 in ^0" with "a^0" and "b" gives "a^0 in ^0", the search resumes at 3
  // and finds the placeholder at 7, and the result is "a^0 in b".
  std::size_t searchFrom = 0;
  for (const std::optional<std::string>* fill : {&inFirst, &inSecond}) {
    const std::size_t at = inText.find(kPlaceholder, searchFrom);
    if (at == std::string::npos) break;
    // An absent fill leaves its "^0" in place and steps past it, so inSecond still lands on the
    // second placeholder.
    if (!fill->has_value()) {
      searchFrom = at + 2;
      continue;
    }
    inText.replace(at, 2, **fill);
    searchFrom = at + (*fill)->size();
  }
  return inText;
}

void ErrorAlert(std::int32_t inCode) {
  // For 0 and 10000 no box appears; for other codes, whether the box was shown is dropped.
  if (inCode == 0 || inCode == 10000) return;
  ShowErrorBox(ErrorMessageText(inCode), AlertIcon::Stop, false);
}

std::string ErrorMessageText(std::int32_t inCode) {
  if (inCode == 0 || inCode == 10000) return {};
  if (const std::int16_t item = ErrorMessageItem(inCode)) return tav::ui::GetIndString(kErrorMessagesList, item);
  // The number is written in decimal into the generic item; for example, code 12345 fills in
  // "12345".
  return FillPlaceholders(tav::ui::GetIndString(kProgramMessagesList, kUnknownErrorItem), std::to_string(inCode));
}

std::string CannotOpenReason(std::int32_t inCode) {
  // Reasons specific to opening come first. Any other code gets exactly the text ErrorAlert would
  // show, which is empty for 0 and 10000.
  if (const std::int16_t item = CannotOpenItem(inCode)) return tav::ui::GetIndString(kErrorMessagesList, item);
  return ErrorMessageText(inCode);
}

bool CannotOpenAlert(const std::string& inFileName, std::int32_t inCode) {
  // The file name fills the item's first placeholder and the reason its second; there is no Cancel
  // button.
  return FormattedMessageAlert(kErrorMessagesList, kCannotOpenItem, inFileName, CannotOpenReason(inCode), false);
}

bool MessageAlert(std::int16_t inListID, std::int16_t inIndex, bool inWithCancel) {
  return ShowErrorBox(tav::ui::GetIndString(inListID, inIndex), AlertIcon::Stop, inWithCancel);
}

bool FormattedMessageAlert(std::int16_t inListID, std::int16_t inIndex, const std::optional<std::string>& inFirst,
                           const std::optional<std::string>& inSecond, bool inWithCancel) {
  return ShowErrorBox(FillPlaceholders(tav::ui::GetIndString(inListID, inIndex), inFirst, inSecond),
                      AlertIcon::Stop, inWithCancel);
}

bool WarningAlert(const std::string& inText, bool inWithCancel) {
  return ShowErrorBox(inText, AlertIcon::Caution, inWithCancel);
}

bool ConfirmationAlert(std::int16_t inListID, std::int16_t inIndex, const std::optional<std::string>& inText) {
  tav::ui::MessageBoxRequest request;
  request.caption = tav::ui::GetIndString(inListID, inIndex);
  // Without inText, the body repeats the caption.
  request.text = inText.value_or(request.caption);
  request.icon = AlertIcon::Question;
  request.buttons = AlertButtons::YesNo;
  const ModalAnswer answer = tav::ui::ShowMessageBox(request);
  // The updater runs only when the box actually appeared and an updater is installed, whichever
  // button was pressed.
  if (Shown(answer) && CommandStatusUpdater()) CommandStatusUpdater()();
  return answer == ModalAnswer::Yes;
}

void SetCommandStatusUpdater(std::function<void()> inUpdater) { CommandStatusUpdater() = std::move(inUpdater); }

}  // namespace tavrel
