// Calls from worker threads into the main thread, which owns every widget and the document.
// All calls pass through one FIFO, so calls made by one thread run in the order they were made,
// whether queued or synchronous. The queue is drained by pumpMainThreadCalls(): the GUI event
// loop does it when the waker fires, tests and shutdown waits do it directly.
#pragma once
#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>

namespace rtl {

// Declares the calling thread the main thread. Called once at start-up (tests call it too). Until
// then no thread is the main thread: nothing runs inline and only a pump on that thread drains.
void setMainThread();
bool isMainThread();

// Runs fn on the main thread and waits for it. On the main thread it runs at once. An exception
// thrown by fn is rethrown here, in the caller. Never call it from a worker that the main thread
// is waiting on without pumping (see waitForThreads).
void synchronize(std::function<void()> fn);

// Fire and forget: fn runs later on the main thread. On the main thread itself it runs at once.
// Exceptions thrown by fn go to the queued-call error handler and are otherwise dropped.
void queue(std::function<void()> fn);

// Like Queue, but always deferred, even on the main thread: fn runs from a later pump, after the
// current handler has returned.
void forceQueue(std::function<void()> fn);

namespace detail {
struct OwnerState;
struct Access;
}  // namespace detail

// Binds calls to the lifetime of an object (a window, a panel): when the CallOwner is destroyed,
// calls still pending for it are dropped. A call that is already running when the owner is
// destroyed on another thread finishes first (the destructor waits for it). Not copyable, not movable:
// it is meant to be a member of the object it guards.
class CallOwner {
public:
  CallOwner();
  ~CallOwner();
  CallOwner(const CallOwner&) = delete;
  CallOwner& operator=(const CallOwner&) = delete;

private:
  friend struct detail::Access;
  std::shared_ptr<detail::OwnerState> state_;
};

// A copyable handle on a CallOwner that stays valid after the owner is gone (calls through it are then
// dropped). Workers that may outlive a window keep one of these, never a reference to the owner.
class CallOwnerRef {
public:
  CallOwnerRef(const CallOwner& owner);  // implicit: every owner-bound call accepts an owner directly
  bool alive() const;

private:
  friend struct detail::Access;
  std::shared_ptr<detail::OwnerState> state_;
};

// Queued call that is dropped if `owner` dies before it runs.
void queue(const CallOwnerRef& owner, std::function<void()> fn);
void forceQueue(const CallOwnerRef& owner, std::function<void()> fn);

// Synchronous call bound to `owner`. Returns true if fn ran. If the owner dies before the call
// runs (or is already dead), fn is not run and this returns false at once: a caller blocked here
// is released, never left hanging. Exceptions from fn are rethrown as for Synchronize.
bool synchronize(const CallOwnerRef& owner, std::function<void()> fn);

// Runs the calls that were pending when it was entered; call it on the main thread only (elsewhere
// it does nothing and returns 0). Calls queued meanwhile wait for the next pump. A call may pump
// again: each call runs exactly once. Returns how many calls ran.
size_t pumpMainThreadCalls();

// Pumps until done() is true or the timeout passes; returns done()'s last value. Main thread only.
bool pumpMainThreadCallsFor(std::chrono::milliseconds timeout, const std::function<bool()>& done);

// Number of calls waiting in the queue (for tests and diagnostics).
size_t pendingMainThreadCalls();

// Called (from the enqueuing thread) whenever a call is enqueued; the GUI sets it to post an event
// that makes its loop call pumpMainThreadCalls(). It must be cheap and must not block. Empty = none.
void setMainThreadWaker(std::function<void()> waker);

// Receives exceptions thrown by queued (not synchronous) calls, on the main thread. Empty = drop them.
void setQueuedCallErrorHandler(std::function<void(std::exception_ptr)> handler);

}  // namespace rtl
