// The MIDI reader and writer side by side with two public readers, in one process on the same
// bytes, so that their ratios hold however busy the machine is. Built only when
// TONEBRIDGE_BENCH_PEERS_DIR names a folder holding their sources (scripts/bench.sh --peers);
// they are never part of the project.
#include "bench_data.h"
#include "midi_file.h"
#include "tonebridge/plugin_support.h"

#include <MidiFile.h>
#include <minimidi/MiniMidi.hpp>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

namespace tonebridge::bench {
namespace {

// This file's own copy of the generated file, built on the first call.
const MidiFile& large() {
    static const MidiFile file = largeMidi();
    return file;
}

// Every benchmark here counts the whole generated file per iteration, the writers too, so the byte
// rates compare directly.
void setRates(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * large().bytes.size()));
}

// Decodes the generated file into an owned Song, freeing the reader's message if it refuses.
SongPtr ourSong() {
    Song* song = nullptr;
    char* message = nullptr;
    const auto& bytes = large().bytes;
    if (midi::decode(bytes.data(), static_cast<uint32_t>(bytes.size()), "bench", &song, &message) !=
        midi::kReadOk) {
        std::free(message);
    }
    return SongPtr(song);
}

// ---- Reading (what is made is released outside the timing) --------------------------------

void ReadTonebridge(benchmark::State& state) {
    // Only decoding is timed; the release is paused out.
    for (auto _ : state) {
        SongPtr song = ourSong();
        benchmark::DoNotOptimize(song.get());
        state.PauseTiming();
        song.reset();
        state.ResumeTiming();
    }
    setRates(state);
}

void ReadMinimidi(benchmark::State& state) {
    const auto& bytes = large().bytes;
    for (auto _ : state) {
        // minimidi reads straight from the pointer and size.
        auto file = std::make_unique<minimidi::MidiFile<>>(bytes.data(), bytes.size());
        benchmark::DoNotOptimize(file.get());
        state.PauseTiming();
        file.reset();
        state.ResumeTiming();
    }
    setRates(state);
}

void ReadMidifile(benchmark::State& state) {
    // The bytes become a string once; each iteration builds its own istringstream, which copies
    // the text, inside the timing.
    const std::string text(large().bytes.begin(), large().bytes.end());
    for (auto _ : state) {
        std::istringstream in(text);
        auto file = std::make_unique<smf::MidiFile>();
        file->read(in);
        benchmark::DoNotOptimize(file.get());
        state.PauseTiming();
        file.reset();
        state.ResumeTiming();
    }
    setRates(state);
}

// ---- Freeing what was read ------------------------------------------------------------------

void FreeTonebridge(benchmark::State& state) {
    // Reading is paused out; only the release is timed.
    for (auto _ : state) {
        state.PauseTiming();
        SongPtr song = ourSong();
        state.ResumeTiming();
        song.reset();
    }
    setRates(state);
}

void FreeMinimidi(benchmark::State& state) {
    const auto& bytes = large().bytes;
    for (auto _ : state) {
        state.PauseTiming();
        // Construction is paused out; only destroying the minimidi file is timed.
        auto file = std::make_unique<minimidi::MidiFile<>>(bytes.data(), bytes.size());
        state.ResumeTiming();
        file.reset();
    }
    setRates(state);
}

void FreeMidifile(benchmark::State& state) {
    const std::string text(large().bytes.begin(), large().bytes.end());
    for (auto _ : state) {
        state.PauseTiming();
        // Building the stream and reading are paused; only destroying the smf::MidiFile is timed.
        std::istringstream in(text);
        auto file = std::make_unique<smf::MidiFile>();
        file->read(in);
        state.ResumeTiming();
        file.reset();
    }
    setRates(state);
}

// ---- Writing what was read ------------------------------------------------------------------

void WriteTonebridge(benchmark::State& state) {
    // Read once outside the loop; each iteration times encode plus the release of its buffers.
    const SongPtr song = ourSong();
    for (auto _ : state) {
        uint8_t** buffers = nullptr;
        uint32_t* sizes = nullptr;
        uint32_t count = 0;
        char* message = nullptr;
        if (midi::encode(song.get(), &buffers, &sizes, &count, &message) != midi::kWriteOk) {
            std::free(message);
            state.SkipWithError("the writer failed");
            break;
        }
        benchmark::DoNotOptimize(buffers[0]);
        freeBuffers(buffers, sizes, count);
    }
    setRates(state);
}

void WriteMinimidi(benchmark::State& state) {
    const auto& bytes = large().bytes;
    const minimidi::MidiFile<> file(bytes.data(), bytes.size());
    for (auto _ : state) {
        // to_bytes on the file read before the loop.
        auto out = file.to_bytes();
        benchmark::DoNotOptimize(out.data());
    }
    setRates(state);
}

void WriteMidifile(benchmark::State& state) {
    const std::string text(large().bytes.begin(), large().bytes.end());
    std::istringstream in(text);
    smf::MidiFile file;
    file.read(in);
    for (auto _ : state) {
        // A fresh stream each time; out.str() copies the written bytes inside the timing.
        std::ostringstream out;
        file.write(out);
        benchmark::DoNotOptimize(out.str().data());
    }
    setRates(state);
}

// Read, free and write for the three readers, in that order, all in milliseconds.
BENCHMARK(ReadTonebridge)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadMinimidi)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadMidifile)->Unit(benchmark::kMillisecond);
BENCHMARK(FreeTonebridge)->Unit(benchmark::kMillisecond);
BENCHMARK(FreeMinimidi)->Unit(benchmark::kMillisecond);
BENCHMARK(FreeMidifile)->Unit(benchmark::kMillisecond);
BENCHMARK(WriteTonebridge)->Unit(benchmark::kMillisecond);
BENCHMARK(WriteMinimidi)->Unit(benchmark::kMillisecond);
BENCHMARK(WriteMidifile)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tonebridge::bench

BENCHMARK_MAIN();
