// データシートから… (in the exact view's 条件 panel): a module's datasheet
// figures (Isc, Voc, Imp, Vmp, α_Isc, β_Voc, Ns) and its material, solved
// by the core (SolveDatasheet, datasheet.h) into one cell's reference
// parameters. The figures' names and units come from kDatasheetFields, the
// materials from kMaterials. OK solves; a text that does not convert or a
// datasheet without a solution leaves the dialog open with the reason in
// Japanese under the figures, naming the figure at fault.
#pragma once

#include <QDialog>
#include <QString>
#include <array>
#include <memory>
#include <optional>

#include "orvane/datasheet.h"

class QLineEdit;

namespace orvane {

namespace Ui {
class DatasheetDialog;
}

class DatasheetDialog : public QDialog {
  Q_OBJECT

 public:
  // `area` is the cell area S (cm²) the densities are solved for.
  DatasheetDialog(QWidget* parent, double area);
  ~DatasheetDialog() override;

  // The field of a required figure by its name in kDatasheetFields ("Isc"),
  // or nullptr.
  QLineEdit* field(const QString& name) const;
  // The material chosen, by its name in kMaterials.
  QString material() const;
  void setMaterial(const QString& name);
  // The error shown, empty when there is none.
  QString errorText() const;
  // The last solution (after an accepted dialog).
  const std::optional<DatasheetSolution>& solution() const noexcept { return solution_; }

  // Solves the figures as OK does: true (and the dialog accepted) with a
  // solution, false with the reason shown.
  bool solve();

  void accept() override;

 private:
  void showError(const QString& text);

  std::unique_ptr<Ui::DatasheetDialog> ui;
  double area_;
  std::array<QLineEdit*, 7> fields_{};  // the required figures, in table order
  std::optional<DatasheetSolution> solution_;
};

// The Japanese text of a datasheet the core cannot solve, naming the figure.
QString JapaneseDatasheetError(const EDatasheetError& error);

}  // namespace orvane
