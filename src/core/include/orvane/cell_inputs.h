// The seven inputs of a calculation, in the order they are read: the one
// place that names them, gives their default texts and their units.
#pragma once

#include <array>
#include <concepts>
#include <string>
#include <string_view>

#include "orvane/cell_model.h"
#include "orvane/number_text.h"

namespace orvane {

struct CellInput {
  std::string_view name;  // "S", "Jo", …: the option and key name
  double CellParameters::*member;
  std::string_view defaultText;  // the text a fresh window shows
  std::string_view unit;         // plain-ASCII unit, "" when dimensionless
  std::string_view description;  // what the input is, in English
};

inline constexpr std::array<CellInput, 7> kCellInputs = {{
    {"S", &CellParameters::S, "0.5", "cm^2", "cell area"},
    {"Jo", &CellParameters::Jo, "1e-13", "A/cm^2", "saturation current density"},
    {"Jph", &CellParameters::Jph, "0.01", "A/cm^2", "photocurrent density"},
    {"Rs", &CellParameters::Rs, "10", "ohm", "series resistance"},
    {"Rsh", &CellParameters::Rsh, "50000", "ohm", "shunt resistance"},
    {"n", &CellParameters::n, "1", "", "diode ideality factor"},
    {"T", &CellParameters::T, "300", "K", "cell temperature"},
}};

// Converts the seven texts in input order with ParseInput. readText(i) is
// called for input i only once every earlier one has converted, so the first
// text that fails ends the reading there, with ParseInput's exception
// (EConvertError or EOverflow).
template <typename ReadText>
requires std::invocable<ReadText&, std::size_t> CellParameters
ParseCellParameters(ReadText&& readText) {
  CellParameters p;
  for (std::size_t i = 0; i < kCellInputs.size(); ++i) {
    const auto text = readText(i);
    p.*kCellInputs[i].member = ParseInput(std::string_view(text));
  }
  return p;
}

}  // namespace orvane
