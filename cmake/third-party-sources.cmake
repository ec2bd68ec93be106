# sndbank_third_party_source(PACKAGE VARIABLE): sets VARIABLE to the folder
# of PACKAGE's source, a Debian source package pinned in third-party.lock,
# which scripts/third-party-sources.sh fetches once per machine into a cache
# shared by every clone, and checks against the lock file at each configure.
# A cache variable of the same name, when set, names a source of your own.
function(sndbank_third_party_source package variable)
  set(${variable} "" CACHE PATH
    "${package}'s source (default: Debian's, from third-party.lock)")
  if(${variable})
    set(${variable} "${${variable}}" PARENT_SCOPE)
    return()
  endif()
  execute_process(
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/third-party-sources.sh ${package}
    OUTPUT_VARIABLE folder OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "No source of ${package}: see the lines above")
  endif()
  set(${variable} "${folder}" PARENT_SCOPE)
endfunction()
# A changed pin configures the build again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/third-party.lock)
