// The seven inputs of a calculation, in the order they are read: the one
// place that names them, gives their default texts, their units and their
// descriptions. Every front end (the window, orvane-cli, the Python package,
// the web page) takes them from here. Tested by tests/cell_model_test.cpp
// (CellInputs.*).
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>

#include "orvane/cell_model.h"
#include "orvane/number_text.h"

namespace orvane {

struct CellInput {
  std::string_view name;  // "S", "Jo", …: the option and key name
  double CellParameters::*member;
  std::string_view defaultText;  // the text a fresh window shows
  std::string_view unit;         // plain ASCII ("ohm"), "" when dimensionless
  std::string_view displayUnit;  // the same in UTF-8 as a page shows it ("Ω")
  std::string_view description;  // what the input is, in English
};

inline constexpr std::array<CellInput, 7> kCellInputs = {{
    {"S", &CellParameters::S, "0.5", "cm^2", "cm^2", "cell area"},
    {"Jo", &CellParameters::Jo, "1e-13", "A/cm^2", "A/cm^2", "saturation current density"},
    {"Jph", &CellParameters::Jph, "0.01", "A/cm^2", "A/cm^2", "photocurrent density"},
    {"Rs", &CellParameters::Rs, "10", "ohm", "Ω", "series resistance"},
    {"Rsh", &CellParameters::Rsh, "50000", "ohm", "Ω", "shunt resistance"},
    {"n", &CellParameters::n, "1", "", "", "diode ideality factor"},
    {"T", &CellParameters::T, "300", "K", "K", "cell temperature"},
}};

// The position in kCellInputs of the input that holds `member`.
constexpr std::size_t InputIndex(double CellParameters::*member) noexcept {
  std::size_t i = 0;
  while (i + 1 < kCellInputs.size() && kCellInputs[i].member != member) ++i;
  return i;
}

// The input that holds `member`.
constexpr const CellInput& InputOf(double CellParameters::*member) noexcept {
  return kCellInputs[InputIndex(member)];
}

// The input named `name` (exact case), or nullptr.
constexpr const CellInput* FindInput(std::string_view name) noexcept {
  for (const CellInput& input : kCellInputs) {
    if (input.name == name) return &input;
  }
  return nullptr;
}

// Converts the seven texts in input order with ParseInput. readText(i) is
// called for input i only once every earlier one has converted, so the first
// text that fails ends the reading there, with ParseInput's exception
// (EConvertError or EOverflow); `failedInput`, when given, then holds the
// position of the input whose text failed.
template <typename ReadText>
requires std::invocable<ReadText&, std::size_t> CellParameters
ParseCellParameters(ReadText&& readText, std::size_t* failedInput = nullptr) {
  CellParameters p;
  for (std::size_t i = 0; i < kCellInputs.size(); ++i) {
    if (failedInput != nullptr) *failedInput = i;
    const auto text = readText(i);
    p.*kCellInputs[i].member = ParseInput(std::string_view(text));
  }
  return p;
}

}  // namespace orvane
