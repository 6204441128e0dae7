// A filter's options: the schema it publishes (GetFilterOptions), copied into the host at
// load, and the options text the host hands it ("key=value" pairs), read, checked against the
// schema and written back. The command line and the Options dialog both check what the user
// typed here, before any conversion.
#pragma once

#include "tonebridge/plugin_api.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tonebridge::core {

/// Most options read from one filter, and the longest text read from one entry: a table or
/// a text beyond these is taken for a fault and cut there.
inline constexpr uint32_t kMaxFilterOptions = 64;
inline constexpr std::size_t kMaxOptionText = 512;

/// Separator of a key and its value, of the choices of a choice option, and the characters
/// that separate pairs in an options text.
inline constexpr char kOptionAssign = '=';
inline constexpr char kChoiceSeparator = '|';
inline constexpr std::string_view kOptionSeparators = " \t\r\n,;";

/// Message texts of the checks.
inline constexpr const char* kMsgOptionMalformed = "malformed filter option \"";
inline constexpr const char* kMsgOptionMalformedEnd = "\": write it as name=value";
inline constexpr const char* kMsgOptionUnknown = "unknown option \"";
inline constexpr const char* kMsgOptionOfFilter = "\" of the filter ";
inline constexpr const char* kMsgOptionTakes = "; it takes: ";
inline constexpr const char* kMsgOptionTakesNone = "; it takes no options";
inline constexpr const char* kMsgOptionNamed = "option ";
inline constexpr const char* kMsgOptionOutOfRange = ": a whole number from ";
inline constexpr const char* kMsgOptionRangeTo = " to ";
inline constexpr const char* kMsgOptionOneOf = ": one of ";
inline constexpr const char* kMsgOptionGot = ", not \"";

/// One option of a filter, the host's own copy of its schema entry.
struct FilterOption {
    std::string name;
    int32_t type = TB_OPTION_INTEGER;
    int32_t minimum = 0;
    int32_t maximum = 0;
    std::vector<std::string> choices; ///< TB_OPTION_CHOICE
    std::string defaultValue;         ///< empty: the filter decides by itself
    std::string help;
};

/// Copies a published table; an entry without a name, of an unknown type, with an empty
/// range or no choices is left out.
std::vector<FilterOption> copyFilterOptions(const TbFilterOption* table, uint32_t count);

/// What an option takes, as shown to the user: "-48..48" or "start|hook".
std::string describeValues(const FilterOption& option);

/// One "key=value" pair of an options text.
using OptionPair = std::pair<std::string, std::string>;

/// Splits an options text into its pairs, in order. None when a part is not name=value (the
/// part is then in *bad).
std::optional<std::vector<OptionPair>> splitOptionsText(std::string_view text,
                                                        std::string* bad = nullptr);

/// Reads one "name=value" as typed on its own; none when it is malformed or holds a separator.
std::optional<OptionPair> splitOptionPair(std::string_view text);

/// Joins pairs into an options text ("key=value key=value").
std::string joinOptionsText(const std::vector<OptionPair>& pairs);

/// Checks a pair against the schema of the filter named filterName: empty when it is
/// valid, else a message naming the option and what it takes.
std::string checkFilterOption(const std::vector<FilterOption>& schema, std::string_view filterName,
                              const OptionPair& pair);

} // namespace tonebridge::core
