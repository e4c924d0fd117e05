// The resize panel's four linked boxes (width and height in pixels and in percent of the picture's
// size), kept as exact numbers: whole pixels are taken only when the size is confirmed.
#pragma once
#include <array>

namespace app {

class ResizeModel {
public:
  enum Box { Width = 0, Height = 1, WidthPercent = 2, HeightPercent = 3 };
  // The boxes' ranges: a typed value is held to its box's, and the pixels always stay within theirs;
  // percentages that follow the pixels say what they are of the picture, past their own range too.
  static constexpr double kMaxPixels = 20000, kMaxPercent = 1000;

  // Width, height, 100 %, 100 %; the aspect ratio is width / height (1 when the height is below 1).
  void setInitialSize(int width, int height);
  // One box took `value`: the others follow as the lock says.
  void edit(Box box, double value);
  void setLocked(bool on) { locked_ = on; }
  bool locked() const { return locked_; }

  double value(Box box) const { return values_[box]; }
  // Which range held the last edit's size: a typed percentage is held to its box's range, and any
  // size to the pixels' range, which then is the one that holds it.
  enum class Limit { None, Pixels, Percent };
  Limit limit() const { return limit_; }
  // The last edit asked for more than the boxes' range, and the size was held to it.
  bool limited() const { return limit_ != Limit::None; }
  // The size to confirm: the pixel boxes truncated toward zero (the percent boxes are not read).
  int confirmedWidth() const;
  int confirmedHeight() const;

private:
  std::array<double, 4> values_{0, 0, 100, 100};
  int originalWidth_ = 0, originalHeight_ = 0;
  double aspect_ = 1;
  bool locked_ = true;
  Limit limit_ = Limit::None;
};

}  // namespace app
