/*
 * Exercises the plug-in registry against purpose-built test libraries: loading a folder and
 * sorting its libraries by kind, the order of registration, copying and checking a filter's option
 * table, lookup by extension and by identifier, and the choice of the folder to load from. Most
 * tests register libraries through helpers from test_support, while one registers exports built
 * from functions defined here. The folder tests change the current directory through inDirectory
 * and remove any folder they create beside the program before checking results.
 */
#include "test_support.h"

#include "tonebridge/core/plugin_registry.h"

#include <gtest/gtest.h>

namespace tonebridge::core {
namespace {

using namespace testing;

/// The folder loadAll names when nothing is found: the first candidate, else "plugins".
std::string firstCandidate() {
    const std::vector<std::string> candidates = PluginRegistry::candidatePluginDirectories();
    // An empty candidate list falls back to the relative name, so once the installed folder is
    // removed the default-folder test expects kPluginsDirName.
    return candidates.empty() ? std::string(kPluginsDirName) : candidates.front();
}

TEST(PluginRegistry, LoadsAFolderByKindAndSkipsWhatIsNoPlugin) {
    TempDir dir;
    const std::string folder = makePluginFolder(
        dir, {"tp_other", "tp_odd_kind", "tp_filter", "tp_dec_a", "tp_dec_nodecode",
              "tp_dec_noinput", "tp_coder_one", "tp_coder_noext", "tp_conn_noinput"});
    writeFile(folder + kPathSeparator + "readme.txt", "not a library");
    // The literal is split so the hex escape ends after 7f; as one literal, the following E would
    // be read as another hex digit of the escape. The file starts like an ELF library yet must be
    // skipped without stopping the load.
    writeFile(folder + kPathSeparator + "broken.so", "\x7f"
                                                     "ELF but not really");
    fs::create_directory(fs::path(folder) / "sub");
    // Only tp_dec_a is expected among the decoders below, so this copy in a subfolder shows that
    // loadFrom does not descend into subfolders.
    fs::copy_file(testPluginFile("tp_dec_b"), fs::path(folder) / "sub" / "tp_dec_b.so");

    PluginRegistry registry;
    registry.loadFrom(folder);
    // The registry names the folder it was given, even though some of its files were skipped.
    EXPECT_EQ(registry.directory(), folder);

    // The decoder without Decode and the coder without GetFormatNameExt are rejected; a
    // decoder without GetInputExt is rejected too, since decoders require it.
    ASSERT_EQ(registry.decoders().size(), 1u);
    EXPECT_EQ(registry.decoders()[0].id(), 0x1000101);
    ASSERT_EQ(registry.coders().size(), 1u);
    EXPECT_EQ(registry.coders()[0].id(), 0x2000101);
    ASSERT_EQ(registry.connectors().size(), 1u);
    ASSERT_EQ(registry.filters().size(), 1u);
    // The kind-0 library exporting only GetKindOfDLL and the unknown kind land among others.
    ASSERT_EQ(registry.others().size(), 2u);
    // Exactly one of the two others has kind 0 and no identifier; the other keeps the identifier
    // 0x7000001 despite its unknown kind.
    int kindZero = 0;
    for (const Plugin& other : registry.others()) {
        if (other.kind() == 0) {
            ++kindZero;
            EXPECT_FALSE(other.id().has_value());
        } else {
            EXPECT_EQ(other.id(), 0x7000001);
        }
    }
    EXPECT_EQ(kindZero, 1);
}

TEST(PluginRegistry, RegistersInTheOrderOfFileNames) {
    TempDir dir;
    const fs::path folder = dir.path() / kPluginsDirName;
    fs::create_directories(folder);
    // Copied in an order unlike their names' order, under names unlike the plug-ins'.
    const std::pair<const char*, const char*> copies[] = {
        {"tp_coder_fail", "e"},  {"tp_coder_one", "b"},     {"tp_coder_zero", "d"},
        {"tp_coder_three", "a"}, {"tp_coder_midi", "c.so"}, {"tp_coder_noext", "0"}};
    // Sorted, the names are 0, a, b, c.so, d, e; files without the library suffix are loaded too,
    // and the one copied to 0 is tp_coder_noext, which the registry rejects, so five coders
    // remain.
    for (const auto& [plugin, name] : copies) {
        fs::copy_file(testPluginFile(plugin), folder / name);
    }
    PluginRegistry registry;
    registry.loadFrom(folder.string());
    std::vector<int32_t> ids;
    for (const Plugin& coder : registry.coders()) {
        // A coder without an identifier would show up here as 0 and break the comparison.
        ids.push_back(coder.id().value_or(0));
    }
    // Traced by file name: a holds tp_coder_three (0x2000103), b tp_coder_one (0x2000101), c.so
    // tp_coder_midi, d tp_coder_zero and e tp_coder_fail, giving the order of identifiers
    // expected.
    EXPECT_EQ(ids, (std::vector<int32_t>{0x2000103, 0x2000101, 0x2000006, 0x2000100, 0x2000105}));
}

/// A filter whose option table has usable entries among faulty ones.
const TbFilterOption* faultyOptions(uint32_t* count) {
    // Static, so the c_str pointer stored in the table stays valid after the function returns; it
    // is 100 characters over kMaxOptionText to show that the copy cuts help text to that bound.
    static const std::string longHelp(kMaxOptionText + 100, 'h');
    // Only level and mode are usable: the others lack a name, have a minimum above the maximum,
    // carry the unknown type 99, hold a space in the name, or list no nonempty choice. The null
    // help of mode shows how a missing text is copied.
    static const TbFilterOption table[] = {
        {"level", TB_OPTION_INTEGER, -3, 9, nullptr, "", longHelp.c_str()},
        {nullptr, TB_OPTION_INTEGER, 0, 1, nullptr, "", "no name"},
        {"upside", TB_OPTION_INTEGER, 5, 4, nullptr, "", "empty range"},
        {"odd", 99, 0, 1, nullptr, "", "unknown type"},
        {"bad name", TB_OPTION_INTEGER, 0, 1, nullptr, "", "a space in the name"},
        {"nochoice", TB_OPTION_CHOICE, 0, 0, "||", "", "no choices"},
        {"mode", TB_OPTION_CHOICE, 0, 0, "soft|loud", "soft", nullptr},
    };
    *count = static_cast<uint32_t>(std::size(table));
    return table;
}
// These getters and optionsFilter make up a filter with identifier 0x4000201 and the name Options,
// registered from functions in this program rather than from a library file.
int32_t optionsFilterKind() {
    return TB_KIND_FILTER;
}
int32_t optionsFilterId() {
    return 0x4000201;
}
const char* optionsFilterName() {
    return "Options";
}
int32_t TB_CALL optionsFilter(const Song*, int32_t, const char*, Song**, char**) {
    return 1;
}

TEST(PluginRegistry, CopiesAFiltersUsableOptionsWithBoundedTexts) {
    PluginRegistry registry;
    const auto entry = [](const char* name, auto function) {
        // StaticExport stores each function under the plain function-pointer type void (*)(),
        // paired with the export name the registry looks up.
        return StaticExport{name, reinterpret_cast<void (*)()>(function)};
    };
    ASSERT_TRUE(registry.registerExports({entry(TB_EXPORT_GET_KIND, optionsFilterKind),
                                          entry(TB_EXPORT_GET_ID, optionsFilterId),
                                          entry(TB_EXPORT_GET_FILTER_NAME, optionsFilterName),
                                          entry(TB_EXPORT_FILTER, optionsFilter),
                                          entry(TB_EXPORT_GET_FILTER_OPTIONS, faultyOptions)}));
    // at(0) throws instead of reading past the end if the registration produced no filter.
    const std::vector<FilterOption>& options = registry.filters().at(0).filterOptions();
    ASSERT_EQ(options.size(), 2u);
    EXPECT_EQ(options[0].name, "level");
    // The long help text is cut to exactly kMaxOptionText characters.
    EXPECT_EQ(options[0].help.size(), kMaxOptionText);
    EXPECT_EQ(options[1].choices, (std::vector<std::string>{"soft", "loud"}));
    // The null help of mode becomes an empty string.
    EXPECT_EQ(options[1].help, "");

    // Without the export a filter has no options.
    PluginRegistry plain;
    // tp_filter has no options export, so its option list stays empty.
    registerInOrder(plain, {"tp_filter"});
    EXPECT_TRUE(plain.filters().at(0).filterOptions().empty());
}

TEST(FilterOptions, TextsAreSplitCheckedAndJoined) {
    uint32_t count = 0;
    const TbFilterOption* table = faultyOptions(&count);
    const std::vector<FilterOption> schema = copyFilterOptions(table, count);
    // Spaces, commas, semicolons and the newline all separate pairs, and the empty piece between
    // the two semicolons is skipped. The three pairs keep their order, level included twice, and
    // the join puts single spaces between them.
    const auto pairs = splitOptionsText(" level=9,mode=loud;;level=-3\n");
    ASSERT_TRUE(pairs);
    EXPECT_EQ(joinOptionsText(*pairs), "level=9 mode=loud level=-3");
    std::string bad;
    // The first piece without an equals sign is reported through the second argument.
    EXPECT_FALSE(splitOptionsText("level=1 mode", &bad));
    EXPECT_EQ(bad, "mode");
    // Each must be rejected: no equals sign, an empty key, an empty value, a space in the value, a
    // second equals sign, and a semicolon inside the pair.
    for (const char* malformed : {"level", "=3", "level=", "level=1 2", "a=b=c", "k=v;w"}) {
        EXPECT_FALSE(splitOptionPair(malformed)) << malformed;
    }

    // The schema holds level with the range -3 to 9 and mode with the choices soft and loud. A
    // leading plus sign is accepted, while 99999999999, beyond a 32-bit integer, is refused with
    // the same range message. Choices compare with case. upside was dropped from the schema as
    // faulty, so it is unknown, and the list of accepted names holds only level and mode.
    const struct {
        OptionPair pair;
        const char* message; // empty: accepted
    } cases[] = {
        {{"level", "9"}, ""},
        {{"level", "+0"}, ""},
        {{"mode", "soft"}, ""},
        {{"level", "10"}, "option level: a whole number from -3 to 9, not \"10\""},
        {{"level", "1.5"}, "option level: a whole number from -3 to 9, not \"1.5\""},
        {{"level", "99999999999"},
         "option level: a whole number from -3 to 9, not \"99999999999\""},
        {{"mode", "Loud"}, "option mode: one of soft|loud, not \"Loud\""},
        {{"upside", "4"}, "unknown option \"upside\" of the filter Options; it takes: level, mode"},
    };
    for (const auto& [pair, message] : cases) {
        EXPECT_EQ(checkFilterOption(schema, "Options", pair), message) << pair.first;
    }
    // With an empty schema the message says the filter takes no options instead of listing names.
    EXPECT_EQ(checkFilterOption({}, "Plain", {"level", "1"}),
              "unknown option \"level\" of the filter Plain; it takes no options");
}

TEST(PluginRegistry, MissingFolderLeavesEveryListEmpty) {
    TempDir dir;
    PluginRegistry registry;
    // A folder that does not exist leaves the registry empty rather than failing, and lookups on
    // it return nothing.
    registry.loadFrom(dir / "absent");
    EXPECT_TRUE(registry.decoders().empty());
    EXPECT_TRUE(registry.coders().empty());
    EXPECT_TRUE(registry.connectors().empty());
    EXPECT_TRUE(registry.filters().empty());
    EXPECT_TRUE(registry.others().empty());
    EXPECT_TRUE(registry.decodersFor("mid").empty());
}

TEST(PluginRegistry, ExtensionMatchIgnoresCaseAndReturnsEveryMatchInOrder) {
    PluginRegistry registry;
    // tp_dec_b declares "TST" in capitals.
    registerInOrder(registry, {"tp_dec_b", "tp_dec_a", "tp_dec_nosong"});
    for (const char* ext : {"tst", "TST", "Tst"}) {
        // Whatever the case of the requested extension, both matches come back in registration
        // order, tp_dec_b (0x1000102) before tp_dec_a (0x1000101); tp_dec_nosong is not among
        // them.
        const auto matches = registry.decodersFor(ext);
        ASSERT_EQ(matches.size(), 2u) << ext;
        EXPECT_EQ(matches[0]->id(), 0x1000102);
        EXPECT_EQ(matches[1]->id(), 0x1000101);
    }
    EXPECT_TRUE(registry.decodersFor("mid").empty());
    // A name without a point selects nothing.
    EXPECT_TRUE(registry.decodersFor("").empty());
}

TEST(PluginRegistry, ConnectorWithoutInputExtensionIsFoundByIdButNeverMatches) {
    PluginRegistry registry;
    // Unlike a decoder, a connector without an input extension is kept: it counts among the
    // connectors and is found by its identifier 0x3000102, yet no extension selects it.
    registerInOrder(registry, {"tp_conn_noinput", "tp_conn_wrap"});
    ASSERT_EQ(registry.connectors().size(), 2u);
    EXPECT_NE(registry.connectorById(0x3000102), nullptr);
    const auto wraps = registry.connectorsFor("WRAP");
    ASSERT_EQ(wraps.size(), 1u);
    EXPECT_EQ(wraps[0]->id(), 0x3000101);
    EXPECT_TRUE(registry.connectorsFor("").empty());
    EXPECT_TRUE(registry.connectorsFor("cx").empty());
}

TEST(PluginRegistry, LookupByIdFindsTheFirstOfSeveral) {
    TempDir dir;
    // Two copies of one coder are two libraries with one identifier.
    fs::copy_file(testPluginFile("tp_coder_one"), dir.path() / "first.so");
    fs::copy_file(testPluginFile("tp_coder_one"), dir.path() / "second.so");
    PluginRegistry registry;
    // Loaded from two file names, the same library gives two distinct handles, so both register as
    // separate coders sharing one identifier.
    const auto first = loadLibrary(dir / "first.so");
    const auto second = loadLibrary(dir / "second.so");
    ASSERT_NE(first, second);
    ASSERT_TRUE(registry.registerLibrary(first));
    ASSERT_TRUE(registry.registerLibrary(second));
    ASSERT_EQ(registry.coders().size(), 2u);
    // coderById returns the first registered record, and connectorById does not find a coder's
    // identifier, so each lookup searches only its own kind.
    EXPECT_EQ(registry.coderById(0x2000101), &registry.coders()[0]);
    EXPECT_EQ(registry.coderById(0x2000999), nullptr);
    EXPECT_EQ(registry.connectorById(0x2000101), nullptr);
}

TEST(PluginRegistry, RecordsHoldWhatTheGettersReturned) {
    PluginRegistry registry;
    registerInOrder(registry, {"tp_coder_three"});
    const Plugin& coder = registry.coders().at(0);
    EXPECT_EQ(coder.kind(), TB_KIND_CODER);
    EXPECT_EQ(coder.outputExt(), ".three");
    EXPECT_EQ(coder.version(), "1.00");
    // A coder records no input extension.
    EXPECT_FALSE(coder.inputExt().has_value());
}

/// Runs body with the current directory set to folder, restoring it afterwards.
template <typename Body> void inDirectory(const fs::path& folder, Body body) {
    // The previous directory is taken before switching, so later tests start from the same place.
    const auto previous = fs::current_path();
    fs::current_path(folder);
    body();
    fs::current_path(previous);
}

TEST(PluginRegistry, ThePluginsFolderOfTheCurrentDirectoryIsNoCandidate) {
    // A program started inside a downloaded folder must not run that folder's libraries.
    TempDir dir;
    fs::create_directory(dir.path() / kPluginsDirName);
    std::vector<std::string> candidates;
    // Candidates are taken while the temporary folder is current and compared after
    // weakly_canonical, so a relative plugins entry resolving to this folder fails the check as
    // well.
    inDirectory(dir.path(), [&] { candidates = PluginRegistry::candidatePluginDirectories(); });
    for (const std::string& candidate : candidates) {
        EXPECT_NE(fs::weakly_canonical(candidate),
                  fs::weakly_canonical(dir.path() / kPluginsDirName));
    }
}

TEST(PluginRegistry, DefaultFolderFallsBackToTheInstalledFolderBesideTheProgram) {
    TempDir dir; // holds no "plugins"
    const fs::path exeDir = fs::read_symlink("/proc/self/exe").parent_path();
    const fs::path installed =
        (exeDir / ".." / "lib" / "tonebridge" / "plugins").lexically_normal();
    // Skipped when the installed folder already exists, since the test removes what it creates and
    // must not remove a real one.
    if (fs::exists(installed)) {
        GTEST_SKIP() << "an installed folder already exists at " << installed;
    }
    // Remember the topmost folder this test creates, to remove exactly that afterwards.
    fs::path created = installed;
    // Walks up to the highest ancestor that does not exist yet; removing that one deletes every
    // folder create_directories adds and nothing older.
    while (!fs::exists(created.parent_path())) {
        created = created.parent_path();
    }
    fs::create_directories(installed);
    std::string found;
    inDirectory(dir.path(), [&] { found = firstCandidate(); });
    // Removed before the check, so a failing expectation does not leave the folder behind.
    fs::remove_all(created);
    EXPECT_EQ(found, installed.string());
    // With the installed folder gone and no plugins folder in the temporary directory, no
    // candidate remains and the relative name is returned.
    inDirectory(dir.path(), [&] { found = firstCandidate(); });
    EXPECT_EQ(found, kPluginsDirName);
}

TEST(PluginRegistry, AnEmptyPluginsFolderDoesNotHideTheOnesBesideTheProgram) {
    const fs::path staged = fs::path(TB_STAGE_PLUGINS_DIR) / "midi_reader.so";
    const fs::path besideProgram = fs::read_symlink("/proc/self/exe").parent_path() / "plugins";
    // The test copies a real decoder beside the program, so it runs only when the staged library
    // exists and nothing there would be overwritten.
    if (!fs::exists(staged) || fs::exists(besideProgram)) {
        GTEST_SKIP() << "needs the staged midi_reader and no plug-in folder beside the program";
    }
    fs::create_directory(besideProgram);
    fs::copy_file(staged, besideProgram / "midi_reader.so");
    TempDir dir;
    fs::create_directory(dir.path() / kPluginsDirName); // like the source tree's plugins/
    PluginRegistry registry;
    // The empty plugins folder in the current directory must not end the search; loadAll goes on
    // to the folder beside the program holding midi_reader.
    inDirectory(dir.path(), [&] { registry.loadAll(); });
    fs::remove_all(besideProgram);
    EXPECT_EQ(registry.decoders().size(), 1u);
    // The directory reported is the folder beside the program, in normal form.
    EXPECT_EQ(fs::path(registry.directory()), besideProgram.lexically_normal());
}

TEST(PluginRegistry, WithNoPluginsAnywhereTheFolderNamedIsTheRelativeOne) {
    TempDir dir;
    fs::create_directory(dir.path() / kPluginsDirName);
    PluginRegistry registry;
    // Only the empty folder in the current directory is tried when nothing is beside the
    // program; the registry then names that folder.
    inDirectory(dir.path(), [&] { registry.loadFrom(kPluginsDirName); });
    EXPECT_TRUE(registry.isEmpty());
    EXPECT_EQ(registry.directory(), kPluginsDirName);
}

} // namespace
} // namespace tonebridge::core
