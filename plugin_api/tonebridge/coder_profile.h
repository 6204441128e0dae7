// Reading a coder's profile (TbCoderProfile) safely and deriving what a filter needs from it.
// Shared by the host, which checks the profiles it hands on, and by filters, which read them.
#pragma once

#include "tonebridge/plugin_api.h"

#include <cstdint>
#include <vector>

namespace tonebridge {

/// The length of a ringtone, in seconds, in a format that calls for no other.
inline constexpr uint16_t kRingtoneSeconds = 30;

/// The profile as its reader sees it: the fields beyond the coder's `size` are zero, and size
/// is the reader's own. profile must not be null.
TbCoderProfile readProfile(const TbCoderProfile* profile);

/// Why a profile cannot be true (0 voices, a range upside down, no note length at all, ...),
/// or null when it can.
const char* profileFault(const TbCoderProfile& profile);

/// True when a key range says "any key": the whole MIDI range.
bool anyKey(TbKeyRange range);

/// The note lengths a profile writes, in ticks at TB_PROFILE_DIVISION, ascending, without
/// duplicates; lengths that are no whole number of ticks are left out. Empty when the profile
/// keeps any timing.
std::vector<uint32_t> profileLengths(const TbCoderProfile& profile);

} // namespace tonebridge
