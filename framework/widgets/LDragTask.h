// Drag sources over Qt drag and drop. Data travels by flavour, a four-character code; a
// flavour 'QTcd' is the MIME type "application/x-tavrel-flavor-QTcd" carrying the flavour's
// bytes. A character that a MIME type cannot hold (the blank of "hfs ") is written as %XX,
// so "hfs " travels as "application/x-tavrel-flavor-hfs%20".
#pragma once

#include <memory>
#include <optional>

#include <QByteArray>
#include <QString>

#include "tav/Types.h"

class QMimeData;
class QWidget;

using FlavorType = tav::FourCharCode;

inline constexpr FlavorType kFileSpecFlavor = tav::FourCC("hfs ");

// The MIME type of a flavour, and the flavour of one of ours (nothing for any other type).
QString FlavorMimeType(FlavorType inFlavor);
std::optional<FlavorType> FlavorFromMimeType(const QString& inMimeType);

// One drag of one item. Add its flavours, then DoDrag; copy and move are both offered.
class LDragTask {
 public:
  explicit LDragTask(QWidget* inSource);
  virtual ~LDragTask();
  LDragTask(const LDragTask&) = delete;
  LDragTask& operator=(const LDragTask&) = delete;

  // The bytes are copied. Adding a flavour twice replaces its data.
  void AddFlavor(FlavorType inFlavor, const void* inData, std::size_t inSize);
  void AddFlavor(FlavorType inFlavor, const QByteArray& inData);
  // A local file offered as FSSpec data is also offered as a file URL, so
  // other programs take it too.
  void AddFileURL(const QString& inPath);

  // A fresh copy of what the drag carries; the caller owns it.
  std::unique_ptr<QMimeData> MakeMimeData() const;

  // Runs the drag (blocks until it ends); true when a target took it.
  virtual bool DoDrag();

 private:
  QWidget* mSource;
  std::unique_ptr<QMimeData> mData;
};
