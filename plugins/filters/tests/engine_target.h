// A GD target for programs that link the melody engine instead of loading plug-ins (the
// fuzzer, the benchmark): the model's own profile and a trial through the engine, as the
// GD coder runs it.
#pragma once

#include "gd_profile.h"
#include "lsp_writer.h"
#include "melody.h"
#include "tonebridge/plugin_api.h"

#include <cstdlib>

namespace tonebridge::fit::test {

/// A trial with the engine for the format id in context; the budget is the profile's.
inline int32_t TB_CALL engineTrial(void* context, const Song* candidate, uint32_t* bytes,
                                   char** message) {
    const int formatId = *static_cast<const int*>(context);
    uint8_t* stream = nullptr;
    const int32_t status =
        lsp::codeLsp(candidate, lsp::descriptorFor(formatId), &stream, bytes, message);
    std::free(stream);
    return status;
}

struct EngineTarget {
    explicit EngineTarget(int id) : formatId(id), profile(gd::profileOf(id)) {
        target = {sizeof target, 0, &profile, engineTrial, &formatId};
    }
    EngineTarget(const EngineTarget&) = delete;
    EngineTarget& operator=(const EngineTarget&) = delete;

    int formatId;
    TbCoderProfile profile;
    TbFilterTarget target{};
};

} // namespace tonebridge::fit::test
