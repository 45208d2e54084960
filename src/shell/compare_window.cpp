/*
 * Turns a comparison report into a headline and a result window, and drives the
 * compare-and-program loop. CompareWithNetworkCommand runs the comparison in the progress window,
 * shows CCompareWindow and acts on the button chosen there. "Считать в файл" writes the network's
 * side into the record. "Запрограммировать" calls ProgramDifferences, which programs each expander
 * that differs and then leads to a fresh comparison. CompareWithNetworkMenuCommand only picks the
 * part of the network and passes its number on.
 */
#include "shell/compare_window.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <map>
#include <set>

#include "model/catalogue.h"
#include "model/text_format.h"
#include "model/topology.h"
#include "shell/main_dialog.h"

namespace norvane {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Expander 0 is the coordinator and gets its own title; any other n reads "РР n".
QString ExpanderTitle(int n) { return n == 0 ? QStringLiteral("КР (РР 0)") : QStringLiteral("РР %1").arg(n); }

}  // namespace

QString CompareHeadline(const CompareReport& report) {
  // The checks run in this order: not started, equal, complete, and otherwise incomplete.
  if (!report.started) return QStringLiteral("Сравнение не выполнено: идёт другая операция.");
  if (report.Equal()) return QStringLiteral("Конфигурация в сети совпадает с файлом.");
  if (report.Complete())
    return QStringLiteral("Конфигурация в сети отличается от файла: %1 различий.")
        .arg(static_cast<int>(report.AllDifferences().size()));
  return QStringLiteral("Сравнение не завершено: не все расширители удалось считать. Результат неполный.");
}

CCompareWindow::CCompareWindow(QWidget* parent, const CompareReport& report) : QDialog(parent) {
  setObjectName("compareWindow");
  setWindowTitle(QStringLiteral("Сравнение с сетью"));
  auto* layout = new QVBoxLayout(this);
  summary_ = new QLabel(CompareHeadline(report), this);
  summary_->setObjectName("compareSummary");
  summary_->setWordWrap(true);
  layout->addWidget(summary_);

  tree_ = new QTreeWidget(this);
  tree_->setObjectName("compareTree");
  tree_->setColumnCount(4);
  tree_->setHeaderLabels({QStringLiteral("Расширитель / устройство"), QStringLiteral("Параметр"),
                          QStringLiteral("В файле"), QStringLiteral("В сети")});
  for (const ExpanderComparison& c : report.expanders) {
    // Differences of other expanders found in the coordinator's table go under them.
    std::map<int, QTreeWidgetItem*> groups;
    auto group = [&](int n) {
      auto it = groups.find(n);
      if (it != groups.end()) return it->second;
      auto* item = new QTreeWidgetItem(tree_);
      item->setText(0, ExpanderTitle(n));
      item->setData(0, Qt::UserRole, n);
      item->setFirstColumnSpanned(false);
      groups[n] = item;
      return item;
    };
    // The comparison's own expander gets its item first, so its state text shows even when it has
    // no differences.
    QTreeWidgetItem* own = group(c.expander);
    own->setText(1, Q(CompareStateText(c)));
    for (const Difference& d : c.differences) {
      auto* row = new QTreeWidgetItem(group(d.expander));
      // A negative address marks a difference of the expander itself, whose column 0 stays empty
      // under the group.
      if (d.address >= 0) row->setText(0, QStringLiteral("%1: %2").arg(d.address).arg(Q(d.device)));
      row->setText(1, Q(d.field));
      row->setText(2, Q(d.file));
      row->setText(3, Q(d.network));
    }
  }
  tree_->expandAll();
  tree_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  layout->addWidget(tree_, 1);

  QString notCompared = QStringLiteral("Не сравниваются (их нельзя считать из расширителей):");
  for (const std::string& f : FieldsNotCompared()) notCompared += QStringLiteral("\n  • ") + Q(f);
  auto* note = new QLabel(notCompared, this);
  note->setObjectName("compareNotCompared");
  note->setWordWrap(true);
  layout->addWidget(note);

  auto* buttons = new QDialogButtonBox(this);
  program_ = buttons->addButton(QStringLiteral("Запрограммировать"), QDialogButtonBox::ActionRole);
  program_->setObjectName("compareProgramButton");
  // Enabled only when some expander differs.
  program_->setEnabled(!report.DifferingExpanders().empty());
  take_ = buttons->addButton(QStringLiteral("Считать в файл"), QDialogButtonBox::ActionRole);
  take_->setObjectName("compareTakeButton");
  // "Считать в файл" needs at least one expander actually read (Equal or Differs) and a report
  // that is not all equal.
  bool anyRead = false;
  for (const ExpanderComparison& c : report.expanders)
    anyRead = anyRead || c.state == CompareState::Equal || c.state == CompareState::Differs;
  take_->setEnabled(anyRead && !report.Equal());
  QPushButton* close = buttons->addButton(QStringLiteral("Закрыть"), QDialogButtonBox::RejectRole);
  close->setObjectName("compareCloseButton");
  // choice_ stays kClose unless one of these two buttons is clicked; "Закрыть" and closing the
  // window keep it.
  connect(program_, &QPushButton::clicked, this, [this] {
    choice_ = Choice::kProgram;
    accept();
  });
  connect(take_, &QPushButton::clicked, this, [this] {
    choice_ = Choice::kTakeNetwork;
    accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  resize(820, 520);
}

namespace {

// One operation in the progress window; its result (NotTaken when it never ran).
OpResult RunProgramming(CMainDialog& main, OperationRequest& req) {
  req.system = &main.System();
  OperationOutcome outcome;
  // outcome is filled by reference inside the progress window; ResultCode turns it into the
  // window's return code.
  main.RunOperation(req.title, [&](ProgressHost& host) {
    OperationContext context{main.Link(), host};
    outcome = RunOperation(req, context);
    return ResultCode(outcome.result);
  });
  // An operation that never started is reported as kOpNotTaken, so its result field is not used.
  return outcome.started ? outcome.result : kOpNotTaken;
}

}  // namespace

bool ProgramDifferences(CMainDialog& main, const CompareReport& report) {
  SystemConfig& sys = main.System();
  // In the order compared: the coordinator first, parents before children.
  for (const ExpanderComparison& c : report.expanders) {
    const int n = c.expander;
    // Expanders that compared equal or could not be read are skipped, as are expanders no longer
    // present in memory.
    if (c.state != CompareState::Differs || !sys.expander(n).present()) continue;
    bool expanderLevel = false;  // a setting of the expander, or the coordinator's table of expanders
    std::set<int> devices;
    for (const Difference& d : c.differences) {
      // A difference without an address, or one that belongs to another expander in the
      // coordinator's table, forces programming of the expander itself.
      if (d.address < 0 || d.expander != n) {
        expanderLevel = true;
      } else if (sys.slot(n, d.address).present()) {
        devices.insert(d.address);
      }
    }
    // The coordinator skips the order check; a failed check stops the run, and later expanders are
    // left unprogrammed.
    if (n != 0 && CheckProgrammingOrder(sys, n, main.Messages()) != kTopologyOk) return false;
    // The expander on the line is always programmed directly, and then continues. A remote
    // expander is programmed whole only when an expander-level difference exists, and its devices
    // are programmed after that as well.
    if (!c.remote || expanderLevel) {
      OperationRequest req =
          main.MakeRequest(kOpProgram, n, 0, Printf("Прогресс программирования расширителя %d", n));
      // The expander on the line takes only its changes, devices included.
      req.changesOnly = !c.remote;
      if (RunProgramming(main, req) != kOpOk) return false;
      if (!c.remote) continue;
    }
    // Through the coordinator: the devices that differ, one by one.
    for (int a : devices) {
      OperationRequest dev = main.MakeRequest(kOpProgramRemote, n, a,
                                              Printf("Удалённое программирование извещателя %d РР %d", a, n));
      if (RunProgramming(main, dev) != kOpOk) return false;
    }
  }
  return true;
}

void CompareWithNetworkCommand(CMainDialog& main, int expander) {
  // The loop ends on close, on taking the network's side, or when the progress window does not
  // start; after programming it compares again.
  for (;;) {
    CompareReport report;
    CompareRequest request;
    request.expander = expander;
    request.random = &main.Random();
    // The request is made only to borrow its newSystemOptions.
    const OperationRequest defaults = main.MakeRequest(kOpReadBack, 0, 0, "");
    request.newSystemOptions = defaults.newSystemOptions;
    const int rc = main.RunOperation("Сравнение с сетью", [&](ProgressHost& host) {
      OperationContext context{main.Link(), host};
      report = CompareWithNetwork(main.System(), request, context);
      // 0 for a complete comparison and 2 for an incomplete one; this is the code the progress
      // window returns.
      return report.Complete() ? 0 : 2;
    });
    if (rc == CProgramDialog::kNotStarted) return;
    CCompareWindow window(&main, report);
    window.exec();
    switch (window.choice()) {
      case CCompareWindow::Choice::kClose:
        return;
      case CCompareWindow::Choice::kTakeNetwork:
        // The record is marked changed before the views are refreshed.
        TakeNetworkSide(main.System(), report);
        main.RecordChanged();
        main.RefreshAfterSystemChange();
        return;
      case CCompareWindow::Choice::kProgram:
        // Whether programming failed is ignored here; the next comparison shows what is still
        // different.
        ProgramDifferences(main, report);
        main.RefreshAfterSystemChange();
        break;  // compare again: the window shows what is left
    }
  }
}

void CompareWithNetworkMenuCommand(CMainDialog& main) {
  const SystemConfig& sys = main.System();
  if (!sys.expander(0).present()) {
    main.Messages().Show("В системе нет КР: сравнивать не с чем.", "Ошибка", MessageIcon::Error);
    return;
  }
  QStringList items{QStringLiteral("Вся сеть (через КР)")};
  // numbers runs parallel to items; entry 0, with -1, is the whole network through the
  // coordinator.
  std::vector<int> numbers{-1};
  // Only expanders present in memory are offered.
  for (int n = 0; n < kExpanderCount; ++n) {
    if (!sys.expander(n).present()) continue;
    const int model = sys.expander(n).model();
    items << Q(n == 0 ? CoordinatorTreeLabel(model) : ExpanderTreeLabel(model, n));
    numbers.push_back(n);
  }
  bool ok = false;
  const QString choice = QInputDialog::getItem(&main, QStringLiteral("Сравнить с сетью"),
                                               QStringLiteral("Что сравнить:"), items, 0, false, &ok);
  if (!ok) return;
  // The list is not editable, so the chosen text is one of items, and its index selects the
  // expander number.
  CompareWithNetworkCommand(main, numbers[static_cast<std::size_t>(items.indexOf(choice))]);
}

}  // namespace norvane
