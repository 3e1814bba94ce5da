/*
 * Turns typed datasheet figures and a chosen material into a solved set of cell parameters. The
 * constructor builds one input field per entry of the core's table, and fields_ keeps the table's
 * order, so the same index reads a field and names it in an error. OK runs accept(), which calls
 * solve(); a failure shows its reason in the form and keeps the dialog open.
 */
#include "datasheet_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <string>

#include "orvane/exceptions.h"
#include "orvane/number_text.h"
#include "orvane/operating_conditions.h"
#include "ui_datasheet_dialog.h"

namespace orvane {
namespace {

QString Text(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

QString JapaneseDatasheetError(const EDatasheetError& error) {
  // Both texts go into one arg() call, so a percent sign with a digit inside the first is not
  // taken for a placeholder.
  return QStringLiteral("データシートの %1 では解けません: %2")
      .arg(QString::fromStdString(error.Figure()), QString::fromStdString(error.Message()));
}

DatasheetDialog::DatasheetDialog(QWidget* parent, double area)
    : QDialog(parent), ui(std::make_unique<Ui::DatasheetDialog>()), area_(area) {
  ui->setupUi(this);
  // The required figures, named and explained by the core's table, above
  // the material.
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    const DatasheetField& f = kDatasheetFields[i];
    auto* edit = new QLineEdit(this);
    // field() finds the edit by this name, and solve() relies on that to focus the figure at
    // fault.
    edit->setObjectName(Text(f.name));
    edit->setToolTip(Text(f.description));
    const QString label =
        f.unit.empty() ? Text(f.name)
                       : Text(f.name) + QStringLiteral(" [") + Text(f.unit) + QLatin1Char(']');
    ui->Figures->insertRow(static_cast<int>(i), label, edit);
    fields_[i] = edit;
  }
  for (const Material& m : kMaterials) {
    ui->Material->addItem(Text(m.name));
    // The item just added is the last one, at count() - 1.
    ui->Material->setItemData(ui->Material->count() - 1, Text(m.description), Qt::ToolTipRole);
  }
  connect(ui->ButtonBox, &QDialogButtonBox::accepted, this, &DatasheetDialog::accept);
  connect(ui->ButtonBox, &QDialogButtonBox::rejected, this, &DatasheetDialog::reject);
}

// Defined here, where the Ui class is complete, as the unique_ptr needs that to delete it.
DatasheetDialog::~DatasheetDialog() = default;

QLineEdit* DatasheetDialog::field(const QString& name) const {
  for (QLineEdit* edit : fields_)
    if (edit->objectName() == name) return edit;
  return nullptr;
}

QString DatasheetDialog::material() const {
  return ui->Material->currentText();
}

void DatasheetDialog::setMaterial(const QString& name) {
  const int i = ui->Material->findText(name);
  // An unknown name leaves the current choice as it is.
  if (i >= 0) ui->Material->setCurrentIndex(i);
}

QString DatasheetDialog::errorText() const {
  return ui->Error->text();
}

void DatasheetDialog::showError(const QString& text) {
  ui->Error->setText(text);
  // The dialog grows to show the reason whole.
  ui->Error->setMinimumHeight(text.isEmpty() ? 0 : ui->Error->heightForWidth(ui->Error->width()));
}

// Stops at the first field that cannot be read, focuses it and reports it alone. solution_ is
// assigned just on success, so a failed attempt leaves an earlier solution in place.
bool DatasheetDialog::solve() {
  Datasheet sheet;
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    const DatasheetField& f = kDatasheetFields[i];
    try {
      // The table's member pointer selects which figure of the sheet receives the number.
      sheet.*f.member = ParseInput(fields_[i]->text().toStdString());
    } catch (const Exception& e) {
      showError(QStringLiteral("%1 が数値として読めません: %2")
                    .arg(Text(f.name), QString::fromStdString(e.Message())));
      fields_[i]->setFocus();
      return false;
    }
  }
  const Material* m = FindMaterial(material().toStdString());
  // A name without a match in the table falls back to the default material instead of failing.
  const Material& chosen = m != nullptr ? *m : kDefaultMaterial;
  sheet.EgRef = chosen.EgRef;
  sheet.dEgdT = chosen.dEgdT;
  sheet.S = area_;
  try {
    solution_ = SolveDatasheet(sheet);
  } catch (const EDatasheetError& e) {
    // Handled apart from other exceptions because this one names a figure, whose field can take
    // the focus.
    showError(JapaneseDatasheetError(e));
    if (QLineEdit* edit = field(QString::fromStdString(e.Figure()))) edit->setFocus();
    return false;
  } catch (const Exception& e) {
    showError(QStringLiteral("データシートを解けません: ") + QString::fromStdString(e.Message()));
    return false;
  }
  // Clears the reason left by an earlier attempt.
  showError({});
  return true;
}

void DatasheetDialog::accept() {
  if (solve()) QDialog::accept();
}

}  // namespace orvane
