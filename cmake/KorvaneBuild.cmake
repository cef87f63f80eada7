# How the project builds fast: the compiler cache, the linker, the amount of debug information,
# Qt's headers compiled once for every target, and what moc reads.
#
# KORVANE_DEBUG_INFO  full   the build type's own debug information (RelWithDebInfo: -g)
#                     lines  file and line of every instruction, no variables (-g1): backtraces,
#                            sanitizer and debugger stacks still name the line; a third of the
#                            compile time, a fraction of the disk; CI builds this way
# KORVANE_FAST_LINKER        links with lld when it is installed
# KORVANE_PRECOMPILED_HEADERS  Qt's headers as one precompiled header shared by every target
#                            (off: every source is compiled on its own includes alone, which
#                            shows an include a source forgot)
# KORVANE_UNITY_BATCH        the window module's compiled documents compiled that many to a
#                            compiler run (0: each on its own)

set(KORVANE_DEBUG_INFO "full" CACHE STRING "Debug information of the build: full or lines")
set_property(CACHE KORVANE_DEBUG_INFO PROPERTY STRINGS full lines)
option(KORVANE_FAST_LINKER "Link with lld when it is installed" ON)
option(KORVANE_PRECOMPILED_HEADERS "Precompile Qt's headers once for all targets" ON)
set(KORVANE_UNITY_BATCH 8 CACHE STRING "Compiled QML documents compiled together in one compiler run (0: each alone)")

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    # The cache takes a source compiled against a precompiled header only when it may leave the
    # header's macros and time stamps out of its key (the header itself is part of the key). The
    # header is a quarter of a gigabyte: without the inode cache every lookup reads all of it
    # again (half a second a source, a hit included), with it once per build.
    set(korvane_launcher env CCACHE_SLOPPINESS=pch_defines,time_macros CCACHE_INODECACHE=true ${CCACHE_PROGRAM})
    set(CMAKE_C_COMPILER_LAUNCHER ${korvane_launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${korvane_launcher})
    if(KORVANE_PRECOMPILED_HEADERS)
        # Lets a cache miss that falls back to the preprocessor still use the precompiled header.
        add_compile_options($<$<COMPILE_LANG_AND_ID:CXX,GNU>:-fpch-preprocess>)
        # Clang stamps its header with the time by default, and the stamp would change every key.
        add_compile_options("$<$<COMPILE_LANG_AND_ID:CXX,Clang>:SHELL:-Xclang -fno-pch-timestamp>")
    endif()
endif()

if(KORVANE_FAST_LINKER)
    include(CheckLinkerFlag)
    check_linker_flag(CXX -fuse-ld=lld KORVANE_HAVE_LLD)
    if(KORVANE_HAVE_LLD)
        add_link_options(-fuse-ld=lld)
    endif()
endif()

if(KORVANE_DEBUG_INFO STREQUAL "lines")
    # Comes after the build type's -g on the command line, so it is the level that counts.
    add_compile_options($<$<OR:$<COMPILE_LANG_AND_ID:CXX,GNU,Clang>,$<COMPILE_LANG_AND_ID:C,GNU,Clang>>:-g1>)
elseif(NOT KORVANE_DEBUG_INFO STREQUAL "full")
    message(FATAL_ERROR "KORVANE_DEBUG_INFO is full or lines, not '${KORVANE_DEBUG_INFO}'")
endif()

# Qt's headers that most sources include, and those that <QtTest> pulls in beside QtCore. None of
# them looks at a macro that differs between targets (QT_GUI_LIB, QT_TESTCASE_BUILDDIR and
# the like), so one precompiled copy serves every target; the QtTest headers, which do, stay
# out.
set(KORVANE_PCH_HEADERS
    <QtCore/QtCore>
    <QtSql/QSqlDatabase> <QtSql/QSqlDriver> <QtSql/QSqlError> <QtSql/QSqlQuery> <QtSql/QSqlRecord>
    <QtGui/qcolor.h> <QtGui/qevent.h> <QtGui/qguiapplication.h> <QtGui/qicon.h> <QtGui/qimage.h>
    <QtGui/qpixmap.h> <QtGui/qregion.h> <QtGui/qvector2d.h> <QtGui/qvector3d.h> <QtGui/qvector4d.h>
    <QtGui/qwindow.h>
    <QtNetwork/QHostAddress> <QtNetwork/QNetworkCookie> <QtNetwork/QNetworkReply>
    <QtWidgets/QSizePolicy> <QtWidgets/qapplication.h> <QtWidgets/qwidget.h>)

# A test program's own sources drive the code under test and are mostly cases, tables and
# waits: the optimiser buys them nothing, and its first level alone costs a third of their
# compile. The libraries they link keep the build type's level. Those programs take a
# precompiled header made with the same options.
set(KORVANE_TEST_CODE_OPTIONS "$<$<AND:$<CONFIG:Release,RelWithDebInfo>,$<COMPILE_LANG_AND_ID:CXX,GNU,Clang>>:-O0>")

# The headers of the sources that qmlcachegen writes for the module's documents.
set(KORVANE_QML_PCH_HEADERS
    <type_traits> <QtCore/qdatetime.h> <QtCore/qobject.h> <QtCore/qstring.h> <QtCore/qstringlist.h>
    <QtCore/qurl.h> <QtCore/qvariant.h> <QtQml/qjsengine.h> <QtQml/qjsprimitivevalue.h> <QtQml/qjsvalue.h>
    <QtQml/qqmlcomponent.h> <QtQml/qqmlcontext.h> <QtQml/qqmlengine.h> <QtQml/qqmlprivate.h>)

function(_korvane_targets_below dir out)
    get_property(found DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    foreach(sub IN LISTS subdirs)
        _korvane_targets_below("${sub}" below)
        list(APPEND found ${below})
    endforeach()
    set(${out} ${found} PARENT_SCOPE)
endfunction()

# Called once at the end of the top-level file, so that a target added anywhere is covered
# without a line of its own.
function(korvane_tune_targets)
    # The module's library is made of the sources Qt's tools write (the compiled documents, the
    # type registration, the resources): their variables mean nothing to a debugger, their lines
    # still show in a backtrace.
    target_compile_options(korvane_ui PRIVATE
        "$<$<AND:$<CONFIG:Debug,RelWithDebInfo>,$<COMPILE_LANG_AND_ID:CXX,GNU,Clang>>:-g1>")
    if(KORVANE_PRECOMPILED_HEADERS)
        _korvane_precompile_headers()
    endif()
    if(KORVANE_UNITY_BATCH GREATER 0)
        _korvane_unity_libraries()
    endif()
    _korvane_moc_without_compiler_folders()
endfunction()

# The window module's compiled documents (qmlcachegen's sources, one a document, each in a
# namespace of its own) are compiled a batch at a time, each batch one source that includes them
# (CMake's unity build): every compiler run loads the precompiled header and parses Qt's
# engine headers once instead of once a document. The project's own sources are never batched:
# a source of a batch sees the names its neighbours declared, and an overload of a neighbour's
# local helper can then be chosen without any compile error (the campaign lanes gave other
# answers so). A target without such sources stays as it is.
function(_korvane_unity_libraries)
    _korvane_targets_below("${CMAKE_SOURCE_DIR}" targets)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        get_target_property(imported ${target} IMPORTED)
        if(NOT type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY)$" OR imported)
            continue()
        endif()
        get_target_property(sources ${target} SOURCES)
        list(FILTER sources INCLUDE REGEX "\\.cpp$")
        get_target_property(source_dir ${target} SOURCE_DIR)
        set(batched 0)
        foreach(source IN LISTS sources)
            # A relative source is the target's folder's, not this one's.
            cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${source_dir}")
            get_source_file_property(own ${source} TARGET_DIRECTORY ${target} SKIP_PRECOMPILE_HEADERS)
            if(NOT own AND source MATCHES "/\\.rcc/qmlcache/.*_qml\\.cpp$")
                math(EXPR batched "${batched} + 1")
            else()
                set_source_files_properties(${source} TARGET_DIRECTORY ${target}
                    PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
            endif()
        endforeach()
        if(batched GREATER 1)
            set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH
                UNITY_BUILD_BATCH_SIZE ${KORVANE_UNITY_BATCH})
        endif()
    endforeach()
endfunction()

# Every target's moc runs through cmake/moc.sh.in, which leaves the compiler's own
# include folders out of moc's.
function(_korvane_moc_without_compiler_folders)
    get_target_property(moc Qt6::moc LOCATION)
    set(KORVANE_MOC_EXECUTABLE "${moc}")
    set(dropped "")
    foreach(folder IN LISTS CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES)
        string(APPEND dropped " '${folder}'")
    endforeach()
    set(KORVANE_MOC_DROPPED_FOLDERS "${dropped}")
    set(wrapper "${CMAKE_BINARY_DIR}/moc.sh")
    configure_file("${CMAKE_SOURCE_DIR}/cmake/moc.sh.in" "${wrapper}" @ONLY
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    _korvane_targets_below("${CMAKE_SOURCE_DIR}" targets)
    foreach(target IN LISTS targets)
        get_target_property(automoc ${target} AUTOMOC)
        if(automoc)
            set_target_properties(${target} PROPERTIES AUTOMOC_EXECUTABLE "${wrapper}")
        endif()
    endforeach()
endfunction()

# Gives every C++ target of the project the shared precompiled header. A target opts out with
# the property KORVANE_NO_PCH; korvane_ui, whose sources include other headers, gets one of its
# own.
function(_korvane_precompile_headers)
    set(holder korvane_qt_pch)
    set(holder_source "${CMAKE_BINARY_DIR}/korvane_qt_pch.cpp")
    file(CONFIGURE OUTPUT "${holder_source}" CONTENT "// Holds the precompiled Qt headers.\n")
    add_library(${holder} OBJECT "${holder_source}")
    # Only Qt Core's own definitions, which every target has alike.
    target_link_libraries(${holder} PRIVATE Qt6::Core)
    set_target_properties(${holder} PROPERTIES AUTOMOC OFF)
    set(headers ${KORVANE_PCH_HEADERS})
    list(TRANSFORM headers REPLACE "(.+)" "$<$<COMPILE_LANGUAGE:CXX>:\\1>")
    target_precompile_headers(${holder} PRIVATE ${headers})
    set(test_holder korvane_qt_pch_tests)
    add_library(${test_holder} OBJECT "${holder_source}")
    target_link_libraries(${test_holder} PRIVATE Qt6::Core)
    target_compile_options(${test_holder} PRIVATE ${KORVANE_TEST_CODE_OPTIONS})
    set_target_properties(${test_holder} PROPERTIES AUTOMOC OFF)
    target_precompile_headers(${test_holder} PRIVATE ${headers})

    _korvane_targets_below("${CMAKE_SOURCE_DIR}" targets)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        get_target_property(opt_out ${target} KORVANE_NO_PCH)
        get_target_property(libs ${target} LINK_LIBRARIES)
        if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$"
           OR target STREQUAL holder OR target STREQUAL test_holder OR opt_out OR NOT libs)
            continue()
        endif()
        # libFuzzer programs are compiled with instrumentation of their own, and Qt's plugin
        # macros read QT_STATICPLUGIN, which Qt defines for the module's plugin and its
        # initialiser.
        get_target_property(definitions ${target} COMPILE_DEFINITIONS)
        get_target_property(plugin_init ${target} _is_qt_plugin_init_target)
        if((KORVANE_LIBFUZZER AND target MATCHES "^fuzz_") OR "QT_STATICPLUGIN" IN_LIST definitions OR plugin_init)
            continue()
        endif()
        if(target STREQUAL "korvane_ui")
            set(headers ${KORVANE_QML_PCH_HEADERS})
            list(TRANSFORM headers REPLACE "(.+)" "$<$<COMPILE_LANGUAGE:CXX>:\\1>")
            target_precompile_headers(${target} PRIVATE ${headers})
            continue()
        endif()
        # Qt's object libraries of the module (the loader of the compiled documents) copy the
        # module library's options, its line tables among them, so they take its header.
        get_target_property(options ${target} COMPILE_OPTIONS)
        if("$<TARGET_PROPERTY:korvane_ui,COMPILE_OPTIONS>" IN_LIST options)
            target_precompile_headers(${target} REUSE_FROM korvane_ui)
            continue()
        endif()
        get_target_property(test_code ${target} KORVANE_TEST_CODE)
        if(test_code)
            target_precompile_headers(${target} REUSE_FROM ${test_holder})
        else()
            target_precompile_headers(${target} REUSE_FROM ${holder})
        endif()
        # A test's moc file is included by its source; the collected moc sources are then empty,
        # and loading the header would cost more than compiling them. A test whose headers
        # declare objects (listed among its sources) keeps it.
        get_target_property(sources ${target} SOURCES)
        list(FILTER sources INCLUDE REGEX "\\.h$")
        if(target MATCHES "^tst_" AND NOT sources)
            get_target_property(autogen_dir ${target} AUTOGEN_BUILD_DIR)
            if(NOT autogen_dir)
                get_target_property(binary_dir ${target} BINARY_DIR)
                set(autogen_dir "${binary_dir}/${target}_autogen")
            endif()
            set_source_files_properties("${autogen_dir}/mocs_compilation.cpp" TARGET_DIRECTORY ${target}
                PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
        endif()
    endforeach()
endfunction()
