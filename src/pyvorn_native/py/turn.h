// Turn: one thread at a time, across calls into Python.
//
// An object whose work calls into Python (a file's `write`, a callback) lets
// other threads run meanwhile; a Turn makes a second thread wait until the
// first is done instead of failing. The waiting thread releases the
// interpreter lock and waits in slices of 50 ms, running the pending signal
// handlers between them (so Ctrl-C reaches a main thread that waits). The
// thread that holds the turn is refused rather than made to wait for itself:
// that is a call from inside the object's own work (a callback re-entering).
//
//   py::Result<bool> took = turn.take();   // false: this thread holds it
//   ...                                    // then turn.release()
//
// A class whose value has `py::Turn& turn()` gets this for every method that
// uses the value exclusively (class.h; class.cpp holds the implementation).
// Moving a Turn moves its state; a moved-from Turn must not be used.
#pragma once

#include <memory>

#include "pyvorn_native/py/error.h"

namespace pyvorn_native::py {

// How many forks this process came out of as the child (0 in the first
// process). Only the thread that forked goes on in a child: locks that other
// threads held at the fork are started afresh when the count has changed.
unsigned fork_generation();

class Turn {
 public:
  Turn();
  ~Turn();
  Turn(Turn&&) noexcept;
  Turn& operator=(Turn&&) noexcept;

  // Waits (interpreter lock released) while another thread holds the turn,
  // then takes it: true. False, at once, when this thread holds it already.
  // The error of a signal handler that raised while waiting (the turn is not
  // taken then). Call with the interpreter lock held.
  Result<bool> take();
  // Gives the turn up and wakes a waiting thread.
  void release();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Releases a taken turn when it goes.
class TurnHold {
 public:
  explicit TurnHold(Turn& turn) : turn_(&turn) {}
  ~TurnHold() {
    if (turn_) turn_->release();
  }
  TurnHold(TurnHold&& o) noexcept : turn_(o.turn_) { o.turn_ = nullptr; }
  TurnHold(const TurnHold&) = delete;
  TurnHold& operator=(const TurnHold&) = delete;
  TurnHold& operator=(TurnHold&&) = delete;

 private:
  Turn* turn_;
};

}  // namespace pyvorn_native::py
