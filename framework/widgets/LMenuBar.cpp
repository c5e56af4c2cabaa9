#include "framework/widgets/LMenuBar.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>

#include "framework/widgets/LEventGuard.h"
#include "framework/widgets/LPeriodical.h"

namespace {

std::vector<SMenuDesc>& Installed() {
  static std::vector<SMenuDesc> menus = LMenuBar::DefaultDescription();
  return menus;
}

// Keeps enabled states in step between menu openings, for the shortcuts.
class MenuStatusUpdater : public LPeriodical {
 public:
  void SpendTime(const EventRecord&) override { LMenuBar::UpdateAllIfNeeded(); }
};

void StartUpdater() {
  static MenuStatusUpdater updater;
  if (!updater.IsRepeating()) updater.StartRepeating();
}

const char* kMenuBarMarker = "tavrelMenuBar";

}  // namespace

void LMenuBar::SetDescription(std::vector<SMenuDesc> inMenus) { Installed() = std::move(inMenus); }

const std::vector<SMenuDesc>& LMenuBar::Description() { return Installed(); }

std::vector<SMenuDesc> LMenuBar::DefaultDescription() {
  using Seq = QKeySequence;
  return {
      {"&File",
       {{"&Open…", kCmdOpen, Seq(Seq::Open)},
        {"&Close", kCmdClose, Seq(Seq::Close)},
        {},
        {"&Save Settings", kCmdSave, Seq(Seq::Save)},
        {"Save Settings &As…", kCmdSaveAs, Seq(Seq::SaveAs)},
        {"&Revert to Saved", kCmdRevert, Seq()},
        {},
        {"&Export Movie…", Code("EPRT"), Seq(Qt::CTRL | Qt::Key_E)},
        {"Make &Droplet…", Code("EPT2"), Seq(Qt::CTRL | Qt::SHIFT | Qt::Key_E)},
        {},
        {"&Quit", kCmdQuit, Seq(Seq::Quit)}}},
      {"&Edit", {{"&Delete", kCmdDelete, Seq(Seq::Delete)}}},
      {"&Movie",
       {{"Flip &Horizontally", Code("FLPH"), Seq(Qt::CTRL | Qt::Key_H)},
        {"Flip &Vertically", Code("FLPV"), Seq(Qt::CTRL | Qt::SHIFT | Qt::Key_H)},
        {},
        {"Rotate &Left", Code("ROTL"), Seq(Qt::CTRL | Qt::Key_L)},
        {"Rotate &Right", Code("ROTR"), Seq(Qt::CTRL | Qt::Key_R)}}},
      {"&Help",
       {{"Quick &Start", Code("Hcht"), Seq(Seq::HelpContents)},
        {"Product &Information", Code("Hinf"), Seq()},
        {"Technical &Support", Code("Hsup"), Seq()},
        {"Tavrel on the &Web", Code("Hmkw"), Seq()},
        {},
        {"&About Tavrel", kCmdAbout, Seq()}}},
  };
}

QMenuBar* LMenuBar::Build(QWidget* inParent) {
  auto* bar = new QMenuBar(inParent);
  bar->setProperty(kMenuBarMarker, true);
  for (const SMenuDesc& menuDesc : Description()) {
    QMenu* menu = bar->addMenu(menuDesc.title);
    for (const SMenuItemDesc& item : menuDesc.items) {
      if (item.title.isEmpty()) {
        menu->addSeparator();
        continue;
      }
      QAction* action = menu->addAction(item.title);
      action->setData(item.command);
      action->setProperty("tavrelTitle", item.title);
      if (!item.shortcut.isEmpty()) {
        action->setShortcut(item.shortcut);
        // Only in the window that owns the bar, so two windows never claim one key.
        action->setShortcutContext(Qt::WindowShortcut);
      }
      const CommandT command = item.command;
      QObject::connect(action, &QAction::triggered, action, [command] {
        LEventGuard::Run([command] {
          if (LCommander::StatusOfCommand(command).enabled) LCommander::ProcessCommand(command);
        });
      });
    }
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu] { LEventGuard::Run([menu] { UpdateCommandStatus(menu); }); });
  }
  UpdateCommandStatus(bar);
  StartUpdater();
  return bar;
}

CommandT LMenuBar::CommandOf(const QAction* inAction) {
  return inAction != nullptr ? inAction->data().toInt() : kCmdNothing;
}

QAction* LMenuBar::FindAction(const QMenuBar* inMenuBar, CommandT inCommand) {
  for (QAction* action : inMenuBar->findChildren<QAction*>()) {
    if (!action->isSeparator() && action->menu() == nullptr && action->data().isValid() && CommandOf(action) == inCommand) {
      return action;
    }
  }
  return nullptr;
}

void LMenuBar::UpdateCommandStatus(QMenu* inMenu) {
  for (QAction* action : inMenu->actions()) {
    if (action->isSeparator() || action->menu() != nullptr || !action->data().isValid()) continue;
    const SCommandStatus status = LCommander::StatusOfCommand(CommandOf(action));
    action->setEnabled(status.enabled);
    action->setCheckable(status.usesMark);
    if (status.usesMark) action->setChecked(status.marked);
    action->setText(status.name.isEmpty() ? action->property("tavrelTitle").toString() : status.name);
  }
}

void LMenuBar::UpdateCommandStatus(QMenuBar* inMenuBar) {
  for (QMenu* menu : inMenuBar->findChildren<QMenu*>()) UpdateCommandStatus(menu);
}

void LMenuBar::UpdateAllIfNeeded() {
  if (!LCommander::GetUpdateCommandStatus()) return;
  LCommander::SetUpdateCommandStatus(false);
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    for (QMenuBar* bar : top->findChildren<QMenuBar*>()) {
      if (bar->property(kMenuBarMarker).toBool()) UpdateCommandStatus(bar);
    }
  }
}
