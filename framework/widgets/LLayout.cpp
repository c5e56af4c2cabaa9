#include "framework/widgets/LLayout.h"

#include <map>
#include <memory>

#include <QJsonDocument>
#include <QJsonParseError>

#include "framework/core/LException.h"
#include "framework/widgets/LMultiPanelView.h"
#include "framework/widgets/LStdAttachments.h"
#include "framework/widgets/LStdControls.h"
#include "framework/widgets/LWindow.h"
#include "platform/ui/ResourceFile.h"

namespace {

std::map<ClassIDT, ClassCreatorFunc>& Creators() {
  static std::map<ClassIDT, ClassCreatorFunc> creators;
  return creators;
}

std::optional<std::int32_t> CodeOfValue(const QJsonValue& inValue) {
  if (inValue.isDouble()) {
    const double number = inValue.toDouble();
    if (number < -2147483648.0 || number > 4294967295.0) return std::nullopt;
    return static_cast<std::int32_t>(static_cast<std::int64_t>(number));
  }
  if (inValue.isString()) {
    const QByteArray latin = inValue.toString().toLatin1();
    if (latin.size() != 4 || inValue.toString().size() != 4) return std::nullopt;
    std::uint32_t code = 0;
    for (char c : latin) code = (code << 8) | static_cast<std::uint8_t>(c);
    return static_cast<std::int32_t>(code);
  }
  return std::nullopt;
}

// Subpanes first, so that a superview finishing its creation sees finished subpanes.
void FinishCreation(QWidget* inWidget) {
  for (QObject* child : inWidget->children()) {
    if (auto* widget = qobject_cast<QWidget*>(child)) FinishCreation(widget);
  }
  if (auto* pane = dynamic_cast<LPane*>(inWidget)) pane->FinishCreate();
}

LLayoutObject* BuildObject(const QJsonObject& inJson, QWidget* inSuperView, LCommander* inSuperCommander,
                           bool inTop = false);

void BuildAttachments(const QJsonArray& inAttachments, LPane* inHost, LCommander* inSuperCommander) {
  for (const QJsonValue& value : inAttachments) {
    if (!value.isObject()) throw LException(kBadLayoutError);
    const LLayoutItem item(value.toObject(), inHost, inSuperCommander);
    std::unique_ptr<LLayoutObject> object(URegistrar::CreateObject(item.ClassID(), item));
    auto* attachment = dynamic_cast<LAttachment*>(object.get());
    if (attachment == nullptr) item.Bad("class");
    object.release();
    inHost->AddAttachment(attachment);
  }
}

LLayoutObject* BuildObject(const QJsonObject& inJson, QWidget* inSuperView, LCommander* inSuperCommander,
                           bool inTop) {
  const LLayoutItem item(inJson, inSuperView, inSuperCommander);
  std::unique_ptr<LLayoutObject> object(URegistrar::CreateObject(item.ClassID(), item));
  auto* pane = dynamic_cast<LPane*>(object.get());
  if (pane == nullptr) return object.release();
  // A pane made inside a superview belongs to it from now on; the top one is ours until
  // the whole layout is built.
  if (pane->parentWidget() != nullptr && !inTop) object.release();
  LCommander* commander = dynamic_cast<LCommander*>(pane);
  if (commander == nullptr) commander = inSuperCommander;
  const QJsonValue panes = inJson.value(QLatin1String("panes"));
  if (!panes.isUndefined() && !panes.isArray()) item.Bad("panes");
  ULayout::BuildSubPanes(panes.toArray(), pane, commander);
  const QJsonValue attachments = inJson.value(QLatin1String("attachments"));
  if (!attachments.isUndefined() && !attachments.isArray()) item.Bad("attachments");
  BuildAttachments(attachments.toArray(), pane, commander);
  object.release();
  return pane;
}

}  // namespace

// LLayoutItem

LLayoutItem::LLayoutItem(const QJsonObject& inJson, QWidget* inSuperView, LCommander* inSuperCommander)
    : mJson(inJson), mSuperView(inSuperView), mSuperCommander(inSuperCommander) {}

void LLayoutItem::Bad(const char*) const { throw LException(kBadLayoutError); }

ClassIDT LLayoutItem::ClassID() const {
  const QJsonValue value = mJson.value(QLatin1String("class"));
  if (!value.isString()) Bad("class");
  const auto code = CodeOfValue(value);
  if (!code) Bad("class");
  return static_cast<ClassIDT>(*code);
}

QRect LLayoutItem::Frame() const {
  const QJsonValue value = mJson.value(QLatin1String("frame"));
  if (value.isUndefined()) return QRect(0, 0, 0, 0);
  const QJsonArray frame = value.toArray();
  if (!value.isArray() || frame.size() != 4) Bad("frame");
  for (const QJsonValue& number : frame) {
    if (!number.isDouble() || number.toDouble() < -32768 || number.toDouble() > 32767) Bad("frame");
  }
  return QRect(frame[0].toInt(), frame[1].toInt(), std::max(0, frame[2].toInt()), std::max(0, frame[3].toInt()));
}

SBooleanRect LLayoutItem::Bindings() const {
  const QJsonValue value = mJson.value(QLatin1String("bind"));
  if (value.isUndefined()) return SBooleanRect{};
  if (!value.isArray()) Bad("bind");
  SBooleanRect binding{false, false, false, false};
  for (const QJsonValue& edge : value.toArray()) {
    const QString name = edge.toString();
    if (name == QLatin1String("left")) {
      binding.left = true;
    } else if (name == QLatin1String("top")) {
      binding.top = true;
    } else if (name == QLatin1String("right")) {
      binding.right = true;
    } else if (name == QLatin1String("bottom")) {
      binding.bottom = true;
    } else {
      Bad("bind");
    }
  }
  return binding;
}

int LLayoutItem::Int(const char* inKey, int inDefault) const {
  const QJsonValue value = mJson.value(QLatin1String(inKey));
  if (value.isUndefined()) return inDefault;
  if (!value.isDouble() || value.toDouble() < -2147483648.0 || value.toDouble() > 2147483647.0) Bad(inKey);
  return static_cast<int>(value.toDouble());
}

bool LLayoutItem::Bool(const char* inKey, bool inDefault) const {
  const QJsonValue value = mJson.value(QLatin1String(inKey));
  if (value.isUndefined()) return inDefault;
  if (!value.isBool()) Bad(inKey);
  return value.toBool();
}

QString LLayoutItem::String(const char* inKey, const QString& inDefault) const {
  const QJsonValue value = mJson.value(QLatin1String(inKey));
  if (value.isUndefined()) return inDefault;
  if (!value.isString()) Bad(inKey);
  return value.toString();
}

std::int32_t LLayoutItem::Code(const char* inKey, std::int32_t inDefault) const {
  const QJsonValue value = mJson.value(QLatin1String(inKey));
  if (value.isUndefined()) return inDefault;
  const auto code = CodeOfValue(value);
  if (!code) Bad(inKey);
  return *code;
}

QJsonArray LLayoutItem::Array(const char* inKey) const {
  const QJsonValue value = mJson.value(QLatin1String(inKey));
  if (value.isUndefined()) return {};
  if (!value.isArray()) Bad(inKey);
  return value.toArray();
}

QJsonObject LLayoutItem::Object(const char* inKey) const {
  const QJsonValue value = mJson.value(QLatin1String(inKey));
  if (value.isUndefined()) return {};
  if (!value.isObject()) Bad(inKey);
  return value.toObject();
}

// URegistrar

void URegistrar::RegisterClass(ClassIDT inClassID, ClassCreatorFunc inCreator) {
  if (inCreator == nullptr) {
    Creators().erase(inClassID);
  } else {
    Creators()[inClassID] = inCreator;
  }
}

void URegistrar::RegisterClasses(const SClassTableEntry* inTable, std::size_t inCount) {
  for (std::size_t i = 0; i < inCount; ++i) RegisterClass(inTable[i].classID, inTable[i].creator);
}

bool URegistrar::IsRegistered(ClassIDT inClassID) { return Creators().count(inClassID) != 0; }

LLayoutObject* URegistrar::CreateObject(ClassIDT inClassID, const LLayoutItem& inItem) {
  const auto found = Creators().find(inClassID);
  if (found == Creators().end()) throw LException(kUnknownClassError);
  return found->second(inItem);
}

void URegistrar::RegisterFrameworkClasses() {
  static const SClassTableEntry kTable[] = {
      {tav::FourCC("pane"), &CreateFromLayout<LPane>},
      {tav::FourCC("view"), &CreateFromLayout<LView>},
      {tav::FourCC("bigv"), &CreateFromLayout<LBigView>},
      {tav::FourCC("wind"), &CreateFromLayout<LWindow>},
      {tav::FourCC("dlog"), &CreateFromLayout<LDialogBox>},
      {tav::FourCC("CWIN"), &CreateFromLayout<LContextWindow>},
      {tav::FourCC("plac"), &CreateFromLayout<LPlaceHolder>},
      {tav::FourCC("mpvw"), &CreateFromLayout<LMultiPanelView>},
      {tav::FourCC("tbgv"), &CreateFromLayout<LTabGroupView>},
      {tav::FourCC("push"), &CreateFromLayout<LPushButton>},
      {tav::FourCC("cbox"), &CreateFromLayout<LCheckBox>},
      {tav::FourCC("cbgb"), &CreateFromLayout<LCheckBoxGroupBox>},
      {tav::FourCC("edit"), &CreateFromLayout<LEditField>},
      {tav::FourCC("stxt"), &CreateFromLayout<LStaticText>},
      {tav::FourCC("popu"), &CreateFromLayout<LPopupButton>},
      {tav::FourCC("slid"), &CreateFromLayout<LSlider>},
      {tav::FourCC("prog"), &CreateFromLayout<LProgressBar>},
      {tav::FourCC("tabs"), &CreateFromLayout<LTabsControl>},
      {tav::FourCC("ksca"), &CreateFromLayout<LKeyScrollAttachment>},
      {tav::FourCC("cers"), &CreateFromLayout<LColorEraseAttachment>},
      {tav::FourCC("undo"), &CreateFromLayout<LUndoer>},
      {tav::FourCC("PPer"), &CreateFromLayout<LEraseAttachment>},
      {tav::FourCC("PPtb"), &CreateFromLayout<LEraseAttachment>},
  };
  RegisterClasses(kTable, std::size(kTable));
}

// ULayout

LLayoutObject* ULayout::Build(const QByteArray& inJson, QWidget* inSuperView, LCommander* inSuperCommander) {
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(inJson, &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) throw LException(kBadLayoutError);
  return Build(document.object(), inSuperView, inSuperCommander);
}

LLayoutObject* ULayout::Build(const QJsonObject& inJson, QWidget* inSuperView, LCommander* inSuperCommander) {
  LLayoutObject* object = BuildObject(inJson, inSuperView, inSuperCommander, true);
  if (auto* pane = dynamic_cast<LPane*>(object)) {
    try {
      FinishCreation(pane);
    } catch (...) {
      delete pane;
      throw;
    }
  }
  return object;
}

void ULayout::BuildSubPanes(const QJsonArray& inPanes, LPane* inSuperView, LCommander* inSuperCommander) {
  for (const QJsonValue& value : inPanes) {
    if (!value.isObject()) throw LException(kBadLayoutError);
    LLayoutObject* object = BuildObject(value.toObject(), inSuperView->SubPaneContainer(), inSuperCommander);
    if (dynamic_cast<LPane*>(object) == nullptr) {
      // An attachment listed among the panes hangs on the superview.
      if (auto* attachment = dynamic_cast<LAttachment*>(object)) {
        inSuperView->AddAttachment(attachment);
      } else {
        delete object;
        throw LException(kBadLayoutError);
      }
    }
  }
}

LWindow* ULayout::CreateWindow(ResIDT inLayoutID, LCommander* inSuperCommander) {
  const QByteArray json = tav::ui::GetLayout(inLayoutID);
  if (json.isEmpty()) throw LException(kLayoutNotFoundError);
  return CreateWindow(json, inSuperCommander);
}

LWindow* ULayout::CreateWindow(const QByteArray& inJson, LCommander* inSuperCommander) {
  LLayoutObject* object = Build(inJson, nullptr, inSuperCommander);
  auto* window = dynamic_cast<LWindow*>(object);
  if (window == nullptr) {
    delete object;
    throw LException(kNilPointerError);
  }
  return window;
}

void ULayout::DiscardWindowAndThrow(LWindow* inWindow) {
  delete inWindow;
  throw LException(kNilPointerError);
}
