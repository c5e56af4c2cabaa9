#include "framework/widgets/LPeriodical.h"

#include <algorithm>
#include <vector>

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QTimer>

#include "framework/widgets/LEventGuard.h"

namespace {

std::vector<LPeriodical*>& Idlers() {
  static std::vector<LPeriodical*> list;
  return list;
}

std::vector<LPeriodical*>& Repeaters() {
  static std::vector<LPeriodical*> list;
  return list;
}

bool Contains(const std::vector<LPeriodical*>& inList, const LPeriodical* inTask) {
  return std::find(inList.begin(), inList.end(), inTask) != inList.end();
}

// The timer lives as long as the application instance that drives it.
void EnsurePassTimer() {
  static QTimer* timer = nullptr;
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) return;
  if (timer != nullptr && timer->parent() == app) return;
  timer = new QTimer(app);
  QObject::connect(timer, &QObject::destroyed, [] { timer = nullptr; });
  timer->setInterval(LPeriodical::kPassInterval);
  QObject::connect(timer, &QTimer::timeout, [] { LPeriodical::RunPass(); });
  timer->start();
}

void Devote(const std::vector<LPeriodical*>& inList, const EventRecord& inEvent) {
  const std::vector<LPeriodical*> snapshot = inList;
  for (LPeriodical* task : snapshot) {
    // Stopped or deleted by an earlier task of this pass.
    if (!Contains(inList, task)) continue;
    // One failing task does not starve the others of their pass.
    LEventGuard::Run([&] { task->SpendTime(inEvent); });
  }
}

}  // namespace

LPeriodical::~LPeriodical() {
  std::erase(Idlers(), this);
  std::erase(Repeaters(), this);
}

void LPeriodical::StartIdling() {
  if (!IsIdling()) Idlers().push_back(this);
  EnsurePassTimer();
}

void LPeriodical::StopIdling() { std::erase(Idlers(), this); }

void LPeriodical::StartRepeating() {
  if (!IsRepeating()) Repeaters().push_back(this);
  EnsurePassTimer();
}

void LPeriodical::StopRepeating() { std::erase(Repeaters(), this); }

bool LPeriodical::IsIdling() const { return Contains(Idlers(), this); }
bool LPeriodical::IsRepeating() const { return Contains(Repeaters(), this); }

void LPeriodical::DevoteTimeToRepeaters(const EventRecord& inEvent) { Devote(Repeaters(), inEvent); }
void LPeriodical::DevoteTimeToIdlers(const EventRecord& inEvent) { Devote(Idlers(), inEvent); }

void LPeriodical::RunPass() {
  EventRecord event;
  event.what = kNullEvent;
  event.when = LTickClock::Now();
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
    const QPoint mouse = QCursor::pos();
    event.where = tav::Point{static_cast<std::int16_t>(mouse.y()), static_cast<std::int16_t>(mouse.x())};
    const Qt::KeyboardModifiers modifiers = QGuiApplication::queryKeyboardModifiers();
    if (modifiers & Qt::ShiftModifier) event.modifiers |= 0x0200;
    if (modifiers & Qt::ControlModifier) event.modifiers |= 0x0100;
    if (modifiers & Qt::AltModifier) event.modifiers |= 0x0800;
  }
  DevoteTimeToRepeaters(event);
  DevoteTimeToIdlers(event);
}
