#pragma once
// "Сравнить с сетью…": the system in memory against what the expanders hold.
// The comparison runs in the progress window; its result window lists the
// differences grouped by expander and offers "Запрограммировать" for the
// expanders that differ and "Считать в файл" to take the network's side.
#include <QDialog>

#include "ops/compare.h"

class QLabel;
class QPushButton;
class QTreeWidget;

namespace norvane {

class CMainDialog;

class CCompareWindow : public QDialog {
  Q_OBJECT
 public:
  enum class Choice { kClose, kProgram, kTakeNetwork };

  CCompareWindow(QWidget* parent, const CompareReport& report);

  Choice choice() const { return choice_; }
  QTreeWidget* Tree() const { return tree_; }
  QLabel* Summary() const { return summary_; }
  QPushButton* ProgramButton() const { return program_; }
  QPushButton* TakeButton() const { return take_; }

 private:
  QTreeWidget* tree_ = nullptr;
  QLabel* summary_ = nullptr;
  QPushButton* program_ = nullptr;
  QPushButton* take_ = nullptr;
  Choice choice_ = Choice::kClose;
};

// The headline of a result: "Конфигурация в сети совпадает с файлом." or why not.
QString CompareHeadline(const CompareReport& report);

// Compares expander n (-1: the whole network through the coordinator) in the
// progress window and shows the result window; "Запрограммировать" programs
// the expanders that differ (the one on the line with its changes only, the
// others through the coordinator with their differing devices) and compares
// again, "Считать в файл" takes the network's side into the record.
void CompareWithNetworkCommand(CMainDialog& main, int expander);

// The menu's form: asks which part of the network to compare.
void CompareWithNetworkMenuCommand(CMainDialog& main);

// Programs what the report found different; false when a programming failed.
bool ProgramDifferences(CMainDialog& main, const CompareReport& report);

}  // namespace norvane
