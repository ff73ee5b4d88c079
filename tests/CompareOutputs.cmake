# Runs the output writer of the Linux and of the Windows build on the same
# input and fails unless every output is byte for byte the same.
#   -DLINUX_WRITER=... -DWINDOWS_WRITER=... -DEMULATOR=wine -DWORK=<folder>
foreach(side linux windows)
    file(REMOVE_RECURSE ${WORK}/${side})
    file(MAKE_DIRECTORY ${WORK}/${side})
endforeach()

if(NOT EXISTS "${LINUX_WRITER}")
    message(FATAL_ERROR "No Linux build at ${LINUX_WRITER}: build it first (make test-release)")
endif()
execute_process(
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen MORVANE_OUTPUT_DIR=${WORK}/linux ${LINUX_WRITER}
    RESULT_VARIABLE linuxResult)
execute_process(
    COMMAND ${CMAKE_COMMAND} -E env MORVANE_OUTPUT_DIR=${WORK}/windows ${EMULATOR} ${WINDOWS_WRITER}
    RESULT_VARIABLE windowsResult)
if(NOT linuxResult EQUAL 0 OR NOT windowsResult EQUAL 0)
    message(FATAL_ERROR "A writer failed: Linux ${linuxResult}, Windows ${windowsResult}")
endif()

file(SHA256 ${WORK}/linux/input.bin input)
foreach(name invert.bin cycle.bin rc4.bin xor.bin)
    file(SHA256 ${WORK}/linux/${name} linux)
    file(SHA256 ${WORK}/windows/${name} windows)
    if(linux STREQUAL input)
        message(FATAL_ERROR "${name}: the Linux build left the input unchanged")
    endif()
    if(NOT linux STREQUAL windows)
        message(FATAL_ERROR "${name} differs: Linux ${linux}, Windows ${windows}")
    endif()
    message(STATUS "${name}: the same on both (${linux})")
endforeach()
