// The small text helpers every module uses: ASCII case, white space, trimming, numbers read
// with std::from_chars, and identifiers as people see them. Locale-free on purpose: file names,
// formats and options are ASCII whatever the user's language.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tonebridge {

constexpr bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

constexpr bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

/// Where the run of decimal digits of text that starts at from ends (from when there is none).
constexpr std::size_t digitsEnd(std::string_view text, std::size_t from) {
    while (from < text.size() && isDigit(text[from])) {
        ++from;
    }
    return from;
}

constexpr char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

/// Whether a and b are the same text but for the case of ASCII letters.
constexpr bool sameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

inline std::string toLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = lower(c);
    }
    return out;
}

inline std::string toUpper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = upper(c);
    }
    return out;
}

/// text without leading and trailing white space.
constexpr std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

/// The value of text when it is 1 to maxDigits decimal digits and nothing else.
inline std::optional<uint32_t> digitsValue(std::string_view text, std::size_t maxDigits) {
    uint32_t value = 0;
    const char* last = text.data() + text.size();
    if (text.empty() || text.size() > maxDigits || !isDigit(text.front())) {
        return std::nullopt;
    }
    const auto [end, ec] = std::from_chars(text.data(), last, value);
    if (ec != std::errc{} || end != last) {
        return std::nullopt;
    }
    return value;
}

/// The value of text when it is a decimal integer (an optional sign, then digits, nothing
/// else) within [low, high].
inline std::optional<long> integerIn(std::string_view text, long low, long high) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') {
            return std::nullopt;
        }
    }
    long value = 0;
    const char* last = text.data() + text.size();
    const auto [end, ec] = std::from_chars(text.data(), last, value);
    if (text.empty() || ec != std::errc{} || end != last || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

/// A plug-in identifier as every program prints it: "0x" and upper-case hexadecimal digits.
inline std::string hexId(int32_t id) {
    char digits[16];
    const auto [end, ec] =
        std::to_chars(digits, digits + sizeof digits, static_cast<uint32_t>(id), 16);
    (void)ec; // eight digits always fit
    return "0x" + toUpper(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

} // namespace tonebridge
