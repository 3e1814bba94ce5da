// The About box: program name, version, copyright and a comment, with an
// OK button. The main window creates it hidden and shows it modally on
// demand.
#pragma once

#include <QDialog>
#include <memory>

namespace orvane {

class FramePlacement;

namespace Ui {
class AboutDialog;
}

class AboutDialog : public QDialog {
  Q_OBJECT

 public:
  explicit AboutDialog(QWidget* parent = nullptr);
  ~AboutDialog() override;

  // Centres the box on its screen the first time it is shown; afterwards it
  // reappears where it was left.
  void setVisible(bool visible) override;

 protected:
  // Enter (and Space) press the default OK button; Esc does nothing, as the
  // box has no cancel button.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::unique_ptr<Ui::AboutDialog> ui_;
  FramePlacement* placement_;  // a child of the box
};

}  // namespace orvane
