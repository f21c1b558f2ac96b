# lumenfold_add_test(<name> SOURCES ... LIBS ... [PLATFORM none|offscreen|xvfb|xvfb-wm] [LABELS ...]
#                    [TIMEOUT s])
#
# One Qt Test executable run by CTest. Every test gets its own settings and runtime folders
# (XDG_CONFIG_HOME, XDG_RUNTIME_DIR, XDG_CACHE_HOME) below the build tree, so no test touches the user's files.
# PLATFORM offscreen runs widget tests on Qt's offscreen platform; xvfb runs the test on a virtual
# X server of its own (tests/support/xvfb) for tests that need a real window; xvfb-wm adds a
# window manager for tests of placement and stacking.
# LUMENFOLD_TEST_OUTPUT_DIR names a folder of the test's own for what it leaves to look at
# (screenshots).
function(lumenfold_add_test name)
    cmake_parse_arguments(T "" "PLATFORM;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
    if(NOT T_PLATFORM)
        set(T_PLATFORM none)
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS})
    target_compile_definitions(${name} PRIVATE
        LUMENFOLD_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        LUMENFOLD_BINARY_DIR="${PROJECT_BINARY_DIR}"
        LUMENFOLD_TOOLS_DIR="${PROJECT_BINARY_DIR}/tools"
        LUMENFOLD_TEST_OUTPUT_DIR="${PROJECT_BINARY_DIR}/test-output/${name}")
    file(MAKE_DIRECTORY "${PROJECT_BINARY_DIR}/test-output/${name}")

    set(home "${PROJECT_BINARY_DIR}/test-home/${name}")
    file(MAKE_DIRECTORY "${home}/config" "${home}/runtime" "${home}/cache")
    file(CHMOD "${home}/runtime" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
    set(env "XDG_CONFIG_HOME=${home}/config" "XDG_RUNTIME_DIR=${home}/runtime" "TMPDIR=${home}"
        "XDG_CACHE_HOME=${home}/cache"
        "XDG_STATE_HOME=${home}/state")

    if(T_PLATFORM STREQUAL "xvfb")
        add_test(NAME ${name}
            COMMAND ${PROJECT_SOURCE_DIR}/tests/support/xvfb $<TARGET_FILE:${name}>)
        list(APPEND env "QT_QPA_PLATFORM=xcb")
    elseif(T_PLATFORM STREQUAL "xvfb-wm")
        add_test(NAME ${name}
            COMMAND ${PROJECT_SOURCE_DIR}/tests/support/xvfb --wm $<TARGET_FILE:${name}>)
        list(APPEND env "QT_QPA_PLATFORM=xcb")
    else()
        add_test(NAME ${name} COMMAND ${name})
        if(T_PLATFORM STREQUAL "offscreen")
            list(APPEND env "QT_QPA_PLATFORM=offscreen")
        endif()
    endif()
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${T_TIMEOUT}
        LABELS "${T_LABELS}")
endfunction()
