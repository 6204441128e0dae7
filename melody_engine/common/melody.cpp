#include "melody.h"

#include <array>

namespace tonebridge::lsp {

unsigned voiceIndexBits(unsigned voiceCount) {
    unsigned bits = 1;
    while (((1ull << bits) - 1) < voiceCount) {
        ++bits;
    }
    return bits;
}

namespace {

/// The duration index of every length up to the longest duration, -1 for the others.
constexpr auto kIndexOfLength = [] {
    std::array<int8_t, kDurations.back() + 1> index{};
    index.fill(-1);
    for (int i = 0; i < kDurationCount; ++i) {
        index[kDurations[static_cast<std::size_t>(i)]] = static_cast<int8_t>(i);
    }
    return index;
}();

} // namespace

int durationIndexOf(uint32_t units) {
    return units < kIndexOfLength.size() ? kIndexOfLength[units] : -1;
}

bool isGreedyRepresentable(uint32_t units) {
    for (int i = kDurationCount - 1; i >= 0 && units > 0; --i) {
        // A longer duration leaves the length as it is: no division needed.
        if (const uint32_t d = kDurations[static_cast<std::size_t>(i)]; units >= d) {
            units %= d;
        }
    }
    return units == 0;
}

bool greedyDecompose(uint32_t units, std::vector<uint8_t>& out) {
    if (!isGreedyRepresentable(units)) {
        return false;
    }
    for (int i = kDurationCount - 1; i >= 0 && units > 0; --i) {
        const uint32_t d = kDurations[static_cast<std::size_t>(i)];
        for (; units >= d; units -= d) {
            out.push_back(static_cast<uint8_t>(i));
        }
    }
    return true;
}

void BitWriter::write(uint32_t value, unsigned bits) {
    if (bits == 0) {
        return;
    }
    const uint64_t field = value & ((uint64_t{1} << bits) - 1);
    const auto used = static_cast<unsigned>(m_bitCount % 8);
    m_bitCount += bits;
    // The field's high bits first fill what the last byte has room for, then whole bytes
    // follow, then the start of a new last byte.
    if (used != 0) {
        const unsigned room = 8 - used;
        if (bits <= room) {
            m_bytes.back() |= static_cast<uint8_t>(field << (room - bits));
            return;
        }
        bits -= room;
        m_bytes.back() |= static_cast<uint8_t>(field >> bits);
    }
    for (; bits >= 8; bits -= 8) {
        m_bytes.push_back(static_cast<uint8_t>(field >> (bits - 8)));
    }
    if (bits > 0) {
        m_bytes.push_back(static_cast<uint8_t>(field << (8 - bits)));
    }
}

void BitWriter::writeBytes(const uint8_t* data, std::size_t size) {
    if (m_bitCount % 8 == 0) {
        m_bytes.insert(m_bytes.end(), data, data + size);
        m_bitCount += size * 8;
        return;
    }
    for (std::size_t i = 0; i < size; ++i) {
        write(data[i], 8);
    }
}

bool BitReader::read(unsigned bits, uint32_t& value) {
    if (bits > bitsLeft()) {
        return false;
    }
    uint32_t v = 0;
    for (unsigned i = 0; i < bits; ++i, ++m_bitPos) {
        const uint8_t byte = m_data[m_bitPos / 8];
        v = (v << 1) | ((byte >> (7 - m_bitPos % 8)) & 1u);
    }
    value = v;
    return true;
}

} // namespace tonebridge::lsp
