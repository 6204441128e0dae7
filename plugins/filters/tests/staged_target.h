// A target for the filter as the host hands it over: a coder plug-in loaded from the staged
// folder, its profile, and a trial that runs its Code and answers the bytes.
#pragma once

#include "tonebridge/dynamic_library.h"
#include "tonebridge/plugin_api.h"
#include "tonebridge/plugin_support.h"

#include <map>
#include <memory>
#include <string>

namespace tonebridge::fit::test {

/// Library names of the staged coders the tests fit for.
inline constexpr const char* kGd75Coder = "gd75_writer";
inline constexpr const char* kGd95Coder = "gd95_writer";
inline constexpr const char* kMidiCoder = "midi_writer";
inline constexpr const char* kRtttlCoder = "rtttl_writer";
inline constexpr const char* kImelodyCoder = "imelody_writer";

/// A trial through a coder's Code: status and total bytes, the buffers released.
inline int32_t TB_CALL codeTrial(void* context, const Song* candidate, uint32_t* bytes,
                                 char** message) {
    const TbCodeFn code = *static_cast<const TbCodeFn*>(context);
    uint8_t** buffers = nullptr;
    uint32_t* sizes = nullptr;
    uint32_t count = 0;
    const int32_t status = code(candidate, &buffers, &sizes, &count, message);
    if (status == 0) {
        *bytes = 0;
        for (uint32_t i = 0; i < count; ++i) {
            *bytes += sizes[i];
        }
        freeBuffers(buffers, sizes, count);
    }
    return status;
}

struct StagedCoder {
    LibraryHandle library = nullptr;
    TbCodeFn code = nullptr;
    const TbCoderProfile* profile = nullptr;
    TbFilterTarget target{};
};

/// The staged coder of that library name, loaded once; its target has a null trial when the
/// library is missing.
inline const StagedCoder& stagedCoder(const std::string& name) {
    static std::map<std::string, std::unique_ptr<StagedCoder>> loaded;
    auto& slot = loaded[name];
    if (!slot) {
        slot = std::make_unique<StagedCoder>();
        slot->library =
            loadLibrary(std::string(TB_STAGE_PLUGINS_DIR) + "/" + name + kLibrarySuffix);
        if (slot->library != nullptr) {
            slot->code = findExport<TbCodeFn>(slot->library, TB_EXPORT_CODE);
            const auto id = findExport<TbGetDLLIDFn>(slot->library, TB_EXPORT_GET_ID);
            const auto profile =
                findExport<TbGetCoderProfileFn>(slot->library, TB_EXPORT_GET_CODER_PROFILE);
            slot->profile = profile != nullptr ? profile() : nullptr;
            slot->target.coderId = id != nullptr ? id() : 0;
        }
        slot->target.size = sizeof slot->target;
        slot->target.profile = slot->profile;
        slot->target.trial = slot->code != nullptr ? codeTrial : nullptr;
        slot->target.context = &slot->code;
    }
    return *slot;
}

/// The filter target of a staged coder.
inline const TbFilterTarget& stagedTarget(const std::string& name) {
    return stagedCoder(name).target;
}

} // namespace tonebridge::fit::test
