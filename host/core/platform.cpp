#include "platform.h"

#include "tonebridge/core/file_name.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <new>
#include <optional>
#include <system_error>

#if defined(_WIN32)
#include <malloc.h>
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tonebridge::core::platform {

namespace {

/// Numbers the temporary files of this process so concurrent writers never collide.
std::atomic<unsigned> g_tempCounter{0};

/// Longest part of the final name carried into a temporary name, so the temporary name
/// stays within the file system's limit whenever the final name does.
constexpr std::size_t kTempNameKeep = 100;

/// The temporary files being written now, so that an interrupt can remove them: fixed slots
/// of plain characters, as a signal handler may only read memory and remove files.
struct TempSlot {
    std::atomic<int> state{0}; ///< 0 free, 1 its file is being made, 2 holds a temporary file
    char path[4096]{};
};
constexpr int kTempSlots = 32;
// Made when the program is built (all zero), so that starting touches none of its pages.
constinit TempSlot g_tempSlots[kTempSlots];

/// Holds a temporary file's name in a slot while it exists. The slot is taken before the
/// file is made and marked once it is, so an interrupt at any moment removes the file when
/// it exists and never removes a file some other process made under that name.
class TempRegistration {
public:
    TempRegistration() = default;
    ~TempRegistration() { release(); }
    TempRegistration(const TempRegistration&) = delete;
    TempRegistration& operator=(const TempRegistration&) = delete;

    /// Takes a slot for path, whose file is about to be made; no slot for a path too long.
    void hold(const std::string& path) {
        release();
        if (path.size() >= sizeof(TempSlot::path)) {
            return;
        }
        for (TempSlot& slot : g_tempSlots) {
            int expected = 0;
            if (slot.state.compare_exchange_strong(expected, 1)) {
                path.copy(slot.path, path.size());
                slot.path[path.size()] = '\0';
                m_slot = &slot;
                return;
            }
        }
    }
    /// The file is made: an interrupt now removes it.
    void made() {
        if (m_slot != nullptr) {
            m_slot->state.store(2);
        }
    }
    void release() {
        if (m_slot != nullptr) {
            m_slot->state.store(0);
            m_slot = nullptr;
        }
    }

private:
    TempSlot* m_slot = nullptr;
};

/// How long an interrupt waits for another thread to finish making a file (a few system
/// calls); bounded, so a thread stuck in open() cannot keep the program from ending.
constexpr long kMakeWaitSpins = 100000000;

void removeRegisteredTemporaries() {
    for (TempSlot& slot : g_tempSlots) {
        // Never this thread's own file: it makes its files with the interrupts held off.
        for (long spin = 0; slot.state.load() == 1 && spin < kMakeWaitSpins; ++spin) {
        }
        if (slot.state.load() == 2) {
#if defined(_WIN32)
            DeleteFileA(slot.path);
#else
            unlink(slot.path);
#endif
        }
    }
}

constexpr int kExitSignalBase = 128;

#if defined(_WIN32)
BOOL WINAPI onConsoleInterrupt(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
        return FALSE;
    }
    removeRegisteredTemporaries();
    ExitProcess(event == CTRL_C_EVENT ? kExitSignalBase + 2 : kExitSignalBase + 15);
}
#else
extern "C" void onInterruptSignal(int signal) {
    removeRegisteredTemporaries();
    _exit(kExitSignalBase + signal);
}

/// Holds SIGINT and SIGTERM off this thread for its scope: between making a temporary file
/// and marking its slot, an interrupt here would leave the file behind.
class InterruptsHeld {
public:
    InterruptsHeld() {
        sigset_t held;
        sigemptyset(&held);
        sigaddset(&held, SIGINT);
        sigaddset(&held, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &held, &m_previous);
    }
    ~InterruptsHeld() { pthread_sigmask(SIG_SETMASK, &m_previous, nullptr); }
    InterruptsHeld(const InterruptsHeld&) = delete;
    InterruptsHeld& operator=(const InterruptsHeld&) = delete;

private:
    sigset_t m_previous{};
};

#endif

#if !defined(_WIN32)
/// The mode bits a replaced file keeps: read, write and execute for owner, group and others.
constexpr mode_t kKeptModeBits = S_IRWXU | S_IRWXG | S_IRWXO;
std::string identityOf(const struct stat& info) {
    return std::to_string(static_cast<unsigned long long>(info.st_dev)) + ":" +
           std::to_string(static_cast<unsigned long long>(info.st_ino));
}

/// The process id, asked for once: every temporary name carries it.
long processId() {
    static const long pid = static_cast<long>(getpid());
    return pid;
}
#endif

std::string temporaryNameFor(const std::string& path, long pid) {
    const std::string name = fileNameOf(path).substr(0, kTempNameKeep);
    return directoryOf(path) + "." + name + ".tmp" + std::to_string(pid) + "_" +
           std::to_string(g_tempCounter.fetch_add(1));
}

#if !defined(_WIN32)
/// Makes a new temporary file for path (O_EXCL: never through a name some other process or
/// link already holds) and marks it in registration; -1 when none can be made.
/// dir: the folder path's folder is held in, whose temporary file is then made from it.
int makeTemporary(const std::string& path, mode_t mode, std::string& temp,
                  TempRegistration& registration, int dir = AT_FDCWD) {
    const InterruptsHeld held;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = temporaryNameFor(path, processId());
        registration.hold(temp);
        const std::string name = dir == AT_FDCWD ? temp : fileNameOf(temp);
        const int fd = openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            registration.made();
            return fd;
        }
        registration.release();
        if (errno != EEXIST) {
            return -1;
        }
    }
    return -1;
}
#endif

} // namespace

std::string executablePath() {
#if defined(_WIN32)
    char buffer[MAX_PATH + 1];
    const DWORD length = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
    return (length == 0 || length >= MAX_PATH) ? std::string() : std::string(buffer, length);
#elif defined(__linux__)
    std::error_code ec;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : path.string();
#else
    return {};
#endif
}

#if !defined(_WIN32)
std::string userConfigDirectory() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] == '/') {
        return xdg;
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') {
        return std::string(home) + "/.config";
    }
    return {};
}
#endif

FileProbe probeFile(const std::string& path) {
    FileProbe probe;
#if defined(_WIN32)
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status)) {
        return probe;
    }
    if (!std::filesystem::is_regular_file(status)) {
        probe.kind = FileKind::NotRegular;
        return probe;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return probe;
    }
    std::fclose(file);
    const auto size = std::filesystem::file_size(path, ec);
    if (!ec) {
        probe.kind = FileKind::Regular;
        probe.size = size;
    }
#else
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        return probe;
    }
    if (!S_ISREG(info.st_mode)) {
        probe.kind = FileKind::NotRegular;
        return probe;
    }
    // Opened to tell whether it can be read; O_NONBLOCK in case a FIFO took its place since.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return probe;
    }
    if (fstat(fd, &info) == 0) {
        probe.kind = S_ISREG(info.st_mode) ? FileKind::Regular : FileKind::NotRegular;
        probe.size = S_ISREG(info.st_mode) ? static_cast<std::uintmax_t>(info.st_size) : 0;
    }
    close(fd);
#endif
    return probe;
}

PathInfo pathInfo(const std::string& path) {
    PathInfo info;
#if defined(_WIN32)
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status)) {
        return info;
    }
    info.kind = std::filesystem::is_regular_file(status) ? FileKind::Regular : FileKind::NotRegular;
#else
    struct stat found {};
    if (stat(path.c_str(), &found) != 0) {
        return info;
    }
    info.kind = S_ISREG(found.st_mode) ? FileKind::Regular : FileKind::NotRegular;
    info.size = info.kind == FileKind::Regular ? static_cast<std::uintmax_t>(found.st_size) : 0;
    info.mode = static_cast<unsigned>(found.st_mode);
    info.identity = identityOf(found);
#endif
    return info;
}

#if defined(_WIN32)
Folder::~Folder() = default;

PathInfo pathInfo(const std::string& path, Folder& /*folder*/) {
    return pathInfo(path);
}
#else
Folder::~Folder() {
    if (m_fd >= 0) {
        close(m_fd);
    }
}

Folder::Place Folder::placeOf(const std::string& path) {
    std::string folder = directoryOf(path);
    if (folder.empty()) {
        return {AT_FDCWD, path};
    }
    if (folder != m_path) {
        if (m_fd >= 0) {
            close(m_fd);
        }
        // Held only to look names up from: no read permission is needed where O_PATH exists.
#if defined(O_PATH)
        m_fd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
#else
        m_fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
        m_path = std::move(folder);
    }
    return m_fd >= 0 ? Place{m_fd, fileNameOf(path)} : Place{AT_FDCWD, path};
}

PathInfo pathInfo(const std::string& path, Folder& folder) {
    const Folder::Place place = folder.placeOf(path);
    PathInfo info;
    struct stat found {};
    if (fstatat(place.dir, place.name.c_str(), &found, 0) != 0) {
        return info;
    }
    info.kind = S_ISREG(found.st_mode) ? FileKind::Regular : FileKind::NotRegular;
    info.size = info.kind == FileKind::Regular ? static_cast<std::uintmax_t>(found.st_size) : 0;
    info.mode = static_cast<unsigned>(found.st_mode);
    info.identity = identityOf(found);
    return info;
}
#endif

InputFile::InputFile(const std::string& path) {
#if defined(_WIN32)
    m_path = path;
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (!ec && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        m_status = ReadStatus::NotRegular;
        return;
    }
    m_file = std::fopen(path.c_str(), "rb");
    if (m_file != nullptr) {
        m_status = ReadStatus::Ok;
        const std::uintmax_t size = std::filesystem::file_size(path, ec);
        m_size = ec ? 0 : size;
    }
#else
    // O_NONBLOCK: a FIFO is never waited on. A regular file reads the same with it.
    m_fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (m_fd < 0) {
        return;
    }
    struct stat info {};
    if (fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        m_status = ReadStatus::NotRegular;
        return;
    }
    m_status = ReadStatus::Ok;
    m_size = static_cast<std::uintmax_t>(info.st_size);
#endif
}

InputFile::~InputFile() {
#if defined(_WIN32)
    if (m_file != nullptr) {
        std::fclose(m_file);
    }
#else
    if (m_fd >= 0) {
        close(m_fd);
    }
#endif
}

ReadStatus InputFile::readAll(std::vector<uint8_t>& data, std::uintmax_t limit) {
    data.clear();
    if (m_status != ReadStatus::Ok) {
        return m_status;
    }
    const std::uintmax_t kLimit =
        std::min<std::uintmax_t>(limit, std::numeric_limits<uint32_t>::max());
    if (m_size > kLimit) {
        return ReadStatus::TooLarge;
    }
    ReadStatus status = ReadStatus::Ok;
    try {
        // Room for one byte more than the file had: a read that fills it tells the file has
        // grown since, and the next read returning nothing tells its end.
        data.resize(static_cast<std::size_t>(m_size) + 1);
        std::size_t filled = 0;
        for (;;) {
            if (filled == data.size()) {
                data.resize(static_cast<std::size_t>(
                    std::min<std::uintmax_t>(std::uintmax_t{data.size()} * 2, kLimit + 1)));
            }
#if defined(_WIN32)
            const std::size_t got =
                std::fread(data.data() + filled, 1, data.size() - filled, m_file);
            if (got == 0) {
                if (std::ferror(m_file)) {
                    status = ReadStatus::CannotRead;
                }
                break;
            }
#else
            const std::size_t asked = data.size() - filled;
            const ssize_t got = read(m_fd, data.data() + filled, asked);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                if (got < 0) {
                    status = ReadStatus::CannotRead;
                }
                break;
            }
#endif
            filled += static_cast<std::size_t>(got);
            if (filled > kLimit) {
                status = ReadStatus::TooLarge;
                break;
            }
#if !defined(_WIN32)
            // A read that came short exactly at the size the file was found to have is its
            // end: no need to ask once more.
            if (static_cast<std::size_t>(got) < asked && filled == m_size) {
                break;
            }
#endif
        }
        data.resize(filled);
    } catch (const std::bad_alloc&) {
        status = ReadStatus::OutOfMemory;
    } catch (const std::length_error&) {
        status = ReadStatus::OutOfMemory;
    }
    if (status != ReadStatus::Ok) {
        std::vector<uint8_t>().swap(data);
    }
    return status;
}

ReadStatus readWholeFile(const std::string& path, std::vector<uint8_t>& data,
                         std::uintmax_t limit) {
    InputFile file(path);
    return file.readAll(data, limit);
}

WriteStatus writeFileAtomically(const std::string& path, const void* data, std::size_t size,
                                Flush flush) {
    std::string written;
    return writeFileAtomically(path, pathInfo(path), data, size, flush, written);
}

#if defined(_WIN32)
WriteStatus writeFileAtomically(const std::string& path, const PathInfo& /*existing*/,
                                const void* data, std::size_t size, Flush flush,
                                std::string& written) {
    written.clear();
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return WriteStatus::ReadOnly;
    }
    const std::string temp = temporaryNameFor(path, static_cast<long>(GetCurrentProcessId()));
    TempRegistration registration;
    registration.hold(temp);
    HANDLE file = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return WriteStatus::Failed;
    }
    registration.made();
    const auto* bytes = static_cast<const char*>(data);
    bool ok = true;
    bool full = false;
    while (ok && size > 0) {
        const DWORD part = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
        DWORD written = 0;
        ok = WriteFile(file, bytes, part, &written, nullptr) && written == part;
        if (!ok) {
            const DWORD error = GetLastError();
            full = error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL;
        }
        bytes += part;
        size -= part;
    }
    if (flush == Flush::Yes) {
        ok = FlushFileBuffers(file) && ok;
    }
    ok = CloseHandle(file) && ok;
    if (ok) {
        const DWORD moveFlags =
            MOVEFILE_REPLACE_EXISTING | (flush == Flush::Yes ? MOVEFILE_WRITE_THROUGH : 0);
        ok = MoveFileExA(temp.c_str(), path.c_str(), moveFlags) != 0;
    }
    if (!ok) {
        DeleteFileA(temp.c_str());
    }
    return ok ? WriteStatus::Ok : full ? WriteStatus::DiskFull : WriteStatus::Failed;
}

WriteStatus writeFileAtomically(const std::string& path, Folder& /*folder*/,
                                const PathInfo& existing, const void* data, std::size_t size,
                                Flush flush, std::string& written) {
    return writeFileAtomically(path, existing, data, size, flush, written);
}

std::optional<WriteStatus> writeNewFile(const std::string& /*path*/, Folder& /*folder*/,
                                        const void* /*data*/, std::size_t /*size*/,
                                        Flush /*flush*/) {
    return std::nullopt;
}
#else
namespace {

/// Writes size bytes of data to fd, and waits for the disk with Flush::Yes. full: a failure
/// was for want of room.
bool writeAll(int fd, const void* data, std::size_t size, Flush flush, bool& full) {
    const auto noteFailure = [&full] { full = full || errno == ENOSPC || errno == EDQUOT; };
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t count = write(fd, bytes, size);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            noteFailure();
            return false;
        }
        bytes += count;
        size -= static_cast<std::size_t>(count);
    }
    if (flush == Flush::Yes && fsync(fd) != 0) {
        noteFailure();
        return false;
    }
    return true;
}

#if defined(O_TMPFILE)
/// A new file made in place's folder without a name, written, and linked in under its name
/// whole: no temporary name shows, and the end of the process at any moment (even a kill)
/// leaves nothing behind. None where it could not be made or linked (the file system cannot,
/// /proc is missing, or the name was taken meanwhile): the caller then writes the usual way.
/// written, when given, receives the identity of the file made.
std::optional<WriteStatus> writeUnnamed(const Folder::Place& place, const void* data,
                                        std::size_t size, Flush flush, std::string* written) {
    const int fd = openat(place.dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) {
        return std::nullopt;
    }
    bool full = false;
    struct stat made {};
    if (!writeAll(fd, data, size, flush, full) || (written != nullptr && fstat(fd, &made) != 0)) {
        close(fd);
        return full ? WriteStatus::DiskFull : WriteStatus::Failed;
    }
    // Linked from the descriptor itself where the system lets its opener (Linux 6.10 on, or
    // an administrator), else through its name under /proc.
    bool linked = linkat(fd, "", place.dir, place.name.c_str(), AT_EMPTY_PATH) == 0;
    if (!linked && errno != EEXIST) {
        std::array<char, 64> link{};
        std::snprintf(link.data(), link.size(), "/proc/self/fd/%d", fd);
        linked =
            linkat(AT_FDCWD, link.data(), place.dir, place.name.c_str(), AT_SYMLINK_FOLLOW) == 0;
    }
    const int linkError = errno;
    const bool closed = close(fd) == 0;
    if (!linked) {
        errno = linkError; // EEXIST: the name was taken meanwhile, not a lack of the system
        return std::nullopt;
    }
    if (!closed) {
        unlinkat(place.dir, place.name.c_str(), 0); // what was linked may not be whole
        return WriteStatus::Failed;
    }
    if (written != nullptr) {
        *written = identityOf(made);
    }
    return WriteStatus::Ok;
}

/// writeUnnamed where place is in the folder held and its file system has not shown that it
/// cannot; a failure that shows it is remembered. errno tells why there is none.
std::optional<WriteStatus> writeUnnamedIn(Folder& folder, const Folder::Place& place,
                                          const void* data, std::size_t size, Flush flush,
                                          std::string* written) {
    if (place.dir == AT_FDCWD || !folder.makesUnnamed()) {
        errno = 0;
        return std::nullopt;
    }
    std::optional<WriteStatus> status = writeUnnamed(place, data, size, flush, written);
    if (!status && errno != EEXIST) {
        folder.cannotMakeUnnamed();
    }
    return status;
}
#endif

/// The writing, with path found at place.
WriteStatus writeAt(const std::string& path, const Folder::Place& place, const PathInfo& existing,
                    const void* data, std::size_t size, Flush flush, std::string& written) {
    written.clear();
    // A file replaced keeps its permission bits, never its set-user-ID, set-group-ID or sticky
    // bit: written by another user (root, say), such a file would run as that user. One nobody
    // may write is left alone.
    const bool replacing = existing.kind == FileKind::Regular;
    if (replacing && (existing.mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        return WriteStatus::ReadOnly;
    }
    std::string temp;
    TempRegistration registration;
    const int fd = makeTemporary(path, 0666, temp, registration, place.dir);
    if (fd < 0) {
        return errno == ENOSPC || errno == EDQUOT ? WriteStatus::DiskFull : WriteStatus::Failed;
    }
    bool full = false;
    bool ok = (!replacing || fchmod(fd, static_cast<mode_t>(existing.mode) & kKeptModeBits) == 0) &&
              writeAll(fd, data, size, flush, full);
    // The new file keeps its identity through the rename.
    struct stat made {};
    const bool known = ok && fstat(fd, &made) == 0;
    if (close(fd) != 0) {
        full = full || errno == ENOSPC || errno == EDQUOT;
        ok = false;
    }
    const std::string tempName = place.dir == AT_FDCWD ? temp : fileNameOf(temp);
    if (ok) {
        ok = renameat(place.dir, tempName.c_str(), place.dir, place.name.c_str()) == 0;
    }
    if (!ok) {
        unlinkat(place.dir, tempName.c_str(), 0);
        return full ? WriteStatus::DiskFull : WriteStatus::Failed;
    }
    if (known) {
        written = identityOf(made);
    }
    return WriteStatus::Ok;
}

} // namespace

WriteStatus writeFileAtomically(const std::string& path, const PathInfo& existing, const void* data,
                                std::size_t size, Flush flush, std::string& written) {
    return writeAt(path, {AT_FDCWD, path}, existing, data, size, flush, written);
}

std::optional<WriteStatus> writeNewFile(const std::string& path, Folder& folder, const void* data,
                                        std::size_t size, Flush flush) {
#if defined(O_TMPFILE)
    if (folder.namesExist()) {
        return std::nullopt;
    }
    const std::optional<WriteStatus> status =
        writeUnnamedIn(folder, folder.placeOf(path), data, size, flush, nullptr);
    folder.setNamesExist(!status && errno == EEXIST);
    return status;
#else
    (void)path;
    (void)folder;
    (void)data;
    (void)size;
    (void)flush;
    return std::nullopt;
#endif
}

WriteStatus writeFileAtomically(const std::string& path, Folder& folder, const PathInfo& existing,
                                const void* data, std::size_t size, Flush flush,
                                std::string& written) {
    const Folder::Place place = folder.placeOf(path);
    folder.setNamesExist(existing.kind == FileKind::Regular);
#if defined(O_TMPFILE)
    // A new file needs no rename: made without a name, it is linked in whole.
    if (existing.kind != FileKind::Regular) {
        if (const std::optional<WriteStatus> status =
                writeUnnamedIn(folder, place, data, size, flush, &written)) {
            return *status;
        }
    }
#endif
    return writeAt(path, place, existing, data, size, flush, written);
}
#endif

bool canCreateIn(const std::string& dir) {
    std::string inside = dir;
    if (!inside.empty() && inside.back() != kPathSeparator) {
        inside += kPathSeparator;
    }
    // A hidden name of the kind the writer uses, made new and removed at once.
#if defined(_WIN32)
    const std::string probe = temporaryNameFor(inside, static_cast<long>(GetCurrentProcessId()));
    HANDLE file = CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    CloseHandle(file);
    return true;
#else
    std::string probe;
    TempRegistration registration;
    const int fd = makeTemporary(inside, 0600, probe, registration);
    if (fd < 0) {
        return false;
    }
    close(fd);
    unlink(probe.c_str());
    return true;
#endif
}

void removeTemporariesOnInterrupt() {
#if defined(_WIN32)
    SetConsoleCtrlHandler(onConsoleInterrupt, TRUE);
#else
    struct sigaction action {};
    action.sa_handler = onInterruptSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
#endif
}

std::size_t blockSize(const void* block) {
    if (block == nullptr) {
        return 0;
    }
#if defined(_WIN32)
    return _msize(const_cast<void*>(block));
#elif defined(__GLIBC__)
    return malloc_usable_size(const_cast<void*>(block));
#else
    (void)block;
    return SIZE_MAX;
#endif
}

Trust trustOf(const std::string& path) {
#if defined(_WIN32)
    (void)path;
    return Trust::Trusted;
#else
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        return Trust::Trusted; // nothing there to load
    }
    // A group of one's own (the user's private group of a umask 002 system, or root's) adds
    // no other writer; any other group with write permission does.
    const bool foreignGroup = info.st_gid != getegid() && info.st_gid != 0;
    const bool othersWrite =
        (info.st_mode & S_IWOTH) != 0 || ((info.st_mode & S_IWGRP) != 0 && foreignGroup);
    const bool foreignOwner = info.st_uid != geteuid() && info.st_uid != 0;
    return othersWrite || foreignOwner ? Trust::WritableByOthers : Trust::Trusted;
#endif
}

std::string fileIdentity(const std::string& path) {
    return pathInfo(path).identity;
}

} // namespace tonebridge::core::platform
