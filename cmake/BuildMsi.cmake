# Builds the Windows installer from resources/morvane.wxs with wixl, then
# adds what wixl cannot write itself: the Environment table that appends the
# install folder to the system PATH (and takes it out again on removal), and
# the two standard actions that apply it.
#   -DWIXL=<wixl> -DMSIBUILD=<msibuild> -DSOURCE=<source folder> -DBIN=<folder of the .exe files>
#   -DICON=<morvane.ico> -DVERSION=<three numbers> -DPUBLISHER=<name> -DOUTPUT=<.msi>
foreach(input WIXL MSIBUILD SOURCE BIN ICON VERSION PUBLISHER OUTPUT)
    if(NOT DEFINED ${input} OR "${${input}}" STREQUAL "" OR "${${input}}" MATCHES "-NOTFOUND$")
        message(FATAL_ERROR "BuildMsi.cmake needs -D${input}= (wixl and msibuild come with scripts/install-deps.sh windows-msi)")
    endif()
endforeach()

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT status EQUAL 0)
        string(REPLACE ";" " " shown "${ARGN}")
        message(FATAL_ERROR "${shown}\nfailed (${status}):\n${out}")
    endif()
endfunction()

file(REMOVE ${OUTPUT})
# wixl finds files by their names alone, beside the source it reads.
get_filename_component(name ${OUTPUT} NAME)
get_filename_component(folder ${OUTPUT} DIRECTORY)
set(staging ${folder}/${name}.files)
file(REMOVE_RECURSE ${staging})
file(MAKE_DIRECTORY ${staging})
file(COPY ${SOURCE}/resources/morvane.wxs ${BIN}/morvane.exe ${BIN}/morvane-cli.exe ${ICON} ${SOURCE}/README.md
    ${SOURCE}/LICENSE ${SOURCE}/resources/THIRD-PARTY-NOTICES.txt DESTINATION ${staging})
# Written beside the finished package first, so that a failure never leaves
# a half-made one under its name.
set(partial ${OUTPUT}.partial)
run(${CMAKE_COMMAND} -E chdir ${staging}
    ${WIXL} --arch x64 -o ${partial} -D Version=${VERSION} -D "Publisher=${PUBLISHER}" morvane.wxs)
# "=-*": set at install, removed at uninstall, in the system's environment;
# "[~];" keeps what PATH held and adds the folder at its end, and removal
# takes out that part alone. Sequence numbers are Windows Installer's own.
set(path_entry "INSERT INTO `Environment` (`Environment`, `Name`, `Value`, `Component_`) VALUES ('CommandLinePath', '=-*Path', '[~];[INSTALLDIR]', 'CommandLine')")
# Called directly: the semicolon in the query would split it in a list.
execute_process(COMMAND ${MSIBUILD} ${partial}
    -q "CREATE TABLE `Environment` (`Environment` CHAR(72) NOT NULL, `Name` CHAR(255) NOT NULL LOCALIZABLE, `Value` CHAR(255) LOCALIZABLE, `Component_` CHAR(72) NOT NULL PRIMARY KEY `Environment`)"
    -q "${path_entry}"
    -q "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('RemoveEnvironmentStrings', 3300)"
    -q "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('WriteEnvironmentStrings', 5200)"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "msibuild could not add the Environment table (${status}):\n${out}")
endif()
file(RENAME ${partial} ${OUTPUT})
file(REMOVE_RECURSE ${staging})
