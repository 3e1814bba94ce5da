/*
 * Computes the exact key points for a series of values of one input and writes them as JSON, CSV
 * or an aligned table. The texts are converted once into a base cell, which is copied for each
 * value with the varied member replaced. The results are collected before anything is written,
 * because the table needs its column widths first. Values without a solution still get a row; they
 * are counted and decide the exit code at the end.
 */
#include "vary.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "json_records.h"
#include "orvane/cell_inputs.h"
#include "orvane/exact_keypoints.h"
#include "orvane/exceptions.h"
#include "orvane/number_text.h"
#include "writers.h"

namespace orvane::cli {
namespace {

std::string Short(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.7g", v);
  return buf;
}

// A CSV field, quoted where it holds a comma, a quote or a line break.
std::string CsvField(std::string_view text) {
  // Inner quotes are doubled: a"b becomes "a""b".
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + '"';
}

}  // namespace

int WriteVary(const InputTexts& texts, const ParameterSeries& series, VaryFormat format,
              const ModuleLayout& layout, std::ostream& out, std::ostream& err) {
  std::size_t failed = 0;
  CellParameters base;
  try {
    // The default text merely fills the varied input's slot so that the conversion gets through;
    // its number is replaced for each value below. `failed` carries the index of the offending
    // input to the message.
    base = ParseCellParameters(
        [&](std::size_t i) -> std::string_view {
          // The varied input's own text plays no part.
          return i == series.input ? std::string_view(kCellInputs[i].defaultText) : texts[i];
        },
        &failed);
  } catch (const Exception& e) {
    err << "orvane-cli: --" << kCellInputs[failed].name << ": " << ErrorBoxText(e.Message())
        << '\n';
    return kExitFailed;
  }
  const CellInput& varied = kCellInputs[series.input];
  std::vector<ExactResult> results;
  std::size_t unsolved = 0;
  for (const double v : series.values) {
    CellParameters p = base;
    p.*varied.member = v;
    results.push_back(ComputeModuleKeyPoints(p, layout));
    // The negation yields 0 or 1, so this counts the values without key points.
    unsolved += !results.back().points;
  }

  const std::string name(varied.name);
  if (format == VaryFormat::Json) {
    out << VaryJson(base, series, results, layout);
  } else if (format == VaryFormat::Csv) {
    out << name;
    for (const KeyPointField& field : kKeyPoints) out << ',' << field.name;
    out << ",error\n";
    for (std::size_t r = 0; r < results.size(); ++r) {
      out << FullPrecisionText(series.values[r]);
      for (const KeyPointField& field : kKeyPoints) {
        out << ',';
        if (results[r].points) out << FullPrecisionText((*results[r].points).*field.member);
      }
      out << ',' << (results[r].points ? std::string() : CsvField(results[r].reason)) << '\n';
    }
  } else {
    // Columns as wide as their widest text, right-aligned.
    std::vector<std::vector<std::string>> table(results.size() + 1);
    table[0].push_back(name + UnitSuffix(varied.unit));
    for (const KeyPointField& field : kKeyPoints)
      table[0].push_back(std::string(field.name) + UnitSuffix(field.asciiUnit));
    for (std::size_t r = 0; r < results.size(); ++r) {
      std::vector<std::string>& row = table[r + 1];
      row.push_back(Short(series.values[r]));
      if (!results[r].points) {
        // An unsolved row has two cells, the value and the reason; the code below recognises it by
        // its being shorter than the header.
        row.push_back("none: " + results[r].reason);
        continue;
      }
      for (const KeyPointField& field : kKeyPoints)
        row.push_back(Short((*results[r].points).*field.member));
    }
    std::vector<std::size_t> width(table[0].size(), 0);
    for (const auto& row : table) {
      // A reason spans the key points' columns: it sets no width.
      if (row.size() != table[0].size()) continue;
      for (std::size_t c = 0; c < row.size(); ++c) width[c] = std::max(width[c], row[c].size());
    }
    // The loop above skipped the unsolved rows entirely, so their values are measured for the
    // first column here. Without this pass a long value would break the alignment.
    for (const auto& row : table) width[0] = std::max(width[0], row[0].size());
    for (const auto& row : table) {
      for (std::size_t c = 0; c < row.size(); ++c) {
        if (c > 0) out << "  ";
        // True only for the reason cell of an unsolved row, which is written without padding.
        const bool last = c + 1 == row.size() && row.size() != table[0].size();
        // Taking the smaller size keeps the unsigned subtraction from wrapping round. With a width
        // of 8, the text 0.5 gets five spaces in front.
        if (!last) out << std::string(width[c] - std::min(width[c], row[c].size()), ' ');
        out << row[c];
      }
      out << '\n';
    }
  }
  // Reached after the output is complete, so the exit code reports failure although the rows were
  // written.
  if (unsolved > 0) {
    err << "orvane-cli: --vary: " << unsolved << " of " << results.size()
        << " values have no exact solution\n";
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace orvane::cli
