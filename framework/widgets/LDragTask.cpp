#include "framework/widgets/LDragTask.h"

#include <QDrag>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace {

constexpr char kFlavorPrefix[] = "application/x-tavrel-flavor-";

bool PlainMimeCharacter(unsigned char inChar) {
  return (inChar >= 'A' && inChar <= 'Z') || (inChar >= 'a' && inChar <= 'z') || (inChar >= '0' && inChar <= '9');
}

int HexValue(QChar inChar) {
  const char c = inChar.toLatin1();
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

QString FlavorMimeType(FlavorType inFlavor) {
  QString type = QString::fromLatin1(kFlavorPrefix);
  for (int shift = 24; shift >= 0; shift -= 8) {
    const auto c = static_cast<unsigned char>((inFlavor >> shift) & 0xFF);
    if (PlainMimeCharacter(c)) {
      type += QChar::fromLatin1(static_cast<char>(c));
    } else {
      type += QStringLiteral("%%1").arg(static_cast<unsigned>(c), 2, 16, QChar('0')).toUpper();
    }
  }
  return type;
}

std::optional<FlavorType> FlavorFromMimeType(const QString& inMimeType) {
  const QString prefix = QString::fromLatin1(kFlavorPrefix);
  if (!inMimeType.startsWith(prefix)) return std::nullopt;
  FlavorType flavor = 0;
  int count = 0;
  for (qsizetype i = prefix.size(); i < inMimeType.size(); ++i) {
    unsigned value = 0;
    const QChar c = inMimeType.at(i);
    if (c == u'%') {
      if (i + 2 >= inMimeType.size()) return std::nullopt;
      const int high = HexValue(inMimeType.at(i + 1));
      const int low = HexValue(inMimeType.at(i + 2));
      if (high < 0 || low < 0) return std::nullopt;
      value = static_cast<unsigned>(high * 16 + low);
      i += 2;
    } else if (c.unicode() < 0x80 && PlainMimeCharacter(static_cast<unsigned char>(c.unicode()))) {
      value = c.unicode();
    } else {
      return std::nullopt;
    }
    if (++count > 4) return std::nullopt;
    flavor = (flavor << 8) | value;
  }
  if (count != 4) return std::nullopt;
  return flavor;
}

LDragTask::LDragTask(QWidget* inSource) : mSource(inSource), mData(std::make_unique<QMimeData>()) {}

LDragTask::~LDragTask() = default;

void LDragTask::AddFlavor(FlavorType inFlavor, const void* inData, std::size_t inSize) {
  AddFlavor(inFlavor, QByteArray(static_cast<const char*>(inData), static_cast<qsizetype>(inSize)));
}

void LDragTask::AddFlavor(FlavorType inFlavor, const QByteArray& inData) {
  mData->setData(FlavorMimeType(inFlavor), inData);
}

void LDragTask::AddFileURL(const QString& inPath) {
  QList<QUrl> urls = mData->urls();
  urls.append(QUrl::fromLocalFile(inPath));
  mData->setUrls(urls);
}

std::unique_ptr<QMimeData> LDragTask::MakeMimeData() const {
  auto copy = std::make_unique<QMimeData>();
  for (const QString& format : mData->formats()) copy->setData(format, mData->data(format));
  return copy;
}

bool LDragTask::DoDrag() {
  if (!mSource) return false;
  // QDrag owns the data it is given and is deleted with its source widget.
  auto* drag = new QDrag(mSource);
  drag->setMimeData(MakeMimeData().release());
  const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
  return action != Qt::IgnoreAction;
}
