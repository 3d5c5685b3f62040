# The user unit kestrello-watch.service as systemd reads it, pointed at the built program:
#   cmake -DUNIT=<the unit file> -DPROGRAM=<kestrello-convert> -P VerifyWatchUnit.cmake
# systemd-analyze verify needs no running systemd; its --user mode wants a runtime folder,
# and gets one of its own here.
cmake_minimum_required(VERSION 3.25)

file(STRINGS "${UNIT}" lines)
foreach(expected "ExecStart=${PROGRAM} --watch" "Restart=on-failure" "WantedBy=default.target")
  if(NOT expected IN_LIST lines)
    message(FATAL_ERROR "${UNIT} lacks the line '${expected}'")
  endif()
endforeach()
if(NOT lines MATCHES "(^|;)Description=[^;]")
  message(FATAL_ERROR "${UNIT} has no Description")
endif()
# The watch looks for games in /proc, reads the profiles in the user's home and writes
# where the profiles say: no option may hide processes or folders from it.
foreach(line IN LISTS lines)
  if(line MATCHES "^(ProtectHome|ProtectSystem|ProtectProc|ProcSubset|PrivateTmp|PrivatePIDs|PrivateUsers|PrivateMounts|DynamicUser|TemporaryFileSystem|InaccessiblePaths|ReadOnlyPaths|RootDirectory|RootImage)=")
    message(FATAL_ERROR "${UNIT} hides processes or folders from the watch: ${line}")
  endif()
endforeach()

find_program(analyze systemd-analyze)
if(analyze)
  execute_process(COMMAND "${analyze}" --version RESULT_VARIABLE runs OUTPUT_QUIET ERROR_QUIET)
endif()
if(NOT analyze OR NOT runs EQUAL 0)
  message("systemd-analyze cannot run here (Debian's package systemd has it): unit not verified")
  return()
endif()

get_filename_component(folder "${UNIT}" DIRECTORY)
set(runtime "${folder}/runtime")
file(REMOVE_RECURSE "${runtime}")
file(MAKE_DIRECTORY "${runtime}")
file(CHMOD "${runtime}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
set(ENV{XDG_RUNTIME_DIR} "${runtime}")
# The manual pages come with the installed package, not with the build.
execute_process(COMMAND "${analyze}" --user --man=no verify "${UNIT}"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
# A warning (an unknown key, say) leaves the status 0: anything said is a failure too.
if(NOT status EQUAL 0 OR NOT "${out}${err}" STREQUAL "")
  message(FATAL_ERROR "systemd-analyze --user verify ${UNIT} (status ${status}):\n${out}${err}")
endif()
message("${UNIT}: verified")
