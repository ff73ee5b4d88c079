# Runs the output writer of the Linux and of the Windows build on the same
# input, then the command line of each build on that input, and fails unless
# every output is byte for byte the same.
#   -DLINUX_WRITER=... -DWINDOWS_WRITER=... -DLINUX_CLI=... -DWINDOWS_CLI=...
#   -DEMULATOR=wine -DWORK=<folder>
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

# The writer's password and key, given to the command line.
file(WRITE ${WORK}/password.txt "Same bytes on Linux and Windows\n")
# Its owner's alone, as morvane-cli asks of a password file.
file(CHMOD ${WORK}/password.txt PERMISSIONS OWNER_READ OWNER_WRITE)
foreach(side linux windows)
    if(side STREQUAL linux)
        set(cli ${LINUX_CLI})
    else()
        set(cli ${EMULATOR} ${WINDOWS_CLI})
    endif()
    foreach(command invert cycle rc4 xor)
        set(target ${WORK}/${side}/cli-${command}.bin)
        file(COPY_FILE ${WORK}/linux/input.bin ${target})
        set(args ${command} --yes ${target})
        if(command STREQUAL rc4)
            list(APPEND args --password-file ${WORK}/password.txt)
        elseif(command STREQUAL xor)
            list(APPEND args ${WORK}/linux/key.bin)
        endif()
        execute_process(COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ${cli} ${args}
            RESULT_VARIABLE result ERROR_VARIABLE err)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "${side} morvane-cli ${args}: exit ${result}\n${err}")
        endif()
    endforeach()
endforeach()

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
    foreach(side linux windows)
        file(SHA256 ${WORK}/${side}/cli-${name} cli)
        if(NOT cli STREQUAL linux)
            message(FATAL_ERROR "${name}: the ${side} command line wrote ${cli}, the window ${linux}")
        endif()
    endforeach()
    message(STATUS "${name}: the same on both, from the window and from the command line (${linux})")
endforeach()
