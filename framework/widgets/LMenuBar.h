// The menu bar of the program's windows. Each item carries its command number; before a
// menu opens, and on the pass after anything that may change them, items are enabled from
// the command chain's status answers, so a shortcut fires only when its command is enabled.
#pragma once

#include <vector>

#include <QKeySequence>
#include <QString>

#include "framework/widgets/LCommander.h"

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

struct SMenuItemDesc {
  QString title;          // empty: a separator
  CommandT command = 0;
  QKeySequence shortcut;
};

struct SMenuDesc {
  QString title;
  std::vector<SMenuItemDesc> items;
};

class LMenuBar {
 public:
  // The menus every new window gets; the default until the application installs its own.
  static void SetDescription(std::vector<SMenuDesc> inMenus);
  static const std::vector<SMenuDesc>& Description();
  static std::vector<SMenuDesc> DefaultDescription();

  static QMenuBar* Build(QWidget* inParent);
  static CommandT CommandOf(const QAction* inAction);
  static QAction* FindAction(const QMenuBar* inMenuBar, CommandT inCommand);
  // Enables, marks and renames the items from the status answers.
  static void UpdateCommandStatus(QMenu* inMenu);
  static void UpdateCommandStatus(QMenuBar* inMenuBar);
  // Every menu bar the framework built, if the command status may have changed.
  static void UpdateAllIfNeeded();
};
