// The desktop program under the offscreen platform: the main window's
// start-up state, Execute, Clear, the error box, the keyboard, the About
// box, the chart's labels and a picture of the window after a calculation.
#include <QApplication>
#include <QFontInfo>
#include <QFrame>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "about_dialog.h"
#include "application.h"
#include "chart_widget.h"
#include "main_window.h"
#include "orvane/cell_inputs.h"
#include "orvane/exceptions.h"
#include "orvane/number_text.h"
#include "orvane/trace.h"
#include "sweep_trace_reader.h"

using orvane::ChartWidget;
using orvane::MainWindow;
using orvane::ResultId;
using orvane::testing_support::ReadSweepTrace;
using orvane::testing_support::TraceEvent;

namespace {

const QStringList kDefaultInputs = {"0.5", "1e-13", "0.01", "10", "50000", "1", "300"};
const QStringList kDefaultResults = {"0.66",     "0.005",     "0.002512", "0.761413",
                                     "5.024824", "15.186029", "50000"};
const QStringList kBlankResults(7, " ");

// The families the texts of a window's labels and buttons are drawn in.
QStringList Typefaces(const QWidget* window) {
  QStringList families;
  for (const QWidget* w : window->findChildren<QWidget*>()) {
    if (qobject_cast<const QLabel*>(w) == nullptr &&
        qobject_cast<const QAbstractButton*>(w) == nullptr)
      continue;
    const QString family = QFontInfo(w->font()).family();
    if (!families.contains(family)) families << family;
  }
  return families;
}

// One error box as the user saw it.
struct BoxSeen {
  QString text;
  QString caption;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  int buttonCount = 0;
  bool okOnly = false;
  Qt::TextFormat format = Qt::AutoText;
  QStringList typefaces;
};

// Closes every modal message box as soon as it shows, recording what it
// said. Lives for the duration of one test step.
class BoxCloser : public QObject {
 public:
  BoxCloser() {
    connect(&timer_, &QTimer::timeout, this, &BoxCloser::Poll);
    timer_.start(10);
  }
  std::vector<BoxSeen> boxes;

 private:
  void Poll() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) return;
    BoxSeen seen;
    seen.text = box->text();
    seen.caption = box->windowTitle();
    seen.icon = box->icon();
    seen.buttonCount = static_cast<int>(box->buttons().size());
    seen.okOnly = box->standardButtons() == QMessageBox::Ok;
    seen.format = box->textFormat();
    seen.typefaces = Typefaces(box);
    boxes.push_back(seen);
    if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
      ok->click();
    } else {
      box->close();
    }
  }
  QTimer timer_;
};

// A window that notes which inputs Execute read, in order.
class RecordingForm : public MainWindow {
 public:
  mutable std::vector<std::size_t> read;
  QString ReadInput(std::size_t input) const override {
    read.push_back(input);
    return MainWindow::ReadInput(input);
  }
};

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<RecordingForm> form;
  orvane::AboutDialog* about = nullptr;

  QLineEdit* Edit(int i) const { return form->findChild<QLineEdit*>(QString("Edit%1").arg(i)); }
  QPushButton* Button(int i) const {
    return form->findChild<QPushButton*>(QString("Button%1").arg(i));
  }
  QProgressBar* Progress() const { return form->findChild<QProgressBar*>("ProgressBar1"); }
  ChartWidget* Chart() const { return form->findChild<ChartWidget*>("Chart1"); }
  int Points() const { return static_cast<int>(Chart()->Series().Count()); }
  QStringList Inputs() const {
    QStringList t;
    for (int i = 1; i <= 7; ++i) t << Edit(i)->text();
    return t;
  }
  QStringList Results() const {
    QStringList t;
    for (int i = 8; i <= 14; ++i) t << Edit(i)->text();
    return t;
  }
  void SetInputs(const QStringList& texts) {
    for (int i = 1; i <= 7; ++i) Edit(i)->setText(texts[i - 1]);
  }

  // Clicks Execute and waits until the sweep (if one started) has ended
  // and any error box it raised has been closed.
  void Execute(BoxCloser* closer = nullptr, int boxesExpected = 0) {
    QSignalSpy finished(form.get(), &MainWindow::sweepFinished);
    QTest::mouseClick(Button(1), Qt::LeftButton);
    if (form->SweepRunning()) QVERIFY(finished.wait(60000));
    if (closer != nullptr)
      QTRY_COMPARE_WITH_TIMEOUT(int(closer->boxes.size()), boxesExpected, 10000);
    QVERIFY(!form->SweepRunning());
  }

 private slots:
  void initTestCase() {
    // The tests expect "." unless they set another separator themselves.
    orvane::SetDecimalSeparator('.');
  }

  void init() {
    form = std::make_unique<RecordingForm>();
    about = form->aboutDialog();
    form->show();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
  }

  void cleanup() {
    about = nullptr;
    form.reset();
    orvane::SetDecimalSeparator('.');
    QVERIFY(QApplication::activeModalWidget() == nullptr);
  }

  void startUpState() {
    QCOMPARE(Inputs(), kDefaultInputs);
    QCOMPARE(Results(), kBlankResults);
    QCOMPARE(Progress()->value(), 0);
    QCOMPARE(Progress()->minimum(), 0);
    QCOMPARE(Progress()->maximum(), 1000);
    QCOMPARE(Points(), 0);
    // The first input has the focus with its whole text selected: typing
    // replaces it.
    QCOMPARE(QApplication::focusWidget(), Edit(1));
    QCOMPARE(Edit(1)->selectedText(), QString("0.5"));
    QTest::keyClick(form->windowHandle(), Qt::Key_7);
    QCOMPARE(Edit(1)->text(), QString("7"));

    QCOMPARE(form->windowTitle(), QString("Orvane"));
    QCOMPARE(form->pos(), QPoint(148, 100));
    QCOMPARE(form->frameGeometry().size(), QSize(583, 637));
    QCOMPARE(Chart()->geometry(), QRect(24, 216, 400, 321));
    QCOMPARE(Button(1)->geometry(), QRect(440, 216, 89, 193));
    QCOMPARE(Edit(14)->geometry(), QRect(56, 168, 121, 20));

    // Captions as designed, and the declared fonts resolve to Japanese
    // faces rather than to a font without the glyphs.
    QCOMPARE(Button(1)->text(), QString("実行"));
    QCOMPARE(Button(2)->text(), QString("クリア"));
    QCOMPARE(form->findChild<QGroupBox*>("GroupBox1")->title(), QString("入力値"));
    QCOMPARE(form->findChild<QGroupBox*>("GroupBox2")->title(), QString("結果"));
    QCOMPARE(form->findChild<QLabel*>("Label24")->text(), QString("[\u332B]"));
    QCOMPARE(form->findChild<QMenu*>("File1")->title(), QString("ファイル"));
    QCOMPARE(form->findChild<QMenu*>("Help1")->title(), QString("ヘルプ"));
    QCOMPARE(form->findChild<QAction*>("Exit1")->text(), QString("終了"));
    QCOMPARE(form->findChild<QAction*>("ver1")->text(), QString("バージョン"));
    QCOMPARE(Button(1)->font().family(), QString("ＭＳ Ｐゴシック"));
    QCOMPARE(QFontInfo(Button(1)->font()).family(), QString("IPAPGothic"));
    QCOMPARE(QFontInfo(Chart()->labelsFont()).family(), QString("IPAPMincho"));
    // The menus' popups are windows of their own, in the same typeface.
    for (const char* menu : {"File1", "Help1"})
      QCOMPARE(QFontInfo(form->findChild<QMenu*>(menu)->font()).family(), QString("IPAPGothic"));
  }

  void defaultExecute() {
    // What the controls receive, in arrival order, with the number of curve
    // points present at each moment.
    QStringList seen;
    Progress()->setValue(500);  // so that the sweep's first position shows
    connect(Progress(), &QProgressBar::valueChanged, this,
            [&](int v) { seen << QString("progress %1 @%2").arg(v).arg(Points()); });
    const char* names[] = {"Voc", "Isc", "Pmax", "FF", "u", "Roc", "Rsc"};
    for (int i = 0; i < 7; ++i) {
      connect(Edit(8 + i), &QLineEdit::textChanged, this, [&, name = names[i]](const QString& t) {
        if (t != " ") seen << QString("result %1 %2 @%3").arg(name, t).arg(Points());
      });
    }
    Execute();

    QCOMPARE(Results(), kDefaultResults);
    QCOMPARE(Progress()->value(), 990);
    QCOMPARE(Points(), 99);
    QCOMPARE(Chart()->Series().XValues().front(), -0.2);
    QCOMPARE(Chart()->Series().XValues().back(), 0.78);
    QCOMPARE(Inputs(), kDefaultInputs);

    // The same events as the sweep's own trace, in the same order (a field
    // set to the text it already holds announces nothing).
    const auto trace = ReadSweepTrace(
        orvane::SweepTrace(orvane::CellParameters{0.5, 1e-13, 0.01, 10, 50000, 1, 300}));
    QCOMPARE(Chart()->Series().XValues(), trace.V);
    QCOMPARE(Chart()->Series().YValues(), trace.I);
    QStringList expected;
    std::map<std::string, std::string> last;
    int points = 0;
    for (const TraceEvent& e : trace.events) {
      if (e.kind == TraceEvent::Kind::Point) {
        ++points;
      } else if (e.kind == TraceEvent::Kind::Progress) {
        expected << QString("progress %1 @%2").arg(e.position).arg(points);
      } else if (e.kind == TraceEvent::Kind::Result && last[e.id] != e.text) {
        expected << QString("result %1 %2 @%3")
                        .arg(QString::fromStdString(e.id), QString::fromStdString(e.text))
                        .arg(points);
        last[e.id] = e.text;
      }
    }
    QCOMPARE(seen, expected);
  }

  void clearKeepsInputsAndProgress() {
    Execute();
    QTest::mouseClick(Button(2), Qt::LeftButton);
    QCOMPARE(Results(), kBlankResults);
    QCOMPARE(Points(), 0);
    QCOMPARE(Inputs(), kDefaultInputs);
    QCOMPARE(Progress()->value(), 990);
  }

  void badTextInEdit3() {
    Execute();
    form->read.clear();
    Edit(3)->setText("abc");
    Edit(4)->setText("xyz");
    BoxCloser closer;
    Execute(&closer, 1);

    QCOMPARE(form->read, (std::vector<std::size_t>{0, 1, 2}));
    QCOMPARE(closer.boxes[0].text, QString("'abc' は浮動小数点数ではありません."));
    QCOMPARE(Points(), 0);  // the curve was emptied before reading
    QCOMPARE(Results(), kDefaultResults);
    QCOMPARE(Progress()->value(), 990);
    QCOMPARE(Edit(3)->text(), QString("abc"));
  }

  void errorBox_data() {
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("field2");  // 0: none
    QTest::addColumn<QString>("text2");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("progress");  // where the bar stands afterwards
    QTest::addColumn<int>("points");
    QTest::addColumn<double>("lastV");   // of the last point, when there is one
    QTest::addColumn<int>("untouched");  // a result field the sweep never writes; 0: none

    // Conversion failures leave everything but the curve as it was.
    QTest::newRow("not a number") << 1 << "abc" << 0 << ""
                                  << "'abc' は浮動小数点数ではありません." << 123 << 0 << 0.0 << 0;
    QTest::newRow("markup stays text")
        << 5 << "<b>x</b>" << 0 << ""
        << "'<b>x</b>' は浮動小数点数ではありません." << 123 << 0 << 0.0 << 0;
    QTest::newRow("beyond double") << 5 << "1e400" << 0 << ""
                                   << "浮動小数点数のオーバーフロー." << 123 << 0 << 0.0 << 0;
    // Faults of the sweep leave what it wrote before them.
    QTest::newRow("n = 0") << 6 << "0" << 0 << ""
                           << "0 による浮動小数点数除算." << 0 << 0 << 0.0 << 0;
    // Pmax counts generated power only, so it is still 0 when the
    // efficiency divides it by 0.1·S = 0.
    QTest::newRow("S = 0") << 1 << "0" << 0 << ""
                           << "不正な浮動小数点数演算命令." << 0 << 1 << -0.2 << 12;
    QTest::newRow("Jo = 0, T = 10") << 2 << "0" << 7 << "10"
                                    << "不正な浮動小数点数演算命令." << 670 << 67 << 0.46 << 8;
  }

  void errorBox() {
    QFETCH(int, field);
    QFETCH(QString, text);
    QFETCH(int, field2);
    QFETCH(QString, text2);
    QFETCH(QString, message);
    QFETCH(int, progress);
    QFETCH(int, points);
    QFETCH(double, lastV);
    QFETCH(int, untouched);

    // Controls hold something of their own, to see what the click changes.
    for (int i = 8; i <= 14; ++i) Edit(i)->setText(QString("old%1").arg(i));
    Progress()->setValue(123);
    form->AddCurvePoint(0.5, 0.001);
    Edit(field)->setText(text);
    if (field2 != 0) Edit(field2)->setText(text2);

    BoxCloser closer;
    Execute(&closer, 1);
    QTest::qWait(50);
    QCOMPARE(int(closer.boxes.size()), 1);
    const BoxSeen& box = closer.boxes[0];
    QCOMPARE(box.caption, qobject_cast<orvane::Application*>(qApp)->Title());
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.buttonCount, 1);
    QVERIFY(box.okOnly);
    QCOMPARE(box.format, Qt::PlainText);
    QCOMPARE(box.typefaces, QStringList{"IPAPGothic"});
    QCOMPARE(box.text, message);
    QCOMPARE(Progress()->value(), progress);
    QCOMPARE(Points(), points);
    if (points > 0) QCOMPARE(Chart()->Series().XValues().back(), lastV);
    if (untouched != 0) QCOMPARE(Edit(untouched)->text(), QString(" "));

    orvane::CellParameters p;
    try {
      p = orvane::ParseCellParameters(
          [this](std::size_t i) { return Edit(static_cast<int>(i) + 1)->text().toStdString(); });
    } catch (const orvane::Exception&) {
      for (int i = 8; i <= 14; ++i) QCOMPARE(Edit(i)->text(), QString("old%1").arg(i));
      return;
    }
    // The window shows what the sweep reported before its fault: the
    // results blanked, then the figures it wrote.
    const auto trace = ReadSweepTrace(orvane::SweepTrace(p));
    QCOMPARE(QString::fromStdString(trace.error), message);
    QCOMPARE(trace.progress, progress);
    QCOMPARE(Chart()->Series().XValues(), trace.V);
    QStringList results = kBlankResults;
    const QStringList ids = {"Voc", "Isc", "Pmax", "FF", "u", "Roc", "Rsc"};
    for (const auto& [id, value] : trace.results) {
      results[ids.indexOf(QString::fromStdString(id))] = QString::fromStdString(value);
    }
    QCOMPARE(Results(), results);
  }

  void secondExecute() {
    Execute();
    // A failed second run: figures it never reports are blank, not the
    // first run's.
    Edit(2)->setText("0");
    Edit(7)->setText("10");
    BoxCloser closer;
    Execute(&closer, 1);
    QCOMPARE(Points(), 67);
    QCOMPARE(Edit(8)->text(), QString(" "));
    QCOMPARE(Edit(11)->text(), QString(" "));
    // And a normal one after it, the curve replaced rather than extended.
    SetInputs(kDefaultInputs);
    Execute();
    Execute();
    QCOMPARE(Results(), kDefaultResults);
    QCOMPARE(Points(), 99);
    QCOMPARE(Progress()->value(), 990);
  }

  void textTypedIntoResultField() {
    Edit(8)->setFocus();
    Edit(8)->selectAll();
    QTest::keyClicks(Edit(8), "12.5");
    // Characters beyond Latin-1 arrive the way an input method commits them.
    Edit(9)->setFocus();
    QInputMethodEvent commit;
    commit.setCommitString("あいう");
    QApplication::sendEvent(Edit(9), &commit);
    QCOMPARE(Edit(8)->text(), QString("12.5"));
    QCOMPARE(Edit(9)->text(), QString(" あいう"));
    QCOMPARE(Inputs(), kDefaultInputs);

    Execute();  // never reads the result fields
    QCOMPARE(Results(), kDefaultResults);
    QTest::keyClicks(Edit(9), "x");
    QTest::mouseClick(Button(2), Qt::LeftButton);
    QCOMPARE(Results(), kBlankResults);
  }

  void tabOrder() {
    QCOMPARE(QApplication::focusWidget(), Edit(1));
    QStringList visited;
    for (int i = 0; i < 16; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      visited << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(visited, (QStringList{"Edit2", "Edit3", "Edit4", "Edit5", "Edit6", "Edit7", "Button1",
                                   "Edit8", "Edit9", "Edit10", "Edit11", "Edit12", "Edit13",
                                   "Edit14", "Button2", "Edit1"}));
    // Entered from the keyboard, a field selects its whole text.
    QCOMPARE(Edit(1)->selectedText(), QString("0.5"));
    QCOMPARE(Chart()->focusPolicy(), Qt::NoFocus);
    QCOMPARE(Progress()->focusPolicy(), Qt::NoFocus);
    // Neither button is a default button: Enter in a field runs nothing.
    QTest::keyClick(Edit(1), Qt::Key_Return);
    QVERIFY(!form->SweepRunning());
    QCOMPARE(Results(), kBlankResults);
  }

  void aboutBox() {
    Edit(8)->setText("keep");
    QPoint firstPos;
    QStringList typefaces;
    bool focusOnOk = false, openAfterEsc = false, mainBlocked = false;
    int step = 0;
    QTimer driver;
    connect(&driver, &QTimer::timeout, this, [&] {
      if (QApplication::activeModalWidget() != about) return;
      if (step == 0) {
        firstPos = about->pos();
        typefaces = Typefaces(about);
        if (const QByteArray path = qgetenv("ORVANE_SCREENSHOT"); !path.isEmpty()) {
          about->grab().save(QString::fromLocal8Bit(path).replace(".png", "-about.png"));
        }
        focusOnOk = QApplication::focusWidget() == about->findChild<QPushButton*>("OKButton");
        QTest::keyClick(about, Qt::Key_Escape);
        step = 1;
      } else if (step == 1) {
        openAfterEsc = about->isVisible();
        // A click on Clear as the window system delivers it.
        QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {},
                          Button(2)->mapTo(form.get(), Button(2)->rect().center()));
        mainBlocked = Edit(8)->text() == "keep";
        about->move(40, 50);
        step = 2;
      } else if (step == 2) {
        QTest::keyClick(about, Qt::Key_Return);
        step = 3;
      }
    });
    driver.start(20);
    form->findChild<QAction*>("ver1")->trigger();  // returns when the box closed
    QCOMPARE(step, 3);
    QCOMPARE(typefaces, QStringList{"IPAPGothic"});
    QVERIFY(!about->isVisible());
    QVERIFY(focusOnOk);
    QVERIFY(openAfterEsc);
    QVERIFY(mainBlocked);
    const QRect screen = about->screen()->geometry();
    const QSize outer = about->frameGeometry().size();
    QCOMPARE(firstPos,
             QPoint((screen.width() - outer.width()) / 2, (screen.height() - outer.height()) / 2));

    // Opened again, it is the same box, where it was left.
    QPoint secondPos;
    connect(&driver, &QTimer::timeout, this, [&] {
      if (step != 3 || QApplication::activeModalWidget() != about) return;
      secondPos = about->pos();
      about->findChild<QPushButton*>("OKButton")->click();
      step = 4;
    });
    form->findChild<QAction*>("ver1")->trigger();
    QCOMPARE(step, 4);
    QCOMPARE(secondPos, QPoint(40, 50));

    QCOMPARE(about->windowTitle(), QString("バージョン情報"));
    QCOMPARE(about->findChild<QLabel*>("ProductName")->text(), QString("Orvane"));
    QCOMPARE(about->findChild<QLabel*>("Version")->text(), QString("Version_1.00"));
    QCOMPARE(about->findChild<QLabel*>("Comments")->text(), QString("Comments\u30002003年5月29日"));
    const QPixmap icon = about->findChild<QLabel*>("ProgramIcon")->pixmap();
    QCOMPARE(icon.size(), QSize(32, 32));

    // The panel: a raised bevel inside a lowered one, a pixel each.
    auto* panel = about->findChild<QFrame*>("Panel1");
    const QImage bevel = panel->grab().toImage();
    const QColor shadow = panel->palette().color(QPalette::Dark);
    const QColor light = panel->palette().color(QPalette::Light);
    const int w = bevel.width(), h = bevel.height(), midX = w / 2, midY = h / 2;
    const std::vector<std::pair<QPoint, QColor>> rings = {
        {{0, midY}, shadow},     {{midX, 0}, shadow},     // outer: lowered
        {{w - 1, midY}, light},  {{midX, h - 1}, light},  //
        {{1, midY}, light},      {{midX, 1}, light},      // inner: raised
        {{w - 2, midY}, shadow}, {{midX, h - 2}, shadow},
    };
    for (const auto& [at, colour] : rings) QCOMPARE(bevel.pixel(at), colour.rgb());
  }

  void inputBlockedDuringSweep() {
    QSignalSpy finished(form.get(), &MainWindow::sweepFinished);
    QTest::mouseClick(Button(1), Qt::LeftButton);
    QVERIFY(form->SweepRunning());
    QCOMPARE(QApplication::focusWidget(), Button(1));
    QTest::mouseClick(Button(2), Qt::LeftButton);  // Clear must not run
    QTest::mouseClick(Edit(3), Qt::LeftButton);    // nor the focus move
    QCOMPARE(QApplication::focusWidget(), Button(1));
    QTest::keyClicks(Edit(1), "9");
    QTest::mouseClick(Button(1), Qt::LeftButton);  // nor a second Execute
    QVERIFY(finished.wait(60000));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(Results(), kDefaultResults);
    QCOMPARE(Points(), 99);
    QCOMPARE(Edit(1)->text(), QString("0.5"));
    // Input reaches the window again afterwards.
    QTest::mouseClick(Button(2), Qt::LeftButton);
    QCOMPARE(Results(), kBlankResults);
  }

  void escapeCancelsSweep() {
    // A negative series resistance is outside the fast search's domain: the
    // literal scan runs every voltage to its end, about a second in all, so
    // Esc reaches a sweep that is still running.
    Edit(4)->setText("-10");
    QSignalSpy finished(form.get(), &MainWindow::sweepFinished);
    QTest::mouseClick(Button(1), Qt::LeftButton);
    QVERIFY(form->SweepRunning());
    QTest::keyClick(form.get(), Qt::Key_Escape);
    QVERIFY(finished.count() == 1 || finished.wait(60000));
    QVERIFY(!form->SweepRunning());
    QVERIFY(Progress()->value() < 990);
    // What was written stays: the points up to the voltage it stopped at.
    QVERIFY(Points() >= Progress()->value() / 10 && Points() <= Progress()->value() / 10 + 1);
    QTest::mouseClick(Button(2), Qt::LeftButton);
    QCOMPARE(Points(), 0);
  }

  void closeDuringSweep() {
    QSignalSpy finished(form.get(), &MainWindow::sweepFinished);
    QTest::mouseClick(Button(1), Qt::LeftButton);
    QVERIFY(form->SweepRunning());
    QVERIFY(form->close());
    QVERIFY(!form->SweepRunning());
    QVERIFY(!form->isVisible());
    QCOMPARE(finished.count(), 1);
    // Updates the stopped sweep had queued change nothing any more.
    const int pointsAtClose = Points();
    const int progressAtClose = Progress()->value();
    QTest::qWait(50);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(Points(), pointsAtClose);
    QCOMPARE(Progress()->value(), progressAtClose);
  }

  void decimalSeparatorFollowsLocale() {
    orvane::SetDecimalSeparator(',');
    QVERIFY(Chart()->BottomAxisLabels().contains("0,9"));
    form->ShowResult(ResultId::Pmax, 0.5);
    QCOMPARE(Edit(10)->text(), QString("0,5"));
    // A locale change makes the window read the user's setting again.
    QEvent change(QEvent::LocaleChange);
    QApplication::sendEvent(form.get(), &change);
    QCOMPARE(orvane::DecimalSeparator(), orvane::UserDecimalSeparator());
  }

  void chartPointPlacement() {
    ChartWidget* chart = Chart();
    QCOMPARE(chart->AddXY(0.1, 1), size_t(0));
    QCOMPARE(chart->AddXY(0.3, 3), size_t(1));
    QCOMPARE(chart->AddXY(0.2, 2), size_t(1));
    QCOMPARE(chart->AddXY(0.2, 4), size_t(2));  // after the equal X, before 0.3
    QCOMPARE(chart->Series().XValues(), (std::vector<double>{0.1, 0.2, 0.2, 0.3}));
    QCOMPARE(chart->Series().YValues(), (std::vector<double>{1, 2, 4, 3}));
    form->ClearCurve();
    QCOMPARE(Points(), 0);
  }

  void chartLabelsAtDeclaredSize() {
    ChartWidget* chart = Chart();
    QCOMPARE(chart->size(), QSize(400, 321));
    QCOMPARE(chart->BottomAxisLabels(), (QStringList{"1", "0.9", "0.8", "0.7", "0.6", "0.5", "0.4",
                                                     "0.3", "0.2", "0.1", "0", "-0.1", "-0.2"}));
    const QStringList left = chart->LeftAxisLabels();
    QVERIFY(left.size() >= 5);
    QCOMPARE(left.front(), QString("0.01"));
    QCOMPARE(left.back(), QString("-0.01"));
    QVERIFY(left.contains("0"));
    // The declared titles keep their leading spaces.
    QCOMPARE(chart->bottomTitle(), QString(67, ' ') + "電圧 [V]");
    QCOMPARE(chart->leftTitle(), QString(34, ' ') + "電流\u3000[A]");
    QCOMPARE(chart->title(), QString("Orvaneのグラフ"));
  }

  void noLineTouchesAText() {
    Execute();
    ChartWidget* chart = Chart();
    auto layer = [chart](unsigned layers) {
      QImage image(chart->size(), QImage::Format_ARGB32_Premultiplied);
      image.fill(Qt::transparent);
      QPainter p(&image);
      chart->Paint(p, layers);
      return image;
    };
    const QImage lines = layer(ChartWidget::kLines | ChartWidget::kHalos);
    const QImage texts = layer(ChartWidget::kTexts);
    const QImage whole = layer(ChartWidget::kAllLayers);
    const QRgb panel = chart->palette().color(QPalette::Window).rgb();

    // Every pixel within one of a glyph's ink shows the panel in the
    // picture without texts: no frame, axis, tick, grid line or curve.
    int ink = 0;
    QStringList touched;
    for (int y = 0; y < texts.height(); ++y) {
      for (int x = 0; x < texts.width(); ++x) {
        if (qAlpha(texts.pixel(x, y)) == 0) continue;
        ++ink;
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            const QPoint at(x + dx, y + dy);
            if (lines.rect().contains(at) && lines.pixel(at) != panel && touched.size() < 5)
              touched << QString("(%1, %2)").arg(at.x()).arg(at.y());
          }
        }
      }
    }
    QVERIFY(ink > 1000);
    QVERIFY2(touched.isEmpty(), qPrintable(touched.join(' ')));

    // The current-axis title stands inside the plot, clear of its frame,
    // and has ink there.
    const orvane::ChartLayout layout = chart->Layout();
    const orvane::PixelRect& plot = layout.mapping.Plot();
    const QRect titleBox(layout.leftTitleLeft, plot.top,
                         QFontMetrics(chart->axisTitleFont()).height(), plot.Height() + 1);
    QVERIFY(titleBox.left() > plot.left && titleBox.right() < layout.leftLabelRight);
    int titleInk = 0;
    for (int y = titleBox.top(); y <= titleBox.bottom(); ++y)
      for (int x = titleBox.left(); x <= titleBox.right(); ++x)
        titleInk += qAlpha(texts.pixel(x, y)) > 0;
    QVERIFY(titleInk > 100);

    // The grid and the ticks are the named grey (128, 128, 128): a grid
    // column away from every text holds only grey dots and the curve.
    const int x = layout.bottom.major[2];  // 0.8 V
    int grey = 0;
    for (int y = plot.top + 1; y < layout.mapping.BottomAxisY(); ++y) {
      const QRgb c = whole.pixel(x, y);
      if (c == panel || c == qRgb(255, 0, 0)) continue;
      QCOMPARE(qRed(c), 128);
      QCOMPARE(qGreen(c), 128);
      QCOMPARE(qBlue(c), 128);
      ++grey;
    }
    QVERIFY(grey > 20);
    QCOMPARE(whole.pixel(x, layout.bottomTickTop), qRgb(128, 128, 128));
  }

  void windowPicture() {
    Execute();
    QTest::qWait(50);
    const QImage shot = form->grab().toImage();
    if (const QByteArray path = qgetenv("ORVANE_SCREENSHOT"); !path.isEmpty()) shot.save(path);

    const QPoint at = Chart()->mapTo(form.get(), QPoint(0, 0));
    const orvane::ChartMapping map = Chart()->Mapping();
    const QRect plot(at.x() + map.Plot().left, at.y() + map.Plot().top, map.Plot().Width() + 1,
                     map.Plot().Height() + 1);
    auto red = [](QRgb c) { return qRed(c) > 200 && qGreen(c) < 90 && qBlue(c) < 90; };
    auto black = [](QRgb c) { return qRed(c) < 60 && qGreen(c) < 60 && qBlue(c) < 60; };

    int inside = 0, outside = 0;
    for (int y = 0; y < shot.height(); ++y) {
      for (int x = 0; x < shot.width(); ++x) {
        if (red(shot.pixel(x, y))) (plot.contains(x, y) ? inside : outside)++;
      }
    }
    QVERIFY2(inside > 200, qPrintable(QString::number(inside)));
    QCOMPARE(outside, 0);
    // The line passes through the solved points.
    const auto& xs = Chart()->Series().XValues();
    const auto& ys = Chart()->Series().YValues();
    for (std::size_t i : {std::size_t(0), std::size_t(20), std::size_t(60), xs.size() - 1}) {
      const QPoint p = at + QPoint(map.XPixel(xs[i]), map.YPixel(ys[i]));
      bool near = false;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) near = near || red(shot.pixel(p + QPoint(dx, dy)));
      QVERIFY2(near, qPrintable(QString("point %1").arg(i)));
    }

    // The voltage axis half-way up the plot, the current axis 17% across.
    const int axisY = at.y() + map.Plot().bottom - qRound(0.5 * map.Plot().Height());
    const int axisX = at.x() + map.Plot().left + qRound(0.17 * map.Plot().Width());
    QCOMPARE(axisY, at.y() + map.BottomAxisY());
    QCOMPARE(axisX, at.x() + map.LeftAxisX());
    int rowBlack = 0, colBlack = 0, rowAbove = 0;
    for (int x = plot.left(); x <= plot.right(); ++x) {
      rowBlack += black(shot.pixel(x, axisY));
      rowAbove += black(shot.pixel(x, axisY - 8));
    }
    for (int y = plot.top(); y <= plot.bottom(); ++y) colBlack += black(shot.pixel(axisX, y));
    QVERIFY2(rowBlack > plot.width() * 9 / 10, qPrintable(QString::number(rowBlack)));
    QVERIFY2(colBlack > plot.height() * 9 / 10, qPrintable(QString::number(colBlack)));
    QVERIFY(rowAbove < plot.width() / 10);

    QTest::mouseClick(Button(2), Qt::LeftButton);
    QTest::qWait(50);
    const QImage cleared = form->grab().toImage();
    int redAfter = 0;
    for (int y = 0; y < cleared.height(); ++y)
      for (int x = 0; x < cleared.width(); ++x) redAfter += red(cleared.pixel(x, y));
    QCOMPARE(redAfter, 0);
  }

  void startUpFailureExitsWithOne() {
    BoxCloser closer;
    const int code = orvane::StartUp([]() -> int { throw orvane::EConvertError("no form (x)"); });
    QCOMPARE(code, 1);
    QCOMPARE(int(closer.boxes.size()), 1);
    QCOMPARE(closer.boxes[0].text, QString("no form (x)"));  // ")" takes no full stop
  }

  void exitClosesWithZero() {
    form->hide();  // the program's own window is the last one open
    QTimer driver;
    connect(&driver, &QTimer::timeout, this, [&] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (qobject_cast<MainWindow*>(w) != nullptr && w != form.get() && w->isVisible())
          w->findChild<QAction*>("Exit1")->trigger();
      }
    });
    driver.start(20);
    QCOMPARE(orvane::RunOrvane(), 0);
  }

  void titleFromExecutableName() {
    QCOMPARE(orvane::TitleFromExecutable("/usr/bin/orvane"), QString("Orvane"));
    QCOMPARE(orvane::TitleFromExecutable("/opt/Orvane.bin"), QString("Orvane"));
    QCOMPARE(orvane::TitleFromExecutable("C:/Tools/ORVANE.EXE"), QString("Orvane"));
    QCOMPARE(orvane::TitleFromExecutable("orvane_gui_tests"), QString("Orvane_gui_tests"));
  }
};

int main(int argc, char** argv) {
  orvane::Application app(argc, argv);
  MainWindowTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "main_window_test.moc"
