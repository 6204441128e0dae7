// The options the fit filter takes, as one table: the filter parses its options text by it and
// publishes it through GetFilterOptions, so the command line, the desktop program and the web
// page offer exactly these, with these ranges.
#pragma once

#include "tonebridge/fit_option_names.h"
#include "tonebridge/plugin_api.h"

#include <cstdint>
#include <span>

namespace tonebridge::fit {

using fit_names::kMaxShift;
using fit_names::kOptionChannel;
using fit_names::kOptionLength;
using fit_names::kOptionSection;
using fit_names::kOptionTempo;
using fit_names::kOptionTrack;
using fit_names::kOptionTranspose;
using fit_names::kOptionVoices;
using fit_names::kSectionHook;
using fit_names::kSectionStart;

/// Slowest and fastest tempo the option takes (a format may take less).
inline constexpr int32_t kMinTempoBpm = 20;
inline constexpr int32_t kMaxTempoBpm = 900;
/// Longest ringtone length the option takes: an hour.
inline constexpr int32_t kMaxLengthSeconds = 3600;
/// MIDI channels, numbered from 1 as players and the report name them.
inline constexpr int32_t kChannels = 16;
/// Most voices the option takes: every MIDI channel but the drums'.
inline constexpr int32_t kMaxVoicesOption = 15;

inline constexpr TbFilterOption kOptionSchema[] = {
    {kOptionTrack, TB_OPTION_INTEGER, 1, UINT16_MAX, nullptr, "",
     "source track (from 1) that holds the melody; chosen from the notes when not given"},
    {kOptionChannel, TB_OPTION_INTEGER, 1, kChannels, nullptr, "",
     "MIDI channel (1 to 16) of the melody within its track, as the report names it; any "
     "when not given"},
    {kOptionVoices, TB_OPTION_INTEGER, 1, kMaxVoicesOption, nullptr, "",
     "most voices to keep; as many as the format holds when not given"},
    {kOptionTranspose, TB_OPTION_INTEGER, -kMaxShift, kMaxShift, nullptr, "",
     "semitones to shift the melody; chosen to fit the format's keys when not given"},
    {kOptionSection, TB_OPTION_CHOICE, 0, 0, "start|hook", kSectionStart,
     "where the kept part begins: the song's start or its most repeated part"},
    {kOptionLength, TB_OPTION_INTEGER, 0, kMaxLengthSeconds, nullptr, "",
     "seconds to keep (0: the whole song); the format's ringtone length when not given"},
    {kOptionTempo, TB_OPTION_INTEGER, kMinTempoBpm, kMaxTempoBpm, nullptr, "",
     "tempo in beats per minute; the song's main tempo when not given"},
};

inline constexpr std::span<const TbFilterOption> optionSchema() {
    return kOptionSchema;
}

} // namespace tonebridge::fit
