/*
 * Plays the alarm or fault sound: it picks the first folder in the list that holds the kind's wav
 * file, stops both effects, then starts that kind's own effect, which is made on first use and
 * kept as a child of this object.
 */
#include "events/event_sounds.h"

#include <QDir>
#include <QFileInfo>
#include <QSoundEffect>
#include <QUrl>

#include "events/event_record.h"

namespace norvane {

EventSounds::EventSounds(QStringList folders, QObject* parent)
    : QObject(parent), folders_(std::move(folders)) {}

EventSounds::~EventSounds() = default;

// Kinds other than alarm and fault get no file name, so they return an empty path before any
// folder is looked in.
QString EventSounds::FileFor(int kind) const {
  const QString name = kind == kAlarmSound   ? QStringLiteral("alarm.wav")
                       : kind == kFaultSound ? QStringLiteral("fault.wav")
                                             : QString();
  if (name.isEmpty()) return {};
  for (const QString& folder : folders_) {
    const QString path = QDir(folder).filePath(name);
    if (QFileInfo::exists(path)) return path;
  }
  return {};
}

void EventSounds::Play(int kind) {
  const QString file = FileFor(kind);
  if (file.isEmpty()) return;
  for (QSoundEffect* e : effects_) {
    if (e) e->stop();
  }
  // Made on first use, so that a program that never plays a sound never
  // starts the audio back-end.
  QSoundEffect*& effect = effects_[kind == kAlarmSound ? 0 : 1];
  if (!effect) effect = new QSoundEffect(this);
  const QUrl url = QUrl::fromLocalFile(file);
  // The source is set only when the path changed, so repeating a sound keeps the source already
  // set.
  if (effect->source() != url) effect->setSource(url);
  effect->play();
  lastPlayed_ = file;
}

}  // namespace norvane
