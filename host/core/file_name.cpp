/*
 * Splits and joins path strings. fileNameOf and directoryOf cut at the last separator, the
 * directory keeping it; splitFileName breaks a file name at its last one or two points into a base
 * and lower-cased inner and outer extensions; normalAbsolutePath puts a relative path under a
 * folder and normalises it, returning the joined string directly on non-Windows builds when it has
 * nothing to normalise.
 */
#include "tonebridge/core/file_name.h"

#include <algorithm>
#include <filesystem>

namespace tonebridge::core {

namespace {

/// Position of the last directory separator in path, or npos.
std::string_view::size_type lastSeparator(std::string_view path) {
#if defined(_WIN32)
    // Both slash kinds count as separators on Windows.
    return path.find_last_of("\\/");
#else
    return path.rfind(kPathSeparator);
#endif
}

#if !defined(_WIN32)
/// Whether lexically_normal would leave path as it is: no empty, "." or ".." part.
bool isLexicallyNormal(std::string_view path) {
    // A leading separator is skipped once, so //x still fails on its empty part, and an empty path
    // counts as normal.
    std::size_t start = path.empty() || path.front() != kPathSeparator ? 0 : 1;
    while (start < path.size()) {
        const std::size_t end = std::min(path.find(kPathSeparator, start), path.size());
        const std::string_view part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") {
            return false;
        }
        start = end + 1;
    }
    return true;
}
#endif

} // namespace

std::string normalAbsolutePath(const std::string& folder, const std::string& path) {
#if !defined(_WIN32)
    // Most names are normal already: only the others are taken apart.
    std::string joined;
    if (path.empty() || path.front() != kPathSeparator) {
        joined = folder;
        if (!joined.empty() && joined.back() != kPathSeparator) {
            joined += kPathSeparator;
        }
    }
    joined += path;
    // Example: folder /in and tune.mid give /in/tune.mid here, while a/../b falls through to
    // lexically_normal.
    if (isLexicallyNormal(joined)) {
        return joined;
    }
#endif
    std::filesystem::path absolute(path);
    if (absolute.is_relative() && !folder.empty()) {
        absolute = std::filesystem::path(folder) / absolute;
    }
    return absolute.lexically_normal().string();
}

FileNameParts splitFileName(std::string_view fileName) {
    FileNameParts parts;
    const auto last = fileName.rfind('.');
    if (last == std::string_view::npos) {
        parts.base = std::string(fileName);
        return parts;
    }
    const std::string lastExt = toLower(fileName.substr(last + 1));
    const std::string_view rest = fileName.substr(0, last);
    const auto previous = rest.rfind('.');
    // With one point the extension is the inner one: tune.mid gives inner mid and no outer, and
    // tune. gives an empty inner.
    if (previous == std::string_view::npos) {
        parts.base = std::string(rest);
        parts.inner = lastExt;
        return parts;
    }
    parts.base = std::string(rest.substr(0, previous));
    parts.inner = toLower(rest.substr(previous + 1));
    parts.outer = lastExt;
    return parts;
}

std::string fileNameOf(std::string_view path) {
    const auto sep = lastSeparator(path);
    return std::string(sep == std::string_view::npos ? path : path.substr(sep + 1));
}

std::string directoryOf(std::string_view path) {
    const auto sep = lastSeparator(path);
    return sep == std::string_view::npos ? std::string() : std::string(path.substr(0, sep + 1));
}

} // namespace tonebridge::core
