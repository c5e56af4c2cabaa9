// Periodic tasks. Started tasks are called on every pass of the event loop: repeaters
// first, then idlers, each in the order it started. A task may stop itself, start or stop
// others, or delete itself during its own call.
//
// The passes come from one timer (about every tick, 1/60 s) that runs in whatever event
// loop is spinning, modal dialogs included; tests call RunPass directly.
#pragma once

#include "framework/widgets/LTypes.h"

class LPeriodical {
 public:
  LPeriodical() = default;
  virtual ~LPeriodical();
  LPeriodical(const LPeriodical&) = delete;
  LPeriodical& operator=(const LPeriodical&) = delete;

  virtual void StartIdling();
  virtual void StopIdling();
  virtual void StartRepeating();
  virtual void StopRepeating();
  bool IsIdling() const;
  bool IsRepeating() const;

  virtual void SpendTime(const EventRecord& inEvent) = 0;

  // One pass: every repeater, then every idler, with a null event stamped now.
  static void RunPass();
  static void DevoteTimeToRepeaters(const EventRecord& inEvent);
  static void DevoteTimeToIdlers(const EventRecord& inEvent);
  // Pass interval of the timer in milliseconds.
  static constexpr int kPassInterval = 16;
};
