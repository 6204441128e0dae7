// What the GD coders write, as their profile states it: the one place of the facts a filter
// needs (and the coders enforce) about the two models' melody streams.
#pragma once

#include "melody.h"
#include "tonebridge/plugin_api.h"
#include "tonebridge/smf.h"

#include <cstdint>

namespace tonebridge::gd {

/// Melody-stream format ids of the two models.
inline constexpr int kGd75FormatId = 3;
inline constexpr int kGd95FormatId = 4;
/// One SMS: a stream of exactly this many bytes is still accepted.
inline constexpr uint32_t kMaxStreamBytes = 140;
/// The keys a phone's speaker plays well: the range a one-voice arrangement is moved into.
inline constexpr TbKeyRange kSoloKeys = {60, 83};

inline constexpr uint32_t kWholeUnits = 4 * lsp::kUnitsPerQuarter;
static_assert(lsp::kDurations.back() == kWholeUnits * 7 / 4,
              "the duration table reaches a double-dotted whole note");

/// Ticks at TB_PROFILE_DIVISION of a length in melody units.
constexpr uint32_t ticksOf(uint32_t units) {
    return units * TB_PROFILE_DIVISION / lsp::kUnitsPerQuarter;
}

/// The profile of a model's stream: the voices of its descriptor, every key (a single voice
/// best in kSoloKeys), plain, dotted and double-dotted notes from the duration table, one
/// tempo, a volume and a program per voice, a title, and one SMS.
constexpr TbCoderProfile profileOf(int formatId) {
    return {
        sizeof(TbCoderProfile),
        lsp::kDescriptorTable[static_cast<std::size_t>(formatId)][lsp::kDescVoiceLimit],
        TB_KEEPS_VOLUME | TB_KEEPS_PROGRAM | TB_KEEPS_TITLE | TB_KEEPS_TIES,
        kSoloKeys,
        {0, smf::kMaxKey},
        TB_LENGTH_PLAIN | TB_LENGTH_DOTTED | TB_LENGTH_DOUBLE_DOTTED,
        0,
        ticksOf(lsp::kDurations.front()),
        ticksOf(kWholeUnits),
        1,
        static_cast<uint16_t>(lsp::kMaxTempo),
        nullptr,
        0,
        static_cast<uint16_t>(lsp::kMinTitle),
        static_cast<uint16_t>(lsp::kMaxTitle),
        kMaxStreamBytes,
        0,
        0,
    };
}

} // namespace tonebridge::gd
