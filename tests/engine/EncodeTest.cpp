// MP3 encoding through the layer: push PCM into a decode stream, pull it through the LAME
// encoder, stop; the file (assembled from the callback's offsets) must decode with libmpg123
// in gapless mode to exactly the pushed frames, at the bit rate asked, resembling the input.
#include <gtest/gtest.h>

#include <mpg123.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "EngineApi.h"

namespace {

constexpr uint32_t Rate = 44100;

// A file written the way the recorder writes it: each callback's bytes at its offset.
struct TFile {
    std::vector<uint8_t> Bytes;
    int Calls = 0;
    bool SawRewriteAtZero = false;
    uint64_t MaxEnd = 0;

    static void Write(ZorBassHandle, ZorBassHandle, const void* Buffer, uint32_t Length, uint64_t Offset, void* User)
    {
        auto* F = static_cast<TFile*>(User);
        if (Offset == 0 && F->Calls > 0)
            F->SawRewriteAtZero = true;
        ++F->Calls;
        if (F->Bytes.size() < Offset + Length)
            F->Bytes.resize(Offset + Length);
        std::memcpy(F->Bytes.data() + Offset, Buffer, Length);
        F->MaxEnd = std::max<uint64_t>(F->MaxEnd, Offset + Length);
    }
};

// Stereo test signal: 1 kHz left, 550 Hz right, half scale.
std::vector<int16_t> Signal(size_t Frames)
{
    std::vector<int16_t> Pcm(Frames * 2);
    for (size_t i = 0; i < Frames; ++i) {
        const double T = static_cast<double>(i) / Rate;
        Pcm[2 * i] = static_cast<int16_t>(std::lround(16000.0 * std::sin(2 * M_PI * 1000.0 * T)));
        Pcm[2 * i + 1] = static_cast<int16_t>(std::lround(16000.0 * std::sin(2 * M_PI * 550.0 * T)));
    }
    return Pcm;
}

// Pushes Pcm in pieces of the given byte sizes (cycled), pulling 16384 bytes at a time after
// each push as the recorder's writer does; then stops the encoder.
TFile Encode(const std::vector<int16_t>& Pcm, int Kbps, const std::vector<size_t>& Pieces, uint32_t StreamRate = Rate,
             uint32_t Channels = 2)
{
    const auto& C = Core();
    const auto& E = Enc();
    TFile File;
    const ZorBassHandle Stream =
        C.BASS_StreamCreate(StreamRate, Channels, ZOR_BASS_STREAM_DECODE, ZOR_BASS_STREAMPROC_PUSH, nullptr);
    EXPECT_NE(Stream, 0u) << C.BASS_ErrorGetCode();
    const std::string KbpsText = std::to_string(Kbps);
    const std::u16string Options = u"--cbr -b " + std::u16string(KbpsText.begin(), KbpsText.end());
    const ZorBassHandle Encoder =
        E.BASS_Encode_MP3_Start(Stream, Options.c_str(), ZOR_BASS_UNICODE, &TFile::Write, &File);
    EXPECT_NE(Encoder, 0u) << C.BASS_ErrorGetCode();
    const auto* Bytes = reinterpret_cast<const uint8_t*>(Pcm.data());
    const size_t Total = Pcm.size() * 2;
    std::vector<uint8_t> Buffer(16384);
    size_t Pos = 0, Piece = 0;
    while (Pos < Total) {
        const size_t N = std::min(Pieces[Piece++ % Pieces.size()], Total - Pos);
        EXPECT_NE(C.BASS_StreamPutData(Stream, Bytes + Pos, static_cast<uint32_t>(N)), ZOR_BASS_FAIL32);
        Pos += N;
        uint32_t Got;
        while ((Got = C.BASS_ChannelGetData(Stream, Buffer.data(), 16384)) != 0 && Got != ZOR_BASS_FAIL32) {
        }
        EXPECT_NE(Got, ZOR_BASS_FAIL32);
    }
    EXPECT_TRUE(E.BASS_Encode_Stop(Encoder));
    EXPECT_EQ(E.BASS_Encode_IsActive(Encoder), ZOR_BASS_ENCODE_STOPPED);
    EXPECT_TRUE(C.BASS_StreamFree(Stream));
    return File;
}

struct TDecoded {
    std::vector<int16_t> Pcm;
    long Rate = 0;
    int Channels = 0;
    std::vector<int> Bitrates;  // of every audio frame
    bool Cbr = true;
};

TDecoded Decode(const std::vector<uint8_t>& Mp3, long StreamRate = Rate)
{
    TDecoded D;
    static const bool Init = mpg123_init() == MPG123_OK;
    EXPECT_TRUE(Init);
    int Err = 0;
    mpg123_handle* H = mpg123_new(nullptr, &Err);
    EXPECT_NE(H, nullptr);
    mpg123_param(H, MPG123_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0.0);
    mpg123_format_none(H);
    mpg123_format(H, StreamRate, MPG123_STEREO | MPG123_MONO, MPG123_ENC_SIGNED_16);
    EXPECT_EQ(mpg123_open_feed(H), MPG123_OK);
    EXPECT_EQ(mpg123_feed(H, Mp3.data(), Mp3.size()), MPG123_OK);
    for (;;) {
        off_t Num;
        unsigned char* Audio;
        size_t Bytes;
        const int Rc = mpg123_decode_frame(H, &Num, &Audio, &Bytes);
        if (Rc == MPG123_NEW_FORMAT) {
            int Enc;
            mpg123_getformat(H, &D.Rate, &D.Channels, &Enc);
            continue;
        }
        if (Rc != MPG123_OK)
            break;
        mpg123_frameinfo Info;
        if (mpg123_info(H, &Info) == MPG123_OK) {
            D.Bitrates.push_back(Info.bitrate);
            if (Info.vbr != MPG123_CBR)
                D.Cbr = false;
        }
        const auto* S = reinterpret_cast<const int16_t*>(Audio);
        D.Pcm.insert(D.Pcm.end(), S, S + Bytes / 2);
    }
    mpg123_delete(H);
    return D;
}

double SnrDb(const std::vector<int16_t>& In, const std::vector<int16_t>& Out)
{
    double Signal = 0, Noise = 0;
    for (size_t i = 0; i < std::min(In.size(), Out.size()); ++i) {
        Signal += double(In[i]) * In[i];
        Noise += (double(In[i]) - Out[i]) * (double(In[i]) - Out[i]);
    }
    return 10.0 * std::log10(Signal / std::max(Noise, 1.0));
}

}  // namespace

// The program's bit rates: every file decodes to exactly the pushed frames, every audio
// frame carries the bit rate asked, and the content is the input.
TEST(Encode, EveryBitRateIsSampleExactAndConstant)
{
    const size_t Frames = 3 * Rate + 12345;  // not a multiple of the 1152-sample MP3 frame
    const auto Pcm = Signal(Frames);
    for (int Kbps : {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}) {
        SCOPED_TRACE("kbps " + std::to_string(Kbps));
        const TFile File = Encode(Pcm, Kbps, {32768});
        ASSERT_GT(File.Bytes.size(), 1000u);
        EXPECT_TRUE(File.SawRewriteAtZero) << "information frame not rewritten at offset 0";
        EXPECT_EQ(File.MaxEnd, File.Bytes.size());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(File.Bytes.data()) + 36, 4), "Info");
        const TDecoded D = Decode(File.Bytes);
        EXPECT_EQ(D.Rate, long(Rate));
        EXPECT_EQ(D.Channels, 2);
        EXPECT_EQ(D.Pcm.size() / 2, Frames);
        ASSERT_FALSE(D.Bitrates.empty());
        EXPECT_TRUE(D.Cbr);
        for (int B : D.Bitrates)
            ASSERT_EQ(B, Kbps);
        const double Snr = SnrDb(Pcm, D.Pcm);
        // Sample-aligned decoding: a shift of even one frame would ruin these figures.
        EXPECT_GT(Snr, Kbps >= 64 ? 22.0 : 18.0) << "SNR " << Snr;
        if (Kbps >= 256) {
            EXPECT_GT(Snr, 60.0);
        }
        // The size of a CBR stream follows from its bit rate (within one frame of padding).
        const double Seconds = double(Frames) / Rate;
        EXPECT_NEAR(double(File.Bytes.size()), Seconds * Kbps * 125.0, Kbps * 125.0 * 0.1);
    }
}

// Other rates and mono: MPEG-1, 2 and 2.5 frames, with LAME's information frame and ours.
TEST(Encode, OtherRatesAndMonoAreSampleExactToo)
{
    struct TCase {
        uint32_t Rate, Channels;
        int Kbps;
    };
    for (const TCase& T : {TCase{48000, 2, 32}, TCase{32000, 2, 48}, TCase{48000, 1, 320}, TCase{44100, 1, 32},
                           TCase{22050, 2, 32}, TCase{22050, 2, 160}, TCase{16000, 1, 8}, TCase{11025, 2, 64}}) {
        SCOPED_TRACE(std::to_string(T.Rate) + " Hz, " + std::to_string(T.Channels) + " ch, " + std::to_string(T.Kbps));
        const size_t Frames = T.Rate + 1001;
        std::vector<int16_t> Pcm(Frames * T.Channels);
        for (size_t i = 0; i < Pcm.size(); ++i)
            Pcm[i] = static_cast<int16_t>(8000 * std::sin(0.03 * double(i / T.Channels)));
        const TFile File = Encode(Pcm, T.Kbps, {8192}, T.Rate, T.Channels);
        const TDecoded D = Decode(File.Bytes, T.Rate);
        EXPECT_EQ(D.Channels, int(T.Channels));
        EXPECT_EQ(D.Pcm.size() / T.Channels, Frames);
        for (int B : D.Bitrates)
            ASSERT_EQ(B, T.Kbps);
    }
}

TEST(Encode, OddPiecesGiveTheSameFileAsOnePush)
{
    const auto Pcm = Signal(Rate + 777);
    const TFile Whole = Encode(Pcm, 128, {Pcm.size() * 2});
    std::vector<size_t> Odd;
    std::mt19937 Random(7);
    for (int i = 0; i < 200; ++i)
        Odd.push_back(1 + 2 * (Random() % 700));  // odd byte counts: frames split anywhere
    const TFile Pieces = Encode(Pcm, 128, Odd);
    EXPECT_EQ(Whole.Bytes, Pieces.Bytes);
    EXPECT_EQ(Decode(Pieces.Bytes).Pcm.size() / 2, Pcm.size() / 2);
}

TEST(Encode, EmptyAndTinyFilesStayDecodable)
{
    for (size_t Frames : {size_t(0), size_t(1), size_t(1151), size_t(1152), size_t(1153)}) {
        SCOPED_TRACE("frames " + std::to_string(Frames));
        const auto Pcm = Signal(Frames);
        const TFile File = Encode(Pcm, 64, {4096});
        EXPECT_EQ(Decode(File.Bytes).Pcm.size() / 2, Frames);
    }
}

TEST(Encode, OptionTextIsCheckedNotIgnored)
{
    const auto& C = Core();
    const auto& E = Enc();
    TFile File;
    const ZorBassHandle Stream = C.BASS_StreamCreate(Rate, 2, ZOR_BASS_STREAM_DECODE, ZOR_BASS_STREAMPROC_PUSH, nullptr);
    ASSERT_NE(Stream, 0u);
    struct TCase {
        const char* Text;
        bool Accepted;
    };
    for (const TCase& T : {TCase{"--cbr -b 192", true}, TCase{"-b 320 -q 2 -m s", true}, TCase{"", true},
                           TCase{"--vbr-new", false}, TCase{"-b 129", false}, TCase{"-b", false},
                           TCase{"--cbr -b 128 --resample 22", false}, TCase{"-q 10", false}}) {
        SCOPED_TRACE(T.Text);
        const ZorBassHandle H = E.BASS_Encode_MP3_Start(Stream, T.Text, 0, &TFile::Write, &File);
        EXPECT_EQ(H != 0, T.Accepted);
        if (H)
            EXPECT_TRUE(E.BASS_Encode_Stop(H));
        else
            EXPECT_EQ(C.BASS_ErrorGetCode(), ZOR_BASS_ERROR_ENCOPTIONS);
    }
    // Text flagged UTF-16 is read as UTF-16.
    const ZorBassHandle H = E.BASS_Encode_MP3_Start(Stream, u"--cbr -b 96", ZOR_BASS_UNICODE, &TFile::Write, &File);
    EXPECT_NE(H, 0u);
    EXPECT_EQ(E.BASS_Encode_IsActive(H), ZOR_BASS_ENCODE_ACTIVE);
    // Freeing the stream finishes the encoder attached to it.
    EXPECT_TRUE(C.BASS_StreamFree(Stream));
    EXPECT_EQ(E.BASS_Encode_IsActive(H), ZOR_BASS_ENCODE_STOPPED);
    EXPECT_FALSE(E.BASS_Encode_Stop(H));
    EXPECT_EQ(C.BASS_ErrorGetCode(), ZOR_BASS_ERROR_HANDLE);
    // Not a push stream.
    EXPECT_EQ(E.BASS_Encode_MP3_Start(Stream, "", 0, &TFile::Write, &File), 0u);
    EXPECT_EQ(C.BASS_ErrorGetCode(), ZOR_BASS_ERROR_HANDLE);
}

TEST(Encode, PushStreamHoldsDataUntilPulled)
{
    const auto& C = Core();
    const ZorBassHandle Stream = C.BASS_StreamCreate(Rate, 2, ZOR_BASS_STREAM_DECODE, ZOR_BASS_STREAMPROC_PUSH, nullptr);
    ASSERT_NE(Stream, 0u);
    EXPECT_EQ(C.BASS_ChannelGetData(Stream, nullptr, 16384), 0u);
    EXPECT_EQ(C.BASS_ChannelIsActive(Stream), ZOR_BASS_ACTIVE_STALLED);
    std::vector<uint8_t> In(10003);
    for (size_t i = 0; i < In.size(); ++i)
        In[i] = static_cast<uint8_t>(i * 7);
    EXPECT_EQ(C.BASS_StreamPutData(Stream, In.data(), 10003), 10003u);
    EXPECT_EQ(C.BASS_ChannelIsActive(Stream), ZOR_BASS_ACTIVE_PLAYING);
    std::vector<uint8_t> Out(16384);
    EXPECT_EQ(C.BASS_ChannelGetData(Stream, Out.data(), 6), 4u);  // whole frames only
    EXPECT_EQ(C.BASS_ChannelGetData(Stream, Out.data() + 4, 16384), 9996u);
    EXPECT_EQ(C.BASS_ChannelGetData(Stream, Out.data(), 16384), 0u);  // 3 bytes wait for the 4th
    EXPECT_TRUE(std::equal(In.begin(), In.begin() + 10000, Out.begin()));
    EXPECT_EQ(C.BASS_StreamPutData(Stream, nullptr, 5), ZOR_BASS_FAIL32);
    EXPECT_EQ(C.BASS_ErrorGetCode(), ZOR_BASS_ERROR_ILLPARAM);
    EXPECT_TRUE(C.BASS_StreamFree(Stream));
    EXPECT_EQ(C.BASS_StreamPutData(Stream, In.data(), 4), ZOR_BASS_FAIL32);
    EXPECT_EQ(C.BASS_ErrorGetCode(), ZOR_BASS_ERROR_HANDLE);
    // Only decode-only push streams exist.
    EXPECT_EQ(C.BASS_StreamCreate(Rate, 2, 0, ZOR_BASS_STREAMPROC_PUSH, nullptr), 0u);
    EXPECT_EQ(C.BASS_StreamCreate(Rate, 2, ZOR_BASS_STREAM_DECODE, nullptr, nullptr), 0u);
    EXPECT_NE(C.BASS_StreamCreate(Rate, 2, ZOR_BASS_STREAM_DECODE, reinterpret_cast<ZorBassStreamProc*>(0xFFFFFFFFu),
                                  nullptr),
              0u);
}
