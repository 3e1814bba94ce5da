// Random use of the main window: a few hundred sequences of typing into the
// fields (long texts, control characters, full-width digits, markup), Execute,
// Clear and About, with every modal box closed by the test as it opens.
// Afterwards the window must still compute the default result exactly, and
// no modal box may be left open.
#include <QAction>
#include <QApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "about_dialog.h"
#include "application.h"
#include "main_window.h"
#include "orvane/number_text.h"

using orvane::AboutDialog;
using orvane::MainWindow;

namespace {

// Closes every modal box as soon as it is the active one, and remembers
// what it closed.
class ModalCloser : public QObject {
 public:
  ModalCloser() {
    connect(&timer_, &QTimer::timeout, this, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal == nullptr) return;
      if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        ++errorBoxes;
        lastError = box->text();
        if (box->icon() != QMessageBox::Critical || box->text().isEmpty()) ++malformed;
      } else if (qobject_cast<AboutDialog*>(modal) != nullptr) {
        ++aboutBoxes;
      } else {
        ++malformed;
      }
      modal->close();
    });
    timer_.start(5);
  }
  int errorBoxes = 0, aboutBoxes = 0, malformed = 0;
  QString lastError;

 private:
  QTimer timer_;
};

// Texts a person might type or paste. Almost all are not numbers, so an
// Execute with them ends at the conversion; the numbers among them either
// fail fast in the sweep or are cut short by Esc.
class TextMaker {
 public:
  explicit TextMaker(std::uint64_t seed) : rng_(seed) {}

  QString Next() {
    switch (Pick(10)) {
      case 0:
        return QString(Pick(3000) + 1, QChar('x'));  // long text
      case 1: {                                      // control characters
        QString s = Piece();
        s.insert(Pick(s.size() + 1), QChar(static_cast<char16_t>(Pick(32))));
        return s;
      }
      case 2:
        return QString::fromUtf8("１２３．４５");  // full-width digits
      case 3:
        return QStringLiteral("<b>x</b>");
      case 4:
        return QStringLiteral("<i>0.5</i><br>&amp;&lt;");
      case 5: {  // random printable ASCII
        QString s;
        for (int i = Pick(20); i > 0; --i) s += QChar(static_cast<char16_t>(32 + Pick(95)));
        return s;
      }
      case 6:
        return QString(Pick(500) + 310, QChar('9'));  // a number beyond the doubles
      case 7:
        return QString();
      default:
        return Piece();
    }
  }

  int Pick(int n) { return static_cast<int>(rng_() % static_cast<std::uint64_t>(n)); }

 private:
  QString Piece() {
    static const char* const kPieces[] = {
        "0.5",   "1e-13", "0.01", "10", "0",   "-1",  "1e400", "1e-400", "+.",     "-.",  "1,5",
        " 1.5 ", "\t1",   "1e",   "e5", "NAN", "INF", "0x10",  "1.5.2",  "1e5000", "abc", "300"};
    return QString::fromUtf8(kPieces[Pick(static_cast<int>(std::size(kPieces)))]);
  }

  std::mt19937_64 rng_;
};

}  // namespace

// The offscreen platform warns on every message box it sizes; that says
// nothing about the program.
QtMessageHandler gQtHandler = nullptr;
void QuietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.contains(QStringLiteral("propagateSizeHints"))) return;
  gQtHandler(type, context, message);
}

class WindowStressTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<MainWindow> form;
  std::vector<QLineEdit*> edits;  // Edit1..Edit14
  QPushButton* execute = nullptr;
  QPushButton* clear = nullptr;
  QAction* version = nullptr;
  int sweeps = 0, cancelled = 0;

  // A click on Execute as the user makes it. A sweep that has not ended
  // after `patience` ms is cancelled with Esc, as the user would.
  bool Execute(int patience) {
    QSignalSpy finished(form.get(), &MainWindow::sweepFinished);
    QTest::mouseClick(execute, Qt::LeftButton);
    if (form->SweepRunning()) ++sweeps;
    if (form->SweepRunning() && !finished.wait(patience)) {
      ++cancelled;
      QTest::keyClick(edits[0], Qt::Key_Escape);
      if (finished.count() == 0 && !finished.wait(60000)) return false;
    }
    return !form->SweepRunning();
  }

  // Replaces or extends a field's text: printable ASCII key by key, other
  // texts (control characters, full-width digits) as an input method or a
  // paste delivers them.
  void Type(QLineEdit* edit, const QString& text, bool replace, TextMaker& maker) {
    edit->setFocus();
    if (replace) {
      edit->selectAll();
      QTest::keyClick(edit, Qt::Key_Delete);
    }
    bool printable = true;
    for (QChar c : text) printable = printable && c.unicode() >= 32 && c.unicode() < 127;
    if (printable && text.size() < 200 && maker.Pick(2) == 0) {
      QTest::keyClicks(edit, text);
    } else {
      QInputMethodEvent commit;
      commit.setCommitString(text);
      QApplication::sendEvent(edit, &commit);
    }
  }

 private slots:
  void initTestCase() { gQtHandler = qInstallMessageHandler(QuietHandler); }
  void cleanupTestCase() { qInstallMessageHandler(gQtHandler); }

  void init() {
    orvane::SetDecimalSeparator('.');
    form = std::make_unique<MainWindow>();
    form->show();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    edits.clear();
    for (int i = 1; i <= 14; ++i) {
      edits.push_back(form->findChild<QLineEdit*>(QStringLiteral("Edit%1").arg(i)));
      QVERIFY(edits.back() != nullptr);
    }
    execute = form->findChild<QPushButton*>(QStringLiteral("Button1"));
    clear = form->findChild<QPushButton*>(QStringLiteral("Button2"));
    version = form->findChild<QAction*>(QStringLiteral("ver1"));
    QVERIFY(execute != nullptr && clear != nullptr && version != nullptr);
  }

  void cleanup() {
    form.reset();
    QVERIFY(QApplication::activeModalWidget() == nullptr);
  }

  void randomUseLeavesTheWindowComputingTheDefaultResult() {
    ModalCloser closer;
    TextMaker maker(20261214);
    int executes = 0;
    for (int sequence = 0; sequence < 300; ++sequence) {
      for (int step = maker.Pick(5) + 1; step > 0; --step) {
        switch (maker.Pick(8)) {
          case 0:
          case 1:
          case 2:  // mostly the inputs, now and then a result field
            Type(edits[maker.Pick(maker.Pick(4) == 0 ? 14 : 7)], maker.Next(), maker.Pick(3) != 0,
                 maker);
            break;
          case 3:
          case 4:
            ++executes;
            QVERIFY2(Execute(300), "Esc did not end the sweep");
            break;
          case 5:
            QTest::mouseClick(clear, Qt::LeftButton);
            break;
          case 6:
            version->trigger();
            break;
          default:
            if (maker.Pick(2) == 0) {
              QTest::keyClick(edits[maker.Pick(14)], Qt::Key_Backspace);
            } else {
              // Numbers in every field, so that a sweep starts: the
              // defaults with one field changed to a value that faults at
              // once, gives no point, or scans for long (cut short by Esc).
              static const char* const kInputs[] = {"0.5",   "1e-13", "0.01", "10",
                                                    "50000", "1",     "300"};
              static const char* const kOdd[] = {"0", "-0", "-1", "1e-400", "1e300", "7"};
              const int odd = maker.Pick(8);
              for (int i = 0; i < 7; ++i)
                edits[i]->setText(QString::fromUtf8(i == odd ? kOdd[maker.Pick(6)] : kInputs[i]));
            }
        }
        QVERIFY(!form->SweepRunning());
      }
      QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
    }
    qInfo("%d executes, %d sweeps, %d cancelled, %d error boxes, %d About boxes", executes, sweeps,
          cancelled, closer.errorBoxes, closer.aboutBoxes);
    QVERIFY(executes > 100);
    QVERIFY(sweeps > 10);
    QVERIFY(closer.errorBoxes > 50);
    QVERIFY(closer.aboutBoxes > 10);
    QCOMPARE(closer.malformed, 0);

    const QStringList defaults = {"0.5", "1e-13", "0.01", "10", "50000", "1", "300"};
    for (int i = 0; i < 7; ++i) Type(edits[i], defaults[i], true, maker);
    for (int i = 0; i < 7; ++i) QCOMPARE(edits[i]->text(), defaults[i]);
    const int boxesBefore = closer.errorBoxes;
    QVERIFY(Execute(600000));
    QCOMPARE(closer.errorBoxes, boxesBefore);
    const QStringList expected = {"0.66",     "0.005",     "0.002512", "0.761413",
                                  "5.024824", "15.186029", "50000"};
    for (int i = 0; i < 7; ++i) QCOMPARE(edits[7 + i]->text(), expected[i]);
    QVERIFY(QApplication::activeModalWidget() == nullptr);
  }
};

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  orvane::Application app(argc, argv);
  WindowStressTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "window_stress_test.moc"
