// ファイル > 測定データを開く… under the offscreen platform: a measured curve
// fitted with the S and T of the fields, the fitted parameters written back,
// the measured points in the exact view; each failure one error box with the
// fields left as they were.
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "application.h"
#include "exact_chart.h"
#include "exact_view.h"
#include "main_window.h"
#include "orvane/cell_inputs.h"
#include "orvane/exceptions.h"
#include "orvane/fit.h"
#include "orvane/measured_curve.h"
#include "orvane/number_text.h"
#include "pixels.h"
#include "support/cells.h"
#include "support/measured_curves.h"

using orvane::CellParameters;
using orvane::ExactChart;
using orvane::MainWindow;
using orvane::testing_support::CountPixels;
using orvane::testing_support::TempFile;

namespace {

// A cell unlike the window's defaults, with the default S and T.
constexpr CellParameters kMeasuredCell = orvane::testing_support::With(
    {{&CellParameters::Jo, 1e-12}, {&CellParameters::Rs, 2.5}, {&CellParameters::n, 1.2}});

// What FitCell says about a CSV text for the default S and T.
orvane::FitResult DirectFit(const std::string& csv) {
  return orvane::FitCell(orvane::ReadMeasuredCurve(csv, false), orvane::FitKnown{0.5, 300, {}});
}

// The texts of the modal boxes that opened while `action` ran, each closed
// as soon as it showed.
QStringList BoxesDuring(const std::function<void()>& action) {
  QStringList texts;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&texts] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) return;
    texts << box->text();
    box->button(QMessageBox::Ok)->click();
  });
  poll.start(10);
  action();
  QTest::qWait(50);  // a box that would follow late
  return texts;
}

}  // namespace

class MeasuredDataTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<MainWindow> form;

  QLineEdit* Edit(int i) const { return form->findChild<QLineEdit*>(QString("Edit%1").arg(i)); }
  QStringList Inputs() const {
    QStringList t;
    for (int i = 1; i <= 7; ++i) t << Edit(i)->text();
    return t;
  }
  // Opens the file and waits for the sweep it started, if any.
  QStringList Open(const std::string& path) {
    QSignalSpy finished(form.get(), &MainWindow::sweepFinished);
    const QStringList boxes =
        BoxesDuring([&] { form->openMeasuredData(QString::fromStdString(path)); });
    if (form->SweepRunning()) [&] { QVERIFY(finished.wait(60000)); }();
    return boxes;
  }

 private slots:
  void initTestCase() { orvane::SetDecimalSeparator('.'); }
  void init() {
    form = std::make_unique<MainWindow>();
    form->show();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
  }
  void cleanup() {
    form.reset();
    orvane::SetDecimalSeparator('.');
  }

  // A fit with warnings still fills the fields; the exact view lists the
  // warnings in Japanese with their figures, and the next Execute clears
  // them.
  void listsTheWarnings() {
    CellParameters module = kMeasuredCell;
    module.n = 36 * kMeasuredCell.n;  // a 36-cell module read as one cell
    const std::string csv = orvane::testing_support::SyntheticCurveCsv(module);
    const orvane::FitResult fit = DirectFit(csv);
    QVERIFY2(fit.ok(), fit.reason.c_str());
    QCOMPARE(fit.warnings.size(), std::size_t{1});
    const TempFile file(csv);
    QCOMPARE(Open(file.path()), QStringList());
    const QString text = form->exactView()->fitWarningsText();
    QVERIFY2(text.startsWith(QStringLiteral("・セル 1 個あたりの n = 43.2 が 0.8〜3 の外です")),
             qPrintable(text));
    QVERIFY(form->exactView()->findChild<QLabel*>("FitWarnings")->isVisible());
    form->exactView()->follow(kMeasuredCell);
    QCOMPARE(form->exactView()->fitWarningsText(), QString());
  }

  void menuItemBeforeExit() {
    const QList<QAction*> items = form->findChild<QMenu*>("File1")->actions();
    QVERIFY(items.size() >= 2);
    QCOMPARE(items.first()->text(), QString("測定データを開く…"));
    QCOMPARE(items.first()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
    QCOMPARE(items.last()->objectName(), QString("Exit1"));
  }

  // The five fitted texts convert back to FitCell's doubles, under the
  // field's separator; S and T stay; the sweep and the exact view follow,
  // with the measured points; a later Execute drops them.
  void fillsTheFieldsAndShowsThePoints() {
    const std::string csv = orvane::testing_support::SyntheticCurveCsv(kMeasuredCell);
    const orvane::FitResult fit = DirectFit(csv);
    QVERIFY2(fit.ok(), fit.reason.c_str());
    const TempFile file(csv);
    orvane::SetDecimalSeparator(',');
    Edit(1)->setText("0,5");
    QCOMPARE(Open(file.path()), QStringList());
    for (std::size_t i = 0; i < orvane::kCellInputs.size(); ++i) {
      const std::string text = Edit(static_cast<int>(i) + 1)->text().toStdString();
      const double value = orvane::ParseInput(text);
      QCOMPARE(value, fit.cell.*orvane::kCellInputs[i].member);
      const double truth = kMeasuredCell.*orvane::kCellInputs[i].member;
      QVERIFY2(std::abs(value - truth) <= 1e-4 * truth, text.c_str());
    }
    QCOMPARE(Edit(1)->text(), QString("0,5"));
    QCOMPARE(Edit(7)->text(), QString("300"));
    QVERIFY(Edit(8)->text() != " ");  // the sweep's Voc

    orvane::ExactView* view = form->exactView();
    QVERIFY(view->isVisible());
    QCOMPARE(view->measuredPointCount(), std::size_t{60});
    QCOMPARE(view->fitWarningsText(), QString());  // a clean curve
    auto* chart = view->findChild<ExactChart*>("IVChart");
    QCOMPARE(chart->measuredCount(), std::size_t{60});
    QVERIFY(QTest::qWaitForWindowExposed(view));
    QVERIFY(CountPixels(chart->grab().toImage(), QColor(ExactChart::kMeasuredColour)) > 100);
    // Saved as CSV, the measured points have rows of their own in the tidy
    // table, with the fitted current and the residual; the fit's parameters
    // with their standard errors head the file.
    QTemporaryDir dir;
    QVERIFY(view->saveCsv(dir.filePath("fit.csv")));
    QFile saved(dir.filePath("fit.csv"));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(saved.readAll()).trimmed().split('\n');
    QVERIFY(
        lines.filter(QRegularExpression("^# Rs = [-0-9.e]+ \\+- [-0-9.e]+ \\[ohm\\]$")).size() ==
        1);
    QVERIFY(lines.filter(QRegularExpression("^# rms_residual = ")).size() == 1);
    int measured = 0;
    for (const QString& line : lines) {
      const QStringList cells = line.split(',');
      if (line.startsWith('#') || cells.size() != 7 || cells[4].isEmpty() || cells[0] == "V")
        continue;
      ++measured;
      QVERIFY(!cells[5].isEmpty());
      QVERIFY(std::abs(cells[4].toDouble() - cells[5].toDouble() - cells[6].toDouble()) < 1e-15);
    }
    QCOMPARE(measured, 60);
    if (const QByteArray path = qgetenv("ORVANE_SCREENSHOT"); !path.isEmpty()) {
      view->grab().save(QString::fromLocal8Bit(path).replace(".png", "-measured.png"));
    }

    QSignalSpy finished(form.get(), &MainWindow::sweepFinished);
    QTest::mouseClick(form->findChild<QPushButton*>("Button1"), Qt::LeftButton);
    if (form->SweepRunning()) QVERIFY(finished.wait(60000));
    QCOMPARE(view->measuredPointCount(), std::size_t{0});
    QCOMPARE(chart->measuredCount(), std::size_t{0});
  }

  // One box each, with the reason; the fields as they were, no sweep, no
  // exact view.
  // A tracer's file (tab-separated, mA, generated current positive) gives
  // the fields its plain twin gives, and the reader's report shows beside
  // the window without blocking it.
  void readsALabsFileAndShowsTheReport() {
    const std::string twin = orvane::testing_support::SyntheticCurveCsv(kMeasuredCell);
    std::string lab = "U [V]\tI [mA]\r\n";
    const std::vector<orvane::MeasuredPoint> points = orvane::ReadMeasuredCurve(twin, false);
    for (const orvane::MeasuredPoint& p : points) {
      // 17 digits read back as the same double; in mA the exponent moves by 3.
      char current[40];
      std::snprintf(current, sizeof current, "%.16e", -p.I);
      const std::string I(current);
      const std::size_t e = I.find('e');
      lab += orvane::testing_support::CsvNumber(p.V) + "\t" + I.substr(0, e) + "e" +
             std::to_string(std::stoi(I.substr(e + 1)) + 3) + "\r\n";
    }
    const TempFile twinFile(twin), labFile(lab);
    QCOMPARE(Open(twinFile.path()), QStringList());
    const QStringList fromTwin = Inputs();
    QCOMPARE(Open(labFile.path()), QStringList());
    QCOMPARE(Inputs(), fromTwin);
    QMessageBox* box = form->readerReportBox();
    QVERIFY(box != nullptr && box->isVisible());
    QCOMPARE(box->text(), QString("60 点を読み込みました (2–61 行目, UTF-8, 区切り: タブ)\n"
                                  "電圧: 1 列目 'U [V]' [V]\n"
                                  "電流: 2 列目 'I [mA]' [mA]\n"
                                  "符号: 反転しました (電圧とともに電流が減少)"));
  }

  void failuresShowOneBoxAndKeepTheFields() {
    const std::string few = orvane::testing_support::SyntheticCurveCsv(kMeasuredCell, 5);
    const std::string dark = orvane::testing_support::DarkCurveCsv(kMeasuredCell);
    QCOMPARE(DirectFit(few).failure, orvane::FitFailure::TooFewPoints);
    QCOMPARE(DirectFit(dark).failure, orvane::FitFailure::NoIlluminatedQuadrant);
    const TempFile badRow("V,I\n0,-0.005\n# a note\n0.1,x\n"), fewFile(few), darkFile(dark),
        good(orvane::testing_support::SyntheticCurveCsv(kMeasuredCell));
    const auto name = [](const TempFile& f) {
      return QString::fromStdString(f.path()).section('/', -1);
    };
    const struct {
      std::string path;
      QString S;
      QString box;  // the whole text, or its start when it ends in "…"
    } cases[] = {
        {badRow.path(), "0.5",
         "測定データを読み込めません: " + name(badRow) + ": line 4: I: not a number: 'x'"},
        // too few points for the reader to tell the sign
        {fewFile.path(), "0.5",
         "測定データを読み込めません: " + name(fewFile) +
             ": line 2: cannot tell the sign convention from 5 points (fewer than 6): give "
             "--sign=as-is or --sign=flip"},
        {darkFile.path(), "0.5",
         "測定データにセルを合わせられません: " + QString::fromStdString(DirectFit(dark).reason)},
        {"/nonexistent/curve.csv", "0.5", "測定データを読み込めません: curve.csv: …"},
        {good.path(), "abc", "'abc' は浮動小数点数ではありません."},  // as Execute shows it
    };
    for (const auto& c : cases) {
      Edit(1)->setText(c.S);
      const QStringList before = Inputs();
      const QStringList boxes = Open(c.path);
      QCOMPARE(boxes.size(), 1);
      if (c.box.endsWith("…")) {
        QVERIFY2(boxes[0].startsWith(c.box.chopped(1)), qPrintable(boxes[0]));
      } else {
        QCOMPARE(boxes[0], QString::fromStdString(orvane::ErrorBoxText(c.box.toStdString())));
      }
      QCOMPARE(Inputs(), before);
      QVERIFY(!form->SweepRunning());
      QVERIFY(!form->exactView()->isVisible());
      QCOMPARE(Edit(8)->text(), QString(" "));
    }
  }

  // A long fit (200,000 points take seconds) runs while the window paints;
  // Esc, pressed as soon as the fit has started, cancels it: no box, the
  // fields as they were, no sweep.
  void escCancelsALongFit() {
    const TempFile big(orvane::testing_support::SyntheticCurveCsv(kMeasuredCell, 200000));
    const QStringList before = Inputs();
    QTimer::singleShot(0, form.get(), [this] { QTest::keyClick(form.get(), Qt::Key_Escape); });
    QCOMPARE(Open(big.path()), QStringList());
    QCOMPARE(Inputs(), before);
    QVERIFY(!form->SweepRunning());
    QVERIFY(!form->exactView()->isVisible());
  }
};

int main(int argc, char** argv) {
  orvane::Application app(argc, argv);
  MeasuredDataTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "measured_data_test.moc"
