# Builds the Windows installer from resources/morvane.wxs with wixl, then
# adds what wixl cannot write itself: the Environment table that appends the
# install folder to the system PATH (and takes it out again on removal), the
# two standard actions that apply it, and the upgrade of a same-version build.
#   -DWIXL=<wixl> -DMSIBUILD=<msibuild> -DSOURCE=<source folder> -DBIN=<folder of the .exe files>
#   -DICON=<morvane.ico> -DVERSION=<three numbers> -DPUBLISHER=<name> -DOUTPUT=<.msi>
#   -DDOCUMENTS=<the documents, relative to SOURCE, separated by |> -DGUIDE_HTML=<the guide as a page>
foreach(input WIXL MSIBUILD SOURCE BIN ICON VERSION PUBLISHER OUTPUT DOCUMENTS GUIDE_HTML)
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
file(COPY ${BIN}/morvane.exe ${BIN}/morvane-cli.exe ${ICON} ${SOURCE}/resources/THIRD-PARTY-NOTICES.txt
    DESTINATION ${staging})
file(COPY ${GUIDE_HTML} DESTINATION ${staging}/docs)
# Each document where the source has it, and its File row where the source
# of the installer has a place for its folder.
file(READ ${SOURCE}/resources/morvane.wxs wxs)
string(REPLACE "|" ";" documents "${DOCUMENTS}")
foreach(document ${documents})
    get_filename_component(folder ${document} DIRECTORY)
    get_filename_component(name ${document} NAME)
    file(COPY ${SOURCE}/${document} DESTINATION ${staging}/${folder})
    string(MAKE_C_IDENTIFIER "Document_${document}" id)
    if(folder STREQUAL "")
        set(folder ".")
    endif()
    list(APPEND folders "${folder}")
    string(MAKE_C_IDENTIFIER "rows_${folder}" rows)
    string(APPEND ${rows} "<File Id=\"${id}\" Name=\"${name}\" Source=\"${document}\"/>\n")
endforeach()
list(REMOVE_DUPLICATES folders)
foreach(folder ${folders})
    if(NOT wxs MATCHES "@FILES:${folder}@")
        message(FATAL_ERROR "resources/morvane.wxs has no place for the documents in '${folder}': add @FILES:${folder}@")
    endif()
    string(MAKE_C_IDENTIFIER "rows_${folder}" rows)
    string(REPLACE "@FILES:${folder}@" "${${rows}}" wxs "${wxs}")
endforeach()
if(wxs MATCHES "@FILES:([^@]*)@")
    message(FATAL_ERROR "no documents for the folder '${CMAKE_MATCH_1}' that resources/morvane.wxs has a place for")
endif()
file(WRITE ${staging}/morvane.wxs "${wxs}")
# Written beside the finished package first, so that a failure never leaves
# a half-made one under its name.
set(partial ${OUTPUT}.partial)
run(${CMAKE_COMMAND} -E chdir ${staging}
    ${WIXL} --arch x64 -o ${partial} -D Version=${VERSION} -D "Publisher=${PUBLISHER}" morvane.wxs)
# "=-*": set at install, removed at uninstall, in the system's environment;
# "[~];" keeps what PATH held and adds the folder at its end, and removal
# takes out that part alone. Sequence numbers are Windows Installer's own.
set(path_entry "INSERT INTO `Environment` (`Environment`, `Name`, `Value`, `Component_`) VALUES ('CommandLinePath', '=-*Path', '[~];[INSTALLDIR]', 'CommandLine')")
# wixl's MajorUpgrade has no AllowSameVersionUpgrades. Without it another
# build of the same version, with a product code of its own, would install
# beside the one there, and Installed apps would list both. The row that
# finds the versions to replace is written again with 512 added, which takes
# the package's own version into the range; its attributes are part of the
# row's key, so the row cannot be updated in place.
get_filename_component(msitools ${MSIBUILD} DIRECTORY)
execute_process(COMMAND ${msitools}/msiinfo export ${partial} Property RESULT_VARIABLE status OUTPUT_VARIABLE properties
    ERROR_VARIABLE properties)
if(NOT status EQUAL 0 OR NOT properties MATCHES "\nUpgradeCode\t({[0-9A-F-]+})")
    message(FATAL_ERROR "no upgrade code in the package wixl wrote:\n${properties}")
endif()
set(upgrade_code ${CMAKE_MATCH_1})
set(replace_older "DELETE FROM `Upgrade` WHERE `ActionProperty` = 'WIX_UPGRADE_DETECTED'")
set(replace_older_and_same "INSERT INTO `Upgrade` (`UpgradeCode`, `VersionMax`, `Attributes`, `ActionProperty`) VALUES ('${upgrade_code}', '${VERSION}', 513, 'WIX_UPGRADE_DETECTED')")
# Called directly: the semicolon in the query would split it in a list.
execute_process(COMMAND ${MSIBUILD} ${partial}
    -q "CREATE TABLE `Environment` (`Environment` CHAR(72) NOT NULL, `Name` CHAR(255) NOT NULL LOCALIZABLE, `Value` CHAR(255) LOCALIZABLE, `Component_` CHAR(72) NOT NULL PRIMARY KEY `Environment`)"
    -q "${path_entry}"
    -q "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('RemoveEnvironmentStrings', 3300)"
    -q "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('WriteEnvironmentStrings', 5200)"
    -q "${replace_older}"
    -q "${replace_older_and_same}"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "msibuild could not finish the package (${status}):\n${out}")
endif()
file(RENAME ${partial} ${OUTPUT})
file(REMOVE_RECURSE ${staging})
