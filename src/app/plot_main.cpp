// orvane-plot: the helper behind "orvane-cli plot" (see src/cli/plot_command.h
// for its arguments). It draws with the exact view itself, on Qt's
// offscreen platform: the main window, not shown, takes the texts and runs
// Execute; the exact view follows and saves its charts.
#include <QEventLoop>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "application.h"
#include "exact_view.h"
#include "fit_report.h"
#include "main_window.h"
#include "orvane/cell_inputs.h"
#include "orvane/number_text.h"
#include "orvane/parameter_series.h"

namespace {

void Fail(const QString& message) {
  std::fprintf(stderr, "orvane-cli: plot: %s\n", message.toLocal8Bit().constData());
}

// Qt's notes about the offscreen platform (no window manager, no runtime
// directory) are noise for a script; its critical messages are not.
void QuietHandler(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtCriticalMsg || type == QtFatalMsg)
    std::fprintf(stderr, "orvane-plot: %s\n", message.toLocal8Bit().constData());
}

}  // namespace

int main(int argc, char** argv) {
  constexpr int kFixed = 6 + static_cast<int>(orvane::kCellInputs.size());
  if (argc < kFixed) {
    std::fprintf(stderr, "orvane-plot: run by orvane-cli plot (orvane-cli plot --help)\n");
    return 2;
  }
  const std::vector<std::string> args(argv + 1, argv + argc);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qInstallMessageHandler(QuietHandler);
  int qtArgc = 1;
  orvane::Application app(qtArgc, argv);

  const QString file = QString::fromLocal8Bit(args[0].c_str());
  const int dpi = std::atoi(args[1].c_str());
  const bool semilog = args[2] == "1";
  orvane::SetDecimalSeparator(args[3].empty() ? '.' : args[3][0]);
  const QString fitFile = QString::fromLocal8Bit(args[4].c_str());
  std::optional<orvane::ParameterSeries> series;
  if (static_cast<int>(args.size()) > kFixed - 1) {
    series.emplace();
    series->input = std::stoul(args[kFixed - 1]);
    for (std::size_t i = kFixed; i < args.size(); ++i)
      series->values.push_back(std::strtod(args[i].c_str(), nullptr));
  }

  orvane::MainWindow window;
  for (std::size_t i = 0; i < orvane::kCellInputs.size(); ++i) {
    auto* field = window.findChild<QLineEdit*>(QStringLiteral("Edit%1").arg(i + 1));
    if (field == nullptr) return Fail(QStringLiteral("the window has no input fields")), 1;
    field->setText(QString::fromStdString(args[5 + i]));
  }
  orvane::ExactView& view = *window.exactView();
  view.setSemilog(semilog);
  view.setSeries(series);
  view.open();

  // A box the window would show (a fault of the sweep) is reported and
  // closed: nobody is there to press OK.
  bool boxed = false;
  QTimer boxes;
  QObject::connect(&boxes, &QTimer::timeout, [&boxed] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      Fail(box->text());
      boxed = true;
      box->close();
    }
  });
  boxes.start(20);
  QEventLoop loop;
  QObject::connect(&window, &orvane::MainWindow::sweepFinished, &loop, &QEventLoop::quit);
  // With a measured curve the window fits it (the fields take the fitted
  // values) and runs Execute itself; a file it cannot read or fit is its
  // box, reported above.
  if (fitFile.isEmpty())
    window.execute();
  else
    window.openMeasuredData(fitFile);
  if (window.SweepRunning()) loop.exec();
  QApplication::processEvents();
  if (!fitFile.isEmpty() && boxed) return 1;

  if (!view.reasonText().isEmpty()) {
    QString reason = view.reasonText();
    reason.replace(QStringLiteral("厳密解はありません: "), QStringLiteral("no exact solution: "));
    Fail(reason);
    return 1;
  }
  if (!view.saveImage(file, dpi,
                      fitFile.isEmpty() ? nullptr : window.fitReport()->residualChart())) {
    Fail(QStringLiteral("cannot write '%1'").arg(file));
    return 1;
  }
  return 0;
}
