#include "main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QThread>
#include <string_view>
#include <utility>

#include "about_dialog.h"
#include "application.h"
#include "exact_view.h"
#include "fit_report.h"
#include "frame_placement.h"
#include "orvane/cell_inputs.h"
#include "orvane/cell_model.h"
#include "orvane/exceptions.h"
#include "orvane/fit.h"
#include "orvane/japanese_texts.h"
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
        // (A disabled item leaves the key to the field: Ctrl+Z is the
        // field's own undo until a fit gives 元に戻す something to undo.)
        if (action->isEnabled() && !action->shortcut().isEmpty() && action->shortcut() == pressed) {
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

// Enter and Return on a focused push button press it, as Space does (a
// button outside a dialog takes only Space by itself).
class EnterPressesButtons : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      const auto* key = static_cast<QKeyEvent*>(event);
      if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
          key->modifiers() == Qt::NoModifier) {
        if (auto* button = qobject_cast<QAbstractButton*>(watched)) {
          if (!key->isAutoRepeat()) button->animateClick();
          return true;
        }
      }
    }
    return QObject::eventFilter(watched, event);
  }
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
  ConnectHandler(ui_->Undo1, &QAction::triggered, &MainWindow::undoFit);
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
  // placement is a child of the window); where the screen's free area
  // cannot hold it (a scale factor of 2 on 1920 × 1080), moved and cut to
  // that area, the client area scrolling.
  new FramePlacement(this, [this](const QMargins&) {
    const QRect designed(kDesignedPosition, kDesignedOuterSize);
    const QScreen* s = screen();
    return s == nullptr ? designed : OnArea(designed, s->availableGeometry());
  });
  about_ = std::make_unique<AboutDialog>();
  exact_ = std::make_unique<ExactView>(*this, *ui_->Exact1);
  auto* shortcutsFirst = new MenuShortcutsFirst(this, findChildren<QAction*>());
  for (QLineEdit* field : inputs_) field->installEventFilter(shortcutsFirst);
  for (QLineEdit* field : results_) field->installEventFilter(shortcutsFirst);
  auto* enterPresses = new EnterPressesButtons(this);
  for (QPushButton* button : {ui_->Button1, ui_->Button2}) button->installEventFilter(enterPresses);
  // F10 and Alt+F open the first menu, as on the desktops the window's
  // users come from (its titles carry no mnemonic letters).
  for (const QKeySequence& key : {QKeySequence(Qt::Key_F10), QKeySequence(Qt::ALT | Qt::Key_F)}) {
    connect(new QShortcut(key, this), &QShortcut::activated, this,
            [this] { ui_->MainMenu1->setActiveAction(ui_->File1->menuAction()); });
  }
  report_ = std::make_unique<FitReport>(*this, *exact_);
  // 元に戻す from the report too, which has the focus after a fit.
  report_->addAction(ui_->Undo1);
  // 表示 > フィットの結果 opens the last fit's report again.
  connect(ui_->FitReport1, &QAction::triggered, this, [this] {
    report_->show();
    report_->raise();
  });
  // While a fit runs: its text over the busy progress bar.
  busyLabel_ = new QLabel(ui_->ProgressBar1);
  busyLabel_->setObjectName(QStringLiteral("BusyText"));
  busyLabel_->setAlignment(Qt::AlignCenter);
  busyLabel_->setGeometry(ui_->ProgressBar1->rect());
  busyLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
  busyLabel_->hide();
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
  if (path.isEmpty()) return;
  std::array<QString, kFitParameterCount> fieldTexts;
  for (std::size_t k = 0; k < kFitParameterCount; ++k)
    fieldTexts[k] = ReadInput(InputIndex(kFitParameterMembers[k]));
  FitOptionsDialog dialog(this, RememberedFitChoices(), fieldTexts);
  if (dialog.exec() != QDialog::Accepted) return;
  RememberFitChoices(dialog.choices());
  openMeasuredData(path, dialog.choices());
}

void MainWindow::openMeasuredData(const QString& path, const FitChoices& choices) {
  RunHandler([this, &path, &choices] { FitMeasuredData(path, choices); });
}

namespace {

// Why a file cannot be opened, in Japanese (Qt's own reason is the C
// library's English).
QString OpenProblem(const QString& path) {
  const QFileInfo info(path);
  if (!info.exists()) return QStringLiteral("ファイルがありません");
  if (info.isDir()) return QStringLiteral("フォルダーです");
  if (!info.isReadable()) return QStringLiteral("読み取りの権限がありません");
  return QStringLiteral("開けません");
}

}  // namespace

void MainWindow::FitMeasuredData(const QString& path, const FitChoices& choices) {
  if (sweepRunning_) return;
  const auto convert = [this](double CellParameters::*member) {
    return ParseInput(ReadInput(InputIndex(member)).toStdString());
  };
  FitKnown known;
  known.S = convert(&CellParameters::S);
  known.T = convert(&CellParameters::T);
  FitOptions options;
  ReadCurveOptions reading;
  ApplyFitChoices(choices, known, options, reading);

  const QString name = QFileInfo(path).fileName();
  const auto unreadable = [&name](const QString& why) {
    return Exception(
        (QStringLiteral("測定データを読み込めません: ") + name + QStringLiteral(": ") + why)
            .toStdString());
  };
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw unreadable(OpenProblem(path));
  const QByteArray bytes = file.readAll();
  FitOfFile result;
  result.file = name;
  result.layout = known.layout;
  try {
    reading.S = known.S;
    CurveReading curve = ReadCurve(
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), reading);
    result.points = std::move(curve.points);
    result.lines = std::move(curve.lines);
    result.reader = std::move(curve.report);
  } catch (const EMeasuredData& e) {
    throw unreadable(QString::fromStdString(JapaneseReaderError(e)));
  }
  result.fit = RunFit(result.points, known, options);
  const FitResult& fit = result.fit;
  if (fit.failure == FitFailure::Cancelled) return;  // Esc: the fields stay as they were
  if (!fit.ok()) {
    throw Exception((QStringLiteral("測定データにセルを合わせられません: ") +
                     QString::fromStdString(JapaneseFitFailure(fit)))
                        .toStdString());
  }

  QStringList before;
  for (const QLineEdit* field : inputs_) before << field->text();
  for (std::size_t k = 0; k < kFitParameterCount; ++k) {
    inputs_[InputIndex(kFitParameterMembers[k])]->setText(RoundedFieldText(
        fit, static_cast<FitParameter>(k), inputs_[InputIndex(kFitParameterMembers[k])]));
  }
  beforeFit_ = before;
  ui_->Undo1->setEnabled(true);
  execute();
  exact_->showMeasuredPoints(result.points);
  exact_->setFit(result.fit);
  exact_->open();
  report_->showFit(std::move(result));
  ui_->FitReport1->setEnabled(true);
  exact_->showFitWarnings(report_->warnings());
}

bool MainWindow::setInputs(const CellParameters& p) {
  if (sweepRunning_) return false;
  QStringList before;
  for (const QLineEdit* field : inputs_) before << field->text();
  for (std::size_t i = 0; i < inputs_.size(); ++i)
    inputs_[i]->setText(QString::fromStdString(FormatInput(p.*kCellInputs[i].member)));
  beforeFit_ = before;
  ui_->Undo1->setEnabled(true);
  return true;
}

void MainWindow::undoFit() {
  if (sweepRunning_ || !beforeFit_) return;
  for (std::size_t i = 0; i < inputs_.size(); ++i) inputs_[i]->setText((*beforeFit_)[int(i)]);
  beforeFit_.reset();
  ui_->Undo1->setEnabled(false);
}

QString MainWindow::busyText() const {
  return busyLabel_->isVisible() ? busyLabel_->text() : QString();
}

FitResult MainWindow::RunFit(const std::vector<MeasuredPoint>& points, const FitKnown& known,
                             const FitOptions& options) {
  // On a worker thread, as the sweep: a curve of a few hundred points takes
  // milliseconds, one of hundreds of thousands seconds. Meanwhile the window
  // paints but takes no input, the progress bar is busy with the fit's text
  // on it, and Esc cancels the fit.
  fitCancel_ = false;
  HoldInput(fitCancel_);
  QProgressBar& bar = *ui_->ProgressBar1;
  const int position = bar.value();
  bar.setRange(0, 0);
  busyLabel_->setText(QStringLiteral("フィット中… Esc で中止"));
  busyLabel_->setGeometry(bar.rect());
  busyLabel_->show();
  FitResult fit;
  QEventLoop loop;
  std::thread worker([&] {
    fit = FitCell(points, known, options, &fitCancel_);
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  loop.exec();
  worker.join();
  busyLabel_->hide();
  bar.setRange(0, 1000);
  bar.setValue(position);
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
