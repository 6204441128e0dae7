#include "tonebridge/core/plugin_registry.h"

#include "platform.h"
#include "tonebridge/coder_profile.h"
#include "tonebridge/core/file_name.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace tonebridge::core {

void MessageDeleter::operator()(char* text) const {
    std::free(text);
}

namespace {

/// Plug-in folders relative to the executable's folder, tried in order: installed, then
/// beside it (a build's stage, an unpacked zip).
constexpr std::array<const char*, 2> kInstalledPluginDirs = {"../lib/tonebridge/plugins",
                                                             kPluginsDirName};

/// Every export the host calls. A library's are found when it is loaded and kept in its
/// table of exports, where each call looks its entry point up by name: the loader's own
/// look-up takes a lock of the whole process, which two threads converting at once would
/// wait on by turns.
constexpr std::array<const char*, 18> kHostExports = {TB_EXPORT_GET_KIND,
                                                      TB_EXPORT_GET_ID,
                                                      TB_EXPORT_GET_NAME,
                                                      TB_EXPORT_GET_VERSION,
                                                      TB_EXPORT_GET_DATE,
                                                      TB_EXPORT_GET_INPUT_EXT,
                                                      TB_EXPORT_DECODE,
                                                      TB_EXPORT_GET_FORMAT_NAME,
                                                      TB_EXPORT_GET_FORMAT_EXT,
                                                      TB_EXPORT_CODE,
                                                      TB_EXPORT_GET_CONNECTOR_NAME,
                                                      TB_EXPORT_GET_CONNECTOR_EXT,
                                                      TB_EXPORT_CONNECT,
                                                      TB_EXPORT_FILTER,
                                                      TB_EXPORT_GET_FILTER_NAME,
                                                      TB_EXPORT_GET_CODER_PROFILE,
                                                      TB_EXPORT_FILTER_FOR,
                                                      TB_EXPORT_GET_FILTER_OPTIONS};

/// The exports a kind requires besides GetKindOfDLL and GetDLLID, in the order checked.
std::vector<const char*> requiredExports(int32_t kind) {
    switch (kind) {
    case TB_KIND_DECODER:
        return {TB_EXPORT_GET_INPUT_EXT, TB_EXPORT_DECODE};
    case TB_KIND_CODER:
        return {TB_EXPORT_GET_FORMAT_NAME, TB_EXPORT_GET_FORMAT_EXT, TB_EXPORT_CODE};
    case TB_KIND_CONNECTOR:
        return {TB_EXPORT_GET_CONNECTOR_NAME, TB_EXPORT_GET_CONNECTOR_EXT, TB_EXPORT_CONNECT};
    case TB_KIND_FILTER:
        return {TB_EXPORT_FILTER, TB_EXPORT_GET_FILTER_NAME};
    default:
        return {};
    }
}

/// Calls a text getter; none when it is missing or returns null. Read with a bound, so a text
/// without its end is cut rather than read past.
std::optional<std::string> textOf(const Plugin& plugin, const char* exportName) {
    const auto getter = reinterpret_cast<const char* (*)()>(plugin.resolve(exportName));
    const char* text = getter != nullptr ? getter() : nullptr;
    if (text == nullptr) {
        return std::nullopt;
    }
    const void* end = std::memchr(text, 0, kMaxIdentityText);
    return std::string(text, end != nullptr ? static_cast<const char*>(end) - text
                                            : static_cast<std::ptrdiff_t>(kMaxIdentityText));
}

/// Whether block is a malloc'd block of at least bytes.
bool holds(const void* block, std::size_t bytes) {
    return block != nullptr && platform::blockSize(block) >= bytes;
}

/// Whether a malloc'd text ends within its block.
bool endsWithinBlock(const char* text) {
    const std::size_t size = platform::blockSize(text);
    return size == SIZE_MAX || std::memchr(text, 0, size) != nullptr;
}

/// A plug-in's message, cut at the end of its block when it has no end of its own.
MessagePtr takeMessage(char* message) {
    if (message == nullptr || endsWithinBlock(message)) {
        return MessagePtr(message);
    }
    const std::size_t size = platform::blockSize(message);
    auto* copy = static_cast<char*>(std::malloc(size + 1));
    if (copy != nullptr) {
        std::memcpy(copy, message, size);
        copy[size] = '\0';
    }
    std::free(message);
    return MessagePtr(copy);
}

/// Entries of an array block that can hold count items of size bytes: no more than it holds.
std::size_t slotsIn(const void* block, std::size_t count, std::size_t size) {
    return block == nullptr ? 0 : std::min(count, platform::blockSize(block) / size);
}

/// Whether a Song is a complete tree whose every block holds what the Song says it does.
bool isWholeSong(const Song* song) {
    if (!holds(song, sizeof(Song)) || !holds(song->header, sizeof(SongHeader))) {
        return false;
    }
    const std::size_t tracks = song->header->trackCount;
    if (tracks > 0 && (!holds(song->tracks, tracks * sizeof(SongEvent*)) ||
                       !holds(song->eventCounts, tracks * sizeof(uint16_t)))) {
        return false;
    }
    for (std::size_t t = 0; t < tracks; ++t) {
        const SongEvent* events = song->tracks[t];
        const std::size_t count = song->eventCounts[t];
        if (count == 0) {
            continue;
        }
        if (!holds(events, count * sizeof(SongEvent))) {
            return false;
        }
        for (std::size_t e = 0; e < count; ++e) {
            if (events[e].length > 0 && !holds(events[e].data, events[e].length)) {
                return false;
            }
        }
    }
    return song->name == nullptr || endsWithinBlock(song->name);
}

/// Releases a Song that is not whole, reading no entry beyond its block.
void releaseBrokenSong(Song* song) {
    if (song == nullptr) {
        return;
    }
    if (holds(song, sizeof(Song))) {
        const std::size_t tracks =
            holds(song->header, sizeof(SongHeader)) ? song->header->trackCount : 0;
        const std::size_t trackSlots =
            std::min(slotsIn(song->tracks, tracks, sizeof(SongEvent*)),
                     slotsIn(song->eventCounts, tracks, sizeof(uint16_t)));
        for (std::size_t t = 0; t < trackSlots; ++t) {
            SongEvent* events = song->tracks[t];
            const std::size_t slots = slotsIn(events, song->eventCounts[t], sizeof(SongEvent));
            for (std::size_t e = 0; e < slots; ++e) {
                std::free(events[e].data);
            }
            std::free(events);
        }
        std::free(song->tracks);
        std::free(song->header);
        std::free(song->eventCounts);
        std::free(song->name);
    }
    std::free(song);
}

/// Takes over a Song a plug-in returned with status 0, if it is whole; else releases it. No
/// Song at all is broken only where one is required (a filter's); a decoder may give none.
void adoptSong(SongOutcome& outcome, const Plugin& plugin, Song* song, bool required) {
    if (song == nullptr && !required) {
        return;
    }
    if (song != nullptr && isWholeSong(song)) {
        outcome.song.reset(song);
        return;
    }
    releaseBrokenSong(song);
    outcome.broken = true;
    outcome.brokenBy = plugin.label();
}

/// Plug-ins of list whose input extension equals ext. An empty extension (a name without a
/// point) selects none.
std::vector<const Plugin*> matchInputExt(const std::vector<Plugin>& list, std::string_view ext) {
    std::vector<const Plugin*> matches;
    if (ext.empty()) {
        return matches;
    }
    for (const Plugin& plugin : list) {
        if (plugin.inputExt() && sameIgnoringCase(*plugin.inputExt(), ext)) {
            matches.push_back(&plugin);
        }
    }
    return matches;
}

const Plugin* findById(const std::vector<Plugin>& list, int32_t id) {
    for (const Plugin& plugin : list) {
        if (plugin.id() == id) {
            return &plugin;
        }
    }
    return nullptr;
}

/// Whether a buffer set is what the contract allows: sane count, arrays that hold it, and
/// every buffer at least as large as its size.
bool isWholeSet(uint8_t* const* buffers, const uint32_t* sizes, uint32_t count) {
    if (count == 0) {
        return true;
    }
    if (count > kMaxOutputBuffers || !holds(buffers, count * sizeof(uint8_t*)) ||
        !holds(sizes, count * sizeof(uint32_t))) {
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (sizes[i] > 0 && !holds(buffers[i], sizes[i])) {
            return false;
        }
    }
    return true;
}

/// Takes over a buffer set a plug-in returned with status 0, if it is whole; else releases
/// what its arrays really hold.
void adoptBuffers(BuffersOutcome& outcome, const Plugin& plugin, uint8_t** buffers, uint32_t* sizes,
                  uint32_t count) {
    if (isWholeSet(buffers, sizes, count)) {
        BufferSet set;
        set.buffers = buffers;
        set.sizes = sizes;
        set.count = count;
        outcome.buffers = std::move(set);
        return;
    }
    const std::size_t slots = slotsIn(buffers, count, sizeof(uint8_t*));
    for (std::size_t i = 0; i < slots; ++i) {
        std::free(buffers[i]);
    }
    std::free(buffers);
    std::free(sizes);
    outcome.broken = true;
    outcome.brokenBy = plugin.label();
}

} // namespace

Plugin Plugin::fromLibrary(LibraryHandle handle, std::string file) {
    Plugin plugin;
    plugin.m_file = std::move(file);
    std::vector<StaticExport> found;
    for (const char* name : kHostExports) {
        if (const auto function = findExport<void (*)()>(handle, name)) {
            found.push_back({name, function});
        }
    }
    plugin.m_exports = std::make_shared<const std::vector<StaticExport>>(std::move(found));
    plugin.readKind();
    return plugin;
}

Plugin Plugin::fromExports(std::vector<StaticExport> exports) {
    Plugin plugin;
    plugin.m_exports = std::make_shared<const std::vector<StaticExport>>(std::move(exports));
    plugin.readKind();
    return plugin;
}

void (*Plugin::resolve(const char* exportName) const)() {
    if (m_exports) {
        for (const StaticExport& entry : *m_exports) {
            if (std::strcmp(entry.name, exportName) == 0) {
                return entry.function;
            }
        }
    }
    return nullptr;
}

std::string Plugin::label() const {
    if (!m_file.empty()) {
        return m_file;
    }
    if (m_name) {
        return *m_name;
    }
    return m_id ? hexId(*m_id) : std::string();
}

void Plugin::readKind() {
    if (const auto getKind = reinterpret_cast<TbGetKindOfDLLFn>(resolve(TB_EXPORT_GET_KIND))) {
        m_kind = getKind();
    }
    if (const auto getId = reinterpret_cast<TbGetDLLIDFn>(resolve(TB_EXPORT_GET_ID))) {
        m_id = getId();
    }
}

void Plugin::readTexts() {
    m_name = textOf(*this, TB_EXPORT_GET_NAME);
    m_version = textOf(*this, TB_EXPORT_GET_VERSION);
    m_date = textOf(*this, TB_EXPORT_GET_DATE);
    m_inputExt = textOf(*this, TB_EXPORT_GET_INPUT_EXT);
    switch (m_kind) {
    case TB_KIND_CODER:
        m_displayName = textOf(*this, TB_EXPORT_GET_FORMAT_NAME);
        m_outputExt = textOf(*this, TB_EXPORT_GET_FORMAT_EXT);
        break;
    case TB_KIND_CONNECTOR:
        m_displayName = textOf(*this, TB_EXPORT_GET_CONNECTOR_NAME);
        m_outputExt = textOf(*this, TB_EXPORT_GET_CONNECTOR_EXT);
        break;
    case TB_KIND_FILTER:
        m_displayName = textOf(*this, TB_EXPORT_GET_FILTER_NAME);
        if (const auto getOptions =
                reinterpret_cast<TbGetFilterOptionsFn>(resolve(TB_EXPORT_GET_FILTER_OPTIONS))) {
            uint32_t count = 0;
            const TbFilterOption* table = getOptions(&count);
            m_filterOptions = copyFilterOptions(table, count);
        }
        break;
    default:
        break;
    }
}

SongOutcome Plugin::decode(const uint8_t* data, uint32_t size, const char* baseName) const {
    SongOutcome outcome;
    const auto decode = reinterpret_cast<TbDecodeFn>(resolve(TB_EXPORT_DECODE));
    if (decode == nullptr) {
        return outcome;
    }
    outcome.found = true;
    Song* song = nullptr;
    char* message = nullptr;
    outcome.status = decode(data, size, baseName, &song, &message);
    outcome.message = takeMessage(message);
    if (outcome.status == 0) {
        adoptSong(outcome, *this, song, false);
    }
    return outcome;
}

BuffersOutcome Plugin::code(const Song& song) const {
    BuffersOutcome outcome;
    const auto code = reinterpret_cast<TbCodeFn>(resolve(TB_EXPORT_CODE));
    if (code == nullptr) {
        return outcome;
    }
    outcome.found = true;
    uint8_t** buffers = nullptr;
    uint32_t* sizes = nullptr;
    uint32_t count = 0;
    char* message = nullptr;
    outcome.status = code(&song, &buffers, &sizes, &count, &message);
    outcome.message = takeMessage(message);
    if (outcome.status == 0) {
        adoptBuffers(outcome, *this, buffers, sizes, count);
    }
    return outcome;
}

BuffersOutcome Plugin::connect(uint8_t* const* buffers, const uint32_t* sizes,
                               uint32_t count) const {
    BuffersOutcome outcome;
    const auto connect = reinterpret_cast<TbConnectFn>(resolve(TB_EXPORT_CONNECT));
    if (connect == nullptr) {
        return outcome;
    }
    outcome.found = true;
    uint8_t** outBuffers = nullptr;
    uint32_t* outSizes = nullptr;
    uint32_t outCount = 0;
    char* message = nullptr;
    outcome.status = connect(buffers, sizes, count, &outBuffers, &outSizes, &outCount, &message);
    outcome.message = takeMessage(message);
    if (outcome.status == 0) {
        adoptBuffers(outcome, *this, outBuffers, outSizes, outCount);
    }
    return outcome;
}

SongOutcome Plugin::filter(const Song& song, int32_t target, const char* options) const {
    SongOutcome outcome;
    const auto filter = reinterpret_cast<TbFilterFn>(resolve(TB_EXPORT_FILTER));
    if (filter == nullptr) {
        return outcome;
    }
    outcome.found = true;
    Song* filtered = nullptr;
    char* message = nullptr;
    outcome.status = filter(&song, target, options, &filtered, &message);
    outcome.message = takeMessage(message);
    if (outcome.status == 0) {
        adoptSong(outcome, *this, filtered, true);
    }
    return outcome;
}

SongOutcome Plugin::filterFor(const Song& song, const TbFilterTarget& target,
                              const char* options) const {
    SongOutcome outcome;
    const auto filterFor = reinterpret_cast<TbFilterForFn>(resolve(TB_EXPORT_FILTER_FOR));
    if (filterFor == nullptr) {
        return outcome;
    }
    outcome.found = true;
    Song* filtered = nullptr;
    char* message = nullptr;
    outcome.status = filterFor(&song, &target, options, &filtered, &message);
    outcome.message.reset(message);
    if (outcome.status == 0) {
        outcome.song.reset(filtered);
        outcome.broken = !outcome.song;
    }
    return outcome;
}

std::optional<TbCoderProfile> Plugin::coderProfile() const {
    const auto get = reinterpret_cast<TbGetCoderProfileFn>(resolve(TB_EXPORT_GET_CODER_PROFILE));
    const TbCoderProfile* profile = get != nullptr ? get() : nullptr;
    if (profile == nullptr) {
        return std::nullopt;
    }
    return readProfile(profile);
}

void PluginRegistry::loadAll() {
    // A candidate folder that holds no plug-in (an empty installed folder, say) must not hide
    // the next one.
    const std::vector<std::string> candidates = candidatePluginDirectories();
    for (const std::string& directory : candidates) {
        loadFrom(directory);
        if (!isEmpty()) {
            return;
        }
    }
    m_directory = candidates.empty() ? std::string(kPluginsDirName) : candidates.front();
}

bool PluginRegistry::isEmpty() const {
    return m_decoders.empty() && m_coders.empty() && m_connectors.empty() && m_filters.empty() &&
           m_others.empty();
}

std::vector<std::string> PluginRegistry::candidatePluginDirectories() {
    std::vector<std::string> found;
    std::error_code ec;
    const std::string exe = platform::executablePath();
    if (!exe.empty()) {
        const std::filesystem::path exeDir = std::filesystem::path(exe).parent_path();
        for (const char* relative : kInstalledPluginDirs) {
            const std::filesystem::path candidate = (exeDir / relative).lexically_normal();
            if (std::filesystem::is_directory(candidate, ec)) {
                found.push_back(candidate.string());
            }
        }
    }
    return found;
}

void PluginRegistry::loadFrom(const std::string& directory) {
    m_directory = directory;
    if (platform::trustOf(directory) != platform::Trust::Trusted) {
        m_refusals.push_back(kWarnFolderNotTrusted + directory);
        return;
    }
    // Registered in the order of their file names (byte by byte), whatever order the file
    // system lists them in: the lists, the Options dialog's first row and which of two
    // decoders of one extension wins are then the same on every machine.
    std::vector<std::string> names;
    std::error_code ec;
    std::filesystem::directory_iterator it(directory, ec);
    const std::filesystem::directory_iterator end;
    for (; !ec && it != end; it.increment(ec)) {
        // Only regular files can be libraries; skipping the rest up front also keeps a
        // named pipe from blocking the load.
        std::error_code typeEc;
        if (it->is_regular_file(typeEc)) {
            names.push_back(it->path().filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        std::string path = directory;
        if (!path.empty() && path.back() != kPathSeparator && path.back() != '/') {
            path += kPathSeparator;
        }
        const std::string& file = name;
        path += file;
        if (platform::trustOf(path) != platform::Trust::Trusted) {
            m_refusals.push_back(kWarnFileNotTrusted + path);
            continue;
        }
        if (const LibraryHandle handle = loadLibrary(path)) {
            registerLibrary(handle, file);
        }
    }
}

bool PluginRegistry::registerLibrary(LibraryHandle handle, std::string file) {
    if (!registerPlugin(Plugin::fromLibrary(handle, std::move(file)))) {
        unloadLibrary(handle);
        return false;
    }
    return true;
}

bool PluginRegistry::registerExports(std::vector<StaticExport> exports) {
    return registerPlugin(Plugin::fromExports(std::move(exports)));
}

bool PluginRegistry::registerPlugin(Plugin plugin) {
    if (!plugin.has(TB_EXPORT_GET_KIND)) {
        return false;
    }
    const int32_t kind = plugin.kind();
    if (kind != TB_KIND_OTHER) {
        if (!plugin.id()) {
            return false;
        }
        for (const char* name : requiredExports(kind)) {
            if (!plugin.has(name)) {
                return false;
            }
        }
    }
    plugin.readTexts();
    switch (kind) {
    case TB_KIND_DECODER:
        m_decoders.push_back(std::move(plugin));
        break;
    case TB_KIND_CODER:
        m_coders.push_back(std::move(plugin));
        break;
    case TB_KIND_CONNECTOR:
        m_connectors.push_back(std::move(plugin));
        break;
    case TB_KIND_FILTER:
        m_filters.push_back(std::move(plugin));
        break;
    default:
        m_others.push_back(std::move(plugin));
        break;
    }
    return true;
}

namespace {

/// One warning per value that several plug-ins of list share; keyOf gives a plug-in's value
/// (empty: none). The one used is the first of the group, or the last when lastIsUsed.
template <typename KeyOf>
void warnShared(const std::vector<Plugin>& list, const char* what, KeyOf keyOf, bool lastIsUsed,
                std::vector<std::string>& warnings) {
    std::vector<std::pair<std::string, std::vector<const Plugin*>>> groups;
    for (const Plugin& plugin : list) {
        const std::string key = keyOf(plugin);
        if (key.empty()) {
            continue;
        }
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const auto& entry) { return entry.first == key; });
        if (group == groups.end()) {
            groups.push_back({key, {}});
            group = groups.end() - 1;
        }
        group->second.push_back(&plugin);
    }
    for (const auto& [key, members] : groups) {
        if (members.size() < 2) {
            continue;
        }
        std::string text = what + key + kWarnDeclaredBy;
        for (std::size_t i = 0; i < members.size(); ++i) {
            text += (i == 0 ? "" : i + 1 == members.size() ? kWarnAnd : ", ") + members[i]->label();
        }
        text += "; " + (lastIsUsed ? members.back() : members.front())->label() + kWarnIsUsed;
        warnings.push_back(std::move(text));
    }
}

} // namespace

std::vector<std::string> PluginRegistry::warnings() const {
    std::vector<std::string> warnings = m_refusals;
    const auto idOf = [](const Plugin& plugin) {
        return plugin.id() ? hexId(*plugin.id()) : std::string();
    };
    const auto inputOf = [](const Plugin& plugin) {
        return toLower(plugin.inputExt().value_or(""));
    };
    const auto outputOf = [](const Plugin& plugin) {
        return toLower(plugin.outputExt().value_or(""));
    };
    // Lookups by identifier take the first; every decoder or connector of an input extension
    // is called and the last one's outcome counts; a format typed by its extension is the
    // first coder's.
    for (const std::vector<Plugin>* list : {&m_decoders, &m_coders, &m_connectors, &m_filters}) {
        warnShared(*list, kWarnSharedIdentifier, idOf, false, warnings);
    }
    warnShared(m_decoders, kWarnSharedExtension, inputOf, true, warnings);
    warnShared(m_connectors, kWarnSharedExtension, inputOf, true, warnings);
    warnShared(m_coders, kWarnSharedExtension, outputOf, false, warnings);
    return warnings;
}

std::vector<const Plugin*> PluginRegistry::decodersFor(std::string_view ext) const {
    return matchInputExt(m_decoders, ext);
}

std::vector<const Plugin*> PluginRegistry::connectorsFor(std::string_view ext) const {
    return matchInputExt(m_connectors, ext);
}

FileNameParts PluginRegistry::partsOf(std::string_view fileName) const {
    FileNameParts parts = splitFileName(fileName);
    if (!parts.outer.empty() && connectorsFor(parts.outer).empty() &&
        !decodersFor(parts.outer).empty()) {
        const auto last = fileName.rfind('.');
        parts.base = std::string(fileName.substr(0, last));
        parts.inner = std::move(parts.outer);
        parts.outer.clear();
    }
    return parts;
}

const Plugin* PluginRegistry::coderById(int32_t id) const {
    return findById(m_coders, id);
}

const Plugin* PluginRegistry::connectorById(int32_t id) const {
    return findById(m_connectors, id);
}

const Plugin* PluginRegistry::filterById(int32_t id) const {
    return findById(m_filters, id);
}

} // namespace tonebridge::core
