# Lints every document of a QML module: qmllint with the module's type information, then a
# check qmllint of Qt 6.4 does not make: a method of the module's C++ types read without a call
# ("model.filteredUserIds" is a function, not the list it answers).
#
#   cmake -DARGS_FILE=<file> -P qmllint.cmake
#
# The arguments file (written at configure time) holds one value per line:
#   QMLLINT <path>            the qmllint program
#   WORKDIR <dir>             where qmllint runs
#   QMLTYPES <file>           the module's generated type information
#   ARG <value>               one argument of qmllint
#   FILE <path>               one document of the module
cmake_minimum_required(VERSION 3.25)

file(STRINGS "${ARGS_FILE}" lines)
set(qmllint_args "")
set(documents "")
foreach(line IN LISTS lines)
    if(line MATCHES "^([A-Z]+) (.*)$")
        set(key "${CMAKE_MATCH_1}")
        set(value "${CMAKE_MATCH_2}")
        if(key STREQUAL "ARG")
            list(APPEND qmllint_args "${value}")
        elseif(key STREQUAL "FILE")
            list(APPEND documents "${value}")
        else()
            set(${key} "${value}")
        endif()
    endif()
endforeach()

set(failed FALSE)

execute_process(COMMAND "${QMLLINT}" ${qmllint_args} ${documents}
    WORKING_DIRECTORY "${WORKDIR}" RESULT_VARIABLE lint_rc)
if(NOT lint_rc EQUAL 0)
    message(SEND_ERROR "qmllint reported warnings (exit status ${lint_rc})")
    set(failed TRUE)
endif()

# The methods that the module's C++ types offer to QML; a name that is also a property or a
# signal of one of them is left alone. A singleton is reached only by its name, so its methods
# are looked for only behind that name ("Accounts.accounts"); a JSON answer may well hold a
# field of the same name. The methods of the other types are looked for behind any name.
file(READ "${QMLTYPES}" types)
string(REPLACE ";" "," types "${types}")
string(REPLACE "\n    Component {" ";" components "${types}")
set(methods "")
set(singletons "")
set(singleton_methods "")
set(members "")
foreach(component IN LISTS components)
    string(REGEX MATCHALL "Method {[ \t\r\n]*name: \"[A-Za-z0-9_]+\"" method_entries "${component}")
    string(REGEX MATCHALL "(Property|Signal) {[ \t\r\n]*name: \"[A-Za-z0-9_]+\"" member_entries "${component}")
    set(names "")
    foreach(entry IN LISTS method_entries)
        string(REGEX REPLACE ".*name: \"([A-Za-z0-9_]+)\"" "\\1" name "${entry}")
        list(APPEND names "${name}")
    endforeach()
    foreach(entry IN LISTS member_entries)
        string(REGEX REPLACE ".*name: \"([A-Za-z0-9_]+)\"" "\\1" name "${entry}")
        list(APPEND members "${name}")
    endforeach()
    if(component MATCHES "isSingleton: true" AND component MATCHES "exports: \\[\"[A-Za-z0-9_.]+/([A-Za-z0-9_]+) ")
        list(APPEND singletons "${CMAKE_MATCH_1}")
        list(APPEND singleton_methods ${names})
    else()
        list(APPEND methods ${names})
    endif()
endforeach()
# Nor is a name that a document of the module declares as a property of its own.
foreach(document IN LISTS documents)
    file(STRINGS "${document}" declarations REGEX "property[ \t]+[A-Za-z0-9_.<>]+[ \t]+[A-Za-z_][A-Za-z0-9_]*")
    foreach(declaration IN LISTS declarations)
        string(REGEX REPLACE ".*property[ \t]+[A-Za-z0-9_.<>]+[ \t]+([A-Za-z_][A-Za-z0-9_]*).*" "\\1" name
               "${declaration}")
        list(APPEND members "${name}")
    endforeach()
endforeach()
foreach(list_name methods singleton_methods)
    foreach(name IN LISTS members)
        list(REMOVE_ITEM ${list_name} "${name}")
    endforeach()
    list(REMOVE_DUPLICATES ${list_name})
endforeach()
if(methods STREQUAL "" OR singleton_methods STREQUAL "")
    message(SEND_ERROR "No methods found in ${QMLTYPES}")
    set(failed TRUE)
endif()

foreach(document IN LISTS documents)
    # One list entry per line, empty lines included; the characters that CMake lists treat
    # specially are replaced first (they are not part of any name).
    file(READ "${document}" content)
    string(REGEX REPLACE "[][;]" " " content "${content}")
    string(REPLACE "\n" ";" source_lines "${content}")
    set(number 0)
    foreach(source_line IN LISTS source_lines)
        math(EXPR number "${number} + 1")
        # Comments and string literals say nothing about what the code reads.
        string(REGEX REPLACE "^[ \t]*//.*$" "" code "${source_line}")
        string(REGEX REPLACE "\"([^\"\\\\]|\\\\.)*\"" "\"\"" code "${code}")
        string(REGEX REPLACE "'([^'\\\\]|\\\\.)*'" "''" code "${code}")
        string(REGEX MATCHALL "[A-Za-z0-9_]*\\.[A-Za-z_][A-Za-z0-9_]*[ \t]*.?" reads "${code}")
        foreach(read IN LISTS reads)
            string(REGEX REPLACE "^([A-Za-z0-9_]*)\\..*$" "\\1" receiver "${read}")
            string(REGEX REPLACE "^[A-Za-z0-9_]*\\.([A-Za-z0-9_]+).*$" "\\1" name "${read}")
            string(REGEX REPLACE "^[A-Za-z0-9_]*\\.[A-Za-z0-9_]+[ \t]*" "" after "${read}")
            if(after STREQUAL "(")
                continue()
            endif()
            list(FIND methods "${name}" at)
            list(FIND singletons "${receiver}" singleton)
            if(singleton GREATER_EQUAL 0)
                list(FIND singleton_methods "${name}" at)
            endif()
            if(at GREATER_EQUAL 0)
                message("${document}:${number}: the method \"${name}\" is read as a property; call it")
                set(failed TRUE)
            endif()
        endforeach()
    endforeach()
endforeach()

if(failed)
    message(FATAL_ERROR "The module's documents are not clean")
endif()
message(STATUS "qmllint and the method reads are clean")
