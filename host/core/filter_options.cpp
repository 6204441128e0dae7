/*
 * Turns a plug-in's filter option table into owned FilterOption values and checks options text
 * against them. copyFilterOptions bounds every string and keeps only entries with a plain-word
 * name that are either a choice with at least one usable choice or an integer whose minimum is not
 * above its maximum. splitOptionsText parses key=value words, joinOptionsText rebuilds them, and
 * checkFilterOption tests one pair against the schema, returning empty text when it fits or a
 * message. isPlainWord is the shared rule for names, values and choices.
 */
#include "tonebridge/core/filter_options.h"

#include <charconv>

namespace tonebridge::core {

namespace {

/// A plug-in's text, read no further than kMaxOptionText bytes; empty for null.
std::string boundedText(const char* text) {
    std::string copy;
    if (text == nullptr) {
        return copy;
    }
    // Longer texts are cut at the limit rather than refused.
    for (std::size_t i = 0; i < kMaxOptionText && text[i] != '\0'; ++i) {
        copy += text[i];
    }
    return copy;
}

bool isSeparator(char c) {
    return kOptionSeparators.find(c) != std::string_view::npos;
}

/// A name or value that survives being written into an options text and read back.
bool isPlainWord(std::string_view word) {
    for (const char c : word) {
        // The cast keeps bytes from 0x80 up, negative as char, out of the control-character test.
        if (isSeparator(c) || c == kOptionAssign || static_cast<unsigned char>(c) < 0x20) {
            return false;
        }
    }
    return !word.empty();
}

std::vector<std::string> splitChoices(std::string_view text) {
    std::vector<std::string> choices;
    while (!text.empty()) {
        const std::size_t bar = text.find(kChoiceSeparator);
        const std::string_view choice = text.substr(0, bar);
        if (isPlainWord(choice)) {
            choices.emplace_back(choice);
        }
        // Empty pieces from doubled or trailing separators fail isPlainWord and are dropped like
        // other bad choices.
        text.remove_prefix(bar == std::string_view::npos ? text.size() : bar + 1);
    }
    return choices;
}

std::optional<int32_t> wholeNumber(std::string_view text) {
    // from_chars takes a minus but not a plus, so one plus is stripped; + alone then fails the
    // empty test, as do 5x and numbers out of int32_t range.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::vector<FilterOption> copyFilterOptions(const TbFilterOption* table, uint32_t count) {
    std::vector<FilterOption> options;
    if (table == nullptr) {
        return options;
    }
    // Entries past kMaxFilterOptions are ignored, and dropped entries leave no gap, so positions
    // need not match the table.
    for (uint32_t i = 0; i < count && i < kMaxFilterOptions; ++i) {
        const TbFilterOption& entry = table[i];
        FilterOption option;
        option.name = boundedText(entry.name);
        option.type = entry.type;
        option.minimum = entry.minimum;
        option.maximum = entry.maximum;
        option.defaultValue = boundedText(entry.defaultValue);
        option.help = boundedText(entry.help);
        bool usable = isPlainWord(option.name);
        if (option.type == TB_OPTION_CHOICE) {
            option.choices = splitChoices(boundedText(entry.choices));
            usable = usable && !option.choices.empty();
        } else {
            usable = usable && option.type == TB_OPTION_INTEGER && option.minimum <= option.maximum;
        }
        if (usable) {
            options.push_back(std::move(option));
        }
    }
    return options;
}

std::string describeValues(const FilterOption& option) {
    if (option.type == TB_OPTION_CHOICE) {
        std::string text;
        for (const std::string& choice : option.choices) {
            text += (text.empty() ? "" : std::string(1, kChoiceSeparator)) + choice;
        }
        return text;
    }
    return std::to_string(option.minimum) + ".." + std::to_string(option.maximum);
}

std::optional<OptionPair> splitOptionPair(std::string_view text) {
    const std::size_t assign = text.find(kOptionAssign);
    if (assign == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view key = text.substr(0, assign);
    const std::string_view value = text.substr(assign + 1);
    // Only the first assign sign splits, so a=b=c fails on its value, and =x or x= fail on their
    // empty side.
    if (!isPlainWord(key) || !isPlainWord(value)) {
        return std::nullopt;
    }
    return OptionPair{std::string(key), std::string(value)};
}

std::optional<std::vector<OptionPair>> splitOptionsText(std::string_view text, std::string* bad) {
    std::vector<OptionPair> pairs;
    while (!text.empty()) {
        if (isSeparator(text.front())) {
            text.remove_prefix(1);
            continue;
        }
        std::size_t end = 0;
        while (end < text.size() && !isSeparator(text[end])) {
            ++end;
        }
        const std::optional<OptionPair> pair = splitOptionPair(text.substr(0, end));
        if (!pair) {
            // One bad word fails the whole text with no partial list; an empty or separator-only
            // text gives an empty list.
            if (bad != nullptr) {
                *bad = text.substr(0, end);
            }
            return std::nullopt;
        }
        pairs.push_back(*pair);
        text.remove_prefix(end);
    }
    return pairs;
}

std::string joinOptionsText(const std::vector<OptionPair>& pairs) {
    std::string text;
    for (const auto& [key, value] : pairs) {
        text += (text.empty() ? "" : " ") + key + kOptionAssign + value;
    }
    return text;
}

std::string checkFilterOption(const std::vector<FilterOption>& schema, std::string_view filterName,
                              const OptionPair& pair) {
    const auto& [key, value] = pair;
    // The first schema entry with the key decides; choices match exactly and case-sensitively, and
    // any other type is read as a bounded integer.
    for (const FilterOption& option : schema) {
        if (option.name != key) {
            continue;
        }
        if (option.type == TB_OPTION_CHOICE) {
            for (const std::string& choice : option.choices) {
                if (choice == value) {
                    return {};
                }
            }
            return kMsgOptionNamed + key + kMsgOptionOneOf + describeValues(option) +
                   kMsgOptionGot + value + '"';
        }
        const std::optional<int32_t> number = wholeNumber(value);
        if (number && *number >= option.minimum && *number <= option.maximum) {
            return {};
        }
        return kMsgOptionNamed + key + kMsgOptionOutOfRange + std::to_string(option.minimum) +
               kMsgOptionRangeTo + std::to_string(option.maximum) + kMsgOptionGot + value + '"';
    }
    // An unknown key lists every option name the filter takes, or says it takes none.
    std::string message = kMsgOptionUnknown + key + kMsgOptionOfFilter + std::string(filterName);
    if (schema.empty()) {
        return message + kMsgOptionTakesNone;
    }
    message += kMsgOptionTakes;
    for (std::size_t i = 0; i < schema.size(); ++i) {
        message += (i > 0 ? ", " : "") + schema[i].name;
    }
    return message;
}

} // namespace tonebridge::core
