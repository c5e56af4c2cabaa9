// The program's alerts: message boxes with texts from the string lists of the current
// resource file. Every box goes through the modal seam (platform/ui/Modal.h). No alert
// throws; a missing list item shows an empty text.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tavrel {

// Lists the alerts read.
constexpr std::int16_t kErrorMessagesList = 1100;
constexpr std::int16_t kProgramMessagesList = 4242;
constexpr std::int16_t kUnknownErrorItem = 7;

// Replaces the first "^0" with inFirst, then the next "^0" after that insertion with
// inSecond; each only when given. Text brought in by a fill is never filled again.
std::string FillPlaceholders(std::string inText, const std::optional<std::string>& inFirst,
                             const std::optional<std::string>& inSecond = std::nullopt);

// Items of list 1100 the program names.
constexpr std::int16_t kCannotOpenItem = 37;
constexpr std::int16_t kSettingsNotStorableItem = 45;

// The message for inCode; nothing for 0 and 10000.
void ErrorAlert(std::int32_t inCode);
// The text ErrorAlert shows for inCode; empty for 0 and 10000.
std::string ErrorMessageText(std::int32_t inCode);
// Why a file could not be opened, in one sentence, for the platform's error or the
// program's code that refused it (1: refused without a reason of its own).
std::string CannotOpenReason(std::int32_t inCode);
// Item 37 of list 1100 filled with the file's name and the reason for inCode.
bool CannotOpenAlert(const std::string& inFileName, std::int32_t inCode);
// Captioned "Error", stop icon, OK (and Cancel when asked). True when the box was shown,
// whichever button closed it.
bool MessageAlert(std::int16_t inListID, std::int16_t inIndex, bool inWithCancel);
bool FormattedMessageAlert(std::int16_t inListID, std::int16_t inIndex, const std::optional<std::string>& inFirst,
                           const std::optional<std::string>& inSecond, bool inWithCancel);
// Like the message alert with the caution icon and a ready text.
bool WarningAlert(const std::string& inText, bool inWithCancel);
// Yes/No with the question icon: the caption is the list item as stored, the body inText or
// else the list item. True only for Yes.
bool ConfirmationAlert(std::int16_t inListID, std::int16_t inIndex, const std::optional<std::string>& inText);

// Called after a confirmation box closes, so that command status is brought up to date.
void SetCommandStatusUpdater(std::function<void()> inUpdater);

}  // namespace tavrel
