#pragma once
// CRSSIHistory "История качества связи": the chart of one unit's signal
// history (Qt Charts): its signal-to-noise level ("С/Ш", the samples of the
// other display form as marks "С/Ш 2"), its expander's noise ("Шум") and the
// traffic ("Трафик") over the samples of the log file, newest at 0. Fixed
// axes, coloured bands of the level, a dotted line at 5 % traffic, legend
// entries that show and hide their series, and the "dB" annotation whose
// click switches between decibels and RSSI units. The mouse wheel and a
// rubber band zoom the time axis, a double click shows everything again.
// The chart saves as PNG and the shown samples as CSV. The file is read
// anew every 10 s.
#include <QChartView>
#include <QDialog>
#include <filesystem>
#include <vector>

#include "model/ports.h"
#include "quality/rssi_history.h"

class QAreaSeries;
class QGraphicsRectItem;
class QGraphicsSimpleTextItem;
class QLineSeries;
class QScatterSeries;
class QTimer;
class QValueAxis;

namespace norvane {

// The chart's view: wheel zoom of the time axis, the rubber band, a double
// click for the whole range, and clicks handed to the window.
class HistoryChartView : public QChartView {
  Q_OBJECT
 public:
  explicit HistoryChartView(QChart* chart, QWidget* parent = nullptr);

 Q_SIGNALS:
  void Clicked(QPointF scenePos);
  void DoubleClicked();
  void Wheel(QPointF scenePos, int delta);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
};

class CRSSIHistory : public QDialog {
  Q_OBJECT
 public:
  CRSSIHistory(const SystemConfig* system, const HistoryUnit& unit, const std::filesystem::path& logPath,
               int periodSeconds, MessagePort& messages, QWidget* parent = nullptr);

  // Opens the file and fills the chart in decibels; false (after the
  // message) when the file is missing.
  bool Open();
  // Open, then the window modally.
  int Run();
  // The 10 s refresh: false (after the message, the window closing) when the file is gone.
  bool Refresh();
  // A click on the chart at a scene position: inside the annotation it switches the units.
  bool ClickAt(QPointF scenePos);
  // The time axis shows [from, to] (clamped to the samples); ResetZoom shows them all.
  void ZoomTime(double from, double to);
  void ZoomAround(double x, double factor);
  void ResetZoom();
  bool SavePng(const QString& path);
  bool SaveCsv(const QString& path) const;

  bool ShowDb() const { return showDb_; }
  const HistoryChart& Data() const { return data_; }
  QChart* Chart() const { return chart_; }
  HistoryChartView* View() const { return view_; }
  // 0 "Шум", 1 "С/Ш", 2 "Трафик"; the marks "С/Ш 2".
  QLineSeries* Line(int k) const { return lines_[static_cast<std::size_t>(k)]; }
  QScatterSeries* Marks() const { return marks_; }
  const std::vector<QAreaSeries*>& Bands() const { return bands_; }
  QLineSeries* LimitLine() const { return limit_; }
  QValueAxis* TimeAxis() const { return timeAxis_; }
  QValueAxis* LeftAxis() const { return leftAxis_; }
  QValueAxis* RightAxis() const { return rightAxis_; }
  QRectF AnnotationRect() const;
  QString AnnotationText() const;

 private:
  void BuildChart();
  bool Fill();
  void ApplyUnits();
  void PlaceAnnotation();
  double OldestX() const;
  void OnSavePng();
  void OnSaveCsv();

  const SystemConfig* system_;
  HistoryUnit unit_;
  std::filesystem::path logPath_;
  int period_;
  MessagePort& messages_;
  bool showDb_ = true;
  HistorySamples samples_;
  HistoryChart data_;

  QChart* chart_ = nullptr;
  HistoryChartView* view_ = nullptr;
  std::vector<QLineSeries*> lines_;
  QScatterSeries* marks_ = nullptr;
  std::vector<QAreaSeries*> bands_;
  QLineSeries* limit_ = nullptr;
  QValueAxis* timeAxis_ = nullptr;
  QValueAxis* leftAxis_ = nullptr;
  QValueAxis* rightAxis_ = nullptr;
  QGraphicsRectItem* annotation_ = nullptr;
  QGraphicsSimpleTextItem* annotationText_ = nullptr;
  QTimer* timer_ = nullptr;
};

}  // namespace norvane
