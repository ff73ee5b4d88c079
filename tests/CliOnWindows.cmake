# morvane-cli.exe under Wine, from outside: exit statuses, a password file,
# a name outside the ANSI code page, a path longer than MAX_PATH, the same
# command twice restoring a file, and the version. No console here, so
# questions are refused and --yes is given.
#   -DCLI=morvane-cli.exe -DEMULATOR=wine -DWORK=<folder> -DVERSION=<product version>
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

# 3 chunks and a ragged end.
function(random_file name size)
    execute_process(COMMAND head -c ${size} /dev/urandom OUTPUT_FILE ${WORK}/${name} RESULT_VARIABLE r)
    if(NOT r EQUAL 0)
        message(FATAL_ERROR "cannot make ${name}")
    endif()
endfunction()
random_file(input.bin 200000)
file(SHA256 ${WORK}/input.bin original)

function(cli expected)
    execute_process(COMMAND ${EMULATOR} ${CLI} ${ARGN} WORKING_DIRECTORY ${WORK}
        RESULT_VARIABLE status ERROR_VARIABLE err OUTPUT_VARIABLE out INPUT_FILE ${WORK}/stdin.txt)
    if(NOT status EQUAL expected)
        message(FATAL_ERROR "morvane-cli ${ARGN}: exit ${status}, want ${expected}\n${err}${out}")
    endif()
    set(err "${err}" PARENT_SCOPE)
    set(out "${out}" PARENT_SCOPE)
endfunction()

function(expect_text text)
    string(FIND "${err}" "${text}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "no \"${text}\" in:\n${err}")
    endif()
endfunction()

function(expect_file name want)
    file(SHA256 ${WORK}/${name} got)
    if(want STREQUAL "original" AND NOT got STREQUAL original)
        message(FATAL_ERROR "${name} is not the original")
    elseif(want STREQUAL "changed" AND got STREQUAL original)
        message(FATAL_ERROR "${name} is unchanged")
    endif()
endfunction()

file(WRITE ${WORK}/stdin.txt "correct horse battery\n")
file(WRITE ${WORK}/pw.txt "correct horse battery\r\nsecond line\r\n")
set(name "Жβ€ ${original}.bin")
file(COPY_FILE ${WORK}/input.bin "${WORK}/${name}")
file(COPY_FILE ${WORK}/input.bin ${WORK}/key.bin)
file(COPY_FILE ${WORK}/input.bin ${WORK}/other.bin)
random_file(long-key.bin 200010)

# Each command twice gives the file back, under a name the ANSI code page
# cannot spell.
foreach(command "invert" "cycle" "rc4;--password-file;pw.txt" "rc4;--password-file;-" "xor")
    set(args ${command} --yes "${name}")
    if(command STREQUAL "xor")
        list(APPEND args long-key.bin)
    endif()
    cli(0 ${args})
    expect_text("${name}: Cipher completed")
    expect_file("${name}" changed)
    cli(0 ${args})
    expect_file("${name}" original)
endforeach()

# A file whose full path is longer than MAX_PATH (260 characters), in
# folders with long names, named from the root without the \\?\ prefix.
set(deep ${WORK})
set(level 0)
string(LENGTH "Z:${deep}/input.bin" length)
while(length LESS_EQUAL 260)
    math(EXPR level "${level} + 1")
    set(deep "${deep}/a folder with a long name, one of several ${level}")
    string(LENGTH "Z:${deep}/input.bin" length)
endwhile()
file(MAKE_DIRECTORY "${deep}")
file(COPY_FILE ${WORK}/input.bin "${deep}/input.bin")
cli(0 invert --yes "${deep}/input.bin")
file(SHA256 "${deep}/input.bin" got)
if(got STREQUAL original)
    message(FATAL_ERROR "the file under the long path is unchanged")
endif()
cli(0 invert --yes "${deep}/input.bin")
file(SHA256 "${deep}/input.bin" got)
if(NOT got STREQUAL original)
    message(FATAL_ERROR "the file under the long path is not the original after two runs")
endif()

# The version is the product's, as the version record has it.
cli(0 --version)
string(STRIP "${out}" out)
if(NOT out STREQUAL "morvane-cli (Morvane) ${VERSION}")
    message(FATAL_ERROR "morvane-cli --version printed \"${out}\"")
endif()

# The two password sources key alike: the file's first line is stdin's.
# A path from the root is a path, not a Windows-style option.
cli(0 invert --yes ${WORK}/other.bin)
cli(0 invert --yes ${WORK}/other.bin)
cli(0 rc4 --yes --password-file pw.txt other.bin)
cli(0 rc4 --yes --password-file - other.bin)
expect_file(other.bin original)

cli(2 invert other.bin)
expect_text("no terminal to ask \"Proceed?\" on")
cli(2 rc4 --yes other.bin)
cli(2 frobnicate --yes other.bin)
cli(3 invert --yes missing.bin other.bin)
expect_text("missing.bin: Unable to load specified file")
expect_file(other.bin changed)
cli(0 invert --yes other.bin)
execute_process(COMMAND truncate -s -1 ${WORK}/key.bin)
cli(3 xor --yes other.bin key.bin)
expect_text("other.bin: Unable to carry out XOR cipher. Key file is smaller than target file.")
cli(3 xor --yes other.bin OTHER.BIN)
expect_text("Key file and target file are the same file.")
expect_file(other.bin original)
message(STATUS "morvane-cli.exe: every exit status and every file as expected")
