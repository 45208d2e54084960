#pragma once
// The alarm and fault sounds of the event page: "alarm.wav" and "fault.wav"
// from the program's folder, played on the user-interface thread without
// waiting. A new sound stops the one playing; a missing file is silence.
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class QSoundEffect;

namespace norvane {

class EventSounds : public QObject {
  Q_OBJECT
 public:
  // The folders looked in, in order (the program's folder first).
  explicit EventSounds(QStringList folders, QObject* parent = nullptr);
  ~EventSounds() override;

  // kind: 1 alarm, 2 fault (kAlarmSound, kFaultSound); anything else plays nothing.
  void Play(int kind);
  // The file a kind would play ("" when there is none), and the last one started.
  QString FileFor(int kind) const;
  const QString& LastPlayed() const { return lastPlayed_; }

 private:
  QStringList folders_;
  QSoundEffect* effects_[2] = {nullptr, nullptr};
  QString lastPlayed_;
};

}  // namespace norvane
