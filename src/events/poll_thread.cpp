/*
 * Runs poller cycles on its own thread and emits every snapshot, resting 60 ms after an idle cycle
 * and 1 ms otherwise.
 */
#include "events/poll_thread.h"

#include <algorithm>

namespace norvane {

CPollThread::CPollThread(EventPoller& poller, QObject* parent) : QThread(parent), poller_(poller) {
  qRegisterMetaType<PollSnapshot>();
}

CPollThread::~CPollThread() { Stop(); }

void CPollThread::Stop() {
  stop_.store(true);
  if (isRunning()) wait();
}

void CPollThread::run() {
  constexpr int kSlice = 10;  // how soon a stop request is seen while resting
  while (!stop_.load()) {
    PollSnapshot snapshot = poller_.PollStep();
    const int pause = snapshot.idle ? kIdlePauseMs : kBusyPauseMs;
    Q_EMIT Polled(snapshot);
    // Resting in 10 ms slices lets Stop() end a 60 ms rest after at most one slice.
    for (int rested = 0; rested < pause && !stop_.load(); rested += kSlice)
      QThread::msleep(static_cast<unsigned long>(std::min(kSlice, pause - rested)));
  }
}

}  // namespace norvane
