// The line of loudness.csv; see uLoudnessFigures.h.
#include "uLoudnessFigures.h"

#include <charconv>
#include <cmath>

namespace {

// Fixed decimals through std::to_chars, which no locale touches; then the comma a
// spreadsheet in Portuguese expects.
std::string Decimal(double Value, int Decimals)
{
    if (std::isinf(Value))
        return Value < 0 ? "-inf" : "inf";
    if (std::isnan(Value))
        return "";
    char text[64];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, Value, std::chars_format::fixed, Decimals);
    std::string out(text, ec == std::errc() ? end : text);
    for (char& c : out)
        if (c == '.')
            c = ',';
    // A value that rounds to zero prints without a sign.
    if (out.size() > 1 && out[0] == '-' && out.find_first_not_of("-0,") == std::string::npos)
        out.erase(0, 1);
    return out;
}

std::string LocalStamp(std::time_t When)
{
    std::tm tm{};
    ::localtime_r(&When, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

} // namespace

std::string FormatLoudnessLine(const std::string& FileName, std::time_t Opened,
                               const TLoudnessFigures& Figures)
{
    const double seconds =
        Figures.SampleRate > 0 ? static_cast<double>(Figures.Frames) / Figures.SampleRate : 0.0;
    std::string line = FileName;
    for (const std::string& field :
         {LocalStamp(Opened), Decimal(seconds, 3), Decimal(Figures.IntegratedLufs, 2),
          Decimal(Figures.RangeLu, 2), Decimal(Figures.TruePeakDbtp, 2), Decimal(Figures.MomentaryMaxLufs, 2),
          Decimal(Figures.SilentSeconds, 1)}) {
        line += ';';
        line += field;
    }
    line += '\n';
    return line;
}
