/*
 * Puts the results of reading a measured curve and fitting it into Japanese sentences. Fit
 * warnings and failures arrive as enum codes with figures, so a switch picks the sentence; reader
 * errors arrive as English text and have to be recognised by regular expression before they can be
 * reworded. Sentences with variable parts are templates completed by Fill, with measured figures
 * first shortened by Number. The reader's report is instead built line by line from its fields.
 * The only shared data is a constant table, so the functions can be called in any order.
 */
#include "orvane/japanese_texts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string_view>

namespace orvane {
namespace {

// `v` with `digits` significant digits ("." as the decimal point: the texts
// are read, never converted back), in plain notation from 10^-4 to 10^5
// ("100", not printf's "1e+02"), in scientific notation beyond.
std::string Number(double v, int digits) {
  // Rounding comes first, in scientific form, because it can raise the exponent: 9.96 with 2
  // digits becomes "1.0e+01", so the exponent is 1 and the result "10", not "10.0". `digits` must
  // be at least 1.
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.*e", digits - 1, v);
  const double rounded = std::strtod(buf, nullptr);
  const int exponent = std::atoi(std::strchr(buf, 'e') + 1);
  // Exponent 5 is still plain, so values just below 10^6 are too. The rounded value is printed,
  // not `v`: 123456 with 3 digits gives "123000". For 0.0123 with 2 digits the exponent is -2,
  // which leaves 2 - 1 + 2 = 3 decimals: "0.012".
  if (std::isfinite(rounded) && exponent >= -4 && exponent <= 5)
    std::snprintf(buf, sizeof buf, "%.*f", std::max(0, digits - 1 - exponent), rounded);
  return buf;
}

// `pattern` with %1 … %9 replaced by `args` in order.
std::string Fill(std::string_view pattern, const std::vector<std::string>& args) {
  std::string out;
  // One pass over the pattern only: inserted text is not scanned again, so a "%2" inside a quoted
  // cell of the data stays as it is.
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' &&
        pattern[i + 1] <= '9') {
      const auto k = static_cast<std::size_t>(pattern[i + 1] - '1');
      // A number without an argument is copied literally, as is a "%" with no digit 1 to 9 after
      // it, which lets the templates write a plain percent sign. Only one digit is read: "%10" is
      // %1 followed by "0".
      if (k < args.size()) {
        out += args[k];
        ++i;
        continue;
      }
    }
    out += pattern[i];
  }
  return out;
}

// A list of quoted names as the reader writes it ("'a', 'b' and 'c'") with
// the Japanese comma between the names; any other text as it is.
std::string JapaneseList(std::string text) {
  // JapaneseReaderError passes every capture through here, so numbers and unquoted words must come
  // out unchanged.
  if (text.empty() || text.front() != '\'' || text.back() != '\'') return text;
  for (const std::string_view joint : {"', '", "' and '"}) {
    for (std::size_t at = text.find(joint); at != std::string::npos; at = text.find(joint, at)) {
      text.replace(at, joint.size(), "'、'");
      // Moves past the opening quote just written but not past the closing one, which may itself
      // begin the next joint.
      at += 3;
    }
  }
  return text;
}

// The reader's English messages (measured_curve.cpp) and their Japanese
// forms: %1, %2, … are the pattern's captures.
struct ReaderMessage {
  // Only capturing groups count towards %1, %2; the (?:...) alternatives do not. A capture the
  // Japanese text doesn't mention is dropped.
  const char* pattern;
  const char* japanese;
};

// The first matching entry wins, so a new pattern must not also cover messages meant for a later
// one. The patterns follow the reader's wording exactly: a message reworded there no longer
// matches here and falls back to the general sentence of JapaneseReaderError.
constexpr std::array kReaderMessages = {
    ReaderMessage{R"(^no data: no row of two or more numbers$)",
                  "データがありません: 数値が 2 つ以上並んだ行が 1 行もありません"},
    ReaderMessage{R"(^not a row of numbers, between rows of data: '(.*)'$)",
                  "データの行の間に数値の行でない行があります: '%1'"},
    ReaderMessage{
        R"(^the header names no voltage column \((.*)\); choose the columns with --columns$)",
        "見出しに電圧の列がありません (%1): 電圧と電流の列を指定してください"},
    ReaderMessage{R"(^--(?:columns|sigma): the data have no column (.*) \((\d+) columns\)$)",
                  "%1 列目はありません (データは %2 列です)"},
    ReaderMessage{R"(^--(?:columns|sigma): no column is named (.*)$)",
                  "%1 という名前の列はありません"},
    ReaderMessage{R"(^(?:two|\d+) columns could be the voltage: (.*); choose one with --columns$)",
                  "電圧の列になりうる列が複数あります: %1 (どちらかを指定してください)"},
    ReaderMessage{R"(^(?:two|\d+) columns could be the current: (.*); choose one with --columns$)",
                  "電流の列になりうる列が複数あります: %1 (どちらかを指定してください)"},
    ReaderMessage{R"(^the data have no column for the current$)", "電流の列がありません"},
    ReaderMessage{R"(^--columns: the voltage and the current are the same column$)",
                  "電圧と電流に同じ列が指定されています"},
    ReaderMessage{R"(^--sigma: column (\d+) is the (voltage|current)$)",
                  "標準偏差の列 %1 は電圧か電流の列です"},
    ReaderMessage{R"(^the current is a density: the cell area S is needed$)",
                  "電流が電流密度です: セル面積 S が必要です"},
    ReaderMessage{R"(^the current is a density: the cell area S must be positive$)",
                  "電流が電流密度です: セル面積 S は正の数でなければなりません"},
    ReaderMessage{R"(^a quoted field is not closed$)", "引用符で始まる欄が閉じていません"},
    ReaderMessage{R"(^(V|I|sigma): missing field$)", "%1 の欄がありません"},
    ReaderMessage{R"(^(V|I|sigma): empty field$)", "%1 の欄が空です"},
    ReaderMessage{R"(^(V|I|sigma): not finite: '(.*)'$)", "%1 が有限の数ではありません: '%2'"},
    ReaderMessage{R"(^(V|I|sigma): not a number: '(.*)'$)", "%1 が数値ではありません: '%2'"},
    ReaderMessage{R"(^(V|I|sigma): out of the double range: '(.*)'$)",
                  "%1 が倍精度の範囲を超えています: '%2'"},
    ReaderMessage{R"(^I: out of the double range after multiplying by S$)",
                  "I に S を掛けると倍精度の範囲を超えます"},
    ReaderMessage{R"(^sigma: must be positive and finite: '(.*)'$)",
                  "標準偏差は正の有限の数でなければなりません: '%1'"},
    ReaderMessage{R"(^the voltage has no unit and values up to (.*): V or mV\? .*$)",
                  "電圧に単位がなく、値が %1 まであります: V か mV か分かりません"},
    ReaderMessage{R"(^the current has no unit and values up to (.*): A or mA\? .*$)",
                  "電流に単位がなく、値が %1 まであります: A か mA か分かりません"},
    ReaderMessage{R"(^cannot tell the sign convention from (\d+) points \(fewer than 6\).*$)",
                  "%1 点 (6 点未満) では電流の符号の向きが分かりません: "
                  "符号を「そのまま」か「反転」にしてください"},
    ReaderMessage{R"(^the current shows no trend with the voltage beyond the noise.*$)",
                  "電流に雑音を超える電圧との傾向がなく、符号の向きが分かりません: "
                  "符号を「そのまま」か「反転」にしてください"},
};

}  // namespace

// What `figure` and `limit` mean depends on the code: a correlation, a current in A, a fraction or
// a ratio. Each case therefore does its own scaling and choice of digits.
std::string JapaneseFitWarning(const FitWarning& w) {
  switch (w.code) {
    case FitWarningCode::ResidualStructure:
      return Fill("残差に構造があります: 1 次の自己相関 %1 (白色雑音なら |r| < %2)",
                  {Number(w.figure, 2), Number(w.limit, 2)});
    // The drop is also given as a multiple of the noise: 0.012 A against 0.003 A reads "4.0". A
    // limit of zero would divide by zero, so the multiple is then given as 0.
    case FitWarningCode::CurrentFalls:
      return Fill(
          "%1 V から %2 V の間で電流が電圧とともに %3 A 減っています (雑音の %4 倍): "
          "照度の変化かヒステリシスでは?",
          {Number(w.from, 3), Number(w.to, 3), Number(w.figure, 2),
           Number(w.limit > 0 ? w.figure / w.limit : 0, 2)});
    case FitWarningCode::IdealityRange:
      return Fill("セル 1 個あたりの n = %1 が 0.8〜3 の外です: 直列のセル数は正しいですか?",
                  {Number(w.figure, 3)});
    // `figure` is a fraction of Isc, so 0.025 is shown as "2.5 %".
    case FitWarningCode::LargeResidual:
      return Fill("残差の RMS が Isc の %1 % です", {Number(100 * w.figure, 2)});
    // The parameter's enum value indexes the name table, so the two must keep the same order.
    case FitWarningCode::WindowShift:
      return Fill(
          "Voc より先か逆バイアスの点が、発電領域だけの当てはめに比べて %1 を標準誤差の "
          "%2 倍動かしています",
          {std::string(kFitParameterNames[static_cast<std::size_t>(w.parameter)]),
           Number(w.figure, 2)});
    // `figure` is negative for a falling current; the text already says "fell", so the sign is
    // turned to show a positive amount.
    case FitWarningCode::SignFlipped:
      return Fill("電流が電圧とともに %1 A 減っていたので (雑音 %2 A)、符号を反転して読みました",
                  {Number(-w.figure, 3), Number(w.limit, 2)});
    case FitWarningCode::PoorFit:
      return Fill(
          "当てはまりが悪い: 残差の RMS が雑音の推定の %1 倍、Isc の %2 % です "
          "(モデルか固定値か符号が合っていないのでは?)",
          {Number(w.figure, 2), Number(100 * w.ofIsc, 2)});
  }
  // Reached only by a value outside the cases above. With no default label, a compiler that checks
  // enum switches can report a code left out.
  return "フィットの警告";
}

// An empty string means there was no failure; the other paths return a sentence.
std::string JapaneseFitFailure(const FitResult& fit) {
  switch (fit.failure) {
    case FitFailure::None:
      return {};
    case FitFailure::InvalidKnown:
      return "S、T、固定したパラメータの値か Ns・Np が使えません (正の有限の数が必要です)";
    case FitFailure::TooFewPoints:
      return Fill(
          "点が少なすぎます: 少なくとも %1 点、かつフィットするパラメータの数より"
          "多い点が必要です",
          {std::to_string(kMinFitPoints)});
    case FitFailure::NonFiniteData:
      return "有限でない電圧か電流があります";
    case FitFailure::NoIlluminatedQuadrant:
      return "V > 0 かつ I < 0 の点がありません: 暗状態の曲線か、符号の向きが逆です";
    case FitFailure::NoConvergence:
      // A residual of zero gives no useful figure, so the sentence then goes without one.
      return fit.rmsResidual > 0 ? Fill("収束しませんでした (到達した残差の RMS %1 A)",
                                        {Number(fit.rmsResidual, 3)})
                                 : "収束しませんでした";
    case FitFailure::InvalidOptions:
      return "フィットの範囲か重みが使えません";
    case FitFailure::Cancelled:
      return "中止しました";
  }
  return "フィットできません";
}

std::string JapaneseReaderError(const EMeasuredData& error) {
  const std::string& detail = error.detail();
  std::string text;
  for (const ReaderMessage& m : kReaderMessages) {
    std::smatch match;
    // The match holds iterators into `detail`, so that string must stay alive and unchanged until
    // the captures are copied out. Each pattern tried is compiled anew on every call.
    if (!std::regex_match(detail, match, std::regex(m.pattern))) continue;
    std::vector<std::string> captures;
    for (std::size_t i = 1; i < match.size(); ++i) captures.push_back(JapaneseList(match[i].str()));
    text = Fill(m.japanese, captures);
    break;
  }
  // No entry matched: the English detail is left out, but the line number still tells where to
  // look.
  if (text.empty()) text = "読み込めない内容があります";
  return std::to_string(error.line()) + " 行目: " + text;
}

std::vector<std::string> JapaneseReaderReport(const ReaderReport& r) {
  // An unnamed column loses its quotes too: "2 列目 'Vm' [mV]" becomes "2 列目 [mV]".
  const auto column = [](std::size_t number, const std::string& name, const std::string& unit) {
    return std::to_string(number) + " 列目" + (name.empty() ? "" : " '" + name + "'") + " [" +
           unit + "]";
  };
  // Any separator other than these three is reported as blank space.
  const std::string separator = r.separator == "comma"       ? "カンマ"
                                : r.separator == "semicolon" ? "セミコロン"
                                : r.separator == "tab"       ? "タブ"
                                                             : "空白";
  std::vector<std::string> lines;
  // %6 directly follows %5 and brings its own comma, so it leaves no trace when the decimal sign
  // is a point.
  lines.push_back(
      Fill("%1 点を読み込みました (%2–%3 行目, %4, 区切り: %5%6)",
           {std::to_string(r.points), std::to_string(r.firstLine), std::to_string(r.lastLine),
            r.encoding, separator, r.decimalComma ? ", 小数点: カンマ" : ""}));
  lines.push_back("電圧: " + column(r.voltageColumn, r.voltageName, r.voltageUnit));
  lines.push_back((r.currentDensity ? "電流密度: " : "電流: ") +
                  column(r.currentColumn, r.currentName, r.currentUnit) +
                  (r.currentDensity ? " (面積 S を掛けました)" : ""));
  // Column number 0 stands for no sigma column, and the line is then omitted.
  if (r.sigmaColumn > 0)
    lines.push_back("標準偏差: " + std::to_string(r.sigmaColumn) + " 列目" +
                    (r.sigmaName.empty() ? "" : " '" + r.sigmaName + "'"));
  // The reasons are compared with the reader's exact English wording; an unknown one adds nothing,
  // while the sign itself is still reported. rfind with position 0 tests only the start of the
  // string, so any value after "--sign=" is accepted.
  lines.push_back(std::string(r.signFlipped ? "符号: 反転しました" : "符号: ファイルのまま") +
                  (r.signReason == "the current fell with the voltage" ? " (電圧とともに電流が減少)"
                   : r.signReason == "the current rose with the voltage"
                       ? " (電圧とともに電流が増加)"
                   : r.signReason.rfind("--sign=", 0) == 0 ? " (指定どおり)"
                                                           : ""));
  // A run of one line shows a single number, "4", a longer one a range, "4–7". Any reason but
  // "comment" is described as lying after the data.
  for (const SkippedLines& s : r.skipped) {
    lines.push_back("読み飛ばした行: " +
                    (s.first == s.last ? std::to_string(s.first)
                                       : std::to_string(s.first) + "–" + std::to_string(s.last)) +
                    " (" + (s.why == "comment" ? "コメント" : "データの後") + ")");
  }
  return lines;
}

}  // namespace orvane
