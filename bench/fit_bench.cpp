// The ringtone_fit filter: the time to arrange and fit a 10,000-note song for the GD75 (the
// goal is under 50 ms), and the quality figures on the generated set of songs whose melody is
// known: how often the right voice is chosen, the share of its notes kept in the window, and
// the bytes used.
#include "engine_target.h"
#include "generated_songs.h"
#include "lsp_writer.h"
#include "melody.h"
#include "ringtone_fit.h"
#include "tonebridge/plugin_support.h"
#include "tonebridge/song_tools.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace tonebridge::bench {
namespace {

// 4000 + 4000 + 2000 = 10,000 notes in tenThousandNotes.
constexpr std::size_t kMelodyNotes = 4000;
constexpr std::size_t kChordNotes = 4000;
constexpr std::size_t kBassNotes = 2000;
constexpr uint32_t kSetSize = 200;

/// A format-0 song of 10,000 notes: a jittered melody of eighths, triads below, a bass line.
SongPtr tenThousandNotes() {
    struct Ev {
        uint64_t tick;
        // At equal ticks, note-offs (order 0) sort before note-ons (order 1), so a note ending
        // where another starts is closed first.
        int order;
        std::vector<uint8_t> bytes;
    };
    std::vector<Ev> events;
    uint32_t seed = 12345;
    // A linear congruential step returning 15 bits, 0 to 32767.
    const auto rnd = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    const auto note = [&](uint64_t start, uint64_t length, uint8_t channel, uint8_t key) {
        events.push_back({start, 1, {static_cast<uint8_t>(0x90 | channel), key, 90}});
        events.push_back({start + length, 0, {static_cast<uint8_t>(0x80 | channel), key, 0}});
    };
    for (std::size_t i = 0; i < kMelodyNotes; ++i) {
        // A start every 240 ticks plus 0 to 15 of jitter, lasting 200, so each melody note ends by
        // i*240+215, before the next begins.
        note(i * 240 + rnd() % 16, 200, 0, static_cast<uint8_t>(64 + rnd() % 16));
    }
    // 1000 groups of the four keys 48, 52, 56 and 60, every 960 ticks, each lasting 900.
    for (std::size_t i = 0; i < kChordNotes / 4; ++i) {
        for (uint8_t k = 0; k < 4; ++k) {
            note(i * 960, 900, 1, static_cast<uint8_t>(48 + k * 4));
        }
    }
    for (std::size_t i = 0; i < kBassNotes; ++i) {
        note(i * 480, 400, 2, static_cast<uint8_t>(36 + rnd() % 7));
    }
    // Events were pushed voice by voice, so they are sorted by absolute tick before deltas can be
    // taken.
    std::stable_sort(events.begin(), events.end(), [](const Ev& a, const Ev& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
    });
    SongBuilder b(0, 480);
    b.addTrack();
    b.trackName("Ten thousand");
    b.tempo(500000);
    uint64_t now = 0;
    for (Ev& e : events) {
        // Delta from the previous event's tick, which the sort keeps non-negative.
        b.event(static_cast<uint32_t>(e.tick - now), std::move(e.bytes));
        now = e.tick;
    }
    b.endOfTrack();
    return SongPtr(b.release("bench"));
}

const fit::test::EngineTarget& gd75() {
    // Built once and shared by both benchmarks.
    static const fit::test::EngineTarget target(gd::kGd75FormatId);
    return target;
}

void FitTenThousandNotes(benchmark::State& state) {
    const SongPtr song = tenThousandNotes();
    for (auto _ : state) {
        Song* out = nullptr;
        char* message = nullptr;
        // The whole filter is timed, the freeing of its output as well.
        const int32_t status = fit::filterFor(song.get(), &gd75().target, nullptr, &out, &message);
        if (status != fit::kStatusOk) {
            state.SkipWithError(message != nullptr ? message : "refused");
            std::free(message);
            break;
        }
        benchmark::DoNotOptimize(out);
        freeSong(out);
        std::free(message);
    }
}

// Coded length for the GD75 descriptor, or 0 when the coder refuses the song.
std::size_t gd75Bytes(const Song& song) {
    uint8_t* stream = nullptr;
    uint32_t length = 0;
    char* message = nullptr;
    const int32_t status =
        lsp::codeLsp(&song, lsp::descriptorFor(gd::kGd75FormatId), &stream, &length, &message);
    std::free(stream);
    std::free(message);
    return status == 0 ? length : 0;
}

void GeneratedSet(benchmark::State& state) {
    fit::generated::Measure m;
    for (auto _ : state) {
        // GeneratedSet runs one iteration only, so m holds that single measure.
        m = fit::generated::measure(0, kSetSize, gd75().target, gd75Bytes);
    }
    state.counters["songs"] = static_cast<double>(m.songs);
    // The percentages and the mean bytes per song come from the measure's totals.
    state.counters["right_voice_pct"] =
        100.0 * static_cast<double>(m.rightVoice) / static_cast<double>(m.songs);
    state.counters["notes_kept_pct"] =
        m.windowNotes > 0
            ? 100.0 * static_cast<double>(m.keptNotes) / static_cast<double>(m.windowNotes)
            : 0;
    state.counters["bytes_per_song"] = static_cast<double>(m.bytes) / static_cast<double>(m.songs);
}

} // namespace
} // namespace tonebridge::bench

BENCHMARK(tonebridge::bench::FitTenThousandNotes)->Unit(benchmark::kMillisecond);
BENCHMARK(tonebridge::bench::GeneratedSet)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
