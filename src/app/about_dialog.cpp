#include "about_dialog.h"

#include <QKeyEvent>
#include <QScreen>
#include <algorithm>

#include "application.h"
#include "frame_placement.h"
#include "ui_about_dialog.h"

namespace orvane {

AboutDialog::AboutDialog(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::AboutDialog>()) {
  ui_->setupUi(this);
  AutoSizeLabels(this);
  // A fixed dialog frame with a title bar and a close button only.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(size());
  connect(ui_->OKButton, &QPushButton::clicked, this, &QDialog::accept);
  // Centred on its screen by the outer size: (screen − box) / 2 in each
  // direction, at least 0.
  placement_ = new FramePlacement(this, [this](const QMargins& frame) {
    const QSize outer = size().grownBy(frame);
    const QScreen* s = screen();
    if (s == nullptr) return QRect(pos(), outer);
    const QRect area = s->geometry();
    return QRect(area.left() + std::max(0, (area.width() - outer.width()) / 2),
                 area.top() + std::max(0, (area.height() - outer.height()) / 2), outer.width(),
                 outer.height());
  });
}

AboutDialog::~AboutDialog() = default;

void AboutDialog::setVisible(bool visible) {
  if (visible) placement_->PlaceBeforeFirstShow();
  QDialog::setVisible(visible);
}

void AboutDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace orvane
