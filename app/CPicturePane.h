// A picture of the resource file drawn to fit its frame (class id 'Pict'; layout
// attribute "picture": the picture number).
#pragma once

#include <QImage>

#include "framework/widgets/LPane.h"

class CPicturePane : public LPane {
 public:
  explicit CPicturePane(const LLayoutItem& inItem);

 protected:
  void DrawSelf() override;

 private:
  QImage mPicture;
};
