// The core's thin platform layer: the executable's own path, the per-user configuration
// folder, reading a file whole and replacing a file atomically. Private to the core.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace tonebridge::core::platform {

/// Full path of the running executable, or empty when the platform cannot tell.
std::string executablePath();

#if !defined(_WIN32)
/// $XDG_CONFIG_HOME when set to an absolute path, else $HOME/.config; empty when neither.
std::string userConfigDirectory();
#endif

/// The largest input a conversion reads: far more than any melody format holds, so a file
/// above it is refused without being read (a multi-gigabyte file given by mistake).
inline constexpr std::uintmax_t kMaxInputBytes = std::uintmax_t{256} << 20;

/// What a path names, found without reading it and without waiting on it (a FIFO or a
/// device is never opened for reading).
enum class FileKind { CannotOpen, NotRegular, Regular };
struct FileProbe {
    FileKind kind = FileKind::CannotOpen;
    std::uintmax_t size = 0; ///< for a regular file
};
FileProbe probeFile(const std::string& path);

/// What one look at a path finds (a symbolic link followed), without opening it: what it
/// names, its size, its permission bits and its identity (as fileIdentity gives it).
struct PathInfo {
    FileKind kind = FileKind::CannotOpen; ///< CannotOpen: nothing there, or no access
    std::uintmax_t size = 0;
    unsigned mode = 0;
    std::string identity;
};
PathInfo pathInfo(const std::string& path);

/// The folder a run last wrote into, held open so that each name in it is looked up from the
/// folder rather than walked from the root again; names in another folder move the hold there.
/// Where no folder can be held (or on Windows) names are looked up whole.
class Folder {
public:
    Folder() = default;
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

#if !defined(_WIN32)
    /// Where path is found: the folder held and the name in it, or the current folder and path.
    struct Place {
        int dir;
        std::string name;
    };
    Place placeOf(const std::string& path);
    /// Whether new files may be made in it without a name and linked in whole; false once its
    /// file system has shown it cannot.
    bool makesUnnamed() const {
        return m_makesUnnamed;
    }
    void cannotMakeUnnamed() {
        m_makesUnnamed = false;
    }
    /// Whether the last name written in it existed already (writeNewFile found it taken, or
    /// writeFileAtomically was told so): until one is new again, writeNewFile guesses nothing
    /// and names are looked up before they are written.
    bool namesExist() const {
        return m_namesExist;
    }
    void setNamesExist(bool exist) {
        m_namesExist = exist;
    }

private:
    std::string m_path; ///< the folder part of the names it holds, separator included
    int m_fd = -1;
    bool m_makesUnnamed = true;
    bool m_namesExist = false;
#endif
};

/// pathInfo, with path's folder held in folder.
PathInfo pathInfo(const std::string& path, Folder& folder);

enum class ReadStatus { Ok, CannotOpen, CannotRead, NotRegular, TooLarge, OutOfMemory };

/// A file opened for reading, never waiting on a FIFO or device, and known to be a regular
/// file from its open descriptor; read whole with readAll. Closed when it goes.
class InputFile {
public:
    explicit InputFile(const std::string& path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    /// Ok once open, else CannotOpen or NotRegular.
    ReadStatus status() const { return m_status; }
    /// Reads the whole file, as readWholeFile does.
    ReadStatus readAll(std::vector<uint8_t>& data, std::uintmax_t limit = kMaxInputBytes);

private:
    ReadStatus m_status = ReadStatus::CannotOpen;
    std::uintmax_t m_size = 0;
#if defined(_WIN32)
    std::FILE* m_file = nullptr;
    std::string m_path;
#else
    int m_fd = -1;
#endif
};

/// Reads a whole regular file into data. NotRegular: a FIFO, device or folder, never waited
/// on. TooLarge: more than limit bytes (and never more than the 32-bit sizes of the plug-in
/// contract carry); OutOfMemory: more than memory allows.
ReadStatus readWholeFile(const std::string& path, std::vector<uint8_t>& data,
                         std::uintmax_t limit = kMaxInputBytes);

/// Whether writeFileAtomically waits for the new content to reach the disk before the rename.
enum class Flush { Yes, No };

/// Writes data to a new temporary file in path's folder and renames it over path, so path
/// is either left as it was or replaced by the complete new content. The temporary file is
/// removed on every failure. Flush::No skips the wait for the disk: the replacement stays
/// whole for every reader, only a crash of the whole system right after it may lose it.
/// An existing file is replaced with its permission bits kept (never set-user-ID, set-group-ID
/// or sticky); a read-only one (no write permission for anyone, or the read-only attribute) is
/// never replaced: ReadOnly. DiskFull: the device (or the user's quota) has no room left.
enum class WriteStatus { Ok, Failed, ReadOnly, DiskFull };
WriteStatus writeFileAtomically(const std::string& path, const void* data, std::size_t size,
                                Flush flush = Flush::Yes);
/// The same, given what pathInfo found at path just before, which is not looked up again;
/// written receives the identity of the file now at path (empty where none can be told).
WriteStatus writeFileAtomically(const std::string& path, const PathInfo& existing, const void* data,
                                std::size_t size, Flush flush, std::string& written);
/// The same, with path's folder held in folder.
WriteStatus writeFileAtomically(const std::string& path, Folder& folder, const PathInfo& existing,
                                const void* data, std::size_t size, Flush flush,
                                std::string& written);

/// Makes path a new file with data, written whole before its name appears, without looking
/// the name up first: none where path exists (or where the folder's file system cannot make
/// a file without a name), and nothing is written then. Each call is a guess that path is new;
/// after a wrong one, folder says so (namesExist) until a name is new again. The file made is
/// not looked at again: its identity, when ever wanted, is that of the file at path.
std::optional<WriteStatus> writeNewFile(const std::string& path, Folder& folder, const void* data,
                                        std::size_t size, Flush flush);

/// Whether a file can be created in the folder dir (tried with a hidden file removed at once).
bool canCreateIn(const std::string& dir);

/// Makes SIGINT and SIGTERM (and on Windows Ctrl+C) remove every temporary file a
/// writeFileAtomically in progress holds, then end the process with 128 + the signal number
/// (130, 143), as shells report an interrupted program.
void removeTemporariesOnInterrupt();

/// Bytes usable in a block obtained from malloc (at least the size asked for), so that what a
/// plug-in hands over can be checked against the block that holds it; SIZE_MAX where the
/// platform cannot tell.
std::size_t blockSize(const void* block);

/// Why a plug-in folder or library file is not trusted: another user (not this one, not the
/// administrator) owns it or may write it, so its code could be anybody's.
enum class Trust { Trusted, WritableByOthers };
Trust trustOf(const std::string& path);

/// An identity of an existing file that two names of one file share (device and inode), or
/// empty where the platform cannot tell or the file does not exist.
std::string fileIdentity(const std::string& path);

} // namespace tonebridge::core::platform
