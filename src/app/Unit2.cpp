#include "Unit2.h"

#include <QKeyEvent>
#include <QScreen>
#include <algorithm>

#include "application.h"
#include "ui_Unit2.h"

namespace orvane {

TAboutBox* AboutBox = nullptr;

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TAboutBox>()) {
  ui->setupUi(this);
  AutoSizeLabels(this);
  // A fixed dialog frame with a title bar and a close button only.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(size());
  connect(ui->OKButton, &QPushButton::clicked, this, &QDialog::accept);
}

TAboutBox::~TAboutBox() = default;

void TAboutBox::CentreOnScreen() {
  if (const QScreen* s = screen()) {
    const QRect area = s->geometry();
    const QSize outer = frameGeometry().size();
    move(area.left() + std::max(0, (area.width() - outer.width()) / 2),
         area.top() + std::max(0, (area.height() - outer.height()) / 2));
  }
}

void TAboutBox::setVisible(bool visible) {
  // Placed before the first show (which keeps Qt from placing it by its
  // own rule), and again once the frame's size is known.
  if (visible && !placed_) CentreOnScreen();
  QDialog::setVisible(visible);
}

void TAboutBox::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!placed_) {
    placed_ = true;
    CentreOnScreen();
  }
}

void TAboutBox::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace orvane
