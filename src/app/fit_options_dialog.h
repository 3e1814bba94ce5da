// The small dialog between choosing a measured-curve file and its fit
// (ファイル > 測定データを開く…): the module's Ns and Np, which parameters to
// hold and at what value, the voltage window, the loss and the sign; its
// texts remembered between runs (QSettings, group "fit").
#pragma once

#include <QDialog>
#include <QString>
#include <array>
#include <memory>

#include "orvane/fit.h"
#include "orvane/measured_curve.h"

class QCheckBox;
class QLineEdit;

namespace orvane {

namespace Ui {
class FitOptionsDialog;
}

// The fit's choices as the dialog's texts: converted only when the fit
// starts (FitChoicesApplied), as Execute converts its fields. The default
// is the plain fit: a cell, nothing held, every point, least squares, the
// sign decided by the curve.
struct FitChoices {
  QString Ns = QStringLiteral("1"), Np = QStringLiteral("1");
  std::array<bool, kFitParameterCount> hold{};
  std::array<QString, kFitParameterCount> heldValue{};
  enum class Window { All, Quadrant, Range } window = Window::All;
  QString from, to;  // V, for Window::Range
  FitLoss loss = FitLoss::Linear;
  CurveSign sign = CurveSign::Auto;

  bool operator==(const FitChoices&) const = default;
};

// The choices converted into `known` (layout, held values), `options`
// (window, loss) and `reading` (sign). Throws Exception with a Japanese
// message naming the dialog's field ("Ns は 1 から 1000000 の整数で…",
// "Rs の固定値: …") for a text that does not convert or a value out of range.
void ApplyFitChoices(const FitChoices& choices, FitKnown& known, FitOptions& options,
                     ReadCurveOptions& reading);

// The choices remembered by the last accepted dialog (the default before
// one), and remembering them.
FitChoices RememberedFitChoices();
void RememberFitChoices(const FitChoices& choices);

class FitOptionsDialog : public QDialog {
  Q_OBJECT

 public:
  // Shows `choices`; a held value left empty starts from `fieldTexts` (the
  // main window's current Jo … n texts).
  FitOptionsDialog(QWidget* parent, const FitChoices& choices,
                   const std::array<QString, kFitParameterCount>& fieldTexts);
  ~FitOptionsDialog() override;

  FitChoices choices() const;

 private:
  void updateEnabled();

  std::unique_ptr<Ui::FitOptionsDialog> ui;
  std::array<QCheckBox*, kFitParameterCount> holds_{};
  std::array<QLineEdit*, kFitParameterCount> values_{};
};

}  // namespace orvane
