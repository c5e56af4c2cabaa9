// Window layouts and the class registrar. A layout is a JSON object (docs/LAYOUTS.md): each
// pane names its class id, pane id, frame, bindings and its own attributes, with its
// subpanes and attachments nested. Every object is made by the creator registered under its
// class id; a class constructs itself from the LLayoutItem it is handed.
#pragma once

#include <string>
#include <vector>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QRect>
#include <QString>

#include "framework/widgets/LAttachment.h"
#include "framework/widgets/LTypes.h"

class QWidget;
class LCommander;
class LPane;
class LWindow;

// Codes a layout that cannot be built raises.
inline constexpr std::int32_t kLayoutNotFoundError = -192;   // no layout of that number
inline constexpr std::int32_t kBadLayoutError = -50;         // not JSON, or a field of the wrong kind
inline constexpr std::int32_t kUnknownClassError = Code("clas");  // no creator for a class id

// One object of a layout as its class sees it while constructing.
class LLayoutItem {
 public:
  LLayoutItem(const QJsonObject& inJson, QWidget* inSuperView, LCommander* inSuperCommander);

  const QJsonObject& Json() const { return mJson; }
  QWidget* SuperView() const { return mSuperView; }
  LCommander* SuperCommander() const { return mSuperCommander; }

  ClassIDT ClassID() const;
  PaneIDT PaneID() const { return Code("id", kNoPaneID); }
  QRect Frame() const;
  SBooleanRect Bindings() const;
  bool Visible() const { return Bool("visible", true); }
  bool Enabled() const { return Bool("enabled", true); }

  bool Has(const char* inKey) const { return mJson.contains(QLatin1String(inKey)); }
  int Int(const char* inKey, int inDefault) const;
  bool Bool(const char* inKey, bool inDefault) const;
  QString String(const char* inKey, const QString& inDefault = {}) const;
  // A four-character string ("EPRT") or a number.
  std::int32_t Code(const char* inKey, std::int32_t inDefault) const;
  QJsonArray Array(const char* inKey) const;
  QJsonObject Object(const char* inKey) const;

  // A field present with the wrong kind of value raises kBadLayoutError.
  [[noreturn]] void Bad(const char* inKey) const;

 private:
  QJsonObject mJson;
  QWidget* mSuperView;
  LCommander* mSuperCommander;
};

// A class id and the function that makes an object of the class from a layout item.
using ClassCreatorFunc = LLayoutObject* (*)(const LLayoutItem& inItem);
struct SClassTableEntry {
  ClassIDT classID;
  ClassCreatorFunc creator;
};

template <class T>
LLayoutObject* CreateFromLayout(const LLayoutItem& inItem) {
  return new T(inItem);
}

class URegistrar {
 public:
  // A second registration under one id replaces the first.
  static void RegisterClass(ClassIDT inClassID, ClassCreatorFunc inCreator);
  static void RegisterClasses(const SClassTableEntry* inTable, std::size_t inCount);
  template <class T>
  static void Register(ClassIDT inClassID) {
    RegisterClass(inClassID, &CreateFromLayout<T>);
  }
  static bool IsRegistered(ClassIDT inClassID);
  // Raises kUnknownClassError for an id without a creator.
  static LLayoutObject* CreateObject(ClassIDT inClassID, const LLayoutItem& inItem);
  // Registers the framework's own panes, controls, windows and attachments.
  static void RegisterFrameworkClasses();
};

class ULayout {
 public:
  // Builds the object a layout describes, with its subpanes and attachments, then lets
  // every pane finish its creation (subpanes before their superview). inSuperView is where
  // a pane goes (null for a window); inSuperCommander becomes the super-commander of every
  // commander made. Raises on malformed layouts and unknown classes; nothing is left behind.
  static LLayoutObject* Build(const QByteArray& inJson, QWidget* inSuperView, LCommander* inSuperCommander);
  static LLayoutObject* Build(const QJsonObject& inJson, QWidget* inSuperView, LCommander* inSuperCommander);

  // Layout inLayoutID of the current resource file as a window; raises kLayoutNotFoundError
  // when there is no such layout and 'nilP' when it does not describe a window.
  static LWindow* CreateWindow(ResIDT inLayoutID, LCommander* inSuperCommander);
  static LWindow* CreateWindow(const QByteArray& inJson, LCommander* inSuperCommander);
  template <class T>
  static T* CreateWindowOf(ResIDT inLayoutID, LCommander* inSuperCommander);

  [[noreturn]] static void DiscardWindowAndThrow(LWindow* inWindow);

  // Panes listed under "panes" of inJson, made inside inSuperView (used for panels).
  static void BuildSubPanes(const QJsonArray& inPanes, LPane* inSuperView, LCommander* inSuperCommander);
};

template <class T>
T* ULayout::CreateWindowOf(ResIDT inLayoutID, LCommander* inSuperCommander) {
  LWindow* window = CreateWindow(inLayoutID, inSuperCommander);
  T* typed = dynamic_cast<T*>(window);
  if (typed == nullptr) DiscardWindowAndThrow(window);
  return typed;
}
