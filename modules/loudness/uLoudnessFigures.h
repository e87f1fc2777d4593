// The figures of one recorder segment, as one line of loudness.csv holds them, and that line.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

struct TLoudnessFigures {
    int64_t Frames = 0;        // the segment's length, measured or not
    double IntegratedLufs = 0; // -infinity when nothing passed the gates
    double RangeLu = 0;
    double TruePeakDbtp = 0;     // -infinity for digital silence
    double MomentaryMaxLufs = 0; // -infinity when no 400 ms window was measured
    double SilentSeconds = 0;    // below the detector's threshold
    uint32_t SampleRate = 0;
};

// "arquivo;inicio;duracao_s;lufs_integrado;lra_lu;true_peak_dbtp;momentaneo_max_lufs;silencio_s"
// filled: FileName, Opened as local "yyyy-mm-dd hh:nn:ss", the duration with three decimals,
// the loudness figures with two, the silent time with one, always with a decimal comma
// whatever the locale, "-inf" for an infinite figure; ends in "\n".
std::string FormatLoudnessLine(const std::string& FileName, std::time_t Opened,
                               const TLoudnessFigures& Figures);
