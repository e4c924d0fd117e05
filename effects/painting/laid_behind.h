// Marks (strokes, splats) laid on a thread of their own while the next ones are searched for. A search
// reads the canvas only at places it names, so it waits only for the marks before it that may paint
// there. The marks go to the laying in order, in batches of those that came while the batch before
// was laid, and each batch lays them in order: every pixel takes the same steps as laying them one by
// one, and the canvas any search reads is the one it would read then.
#pragma once
#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "rtl/task_thread.h"

namespace effects {

// Mark has the box it may paint in, x0..x1 by y0..y1 (inclusive).
template <class Mark>
class LaidBehind {
public:
  using LayBatch = std::function<void(const std::vector<Mark>&)>;
  // lay lays a batch, on the laying thread.
  explicit LaidBehind(LayBatch lay) : lay_(std::move(lay)) {}

  // Returns once every mark before that may paint inside the box is laid.
  void awaitBox(int x0, int y0, int x1, int y1) {
    if (overlaps(waiting_, x0, y0, x1, y1)) {
      layAll();
    } else if (overlaps(laying_, x0, y0, x1, y1)) {
      awaitLaying();
    }
  }
  void add(Mark m) {
    waiting_.push_back(std::move(m));
    if (!thread_.busy()) handOff();
  }
  // Every mark laid, for a picture of the canvas so far or its end.
  void layAll() {
    handOff();
    awaitLaying();
  }

private:
  static bool overlaps(const std::vector<Mark>& marks, int x0, int y0, int x1, int y1) {
    return std::any_of(marks.begin(), marks.end(),
                       [&](const Mark& m) { return m.x0 <= x1 && x0 <= m.x1 && m.y0 <= y1 && y0 <= m.y1; });
  }
  // Waits until the laying thread has ended its batch, and passes on what it threw.
  void awaitLaying() {
    thread_.wait();
    laying_.clear();
  }
  // The waiting marks to the laying thread, once it has ended its batch.
  void handOff() {
    awaitLaying();
    if (waiting_.empty()) return;
    std::swap(laying_, waiting_);
    thread_.start([this] { lay_(laying_); });
  }

  LayBatch lay_;
  std::vector<Mark> waiting_;  // not handed over yet
  std::vector<Mark> laying_;   // the laying thread's batch, until it is known to be laid
  rtl::TaskThread thread_;     // last: ends before the batches go
};

}  // namespace effects
