#include "hex.h"

#include "tonebridge/plugin_support.h"

namespace tonebridge::hex {

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";
/// Converts one buffer; on success *out and *outSize hold the result (the caller's).
using ConvertFn = const char* (*)(const uint8_t* in, uint32_t size, uint8_t** out,
                                  uint32_t* outSize, const Allocator& allocator);

const char* bytesToText(const uint8_t* in, uint32_t size, uint8_t** out, uint32_t* outSize,
                        const Allocator& allocator) {
    // The text's size must fit the 32-bit size of its buffer.
    if (size > (UINT32_MAX - 1) / 2) {
        return kNoMemoryMessage;
    }
    const uint32_t textSize = 2 * size;
    auto* text = static_cast<uint8_t*>(allocator.allocate(size_t{textSize} + 1));
    if (text == nullptr) {
        return kNoMemoryMessage;
    }
    uint8_t* p = text;
    for (uint32_t i = 0; i < size; ++i) {
        *p++ = static_cast<uint8_t>(kDigits[in[i] >> 4]);
        *p++ = static_cast<uint8_t>(kDigits[in[i] & 0x0F]);
    }
    *p = 0;
    *out = text;
    *outSize = textSize;
    return nullptr;
}

/// The value of a hexadecimal digit of either case; -1 for any other character.
int digitValue(uint8_t c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

/// White space as editors and mail programs put it into text: skipped wherever it stands.
bool isSkipped(uint8_t c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

/// Hexadecimal text into bytes. Digits of either case pair up across any white space; any
/// other character, or an odd count of digits, refuses the buffer. Every character is checked
/// before anything is allocated.
const char* textToBytes(const uint8_t* in, uint32_t size, uint8_t** out, uint32_t* outSize,
                        const Allocator& allocator) {
    uint32_t digits = 0;
    for (uint32_t i = 0; i < size; ++i) {
        if (digitValue(in[i]) >= 0) {
            ++digits;
        } else if (!isSkipped(in[i])) {
            return kBadInputMessage;
        }
    }
    if (digits % 2 != 0) {
        return kBadInputMessage;
    }
    const uint32_t byteCount = digits / 2;
    // An empty result still gets a block of its own, so that success always hands one over.
    auto* bytes = static_cast<uint8_t*>(allocator.allocate(byteCount != 0 ? byteCount : 1));
    if (bytes == nullptr) {
        return kNoMemoryMessage;
    }
    uint32_t written = 0;
    int high = -1;
    for (uint32_t i = 0; i < size; ++i) {
        const int value = digitValue(in[i]);
        if (value < 0) {
            continue;
        }
        if (high < 0) {
            high = value;
        } else {
            bytes[written++] = static_cast<uint8_t>((high << 4) | value);
            high = -1;
        }
    }
    *out = bytes;
    *outSize = byteCount;
    return nullptr;
}

/// Converts every buffer of a set in order; the first failure ends the call and nothing built
/// so far is handed back.
int32_t connect(ConvertFn convert, uint8_t* const* buffers, const uint32_t* sizes, uint32_t count,
                uint8_t*** outBuffers, uint32_t** outSizes, uint32_t* outCount, char** message,
                const Allocator& allocator) {
    BufferSet result;
    // Arrays of no entries are still real blocks, so that count 0 hands over two arrays.
    const size_t slots = count != 0 ? count : 1;
    if (slots > SIZE_MAX / sizeof(uint8_t*)) {
        setMessage(message, kNoMemoryMessage);
        return kFailed;
    }
    result.buffers = static_cast<uint8_t**>(allocator.allocate(slots * sizeof(uint8_t*)));
    result.sizes = static_cast<uint32_t*>(allocator.allocate(slots * sizeof(uint32_t)));
    if (result.buffers == nullptr || result.sizes == nullptr) {
        setMessage(message, kNoMemoryMessage);
        return kFailed;
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* converted = nullptr;
        uint32_t convertedSize = 0;
        if (const char* failure =
                convert(buffers[i], sizes[i], &converted, &convertedSize, allocator)) {
            setMessage(message, failure);
            return kFailed;
        }
        result.buffers[i] = converted;
        result.sizes[i] = convertedSize;
        result.count = i + 1;
    }
    *outBuffers = result.buffers;
    *outSizes = result.sizes;
    *outCount = count;
    result.buffers = nullptr;
    result.sizes = nullptr;
    result.count = 0;
    return kOk;
}

} // namespace

int32_t binaryToText(uint8_t* const* buffers, const uint32_t* sizes, uint32_t count,
                     uint8_t*** outBuffers, uint32_t** outSizes, uint32_t* outCount, char** message,
                     const Allocator& allocator) {
    return connect(bytesToText, buffers, sizes, count, outBuffers, outSizes, outCount, message,
                   allocator);
}

int32_t textToBinary(uint8_t* const* buffers, const uint32_t* sizes, uint32_t count,
                     uint8_t*** outBuffers, uint32_t** outSizes, uint32_t* outCount, char** message,
                     const Allocator& allocator) {
    return connect(textToBytes, buffers, sizes, count, outBuffers, outSizes, outCount, message,
                   allocator);
}

} // namespace tonebridge::hex
