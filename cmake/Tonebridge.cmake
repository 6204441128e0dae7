# Shared build settings and the helper that turns one source file into a plug-in.

add_library(tonebridge_warnings INTERFACE)
add_library(tonebridge::warnings ALIAS tonebridge_warnings)
target_compile_options(tonebridge_warnings INTERFACE
  $<$<COMPILE_LANG_AND_ID:CXX,GNU,Clang>:-Wall -Wextra>
  $<$<COMPILE_LANG_AND_ID:C,GNU,Clang>:-Wall -Wextra>
  $<$<BOOL:${TONEBRIDGE_WERROR}>:-Werror>)

if(TONEBRIDGE_SANITIZE)
  add_compile_options(-fsanitize=${TONEBRIDGE_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${TONEBRIDGE_SANITIZE})
endif()

# The process heap: the programs are linked with mimalloc, whose malloc and free then serve
# every module of the process, the plug-ins included (they call the C runtime's malloc and
# free by name and are not linked with it themselves). The reader makes one block per event,
# so the heap decides how fast a large file is read and freed (see bench/README.md). Windows
# keeps its C runtime heap, the WebAssembly build its own; sanitizer builds keep theirs, which
# the sanitizers replace.
option(TONEBRIDGE_PROCESS_HEAP "Link the programs with mimalloc as the heap of the process" ON)
add_library(tonebridge_process_heap INTERFACE)
add_library(tonebridge::process_heap ALIAS tonebridge_process_heap)
if(TONEBRIDGE_PROCESS_HEAP AND NOT WIN32 AND NOT EMSCRIPTEN AND NOT TONEBRIDGE_SANITIZE)
  find_library(TONEBRIDGE_MIMALLOC_LIBRARY NAMES mimalloc REQUIRED)
  # Kept even where nothing refers to it by name: it is there for its malloc and free.
  target_link_options(tonebridge_process_heap INTERFACE "LINKER:--no-as-needed")
  target_link_libraries(tonebridge_process_heap INTERFACE "${TONEBRIDGE_MIMALLOC_LIBRARY}")
endif()

# Version script: a plug-in exports exactly its contract and nothing else. The export names
# are read from the contract header, so the list cannot fall behind it.
file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/../plugin_api/tonebridge/plugin_api.h" _tb_export_lines
  REGEX "^#define TB_EXPORT_[A-Z_]+ \"[A-Za-z]+\"")
set(TONEBRIDGE_EXPORT_NAMES "")
set(_tb_exports "")
foreach(line ${_tb_export_lines})
  string(REGEX REPLACE "^#define TB_EXPORT_[A-Z_]+ \"([A-Za-z]+)\".*" "\\1" name "${line}")
  list(APPEND TONEBRIDGE_EXPORT_NAMES "${name}")
  string(APPEND _tb_exports "    ${name};\n")
endforeach()
set(TONEBRIDGE_EXPORTS_MAP "${CMAKE_BINARY_DIR}/plugin_exports.map")
file(CONFIGURE OUTPUT "${TONEBRIDGE_EXPORTS_MAP}" CONTENT
  "/* Only the contract's exports leave a plug-in or engine library. */\n{\n  global:\n${_tb_exports}  local: *;\n};\n")

# Every shipped plug-in and engine library; tests that load the staged plug-ins depend on it.
add_custom_target(tonebridge_plugins)

# tonebridge_add_plugin(NAME SOURCES... [LIBS libs...] [DEFINES defs...] [DIR outdir] [NO_INSTALL])
# Builds NAME.so (no "lib" prefix) as a MODULE into the staged plugins folder (or DIR) and
# installs it into the plug-in folder.
function(tonebridge_add_plugin name)
  cmake_parse_arguments(P "NO_INSTALL" "DIR" "SOURCES;LIBS;DEFINES" ${ARGN})
  if(TONEBRIDGE_STATIC_PLUGINS)
    tonebridge_add_static_plugin(${name} "${P_SOURCES}" "${P_LIBS}" "${P_DEFINES}")
    return()
  endif()
  add_library(${name} MODULE ${P_SOURCES})
  set(outdir "${TONEBRIDGE_STAGE_PLUGINS_DIR}")
  if(P_DIR)
    set(outdir "${P_DIR}")
  endif()
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY "${outdir}"
    BUILD_RPATH "$ORIGIN"
    INSTALL_RPATH "$ORIGIN")
  target_link_libraries(${name} PRIVATE tonebridge::plugin_api tonebridge::warnings ${P_LIBS})
  target_compile_definitions(${name} PRIVATE TB_BUILDING_PLUGIN ${P_DEFINES})
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    target_link_options(${name} PRIVATE
      "LINKER:--version-script=${TONEBRIDGE_EXPORTS_MAP}" "LINKER:--enable-new-dtags")
  endif()
  if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
    # 32-bit Windows: __stdcall entry points are exported by their bare names ("Decode",
    # not "Decode@20"), the names the host asks for.
    target_link_options(${name} PRIVATE "LINKER:--kill-at")
  endif()
  if(NOT P_NO_INSTALL)
    install(TARGETS ${name} LIBRARY DESTINATION "${TONEBRIDGE_INSTALL_PLUGINS_DIR}")
    add_dependencies(tonebridge_plugins ${name})
  endif()
endfunction()

# tonebridge_discover_tests(TARGET [gtest_discover_tests arguments...]) registers the cases of
# a GoogleTest program, each labelled with the program's name, so that a run can pick the
# programs it built (ctest -L): the Windows build compiles only some of them, and the cases
# of a program that is not built would be reported as missing.
function(tonebridge_discover_tests target)
  gtest_discover_tests(${target} ${ARGN} PROPERTIES LABELS ${target})
endfunction()

# The lock (ctest RESOURCE_LOCK) of the tests that read or write the real per-user settings
# store. On Windows that is the user's registry, one for every process (under Wine: one per
# prefix), so such tests must not run at the same time.
set(TONEBRIDGE_SETTINGS_STORE_LOCK settings_store)

# A build without dynamic libraries (WebAssembly) links every plug-in and engine library into
# the program. Each plug-in's exports are renamed tb_<name>_<Export> by compile definitions so
# that they can live side by side; the exports each source defines (its identity getters and
# every TB_EXPORT function) are read from the sources, and tonebridge_write_static_modules
# writes the table that finds them by file name (tonebridge/dynamic_library.h).
function(tonebridge_add_static_plugin name sources libs defines)
  add_library(${name} STATIC ${sources})
  set(renames "")
  foreach(export ${TONEBRIDGE_EXPORT_NAMES})
    list(APPEND renames "${export}=tb_${name}_${export}")
  endforeach()
  target_link_libraries(${name} PRIVATE tonebridge::plugin_api tonebridge::warnings ${libs})
  target_compile_definitions(${name} PRIVATE TB_BUILDING_PLUGIN ${defines} ${renames})
  set(defined "")
  foreach(source ${sources})
    file(READ "${CMAKE_CURRENT_SOURCE_DIR}/${source}" text)
    if(text MATCHES "TB_DEFINE_IDENTITY\\(")
      list(APPEND defined GetKindOfDLL GetDLLID GetName GetDLLVersion GetDate)
    endif()
    string(REGEX MATCHALL "TB_EXPORT[^(;{]*[ *]([A-Za-z]+)\\(" found "${text}")
    foreach(match ${found})
      string(REGEX REPLACE ".*[ *]([A-Za-z]+)\\($" "\\1" export "${match}")
      list(APPEND defined ${export})
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES defined)
  set_property(GLOBAL APPEND PROPERTY TONEBRIDGE_STATIC_PLUGIN_NAMES ${name})
  set_property(GLOBAL PROPERTY TONEBRIDGE_STATIC_EXPORTS_${name} ${defined})
endfunction()

# Writes the table of the statically linked plug-ins into dir and adds it to target, which
# then links them all.
function(tonebridge_write_static_modules target dir)
  get_property(names GLOBAL PROPERTY TONEBRIDGE_STATIC_PLUGIN_NAMES)
  list(SORT names)
  set(table_entries "")
  set(table_decls "")
  foreach(name ${names})
    get_property(defined GLOBAL PROPERTY TONEBRIDGE_STATIC_EXPORTS_${name})
    set(renames "")
    foreach(export ${TONEBRIDGE_EXPORT_NAMES})
      string(APPEND renames "#define ${export} tb_${name}_${export}\n")
    endforeach()
    set(symbols "")
    foreach(export ${defined})
      string(APPEND symbols
        "    {\"${export}\", reinterpret_cast<void (*)()>(&${export})},\n")
    endforeach()
    file(CONFIGURE OUTPUT "${dir}/static_${name}.cpp" CONTENT
"// Generated: the exports of ${name}, linked into the program.
#include \"tonebridge/dynamic_library.h\"
${renames}#define TB_BUILDING_PLUGIN
#include \"tonebridge/plugin_api.h\"

namespace {
const tonebridge::StaticSymbol kSymbols[] = {
${symbols}};
} // namespace

extern const tonebridge::StaticModule tb_static_${name};
const tonebridge::StaticModule tb_static_${name} = {\"${name}\", kSymbols,
                                                    sizeof kSymbols / sizeof kSymbols[0]};
")
    string(APPEND table_decls "extern const tonebridge::StaticModule tb_static_${name};\n")
    string(APPEND table_entries "    tb_static_${name},\n")
    target_sources(${target} PRIVATE "${dir}/static_${name}.cpp")
    target_link_libraries(${target} PRIVATE ${name})
  endforeach()
  file(CONFIGURE OUTPUT "${dir}/static_modules.cpp" CONTENT
"// Generated: every plug-in and engine library linked into the program, by file name.
#include \"tonebridge/dynamic_library.h\"

${table_decls}
namespace {
const tonebridge::StaticModule kModules[] = {
${table_entries}};
} // namespace

std::span<const tonebridge::StaticModule> tonebridge::staticModules() {
    return kModules;
}
")
  target_sources(${target} PRIVATE "${dir}/static_modules.cpp")
endfunction()
