#include "Unit2.h"

#include <QKeyEvent>
#include <QScreen>
#include <algorithm>

#include "ui_Unit2.h"

namespace orvane {

TAboutBox* AboutBox = nullptr;

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TAboutBox>()) {
  ui->setupUi(this);
  // A fixed dialog frame with a title bar and a close button only.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(size());
  connect(ui->OKButton, &QPushButton::clicked, this, &QDialog::accept);
}

TAboutBox::~TAboutBox() = default;

void TAboutBox::setVisible(bool visible) {
  if (visible && !placed_) {
    placed_ = true;
    if (const QScreen* s = screen()) {
      const QRect area = s->geometry();
      const QSize outer = frameGeometry().size();
      move(area.left() + std::max(0, (area.width() - outer.width()) / 2),
           area.top() + std::max(0, (area.height() - outer.height()) / 2));
    }
  }
  QDialog::setVisible(visible);
}

void TAboutBox::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace orvane
