// The file types the program's dialogs know: four-character type, extension, description.
// The table is made by the first registration (at start-up) and lives until exit. Matching
// by extension ignores case: extensions are kept lower-cased.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tav/Types.h"

class UFileTypeTranslator {
 public:
  struct FileMatchInfo {
    tav::OSType fileType = 0;
    std::string extension;         // lower-cased, without the dot; the one files are saved with
    tav::Str255 description = {};  // length-prefixed
    // Further extensions files of this type are recognised by, lower-cased, in order.
    std::vector<std::string> otherExtensions;

    std::string DescriptionText() const;
    // The saving extension first, then the others.
    std::vector<std::string> AllExtensions() const;
  };

  // Adds an entry at the end, or replaces the entry of a type already known in its place.
  // An empty extension, or one holding a dot, a slash or a control character, is refused
  // (false). A description longer than 255 bytes is cut to 255.
  static bool RegisterFileType(tav::OSType inType, std::string_view inExtension, std::string_view inDescription);
  // The description as a length-prefixed string (a string list item).
  static bool RegisterFileType(tav::OSType inType, std::string_view inExtension, const unsigned char* inDescription);
  // Another extension for a registered type; its saving extension stays. False for an
  // unregistered type or an unusable extension; one already known for the type is kept once.
  static bool AddExtension(tav::OSType inType, std::string_view inExtension);

  // The type registered for the extension of a file name or path ("Clip.MOV" gives
  // 'MooV'); the first registered wins when two types share an extension. Nothing for a
  // name without an extension or an unknown one. A leading dot alone (".mov") is a name,
  // not an extension.
  static std::optional<tav::OSType> FindFileType(std::string_view inFileName);
  static std::optional<std::string> FindExtension(tav::OSType inType);
  static std::optional<FileMatchInfo> FindEntry(tav::OSType inType);
  // In registration order.
  static std::vector<FileMatchInfo> GetEntries();

  // An open or save dialog's filter for the entry and all its extensions:
  // "Movies (*.mov *.MOV *.mp4 *.MP4)". Both cases are listed because file names on Linux
  // are case-sensitive.
  static std::string DialogFilter(const FileMatchInfo& inEntry);
};
