/*
 * Copies a coder's profile into this reader's own struct layout, finds values no coder could mean,
 * and expands the note-length flags into concrete tick lengths. readProfile comes first:
 * profileFault and profileLengths read the widened copy, whose fields past the coder's size are
 * zero.
 */
#include "tonebridge/coder_profile.h"

#include <algorithm>
#include <cstring>

namespace tonebridge {
namespace {

constexpr uint8_t kHighestKey = 127;

constexpr const char* kFaultNoVoice = "it holds no voice (0 voices)";
constexpr const char* kFaultKeys = "its key range is upside down or beyond key 127";
constexpr const char* kFaultNoLength = "it writes no note length";
constexpr const char* kFaultLengths = "its shortest note is longer than its longest";
constexpr const char* kFaultTempos = "its tempo range is upside down";
constexpr const char* kFaultTempoTable = "its tempo table is empty or not ascending";
constexpr const char* kFaultTitle = "its title lengths are upside down";

bool badRange(TbKeyRange range) {
    return range.low > range.high || range.high > kHighestKey;
}

} // namespace

TbCoderProfile readProfile(const TbCoderProfile* profile) {
    TbCoderProfile out{};
    // Copies the smaller of the two sizes, so a shorter, older struct leaves later fields zero and
    // a longer one is cut to what this build knows.
    std::memcpy(&out, profile, std::min<std::size_t>(profile->size, sizeof out));
    // Stamped with this build's size so that later readers of the copy see every field as present.
    out.size = sizeof out;
    return out;
}

bool anyKey(TbKeyRange range) {
    return range.low == 0 && range.high == kHighestKey;
}

const char* profileFault(const TbCoderProfile& p) {
    if (p.maxVoices == 0) {
        return kFaultNoVoice;
    }
    if (badRange(p.soloKeys) || badRange(p.voiceKeys)) {
        return kFaultKeys;
    }
    const bool anyTiming = (p.keeps & TB_KEEPS_ANY_TIMING) != 0;
    // A coder that keeps any timing writes no fixed lengths, so its length fields are not checked.
    if (!anyTiming && (p.lengthKinds == 0 || p.shortestNote == 0)) {
        return kFaultNoLength;
    }
    if (!anyTiming && p.shortestNote > p.longestNote) {
        return kFaultLengths;
    }
    if (p.minTempo > p.maxTempo) {
        return kFaultTempos;
    }
    // is_sorted accepts equal neighbours; a first entry of 0 bpm is refused.
    if (p.tempoCount > 0 &&
        (p.tempos == nullptr || !std::is_sorted(p.tempos, p.tempos + p.tempoCount) ||
         p.tempos[0] == 0)) {
        return kFaultTempoTable;
    }
    if ((p.keeps & TB_KEEPS_TITLE) != 0 && p.titleMin > p.titleMax) {
        return kFaultTitle;
    }
    return nullptr;
}

std::vector<uint32_t> profileLengths(const TbCoderProfile& p) {
    std::vector<uint32_t> out;
    if ((p.keeps & TB_KEEPS_ANY_TIMING) != 0 || p.shortestNote == 0) {
        return out;
    }
    // Each kind as a fraction of its plain value.
    struct Kind {
        uint16_t flag;
        uint32_t numerator;
        uint32_t denominator;
    };
    constexpr Kind kKinds[] = {{TB_LENGTH_PLAIN, 1, 1},
                               {TB_LENGTH_DOTTED, 3, 2},
                               {TB_LENGTH_DOUBLE_DOTTED, 7, 4},
                               {TB_LENGTH_TRIPLET, 2, 3}};
    // Plain values double each step, e.g. 60 to 1920 gives 60, 120, 240, 480, 960, 1920; the
    // 64-bit counter cannot wrap past a longestNote near the 32-bit limit.
    for (uint64_t plain = p.shortestNote; plain <= p.longestNote; plain *= 2) {
        for (const Kind& kind : kKinds) {
            if ((p.lengthKinds & kind.flag) != 0 &&
                plain * kind.numerator % kind.denominator == 0) {
                out.push_back(static_cast<uint32_t>(plain * kind.numerator / kind.denominator));
            }
        }
    }
    // Kinds interleave (a 60 triplet is 40, a 60 dotted is 90), so the list is sorted afterwards.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

} // namespace tonebridge
