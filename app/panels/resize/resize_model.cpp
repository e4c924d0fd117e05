#include "app/panels/resize/resize_model.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace app {

void ResizeModel::setInitialSize(int width, int height) {
  originalWidth_ = width;
  originalHeight_ = height;
  aspect_ = height < 1 ? 1.0 : double(width) / double(height);
  values_ = {double(width), double(height), 100, 100};
}

void ResizeModel::edit(Box box, double value) {
  if (!std::isfinite(value)) return;
  const bool pixels = box <= Height;
  const double asked = value;
  value = std::clamp(value, 0.0, pixels ? kMaxPixels : kMaxPercent);
  limit_ = value >= asked ? Limit::None : pixels ? Limit::Pixels : Limit::Percent;
  values_[box] = value;
  const double p = value / 100;
  switch (box) {
    case Width:
      if (locked_) values_[Height] = value / aspect_;
      if (originalWidth_ > 0) values_[WidthPercent] = value / originalWidth_ * 100;
      if (locked_ && originalWidth_ > 0) values_[HeightPercent] = values_[WidthPercent];
      break;
    case Height:
      if (locked_) values_[Width] = value * aspect_;
      if (originalHeight_ > 0) values_[HeightPercent] = value / originalHeight_ * 100;
      if (locked_ && originalHeight_ > 0) values_[WidthPercent] = values_[HeightPercent];
      break;
    case WidthPercent:
      values_[Width] = originalWidth_ * p;
      if (locked_) {
        values_[Height] = values_[Width] / aspect_;
        values_[HeightPercent] = value;
      }
      break;
    case HeightPercent:
      values_[Height] = originalHeight_ * p;
      if (locked_) {
        values_[Width] = values_[Height] * aspect_;
        values_[WidthPercent] = value;
      }
      break;
  }
  // A size beyond the boxes' range is held there: with the lock on it shrinks as a whole, so the
  // proportions hold. The percent boxes then say what the held size is of the picture, past their own
  // range when the picture is small.
  const double over = std::max(values_[Width], values_[Height]) / kMaxPixels;
  if (over > 1) {
    limit_ = Limit::Pixels;
    if (locked_) {
      values_[Width] /= over;
      values_[Height] /= over;
    } else {
      values_[Width] = std::min(values_[Width], kMaxPixels);
      values_[Height] = std::min(values_[Height], kMaxPixels);
    }
    if (originalWidth_ > 0) values_[WidthPercent] = values_[Width] / originalWidth_ * 100;
    if (originalHeight_ > 0) values_[HeightPercent] = values_[Height] / originalHeight_ * 100;
  }
}

namespace {
int truncated(double v) {
  if (!(v > 0)) return v > -1 ? 0 : -1;  // NaN and values below zero confirm nothing
  if (v >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  return int(v);
}
}  // namespace

int ResizeModel::confirmedWidth() const { return truncated(values_[Width]); }
int ResizeModel::confirmedHeight() const { return truncated(values_[Height]); }

}  // namespace app
