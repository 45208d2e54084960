#pragma once
// CMultyQuery "Запрос подтверждения": the question asked for each history
// file when the histories of all systems are cleared, with "Да", "Нет",
// "Отмена" and "Не спрашивать больше". Enter is "Да"; Escape or the close box
// is "Отмена" and asks no more.
#include <QDialog>

#include "quality/rssi_log.h"

class QCheckBox;

namespace norvane {

class CMultyQuery : public QDialog {
  Q_OBJECT
 public:
  explicit CMultyQuery(const QString& queryText, QWidget* parent = nullptr);

  MultyQueryState State() const { return state_; }
  void Answer(QueryAnswer answer);

 protected:
  void reject() override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  MultyQueryState state_;
  QCheckBox* dontAsk_ = nullptr;
};

}  // namespace norvane
