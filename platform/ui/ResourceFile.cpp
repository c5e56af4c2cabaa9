#include "platform/ui/ResourceFile.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QResource>
#include <QString>

namespace tav::ui {
namespace {

struct OpenFile {
  std::int16_t refNum = kNoResourceFile;
  std::string path;
  QString root;  // where its resources appear in the resource tree
};

struct ResourceState {
  std::vector<OpenFile> files;  // in the order they were opened
  std::int16_t current = kNoResourceFile;
  std::int16_t lastRefNum = 0;
};

ResourceState& State() {
  static ResourceState state;
  return state;
}

const OpenFile* FindFile(std::int16_t inRefNum) {
  for (const OpenFile& file : State().files) {
    if (file.refNum == inRefNum) return &file;
  }
  return nullptr;
}

std::int16_t NextRefNum() {
  ResourceState& state = State();
  for (int tries = 0; tries < 0x7FFF; ++tries) {
    state.lastRefNum = std::int16_t(state.lastRefNum >= 0x7FFF ? 1 : state.lastRefNum + 1);
    if (!FindFile(state.lastRefNum)) return state.lastRefNum;
  }
  return kNoResourceFile;
}

QByteArray ReadCurrent(const QString& inRelativePath) {
  const OpenFile* file = FindFile(State().current);
  if (!file) return {};
  QFile resource(QStringLiteral(":") + file->root + QStringLiteral("/") + inRelativePath);
  if (!resource.open(QIODevice::ReadOnly)) return {};
  return resource.readAll();
}

// The longest prefix of at most kMaxStringBytes that does not split a UTF-8 character.
std::string CountedText(std::string inText) {
  if (inText.size() <= kMaxStringBytes) return inText;
  std::size_t length = kMaxStringBytes;
  while (length > 0 && (std::uint8_t(inText[length]) & 0xC0) == 0x80) --length;
  inText.resize(length);
  return inText;
}

void ToCounted(const std::string& inText, unsigned char* outCounted) {
  const std::string text = CountedText(inText);
  outCounted[0] = static_cast<unsigned char>(text.size());
  std::memcpy(outCounted + 1, text.data(), text.size());
}

std::uint8_t Bcd(unsigned inValue) { return std::uint8_t(((inValue / 10) % 10) << 4 | (inValue % 10)); }

}  // namespace

std::string ResourceFilePathFor(const std::string& inProgramPath) {
  if (inProgramPath.empty()) return {};
  return inProgramPath + ".rcc";
}

std::int16_t FSpOpenResFile(const FSSpec& inSpec, std::int8_t) {
  // FSSpecs on this platform carry the whole native path as their name.
  if (inSpec.vRefNum != 0 || inSpec.parID != 0 || inSpec.name[0] == 0) return kNoResourceFile;
  const std::string programPath(reinterpret_cast<const char*>(inSpec.name + 1), inSpec.name[0]);
  return OpenResourceFileAt(ResourceFilePathFor(programPath));
}

std::int16_t OpenResourceFileAt(const std::string& inPath) {
  if (inPath.empty()) return kNoResourceFile;
  std::error_code error;
  const std::filesystem::path canonical = std::filesystem::canonical(inPath, error);
  if (error || !std::filesystem::is_regular_file(canonical, error)) return kNoResourceFile;
  ResourceState& state = State();
  for (const OpenFile& file : state.files) {
    if (file.path == canonical.string()) {
      state.current = file.refNum;
      return file.refNum;
    }
  }
  OpenFile file;
  file.refNum = NextRefNum();
  if (file.refNum == kNoResourceFile) return kNoResourceFile;
  file.path = canonical.string();
  file.root = QStringLiteral("/tavrel-resources/%1").arg(file.refNum);
  if (!QResource::registerResource(QString::fromStdString(file.path), file.root)) return kNoResourceFile;
  state.files.push_back(file);
  state.current = file.refNum;
  return file.refNum;
}

void UseResFile(std::int16_t inRefNum) {
  if (FindFile(inRefNum)) State().current = inRefNum;
}

std::int16_t CurResFile() { return State().current; }

void CloseResFile(std::int16_t inRefNum) {
  ResourceState& state = State();
  auto found = std::find_if(state.files.begin(), state.files.end(),
                            [&](const OpenFile& inFile) { return inFile.refNum == inRefNum; });
  if (found == state.files.end()) return;
  QResource::unregisterResource(QString::fromStdString(found->path), found->root);
  state.files.erase(found);
  if (state.current == inRefNum) state.current = state.files.empty() ? kNoResourceFile : state.files.back().refNum;
}

std::string GetIndString(std::int16_t inListID, std::int16_t inIndex) {
  if (inIndex < 1) return {};
  const QByteArray bytes = ReadCurrent(QStringLiteral("strings/%1.json").arg(inListID));
  if (bytes.isEmpty()) return {};
  const QJsonDocument document = QJsonDocument::fromJson(bytes);
  if (!document.isArray()) return {};
  const QJsonArray list = document.array();
  if (inIndex > list.size()) return {};
  const QJsonValue item = list.at(inIndex - 1);
  if (!item.isString()) return {};
  return CountedText(item.toString().toStdString());
}

void GetIndString(Str255 outText, std::int16_t inListID, std::int16_t inIndex) {
  ToCounted(GetIndString(inListID, inIndex), outText);
}

QImage GetPicture(std::int16_t inPictureID) {
  const QByteArray bytes = ReadCurrent(QStringLiteral("pictures/%1.png").arg(inPictureID));
  if (bytes.isEmpty()) return {};
  return QImage::fromData(bytes, "PNG");
}

QByteArray GetLayout(std::int16_t inLayoutID) {
  return ReadCurrent(QStringLiteral("layouts/%1.json").arg(inLayoutID));
}

QByteArray GetResourceData(const char* inType, std::int16_t inID) {
  return ReadCurrent(QStringLiteral("%1/%2").arg(QString::fromLatin1(inType)).arg(inID));
}

bool GetVersion(std::int16_t inVersionID, VersionInfo& outInfo) {
  const QJsonDocument document = QJsonDocument::fromJson(ReadCurrent(QStringLiteral("vers/%1.json").arg(inVersionID)));
  if (!document.isObject()) return false;
  const QJsonObject object = document.object();
  const auto number = [&](const char* inKey, int inLow, int inHigh, int& outValue) {
    const QJsonValue value = object.value(QLatin1String(inKey));
    if (!value.isDouble()) return false;
    outValue = value.toInt(inLow - 1);
    return outValue >= inLow && outValue <= inHigh;
  };
  int major = 0, minor = 0, bugfix = 0, prerelease = 0, region = 0;
  if (!number("major", 0, 99, major) || !number("minor", 0, 9, minor) || !number("bugfix", 0, 9, bugfix) ||
      !number("prerelease", 0, 255, prerelease) || !number("region", -32768, 32767, region)) {
    return false;
  }
  static const std::pair<const char*, std::uint8_t> kStages[] = {
      {"development", 0x20}, {"alpha", 0x40}, {"beta", 0x60}, {"final", 0x80}};
  const QString stage = object.value(QLatin1String("stage")).toString();
  const auto found = std::find_if(std::begin(kStages), std::end(kStages),
                                  [&](const auto& inStage) { return stage == QLatin1String(inStage.first); });
  if (found == std::end(kStages)) return false;
  if (!object.value(QLatin1String("short")).isString() || !object.value(QLatin1String("long")).isString()) return false;
  outInfo.major = std::uint8_t(major);
  outInfo.minor = std::uint8_t(minor);
  outInfo.bugfix = std::uint8_t(bugfix);
  outInfo.stage = found->second;
  outInfo.prerelease = std::uint8_t(prerelease);
  outInfo.region = std::int16_t(region);
  outInfo.shortVersion = CountedText(object.value(QLatin1String("short")).toString().toStdString());
  outInfo.longVersion = CountedText(object.value(QLatin1String("long")).toString().toStdString());
  return true;
}

QByteArray GetVersionRecord(std::int16_t inVersionID) {
  VersionInfo info;
  if (!GetVersion(inVersionID, info)) return {};
  QByteArray record;
  record.append(char(Bcd(info.major)));
  record.append(char(info.minor << 4 | info.bugfix));
  record.append(char(info.stage));
  record.append(char(info.prerelease));
  record.append(char(std::uint16_t(info.region) >> 8));
  record.append(char(std::uint16_t(info.region) & 0xFF));
  for (const std::string* text : {&info.shortVersion, &info.longVersion}) {
    record.append(char(text->size()));
    record.append(text->data(), qsizetype(text->size()));
  }
  return record;
}

}  // namespace tav::ui
