// A test signal whose phase tells the position of every sample: each channel holds two
// tones of whole-sample periods (101 and 1009 frames left, 103 and 997 right), so a window
// of decoded audio shows which source frame it starts at, to a fraction of a sample, and a
// shift by any number of frames short of their common period (about 3.3 years) changes at
// least one phase.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

void FillPhaseSignal(std::vector<int16_t>& Pcm, int64_t FirstFrame, int64_t Frames);

// How far (in frames, signed) the Window frames of Pcm (stereo) from frame At lie from
// source frame Expected, for each of the four tones; empty when the window does not fit.
std::vector<double> PhaseErrors(const std::vector<int16_t>& Pcm, int64_t At, int64_t Window, int64_t Expected);

// Empty when frames [At, At + Window) of Pcm start at source frame Expected (every tone
// within a tenth of its period's tolerance); else what differs.
std::string CheckPhase(const std::vector<int16_t>& Pcm, int64_t At, int64_t Window, int64_t Expected);

// The source frame that frames [At, At + Window) of Pcm start at, searched within Span frames
// of Guess (the one whose tones' phases fit best).
int64_t LocateSource(const std::vector<int16_t>& Pcm, int64_t At, int64_t Window, int64_t Guess, int64_t Span);

// The residual of frames [At, At + Frames) of Pcm against the source from frame Expected, in
// blocks of Block frames: the largest block's RMS and the median block's, in sample units.
void ResidualBlocks(const std::vector<int16_t>& Pcm, int64_t At, int64_t Frames, int64_t Expected, int64_t Block,
                    double& Worst, double& Median);

// The largest absolute sample in frames [From, To) of Pcm (stereo).
int MaxAbs(const std::vector<int16_t>& Pcm, int64_t From, int64_t To);
