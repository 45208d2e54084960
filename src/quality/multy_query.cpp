/*
 * Builds the confirmation dialog and records in state_ which answer ended it and whether "Не
 * спрашивать больше" was ticked. Callers run exec() and then read State().
 */
#include "quality/multy_query.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace norvane {

CMultyQuery::CMultyQuery(const QString& queryText, QWidget* parent) : QDialog(parent) {
  setObjectName("CMultyQuery");
  setWindowTitle(QStringLiteral("Запрос подтверждения"));
  auto* text = new QLabel(queryText, this);
  text->setObjectName("queryText");
  text->setWordWrap(true);
  dontAsk_ = new QCheckBox(QStringLiteral("Не спрашивать больше"), this);
  dontAsk_->setObjectName("dontAsk");
  auto* yes = new QPushButton(QStringLiteral("Да"), this);
  auto* no = new QPushButton(QStringLiteral("Нет"), this);
  auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
  yes->setObjectName("yes");
  no->setObjectName("no");
  cancel->setObjectName("cancel");
  // Default button, so Enter pressed on the dialog also activates "Да".
  yes->setDefault(true);
  connect(yes, &QPushButton::clicked, this, [this] { Answer(QueryAnswer::kYes); });
  connect(no, &QPushButton::clicked, this, [this] { Answer(QueryAnswer::kNo); });
  connect(cancel, &QPushButton::clicked, this, [this] { Answer(QueryAnswer::kCancel); });
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(yes);
  buttons->addWidget(no);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text);
  layout->addWidget(dontAsk_);
  layout->addLayout(buttons);
}

void CMultyQuery::Answer(QueryAnswer answer) {
  // Every button closes as OK does, so that the check box is taken over.
  state_.answer = answer;
  state_.dontAsk = dontAsk_->isChecked();
  accept();
}

void CMultyQuery::reject() {
  state_.answer = QueryAnswer::kCancel;
  // Escape and the close box ignore the check box and always stop further questions, ending the
  // whole series with Cancel.
  state_.dontAsk = true;
  QDialog::reject();
}

void CMultyQuery::keyPressEvent(QKeyEvent* event) {
  // Enter goes straight to Answer(kYes) instead of QDialog's default-button handling; other keys,
  // including Escape, go on to QDialog.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    Answer(QueryAnswer::kYes);
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace norvane
