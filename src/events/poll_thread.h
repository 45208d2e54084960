#pragma once
// The monitoring thread of the event page: it runs the poll cycle again and
// again and hands every cycle's snapshot to the user-interface thread by a
// queued signal. It does serial I/O only. Stop() sets a flag that the loop
// tests between cycles and waits for the thread, so a transaction is never
// cut off half-way and nothing ever blocks on the user-interface thread.
#include <QMetaType>
#include <QThread>
#include <atomic>

#include "events/poller.h"

namespace norvane {

// Rest between cycles that found nothing new, and after one that did.
inline constexpr int kIdlePauseMs = 60;
inline constexpr int kBusyPauseMs = 1;

class CPollThread : public QThread {
  Q_OBJECT
 public:
  explicit CPollThread(EventPoller& poller, QObject* parent = nullptr);
  ~CPollThread() override;

  // Ends the loop after the cycle under way and joins the thread.
  void Stop();

 Q_SIGNALS:
  void Polled(const norvane::PollSnapshot& snapshot);

 protected:
  void run() override;

 private:
  EventPoller& poller_;
  std::atomic<bool> stop_{false};
};

}  // namespace norvane
