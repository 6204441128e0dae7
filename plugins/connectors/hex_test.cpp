/*
 * Tests the hex connectors directly through their C-style signatures. The run helper packs a list
 * of byte vectors into pointer and size arrays and calls a connector. It then copies any output
 * set into a Connected and releases both the set and the message, so each test inspects only plain
 * values. The tests cover empty sets, upper-case output, digit case and white space, refusals, a
 * random round trip and allocation failure at each step. The failing allocator keeps its countdown
 * in a global, so failingAfter must be called just before the run it governs.
 */
#include "hex.h"

#include "tonebridge/plugin_support.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace tonebridge::hex {
namespace {

using Bytes = std::vector<uint8_t>;
using ConnectFn = int32_t (*)(uint8_t* const*, const uint32_t*, uint32_t, uint8_t***, uint32_t**,
                              uint32_t*, char**, const Allocator&);

// The string's bytes, without the terminating NUL.
Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

/// The outcome of one connector call, the output set copied out and released.
struct Connected {
    // -1 is neither kOk nor kFailed, so a status the call never wrote stands out.
    int32_t status = -1;
    std::vector<Bytes> buffers;
    // True when the call wrote any of the three output parameters; a refusal must leave this
    // false.
    bool outputSet = false;
    std::string message;
    // Distinguishes "no message" from an empty message.
    bool messageSet = false;
};

// The const_cast only satisfies the connector's non-const pointer parameter; the connectors only
// read their input set.
Connected run(ConnectFn fn, const std::vector<Bytes>& inputs, const Allocator& allocator = {}) {
    std::vector<uint8_t*> pointers;
    std::vector<uint32_t> sizes;
    for (const Bytes& input : inputs) {
        pointers.push_back(const_cast<uint8_t*>(input.data()));
        sizes.push_back(static_cast<uint32_t>(input.size()));
    }
    uint8_t** outBuffers = nullptr;
    uint32_t* outSizes = nullptr;
    // Sentinel value: anything other than 12345 after the call means outCount was written.
    uint32_t outCount = 12345;
    char* message = nullptr;
    Connected result;
    result.status = fn(pointers.data(), sizes.data(), static_cast<uint32_t>(inputs.size()),
                       &outBuffers, &outSizes, &outCount, &message, allocator);
    if (message != nullptr) {
        result.messageSet = true;
        result.message = message;
        std::free(message);
    }
    // The output counts as written when either pointer became non-null or the count moved off the
    // sentinel.
    result.outputSet = outBuffers != nullptr || outSizes != nullptr || outCount != 12345;
    if (result.status == kOk) {
        EXPECT_NE(outBuffers, nullptr);
        EXPECT_NE(outSizes, nullptr);
        // There must be one output buffer per input buffer.
        EXPECT_EQ(outCount, inputs.size());
        for (uint32_t i = 0; i < outCount; ++i) {
            // Each buffer is copied by its reported size, so the NUL that binaryToText adds past
            // that size is left out.
            result.buffers.emplace_back(outBuffers[i], outBuffers[i] + outSizes[i]);
        }
        // Released only on success, because a refusal hands no set over.
        freeBuffers(outBuffers, outSizes, outCount);
    }
    return result;
}

void expectRefused(const Connected& c, const char* message) {
    EXPECT_EQ(c.status, kFailed);
    EXPECT_FALSE(c.outputSet);
    EXPECT_TRUE(c.messageSet);
    EXPECT_EQ(c.message, message);
}

TEST(Hex, CountZeroAndEmptyBuffers) {
    for (ConnectFn fn : {ConnectFn{binaryToText}, ConnectFn{textToBinary}}) {
        // Count 0 still succeeds, with an empty set and no message.
        const Connected none = run(fn, {});
        EXPECT_EQ(none.status, kOk);
        EXPECT_TRUE(none.buffers.empty());
        EXPECT_FALSE(none.messageSet);

        // A single empty buffer yields exactly one empty output buffer in both directions.
        const Connected empty = run(fn, {{}});
        EXPECT_EQ(empty.status, kOk);
        ASSERT_EQ(empty.buffers.size(), 1u);
        EXPECT_TRUE(empty.buffers[0].empty());
    }
}

TEST(Hex, BytesToUpperCaseDigitsAndBack) {
    const Connected text = run(binaryToText, {{0x00, 0x9A, 0xFF}, {0x12}});
    ASSERT_EQ(text.status, kOk);
    EXPECT_EQ(text.buffers, (std::vector<Bytes>{bytesOf("009AFF"), bytesOf("12")}));
    const Connected bytes = run(textToBinary, {bytesOf("009AFF"), bytesOf("12")});
    ASSERT_EQ(bytes.status, kOk);
    EXPECT_EQ(bytes.buffers, (std::vector<Bytes>{{0x00, 0x9A, 0xFF}, {0x12}}));
}

// 0xAB and 0xCD become "ABCD": the size is 4, and a NUL after it lets EXPECT_STREQ read the buffer
// as a C string.
TEST(Hex, TextIsTerminatedBeyondItsSize) {
    const Bytes input = {0xAB, 0xCD};
    uint8_t* pointer = const_cast<uint8_t*>(input.data());
    const uint32_t size = 2;
    uint8_t** out = nullptr;
    uint32_t* outSizes = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(binaryToText(&pointer, &size, 1, &out, &outSizes, &count, nullptr), kOk);
    EXPECT_EQ(outSizes[0], 4u);
    EXPECT_STREQ(reinterpret_cast<const char*>(out[0]), "ABCD");
    freeBuffers(out, outSizes, count);
}

TEST(Hex, TextReadsEitherCaseAndSkipsWhiteSpace) {
    // As people keep hexadecimal text: the editor's line end, CR LF, wrapped lines, lower case.
    for (const char* text : {"009AFF", "009aff\n", "009AFF\r\n", "00 9A\tF\r\nF", "\n009Aff"}) {
        // Each spelling decodes to the same three bytes. White space may split a digit pair, as
        // "F\r\nF" shows.
        const Connected c = run(textToBinary, {bytesOf(text)});
        ASSERT_EQ(c.status, kOk) << text;
        EXPECT_EQ(c.buffers[0], (Bytes{0x00, 0x9A, 0xFF})) << text;
    }
}

TEST(Hex, TextRefusesOtherCharactersAndOddDigitCounts) {
    // Characters the old digit rules turned into computed bytes, and odd counts of digits
    // whatever white space surrounds them.
    for (const Bytes& text :
         {bytesOf("0g"), bytesOf("GZ:0"), bytesOf("1["), Bytes{'1', 0x80}, Bytes{'0', 0x00},
          bytesOf("0x12"), bytesOf("009AF"), bytesOf("009AF\n"), bytesOf("0 0 9")}) {
        // Bytes{'1', 0x80} holds a byte above ASCII and Bytes{'0', 0x00} an embedded NUL.
        // "009AF\n" still has five digits, so it is refused however it is padded.
        expectRefused(run(textToBinary, {text}), kBadInputMessage);
    }
}

TEST(Hex, ABadBufferFailsTheWholeSet) {
    // The second buffer fails. The first, already converted, is not handed back, and the third is
    // never read.
    const Connected c = run(textToBinary, {bytesOf("0102"), bytesOf("0x"), bytesOf("0")});
    expectRefused(c, kBadInputMessage);
}

TEST(Hex, RoundTripOfRandomBytes) {
    // The fixed seed gives the same bytes on every run. The sizes include odd ones (1, 17, 4099)
    // so that the digit pairs are exercised at every length.
    std::mt19937 random(20020615);
    std::vector<Bytes> inputs;
    for (size_t size : {1, 2, 17, 256, 4099}) {
        Bytes bytes(size);
        for (uint8_t& b : bytes) {
            b = static_cast<uint8_t>(random());
        }
        inputs.push_back(bytes);
    }
    const Connected text = run(binaryToText, inputs);
    ASSERT_EQ(text.status, kOk);
    // The text buffers from run exclude the trailing NUL, so they are exactly the text to read
    // back.
    const Connected back = run(textToBinary, text.buffers);
    ASSERT_EQ(back.status, kOk);
    EXPECT_EQ(back.buffers, inputs);
}

// The allocation after which the test allocator starts failing; counted down per allocation.
int g_allocationsLeft = 0;

// Sets the global countdown and returns an allocator whose captureless lambda converts to the
// function pointer. The lambda hands out malloc'd blocks while the count is positive and null
// after that.
Allocator failingAfter(int allocations) {
    g_allocationsLeft = allocations;
    Allocator allocator;
    allocator.allocate = [](size_t size) {
        // Post-decrement: with allocations = 2, calls see 2 and 1 and succeed, and the third sees
        // 0 and fails.
        return g_allocationsLeft-- > 0 ? std::malloc(size) : nullptr;
    };
    return allocator;
}

TEST(Hex, MemoryExhaustionHandsNothingBack) {
    const std::vector<Bytes> inputs = {bytesOf("0102"), bytesOf("AB"), bytesOf("CDEF")};
    // Two arrays and three buffers; each allocation in turn fails, earlier results are released.
    for (ConnectFn fn : {ConnectFn{binaryToText}, ConnectFn{textToBinary}}) {
        for (int allocations = 0; allocations < 5; ++allocations) {
            SCOPED_TRACE(allocations);
            // For example, with allocations = 3 the two arrays and the first buffer succeed and
            // the second buffer fails, so the whole call is refused with the no-memory message.
            expectRefused(run(fn, inputs, failingAfter(allocations)), kNoMemoryMessage);
        }
        // Five blocks cover the two arrays plus one block for each of the three input buffers.
        EXPECT_EQ(run(fn, inputs, failingAfter(5)).status, kOk);
    }
}

} // namespace
} // namespace tonebridge::hex
