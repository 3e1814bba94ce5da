#include "about_dialog.h"

#include <QKeyEvent>
#include <QScreen>
#include <algorithm>

#include "application.h"
#include "ui_about_dialog.h"

namespace orvane {

AboutDialog::AboutDialog(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::AboutDialog>()) {
  ui->setupUi(this);
  AutoSizeLabels(this);
  // A fixed dialog frame with a title bar and a close button only.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(size());
  connect(ui->OKButton, &QPushButton::clicked, this, &QDialog::accept);
}

AboutDialog::~AboutDialog() = default;

void AboutDialog::CentreOnScreen() {
  if (const QScreen* s = screen()) {
    const QRect area = s->geometry();
    const QSize outer = frameGeometry().size();
    move(area.left() + std::max(0, (area.width() - outer.width()) / 2),
         area.top() + std::max(0, (area.height() - outer.height()) / 2));
  }
}

void AboutDialog::setVisible(bool visible) {
  // Placed before the first show (which keeps Qt from placing it by its
  // own rule), and again once the frame's size is known.
  if (visible && !placed_) CentreOnScreen();
  QDialog::setVisible(visible);
}

void AboutDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!placed_) {
    placed_ = true;
    CentreOnScreen();
  }
}

void AboutDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace orvane
