# Installs the build into a fresh prefix and checks what a desktop needs: the program, the
# desktop entry, the icon and MIME types that the shared MIME database accepts.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
    RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()
foreach(f bin/lumenfold share/applications/lumenfold.desktop
        share/icons/hicolor/scalable/apps/lumenfold.svg share/mime/packages/lumenfold.xml)
    if(NOT EXISTS "${PREFIX}/${f}")
        message(FATAL_ERROR "not installed: ${f}")
    endif()
endforeach()
execute_process(COMMAND "${PREFIX}/bin/lumenfold" --version OUTPUT_VARIABLE version RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT version MATCHES "^lumenfold 0\\.6")
    message(FATAL_ERROR "installed program answers --version with '${version}' (${rc})")
endif()
file(READ "${PREFIX}/share/applications/lumenfold.desktop" entry)
foreach(line "Exec=lumenfold %f" "Icon=lumenfold" "MimeType=text/x-renderman-rib;text/x-renderman-sl;")
    string(FIND "${entry}" "${line}" at)
    if(at LESS 0)
        message(FATAL_ERROR "desktop entry lacks ${line}")
    endif()
endforeach()
execute_process(COMMAND update-mime-database "${PREFIX}/share/mime" RESULT_VARIABLE rc
    ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT EXISTS "${PREFIX}/share/mime/text/x-renderman-rib.xml"
        OR NOT EXISTS "${PREFIX}/share/mime/text/x-renderman-sl.xml")
    message(FATAL_ERROR "the MIME types were not accepted: ${err}")
endif()
