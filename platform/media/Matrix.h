// Matrices as the library computes with them: the affine part of a MatrixRecord in doubles.
#pragma once

#include "tav/Types.h"

namespace tav::media {

struct Affine {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;  // x' = a x + c y + tx, y' = b x + d y + ty

  static Affine From(const MatrixRecord& inRecord);
  MatrixRecord Record() const;
  // This transform followed by inNext.
  Affine Then(const Affine& inNext) const;
  void Apply(double inX, double inY, double& outX, double& outY) const;
  static Affine Translation(double inX, double inY) { return {1, 0, 0, 1, inX, inY}; }
  static Affine Scaling(double inX, double inY) { return {inX, 0, 0, inY, 0, 0}; }
  // Clockwise on screen (y grows downward), about the origin.
  static Affine Rotation(double inDegrees);
  // The map of one rectangle onto another (no turn); false when the source is empty.
  static bool RectToRect(const Rect& inSource, const Rect& inDestination, Affine& outMap);
};

}  // namespace tav::media
