# Folders on the Linux side for the Windows tests to run morvane-cli.exe in,
# which Wine shows on its drive Z:
#   exfat/   an exFAT volume in an image, by the FUSE driver a desktop uses,
#            in the foreground with its log of every call in exfat.log: a
#            volume that keeps no named streams, whatever Wine says of it.
#   locked/  a folder no file can be added to or removed from, holding
#            a.bin and key.bin, which may still be rewritten. Unix modes do
#            not stop Wine here, which runs as root; the immutable attribute
#            does.
# setup makes both, after undoing whatever an earlier run left; cleanup
# undoes them. Both make loop devices, mount and set attributes, so they run
# as root; a machine that cannot fails setup and says why.
#   -DACTION=setup|cleanup -DWORK=<folder>
cmake_minimum_required(VERSION 3.25)
set(volume ${WORK}/exfat)
set(image ${WORK}/exfat.img)
set(device_file ${WORK}/exfat.device)
set(locked ${WORK}/locked)
# Mounting and a driver's start or end take well under a second; this
# allows for a machine under load.
set(patience 30)

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status EQUAL 0)
        string(REPLACE ";" " " shown "${ARGN}")
        message(FATAL_ERROR "${shown}: exit ${status}: ${err}${out}")
    endif()
    set(out "${out}" PARENT_SCOPE)
endfunction()

function(find_tool variable name)
    find_program(${variable} ${name} PATHS /usr/sbin /sbin /usr/bin /bin)
    if(NOT ${variable})
        message(FATAL_ERROR "${name} is missing; scripts/install-deps.sh test installs it")
    endif()
endfunction()

function(mounted answer)
    execute_process(COMMAND mountpoint -q ${volume} RESULT_VARIABLE status)
    if(status EQUAL 0)
        set(${answer} TRUE PARENT_SCOPE)
    else()
        set(${answer} FALSE PARENT_SCOPE)
    endif()
endfunction()

function(wait_for want)
    string(TIMESTAMP start "%s")
    while(TRUE)
        mounted(now)
        if(now STREQUAL want)
            return()
        endif()
        string(TIMESTAMP clock "%s")
        math(EXPR waited "${clock} - ${start}")
        if(waited GREATER patience)
            message(FATAL_ERROR "${volume}: still not mounted=${want} after ${patience} s")
        endif()
        execute_process(COMMAND sleep 0.1)
    endwhile()
endfunction()

function(undo)
    if(EXISTS ${locked})
        find_tool(chattr chattr)
        run(${chattr} -i ${locked})
        file(REMOVE_RECURSE ${locked})
    endif()
    # A volume still busy a moment after the tests' last program ended is
    # waited out; one mounted over another, by a run that never undid its
    # own, goes too.
    string(TIMESTAMP start "%s")
    while(TRUE)
        mounted(now)
        if(NOT now)
            break()
        endif()
        execute_process(COMMAND umount ${volume} RESULT_VARIABLE status ERROR_VARIABLE err)
        if(NOT status EQUAL 0)
            string(TIMESTAMP clock "%s")
            math(EXPR waited "${clock} - ${start}")
            if(waited GREATER patience)
                execute_process(COMMAND umount -l ${volume})
                message(FATAL_ERROR "cannot unmount ${volume}: ${err}")
            endif()
            execute_process(COMMAND sleep 0.1)
        endif()
    endwhile()
    if(EXISTS ${device_file})
        find_tool(losetup losetup)
        file(STRINGS ${device_file} devices)
        foreach(device IN LISTS devices)
            execute_process(COMMAND ${losetup} -d ${device})
        endforeach()
        file(REMOVE ${device_file})
    endif()
    file(REMOVE ${image})
endfunction()

if(ACTION STREQUAL "cleanup")
    undo()
    return()
endif()
if(NOT ACTION STREQUAL "setup")
    message(FATAL_ERROR "ACTION must be setup or cleanup")
endif()

execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT uid STREQUAL "0")
    message(FATAL_ERROR "these folders take mounts and the immutable attribute; run the Windows tests as root")
endif()
if(NOT EXISTS /dev/fuse OR NOT EXISTS /dev/loop-control)
    message(FATAL_ERROR "no FUSE or no loop devices here: /dev/fuse or /dev/loop-control is missing")
endif()
find_tool(losetup losetup)
find_tool(mkfs mkfs.exfat)
find_tool(driver mount.exfat-fuse)
find_tool(chattr chattr)
undo()
file(MAKE_DIRECTORY ${volume})

# Sparse, and room for a few files of some MiB each.
file(WRITE ${image} "")
run(truncate -s 128M ${image})
run(${losetup} --find --show ${image})
string(STRIP "${out}" device)
file(APPEND ${device_file} "${device}\n")
run(${mkfs} ${device})
# In the foreground (-d), so that it logs; it ends once the volume is
# unmounted. Nothing of it is left on this script's pipes.
run(sh -c "\"$0\" -d \"$1\" \"$2\" >\"$3\" 2>&1 </dev/null &" ${driver} ${device} ${volume} ${WORK}/exfat.log)
wait_for(TRUE)

file(MAKE_DIRECTORY ${locked})
file(WRITE ${locked}/a.bin "the target")
file(WRITE ${locked}/key.bin "the key file")
run(${chattr} +i ${locked})
