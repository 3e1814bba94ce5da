// The windows on an X server with a real window manager, as a user meets
// them: the main window's outer rectangle (frame, title bar and menu bar
// included), the About box centred by its outer rectangle, the focus at
// start-up and after an error box. Run under Xvfb with openbox (see
// with_openbox.sh); the window manager decides where frames go, so the
// rectangles are read from the X server itself, not from Qt.
#include <xcb/xcb.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <cstdlib>
#include <memory>

#include "about_dialog.h"
#include "application.h"
#include "exact_view.h"
#include "fit_report.h"
#include "frame_placement.h"
#include "main_window.h"
#include "orvane/number_text.h"
#include "support/cells.h"
#include "support/measured_curves.h"

using orvane::MainWindow;

namespace {

xcb_connection_t* Connection() {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 != nullptr ? x11->connection() : nullptr;
}

// The rectangle of the window manager's frame around a top-level window:
// the ancestor that is a child of the root window, border included.
QRect OuterRect(const QWidget* w) {
  xcb_connection_t* c = Connection();
  xcb_window_t window = static_cast<xcb_window_t>(w->winId());
  for (;;) {
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
    if (tree == nullptr) return {};
    const xcb_window_t parent = tree->parent, root = tree->root;
    std::free(tree);
    if (parent == root || parent == XCB_NONE) break;
    window = parent;
  }
  xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
  if (g == nullptr) return {};
  const QRect r(g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width);
  std::free(g);
  return r;
}

QSize ScreenSize() {
  xcb_connection_t* c = Connection();
  const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  return {s->width_in_pixels, s->height_in_pixels};
}

// Whether two rectangles agree to within `slack` pixels on every edge (a
// window placed in logical pixels, read back in the screen's).
bool Near(const QRect& a, const QRect& b, int slack) {
  return std::abs(a.left() - b.left()) <= slack && std::abs(a.top() - b.top()) <= slack &&
         std::abs(a.right() - b.right()) <= slack && std::abs(a.bottom() - b.bottom()) <= slack;
}

QString Text(const QRect& r) {
  return QString("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Closes each error box as it becomes active, by Enter as a user would.
class BoxCloser : public QObject {
 public:
  BoxCloser() {
    connect(&timer_, &QTimer::timeout, this, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr || !box->isActiveWindow()) return;
      ++closed;
      QTest::keyClick(box->windowHandle(), Qt::Key_Return);
    });
    timer_.start(20);
  }
  int closed = 0;

 private:
  QTimer timer_;
};

}  // namespace

class WindowManagerTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<MainWindow> form;

  QLineEdit* Edit(int i) const { return form->findChild<QLineEdit*>(QString("Edit%1").arg(i)); }
  // QT_SCALE_FACTOR: the screen's pixels to a logical one.
  qreal Scale() const { return form->devicePixelRatioF(); }
  // The main window's outer rectangle in logical pixels: as designed where
  // the screen's free area holds it (scale 1), else moved and cut to it.
  QRect Designed() const {
    return orvane::OnArea(QRect(148, 100, 583, 637), form->screen()->availableGeometry());
  }
  QRect Physical(const QRect& logical) const {
    const qreal k = Scale();
    return QRect(qRound(logical.x() * k), qRound(logical.y() * k), qRound(logical.width() * k),
                 qRound(logical.height() * k));
  }
  // Waits until the manager has framed the main window where it belongs:
  // exactly the designed rectangle at scale 1.
  bool MainWindowPlaced() const {
    const auto placed = [this] {
      return Scale() == 1 ? OuterRect(form.get()) == Designed()
                          : Near(OuterRect(form.get()), Physical(Designed()), 2);
    };
    for (int tick = 0; tick < 250 && !placed(); ++tick) QTest::qWait(20);
    return placed();
  }
  // Whether an outer rectangle lies wholly on the screen (to the pixel a
  // fractional scale factor rounds by).
  bool OnScreen(const QRect& outer) const {
    const int slack = Scale() == std::round(Scale()) ? 0 : 1;
    return QRect(QPoint(0, 0), ScreenSize()).adjusted(-slack, -slack, slack, slack).contains(outer);
  }
  // Whether the content of window `w` is wholly in view, its scroll area
  // having nothing to scroll (the window cut to no part of it).
  static bool ContentWhole(const QWidget* w) {
    const auto* scroll = w->findChild<QScrollArea*>("Scroll");
    return scroll != nullptr && scroll->verticalScrollBar()->maximum() == 0 &&
           scroll->horizontalScrollBar()->maximum() == 0;
  }
  // The outer rectangle of `w` once the manager has stopped moving it.
  static QRect Settled(const QWidget* w) {
    QRect last;
    int stillFor = 0;
    for (int tick = 0; tick < 100 && stillFor < 5; ++tick) {
      QTest::qWait(20);
      const QRect outer = OuterRect(w);
      stillFor = outer == last ? stillFor + 1 : 0;
      last = outer;
    }
    return last;
  }

 private slots:
  void initTestCase() {
    QVERIFY2(Connection() != nullptr, "needs the xcb platform");
    orvane::SetDecimalSeparator('.');
  }

  void init() {
    form = std::make_unique<MainWindow>();
    form->show();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
  }

  void cleanup() { form.reset(); }

  void outerRectangleAsDesigned() {
    // Placed once the manager has framed the window: the frame, not the
    // client area, is 583 × 637 at (148, 100).
    // At scale factors whose designed size the screen cannot hold, moved
    // and cut to the screen: reachable, its client area scrolling.
    QVERIFY2(MainWindowPlaced(), qPrintable(Text(OuterRect(form.get()))));
    QTRY_COMPARE(form->frameGeometry(), Designed());
    QVERIFY2(OnScreen(OuterRect(form.get())), qPrintable(Text(OuterRect(form.get()))));
    // The manager's frame adds to the client area.
    QVERIFY(form->geometry().width() < Designed().width() &&
            form->geometry().height() < Designed().height());
  }

  // The exact solution's window opens wholly on the screen: beside the main
  // window where there is room (1920 × 1080), over its right part where
  // there is not (1024 × 768).
  void exactWindowOpensOnTheScreen() {
    const QRect screen(QPoint(0, 0), ScreenSize());
    QVERIFY(MainWindowPlaced());
    form->exactView()->open();
    QVERIFY(QTest::qWaitForWindowExposed(form->exactView()));
    // The manager frames the window asynchronously: wait until it stands.
    const QRect last = Settled(form->exactView());
    QVERIFY2(screen.contains(last.topLeft()), qPrintable(Text(last)));
    QVERIFY2(OnScreen(last), qPrintable(Text(last)));
    if (Scale() == 1) {
      QVERIFY(ContentWhole(form->exactView()));
      QCOMPARE(last.top(), std::min(100, screen.height() - last.height()));
      if (screen.width() >= 583 + 148 + 8 + last.width())
        QCOMPARE(last.left(), 148 + 583 + 8);
      else
        QCOMPARE(last.right(), screen.right());
    }
    // The same size every time it opens (its width took 560 to 609 px).
    form.reset();
    init();
    QVERIFY(MainWindowPlaced());
    form->exactView()->open();
    QVERIFY(QTest::qWaitForWindowExposed(form->exactView()));
    QCOMPARE(Settled(form->exactView()).size(), last.size());
  }

  // Ctrl+E opens the exact view from a text field too, whose own X11 key
  // binding (Ctrl+E: to the end of the text) gives way to the menu's.
  void ctrlEFromAFieldOpensTheExactView() {
    QCOMPARE(QApplication::focusWidget(), Edit(1));
    QTest::keyClick(Edit(1), Qt::Key_E, Qt::ControlModifier);
    QTRY_VERIFY(form->exactView()->isVisible());
  }

  void startUpFocusSelectsTheFirstInput() {
    QCOMPARE(QApplication::focusWidget(), Edit(1));
    QCOMPARE(Edit(1)->selectedText(), QString("0.5"));
    QTest::keyClick(form->windowHandle(), Qt::Key_7);
    QCOMPARE(Edit(1)->text(), QString("7"));
  }

  void aboutBoxCentredByItsOuterRectangle() {
    const QSize screen = ScreenSize();
    orvane::AboutDialog* about = form->aboutDialog();
    QRect first, second, last;
    int step = 0, stillFor = 0;
    QTimer driver;
    connect(&driver, &QTimer::timeout, this, [&] {
      if (QApplication::activeModalWidget() != about || !about->isActiveWindow()) return;
      const QRect outer = OuterRect(about);
      // The manager moves windows asynchronously: read a rectangle once it
      // has stood still for a few ticks.
      stillFor = outer == last ? stillFor + 1 : 0;
      last = outer;
      if (stillFor < 3) return;
      if (step == 0) {
        first = outer;
        // Moved by the user, then closed by the title bar's button.
        about->move(about->pos() + QPoint(-37, 21));
        step = 1;
      } else if (step == 1 && outer != first) {
        about->close();
        step = 2;
      } else if (step == 2) {
        second = outer;
        QTest::keyClick(about->windowHandle(), Qt::Key_Return);
        step = 3;
      }
    });
    driver.start(50);
    form->showAbout();
    QCOMPARE(step, 2);
    form->showAbout();
    QCOMPARE(step, 3);

    QVERIFY(first.width() > 298 && first.height() > 213);  // the frame is counted
    // Centred (to a pixel where logical pixels are not whole ones).
    const int slack = Scale() == 1 ? 0 : 2;
    const QRect centred(
        QPoint((screen.width() - first.width()) / 2, (screen.height() - first.height()) / 2),
        first.size());
    QVERIFY2(Near(first, centred, slack), qPrintable(Text(first)));
    // Shown again, it stands where it was left.
    QVERIFY2(Near(second, first.translated(qRound(-37 * Scale()), qRound(21 * Scale())), slack),
             qPrintable(Text(second)));
  }

  // Enter on a focused button presses it, as Space does.
  void enterPressesAFocusedButton() {
    auto* execute = form->findChild<QPushButton*>("Button1");
    for (int i = 0; i < 7; ++i) QTest::keyClick(form->windowHandle(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), execute);
    QSignalSpy finished(form.get(), &MainWindow::sweepFinished);
    QTest::keyClick(form->windowHandle(), Qt::Key_Return);
    QVERIFY(finished.wait(30000));
    QVERIFY(Edit(8)->text() != " ");
    auto* clear = form->findChild<QPushButton*>("Button2");
    clear->setFocus();
    QTest::keyClick(form->windowHandle(), Qt::Key_Enter);
    QTRY_COMPARE(Edit(8)->text(), QString(" "));
  }

  // F10 and Alt+F open the first menu (ファイル), from a text field too.
  void f10AndAltFOpenTheMenu() {
    auto* file = form->findChild<QMenu*>("File1");
    for (const QKeyCombination key : {QKeyCombination(Qt::Key_F10), Qt::ALT | Qt::Key_F}) {
      QCOMPARE(QApplication::focusWidget(), Edit(1));
      QTest::keyClick(form->windowHandle(), key.key(), key.keyboardModifiers());
      QTRY_VERIFY(file->isVisible());
      QTest::keyClick(file, Qt::Key_Escape);
      QTRY_VERIFY(!file->isVisible());
      QTest::keyClick(form->windowHandle(), Qt::Key_Escape);  // leaves the menu bar
      QTRY_COMPARE(QApplication::focusWidget(), Edit(1));
    }
  }

  // orvane --exact: the exact view opens beside the window, which keeps the
  // focus in its first field.
  void exactAtStartUpLeavesTheFocus() {
    orvane::ApplyStartUpArguments(*form, {"orvane", "--exact"});
    QVERIFY(QTest::qWaitForWindowExposed(form->exactView()));
    QTest::qWait(300);  // the window manager's own activation, were there one
    QVERIFY(form->isActiveWindow());
    QCOMPARE(QApplication::focusWidget(), Edit(1));
    QTest::keyClick(QApplication::focusWindow(), Qt::Key_7);
    QCOMPARE(Edit(1)->text(), QString("7"));
  }

  // The fit report opens wholly on the screen, beside the exact view.
  void fitReportOpensOnTheScreen() {
    const orvane::testing_support::TempFile curve(
        orvane::testing_support::SyntheticCurveCsv(orvane::testing_support::kDefaultCell));
    QSignalSpy finished(form.get(), &MainWindow::sweepFinished);
    form->openMeasuredData(QString::fromStdString(curve.path()));
    if (form->SweepRunning()) QVERIFY(finished.wait(30000));
    QWidget* report = form->fitReport();
    QVERIFY(QTest::qWaitForWindowExposed(report));
    QTest::qWait(300);
    const QRect screen(QPoint(0, 0), ScreenSize());
    const QRect outer = Settled(report);
    QVERIFY2(screen.contains(outer.topLeft()), qPrintable(Text(outer)));
    QVERIFY2(OnScreen(outer), qPrintable(Text(outer)));
    if (Scale() == 1) QVERIFY(ContentWhole(report));
    if (const QByteArray shot = qgetenv("ORVANE_SCREENSHOT"); !shot.isEmpty())
      report->grab().save(QString::fromLocal8Bit(shot).replace(".png", "-wm-report.png"));
  }

  void focusReturnsAfterAnErrorBox() {
    // Keyboard only: a text that is no number, Execute by Space.
    QTest::keyClick(form->windowHandle(), Qt::Key_A);
    QCOMPARE(Edit(1)->text(), QString("a"));
    auto* execute = form->findChild<QPushButton*>("Button1");
    for (int i = 0; i < 7; ++i) QTest::keyClick(form->windowHandle(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), execute);
    BoxCloser closer;
    QTest::keyClick(form->windowHandle(), Qt::Key_Space);
    QTRY_COMPARE(closer.closed, 1);
    // The window is active again, with the focus where it was; the keyboard
    // goes on from there.
    QTRY_VERIFY(form->isActiveWindow());
    QCOMPARE(QApplication::focusWidget(), execute);
    QTest::keyClick(form->windowHandle(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), Edit(7));
    QCOMPARE(Edit(7)->selectedText(), QString("300"));
  }
};

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "xcb");
  orvane::Application app(argc, argv);
  WindowManagerTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "window_manager_test.moc"
