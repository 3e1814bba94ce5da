// Where a second window opens beside the main one: the rule alone, on
// screen areas of the sizes users have (the windows themselves are placed
// under a real window manager in window_manager_test.cpp).
#include <QtTest>

#include "frame_placement.h"

using orvane::BesideOnArea;
using orvane::OnArea;

class FramePlacementTest : public QObject {
  Q_OBJECT

 private slots:
  void besideWhereItFitsElseOnTheArea_data() {
    QTest::addColumn<QRect>("anchor");
    QTest::addColumn<QSize>("outer");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("expected");
    const QRect main(148, 100, 583, 637);  // the main window's frame as designed
    const QSize exact(581, 520);
    QTest::newRow("right of it on a wide screen")
        << main << exact << QRect(0, 0, 1920, 1080) << QRect(739, 100, 581, 520);
    // 1024 × 768: neither side has room, so it overlaps at the right edge.
    QTest::newRow("over it at the screen's right edge")
        << main << exact << QRect(0, 0, 1024, 768) << QRect(443, 100, 581, 520);
    QTest::newRow("left of it when the main window stands at the right")
        << QRect(1300, 50, 583, 637) << exact << QRect(0, 0, 1920, 1080)
        << QRect(711, 50, 581, 520);
    // The top moves up so the bottom stays on the area (a panel at the top).
    QTest::newRow("moved up to stay on the area")
        << QRect(100, 700, 583, 637) << exact << QRect(0, 30, 1920, 1050)
        << QRect(691, 560, 581, 520);
    // Scale 2 on 1920 × 1080 (960 × 540 logical pixels): taller than the
    // area, cut to it.
    QTest::newRow("larger than the area") << QRect(0, 0, 583, 540) << QSize(601, 657)
                                          << QRect(0, 0, 960, 540) << QRect(359, 0, 601, 540);
    QTest::newRow("wider and taller than the area")
        << main << QSize(700, 657) << QRect(0, 0, 682, 512) << QRect(0, 0, 682, 512);
    QTest::newRow("a second screen to the right")
        << QRect(2000, 100, 583, 637) << exact << QRect(1920, 0, 1280, 1024)
        << QRect(2591, 100, 581, 520);
  }

  void besideWhereItFitsElseOnTheArea() {
    QFETCH(QRect, anchor);
    QFETCH(QSize, outer);
    QFETCH(QRect, available);
    QFETCH(QRect, expected);
    QCOMPARE(BesideOnArea(anchor, outer, available, 8), expected);
  }

  // The main window's designed rectangle where the area holds it, else
  // moved and cut to the area by as little as it takes.
  void designedPlaceOnTheArea_data() {
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("expected");
    QTest::newRow("1024 x 768") << QRect(0, 0, 1024, 768) << QRect(148, 100, 583, 637);
    QTest::newRow("scale 1.5 on 1024 x 768, a panel at the top")
        << QRect(0, 20, 682, 492) << QRect(99, 20, 583, 492);
    QTest::newRow("scale 2 on 1920 x 1080") << QRect(0, 0, 960, 540) << QRect(148, 0, 583, 540);
    QTest::newRow("scale 2 on 1024 x 768") << QRect(0, 0, 512, 384) << QRect(0, 0, 512, 384);
    QTest::newRow("a second screen") << QRect(1920, 0, 1280, 1024) << QRect(1920, 100, 583, 637);
  }

  void designedPlaceOnTheArea() {
    QFETCH(QRect, available);
    QFETCH(QRect, expected);
    QCOMPARE(OnArea(QRect(148, 100, 583, 637), available), expected);
  }
};

QTEST_GUILESS_MAIN(FramePlacementTest)
#include "frame_placement_test.moc"
