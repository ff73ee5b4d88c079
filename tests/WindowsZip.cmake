# Builds the Windows download and unpacks it: one folder named for the
# version, holding both programs as built, the runtime's notices, the
# documents in the source's layout with the guide as a page, and nothing
# else.
#   -DBUILD=<windows build folder> -DSOURCE=<source folder> -DPACKAGE=<top folder> -DWORK=<folder>
#   -DDOCUMENTS=<the documents, relative to SOURCE, separated by |>
include(${CMAKE_CURRENT_LIST_DIR}/PackedDocuments.cmake)
function(fail text)
    message(FATAL_ERROR "${text}")
endfunction()
if(NOT EXISTS ${SOURCE}/LICENSE)
    message(STATUS "no LICENSE to pack in ${SOURCE}")
    return()
endif()

execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} --target windows_zip RESULT_VARIABLE built OUTPUT_VARIABLE log
    ERROR_VARIABLE log)
if(NOT built EQUAL 0)
    message(FATAL_ERROR "the windows_zip target failed:\n${log}")
endif()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${BUILD}/${PACKAGE}.zip WORKING_DIRECTORY ${WORK}
    RESULT_VARIABLE unpacked)
if(NOT unpacked EQUAL 0)
    message(FATAL_ERROR "${BUILD}/${PACKAGE}.zip does not unpack")
endif()

file(GLOB_RECURSE found RELATIVE ${WORK} LIST_DIRECTORIES false ${WORK}/*)
list(SORT found)
string(REPLACE "|" ";" documents "${DOCUMENTS}")
set(expected THIRD-PARTY-NOTICES.txt morvane-cli.exe morvane.exe docs/guide.html ${documents})
list(TRANSFORM expected PREPEND ${PACKAGE}/)
list(SORT expected)
if(NOT found STREQUAL expected)
    message(FATAL_ERROR "the zip holds\n  ${found}\nnot\n  ${expected}")
endif()
check_packed_documents(${WORK}/${PACKAGE} ${SOURCE} "${documents}")

# Each file is the one built or written, byte for byte.
foreach(pair "morvane.exe;${BUILD}/bin/morvane.exe" "morvane-cli.exe;${BUILD}/bin/morvane-cli.exe"
        "THIRD-PARTY-NOTICES.txt;${SOURCE}/resources/THIRD-PARTY-NOTICES.txt")
    list(GET pair 0 name)
    list(GET pair 1 original)
    file(SHA256 ${WORK}/${PACKAGE}/${name} got)
    file(SHA256 ${original} want)
    if(NOT got STREQUAL want)
        message(FATAL_ERROR "${name} in the zip is not ${original}")
    endif()
endforeach()

message(STATUS "${PACKAGE}.zip: ${found}")
