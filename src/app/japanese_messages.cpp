/*
 * Turns the fit's and the reader's results into Japanese text for display. Warnings and failures
 * are chosen by their enum code, with figures rounded by one shared helper; a reader's error
 * carries only an English sentence, so it is matched against a table of patterns whose captures
 * fill the Japanese template. The reader's report is built line by line from its fields, some of
 * which are recognised by their English wording. The functions keep no state and can be called in
 * any order, but the patterns and the compared words must stay in step with the reader's English.
 * Input that nothing here recognises gets a general text or loses its detail.
 */
#include "japanese_messages.h"

#include <QRegularExpression>
#include <array>
#include <cmath>
#include <cstddef>

#include "orvane/rounded_value.h"

namespace orvane {
namespace {

// `digits` significant digits, in plain notation from 10^-4 to 10^5 (not
// "1e+02"): RoundToError with an error of 10^(2 − digits) of the value.
QString Number(double v, int digits) {
  // The error passed is |v| for 2 digits and a tenth of |v| for 3: a value of 123.4 with 3 digits
  // goes in with an error of 12.34.
  return QString::fromStdString(RoundToError(v, std::fabs(v) * std::pow(10.0, 2 - digits)).value);
}

QString ParameterName(FitParameter p) {
  // The enum's value is the index, so the name table must keep the order of FitParameter. The
  // length is passed on because a string_view need not end in a zero byte.
  const std::string_view name = kFitParameterNames[static_cast<std::size_t>(p)];
  return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

// Decodes the string as UTF-8, so a column name from a file keeps its Japanese characters if it is
// in that encoding.
QString Text(const std::string& s) {
  return QString::fromStdString(s);
}

// The reader's English messages (measured_curve.cpp) and their Japanese
// forms: %1, %2, … are the pattern's captures.
struct ReaderMessage {
  // Matched against the whole detail, without the line number. Use (?:…) for a group that is not
  // to be shown, since a plain group would take the next placeholder number.
  const char* pattern;
  const char* japanese;
};

// Tried from top to bottom, and the first match wins, so a broad pattern must stand after a
// narrower one it would also match. When the reader's wording changes, its pattern here must
// change too, or the user gets only the general sentence.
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
                  "フィットの設定で符号を「そのまま」か「反転」にしてください"},
    ReaderMessage{R"(^the current shows no trend with the voltage beyond the noise.*$)",
                  "電流に雑音を超える電圧との傾向がなく、符号の向きが分かりません: "
                  "フィットの設定で符号を「そのまま」か「反転」にしてください"},
};

}  // namespace

// What figure and limit mean depends on the code: a ratio, a current in A or a fraction of Isc.
// Several figures are handed to one arg() call, which fills the placeholders in a single pass.
QString FitWarningJapanese(const FitWarning& w) {
  switch (w.code) {
    case FitWarningCode::ResidualStructure:
      return QStringLiteral("残差に構造があります: 1 次の自己相関 %1 (白色雑音なら |r| < %2)")
          .arg(Number(w.figure, 2), Number(w.limit, 2));
    case FitWarningCode::CurrentFalls:
      // The noise multiple is figure over limit: a fall of 0.02 A with a limit of 0.005 A is 4
      // times the noise. A limit of zero gives 0 here instead of a division by zero.
      return QStringLiteral(
                 "%1 V から %2 V の間で電流が電圧とともに %3 A 減っています (雑音の %4 倍): "
                 "照度の変化かヒステリシスでは?")
          .arg(Number(w.from, 3), Number(w.to, 3), Number(w.figure, 2),
               Number(w.limit > 0 ? w.figure / w.limit : 0, 2));
    case FitWarningCode::IdealityRange:
      return QStringLiteral(
                 "セル 1 個あたりの n = %1 が 0.8〜3 の外です: 直列のセル数は正しいですか?")
          .arg(Number(w.figure, 3));
    case FitWarningCode::LargeResidual:
      // The figure is a fraction of Isc, so 0.012 is shown as 1.2 %.
      return QStringLiteral("残差の RMS が Isc の %1 % です").arg(Number(100 * w.figure, 2));
    case FitWarningCode::WindowShift:
      return QStringLiteral(
                 "Voc より先か逆バイアスの点が、発電領域だけの当てはめに比べて %1 を標準誤差の "
                 "%2 倍動かしています")
          .arg(ParameterName(w.parameter), Number(w.figure, 2));
    case FitWarningCode::SignFlipped:
      // A fall is stored as a negative figure; the sentence already says that the current fell, so
      // the minus is removed and -0.5 reads as 0.5 A.
      return QStringLiteral(
                 "電流が電圧とともに %1 A 減っていたので (雑音 %2 A)、符号を反転して読みました")
          .arg(Number(-w.figure, 3), Number(w.limit, 2));
    case FitWarningCode::PoorFit:
      // Two different scales: figure is already a multiple of the estimated noise and is shown as
      // it is, while ofIsc is a fraction and becomes a percentage.
      return QStringLiteral(
                 "当てはまりが悪い: 残差の RMS が雑音の推定の %1 倍、Isc の %2 % です "
                 "(モデルか固定値か符号が合っていないのでは?)")
          .arg(Number(w.figure, 2), Number(100 * w.ofIsc, 2));
  }
  // Reached only by a code without a case above; a new FitWarningCode needs its own case to show
  // its figures.
  return QStringLiteral("フィットの警告");
}

QString FitFailureJapanese(const FitResult& fit) {
  switch (fit.failure) {
    case FitFailure::None:
      // No failure gives an empty string, so a caller can tell it from a reason.
      return {};
    case FitFailure::InvalidKnown:
      return QStringLiteral(
          "S、T、固定したパラメータの値か Ns・Np が使えません (正の有限の数が必要です)");
    case FitFailure::TooFewPoints:
      return QStringLiteral(
                 "点が少なすぎます: 少なくとも %1 点、かつフィットするパラメータの数より"
                 "多い点が必要です")
          .arg(kMinFitPoints);
    case FitFailure::NonFiniteData:
      return QStringLiteral("有限でない電圧か電流があります");
    case FitFailure::NoIlluminatedQuadrant:
      return QStringLiteral(
          "V > 0 かつ I < 0 の点がありません: 暗状態の曲線か、符号の向きが逆です");
    case FitFailure::NoConvergence:
      // The residual reached is quoted only when it is above zero; a zero or NaN fails the
      // comparison and gives the sentence without a figure.
      return fit.rmsResidual > 0 ? QStringLiteral("収束しませんでした (到達した残差の RMS %1 A)")
                                       .arg(Number(fit.rmsResidual, 3))
                                 : QStringLiteral("収束しませんでした");
    case FitFailure::InvalidOptions:
      return QStringLiteral("フィットの範囲か重みが使えません");
    case FitFailure::Cancelled:
      return QStringLiteral("中止しました");
  }
  return QStringLiteral("フィットできません");
}

QString ReaderErrorJapanese(const EMeasuredData& error) {
  const QString detail = Text(error.detail());
  QString text;
  // For example, "V: not a number: 'abc'" captures V and abc and becomes "V が数値ではありません: 'abc'".
  // Each arg() fills the lowest placeholder left, so the captures go in by number.
  for (const ReaderMessage& m : kReaderMessages) {
    const QRegularExpressionMatch match =
        QRegularExpression(QString::fromUtf8(m.pattern)).match(detail);
    if (!match.hasMatch()) continue;
    text = QString::fromUtf8(m.japanese);
    // (A list of the header's names ends in " and " before its last.)
    for (int i = 1; i <= match.lastCapturedIndex(); ++i)
      text = text.arg(match.captured(i).replace(QStringLiteral("' and '"), QStringLiteral("', '")));
    break;
  }
  // Still empty means that no pattern matched; the English detail is left out and the line number
  // is kept.
  if (text.isEmpty()) text = QStringLiteral("読み込めない内容があります");
  // The text goes in last, so a percent sign quoted from the file is not taken for a placeholder.
  return QStringLiteral("%1 行目: %2").arg(error.line()).arg(text);
}

QStringList ReaderReportJapanese(const ReaderReport& r) {
  // Column 2 named Vm in mV gives "2 列目 'Vm' [mV]"; a column without a name drops the quotes as
  // well.
  const auto column = [&](std::size_t number, const std::string& name, const std::string& unit) {
    return QStringLiteral("%1 列目%2 [%3]")
        .arg(number)
        .arg(name.empty() ? QString() : " '" + Text(name) + "'")
        .arg(Text(unit));
  };
  // Compared with the reader's own words; a value other than these three is shown as whitespace.
  const QString separator = r.separator == "comma"       ? QStringLiteral("カンマ")
                            : r.separator == "semicolon" ? QStringLiteral("セミコロン")
                            : r.separator == "tab"       ? QStringLiteral("タブ")
                                                         : QStringLiteral("空白");
  QStringList lines;
  // The three numbers fill %1 to %3 first, then one call fills %4 to %6. The last is empty unless
  // the file uses a decimal comma.
  lines << QStringLiteral("%1 点を読み込みました (%2–%3 行目, %4, 区切り: %5%6)")
               .arg(r.points)
               .arg(r.firstLine)
               .arg(r.lastLine)
               .arg(Text(r.encoding), separator,
                    r.decimalComma ? QStringLiteral(", 小数点: カンマ") : QString());
  lines << QStringLiteral("電圧: ") + column(r.voltageColumn, r.voltageName, r.voltageUnit);
  // For a current density both the label and the ending change, telling the user that the values
  // were multiplied by S.
  lines << (r.currentDensity ? QStringLiteral("電流密度: ") : QStringLiteral("電流: ")) +
               column(r.currentColumn, r.currentName, r.currentUnit) +
               (r.currentDensity ? QStringLiteral(" (面積 S を掛けました)") : QString());
  // Column numbers count from 1 here, and 0 means that no standard deviation column was used, so
  // the line is left out.
  if (r.sigmaColumn > 0)
    lines << QStringLiteral("標準偏差: %1 列目").arg(r.sigmaColumn) +
                 (r.sigmaName.empty() ? QString() : " '" + Text(r.sigmaName) + "'");
  // The reason is matched by its exact English sentence, or by its start for the --sign= option
  // (rfind from position 0 tests only the beginning). Another reason adds nothing, and the line
  // still says whether the sign was flipped.
  lines << (r.signFlipped ? QStringLiteral("符号: 反転しました")
                          : QStringLiteral("符号: ファイルのまま")) +
               (r.signReason == "the current fell with the voltage"
                    ? QStringLiteral(" (電圧とともに電流が減少)")
                : r.signReason == "the current rose with the voltage"
                    ? QStringLiteral(" (電圧とともに電流が増加)")
                : r.signReason.rfind("--sign=", 0) == 0 ? QStringLiteral(" (指定どおり)")
                                                        : QString());
  for (const SkippedLines& s : r.skipped) {
    // A block of one line shows a single number and a longer one a range, such as 3–5. A reason
    // other than "comment" is reported as lines after the data.
    lines << QStringLiteral("読み飛ばした行: %1 (%2)")
                 .arg(s.first == s.last ? QString::number(s.first)
                                        : QStringLiteral("%1–%2").arg(s.first).arg(s.last),
                      s.why == "comment" ? QStringLiteral("コメント")
                                         : QStringLiteral("データの後"));
  }
  return lines;
}

}  // namespace orvane
