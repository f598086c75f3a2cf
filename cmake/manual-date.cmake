# Included by CMakeLists.txt: sets LSLINK_DATE, the manual page's date
# (YYYY-MM-DD, UTC). The page is dated by the commit it is built from, as the
# release's time stamps are: SOURCE_DATE_EPOCH when set (the release sets it
# to the commit's time), otherwise the time of the commit checked out in this
# source tree, otherwise a fixed date, which the configure points out.
set(lslink_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(lslink_date_source "SOURCE_DATE_EPOCH")
if(lslink_epoch STREQUAL "")
  set(lslink_date_source "no SOURCE_DATE_EPOCH, and no git commit of this source tree: a fixed date")
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --show-toplevel --git-path logs/HEAD
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE lslink_git RESULT_VARIABLE lslink_git_failed
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    string(REPLACE "\n" ";" lslink_git "${lslink_git}")
    list(LENGTH lslink_git lslink_git_lines)
    set(lslink_git_top "")
    if(NOT lslink_git_failed AND lslink_git_lines EQUAL 2)
      list(GET lslink_git 0 lslink_git_top)
    endif()
    file(REAL_PATH "${PROJECT_SOURCE_DIR}" lslink_source_dir)
    # Only this tree's own history: a source tree unpacked inside another
    # checkout (the release unpacks one into a scratch directory) must not
    # take that checkout's time.
    if(lslink_git_top STREQUAL lslink_source_dir)
      execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
                      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                      OUTPUT_VARIABLE lslink_epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(NOT lslink_epoch STREQUAL "")
        set(lslink_date_source "the time of the commit checked out")
      endif()
      # A commit, a checkout or a reset moves HEAD's log: the date is then
      # found again at the next build.
      list(GET lslink_git 1 lslink_head_log)
      file(REAL_PATH "${lslink_head_log}" lslink_head_log BASE_DIRECTORY ${PROJECT_SOURCE_DIR})
      if(EXISTS "${lslink_head_log}")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${lslink_head_log}")
      endif()
    endif()
  endif()
endif()
if(lslink_epoch STREQUAL "")
  set(LSLINK_DATE 1970-01-01)
  message("The manual page is dated ${LSLINK_DATE} (${lslink_date_source}); set SOURCE_DATE_EPOCH to date it")
elseif(NOT lslink_epoch MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH is \"${lslink_epoch}\", not a count of seconds since 1970")
else()
  # string(TIMESTAMP) formats the time in SOURCE_DATE_EPOCH.
  set(lslink_saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
  set(ENV{SOURCE_DATE_EPOCH} ${lslink_epoch})
  string(TIMESTAMP LSLINK_DATE "%Y-%m-%d" UTC)
  set(ENV{SOURCE_DATE_EPOCH} "${lslink_saved_epoch}")
  message(STATUS "The manual page is dated ${LSLINK_DATE} (${lslink_date_source})")
endif()
