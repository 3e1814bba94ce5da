/*
 * Turns the texts of seven input fields into cell parameters, runs the sweep over them on a worker
 * thread, and shows its progress, curve and figures in the window. The worker does not touch the
 * controls itself: its calls go through OnUiThread, which queues them to the window's thread.
 * StartSweep sets up the busy state, and either SweepEnded (normal end) or StopSweep (window
 * closing) joins the worker and undoes that state. sweepNumber_ and sweepRunning_ tell late queued
 * calls that their sweep is over.
 */
#include "Unit1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMetaObject>
#include <QThread>
#include <utility>

#include "Unit2.h"
#include "application.h"
#include "orvane/cell_model.h"
#include "orvane/number_text.h"
#include "orvane/sweep.h"
#include "ui_Unit1.h"

namespace orvane {

TForm1* Form1 = nullptr;

namespace {

// Where the window first opens (outer top-left corner), and its designed
// outer size, frame, title bar and menu bar included.
constexpr QPoint kDesignedPosition{148, 100};
constexpr QSize kDesignedOuterSize{583, 637};

// Close, paint and timer events are not listed, so the window can still repaint and be closed
// while eventFilter holds back input.
bool IsUserInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
      return true;
    default:
      return false;
  }
}

}  // namespace

// The lambda takes no arguments, so a signal's own ones (the checked flag of clicked) are dropped.
// RunHandler shows an exception in the error box before it can reach Qt's event delivery.
template <typename Sender, typename Signal>
void TForm1::ConnectHandler(Sender* sender, Signal signal, void (TForm1::*handler)()) {
  connect(sender, signal, this,
          [this, handler] { RunHandler([this, handler] { (this->*handler)(); }); });
}

TForm1::TForm1(QWidget* parent) : QMainWindow(parent), ui(std::make_unique<Ui::TForm1>()) {
  ui->setupUi(this);
  AutoSizeLabels(this);
  ConnectHandler(ui->Button1, &QPushButton::clicked, &TForm1::Button1Click);
  ConnectHandler(ui->Button2, &QPushButton::clicked, &TForm1::Button2Click);
  ConnectHandler(ui->Exit1, &QAction::triggered, &TForm1::Exit1Click);
  ConnectHandler(ui->ver1, &QAction::triggered, &TForm1::ver1Click);

  ui->Edit1->setText("0.5");
  ui->Edit2->setText("1e-13");
  ui->Edit3->setText("0.01");
  ui->Edit4->setText("10");
  ui->Edit5->setText("50000");
  ui->Edit6->setText("1");
  ui->Edit7->setText("300");
  for (ResultId id : kAllResults) ResultField(id)->setText(" ");
  // The focus starts on the first input when the window becomes active.
  ui->Edit1->setFocus(Qt::OtherFocusReason);
}

// Destroying a std::thread that is still joinable ends the program, so the worker is joined here
// even if the window was never closed.
TForm1::~TForm1() {
  StopSweep();
}

QLineEdit* TForm1::ResultField(ResultId id) const {
  switch (id) {
    case ResultId::Voc:
      return ui->Edit8;
    case ResultId::Isc:
      return ui->Edit9;
    case ResultId::Pmax:
      return ui->Edit10;
    case ResultId::FF:
      return ui->Edit11;
    case ResultId::u:
      return ui->Edit12;
    case ResultId::Roc:
      return ui->Edit13;
    case ResultId::Rsc:
      return ui->Edit14;
  }
  return ui->Edit8;
}

// `field` counts from 1 to 7: 1 reads Edit1, 7 reads Edit7. There is no range check.
QString TForm1::ReadInput(int field) const {
  QLineEdit* const inputs[] = {ui->Edit1, ui->Edit2, ui->Edit3, ui->Edit4,
                               ui->Edit5, ui->Edit6, ui->Edit7};
  return inputs[field - 1]->text();
}

// The worker reads sweepNumber_ here without a lock; this relies on StartSweep changing it only
// before the thread exists and after the previous one was joined.
template <class F>
void TForm1::OnUiThread(F&& apply) {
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
          // Checked at delivery, not when posted: an update of sweep 3 that arrives during sweep 4
          // fails the first test, one that arrives after StopSweep fails the second.
          if (sweep == sweepNumber_ && sweepRunning_) apply();
        },
        Qt::QueuedConnection);
  }
}

void TForm1::SetProgress(int position) {
  OnUiThread([this, position] { ui->ProgressBar1->setValue(position); });
}

void TForm1::AddCurvePoint(double V, double I) {
  OnUiThread([this, V, I] { ui->Chart1->AddXY(V, I, QString(), kSeriesColour); });
}

void TForm1::ShowResult(ResultId id, double value) {
  OnUiThread(
      [this, id, value] { ResultField(id)->setText(QString::fromStdString(FormatResult(value))); });
}

void TForm1::ClearCurve() {
  ui->Chart1->ClearSeries();
}

// If parsing an input throws, the curve is already cleared but the result fields keep their
// figures and no sweep starts.
void TForm1::Button1Click() {
  if (sweepRunning_) return;
  ClearCurve();
  CellParameters p;
  // The order must match ReadInput's: Edit1 goes to S, Edit2 to Jo, and so on to Edit7 and T.
  double* const targets[] = {&p.S, &p.Jo, &p.Jph, &p.Rs, &p.Rsh, &p.n, &p.T};
  for (int field = 1; field <= 7; ++field) {
    *targets[field - 1] = ParseInput(ReadInput(field).toStdString());
  }
  // No figure of an earlier calculation may stand beside the new ones.
  for (ResultId id : kAllResults) ResultField(id)->setText(" ");
  StartSweep(p);
}

// worker_ must not be joinable here, as assigning to a running std::thread ends the program.
// Button1Click ensures this through sweepRunning_, which is cleared only after a join.
void TForm1::StartSweep(const CellParameters& p) {
  // Escape and StopSweep leave the flag set, so it is reset before the new worker can read it.
  cancel_ = false;
  sweepRunning_ = true;
  qApp->installEventFilter(this);
  QApplication::setOverrideCursor(Qt::BusyCursor);
  const unsigned sweep = ++sweepNumber_;
  // `p` is copied because the caller's object is gone once Button1Click returns.
  worker_ = std::thread([this, p, sweep] {
    std::exception_ptr fault;
    try {
      RunSweep(p, *this, SweepOptions{SolverKind::Fast, &cancel_, nullptr});
    } catch (...) {
      // An exception leaving a thread's function would end the program, so it is carried to
      // SweepEnded and rethrown there.
      fault = std::current_exception();
    }
    // Posted after every update of the sweep, so it arrives after them.
    QMetaObject::invokeMethod(
        this, [this, sweep, fault] { SweepEnded(sweep, fault); }, Qt::QueuedConnection);
  });
}

// Must run exactly once for each StartSweep: override cursors form a stack, and an extra or
// missing restore would leave the wrong one.
void TForm1::EndBusy() {
  sweepRunning_ = false;
  qApp->removeEventFilter(this);
  QApplication::restoreOverrideCursor();
}

void TForm1::SweepEnded(unsigned sweep, const std::exception_ptr& fault) {
  // A sweep stopped by closing the window has been waited for already.
  if (sweep != sweepNumber_ || !sweepRunning_) return;
  if (worker_.joinable()) worker_.join();
  EndBusy();
  emit sweepFinished();
  // Comes last because the error box blocks until it is closed; by then input, cursor and
  // listeners have been served.
  if (fault) RunHandler([&fault] { std::rethrow_exception(fault); });
}

// Can be called repeatedly, as closeEvent and then the destructor do. It blocks until the worker
// returns; the worker's calls are queued without waiting for this thread, so the two cannot wait
// for each other.
void TForm1::StopSweep() {
  cancel_ = true;
  if (worker_.joinable()) worker_.join();
  if (sweepRunning_) {
    EndBusy();
    emit sweepFinished();
  }
}

void TForm1::Button2Click() {
  for (ResultId id : kAllResults) ResultField(id)->setText(" ");
  ClearCurve();
}

void TForm1::Exit1Click() {
  close();
}

void TForm1::ver1Click() {
  if (AboutBox != nullptr) AboutBox->exec();
}

void TForm1::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (!placed_) {
    placed_ = true;
    // resize() takes the size without the frame. With a frame of 8 by 30 pixels, 583 x 637 outside
    // becomes 575 x 607 inside.
    const QSize frame = frameGeometry().size() - geometry().size();
    resize(kDesignedOuterSize - frame);
    move(kDesignedPosition);
  }
}

void TForm1::closeEvent(QCloseEvent* event) {
  // Closing during a sweep cancels it; what it wrote stays.
  StopSweep();
  QMainWindow::closeEvent(event);
}

void TForm1::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LocaleChange) {
    // Set before the chart is redrawn, since its axis labels are formatted with the current
    // separator.
    SetDecimalSeparator(UserDecimalSeparator());
    ui->Chart1->update();
  }
  QMainWindow::changeEvent(event);
}

// Installed on the application, so it sees events for every object; returning true swallows one.
// Input to other windows passes.
bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (!sweepRunning_ || !IsUserInput(event->type())) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (widget == nullptr || widget->window() != this) return false;
  if (event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    // Only asks the sweep to stop. Input stays held back until SweepEnded runs.
    cancel_ = true;
  }
  return true;
}

}  // namespace orvane
