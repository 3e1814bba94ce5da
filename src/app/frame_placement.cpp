#include "frame_placement.h"

#include <QApplication>
#include <QEvent>
#include <QLayout>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <utility>

namespace orvane {

QRect OnArea(const QRect& wanted, const QRect& available) {
  const QSize size = wanted.size().boundedTo(available.size());
  const int x =
      std::clamp(wanted.x(), available.x(), available.x() + available.width() - size.width());
  const int y =
      std::clamp(wanted.y(), available.y(), available.y() + available.height() - size.height());
  return QRect(QPoint(x, y), size);
}

QRect BesideOnArea(const QRect& anchor, const QSize& wanted, const QRect& available, int gap) {
  const QSize outer = wanted.boundedTo(available.size());
  // Past-the-end coordinates: right() and bottom() of a QRect are inclusive.
  const int areaRight = available.x() + available.width();
  const int areaBottom = available.y() + available.height();
  const int right = anchor.x() + anchor.width() + gap;
  const int left = anchor.x() - gap - outer.width();
  int x;
  if (right + outer.width() <= areaRight) {
    x = right;
  } else if (left >= available.x()) {
    x = left;
  } else {
    x = std::max(available.x(), areaRight - outer.width());
  }
  const int y = std::max(available.y(), std::min(anchor.y(), areaBottom - outer.height()));
  return QRect(QPoint(x, y), outer);
}

FramePlacement::FramePlacement(QWidget* window, std::function<QRect(const QMargins&)> outerRect)
    : QObject(window), window_(window), outerRect_(std::move(outerRect)) {
  window->installEventFilter(this);
}

QMargins FramePlacement::Frame() const {
  const QWindow* handle = window_->windowHandle();
  return handle != nullptr ? handle->frameMargins() : QMargins();
}

QMargins FramePlacement::GuessedFrame() const {
  for (const QWidget* other : QApplication::topLevelWidgets()) {
    if (other == window_ || !other->isVisible() || other->windowHandle() == nullptr) continue;
    const QMargins frame = other->windowHandle()->frameMargins();
    if (!frame.isNull()) return frame;
  }
  return {};
}

void FramePlacement::Place() {
  QMargins frame = Frame();
  // Without a frame yet, this placement is provisional: it takes the frame
  // of another window the manager has framed (the same manager frames them
  // alike), so that, as a rule, the final placement moves nothing.
  final_ = !frame.isNull();
  if (!final_) frame = GuessedFrame();
  // The client rectangle, not a frame position: how a window manager
  // applies a frame position depends on what it knew of the frame when
  // the window was created.
  window_->setGeometry(outerRect_(frame).marginsRemoved(frame));
}

void FramePlacement::PlaceBeforeFirstShow() {
  if (!shown_) Place();
}

bool FramePlacement::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_ && !final_) {
    switch (event->type()) {
      case QEvent::Show:
        if (!shown_) Place();
        shown_ = true;
        break;
      // The manager's framing shows as a move of the client area, and the
      // window is active only once it is mapped.
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::WindowActivate:
        if (shown_ && !Frame().isNull()) Place();
        break;
      default:
        break;
    }
  }
  return QObject::eventFilter(watched, event);
}

GrowWithContent::GrowWithContent(QWidget* window, QWidget* content)
    : QObject(window), window_(window), content_(content) {
  if (QLayout* layout = content->layout()) {
    const QStyle* style = window->style();
    layout->setContentsMargins(style->pixelMetric(QStyle::PM_LayoutLeftMargin, nullptr, window),
                               style->pixelMetric(QStyle::PM_LayoutTopMargin, nullptr, window),
                               style->pixelMetric(QStyle::PM_LayoutRightMargin, nullptr, window),
                               style->pixelMetric(QStyle::PM_LayoutBottomMargin, nullptr, window));
  }
  content->installEventFilter(this);
  Grow();
}

bool GrowWithContent::eventFilter(QObject* watched, QEvent* event) {
  if (watched == content_ && event->type() == QEvent::LayoutRequest) Grow();
  return QObject::eventFilter(watched, event);
}

void GrowWithContent::Grow() {
  QSize need = window_->size().expandedTo(content_->minimumSizeHint());
  if (window_->isVisible()) {
    // Shown, it grows only once its frame is known, and only as far as the
    // screen's free area holds it with that frame (the placement has cut
    // it to that area already).
    const QSize frame = window_->frameGeometry().size() - window_->size();
    const QScreen* s = window_->screen();
    if (frame.isNull() || s == nullptr) return;
    need = need.boundedTo(s->availableGeometry().size() - frame);
  }
  if (need != window_->size()) window_->resize(need);
}

}  // namespace orvane
