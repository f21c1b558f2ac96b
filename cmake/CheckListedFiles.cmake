# Fails when FOLDER's files matching PATTERN are not exactly the names in LISTED (a ";"-list of
# file names), naming each one missing from either side: a file added to a folder whose files a
# CMakeLists.txt lists one by one is then not forgotten. Run with
#   cmake -D FOLDER=... -D PATTERN=*.sl -D LISTED="a.sl;b.sl" -D LISTED_IN=... -P CheckListedFiles.cmake
# or include it after setting the same variables (configure time).
cmake_policy(SET CMP0057 NEW)
file(GLOB present RELATIVE ${FOLDER} ${FOLDER}/${PATTERN})
set(problems)
foreach(name IN LISTS present)
    if(NOT name IN_LIST LISTED)
        string(APPEND problems "\n  ${FOLDER}/${name} is not listed in ${LISTED_IN}")
    endif()
endforeach()
foreach(name IN LISTS LISTED)
    if(NOT name IN_LIST present)
        string(APPEND problems "\n  ${LISTED_IN} lists ${name}, which ${FOLDER} does not hold")
    endif()
endforeach()
if(problems)
    message(FATAL_ERROR "The listed files and the folder disagree:${problems}")
endif()
