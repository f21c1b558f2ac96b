# The layers: no file of shell/, prefs/ or shaderlib/ includes a header of app/ (the top layer).
# The build keeps it so (app's folder is on no lower target's include path); this check also
# catches a relative include that would get around it.
file(GLOB app_headers RELATIVE "${SOURCE_DIR}/app" "${SOURCE_DIR}/app/*.h")
set(found "")
foreach(folder shell prefs shaderlib)
    file(GLOB files "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
    foreach(f ${files})
        file(STRINGS "${f}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
        foreach(line ${includes})
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*)[\">].*" "\\1" header
                "${line}")
            get_filename_component(name "${header}" NAME)
            list(FIND app_headers "${name}" at)
            if(NOT at EQUAL -1 OR header MATCHES "(^|/)app/")
                list(APPEND found "${f}: ${header}")
            endif()
        endforeach()
    endforeach()
endforeach()
if(found)
    string(REPLACE ";" "\n" found "${found}")
    message(FATAL_ERROR "lower layers include headers of app/:\n${found}")
endif()
