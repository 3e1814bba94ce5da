// Japanese texts for what the reader and the fit report in English, for the
// Japanese front ends (the window and the web page): one catalogue, keyed by the core's own kinds
// (FitWarningCode, FitFailure) and, for the reader, by the form of its message. The command-line
// tool and the Python package keep the English. UTF-8 throughout. Tested by
// tests/japanese_texts_test.cpp (the figures), tests/web/module.test.mjs ("Japanese texts …": the
// errors of a table of bad files, the warnings, the reader's report) and, in the window's boxes and
// fit report, by tests/gui/measured_data_test.cpp.
#pragma once

#include <string>
#include <vector>

#include "orvane/fit.h"
#include "orvane/measured_curve.h"

namespace orvane {

// A warning of the fit with its figures (two or three digits).
std::string JapaneseFitWarning(const FitWarning& warning);

// Why a fit failed (FitResult::failure; the reason's figures where it has
// them); "" for a fit that succeeded.
std::string JapaneseFitFailure(const FitResult& fit);

// A reader's error: "N 行目: " and what is wrong there, in the words of the
// front end's own choices where the command-line tool names its options. A
// message of a form the catalogue does not know gives a Japanese line
// without the English detail.
std::string JapaneseReaderError(const EMeasuredData& error);

// The reader's report as Japanese lines: points and lines read, encoding
// and separator, each column with its unit, the sign, the skipped lines.
std::vector<std::string> JapaneseReaderReport(const ReaderReport& report);

}  // namespace orvane
