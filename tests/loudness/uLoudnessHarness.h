// ZOR_Loudness as the program drives it: the built library from the program folder, a
// scratch folder per recorder, stand-ins for the recorder's file events (each file really
// created, as the recorder does), pushed PCM paced by the module's own progress, and the
// module's events collected.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "uPollUntil.h"
#include "uTestFiles.h"
#include "uTestSignals.h"
#include "uZORContracts.h"
#include "uZORErrors.h"
#include "uZORLoudnessCsv.h"
#include "uZORModuleClient.h"
#include "uZORStrings.h"

using TLoudnessApi = TZORModuleClient<TZORLoudnessExports>;

inline TLoudnessApi& LoudApi()
{
    static TLoudnessApi api(ZOR_TEST_APPDIR);
    return api;
}

struct TLoudEvent {
    int32_t Slot, Code, Error;
    std::string Text;
};

class TLoudnessHarness {
public:
    static constexpr uint32_t Rate = 44100;

    TLoudnessHarness()
    {
        std::string tmpl = std::string(ZOR_TEST_BINDIR) + "/loudness-XXXXXX";
        if (::mkdtemp(tmpl.data()) == nullptr)
            throw std::runtime_error("mkdtemp");
        FRoot = tmpl;
        for (int i = 0; i < kLoudnessSlotCount; ++i)
            std::filesystem::create_directories(Folder(i));
        LoudApi().LoudSetEventCallback(&TLoudnessHarness::OnEvent, this);
    }
    ~TLoudnessHarness()
    {
        LoudApi().LoudStop();
        LoudApi().LoudSetEventCallback(nullptr, nullptr);
        std::filesystem::remove_all(FRoot);
    }

    static constexpr int kLoudnessSlotCount = 3;
    std::filesystem::path Folder(int Slot) const { return FRoot / ("REC" + std::to_string(Slot + 1)); }
    std::filesystem::path Csv(int Slot) const { return Folder(Slot) / ZOR_LOUDNESS_CSV_NAME; }

    // Slot's settings as the controller passes them (the recorder's record).
    static int32_t Configure(int32_t Slot, bool Enabled, int32_t Minutes)
    {
        TZORRecorderConfig c{};
        c.StructSize = sizeof c;
        c.Enabled = ZORBoolOf(Enabled);
        c.SplitMinutes = Minutes;
        c.BitrateKbps = 128;
        return LoudApi().LoudConfigureSlot(Slot, &c);
    }

    // The recorder's events: the file is made first, as the recorder creates it.
    std::string Open(int32_t Slot, const std::string& Name)
    {
        const std::string path = (Folder(Slot) / Name).string();
        std::ofstream(path) << "mp3";
        LoudApi().LoudRecorderEvent(Slot, ZOR_REC_EVENT_FILE_CREATED, Utf8ToUtf16(path).c_str());
        return path;
    }
    void Close(int32_t Slot, const std::string& Path)
    {
        LoudApi().LoudRecorderEvent(Slot, ZOR_REC_EVENT_FILE_CLOSED, Utf8ToUtf16(Path).c_str());
    }
    // The recorder's close of a file that held no audio, which it removed.
    void Discard(int32_t Slot, const std::string& Path)
    {
        std::filesystem::remove(Path);
        LoudApi().LoudRecorderEvent(Slot, ZOR_REC_EVENT_FILE_DISCARDED, Utf8ToUtf16(Path).c_str());
    }
    void Fatal(int32_t Slot) { LoudApi().LoudRecorderEvent(Slot, ZOR_REC_EVENT_FATAL, u"Falha"); }

    int64_t Measured() const
    {
        int64_t frames = 0;
        LoudApi().LoudGetState(nullptr, nullptr, nullptr, &frames);
        return frames;
    }

    // Pushes Pcm in 100 ms blocks, never more than 5 s ahead of the measurement (its ring
    // holds about 12 s), so nothing is dropped; Paced false pushes as fast as it can.
    void Push(const std::vector<int16_t>& Pcm, bool Paced = true)
    {
        const size_t block = Rate / 10;
        const size_t frames = Pcm.size() / 2;
        for (size_t at = 0; at < frames; at += block) {
            const size_t n = std::min(block, frames - at);
            if (Paced)
                PollUntil([&] { return FPushed - Measured() < 5 * int64_t(Rate); });
            LoudApi().LoudPushPcm(Pcm.data() + 2 * at, static_cast<uint32_t>(n * 4));
            FPushed += static_cast<int64_t>(n);
        }
    }
    // Waits (bounded) until everything pushed is measured.
    bool Drain()
    {
        return PollUntil([&] { return Measured() >= FPushed; });
    }
    void NewRun() { FPushed = 0; }

    std::vector<TLoudEvent> Events()
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FEvents;
    }

    // The CSV's lines without their line breaks; the header is line 0.
    std::vector<std::string> CsvLines(int Slot) const
    {
        std::vector<std::string> lines;
        const std::string text = ReadFileBytes(Csv(Slot));
        for (size_t at = 0; at < text.size();) {
            const size_t end = text.find('\n', at);
            lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
            at = end == std::string::npos ? text.size() : end + 1;
        }
        return lines;
    }

private:
    static void OnEvent(int32_t Slot, int32_t Code, int32_t Error, const char16_t* Text, void* UserData)
    {
        auto* self = static_cast<TLoudnessHarness*>(UserData);
        std::lock_guard<std::mutex> lock(self->FLock);
        self->FEvents.push_back({Slot, Code, Error, Utf16ToUtf8(WideToString(Text))});
    }

    std::filesystem::path FRoot;
    int64_t FPushed = 0;
    std::mutex FLock;
    std::vector<TLoudEvent> FEvents;
};

// The fields of a CSV line.
inline std::vector<std::string> Fields(const std::string& Line)
{
    std::vector<std::string> out;
    size_t at = 0;
    for (;;) {
        const size_t semi = Line.find(';', at);
        out.push_back(Line.substr(at, semi == std::string::npos ? std::string::npos : semi - at));
        if (semi == std::string::npos)
            return out;
        at = semi + 1;
    }
}

// A field written with the decimal comma, as a number.
inline double CommaNumber(const std::string& Field)
{
    std::string dotted = Field;
    for (char& c : dotted)
        if (c == ',')
            c = '.';
    size_t used = 0;
    const double v = std::stod(dotted, &used);
    EXPECT_EQ(used, dotted.size()) << Field;
    EXPECT_EQ(Field.find('.'), std::string::npos) << Field;
    return v;
}
