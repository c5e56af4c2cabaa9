// 16.16 matrices. Results are rounded to the nearest 1/65536 so that quarter turns and
// flips stay exact; the third column keeps the projective part at the identity.
#include "platform/media/Matrix.h"

#include <cmath>
#include <utility>

#include "platform/media/OperationTable.h"

namespace tav::media {
namespace {

constexpr double kFixedOne = 65536.0;
constexpr std::int32_t kFractOne = 0x40000000;

Fixed ToFixed(double inValue) {
  const double scaled = std::nearbyint(inValue * kFixedOne);
  if (scaled >= 2147483647.0) return 0x7FFFFFFF;
  if (scaled <= -2147483648.0) return std::int32_t(0x80000000u);
  return Fixed(scaled);
}

double FromFixed(Fixed inValue) { return double(inValue) / kFixedOne; }

}  // namespace

Affine Affine::From(const MatrixRecord& inRecord) {
  const auto& m = inRecord.matrix;
  return {FromFixed(m[0][0]), FromFixed(m[0][1]), FromFixed(m[1][0]),
          FromFixed(m[1][1]), FromFixed(m[2][0]), FromFixed(m[2][1])};
}

MatrixRecord Affine::Record() const {
  MatrixRecord record;
  auto& m = record.matrix;
  m[0][0] = ToFixed(a);
  m[0][1] = ToFixed(b);
  m[1][0] = ToFixed(c);
  m[1][1] = ToFixed(d);
  m[2][0] = ToFixed(tx);
  m[2][1] = ToFixed(ty);
  m[2][2] = kFractOne;
  return record;
}

Affine Affine::Then(const Affine& inNext) const {
  const Affine& n = inNext;
  return {a * n.a + b * n.c,        a * n.b + b * n.d,        c * n.a + d * n.c,
          c * n.b + d * n.d,        tx * n.a + ty * n.c + n.tx, tx * n.b + ty * n.d + n.ty};
}

void Affine::Apply(double inX, double inY, double& outX, double& outY) const {
  outX = a * inX + c * inY + tx;
  outY = b * inX + d * inY + ty;
}

Affine Affine::Rotation(double inDegrees) {
  // Exact values for quarter turns; sin(pi) in doubles is not 0.
  double turns = std::fmod(inDegrees, 360.0);
  if (turns < 0) turns += 360.0;
  double cosine = 0;
  double sine = 0;
  if (turns == 0) {
    cosine = 1;
  } else if (turns == 90) {
    sine = 1;
  } else if (turns == 180) {
    cosine = -1;
  } else if (turns == 270) {
    sine = -1;
  } else {
    cosine = std::cos(turns * M_PI / 180.0);
    sine = std::sin(turns * M_PI / 180.0);
  }
  return {cosine, sine, -sine, cosine, 0, 0};
}

bool Affine::RectToRect(const Rect& inSource, const Rect& inDestination, Affine& outMap) {
  const double sourceWidth = inSource.right - inSource.left;
  const double sourceHeight = inSource.bottom - inSource.top;
  if (sourceWidth <= 0 || sourceHeight <= 0) return false;
  const double scaleX = (inDestination.right - inDestination.left) / sourceWidth;
  const double scaleY = (inDestination.bottom - inDestination.top) / sourceHeight;
  outMap = Translation(-inSource.left, -inSource.top)
               .Then(Scaling(scaleX, scaleY))
               .Then(Translation(inDestination.left, inDestination.top));
  return true;
}

void SetIdentityMatrix(MatrixRecord* outMatrix) {
  if (outMatrix) *outMatrix = Affine{}.Record();
}

void TranslateMatrix(MatrixRecord* ioMatrix, Fixed inDeltaH, Fixed inDeltaV) {
  if (!ioMatrix) return;
  *ioMatrix = Affine::From(*ioMatrix).Then(Affine::Translation(FromFixed(inDeltaH), FromFixed(inDeltaV))).Record();
}

void ScaleMatrix(MatrixRecord* ioMatrix, Fixed inScaleX, Fixed inScaleY, Fixed inAboutX, Fixed inAboutY) {
  if (!ioMatrix) return;
  const double x = FromFixed(inAboutX);
  const double y = FromFixed(inAboutY);
  *ioMatrix = Affine::From(*ioMatrix)
                  .Then(Affine::Translation(-x, -y))
                  .Then(Affine::Scaling(FromFixed(inScaleX), FromFixed(inScaleY)))
                  .Then(Affine::Translation(x, y))
                  .Record();
}

void RotateMatrix(MatrixRecord* ioMatrix, Fixed inDegrees, Fixed inAboutX, Fixed inAboutY) {
  if (!ioMatrix) return;
  const double x = FromFixed(inAboutX);
  const double y = FromFixed(inAboutY);
  *ioMatrix = Affine::From(*ioMatrix)
                  .Then(Affine::Translation(-x, -y))
                  .Then(Affine::Rotation(FromFixed(inDegrees)))
                  .Then(Affine::Translation(x, y))
                  .Record();
}

void ConcatMatrix(const MatrixRecord* inA, MatrixRecord* ioB) {
  if (!inA || !ioB) return;
  *ioB = Affine::From(*inA).Then(Affine::From(*ioB)).Record();
}

void RectMatrix(MatrixRecord* outMatrix, const Rect* inSource, const Rect* inDestination) {
  if (!outMatrix || !inSource || !inDestination) return;
  Affine map;
  *outMatrix = Affine::RectToRect(*inSource, *inDestination, map) ? map.Record() : Affine{}.Record();
}

bool TransformRect(const MatrixRecord* inMatrix, Rect* ioRect) {
  if (!inMatrix || !ioRect) return false;
  const Affine m = Affine::From(*inMatrix);
  double left = 1e300, top = 1e300, right = -1e300, bottom = -1e300;
  for (const auto& [x, y] : {std::pair<double, double>{ioRect->left, ioRect->top},
                            {ioRect->right, ioRect->top},
                            {ioRect->left, ioRect->bottom},
                            {ioRect->right, ioRect->bottom}}) {
    double outX, outY;
    m.Apply(x, y, outX, outY);
    left = std::fmin(left, outX);
    right = std::fmax(right, outX);
    top = std::fmin(top, outY);
    bottom = std::fmax(bottom, outY);
  }
  auto clamp = [](double inValue) {
    return std::int16_t(std::lround(std::fmax(-32768.0, std::fmin(32767.0, inValue))));
  };
  ioRect->left = clamp(left);
  ioRect->right = clamp(right);
  ioRect->top = clamp(top);
  ioRect->bottom = clamp(bottom);
  const bool axisAligned = (m.b == 0 && m.c == 0) || (m.a == 0 && m.d == 0);
  return axisAligned;
}

Fixed FixRatio(std::int16_t inNumerator, std::int16_t inDenominator) {
  if (inDenominator == 0) return inNumerator >= 0 ? 0x7FFFFFFF : std::int32_t(0x80000000u);
  return ToFixed(double(inNumerator) / double(inDenominator));
}

}  // namespace tav::media
