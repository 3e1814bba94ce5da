#include "main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMetaObject>
#include <QThread>
#include <string_view>
#include <utility>

#include "about_dialog.h"
#include "application.h"
#include "exact_view.h"
#include "frame_placement.h"
#include "orvane/cell_inputs.h"
#include "orvane/cell_model.h"
#include "orvane/exceptions.h"
#include "orvane/fit.h"
#include "orvane/measured_curve.h"
#include "orvane/number_text.h"
#include "orvane/sweep.h"
#include "ui_main_window.h"

namespace orvane {

namespace {

// Where the window first opens (outer top-left corner), and its designed
// outer size, frame, title bar and menu bar included.
constexpr QPoint kDesignedPosition{148, 100};
constexpr QSize kDesignedOuterSize{583, 637};

}  // namespace

template <typename Sender, typename Signal>
void MainWindow::ConnectHandler(Sender* sender, Signal signal, void (MainWindow::*handler)()) {
  connect(sender, signal, this,
          [this, handler] { RunHandler([this, handler] { (this->*handler)(); }); });
}

namespace {

// The menu's shortcuts win over a text field's own key bindings: Ctrl+E,
// which on X11 also moves a field's cursor to the end of its text, opens
// the exact view wherever the focus is (it always starts in a field).
class MenuShortcutsFirst : public QObject {
 public:
  MenuShortcutsFirst(QObject* parent, QList<QAction*> actions)
      : QObject(parent), actions_(std::move(actions)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::ShortcutOverride) {
      const QKeySequence pressed(static_cast<QKeyEvent*>(event)->keyCombination());
      for (const QAction* action : actions_) {
        if (!action->shortcut().isEmpty() && action->shortcut() == pressed) {
          event->ignore();  // not the field's: the shortcut map takes it
          return true;
        }
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QList<QAction*> actions_;
};

}  // namespace

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent), ui_(std::make_unique<Ui::MainWindow>()) {
  ui_->setupUi(this);
  AutoSizeLabels(this);
  inputs_ = {ui_->Edit1, ui_->Edit2, ui_->Edit3, ui_->Edit4, ui_->Edit5, ui_->Edit6, ui_->Edit7};
  results_ = {ui_->Edit8,  ui_->Edit9,  ui_->Edit10, ui_->Edit11,
              ui_->Edit12, ui_->Edit13, ui_->Edit14};
  ConnectHandler(ui_->Button1, &QPushButton::clicked, &MainWindow::execute);
  ConnectHandler(ui_->Button2, &QPushButton::clicked, &MainWindow::clear);
  ConnectHandler(ui_->ver1, &QAction::triggered, &MainWindow::showAbout);
  ConnectHandler(ui_->OpenMeasured1, &QAction::triggered, &MainWindow::askMeasuredData);
  connect(ui_->Exit1, &QAction::triggered, this, &QWidget::close);

  for (std::size_t i = 0; i < kCellInputs.size(); ++i) {
    const std::string_view text = kCellInputs[i].defaultText;
    inputs_[i]->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  }
  blankResults();
  // The focus starts on the first input when the window becomes active,
  // with its whole text selected, as a field entered from the keyboard.
  ui_->Edit1->setFocus(Qt::OtherFocusReason);
  ui_->Edit1->selectAll();
  // The designed outer rectangle, frame and title bar included (the
  // placement is a child of the window).
  new FramePlacement(this,
                     [](const QMargins&) { return QRect(kDesignedPosition, kDesignedOuterSize); });
  about_ = std::make_unique<AboutDialog>();
  exact_ = std::make_unique<ExactView>(*this, *ui_->Exact1);
  auto* shortcutsFirst = new MenuShortcutsFirst(this, findChildren<QAction*>());
  for (QLineEdit* field : inputs_) field->installEventFilter(shortcutsFirst);
  for (QLineEdit* field : results_) field->installEventFilter(shortcutsFirst);
}

MainWindow::~MainWindow() {
  StopSweep();
}

void MainWindow::blankResults() {
  for (QLineEdit* field : results_) field->setText(QStringLiteral(" "));
}

QString MainWindow::ReadInput(std::size_t input) const {
  return inputs_.at(input)->text();
}

template <class F>
void MainWindow::OnUiThread(F&& apply) {
  if (QThread::currentThread() == thread()) {
    apply();
  } else {
    // Queued calls to one receiver are delivered in the order they are
    // posted, so the controls see the sweep's order. Updates of a sweep
    // that was stopped by closing the window are dropped.
    const unsigned sweep = sweepNumber_;
    QMetaObject::invokeMethod(
        this,
        [this, sweep, apply = std::forward<F>(apply)] {
          if (sweep == sweepNumber_ && sweepRunning_) apply();
        },
        Qt::QueuedConnection);
  }
}

void MainWindow::SetProgress(int position) {
  OnUiThread([this, position] { ui_->ProgressBar1->setValue(position); });
}

void MainWindow::AddCurvePoint(double V, double I) {
  OnUiThread([this, V, I] { ui_->Chart1->AddXY(V, I); });
}

void MainWindow::ShowResult(ResultId id, double value) {
  OnUiThread([this, id, value] {
    results_[static_cast<std::size_t>(id)]->setText(QString::fromStdString(FormatResult(value)));
  });
}

const ChartSeries& MainWindow::curvePoints() const {
  return ui_->Chart1->Series();
}

void MainWindow::ClearCurve() {
  ui_->Chart1->ClearSeries();
}

void MainWindow::execute() {
  if (sweepRunning_) return;
  ClearCurve();
  const CellParameters p =
      ParseCellParameters([this](std::size_t input) { return ReadInput(input).toStdString(); });
  // No figure of an earlier calculation may stand beside the new ones.
  blankResults();
  emit parametersRead(p);
  StartSweep(p);
}

void MainWindow::StartSweep(const CellParameters& p) {
  cancel_ = false;
  sweepRunning_ = true;
  HoldInput(cancel_);
  const unsigned sweep = ++sweepNumber_;
  worker_ = std::thread([this, p, sweep] {
    std::exception_ptr fault;
    try {
      RunSweep(p, *this, SweepOptions{SolverKind::Fast, &cancel_, nullptr});
    } catch (...) {
      fault = std::current_exception();
    }
    // Posted after every update of the sweep, so it arrives after them.
    QMetaObject::invokeMethod(
        this, [this, sweep, fault] { SweepEnded(sweep, fault); }, Qt::QueuedConnection);
  });
}

void MainWindow::HoldInput(std::atomic<bool>& cancel) {
  if (auto* app = qobject_cast<Application*>(QCoreApplication::instance())) {
    app->HoldInput(this, [&cancel](const QEvent& event) {
      if (event.type() == QEvent::KeyPress &&
          static_cast<const QKeyEvent&>(event).key() == Qt::Key_Escape) {
        cancel = true;
      }
    });
  }
  QApplication::setOverrideCursor(Qt::BusyCursor);
}

void MainWindow::ReleaseInput() {
  if (auto* app = qobject_cast<Application*>(QCoreApplication::instance())) app->ReleaseInput();
  QApplication::restoreOverrideCursor();
}

void MainWindow::EndBusy() {
  sweepRunning_ = false;
  ReleaseInput();
}

void MainWindow::SweepEnded(unsigned sweep, const std::exception_ptr& fault) {
  // A sweep stopped by closing the window has been waited for already.
  if (sweep != sweepNumber_ || !sweepRunning_) return;
  if (worker_.joinable()) worker_.join();
  EndBusy();
  emit sweepFinished();
  if (fault) RunHandler([&fault] { std::rethrow_exception(fault); });
}

void MainWindow::StopSweep() {
  cancel_ = true;
  if (worker_.joinable()) worker_.join();
  if (sweepRunning_) {
    EndBusy();
    emit sweepFinished();
  }
}

void MainWindow::clear() {
  blankResults();
  ClearCurve();
}

void MainWindow::showAbout() {
  about_->exec();
}

void MainWindow::askMeasuredData() {
  if (sweepRunning_) return;
  const QString path =
      QFileDialog::getOpenFileName(this, ui_->OpenMeasured1->text(), QString(),
                                   QStringLiteral("CSV (*.csv);;すべてのファイル (*)"));
  if (!path.isEmpty()) openMeasuredData(path);
}

void MainWindow::openMeasuredData(const QString& path) {
  RunHandler([this, &path] { FitMeasuredData(path); });
}

namespace {

// A warning of the fit in the window's Japanese, with its figures (to two
// or three digits).
QString FitWarningText(const FitWarning& w) {
  const auto number = [](double v, int digits) { return QString::number(v, 'g', digits); };
  switch (w.code) {
    case FitWarningCode::ResidualStructure:
      return QStringLiteral("残差に構造があります: 1 次の自己相関 %1 (白色雑音なら |r| < %2)")
          .arg(number(w.figure, 2), number(w.limit, 2));
    case FitWarningCode::CurrentFalls:
      return QStringLiteral(
                 "%1 V から %2 V の間で電流が電圧とともに %3 A 減っています (雑音の %4 倍): "
                 "照度の変化かヒステリシスでは?")
          .arg(number(w.from, 3), number(w.to, 3), number(w.figure, 2),
               number(w.limit > 0 ? w.figure / w.limit : 0, 2));
    case FitWarningCode::IdealityRange:
      return QStringLiteral(
                 "セル 1 個あたりの n = %1 が 0.8〜3 の外です: 直列のセル数は正しいですか?")
          .arg(number(w.figure, 3));
    case FitWarningCode::LargeResidual:
      return QStringLiteral("残差の RMS が Isc の %1 % です").arg(number(100 * w.figure, 2));
    case FitWarningCode::WindowShift:
      return QStringLiteral(
                 "Voc より先か逆バイアスの点が、発電領域だけの当てはめに比べて %1 を標準誤差の "
                 "%2 倍動かしています")
          .arg(QString::fromUtf8(
                   kFitParameterNames[static_cast<std::size_t>(w.parameter)].data(),
                   static_cast<qsizetype>(
                       kFitParameterNames[static_cast<std::size_t>(w.parameter)].size())),
               number(w.figure, 2));
    case FitWarningCode::SignFlipped:
      return QStringLiteral(
                 "電流が電圧とともに %1 A 減っていたので (雑音 %2 A)、符号を反転して読みました")
          .arg(number(-w.figure, 3), number(w.limit, 2));
    case FitWarningCode::PoorFit:
      return QStringLiteral(
                 "当てはまりが悪い: 残差の RMS が雑音の推定の %1 倍、Isc の %2 % です "
                 "(モデルか固定値か符号が合っていないのでは?)")
          .arg(number(w.figure, 2), number(100 * w.ofIsc, 2));
  }
  return QString::fromStdString(w.message);
}

}  // namespace

void MainWindow::FitMeasuredData(const QString& path) {
  if (sweepRunning_) return;
  const auto convert = [this](double CellParameters::*member) {
    return ParseInput(ReadInput(InputIndex(member)).toStdString());
  };
  FitKnown known;
  known.S = convert(&CellParameters::S);
  known.T = convert(&CellParameters::T);

  const std::string name = QFileInfo(path).fileName().toStdString();
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    throw Exception("測定データを読み込めません: " + name + ": " +
                    file.errorString().toStdString());
  }
  const QByteArray bytes = file.readAll();
  std::vector<MeasuredPoint> points;
  ReaderReport report;
  try {
    ReadCurveOptions options;
    options.S = known.S;
    CurveReading reading = ReadCurve(
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), options);
    points = std::move(reading.points);
    report = std::move(reading.report);
  } catch (const EMeasuredData& e) {
    throw Exception("測定データを読み込めません: " + name + ": " + e.Message());
  }
  const FitResult fit = RunFit(points, known);
  if (fit.failure == FitFailure::Cancelled) return;  // Esc: the fields stay as they were
  if (!fit.ok()) throw Exception("測定データにセルを合わせられません: " + fit.reason);

  for (double CellParameters::*member : kFitParameterMembers) {
    inputs_[InputIndex(member)]->setText(QString::fromStdString(FormatInput(fit.cell.*member)));
  }
  execute();
  exact_->showMeasuredPoints(std::move(points));
  exact_->setFit(fit);
  QStringList warnings;
  if (std::optional<FitWarning> sign = SignFlipWarning(report)) warnings << FitWarningText(*sign);
  for (const FitWarning& w : fit.warnings) warnings << FitWarningText(w);
  exact_->showFitWarnings(warnings);
  exact_->open();
  ShowReaderReport(QString::fromStdString(name), report);
}

void MainWindow::ShowReaderReport(const QString& file, const ReaderReport& r) {
  const auto text = [](const std::string& s) { return QString::fromStdString(s); };
  const auto column = [&](std::size_t number, const std::string& name, const std::string& unit) {
    return QString("%1 列目%2 [%3]")
        .arg(number)
        .arg(name.empty() ? QString() : " '" + text(name) + "'")
        .arg(text(unit));
  };
  const QString separator = r.separator == "comma"       ? "カンマ"
                            : r.separator == "semicolon" ? "セミコロン"
                            : r.separator == "tab"       ? "タブ"
                                                         : "空白";
  QStringList lines;
  lines << QString("%1 点を読み込みました (%2–%3 行目, %4, 区切り: %5%6)")
               .arg(r.points)
               .arg(r.firstLine)
               .arg(r.lastLine)
               .arg(text(r.encoding), separator, r.decimalComma ? ", 小数点: カンマ" : "");
  lines << "電圧: " + column(r.voltageColumn, r.voltageName, r.voltageUnit);
  lines << (r.currentDensity ? "電流密度: " : "電流: ") +
               column(r.currentColumn, r.currentName, r.currentUnit) +
               (r.currentDensity ? " (面積 S を掛けました)" : "");
  lines << (r.signFlipped ? QString("符号: 反転しました") : QString("符号: ファイルのまま")) +
               (r.signReason == "the current fell with the voltage" ? " (電圧とともに電流が減少)"
                : r.signReason == "the current rose with the voltage" ? " (電圧とともに電流が増加)"
                                                                      : "");
  for (const SkippedLines& s : r.skipped) {
    lines << QString("読み飛ばした行: %1 (%2)")
                 .arg(s.first == s.last ? QString::number(s.first)
                                        : QString("%1–%2").arg(s.first).arg(s.last),
                      s.why == "comment" ? "コメント" : "データの後");
  }
  if (!readerReport_) {
    readerReport_ = std::make_unique<QMessageBox>(this);
    readerReport_->setObjectName("ReaderReport");
    readerReport_->setIcon(QMessageBox::Information);
    readerReport_->setWindowModality(Qt::NonModal);
    readerReport_->setStandardButtons(QMessageBox::Ok);
  }
  readerReport_->setWindowTitle("測定データの読み込み: " + file);
  readerReport_->setText(lines.join('\n'));
  readerReport_->show();
}

FitResult MainWindow::RunFit(const std::vector<MeasuredPoint>& points, const FitKnown& known) {
  // On a worker thread, as the sweep: a curve of a few hundred points takes
  // milliseconds, one of hundreds of thousands seconds. Meanwhile the window
  // paints but takes no input, and Esc cancels the fit.
  fitCancel_ = false;
  HoldInput(fitCancel_);
  FitResult fit;
  QEventLoop loop;
  std::thread worker([&] {
    fit = FitCell(points, known, &fitCancel_);
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  loop.exec();
  worker.join();
  ReleaseInput();
  return fit;
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Closing during a sweep or a fit cancels it; what the sweep wrote stays.
  fitCancel_ = true;
  StopSweep();
  QMainWindow::closeEvent(event);
}

void MainWindow::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LocaleChange) {
    SetDecimalSeparator(UserDecimalSeparator());
    ui_->Chart1->update();
  }
  QMainWindow::changeEvent(event);
}

}  // namespace orvane
