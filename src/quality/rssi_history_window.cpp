/*
 * Shows one unit's history from the RSSI log in a modal Qt Charts dialog. BuildChart sets up the
 * axes, the bands, the three lines, the marks, the limit line, the legend and the annotation once.
 * Fill rereads the file, rebuilds data_ through BuildHistoryChart and swaps every series' points.
 * Open must run first, because it does the first Fill and starts the 10 s timer that calls
 * Refresh. The view passes clicks, double clicks and wheel turns up as scene positions; ClickAt
 * switches units and ZoomTime keeps the time axis within the samples.
 */
#include "quality/rssi_history_window.h"

#include <QAreaSeries>
#include <QCursor>
#include <QFile>
#include <QFileDialog>
#include <QGraphicsRectItem>
#include <QGraphicsSimpleTextItem>
#include <QHBoxLayout>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPushButton>
#include <QScatterSeries>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <QValueAxis>
#include <QWheelEvent>
#include <algorithm>

namespace norvane {

namespace {

constexpr int kRefreshMs = 10'000;
constexpr double kAnnotationWidth = 40;
constexpr double kAnnotationHeight = 25;
// OldestX uses this range when the file holds fewer than two samples.
constexpr double kEmptyRange = 100;  // the time axis of a unit without samples

QList<QPointF> Points(const std::vector<ChartPoint>& points) {
  QList<QPointF> list;
  list.reserve(static_cast<qsizetype>(points.size()));
  for (const ChartPoint& p : points) list.append(QPointF(p.x, p.y));
  return list;
}

}  // namespace

// --- The view ---------------------------------------------------------------------------------

HistoryChartView::HistoryChartView(QChart* chart, QWidget* parent) : QChartView(chart, parent) {
  // The horizontal rubber band zooms the time axis only, so the fixed value axes stay put.
  setRubberBand(QChartView::HorizontalRubberBand);
  // Lines of 8000 points: drawn without antialiasing, as fast lines.
  setRenderHint(QPainter::Antialiasing, false);
}

void HistoryChartView::mousePressEvent(QMouseEvent* event) {
  // The signal fires before the base handler, so the rubber band still starts; mapToScene gives
  // the same coordinates as AnnotationRect.
  if (event->button() == Qt::LeftButton) Q_EMIT Clicked(mapToScene(event->position().toPoint()));
  QChartView::mousePressEvent(event);
}

void HistoryChartView::mouseDoubleClickEvent(QMouseEvent* event) {
  // The base handler is not called; the window connects this signal to ResetZoom.
  Q_EMIT DoubleClicked();
  event->accept();
}

void HistoryChartView::wheelEvent(QWheelEvent* event) {
  // The event is consumed, so Qt does no zoom of its own. A positive delta zooms in by 0.8, and
  // any other value, a horizontal wheel included, zooms out by 1.25.
  Q_EMIT Wheel(mapToScene(event->position().toPoint()), event->angleDelta().y());
  event->accept();
}

// --- The window -------------------------------------------------------------------------------

CRSSIHistory::CRSSIHistory(const SystemConfig* system, const HistoryUnit& unit,
                           const std::filesystem::path& logPath, int periodSeconds, MessagePort& messages,
                           QWidget* parent)
    : QDialog(parent),
      system_(system),
      unit_(unit),
      logPath_(logPath),
      period_(periodSeconds <= 0 ? 1 : periodSeconds),
      messages_(messages) {
  setObjectName("CRSSIHistory");
  setWindowTitle(QStringLiteral("История качества связи"));
  setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
  setSizeGripEnabled(true);
  resize(900, 560);
  // BuildChart must run before the layout, because it creates view_.
  BuildChart();

  auto* savePng = new QPushButton(QStringLiteral("Сохранить рисунок..."), this);
  savePng->setObjectName("savePng");
  savePng->setToolTip(QStringLiteral("Сохранить график в файл PNG"));
  auto* saveCsv = new QPushButton(QStringLiteral("Сохранить таблицу..."), this);
  saveCsv->setObjectName("saveCsv");
  saveCsv->setToolTip(QStringLiteral("Сохранить значения уровня сигнала в файл CSV"));
  connect(savePng, &QPushButton::clicked, this, &CRSSIHistory::OnSavePng);
  connect(saveCsv, &QPushButton::clicked, this, &CRSSIHistory::OnSaveCsv);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(savePng);
  buttons->addWidget(saveCsv);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(view_, 1);
  layout->addLayout(buttons);

  // The timer only starts in Open, so Refresh never runs before a first Fill has succeeded.
  timer_ = new QTimer(this);
  timer_->setInterval(kRefreshMs);
  connect(timer_, &QTimer::timeout, this, &CRSSIHistory::Refresh);
}

void CRSSIHistory::BuildChart() {
  chart_ = new QChart;
  chart_->setBackgroundBrush(QColor(243, 243, 243));
  QFont titleFont = chart_->titleFont();
  titleFont.setBold(true);
  chart_->setTitleFont(titleFont);
  chart_->setTitleBrush(Qt::black);
  chart_->legend()->setAlignment(Qt::AlignBottom);

  timeAxis_ = new QValueAxis;
  timeAxis_->setLabelFormat("%d");
  leftAxis_ = new QValueAxis;
  rightAxis_ = new QValueAxis;
  // The traffic axis is fixed at 0..20 % and never changes with the units.
  rightAxis_->setRange(0, 20);
  rightAxis_->setGridLineVisible(false);
  rightAxis_->setTitleText(QString::fromUtf8(kRightAxisTitle));
  QFont axisFont = leftAxis_->titleFont();
  axisFont.setBold(true);
  leftAxis_->setTitleFont(axisFont);
  rightAxis_->setTitleFont(axisFont);
  chart_->addAxis(timeAxis_, Qt::AlignBottom);
  chart_->addAxis(leftAxis_, Qt::AlignLeft);
  chart_->addAxis(rightAxis_, Qt::AlignRight);

  auto attach = [this](QAbstractSeries* s, QValueAxis* y) {
    // A series has to be in the chart before it can attach to that chart's axes.
    chart_->addSeries(s);
    s->attachAxis(timeAxis_);
    s->attachAxis(y);
  };
  // The bands behind everything: red, orange, yellow, lime, 80 % transparent.
  const QColor bandColours[] = {QColor(255, 0, 0), QColor(255, 128, 0), QColor(255, 255, 0),
                                QColor(0, 255, 0)};
  for (const QColor& c : bandColours) {
    // Each band is an area between two flat two-point lines, which ApplyUnits sets for the current
    // units.
    auto* band = new QAreaSeries(new QLineSeries(this), new QLineSeries(this));
    QColor fill = c;
    fill.setAlphaF(0.2);
    band->setBrush(fill);
    band->setPen(Qt::NoPen);
    attach(band, leftAxis_);
    bands_.push_back(band);
  }
  const char* names[] = {"Шум", "С/Ш", "Трафик"};
  const QColor colours[] = {QColor(13, 18, 242), QColor(0, 128, 0), QColor(255, 0, 0)};
  // The order of lines_ matches Fill's data_.noise, data_.level and data_.traffic; only the
  // traffic uses the right axis.
  for (int k = 0; k < 3; ++k) {
    auto* line = new QLineSeries;
    line->setName(QString::fromUtf8(names[k]));
    line->setPen(QPen(colours[k], 2));
    attach(line, k == 2 ? rightAxis_ : leftAxis_);
    lines_.push_back(line);
  }
  // The tip shows the point under the mouse.
  for (QLineSeries* line : lines_) {
    connect(line, &QLineSeries::hovered, this, [](const QPointF& p, bool on) {
      if (on)
        QToolTip::showText(QCursor::pos(),
                           QStringLiteral("%1, %2").arg(p.x(), 0, 'f', 0).arg(p.y(), 0, 'f', 1));
      else
        QToolTip::hideText();
    });
  }
  // The marks share the left axis with the level line, so they sit at the level's height.
  marks_ = new QScatterSeries;
  marks_->setName(QStringLiteral("С/Ш 2"));
  marks_->setMarkerShape(QScatterSeries::MarkerShapeCircle);
  marks_->setMarkerSize(7);
  marks_->setColor(QColor(255, 152, 49));
  marks_->setBorderColor(Qt::transparent);
  attach(marks_, leftAxis_);
  limit_ = new QLineSeries;
  QPen dotted(Qt::red, 1, Qt::DotLine);
  limit_->setPen(dotted);
  attach(limit_, rightAxis_);

  // The legend lists the four series; a click shows or hides one.
  for (QAbstractSeries* s : chart_->series()) {
    // The legend entries of the bands and the limit line are hidden, so only the three lines and
    // the marks can be toggled.
    const bool listed = s == marks_ || std::find(lines_.begin(), lines_.end(), s) != lines_.end();
    for (QLegendMarker* m : chart_->legend()->markers(s)) {
      m->setVisible(listed);
      if (!listed) continue;
      connect(m, &QLegendMarker::clicked, this, [m] {
        QAbstractSeries* series = m->series();
        series->setVisible(!series->isVisible());
        // Setting the marker visible again keeps the entry in the legend while its series is
        // hidden; the strike-out shows that hidden state.
        m->setVisible(true);
        QFont f = m->font();
        f.setStrikeOut(!series->isVisible());
        m->setFont(f);
      });
    }
  }

  // The annotation is a child of the chart and the text a child of the rectangle, so the text is
  // placed relative to the box; z 20 keeps it above the series.
  annotation_ = new QGraphicsRectItem(chart_);
  annotation_->setBrush(Qt::white);
  annotation_->setPen(QPen(Qt::black));
  annotation_->setZValue(20);
  annotationText_ = new QGraphicsSimpleTextItem(annotation_);
  // The box is placed again whenever the plot area moves or resizes.
  connect(chart_, &QChart::plotAreaChanged, this, [this] { PlaceAnnotation(); });

  view_ = new HistoryChartView(chart_, this);
  view_->setObjectName("historyChart");
  connect(view_, &HistoryChartView::Clicked, this, [this](QPointF p) { ClickAt(p); });
  connect(view_, &HistoryChartView::DoubleClicked, this, &CRSSIHistory::ResetZoom);
  connect(view_, &HistoryChartView::Wheel, this, [this](QPointF scenePos, int delta) {
    // The mapping uses lines_[0] only to get the shared time axis, so value.x() is in samples back
    // from the newest.
    const QPointF value = chart_->mapToValue(chart_->mapFromScene(scenePos), lines_[0]);
    ZoomAround(value.x(), delta > 0 ? 0.8 : 1.25);
  });
}

void CRSSIHistory::PlaceAnnotation() {
  const QRectF plot = chart_->plotArea();
  // The 40 × 25 size must stay equal to AnnotationHit's rectangle, or clicks would miss the drawn
  // box.
  annotation_->setRect(0, 0, kAnnotationWidth, kAnnotationHeight);
  annotation_->setPos(plot.right() - kAnnotationWidth - 4, plot.top() + 4);
  const QRectF text = annotationText_->boundingRect();
  annotationText_->setPos((kAnnotationWidth - text.width()) / 2, (kAnnotationHeight - text.height()) / 2);
}

QRectF CRSSIHistory::AnnotationRect() const { return annotation_->sceneBoundingRect(); }

QString CRSSIHistory::AnnotationText() const { return annotationText_->text(); }

bool CRSSIHistory::Open() {
  // Every opening starts in decibels, whatever units were last shown.
  showDb_ = true;
  if (!Fill()) {
    messages_.Show("Log-файл RSSI для этой системы не был создан или был удалён !", "Ошибка",
                   MessageIcon::Error, MessageButtons::Ok);
    return false;
  }
  ResetZoom();
  timer_->start();
  return true;
}

int CRSSIHistory::Run() {
  // When Open fails the dialog is never shown and the result is Rejected.
  if (!Open()) return QDialog::Rejected;
  return exec();
}

bool CRSSIHistory::Fill() {
  RssiLog log;
  if (log.Open(logPath_, false) != RssiOpen::kOk) return false;
  samples_ = ReadHistorySamples(log, unit_);
  // The log is closed right after reading, before the chart is rebuilt.
  log.Close();
  data_ = BuildHistoryChart(*system_, unit_, samples_, showDb_);
  chart_->setTitle(QString::fromStdString(data_.title));
  // Units are applied before the points are replaced, so the axis range and bands match the new
  // values.
  ApplyUnits();
  lines_[0]->replace(Points(data_.noise));
  lines_[1]->replace(Points(data_.level));
  lines_[2]->replace(Points(data_.traffic));
  marks_->replace(Points(data_.level2));
  return true;
}

void CRSSIHistory::ApplyUnits() {
  const HistoryAxes axes = HistoryAxesFor(showDb_);
  leftAxis_->setRange(axes.leftMin, axes.leftMax);
  leftAxis_->setTitleText(QString::fromStdString(data_.leftAxisTitle));
  annotationText_->setText(QString::fromStdString(data_.annotation));
  PlaceAnnotation();
  // The bands and the limit line span every time the ring can hold.
  const double from = -kRssiRingPlaces, to = 1;
  for (std::size_t i = 0; i < bands_.size(); ++i) {
    bands_[i]->lowerSeries()->replace({QPointF(from, axes.bands[i][0]), QPointF(to, axes.bands[i][0])});
    bands_[i]->upperSeries()->replace({QPointF(from, axes.bands[i][1]), QPointF(to, axes.bands[i][1])});
  }
  limit_->replace({QPointF(from, kTrafficLimitPercent), QPointF(to, kTrafficLimitPercent)});
}

bool CRSSIHistory::Refresh() {
  // The range is saved and put back after Fill, so the user's zoom survives the 10 s reload and
  // the unit switch.
  const double lo = timeAxis_->min(), hi = timeAxis_->max();
  if (!Fill()) {
    timer_->stop();
    messages_.Show("Log-файл RSSI не был создан!", "Ошибка", MessageIcon::Error, MessageButtons::Ok);
    // After the timer stops and the message shows, the dialog closes with Rejected.
    reject();
    return false;
  }
  timeAxis_->setRange(lo, hi);
  return true;
}

bool CRSSIHistory::ClickAt(QPointF scenePos) {
  const QRectF r = AnnotationRect();
  if (!AnnotationHit(scenePos.x(), scenePos.y(), r.left(), r.top())) return false;
  showDb_ = !showDb_;
  // The switch rereads the file; if it is gone, the window closes while this still returns true.
  Refresh();
  return true;
}

double CRSSIHistory::OldestX() const {
  const std::size_t n = std::max({samples_.noise.size(), samples_.level.size(), samples_.traffic.size()});
  // With 8000 samples in the longest channel the oldest x is -7999; with 0 or 1 samples it is
  // -100.
  return n > 1 ? -static_cast<double>(n - 1) : -kEmptyRange;
}

void CRSSIHistory::ZoomTime(double from, double to) {
  const double oldest = OldestX();
  from = std::max(from, oldest);
  to = std::min(to, 0.0);
  // A range narrower than 2 is widened to 2 around its middle and then clipped again. For example,
  // -0.5..0 has its middle at -0.25 and becomes -1.25..0.
  if (to - from < 2) {
    const double mid = (from + to) / 2;
    from = std::max(oldest, mid - 1);
    to = std::min(0.0, from + 2);
  }
  timeAxis_->setRange(from, to);
}

void CRSSIHistory::ZoomAround(double x, double factor) {
  const double lo = timeAxis_->min(), hi = timeAxis_->max();
  // The point under the mouse keeps its place: with -100..0 and x = -50, a factor of 0.8 gives
  // -90..-10.
  ZoomTime(x - (x - lo) * factor, x + (hi - x) * factor);
}

void CRSSIHistory::ResetZoom() {
  // zoomReset undoes rubber-band zooms before the time axis is set to every sample.
  chart_->zoomReset();
  timeAxis_->setRange(OldestX(), 0);
}

bool CRSSIHistory::SavePng(const QString& path) { return view_->grab().save(path, "PNG"); }

bool CRSSIHistory::SaveCsv(const QString& path) const {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  // Only the samples in the visible time range are written, in the units now shown.
  const std::string csv = HistoryCsv(samples_, showDb_, period_, timeAxis_->min(), timeAxis_->max());
  // The result is true only when every byte was written.
  return file.write(csv.data(), static_cast<qint64>(csv.size())) == static_cast<qint64>(csv.size());
}

void CRSSIHistory::OnSavePng() {
  const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Сохранить рисунок"), QString(),
                                                    QStringLiteral("PNG (*.png)"));
  // An empty path means the dialog was cancelled, so no message is shown.
  if (!path.isEmpty() && !SavePng(path))
    messages_.Show("Не удалось записать файл.", "Ошибка", MessageIcon::Error, MessageButtons::Ok);
}

void CRSSIHistory::OnSaveCsv() {
  const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Сохранить таблицу"), QString(),
                                                    QStringLiteral("CSV (*.csv)"));
  if (!path.isEmpty() && !SaveCsv(path))
    messages_.Show("Не удалось записать файл.", "Ошибка", MessageIcon::Error, MessageButtons::Ok);
}

}  // namespace norvane
