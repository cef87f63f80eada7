# The slow set: a test registered with `korvane_add_slow_set` (`cmake/KorvaneTesting.cmake`) runs a
# short share of its cases in the ordinary suite and, when the build is configured with
# `-DKORVANE_SLOW_SET=ON`, gets a second test `tst_<name>_slow` (label `slow`, environment
# `KORVANE_SLOW_SET=1`) that runs the long share; `ctest -L slow` runs only those.

# korvane_add_test(<name> [LIBS lib...] [SOURCES extra...] [QUICK [QML_DIR dir]] [PAINTS]
#                  [TIMEOUT seconds] [SANITIZED_TIMEOUT seconds] [COST seconds] [NO_ENTRY])
# Builds tst_<name>.cpp of the current folder into one executable and registers it with CTest.
# QUICK makes it a Qt Quick Test: the tst_*.qml files of QML_DIR (default: the folder <name>
# beside the .cpp) are its test cases.
# PAINTS (implied by QUICK) marks a test whose processes show Qt Quick windows: its own, or the
# programs it starts (the program, the start-up probe), which inherit its environment. In a
# sanitized build their allocations are traced through the full unwinder: Qt Quick's image
# caches last until the process ends, and the leak list can name their Qt functions only on a
# full stack (Qt is built without frame pointers); on the fast unwinder's stack of one or two
# frames the same blocks are reported as leaks and the program ends with 1. Twelve frames reach
# them; the full unwinder's cost grows with the depth, and its default thirty made the program's
# start-up take three times as long.
# TIMEOUT (default 240) is the time limit of the entry in every build.
# SANITIZED_TIMEOUT gives a test that runs much slower under the sanitizers more time there,
# and only there. COST is about the seconds the test takes on two cores beside the rest of the
# suite: CTest starts the costliest tests first, and a build folder without the times of an earlier
# run (a fresh clone) would otherwise start them in the order they are declared, the long window
# tests last, running on alone at the end while the other cores have nothing left. NO_ENTRY builds the executable without registering it: the caller registers
# its own entries (parts of one long test that run side by side).
# Every test runs offscreen with its own configuration, data and cache folders below the
# build tree, so no test touches the real home folder or another test's files.
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=[^ ]*address")
    set(KORVANE_SANITIZED ON)
endif()

# The environment of a CTest entry: offscreen, and a home of its own below the build tree.
function(korvane_test_environment out entry extra)
    set(home "${CMAKE_BINARY_DIR}/test-homes/${entry}")
    set(${out} "QT_QPA_PLATFORM=offscreen;HOME=${home};XDG_CONFIG_HOME=${home}/config;XDG_DATA_HOME=${home}/data;XDG_CACHE_HOME=${home}/cache;KORVANE_TEST_HOME=${home};KORVANE_BINARY_DIR=${CMAKE_BINARY_DIR};${extra}" PARENT_SCOPE)
endfunction()

function(korvane_add_test name)
    cmake_parse_arguments(T "QUICK;PAINTS;NO_ENTRY" "QML_DIR;TIMEOUT;SANITIZED_TIMEOUT;COST" "LIBS;SOURCES;ENV" ${ARGN})
    set(target tst_${name})
    add_executable(${target} tst_${name}.cpp ${T_SOURCES})
    target_link_libraries(${target} PRIVATE Qt6::Test korvane_testsupport ${T_LIBS})
    target_compile_options(${target} PRIVATE ${KORVANE_TEST_CODE_OPTIONS})
    set_target_properties(${target} PROPERTIES KORVANE_TEST_CODE ON)
    if(T_QUICK)
        target_link_libraries(${target} PRIVATE Qt6::QuickTest Qt6::Qml Qt6::Quick)
        if(NOT T_QML_DIR)
            set(T_QML_DIR "${CMAKE_CURRENT_SOURCE_DIR}/${name}")
        endif()
        target_compile_definitions(${target} PRIVATE QUICK_TEST_SOURCE_DIR="${T_QML_DIR}")
    endif()
    if(T_NO_ENTRY)
        return()
    endif()
    add_test(NAME ${target} COMMAND ${target})
    set(paints OFF)
    if(T_QUICK OR T_PAINTS)
        set(paints ON)
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 240)
    endif()
    korvane_test_entry_properties(${target} ${T_TIMEOUT} "${T_SANITIZED_TIMEOUT}" ${paints} "${T_ENV}")
    if(T_COST)
        set_tests_properties(${target} PROPERTIES COST ${T_COST})
    endif()
endfunction()

# The environment and time limits of the CTest entry <entry>: a home of its own, <timeout>
# seconds, and in a sanitized build the full unwinder when <paints> is ON and <sanitized_timeout>
# seconds when that is not empty.
function(korvane_test_entry_properties entry timeout sanitized_timeout paints extra)
    korvane_test_environment(environment ${entry} "${extra}")
    set_tests_properties(${entry} PROPERTIES ENVIRONMENT "${environment}" TIMEOUT ${timeout})
    if(KORVANE_SANITIZED)
        if(paints)
            set_property(TEST ${entry} APPEND PROPERTY ENVIRONMENT_MODIFICATION
                "ASAN_OPTIONS=string_append::fast_unwind_on_malloc=0:malloc_context_size=12")
        endif()
        if(sanitized_timeout)
            # Qt Test's own watchdog ends a test function after five minutes: it gets the
            # same time as the whole test.
            math(EXPR watchdog_ms "${sanitized_timeout} * 1000")
            set_tests_properties(${entry} PROPERTIES TIMEOUT ${sanitized_timeout})
            set_property(TEST ${entry} APPEND PROPERTY ENVIRONMENT_MODIFICATION
                "QTEST_FUNCTION_TIMEOUT=set:${watchdog_ms}")
        endif()
    endif()
endfunction()

# korvane_add_test_part(<name> <part> CASES case... [PAINTS] [TIMEOUT seconds]
#                       [SANITIZED_TIMEOUT seconds] [COST seconds] [ENV var=value...])
# Registers a share of tst_<name> (built by korvane_add_test with NO_ENTRY) as the CTest entry
# tst_<name>_<part>: the test functions named in CASES, on a home of its own, so that the parts
# of one long test run side by side. TIMEOUT defaults to 240 seconds; PAINTS, SANITIZED_TIMEOUT
# and COST are those of korvane_add_test.
function(korvane_add_test_part name part)
    cmake_parse_arguments(P "PAINTS" "TIMEOUT;SANITIZED_TIMEOUT;COST" "CASES;ENV" ${ARGN})
    if(NOT P_CASES)
        message(FATAL_ERROR "korvane_add_test_part(${name} ${part}): no CASES")
    endif()
    if(NOT P_TIMEOUT)
        set(P_TIMEOUT 240)
    endif()
    set(entry tst_${name}_${part})
    add_test(NAME ${entry} COMMAND tst_${name} ${P_CASES})
    korvane_test_entry_properties(${entry} ${P_TIMEOUT} "${P_SANITIZED_TIMEOUT}" ${P_PAINTS} "${P_ENV}")
    if(P_COST)
        set_tests_properties(${entry} PROPERTIES COST ${P_COST})
    endif()
endfunction()

# The test functions that the private slots of a Qt Test source (<source>) declare, in order,
# without their _data functions; the build configures again when the source changes.
function(korvane_test_functions out source)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
    file(READ ${source} text)
    string(REGEX MATCH "private slots:[^}]*" slots "${text}")
    string(REGEX REPLACE "\n[ \t]*(private|public|protected)[ \t]*:.*" "" slots "${slots}")
    string(REGEX MATCHALL "void [A-Za-z0-9_]+\\(\\)" declared "${slots}")
    set(functions)
    foreach(declaration IN LISTS declared)
        string(REGEX REPLACE "void ([A-Za-z0-9_]+).*" "\\1" function "${declaration}")
        if(NOT function MATCHES "_data$|^(init|cleanup)(TestCase)?$")
            list(APPEND functions ${function})
        endif()
    endforeach()
    set(${out} ${functions} PARENT_SCOPE)
endfunction()

# korvane_add_slow_set(<name> [TIMEOUT seconds] [ENV var=value...])
# The slow set: a test whose full share takes minutes (kill points by the hundred, long drains)
# runs that share only with KORVANE_SLOW_SET=1 in its environment; without it the same cases
# run at a size the ordinary suite can afford on two cores. With the build configured
# -DKORVANE_SLOW_SET=ON, this registers tst_<name> (made by korvane_add_test) a second time as
# the CTest entry tst_<name>_slow, labelled "slow", with a home of its own; `ctest -L slow`
# runs the slow set alone, `ctest -LE slow` everything else. Off by default, so the ordinary
# suite never waits for it.
option(KORVANE_SLOW_SET "Register the slow set of tests (selected with ctest -L slow)" OFF)
function(korvane_add_slow_set name)
    cmake_parse_arguments(S "" "TIMEOUT" "ENV" ${ARGN})
    if(NOT KORVANE_SLOW_SET)
        return()
    endif()
    if(NOT S_TIMEOUT)
        set(S_TIMEOUT 1800)
    endif()
    set(target tst_${name})
    # Qt Test's own watchdog ends a test function after five minutes: it gets the whole time.
    math(EXPR watchdog_ms "${S_TIMEOUT} * 1000")
    korvane_test_environment(environment ${target}_slow
        "KORVANE_SLOW_SET=1;QTEST_FUNCTION_TIMEOUT=${watchdog_ms};${S_ENV}")
    add_test(NAME ${target}_slow COMMAND ${target})
    set_tests_properties(${target}_slow PROPERTIES ENVIRONMENT "${environment}" LABELS slow TIMEOUT ${S_TIMEOUT})
endfunction()
