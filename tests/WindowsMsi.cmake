# The Windows installer, built, read table by table, then installed, used,
# upgraded and removed under Wine in a prefix of its own, made afresh each
# run, so no earlier install can hide or stand in for what this one does.
#   -DBUILD=<windows build folder> -DSOURCE=<source folder> -DMSI=<installer file name>
#   -DVERSION=<product version> -DPUBLISHER=<publisher> -DWIXL=<wixl> -DMSIBUILD=<msibuild>
#   -DDOCUMENTS=<the documents, relative to SOURCE, separated by |> -DGUIDE_HTML=<the guide as a page>
#   -DFROM_EXPLORER=<from_explorer_e2e.exe> -DEMULATOR=wine -DWORK=<folder>
# Wine's own server, display and settings come from scripts/with-wine.sh.
# The policies of today; among them, a recursive search does not follow the
# prefix's links to this machine's home folder.
cmake_minimum_required(VERSION 3.25)

find_program(MSIINFO msiinfo REQUIRED)
find_program(WINESERVER wineserver REQUIRED)

set(prefix ${WORK}/prefix)
set(ENV{WINEPREFIX} ${prefix})
set(ENV{WINEARCH} win64)
# Without winemenubuilder the Start menu entry stays inside the prefix
# instead of landing among this machine's own desktop entries.
set(ENV{WINEDLLOVERRIDES} "mscoree,mshtml,winemenubuilder.exe=")

# A server left over from an interrupted run of this test, in this prefix.
execute_process(COMMAND ${WINESERVER} -k RESULT_VARIABLE ignored OUTPUT_QUIET ERROR_QUIET)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

function(fail text)
    execute_process(COMMAND ${WINESERVER} -k OUTPUT_QUIET ERROR_QUIET)
    message(FATAL_ERROR "${text}")
endfunction()
include(${CMAKE_CURRENT_LIST_DIR}/PackedDocuments.cmake)
string(REPLACE "|" ";" documents "${DOCUMENTS}")
# Every file the installer puts in its folder.
set(expected_files THIRD-PARTY-NOTICES.txt morvane-cli.exe morvane.exe docs/guide.html ${documents})
list(SORT expected_files)

# Runs a command and fails unless it exits 0; its output in `out`.
function(must)
    execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status OUTPUT_VARIABLE text
        ERROR_VARIABLE text)
    if(NOT status EQUAL 0)
        string(REPLACE ";" " " shown "${ARGN}")
        fail("${shown}: exit ${status}\n${text}")
    endif()
    set(out "${text}" PARENT_SCOPE)
endfunction()

function(expect what want got)
    if(NOT "${got}" STREQUAL "${want}")
        fail("${what}: expected \"${want}\", got \"${got}\"")
    endif()
endfunction()

# One row of an MSI table, the columns joined by tabs; empty when absent.
function(msi_row package table key out_var)
    must(${MSIINFO} export ${package} ${table})
    string(REPLACE "\r" "" text "\n${out}")
    # Matched in the whole text: a value may hold a semicolon, which would
    # split it as a CMake list.
    set(found "")
    if(text MATCHES "\n(${key}\t[^\n]*)")
        set(found "${CMAKE_MATCH_1}")
    endif()
    set(${out_var} "${found}" PARENT_SCOPE)
endfunction()

function(msi_property package name out_var)
    msi_row(${package} Property ${name} row)
    string(REGEX REPLACE "^${name}\t" "" value "${row}")
    set(${out_var} "${value}" PARENT_SCOPE)
endfunction()

# A registry value as `wine reg query` prints it; NAME "" reads the
# default value. Empty with `found` false when the key or value is missing.
function(reg_value key name out_var)
    if(name STREQUAL "")
        execute_process(COMMAND ${EMULATOR} reg query ${key} /ve RESULT_VARIABLE status OUTPUT_VARIABLE text
            ERROR_QUIET)
    else()
        execute_process(COMMAND ${EMULATOR} reg query ${key} /v ${name} RESULT_VARIABLE status OUTPUT_VARIABLE text
            ERROR_QUIET)
    endif()
    string(REPLACE "\r" "" text "${text}")
    if(status EQUAL 0 AND text MATCHES "\n    [^\n]*    REG_[A-Z_]+    ([^\n]*)")
        set(${out_var} "${CMAKE_MATCH_1}" PARENT_SCOPE)
        set(found TRUE PARENT_SCOPE)
    else()
        set(${out_var} "" PARENT_SCOPE)
        set(found FALSE PARENT_SCOPE)
    endif()
endfunction()

function(reg_expect key name want)
    reg_value("${key}" "${name}" got)
    if(NOT found)
        fail("no value \"${name}\" under ${key}")
    endif()
    expect("${key} ${name}" "${want}" "${got}")
endfunction()

function(key_absent key)
    execute_process(COMMAND ${EMULATOR} reg query ${key} RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
    if(status EQUAL 0)
        fail("${key} is still there")
    endif()
endfunction()

# Windows Installer keys a product under its code with the hex digits of
# each of the first three groups reversed and each byte of the rest swapped.
function(packed_guid guid out_var)
    string(REGEX REPLACE "[{}-]" "" hex "${guid}")
    set(packed "")
    foreach(range "0;8" "8;4" "12;4")
        list(GET range 0 start)
        list(GET range 1 length)
        string(SUBSTRING "${hex}" ${start} ${length} part)
        string(REGEX REPLACE "(.)" "\\1;" digits "${part}")
        list(REMOVE_ITEM digits "")
        list(REVERSE digits)
        string(JOIN "" part ${digits})
        string(APPEND packed "${part}")
    endforeach()
    foreach(at RANGE 16 30 2)
        string(SUBSTRING "${hex}" ${at} 2 pair)
        string(REGEX REPLACE "(.)(.)" "\\2\\1" pair "${pair}")
        string(APPEND packed "${pair}")
    endforeach()
    set(${out_var} "${packed}" PARENT_SCOPE)
endfunction()

function(system_path out_var)
    reg_value("HKLM\\System\\CurrentControlSet\\Control\\Session Manager\\Environment" Path path)
    set(${out_var} "${path}" PARENT_SCOPE)
endfunction()

# How often the install folder stands in PATH as an entry of its own.
function(count_in_path path out_var)
    string(REPLACE ";" "\n" entries "${path}")
    string(REGEX MATCHALL "(^|\n)C:\\\\Program Files\\\\Morvane\\\\?(\n|$)" hits "${entries}")
    list(LENGTH hits n)
    set(${out_var} ${n} PARENT_SCOPE)
endfunction()

# Every file name under drive_c that carries the program's name.
function(files_named_morvane out_var)
    file(GLOB_RECURSE all LIST_DIRECTORIES true RELATIVE ${prefix}/drive_c ${prefix}/drive_c/*)
    list(FILTER all INCLUDE REGEX "[Mm][Oo][Rr][Vv][Aa][Nn][Ee]")
    set(${out_var} "${all}" PARENT_SCOPE)
endfunction()

# A package by its DOS name, so msiexec takes no part of it for a switch.
function(msiexec action package)
    string(REPLACE "/" "\\" dos "Z:${package}")
    must(${EMULATOR} msiexec ${action} ${dos} /qn)
endfunction()

# ------------------------------------------------------------ the package

execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} --target windows_msi RESULT_VARIABLE built OUTPUT_VARIABLE log
    ERROR_VARIABLE log)
if(NOT built EQUAL 0)
    fail("the windows_msi target failed:\n${log}")
endif()
set(package ${BUILD}/${MSI})

msi_property(${package} ProductCode product)
msi_property(${package} UpgradeCode upgrade_code)
foreach(pair "ProductName;Morvane" "ProductVersion;${VERSION}" "Manufacturer;${PUBLISHER}" "ALLUSERS;1"
        "ARPPRODUCTICON;morvane.ico")
    list(GET pair 0 name)
    list(GET pair 1 want)
    msi_property(${package} ${name} got)
    expect("property ${name}" "${want}" "${got}")
endforeach()
if(NOT upgrade_code MATCHES "^{[0-9A-F-]+}$" OR NOT product MATCHES "^{[0-9A-F-]+}$")
    fail("product code \"${product}\", upgrade code \"${upgrade_code}\"")
endif()
must(${MSIINFO} suminfo ${package})
if(NOT out MATCHES "Template: x64;1033")
    fail("not a 64-bit package:\n${out}")
endif()

# Older versions and other builds of this one are replaced, a newer one stops
# the install.
must(${MSIINFO} export ${package} Upgrade)
string(REPLACE "\r" "" upgrades "${out}")
foreach(row "${upgrade_code}\t\t${VERSION}\t\t513\t\tWIX_UPGRADE_DETECTED"
        "${upgrade_code}\t${VERSION}\t\t\t2\t\tWIX_DOWNGRADE_DETECTED")
    string(FIND "${upgrades}" "\n${row}\n" at)
    if(at EQUAL -1)
        fail("no Upgrade row \"${row}\" in\n${upgrades}")
    endif()
endforeach()
msi_row(${package} InstallExecuteSequence RemoveExistingProducts row)
if(row STREQUAL "")
    fail("RemoveExistingProducts is not scheduled")
endif()

# Two shortcuts in the Start menu: the window with its icon, and the guide.
msi_row(${package} Shortcut StartMenuShortcut row)
if(NOT row MATCHES "^StartMenuShortcut\tProgramMenuFolder\tMorvane\tWindow\t\\[#MorvaneExe\\]\t[^\t]*\t[^\t]*\t[^\t]*\tmorvane.ico\t")
    fail("the Start menu shortcut is \"${row}\"")
endif()
msi_row(${package} Shortcut GuideShortcut row)
if(NOT row MATCHES "^GuideShortcut\tProgramMenuFolder\t[^\t]*Morvane user's guide\tGuide\t\\[#GuideHtml\\]\t")
    fail("the guide's Start menu shortcut is \"${row}\"")
endif()
# The program claims no file type: no extension, ProgID, verb or MIME type,
# and no registry value beyond the "Open with" entry and the context menu's
# verb on every file.
must(${MSIINFO} tables ${package})
foreach(table Extension ProgId Verb MIME Class TypeLib)
    if(out MATCHES "(^|\n)${table}(\r?\n|$)")
        fail("the package has a ${table} table")
    endif()
endforeach()
must(${MSIINFO} export ${package} Registry)
string(REGEX MATCHALL "\n[^\t\n]+\t[0-9]+\t[^\n]*" rows "${out}")
list(LENGTH rows registry_rows)
expect("Registry rows" 6 ${registry_rows})
foreach(row IN LISTS rows)
    if(NOT row MATCHES "\t2\tSoftware\\\\Classes\\\\(Applications\\\\morvane\\.exe|\\*\\\\shell\\\\Morvane)(\\\\|\t)")
        fail("a registry value outside HKLM\\Software\\Classes\\Applications\\morvane.exe and *\\shell\\Morvane: ${row}")
    endif()
endforeach()
msi_row(${package} Environment CommandLinePath row)
expect("PATH entry" "CommandLinePath\t=-*Path\t[~];[INSTALLDIR]\tCommandLine" "${row}")

# Another build of this version, with a product code of its own, and a
# later version, with the patch number up one, both from the same source.
function(build_package version output)
    must(${CMAKE_COMMAND} -DWIXL=${WIXL} -DMSIBUILD=${MSIBUILD} -DSOURCE=${SOURCE} -DBIN=${BUILD}/bin
        -DICON=${BUILD}/icons/morvane.ico -DVERSION=${version} "-DPUBLISHER=${PUBLISHER}" -DOUTPUT=${output}
        -DDOCUMENTS=${DOCUMENTS} -DGUIDE_HTML=${GUIDE_HTML}
        -P ${SOURCE}/cmake/BuildMsi.cmake)
endfunction()
set(rebuilt_package ${WORK}/morvane-${VERSION}-rebuilt.msi)
build_package(${VERSION} ${rebuilt_package})
msi_property(${rebuilt_package} ProductCode rebuilt_product)
if(rebuilt_product STREQUAL product)
    fail("two builds have the product code ${product}")
endif()
string(REGEX MATCH "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$" matched "${VERSION}")
math(EXPR next_patch "${CMAKE_MATCH_3} + 1")
set(next_version ${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${next_patch})
set(next_package ${WORK}/morvane-${next_version}.msi)
build_package(${next_version} ${next_package})
msi_property(${next_package} ProductCode next_product)
msi_property(${next_package} UpgradeCode next_upgrade_code)
expect("the later version's upgrade code" "${upgrade_code}" "${next_upgrade_code}")
if(next_product STREQUAL product)
    fail("both versions have the product code ${product}")
endif()

# ------------------------------------------------------------ installed

message(STATUS "Creating a Wine prefix in ${prefix}")
must(${EMULATOR} wineboot --init)
must(${WINESERVER} -w)
system_path(path_before)
files_named_morvane(before)
expect("files named Morvane before the install" "" "${before}")

msiexec(/i ${package})

set(folder "${prefix}/drive_c/Program Files/Morvane")
file(GLOB_RECURSE installed RELATIVE "${folder}" LIST_DIRECTORIES false "${folder}/*")
list(SORT installed)
expect("installed files" "${expected_files}" "${installed}")
check_packed_documents("${folder}" ${SOURCE} "${documents}")
foreach(pair "morvane.exe;${BUILD}/bin/morvane.exe" "morvane-cli.exe;${BUILD}/bin/morvane-cli.exe"
        "THIRD-PARTY-NOTICES.txt;${SOURCE}/resources/THIRD-PARTY-NOTICES.txt")
    list(GET pair 0 name)
    list(GET pair 1 original)
    file(SHA256 "${folder}/${name}" got)
    file(SHA256 ${original} want)
    if(NOT got STREQUAL want)
        fail("the installed ${name} is not ${original}")
    endif()
endforeach()

# The Start menu entries. Wine puts them in the installing user's Start
# menu where Windows puts per-machine ones in every user's; either way the
# guide's opens the installed page, and the window's is the one shortcut to
# it and starts the installed window with the icon the installer keeps for
# the product.

# The one Start menu shortcut of this name (a .lnk file), which leads to
# opens; its path goes to the variable named link.
function(expect_start_menu_link name opens link)
    file(GLOB_RECURSE links LIST_DIRECTORIES false "${prefix}/drive_c/*.lnk")
    list(FILTER links INCLUDE REGEX "/Start Menu/Programs/${name}\\.lnk$")
    list(LENGTH links link_count)
    expect("Start menu shortcuts named ${name}" 1 ${link_count})
    file(STRINGS "${links}" link_ansi)
    string(FIND "${link_ansi}" "${opens}" at)
    if(at EQUAL -1)
        fail("the shortcut ${name} does not lead to ${opens}: ${link_ansi}")
    endif()
    set(${link} "${links}" PARENT_SCOPE)
endfunction()
expect_start_menu_link("Morvane user's guide" "C:\\Program Files\\Morvane\\docs\\guide.html" guide_link)
expect_start_menu_link(Morvane "C:\\Program Files\\Morvane\\morvane.exe" window_link)
file(STRINGS "${window_link}" link_wide ENCODING UTF-16LE)
set(icon_copy "C:\\windows\\Installer\\${product}\\morvane.ico")
string(FIND "${link_wide}" "${icon_copy}" at)
if(at EQUAL -1)
    fail("the shortcut's icon is not ${icon_copy}: ${link_wide}")
endif()
file(SHA256 "${prefix}/drive_c/windows/Installer/${product}/morvane.ico" got)
file(SHA256 ${BUILD}/icons/morvane.ico want)
expect("the product's icon" "${want}" "${got}")

# "Open with", and Installed apps with name, version, publisher and icon.
set(open_with "HKLM\\Software\\Classes\\Applications\\morvane.exe")
reg_expect("${open_with}" FriendlyAppName Morvane)
reg_expect("${open_with}\\shell\\open\\command" "" "\"C:\\Program Files\\Morvane\\morvane.exe\" \"%1\"")
# The context menu's entry on every file, one file at a time, with the
# program's icon, starting the window as "Open with" does.
set(verb "HKLM\\Software\\Classes\\*\\shell\\Morvane")
reg_expect("${verb}" "" "Rewrite with Morvane")
reg_expect("${verb}" Icon "C:\\Program Files\\Morvane\\morvane.exe,0")
reg_expect("${verb}" MultiSelectModel Single)
reg_expect("${verb}\\command" "" "\"C:\\Program Files\\Morvane\\morvane.exe\" \"%1\"")
set(uninstall "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall")
function(expect_product code version)
    reg_expect("${uninstall}\\${code}" DisplayName Morvane)
    reg_expect("${uninstall}\\${code}" DisplayVersion ${version})
    reg_expect("${uninstall}\\${code}" Publisher "${PUBLISHER}")
    reg_expect("${uninstall}\\${code}" UninstallString "MsiExec.exe /X${code}")
    packed_guid(${code} packed)
    reg_expect("HKLM\\Software\\Classes\\Installer\\Products\\${packed}" ProductIcon
        "C:\\windows\\Installer\\${code}\\morvane.ico")
endfunction()
expect_product(${product} ${VERSION})
function(expect_one_product when)
    must(${EMULATOR} reg query ${uninstall} /s)
    string(REGEX MATCHALL "DisplayName    REG_SZ    Morvane\r?\n" entries "${out}")
    list(LENGTH entries n)
    expect("Morvane entries in Installed apps ${when}" 1 ${n})
endfunction()
expect_one_product("after the install")

system_path(path_installed)
count_in_path("${path_installed}" n)
expect("install folder entries in PATH" 1 ${n})

# The window, started on a file by the registered "Open with" command and
# by the shell carrying out the verb, inverts it.
must(${EMULATOR} ${FROM_EXPLORER})
message(STATUS "${out}")

# The command line: by name from a command prompt, found through PATH, and
# from the install folder, on a file of three chunks and a ragged end.
must(${EMULATOR} cmd /c "morvane-cli.exe --version")
string(FIND "${out}" "${VERSION}" at)
if(at EQUAL -1)
    fail("morvane-cli.exe --version through PATH printed \"${out}\"")
endif()
execute_process(COMMAND head -c 200000 /dev/urandom OUTPUT_FILE ${WORK}/target.bin)
file(SHA256 ${WORK}/target.bin original)
must(${EMULATOR} cmd /c "morvane-cli.exe invert --yes target.bin")
file(SHA256 ${WORK}/target.bin got)
if(got STREQUAL original)
    fail("morvane-cli.exe through PATH left the file unchanged")
endif()
must(${EMULATOR} "C:\\Program Files\\Morvane\\morvane-cli.exe" invert --yes target.bin)
file(SHA256 ${WORK}/target.bin got)
expect("the file after inverting twice" "${original}" "${got}")

# ------------------------------------------------------------ upgraded

# The same version built again replaces the one installed.
msiexec(/i ${rebuilt_package})
key_absent("${uninstall}\\${product}")
expect_product(${rebuilt_product} ${VERSION})
expect_one_product("after another build of the same version")

msiexec(/i ${next_package})
key_absent("${uninstall}\\${rebuilt_product}")
expect_product(${next_product} ${next_version})
expect_one_product("after the upgrade")
file(GLOB_RECURSE installed RELATIVE "${folder}" LIST_DIRECTORIES false "${folder}/*")
list(SORT installed)
expect("files after the upgrade" "${expected_files}" "${installed}")
system_path(path_upgraded)
count_in_path("${path_upgraded}" n)
expect("install folder entries in PATH after the upgrade" 1 ${n})

# The older package will not go over the newer one.
string(REPLACE "/" "\\" dos "Z:${package}")
execute_process(COMMAND ${EMULATOR} msiexec /i ${dos} /qn RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
if(status EQUAL 0)
    fail("the older package installed over the newer one")
endif()
key_absent("${uninstall}\\${product}")
expect_product(${next_product} ${next_version})

# ------------------------------------------------------------ removed

# As Installed apps does it: the registered uninstall command, quietly.
reg_value("${uninstall}\\${next_product}" UninstallString remove)
if(NOT remove STREQUAL "MsiExec.exe /X${next_product}")
    fail("the uninstall command is \"${remove}\"")
endif()
separate_arguments(remove WINDOWS_COMMAND "${remove}")
must(${EMULATOR} ${remove} /qn)
files_named_morvane(left)
expect("files named Morvane after removal" "" "${left}")
key_absent("${open_with}")
key_absent("${verb}")
key_absent("${uninstall}\\${next_product}")
foreach(code ${product} ${rebuilt_product} ${next_product})
    packed_guid(${code} packed)
    key_absent("HKLM\\Software\\Classes\\Installer\\Products\\${packed}")
endforeach()
packed_guid(${upgrade_code} packed)
key_absent("HKLM\\Software\\Classes\\Installer\\UpgradeCodes\\${packed}")
# PATH holds what it held before. Wine's msi leaves the separator it
# appended behind, an empty entry that names no folder.
system_path(path_after)
string(REGEX REPLACE ";+" ";" path_after "${path_after}")
string(REGEX REPLACE ";$" "" path_after "${path_after}")
string(REGEX REPLACE ";$" "" path_before "${path_before}")
expect("PATH after removal" "${path_before}" "${path_after}")
# Nothing in the registry names the program or its codes once the server
# has written it out.
must(${WINESERVER} -w)
foreach(hive system.reg user.reg userdef.reg)
    file(STRINGS ${prefix}/${hive} lines REGEX "[Mm][Oo][Rr][Vv][Aa][Nn][Ee]")
    if(lines)
        fail("${hive} still names Morvane:\n${lines}")
    endif()
    foreach(code ${product} ${rebuilt_product} ${next_product} ${upgrade_code})
        packed_guid(${code} packed)
        string(REGEX REPLACE "[{}]" "" bare "${code}")
        file(STRINGS ${prefix}/${hive} lines REGEX "${bare}|${packed}")
        if(lines)
            fail("${hive} still holds ${code}:\n${lines}")
        endif()
    endforeach()
endforeach()

message(STATUS "${MSI}: installed, used, upgraded to ${next_version} and removed")
