/*
 * Builds and updates the rows of the file list, reaching them only through RowAccess. detectFile
 * classifies a path by asking the registry for decoders of its inner extension and connectors of
 * its outer one, and probes the file without reading it. addFiles turns each path into a row whose
 * folder and name columns rowFullPath later joins. readableFilesIn walks a folder tree for names
 * the registry can read. During a run, markAllNotConverted, beginRow and showResult reset and then
 * fill each row's status, output sizes and colours.
 */
#include "tonebridge/core/file_list.h"

#include "tonebridge/core/file_name.h"

#include "platform.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <system_error>

namespace tonebridge::core {

FileInfo detectFile(const PluginRegistry& registry, const std::string& fullPath) {
    FileInfo info;
    // Example: tune.mid.txt with a mid decoder and a txt connector gets the type mid.txt; an
    // unmatched part becomes kTypeUnknown, and a name with no outer part gets no second component.
    const FileNameParts parts = registry.partsOf(fileNameOf(fullPath));
    const bool innerKnown = !parts.inner.empty() && !registry.decodersFor(parts.inner).empty();
    info.type = innerKnown ? parts.inner : std::string(kTypeUnknown);
    if (!parts.outer.empty()) {
        const bool outerKnown = !registry.connectorsFor(parts.outer).empty();
        info.type += "." + (outerKnown ? parts.outer : std::string(kTypeUnknown));
    }
    info.status = kStatusAdded;
    // Probed without reading: a FIFO or a device in the list must not block the window.
    const platform::FileProbe probe = platform::probeFile(fullPath);
    // Only a regular file keeps kStatusAdded and gets a size; any other kind leaves size at its
    // default and marks the row kStatusCannotOpen.
    if (probe.kind == platform::FileKind::Regular) {
        info.size = std::to_string(probe.size);
    } else {
        info.status = kStatusCannotOpen;
    }
    return info;
}

// Needs a decoder for the inner extension and, only when there is an outer one, a connector for
// it, so readme is refused on its empty inner part.
bool isReadableName(const PluginRegistry& registry, const std::string& fileName) {
    const FileNameParts parts = splitFileName(fileName);
    return !parts.inner.empty() && !registry.decodersFor(parts.inner).empty() &&
           (parts.outer.empty() || !registry.connectorsFor(parts.outer).empty());
}

namespace {

void collectReadable(const PluginRegistry& registry, const std::filesystem::path& folder,
                     std::set<std::filesystem::path>& seen, std::vector<std::string>& files) {
    std::error_code ec;
    const std::filesystem::path identity = std::filesystem::canonical(folder, ec);
    // Folders are keyed by canonical path, so the same folder reached twice, through a link or a
    // loop, is listed once; a folder that cannot be resolved is skipped.
    if (ec || !seen.insert(identity).second) {
        return;
    }
    // Sorted by the names as strings: comparing paths goes component by component.
    std::vector<std::pair<std::string, std::filesystem::directory_entry>> entries;
    // With the error_code overloads a listing that fails stops early and keeps what it read
    // instead of throwing.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        entries.emplace_back(it->path().filename().string(), *it);
    }
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    // Depth first in name order; the name test runs before is_regular_file, so the entry's type is
    // only asked for names the registry can read.
    for (const auto& [name, entry] : entries) {
        // is_directory and is_regular_file follow symbolic links; a dangling one is neither.
        if (entry.is_directory(ec)) {
            collectReadable(registry, entry.path(), seen, files);
        } else if (isReadableName(registry, name) && entry.is_regular_file(ec)) {
            files.push_back(entry.path().string());
        }
    }
}

} // namespace

std::vector<std::string> readableFilesIn(const PluginRegistry& registry,
                                         const std::string& folder) {
    std::vector<std::string> files;
    std::set<std::filesystem::path> seen;
    // A fresh seen set per call, so each call walks the tree again.
    collectReadable(registry, folder, seen, files);
    return files;
}

std::vector<std::string> readableExtensions(const PluginRegistry& registry) {
    std::vector<std::string> extensions;
    auto add = [&](const std::vector<Plugin>& plugins) {
        for (const Plugin& plugin : plugins) {
            if (!plugin.inputExt() || plugin.inputExt()->empty()) {
                continue;
            }
            // Lower-cased and kept in first-seen order, decoders before connectors, so MID and mid
            // give one entry.
            std::string ext = *plugin.inputExt();
            std::transform(ext.begin(), ext.end(), ext.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            if (std::find(extensions.begin(), extensions.end(), ext) == extensions.end()) {
                extensions.push_back(std::move(ext));
            }
        }
    };
    add(registry.decoders());
    add(registry.connectors());
    return extensions;
}

void addFiles(const PluginRegistry& registry, RowAccess& rows,
              const std::vector<std::string>& fullPaths) {
    for (const std::string& path : fullPaths) {
        const FileInfo info = detectFile(registry, path);
        const int row = rows.insertRow();
        rows.setCellText(row, kColFile, fileNameOf(path));
        rows.setCellText(row, kColSize, info.size);
        rows.setCellText(row, kColType, info.type);
        rows.setCellText(row, kColStatus, info.status);
        rows.setCellText(row, kColOutSize, "");
        rows.setCellText(row, kColPath, directoryOf(path));
    }
    // The counter shows the total row count after the additions, not the number added.
    rows.setCounterLine(std::to_string(rows.rowCount()) + kCounterInList);
}

void deleteFiles(RowAccess& rows) {
    // With a selection, only selected rows go, asked for again after each deletion because the
    // indexes shift; with none, every row goes; an empty list is left untouched.
    if (rows.firstSelected()) {
        while (const auto row = rows.firstSelected()) {
            rows.deleteRow(*row);
        }
        rows.setCounterLine(std::to_string(rows.rowCount()) + kCounterInList);
    } else if (rows.rowCount() > 0) {
        rows.deleteAllRows();
        rows.setCounterLine(kCounterEmpty);
    }
}

std::string rowFullPath(RowAccess& rows, int row) {
    // directoryOf keeps the trailing separator, so /In/ and tune.mid join to /In/tune.mid.
    return rows.cellText(row, kColPath) + rows.cellText(row, kColFile);
}

void markAllNotConverted(RowAccess& rows) {
    const int count = rows.rowCount();
    for (int i = 0; i < count; ++i) {
        rows.setCellText(i, kColStatus, kStatusRunStart);
    }
}

bool beginRow(RowAccess& rows, int row) {
    // Past the last row it returns false, which lets the caller stop.
    if (row >= rows.rowCount()) {
        return false;
    }
    rows.ensureVisible(row);
    // Only the row before is deselected, which leaves a single selection when rows are run in
    // order.
    if (row > 0) {
        rows.setSelected(row - 1, false);
    }
    rows.setSelected(row, true);
    rows.setCellText(row, kColOutSize, "");
    rows.setCellText(row, kColStatus, "");
    // Black on white undoes the red on yellow that showResult leaves on a failed row.
    rows.setRowTextColor(row, kColorBlack);
    rows.setRowBackgroundColor(row, kColorWhite);
    rows.setCounterLine(rowFullPath(rows, row));
    return true;
}

void showResult(RowAccess& rows, int row, const ConversionResult& result) {
    if (row >= rows.rowCount()) {
        return;
    }
    rows.setCellText(row, kColStatus, result.status());
    if (result.codedSizes) {
        std::string sizes;
        for (uint32_t size : *result.codedSizes) {
            // Every size is followed by the separator: sizes 120 and 64 give "120 - 64 - ".
            sizes += std::to_string(size) + " - ";
        }
        rows.setCellText(row, kColOutSize, sizes);
    }
    if (!result.converted) {
        rows.setRowTextColor(row, kColorRed);
        rows.setRowBackgroundColor(row, kColorYellow);
    }
}

std::string convertedLine(int converted) {
    return std::to_string(converted) + kCounterConverted;
}

} // namespace tonebridge::core
