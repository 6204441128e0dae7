// Throughput of the conversion steps, measured on generated inputs: the MIDI reader and
// writer, the melody coder against voice length, the melody decoder and both hexadecimal
// connectors. scripts/bench.sh runs this and prints the figures as one table.
#include "bench_data.h"
#include "hex.h"
#include "lsp_writer.h"
#include "melody.h"
#include "melody_to_song.h"
#include "midi_file.h"
#include "repeat_search.h"
#include "tonebridge/plugin_support.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace tonebridge::bench {
namespace {

/// The multi-voice GD85/95 format: two-level syntax, the event count is the distinct start
/// times, and one voice keeps the octave rule the examples follow.
constexpr int kBenchFormatId = 4;

// Reads a generated file into a Song owned by SongPtr; on refusal it frees the reader's message
// and returns an empty SongPtr.
SongPtr songOf(const MidiFile& file) {
    Song* song = nullptr;
    char* message = nullptr;
    if (midi::decode(file.bytes.data(), static_cast<uint32_t>(file.bytes.size()), "bench", &song,
                     &message) != midi::kReadOk) {
        std::free(message);
        return nullptr;
    }
    return SongPtr(song);
}

// Built once, on the first call, and kept for the process; each benchmark calls it before its
// loop, so generation stays outside the timing.
const MidiFile& large() {
    static const MidiFile file = largeMidi();
    return file;
}

// Times midi::decode alone, with the freeing of each Song paused out; events_per_second divides
// the iterations times the file's event count by the elapsed time.
void MidiRead(benchmark::State& state) {
    const MidiFile& file = large();
    for (auto _ : state) {
        Song* song = nullptr;
        char* message = nullptr;
        const int32_t status = midi::decode(
            file.bytes.data(), static_cast<uint32_t>(file.bytes.size()), "bench", &song, &message);
        if (status != midi::kReadOk) {
            state.SkipWithError("the generated file was refused");
            std::free(message);
            break;
        }
        // Keeps the decoded pointer observed so the call cannot be optimised away.
        benchmark::DoNotOptimize(song);
        state.PauseTiming();
        freeSong(song);
        state.ResumeTiming();
    }
    // Each iteration reads the whole file once.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.bytes.size()));
    state.counters["events_per_second"] = benchmark::Counter(
        static_cast<double>(state.iterations() * file.events), benchmark::Counter::kIsRate);
}

/// Releasing the Song the reader made: every event block, then the arrays.
void MidiFree(benchmark::State& state) {
    const MidiFile& file = large();
    for (auto _ : state) {
        // Decoding is paused out; only song.reset(), which frees the Song, is timed.
        state.PauseTiming();
        SongPtr song = songOf(file);
        state.ResumeTiming();
        if (!song) {
            state.SkipWithError("the generated file was refused");
            break;
        }
        song.reset();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.bytes.size()));
}

void MidiWrite(benchmark::State& state) {
    // Decoded once, outside the loop; only midi::encode is timed, and the output buffers are freed
    // with timing paused.
    const SongPtr song = songOf(large());
    if (!song) {
        state.SkipWithError("the generated file was refused");
        return;
    }
    uint64_t written = 0;
    for (auto _ : state) {
        uint8_t** buffers = nullptr;
        uint32_t* sizes = nullptr;
        uint32_t count = 0;
        char* message = nullptr;
        if (midi::encode(song.get(), &buffers, &sizes, &count, &message) != midi::kWriteOk) {
            state.SkipWithError("the writer failed");
            std::free(message);
            break;
        }
        // The first buffer's size from the last run sets the byte rate below.
        written = sizes[0];
        benchmark::DoNotOptimize(buffers[0]);
        state.PauseTiming();
        freeBuffers(buffers, sizes, count);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * written));
    state.counters["events_per_second"] = benchmark::Counter(
        static_cast<double>(state.iterations() * large().events), benchmark::Counter::kIsRate);
}

void CodeLsp(benchmark::State& state, VoiceShape shape) {
    // state.range(0) is the entry count from the Arg lists below, 1000 to 20000.
    const auto entries = static_cast<uint32_t>(state.range(0));
    const SongPtr song = songOf(melodyMidi(entries, shape));
    // Format 4's descriptor, looked up once and reused in every iteration.
    const uint8_t* descriptor = lsp::descriptorFor(kBenchFormatId);
    if (!song) {
        state.SkipWithError("the generated melody was refused by the MIDI reader");
        return;
    }
    uint32_t length = 0;
    for (auto _ : state) {
        uint8_t* stream = nullptr;
        char* message = nullptr;
        const int32_t status = lsp::codeLsp(song.get(), descriptor, &stream, &length, &message);
        if (status != 0) {
            state.SkipWithError(
                ("the coder refused the melody: " + std::to_string(status)).c_str());
            std::free(message);
            break;
        }
        benchmark::DoNotOptimize(stream);
        std::free(stream);
    }
    // The entry count and the last stream length are reported as plain counters, not rates.
    state.counters["entries"] = entries;
    state.counters["stream_bytes"] = length;
}

/// The repeat search alone, on the half-repeated shape, as the pitch codes.
void RepeatSearch(benchmark::State& state) {
    // Built outside the loop; only lsp::findRepeat is timed, on 10000, 20000 or 32766 codes.
    const std::vector<uint32_t> codes = halfRepeatedCodes(static_cast<uint32_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(lsp::findRepeat(codes, lsp::kPitchRepeatWeights));
    }
}

/// The melody coder on the short ringtones of the batch benchmark, one after the other: what a
/// batch of small files spends in it per file.
void CodeSmallTunes(benchmark::State& state) {
    // The 100 Songs are decoded before timing; each iteration codes all of them, and
    // SetItemsProcessed turns the rate into tunes per second.
    constexpr uint32_t kTunes = 100;
    std::vector<SongPtr> songs;
    for (uint32_t i = 0; i < kTunes; ++i) {
        songs.push_back(songOf(smallTune(i)));
    }
    for (auto _ : state) {
        for (const SongPtr& song : songs) {
            uint8_t* stream = nullptr;
            uint32_t length = 0;
            char* message = nullptr;
            if (lsp::codeLsp(song.get(), lsp::descriptorFor(kBenchFormatId), &stream, &length,
                             &message) != 0) {
                std::free(message);
                state.SkipWithError("a small tune could not be coded");
                return;
            }
            std::free(stream);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kTunes));
}

void DecodeLsp(benchmark::State& state) {
    // Codes the melody of state.range(0) entries once, before timing, so the loop measures
    // decodeLsp alone on that one stream.
    const MidiFile melody = melodyMidi(static_cast<uint32_t>(state.range(0)), VoiceShape::Random);
    const SongPtr song = songOf(melody);
    uint8_t* stream = nullptr;
    uint32_t length = 0;
    char* message = nullptr;
    if (!song || lsp::codeLsp(song.get(), lsp::descriptorFor(kBenchFormatId), &stream, &length,
                              &message) != 0) {
        std::free(message);
        state.SkipWithError("the generated melody could not be coded");
        return;
    }
    for (auto _ : state) {
        Song* decoded = nullptr;
        if (lsp::decodeLsp(stream, length, &decoded, &message) != lsp::kStatusOk) {
            std::free(message);
            state.SkipWithError("the coded stream was refused");
            break;
        }
        benchmark::DoNotOptimize(decoded);
        state.PauseTiming();
        freeSong(decoded);
        state.ResumeTiming();
    }
    // The coded stream is kept for the whole loop and released only after it.
    std::free(stream);
    // The byte rate counts the coded stream, not the MIDI file; notes_per_second uses the
    // generator's note count.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * length));
    state.counters["notes_per_second"] = benchmark::Counter(
        static_cast<double>(state.iterations() * melody.notes), benchmark::Counter::kIsRate);
}

/// One MiB of bytes that cover every value.
std::vector<uint8_t> connectorInput() {
    std::vector<uint8_t> bytes(1u << 20);
    // A fixed linear congruential sequence; bits 16 to 23 of each state become the byte.
    uint32_t x = 12345;
    for (uint8_t& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return bytes;
}

using ConnectFn = int32_t (*)(uint8_t* const*, const uint32_t*, uint32_t, uint8_t***, uint32_t**,
                              uint32_t*, char**, const hex::Allocator&);

// input is taken by value so it lives through the loop; the one-element buffers and sizes arrays
// point into it and are passed unchanged each time, and the empty braces give a default Allocator.
void runConnector(benchmark::State& state, ConnectFn connect, std::vector<uint8_t> input) {
    uint8_t* buffers[1] = {input.data()};
    const uint32_t sizes[1] = {static_cast<uint32_t>(input.size())};
    for (auto _ : state) {
        uint8_t** out = nullptr;
        uint32_t* outSizes = nullptr;
        uint32_t outCount = 0;
        char* message = nullptr;
        if (connect(buffers, sizes, 1, &out, &outSizes, &outCount, &message, {}) != hex::kOk) {
            std::free(message);
            state.SkipWithError("the connector failed");
            break;
        }
        benchmark::DoNotOptimize(out[0]);
        // The output is freed inside the timing, so its release counts against the byte rate.
        freeBuffers(out, outSizes, outCount);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

void BinaryToText(benchmark::State& state) {
    runConnector(state, hex::binaryToText, connectorInput());
}

void TextToBinary(benchmark::State& state) {
    // The text binary_to_text makes of the same MiB.
    std::vector<uint8_t> text;
    // Two hex digits per input byte make 2 MiB; a byte 0x3C becomes the characters 3 then C, high
    // nibble first.
    text.reserve(2u << 20);
    for (const uint8_t b : connectorInput()) {
        text.push_back(static_cast<uint8_t>("0123456789ABCDEF"[b >> 4]));
        text.push_back(static_cast<uint8_t>("0123456789ABCDEF"[b & 0x0F]));
    }
    runConnector(state, hex::textToBinary, std::move(text));
}

// Reader, freer and writer, all on the same generated file.
BENCHMARK(MidiRead)->Unit(benchmark::kMillisecond);
BENCHMARK(MidiFree)->Unit(benchmark::kMillisecond);
BENCHMARK(MidiWrite)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CodeLsp, random, VoiceShape::Random)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CodeLsp, worst, VoiceShape::Worst)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond);
// The half-repeated shape runs only at the two larger sizes.
BENCHMARK_CAPTURE(CodeLsp, half, VoiceShape::HalfRepeated)
    ->Arg(10000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(RepeatSearch)->Arg(10000)->Arg(20000)->Arg(32766)->Unit(benchmark::kMillisecond);
BENCHMARK(CodeSmallTunes)->Unit(benchmark::kMicrosecond);
BENCHMARK(DecodeLsp)->Arg(20000)->Unit(benchmark::kMillisecond);
// Both connectors convert one MiB per iteration.
BENCHMARK(BinaryToText)->Unit(benchmark::kMicrosecond);
BENCHMARK(TextToBinary)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace tonebridge::bench

BENCHMARK_MAIN();
