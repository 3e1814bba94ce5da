/*
 * Moves the fit's choices between the dialog's widgets, the settings store and the structures that
 * the fit and the curve reader take. FitChoices is the common form: its numbers stay as typed
 * texts, so a bad number raises an exception only in ApplyFitChoices, not in the dialog or the
 * settings. Loops over the parameters share one index k across names, struct members, check boxes
 * and edit fields, so these must keep the same order. The enumerations pass through combo boxes
 * and settings as integers, which ties the enumerators' order to the order of the combo entries.
 */
#include "fit_options_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "orvane/exceptions.h"
#include "orvane/module_layout.h"
#include "orvane/number_text.h"
#include "ui_fit_options_dialog.h"

namespace orvane {
namespace {

// The view carries its own length and need not end in a null, so the size is passed along. The
// names are also part of the settings keys: renaming one loses the values stored under it.
QString Name(std::size_t k) {
  const std::string_view n = kFitParameterNames[k];
  return QString::fromUtf8(n.data(), static_cast<qsizetype>(n.size()));
}

// A text of the dialog converted as Execute converts a field; a failure
// names the dialog's field.
double Converted(const QString& field, const QString& text) {
  try {
    return ParseInput(text.toStdString());
  } catch (const Exception& e) {
    throw Exception((field + QStringLiteral(": ")).toStdString() + e.Message());
  }
}

}  // namespace

// The outputs are written step by step, so after an exception they can hold a mixture of new and
// earlier choices; use them only when the call has returned.
void ApplyFitChoices(const FitChoices& c, FitKnown& known, FitOptions& options,
                     ReadCurveOptions& reading) {
  const std::pair<const QString*, double ModuleLayout::*> counts[] = {{&c.Ns, &ModuleLayout::Ns},
                                                                      {&c.Np, &ModuleLayout::Np}};
  for (const auto& [text, member] : counts) {
    const QString name = member == &ModuleLayout::Ns ? QStringLiteral("Ns") : QStringLiteral("Np");
    const double count = Converted(name, *text);
    // Only whether a problem text exists matters here; the user sees the Japanese message instead.
    if (!ModuleCountProblem(name.toStdString(), count).empty()) {
      throw Exception(
          (name + QStringLiteral(" は 1 から %1 までの整数です: ").arg(kMaxModuleCount, 0, 'f', 0) +
           *text)
              .toStdString());
    }
    known.layout.*member = count;
  }
  for (std::size_t k = 0; k < kFitParameterCount; ++k) {
    // Cleared first so that a value held in an earlier use of `known` does not survive once its
    // box is unticked.
    known.held[k].reset();
    if (!c.hold[k]) continue;
    const double value = Converted(Name(k) + QStringLiteral(" の固定値"), c.heldValue[k]);
    // Zero is accepted for Rs alone; negative, infinite and NaN values are refused for each
    // parameter.
    const bool zeroAllowed = kFitParameterMembers[k] == &CellParameters::Rs;
    if (!std::isfinite(value) || value < 0 || (value == 0 && !zeroAllowed)) {
      throw Exception((Name(k) + QStringLiteral(" の固定値は正の数です") +
                       (zeroAllowed ? QStringLiteral(" (0 も可)") : QString()) +
                       QStringLiteral(": ") + c.heldValue[k])
                          .toStdString());
    }
    known.held[k] = value;
  }
  options.quadrant = c.window == FitChoices::Window::Quadrant;
  // Both limits are cleared first, so options reused after a Range fit do not keep the old limits
  // under All or Quadrant.
  options.from.reset();
  options.to.reset();
  if (c.window == FitChoices::Window::Range) {
    options.from = Converted(QStringLiteral("範囲の下限"), c.from);
    options.to = Converted(QStringLiteral("範囲の上限"), c.to);
    // The negated comparison also refuses NaN limits and an empty range, such as 0.5 to 0.5.
    if (!(*options.from < *options.to)) {
      throw Exception(
          QStringLiteral("範囲の下限 %1 V が上限 %2 V 以上です").arg(c.from, c.to).toStdString());
    }
  }
  options.loss = c.loss;
  reading.sign = c.sign;
}

// A key that was never stored falls back to the default, so the first run gets the plain fit.
FitChoices RememberedFitChoices() {
  QSettings settings;
  settings.beginGroup(QStringLiteral("fit"));
  FitChoices c;
  c.Ns = settings.value(QStringLiteral("Ns"), c.Ns).toString();
  c.Np = settings.value(QStringLiteral("Np"), c.Np).toString();
  for (std::size_t k = 0; k < kFitParameterCount; ++k) {
    c.hold[k] = settings.value(QStringLiteral("hold") + Name(k), false).toBool();
    c.heldValue[k] = settings.value(QStringLiteral("held") + Name(k), QString()).toString();
  }
  // Clamped because the stored integer may be anything: 7 becomes 2 and -1 becomes 0, and text
  // that is no number reads as 0. The upper bound is the value of Window::Range and must grow with
  // the enumeration.
  c.window = static_cast<FitChoices::Window>(
      std::clamp(settings.value(QStringLiteral("window"), 0).toInt(), 0, 2));
  c.from = settings.value(QStringLiteral("from"), QString()).toString();
  c.to = settings.value(QStringLiteral("to"), QString()).toString();
  c.loss =
      static_cast<FitLoss>(std::clamp(settings.value(QStringLiteral("loss"), 0).toInt(), 0, 2));
  c.sign =
      static_cast<CurveSign>(std::clamp(settings.value(QStringLiteral("sign"), 0).toInt(), 0, 2));
  return c;
}

// Keys and integer forms must match those read by RememberedFitChoices. The held texts are stored
// for unticked parameters too, so unticking a box does not lose its number.
void RememberFitChoices(const FitChoices& c) {
  QSettings settings;
  settings.beginGroup(QStringLiteral("fit"));
  settings.setValue(QStringLiteral("Ns"), c.Ns);
  settings.setValue(QStringLiteral("Np"), c.Np);
  for (std::size_t k = 0; k < kFitParameterCount; ++k) {
    settings.setValue(QStringLiteral("hold") + Name(k), c.hold[k]);
    settings.setValue(QStringLiteral("held") + Name(k), c.heldValue[k]);
  }
  settings.setValue(QStringLiteral("window"), static_cast<int>(c.window));
  settings.setValue(QStringLiteral("from"), c.from);
  settings.setValue(QStringLiteral("to"), c.to);
  settings.setValue(QStringLiteral("loss"), static_cast<int>(c.loss));
  settings.setValue(QStringLiteral("sign"), static_cast<int>(c.sign));
}

FitOptionsDialog::FitOptionsDialog(QWidget* parent, const FitChoices& c,
                                   const std::array<QString, kFitParameterCount>& fieldTexts)
    : QDialog(parent), ui(std::make_unique<Ui::FitOptionsDialog>()) {
  ui->setupUi(this);
  // This order binds index k to its widgets; in another order, ticking one parameter's box would
  // hold a different parameter.
  holds_ = {ui->HoldJo, ui->HoldJph, ui->HoldRs, ui->HoldRsh, ui->Holdn};
  values_ = {ui->HeldJo, ui->HeldJph, ui->HeldRs, ui->HeldRsh, ui->Heldn};
  ui->NsEdit->setText(c.Ns);
  ui->NpEdit->setText(c.Np);
  for (std::size_t k = 0; k < kFitParameterCount; ++k) {
    holds_[k]->setChecked(c.hold[k]);
    // Filled in even when the box is unticked, so ticking it offers a value at once.
    values_[k]->setText(c.heldValue[k].isEmpty() ? fieldTexts[k] : c.heldValue[k]);
    connect(holds_[k], &QCheckBox::toggled, this, &FitOptionsDialog::updateEnabled);
  }
  ui->WindowChoice->setCurrentIndex(static_cast<int>(c.window));
  ui->FromEdit->setText(c.from);
  ui->ToEdit->setText(c.to);
  ui->LossChoice->setCurrentIndex(static_cast<int>(c.loss));
  ui->SignChoice->setCurrentIndex(static_cast<int>(c.sign));
  connect(ui->WindowChoice, &QComboBox::currentIndexChanged, this,
          &FitOptionsDialog::updateEnabled);
  connect(ui->Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(ui->Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Needed for the initial state: the window choice is set before its signal is connected, and
  // boxes that start unticked emit nothing.
  updateEnabled();
}

FitOptionsDialog::~FitOptionsDialog() = default;

// Disabling a field keeps its text, and choices() still reads it.
void FitOptionsDialog::updateEnabled() {
  for (std::size_t k = 0; k < kFitParameterCount; ++k)
    values_[k]->setEnabled(holds_[k]->isChecked());
  const bool range =
      ui->WindowChoice->currentIndex() == static_cast<int>(FitChoices::Window::Range);
  ui->FromEdit->setEnabled(range);
  ui->ToEdit->setEnabled(range);
}

// Reads the fields whether enabled or not, without checking them. A text prefilled from the main
// window therefore comes back as a held value even with its box unticked; ApplyFitChoices ignores
// it there.
FitChoices FitOptionsDialog::choices() const {
  FitChoices c;
  c.Ns = ui->NsEdit->text();
  c.Np = ui->NpEdit->text();
  for (std::size_t k = 0; k < kFitParameterCount; ++k) {
    c.hold[k] = holds_[k]->isChecked();
    c.heldValue[k] = values_[k]->text();
  }
  c.window = static_cast<FitChoices::Window>(ui->WindowChoice->currentIndex());
  c.from = ui->FromEdit->text();
  c.to = ui->ToEdit->text();
  c.loss = static_cast<FitLoss>(ui->LossChoice->currentIndex());
  c.sign = static_cast<CurveSign>(ui->SignChoice->currentIndex());
  return c;
}

}  // namespace orvane
