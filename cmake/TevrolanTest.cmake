# tevrolan_add_test(<name> SOURCES <files...> LIBS <targets...> [TIMEOUT <s>])
# Every test runs headless; the browser engine's sandbox refuses to start as
# root, so it is switched off for test runs only when the tests run as root.
function(tevrolan_add_test name)
    cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    # Tests stay out of the program folder, which is what gets installed.
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests-bin)
    # Document panes load their engine from the program folder.
    if(TARGET tevrolan-webengine)
        add_dependencies(${name} tevrolan-webengine)
    endif()
    add_test(NAME ${name} COMMAND ${name})
    set(env "QT_QPA_PLATFORM=offscreen" "QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu --no-first-run"
            "TEVROLAN_PROGRAM_DIR=${TEVROLAN_PROGRAM_DIR}" "TEVROLAN_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
    execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(uid STREQUAL "0")
        list(APPEND env "QTWEBENGINE_DISABLE_SANDBOX=1")
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${env}")
endfunction()
