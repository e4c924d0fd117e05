#include "main_thread.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace rtl {
namespace detail {

struct OwnerState {
  // Held while one of the owner's calls runs, so that destroying the owner on another thread
  // waits for that call instead of pulling the object out from under it. Recursive because the
  // call itself may destroy the owner or make further calls bound to it.
  std::recursive_mutex running;
  std::atomic<bool> alive{true};
};

struct Access {
  static const std::shared_ptr<OwnerState>& state(const CallOwner& o) { return o.state_; }
  static const std::shared_ptr<OwnerState>& state(const CallOwnerRef& o) { return o.state_; }
};

}  // namespace detail

namespace {

using detail::OwnerState;

// The rendezvous of one synchronous call: the caller waits here until the main thread ran or dropped it.
struct SyncState {
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  bool ran = false;
  std::exception_ptr error;

  void finish(bool didRun, std::exception_ptr e) {
    {
      std::lock_guard lock(mutex);
      done = true;
      ran = didRun;
      error = std::move(e);
    }
    cv.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex);
    cv.wait(lock, [this] { return done; });
  }
};

struct Entry {
  uint64_t seq = 0;
  std::function<void()> fn;
  std::shared_ptr<OwnerState> owner;  // empty: not bound
  std::shared_ptr<SyncState> sync;    // empty: queued call
};

std::atomic<std::thread::id> mainId{};

std::mutex queueMutex;
std::condition_variable queueCv;  // signalled on every enqueue, for pumpMainThreadCallsFor
std::deque<Entry> pending;        // calls waiting for the main thread, in order
uint64_t lastSeq = 0;

std::mutex hookMutex;
std::shared_ptr<const std::function<void()>> waker;
std::shared_ptr<const std::function<void(std::exception_ptr)>> errorHandler;

void reportQueuedError(std::exception_ptr e) {
  std::shared_ptr<const std::function<void(std::exception_ptr)>> h;
  {
    std::lock_guard lock(hookMutex);
    h = errorHandler;
  }
  if (h && *h) {
    try {
      (*h)(std::move(e));
    } catch (...) {
      // A failing error handler must not take the pump down with it.
    }
  }
}

void runQueued(std::function<void()>& fn) {
  try {
    fn();
  } catch (...) {
    reportQueuedError(std::current_exception());
  }
}

// Returns false (and releases a waiting caller) if the entry's owner is already gone.
bool enqueue(Entry e) {
  {
    std::lock_guard lock(queueMutex);
    // Checked under the queue lock: an owner dying concurrently either sees this entry and
    // removes it, or has already been marked dead here.
    if (e.owner && !e.owner->alive.load()) {
      if (e.sync) e.sync->finish(false, nullptr);
      return false;
    }
    e.seq = ++lastSeq;
    pending.push_back(std::move(e));
    queueCv.notify_all();
  }
  std::shared_ptr<const std::function<void()>> w;
  {
    std::lock_guard lock(hookMutex);
    w = waker;
  }
  if (w && *w) (*w)();
  return true;
}

void runEntry(Entry& e) {
  std::unique_lock<std::recursive_mutex> ownerLock;
  if (e.owner) {
    ownerLock = std::unique_lock(e.owner->running);
    if (!e.owner->alive.load()) {
      e.fn = nullptr;
      if (e.sync) e.sync->finish(false, nullptr);
      return;
    }
  }
  if (e.sync) {
    std::exception_ptr error;
    try {
      e.fn();
    } catch (...) {
      error = std::current_exception();
    }
    e.fn = nullptr;  // captured state dies before the caller continues
    if (ownerLock.owns_lock()) ownerLock.unlock();
    e.sync->finish(true, std::move(error));
  } else {
    runQueued(e.fn);
    e.fn = nullptr;
  }
}

void synchronizeFromWorker(std::function<void()> fn, std::shared_ptr<OwnerState> owner, bool* ran) {
  auto sync = std::make_shared<SyncState>();
  enqueue(Entry{0, std::move(fn), std::move(owner), sync});
  sync->wait();
  if (ran) *ran = sync->ran;
  // Taken out under the lock, so the exception is freed on this thread whichever side lets go of the
  // rendezvous last (the thread checker cannot see the library's own reference counting).
  std::exception_ptr error;
  {
    std::lock_guard lock(sync->mutex);
    error = std::move(sync->error);
  }
  if (error) std::rethrow_exception(std::move(error));
}

}  // namespace

void setMainThread() { mainId.store(std::this_thread::get_id()); }

bool isMainThread() { return mainId.load() == std::this_thread::get_id(); }

void synchronize(std::function<void()> fn) {
  if (!fn) return;
  if (isMainThread()) {
    fn();
    return;
  }
  synchronizeFromWorker(std::move(fn), nullptr, nullptr);
}

void queue(std::function<void()> fn) {
  if (!fn) return;
  if (isMainThread()) {
    runQueued(fn);
    return;
  }
  enqueue(Entry{0, std::move(fn), nullptr, nullptr});
}

void forceQueue(std::function<void()> fn) {
  if (!fn) return;
  enqueue(Entry{0, std::move(fn), nullptr, nullptr});
}

CallOwner::CallOwner() : state_(std::make_shared<detail::OwnerState>()) {}

CallOwner::~CallOwner() {
  {
    std::lock_guard running(state_->running);
    state_->alive.store(false);
  }
  std::vector<Entry> dropped;
  {
    std::lock_guard lock(queueMutex);
    for (auto it = pending.begin(); it != pending.end();) {
      if (it->owner == state_) {
        dropped.push_back(std::move(*it));
        it = pending.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Outside the lock: destroying a call's captures or waking its caller may enqueue again.
  for (auto& e : dropped) {
    e.fn = nullptr;
    if (e.sync) e.sync->finish(false, nullptr);
  }
}

CallOwnerRef::CallOwnerRef(const CallOwner& owner) : state_(detail::Access::state(owner)) {}

bool CallOwnerRef::alive() const { return state_ && state_->alive.load(); }

void queue(const CallOwnerRef& owner, std::function<void()> fn) {
  if (!fn) return;
  const auto& state = detail::Access::state(owner);
  if (isMainThread()) {
    std::lock_guard running(state->running);
    if (state->alive.load()) runQueued(fn);
    return;
  }
  enqueue(Entry{0, std::move(fn), state, nullptr});
}

void forceQueue(const CallOwnerRef& owner, std::function<void()> fn) {
  if (!fn) return;
  enqueue(Entry{0, std::move(fn), detail::Access::state(owner), nullptr});
}

bool synchronize(const CallOwnerRef& owner, std::function<void()> fn) {
  if (!fn) return false;
  const auto& state = detail::Access::state(owner);
  if (isMainThread()) {
    std::lock_guard running(state->running);
    if (!state->alive.load()) return false;
    fn();
    return true;
  }
  bool ran = false;
  synchronizeFromWorker(std::move(fn), state, &ran);
  return ran;
}

size_t pumpMainThreadCalls() {
  if (!isMainThread()) return 0;
  uint64_t limit;
  {
    std::lock_guard lock(queueMutex);
    limit = lastSeq;
  }
  size_t count = 0;
  for (;;) {
    Entry e;
    {
      std::lock_guard lock(queueMutex);
      if (pending.empty() || pending.front().seq > limit) break;
      e = std::move(pending.front());
      pending.pop_front();
    }
    // Popped before running: a nested pump inside this call never sees it again.
    runEntry(e);
    ++count;
  }
  return count;
}

bool pumpMainThreadCallsFor(std::chrono::milliseconds timeout, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    if (pumpMainThreadCalls() > 0) continue;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return done();
    // Wake on the next enqueue; the short slice re-checks predicates that change without one.
    std::unique_lock lock(queueMutex);
    const auto slice = std::min<std::chrono::steady_clock::duration>(deadline - now, std::chrono::milliseconds(2));
    queueCv.wait_for(lock, slice, [] { return !pending.empty(); });
  }
}

size_t pendingMainThreadCalls() {
  std::lock_guard lock(queueMutex);
  return pending.size();
}

void setMainThreadWaker(std::function<void()> w) {
  auto p = w ? std::make_shared<const std::function<void()>>(std::move(w)) : nullptr;
  std::lock_guard lock(hookMutex);
  waker = std::move(p);
}

void setQueuedCallErrorHandler(std::function<void(std::exception_ptr)> handler) {
  auto p = handler ? std::make_shared<const std::function<void(std::exception_ptr)>>(std::move(handler)) : nullptr;
  std::lock_guard lock(hookMutex);
  errorHandler = std::move(p);
}

}  // namespace rtl
