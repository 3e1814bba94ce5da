// Places a top-level window by its outer rectangle, frame and title bar
// included. A window manager adds its frame only once it has mapped the
// window, and Qt learns the frame's size from it after that; so the window
// is placed when it is first shown, with whatever frame is known then
// (usually none), and once more when the real frame first becomes known.
// After that the window is the user's to move and resize.
#pragma once

#include <QMargins>
#include <QObject>
#include <QRect>
#include <QSize>
#include <functional>

class QWidget;

namespace orvane {

// The outer rectangle of a window of outer size `outer` opened next to a
// window whose outer rectangle is `anchor`, on the screen area `available`:
// to the anchor's right, `gap` apart, where it fits there; else to its
// left; else as far right on the area as it fits, over the anchor. Its top
// is the anchor's, moved up as far as the area needs. Always wholly on the
// area: a window larger than the area is cut to it (a large scale factor on
// a small screen). (tests/gui/frame_placement_test.cpp)
QRect BesideOnArea(const QRect& anchor, const QSize& outer, const QRect& available, int gap);

// `wanted` moved, and cut to the area's size where it is larger, by as
// little as puts it wholly on `available`: a window's designed place where
// the screen holds it, else the nearest place that does.
// (tests/gui/frame_placement_test.cpp)
QRect OnArea(const QRect& wanted, const QRect& available);

// Keeps a window whose content sits in a scroll area as large as the
// content needs, as a window laid out directly would be: the content gets
// the margins of a window's own layout, and the window grows whenever the
// content's least size does, though no larger than the screen's free area
// (frame included). The user may make it smaller; the content then scrolls.
// (tests/gui/window_manager_test.cpp)
class GrowWithContent : public QObject {
 public:
  GrowWithContent(QWidget* window, QWidget* content);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Grow();

  QWidget* window_;
  QWidget* content_;
};

class FramePlacement : public QObject {
 public:
  // `outerRect` gives the window's outer rectangle for a frame of the given
  // margins; the window's client area is set to that rectangle less the
  // frame.
  FramePlacement(QWidget* window, std::function<QRect(const QMargins& frame)> outerRect);

  // Places the window now, unless it has been shown before. (The first
  // show places it anyway; placing it before keeps Qt's own rule, such as a
  // dialog's centring on its parent, from acting first.)
  void PlaceBeforeFirstShow();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QMargins Frame() const;
  QMargins GuessedFrame() const;
  void Place();

  QWidget* window_;
  std::function<QRect(const QMargins&)> outerRect_;
  bool shown_ = false;
  bool final_ = false;
};

}  // namespace orvane
