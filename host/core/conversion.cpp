#include "tonebridge/core/conversion.h"

#include "pipeline.h"
#include "platform.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace tonebridge::core {

namespace {

const char* writeFailureText(platform::WriteStatus status) {
    switch (status) {
    case platform::WriteStatus::ReadOnly:
        return kErrReadOnly;
    case platform::WriteStatus::DiskFull:
        return kErrDiskFull;
    default:
        return kErrCannotCreate;
    }
}

/// The settings of a file that has its own filter options (own), which replace filteroptions;
/// none when it has none.
std::optional<Settings> settingsWithOwn(const Settings& settings, std::optional<std::string> own) {
    if (!own) {
        return std::nullopt;
    }
    Settings withOwn = settings;
    withOwn.filteroptions = std::move(*own);
    return withOwn;
}

/// What a file's conversion made before anything is written: the buffers and the extensions
/// their names take.
struct Prepared {
    BufferSet output;
    std::string formatExt;
    std::string connectorExt;
};

/// Largest output written on the guess that its name is new (see writeOutputs): a ringtone's.
constexpr uint32_t kMaxGuessedNewBytes = 16 * 1024;

/// Writes every buffer under its output name; stops at the first file that cannot be made.
/// Every name is checked against the run first, so a refusal writes nothing.
bool writeOutputs(const Settings& settings, const SourceFile& source, const Prepared& prepared,
                  RunFiles& run, ConversionResult& result) {
    const BufferSet& set = prepared.output;
    // Nothing is written that the program could not read back.
    for (uint32_t i = 0; i < set.count; ++i) {
        if (set.sizes[i] > platform::kMaxInputBytes) {
            result.messages.push_back({kErrOutputTooLarge, false});
            return false;
        }
    }
    // What one written output leaves: its failure's text, or its name marked in the run.
    const auto record = [&](const std::string& name, platform::WriteStatus written,
                            const std::string& identity) {
        if (written != platform::WriteStatus::Ok) {
            result.messages.push_back({writeFailureText(written), false});
            return false;
        }
        run.markWritten(name, identity);
        result.outputs.push_back(name);
        return true;
    };
    // A single small output is first taken to be new: refused or not by its name alone, it is
    // made without looking the name up. Only a name found to exist is looked up, as every name
    // of a large output or of a file with several outputs is, before anything is written: a
    // wrong guess costs writing the output twice.
    if (set.count == 1 && set.sizes[0] <= kMaxGuessedNewBytes) {
        const std::string name =
            outputName(source.fullPath, 1, 0, settings, prepared.formatExt, prepared.connectorExt);
        const std::string refusal = run.refusal(name, {});
        if (!refusal.empty()) {
            result.messages.push_back({refusal, false});
            return false;
        }
        if (const std::optional<platform::WriteStatus> written = platform::writeNewFile(
                name, run.outputFolder(), set.buffers[0], set.sizes[0], platform::Flush::No)) {
            return record(name, *written, {});
        }
    }
    // Each name is looked up once: the look-up both decides the refusal and tells the writer
    // what it replaces.
    std::vector<std::string> names;
    std::vector<platform::PathInfo> found;
    for (uint32_t i = 0; i < set.count; ++i) {
        names.push_back(outputName(source.fullPath, set.count, i, settings, prepared.formatExt,
                                   prepared.connectorExt));
        found.push_back(platform::pathInfo(names.back(), run.outputFolder()));
        const std::string refusal = run.refusal(names.back(), found.back().identity);
        if (!refusal.empty()) {
            result.messages.push_back({refusal, false});
            return false;
        }
    }
    for (uint32_t i = 0; i < set.count; ++i) {
        // No flush per output: a batch of many small files would otherwise spend most of its
        // time waiting for one disk flush after another. Each output is still replaced whole.
        std::string identity;
        const platform::WriteStatus written =
            platform::writeFileAtomically(names[i], run.outputFolder(), found[i], set.buffers[i],
                                          set.sizes[i], platform::Flush::No, identity);
        if (!record(names[i], written, identity)) {
            return false;
        }
    }
    return true;
}

/// Every step before the writing: read, decode, arrange, code and connect. False when a step
/// failed (its text is in result).
bool prepareOutputs(const PluginRegistry& registry, const Settings& settings,
                    const SourceFile& source, ConversionResult& result, Prepared& prepared) {
    auto& messages = result.messages;
    // An empty destination (also what an overlong saved one reads as) would put every
    // output into the root folder.
    if (settings.select == 1 && settings.destdir.empty()) {
        messages.push_back({std::string(kErrNoDestination) + '"' + kPathSeparator + '"', false});
        return false;
    }
    const Plugin* coder = registry.coderById(settings.coderdllid);
    BufferSet& output = prepared.output;
    if (!decodeAndCode(registry, source, coder,
                       filterStepOf(registry, settings, settings.coderdllid), messages, output)) {
        return false;
    }
    std::vector<uint32_t>& sizes = result.codedSizes.emplace();
    sizes.assign(output.sizes, output.sizes + output.count);
    prepared.formatExt = coder->outputExt().value_or("");

    if (settings.lauchconnector == 1) {
        const Plugin* connector = registry.connectorById(settings.connectordllid);
        if (connector == nullptr || !connector->has(TB_EXPORT_CONNECT)) {
            messages.push_back({kErrNoConnector, false});
            return false;
        }
        BuffersOutcome connected = connector->connect(output.buffers, output.sizes, output.count);
        output.reset();
        notePluginMessage(messages, connected.message);
        if (failedCall(connected, messages)) {
            return false;
        }
        output = std::move(connected.buffers);
        prepared.connectorExt = connector->outputExt().value_or("");
    }
    return true;
}

/// One file's conversion in two parts: prepare may run on any thread, finish (the writing)
/// runs on the run's thread in the order of the files. Running out of memory in either ends
/// the file with its own text: every plug-in block is owned by a holder, so unwinding has
/// released it.
struct FileConversion {
    SourceFile source;
    Prepared prepared;
    ConversionResult result;
    bool ready = false; ///< prepared without a failure: finish writes the outputs
    /// What prepare threw on another thread besides running out of memory; the run's thread
    /// throws it again when it comes to the file, as a run on one thread would have.
    std::exception_ptr thrown;

    void prepare(const PluginRegistry& registry, const Settings& settings,
                 const std::string& path) {
        try {
            source = sourceOf(registry, path);
            ready = prepareOutputs(registry, settings, source, result, prepared);
        } catch (const std::bad_alloc&) {
            outOfMemory();
        }
    }

    void finish(const Settings& settings, RunFiles& run) {
        try {
            result.converted = ready && writeOutputs(settings, source, prepared, run, result);
        } catch (const std::bad_alloc&) {
            outOfMemory();
        }
    }

    /// Bytes of output held until the file is written.
    uint64_t heldBytes() const {
        uint64_t bytes = 0;
        for (uint32_t i = 0; i < prepared.output.count; ++i) {
            bytes += prepared.output.sizes[i];
        }
        return bytes;
    }

private:
    void outOfMemory() {
        ready = false;
        result.converted = false;
        result.messages.push_back({kErrOutOfMemory, false});
    }
};

/// Most files of a batch run on several threads that wait prepared, the one being written
/// among them, and most bytes of output they may hold: this bounds the memory a run holds when
/// writing is slower than coding (long audio to a slow drive). A thread that found no room is
/// woken when half of it is free again, not after every file written, so the threads seldom
/// wait on each other.
constexpr std::size_t kBatchAhead = 16;
constexpr std::size_t kBatchRefill = kBatchAhead / 2;
constexpr uint64_t kBatchAheadBytes = uint64_t{64} << 20;

/// A batch run on more than one thread. Every thread claims the next file not yet claimed and
/// prepares it; the run's own thread also writes the files, strictly in order, and calls the
/// callbacks, so a run's outputs, refusals and reports are those of a run on one thread.
class SharedBatch {
public:
    SharedBatch(const PluginRegistry& registry, const Settings& settings,
                const std::vector<std::string>& files, const BatchCallbacks& callbacks)
        : m_registry(registry), m_settings(settings), m_files(files), m_callbacks(callbacks),
          m_items(files.size()), m_own(files.size()) {
        if (callbacks.ownOptions) {
            for (std::size_t i = 0; i < files.size(); ++i) {
                m_own[i] = settingsWithOwn(settings, callbacks.ownOptions(i));
            }
        }
    }
    SharedBatch(const SharedBatch&) = delete;
    SharedBatch& operator=(const SharedBatch&) = delete;

    ~SharedBatch() {
        {
            const std::lock_guard lock(m_mutex);
            m_closing = true;
        }
        m_room.notify_all();
        for (std::thread& helper : m_helpers) {
            helper.join();
        }
    }

    int run(unsigned threads) {
        for (unsigned t = 1; t < threads; ++t) {
            try {
                m_helpers.emplace_back([this] { help(); });
            } catch (const std::system_error&) {
                break; // no threads here (a WebAssembly build, say): this one does it all
            }
        }
        // Only the writing needs the run's bookkeeping: it is made while the helpers start.
        m_run.emplace(m_files);
        int converted = 0;
        for (std::size_t i = 0; i < m_files.size(); ++i) {
            if (m_callbacks.stop != nullptr && m_callbacks.stop->load()) {
                break;
            }
            const bool wanted = !m_callbacks.started || m_callbacks.started(i);
            waitFor(i);
            FileConversion& item = *m_items[i];
            if (item.thrown) {
                std::rethrow_exception(item.thrown);
            }
            if (wanted) {
                item.finish(settingsOf(i), *m_run);
                if (item.result.converted) {
                    ++converted;
                }
                if (m_callbacks.finished) {
                    m_callbacks.finished(i, item.result);
                }
            }
            const uint64_t held = item.heldBytes();
            std::unique_ptr<FileConversion> written; // released after the lock
            bool wake = false;
            {
                const std::lock_guard lock(m_mutex);
                written = std::move(m_items[i]);
                m_written = i + 1;
                m_heldBytes -= held;
                wake = m_helpersWaiting != 0 && m_written + kBatchAhead >= m_next + kBatchRefill &&
                       m_heldBytes <= kBatchAheadBytes / 2;
            }
            if (wake) {
                m_room.notify_all();
            }
        }
        return converted;
    }

private:
    const Settings& settingsOf(std::size_t index) const {
        return m_own[index] ? *m_own[index] : m_settings;
    }

    /// The next file to prepare, under the lock; none when every file is claimed, the run
    /// ends or the files waiting prepared fill the room. The file the run's thread waits for
    /// is always claimed: until it is, no file waits prepared.
    std::optional<std::size_t> claim() {
        if (m_closing || m_next >= m_files.size() || m_next >= m_written + kBatchAhead ||
            m_heldBytes >= kBatchAheadBytes) {
            return std::nullopt;
        }
        return m_next++;
    }

    /// Prepares file index outside the lock and hands it over.
    void prepareClaimed(std::size_t index) {
        auto item = std::make_unique<FileConversion>();
        try {
            item->prepare(m_registry, settingsOf(index), m_files[index]);
        } catch (...) {
            item->thrown = std::current_exception();
        }
        const uint64_t held = item->heldBytes();
        bool wake = false;
        {
            const std::lock_guard lock(m_mutex);
            m_items[index] = std::move(item);
            m_heldBytes += held;
            wake = m_awaited == index;
        }
        if (wake) {
            m_prepared.notify_one();
        }
    }

    /// Until file index is prepared, prepares whatever file comes next, or waits.
    void waitFor(std::size_t index) {
        std::unique_lock lock(m_mutex);
        while (!m_items[index]) {
            if (const std::optional<std::size_t> next = claim()) {
                lock.unlock();
                prepareClaimed(*next);
                lock.lock();
                continue;
            }
            m_awaited = index;
            m_prepared.wait(lock);
            m_awaited = kNoFile;
        }
    }

    /// A helper thread: prepares the next file until every file is claimed or the run ends.
    void help() {
        std::unique_lock lock(m_mutex);
        while (!m_closing && m_next < m_files.size()) {
            if (const std::optional<std::size_t> next = claim()) {
                lock.unlock();
                prepareClaimed(*next);
                lock.lock();
                continue;
            }
            ++m_helpersWaiting;
            m_room.wait(lock);
            --m_helpersWaiting;
        }
    }

    static constexpr std::size_t kNoFile = SIZE_MAX;

    const PluginRegistry& m_registry;
    const Settings& m_settings;
    const std::vector<std::string>& m_files;
    const BatchCallbacks& m_callbacks;
    std::optional<RunFiles> m_run; ///< made when the run starts, used by its own thread
    /// Each file's conversion, from when it is prepared until it is written.
    std::vector<std::unique_ptr<FileConversion>> m_items;
    std::vector<std::optional<Settings>> m_own; ///< the settings of a file with its own options
    std::mutex m_mutex;
    std::condition_variable m_prepared; ///< the file the run's thread waits for is prepared
    std::condition_variable m_room;     ///< room for more prepared files, or the run ends
    std::size_t m_next = 0;             ///< the first file not yet claimed
    std::size_t m_written = 0;          ///< the first file not yet written
    std::size_t m_awaited = kNoFile;    ///< the file the run's thread waits for
    uint64_t m_heldBytes = 0;           ///< output bytes of the files waiting prepared
    unsigned m_helpersWaiting = 0;
    bool m_closing = false;
    std::vector<std::thread> m_helpers;
};

} // namespace

std::string ConversionResult::status() const {
    return messages.empty() ? std::string() : messages.back().text;
}

namespace {

/// A run knows a file by its path and, when it exists, by its identity on disk.
constexpr const char* kPathKeyPrefix = "path:";
constexpr const char* kIdentityKeyPrefix = "file:";

} // namespace

RunFiles::RunFiles(const std::vector<std::string>& inputs)
    : m_inputPaths(inputs), m_outputFolder(std::make_unique<platform::Folder>()) {
    std::error_code ec;
    m_currentDir = std::filesystem::current_path(ec).string();
    m_inputs.reserve(2 * inputs.size());
    m_written.reserve(2 * inputs.size()); // most files write one output: its name and identity
    m_unlookedWritten.reserve(inputs.size());
    for (const std::string& input : inputs) {
        m_inputs.insert(pathKey(input));
    }
}

RunFiles::~RunFiles() = default;

// The keys under which a run knows a file: its normalised absolute path, and the identity on
// disk it has (so that two names of one existing file, through a link or "a/../b", are one).
// Made without asking the system anything: the identity comes from the caller's one look-up,
// and a name that does not exist yet has nothing to resolve.

std::string RunFiles::pathKey(const std::string& path) const {
    return kPathKeyPrefix + normalAbsolutePath(m_currentDir, path);
}

std::string RunFiles::identityKey(const std::string& identity) {
    return std::string(kIdentityKeyPrefix) + identity;
}

bool RunFiles::holds(const Keys& keys, const std::string& pathKey, const std::string& identity) {
    return keys.count(pathKey) != 0 ||
           (!identity.empty() && keys.count(identityKey(identity)) != 0);
}

void RunFiles::lookUpRun() {
    for (const std::string& input : m_inputPaths) {
        const std::string found = platform::pathInfo(input).identity;
        if (!found.empty()) {
            m_inputs.insert(identityKey(found));
        }
    }
    std::vector<std::string>().swap(m_inputPaths);
    const std::size_t prefix = std::strlen(kPathKeyPrefix);
    for (const std::string* key : m_unlookedWritten) {
        const std::string found = platform::pathInfo(key->substr(prefix)).identity;
        if (!found.empty()) {
            m_written.insert(identityKey(found)); // the keys held stay where they are
        }
    }
    m_unlookedWritten.clear();
}

std::string RunFiles::refusal(const std::string& path, const std::string& identity) {
    if (!identity.empty()) {
        lookUpRun();
    }
    const std::string key = pathKey(path);
    if (holds(m_inputs, key, identity)) {
        return kErrPrefix + fileNameOf(path) + kErrIsInputOfRun;
    }
    if (holds(m_written, key, identity)) {
        return kErrPrefix + fileNameOf(path) + kErrWrittenEarlier;
    }
    return {};
}

void RunFiles::markWritten(const std::string& path, const std::string& identity) {
    const auto [key, added] = m_written.insert(pathKey(path));
    if (!identity.empty()) {
        m_written.insert(identityKey(identity));
    } else if (added) {
        m_unlookedWritten.push_back(&*key);
    }
}

ConversionResult convertFile(const PluginRegistry& registry, const Settings& settings,
                             const std::string& fullPath, RunFiles* run) {
    std::optional<RunFiles> alone;
    try {
        if (run == nullptr) {
            run = &alone.emplace(std::vector<std::string>{fullPath});
        }
    } catch (const std::bad_alloc&) {
        ConversionResult result;
        result.messages.push_back({kErrOutOfMemory, false});
        return result;
    }
    FileConversion conversion;
    conversion.prepare(registry, settings, fullPath);
    conversion.finish(settings, *run);
    return std::move(conversion.result);
}

std::string outputName(const std::string& fullPath, uint32_t count, uint32_t index,
                       const Settings& settings, const std::string& formatExt,
                       const std::string& connectorExt) {
    const std::string fileName = fileNameOf(fullPath);
    std::string stem;
    if (settings.select == 1) {
        stem = settings.destdir;
        if (stem.empty() || stem.back() != kPathSeparator) {
            stem += kPathSeparator;
        }
    } else {
        stem = directoryOf(fullPath);
    }
    stem.append(fileName, 0, fileName.find('.'));
    if (count > 1) {
        stem += '_';
        stem += std::to_string(index);
    }
    return stem + formatExt + connectorExt;
}

FolderState checkFolder(const std::string& dir) {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(dir, ec);
    if (!std::filesystem::exists(status)) {
        return FolderState::Missing;
    }
    if (!std::filesystem::is_directory(status)) {
        return FolderState::NotAFolder;
    }
    return platform::canCreateIn(dir) ? FolderState::Usable : FolderState::NotWritable;
}

void removeTemporariesOnInterrupt() {
    platform::removeTemporariesOnInterrupt();
}

int runBatch(const PluginRegistry& registry, const Settings& settings,
             const std::vector<std::string>& files, const BatchCallbacks& callbacks) {
    if (callbacks.threads > 1 && files.size() > 1) {
        SharedBatch batch(registry, settings, files, callbacks);
        return batch.run(std::min(callbacks.threads, kMaxBatchThreads));
    }
    int converted = 0;
    RunFiles run(files);
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (callbacks.stop != nullptr && callbacks.stop->load()) {
            break;
        }
        if (callbacks.started && !callbacks.started(i)) {
            continue;
        }
        const std::optional<Settings> own = callbacks.ownOptions
                                                ? settingsWithOwn(settings, callbacks.ownOptions(i))
                                                : std::nullopt;
        const ConversionResult result =
            convertFile(registry, own ? *own : settings, files[i], &run);
        if (result.converted) {
            ++converted;
        }
        if (callbacks.finished) {
            callbacks.finished(i, result);
        }
    }
    return converted;
}

} // namespace tonebridge::core
