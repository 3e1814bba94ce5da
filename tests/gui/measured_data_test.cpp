// ファイル > 測定データを開く… under the offscreen platform: a measured curve
// fitted with the S and T of the fields, the fitted parameters written back
// rounded to their errors, the measured points in the exact view, the fit
// report beside it; each failure one Japanese error box with the fields left
// as they were; undo, and the busy bar with Esc.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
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
#include "fit_options_dialog.h"
#include "fit_report.h"
#include "main_window.h"
#include "orvane/cell_inputs.h"
#include "orvane/exceptions.h"
#include "orvane/fit.h"
#include "orvane/measured_curve.h"
#include "orvane/number_text.h"
#include "orvane/rounded_value.h"
#include "pixels.h"
#include "support/cells.h"
#include "support/measured_curves.h"
#include "support/synthetic_curves.h"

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
  void initTestCase() {
    orvane::SetDecimalSeparator('.');
    // The dialog's remembered choices in a folder of the tests' own.
    QStandardPaths::setTestModeEnabled(true);
    QSettings().clear();
  }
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

  // The five fitted texts, rounded to their errors' precision and shortened
  // to show whole in the fields (a noise-free curve's errors would take a
  // dozen digits), convert back to FitCell's doubles within the digits shown,
  // under the field's separator; S and T stay; the sweep and the exact view
  // follow, with the measured points; a later Execute drops them.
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
      const double fitted = fit.cell.*orvane::kCellInputs[i].member;
      QVERIFY2(std::abs(value - fitted) <= 1e-5 * fitted, text.c_str());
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
    orvane::FitReport* report = form->fitReport();
    QVERIFY(report->isVisible());
    QCOMPARE(report->readerText(), QString("読み込み: 60 点を読み込みました (2–61 行目, UTF-8, "
                                           "区切り: タブ)\n"
                                           "電圧: 1 列目 'U [V]' [V]\n"
                                           "電流: 2 列目 'I [mA]' [mA]\n"
                                           "符号: 反転しました (電圧とともに電流が減少)"));
  }

  // One box each, wholly Japanese, with the place at fault; the fields as
  // they were, no sweep, no exact view, nothing to undo.
  void failuresShowOneJapaneseBoxAndKeepTheFields() {
    const std::string few = orvane::testing_support::SyntheticCurveCsv(kMeasuredCell, 5);
    const std::string dark = orvane::testing_support::DarkCurveCsv(kMeasuredCell);
    QCOMPARE(DirectFit(few).failure, orvane::FitFailure::TooFewPoints);
    QCOMPARE(DirectFit(dark).failure, orvane::FitFailure::NoIlluminatedQuadrant);
    std::string flat = "V,I\n";
    for (int k = 0; k < 20; ++k) flat += std::to_string(0.01 * k) + ",-0.005\n";
    const TempFile badRow("V,I\n0,-0.005\n# a note\n0.1,x\n"), fewFile(few), darkFile(dark),
        good(orvane::testing_support::SyntheticCurveCsv(kMeasuredCell)), empty("# nothing\n"),
        noVoltage("A,B\n1,2\n3,4\n"), emptyField("V,I\n0,-0.005\n0.1\n0.2,-0.004\n"),
        quote("V,I\n0,-0.005\n0.1,\"-0.005\n0.2,-0.004\n"), flatFile(flat),
        volts("V,I\n0,-0.005\n300,-0.004\n600,0.001\n"), badUnits("V,I [A]\n0,-0.005\n0.1,inf\n");
    const auto name = [](const TempFile& f) {
      return QString::fromStdString(f.path()).section('/', -1);
    };
    const QString unreadable = "測定データを読み込めません: ";
    const struct {
      std::string path;
      QString S;
      QString box;  // the whole text, or its start when it ends in "…"
    } cases[] = {
        {badRow.path(), "0.5", unreadable + name(badRow) + ": 4 行目: I が数値ではありません: 'x'"},
        {fewFile.path(), "0.5",
         unreadable + name(fewFile) +
             ": 2 行目: 5 点 (6 点未満) では電流の符号の向きが分かりません: "
             "符号を「そのまま」か「反転」にしてください"},
        {empty.path(), "0.5",
         unreadable + name(empty) +
             ": 2 行目: データがありません: 数値が 2 つ以上並んだ行が 1 行もありません"},
        {noVoltage.path(), "0.5",
         unreadable + name(noVoltage) + ": 1 行目: 見出しに電圧の列がありません ('A'、'B'): …"},
        {emptyField.path(), "0.5", unreadable + name(emptyField) + ": 3 行目: I の欄がありません"},
        {quote.path(), "0.5",
         unreadable + name(quote) + ": 3 行目: 引用符で始まる欄が閉じていません"},
        {flatFile.path(), "0.5",
         unreadable + name(flatFile) + ": 2 行目: 電流に雑音を超える電圧との傾向がなく…"},
        {volts.path(), "0.5",
         unreadable + name(volts) +
             ": 4 行目: 電圧に単位がなく、値が 600 まであります: V か mV か分かりません"},
        {badUnits.path(), "0.5",
         unreadable + name(badUnits) + ": 3 行目: I が有限の数ではありません: 'inf'"},
        {darkFile.path(), "0.5",
         "測定データにセルを合わせられません: V > 0 かつ I < 0 の点がありません: 暗状態の曲線か、"
         "符号の向きが逆です"},
        {"/nonexistent/curve.csv", "0.5", unreadable + "curve.csv: ファイルがありません"},
        {"/tmp", "0.5", unreadable + "tmp: フォルダーです"},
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
      // No English word of the reader's or the fit's in the box (the
      // file's name, the field's text and the file's quoted texts aside).
      static const QRegularExpression english("[A-Za-z]{3,}");
      const QString rest = QString(boxes[0])
                               .remove(QFileInfo(QString::fromStdString(c.path)).fileName())
                               .remove(c.S)
                               .remove(QRegularExpression("'[^']*'"));
      QVERIFY2(!english.match(rest).hasMatch(), qPrintable(boxes[0]));
      QCOMPARE(Inputs(), before);
      QVERIFY(!form->SweepRunning());
      QVERIFY(!form->exactView()->isVisible());
      QVERIFY(!form->fitReport()->isVisible());
      QVERIFY(!form->findChild<QAction*>("Undo1")->isEnabled());
      QCOMPARE(Edit(8)->text(), QString(" "));
    }
  }

  // The report for a table of curves: each parameter's value rounded to its
  // error (RoundToError, as the fields take it), the error, the correlated
  // one, the unit, full precision and the marks; the RMS and the points; the
  // reader's sign; the warnings in Japanese. The fields show their whole
  // texts, which convert back to within the errors shown; the exports are
  // the command-line tool's records at full precision.
  void reportsATableOfCurves() {
    using orvane::FitParameter;
    using orvane::FitReport;
    namespace ts = orvane::testing_support;
    const auto csvOf = [](const std::vector<orvane::MeasuredPoint>& points, bool pv) {
      std::string csv = "V,I\n";
      for (const auto& p : points)
        csv += ts::CsvNumber(p.V) + ',' + ts::CsvNumber(pv ? -p.I : p.I) + '\n';
      return csv;
    };
    ts::SeededRandom rng(25);
    CellParameters good = kMeasuredCell;
    good.Rsh = 2000;  // a shunt current well above the noise
    CellParameters highRsh = kMeasuredCell;
    highRsh.Rsh = 1e9;  // the shunt current far below the noise
    const struct {
      const char* name;
      std::string csv;
      bool flipped;
      QString undetermined;  // the parameter marked 未定, empty for none, "?" unchecked
      QString warning;       // a part of a warning the report must list, or empty
    } cases[] = {
        {"good", csvOf(ts::MakeCurve(good, 120, 1e-3, rng).points, false), false, "", ""},
        {"undetermined Rsh", csvOf(ts::MakeCurve(highRsh, 120, 1e-3, rng).points, false), false,
         "Rsh", ""},
        {"flipped sign", csvOf(ts::MakeCurve(good, 120, 1e-3, rng).points, true), true, "",
         "電流が電圧とともに"},
        {"drifting irradiance", csvOf(ts::MakeDriftCurve(good, 120, 0.15, 2e-4, rng).points, false),
         false, "?", "照度の変化かヒステリシスでは?"},  // a model that cannot follow
    };
    for (const auto& c : cases) {
      const QByteArray label = c.name;
      orvane::ReadCurveOptions options;
      options.S = 0.5;
      const orvane::CurveReading reading = orvane::ReadCurve(c.csv, options);
      const orvane::FitResult fit = orvane::FitCell(reading.points, orvane::FitKnown{0.5, 300, {}});
      QVERIFY2(fit.ok(), (label + ": " + fit.reason.c_str()).constData());
      const TempFile file(c.csv);
      QCOMPARE(Open(file.path()), QStringList());
      FitReport* report = form->fitReport();
      QVERIFY2(report->isVisible(), label);
      for (std::size_t k = 0; k < orvane::kFitParameterCount; ++k) {
        const auto p = static_cast<FitParameter>(k);
        const double value = fit.cell.*orvane::kFitParameterMembers[k];
        const orvane::RoundedValue r = orvane::RoundToError(value, fit.standardError[k]);
        const QString name = QString::fromUtf8(orvane::kFitParameterNames[k].data());
        QCOMPARE(report->cellText(p, FitReport::kValue), QString::fromStdString(r.value));
        QCOMPARE(report->cellText(p, FitReport::kError), "± " + QString::fromStdString(r.error));
        QCOMPARE(report->cellText(p, FitReport::kCorrelatedError),
                 "± " + QString::fromStdString(
                            orvane::RoundToError(value, fit.correlatedStandardError[k]).error));
        QCOMPARE(report->cellText(p, FitReport::kFullValue),
                 QString::fromStdString(orvane::FormatInput(value)));
        QCOMPARE(report->cellText(p, FitReport::kNote), r.determined ? QString() : QString("未定"));
        if (c.undetermined != "?")
          QVERIFY2(r.determined == (name != c.undetermined), qPrintable(label + " " + name));
        // The field: its whole text shows, and reads back within the error
        // (or the digits the field has room for).
        QLineEdit* field =
            Edit(static_cast<int>(orvane::InputIndex(orvane::kFitParameterMembers[k])) + 1);
        QVERIFY2(
            field->fontMetrics().horizontalAdvance(field->text()) <= orvane::FieldTextRoom(*field),
            qPrintable(label + " " + field->text()));
        QVERIFY(orvane::FieldTextRoom(*field) < field->width());
        const double back = orvane::ParseInput(field->text().toStdString());
        const double tolerance =
            r.determined ? std::max(fit.standardError[k], 5e-6 * value) : 5e-6 * value;
        QVERIFY2(std::abs(back - value) <= tolerance, qPrintable(label + " " + field->text()));
      }
      const QString summary = report->summaryText();
      QVERIFY2(summary.contains("残差の RMS: ") && summary.contains("A (Isc の ") &&
                   summary.contains(QString("使った点: %1 / %1 点").arg(fit.residuals.size())),
               qPrintable(summary));
      QCOMPARE(report->readerText().contains("符号: 反転しました"), c.flipped);
      QVERIFY2(QString(c.warning).isEmpty() || report->warningsText().contains(QString(c.warning)),
               qPrintable(label + ": " + report->warningsText()));
      QVERIFY2(!report->warningsText().contains(QRegularExpression("[A-Za-z]{4,}")),
               qPrintable(report->warningsText()));
      if (const QByteArray shot = qgetenv("ORVANE_SCREENSHOT"); !shot.isEmpty()) {
        report->grab().save(QString::fromLocal8Bit(shot).replace(
            ".png", "-report-" + QString(c.name).replace(' ', '-') + ".png"));
      }

      // The exports: the JSON's parameters at full precision, the CSV's rows.
      QTemporaryDir dir;
      QVERIFY(report->saveJson(dir.filePath("fit.json")));
      QVERIFY(report->saveCsv(dir.filePath("fit.csv")));
      QFile json(dir.filePath("fit.json")), csv(dir.filePath("fit.csv"));
      QVERIFY(json.open(QIODevice::ReadOnly) && csv.open(QIODevice::ReadOnly));
      const QJsonObject record = QJsonDocument::fromJson(json.readAll()).object();
      QCOMPARE(record["parameters"].toObject()["Rsh"].toDouble(), fit.cell.Rsh);
      QCOMPARE(record["reader"].toObject()["sign_flipped"].toBool(), c.flipped);
      const QStringList rows = QString::fromUtf8(csv.readAll()).trimmed().split('\n');
      QCOMPARE(rows.first(), QString("V,I,I_fit,residual"));
      QCOMPARE(rows.size(), 121);
    }
  }

  // 編集 > 元に戻す (Ctrl+Z) puts back the seven inputs a fit overwrote, once.
  void undoRestoresTheInputsBeforeTheFit() {
    QAction* undo = form->findChild<QAction*>("Undo1");
    QVERIFY(!undo->isEnabled());
    const QList<QAction*> menus = form->findChild<QMenuBar*>("MainMenu1")->actions();
    QCOMPARE(menus.size(), 4);
    QCOMPARE(menus[1]->text(), QString("編集"));
    QCOMPARE(undo->text(), QString("元に戻す"));
    Edit(2)->setText("2e-12");
    const QStringList before = Inputs();
    const TempFile file(orvane::testing_support::SyntheticCurveCsv(kMeasuredCell));
    QCOMPARE(Open(file.path()), QStringList());
    QVERIFY(Inputs() != before);
    QVERIFY(undo->isEnabled());
    // From the report, where the focus is after a fit, and from the window.
    QTest::keyClick(form->fitReport(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(Inputs(), before);
    QVERIFY(!undo->isEnabled());
    QCOMPARE(Open(file.path()), QStringList());
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    Edit(1)->setFocus();
    QTest::keyClick(Edit(1), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(Inputs(), before);
    QVERIFY(!undo->isEnabled());
    // With nothing to undo, Ctrl+Z is the field's own undo again.
    QTest::keyClicks(Edit(1), "7");
    QTest::keyClick(Edit(1), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(Inputs(), before);
  }

  // The dialog before a fit: held values start from the fields, a value
  // box is live only while its parameter is held; the choices are
  // remembered; the fit follows them (a held Rs stays, marked 固定; the sign
  // as in the file fails on a curve in the other convention); a text that
  // does not convert is one box naming the dialog's field.
  void fitChoicesFromTheDialog() {
    using orvane::FitChoices;
    std::array<QString, orvane::kFitParameterCount> fields = {"1e-13", "0.01", "10", "50000", "1"};
    orvane::FitOptionsDialog dialog(form.get(), FitChoices{}, fields);
    auto* heldRs = dialog.findChild<QLineEdit*>("HeldRs");
    QCOMPARE(heldRs->text(), QString("10"));
    QVERIFY(!heldRs->isEnabled());
    dialog.findChild<QCheckBox*>("HoldRs")->setChecked(true);
    QVERIFY(heldRs->isEnabled());
    heldRs->setText("2.5");
    dialog.findChild<QComboBox*>("SignChoice")->setCurrentIndex(1);
    if (const QByteArray shot = qgetenv("ORVANE_SCREENSHOT"); !shot.isEmpty())
      dialog.grab().save(QString::fromLocal8Bit(shot).replace(".png", "-dialog.png"));
    // Qt's own texts in Japanese (qtbase_ja of qt6-translations-l10n).
    QCOMPARE(dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->text(),
             QString("キャンセル"));
    const FitChoices chosen = dialog.choices();
    QVERIFY(chosen.hold[2] && chosen.heldValue[2] == "2.5");
    QCOMPARE(chosen.sign, orvane::CurveSign::AsIs);
    orvane::RememberFitChoices(chosen);
    QVERIFY(orvane::RememberedFitChoices() == chosen);

    FitChoices holdRs;
    holdRs.hold[2] = true;
    holdRs.heldValue[2] = "2.5";
    // (The curve in the other convention stops short of Voc: as it is, no
    // point lies in the generating quadrant.)
    const TempFile plain(orvane::testing_support::SyntheticCurveCsv(kMeasuredCell)),
        pv(orvane::testing_support::SyntheticCurveCsv(kMeasuredCell, 60, true, -0.05));
    QCOMPARE(
        BoxesDuring([&] { form->openMeasuredData(QString::fromStdString(plain.path()), holdRs); }),
        QStringList());
    QCOMPARE(Edit(4)->text(), QString("2.5"));
    QCOMPARE(form->fitReport()->cellText(orvane::FitParameter::Rs, orvane::FitReport::kNote),
             QString("固定"));
    QCOMPARE(form->fitReport()->cellText(orvane::FitParameter::Rs, orvane::FitReport::kError),
             QString());
    // Closed, the report opens again from 表示 > フィットの結果.
    form->fitReport()->close();
    form->findChild<QAction*>("FitReport1")->trigger();
    QVERIFY(form->fitReport()->isVisible());
    QTest::qWait(50);
    const auto boxFor = [&](const std::string& path, const FitChoices& c) {
      form->fitReport()->hide();
      const QStringList boxes =
          BoxesDuring([&] { form->openMeasuredData(QString::fromStdString(path), c); });
      return boxes.size() == 1 ? boxes[0] : boxes.join('|');
    };
    FitChoices asIs;
    asIs.sign = orvane::CurveSign::AsIs;
    FitChoices badNs;
    badNs.Ns = "1.5";
    FitChoices badHeld = holdRs;
    badHeld.heldValue[2] = "abc";
    FitChoices badRange;
    badRange.window = FitChoices::Window::Range;
    badRange.from = "0.5";
    badRange.to = "0.1";
    const struct {
      FitChoices choices;
      QString box;
    } cases[] = {
        {asIs,
         "測定データにセルを合わせられません: V > 0 かつ I < 0 の点がありません: "
         "暗状態の曲線か、符号の向きが逆です"},
        {badNs, "Ns は 1 から 1000000 までの整数です: 1.5"},
        {badHeld, "Rs の固定値: 'abc' は浮動小数点数ではありません."},
        {badRange, "範囲の下限 0.5 V が上限 0.1 V 以上です"},
    };
    for (const auto& c : cases) {
      const QStringList before = Inputs();
      QCOMPARE(boxFor(pv.path(), c.choices),
               QString::fromStdString(orvane::ErrorBoxText(c.box.toStdString())));
      QCOMPARE(Inputs(), before);
    }
  }

  // A long fit (200,000 points take seconds) runs while the window paints,
  // the progress bar busy with 「フィット中… Esc で中止」 on it; Esc cancels
  // it: no box, the fields as they were, no sweep, the bar as before.
  void escCancelsALongFit() {
    const TempFile big(orvane::testing_support::SyntheticCurveCsv(kMeasuredCell, 200000));
    const QStringList before = Inputs();
    auto* bar = form->findChild<QProgressBar*>("ProgressBar1");
    QCOMPARE(form->busyText(), QString());
    QString busy;
    int busyMaximum = -1;
    QTimer::singleShot(0, form.get(), [&] {
      busy = form->busyText();
      busyMaximum = bar->maximum();
      if (const QByteArray shot = qgetenv("ORVANE_SCREENSHOT"); !shot.isEmpty())
        form->grab().save(QString::fromLocal8Bit(shot).replace(".png", "-fitting.png"));
      QTest::keyClick(form.get(), Qt::Key_Escape);
    });
    QCOMPARE(Open(big.path()), QStringList());
    QCOMPARE(busy, QString("フィット中… Esc で中止"));
    QCOMPARE(busyMaximum, 0);
    QCOMPARE(form->busyText(), QString());
    QCOMPARE(bar->maximum(), 1000);
    QCOMPARE(Inputs(), before);
    QVERIFY(!form->SweepRunning());
    QVERIFY(!form->exactView()->isVisible());
    QVERIFY(!form->fitReport()->isVisible());
  }
};

int main(int argc, char** argv) {
  orvane::Application app(argc, argv);
  MeasuredDataTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "measured_data_test.moc"
