// The plug-in registry: discovers the plug-in libraries once, sorts them by kind and keeps
// them for the life of the process. Each library becomes a Plugin record that holds what its
// identity getters returned when it was loaded; its working entry points are resolved by name
// at each call, in the table of its exports made when it was loaded. The libraries are never
// unloaded.
#pragma once

#include "tonebridge/core/file_name.h"
#include "tonebridge/core/filter_options.h"
#include "tonebridge/dynamic_library.h"
#include "tonebridge/plugin_api.h"
#include "tonebridge/plugin_support.h"
#include "tonebridge/text_tools.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tonebridge::core {

/// Name of the plug-in folder beside the program.
inline constexpr const char* kPluginsDirName = "plugins";

/// Most buffers a coder or connector may hand back for one file; more is taken for a fault.
inline constexpr uint32_t kMaxOutputBuffers = 65535;
/// Longest identity text (name, version, date, extension) read from a plug-in; a longer one,
/// or one without its end within it, is cut there.
inline constexpr std::size_t kMaxIdentityText = 256;

/// What loading warns about (--list-plugins shows it). A folder or library another user may
/// write is not loaded: the path follows.
inline constexpr const char* kWarnFolderNotTrusted =
    "plug-in folder writable by other users, nothing loaded from it: ";
inline constexpr const char* kWarnFileNotTrusted = "plug-in writable by other users, not loaded: ";
/// Plug-ins of one kind that share an identifier or an input or output extension:
/// "identifier 0x2000006 is declared by a.so and b.so; a.so is used".
inline constexpr const char* kWarnSharedIdentifier = "identifier ";
inline constexpr const char* kWarnSharedExtension = "extension ";
inline constexpr const char* kWarnDeclaredBy = " is declared by ";
inline constexpr const char* kWarnAnd = " and ";
inline constexpr const char* kWarnIsUsed = " is used";

struct MessageDeleter {
    void operator()(char* text) const;
};
/// A plug-in's message, released with free.
using MessagePtr = std::unique_ptr<char, MessageDeleter>;

/// One export of a plug-in linked into the program (tests, fuzzers): its name and address.
struct StaticExport {
    const char* name;
    void (*function)();
};

/// What a working call returned. found is false when the entry point is missing.
struct CallOutcome {
    bool found = false;
    int32_t status = 0;
    MessagePtr message;
    /// Status 0 with a result the contract does not allow (null arrays, a buffer or array
    /// smaller than its stated size, more than kMaxOutputBuffers buffers, a Song tree that is
    /// not complete, a name without its end, no Song from a filter): the result has been
    /// dropped, releasing what could be released safely.
    bool broken = false;
    /// The plug-in's label (see Plugin::label) when broken.
    std::string brokenBy;
};
struct SongOutcome : CallOutcome {
    SongPtr song; ///< set on success only
};
struct BuffersOutcome : CallOutcome {
    BufferSet buffers; ///< set on success only
};

/// One registered library.
class Plugin {
public:
    /// A record of a loaded library; the registry validates it and keeps it.
    static Plugin fromLibrary(LibraryHandle handle, std::string file = {});
    /// The same for a plug-in linked into the program; exports must outlive the record.
    static Plugin fromExports(std::vector<StaticExport> exports);

    /// Looks an export up by name: null when missing.
    void (*resolve(const char* exportName) const)();
    bool has(const char* exportName) const { return resolve(exportName) != nullptr; }

    int32_t kind() const { return m_kind; }
    /// What messages call it: its library's file name, else its name, else its identifier.
    std::string label() const;
    /// GetDLLID, or none for a kind-0 library without it.
    std::optional<int32_t> id() const { return m_id; }
    /// Identity texts; none when the getter is missing or returns null.
    const std::optional<std::string>& name() const { return m_name; }
    const std::optional<std::string>& version() const { return m_version; }
    const std::optional<std::string>& date() const { return m_date; }
    /// Decoders and connectors: the input extension, as declared.
    const std::optional<std::string>& inputExt() const { return m_inputExt; }
    /// Coders: GetFormatName and GetFormatNameExt; connectors: GetConnectorName and
    /// GetConnectorExt; filters: GetFilterName. The display name and output extension of
    /// whichever the kind has.
    const std::optional<std::string>& displayName() const { return m_displayName; }
    const std::optional<std::string>& outputExt() const { return m_outputExt; }
    /// Filters: the options the filter publishes (GetFilterOptions), copied at load; empty
    /// for a filter without the export.
    const std::vector<FilterOption>& filterOptions() const { return m_filterOptions; }

    /// Decode: the whole input, its size and the base name.
    SongOutcome decode(const uint8_t* data, uint32_t size, const char* baseName) const;
    /// Code: the Song stays the caller's.
    BuffersOutcome code(const Song& song) const;
    /// Connect: the buffer set stays the caller's.
    BuffersOutcome connect(uint8_t* const* buffers, const uint32_t* sizes, uint32_t count) const;
    /// Filter: arranges song for the coder target with an options text.
    SongOutcome filter(const Song& song, int32_t target, const char* options) const;
    /// FilterFor: arranges song for the target described (its profile and trial).
    SongOutcome filterFor(const Song& song, const TbFilterTarget& target,
                          const char* options) const;
    /// Coders: what GetCoderProfile gives, read by its size (fields beyond it zero); none when
    /// the export is missing or returns null (the coder takes any Song).
    std::optional<TbCoderProfile> coderProfile() const;

private:
    Plugin() = default;
    /// GetKindOfDLL and GetDLLID, which validation needs.
    void readKind();
    /// The other identity texts, read once the library is accepted.
    void readTexts();
    friend class PluginRegistry;

    std::string m_file; ///< the library's file name, without its folder
    /// Its entry points by name: those linked in, or those of the library found when loaded.
    std::shared_ptr<const std::vector<StaticExport>> m_exports;
    int32_t m_kind = TB_KIND_OTHER;
    std::optional<int32_t> m_id;
    std::optional<std::string> m_name;
    std::optional<std::string> m_version;
    std::optional<std::string> m_date;
    std::optional<std::string> m_inputExt;
    std::optional<std::string> m_displayName;
    std::optional<std::string> m_outputExt;
    std::vector<FilterOption> m_filterOptions;
};

class PluginRegistry {
public:
    PluginRegistry() = default;
    PluginRegistry(const PluginRegistry&) = delete;
    PluginRegistry& operator=(const PluginRegistry&) = delete;

    /// Loads the plug-ins of the first candidate folder that holds any (see
    /// candidatePluginDirectories). Called once at start-up.
    void loadAll();

    /// Loads every library of the given folder, in the order of their file names.
    void loadFrom(const std::string& directory);

    /// Every existing plug-in folder in the order loadAll tries them: the installed folder
    /// beside the executable (../lib/tonebridge/plugins), then plugins/ beside it. The current
    /// folder's "plugins" only counts as the latter, when the program itself lives there: a
    /// downloaded folder never gets its libraries run by a program started inside it.
    static std::vector<std::string> candidatePluginDirectories();

    /// What loading found amiss: folders and libraries not loaded because other users may
    /// write them, and plug-ins that share an identifier or an extension (naming the one used).
    std::vector<std::string> warnings() const;

    /// True when no library of any kind is registered.
    bool isEmpty() const;

    /// The folder the last load read (empty before any load).
    const std::string& directory() const { return m_directory; }

    const std::vector<Plugin>& decoders() const { return m_decoders; }
    const std::vector<Plugin>& coders() const { return m_coders; }
    const std::vector<Plugin>& connectors() const { return m_connectors; }
    const std::vector<Plugin>& filters() const { return m_filters; }
    const std::vector<Plugin>& others() const { return m_others; }

    /// Decoders (connectors) whose input extension equals ext, case-insensitively, in order.
    std::vector<const Plugin*> decodersFor(std::string_view ext) const;
    std::vector<const Plugin*> connectorsFor(std::string_view ext) const;

    /// A file name cut as the loaded plug-ins read it: at its last two points when a
    /// connector reads the last extension or no decoder does (tune.gd75.txt), else at its
    /// last point alone (v1.2.mid: base "v1.2", inner "mid").
    FileNameParts partsOf(std::string_view fileName) const;

    /// The first coder (connector, filter) whose identifier is id, or null.
    const Plugin* coderById(int32_t id) const;
    const Plugin* connectorById(int32_t id) const;
    const Plugin* filterById(int32_t id) const;

    /// Registers one already opened library after validating it; false (and the library
    /// released) when it is rejected.
    bool registerLibrary(LibraryHandle handle, std::string file = {});
    /// Registers a plug-in linked into the program, validated like a library.
    bool registerExports(std::vector<StaticExport> exports);

private:
    bool registerPlugin(Plugin plugin);

    std::string m_directory;
    std::vector<std::string> m_refusals; ///< warnings about what was not loaded
    std::vector<Plugin> m_decoders;
    std::vector<Plugin> m_coders;
    std::vector<Plugin> m_connectors;
    std::vector<Plugin> m_filters;
    std::vector<Plugin> m_others;
};

} // namespace tonebridge::core
