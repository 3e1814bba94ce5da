// The window's Japanese texts for what the reader and the fit report in
// English (the command-line tool and the Python package keep the English):
// one catalogue, keyed by the core's own kinds (FitWarningCode, FitFailure)
// and, for the reader, by the form of its message. Tested by
// tests/gui/measured_data_test.cpp (the boxes for a table of bad files, the
// report's warnings).
#pragma once

#include <QString>
#include <QStringList>

#include "orvane/fit.h"
#include "orvane/measured_curve.h"

namespace orvane {

// A warning of the fit with its figures (two or three digits).
QString FitWarningJapanese(const FitWarning& warning);

// Why a fit failed (FitResult::failure; the reason's figures where it has
// them).
QString FitFailureJapanese(const FitResult& fit);

// A reader's error: "N 行目: " and what is wrong there, the window's own
// choices named where the command-line tool names its options. A message
// of a form the catalogue does not know gives a Japanese line without the
// English detail.
QString ReaderErrorJapanese(const EMeasuredData& error);

// The reader's report as Japanese lines: points and lines read, encoding
// and separator, each column with its unit, the sign, the skipped lines.
QStringList ReaderReportJapanese(const ReaderReport& report);

}  // namespace orvane
